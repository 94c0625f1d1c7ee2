// Script and style blocks in the test view: what counts as code, what is
// refused, and that their text is never laid out. A scripting double says
// whether scripts may run.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "script/tests/libharness.h"

#include <algorithm>
#include <string>
#include <vector>

#include "docscript/cssxlate.h"
#include "docscript/jssobjects.h"
#include "docscript/lkscript.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "prefs/prefapi.h"

namespace {
bool gScriptsAllowed = false;
LibHarness* gEngine = nullptr;  // the script engine behind the entity double
}  // namespace

static bool FakeScriptingAllowed(ViewContext*) { return gScriptsAllowed; }

static char* FakeEvaluateEntity(ViewContext*, const char* expression, int32_t length, uint32_t line) {
  if (!gEngine) return nullptr;
  ScriptValue rval;
  if (!js_EvalSourceBytes(gEngine->cx, gEngine->global, expression, static_cast<size_t>(length), "entity", line, &rval))
    return nullptr;
  ScriptString* s = js_ValueAsString(gEngine->cx, rval);
  return s ? strdup(LibHarness::utf8(s).c_str()) : nullptr;
}

// Scripting double: evaluations are recorded and, unless held, done at once.
namespace {
struct Evaluation {
  std::string text;
  void* closure;
  LkEvalDone done;
  uint32_t line = 0;
  std::string scope = {}, member = {}, address = {};
  int32_t version = 0;
  ViewContext* context = nullptr;
};
// What scripting was told of sources loaded from elsewhere ("-" for none).
std::vector<std::string> gSourceNotes;
// The error reports of code the double ran in the engine: "file:line".
std::vector<std::string> gReports;
std::vector<Evaluation> gEvaluations;
bool gHoldEvaluations = false;
bool gWriteBack = false;  // the next evaluation writes its code into the document
bool gTranslate = false;
bool gRealCss = false;  // the real translator instead of the marker
struct Load {
  std::string address, contentType;
  int32_t format;
  int32_t heldAfterExit = -1;  // references to the record left once its exit ran, but the test's own
};
std::vector<Load> gLoads;
}  // namespace

static void FakeSetSourceURL(ViewContext*, const char* address) { gSourceNotes.push_back(address ? address : "-"); }
static void FakeSetScriptVersion(ViewContext*, int32_t version) {
  gSourceNotes.push_back("v" + std::to_string(version));
}

namespace {
// The object a dotted scope name and then the member named whole lead to
// from the engine's global.
ScriptObject* ScopeIn(LibHarness* engine, const std::string& name, const std::string& member) {
  ScriptObject* at = engine->global;
  size_t from = 0;
  while (!name.empty() && from <= name.size()) {
    size_t dot = name.find('.', from);
    std::string part = name.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    ScriptValue v = SCRIPT_VOID;
    if (!js_GetNamed(engine->cx, at, part.c_str(), &v) || js_IsPrimitive(v)) return nullptr;
    at = js_ValueToObject(v);
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  if (!member.empty()) {
    ScriptValue v = SCRIPT_VOID;
    if (!js_GetNamed(engine->cx, at, member.c_str(), &v) || js_IsPrimitive(v)) return nullptr;
    at = js_ValueToObject(v);
  }
  return at;
}
void Report(ScriptContext*, const char*, ScriptErrorReport* report) {
  if (report)
    gReports.push_back(std::string(report->filename ? report->filename : "?") + ":" + std::to_string(report->lineno));
}
}  // namespace

static bool FakePostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                                     LkEvalDone done) {
  if (request) lk_DropScriptPrincipals(request->principals);
  Evaluation e{std::string(text, request ? static_cast<size_t>(request->length) : strlen(text)), closure, done};
  if (request) {
    e.line = request->line;
    e.scope = request->scope ? request->scope : "";
    e.member = request->scopeMember ? request->scopeMember : "";
    e.address = request->address ? request->address : "";
    e.version = request->version;
    e.context = request->context;
  }
  gEvaluations.push_back(e);
  if (gEngine && request) {
    // Run where the request says, as scripting would (translated style
    // sheets and attributes name their objects from the document down, and
    // must ask for the window's scope).
    ScriptObject* scope = ScopeIn(gEngine, e.scope, e.member);
    if (scope) {
      int32_t old = js_ChangeVersion(gEngine->cx, request->version);
      ScriptValue rval;
      js_InstallErrorReporter(gEngine->cx, Report);
      js_EvalSourceBytes(gEngine->cx, scope, e.text.data(), e.text.size(), e.address.c_str(), request->line, &rval);
      js_ChangeVersion(gEngine->cx, old);
    }
  }
  if (gHoldEvaluations) return true;
  if (gWriteBack) {
    // As document.write of the code itself.
    gWriteBack = false;
    PARSE_Stream* w = PARSE_NewParserStream(23, context, LO_TakeParserTag, nullptr);
    PARSE_Tokenize(w, text, static_cast<int32_t>(strlen(text)));
    PARSE_ReleaseBusy(w);
  }
  done(closure, nullptr, 0, nullptr, nullptr, true);
  return true;
}

