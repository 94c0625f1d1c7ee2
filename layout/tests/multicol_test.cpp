// MULTICOL: lines cut into columns of equal height side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_harness.h"

using lotest::TestView;

namespace {

// Loads MULTICOL markup and checks the cells made from it: how many there are, the lines each
// holds, their widths and places. Cells gathers the page's cell elements in order, and TextsIn
// walks the list inside one cell, counting text elements and passing over others.
std::vector<LO_Item*> Cells(TestView& v) {
  std::vector<LO_Item*> out;
  for (LO_Item* e : v.Elements())
    if (e->type == LO_CELL) out.push_back(e);
  return out;
}

int TextsIn(LO_Item* cell) {
  int n = 0;
  for (LO_Item* e = cell->cell.cellList; e; e = e->any.next) n += e->type == LO_TEXT;
  return n;
}

std::string TwentyLines() {
  std::string html;
  for (int i = 0; i < 20; ++i) html += "line<br>";
  return html;
}

TEST(Multicol, TwentyEqualLinesMakeTwoColumnsOfTen) {
  TestView v;
  v.Load("<multicol cols=2 gutter=20>" + TwentyLines() + "</multicol>after");
  auto cells = Cells(v);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(TextsIn(cells[0]), 10);
  EXPECT_EQ(TextsIn(cells[1]), 10);
  // The gutter comes off the 600 first and two columns share the remaining 580, 290 each; the
  // second column then starts 290 + 20 = 310 to the right of the first.
  EXPECT_EQ(cells[0]->any.width, (600 - 20) / 2);
  EXPECT_EQ(cells[1]->any.x, cells[0]->any.x + 290 + 20);
  EXPECT_EQ(cells[0]->any.y, cells[1]->any.y);
  // The second column's text moved up beside the first.
  LO_Item* top = cells[1]->cell.cellList;
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->any.y, cells[0]->cell.cellList->any.y);
  EXPECT_EQ(top->any.x, cells[1]->any.x);
  // The text after the block starts below both columns.
  auto texts = v.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(std::string(texts.back()->text.text, static_cast<size_t>(texts.back()->text.textLength)), "after");
  EXPECT_GE(texts.back()->any.y, cells[0]->any.y + cells[0]->any.height);
}

TEST(Multicol, OneColumnLaysTheTextOutAsUsual) {
  TestView v;
  v.Load("<multicol cols=1>" + TwentyLines() + "</multicol>");
  EXPECT_TRUE(Cells(v).empty());
  EXPECT_EQ(v.Texts().size(), 20u);
}

TEST(Multicol, ThreeColumnsAndNarrowWidths) {
  TestView v;
  v.Load("<p>before<multicol cols=3 width=300>" + TwentyLines() + "</multicol>");
  auto cells = Cells(v);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(TextsIn(cells[0]) + TextsIn(cells[1]) + TextsIn(cells[2]), 20);
  // Without a GUTTER 20 is taken off, once even for three columns: 280 / 3 is 93 in whole numbers.
  EXPECT_EQ(cells[0]->any.width, (300 - 20) / 3);
  TestView narrow;
  narrow.Load("<multicol cols=50 width=100>a b c</multicol>");
  // Fifty columns in a width of 100 would get about one pixel each; the width stops at 10 instead.
  for (LO_Item* c : Cells(narrow)) EXPECT_EQ(c->any.width, 10);
}

}  // namespace
