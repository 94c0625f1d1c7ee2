// The time-slice clock, deferred signal work, the idle thread's poller and
// the process-wide select, poll and ppoll. A caller of select registers its
// descriptors in an RtIoWait and sleeps on that record's address monitor; the
// idle thread (priority 0) makes the one real blocking select for everybody.
//
// A tick that interrupts code outside the program itself (the C library or
// another shared library) never switches threads there: those libraries'
// internal locks see every runtime thread as one OS thread. The switch is
// deferred to the next point where interrupts are restored.
#include "runtime/rtclock.h"

#include <alloca.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/rtinit.h"
#include "runtime/rtprivate.h"

// Callers of select and poll, the idle thread and the signal handlers meet here on two shared
// lists, waitingList and sleepQueue. A caller first asks the kernel without waiting, then links an
// RtIoWait with one RtIoEntry per watched descriptor into waitingList and sleeps. PR_IoPoll merges
// the listed records into one select, stores the answers in the entries and wakes the owners
// through Report. IdleLoop runs it, and ClockWork does so now and then while the idle thread gets
// no turn. ClockWork also counts down sleepQueue, which ends timed waits. Both lists are changed
// with interrupts off, because a tick may walk them.
extern "C" char __executable_start[];
extern "C" char etext[];

namespace rt {
namespace {

// Circular list whose head points at itself when empty; it holds the RtIoWait records of threads
// parked in PR_IoWait.
RtLink waitingList = {&waitingList, &waitingList};
bool clockWorkRunning;
// Cleared only while the idle thread polls; on from the start, so that a
// thread that never blocks cannot keep every waiter from being served before
// the idle thread has run once.
bool pollFromClock = true;
RtTime lastPoll;
uint64_t alarmSet;
RtReadReadyHook* readHooks;
int readHookCount;
int wakeupRead = -1;
int wakeupWrite = -1;
RtSelectHook selectHook;
bool selectReady;

// Upper bound in microseconds for one blocking select, so a wait without a limit still gives
// select a finite timeout.
const int64_t kOneDay = 86400000000LL;
// Descriptors the poller watches: its sets are static (it never runs twice at
// once, and the idle thread's stack is small). Higher ones are looked at only
// by the callers' own re-checks, at short intervals.
const int kMaxWatchedFd = 65536;
// Read, write and exception sets, 1024 words or 8 KB each; PR_IoPoll clears just the words up to
// its highest descriptor.
uint64_t pollSets[3][kMaxWatchedFd / 64];
const int64_t kForever = INT64_MAX;

// Compares the interrupted instruction pointer with the linker's bounds of the program's own text;
// the end address is exclusive. Shared library code lies outside this range.
bool OwnCode(void* uc) {
  auto pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
  return pc >= reinterpret_cast<uintptr_t>(__executable_start) && pc < reinterpret_cast<uintptr_t>(etext);
}

bool SingleLockHeld() { return singleLock && singleLock->owner; }

// Shared by the three handlers: count while interrupts are off or while the
// interrupted code is not ours, otherwise run the work and maybe switch.
void Dispatch(volatile int* pending, int (*work)(), void* uc) {
  // The interrupted code may be half-way through a queue change, so the signal is only counted
  // here and the work is left for later.
  if (intsOff) {
    *pending = *pending + 1;
    return;
  }
  if (!OwnCode(uc)) {
    *pending = *pending + 1;
    if (!SingleLockHeld()) deferredReschedule = 1;
    return;
  }
  // A switch below lets other runtime threads run on the same OS thread and change errno, so it is
  // kept on this thread's stack until the handler returns.
  int saved = errno;
  intsOff = 1;
  Fence();
  int resched = work();
  RtThread* me = current;
  // The shift leaves a non-zero value when a thread of equal or higher priority is ready. With
  // priority 4 and only bit 4 set the result is 1, so equals take turns; with only bit 3 set it is
  // 0 and the thread keeps running. While the single lock has an owner no switch is made.
  if (me && !SingleLockHeld() && (resched || (readyMask >> me->priority))) {
    MakeRunnable(me);
    Reschedule();
  }
  errno = saved;
  Fence();
  intsOff = 0;
  Fence();
}

void ClockHandler(int, siginfo_t*, void* uc) { Dispatch(&clockPending, ClockWork, uc); }
void ChildHandler(int, siginfo_t*, void* uc) { Dispatch(&childPending, ChildWork, uc); }
void AsyncIoHandler(int, siginfo_t*, void* uc) { Dispatch(&asyncIoPending, AsyncIoWork, uc); }

// The full mask keeps one handler from nesting inside another. SA_RESTART resumes many interrupted
// system calls, but select is not among them, so PR_IoPoll still has to expect EINTR.
void Install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa = {};
  sa.sa_sigaction = handler;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  sigaction(sig, &sa, nullptr);
}

// Holds SIGALRM back for a scope, so that ticks do not cut the blocking select short. The caller
// runs ClockWork itself afterwards to make up for the held ticks. The mask comes from alarmSet,
// which PR_SelectInit must have filled.
struct AlarmBlock {
  uint64_t old;
  AlarmBlock() { SigMask(SIG_BLOCK, &alarmSet, &old); }
  ~AlarmBlock() { SigMask(SIG_SETMASK, &old, nullptr); }
};

// Takes the record off waitingList and wakes its owner; call it with interrupts off. The owner may
// have listed the record without being asleep yet, since PR_IoWait restores interrupts between the
// two steps. A loop over the list must fetch the next link before calling this.
void Report(RtIoWait* w, int* resched) {
  ListUnlink(&w->link);
  w->waiting = 0;
  if (w->monitor) *resched |= NotifyLocked(w->monitor, kNotifyOneOrPending);
}

// Descriptors outside the table have no hook, so callers need no range check of their own.
RtReadReadyHook HookOf(int fd) { return (fd >= 0 && fd < readHookCount) ? readHooks[fd] : nullptr; }

inline void SetBit(uint64_t* set, int fd) { set[fd / 64] |= 1ull << (fd % 64); }
inline bool HasBit(const uint64_t* set, int fd) { return set[fd / 64] & (1ull << (fd % 64)); }

struct timeval ToTimeval(int64_t us) {
  struct timeval tv;
  tv.tv_sec = us / 1000000;
  tv.tv_usec = us % 1000000;
  return tv;
}

}  // namespace

