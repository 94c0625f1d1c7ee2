// Pointer actions of a document view under Xvfb: presses, drags and
// releases through the drawing area's X actions, with layout's hit test and
// link highlighting doubled (the test link wraps them) and the loads the
// view asks for recorded.
#include "xview/tests/xvfixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "docscript/lkscript.h"
#include "layout/layout.h"
#include "layout/lyrcomp.h"
#include "net/neturl.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xview/xvevent.h"
#include "xview/xvscroll.h"

namespace {
// Loads, saves and new windows go into this one list, told apart by prefix: the bare address,
// "save:" or "new:". Comparing the whole list therefore also proves that no other kind of load was
// asked for.
std::vector<std::string> gLoads;
std::vector<std::string> gFlashes;
std::vector<LO_Item*> gElements;
LO_Item* gForced = nullptr;  // answered wherever the point is
}  // namespace

// The name is the mangled C++ symbol behind the linker's --wrap prefix, and extern "C" keeps it
// from being mangled again. If the real function's signature changes, the symbol spelled here must
// change with it.
extern "C" LO_Item* __wrap__Z17LO_HitTestElementP11ViewContextiiPv(ViewContext*, int32_t x, int32_t y, void*) {
  if (gForced) return gForced;
  // Boxes are half-open: the link at x 10 with width 50 is hit from 10 to 59. Where boxes overlap,
  // the earlier entry wins.
  for (LO_Item* e : gElements)
    if (x >= e->any.x && x < e->any.x + e->any.width && y >= e->any.y && y < e->any.y + e->any.height) return e;
  return nullptr;
}
extern "C" void __wrap__Z12LO_FlashLinkP11ViewContextP7LO_Itemi(ViewContext*, LO_Item*, int on) {
  gFlashes.push_back(on ? "on" : "off");
}
// Scripting double: scripts are off, so every posted element event
// completes at once with status 0.
static bool FakeScriptingAllowed(ViewContext*) { return false; }

// The script side's entry points answer with these in the whole binary.
[[maybe_unused]] const bool kScriptDoublesInstalled = [] {
  lk_testDoubles.scriptingAllowed = FakeScriptingAllowed;
  return true;
}();

static int TestOpenURLInContext(ViewContext* context, URLRecord* url) {
  // The slot is set for the whole binary, so the load is recorded in the fixture's shared lists as
  // well as in this file's own.
  gLoads.push_back(url->address);
  xvtest::doubles().opened.push_back(url->address);
  xvtest::doubles().openedIn.push_back(context);
  return 0;
}
// The save takes the view's reference, as the frames' does.
static void TestSaveURLWithPrompt(ViewContext*, URLRecord* url) {
  // The address is copied into the list before the release, since the record may be gone
  // afterwards.
  gLoads.push_back(std::string("save:") + url->address);
  NET_ReleaseURLRecord(url);
}
static ViewContext* TestNewWindowContext(ViewContext*, URLRecord* url, const char* name, WindowChrome*) {
  gLoads.push_back(std::string("new:") + url->address + (name ? std::string(" in ") + name : ""));
  return nullptr;
}

