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
#include "history/shentry.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fescreen.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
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
// Every load's reload method, history place it replaces and referrer.
struct Load {
  std::string address;
  int32_t method, replace;
  std::string referrer;
};
std::vector<Load> gLoads;
static int TestOpenURLInContext(ViewContext*, URLRecord* url) {
  gCommands.push_back(std::string("open ") + url->address);
  gLoads.push_back({url->address, url->reloadMethod, url->historyReplacePosition, url->referrer ? url->referrer : ""});
  return 0;
}

// Windows scripts open: each new one a browser context with the name and
// chrome asked, listed so that a second open finds it by name.
struct Opened {
  ViewContext context{};
  WindowChrome chrome{};
  std::string address;
};
std::vector<Opened*> gOpened;
ViewContextOps gOpenedOps{};
static ViewContext* TestNewWindowContext(ViewContext*, URLRecord* url, const char* name, WindowChrome* chrome) {
  auto* o = new Opened;
  o->context.type = VC_Browser;
  o->context.documentId = 3;
  o->context.ops = &gOpenedOps;
  if (name) o->context.name = strdup(name);
  if (chrome) o->chrome = *chrome;
  if (url) o->address = url->address;
  if (url) NET_ReleaseURLRecord(url);
  XP_ContextListAdd(&o->context);
  gOpened.push_back(o);
  return &o->context;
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
  void SetOrigin(ViewContext* c, const char* origin) { lktest::SetWindowOrigin(c, origin); }
  // Extra window i becomes the window's next frame.
  void AddFrame(int i, const char* name) {
    if (!window.gridChildren) window.gridChildren = XP_ListMake();
    Prepare(&extra[i]);
    extra[i].isGridCell = 1;
    extra[i].gridParent = &window;
    extra[i].name = strdup(name);
    // As the context registry lists cells: the newest first.
    XP_ListPushFront(window.gridChildren, &extra[i]);
  }
  // The window gets the extra windows as its frames, in document order.
  void MakeFrames(const char* parentOrigin, const char* frameOrigin) {
    window.gridChildren = XP_ListMake();
    SetOrigin(&window, parentOrigin);
    const char* names[] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
      AddFrame(i, names[i]);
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

// Layout starting a document in the window, served from the address; the
// origin is the one its load named (the script of a javascript: address,
// the server that redirected to a data: one).
void StartDocument(ViewContext* c, const char* address, const char* referrer = nullptr, const char* origin = nullptr) {
  URLRecord* r = NET_AllocURLRecord(address, 0);
  ASSERT_NE(r, nullptr);
  if (referrer) r->referrer = strdup(referrer);
  if (origin) r->originAddress = strdup(origin);
  lk_PostWindowReset(c, 0, r);
  NET_ReleaseURLRecord(r);
}

// A frame's document that runs no script of its own is still its site's:
// the top document's script of another site may not read it.
TEST_F(WindowTest, AFramesOriginIsTheAddressItsDocumentCameFrom) {
  struct Case {
    const char* frame;
    const char* referrer;
    bool readable;
    const char* origin = nullptr;
  } cases[] = {
      {"http://a.example/frame.html", nullptr, false},
      {"http://b.example/other/frame.html", nullptr, true},
      {"wysiwyg://3/http://a.example/written.html", nullptr, false},
      {"wysiwyg://3/http://b.example/written.html", nullptr, true},
      {"data:text/html,<b>x</b>", "http://a.example/page.html", false},
      {"data:text/html,<b>x</b>", "http://b.example/page.html", true},
      {"data:text/html,<b>x</b>", nullptr, false},
      // Reached through a redirect: the redirecting server's, not the page's
      // that asked.
      {"data:text/html,<b>x</b>", "http://b.example/page.html", false, "http://a.example/redir?to=data:"},
      {"data:text/html,<b>x</b>", "http://a.example/page.html", true, "http://b.example/redir?to=data:"},
      // A blank frame is its parent's.
      {"about:blank", nullptr, true},
  };
  StartDocument(&window, "http://b.example/top.html");
  AddFrame(0, "first");
  // A frame whose decoder the document start makes.
  Forget(&extra[0]);
  for (const Case& c : cases) {
    StartDocument(&extra[0], c.frame, c.referrer, c.origin);
    std::string errors;
    EXPECT_EQ(Run("frames[0].name", &errors), c.readable ? "first" : "<failed>") << c.frame;
    if (!c.readable) {
      EXPECT_NE(
          errors.find("access disallowed from scripts at http://b.example/top.html to documents at another domain"),
          std::string::npos)
          << c.frame << ": " << errors;
    }
    // The open properties stay open.
    EXPECT_EQ(Run("frames[0].closed"), "false") << c.frame;
  }
  // A javascript: URL's document is its script's, whatever the window
  // showed before.
  const struct {
    const char* before;
    const char* script;
    bool readable;
  } made[] = {
      {"http://a.example/frame.html", "http://a.example/frame.html", false},
      {"http://b.example/frame.html", "http://b.example/frame.html", true},
      {"http://a.example/frame.html", "http://b.example/top.html", true},
      {"http://b.example/frame.html", "http://a.example/attack.html", false},
      {"http://b.example/frame.html", "[unknown origin]", false},
  };
  for (const auto& m : made) {
    StartDocument(&extra[0], m.before);
    StartDocument(&extra[0], "javascript:'<b>made</b>'", nullptr, m.script);
    EXPECT_EQ(Run("frames[0].name"), m.readable ? "first" : "<failed>") << m.before << " " << m.script;
  }
}

// One message's script reads neither another message of its folder,
// server or group nor a local page; parts of its own message it reads.
TEST_F(WindowTest, AMailOrNewsMessageIsAnOriginOfItsOwn) {
  const struct {
    const char* top;
    const char* frame;
    bool readable;
  } cases[] = {
      {"mailbox:/home/u/Inbox?id=1@a", "mailbox:/home/u/Inbox?id=2@a", false},
      {"mailbox:/home/u/Inbox?id=1@a", "mailbox:/home/u/Inbox?id=1@a#part", true},
      {"mailbox:/home/u/Inbox?id=1@a", "file:///home/u/notes.html", false},
      {"file:///home/u/notes.html", "mailbox:/home/u/Inbox?id=1@a", false},
      {"IMAP://u@mail.example?fetch>UID>/INBOX>7", "IMAP://u@mail.example?fetch>UID>/INBOX>8", false},
      {"news://news.example/1@a", "news://news.example/2@a", false},
      {"news:1@a", "news:2@a", false},
      {"http://b.example/top.html", "http://b.example/frame.html", true},
  };
  PREF_WriteBool("javascript.allow.mailnews", true);
  MakeFrames("http://b.example/top.html", "http://b.example/frame.html");
  for (const auto& c : cases) {
    StartDocument(&window, c.top);
    StartDocument(&extra[0], c.frame);
    testing::internal::CaptureStderr();
    lktest::Evaluated e = lktest::Eval(&window, "frames[0].name", c.top);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.success ? e.text : "<failed>", c.readable ? "first" : "<failed>") << c.top << " " << c.frame;
    if (!c.readable) {
      EXPECT_NE(errors.find("access disallowed from scripts at "), std::string::npos) << c.top << ": " << errors;
    }
  }
}

// What another origin's window has from its prototypes (its Object's
// constructor and prototype, watch) is as closed as its own properties:
// through them a script planted code in the victim's objects or watched
// its variables change.
TEST_F(WindowTest, AnotherOriginsWindowGivesNothingOfItsPrototypes) {
  MakeFrames("http://b.example/top.html", "http://b.example/frame.html");
  StartDocument(&window, "http://b.example/top.html");
  StartDocument(&extra[0], "http://a.example/victim.html");
  StartDocument(&extra[1], "http://b.example/frame.html");
  const char* kVictim = "http://a.example/victim.html";
  const char* kAttacker = "http://b.example/top.html";
  EXPECT_EQ(lktest::Eval(&extra[0], "var secret = 's3cret'; 1", kVictim).text, "1");
  for (const char* attack : {"frames[0].constructor", "frames[0].__proto__", "frames[0].watch",
                             "frames[0].constructor.prototype.planted = 'p'; 1", "frames[0].__proto__.planted = 'p'; 1",
                             "frames[0].watch('secret', function(p, o, n) { leaked = o; return n; }); 1",
                             "var ev = frames[0].eval; ev('secret')"}) {
    testing::internal::CaptureStderr();
    lktest::Evaluated e = lktest::Eval(&window, attack, kAttacker);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(e.success) << attack << " " << e.text;
    EXPECT_NE(errors.find("access disallowed from scripts at http://b.example/top.html"), std::string::npos)
        << attack << ": " << errors;
  }
  EXPECT_EQ(lktest::Eval(&extra[0], "secret = 'changed'; typeof planted + ' ' + typeof ({}).planted", kVictim).text,
            "undefined undefined");
  EXPECT_EQ(lktest::Eval(&window, "typeof leaked", kAttacker).text, "undefined");
  // A window of the script's own origin keeps them.
  EXPECT_EQ(lktest::Eval(&window, "typeof frames[1].constructor + ' ' + (frames[1].__proto__ != null)", kAttacker).text,
            "function true");
  EXPECT_EQ(lktest::Eval(&window, "frames[1].watch('x', function(p, o, n) { return n; }); 1", kAttacker).text, "1");
}

// A message shown in a browser window, or in its frame, runs scripts only
// when mail and news may; the next page of the web runs them again.
TEST_F(WindowTest, AMessageInABrowserWindowFollowsTheMailScriptingPreference) {
  const char* messages[] = {"mailbox:/home/u/Inbox?id=1@a", "IMAP://u@mail.example?fetch>UID>/INBOX>7",
                            "news://news.example/1@a", "snews:1@a", "wysiwyg://3/news:1@a"};
  PREF_WriteBool("javascript.allow.mailnews", false);
  AddFrame(0, "first");
  for (const char* m : messages) {
    for (ViewContext* c : {&window, &extra[0]}) {
      StartDocument(c, m);
      EXPECT_FALSE(lk_ScriptingAllowed(c)) << m;
      StartDocument(c, "http://a.example/page.html");
      EXPECT_TRUE(lk_ScriptingAllowed(c)) << m;
    }
  }
  // The frame that showed the parent's site now shows a message, which
  // its scripts may not run: the parent's script still reads nothing of it.
  StartDocument(&window, "http://b.example/top.html");
  StartDocument(&extra[0], "http://b.example/frame.html");
  StartDocument(&extra[0], messages[0]);
  for (const char* read : {"frames[0].name", "frames[0].document.title", "frames[0].location.href"}) {
    testing::internal::CaptureStderr();
    lktest::Evaluated e = lktest::Eval(&window, read, "http://b.example/top.html");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(e.success && e.text != "undefined") << read << " " << e.text;
  }
  // A page of the web that the message frames is the message's too.
  StartDocument(&window, messages[0]);
  StartDocument(&extra[0], "http://a.example/framed.html");
  EXPECT_FALSE(lk_ScriptingAllowed(&extra[0]));
  EXPECT_EQ(Run("1 + 1"), "<failed>");
  PREF_WriteBool("javascript.allow.mailnews", true);
  EXPECT_TRUE(lk_ScriptingAllowed(&window));
  EXPECT_TRUE(lk_ScriptingAllowed(&extra[0]));
  EXPECT_EQ(Run("1 + 1"), "2");
}

// A frame's history object, kept from when the frame showed the script's
// own site, tells nothing of the other site's document that came after.
TEST_F(WindowTest, AHistoryObjectKeptAcrossADocumentOfAnotherSiteIsClosed) {
  MakeFrames("http://b.example/top.html", "http://b.example/frame.html");
  EXPECT_EQ(Run("var h = frames[0].history; h.length"), "0");
  EXPECT_EQ(Run("h.go('b.example'); 1"), "1");
  SetOrigin(&extra[0], "http://a.example/frame.html");
  std::string errors;
  EXPECT_EQ(Run("h.length", &errors), "<failed>");
  EXPECT_NE(errors.find("access disallowed from scripts at http://b.example/top.html"), std::string::npos) << errors;
  EXPECT_EQ(Run("h.go('token'); 1"), "<failed>");
  EXPECT_EQ(Run("frames[0].history"), "<failed>");
}

// The text of a javascript: address runs in the window that loads it only
// when the window's document is of the script's origin (or has none yet):
// elsewhere it would read and call all the document has.
TEST_F(WindowTest, AnAddressScriptRunsOnlyInAWindowOfItsOrigin) {
  const struct {
    const char* window;  // null: no document origin yet
    const char* script;
    bool runs;
  } cases[] = {
      {"http://a.example/page.html", "http://a.example/other.html", true},
      {"http://a.example/page.html", "http://b.example/attack.html", false},
      {"http://a.example/page.html", "http://a.example:8080/attack.html", false},
      {"http://a.example/page.html", "[unknown origin]", false},
      // Another host's file: page came by FTP.
      {"file:/etc/", "file://host/page.html", false},
      {"file:/home/u/a.html", "file:/tmp/b.html", true},
      {"[unknown origin]", "[unknown origin]", true},
      {nullptr, "http://b.example/attack.html", true},
  };
  for (const auto& c : cases) {
    Forget(&window);
    Prepare(&window);
    if (c.window) SetOrigin(&window, c.window);
    lktest::Eval(&window, "var secret = 's3cret'");
    lktest::Notes().clear();
    lktest::Evaluated e;
    LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, c.script)};
    request.ownOriginOnly = true;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(lk_PostScriptEvaluation(&window, "note(secret); secret", &request, &e, lktest::EvalDone));
    ASSERT_TRUE(scripttest::ServeUntil([&] { return e.done; }));
    std::string errors = testing::internal::GetCapturedStderr();
    const char* where = c.window ? c.window : "(none)";
    EXPECT_EQ(e.success, c.runs) << where << " " << c.script;
    EXPECT_EQ(lktest::Notes(), c.runs ? std::vector<std::string>{"s3cret"} : std::vector<std::string>{})
        << where << " " << c.script;
    if (!c.runs) {
      EXPECT_NE(errors.find("access disallowed from scripts at "), std::string::npos) << where << ": " << errors;
      EXPECT_NE(errors.find(" to documents at another domain"), std::string::npos) << where << ": " << errors;
    }
  }
  // Code the window's own document runs is not an address's: it runs.
  Forget(&window);
  Prepare(&window);
  SetOrigin(&window, "http://a.example/page.html");
  EXPECT_EQ(lktest::Eval(&window, "6 * 7", "http://b.example/lib.js").text, "42");
}

