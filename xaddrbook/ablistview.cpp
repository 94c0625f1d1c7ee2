// The address-book list and search view (abviews.h). The entry-list pane
// owns the rows and runs the commands; the view reads one row at a time,
// keeps the filter strip in step with the container shown and turns typed
// text into a type-down (address books) or, after a pause, a directory
// search (LDAP directories).
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
// clang-format on
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "compat/combobox/vorcombo.h"
#include "compat/vorgrid.h"
#include "mail/panes/msgiface.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xaddrbook/abdialogs.h"
#include "xaddrbook/abicons.h"
#include "xaddrbook/abtext.h"
#include "xaddrbook/abviews.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xframe/outliner.h"
#include "xmail/xmfront.h"

// dirExpand goes out with no data when the arrow button is pressed; dirSelect carries the chosen
// AB_ContainerInfo*. The view only announces the choice and does not switch itself: that happens
// when setContainer is called.
const char* VOR_ABListSearchView::dirExpand = "VOR_ABListSearchView::dirExpand";
const char* VOR_ABListSearchView::dirSelect = "VOR_ABListSearchView::dirSelect";
const char* VOR_ABListSearchView::dirsChanged = "VOR_ABListSearchView::dirsChanged";

namespace {

// Sizes the width table, the name table and the outliner, and caps how many columns are taken from
// a container. When it changes, kWidths and kNames need matching entries, since missing ones would
// silently become 0 and null.
constexpr int kColumns = 7;
constexpr size_t kCellMax = 1024;

// Used only to claim commands in knowsCommand; whether one can run is decided in commandEnabled.
// The sort-by-column commands are also recognised by VOR_ABIsSortCommand. A name absent from both,
// such as the popup's abNewPAB, is not claimed by this view.
const char* const kKnown[] = {"import",
                              "saveAs",
                              "close",
                              "undo",
                              "redo",
                              "abDeleteAllEntries",
                              "abByType",
                              "abByName",
                              "abByEmailAddress",
                              "abByNickName",
                              "abByCompany",
                              "abByLocality",
                              "sortAscending",
                              "sortDescending",
                              "addToAddressBook",
                              "abNewList",
                              "abCall",
                              "showPopup",
                              "composeMessage",
                              "composeMessagePlain",
                              "composeMessageHTML",
                              "abDelete",
                              "abEditEntry",
                              "viewProperties",
                              "displayHTMLDomainsDialog",
                              "abVCard",
                              "selectAll",
                              "abSearchFor",
                              "abStopSearch"};

using M = VOR_MenuItemSpec;
// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
M g_listPopup[] = {PUSH("composeMessage"), SEP, PUSH("abNewList"), PUSH("abNewPAB"), SEP, PUSH("abDelete"), SEP,
                   PUSH("viewProperties"), END};
// clang-format on
#undef PUSH
#undef SEP
#undef END

// The value is a union, so the attribute's kind is checked before the string member is read; a
// number read as a pointer would crash. The result is a copy, which lets callers release the value
// afterwards.
std::string ValueText(AB_EntryValue* v) {
  if (!v || AB_AttributeValueKind(v->attrib) != AB_ValueKind::kText || !v->u.string) return std::string();
  return v->u.string;
}

// The static cast is valid only because kind 4 marks a frame; any other top component, or none,
// gives null, and callers must cope with that.
VOR_Frame* FrameOf(VOR_Component* top) { return top && top->kind() == 4 ? static_cast<VOR_Frame*>(top) : nullptr; }

}  // namespace

// ---- construction ------------------------------------------------------------------------

VOR_ABListSearchView::VOR_ABListSearchView(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context)
    : VOR_MNListView(topComponent, parentView, context, nullptr) {
  MSG_Pane* pane = nullptr;
  // If creation fails nothing is attached, which is why the methods below test pane_ before using
  // it. The property callback is in place before the pane is attached to the view.
  if (AB_CreateEntryListPane(&pane, context, fe_EnsureMailMaster()) == AB_SUCCESS && pane) {
    AB_SetPropertyPaneCallback(pane, VOR_ABShowPropertyPane);
    abPane_ = pane;
    attachPane(pane);
  }
}

VOR_ABListSearchView::~VOR_ABListSearchView() {
  // The timer goes first because its closure is this object: a timeout left pending would call
  // searchTypedText on freed memory.
  removeTimer();
  delete popup_;
  VOR_ABFreeSearchParams(params_);
  for (AB_ColumnInfo* c : columns_) AB_ReleaseColumnInfo(c);
  // Xt removes a callback only if both the procedure and the closure match the ones added in
  // makeOutliner. It must go while the grid still exists, or a late resize would reach a dead
  // view.
  if (outliner_) XtRemoveCallback(outliner_->mainWidget(), XmNresizeCallback, LayoutCallback, this);
  if (pane_) {
    // A running search is ended and the front-end link cut before the pane is disposed, so the
    // pane is no longer tied to a view that is being torn down.
    if (searching_) AB_FinishDirectorySearch(pane_);
    MSG_AttachFrontEndView(pane_, nullptr);
    AB_DisposePane(pane_);
    pane_ = nullptr;
  }
  // The grid belongs to the outliner about to be deleted, so the view's main widget is cleared
  // first rather than left pointing at it.
  if (outliner_ && mainWidget() == outliner_->mainWidget()) setMainWidget(nullptr);
  delete outliner_;
  outliner_ = nullptr;
}

void VOR_ABListSearchView::makeOutliner(const char* name, Widget parent, int visible, const char* geometryPref) {
  // One width for each of the kColumns columns; the narrow first one holds the entry-type icon
  // rather than text.
  static const int kWidths[kColumns] = {3, 25, 25, 8, 8, 10, 12};
  outliner_ = new VOR_Outliner(name, this, top_, parent, false, true, kColumns, visible, kWidths, geometryPref);
  outliner_->allowMultipleSelection(true);
  outliner_->setColumnTogglesShown(true);
  Widget grid = outliner_->mainWidget();
  Pixel white = WhitePixelOfScreen(XtScreen(grid));
  XtVaSetValues(grid, XmNvisibleRows, 15, XmNcellBackground, white, nullptr);
  // Each resize recomputes the page size. The destructor has to remove this callback with the same
  // closure.
  XtAddCallback(grid, XmNresizeCallback, LayoutCallback, this);
  setMainWidget(grid);
}

