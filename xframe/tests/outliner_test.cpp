// The outliner on a real server over a fake data source: the column
// geometry preference read and written back, clamped widths, selection
// ranges and list changes, clicks, double clicks and the drag threshold as
// XTest's pointer gives them, rows at points, one acquired row per drawn
// row, and cell tips.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>

#include "compat/vorgrid.h"
#include "prefs/prefapi.h"
#include "xdialogs/dialogs.h"
#include "xframe/outliner.h"
#include "xview/xvimage.h"

namespace {

const char* const kNames[] = {"Name", "Location", "LastVisited", "CreatedOn"};

// Rows 0..n-1; row r's key is r + 1000 until a test moves the keys.
struct FakeSource : VOR_Outlinable {
  void* rowKey(int row) override { return reinterpret_cast<void*>(static_cast<intptr_t>(keys[row])); }
  int rowForKey(void* key) override {
    for (size_t r = 0; r < keys.size(); ++r)
      if (keys[r] == reinterpret_cast<intptr_t>(key)) return static_cast<int>(r);
    return -1;
  }
  const char* columnName(int column) override { return column >= 0 && column < 4 ? kNames[column] : nullptr; }
  const char* columnHeaderText(int column) override { return columnName(column); }
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override {
    if (row < 0 || row >= static_cast<int>(keys.size())) return nullptr;
    ++acquired[row];
    current = row;
    return this;
  }
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override {
    if (expandable) *expandable = current % 2 == 0;
    if (expanded) *expanded = false;
    if (depth) *depth = current % 3;
    if (pipes) *pipes = pipeBytes;
  }
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override {
    text = std::string(kNames[column]) + " " + std::to_string(current);
    if (longTexts && column == 1 && current % 3 == 0) text += "-and-on-past-the-end-of-its-column";
    return text.c_str();
  }
  fe_IconPixmaps* cellIcon(int column) override {
    return column == 1 && icons[current % 2].pixmap ? &icons[current % 2] : nullptr;
  }
  void releaseRow() override { current = -1; }
  void clicked(OutlinerClickData* click) override { clicks.push_back(*click); }
  void expanderClicked(OutlinerExpanderData* e) override { expanders.push_back(*e); }
  VOR_Outliner* outliner() override { return owner; }
  const char* cellTipText(int row, int column) override {
    tip = "tip " + std::to_string(row) + "/" + std::to_string(column);
    return tip.c_str();
  }
  const char* cellDocText(int, int) override { return nullptr; }

  std::vector<intptr_t> keys;
  std::map<int, int> acquired;
  int current = -1;
  bool longTexts = false;
  fe_IconPixmaps icons[2] = {};  // even rows, odd rows (none while no pixmap)
  unsigned char pipeBytes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  std::string text, tip;
  std::vector<OutlinerClickData> clicks;
  std::vector<OutlinerExpanderData> expanders;
  VOR_Outliner* owner = nullptr;
};

std::vector<int> g_phases;
void RecordPhase(Widget, XtPointer, int phase, fe_DragState*, XEvent*) { g_phases.push_back(phase); }

class Outliner : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xframe-outliner-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    g_phases.clear();
    shell_ = XtVaCreatePopupShell("list", topLevelShellWidgetClass, x_->top(), XtNx, 0, XtNy, 0, nullptr);
    form_ = XtCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr, 0);
    for (int r = 0; r < 100; ++r) source_.keys.push_back(r + 1000);
    PREF_WriteString("bookmarks.outliner_geometry", "");
  }
  void TearDown() override {
    delete outliner_;
    XtDestroyWidget(shell_);
    x_->Drain();
  }
  void Make(const char* pref = "bookmarks.outliner_geometry") {
    static const int kChars[] = {20, 15, 8, 8};
    outliner_ = new VOR_Outliner("outline", &source_, nullptr, form_, true, true, 4, 2, kChars, pref);
    source_.owner = outliner_;
    outliner_->setPipeColumn(0);
  }
  void Show(int rows = 100) {
    outliner_->rowsChanged(0, rows, rows);
    XtManageChild(outliner_->mainWidget());
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(x_->WaitViewable(outliner_->mainWidget()));
  }
  Widget grid() { return outliner_->mainWidget(); }
  XRectangle Cell(int row, int position) {
    XRectangle r = {0, 0, 0, 0};
    EXPECT_TRUE(VorGridCellRect(grid(), row < 0 ? VorGRID_HEADING : VorGRID_CONTENT, row < 0 ? 0 : row, position, &r));
    return r;
  }
  static std::string Pref(const char* name) {
    char* value = nullptr;
    PREF_CopyStringValue(name, &value);
    std::string s = value ? value : "";
    free(value);
    return s;
  }

  static cvtest::XToolkit* x_;
  static std::string prefsPath_;
  Widget shell_ = nullptr;
  Widget form_ = nullptr;
  FakeSource source_;
  VOR_Outliner* outliner_ = nullptr;
};
cvtest::XToolkit* Outliner::x_ = nullptr;
std::string Outliner::prefsPath_;