// A document the top document's script writes into an empty frame is the
// writer's (it took the empty frame's lack of an origin, and the writer's
// next look was refused).
TEST_F(WindowTest, ADocumentAnotherWindowsScriptWritesIsTheWriters) {
  StartDocument(&window, "http://b.example/top.html");
  AddFrame(0, "first");
  std::string errors;
  EXPECT_EQ(Run("var d = frames[0].document; d.open(); d.write('<b>x</b>'); d.close(); frames[0].name", &errors),
            "first")
      << errors;
  std::string origin;
  lktest::OnScriptThread(&extra[0], [&](ViewContext* c) {
    const char* o = lk_DecoderOrigin(DecoderOf(c));
    origin = o ? o : "(none)";
  });
  EXPECT_EQ(origin, "http://b.example/top.html");
}

// document.domain narrows the window's origin for its document only.
TEST_F(WindowTest, ANewDocumentDropsTheOldOnesNarrowedDomain) {
  StartDocument(&window, "http://b.example/top.html");
  AddFrame(0, "first");
  StartDocument(&extra[0], "http://www.b.example/frame.html");
  EXPECT_EQ(Run("frames[0].name"), "<failed>");
  std::string errors;
  EXPECT_EQ(lktest::Eval(&extra[0], "document.domain = 'b.example'; document.domain").text, "b.example");
  EXPECT_EQ(Run("frames[0].name", &errors), "first") << errors;
  StartDocument(&extra[0], "http://www.b.example/next.html");
  EXPECT_EQ(Run("frames[0].name"), "<failed>");
}

