// Framesets: size lists, the grid of cells and edges, the cells' windows
// and dragging an edge.
#include <gtest/gtest.h>
#include "layout/tests/frame_doubles.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "history/ghist.h"
#include "layout_harness.h"
#include "net/neturl.h"
#include "runtime/xp_list.h"

using lotest::TestView;

namespace {

struct SizeCase {
  const char* list;
  int32_t total;
  std::vector<int32_t> percents;
};

// clang-format off
const SizeCase kSizes[] = {
  {"*,*,*", 300, {33, 33, 34}},
  {"100,*", 400, {25, 75}},
  {"60%,60%", 400, {50, 50}},
  {"300,300", 400, {50, 50}},          // pixels over the total
  {"2*, *", 400, {66, 34}},
  {"25%,*", 100, {25, 75}},
  {"10%,20%", 100, {33, 67}},          // percentages alone grow to 100
  {"100", 400, {100}},                 // pixels alone fill the area
  {"50%,50%,*", 100, {50, 50, 1}},     // exactly 100: the relative keeps its raw value
  {"0%,-3%", 100, {50, 50}},           // not positive: 100 / count
  {"50,50", 0, {50, 50}},              // total 0 counts as 1
  {"1000000,1000000", 5, {50, 50}},    // pixels far past a small frame
  {"2000000000,1", 3, {99, 1}},
};
// clang-format on

TEST(Frames, SizeListsNormalise) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.list);
    int32_t n = 0;
    LO_SizeEntry* list = LO_ParseSizeList(nullptr, c.list, &n);
    ASSERT_NE(list, nullptr);
    LO_NormalizeSizes(n, list, c.total);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < n; ++i) got.push_back(list[i].value);
    EXPECT_EQ(got, c.percents);
    free(list);
  }
  int32_t n = -1;
  LO_SizeEntry* kinds = LO_ParseSizeList(nullptr, "*, 30% ,12px, 0*", &n);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(kinds[0].kind, 1);
  EXPECT_EQ(kinds[0].value, 1);
  EXPECT_EQ(kinds[1].kind, 0);
  EXPECT_EQ(kinds[1].value, 30);
  EXPECT_EQ(kinds[2].kind, 2);
  EXPECT_EQ(kinds[2].value, 12);
  EXPECT_EQ(kinds[3].kind, 1);
  EXPECT_EQ(kinds[3].value, 1);
  free(kinds);
}

LO_Frameset* Grid(TestView& v) { return v.Page() ? v.Page()->grid : nullptr; }

std::vector<LO_FrameEdge*> Edges(LO_Frameset* fs) {
  std::vector<LO_FrameEdge*> out;
  for (LO_FrameEdge* e = fs->edges; e; e = e->next) out.push_back(e);
  return out;
}

TEST(Frames, TwoColumnsWithTheDefaultBorder) {
  frametest::Reset();
  TestView v;
  v.Load(
      "<frameset cols='50%,50%'><frame src=left.html name=l scrolling=no>"
      "<frame src=doc.html><frame src=extra.html></frameset><p>not shown");
  LO_Frameset* fs = Grid(v);
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->halfGap, 3);
  LO_FrameCell* a = fs->firstCell;
  ASSERT_NE(a, nullptr);
  LO_FrameCell* b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->next, nullptr);  // a third FRAME has no room
  EXPECT_EQ(a->x, 0);
  EXPECT_EQ(a->width, 197);
  EXPECT_EQ(b->x, 203);
  EXPECT_EQ(b->width, 197);
  EXPECT_EQ(a->height, 300);
  auto edges = Edges(fs);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_TRUE(edges[0]->vertical);
  EXPECT_EQ(edges[0]->x, 197);
  EXPECT_EQ(edges[0]->width, 6);
  ASSERT_NE(edges[0]->element, nullptr);
  EXPECT_TRUE(edges[0]->element->edge.visible);
  EXPECT_TRUE(edges[0]->element->edge.movable);
  EXPECT_EQ(a->edges[3], edges[0]);
  EXPECT_EQ(b->edges[2], edges[0]);
  // The second frame names the frameset's own document: no window.
  ASSERT_EQ(frametest::windows.size(), 1u);
  EXPECT_EQ(frametest::windows[0].address, "http://host/left.html");
  EXPECT_EQ(frametest::windows[0].name, "l");
  EXPECT_EQ(frametest::windows[0].scrolling, 0);
  EXPECT_EQ(b->address, nullptr);
  // Only FRAMESET and FRAME count: the text after it is not laid out.
  EXPECT_TRUE(v.Texts().empty());
  EXPECT_TRUE(v.Called("edge"));
}