TEST_F(Outliner, GeometryPreferenceReadAndWrittenBackUnchanged) {
  const char* kValue = "400x(2)Name:250;Location:180;LastVisited:90;CreatedOn:90;";
  PREF_WriteString("bookmarks.outliner_geometry", kValue);
  Make();
  EXPECT_EQ(outliner_->visibleColumns(), 2);
  EXPECT_EQ(outliner_->columnPixelWidth(1), 180);
  EXPECT_EQ(VorGridColumnCount(grid()), 2);
  EXPECT_EQ(grid()->core.height, 400);
  outliner_->saveGeometryPref();
  EXPECT_STREQ(outliner_->geometryValue(), kValue);
  EXPECT_EQ(Pref("bookmarks.outliner_geometry"), kValue);
}

// A list that shows the column toggles gives them 24 pixels of its columns
// each time it is made; what it stores must not have lost them already, or
// the list narrows by that much at every start.
TEST_F(Outliner, ToggleRoomIsNotLostAgainAtEveryStart) {
  const char* kValue = "400x(2)Name:250;Location:180;LastVisited:90;CreatedOn:90;";
  PREF_WriteString("bookmarks.outliner_geometry", kValue);
  for (int start = 0; start < 6; ++start) {
    Make();
    outliner_->setColumnTogglesShown(true);
    EXPECT_EQ(outliner_->columnPixelWidth(0) + outliner_->columnPixelWidth(1), 250 + 180 - 24) << "start " << start;
    outliner_->saveGeometryPref();
    delete outliner_;
    outliner_ = nullptr;
  }
  EXPECT_EQ(Pref("bookmarks.outliner_geometry"), kValue);
}

TEST_F(Outliner, OrderAndVisibleCountComeFromThePreference) {
  struct Case {
    const char* value;
    int visible;
    int firstId;
  } cases[] = {
      {"300x(9)Location:100;Name:200;CreatedOn:50;LastVisited:60;", 4, 1},  // more than exist: all
      {"300x(0)CreatedOn:100;Name:200;Location:50;LastVisited:60;", 4, 3},  // none: all
      {"300x(1)LastVisited:100;Name:200;Location:50;CreatedOn:60;", 1, 2},
  };
  for (const Case& c : cases) {
    PREF_WriteString("history.outliner_geometry", c.value);
    Make("history.outliner_geometry");
    EXPECT_EQ(outliner_->visibleColumns(), c.visible) << c.value;
    EXPECT_EQ(outliner_->columnAt(0), c.firstId) << c.value;
    delete outliner_;
    outliner_ = nullptr;
  }
}