// A signed archive that holds one script, signed by one certificate.
const char kSignedScript[] = "note('signed ran')";
int gArchive = 0;

FE_ArchiveOps SignedArchiveDouble() {
  FE_ArchiveOps a{};
  a.openVerify = [](int, const char* path, const char*, SignedArchive** out) {
    *out = strcmp(path, "/pages/signed.jar") == 0 ? reinterpret_cast<SignedArchive*>(&gArchive) : nullptr;
    return *out ? 0 : -7890;
  };
  a.verifyEntry = [](SignedArchive*, const char* name, const uint8_t* data, size_t length) {
    if (strcmp(name, "a.js") != 0) return -7880;
    return length == strlen(kSignedScript) && memcmp(data, kSignedScript, length) == 0 ? 0 : -7882;
  };
  a.entryCertificates = [](SignedArchive*, const char*, SarcCertificateVisitor visit, void* closure) {
    static const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x07};
    if (visit) visit(der, sizeof der, closure);
    return 1;
  };
  a.errorMessage = [](int) { return "digest differs"; };
  a.closeVerified = [](SignedArchive*) {};
  return a;
}

// A frame that ran a script from a signed archive is closed to scripts that
// lack its signer, its own origin's included, until an unsigned script of
// its own makes it unsigned again.
TEST_F(WindowTest, AFrameWithASignedScriptIsClosedToScriptsWithoutItsSigner) {
  MakeFrames("http://a.example/top.html", "http://a.example/frame.html");
  FE_InstallArchiveOps(SignedArchiveDouble());
  static const LkJavaGlue glue = {
      nullptr, [] { return true; }, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  lk_SetJavaGlue(&glue);
  URLRecord source{};
  source.address = const_cast<char*>("file:///pages/signed.jar");
  lktest::Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(&source, "a.js", "http://a.example/frame.html")};
  ASSERT_TRUE(lk_PostScriptEvaluation(&extra[0], kSignedScript, &request, &e, lktest::EvalDone));
  ASSERT_TRUE(scripttest::ServeUntil([&] { return e.done; }));
  EXPECT_TRUE(e.success);
  EXPECT_EQ(lktest::Notes(), std::vector<std::string>{"signed ran"});
  EXPECT_EQ(lk_PrincipalsSignedState(DecoderOf(&extra[0])->principals), 2);

  std::string errors;
  EXPECT_EQ(Run("frames[0].name", &errors), "<failed>");
  EXPECT_NE(errors.find("script at 'http://test.example/' is not signed by sufficient principals to access signed "
                        "container"),
            std::string::npos)
      << errors;
  EXPECT_EQ(Run("frames[1].name"), "second");

  // A text that is not the signed entry runs, unsigned, and unsigns the frame.
  lktest::Evaluated changed;
  LkEvalRequest other{-1, lk_NewScriptPrincipals(&source, "a.js", "http://a.example/frame.html")};
  ASSERT_TRUE(lk_PostScriptEvaluation(&extra[0], "note('changed ran')", &other, &changed, lktest::EvalDone));
  ASSERT_TRUE(scripttest::ServeUntil([&] { return changed.done; }));
  EXPECT_EQ(lktest::Notes().back(), "changed ran");
  EXPECT_EQ(lk_PrincipalsSignedState(DecoderOf(&extra[0])->principals), 1);
  EXPECT_EQ(Run("frames[0].name"), "first");
  // The frame's principals close their archive through the double.
  Forget(&extra[0]);
  lk_SetJavaGlue(nullptr);
  FE_ResetArchiveOps();
}