TEST(Frames, NestedRowsBordersAndScrolling) {
  frametest::Reset();
  TestView v;
  v.Load(
      "<frameset rows='*,*,*' border=10>"
      "<frame src=a.html noresize scrolling=auto>"
      "<frameset cols='100,*' frameborder=no><frame src=b.html frameborder=0><frame src=c.html frameborder=no>"
      "</frameset>"
      "<frame src=d.html scrolling=YES marginwidth=4></frameset>");
  LO_Frameset* fs = Grid(v);
  ASSERT_NE(fs, nullptr);
  std::vector<LO_FrameCell*> cells;
  for (LO_FrameCell* c = fs->firstCell; c; c = c->next) cells.push_back(c);
  ASSERT_EQ(cells.size(), 4u);  // the nested frameset's cells took its place
  EXPECT_EQ(cells[0]->y, 0);
  EXPECT_EQ(cells[0]->height, 99 - 5);  // 33% of 300, less the half gap
  EXPECT_EQ(cells[1]->y, 104);          // 94 high, the gap on either side of the edge
  EXPECT_EQ(cells[1]->x, 0);
  EXPECT_EQ(cells[2]->y, cells[1]->y);
  EXPECT_GT(cells[2]->x, cells[1]->x + cells[1]->width);
  EXPECT_EQ(cells[3]->y + cells[3]->height, 300);
  EXPECT_EQ(cells[2]->x + cells[2]->width, 400);
  EXPECT_EQ(cells[0]->scrolling, 2);
  EXPECT_EQ(cells[3]->scrolling, 1);
  EXPECT_EQ(cells[3]->marginWidth, 4);
  // Edges: two across the rows, one between the nested columns.
  auto edges = Edges(fs);
  ASSERT_EQ(edges.size(), 3u);
  for (LO_FrameEdge* e : edges) {
    ASSERT_NE(e->element, nullptr);
    if (e->vertical) {
      EXPECT_FALSE(e->element->edge.visible);  // both cells without borders
      EXPECT_EQ(e->height, cells[1]->height);
    } else if (e->y < 150) {
      EXPECT_FALSE(e->element->edge.movable);  // next to the NORESIZE frame
      EXPECT_EQ(e->height, 10);
    }
  }
  EXPECT_EQ(frametest::windows.size(), 4u);
}

TEST(Frames, OneCellIsNoFrameset) {
  frametest::Reset();
  TestView v;
  v.Load("<frameset rows=100%><frame src=a.html></frameset>text");
  EXPECT_EQ(Grid(v), nullptr);
  EXPECT_TRUE(frametest::windows.empty());
  EXPECT_FALSE(v.Texts().empty());
  TestView late;
  late.Load("text first<frameset cols=*,*><frame src=a.html><frame src=b.html></frameset>");
  EXPECT_EQ(Grid(late), nullptr);
}

// Lists whose entry counts multiply past 32 bits (65,537 rows by 65,535
// columns) still make a frameset of that many cells, not one of -1.
TEST(Frames, RowsTimesColumnsPast32BitsIsAFrameset) {
  frametest::Reset();
  TestView v;
  std::string rows, cols;
  for (int i = 0; i < 65536; ++i) rows += "*,";
  for (int i = 0; i < 65534; ++i) cols += "*,";
  v.Load("<frameset rows='" + rows + "*' cols='" + cols + "*'><frame src=a.html><frame src=b.html></frameset>");
  ASSERT_NE(Grid(v), nullptr);
  EXPECT_EQ(Grid(v)->rows, 65537);
  EXPECT_EQ(Grid(v)->columns, 65535);
  EXPECT_EQ(frametest::windows.size(), 2u);
}

