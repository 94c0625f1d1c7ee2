// The outline list under Xvfb: saved layouts taken or dropped, clicks and
// double clicks from XTest, the triangle column, one data call per drawn
// row, and auto-scrolling while a drag hangs below the list.
#include "xframe/tests/frames.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>

#include "compat/vorgrid.h"
#include "xframe/outline.h"

namespace xftest {
namespace {

// Checks the outline list from its saved-layout parser up to a live grid on an X server. The
// parser test needs no widget; the others call Make, which builds a shell and grid around a
// Source. The grid pulls row contents through RowData and reports input through RowClicked and
// RowFlipped, so the tests act on the grid and then read what Source recorded. The layout string
// is shared too: the outline holds the address of layout_ and may clear or replace it.
TEST(OutlineLayout, ATextNamingEachColumnOnceIsTakenAndOthersAreNot) {
  const char* names[] = {"flippy", "name", "date"};
  struct Case {
    const char* layout;
    bool taken;
  } const cases[] = {
      {"date:50;flippy:20;name:300", true},
      {"flippy:20;name:300;name:40", false},      // a column twice
      {"flippy:20;name:300;size:40", false},      // a stranger
      {"flippy:20;name:300", false},              // too few
      {"flippy:20;name:300;date:40;x:1", false},  // too many
      {"flippy:20;name;date:40", false},          // no width
      {"flippy:20;name:3x;date:40", false},
      {"", false},
  };
  for (const Case& c : cases) {
    int order[3] = {}, widths[3] = {};
    EXPECT_EQ(fe_OutlineParseLayout(c.layout, names, 3, order, widths), c.taken) << c.layout;
  }
  int order[3] = {}, widths[3] = {};
  // Accepted widths are clamped to 10..10000, so 5 becomes 10 and 30000 becomes 10000. Both arrays
  // go by display position: order[0] is 2 because "date", the third name, comes first, and
  // widths[2] belongs to "name".
  ASSERT_TRUE(fe_OutlineParseLayout("date:5;flippy:20;name:30000", names, 3, order, widths));
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 0);
  EXPECT_EQ(widths[0], 10);
  EXPECT_EQ(widths[2], 10000);
}

struct Clicked {
  int row, column, clicks;
};

struct Source {
  int rows = 200;
  int dataCalls = 0;
  std::vector<Clicked> clicks;
  std::vector<int> flips;
  std::vector<std::string> texts;
};

// A row out of range is refused before it is counted, so dataCalls holds only requests that were
// answered.
bool RowData(Widget, void* closure, int row, OutlineRowData* data) {
  auto* s = static_cast<Source*>(closure);
  if (row < 0 || row >= s->rows) return false;
  ++s->dataCalls;
  data->flippy = row % 2 ? 1 : 2;
  data->depth = row % 3;
  data->kinds[1] = FE_OUTLINE_TEXT;
  data->kinds[2] = FE_OUTLINE_SHORTENED;
  // Sized for all rows on the first call, so later calls don't reallocate the vector and move
  // strings whose c_str() pointers were already handed out.
  s->texts.resize(s->rows);
  s->texts[row] = "Row " + std::to_string(row);
  data->texts[1] = s->texts[row].c_str();
  data->texts[2] = "1999-12-31 23:59";
  return true;
}
void RowClicked(Widget, void* closure, int row, int column, const char*, int, int clicks, bool, bool, int) {
  static_cast<Source*>(closure)->clicks.push_back({row, column, clicks});
}
void RowFlipped(Widget, void* closure, int row, int) { static_cast<Source*>(closure)->flips.push_back(row); }

class Outline : public Frames {
 protected:
  void Make(const char* saved) {
    // Copied to the heap because layout_ is released with free() and the outline is given its
    // address.
    layout_ = saved ? strdup(saved) : nullptr;
    shell_ = XtVaAppCreateShell("outlineShell", "Corvanis", topLevelShellWidgetClass, x_->display(), XtNwidth, 400,
                                XtNheight, 300, nullptr);
    const int widths[] = {3, 20, 16};
    grid_ = fe_OutlineCreate(nullptr, shell_, "outline", nullptr, 0, false, 3, widths, RowData, RowClicked, RowFlipped,
                             &source_, &layout_);
    OutlineHeaderSpec spec{};
    spec.names[0] = "flippy";
    spec.names[1] = "name";
    spec.names[2] = "date";
    spec.flags[1] = FE_OUTLINE_HEADING_TEXT | FE_OUTLINE_INDENTED;
    spec.flags[2] = FE_OUTLINE_HEADING_TEXT;
    fe_OutlineSetHeaders(grid_, &spec);
    fe_OutlineChange(grid_, 0, source_.rows, source_.rows);
    XtManageChild(grid_);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(x_->WaitViewable(grid_));
  }
  // The shell goes first and pending events are drained before layout_ is freed, since the outline
  // was given that variable's address. shell_ is still null if a test never got as far as Make.
  void TearDown() override {
    if (shell_) XtDestroyWidget(shell_);
    x_->Drain();
    free(layout_);
    Frames::TearDown();
  }
  // The middle of a content cell (display position) of a shown row.
  bool CellPoint(int row, int position, int* x, int* y) {
    XRectangle r;
    if (!VorGridCellRect(grid_, VorGRID_CONTENT, row, position, &r)) return false;
    *x = r.x + r.width / 2;
    *y = r.y + r.height / 2;
    return true;
  }
  int ScrollRow() {
    int first = 0;
    XtVaGetValues(grid_, XmNscrollRow, &first, nullptr);
    return first;
  }
  Source source_;
  char* layout_ = nullptr;
  Widget shell_ = nullptr;
  Widget grid_ = nullptr;
};

TEST_F(Outline, ABadSavedLayoutIsClearedAndAGoodOneIsTaken) {
  Make("flippy:20;name:300;name:40");
  EXPECT_EQ(layout_, nullptr);
  EXPECT_EQ(fe_OutlineColumnAt(grid_, 1), 1);
  // The first shell must go before the second Make overwrites shell_, as TearDown destroys only
  // the last one.
  XtDestroyWidget(shell_);
  free(layout_);
  Make("date:120;flippy:20;name:5");
  ASSERT_NE(layout_, nullptr);
  // Position 0 shows column 2, "date", at its saved 120 pixels; "name" lands at position 2 with
  // its 5 raised to 10.
  EXPECT_EQ(fe_OutlineColumnAt(grid_, 0), 2);
  EXPECT_EQ(fe_OutlineColumnAt(grid_, 1), 0);
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 0), 120);
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 2), 10);
}

