// The grid on a real X server: rows and columns of both kinds, selection by
// call and by click, the cell under a point, what the draw callback gets,
// scrolling, and the resize callback for the grid and for a heading
// boundary the user drags.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>

#include "compat/vorgrid.h"

namespace {

// The font and colours are fixed here because the reference picture and the cell heights depend on
// them.
const char* const kFallback[] = {"*background: #c0c0c0", "*foreground: black", "*fontList: fixed", nullptr};

// Holds copies of the callback's fields, so a test can examine a drawing after the callback has
// returned.
struct Drawn {
  unsigned char type;
  int row, column;
  XRectangle cell, clip;
  bool selected;
};
std::vector<Drawn> g_drawn;
// Takes resize, selection and, in one test, scroll calls together in order of arrival; the reason
// field tells them apart.
std::vector<VorGridCallbackStruct> g_calls;

void RecordDraw(Widget, XtPointer, XtPointer call) {
  auto* d = static_cast<VorGridDrawStruct*>(call);
  EXPECT_EQ(d->reason, VorCR_CELL_DRAW);
  EXPECT_NE(d->fontList, nullptr);
  g_drawn.push_back({d->rowType, d->row, d->column, d->cellRect, d->clipRect, d->selected != 0});
}
void RecordCall(Widget, XtPointer, XtPointer call) { g_calls.push_back(*static_cast<VorGridCallbackStruct*>(call)); }

// Each test starts from the same grid: one heading row, 40 content rows and three columns 60, 70
// and 80 pixels wide, 210 in all. Many expected numbers below are worked out from these, so a
// change here has to be carried through the tests.
class Grid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", kFallback)) {
      delete x_;
      x_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    g_drawn.clear();
    g_calls.clear();
    shell_ = XtVaAppCreateShell("test", "Test", topLevelShellWidgetClass, x_->display(), XtNx, 0, XtNy, 0, nullptr);
    form_ = XtCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr, 0);
    // Attaching all four sides makes the grid follow the form when the shell is resized, which the
    // resize test relies on. The shadow of 2 is the offset of the first cell from the grid's
    // corner.
    Arg args[] = {{const_cast<char*>(XmNhorizontalSizePolicy), VorGRID_CONSTANT},
                  {const_cast<char*>(XmNwidth), 300},
                  {const_cast<char*>(XmNheight), 200},
                  {const_cast<char*>(XmNshadowThickness), 2},
                  {const_cast<char*>(XmNtopAttachment), XmATTACH_FORM},
                  {const_cast<char*>(XmNbottomAttachment), XmATTACH_FORM},
                  {const_cast<char*>(XmNleftAttachment), XmATTACH_FORM},
                  {const_cast<char*>(XmNrightAttachment), XmATTACH_FORM}};
    grid_ = VorCreateGrid(form_, "grid", args, XtNumber(args));
    // Added before the grid is shown, so the first drawing is recorded too.
    XtAddCallback(grid_, XmNcellDrawCallback, RecordDraw, nullptr);
    XtAddCallback(grid_, XmNresizeCallback, RecordCall, nullptr);
    XtAddCallback(grid_, XmNgridSelectCallback, RecordCall, nullptr);
    // Position -1 appends at the end.
    VorGridAddRows(grid_, VorGRID_HEADING, -1, 1);
    VorGridAddColumns(grid_, -1, 3);
    for (int c = 0; c < 3; ++c) VorGridSetColumnWidth(grid_, c, 60 + 10 * c, VorGRID_CONSTANT);
    // This resource counts content rows only; the heading row is counted apart from it.
    XtVaSetValues(grid_, XmNrows, 40, nullptr);
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    x_->Drain();
  }
  // After this g_drawn holds the first drawing, so tests about later drawing clear it first.
  void Show() {
    XtManageChild(grid_);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(x_->WaitViewable(grid_));
    x_->Drain();
  }
  // For cells expected to be on show: one that is not fails the test and gives an empty rectangle.
  XRectangle Cell(unsigned char type, int row, int column) {
    XRectangle r = {0, 0, 0, 0};
    EXPECT_TRUE(VorGridCellRect(grid_, type, row, column, &r)) << row << "," << column;
    return r;
  }
  static cvtest::XToolkit* x_;
  Widget shell_ = nullptr;
  Widget form_ = nullptr;
  Widget grid_ = nullptr;
};
cvtest::XToolkit* Grid::x_ = nullptr;