TEST_F(Outliner, BadGeometryIsRewrittenWithTheDefaultLayout) {
  const char* bad[] = {
      "400x(2)Name:250;Location:180;Bogus:90;CreatedOn:90;",      // unknown column
      "400x(2)Name:250;Name:180;LastVisited:90;CreatedOn:90;",    // repeated
      "400x(2)Name:250;Location:180;LastVisited:90;",             // an entry short
      "0x(2)Name:250;Location:180;LastVisited:90;CreatedOn:90;",  // height out of range
      "10000x(2)Name:250;Location:180;LastVisited:90;CreatedOn:90;",
      "400(2)Name:250;Location:180;LastVisited:90;CreatedOn:90;",  // no x
      "400x2Name:250;Location:180;LastVisited:90;CreatedOn:90;",   // no brackets
      "400x(2)Name250;Location:180;LastVisited:90;CreatedOn:90;",  // no colon
      "",
  };
  for (const char* value : bad) {
    PREF_WriteString("bookmarks.outliner_geometry", value);
    Make();
    std::string now = Pref("bookmarks.outliner_geometry");
    EXPECT_NE(now, value);
    EXPECT_NE(now.find("x(2)Name:"), std::string::npos) << value << " -> " << now;
    EXPECT_NE(now.find(";Location:"), std::string::npos) << now;
    EXPECT_EQ(outliner_->columnAt(0), 0);
    delete outliner_;
    outliner_ = nullptr;
  }
}

TEST_F(Outliner, WidthsAreClamped) {
  PREF_WriteString("bookmarks.outliner_geometry", "400x(2)Name:5;Location:10001;LastVisited:0;CreatedOn:-3;");
  Make();
  EXPECT_EQ(outliner_->columnPixelWidth(0), 6);
  EXPECT_EQ(outliner_->columnPixelWidth(1), 10000);
  EXPECT_EQ(outliner_->columnPixelWidth(2), 6);
  outliner_->setColumnPixelWidth(0, 5);
  outliner_->setColumnPixelWidth(3, 10001);
  EXPECT_EQ(outliner_->columnPixelWidth(0), 6);
  EXPECT_EQ(outliner_->columnPixelWidth(3), 10000);
  EXPECT_EQ(VorGridColumnPixelWidth(grid(), 0), 6);
  outliner_->setColumnPixelWidth(9, 50);  // no such id: nothing changes
  EXPECT_EQ(outliner_->columnPixelWidth(9), 0);
}

TEST_F(Outliner, HideAndShowColumns) {
  PREF_WriteString("bookmarks.outliner_geometry", "400x(1)Name:250;Location:180;LastVisited:90;CreatedOn:90;");
  Make();
  outliner_->hideColumn();  // the only visible one stays
  EXPECT_EQ(outliner_->visibleColumns(), 1);
  outliner_->showColumn();
  EXPECT_EQ(outliner_->visibleColumns(), 2);
  EXPECT_EQ(VorGridColumnCount(grid()), 2);
  EXPECT_EQ(VorGridColumnPixelWidth(grid(), 1), 180);
  outliner_->showColumn();
  outliner_->showColumn();
  outliner_->showColumn();  // all shown: nothing more
  EXPECT_EQ(outliner_->visibleColumns(), 4);
  outliner_->hideColumn();
  EXPECT_EQ(outliner_->visibleColumns(), 3);
  EXPECT_NE(std::string(outliner_->geometryValue()).find("x(3)"), std::string::npos);
  outliner_->moveColumn(0, 2);
  EXPECT_EQ(outliner_->columnAt(2), 0);
  EXPECT_EQ(outliner_->columnAt(0), 1);
}

