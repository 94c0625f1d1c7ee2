// The outliner over the grid. Display positions 0..visible-1 are grid
// columns; the rest are hidden columns in their remembered order. The data
// source's current row stays acquired across cell draws and is released
// before every redraw request and selection change, so a page of cells asks
// for each row once. Every stored width lies in 6..10000.
#include "xframe/outliner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/DrawP.h>
#include <Xm/Label.h>
#include <Xm/ManagerP.h>
#include <Xm/XmP.h>

#include "compat/vorgrid.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "xdialogs/dialogs.h"
#include "xview/xvimage.h"

namespace {

// Shared by drawing and hit testing: drawTree steps right by this much per level and processClick
// computes the expander's range from it, so a change here moves both together.
constexpr int kBand = 16;         // tree indentation per level
constexpr int kToggleWidth = 12;  // each of the two column toggles
constexpr int kDragSlop = 4;      // motion up to this many pixels is no drag
constexpr int kClickSlop = 4;     // a second click this close counts double
// buttonEvent sets this type for a heading drag, and both startDrag and columnDropped take it to
// mean a column move. A row drag type given to setDragType therefore has to differ from it.
constexpr int kColumnDragType = 7;

const char* TagFor(int style) {
  // Motif picks the font by matching this tag in the grid's font list, so measuring and drawing
  // must use the same tag for a style or the widths will not agree. Any style other than bold and
  // italic gets the default tag.
  return style == VOR_OutlinerBold ? "BOLD" : style == VOR_OutlinerItalic ? "ITALIC" : XmFONTLIST_DEFAULT_TAG;
}

}  // namespace

// Keeps a column from vanishing or going negative when a shrink asks for more than it has: 5, 0
// and -40 all give 6, and 10001 gives 10000.
int VOR_OutlinerClampWidth(int width) { return width <= 5 ? 6 : width > 10000 ? 10000 : width; }

// Builds the grid, then takes the column order and widths either from the saved geometry or from
// the caller's defaults. The source is asked for its column names while this runs, so it must
// already be able to answer.
VOR_Outliner::VOR_Outliner(const char* name, VOR_Outlinable* source, VOR_Component* top, Widget parent,
                           bool constantWidth, bool hasHeading, int totalColumns, int visibleColumns,
                           const int* widthsInChars, const char* geometryPref)
    : VOR_Component(top),
      source_(source),
      totalColumns_(std::max(1, totalColumns)),
      visibleColumns_(std::clamp(visibleColumns, 1, std::max(1, totalColumns))) {
  char* value = nullptr;
  if (geometryPref) {
    prefName_ = strdup(geometryPref);
    PREF_CopyStringValue(geometryPref, &value);
  }
  bool ellipsis = false;
  // Stays off unless the preference can be read (result 0) and is set, so a failed read leaves
  // long texts clipped rather than shortened.
  useEllipsis_ = PREF_ReadBool("outliner.use.ellipsis", &ellipsis) == 0 && ellipsis;

  Arg args[] = {{const_cast<char*>(XmNhorizontalSizePolicy), constantWidth ? VorGRID_CONSTANT : VorGRID_VARIABLE},
                {const_cast<char*>(XmNautoSelect), False},
                {const_cast<char*>(XmNtraversalOn), False},
                {const_cast<char*>(XmNcellAlignment), VorGRID_ALIGNMENT_LEFT}};
  Widget grid = VorCreateGrid(parent, name, args, XtNumber(args));
  Pixel background = 0;
  XtVaGetValues(grid, XmNbackground, &background, nullptr);
  // The border is given its width now but painted in the background colour, so that setFocusBorder
  // can show and hide it by colour alone, without changing the grid's size.
  XtVaSetValues(grid, XmNborderWidth, 2, XmNborderColor, background, nullptr);

  // The three arrays are indexed by display position, not by data column, and moveColumn has to
  // shift them together. They get usable values here, before the draw callback that reads them is
  // added.
  ids_ = new int[totalColumns_];
  widths_ = new int[totalColumns_];
  resizable_ = new bool[totalColumns_];
  for (int i = 0; i < totalColumns_; ++i) {
    ids_[i] = i;
    widths_[i] = 6;
    resizable_[i] = true;
  }
  // Placed at the head of the handler list so that buttonEvent sees a button event before the
  // grid's own handlers and can keep it from them by clearing the dispatch flag.
  XtInsertEventHandler(grid, ButtonPressMask | ButtonReleaseMask | ButtonMotionMask, False, ButtonHandler, this,
                       XtListHead);
  XtAddCallback(grid, XmNcellDrawCallback, DrawCallback, this);
  // Cells may now arrive with their clip not yet set in the gc (clipDeferred). Drawing that could
  // pass the clip rectangle must first call VorGridClipCell or do its own clipping.
  VorGridDeferCellClips(grid, True);
  selection_ = static_cast<int*>(malloc(sizeof(int) * selectionRoom_));
  // Needed before the next steps: readGeometry sets the height through main_, and fontList gives
  // null without it.
  setMainWidget(grid);

  bool valid = value && readGeometry(value);
  free(value);
  if (hasHeading) VorGridAddRows(grid, VorGRID_HEADING, -1, 1);
  if (!valid) {
    visibleColumns_ = std::clamp(visibleColumns, 1, totalColumns_);
    int average = 0;
    VorFontListDimensions(fontList(), &average, nullptr);
    for (int i = 0; i < totalColumns_; ++i) {
      ids_[i] = i;
      // Widths given in characters become pixels through the font's average width: 12 characters
      // at 7 pixels give 84. Without a table each column gets ten characters.
      widths_[i] = average * (widthsInChars ? widthsInChars[i] : 10);
    }
  }
  XtVaSetValues(grid, XmNlayoutFrozen, True, nullptr);
  VorGridAddColumns(grid, -1, visibleColumns_);
  for (int p = 0; p < visibleColumns_; ++p) {
    VorGridSetColumnWidth(grid, p, widths_[p], VorGRID_CONSTANT);
    VorGridSetColumnResizable(grid, p, resizable_[p]);
  }
  XtVaSetValues(grid, XmNlayoutFrozen, False, nullptr);
  if (!valid) saveGeometryPref();
  XtVaSetValues(grid, XmNallowColumnResize, True, nullptr);
  // Added only once the columns and their widths are in place, so that no resize during
  // construction reaches gridResized and shares the widths out again.
  XtAddCallback(grid, XmNresizeCallback, ResizeCallback, this);
  fe_RegisterTipClient(grid, TipCallback, this);
}

VOR_Outliner::~VOR_Outliner() {
  // A grid still being destroyed can be resized by its paned window once
  // this object is gone.
  if (main_) {
    XtRemoveCallback(main_, XmNresizeCallback, ResizeCallback, this);
    XtRemoveCallback(main_, XmNcellDrawCallback, DrawCallback, this);
  }
  // A row may still be held from the last cell drawn, and handing it back calls the source, so the
  // source has to outlive this object.
  releaseAcquired();
  if (feedbackGC_ && main_) XFreeGC(XtDisplay(main_), feedbackGC_);
  if (iconGC_ && main_) XFreeGC(XtDisplay(main_), iconGC_);
  // A slot is in use exactly when it has a gc; its gc and strip pixmap are created together and
  // freed together.
  for (IconStrip& strip : iconStrips_)
    if (strip.gc && main_) {
      XFreeGC(XtDisplay(main_), strip.gc);
      XFreePixmap(XtDisplay(main_), strip.strip);
    }
  delete[] ids_;
  delete[] widths_;
  delete[] resizable_;
  free(selection_);
  free(savedKeys_);
  free(prefName_);
  free(geometry_);
  free(lastTip_);
  free(lastDoc_);
}

XmFontList VOR_Outliner::fontList() {
  XmFontList fonts = nullptr;
  if (main_) XtVaGetValues(main_, XmNfontList, &fonts, nullptr);
  return fonts;
}

// The inverse of ids_: turns a data column into its display position, hidden columns included, or
// -1 for a column that is not there. A result of visibleColumns_ or more means the column is
// hidden.
int VOR_Outliner::positionOf(int column) const {
  for (int p = 0; p < totalColumns_; ++p)
    if (ids_[p] == column) return p;
  return -1;
}

// acquired_ is the row the source currently has open, -1 for none, so calling this twice is
// harmless. Each acquireRow that succeeds is matched by one releaseRow, and the next draw then
// fetches the row afresh.
void VOR_Outliner::releaseAcquired() {
  if (acquired_ < 0) return;
  source_->releaseRow();
  acquired_ = -1;
}

// ---- geometry preference -----------------------------------------------------------