TEST_F(Grid, RowsAndColumnsOfBothKinds) {
  EXPECT_TRUE(VorIsGridWidget(grid_));
  EXPECT_FALSE(VorIsGridWidget(form_));
  EXPECT_FALSE(VorIsGridWidget(nullptr));
  int rows = 0, heading = 0, columns = 0;
  XtVaGetValues(grid_, XmNrows, &rows, XmNheadingRows, &heading, XmNcolumns, &columns, nullptr);
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(heading, 1);
  EXPECT_EQ(columns, 3);

  // Selection moves with the rows it belongs to.
  VorGridSelectRow(grid_, 5, False);
  // Three rows go in before row 2, so the selected row 5 becomes row 8 and the count goes from 40
  // to 43.
  VorGridAddRows(grid_, VorGRID_CONTENT, 2, 3);
  EXPECT_EQ(VorGridRowCount(grid_, VorGRID_CONTENT), 43);
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 8));
  EXPECT_FALSE(VorGridRowIsSelected(grid_, 5));
  // The arguments are new position, old position and count: row 8 goes to the top and takes its
  // selection with it.
  VorGridMoveRows(grid_, 0, 8, 1);
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 0));
  // Removes the selected row and the one after it, leaving 41; the row that moves up to index 0
  // must not inherit the selection.
  VorGridDeleteRows(grid_, VorGRID_CONTENT, 0, 2);
  EXPECT_EQ(VorGridRowCount(grid_, VorGRID_CONTENT), 41);
  EXPECT_FALSE(VorGridRowIsSelected(grid_, 0));
  // Asks for rows 40 to 44, of which only row 40 exists, so the count falls by one.
  VorGridDeleteRows(grid_, VorGRID_CONTENT, 40, 5);  // only what exists goes
  EXPECT_EQ(VorGridRowCount(grid_, VorGRID_CONTENT), 40);
  // Setting a lower count drops rows: 30 of the 40 go.
  XtVaSetValues(grid_, XmNrows, 10, nullptr);
  EXPECT_EQ(VorGridRowCount(grid_, VorGRID_CONTENT), 10);

  // Column widths, policies and order.
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 1), 70);
  VorGridSetColumnResizable(grid_, 2, False);
  // Moves column 2 to the front, so the widths 60, 70, 80 become 80, 60, 70. The ban on resizing
  // set just before moves along to index 0.
  VorGridMoveColumns(grid_, 0, 2, 1);
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 0), 80);
  EXPECT_FALSE(VorGridColumnResizable(grid_, 0));
  EXPECT_TRUE(VorGridColumnResizable(grid_, 1));
  VorGridSetColumnWidth(grid_, 1, 4, VorGRID_VARIABLE);  // in characters of the font
  int avg = 0, height = 0;
  XmFontList fonts = nullptr;
  XtVaGetValues(grid_, XmNfontList, &fonts, nullptr);
  VorFontListDimensions(fonts, &avg, &height);
  EXPECT_GT(avg, 0);
  // The width must be at least four average characters; it may be more, so no exact value is
  // expected.
  EXPECT_GT(VorGridColumnPixelWidth(grid_, 1), 4 * avg - 1);
  VorGridDeleteColumns(grid_, 0, 1);
  EXPECT_EQ(VorGridColumnCount(grid_), 2);
  // Only columns 0 and 1 are left, and a column that does not exist has the width -1.
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 5), -1);
  VorGridAddColumns(grid_, 0, 1);
  EXPECT_EQ(VorGridColumnCount(grid_), 3);
}

