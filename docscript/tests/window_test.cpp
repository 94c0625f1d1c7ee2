// The Window object: reads and writes across origins, sizing and moving
// with and without the write privilege, the window-name rule, base64, and
// frames by document order. The chrome is a record the test keeps.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "docscript/lkorigin.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

WindowChrome gChrome;
int gApplied = 0;
std::vector<std::string> gQuestions;
int gAnswer = 1;
int AskConfirm(ViewContext*, const char* text) {
  gQuestions.push_back(text);
  return gAnswer;
}

}  // namespace

static void TestReadWindowChrome(ViewContext*, WindowChrome* chrome) { *chrome = gChrome; }
static void TestApplyChrome(ViewContext*, WindowChrome* chrome) {
  gChrome = *chrome;
  ++gApplied;
}
std::vector<ViewContext*> gClosed;
static void TestCloseContextWindow(ViewContext* context) { gClosed.push_back(context); }
static void TestScreenDimensions(ViewContext*, int32_t* width, int32_t* height) {
  *width = 1000;
  *height = 800;
}

// The view and frame commands, as the browser thread is asked for them.
std::vector<std::string> gCommands;
static void TestScrollDocTo(ViewContext*, int layer, int32_t x, int32_t y) {
  gCommands.push_back("to " + std::to_string(layer) + " " + std::to_string(x) + " " + std::to_string(y));
}
static void TestScrollDocBy(ViewContext*, int layer, int32_t dx, int32_t dy) {
  gCommands.push_back("by " + std::to_string(layer) + " " + std::to_string(dx) + " " + std::to_string(dy));
}
static int TestOpenURLInContext(ViewContext*, URLRecord* url) {
  gCommands.push_back(std::string("open ") + url->address);
  return 0;
}
static void TestBack(ViewContext*) { gCommands.push_back("back"); }
static void TestForward(ViewContext*) { gCommands.push_back("forward"); }
static void TestHome(ViewContext*) { gCommands.push_back("home"); }
static void TestPrintSetupDialog(ViewContext*) { gCommands.push_back("print"); }
static int TestOpenFindDialog(ViewContext*, bool again) {
  gCommands.push_back(again ? "find again" : "find dialog");
  return 0;
}

namespace {

class Granting : public LkPrivilegeManager {
 public:
  bool Grants(ScriptContext*, const char* target) override { return strcmp(target, "UniversalBrowserWrite") == 0; }
};

class WindowTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    gChrome = WindowChrome{};
    gChrome.innerWidth = 600;
    gChrome.innerHeight = 400;
    gChrome.outerWidth = 200;
    gChrome.outerHeight = 100;
    gChrome.x = gChrome.y = 50;
    gApplied = 0;
    gQuestions.clear();
    gAnswer = 1;
    ops.askConfirm = AskConfirm;
    gCommands.clear();
    scripttest::page = scripttest::DocumentLayout{};
  }
  void TearDown() override {
    lk_SetPrivilegeManager(nullptr);
    for (ViewContext& c : extra)
      if (c.gridParent) c.gridParent = nullptr;
    if (window.gridChildren) XP_ListFree(window.gridChildren);
    window.gridChildren = nullptr;
    free(window.name);
    for (ViewContext& c : extra) free(c.name), c.name = nullptr;
    window.name = nullptr;
    ScriptTest::TearDown();
  }
  void SetOrigin(ViewContext* c, const char* origin) {
    lktest::OnScriptThread(c, [origin](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      free(d->cachedOrigin);
      d->cachedOrigin = nullptr;
      free(d->originText);
      d->originText = strdup(origin);
      lk::PutDecoder(d);
    });
  }
  // The window gets the extra windows as its frames, in document order.
  void MakeFrames(const char* parentOrigin, const char* frameOrigin) {
    window.gridChildren = XP_ListMake();
    SetOrigin(&window, parentOrigin);
    const char* names[] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
      Prepare(&extra[i]);
      extra[i].isGridCell = 1;
      extra[i].gridParent = &window;
      extra[i].name = strdup(names[i]);
      XP_ListPushBack(window.gridChildren, &extra[i]);
      SetOrigin(&extra[i], frameOrigin);
    }
  }
  std::string Run(const std::string& text, std::string* errors = nullptr) {
    testing::internal::CaptureStderr();
    lktest::Evaluated e = lktest::Eval(&window, text);
    std::string err = testing::internal::GetCapturedStderr();
    if (errors) *errors = err;
    return e.success ? e.text : "<failed>";
  }
};

