// The subscription dialog (xmsubscribe.h). The list follows the pane's line
// notices.
#include "xmail/xmsubscribe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "compat/vorfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprogctx.h"
#include "mail/panes/msgsubpane.h"
#include "net/netload.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/frame.h"
#include "xmail/xmfront.h"
#include "xmail/xmnewsserver.h"

// Runs the subscription dialog: three tabs, each with its own server menu, buttons and list, over
// a single subscribe pane that holds the lines. User actions arrive through static Xt callbacks
// and mostly end in runCommand, which checks that the command is enabled, passes it on and then
// redraws the list and the buttons. Changes reported by the pane come back through ListChanged and
// PaneLinesChanged to the same redraw. Lines and hosts count from 0 here but from 1 in the Motif
// list and the combo box, so each crossing adds or subtracts one. The pointer below is the one
// open dialog, or null.
VOR_SubscribeDialog* VOR_SubscribeDialog::current_ = nullptr;

namespace {

// Maps a command name to the pane's number for it. The same names serve as widget names and as
// keys of the tabs' button maps, so an entry renamed here must be renamed in makeTab as well.
struct CommandNumber {
  const char* name;
  int32_t number;
};
constexpr CommandNumber kCommands[] = {
    {"toggleSubscribe", subcmd::kToggle},     {"setSubscribe", subcmd::kSubscribe},
    {"clearSubscribe", subcmd::kUnsubscribe}, {"fetchGroupList", subcmd::kFetchList},
    {"expandAll", subcmd::kExpandAll},        {"collapseAll", subcmd::kCollapseAll},
    {"clearNewGroups", subcmd::kClearNew},    {"getNewGroups", subcmd::kGetNew},
};

// Returns -1 for a name that is not in the table. The dialog carries out stopLoading, search and
// addNewsServer itself, so commandEnabled and runCommand test for those before they ask here.
int32_t PaneCommand(const char* name) {
  for (const CommandNumber& c : kCommands)
    if (strcmp(c.name, name) == 0) return c.number;
  return -1;
}

Widget Button(Widget parent, const char* name, XtCallbackProc proc, XtPointer closure) {
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, nullptr);
  XtAddCallback(b, XmNactivateCallback, proc, closure);
  return b;
}

// One row of the list: indentation, the mark, the name and the postings.
std::string RowText(const MSG_SubscribeLineRecord& r, bool news) {
  // A row at depth 1 with flags 0x40, name "a.b" and count 12 gets three spaces of indentation,
  // two more in place of the open mark, then "[x] a.b", two spaces and 12.
  std::string row(static_cast<size_t>(r.depth) * 3, ' ');
  if (r.flags & 0x40000) row += r.flags & 0x10 ? "+ " : "- ";
  else row += "  ";
  // On a news host, rows with bit 0x40000 get four blanks instead of a check box. The blanks are
  // as wide as the box, which keeps the names of one depth in the same column.
  if (news && (r.flags & 0x40000)) row += "    ";
  else row += r.flags & 0x40 ? "[x] " : "[ ] ";
  row += r.name;
  if (r.count > 0) row += "  " + std::to_string(r.count);
  return row;
}

}  // namespace