// The script lock: held by the script thread while gLockHeld is set; its
// release runs the callback layout left.
bool gLockHeld = false;
LkLockCallback gLockCallback = nullptr;
void* gLockClosure = nullptr;
static bool FakeTryLockScripting(LkLockCallback callback, void* closure) {
  if (!gLockHeld) return true;
  gLockCallback = callback;
  gLockClosure = closure;
  return false;
}
static void FakeUnlockScripting() {}

static char* FakeTranslateStyleSheet(ViewContext*, const char* css, int32_t length);

// The script side's entry points answer with these in the whole binary.
[[maybe_unused]] const bool kScriptDoublesInstalled = [] {
  lk_testDoubles.scriptingAllowed = FakeScriptingAllowed;
  lk_testDoubles.evaluateEntity = FakeEvaluateEntity;
  lk_testDoubles.setSourceURL = FakeSetSourceURL;
  lk_testDoubles.setScriptVersion = FakeSetScriptVersion;
  lk_testDoubles.postScriptEvaluation = FakePostScriptEvaluation;
  lk_testDoubles.tryLockScripting = FakeTryLockScripting;
  lk_testDoubles.unlockScripting = FakeUnlockScripting;
  lk_testDoubles.translateStyleSheet = FakeTranslateStyleSheet;
  return true;
}();

static char* FakeTranslateStyleSheet(ViewContext*, const char* css, int32_t length) {
  if (gRealCss) {
    char* out = nullptr;
    int32_t n = 0;
    return CSS_TranslateStyleSheet(css, length, &out, &n) ? out : nullptr;
  }
  return gTranslate ? strdup(("translated:" + std::string(css, static_cast<size_t>(length))).c_str()) : nullptr;
}

// Script sources never reach a network: each load fails at once.
extern "C" int __wrap__Z16NET_BeginURLLoadP9URLRecordiP11ViewContextPFvS0_iS2_E(URLRecord* url, int32_t format,
                                                                                ViewContext* context,
                                                                                NetExitRoutine exit) {
  if (lotest::loadHook) return lotest::loadHook(url, format, context, exit);
  gLoads.push_back({url->address ? url->address : "", url->contentType ? url->contentType : "", format});
  NET_RetainURLRecord(url);
  exit(url, -1, context);  // which owns the load's reference from here
  gLoads.back().heldAfterExit = url->refCount - 1;
  NET_ReleaseURLRecord(url);
  return NET_UNRECOGNIZED_URL;  // a failure whose exit ran: never -1, which runs none
}

