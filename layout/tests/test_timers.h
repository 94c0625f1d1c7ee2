// Front-end timers that the tests run by hand: FE_TimerAdd only records.
#pragma once

#include <cstdint>

namespace lotest {

// Runs the oldest pending timer; false when none is pending.
bool RunOneTimer();
// The delay asked for by the oldest pending timer, -1 when none.
int64_t NextTimerDelay();
int PendingTimers();
// One timer by its id: its delay (-1 when it is not pending), or running it
// (false when it is not pending).
int64_t TimerDelay(uint32_t id);
bool RunTimer(uint32_t id);
void ClearTimers();

}  // namespace lotest
