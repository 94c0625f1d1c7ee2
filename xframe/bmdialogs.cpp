// The bookmark window's dialogs. They hold library entries by pointer: the
// window tells the properties dialog when its entry goes away, and the
// dialogs tell the window when they go.
#include "xframe/bmdialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "history/bmtree.h"
#include "net/netload.h"
#include "runtime/viewcontext.h"
#include "xframe/bmwindow.h"

namespace {

// A null widget is skipped, which lets callers pass the visit and date labels that exist only in a
// VC_Bookmarks context. Null or empty text becomes a single space, so showEntry can blank a label
// by passing null.
void SetLabel(Widget w, const char* text) {
  if (!w) return;
  // Line breaks become separators.
  XmString s = XmStringGenerate(const_cast<char*>(text && *text ? text : " "), nullptr, XmCHARSET_TEXT, nullptr);
  // The label widget copies the string it is given, so the local one is freed right after.
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

Widget Label(const char* name, Widget form) { return XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, nullptr); }

// Places w to the right of left (or at the form's edge) and below above.
void Place(Widget w, Widget above, Widget left, bool stretch) {
  // A null above or left attaches that side to the form itself. The right side is tied to the form
  // only with stretch, so that the widget grows with the dialog; otherwise it keeps its own width.
  // The bottom is not set. Both neighbours must be children of the same form as w.
  XtVaSetValues(w, XmNtopAttachment, above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, XmNleftAttachment,
                left ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget, left, XmNrightAttachment,
                stretch ? XmATTACH_FORM : XmATTACH_NONE, nullptr);
}

// A text field's contents; false when it cannot be read.
bool FieldText(Widget w, std::string* out) {
  // The one-line fields are XmTextField widgets and the description is an XmText, so each needs
  // its own getter.
  char* s = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  if (!s) return false;
  *out = s;
  // Motif returns a copy that the caller must free with XtFree. When the read fails, *out keeps
  // what it held before.
  XtFree(s);
  return true;
}

// Null text empties the field; both widget classes are handled, as in FieldText.
void SetField(Widget w, const char* text) {
  if (XmIsTextField(w)) XmTextFieldSetString(w, const_cast<char*>(text ? text : ""));
  else XmTextSetString(w, const_cast<char*>(text ? text : ""));
}

// Turns a member function without arguments into an Xt callback. The method is fixed at compile
// time, so the closure carries only the object, and it must be registered as a pointer to D
// because the cast from void* adjusts nothing.
template <class D, void (D::*Method)()>
void Call(Widget, XtPointer closure, XtPointer) {
  (static_cast<D*>(closure)->*Method)();
}

// The single find dialog: fe_ShowBookmarkFind sets it and the destructor clears it, after which
// the next call builds a new one.
VOR_BookmarkFindDialog* g_find = nullptr;

}  // namespace

// ---- Find --------------------------------------------------------------------------------