TEST_F(Outliner, SelectionRangesAndListChanges) {
  Make();
  Show();
  outliner_->selectOnlyRow(5);
  outliner_->growSelectionTo(8);
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  EXPECT_EQ(count, 4);
  // Back above the anchor: the range runs from 5 up to 3.
  outliner_->growSelectionTo(3);
  for (int r = 0; r < 10; ++r) EXPECT_EQ(outliner_->rowIsSelected(r), r >= 3 && r <= 5) << r;
  EXPECT_TRUE(VorGridRowIsSelected(grid(), 4));
  EXPECT_FALSE(VorGridRowIsSelected(grid(), 8));
  // Past the room of five the array grows.
  outliner_->selectRowSpan(20, 30);
  outliner_->selectedRows(&rows, &count);
  EXPECT_EQ(count, 14);

  outliner_->selectAndReveal(-1);
  outliner_->selectedRows(&rows, &count);
  EXPECT_EQ(count, 0);
  outliner_->selectAndReveal(100);
  outliner_->selectedRows(&rows, &count);
  EXPECT_EQ(count, 0);

  // The selection follows the keys through a change; a full replacement
  // drops it.
  outliner_->addRowToSelection(2);
  outliner_->addRowToSelection(7);
  outliner_->listChangeStarting(false, 1);
  EXPECT_EQ(outliner_->changeDepth(), 1);
  source_.keys.insert(source_.keys.begin(), 5000);  // every row moves down one
  outliner_->listChangeFinished(false, 1, 0, 101, 101);
  EXPECT_EQ(outliner_->rowCount(), 101);
  EXPECT_TRUE(outliner_->rowIsSelected(3));
  EXPECT_TRUE(outliner_->rowIsSelected(8));
  EXPECT_FALSE(outliner_->rowIsSelected(2));
  outliner_->listChangeStarting(false, 4);
  outliner_->listChangeFinished(false, 4, 0, 101, 101);
  outliner_->selectedRows(&rows, &count);
  EXPECT_EQ(count, 0);
}

TEST_F(Outliner, EachDrawnRowIsAcquiredOnce) {
  Make();
  Show();
  source_.acquired.clear();
  outliner_->redrawAll();
  int first = 0, last = 0;
  outliner_->visibleRowRange(&first, &last);
  ASSERT_FALSE(source_.acquired.empty());
  for (auto [row, times] : source_.acquired) EXPECT_EQ(times, 1) << row;
  EXPECT_EQ(source_.acquired.begin()->first, first);
  EXPECT_LE(static_cast<int>(source_.acquired.size()), last - first + 1);

  // Scrolling a row near the top into view keeps the first row at 0; one far
  // down is centred.
  outliner_->scrollRowIntoView(2);
  int top = -1;
  XtVaGetValues(grid(), XmNscrollRow, &top, nullptr);
  EXPECT_EQ(top, 0);
  outliner_->scrollRowIntoView(60);
  outliner_->visibleRowRange(&first, &last);
  EXPECT_LE(first, 60);
  EXPECT_GT(last, 60);
  EXPECT_GT(first, 40);
}

// The grid's pixels, as the server has them.
std::vector<unsigned long> Pixels(Widget w) {
  XSync(XtDisplay(w), False);
  XImage* image = XGetImage(XtDisplay(w), XtWindow(w), 0, 0, w->core.width, w->core.height, AllPlanes, ZPixmap);
  std::vector<unsigned long> pixels;
  if (!image) return pixels;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) pixels.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  return pixels;
}

// Texts that fit draw without a clip and a scroll redraws only the rows:
// the pages must look as a full redraw with every cell clipped draws them,
// long texts cut at their column, the tree's pipes and expanders included.
TEST_F(Outliner, ScrolledPagesLookAsFullyClippedRedrawsDo) {
  source_.longTexts = true;
  static const int kChars[] = {20, 15, 8, 8};
  outliner_ = new VOR_Outliner("outline", &source_, nullptr, form_, true, true, 4, 3, kChars, nullptr);
  source_.owner = outliner_;
  outliner_->setPipeColumn(0);
  Show();
  x_->Drain();
  for (int top : {7, 31, 0, 62}) {
    XtVaSetValues(grid(), XmNscrollRow, top, nullptr);
    const std::vector<unsigned long> scrolled = Pixels(grid());
    ASSERT_FALSE(scrolled.empty());
    VorGridDeferCellClips(grid(), False);
    outliner_->redrawAll();
    const std::vector<unsigned long> clipped = Pixels(grid());
    VorGridDeferCellClips(grid(), True);
    EXPECT_TRUE(scrolled == clipped) << "first row " << top;
  }
  // A selected row too, in its own colours.
  outliner_->selectOnlyRow(63);
  XtVaSetValues(grid(), XmNscrollRow, 60, nullptr);
  const std::vector<unsigned long> scrolled = Pixels(grid());
  VorGridDeferCellClips(grid(), False);
  outliner_->redrawAll();
  EXPECT_TRUE(scrolled == Pixels(grid()));
  VorGridDeferCellClips(grid(), True);
}