// Creates the pane before the tabs, because selectTab and fillCombo ask it for its mode and host.
// The pane's callbacks are set only after all the widgets exist, since ListWanted and ListChanged
// work on the current tab's list. Without a mail master there is no pane; the dialog is still
// built, and fe_OpenSubscribeDialog then deletes it.
VOR_SubscribeDialog::VOR_SubscribeDialog(Widget parent, VOR_Frame* frame, ViewContext* context, MSG_Host* host)
    : VOR_Dialog(parent, "SubscribeDialog", true, true, false, false, true, false), frame_(frame) {
  // Motif by default unmanages a dialog when one of its buttons is activated. Here the dialog
  // stays up until ok() or cancel() deletes it.
  XtVaSetValues(dialog_, XmNautoUnmanage, False, nullptr);
  // The lists load in a context of the dialog's own, so that Stop and the
  // pane's mode changes leave the parent window's loads alone.
  context_ = MSG_NewProgressContext();
  // Records whether the context must be freed by the destructor. When none could be made, the
  // caller's context is borrowed and must not be freed here.
  ownContext_ = context_ != nullptr;
  if (!context_) context_ = context;
  current_ = this;
  MSG_Master* master = fe_EnsureMailMaster();
  pane_ = master ? MSG_NewSubscribePane(context_, master, host) : nullptr;
  if (pane_) MSG_AttachFrontEndView(pane_, nullptr);
  // The first call, with no array, only gives the count; the second fills hosts_. The order of
  // hosts_ is also the order of the combo box items, which chooseHost relies on.
  int32_t n = master ? MSG_ListSubscribableHosts(master, nullptr, 0) : 0;
  hosts_.resize(static_cast<size_t>(n));
  if (n) MSG_ListSubscribableHosts(master, hosts_.data(), n);

  Arg args[] = {{const_cast<char*>(XmNtabPlacement), VorFOLDER_TOP}};
  folder_ = VorCreateFolder(dialog_, "subscribeFolder", args, XtNumber(args));
  XtAddCallback(folder_, XmNactivateCallback, TabActivated, this);
  makeTab(0, "allForm", "All");
  makeTab(1, "searchForm", "Search");
  makeTab(2, "newForm", "New");
  XtManageChild(folder_);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  XtAddCallback(dialog_, XmNdestroyCallback, Gone, this);
  selectTab(0);
  if (pane_) {
    static const MSG_SubscribeCallbacks callbacks = {ListWanted, ListChanged};
    MSG_SubscribeSetCallbacks(pane_, &callbacks, this);
  }
  refill();
  updateButtons();
}

// The order matters: current_ is cleared first so that a line notice arriving during the teardown
// finds no dialog, the loads are stopped before the pane is disposed of, and the context the pane
// was created on is freed last.
VOR_SubscribeDialog::~VOR_SubscribeDialog() {
  if (current_ == this) current_ = nullptr;
  if (pane_) {
    if (context_) NET_StopWindowLoadsQuiet(context_);
    MSG_SubscribeCancel(pane_);
    MSG_DisposePane(pane_);
    pane_ = nullptr;
  }
  if (ownContext_) MSG_FreeProgressContext(context_);
  // The base destroys the shell unless it went first.
  if (!gone_ && dialog_) XtRemoveCallback(dialog_, XmNdestroyCallback, Gone, this);
}

