// Front-end timers that the tests run by hand: FE_TimerAdd only records.
#pragma once

#include <cstdint>

namespace lotest {

// Runs the oldest pending timer; false when none is pending.
bool RunOneTimer();
// The delay asked for by the oldest pending timer, -1 when none.
int64_t NextTimerDelay();
int PendingTimers();
void ClearTimers();

}  // namespace lotest
