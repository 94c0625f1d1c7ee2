// Evaluation in a window's decoder (posted and in place), the branch
// callback, and event handlers: look-up, compilation, capture by a parent
// window.
#include "docscript/tests/lktest.h"

#include <cstdlib>
#include <cstring>

#include "charset/csid.h"

namespace {

using lktest::Eval;
using lktest::Notes;
using lktest::OnScriptThread;
using lktest::ScriptTest;

TEST_F(ScriptTest, AnEvaluationReachesItsContinuationWithItsValue) {
  struct Case {
    const char* text;
    bool wantsResult;
    bool success;
    bool hasText;
    const char* value;
  } cases[] = {
      {"1+1", true, true, true, "2"},        {"1+1", false, true, false, ""}, {"void 0", true, true, false, ""},
      {"'a' + 'b'", true, true, true, "ab"}, {"(", true, false, false, ""},   {"throw 'x'", true, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    lktest::Evaluated e = Eval(&window, c.text, "http://test.example/", c.wantsResult);
    EXPECT_EQ(e.success, c.success);
    EXPECT_EQ(e.hasText, c.hasText);
    EXPECT_EQ(e.text, c.value);
  }
  // The window keeps its state from one evaluation to the next.
  EXPECT_TRUE(Eval(&window, "var kept = 3; 1").success);
  EXPECT_EQ(Eval(&window, "kept * 2").text, "6");
}

// Where scripts may not run, the continuation still hears, without a
// result, and the window gets no script state.
TEST_F(ScriptTest, WithoutScriptingAnEvaluationEndsWithoutResult) {
  ViewContext& editor = extra[0];
  Prepare(&editor, VC_Editor);
  editor.isEditor = 1;
  lktest::Evaluated e = Eval(&editor, "note('ran'); 1");
  EXPECT_TRUE(e.done);
  EXPECT_FALSE(e.success);
  EXPECT_FALSE(e.hasText);
  EXPECT_TRUE(lktest::Notes().empty());
  EXPECT_EQ(editor.scriptWindow, nullptr);
}

// A thread of the script thread's priority watches the loop: it gets the
// processor each time the loop yields, always right after a multiple of 256
// branches, and forgets the context after three turns.
TEST_F(ScriptTest, ALoopingScriptYieldsAndStopsWhenItsContextIsForgotten) {
  lktest::Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://test.example/")};
  ASSERT_TRUE(lk_PostScriptEvaluation(&window, "while (1) {}", &request, &e, lktest::EvalDone));
  struct Watch {
    ViewContext* window;
    uint32_t start;
    std::vector<uint32_t> seen;
  } watch{&window, lk::S().branchCount, {}};
  RtThread* t = PR_ThreadCreate("watcher", PR_ThreadPriority(lk_ScriptThread()), 0);
  PR_ThreadStart(
      t,
      [](void* a, void*) {
        auto* w = static_cast<Watch*>(a);
        while (w->seen.size() < 3) {
          uint32_t n = lk::S().branchCount;
          if (n != w->start && (w->seen.empty() || w->seen.back() != n)) w->seen.push_back(n);
          PR_ThreadYield();
        }
        lk_ForgetContext(w->window);
      },
      &watch, nullptr);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return e.done; }));
  EXPECT_FALSE(e.success);
  ASSERT_EQ(watch.seen.size(), 3u);
  for (uint32_t n : watch.seen) EXPECT_EQ(n % 256, 0u) << n;
  EXPECT_LT(watch.seen.front(), watch.seen.back());
  EXPECT_EQ(Eval(&window, "'runs again'").text, "runs again");
}

TEST_F(ScriptTest, InPlaceEvaluationUnderTheTryLock) {
  ASSERT_TRUE(Eval(&window, "var n = 5; 1").success);
  // As layout does: when the script thread still has the lock, try again
  // once it calls back.
  bool freed = false;
  if (!lk_TryLockScripting([](void* a) { *static_cast<bool*>(a) = true; }, &freed)) {
    ASSERT_TRUE(scripttest::ServeUntil([&] { return freed; }));
    ASSERT_TRUE(lk_TryLockScripting(nullptr, nullptr));
  }
  char* entity = lk_EvaluateEntity(&window, "n * 2 + 'px'", -1, 1);
  ASSERT_NE(entity, nullptr);
  EXPECT_STREQ(entity, "10px");
  free(entity);
  EXPECT_EQ(lk_EvaluateEntity(&window, "(", -1, 1), nullptr);
  struct Case {
    const char* condition;
    bool value;
  } cases[] = {{"n == 5", true}, {"n", false}, {"'true'", false}, {"n > 9", false}, {"(", false}};
  for (const Case& c : cases) {
    std::string text = c.condition;
    EXPECT_EQ(lk_EvaluateCondition(&window, text.data(), text.data() + text.size(), 1), c.value) << c.condition;
  }
  lk_UnlockScripting();
}

