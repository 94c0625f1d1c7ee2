// The filter list and the filter rules editor. The list dialog owns the
// open filter list until OK saves it or Cancel discards it; the editor
// builds a complete new filter at OK and only then puts it into the list,
// so a failed OK leaves the list as it was. Rule values go to the back end
// as data.
#include "xmail/xmfilter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgspane.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgsearch.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_date.h"
#include "runtime/xp_file.h"
#include "xdialogs/dialogs.h"
#include "xframe/command.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfolderprompt.h"
#include "xmail/xmfront.h"
#include "xmail/xmhdredit.h"
#include "xmail/xmwindows.h"

// Lets the user order, switch, delete and edit the message filters of one folder, and build a
// filter from rule rows plus an action. The list view opens a folder's filter list and draws it
// through an outliner whose rows are looked up live in that list; the editor borrows the same list
// pointer, so the list must stay open while an editor is up. At OK the editor inserts or replaces
// one filter and broadcasts listChanged, which the editor's dialog passes to the list dialog, and
// that redraws the view. Removed filters are parked in the view until their memory can be
// released.
VOR_MailFilterDlg* VOR_MailFilterDlg::current_ = nullptr;
VOR_MailFilterRulesDlg* VOR_MailFilterRulesDlg::current_ = nullptr;
// Broadcast by applyFilter after the list has changed. The data is a row index packed into a
// pointer, or -1 when a filter was appended.
const char* VOR_MailFilterRulesView::listChanged = "VOR_MailFilterRulesView::listChanged";

namespace {

// The widget takes its own copy of the compound string, so ours is freed straight after. A null
// text gives an empty label.
void SetLabel(Widget w, const char* text) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// XtVaGetValues hands back a copy of a Motif label string, which the caller must free, and
// XmStringGetLtoR allocates the text as well. Both are released here once the result is in a
// std::string; a label without text gives "".
std::string LabelText(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text = nullptr;
  if (s) XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
  if (s) XmStringFree(s);
  std::string out = text ? text : "";
  XtFree(text);
  return out;
}

// Month, day and year in local time, zero-padded: the starting text of a date rule. It is the same
// form as DateText gives, and what stands in the field at OK goes through XP_ParseDateText. The
// result is empty if the local time can't be worked out.
std::string Today() {
  const time_t now = time(nullptr);
  struct tm parts {};
  char text[32] = "";
  if (localtime_r(&now, &parts)) strftime(text, sizeof text, "%m/%d/%Y", &parts);
  return text;
}

std::string DateText(time_t t) {
  struct tm parts {};
  char text[32] = "";
  if (localtime_r(&t, &parts)) strftime(text, sizeof text, "%m/%d/%Y", &parts);
  return text;
}

// Xt destroys in two phases: during event dispatch a destroyed widget stays among its parent's
// children, only marked, until the dispatch ends. Menu lookups that follow a rebuild inside a
// callback need this test, or they would pick an entry that is about to vanish.
bool Live(Widget w) { return w && !w->core.being_destroyed; }

void EmptyMenu(Widget menu) {
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  // The children array belongs to the menu and shrinks as widgets go when destruction is
  // immediate, so the loop runs over a copy.
  std::vector<Widget> copy(children, children + n);
  for (Widget c : copy) XtDestroyWidget(c);
}

// Menu user data: the row number from 1 (0 for actions) in the high half,
// the code in the low half.
XtPointer Pair(int row, int32_t code) {
  // Row 2 with code 5 becomes 0x20005; RowOf shifts it back to 2 and CodeOf masks out 5. Codes
  // come back as 0 to 65535, so a negative code does not survive: -1 returns as 65535.
  return reinterpret_cast<XtPointer>((static_cast<intptr_t>(row) << 16) | (code & 0xffff));
}
int RowOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<int>(reinterpret_cast<intptr_t>(data) >> 16);
}
int32_t CodeOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(data) & 0xffff);
}

Widget MenuButton(Widget menu, const char* name, const char* label, XtPointer data, XtCallbackProc callback,
                  XtPointer closure) {
  // A null label leaves the gadget the label its resources give it, which the header-editing entry
  // relies on. The user data is set before the button is managed, because the callbacks know their
  // row and code only from it.
  Widget b = XmCreatePushButtonGadget(menu, const_cast<char*>(name), nullptr, 0);
  if (label) SetLabel(b, label);
  XtVaSetValues(b, XmNuserData, data, nullptr);
  if (callback) XtAddCallback(b, XmNactivateCallback, callback, closure);
  XtManageChild(b);
  return b;
}

// The pulldown has to exist first, since the option menu receives it as a creation argument. The
// built-in label is hidden because the forms place labels of their own. The option menu is
// returned unmanaged; the caller attaches it and decides when it shows.
Widget OptionMenu(Widget parent, const char* name, Widget* pulldown) {
  *pulldown = XmCreatePulldownMenu(parent, const_cast<char*>(name), nullptr, 0);
  Arg args[1];
  XtSetArg(args[0], XmNsubMenuId, *pulldown);
  Widget opt = XmCreateOptionMenu(parent, const_cast<char*>(name), args, 1);
  if (Widget label = XmOptionLabelGadget(opt)) XtUnmanageChild(label);
  return opt;
}

// The button of the menu whose code (and, for custom headers, label) is
// given; null when none.
Widget ButtonWithCode(Widget menu, int32_t code, const char* label = nullptr) {
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i) {
    Widget c = children[i];
    // Separators carry no code, entries being destroyed are leftovers of a rebuild, and
    // "editHdrBtn" is a command rather than a choice. Without a label the first entry with the
    // code wins, which for custom headers may not be the one meant.
    if (XmIsSeparatorGadget(c) || !Live(c) || strcmp(XtName(c), "editHdrBtn") == 0) continue;
    if (CodeOf(c) == code && (!label || LabelText(c) == label)) return c;
  }
  return nullptr;
}

// This may return the header-editing entry when a menu holds nothing else. chooseAttribute then
// does nothing with its code, because ButtonWithCode skips that entry.
Widget FirstButton(Widget menu) {
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i)
    if (!XmIsSeparatorGadget(children[i]) && Live(children[i])) return children[i];
  return nullptr;
}

bool IsNews(MSG_FolderInfo* folder) { return folder && (folder->FlagWord() & 0x3); }

// Folders whose filters can be edited: the Inbox and news hosts' heading
// lines; their parents are headings.
int ListFilter(MSG_FolderInfo* folder) {
  if (!folder) return 0;
  // The results tell the dropdown how to show a folder: 7 as a choice, 3 as a heading, 0 not at
  // all. The choice test comes first, so a folder flagged 0x1000 gives 7 even at depth 1, where
  // the second test could make it a heading.
  const uint32_t flags = folder->FlagWord();
  if (flags & (0x1000 | 0x100000)) return 7;
  if (!(flags & 0x1) && ((flags & 0x40000) || (!(flags & 0x2) && folder->TreeDepth() == 1))) return 3;
  return 0;
}

// Move targets: mail folders, the servers' lines only as headings.
int TargetFilter(MSG_FolderInfo* folder) {
  // Depth 1 is a server's line, so it gives 3 and can't be chosen, while a mail folder at depth 2
  // or deeper gives 7.
  if (!folder || !(folder->FlagWord() & 0x4)) return 0;
  return folder->TreeDepth() == 1 ? 3 : 7;
}

// Finds the first folder flagged 0x1000, asking for at most one. The result is null when there is
// no mail master, no folder tree or no such folder, so callers test it.
MSG_FolderInfo* InboxFolder() {
  MSG_Master* master = fe_EnsureMailMaster();
  MSG_FolderInfo* inbox = nullptr;
  if (master && master->FolderTreeRoot()) master->FolderTreeRoot()->GatherByFlags(0x1000, &inbox, 1);
  return inbox;
}

