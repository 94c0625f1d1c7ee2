// Internal to runtime_core: scheduler state shared by the thread, monitor,
// clock and dump sources, list helpers and direct system calls. Nothing
// outside runtime/ includes this.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/syscall.h>

#include "runtime/rtclock.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace rt {

// ---- lists ---------------------------------------------------------------
inline void ListInit(RtLink* l) { l->next = l->prev = l; }
inline bool ListEmpty(const RtLink* l) { return l->next == l; }
inline void ListAppend(RtLink* head, RtLink* e) {
  e->prev = head->prev;
  e->next = head;
  head->prev->next = e;
  head->prev = e;
}
inline void ListInsertBefore(RtLink* at, RtLink* e) { ListAppend(at, e); }
inline void ListUnlink(RtLink* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->next = e->prev = e;
}

inline RtThread* ThreadOfQueue(RtLink* l) {
  return reinterpret_cast<RtThread*>(reinterpret_cast<char*>(l) - offsetof(RtThread, queueLink));
}
inline RtThread* ThreadOfMonitorLink(RtLink* l) {
  return reinterpret_cast<RtThread*>(reinterpret_cast<char*>(l) - offsetof(RtThread, monitorLink));
}
inline RtMonitor* MonitorOfHeld(RtLink* l) {
  return reinterpret_cast<RtMonitor*>(reinterpret_cast<char*>(l) - offsetof(RtMonitor, heldLink));
}
inline RtMonitor* MonitorOfGlobal(RtLink* l) {
  return reinterpret_cast<RtMonitor*>(reinterpret_cast<char*>(l) - offsetof(RtMonitor, globalLink));
}

// ---- scheduler state (interrupts off to touch) ---------------------------
extern volatile int intsOff;
extern RtThread* current;
extern RtLink runQueue[RT_PRIORITY_COUNT];
extern uint32_t readyMask;
extern RtLink sleepQueue, monitorQueue, suspendQueue, zombieList;
extern RtThread* idleThread;
extern int userThreads, systemThreads;
extern RtTime lastTick;
extern RtMonitor* singleLock;
extern RtMonitor* rustyLock;
extern RtMonitor* childIntr;
extern RtMonitor* asyncIoIntr;
// Signal work counted while interrupts were off, run by PR_InterruptsRestore.
extern volatile int clockPending, childPending, asyncIoPending;
// A tick that arrived outside the program's own code asks the next restore
// point to yield.
extern volatile int deferredReschedule;
// The OS thread the runtime runs on; anything else passes straight through.
extern thread_local bool onRuntimeThread;

inline void Fence() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

RtTime Now();  // monotonic microseconds
void MakeRunnable(RtThread* t);
// Leaves the processor: the caller's state and queue are already set. Returns
// when the thread is dispatched again.
void Reschedule();
void SleepInsert(RtThread* t, uint64_t delay);
void SleepRemove(RtThread* t);
void DestroyThread(RtThread* t);

// ---- monitors ------------------------------------------------------------
enum NotifyMode { kNotifyOne, kNotifyAll, kNotifyOneOrPending };
int HandOff(RtMonitor* m);                        // interrupts off; m unowned
int NotifyLocked(RtMonitor* m, NotifyMode mode);  // interrupts off
void MonitorCacheInit();
void MonitorCacheDump(FILE* file);
extern RtLink allMonitors;

// ---- clock and select ----------------------------------------------------
int ClockWork();
int ChildWork();
int AsyncIoWork();
void IdleLoop(void*, void*);

// ---- direct system calls (no errno, negated error on failure) -------------
inline long Syscall6(long n, long a, long b, long c, long d, long e, long f) {
  long ret;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(ret)
                   : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return ret;
}
inline long Syscall(long n, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
  return Syscall6(n, a, b, c, d, e, f);
}
inline long SigMask(int how, const uint64_t* set, uint64_t* old) {
  return Syscall(SYS_rt_sigprocmask, how, reinterpret_cast<long>(set), reinterpret_cast<long>(old), 8);
}
inline uint64_t SigBit(int sig) { return 1ull << (sig - 1); }

}  // namespace rt

extern "C" {
void _pr_ctx_switch(RtContext* from, RtContext* to);
void _pr_ctx_capture(RtContext* context);
void _pr_thread_trampoline(void);
}