TEST_F(Outline, ClicksFivePixelsApartAreTwoSinglesAndInPlaceADouble) {
  Make(nullptr);
  int x = 0, y = 0;
  ASSERT_TRUE(CellPoint(3, 1, &x, &y));
  x_->Click(grid_, x, y);
  x_->Click(grid_, x + 5, y);
  ASSERT_EQ(source_.clicks.size(), 2u);
  EXPECT_EQ(source_.clicks[0].clicks, 1);
  EXPECT_EQ(source_.clicks[1].clicks, 1);
  EXPECT_EQ(source_.clicks[0].row, 3);
  EXPECT_EQ(source_.clicks[0].column, 0);  // the name column, counted after the triangles
  // Same spot as the previous click, so this one pairs with it and reports a count of 2.
  x_->Click(grid_, x + 5, y);
  ASSERT_EQ(source_.clicks.size(), 3u);
  EXPECT_EQ(source_.clicks[2].clicks, 2);
  EXPECT_TRUE(VorGridRowIsSelected(grid_, 3));

  // A double click on the triangle toggles once.
  ASSERT_TRUE(CellPoint(4, 0, &x, &y));
  x_->Click(grid_, x, y);
  x_->Click(grid_, x, y);
  // Two clicks give one flip, and the click count stays at 3 because triangle clicks don't reach
  // RowClicked.
  EXPECT_EQ(source_.flips, std::vector<int>{4});
  EXPECT_EQ(source_.clicks.size(), 3u);
}