// A part of the grid exposed again (a window over it gone) is drawn as it
// was, up to the exposed part's edge also where that edge cuts a text (the
// cell's right margin was taken off the exposed part, so the last pixels
// before the edge were left blank).
TEST_F(Outliner, AnExposedPartIsDrawnAsBeforeUpToItsEdge) {
  static const int kChars[] = {20, 15, 8, 8};
  outliner_ = new VOR_Outliner("outline", &source_, nullptr, form_, true, true, 4, 3, kChars, nullptr);
  source_.owner = outliner_;
  Show();
  x_->Drain();
  const std::vector<unsigned long> before = Pixels(grid());
  ASSERT_FALSE(before.empty());
  Display* d = XtDisplay(grid());
  const int width = grid()->core.width, height = grid()->core.height;
  int cuts = 0;
  for (int cut = 7; cut < width; cut += 5, ++cuts) {
    XClearArea(d, XtWindow(grid()), 0, 0, cut, height, True);
    x_->Drain();
    ASSERT_TRUE(Pixels(grid()) == before) << "exposed up to x " << cut;
  }
  EXPECT_GT(cuts, 20);
}

// Masked icons, two kinds by turns, on scrolled pages: where its mask is
// set a row shows the icon, elsewhere the cell's background; copying them
// sends the client no NoExpose event a row.
TEST_F(Outliner, ScrolledIconsKeepTheirMasks) {
  Make();
  Show();
  x_->Drain();
  Display* d = XtDisplay(grid());
  const Window win = XtWindow(grid());
  const int kSize = 9;
  auto mask = [](int kind, int x, int y) { return kind == 0 ? (x + y) % 2 == 0 : x == y || x + y == 8; };
  const unsigned long black = BlackPixelOfScreen(XtScreen(grid()));
  for (int kind = 0; kind < 2; ++kind) {
    Pixmap pixmap = XCreatePixmap(d, win, kSize, kSize, DefaultDepthOfScreen(XtScreen(grid())));
    Pixmap bits = XCreatePixmap(d, win, kSize, kSize, 1);
    GC gc = XCreateGC(d, pixmap, 0, nullptr), bitGC = XCreateGC(d, bits, 0, nullptr);
    XSetForeground(d, gc, black);
    XFillRectangle(d, pixmap, gc, 0, 0, kSize, kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        XSetForeground(d, bitGC, mask(kind, x, y) ? 1 : 0);
        XDrawPoint(d, bits, bitGC, x, y);
      }
    XFreeGC(d, gc);
    XFreeGC(d, bitGC);
    source_.icons[kind] = {pixmap, bits, kSize, kSize};
  }
  for (int top : {7, 31, 0, 62, 3}) {
    XtVaSetValues(grid(), XmNscrollRow, top, nullptr);
    const std::vector<unsigned long> pixels = Pixels(grid());
    ASSERT_FALSE(pixels.empty());
    int noExposes = 0;
    for (XEvent event; XCheckTypedWindowEvent(d, win, NoExpose, &event);) ++noExposes;
    EXPECT_EQ(noExposes, 0) << "first row " << top;
    const int width = grid()->core.width;
    int checked = 0;
    for (int row = top; row < 100; ++row) {
      XRectangle r = {0, 0, 0, 0};
      if (!VorGridCellRect(grid(), VorGRID_CONTENT, row, 1, &r) || r.y + r.height > grid()->core.height - 4) break;
      const unsigned long background = pixels[(r.y + 1) * width + r.x + r.width - 2];
      const int iy = r.y + (r.height - kSize) / 2;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          ASSERT_EQ(pixels[(iy + y) * width + r.x + x], mask(row % 2, x, y) ? black : background)
              << "row " << row << " at " << x << "," << y << " first row " << top;
      ++checked;
    }
    EXPECT_GT(checked, 3) << "first row " << top;
  }
  outliner_->redrawAll();
  x_->Drain();
  delete outliner_;
  outliner_ = nullptr;
  for (fe_IconPixmaps& icon : source_.icons) {
    XFreePixmap(d, icon.pixmap);
    XFreePixmap(d, icon.mask);
    icon = {};
  }
  x_->Drain();
}

