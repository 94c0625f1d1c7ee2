// Monitors: a re-entrant lock with one condition, handed directly to the
// best waiter (highest priority, then first come) when its owner lets go;
// the address-keyed monitor cache; the run lock "rusty-lock".
#include "runtime/rtmonitor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "runtime/rtdump.h"
#include "runtime/rtprivate.h"

namespace rt {

// Blocks and wakes threads by moving them between a monitor's lists while interrupts are off. A
// contended enter puts the thread on entryQueue, a wait puts it on waitQueue, and a notify moves
// waiters from waitQueue to entryQueue. HandOff then makes one entryQueue thread the owner before
// it runs, so enter and wait come back already holding the monitor. The address functions build on
// this: under cacheLock they map an address to a recycled monitor and count its uses, and they
// fail until MonitorCacheInit has made that lock. This list links the monitors PR_MonitorInit sets
// up, so that PR_MonitorFind can search them by name.
RtLink allMonitors = {&allMonitors, &allMonitors};

// Call with interrupts off and the monitor unowned. Returns 1 when the new owner's priority is at
// least the running thread's, which callers pass on as a request to reschedule; 0 also covers the
// case where nobody could take the monitor.
int HandOff(RtMonitor* m) {
  RtThread* best = nullptr;
  for (RtLink* l = m->entryQueue.next; l != &m->entryQueue; l = l->next) {
    RtThread* t = ThreadOfMonitorLink(l);
    // A thread with a suspend request is passed over, so the monitor can stay unowned while
    // entryQueue is not empty.
    if (t->flags & RT_THREAD_SUSPEND_REQUESTED) continue;
    // The strict comparison keeps the earlier thread on a tie: with priorities 5, 7, 7 in queue
    // order, the second thread wins.
    if (!best || t->priority > best->priority) best = t;
  }
  if (!best) return 0;
  // The chosen thread is on either the sleep queue or the monitor queue, and has to leave the
  // right one before it is made runnable.
  if (best->flags & RT_THREAD_ON_SLEEPQ) SleepRemove(best);
  else ListUnlink(&best->queueLink);  // the monitor queue
  m->owner = best;
  // savedEntryCount is 1 for a thread blocked in PR_MonitorEnter and the old depth for one that
  // waited: a thread that had entered three times gets its count of 3 back.
  m->count = best->savedEntryCount;
  ListAppend(&best->heldMonitors, &m->heldLink);
  best->savedEntryCount = 0;
  best->waitedMonitor = nullptr;
  ListUnlink(&best->monitorLink);
  MakeRunnable(best);
  return current && best->priority >= current->priority;
}

// Call with interrupts off. If the monitor has an owner, the moved threads stay queued until it
// lets go; if it has none, one is handed the monitor here.
int NotifyLocked(RtMonitor* m, NotifyMode mode) {
  if (ListEmpty(&m->waitQueue)) {
    // With nobody waiting, only this mode remembers the wakeup, for a later PR_MonitorWait to
    // consume; in the other modes the notify has no effect.
    if (mode == kNotifyOneOrPending) m->pendingWakeups++;
  } else {
    while (!ListEmpty(&m->waitQueue)) {
      RtThread* t = ThreadOfMonitorLink(m->waitQueue.next);
      SleepRemove(t);
      ListUnlink(&t->monitorLink);
      t->state = RT_MONWAIT;
      ListAppend(&m->entryQueue, &t->monitorLink);
      ListAppend(&monitorQueue, &t->queueLink);
      // A suspended waiter is moved but does not use up a single notify. With waiters A
      // (suspended), B and C, A and B move and C stays.
      if (mode != kNotifyAll && !(t->flags & RT_THREAD_SUSPEND_REQUESTED)) break;
    }
  }
  return m->owner ? 0 : HandOff(m);
}

}  // namespace rt

using namespace rt;

