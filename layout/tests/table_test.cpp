// Tables: border modes, spans, captions, NOWRAP, floating tables, column
// widths from percentages and table widths, relayout of cells, the nesting
// guard, and cell contents.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layout/lolayers.h"
#include "layout/lotable.h"
#include "net/neturl.h"

using lotest::TestView;

namespace {

std::vector<LO_Item*> OfType(TestView& view, int16_t type) {
  std::vector<LO_Item*> out;
  for (LO_Item* e : view.Elements())
    if (e->type == type) out.push_back(e);
  return out;
}

std::string CellText(LO_Item* cell) {
  std::string out;
  for (LO_Item* e = cell->cell.cellList; e; e = e->any.next)
    if (e->type == LO_TEXT) out.append(e->text.text, static_cast<size_t>(e->text.textLength));
  return out;
}

// How many cells nest from the page's first cell down its last inner cells,
// and the text of the innermost.
int NestedCells(TestView& view, std::string* innermost) {
  std::vector<LO_Item*> cells = OfType(view, LO_CELL);
  int depth = 0;
  for (LO_Item* e = cells.empty() ? nullptr : cells[0]; e;) {
    ++depth;
    *innermost = CellText(e);
    LO_Item* inner = nullptr;
    for (LO_Item* k = e->cell.cellList; k; k = k->any.next)
      if (k->type == LO_CELL) inner = k;
    e = inner;
  }
  return depth;
}

// Java allowed for one test (applets are laid out as applets).
struct JavaOn {
  static bool Yes() { return true; }
  JavaOn() { LO_SetJavaAllowedQuery(Yes); }
  ~JavaOn() { LO_SetJavaAllowedQuery(nullptr); }
};

// Lets the reference runs below lay every level out again in full.
struct NoRelayoutBound {
  int64_t old = LO_SetRelayoutFloor(INT64_MAX);
  ~NoRelayoutBound() { LO_SetRelayoutFloor(old); }
};

LO_TablePlan* OpenTable(TestView& view) { return view.Main() ? view.Main()->currentTable : nullptr; }

// A document whose data has not ended yet, so its table is still open.
struct Unfinished {
  PARSE_Stream* stream;
  Unfinished(TestView& view, const std::string& html) {
    URLRecord* url = NET_AllocURLRecord("http://host/t.html", 0);
    stream = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
    NET_ReleaseURLRecord(url);
    PARSE_Tokenize(stream, html.data(), static_cast<int32_t>(html.size()));
  }
  ~Unfinished() { PARSE_ReleaseBusy(stream); }
};

TEST(Tables, CellsAreLaidOutInsideTheirBoxes) {
  TestView view;
  view.Load("before<TABLE BORDER><TR><TD>ab</TD><TD>cdef</TD></TR></TABLE>after");
  auto cells = OfType(view, LO_CELL);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(CellText(cells[0]), "ab");
  EXPECT_EQ(CellText(cells[1]), "cdef");
  // spacing 2 and border 1 before the first cell; its border and padding of
  // 1 before its text
  EXPECT_EQ(cells[0]->any.x, 3);
  EXPECT_EQ(cells[0]->any.width, 20 + 2 + 2);
  EXPECT_EQ(cells[0]->cell.cellList->any.x, 5);
  EXPECT_EQ(cells[1]->any.x, 3 + 24 + 2);
  auto tables = OfType(view, LO_TABLE);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0]->any.y, 12);
  EXPECT_EQ(tables[0]->any.height, 2 + 16 + 2 + 2);
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);  // the cells' texts are theirs
  EXPECT_EQ(texts[1]->any.y, 12 + 22);
}

