// The start-up splash on a test's own Xvfb: when it stays away, and how
// each way of ending it decides the second page. Input comes through XTest;
// the pages are caught by a converter standing in for the document view.
// The splash waits a minute in the program; these tests shorten the wait
// through the shell's internal fe_splashTimeoutMs, the program never does.
#include <gtest/gtest.h>
#include "shell/tests/shellx.h"
#include "tests/support/testsupport.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/Xm.h>

#include "editor/edtdoc.h"
#include "history/ghist.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"

namespace {

struct Page {
  std::string address;
  std::string text;
};
std::vector<Page> g_pages;

int Keep(void* closure, const char* bytes, int32_t length) {
  static_cast<Page*>(closure)->text.append(bytes, static_cast<size_t>(length));
  return length;
}
void Done(void*) {}
void Dropped(void*, int) {}
unsigned Ready(void*) { return 1u << 16; }
NetStream* Catch(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  g_pages.push_back({record->address ? record->address : "", ""});
  return NET_MakeStream("page", Keep, Done, Dropped, Ready, &g_pages.back(), context);
}

std::vector<std::string> Addresses() {
  std::vector<std::string> out;
  for (const Page& p : g_pages) out.push_back(p.address);
  return out;
}

class Splash : public shelltest::XSuite {
 protected:
  static void SetUpTestSuite() {
    OpenDisplay();
    if (!display_) return;
    app_ = XtVaAppCreateShell("corvanis", "Corvanis", applicationShellWidgetClass, display_, XmNwidth, 1, XmNheight, 1,
                              nullptr);
    XtRealizeWidget(app_);
    previousDispatcher_ = XtSetEventDispatcher(display_, KeyPress, CountKey);
    NET_InitNetLib(0, 50);
    g_pages.reserve(16);  // the streams keep pointers into it
    NET_AddContentConverter("text/html", FO_PRESENT, nullptr, Catch);
  }
  static void TearDownTestSuite() {
    if (app_) XtDestroyWidget(app_);
    app_ = nullptr;
    // The display is the toolkit's, as its own shell is: closed here, it
    // left that shell's records behind, unreachable.
    CloseDisplay();
  }
  void SetUp() override {
    AssertDisplay();
    fe_urlOnCommandLine = false;
    fe_globalData.noAboutSplash = false;
    fe_splashTimeoutMs = 20000;  // a lost input fails the test instead of waiting a minute
    g_pages.clear();
    keys_ = 0;
  }
  void TearDown() override {
    for (ViewContext* c : made_)
      if (fe_ContextIsLive(c)) fe_DisposeContext(c);  // destroys its shell too
    fe_splashTimeoutMs = 60000;
  }
  // A mapped window with the keyboard focus and the pointer over it.
  ViewContext* MakeWindow(uint32_t type) {
    Widget shell =
        XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, XtNx, 0, XtNy, 0, nullptr);
    XtVaCreateManagedWidget("drawingArea", widgetClass, shell, XtNwidth, 200, XtNheight, 200, nullptr);
    // The server sends key and button presses only to windows that ask.
    XtAddEventHandler(
        shell, KeyPressMask | ButtonPressMask, False, [](Widget, XtPointer, XEvent*, Boolean*) {}, nullptr);
    XtRealizeWidget(shell);
    XWindowAttributes a;
    for (int i = 0; i < 200; ++i) {
      XSync(display_, False);
      while (XtAppPending(fe_appContext)) XtAppProcessEvent(fe_appContext, XtIMAll);
      if (XGetWindowAttributes(display_, XtWindow(shell), &a) && a.map_state == IsViewable) break;
    }
    XSetInputFocus(display_, XtWindow(shell), RevertToParent, CurrentTime);
    XTestFakeMotionEvent(display_, -1, 100, 100, 0);
    XSync(display_, False);
    ViewContext* c = fe_MakeContext(type, shell);
    fe_AddLiveContext(c);
    made_.push_back(c);
    return c;
  }
  // Every key press that the splash lets through to the toolkit.
  static Boolean CountKey(XEvent* event) {
    ++keys_;
    return previousDispatcher_(event);
  }

  // Runs the step after the given milliseconds, inside the splash's loop.
  void After(unsigned long ms, std::function<void()> step) {
    steps_.push_back(std::move(step));
    XtAppAddTimeOut(fe_appContext, ms, RunStep, &steps_.back());
  }
  static void RunStep(XtPointer closure, XtIntervalId*) { (*static_cast<std::function<void()>*>(closure))(); }

