// The movemail warning: a prompt dialog whose selection label says where
// the mail goes, with a "Show this Alert Next Time" toggle that stores
// "mail.movemail_warn" and saves the preferences at once. Beside it the
// security transition warnings, built the same way, and the streaming
// question for a document going to an outside viewer.
#include "xdialogs/mailwarn.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include <Xm/Form.h>
#include <Xm/SelectioB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"

namespace {

// Asks the user yes-or-no style questions in modal Motif prompt dialogs and returns the answer as
// a number from the same call. Each question climbs from the context to its outermost grid parent
// for a shell to hang the dialog on, creates the prompt, removes the children it does not use, and
// points the button and destroy callbacks at a DialogAnswer on its own stack. It then manages the
// dialog and waits. The toggles work apart from the buttons: they store their state the moment
// they are flipped.
Widget TopWidget(ViewContext* context) {
  while (context && context->gridParent) context = context->gridParent;
  return context && context->feData ? context->feData->shell : nullptr;
}

// The closure is the context, needed only to show a failed save. As the preference is written on
// the flip, pressing Cancel afterwards does not bring the old setting back.
void ToggleChanged(Widget, XtPointer closure, XtPointer call) {
  auto* state = static_cast<XmToggleButtonCallbackStruct*>(call);
  PREF_WriteBool("mail.movemail_warn", state->set != 0);
  if (PREF_SaveUserFile() != 0)
    fe_ShowErrnoMessage(static_cast<ViewContext*>(closure), FE_MessageText(kMsgErrorSavingOptions));
}

// The closure is the caller's own flag, which must stay valid as long as the dialog does; it
// receives 0 or 1.
void ShowAgainChanged(Widget, XtPointer closure, XtPointer call) {
  *static_cast<unsigned char*>(closure) = static_cast<XmToggleButtonCallbackStruct*>(call)->set != 0;
}

// The name is the widget name under which the resources supply the texts; cancel tells whether the
// Cancel button stays.
struct SecurityDialogKind {
  const char* name;
  bool cancel;
};
// Indexed by kind - 1, so the order is part of the interface: kind 4 takes entry 3,
// "leavingSecureDialog". A new entry also needs the upper bound checked in fe_SecurityWarning
// raised.
constexpr SecurityDialogKind kSecurityDialogs[] = {
    {"insecurePostFromSecureDocDialog", true},
    {"insecurePostFromInsecureDocDialog", true},
    {"enteringSecureDialog", false},
    {"leavingSecureDialog", true},
    {"mixedSecurityDialog", false},
    {"redirectionToInsecureDialog", true},
    {"redirectionToSecureDialog", true},
};

// The caller owns the result and must release it with XmStringFree.
XmString Text(const char* text) {
  return XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
}

}  // namespace