TEST(Frames, AHeadBeforeTheFramesetIsNoContent) {
  const char* pages[] = {
      "<html><head><title>Two</title></head>\n<frameset cols=*,*><frame src=a.html><frame src=b.html></frameset>",
      "<head><script>var x;</script><style>p {}</style></head> <frameset rows=*,*><frame src=a.html>"
      "<frame src=b.html></frameset>",
  };
  for (const char* page : pages) {
    frametest::Reset();
    TestView v;
    v.Load(page);
    EXPECT_NE(Grid(v), nullptr) << page;
    EXPECT_EQ(frametest::windows.size(), 2u) << page;
  }
}

TEST(Frames, DraggingAnEdgeMovesTheCellsWithinTheLimits) {
  frametest::Reset();
  frametest::makeWindows = true;
  TestView v;
  v.Load("<frameset cols='50%,50%'><frame src=a.html><frame src=b.html></frameset>");
  LO_Frameset* fs = Grid(v);
  ASSERT_NE(fs, nullptr);
  LO_FrameCell* a = fs->firstCell;
  LO_FrameCell* b = a->next;
  ASSERT_NE(a->context, nullptr);
  LO_FrameEdge* edge = fs->edges;
  EXPECT_EQ(edge->lowest, 1);
  EXPECT_EQ(edge->highest, 394);
  EXPECT_EQ(LO_FrameEdgeAt(&v.context, nullptr, 199, 10), edge->element);
  EXPECT_EQ(LO_FrameEdgeAt(&v.context, nullptr, 150, 10), nullptr);
  LO_MoveFrameEdge(&v.context, edge->element, 100, 55);
  EXPECT_EQ(edge->x, 100);
  EXPECT_EQ(edge->element->any.x, 100);
  EXPECT_EQ(a->width, 100);
  EXPECT_EQ(b->x, 106);
  EXPECT_EQ(b->width, 294);
  ASSERT_EQ(frametest::moves.size(), 2u);
  EXPECT_EQ(frametest::moves[1].cell, b->context);
  EXPECT_EQ(frametest::moves[1].x, 106);
  EXPECT_EQ(frametest::moves[1].width, 294);
  EXPECT_EQ(edge->highest, 394);
  LO_MoveFrameEdge(&v.context, edge->element, 5000, 0);  // held at the limit
  EXPECT_EQ(edge->x, 394);
  EXPECT_EQ(a->width + edge->width + b->width, 400);
  LO_MoveFrameEdge(&v.context, edge->element, -20, 0);
  EXPECT_EQ(edge->x, 1);
  EXPECT_EQ(a->width, 1);
  // Cells find their records; a context that is no cell finds none.
  LO_Frameset* found = nullptr;
  EXPECT_EQ(LO_FrameCellOfContext(b->context, false, &found), b);
  EXPECT_EQ(found, fs);
  EXPECT_TRUE(LO_FrameStillListed(&v.context, a->context));
  EXPECT_EQ(LO_FrameCellOfContext(&v.context, false, nullptr), nullptr);
  LO_DestroyDocumentLayout(&v.context);  // the page goes before the cells' windows
  frametest::Reset();
}

HistoryEntry* Visit(ViewContext* cell, const char* address) {
  URLRecord* url = NET_AllocURLRecord(address, 0);
  HistoryEntry* entry = SHL_EntryFromURL(cell, url, "");
  NET_ReleaseURLRecord(url);
  SHL_PushEntry(cell, entry);
  LO_RecordFrameNavigation(cell);
  return entry;
}

