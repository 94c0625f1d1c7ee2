// The history window. The rows are a sorted snapshot of the global history
// (a history view list); a change of the history schedules one refresh that
// keeps the selected pages selected. Descending order reads the snapshot
// from its end, so flipping the direction needs no new snapshot.
#include "xframe/histwin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>

#include "charset/csdoc.h"
#include "history/bmtree.h"
#include "history/ghist.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_datefmt.h"
#include "xdialogs/xdcalls.h"
#include "xframe/app.h"
#include "xframe/bmwindow.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/frameint.h"
#include "xframe/menu.h"
#include "xframe/personaltb.h"
#include "xview/xvicon.h"
#include "xview/xvtext.h"

namespace {

// Set as the last step of the frame's constructor and cleared by its destructor, so it never
// points to a half-made window.
VOR_HistoryFrame* g_frame = nullptr;

using M = VOR_MenuItemSpec;
// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The column number travels as the command's call data and is read back by SortColumnOf. The
// shared group name ties the six toggles together.
#define SORT(n, column) {n, M::Toggle, nullptr, "HistorySortGroup", nullptr, reinterpret_cast<void*>(column), nullptr, nullptr, {}, 0}
#define ORDER(n) {n, M::Toggle, nullptr, "HistoryOrderGroup", nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// Closes each of the tables below; new entries go before it.
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
M g_fileMenu[] = {PUSH("openSelected"), PUSH("addBookmark"), PUSH("addToToolbar"), SEP, PUSH("saveAs"), SEP,
                  PUSH("close"), END};
M g_editMenu[] = {PUSH("selectAll"), END};
M g_viewMenu[] = {SORT("sortByTitle", 0), SORT("sortByLocation", 1), SORT("sortByDateFirstVisited", 2),
                  SORT("sortByDateLastVisited", 3), SORT("sortByExpirationDate", 4), SORT("sortByVisitCount", 5), SEP,
                  ORDER("sortAscending"), ORDER("sortDescending"), END};
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("windowMenu", VOR_WindowMenuSpec), END};
// clang-format on

struct Column {
  const char* name;
  const char* heading;
  const char* sortCommand;
};
// The position in this table is the column number used throughout: in the menu's SORT entries, the
// widths, cellText and sortColumn_. Reordering one means reordering the others.
const Column kColumns[6] = {
    {"title", "Title", "sortByTitle"},
    {"location", "Location", "sortByLocation"},
    {"firstVisited", "First Visited", "sortByDateFirstVisited"},
    {"lastVisited", "Last Visited", "sortByDateLastVisited"},
    {"expires", "Expires", "sortByExpirationDate"},
    {"visitCount", "Visit Count", "sortByVisitCount"},
};

// Gives the column a sort command stands for, or -1 for another command. Call data from 1 to 5
// overrides the name; null, which is also column 0, and values out of range fall back to it. So
// "sortByVisitCount" gives 5 with null and 2 with 2.
int SortColumnOf(const char* command, void* callData) {
  for (int i = 0; i < 6; ++i)
    if (VOR_CommandIs(command, kColumns[i].sortCommand)) {
      intptr_t given = reinterpret_cast<intptr_t>(callData);
      return given >= 0 && given < 6 && given ? static_cast<int>(given) : i;
    }
  return -1;
}

// The history page icon, made once on the list's background.
struct HistoryIcon {
  Display* display = nullptr;
  fe_IconPixmaps icon = {};
};
// Holds the icon for one display; a null display means that none is made.
HistoryIcon g_icon;

void ForgetIcon(Display* display) {
  // A call for some other display leaves the cached icon in place.
  if (g_icon.display == display) g_icon = HistoryIcon{};
}

