// The add-news-server dialog. Server names reach the host table only when
// they are safe as host names; ports are read as whole numbers in range.
#include "xmail/xmnewsserver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgnewshost.h"
#include "mail/protocols/mpservices.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"
#include "xframe/frame.h"
#include "xmail/xmfront.h"

// Runs a modal form that asks for a news server's name, port and security, and turns a valid
// answer into a news host. run() pumps the main loop until finished_ is set by ok(), by cancel()
// or by Gone() when the widget dies first, or until the program is exiting. Two flags tie the port
// field to the Secure toggle: settingPort_ marks changes made by the code, portEdited_ those made
// by the user. fe_RunAddNewsServerDialog() reads the fields after run() returns, so the dialog
// object must live until then.
VOR_NewsServerDialog* VOR_NewsServerDialog::running_ = nullptr;

namespace {

// Builds one row under the row given as above, or at the top of the form when above is null. The
// label goes back through labelWidget because the caller attaches its field to it. The fixed label
// width, with XmNrecomputeSize off, makes the fields of all rows start at the same place whatever
// the label texts.
Widget Row(Widget parent, const char* form, const char* label, Widget above, Widget* labelWidget) {
  Widget row = XtVaCreateManagedWidget(form, xmFormWidgetClass, parent, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                                       above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, nullptr);
  *labelWidget = XtVaCreateManagedWidget(label, xmLabelWidgetClass, row, XmNleftAttachment, XmATTACH_FORM,
                                         XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNwidth,
                                         110, XmNrecomputeSize, False, XmNalignment, XmALIGNMENT_END, nullptr);
  return row;
}

// A whole number of 1 to 65535, else -1 (also for an empty text).
int32_t PortOf(const char* text) {
  // Null or blank text gives -1, while text that is no number in range gives 0. Callers must test
  // for a result above 0, as ok() does, and not for -1 alone.
  if (!text) return -1;
  while (*text == ' ') ++text;
  if (!*text) return -1;
  char* end = nullptr;
  // strtol reports overflow through errno but does not reset it on success, so an old error would
  // make a good port look bad.
  errno = 0;
  const long n = strtol(text, &end, 10);
  while (end && *end == ' ') ++end;
  // Nothing but spaces may follow the number: "563 " gives 563, while "563a" stops at the a and
  // gives 0, as do "0" and "70000".
  if (errno || !end || *end || n < 1 || n > 65535) return 0;
  return static_cast<int32_t>(n);
}

}  // namespace