// A frame that moves on makes a new grid step; back and forward load each
// cell's document of that step, leaving cells that did not change alone.
TEST(Frames, GridHistoryStepsTheCells) {
  frametest::Reset();
  frametest::makeWindows = true;
  TestView v;
  v.Load("<frameset cols='*,*'><frame src=a.html><frame src=b.html></frameset>");
  LO_Frameset* fs = Grid(v);
  ASSERT_NE(fs, nullptr);
  ViewContext* a = fs->firstCell->context;
  ViewContext* b = fs->firstCell->next->context;
  ASSERT_TRUE(a && b);
  SHL_InitList(a);
  SHL_InitList(b);
  HistoryEntry* a1 = Visit(a, "http://host/a.html");
  Visit(b, "http://host/b.html");
  EXPECT_FALSE(LO_FramesetCanGoBack(&v.context));
  HistoryEntry* a2 = Visit(a, "http://host/a2.html");
  EXPECT_EQ(fs->gridIndex, 2);
  EXPECT_TRUE(LO_FramesetCanGoBack(&v.context));
  EXPECT_FALSE(LO_FramesetCanGoForward(&v.context));
  LO_FramesetBack(&v.context);
  ASSERT_EQ(frametest::historyLoads.size(), 1u);
  EXPECT_EQ(frametest::historyLoads[0], std::make_pair(a, a1));
  EXPECT_TRUE(LO_FramesetCanGoForward(&v.context));
  LO_FramesetBack(&v.context);  // at the first step: nothing
  EXPECT_EQ(frametest::historyLoads.size(), 1u);
  LO_FramesetForward(&v.context);
  ASSERT_EQ(frametest::historyLoads.size(), 2u);
  EXPECT_EQ(frametest::historyLoads[1], std::make_pair(a, a2));
  EXPECT_EQ(fs->gridIndex, 2);
  LO_DestroyDocumentLayout(&v.context);  // the grid lets go of its entries first
  SHL_FreeList(a);
  SHL_FreeList(b);
  frametest::Reset();
}

// When the window moves on from a frameset page, each cell's saved history
// keeps what it had up to the document shown at the grid's step.
TEST(Frames, TrimmingTheSavedCellHistories) {
  ViewContext window{};
  SHL_InitList(&window);
  Visit(&window, "http://host/frames.html");
  ViewContext scratch{};
  SHL_InitList(&scratch);
  HistoryEntry* shown = Visit(&scratch, "http://host/a1.html");
  Visit(&scratch, "http://host/a2.html");
  Visit(&scratch, "http://host/a3.html");
  auto* fs = static_cast<LO_Frameset*>(calloc(1, sizeof(LO_Frameset)));
  fs->gridCapacity = 10;
  fs->gridIndex = fs->gridCount = 1;
  auto* cell = static_cast<LO_FrameCell*>(calloc(1, sizeof(LO_FrameCell)));
  fs->firstCell = fs->lastCell = cell;
  cell->slots = static_cast<LO_GridSlot*>(calloc(10, sizeof(LO_GridSlot)));
  cell->slots[0] = {SHL_RetainEntry(shown), 1};
  cell->history = static_cast<ViewHistory*>(calloc(1, sizeof(ViewHistory)));
  *cell->history = scratch.history;  // the cell's list moves to the saved grid
  scratch.history = {};
  LO_SavedFrameset* saved = LO_MakeSavedFrameset();
  saved->frameset = fs;
  SHL_SetSavedFrames(&window, saved);
  Visit(&window, "http://host/next.html");
  LO_TrimFrameHistory(&window);
  EXPECT_EQ(XP_ListLength(cell->history->list), 1);
  EXPECT_EQ(XP_ListFirst(cell->history->list), shown);
  EXPECT_EQ(cell->history->entryCount, 1);
  EXPECT_EQ(cell->history->current, shown);
  SHL_FreeList(&window);  // the entry lets go of the saved grid with it
}

TEST(Frames, AFramesetLeftOpenIsFreedWithThePage) {
  frametest::Reset();
  TestView v;
  v.Load("<frameset rows=*,*><frame src=a.html><frameset cols=*,*><frame src=b.html>");
  EXPECT_EQ(Grid(v), nullptr);
  EXPECT_TRUE(frametest::windows.empty());
}

