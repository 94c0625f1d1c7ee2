/*
 * Replaces the event table's timer calls with a map that records timers until a test runs them by
 * hand. The replacement is installed through a static FE_AtStart object, and the lotest functions
 * read, run or drop entries of that same map. A timer runs once, whatever its delay.
 */
#include "layout/tests/test_timers.h"

#include <map>

#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {

struct Timer {
  FE_TimerCallback callback;
  void* closure;
  uint32_t delay;
};
std::map<uint32_t, Timer> gTimers;
// Ids rise from 1, so the map's first key is the oldest pending timer.
uint32_t gNext = 1;

}  // namespace

static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  gTimers[gNext] = {callback, closure, milliseconds};
  return gNext++;
}

static bool TestTimerRemove(uint32_t id) { return gTimers.erase(id) != 0; }

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  FE_InstallEventOps(ops);
});

namespace lotest {

bool RunOneTimer() {
  if (gTimers.empty()) return false;
  auto it = gTimers.begin();
  // Copied and erased first, since the callback may add or clear timers.
  Timer t = it->second;
  gTimers.erase(it);
  t.callback(t.closure);
  return true;
}

int64_t NextTimerDelay() { return gTimers.empty() ? -1 : gTimers.begin()->second.delay; }
int64_t TimerDelay(uint32_t id) {
  auto it = gTimers.find(id);
  return it == gTimers.end() ? -1 : it->second.delay;
}

bool RunTimer(uint32_t id) {
  auto it = gTimers.find(id);
  if (it == gTimers.end()) return false;
  Timer t = it->second;
  gTimers.erase(it);
  t.callback(t.closure);
  return true;
}

int PendingTimers() { return static_cast<int>(gTimers.size()); }
void ClearTimers() { gTimers.clear(); }

}  // namespace lotest