TEST_F(WindowTest, OtherOriginReadsOnlyTheOpenProperties) {
  MakeFrames("http://b.example/top.html", "http://a.example/frame.html");
  EXPECT_EQ(Run("frames[0].self == frames[0]"), "true");
  EXPECT_EQ(Run("frames[0].window == frames[0]"), "true");
  EXPECT_EQ(Run("frames[0].closed"), "false");
  EXPECT_EQ(Run("frames[0].innerWidth"), "600");
  std::string errors;
  EXPECT_EQ(Run("frames[0].name", &errors), "<failed>");
  EXPECT_NE(errors.find("access disallowed from scripts at http://b.example/top.html to documents at another domain"),
            std::string::npos)
      << errors;
  EXPECT_EQ(Run("frames[0].name = 'x'", &errors), "<failed>");
  EXPECT_STREQ(extra[0].name, "first");
}

TEST_F(WindowTest, FramesByDocumentOrderAndTheirCount) {
  MakeFrames("http://a.example/top.html", "http://a.example/frame.html");
  EXPECT_EQ(Run("frames[0].name + ',' + frames[1].name + ',' + length"), "first,second,2");
  EXPECT_EQ(Run("frames[1].parent == self && frames[0].top == self && frames == self"), "true");
  EXPECT_EQ(Run("typeof frames[2]"), "undefined");
}

TEST_F(WindowTest, ResizeToKeepsUnprivilegedWindowsLarge) {
  struct Case {
    bool privileged;
    const char* call;
    int32_t width, height;  // the inner area afterwards
    bool applied;
  };
  const Case cases[] = {
      {false, "resizeTo(50, 50)", 100, 100, true},  {true, "resizeTo(5, 5)", 10, 10, true},
      {false, "resizeTo(0, 300)", 600, 400, false}, {false, "resizeBy(-550, 10)", 100, 410, true},
      {true, "resizeTo(640, 480)", 640, 480, true},
  };
  Granting granting;
  for (const Case& c : cases) {
    SetUp();
    SetOrigin(&window, "http://a.example/");
    lk_SetPrivilegeManager(c.privileged ? &granting : nullptr);
    EXPECT_EQ(Run(c.call), "") << c.call;  // void
    EXPECT_EQ(gChrome.innerWidth, c.width) << c.call;
    EXPECT_EQ(gChrome.innerHeight, c.height) << c.call;
    EXPECT_EQ(gApplied, c.applied ? 1 : 0) << c.call;
  }
  std::string errors;
  EXPECT_EQ(Run("resizeTo(1, 2, 3, 4)", &errors), "<failed>");
  EXPECT_NE(errors.find("incorrect number of arguments"), std::string::npos) << errors;
}

TEST_F(WindowTest, MoveToKeepsUnprivilegedWindowsOnScreen) {
  SetOrigin(&window, "http://a.example/");
  EXPECT_EQ(Run("moveTo(-40, 20)"), "");
  EXPECT_EQ(gChrome.x, 0);
  EXPECT_EQ(gChrome.y, 20);
  EXPECT_EQ(Run("moveTo(990, 790)"), "");
  EXPECT_EQ(gChrome.x, 800);  // screen width less the outer width
  EXPECT_EQ(gChrome.y, 700);
  Granting granting;
  lk_SetPrivilegeManager(&granting);
  EXPECT_EQ(Run("moveBy(-900, 0)"), "");
  EXPECT_EQ(gChrome.x, -100);
}

TEST_F(WindowTest, ScreenPositionWritesStayOnScreen) {
  SetOrigin(&window, "http://a.example/");
  EXPECT_EQ(Run("screenX = -30; screenY = 5000; screenX + ',' + screenY"), "0,700");
  EXPECT_EQ(gChrome.x, 0);
  EXPECT_EQ(gChrome.y, 700);
  EXPECT_EQ(Run("secure"), "false");
}

TEST_F(WindowTest, PrincipalsMethods) {
  EXPECT_EQ(DecoderOf(&window)->principalsCompromised, 0);
  EXPECT_EQ(Run("enableExternalCapture(); disableExternalCapture(); downgradePrincipals(); compromisePrincipals(); 1"),
            "1");
  EXPECT_EQ(DecoderOf(&window)->principalsCompromised, 1);
}