TEST(Tables, BorderModesAndInnerSpace) {
  struct Case {
    const char* html;
    int32_t mode, cellBorder, cellSpace;
  } cases[] = {
      {"<TABLE><TR><TD>x", 0, 0, 1},
      {"<TABLE BORDER><TR><TD>x", 1, 1, 0},
      {"<TABLE BORDER=abc><TR><TD>x", 1, 1, 0},
      {"<TABLE BORDER=3><TR><TD>x", 1, 1, 0},
      {"<TABLE BORDER=0><TR><TD>x", -1, 0, 0},
  };
  for (const Case& c : cases) {
    TestView view;
    Unfinished doc(view, c.html);
    LO_TablePlan* t = OpenTable(view);
    ASSERT_NE(t, nullptr) << c.html;
    EXPECT_EQ(t->borderMode, c.mode) << c.html;
    EXPECT_EQ(t->subdoc->subdoc.borderWidth, c.cellBorder) << c.html;
    EXPECT_EQ(t->subdoc->subdoc.hSpace, c.cellSpace) << c.html;
    EXPECT_EQ(t->subdoc->subdoc.vSpace, c.cellSpace) << c.html;
  }
  // Mode 0 makes the table a pixel wider on each side than mode -1.
  TestView plain, none;
  plain.Load("<TABLE><TR><TD>x</TD></TR></TABLE>");
  none.Load("<TABLE BORDER=0><TR><TD>x</TD></TR></TABLE>");
  EXPECT_EQ(OfType(plain, LO_TABLE)[0]->any.width, OfType(none, LO_TABLE)[0]->any.width + 2 + 2);
}

TEST(Tables, SpansAreBounded) {
  struct Case {
    const char* span;
    int32_t colspan, rowspan;
  } cases[] = {{"COLSPAN=0 ROWSPAN=0", 1, 1},
               {"COLSPAN=5000 ROWSPAN=20000", 1000, 10000},
               {"COLSPAN=-3", 1, 1},
               {"COLSPAN=2 ROWSPAN=3", 2, 3}};
  for (const Case& c : cases) {
    TestView view;
    Unfinished doc(view, std::string("<TABLE><TR><TD ") + c.span + ">x</TD>");
    LO_TablePlan* t = OpenTable(view);
    ASSERT_NE(t, nullptr);
    LO_PlanCell* cell = t->firstRow->firstCell;
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->colspan, c.colspan) << c.span;
    EXPECT_EQ(cell->rowspan, c.rowspan) << c.span;
  }
}

TEST(Tables, ImplicitRowsAndCellsAndASecondCaption) {
  {
    TestView open;
    Unfinished doc(open, "<TABLE><CAPTION>one</CAPTION><CAPTION>two</CAPTION><TD>a<TD>b<TR><TD>c");
    LO_TablePlan* t = OpenTable(open);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->caption, nullptr);
    ASSERT_NE(t->firstRow, nullptr);
    int cells = 0;
    for (LO_PlanCell* c = t->firstRow->firstCell; c; c = c->next) ++cells;
    EXPECT_EQ(cells, 2);  // TD without TR opened a row; TD in a cell ended it
    ASSERT_NE(t->firstRow->next, nullptr);
  }
  TestView view;
  view.Load("<TABLE><CAPTION>one</CAPTION><CAPTION>two</CAPTION><TR><TD>a</TD></TR></TABLE>");
  std::vector<std::string> texts;
  for (LO_Item* e : view.Elements())
    if (e->type == LO_CELL) texts.push_back(CellText(e));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "a"}));  // "two" went nowhere
}

TEST(Tables, NowrapMinimumIsItsMaximumAndThCentresInBold) {
  {
    TestView view;
    Unfinished doc(view, "<TABLE><TR><TD NOWRAP>aaa bbb ccc</TD><TD>aaa bbb ccc</TD><TH>h</TH>");
    LO_TablePlan* t = OpenTable(view);
    ASSERT_NE(t, nullptr);
    // The third cell is still open; the first two have their sizes.
    LO_PlanCell* nowrap = t->firstRow->firstCell;
    LO_PlanCell* wraps = nowrap->next;
    EXPECT_EQ(nowrap->minWidth, nowrap->maxWidth);
    EXPECT_LT(wraps->minWidth, wraps->maxWidth);
    LO_PlanCell* th = wraps->next;
    EXPECT_TRUE(th->isTH);
    EXPECT_EQ(t->subdoc->subdoc.hAlign, LO_ALIGN_CENTER);
  }
  TestView done;
  done.Load("<TABLE><TR><TH>head</TH><TD>data</TD></TR></TABLE>");
  auto cells = OfType(done, LO_CELL);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_TRUE(cells[0]->cell.cellList->text.style->fontMask & LO_FONT_BOLD);
  EXPECT_FALSE(cells[1]->cell.cellList->text.style->fontMask & LO_FONT_BOLD);
}