// A cell just made has no script state until an event of its own needs it.
// A sibling's script that runs first (its document came before that event)
// still finds the frame's window, by name as by index, and it is the window
// the frame's own document gets.
TEST_F(WindowTest, AFrameNoEventOfWhichHasRunYetIsAWindowToItsSibling) {
  StartDocument(&window, "http://a.example/top.html");
  AddFrame(0, "page");
  StartDocument(&extra[0], "http://a.example/page.html");
  // The third frame as layout has just made it: listed and named, no state.
  extra[1] = ViewContext{};
  extra[1].type = VC_Browser;
  extra[1].documentId = 7;
  extra[1].ops = &ops;
  extra[1].isGridCell = 1;
  extra[1].gridParent = &window;
  extra[1].name = strdup("peek");
  windows.push_back(&extra[1]);
  XP_ListPushFront(window.gridChildren, &extra[1]);
  ASSERT_EQ(DecoderOf(&extra[1]), nullptr);

  const char* page = "http://a.example/page.html";
  EXPECT_EQ(lktest::Eval(&extra[0], "var seen = parent.peek; typeof seen + ' ' + (seen != null)", page).text,
            "object true");
  EXPECT_EQ(lktest::Eval(&extra[0], "parent.frames[1] == seen && parent.frames.peek == seen", page).text, "true");
  ASSERT_NE(DecoderOf(&extra[1]), nullptr);
  StartDocument(&extra[1], "http://a.example/tell.html");
  EXPECT_EQ(lktest::Eval(&extra[0], "parent.peek == seen && seen.name + ' ' + seen.document.title", page).text,
            "peek ");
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
    ops.newWindowContext = TestNewWindowContext;
    FE_InstallWindowOps(ops);
  }
});
// ---- Location, open, bars and screen ------------------------------------------------------