namespace {

class Pointer : public ::testing::Test {
 protected:
  void SetUp() override {
    s = xvtest::Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    c = xvtest::NewContext(s, VC_Browser, 400, 300);
    Widget scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
    XtManageChild(scroller);
    XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
    fe_RealizeDocumentView(c);
    s->Drain();
    area = reinterpret_cast<Widget>(c->feData->drawingArea);
    c->feData->hysteresis = 3;  // what the fallback resources give
    // Braces zero only the union's first member under some compilers.
    std::memset(&link, 0, sizeof link);
    std::memset(&map, 0, sizeof map);
    // The field is a plain char*, hence the cast. The string is a literal, so nothing may write to
    // it or free it.
    anchor.address = const_cast<char*>("http://h/a");
    link.type = LO_TEXT;
    // The box covers x 10..59 and y 10..29, which holds the (20, 15) that most tests press.
    link.any.x = 10, link.any.y = 10, link.any.width = 50, link.any.height = 20;
    link.text.anchor = &anchor;
    mapAnchor.address = const_cast<char*>("http://h/map");
    map.type = LO_IMAGE;
    map.any.x = 100, map.any.y = 100, map.any.width = 50, map.any.height = 50;
    map.image.anchor = &mapAnchor;
    map.image.dataFlags = LO_IMG_ISMAP;
    gElements = {&link, &map};
    gForced = nullptr;
    // These lists are globals and outlive a test, so leftovers would show up in the next one.
    gLoads.clear();
    gFlashes.clear();
  }
  void TearDown() override {
    // The list points at members of this fixture object, which is destroyed after the test.
    gElements.clear();
    gForced = nullptr;
    // A failed assertion in SetUp still leads here, possibly before the context was made.
    if (c) xvtest::FreeContext(c);
  }
  XEvent Button(int type, int x, int y, unsigned button, unsigned state = 0) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = XtDisplay(area);
    e.xbutton.window = XtWindow(area);
    e.xbutton.x = x, e.xbutton.y = y;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.time = 1000;
    return e;
  }
  // Runs an action by name on the drawing area without going through the translation table, so
  // callers must give the actions in the order the table would.
  void Call(const char* action, XEvent* e, std::vector<const char*> params = {}) {
    std::vector<String> p;
    for (const char* s : params) p.push_back(const_cast<String>(s));
    XtCallActionProc(area, action, e, p.empty() ? nullptr : p.data(), static_cast<Cardinal>(p.size()));
  }
  // Press at (x, y), drag by (dx, 0), release, as the translations bind it.
  void Click(int x, int y, int dx, unsigned button, unsigned state = 0) {
    XEvent down = Button(ButtonPress, x, y, button, state);
    Call("ArmLink", &down);
    if (dx) {
      XEvent move{};
      move.xmotion.type = MotionNotify;
      move.xmotion.x = x + dx, move.xmotion.y = y;
      Call("DisarmLinkIfMoved", &move);
    }
    XEvent up = Button(ButtonRelease, x + dx, y, button, state);
    // Shift is looked at before the button, so shift with button 2 would save. The two branches
    // with a parameter disarm in a second action, while a plain release leaves that to
    // ActivateLink.
    if (state & ShiftMask) {
      Call("ActivateLink", &up, {"save-only"});
      Call("DisarmLink", &up);
    } else if (button == 2) {
      Call("ActivateLink", &up, {"new-window"});
      Call("DisarmLink", &up);
    } else {
      Call("ActivateLink", &up);
    }
  }
  xvtest::Server* s = nullptr;
  ViewContext* c = nullptr;
  Widget area = nullptr;
  LO_LinkRecord anchor{}, mapAnchor{};
  LO_Item link{}, map{};
};

struct ClickCase {
  const char* name;
  int dx;
  unsigned button, state;
  std::vector<std::string> loads;
};

TEST_F(Pointer, ClicksAndDragsOnALink) {
  // With a hysteresis of 3, a drag from x 20 to 23 still counts as a click and one to 24 does not.
  // Both ends lie inside the link's box, so the empty list comes from the distance and not from
  // leaving the link.
  const ClickCase cases[] = {
      {"plain click", 0, 1, 0, {"http://h/a"}},
      {"3-pixel drag still follows", 3, 1, 0, {"http://h/a"}},
      {"4-pixel drag selects instead", 4, 1, 0, {}},
      {"button 2 opens a new window", 0, 2, 0, {"new:http://h/a"}},
      {"shift saves rather than loads", 0, 1, ShiftMask, {"save:http://h/a"}},
  };
  for (const ClickCase& k : cases) {
    // SetUp runs once for the whole table, so each case has to start from empty lists.
    gLoads.clear();
    gFlashes.clear();
    Click(20, 15, k.dx, k.button, k.state);
    EXPECT_EQ(gLoads, k.loads) << k.name;
    EXPECT_EQ(fe_ArmedLink(), nullptr) << k.name;
    // Stops here when nothing flashed, because front() and back() are undefined on an empty
    // vector.
    ASSERT_FALSE(gFlashes.empty()) << k.name;
    EXPECT_EQ(gFlashes.front(), "on") << k.name;
    EXPECT_EQ(gFlashes.back(), "off") << k.name;
  }
}

