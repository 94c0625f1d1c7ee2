// User-level threads: the thread record, 32 priority run queues with a ready
// mask, the dispatcher, the sleep delta list, creation, exit and the end of
// the process, suspension, priorities, stacks and PR_Init.
//
// Invariant: every context switch happens with the interrupts-off flag set;
// the resumed thread restores the flag to the state it had before it left.
#include "runtime/rtthread.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "runtime/rtclock.h"
#include "runtime/rtinit.h"
#include "runtime/rtio.h"
#include "runtime/rtmalloc.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtprivate.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define RT_ASAN 1
#endif

namespace rt {

volatile int intsOff;
RtThread* current;
RtLink runQueue[RT_PRIORITY_COUNT];
// Bit p is set exactly while runQueue[p] holds a thread. Code that unlinks a runnable thread must
// clear the bit once the queue is empty, or Reschedule would take the bare list head for a thread.
uint32_t readyMask;
RtLink sleepQueue, monitorQueue, suspendQueue, zombieList;
RtThread* idleThread;
// Both count started threads that have not exited; an unborn thread is in neither. The process
// ends when userThreads drops to 0, however many system threads remain.
int userThreads, systemThreads;
RtTime lastTick;
RtMonitor* singleLock;
RtMonitor* rustyLock;
RtMonitor* childIntr;
RtMonitor* asyncIoIntr;
volatile int clockPending, childPending, asyncIoPending;
volatile int deferredReschedule;
thread_local bool onRuntimeThread;

namespace {
int initDone;
int32_t threadIds;
size_t pageSize;
RtMonitor* mdLock;
RtMonitor* heapLock;
RtMonitor* uniqueLock;
int32_t uniqueCounter;
int zeroFd = -2;  // -2 not yet opened, -1 unusable
char* stackCursor = reinterpret_cast<char*>(0x50000000);
char* segmentCursor = reinterpret_cast<char*>(0x40000000);
RtLink freeStacks;
// Segments mapped from /dev/zero, so that freeing one unmaps it even after
// /dev/zero has become unusable and later segments come from the heap.
struct MappedSegment {
  MappedSegment* next;
  void* address;
};
MappedSegment* mappedSegments;

#ifdef RT_ASAN
RtThread* asanPrevious;
const void* primordialBottom;
size_t primordialSize;
RtThread* primordial;
#endif

// The mask works because a page size is a power of two, and pageSize must be set first. With
// 4096-byte pages 5000 becomes 8192, while 4096 and 0 stay as they are.
size_t RoundPages(size_t n) { return (n + pageSize - 1) & ~(pageSize - 1); }

// Installed as the allocator's lock hook. onRuntimeThread is thread-local and set in PR_Init, so a
// call from another operating-system thread skips the monitor, which has no RtThread to record as
// its owner there.
void HeapLockEnter() {
  if (onRuntimeThread) PR_MonitorEnter(heapLock);
}
void HeapLockExit() {
  if (onRuntimeThread) PR_MonitorExit(heapLock);
}

#ifdef RT_ASAN
void AsanStackOf(RtThread* t, const void** bottom, size_t* size) {
  if (t == primordial) {
    *bottom = primordialBottom;
    *size = primordialSize;
  } else {
    *bottom = t->stack->bottom;
    *size = t->stack->size;
  }
}
// Runs on the stack just switched to. The sanitizer reports the bounds of the stack that was left,
// which is how those of the first thread become known: its RtStack has a top but no bottom or
// size.
void AsanFinish(void* fake) {
  const void* bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(fake, &bottom, &size);
  if (asanPrevious == primordial && primordialBottom == nullptr) {
    primordialBottom = bottom;
    primordialSize = size;
  }
}
#endif

}  // namespace

// Monotonic, so setting the wall clock neither shortens nor stretches a sleep. Values are for
// differences and are unrelated to PR_TimeNow.
RtTime Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<RtTime>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Appends at the tail, so threads of equal priority take turns. The caller holds interrupts off
// and has already unlinked t from whatever queue its queueLink was on.
void MakeRunnable(RtThread* t) {
  t->state = RT_RUNNABLE;
  ListAppend(&runQueue[t->priority], &t->queueLink);
  readyMask |= 1u << t->priority;
}

// Returns when some later switch resumes `me`; for a dying thread it does not return. The signal
// mask is swapped before the registers, and a signal let in between finds the interrupts-off flag
// set.
static void SwitchTo(RtThread* me, RtThread* next, bool dying) {
  SigMask(SIG_SETMASK, &next->context.sigmask, &me->context.sigmask);
#ifdef RT_ASAN
  const void* bottom;
  size_t size;
  AsanStackOf(next, &bottom, &size);
  asanPrevious = me;
  __sanitizer_start_switch_fiber(dying ? nullptr : &me->context.fakeStack, bottom, size);
  _pr_ctx_switch(&me->context, &next->context);
  AsanFinish(me->context.fakeStack);
#else
  (void)dying;
  _pr_ctx_switch(&me->context, &next->context);
#endif
}

// Gives the processor to the first thread of the highest non-empty queue. The caller has
// interrupts off and has already put `current` in its new state and on the matching queue; a
// thread left on none could not be found again. The call returns once this thread is dispatched
// again.
void Reschedule() {
  RtThread* me = current;
  me->errorNumber = errno;
  if (readyMask == 0) {
    static const char msg[] = "zqpr: no runnable thread\n";
    Syscall(SYS_write, 2, reinterpret_cast<long>(msg), sizeof msg - 1);
    abort();
  }
  // The highest set bit is the best ready priority: for readyMask 0x401 the count of leading zeros
  // is 21, so p is 10. A zero mask, for which the builtin is undefined, was excluded above.
  int p = 31 - __builtin_clz(readyMask);
  RtLink* q = &runQueue[p];
  RtThread* next = ThreadOfQueue(q->next);
  ListUnlink(&next->queueLink);
  if (ListEmpty(q)) readyMask &= ~(1u << p);
  next->state = RT_RUNNING;
  next->dispatchTime = Now();
  current = next;
  if (next != me) SwitchTo(me, next, me->state == RT_ZOMBIE);
  // By now `current` is this thread again, perhaps much later. All runtime threads share one
  // errno, so each gets back the value it had when it left.
  errno = current->errorNumber;
}

// Each entry stores its delay relative to the entry before it, so a tick need not touch the whole
// list. With deltas 100 and 50 (due at 100 and 150), inserting 120 passes the first, leaves 20,
// and cuts the follower to 30: 100, 20, 30. Equal deadlines keep their order of arrival.
// Interrupts must be off.
void SleepInsert(RtThread* t, uint64_t delay) {
  // Deltas count from the last tick; a deadline counts from now.
  RtTime since = Now() - lastTick;
  if (since > 0) delay = (delay > UINT64_MAX - since) ? UINT64_MAX : delay + since;
  RtLink* l = sleepQueue.next;
  while (l != &sleepQueue) {
    RtThread* e = ThreadOfQueue(l);
    if (e->sleepDelta > delay) break;
    delay -= e->sleepDelta;
    l = l->next;
  }
  ListInsertBefore(l, &t->queueLink);
  t->sleepDelta = delay;
  t->flags |= RT_THREAD_ON_SLEEPQ;
  if (l != &sleepQueue) ThreadOfQueue(l)->sleepDelta -= delay;
}

// Hands the delta to the successor so that later deadlines stay put: taking the middle out of 100,
// 20, 30 leaves 100, 50. A thread that is not on the sleep queue is left alone, so a wait without
// a timeout can be passed too.
void SleepRemove(RtThread* t) {
  if (!(t->flags & RT_THREAD_ON_SLEEPQ)) return;
  RtLink* next = t->queueLink.next;
  if (next != &sleepQueue) ThreadOfQueue(next)->sleepDelta += t->sleepDelta;
  ListUnlink(&t->queueLink);
  t->flags &= ~RT_THREAD_ON_SLEEPQ;
  t->sleepDelta = 0;
}

// The thread must be off all queues and must not be the one running, since its stack goes away
// here. Held monitors are released first: their owner pointers would otherwise outlive the record,
// and waiters would stay blocked. Private values belong to whoever set them; just the nodes are
// freed.
void DestroyThread(RtThread* t) {
  int s = PR_InterruptsOff();
  int resched = 0;
  while (!ListEmpty(&t->heldMonitors)) {
    RtMonitor* m = MonitorOfHeld(t->heldMonitors.next);
    ListUnlink(&m->heldLink);
    m->owner = nullptr;
    m->count = 0;
    resched |= HandOff(m);
  }
  PR_InterruptsRestore(s, resched);
  PR_StackFree(t);
  for (RtThreadPrivate* p = t->privateData; p;) {
    RtThreadPrivate* n = p->next;
    free(p);
    p = n;
  }
  free(t->name);
  free(t->errorText);
  free(t);
}

// A thread cannot free the stack it runs on, so an exiting one parks on zombieList and the next
// thread creation frees it here. heapLock is null only while PR_Init is still making the first
// thread.
static void ReapZombies() {
  if (!heapLock) return;
  int s = PR_InterruptsOff();
  if (ListEmpty(&zombieList)) {
    PR_InterruptsRestore(s, 0);
    return;
  }
  // Moves the whole list to a local head, so the monitors and frees in DestroyThread run outside
  // this interrupts-off section. The empty case had to leave earlier: spliced, it would make
  // `local` point at zombieList and never look empty.
  RtLink local;
  local.next = zombieList.next;
  local.prev = zombieList.prev;
  local.next->prev = &local;
  local.prev->next = &local;
  ListInit(&zombieList);
  PR_InterruptsRestore(s, 0);
  while (!ListEmpty(&local)) {
    RtThread* t = ThreadOfQueue(local.next);
    ListUnlink(&t->queueLink);
    DestroyThread(t);
  }
}

}  // namespace rt