int fe_MovemailWarning(ViewContext* context) {
  bool warn = false;
  // A preference that cannot be read counts as switched off: the move goes on without a question.
  if (PREF_ReadBool("mail.movemail_warn", &warn) != 0 || !warn) return 1;
  const char* spool = fe_MailSpoolPath();
  char* directory = nullptr;
  // Our own copy, freed on both ways out below; the spool path belongs to the cache in
  // mailspool.cpp and must not be freed.
  PREF_ReadStringCopy("mail.directory", &directory);
  if (!spool) {
    free(directory);
    fe_ShowContextAlert(context, FE_MessageText(kMsgSetMailVariable));
    return 0;
  }
  char text[256];
  // The message is the format and is given three strings in this order: spool, mail directory,
  // spool. Long paths are cut to fit, leaving at most 255 characters.
  snprintf(text, sizeof text, FE_MessageText(kMsgMovemailWillMoveMail), spool, directory ? directory : "", spool);
  free(directory);

  Widget parent = TopWidget(context);
  // With no window to ask in, the answer is not to move the mail.
  if (!parent) return 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // X requires a window's visual, depth and colormap to agree, so the dialog takes all three from
  // its parent instead of mixing in the screen's defaults.
  XtVaGetValues(parent, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  XmString ok = Text(FE_MessageText(kMsgContinueMovemail)), cancel = Text(FE_MessageText(kMsgCancelMovemail)),
           label = Text(text);
  Arg args[16];
  Cardinal n = 0;
  // n is raised outside XtSetArg because the macro may evaluate its first argument twice. At most
  // 12 of the 16 places are filled here.
  if (visual) XtSetArg(args[n], XtNvisual, visual), n++;
  XtSetArg(args[n], XtNcolormap, colormap), n++;
  XtSetArg(args[n], XtNdepth, depth), n++;
  XtSetArg(args[n], XtNallowShellResize, True), n++;
  XtSetArg(args[n], XtNtransientFor, parent), n++;
  // Closing the window from its frame destroys the dialog, which brings the destroy callback into
  // play.
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), n++;
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), n++;
  XtSetArg(args[n], XmNchildPlacement, XmPLACE_BELOW_SELECTION), n++;
  XtSetArg(args[n], XmNokLabelString, ok), n++;
  XtSetArg(args[n], XmNcancelLabelString, cancel), n++;
  XtSetArg(args[n], XmNselectionLabelString, label), n++;
  Widget dialog = XmCreatePromptDialog(parent, const_cast<char*>("movemailWarnDialog"), args, n);
  // The widget made its own copies of the labels when it was created.
  XmStringFree(ok);
  XmStringFree(cancel);
  XmStringFree(label);
  XtManageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  for (unsigned char child : {XmDIALOG_TEXT, XmDIALOG_SEPARATOR, XmDIALOG_HELP_BUTTON, XmDIALOG_APPLY_BUTTON})
    fe_UnmanageIfPresent(XmSelectionBoxGetChild(dialog, child));

  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, dialog, nullptr);
  XmString toggleLabel = Text(FE_MessageText(kMsgShowAlertNextTime));
  Widget toggle =
      XtVaCreateManagedWidget("toggle", xmToggleButtonGadgetClass, form, XmNlabelString, toggleLabel, XmNset, warn,
                              XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                              XmATTACH_FORM, XmNrightAttachment, XmATTACH_NONE, nullptr);
  XmStringFree(toggleLabel);
  // Only reached with the warning on, so the toggle starts out set and its first change turns the
  // warning off.
  XtAddCallback(toggle, XmNvalueChangedCallback, ToggleChanged, context);

  // OK and Cancel take the dialog's shell down themselves.
  DialogAnswer answer = {{context, -1}, nullptr, nullptr, XtParent(dialog), nullptr, nullptr};
  XtAddCallback(dialog, XmNokCallback, fe_AnswerOk, &answer);
  XtAddCallback(dialog, XmNcancelCallback, fe_AnswerCancel, &answer);
  // Without this callback a dialog closed from its frame would leave the wait below without an
  // answer. All three callbacks write to a local variable, so this function must not return before
  // the wait is over.
  XtAddCallback(dialog, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  fe_DisableBackingStore(XtParent(dialog));
  XtManageChild(dialog);
  fe_WaitForAnswer(&answer.base, dialog);
  // The answer starts at -1, and whatever is not 1 means stop.
  return answer.base.answer == 1 ? 1 : 0;
}