VOR_BookmarkFindDialog::VOR_BookmarkFindDialog(ViewContext* context, Widget parent, BMK_FindSpec* spec)
    : VOR_Dialog(parent, "findDialog", true, true, false, true, true, false), context_(context), spec_(spec) {
  // The form stays unmanaged until its children are created and attached, so it is laid out as a
  // finished whole.
  Widget form = XtVaCreateWidget("bmFindForm", xmFormWidgetClass, dialog_, nullptr);
  Widget findLabel = Label("findLabel", form);
  text_ = XtVaCreateManagedWidget("findText", xmTextFieldWidgetClass, form, nullptr);
  Widget lookin = Label("lookinLabel", form);
  // The order is a contract: the flag arrays in this constructor and in ok() use the same indexes,
  // 0 to 2 for where to look and 3 and 4 for how to match.
  static const char* const kNames[] = {"nameToggle", "locationToggle", "descriptionToggle", "caseSensitive",
                                       "wordToggle"};
  for (int i = 0; i < 5; ++i)
    toggles_[i] = XtVaCreateManagedWidget(kNames[i], xmToggleButtonWidgetClass, form, nullptr);
  Widget help = Label("helptext", form);
  // Both captions as wide as the wider one.
  Dimension a = 0, b = 0;
  XtVaGetValues(findLabel, XmNwidth, &a, nullptr);
  XtVaGetValues(lookin, XmNwidth, &b, nullptr);
  Dimension wide = a > b ? a : b;
  // With captions 60 and 85 wide, both become 85, so the text field and the first toggle of each
  // row start at the same column. Turning XmNrecomputeSize off keeps a label from shrinking back
  // to its text.
  XtVaSetValues(findLabel, XmNwidth, wide, XmNrecomputeSize, False, nullptr);
  XtVaSetValues(lookin, XmNwidth, wide, XmNrecomputeSize, False, nullptr);
  Place(findLabel, nullptr, nullptr, false);
  Place(text_, nullptr, findLabel, true);
  Place(lookin, text_, nullptr, false);
  Place(toggles_[0], text_, lookin, false);
  Place(toggles_[1], text_, toggles_[0], false);
  Place(toggles_[2], text_, toggles_[1], false);
  // The second toggle row hangs below toggle 0 but starts again beside the "look in" caption,
  // under the first row.
  Place(toggles_[3], toggles_[0], lookin, false);
  Place(toggles_[4], toggles_[0], toggles_[3], false);
  Place(help, toggles_[3], nullptr, true);
  XtManageChild(form);
  if (spec_) {
    XmTextFieldSetString(text_, const_cast<char*>(spec_->text.c_str()));
    bool flags[5] = {spec_->names, spec_->addresses, spec_->descriptions, spec_->caseSensitive, spec_->wholeWord};
    // The False suppresses value-changed callbacks while the stored settings are loaded.
    for (int i = 0; i < 5; ++i) XmToggleButtonSetState(toggles_[i], flags[i], False);
  }
  XtVaSetValues(dialog_, XmNinitialFocus, text_, nullptr);
  XtAddCallback(dialog_, XmNokCallback, Call<VOR_BookmarkFindDialog, &VOR_BookmarkFindDialog::ok>, this);
  XtAddCallback(dialog_, XmNapplyCallback, Call<VOR_BookmarkFindDialog, &VOR_BookmarkFindDialog::apply>, this);
  XtVaSetValues(dialog_, XmNautoUnmanage, False, nullptr);
  // Cancel writes nothing to the spec. The widgets are loaded from the spec only in this
  // constructor, so text typed before a cancel is still in the field when the same dialog is shown
  // again.
  XtAddCallback(
      dialog_, XmNcancelCallback, [](Widget, XtPointer c, XtPointer) { static_cast<VOR_Dialog*>(c)->unmanage(); },
      this);
}

VOR_BookmarkFindDialog::~VOR_BookmarkFindDialog() {
  if (g_find == this) g_find = nullptr;
}

// Copies the widgets into the spec before searching, since the spec is what BMK_FindEntry
// receives. If the text cannot be read, the spec's earlier text stays and is searched for.
void VOR_BookmarkFindDialog::ok() {
  if (spec_) {
    std::string text;
    if (FieldText(text_, &text)) spec_->text = text;
    bool* flags[5] = {&spec_->names, &spec_->addresses, &spec_->descriptions, &spec_->caseSensitive, &spec_->wholeWord};
    for (int i = 0; i < 5; ++i) *flags[i] = XmToggleButtonGetState(toggles_[i]);
  }
  unmanage();
  // With an empty text the toggles are still stored and the dialog still goes down, but no search
  // starts.
  if (spec_ && context_ && !spec_->text.empty()) BMK_FindEntry(context_, spec_);
}

