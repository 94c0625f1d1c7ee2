// The script thread: start-up by preference and context kind, queue levels
// and routing, element and document events with their completions.
#include "docscript/tests/lktest.h"

#include <cstdlib>
#include <cstring>

namespace {

using lktest::Eval;
using lktest::OnScriptThread;
using lktest::ScriptTest;

// Walks the threads and compares names by content. Threads without a name are skipped, because
// strcmp must not be given null.
int CountThreadsNamed(const char* name) {
  // The callback has no captures, so the name looked for and the running count travel through its
  // void pointer.
  struct Count {
    const char* name;
    int n;
  } count{name, 0};
  PR_ThreadEnumerate(
      [](RtThread* t, int, void* a) {
        auto* c = static_cast<Count*>(a);
        if (PR_ThreadName(t) && strcmp(PR_ThreadName(t), c->name) == 0) ++c->n;
        return 1;  // go on
      },
      &count);
  return count.n;
}

// Runs in a process of its own (as ctest runs every test): scripting is not
// started before.
TEST(ScriptStartUp, ThePreferenceStartsScriptingOnceAndTheKindDecides) {
  scripttest::StartBrowserThread();
  // The counts below start from zero threads, which holds only if no earlier test in this process
  // has started scripting.
  ASSERT_EQ(lk_ScriptThread(), nullptr) << "run this test in a process of its own";
  PREF_WriteBool("javascript.enabled", false);
  lk_InitScripting();
  EXPECT_EQ(CountThreadsNamed("kaffa-thread"), 0);

  ViewContext browser{};
  browser.type = VC_Browser;
  EXPECT_FALSE(lk_ScriptingAllowed(&browser));
  ViewContext forced{};
  forced.type = VC_Browser;
  // Enabling a single context is enough to start the script thread, although the preference is
  // still off. The context above stays refused.
  lk_EnableScriptingForContext(&forced);
  EXPECT_TRUE(lk_ScriptingAllowed(&forced));
  EXPECT_EQ(CountThreadsNamed("kaffa-thread"), 1);
  // The script thread runs two priority steps below the thread that started it here, and its stack
  // has to be at least 1 << 20 bytes, which is 1 MiB.
  EXPECT_EQ(PR_ThreadPriority(lk_ScriptThread()), PR_ThreadPriority(PR_ThreadSelf()) - 2);
  ASSERT_NE(lk_ScriptThread()->stack, nullptr);
  EXPECT_GE(lk_ScriptThread()->stack->size, size_t{1} << 20);

  // Switching the preference on, off and on again must reuse the running thread, so the count
  // stays at 1.
  PREF_WriteBool("javascript.enabled", true);
  PREF_WriteBool("javascript.enabled", false);
  PREF_WriteBool("javascript.enabled", true);
  EXPECT_EQ(CountThreadsNamed("kaffa-thread"), 1);

  // Mail is tried with the mail and news preference both on and off, and follows it. The editor
  // flag refuses even a browser window, while bookmarks and downloads are refused with no editor
  // flag and the preference on.
  struct Case {
    uint32_t type;
    bool editor;
    bool mailNews;
    bool allowed;
  } cases[] = {
      {VC_Browser, false, true, true},   {VC_Dialog, false, true, true},  {VC_Mail, false, true, true},
      {VC_Mail, false, false, false},    {VC_News, false, false, false},  {VC_Compose, true, true, false},
      {VC_Editor, true, true, false},    {VC_Browser, true, true, false}, {VC_Bookmarks, false, true, false},
      {VC_Download, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.type << " editor " << c.editor << " mail " << c.mailNews);
    // Written anew for every case, as the preference is global. The line after the loop leaves it
    // on for whatever runs next.
    PREF_WriteBool("javascript.allow.mailnews", c.mailNews);
    ViewContext v{};
    v.type = c.type;
    v.isEditor = c.editor;
    EXPECT_EQ(lk_ScriptingAllowed(&v), c.allowed);
  }
  PREF_WriteBool("javascript.allow.mailnews", true);
}

TEST_F(ScriptTest, FiveLevelsNestAndTheSixthIsRefused) {
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    LkQueueLevel* level = lk_PushQueueLevel(&window);
    ASSERT_NE(level, nullptr);
    // A fresh level belongs to no document yet, which is what -1 stands for in the routing cases
    // too.
    EXPECT_EQ(level->documentId, -1);
    names.push_back(level->queue->name);
  }
  EXPECT_EQ(lk_PushQueueLevel(&window), nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"kaffa-stack-queue-1", "kaffa-stack-queue-2", "kaffa-stack-queue-3",
                                             "kaffa-stack-queue-4", "kaffa-stack-queue-5"}));
  // The result is stored in the innermost level and handed out by the pop that removes it. That
  // pop and the four below undo the five pushes, so the base level is current again.
  lk::S().current->result = 42;
  EXPECT_EQ(lk_PopQueueLevel(), 42);
  for (int i = 0; i < 4; ++i) lk_PopQueueLevel();
  EXPECT_EQ(lk::S().current, lk::S().base);
  // Levels are made again (or reused) after the pops.
  LkQueueLevel* again = lk_PushQueueLevel(&window);
  ASSERT_NE(again, nullptr);
  // The number in the name follows the depth and not how many levels were ever made: the sixth
  // successful push is called 1 again.
  EXPECT_STREQ(again->queue->name, "kaffa-stack-queue-1");
  lk_PopQueueLevel();
}

