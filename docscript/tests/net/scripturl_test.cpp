// Script addresses evaluated on the script thread in the window's decoder,
// the console log, script documents handed to the script side, and the extra
// schemes of the URL classifier.
#include <gtest/gtest.h>
#include "net/tests/httptest.h"
#include "net/tests/nettest.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docscript/lkscript.h"
#include "net/neterror.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/scripturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtevent.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"

struct PostedSource {
  bool isUnicode;
  int32_t length;
  std::string type;
  std::string origin;
};
std::vector<PostedSource> gPosted;

// The script side's receiver of script documents, recorded.
static void FakePostScriptSource(ViewContext*, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                                 const char* origin) {
  gPosted.push_back({isUnicode, length, contentType ? contentType : "", origin ? origin : ""});
  free(buffer);
}

// The script side's receiver of sources is this one in the whole binary.
static const FE_AtStart kScriptSourceDouble([] {
  NET_ScriptOps ops{};
  ops.postScriptSource = FakePostScriptSource;
  NET_InstallScriptOps(ops);
});

// The test's thread is the browser thread; its queue takes the script
// thread's answers.
namespace {
RtThread* gBrowserThread = nullptr;
RtEventQueue* gBrowserQueue = nullptr;
}  // namespace
static RtThread* TestBrowserThread() { return gBrowserThread; }
static RtEventQueue* TestBrowserEventQueue() { return gBrowserQueue; }

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.browserThread = TestBrowserThread;
  ops.browserEventQueue = TestBrowserEventQueue;
  FE_InstallEventOps(ops);
});

namespace nettest {
namespace {

class ScriptURL : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    if (!gBrowserQueue) {
      PR_Init("main", 24, 0, 0);
      gBrowserThread = PR_ThreadSelf();
      gBrowserQueue = PR_EventQueueCreate("vellumo-event-queue", gBrowserThread);
      lk_InitScripting();
    }
    NET_RegisterScriptURLModule();
    window.ops.raiseNetBusy = [](ViewContext*) { ++gRaised; };
    gRaised = 0;
  }
  void TearDown() override {
    if (window.cx.scriptWindow) {
      bool gone = false;
      lk_PostDestroyWindowObject(
          &window.cx, [](void* a) { *static_cast<bool*>(a) = true; }, &gone);
      for (int i = 0; i < 10000 && !gone; ++i) Serve();
    }
    HTTPTest::TearDown();
  }
  // One turn of the main loop: the browser queue's events, then a short
  // wait on it in which the script thread runs.
  static void Serve() {
    PR_EventQueueDrain(gBrowserQueue);
    RtMonitor* m = PR_EventQueueMonitorOf(gBrowserQueue);
    PR_MonitorEnter(m);
    if (!PR_EventPending(gBrowserQueue)) PR_MonitorWait(m, 1000);
    PR_MonitorExit(m);
  }
  // The load's exit status once its exit routine ran; 9999 when it did not.
  int32_t Run(URLRecord* record) {
    size_t before = Exits().size();
    NET_BeginURLLoad(record, 1, &window.cx, RecordExit);
    for (int i = 0; i < 20000 && Exits().size() == before; ++i) {
      NET_PollConnections(-1, 2);
      if (Exits().size() == before) Serve();
    }
    return Exits().size() == before ? 9999 : Exits().back().status;
  }
  static int gRaised;
};
int ScriptURL::gRaised = 0;

TEST_F(ScriptURL, AResultBecomesANewDocument) {
  struct Case {
    const char* address;
    const char* page;
  } cases[] = {
      {"javascript:1+1", "<zqrx_open><TITLE>javascript:1+1</TITLE><PLAINTEXT>2\n"},
      {"JavaScript:'<b>x</b>'", "<zqrx_open><b>x</b>\n"},
      {"kaffa:'a' + 'b'", "<zqrx_open><TITLE>kaffa:'a' + 'b'</TITLE><PLAINTEXT>ab\n"},
  };
  for (const Case& c : cases) {
    Captures().clear();
    URLRecord* r = Make(c.address);
    EXPECT_EQ(Run(r), 1) << c.address;
    ASSERT_EQ(Captures().size(), 1u) << c.address;
    EXPECT_EQ(Captures()[0].type, "text/html");
    EXPECT_EQ(Captures()[0].bytes, c.page);
    EXPECT_EQ(Captures()[0].completed, 1);
  }
  // Each load waited for its result, counted busy until it was written.
  EXPECT_EQ(gRaised, 3);
  EXPECT_EQ(window.lowerNetBusyCalls, 3);
}