// Serves as a clear button: it empties the field and the stored text at once, so a later cancel
// does not bring the old text back. The toggles stay as they are, and the focus returns to the
// field.
void VOR_BookmarkFindDialog::apply() {
  if (spec_) spec_->text.clear();
  XmTextFieldSetString(text_, const_cast<char*>(""));
  XmProcessTraversal(text_, XmTRAVERSE_CURRENT);
}

// Context, parent and spec count only in the call that builds the dialog; later calls show the
// existing one with the pointers it already holds. The spec must therefore outlive the dialog. A
// null parent fails only while no dialog exists.
VOR_BookmarkFindDialog* fe_ShowBookmarkFind(ViewContext* context, Widget parent, BMK_FindSpec* spec) {
  if (!g_find) {
    if (!parent) return nullptr;
    g_find = new VOR_BookmarkFindDialog(context, parent, spec);
  }
  g_find->manage();
  return g_find;
}

VOR_BookmarkFindDialog* fe_BookmarkFindDialog() { return g_find; }

// ---- Properties --------------------------------------------------------------------------

VOR_BookmarkPropDialog::VOR_BookmarkPropDialog(ViewContext* context, Widget parent)
    : VOR_Dialog(parent, "bookmarkProps", true, true, false, false, true, false), context_(context) {
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, dialog_, nullptr);
  title_ = Label("title", form);
  Place(title_, nullptr, nullptr, true);
  Widget nameCaption = Label("nameLabel", form);
  name_ = XtVaCreateManagedWidget("nameText", xmTextFieldWidgetClass, form, XmNcolumns, 50, nullptr);
  locationCaption_ = Label("locationLabel", form);
  location_ = XtVaCreateManagedWidget("locationText", xmTextFieldWidgetClass, form, XmNcolumns, 50, nullptr);
  Widget descriptionCaption = Label("descriptionLabel", form);
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNeditMode, XmMULTI_LINE_EDIT), ++n;
  XtSetArg(args[n], XmNrows, 5), ++n;
  XtSetArg(args[n], XmNwordWrap, True), ++n;
  description_ = XmCreateScrolledText(form, const_cast<char*>("descriptionText"), args, n);
  XtManageChild(description_);
  // XmCreateScrolledText returns the text widget, but the form's child is the scrolled window
  // around it, so that parent is what gets attached.
  Widget descriptionBox = XtParent(description_);
  Place(nameCaption, title_, nullptr, false);
  Place(name_, title_, nameCaption, true);
  Place(locationCaption_, name_, nullptr, false);
  Place(location_, name_, locationCaption_, true);
  Place(descriptionCaption, location_, nullptr, false);
  Place(descriptionBox, location_, descriptionCaption, true);
  // Tracks the lowest row so far, so that the alias row lands below the date rows when they exist
  // and below the description otherwise.
  Widget last = descriptionBox;
  if (context && context->type == VC_Bookmarks) {
    lastVisitedCaption_ = Label("lastvisitedLabel", form);
    lastVisited_ = Label("lastVisited", form);
    Widget addedCaption = Label("addedonLabel", form);
    addedOn_ = Label("addedOn", form);
    Place(lastVisitedCaption_, last, nullptr, false);
    Place(lastVisited_, last, lastVisitedCaption_, false);
    Place(addedCaption, lastVisitedCaption_, nullptr, false);
    Place(addedOn_, lastVisitedCaption_, addedCaption, false);
    last = addedCaption;
  }
  aliasLabel_ = Label("aliasLabel", form);
  aliasButton_ = XtVaCreateManagedWidget("aliasButton", xmPushButtonWidgetClass, form, nullptr);
  Place(aliasLabel_, last, nullptr, false);
  Place(aliasButton_, last, aliasLabel_, false);
  XtManageChild(form);
  SetLabel(title_, " ");
  SetLabel(aliasLabel_, " ");
  SetLabel(lastVisited_, " ");
  SetLabel(addedOn_, " ");
  XtAddCallback(aliasButton_, XmNactivateCallback, Call<VOR_BookmarkPropDialog, &VOR_BookmarkPropDialog::showAliases>,
                this);
  XtVaSetValues(dialog_, XmNautoUnmanage, False, nullptr);
  XtAddCallback(dialog_, XmNokCallback, Call<VOR_BookmarkPropDialog, &VOR_BookmarkPropDialog::ok>, this);
  XtAddCallback(dialog_, XmNcancelCallback, Call<VOR_BookmarkPropDialog, &VOR_BookmarkPropDialog::cancel>, this);
}