// Returns null until the widget is realized, because the pixmap is made from its window. Later
// widgets on the same display share the first one's pixmap, background colour included.
fe_IconPixmaps* IconFor(Widget w) {
  if (!w || !XtIsRealized(w)) return nullptr;
  Display* d = XtDisplay(w);
  fe_NoteIconDisplay(d);
  if (g_icon.display == d) return &g_icon.icon;
  // Outlives resets of g_icon, so the forgetter is registered once in the process even if the icon
  // is made again.
  static bool registered = false;
  if (!registered) {
    registered = true;
    fe_AddIconForgetter(ForgetIcon);
  }
  Pixel background = w->core.background_pixel;
  Pixmap p = XCreatePixmap(d, XtWindow(w), 16, 16, w->core.depth);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, background);
  // The icon has no mask, so its empty area is painted in the list's background to blend in. A new
  // pixmap's contents are undefined until it is filled.
  XFillRectangle(d, p, gc, 0, 0, 16, 16);
  XSetForeground(d, gc, BlackPixelOfScreen(XtScreen(w)));
  // X draws the outline one pixel past the given size, so this covers x 3 to 12 and y 1 to 14,
  // inside the 16 by 16 pixmap.
  XDrawRectangle(d, p, gc, 3, 1, 9, 13);
  XDrawLine(d, p, gc, 5, 5, 10, 5);
  XDrawLine(d, p, gc, 5, 8, 10, 8);
  XDrawLine(d, p, gc, 5, 11, 8, 11);
  XFreeGC(d, gc);
  g_icon.display = d;
  g_icon.icon = {p, None, 16, 16};
  return &g_icon.icon;
}

// Zero stands for no time and gives an empty cell, as does a failed conversion or formatting,
// since the output is cleared first.
void FormatWhen(ViewContext* context, time_t when, std::string* out) {
  out->clear();
  if (when == 0) return;
  struct tm fields;
  if (!localtime_r(&when, &fields)) return;
  char buffer[1024];
  if (fe_FormatDateTime(context, buffer, sizeof buffer, 2, &fields) > 0) *out = buffer;
}

}  // namespace

void VOR_HistoryCellCopy(std::string* out, const char* text) {
  out->assign(text ? text : "");
  if (out->size() <= 1023) return;
  // Byte 1023 is the first one to be dropped. If it continues a character, the loop steps back to
  // that character's first byte and the whole character goes: one that fills bytes 1022 to 1024
  // leaves 1,022 bytes. If byte 1023 starts a character, 1,023 bytes stay.
  size_t n = 1023;
  while (n > 0 && (static_cast<unsigned char>((*out)[n]) & 0xC0) == 0x80) --n;
  out->resize(n);
}

// ---- View -------------------------------------------------------------------------------

VOR_HistoryView::VOR_HistoryView(VOR_Component* top, Widget parent, ViewContext* context)
    : VOR_View(top, nullptr, context) {
  // One width for each entry of kColumns, in the same order.
  static const int kWidths[] = {35, 40, 25, 25, 25, 15};
  outliner_ =
      new VOR_Outliner("historyList", this, top, parent, false, true, 6, 6, kWidths, "history.outliner_geometry");
  outliner_->setColumnTogglesShown(true);
  outliner_->allowMultipleSelection(true);
  setMainWidget(outliner_->mainWidget());
  // Xt-style callbacks carry one untyped pointer, so a lambda without captures passes the call on
  // to the member function.
  fe_AddDropShell(
      outliner_->mainWidget(),
      [](Widget, XtPointer closure, int phase, fe_DragState* drag, XEvent* event) {
        static_cast<VOR_HistoryView*>(closure)->inProcessDrag(phase, drag, event);
      },
      this);
  // Matches the initial sortColumn_ and descending_; change them together. The second argument
  // means ascending.
  outliner_->markSortColumn(3, true);
  // Needs outliner_, which refresh uses at once.
  refresh();
  if (rowCount_ > 0) outliner_->selectOnlyRow(0);
}

VOR_HistoryView::~VOR_HistoryView() {
  // A pending timer would otherwise call RefreshTimer with a freed view.
  if (refreshTimer_) XtRemoveTimeOut(refreshTimer_);
  if (historyCursor_) GH_FreeViewList(historyCursor_, true);
  // The list's widget is the view's too: the list destroys it, once.
  if (outliner_ && mainWidget() == outliner_->mainWidget()) setMainWidget(nullptr);
  delete outliner_;
  outliner_ = nullptr;
}

// Called on a change of the history. It just sets a timer of zero delay, so the refresh runs later
// from the event loop and not inside the notice; refresh frees the view list this callback is
// registered with. Further notices before the timer fires are absorbed by refreshPending_, so a
// burst costs one refresh.
void VOR_HistoryView::Changed(GH_Notice* notice) {
  auto* self = notice ? static_cast<VOR_HistoryView*>(notice->userData) : nullptr;
  if (!self || self->refreshPending_ || !self->mainWidget()) return;
  self->refreshPending_ = true;
  self->refreshTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(self->mainWidget()), 0, RefreshTimer, self);
}