namespace {

// Shares delta out over the resizable columns from firstPosition on,
// smallest first and in proportion to their widths, the last taking what
// is left; returns what none could take.
int ShareWidth(int* widths, const bool* resizable, int visible, int delta, int firstPosition) {
  // Worked example: 30 pixels over widths 50 and 100 give 30*50/150 = 10 to the first and the
  // remaining 20 to the last, making 60 and 120 with nothing left. Taking -100 from 20 and 30
  // stops both at 6, so only -38 is used and -62 is returned.
  std::vector<int> taking;
  for (int p = std::max(0, firstPosition); p < visible; ++p)
    if (resizable[p]) taking.push_back(p);
  if (taking.empty()) return delta;
  // With the smallest first, whatever a narrow column cannot give up because of the minimum width
  // is left for the widest, which comes last. The sort is stable, so equal widths keep their
  // display order.
  std::stable_sort(taking.begin(), taking.end(), [&](int a, int b) { return widths[a] < widths[b]; });
  long total = 0;
  for (int p : taking) total += widths[p];
  int given = 0;
  for (size_t i = 0; i < taking.size(); ++i) {
    int p = taking[i];
    int share = i + 1 < taking.size() ? (total ? static_cast<int>(static_cast<long>(delta) * widths[p] / total) : 0)
                                      : delta - given;
    int width = VOR_OutlinerClampWidth(widths[p] + share);
    // Counts what the column really changed by after clamping, not the share it was offered;
    // otherwise the last column's remainder and the return value would be wrong.
    given += width - widths[p];
    widths[p] = width;
  }
  return delta - given;
}

}  // namespace

// Writes height, visible count and then each position in display order, hidden ones too, for
// example "300x(2)a:100;b:80;c:60;" for three columns of which c is hidden.
// VOR_ParseOutlinerGeometry reads this back, so the two must change together.
void VOR_Outliner::saveGeometryPref() {
  size_t room = 25 * static_cast<size_t>(totalColumns_) + 40;
  char* buffer = static_cast<char*>(malloc(room));
  Dimension height = main_ ? main_->core.height : 0;
  int used = snprintf(buffer, room, "%dx(%d)", static_cast<int>(height), visibleColumns_);
  // The widths are stored as they are without the column toggles: their room
  // is taken again each time they are shown, so that the list keeps its
  // width from one run to the next instead of losing theirs every time.
  std::vector<int> widths(widths_, widths_ + totalColumns_);
  // Works on a copy, so the widths on screen are untouched. With two resizable columns of 88
  // pixels and the toggles shown, the 24 pixels are shared back and 100 is stored for each.
  if (togglesShown_) ShareWidth(widths.data(), resizable_, visibleColumns_, 2 * kToggleWidth, 0);
  // snprintf returns the length it wanted, which can pass the buffer's end. The test on used stops
  // the loop then, before room - used could wrap round to a huge size.
  for (int p = 0; p < totalColumns_ && used >= 0 && static_cast<size_t>(used) < room; ++p) {
    const char* name = source_->columnName(ids_[p]);
    used += snprintf(buffer + used, room - used, "%s:%d;", name ? name : "", widths[p]);
  }
  // The list owns the new text and frees the old one, so a pointer to the earlier text is no
  // longer valid after any save.
  free(geometry_);
  geometry_ = buffer;
  if (prefName_) PREF_WriteString(prefName_, geometry_);
}

bool VOR_ParseOutlinerGeometry(char* value, int total, const char* const* names, int* ids, int* widths, int* visible,
                               int* height) {
  // Accepts a text only if it is well formed and names each column once. On failure ids and widths
  // may already be partly filled, so a caller should pass scratch arrays, as readGeometry does;
  // visible and height are written only on success.
  if (!value || total < 1) return false;
  char* x = strchr(value, 'x');
  if (!x) return false;
  long h = strtol(value, nullptr, 10);
  if (h < 1 || h > 9999) return false;
  char* open = strchr(x, '(');
  char* close = open ? strchr(open, ')') : nullptr;
  // The bracket has to follow the x directly, which is the form saveGeometryPref writes; any other
  // text in between makes the whole value invalid.
  if (!open || !close || open != x + 1) return false;
  long count = strtol(open + 1, nullptr, 10);
  // A visible count out of range does not reject the text: it falls back to showing every column,
  // and the order and widths are still used.
  if (count < 1 || count > total) count = total;
  std::vector<int> seen(total, 0);
  // Each entry is cut out in place by putting a zero at its separators, which are put back before
  // any return. The text must therefore be writable, but it comes back unchanged.
  char* entry = close + 1;
  for (int p = 0; p < total; ++p) {
    char* end = strchr(entry, ';');
    if (!end) return false;
    *end = '\0';
    char* colon = strchr(entry, ':');
    int id = -1;
    long width = 0;
    if (colon) {
      *colon = '\0';
      for (int c = 0; c < total && id < 0; ++c)
        if (names[c] && strcmp(names[c], entry) == 0) id = c;
      *colon = ':';
      width = strtol(colon + 1, nullptr, 10);
    }
    *end = ';';
    // Exactly total entries are read and a repeated or unknown name fails, so success means that
    // ids is a full permutation of the columns. For columns a, b and c, "a, b, a" is refused at
    // the third entry.
    if (id < 0 || seen[id]++) return false;
    ids[p] = id;
    widths[p] = width <= 5 ? 6 : width > 10000 ? 10000 : static_cast<int>(width);
    entry = end + 1;
  }
  *visible = static_cast<int>(count);
  *height = static_cast<int>(h);
  return true;
}

bool VOR_Outliner::readGeometry(char* value) {
  std::vector<const char*> names(totalColumns_);
  for (int c = 0; c < totalColumns_; ++c) names[c] = source_->columnName(c);
  std::vector<int> ids(totalColumns_), widths(totalColumns_);
  int visible = 0, height = 0;
  if (!VOR_ParseOutlinerGeometry(value, totalColumns_, names.data(), ids.data(), widths.data(), &visible, &height))
    return false;
  // Copied only after the whole text has been accepted, so a bad preference leaves the members as
  // they were and the constructor can fall back to its defaults.
  std::copy(ids.begin(), ids.end(), ids_);
  std::copy(widths.begin(), widths.end(), widths_);
  visibleColumns_ = visible;
  if (main_) XtVaSetValues(main_, XmNheight, height, nullptr);
  return true;
}

// ---- selection ---------------------------------------------------------------------

void VOR_Outliner::clearSelection() {
  VorGridDeselectAllRows(main_, False);
  for (int i = 0; i < selectionCount_; ++i) VorGridRedrawRow(main_, VorGRID_CONTENT, selection_[i]);
  selectionCount_ = 0;
  // The empty range: INT_MAX and -1 make the first min and max in addRowToSelection take the added
  // row itself, and give loops from lowest_ to highest_ nothing to do.
  lowest_ = INT_MAX;
  highest_ = -1;
  direction_ = 1;
}

void VOR_Outliner::selectOnlyRow(int row) {
  clearSelection();
  addRowToSelection(row);
}

// selection_ keeps rows in the order they were added, not sorted, and without duplicates. The grid
// is told even when the row is already recorded, which brings its own idea of the selection back
// in step.
void VOR_Outliner::addRowToSelection(int row) {
  releaseAcquired();
  if (row == -1) return;
  VorGridSelectRow(main_, row, False);
  if (rowIsSelected(row)) return;
  // Doubling may move the array, so a pointer obtained earlier from selectedRows must not be used
  // after a row has been added.
  if (selectionCount_ == selectionRoom_) {
    selectionRoom_ *= 2;
    selection_ = static_cast<int*>(realloc(selection_, sizeof(int) * selectionRoom_));
  }
  selection_[selectionCount_++] = row;
  lowest_ = std::min(lowest_, row);
  highest_ = std::max(highest_, row);
  redrawRow(row);
}

void VOR_Outliner::removeRowFromSelection(int row) {
  releaseAcquired();
  if (row == -1) return;
  VorGridDeselectRow(main_, row, False);
  if (selectionCount_ == 0) return;
  // Closes the gap in place, keeping the order of the others, and then finds the bounds again,
  // since the removed row may have been one of them: taking 9 out of 4, 7, 9 brings highest_ down
  // to 7.
  int kept = 0;
  bool was = false;
  for (int i = 0; i < selectionCount_; ++i) {
    if (selection_[i] == row) was = true;
    else selection_[kept++] = selection_[i];
  }
  selectionCount_ = kept;
  if (was) redrawRow(row);
  lowest_ = INT_MAX;
  highest_ = -1;
  for (int i = 0; i < selectionCount_; ++i) {
    lowest_ = std::min(lowest_, selection_[i]);
    highest_ = std::max(highest_, selection_[i]);
  }
}

