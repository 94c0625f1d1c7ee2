// The script lock (re-entrant, deferred callbacks, the hand-off to a waiting
// browser thread) and the requests scripts make of the browser thread.
#include "docscript/tests/lktest.h"

#include <cstdlib>

#include "net/netstream.h"

namespace {

using lktest::Eval;
using lktest::OnScriptThread;
using lktest::ScriptTest;

// A flag that one thread sets and another sleeps for.
class Signal {
 public:
  Signal() : m_(PR_MonitorNewNamed("test-signal")) {}
  ~Signal() { PR_MonitorFree(m_); }
  // The flag changes under the monitor, so a waiter either sees it already set or is asleep and
  // gets the notification. Nothing clears it again, which makes one Signal good for one event.
  void Set() {
    PR_MonitorEnter(m_);
    set_ = true;
    PR_MonitorNotifyAll(m_);
    PR_MonitorExit(m_);
  }
  // Returns at once if Set() ran first. The loop tests the flag again after each wakeup, because a
  // wakeup alone does not prove that Set() ran. It serves no event queue while it sleeps, which
  // several tests below rely on.
  void Wait() {
    PR_MonitorEnter(m_);
    while (!set_) PR_MonitorWait(m_, RT_INTERVAL_NO_TIMEOUT);
    PR_MonitorExit(m_);
  }
  bool IsSet() const { return set_; }