TEST(Tables, LeftAlignedTableFloatsAndTextFlowsBeside) {
  TestView view;
  view.Load("<TABLE ALIGN=left><TR><TD>cell</TD></TR></TABLE>text");
  LO_Item* table = nullptr;
  for (LO_Item* f = view.Main()->floats; f; f = f->any.next)
    if (f->type == LO_TABLE) table = f;
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->table.flags & 0x10);
  EXPECT_EQ(table->any.y, 0);
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->any.y, 0);  // beside the table, not below it
  EXPECT_GE(texts[0]->any.x, table->any.x + table->any.width);
}

// Column maxima a finished table's cells show.
std::vector<int32_t> CellWidths(TestView& view) {
  std::vector<int32_t> out;
  for (LO_Item* e : OfType(view, LO_CELL)) out.push_back(e->any.width);
  return out;
}

TEST(Tables, ACaptionWiderThanTheTableIsLaidOutAgainAtItsWidth) {
  TestView view;
  view.Load("<TABLE><CAPTION>aa bb cc dd</CAPTION><TR><TD>wwwwwww</TD></TR></TABLE>");
  std::vector<LO_Item*> cells = OfType(view, LO_CELL);
  ASSERT_EQ(cells.size(), 2u);  // the caption, then the cell
  LO_Item* caption = cells[0];
  std::string words = CellText(caption);
  words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
  EXPECT_EQ(words, "aabbccdd");  // spaces at the new line ends go
  int32_t lines = 0, right = 0;
  for (LO_Item* e = caption->cell.cellList; e; e = e->any.next) {
    if (e->type == LO_LINEFEED) ++lines;
    if (e->type == LO_TEXT && e->any.x + e->any.width > right) right = e->any.x + e->any.width;
  }
  EXPECT_GE(lines, 2);
  EXPECT_LE(right, cells[1]->any.x + cells[1]->any.width + 2);
  EXPECT_GE(caption->any.height, 24);
}

TEST(Tables, OpenTablesEndWithTheData) {
  TestView view;
  view.Load("<TABLE BORDER><TR><TD>one<TD><TABLE><TR><TD>inner");
  EXPECT_EQ(view.Main()->currentTable, nullptr);
  EXPECT_EQ(LO_CurrentDocState(view.Page()), view.Main());
  auto cells = OfType(view, LO_CELL);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(CellText(cells[0]), "one");
  LO_Item* inner = nullptr;
  for (LO_Item* e = cells[1]->cell.cellList; e; e = e->any.next)
    if (e->type == LO_CELL) inner = e;
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(CellText(inner), "inner");
}

TEST(TableWidths, PercentCellsShareThePool) {
  // 60% and 60%: the first takes 59 of the pool of 98, the second the 39
  // left plus its allowance: 40%.
  TestView view;
  view.Load(
      "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=500><TR><TD WIDTH=60%>a</TD><TD WIDTH=60%>b</TD>"
      "</TR></TABLE>");
  auto widths = CellWidths(view);
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_EQ(widths[0], 300);
  EXPECT_EQ(widths[1], 200);
}