// After ok() or cancel() entry_ is already null and the discard does nothing; it matters when the
// dialog is destroyed some other way. A detached dialog touches neither the entry nor the window.
VOR_BookmarkPropDialog::~VOR_BookmarkPropDialog() {
  if (!attached_) return;
  discardEntry();
  if (VOR_BookmarkFrame* f = fe_BookmarkWindow()) f->bookmarkView()->dialogGone(this);
}

void VOR_BookmarkPropDialog::showEntry(BMK_Node* entry) {
  if (VOR_BookmarkFrame* f = fe_BookmarkWindow())
    if (f->isManaged()) f->raise();
  // Moving to another entry accepts the edits to the old one. entry_ is cleared before the drop,
  // so a forgetEntry() for the old node arriving meanwhile finds no match.
  if (entry_ && entry_ != entry) {
    commitEntry();
    BMK_Node* old = entry_;
    entry_ = nullptr;
    BMK_DropIfUnedited(context_, old);
  }
  if (!entry) return;
  bool alias = BMK_KindIsAlias(entry);
  // From here on the dialog edits the alias's target, not the alias. The comparison above used the
  // node as passed, so opening an alias of the entry already shown first commits that entry and
  // then loads it again.
  if (alias) entry = BMK_AliasedEntry(entry);
  if (!entry || !(BMK_KindIsLink(entry) || BMK_KindIsFolder(entry) || BMK_KindIsMailAddress(entry))) return;
  SetLabel(title_, alias ? "This is an alias to the following Bookmark:" : " ");
  entry_ = entry;
  bool folder = BMK_KindIsFolder(entry);
  SetField(name_, entry->name.c_str());
  SetField(location_, folder ? "" : BMK_EntryTargetAddress(entry));
  SetField(description_, BMK_EntryDescription(entry));
  const char* visited = folder ? nullptr : BMK_LastVisitText(entry);
  SetLabel(lastVisited_, visited);
  SetLabel(addedOn_, BMK_AddDateText(entry));
  // The count text is owned here and freed once SetLabel has made its own string from it; for a
  // folder it is null, which free() accepts.
  char* aliases = folder ? nullptr : BMK_AliasCountText(context_, entry);
  SetLabel(aliasLabel_, aliases);
  free(aliases);
  // A folder has no address: its location field is emptied and disabled, and commitEntry skips it.
  XtSetSensitive(location_, !folder);
  XtSetSensitive(locationCaption_, !folder);
  if (lastVisited_) XtSetSensitive(lastVisited_, !folder);
  if (lastVisitedCaption_) XtSetSensitive(lastVisitedCaption_, !folder);
  XtSetSensitive(aliasButton_, !folder && BMK_CountAliases(context_, entry) > 0);
}

// Writes name, address and description in that order. Having no entry counts as success, so ok()
// can still close the dialog after forgetEntry().
bool VOR_BookmarkPropDialog::commitEntry() {
  if (!entry_) return true;
  std::string text;
  if (!FieldText(name_, &text)) return false;
  // When the bookmark window shows this same context, the rename goes through its view; otherwise
  // it goes straight to the library.
  if (VOR_BookmarkFrame* f = fe_BookmarkWindow(); f && f->getContext() == context_)
    f->bookmarkView()->renameEntry(entry_, text.c_str());
  else BMK_SetName(context_, entry_, text.c_str());
  if (!BMK_KindIsFolder(entry_)) {
    if (!FieldText(location_, &text)) return false;
    BMK_SetAddress(context_, entry_, text.c_str());
  }
  if (!FieldText(description_, &text)) return false;
  BMK_SetDescription(context_, entry_, text.c_str());
  // An accepted entry is no longer one made only for this edit.
  entry_->flags &= ~BMK_FlagNew;
  return true;
}

