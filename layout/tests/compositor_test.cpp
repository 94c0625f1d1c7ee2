// The compositor over real X regions: the layer tree's geometry and order,
// flags, groups, damage, frames and the painting order, with recording
// drawables and a frame timer the test drives.
#include <gtest/gtest.h>
#include "layout/tests/test_timers.h"

#include <map>
#include <string>
#include <vector>

#include "layout/lyrcomp.h"
#include "layout/lyrint.h"

namespace {

using lotest::RunOneTimer;

// The visitor is a plain function pointer, so the lambda may capture nothing and gets the vector
// through the void pointer.
std::vector<LYR_Rect> Rects(LYR_Region r) {
  std::vector<LYR_Rect> out;
  FE_RgnVisitRects(
      r, [](void* cl, const LYR_Rect* x) { static_cast<std::vector<LYR_Rect>*>(cl)->push_back(*x); }, &out);
  return out;
}

TEST(Region, OperationsOverXRegions) {
  // Rectangles are written top, left, bottom, right, with the last two exclusive.
  LYR_Rect a{0, 0, 10, 10}, b{5, 5, 15, 15};
  LYR_Region ra = FE_RgnFromRect(&a), rb = FE_RgnFromRect(&b), r = FE_RgnNew();
  FE_RgnOr(ra, rb, r);
  LYR_Rect box;
  FE_RgnBounds(r, &box);
  EXPECT_EQ((std::vector<int32_t>{box.top, box.left, box.bottom, box.right}), (std::vector<int32_t>{0, 0, 15, 15}));
  // Rows 0 to 5 span columns 0 to 10, rows 5 to 10 span 0 to 15, and rows 10 to 15 span 5 to 15.
  // The widths differ, so the bands cannot be merged.
  EXPECT_EQ(Rects(r).size(), 3u);  // bands: top, middle, bottom
  FE_RgnAnd(ra, rb, r);
  auto in = Rects(r);
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0].left, 5);
  EXPECT_EQ(in[0].bottom, 10);
  // The shift takes x first and then y, unlike the order inside a rectangle: left goes from 5 to
  // 105, top from 5 to 0.
  FE_RgnShift(r, 100, -5);
  FE_RgnBounds(r, &box);
  EXPECT_EQ(box.left, 105);
  EXPECT_EQ(box.top, 0);
  LYR_Region d = FE_RgnDup(ra, nullptr);
  // Both operands and the result are the same region, so this also checks that the operation may
  // write over its inputs.
  FE_RgnMinus(d, d, d);
  EXPECT_EQ(FE_RgnIsVoid(d), 1);
  EXPECT_TRUE(Rects(d).empty());
  // It has a width of 6 but no height, which makes the region void.
  LYR_Rect empty{3, 3, 3, 9};
  LYR_Region re = FE_RgnFromRect(&empty);
  EXPECT_EQ(FE_RgnIsVoid(re), 1);
  for (LYR_Region x : {ra, rb, r, d, re}) FE_RgnFree(x);
}

// ---- Recording drawables and painters ----

struct Log {
  // What the surfaces and painters did, in order, each entry starting with the surface's name and
  // a colon. Tests compare these strings, so the format must stay the same in Note, Painter and
  // PaintedLayer.
  std::vector<std::string> calls;
  // The backing surface's answer when it is asked for access; 0 plays a refusal. The window grants
  // access whatever this says.
  int grantBacking = 1;
};
// The hooks are plain function pointers and reach the log through this. It is valid only between
// SetUp and TearDown, and Note does not check it for null.
Log* gLog = nullptr;

struct SurfaceName {
  const char* name;
};

void Note(LYR_Surface* d, const std::string& what) {
  gLog->calls.push_back(std::string(static_cast<SurfaceName*>(d->clientData)->name) + ":" + what);
}