void VOR_HistoryView::RefreshTimer(XtPointer closure, XtIntervalId*) {
  auto* self = static_cast<VOR_HistoryView*>(closure);
  // An Xt timeout fires once and its id is then dead, so it is cleared to keep the destructor from
  // removing it.
  self->refreshTimer_ = 0;
  self->refreshPending_ = false;
  // The selection must be read while the old snapshot is still there, since row numbers mean
  // nothing in the new one.
  self->saveSelection();
  self->refresh();
  self->restoreSelection();
}

void VOR_HistoryView::refresh() {
  // Expiry is the last visit plus the same number of days for every row, so column 4 sorts by the
  // last visit's key, 3. Visit count, column 5, uses key 4; columns 0 to 3 are their own keys.
  int key = sortColumn_ == 4 ? 3 : sortColumn_ == 5 ? 4 : sortColumn_;
  if (historyCursor_) GH_FreeViewList(historyCursor_, true);
  // Changed casts the user data back to VOR_HistoryView. The class has two bases, so passing a
  // base pointer here could give a wrong address.
  historyCursor_ = GH_NewViewList(key, filter_, Changed, nullptr, this);
  rowCount_ = historyCursor_ ? GH_ViewCount(historyCursor_) : 0;
  // The cached row came from the old snapshot and must be acquired again.
  haveRow_ = false;
  outliner_->rowsChanged(0, rowCount_, rowCount_);
  outliner_->redrawAll();
}

// Remembers the selected pages by address, the one thing that still identifies them after a new
// snapshot or another order.
void VOR_HistoryView::saveSelection() {
  savedSelection_.clear();
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  VOR_HistoryRow row;
  for (int i = 0; i < count; ++i)
    if (rowRecord(rows[i], &row)) savedSelection_.push_back(row.address);
}

// Pages that have left the history are skipped, so the selection can shrink or end up empty.
void VOR_HistoryView::restoreSelection() {
  outliner_->clearSelection();
  for (const std::string& address : savedSelection_) {
    int index = GH_ViewFindRow(historyCursor_, address.c_str());
    if (index < 0) continue;
    // The store counts in ascending order. With 10 rows in descending order, index 2 is shown as
    // row 7.
    outliner_->addRowToSelection(descending_ ? rowCount_ - index - 1 : index);
  }
  savedSelection_.clear();
}

// The same column in the other direction mirrors the selected row numbers and keeps the snapshot.
// Another column needs a new snapshot, so its selection is carried over by address. Asking for the
// present order does nothing.
void VOR_HistoryView::sort(int column, bool descending) {
  if (column < 0 || column > 5) return;
  if (column == sortColumn_) {
    if (descending == descending_) return;
    descending_ = descending;
    outliner_->toggleSortDirection();
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    // Copied because rows belongs to the outliner and its selection is cleared before the numbers
    // are used.
    std::vector<int> flipped(rows, rows + count);
    outliner_->rowsChanged(0, rowCount_, rowCount_);
    outliner_->clearSelection();
    // With 10 rows, selected row 2 becomes row 7, which shows the same page in the other
    // direction.
    for (int r : flipped) outliner_->addRowToSelection(rowCount_ - r - 1);
    outliner_->redrawAll();
    return;
  }
  // Must come before descending_ changes: rowRecord uses it to turn row numbers into snapshot
  // indexes and would pick the wrong pages.
  saveSelection();
  sortColumn_ = column;
  descending_ = descending;
  refresh();
  outliner_->markSortColumn(column, !descending);
  restoreSelection();
}

// The one place that reads a row from the snapshot, so the direction is applied here for its
// callers. A row out of range, such as the -1 of onlySelectedRow, returns false and leaves the
// output untouched.
bool VOR_HistoryView::rowRecord(int row, VOR_HistoryRow* out) {
  if (row < 0 || row >= rowCount_ || !historyCursor_) return false;
  int index = descending_ ? rowCount_ - row - 1 : row;
  GH_RowRecord* r = GH_ViewRow(historyCursor_, index);
  if (!r) return false;
  // The record's texts may be null, which a std::string cannot be assigned from.
  out->address = r->address ? r->address : "";
  out->title = r->title ? r->title : "";
  out->lastVisit = static_cast<time_t>(r->lastVisit);
  out->firstVisit = static_cast<time_t>(r->firstVisit);
  out->visitCount = r->visitCount;
  return true;
}

