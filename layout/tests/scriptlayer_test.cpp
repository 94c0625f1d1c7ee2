// Positioned blocks as layer objects see them: script-visible children from
// the bottommost up, names, neighbours, and the changes scripts make.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>

#include "layout/loblock.h"
#include "layout/lolayers.h"
#include "layout/loscriptlayer.h"

namespace {

struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  Window() {
    lotest::ClearTimers();
    c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  }
  ~Window() {
    LYR_FreeCompositor(c);
    lotest::ClearTimers();
  }
};

struct Blocks {
  Window w;
  lotest::TestView view;
  explicit Blocks(const std::string& html) {
    view.context.compositor = w.c;
    view.Load(html);
  }
  ViewContext* C() { return &view.context; }
  LO_ScriptLayerView View(int32_t id) {
    LO_ScriptLayerView v{};
    EXPECT_TRUE(LO_ViewScriptLayer(C(), id, &v)) << id;
    return v;
  }
  // The children of a block as ids, bottommost first.
  std::string Children(int32_t parent) {
    std::string out;
    for (int32_t i = 0; i < LO_ScriptLayerCount(C(), parent); ++i)
      out += (out.empty() ? "" : " ") + std::to_string(LO_ScriptLayerAt(C(), parent, i));
    return out;
  }
};

TEST(ScriptLayers, ChildrenCountFromTheBottommostAndOnlyBlocksCount) {
  Blocks b("<LAYER NAME=a>a<LAYER NAME=inner>i</LAYER></LAYER><LAYER NAME=b>b</LAYER><LAYER NAME=c>c</LAYER>");
  // Later blocks without a z-index go in front: a (1) is the bottommost.
  EXPECT_EQ(b.Children(0), "1 3 4");
  EXPECT_EQ(b.Children(1), "2");
  EXPECT_EQ(b.Children(2), "");
  EXPECT_EQ(LO_ScriptLayerAt(b.C(), 0, 3), 0);
  EXPECT_EQ(LO_ScriptLayerAt(b.C(), 0, -1), 0);
  EXPECT_EQ(LO_ScriptLayerNamed(b.C(), 0, "b"), 3);
  EXPECT_EQ(LO_ScriptLayerNamed(b.C(), 0, "inner"), 0);  // only among the children
  EXPECT_EQ(LO_ScriptLayerNamed(b.C(), 1, "inner"), 2);
  LO_ScriptLayerView v{};
  EXPECT_FALSE(LO_ViewScriptLayer(b.C(), 0, &v));  // the document is no layer
  EXPECT_FALSE(LO_ViewScriptLayer(b.C(), 9, &v));
  EXPECT_FALSE(LO_ChangeScriptLayer(b.C(), 9, LO_LAYER_MOVE_TO, 1, 1));
}

TEST(ScriptLayers, AViewHoldsPlaceNeighboursAndVisibility) {
  Blocks b(
      "<LAYER NAME=p LEFT=20 TOP=30 VISIBILITY=HIDE BGCOLOR=#102030>"
      "<LAYER NAME=q LEFT=5 TOP=6 VISIBILITY=SHOW>q</LAYER><LAYER NAME=r>r</LAYER></LAYER>");
  LO_ScriptLayerView p = b.View(1), q = b.View(2), r = b.View(3);
  EXPECT_STREQ(p.name, "p");
  EXPECT_EQ(p.parentId, 0);
  EXPECT_EQ(q.parentId, 1);
  EXPECT_EQ((std::to_string(q.left) + "," + std::to_string(q.top)), "5,6");
  EXPECT_EQ((std::to_string(q.pageX) + "," + std::to_string(q.pageY)), "25,36");
  EXPECT_TRUE(p.hidden);
  EXPECT_TRUE(q.ownVisibility && !q.hidden);
  EXPECT_FALSE(r.ownVisibility || r.hidden);
  ASSERT_TRUE(p.hasBgColor);
  EXPECT_EQ((p.bgColor[0] << 16) | (p.bgColor[1] << 8) | p.bgColor[2], 0x102030);
  EXPECT_FALSE(q.hasBgColor);
  EXPECT_EQ(q.siblingAbove, 3);
  EXPECT_EQ(r.siblingBelow, 2);
  EXPECT_EQ(q.siblingBelow, 0);
  EXPECT_EQ(p.siblingAbove, 0);
}