TEST_F(Pointer, PressBesideLinksArmsNothingAndReleaseLoadsNothing) {
  Click(300, 250, 0, 1);
  EXPECT_TRUE(gLoads.empty());
  EXPECT_TRUE(gFlashes.empty());
}

TEST_F(Pointer, IsmapClickSendsThePointClampedAtZero) {
  gForced = &map;  // the press lands 3 pixels left of the image
  // The point sent is relative to the image at (100, 100): x is 97 - 100 = -3, raised to 0, and y
  // is 107 - 100 = 7.
  Click(97, 107, 0, 1);
  EXPECT_EQ(gLoads, (std::vector<std::string>{"http://h/map?0,7"}));
}

TEST_F(Pointer, AMailtoLinkIgnoresItsTarget) {
  anchor.address = const_cast<char*>("mailto:someone@h");
  anchor.target = const_cast<char*>("side");
  Click(20, 15, 0, 1);
  // A target that was honoured would have been recorded as "new:" with " in side" at the end.
  EXPECT_EQ(gLoads, (std::vector<std::string>{"mailto:someone@h"}));
}

TEST_F(Pointer, BusyViewOnlyBeepsOnPress) {
  c->feData->busy = 1;
  Click(20, 15, 0, 1);
  EXPECT_TRUE(gFlashes.empty());
  EXPECT_TRUE(gLoads.empty());
}

TEST(PointerRecords, ActivateParametersAndModifiers) {
  struct Case {
    std::vector<const char*> params;
    int code;
  } cases[] = {{{}, FE_PARAM_NONE},
               {{"new-window"}, FE_PARAM_NEW_WINDOW},
               {{"save-only"}, FE_PARAM_SAVE_ONLY},
               {{"sideways"}, FE_PARAM_INVALID},
               {{"new-window", "save-only"}, FE_PARAM_INVALID},
               {{"a", "b", "c"}, FE_PARAM_INVALID}};
  for (const Case& k : cases) {
    std::vector<String> p;
    for (const char* s : k.params) p.push_back(const_cast<String>(s));
    XEvent e{};
    e.xbutton.type = ButtonRelease;
    e.xbutton.x = 4, e.xbutton.y = 5, e.xbutton.x_root = 104, e.xbutton.y_root = 205;
    fe_EventRecord rec;
    fe_EventRecordFromX(nullptr, &e, FE_ACT_ACTIVATE, p.data(), static_cast<Cardinal>(p.size()), &rec);
    EXPECT_EQ(rec.parameter, k.code) << k.params.size();
    EXPECT_EQ(rec.rootX, 104);
  }
  // Script bits are not X's: Shift and Control are 1 | 4 = 5 in X but give 6 here, and Mod1 |
  // Mod4, 8 | 64 = 72, gives 9.
  EXPECT_EQ(fe_ScriptModifiers(ShiftMask | ControlMask), 6);
  EXPECT_EQ(fe_ScriptModifiers(Mod1Mask | Mod4Mask), 9);
  EXPECT_EQ(fe_ScriptModifiers(0), 0);
}

TEST(PointerRecords, KeysHeldTable) {
  // Both calls answer whether the key was held before the call. The test ends with 'a' released,
  // so the shared table is left as it was found.
  EXPECT_FALSE(fe_SetKeyDown('a'));
  EXPECT_TRUE(fe_SetKeyDown('a'));  // auto-repeat
  EXPECT_TRUE(fe_ClearKeyDown('a'));
  EXPECT_FALSE(fe_ClearKeyDown('a'));
  EXPECT_FALSE(fe_SetKeyDown(0x1008FF01));
  EXPECT_FALSE(fe_SetKeyDown(0x1008FF01));  // never held
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = TestOpenURLInContext;
    ops.newWindowContext = TestNewWindowContext;
    FE_InstallWindowOps(ops);
  }
  {
    FE_FrameOps ops = {};
    ops.saveURLWithPrompt = TestSaveURLWithPrompt;
    FE_InstallFrameOps(ops);
  }
});
