// Message dialogs and the modal loop. Every alert, question and message goes
// through fe_BuildMessageDialog; a modal one runs the shell's main loop one
// step at a time until its answer record changes, so waits nest and the
// program keeps serving events, timers and sockets while the user decides.
#include "xdialogs/dialogs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/MenuShell.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "docscript/lkevent.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "widgets/Util.h"
#include "xdialogs/mailwarn.h"
#include "xdialogs/xdcalls.h"

// Builds Motif message boxes and turns the user's click into a return value. Modeless boxes
// destroy themselves from their buttons and report nothing. A modal box keeps a DialogAnswer in
// the waiting frame: button callbacks set the answer and destroy the shell, destroy callbacks copy
// the typed text, and fe_WaitForAnswer returns once the answer is set. The alert and question
// functions below pick a parent window and flags, and the install functions publish them through
// FE_InstallAlertOps. This variable is a one-shot hand-over: set it just before building a dialog,
// and fe_BuildMessageDialog clears it.
ViewContext* fe_scriptDialogContext = nullptr;

// What the scripting subsystem tells dialogs.

namespace {

// Null for a null context, for one without front-end data, and for one whose shell is not set, so
// callers can test a single value.
Widget TopOf(ViewContext* c) { return c && c->feData ? reinterpret_cast<Widget>(c->feData->shell) : nullptr; }

// Scripting marks the context while a dialog it asked for shows.
bool InScriptDialog(ViewContext* context) {
  return context && (context->scriptFlags & LK_CONTEXT_IN_SCRIPT_DIALOG) != 0;
}

// Climbs from w itself to the nearest window-manager shell, passing over override-redirect shells
// such as menus. The result is null if the chain ends first or w is null.
Widget WMShellOf(Widget w) {
  while (w && !XtIsWMShell(w)) w = XtParent(w);
  return w;
}

// The walk ends at the first null index, so f must not add or remove contexts while it runs.
void ForEachLiveContext(void (*f)(ViewContext*)) {
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i) f(c);
}

}  // namespace

// The caller frees the result. It is null without a context or a current address, and the dialog
// then keeps its default title.
char* fe_ScriptDialogTitle(ViewContext* context) {
  if (!context) return nullptr;
  const char* address = fe_HistoryCurrentAddress(context);
  if (!address) return nullptr;
  const char* title = FE_MessageText(kMsgJavascriptApplication);
  char* host = NET_CopyURLParts(address, URL_PART_HOST);
  char* result;
  if (host && *host) {
    // The 4 covers " - " and the terminator: an 11-character host and a 22-character title need 37
    // bytes.
    size_t n = strlen(host) + strlen(title) + 4;
    result = static_cast<char*>(malloc(n));
    if (result) snprintf(result, n, "%s - %s", host, title);
  } else {
    result = strdup(title);
  }
  free(host);
  return result;
}

// Closes menus that may hold the pointer or keyboard, which would otherwise keep input from a
// dialog about to open. Does nothing for a window that is missing or already being destroyed.
void fe_TakeDownMenus(ViewContext* context) {
  Widget top = TopOf(context);
  if (!top || top->core.being_destroyed) return;
  Widget focus = XmGetFocusWidget(top);
  if (focus && XtParent(focus)) {
    Widget parent = XtParent(focus);
    if (XmIsCascadeButton(focus) && XmIsRowColumn(parent)) {
      // No real event is at hand, so the action gets a zeroed one with just the display and window
      // of the focused button filled in.
      XEvent event = {};
      event.xany.display = XtDisplay(focus);
      event.xany.window = XtWindow(focus);
      XtCallActionProc(focus, const_cast<char*>("CleanupMenuBar"), &event, nullptr, 0);
    }
    if (XmIsRowColumn(parent)) {
      unsigned char type = 0;
      XtVaGetValues(parent, XmNrowColumnType, &type, nullptr);
      // An option menu's pane hangs off its button as a submenu, so it is taken down by unmanaging
      // that pane.
      if (type == XmMENU_OPTION) {
        Widget sub = nullptr;
        XtVaGetValues(focus, XmNsubMenuId, &sub, nullptr);
        if (sub) XtUnmanageChild(sub);
      }
    }
  }
  // Catches menu shells popped up directly from the top-level widget, whatever has the focus.
  for (Cardinal i = 0; i < top->core.num_popups; ++i) {
    Widget p = top->core.popup_list[i];
    if (XmIsMenuShell(p) && VorShellIsPoppedUp(p)) XtPopdown(p);
  }
}