using namespace rt;

// Entered from _pr_thread_trampoline on the new thread's own stack.
extern "C" __attribute__((used, noreturn)) void _pr_thread_main(void) {
#ifdef RT_ASAN
  AsanFinish(nullptr);
#endif
  RtThread* me = current;
  RtThreadRoutine routine = me->startRoutine;
  void* a = me->firstArgument;
  void* b = me->secondArgument;
  me->startRoutine = nullptr;
  me->firstArgument = me->secondArgument = nullptr;
  // A new thread starts here and not at the end of Reschedule, so it must itself load errno and
  // turn interrupts back on, which the dispatching thread left off.
  errno = me->errorNumber;
  PR_InterruptsRestore(0, 0);
  routine(a, b);
  PR_ThreadExitSelf();
}

extern "C" {

// Pairs nest through the returned value. The outermost call gets 0 and its restore turns
// interrupts on; an inner call gets 1, and its restore leaves the flag set.
int PR_InterruptsOff(void) {
  int previous = intsOff;
  intsOff = 1;
  Fence();
  return previous;
}

// Pending work runs while the flag is still set, because it may change the queues; the yield comes
// after the flag is clear. A nested restore does neither and returns the wish to reschedule to its
// caller.
int PR_InterruptsRestore(int previous, int reschedule) {
  if (previous) return reschedule;
  // Once the flag is clear a signal in this (our own) code does its work
  // itself, so one pass over what was counted is enough.
  if (clockPending) reschedule |= ClockWork();
  if (childPending) reschedule |= ChildWork();
  if (asyncIoPending) reschedule |= AsyncIoWork();
  if (deferredReschedule) {
    deferredReschedule = 0;
    reschedule = 1;
  }
  Fence();
  intsOff = 0;
  Fence();
  if (reschedule) PR_ThreadYield();
  return 0;
}

int PR_InitDone(void) { return initDone; }

static void SegvHandler(int) { kill(getpid(), SIGBUS); }

// The order matters: queues before the first thread, that thread as `current` before monitors are
// entered on its behalf, the locks before the heap hooks that use them, and the idle thread last.
// A second call does nothing.
void PR_Init(const char* name, int priority, int, int) {
  if (initDone) return;
  onRuntimeThread = true;
  mdLock = PR_MonitorNewNamed("md-lock");
  if (!pageSize) pageSize = static_cast<size_t>(getpagesize());
  for (auto& q : runQueue) ListInit(&q);
  ListInit(&suspendQueue);
  ListInit(&sleepQueue);
  ListInit(&zombieList);
  ListInit(&monitorQueue);
  ListInit(&freeStacks);
  readyMask = 0;
  lastTick = Now();

  RtStack* stack = static_cast<RtStack*>(calloc(1, sizeof(RtStack)));
  ListInit(&stack->link);
  // The first thread keeps the stack the system gave it. Only the top is filled in, from the
  // current frame rounded up to a page; the zero flags make PR_StackFree leave the memory alone.
  stack->top = reinterpret_cast<char*>(RoundPages(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))));
  RtThread* t = PR_ThreadCreateOnStack(name, priority, stack);
  if (!t) {
    fputs("PR_Init: can't create the first thread\n", stderr);
    abort();
  }
  t->state = RT_RUNNING;
  t->flags = 0;
  t->dispatchTime = Now();
  current = t;
  // Counted by hand, because this thread is already running and does not pass through
  // PR_ThreadStart.
  userThreads = 1;