// Also makes the row the current one, as acquireRow does.
void* VOR_HistoryView::rowKey(int row) { return acquireRow(row); }

const char* VOR_HistoryView::columnName(int column) {
  return column >= 0 && column < 6 ? kColumns[column].name : nullptr;
}

const char* VOR_HistoryView::columnHeaderText(int column) {
  if (column < 0 || column >= 6) return nullptr;
  return kColumns[column].heading;
}

// Loads the row that the following cellText calls read, so it must come before them. The pointer
// leads to a single buffer that the next acquired row overwrites. After a failure the cells read
// as empty.
void* VOR_HistoryView::acquireRow(int row) {
  haveRow_ = rowRecord(row, &currentRow_);
  return haveRow_ ? &currentRow_ : nullptr;
}

// The result points into cell_ and lasts until the next call, so a caller that needs two cells at
// once must copy the first.
const char* VOR_HistoryView::cellText(int column) {
  cell_.clear();
  if (!haveRow_) return cell_.c_str();
  switch (column) {
    case 0: {
      int charset = I18N_WindowCharsetOrDefault(context_);
      char* title = const_cast<char*>(currentRow_.title.c_str());
      char* shown = fe_TextToLocale(charset, title);
      VOR_HistoryCellCopy(&cell_, shown);
      // The conversion may hand back its own input, which belongs to currentRow_; only a different
      // pointer is a new string to free.
      if (shown && shown != title) free(shown);
      break;
    }
    case 1: VOR_HistoryCellCopy(&cell_, currentRow_.address.c_str()); break;
    case 2: FormatWhen(context_, currentRow_.firstVisit, &cell_); break;
    case 3: FormatWhen(context_, currentRow_.lastVisit, &cell_); break;
    case 4: {
      // Without a last visit there is nothing to count from, so the cell stays empty.
      if (currentRow_.lastVisit == 0) break;
      // Stands unless reading the preference changes it.
      int32_t days = 9;
      PREF_ReadInt("browser.link_expiration", &days);
      // The days are widened before the multiplication so that it is not done in 32 bits. Nine
      // days add 777,600 seconds to the last visit.
      FormatWhen(context_, currentRow_.lastVisit + static_cast<time_t>(days) * 86400, &cell_);
      break;
    }
    case 5:
      // A count of zero shows as an empty cell.
      if (currentRow_.visitCount != 0) {
        char number[24];
        snprintf(number, sizeof number, "%ld", static_cast<long>(currentRow_.visitCount));
        cell_ = number;
      }
      break;
    default: break;
  }
  return cell_.c_str();
}

fe_IconPixmaps* VOR_HistoryView::cellIcon(int column) {
  return column == 0 ? IconFor(outliner_->mainWidget()) : nullptr;
}

void VOR_HistoryView::clicked(OutlinerClickData* click) {
  if (!click) return;
  // A negative row means the click was on a heading.
  if (click->row < 0) {
    // The heading already sorted by flips its direction. A new one starts ascending, except visit
    // count, which starts with the highest.
    bool descending = click->column == sortColumn_ ? !descending_ : click->column == 5;
    sort(click->column, descending);
    return;
  }
  VOR_HistoryRow row;
  if (!rowRecord(click->row, &row)) return;
  if (click->clicks >= 2) {
    // openSelected works on the single selected row, so the row must be selected alone before the
    // command runs.
    outliner_->selectOnlyRow(click->row);
    VOR_CommandRequest request(VOR_CommandRequest::Callback, mainWidget());
    runCommand(VOR_CommandNameIntern("openSelected"), nullptr, &request);
    return;
  }
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // Control wins over shift. Shift with one selected row spans from it to the click, with several
  // it extends the selection, and with none it acts as a plain click.
  if (click->ctrl) outliner_->toggleRowSelection(click->row);
  else if (click->shift && count == 1) outliner_->selectRowSpan(rows[0], click->row);
  else if (click->shift && count > 1) outliner_->growSelectionTo(click->row);
  else outliner_->selectOnlyRow(click->row);
  // Some commands are enabled only for exactly one selected row, so menus and buttons must be
  // asked again after a change of selection.
  if (top_) top_->broadcast(VOR_View::commandNeedsUpdating, nullptr);
}