// Builds one page from top to bottom, index 0 being All, 1 Search and 2 New. The variable top is
// the widget that the next row hangs below, so it has to move on as rows are added: All has its
// action row above the server row, Search has it below.
void VOR_SubscribeDialog::makeTab(int index, const char* formName, const char* label) {
  Tab& t = tabs_[index];
  XmString text = XmStringCreateLocalized(const_cast<char*>(label));
  t.page = VorFolderAddNamedTabForm(folder_, formName, text, &t.tab);
  XmStringFree(text);
  auto row = [&](const char* name, Widget above) {
    return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, t.page, XmNorientation, XmHORIZONTAL,
                                   XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                   XmNtopAttachment, above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above,
                                   nullptr);
  };
  Widget top = nullptr;
  if (index == 2)
    top = XtVaCreateManagedWidget("subNewInfoLabel", xmLabelWidgetClass, t.page, XmNleftAttachment, XmATTACH_FORM,
                                  XmNtopAttachment, XmATTACH_FORM, nullptr);
  if (index == 0) {
    top = row("actionForm", nullptr);
    t.buttons["addNewsServer"] = Button(top, "addNewsServer", ButtonActivated, this);
  }
  Widget data = row("dataForm", top);
  XtVaCreateManagedWidget("serverLabel", xmLabelWidgetClass, data, nullptr);
  t.combo = VorCreateDropDownList(data, "serverCombo", 30, 5, nullptr, 0);
  XtManageChild(t.combo);
  VorComboBoxAddSelectionCallback(t.combo, HostPicked, this);
  if (index == 0 || index == 1) {
    XtVaCreateManagedWidget(index == 0 ? "newsgroupLabel" : "searchLabel", xmLabelWidgetClass, data, nullptr);
    t.entry = XtVaCreateManagedWidget(index == 0 ? "newsgroupText" : "searchText", xmTextFieldWidgetClass, data,
                                      XmNcolumns, 24, nullptr);
    if (index == 0) {
      XtAddCallback(t.entry, XmNvalueChangedCallback, EntryChanged, this);
      XtAddCallback(t.entry, XmNactivateCallback, EntryActivated, this);
    } else {
      XtAddCallback(t.entry, XmNactivateCallback, SearchActivated, this);
    }
  }
  top = data;
  if (index == 1) {
    top = row("actionForm", data);
    t.buttons["search"] = Button(top, "search", ButtonActivated, this);
  }
  Widget buttons = XtVaCreateManagedWidget("buttonForm", xmRowColumnWidgetClass, t.page, XmNorientation, XmVERTICAL,
                                           XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET,
                                           XmNtopWidget, top, XmNpacking, XmPACK_COLUMN, nullptr);
  // Each name other than a separator becomes both the widget's name and its key in t.buttons.
  // ButtonActivated reads the command back from the widget name, so a new button needs a name that
  // commandEnabled and runCommand know.
  std::vector<const char*> names = {"setSubscribe", "clearSubscribe", "sep1"};
  if (index == 0) names.insert(names.end(), {"fetchGroupList", "expandAll", "collapseAll", "sep2"});
  if (index == 2) names.insert(names.end(), {"getNewGroups", "clearNewGroups", "sep2"});
  names.push_back("stopLoading");
  for (const char* name : names) {
    if (strncmp(name, "sep", 3) == 0) XtVaCreateManagedWidget(name, xmSeparatorWidgetClass, buttons, nullptr);
    else t.buttons[name] = Button(buttons, name, ButtonActivated, this);
  }
  static const char* const kLists[] = {"subscribeAllList", "subscribeSearchList", "subscribeNewList"};
  Arg largs[] = {{const_cast<char*>(XmNvisibleItemCount), 15},
                 {const_cast<char*>(XmNselectionPolicy), XmEXTENDED_SELECT},
                 {const_cast<char*>(XmNscrollBarDisplayPolicy), XmSTATIC}};
  t.list = XmCreateScrolledList(t.page, const_cast<char*>(kLists[index]), largs, XtNumber(largs));
  // XmCreateScrolledList returns the list inside a scrolled window, and that window is the form's
  // child, so the attachments go on the parent. The button column must already exist, as the
  // list's right edge is attached to it.
  XtVaSetValues(XtParent(t.list), XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                top, XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, buttons,
                nullptr);
  XtAddCallback(t.list, XmNdefaultActionCallback, DoubleClicked, this);
  XtAddCallback(t.list, XmNextendedSelectionCallback, SelectionChanged, this);
  XtManageChild(t.list);
  XtManageChild(t.page);
}

// Gives null for a button that this tab does not have, such as "search" on tab 0. The caller must
// pass a tab from 0 to 2.
Widget VOR_SubscribeDialog::button(int tab, const char* name) const {
  auto it = tabs_[tab].buttons.find(name);
  return it == tabs_[tab].buttons.end() ? nullptr : it->second;
}

void VOR_SubscribeDialog::fillCombo(int index) {
  std::vector<const char*> labels;
  for (MSG_Host* h : hosts_) labels.push_back(MSG_HostLabel(h));
  VorComboBoxSetItems(tabs_[index].combo, labels.data(), nullptr, static_cast<int>(labels.size()));
  MSG_Host* shown = pane_ ? MSG_SubscribePaneHost(pane_) : nullptr;
  // Combo positions start at 1, so hosts_[2] is selected as position 3. If the pane's host is not
  // in hosts_, no selection is made.
  for (size_t i = 0; i < hosts_.size(); ++i)
    if (hosts_[i] == shown) VorComboBoxSelectPos(tabs_[index].combo, static_cast<int>(i) + 1);
}