// Charges the time since lastTick to sleepQueue, where each sleepDelta counts from the thread
// before it. With 70000 elapsed and deltas 30000, 25000 and 40000, the first two threads wake and
// the third keeps 25000. Returns non-zero when a switch is wanted.
int ClockWork() {
  // PR_IoPoll calls back into this function after its select; the flag turns that inner call into
  // a no-op when the poll was started from here.
  if (clockWorkRunning) return 0;
  clockWorkRunning = true;
  RtTime now = Now();
  RtTime elapsed = now - lastTick;
  lastTick = now;
  int resched = 0;
  bool consume = true;
  // The clock went backwards, so the true interval is unknown. Charging the head's delta, capped
  // at 50000, keeps sleepers moving: a head of 120000 drops to 70000.
  if (elapsed < 0) {
    if (ListEmpty(&sleepQueue)) consume = false;
    else elapsed = std::min<RtTime>(static_cast<RtTime>(ThreadOfQueue(sleepQueue.next)->sleepDelta), 50000);
  }
  uint64_t left = consume ? static_cast<uint64_t>(elapsed) : 0;
  while (consume && !ListEmpty(&sleepQueue)) {
    RtThread* t = ThreadOfQueue(sleepQueue.next);
    if (t->sleepDelta > left) {
      t->sleepDelta -= left;
      break;
    }
    left -= t->sleepDelta;
    ListUnlink(&t->queueLink);
    t->flags &= ~RT_THREAD_ON_SLEEPQ;
    t->sleepDelta = 0;
    // A timed-out waiter must own its monitor again before it can go on, so it moves to the entry
    // queue instead of becoming runnable. If nobody owns the monitor, no later exit would pass it
    // on, hence the hand-off now.
    if (t->state == RT_CONDWAIT) {
      RtMonitor* m = t->waitedMonitor;
      ListUnlink(&t->monitorLink);
      t->state = RT_MONWAIT;
      ListAppend(&monitorQueue, &t->queueLink);
      ListAppend(&m->entryQueue, &t->monitorLink);
      if (!m->owner) resched |= HandOff(m);
    } else if (t->state == RT_SLEEPING) {
      // A suspend requested during the sleep takes effect now: the thread goes to suspendQueue and
      // does not run when its time is up.
      if (t->flags & RT_THREAD_SUSPEND_REQUESTED) {
        t->flags &= ~RT_THREAD_SUSPEND_REQUESTED;
        t->state = RT_SUSPENDED;
        ListAppend(&suspendQueue, &t->queueLink);
      } else {
        MakeRunnable(t);
        if (current && t->priority >= current->priority) resched = 1;
      }
    } else {
      abort();
    }
  }
  // Busy threads can keep the idle thread from running, so descriptors are then checked from the
  // tick, at least 200 ms apart. The flag is cleared meanwhile because the poll's sets are shared.
  if (pollFromClock && now - lastPoll >= 200000) {
    pollFromClock = false;
    resched |= PR_IoPoll(1);
    pollFromClock = true;
    lastPoll = now;
  }
  // Several counted ticks need one run, since the elapsed time was measured and not derived from
  // the count.
  clockPending = 0;
  clockWorkRunning = false;
  return resched;
}

