// Download and progress windows. A download window shows what a save
// writes where, the transfer on its dashboard and a Stop button, and goes
// when its context's loads have ended; the progress window behind the
// shell's progress-window calls is the same window with its two labels
// blanked, whose Stop runs its owner's cancel callback.
#include "xframe/download.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

#include "net/netload.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/logo.h"
#include "xframe/save.h"
#include "xframe/xfslots.h"
#include "xview/xvdraw.h"
#include "xview/xvtext.h"

namespace {

// A component over a widget the frame made, for its chrome.
class WidgetComponent : public VOR_Component {
 public:
  // Lets a plain Motif widget be managed and attached to the frame like a component; the download
  // frame wraps its message box this way.
  WidgetComponent(Widget w, VOR_Component* top) : VOR_Component(w, top) {}
};

}  // namespace

// An empty or reversed range gives 0, which also keeps the division from dividing by zero. For
// value 30 in the range 10 to 50 the result is 20 * 100 / 40 = 50.
int fe_ProgressPercent(int64_t value, int64_t minimum, int64_t maximum) {
  if (maximum <= minimum) return 0;
  // Multiplying first keeps the fraction that integer division would drop: 1 of 3 gives 33, not 0.
  // The 64-bit type leaves room for the factor 100 over the whole int32_t span the progress calls
  // pass in.
  int64_t percent = (value - minimum) * 100 / (maximum - minimum);
  // A value outside the range stops at the nearer end: 5 in the range 10 to 50 comes out as -12
  // and is returned as 0.
  return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

// ---- The view ----------------------------------------------------------------------

VOR_DownloadView::VOR_DownloadView(VOR_Component* top, Widget parent, ViewContext* context)
    : VOR_View(top, nullptr, context) {
  // Created unmanaged; the frame's constructor manages the view once the chrome around it is in
  // place.
  Widget area = XtVaCreateWidget("topArea", xmFormWidgetClass, parent, nullptr);
  setMainWidget(area);
  if (context && context->feData) context->feData->drawingArea = area;
  // The logo comes before the pane because the pane's right edge is attached to the logo's widget.
  logo_ = new VOR_Logo(top, area, "logo", 0);
  XtVaSetValues(logo_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  logo_->manage();
  Widget pane =
      XtVaCreateManagedWidget("pane", xmFormWidgetClass, area, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                              XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET,
                              XmNrightWidget, logo_->mainWidget(), nullptr);
  Widget urlLabel = XtVaCreateManagedWidget("downloadURLLabel", xmLabelGadgetClass, pane, XmNleftAttachment,
                                            XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  // Attached to the label's own top edge, so label and field share a row; the second label then
  // hangs below this field, not below the first label.
  urlText_ = XtVaCreateManagedWidget(
      "downloadURLValue", xmTextFieldWidgetClass, pane, XmNeditable, False, XmNcursorPositionVisible, False,
      XmNtraversalOn, False, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, urlLabel, XmNleftAttachment,
      XmATTACH_WIDGET, XmNleftWidget, urlLabel, XmNrightAttachment, XmATTACH_FORM, XmNcolumns, 50, nullptr);
  Widget fileLabel =
      XtVaCreateManagedWidget("downloadFileLabel", xmLabelGadgetClass, pane, XmNleftAttachment, XmATTACH_FORM,
                              XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, urlText_, nullptr);
  fileText_ = XtVaCreateManagedWidget(
      "downloadFileValue", xmTextFieldWidgetClass, pane, XmNeditable, False, XmNcursorPositionVisible, False,
      XmNtraversalOn, False, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, fileLabel, XmNleftAttachment,
      XmATTACH_WIDGET, XmNleftWidget, fileLabel, XmNrightAttachment, XmATTACH_FORM, nullptr);
  // Both labels as wide as the wider, each as high as its field.
  Dimension w1 = 0, w2 = 0, h1 = 0, h2 = 0;
  // These are the natural sizes, read before either label is changed. With labels 60 and 90 wide,
  // both become 90, so the two fields start at the same x.
  XtVaGetValues(urlLabel, XmNwidth, &w1, nullptr);
  XtVaGetValues(fileLabel, XmNwidth, &w2, nullptr);
  XtVaGetValues(urlText_, XmNheight, &h1, nullptr);
  XtVaGetValues(fileText_, XmNheight, &h2, nullptr);
  Dimension wide = std::max(w1, w2);
  // With XmNrecomputeSize off, a label keeps this size when its string changes. VOR_Progress1
  // relies on that: it blanks both labels, which would otherwise shrink and pull the fields to the
  // left.
  XtVaSetValues(urlLabel, XmNwidth, wide, XmNheight, h1, XmNrecomputeSize, False, nullptr);
  XtVaSetValues(fileLabel, XmNwidth, wide, XmNheight, h2, XmNrecomputeSize, False, nullptr);
  XtVaSetValues(urlText_, XmNleftWidget, urlLabel, nullptr);
}

// Null text empties the field, here and in the file name setter.
void VOR_DownloadView::setAddressText(const char* text) { fe_SetTextOrFieldString(urlText_, text ? text : ""); }
void VOR_DownloadView::setFileNameText(const char* text) { fe_SetTextOrFieldString(fileText_, text ? text : ""); }

// ---- The frame -------------------------------------------------------------------------

VOR_DownloadFrame::VOR_DownloadFrame(Widget toplevel, VOR_Frame* parentFrame, int frameType)
    : VOR_Frame("Download", toplevel, parentFrame, frameType, nullptr, false, false, false, true, true) {
  downloadView_ = new VOR_DownloadView(this, viewParent_, context_);
  XtVaSetValues(downloadView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(downloadView_);
  Widget box =
      XtVaCreateWidget("messagebox", xmMessageBoxWidgetClass, formWidget(), XmNdialogType, XmDIALOG_TEMPLATE, nullptr);
  // The template box serves only as a holder for the Stop button, so its standard children are
  // hidden. A template may lack some of them, hence the null check.
  for (unsigned char child : {XmDIALOG_SEPARATOR, XmDIALOG_OK_BUTTON, XmDIALOG_CANCEL_BUTTON, XmDIALOG_HELP_BUTTON})
    if (Widget w = XmMessageBoxGetChild(box, child)) XtUnmanageChild(w);
  // The widget's name is also the command's name: StopPressed reads it back with XtName, so
  // renaming the button disconnects it from the command.
  stopButton_ = XtVaCreateManagedWidget("stopLoading", xmPushButtonWidgetClass, box, nullptr);
  XtAddCallback(stopButton_, XmNactivateCallback, StopPressed, this);
  // The keyboard starts on Stop: the fields above only show text.
  XtVaSetValues(box, XmNinitialFocus, stopButton_, XmNdefaultButton, stopButton_, nullptr);
  XtVaSetValues(formWidget(), XmNinitialFocus, box, nullptr);
  auto* lower = new WidgetComponent(box, this);
  lower->manage();
  attachLowerComponent(lower);
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  downloadView_->manage();
  // Laid out last, when the view, the lower component and the dashboard's bars are all set up.
  layoutChrome(true);
}

// Sends the press through the frame's command methods instead of stopping anything directly, so
// VOR_Progress1 can give the same button another meaning. A press while the command is disabled
// does nothing.
void VOR_DownloadFrame::StopPressed(Widget w, XtPointer closure, XtPointer) {
  auto* frame = static_cast<VOR_DownloadFrame*>(closure);
  const char* command = XtName(w);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w);
  if (frame->knowsCommand(command, nullptr, &request) && frame->commandEnabled(command, nullptr, &request))
    frame->runCommand(command, nullptr, &request);
}

bool VOR_DownloadFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  return VOR_CommandIs(command, "stopLoading") || VOR_Frame::knowsCommand(command, callData, request);
}

bool VOR_DownloadFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // A save counts by itself, because its load runs in another window's context and this context
  // may be idle meanwhile.
  if (VOR_CommandIs(command, "stopLoading")) return save_ || (context_ && fe_ContextTreeActive(context_));
  return VOR_Frame::commandEnabled(command, callData, request);
}

void VOR_DownloadFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "stopLoading")) {
    // The save's abort removes what it wrote and ends it here.
    if (save_ && save_->url) NET_StopRecordLoad(save_->url);
    // Runs whether or not there was a save, so loads of the window's own context end too.
    if (context_) XP_StopContextTree(context_);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

// Closes the window only when it has no save. With one, the end of this context's own loads says
// nothing about the transfer, and saveEnded does the closing.
void VOR_DownloadFrame::allConnectionsComplete(void* callData) {
  VOR_Frame::allConnectionsComplete(callData);
  if (save_) return;  // the save runs in the window it came from
  if (context_) XP_StopContextTree(context_);
  requestClose();
}

void VOR_DownloadFrame::saveEnded() {
  // Cleared before the close, so that the destructor does not stop a load that has ended or write
  // to its record.
  save_ = nullptr;
  broadcast(VOR_Component::logoStopAnimation);
  requestClose();
}

void VOR_DownloadFrame::showPercent(int percent) {
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) dashboard->setProgressBarPercent(percent);
}