void VOR_Outliner::toggleRowSelection(int row) {
  if (rowIsSelected(row)) removeRowFromSelection(row);
  else addRowToSelection(row);
}

void VOR_Outliner::selectRowSpan(int from, int to) {
  // Adds to whatever is selected already; a caller wanting only the span clears first. The
  // direction is kept so that a later growSelectionTo knows which end stays fixed.
  direction_ = to < from ? -1 : 1;
  for (int r = std::min(from, to); r <= std::max(from, to); ++r) addRowToSelection(r);
}

void VOR_Outliner::growSelectionTo(int row) {
  if (selectionCount_ == 0) {
    addRowToSelection(row);
    return;
  }
  // The end where the selection began stays put and the other end moves to row. With 3..6 selected
  // downwards, growing to 1 keeps 3 and leaves 1..3 with the direction reversed; growing to 8
  // after that again pivots on 3 and gives 3..8.
  int anchor = direction_ == 1 ? lowest_ : highest_;
  // Copied first, because removeRowFromSelection recomputes lowest_ and highest_ while the loop
  // below is still running over the old range.
  int oldLow = lowest_, oldHigh = highest_;
  int low = std::min(anchor, row), high = std::max(anchor, row);
  for (int r = oldLow; r <= oldHigh; ++r)
    if ((r < low || r > high) && rowIsSelected(r)) removeRowFromSelection(r);
  for (int r = low; r <= high; ++r) addRowToSelection(r);
  direction_ = row < anchor ? -1 : 1;
}

void VOR_Outliner::selectAllRows() {
  VorGridSelectAllRows(main_, False);
  for (int r = 0; r < rowCount_; ++r) addRowToSelection(r);
  direction_ = 1;
}

void VOR_Outliner::selectedRows(const int** rows, int* count) const {
  // Lends the list's own array: do not free it, and copy it before any call that changes the
  // selection, which rewrites or moves it.
  if (rows) *rows = selection_;
  if (count) *count = selectionCount_;
}

bool VOR_Outliner::rowIsSelected(int row) const {
  for (int i = 0; i < selectionCount_; ++i)
    if (selection_[i] == row) return true;
  return false;
}

void VOR_Outliner::selectAndReveal(int row) {
  // A row out of range is a way to select nothing, so a failed lookup giving -1 can be passed
  // straight in.
  if (row < 0 || row >= rowCount_) {
    clearSelection();
    return;
  }
  selectOnlyRow(row);
  scrollRowIntoView(row);
}

// ---- rows --------------------------------------------------------------------------------

void VOR_Outliner::rowsChanged(int first, int count, int total) {
  if (total != rowCount_) {
    // Rows are added or dropped at the end wherever the change took place, because cells are drawn
    // from the source by row number and only the grid's row count has to be right.
    if (total > rowCount_) VorGridAddRows(main_, VorGRID_CONTENT, -1, total - rowCount_);
    else VorGridDeleteRows(main_, VorGRID_CONTENT, total, rowCount_ - total);
    rowCount_ = total;
    // A new length shifts the rows after the change, so everything from first on is redrawn. With
    // first 5 and the total going from 20 to 23, count becomes 18.
    count = total - first;
  }
  if (first == 0 && count == total) redrawAll();
  else redrawRows(first, count);
  XFlush(XtDisplay(main_));
}

void VOR_Outliner::redrawRow(int row) {
  // The source may have new data for the row, so the held copy is dropped before the grid is asked
  // to draw it again.
  releaseAcquired();
  VorGridRedrawRow(main_, VorGRID_CONTENT, row);
}

void VOR_Outliner::redrawRows(int first, int count) {
  releaseAcquired();
  for (int r = first; r < first + count; ++r) VorGridRedrawRow(main_, VorGRID_CONTENT, r);
}

void VOR_Outliner::markSortColumn(int column, bool ascending) {
  // Skips the redraw when nothing changes; otherwise only the heading row is redrawn, as the arrow
  // is drawn there by drawHeading. The rows are not sorted here.
  if (column == sortColumn_ && ascending == sortAscending_) return;
  sortColumn_ = column;
  sortAscending_ = ascending;
  if (main_) VorGridRedrawRow(main_, VorGRID_HEADING, 0);
}

void VOR_Outliner::redrawAll() {
  releaseAcquired();
  VorGridRedrawAll(main_);
}

int VOR_Outliner::visibleRowRange(int* first, int* last) {
  int top = 0;
  Dimension height = 0, shadow = 0;
  XtVaGetValues(main_, XmNscrollRow, &top, XmNheight, &height, XmNshadowThickness, &shadow, nullptr);
  int limit = height - shadow;
  // end stops at the first row after top that does not fit wholly above the bottom shadow, or at
  // the row count. If rows 10 to 14 fit, first is 10, last is 15 and the result is 6, one more
  // than the rows in view. The top row is counted without a test.
  int end = top + 1;
  for (;; ++end) {
    XRectangle r;
    if (end >= rowCount_ || !VorGridCellRect(main_, VorGRID_CONTENT, end, 0, &r) || r.y + r.height >= limit) break;
  }
  if (first) *first = top;
  if (last) *last = end;
  return end - top + 1;
}

void VOR_Outliner::scrollRowIntoView(int row) {
  if (row < 0) return;
  int top = 0, end = 0;
  // Takes off the extra one that visibleRowRange adds. With 5 rows in view, going to row 40
  // scrolls to 40 - 2 = 38 and puts it in the middle; a row already wholly in view causes no
  // scrolling.
  int visible = visibleRowRange(&top, &end) - 1;
  if (row >= top && row < end) return;
  XtVaSetValues(main_, XmNscrollRow, std::max(0, row - visible / 2), nullptr);
}

int VOR_Outliner::rowAtPoint(int x, int y, bool* lower) {
  // Takes coordinates relative to the grid. Points outside it, on the heading or over the two
  // column toggles all give -1.
  if (x < 0 || y < 0 || x >= main_->core.width || y >= main_->core.height) return -1;
  unsigned char type = 0;
  int row = -1, column = -1;
  if (!VorGridXYToCell(main_, x, y, &type, &row, &column) || type != VorGRID_CONTENT || column >= visibleColumns_)
    return -1;
  // Looks again five pixels further down: a later row there means that the point is near this
  // row's bottom edge. Where no row lies below, the second lookup gives -1 and lower is false.
  if (lower) *lower = rowAtPoint(x, y + 5, nullptr) > row;
  return row;
}

void VOR_Outliner::listChangeStarting(bool, int kind) {
  // Must be called before the source changes its rows, since row numbers are turned into keys here
  // while they still match. Only the outermost call saves; a nested one would find the selection
  // already empty and lose the keys.
  if (changeDepth_ == 0 && kind != 2 && kind != 5 && kind != 6) {
    free(savedKeys_);
    savedKeys_ = static_cast<void**>(malloc(sizeof(void*) * std::max(1, selectionCount_)));
    savedCount_ = 0;
    // A key identifies a row wherever it ends up, so the selection can follow rows that are moved
    // or sorted. At least one slot is allocated, which keeps malloc from being asked for zero
    // bytes.
    for (int i = 0; i < selectionCount_; ++i) savedKeys_[savedCount_++] = source_->rowKey(selection_[i]);
    clearSelection();
  }
  changeDepth_++;
}

void VOR_Outliner::listChangeFinished(bool, int kind, int first, int count, int total) {
  if (changeDepth_ > 0) changeDepth_--;
  // Kind 2 leaves the rows in place, so a redraw is enough. Keys saved by an enclosing change are
  // kept for that change's own finish.
  if (kind == 2) {
    redrawRows(first, count);
    return;
  }
  // Kind 4 forgets the saved keys, so nothing is selected again afterwards; kind 3 also refreshes
  // the whole list but keeps them.
  if (kind == 4) {
    free(savedKeys_);
    savedKeys_ = nullptr;
    savedCount_ = 0;
  }
  if (kind == 3 || kind == 4) {
    first = 0;
    count = total;
  }
  rowsChanged(first, count, total);
  // Waits for the outermost finish, when the rows have settled. rowsChanged has run by then, so
  // rowCount_ is current for the range test, and rows whose key is no longer found simply drop out
  // of the selection.
  if (changeDepth_ == 0) {
    for (int i = 0; i < savedCount_; ++i) {
      int row = source_->rowForKey(savedKeys_[i]);
      if (row >= 0 && row < rowCount_) addRowToSelection(row);
    }
    free(savedKeys_);
    savedKeys_ = nullptr;
    savedCount_ = 0;
  }
}

// ---- columns ---------------------------------------------------------------------------------