namespace {

using lotest::TestView;

std::string AllText(TestView& view) {
  std::string out;
  for (LO_Item* e : view.Texts()) out.append(e->text.text, e->text.textLength);
  return out;
}

TEST(ScriptBlocks, StateOfEachBlock) {
  struct Case {
    const char* html;
    const char* address;
    int state;
  } cases[] = {
      {"<SCRIPT>x=1</SCRIPT>", "http://host/d.html", 1},
      {"<SCRIPT LANGUAGE=JavaScript1.2>x=1</SCRIPT>", "http://host/d.html", 1},
      {"<SCRIPT LANGUAGE=OtherScript>x=1</SCRIPT>", "http://host/d.html", 4},
      {"<STYLE>p {}</STYLE>", "http://host/d.html", 2},
      {"<STYLE TYPE=text/css MEDIA=print>p {}</STYLE>", "http://host/d.html", 4},
      {"<STYLE TYPE=text/javascript>x</STYLE>", "http://host/d.html", 3},
      {"<SCRIPT SRC=\"file:/tmp/a.js\"></SCRIPT>", "http://host/d.html", 4},
      {"<SCRIPT SRC=\"file:/tmp/a.js\"></SCRIPT>", "file:///tmp/d.html", 1},
      {"<SCRIPT SRC=\"b.js\"></SCRIPT>", "http://host/d.html", 1},
  };
  gScriptsAllowed = true;
  for (const Case& c : cases) {
    TestView view;
    view.LoadPieces({std::string("before") + c.html + "after"}, c.address);
    EXPECT_EQ(view.Page()->lastBlockState, c.state) << c.html;
    EXPECT_EQ(AllText(view), "beforeafter") << c.html;
  }
  gScriptsAllowed = false;
}

TEST(ScriptBlocks, FileSourceAllowedByPreference) {
  gScriptsAllowed = true;
  PREF_Init(nullptr);
  PREF_WriteBool("javascript.allow.file_src_from_non_file", true);
  TestView view;
  view.LoadPieces({"<SCRIPT SRC=\"file:/tmp/a.js\"></SCRIPT>"}, "http://host/d.html");
  EXPECT_EQ(view.Page()->lastBlockState, 1);
  // Clearing a pref that has no default leaves its value in place, so the
  // value of its absence is written back instead.
  PREF_WriteBool("javascript.allow.file_src_from_non_file", false);
  gScriptsAllowed = false;
}

// A caption wider than its table is laid out again from its tags: its
// script ran with the first layout and does not run again, and a script
// that ends at once (nothing to run) does not end the document under the
// table being placed; the document ends once, after the table.
TEST(ScriptBlocks, CaptionLaidOutAgainKeepsItsScriptAndTheDocumentEndsAfterTheTable) {
  struct Case {
    const char* html;
    size_t evaluations;
  } cases[] = {
      {"<TABLE><TR><TD>a</TD></TR><CAPTION>a wide caption <SCRIPT>x=1</SCRIPT>here</CAPTION></TABLE>after", 1},
      {"<TABLE><TD><CAPTION>i</style><script>", 0},
      {"<TABLE><TD><CAPTION>a wide caption</style><script></script>b</CAPTION></TABLE>after", 0},
  };
  gScriptsAllowed = true;
  for (const Case& c : cases) {
    gEvaluations.clear();
    TestView view;
    view.Load(c.html);
    EXPECT_EQ(gEvaluations.size(), c.evaluations) << c.html;
    ASSERT_NE(view.Page(), nullptr) << c.html;
    EXPECT_TRUE(view.Page()->finished) << c.html;
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "documentLaidOut"), 1) << c.html;
    int tables = 0;
    for (LO_Item* e : view.Elements()) tables += e->type == LO_TABLE;
    EXPECT_EQ(tables, 1) << c.html;
  }
  gScriptsAllowed = false;
}

TEST(ScriptBlocks, SkippedWithoutBlockingWhereScriptsMayNotRun) {
  TestView view;
  view.Load("a<SCRIPT>document.write('x')</SCRIPT>b<STYLE>p { }</STYLE>c");
  EXPECT_EQ(view.Page()->lastBlockState, 4);
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(AllText(view), "abc");
}