void VOR_ABListSearchView::LayoutCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ABListSearchView*>(closure)->setPageSize();
}

void VOR_ABListSearchView::setPageSize() {
  // Resizes that arrive before the first container is shown are ignored; setContainer makes up for
  // them with a call of its own once loaded_ is set.
  if (!pane_ || !outliner_ || !loaded_) return;
  int first = 0, last = 0;
  outliner_->visibleRowRange(&first, &last);
  // Both ends of the range count: rows 5 to 24 give 20. Short ranges are raised to 10, so rows 3
  // to 8, which are 6, still ask the pane for 10.
  const int rows = last - first + 1;
  AB_SetPageSize(pane_, static_cast<uint32_t>(rows < 10 ? 10 : rows));
}

// ---- the filter strip --------------------------------------------------------------------

void VOR_ABListSearchView::buildFilterStrip(Widget parent, bool stopButton, VOR_AB2PaneView* owner) {
  owner_ = owner;
  // Read when the strip is built; the buttons, the Return key and the directory list all go by
  // this stored value rather than by the preference itself.
  ldapDisabled_ = PREF_BoolValue("mail.addr_book.ldap.disabled");
  filterForm_ = XtVaCreateManagedWidget("filterBoxForm", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  collapsedForm_ =
      XtVaCreateManagedWidget("collapsdForm", xmFormWidgetClass, filterForm_, XmNtopAttachment, XmATTACH_FORM,
                              XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  expandBtn_ = XtVaCreateManagedWidget("expandBtn", xmArrowButtonWidgetClass, collapsedForm_, XmNarrowDirection,
                                       XmARROW_DOWN, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM,
                                       XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // The lambdas here capture nothing, so they convert to plain Xt callback pointers; the view
  // travels as the closure instead.
  XtAddCallback(
      expandBtn_, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) {
        auto* self = static_cast<VOR_ABListSearchView*>(closure);
        self->broadcast(dirExpand);
      },
      this);
  // The drop-down is created with the visual, colormap and depth of the nearest enclosing shell.
  // On a display where the window does not use the default visual, X rejects windows whose depth,
  // visual and colormap do not agree.
  Widget shell = top_ ? top_->mainWidget() : parent;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  for (Widget w = shell; w; w = XtParent(w))
    if (XtIsShell(w)) {
      XtVaGetValues(w, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
      break;
    }
  Arg args[3];
  Cardinal n = 0;
  // Only the values actually found are passed, so n can be anything from 0 to 3, the size of args.
  if (visual) XtSetArg(args[n], XmNvisual, visual), ++n;
  if (colormap) XtSetArg(args[n], XmNcolormap, colormap), ++n;
  if (depth) XtSetArg(args[n], XmNdepth, depth), ++n;
  combo_ = VorCreateDropDownList(collapsedForm_, "filterDirCombo", 24, 8, args, n);
  XtVaSetValues(combo_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, expandBtn_, XmNtopAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(combo_);
  VorComboBoxAddSelectionCallback(
      combo_,
      [](Widget, XtPointer closure, XtPointer call) {
        auto* self = static_cast<VOR_ABListSearchView*>(closure);
        auto* data = static_cast<VorComboBoxCallbackStruct*>(call);
        // The item text is a heap copy owned by this callback and freed after use. Without call
        // data it stays null, which both directoryChosen and free accept.
        char* text = data ? VorComboBoxItemText(self->combo_, data->itemPosition) : nullptr;
        self->directoryChosen(text);
        free(text);
      },
      this);
  prompt_ = XtVaCreateManagedWidget("filterPrompt", xmLabelWidgetClass, filterForm_, XmNleftAttachment, XmATTACH_WIDGET,
                                    XmNleftWidget, collapsedForm_, XmNleftOffset, 8, XmNtopAttachment, XmATTACH_FORM,
                                    XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // Created unmanaged, as is the stop button: they appear only if directories are not disabled,
  // yet the pointers exist either way, so the later sensitivity calls need no extra test for that
  // preference.
  searchBtn_ =
      XtVaCreateWidget("filterSearchBtn", xmPushButtonWidgetClass, filterForm_, XmNrightAttachment, XmATTACH_FORM,
                       XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  if (stopButton)
    stopBtn_ = XtVaCreateWidget("filterStopBtn", xmPushButtonWidgetClass, filterForm_, XmNrightAttachment,
                                XmATTACH_WIDGET, XmNrightWidget, searchBtn_, XmNtopAttachment, XmATTACH_FORM,
                                XmNbottomAttachment, XmATTACH_FORM, XmNsensitive, False, nullptr);
  // Both buttons share this handler. While a search runs, searchTypedText acts as a toggle and
  // stops it; otherwise the search dialog opens. The buttons therefore never start a search for
  // the typed text: that comes from the pause timer or the Return key.
  auto buttons = [](Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<VOR_ABListSearchView*>(closure);
    if (self->searching_) self->searchTypedText();
    else self->openSearchDialog();
  };
  XtAddCallback(searchBtn_, XmNactivateCallback, buttons, this);
  if (stopBtn_) XtAddCallback(stopBtn_, XmNactivateCallback, buttons, this);
  if (!ldapDisabled_) {
    XtManageChild(searchBtn_);
    if (stopBtn_) XtManageChild(stopBtn_);
  }
  // The text field stretches to its nearest visible neighbour: the stop button, else the search
  // button, else the form's edge when directories are disabled and both buttons stay hidden.
  Widget right = ldapDisabled_ ? nullptr : (stopBtn_ ? stopBtn_ : searchBtn_);
  typeIn_ = XtVaCreateManagedWidget("filterTypeIn", xmTextFieldWidgetClass, filterForm_, XmNleftAttachment,
                                    XmATTACH_WIDGET, XmNleftWidget, prompt_, XmNtopAttachment, XmATTACH_FORM,
                                    XmNbottomAttachment, XmATTACH_FORM, nullptr);
  if (right) XtVaSetValues(typeIn_, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, right, nullptr);
  else XtVaSetValues(typeIn_, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(
      typeIn_, XmNvalueChangedCallback,
      [](Widget, XtPointer closure, XtPointer) {
        auto* self = static_cast<VOR_ABListSearchView*>(closure);
        // Motif reports a changed value for text set by the program too. While settingText_ is on,
        // such a change is not taken for typing, so it neither clears the selection nor starts a
        // search.
        if (!self->settingText_) self->filterTextChanged();
      },
      this);
  XtAddCallback(
      typeIn_, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) {
        auto* self = static_cast<VOR_ABListSearchView*>(closure);
        // Return skips the pause and searches at once. If a search is already running it stops
        // that one instead, and for an address book searchTypedText returns without doing
        // anything.
        if (self->searchBtn_ && !self->ldapDisabled_) self->searchTypedText();
      },
      this);
}

void VOR_ABListSearchView::refreshDirectoryCombo() {
  // The list is rebuilt from the owner's containers each time, so it needs both the combo and the
  // owner from buildFilterStrip; a view without a strip returns here.
  if (!combo_ || !owner_) return;
  while (VorComboBoxItemCount(combo_) > 0) VorComboBoxDeletePos(combo_, 1);
  int selected = 0, position = 0;
  for (AB_ContainerInfo* c : owner_->containers()) {
    LDIR_ServerRec* s = AB_GetContainerServer(c);
    // Containers without a server record have no description to show, and directories are left out
    // when they are disabled.
    if (!s || (ldapDisabled_ && s->dirType == LDIR_DIRECTORY)) continue;
    const std::string text = VOR_ABCutText(s->description ? s->description : "", kCellMax);
    XmString item = XmStringCreateLocalized(const_cast<char*>(text.c_str()));
    // Adding can leave the count unchanged, as for a repeated name, so the position advances only
    // when the list really grew. For A, B, B, C the second B stays at position 2 and C gets 3.
    // Positions start at 1, which leaves 0 free to mean that nothing matched.
    const int before = VorComboBoxItemCount(combo_);
    VorComboBoxAddItem(combo_, item, 0, true);
    XmStringFree(item);
    if (VorComboBoxItemCount(combo_) > before) ++position;
    // Tested after the position is updated, so a shown container whose name is already listed
    // selects the latest item added. The first match is kept.
    if (c == container_ && !selected) selected = position;
  }
  if (selected) VorComboBoxSelectPos(combo_, selected);
}

void VOR_ABListSearchView::directoryChosen(const char* description) {
  // The combo knows only text, so the container is found again by its description. With equal
  // descriptions the first container in the owner's order wins.
  if (!description || !*description || !owner_) return;
  for (AB_ContainerInfo* c : owner_->containers()) {
    LDIR_ServerRec* s = AB_GetContainerServer(c);
    if (s && s->description && !strcmp(s->description, description)) {
      broadcast(dirSelect, c);
      return;
    }
  }
}

// ---- the container shown -----------------------------------------------------------------

void VOR_ABListSearchView::loadColumns() {
  // The old columns are released before the null check, so changing to no container leaves an
  // empty list rather than stale columns. Each info held in columns_ is released exactly once,
  // here or in the destructor.
  for (AB_ColumnInfo* c : columns_) AB_ReleaseColumnInfo(c);
  columns_.clear();
  if (!container_) return;
  const int32_t count = AB_GetContainerColumnCount(container_);
  // A container may offer more columns than the grid has; the extra ones are ignored. It may also
  // give fewer, so code that indexes columns_ first checks against columnCount().
  for (int32_t i = 0; i < count && i < kColumns; ++i)
    if (AB_ColumnInfo* info = AB_GetContainerColumnInfo(container_, i)) columns_.push_back(info);
}

void VOR_ABListSearchView::setContainer(AB_ContainerInfo* container) {
  // Showing the same container again does nothing: the selection, the sort mark and a running
  // search all stay as they are.
  if (container == container_) return;
  removeTimer();
  // The pause and any running search belong to the old container and must end while the pane still
  // shows it.
  if (searching_) stopSearch();
  if (!pane_) return;
  // If the pane refuses the container, the old container_, columns_ and server_ stay in force and
  // still agree with each other, though the search has already been stopped.
  if (AB_SetPaneContainer(pane_, container) != AB_SUCCESS) return;
  container_ = container;
  const bool first = !loaded_;
  loaded_ = true;
  // setPageSize returns early until loaded_ is set, so the first call has to come after it. Later
  // containers reuse the page size, which changes only on a resize.
  if (first) setPageSize();
  loadColumns();
  AB_AttribID sort = 0;
  // 0 stands for no known sort attribute when the pane cannot name one.
  sortAttrib_ = AB_GetSortColumn(pane_, &sort) == AB_SUCCESS ? sort : 0;
  ascending_ = AB_IsSortedAscending(pane_);
  typeDownLine_ = -1;
  if (outliner_) {
    const int32_t total = MSG_LineCount(pane_);
    // Row numbers mean nothing across containers, so the selection is dropped before the grid is
    // given the new row count.
    outliner_->clearSelection();
    outliner_->rowsChanged(0, total, total);
    // Column -1 names no heading, so the old mark is removed first; the loop then marks the sorted
    // column, if it is among those shown.
    outliner_->markSortColumn(-1, ascending_);
    for (int i = 0; i < columnCount(); ++i)
      if (columns_[i]->attribID == sortAttrib_) outliner_->markSortColumn(i, ascending_);
    outliner_->redrawAll();
  }
  // Set only now, so the stopSearch call above still judged the buttons by the old server. They
  // are set again here for the new one, and a null container turns both off.
  server_ = container_ ? AB_GetContainerServer(container_) : nullptr;
  if (searchBtn_) XtSetSensitive(searchBtn_, server_ && server_->dirType != LDIR_PERSONAL_AB);
  if (stopBtn_) XtSetSensitive(stopBtn_, False);
  // Must follow the change of container_, since the combo selects its item by comparing with it.
  refreshDirectoryCombo();
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// ---- type-down and directory searches -----------------------------------------------------

void VOR_ABListSearchView::removeTimer() {
  // Clearing the id makes repeated calls harmless, and several paths do call this twice in a row.
  if (timer_) XtRemoveTimeOut(timer_);
  timer_ = 0;
}

void VOR_ABListSearchView::TypeDownTimeout(XtPointer closure, XtIntervalId*) {
  auto* self = static_cast<VOR_ABListSearchView*>(closure);
  // Xt has already dropped a timer that fired. The id is cleared first because searchTypedText
  // calls removeTimer, which would otherwise remove an id that is no longer valid.
  self->timer_ = 0;
  self->searchTypedText();
}

void VOR_ABListSearchView::filterTextChanged() {
  if (outliner_) outliner_->clearSelection();
  // Some panes keep a selection of their own beside the outliner's. Both are cleared together, or
  // commands could act on rows that no longer look selected.
  if (pane_ && AB_UsesDirectorySelection(pane_)) AB_ClearDirectorySelection(pane_);
  // Each change cancels the previous pause, so only the last one in a burst leads to a search.
  // With a 900 ms pause and keys at 0, 300 and 700 ms, one search starts at about 1600 ms.
  removeTimer();
  char* text = typeIn_ ? XmTextFieldGetString(typeIn_) : nullptr;
  typed_ = text ? text : "";
  // Motif returns an allocated copy, so it is freed here once typed_ holds the text; XtFree
  // accepts null. The text is remembered even when no container is shown.
  XtFree(text);
  if (!container_ || !server_) return;
  if (server_->dirType == LDIR_DIRECTORY) {
    typeDownLine_ = -1;
    // Results still arriving would belong to the previous text, so the old search ends now rather
    // than when the pause runs out.
    if (searching_) stopSearch();
    int32_t delay = 900;
    // A failed read may leave any value in delay, so the default is put back; a negative one would
    // become a huge unsigned wait. Zero is accepted and searches as soon as the event loop gets to
    // it.
    if (PREF_ReadInt("ldap_2.autoCompleteInterval", &delay) != 0 || delay < 0) delay = 900;
    timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(typeIn_), static_cast<unsigned long>(delay), TypeDownTimeout,
                             this);
  } else if (server_->dirType == LDIR_PERSONAL_AB) {
    // The type-down starts from the last line found, or from -1 once the field is empty. The
    // answer is not returned here: it comes through onPaneChange with code 17, which selects the
    // line and stores it for the next key.
    if (typed_.empty()) typeDownLine_ = -1;
    AB_TypeDown(pane_, typed_.c_str(), typeDownLine_);
  }
}

void VOR_ABListSearchView::searchTypedText() {
  // Needed because this method is a toggle: if Return started a search while the pause was still
  // pending, the timer would fire later and stop that very search.
  removeTimer();
  if (!server_ || server_->dirType != LDIR_DIRECTORY || !pane_) return;
  if (searching_) {
    stopSearch();
    return;
  }
  // Tested after the toggle, so a running search can still be stopped with an empty field, while
  // none is started for it.
  if (typed_.empty()) return;
  if (AB_SearchDirectory(pane_, typed_.c_str()) != AB_SUCCESS) return;
  searching_ = true;
  if (searchBtn_) XtSetSensitive(searchBtn_, False);
  // A strip with its own stop button shows the state there. Without one, the window must refresh
  // its commands so that abStopSearch, which follows searching_, becomes available.
  if (stopBtn_) XtSetSensitive(stopBtn_, True);
  else if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ABListSearchView::runDialogSearch() {
  // Runs the rules held in params_, so it does nothing until openSearchDialog has created them, or
  // when the container shown is not a directory.
  if (!pane_ || !server_ || server_->dirType != LDIR_DIRECTORY || !params_) return;
  removeTimer();
  if (searching_) stopSearch();
  // One term per rule with a value; the search without text runs them.
  std::vector<VOR_ABSearchRule> rules = VOR_ABSearchTerms(params_);
  if (rules.empty()) return;
  // Three parallel arrays: entry i of each describes one rule, and all have rules.size() entries.
  std::vector<int32_t> attribs, ops;
  std::vector<const char*> values;
  for (const VOR_ABSearchRule& r : rules) {
    attribs.push_back(r.attrib);
    ops.push_back(r.op);
    // These pointers lead into the strings inside rules, so that vector must stay alive and
    // unchanged until the terms have been handed to the pane.
    values.push_back(r.value.c_str());
  }
  if (AB_SetDirectorySearchTerms(pane_, attribs.data(), ops.data(), values.data(), static_cast<int32_t>(rules.size()),
                                 params_->allRules) != AB_SUCCESS)
    return;
  // searching_ and the buttons change only once the pane accepts the search; after a failure the
  // view stays in the stopped state left above.
  if (AB_SearchDirectory(pane_, nullptr) != AB_SUCCESS) return;
  searching_ = true;
  if (searchBtn_) XtSetSensitive(searchBtn_, False);
  if (stopBtn_) XtSetSensitive(stopBtn_, True);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ABListSearchView::stopSearch() {
  // With no search running the pane is not called, but the buttons and the window's commands are
  // still refreshed, so callers need not check first.
  if (searching_ && pane_) AB_FinishDirectorySearch(pane_);
  searching_ = false;
  // The search button comes back for containers other than a personal address book; with no server
  // it stays off.
  if (searchBtn_) XtSetSensitive(searchBtn_, server_ && server_->dirType != LDIR_PERSONAL_AB);
  if (stopBtn_) XtSetSensitive(stopBtn_, False);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ABListSearchView::connectionsCompleteNotice(ViewContext* finished) {
  // Notices can concern other contexts as well; only the end of this view's own connections may
  // end its search.
  if (finished == context_) stopSearch();
}

void VOR_ABListSearchView::allConnectionsComplete(void* callData) {
  VOR_MNListView::allConnectionsComplete(callData);
  connectionsCompleteNotice(static_cast<ViewContext*>(callData));
}

void VOR_ABListSearchView::openSearchDialog() {
  if (!server_ || server_->dirType != LDIR_DIRECTORY) return;
  // Made on first use and kept until the destructor frees it, so one set of parameters serves
  // every opening. The directory is set again each time because the container may have changed
  // since.
  if (!params_) params_ = VOR_ABNewSearchParams(this);
  VOR_ABSetSearchDirectory(params_, server_);
  VOR_Frame* frame = FrameOf(top_);
  // The dialog hangs off the frame's shell when there is one, else off the top component's widget,
  // else off the list itself.
  Widget parent = frame ? frame->shell() : (top_ ? top_->mainWidget() : mainWidget());
  VOR_ABOpenSearchDialog(parent, context_, params_);
}

// ---- pane notices -------------------------------------------------------------------------

void VOR_ABListSearchView::onPaneChange(bool, int32_t code, uintptr_t value) {
  // A search's start and end notices come posted, often after the user has
  // typed again: they must not cancel the pause that searches for it.
  if (code != 18 && code != 19) removeTimer();
  // Code 17 brings the line a type-down found. Panes with their own selection are left alone, as
  // selecting only in the outliner would make the two disagree.
  if (code == 17) {
    if (pane_ && AB_UsesDirectorySelection(pane_)) return;
    const auto line = static_cast<int32_t>(value);
    if (!outliner_) return;
    // A line outside the grid means nothing to select. typeDownLine_ keeps its old value then, so
    // the next key searches on from the last real match.
    if (line < 0 || line >= outliner_->rowCount()) {
      outliner_->clearSelection();
    } else {
      outliner_->selectAndReveal(line);
      typeDownLine_ = line;
    }
    if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
  } else if (code == 19 && searching_) {
    // The pane's search ended on its own.
    searching_ = false;
    // stopSearch is not used here because it would ask the pane to finish a search that is already
    // over; only the buttons and the window's commands need the change.
    if (searchBtn_) XtSetSensitive(searchBtn_, server_ && server_->dirType != LDIR_PERSONAL_AB);
    if (stopBtn_) XtSetSensitive(stopBtn_, False);
    if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
  }
}

void VOR_ABListSearchView::linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) {
  // The base class handles the change first, so the row to be selected below is looked up in a
  // list that has already been told about it.
  VOR_MNListView::linesChanged(asynchronous, kind, first, count);
  // Kind 6 asks for the row at first to be selected; a negative line is ignored. For panes that
  // keep their own selection the row is added there too, so both agree.
  if (kind == 6 && outliner_ && first >= 0) {
    outliner_->selectAndReveal(first);
    if (pane_ && AB_UsesDirectorySelection(pane_)) AB_AddToDirectorySelection(pane_, first);
  }
}

// ---- rows ----------------------------------------------------------------------------------

void* VOR_ABListSearchView::rowKey(int row) {
  // The key is the entry's id stored in a pointer, not an address, and must never be dereferenced.
  // Unlike the row number it still names the same entry after a sort; rowForKey turns it back into
  // a line.
  uint32_t id = 0;
  if (!pane_ || AB_GetEntryIdAtLine(pane_, row, &id) != AB_SUCCESS) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

int VOR_ABListSearchView::rowForKey(void* key) {
  int32_t line = -1;
  // Panes with their own selection are not asked to find an entry by id, so a key never leads back
  // to a row there.
  if (!pane_ || !key || AB_UsesDirectorySelection(pane_)) return -1;
  if (AB_GetLineOfEntry(pane_, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)), &line) != AB_SUCCESS) return -1;
  return line;
}

const char* VOR_ABListSearchView::columnName(int column) {
  // Fixed names by position, separate from the headings on screen, which columnHeaderText takes
  // from the container.
  static const char* const kNames[kColumns] = {"TYPE",  "Name",     "Email Address", "Organization",
                                               "Phone", "Nickname", "City"};
  return column >= 0 && column < kColumns ? kNames[column] : nullptr;
}

const char* VOR_ABListSearchView::columnHeaderText(int column) {
  // Column 0 holds the icon, so its heading stays blank, as does that of any column the container
  // does not supply.
  if (column <= 0 || column >= columnCount()) return "";
  // The returned pointer leads into cell_, which the next call of this method or of cellText
  // overwrites.
  cell_ = VOR_ABCutText(columns_[column]->displayString, kCellMax);
  return cell_.c_str();
}

void* VOR_ABListSearchView::acquireRow(int row) {
  uint32_t id = 0;
  if (!pane_ || AB_GetEntryIdAtLine(pane_, row, &id) != AB_SUCCESS) {
    // Marks that no row is held, so cellText and cellIcon give nothing instead of showing the
    // previous row's data.
    acquiredLine_ = -1;
    acquiredId_ = 0;
    return nullptr;
  }
  acquiredLine_ = row;
  acquiredId_ = id;
  // One read for the whole row: the outliner asks for each cell in turn.
  std::vector<AB_AttribID> ids;
  // The type is always asked for, even if no column shows it, because cellIcon needs it. Seven
  // columns thus make eight ids.
  ids.push_back(AB_attribEntryType);
  for (AB_ColumnInfo* c : columns_) ids.push_back(c->attribID);
  AB_EntryValue* v = nullptr;
  uint16_t count = static_cast<uint16_t>(ids.size());
  // Cleared before the read, so if that fails the row shows blank cells and no icon rather than
  // leftovers. The cells line up with columns_ index by index.
  rowCells_.assign(columns_.size(), std::string());
  rowType_ = -1;
  if (AB_GetEntryAttributesAtLine(pane_, row, ids.data(), &v, &count) == AB_SUCCESS && v) {
    for (uint16_t i = 0; i < count; ++i) {
      if (v[i].attrib == AB_attribEntryType) rowType_ = v[i].u.number;
      // Values are matched by attribute, not by position, so their order and number in the reply
      // do not matter. The type is a number and is kept out of the text cells.
      for (size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c]->attribID == v[i].attrib && v[i].attrib != AB_attribEntryType)
          rowCells_[c] = VOR_ABCutText(ValueText(&v[i]).c_str(), kCellMax);
    }
    AB_ReleaseEntryValues(v, count);
  }
  // Null tells the outliner there is no row, so an entry whose id is 0 is reported as 1. Only
  // rowKey returns the plain id.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(id ? id : 1));
}

void VOR_ABListSearchView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  // The list is flat: no row opens or is indented. The caller may pass null for what it does not
  // need.
  if (expandable) *expandable = false;
  if (expanded) *expanded = false;
  if (depth) *depth = 0;
  if (pipes) *pipes = nullptr;
}

std::string VOR_ABListSearchView::attributeText(int row, uint32_t attrib) {
  AB_EntryValue* v = nullptr;
  // Reads from the pane without touching the acquired row, so tips and the status line can ask
  // about any row while another is being drawn. A failure and a value that is not text both give
  // an empty string.
  if (!pane_ || AB_GetEntryAttributeAtLine(pane_, row, attrib, &v) != AB_SUCCESS || !v) return std::string();
  std::string text = VOR_ABCutText(ValueText(v).c_str(), kCellMax);
  AB_ReleaseEntryValues(v, 1);
  return text;
}

const char* VOR_ABListSearchView::cellText(int column) {
  cell_.clear();
  if (acquiredLine_ < 0 || column < 0 || column >= columnCount()) return "";
  // The type column is drawn by cellIcon, so it has no text. Other cells come from the strings
  // acquireRow stored and stay valid until it runs again.
  if (columns_[column]->attribID == AB_attribEntryType) return "";
  return static_cast<size_t>(column) < rowCells_.size() ? rowCells_[column].c_str() : "";
}

fe_IconPixmaps* VOR_ABListSearchView::cellIcon(int column) {
  if (column != 0 || acquiredLine_ < 0 || !outliner_) return nullptr;
  const int32_t type = rowType_;
  fe_IconPixmaps* person = fe_ABIcon(outliner_->mainWidget(), kABIconPerson);
  // Done here rather than in makeOutliner because fe_ABIcon gives null until the grid is realized.
  // The flag is set only once an icon exists, so the attempt repeats with each drawn icon cell
  // until it succeeds.
  if (!dragIconSet_ && person) {
    dragIconSet_ = true;
    outliner_->setDragType(kABDragEntries, person, static_cast<VOR_MNListView*>(this), nullptr);
  }
  // Type 1 is a person and 0 a mailing list; any other value, including the -1 of a failed read,
  // has no icon.
  if (type == 1) return person;
  if (type == 0) return fe_ABIcon(outliner_->mainWidget(), kABIconList);
  return nullptr;
}

const char* VOR_ABListSearchView::cellTipText(int row, int column) {
  if (!outliner_) return nullptr;
  // A negative row stands for the heading, whose column range columnHeaderText checks itself.
  if (row < 0) {
    tip_ = columnHeaderText(column);
  } else {
    if (column < 0 || column >= columnCount()) return nullptr;
    tip_ = attributeText(row, columns_[column]->attribID);
  }
  // A tip appears only when the cell cuts its text short. tip_ keeps the string alive after the
  // return, until the next call.
  if (tip_.empty() || outliner_->textFitsInCell(tip_.c_str(), row, column)) return nullptr;
  return tip_.c_str();
}

std::vector<int32_t> VOR_ABListSearchView::selectedRows() const {
  const int* rows = nullptr;
  int count = 0;
  if (outliner_) outliner_->selectedRows(&rows, &count);
  // A copy, so it stays correct while the caller changes the selection. Without an outliner the
  // null pointer and zero count make an empty vector.
  return std::vector<int32_t>(rows, rows + count);
}

// ---- clicks and sorting ---------------------------------------------------------------------

void VOR_ABListSearchView::clicked(OutlinerClickData* click) {
  if (top_) top_->broadcast(VOR_MNListView::changeFocus, this);
  // A click on a heading sorts and leaves the selection handling below untouched.
  if (click->row < 0) {
    if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
    headingClicked(click->column);
    return;
  }
  uint32_t id = 0;
  if (!pane_ || AB_GetEntryIdAtLine(pane_, click->row, &id) != AB_SUCCESS) return;
  // When the pane keeps its own selection, every change made in the outliner below is repeated
  // there; a branch that forgot it would let commands act on other rows than those highlighted.
  const bool own = AB_UsesDirectorySelection(pane_);
  if (click->clicks == 2) {
    // The selection is cut down to this row first, because doubleClicked acts on the selected
    // rows.
    outliner_->selectOnlyRow(click->row);
    if (own) {
      AB_ClearDirectorySelection(pane_);
      AB_AddToDirectorySelection(pane_, click->row);
    }
    doubleClicked();
    return;
  }
  // Taken before anything changes, as Shift needs the earlier selection to stretch from.
  std::vector<int32_t> before = selectedRows();
  if (click->ctrl) {
    outliner_->toggleRowSelection(click->row);
    if (own) {
      // Asked after the toggle, so the answer is the new state: selected means add to the pane,
      // otherwise remove.
      if (outliner_->rowIsSelected(click->row)) AB_AddToDirectorySelection(pane_, click->row);
      else AB_RemoveFromDirectorySelection(pane_, click->row);
    }
  } else if (click->shift && !before.empty()) {
    // With one row selected, or a pane selection to mirror, the span runs from the first selected
    // row to the click. With row 4 selected, a click on 9 selects 4 to 9 and a click on 2 selects
    // 2 to 4; lo and hi make the loop work in both directions.
    if (before.size() == 1 || own) {
      outliner_->selectRowSpan(before[0], click->row);
      if (own) {
        AB_ClearDirectorySelection(pane_);
        const int32_t lo = std::min(before[0], static_cast<int32_t>(click->row));
        const int32_t hi = std::max(before[0], static_cast<int32_t>(click->row));
        for (int32_t l = lo; l <= hi; ++l) AB_AddToDirectorySelection(pane_, l);
      }
    } else {
      outliner_->growSelectionTo(click->row);
    }
  } else {
    // Also reached by a Shift click with nothing selected, which has no row to stretch from and so
    // acts as a plain click.
    outliner_->selectOnlyRow(click->row);
    if (own) {
      AB_ClearDirectorySelection(pane_);
      AB_AddToDirectorySelection(pane_, click->row);
    }
  }
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ABListSearchView::headingClicked(int column) {
  // Columns that cannot be sorted, and places beyond the last one, answer with the bell.
  if (column >= 0 && column < columnCount() && columns_[column]->sortable) sortByColumn(column);
  else if (outliner_) XBell(XtDisplay(outliner_->mainWidget()), 100);
  if (outliner_) outliner_->redrawAll();
}

void VOR_ABListSearchView::sortByColumn(int column) {
  if (!pane_ || column < 0 || column >= columnCount()) return;
  if (!columns_[column]->sortable) {
    if (outliner_) XBell(XtDisplay(outliner_->mainWidget()), 100);
    return;
  }
  ascending_ = AB_IsSortedAscending(pane_);
  AB_AttribID current = 0;
  const AB_AttribID attrib = columns_[column]->attribID;
  // Choosing the current sort column again reverses it, while another column keeps the present
  // direction. From Name ascending, choosing Name gives Name descending, and City after that gives
  // City descending.
  if (AB_GetSortColumn(pane_, &current) == AB_SUCCESS && current == attrib) ascending_ = !ascending_;
  if (AB_SortByAttribute(pane_, attrib, ascending_) != AB_SUCCESS) return;
  sortAttrib_ = attrib;
  if (outliner_) {
    outliner_->markSortColumn(column, ascending_);
    outliner_->redrawAll();
  }
}

// ---- recipients, calls and the status line ---------------------------------------------------

std::vector<AddressExchangeEntry> VOR_ABListSearchView::selectedRecipients() {
  std::vector<AddressExchangeEntry> out;
  if (!pane_) return out;
  for (int32_t row : selectedRows()) {
    const AB_AttribID ids[2] = {AB_attribEntryType, AB_attribFullAddress};
    AB_EntryValue* v = nullptr;
    uint16_t count = 2;
    // Rows that cannot be read are skipped, so the result can be shorter than the selection and
    // must not be matched to it by index.
    if (AB_GetEntryAttributesAtLine(pane_, row, ids, &v, &count) != AB_SUCCESS || !v) continue;
    AddressExchangeEntry r;
    for (uint16_t i = 0; i < count; ++i) {
      // A mailing list, type 0, becomes entry kind 37; any other type becomes 36.
      if (v[i].attrib == AB_attribEntryType) r.entryKind = v[i].u.number == 0 ? 37 : 36;
      else if (v[i].attrib == AB_attribFullAddress) r.address = ValueText(&v[i]);
    }
    r.container = container_;
    uint32_t id = 0;
    if (AB_GetEntryIdAtLine(pane_, row, &id) == AB_SUCCESS) r.entryId = id;
    AB_ReleaseEntryValues(v, count);
    r.cookie = AB_GetCookieAtLine(pane_, row);
    out.push_back(std::move(r));
  }
  return out;
}

bool VOR_ABListSearchView::conferenceData(int row, std::string* email, std::string* server, int* kind) {
  if (!pane_) return false;
  const AB_AttribID ids[4] = {AB_attribEntryType, AB_attribEmailAddress, AB_attribCoolAddress, AB_attribUseServer};
  AB_EntryValue* v = nullptr;
  uint16_t count = 4;
  if (AB_GetEntryAttributesAtLine(pane_, row, ids, &v, &count) != AB_SUCCESS || !v) return false;
  // -1 matches no type, so a reply without one is refused at the end. The outputs are reset only
  // from here on; when the read above fails they keep the caller's values.
  int32_t type = -1;
  *kind = 0;
  email->clear();
  server->clear();
  for (uint16_t i = 0; i < count; ++i) {
    switch (v[i].attrib) {
      case AB_attribEntryType: type = v[i].u.number; break;
      case AB_attribEmailAddress: *email = ValueText(&v[i]); break;
      case AB_attribCoolAddress: *server = ValueText(&v[i]); break;
      case AB_attribUseServer: *kind = v[i].u.shortValue; break;
      default: break;
    }
  }
  AB_ReleaseEntryValues(v, count);
  // Only a person with an e-mail address can be called. The server may be empty without making the
  // result false.
  return type == 1 && !email->empty();
}

std::string VOR_ABListSearchView::selectionStatusText(const char* command) {
  std::vector<int32_t> rows = selectedRows();
  if (rows.empty()) return std::string();
  std::vector<std::string> names;
  size_t length = 0;
  for (int32_t row : rows) {
    // Reading stops once the list is long enough.
    if (length >= 512) break;
    names.push_back(attributeText(row, AB_attribFullName));
    // The extra 2 allows for a separator. Names of 30 characters count 32 each, so 16 of them
    // reach 512 and the seventeenth is not read, which keeps a large selection from causing a read
    // per row.
    length += names.back().size() + 2;
  }
  const bool call = VOR_CommandIs(command, "abCall");
  return VOR_ABNameListText(call ? "Place a call with Corvanis Conference to " : "Send a message to ", names);
}

// ---- commands -------------------------------------------------------------------------------

bool VOR_ABListSearchView::knowsCommand(const char* command, void*, VOR_CommandRequest*) {
  if (VOR_ABIsSortCommand(command)) return true;
  for (const char* n : kKnown)
    if (VOR_CommandIs(command, n)) return true;
  return false;
}

bool VOR_ABListSearchView::commandEnabled(const char* command, void*, VOR_CommandRequest* request) {
  if (VOR_ABIsSortCommand(command)) {
    const int column = VOR_ABSortColumn(command, columnCount());
    const bool enabled = column < columnCount() && columns_[column]->sortable;
    // Asking about a sort command also shows or hides its menu item, so the menu lists just the
    // columns the current container can sort by.
    if (request && request->widget && XtIsSubclass(request->widget, coreWidgetClass)) {
      if (enabled) XtManageChild(request->widget);
      else XtUnmanageChild(request->widget);
    }
    return enabled;
  }
  if (VOR_CommandIs(command, "abVCard")) return true;
  if (VOR_CommandIs(command, "selectAll")) return outliner_ && outliner_->rowCount() > 0;
  if (VOR_CommandIs(command, "abSearchFor")) return server_ && server_->dirType == LDIR_DIRECTORY;
  if (VOR_CommandIs(command, "abStopSearch")) return searching_;
  std::vector<int32_t> rows = selectedRows();
  if (VOR_CommandIs(command, "abCall")) {
    std::string email, server;
    int kind = 0;
    // A call goes to one person, so only the first selected row is tested, however many are
    // selected.
    return !rows.empty() && fe_ConferenceAvailable() && conferenceData(rows[0], &email, &server, &kind);
  }
  const int code = VOR_ABCommandCode(command);
  // Names without a pane command number are disabled here, so the pane is never asked about a
  // negative code.
  if (code < 0 || !pane_) return false;
  // The entry list pane answers 1 for the commands it knows, not 0; its
  // enabled byte stays clear for the others.
  uint8_t enabled = 0;
  AB_GetPaneCommandState(pane_, code, rows.data(), static_cast<int32_t>(rows.size()), &enabled, nullptr, nullptr,
                         nullptr);
  return enabled != 0;
}

// The mail panes' toggle states mean nothing to an address-book pane.
bool VOR_ABListSearchView::commandChecked(const char*, void*, VOR_CommandRequest*) { return false; }

char* VOR_ABListSearchView::commandLabel(const char* command, void*, VOR_CommandRequest*) {
  if (!VOR_ABIsSortCommand(command)) return nullptr;
  const int column = VOR_ABSortColumn(command, columnCount());
  const char* label = column < columnCount() ? columns_[column]->displayString : nullptr;
  // The caller gets a writable pointer into label_, which lasts until the next label is asked for.
  // Commands that are not sort commands return null above.
  label_ = VOR_ABCutText(label ? label : "", kCellMax);
  return label_.data();
}

void VOR_ABListSearchView::showPopup(VOR_CommandRequest* request) {
  XEvent* event = request ? request->event : nullptr;
  // Only button events carry the position needed to find the row, so a command from the keyboard
  // does nothing here.
  if (!event || (event->type != ButtonPress && event->type != ButtonRelease) || !outliner_) return;
  int x = event->xbutton.x, y = event->xbutton.y;
  // The press may come from the frame's translations on another widget.
  if (event->xbutton.window != XtWindow(outliner_->mainWidget()))
    outliner_->rootToLocal(event->xbutton.x_root, event->xbutton.y_root, &x, &y);
  const int row = outliner_->rowAtPoint(x, y, nullptr);
  // A press below the last row or on a heading opens nothing and leaves the earlier popup object
  // in place.
  if (row < 0 || row >= outliner_->rowCount()) return;
  delete popup_;
  popup_ = nullptr;
  if (top_) top_->broadcast(VOR_MNListView::changeFocus, this);
  // A press on a row already in the selection keeps the whole selection, so the menu can act on
  // several rows; any other row replaces it.
  if (!outliner_->rowIsSelected(row)) outliner_->selectOnlyRow(row);
  VOR_Frame* frame = FrameOf(top_);
  if (!frame) return;
  popup_ = new VOR_PopupMenu("popup", frame, frame->shell(), g_listPopup);
  popup_->placeAtEvent(&event->xbutton);
  popup_->manage();
}

void VOR_ABListSearchView::runCommand(const char* command, void*, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "showPopup")) {
    showPopup(request);
    return;
  }
  if (VOR_ABIsSortCommand(command)) {
    const int column = VOR_ABSortColumn(command, columnCount());
    if (column < columnCount() && columns_[column]->sortable) sortByColumn(column);
    else if (outliner_) XBell(XtDisplay(outliner_->mainWidget()), 100);
    return;
  }
  if (VOR_CommandIs(command, "abSearchFor")) {
    openSearchDialog();
    return;
  }
  if (VOR_CommandIs(command, "abStopSearch")) {
    stopSearch();
    return;
  }
  if (VOR_CommandIs(command, "selectAll")) {
    // Left out for panes with their own selection, since only the outliner's would change and the
    // two would differ.
    if (outliner_ && pane_ && !AB_UsesDirectorySelection(pane_)) outliner_->selectAllRows();
    return;
  }
  if (VOR_CommandIs(command, "abVCard")) {
    MSG_Pane* card = nullptr;
    // The new card pane is passed straight to the property window, the same function the entry
    // list pane was given as its callback.
    if (AB_CreateOwnCardPane(context_, fe_EnsureMailMaster(), &card) == AB_SUCCESS && card)
      VOR_ABShowPropertyPane(card, context_);
    return;
  }
  const int code = VOR_ABCommandCode(command);
  if (!pane_) return;
  std::vector<int32_t> rows = selectedRows();
  if (AB_RunPaneCommand(pane_, code, rows.data(), static_cast<int32_t>(rows.size())) == AB_SUCCESS) {
    // The pane does the sorting itself, so ascending_ is brought into line after it succeeds.
    // These are command codes, unrelated to the notices 18 and 19 in onPaneChange.
    if (code == 18) ascending_ = true;
    if (code == 19) ascending_ = false;
  }
}

// ---- the address-book window's list ----------------------------------------------------------

VOR_AddrBookView::VOR_AddrBookView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                   ViewContext* context)
    : VOR_ABListSearchView(topComponent, parentView, context) {
  // Runs after the base constructor, so the pane has been created before the grid that reads rows
  // from it.
  makeOutliner("addressBookList", parent, 5, "addressbook.outliner_geometry");
}

VOR_AddrBookView::~VOR_AddrBookView() = default;

void VOR_AddrBookView::doubleClicked() {
  std::vector<int32_t> rows = selectedRows();
  if (rows.empty() || !pane_) return;
  // The click handler has already reduced the selection to the row clicked, so command 29 gets
  // that single row.
  AB_RunPaneCommand(pane_, 29, rows.data(), static_cast<int32_t>(rows.size()));
}

bool VOR_AddrBookView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (!pane_) return false;
  if (VOR_ABIsSortCommand(command)) {
    const int column = VOR_ABSortColumn(command, columnCount());
    AB_AttribID sort = 0;
    // The base class never shows a check mark; this window does, on the column the pane is sorted
    // by. The pane is asked each time, so the mark follows a sort started elsewhere.
    return column < columnCount() && AB_GetSortColumn(pane_, &sort) == AB_SUCCESS && columns_[column]->attribID == sort;
  }
  if (VOR_CommandIs(command, "sortAscending") || VOR_CommandIs(command, "sortDescending")) {
    // Read afresh from the pane, so exactly one of the two direction items is checked.
    ascending_ = AB_IsSortedAscending(pane_);
    return VOR_CommandIs(command, "sortAscending") ? ascending_ : !ascending_;
  }
  return VOR_ABListSearchView::commandChecked(command, callData, request);
}

const char* VOR_AddrBookView::commandDocString(const char* command) {
  if (!VOR_CommandIsOneOf(command, {"composeMessage", "composeMessageHTML", "composeMessagePlain", "abCall"}))
    return nullptr;
  // doc_ holds the text for the returned pointer until the next call. An empty selection gives
  // null, the same answer as for a command not listed above.
  doc_ = selectionStatusText(command);
  return doc_.empty() ? nullptr : doc_.c_str();
}
