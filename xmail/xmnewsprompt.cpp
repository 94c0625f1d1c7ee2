// The news download prompt. The two choices are a pair of toggles that
// behave as radio buttons; choosing all makes the number and the
// mark-read toggle insensitive. The dialog widget may be destroyed by the
// window's close while the loop waits: that answers Cancel, and nothing
// touches the widgets afterwards.
#include "xmail/xmnewsprompt.h"

#include <cstdio>
#include <cstdlib>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgfinfo.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fenews.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xdialogs/dialogs.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xmail/xmentry.h"

// Null while no prompt is waiting. run() sets it and puts the earlier value back, so with one
// prompt opened over another it names the innermost.
VOR_NewsPromptDialog* VOR_NewsPromptDialog::running_ = nullptr;

// Builds the form from top to bottom. Most widgets attach to one made before them, so the order of
// creation matters. Nothing is shown yet: run() manages the dialog.
VOR_NewsPromptDialog::VOR_NewsPromptDialog(Widget parent, int32_t headerCount)
    : VOR_Dialog(parent, "NewsDownload", true, true, false, false, true, true) {
  Widget form = XmCreateForm(dialog_, const_cast<char*>("downloadForm"), nullptr, 0);
  char caption[200];
  snprintf(caption, sizeof caption, "There are %d new message headers to download for\nthis newsgroup.",
           static_cast<int>(headerCount));
  // The newline in the caption becomes a line break in the Motif string. The label keeps its own
  // copy, so the string is freed right after.
  XmString text = XmStringCreateLtoR(caption, const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  Widget label = XtVaCreateManagedWidget("downloadCaption", xmLabelWidgetClass, form, XmNlabelString, text,
                                         XmNalignment, XmALIGNMENT_BEGINNING, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, nullptr);
  XmStringFree(text);
  all_ = XtVaCreateManagedWidget("allToggle", xmToggleButtonWidgetClass, form, XmNindicatorType, XmONE_OF_MANY,
                                 XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment,
                                 XmATTACH_FORM, nullptr);
  number_ = XtVaCreateManagedWidget("numMessagesToggle", xmToggleButtonWidgetClass, form, XmNindicatorType,
                                    XmONE_OF_MANY, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, all_,
                                    XmNleftAttachment, XmATTACH_FORM, nullptr);
  // A preference that cannot be read shows as 0. ok() stores nothing for 0, so confirming that
  // field untouched leaves the preference as it was.
  int32_t most = 0;
  if (PREF_ReadInt("news.max_articles", &most) != 0) most = 0;
  char digits[24];
  snprintf(digits, sizeof digits, "%d", static_cast<int>(most));
  numberField_ = fe_NewTextField(form, "numMessagesText", nullptr, 0);
  XmTextFieldSetString(numberField_, digits);
  // The field's top is aligned with the top of the number toggle, not its bottom, so that toggle,
  // field and the caption after it form one row.
  XtVaSetValues(numberField_, XmNcolumns, 6, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, number_,
                XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, number_, nullptr);
  XtManageChild(numberField_);
  XtVaCreateManagedWidget("numMessagesCaption", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                          XmNtopWidget, number_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, numberField_,
                          nullptr);
  bool markOld = false;
  if (PREF_ReadBool("news.mark_old_read", &markOld) != 0) markOld = false;
  markRead_ = XtVaCreateManagedWidget("markOthersRead", xmToggleButtonWidgetClass, form, XmNset,
                                      markOld ? XmSET : XmUNSET, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                      numberField_, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, nullptr);
  XtAddCallback(all_, XmNvalueChangedCallback, Toggled, this);
  XtAddCallback(number_, XmNvalueChangedCallback, Toggled, this);
  XtAddCallback(markRead_, XmNvalueChangedCallback, MarkReadChanged, nullptr);
  XtManageChild(form);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  // The widget can be destroyed while run() is still looping; this is how the object learns of it.
  XtAddCallback(dialog_, XmNdestroyCallback, Gone, this);
  // Must come after the widgets are made, since it sets both toggles and the sensitivity of the
  // field and the mark-read toggle.
  chooseAll(true);
}

// The callback's closure is this object, so it has to come off a widget that may outlive the
// object. After Gone() there is no widget left to take it from.
VOR_NewsPromptDialog::~VOR_NewsPromptDialog() {
  if (!gone_ && dialog_) XtRemoveCallback(dialog_, XmNdestroyCallback, Gone, this);
}

// Both toggles are set with notify False, so Toggled() is not entered again from here.
// chooseAll(false), for example, turns all_ off and number_ on and makes the field and the
// mark-read toggle usable.
void VOR_NewsPromptDialog::chooseAll(bool all) {
  downloadAll_ = all;
  XmToggleButtonSetState(all_, all ? True : False, False);
  XmToggleButtonSetState(number_, all ? False : True, False);
  XtSetSensitive(numberField_, !all);
  XtSetSensitive(markRead_, !all);
}

void VOR_NewsPromptDialog::Toggled(Widget w, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_NewsPromptDialog*>(closure);
  auto* state = static_cast<XmToggleButtonCallbackStruct*>(call);
  // Turning one off turns it back on: one of the two is always chosen.
  const bool on = state && state->set;
  // What counts is which toggle was clicked, not its new state: a click on number_ gives
  // chooseAll(false) whether it went on or off.
  self->chooseAll(w == self->all_ ? true : false);
  if (!on) XmToggleButtonSetState(w, True, False);
}

// Stored at the click, so a later Cancel does not take it back. The number in the field waits for
// ok().
void VOR_NewsPromptDialog::MarkReadChanged(Widget w, XtPointer, XtPointer) {
  PREF_WriteBool("news.mark_old_read", XmToggleButtonGetState(w) == True);
}

void VOR_NewsPromptDialog::ok() {
  char* typed = XmTextFieldGetString(numberField_);
  // strtol stops at the first character that is no digit: "250 new" gives 250, while an empty
  // field or "abc" gives 0 and keeps the stored number.
  const long most = typed ? strtol(typed, nullptr, 10) : 0;
  XtFree(typed);
  if (most != 0) PREF_WriteInt("news.max_articles", static_cast<int32_t>(most));
  result_ = true;
  finished_ = true;
}

// Leaves downloadAll_ as the toggles last set it; only result_ tells that the user declined.
void VOR_NewsPromptDialog::cancel() {
  result_ = false;
  finished_ = true;
}

void VOR_NewsPromptDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_NewsPromptDialog*>(closure)->ok();
}
void VOR_NewsPromptDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_NewsPromptDialog*>(closure)->cancel();
}
// Drops the pointers to the dying widgets, so that run() skips unmanage() and the destructor skips
// the callback removal.
void VOR_NewsPromptDialog::Gone(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_NewsPromptDialog*>(closure);
  self->gone_ = true;
  self->dialog_ = nullptr;
  self->setMainWidget(nullptr);
  self->all_ = self->number_ = self->numberField_ = self->markRead_ = nullptr;
  self->ok_ = self->cancel_ = nullptr;
  // An answer already given stands: if the widget goes after OK, result_ stays true.
  if (!self->finished_) self->cancel();
}