// One width for each column; the count has to agree with the 3 passed to the outliner and with the
// names in columnName.
const int kFilterWidths[] = {6, 30, 6};

}  // namespace

// ---- the filter list ---------------------------------------------------------------------------

VOR_MailFilterView::VOR_MailFilterView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                       ViewContext* context, MSG_Pane* pane)
    : VOR_MNListView(topComponent, parentView, context, nullptr), dialogPane_(pane) {
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, parent, XmNwidth, 500, XmNheight, 300, nullptr);
  setMainWidget(form);
  Widget top = XtVaCreateManagedWidget("toprow", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget label = XtVaCreateManagedWidget("dropdownLabel", xmLabelWidgetClass, top, XmNleftAttachment, XmATTACH_FORM,
                                         XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // The dropdown is tied to its widget and goes when that is destroyed, so the destructor leaves
  // it alone. The outliner, by contrast, is deleted there by hand.
  picker_ = new VOR_FolderDropdown(topComponent, top);
  picker_->deleteOnWidgetDestroy();
  picker_->setFilter(ListFilter);
  XtVaSetValues(picker_->mainWidget(), XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  picker_->manage();
  onServer_ = XtVaCreateManagedWidget("onserver", xmPushButtonWidgetClass, top, XmNrightAttachment, XmATTACH_FORM,
                                      XmNtopAttachment, XmATTACH_FORM, XmNsensitive, False, nullptr);
  Widget listLabel =
      XtVaCreateManagedWidget("outlinerLabel", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                              XmNtopWidget, top, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget column = XtVaCreateManagedWidget("btnrowcol", xmRowColumnWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, listLabel, XmNrightAttachment, XmATTACH_FORM, nullptr);
  new_ = XtVaCreateManagedWidget("newFilter", xmPushButtonWidgetClass, column, nullptr);
  edit_ = XtVaCreateManagedWidget("editFilter", xmPushButtonWidgetClass, column, nullptr);
  delete_ = XtVaCreateManagedWidget("delFilter", xmPushButtonWidgetClass, column, nullptr);
  log_ = XtVaCreateManagedWidget("logbtn", xmToggleButtonWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                                 XmNbottomAttachment, XmATTACH_FORM, nullptr);
  viewLog_ = XtVaCreateManagedWidget("viewLog", xmPushButtonWidgetClass, form, XmNleftAttachment, XmATTACH_WIDGET,
                                     XmNleftWidget, log_, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget frame =
      XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                              XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, log_, nullptr);
  XtVaCreateManagedWidget("frameTitle", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget descForm = XtVaCreateManagedWidget("descForm", xmFormWidgetClass, frame, nullptr);
  text_ = XtVaCreateManagedWidget("text", xmTextWidgetClass, descForm, XmNeditable, False, XmNrows, 2,
                                  XmNcursorPositionVisible, False, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                  nullptr);
  Widget outlinerForm = XtVaCreateManagedWidget(
      "outlinerForm", xmFormWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, listLabel,
      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, column,
      XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, frame, nullptr);
  Widget order = XtVaCreateManagedWidget("orderBox", xmRowColumnWidgetClass, outlinerForm, XmNrightAttachment,
                                         XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  up_ = XtVaCreateManagedWidget("upArrow", xmPushButtonWidgetClass, order, nullptr);
  down_ = XtVaCreateManagedWidget("downArrow", xmPushButtonWidgetClass, order, nullptr);
  // The outliner calls back into this view for its rows and cells. It is made before openList
  // runs, which reports the row count to it.
  outliner_ = new VOR_Outliner("mailFilterList", this, topComponent, outlinerForm, false, true, 3, 3, kFilterWidths,
                               "mail.mailfilter.outliner_geometry");
  XtVaSetValues(outliner_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, order,
                nullptr);
  outliner_->manage();
  for (Widget b : {new_, edit_, delete_, up_, down_, viewLog_})
    XtAddCallback(b, XmNactivateCallback, ButtonCallback, this);
  XtAddCallback(log_, XmNvalueChangedCallback, LogCallback, this);
  // With nothing selected yet, the buttons that act on a row start out disabled; updateButtons
  // enables them to suit the selection.
  for (Widget b : {up_, down_, delete_, edit_}) XtSetSensitive(b, False);
  // The dropdown is filled before the view subscribes, so a selection made while filling can't
  // reach folderChosen. The first list is opened directly from whatever folder the dropdown then
  // shows.
  picker_->refresh();
  picker_->subscribe(VOR_FolderDropdown::folderSelected, this, PickedHandler);
  openList(picker_->selectedFolder());
}

VOR_MailFilterView::~VOR_MailFilterView() {
  // Unsubscribing comes first, so that no chrome update reaches updateButtons once the outliner is
  // gone. A list still held here was neither saved nor discarded. The parked filters were taken
  // out of it earlier, which is why they are freed separately.
  if (top_) top_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
  delete outliner_;
  outliner_ = nullptr;
  // Closed without OK or Cancel (the window manager): nothing is saved.
  if (list_) MSG_FilterListDiscard(list_);
  list_ = nullptr;
  for (MSG_Filter* f : deleted_) MSG_FilterFree(f);
  deleted_.clear();
}

// A missing list and a failed count both read as 0, so callers can use the number as a bound
// without testing the list first.
int32_t VOR_MailFilterView::filterCount() const {
  int32_t count = 0;
  if (!list_ || MSG_FilterListCount(list_, &count) != FilterError_Success) return 0;
  return count;
}

// Opens the news or the mail filters of the folder, depending on its flags. On failure list_ stays
// as it was, so a caller that switches folders must clear it beforehand and test it afterwards.
// folder_ is set even then, and choosing the same folder again does nothing.
void VOR_MailFilterView::openList(MSG_FolderInfo* folder) {
  folder_ = folder;
  MSG_FilterList* list = nullptr;
  const int32_t kind = IsNews(folder) ? filterListNews : filterListMail;
  if (!folder ||
      MSG_FilterListOpenForPane(dialogPane_, fe_EnsureMailMaster(), folder, kind, &list) != FilterError_Success ||
      !list)
    return;
  list_ = list;
  logging_ = MSG_FilterListLogging(list_);
  // The last argument suppresses the value-changed callback, so showing the stored setting doesn't
  // count as the user toggling it.
  XmToggleButtonSetState(log_, logging_ ? True : False, False);
  outliner_->rowsChanged(0, filterCount(), filterCount());
  if (top_) top_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
  XmTextSetString(text_, const_cast<char*>(""));
}

// Brings the outliner into line with the list. The rows are announced as changed only when their
// number differs; otherwise a redraw is enough. The buttons follow through the chrome broadcast,
// which ChromeHandler turns into updateButtons, or directly when there is no top component.
void VOR_MailFilterView::refresh() {
  const int32_t count = filterCount();
  if (outliner_->rowCount() != count) outliner_->rowsChanged(0, count, count);
  outliner_->redrawAll();
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
  else updateButtons();
}

// Gives -1 when nothing is selected; callers test for that before they index the list.
int VOR_MailFilterView::firstSelected() const {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  return count > 0 ? rows[0] : -1;
}

void VOR_MailFilterView::updateButtons() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  const int32_t total = filterCount();
  if (total == 0 || count == 0) {
    for (Widget b : {up_, down_, delete_, edit_}) XtSetSensitive(b, False);
    return;
  }
  // Moving and editing need exactly one row. With 3 filters, row 0 can only go down, row 2 only
  // up, and row 1 either way.
  const bool one = count == 1;
  XtSetSensitive(up_, one && rows[0] > 0);
  XtSetSensitive(down_, one && rows[0] < total - 1);
  XtSetSensitive(edit_, one);
  XtSetSensitive(delete_, True);
  MSG_Filter* filter = nullptr;
  const char* description = nullptr;
  // The description box follows a single selection; with several rows selected it keeps its text.
  if (one && MSG_FilterListItem(list_, rows[0], &filter) == FilterError_Success &&
      MSG_FilterDescriptionOf(filter, &description) == FilterError_Success)
    XmTextSetString(text_, const_cast<char*>(description ? description : ""));
}

void VOR_MailFilterView::moveFilterUp() {
  const int r = firstSelected();
  // Covers both no selection (-1) and the top row (0), neither of which can move up.
  if (r <= 0 || !list_) return;
  MSG_FilterListShift(list_, r, 0);
  // The selection follows the filter to its new row, so repeated presses keep moving the same one.
  // From row 2 the filter goes to row 1, and row 1 is selected.
  outliner_->selectOnlyRow(r - 1);
  refresh();
}

void VOR_MailFilterView::moveFilterDown() {
  const int r = firstSelected();
  // The last row has nowhere to go: with 3 filters, row 2 fails the test 2 >= 2. An empty list has
  // a limit of -1 and is refused too.
  if (r < 0 || r >= filterCount() - 1 || !list_) return;
  MSG_FilterListShift(list_, r, 1);
  outliner_->selectOnlyRow(r + 1);
  refresh();
}

void VOR_MailFilterView::deleteFilter() {
  const int r = firstSelected();
  MSG_Filter* filter = nullptr;
  // The pointer is fetched before the removal, because afterwards the list can no longer give it.
  if (r < 0 || !list_ || MSG_FilterListItem(list_, r, &filter) != FilterError_Success) return;
  if (MSG_FilterListRemove(list_, r) != FilterError_Success) return;
  // Removal passes the filter to this view. It is kept until OK, a change of folder or the
  // destructor frees it, and must not be freed at any other point, or it would be freed twice.
  deleted_.push_back(filter);
  XmTextSetString(text_, const_cast<char*>(""));
  const int32_t count = filterCount();
  // The old selection is dropped before the rows change, since its row numbers belong to the
  // longer list.
  outliner_->clearSelection();
  outliner_->rowsChanged(0, count, count);
  // The row that moved into the gap is selected, or the new last one. Removing row 0 of 3 selects
  // row 0; removing row 2 leaves 2 filters, so row 1 is selected.
  if (count > 0) outliner_->selectOnlyRow(r < count ? r : count - 1);
  logging_ = MSG_FilterListLogging(list_);
  refresh();
}

void VOR_MailFilterView::newFilterPressed() {
  if (!list_) return;
  // Index -1 with the new flag makes the editor start from defaults and append at OK.
  fe_OpenFilterRulesEditor(VOR_MailFilterDlg::current(), mainWidget(), context_, list_, -1, true);
}

void VOR_MailFilterView::editFilterPressed() {
  const int r = firstSelected();
  MSG_Filter* filter = nullptr;
  if (r < 0 || !list_ || MSG_FilterListItem(list_, r, &filter) != FilterError_Success) return;
  int32_t type = 0;
  // Filters of kinds 2 and 8 are scripts, which the rule rows can't represent, so they are turned
  // away before the editor opens.
  MSG_FilterKind(filter, &type);
  if (type == 2 || type == 8) {
    FE_ShowAlert(context_,
                 "The editing of JavaScript message filters is not available\nin this release of Orchestrelle.");
    return;
  }
  fe_OpenFilterRulesEditor(VOR_MailFilterDlg::current(), mainWidget(), context_, list_, r, false);
}

void VOR_MailFilterView::rowDoubleClicked(int row) {
  outliner_->selectOnlyRow(row);
  editFilterPressed();
}

void VOR_MailFilterView::logToggled(bool on) { logging_ = on; }

void VOR_MailFilterView::viewLogPressed() { MSG_FilterLogOpen(context_); }

void VOR_MailFilterView::folderChosen(MSG_FolderInfo* folder) {
  // Choosing the folder already shown must not reopen its list, since that would close the one
  // being edited.
  if (!folder || folder == folder_) return;
  // The list of the folder being left is written at once rather than at OK, so a later Cancel
  // covers only the list then open.
  if (list_) MSG_FilterListSaveAndFree(list_);
  list_ = nullptr;
  for (MSG_Filter* f : deleted_) MSG_FilterFree(f);
  deleted_.clear();
  outliner_->clearSelection();
  openList(folder);
  // openList left nothing behind, so the rows of the previous folder have to be cleared or the
  // outliner would go on asking for them.
  if (!list_) {
    outliner_->rowsChanged(0, 0, 0);
    refresh();
    return;
  }
  if (filterCount() > 0) outliner_->selectOnlyRow(0);
  else XmTextSetString(text_, const_cast<char*>(""));
  refresh();
}

// Runs after the editor has changed the list. A negative index means the number of rows may
// differ, so all are announced again; otherwise only the edited row is redrawn. An index past the
// end redraws no row.
void VOR_MailFilterView::listChanged(int32_t index) {
  const int32_t count = filterCount();
  if (index < 0) outliner_->rowsChanged(0, count, count);
  else if (index < count) outliner_->redrawRow(index);
  if (list_) {
    logging_ = MSG_FilterListLogging(list_) || logging_;
    XmToggleButtonSetState(log_, logging_ ? True : False, False);
  }
  refresh();
}

int32_t VOR_MailFilterView::okPressed() {
  if (!list_) return FilterError_NullPointer;
  // The logging choice lives only in this view until now, and it has to be put into the list
  // before the save, which gives the list up.
  MSG_FilterListSetLogging(list_, logging_);
  // These filters already left the list, so freeing them can't affect what is saved. Clearing the
  // vector keeps the destructor from freeing them again.
  for (MSG_Filter* f : deleted_) MSG_FilterFree(f);
  deleted_.clear();
  const int32_t status = MSG_FilterListSaveAndFree(list_);
  // A list that could not be written stays open for Cancel to discard.
  if (status == FilterError_Success) list_ = nullptr;
  return status;
}

void VOR_MailFilterView::cancelPressed() {
  if (list_) MSG_FilterListDiscard(list_);
  // Clearing the pointer keeps the destructor from discarding the list a second time.
  list_ = nullptr;
}

// The key of a row is its filter's address, so it stays with the filter when that moves up or
// down. Editing replaces the filter with a new object, and a key taken before the edit no longer
// matches a row.
void* VOR_MailFilterView::rowKey(int row) {
  MSG_Filter* filter = nullptr;
  return list_ && MSG_FilterListItem(list_, row, &filter) == FilterError_Success ? filter : nullptr;
}

// A linear search from the top, giving -1 when the filter is no longer in the list.
int VOR_MailFilterView::rowForKey(void* key) {
  const int32_t n = filterCount();
  for (int32_t i = 0; i < n; ++i)
    if (rowKey(i) == key) return i;
  return -1;
}

const char* VOR_MailFilterView::columnName(int column) {
  static const char* const kNames[] = {"Order", "Name", "OnOff"};
  return column >= 0 && column < 3 ? kNames[column] : "";
}

// cellText takes no row of its own: it reads the one remembered here, so this call must come
// before the cells of a row are read.
void* VOR_MailFilterView::acquireRow(int row) {
  acquired_ = row;
  return rowKey(row);
}

// The list is flat, so each row is reported as a leaf at depth 0. Callers may pass null for what
// they don't need.
void VOR_MailFilterView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  if (expandable) *expandable = false;
  if (expanded) *expanded = false;
  if (depth) *depth = 0;
  if (pipes) *pipes = nullptr;
}

const char* VOR_MailFilterView::cellText(int column) {
  // All cells share one buffer, so the returned text holds only until the next call. Emptying it
  // first gives "" for a missing filter or an unknown column. Order counts from 1, so row 0 shows
  // "1"; a name longer than the buffer is cut.
  cell_[0] = 0;
  auto* filter = static_cast<MSG_Filter*>(rowKey(acquired_));
  if (!filter) return cell_;
  if (column == 0) {
    snprintf(cell_, sizeof cell_, "%d", acquired_ + 1);
  } else if (column == 1) {
    const char* name = nullptr;
    MSG_FilterNameOf(filter, &name);
    snprintf(cell_, sizeof cell_, "%s", name ? name : "");
  } else if (column == 2) {
    bool on = false;
    MSG_FilterEnabled(filter, &on);
    snprintf(cell_, sizeof cell_, "%s", on ? "On" : "Off");
  }
  return cell_;
}

const char* VOR_MailFilterView::cellTipText(int row, int column) {
  acquireRow(row);
  const char* text = cellText(column);
  releaseRow();
  // A tip is given only when the cell is too narrow for its text; null means none is wanted. The
  // pointer is to the shared cell buffer, so it must be used before another cell is read.
  return outliner_->textFitsInCell(text, row, column) ? nullptr : text;
}

void VOR_MailFilterView::clicked(OutlinerClickData* click) {
  // A negative row is not a filter, so such clicks are ignored here.
  if (!click || click->row < 0) return;
  if (click->clicks == 2) {
    rowDoubleClicked(click->row);
    return;
  }
  fetchedRow_ = click->row;
  MSG_FilterListItem(list_, click->row, &fetched_);
  // A click in the OnOff column flips the filter in the open list directly, without the editor. As
  // with other changes to the list, it is kept only if the list is saved.
  if (click->column == 2 && fetched_) {
    bool on = false;
    MSG_FilterEnabled(fetched_, &on);
    MSG_FilterSetEnabled(fetched_, !on);
    outliner_->redrawRow(click->row);
  }
  outliner_->selectOnlyRow(click->row);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
  else updateButtons();
}

bool VOR_MailFilterView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // The view answers for the dialog's two buttons itself and leaves the other commands to the base
  // class. commandEnabled and runCommand treat the same pair, so a change here belongs in all
  // three.
  if (VOR_CommandIsOneOf(command, {"dialogOk", "dialogCancel"})) return true;
  return VOR_MNListView::knowsCommand(command, callData, request);
}

bool VOR_MailFilterView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"dialogOk", "dialogCancel"})) return true;
  return VOR_MNListView::commandEnabled(command, callData, request);
}