// Called for an entry that is going away, so the pointer is dropped without writing or discarding
// anything. A call for any entry other than the one shown is ignored.
void VOR_BookmarkPropDialog::forgetEntry(BMK_Node* entry) {
  if (!entry || entry != entry_) return;
  entry_ = nullptr;
  SetField(name_, "");
  SetField(location_, "");
  SetField(description_, "");
  SetLabel(lastVisited_, " ");
  SetLabel(addedOn_, " ");
}

// entry_ is cleared before the library call, so a second discard, such as the destructor's after
// cancel(), has nothing left to drop.
void VOR_BookmarkPropDialog::discardEntry() {
  BMK_Node* e = entry_;
  entry_ = nullptr;
  if (e) BMK_DropIfUnedited(context_, e);
}

// If a field cannot be read the dialog stays open with its entry. On success entry_ is cleared
// first, so the destructor does not try to drop the entry just accepted.
void VOR_BookmarkPropDialog::ok() {
  if (!commitEntry()) return;
  entry_ = nullptr;
  XtDestroyWidget(mainWidget());
}

void VOR_BookmarkPropDialog::cancel() {
  discardEntry();
  XtDestroyWidget(mainWidget());
}

void VOR_BookmarkPropDialog::showAliases() {
  if (!entry_) return;
  BMK_SelectAliases(context_, entry_);
  // Scrolling makes sense only if the window displays the context whose aliases were just
  // selected.
  if (VOR_BookmarkFrame* f = fe_BookmarkWindow(); f && f->getContext() == context_)
    f->bookmarkView()->scrollIntoView(entry_);
}

// ---- What's new --------------------------------------------------------------------------