// Sets tab_ first, because the list, selection and button methods all work on the current tab. The
// pane is shared by the tabs, so its mode has to change with them before the rows are read again.
void VOR_SubscribeDialog::selectTab(int index) {
  if (index < 0 || index > 2) return;
  tab_ = index;
  if (XtIsRealized(folder_)) XtVaSetValues(folder_, XmNactiveTab, index, nullptr);
  if (Widget e = tabs_[index].entry) XmProcessTraversal(e, XmTRAVERSE_CURRENT);
  fillCombo(index);
  if (pane_) {
    MSG_SubscribeSetMode(pane_, index);
    if (index == 2) runCommand("getNewGroups");
  }
  // runCommand redraws only when its command was enabled, and only the New tab calls it here, so
  // the redraw is repeated for the other cases.
  refill();
  updateButtons();
}

// Returns pane line numbers, one less than Motif's positions: a selected first row gives 0. Motif
// allocates the position array only when it returns true, and it is the caller's to free.
std::vector<int32_t> VOR_SubscribeDialog::selection() const {
  int* positions = nullptr;
  int count = 0;
  std::vector<int32_t> out;
  if (XmListGetSelectedPos(tabs_[tab_].list, &positions, &count)) {
    for (int i = 0; i < count; ++i) out.push_back(positions[i] - 1);
    XtFree(reinterpret_cast<char*>(positions));
  }
  return out;
}

// Makes the line the only selected one, or clears the selection when the line is negative.
// SelectionChanged is not called, because the notify argument is False.
void VOR_SubscribeDialog::selectLine(int32_t line) {
  Widget list = tabs_[tab_].list;
  XmListDeselectAllItems(list);
  if (line < 0) return;
  XmListSelectPos(list, line + 1, False);
  int visible = 0, top = 0;
  XtVaGetValues(list, XmNvisibleItemCount, &visible, XmNtopItemPosition, &top, nullptr);
  if (line + 1 < top || line + 1 >= top + visible) XmListSetPos(list, line + 1);
}

// Rebuilds the current tab's list from the pane's records. Any call made while a rebuild is
// running returns at once, so the rows are never replaced halfway through. If the records cannot
// be read, the list ends up empty.
void VOR_SubscribeDialog::refill() {
  if (filling_) return;
  filling_ = true;
  Widget list = tabs_[tab_].list;
  // The selection has to be read before the rows are deleted, since deleting them clears it.
  std::vector<int32_t> keep = selection();
  int32_t n = pane_ ? MSG_LineCount(pane_) : 0;
  std::vector<MSG_SubscribeLineRecord> records(static_cast<size_t>(n));
  if (n && !MSG_SubscribeLineInfo(pane_, 0, n, records.data())) n = 0;
  bool news = pane_ && MSG_HostIsNews(MSG_SubscribePaneHost(pane_));
  std::vector<XmString> items;
  for (int32_t i = 0; i < n; ++i)
    items.push_back(XmStringCreateLocalized(const_cast<char*>(RowText(records[static_cast<size_t>(i)], news).c_str())));
  XmListDeleteAllItems(list);
  // The unselected form keeps Motif from matching new rows against its selected items, and
  // position 0 appends at the end. The list copies the strings, so they are freed right after.
  if (!items.empty()) XmListAddItemsUnselected(list, items.data(), static_cast<int>(items.size()), 0);
  for (XmString s : items) XmStringFree(s);
  for (int32_t line : keep)
    if (line < n) XmListSelectPos(list, line + 1, False);
  filling_ = false;
}