TEST_F(ScriptTest, AStopWithoutNestedLevelEndsTheBaseLoopOnceAndTheThreadGoesOn) {
  // With no nested level open, the stop reaches the base level. The evaluation posted after it
  // must still be answered, so the base loop has to be entered again.
  lk_PostStopLevel(nullptr, 3);
  EXPECT_EQ(Eval(&window, "6*7").text, "42");
  // The stop mark has to be cleared once it was obeyed; the second evaluation shows that the loop
  // keeps serving.
  EXPECT_EQ(lk::S().base->stop, 0);
  EXPECT_EQ(Eval(&window, "'still'").text, "still");
}

TEST_F(ScriptTest, RoutingPicksTheInnermostLevelByDocument) {
  ViewContext other{}, parent{}, cell{};
  // The ids are chosen so that a match has one cause: other shares document 7 with the fixture's
  // window, while the cell has 9 and can match a level of document 5 only through its parent.
  other.documentId = 7;
  parent.documentId = 5;
  cell.documentId = 9;
  cell.gridParent = &parent;
  cell.isGridCell = 1;
  struct Case {
    const char* what;
    ViewContext* levelContext;
    int32_t levelDocument;
    uint8_t childFrames;
    ViewContext* context;
    lk::Route route;
    bool nested;
    // The routing call may write to the level. With document 0 the level's own context turns it
    // into 7 and is nested; another context leaves it 0 and is not. A level at -1 adopts nothing,
    // even from its own context.
    int32_t levelDocumentAfter;
  } cases[] = {
      {"a fresh level takes no document", &window, -1, 0, &window, lk::Route::Full, false, -1},
      {"the level's document, another context", &window, 7, 0, &other, lk::Route::Full, true, 7},
      {"another document", &window, 8, 0, &other, lk::Route::Full, false, 8},
      {"the level's own context adopts its document", &window, 0, 0, &window, lk::Route::Full, true, 7},
      {"another context does not", &window, 0, 0, &other, lk::Route::Full, false, 0},
      {"a frame cell of the level's document", &window, 5, 1, &cell, lk::Route::Full, true, 5},
      {"frames routing takes the cell step only", &window, 5, 1, &cell, lk::Route::Frames, true, 5},
      {"frames routing ignores the document", &window, 7, 0, &window, lk::Route::Frames, false, 7},
      {"without the child-frames byte", &window, 5, 0, &cell, lk::Route::Full, false, 5},
      {"base routing", &window, 7, 0, &window, lk::Route::Base, false, 7},
      {"always", &window, 8, 0, &other, lk::Route::Always, true, 8},
  };
  lk::State& s = lk::S();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LkQueueLevel level{};
    level.context = c.levelContext;
    level.documentId = c.levelDocument;
    level.includeChildFrames = c.childFrames;
    // The level is a local variable, so it is made current and taken out again within one hold of
    // the monitor. Otherwise the script thread could be left with a pointer to a record that is
    // gone.
    PR_MonitorEnter(s.queueMonitor);
    LkQueueLevel* saved = s.current;
    s.current = &level;
    bool nested = lk::Nested(c.context, c.context->documentId, c.route);
    s.current = saved;
    PR_MonitorExit(s.queueMonitor);
    EXPECT_EQ(nested, c.nested);
    EXPECT_EQ(level.documentId, c.levelDocumentAfter);
  }
  // On the base level nothing is routed away.
  EXPECT_FALSE(lk::Nested(&window, window.documentId, lk::Route::Full));
}