void VOR_HistoryView::inProcessDrag(int phase, fe_DragState* drag, XEvent* event) {
  if (!drag) return;
  // A dragged column heading: the column moves at phase 2 and other phases are ignored.
  if (drag->type == 7) {
    if (phase == 2) outliner_->columnDropped(event, phase, drag);
    return;
  }
  if (drag->type != 6 && drag->type != 9) return;
  // Stays -1 for an event without a pointer position, which removes the box below.
  int row = -1;
  if (event && (event->type == MotionNotify || event->type == ButtonRelease || event->type == ButtonPress)) {
    // Press and release events share the xbutton layout; motion has its own.
    int rx = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
    int ry = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
    Position ox = 0, oy = 0;
    // The event gives root coordinates and rowAtPoint wants them relative to the list: with the
    // list's origin at 420, a pointer at 500 is at 80.
    XtTranslateCoords(outliner_->mainWidget(), 0, 0, &ox, &oy);
    row = outliner_->rowAtPoint(rx - ox, ry - oy, nullptr);
  }
  // The box follows the pointer over the rows; it goes at the drop or end.
  if (phase == 1 && row >= 0) outliner_->outlineRowForDrop(row);
  else if (phase >= 2 || row < 0) outliner_->outlineRowForDrop(-1);
}

// Gives -1 for no selection and for several rows, which rowRecord then refuses.
int VOR_HistoryView::onlySelectedRow() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  return count == 1 ? rows[0] : -1;
}

namespace {
// Holds commands this window recognizes even though some are permanently disabled; commandEnabled
// must sort those out before it searches this table.
const char* const kKnown[] = {"openSelected",
                              "addToToolbar",
                              "addBookmark",
                              "saveAs",
                              "selectAll",
                              "sortByTitle",
                              "sortByLocation",
                              "sortByDateFirstVisited",
                              "sortByDateLastVisited",
                              "sortByExpirationDate",
                              "sortByVisitCount",
                              "sortAscending",
                              "sortDescending",
                              "printSetup",
                              "print",
                              "undo",
                              "redo",
                              "cut",
                              "copy",
                              "delete",
                              "search"};
}  // namespace

bool VOR_HistoryView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  for (const char* k : kKnown)
    if (VOR_CommandIs(command, k)) return true;
  return VOR_View::knowsCommand(command, callData, request);
}

bool VOR_HistoryView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // The two special groups are tested before the table, which also contains them and would report
  // them enabled.
  if (VOR_CommandIsOneOf(command, {"openSelected", "addToToolbar", "addBookmark"})) return onlySelectedRow() >= 0;
  if (VOR_CommandIsOneOf(command, {"printSetup", "print", "undo", "redo", "cut", "copy", "delete", "search"}))
    return false;
  for (const char* k : kKnown)
    if (VOR_CommandIs(command, k)) return true;
  return VOR_View::commandEnabled(command, callData, request);
}

bool VOR_HistoryView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  int column = SortColumnOf(command, callData);
  // The chosen column and the direction are separate radio groups, so one toggle of each is set.
  if (column >= 0) return column == sortColumn_;
  if (VOR_CommandIs(command, "sortAscending")) return !descending_;
  if (VOR_CommandIs(command, "sortDescending")) return descending_;
  return VOR_View::commandChecked(command, callData, request);
}