TEST(TableWidths, PixelWidthWidensColumnsInProportionAndPercentGrowsOnlyMaxima) {
  // Columns wanting 100 and 200 (text of 10 and 20 bytes).
  const std::string cells = "<TR><TD>aaaaaaaaaa</TD><TD>bbbbbbbbbbbbbbbbbbbb</TD></TR></TABLE>";
  TestView pixels;
  pixels.Load("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=600>" + cells);
  auto w = CellWidths(pixels);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], 200);
  EXPECT_EQ(w[1], 400);
  EXPECT_EQ(OfType(pixels, LO_TABLE)[0]->any.width, 600);
  TestView percent;
  percent.Load("<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0 WIDTH=50%>" + cells);  // 300 of 600
  auto p = CellWidths(percent);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], 100);
  EXPECT_EQ(p[1], 200);
}

TEST(TableWidths, ATooWideTableShrinksByItsMinima) {
  TestView view;
  view.width = 200;
  view.Load(
      "<TABLE BORDER=0 CELLPADDING=0 CELLSPACING=0><TR><TD>aaa aaa aaa aaa</TD><TD>bb bb bb bb bb</TD>"
      "</TR></TABLE>");
  auto w = CellWidths(view);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_LE(w[0] + w[1], 200);
  EXPECT_GE(w[0], 30);  // never below the longest word
  EXPECT_GE(w[1], 20);
  // The cells were laid out again at their new widths: more lines.
  auto cells = OfType(view, LO_CELL);
  EXPECT_GT(cells[0]->any.height, 12);
}

TEST(TableWidths, EleventhNestedEndingIsNotPlaced) {
  // Each level's cell holds a table (width dependent), so ending the
  // outermost lays out the next one again, and so on inwards.
  std::string html;
  for (int i = 0; i < 12; ++i) html += "<TABLE><TR><TD>";
  html += "deep";
  for (int i = 0; i < 12; ++i) html += "</TD></TR></TABLE>";
  TestView view;
  view.Load(html);
  EXPECT_EQ(view.Main()->currentTable, nullptr);
  EXPECT_FALSE(view.Page()->errorFlag);
  int depth = 0;
  for (LO_Item* e = OfType(view, LO_CELL).empty() ? nullptr : OfType(view, LO_CELL)[0]; e;) {
    ++depth;
    LO_Item* inner = nullptr;
    for (LO_Item* k = e->cell.cellList; k; k = k->any.next)
      if (k->type == LO_CELL) inner = k;
    e = inner;
  }
  EXPECT_GE(depth, 1);
  EXPECT_LE(depth, 12);
}

TEST(TableWidths, NestedTablesAreLaidOutOnceEachAndTooDeepOnesAsText) {
  // Nested tables sized by their content alone are not laid out again when
  // the table around them ends: every tag is laid out once (closed or not).
  // Past the nesting limit, the content goes on as text in the innermost
  // cell, so tags laid out again (the levels wider than the view) grow
  // linearly with the depth.
  struct Case {
    int depth;
    bool closed;
    int tablesPlaced;
    int tagsPerLevel;
  } cases[] = {{30, true, 30, 6}, {30, false, 30, 6}, {1000, false, 100, 400}, {10000, false, 100, 400}};
  for (const Case& c : cases) {
    std::string html;
    for (int i = 0; i < c.depth; ++i) html += "<table><tr><td>";
    html += "deep";
    if (c.closed)
      for (int i = 0; i < c.depth; ++i) html += "</td></tr></table>";
    TestView view;
    view.Load(html);
    EXPECT_FALSE(view.Page()->errorFlag);
    EXPECT_LE(view.Page()->tagsLaidOut, c.tagsPerLevel * c.depth + 10) << c.depth;
    std::string innermost;
    const int depth = NestedCells(view, &innermost);
    EXPECT_EQ(depth, c.tablesPlaced) << c.depth;
    EXPECT_EQ(innermost, "deep") << c.depth;
  }
}