LYR_SurfaceOps RecordingOps() {
  LYR_SurfaceOps ops{};
  ops.access = [](LYR_Surface* d, int mode) {
    Note(d, "access" + std::to_string(mode));
    return std::string(static_cast<SurfaceName*>(d->clientData)->name) == "backing" ? gLog->grantBacking : 1;
  };
  ops.prepare = [](LYR_Surface* d) { Note(d, "prepare"); };
  ops.giveBack = [](LYR_Surface* d) { Note(d, "giveback"); };
  // Entered under the source surface with the target after the sign, so copying the backing to the
  // screen reads "backing:blit>window".
  ops.blit = [](LYR_Surface* from, LYR_Surface* to, LYR_Region) {
    Note(from, std::string("blit>") + static_cast<SurfaceName*>(to->clientData)->name);
  };
  return ops;
}

void Painter(LYR_Surface* d, LYR_Layer* l, LYR_Region) {
  gLog->calls.push_back(std::string(static_cast<SurfaceName*>(d->clientData)->name) + ":paint " + LYR_NameOf(l));
}

struct Fixture : ::testing::Test {
  Log log;
  SurfaceName windowName{"window"}, backingName{"backing"};
  LYR_Compositor* c = nullptr;
  LYR_Layer* root = nullptr;
  LYR_LayerHooks painted{};

  void SetUp() override {
    gLog = &log;
    lotest::ClearTimers();
    LYR_SurfaceOps ops = RecordingOps();
    // The window surface is 200 wide and 100 high, and the backing has the same size. Both share
    // one set of hooks and are told apart by their client data.
    c = LYR_NewCompositor(LYR_MakeSurface(200, 100, 0, &ops, &windowName),
                          LYR_MakeSurface(200, 100, 2, &ops, &backingName), 0, 0, 200, 100, 15);
    ASSERT_NE(c, nullptr);
    painted.paint = Painter;
    LYR_Rect all{0, 0, 100, 200};
    // The root gets no hooks, so it adds no paint entries and Paints() holds only layers that a
    // test added.
    root = LYR_MakeLayer("root", 0, 0, &all, nullptr, 0, nullptr);
    LYR_AttachRoot(c, root);
    // Drops whatever building the compositor recorded, so each test starts with an empty log.
    log.calls.clear();
  }
  void TearDown() override {
    // The compositor goes while gLog is still set, so a surface hook that runs during the release
    // still finds its log.
    LYR_FreeCompositor(c);
    lotest::ClearTimers();
    gLog = nullptr;
  }
  // Makes a recording layer at the origin of its parent, the root by default. The depth decides
  // its place among the siblings, and the mask carries the layer's flags.
  LYR_Layer* Add(const char* name, LYR_Rect box, uint32_t mask, int32_t z = 0, LYR_Layer* parent = nullptr) {
    LYR_Layer* l = LYR_MakeLayer(name, 0, 0, &box, &painted, mask, nullptr);
    LYR_LinkChildByDepth(parent ? parent : root, l, z);
    return l;
  }
  std::vector<std::string> Paints() {
    std::vector<std::string> out;
    for (auto& s : log.calls)
      if (s.find(":paint ") != std::string::npos) out.push_back(s);
    return out;
  }
};

using Tree = Fixture;

TEST_F(Tree, ByDepthStacksFrontToBackAndNewerInFront) {
  // Added out of depth order, so the expected list can only come from sorting. The two layers of
  // depth 3 show how a tie is settled.
  LYR_Layer* five = Add("five", {0, 0, 10, 10}, 0, 5);
  LYR_Layer* olderThree = Add("old3", {0, 0, 10, 10}, 0, 3);
  LYR_Layer* newerThree = Add("new3", {0, 0, 10, 10}, 0, 3);
  LYR_Layer* back = Add("back", {0, 0, 10, 10}, 0, -1);
  std::vector<LYR_Layer*> order;
  for (LYR_Layer* k = root->firstChild; k; k = LYR_BackSibling(k)) order.push_back(k);
  EXPECT_EQ(order, (std::vector<LYR_Layer*>{five, newerThree, olderThree, back}));
  // Enumeration: negative children below the parent, then the rest back to front.
  EXPECT_EQ(LYR_StepUp(back), root);
  // The whole walk upwards is back, root, old3, new3, five. LYR_StepDown goes the other way, and
  // either step gives null past the end.
  EXPECT_EQ(LYR_StepUp(root), olderThree);
  EXPECT_EQ(LYR_StepUp(olderThree), newerThree);
  EXPECT_EQ(LYR_StepUp(five), nullptr);
  EXPECT_EQ(LYR_StepDown(olderThree), root);
  EXPECT_EQ(LYR_StepDown(root), back);
  // Indexes count from the back and leave the parent out: 0 is the layer of depth -1, 3 the one of
  // depth 5, and 4 is past the last child.
  EXPECT_EQ(LYR_ChildAtBackIndex(root, 0), back);
  EXPECT_EQ(LYR_ChildAtBackIndex(root, 3), five);
  EXPECT_EQ(LYR_ChildAtBackIndex(root, 4), nullptr);
  EXPECT_EQ(LYR_SearchName(c, "new3"), newerThree);
}