void VOR_HistoryView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  int column = SortColumnOf(command, callData);
  if (column >= 0) {
    // Unlike a click on a heading, the menu does not flip the direction: it sets descending for
    // visit count and ascending for the other columns, even if the column is already the sorted
    // one.
    sort(column, column == 5);
  } else if (VOR_CommandIs(command, "sortAscending") || VOR_CommandIs(command, "sortDescending")) {
    // Keeps the column, so sort takes its short path without a new snapshot.
    sort(sortColumn_, VOR_CommandIs(command, "sortDescending"));
  } else if (VOR_CommandIs(command, "selectAll")) {
    outliner_->selectAllRows();
  } else if (VOR_CommandIsOneOf(command, {"openSelected", "addToToolbar", "addBookmark"})) {
    VOR_HistoryRow row;
    // Repeats the check of commandEnabled, since a command may be run without asking first; with
    // no single row selected nothing happens.
    if (!rowRecord(onlySelectedRow(), &row)) return;
    if (VOR_CommandIs(command, "openSelected")) {
      fe_OpenBrowserWindow(row.address.c_str());
    } else if (VOR_CommandIs(command, "addToToolbar")) {
      VOR_PersonalToolbar::addToFolder(row.address.c_str(), row.title.c_str(), row.lastVisit);
    } else if (ViewContext* bookmarks = fe_BookmarkWindowContext()) {
      BMK_Node* folder = BMK_NewBookmarksFolder(bookmarks);
      // An untitled page is bookmarked under its address.
      BMK_Node* link = BMK_MakeLinkEntry(row.title.empty() ? row.address.c_str() : row.title.c_str(),
                                         row.address.c_str(), nullptr, static_cast<int64_t>(row.lastVisit));
      if (folder && link) BMK_AddChildEntry(bookmarks, folder, link);
      // A link that got a parent belongs to the bookmark tree. One still without a parent, because
      // the folder was missing or the link was not added, is freed here.
      if (link && !BMK_Parent(link)) BMK_FreeEntry(link);
    }
  } else if (VOR_CommandIs(command, "saveAs")) {
    if (!historyCursor_) return;
    // As the page's Save As: an existing file is replaced only on a yes.
    if (char* path = fe_PromptSaveAsFile(context_, FE_MessageText(kMsgSaveAs), "history.html", false, nullptr)) {
      // The path is freed here only when the user declines; otherwise it passes to GH_ExportHTML.
      if (fe_ConfirmOverwrite(context_, path)) GH_ExportHTML(context_, path, historyCursor_);
      else free(path);
    }
  } else if (VOR_CommandIsOneOf(command, {"printSetup", "print", "undo", "redo", "cut", "copy", "delete", "search"})) {
    // Nothing to do on the history.
  } else {
    VOR_View::runCommand(command, callData, request);
  }
}

// ---- Frame ------------------------------------------------------------------------------

VOR_HistoryFrame::VOR_HistoryFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame("history", toplevel, parentFrame, 16, chrome, false, true, false, true, false) {
  // Without a context the frame stays empty and g_frame unset, which is how fe_ShowHistory learns
  // of the failure.
  if (!context_) return;
  historyView_ = new VOR_HistoryView(this, viewParent_, context_);
  // Attached on four sides so that the list follows the window's size.
  XtVaSetValues(historyView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(historyView_);
  installMenubarSpec(g_menubar);
  const char* user = FE_IdentityFullName();
  char title[320];
  // The user's name is copied, never read as a format.
  snprintf(title, sizeof title, "Corvanis History for %s", user ? user : "");
  setTitle(title);
  context_->charset.displayCharset = static_cast<int16_t>(I18N_WindowCharsetOrDefault(context_));
  historyView_->manage();
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) dashboard->setStatusBarShown(true);
  layoutChrome(true);
  g_frame = this;
}

VOR_HistoryFrame::~VOR_HistoryFrame() {
  // A frame that never became the current one must not clear the pointer to another.
  if (g_frame == this) g_frame = nullptr;
}

bool VOR_HistoryFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "close")) return true;
  return VOR_Frame::commandEnabled(command, callData, request);
}

VOR_HistoryFrame* fe_HistoryFrame() { return g_frame; }

// The arguments matter only when the window is first made; later calls show the existing one again
// and ignore them.
ViewContext* fe_ShowHistory(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome) {
  if (fe_DatabasesLockedOut()) return nullptr;
  if (!g_frame) {
    if (!toplevel) return nullptr;
    new VOR_HistoryFrame(toplevel, parentFrame, chrome);
    // The constructor registers the frame itself, so a pointer still null means that it could not
    // be set up.
    if (!g_frame) return nullptr;
  }
  g_frame->manage();
  return g_frame->getContext();
}

void fe_OpenHistoryWindow(ViewContext* context) {
  // A null context is allowed and opens the window without a parent frame.
  VOR_Frame* parent = context ? VOR_FrameForContext(context) : nullptr;
  fe_ShowHistory(fe_TopLevelShell(), parent, nullptr);
}