 private:
  RtMonitor* m_;
  bool set_ = false;
};

// The two plain locks and the successful try each count as one hold of this thread. A second
// thread asks for the lock meanwhile and may get it only when the count is back to zero.
TEST_F(ScriptTest, ThreeLocksNeedThreeUnlocks) {
  lk_LockScripting();
  lk_LockScripting();
  // A try by the thread that already owns the lock succeeds and adds a hold, so it needs an unlock
  // of its own. It needs no callback, since it is not expected to fail.
  ASSERT_TRUE(lk_TryLockScripting(nullptr, nullptr));
  struct Other {
    Signal got;
  } other;
  RtThread* t = PR_ThreadCreate("other", PR_ThreadPriority(PR_ThreadSelf()), 0);
  PR_ThreadStart(
      t,
      [](void* a, void*) {
        auto* o = static_cast<Other*>(a);
        // Blocks here until the main thread has given back its third hold; the signal after it is
        // therefore proof of ownership.
        lk_LockScripting();
        o->got.Set();
        lk_UnlockScripting();
      },
      &other, nullptr);
  // Takes the count from 3 to 2 and then to 1. The pause after each unlock gives a lock that was
  // freed too early the time to show itself.
  for (int i = 0; i < 2; ++i) {
    lk_UnlockScripting();
    PR_ThreadSleep(2000);  // the other thread runs and must still wait
    EXPECT_FALSE(other.got.IsSet()) << "after unlock " << i + 1;
  }
  lk_UnlockScripting();
  other.got.Wait();
  EXPECT_TRUE(other.got.IsSet());
  // Releasing more often than taking leaves the lock free.
  lk_UnlockScripting();
  // If the surplus unlock had pushed the count below zero, the lock would not look free to this
  // try.
  EXPECT_TRUE(lk_TryLockScripting(nullptr, nullptr));
  lk_UnlockScripting();
}

std::vector<int> gDeferred;
// The closure pointer carries the number itself, not an address, so nothing has to be kept alive
// for it.
void Deferred(void* a) { gDeferred.push_back(static_cast<int>(reinterpret_cast<intptr_t>(a))); }

// Tries 1, 2 and 3 fail and are remembered, and 3 is cancelled. The end of the blocked event then
// calls back 1 alone, and the end of the next event calls back 2, so waiters are served in the
// order they asked.
TEST_F(ScriptTest, FailedTryLocksAreCalledBackOnePerFullRelease) {
  gDeferred.clear();
  // The posted handler is a plain function pointer, so its lambda can't capture and reaches the
  // signals through statics. The signals may live on the stack because the test doesn't end before
  // the handler has passed them.
  static Signal* release;
  static Signal* holding;
  Signal r, h;
  release = &r;
  holding = &h;
  // The script thread holds the lock while it runs this event.
  lk_PostCall(
      &window,
      [](ViewContext*, void*) {
        holding->Set();
        release->Wait();
      },
      nullptr);
  // Without this wait the tries could come before the script thread has the lock, and succeed.
  h.Wait();
  EXPECT_FALSE(lk_TryLockScripting(Deferred, reinterpret_cast<void*>(1)));
  EXPECT_FALSE(lk_TryLockScripting(Deferred, reinterpret_cast<void*>(2)));
  EXPECT_FALSE(lk_TryLockScripting(Deferred, reinterpret_cast<void*>(3)));
  // A deferred call is found by its function and closure together: this removes 3 and leaves 1 and
  // 2. The same cancel again finds nothing and returns false.
  EXPECT_TRUE(lk_CancelDeferred(Deferred, reinterpret_cast<void*>(3)));
  EXPECT_FALSE(lk_CancelDeferred(Deferred, reinterpret_cast<void*>(3)));
  // Lets the event return, which releases the lock fully for the first time since the tries
  // failed.
  r.Set();
  ASSERT_TRUE(scripttest::ServeUntil([] { return !gDeferred.empty(); }));
  EXPECT_EQ(gDeferred, (std::vector<int>{1}));
  // The next event's release calls the second back.
  EXPECT_EQ(Eval(&window, "1").text, "1");
  ASSERT_TRUE(scripttest::ServeUntil([] { return gDeferred.size() == 2; }));
  EXPECT_EQ(gDeferred, (std::vector<int>{1, 2}));
}

// The script thread holds the lock and needs the browser thread for its alert, while the browser
// thread wants the lock. Only because lk_LockScripting serves the browser queue as it waits can
// either of them go on.
TEST_F(ScriptTest, TheWaitingBrowserThreadServesAnAlertAndThenGetsTheLock) {
  static Signal* holding;
  Signal h;
  holding = &h;
  static int answer;
  // Assigned apart from the declaration, since an initializer on a static would run only once even
  // if the test is repeated in the same process.
  answer = 0;
  lk_PostCall(
      &window,
      [](ViewContext* c, void*) {
        holding->Set();
        answer = lk_AskAlertOrConfirm(c, "from the handler", false);
      },
      nullptr);
  // Makes sure the handler owns the lock, so that the call below has to wait and can't simply take
  // it.
  h.Wait();
  lk_LockScripting();  // serves the browser queue until handed the lock
  EXPECT_EQ(scripttest::alerts.size(), 1u);
  EXPECT_EQ(answer, 5);
  // The lock arrives with this thread as owner and a count of exactly 1, so the single unlock
  // below frees it.
  EXPECT_EQ(lk::S().owner, PR_ThreadSelf());
  EXPECT_EQ(lk::S().count, 1);
  lk_UnlockScripting();
  // An evaluation needs the script thread to take the lock again, which shows that the hand-off
  // left no hold behind.
  EXPECT_EQ(Eval(&window, "'free again'").text, "free again");
}

TEST_F(ScriptTest, AnAlertReturnsOnlyAfterItsDialogClosed) {
  static bool returned;
  returned = false;
  static int answer;
  // Starts as true so that the test also fails if closeAlert is never asked.
  bool returnedWhileShown = true;
  int polls = 0;
  // Asked repeatedly while the alert is up: it answers false for polls 1 to 3 and true on the
  // fourth. Each poll records whether the script's call had already returned.
  scripttest::closeAlert = [&] {
    returnedWhileShown = returned;
    return ++polls > 3;
  };
  OnScriptThread(&window, [](ViewContext* c) {
    answer = lk_AskAlertOrConfirm(c, "wait", false);
    returned = true;
  });
  ASSERT_EQ(scripttest::alerts.size(), 1u);
  EXPECT_EQ(scripttest::alerts[0].text, "wait");
  EXPECT_TRUE(scripttest::alerts[0].inScriptDialog);
  EXPECT_FALSE(returnedWhileShown);
  EXPECT_EQ(answer, 5);
  // The dialog mark, seen as set while the alert was up, has to be gone once the call returned.
  EXPECT_FALSE(lk_InScriptDialog(&window));
}

TEST_F(ScriptTest, AConfirmAnswersOneAndARevokedOneAnswersZero) {
  // The window already points at the fixture's ops, so a handler set after SetUp still takes
  // effect.
  ops.askConfirm = [](ViewContext*, const char*) { return 1; };
  static int answer;
  // Neither answer the test expects is -1, so a call that never stored its result can't pass.
  answer = -1;
  OnScriptThread(&window, [](ViewContext* c) { answer = lk_AskAlertOrConfirm(c, "sure?", true); });
  EXPECT_EQ(answer, 1);

  answer = -1;
  static bool back;
  back = false;
  // Posted directly, not through OnScriptThread: that helper serves the browser queue and would
  // run the request before it could be revoked.
  lk_PostCall(
      &window,
      [](ViewContext* c, void*) {
        answer = lk_AskAlertOrConfirm(c, "gone?", true);
        back = true;
      },
      nullptr);
  // The request waits in the browser queue; the window goes first.
  RtEventQueue* q = scripttest::BrowserQueue();
  RtMonitor* m = PR_EventQueueMonitorOf(q);
  // Sleeps on the queue's own monitor until the request has arrived, without running it. Testing
  // for the event inside the monitor means an arrival between the test and the wait isn't missed.
  PR_MonitorEnter(m);
  while (!PR_EventPending(q)) PR_MonitorWait(m, RT_INTERVAL_NO_TIMEOUT);
  PR_MonitorExit(m);
  // Drops the queued request along with the window's other events. The script thread waiting for
  // it must still be let go, with 0 as the answer, or the wait for back below would not end.
  PR_EventQueueRevoke(q, &window);
  ASSERT_TRUE(scripttest::ServeUntil([] { return back; }));
  EXPECT_EQ(answer, 0);
}

// Four requests give three calls. The second focus on the element merges with the one still
// queued, while the blur is a different action and the focus without an element has a different
// target, so both stay, in the order asked.
TEST_F(ScriptTest, TwoFocusActionsBeforeTheBrowserRunsGiveOne) {
  static LO_Item* element;
  element = reinterpret_cast<LO_Item*>(calloc(1, 256));
  static Signal* posted;
  Signal p;
  posted = &p;
  // The browser thread sleeps elsewhere while the script asks.
  lk_PostCall(
      &window,
      [](ViewContext* c, void*) {
        lk_FormElementAction(c, element, LK_FOCUS);
        lk_FormElementAction(c, element, LK_FOCUS);
        lk_FormElementAction(c, element, LK_BLUR);
        lk_FormElementAction(c, nullptr, LK_FOCUS);
        posted->Set();
      },
      nullptr);
  // Sleeps without serving the queue, so all four requests are in it before the first one runs.
  // Served earlier, the first focus would be done and the second would count as new.
  p.Wait();
  PR_EventQueueDrain(scripttest::BrowserQueue());
  EXPECT_EQ(scripttest::formWidgetCalls, (std::vector<std::string>{"focus", "blur", "focus"}));
  // Once run, a new action is made again.
  OnScriptThread(&window, [](ViewContext* c) { lk_FormElementAction(c, element, LK_FOCUS); });
  // The three calls from before plus this one: a request that has run no longer absorbs later
  // ones.
  EXPECT_EQ(scripttest::formWidgetCalls.size(), 4u);
  free(element);
}

// The test's main thread is the browser thread, so the function is called directly. Posting it and
// waiting would block the one thread that could serve it.
TEST_F(ScriptTest, RequestsRunInPlaceOnTheBrowserThread) {
  static int ran;
  ran = 0;
  // The comma expression counts the call and then yields 1, so the call and its return value are
  // checked separately.
  intptr_t v = lk_RunOnBrowserThread([](void*) -> intptr_t { return ++ran, 1; }, nullptr);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(ran, 1);
  lk_CallOnBrowserThreadAsync2(nullptr, nullptr, nullptr);  // nothing to post
  EXPECT_FALSE(PR_EventPending(scripttest::BrowserQueue()));
  EXPECT_EQ(lk_StartJava(&window), 2);
}

// ---- Document writes -----------------------------------------------------------------------

// The document's stream as layout's parser would take written text: a
// SCRIPT in it is posted for evaluation, which blocks the text behind it.
struct WrittenDocument {
  NetStream stream{};
  ViewContext* window = nullptr;
  // Goes up once per text that reaches the stream; a refused write leaves it alone.
  int writes = 0;
};

void ScriptRan(void*, char*, int32_t, char*, char*, bool) {}

// The stream's block handler. It finds its WrittenDocument through the stream's data pointer and
// posts the first script in the text, if there is a complete one.
int TakeText(void* data, const char* bytes, int32_t length) {
  auto* doc = static_cast<WrittenDocument*>(data);
  ++doc->writes;
  std::string text(bytes, static_cast<size_t>(length));
  size_t open = text.find("<script>"), close = text.find("</script>");
  if (open != std::string::npos && close != std::string::npos) {
    // The 8 is the length of the opening tag. In '<b><script>again()</script></b>' open is 3 and
    // close is 18, so 7 characters from position 11 are taken: again().
    std::string code = text.substr(open + 8, close - open - 8);
    LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://test.example/")};
    lk_PostScriptEvaluation(doc->window, code.c_str(), &request, nullptr, ScriptRan);
  }
  return 1;
}

WrittenDocument* gDocument = nullptr;
// Filled as the writes return, so the innermost of nested writes comes first.
std::vector<int32_t> gWriteResults;
// Raised on entry to WriteNative and not lowered on return. It equals the depth reached only
// because the nested writes form a single chain.
int gDepth = 0;

// write(text) from a script: writes into the test document and notes the
// result.
bool WriteNative(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // A native function gets no closure, so the window comes from the decoder stored with the script
  // context, and the document from gDocument.
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  ScriptString* s = argc ? js_ValueAsString(cx, argv[0]) : nullptr;
  const char* text = s ? js_StringBytes(s) : "";
  ++gDepth;
  // Scripts in the text run before this call returns and may enter WriteNative again. That is why
  // the depth is raised before it and the result noted after it.
  int32_t result = lk_WriteToDocument(d->context, -2, &gDocument->stream, text, -1, true);
  gWriteResults.push_back(result);
  *rval = js_IntValue(result);
  return true;
}

class WriteTest : public ScriptTest {
 protected:
  void SetUp() override {
    // Has to come first: it prepares the window and the decoder that write() is defined on below.
    ScriptTest::SetUp();
    document.window = &window;
    document.stream.data = &document;
    document.stream.putBlock = TakeText;
    gDocument = &document;
    gWriteResults.clear();
    gDepth = 0;
    OnScriptThread(&window, [](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      js_PutFunction(d->cx, d->window, "write", WriteNative, 1, 0);
      lk::PutDecoder(d);
    });
  }
  WrittenDocument document;
};

// Each again() writes a text whose script calls again() once more. The sixth write is refused
// before it reaches the stream, giving 6 entries but 5 texts. Its -1 is noted first, then five
// times 1 as the outer writes return.
TEST_F(WriteTest, WrittenScriptsThatWriteAgainRunFiveDeep) {
  ASSERT_TRUE(Eval(&window, "function again() { write('<b><script>again()</script></b>') } again(); 'done'").success);
  // The sixth could push no level; the five before it wrote their text.
  EXPECT_EQ(gDepth, 6);
  EXPECT_EQ(document.writes, 5);
  EXPECT_EQ(gWriteResults, (std::vector<int32_t>{-1, 1, 1, 1, 1, 1}));
  // Both the levels and the nesting count must be fully unwound, although the innermost write
  // failed.
  EXPECT_EQ(lk::S().current, lk::S().base);
  EXPECT_EQ(DecoderOf(&window)->writeNesting, 0);
}

// Pins both sides of the limit: a window already at 9 gets -1 and nothing reaches the stream,
// while at 8 the write goes through.
TEST_F(WriteTest, AWriteAboveTheNestingLimitIsRefused) {
  DecoderOf(&window)->writeNesting = 9;
  EXPECT_EQ(Eval(&window, "write('<p>')").text, "-1");
  EXPECT_EQ(document.writes, 0);
  DecoderOf(&window)->writeNesting = 8;
  EXPECT_EQ(Eval(&window, "write('<p>')").text, "1");
  EXPECT_EQ(document.writes, 1);
  // Clears the count that was set by hand, so that teardown finds the window as a finished script
  // leaves it.
  DecoderOf(&window)->writeNesting = 0;
}

// Prepare gives the window document id 7. A write meant for 8 is refused with -1, the same write
// for 7 succeeds, and the stream sees one text.
TEST_F(WriteTest, AWriteIntoAReplacedDocumentFails) {
  OnScriptThread(&window, [](ViewContext* w) {
    EXPECT_EQ(lk_WriteToDocument(w, w->documentId + 1, &gDocument->stream, "x", 1, true), -1);
    EXPECT_EQ(lk_WriteToDocument(w, w->documentId, &gDocument->stream, "x", 1, true), 1);
  });
  EXPECT_EQ(document.writes, 1);
}

}  // namespace

