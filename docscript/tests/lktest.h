// Shared by the scripting tests: scripting started once with the test's
// main thread as the browser thread, a browser window per test, and
// evaluation through the script thread.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/script_doubles.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "docscript/lkint.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace lktest {

struct Evaluated {
  bool done = false;
  bool success = false;
  bool hasText = false;
  std::string text;
};

inline void EvalDone(void* closure, char* result, int32_t length, char*, char*, bool success) {
  auto* e = static_cast<Evaluated*>(closure);
  e->done = true;
  e->success = success;
  e->hasText = result != nullptr;
  if (result) e->text.assign(result, static_cast<size_t>(length));
}

// Posts the text for evaluation in the window and serves the browser queue
// until its continuation ran.
inline Evaluated Eval(ViewContext* window, const std::string& text, const char* origin = "http://test.example/",
                      bool wantsResult = true) {
  Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, origin)};
  request.wantsResult = wantsResult;
  EXPECT_TRUE(lk_PostScriptEvaluation(window, text.c_str(), &request, &e, EvalDone));
  EXPECT_TRUE(scripttest::ServeUntil([&] { return e.done; })) << text;
  return e;
}

// Runs fn(context) on the script thread and serves the browser queue until
// it has returned.
template <typename F>
void OnScriptThread(ViewContext* window, F fn) {
  struct Box {
    F* fn;
    bool done;
  } box{&fn, false};
  lk_PostCall(
      window,
      [](ViewContext* c, void* a) {
        auto* b = static_cast<Box*>(a);
        (*b->fn)(c);
        b->done = true;
      },
      &box);
  EXPECT_TRUE(scripttest::ServeUntil([&] { return box.done; }));
}

// The window's origin as its document's address would make it, the cached
// one dropped.
inline void SetWindowOrigin(ViewContext* window, const char* origin) {
  OnScriptThread(window, [origin](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    free(d->cachedOrigin);
    d->cachedOrigin = nullptr;
    free(d->originText);
    d->originText = strdup(origin);
    lk::PutDecoder(d);
  });
}

// Texts the scripts of every window hand to note().
inline std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

inline bool Note(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  for (unsigned i = 0; i < argc; ++i) {
    ScriptString* s = js_ValueAsString(cx, argv[i]);
    Notes().push_back(s && js_StringBytes(s) ? js_StringBytes(s) : "?");
  }
  return true;
}

class ScriptTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scripttest::StartBrowserThread();
    lk_InitScripting();
  }

  void SetUp() override {
    ASSERT_NE(lk_ScriptThread(), nullptr);
    Prepare(&window);
    Notes().clear();
    scripttest::elementHandler = nullptr;
    scripttest::alerts.clear();
    scripttest::closeAlert = nullptr;
    scripttest::formWidgetCalls.clear();
  }

  void TearDown() override {
    for (ViewContext* c : windows) Forget(c);
    LetTheScriptThreadCatchUp();
  }

  // A browser window with a decoder, note() defined on its window object.
  void Prepare(ViewContext* c, uint32_t type = VC_Browser) {
    *c = ViewContext{};
    c->type = type;
    c->documentId = 7;
    c->ops = &ops;
    windows.push_back(c);
    if (!lk_ScriptingAllowed(c)) return;
    OnScriptThread(c, [](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      ASSERT_NE(d, nullptr);
      js_PutFunction(d->cx, d->window, "note", Note, 1, 0);
      lk::PutDecoder(d);
    });
  }

  static LkDecoder* DecoderOf(ViewContext* c) { return static_cast<LkDecoder*>(c->scriptWindow); }

  void Forget(ViewContext* c) {
    if (!c->scriptWindow) return;
    bool done = false;
    lk_PostDestroyWindowObject(
        c, [](void* a) { *static_cast<bool*>(a) = true; }, &done);
    EXPECT_TRUE(scripttest::ServeUntil([&] { return done; }));
    LetTheScriptThreadCatchUp();
  }
  // A post whose handler called back here is freed only once that call
  // returns to the script thread; a call queued behind it answers after.
  void LetTheScriptThreadCatchUp() {
    bool after = false;
    lk_PostCall(
        nullptr, [](ViewContext*, void* a) { *static_cast<bool*>(a) = true; }, &after);
    EXPECT_TRUE(scripttest::ServeUntil([&] { return after; }));
  }

  ViewContextOps ops{};
  ViewContext window{};
  // More windows a test prepares; they outlive the test body, so that
  // TearDown can let their script state go.
  ViewContext extra[2]{};
  std::vector<ViewContext*> windows;
};

}  // namespace lktest