int ChildWork() {
  childPending = 0;
  return childIntr ? NotifyLocked(childIntr, kNotifyAll) : 0;
}

int AsyncIoWork() {
  asyncIoPending = 0;
  return asyncIoIntr ? NotifyLocked(asyncIoIntr, kNotifyAll) : 0;
}

// Interrupts stay off across the blocking select, so a signal arriving then is merely counted, and
// its work waits until interrupts are restored. Setting lastPoll makes the clock wait a further
// 200 ms before it polls.
void IdleLoop(void*, void*) {
  for (;;) {
    int s = PR_InterruptsOff();
    pollFromClock = false;
    PR_IoPoll(0);
    pollFromClock = true;
    lastPoll = Now();
    PR_InterruptsRestore(s, 1);
  }
}

}  // namespace rt

using namespace rt;

extern "C" {

int PR_RawSelect(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
  return static_cast<int>(Syscall(SYS_select, n, reinterpret_cast<long>(r), reinterpret_cast<long>(w),
                                  reinterpret_cast<long>(e), reinterpret_cast<long>(tv)));
}

int PR_RawPoll(struct pollfd* fds, nfds_t nfds, int timeoutMs) {
  return static_cast<int>(Syscall(SYS_poll, reinterpret_cast<long>(fds), static_cast<long>(nfds), timeoutMs));
}

// The first tick comes one full interval after the call; a zero it_value would leave the timer
// disarmed.
void PR_ClockStart(int64_t interval) {
  if (getenv("ZQPR_NOCLOCK")) return;
  if (interval <= 0) interval = 50000;
  Install(SIGALRM, ClockHandler);
  struct itimerval it;
  it.it_interval = ToTimeval(interval);
  it.it_value = it.it_interval;
  if (setitimer(ITIMER_REAL, &it, nullptr) != 0) fprintf(stderr, "zqpr: can't set interval timer: %d\n", errno);
}

void PR_InterruptsInstall(void) {
  Install(SIGCHLD, ChildHandler);
  Install(SIGIO, AsyncIoHandler);
}

void PR_SelectInit(void) {
  if (selectReady) return;
  selectReady = true;
  PR_MonitorNewNamed("select-lock");
  PR_MonitorNewNamed("read-lock");
  PR_MonitorNewNamed("write-lock");
  alarmSet = SigBit(SIGALRM);
}

// Must come before PR_IoWaitAdd, and again before a record is refilled, as it empties the entry
// list.
void PR_IoWaitInit(RtIoWait* w, RtTime timeLimit) {
  ListInit(&w->link);
  ListInit(&w->entries);
  w->timeLimit = timeLimit;
  w->waiting = 0;
  w->monitor = nullptr;
}

// Links the caller's entry itself without copying it, so the entry must stay in place until the
// wait is over.
void PR_IoWaitAdd(RtIoWait* w, RtIoEntry* e, int fd, uint32_t interest) {
  e->fd = fd;
  e->interest = interest;
  e->result = 0;
  ListAppend(&w->entries, &e->link);
}

// Works in three passes: find the highest descriptor and the time bound, fill the sets while
// asking the read hooks, then select and hand out the answers. With pollOnly the select does not
// block. Call it with interrupts off; the result is non-zero when a woken thread calls for a
// switch.
int PR_IoPoll(int pollOnly) {
  int64_t bound = kOneDay;
  int highest = -1;
  bool anyRead = false, anyWrite = false, anyExc = false;
  for (RtLink* l = waitingList.next; l != &waitingList; l = l->next) {
    // The cast from link to record relies on link being the first member of RtIoWait; RtIoEntry
    // depends on the same layout.
    RtIoWait* w = reinterpret_cast<RtIoWait*>(l);
    bool has = false;
    for (RtLink* el = w->entries.next; el != &w->entries; el = el->next) {
      RtIoEntry* e = reinterpret_cast<RtIoEntry*>(el);
      if (!e->interest || e->fd < 0 || e->fd >= kMaxWatchedFd) continue;
      has = true;
      if (e->fd > highest) highest = e->fd;
      anyRead |= (e->interest & RT_IO_READ) != 0;
      anyWrite |= (e->interest & RT_IO_WRITE) != 0;
      anyExc |= (e->interest & RT_IO_EXCEPTION) != 0;
    }
    if (has && w->timeLimit < bound) bound = w->timeLimit;
  }
  if (!pollOnly && !ListEmpty(&sleepQueue)) {
    // The head's delta counts from lastTick, not from now. With a delta of 80000 and a tick 30000
    // ago, the select may last 50000; an overdue sleeper gives 0.
    int64_t d = static_cast<int64_t>(std::min<uint64_t>(ThreadOfQueue(sleepQueue.next)->sleepDelta, kOneDay)) -
                (Now() - lastTick);
    if (d < 0) d = 0;
    if (d < bound) bound = d;
  }
  if (pollOnly) bound = 0;
  struct timeval tv = ToTimeval(bound);
  // Nothing to watch: the select serves as a plain sleep until the next sleeper is due, and
  // ClockWork then wakes it.
  if (highest < 0) {
    if (pollOnly) return 0;
    AlarmBlock block;
    PR_RawSelect(0, nullptr, nullptr, nullptr, &tv);
    return ClockWork();
  }
  // A highest descriptor of 130 gives 3 words, so 24 bytes of each set are cleared.
  size_t words = static_cast<size_t>(highest) / 64 + 1;
  uint64_t* rs = pollSets[0];
  uint64_t* ws = pollSets[1];
  uint64_t* es = pollSets[2];
  memset(rs, 0, words * 8);
  memset(ws, 0, words * 8);
  memset(es, 0, words * 8);
  int resched = 0;
  bool anyReady = false;
  for (RtLink* l = waitingList.next; l != &waitingList;) {
    RtIoWait* w = reinterpret_cast<RtIoWait*>(l);
    l = l->next;
    bool ready = false;
    for (RtLink* el = w->entries.next; el != &w->entries; el = el->next) {
      RtIoEntry* e = reinterpret_cast<RtIoEntry*>(el);
      e->result = 0;
      if (e->fd < 0 || e->fd >= kMaxWatchedFd) continue;
      if (e->interest & RT_IO_READ) {
        SetBit(rs, e->fd);
        RtReadReadyHook hook = HookOf(e->fd);
        // The hook knows of data that the kernel no longer holds. A select could block although
        // this reader can go on, so the entry is marked ready here.
        if (hook && hook(e->fd) > 0) {
          e->result = RT_IO_READ;
          ready = true;
          continue;
        }
      }
      if (e->interest & RT_IO_WRITE) SetBit(ws, e->fd);
      if (e->interest & RT_IO_EXCEPTION) SetBit(es, e->fd);
    }
    if (ready) {
      anyReady = true;
      Report(w, &resched);
    }
  }
  // A waiter already has its answer, and blocking in select now would delay it.
  if (anyReady) return resched;
  int n;
  {
    AlarmBlock block;
    n = PR_RawSelect(highest + 1, anyRead ? reinterpret_cast<fd_set*>(rs) : nullptr,
                     anyWrite ? reinterpret_cast<fd_set*>(ws) : nullptr,
                     anyExc ? reinterpret_cast<fd_set*>(es) : nullptr, &tv);
    // Time spent in the select is charged to the sleepers at once. Called from the idle loop this
    // does the full work except for a nested poll; called from within ClockWork it returns 0.
    resched = ClockWork();
  }
  // A timeout or EINTR has no answers to hand out, so the records stay listed for the next poll.
  if (n > 0 || (n < 0 && n != -EINTR)) {
    for (RtLink* l = waitingList.next; l != &waitingList;) {
      RtIoWait* w = reinterpret_cast<RtIoWait*>(l);
      l = l->next;
      uint32_t any = 0;
      for (RtLink* el = w->entries.next; el != &w->entries; el = el->next) {
        RtIoEntry* e = reinterpret_cast<RtIoEntry*>(el);
        e->result = 0;
        if (!e->interest || e->fd < 0 || e->fd >= kMaxWatchedFd) continue;
        // One bad descriptor fails the shared select for everybody. Checking each one with fstat
        // confines the error to the records that contain it, while the others keep waiting.
        if (n < 0) {
          struct stat st;
          if (Syscall(SYS_fstat, e->fd, reinterpret_cast<long>(&st)) < 0) e->result = RT_IO_BAD_DESCRIPTOR;
        } else {
          if ((e->interest & RT_IO_READ) && HasBit(rs, e->fd)) e->result |= RT_IO_READ;
          if ((e->interest & RT_IO_WRITE) && HasBit(ws, e->fd)) e->result |= RT_IO_WRITE;
          if ((e->interest & RT_IO_EXCEPTION) && HasBit(es, e->fd)) e->result |= RT_IO_EXCEPTION;
        }
        any |= e->result;
      }
      if (any) Report(w, &resched);
    }
  }
  return resched;
}

// Returns 0 both when a descriptor is ready and when time runs out; the caller tells them apart by
// the entries' results, which stay 0 on a timeout. The monitor is entered before the record is
// listed, so Report finds it set.
int PR_IoWait(RtIoWait* w) {
  w->monitor = PR_AddressMonitorEnterGet(w);
  if (!w->monitor) return -1;  // no monitor to wait on: nothing was waited for
  int s = PR_InterruptsOff();
  ListAppend(&waitingList, &w->link);
  w->waiting = 1;
  PR_InterruptsRestore(s, 0);
  PR_AddressMonitorWait(w, w->timeLimit);
  PR_AddressMonitorExit(w);
  // Still set when the wait ended without a report, as on a timeout. The record usually lives on
  // the caller's stack, so it must leave the list before returning. The test is repeated with
  // interrupts off because a tick may report the record in between.
  if (w->waiting) {
    s = PR_InterruptsOff();
    if (w->waiting) {
      ListUnlink(&w->link);
      w->waiting = 0;
    }
    PR_InterruptsRestore(s, 0);
  }
  w->monitor = nullptr;
  return 0;
}

// Waits without a time limit for one descriptor; gives -1 when it is bad or no monitor could be
// had.
int PR_FdWait(int fd, int forReading) {
  RtIoWait w;
  RtIoEntry e;
  PR_IoWaitInit(&w, kForever);
  PR_IoWaitAdd(&w, &e, fd, forReading ? RT_IO_READ : RT_IO_WRITE);
  if (PR_IoWait(&w) != 0) return -1;
  return (e.result & RT_IO_BAD_DESCRIPTOR) ? -1 : 0;
}

void PR_SetReadReadyHook(int fd, RtReadReadyHook hook) {
  if (fd < 0) return;
  if (fd < readHookCount) {
    int s = PR_InterruptsOff();
    readHooks[fd] = hook;
    PR_InterruptsRestore(s, 0);
    return;
  }
  if (!hook) return;
  // Grows with some room to spare: descriptor 20 gives 30 slots, and calloc leaves the new ones
  // without a hook.
  int count = fd + 10;
  RtReadReadyHook* fresh = static_cast<RtReadReadyHook*>(calloc(static_cast<size_t>(count), sizeof(RtReadReadyHook)));
  if (!fresh) return;
  // A tick may look up hooks at this point, so table and count change together with interrupts
  // off. The old table is freed after the swap, when lookups no longer reach it.
  int s = PR_InterruptsOff();
  if (readHookCount) memcpy(fresh, readHooks, sizeof(RtReadReadyHook) * static_cast<size_t>(readHookCount));
  fresh[fd] = hook;
  RtReadReadyHook* old = readHooks;
  readHooks = fresh;
  readHookCount = count;
  PR_InterruptsRestore(s, 0);
  free(old);
}

// Creates the pipe on the first call and returns the same read end afterwards. A failure leaves
// wakeupRead negative, so a later call tries again.
int PR_WakeupPipe(void) {
  if (wakeupRead < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    wakeupRead = fds[0];
    wakeupWrite = fds[1];  // held open so the read end never reads as end-of-file
  }
  return wakeupRead;
}

void PR_SetSelectHook(RtSelectHook hook) { selectHook = hook; }

// True when the caller must pass straight to the system: before the runtime
// is up, from an OS thread that is not the runtime's, or from the idle thread.
static bool PassThrough() { return !onRuntimeThread || !PR_InitDone() || !current || current == idleThread; }

// Releases "rusty-lock" around a wait the select hook allows, and only when
// the caller holds it (otherwise it would own it after the wait).
struct RustyRelease {
  bool released = false;
  explicit RustyRelease(fd_set* readCopy) {
    // Without a read set or a wakeup pipe the lock stays held. With both present and no select
    // hook installed, the lock is released.
    if (!readCopy || wakeupRead < 0 || !PR_RustyLockIsOwner()) return;
    if (selectHook && !selectHook(readCopy, wakeupRead)) return;
    PR_RustyLockExit();
    released = true;
  }
  ~RustyRelease() {
    if (released) PR_RustyLockEnter();
  }
};

// The token's address is unique to this call's stack frame, which gives the thread a monitor of
// its own to time out on.
static void PureSleep(int64_t limit) {
  char token = 0;
  if (PR_AddressMonitorEnter(&token) != 0) return;
  PR_AddressMonitorWait(&token, limit);
  PR_AddressMonitorExit(&token);
}

int PR_SelectCall(int n, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout) {
  if (timeout == reinterpret_cast<struct timeval*>(~static_cast<uintptr_t>(0)) || n < 0 ||
      (n > kMaxWatchedFd && !PassThrough())) {
    errno = EINVAL;
    return -1;
  }
  if (PassThrough()) {
    int r = PR_RawSelect(n, readfds, writefds, exceptfds, timeout);
    if (r < 0) {
      errno = -r;
      return -1;
    }
    return r;
  }
  size_t words = (static_cast<size_t>(n) + 63) / 64;
  if (words == 0) words = 1;
  uint64_t* rc = static_cast<uint64_t*>(alloca(words * 8));
  uint64_t* wc = static_cast<uint64_t*>(alloca(words * 8));
  uint64_t* ec = static_cast<uint64_t*>(alloca(words * 8));
  memset(rc, 0, words * 8);
  memset(wc, 0, words * 8);
  memset(ec, 0, words * 8);
  // Whole bytes are copied, so stray bits past n can come along. For n = 70, 9 bytes hold 72 bits,
  // and the loop below clears bits 70 to 127 of the two words.
  size_t bytes = (static_cast<size_t>(n) + 7) / 8;
  if (readfds) memcpy(rc, readfds, bytes);
  if (writefds) memcpy(wc, writefds, bytes);
  if (exceptfds) memcpy(ec, exceptfds, bytes);
  for (int fd = n; fd < static_cast<int>(words * 64); fd++) {
    rc[fd / 64] &= ~(1ull << (fd % 64));
    wc[fd / 64] &= ~(1ull << (fd % 64));
    ec[fd / 64] &= ~(1ull << (fd % 64));
  }

  struct timeval zero = {0, 0};
  // Answers at once when something is ready or a descriptor is bad, without parking the thread.
  // The kernel overwrites the caller's sets here, which is why the copies were taken first.
  int first = PR_RawSelect(n, readfds, writefds, exceptfds, &zero);
  if (first < 0) {
    errno = -first;
    return -1;
  }
  if (first > 0) return first;

  RtTime limit = timeout ? static_cast<RtTime>(timeout->tv_sec) * 1000000 + timeout->tv_usec : kForever;
  if (limit < 0) limit = 0;

  RtIoWait w;
  RtIoEntry inlineEntries[50];
  RtIoEntry* entries = inlineEntries;
  size_t capacity = 50;
  RtIoEntry* allocated = nullptr;
  // Runs at most twice. A 51st descriptor overflows the inline entries; the second pass starts
  // from an empty record with n + 1 slots, enough because a descriptor gets one entry however many
  // interests it has.
  for (;;) {
    PR_IoWaitInit(&w, limit);
    size_t used = 0;
    bool overflow = false;
    for (int fd = 0; fd < n; fd++) {
      uint32_t interest = 0;
      if (HasBit(wc, fd)) interest |= RT_IO_WRITE;
      if (HasBit(ec, fd)) interest |= RT_IO_EXCEPTION;
      if (HasBit(rc, fd)) {
        RtReadReadyHook hook = HookOf(fd);
        if (hook && hook(fd) > 0) {
          // The answer is this one descriptor alone, so the sets are emptied before its bit is
          // set. The bit in rc came from readfds, which therefore is not null.
          if (readfds) memset(readfds, 0, bytes);
          if (writefds) memset(writefds, 0, bytes);
          if (exceptfds) memset(exceptfds, 0, bytes);
          SetBit(reinterpret_cast<uint64_t*>(readfds), fd);
          free(allocated);
          return 1;
        }
        interest |= RT_IO_READ;
      }
      if (!interest) continue;
      if (used == capacity) {
        overflow = true;
        break;
      }
      PR_IoWaitAdd(&w, &entries[used++], fd, interest);
    }
    if (!overflow) break;
    allocated = static_cast<RtIoEntry*>(malloc(sizeof(RtIoEntry) * (static_cast<size_t>(n) + 1)));
    if (!allocated) {
      errno = ENOMEM;
      return -1;
    }
    entries = allocated;
    capacity = static_cast<size_t>(n) + 1;
  }

  if (n == 0) {
    PureSleep(limit);
    return 0;
  }
  {
    // The inner scope makes the destructor take the lock back before the results are copied out.
    RustyRelease release(readfds ? reinterpret_cast<fd_set*>(rc) : nullptr);
    if (PR_IoWait(&w) != 0) {
      free(allocated);
      errno = ENOMEM;
      return -1;
    }
  }

  if (readfds) memset(readfds, 0, bytes);
  if (writefds) memset(writefds, 0, bytes);
  if (exceptfds) memset(exceptfds, 0, bytes);
  // Counts set bits and not descriptors, as select does: one that is both readable and writable
  // adds 2. A timeout leaves the results at 0 and so returns 0.
  int count = 0;
  for (RtLink* l = w.entries.prev; l != &w.entries; l = l->prev) {
    RtIoEntry* e = reinterpret_cast<RtIoEntry*>(l);
    if (e->result & RT_IO_BAD_DESCRIPTOR) {
      errno = EBADF;
      count = -1;
      break;
    }
    // Bits set directly: the caller's sets are n bits long, maybe above FD_SETSIZE.
    if ((e->result & RT_IO_READ) && readfds) SetBit(reinterpret_cast<uint64_t*>(readfds), e->fd), count++;
    if ((e->result & RT_IO_WRITE) && writefds) SetBit(reinterpret_cast<uint64_t*>(writefds), e->fd), count++;
    if ((e->result & RT_IO_EXCEPTION) && exceptfds) SetBit(reinterpret_cast<uint64_t*>(exceptfds), e->fd), count++;
  }
  free(allocated);
  return count;
}

int PR_PollCall(struct pollfd* fds, nfds_t nfds, int timeoutMs) {
  struct timespec ts, *tsp = nullptr;
  // A negative timeout passes a null timespec, meaning no limit; 1500 ms becomes 1 s and 500000000
  // ns.
  if (timeoutMs >= 0) {
    ts.tv_sec = timeoutMs / 1000;
    ts.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000;
    tsp = &ts;
  }
  return PR_PPollCall(fds, nfds, tsp, nullptr);
}

int PR_PPollCall(struct pollfd* fds, nfds_t nfds, const struct timespec* timeout, const sigset_t* sigmask) {
  if (PassThrough()) {
    struct timespec copy, *tp = nullptr;  // the kernel writes the time left back
    if (timeout) {
      copy = *timeout;
      tp = &copy;
    }
    long r = Syscall(SYS_ppoll, reinterpret_cast<long>(fds), static_cast<long>(nfds), reinterpret_cast<long>(tp),
                     reinterpret_cast<long>(sigmask), 8);
    if (r < 0) {
      errno = static_cast<int>(-r);
      return -1;
    }
    return static_cast<int>(r);
  }
  if (timeout && (timeout->tv_sec < 0 || timeout->tv_nsec < 0 || timeout->tv_nsec >= 1000000000)) {
    errno = EINVAL;
    return -1;
  }
  // The mask belongs to this runtime thread alone: every switch swaps masks.
  uint64_t oldMask = 0;
  bool masked = false;
  if (sigmask) {
    uint64_t want;
    memcpy(&want, sigmask, 8);
    SigMask(SIG_SETMASK, &want, &oldMask);
    masked = true;
  }
  // Puts the thread's old signal mask back on each return path below, including the early ones.
  struct Restore {
    bool on;
    uint64_t mask;
    ~Restore() {
      if (on) SigMask(SIG_SETMASK, &mask, nullptr);
    }
  } restore{masked, oldMask};

  int first = PR_RawPoll(fds, nfds, 0);
  if (first < 0) {
    errno = -first;
    return -1;
  }
  if (first > 0) return first;
  // Nanoseconds are cut to microseconds, so a timeout of 999 ns becomes 0 and returns right after
  // the first check.
  RtTime limit = timeout ? static_cast<RtTime>(timeout->tv_sec) * 1000000 + timeout->tv_nsec / 1000 : kForever;
  if (limit == 0) return 0;
  // The loop below may wait several times, so a fixed end time keeps the rounds from adding up to
  // more than the caller asked for.
  RtTime deadline = limit == kForever ? kForever : Now() + limit;

  for (nfds_t i = 0; i < nfds; i++) {
    if (fds[i].fd >= 0 && (fds[i].events & (POLLIN | POLLRDNORM))) {
      RtReadReadyHook hook = HookOf(fds[i].fd);
      if (hook && hook(fds[i].fd) > 0) {
        for (nfds_t j = 0; j < nfds; j++) fds[j].revents = 0;
        fds[i].revents = static_cast<short>(fds[i].events & (POLLIN | POLLRDNORM));
        return 1;
      }
    }
  }

  RtIoEntry inlineEntries[50];
  RtIoEntry* entries = inlineEntries;
  RtIoEntry* allocated = nullptr;
  if (nfds > 50) {
    allocated = static_cast<RtIoEntry*>(malloc(sizeof(RtIoEntry) * nfds));
    if (!allocated) {
      errno = ENOMEM;
      return -1;
    }
    entries = allocated;
  }
  fd_set readCopy;
  FD_ZERO(&readCopy);
  bool anyRead = false;
  int result = 0;
  bool unwatched = false;
  // PR_IoPoll skips descriptors this high. One of them is enough to cut the waits into 10 ms
  // slices, after which the raw poll looks at it directly.
  for (nfds_t i = 0; i < nfds; i++) unwatched |= fds[i].fd >= kMaxWatchedFd;
  for (;;) {
    RtTime left = deadline == kForever ? kForever : deadline - Now();
    if (left <= 0) break;
    RtIoWait w;
    PR_IoWaitInit(&w, unwatched ? std::min<RtTime>(left, 10000) : left);
    size_t used = 0;
    for (nfds_t i = 0; i < nfds; i++) {
      uint32_t interest = 0;
      if (fds[i].fd < 0) continue;
      if (fds[i].events & (POLLIN | POLLRDNORM | POLLRDBAND)) interest |= RT_IO_READ;
      if (fds[i].events & (POLLOUT | POLLWRNORM | POLLWRBAND)) interest |= RT_IO_WRITE;
      if (fds[i].events & POLLPRI) interest |= RT_IO_EXCEPTION;
      if (!interest || fds[i].fd >= kMaxWatchedFd) continue;
      // readCopy is a fixed-size fd_set, and a bit at or above FD_SETSIZE would land outside it.
      // The descriptor is still waited for through its entry.
      if ((interest & RT_IO_READ) && fds[i].fd < FD_SETSIZE) {
        FD_SET(fds[i].fd, &readCopy);
        anyRead = true;
      }
      PR_IoWaitAdd(&w, &entries[used++], fds[i].fd, interest);
    }
    // No entry was added, for example because the descriptors are negative or too high to watch,
    // so the thread sleeps out the slice and then checks again.
    if (used == 0) {
      PureSleep(w.timeLimit);
    } else {
      RustyRelease release(anyRead ? &readCopy : nullptr);
      if (PR_IoWait(&w) != 0) {
        result = -ENOMEM;
        break;
      }
    }
    // The system's own answer carries the hang-up, error and invalid bits.
    result = PR_RawPoll(fds, nfds, 0);
    // Zero means the slice ended or the readiness has gone again; the next round waits for the
    // time that is left.
    if (result != 0) break;
    // An interrupted thread leaves with result 0, the same value as a timeout.
    if (PR_ThreadInterrupted(current)) break;
  }
  free(allocated);
  if (result < 0) {
    errno = -result;
    return -1;
  }
  return result;
}

}  // extern "C"
