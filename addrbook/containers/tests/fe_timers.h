// Front-end timers for tests that step directory searches: FE_TimerAdd
// queues, and RunTimersUntil runs what is due until a condition holds or
// the deadline passes.
#pragma once

#include <functional>

namespace abtest {

// True when the condition held before the deadline.
bool RunTimersUntil(const std::function<bool()>& done, int seconds = 60);
// Timers still queued.
int PendingTimers();

}  // namespace abtest