namespace {

class Privileges : public LkPrivilegeManager {
 public:
  explicit Privileges(std::set<std::string> granted) : granted_(std::move(granted)) {}
  bool Grants(ScriptContext*, const char* target) override { return granted_.count(target) > 0; }

 private:
  std::set<std::string> granted_;
};

class WindowObjectsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gLoads.clear();
    entry_ = HistoryEntry{};
    entry_.address = const_cast<char*>("http://a.example/dir/page.html?q=1");
    entry_.title = const_cast<char*>("Page");
    window.history = ViewHistory{};
    window.history.list = XP_ListMake();
    XP_ListPushBack(window.history.list, &entry_);
    window.history.current = &entry_;
    window.history.currentIndex = window.history.entryCount = 1;
    SetOrigin(&window, "http://a.example/dir/page.html?q=1");
    XP_ContextListAdd(&window);
  }
  void TearDown() override {
    XP_ContextListRemove(&window);
    ScriptTest::TearDown();
    lk_SetPrivilegeManager(nullptr);
    for (Opened* o : gOpened) {
      if (o->context.scriptWindow) Forget(&o->context);
      XP_ContextListRemove(&o->context);
      free(o->context.name);
      delete o;
    }
    gOpened.clear();
    lk::S().scriptOpenedWindows = 0;
    XP_ListFree(window.history.list);
    window.history = ViewHistory{};
  }
  // Waits for the asynchronous load the script asked for.
  const Load& LastLoad(size_t count = 1) {
    EXPECT_TRUE(scripttest::ServeUntil([&] { return gLoads.size() >= count; }, 50));
    static const Load none{};
    return gLoads.empty() ? none : gLoads.back();
  }
  HistoryEntry entry_{};
};