namespace {

using lktest::Notes;

TEST_F(ScriptTest, DestroyingTheLayoutRunsTheUnloadOnTheNestedLevel) {
  // ScriptTest::SetUp doesn't clear this list, so the test does.
  scripttest::destroyedLayouts.clear();
  ASSERT_TRUE(Eval(&window, "onunload = function() { note('unload') }; 1").success);
  OnScriptThread(&window, [](ViewContext* c) {
    // Called on the script thread, which has to run the unload handler while it is itself inside
    // this call. The order of the notes shows that the handler finished before the call returned.
    lk_DestroyDocumentLayout(c);
    Notes().push_back("after");
  });
  EXPECT_EQ(scripttest::destroyedLayouts, (std::vector<ViewContext*>{&window}));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"unload", "after"}));
  EXPECT_EQ(lk::S().current, lk::S().base);
}

TEST_F(ScriptTest, ANestedDialogCallServesFrameCellsUntilItStops) {
  ViewContext& parent = extra[0];
  ViewContext& cell = extra[1];
  Prepare(&parent);
  Prepare(&cell);
  // Set after Prepare, which resets the whole context and gives it document id 7.
  parent.documentId = 3;
  // These two fields make the cell a frame of the parent, which is what lets the parent's level
  // run the cell's scripts too.
  cell.gridParent = &parent;
  cell.isGridCell = 1;
  static ViewContext* contexts[2];
  contexts[0] = &parent;
  contexts[1] = &cell;
  OnScriptThread(&parent, [](ViewContext* c) {
    lk_RunNestedOnBrowserThread(
        [](void* a) -> intptr_t {
          // Scripts of the window (whose first event gives the level its
          // document) and of its frame cell run meanwhile; then the
          // dialog ends the level.
          auto** w = static_cast<ViewContext**>(a);
          for (int i = 0; i < 2; ++i) {
            LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "x")};
            std::string text = i == 0 ? "note('window')" : "note('cell')";
            lk_PostScriptEvaluation(w[i], text.c_str(), &request, nullptr,
                                    [](void*, char*, int32_t, char*, char*, bool) {});
          }
          // Queued behind both evaluations, so the level runs them before it ends and the script
          // thread's call returns.
          lk_PostStopLevel(w[0], 0);
          return 0;
        },
        contexts, c);
    Notes().push_back("dialog over");
  });
  EXPECT_EQ(Notes(), (std::vector<std::string>{"window", "cell", "dialog over"}));
}

