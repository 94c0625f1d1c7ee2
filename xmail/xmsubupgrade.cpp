// The subscription upgrade question. The two choices are toggles that act
// as radio buttons; Cancel, the window's close and a program about to end
// all answer cancel, and nothing touches the widgets after a close.
#include "xmail/xmsubupgrade.h"

#include <cstdio>
#include <string>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include "runtime/fe_msg.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/frame.h"

// Asks one question in a modal dialog and turns the reply into a number for the mail back end. Ask
// builds the dialog and runs the main loop itself, watching an Outcome on its own stack. The
// button and destroy callbacks do no more than write to that Outcome, so the loop can still read
// it after the window and the dialog object have gone. PromptSubscribeUpgrade finds the window to
// ask over, and the installer at the end puts it into the mail operations table.
VOR_SubUpgradeDialog* VOR_SubUpgradeDialog::running_ = nullptr;

namespace {

// Creates a managed widget with a label built from plain text. The label widget keeps its own copy
// of the XmString, so the string is freed here once it has been set.
Widget Labelled(const char* name, WidgetClass kind, Widget parent, const std::string& text, Arg* args, int count) {
  XmString label = XmStringCreateLtoR(const_cast<char*>(text.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  Widget w = XtCreateManagedWidget(name, kind, parent, args, static_cast<Cardinal>(count));
  XtVaSetValues(w, XmNlabelString, label, nullptr);
  XmStringFree(label);
  return w;
}

}  // namespace

VOR_SubUpgradeDialog::VOR_SubUpgradeDialog(Widget parent, const char* hostName, Outcome* outcome)
    : VOR_Dialog(parent, "SubUpgradeDialog", true, true, false, false, true, true), outcome_(outcome) {
  setShellTitle("IMAP Folder Subscriptions");
  Widget form = XmCreateForm(dialog_, const_cast<char*>("form"), nullptr, 0);
  Arg args[4];
  int n = 0;
  XtSetArg(args[n], XmNalignment, XmALIGNMENT_BEGINNING), ++n;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
  XtSetArg(args[n], XmNleftAttachment, XmATTACH_FORM), ++n;
  // The explanation and the second choice come from the resources.
  Widget paragraph = XtCreateManagedWidget("paragraphLabel", xmLabelWidgetClass, form, args, static_cast<Cardinal>(n));
  Widget box =
      XtVaCreateManagedWidget("selectionBox", xmRowColumnWidgetClass, form, XmNradioBehavior, True, XmNtopAttachment,
                              XmATTACH_WIDGET, XmNtopWidget, paragraph, XmNleftAttachment, XmATTACH_FORM, nullptr);
  // The host name comes from the preferences: bounded whatever its length.
  const char* lead = FE_MessageText(kMsgSubscribeToAllFolders);
  // The bounds leave room for a lead text of 140 bytes: 400 less 256 for the host, 3 for the space
  // and quotes and 1 for the end. The built-in text has 44, so with the longest host it needs 304.
  // snprintf cuts off a longer lead.
  char automatic[400];
  snprintf(automatic, sizeof automatic, "%s \"%.256s\"",
           lead && *lead ? lead
                         : "Automatically subscribe to all my "
                           "folders on",
           hostName ? hostName : "");
  Arg toggle[1];
  XtSetArg(toggle[0], XmNindicatorType, XmONE_OF_MANY);
  automatic_ = Labelled("automaticToggle", xmToggleButtonWidgetClass, box, automatic, toggle, 1);
  custom_ = XtCreateManagedWidget("customToggle", xmToggleButtonWidgetClass, box, toggle, 1);
  XtAddCallback(automatic_, XmNvalueChangedCallback, Toggled, this);
  XtAddCallback(custom_, XmNvalueChangedCallback, Toggled, this);
  XtManageChild(form);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  // The closure is the Outcome, not the dialog, so Gone does not touch a dialog object that is
  // being destroyed.
  XtAddCallback(dialog_, XmNdestroyCallback, Gone, outcome_);
  chooseAutomatic(true);
}

VOR_SubUpgradeDialog::~VOR_SubUpgradeDialog() {
  // Xt may run destroy callbacks after Ask has returned. The callback is taken off first, or it
  // would write into Ask's dead stack frame.
  if (!outcome_->gone && dialog_) XtRemoveCallback(dialog_, XmNdestroyCallback, Gone, outcome_);
}

void VOR_SubUpgradeDialog::chooseAutomatic(bool automatic) {
  // The last argument, False, keeps Motif from calling Toggled again for a change made by code.
  XmToggleButtonSetState(automatic_, automatic ? True : False, False);
  XmToggleButtonSetState(custom_, automatic ? False : True, False);
}

void VOR_SubUpgradeDialog::Toggled(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SubUpgradeDialog*>(closure);
  // One of the two is always chosen: a click on the chosen one keeps it.
  self->chooseAutomatic(w == self->automatic_);
}

void VOR_SubUpgradeDialog::ok() {
  // chooseAutomatic sets the toggles as opposites, so reading one is enough: custom on gives 1,
  // custom off gives 0.
  outcome_->answer = XmToggleButtonGetState(custom_) == True ? 1 : 0;
  outcome_->finished = true;
}

void VOR_SubUpgradeDialog::cancel() {
  outcome_->answer = 2;
  outcome_->finished = true;
}

void VOR_SubUpgradeDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubUpgradeDialog*>(closure)->ok();
}
void VOR_SubUpgradeDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubUpgradeDialog*>(closure)->cancel();
}
void VOR_SubUpgradeDialog::Gone(Widget, XtPointer closure, XtPointer) {
  auto* outcome = static_cast<Outcome*>(closure);
  outcome->gone = true;
  // An answer given before the window went is kept.
  if (!outcome->finished) outcome->answer = 2;
}

int VOR_SubUpgradeDialog::Ask(Widget parent, const char* hostName) {
  Outcome outcome;
  auto* dialog = new VOR_SubUpgradeDialog(parent, hostName, &outcome);
  dialog->manage();
  // A question asked from inside another one's loop hides the outer dialog for a while; running_
  // goes back to it afterwards.
  VOR_SubUpgradeDialog* outer = running_;
  running_ = dialog;
  while (!outcome.finished && !outcome.gone && !fe_ExitPending()) fe_MainLoopOnce();
  running_ = outer;
  if (!outcome.gone) {
    dialog->unmanage();
    delete dialog;
  }
  // When the loop ends because the program is about to exit, neither flag is set and the answer is
  // 2.
  return outcome.finished ? outcome.answer : 2;
}

namespace {

// Without a window to ask over nobody can ask: not the user's cancel.
int PromptSubscribeUpgrade(ViewContext* context, const char* hostName) {
  ViewContext* top = context ? XP_TopContext(context) : nullptr;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  // -1 lies outside Ask's answers 0 to 2, so the caller can tell that no question was shown.
  if (!frame || !frame->mainWidget()) return -1;
  return VOR_SubUpgradeDialog::Ask(frame->mainWidget(), hostName);
}

}  // namespace

void XM_InstallSubUpgradeSlots() {
  FE_MailOps ops = {};
  ops.promptSubscribeUpgrade = PromptSubscribeUpgrade;
  FE_InstallMailOps(ops);
}