// Decides both whether a button is sensitive and whether runCommand may act. Search is off while
// the context has loads, and stopLoading is on only then. Pane commands are judged by the pane
// against the selected lines, and enabled starts as false, so a command stays off unless the pane
// turns it on.
bool VOR_SubscribeDialog::commandEnabled(const char* name) {
  if (strcmp(name, "stopLoading") == 0) return context_ && NET_WindowHasLoads(context_);
  if (strcmp(name, "search") == 0) return pane_ && !(context_ && NET_WindowHasLoads(context_));
  if (strcmp(name, "addNewsServer") == 0) return true;
  int32_t number = PaneCommand(name);
  if (!pane_ || number < 0) return false;
  std::vector<int32_t> lines = selection();
  bool enabled = false;
  MSG_QueryCommandState(pane_, number, lines.empty() ? nullptr : lines.data(), static_cast<int32_t>(lines.size()),
                        &enabled, nullptr, nullptr, nullptr);
  return enabled;
}

// Touches only the current tab's buttons; those of the other tabs are brought up to date when
// selectTab switches to them.
void VOR_SubscribeDialog::updateButtons() {
  for (auto& [name, widget] : tabs_[tab_].buttons) XtSetSensitive(widget, commandEnabled(name.c_str()));
}

// Checks the command again even for buttons, because Enter in a text field and calls from within
// the dialog come here too. Returns false, with nothing redrawn, when the command is disabled.
bool VOR_SubscribeDialog::runCommand(const char* name) {
  if (!commandEnabled(name)) return false;
  if (strcmp(name, "stopLoading") == 0) {
    NET_StopWindowLoads(context_, false);
  } else if (strcmp(name, "search") == 0) {
    char* text = XmTextFieldGetString(tabs_[1].entry);
    MSG_SubscribeSearch(pane_, text ? text : "");
    XtFree(text);
  } else if (strcmp(name, "addNewsServer") == 0) {
    Widget parent = frame_ ? frame_->mainWidget() : XtParent(dialog_);
    MSG_NewsHost* host = fe_RunAddNewsServerDialog(parent, frame_);
    if (host && pane_) {
      // The list of hosts is read again before the switch so that fillCombo can find the new
      // server in it and show it as selected.
      MSG_Master* master = fe_EnsureMailMaster();
      int32_t n = MSG_ListSubscribableHosts(master, nullptr, 0);
      hosts_.resize(static_cast<size_t>(n));
      if (n) MSG_ListSubscribableHosts(master, hosts_.data(), n);
      MSG_SubscribeSetHost(pane_, host);
      fillCombo(tab_);
      hostChanged();
    }
  } else {
    int32_t number = PaneCommand(name);
    // Clearing the selection here means the fetch is sent with no lines. It happens after the
    // enabled check, which still saw the user's selection.
    if (number == subcmd::kFetchList) XmListDeselectAllItems(tabs_[tab_].list);
    std::vector<int32_t> lines = selection();
    MSG_RunPaneCommand(pane_, number, lines.empty() ? nullptr : lines.data(), static_cast<int32_t>(lines.size()));
  }
  refill();
  updateButtons();
  return true;
}

// Brings the dialog in line with the pane's new host; the caller must already have set it with
// MSG_SubscribeSetHost.
void VOR_SubscribeDialog::hostChanged() {
  bool news = pane_ && MSG_HostIsNews(MSG_SubscribePaneHost(pane_));
  // Only the first two tabs have a text field. The fields can be used on news hosts alone and are
  // emptied on each change, as their text belonged to the previous host.
  for (int i = 0; i < 2; ++i) {
    Widget e = tabs_[i].entry;
    XmTextFieldSetString(e, const_cast<char*>(""));
    XtVaSetValues(e, XmNeditable, news, XmNcursorPositionVisible, news, nullptr);
    XtSetSensitive(e, news);
  }
  if (tab_ == 0) runCommand("fetchGroupList");
  else if (tab_ == 1) runCommand("search");
  else runCommand("getNewGroups");
  // Needed even after runCommand, which returns without redrawing if the command is disabled; the
  // old host's rows would then stay on screen.
  refill();
  updateButtons();
}