TEST(ScriptEntities, ExpandWhereScriptsRun) {
  LibHarness engine;
  ASSERT_TRUE(engine.start());
  gEngine = &engine;
  struct Case {
    bool allowed;
    const char* address;
  } cases[] = {{true, "http://host/a2b"}, {false, "http://host/a&{1+1};b"}};
  for (const Case& c : cases) {
    gScriptsAllowed = c.allowed;
    TestView view;
    view.Load("<A HREF=\"a&{1+1};b\">x</A>");
    ASSERT_FALSE(view.Texts().empty());
    LO_LinkRecord* link = view.Texts()[0]->text.anchor;
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->address, c.address);
  }
  gScriptsAllowed = false;
  char* two = LO_ExpandScriptEntities(nullptr, "&{'x'};-&{2*3};", 0);
  EXPECT_STREQ(two, "x-6");
  free(two);
  EXPECT_EQ(LO_ExpandScriptEntities(nullptr, "no entity &{ here", 0), nullptr);
  gEngine = nullptr;
  engine.stop();
}

struct Scripts : ::testing::Test {
  void SetUp() override {
    gScriptsAllowed = true;
    gEvaluations.clear();
    gLoads.clear();
    gHoldEvaluations = gTranslate = gWriteBack = false;
  }
  void TearDown() override { gScriptsAllowed = gHoldEvaluations = gTranslate = gRealCss = false; }
};

// A page's style sheet and a STYLE attribute, translated and run in the
// engine, where the document's style objects keep the rules.
TEST_F(Scripts, StyleSheetAndStyleAttributeColourTheirText) {
  LibHarness engine;
  ASSERT_TRUE(engine.start());
  ScriptObject* document = js_CreateObject(engine.cx, &LibHarness::kGlobal, nullptr, engine.global);
  ASSERT_TRUE(
      js_DefineByName(engine.cx, engine.global, "document", js_ObjectValue(document), nullptr, nullptr, 0, nullptr));
  JSS_StyleRules rules{};
  ASSERT_TRUE(lk_DefineStyleObjects(engine.cx, document, &rules));
  gEngine = &engine;
  gRealCss = true;
  gReports.clear();
  {
    TestView view;
    URLRecord* url = NET_AllocURLRecord("http://host/styled.html", 0);
    PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
    NET_ReleaseURLRecord(url);
    PARSE_Tokenize(s, "<HTML>", 6);
    LO_BindStyleRules(&view.context, rules.tags, rules.classes, rules.ids);
    const std::string body = "<STYLE>P { color: red }</STYLE><P>red</P><P STYLE=\"color: blue\">blue</P>plain";
    PARSE_Tokenize(s, body.data(), static_cast<int32_t>(body.size()));
    PARSE_ReleaseBusy(s);
    std::vector<std::string> seen;
    for (LO_Item* e : view.Texts()) {
      std::string word(e->text.text, static_cast<size_t>(e->text.textLength));
      const uint8_t* c = e->text.style->fgColor;
      seen.push_back(word + ":" + std::to_string(c[0]) + "," + std::to_string(c[2]));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"red:255,0", "blue:0,255", "plain:0,0"}));
    EXPECT_EQ(gReports, std::vector<std::string>{});
    LO_DestroyDocumentLayout(&view.context);
  }
  gEngine = nullptr;
  engine.stop();
}

TEST_F(Scripts, CodeOfEachBlockReachesScripting) {
  struct Case {
    const char* html;
    std::vector<std::string> evaluated;
  } cases[] = {
      {"<SCRIPT>x=1</SCRIPT>", {"x=1"}},
      {"<SCRIPT LANGUAGE=OtherScript>x=1</SCRIPT>", {}},
      {"<STYLE TYPE=text/javascript>tags.P.color='red'</STYLE>", {"tags.P.color='red'"}},
      {"<STYLE>P { color: red }</STYLE>", {}},  // no translator: dropped
      {"<SCRIPT SRC=b.js>ignored</SCRIPT>", {}},
  };
  for (const Case& c : cases) {
    gEvaluations.clear();
    TestView view;
    view.Load(std::string("a") + c.html + "b");
    std::vector<std::string> got;
    for (auto& e : gEvaluations) got.push_back(e.text);
    EXPECT_EQ(got, c.evaluated) << c.html;
    EXPECT_EQ(AllText(view), "ab") << c.html;  // layout went on after each
    EXPECT_EQ(view.Page()->blockingElement, nullptr) << c.html;
  }
  gTranslate = true;
  gEvaluations.clear();
  TestView view;
  view.Load("<STYLE>P { color: red }</STYLE>x");
  ASSERT_EQ(gEvaluations.size(), 1u);
  EXPECT_EQ(gEvaluations[0].text, "translated:P { color: red }");
}