void VOR_MailFilterView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "dialogOk")) {
    okPressed();
    return;
  }
  if (VOR_CommandIs(command, "dialogCancel")) {
    cancelPressed();
    return;
  }
  VOR_MNListView::runCommand(command, callData, request);
}

void VOR_MailFilterView::ButtonCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MailFilterView*>(closure);
  if (w == self->new_) self->newFilterPressed();
  else if (w == self->edit_) self->editFilterPressed();
  else if (w == self->delete_) self->deleteFilter();
  else if (w == self->up_) self->moveFilterUp();
  else if (w == self->down_) self->moveFilterDown();
  else if (w == self->viewLog_) self->viewLogPressed();
}

void VOR_MailFilterView::LogCallback(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_MailFilterView*>(closure)->logToggled(XmToggleButtonGetState(w) == True);
}

void VOR_MailFilterView::ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MailFilterView*>(self)->updateButtons();
}

void VOR_MailFilterView::PickedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder) {
  static_cast<VOR_MailFilterView*>(self)->folderChosen(static_cast<MSG_FolderInfo*>(folder));
}

// ---- the list dialog ---------------------------------------------------------------------------

VOR_MailFilterDlg::VOR_MailFilterDlg(Widget parent, ViewContext* context, MSG_Pane* pane)
    : VOR_ViewDialog(nullptr, parent, "filterDialog", context, true, true, false, false, true, false) {
  // Recorded before the view is built, because the view passes current() to the editor as its
  // owner.
  current_ = this;
  attachView(new VOR_MailFilterView(this, dialog_, nullptr, context, pane));
  deleteOnWidgetDestroy();
}

