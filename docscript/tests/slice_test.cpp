// With the runtime's clock on, threads of one priority preempt each other: a
// thread that posts from outside (as the Java glue does) and takes the
// script lock itself races the script thread, and nothing is lost.
#include "docscript/tests/lktest.h"

#include <cstdlib>

#include "runtime/rtclock.h"

namespace {

using lktest::ScriptTest;

constexpr int kRounds = 200;

long gCounter = 0;

// A read, a preemption point and a write: a lost update shows when two
// threads do this at once.
void Increment() {
  long v = gCounter;
  volatile int spin = 0;
  while (spin < 2000) spin = spin + 1;
  PR_ThreadYield();
  gCounter = v + 1;
}

struct Race {
  ViewContext* window;
  int completions = 0;
  int wrongStatus = 0;
  bool posterDone = false;
};

void Completed(ViewContext*, LO_Item*, uint32_t, void* closure, int status) {
  auto* r = static_cast<Race*>(closure);
  ++r->completions;
  if (status != 1) ++r->wrongStatus;
}

TEST_F(ScriptTest, APreemptingPosterAndTheScriptThreadShareTheLock) {
  unsetenv("ZQPR_NOCLOCK");
  PR_ClockStart(1000);
  gCounter = 0;
  // Every click runs a handler that counts under the script lock and
  // returns false.
  scripttest::elementHandler = [](LkDecoder*, lk_Event*) {
    Increment();
    return LK_DISPATCH_FALSE;
  };
  Race race{&window};
  RtThread* poster = PR_ThreadCreate("poster", PR_ThreadPriority(lk_ScriptThread()), 0);
  PR_ThreadStart(
      poster,
      [](void* a, void*) {
        auto* r = static_cast<Race*>(a);
        for (int i = 0; i < kRounds; ++i) {
          auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
          e->type = LK_CLICK;
          lk_PostElementEvent(r->window, nullptr, e, Completed, r);
          lk_LockScripting();
          Increment();
          lk_UnlockScripting();
        }
        r->posterDone = true;
        // Wakes the browser thread's last wait.
        lk_RunOnBrowserThreadAsync([](void*) -> intptr_t { return 0; }, nullptr);
      },
      &race, nullptr);
  ASSERT_TRUE(scripttest::ServeUntil([&] { return race.posterDone && race.completions == kRounds; }, 200000));
  EXPECT_EQ(race.wrongStatus, 0);
  EXPECT_EQ(gCounter, 2 * kRounds);
  EXPECT_EQ(lktest::Eval(&window, "'still served'").text, "still served");
}

}  // namespace