int fe_AskStreamingAudio(ViewContext* context) {
  Widget parent = TopWidget(context);
  if (!parent) return -1;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(parent, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[12];
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XtNvisual, visual), n++;
  XtSetArg(args[n], XtNcolormap, colormap), n++;
  XtSetArg(args[n], XtNdepth, depth), n++;
  XtSetArg(args[n], XtNtransientFor, parent), n++;
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), n++;
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  // Full application modal blocks the application's other windows too, where the primary style of
  // the other dialogs blocks only the dialog's ancestors.
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_FULL_APPLICATION_MODAL), n++;
  Widget dialog = XmCreatePromptDialog(parent, const_cast<char*>("streamingAudioQuery"), args, n);
  XtManageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  // Apply serves as a third choice here, while the other dialogs remove it.
  XtManageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON));
  for (unsigned char child : {XmDIALOG_TEXT, XmDIALOG_SEPARATOR, XmDIALOG_HELP_BUTTON})
    fe_UnmanageIfPresent(XmSelectionBoxGetChild(dialog, child));

  // Each button takes the dialog's shell down itself; closing it answers 3.
  DialogAnswer answer = {{context, -1}, nullptr, nullptr, XtParent(dialog), nullptr, nullptr};
  XtAddCallback(dialog, XmNokCallback, fe_AnswerOk, &answer);
  XtAddCallback(dialog, XmNapplyCallback, fe_AnswerApply, &answer);
  XtAddCallback(dialog, XmNcancelCallback, fe_AnswerCancel, &answer);
  XtAddCallback(dialog, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  fe_DisableBackingStore(XtParent(dialog));
  XtManageChild(dialog);
  fe_WaitForAnswer(&answer.base, dialog);
  // Answers 1 and 2 are the two real choices; the starting -1 and the 3 of a closed dialog both
  // fall to the default.
  switch (answer.base.answer) {
    case 1: return 1;
    case 2: return 0;
    default: return -1;
  }
}

int fe_SecurityWarning(ViewContext* context, int kind, unsigned char* showAgain) {
  // Checked before the flag, so an unknown kind gives 0 even when the warning is switched off, and
  // the table is not read out of range.
  if (kind < 1 || kind > 7) return 0;
  // A null flag means the question is asked each time and shows no toggle.
  if (showAgain && !*showAgain) return 1;
  const SecurityDialogKind& k = kSecurityDialogs[kind - 1];
  Widget parent = TopWidget(context);
  if (!parent) return 0;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(parent, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[12];
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XtNvisual, visual), n++;
  XtSetArg(args[n], XtNcolormap, colormap), n++;
  XtSetArg(args[n], XtNdepth, depth), n++;
  XtSetArg(args[n], XtNallowShellResize, True), n++;
  XtSetArg(args[n], XtNtransientFor, parent), n++;
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), n++;
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), n++;
  XtSetArg(args[n], XmNchildPlacement, XmPLACE_BELOW_SELECTION), n++;
  Widget dialog = XmCreatePromptDialog(parent, const_cast<char*>(k.name), args, n);
  XtManageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  for (unsigned char child : {XmDIALOG_TEXT, XmDIALOG_SEPARATOR, XmDIALOG_HELP_BUTTON, XmDIALOG_APPLY_BUTTON})
    fe_UnmanageIfPresent(XmSelectionBoxGetChild(dialog, child));
  Widget cancel = XmSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON);
  // Kinds 3 and 5 lose the button, but their window can still be closed, and that returns 0 like a
  // Cancel.
  if (!k.cancel) fe_UnmanageIfPresent(cancel);
  if (showAgain) {
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, dialog, nullptr);
    Widget toggle =
        XtVaCreateManagedWidget("toggle", xmToggleButtonGadgetClass, form, XmNset, *showAgain != 0, XmNtopAttachment,
                                XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                XmNrightAttachment, XmATTACH_NONE, nullptr);
    // The flag changes in the caller's memory even if the user then cancels; keeping it beyond
    // this run is left to the caller.
    XtAddCallback(toggle, XmNvalueChangedCallback, ShowAgainChanged, showAgain);
  }
  // Posting a form from a secure page insecurely: the safe answer is the
  // one Return gives.
  if (kind == 1) XtVaSetValues(dialog, XmNdefaultButton, cancel, XmNinitialFocus, cancel, nullptr);

  DialogAnswer answer = {{context, -1}, nullptr, nullptr, XtParent(dialog), nullptr, nullptr};
  XtAddCallback(dialog, XmNokCallback, fe_AnswerOk, &answer);
  XtAddCallback(dialog, XmNcancelCallback, fe_AnswerCancel, &answer);
  XtAddCallback(dialog, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  fe_DisableBackingStore(XtParent(dialog));
  XtManageChild(dialog);
  fe_WaitForAnswer(&answer.base, dialog);
  return answer.base.answer == 1 ? 1 : 0;
}