#ifdef RT_ASAN
  primordial = t;
#endif

  heapLock = PR_MonitorNewNamed("heap-lock");
  _pr_heap_lock_enter = HeapLockEnter;
  _pr_heap_lock_exit = HeapLockExit;
  rustyLock = PR_MonitorNewNamed("rusty-lock");
  PR_MonitorNewNamed("dns-lock");
  childIntr = PR_MonitorNewNamed("child-intr");
  asyncIoIntr = PR_MonitorNewNamed("async-io-intr");
  PR_MonitorNewNamed("TempName-lock");
  singleLock = PR_MonitorNewNamed("single-lock");

  MonitorCacheInit();
  PR_FdTableInit();
  uniqueLock = PR_MonitorNew();

  initDone = 1;
  idleThread = PR_ThreadCreate("idle", 0, 0);
  // Must be set before PR_ThreadStart, which picks the counter by this flag. Counted as a user
  // thread, the idle thread would keep the process alive after the last real one had exited.
  if (idleThread) idleThread->flags |= RT_THREAD_SYSTEM;
  if (!idleThread || PR_ThreadStart(idleThread, IdleLoop, nullptr, nullptr) != 0) {
    fputs("PR_Init: can't start idle thread\n", stderr);
    abort();
  }
  lastTick = Now();

