// Event routing over a real layer tree: which layer takes an event, with
// which coordinates, and the enter, leave, focus and blur traffic it causes.
#include <gtest/gtest.h>
#include "layout/tests/test_timers.h"

#include <string>
#include <vector>

#include "layout/lyrcomp.h"

namespace {

// The script for one layer, kept as its owner data and read back by Record. A test changes the
// answers between events through Of.
struct Answer {
  const char* name;
  int result = 1;       // for ordinary events
  int focusResult = 1;  // for focus offers
};

// A hook is a plain function with no fixture to reach, so the log goes through this pointer.
// Record uses it unchecked, so it must point at a live vector whenever an event can be sent.
std::vector<std::string>* gSeen = nullptr;

// Indexed by event number, so the order of the names must follow the LYR_EV_ values; a number past
// the end reads as "?".
const char* TypeName(uint32_t t) {
  static const char* names[] = {"down", "up", "double", "move", "keydown", "keyup", "enter", "leave", "focus", "blur"};
  return t < 10 ? names[t] : "?";
}

int Record(LYR_Layer* l, LYR_Event* e) {
  auto* a = static_cast<Answer*>(LYR_OwnerData(l));
  std::string s = std::string(a->name) + ":" + TypeName(e->type);
  // Pointer and key events log the coordinates the layer receives, as in "child:down@10,10";
  // enter, leave, focus and blur log no position. The comparison relies on LYR_EV_KEY_UP being
  // numbered after the other positioned events.
  if (e->type <= LYR_EV_KEY_UP) s += "@" + std::to_string(e->x) + "," + std::to_string(e->y);
  gSeen->push_back(s);
  // Focus offers have their own answer, so a layer can take a press and still refuse the focus.
  return e->type == LYR_EV_FOCUS ? a->focusResult : a->result;
}

struct Route : ::testing::Test {
  std::vector<std::string> seen;
  LYR_Compositor* c = nullptr;
  LYR_Layer* root = nullptr;
  LYR_LayerHooks hooks{};
  Answer rootAnswer{"root"};
  std::vector<Answer*> answers;

  void SetUp() override {
    gSeen = &seen;
    lotest::ClearTimers();
    LYR_SurfaceOps ops{};
    ops.access = [](LYR_Surface*, int) { return 1; };
    c = LYR_NewCompositor(LYR_MakeSurface(300, 300, 0, &ops, nullptr), nullptr, 0, 0, 300, 300, 15);
    ASSERT_NE(c, nullptr);
    hooks.event = Record;
    LYR_Rect all{0, 0, 300, 300};
    root = LYR_MakeLayer("root", 0, 0, &all, &hooks, 0, &rootAnswer);
    LYR_AttachRoot(c, root);
  }
  // The layers hold raw pointers to the answers, and Record needs gSeen, so the compositor goes
  // first: a hook called while it is freed still finds both.
  void TearDown() override {
    LYR_FreeCompositor(c);
    for (Answer* a : answers) delete a;
    lotest::ClearTimers();
    gSeen = nullptr;
  }
  // A layer at (x, y) in its parent, w by h, clipping nothing.
  LYR_Layer* Add(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, LYR_Layer* parent = nullptr, int z = 0) {
    // Both answers start at 1, so a new layer takes each event until a test says otherwise. The
    // answers list owns the object, since the layer keeps just a pointer.
    auto* a = new Answer{name};
    answers.push_back(a);
    LYR_Rect box{0, 0, h, w};
    LYR_Layer* l = LYR_MakeLayer(name, x, y, &box, &hooks, 0, a);
    LYR_LinkChildByDepth(parent ? parent : root, l, z);
    return l;
  }
  Answer* Of(LYR_Layer* l) { return static_cast<Answer*>(LYR_OwnerData(l)); }
  // The default button is the first one, which also moves the focus; tests that want a press
  // without that pass 2 or 3.
  int Send(uint32_t type, int32_t x, int32_t y, intptr_t which = 1) {
    LYR_Event e{};
    e.type = type;
    e.x = x;
    e.y = y;
    e.which = which;
    return LYR_RouteEvent(c, &e);
  }
};

TEST_F(Route, ChildOutsideItsParentTakesThePressRelativeToItself) {
  LYR_Layer* parent = Add("parent", 10, 10, 50, 50);
  Add("child", 80, 0, 40, 40, parent);  // at 90..130 in the document, outside the parent's box
  seen.clear();
  // The child's origin is 10+80 = 90 across and 10+0 = 10 down, so the press at 100,20 reaches it
  // as 10,10.
  EXPECT_EQ(Send(LYR_EV_MOUSE_DOWN, 100, 20, 2), 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "child:down@10,10");
}

TEST_F(Route, ZeroAnswerFallsThroughToLayersBehindThenParent) {
  LYR_Layer* back = Add("back", 0, 0, 100, 100, nullptr, 1);
  LYR_Layer* front = Add("front", 0, 0, 100, 100, nullptr, 2);
  Of(front)->result = 0;
  seen.clear();
  // The higher depth is asked first. Single entries are compared instead of the whole log, because
  // a move that is taken can add enter and leave lines after it.
  Send(LYR_EV_MOUSE_MOVE, 5, 5);
  EXPECT_EQ(seen[0], "front:move@5,5");
  EXPECT_EQ(seen[1], "back:move@5,5");
  Of(back)->result = 0;
  seen.clear();
  Send(LYR_EV_MOUSE_MOVE, 5, 5);
  EXPECT_EQ((std::vector<std::string>{seen[0], seen[1], seen[2]}),
            (std::vector<std::string>{"front:move@5,5", "back:move@5,5", "root:move@5,5"}));
  // Nobody answering gives 0; a hidden layer takes nothing at all.
  rootAnswer.result = 0;
  LYR_SetHiddenFlag(front, 1);
  seen.clear();
  EXPECT_EQ(Send(LYR_EV_MOUSE_MOVE, 5, 5), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"back:move@5,5", "root:move@5,5"}));
}