TEST_F(WindowTest, IllegalWindowNameIsReportedAndKept) {
  window.name = strdup("before");
  std::string errors;
  EXPECT_EQ(Run("name = 'a-b'", &errors), "<failed>");
  EXPECT_NE(errors.find("illegal character '-' ('\\55') in window name a-b"), std::string::npos) << errors;
  EXPECT_STREQ(window.name, "before");
  EXPECT_EQ(Run("name = 'good_name1'; name"), "good_name1");
  EXPECT_STREQ(window.name, "good_name1");
}

TEST_F(WindowTest, Base64AndTaint) {
  EXPECT_EQ(Run("btoa('abc')"), "YWJj");
  EXPECT_EQ(Run("atob('YWJj')"), "abc");
  EXPECT_EQ(Run("atob('') === '' && btoa('') === ''"), "true");
  std::string errors;
  EXPECT_EQ(Run("atob('*not base64*')", &errors), "<failed>");
  EXPECT_NE(errors.find("base64 decoder failure"), std::string::npos) << errors;
  EXPECT_EQ(Run("atob('YQ==x')", &errors), "<failed>");  // text after the padding
  EXPECT_EQ(Run("atob('YW\\nJj')"), "abc");              // line breaks are allowed
  EXPECT_EQ(Run("btoa()", &errors), "<failed>");
  EXPECT_NE(errors.find("incorrect number of arguments"), std::string::npos) << errors;
  EXPECT_EQ(Run("taint(5) + untaint(2)"), "7");
}

TEST_F(WindowTest, CloseAsksOnlyForWindowsTheUserBrowsed) {
  struct Case {
    int32_t entries;
    const char* name;
    int answer;
    const char* question;  // null: none asked
    bool closes;
  };
  const Case cases[] = {
      {2, nullptr, 1, "Close Window?", true},
      {2, "main", 1, "Close Window main?", true},
      {2, nullptr, 0, "Close Window?", false},
      {1, nullptr, 0, nullptr, true},  // its only document closes it
  };
  for (const Case& c : cases) {
    free(window.name);  // SetUp makes the window afresh
    window.name = nullptr;
    SetUp();
    gClosed.clear();
    window.history.entryCount = c.entries;
    window.name = c.name ? strdup(c.name) : nullptr;
    gAnswer = c.answer;
    EXPECT_EQ(Run("close()"), "");
    EXPECT_EQ(gQuestions, c.question ? std::vector<std::string>{c.question} : std::vector<std::string>{});
    // The close was posted before the evaluation's end, so it has run.
    EXPECT_EQ(gClosed.size(), c.closes ? 1u : 0u) << c.entries << " " << c.answer;
    window.history.entryCount = 0;
  }
}

TEST_F(WindowTest, ScriptOpenedWindowClosesWithoutAskingAndOnce) {
  window.history.entryCount = 2;
  gClosed.clear();
  lktest::OnScriptThread(&window, [](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    d->opener = d->window;  // opened by a script
    lk::PutDecoder(d);
  });
  EXPECT_EQ(Run("close(); close()"), "");
  EXPECT_TRUE(gQuestions.empty());
  ASSERT_TRUE(scripttest::ServeUntil([] { return gClosed.size() >= 1; }));
  EXPECT_EQ(gClosed.size(), 1u);
  lktest::OnScriptThread(&window, [](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    d->opener = nullptr;
    lk::PutDecoder(d);
  });
  window.history.entryCount = 0;
}

TEST_F(WindowTest, ClosedReadsTrueOnceTheWindowIsGone) {
  MakeFrames("http://a.example/top.html", "http://a.example/frame.html");
  EXPECT_EQ(Run("var saved = frames[0]; saved.closed"), "false");
  lktest::OnScriptThread(&extra[0],
                         [](ViewContext* w) { lk_DetachWindowDecoder(w, static_cast<LkDecoder*>(w->scriptWindow)); });
  XP_ListErase(window.gridChildren, &extra[0]);
  EXPECT_EQ(Run("saved.closed"), "true");
  EXPECT_EQ(Run("saved.moveTo(1, 1); saved.close(); 'ok'"), "ok");  // methods do nothing
  EXPECT_EQ(gApplied, 0);
}

}  // namespace