// Framesets nested without end, closed or left open: the ones past the
// limit go with all they hold, their end tags with them, and the grid of
// those within it is laid out and freed as any other.
TEST(Frames, FramesetsNestedPastTheLimitAreSkipped) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "left open");
    frametest::Reset();
    TestView v;
    std::string page;
    const int levels = 200000;
    for (int i = 0; i < levels; ++i) page += "<frameset cols=*,*><frame src=a" + std::to_string(i) + ".html>";
    if (closed) {
      for (int i = 0; i < levels; ++i) page += "</frameset>";
      page += "<frame src=after.html>";
    }
    v.Load(page);
    if (!closed) {
      EXPECT_EQ(Grid(v), nullptr);
      continue;
    }
    ASSERT_NE(Grid(v), nullptr);
    // Eleven levels, each a frame beside the next level, the last one's
    // second cell left empty; nothing of the skipped levels, nor the FRAME
    // after the grid's end.
    ASSERT_EQ(frametest::windows.size(), 11u);
    for (size_t i = 0; i < frametest::windows.size(); ++i)
      EXPECT_EQ(frametest::windows[i].address, "http://host/a" + std::to_string(i) + ".html");
    int32_t cells = 0;
    for (LO_FrameCell* c = Grid(v)->firstCell; c; c = c->next) ++cells;
    EXPECT_EQ(cells, 11);
  }
  // A skipped level's end tag is its own: the FRAME after it still goes
  // into the level that holds it.
  frametest::Reset();
  TestView v;
  std::string page;
  for (int i = 0; i < 11; ++i) page += "<frameset rows=*,*>";
  page += "<frameset cols=*,*><frame src=deep.html><frame src=deep.html></frameset><frame src=inner.html>";
  for (int i = 0; i < 11; ++i) page += "</frameset>";
  v.Load(page);
  ASSERT_EQ(frametest::windows.size(), 1u);
  EXPECT_EQ(frametest::windows[0].address, "http://host/inner.html");
}

// A frame whose page is a frameset again with another address each time
// (or the same one through a redirect) ends ten levels below the window.
TEST(Frames, FramesPastTenLevelsBelowTheWindowGetNoWindows) {
  std::vector<ViewContext> above(10);
  for (size_t depth = 9; depth <= 10; ++depth) {
    SCOPED_TRACE(depth);
    frametest::Reset();
    TestView v;
    for (size_t i = 0; i < depth; ++i) {
      above[i] = ViewContext{};
      above[i].isGridCell = i + 1 < depth;
      above[i].gridParent = i + 1 < depth ? &above[i + 1] : nullptr;
      above[i].documentId = -200000 - static_cast<int32_t>(i);
    }
    v.context.isGridCell = 1;
    v.context.gridParent = &above[0];
    v.Load("<frameset rows=*,*><frame src=next.html?1><frame src=next.html?2></frameset>");
    v.context.isGridCell = 0;
    v.context.gridParent = nullptr;
    ASSERT_NE(Grid(v), nullptr);
    EXPECT_EQ(frametest::windows.size(), depth == 9 ? 2u : 0u);
  }
}

// A window holds at most 100 frame cells, those inside its frames
// counted: a frameset of thousands of frames gets windows up to that.
TEST(Frames, AWindowHoldsAHundredFrameCells) {
  frametest::Reset();
  frametest::makeWindows = true;
  TestView v;
  // 98 cells already, 97 of them inside one frame of the window.
  ViewContext inner{};
  std::vector<ViewContext> innerCells(97);
  v.context.gridChildren = XP_ListMake();
  inner.gridChildren = XP_ListMake();
  XP_ListPushBack(v.context.gridChildren, &inner);
  for (ViewContext& c : innerCells) XP_ListPushBack(inner.gridChildren, &c);
  std::string page = "<frameset cols='*,*,*,*,*'>";
  for (int i = 0; i < 5; ++i) page += "<frame src=f" + std::to_string(i) + ".html>";
  v.Load(page + "</frameset>");
  ASSERT_NE(Grid(v), nullptr);
  ASSERT_EQ(frametest::windows.size(), 2u);
  EXPECT_EQ(frametest::windows[1].address, "http://host/f1.html");
  int32_t withWindows = 0;
  for (LO_FrameCell* c = Grid(v)->firstCell; c; c = c->next) withWindows += c->context != nullptr;
  EXPECT_EQ(withWindows, 2);
  LO_DestroyDocumentLayout(&v.context);  // the page goes before the cells' windows
  XP_ListFree(inner.gridChildren);
  XP_ListFree(v.context.gridChildren);
  v.context.gridChildren = nullptr;
  frametest::Reset();
}

}  // namespace
