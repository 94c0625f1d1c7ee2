// Timeouts and intervals: the order equal delays run in, the marker that
// keeps a timeout set during a pass for a later one, an interval that
// stays on its grid behind a slow handler, the lateness argument, clearing
// the running interval, the process limit, the wrong first argument, and a
// replaced document's timeouts that never run. The front-end timers are the
// test's: they fire when the test says so.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"

#include <cstdlib>
#include <string>

#include "runtime/xp_context.h"

namespace {

class TimeoutTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    XP_ContextListAdd(&window);
  }
  void TearDown() override {
    ScriptTest::TearDown();
    XP_ContextListRemove(&window);
    scripttest::FireTimers();
  }

  // Fires the armed timers until the scripts noted `count` texts.
  bool RunUntilNoted(size_t count) {
    for (int round = 0; round < 200 && lktest::Notes().size() < count; ++round) {
      scripttest::FireTimers();
      scripttest::ServeUntil([&] { return lktest::Notes().size() >= count || scripttest::PendingTimers() > 0; }, 50);
    }
    return lktest::Notes().size() >= count;
  }

  std::string Noted() {
    std::string all;
    for (const std::string& n : lktest::Notes()) all += n + " ";
    return all;
  }
};

TEST_F(TimeoutTest, EqualDelaysRunInTheOrderSetAndExpressionsRunToo) {
  auto e = lktest::Eval(&window,
                        "setTimeout(function(){note('a')}, 20); setTimeout(\"note('b')\", 20);"
                        "setTimeout(function(){note('c')}, 20); 1");
  ASSERT_TRUE(e.success);
  ASSERT_TRUE(RunUntilNoted(3));
  EXPECT_EQ(Noted(), "a b c ");
}

TEST_F(TimeoutTest, ATimeoutSetDuringAPassRunsInALaterOne) {
  auto e = lktest::Eval(&window,
                        "setTimeout(function(){ note('first'); setTimeout(function(){note('inner')}, 0); }, 0);"
                        "setTimeout(function(){note('second')}, 0); 1");
  ASSERT_TRUE(e.success);
  ASSERT_TRUE(RunUntilNoted(3));
  EXPECT_EQ(Noted(), "first second inner ");
}

TEST_F(TimeoutTest, AHandlerGetsItsArgumentsAndTheLatenessLast) {
  auto e = lktest::Eval(&window,
                        "setTimeout(function(a, b, late){ note(a, b, typeof late, arguments.length) }, 5, 'x', 'y');"
                        "1");
  ASSERT_TRUE(e.success);
  ASSERT_TRUE(RunUntilNoted(4));
  EXPECT_EQ(Noted(), "x y number 3 ");
}

TEST_F(TimeoutTest, ASlowIntervalStaysOnItsGridAndClearingItWhileItRunsStopsIt) {
  // Each run takes 250 ms of a 100 ms interval: the due times stay on the
  // grid, so every run starts 150 ms further behind its own due time (the
  // test's timers fire at once, so the first may even run early).
  auto e = lktest::Eval(&window,
                        "var runs = 0; var id = setInterval(function(late){"
                        "  var t = new Date().getTime(); while (new Date().getTime() - t < 250);"
                        "  note(String(late)); if (++runs == 4) clearInterval(id); }, 100); 1");
  ASSERT_TRUE(e.success);
  ASSERT_TRUE(RunUntilNoted(4));
  for (int round = 0; round < 5; ++round) {
    scripttest::FireTimers();
    scripttest::ServeUntil([] { return false; }, 3);
  }
  ASSERT_EQ(lktest::Notes().size(), 4u) << Noted();
  for (size_t k = 1; k < 4; ++k)
    EXPECT_GE(atoi(lktest::Notes()[k].c_str()) - atoi(lktest::Notes()[k - 1].c_str()), 140) << Noted();
}

TEST_F(TimeoutTest, ClearingWorksOnlyOnLiveIdsAndBadFirstArgumentsFail) {
  auto e = lktest::Eval(&window,
                        "var a = setTimeout(function(){note('cleared')}, 10);"
                        "setTimeout(function(){note('kept')}, 10); clearTimeout(a); clearTimeout(0);"
                        "clearTimeout(-3); clearTimeout('x'); a > 0");
  ASSERT_TRUE(e.success);
  EXPECT_EQ(e.text, "true");
  ASSERT_TRUE(RunUntilNoted(1));
  EXPECT_EQ(Noted(), "kept ");

  struct Case {
    const char* call;
  } cases[] = {{"setTimeout(5, 10)"}, {"setInterval(true, 10)"}, {"setTimeout()"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    auto bad = lktest::Eval(&window, c.call);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bad.success) << c.call;
    std::string method = std::string(c.call).substr(0, std::string(c.call).find('('));
    EXPECT_NE(err.find("useless " + method + " call (missing quotes around argument?)"), std::string::npos) << err;
  }
}

TEST_F(TimeoutTest, TheThousandAndFirstLiveTimeoutFails) {
  testing::internal::CaptureStderr();
  auto e = lktest::Eval(&window, "var n = 0; for (var i = 0; i < 1001; ++i) { setTimeout('1', 100000); ++n; }");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(e.success);
  EXPECT_EQ(lktest::Eval(&window, "n").text, "1000");
  EXPECT_NE(err.find("too many timeouts and intervals"), std::string::npos) << err;
  EXPECT_EQ(lk_LiveTimeoutCount(), 1000);
  // A new document lets its window's timeouts go.
  lk_PostWindowReset(&window, 0, nullptr);
  auto after = lktest::Eval(&window, "setTimeout('1', 10) > 0");
  EXPECT_EQ(after.text, "true");
  EXPECT_EQ(lk_LiveTimeoutCount(), 1);
}

// A timeout whose run replaces the window's document twice (a written
// document, then another) is let go once: the clears took only its listing
// reference, and the run's own goes when it returns.
bool ReplaceTwice(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  for (int i = 0; i < 2; ++i) lk_ResetWindowForDocument(d->context, 0, "http://pages.test/next.html", nullptr);
  lktest::Notes().push_back("replaced");
  return true;
}

TEST_F(TimeoutTest, ATimeoutWhoseRunReplacesTheDocumentTwiceIsFreedOnce) {
  lktest::OnScriptThread(&window, [](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    ASSERT_NE(d, nullptr);
    js_PutFunction(d->cx, d->window, "replaceTwice", ReplaceTwice, 0, 0);
    lk::PutDecoder(d);
  });
  auto e = lktest::Eval(&window, "setTimeout(function(){ replaceTwice(); }, 0); setInterval('1', 5); 1");
  ASSERT_TRUE(e.success);
  ASSERT_TRUE(RunUntilNoted(1));
  scripttest::FireTimers();
  scripttest::ServeUntil([] { return false; }, 3);
  EXPECT_EQ(lk_LiveTimeoutCount(), 0);
}

TEST_F(TimeoutTest, TheOldDocumentsTimeoutsNeverRun) {
  auto e = lktest::Eval(&window, "setTimeout(function(){note('old')}, 10); setInterval(\"note('old2')\", 10); 1");
  ASSERT_TRUE(e.success);
  // The window shows another document: the timers fire for nothing.
  window.documentId = 8;
  for (int round = 0; round < 3; ++round) {
    scripttest::FireTimers();
    scripttest::ServeUntil([] { return false; }, 3);
  }
  EXPECT_TRUE(lktest::Notes().empty()) << Noted();
  EXPECT_EQ(lk_LiveTimeoutCount(), 0);
}

}  // namespace