TEST_F(Outliner, RowAtPointAndItsLowerPart) {
  Make();
  Show();
  XRectangle r = Cell(4, 0);
  int boundary = r.y + r.height;  // first pixel of row 5
  bool lower = false;
  EXPECT_EQ(outliner_->rowAtPoint(r.x + 2, boundary - 3, &lower), 4);
  EXPECT_TRUE(lower);
  EXPECT_EQ(outliner_->rowAtPoint(r.x + 2, boundary - 6, &lower), 4);
  EXPECT_FALSE(lower);
  EXPECT_EQ(outliner_->rowAtPoint(-1, boundary, &lower), -1);
  EXPECT_EQ(outliner_->rowAtPoint(r.x + 2, Cell(-1, 0).y + 1, nullptr), -1);  // the heading
}

TEST_F(Outliner, ClicksDoubleClicksAndTheExpander) {
  Make();
  Show();
  XRectangle name = Cell(1, 0), location = Cell(1, 1);
  x_->Click(grid(), location.x + 10, location.y + 3);
  ASSERT_EQ(source_.clicks.size(), 1u);
  EXPECT_EQ(source_.clicks[0].row, 1);
  EXPECT_EQ(source_.clicks[0].column, 1);
  EXPECT_EQ(source_.clicks[0].clicks, 1);
  EXPECT_EQ(source_.clicks[0].x, 10);
  x_->Click(grid(), location.x + 12, location.y + 3);  // within 4 pixels, at once
  ASSERT_EQ(source_.clicks.size(), 2u);
  EXPECT_EQ(source_.clicks[1].clicks, 2);
  x_->Click(grid(), location.x + 12, location.y + 3);
  EXPECT_EQ(source_.clicks.back().clicks, 2);
  // The grid's own selection does not act on the outliner's clicks.
  EXPECT_FALSE(VorGridRowIsSelected(grid(), 1));

  // Row 4 is expandable at depth 1: its expander is the second band.
  XRectangle r4 = Cell(4, 0);
  source_.clicks.clear();
  x_->Click(grid(), name.x + 16 + 8, r4.y + 3);
  ASSERT_EQ(source_.expanders.size(), 1u);
  EXPECT_EQ(source_.expanders[0].row, 4);
  EXPECT_TRUE(source_.clicks.empty());
  // The heading reports row -1.
  XRectangle h = Cell(-1, 1);
  x_->Click(grid(), h.x + 20, h.y + 3);
  ASSERT_FALSE(source_.clicks.empty());
  EXPECT_EQ(source_.clicks.back().row, -1);
  // Blocked clicks reach nobody.
  outliner_->setBlockingClicks(true);
  size_t before = source_.clicks.size();
  x_->Click(grid(), location.x + 40, Cell(6, 1).y + 3);
  EXPECT_EQ(source_.clicks.size(), before);
}