VOR_MailFilterDlg::~VOR_MailFilterDlg() {
  // Clears the pointer only if it still means this dialog; a newer one may have taken its place.
  if (current_ == this) current_ = nullptr;
}

void VOR_MailFilterDlg::filterListChanged(int32_t index) {
  if (view_) filterView()->listChanged(index);
}

void VOR_MailFilterDlg::ok() {
  // A list that could not be written is not passed off as saved.
  if (view_ && filterView()->list() && filterView()->okPressed() != FilterError_Success)
    FE_ShowAlert(context_, "The message filters could not be saved.");
}

void VOR_MailFilterDlg::cancel() {
  if (view_) filterView()->cancelPressed();
}

void VOR_MailFilterDlg::ChangedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* index) {
  // Undoes the packing done in applyFilter. Going through intptr_t keeps the sign, so -1 arrives
  // as -1.
  static_cast<VOR_MailFilterDlg*>(self)->filterListChanged(static_cast<int32_t>(reinterpret_cast<intptr_t>(index)));
}

void fe_OpenMailFilterDialog(Widget parent, ViewContext* context, MSG_Pane* pane) {
  // The dialog isn't deleted here: its constructor ties its lifetime to its widget.
  auto* dialog = new VOR_MailFilterDlg(parent, context, pane);
  dialog->manage();
}

// ---- the rules editor --------------------------------------------------------------------------