#ifndef RT_ASAN
  // The handler needs a stack of its own: a fault on a guard page has none.
  static char altStack[64 * 1024];
  stack_t ss = {};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = SegvHandler;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGALRM);
  sa.sa_flags = SA_ONSTACK;
  sigaction(SIGSEGV, &sa, nullptr);
#else
  (void)SegvHandler;
#endif
  signal(SIGFPE, SIG_IGN);
}

// Reaping first can put the stacks of dead threads on the free list before PR_StackAlloc looks
// there. The priority is clamped to 0..31, the name is copied, and ids start at 1. Null when
// memory runs out; `stack` then still belongs to the caller.
RtThread* PR_ThreadCreateOnStack(const char* name, int priority, RtStack* stack) {
  ReapZombies();
  if (priority < RT_PRIORITY_MIN) priority = RT_PRIORITY_MIN;
  if (priority > RT_PRIORITY_MAX) priority = RT_PRIORITY_MAX;
  RtThread* t = static_cast<RtThread*>(calloc(1, sizeof(RtThread)));
  if (!t) return nullptr;
  t->name = strdup(name ? name : "");
  if (!t->name) {
    free(t);
    return nullptr;
  }
  ListInit(&t->queueLink);
  ListInit(&t->monitorLink);
  ListInit(&t->heldMonitors);
  t->priority = static_cast<uint8_t>(priority);
  t->state = RT_UNBORN;
  t->stack = stack;
  int s = PR_InterruptsOff();
  t->id = ++threadIds;
  PR_InterruptsRestore(s, 0);
  return t;
}

RtThread* PR_ThreadCreate(const char* name, int priority, size_t stackSize) {
  RtThread* t = PR_ThreadCreateOnStack(name, priority, nullptr);
  if (!t) return nullptr;
  if (!PR_StackAlloc(t, stackSize)) {
    free(t->name);
    free(t);
    return nullptr;
  }
  return t;
}

// Works once per thread: anything but an unborn thread with a stack gives -1. The caller is
// preempted only if the new thread has a strictly higher priority.
int PR_ThreadStart(RtThread* t, RtThreadRoutine routine, void* first, void* second) {
  if (!t || !t->stack || !t->stack->top) return -1;
  int s = PR_InterruptsOff();
  if (t->state != RT_UNBORN) {
    PR_InterruptsRestore(s, 0);
    return -1;
  }
  if (t->flags & RT_THREAD_SYSTEM) systemThreads++;
  else userThreads++;
  t->startRoutine = routine;
  t->firstArgument = first;
  t->secondArgument = second;
  // The capture comes before the assignments below, which then replace the resume address and
  // stack of the caller with those of the new thread.
  _pr_ctx_capture(&t->context);  // floating-point control words
  t->context.rip = reinterpret_cast<uint64_t>(&_pr_thread_trampoline);
  // Leaves 64 bytes free at the top and aligns to 16 as the x86_64 calling convention wants: a top
  // of 0x50042000 gives 0x50041fc0.
  t->context.rsp = (reinterpret_cast<uint64_t>(t->stack->top) - 64) & ~static_cast<uint64_t>(15);
  t->context.rbp = 0;
  t->context.fakeStack = nullptr;
  // With a null set this merely reads the mask, so a new thread begins with the signal mask of the
  // thread that started it.
  SigMask(SIG_BLOCK, nullptr, &t->context.sigmask);
  MakeRunnable(t);
  int resched = current && t->priority > current->priority;
  PR_InterruptsRestore(s, resched);
  return 0;
}