// The answer is stored before the destroy call, so that fe_AnswerDestroyed finds it no longer
// pending and leaves it alone. Cancel and Apply depend on the same order.
void fe_AnswerOk(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  a->base.answer = 1;
  XtDestroyWidget(a->shell);
}

void fe_AnswerCancel(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  a->base.answer = 0;
  XtDestroyWidget(a->shell);
}

void fe_AnswerApply(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  a->base.answer = 2;
  XtDestroyWidget(a->shell);
}

// Runs for any destruction of the dialog. Only a pending -1 becomes 3, so a button's 1, 0 or 2
// survives.
void fe_AnswerDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* a = static_cast<DialogAnswer*>(closure);
  if (a->base.answer == -1) a->base.answer = 3;
}

// Starts from the widget the callback fired on and climbs to its dialog shell, so it needs no
// closure and can be attached to any widget inside a dialog.
void fe_DestroyDialogShellCallback(Widget w, XtPointer, XtPointer) {
  while (w && !XmIsDialogShell(w)) w = XtParent(w);
  if (w) XtDestroyWidget(w);
}

namespace {

void DestroyOnMessage(Widget w, XtPointer, XEvent* event, Boolean*) {
  if (event->type == ClientMessage) XtDestroyWidget(w);
}

}  // namespace