// Tables nested past the room their content needs lay each level out again
// inside every relayout of the levels around it (26 s and 3.4 GB for 1,000
// levels of wrapping text). That work is bounded by the page's own: once it
// is spent, cells keep the layout they have, and every level, image and
// word stays on the page. A table below the bound is laid out at its final
// widths as before.
TEST(TableWidths, DeepRelayoutIsBoundedByThePagesOwnWork) {
  struct Case {
    const char* level;
    int depth;
    const char* inner;
    bool bounded;  // reaches the bound
  } cases[] = {
      {"<table><tr><td>a few words that wrap here ", 1000, "x", true},
      {"<table><tr><td><img width=5 height=5>word", 1000, "x", true},
      {"<table><tr><td>", 33, "some words of text that wrap when the room is narrow enough x", false},
  };
  for (const Case& c : cases) {
    std::string html;
    for (int i = 0; i < c.depth; ++i) html += c.level;
    html += c.inner;
    TestView view;
    view.Load(html);
    LO_PageState* page = view.Page();
    ASSERT_FALSE(page->errorFlag) << c.depth;
    const int64_t own = page->layoutWork - page->relayoutWork;
    EXPECT_GT(page->relayoutWork, 0) << c.depth;
    // The bound, and the cells that began before it ran out.
    EXPECT_LE(page->relayoutWork, 22 * own + 200000) << c.depth;
    EXPECT_EQ(page->relayoutWork >= std::max<int64_t>(20 * own, 200000), c.bounded) << c.depth;
    if (c.bounded) {
      EXPECT_LE(page->tagsLaidOut, 100 * c.depth) << c.depth;
    }
    std::string innermost;
    EXPECT_EQ(NestedCells(view, &innermost), c.depth < 100 ? c.depth : 100) << c.depth;
    ASSERT_FALSE(innermost.empty()) << c.depth;
    EXPECT_EQ(innermost.back(), 'x') << c.depth;
    if (strstr(c.level, "<img")) {
      int listed = 0;
      for (LO_Item* im = page->firstImage; im; im = im->image.nextImage) ++listed;
      EXPECT_EQ(listed, c.depth);
    }
    if (!c.bounded) {
      // Each level's words wrap inside its cell's final box.
      for (LO_Item* cell : OfType(view, LO_CELL))
        for (LO_Item* e = cell->cell.cellList; e; e = e->any.next)
          if (e->type == LO_TEXT) {
            EXPECT_LE(e->any.x + e->any.width, cell->any.x + cell->any.width) << c.depth;
          }
    }
  }
}

// Every element of a cell's content, nested cells' contents included, as
// kind, place and size.
void Boxes(LO_Item* e, std::vector<std::vector<int32_t>>& out) {
  for (; e; e = e->any.next) {
    out.push_back({e->type, e->any.x, e->any.y, e->any.width, e->any.height, e->any.xOffset, e->any.yOffset});
    if (e->type == LO_CELL) {
      Boxes(e->cell.cellList, out);
      Boxes(e->cell.floatList, out);
    }
  }
}

// Nested tables narrower than their text lay each level out again inside
// every relayout of the levels around it, at the widths it settled at the
// time before: those come from what the first of them made (234,000 tags
// laid out at 33 levels before, 5,900 now). Content that numbers page objects (here a
// named anchor) is always laid out again; both come out alike.
TEST(TableWidths, DeepCellsLaidOutAgainAtAWidthTheyHadBeforeAreNotLaidOutAgain) {
  NoRelayoutBound unbounded;
  const std::string sentence = "some words of text that wrap when the room is narrow enough here";
  for (bool closed : {false, true}) {
    std::string open, close;
    for (int i = 0; i < 33; ++i) open += "<table><tr><td>";
    if (closed)
      for (int i = 0; i < 33; ++i) close += "</td></tr></table>";
    std::vector<std::vector<int32_t>> boxes[2];
    for (int plain = 0; plain < 2; ++plain) {
      TestView view;
      view.Load(open + sentence + (plain ? "" : "<a name=here></a>") + close);
      ASSERT_FALSE(view.Page()->errorFlag);
      if (plain) {
        EXPECT_LT(view.Page()->tagsLaidOut, 20000) << closed;
      }
      for (LO_Item* e : view.Elements()) {
        LO_Item* next = e->any.next;
        e->any.next = nullptr;
        Boxes(e, boxes[plain]);
        e->any.next = next;
      }
      std::string innermost;
      const int depth = NestedCells(view, &innermost);
      EXPECT_EQ(depth, 33) << closed;
      std::string words = innermost;
      words.erase(std::remove(words.begin(), words.end(), ' '), words.end());
      std::string want = sentence;
      want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
      EXPECT_EQ(words, want) << closed;
    }
    EXPECT_EQ(boxes[0], boxes[1]) << closed;
  }
}

