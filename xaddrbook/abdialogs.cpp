// The address book's dialogs (abdialogs.h). Texts come from the message
// table; the widgets are named after what they hold, so that resources can
// reach them. Values read from address books and directories go into
// fields and titles as copied text, never as formats.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "addrbook/panes/abcookies.h"
// clang-format on
#include "xaddrbook/abdialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include <X11/IntrinsicP.h>
#include <X11/keysym.h>
#include <Xm/AtomMgr.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "compat/combobox/vorcombo.h"
#include "compat/vorgrid.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "mail/store/msgsearch.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xaddrbook/abicons.h"
#include "xaddrbook/abtext.h"
#include "xaddrbook/abviews.h"
#include "xcompose/xcaddress.h"
#include "xcompose/xcpicker.h"
#include "xframe/dragnotify.h"
#include "xframe/frame.h"
#include "xframe/outliner.h"

// Builds the Motif dialogs that edit a person card, a mailing list, a directory's settings and a
// directory search. The card and mailing-list dialogs take over a property pane: they fill their
// fields from it, and OK writes the values back, commits and closes, while a refusal leaves the
// dialog open. The directory dialog edits the live server record and puts the old values back when
// the pane rejects them. The search dialog edits a parameter block that outlives it and runs the
// block's callback after its window is destroyed. The mailing list's member field completes names
// asynchronously, with phase_, pending_ and commitMode_ carrying the state between timer, search,
// picker and Return.
const char* VOR_ABSearchView::dlgClose = "VOR_ABSearchView::dlgClose";