// Waiting is safe for the record only because a destroy requested inside a dispatch completes
// before that dispatch returns: when the loop sees the answer, the destroy callbacks have already
// stored the text and no longer need the record.
void fe_WaitForAnswer(fe_AnswerBase* answer, Widget dialog) {
  while (answer->answer == -1 && !fe_ExitPending()) fe_MainLoopOnce();
  if (answer->answer != -1) return;
  // The program ends: the dialog goes as if closed by the window manager.
  // Destroyed from inside an event dispatch of its own, it is gone when the
  // dispatch returns, so its callbacks fill the answer while it still lives.
  Widget shell = dialog;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  // Xt finds the target widget by its window, so an unrealized shell could not receive the
  // message, and one already being destroyed needs none.
  if (shell && !shell->core.being_destroyed && XtWindow(shell)) {
    // ClientMessage has no event mask bit, hence the empty mask with True for nonmaskable events.
    XtAddEventHandler(shell, NoEventMask, True, DestroyOnMessage, nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.send_event = True;
    event.xclient.display = XtDisplay(shell);
    event.xclient.window = XtWindow(shell);
    event.xclient.format = 8;
    XtDispatchEvent(&event);
  }
  // Covers the cases where no message was sent, or none of the callbacks set the answer, so that
  // callers never see -1.
  if (answer->answer == -1) answer->answer = 3;
}

// Works in order: take the script title, choose the shell to sit on, close menus, create shell and
// box, add fields, then either return at once or wait. The result is an integer or a string
// pointer depending on defaultText, so the caller must read it according to what it passed.
intptr_t fe_BuildMessageDialog(Widget parent, const char* name, const char* message, bool withCancel,
                               const char* defaultText, bool modal, bool selectText, char** passwordMode) {
  char* title = nullptr;
  // Cleared even if no dialog can be built below, so the title cannot leak into a later, unrelated
  // dialog.
  if (fe_scriptDialogContext) {
    title = fe_ScriptDialogTitle(fe_scriptDialogContext);
    fe_scriptDialogContext = nullptr;
  }
  if (!parent) {
    // Without a parent, the first live context that has a shell serves. If there is none, nothing
    // is shown and the result is 0, the same as Cancel.
    for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
      if ((parent = TopOf(c)) != nullptr) break;
    if (!parent) {
      free(title);
      return 0;
    }
  }
  Widget shell = WMShellOf(parent);
  if (!shell) shell = parent;
  // A dialog over an iconified or unmapped window might not be seen, so the first context with a
  // viewable shell is preferred. If none is viewable, the last shell found is used.
  if (!VorIsViewableWidget(shell)) {
    Widget last = nullptr;
    for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i) {
      Widget s = WMShellOf(TopOf(c));
      if (!s) continue;
      last = s;
      if (VorIsViewableWidget(s)) break;
    }
    if (last) shell = last;
  }
  // A new dialog stacks on the topmost visible dialog already open there.
  for (bool again = true; again;) {
    // Each pass goes one level deeper: if the window has visible dialog B and B has visible dialog
    // C, the new dialog's parent becomes C. Popups are scanned from the end, so the newest entry
    // wins.
    again = false;
    for (Cardinal i = shell->core.num_popups; i-- > 0;) {
      Widget p = shell->core.popup_list[i];
      if (XmIsDialogShell(p) && VorIsViewableWidget(p)) {
        shell = p;
        again = true;
        break;
      }
    }
  }
  ForEachLiveContext(fe_TakeDownMenus);

  char shellName[256];
  // 249 characters of name plus the 6 of "_popup" and the terminator fill the 256 bytes exactly.
  // The name matters because resources are looked up by it.
  snprintf(shellName, sizeof shellName, "%.249s_popup", name ? name : "");
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // Visual, colormap and depth are taken together from the chosen shell. They must agree with each
  // other, or the X server refuses to create the window.
  XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[8];
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XtNvisual, visual), n++;
  XtSetArg(args[n], XtNcolormap, colormap), n++;
  XtSetArg(args[n], XtNdepth, depth), n++;
  XtSetArg(args[n], XtNallowShellResize, True), n++;
  XtSetArg(args[n], XtNtransientFor, shell), n++;
  Widget dialogShell = XmCreateDialogShell(shell, shellName, args, n);
  if (title) {
    XtVaSetValues(dialogShell, XtNtitle, title, nullptr);
    free(title);
  }

  // The LtoR form turns newlines in the message into separate lines. The box copies the string, so
  // it is freed right after creation.
  XmString text =
      message ? XmStringCreateLtoR(const_cast<char*>(message), const_cast<char*>(XmFONTLIST_DEFAULT_TAG)) : nullptr;
  n = 0;
  XtSetArg(args[n], XmNdialogStyle, modal ? XmDIALOG_FULL_APPLICATION_MODAL : XmDIALOG_MODELESS), n++;
  XtSetArg(args[n], XmNdialogType, withCancel || defaultText ? XmDIALOG_QUESTION : XmDIALOG_ERROR), n++;
  if (text) XtSetArg(args[n], XmNmessageString, text), n++;
  // Stops the box from unmanaging itself on a button press. The callbacks destroy the whole shell
  // instead.
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  Widget box = XmCreateMessageBox(dialogShell, const_cast<char*>("dialog"), args, n);
  if (text) XmStringFree(text);
  fe_UnmanageIfPresent(XtNameToWidget(box, "*Help"));
  if (!withCancel) fe_UnmanageIfPresent(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));

  // Fields: a plain one, a password one (passwordMode the value 1), or both
  // under labels in a form (passwordMode an out-pointer).
  bool passwordOnly = passwordMode == kPasswordOnly;
  bool twoFields = passwordMode && !passwordOnly;
  Widget field = nullptr, secret = nullptr, form = nullptr;
  if (defaultText) {
    Widget fieldParent = box;
    if (twoFields) fieldParent = form = XtVaCreateWidget("dialogform", xmFormWidgetClass, box, nullptr);
    if (!passwordOnly) {
      field = fe_NewTextField(fieldParent, "text", nullptr, 0);
      XmTextFieldSetString(field, const_cast<char*>(defaultText));
      XtVaSetValues(field, XmNcursorPosition, 0, nullptr);
    }
    if (passwordMode) secret = fe_NewTextField(fieldParent, "pwtext", nullptr, 0);
    if (twoFields) {
      Widget userLabel = XtVaCreateWidget("userLabel", xmLabelGadgetClass, form, nullptr);
      Widget passwdLabel = XtVaCreateWidget("passwdLabel", xmLabelGadgetClass, form, nullptr);
      // Each label is tied to the left edge of its own field, and the upper row ends where the
      // lower row begins, so the two rows stay aligned when the form is resized.
      XtVaSetValues(userLabel, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                    passwdLabel, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget,
                    field, nullptr);
      XtVaSetValues(passwdLabel, XmNtopAttachment, XmATTACH_NONE, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                    XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, secret, nullptr);
      XtVaSetValues(field, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget,
                    secret, XmNrightAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_NONE, nullptr);
      XtVaSetValues(secret, XmNtopAttachment, XmATTACH_NONE, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
                    XmATTACH_FORM, XmNleftAttachment, XmATTACH_NONE, nullptr);
      // With two fields, the first one can take its own key bindings from a resource text, for
      // instance so that Return moves on rather than confirming. An empty text changes nothing.
      if (const char* moves = fe_GlobalText("nonterminalTextTranslations"))
        if (*moves) XtOverrideTranslations(field, XtParseTranslationTable(moves));
      XtManageChild(userLabel);
      XtManageChild(passwdLabel);
    }
    if (field) XtManageChild(field);
    if (secret) XtManageChild(secret);
    if (form) XtManageChild(form);
    Widget first = field ? field : secret;
    if (form) XtVaSetValues(form, XmNinitialFocus, first, nullptr);
    XtVaSetValues(box, XmNinitialFocus, form ? form : first, nullptr);
    Widget clear = XmCreatePushButtonGadget(box, const_cast<char*>("clear"), nullptr, 0);
    // Callbacks run in the order added and each one focuses the field it clears, so the first
    // field is registered last and ends up with the focus.
    if (secret) XtAddCallback(clear, XmNactivateCallback, fe_ClearTextCallback, secret);
    if (field) XtAddCallback(clear, XmNactivateCallback, fe_ClearTextCallback, field);
    XtManageChild(clear);
  }

  // A modeless box outlives this call, so its callbacks get no pointer into this frame. No typed
  // text is returned in this mode.
  if (!modal) {
    XtAddCallback(box, XmNokCallback, fe_DestroyDialogShellCallback, nullptr);
    XtAddCallback(box, XmNcancelCallback, fe_DestroyDialogShellCallback, nullptr);
    XtManageChild(box);
    if (field && selectText) fe_SelectAllText(field);
    return 0;
  }

  // The answer starts at -1, which is what the wait loop tests. The callbacks below hold this
  // record's address, so the function must not return while the dialog can still call them.
  DialogAnswer answer = {{nullptr, -1}, nullptr, nullptr, dialogShell, field, secret};
  // Closing from the window manager destroys the shell, which reaches fe_AnswerDestroyed and ends
  // the wait with 3.
  XtVaSetValues(dialogShell, XmNdeleteResponse, XmDESTROY, nullptr);
  XtAddCallback(box, XmNokCallback, fe_AnswerOk, &answer);
  XtAddCallback(box, XmNcancelCallback, fe_AnswerCancel, &answer);
  XtAddCallback(box, XmNdestroyCallback, fe_AnswerDestroyed, &answer);
  // The keepers read the fields before the password field's own clean-up
  // wipes what was typed.
  if (field) XtAddCallback(field, XmNdestroyCallback, fe_KeepTextOnDestroy, &answer);
  if (secret)
    XtAddCallback(secret, XmNdestroyCallback, field ? fe_KeepSecondPasswordOnDestroy : fe_KeepPasswordOnDestroy,
                  &answer);
  if (secret) fe_MakeSecretField(secret, 1024);
  XtRealizeWidget(dialogShell);
  fe_DisableBackingStore(box);
  XtManageChild(box);
  if (field) {
    XmTextFieldSetInsertionPosition(field, 0);
    XmTextFieldShowPosition(field, 0);
    if (selectText) fe_SelectAllText(field);
  }
  // From here on the widgets may be gone. Use only the copied strings and the answer, not box,
  // field or secret.
  fe_WaitForAnswer(&answer.base, dialogShell);
  // Cancel (0) and destruction without a button (3) both come back as 0.
  if (!defaultText) return answer.base.answer == 1 ? 1 : 0;
  if (answer.base.answer != 1) {
    // The keepers run however the dialog goes, so a cancelled prompt can still hold typed text,
    // which is zeroed and freed here.
    fe_FreeSecret(answer.text);
    fe_FreeSecret(answer.password);
    return 0;
  }
  // Both strings now belong to the caller. *passwordMode is written only on OK, so callers should
  // set it beforehand if they read it after a cancel.
  if (twoFields) {
    *passwordMode = answer.password;
    return reinterpret_cast<intptr_t>(answer.text);
  }
  // With a single field, plain or password, the value is returned from answer.text, and anything
  // left in answer.password is released.
  fe_FreeSecret(answer.password);
  return reinterpret_cast<intptr_t>(answer.text);
}