VOR_DownloadFrame::~VOR_DownloadFrame() {
  // Closed while saving: the save stops, and forgets the window first.
  if (fe_SaveRecord* save = save_) {
    // Both links are cut before the load is stopped, so an abort that looks at the record finds no
    // window in the middle of its destruction.
    save_ = nullptr;
    save->window = nullptr;
    if (save->url) NET_StopRecordLoad(save->url);
  }
}

VOR_Logo* VOR_DownloadFrame::logo() { return downloadView_ ? downloadView_->logo() : nullptr; }

// The caller gets the context, not the frame. The frame closes itself through saveEnded or
// allConnectionsComplete.
ViewContext* fe_ShowDownloadWindow(Widget toplevel, VOR_Frame* parentFrame) {
  auto* frame = new VOR_DownloadFrame(toplevel, parentFrame, 1);
  frame->manage();
  return frame->getContext();
}

// ---- The progress window -------------------------------------------------------------

VOR_Progress1::VOR_Progress1(Widget toplevel, VOR_Frame* parentFrame) : VOR_DownloadFrame(toplevel, parentFrame, 15) {
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  // The names must match those VOR_DownloadView gives its labels; the leading "*" finds them at
  // any depth below the main form.
  for (const char* name : {"*downloadURLLabel", "*downloadFileLabel"})
    if (Widget label = XtNameToWidget(mainFormWidget(), name)) XtVaSetValues(label, XmNlabelString, empty, nullptr);
  // The labels keep their own copies of the string, so one serves both and is freed here.
  XmStringFree(empty);
  broadcast(VOR_Component::logoStartAnimation);
}