TEST_F(Outline, ARedrawAsksForEachShownRowOnce) {
  Make(nullptr);
  // Drawing during Make may already have asked for rows, so counting starts afresh here.
  source_.dataCalls = 0;
  fe_OutlineChange(grid_, 0, source_.rows, source_.rows);
  x_->Drain();
  int shown = 0;
  XRectangle r;
  while (VorGridCellRect(grid_, VorGRID_CONTENT, ScrollRow() + shown, 0, &r) && r.y < grid_->core.height) ++shown;
  ASSERT_GT(shown, 3);
  // One row of slack either way; the loop above also counts a last row that is only partly
  // visible.
  EXPECT_LE(source_.dataCalls, shown + 1);
  EXPECT_GE(source_.dataCalls, shown - 1);
}

TEST_F(Outline, ADragBelowTheListScrollsAfterHalfASecondThenARowAtATime) {
  Make(nullptr);
  Position gx = 0, gy = 0;
  XtTranslateCoords(grid_, 0, 0, &gx, &gy);
  XEvent motion{};
  motion.type = MotionNotify;
  // Only root coordinates are filled in, hence the translation of the grid's origin; the point
  // lies 20 pixels below the grid's bottom edge.
  motion.xmotion.x_root = gx + 20;
  motion.xmotion.y_root = gy + grid_->core.height + 20;
  auto start = std::chrono::steady_clock::now();
  fe_OutlineDragFeedback(grid_, &motion, 1, nullptr);
  // Runs the event loop, timers included, until the list has scrolled to the row, and returns the
  // milliseconds since the drag began.
  auto waitFor = [&](int row) {
    while (ScrollRow() < row) XtAppProcessEvent(x_->app(), XtIMAll);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  long first = waitFor(1);
  // Only lower bounds are checked, each with some slack for timer rounding, so a slow machine
  // doesn't fail the test.
  EXPECT_GE(first, 490);
  long second = waitFor(2);
  EXPECT_GE(second - first, 90);
  // Leaving stops it.
  fe_OutlineDragFeedback(grid_, &motion, 3, nullptr);
  int stopped = ScrollRow();
  x_->Drain();
  EXPECT_EQ(ScrollRow(), stopped);
  // Far below the band: nothing.
  motion.xmotion.y_root = gy + grid_->core.height + 80;
  fe_OutlineDragFeedback(grid_, &motion, 1, nullptr);
  x_->Drain();
  EXPECT_EQ(ScrollRow(), stopped);
}

TEST_F(Outline, ResizingAColumnRewritesTheLayoutAndKeepsTheFirstColumn) {
  Make(nullptr);
  int first = VorGridColumnPixelWidth(grid_, 0);
  // Setting widths directly stands in for the user's resize; the callbacks invoked below make the
  // outline react to it.
  VorGridSetColumnWidth(grid_, 0, first + 30, VorGRID_CONSTANT);
  VorGridSetColumnWidth(grid_, 1, 3, VorGRID_CONSTANT);
  for (int column : {0, 1}) {
    VorGridCallbackStruct cb{VorCR_RESIZE_COLUMN, nullptr, VorGRID_HEADING, 0, column};
    XtCallCallbacks(grid_, XmNresizeCallback, &cb);
  }
  // The first column drops the extra 30 pixels, while the second has its 3 raised to the minimum
  // of 10.
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 0), first);
  EXPECT_EQ(VorGridColumnPixelWidth(grid_, 1), 10);
  // Make was given no layout, so a string here was written by the resize callback.
  ASSERT_NE(layout_, nullptr);
  std::string expected =
      "flippy:" + std::to_string(first) + ";name:10;date:" + std::to_string(VorGridColumnPixelWidth(grid_, 2));
  EXPECT_EQ(std::string(layout_), expected);
}

}  // namespace
}  // namespace xftest