TEST_F(ScriptURL, NoResultLeavesTheDocumentAndAFailureEndsUnrecognised) {
  EXPECT_EQ(Run(Make("javascript:void(0)")), 1);
  EXPECT_EQ(Run(Make("javascript:throw 'x'")), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Run(Make("javascript:(")), NET_UNRECOGNIZED_URL);
  EXPECT_TRUE(Captures().empty());
}

// The window's decoder keeps what one load's script left for the next.
TEST_F(ScriptURL, LoadsRunInTheWindowsDecoderOnTheScriptThread) {
  ASSERT_NE(lk_ScriptThread(), nullptr);
  EXPECT_EQ(Run(Make("javascript:var kept = 6 * 7; void 0")), 1);
  Captures().clear();
  EXPECT_EQ(Run(Make("javascript:kept")), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<zqrx_open><TITLE>javascript:kept</TITLE><PLAINTEXT>42\n");
  EXPECT_NE(window.cx.scriptWindow, nullptr);
}

// "javascript:" alone opens the console and hands the load over to it: the
// wait is counted in the console's window, where it also ends.
TEST_F(ScriptURL, TheConsolesLoadWaitsInTheConsolesWindow) {
  static Window* console = new Window;  // the module may still point at it
  static WindowChrome* chrome = nullptr;
  static int consoleRaised = 0;
  consoleRaised = 0;
  console->lowerNetBusyCalls = 0;
  console->ops.raiseNetBusy = [](ViewContext*) { ++consoleRaised; };
  FE_WindowOps ops{};
  ops.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome* c) {
    chrome = c;
    return &console->cx;
  };
  FE_InstallWindowOps(ops);
  Captures().clear();
  Run(Make("javascript:"));
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_NE(Captures()[0].bytes.find("<frameset"), std::string::npos);
  EXPECT_EQ(gRaised, 0);
  EXPECT_EQ(window.lowerNetBusyCalls, 0);
  EXPECT_EQ(consoleRaised, 1);
  EXPECT_EQ(console->lowerNetBusyCalls, 1);
  ASSERT_NE(chrome, nullptr);
  chrome->closeCallback(chrome->closeClosure);  // the console closes
  FE_ResetWindowOps();
}

// A load stopped while its script runs (the script sends the window
// elsewhere) lets go of its data; the completion that comes later still
// holds its own reference and finds no connection to wake.
TEST_F(ScriptURL, ALoadInterruptedBeforeItsScriptEndsLeavesTheCompletionItsData) {
  for (int i = 0; i < 20; ++i) {
    size_t before = Exits().size();
    NET_BeginURLLoad(Make("javascript:for (var n = 0; n < 20000; ++n); n"), 1, &window.cx, RecordExit);
    NET_StopWindowLoads(&window.cx, false);
    ASSERT_EQ(Exits().size(), before + 1);
    EXPECT_EQ(Exits().back().status, NET_INTERRUPTED);
  }
  // The script thread works through the twenty, in order; the next load's
  // result shows that the completions before it ran.
  Captures().clear();
  EXPECT_EQ(Run(Make("javascript:6 * 7")), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "<zqrx_open><TITLE>javascript:6 * 7</TITLE><PLAINTEXT>42\n");
}