// Stop stays enabled without a save or an active load, since the work it cancels belongs to the
// window's owner.
bool VOR_Progress1::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "stopLoading")) return true;
  return VOR_DownloadFrame::commandEnabled(command, callData, request);
}

void VOR_Progress1::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "stopLoading")) {
    // Without a callback the press has no effect. In either case the base class is not called, so
    // no load is stopped and the window stays until its owner frees it.
    if (cancelCallback) cancelCallback(cancelClosure);
    return;
  }
  VOR_DownloadFrame::runCommand(command, callData, request);
}

// The shell's progress-window calls; each does nothing without a window.
namespace {
// The opaque handle is the VOR_Progress1 pointer itself. ProgressWindowNewSlot must cast from
// exactly this type, since a base class pointer could hold a different address.
VOR_Progress1* P(FE_ProgressWindow* w) { return reinterpret_cast<VOR_Progress1*>(w); }
}  // namespace

// The parent is the context's shell, or the top-level shell when the context has none; with
// neither, the caller gets null. The window appears only when ProgressWindowShowSlot manages it.
static FE_ProgressWindow* ProgressWindowNewSlot(ViewContext* context, int) {
  Widget parent = context && context->feData && context->feData->shell ? context->feData->shell : fe_TopLevelShell();
  if (!parent) return nullptr;
  VOR_Frame* parentFrame = context ? VOR_FrameForContext(context) : nullptr;
  return reinterpret_cast<FE_ProgressWindow*>(new VOR_Progress1(parent, parentFrame));
}
static void ProgressWindowOnCancelSlot(FE_ProgressWindow* w, void (*callback)(void*), void* closure) {
  if (!w) return;
  P(w)->cancelCallback = callback;
  P(w)->cancelClosure = closure;
}
static void ProgressWindowShowSlot(FE_ProgressWindow* w) {
  if (w) P(w)->manage();
}
// The window is kept and can be shown again; ProgressWindowFreeSlot is what ends it.
static void ProgressWindowHideSlot(FE_ProgressWindow* w) {
  if (!w) return;
  P(w)->unmanage();
  P(w)->broadcast(VOR_Component::logoStopAnimation);
}
// Asks the frame to close instead of deleting it; the caller must treat the handle as gone
// afterwards.
static void ProgressWindowFreeSlot(FE_ProgressWindow* w) {
  if (w) P(w)->requestClose();
}
static void ProgressWindowTitleSlot(FE_ProgressWindow* w, const char* text) {
  if (w) fe_SetContextTitle(P(w)->getContext(), text);
}
// The two lines reuse the address and file name fields, whose labels the constructor blanked.
static void ProgressWindowLine1Slot(FE_ProgressWindow* w, const char* text) {
  if (w) P(w)->setAddressText(text);
}
static void ProgressWindowLine2Slot(FE_ProgressWindow* w, const char* text) {
  if (w) P(w)->setFileNameText(text);
}
static void ProgressWindowTextSlot(FE_ProgressWindow* w, const char* text) {
  if (!w) return;
  if (auto* dashboard = static_cast<VOR_Dashboard*>(P(w)->getDashboard())) dashboard->setStatusBarText(text);
}
// Only stores the range; the bar moves with the next value. After a range of 0 to 200, a value of
// 50 shows 25 percent.
static void ProgressWindowRangeSlot(FE_ProgressWindow* w, int32_t minimum, int32_t maximum) {
  if (!w) return;
  P(w)->rangeMin = minimum;
  P(w)->rangeMax = maximum;
}
static void ProgressWindowValueSlot(FE_ProgressWindow* w, int32_t value) {
  if (!w) return;
  ViewContext* c = P(w)->getContext();
  int percent = fe_ProgressPercent(value, P(w)->rangeMin, P(w)->rangeMax);
  // The context's own operation takes precedence, and the dashboard is set directly only when
  // there is none.
  if (c && c->ops && c->ops->setProgressPercent) c->ops->setProgressPercent(c, percent);
  else if (auto* dashboard = static_cast<VOR_Dashboard*>(P(w)->getDashboard()))
    dashboard->setProgressBarPercent(percent);
}
static void ProgressWindowAttachSlot(ViewContext* context, FE_ProgressWindow* w) {
  // Only a window-less context of the mail progress kind takes the
  // window's widget as its own; unbound, it gives it back.
  if (!context || context->type != VC_MailProgress) return;
  if (!w) {
    // Frees only the structure allocated below; the widget it pointed to still belongs to the
    // window. A second unbind frees null, which is harmless.
    free(context->feData);
    context->feData = nullptr;
    return;
  }
  // A context that already has front-end data keeps it, so a second window does not replace the
  // first.
  if (context->feData) return;
  auto* fe = static_cast<FrontEndViewData*>(calloc(1, sizeof(FrontEndViewData)));
  if (!fe) return;
  // Only the shell is set and the rest stays zero from calloc. It is enough for
  // ProgressWindowNewSlot to find a parent through this context.
  fe->shell = P(w)->mainWidget();
  context->feData = fe;
}

void fe_InstallProgressSlots() {
  // Zeroed first, so an entry not assigned below is null and not garbage.
  FE_ProgressOps ops = {};
  ops.progressWindowNew = ProgressWindowNewSlot;
  ops.progressWindowOnCancel = ProgressWindowOnCancelSlot;
  ops.progressWindowShow = ProgressWindowShowSlot;
  ops.progressWindowHide = ProgressWindowHideSlot;
  ops.progressWindowFree = ProgressWindowFreeSlot;
  ops.progressWindowTitle = ProgressWindowTitleSlot;
  ops.progressWindowLine1 = ProgressWindowLine1Slot;
  ops.progressWindowLine2 = ProgressWindowLine2Slot;
  ops.progressWindowText = ProgressWindowTextSlot;
  ops.progressWindowRange = ProgressWindowRangeSlot;
  ops.progressWindowValue = ProgressWindowValueSlot;
  ops.progressWindowAttach = ProgressWindowAttachSlot;
  FE_InstallProgressOps(ops);
}