TEST_F(Outliner, FourPixelsDoNotDragFiveDo) {
  Make();
  Show();
  fe_AddDropShell(shell_, RecordPhase, nullptr);
  Pixmap icon = XCreatePixmap(x_->display(), XtWindow(grid()), 16, 16, DefaultDepth(x_->display(), 0));
  fe_IconPixmaps pixmaps = {icon, None, 16, 16};
  outliner_->setDragType(3, &pixmaps, &source_, nullptr);
  XRectangle r = Cell(2, 1);
  int x = r.x + 20, y = r.y + 3;
  x_->MoveTo(grid(), x, y);
  x_->Press();
  x_->MoveTo(grid(), x + 4, y);
  EXPECT_TRUE(g_phases.empty());
  EXPECT_EQ(fe_dragState.dragWindow, nullptr);
  x_->MoveTo(grid(), x + 5, y);
  ASSERT_FALSE(g_phases.empty());
  EXPECT_EQ(g_phases[0], 0);
  EXPECT_EQ(fe_dragState.type, 3);
  EXPECT_EQ(fe_dragState.source, &source_);
  ASSERT_NE(fe_dragState.dragWindow, nullptr);
  EXPECT_STREQ(XtName(fe_dragState.dragWindow), "drag_win");
  // The dragged row was clicked first, as a single click.
  ASSERT_FALSE(source_.clicks.empty());
  EXPECT_EQ(source_.clicks[0].row, 2);
  x_->Release();
  ASSERT_GE(g_phases.size(), 3u);
  EXPECT_EQ(g_phases[g_phases.size() - 2], 2);  // the drop, on this shell
  EXPECT_EQ(g_phases.back(), 3);
  EXPECT_EQ(fe_dragState.dragWindow, nullptr);
  XFreePixmap(x_->display(), icon);

  // Drag type 0: no drag at all.
  g_phases.clear();
  outliner_->setDragType(0, nullptr, nullptr, nullptr);
  x_->MoveTo(grid(), x, y);
  x_->Press();
  x_->MoveTo(grid(), x + 30, y);
  x_->Release();
  EXPECT_TRUE(g_phases.empty());
}

TEST_F(Outliner, CellTips) {
  Make();
  Show();
  outliner_->setColumnTogglesShown(true);
  EXPECT_EQ(VorGridColumnCount(grid()), 4);
  char* text = nullptr;
  TipCallbackData tip = {1, nullptr, &text, 3, 1};
  outliner_->tipStringFor(&tip);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "tip 3/1");
  EXPECT_EQ(tip.x, Cell(3, 1).x);
  EXPECT_EQ(tip.y, Cell(3, 1).y + Cell(3, 1).height);
  struct Case {
    int row, position;
    const char* text;
  } cases[] = {{-1, 2, "Show Column"}, {-1, 3, "Hide Column"}, {5, 2, ""}};
  for (const Case& c : cases) {
    text = nullptr;
    tip = {1, nullptr, &text, c.row, c.position};
    outliner_->tipStringFor(&tip);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
  }
  text = nullptr;
  tip = {1, nullptr, &text, 100, 0};  // below the last row
  outliner_->tipStringFor(&tip);
  EXPECT_EQ(text, nullptr);
  tip = {2, nullptr, &text, 3, 0};
  outliner_->tipStringFor(&tip);
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(outliner_->textFitsInCell("", 3, 0));
  EXPECT_TRUE(outliner_->textFitsInCell("ab", 3, 1));
  EXPECT_FALSE(outliner_->textFitsInCell(std::string(500, 'W').c_str(), 3, 1));
}

VOR_Outliner* g_dropOutliner = nullptr;
void ColumnDrop(Widget, XtPointer, int phase, fe_DragState* drag, XEvent* event) {
  g_phases.push_back(phase);
  if (g_dropOutliner) g_dropOutliner->columnDropped(event, phase, drag);
}