// Every image of a cell's content, nested cells' contents included.
void ImagesIn(LO_Item* e, std::vector<LO_Item*>& out) {
  for (; e; e = e->any.next) {
    if (e->type == LO_IMAGE) out.push_back(e);
    if (e->type == LO_CELL) {
      ImagesIn(e->cell.cellList, out);
      ImagesIn(e->cell.floatList, out);
    }
  }
}

// Cells holding images of given sizes come from the first relayout at a
// width too: each copy's image is numbered as the one it stands for, takes
// its place in the page's list, has its own layer and asks for its picture.
// The page lists exactly the images it shows, once each, in document order,
// laid out as when every level is laid out again (a named anchor keeps the
// copies off). The reproducer laid out 2.2 M tags at 120 levels.
TEST(TableWidths, DeepCellsWithImagesComeFromTheirFirstRelayout) {
  NoRelayoutBound unbounded;
  struct Case {
    int depth;
    const char* level;
    const char* inner;
    bool compare;
    int32_t maxTags;
  } cases[] = {
      {33, "<table><tr><td><img src=i.gif width=5 height=5>",
       "some words of text that wrap when the room is narrow enough here", true, 20000},
      {30, "<table><tr><td><img width=5 height=5 alt=pic>word", "", true, 20000},
      {100, "<table><tr><td><img width=5 height=5 alt=pic>word", "", false, 40000},
      {104, "<table><tr><td><img src=i.gif width=5 height=5>word", "", false, 120000},
  };
  int owner = 0;
  LYR_Compositor* compositor =
      LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  static int group = 0;  // any display group: the test's image library asks only for one
  for (const Case& c : cases) {
    std::vector<std::vector<int32_t>> boxes[2];
    for (int plain = c.compare ? 0 : 1; plain < 2; ++plain) {
      lotest::ResetImageLibrary();
      std::string html;
      for (int i = 0; i < c.depth; ++i) html += c.level;
      html += c.inner;
      if (!plain) html += "<a name=here></a>";
      {
        TestView view;
        view.context.compositor = compositor;
        view.context.imageGroup = reinterpret_cast<IMG_DisplayGroup*>(&group);
        view.Load(html);
        ASSERT_FALSE(view.Page()->errorFlag) << c.depth;
        if (plain) {
          EXPECT_LT(view.Page()->tagsLaidOut, c.maxTags) << c.depth;
        }
        std::vector<LO_Item*> shown;
        for (LO_Item* e : view.Elements()) {
          LO_Item* next = e->any.next;
          e->any.next = nullptr;
          Boxes(e, boxes[plain]);
          ImagesIn(e, shown);
          e->any.next = next;
        }
        std::vector<LO_Item*> listed;
        for (LO_Item* im = view.Page()->firstImage; im; im = im->image.nextImage) listed.push_back(im);
        EXPECT_EQ(static_cast<int>(shown.size()), c.depth) << c.depth;
        EXPECT_EQ(listed, shown) << c.depth;
        bool requested = strstr(c.level, "src=") != nullptr;
        for (size_t i = 0; i < listed.size(); ++i) {
          const LO_ImageElement& im = listed[i]->image;
          EXPECT_EQ(im.imageIndex, static_cast<int32_t>(i)) << c.depth;
          EXPECT_EQ(im.any.width, 5) << c.depth;
          EXPECT_STREQ(im.altText, requested ? nullptr : "pic") << c.depth;
          EXPECT_EQ(im.request != nullptr, requested) << c.depth << " " << i;
          ASSERT_NE(im.layer, nullptr) << c.depth << " " << i;
          auto* client = static_cast<LO_LayerClient*>(LYR_OwnerData(im.layer));
          ASSERT_NE(client, nullptr);
          EXPECT_EQ(client->element, listed[i]) << c.depth << " " << i;
        }
        LO_DestroyDocumentLayout(&view.context);
      }
      // Every request the copies made was given back, none twice.
      EXPECT_EQ(lotest::releasedRequests, static_cast<int>(lotest::imageRequests.size())) << c.depth;
      EXPECT_EQ(lotest::staleReleases, 0) << c.depth;
    }
    if (c.compare) {
      EXPECT_EQ(boxes[0], boxes[1]) << c.depth;
    }
  }
  LYR_FreeCompositor(compositor);
}