void VOR_SubscribeDialog::chooseHost(int index) {
  if (!pane_ || index < 0 || index >= static_cast<int>(hosts_.size())) return;
  // Picking the host already shown does nothing, so the text fields keep their contents and
  // nothing is fetched again.
  if (hosts_[static_cast<size_t>(index)] == MSG_SubscribePaneHost(pane_)) return;
  MSG_SubscribeSetHost(pane_, hosts_[static_cast<size_t>(index)]);
  hostChanged();
}

// Type-ahead for the All tab: looks up the line for the typed text and selects it. An empty field
// gives -1, which clears the selection.
void VOR_SubscribeDialog::entryChanged() {
  if (!pane_) return;
  char* text = XmTextFieldGetString(tabs_[0].entry);
  int32_t line = text && *text ? MSG_SubscribeFindLine(pane_, text) : -1;
  XtFree(text);
  // Refilling deletes and re-adds the rows, so the line is selected and scrolled into view only
  // afterwards.
  refill();
  selectLine(line);
  updateButtons();
}

void VOR_SubscribeDialog::ok() {
  if (context_ && NET_WindowHasLoads(context_)) NET_StopWindowLoads(context_, false);
  // The commit must come before the delete, because the destructor calls MSG_SubscribeCancel on
  // the pane. After the delete no member may be touched, here or in OkCallback.
  if (pane_) MSG_SubscribeCommit(pane_);
  delete this;
}

void VOR_SubscribeDialog::cancel() {
  if (pane_) MSG_SubscribeCancel(pane_);
  delete this;
}

// Line notices carry only a pane, so the dialog is found through current_. Notices for other
// panes, or with no dialog open, are ignored.
void VOR_SubscribeDialog::PaneLinesChanged(MSG_Pane* pane) {
  if (current_ && current_->pane_ == pane) {
    current_->refill();
    current_->updateButtons();
  }
}

void VOR_SubscribeDialog::TabActivated(Widget, XtPointer closure, XtPointer data) {
  auto* cb = static_cast<VorFolderCallbackStruct*>(data);
  if (cb) static_cast<VOR_SubscribeDialog*>(closure)->selectTab(cb->pos);
}

void VOR_SubscribeDialog::ButtonActivated(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_SubscribeDialog*>(closure)->runCommand(XtName(w));
}

void VOR_SubscribeDialog::EntryChanged(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubscribeDialog*>(closure)->entryChanged();
}

void VOR_SubscribeDialog::EntryActivated(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubscribeDialog*>(closure)->runCommand("toggleSubscribe");
}

void VOR_SubscribeDialog::SearchActivated(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubscribeDialog*>(closure)->runCommand("search");
}

// Acts on the row that was clicked, not on the selection as runCommand does. Rows with bit 0x40000
// are opened or closed, on any kind of host; the others have their subscription toggled.
void VOR_SubscribeDialog::DoubleClicked(Widget, XtPointer closure, XtPointer data) {
  auto* self = static_cast<VOR_SubscribeDialog*>(closure);
  auto* cb = static_cast<XmListCallbackStruct*>(data);
  if (!self->pane_ || !cb) return;
  int32_t line = cb->item_position - 1;
  MSG_SubscribeLineRecord r{};
  if (!MSG_SubscribeLineInfo(self->pane_, line, 1, &r)) return;
  if (r.flags & 0x40000) {
    int32_t delta = 0;
    MSG_ToggleLineOpen(self->pane_, line, &delta);
  } else {
    MSG_RunPaneCommand(self->pane_, subcmd::kToggle, &line, 1);
  }
  self->refill();
  self->selectLine(line);
  self->updateButtons();
}