// A dialog the browser makes for a script that waits on a level with no
// document of its own: its window and cells run there (a Base-routed post
// too), and what it still has queued when the level ends runs on the base
// afterwards, not stranded on the level.
TEST_F(ScriptTest, AWindowMadeForAWaitingScriptRunsOnItsLevelAndKeepsItsQueueAfter) {
  ViewContext& dialog = extra[0];
  ViewContext& cell = extra[1];
  Prepare(&dialog);
  Prepare(&cell);
  dialog.documentId = 3;
  cell.documentId = 4;
  cell.gridParent = &dialog;
  cell.isGridCell = 1;
  static ViewContext* contexts[2];
  contexts[0] = &dialog;
  contexts[1] = &cell;
  Notes().clear();
  OnScriptThread(&window, [](ViewContext*) {
    lk_RunNestedOnBrowserThread(
        [](void* a) -> intptr_t {
          auto** w = static_cast<ViewContext**>(a);
          // Has to precede the posts. The nested call below is given no window, so until this ties
          // the dialog to the waiting level, its events would go to the base, which isn't served
          // meanwhile.
          lk_ServeOnWaitingLevel(w[0]);
          auto post = [](ViewContext* c, const char* text) {
            LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "x")};
            lk_PostScriptEvaluation(c, text, &request, nullptr, [](void*, char*, int32_t, char*, char*, bool) {});
          };
          post(w[0], "note('dialog')");
          post(w[1], "note('cell')");
          lk_PostCall(
              w[0], [](ViewContext*, void*) { Notes().push_back("base-routed"); }, nullptr);
          // Names no window, matching the null one the nested call was started with.
          lk_PostStopLevel(nullptr, 0);
          // Lies behind the stop, so the level ends with this event unserved. It must move to the
          // base and run there, after 'answered'.
          post(w[0], "note('after the answer')");
          return 0;
        },
        contexts, nullptr);
    Notes().push_back("answered");
  });
  // Goes to the base behind the event left over from the level, so its result means that one has
  // run as well.
  EXPECT_EQ(Eval(&window, "'flushed'").text, "flushed");
  EXPECT_EQ(Notes(), (std::vector<std::string>{"dialog", "cell", "base-routed", "answered", "after the answer"}));
  EXPECT_EQ(lk::S().current, lk::S().base);
  // Served by no level now: the dialog's posts go to the base.
  EXPECT_FALSE(lk::Nested(&dialog, dialog.documentId, lk::Route::Full));
}