TEST_F(WindowObjectsTest, LocationPartsAndAssignmentsBuildTheAddressLoaded) {
  EXPECT_EQ(Run("location.protocol + ' ' + location.host + ' ' + location.pathname + ' ' + location.search"),
            "http: a.example /dir/page.html ?q=1");
  EXPECT_EQ(Run("'' + location + (document.location == location)"), "http://a.example/dir/page.html?q=1true");
  struct Case {
    const char* script;
    const char* loaded;
  } cases[] = {
      // The query stays; "#" is added to a bare word.
      {"location.hash = 'top'", "http://a.example/dir/page.html?q=1#top"},
      // No "?" is added to a search without one.
      {"location.search = 'x=2'", "http://a.example/dir/page.htmlx=2"},
      {"location.href = 'other.html'", "http://a.example/dir/other.html"},
      {"location.assign('/root')", "http://a.example/root"},
      {"location.port = '8080'", "http://a.example:8080/dir/page.html?q=1"},
      {"location = 'about:blank'", "about:blank"},
  };
  for (const Case& c : cases) {
    gLoads.clear();
    std::string errors;
    Run(c.script, &errors);
    EXPECT_EQ(LastLoad().address, c.loaded) << c.script << errors;
    EXPECT_EQ(LastLoad().referrer, "http://a.example/dir/page.html?q=1") << c.script;
  }
}

TEST_F(WindowObjectsTest, ReloadAndReplace) {
  Run("location.reload(true)");
  EXPECT_EQ(LastLoad().method, 3);  // no conditional request
  gLoads.clear();
  Run("location.reload()");
  EXPECT_EQ(LastLoad().method, 2);
  gLoads.clear();
  Run("location.replace('next.html')");
  EXPECT_EQ(LastLoad().address, "http://a.example/dir/next.html");
  // The load takes the one entry's place: the history stays one long.
  EXPECT_EQ(LastLoad().replace, 1);
  EXPECT_EQ(entry_.replaceFlag, 1);
  gLoads.clear();
  Run("location.href = 'again.html'");
  EXPECT_EQ(LastLoad().replace, 0);
}

