// The HTML dialog frame: a frame of type 3 ("Dialog") holding one document
// view. The size and position come from the chrome the dialog engine
// computed (already clamped to the screen and centred on the parent).
#include "xframe/htmldialog.h"

#include <Xm/Xm.h>

#include "runtime/frontend/fewindows.h"
#include "xframe/htmlview.h"

VOR_HTMLDialogFrame::VOR_HTMLDialogFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame(nullptr, toplevel, parentFrame, 3, chrome, true, false, false, false, true) {
  htmlView_ = new VOR_HTMLView(this, viewParent_, nullptr, context_);
  XtVaSetValues(htmlView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(htmlView_);
  // Unmanaged, the document view never shows: the dialog stays blank.
  htmlView_->manage();
}

VOR_HTMLDialogFrame::~VOR_HTMLDialogFrame() = default;

ViewContext* fe_MakeHTMLDialogWindow(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome) {
  if (!toplevel) return nullptr;
  auto* frame = new VOR_HTMLDialogFrame(toplevel, parentFrame, chrome);
  ViewContext* context = frame->getContext();
  if (!context) {
    delete frame;
    return nullptr;
  }
  if (chrome && chrome->innerWidth > 0 && chrome->innerHeight > 0)
    XtVaSetValues(frame->shell(), XmNwidth, Dimension(chrome->innerWidth), XmNheight, Dimension(chrome->innerHeight),
                  nullptr);
  if (chrome && chrome->positionGiven)
    XtVaSetValues(frame->shell(), XmNx, Position(chrome->x), XmNy, Position(chrome->y), nullptr);
  frame->manage();
  return context;
}