void VOR_SubscribeDialog::SelectionChanged(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SubscribeDialog*>(closure);
  std::vector<int32_t> lines = self->selection();
  MSG_SubscribeLineRecord r{};
  // A click copies the line's name into the type-ahead field.
  if (self->tab_ == 0 && lines.size() == 1 && MSG_SubscribeLineInfo(self->pane_, lines[0], 1, &r) &&
      !(r.flags & 0x40000)) {
    // XmTextFieldSetString calls the value-changed callback, so EntryChanged is taken off while
    // the name is copied. Otherwise a click would start a type-ahead search, a refill and a new
    // selection.
    XtRemoveCallback(self->tabs_[0].entry, XmNvalueChangedCallback, EntryChanged, self);
    XmTextFieldSetString(self->tabs_[0].entry, r.name);
    XtAddCallback(self->tabs_[0].entry, XmNvalueChangedCallback, EntryChanged, self);
  }
  self->updateButtons();
}

void VOR_SubscribeDialog::HostPicked(Widget, XtPointer closure, XtPointer data) {
  auto* cb = static_cast<VorComboBoxCallbackStruct*>(data);
  // The combo box counts from 1: its position 3 is hosts_[2]. chooseHost drops an index outside
  // the list.
  if (cb) static_cast<VOR_SubscribeDialog*>(closure)->chooseHost(cb->itemPosition - 1);
}

void VOR_SubscribeDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubscribeDialog*>(closure)->ok();
}

void VOR_SubscribeDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_SubscribeDialog*>(closure)->cancel();
}

// Runs when the shell is destroyed from outside, for example with its parent. Clearing the widget
// pointers and setting gone_ keeps the destructor from removing a callback on a widget that is
// already going away.
void VOR_SubscribeDialog::Gone(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SubscribeDialog*>(closure);
  self->gone_ = true;
  self->dialog_ = nullptr;
  self->ok_ = self->cancel_ = nullptr;
  // The shell's own destruction deletes the dialog after this.
}

// Called by the pane when it wants the group list. The request is honoured only on the All tab; on
// the others it is dropped.
void VOR_SubscribeDialog::ListWanted(void* data) {
  auto* self = static_cast<VOR_SubscribeDialog*>(data);
  if (self->tab_ == 0) self->runCommand("fetchGroupList");
}

void VOR_SubscribeDialog::ListChanged(void* data) {
  auto* self = static_cast<VOR_SubscribeDialog*>(data);
  self->refill();
  self->updateButtons();
}

// Keeps to one dialog at a time: an open one is deleted first, without a commit. Returns null when
// no pane could be made; otherwise the dialog owns itself and is deleted by OK, Cancel, its
// shell's destruction or the next call here.
VOR_SubscribeDialog* fe_OpenSubscribeDialog(VOR_Frame* parentFrame, Widget parent, ViewContext* context,
                                            MSG_Host* host) {
  delete VOR_SubscribeDialog::current();
  auto* dialog = new VOR_SubscribeDialog(parent, parentFrame, context, host);
  if (!dialog->pane()) {
    delete dialog;
    return nullptr;
  }
  dialog->manage();
  return dialog;
}

namespace {

// The IMAP upgrade lets the user choose the folders: the dialog over the
// window of the context, on that host.
int OpenSubscribeOnHost(void* mailRoot, ViewContext* context, const char* hostName) {
  ViewContext* top = context ? XP_TopContext(context) : nullptr;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  auto* master = static_cast<MSG_Master*>(mailRoot);
  if (!frame || !frame->mainWidget() || !master) return 0;
  MSG_Host* host = hostName ? master->ImapHostTable()->FindHost(hostName) : nullptr;
  return fe_OpenSubscribeDialog(frame, frame->mainWidget(), top, host) ? 1 : 0;
}

}  // namespace

void XM_InstallSubscribeSlots() {
  // The empty initializer leaves every other entry null, so this table offers openSubscribeOnHost
  // alone.
  FE_MailOps ops = {};
  ops.openSubscribeOnHost = OpenSubscribeOnHost;
  FE_InstallMailOps(ops);
}