namespace {

TEST_F(WindowTest, EscapeAndUnescape) {
  EXPECT_EQ(Run("escape('a b&c')"), "a%20b%26c");
  EXPECT_EQ(Run("unescape('a%20b%26c') + unescape(escape('x y'))"), "a b&cx y");
  EXPECT_EQ(Run("unescape('%00x').length"), "2");  // a decoded 0 stays in the string
  std::string errors;
  EXPECT_EQ(Run("escape('a', 8)", &errors), "<failed>");
  EXPECT_NE(errors.find("invalid string escape mask 8"), std::string::npos) << errors;
}

TEST_F(WindowTest, AFramesetLoadsAfterItsFrames) {
  MakeFrames("http://a.example/top.html", "http://a.example/frame.html");
  EXPECT_EQ(Run("onload = function() { note('top') }; frames[0].onload = function() { note('first') };"
                "frames[1].onload = function() { note('second') }; 0"),
            "0");
  int done = 0;
  auto completion = [](void* closure) { ++*static_cast<int*>(closure); };
  // The frameset's own document ends first; its load waits for both frames.
  lk_PostDocumentEvent(&window, LK_LOAD, completion, &done, 0, 0);
  lk_PostDocumentEvent(&extra[1], LK_LOAD, completion, &done, 0, 0);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return done == 2; }));
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"second"}));
  lk_PostDocumentEvent(&extra[0], LK_LOAD, completion, &done, 0, 0);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return done == 3; }));
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"second", "first", "top"}));
  EXPECT_EQ(Run("loading"), "false");
}

TEST_F(WindowTest, FramesAreReachableByName) {
  MakeFrames("http://a.example/top.html", "http://a.example/frame.html");
  EXPECT_EQ(Run("second == frames[1] && first == frames[0]"), "true");
}

TEST_F(WindowTest, AMouseMoveHandlerAsksForPointerMotion) {
  EXPECT_EQ(window.scriptFlags & LK_CONTEXT_WANTS_MOUSE_MOVE, 0);
  EXPECT_EQ(Run("onmousemove = 5; 0"), "0");
  EXPECT_EQ(window.scriptFlags & LK_CONTEXT_WANTS_MOUSE_MOVE, 0);
  EXPECT_EQ(Run("onMouseMove = function() {}; 0"), "0");
  EXPECT_NE(window.scriptFlags & LK_CONTEXT_WANTS_MOUSE_MOVE, 0);
}

TEST_F(WindowTest, ScrollingClampsOnlyTheAbsoluteForm) {
  struct Case {
    const char* call;
    const char* asked;
  };
  const Case cases[] = {
      {"scroll(10, 20)", "to 0 10 20"},
      {"scrollTo(-5, 7.9)", "to 0 0 7"},
      {"scrollTo('3', -1)", "to 0 3 0"},
      {"scrollBy(-5, -6)", "by 0 -5 -6"},
  };
  for (const Case& c : cases) {
    gCommands.clear();
    EXPECT_EQ(Run(c.call), "") << c.call;
    EXPECT_EQ(gCommands, (std::vector<std::string>{c.asked})) << c.call;
  }
  gCommands.clear();
  for (const char* call : {"scroll(1)", "scrollTo(1, 2, 3)", "scrollBy()"}) {
    std::string errors;
    EXPECT_EQ(Run(call, &errors), "<failed>") << call;
    EXPECT_NE(errors.find("incorrect number of arguments"), std::string::npos) << call << errors;
  }
  EXPECT_TRUE(gCommands.empty());
}

TEST_F(WindowTest, FrameCommandsGoToTheBrowserInOrder) {
  EXPECT_EQ(Run("back(); forward(); home(); print(); openFile(); scrollBy(1, 1); 0"), "0");
  // openFile asks nothing of the front end; the scroll after it still comes last.
  EXPECT_EQ(gCommands, (std::vector<std::string>{"back", "forward", "home", "print", "by 0 1 1"}));
}