extern "C" {

// The monitor has an owner from the start only if count is positive and a current thread exists.
// The name is copied, so the caller's string need not outlive the call; if the copy fails the name
// stays null.
void PR_MonitorInit(RtMonitor* m, int count, const char* name) {
  if (m->heldLink.next) return;
  memset(m, 0, sizeof *m);
  m->name = strdup(name ? name : "anon");
  m->savedPriority = -1;
  m->pipeRead = m->pipeWrite = -1;
  ListInit(&m->heldLink);
  ListInit(&m->waitQueue);
  ListInit(&m->entryQueue);
  int s = PR_InterruptsOff();
  ListAppend(&allMonitors, &m->globalLink);
  if (count > 0 && current) {
    m->owner = current;
    m->count = count;
    ListAppend(&current->heldMonitors, &m->heldLink);
  }
  PR_InterruptsRestore(s, 0);
}

RtMonitor* PR_MonitorNewNamed(const char* name) {
  RtMonitor* m = static_cast<RtMonitor*>(calloc(1, sizeof(RtMonitor)));
  if (!m) return nullptr;
  PR_MonitorInit(m, 0, name);
  // PR_MonitorInit returns nothing, so a null name is the sign that its copy failed. The record is
  // already on allMonitors by then and must be unlinked before it is freed.
  if (!m->name) {
    int s = PR_InterruptsOff();
    ListUnlink(&m->globalLink);
    PR_InterruptsRestore(s, 0);
    free(m);
    return nullptr;
  }
  return m;
}

RtMonitor* PR_MonitorNew(void) { return PR_MonitorNewNamed("anon"); }

void PR_MonitorEnter(RtMonitor* m) {
  RtThread* me = current;
  if (!me || !m) return;  // before PR_Init the process has one thread
  int s = PR_InterruptsOff();
  if (m->owner == me) {
    m->count++;
  } else if (m->owner) {
    me->waitedMonitor = m;
    me->savedEntryCount = 1;
    ListAppend(&m->entryQueue, &me->monitorLink);
    ListAppend(&monitorQueue, &me->queueLink);
    me->state = RT_MONWAIT;
    // No retry loop is needed, because HandOff has set owner and count and taken this thread off
    // the queues before making it runnable.
    Reschedule();  // back as the owner
  } else {
    m->owner = me;
    m->count = 1;
    ListAppend(&me->heldMonitors, &m->heldLink);
  }
  PR_InterruptsRestore(s, 0);
}

// Before there is a current thread this succeeds without doing anything, matching PR_MonitorEnter.
// After that, a caller that is not the owner gets -1. Only the exit that brings the count to zero
// releases the monitor.
int PR_MonitorExit(RtMonitor* m) {
  RtThread* me = current;
  if (!me) return 0;
  if (!m || m->owner != me) return -1;
  int s = PR_InterruptsOff();
  int resched = 0;
  if (--m->count <= 0) {
    m->count = 0;
    ListUnlink(&m->heldLink);
    m->owner = nullptr;
    resched = HandOff(m);
  }
  PR_InterruptsRestore(s, resched);
  return 0;
}

int PR_MonitorIsOwner(RtMonitor* m) { return m && current && m->owner == current; }

int PR_MonitorWait(RtMonitor* m, int64_t t) {
  RtThread* me = current;
  if (!me || !m) return -1;
  uint64_t delay = static_cast<uint64_t>(t);
  // Halving the unsigned form turns a negative time into a huge positive delay: -1 becomes 2^63 -
  // 1 microseconds, in effect until notified.
  if (t < 0) delay >>= 1;
  int s = PR_InterruptsOff();
  // A remembered wakeup is used up here and the call returns at once, without releasing the
  // monitor or sleeping.
  if (m->pendingWakeups) {
    m->pendingWakeups--;
    PR_InterruptsRestore(s, 0);
    return 0;
  }
  if (m->owner != me) {
    PR_InterruptsRestore(s, 0);
    return -1;
  }
  // Interrupts stay off from the release until the thread is on waitQueue, so no notify can slip
  // in between. The full depth is saved and dropped at once, so other threads can enter even if
  // the caller had entered several times.
  ListUnlink(&m->heldLink);
  me->savedEntryCount = m->count;
  m->count = 0;
  m->owner = nullptr;
  HandOff(m);
  SleepInsert(me, delay);
  ListAppend(&m->waitQueue, &me->monitorLink);
  me->waitedMonitor = m;
  me->state = RT_CONDWAIT;
  // The result is 0 however the wait ended, so callers must test their condition again.
  Reschedule();  // back as the owner, with the old count
  PR_InterruptsRestore(s, 0);
  return 0;
}

static int Notify(RtMonitor* m, NotifyMode mode) {
  if (!m || !current || m->owner != current) return -1;
  int s = PR_InterruptsOff();
  int resched = NotifyLocked(m, mode);
  PR_InterruptsRestore(s, resched);
  return 0;
}

int PR_MonitorNotify(RtMonitor* m) { return Notify(m, kNotifyOne); }
int PR_MonitorNotifyAll(RtMonitor* m) { return Notify(m, kNotifyAll); }

// Frees the record itself, so it suits monitors from PR_MonitorNewNamed, not ones set up in place
// inside other storage.
void PR_MonitorFree(RtMonitor* m) {
  if (!m) return;
  int s = PR_InterruptsOff();
  if (m->globalLink.next) ListUnlink(&m->globalLink);
  PR_InterruptsRestore(s, 0);
  free(m->name);
  if (m->flags & RT_MONITOR_HAS_PIPE) {
    close(m->pipeRead);
    close(m->pipeWrite);
  }
  free(m);
}

RtMonitor* PR_MonitorFind(const char* name) {
  if (!name) return nullptr;
  int s = PR_InterruptsOff();
  RtMonitor* found = nullptr;
  for (RtLink* l = allMonitors.next; l != &allMonitors; l = l->next) {
    RtMonitor* m = MonitorOfGlobal(l);
    if (m->name && strcmp(m->name, name) == 0) {
      found = m;
      break;
    }
  }
  PR_InterruptsRestore(s, 0);
  return found;
}

int PR_MonitorCreatePipe(RtMonitor* m) {
  if (m->flags & RT_MONITOR_HAS_PIPE) return 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  // Both ends are non-blocking, so a full or empty pipe makes the call return instead of stopping
  // the kernel thread.
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  m->pipeRead = fds[0];
  m->pipeWrite = fds[1];
  m->pipeCount = 0;
  m->flags |= RT_MONITOR_HAS_PIPE;
  return 0;
}

void PR_MonitorPipeSignal(RtMonitor* m) {
  if (!(m->flags & RT_MONITOR_HAS_PIPE)) return;
  unsigned char byte = 0xFA;
  long n;
  do n = Syscall(SYS_write, m->pipeWrite, reinterpret_cast<long>(&byte), 1);
  while (n == -EINTR);
  // pipeCount rises only for a byte really written; a full pipe leaves it unchanged.
  // PR_MonitorPipeDrain takes out at most one byte per call and discards its value.
  if (n == 1) m->pipeCount++;
}

void PR_MonitorPipeDrain(RtMonitor* m) {
  if (!(m->flags & RT_MONITOR_HAS_PIPE) || m->pipeCount <= 0) return;
  unsigned char byte;
  long n;
  do n = Syscall(SYS_read, m->pipeRead, reinterpret_cast<long>(&byte), 1);
  while (n == -EINTR);
  if (n == 1) m->pipeCount--;
}

int PR_MonitorPipeFd(RtMonitor* m) { return m ? m->pipeRead : -1; }

}  // extern "C"

