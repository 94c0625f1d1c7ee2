// Layer events to scripts: which compositor events become script events
// and which run the view's default action at once, with the script thread
// replaced by a recording double of the posting call.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "docscript/lkevent.h"
#include "layout/layout.h"
#include "layout/lolayers.h"
#include "layout/lyrcomp.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feservice.h"

namespace {
struct Seen {
  std::vector<std::string> calls;
  std::vector<std::string> posted;  // kinds handed to scripting
  int completionStatus = 0;
};
Seen* gSeen = nullptr;
uint32_t gCaptureMask = 0;  // what the window's script captures
}  // namespace

// The window's script state is not built here: the test says what it captures,
// and notes which events are posted to scripting.
extern "C" uint32_t __wrap__Z21lk_ContextCaptureMaskP11ViewContext(ViewContext*) { return gCaptureMask; }
extern "C" int __real__Z19lk_PostElementEventP11ViewContextP7LO_ItemP8lk_EventPFvS0_S2_jPviES5_(ViewContext*, LO_Item*,
                                                                                                lk_Event*,
                                                                                                lk_EventCompletion,
                                                                                                void*);
extern "C" int __wrap__Z19lk_PostElementEventP11ViewContextP7LO_ItemP8lk_EventPFvS0_S2_jPviES5_(
    ViewContext* c, LO_Item* element, lk_Event* e, lk_EventCompletion completion, void* closure) {
  if (gSeen && e) gSeen->posted.push_back(lk_EventName(e->type));
  return __real__Z19lk_PostElementEventP11ViewContextP7LO_ItemP8lk_EventPFvS0_S2_jPviES5_(c, element, e, completion,
                                                                                          closure);
}

static int TestLayerEventDefault(ViewContext*, LYR_Layer*, LYR_Event* e) {
  if (gSeen) gSeen->calls.push_back("default:" + std::to_string(e->type));
  return 1;
}

namespace {

using lotest::TestView;

struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  Seen seen;
  TestView view;
  Window() {
    gSeen = &seen;
    c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
    view.context.compositor = c;
    view.ops.drawText = [](ViewContext*, int, LO_Item*) {};
    view.ops.eraseBackground = [](ViewContext*, int, int32_t, int32_t, uint32_t, uint32_t, void*) {};
  }
  ~Window() {
    view.context.compositor = nullptr;
    LYR_FreeCompositor(c);
    gSeen = nullptr;
  }
  int Send(uint32_t type, int32_t x, int32_t y, void* record = nullptr, int32_t size = 0, int keyPressOnly = 0) {
    LYR_Event e{};
    e.type = type;
    e.x = x;
    e.y = y;
    e.which = 1;
    e.feEvent = record;
    e.feEventSize = size;
    e.keyPressOnly = keyPressOnly;
    return LYR_RouteEvent(c, &e);
  }
};

TEST(LayerEvents, BodyTakesMouseAndKeyEventsAndRunsTheDefaultOnce) {
  Window w;
  w.view.Load("<a href=\"http://h/x\">link</a> and plain text");
  LYR_SetFramesPerSecond(w.c, 0);
  LO_SetDocumentSize(&w.view.context, 600, 300);
  // A press on the link (no script captures): the default runs once; then
  // the body, now under the mouse, is entered and offered the focus, which
  // for layer id 0 are default actions too.
  EXPECT_EQ(w.Send(LYR_EV_MOUSE_DOWN, 5, 5), 1);
  EXPECT_EQ(w.seen.calls, (std::vector<std::string>{"default:0", "default:6", "default:8"}));
  // A move with no button held and no capture: straight to the default.
  w.seen.calls.clear();
  w.Send(LYR_EV_MOUSE_MOVE, 200, 5);
  EXPECT_EQ(w.seen.calls, (std::vector<std::string>{"default:3"}));
  // A key press: keydown goes without completion, keypress completes into
  // the default with the front end's record copied intact.
  w.seen.calls.clear();
  int32_t record[4] = {7, 8, 9, 10};
  w.Send(LYR_EV_KEY_DOWN, 5, 5, record, sizeof record);
  EXPECT_EQ(w.seen.calls, (std::vector<std::string>{"default:4"}));
  // Entering the body (layer id 0) is no script event: the default.
  w.seen.calls.clear();
  w.Send(LYR_EV_MOUSE_ENTER, 5, 5);
  EXPECT_EQ(w.seen.calls, (std::vector<std::string>{"default:6"}));
}

TEST(LayerEvents, AKindTheWindowCapturesGoesToScripting) {
  Window w;
  w.view.Load("<a href=\"http://h/x\">link</a> and plain text");
  LYR_SetFramesPerSecond(w.c, 0);
  LO_SetDocumentSize(&w.view.context, 600, 300);
  w.Send(LYR_EV_MOUSE_MOVE, 200, 5);
  w.Send(LYR_EV_MOUSE_DOWN, 5, 5);
  EXPECT_TRUE(w.seen.posted.empty());
  // Captured, a move and a press on a plain link go to scripting; with no
  // script thread they complete unhandled, into the default.
  gCaptureMask = LK_MOUSEMOVE | LK_MOUSEDOWN;
  w.seen.calls.clear();
  w.Send(LYR_EV_MOUSE_MOVE, 210, 5);
  EXPECT_EQ(w.seen.posted, (std::vector<std::string>{"mousemove"}));
  EXPECT_EQ(w.seen.calls, (std::vector<std::string>{"default:3"}));
  w.Send(LYR_EV_MOUSE_DOWN, 5, 5);
  EXPECT_EQ(w.seen.posted, (std::vector<std::string>{"mousemove", "mousedown"}));
  gCaptureMask = 0;
}

TEST(LayerEvents, InflowBlocksLetEventsThrough) {
  LYR_Event e{};
  EXPECT_EQ(LO_IgnoreLayerEvent(nullptr, &e), 0);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_DocViewOps ops = {};
    ops.layerEventDefault = TestLayerEventDefault;
    FE_InstallDocViewOps(ops);
  }
});