VOR_MailFilterRulesView::VOR_MailFilterRulesView(VOR_Component* topComponent, Widget parent, ViewContext* context,
                                                 MSG_FilterList* list)
    : VOR_MNView(topComponent, nullptr, context, nullptr), list_(list) {
  form_ = XmCreateForm(parent, const_cast<char*>("editContainer"), nullptr, 0);
  setMainWidget(form_);
  Widget nameLabel = XtVaCreateManagedWidget("filterLabel", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_FORM,
                                             XmNleftAttachment, XmATTACH_FORM, nullptr);
  name_ = fe_NewTextField(form_, "filterName", nullptr, 0);
  XtVaSetValues(name_, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, nameLabel,
                XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(name_);
  Widget criteria = XtVaCreateManagedWidget("criteriaFrame", xmFrameWidgetClass, form_, XmNtopAttachment,
                                            XmATTACH_WIDGET, XmNtopWidget, name_, XmNleftAttachment, XmATTACH_FORM,
                                            XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("criteriaFrameTitle", xmLabelWidgetClass, criteria, XmNchildType, XmFRAME_TITLE_CHILD,
                          nullptr);
  Widget criteriaForm = XtVaCreateManagedWidget("criteriaFrameForm", xmFormWidgetClass, criteria, nullptr);
  Widget anyAll = XmCreateRadioBox(criteriaForm, const_cast<char*>("AnyAllRadioBox"), nullptr, 0);
  XtVaSetValues(anyAll, XmNorientation, XmHORIZONTAL, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                nullptr);
  matchAllW_ = XtVaCreateManagedWidget("matchAll", xmToggleButtonWidgetClass, anyAll, nullptr);
  matchAnyW_ = XtVaCreateManagedWidget("matchAny", xmToggleButtonWidgetClass, anyAll, nullptr);
  XtAddCallback(matchAllW_, XmNvalueChangedCallback, ButtonCallback, this);
  XtAddCallback(matchAnyW_, XmNvalueChangedCallback, ButtonCallback, this);
  XtManageChild(anyAll);
  rulesRC_ = XtVaCreateManagedWidget("rulesRC", xmRowColumnWidgetClass, criteriaForm, XmNtopAttachment, XmATTACH_WIDGET,
                                     XmNtopWidget, anyAll, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                     XmATTACH_FORM, nullptr);
  Widget group = XtVaCreateManagedWidget("commandGrp", xmRowColumnWidgetClass, criteriaForm, XmNorientation,
                                         XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, rulesRC_,
                                         XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  more_ = XtVaCreateManagedWidget("more", xmPushButtonWidgetClass, group, nullptr);
  fewer_ = XtVaCreateManagedWidget("fewer", xmPushButtonWidgetClass, group, nullptr);
  XtAddCallback(more_, XmNactivateCallback, ButtonCallback, this);
  XtAddCallback(fewer_, XmNactivateCallback, ButtonCallback, this);
  Widget action =
      XtVaCreateManagedWidget("actionFrame", xmFrameWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                              criteria, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("actionFrameTitle", xmLabelWidgetClass, action, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget actionForm = XtVaCreateManagedWidget("actionFrameForm", xmFormWidgetClass, action, nullptr);
  thenClause_ = OptionMenu(actionForm, "thenClause", &thenMenu_);
  XtVaSetValues(thenClause_, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  // The count goes in as the room in the array and comes back as the number of entries filled. A
  // failure gives an empty menu, not a half-read one.
  MSG_RuleMenuItem actions[20];
  int32_t actionCount = 20;
  if (MSG_FilterActionMenu(filterInboxRule | filterInboxJavaScript, actions, &actionCount) != FilterError_Success)
    actionCount = 0;
  for (int32_t i = 0; i < actionCount; ++i)
    MenuButton(thenMenu_, "actionBtn", actions[i].name, Pair(0, actions[i].attrib), ActionCallback, this);
  XtManageChild(thenClause_);
  picker_ = new VOR_FolderDropdown(topComponent, actionForm);
  picker_->deleteOnWidgetDestroy();
  picker_->setFilter(TargetFilter);
  picker_->refresh();
  XtVaSetValues(picker_->mainWidget(), XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, thenClause_, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  newFolder_ =
      XtVaCreateManagedWidget("newFolder", xmPushButtonWidgetClass, actionForm, XmNleftAttachment, XmATTACH_WIDGET,
                              XmNleftWidget, picker_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(newFolder_, XmNactivateCallback, ButtonCallback, this);
  priAction_ = OptionMenu(actionForm, "priAction", &priActionMenu_);
  char label[64];
  for (int p = 2; p <= 6; ++p) {
    MSG_PriorityLabel(p, label, sizeof label);
    MenuButton(priActionMenu_, "priBtn", label, Pair(0, p), ValueCallback, this);
  }
  // Attached at the same place as the folder dropdown, next to the action menu. The two never show
  // together, because chooseAction manages one and hides the other.
  XtVaSetValues(priAction_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, thenClause_, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  Widget despLabel = XtVaCreateManagedWidget("despLabel", xmLabelWidgetClass, form_, XmNtopAttachment, XmATTACH_WIDGET,
                                             XmNtopWidget, action, XmNleftAttachment, XmATTACH_FORM, nullptr);
  desc_ = fe_NewTextField(form_, "despField", nullptr, 0);
  XtVaSetValues(desc_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, action, XmNleftAttachment, XmATTACH_WIDGET,
                XmNleftWidget, despLabel, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                nullptr);
  XtManageChild(desc_);
  // Row 0 is made here and is never destroyed, so there is at least one rule. The defaults follow
  // once the menus and buttons they touch exist.
  makeRow(0);
  rows_ = 1;
  updateMoreFewer();
  chooseAction(acMoveToFolder);
  setMatchAll(true);
  XtManageChild(form_);
}

VOR_MailFilterRulesView::~VOR_MailFilterRulesView() = default;

Widget VOR_MailFilterRulesView::priorityEntry(int row, int priority) const {
  const Row& r = row_[row];
  // Only priorities 2, 4 and 6 have a remembered entry; for 3 and 5 the result is null.
  return priority == 2 ? r.lowest : priority == 4 ? r.normal : priority == 6 ? r.highest : nullptr;
}

void VOR_MailFilterRulesView::makeRow(int i) {
  Row& r = row_[i];
  // Starts from a blank row, so nothing is left of one that stood at this index before.
  r = Row();
  char name[32];
  snprintf(name, sizeof name, "formContainer%d", i);
  r.form = XtVaCreateManagedWidget(name, xmFormWidgetClass, rulesRC_, nullptr);
  Widget inner = XtVaCreateManagedWidget("rulesForm", xmFormWidgetClass, r.form, XmNtopAttachment, XmATTACH_FORM,
                                         XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                         XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget first = XtVaCreateManagedWidget("I18nFirst", xmLabelWidgetClass, inner, XmNleftAttachment, XmATTACH_FORM,
                                         XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  r.attrOpt = OptionMenu(inner, "rulesScopeOpt", &r.attrMenu);
  XtVaSetValues(r.attrOpt, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, first, XmNtopAttachment, XmATTACH_FORM,
                nullptr);
  // The extra 32 places are room for custom headers beside the built-in attributes. The count
  // carries the array's size in and the number filled out.
  MSG_SearchMenuItem items[kNumSearchAttributes + 32];
  int count = static_cast<int>(sizeof items / sizeof items[0]);
  if (MSG_GetFilterAttributes(items, &count) != SearchError_Success) count = 0;
  bool separated = false;
  for (int k = 0; k < count; ++k) {
    // One separator goes in front of the first custom header, which presumes that the custom
    // headers come together at the end of the list.
    if (items[k].attrib == attribOtherHeader && !separated) {
      XtManageChild(XmCreateSeparatorGadget(r.attrMenu, const_cast<char*>("_sep"), nullptr, 0));
      separated = true;
    }
    MenuButton(r.attrMenu, "operatorBtn", items[k].name, Pair(i + 1, items[k].attrib), AttrCallback, this);
  }
  XtManageChild(XmCreateSeparatorGadget(r.attrMenu, const_cast<char*>("sep"), nullptr, 0));
  MenuButton(r.attrMenu, "editHdrBtn", nullptr, Pair(i + 1, 0xffff), ButtonCallback, this);
  XtManageChild(r.attrOpt);
  r.opOpt = OptionMenu(inner, "rulesWhereOpt", &r.opMenu);
  XtVaSetValues(r.opOpt, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, r.attrOpt, XmNtopAttachment, XmATTACH_FORM,
                nullptr);
  XtManageChild(r.opOpt);
  Widget colon =
      XtVaCreateManagedWidget("I18nColon", xmLabelWidgetClass, inner, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                              r.opOpt, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  r.text = fe_NewTextField(inner, "rulesText", nullptr, 0);
  XtVaSetValues(r.text, XmNwidth, 120, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, colon, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  // The text field, priority menu and status menu all attach to the colon and so occupy the same
  // spot. None is managed while the row is being built; showValue then shows the one that suits
  // the attribute.
  r.priority = OptionMenu(inner, "priorityLevel", &r.priorityMenu);
  char label[64];
  for (int p = 2; p <= 6; ++p) {
    MSG_PriorityLabel(p, label, sizeof label);
    Widget b = MenuButton(r.priorityMenu, "priBtn", label, Pair(i + 1, p), ValueCallback, this);
    // These three are remembered because showValue hides the extremes for some operators and falls
    // back to the middle one.
    if (p == 2) r.lowest = b;
    if (p == 4) r.normal = b;
    if (p == 6) r.highest = b;
  }
  r.status = OptionMenu(inner, "statusLevel", &r.statusMenu);
  for (uint32_t flag : {1u, 2u}) {
    MSG_StatusText(flag, label, sizeof label);
    MenuButton(r.statusMenu, "statusBtn", label, Pair(i + 1, static_cast<int32_t>(flag)), ValueCallback, this);
  }
  for (Widget w : {r.priority, r.status})
    XtVaSetValues(w, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, colon, XmNtopAttachment, XmATTACH_FORM,
                  nullptr);
  // Choosing the first attribute also fills the operator menu, sets the starting value and decides
  // which value control shows. It comes last because it touches all the widgets made above.
  if (Widget b = FirstButton(r.attrMenu)) chooseAttribute(i, CodeOf(b));
}

void VOR_MailFilterRulesView::destroyRow(int i) {
  // Destroying the form takes the whole row's widgets with it. The record is then blanked so that
  // none of its pointers stay behind.
  if (Live(row_[i].form)) XtDestroyWidget(row_[i].form);
  row_[i] = Row();
}

// The operators on offer depend on the attribute, so the menu is rebuilt at each change of
// attribute and the first entry becomes the operator. Without an Inbox, or when the lookup fails,
// the menu stays empty and the operator is 0.
void VOR_MailFilterRulesView::fillOperators(int i) {
  Row& r = row_[i];
  EmptyMenu(r.opMenu);
  MSG_SearchMenuItem ops[20];
  int count = kNumSearchOperators;
  if (!InboxFolder() || MSG_GetFilterOperators(r.attribute, ops, &count) != SearchError_Success) count = 0;
  for (int k = 0; k < count; ++k)
    MenuButton(r.opMenu, "operatorBtn", ops[k].name, Pair(i + 1, ops[k].attrib), OpCallback, this);
  Widget first = FirstButton(r.opMenu);
  r.op = first ? CodeOf(first) : 0;
  if (first) XtVaSetValues(r.opOpt, XmNmenuHistory, first, nullptr);
}

// Makes an attribute current for a row: menu, stored code, header name, operators, value and value
// control, in that order. Operator and typed text are reset, so anything to be kept must be set
// after this call. A code missing from the menu changes nothing.
void VOR_MailFilterRulesView::chooseAttribute(int i, int32_t code) {
  Row& r = row_[i];
  Widget b = ButtonWithCode(r.attrMenu, code);
  if (!b) return;
  XtVaSetValues(r.attrOpt, XmNmenuHistory, b, nullptr);
  r.attribute = code;
  snprintf(r.header, sizeof r.header, "%s", code == attribOtherHeader ? LabelText(b).c_str() : "");
  fillOperators(i);
  if (code == attribDate) XmTextFieldSetString(r.text, const_cast<char*>(Today().c_str()));
  else XmTextFieldSetString(r.text, const_cast<char*>(""));
  showValue(i);
}

void VOR_MailFilterRulesView::chooseOperator(int i, int32_t code) {
  Row& r = row_[i];
  Widget b = ButtonWithCode(r.opMenu, code);
  // A code not offered for the attribute is ignored, and the row keeps the operator it had.
  // loadFilter relies on this when a stored operator has no entry.
  if (!b) return;
  XtVaSetValues(r.opOpt, XmNmenuHistory, b, nullptr);
  r.op = code;
  showValue(i);
}

void VOR_MailFilterRulesView::showValue(int i) {
  Row& r = row_[i];
  const bool priority = r.attribute == attribPriority, status = r.attribute == attribMsgStatus;
  // "Is empty" compares with nothing, so no text field is shown for it.
  const bool text = !priority && !status && r.op != opIsEmpty;
  if (text) XtManageChild(r.text);
  else XtUnmanageChild(r.text);
  if (priority) {
    XtManageChild(r.priority);
    // Nothing is higher than Highest or lower than Lowest.
    if (r.op == opIsHigherThan) XtUnmanageChild(r.highest);
    else XtManageChild(r.highest);
    if (r.op == opIsLowerThan) XtUnmanageChild(r.lowest);
    else XtManageChild(r.lowest);
    // A value at an extreme may just have lost its entry, so these operators go back to Normal. If
    // Highest (6) was chosen and the operator becomes "is higher than", the value turns into 4. A
    // stored priority must therefore be set after chooseOperator.
    if (r.op == opIsHigherThan || r.op == opIsLowerThan) {
      XtVaSetValues(r.priority, XmNmenuHistory, r.normal, nullptr);
      r.priorityValue = 4;
    }
  } else {
    XtUnmanageChild(r.priority);
  }
  if (status) XtManageChild(r.status);
  else XtUnmanageChild(r.status);
}

void VOR_MailFilterRulesView::chooseAction(int32_t code) {
  Widget b = ButtonWithCode(thenMenu_, code);
  if (b) XtVaSetValues(thenClause_, XmNmenuHistory, b, nullptr);
  // The code is kept even when the menu has no entry for it, so the action of a loaded filter is
  // still written back at OK.
  action_ = code;
  if (code == acChangePriority) XtManageChild(priAction_);
  else XtUnmanageChild(priAction_);
  if (code == acMoveToFolder) {
    picker_->manage();
    XtManageChild(newFolder_);
  } else {
    picker_->unmanage();
    XtUnmanageChild(newFolder_);
  }
}

void VOR_MailFilterRulesView::setMatchAll(bool all) {
  // One flag serves all the rules and goes with each term at OK. Both toggles are set without
  // notification, so this doesn't call back into ButtonCallback.
  matchAll_ = all;
  XmToggleButtonSetState(matchAllW_, all ? True : False, False);
  XmToggleButtonSetState(matchAnyW_, all ? False : True, False);
}

void VOR_MailFilterRulesView::updateMoreFewer() {
  // Keeps rows_ between 1 and kMaxRows from the buttons' side; more and fewer test the same limits
  // for calls made from code.
  XtSetSensitive(fewer_, rows_ > 1);
  XtSetSensitive(more_, rows_ < kMaxRows);
}

void VOR_MailFilterRulesView::more() {
  if (rows_ >= kMaxRows) return;
  // The old count is the index of the new row: with 2 rows, row 2 is made and the count becomes 3.
  makeRow(rows_++);
  updateMoreFewer();
}

void VOR_MailFilterRulesView::fewer() {
  if (rows_ < 2) return;
  // The last row goes, so the rows left keep the numbers stored in their menu entries. With 3
  // rows, row 2 is destroyed.
  destroyRow(--rows_);
  updateMoreFewer();
}

// Fills the form from a filter, or with defaults for a new one. The extra rows go first, so that
// row 0 is the only one left from an earlier load. The filter itself is only read: applyFilter
// later builds another one from the form.
void VOR_MailFilterRulesView::loadFilter(int32_t index, bool isNew) {
  index_ = index;
  isNew_ = isNew;
  while (rows_ > 1) fewer();
  if (isNew || index < 0) {
    XmTextFieldSetString(name_, const_cast<char*>(""));
    chooseAttribute(0, attribSender);
    chooseOperator(0, opContains);
    XmTextFieldSetString(row_[0].text, const_cast<char*>(""));
    chooseAction(acMoveToFolder);
    if (MSG_FolderInfo* inbox = InboxFolder()) picker_->showFolder(inbox, false);
    XmTextFieldSetString(desc_, const_cast<char*>(""));
    setMatchAll(true);
    enabled_ = true;
    return;
  }
  MSG_Filter* filter = nullptr;
  if (MSG_FilterListItem(list_, index, &filter) != FilterError_Success || !filter) return;
  const char* name = nullptr;
  const char* description = nullptr;
  MSG_FilterNameOf(filter, &name);
  MSG_FilterDescriptionOf(filter, &description);
  XmTextFieldSetString(name_, const_cast<char*>(name ? name : ""));
  XmTextFieldSetString(desc_, const_cast<char*>(description ? description : ""));
  MSG_FilterEnabled(filter, &enabled_);
  MSG_Rule* rule = nullptr;
  if (MSG_FilterRuleOf(filter, &rule) != FilterError_Success || !rule) return;
  int32_t terms = 0;
  MSG_RuleTermCount(rule, &terms);
  if (terms > kMaxRows) {
    char text[400];
    snprintf(text, sizeof text, "The mail filter named '%.200s' has been truncated because it had more than %d terms.",
             name ? name : "", kMaxRows);
    FE_ShowAlertAndWait(context_, text);
    // Only the rows shown are written at OK, so the terms past the limit are lost if the user
    // saves. That is why the alert is waited for before the form is filled.
    terms = kMaxRows;
  }
  bool isAnd = true;
  for (int32_t t = 0; t < terms; ++t) {
    // Row 0 exists already, so rows are added from the second term on.
    if (t >= rows_) more();
    int32_t attribute = 0, op = 0;
    MSG_SearchTermValue value;
    const char* header = nullptr;
    if (MSG_RuleTermAt(rule, t, &attribute, &op, &value, &isAnd, &header) != FilterError_Success) continue;
    Row& r = row_[t];
    Widget b = ButtonWithCode(r.attrMenu, attribute, attribute == attribOtherHeader ? header : nullptr);
    if (!b) b = FirstButton(r.attrMenu);
    if (b) chooseAttribute(t, CodeOf(b));
    if (attribute == attribOtherHeader && b) snprintf(r.header, sizeof r.header, "%s", LabelText(b).c_str());
    // Comes after the attribute, which rebuilds the operator menu, and before the value, because
    // chooseOperator may set the priority back to Normal.
    chooseOperator(t, op);
    if (attribute == attribPriority) {
      r.priorityValue = static_cast<int32_t>(value.u.number);
      if (Widget p = ButtonWithCode(r.priorityMenu, r.priorityValue))
        XtVaSetValues(r.priority, XmNmenuHistory, p, nullptr);
    } else if (attribute == attribMsgStatus) {
      r.statusValue = value.u.number;
      if (Widget s = ButtonWithCode(r.statusMenu, static_cast<int32_t>(value.u.number)))
        XtVaSetValues(r.status, XmNmenuHistory, s, nullptr);
    } else if (attribute == attribDate) {
      // Dates are stored in a form of their own, which MSG_TimeOfValue turns into a time;
      // applyFilter goes the other way with MSG_ValueOfTime.
      XmTextFieldSetString(r.text, const_cast<char*>(DateText(MSG_TimeOfValue(value.u.number)).c_str()));
    } else if (MSG_IsStringAttribute(attribute) && value.u.string) {
      XmTextFieldSetString(r.text, value.u.string);
    } else if (!MSG_IsStringAttribute(attribute)) {
      char digits[24];
      snprintf(digits, sizeof digits, "%u", value.u.number);
      XmTextFieldSetString(r.text, digits);
    }
    // The value stays the rule's.
  }
  // The form has one setting for all the rules, so the flag of the last term read decides it. A
  // rule without terms counts as match all.
  setMatchAll(isAnd);
  updateMoreFewer();
  int32_t action = 0;
  const void* target = nullptr;
  MSG_RuleActionOf(rule, &action, &target);
  chooseAction(action);
  // What the target pointer means depends on the action: a path for a move, a small number in the
  // pointer itself for a priority. It must not be read as text for any other action.
  if (action == acMoveToFolder && target) picker_->showPath(static_cast<const char*>(target));
  if (action == acChangePriority) {
    actionPriority_ = static_cast<int32_t>(reinterpret_cast<intptr_t>(target));
    if (Widget p = ButtonWithCode(priActionMenu_, actionPriority_))
      XtVaSetValues(priAction_, XmNmenuHistory, p, nullptr);
  }
}

namespace {
const char kNoMemory[] = "There is not enough memory to make this filter.";
const char kNotAdded[] = "The filter could not be put into the filter list.";
}  // namespace

// Builds a complete filter from the form and puts it into the list as the last step. On failure it
// returns false with the reason in failure_, and the list is unchanged. On success the list owns
// the new filter and listChanged has been broadcast.
bool VOR_MailFilterRulesView::applyFilter() {
  failure_.clear();
  char* name = XmTextFieldGetString(name_);
  MSG_Filter* filter = nullptr;
  // A filter needs a name to be told apart in the list and the file.
  const bool named = name && *name;
  const int32_t made =
      named ? MSG_FilterNew(filterInboxRule, name, &filter) : static_cast<int32_t>(FilterError_NullPointer);
  XtFree(name);
  if (made != FilterError_Success || !filter) {
    // An empty name is the user's to mend, while a named filter that could not be made is put down
    // to memory; the two must give different messages.
    failure_ = named ? kNoMemory : "Please enter a name for this filter.";
    return false;
  }
  // Every failure from here on goes through this, so that the half-built filter is freed. It must
  // not be used once the list has accepted the filter, which would then be freed while still in
  // the list.
  auto fail = [&](const char* why) {
    failure_ = why;
    MSG_FilterFree(filter);
    return false;
  };
  char* description = XmTextFieldGetString(desc_);
  MSG_FilterSetDescription(filter, description ? description : "");
  XtFree(description);
  MSG_FilterSetEnabled(filter, enabled_);
  MSG_Rule* rule = nullptr;
  if (MSG_FilterRuleOf(filter, &rule) != FilterError_Success || !rule) return fail(kNoMemory);
  for (int i = 0; i < rows_; ++i) {
    Row& r = row_[i];
    MSG_SearchTermValue value;
    value.attribute = r.attribute;
    char* text = XmTextFieldGetString(r.text);
    // A string value points into this copy, so it has to stay alive until the term has been
    // appended below.
    std::string typed = text ? text : "";
    XtFree(text);
    if (r.attribute == attribPriority) {
      value.u.number = static_cast<uint32_t>(r.priorityValue);
    } else if (r.attribute == attribMsgStatus) {
      value.u.number = r.statusValue;
    } else if (r.attribute == attribDate) {
      const time_t t = XP_ParseDateText(typed.c_str(), false);
      // Zero is how the parser reports text it can't read, so the dialog stays up with this
      // message.
      if (t == 0) return fail("Invalid Date Value.");
      value.u.number = MSG_ValueOfTime(t);
    } else if (!MSG_IsStringAttribute(r.attribute)) {
      // Parsing stops at the first character that isn't a digit: "12 days" gives 12, and an empty
      // field gives 0.
      value.u.number = static_cast<uint32_t>(strtoul(typed.c_str(), nullptr, 10));
    } else {
      value.u.string = const_cast<char*>(typed.c_str());
    }
    if (MSG_RuleAppendTerm(rule, r.attribute, r.op, &value, matchAll_,
                           r.attribute == attribOtherHeader ? r.header : nullptr) != FilterError_Success)
      return fail(kNoMemory);
  }
  if (action_ == acMoveToFolder) {
    MSG_FolderInfo* target = picker_->selectedFolder();
    const char* path = target ? MSG_FolderFilePath(target) : nullptr;
    if (!target) return fail("Please choose the folder the messages are to be moved to.");
    // A folder can be selected and still have no file path; this gets its own message because
    // choosing another folder cures it.
    if (!path) return fail("Messages cannot be moved to the folder chosen: choose another folder.");
    if (MSG_RuleSetAction(rule, action_, path) != FilterError_Success) return fail(kNoMemory);
  } else if (action_ == acChangePriority) {
    // The priority travels as a number inside the pointer and is not an address; loadFilter
    // unpacks it the same way.
    MSG_RuleSetAction(rule, action_, reinterpret_cast<const void*>(static_cast<intptr_t>(actionPriority_)));
  } else {
    MSG_RuleSetAction(rule, action_, nullptr);
  }
  int32_t count = 0;
  MSG_FilterListCount(list_, &count);
  if (isNew_ || index_ < 0) {
    // Inserting at the count puts a new filter last: in a list of 3 it becomes row 3, shown as 4.
    if (MSG_FilterListInsert(list_, count, filter) != FilterError_Success) return fail(kNotAdded);
  } else {
    MSG_Filter* old = nullptr;
    // The old filter is fetched before the replacement, which makes it unreachable through the
    // list, and freed only after that has worked. If the replacement fails, the old one stays in
    // the list and the new one is freed.
    if (MSG_FilterListItem(list_, index_, &old) != FilterError_Success ||
        MSG_FilterListReplace(list_, index_, filter) != FilterError_Success)
      return fail(kNotAdded);
    MSG_FilterFree(old);
  }
  if (top_) top_->broadcast(listChanged, reinterpret_cast<void*>(static_cast<intptr_t>(isNew_ ? -1 : index_)));
  return true;
}

void VOR_MailFilterRulesView::AttrCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MailFilterRulesView*>(closure);
  // Menu data counts rows from 1, so this gives the array index. An entry of row 0 would give -1
  // and is refused.
  const int row = RowOf(w) - 1;
  if (row < 0 || row >= self->rows_) return;
  Row& r = self->row_[row];
  r.attribute = -1;
  self->chooseAttribute(row, CodeOf(w));
  // Custom headers share one code: the one clicked is the one meant.
  if (CodeOf(w) == attribOtherHeader) {
    XtVaSetValues(r.attrOpt, XmNmenuHistory, w, nullptr);
    snprintf(r.header, sizeof r.header, "%s", LabelText(w).c_str());
  }
}

void VOR_MailFilterRulesView::OpCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MailFilterRulesView*>(closure);
  const int row = RowOf(w) - 1;
  if (row >= 0 && row < self->rows_) self->chooseOperator(row, CodeOf(w));
}

void VOR_MailFilterRulesView::ValueCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MailFilterRulesView*>(closure);
  // The action's own priority menu was built with row 0 and so arrives as -1; its choice goes to
  // the action, not to a rule.
  const int row = RowOf(w) - 1;
  if (row < 0) {
    self->actionPriority_ = CodeOf(w);
    return;
  }
  if (row >= self->rows_) return;
  // The priority and status menus of a row share this callback, and only the widget name tells
  // which value was chosen.
  if (strcmp(XtName(w), "priBtn") == 0) self->row_[row].priorityValue = CodeOf(w);
  else self->row_[row].statusValue = static_cast<uint32_t>(CodeOf(w));
}

void VOR_MailFilterRulesView::ActionCallback(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_MailFilterRulesView*>(closure)->chooseAction(CodeOf(w));
}

void VOR_MailFilterRulesView::ButtonCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MailFilterRulesView*>(closure);
  if (w == self->more_) {
    self->more();
  } else if (w == self->fewer_) {
    self->fewer();
  } else if (w == self->matchAllW_ || w == self->matchAnyW_) {
    self->setMatchAll(w == self->matchAllW_);
  } else if (w == self->newFolder_) {
    auto* dialog = new VOR_FolderPromptDialog(self->form_, "newFolderDialog", nullptr, self);
    MSG_FolderInfo* made = dialog->run(self->picker_->selectedFolder());
    delete dialog;
    if (made) {
      // The dropdown must learn of the new folder before it can be told to show it.
      self->picker_->refresh();
      self->picker_->showFolder(made, false);
    }
  } else if (strcmp(XtName(w), "editHdrBtn") == 0) {
    // Read before the editor runs and the menus are rebuilt, because the clicked entry is itself
    // destroyed in the loop below.
    const int row = RowOf(w) - 1;
    auto* editor = new VOR_EditHdrDialog(self->form_, "editHdrDialog", self->context_);
    char* chosen = editor->runEditHeaders();
    delete editor;
    // Every row's menu takes the new header list; the rows keep their
    // choices where the entries still exist.
    for (int i = 0; i < self->rows_; ++i) {
      Row& r = self->row_[i];
      const int32_t attribute = r.attribute;
      const std::string header = r.header;
      // This runs inside the callback of one of these entries, so the old ones may linger, marked
      // as being destroyed, until the dispatch ends. The lookups below pass over them.
      EmptyMenu(r.attrMenu);
      MSG_SearchMenuItem items[kNumSearchAttributes + 32];
      int count = static_cast<int>(sizeof items / sizeof items[0]);
      if (MSG_GetFilterAttributes(items, &count) != SearchError_Success) count = 0;
      bool separated = false;
      for (int k = 0; k < count; ++k) {
        if (items[k].attrib == attribOtherHeader && !separated) {
          XtManageChild(XmCreateSeparatorGadget(r.attrMenu, const_cast<char*>("_sep"), nullptr, 0));
          separated = true;
        }
        MenuButton(r.attrMenu, "operatorBtn", items[k].name, Pair(i + 1, items[k].attrib), AttrCallback, self);
      }
      XtManageChild(XmCreateSeparatorGadget(r.attrMenu, const_cast<char*>("sep"), nullptr, 0));
      MenuButton(r.attrMenu, "editHdrBtn", nullptr, Pair(i + 1, 0xffff), ButtonCallback, self);
      Widget keep =
          i == row ? (chosen ? ButtonWithCode(r.attrMenu, attribOtherHeader, chosen) : nullptr)
                   : ButtonWithCode(r.attrMenu, attribute, attribute == attribOtherHeader ? header.c_str() : nullptr);
      if (!keep) keep = FirstButton(r.attrMenu);
      if (keep) {
        r.attribute = -1;
        self->chooseAttribute(i, CodeOf(keep));
        // chooseAttribute shows the first entry with the code, which for custom headers may be
        // another one, so the entry meant is set again here together with its name.
        XtVaSetValues(r.attrOpt, XmNmenuHistory, keep, nullptr);
        if (CodeOf(keep) == attribOtherHeader) snprintf(r.header, sizeof r.header, "%s", LabelText(keep).c_str());
      }
    }
    free(chosen);
  }
}

// ---- the editor's dialog -----------------------------------------------------------------------

VOR_MailFilterRulesDlg::VOR_MailFilterRulesDlg(VOR_MailFilterDlg* owner, Widget parent, ViewContext* context,
                                               MSG_FilterList* list, int32_t index, bool isNew)
    : VOR_ViewDialog(nullptr, parent, "editFilterDialog", context, true, true, false, false, true, true),
      owner_(owner) {
  current_ = this;
  // A filter that cannot be made keeps the dialog up.
  XtVaSetValues(dialog_, XmNautoUnmanage, False, nullptr);
  auto* view = new VOR_MailFilterRulesView(this, dialog_, context, list);
  attachView(view);
  // The form is filled before the owner subscribes; the owner hears only of a filter that was
  // really put into the list.
  view->loadFilter(index, isNew);
  if (owner_) subscribe(VOR_MailFilterRulesView::listChanged, owner_, VOR_MailFilterDlg::ChangedHandler);
  deleteOnWidgetDestroy();
}

VOR_MailFilterRulesDlg::~VOR_MailFilterRulesDlg() {
  // Mirrors the subscription in the constructor, which is also made only when there is an owner.
  if (owner_) unsubscribe(VOR_MailFilterRulesView::listChanged, owner_, VOR_MailFilterDlg::ChangedHandler);
  if (current_ == this) current_ = nullptr;
}

// OK closes the dialog (after this returns) only when the filter could
// be made.
void VOR_MailFilterRulesDlg::ok() {
  const bool made = view_ && rulesView()->applyFilter();
  // Each failure says its own cause, not one text for all.
  if (!made) {
    // applyFilter records a reason for each failure, so the fixed text serves only when there is
    // no view to ask.
    const std::string why = view_ ? rulesView()->failure() : std::string();
    FE_ShowAlertAndWait(context_, why.empty() ? "Invalid Date Value." : why.c_str());
  }
  finished_ = made;
  // After a failure the dialog and all that was typed stay, and the user can correct the form and
  // press OK again.
  setDestroyAfterOkOrCancel(made);
}

void VOR_MailFilterRulesDlg::cancel() {
  finished_ = true;
  if (view_) rulesView()->discardFilter();
  setDestroyAfterOkOrCancel(true);
}

VOR_MailFilterRulesDlg* fe_OpenFilterRulesEditor(VOR_MailFilterDlg* owner, Widget parent, ViewContext* context,
                                                 MSG_FilterList* list, int32_t index, bool isNew) {
  // The dialog frees itself with its widget, so the pointer returned is borrowed and must not be
  // deleted by the caller.
  auto* dialog = new VOR_MailFilterRulesDlg(owner, parent, context, list, index, isNew);
  dialog->manage();
  return dialog;
}
