#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <X11/Intrinsic.h>

#include "runtime/rtinit.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"

namespace {

// Timers and watches need only an application context, no display.
class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fe_appContext) fe_appContext = XtCreateApplicationContext();
  }
  // Runs due time-outs until none is pending within the limit.
  void RunTimers(int rounds = 50) {
    for (int i = 0; i < rounds; ++i) {
      if (XtAppPending(fe_appContext) & XtIMTimer) XtAppProcessEvent(fe_appContext, XtIMTimer);
      usleep(2000);
    }
  }
};

struct Fired {
  int count = 0;
  uint32_t id = 0;
  bool removed = false;
};

void Count(void* closure) { static_cast<Fired*>(closure)->count++; }
void RemoveSelf(void* closure) {
  auto* f = static_cast<Fired*>(closure);
  f->count++;
  f->removed = FE_TimerRemove(f->id);
}

TEST_F(Loop, TimersFireOnceAndIdsCount) {
  Fired a, b;
  uint32_t ia = FE_TimerAdd(Count, &a, 1);
  uint32_t ib = FE_TimerAdd(Count, &b, 1);
  EXPECT_NE(ia, 0u);
  EXPECT_EQ(ib, ia + 1);
  EXPECT_TRUE(FE_TimerRemove(ib));
  EXPECT_FALSE(FE_TimerRemove(ib));
  RunTimers();
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(b.count, 0);
  EXPECT_FALSE(FE_TimerRemove(ia));  // fired and freed
  EXPECT_FALSE(FE_TimerRemove(123456));
}

TEST_F(Loop, TimerRemovingItselfIsFreedOnceByTheRemoval) {
  Fired f;
  f.id = FE_TimerAdd(RemoveSelf, &f, 1);
  RunTimers();
  EXPECT_EQ(f.count, 1);
  EXPECT_TRUE(f.removed);
  EXPECT_FALSE(FE_TimerRemove(f.id));
}

TEST_F(Loop, WatchingTwiceKeepsOneInputAndOneUnwatchEndsIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int before = fe_WatchedDescriptorCount();
  FE_WatchSocketRead(nullptr, fds[0]);
  XtInputId first = fe_WatchIdOf(fds[0]);
  EXPECT_NE(first, 0u);
  FE_WatchSocketConnect(nullptr, fds[0]);
  EXPECT_EQ(fe_WatchIdOf(fds[0]), first);
  EXPECT_EQ(fe_WatchedDescriptorCount(), before + 1);
  FE_UnwatchConnect(nullptr, fds[0]);
  EXPECT_EQ(fe_WatchIdOf(fds[0]), 0u);
  EXPECT_EQ(fe_WatchedDescriptorCount(), before);
  // Out of the table and unwatched descriptors: nothing happens.
  FE_WatchSocketRead(nullptr, 5000);
  FE_UnwatchSocket(nullptr, 5000);
  FE_UnwatchSocket(nullptr, fds[0]);
  EXPECT_EQ(fe_WatchedDescriptorCount(), before);
  close(fds[0]);
  close(fds[1]);
}

// Loads without a descriptor are served while the loop's busy count is up;
// the X front end's slot table is what moves it, never below 0.
TEST(NetBusy, TheXSlotTableMovesTheLoopsCount) {
  const ViewContextOps* ops = fe_GetContextFuncTable();
  fe_netBusyCount = 0;
  ops->raiseNetBusy(nullptr);
  ops->raiseNetBusy(nullptr);
  EXPECT_EQ(fe_netBusyCount, 2);
  EXPECT_TRUE(fe_NetBusyActive());
  for (int i = 0; i < 3; ++i) ops->lowerNetBusy(nullptr);
  EXPECT_EQ(fe_netBusyCount, 0);
  EXPECT_FALSE(fe_NetBusyActive());
}

TEST(SelectHook, OnlyDuringTheMainLoopsXWait) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(3, &set);
  fe_inXWait = 0;
  EXPECT_EQ(fe_SelectHook(&set, 3), 0);
  fe_inXWait = 1;
  EXPECT_EQ(fe_SelectHook(nullptr, 3), 0);
  EXPECT_EQ(fe_SelectHook(&set, -1), 0);
  fe_inXWait = 0;
}

bool Readable(int fd) {
  pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void WatchFromThread(void* fd, void*) { FE_WatchSocketRead(nullptr, *static_cast<int*>(fd)); }
void GuardFired(XtPointer flag, XtIntervalId*) { *static_cast<bool*>(flag) = true; }

void WatchWakesTheLoop() {
  PR_Init("vellumo", 24, 1, 0);
  PR_RustyLockEnter();
  if (!fe_appContext) fe_appContext = XtCreateApplicationContext();
  fe_mainThread = PR_ThreadSelf();
  fe_fdSetLock = PR_MonitorNewNamed("vellumo-fdset-lock");
  fe_eventQueue = PR_EventQueueCreate("vellumo-event-queue", fe_mainThread);
  ASSERT_NE(fe_eventQueue, nullptr);
  fe_WatchEventQueue();
  int queueFd = PR_EventQueueFd(fe_eventQueue);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);

  // The main thread's own watch needs no wake-up: its next wait sees it.
  FE_WatchSocketRead(nullptr, fds[0]);
  EXPECT_FALSE(Readable(queueFd));
  FE_UnwatchSocket(nullptr, fds[0]);

  // A thread of higher priority runs at its start, before main continues.
  RtThread* watcher = PR_ThreadCreate("watcher", 30, 0);
  ASSERT_NE(watcher, nullptr);
  ASSERT_EQ(PR_ThreadStart(watcher, WatchFromThread, &fds[0], nullptr), 0);
  EXPECT_NE(fe_WatchIdOf(fds[0]), 0u);
  EXPECT_TRUE(Readable(queueFd));

  // Nothing but the wake-up is ready (the pipe stays empty): one loop step
  // returns at once, having taken the wake-up event off the queue.
  bool timedOut = false;
  XtIntervalId guard = XtAppAddTimeOut(fe_appContext, 5000, GuardFired, &timedOut);
  fe_MainLoopOnce();
  EXPECT_FALSE(timedOut);
  if (!timedOut) XtRemoveTimeOut(guard);
  EXPECT_FALSE(Readable(queueFd));
  FE_UnwatchSocket(nullptr, fds[0]);
  close(fds[0]);
  close(fds[1]);
}

// Another thread watching a socket while the main thread waits in the
// toolkit: the wait knew nothing of the new input, so the watch must wake it.
// The threads and the loop start in a fresh process of the binary: earlier
// tests of a whole run leave threads and a loop of their own.
TEST(LoopWakeUp, AWatchFromAnotherThreadWakesTheWaitingLoop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WatchWakesTheLoop();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