RtThread* PR_ThreadSelf(void) { return current; }

// Ending another thread unlinks and destroys it at once; ending the current one does not return.
// Afterwards the pointer is dead in the first case, and stays valid in the second until the next
// reaping.
void PR_ThreadExit(RtThread* t) {
  if (!t) return;
  int s = PR_InterruptsOff();
  if (t->state == RT_ZOMBIE) {
    PR_InterruptsRestore(s, 0);
    return;
  }
  if (t->state != RT_UNBORN) {
    if (t->flags & RT_THREAD_SYSTEM) systemThreads--;
    else userThreads--;
    // The last user thread takes the process with it. Interrupts go back on first, so exit
    // handlers run in the normal state.
    if (userThreads == 0) {
      PR_InterruptsRestore(s, 0);
      exit(0);
    }
  }
  switch (t->state) {
    case RT_RUNNING:
      t->state = RT_ZOMBIE;
      ListAppend(&zombieList, &t->queueLink);
      Reschedule();
      abort();  // a zombie is never dispatched
    case RT_RUNNABLE:
      ListUnlink(&t->queueLink);
      if (ListEmpty(&runQueue[t->priority])) readyMask &= ~(1u << t->priority);
      break;
    case RT_CONDWAIT:
      SleepRemove(t);
      ListUnlink(&t->monitorLink);
      break;
    // A thread waiting to enter a monitor is on two lists, the monitor's own queue through
    // monitorLink and monitorQueue through queueLink, and must leave both before it is freed.
    case RT_MONWAIT:
      ListUnlink(&t->monitorLink);
      ListUnlink(&t->queueLink);
      break;
    case RT_SLEEPING: SleepRemove(t); break;
    case RT_SUSPENDED: ListUnlink(&t->queueLink); break;
    default: break;
  }
  PR_InterruptsRestore(s, 0);
  DestroyThread(t);
}

void PR_ThreadExitSelf(void) {
  PR_ThreadExit(current);
  abort();
}

void PR_ThreadYield(void) {
  int s = PR_InterruptsOff();
  RtThread* me = current;
  // The running thread has no bit in the mask, so this asks whether another thread of equal or
  // higher priority is ready. At priority 5 with mask 0x08, 8 >> 5 is 0 and the caller goes on
  // running.
  if (readyMask >> me->priority) {
    MakeRunnable(me);
    Reschedule();
  }
  PR_InterruptsRestore(s, 0);
}

// A thread with an interrupt outstanding returns at once without sleeping. Negative times count as
// 0, which still goes through the sleep queue and lets others run.
void PR_ThreadSleep(int64_t microseconds) {
  RtThread* me = current;
  if (me->interruptCount) return;
  if (microseconds < 0) microseconds = 0;
  int s = PR_InterruptsOff();
  SleepInsert(me, static_cast<uint64_t>(microseconds));
  me->state = RT_SLEEPING;
  Reschedule();
  PR_InterruptsRestore(s, 0);
}

int PR_ThreadSuspend(RtThread* t) {
  int s = PR_InterruptsOff();
  int r = 0;
  switch (t->state) {
    case RT_RUNNING:
      t->state = RT_SUSPENDED;
      ListAppend(&suspendQueue, &t->queueLink);
      Reschedule();
      break;
    case RT_RUNNABLE:
      ListUnlink(&t->queueLink);
      if (ListEmpty(&runQueue[t->priority])) readyMask &= ~(1u << t->priority);
      t->state = RT_SUSPENDED;
      ListAppend(&suspendQueue, &t->queueLink);
      break;
    // A waiting thread stays on its queues and is merely marked, since removing it would lose its
    // place or its deadline. PR_ThreadResume takes the mark away again.
    case RT_CONDWAIT:
    case RT_MONWAIT:
    case RT_SLEEPING: t->flags |= RT_THREAD_SUSPEND_REQUESTED; break;
    case RT_SUSPENDED: break;
    default: r = -1;
  }
  PR_InterruptsRestore(s, 0);
  return r;
}

