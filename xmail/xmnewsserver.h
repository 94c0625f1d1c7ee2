// VOR_NewsServerDialog: "addServer", the name, port and security of a news
// server to add. The port follows the Secure toggle (563 on, 119 off) until
// the user types one. OK keeps the dialog open, with an alert on the
// frame's context, until the name is given and the port is a number from
// 1 to 65535. Modal; one dialog per use. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class VOR_Frame;

class VOR_NewsServerDialog : public VOR_Dialog {
 public:
  VOR_NewsServerDialog(Widget parent, VOR_Frame* frame);
  ~VOR_NewsServerDialog() override;

  // Shows the dialog and waits: true for a valid OK.
  bool run();
  // What the buttons do; ok answers false (and alerts) for invalid input.
  bool ok();
  void cancel();

  // The name typed (a new string, null when empty), the port (-1 when
  // empty) and the security.
  char* serverName();
  int32_t serverPort();
  bool isSecure();

  static VOR_NewsServerDialog* running() { return running_; }
  Widget serverField() const { return server_; }
  Widget portField() const { return port_; }
  Widget secureToggle() const { return secure_; }
  bool finished() const { return finished_; }

 private:
  void secureChanged(bool on);
  static void PortChanged(Widget, XtPointer closure, XtPointer);
  static void SecureCallback(Widget w, XtPointer closure, XtPointer);
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void Gone(Widget, XtPointer closure, XtPointer);

  VOR_Frame* frame_;
  Widget server_ = nullptr, port_ = nullptr, secure_ = nullptr;
  bool portEdited_ = false;
  bool settingPort_ = false;
  bool result_ = false, finished_ = false, gone_ = false;
  static VOR_NewsServerDialog* running_;
};

// Runs the dialog over the parent; on OK the news host is made (or found)
// in the mail master. The host, or null on Cancel.
class MSG_NewsHost;
MSG_NewsHost* fe_RunAddNewsServerDialog(Widget parent, VOR_Frame* frame);
