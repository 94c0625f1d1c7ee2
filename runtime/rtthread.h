// User-level threads and the scheduler. Every thread of the process is a
// runtime thread on one operating-system thread; exactly one runs at a time.
// Scheduler data change only with interrupts off (PR_InterruptsOff), never
// under operating-system locks.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "runtime/rterror.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t RtTime;  // microseconds

typedef struct RtLink {
  struct RtLink* next;
  struct RtLink* prev;
} RtLink;

typedef struct RtMonitor RtMonitor;
typedef struct RtThread RtThread;

typedef enum RtThreadState {
  RT_UNBORN = 0,
  RT_RUNNING = 1,
  RT_RUNNABLE = 2,
  RT_CONDWAIT = 4,
  RT_MONWAIT = 5,
  RT_SLEEPING = 6,
  RT_SUSPENDED = 7,
  RT_ZOMBIE = 8
} RtThreadState;

enum { RT_THREAD_ON_SLEEPQ = 0x01, RT_THREAD_SUSPEND_REQUESTED = 0x02, RT_THREAD_SYSTEM = 0x04 };

enum { RT_PRIORITY_MIN = 0, RT_PRIORITY_MAX = 31, RT_PRIORITY_COUNT = 32 };

// Default stack when a size of 0 is asked for.
enum { RT_DEFAULT_STACK_SIZE = 256 * 1024 };

typedef struct RtStack {
  RtLink link;  // free-segment list only
  char* base;
  size_t length;
  char* bottom;
  char* top;
  size_t size;
  uint32_t flags;  // bit 0 in use, bit 1 mapped
} RtStack;

enum { RT_STACK_IN_USE = 1, RT_STACK_MAPPED = 2 };

// Saved registers of a thread that is not running: the x86_64 callee-saved
// registers, stack and resume address, the floating-point control words and
// the signal mask.
typedef struct RtContext {
  uint64_t rbx, rbp, r12, r13, r14, r15, rsp, rip;
  uint32_t mxcsr;
  uint16_t fpucw;
  uint16_t pad;
  uint64_t sigmask;
  void* fakeStack;  // sanitizer fiber bookkeeping
} RtContext;

typedef struct RtThreadPrivate {
  void* key;
  void* value;
  struct RtThreadPrivate* next;
} RtThreadPrivate;

typedef void (*RtThreadRoutine)(void* first, void* second);
typedef void (*RtThreadDumpRoutine)(RtThread* thread, FILE* file);

struct RtThread {
  RtLink queueLink;
  RtLink monitorLink;
  RtLink heldMonitors;
  RtMonitor* waitedMonitor;
  int32_t savedEntryCount;
  uint64_t sleepDelta;
  char* name;
  RtStack* stack;
  uint8_t state;
  uint8_t flags;
  uint8_t priority;
  int32_t id;
  RtThreadRoutine startRoutine;
  void* firstArgument;
  void* secondArgument;
  void* spare;
  int32_t interruptCount;
  RtThreadDumpRoutine dumpRoutine;
  RtThreadPrivate* privateData;
  int32_t errorNumber;
  char* errorText;
  RtContext context;
  RtTime dispatchTime;
};

// Interrupt control. Off returns the previous state; Restore with a previous
// state of "on" runs deferred signal work, clears the flag and yields when a
// reschedule is wanted (returns 0); with "off" it returns the flag unchanged.
int PR_InterruptsOff(void);
int PR_InterruptsRestore(int previous, int reschedule);

RtThread* PR_ThreadCreate(const char* name, int priority, size_t stackSize);
RtThread* PR_ThreadCreateOnStack(const char* name, int priority, RtStack* stack);
int PR_ThreadStart(RtThread* thread, RtThreadRoutine routine, void* first, void* second);
RtThread* PR_ThreadSelf(void);
void PR_ThreadExit(RtThread* thread);
void PR_ThreadExitSelf(void) __attribute__((noreturn));
void PR_ThreadYield(void);
void PR_ThreadSleep(int64_t microseconds);
int PR_ThreadSuspend(RtThread* thread);
int PR_ThreadResume(RtThread* thread);
int PR_ThreadPriority(RtThread* thread);
void PR_ThreadSetPriority(RtThread* thread, int priority);
typedef int (*RtThreadEnumerator)(RtThread* thread, int index, void* argument);
int PR_ThreadEnumerate(RtThreadEnumerator callback, void* argument);
int PR_ThreadCount(void);
void PR_ThreadInterrupt(RtThread* thread);
int PR_ThreadInterrupted(RtThread* thread);
void PR_ThreadClearInterrupt(RtThread* thread);
int PR_ThreadSetPrivate(RtThread* thread, void* key, void* value);
void* PR_ThreadGetPrivate(RtThread* thread, void* key);
const char* PR_ThreadName(RtThread* thread);
int32_t PR_ThreadId(void);
int32_t PR_UniqueId(void);
// Context of a thread for the collector; when capture is set the caller's
// registers are stored first (without the signal mask).
void* PR_ThreadRegisters(RtThread* thread, int capture, int* wordCount);

// While any thread owns "single-lock" the clock never preempts.
void PR_SingleLockEnter(void);
void PR_SingleLockExit(void);

int PR_StackAlloc(RtThread* thread, size_t size);
void PR_StackFree(RtThread* thread);
void* PR_SegmentAlloc(size_t size);
void PR_SegmentFree(void* address, size_t size);

#ifdef __cplusplus
}
#endif
