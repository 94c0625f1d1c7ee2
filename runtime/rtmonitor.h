// Monitors (re-entrant locks with one condition and an optional notify pipe),
// the address-keyed monitor cache and the process-wide run lock "rusty-lock".
#pragma once

#include <stdint.h>

#include "runtime/rtthread.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { RT_MONITOR_HAS_PIPE = 1 };

struct RtMonitor {
  RtLink heldLink;  // non-null first word: initialised
  RtLink waitQueue;
  RtLink entryQueue;
  RtLink globalLink;
  RtThread* owner;
  int32_t count;
  int32_t savedPriority;
  uint32_t flags;
  char* name;
  int pipeRead;
  int pipeWrite;
  int32_t pendingWakeups;
  int32_t pipeCount;
};

// Wait time meaning "until notified".
#define RT_INTERVAL_NO_TIMEOUT ((int64_t)-1)

RtMonitor* PR_MonitorNew(void);
RtMonitor* PR_MonitorNewNamed(const char* name);
// Sets up a zero-filled record in place (nothing when already set up); a
// non-zero count makes the caller its owner with that count.
void PR_MonitorInit(RtMonitor* monitor, int count, const char* name);
void PR_MonitorEnter(RtMonitor* monitor);
int PR_MonitorExit(RtMonitor* monitor);
int PR_MonitorIsOwner(RtMonitor* monitor);
// microseconds; negative waits until notified.
int PR_MonitorWait(RtMonitor* monitor, int64_t microseconds);
int PR_MonitorNotify(RtMonitor* monitor);
int PR_MonitorNotifyAll(RtMonitor* monitor);
void PR_MonitorFree(RtMonitor* monitor);
// The oldest live monitor with that name: how other parts reach the monitors
// PR_Init makes ("dns-lock", "TempName-lock", "single-lock" ...); null if none.
RtMonitor* PR_MonitorFind(const char* name);
int PR_MonitorCreatePipe(RtMonitor* monitor);
void PR_MonitorPipeSignal(RtMonitor* monitor);
void PR_MonitorPipeDrain(RtMonitor* monitor);
int PR_MonitorPipeFd(RtMonitor* monitor);

int PR_AddressMonitorEnter(const void* address);
RtMonitor* PR_AddressMonitorEnterGet(const void* address);
int PR_AddressMonitorExit(const void* address);
int PR_AddressMonitorWait(const void* address, int64_t microseconds);
int PR_AddressMonitorNotify(const void* address);
int PR_AddressMonitorNotifyAll(const void* address);

void PR_RustyLockEnter(void);
void PR_RustyLockExit(void);
void PR_RustyLockWait(int32_t milliseconds);
void PR_RustyLockNotify(void);
void PR_RustyLockNotifyAll(void);
int PR_RustyLockIsOwner(void);

#ifdef __cplusplus
}
#endif