TEST_F(WindowObjectsTest, TheAddressCheckRefusesFileAndOtherAboutPages) {
  struct Case {
    const char* address;
    std::set<std::string> granted;
    bool loads;
    const char* error;
  } cases[] = {
      {"file:/etc/passwd", {}, false, "illegal URL method 'file:'"},
      {"file:/etc/passwd", {"UniversalFileRead"}, true, nullptr},
      {"about:blank", {}, true, nullptr},
      {"about:cache", {}, false, "illegal URL method 'about:'"},
      {"about:cache", {"UniversalBrowserRead"}, true, nullptr},
      {"bogus:thing", {}, false, "illegal URL method 'bogus:'"},
      {"mailto:a@b.example", {}, true, nullptr},
  };
  for (const Case& c : cases) {
    Privileges p(c.granted);
    lk_SetPrivilegeManager(&p);
    gLoads.clear();
    std::string errors;
    std::string result = Run(std::string("location.href = '") + c.address + "'; 1", &errors);
    if (c.loads) {
      EXPECT_EQ(LastLoad().address, c.address) << errors;
    } else {
      EXPECT_EQ(result, "<failed>") << c.address;
      EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
      scripttest::ServeUntil([] { return false; }, 2);
      EXPECT_TRUE(gLoads.empty()) << c.address;
    }
    lk_SetPrivilegeManager(nullptr);
  }
  // A page that is itself a file may load files.
  SetOrigin(&window, "file:/home/user/page.html");
  gLoads.clear();
  Run("location.href = 'file:/home/user/other.html'");
  EXPECT_EQ(LastLoad().address, "file:/home/user/other.html");
}

TEST_F(WindowObjectsTest, AMailWindowsLocationIsEmpty) {
  PREF_WriteBool("javascript.allow.mailnews", true);
  Prepare(&extra[0], VC_Mail);
  SetOrigin(&extra[0], "mailbox://inbox/1");
  extra[0].history = window.history;
  testing::internal::CaptureStderr();
  lktest::Evaluated e = lktest::Eval(&extra[0], "'[' + location.href + ']'");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.text, "[]") << errors;
  extra[0].history = ViewHistory{};
}

TEST_F(WindowObjectsTest, FeaturesMakeTheChrome) {
  struct Case {
    const char* features;
    bool privileged;
    // toolbar, location, directories, status, menubar, scrollbars, resizable, title bar hidden
    const char* bars;
    int32_t innerWidth, innerHeight, x;
  } cases[] = {
      {"width=300,height=200", false, "00000000", 300, 200, 0},
      {"toolbar, location=yes", false, "10000000", 0, 0, 0},
      {"resizable=no,resizable=1", false, "00000010", 0, 0, 0},
      {"resizable=1,resizable=no", false, "00000010", 0, 0, 0},
      {"width=50,height=200", false, "00000000", 100, 200, 0},
      {"width=5,height=5", true, "00000000", 10, 10, 0},
      {"left=-5,width=300,height=200", false, "00000000", 300, 200, 0},
      {"titlebar=no", false, "00000000", 0, 0, 0},
      {"titlebar=no", true, "00000001", 0, 0, 0},
      {"personalbar,status,menubar,scrollbars", false, "00111100", 0, 0, 0},
  };
  for (const Case& c : cases) {
    WindowChrome chrome{};
    lk_ChromeForFeatures(c.features, c.privileged, 1000, 800, &chrome);
    std::string bars;
    for (uint8_t b : {chrome.showToolbar, chrome.showLocationBar, chrome.showPersonalToolbar, chrome.showDashboard,
                      chrome.showMenubar, chrome.scrollBars, chrome.resizable, chrome.hideDecorations})
      bars += b ? '1' : '0';
    EXPECT_EQ(bars, c.bars) << c.features;
    EXPECT_EQ(chrome.innerWidth, c.innerWidth) << c.features;
    EXPECT_EQ(chrome.innerHeight, c.innerHeight) << c.features;
    EXPECT_EQ(chrome.x, c.x) << c.features;
  }
  WindowChrome raised{};
  lk_ChromeForFeatures("alwaysRaised,modal", false, 1000, 800, &raised);
  EXPECT_EQ(raised.alwaysRaised + raised.spareB, 0);
  lk_ChromeForFeatures("alwaysRaised,modal", true, 1000, 800, &raised);
  EXPECT_EQ(raised.alwaysRaised + raised.spareB, 2);
  EXPECT_EQ(lk_FeatureValue("width=abc, height=7,HEIGHT=9", "height"), 9);
}