// ---- Entry points ------------------------------------------------------------------

void fe_ShowErrorDialog(_WidgetRec* widget, const char* text) {
  fe_BuildMessageDialog(reinterpret_cast<Widget>(widget), "error", text, false, nullptr, false, false, nullptr);
}

// Returns only after the user has closed the alert. Events are served meanwhile, so the widget and
// its context may be gone by then.
void fe_ShowErrorDialogModal(_WidgetRec* widget, const char* text) {
  fe_BuildMessageDialog(reinterpret_cast<Widget>(widget), "error", text, false, nullptr, true, false, nullptr);
}

// Modeless. If a script asked for the alert, the context is handed over first so that the title
// names the page's host.
void fe_AlertOnContext(ViewContext* context, const char* text) {
  if (!context) return;
  if (InScriptDialog(context)) fe_scriptDialogContext = context;
  fe_ShowErrorDialog(TopOf(context), text);
}

// Without a context the alert goes over the top-level shell and is modeless, so the call returns
// at once. Biff contexts get no alert.
static void SlotShowAlertAndWait(ViewContext* context, const char* text) {
  if (!context) {
    fe_ShowErrorDialog(fe_TopLevelShell(), text);
    return;
  }
  if (context->type == VC_Biff) return;
  fe_ShowErrorDialogModal(TopOf(context), text);
}