TEST_F(WindowTest, FindArgumentForms) {
  scripttest::page.text = "The quick Brown fox";
  EXPECT_EQ(Run("find()"), "");
  EXPECT_EQ(gCommands, (std::vector<std::string>{"find dialog"}));
  EXPECT_TRUE(scripttest::page.searches.empty());
  struct Case {
    const char* call;
    const char* result;
    const char* search;  // as layout was asked
  };
  const Case cases[] = {
      {"find('brown')", "true", "brown 0 1"},
      {"find('brown', true, false)", "false", "brown 1 1"},
      {"find('Brown', true, true)", "true", "Brown 1 0"},
      {"find('fox', 1)", "true", "fox 0 1"},  // two arguments: the flags are not read
      {"find('cat', 'yes', 0)", "false", "cat 1 1"},
      {"find(42)", "false", "42 0 1"},
  };
  for (const Case& c : cases) {
    scripttest::page.searches.clear();
    EXPECT_EQ(Run(c.call), c.result) << c.call;
    EXPECT_EQ(scripttest::page.searches, (std::vector<std::string>{c.search})) << c.call;
  }
  // A match found is selected and brought into view.
  EXPECT_EQ(scripttest::page.selections, 3);
  scripttest::page.searches.clear();
  std::string errors;
  EXPECT_EQ(Run("find('a', true, false, 4)", &errors), "<failed>");
  EXPECT_EQ(errors, "");  // fails without a message
  EXPECT_TRUE(scripttest::page.searches.empty());
}

TEST_F(WindowTest, FindSearchesOnlyWindowsTheScriptMayRead) {
  MakeFrames("http://b.example/top.html", "http://a.example/frame.html");
  scripttest::page.text = "secret";
  std::string errors;
  EXPECT_EQ(Run("frames[0].find('secret')", &errors), "<failed>");
  EXPECT_NE(errors.find("access disallowed from scripts at http://b.example/top.html to documents at another domain"),
            std::string::npos)
      << errors;
  EXPECT_TRUE(scripttest::page.searches.empty());
  // The method reached through the script's own window still checks the window it searches.
  EXPECT_EQ(Run("find.call(frames[0], 'secret')", &errors), "<failed>");
  EXPECT_NE(errors.find("access disallowed"), std::string::npos) << errors;
  EXPECT_TRUE(scripttest::page.searches.empty());
  EXPECT_EQ(Run("find('secret')"), "true");
}

TEST_F(WindowTest, ScreenAvailableAreaIsTheWholeScreen) {
  int32_t area[4] = {-1, -1, -1, -1};
  lktest::OnScriptThread(&window,
                         [&area](ViewContext* w) { lk_ScreenAvailArea(w, &area[0], &area[1], &area[2], &area[3]); });
  EXPECT_EQ(std::vector<int32_t>(area, area + 4), (std::vector<int32_t>{1000, 800, 0, 0}));
  lk_ScreenAvailArea(nullptr, &area[0], &area[1], &area[2], &area[3]);
  EXPECT_EQ(std::vector<int32_t>(area, area + 4), (std::vector<int32_t>{0, 0, 0, 0}));
}

TEST_F(WindowTest, OpenURLLoadsOnTheBrowserThreadAndDropsItsReference) {
  URLRecord* record = NET_AllocURLRecord("http://a.example/next.html", 0);
  ASSERT_NE(record, nullptr);
  lktest::OnScriptThread(&window, [record](ViewContext* w) { lk_OpenURL(w, record); });
  ASSERT_TRUE(scripttest::ServeUntil([] { return !gCommands.empty(); }));
  EXPECT_EQ(gCommands, (std::vector<std::string>{"open http://a.example/next.html"}));
  // The request's reference is gone: ours is the last one.
  EXPECT_EQ(NET_ReleaseURLRecord(record), 0);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_DocViewOps ops = {};
    ops.scrollDocTo = TestScrollDocTo;
    ops.scrollDocBy = TestScrollDocBy;
    FE_InstallDocViewOps(ops);
  }
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = TestOpenURLInContext;
    ops.readWindowChrome = TestReadWindowChrome;
    ops.closeContextWindow = TestCloseContextWindow;
    ops.applyChrome = TestApplyChrome;
    ops.screenDimensions = TestScreenDimensions;
    ops.back = TestBack;
    ops.forward = TestForward;
    ops.home = TestHome;
    ops.openFindDialog = TestOpenFindDialog;
    ops.printSetupDialog = TestPrintSetupDialog;
    FE_InstallWindowOps(ops);
  }
});