TEST_F(Tree, UnlistedChildrenAreSkippedByEnumeration) {
  LYR_Layer* a = Add("a", {0, 0, 5, 5}, 0, 2);
  // Its depth of 1 puts it between the root and a, where a step up from the root would meet it if
  // it were not skipped.
  Add("hidden", {0, 0, 5, 5}, LYR_F_UNLISTED, 1);
  EXPECT_EQ(LYR_ListedChildCount(root), 1);
  EXPECT_EQ(LYR_ChildAtBackIndex(root, 0), a);
  EXPECT_EQ(LYR_StepUp(root), a);
}

TEST_F(Tree, VisibilityAndClipping) {
  LYR_Layer* parent = Add("parent", {0, 0, 50, 50}, LYR_F_KEEP_CHILDREN_INSIDE);
  LYR_PlaceLayer(parent, 10, 20);
  LYR_Layer* plain = Add("plain", {0, 0, 5, 5}, 0, 0, parent);
  LYR_Layer* own = Add("own", {0, 0, 5, 5}, LYR_F_OWN_VISIBILITY, 0, parent);
  // A hole exactly as large as the clip of its parent is still shown. The next one is 51 rows high
  // in a clip of 50, and being partly inside is not enough.
  LYR_Layer* inside = Add("inside", {0, 0, 50, 50}, LYR_F_HOLE, 0, parent);
  LYR_Layer* outside = Add("outside", {0, 0, 51, 50}, LYR_F_HOLE, 0, parent);
  // The flag makes the layer's own small box irrelevant: its clipped box is the parent's.
  LYR_Layer* takes = Add("takes", {3, 3, 4, 4}, LYR_F_TAKE_PARENT_CLIP, 0, parent);
  EXPECT_EQ(LYR_LayerOffsetX(plain), 10);
  EXPECT_EQ(LYR_LayerOffsetY(plain), 20);
  EXPECT_TRUE(inside->visible);
  EXPECT_FALSE(outside->visible);  // one pixel out of the parent's clip
  EXPECT_TRUE(LYR_RectSame(&takes->clippedBox, &parent->clippedBox));
  LYR_SetHiddenFlag(parent, 1);
  EXPECT_FALSE(plain->visible);
  EXPECT_TRUE(own->visible);
  // After a recomputation from the root too.
  LYR_ShiftLayer(root, 0, 0);
  // Offsets add up along the chain: own lies at 0 in a parent at 10 in a root now at 1, which
  // gives 11. The hidden state must survive the same pass.
  LYR_PlaceLayer(root, 1, 1);
  EXPECT_TRUE(own->visible);
  EXPECT_FALSE(plain->visible);
  EXPECT_EQ(LYR_LayerOffsetX(own), 11);
}