void VOR_Outliner::setColumnPixelWidth(int column, int width) {
  // Callers name data columns while the grid knows positions, hence the lookup. For a hidden
  // column only the stored width changes, and it is used when showColumn brings the column back.
  int p = positionOf(column);
  if (p < 0) return;
  widths_[p] = VOR_OutlinerClampWidth(width);
  if (p < visibleColumns_) VorGridSetColumnWidth(main_, p, widths_[p], VorGRID_CONSTANT);
}

int VOR_Outliner::columnPixelWidth(int column) {
  int p = positionOf(column);
  return p < 0 ? 0 : widths_[p];
}

void VOR_Outliner::setColumnResizeAllowed(int column, bool allowed) {
  int p = positionOf(column);
  if (p < 0) return;
  resizable_[p] = allowed;
  if (p < visibleColumns_) VorGridSetColumnResizable(main_, p, allowed);
}

bool VOR_Outliner::columnResizeAllowed(int column) {
  int p = positionOf(column);
  return p >= 0 && resizable_[p];
}

int VOR_Outliner::distributeWidth(int delta, int firstPosition) {
  // The old widths are kept to tell which columns changed, so the grid is asked to resize only
  // those. What could not be shared out is returned, with the sign of delta.
  std::vector<int> before(widths_, widths_ + visibleColumns_);
  int left = ShareWidth(widths_, resizable_, visibleColumns_, delta, firstPosition);
  for (int p = 0; p < visibleColumns_; ++p)
    if (widths_[p] != before[p]) VorGridSetColumnWidth(main_, p, widths_[p], VorGRID_CONSTANT);
  return left;
}

void VOR_Outliner::gridResized(VorGridCallbackStruct* call) {
  Dimension shadow = 0;
  XtVaGetValues(main_, XmNshadowThickness, &shadow, nullptr);
  Widget sb = verticalScrollBar();
  int room = main_->core.width - 2 * shadow - (sb && XtIsManaged(sb) ? sb->core.width : 0);
  int used = 0;
  // Counts the grid's own columns rather than visibleColumns_, so the two toggles are part of the
  // used width when they are shown.
  for (int p = 0; p < VorGridColumnCount(main_); ++p) used += VorGridColumnPixelWidth(main_, p);
  int difference = room - used;
  if (difference != 0) {
    if (call->reason == VorCR_RESIZE_GRID) {
      // Freezes the layout while several columns change, so the grid is not laid out at widths
      // that do not yet add up.
      XtVaSetValues(main_, XmNlayoutFrozen, True, nullptr);
      distributeWidth(difference, 0);
      XtVaSetValues(main_, XmNlayoutFrozen, False, nullptr);
      // Hidden columns follow roughly, by an equal part of the change: 80 pixels more with 8
      // columns in all widens each resizable hidden one by 10.
      for (int p = visibleColumns_; p < totalColumns_; ++p)
        if (resizable_[p]) widths_[p] = VOR_OutlinerClampWidth(widths_[p] + difference / totalColumns_);
    } else if (call->column >= 0 && call->column < visibleColumns_) {
      // The column the user dragged keeps its new width and those to its right make up the
      // difference. With three columns of 100 in 300 pixels, dragging the first to 300 leaves -200
      // to share; the others stop at 6 each, -12 comes back, and the first ends at 288, which
      // fills the room exactly.
      int p = call->column;
      widths_[p] = VorGridColumnPixelWidth(main_, p);
      int remainder = distributeWidth(difference, p + 1);
      widths_[p] = VOR_OutlinerClampWidth(widths_[p] + remainder);
      VorGridSetColumnWidth(main_, p, widths_[p], VorGRID_CONSTANT);
    }
  } else if (call->reason == VorCR_RESIZE_COLUMN && call->column >= 0 && call->column < visibleColumns_) {
    // The columns already fill the room, so only the grid's new width needs recording before it is
    // saved.
    widths_[call->column] = VOR_OutlinerClampWidth(VorGridColumnPixelWidth(main_, call->column));
  }
  saveGeometryPref();
}

void VOR_Outliner::hideColumn() {
  // One column is always left visible. The last visible one becomes the first hidden one, and its
  // entry in widths_ stays as it is for showColumn to use.
  if (visibleColumns_ <= 1) return;
  int p = visibleColumns_ - 1;
  int width = widths_[p];
  XtVaSetValues(main_, XmNlayoutFrozen, True, nullptr);
  VorGridDeleteColumns(main_, p, 1);
  // Lowered before the freed width is shared out, so that the removed position takes no part and
  // the grid is not asked to size a column it no longer has.
  visibleColumns_--;
  distributeWidth(width, 0);
  XtVaSetValues(main_, XmNlayoutFrozen, False, nullptr);
  saveGeometryPref();
}

void VOR_Outliner::showColumn() {
  if (visibleColumns_ >= totalColumns_) return;
  int p = visibleColumns_;
  int width = widths_[p];
  XtVaSetValues(main_, XmNlayoutFrozen, True, nullptr);
  // Room is made before visibleColumns_ is raised, so the shrinking falls on the columns already
  // shown and the returning one keeps its remembered width.
  distributeWidth(-width, 0);
  Pixel heading = VorGridHeadingBackground(main_);
  // Inserted at position p, which is in front of the toggles when they are shown, so the toggles
  // stay the last two grid columns.
  VorGridAddColumns(main_, p, 1);
  VorGridSetColumnWidth(main_, p, width, VorGRID_CONSTANT);
  VorGridSetColumnResizable(main_, p, resizable_[p]);
  // Read before the column was added and applied again here, so that the new heading cell has the
  // same background as the others.
  VorGridSetHeadingBackground(main_, heading);
  visibleColumns_++;
  XtVaSetValues(main_, XmNlayoutFrozen, False, nullptr);
  saveGeometryPref();
}

void VOR_Outliner::setColumnTogglesShown(bool shown) {
  if (shown == togglesShown_) return;
  XtVaSetValues(main_, XmNlayoutFrozen, True, nullptr);
  if (shown) {
    // The toggles exist only as grid columns after the visible ones; ids_, widths_ and resizable_
    // have no entries for them. Their 24 pixels are therefore taken from the real columns here and
    // given back when the toggles go.
    distributeWidth(-2 * kToggleWidth, 0);
    VorGridAddColumns(main_, visibleColumns_, 2);
    for (int i = 0; i < 2; ++i) {
      VorGridSetColumnWidth(main_, visibleColumns_ + i, kToggleWidth, VorGRID_CONSTANT);
      VorGridSetColumnResizable(main_, visibleColumns_ + i, False);
    }
  } else {
    VorGridDeleteColumns(main_, visibleColumns_, 2);
    distributeWidth(2 * kToggleWidth, 0);
  }
  togglesShown_ = shown;
  XtVaSetValues(main_, XmNlayoutFrozen, False, nullptr);
}

void VOR_Outliner::moveColumn(int from, int to) {
  // Only visible positions can take part, so a move never carries a column across the border
  // between shown and hidden.
  if (from == to || from < 0 || to < 0 || from >= visibleColumns_ || to >= visibleColumns_) return;
  int id = ids_[from], width = widths_[from];
  bool res = resizable_[from];
  int step = from < to ? 1 : -1;
  // Shifts the columns in between by one towards the gap: moving position 0 to 2 turns 0 1 2 3
  // into 1 2 0 3. The grid makes the same move below, which keeps its columns in line with the
  // arrays.
  for (int p = from; p != to; p += step) {
    ids_[p] = ids_[p + step];
    widths_[p] = widths_[p + step];
    resizable_[p] = resizable_[p + step];
  }
  ids_[to] = id;
  widths_[to] = width;
  resizable_[to] = res;
  VorGridMoveColumns(main_, to, from, 1);
  saveGeometryPref();
}

// A negative row stands for the heading. An empty text fits anywhere, while a cell that cannot be
// found or a row the source cannot supply counts as not fitting.
bool VOR_Outliner::textFitsInCell(const char* text, int row, int column) {
  if (!text || !*text) return true;
  int p = positionOf(column);
  XRectangle rect;
  if (p < 0 || !VorGridCellRect(main_, row < 0 ? VorGRID_HEADING : VorGRID_CONTENT, row < 0 ? 0 : row, p, &rect))
    return false;
  int style = 0, offset = 0;
  if (row < 0) {
    style = source_->columnHeaderStyle(column);
  } else {
    // The row has to be held before cellStyle and textOffset are asked about it. It stays held
    // afterwards, so several questions about one row acquire it once.
    if (acquired_ != row) {
      releaseAcquired();
      if (source_->acquireRow(row)) acquired_ = row;
    }
    if (acquired_ != row) return false;
    style = source_->cellStyle(column);
    offset = textOffset(column, rect.width);
  }
  XmString s = XmStringCreate(const_cast<char*>(text), const_cast<char*>(TagFor(style)));
  int width = XmStringWidth(fontList(), s);
  XmStringFree(s);
  return width + offset < rect.width - 1;
}