// Status starts at -1, which no completion in these tests reports, so a completion that never came
// differs from one with status 0. The call counter would also show a second completion.
struct Completed {
  int calls = 0;
  int status = -1;
  uint32_t type = 0;
  LO_Item* element = nullptr;
};

// The closure must be a Completed that lives until the call. Tests with a local one therefore wait
// for calls to rise before they return, unless the event completes within the post or is revoked.
void Complete(ViewContext*, LO_Item* element, uint32_t type, void* closure, int status) {
  auto* c = static_cast<Completed*>(closure);
  ++c->calls;
  c->status = status;
  c->type = type;
  c->element = element;
}

// Allocated with calloc so that the fields other than the type are zero. The tests hand the record
// to the post call and do not free it afterwards.
lk_Event* NewEvent(uint32_t type) {
  auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  e->type = type;
  return e;
}

// Runs in a process of its own: scripting is allowed for the window but no
// script thread was ever started, so nothing could run a posted event.
TEST(ScriptStartUp, WithoutAScriptThreadPostedEventsCompleteAsUnhandled) {
  scripttest::StartBrowserThread();
  ASSERT_EQ(lk_ScriptThread(), nullptr) << "run this test in a process of its own";
  ViewContext forced{};
  forced.type = VC_Browser;
  // The flag is set directly, because lk_EnableScriptingForContext would start the script thread
  // that this test has to do without.
  forced.scriptFlags |= LK_CONTEXT_SCRIPTING_FORCED;
  ASSERT_TRUE(lk_ScriptingAllowed(&forced));
  Completed click, over;
  lk_PostElementEvent(&forced, nullptr, NewEvent(LK_CLICK), Complete, &click);
  lk_PostElementEvent(&forced, nullptr, NewEvent(LK_MOUSEOVER), Complete, &over);
  // No waiting is needed: the completions have run by the time the post calls return. An unhandled
  // click reports 0 and an unhandled mouseover 1, the same as when a dispatch finds no handler.
  EXPECT_EQ(click.calls, 1);
  EXPECT_EQ(click.status, 0);
  EXPECT_EQ(over.calls, 1);
  EXPECT_EQ(over.status, 1);
  int loaded = 0;
  lk_PostDocumentEvent(
      &forced, LK_LOAD, [](void* n) { ++*static_cast<int*>(n); }, &loaded, 0, 0);
  EXPECT_EQ(loaded, 1);
  // Posting must not start the thread as a side effect either.
  EXPECT_EQ(lk_ScriptThread(), nullptr);
}

TEST_F(ScriptTest, WithScriptingOffEventsCompleteAtOnce) {
  PREF_WriteBool("javascript.enabled", false);
  Completed click, over;
  EXPECT_EQ(lk_PostElementEvent(&window, nullptr, NewEvent(LK_CLICK), Complete, &click), 1);
  EXPECT_EQ(lk_PostElementEvent(&window, nullptr, NewEvent(LK_MOUSEOVER), Complete, &over), 1);
  // Turned on again before the checks, which look only at what was recorded while it was off.
  PREF_WriteBool("javascript.enabled", true);
  EXPECT_EQ(click.calls, 1);
  EXPECT_EQ(click.status, 0);
  EXPECT_EQ(over.calls, 1);
  EXPECT_EQ(over.status, 1);
}

TEST_F(ScriptTest, ElementEventsCompleteByTheirFamily) {
  // The families read the handler's answer in opposite ways. A click gives 1 when the dispatch
  // reports false and 0 otherwise; a mouseover gives 0 when it reports true and 1 otherwise. A
  // locate event gives 0 even for false.
  struct Case {
    uint32_t type;
    int handlerResult;  // what the element dispatch reports
    int status;
  } cases[] = {
      {LK_CLICK, LK_DISPATCH_NONE, 0},     {LK_CLICK, LK_DISPATCH_FALSE, 1},    {LK_CLICK, LK_DISPATCH_TRUE, 0},
      {LK_MOUSEOVER, LK_DISPATCH_NONE, 1}, {LK_MOUSEOVER, LK_DISPATCH_TRUE, 0}, {LK_MOUSEOVER, LK_DISPATCH_FALSE, 1},
      {LK_KEYDOWN, LK_DISPATCH_FALSE, 1},  {LK_SUBMIT, LK_DISPATCH_FALSE, 1},   {LK_FOCUS, LK_DISPATCH_NONE, 0},
      {LK_LOCATE, LK_DISPATCH_FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lk_EventName(c.type));
    int dispatched = 0;
    bool lockFree = false;
    // The handler refers to locals of this round, so the wait below must see the completion before
    // they go out of scope.
    scripttest::elementHandler = [&](LkDecoder*, lk_Event* e) {
      ++dispatched;
      // Sampled while the handler runs, since the layout lock must not be held around script code.
      lockFree = !scripttest::LayoutLockHeld();
      EXPECT_EQ(e->type, c.type);
      return c.handlerResult;
    };
    Completed done;
    lk_PostElementEvent(&window, nullptr, NewEvent(c.type), Complete, &done);
    ASSERT_TRUE(scripttest::ServeUntil([&] { return done.calls > 0; }));
    EXPECT_EQ(done.status, c.status);
    // For a locate event just the status is checked, not whether the dispatch was reached.
    if (c.type != LK_LOCATE) {
      EXPECT_EQ(dispatched, 1);
      EXPECT_TRUE(lockFree);
    }
  }
}