TEST_F(Grid, CellsAtPointsAndWhatTheDrawCallbackGets) {
  VorGridSelectRow(grid_, 1, False);
  Show();
  XRectangle h0 = Cell(VorGRID_HEADING, 0, 0);
  XRectangle c10 = Cell(VorGRID_CONTENT, 1, 0);
  XRectangle c02 = Cell(VorGRID_CONTENT, 0, 2);
  EXPECT_EQ(h0.x, 2);  // inside the shadow
  EXPECT_EQ(h0.y, 2);
  // The second content row lies below the heading and the first content row, which is as high as
  // the heading here, hence two heights.
  EXPECT_EQ(c10.y, h0.y + 2 * h0.height);
  EXPECT_EQ(c02.x, 2 + 60 + 70);
  EXPECT_EQ(c02.width, 80);

  // Starting values that no cell can have, so a result left unwritten cannot pass for a right one.
  unsigned char type = 9;
  int row = -5, column = -5;
  // Tests the last pixel line inside the cell: y plus height is already outside, so the probe
  // stops one short.
  ASSERT_TRUE(VorGridXYToCell(grid_, c02.x + 1, c02.y + c02.height - 1, &type, &row, &column));
  EXPECT_EQ(type, VorGRID_CONTENT);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 2);
  ASSERT_TRUE(VorGridXYToCell(grid_, h0.x, h0.y, &type, &row, &column));
  EXPECT_EQ(type, VorGRID_HEADING);
  EXPECT_EQ(column, 0);
  EXPECT_FALSE(VorGridXYToCell(grid_, 1, 1, &type, &row, &column));                // the shadow
  // The columns end at 2 + 210 = 212, so 215 is inside the 300 pixel grid but over no cell.
  EXPECT_FALSE(VorGridXYToCell(grid_, 2 + 210 + 3, c10.y, &type, &row, &column));  // right of the columns

  // The first full drawing gave every shown cell once, the selected row
  // marked, each clip inside its cell.
  bool sawHeading = false, sawSelected = false;
  for (const Drawn& d : g_drawn) {
    EXPECT_GE(d.clip.x, d.cell.x);
    EXPECT_LE(d.clip.x + d.clip.width, d.cell.x + d.cell.width);
    if (d.type == VorGRID_HEADING) sawHeading = true;
    if (d.type == VorGRID_CONTENT && d.row == 1) {
      EXPECT_TRUE(d.selected);
      sawSelected = true;
    }
    if (d.type == VorGRID_CONTENT && d.row != 1) {
      EXPECT_FALSE(d.selected) << d.row;
    }
  }
  // Without these two flags the checks in the loop would also pass if nothing had been drawn.
  EXPECT_TRUE(sawHeading);
  EXPECT_TRUE(sawSelected);

  // A single cell redraw asks for that cell only.
  g_drawn.clear();
  VorGridRedrawCell(grid_, VorGRID_CONTENT, 3, 1);
  // Checked with no event handling in between, so the redraw has to call the callback before it
  // returns.
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].row, 3);
  EXPECT_EQ(g_drawn[0].column, 1);

  // While the layout is frozen nothing draws; the thaw draws once.
  g_drawn.clear();
  // The width change and the full redraw that follow must both stay silent, yet the new width must
  // not be lost.
  XtVaSetValues(grid_, XmNlayoutFrozen, True, nullptr);
  VorGridSetColumnWidth(grid_, 0, 90, VorGRID_CONSTANT);
  VorGridRedrawAll(grid_);
  EXPECT_TRUE(g_drawn.empty());
  XtVaSetValues(grid_, XmNlayoutFrozen, False, nullptr);
  EXPECT_FALSE(g_drawn.empty());
  // Column 1 now starts after the 2 pixel shadow and the 90 pixels set during the freeze.
  EXPECT_EQ(Cell(VorGRID_CONTENT, 0, 1).x, 2 + 90);
}

TEST_F(Grid, ScrollingShowsLaterRows) {
  Show();
  Widget sb = nullptr;
  XtVaGetValues(grid_, XmNgridVerticalScrollBar, &sb, nullptr);
  ASSERT_NE(sb, nullptr);
  EXPECT_TRUE(XtIsManaged(sb));
  // The program's scroll has to move the bar as well, so both the grid's first row and the bar's
  // value are read back.
  XtVaSetValues(grid_, XmNscrollRow, 10, nullptr);
  int top = -1, value = -1;
  XtVaGetValues(grid_, XmNscrollRow, &top, nullptr);
  XtVaGetValues(sb, XmNvalue, &value, nullptr);
  EXPECT_EQ(top, 10);
  EXPECT_EQ(value, 10);
  // Row 9 has just gone off the top, so it has no rectangle. A null result pointer is accepted
  // when only the answer matters.
  EXPECT_FALSE(VorGridCellRect(grid_, VorGRID_CONTENT, 9, 0, nullptr));
  XRectangle r = Cell(VorGRID_CONTENT, 10, 0);
  // Headings do not scroll: row 10 sits directly under the heading, where row 0 was.
  EXPECT_EQ(r.y, Cell(VorGRID_HEADING, 0, 0).y + r.height);
  unsigned char type;
  int row = -1, column;
  ASSERT_TRUE(VorGridXYToCell(grid_, r.x + 1, r.y + 1, &type, &row, &column));
  EXPECT_EQ(row, 10);
  // Beyond the last page the first row shown stops at the last full page.
  XtVaSetValues(grid_, XmNscrollRow, 1000, nullptr);
  XtVaGetValues(grid_, XmNscrollRow, &top, nullptr);
  // The exact row depends on the font's height, so a range is checked, together with the last row,
  // 39, being on show.
  EXPECT_LT(top, 40);
  EXPECT_GT(top, 25);
  EXPECT_TRUE(VorGridCellRect(grid_, VorGRID_CONTENT, 39, 0, nullptr));
}

