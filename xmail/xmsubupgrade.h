// VOR_SubUpgradeDialog: asked once, when the IMAP mail server is first
// switched to folder subscriptions: subscribe to every folder on the server
// (the default) or let the user choose now. Modal; the main loop runs until
// OK, Cancel or the window's close. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class VOR_SubUpgradeDialog : public VOR_Dialog {
 public:
  // Shows the question over parent and waits: 0 automatic, 1 custom, 2
  // cancel. The dialog is gone when it answers.
  static int Ask(Widget parent, const char* hostName);
  void ok();
  void cancel();
  // Turns one of the pair on, as a click does.
  void chooseAutomatic(bool automatic);

  // The dialog whose loop runs now, or null.
  static VOR_SubUpgradeDialog* running() { return running_; }
  Widget automaticToggle() const { return automatic_; }
  Widget customToggle() const { return custom_; }

 private:
  static void Toggled(Widget w, XtPointer closure, XtPointer call);
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void Gone(Widget, XtPointer closure, XtPointer);

  // What the asking loop waits on. It lives with the loop, not with the
  // dialog: a window closed by its manager takes the dialog with it.
  struct Outcome {
    int answer = 2;
    bool finished = false;
    bool gone = false;
  };
  VOR_SubUpgradeDialog(Widget parent, const char* hostName, Outcome* outcome);
  ~VOR_SubUpgradeDialog() override;

  Widget automatic_ = nullptr;
  Widget custom_ = nullptr;
  Outcome* outcome_;
  static VOR_SubUpgradeDialog* running_;
};

// Puts the question into the mail table (runtime/frontend/femail.h).
void XM_InstallSubUpgradeSlots();