TEST_F(ScriptTest, AHandlerIsLookedUpLowerCaseFirst) {
  ASSERT_TRUE(Eval(&window,
                   "var lower = {onclick: 'l'}, capital = {onClick: 'c'}, both = {onclick: 'l', onClick: 'c'},"
                   " neither = {}; 1")
                  .success);
  struct Case {
    const char* object;
    uint32_t type;
    const char* found;  // the string found, or null for undefined
  } cases[] = {
      {"lower", LK_CLICK, "l"},       {"capital", LK_CLICK, "c"},    {"both", LK_CLICK, "l"},
      {"neither", LK_CLICK, nullptr}, {"both", 0x40000000, nullptr},
  };
  static const Case* current;
  for (const Case& c : cases) {
    current = &c;
    SCOPED_TRACE(c.object);
    OnScriptThread(&window, [](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      ScriptValue object = SCRIPT_VOID, found = SCRIPT_VOID;
      ASSERT_TRUE(js_GetNamed(d->cx, d->window, current->object, &object));
      EXPECT_TRUE(lk_LookupHandler(d->cx, js_ValueToObject(object), current->type, &found));
      if (current->found) {
        ASSERT_TRUE(js_IsString(found));
        EXPECT_STREQ(js_StringBytes(js_ValueToString(found)), current->found);
      } else {
        EXPECT_TRUE(js_IsVoid(found));
      }
      lk::PutDecoder(d);
    });
  }
}

TEST(HandlerLines, DropByEachLineBreakAfterTheHandler) {
  struct Case {
    const char* tag;
    const char* handler;
    uint32_t line;  // of the tag's end
    uint32_t expected;
  } cases[] = {
      {"<a onclick=\"go()\">", "go()", 10, 10},           {"<a onclick=\"go()\"\n href=x>", "go()", 10, 9},
      {"<a onclick=\"go()\"\r\n href=x>", "go()", 10, 9}, {"<a onclick=\"go()\"\r\r href=x>", "go()", 10, 8},
      {"<a\n onclick=\"go()\"\n\n>", "go()", 10, 8},      {"<a\n\n onclick=\"go()\">", "go()", 10, 10},
      {"<a\n onclick=\"go()\">", "missing()", 10, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(lk_HandlerLine(c.tag, c.handler, c.line), c.expected) << c.tag;
}

TEST_F(ScriptTest, ACompiledHandlerRunsWithTheEvent) {
  OnScriptThread(&window, [](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    ASSERT_TRUE(lk_CompileHandler(d, nullptr, "<body onclick=\"...\">", 1, nullptr, "onclick",
                                  "note(typeof event); return false"));
    EXPECT_FALSE(lk_CompileHandler(d, nullptr, "<body>", 1, nullptr, "onblur", "return ("));
    lk_Event event{};
    event.type = LK_CLICK;
    ScriptValue result = SCRIPT_VOID;
    EXPECT_TRUE(lk_DispatchEvent(w, d->window, &event, &result));
    EXPECT_EQ(result, SCRIPT_FALSE);
    EXPECT_EQ(event.target, d->window);
    // No handler for the type: nothing runs, the result is left alone.
    lk_Event blur{};
    blur.type = LK_BLUR;
    result = SCRIPT_TRUE;
    EXPECT_TRUE(lk_DispatchEvent(w, d->window, &blur, &result));
    EXPECT_EQ(result, SCRIPT_TRUE);
    lk::PutDecoder(d);
  });
  EXPECT_EQ(Notes(), (std::vector<std::string>{"object"}));
}

TEST_F(ScriptTest, ACapturingParentWindowHandlesAFrameCellsEventFirst) {
  ViewContext& cell = extra[0];
  Prepare(&cell);
  cell.isGridCell = 1;
  cell.gridParent = &window;
  ASSERT_TRUE(Eval(&window, "onresize = function(e) { note('parent'); return false }; 1").success);
  ASSERT_TRUE(Eval(&cell, "onresize = function(e) { note('cell'); return true }; 1").success);

  auto resize = [&] {
    auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
    e->type = LK_RESIZE;
    bool done = false;
    lk_PostElementEvent(
        &cell, nullptr, e, [](ViewContext*, LO_Item*, uint32_t, void* a, int) { *static_cast<bool*>(a) = true; },
        &done);
    EXPECT_TRUE(scripttest::ServeUntil([&] { return done; }));
  };
  resize();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"cell"}));
  Notes().clear();
  // The parent's document capturing the kind does not make the window's
  // own handler take it; the window capturing it does.
  const std::string kind = std::to_string(LK_RESIZE);
  ASSERT_TRUE(Eval(&window, "document.captureEvents(" + kind + "); 1").success);
  resize();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"cell"}));
  Notes().clear();
  ASSERT_TRUE(Eval(&window, "captureEvents(" + kind + "); 1").success);
  resize();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"parent"}));
  Notes().clear();
  ASSERT_TRUE(Eval(&window, "releaseEvents(" + kind + "); 1").success);
  resize();
  EXPECT_EQ(Notes(), (std::vector<std::string>{"cell"}));
}

}  // namespace