void fe_ShowContextAlert(ViewContext* context, const char* text) {
  if (!context) {
    fe_ShowErrorDialog(fe_TopLevelShell(), text);
    return;
  }
  if (context->type == VC_Biff) return;
  fe_AlertOnContext(context, text);
}

void fe_InstallAlertSlots() {
  FE_AlertOps ops = {};
  ops.showAlert = fe_ShowContextAlert;
  FE_InstallAlertOps(ops);
}

// Blocks in the nested main loop. Closing the window or ending the program counts as a no.
bool fe_AskWidgetQuestion(Widget widget, const char* text) {
  return fe_BuildMessageDialog(widget, "question", text, true, nullptr, true, false, nullptr) == 1;
}

// A context with front-end data but no shell still asks: the builder gets a null parent and looks
// for another live window.
bool fe_AskContextConfirm(ViewContext* context, const char* text) {
  if (!context || !context->feData) return false;
  return fe_AskWidgetQuestion(TopOf(context), text);
}
static bool SlotConfirm(ViewContext* context, const char* text) { return fe_AskContextConfirm(context, text); }
static bool SlotConfirmForProgress(ViewContext* context, const char* text) {
  return fe_AskContextConfirm(context, text);
}

// Writes the lead and the system's description on two lines, or the description alone when lead is
// null. Output is cut to size.
void fe_ErrnoMessageText(int error, const char* lead, char* out, int size) {
  char buffer[512];
  const char* text;
  // EACCES uses the program's own wording. Negative codes skip the lookup, and codes the C library
  // does not know give null, so both fall to the numbered "unknown error" text.
  if (error == EACCES) {
    text = FE_MessageText(kMsgPermissionDenied);
  } else if (error < 0 || !(text = strerrordesc_np(error))) {
    snprintf(buffer, sizeof buffer, FE_MessageText(kMsgUnknownErrorCode), error);
    text = buffer;
  }
  // Each part is held to 900 characters, so the whole needs at most 1802 bytes with newline and
  // terminator and fits the 2048-byte buffer of fe_ShowErrnoMessageOnWidget.
  if (lead) snprintf(out, size, "%.900s\n%.900s", lead, text);
  else snprintf(out, size, "%s", text);
}

void fe_ShowErrnoMessageOnWidget(_WidgetRec* widget, const char* lead) {
  // Read first, because the calls that follow may change errno.
  int error = errno;
  char message[2048];
  fe_ErrnoMessageText(error, lead, message, sizeof message);
  fe_ShowErrorDialog(widget, message);
}