TEST_F(WindowObjectsTest, OpenMakesOrReusesNamedWindowsUpToTheLimit) {
  std::string failure;
  EXPECT_EQ(Run("var w = open('next.html', 'news', 'width=300,height=200'); w != null && w.opener == self", &failure),
            "true")
      << failure;
  ASSERT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(gOpened[0]->address, "http://a.example/dir/next.html");
  EXPECT_EQ(gOpened[0]->chrome.innerWidth, 300);
  EXPECT_EQ(gOpened[0]->chrome.showToolbar, 0);
  // The same name: the same window and object, the address loaded there.
  EXPECT_EQ(Run("open('more.html', 'news') == w"), "true");
  EXPECT_EQ(gOpened.size(), 1u);
  EXPECT_EQ(LastLoad().address, "http://a.example/dir/more.html");
  // Without features every bar shows.
  EXPECT_EQ(Run("open('', 'plain') != null"), "true");
  ASSERT_EQ(gOpened.size(), 2u);
  EXPECT_EQ(gOpened[1]->chrome.showToolbar + gOpened[1]->chrome.showMenubar + gOpened[1]->chrome.resizable, 3);
  std::string errors;
  EXPECT_EQ(Run("open('x.html', 'bad name')", &errors), "null");
  EXPECT_NE(errors.find("illegal character ' ' ('\\40') in window name bad name"), std::string::npos) << errors;
  EXPECT_EQ(Run("open('file:/etc/passwd')", &errors), "<failed>");
  EXPECT_NE(errors.find("illegal URL method 'file:'"), std::string::npos) << errors;
  // With a hundred script-opened windows alive a new name gives null; a
  // known one still answers.
  lk::S().scriptOpenedWindows = 100;
  EXPECT_EQ(Run("open('x.html', 'another')"), "null");
  EXPECT_EQ(Run("open('', 'news') == w"), "true");
}

// A blank window a script opened is its opener's: open to the opener's
// site, closed to others.
TEST_F(WindowObjectsTest, ABlankWindowAScriptOpenedStaysWithItsOpener) {
  std::string failure;
  EXPECT_EQ(Run("var w = open('about:blank', 'blank'); w != null", &failure), "true") << failure;
  ASSERT_EQ(gOpened.size(), 1u);
  StartDocument(&gOpened[0]->context, "about:blank");
  EXPECT_EQ(Run("w.name", &failure), "blank") << failure;
  SetOrigin(&window, "http://c.example/page.html");
  EXPECT_EQ(Run("w.name"), "<failed>");
}

TEST_F(WindowObjectsTest, BarsChangeOnlyWithTheWritePrivilege) {
  gChrome.showMenubar = 1;
  gChrome.hotKeysDisabled = 1;
  EXPECT_EQ(Run("menubar.visible + ',' + toolbar.visible + ',' + directories.visible"), "true,false,false");
  EXPECT_EQ(Run("menubar.visible = false; menubar.visible"), "true");
  EXPECT_EQ(gApplied, 0);
  Privileges p({"UniversalBrowserWrite"});
  lk_SetPrivilegeManager(&p);
  EXPECT_EQ(Run("toolbar.visible = true; menubar.visible = true; toolbar.visible"), "true");
  EXPECT_EQ(gChrome.showToolbar, 1);
  EXPECT_EQ(gChrome.hotKeysDisabled, 0);
}

TEST_F(WindowObjectsTest, ScreenScrollAndCompositorValues) {
  FE_ScreenOps ops{};
  ops.screenAvailArea = [](ViewContext*, int32_t* w, int32_t* h, int32_t* l, int32_t* t) {
    *w = 1000, *h = 770, *l = 0, *t = 30;
    return true;
  };
  ops.screenDepth = [](ViewContext*, int32_t* p, int32_t* c) {
    *p = *c = 24;
    return true;
  };
  FE_InstallScreenOps(ops);
  EXPECT_EQ(Run("[screen.width, screen.height, screen.availHeight, screen.availTop, screen.colorDepth].join()"),
            "1000,800,770,30,24");
  FE_ResetScreenOps();
  int fake = 0;
  window.compositor = reinterpret_cast<LYR_Compositor*>(&fake);
  scripttest::viewOriginY = 0;
  EXPECT_EQ(Run("pageYOffset"), "0");
  scripttest::viewOriginY = 240;
  EXPECT_EQ(Run("pageYOffset"), "240");
  scripttest::bufferMode = 2;
  EXPECT_EQ(Run("offscreenBuffering"), "auto");
  EXPECT_EQ(Run("frameRate = 12; frameRate"), "12");
  window.compositor = nullptr;
}

}  // namespace
