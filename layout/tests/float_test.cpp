// Floats and inline objects on a laid-out document state: margins taken and
// given back, clearing, the right-float edge and vertical alignment.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <string>

namespace {

using lotest::TestView;

LO_Item* NewImage(TestView& view) {
  LO_DocState* s = view.Main();
  LO_Item* e = LO_AllocElement(&view.context, s, LO_IMAGE, nullptr, 0);
  e->any.elementId = s->page->nextElementId++;
  e->any.x = s->x;
  e->any.y = s->y;
  return e;
}

// Moves the state down one line of the given height.
void Line(TestView& view, int32_t height) {
  LO_DocState* s = view.Main();
  s->lineHeight = height;
  LO_LineBreakOp(&view.context, s, 0, 0);
}

TEST(Floats, TwoLeftFloatsGiveTheMarginBackInOrder) {
  TestView view;
  view.LoadPieces({"<UL>"});
  LO_DocState* s = view.Main();
  int32_t listLeft = s->leftMargin;
  ASSERT_EQ(listLeft, 40);
  LO_Item* tall = NewImage(view);
  LO_PlaceObject(&view.context, s, tall, 1, 30, 100, 0, 0, 0);
  LO_Item* shortOne = NewImage(view);
  LO_PlaceObject(&view.context, s, shortOne, 1, 20, 50, 0, 0, 0);
  EXPECT_EQ(tall->any.x, 40);
  EXPECT_EQ(shortOne->any.x, 70);
  EXPECT_EQ(s->leftMargin, 90);
  EXPECT_EQ(s->x, 90);
  struct Step {
    int32_t advance, margin;
  } steps[] = {{40, 90}, {20, 70}, {30, 70}, {10, 40}};  // y 40, 60, 90, 100
  for (const Step& k : steps) {
    Line(view, k.advance);
    EXPECT_EQ(s->leftMargin, k.margin) << "y " << s->y;
  }
}

TEST(Floats, ClearLeftReturnsToTheInsetAndRightFloatStopsAtZero) {
  TestView view;
  view.LoadPieces({"<UL>"});
  LO_DocState* s = view.Main();
  LO_PlaceObject(&view.context, s, NewImage(view), 1, 30, 100, 0, 0, 0);
  LO_ClearLeftFloats(&view.context, s);
  EXPECT_EQ(s->y, 100);
  EXPECT_EQ(s->leftMargin, s->leftInset);
  LO_Item* wide = NewImage(view);
  LO_PlaceObject(&view.context, s, wide, 2, 5000, 10, 0, 0, 0);
  EXPECT_EQ(wide->any.x, 0);
  LO_Item* right = NewImage(view);
  LO_ClearAllFloats(&view.context, s);
  LO_PlaceObject(&view.context, s, right, 2, 100, 10, 2, 0, 3);
  EXPECT_EQ(right->any.x, s->width - s->rightInset - 110);
  EXPECT_EQ(right->any.xOffset, 3);
}

TEST(Floats, AbsMiddleImageTallerThanTheLinePushesItDown) {
  TestView view;
  // Left open, so that the line is still being built.
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  PARSE_Stream* stream = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  std::string text = "some text <B>";
  PARSE_Tokenize(stream, text.data(), static_cast<int32_t>(text.size()));
  LO_DocState* s = view.Main();
  ASSERT_NE(s->lineHead, nullptr);
  int32_t before = s->lineHead->any.yOffset;
  int32_t lineHeight = s->lineHeight, baseline = s->baseline;
  ASSERT_EQ(lineHeight, 12);
  LO_Item* img = NewImage(view);
  LO_PlaceObject(&view.context, s, img, 0, 20, 32, 0, 0, 0);  // 20 px taller than the line
  EXPECT_EQ(s->lineHead->any.yOffset - before, 10);
  EXPECT_EQ(s->lineHeight, 32);
  EXPECT_EQ(s->baseline, baseline + 10);
  EXPECT_EQ(img->any.yOffset, 0);
  PARSE_ReleaseBusy(stream);
}

TEST(Floats, VerticalAlignmentCodes) {
  TestView view;
  view.LoadPieces({"x"});
  LO_DocState* s = view.Main();
  s->baseline = 10;
  s->lineHeight = 12;
  LO_TextMetrics font{};
  font.ascent = 8;
  struct Case {
    int32_t align, height, yOffset, extra, push;
  } cases[] = {
      {0, 6, 3, 0, 0}, {0, 20, 0, 4, 4},  {3, 20, 2, 10, 0}, {4, 6, 6, 0, 0}, {4, 20, 0, 0, 8},
      {6, 8, 6, 2, 0}, {6, 30, 0, 13, 5}, {8, 20, 0, 8, 0},  {5, 6, 4, 0, 0}, {5, 20, 0, 0, 10},
  };
  for (const Case& c : cases) {
    int32_t x = -1, y = 0, extra = -1, push = -1;
    LO_AlignInlineObject(s, &font, c.align, 10, c.height, &x, &y, &extra, &push);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, c.yOffset) << c.align << " " << c.height;
    EXPECT_EQ(extra, c.extra) << c.align << " " << c.height;
    EXPECT_EQ(push, c.push) << c.align << " " << c.height;
  }
}

}  // namespace

namespace {

// A floating table waits with the cells that follow it; placing it brings
// the cells and their contents down by as much as the table moved, and
// placing goes on after the cells.
TEST(Floats, WaitingTableBringsItsCellsAndTheirContents) {
  TestView view;
  view.Load("x");
  LO_DocState* s = view.Main();
  LO_Item table{}, cellA{}, cellB{}, inner{}, content{}, nested{}, after{};
  table.type = LO_TABLE;
  table.any.y = -1;
  table.table.savedY = 10;
  table.any.width = 200;
  table.table.borderWidth = 2;
  table.table.hSpace = 3;
  cellA.type = cellB.type = LO_CELL;
  cellA.any.y = 12, cellA.any.height = 20;
  cellB.any.y = 14, cellB.any.height = 30;
  content.type = LO_TEXT;
  content.any.y = 15;
  // A cell nested in the first cell, with content of its own.
  inner.type = LO_CELL;
  inner.any.y = 16;
  nested.type = LO_TEXT;
  nested.any.y = 17;
  inner.cell.cellList = &nested;
  content.any.next = &inner;
  cellA.cell.cellList = &content;
  after.type = LO_IMAGE;
  after.any.y = -1;
  table.any.next = &cellA;
  cellA.any.next = &cellB;
  cellB.any.next = &after;
  s->floats = &table;
  s->y = 50;
  LO_PlaceFloats(&view.context, s);
  EXPECT_EQ(table.any.y, 50);
  EXPECT_EQ(cellA.any.y, 52);
  EXPECT_EQ(cellB.any.y, 54);
  EXPECT_EQ(content.any.y, 55);
  EXPECT_EQ(inner.any.y, 56);
  EXPECT_EQ(nested.any.y, 57);  // moved once, through its own cell
  EXPECT_EQ(after.any.y, 50);   // placing went on after the cells
  EXPECT_EQ(table.table.savedY, 10);
  EXPECT_GE(s->maxContentWidth, 200 + 2 * (2 + 3));
  s->floats = nullptr;
}

}  // namespace