int PR_ThreadResume(RtThread* t) {
  int s = PR_InterruptsOff();
  int r = 0, resched = 0;
  switch (t->state) {
    case RT_MONWAIT:
      if (!(t->flags & RT_THREAD_SUSPEND_REQUESTED)) {
        r = -1;
        break;
      }
      t->flags &= ~RT_THREAD_SUSPEND_REQUESTED;
      // The monitor may have become free while this waiter was marked. With no owner there is no
      // coming exit to pass it on, so the hand-off has to start here.
      if (t->waitedMonitor && !t->waitedMonitor->owner) resched = HandOff(t->waitedMonitor);
      break;
    case RT_SUSPENDED:
      ListUnlink(&t->queueLink);
      MakeRunnable(t);
      resched = t->priority >= current->priority;
      break;
    case RT_CONDWAIT:
    case RT_SLEEPING:
      if (t->flags & RT_THREAD_SUSPEND_REQUESTED) t->flags &= ~RT_THREAD_SUSPEND_REQUESTED;
      else r = -1;
      break;
    default: r = -1;
  }
  PR_InterruptsRestore(s, resched);
  return r;
}

int PR_ThreadPriority(RtThread* t) { return t->priority; }

void PR_ThreadSetPriority(RtThread* t, int priority) {
  if (priority < RT_PRIORITY_MIN) priority = RT_PRIORITY_MIN;
  if (priority > RT_PRIORITY_MAX) priority = RT_PRIORITY_MAX;
  int s = PR_InterruptsOff();
  int resched = 0;
  if (t->priority != priority) {
    switch (t->state) {
      case RT_RUNNING:
        t->priority = static_cast<uint8_t>(priority);
        // Widened to 64 bits because priority 31 makes the shift 32, which is undefined on a
        // 32-bit value. The running thread yields just when a ready one is strictly above its new
        // priority.
        resched = (static_cast<uint64_t>(readyMask) >> (priority + 1)) != 0;
        break;
      case RT_RUNNABLE:
        // The old queue and its mask bit are found through the old priority, so both are settled
        // before the field changes.
        ListUnlink(&t->queueLink);
        if (ListEmpty(&runQueue[t->priority])) readyMask &= ~(1u << t->priority);
        t->priority = static_cast<uint8_t>(priority);
        MakeRunnable(t);
        resched = priority > current->priority;
        break;
      default: t->priority = static_cast<uint8_t>(priority);
    }
  }
  PR_InterruptsRestore(s, resched);
}

// Visits the current thread, then the run queues from priority 0 up, the sleepers, the suspended
// and those on monitorQueue; unborn threads and zombies are left out. A callback returning 0 ends
// the walk, and that thread is not in the count. Interrupts stay off throughout, so the callback
// must not block.
int PR_ThreadEnumerate(RtThreadEnumerator callback, void* argument) {
  int s = PR_InterruptsOff();
  int index = 0, count = 0;
  auto visit = [&](RtThread* t) {
    if (!callback(t, index++, argument)) return false;
    count++;
    return true;
  };
  auto walk = [&](RtLink* head) {
    for (RtLink* l = head->next; l != head;) {
      // Read before the callback, which may unlink or requeue the thread it is given.
      RtLink* n = l->next;
      if (!visit(ThreadOfQueue(l))) return false;
      l = n;
    }
    return true;
  };
  if (visit(current)) {
    bool go = true;
    for (int p = 0; go && p < RT_PRIORITY_COUNT; p++) go = walk(&runQueue[p]);
    if (go) go = walk(&sleepQueue);
    if (go) go = walk(&suspendQueue);
    if (go) walk(&monitorQueue);
  }
  PR_InterruptsRestore(s, 0);
  return count;
}

int PR_ThreadCount(void) { return userThreads + systemThreads; }

// Interrupts are counted, and just the step from 0 to 1 wakes a thread; further ones wait for
// PR_ThreadClearInterrupt to take them off one at a time.
void PR_ThreadInterrupt(RtThread* t) {
  int s = PR_InterruptsOff();
  int resched = 0;
  if (t->interruptCount++ == 0) {
    if (t->state == RT_CONDWAIT) {
      // A waiter needs its monitor back before it can go on, so it moves from the condition to the
      // entry queue and is not made runnable directly. SleepRemove comes first because
      // monitorQueue uses the same queueLink. With no owner the monitor is handed over now.
      RtMonitor* m = t->waitedMonitor;
      SleepRemove(t);
      ListUnlink(&t->monitorLink);
      t->state = RT_MONWAIT;
      ListAppend(&m->entryQueue, &t->monitorLink);
      ListAppend(&monitorQueue, &t->queueLink);
      if (!m->owner) resched = HandOff(m);
    } else if (t->state == RT_SLEEPING) {
      SleepRemove(t);
      MakeRunnable(t);
      resched = t->priority >= current->priority;
    }
  }
  PR_InterruptsRestore(s, resched);
}

