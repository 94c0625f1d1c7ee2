// "layout-lock": a recursive lock (owner and count) with which the script
// thread and the browser thread take turns on layout data. The owner is a
// (system thread, runtime thread) pair: a waiter whose rival runs on another
// system thread sleeps on a condition variable; one whose rival is another
// user-level thread of its own system thread sleeps on the runtime monitor
// named "layout-lock", so that the rival gets the processor. Waiters are woken
// one at a time.
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "layout/layout.h"
#include "runtime/rtmonitor.h"

namespace {

struct Owner {
  std::thread::id system;
  RtThread* runtime = nullptr;
  bool operator==(const Owner& o) const { return system == o.system && runtime == o.runtime; }
};

std::mutex gMutex;
std::condition_variable gSystemWaiters;
Owner gOwner;
int32_t gCount = 0;
// Waiters of either kind, counted under the guarding mutex: a release with
// none wakes nobody (layout takes the lock once a tag, and entering the
// monitor to notify it cost more than the tag's own work).
int32_t gSystemWaiting = 0;
int32_t gMonitorWaiting = 0;
RtMonitor* gMonitor = nullptr;

RtMonitor* Monitor() {
  // Made on first use, on the browser thread before the script thread runs.
  if (!gMonitor) gMonitor = PR_MonitorNewNamed("layout-lock");
  return gMonitor;
}

Owner Self() { return Owner{std::this_thread::get_id(), PR_ThreadSelf()}; }

// The guarding mutex is only ever held for a few instructions; taking it
// without blocking keeps a user-level rival on the same system thread able
// to run and let go of it.
std::unique_lock<std::mutex> Guard() {
  std::unique_lock<std::mutex> lock(gMutex, std::defer_lock);
  while (!lock.try_lock()) sched_yield();
  return lock;
}

}  // namespace

void LO_AcquireLayoutLock() {
  RtMonitor* m = Monitor();
  Owner me = Self();
  for (;;) {
    auto lock = Guard();
    if (gCount == 0 || gOwner == me) {
      gOwner = me;
      ++gCount;
      return;
    }
    if (gOwner.system != me.system) {
      ++gSystemWaiting;
      gSystemWaiters.wait(lock, [&] { return gCount == 0; });
      --gSystemWaiting;
      continue;
    }
    lock.unlock();
    // A user-level rival on this system thread: wait for it on the monitor.
    PR_MonitorEnter(m);
    for (;;) {
      auto again = Guard();
      bool rival = gCount != 0 && gOwner.system == me.system && !(gOwner == me);
      if (rival && m) ++gMonitorWaiting;
      again.unlock();
      if (!rival || !m) break;
      // Counted before the wait: a release after the check above enters the
      // monitor, which this thread holds until the wait lets go of it.
      PR_MonitorWait(m, RT_INTERVAL_NO_TIMEOUT);
      auto after = Guard();
      --gMonitorWaiting;
    }
    PR_MonitorExit(m);
  }
}

void LO_ReleaseLayoutLock() {
  bool freed = false;
  bool systemWaiting = false, monitorWaiting = false;
  {
    auto lock = Guard();
    if (gCount > 0 && --gCount == 0) {
      gOwner = Owner{};
      freed = true;
      systemWaiting = gSystemWaiting > 0;
      monitorWaiting = gMonitorWaiting > 0;
    }
  }
  if (!freed) return;
  if (systemWaiting) gSystemWaiters.notify_one();
  if (!monitorWaiting) return;
  if (RtMonitor* m = Monitor()) {
    PR_MonitorEnter(m);
    PR_MonitorNotify(m);
    PR_MonitorExit(m);
  }
}

bool LO_LayoutLockFree() { return true; }