namespace {

// An empty table entry counts as missing, so a label falls back to the built-in English text
// instead of coming out blank.
const char* Message(int id, const char* fallback) {
  const char* text = FE_MessageText(id);
  return text && *text ? text : fallback;
}

// The label widget keeps its own copy of the compound string, so the one made here is freed
// straight away. A null text sets an empty label.
void SetLabel(Widget w, const char* text) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// Motif returns the text as an allocated copy, which is freed here once it is in the string. A row
// without a field gives an empty string, and both text widget classes are accepted because the
// notes and address fields are multi-line.
std::string FieldText(Widget w) {
  if (!w) return std::string();
  char* t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string s = t ? t : "";
  XtFree(t);
  return s;
}

// Setting the text from code runs the widget's value-changed callbacks just as typing does.
// Callers that must not react to their own change guard themselves: NameTab with loading_, the
// member field with quiet_.
void SetField(Widget w, const std::string& text) {
  if (!w) return;
  if (XmIsTextField(w)) XmTextFieldSetString(w, const_cast<char*>(text.c_str()));
  else XmTextSetString(w, const_cast<char*>(text.c_str()));
}

// The cast to a frame is made after kind() has reported 4; other owners, and a null context, give
// the application's top-level shell as the parent.
Widget ShellFor(ViewContext* context) {
  VOR_Component* owner = context ? VOR_ContextFrameObject(context) : nullptr;
  if (owner && owner->kind() == 4) return static_cast<VOR_Frame*>(owner)->shell();
  return fe_TopLevelShell();
}

// One labelled row of a dialog: a form "strip" below `above`, a label
// gadget and a field (a text field, a multi-line text or nothing).
struct Row {
  Widget form = nullptr, label = nullptr, field = nullptr;
};

enum class Field { Text, Multi, Bare };

// With no widget above, the strip hangs from the top of the page; otherwise it sits topOffset
// below it. The height counts for Field::Multi alone, and Field::Bare leaves field null, so that
// the caller can lay out its own children in the form.
Row MakeRow(Widget parent, Widget above, const char* name, const char* label, Field kind, int topOffset,
            unsigned char alignment = XmALIGNMENT_END, int height = 0) {
  Row r;
  r.form = XtVaCreateManagedWidget("strip", xmFormWidgetClass, parent, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                                   3, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 3, XmNtopAttachment,
                                   above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, XmNtopOffset,
                                   topOffset, nullptr);
  const std::string base = name;
  r.label = XtVaCreateManagedWidget((base + "Label").c_str(), xmLabelGadgetClass, r.form, XmNalignment, alignment,
                                    XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  SetLabel(r.label, label);
  if (kind == Field::Text) {
    r.field = XtVaCreateManagedWidget((base + "Text").c_str(), xmTextFieldWidgetClass, r.form, XmNleftAttachment,
                                      XmATTACH_WIDGET, XmNleftWidget, r.label, XmNrightAttachment, XmATTACH_FORM,
                                      XmNtopAttachment, XmATTACH_FORM, nullptr);
  } else if (kind == Field::Multi) {
    Arg args[] = {{const_cast<char*>(XmNeditMode), XmMULTI_LINE_EDIT},
                  {const_cast<char*>(XmNheight), static_cast<XtArgVal>(height)},
                  {const_cast<char*>(XmNwordWrap), True}};
    // XmCreateText makes an unmanaged widget, so its attachments are in place before it is managed
    // and the form lays it out once. It takes the bare name, while single-line fields get the
    // suffix "Text"; resources that address them depend on this.
    r.field = XmCreateText(r.form, const_cast<char*>(name), args, XtNumber(args));
    XtVaSetValues(r.field, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r.label, XmNrightAttachment,
                  XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(r.field);
  }
  return r;
}

// Gives the labels the width of the widest.
void SameWidth(const std::vector<Widget>& labels, int extra = 0) {
  // Two passes: the first finds the widest label, the second gives that width to the whole list.
  // Labels of 60, 84 and 72 pixels all become 84, plus extra. Recomputing is switched off so that
  // a label keeps the width when its text is set later.
  Dimension widest = 0;
  for (Widget w : labels) {
    Dimension width = 0;
    XtVaGetValues(w, XmNwidth, &width, nullptr);
    if (width > widest) widest = width;
  }
  for (Widget w : labels)
    XtVaSetValues(w, XmNwidth, static_cast<Dimension>(widest + extra), XmNrecomputeSize, False, nullptr);
}

// ---- values of a person pane -------------------------------------------------------------

struct Values {
  // Owns the array that ReadPerson fetches and releases it at the end of the scope. Hand it on by
  // pointer: a copy would release the same array a second time. Strings from text() are copies and
  // may be kept, but a pointer from find() ends with this object.
  AB_EntryValue* values = nullptr;
  uint16_t count = 0;
  ~Values() { AB_ReleaseEntryValues(values, count); }
  AB_EntryValue* find(AB_AttribID id) { return AB_FindEntryValue(id, values, count); }
  std::string text(AB_AttribID id) {
    AB_EntryValue* v = find(id);
    // The value is a union, so the string member is read after the attribute's kind has been
    // checked. A missing attribute, one of another kind and a null string all give an empty text.
    return v && AB_AttributeValueKind(id) == AB_ValueKind::kText && v->u.string ? v->u.string : "";
  }
};

bool ReadPerson(MSG_Pane* pane, std::initializer_list<AB_AttribID> ids, Values* out) {
  std::vector<AB_AttribID> list(ids);
  // The count goes in as the number of attributes asked for and is passed by address, so the call
  // can put the number it delivered there. Lookup and release both use that later number.
  out->count = static_cast<uint16_t>(list.size());
  return AB_GetPersonAttributes(pane, list.data(), &out->values, &out->count, 0) == AB_SUCCESS;
}

AB_EntryValue TextValue(AB_AttribID id, const std::string& text) {
  AB_EntryValue v = {};
  v.attrib = id;
  // The value borrows the characters of the given string. The string must therefore live,
  // unchanged, until the call that takes the value has returned, which is why callers keep their
  // texts in named variables or arrays and do not pass a temporary.
  v.u.string = const_cast<char*>(text.c_str());
  return v;
}

}  // namespace

// ---- the property-sheet callback ---------------------------------------------------------

int32_t VOR_ABShowPropertyPane(MSG_Pane* pane, ViewContext* context) {
  // A dialog made here takes the pane over and disposes of it in its destructor. On AB_FAILURE no
  // dialog was made, so the pane is still the caller's.
  if (!pane) return AB_FAILURE;
  Widget parent = ShellFor(context);
  if (pane->PaneKind() == AB_PERSONENTRYPANE) {
    auto* dialog = new VOR_ABNameFolderDlg(parent, pane, context);
    dialog->manage();
    return AB_SUCCESS;
  }
  if (pane->PaneKind() == AB_MAILINGLISTPANE) {
    auto* dialog = new VOR_ABMListDlg(parent, pane, context);
    // The card dialog fills its pages in its constructor, while the list dialog leaves that to
    // this call. It has to come after construction, since it writes into the fields made there.
    dialog->loadListFields();
    dialog->manage();
    return AB_SUCCESS;
  }
  return AB_FAILURE;
}

// ---- the mailing-list dialog --------------------------------------------------------------

namespace {
std::vector<VOR_ABMListDlg*>& ListDialogs() {
  // A dialog enters this list at the end of its constructor and leaves it at the start of its
  // destructor, so the entries are fully built dialogs. The list changes as dialogs open and
  // close; don't hold an iterator or an element's address across either.
  static std::vector<VOR_ABMListDlg*> open;
  return open;
}
}  // namespace

const std::vector<VOR_ABMListDlg*>& VOR_ABOpenListDialogs() { return ListDialogs(); }

VOR_ABMListDlg::VOR_ABMListDlg(Widget parent, MSG_Pane* pane, ViewContext* context)
    : VOR_ViewDashBDlg(parent, "abMListProperties", context, true, true, true, false, false), pane_(pane) {
  // ok() can return with the dialog still open when the pane refuses the values, so closing is
  // left to close(), which destroys the widget itself.
  setDestroyAfterOkOrCancel(false);
  // Comes before the list view is made, because the view's constructor asks the pane for its line
  // count and tells the outliner how many rows there are.
  AB_ReloadMailingListPane(pane_);
  Widget form = XtVaCreateManagedWidget("mailListForm", xmFormWidgetClass, dialog_, nullptr);
  Widget frame = XtVaCreateManagedWidget("mailListFrame", xmFrameWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                         XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget title =
      XtVaCreateManagedWidget("mailListTitle", xmLabelGadgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  SetLabel(title, Message(kMsgMailingListInfo, "Mailing List Info"));
  Widget work = XtVaCreateManagedWidget("workAreaForm", xmFormWidgetClass, frame, nullptr);
  Row name = MakeRow(work, nullptr, "listName", Message(kMsgListName, "List Name:"), Field::Text, 10);
  Row nick = MakeRow(work, name.form, "listNickname", Message(kMsgListNickname, "List Nickname:"), Field::Text, 3);
  Row desc = MakeRow(work, nick.form, "listDescription", Message(kMsgDescriptionLabel, "Description:"), Field::Text, 3);
  SameWidth({name.label, nick.label, desc.label});
  // A bare row: its form becomes the container for the member field, the member list and the
  // buttons. The field hangs below the label, the buttons stand at the bottom, and the list is
  // attached to both and takes up what is left between them.
  Row members =
      MakeRow(work, desc.form, "members",
              Message(kMsgTypeNamesForMailingList, "Type names or drag addresses into the mailing list below:"),
              Field::Bare, 10, XmALIGNMENT_BEGINNING);
  name_ = name.field;
  nickname_ = nick.field;
  description_ = desc.field;
  member_ = XtVaCreateManagedWidget("memberText", xmTextFieldWidgetClass, members.form, XmNtopAttachment,
                                    XmATTACH_WIDGET, XmNtopWidget, members.label, XmNleftAttachment, XmATTACH_FORM,
                                    XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget buttons =
      XtVaCreateManagedWidget("rulesRowCol", xmRowColumnWidgetClass, members.form, XmNorientation, XmHORIZONTAL,
                              XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget stop = XtVaCreateManagedWidget("stopBtn", xmPushButtonWidgetClass, buttons, nullptr);
  Widget remove = XtVaCreateManagedWidget("removeBtn", xmPushButtonWidgetClass, buttons, nullptr);
  SetLabel(stop, Message(kMsgStopButton, "Stop"));
  SetLabel(remove, Message(kMsgRemoveButton, "Remove"));
  Widget listForm = XtVaCreateManagedWidget("listForm", xmFormWidgetClass, members.form, XmNtopAttachment,
                                            XmATTACH_WIDGET, XmNtopWidget, member_, XmNtopOffset, 3, XmNleftAttachment,
                                            XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                            XmATTACH_WIDGET, XmNbottomWidget, buttons, nullptr);
  list_ = new VOR_ABMListView(this, listForm, context, pane_, member_);
  // Ties the container to the bottom of the work area, so that a taller window gives its extra
  // height to the member list.
  XtVaSetValues(members.form, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 3, nullptr);
  XtAddCallback(
      name_, XmNvalueChangedCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABMListDlg*>(closure)->limitListName(); }, this);
  XtAddCallback(
      member_, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABMListDlg*>(closure)->list_->memberTextActivated(); },
      this);
  XtAddCallback(
      stop, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABMListDlg*>(closure)->list_->stopCompletion(); },
      this);
  XtAddCallback(
      remove, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) {
        static_cast<VOR_ABMListDlg*>(closure)->list_->removeSelectedMembers();
      },
      this);
  viewArea_ = form;
  showViewArea();
  setShellTitle(Message(kMsgMailingList, "Mailing List"));
  ListDialogs().push_back(this);
}

VOR_ABMListDlg::~VOR_ABMListDlg() {
  // The order counts. The view first lets go of the pane and is deleted, so that the pane has no
  // front-end view left when it is disposed of. The pane goes last because it belongs to the
  // dialog and was merely lent to the view.
  std::erase(ListDialogs(), this);
  if (list_) list_->dropListPane();
  delete list_;
  list_ = nullptr;
  if (pane_) AB_DisposePane(pane_);
}

void VOR_ABMListDlg::loadListFields() {
  const AB_AttribID ids[3] = {AB_attribFullName, AB_attribNickName, AB_attribInfo};
  AB_EntryValue* v = nullptr;
  uint16_t count = 3;
  // A pane that can't deliver the values leaves the fields as they are, and the dialog can still
  // be used.
  if (AB_GetMailingListProperties(pane_, ids, &v, &count) != AB_SUCCESS || !v) return;
  for (uint16_t i = 0; i < count; ++i) {
    const std::string text = v[i].u.string ? v[i].u.string : "";
    // Values are matched by attribute and not by position, so the order and number the pane
    // returns don't matter. Setting the name field runs limitListName, as typing would, so a
    // stored name is held to the same length.
    if (v[i].attrib == AB_attribFullName) SetField(name_, text);
    else if (v[i].attrib == AB_attribNickName) SetField(nickname_, text);
    else if (v[i].attrib == AB_attribInfo) SetField(description_, text);
  }
  AB_ReleaseEntryValues(v, count);
}

void VOR_ABMListDlg::readListFields() {
  // The texts are kept in members because the values ok() builds from them point into these
  // strings until the pane has taken them.
  editedName_ = FieldText(name_);
  editedNickname_ = FieldText(nickname_);
  editedDescription_ = FieldText(description_);
}

void VOR_ABMListDlg::limitListName() {
  char* text = XmTextFieldGetString(name_);
  const size_t length = text ? strlen(text) : 0;
  if (length > static_cast<size_t>(kVOR_ABListNameMax)) {
    // The bound is in bytes; the cut keeps whole characters of the locale's
    // encoding (half a character is dropped with a toolkit warning).
    size_t cut = 0;
    std::mbstate_t state{};
    while (cut < length) {
      size_t n = std::mbrlen(text + cut, length - cut, &state);
      // mbrlen reports an invalid or incomplete sequence as a huge number, which is greater than
      // the bytes left. Such a byte is counted as one character and the shift state is reset, so
      // the loop moves on by at least one byte and ends even on text that isn't valid in the
      // locale.
      if (n == 0 || n > length - cut) {
        n = 1;
        state = std::mbstate_t{};
      }
      // Stops before a character that would cross the bound. If a three-byte character starts one
      // byte before the limit, the text ends there, one byte short of the limit.
      if (cut + n > static_cast<size_t>(kVOR_ABListNameMax)) break;
      cut += n;
    }
    text[cut] = '\0';
    // This runs the value-changed callback, and so this method, once more. The text now fits, so
    // the nested call changes nothing and the recursion ends. The cursor then goes to the end, and
    // the bell tells the user that the input was cut.
    XmTextFieldSetString(name_, text);
    XmTextFieldSetInsertionPosition(name_, XmTextFieldGetLastPosition(name_));
    XBell(XtDisplay(name_), 100);
  }
  XtFree(text);
}

void VOR_ABMListDlg::ok() {
  readListFields();
  AB_EntryValue values[3] = {TextValue(AB_attribFullName, editedName_), TextValue(AB_attribNickName, editedNickname_),
                             TextValue(AB_attribInfo, editedDescription_)};
  // Nothing is committed unless the pane accepted all three values. If either call refuses, the
  // method returns before close(), and the user keeps the dialog with the text as typed.
  if (AB_SetMailingListProperties(pane_, values, 3) != AB_SUCCESS) return;
  if (AB_CommitPropertySheet(pane_) != AB_SUCCESS) return;
  close();
}

void VOR_ABMListDlg::cancel() { close(); }

void VOR_ABMListDlg::close() {
  // Xt destroys widgets in two phases, and callbacks can still run between them. The test keeps a
  // widget whose destruction has begun, for instance with its parent shell, from being destroyed
  // again.
  if (mainWidget() && !mainWidget()->core.being_destroyed) XtDestroyWidget(mainWidget());
}

VOR_ABMListView::VOR_ABMListView(VOR_Component* topComponent, Widget parent, ViewContext* context, MSG_Pane* pane,
                                 Widget memberField)
    : VOR_MNListView(topComponent, nullptr, context, nullptr), field_(memberField), context_(context) {
  attachPane(pane);
  int32_t delay = 650;
  // A preference that can't be read or is negative leaves delay_ at its initial value. Zero is
  // allowed and starts completion as soon as the event loop gets to the timer.
  if (PREF_ReadInt("ldap_2.autoComplete.interval", &delay) == PREF_NOERROR && delay >= 0) delay_ = delay;
  bool show = true;
  if (PREF_ReadBool("ldap_2.autoComplete.showDialogForMultipleMatches", &show) == PREF_NOERROR)
    showPickerForMany_ = show;
  if (field_) {
    XtAddCallback(
        field_, XmNvalueChangedCallback,
        [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABMListView*>(closure)->memberTextChanged(); },
        this);
    // The cursor's place before each change, so that a change which leaves
    // it where it was is known.
    XtAddCallback(
        field_, XmNmodifyVerifyCallback,
        [](Widget, XtPointer closure, XtPointer call) {
          static_cast<VOR_ABMListView*>(closure)->lastCursor_ =
              static_cast<XmTextVerifyCallbackStruct*>(call)->currInsert;
        },
        this);
    // Put at the head of the handler list so that FieldEvents can drop or accept the inline match
    // before the field itself acts on the key or the click.
    XtInsertEventHandler(field_, KeyPressMask | ButtonPressMask, False, FieldEvents, this, XtListHead);
    VOR_ClaimTableTraverse(
        field_,
        [](Widget, const char* argument, XEvent* event, void* closure) {
          static_cast<VOR_ABMListView*>(closure)->traverse(argument, event);
        },
        this);
    // Backspace is sent through the TableTraverse action, which the claim above directs to
    // traverse(); that method then does the deleting. Without the claim the key would not reach
    // it.
    XtOverrideTranslations(field_, XtParseTranslationTable("<Key>osfBackSpace: TableTraverse(BACKSPACE)"));
  }
  static const int kWidths[] = {6, 50};
  outliner_ = new VOR_Outliner("mailingList", this, topComponent, parent, false, false, 2, 2, kWidths,
                               "addressbook.listpane.outliner_geometry");
  outliner_->allowMultipleSelection(true);
  Widget grid = outliner_->mainWidget();
  Pixel white = WhitePixelOfScreen(XtScreen(grid));
  XtVaSetValues(grid, XmNvisibleRows, 10, XmNcellBackground, white, XmNtopAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                nullptr);
  setMainWidget(grid);
  // The pane may already hold members by the time the outliner exists, so the outliner is told
  // here about the rows that are there.
  const int32_t total = pane_ ? MSG_LineCount(pane_) : 0;
  outliner_->rowsChanged(0, total, total);
  // Address-book entries dragged here become members.
  fe_AddDropShell(
      grid,
      [](Widget, XtPointer closure, int phase, fe_DragState* drag, XEvent* event) {
        auto* self = static_cast<VOR_ABMListView*>(closure);
        if (!drag || (drag->type != kABDragEntries && drag->type != kABDragContainers) || phase != 2) return;
        bool inside = false;
        const int row = VOR_ABDropRow(self->outliner(), event, &inside);
        auto* source = static_cast<VOR_MNListView*>(drag->source);
        if (!inside || !source || !source->pane() || !source->outliner() || !self->pane()) return;
        // What is dropped is the source list's selection at the moment of the drop, not something
        // stored in the drag. The pane is asked first whether it takes those rows, and a refused
        // drop does nothing.
        const int* rows = nullptr;
        int count = 0;
        source->outliner()->selectedRows(&rows, &count);
        if (count > 0 && AB_DragStatusOnMailingListPane(source->pane(), rows, count, self->pane()))
          AB_DropOnMailingListPane(source->pane(), rows, count, self->pane(), row);
      },
      this);
}

VOR_ABMListView::~VOR_ABMListView() {
  // The timer, the picker and the running search hold a pointer to this view. They are stopped in
  // turn before its members go, so that none of them can call back into a deleted object.
  if (timer_) XtRemoveTimeOut(timer_);
  timer_ = 0;
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  if (picker_) {
    // The destroy callback is taken off first: deleting the picker takes its widgets down, and
    // PickerGone would otherwise run in the middle of the destructor.
    XtRemoveCallback(picker_->mainWidget(), XmNdestroyCallback, PickerGone, this);
    delete picker_;
  }
  picker_ = nullptr;
  // The pane goes after the picker that was built on it, and its search is stopped first because
  // CompletionCallback carries this view as its data.
  if (pickerPane_) {
    AB_StopNameCompletion(pickerPane_);
    AB_DisposePane(pickerPane_);
  }
  pickerPane_ = nullptr;
  dropListPane();
  if (outliner_ && mainWidget() == outliner_->mainWidget()) setMainWidget(nullptr);
  delete outliner_;
  outliner_ = nullptr;
}

void VOR_ABMListView::dropListPane() {
  // Detaches the view without disposing of the pane, which the dialog owns. It may be called
  // twice, as happens when the dialog calls it and the destructor follows: the second time pane_
  // is already null.
  if (pane_) MSG_AttachFrontEndView(pane_, nullptr);
  pane_ = nullptr;
}

// The key is the row number plus one, so that row 0 gives 1 and can't be taken for the null
// pointer acquireRow returns for a row that doesn't exist.
void* VOR_ABMListView::rowKey(int row) { return reinterpret_cast<void*>(static_cast<intptr_t>(row + 1)); }

const char* VOR_ABMListView::columnName(int column) {
  if (column == 0) return Message(kMsgContactColumn, "Contact");
  if (column == 1) return Message(kMsgNameColumn, "Name");
  return "unDefined";
}

void* VOR_ABMListView::acquireRow(int row) {
  // The row chosen here is the one cellText and cellIcon answer for. Outside the pane's lines, or
  // without a pane, row_ becomes -1 and both give nothing.
  row_ = pane_ && row >= 0 && row < MSG_LineCount(pane_) ? row : -1;
  return row_ >= 0 ? rowKey(row_) : nullptr;
}

void VOR_ABMListView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  if (expandable) *expandable = false;
  if (expanded) *expanded = false;
  if (depth) *depth = 0;
  if (pipes) *pipes = nullptr;
}

const char* VOR_ABMListView::cellText(int column) {
  cell_.clear();
  if (column != 1 || row_ < 0) return "";
  const AB_AttribID id = AB_attribFullAddress;
  AB_EntryValue* v = nullptr;
  uint16_t count = 1;
  if (AB_GetMailingListMemberAttributes(pane_, row_, &id, &v, &count) == AB_SUCCESS && v) {
    // The text lives in cell_, so the returned pointer is good until the next cellText call on
    // this view. It is copied before the values are released, and cut because an address can be of
    // any length.
    cell_ = VOR_ABCutText(v[0].u.string ? v[0].u.string : "", 1024);
    AB_ReleaseEntryValues(v, count);
  }
  return cell_.c_str();
}

fe_IconPixmaps* VOR_ABMListView::cellIcon(int column) {
  if (column != 0 || row_ < 0 || !outliner_) return nullptr;
  const AB_AttribID id = AB_attribEntryType;
  AB_EntryValue* v = nullptr;
  uint16_t count = 1;
  int32_t type = -1;
  if (AB_GetMailingListMemberAttributes(pane_, row_, &id, &v, &count) == AB_SUCCESS && v) {
    type = v[0].u.number;
    AB_ReleaseEntryValues(v, count);
  }
  // A type that couldn't be read stays -1 and matches neither test, so the row is drawn without an
  // icon instead of with a wrong one.
  if (type == 1) return fe_ABIcon(outliner_->mainWidget(), kABIconPerson);
  if (type == 0) return fe_ABIcon(outliner_->mainWidget(), kABIconList);
  return nullptr;
}

void VOR_ABMListView::clicked(OutlinerClickData* click) {
  if (click->row < 0) return;
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // The first matching case wins: a double click beats the modifiers, and Control beats Shift.
  // With row 2 alone selected, a Shift click on row 5 selects rows 2 to 5; with several rows
  // selected, the selection grows to the row. Shift with nothing selected acts as a plain click.
  if (click->clicks == 2) outliner_->selectOnlyRow(click->row);
  else if (click->ctrl) outliner_->toggleRowSelection(click->row);
  else if (click->shift && count == 1) outliner_->selectRowSpan(rows[0], click->row);
  else if (click->shift && count > 1) outliner_->growSelectionTo(click->row);
  else outliner_->selectOnlyRow(click->row);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// ---- the member field's name completion --------------------------------------------------

namespace {

constexpr int16_t kFieldCharset = 290;  // the window charset

bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

std::string Joined(const std::vector<std::string>& tokens, size_t from) {
  std::string text;
  // Puts the tokens back into one field text, starting at the given index. For the tokens a, b, c
  // and from = 1 the result is "b, c"; an index past the end gives an empty text.
  for (size_t i = from; i < tokens.size(); ++i) text += (text.empty() ? "" : ", ") + tokens[i];
  return text;
}

}  // namespace

MSG_Pane* VOR_ABMListView::pickerPane() {
  // Made on first use and kept for the life of the view. After a failure the pointer is null
  // again, so the next call makes another attempt, and memberTextActivated adds the addresses
  // without completion.
  if (!pickerPane_ && AB_CreatePickerPane(&pickerPane_, context_, nullptr, 8) != AB_SUCCESS) pickerPane_ = nullptr;
  return pickerPane_;
}

void VOR_ABMListView::setFieldQuietly(const std::string& text, XmTextPosition cursor) {
  // quiet_ counts the change notices to be ignored; memberTextChanged takes one off for each. It
  // is raised only when the text really differs, because without a change no notice would come to
  // use it up, and the user's next keystroke would be swallowed instead.
  if (FieldText(field_) != text) {
    ++quiet_;
    XmTextFieldSetString(field_, const_cast<char*>(text.c_str()));
  }
  // A negative cursor means the end of the text. lastCursor_ is brought into line afterwards, so
  // that the next keystroke is compared with where the cursor now stands.
  XmTextFieldSetInsertionPosition(field_, cursor < 0 ? XmTextFieldGetLastPosition(field_) : cursor);
  lastCursor_ = XmTextFieldGetInsertionPosition(field_);
}

void VOR_ABMListView::resetCompletion() {
  // Drops everything tied to the old text: the timer, the cookies, the tokens and a running
  // search. It leaves pending_ at 3 although no timer is set, so the callers put their own value
  // there right after the call.
  if (timer_) XtRemoveTimeOut(timer_);
  timer_ = 0;
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  phase_ = 0;
  pending_ = 3;
  typed_.clear();
  tokens_.clear();
  nextToken_ = 0;
  if (searching_ && pickerPane_) AB_StopNameCompletion(pickerPane_);
  searching_ = false;
  inline_ = false;
}

void VOR_ABMListView::memberTextChanged() {
  // A change made by setFieldQuietly. The completion state belongs to the text that was just put
  // in and must survive, so nothing is reset.
  if (quiet_ > 0) {
    --quiet_;
    return;
  }
  resetCompletion();
  pending_ = 0;
  // A change that leaves the cursor where it was (Delete) starts nothing.
  const XmTextPosition cursor = XmTextFieldGetInsertionPosition(field_);
  const bool moved = cursor != lastCursor_;
  lastCursor_ = cursor;
  // An emptied field has nothing to look up. The earlier completion was already thrown away above,
  // so results for the old text can't be added later.
  if (XmTextFieldGetLastPosition(field_) == 0 || !moved) return;
  pending_ = 3;
  // Each keystroke cancels the previous timer in resetCompletion and sets a new one, so the lookup
  // starts when typing has paused for delay_ milliseconds. While it waits, pending_ is 3, and
  // Return then runs the lookup without waiting.
  timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(field_), static_cast<unsigned long>(delay_), TimerFired, this);
}

void VOR_ABMListView::TimerFired(XtPointer closure, XtIntervalId*) {
  auto* self = static_cast<VOR_ABMListView*>(closure);
  // An Xt timeout fires once and its id is then dead. It is cleared first, so that a reset during
  // the work below doesn't try to remove it.
  self->timer_ = 0;
  self->pending_ = 0;
  self->timerWork();
}

void VOR_ABMListView::timerWork() {
  const std::string text = FieldText(field_);
  // startCompletion and nextToken use pickerPane_ directly, so the pane has to be made here before
  // they run.
  if (Blank(text) || !pickerPane()) return;
  typed_ = text;
  startCompletion(false);
}

void VOR_ABMListView::startCompletion(bool resolving) {
  if (!picker_) {
    // The picker is made when first needed, and again if its widgets were destroyed in the
    // meantime. Its parent is the shell around the field, found by walking up the widget tree.
    Widget shell = field_;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    picker_ = new VOR_ABComplPickerDlg(shell ? shell : field_, "CompletionPickerDlg", context_, pickerPane_,
                                       PickerResult, this);
    // The picker goes with its widgets, which may go first with the shell.
    XtAddCallback(picker_->mainWidget(), XmNdestroyCallback, PickerGone, this);
  }
  for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
  results_.clear();
  // Phase 1 looks names up while the user types; phase 2 resolves them for good, so that an
  // ambiguous name goes to the picker or in as typed. Both work from typed_, which the caller must
  // have set, and both start again at the first token.
  phase_ = resolving ? 2 : 1;
  tokens_ = VOR_SplitAddressTokens(typed_.c_str());
  nextToken_ = 0;
  nextToken();
}

void VOR_ABMListView::nextToken() {
  if (nextToken_ >= tokens_.size()) return;
  // before_ holds the text from this token on, for the case that the picker is cancelled. With the
  // tokens a, b, c and nextToken_ at 1, before_ is "b, c", token_ is "b" and nextToken_ becomes 2.
  before_ = Joined(tokens_, nextToken_);
  token_ = tokens_[nextToken_++];
  // Set before the search starts, so that a report arriving from inside the call clears it and
  // isn't overwritten afterwards. If the search can't start, it is cleared here, since no report
  // will do it.
  searching_ = true;
  if (AB_StartNameCompletion(pickerPane_, token_.c_str(), CompletionCallback, phase_ == 2 ? 1 : 0, this) != AB_SUCCESS)
    searching_ = false;
}

int VOR_ABMListView::CompletionCallback(AB_NameCompletionCookie* cookie, int32_t count, bool done, void* data) {
  // Interim reports are dropped and their cookies released. The final cookie is handed on, and
  // from then on completionReported must release it or keep it in results_.
  if (!done) {
    AB_ReleaseCookie(cookie);
    return 0;
  }
  static_cast<VOR_ABMListView*>(data)->completionReported(cookie, count);
  return 0;
}

void VOR_ABMListView::completionReported(AB_NameCompletionCookie* cookie, int32_t count) {
  lastCount_ = count;
  searching_ = false;
  // More than one match while resolving. With the picker enabled the sequence stops at this token:
  // the picker opens at once if Return was pressed, and pickerClosed carries on from there.
  // Otherwise pending_ records that a choice is still open.
  if (phase_ == 2 && count > 1) {
    AB_ReleaseCookie(cookie);
    if (showPickerForMany_) {
      // The picker chooses this token's member.
      if (commitMode_) showPicker();
      else pending_ = 1;
      return;
    }
    cookie = nullptr;  // the token as typed
  }
  // A token without a match still becomes an entry, made from its text as an address. results_
  // therefore gets one entry per finished token, in the order they were typed.
  if (!cookie) cookie = AB_CookieFromAddress(token_.c_str(), kFieldCharset);
  results_.push_back(cookie);
  // The tokens are looked up one after another, each search being started by the report of the one
  // before. For "ann, bob" the first report starts "bob" and the second ends the round.
  if (nextToken_ < tokens_.size()) {
    nextToken();
    return;
  }
  if (phase_ == 1) {
    typingDone();
    return;
  }
  // Resolving is complete. The matches wait in results_ for Return, or are added now if Return was
  // what started it.
  pending_ = 2;
  if (commitMode_) commitMatches();
}

void VOR_ABMListView::typingDone() {
  bool ambiguous = false;
  for (AB_NameCompletionCookie* c : results_)
    if (c && c->matchState == 1) ambiguous = true;
  // Return was pressed while the lookup was still running. Clear matches are added at once; one
  // ambiguous name among them sends the whole text through again in resolving mode, where it can
  // be settled.
  if (commitMode_) {
    if (!ambiguous) {
      commitMatches();
      return;
    }
    startCompletion(true);
    return;
  }
  AB_CookieSummary* summary =
      AB_SummarizeCookies(results_.data(), static_cast<int32_t>(results_.size()), typed_.c_str(), kFieldCharset);
  // A match is shown in the field for a single unambiguous token whose summary is longer than what
  // was typed. With "ann" typed and a summary of ten characters, the field shows all ten and
  // selects positions 3 to 10.
  if (summary && summary->text && *summary->text && results_.size() == 1 && !ambiguous &&
      strlen(summary->text) > typed_.size()) {
    // The match shows with what follows the typed length selected, so that
    // typing on replaces it.
    setFieldQuietly(summary->text, static_cast<XmTextPosition>(typed_.size()));
    XmTextFieldSetSelection(field_, static_cast<XmTextPosition>(typed_.size()), XmTextFieldGetLastPosition(field_),
                            XtLastTimestampProcessed(XtDisplay(field_)));
    // Setting the selection moves the cursor to its end, so the cursor is put back behind the
    // typed part, where the user was typing.
    XmTextFieldSetInsertionPosition(field_, static_cast<XmTextPosition>(typed_.size()));
    inline_ = true;
  }
  AB_ReleaseCookieSummary(summary);
  // Ambiguous matches are of no use as they stand, so they are released and the state is set for
  // Return to resolve the text again: 1 with the picker, 4 without it. Unambiguous ones are kept,
  // and 2 lets Return add them directly.
  if (ambiguous) {
    for (AB_NameCompletionCookie* c : results_) AB_ReleaseCookie(c);
    results_.clear();
    phase_ = 2;
    pending_ = showPickerForMany_ ? 1 : 4;
  } else {
    pending_ = 2;
  }
}

void VOR_ABMListView::commitMatches() {
  std::vector<AB_NameCompletionCookie*> results;
  // The cookies are moved out first, so results_ is already empty should adding a member call back
  // into this view. Each cookie is released here whether or not there is a pane to add it to.
  results.swap(results_);
  for (AB_NameCompletionCookie* c : results) {
    if (c && pane_) AB_AddCookieToMailingList(pane_, -1, c, false);
    AB_ReleaseCookie(c);
  }
  phase_ = 0;
  pending_ = 0;
  commitMode_ = 0;
  inline_ = false;
  typed_.clear();
  // Emptied quietly: an ordinary change would reset the completion and count as typing. The state
  // above is cleared before this, so the field is ready for the next name.
  setFieldQuietly("", 0);
}

void VOR_ABMListView::showPicker() {
  if (!picker_ || !pickerPane_) return;
  pending_ = 0;
  picker_->show(1);
}

void VOR_ABMListView::PickerGone(Widget, XtPointer closure, XtPointer) {
  // The widgets are gone, and the picker with them. With the pointer cleared, startCompletion
  // makes a new picker and the destructor doesn't delete the old one again.
  static_cast<VOR_ABMListView*>(closure)->picker_ = nullptr;
}

void VOR_ABMListView::PickerResult(void* closure, AB_NameCompletionCookie* cookie) {
  static_cast<VOR_ABMListView*>(closure)->pickerClosed(cookie);
}

void VOR_ABMListView::pickerClosed(AB_NameCompletionCookie* cookie) {
  lastCount_ = -1;
  pending_ = 0;
  if (cookie) {
    // The chosen entry takes the place of the ambiguous token in results_. The remaining tokens
    // are then resolved in the same phase, and the members are added together when the last one is
    // done.
    results_.push_back(cookie);
    if (nextToken_ < tokens_.size()) {
      phase_ = 2;
      nextToken();
      return;
    }
    commitMatches();
    return;
  }
  if (!results_.empty()) {
    // The names resolved so far become members; the rest stays to type on.
    const std::string rest = before_;
    // The picker was cancelled after some names were settled. For "a, b, c", cancelled at b, a
    // becomes a member and the field holds "b, c" again. commitMatches also ends commit mode, so
    // the rest waits for another Return.
    commitMatches();
    setFieldQuietly(rest, -1);
    pending_ = 1;
    timerWork();
    return;
  }
  // Copied because resetCompletion clears typed_. This is the case in which no name was settled:
  // the text goes back into the field if the picker's list has lines, and the focus returns to the
  // field.
  const std::string typed = typed_;
  resetCompletion();
  pending_ = 0;
  commitMode_ = 0;
  if (pickerPane_ && MSG_LineCount(pickerPane_) > 0) setFieldQuietly(typed, -1);
  XmProcessTraversal(field_, XmTRAVERSE_CURRENT);
}

bool VOR_ABMListView::handlePending() {
  // What Return has to do next: 1 and 4 resolve the typed text again, 2 adds the matches at hand,
  // 3 runs the waiting lookup now. False means there was nothing to do. The value is cleared
  // before the work starts, since the work may set a new one.
  switch (pending_) {
    case 1:
    case 4:
      // Resolving again, token by token: an ambiguous one asks the picker
      // (or goes in as typed without it).
      if (phase_ != 2) return false;
      pending_ = 0;
      startCompletion(true);
      return true;
    case 2:
      pending_ = 0;
      commitMatches();
      return true;
    case 3:
      if (timer_) XtRemoveTimeOut(timer_);
      timer_ = 0;
      pending_ = 0;
      timerWork();
      return true;
    default: return false;
  }
}

void VOR_ABMListView::memberTextActivated() {
  const std::string text = FieldText(field_);
  // Without a list pane there is nowhere to put a member, and an empty field is no request.
  if (text.empty() || !pane_) return;
  if (!pickerPane()) {
    // Without completion the addresses are looked up as they stand.
    if (AB_AddAddressesToMailingList(pane_, -1, text.c_str(), false) == AB_SUCCESS) setFieldQuietly("", 0);
    return;
  }
  // Marks that the user wants the names added, so that reports arriving later commit the matches
  // instead of just showing them.
  commitMode_ = 1;
  if (inline_) {
    // Return takes the shown match.
    inline_ = false;
  }
  // With a search still running, commit mode stays on and its report finishes the job. With
  // nothing pending and nothing running it is taken back, or the next name typed would be added
  // without a Return.
  if (!handlePending() && !searching_) commitMode_ = 0;
}

void VOR_ABMListView::stopCompletion() {
  if (pickerPane_) AB_StopNameCompletion(pickerPane_);
  searching_ = false;
}

bool VOR_ABMListView::oneMatchShown() const {
  // lastCount_ is part of the test because a cookie also exists for a token that matched nothing,
  // having been made from the typed text. Such an entry is no match to accept.
  return inline_ && phase_ == 1 && tokens_.size() == 1 && results_.size() == 1 && lastCount_ == 1;
}

void VOR_ABMListView::dropInline(bool keepCursor) {
  if (!inline_) return;
  // The cursor is read before the text shrinks back to what was typed. With three characters
  // typed, a cursor at 2 stays there, while one at 7, inside the suggested part, goes to the end.
  XmTextPosition cursor = XmTextFieldGetInsertionPosition(field_);
  const std::string typed = typed_;
  inline_ = false;
  XmTextFieldClearSelection(field_, XtLastTimestampProcessed(XtDisplay(field_)));
  setFieldQuietly(typed, keepCursor && cursor <= static_cast<XmTextPosition>(typed.size()) ? cursor : -1);
}

void VOR_ABMListView::acceptInline() {
  AB_NameCompletionCookie* last = results_.empty() ? nullptr : results_.back();
  char* header = last ? AB_CookieText(last, kFieldCharset) : nullptr;
  inline_ = false;
  lastCount_ = -1;
  XmTextFieldClearSelection(field_, XtLastTimestampProcessed(XtDisplay(field_)));
  // Replaces the shown text by that of the matched entry. The change is quiet, so results_ and
  // pending_ stay as they are and a following Return still adds this entry. The text from the
  // cookie is the caller's to free.
  if (header) setFieldQuietly(header, -1);
  free(header);
}

void VOR_ABMListView::FieldEvents(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* self = static_cast<VOR_ABMListView*>(closure);
  // Without a suggestion on show the field's own handling is enough. Ordinary characters also need
  // no case here: the suggested part is selected, so typing replaces it.
  if (!self->inline_) return;
  if (event->type == ButtonPress) {
    // A click takes the suggestion away and keeps the cursor if it lies within the typed part. The
    // third button is let through without touching the text.
    if (event->xbutton.button != Button3) self->dropInline(true);
    return;
  }
  if (event->type != KeyPress) return;
  const KeySym key = XLookupKeysym(&event->xkey, 0);
  switch (key) {
    case XK_BackSpace:
    case XK_Delete:
      // The typed text has to be restored before the reset, because the reset clears typed_. The
      // key then acts on the typed text and not on the suggestion. pending_ goes to 0 so that
      // Return doesn't add the match just rejected.
      self->dropInline(true);
      self->resetCompletion();
      self->pending_ = 0;
      break;
    case XK_Right:
    case XK_End:
      // Moving right accepts a suggestion when it is the one match for the one token. Otherwise
      // the field goes back to the typed text.
      if (self->oneMatchShown()) self->acceptInline();
      else self->dropInline(true);
      break;
    case XK_Left: self->dropInline(true); break;
    default: break;
  }
}

void VOR_ABMListView::traverse(const char* argument, XEvent* event) {
  if (!argument || strcasecmp(argument, "BACKSPACE") != 0) return;
  // Takes over the field's own action for the key, which the translation override replaced. An
  // empty field is left alone.
  if (XmTextFieldGetLastPosition(field_) > 0)
    XtCallActionProc(field_, const_cast<char*>("delete-previous-character"), event, nullptr, 0);
}

void VOR_ABMListView::removeSelectedMembers() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // The whole selection goes in one call, so that the row numbers all refer to the list as it
  // stands now. Removing them one at a time would shift the rows below.
  if (count > 0 && pane_) AB_RunPaneCommand(pane_, 9, rows, count);
}