TEST_F(Tree, FlagWordUpdates) {
  LYR_Layer* l = Add("l", {0, 0, 5, 5}, LYR_F_SPARE_08);
  // On this layer the request is refused: the bit stays clear, and the unrelated spare bit is not
  // disturbed.
  EXPECT_EQ(LYR_UpdateLayerFlags(l, LYR_F_KEEP_CHILDREN_INSIDE, 1), 1);
  EXPECT_EQ(LYR_FlagWord(l) & LYR_F_KEEP_CHILDREN_INSIDE, 0u);
  EXPECT_EQ(LYR_FlagWord(l) & LYR_F_SPARE_08, LYR_F_SPARE_08);
  int result = -1;
  // The result is 0 as soon as one bit of the word is refused, although the solid bit of the same
  // word is set. Applying the word unchanged gives 1.
  lyr_ApplyFlagWord(l, LYR_FlagWord(l) | LYR_F_KEEP_CHILDREN_INSIDE | LYR_F_SOLID, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(LYR_FlagWord(l) & (LYR_F_KEEP_CHILDREN_INSIDE | LYR_F_SOLID), LYR_F_SOLID);  // the rest applies
  lyr_ApplyFlagWord(l, LYR_FlagWord(l), &result);
  EXPECT_EQ(result, 1);
  // Direct and buffered painting exclude each other. Setting one clears the other, so the later
  // request wins, in either order.
  LYR_UpdateLayerFlags(l, LYR_F_DIRECT_PAINT, 1);
  LYR_UpdateLayerFlags(l, LYR_F_BUFFERED_PAINT, 1);
  EXPECT_EQ(LYR_FlagWord(l) & (LYR_F_DIRECT_PAINT | LYR_F_BUFFERED_PAINT), LYR_F_BUFFERED_PAINT);
  LYR_UpdateLayerFlags(l, LYR_F_DIRECT_PAINT, 1);
  EXPECT_EQ(LYR_FlagWord(l) & (LYR_F_DIRECT_PAINT | LYR_F_BUFFERED_PAINT), LYR_F_DIRECT_PAINT);
  EXPECT_EQ(LYR_UpdateLayerFlags(l, LYR_F_CONCEALED, 0), 0);
  // The concealed bit and the hidden flag are one state, and visibility follows at once, without
  // waiting for a repaint.
  LYR_UpdateLayerFlags(l, LYR_F_CONCEALED, 1);
  EXPECT_EQ(LYR_HiddenFlag(l), 1);
  EXPECT_FALSE(l->visible);
  // Top 5 lies below bottom 2, and left 9 is right of right 3. Storing the box swaps each pair
  // into order, which gives 2, 3, 5, 9.
  LYR_Rect backwards{5, 9, 2, 3};
  LYR_StoreBox(l, &backwards);
  LYR_Rect got;
  LYR_FetchBox(l, &got);
  EXPECT_EQ(got.right, 9);
  EXPECT_EQ(got.bottom, 5);
}

TEST_F(Tree, FreeingAParentLeavesNoChildPointingAtIt) {
  LYR_Layer* parent = Add("parent", {0, 0, 50, 50}, 0);
  LYR_Layer* a = Add("a", {0, 0, 5, 5}, 0, 0, parent);
  LYR_Layer* b = Add("b", {0, 0, 5, 5}, 0, 0, parent);
  int destroyed = 0;
  LYR_LayerHooks hooks{};
  hooks.destroy = [](LYR_Layer* l) { ++*static_cast<int*>(LYR_OwnerData(l)); };
  // The destroy hook finds its counter through the layer's client data, so this has to be set
  // before the layer is freed.
  parent->clientData = &destroyed;
  LYR_ReplaceHooks(parent, &hooks);
  uint32_t generation = c->generation;
  LYR_FreeLayer(parent);
  EXPECT_EQ(destroyed, 1);
  // Freeing the parent counts as one change of the tree, though two children are cut loose with
  // it.
  EXPECT_EQ(c->generation, generation + 1);
  EXPECT_EQ(LYR_ParentOf(a), nullptr);
  EXPECT_EQ(LYR_ParentOf(b), nullptr);
  EXPECT_EQ(LYR_FrontSibling(b), nullptr);
  // The children were detached, not freed with their parent, and no longer hang under the root.
  // The test has to free them itself.
  LYR_FreeLayer(a);
  LYR_FreeLayer(b);
}

TEST_F(Tree, GroupsHideAndShowTogether) {
  LYR_Layer* a = Add("a", {0, 0, 5, 5}, 0);
  LYR_Layer* b = Add("b", {0, 0, 5, 5}, 0);
  static const char kBlink[] = "blink";
  // Joining gives 1 for the first member of a set and 0 for a later one.
  EXPECT_EQ(LYR_JoinSet(c, a, kBlink), 1);
  EXPECT_EQ(LYR_JoinSet(c, b, kBlink), 0);
  std::vector<LYR_Layer*> seen;
  LYR_VisitSet(
      c, kBlink,
      [](LYR_Layer* l, void* cl) {
        static_cast<std::vector<LYR_Layer*>*>(cl)->push_back(l);
        return 1;
      },
      &seen);
  // The newest member is visited first.
  EXPECT_EQ(seen, (std::vector<LYR_Layer*>{b, a}));
  LYR_HideSet(c, kBlink);
  EXPECT_FALSE(a->visible || b->visible);
  LYR_ShowSet(c, kBlink);
  EXPECT_TRUE(a->visible && b->visible);
  LYR_LeaveSet(c, a, kBlink);
  LYR_LeaveSet(c, b, kBlink);
  // With both members gone there is nothing to visit: the result is 1, and the null visitor is
  // never called.
  EXPECT_EQ(LYR_VisitSet(c, kBlink, nullptr, nullptr), 1);
  EXPECT_EQ(LYR_GroupHash(""), 0u);
  // The hash shifts by four bits for each character and then mixes the character in: 0x610 ^ 0x62
  // = 0x672.
  EXPECT_EQ(LYR_GroupHash("ab"), (uint32_t{'a'} << 4) ^ 'b');
}

using Paint = Fixture;

TEST_F(Paint, DamageOutsideTheWindowSchedulesNothing) {
  LYR_EnablePainting(c, 1);
  // Enabling leaves a frame timer running. It is run until it stops by itself, so a timer pending
  // later must come from the damage under test.
  RunOneTimer();
  while (RunOneTimer()) {
  }
  ASSERT_EQ(lotest::PendingTimers(), 0);
  LYR_Rect far{500, 500, 600, 600};
  LYR_DamageDocRect(c, &far, 0);
  EXPECT_EQ(lotest::PendingTimers(), 0);
  EXPECT_EQ(FE_RgnIsVoid(c->updateRegion), 1);
  LYR_Rect near{50, 150, 600, 600};
  LYR_DamageDocRect(c, &near, 0);
  EXPECT_EQ(lotest::PendingTimers(), 1);
  LYR_Rect box;
  FE_RgnBounds(c->updateRegion, &box);
  EXPECT_EQ(box.bottom, 100);  // cut to the window
  EXPECT_EQ(box.right, 200);
}

// A painter that shows another layer the first time it runs, as layout
// shows an image's layer when it first draws the image.
LYR_Layer* gShowOnPaint = nullptr;
// Records the paint first and then changes the tree in the middle of a repaint.
void ShowingPainter(LYR_Surface* d, LYR_Layer* l, LYR_Region r) {
  Painter(d, l, r);
  if (LYR_Layer* other = gShowOnPaint) {
    // Cleared before the layer is shown, so a later run of this painter is an ordinary one.
    gShowOnPaint = nullptr;
    LYR_SetHiddenFlag(other, 0);
  }
}

// Looks for an entry ending in ":paint " and the name, whatever surface it went to. The 7 is the
// length of ":paint ", and comparing the whole tail keeps "a" from matching a longer name.
bool PaintedLayer(const Log& log, const std::string& name) {
  for (const std::string& call : log.calls)
    if (call.size() > name.size() + 7 &&
        call.compare(call.size() - name.size() - 7, std::string::npos, ":paint " + name) == 0)
      return true;
  return false;
}

TEST_F(Paint, ChangesWhileADocumentOpensDoNotWaitForTheNextFrame) {
  LYR_Layer* a = Add("a", {0, 0, 10, 10}, 0);
  LYR_Layer* b = Add("b", {20, 20, 30, 30}, 1);  // hidden
  // Replaces the hook in this layer's own copy, so b keeps the plain recording painter.
  a->callbacks.paint = ShowingPainter;
  LYR_EnablePainting(c, 1);
  ASSERT_TRUE(RunOneTimer());  // the first frame; the next one waits a period
  ASSERT_NE(c->frameTimer, 0u);

  // Damage at once: a repaint at the next turn of the loop.
  log.calls.clear();
  LYR_Rect r{0, 0, 5, 5};
  LYR_DamageLayerRect(c, a, &r, 0);
  ASSERT_NE(c->promptTimer, 0u);
  EXPECT_EQ(lotest::TimerDelay(c->promptTimer), 0);
  LYR_DamageLayerRect(c, a, &r, 0);  // one prompt repaint takes both
  // The frame timer and one prompt timer; the second damage started no third.
  EXPECT_EQ(lotest::PendingTimers(), 2);
  gShowOnPaint = b;
  RtTime before = PR_TimeNow();
  ASSERT_TRUE(lotest::RunTimer(c->promptTimer));
  // Time already spent inside the repaint shortens the delay that is left, so it is added back
  // below, plus 1 for the cut to whole milliseconds. If painting took 3 ms, a remaining delay of
  // 13 passes, since 13 + 3 + 1 is at least 16.
  int64_t spentMs = (PR_TimeNow() - before) / 1000;
  EXPECT_TRUE(PaintedLayer(log, "a"));
  EXPECT_FALSE(PaintedLayer(log, "b"));

  // The painter showed b: painted promptly too, but no sooner than a frame
  // after the prompt repaint, so painters cannot spin the loop.
  ASSERT_NE(c->promptTimer, 0u);
  EXPECT_GE(lotest::TimerDelay(c->promptTimer) + spentMs + 1, 16);
  EXPECT_LE(lotest::TimerDelay(c->promptTimer), 17);
  log.calls.clear();
  ASSERT_TRUE(lotest::RunTimer(c->promptTimer));
  EXPECT_TRUE(PaintedLayer(log, "b"));

  // Once the frame timer has run idle the document is open: changes keep
  // the timer's cadence again.
  while (RunOneTimer()) {
  }
  // The timer had stopped, so this damage starts it again, and the single pending timer is the
  // frame timer.
  LYR_DamageLayerRect(c, a, &r, 0);
  EXPECT_EQ(lotest::PendingTimers(), 1);
  ASSERT_TRUE(RunOneTimer());
  // The same damage right after a frame led to a prompt repaint while the document was opening.
  // Now it waits for the frame timer.
  LYR_DamageLayerRect(c, a, &r, 0);
  EXPECT_EQ(c->promptTimer, 0u);
  EXPECT_EQ(lotest::PendingTimers(), 1);

  // A new document opens promptly again; disabling drops the prompt.
  LYR_EnablePainting(c, 0);
  EXPECT_EQ(lotest::PendingTimers(), 0);
  LYR_EnablePainting(c, 1);
  ASSERT_TRUE(RunOneTimer());
  LYR_DamageLayerRect(c, a, &r, 0);
  EXPECT_NE(c->promptTimer, 0u);
  LYR_EnablePainting(c, 0);
  EXPECT_EQ(c->promptTimer, 0u);
  EXPECT_EQ(lotest::PendingTimers(), 0);
}

TEST_F(Paint, SixthIdleFrameStopsTheTimer) {
  Add("a", {0, 0, 10, 10}, 0);
  LYR_EnablePainting(c, 1);
  ASSERT_EQ(lotest::PendingTimers(), 1);
  int runs = 0;
  while (RunOneTimer()) ++runs;
  // Painting on enable took the damage; then six idle runs.
  EXPECT_EQ(runs, 6);
  EXPECT_EQ(c->frameTimer, 0u);
  // With a rate of 0 damage is still collected but starts no timer. It waits for an explicit
  // LYR_PaintNow, which gives 1 if it painted and 0 once nothing is left.
  LYR_SetFramesPerSecond(c, 0);
  LYR_Rect r{0, 0, 5, 5};
  LYR_DamageDocRect(c, &r, 0);
  EXPECT_EQ(lotest::PendingTimers(), 0);
  EXPECT_EQ(LYR_PaintNow(c), 1);
  EXPECT_EQ(LYR_PaintNow(c), 0);
}

TEST_F(Paint, OpaqueLayerInFrontHidesTheOneBehind) {
  // The solid box covers the other one completely, so no part of the layer behind is left to
  // paint.
  Add("front", {0, 0, 50, 50}, LYR_F_SOLID, 2);
  Add("behind", {10, 10, 40, 40}, 0, 1);
  LYR_PaintNow(c);
  EXPECT_EQ(Paints(), (std::vector<std::string>{"window:paint front"}));
  EXPECT_EQ(c->backingReady, 0);  // no buffered layer: backing never prepared
}

TEST_F(Paint, TransparentLayersPaintBackToFront) {
  // The front layer lets what is behind show through, so the solid layer must be drawn first,
  // although it is farther back.
  Add("front", {0, 0, 50, 50}, 0, 2);
  Add("behind", {10, 10, 40, 40}, LYR_F_SOLID, 1);
  LYR_PaintNow(c);
  EXPECT_EQ(Paints(), (std::vector<std::string>{"window:paint behind", "window:paint front"}));
}

TEST_F(Paint, DirectLayerBehindABufferedOneGoesOffscreen) {
  Add("front", {0, 0, 50, 50}, LYR_F_BUFFERED_PAINT, 2);
  // Alone this layer would go to the window. The buffered layer in front is composed offscreen and
  // needs the pixels beneath it, so both go to the backing, which is then copied.
  Add("direct", {0, 0, 50, 50}, LYR_F_DIRECT_PAINT | LYR_F_SOLID, 1);
  LYR_PaintNow(c);
  EXPECT_EQ(Paints(), (std::vector<std::string>{"backing:paint direct", "backing:paint front"}));
  EXPECT_EQ(c->backingReady, 1);
  EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "backing:blit>window"), log.calls.end());
  EXPECT_EQ(c->offscreenOn, 0);  // forced for that repaint only
}