// A tag with an entity waits while the script thread holds its lock, and
// is laid out, expanded, once the lock is let go.
TEST_F(Scripts, EntityTagWaitsForTheScriptLock) {
  LibHarness engine;
  ASSERT_TRUE(engine.start());
  gEngine = &engine;
  gLockHeld = true;
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  std::string html = "x<A HREF=\"p&{3*3};.html\">y</A>z";
  PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
  ASSERT_NE(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(view.Page()->blockingElement->type, LO_BLOCKING);
  ASSERT_NE(gLockCallback, nullptr);
  gLockHeld = false;
  gLockCallback(gLockClosure);
  gLockCallback = nullptr;
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  PARSE_ReleaseBusy(s);
  EXPECT_EQ(AllText(view), "xyz");
  LO_LinkRecord* link = nullptr;
  for (LO_Item* e : view.Texts())
    if (e->text.anchor) link = e->text.anchor;
  ASSERT_NE(link, nullptr);
  EXPECT_STREQ(link->address, "http://host/p9.html");
  gEngine = nullptr;
  engine.stop();
}

// A block met while held tags are replayed holds the stream no longer than
// the replay: the document still ends.
TEST_F(Scripts, BlocksMetDuringAReplayLetTheDocumentEnd) {
  gTranslate = true;
  gWriteBack = true;
  TestView view;
  view.Load("a<SCRIPT><P STYLE=c></SCRIPT>z");
  EXPECT_EQ(gEvaluations.size(), 2u);  // the script, then the written tag's style
  EXPECT_EQ(AllText(view), "az");
  EXPECT_TRUE(view.Page()->finished);
}

// An OBJECT a script writes after the document's data has ended can get
// no end tag: it asks for its DATA when the written text ends, and the
// document ends (it waited for ever).
TEST_F(Scripts, AnObjectWrittenAfterTheDataEndedLetsTheDocumentEnd) {
  gWriteBack = true;
  TestView view;
  view.Load("<OBJECT DATA=\"\"><SCRIPT><OBJECT DATA=b></SCRIPT>o");
  ASSERT_NE(view.Page(), nullptr);
  EXPECT_TRUE(view.Page()->finished);
  EXPECT_EQ(view.Page()->pendingHead, nullptr);
  EXPECT_EQ(AllText(view), "o");
}

TEST_F(Scripts, NoscriptContentIsSkippedWhereScriptsRun) {
  TestView view;
  view.Load("a<NOSCRIPT>b</NOSCRIPT>c");
  EXPECT_EQ(AllText(view), "ac");
}

// A source is fetched as a script load; its failure still lets layout go on.
TEST_F(Scripts, SourcesAreFetchedAndFailuresResume) {
  TestView view;
  view.Load("a<SCRIPT SRC=lib.js></SCRIPT><LINK REL=stylesheet HREF=s.css>b");
  ASSERT_EQ(gLoads.size(), 2u);
  EXPECT_EQ(gLoads[0].address, "http://host/lib.js");
  EXPECT_EQ(gLoads[0].contentType, "application/x-javascript");
  EXPECT_EQ(gLoads[0].format, 65);
  EXPECT_EQ(gLoads[1].address, "http://host/s.css");
  // Each exit let its record go.
  EXPECT_EQ(gLoads[0].heldAfterExit, 0);
  EXPECT_EQ(gLoads[1].heldAfterExit, 0);
  EXPECT_EQ(AllText(view), "ab");
  gLoads.clear();
  TestView archived;
  archived.Load("<SCRIPT ARCHIVE=pack.jar SRC=main.js></SCRIPT>");
  ASSERT_EQ(gLoads.size(), 1u);
  // The archive is loaded; its entry is read out of it.
  EXPECT_EQ(gLoads[0].address, "http://host/pack.jar");
  EXPECT_EQ(gLoads[0].format, 64);
}

// Only ARCHIVE makes a source an archive: a SCRIPT with SRC and an ID loads
// its file as a plain script, while inline code with ARCHIVE and an ID loads
// the archive for its signature.
TEST_F(Scripts, AnIdDoesNotMakeASourceAnArchive) {
  struct Case {
    const char* page;
    const char* address;
    int32_t format;
  } cases[] = {
      {"<SCRIPT ID=options SRC=options.js></SCRIPT>x", "http://host/options.js", 65},
      {"<SCRIPT ARCHIVE=pack.jar ID=signed>var a = 1;</SCRIPT>x", "http://host/pack.jar", 64},
      {"<SCRIPT ARCHIVE=pack.jar ID=signed SRC=m.js></SCRIPT>x", "http://host/pack.jar", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    gLoads.clear();
    TestView view;
    view.Load(c.page);
    ASSERT_EQ(gLoads.size(), 1u);
    EXPECT_EQ(gLoads[0].address, c.address);
    EXPECT_EQ(gLoads[0].format, c.format);
    EXPECT_EQ(AllText(view), "x");
  }
}

// Loads disabled: the load is refused (-1) without its exit routine, so the
// record stays layout's to give back, and layout goes on after the script.
std::vector<URLRecord*> gRefused;
int Refuse(URLRecord* url, int32_t, ViewContext*, NetExitRoutine) {
  gRefused.push_back(NET_RetainURLRecord(url));  // the test's own reference
  return -1;
}

TEST_F(Scripts, ARefusedSourceIsGivenBackAndLayoutGoesOn) {
  lotest::loadHook = Refuse;
  {
    TestView view;
    view.Load("a<SCRIPT SRC=lib.js></SCRIPT><LINK REL=stylesheet HREF=s.css>b");
    EXPECT_EQ(AllText(view), "ab");
  }
  lotest::loadHook = nullptr;
  ASSERT_EQ(gRefused.size(), 2u);
  for (URLRecord* url : gRefused) {
    EXPECT_EQ(url->refCount, 1) << url->address << ": layout kept the refused load's reference";
    NET_ReleaseURLRecord(url);
  }
  gRefused.clear();
}

// A load that fails before the call returns answers -1 too, but its exit
// routine ran: the record is given back once and layout resumes once.
int EndAtOnce(URLRecord* url, int32_t, ViewContext* context, NetExitRoutine exit) {
  gRefused.push_back(NET_RetainURLRecord(url));
  exit(url, NET_UNRECOGNIZED_URL, context);
  return -1;
}

TEST_F(Scripts, ASourceEndedAtOnceIsGivenBackOnceAndLayoutGoesOnOnce) {
  lotest::loadHook = EndAtOnce;
  {
    TestView view;
    view.Load("a<SCRIPT SRC=lib.js></SCRIPT>b<SCRIPT SRC=two.js></SCRIPT>c");
    EXPECT_EQ(AllText(view), "abc");
  }
  lotest::loadHook = nullptr;
  ASSERT_EQ(gRefused.size(), 2u);
  for (URLRecord* url : gRefused) {
    EXPECT_EQ(url->refCount, 1) << url->address;
    NET_ReleaseURLRecord(url);
  }
  gRefused.clear();
}

// Layout holds what follows a running script; what the script writes is laid
// out first, then the held tags.
TEST_F(Scripts, WrittenTextComesBeforeTagsHeldBehindTheScript) {
  gHoldEvaluations = true;
  TestView view;
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
  NET_ReleaseURLRecord(url);
  ASSERT_NE(s, nullptr);
  std::string first = "one <SCRIPT>write()</SCRIPT>";
  PARSE_Tokenize(s, first.data(), static_cast<int32_t>(first.size()));
  ASSERT_EQ(gEvaluations.size(), 1u);
  ASSERT_NE(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(view.Page()->blockingElement->type, LO_SCRIPT);
  std::string later = "<B>three</B> four";
  PARSE_Tokenize(s, later.data(), static_cast<int32_t>(later.size()));
  EXPECT_EQ(AllText(view), "one ");  // held
  // The script writes, then finishes.
  PARSE_Stream* w = PARSE_NewParserStream(23, &view.context, LO_TakeParserTag, nullptr);
  ASSERT_NE(w, nullptr);
  PARSE_Tokenize(w, "<I>two</I> ", 11);
  PARSE_ReleaseBusy(w);
  gEvaluations[0].done(gEvaluations[0].closure, nullptr, 0, nullptr, nullptr, true);
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  PARSE_ReleaseBusy(s);
  EXPECT_EQ(AllText(view), "one two three four");
}

// Scripting learns each block's document address, first line, language
// version and scope: an error in the code is reported at its line of the
// document, and STYLE code runs on the document object.
TEST_F(Scripts, ScriptingLearnsWhereEachBlockStands) {
  LibHarness engine;
  ASSERT_TRUE(engine.start());
  gEngine = &engine;
  gReports.clear();
  ASSERT_EQ(engine.run("var document = {ids: {k: {}, x: {}, 'x.constructor': {}}}; print('ok')"), "ok");
  {
    TestView view;
    view.Load(
        "a\n\n<SCRIPT LANGUAGE=JavaScript1.2>\nok = 1;\n  broken(;\n</SCRIPT>\n"
        "<STYLE TYPE=text/javascript>var color = 'red'</STYLE><P ID=k STYLE=\"this.margin = 0\">b"
        "<P ID=\"x.constructor\" STYLE=\"this.margin = 1\">c");
    ASSERT_EQ(gEvaluations.size(), 4u);
    const Evaluation& script = gEvaluations[0];
    EXPECT_EQ(script.line, 3u);
    EXPECT_EQ(script.version, 120);
    EXPECT_EQ(script.scope, "");
    EXPECT_EQ(script.address, "http://host/doc.html");
    EXPECT_EQ(script.context, &view.context);
    EXPECT_EQ(gReports, (std::vector<std::string>{"http://host/doc.html:5"}));
    EXPECT_EQ(gEvaluations[1].scope, "document");
    EXPECT_EQ(gEvaluations[1].version, 0);
    EXPECT_EQ(gEvaluations[1].line, 7u);
    // An id is one member of document.ids, dots and all.
    EXPECT_EQ(gEvaluations[2].scope, "document.ids");
    EXPECT_EQ(gEvaluations[2].member, "k");
    EXPECT_EQ(gEvaluations[3].scope, "document.ids");
    EXPECT_EQ(gEvaluations[3].member, "x.constructor");
  }
  gEngine = nullptr;
  EXPECT_EQ(engine.run("print(document.color, document.ids.k.margin, typeof color)"), "red 0 undefined");
  EXPECT_EQ(engine.run("print(document.ids['x.constructor'].margin, typeof Object.margin)"), "1 undefined");
  engine.stop();
}

// Sources loaded from elsewhere: scripting is told their address and, for
// plain sources, the version; a failed load takes the address back.
TEST_F(Scripts, FetchedSourcesNameThemselvesToScripting) {
  gSourceNotes.clear();
  TestView view;
  view.Load("<SCRIPT LANGUAGE=JavaScript1.3 SRC=lib.js></SCRIPT><SCRIPT ARCHIVE=pack.jar SRC=m.js></SCRIPT>x");
  EXPECT_EQ(gSourceNotes,
            (std::vector<std::string>{"http://host/lib.js", "v130", "-", "http://host/pack.jar/m.js", "-"}));
}

// A STYLE attribute holds its tag once: the tag comes back without it.
TEST_F(Scripts, StyleAttributeLaysTheTagOutTwice) {
  gTranslate = true;
  TestView view;
  view.Load("<P STYLE=\"color: blue\">x</P><P ID=k STYLE=\"margin: 0\">y</P>");
  ASSERT_EQ(gEvaluations.size(), 2u);
  EXPECT_EQ(gEvaluations[0].text, "translated:#zqImplicitID0 { color: blue }");
  EXPECT_EQ(gEvaluations[1].text, "translated:#k { margin: 0 }");
  EXPECT_EQ(AllText(view), "xy");
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
}

}  // namespace