// ---- the person card --------------------------------------------------------------------

namespace {

// This table and the two after it are read with one index and must keep the same order and length.
// The places have meaning too: 0 and 1 are the names from which the display name at 2 is made, and
// updateTitle reads these three by number.
const AB_AttribID kNameIds[] = {AB_attribGivenName, AB_attribFamilyName, AB_attribDisplayName, AB_attribEmailAddress,
                                AB_attribNickName,  AB_attribTitle,      AB_attribCompanyName, AB_attribDepartmentName};
const char* const kNameWidgets[] = {"firstName", "lastName", "displayName",  "email",
                                    "nickname",  "title",    "organization", "department"};
const char* const kNameLabels[] = {"First Name:", "Last Name:", "Display Name:", "Email Address:",
                                   "Nickname:",   "Title:",     "Organization:", "Department:"};

// The card's first page. It suggests a display name from the first and last name until the user
// has chosen one, and keeps in saved_ whether the pane took the page, which the dialog's ok() asks
// for before it commits.
class NameTab : public VOR_XmLTabView {
 public:
  NameTab(VOR_ABNameFolderDlg* dialog, VOR_XmLFolderView* folder, ViewContext* context)
      : VOR_XmLTabView(dialog, folder, 1301, context), dialog_(dialog) {
    Widget page = mainWidget();
    Widget above = nullptr;
    std::vector<Widget> labels;
    for (int i = 0; i < 8; ++i) {
      // Wider gaps before rows 0, 3 and 5 set the names, the next two fields and the job details
      // apart as groups.
      const int offset = i == 0 || i == 3 || i == 5 ? 10 : 3;
      Row r = MakeRow(page, above, kNameWidgets[i], kNameLabels[i], Field::Text, offset);
      // The row's index travels with the widget, so that one callback can tell the display name
      // from the two names it is made from.
      XtVaSetValues(r.field, XmNuserData, static_cast<intptr_t>(i), nullptr);
      if (i <= 2)
        XtAddCallback(
            r.field, XmNvalueChangedCallback,
            [](Widget w, XtPointer closure, XtPointer) { static_cast<NameTab*>(closure)->changed(w); }, this);
      fields_[i] = r.field;
      labels.push_back(r.label);
      above = r.form;
    }
    Row notes = MakeRow(page, above, "notesText", "Notes:", Field::Multi, 10, XmALIGNMENT_END, 100);
    notes_ = notes.field;
    labels.push_back(notes.label);
    Widget strip = XtVaCreateManagedWidget("strip", xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET,
                                           XmNtopWidget, notes.form, XmNtopOffset, 3, XmNleftAttachment, XmATTACH_FORM,
                                           XmNrightAttachment, XmATTACH_FORM, nullptr);
    html_ = XtVaCreateManagedWidget("prefHTMLTog", xmToggleButtonWidgetClass, strip, XmNtopAttachment, XmATTACH_FORM,
                                    XmNleftAttachment, XmATTACH_FORM, nullptr);
    SetLabel(html_, Message(kMsgPrefersHtml, "Prefers to receive HTML"));
    SameWidth(labels);
    Dimension width = 0;
    XtVaGetValues(labels[0], XmNwidth, &width, nullptr);
    // Moves the toggle in by the common label width, so that it lines up with the fields and not
    // with the labels. It has to follow SameWidth, which settles that width.
    XtVaSetValues(html_, XmNleftOffset, width, nullptr);
  }