TEST_F(Paint, RefusedBackingPaintsIntoTheWindow) {
  log.grantBacking = 0;
  LYR_SetBufferMode(c, 1);
  Add("a", {0, 0, 50, 50}, LYR_F_SOLID);
  LYR_PaintNow(c);
  EXPECT_EQ(Paints(), (std::vector<std::string>{"window:paint a"}));
  // A refusal changes only where this repaint went. The mode that was asked for is kept.
  EXPECT_EQ(LYR_BufferMode(c), 1);
  LYR_SetBufferMode(c, 0);
  EXPECT_EQ(LYR_BufferMode(c), 0);
  LYR_SetBufferMode(c, 2);
  EXPECT_EQ(LYR_BufferMode(c), 2);
}

// The rectangles of a region do not overlap, so their areas can be added up. The product is taken
// in 64 bits.
int64_t Area(LYR_Region r) {
  int64_t area = 0;
  for (const LYR_Rect& x : Rects(r)) area += int64_t{x.right - x.left} * (x.bottom - x.top);
  return area;
}

TEST_F(Paint, MovingDamagesOldAndNewGrowingOnlyTheNewStrip) {
  // Static, so that the lambda can use it without a capture and still convert to a plain function
  // pointer.
  static int64_t painted = 0;
  LYR_LayerHooks bgHooks{};
  bgHooks.paint = [](LYR_Surface*, LYR_Layer*, LYR_Region r) { painted = Area(r); };
  LYR_Rect all{0, 0, 100, 200};
  // Solid and as large as the window, so the region its painter receives is the whole damage, and
  // its area measures it. Layer a is transparent and takes nothing away from it.
  LYR_Layer* bg = LYR_MakeLayer("bg", 0, 0, &all, &bgHooks, LYR_F_SOLID, nullptr);
  LYR_LinkChildByDepth(root, bg, 0);
  LYR_Layer* a = Add("a", {0, 0, 10, 10}, 0, 1);
  LYR_PaintNow(c);
  EXPECT_EQ(painted, 200 * 100);
  LYR_PlaceLayer(a, 50, 0);
  ASSERT_EQ(LYR_PaintNow(c), 1);
  // The old box at 0 and the new one at 50 do not overlap, so their 100 pixels each add up.
  EXPECT_EQ(painted, 2 * 100);  // old and new boxes
  LYR_SizeLayer(a, 20, 10);
  ASSERT_EQ(LYR_PaintNow(c), 1);
  EXPECT_EQ(painted, 100);  // only the strip newly covered
  LYR_SetHiddenFlag(a, 1);
  // Reset so that the area of the resize cannot be taken for the result of hiding.
  painted = 0;
  LYR_Rect inside{0, 0, 5, 5};
  // These 5 by 5 pixels lie inside the box that hiding has already damaged, so the total stays at
  // 200.
  LYR_DamageLayerRect(c, a, &inside, 1);  // was visible at the last repaint
  LYR_PaintNow(c);
  EXPECT_EQ(painted, 20 * 10);  // the hidden layer's box
  LYR_PaintNow(c);
  painted = 0;
  LYR_DamageLayerRect(c, a, &inside, 0);  // invisible then and now: ignored
  EXPECT_EQ(LYR_PaintNow(c), 0);
}