// A caption laid out again numbers its images as its first layout did, so
// each takes the place of its first copy: the page lists every image once,
// however deep the captions nest (the list grew with every relayout, and
// each image laid out again scanned it).
TEST(TableWidths, CaptionsLaidOutAgainListEachImageOnce) {
  for (int depth : {1, 8, 40}) {
    std::string html;
    for (int i = 0; i < depth; ++i)
      html += "<table><caption><img src=c.gif width=5 height=5>averyveryverylongcaption</caption><tr><td>";
    html += "deep";
    TestView view;
    view.Load(html);
    ASSERT_FALSE(view.Page()->errorFlag) << depth;
    int listed = 0;
    for (LO_Item* im = view.Page()->firstImage; im; im = im->image.nextImage) ++listed;
    EXPECT_EQ(listed, depth) << depth;
  }
}

// Embeds and applets laid out again in a cell take their first layout's
// numbers and places in the page's lists, as images do: each is listed
// once however often the tables around it are laid out again.
TEST(TableWidths, CellsLaidOutAgainListEachEmbedAndAppletOnce) {
  for (int depth : {1, 8, 30}) {
    std::string html;
    for (int i = 0; i < depth; ++i)
      html +=
          "<table><tr><td><embed src=e.x width=20 height=10><applet code=A width=8 height=8></applet>"
          "averyveryverylongwordinthecell";
    JavaOn java;
    TestView view;
    view.Load(html);
    ASSERT_FALSE(view.Page()->errorFlag) << depth;
    std::vector<int32_t> numbers;
    for (LO_Item* e = view.Page()->embeds; e; e = e->embed.nextEmbed) numbers.push_back(e->embed.embedNumber);
    for (LO_Item* e = view.Page()->applets; e; e = e->java.nextApplet) numbers.push_back(e->java.appletIndex);
    std::sort(numbers.begin(), numbers.end());
    std::vector<int32_t> want;
    for (int i = 0; i < 2 * depth; ++i) want.push_back(i);
    EXPECT_EQ(numbers, want) << depth;
  }
}

TEST(Cells, SubDocumentContentsMoveByPositionOffsetAndBorder) {
  TestView view;
  view.Load("x");
  LO_DocState* main = view.Main();
  LO_DocState* content = LO_NewDocState(&view.context, view.Page(), 100, 100, 0, 0, main);
  ASSERT_NE(content, nullptr);
  LO_FlowText(&view.context, content, const_cast<char*>("in"));
  LO_FlushDocState(&view.context, content);
  LO_Item sub{};
  sub.type = LO_SUBDOC;
  sub.any.x = 10;
  sub.any.y = 20;
  sub.any.xOffset = 2;
  sub.any.yOffset = 3;
  sub.subdoc.borderWidth = 1;
  sub.subdoc.state = content;
  int32_t dx = 0, dy = 0;
  LO_Item* cell = LO_SubDocToCell(&view.context, main, &sub, &dx, &dy);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(dx, 13);
  EXPECT_EQ(dy, 24);
  EXPECT_EQ(cell->cell.cellList, content->lineIndex[0]);
  content->lineHead = content->lineTail = nullptr;
  LO_FreeDocState(&view.context, content);
}