  void fillPage() override {
    Values v;
    if (!ReadPerson(dialog_->pane(),
                    {kNameIds[0], kNameIds[1], kNameIds[2], kNameIds[3], kNameIds[4], kNameIds[5], kNameIds[6],
                     kNameIds[7], AB_attribInfo, AB_attribHTMLMail},
                    &v))
      return;
    // Filling the fields runs changed() for the first three. Without the flag, setting the first
    // name would already generate a display name from half-filled fields.
    loading_ = true;
    for (int i = 0; i < 8; ++i) SetField(fields_[i], v.text(kNameIds[i]));
    SetField(notes_, v.text(AB_attribInfo));
    AB_EntryValue* html = v.find(AB_attribHTMLMail);
    XmToggleButtonSetState(html_, html && html->u.boolValue, False);
    loading_ = false;
    // A card that comes with a display name counts as edited by the user, so later changes to the
    // first or last name don't overwrite it.
    userEdited_ = !v.text(AB_attribDisplayName).empty();
  }

  void readPage() override {
    // The values below point into these strings, which therefore stay in place until the pane has
    // taken them. Eight single-line texts and the notes make nine; the tenth value is the HTML
    // flag and needs no string.
    std::string texts[9];
    for (int i = 0; i < 8; ++i) texts[i] = FieldText(fields_[i]);
    texts[8] = FieldText(notes_);
    AB_EntryValue values[10];
    for (int i = 0; i < 8; ++i) values[i] = TextValue(kNameIds[i], texts[i]);
    values[8] = TextValue(AB_attribInfo, texts[8]);
    values[9] = {};
    values[9].attrib = AB_attribHTMLMail;
    values[9].u.boolValue = XmToggleButtonGetState(html_) ? 1 : 0;
    saved_ = AB_SetPersonAttributes(dialog_->pane(), values, 10, 0) == AB_SUCCESS;
    dialog_->updateTitle();
  }