void fe_ShowErrnoMessage(ViewContext* context, const char* lead) { fe_ShowErrnoMessageOnWidget(TopOf(context), lead); }

static void SlotShowMessage(ViewContext* context, const char* text) {
  if (!context || context->type == VC_Biff) return;
  fe_ShowMessagePopup(context, text);
}

// Builds its own modeless box with the message symbol instead of the error one. It sits directly
// on the context's window, with no search for a visible one, and shows nothing if the context has
// no shell.
void fe_ShowMessagePopup(ViewContext* context, const char* text) {
  Widget top = TopOf(context);
  if (!top) return;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  XtVaGetValues(top, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[6];
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XtNvisual, visual), n++;
  XtSetArg(args[n], XtNcolormap, colormap), n++;
  XtSetArg(args[n], XtNdepth, depth), n++;
  XtSetArg(args[n], XtNallowShellResize, True), n++;
  XtSetArg(args[n], XtNtransientFor, top), n++;
  Widget shell = XmCreateDialogShell(top, const_cast<char*>("message_popup"), args, n);
  XmString s = XmStringCreateLtoR(const_cast<char*>(text ? text : ""), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  n = 0;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_MODELESS), n++;
  XtSetArg(args[n], XmNdialogType, XmDIALOG_MESSAGE), n++;
  XtSetArg(args[n], XmNmessageString, s), n++;
  XtSetArg(args[n], XmNautoUnmanage, False), n++;
  Widget box = XmCreateMessageBox(shell, const_cast<char*>("message"), args, n);
  XmStringFree(s);
  fe_UnmanageIfPresent(XtNameToWidget(box, "*Help"));
  fe_UnmanageIfPresent(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
  XtAddCallback(box, XmNokCallback, fe_DestroyDialogShellCallback, nullptr);
  XtAddCallback(box, XmNcancelCallback, fe_DestroyDialogShellCallback, nullptr);
  fe_DisableBackingStore(box);
  XtManageChild(box);
}

void fe_ShowCapturedOutput(ViewContext* context, const char* text) {
  Widget top = TopOf(context);
  if (!top) return;
  struct {
    Boolean err, out;
  } use = {True, True};
  // The offsets match the struct above: err at 0 and out one Boolean later. Reordering the fields
  // means changing these too. Both default to True when the user sets nothing.
  XtResource r[] = {
      {const_cast<char*>("useStderrDialog"), const_cast<char*>("UseStderrDialog"), const_cast<char*>(XtRBoolean),
       sizeof(Boolean), 0, const_cast<char*>(XtRImmediate), reinterpret_cast<XtPointer>(True)},
      {const_cast<char*>("useStdoutDialog"), const_cast<char*>("UseStdoutDialog"), const_cast<char*>(XtRBoolean),
       sizeof(Boolean), sizeof(Boolean), const_cast<char*>(XtRImmediate), reinterpret_cast<XtPointer>(True)}};
  XtGetApplicationResources(top, &use, r, 2, nullptr, 0);
  // The flags choose the dialog's name, and so which resources style it: with only stderr enabled
  // the shell is "stderr_popup".
  const char* name = use.err && use.out ? "stdout_stderr" : use.err ? "stderr" : use.out ? "stdout" : "???";
  fe_BuildMessageDialog(top, name, text, false, nullptr, false, false, nullptr);
}

// Call once the front end can show windows. Entries not assigned here stay null in the table
// passed on, and showAlert is supplied by fe_InstallAlertSlots.
void fe_InstallDialogSlots() {
  FE_AlertOps ops = {};
  ops.showAlertAndWait = SlotShowAlertAndWait;
  ops.confirm = SlotConfirm;
  ops.askConfirm = fe_AskContextConfirm;
  ops.confirmForProgress = SlotConfirmForProgress;
  ops.showMessage = SlotShowMessage;
  ops.askQuestion = fe_AskWidgetQuestion;
  ops.askStreamingQuery = fe_AskStreamingAudio;
  ops.securityTransitionDialog = fe_SecurityWarning;
  FE_InstallAlertOps(ops);
}