std::vector<std::string> gFired;

TEST_F(ScriptTest, ATimerFiresOnTheScriptThreadUnlessCleared) {
  gFired.clear();
  static uint32_t kept, cleared;
  OnScriptThread(&window, [](ViewContext* c) {
    // Records the thread along with the text, because a timer must call back on the script thread
    // even though the browser thread fires it.
    auto fired = [](void* a) {
      gFired.push_back(std::string(static_cast<const char*>(a)) +
                       (PR_ThreadSelf() == lk_ScriptThread() ? " on the script thread" : " elsewhere"));
    };
    kept = lk_SetTimeout(fired, c, 10, const_cast<char*>("kept"));
    cleared = lk_SetTimeout(fired, c, 10, const_cast<char*>("cleared"));
    lk_ClearTimeout(cleared);
  });
  EXPECT_NE(kept, 0u);
  EXPECT_NE(kept, cleared);
  // Serves the browser queue until the set and clear requests have taken effect there and one
  // timer is left.
  ASSERT_TRUE(scripttest::ServeUntil([] { return scripttest::PendingTimers() == 1; }));
  // Fires the remaining timer by hand, so the test doesn't depend on real time. The callback then
  // runs on the other thread, hence the wait that follows.
  scripttest::FireTimers();
  ASSERT_TRUE(scripttest::ServeUntil([] { return !gFired.empty(); }));
  EXPECT_EQ(gFired, (std::vector<std::string>{"kept on the script thread"}));
}

}  // namespace