  void changed(Widget w) {
    // Stops at changes made by the code itself, and for good once the user has settled on a
    // display name.
    if (loading_ || userEdited_) return;
    intptr_t row = 0;
    XtVaGetValues(w, XmNuserData, &row, nullptr);
    if (row == 2) {
      // Typed into by the user (it has the focus) and not empty: kept.
      if (XmGetFocusWidget(w) == w && !FieldText(w).empty()) userEdited_ = true;
      return;
    }
    char* name = nullptr;
    // The name is generated from the two fields as they are now and comes back as allocated
    // memory, freed below. A null result empties the display name.
    AB_GenerateDisplayName(FieldText(fields_[0]).c_str(), FieldText(fields_[1]).c_str(), &name);
    loading_ = true;
    SetField(fields_[2], name ? name : "");
    loading_ = false;
    free(name);
  }

  std::string field(int i) const { return FieldText(fields_[i]); }
  bool saved() const { return saved_; }

 private:
  VOR_ABNameFolderDlg* dialog_;
  Widget fields_[8] = {};
  Widget notes_ = nullptr, html_ = nullptr;
  bool loading_ = false, userEdited_ = false, saved_ = true;
};

// Parallel to the widget names and labels below, with the same index throughout. Row 0 is the
// multi-line address, the phone numbers start at 5 and row 10 is the URL that gets the Go button.
const AB_AttribID kContactIds[] = {AB_attribStreetAddress, AB_attribLocality, AB_attribRegion,
                                   AB_attribZipCode,       AB_attribCountry,  AB_attribWorkPhone,
                                   AB_attribHomePhone,     AB_attribFaxPhone, AB_attribPager,
                                   AB_attribCellularPhone, AB_attribHomeURL};
const char* const kContactWidgets[] = {"longAddress", "city", "state", "zip",      "country", "work",
                                       "home",        "fax",  "pager", "cellular", "url"};
const char* const kContactLabels[] = {
    "Address:", "City:", "State:", "Zip:", "Country:", "Work:", "Home:", "Fax:", "Pager:", "Cellular:", "URL:"};

// The card's second page: postal address, phone numbers and home page. The Go button follows the
// URL field and is usable while that field holds text.
class ContactTab : public VOR_XmLTabView {
 public:
  ContactTab(VOR_ABNameFolderDlg* dialog, VOR_XmLFolderView* folder, ViewContext* context)
      : VOR_XmLTabView(dialog, folder, 1302, context), dialog_(dialog) {
    Widget page = mainWidget();
    Widget above = nullptr;
    std::vector<Widget> labels;
    for (int i = 0; i < 11; ++i) {
      Row r = MakeRow(page, above, kContactWidgets[i], kContactLabels[i], i == 0 ? Field::Multi : Field::Text,
                      i == 5 ? 15 : 3, XmALIGNMENT_END, 60);
      fields_[i] = r.field;
      labels.push_back(r.label);
      above = r.form;
      if (i == 10) {
        go_ = XtVaCreateManagedWidget("goBtn", xmPushButtonWidgetClass, r.form, XmNrightAttachment, XmATTACH_FORM,
                                      XmNtopAttachment, XmATTACH_FORM, XmNsensitive, False, nullptr);
        SetLabel(go_, Message(kMsgGoButton, "Go"));
        // MakeRow attached the field to the right edge of the strip; it is attached to the button
        // instead, so that the two don't overlap.
        XtVaSetValues(r.field, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, go_, nullptr);
        auto open = [](Widget, XtPointer closure, XtPointer) { static_cast<ContactTab*>(closure)->openURL(); };
        XtAddCallback(go_, XmNactivateCallback, open, this);
        XtAddCallback(r.field, XmNactivateCallback, open, this);
        XtAddCallback(
            r.field, XmNvalueChangedCallback,
            [](Widget, XtPointer closure, XtPointer) { static_cast<ContactTab*>(closure)->updateGo(); }, this);
      }
    }
    SameWidth(labels);
  }
  void fillPage() override {
    Values v;
    if (!ReadPerson(dialog_->pane(),
                    {kContactIds[0], kContactIds[1], kContactIds[2], kContactIds[3], kContactIds[4], kContactIds[5],
                     kContactIds[6], kContactIds[7], kContactIds[8], kContactIds[9], kContactIds[10]},
                    &v))
      return;
    for (int i = 0; i < 11; ++i) SetField(fields_[i], v.text(kContactIds[i]));
    // Called explicitly so that the button is right even when the card's URL equals what the field
    // already showed.
    updateGo();
  }
  void readPage() override {
    std::string texts[11];
    AB_EntryValue values[11];
    for (int i = 0; i < 11; ++i) {
      // The strings sit in an array that doesn't move, so the pointers taken by the values stay
      // valid while the loop goes on. A growing vector of strings could move them and leave the
      // earlier values pointing at freed text.
      texts[i] = FieldText(fields_[i]);
      values[i] = TextValue(kContactIds[i], texts[i]);
    }
    AB_SetPersonAttributes(dialog_->pane(), values, 11, 0);
  }
  void updateGo() { XtSetSensitive(go_, !FieldText(fields_[10]).empty()); }
  void openURL() {
    // Opens what the field holds now, whether or not the card has been saved.
    const std::string url = FieldText(fields_[10]);
    if (url.empty() || !context_) return;
    URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
    if (record) FE_OpenURLInContext(context_, record);
  }

