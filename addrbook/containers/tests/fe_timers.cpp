// Timers of the front end, run by the test itself instead of an event loop.
#include "addrbook/containers/tests/fe_timers.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {

struct Timer {
  uint32_t id;
  FE_TimerCallback callback;
  void* closure;
  std::chrono::steady_clock::time_point due;
};
std::vector<Timer> gTimers;
// Ids only count up and are not handed out again when a timer fires or is removed, so an old id
// cannot hit a newer timer until the 32-bit counter wraps.
uint32_t gNextId = 1;

}  // namespace

static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  gTimers.push_back(
      {gNextId, callback, closure, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)});
  return gNextId++;
}

// Returns false for an id that is not queued, which includes a timer whose callback has begun,
// because RunTimersUntil takes it off the queue first.
static bool TestTimerRemove(uint32_t id) {
  for (auto it = gTimers.begin(); it != gTimers.end(); ++it)
    if (it->id == id) {
      gTimers.erase(it);
      return true;
    }
  return false;
}

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  FE_InstallEventOps(ops);
});

namespace abtest {

bool RunTimersUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    const auto now = std::chrono::steady_clock::now();
    bool ran = false;
    for (size_t i = 0; i < gTimers.size(); ++i)
      if (gTimers[i].due <= now) {
        // Copied and erased before the call, since the callback may add or remove timers and so
        // move the vector's elements; a reference or the index i could then be stale.
        const Timer t = gTimers[i];
        gTimers.erase(gTimers.begin() + static_cast<std::ptrdiff_t>(i));
        t.callback(t.closure);
        ran = true;
        // One callback per pass, then done() is asked again. Among due timers the earliest added
        // runs first, even if another was due sooner.
        break;
      }
    // Waiting for the server's answer: give the machine to it.
    if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int PendingTimers() { return static_cast<int>(gTimers.size()); }

}  // namespace abtest