TEST_F(Paint, ScrollingMovesPendingDamage) {
  LYR_PaintNow(c);  // takes the damage of attaching the root
  LYR_Rect r{10, 10, 20, 20};
  LYR_DamageDocRect(c, &r, 0);
  // Pending damage is kept in window coordinates. When the view moves by 5, the document pixels at
  // 10 appear at 5, and their damage has to follow them.
  LYR_SetViewOrigin(c, 5, 5);
  LYR_Rect box;
  FE_RgnBounds(c->updateRegion, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.top, 5);
  LYR_SetViewOrigin(c, 5 + 40000, 5);  // too far: damage stays where it was
  FE_RgnBounds(c->updateRegion, &box);
  EXPECT_EQ(box.left, 5);
}

TEST(VisitRegionRects, CompactAreasComeAsOneBox) {
  // Far apart, two boxes cover little of their hull: each comes on its own.
  LYR_Rect a{0, 0, 40, 40}, b{1000, 1000, 1040, 1040}, near{0, 200, 40, 240};
  // These cover only 200 of the 3600 pixels of their hull, yet come as one box, since the hull
  // itself is small. For a and b the hull is 1040 by 1040, of which 3200 pixels are covered.
  LYR_Rect tiny{0, 0, 10, 10}, tiny2{50, 50, 60, 60};
  struct Case {
    LYR_Rect x, y;
    size_t calls;
  } cases[] = {{a, b, 2}, {a, near, 1}, {tiny, tiny2, 1}, {a, a, 1}};
  for (const Case& k : cases) {
    LYR_Region r = FE_RgnFromRect(&k.x), s = FE_RgnFromRect(&k.y);
    // The result goes into r, which is also an operand. For the last case both boxes are the same,
    // and the union is that one box.
    FE_RgnOr(r, s, r);
    size_t n = 0;
    LYR_VisitRegionRects(
        r, [](void* cl, const LYR_Rect*) { ++*static_cast<size_t*>(cl); }, &n);
    EXPECT_EQ(n, k.calls);
    FE_RgnFree(r);
    FE_RgnFree(s);
  }
}

}  // namespace