namespace {

using lktest::ScriptTest;

TEST_F(ScriptTest, BodyHandlersCompileIntoTheWindowAndItsLoadRunsThem) {
  char* texts[10] = {};
  texts[0] = strdup("note('loaded ' + typeof event)");
  texts[9] = strdup("note('resized')");
  lk_PostBodyHandlers(&window, texts, nullptr, strdup("<body onload=\"...\" onresize=\"...\">"), 1, true);
  bool loaded = false;
  lk_PostDocumentEvent(
      &window, LK_LOAD, [](void* a) { *static_cast<bool*>(a) = true; }, &loaded, 0, 0);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return loaded; }));
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"loaded object"}));
  EXPECT_EQ(lktest::Eval(&window, "typeof onresize + typeof onunload").text, "functionundefined");
  EXPECT_EQ(DecoderOf(&window)->loaded, 1);
}

}  // namespace

namespace {

using lktest::ScriptTest;

// A javascript: load hands its own principals: the code runs under their
// origin (its errors name it), not the window's.
TEST_F(ScriptTest, AnEvaluationRunsUnderTheRequestsPrincipals) {
  testing::internal::CaptureStderr();
  lktest::Evaluated e = lktest::Eval(&window, "nosuchname", "http://script-origin.example/test");
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(e.success);
  EXPECT_NE(errors.find("http://script-origin.example/test"), std::string::npos) << errors;
}

// SCRIPT SRC: the source's address is the window's origin until its text
// has run; then layout goes on.
TEST_F(ScriptTest, AScriptSourceRunsAndLetsLayoutGoOn) {
  scripttest::scriptDoneCalls.clear();
  lk_SetSourceURL(&window, "http://scripts.example/a.js");
  std::string text = "note('from a.js')";
  void* buffer = malloc(text.size());
  memcpy(buffer, text.data(), text.size());
  lk_PostScriptSource(&window, buffer, static_cast<int32_t>(text.size()), "application/x-javascript", false,
                      "http://page.example/");
  ASSERT_TRUE(scripttest::ServeUntil([] { return !scripttest::scriptDoneCalls.empty(); }));
  EXPECT_EQ(scripttest::scriptDoneCalls[0].context, &window);
  EXPECT_EQ(scripttest::scriptDoneCalls[0].ran, 1);
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"from a.js"}));
  EXPECT_EQ(DecoderOf(&window)->sourceStack, nullptr);

  // Style sheets are not translated into script: nothing of them runs.
  std::string css = "note('css ran')";
  buffer = malloc(css.size());
  memcpy(buffer, css.data(), css.size());
  lk_PostScriptSource(&window, buffer, static_cast<int32_t>(css.size()), "text/css", false, "http://page.example/");
  EXPECT_EQ(lktest::Eval(&window, "'after'").text, "after");
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"from a.js"}));
}

}  // namespace

namespace {

using lktest::ScriptTest;

// Script text is the document's: a UTF-8 page's two bytes are one
// character, and an entity's value goes back in the page's charset.
TEST_F(ScriptTest, DocumentTextIsReadAndWrittenInItsCharset) {
  struct Case {
    int16_t charset;
    const char* entity;
    const char* value;
  } cases[] = {
      {CS_UTF8, "'\xc3\xa9t\xc3\xa9'.length", "3"},
      {CS_UTF8, "'\xc3\xa9' + 'x'", "\xc3\xa9x"},
      {CS_LATIN1, "'\xe9t\xe9'.length", "3"},
      {0, "'\xe9'", "\xe9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    window.charset.docCharset = c.charset;
    bool freed = false;
    if (!lk_TryLockScripting([](void* a) { *static_cast<bool*>(a) = true; }, &freed)) {
      ASSERT_TRUE(scripttest::ServeUntil([&] { return freed; }));
      ASSERT_TRUE(lk_TryLockScripting(nullptr, nullptr));
    }
    char* value = lk_EvaluateEntity(&window, c.entity, -1, 1);
    lk_UnlockScripting();
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, c.value);
    free(value);
  }
}

}  // namespace
