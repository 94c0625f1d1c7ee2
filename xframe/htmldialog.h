// The frame that shows an HTML document as a dialog window: no menubar,
// toolbars or dashboard, only the document view; made for windows of kind
// 15 (the security and other HTML dialogs, script windows opened as
// dialogs).
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/frame.h"

class VOR_HTMLView;

class VOR_HTMLDialogFrame : public VOR_Frame {
 public:
  VOR_HTMLDialogFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_HTMLDialogFrame() override;

 private:
  VOR_HTMLView* htmlView_ = nullptr;
};

// Makes, sizes and shows the dialog frame; its context, or null.
ViewContext* fe_MakeHTMLDialogWindow(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