// Both flags are reset first. When the loop ends because the program is to exit, no answer was
// given and result_ is still false.
bool VOR_NewsPromptDialog::run() {
  finished_ = false;
  result_ = false;
  manage();
  VOR_NewsPromptDialog* outer = running_;
  running_ = this;
  // A program that is to end takes the dialog as cancelled.
  while (!finished_ && !fe_ExitPending()) fe_MainLoopOnce();
  running_ = outer;
  if (!gone_) unmanage();
  return result_;
}

bool fe_RunNewsDownloadPrompt(Widget parent, int32_t headerCount, bool* downloadAll) {
  auto* dialog = new VOR_NewsPromptDialog(parent, headerCount);
  const bool ok = dialog->run();
  // Written after Cancel too, so it means something only when the return value is true. It must be
  // read before the delete.
  if (downloadAll) *downloadAll = dialog->downloadAll();
  delete dialog;
  return ok;
}

// Returns false both for Cancel and when the top context has no frame with a main widget;
// AskNewsDownload tells the two apart.
bool FE_PromptNewsDownload(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup) {
  ViewContext* top = context ? XP_TopContext(context) : nullptr;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  if (!frame || !frame->mainWidget()) return false;
  auto* dialog = new VOR_NewsPromptDialog(frame->mainWidget(), headerCount);
  if (newsgroup) {
    const char* name = newsgroup->BestDisplayName();
    if (!name || !*name) name = newsgroup->FolderName();
    if (name && *name) {
      // Group names come from servers: bounded whatever their length.
      char title[300];
      // The fixed text takes 22 characters and the name at most 256, so with the terminator 279 of
      // the 300 bytes can be used.
      snprintf(title, sizeof title, "Download headers for: %.256s", name);
      dialog->setShellTitle(title);
    }
  }
  const bool ok = dialog->run();
  if (downloadAll) *downloadAll = dialog->downloadAll();
  delete dialog;
  return ok;
}

namespace {

// Without a window to ask over nobody can ask: not the user's Cancel.
int AskNewsDownload(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup) {
  ViewContext* top = context ? XP_TopContext(context) : nullptr;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  // Checked here as well because the prompt's false would hide the reason: -1 means nobody was
  // asked, 0 Cancel and 1 OK.
  if (!frame || !frame->mainWidget()) return -1;
  return FE_PromptNewsDownload(context, headerCount, downloadAll, newsgroup) ? 1 : 0;
}

}  // namespace

void XM_InstallNewsSlots() {
  FE_NewsOps ops = {};
  ops.askNewsDownload = AskNewsDownload;
  FE_InstallNewsOps(ops);
}