VOR_NewsServerDialog::VOR_NewsServerDialog(Widget parent, VOR_Frame* frame)
    : VOR_Dialog(parent, "addServer", true, true, false, false, true, true), frame_(frame) {
  // Invalid input keeps the dialog up.
  XtVaSetValues(dialog_, XmNautoUnmanage, False, nullptr);
  Widget form = XmCreateForm(dialog_, const_cast<char*>("serverDialogForm"), nullptr, 0);
  Widget label = nullptr;
  Widget serverRow = Row(form, "serverForm", "serverLabel", nullptr, &label);
  server_ = fe_NewTextField(serverRow, "serverText", nullptr, 0);
  XtVaSetValues(server_, XmNcolumns, 30, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNrightAttachment,
                XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(server_);
  Widget portRow = Row(form, "portForm", "portLabel", serverRow, &label);
  port_ = fe_NewTextField(portRow, "portText", nullptr, 0);
  XtVaSetValues(port_, XmNcolumns, 6, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  settingPort_ = true;
  XmTextFieldSetString(port_, const_cast<char*>("119"));
  settingPort_ = false;
  XtManageChild(port_);
  Widget secureRow = Row(form, "secureForm", "secureLabel", portRow, &label);
  secure_ = XtVaCreateManagedWidget("secureToggle", xmToggleButtonWidgetClass, secureRow, XmNleftAttachment,
                                    XmATTACH_WIDGET, XmNleftWidget, label, XmNtopAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(port_, XmNvalueChangedCallback, PortChanged, this);
  XtAddCallback(secure_, XmNvalueChangedCallback, SecureCallback, this);
  XtManageChild(form);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  // The widget can be destroyed along with its parent while this object lives on; Gone() then
  // clears the pointers to it.
  XtAddCallback(dialog_, XmNdestroyCallback, Gone, this);
}

VOR_NewsServerDialog::~VOR_NewsServerDialog() {
  // Takes the callback off, so that a later destruction of the widget can't call Gone() with a
  // pointer to a deleted object.
  if (!gone_ && dialog_) XtRemoveCallback(dialog_, XmNdestroyCallback, Gone, this);
}

void VOR_NewsServerDialog::secureChanged(bool on) {
  char* typed = XmTextFieldGetString(port_);
  // An emptied field counts as untouched. With 8119 typed the toggle changes nothing; once that is
  // erased, turning Secure on fills in 563.
  const bool empty = !typed || !*typed;
  XtFree(typed);
  // A port the user typed stays; otherwise the default of the security.
  if (portEdited_ && !empty) return;
  // Setting the text runs XmNvalueChangedCallback just as typing does. The flag keeps
  // PortChanged() from taking the default for the user's own port.
  settingPort_ = true;
  XmTextFieldSetString(port_, const_cast<char*>(on ? "563" : "119"));
  settingPort_ = false;
  portEdited_ = false;
}

char* VOR_NewsServerDialog::serverName() {
  char* typed = server_ ? XmTextFieldGetString(server_) : nullptr;
  // Text from Motif must be released with XtFree, so callers get a strdup copy, which they release
  // with free().
  char* out = typed && *typed ? strdup(typed) : nullptr;
  XtFree(typed);
  return out;
}

int32_t VOR_NewsServerDialog::serverPort() {
  char* typed = port_ ? XmTextFieldGetString(port_) : nullptr;
  const int32_t port = PortOf(typed);
  XtFree(typed);
  return port;
}

bool VOR_NewsServerDialog::isSecure() { return secure_ && XmToggleButtonGetState(secure_) == True; }

bool VOR_NewsServerDialog::ok() {
  char* name = serverName();
  const bool valid = name && MSG_IsSafeNewsHostName(name) && serverPort() > 0;
  free(name);
  if (!valid) {
    const char* text = "Make sure both the server name and port are filled in and are valid.";
    ViewContext* context = frame_ ? frame_->getContext() : nullptr;
    if (context) fe_AlertOnContext(context, text);
    else FE_ShowAlert(nullptr, text);
    // finished_ stays false, so the loop in run() goes on and the user can correct the fields.
    return false;
  }
  result_ = true;
  finished_ = true;
  return true;
}

void VOR_NewsServerDialog::cancel() {
  result_ = false;
  finished_ = true;
}

bool VOR_NewsServerDialog::run() {
  finished_ = false;
  result_ = false;
  manage();
  // Put back after the loop, so that a dialog run from inside another one's loop leaves running()
  // pointing at the outer one.
  VOR_NewsServerDialog* outer = running_;
  running_ = this;
  while (!finished_ && !fe_ExitPending()) fe_MainLoopOnce();
  running_ = outer;
  if (!gone_) unmanage();
  return result_;
}

void VOR_NewsServerDialog::PortChanged(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_NewsServerDialog*>(closure);
  if (!self->settingPort_) self->portEdited_ = true;
}

void VOR_NewsServerDialog::SecureCallback(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_NewsServerDialog*>(closure)->secureChanged(XmToggleButtonGetState(w) == True);
}

void VOR_NewsServerDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_NewsServerDialog*>(closure)->ok();
}

void VOR_NewsServerDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_NewsServerDialog*>(closure)->cancel();
}

void VOR_NewsServerDialog::Gone(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_NewsServerDialog*>(closure);
  self->gone_ = true;
  self->dialog_ = nullptr;
  self->setMainWidget(nullptr);
  // With these null, serverName(), serverPort() and isSecure() answer null, -1 and false instead
  // of reading dead widgets.
  self->server_ = self->port_ = self->secure_ = nullptr;
  self->ok_ = self->cancel_ = nullptr;
  // Ends a waiting run() as a Cancel; an answer already given is kept.
  if (!self->finished_) self->cancel();
}

MSG_NewsHost* fe_RunAddNewsServerDialog(Widget parent, VOR_Frame* frame) {
  auto* dialog = new VOR_NewsServerDialog(parent, frame);
  MSG_NewsHost* host = nullptr;
  if (dialog->run()) {
    char* name = dialog->serverName();
    // Without a mail master no host is made, and the caller gets null just as for Cancel.
    if (MSG_Master* master = fe_EnsureMailMaster())
      host = MSG_EnsureNewsHost(master, name, dialog->isSecure(), dialog->serverPort());
    // Its newsrc file is what brings the server back at the next start,
    // subscribed groups or not; only a host whose newsrc was read (it has
    // its folder) may write it.
    if (host && host->Container()) host->MarkNewsrcDirty();
    free(name);
  }
  delete dialog;
  return host;
}