TEST(Cells, HitTestingReachesTheTextInsideCells) {
  TestView view;
  view.Load(
      "<TABLE><TR><TD>ab</TD><TD>cd</TD></TR><TR><TD>ef</TD><TD><TABLE><TR><TD>gh</TD></TR></TABLE></TD>"
      "</TR></TABLE>");
  std::vector<LO_Item*> texts;
  std::function<void(LO_Item*)> walk = [&](LO_Item* list) {
    for (LO_Item* e = list; e; e = e->any.next) {
      if (e->type == LO_TEXT) texts.push_back(e);
      if (e->type == LO_CELL) walk(e->cell.cellList);
    }
  };
  for (LO_Item* e : OfType(view, LO_CELL)) walk(e->cell.cellList);
  ASSERT_EQ(texts.size(), 4u);
  for (LO_Item* t : texts) {
    LO_Item* hit = LO_HitTestElement(&view.context, t->any.x + 1, t->any.y + 1, nullptr);
    EXPECT_EQ(hit, t) << std::string(t->text.text, static_cast<size_t>(t->text.textLength));
  }
}

TEST(Cells, BackgroundColourBacksTransparentText) {
  TestView view;
  view.Load("<TABLE><TR><TD BGCOLOR=#0000ff>in</TD></TR></TABLE>out");
  auto cells = OfType(view, LO_CELL);
  ASSERT_EQ(cells.size(), 1u);
  LO_Item* text = cells[0]->cell.cellList;
  ASSERT_EQ(text->type, LO_TEXT);
  EXPECT_EQ(text->text.style->bgColor[2], 255);
  EXPECT_EQ(text->text.style->noBackground, 1);
  EXPECT_NE(view.Texts()[0]->text.style->bgColor[0], 0);  // outside the cell: not the cell's
}

TEST(Cells, NestedTableTakesTheEnclosingCellsColour) {
  TestView view;
  view.Load("<TABLE><TR><TD BGCOLOR=#00ff00><TABLE><TR><TD>in</TD></TR></TABLE></TD></TR></TABLE>");
  auto outer = OfType(view, LO_CELL);
  ASSERT_EQ(outer.size(), 1u);
  LO_Item* inner = nullptr;
  for (LO_Item* e = outer[0]->cell.cellList; e; e = e->any.next)
    if (e->type == LO_CELL) inner = e;
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->cell.bgColor, nullptr);
  EXPECT_EQ(inner->cell.bgColor[1], 255);
}

// Twice the rows cost about twice the work: counted in text measurements,
// which a relayout of every earlier row at each new one would multiply,
// and not in time, which a loaded machine stretches. Each row keeps its
// place and its share of the width.
TEST(TableWidths, RowsScale) {
  int measured[2] = {0, 0};
  const int counts[2] = {500, 1000};
  for (int n = 0; n < 2; ++n) {
    const int rows = counts[n];
    std::string html = "<TABLE>";
    for (int i = 0; i < rows; ++i)
      html += "<TR><TD>row " + std::to_string(i) +
              "</TD><TD WIDTH=30%><TABLE><TR><TD>in</TD><TD>x y</TD></TR></TABLE></TD></TR>";
    html += "</TABLE>";
    TestView view;
    view.Load(html);
    measured[n] = view.measureCalls;
    auto cells = OfType(view, LO_CELL);
    ASSERT_EQ(cells.size(), size_t(2 * rows));
    for (int i = 0; i < rows; ++i) {
      LO_Item* first = cells[size_t(2 * i)];
      LO_Item* second = cells[size_t(2 * i + 1)];
      ASSERT_EQ(CellText(first), "row " + std::to_string(i));
      ASSERT_EQ(second->any.y, first->any.y) << i;
      ASSERT_EQ(second->any.width, cells[1]->any.width) << i;
      if (i > 0) {
        ASSERT_GT(first->any.y, cells[size_t(2 * i - 2)]->any.y) << i;
      }
    }
  }
  EXPECT_LE(measured[1], measured[0] * 5 / 2) << measured[0] << " then " << measured[1];
}

}  // namespace