  KeyCode Code(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (code) return code;
    // Give the key symbol a spare key code (the server's map may lack it).
    int low, high;
    XDisplayKeycodes(display_, &low, &high);
    for (int k = high; k >= low; --k) {
      if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(k), 0, 0) != NoSymbol) continue;
      KeySym syms[1] = {sym};
      XChangeKeyboardMapping(display_, k, 1, syms, 1);
      XSync(display_, False);
      return static_cast<KeyCode>(k);
    }
    return 0;
  }
  void Press(KeySym sym) {
    KeyCode code = Code(sym);
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
  }
  void Click() {
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }
  // Runs the splash; returns its time in milliseconds.
  long Run(ViewContext* c) {
    auto start = std::chrono::steady_clock::now();
    fe_ShowStartupSplash(c);
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }

  static Widget app_;
  std::vector<ViewContext*> made_;
  std::deque<std::function<void()>> steps_;  // timers point into it
  static XtEventDispatchProc previousDispatcher_;
  static int keys_;
};

Widget Splash::app_ = nullptr;
XtEventDispatchProc Splash::previousDispatcher_ = nullptr;
int Splash::keys_ = 0;

const std::string kSplash = "about:splash";
const std::string kCrew = "about:splash-crew";
const std::string kWelcome = "about:splash-welcome";