int PR_ThreadInterrupted(RtThread* t) { return t->interruptCount; }

void PR_ThreadClearInterrupt(RtThread* t) {
  int s = PR_InterruptsOff();
  if (t->interruptCount > 0) t->interruptCount--;
  PR_InterruptsRestore(s, 0);
}

// Replaces the value of a known key in place, else appends a node that is filled in before it is
// linked. Returns 0 when memory runs out. An old value is not freed.
int PR_ThreadSetPrivate(RtThread* t, void* key, void* value) {
  RtThreadPrivate** tail = &t->privateData;
  for (RtThreadPrivate* p = t->privateData; p; p = p->next) {
    if (p->key == key) {
      p->value = value;
      return 1;
    }
    tail = &p->next;
  }
  RtThreadPrivate* n = static_cast<RtThreadPrivate*>(calloc(1, sizeof(RtThreadPrivate)));
  if (!n) return 0;
  n->key = key;
  n->value = value;
  int s = PR_InterruptsOff();
  *tail = n;
  PR_InterruptsRestore(s, 0);
  return 1;
}

void* PR_ThreadGetPrivate(RtThread* t, void* key) {
  for (RtThreadPrivate* p = t->privateData; p; p = p->next)
    if (p->key == key) return p->value;
  return nullptr;
}

const char* PR_ThreadName(RtThread* t) { return t ? t->name : nullptr; }
int32_t PR_ThreadId(void) { return current ? current->id : 0; }

int32_t PR_UniqueId(void) {
  PR_MonitorEnter(uniqueLock);
  int32_t id = uniqueCounter++;
  PR_MonitorExit(uniqueLock);
  return id;
}

void* PR_ThreadRegisters(RtThread* t, int capture, int* wordCount) {
  if (capture) _pr_ctx_capture(&t->context);
  // Counted in 32-bit words: the 88 bytes of RtContext on x86_64 give 22.
  if (wordCount) *wordCount = static_cast<int>(sizeof(RtContext) / 4);
  return &t->context;
}

void PR_SingleLockEnter(void) { PR_MonitorEnter(singleLock); }
void PR_SingleLockExit(void) { PR_MonitorExit(singleLock); }

void PR_ErrorSet(int32_t error) {
  // errno too: the word is stored from errno at the next switch.
  errno = error;
  if (current) current->errorNumber = error;
}
int32_t PR_ErrorGet(void) { return current ? current->errorNumber : errno; }

// The caller owns the result and frees it; clearing the field keeps DestroyThread from freeing it
// again. With no text stored it returns an allocated empty string, so the caller can free in both
// cases.
char* PR_ErrorTextTake(void) {
  char* text = current ? current->errorText : nullptr;
  if (current) current->errorText = nullptr;
  return text ? text : strdup("");
}