// Rows appended below the shown ones (a list filling up, one row at a
// time) draw nothing until they are scrolled to; the scroll bar follows at
// once. Rows inserted among the shown ones redraw them, and clearing a
// selection that is empty draws nothing.
TEST_F(Grid, RowsAddedOutOfSightDrawOnlyWhenScrolledTo) {
  Show();
  Widget sb = nullptr;
  XtVaGetValues(grid_, XmNgridVerticalScrollBar, &sb, nullptr);
  ASSERT_NE(sb, nullptr);
  g_drawn.clear();
  // The appended rows get the indexes 40 to 44, far below the first page of a grid 200 pixels
  // high.
  for (int i = 0; i < 5; ++i) VorGridAddRows(grid_, VorGRID_CONTENT, -1, 1);
  VorGridDeselectAllRows(grid_, False);
  EXPECT_TRUE(g_drawn.empty()) << g_drawn.size() << " cells drawn";
  int maximum = 0;
  XtVaGetValues(sb, XmNmaximum, &maximum, nullptr);
  // The bar's range is the number of content rows, 40 + 5, and has to be right without any
  // drawing.
  EXPECT_EQ(maximum, 45);
  XtVaSetValues(grid_, XmNscrollRow, 1000, nullptr);
  x_->Drain();
  EXPECT_TRUE(std::any_of(g_drawn.begin(), g_drawn.end(),
                          [](const Drawn& d) { return d.type == VorGRID_CONTENT && d.row == 44; }));
  g_drawn.clear();
  // The view is at the end now, so inserting at 43 pushes the shown rows 43 and 44 down to 44 and
  // 45.
  VorGridAddRows(grid_, VorGRID_CONTENT, 43, 1);
  EXPECT_FALSE(g_drawn.empty()) << "a row among the shown ones moves those after it";
}

// Uses real pointer and key events. The steps build on each other: row 4, selected under the
// browse policy, is still selected when the multiple policy is tried.
TEST_F(Grid, ClicksSelectByPolicy) {
  Show();
  XRectangle r2 = Cell(VorGRID_CONTENT, 2, 0), r4 = Cell(VorGRID_CONTENT, 4, 0);
  x_->Click(grid_, r2.x + 5, r2.y + 3);
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 2));
  // A fatal check, since the lines after it index into the list.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, VorCR_SELECT_ROW);
  EXPECT_EQ(g_calls[0].row, 2);
  // Browse: a second click moves the selection.
  x_->Click(grid_, r4.x + 5, r4.y + 3);
  EXPECT_FALSE(VorGridRowIsSelected(grid_, 2));
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 4));
  // Multiple: control adds.
  XtVaSetValues(grid_, XmNselectionPolicy, VorGRID_SELECT_MULTIPLE_ROW, nullptr);
  x_->MoveTo(grid_, r2.x + 5, r2.y + 3);
  // XTest takes key codes, not symbols, so the symbol is looked up in the server's keyboard map.
  KeyCode control = XKeysymToKeycode(x_->display(), XK_Control_L);
  XTestFakeKeyEvent(x_->display(), control, True, CurrentTime);
  x_->Press();
  x_->Release();
  // The key has to be let go after the press and release, or the server would report Control as
  // held in the next click too.
  XTestFakeKeyEvent(x_->display(), control, False, CurrentTime);
  x_->Drain();
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 2));
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 4));
  // Without autoSelect a click changes nothing.
  XtVaSetValues(grid_, XmNautoSelect, False, nullptr);
  // Row 2 is still selected from the step before; without clearing it the last check could not
  // tell whether the click had any effect.
  VorGridDeselectAllRows(grid_, False);
  x_->Click(grid_, r2.x + 5, r2.y + 3);
  EXPECT_FALSE(VorGridRowIsSelected(grid_, 2));
}