TEST_F(ScriptTest, AnEventOfAReplacedDocumentRunsNoHandlerButAnUnloadRuns) {
  ASSERT_TRUE(Eval(&window, "onunload = function() { note('unload ran') }; 1").success);
  int dispatched = 0;
  // The comma expression counts the call and then reports false. That would complete a click with
  // 1, so the status 2 expected below cannot come from a handler that ran.
  scripttest::elementHandler = [&](LkDecoder*, lk_Event*) { return ++dispatched, LK_DISPATCH_FALSE; };
  Completed click;
  lk_PostElementEvent(&window, nullptr, NewEvent(LK_CLICK), Complete, &click);
  bool unloaded = false;
  lk_PostDocumentEvent(
      &window, LK_UNLOAD, [](void* a) { *static_cast<bool*>(a) = true; }, &unloaded, 0, 0);
  // Both events were posted while the window had document 7. The click no longer matches and is
  // dropped with status 2, but the unload belongs to the document going away and still runs.
  window.documentId = 8;  // replaced before the script thread runs
  ASSERT_TRUE(scripttest::ServeUntil([&] { return click.calls > 0 && unloaded; }));
  EXPECT_EQ(click.status, 2);
  EXPECT_EQ(click.element, nullptr);
  EXPECT_EQ(dispatched, 0);
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"unload ran"}));
}

TEST_F(ScriptTest, AMousemoveRunsOnlyWhereItIsCaptured) {
  int dispatched = 0;
  scripttest::elementHandler = [&](LkDecoder*, lk_Event*) { return ++dispatched, LK_DISPATCH_FALSE; };
  Completed free;
  lk_PostElementEvent(&window, nullptr, NewEvent(LK_MOUSEMOVE), Complete, &free);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return free.calls > 0; }));
  // No capture, no dispatch: the event still completes, with 0, so the poster is not left waiting.
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(dispatched, 0);

  // The masks are set by hand instead of by a script calling captureEvents. The same event is now
  // dispatched, and the handler's false gives status 1.
  DecoderOf(&window)->captureMask = DecoderOf(&window)->windowCaptureMask = LK_MOUSEMOVE;
  Completed captured;
  lk_PostElementEvent(&window, nullptr, NewEvent(LK_MOUSEMOVE), Complete, &captured);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return captured.calls > 0; }));
  EXPECT_EQ(captured.status, 1);
  EXPECT_EQ(dispatched, 1);
}

// The second resize arrives while the window's onresize runs (as on a
// nested level): it is ignored.
TEST_F(ScriptTest, AResizeWhileItsHandlerRunsIsIgnored) {
  // Static because the native function below has no captures to reach it by. It is reset on the
  // next line, since a static keeps its values if the test is repeated in one process.
  static Completed inner;
  inner = Completed{};
  OnScriptThread(&window, [](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    js_PutFunction(
        d->cx, d->window, "resizeAgain",
        [](ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
          auto* dec = static_cast<LkDecoder*>(js_ContextData(cx));
          lk_PostElementEvent(dec->context, nullptr, NewEvent(LK_RESIZE), Complete, &inner);
          // The handler occupies the script thread, so the posted resize would otherwise wait
          // until it returns. Taking it from the base queue and running it here puts it inside the
          // handler's run.
          PR_EventRun(PR_EventTake(lk::S().baseQueue));
          return true;
        },
        0, 0);
    lk::PutDecoder(d);
  });
  ASSERT_TRUE(Eval(&window, "onresize = function() { note('resize'); resizeAgain(); return false }; 1").success);
  Completed outer;
  lk_PostElementEvent(&window, nullptr, NewEvent(LK_RESIZE), Complete, &outer);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return outer.calls > 0 && inner.calls > 0; }));
  EXPECT_EQ(lktest::Notes(), (std::vector<std::string>{"resize"}));
  // The inner resize completes first, with 0 and without a second note. The outer one gives 1
  // because its handler returned false, and the mark for a running handler must be gone
  // afterwards.
  EXPECT_EQ(inner.status, 0);
  EXPECT_EQ(outer.status, 1);
  EXPECT_EQ(DecoderOf(&window)->inProgressMask, 0u);
}