// ---- the monitor cache -----------------------------------------------------

namespace {

// An entry keeps its monitor for good; both go back to freeEntries together when useCount reaches
// zero. useCount counts enters not yet matched by an exit, including those of threads still
// blocked on the monitor.
struct CacheEntry {
  CacheEntry* next;
  const void* address;
  RtMonitor* monitor;
  int32_t useCount;
};

RtMonitor* cacheLock;
CacheEntry** buckets;
int logSize;
CacheEntry* freeEntries;
int freeCount;
// Remembers the last lookup. The empty mark is -1 because null is the address stored in freed
// entries.
const void* memoAddress = reinterpret_cast<const void*>(-1);
CacheEntry** memoLink;
bool growing;

// Folds higher address bits into the low ones and masks to 2^k buckets. For 0x1000 and k = 5:
// 0x400 ^ 0x4 = 0x404, masked with 0x1f gives bucket 4.
size_t BucketOf(const void* a, int k) {
  uintptr_t v = reinterpret_cast<uintptr_t>(a);
  return ((v >> 2) ^ (v >> 10)) & ((static_cast<uintptr_t>(1) << k) - 1);
}

// Adds up to 2^k free entries, then rehashes into 2^k buckets. Running out of memory partway still
// counts as success if at least one entry was made.
bool Grow(int k) {
  size_t n = static_cast<size_t>(1) << k;
  size_t made = 0;
  for (; made < n; made++) {
    CacheEntry* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
    if (!e) break;
    e->monitor = PR_MonitorNewNamed("address-monitor");
    if (!e->monitor) {
      free(e);
      break;
    }
    e->next = freeEntries;
    freeEntries = e;
    freeCount++;
  }
  if (made == 0) return false;
  CacheEntry** fresh = static_cast<CacheEntry**>(calloc(n, sizeof(CacheEntry*)));
  if (!fresh) return true;  // the new entries still serve from the old buckets
  if (buckets) {
    size_t old = static_cast<size_t>(1) << logSize;
    for (size_t b = 0; b < old; b++) {
      for (CacheEntry* e = buckets[b]; e;) {
        CacheEntry* next = e->next;
        size_t nb = BucketOf(e->address, k);
        e->next = fresh[nb];
        fresh[nb] = e;
        e = next;
      }
    }
    free(buckets);
  }
  buckets = fresh;
  logSize = k;
  // memoLink may point into the freed bucket array or at a relinked entry, so it must be dropped.
  memoAddress = reinterpret_cast<const void*>(-1);
  memoLink = nullptr;
  return true;
}

// Under cacheLock. Returns the link that points at the entry, or null.
CacheEntry** Find(const void* a) {
  if (!buckets) return nullptr;
  if (a == memoAddress && memoLink && *memoLink && (*memoLink)->address == a) return memoLink;
  for (CacheEntry** l = &buckets[BucketOf(a, logSize)]; *l; l = &(*l)->next) {
    if ((*l)->address == a) {
      if ((*l)->useCount == 0) return nullptr;
      memoAddress = a;
      memoLink = l;
      return l;
    }
  }
  return nullptr;
}

CacheEntry* FindOrInsert(const void* a) {
  if (a == memoAddress && memoLink && *memoLink && (*memoLink)->address == a) {
    CacheEntry* e = *memoLink;
    e->useCount++;
    // A monitor may have served another address before, and a wakeup left pending on it would end
    // the next wait early.
    e->monitor->pendingWakeups = 0;
    return e;
  }
  CacheEntry** link = nullptr;
  for (CacheEntry** l = &buckets[BucketOf(a, logSize)]; *l; l = &(*l)->next) {
    if ((*l)->address == a) {
      link = l;
      break;
    }
  }
  if (!link) {
    // Growth starts before the list is empty: the first 32 entries last until 28 are in use, then
    // 64 more are added. The flag makes a nested call on the same thread, which the re-entrant
    // cacheLock would let in, use the remaining entries instead of growing again.
    if (freeCount <= 4 && !growing) {
      growing = true;
      bool ok = Grow(logSize + 1);
      growing = false;
      if (!ok) return nullptr;
    }
    if (!freeEntries) return nullptr;
    CacheEntry* e = freeEntries;
    freeEntries = e->next;
    freeCount--;
    e->address = a;
    e->useCount = 0;
    link = &buckets[BucketOf(a, logSize)];
    e->next = *link;
    *link = e;
  }
  CacheEntry* e = *link;
  e->useCount++;
  e->monitor->pendingWakeups = 0;
  memoAddress = a;
  memoLink = link;
  return e;
}

}  // namespace