TEST_F(Route, GrabTakesPressesAnywhereRelativeToItself) {
  LYR_Layer* g = Add("grab", 50, 60, 10, 10);
  Add("other", 200, 200, 50, 50);
  ASSERT_EQ(LYR_SetMouseCapture(c, g), 1);
  EXPECT_TRUE(LYR_HasMouseCapture(c, g));
  seen.clear();
  Send(LYR_EV_MOUSE_DOWN, 210, 220, 3);
  // Far outside the 10 by 10 box, yet still measured from the layer's origin: 210-50 = 160 and
  // 220-60 = 160.
  EXPECT_EQ(seen.front(), "grab:down@160,160");
  LYR_SetMouseCapture(c, nullptr);
  seen.clear();
  Send(LYR_EV_MOUSE_DOWN, 210, 220, 3);
  EXPECT_EQ(seen.front(), "other:down@10,20");
  EXPECT_EQ(LYR_SetMouseCapture(nullptr, g), 0);
}

TEST_F(Route, KeysGoToTheFocusWhereverThePointer) {
  LYR_Layer* a = Add("a", 0, 0, 50, 50);
  Add("b", 100, 100, 50, 50);
  seen.clear();
  Send(LYR_EV_KEY_DOWN, 120, 120, 'x');  // no focus: by position
  EXPECT_EQ(seen, (std::vector<std::string>{"b:keydown@20,20"}));
  Send(LYR_EV_MOUSE_DOWN, 10, 10, 1);  // first button focuses a
  EXPECT_EQ(LYR_KeyHolder(c), a);
  EXPECT_TRUE(LYR_HoldsKeys(c, a));
  seen.clear();
  // The same point that reached b as 20,20 now goes to a, whose origin is 0,0, so the coordinates
  // stay 120,120 even though they lie outside it.
  Send(LYR_EV_KEY_UP, 120, 120, 'x');
  EXPECT_EQ(seen, (std::vector<std::string>{"a:keyup@120,120"}));
}

TEST_F(Route, MovingIntoAChildSendsNoLeaveToTheParent) {
  LYR_Layer* parent = Add("parent", 0, 0, 100, 100);
  Add("child", 10, 10, 20, 20, parent);
  // Puts the pointer in the parent first; the lines this logs are cleared so that only the step
  // into the child is compared.
  Send(LYR_EV_MOUSE_MOVE, 80, 80);
  seen.clear();
  Send(LYR_EV_MOUSE_MOVE, 15, 15);
  EXPECT_EQ(seen, (std::vector<std::string>{"child:move@5,5", "child:enter"}));
  seen.clear();
  Send(LYR_EV_MOUSE_MOVE, 200, 200);  // out to the root: only the two are left
  EXPECT_EQ(seen, (std::vector<std::string>{"root:move@200,200", "parent:leave", "child:leave"}));
}

TEST_F(Route, FocusMovesOnlyOnFirstButtonAndARefusalKeepsTheOld) {
  LYR_Layer* a = Add("a", 0, 0, 50, 50);
  LYR_Layer* b = Add("b", 100, 100, 50, 50);
  Send(LYR_EV_MOUSE_DOWN, 10, 10, 1);
  ASSERT_EQ(LYR_KeyHolder(c), a);
  seen.clear();
  Send(LYR_EV_MOUSE_DOWN, 110, 110, 3);
  EXPECT_EQ(LYR_KeyHolder(c), a);
  Of(b)->focusResult = 0;
  seen.clear();
  // b takes the press but turns down the focus offer that follows it.
  Send(LYR_EV_MOUSE_DOWN, 110, 110, 1);
  EXPECT_EQ(LYR_KeyHolder(c), a);
  EXPECT_EQ(seen, (std::vector<std::string>{"b:down@10,10", "b:focus"}));  // no blur for a
  Of(b)->focusResult = 1;
  seen.clear();
  Send(LYR_EV_MOUSE_DOWN, 110, 110, 1);
  EXPECT_EQ(LYR_KeyHolder(c), b);
  // The new layer is offered the focus before the old one hears of it, so blur comes last and only
  // after an acceptance.
  EXPECT_EQ(seen, (std::vector<std::string>{"b:down@10,10", "b:focus", "a:blur"}));
}

LYR_Layer* gVictim = nullptr;
// Unlinks before freeing, so the parent keeps no pointer to the freed layer. Clearing gVictim also
// shows the test that the hook really ran.
int FreesAnother(LYR_Layer*, LYR_Event*) {
  LYR_UnlinkChild(LYR_ParentOf(gVictim), gVictim);
  LYR_FreeLayer(gVictim);
  gVictim = nullptr;
  return 0;
}

TEST_F(Route, AHandlerThatFreesALayerEndsTheRouting) {
  LYR_Layer* killer = Add("killer", 0, 0, 50, 50, nullptr, 2);
  gVictim = Add("victim", 0, 0, 50, 50, nullptr, 1);
  LYR_LayerHooks h{};
  h.event = FreesAnother;
  LYR_ReplaceHooks(killer, &h);
  seen.clear();
  // The hook itself answers 0, which would normally pass the press on to the victim behind it; the
  // freed layer stops that, and the event counts as taken.
  EXPECT_EQ(Send(LYR_EV_MOUSE_DOWN, 5, 5), 1);
  EXPECT_TRUE(seen.empty());  // neither the freed layer nor the root was called
  EXPECT_EQ(gVictim, nullptr);
}

}  // namespace