TEST_F(Grid, ResizeCallbackForTheGridAndForADraggedBoundary) {
  Show();
  // Showing the grid can itself cause resize calls, so the list is emptied before the shell is
  // widened.
  g_calls.clear();
  XtVaSetValues(shell_, XmNwidth, 350, nullptr);
  x_->Drain();
  ASSERT_FALSE(g_calls.empty());
  // Looks at the last call only, because one change of the shell may reach the grid in more than
  // one step.
  EXPECT_EQ(g_calls.back().reason, VorCR_RESIZE_GRID);

  XRectangle h0 = Cell(VorGRID_HEADING, 0, 0);
  // The first pixel to the right of column 0, 2 + 60 = 62, which is where the boundary to column 1
  // lies.
  int edge = h0.x + h0.width;
  // Not allowed yet: a press on the boundary is no resize.
  EXPECT_FALSE(VorGridPosIsResize(grid_, edge, h0.y + 2));
  XtVaSetValues(grid_, XmNallowColumnResize, True, nullptr);
  EXPECT_TRUE(VorGridPosIsResize(grid_, edge, h0.y + 2));
  EXPECT_FALSE(VorGridPosIsResize(grid_, edge, Cell(VorGRID_CONTENT, 0, 0).y + 2));  // content rows: no
  // A point 20 pixels into a 60 pixel heading is too far from either boundary to take hold of one.
  EXPECT_FALSE(VorGridPosIsResize(grid_, h0.x + 20, h0.y + 2));

  g_calls.clear();
  x_->MoveTo(grid_, edge, h0.y + 2);
  x_->Press();
  // The pointer moves 25 pixels to the right while the button is down, which should widen column 0
  // from 60 to 85.
  x_->MoveTo(grid_, edge + 25, h0.y + 2);
  x_->Release();
  // The whole drag gives a single call, and the press that began it must not count as a row
  // selection.
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, VorCR_RESIZE_COLUMN);
  EXPECT_EQ(g_calls[0].column, 0);
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 0), 85);
  EXPECT_FALSE(VorGridRowIsSelected(grid_, 0));

  // A column that may not be resized has no boundary to take.
  VorGridSetColumnResizable(grid_, 0, False);
  // Tests the boundary where the drag left it, at the new width of 85, so the refusal comes from
  // the column's flag and not from a stale position.
  EXPECT_FALSE(VorGridPosIsResize(grid_, h0.x + 85, h0.y + 2));
}

// What a user sees: headings with their texts, rows drawn by the callback
// in the grid's colours, a selected row, the scroll bar; against the stored
// picture (the server's built-in "fixed" font, so every machine draws the
// same). CV_WRITE_REFERENCE=1 stores it.
void DrawRowColumn(Widget, XtPointer, XtPointer call) {
  auto* d = static_cast<VorGridDrawStruct*>(call);
  if (d->rowType != VorGRID_CONTENT) return;
  // Two ints of up to 11 characters each, a comma and the ending null need 24 bytes, so 32 is
  // enough.
  char text[32];
  snprintf(text, sizeof text, "%d,%d", d->row, d->column);
  XmString s = XmStringCreateLocalized(text);
  XSetForeground(d->display, d->gc, d->selected ? d->selectForeground : d->foreground);
  // The text keeps 2 pixels from each side of the cell, hence the width less 4, and the clip
  // rectangle keeps it out of neighbouring cells and the heading when the cell is partly covered.
  XmStringDraw(d->display, d->drawable, d->fontList, s, d->gc, d->cellRect.x + 2, d->cellRect.y + 2,
               d->cellRect.width - 4, XmALIGNMENT_BEGINNING, XmSTRING_DIRECTION_L_TO_R, &d->clipRect);
  XmStringFree(s);
}

TEST_F(Grid, LooksLikeItsReference) {
  // The recording callback comes off first, so DrawRowColumn is the only one drawing cells for the
  // picture.
  XtRemoveAllCallbacks(grid_, XmNcellDrawCallback);
  XtAddCallback(grid_, XmNcellDrawCallback, DrawRowColumn, nullptr);
  static const char* const kHeadings[] = {"Name", "Location", "Visited"};
  for (int c = 0; c < 3; ++c) VorGridSetHeadingText(grid_, c, kHeadings[c]);
  VorGridSelectRow(grid_, 2, False);
  Show();
  const int width = grid_->core.width, height = grid_->core.height;
  const std::string path = std::string(CV_SOURCE_DIR) + "/compat/tests/data/grid.ppm";
  const int differing = cvtest::PixelsDifferingFromReference(x_->display(), XtWindow(grid_), 0, 0, width, height, path);
  // A negative result means that no comparison took place, which must not pass as a small
  // difference.
  ASSERT_GE(differing, 0) << "no picture of that size at " << path;
  // Allows one pixel in a hundred to differ, which is 600 at 300 by 200.
  EXPECT_LE(differing, width * height / 100) << "pixels differing from " << path;
}

}  // namespace