 private:
  VOR_ABNameFolderDlg* dialog_;
  Widget fields_[11] = {};
  Widget go_ = nullptr;
};

// The order is the stored meaning: the index of an entry is the value kept in kind_ and written as
// AB_attribUseServer.
const char* const kServerItems[] = {"Corvanis Conference DLS Server", "Specific DLS Server", "Hostname or IP Address"};

// The card's third page: how to find the person's conferencing address. The choice in the list
// decides whether the address field can be used and which example is shown beneath it.
class ConferenceTab : public VOR_XmLTabView {
 public:
  ConferenceTab(VOR_ABNameFolderDlg* dialog, VOR_XmLFolderView* folder, ViewContext* context)
      : VOR_XmLTabView(dialog, folder, 1304, context), dialog_(dialog) {
    Widget page = mainWidget();
    Widget info = XtVaCreateManagedWidget("voxLabelInfo", xmLabelGadgetClass, page, XmNalignment, XmALIGNMENT_BEGINNING,
                                          XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 10, XmNleftAttachment,
                                          XmATTACH_FORM, XmNleftOffset, 15, nullptr);
    SetLabel(info, Message(kMsgChooseConferenceServer,
                           "To call another person using Corvanis Conference, you must first\nchoose the "
                           "server you would like to use to look up that person's\naddress."));
    Widget row = XtVaCreateManagedWidget("strip", xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, info, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
    Widget prompt = XtVaCreateManagedWidget("voxServerPrompt", xmLabelGadgetClass, row, XmNleftAttachment,
                                            XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
    SetLabel(prompt, Message(kMsgAddressLabel, "Address:"));
    Dimension width = 0;
    XtVaGetValues(prompt, XmNwidth, &width, nullptr);
    XtVaSetValues(prompt, XmNwidth, static_cast<Dimension>(width + 10), XmNrecomputeSize, False, nullptr);
    combo_ = VorCreateDropDownList(row, "serverCombo", 30, 3, nullptr, 0);
    XtVaSetValues(combo_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, prompt, XmNtopAttachment, XmATTACH_FORM,
                  nullptr);
    const char* texts[3] = {Message(kMsgConferenceDlsServer, kServerItems[0]),
                            Message(kMsgSpecificDlsServer, kServerItems[1]),
                            Message(kMsgHostnameOrIpAddress, kServerItems[2])};
    VorComboBoxSetItems(combo_, texts, nullptr, 3);
    XtManageChild(combo_);
    VorComboBoxAddSelectionCallback(
        combo_,
        [](Widget, XtPointer closure, XtPointer call) {
          auto* data = static_cast<VorComboBoxCallbackStruct*>(call);
          // The combo box counts its items from 1, kind_ from 0. Picking the second entry arrives
          // as 2 and becomes kind 1.
          static_cast<ConferenceTab*>(closure)->choose(data ? data->itemPosition - 1 : 0);
        },
        this);
    serverRow_ = XtVaCreateManagedWidget("strip", xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, row, XmNtopOffset, 3, XmNleftAttachment, XmATTACH_FORM,
                                         XmNleftOffset, width + 10, XmNrightAttachment, XmATTACH_FORM, nullptr);
    server_ = XtVaCreateManagedWidget("serverName", xmTextFieldWidgetClass, serverRow_, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    hint_ = XtVaCreateManagedWidget("voxServerHint", xmLabelGadgetClass, serverRow_, XmNtopAttachment, XmATTACH_WIDGET,
                                    XmNtopWidget, server_, XmNleftAttachment, XmATTACH_FORM, nullptr);
    SetLabel(hint_, " ");
    XtSetSensitive(serverRow_, False);
  }
  void choose(int item) {
    // A number outside the three entries falls back to 0, the default server, which needs no
    // address and disables the field.
    kind_ = item < 0 || item > 2 ? 0 : item;
    std::string hint = " ";
    if (kind_ == 1) hint = VOR_ABFormatText(Message(kMsgForExample, "(For example, %s)"), "dls.example.com", 255);
    else if (kind_ == 2)
      hint = VOR_ABFormatText(Message(kMsgForExample, "(For example, %s)"), "host.example.com or 192.0.2.7", 255);
    SetLabel(hint_, hint.c_str());
    XtSetSensitive(serverRow_, kind_ != 0);
  }
  void fillPage() override {
    Values v;
    if (!ReadPerson(dialog_->pane(), {AB_attribUseServer, AB_attribCoolAddress}, &v)) return;
    AB_EntryValue* kind = v.find(AB_attribUseServer);
    const int k = kind ? kind->u.shortValue : 0;
    // A stored value other than 1 or 2 is shown as the first entry. A stored 2 selects position 3
    // and leads to choose(2). choose() is called here itself, because the address field below
    // depends on kind_ being up to date.
    VorComboBoxSelectPos(combo_, (k == 1 || k == 2 ? k : 0) + 1);
    choose(k == 1 || k == 2 ? k : 0);
    SetField(server_, kind_ ? v.text(AB_attribCoolAddress) : std::string());
  }
  void readPage() override {
    const std::string server = FieldText(server_);
    AB_EntryValue values[2] = {};
    values[0].attrib = AB_attribUseServer;
    values[0].u.shortValue = static_cast<int16_t>(kind_);
    values[1] = TextValue(AB_attribCoolAddress, server);
    AB_SetPersonAttributes(dialog_->pane(), values, 2, 0);
  }

 private:
  VOR_ABNameFolderDlg* dialog_;
  Widget combo_ = nullptr, serverRow_ = nullptr, server_ = nullptr, hint_ = nullptr;
  int kind_ = 0;
};

}  // namespace

VOR_ABNameFolderDlg::VOR_ABNameFolderDlg(Widget parent, MSG_Pane* pane, ViewContext* context)
    : VOR_XmLFolderDialog(parent, "abCardProperties", context, true, true, true, false, true, false), pane_(pane) {
  // The name page must be made first: updateTitle and ok() take the tab at index 0 and cast it to
  // NameTab without a check.
  new NameTab(this, folder_, context);
  new ContactTab(this, folder_, context);
  new ConferenceTab(this, folder_, context);
  id_ = AB_PersonPaneEntryId(pane_);
  // An entry id of 0 marks a card not yet in the address book. This has to be known before the
  // title is set, since an unnamed new card is titled "New Card".
  isNew_ = id_ == 0;
  folder_->fillAll();
  updateTitle();
  folder_->showTab(0);
}

VOR_ABNameFolderDlg::~VOR_ABNameFolderDlg() {
  if (pane_) AB_DisposePane(pane_);
}

void VOR_ABNameFolderDlg::updateTitle() {
  auto* tab = static_cast<NameTab*>(folder_->tabAt(0));
  std::string name;
  // Takes the names from the fields and not from the pane, so the title matches what is on the
  // screen. NameTab::readPage calls this again after each save.
  if (tab) name = VOR_ABCardName(tab->field(0).c_str(), tab->field(1).c_str(), tab->field(2).c_str(), isNew_);
  if (name.empty() && isNew_) title_ = Message(kMsgNewCard, "New Card");
  else title_ = VOR_ABFormatText(Message(kMsgCardFor, "Card for <%s>"), name.c_str(), 1023);
  setShellTitle(title_.c_str());
}

void VOR_ABNameFolderDlg::ok() {
  // Copies the pages into the pane. A name page the pane refused stops here, before the commit,
  // with the dialog still open. The character set goes in next, and the commit comes last, so that
  // it covers both.
  folder_->readAll();
  auto* tab = static_cast<NameTab*>(folder_->tabAt(0));
  if (tab && !tab->saved()) return;
  AB_EntryValue charset = {};
  charset.attrib = AB_attribWinCSID;
  charset.u.shortValue = AB_WindowCharsetOfContext(context_);
  if (AB_SetPersonAttributes(pane_, &charset, 1, 0) != AB_SUCCESS) return;
  if (AB_CommitPropertySheet(pane_) != AB_SUCCESS) return;
  close();
}

void VOR_ABNameFolderDlg::cancel() { close(); }

// ---- the directory property dialog --------------------------------------------------------

namespace {

// The one page of the directory dialog. It reads and writes the server record the dialog holds,
// and limits itself to the description when the record is a personal address book.
class DirTab : public VOR_XmLTabView {
 public:
  DirTab(VOR_ABDirPropertyDlg* dialog, VOR_XmLFolderView* folder, ViewContext* context)
      : VOR_XmLTabView(dialog, folder, 1301, context), dialog_(dialog) {
    Widget page = mainWidget();
    static const char* const names[] = {"description", "serverName", "searchBase", "port", "maxHits"};
    static const int messages[] = {1596, 1597, 1598, 1599, 1600};
    static const char* const labels[] = {
        "Description:", "LDAP Server:", "Server Root:", "Port Number:", "Maximum Number of Hits:"};
    Widget above = nullptr;
    std::vector<Widget> first, second;
    for (int i = 0; i < 5; ++i) {
      // A separator goes in front of the port row and becomes the widget the row hangs from. The
      // labels above and below it are aligned as two groups of their own.
      if (i == 3) {
        above = XtVaCreateManagedWidget("sep", xmSeparatorWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET,
                                        XmNtopWidget, above, XmNtopOffset, 3, XmNleftAttachment, XmATTACH_FORM,
                                        XmNrightAttachment, XmATTACH_FORM, nullptr);
      }
      Row r = MakeRow(page, above, names[i], Message(messages[i], labels[i]), Field::Text, i == 0 ? 10 : 3);
      rows_[i] = r;
      (i < 3 ? first : second).push_back(r.label);
      above = r.form;
    }
    SameWidth(first);
    SameWidth(second);
    above = XtVaCreateManagedWidget("sep", xmSeparatorWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET,
                                    XmNtopWidget, above, XmNtopOffset, 3, XmNleftAttachment, XmATTACH_FORM,
                                    XmNrightAttachment, XmATTACH_FORM, nullptr);
    static const char* const toggles[] = {"secureToggle", "loginToggle", "savePasswordToggle"};
    static const int toggleMessages[] = {1601, 1611, 1602};
    static const char* const toggleLabels[] = {"Secure", "Login with name and password", "Save Password"};
    for (int i = 0; i < 3; ++i) {
      Widget strip = XtVaCreateManagedWidget(
          "strip", xmFormWidgetClass, page, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, 3,
          XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, i == 2 ? 25 : 3, XmNrightAttachment, XmATTACH_FORM, nullptr);
      toggles_[i] = XtVaCreateManagedWidget(toggles[i], xmToggleButtonWidgetClass, strip, XmNtopAttachment,
                                            XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
      SetLabel(toggles_[i], Message(toggleMessages[i], toggleLabels[i]));
      XtAddCallback(
          toggles_[i], XmNvalueChangedCallback,
          [](Widget w, XtPointer closure, XtPointer) { static_cast<DirTab*>(closure)->toggled(w); }, this);
      above = strip;
    }
  }

  void fillPage() override {
    LDIR_ServerRec* s = dialog_->directory();
    // Everything is emptied and enabled first, because the page may be filled again for another
    // directory and the cases below merely switch things off.
    for (Row& r : rows_) {
      SetField(r.field, "");
      XtSetSensitive(r.field, True);
      XtSetSensitive(r.label, True);
    }
    for (Widget t : toggles_) {
      XmToggleButtonSetState(t, False, False);
      XtSetSensitive(t, True);
    }
    if (!s) {
      // Without a directory the login toggle is off, and saving a password makes no sense without
      // a login.
      XtSetSensitive(toggles_[2], False);
      return;
    }
    SetField(rows_[0].field, s->description ? s->description : "");
    if (s->dirType == LDIR_PERSONAL_AB) {
      for (int i = 1; i < 5; ++i) {
        XtSetSensitive(rows_[i].field, False);
        XtSetSensitive(rows_[i].label, False);
      }
      for (Widget t : toggles_) XtSetSensitive(t, False);
      return;
    }
    SetField(rows_[1].field, s->serverName ? s->serverName : "");
    SetField(rows_[2].field, s->searchBase ? s->searchBase : "");
    SetField(rows_[3].field, std::to_string(s->port));
    SetField(rows_[4].field, std::to_string(s->maxHits));
    // Set without notification: toggled() would replace the port filled in above by 636 or 389,
    // and a directory on another port would lose its setting.
    XmToggleButtonSetState(toggles_[0], s->isSecure, False);
    XmToggleButtonSetState(toggles_[2], s->savePassword, False);
    XmToggleButtonSetState(toggles_[1], s->enableAuth, True);
    XtSetSensitive(toggles_[2], s->enableAuth);
  }

  void readPage() override {
    LDIR_ServerRec* s = dialog_->directory();
    if (!s) return;
    // The record's strings are C heap memory, so the old one is freed and a new copy stored. An
    // empty field is stored as null, which fillPage shows as empty again.
    auto store = [](char** slot, const std::string& text) {
      free(*slot);
      *slot = text.empty() ? nullptr : strdup(text.c_str());
    };
    store(&s->description, FieldText(rows_[0].field));
    if (s->dirType == LDIR_PERSONAL_AB) return;
    store(&s->serverName, FieldText(rows_[1].field));
    store(&s->searchBase, FieldText(rows_[2].field));
    s->port = VOR_ABLeadingNumber(FieldText(rows_[3].field).c_str(), s->port);
    s->maxHits = VOR_ABLeadingNumber(FieldText(rows_[4].field).c_str(), s->maxHits);
    s->isSecure = XmToggleButtonGetState(toggles_[0]) ? 1 : 0;
    s->enableAuth = XmToggleButtonGetState(toggles_[1]) ? 1 : 0;
    s->savePassword = XmToggleButtonGetState(toggles_[2]) ? 1 : 0;
  }

  void toggled(Widget w) {
    // Switching encryption replaces the port by the usual one: 636 for LDAP over SSL, 389 without
    // it. A port typed before is overwritten, and one typed afterwards stays.
    if (w == toggles_[0]) SetField(rows_[3].field, XmToggleButtonGetState(w) ? "636" : "389");
    else if (w == toggles_[1]) XtSetSensitive(toggles_[2], XmToggleButtonGetState(w));
  }

 private:
  VOR_ABDirPropertyDlg* dialog_;
  Row rows_[5];
  Widget toggles_[3] = {};
};

}  // namespace

VOR_ABDirPropertyDlg::VOR_ABDirPropertyDlg(Widget parent, ViewContext* context)
    : VOR_XmLFolderDialog(parent, "abDirProperties", context, true, true, true, false, true, false) {
  // The page stays unfilled here, since the record arrives later through setDirectory, which fills
  // it.
  new DirTab(this, folder_, context);
  setShellTitle(Message(kMsgDirectoryInfo, "Directory Info"));
  folder_->showTab(0);
}

void VOR_ABDirPropertyDlg::setDirectory(LDIR_ServerRec* server) {
  server_ = server;
  folder_->fillAll();
}

void VOR_ABDirPropertyDlg::ok() {
  // The page writes into the live record: a change the pane refuses (a name
  // in use) is taken back, so that Cancel leaves the directory as it was.
  LDIR_ServerRec* before = nullptr;
  // The copy has to be taken before readAll, which overwrites the record in place.
  if (server_ && LDIR_CopyServer(server_, &before) != 0) before = nullptr;
  folder_->readAll();
  if (pane_ && server_ && AB_ServerRecordChanged(pane_, server_) != AB_SUCCESS) {
    if (before) {
      // The strings are swapped, not copied: the record gets its old strings back, and the
      // rejected ones end up in the copy, which frees them when it is released. The numbers and
      // flags need no more than assignment.
      std::swap(server_->description, before->description);
      std::swap(server_->serverName, before->serverName);
      std::swap(server_->searchBase, before->searchBase);
      server_->port = before->port;
      server_->maxHits = before->maxHits;
      server_->isSecure = before->isSecure;
      server_->enableAuth = before->enableAuth;
      server_->savePassword = before->savePassword;
      LDIR_ReleaseServer(before);
    }
    return;
  }
  if (before) LDIR_ReleaseServer(before);
  // Taken into a local variable because the dialog, and pane_ with it, must not be relied on after
  // close().
  MSG_Pane* pane = pane_;
  close();
  // The lists that show the directories refill.
  auto* view = pane ? static_cast<VOR_MNView*>(MSG_FrontEndViewOf(pane)) : nullptr;
  // The pane's view may be of another kind, so it is tested by a checked cast; other views, or
  // none, get no broadcast.
  if (auto* list = dynamic_cast<VOR_ABDirListView*>(view)) list->broadcast(VOR_ABDirListView::serverListUpdated);
}

void VOR_ABDirPropertyDlg::cancel() { close(); }

void VOR_ABOpenDirPropertyDialog(LDIR_ServerRec* server, ViewContext* context, MSG_Pane* containerPane) {
  auto* dialog = new VOR_ABDirPropertyDlg(ShellFor(context), context);
  dialog->setPane(containerPane);
  // The pane and the record are set before the window is shown, so it appears already filled.
  dialog->setDirectory(server);
  dialog->manage();
}

// ---- the directory search ------------------------------------------------------------------

namespace {

const int32_t kBasicAttribs[4] = {9, 12, 10, 13};
// Parallel to the attributes above: a basic rule takes its widget name from the same place as its
// attribute.
const char* const kBasicNames[4] = {"nameRule", "organizationRule", "emailRule", "departmentRule"};

// An empty rule whose attribute and operator are none: it takes the
// attribute its place gives and that attribute's first operator.
VOR_ABSearchRule NoneRule() {
  VOR_ABSearchRule rule;
  rule.attrib = kNumSearchAttributes;
  rule.op = kNumSearchOperators;
  return rule;
}

void SearchDone(VOR_ABSearchParams* params) {
  // The default end of a search dialog: the list that owns the parameters runs the query. finish()
  // calls it after the dialog's window has been destroyed, so nothing here may refer to the
  // dialog.
  if (params && params->owner) params->owner->runDialogSearch();
}

// The directory's own attribute id of a search attribute (-1 for none):
// the directory relabels its attributes by these ids.
int32_t DirectoryAttribute(int32_t search) {
  switch (search) {
    case attribCommonName: return 0;
    case attribGivenName: return 1;
    case attribSurname: return 2;
    case attrib822Address: return 3;
    case attribPhoneNumber: return 4;
    case attribOrganization: return 5;
    case attribOrgUnit: return 6;
    case attribLocality: return 7;
    case attribStreetAddress: return 8;
    // The custom attributes map to a block starting at 22, so attribCustom1 gives 22. This counts
    // on their values being consecutive.
    default: return search >= attribCustom1 && search <= attribCustom5 ? search - attribCustom1 + 22 : -1;
  }
}

std::string AttribLabel(const LDIR_ServerRec* server, int32_t id) {
  const int32_t dir = DirectoryAttribute(id);
  // The directory's own label comes first, since a server may name its attributes differently; it
  // is cut, as it comes from outside. An attribute the directory doesn't know takes the generic
  // label.
  const char* label = server && dir >= 0 ? LDIR_AttributeLabel(server, dir) : nullptr;
  if (label && *label) return VOR_ABCutText(label, 255);
  const char* generic = MSG_AttributeLabel(id);
  return generic ? generic : "";
}

std::string SearchAttribLabel(const LDIR_ServerRec* server, const MSG_SearchMenuItem& item) {
  std::string label = AttribLabel(server, item.attrib);
  return label.empty() ? std::string(item.name) : label;
}

}  // namespace

VOR_ABSearchParams* VOR_ABNewSearchParams(VOR_ABListSearchView* owner) {
  // The parameters outlive the dialogs that edit them, so the rules of one search are there when
  // the next dialog opens. The dialog merely borrows them; they are freed with
  // VOR_ABFreeSearchParams.
  auto* p = new VOR_ABSearchParams;
  p->owner = owner;
  p->done = SearchDone;
  return p;
}

void VOR_ABFreeSearchParams(VOR_ABSearchParams* params) { delete params; }

void VOR_ABSetSearchDirectory(VOR_ABSearchParams* params, LDIR_ServerRec* directory) {
  if (params) params->directory = directory;
}

std::vector<VOR_ABSearchRule> VOR_ABSearchTerms(const VOR_ABSearchParams* params) {
  std::vector<VOR_ABSearchRule> terms;
  if (!params) return terms;
  // Empty rules are left out, so an unused row doesn't narrow the search. The result is a copy and
  // stays valid when the dialog changes the rules.
  for (const VOR_ABSearchRule& r : params->rules)
    if (!r.value.empty()) terms.push_back(r);
  return terms;
}

void VOR_ABOpenSearchDialog(Widget parent, ViewContext* context, VOR_ABSearchParams* params) {
  auto* dialog = new VOR_ABSearchDlg(parent, context, params);
  dialog->manage();
}

VOR_ABSearchDlg::VOR_ABSearchDlg(Widget parent, ViewContext* context, VOR_ABSearchParams* params)
    : VOR_ViewDialog(nullptr, parent, "abSearchDlg", context, false, false, false, false, false, false),
      params_(params) {
  setDestroyAfterOkOrCancel(false);
  view_ = new VOR_ABSearchView(this, context);
  attachView(view_);
  form_ = XtVaCreateManagedWidget("abSearchDlgForm", xmFormWidgetClass, dialog_, nullptr);
  Widget buttons =
      XtVaCreateManagedWidget("cmdButtonForm", xmFormWidgetClass, form_, XmNbottomAttachment, XmATTACH_FORM,
                              XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget rc1 = XtVaCreateManagedWidget("cmdRowCol1", xmRowColumnWidgetClass, buttons, XmNorientation, XmHORIZONTAL,
                                       XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget rc2 = XtVaCreateManagedWidget("cmdRowCol2", xmRowColumnWidgetClass, buttons, XmNorientation, XmHORIZONTAL,
                                       XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget searchBtn = XtVaCreateManagedWidget("searchBtn", xmPushButtonWidgetClass, rc1, nullptr);
  Widget cancelBtn = XtVaCreateManagedWidget("cancelBtn", xmPushButtonWidgetClass, rc1, nullptr);
  modeBtn_ = XtVaCreateManagedWidget("modeBtn", xmPushButtonWidgetClass, rc2, nullptr);
  SetLabel(searchBtn, Message(kMsgSearchButton, "Search"));
  SetLabel(cancelBtn, Message(kMsgCancelButton, "Cancel"));
  XtAddCallback(
      searchBtn, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABSearchDlg*>(closure)->search(); }, this);
  XtAddCallback(
      cancelBtn, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABSearchDlg*>(closure)->cancel(); }, this);
  XtAddCallback(
      modeBtn_, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABSearchDlg*>(closure)->switchMode(); }, this);
  Widget rulesForm = XtVaCreateManagedWidget(
      "searchRulesForm", xmFormWidgetClass, form_, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
      XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, buttons, nullptr);
  frame_ = XtVaCreateManagedWidget("viewFrame", xmFrameWidgetClass, rulesForm, XmNtopAttachment, XmATTACH_FORM,
                                   XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                   XmNrightAttachment, XmATTACH_FORM, nullptr);
  title_ =
      XtVaCreateManagedWidget("searchTitle", xmLabelGadgetClass, frame_, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget work = XtVaCreateManagedWidget("workAreaForm", xmFormWidgetClass, frame_, nullptr);
  heading_ = XtVaCreateManagedWidget("matchAllLabel", xmLabelGadgetClass, work, XmNtopAttachment, XmATTACH_FORM,
                                     XmNleftAttachment, XmATTACH_FORM, nullptr);
  SetLabel(heading_, Message(kMsgMatchAllItemsHeading, "Match all items below (And):"));
  rulesArea_ = XtVaCreateManagedWidget("rulesRowCol", xmRowColumnWidgetClass, work, XmNtopAttachment, XmATTACH_WIDGET,
                                       XmNtopWidget, heading_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                       XmATTACH_FORM, nullptr);
  Widget note = XtVaCreateManagedWidget("resultsNote", xmLabelGadgetClass, work, XmNtopAttachment, XmATTACH_WIDGET,
                                        XmNtopWidget, rulesArea_, XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                        XmATTACH_FORM, nullptr);
  SetLabel(note, Message(kMsgSearchResultsInAddressBook, "Search results will appear in address book window"));
  // The window manager's close runs Cancel.
  Atom close = XmInternAtom(XtDisplay(mainWidget()), const_cast<char*>("WM_DELETE_WINDOW"), False);
  // Motif's own response to the close button is switched off, so that the window goes through
  // cancel() alone, which reads the fields first.
  XtVaSetValues(mainWidget(), XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XmAddWMProtocolCallback(
      mainWidget(), close,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABSearchDlg*>(closure)->cancel(); }, this);
  // Comes last because it fills and manages the widgets made above.
  rebuild();
}

VOR_ABSearchDlg::~VOR_ABSearchDlg() = default;

void VOR_ABSearchDlg::rebuild() {
  // The frame is hidden while its rows are replaced, so that the window is laid out once at the
  // end and not after every row.
  XtUnmanageChild(frame_);
  const LDIR_ServerRec* s = params_->directory;
  std::string title =
      std::string(Message(kMsgSearching, "Searching:")) + " " + (s && s->description ? s->description : "");
  SetLabel(title_, VOR_ABCutText(title.c_str(), 1023).c_str());
  // Copied before the rules are cleared: addRule fills params_->rules anew, and the old values are
  // carried over from this copy. From here on rows_ and params_->rules are kept in step, one rule
  // per row.
  std::vector<VOR_ABSearchRule> previous = params_->rules;
  for (RuleRow& r : rows_) XtDestroyWidget(r.form);
  rows_.clear();
  params_->rules.clear();
  if (ruleButtons_) XtUnmanageChild(ruleButtons_);
  if (andOr_) XtUnmanageChild(andOr_);
  if (params_->mode != 2) {
    SetLabel(modeBtn_, Message(kMsgAdvancedSearch, "Advanced Search"));
    XtManageChild(heading_);
    // The basic form has no and/or choice and joins its four rules with "and".
    params_->allRules = true;
    for (int32_t attrib : kBasicAttribs) {
      VOR_ABSearchRule rule;
      rule.attrib = attrib;
      // Each fixed row takes the first non-empty value an earlier rule had for the same attribute.
      // If two advanced rules asked for the same attribute, the second value is dropped, as are
      // rules on attributes without a basic row.
      for (const VOR_ABSearchRule& p : previous)
        if (p.attrib == attrib && rule.value.empty()) rule.value = p.value;
      addRule(rule);
    }
  } else {
    SetLabel(modeBtn_, Message(kMsgBasicSearch, "Basic Search"));
    XtUnmanageChild(heading_);
    // The menu and the buttons further down are made once and then hidden and shown again; rule
    // rows are destroyed and rebuilt each time.
    if (!andOr_) {
      andOr_ = XtVaCreateWidget("andOrForm", xmFormWidgetClass, rulesArea_, XmNpositionIndex, 0, nullptr);
      Widget pulldown = XmCreatePulldownMenu(andOr_, const_cast<char*>("andOrPulldown"), nullptr, 0);
      Widget items[2];
      const char* texts[2] = {Message(kMsgMatchAllItems, "Match all items below (And)"),
                              Message(kMsgMatchAnyItem, "Match one or more of the items below (Or)")};
      for (int i = 0; i < 2; ++i) {
        items[i] = XtVaCreateManagedWidget("optBtn", xmPushButtonGadgetClass, pulldown, XmNuserData,
                                           static_cast<intptr_t>(i == 0), nullptr);
        SetLabel(items[i], texts[i]);
        XtAddCallback(
            items[i], XmNactivateCallback,
            [](Widget w, XtPointer closure, XtPointer) {
              intptr_t all = 0;
              XtVaGetValues(w, XmNuserData, &all, nullptr);
              static_cast<VOR_ABSearchDlg*>(closure)->setAllRules(all != 0);
            },
            this);
      }
      Arg args[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(pulldown)},
                    {const_cast<char*>(XmNmenuHistory), reinterpret_cast<XtArgVal>(items[params_->allRules ? 0 : 1])}};
      andOrMenu_ = XmCreateOptionMenu(andOr_, const_cast<char*>("optMenu_3"), args, XtNumber(args));
      XtVaSetValues(andOrMenu_, XmNtraversalOn, False, nullptr);
      XtManageChild(andOrMenu_);
      andOrItems_[0] = items[0];
      andOrItems_[1] = items[1];
    }
    // Needed on every pass: a stay in the basic form sets allRules to true, and the menu from
    // before must follow.
    XtVaSetValues(andOrMenu_, XmNmenuHistory, andOrItems_[params_->allRules ? 0 : 1], nullptr);
    XtManageChild(andOr_);
    if (!ruleButtons_) {
      ruleButtons_ = XtVaCreateWidget("ruleCmdGroupForm", xmRowColumnWidgetClass, rulesArea_, XmNorientation,
                                      XmHORIZONTAL, nullptr);
      moreBtn_ = XtVaCreateManagedWidget("moreBtn", xmPushButtonWidgetClass, ruleButtons_, nullptr);
      fewerBtn_ = XtVaCreateManagedWidget("fewerBtn", xmPushButtonWidgetClass, ruleButtons_, nullptr);
      Widget clear = XtVaCreateManagedWidget("clearBtn", xmPushButtonWidgetClass, ruleButtons_, nullptr);
      SetLabel(moreBtn_, Message(kMsgMoreButton, "More"));
      SetLabel(fewerBtn_, Message(kMsgFewerButton, "Fewer"));
      SetLabel(clear, Message(kMsgClearButton, "Clear"));
      XtAddCallback(
          moreBtn_, XmNactivateCallback,
          [](Widget, XtPointer closure, XtPointer) {
            auto* self = static_cast<VOR_ABSearchDlg*>(closure);
            self->readValues();
            self->addRule(NoneRule());
          },
          this);
      XtAddCallback(
          fewerBtn_, XmNactivateCallback,
          [](Widget, XtPointer closure, XtPointer) {
            auto* self = static_cast<VOR_ABSearchDlg*>(closure);
            // One rule stays, so that the form never becomes empty. The row and its rule are
            // removed together to keep the two lists in step.
            if (self->rows_.size() <= 1) return;
            XtDestroyWidget(self->rows_.back().form);
            self->rows_.pop_back();
            self->params_->rules.pop_back();
            self->updateRuleButtons();
          },
          this);
      XtAddCallback(
          clear, XmNactivateCallback,
          [](Widget, XtPointer closure, XtPointer) {
            auto* self = static_cast<VOR_ABSearchDlg*>(closure);
            // Clears the values and leaves the attributes and operators as chosen.
            for (RuleRow& r : self->rows_) SetField(r.value, "");
            for (VOR_ABSearchRule& r : self->params_->rules) r.value.clear();
          },
          this);
    }
    XtManageChild(ruleButtons_);
    bool any = false;
    // Rules with a value move over to the advanced form; empty ones are dropped. If none is left,
    // a single empty rule is put up to start from.
    for (const VOR_ABSearchRule& p : previous)
      if (!p.value.empty()) {
        addRule(p);
        any = true;
      }
    if (!any) addRule(NoneRule());
  }
  XtManageChild(frame_);
}

void VOR_ABSearchDlg::addRule(const VOR_ABSearchRule& rule) {
  RuleRow row = {};
  const int index = static_cast<int>(rows_.size());
  const bool basic = params_->mode != 2;
  // Advanced rules come after the and/or menu.
  row.form = XtVaCreateWidget(basic ? "basicRulesForm" : "advancedRuleForm", xmFormWidgetClass, rulesArea_,
                              XmNpositionIndex, basic ? index : index + 1, nullptr);
  row.attrib = rule.attrib;
  const std::string label = AttribLabel(params_->directory, rule.attrib);
  if (basic) {
    row.connective = XtVaCreateManagedWidget(kBasicNames[index % 4], xmLabelGadgetClass, row.form, XmNleftAttachment,
                                             XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, XmNwidth, 120,
                                             XmNrecomputeSize, False, XmNalignment, XmALIGNMENT_END, nullptr);
    SetLabel(row.connective, label.c_str());
  } else {
    row.connective =
        XtVaCreateManagedWidget("connective", xmLabelGadgetClass, row.form, XmNleftAttachment, XmATTACH_FORM,
                                XmNtopAttachment, XmATTACH_FORM, XmNwidth, 40, XmNrecomputeSize, False, nullptr);
    // The first row has nothing before it to be joined to and gets a blank. setAllRules relies on
    // this and starts at the second row.
    SetLabel(row.connective, index == 0          ? " "
                             : params_->allRules ? Message(kMsgAndConnective, "and")
                                                 : Message(kMsgOrConnective, "or"));
    // The attribute menu: what this directory can be searched by.
    const std::vector<MSG_SearchMenuItem>& attribs = searchableAttributes();
    // A new rule takes the attribute its place gives: with three attributes, index 1 takes the
    // second and index 4 wraps round to the second again. If the rule's own attribute is in the
    // list, the loop below puts it back.
    row.attrib = attribs.empty() ? rule.attrib : attribs[static_cast<size_t>(index) % attribs.size()].attrib;
    for (const MSG_SearchMenuItem& a : attribs)
      if (a.attrib == rule.attrib) row.attrib = rule.attrib;
    Widget pulldown = XmCreatePulldownMenu(row.form, const_cast<char*>("attribPulldown"), nullptr, 0);
    Widget current = nullptr;
    for (const MSG_SearchMenuItem& a : attribs) {
      Widget item = XtVaCreateManagedWidget("optBtn", xmPushButtonGadgetClass, pulldown, XmNuserData,
                                            static_cast<intptr_t>(a.attrib), nullptr);
      SetLabel(item, SearchAttribLabel(params_->directory, a).c_str());
      if (a.attrib == row.attrib) current = item;
      XtAddCallback(
          item, XmNactivateCallback,
          [](Widget w, XtPointer closure, XtPointer) {
            auto* self = static_cast<VOR_ABSearchDlg*>(closure);
            intptr_t attrib = 0;
            XtVaGetValues(w, XmNuserData, &attrib, nullptr);
            // The row is looked up when the item is chosen and not remembered from its creation,
            // because the rows are rebuilt and removed while the dialog is open.
            const int i = self->rowOfMenuItem(w);
            if (i < 0) return;
            self->rows_[static_cast<size_t>(i)].attrib = static_cast<int32_t>(attrib);
            self->params_->rules[static_cast<size_t>(i)].attrib = static_cast<int32_t>(attrib);
            // Another attribute may allow other operators: its first is taken.
            self->fillOperators(static_cast<size_t>(i), -1, true);
          },
          this);
    }
    Arg args[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(pulldown)},
                  {const_cast<char*>(XmNmenuHistory), reinterpret_cast<XtArgVal>(current)}};
    char name[32];
    snprintf(name, sizeof name, "optMenu_%d", 0);
    // The menu history is the second argument and is left out when there is no current item, so
    // that no null widget is passed for it.
    row.attribMenu = XmCreateOptionMenu(row.form, name, args, current ? 2 : 1);
    XtVaSetValues(row.attribMenu, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.connective, XmNtopAttachment,
                  XmATTACH_FORM, XmNtraversalOn, False, nullptr);
    XtManageChild(row.attribMenu);
    row.opPulldown = XmCreatePulldownMenu(row.form, const_cast<char*>("opPulldown"), nullptr, 0);
    Widget firstOp = fillOperatorItems(row.opPulldown, row.attrib);
    Arg opArgs[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(row.opPulldown)},
                    {const_cast<char*>(XmNmenuHistory), reinterpret_cast<XtArgVal>(firstOp)}};
    snprintf(name, sizeof name, "optMenu_%d", 1);
    row.opMenu = XmCreateOptionMenu(row.form, name, opArgs, firstOp ? 2 : 1);
    XtVaSetValues(row.opMenu, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, row.attribMenu, XmNtopAttachment,
                  XmATTACH_FORM, XmNtraversalOn, False, nullptr);
    XtManageChild(row.opMenu);
    row.colon = XtVaCreateManagedWidget("I18nColon", xmLabelGadgetClass, row.form, XmNleftAttachment, XmATTACH_WIDGET,
                                        XmNleftWidget, row.opMenu, XmNtopAttachment, XmATTACH_FORM, nullptr);
    SetLabel(row.colon, "");
  }
  row.value =
      XtVaCreateManagedWidget("ruleTextVal", xmTextFieldWidgetClass, row.form, XmNleftAttachment, XmATTACH_WIDGET,
                              XmNleftWidget, basic ? row.connective : row.colon, XmNrightAttachment, XmATTACH_FORM,
                              XmNtopAttachment, XmATTACH_FORM, XmNcolumns, 30, nullptr);
  SetField(row.value, rule.value);
  XtAddCallback(
      row.value, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_ABSearchDlg*>(closure)->search(); }, this);
  XtManageChild(row.form);
  rows_.push_back(row);
  VOR_ABSearchRule kept = rule;
  // The rule is stored with the attribute the menu shows, which can differ from the one asked for.
  // Otherwise the search would use an attribute the user doesn't see.
  kept.attrib = row.attrib;
  params_->rules.push_back(kept);
  // Must follow both push_backs, since it writes the operator into the row and the rule at this
  // index.
  if (!basic) fillOperators(rows_.size() - 1, rule.op, false);
  if (ruleButtons_ && params_->mode == 2) {
    // The new row was added behind the buttons; this moves them back to the end.
    XtVaSetValues(ruleButtons_, XmNpositionIndex, XmLAST_POSITION, nullptr);
    updateRuleButtons();
  }
}

void VOR_ABSearchDlg::updateRuleButtons() {
  XtSetSensitive(fewerBtn_, rows_.size() > 1);
  // There can be as many rules as searchable attributes. With four attributes, More goes grey at
  // the fourth row.
  XtSetSensitive(moreBtn_, rows_.size() < searchableAttributes().size());
}

const std::vector<MSG_SearchMenuItem>& VOR_ABSearchDlg::searchableAttributes() {
  if (attribsRead_) return attribs_;
  // Set before the table is asked for, so an empty result is remembered too and the table isn't
  // queried again. The list is that of the directory set when it was first needed.
  attribsRead_ = true;
  // A custom attribute counts when the directory maps it to a name.
  MSG_SearchValidityTable* table = MSG_SearchValidityManager::LdapTableFor(params_->directory, [](void* server, int n) {
    // The test is on the directory's own id for the custom attribute: n = 1 asks for 22, the id
    // DirectoryAttribute gives for attribCustom1.
    return server && LDIR_HasAttributeMap(static_cast<const LDIR_ServerRec*>(server), 21 + n);
  });
  MSG_SearchMenuItem items[kNumSearchAttributes];
  // Goes in as the room in the array and comes back as the number of items filled in.
  int count = kNumSearchAttributes;
  if (table && MSG_GetAttributesOfTable(table, nullptr, items, &count) == SearchError_Success)
    attribs_.assign(items, items + count);
  return attribs_;
}

void VOR_ABSearchDlg::fillOperators(size_t index, int32_t op, bool rebuild) {
  RuleRow& row = rows_[index];
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(row.opPulldown, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  std::vector<Widget> gone;
  if (rebuild) {
    // Copied because the child list belongs to the pull-down and may be moved when new items are
    // added. The list is read again afterwards, and the old items, still among the children, are
    // skipped.
    gone.assign(children, children + count);
    fillOperatorItems(row.opPulldown, row.attrib);
    XtVaGetValues(row.opPulldown, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  }
  Widget current = nullptr, first = nullptr;
  for (Cardinal i = 0; i < count; ++i) {
    if (std::find(gone.begin(), gone.end(), children[i]) != gone.end()) continue;
    intptr_t value = 0;
    XtVaGetValues(children[i], XmNuserData, &value, nullptr);
    if (!first) first = children[i];
    if (value == op) current = children[i];
  }
  // An operator the attribute doesn't allow falls back to the first in the menu. A caller passes
  // -1 to ask for exactly that.
  if (!current) current = first;
  if (current) XtVaSetValues(row.opMenu, XmNmenuHistory, current, nullptr);
  intptr_t chosen = 0;
  if (current) XtVaGetValues(current, XmNuserData, &chosen, nullptr);
  // The menu, the row and the rule are brought to the same operator, so that what is shown is what
  // will be searched.
  row.op = static_cast<int32_t>(chosen);
  params_->rules[index].op = row.op;
  // The old items go once the menu shows a new one, never a destroyed one.
  for (Widget w : gone) XtDestroyWidget(w);
}

Widget VOR_ABSearchDlg::fillOperatorItems(Widget pulldown, int32_t attrib) {
  MSG_SearchMenuItem items[kNumSearchOperators];
  int count = kNumSearchOperators;
  MSG_SearchValidityTable* table = nullptr;
  // A failed lookup gives no items, and the null returned below tells addRule to make the menu
  // without a current item.
  if (MSG_SearchValidityManager::GetTable(searchScopeLdap, &table) != SearchError_Success ||
      MSG_GetOperatorsOfTable(table, attrib, items, &count) != SearchError_Success)
    count = 0;
  Widget first = nullptr;
  for (int i = 0; i < count; ++i) {
    // The item list uses one structure for attributes and operators, so the operator's number is
    // in the field called attrib. It is stored on the widget for the callback and for
    // fillOperators.
    Widget item = XtVaCreateManagedWidget("optBtn", xmPushButtonGadgetClass, pulldown, XmNuserData,
                                          static_cast<intptr_t>(items[i].attrib), nullptr);
    SetLabel(item, items[i].name);
    if (!first) first = item;
    XtAddCallback(
        item, XmNactivateCallback,
        [](Widget w, XtPointer closure, XtPointer) {
          auto* self = static_cast<VOR_ABSearchDlg*>(closure);
          intptr_t chosen = 0;
          XtVaGetValues(w, XmNuserData, &chosen, nullptr);
          const int i = self->rowOfMenuItem(w);
          if (i < 0) return;
          self->rows_[static_cast<size_t>(i)].op = static_cast<int32_t>(chosen);
          self->params_->rules[static_cast<size_t>(i)].op = static_cast<int32_t>(chosen);
        },
        this);
  }
  return first;
}

int VOR_ABSearchDlg::rowOfMenuItem(Widget item) const {
  // An item's pull-down sits in a menu shell made on the rule's form.
  Widget pulldown = XtParent(item);
  for (size_t i = 0; i < rows_.size(); ++i)
    if (XtParent(XtParent(pulldown)) == rows_[i].form) return static_cast<int>(i);
  return -1;
}

void VOR_ABSearchDlg::readValues() {
  for (size_t i = 0; i < rows_.size() && i < params_->rules.size(); ++i) {
    params_->rules[i].value = FieldText(rows_[i].value);
    params_->rules[i].attrib = rows_[i].attrib;
    // The operator is taken over from advanced rows alone. Basic rows have no operator menu and
    // their op is just zero, which would overwrite the operator the rule came with.
    if (params_->mode == 2) params_->rules[i].op = rows_[i].op;
  }
}

void VOR_ABSearchDlg::setAllRules(bool all) {
  params_->allRules = all;
  for (size_t i = 1; i < rows_.size(); ++i)
    SetLabel(rows_[i].connective, all ? Message(kMsgAndConnective, "and") : Message(kMsgOrConnective, "or"));
}

void VOR_ABSearchDlg::switchMode() {
  // Comes before the mode changes, because readValues looks at the mode to decide about the
  // operators and rebuild() throws the fields away.
  readValues();
  params_->mode = params_->mode == 2 ? 1 : 2;
  rebuild();
}

void VOR_ABSearchDlg::search() { finish(true); }

void VOR_ABSearchDlg::cancel() { finish(false); }

void VOR_ABSearchDlg::finish(bool run) {
  // Done on Cancel as well, so that what was typed is there when the dialog is opened again.
  readValues();
  // The pointer is saved because params_ belongs to the dialog, which may be gone after its window
  // is destroyed. For the same reason the closing notice is broadcast before that.
  VOR_ABSearchParams* params = params_;
  view_->broadcast(VOR_ABSearchView::dlgClose);
  if (mainWidget() && !mainWidget()->core.being_destroyed) XtDestroyWidget(mainWidget());
  // Runs last, with the window already on its way out, so the callback finds the final rules and
  // may open a new search dialog.
  if (run && params->done) params->done(params);
}