// Layers a page puts at the far ends of the coordinates move up to the
// edge, never round to the other side.
TEST(Rects, MovesStopAtTheEdgesOfTheCoordinates) {
  LYR_Rect r{-10, INT32_MAX - 5, 10, INT32_MAX};
  // The arguments are x and then y. Each edge is held on its own, so a rectangle can shrink: left
  // and right meet at INT32_MAX, while bottom, at 10 - 2^31, still fits and is exact.
  LYR_RectMove(&r, 1000000000, INT32_MIN);
  EXPECT_EQ(r.left, INT32_MAX);
  EXPECT_EQ(r.right, INT32_MAX);
  EXPECT_EQ(r.top, INT32_MIN);
  EXPECT_EQ(r.bottom, INT32_MIN + 10);
  LYR_Rect s{1000000000, -1000000000, 2000000000, 0};
  // The same in the other directions: left would be -3000000000 and is held at INT32_MIN, while
  // right, at -2000000000, fits. Top and bottom both pass the upper end and meet there.
  LYR_RectMove(&s, -2000000000, 2000000000);
  EXPECT_EQ(s.left, INT32_MIN);
  EXPECT_EQ(s.right, -2000000000);
  EXPECT_EQ(s.top, INT32_MAX);
  EXPECT_EQ(s.bottom, INT32_MAX);
  // An ordinary move is exact and keeps the size.
  LYR_Rect t{1, 2, 3, 4};
  LYR_RectMove(&t, -2, 5);
  EXPECT_TRUE((t.top == 6 && t.left == 0 && t.bottom == 8 && t.right == 2));
}