namespace {

// Texts and the focus cell belong to rows, not to positions, so they have to move and vanish with
// them. The second half checks the colours the grid paints by itself, since the recording callback
// draws nothing.
TEST_F(Grid, CellTextsFollowTheirRowsAndAreDrawnWithTheCellBackground) {
  VorGridSetCellString(grid_, 3, 1, "three");
  VorGridSetCellString(grid_, 4, 1, "four");
  VorGridSetCellString(grid_, 99, 1, "nowhere");  // no such row: ignored
  VorGridSetFocusCell(grid_, 4, 1);
  // Two rows at the top move "three" from row 3 to 5, and "four" with the focus from row 4 to 6.
  VorGridAddRows(grid_, VorGRID_CONTENT, 0, 2);
  EXPECT_STREQ(VorGridCellString(grid_, 5, 1), "three");
  int row = -1, column = -1;
  VorGridFocusCell(grid_, &row, &column);
  EXPECT_EQ(row, 6);
  EXPECT_EQ(column, 1);
  VorGridDeleteRows(grid_, VorGRID_CONTENT, 5, 2);  // the focus row goes too
  // The old row 7 is now row 5 and never had a text, so the result is null, not an empty string.
  EXPECT_STREQ(VorGridCellString(grid_, 5, 1), nullptr);
  VorGridFocusCell(grid_, &row, &column);
  // With its row deleted the focus is on no cell, shown as row -1; it does not pass to the row
  // that moved up.
  EXPECT_EQ(row, -1);
  VorGridSetCellString(grid_, 0, 0, "top");
  // Setting null takes the text away again.
  VorGridSetCellString(grid_, 0, 0, nullptr);
  EXPECT_EQ(VorGridCellString(grid_, 0, 0), nullptr);

  XtVaSetValues(grid_, XmNcellBackground, x_->Named("white"), XmNcellBottomBorderType, VorGRID_BORDER_LINE,
                XmNcellBottomBorderColor, x_->Named("red"), nullptr);
  Show();
  XRectangle cell = Cell(VorGRID_CONTENT, 1, 2);
  // The probe is in the middle of a cell without text and 2 pixels below its top, clear of the
  // bottom border.
  EXPECT_EQ(x_->Pixel(grid_, cell.x + cell.width / 2, cell.y + 2), x_->Named("white"));
  // The border line takes the last pixel line inside the cell, so it is looked for at the height
  // less 1.
  EXPECT_EQ(x_->Pixel(grid_, cell.x + cell.width / 2, cell.y + cell.height - 1), x_->Named("red"));
}

TEST_F(Grid, ScrollingByTheBarIsReportedAndShowRowScrollsTheLeast) {
  XtAddCallback(grid_, XmNscrollCallback, RecordCall, nullptr);
  Show();
  g_calls.clear();
  // Row 30 is below the first page, so the grid has to scroll down to reach it.
  VorGridShowRow(grid_, 30);
  int first = 0;
  XtVaGetValues(grid_, XmNscrollRow, &first, nullptr);
  XRectangle r;
  EXPECT_TRUE(VorGridCellRect(grid_, VorGRID_CONTENT, 30, 0, &r));
  // The row before the reported first one must be out of sight, so the reported scroll position
  // agrees with what is shown.
  EXPECT_FALSE(VorGridCellRect(grid_, VorGRID_CONTENT, first - 1, 0, &r));
  EXPECT_TRUE(g_calls.empty());  // the program's own scroll is not the user's
  Widget bar = nullptr;
  XtVaGetValues(grid_, XmNgridVerticalScrollBar, &bar, nullptr);
  // The final True makes the bar run its value-changed callbacks, as a move by the user does; this
  // is what the grid has to pass on as a scroll to row 2.
  XmScrollBarSetValues(bar, 2, 1, 0, 0, True);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, VorCR_SCROLL_ROW);
  EXPECT_EQ(g_calls[0].row, 2);
}

}  // namespace