// A heading dragged onto another column moves it there; the column toggles
// show and hide columns when their heading cells are clicked.
TEST_F(Outliner, HeadingsDragToMoveColumnsAndTogglesShowAndHide) {
  Make();
  Show();
  g_dropOutliner = outliner_;
  fe_AddDropShell(shell_, ColumnDrop, nullptr);
  // The view's drag icon is the drag window of column drags too.
  Pixmap icon = XCreatePixmap(x_->display(), XtWindow(grid()), 16, 16, DefaultDepth(x_->display(), 0));
  fe_IconPixmaps pixmaps = {icon, None, 16, 16};
  outliner_->setDragType(3, &pixmaps, &source_, nullptr);
  XRectangle h0 = Cell(-1, 0), h1 = Cell(-1, 1);
  x_->MoveTo(grid(), h0.x + 20, h0.y + 3);
  x_->Press();
  x_->MoveTo(grid(), h0.x + 30, h0.y + 3);
  EXPECT_EQ(fe_dragState.type, 7);
  EXPECT_EQ(fe_dragState.source, outliner_);
  x_->MoveTo(grid(), h1.x + 20, h1.y + 3);
  x_->Release();
  g_dropOutliner = nullptr;
  ASSERT_FALSE(g_phases.empty());
  EXPECT_EQ(g_phases.back(), 3);
  EXPECT_EQ(outliner_->columnAt(0), 1);
  EXPECT_EQ(outliner_->columnAt(1), 0);
  EXPECT_NE(std::string(outliner_->geometryValue()).find("x(2)Location:"), std::string::npos)
      << outliner_->geometryValue();
  EXPECT_TRUE(source_.clicks.empty());  // a drag is no click

  outliner_->setColumnTogglesShown(true);
  ASSERT_EQ(VorGridColumnCount(grid()), 4);
  XRectangle show = Cell(-1, 2);
  x_->Click(grid(), show.x + 4, show.y + 3);
  EXPECT_EQ(outliner_->visibleColumns(), 3);
  EXPECT_EQ(VorGridColumnCount(grid()), 5);
  XRectangle hide = Cell(-1, 4);
  x_->Click(grid(), hide.x + 4, hide.y + 3);
  EXPECT_EQ(outliner_->visibleColumns(), 2);
  // Content cells of the toggle columns take no click.
  XRectangle below = Cell(2, 2);
  x_->Click(grid(), below.x + 4, below.y + 3);
  EXPECT_TRUE(source_.clicks.empty());
  outliner_->setColumnTogglesShown(false);
  EXPECT_EQ(VorGridColumnCount(grid()), 2);
  XFreePixmap(x_->display(), icon);
}

// The tip of the cell under the pointer, shown by the tip machinery after
// its delay; another cell brings its own tip, a key takes it down.
TEST_F(Outliner, TheTipFollowsTheCellUnderThePointer) {
  PREF_WriteBool("browser.chrome.toolbar_tips", true);
  Make();
  Show();
  auto tipText = [&]() -> std::string {
    Widget top = x_->top();
    for (Cardinal i = 0; i < top->core.num_popups; ++i) {
      Widget p = top->core.popup_list[i];
      if (strcmp(XtName(p), "tipShell") != 0 || p->core.being_destroyed) continue;
      Widget label = XtNameToWidget(p, "tipLabel");
      XmString s = nullptr;
      XtVaGetValues(label, XmNlabelString, &s, nullptr);
      char* t =
          static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      std::string out = t ? t : "";
      XtFree(t);
      XmStringFree(s);
      return out;
    }
    return "";
  };
  auto until = [&](auto done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      x_->Drain();
      usleep(5000);
    }
    return done();
  };
  XRectangle r = Cell(3, 1);
  // Right of where the tip goes (it starts at the cell's text, under it).
  x_->MoveTo(grid(), r.x + 80, r.y + 3);
  x_->MoveTo(grid(), r.x + 82, r.y + 3);
  ASSERT_TRUE(until([&] { return fe_TipShown(); }));
  EXPECT_EQ(tipText(), "tip 3/1");
  XRectangle r4 = Cell(4, 1);
  x_->MoveTo(grid(), r4.x + 82, r4.y + 3);
  ASSERT_TRUE(until([&] { return fe_TipShown() && tipText() == "tip 4/1"; })) << tipText();
  x_->Key(XK_Shift_L);
  EXPECT_FALSE(fe_TipShown());
}

}  // namespace
