// Lines laid out again in a scratch state take the place of a range of the
// document's lines: what follows keeps its place when the height is the
// same, moves when it changed, and the stretch to repaint says which.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout/loblock.h"
#include "layout/lyrcomp.h"

namespace {

using lotest::TestView;

// Lines of the given texts in a fresh state of the page, as a relayout
// would build them.
LO_DocState* Scratch(TestView& view, const std::vector<std::string>& lines) {
  LO_DocState* main = view.Main();
  LO_DocState* s = LO_NewDocState(&view.context, view.Page(), main->width, main->height, 0, 0, main);
  s->relayout = 1;
  for (const std::string& line : lines) {
    PARSE_Tag text{};
    text.type = P_TEXT;
    text.text = strdup(line.c_str());
    text.textLength = static_cast<int32_t>(line.size());
    LO_LayoutTag(&view.context, s, &text);
    free(text.text);
    LO_FlushPending(&view.context, s);
    LO_LineBreakOp(&view.context, s, 1, 0);
  }
  return s;
}

std::vector<std::string> LineTexts(LO_DocState* s) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < LO_LineCount(s); ++i) {
    LO_Item* e = LO_LineStart(s, i);
    out.push_back(e && e->type == LO_TEXT ? std::string(e->text.text, e->text.textLength) : "");
  }
  return out;
}

struct SpliceCase {
  const char* name;
  int32_t first, end;
  std::vector<std::string> lines;
  std::vector<std::string> after;
  int32_t top, height;
};

class Splice : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(Splice, ReplacesTheRange) {
  const SpliceCase& c = GetParam();
  TestView view;
  view.Load("a<br>b<br>c<br>");
  LO_DocState* main = view.Main();
  ASSERT_EQ(LineTexts(main), (std::vector<std::string>{"a", "b", "c"}));
  LO_DocState* s = Scratch(view, c.lines);
  int32_t top = -5, height = -5;
  ASSERT_TRUE(LO_SpliceLines(&view.context, main, c.first, c.end, s, &top, &height));
  LO_FreeDocState(&view.context, s);
  EXPECT_EQ(LineTexts(main), c.after) << c.name;
  EXPECT_EQ(top, c.top) << c.name;
  EXPECT_EQ(height, c.height) << c.name;
  // Lines stack 12 px apart from the top and ids grow along the chain.
  for (int32_t i = 0; i < LO_LineCount(main); ++i) EXPECT_EQ(LO_LineStart(main, i)->any.y, 12 * i) << c.name;
  int32_t last = -1;
  for (LO_Item* e = LO_LineStart(main, 0); e; e = e->any.next) {
    EXPECT_GT(e->any.elementId, last) << c.name;
    last = e->any.elementId;
  }
  EXPECT_EQ(main->y, 12 * LO_LineCount(main)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Relayout, Splice,
                         ::testing::Values(
                             // Same height: nothing below moves, the repaint covers the line.
                             SpliceCase{"one for one", 1, 2, {"X"}, {"a", "X", "c"}, 12, 12},
                             // Taller: what follows moves, the repaint goes to the end.
                             SpliceCase{"two for one", 1, 2, {"X", "Y"}, {"a", "X", "Y", "c"}, 12, -1},
                             // The last line relaid: no tail, height -1.
                             SpliceCase{"last line", 2, -1, {"Z"}, {"a", "b", "Z"}, 24, -1},
                             SpliceCase{"first lines", 0, 2, {"P"}, {"P", "c"}, 0, -1}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// An inflow block below the range moves with the lines.
TEST(Relayout, BlocksBelowTheRangeMoveWithIt) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    TestView view;
    view.context.compositor = c;
    view.Load("a<br>b<br><ilayer>c</ilayer><br>");
    LYR_Layer* block = LO_LayerOfLayerId(&view.context, 1);
    ASSERT_NE(block, nullptr);
    int32_t before = LYR_LayerYInParent(block);
    LO_DocState* s = Scratch(view, {"X", "Y"});
    int32_t top = 0, height = 0;
    ASSERT_TRUE(LO_SpliceLines(&view.context, view.Main(), 1, 2, s, &top, &height));
    LO_FreeDocState(&view.context, s);
    EXPECT_EQ(LYR_LayerYInParent(block), before + 12);
    int32_t ox = 0, oy = 0;
    LO_BlockOrigin(block, &ox, &oy);
    EXPECT_EQ(oy, before + 12);
    EXPECT_EQ(LO_BlockTop(block), 0);
    LO_DestroyDocumentLayout(&view.context);
  }
  LYR_FreeCompositor(c);
}

}  // namespace