// A javascript: address a page of another site sends to the window runs
// nowhere: the window's document keeps its secrets.
TEST_F(ScriptURL, AnAddressFromAnotherSitesPageIsRefused) {
  lk_PostWindowReset(&window.cx, 0, Make("http://site.example/page.html"));
  auto from = [&](const char* text, const char* page) {
    URLRecord* r = Make(text);
    r->referrer = strdup(page);
    Captures().clear();
    return Run(r);
  };
  EXPECT_EQ(from("javascript:var secret = 's3cret'; void 0", "http://site.example/other.html"), 1);
  EXPECT_EQ(from("javascript:secret", "http://site.example/other.html"), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_NE(Captures()[0].bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(from("javascript:secret", "http://attacker.example/page.html"), NET_UNRECOGNIZED_URL);
  EXPECT_TRUE(Captures().empty());
}

TEST_F(ScriptURL, ConsoleCommandsFromAPageAreRefused) {
  EXPECT_EQ(Run(Make("JavaScript:@print")), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Run(Make("javascript:@clear")), NET_UNRECOGNIZED_URL);
  EXPECT_TRUE(Captures().empty());
}

TEST(ScriptConsole, PrintsWithoutAConsoleGoToTheLogWhichStartsAgainWhenFull) {
  int32_t before = 0;
  NET_ConsoleLog(&before);
  NET_PrintToScriptConsole(nullptr, "hello ");
  NET_PrintToScriptConsole(nullptr, nullptr);
  int32_t length = 0;
  std::string log = NET_ConsoleLog(&length);
  EXPECT_EQ(length, before + 6);
  EXPECT_EQ(log.substr(log.size() - 6), "hello ");
  std::string big(65535 - length, 'x');
  NET_AppendConsoleLog(big.c_str());
  NET_ConsoleLog(&length);
  EXPECT_EQ(length, 65535);
  NET_AppendConsoleLog("y");
  EXPECT_STREQ(NET_ConsoleLog(&length), "y");
}

TEST(ExtraSchemes, AreClassifiedUntilRemoved) {
  EXPECT_EQ(NET_SchemeKind("zq-app:thing"), URL_UNKNOWN);
  NET_RegisterExtraScheme("zq-app");
  NET_RegisterExtraScheme("ZQ-APP");
  EXPECT_EQ(NET_SchemeKind("zq-app:thing"), 999);
  EXPECT_EQ(NET_SchemeKind("ZQ-App:thing"), 999);
  EXPECT_EQ(NET_SchemeKind("zq-apps:thing"), URL_UNKNOWN);
  NET_UnregisterExtraScheme("zq-app");
  EXPECT_EQ(NET_SchemeKind("zq-app:thing"), URL_UNKNOWN);
}

class ScriptSource : public ::testing::Test {
 protected:
  void SetUp() override { gPosted.clear(); }
  void TearDown() override {
    for (URLRecord* r : records) NET_ReleaseURLRecord(r);
  }
  URLRecord* Make(const char* address, const char* referrer, const char* type) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    r->referrer = strdup(referrer);
    r->contentType = strdup(type);
    records.push_back(r);
    return r;
  }
  bool Deliver(URLRecord* r, const std::string& text) {
    NetStream* s = NET_ScriptSourceStream(1, nullptr, r, &window.cx);
    if (!s) return false;
    EXPECT_EQ(s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size())), 0);
    s->complete(s->data);
    free(s);
    return true;
  }
  Window window;
  std::vector<URLRecord*> records;
};

TEST_F(ScriptSource, LocalScriptsServeOnlyLocalPages) {
  EXPECT_FALSE(Deliver(Make("file:///s.js", "http://h/page.html", "application/x-javascript"), "x=1"));
  EXPECT_TRUE(Deliver(Make("file:///s.js", "file:///page.html", "application/x-javascript"), "x=1"));
  EXPECT_TRUE(Deliver(Make("http://h/s.js", "http://h/page.html", "application/x-javascript"), "x=1"));
  // A file: page of another host came by FTP; a mailbox is no local page.
  EXPECT_FALSE(Deliver(Make("file:///s.js", "file://ftphost/page.html", "application/x-javascript"), "x=1"));
  EXPECT_FALSE(Deliver(Make("file:///s.js", "mailbox:/home/u/Inbox?number=1", "application/x-javascript"), "x=1"));
  ASSERT_EQ(gPosted.size(), 2u);
  EXPECT_EQ(gPosted[0].origin, "file:///page.html");
}

TEST_F(ScriptSource, ConvertedScriptsArriveAsUnicodeStyleSheetsAsBytes) {
  URLRecord* js = Make("http://h/s.js", "http://h/", "application/x-javascript");
  NET_AddResponseHeader(js, "Content-Type", "application/x-javascript; charset=utf-8");
  URLRecord* css = Make("http://h/s.css", "http://h/", "text/css");
  NET_AddResponseHeader(css, "Content-Type", "text/css; charset=utf-8");
  ASSERT_TRUE(Deliver(js, "s='\xc3\xa9t\xc3\xa9'"));
  ASSERT_TRUE(Deliver(css, "p{}"));
  ASSERT_EQ(gPosted.size(), 2u);
  EXPECT_TRUE(gPosted[0].isUnicode);
  EXPECT_EQ(gPosted[0].length, 7);  // UCS-2 units of s='été'
  EXPECT_FALSE(gPosted[1].isUnicode);
  EXPECT_EQ(gPosted[1].length, 3);
  EXPECT_EQ(gPosted[1].type, "text/css");
}

}  // namespace
}  // namespace nettest