// With 4096-byte pages a default stack at base 0x50000000 has its bottom at 0x50002000 and top at
// 0x50042000, two guard pages on each side. Returns 0, with t->stack unset, when memory runs out.
int PR_StackAlloc(RtThread* t, size_t size) {
  if (!pageSize) pageSize = static_cast<size_t>(getpagesize());
  if (size == 0) size = RT_DEFAULT_STACK_SIZE;
  size = RoundPages(size);
  size_t guard = 2 * pageSize;
  PR_MonitorEnter(mdLock);
  if (zeroFd == -2) {
    zeroFd = open("/dev/zero", O_RDWR | O_CLOEXEC);
    if (zeroFd < 0) zeroFd = -1;
  }
  RtStack* st = nullptr;
  if (zeroFd >= 0) {
    for (RtLink* l = freeStacks.next; l != &freeStacks; l = l->next) {
      RtStack* c = reinterpret_cast<RtStack*>(l);
      // First fit, comparing the room between the guards. A reused range may be larger than asked;
      // top then follows the requested size, and the rest above it stays unused.
      if (c->length - 2 * guard >= size) {
        ListUnlink(l);
        st = c;
        break;
      }
    }
    if (!st) {
      st = static_cast<RtStack*>(calloc(1, sizeof(RtStack)));
      if (!st) {
        PR_MonitorExit(mdLock);
        return 0;
      }
      ListInit(&st->link);
      st->base = stackCursor;
      st->length = size + 2 * guard;
      stackCursor += st->length;
    }
    // No execute permission: nothing runs code from a stack.
    void* p = mmap(st->base, st->length, PROT_READ | PROT_WRITE, MAP_PRIVATE, zeroFd, 0);
    if (p != MAP_FAILED) {
      st->base = static_cast<char*>(p);
      mprotect(st->base, guard, PROT_NONE);
      mprotect(st->base + st->length - guard, guard, PROT_NONE);
      st->flags = RT_STACK_IN_USE | RT_STACK_MAPPED;
    } else {
      st->base = nullptr;
    }
  }
  if (!st || !st->base) {
    if (!st) {
      st = static_cast<RtStack*>(calloc(1, sizeof(RtStack)));
      if (!st) {
        PR_MonitorExit(mdLock);
        return 0;
      }
      ListInit(&st->link);
    }
    // Fallback when /dev/zero or the mapping fails. The layout keeps the guard gaps so the sums
    // below hold, but they are ordinary memory and do not fault on overflow.
    st->length = size + 2 * guard;
    st->base = static_cast<char*>(malloc(st->length));
    if (!st->base) {
      free(st);
      PR_MonitorExit(mdLock);
      return 0;
    }
    st->flags = RT_STACK_IN_USE;
  }
  st->bottom = st->base + guard;
  st->top = st->bottom + size;
  st->size = size;
  t->stack = st;
#ifdef RT_ASAN
  // The leak checker scans OS thread stacks only; ours hold live pointers too.
  __lsan_register_root_region(st->bottom, st->size);
#endif
  PR_MonitorExit(mdLock);
  return 1;
}

void PR_StackFree(RtThread* t) {
  RtStack* st = t->stack;
  t->stack = nullptr;
  if (!st || !(st->flags & RT_STACK_IN_USE)) return;  // not ours (primordial or adopted)
#ifdef RT_ASAN
  __lsan_unregister_root_region(st->bottom, st->size);
#endif
  PR_MonitorEnter(mdLock);
  if (st->flags & RT_STACK_MAPPED) {
    // The pages go back to the system while the record stays on freeStacks, remembering an address
    // range for PR_StackAlloc to map again. Heap stacks are freed with their record.
    munmap(st->base, st->length);
    st->flags = 0;
    ListAppend(&freeStacks, &st->link);
  } else {
    free(st->base);
    free(st);
  }
  PR_MonitorExit(mdLock);
}

// mdLock may still be null, as this can run before PR_Init. A failed mapping sets zeroFd to -1 for
// good, after which segments and new stacks both come from the heap. Null when that fails too.
void* PR_SegmentAlloc(size_t size) {
  if (!pageSize) pageSize = static_cast<size_t>(getpagesize());
  if (mdLock) PR_MonitorEnter(mdLock);
  if (zeroFd == -2) {
    zeroFd = open("/dev/zero", O_RDWR | O_CLOEXEC);
    if (zeroFd < 0) zeroFd = -1;
  }
  void* result = nullptr;
  if (zeroFd >= 0) {
    void* p = mmap(segmentCursor, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, zeroFd, 0);
    MappedSegment* record = static_cast<MappedSegment*>(malloc(sizeof(MappedSegment)));
    if (p == MAP_FAILED || !record) {
      if (p != MAP_FAILED) munmap(p, size);
      free(record);
      zeroFd = -1;
    } else {
      result = p;
      segmentCursor = static_cast<char*>(p) + RoundPages(size);
      record->address = p;
      record->next = mappedSegments;
      mappedSegments = record;
    }
  }
  if (!result && zeroFd < 0) result = malloc(size);
  if (mdLock) PR_MonitorExit(mdLock);
  return result;
}

// The list of mapped segments, not the present state of zeroFd, decides between munmap and free.
// `size` must be the one given to PR_SegmentAlloc, since a mapped segment is unmapped by it.
void PR_SegmentFree(void* address, size_t size) {
  if (!address) return;
  if (mdLock) PR_MonitorEnter(mdLock);
  bool mapped = false;
  for (MappedSegment** l = &mappedSegments; *l; l = &(*l)->next) {
    if ((*l)->address == address) {
      MappedSegment* r = *l;
      *l = r->next;
      free(r);
      mapped = true;
      break;
    }
  }
  if (mdLock) PR_MonitorExit(mdLock);
  if (mapped) munmap(address, size);
  else free(address);
}

}  // extern "C"