TEST_F(Splash, StaysAwayUnlessEveryConditionHolds) {
  struct Case {
    const char* what;
    uint32_t type;
    std::function<void(ViewContext*)> arrange;
  };
  const Case cases[] = {
      {"the -no-about-splash resource", VC_Browser, [](ViewContext*) { fe_globalData.noAboutSplash = true; }},
      {"a URL on the command line", VC_Browser, [](ViewContext*) { fe_urlOnCommandLine = true; }},
      {"the context's noSplash", VC_Browser, [](ViewContext* c) { c->noSplash = 1; }},
      {"a message window", VC_Message, [](ViewContext*) {}},
      {"an editor window", VC_Editor, [](ViewContext*) {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fe_urlOnCommandLine = false;
    fe_globalData.noAboutSplash = false;
    ViewContext* c = MakeWindow(k.type);
    k.arrange(c);
    bool given = fe_urlOnCommandLine;
    EXPECT_LT(Run(c), 1000);
    EXPECT_TRUE(g_pages.empty());
    EXPECT_EQ(fe_urlOnCommandLine, given);  // nothing ran, so nothing is marked
  }
}

struct Ending {
  const char* what;
  // What the test does once the splash page is up (null: nothing).
  void (*act)(Splash* test);
  std::vector<std::string> pages;
  int keysDispatched;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.what; }

class SplashEnding : public Splash, public ::testing::WithParamInterface<Ending> {
 public:
  void PressKey(KeySym sym) { Press(sym); }
  void ClickButton() { Click(); }
  void Later(unsigned long ms, std::function<void()> step) { After(ms, std::move(step)); }
};

TEST_P(SplashEnding, DecidesTheSecondPage) {
  const Ending& e = GetParam();
  ViewContext* browser = MakeWindow(VC_Browser);
  if (!e.act) fe_splashTimeoutMs = 400;
  else e.act(this);
  long ms = Run(browser);
  EXPECT_EQ(Addresses(), e.pages);
  EXPECT_EQ(keys_, e.keysDispatched);
  if (!e.act) {
    EXPECT_GE(ms, 400);
  }
  EXPECT_LT(ms, 10000);
  EXPECT_TRUE(fe_urlOnCommandLine);
  for (const Page& p : g_pages) EXPECT_NE(p.text.find("<TITLE>"), std::string::npos) << p.address;

  // It runs once: a later window gets no splash.
  g_pages.clear();
  EXPECT_LT(Run(MakeWindow(VC_Browser)), 1000);
  EXPECT_TRUE(g_pages.empty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, SplashEnding,
                         ::testing::Values(
                             // Control and both Alt keys: the first two are swallowed and the
                             // splash goes on; the press that completes the set goes through.
                             Ending{"combination",
                                    [](Splash* t) {
                                      auto* s = static_cast<SplashEnding*>(t);
                                      s->Later(100, [s] {
                                        s->PressKey(XK_Control_L);
                                        s->PressKey(XK_Alt_L);
                                      });
                                      s->Later(700, [s] {
                                        EXPECT_EQ(Addresses(), std::vector<std::string>{kSplash});
                                        s->PressKey(XK_Alt_R);
                                      });
                                    },
                                    {kSplash, kCrew},
                                    1},
                             Ending{"right Meta counts as right Alt",
                                    [](Splash* t) {
                                      auto* s = static_cast<SplashEnding*>(t);
                                      s->Later(100, [s] {
                                        s->PressKey(XK_Meta_R);
                                        s->PressKey(XK_Control_R);
                                        s->PressKey(XK_Meta_L);
                                      });
                                    },
                                    {kSplash, kCrew},
                                    1},
                             Ending{"another key",
                                    [](Splash* t) {
                                      auto* s = static_cast<SplashEnding*>(t);
                                      s->Later(100, [s] {
                                        s->PressKey(XK_Control_L);
                                        s->PressKey(XK_a);
                                      });
                                    },
                                    {kSplash, kWelcome},
                                    1},
                             Ending{"a button",
                                    [](Splash* t) {
                                      auto* s = static_cast<SplashEnding*>(t);
                                      s->Later(100, [s] { s->ClickButton(); });
                                    },
                                    {kSplash, kWelcome},
                                    0},
                             Ending{"dismissed",
                                    [](Splash* t) {
                                      static_cast<SplashEnding*>(t)->Later(100, [] { fe_DismissSplash(); });
                                    },
                                    {kSplash},
                                    0},
                             Ending{"timed out", nullptr, {kSplash, kWelcome}, 0}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST_F(Splash, AWindowClosedDuringTheSplashGetsNoSecondPage) {
  ViewContext* c = MakeWindow(VC_Browser);
  fe_splashTimeoutMs = 400;
  After(100, [c] { fe_DisposeContext(c); });
  Run(c);
  EXPECT_EQ(Addresses(), std::vector<std::string>{kSplash});
}

// A window that moved on to a document of its own during the splash keeps
// it; the splash page's own history entry does not count as moving on.
TEST_F(Splash, AWindowThatNavigatedGetsNoSecondPage) {
  struct Case {
    const char* entry;
    std::vector<std::string> pages;
  } cases[] = {
      {"http://example.com/", {kSplash}},
      {"about:splash", {kSplash, kWelcome}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entry);
    fe_urlOnCommandLine = false;
    g_pages.clear();
    ViewContext* c = MakeWindow(VC_Browser);  // with its history list
    After(100, [this, c, &k] {
      URLRecord* record = NET_AllocURLRecord(k.entry, 0);
      SHL_PushEntry(c, SHL_EntryFromURL(c, record, "t"));
      NET_ReleaseURLRecord(record);
      Click();
    });
    Run(c);
    EXPECT_EQ(Addresses(), k.pages);
    SHL_FreeList(c);
  }
}

// While loads need the network library polled, the splash polls it instead
// of waiting a second at a time for X: its timer ends it on time.
TEST_F(Splash, BusyNetworkIsPolledWithoutWaitingForX) {
  ViewContext* c = MakeWindow(VC_Browser);
  fe_splashTimeoutMs = 100;
  const int32_t before = fe_netBusyCount;
  fe_RaiseNetBusy();
  long ms = Run(c);
  fe_LowerNetBusy();
  EXPECT_EQ(fe_netBusyCount, before);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{kSplash, kWelcome}));
  EXPECT_GE(ms, 100);
  EXPECT_LT(ms, 700);
}

TEST_F(Splash, MailAndNewsWindowsGetItToo) {
  for (uint32_t type : {VC_Mail, VC_News}) {
    fe_urlOnCommandLine = false;
    g_pages.clear();
    ViewContext* c = MakeWindow(type);
    After(100, [this] { Click(); });
    Run(c);
    EXPECT_EQ(Addresses(), (std::vector<std::string>{kSplash, kWelcome})) << type;
  }
}

// The program's own about: pages: blank and the splash pages by name
// without regard to case, then the document view's built-in data.
TEST(AboutPages, BlankTheSplashPagesAndTheViewsData) {
  struct Case {
    const char* name;
    bool served;
    const char* holds;
  } cases[] = {
      {"blank", true, ""},
      {"BLANK", true, ""},
      {"splash", true, "<TITLE>"},
      {"Splash-Welcome", true, "<TITLE>"},
      {"splash-crew", true, "<TITLE>"},
      {"splashy", true, "<HTML>"},  // any other name: the view's page for names it does not know
      {"", true, "4.73"},           // the about page with the version
      {"quiet", false, nullptr},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    int32_t length = -1;
    char* type = nullptr;
    void* handle = fe_AboutPage(c.name, &text, &length, &type);
    EXPECT_EQ(handle != nullptr, c.served) << c.name;
    if (!handle) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    EXPECT_STREQ(type, "text/html") << c.name;
    std::string page(text, static_cast<size_t>(length));
    EXPECT_NE(page.find(c.holds), std::string::npos) << c.name;
    fe_FreeAboutPage(handle);
  }
  // The editor's new document, in the editor's own type.
  char* text = nullptr;
  int32_t length = -1;
  char* type = nullptr;
  void* handle = fe_AboutPage("editfilenew", &text, &length, &type);
  ASSERT_NE(handle, nullptr);
  EXPECT_STREQ(type, "text/mdl");
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), EDIT_EmptyDocumentText());
  fe_FreeAboutPage(handle);
}

}  // namespace