TEST(ScriptLayers, RestackingByZIndexAndBesideAnotherBlock) {
  Blocks b("<LAYER NAME=a Z-INDEX=5>a</LAYER><LAYER NAME=b Z-INDEX=3>b</LAYER><LAYER NAME=c Z-INDEX=1>c</LAYER>");
  EXPECT_EQ(b.Children(0), "3 2 1");
  // Below every sibling: the bottommost, element 0 of the array.
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_Z_INDEX, 0, 0));
  EXPECT_EQ(b.Children(0), "1 3 2");
  EXPECT_EQ(b.View(1).zIndex, 0);
  // A newcomer goes above its equals.
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 2, LO_LAYER_Z_INDEX, 1, 0));
  EXPECT_EQ(b.Children(0), "1 3 2");
  // Above another block: its z-index, and that block right below it.
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_ABOVE, 3, 0));
  EXPECT_EQ(b.Children(0), "3 1 2");
  EXPECT_EQ(b.View(1).zIndex, 1);
  EXPECT_EQ(b.View(1).siblingBelow, 3);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 2, LO_LAYER_BELOW, 3, 0));
  EXPECT_EQ(b.Children(0), "2 3 1");
  EXPECT_FALSE(LO_ChangeScriptLayer(b.C(), 2, LO_LAYER_ABOVE, 2, 0));
  EXPECT_FALSE(LO_ChangeScriptLayer(b.C(), 2, LO_LAYER_ABOVE, 9, 0));
}

// Beside one of its own descendants a block would become its own ancestor,
// cut off from the tree (every walk up its parents would never end): that
// is refused, and the tree stays as it was.
TEST(ScriptLayers, ABlockCannotGoBesideItsOwnDescendant) {
  Blocks b("<LAYER NAME=p>p<LAYER NAME=c>c<LAYER NAME=g>g</LAYER></LAYER></LAYER><LAYER NAME=q>q</LAYER>");
  for (int change : {LO_LAYER_ABOVE, LO_LAYER_BELOW})
    for (int32_t descendant : {2, 3}) EXPECT_FALSE(LO_ChangeScriptLayer(b.C(), 1, change, descendant, 0));
  EXPECT_EQ(b.View(1).parentId, 0);
  EXPECT_EQ(b.View(3).parentId, 2);
  // A descendant may still go beside a block outside it.
  EXPECT_TRUE(LO_ChangeScriptLayer(b.C(), 3, LO_LAYER_ABOVE, 4, 0));
  EXPECT_EQ(b.View(3).parentId, 0);
}

TEST(ScriptLayers, VisibilityMovesClipAndColour) {
  Blocks b("<LAYER NAME=p LEFT=10 TOP=10 WIDTH=100 HEIGHT=50><LAYER NAME=c>child</LAYER></LAYER>");
  LYR_Layer* p = LO_LayerOfLayerId(b.C(), 1);
  LYR_Layer* c = LO_LayerOfLayerId(b.C(), 2);
  // Hidden parent, child shown whatever its parent.
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_VISIBILITY, 1, 1));
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 2, LO_LAYER_VISIBILITY, 0, 1));
  EXPECT_EQ(LYR_HiddenFlag(p), 1);
  EXPECT_TRUE(LYR_FlagWord(c) & LYR_F_OWN_VISIBILITY);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 2, LO_LAYER_VISIBILITY, 0, 0));  // inherit
  EXPECT_FALSE(LYR_FlagWord(c) & LYR_F_OWN_VISIBILITY);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_HIDDEN, 0, 0));
  EXPECT_EQ(LYR_HiddenFlag(p), 0);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_MOVE_TO, 100, 40));
  EXPECT_EQ(b.View(1).left, 100);
  EXPECT_EQ(b.View(2).pageX, 100);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_MOVE_BY, -10, 5));
  EXPECT_EQ((std::to_string(b.View(1).left) + "," + std::to_string(b.View(1).top)), "90,45");
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_RESIZE, 70, 20));
  LO_ScriptLayerView v = b.View(1);
  EXPECT_EQ(v.clipRight - v.clipLeft, 70);
  EXPECT_EQ(v.clipBottom - v.clipTop, 20);
  EXPECT_EQ(LO_BlockClipMask(p) & (LO_CLIP_AUTO_RIGHT | LO_CLIP_AUTO_BOTTOM), 0);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_CLIP_TOP, 5, 0));
  EXPECT_EQ(b.View(1).clipTop, 5);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_BG_COLOR, 0xff0080, 0));
  ASSERT_TRUE(b.View(1).hasBgColor);
  EXPECT_EQ(b.View(1).bgColor[2], 0x80);
  ASSERT_TRUE(LO_ChangeScriptLayer(b.C(), 1, LO_LAYER_BG_COLOR, -1, 0));
  EXPECT_FALSE(b.View(1).hasBgColor);
}

}  // namespace