void rt::MonitorCacheInit() {
  cacheLock = PR_MonitorNewNamed("monitor-cache-lock");
  PR_MonitorEnter(cacheLock);
  Grow(5);
  PR_MonitorExit(cacheLock);
}

void rt::MonitorCacheDump(FILE* file) {
  if (!buckets) return;
  size_t n = static_cast<size_t>(1) << logSize;
  for (size_t b = 0; b < n; b++) {
    for (CacheEntry* e = buckets[b]; e; e = e->next) {
      RtMonitor* m = e->monitor;
      if (!m->owner && ListEmpty(&m->entryQueue) && ListEmpty(&m->waitQueue)) continue;
      fprintf(file, "\n  %0lx -> ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e->address)));
      PR_MonitorDumpShort(file, m);
      size_t should = BucketOf(e->address, logSize);
      if (should != b)
        fprintf(file, " (Warning: monitor in bucket %d but should be in bucket %d)", static_cast<int>(b),
                static_cast<int>(should));
    }
  }
}

extern "C" {

RtMonitor* PR_AddressMonitorEnterGet(const void* a) {
  if (!cacheLock) return nullptr;
  PR_MonitorEnter(cacheLock);
  // The use is counted under cacheLock before the monitor is entered, so the entry cannot be
  // recycled while this thread blocks. cacheLock is released first, because the owner needs it to
  // exit.
  CacheEntry* e = FindOrInsert(a);
  PR_MonitorExit(cacheLock);
  if (!e) return nullptr;
  PR_MonitorEnter(e->monitor);
  return e->monitor;
}

int PR_AddressMonitorEnter(const void* a) { return PR_AddressMonitorEnterGet(a) ? 0 : -1; }

int PR_AddressMonitorExit(const void* a) {
  if (!cacheLock) return -1;
  PR_MonitorEnter(cacheLock);
  CacheEntry** link = Find(a);
  if (!link) {
    PR_MonitorExit(cacheLock);
    return -1;
  }
  CacheEntry* e = *link;
  RtMonitor* m = e->monitor;
  // Ownership is checked before useCount is touched, so a stray exit cannot release an entry other
  // threads use.
  if (!PR_MonitorIsOwner(m)) {
    PR_MonitorExit(cacheLock);
    return -1;
  }
  e->useCount--;
  int r = PR_MonitorExit(m);
  if (e->useCount <= 0) {
    e->useCount = 0;
    *link = e->next;
    e->next = freeEntries;
    e->address = nullptr;
    freeEntries = e;
    freeCount++;
    // The remembered link may lie inside the entry just unlinked.
    memoAddress = reinterpret_cast<const void*>(-1);
    memoLink = nullptr;
  }
  PR_MonitorExit(cacheLock);
  return r;
}

// Returns with cacheLock released, so a thread can wait without shutting others out of the cache.
// The monitor stays tied to the address only while some use is outstanding, as it is for a caller
// that has entered.
static RtMonitor* CachedMonitor(const void* a) {
  if (!cacheLock) return nullptr;
  PR_MonitorEnter(cacheLock);
  CacheEntry** link = Find(a);
  RtMonitor* m = link ? (*link)->monitor : nullptr;
  PR_MonitorExit(cacheLock);
  return m;
}

int PR_AddressMonitorWait(const void* a, int64_t t) {
  RtMonitor* m = CachedMonitor(a);
  return m ? PR_MonitorWait(m, t) : -1;
}
int PR_AddressMonitorNotify(const void* a) {
  RtMonitor* m = CachedMonitor(a);
  return m ? PR_MonitorNotify(m) : -1;
}
int PR_AddressMonitorNotifyAll(const void* a) {
  RtMonitor* m = CachedMonitor(a);
  return m ? PR_MonitorNotifyAll(m) : -1;
}

void PR_RustyLockEnter(void) { PR_MonitorEnter(rustyLock); }
void PR_RustyLockExit(void) { PR_MonitorExit(rustyLock); }
// Widening before the multiplication avoids 32-bit overflow: 3,000,000 ms becomes 3,000,000,000
// microseconds. A negative time stays negative and so waits until notified.
void PR_RustyLockWait(int32_t ms) { PR_MonitorWait(rustyLock, static_cast<int64_t>(ms) * 1000); }
void PR_RustyLockNotify(void) { PR_MonitorNotify(rustyLock); }
void PR_RustyLockNotifyAll(void) { PR_MonitorNotifyAll(rustyLock); }
int PR_RustyLockIsOwner(void) { return PR_MonitorIsOwner(rustyLock); }

}  // extern "C"