VOR_BookmarkWhatsNewDialog::VOR_BookmarkWhatsNewDialog(ViewContext* context, Widget parent)
    : VOR_Dialog(parent, "bookmarksWhatsChanged", true, true, false, true, true, false), context_(context) {
  Widget form = XtVaCreateWidget("whatsNewForm", xmFormWidgetClass, dialog_, nullptr);
  message_ = Label("message", form);
  XtVaSetValues(message_, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  SetLabel(message_, "Look for documents that have changed for:");
  Place(message_, nullptr, nullptr, true);
  radioBox_ = XmCreateRadioBox(form, const_cast<char*>("radiobox"), nullptr, 0);
  // Both buttons share one widget name, so a resource looked up by that name cannot tell them
  // apart; their texts are set in code.
  radio_[0] = XtVaCreateManagedWidget("radioButton", xmToggleButtonWidgetClass, radioBox_, nullptr);
  radio_[1] = XtVaCreateManagedWidget("radioButton", xmToggleButtonWidgetClass, radioBox_, nullptr);
  SetLabel(radio_[0], "All bookmarks");
  SetLabel(radio_[1], "Selected bookmarks");
  XmToggleButtonSetState(radio_[0], True, True);
  Place(radioBox_, message_, nullptr, true);
  XtManageChild(radioBox_);
  XtManageChild(form);
  // OK stays hidden until showResult() brings it up; until then the user has apply to start the
  // check and cancel to close.
  if (ok_) XtUnmanageChild(ok_);
  XtVaSetValues(dialog_, XmNautoUnmanage, False, nullptr);
  // OK and cancel both destroy the dialog rather than hide it, so started_ never needs resetting.
  auto destroy = [](Widget, XtPointer c, XtPointer) { XtDestroyWidget(static_cast<VOR_Dialog*>(c)->mainWidget()); };
  XtAddCallback(dialog_, XmNokCallback, destroy, this);
  XtAddCallback(dialog_, XmNcancelCallback, destroy, this);
  XtAddCallback(dialog_, XmNapplyCallback, Call<VOR_BookmarkWhatsNewDialog, &VOR_BookmarkWhatsNewDialog::apply>, this);
}

VOR_BookmarkWhatsNewDialog::~VOR_BookmarkWhatsNewDialog() {
  if (!attached_) return;
  // The window forgets the dialog before the check it no longer reports
  // on stops (stopped loads still report).
  message_ = nullptr;
  if (VOR_BookmarkFrame* f = fe_BookmarkWindow()) f->bookmarkView()->dialogGone(this);
  // Reached only while attached; detachFromWindow() has already stopped the loads in the other
  // case.
  if (running_ && context_) NET_StopWindowLoadsQuiet(context_);
}

// Stops the loads before clearing attached_, which then makes the destructor return at once.
void VOR_BookmarkWhatsNewDialog::detachFromWindow() {
  if (running_ && context_) NET_StopWindowLoadsQuiet(context_);
  running_ = false;
  attached_ = false;
}

// A second press during a check is ignored. running_ is set before the start, so that a result
// reported from within that call can clear it and have it stay cleared.
void VOR_BookmarkWhatsNewDialog::apply() {
  if (running_) return;
  running_ = true;
  BMK_StartChangeCheck(context_, XmToggleButtonGetState(radio_[1]));
}

void VOR_BookmarkWhatsNewDialog::showProgress(const char* address, int32_t done, int32_t total, const char* timeLeft) {
  if (!message_) return;
  // The first report removes the choices and the start button; later reports only replace the
  // text.
  if (!started_) {
    started_ = true;
    XtUnmanageChild(radioBox_);
    if (apply_) XtUnmanageChild(apply_);
  }
  // The product is taken in 64 bits because done * 100 overflows 32 bits from about 21.5 million
  // on. The division truncates: 3 of 8 gives 300 / 8 = 37, with 5 left. A total below 1 shows 0
  // and avoids dividing by zero.
  int percent = total < 1 ? 0 : static_cast<int>(int64_t(done) * 100 / total);
  const char* left = timeLeft ? timeLeft : "";
  // snprintf cuts the message to 1023 characters, so a very long address costs the lines after it,
  // not memory beyond the buffer.
  char text[1024];
  if (address)
    snprintf(text, sizeof text,
             "Checked %s (%d left)\n%d%% completed)\n\nEstimated time remaining: %s\n(Remaining time depends on "
             "the sites selected and\nthe network traffic.)",
             address, static_cast<int>(total - done), percent, left);
  else
    snprintf(text, sizeof text,
             "Checking ... (%d left)\n%d%% completed)\n\nEstimated time remaining: %s\n(Remaining time depends on "
             "the sites selected and\nthe network traffic.)",
             static_cast<int>(total - done), percent, left);
  SetLabel(message_, text);
}

// Ends the check: clearing running_ keeps the destructor from stopping loads for it. The choices
// and apply are unmanaged here too, since a check may finish without any progress report;
// repeating that is harmless. Only OK is then left of the three buttons.
void VOR_BookmarkWhatsNewDialog::showResult(int32_t checked, int32_t reached, int32_t changed) {
  if (!message_) return;
  running_ = false;
  XtUnmanageChild(radioBox_);
  if (apply_) XtUnmanageChild(apply_);
  if (cancel_) XtUnmanageChild(cancel_);
  if (ok_) XtManageChild(ok_);
  char text[1024];
  snprintf(text, sizeof text,
           "Done checking %d bookmarks.\n%d documents were reached.\n%d documents have changed and are marked as new.",
           static_cast<int>(checked), static_cast<int>(reached), static_cast<int>(changed));
  SetLabel(message_, text);
}