TEST_F(ScriptTest, AForgottenContextsEventsAreRevokedUnrun) {
  int dispatched = 0;
  scripttest::elementHandler = [&](LkDecoder*, lk_Event*) { return ++dispatched, LK_DISPATCH_NONE; };
  Completed click;
  lk_PostElementEvent(&window, nullptr, NewEvent(LK_CLICK), Complete, &click);
  lk_ForgetContext(&window);
  // This evaluation is queued behind the click, so once it has answered, a click still in the
  // queue would have run. It also shows that the forgotten window can run scripts again.
  EXPECT_EQ(Eval(&window, "'after'").text, "after");
  // Revoking is silent: the completion is not called either, so a poster cannot count on hearing
  // back after the context is forgotten.
  EXPECT_EQ(click.calls, 0);
  EXPECT_EQ(dispatched, 0);
}

TEST(ScriptEventNames, EveryBitHasItsNames) {
  struct Case {
    uint32_t type;
    const char* lower;
    const char* capital;
  } cases[] = {
      {LK_MOUSEDOWN, "mousedown", "MouseDown"},
      {LK_DBLCLICK, "dblclick", "DblClick"},
      {LK_XFER_DONE, "xferdone", "XferDone"},
      {LK_BACK, "back", "Back"},
      {LK_CLICK | LK_BACK, "click", "Click"},
      {0x40000000, "unknown event", nullptr},
      {0, "unknown event", nullptr},
  };
  // With two bits set the lower one names the event: a click is 64 and back is 536870912, so the
  // pair reads as a click. An unknown bit or 0 has a lower-case name but a null capital one, which
  // EXPECT_STREQ can compare.
  for (const Case& c : cases) {
    EXPECT_STREQ(lk_EventName(c.type), c.lower);
    EXPECT_STREQ(lk_EventCapitalName(c.type), c.capital);
  }
}

}  // namespace

namespace {

using lktest::ScriptTest;

// Events queued before scripting was turned off are done with before the
// window's records may go, and the window lets go of its decoder.
TEST_F(ScriptTest, AWindowThatGoesAwayIsDoneWithItsQueuedEventsFirst) {
  int dispatched = 0;
  scripttest::elementHandler = [&](LkDecoder*, lk_Event*) { return ++dispatched, LK_DISPATCH_NONE; };
  // Both callbacks are lambdas without captures and write into this one list, so it shows their
  // order as well as their number.
  static std::vector<std::string> order;
  order.clear();
  lk_LockScripting();  // the script thread runs nothing meanwhile
  auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  e->type = LK_CLICK;
  lk_PostElementEvent(
      &window, nullptr, e,
      [](ViewContext*, LO_Item*, uint32_t, void*, int status) { order.push_back("click " + std::to_string(status)); },
      nullptr);
  // The click is already queued when scripting goes off, and the script lock keeps it from running
  // in between. The preference stays off until both callbacks were heard, so the click is
  // completed as unhandled and not dispatched.
  PREF_WriteBool("javascript.enabled", false);
  lk_PostDestroyWindowObject(
      &window, [](void*) { order.push_back("gone"); }, nullptr);
  lk_UnlockScripting();
  ASSERT_TRUE(scripttest::ServeUntil([&] { return order.size() == 2; }));
  PREF_WriteBool("javascript.enabled", true);
  EXPECT_EQ(order, (std::vector<std::string>{"click 0", "gone"}));  // as with scripting off
  EXPECT_EQ(dispatched, 0);
  // Letting go of the window clears its decoder pointer and sets its document id to -1.
  EXPECT_EQ(window.scriptWindow, nullptr);
  EXPECT_EQ(window.documentId, -1);
}

}  // namespace