void VOR_Outliner::allowMultipleSelection(bool multiple) {
  XtVaSetValues(main_, XmNselectionPolicy, multiple ? VorGRID_SELECT_MULTIPLE_ROW : VorGRID_SELECT_BROWSE_ROW, nullptr);
}

void VOR_Outliner::setFocusBorder(bool on) {
  focusBorder_ = on;
  Pixel fg = 0, bg = 0;
  XtVaGetValues(main_, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  XtVaSetValues(main_, XmNborderColor, on ? fg : bg, nullptr);
}

Widget VOR_Outliner::verticalScrollBar() {
  Widget sb = nullptr;
  XtVaGetValues(main_, XmNgridVerticalScrollBar, &sb, nullptr);
  return sb;
}

// ---- drawing -------------------------------------------------------------------------------------

int VOR_Outliner::textOffset(int column, int width) {
  // Gives the room taken up before the text in the held row; with no row held it is 0. At depth 2
  // with pipes and an icon 16 wide it is 32 + 16 + 20 = 68.
  int offset = 0;
  if (column == pipeColumn_ && acquired_ >= 0) {
    int depth = 0;
    unsigned char* pipes = nullptr;
    source_->treeInfo(nullptr, nullptr, &depth, &pipes);
    // Levels that would pass the cell's right edge are not counted, the same limit drawTree
    // applies when it indents.
    for (int i = 0; i < depth && (i + 1) * kBand <= width; ++i) offset += kBand;
    if (pipes) offset += kBand;
  }
  if (acquired_ >= 0)
    if (fe_IconPixmaps* icon = source_->cellIcon(column)) offset += icon->width + 4;
  return offset;
}

void VOR_Outliner::dottedLine(VorGridDrawStruct* cell, int x1, int y1, int x2, int y2) {
  // Draws every other pixel, chosen by the sum of its window coordinates, so that lines in
  // neighbouring rows and parts drawn again join without a break in the pattern. It tests each
  // point against the clip rectangle itself and needs x1 <= x2 and y1 <= y2, or nothing is drawn.
  XPoint points[100];
  int n = 0;
  const XRectangle& c = cell->clipRect;
  for (int x = x1; x <= x2; ++x)
    for (int y = y1; y <= y2; ++y) {
      if (((x + y) & 1) == 0 || x < c.x || y < c.y || x >= c.x + c.width || y >= c.y + c.height) continue;
      points[n++] = {static_cast<short>(x), static_cast<short>(y)};
      if (n == 100) {
        XDrawPoints(cell->display, cell->drawable, cell->gc, points, n, CoordModeOrigin);
        n = 0;
      }
    }
  if (n) XDrawPoints(cell->display, cell->drawable, cell->gc, points, n, CoordModeOrigin);
}

VOR_Outliner::IconStrip* VOR_Outliner::iconStrip(Display* d, Drawable window, fe_IconPixmaps* icon, int period,
                                                 int height) {
  // A strip is the icon's mask repeated once per row height, so one clip mask serves the icon in
  // every row without being sent again. Lookup goes by the mask's id, so the picture in a mask
  // must not change after its strip is built. A strip taller than asked for also matches.
  for (IconStrip& s : iconStrips_)
    if (s.gc && s.mask == icon->mask && s.period == period && s.width == icon->width && s.iconHeight == icon->height &&
        s.height >= height)
      return &s;
  // The four slots are reused in turn. The caller must use the returned strip before asking again,
  // as a later request can replace it.
  IconStrip& s = iconStrips_[nextStrip_];
  nextStrip_ = (nextStrip_ + 1) % 4;
  if (s.gc) {
    XFreeGC(d, s.gc);
    XFreePixmap(d, s.strip);
  }
  // Room for a window grown a little before it is built again.
  const int rows = (height + period - 1) / period + 8;
  s = IconStrip{icon->mask, period, icon->width, icon->height, rows * period};
  s.strip = XCreatePixmap(d, icon->mask, icon->width, s.height, 1);
  GC mgc = XCreateGC(d, s.strip, 0, nullptr);
  XSetForeground(d, mgc, 0);
  // A new pixmap's contents are undefined, so it is cleared first; the gaps between the copies,
  // where the icon is lower than the row, must stay 0 to let nothing through.
  XFillRectangle(d, s.strip, mgc, 0, 0, icon->width, s.height);
  for (int k = 0; k < rows; ++k) XCopyArea(d, icon->mask, s.strip, mgc, 0, 0, icon->width, icon->height, 0, k * period);
  XFreeGC(d, mgc);
  // A copy from a pixmap never needs exposing: no NoExpose event a row.
  XGCValues values;
  values.graphics_exposures = False;
  s.gc = XCreateGC(d, window, GCGraphicsExposures, &values);
  XSetClipMask(d, s.gc, s.strip);
  return &s;
}

void VOR_Outliner::drawIcon(VorGridDrawStruct* cell, fe_IconPixmaps* icon, int x, int y) {
  // Accepts a null icon, so callers can pass the source's answer on without a test.
  if (!icon || !icon->pixmap || icon->pixmap == XmUNSPECIFIED_PIXMAP) return;
  const XRectangle& c = cell->clipRect;
  if (c.width < 3 || c.height < 3 || cell->cellRect.width < 5 || cell->cellRect.height < 5) return;
  // Drawn through the clip rectangle and the mask, so nothing outside the
  // clip is touched.
  const bool inside = x >= c.x && y >= c.y && x + icon->width <= c.x + c.width && y + icon->height <= c.y + c.height;
  // Only an icon that sticks out of the clip needs the cell's clip set; one wholly inside can skip
  // that, which is the usual saving while rows are drawn.
  if (!inside) VorGridClipCell(main_, cell);
  const int period = cell->cellRect.height;
  if (icon->mask && icon->mask != XmUNSPECIFIED_PIXMAP && inside && icon->height <= period && y >= 0) {
    // Rows are a period apart, so the strip's copies meet every row's icon.
    const int phase = y % period;
    IconStrip* strip =
        iconStrip(cell->display, cell->drawable, icon, period, std::max<int>(y + period, main_->core.height));
    // The origin depends on the row only through its phase: with rows 18 apart, an icon at y 57
    // has phase 3, and copies at 3, 21, 39 and 57 follow. Rows in one column share it, so the gc
    // is changed only when the column or the scrolling moves it.
    if (strip->originX != x || strip->originY != phase) {
      XSetClipOrigin(cell->display, strip->gc, x, phase);
      strip->originX = x;
      strip->originY = phase;
    }
    XCopyArea(cell->display, icon->pixmap, cell->drawable, strip->gc, 0, 0, icon->width, icon->height, x, y);
    return;
  }
  if (icon->mask && icon->mask != XmUNSPECIFIED_PIXMAP && inside) {
    // Wholly inside the clip: the mask alone clips, on a gc of its own that
    // keeps the mask from row to row.
    if (!iconGC_) {
      XGCValues values;
      values.graphics_exposures = False;
      iconGC_ = XCreateGC(cell->display, cell->drawable, GCGraphicsExposures, &values);
    }
    if (iconGCMask_ != icon->mask) {
      XSetClipMask(cell->display, iconGC_, icon->mask);
      iconGCMask_ = icon->mask;
    }
    XSetClipOrigin(cell->display, iconGC_, x, y);
    XCopyArea(cell->display, icon->pixmap, cell->drawable, iconGC_, 0, 0, icon->width, icon->height, x, y);
    return;
  }
  Region clip = XCreateRegion();
  XRectangle rc = c;
  XUnionRectWithRegion(&rc, clip, clip);
  if (icon->mask && icon->mask != XmUNSPECIFIED_PIXMAP) {
    // A gc holds either a clip mask or clip rectangles, not both, so the two are merged: the part
    // of the mask inside the clip is copied into a cleared bitmap. The rectangle is moved by -x,
    // -y because that bitmap starts at the icon's corner.
    Pixmap combined = XCreatePixmap(cell->display, icon->mask, icon->width, icon->height, 1);
    GC mgc = XCreateGC(cell->display, combined, 0, nullptr);
    XSetForeground(cell->display, mgc, 0);
    XFillRectangle(cell->display, combined, mgc, 0, 0, icon->width, icon->height);
    XSetForeground(cell->display, mgc, 1);
    XSetClipRectangles(cell->display, mgc, -x, -y, &rc, 1, Unsorted);
    XCopyArea(cell->display, icon->mask, combined, mgc, 0, 0, icon->width, icon->height, 0, 0);
    XFreeGC(cell->display, mgc);
    XSetClipMask(cell->display, cell->gc, combined);
    XSetClipOrigin(cell->display, cell->gc, x, y);
    XCopyArea(cell->display, icon->pixmap, cell->drawable, cell->gc, 0, 0, icon->width, icon->height, x, y);
    XFreePixmap(cell->display, combined);
  } else {
    XSetRegion(cell->display, cell->gc, clip);
    XCopyArea(cell->display, icon->pixmap, cell->drawable, cell->gc, 0, 0, icon->width, icon->height, x, y);
  }
  XDestroyRegion(clip);
  // The gc belongs to the cell and is used again for its text, so its clip is put back: none when
  // clipping is deferred, with the grid told so, otherwise the cell's rectangle.
  XSetClipOrigin(cell->display, cell->gc, 0, 0);
  if (cell->clipDeferred) {
    XSetClipMask(cell->display, cell->gc, None);
    VorGridNoteCellClip(main_, cell, False);
  } else {
    XSetClipRectangles(cell->display, cell->gc, 0, 0, &cell->clipRect, 1, Unsorted);
  }
}

void VOR_Outliner::drawTree(VorGridDrawStruct* cell, int* x) {
  bool expandable = false, expanded = false;
  int depth = 0;
  unsigned char* pipes = nullptr;
  // pipes holds two entries per level: entry 2*i is a line passing through level i, and at the
  // row's own depth the pair says whether the line goes on below and above. It needs at least
  // 2*depth + 2 entries. On return x is where the icon or text begins.
  source_->treeInfo(&expandable, &expanded, &depth, &pipes);
  if (pipes || expandable) VorGridClipCell(main_, cell);  // the expander may pass a narrow cell
  const XRectangle& r = cell->cellRect;
  int left = r.x;
  if (extraIndent_) left += kBand;
  int y1 = r.y, y2 = r.y + r.height - 1, mid = r.y + r.height / 2;
  XSetForeground(cell->display, cell->gc, cell->foreground);
  // With the cell at 0, depth 2 and no extra indent, the passing lines are at x 8 and 24, the
  // row's own branch is at 40 and the text starts at 48.
  for (int i = 0; i < depth && (i + 1) * kBand <= r.width; ++i) {
    if (pipes && pipes[2 * i]) dottedLine(cell, left + 8, y1, left + 8, y2);
    left += kBand;
  }
  // Without pipes the row is only indented: no branch or expander is drawn, and no band is set
  // aside for them.
  if (!pipes) {
    *x = left;
    return;
  }
  bool below = pipes[2 * depth] != 0;
  // A row below the top level is joined to its parent above even when its own entry does not say
  // so.
  bool above = pipes[2 * depth + 1] != 0 || depth > 0;
  if (above || below) dottedLine(cell, left + 8, above ? y1 : mid, left + 8, below ? y2 : mid);
  if (above || below || expandable) dottedLine(cell, left + 8, mid, left + 14, mid);
  if (extraIndent_ && depth == 0) drawIcon(cell, source_->cellIcon(-1), r.x, r.y + (r.height - kBand) / 2);
  if (expandable) {
    // The expander: a small box with an arrow pointing right (collapsed)
    // or down (expanded).
    int bx = left + 3, by = mid - 5;
    // The box is first filled with the background, which wipes out the dotted lines behind it so
    // the arrow stands free.
    XSetForeground(cell->display, cell->gc, cell->background);
    XFillRectangle(cell->display, cell->drawable, cell->gc, bx, by, 10, 10);
    XSetForeground(cell->display, cell->gc, cell->foreground);
    XPoint arrow[3];
    if (expanded)
      arrow[0] = {short(bx + 1), short(by + 3)}, arrow[1] = {short(bx + 9), short(by + 3)},
      arrow[2] = {short(bx + 5), short(by + 8)};
    else
      arrow[0] = {short(bx + 3), short(by + 1)}, arrow[1] = {short(bx + 3), short(by + 9)},
      arrow[2] = {short(bx + 8), short(by + 5)};
    XFillPolygon(cell->display, cell->drawable, cell->gc, arrow, 3, Convex, CoordModeOrigin);
  }
  *x = left + kBand;
}

void VOR_Outliner::drawHeading(VorGridDrawStruct* cell, int position) {
  Display* d = cell->display;
  XRectangle r = cell->cellRect;
  if (togglesShown_ && position >= visibleColumns_) {
    // Show (left arrow) and hide (right arrow) toggles.
    bool show = position == visibleColumns_;
    // A filled arrow means that a click will do something, an outlined one that it will not. The
    // tests match the early returns of showColumn and hideColumn.
    bool filled = show ? visibleColumns_ < totalColumns_ : visibleColumns_ >= 2;
    int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    XPoint a[3];
    if (show)
      a[0] = {short(cx + 2), short(cy - 4)}, a[1] = {short(cx + 2), short(cy + 4)}, a[2] = {short(cx - 2), short(cy)};
    else
      a[0] = {short(cx - 2), short(cy - 4)}, a[1] = {short(cx - 2), short(cy + 4)}, a[2] = {short(cx + 2), short(cy)};
    XSetForeground(d, cell->gc, cell->foreground);
    if (filled) {
      XFillPolygon(d, cell->drawable, cell->gc, a, 3, Convex, CoordModeOrigin);
    } else {
      XPoint closed[4] = {a[0], a[1], a[2], a[0]};
      XDrawLines(d, cell->drawable, cell->gc, closed, 4, CoordModeOrigin);
    }
    return;
  }
  // Reached for real columns only; a toggle's position could lie past the end of ids_, so the
  // toggles have to be dealt with first.
  int column = ids_[position];
  const char* text = source_->columnHeaderText(column);
  fe_IconPixmaps* icon = source_->columnHeaderIcon(column);
  int x = r.x + 1;
  if (icon) {
    drawIcon(cell, icon, x, r.y + (r.height - icon->height) / 2);
    x += icon->width + 4;
  }
  int areaWidth = r.x + r.width - 1 - x;
  if (text && areaWidth > 0) {
    const char* tag = TagFor(source_->columnHeaderStyle(column));
    XmString s = useEllipsis_ ? fe_XmStringToFit(text, const_cast<char*>(tag), cell->fontList, areaWidth)
                              : XmStringCreate(const_cast<char*>(text), const_cast<char*>(tag));
    XSetForeground(d, cell->gc, cell->foreground);
    Dimension h = XmStringHeight(cell->fontList, s);
    static const unsigned char kAlign[] = {XmALIGNMENT_BEGINNING, XmALIGNMENT_CENTER, XmALIGNMENT_END};
    XmStringDraw(d, cell->drawable, cell->fontList, s, cell->gc, static_cast<Position>(x),
                 static_cast<Position>(r.y + (r.height - h) / 2), static_cast<Dimension>(areaWidth),
                 kAlign[std::min<int>(cell->alignment, 2)], XmSTRING_DIRECTION_L_TO_R, &cell->clipRect);
    XmStringFree(s);
  }
  int size = r.height - 4;
  // The sort arrow is a square 4 pixels lower than the heading, drawn after the text and so on top
  // of its right end. It is left out when the column has no room for it.
  if (column == sortColumn_ && areaWidth > size && size > 0) {
    int ax = x + areaWidth - size - 4, ay = r.y + (r.height - size) / 2;
    // Borrows the shadow gcs from the widget's manager part, which works only as long as the grid
    // is a subclass of Motif's manager.
    XmManagerPart& m = reinterpret_cast<XmManagerWidget>(main_)->manager;
    XmeDrawArrow(d, cell->drawable, m.top_shadow_GC, m.bottom_shadow_GC, cell->gc, static_cast<Position>(ax),
                 static_cast<Position>(ay), static_cast<Dimension>(size), static_cast<Dimension>(size), 2,
                 sortAscending_ ? XmARROW_UP : XmARROW_DOWN);
  }
}

void VOR_Outliner::drawCell(VorGridDrawStruct* cell) {
  Display* d = cell->display;
  int position = cell->column;
  if (cell->rowType == VorGRID_HEADING) {
    drawHeading(cell, position);
  } else if (position < visibleColumns_) {
    int row = cell->row;
    // Cells of one row tend to come one after another, so the row is kept between calls and
    // changed only when another row turns up. If the source cannot supply it, the cell's contents
    // stay blank but the drop feedback below is still drawn.
    if (acquired_ != row) {
      releaseAcquired();
      if (source_->acquireRow(row)) acquired_ = row;
    }
    if (acquired_ == row) {
      int column = ids_[position];
      const XRectangle& r = cell->cellRect;
      int x = r.x;
      if (column == pipeColumn_) drawTree(cell, &x);
      if (fe_IconPixmaps* icon = source_->cellIcon(column)) {
        drawIcon(cell, icon, x, r.y + (r.height - icon->height) / 2);
        x += icon->width + 4;
      }
      const char* text = source_->cellText(column);
      // The margin is at the cell's right edge: a part of the cell exposed
      // again is drawn up to the end of that part.
      XRectangle clip = cell->clipRect;
      const int clipRight = std::min<int>(clip.x + clip.width, r.x + r.width - 4);
      clip.width = static_cast<unsigned short>(std::max(0, clipRight - clip.x));
      if (text && *text && clip.width > 0) {  // an empty text draws nothing
        // Measured from x, so the indent and the icon have already been taken off: a cell of 100
        // pixels with the text starting 36 in leaves 60 after the margin of 4.
        int areaWidth = r.x + r.width - 4 - x;
        const char* tag = TagFor(source_->cellStyle(column));
        // Measured once: only a text too wide is cut and measured again.
        XmString s = XmStringCreate(const_cast<char*>(text), const_cast<char*>(tag));
        Dimension tw = 0, h = 0;
        XmStringExtent(cell->fontList, s, &tw, &h);
        if (useEllipsis_ && areaWidth > 0 && cell->fontList && tw >= static_cast<Dimension>(areaWidth)) {
          XmStringFree(s);
          s = fe_XmStringToFit(text, const_cast<char*>(tag), cell->fontList, static_cast<Dimension>(areaWidth));
          XmStringExtent(cell->fontList, s, &tw, &h);
        }
        XSetForeground(d, cell->gc, cell->selected ? cell->selectForeground : cell->foreground);
        const int ty = r.y + (r.height - h) / 2;
        // A text wholly inside the clip draws the same unclipped.
        // (A pixel to spare for a glyph drawn past its width.)
        const bool fits = cell->clipDeferred && x >= clip.x && x + tw + 1 <= clip.x + clip.width && ty >= clip.y &&
                          ty + h <= clip.y + clip.height;
        if (!fits) VorGridNoteCellClip(main_, cell, True);  // Motif sets the text's clip itself
        XmStringDraw(d, cell->drawable, cell->fontList, s, cell->gc, static_cast<Position>(x),
                     static_cast<Position>(ty), static_cast<Dimension>(std::max(1, areaWidth)), XmALIGNMENT_BEGINNING,
                     XmSTRING_DIRECTION_L_TO_R, fits ? nullptr : &clip);
        XmStringFree(s);
      }
    }
  }
  if (cell->rowType == VorGRID_CONTENT && cell->row == dropRow_ && position < visibleColumns_) {
    // Made at the first feedback and kept until the list goes, with the colour of the cell that
    // needed it first.
    if (!feedbackGC_) {
      XGCValues v;
      v.foreground = cell->foreground;
      feedbackGC_ = XCreateGC(d, cell->drawable, GCForeground, &v);
    }
    const XRectangle& r = cell->cellRect;
    int right = r.x + r.width - 1, bottom = r.y + r.height - 1;
    XDrawLine(d, cell->drawable, feedbackGC_, r.x, bottom, right, bottom);
    // Each cell draws only its part. The left side belongs to the first column and the right side
    // to the last visible one, so together the cells form one box around the whole row.
    if (dropBox_) {
      XDrawLine(d, cell->drawable, feedbackGC_, r.x, r.y, right, r.y);
      if (position == 0) XDrawLine(d, cell->drawable, feedbackGC_, r.x, r.y, r.x, bottom);
      if (position == visibleColumns_ - 1) XDrawLine(d, cell->drawable, feedbackGC_, right, r.y, right, bottom);
    }
  }
}

// ---- clicks and drags ---------------------------------------------------------------------------

void VOR_Outliner::processClick(XEvent* event, int x, int y, bool forDrag) {
  int clicks = 1;
  // Both the place and the time have to match: close to the last click and pressed soon enough
  // after the last release. A third quick click counts as 2 again, never 3. A click made on behalf
  // of a drag is always single.
  if (!forDrag && std::abs(x - lastClickX_) <= kClickSlop && std::abs(y - lastClickY_) <= kClickSlop &&
      lastPress_ - lastRelease_ <= static_cast<Time>(XtGetMultiClickTime(XtDisplay(main_))))
    clicks = 2;
  lastClickX_ = x;
  lastClickY_ = y;
  unsigned char type = 0;
  int row = -1, position = -1;
  if (!VorGridXYToCell(main_, x, y, &type, &row, &position)) return;
  if (togglesShown_ && position >= visibleColumns_) {
    if (type == VorGRID_HEADING) {
      // showColumn and hideColumn check for themselves whether there is anything to do. The
      // heading is drawn again afterwards because either arrow may have turned filled or hollow.
      if (position == visibleColumns_) showColumn();
      else hideColumn();
      VorGridRedrawRow(main_, VorGRID_HEADING, 0);
    }
    return;
  }
  XRectangle rect;
  VorGridCellRect(main_, type, row, position, &rect);
  int cx = x - rect.x, cy = y - rect.y;
  int column = ids_[position];
  if (type == VorGRID_HEADING) row = -1;
  if (column == pipeColumn_ && row >= 0 && !forDrag) {
    releaseAcquired();
    bool expandable = false;
    int depth = 0;
    // The row is acquired just long enough to read its depth and is not recorded in acquired_, so
    // the source holds no row when expanderClicked makes it add or remove rows.
    if (source_->acquireRow(row)) {
      source_->treeInfo(&expandable, nullptr, &depth, nullptr);
      source_->releaseRow();
    }
    int start = depth * kBand + (extraIndent_ ? kBand : 0);
    // At depth 2 without the extra indent this covers 32 to 48 pixels from the cell's left edge.
    // The second half of a double click is swallowed, so a double click opens or closes the row
    // once instead of twice.
    if (expandable && cx >= start && cx <= start + kBand) {
      if (clicks == 1) {
        OutlinerExpanderData data = {row, 0};
        source_->expanderClicked(&data);
      }
      return;
    }
    // The area to the left of the expander, present only with the extra indent, is reported with 1
    // in place of 0. A second click there goes on as an ordinary click.
    if (extraIndent_ && clicks == 1 && cx > 0 && cx < start) {
      OutlinerExpanderData data = {row, 1};
      source_->expanderClicked(&data);
      return;
    }
  }
  if (blockClicks_) {
    XBell(XtDisplay(main_), 100);
    return;
  }
  // A null event is allowed and counts as button 1 without modifiers.
  unsigned state = event ? event->xbutton.state : 0;
  OutlinerClickData data = {row,
                            column,
                            cx,
                            cy,
                            static_cast<unsigned char>((state & ControlMask) != 0),
                            static_cast<unsigned char>((state & ShiftMask) != 0),
                            clicks,
                            event ? static_cast<int>(event->xbutton.button) : 1};
  source_->clicked(&data);
}

void VOR_Outliner::startDrag() {
  // The drag state is shared, so a drag window that is still there means a drag is under way and
  // its values must not be overwritten.
  if (fe_dragState.dragWindow) return;
  fe_dragState.type = dragType_;
  fe_dragState.hotX = fe_dragState.hotY = 8;
  // A column drag carries the list itself as its source, by which columnDropped tells its own
  // columns from those of another list.
  fe_dragState.source = dragType_ == kColumnDragType ? static_cast<void*>(this) : dragSource_;
  fe_dragState.callback = dragCallback_;
  if (dragIcon_ && dragIcon_->pixmap) {
    Visual* visual = nullptr;
    Colormap colormap = 0;
    int depth = 0;
    Widget topWidget = top_ && top_->mainWidget() ? top_->mainWidget() : main_;
    while (topWidget && !XtIsShell(topWidget)) topWidget = XtParent(topWidget);
    // The popup takes the visual, colormap and depth of the nearest shell instead of the defaults,
    // because a label can show only a pixmap of its own depth.
    if (topWidget) XtVaGetValues(topWidget, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
    Arg args[6];
    Cardinal n = 0;
    if (visual) XtSetArg(args[n], XtNvisual, visual), ++n;
    if (colormap) XtSetArg(args[n], XtNcolormap, colormap), ++n;
    if (depth) XtSetArg(args[n], XtNdepth, depth), ++n;
    XtSetArg(args[n], XtNwidth, dragIcon_->width), ++n;
    XtSetArg(args[n], XtNheight, dragIcon_->height), ++n;
    XtSetArg(args[n], XtNborderWidth, 0), ++n;
    Widget shell = XtCreatePopupShell("drag_win", overrideShellWidgetClass, main_, args, n);
    XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, XmNlabelType, XmPIXMAP, XmNlabelPixmap,
                            dragIcon_->pixmap, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
    fe_dragState.dragWindow = shell;
  }
}

void VOR_Outliner::buttonEvent(XEvent* event, Boolean* dispatch) {
  bool handled = false;
  switch (event->type) {
    case ButtonPress: {
      // The third button is left to other handlers, and nothing is recorded for it.
      if (event->xbutton.button == Button3 || blockClicks_) break;
      int x = event->xbutton.x, y = event->xbutton.y;
      unsigned char type = 0;
      int row = -1, position = -1;
      // A press on a column's resize edge is passed on to the grid, which does the resizing. Since
      // buttonPressed_ stays false, the release that follows is not taken for a click.
      if (VorGridXYToCell(main_, x, y, &type, &row, &position) && !VorGridPosIsResize(main_, x, y)) {
        buttonPressed_ = true;
        handled = true;
        pressedPosition_ = position;
      }
      pressX_ = x;
      pressY_ = y;
      lastPress_ = event->xbutton.time;
      break;
    }
    case ButtonRelease:
      if (blockClicks_) {
        XBell(XtDisplay(main_), 100);
        handled = true;
        break;
      }
      if (dragging_) {
        // The drop is reported before the end of the drag, and the window is destroyed only after
        // both, so the receivers still find the drag state whole.
        fe_DragNotify(&fe_dragState, event, 2);
        fe_DragNotify(&fe_dragState, event, 3);
        if (fe_dragState.dragWindow) XtDestroyWidget(fe_dragState.dragWindow);
        fe_dragState.dragWindow = nullptr;
        handled = true;
      } else if (buttonPressed_) {
        processClick(event, event->xbutton.x, event->xbutton.y, false);
        handled = true;
      }
      lastRelease_ = event->xbutton.time;
      buttonPressed_ = dragging_ = false;
      break;
    case MotionNotify: {
      int x = event->xmotion.x, y = event->xmotion.y;
      // Up to 4 pixels in both directions the press may still become a click. Once dragging has
      // begun the test is skipped, so small movements are followed as well.
      if (!dragging_ && std::abs(x - pressX_) <= kDragSlop && std::abs(y - pressY_) <= kDragSlop) break;
      if (!buttonPressed_) break;
      handled = true;
      if (!dragging_) {
        unsigned char type = 0;
        int row = -1, position = -1;
        if (!VorGridXYToCell(main_, pressX_, pressY_, &type, &row, &position)) break;
        int type_ = 0;
        if (type == VorGRID_CONTENT) {
          // Type 0 means that rows cannot be dragged. Forgetting the press here also means that
          // its release is no click.
          if (dragType_ == 0) {
            buttonPressed_ = false;
            break;
          }
          // A row outside the selection is clicked first, so the source can select it and the drag
          // then carries the row under the pointer. A row already selected keeps the whole
          // selection for the drag.
          if (!rowIsSelected(row)) processClick(event, pressX_, pressY_, true);
          type_ = dragType_;
        } else {
          if (togglesShown_ && position >= visibleColumns_) break;
          type_ = kColumnDragType;
        }
        // startDrag reads the type from the member, so it is lent the column type for the call and
        // the row type is put back at once.
        int keep = dragType_;
        dragType_ = type_;
        startDrag();
        dragType_ = keep;
        fe_DragNotify(&fe_dragState, event, 0);
        dragging_ = true;
      }
      fe_DragNotify(&fe_dragState, event, 1);
      // Waits until the server has handled the requests, so the feedback on screen keeps up with
      // the pointer instead of falling behind a queue of them.
      XSync(XtDisplay(main_), False);
      pressX_ = x;
      pressY_ = y;
      break;
    }
    default: break;
  }
  if (handled) *dispatch = False;
}

void VOR_Outliner::setDragType(int type, fe_IconPixmaps* icon, void* sourceData, fe_DragCallback callback) {
  dragType_ = type;
  // The icon is kept by pointer and read when a drag starts, so it must live as long as this
  // setting does.
  dragIcon_ = icon;
  dragSource_ = sourceData;
  dragCallback_ = callback;
}

void VOR_Outliner::setDropRow(int row, bool box) {
  // Drop feedback is set again on every motion, so an unchanged row and shape return early and
  // spare the redraws. Otherwise the old row is redrawn to erase its mark and the new one to show
  // it; -1 stands for no row.
  if (row == dropRow_ && box == dropBox_) return;
  int old = dropRow_;
  dropRow_ = row;
  dropBox_ = box;
  if (old >= 0) redrawRow(old);
  if (row >= 0) redrawRow(row);
}

void VOR_Outliner::outlineRowForDrop(int row) { setDropRow(row, true); }
void VOR_Outliner::underlineRowForDrop(int row) { setDropRow(row, false); }

void VOR_Outliner::columnDropped(XEvent* event, int reason, fe_DragState* drag) {
  // Reacts only to the drop itself (reason 2) of a column that came from this very list; row drags
  // and columns of other lists pass by.
  if (!drag || drag->type != kColumnDragType || drag->source != this || reason != 2 || !event) return;
  int rx = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
  int ry = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
  int x = 0, y = 0;
  rootToLocal(rx, ry, &x, &y);
  unsigned char type = 0;
  int row = -1, position = -1;
  // The column can be let go over a content row as well as over the heading, as only the position
  // counts. The toggles and the place it came from are no targets.
  if (VorGridXYToCell(main_, x, y, &type, &row, &position) && position < visibleColumns_ &&
      position != pressedPosition_ && pressedPosition_ >= 0)
    moveColumn(pressedPosition_, position);
}

// ---- tips -------------------------------------------------------------------------------------------

void VOR_Outliner::tipStringFor(TipCallbackData* tip) {
  // x and y carry the row and the display position in, and for a tip they carry the pixel position
  // out, so both are read before anything is written.
  int row = tip->x, position = tip->y;
  if (row < -9 || row >= rowCount_ || position < 0 || position >= totalColumns_ + (togglesShown_ ? 2 : 0)) return;
  bool toggle = togglesShown_ && position >= visibleColumns_;
  int column = toggle ? -1 : ids_[position];
  // Reason 2 asks for the documentation text alone and leaves x and y untouched.
  if (tip->reason == 2) {
    const char* doc = toggle ? nullptr : source_->cellDocText(row, column);
    free(lastDoc_);
    // The text is copied and owned by the list, so it outlives whatever the source does next, but
    // only until the next request of the same kind. Documentation and tip texts have separate
    // copies and do not overwrite each other.
    lastDoc_ = strdup(doc ? doc : "");
    *tip->text = lastDoc_;
    return;
  }
  const char* text;
  if (toggle) text = row < 0 ? FE_MessageText(position == visibleColumns_ ? kMsgShowColumn : kMsgHideColumn) : "";
  else text = source_->cellTipText(row, column);
  free(lastTip_);
  lastTip_ = strdup(text ? text : "");
  *tip->text = lastTip_;
  XRectangle rect;
  if (VorGridCellRect(main_, row < 0 ? VorGRID_HEADING : VorGRID_CONTENT, row < 0 ? 0 : row, position, &rect)) {
    int offset = 0;
    if (row >= 0 && !toggle) {
      if (acquired_ != row) {
        releaseAcquired();
        if (source_->acquireRow(row)) acquired_ = row;
      }
      if (acquired_ == row) offset = textOffset(column, rect.width);
    }
    // Puts the tip right under the cell, lined up with the start of its text; a cell without a
    // rectangle gets -10 for both instead.
    tip->x = rect.x + offset;
    tip->y = rect.y + rect.height;
  } else {
    tip->x = tip->y = -10;
  }
}

// ---- callbacks -----------------------------------------------------------------------------------------

void VOR_Outliner::DrawCallback(Widget, XtPointer closure, XtPointer call) {
  // The closure of this and the other three callbacks is the list itself, as handed over in the
  // constructor.
  static_cast<VOR_Outliner*>(closure)->drawCell(static_cast<VorGridDrawStruct*>(call));
}
void VOR_Outliner::ResizeCallback(Widget, XtPointer closure, XtPointer call) {
  static_cast<VOR_Outliner*>(closure)->gridResized(static_cast<VorGridCallbackStruct*>(call));
}
void VOR_Outliner::ButtonHandler(Widget, XtPointer closure, XEvent* event, Boolean* dispatch) {
  static_cast<VOR_Outliner*>(closure)->buttonEvent(event, dispatch);
}
void VOR_Outliner::TipCallback(Widget, XtPointer closure, TipCallbackData* tip) {
  static_cast<VOR_Outliner*>(closure)->tipStringFor(tip);
}
