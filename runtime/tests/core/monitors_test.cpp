// Monitors: re-entry counts, hand-off order by priority and arrival, wait and
// notify with time-outs, pending wake-ups, the address-keyed cache.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"

#include <time.h>

#include <string>
#include <vector>

#include "runtime/rtprivate.h"

namespace {

using rttest::Latch;
using rttest::Spawn;

// Stages contention on monitors between main, which runs at priority 24, and spawned threads. A
// thread spawned below main runs when main sleeps or waits, and one above main runs before Spawn
// returns, so short sleeps and chosen priorities fix who arrives first. The fixture makes a new
// monitor for each test and frees it afterwards. Spawned functions refer to locals of the test, so
// most tests wait on a Latch before those locals go.
int64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rttest::Init();
    m = PR_MonitorNewNamed("test-monitor");
  }
  // A test has to leave m with no owner and no waiter, because it is freed here.
  void TearDown() override { PR_MonitorFree(m); }
  RtMonitor* m = nullptr;
};

TEST_F(MonitorTest, ReentryCountsAndNonOwnerCalls) {
  EXPECT_STREQ(m->name, "test-monitor");
  EXPECT_EQ(m->savedPriority, -1);
  // Entry by the owner nests, and each level needs its own exit before the monitor is free.
  for (int i = 1; i <= 3; i++) {
    PR_MonitorEnter(m);
    EXPECT_EQ(m->count, i);
  }
  EXPECT_TRUE(PR_MonitorIsOwner(m));
  for (int i = 0; i < 3; i++) EXPECT_EQ(PR_MonitorExit(m), 0);
  EXPECT_EQ(m->owner, nullptr);
  EXPECT_FALSE(PR_MonitorIsOwner(m));
  // Without ownership these calls fail at once with -1 and neither block nor change the monitor.
  EXPECT_EQ(PR_MonitorExit(m), -1);
  EXPECT_EQ(PR_MonitorNotify(m), -1);
  EXPECT_EQ(PR_MonitorNotifyAll(m), -1);
  EXPECT_EQ(PR_MonitorWait(m, 0), -1);
  EXPECT_FALSE(PR_MonitorIsOwner(nullptr));
}

TEST_F(MonitorTest, InitInPlaceWithOwnerCountAndOnlyOnce) {
  RtMonitor embedded = {};
  // A count of 2 makes the caller the owner at depth two, so two exits succeed and the third
  // fails.
  PR_MonitorInit(&embedded, 2, "embedded");
  EXPECT_EQ(embedded.owner, PR_ThreadSelf());
  EXPECT_EQ(embedded.count, 2);
  PR_MonitorInit(&embedded, 0, "again");  // already set up: untouched
  EXPECT_STREQ(embedded.name, "embedded");
  EXPECT_EQ(PR_MonitorExit(&embedded), 0);
  EXPECT_EQ(PR_MonitorExit(&embedded), 0);
  EXPECT_EQ(PR_MonitorExit(&embedded), -1);
  // The monitor lives in this stack frame but is linked into a global list. It must come off that
  // list before the frame ends, with interrupts off so that no other thread walks the list
  // meanwhile.
  int s = PR_InterruptsOff();
  rt::ListUnlink(&embedded.globalLink);
  PR_InterruptsRestore(s, 0);
  free(embedded.name);
}

struct HandOffCase {
  std::vector<int> priorities;  // in arrival order
  std::vector<int> expected;    // arrival indexes in the order they get the monitor
};

class HandOffOrder : public MonitorTest, public ::testing::WithParamInterface<HandOffCase> {};

// Main holds m while the contenders queue, then lets go. For priorities 1, 30, 15, 30 the two at
// 30 go first in arrival order, then 15, then 1, which gives 1, 3, 2, 0.
TEST_P(HandOffOrder, HighestPriorityFirstThenArrival) {
  const HandOffCase& c = GetParam();
  std::vector<int> got;
  Latch done(int(c.priorities.size()));
  PR_MonitorEnter(m);
  for (size_t i = 0; i < c.priorities.size(); i++) {
    Spawn("contender", c.priorities[i], [&, i] {
      PR_MonitorEnter(m);
      // Recorded while holding m, so the order of the entries is the order of ownership.
      got.push_back(int(i));
      PR_MonitorExit(m);
      done.Done();
    });
    PR_ThreadSleep(1000);  // it now waits on m; arrival order is fixed
  }
  PR_MonitorExit(m);
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandOffOrder,
                         ::testing::Values(HandOffCase{{10, 20, 20}, {1, 2, 0}}, HandOffCase{{5, 5, 5}, {0, 1, 2}},
                                           HandOffCase{{1, 30, 15, 30}, {1, 3, 2, 0}},
                                           HandOffCase{{20, 10, 20, 10}, {0, 2, 1, 3}}));

TEST_F(MonitorTest, WaitGivesBackTheSameDepth) {
  Latch done(1);
  int depthAfter = 0;
  Spawn("waiter", 10, [&] {
    PR_MonitorEnter(m);
    PR_MonitorEnter(m);
    PR_MonitorEnter(m);
    // The wait gives up all three levels at once, not just one, and takes all three back before it
    // returns.
    PR_MonitorWait(m, RT_INTERVAL_NO_TIMEOUT);
    depthAfter = m->count;
    PR_MonitorExit(m);
    PR_MonitorExit(m);
    PR_MonitorExit(m);
    done.Done();
  });
  PR_ThreadSleep(2000);
  PR_MonitorEnter(m);  // free while the waiter waits
  EXPECT_EQ(m->count, 1);
  PR_MonitorNotify(m);
  PR_MonitorExit(m);
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(depthAfter, 3);
  EXPECT_EQ(m->owner, nullptr);
}

struct WaitCase {
  const char* name;
  int64_t timeout;      // microseconds, -1 forever
  int64_t notifyAfter;  // microseconds, -1 never
  int64_t minUs, maxUs;
};

class WaitTimes : public MonitorTest, public ::testing::WithParamInterface<WaitCase> {};

// The wait returns 0 for a notify and for a time-out alike, so only the elapsed time tells them
// apart. In the notify-before-timeout case an upper bound of one second against a two second limit
// proves that the notify ended it.
TEST_P(WaitTimes, EndsByNotifyOrTimeOut) {
  const WaitCase& c = GetParam();
  int64_t waited = -1;
  Latch done(1);
  Spawn("waiter", 10, [&] {
    PR_MonitorEnter(m);
    int64_t t0 = NowUs();
    EXPECT_EQ(PR_MonitorWait(m, c.timeout), 0);
    waited = NowUs() - t0;
    EXPECT_TRUE(PR_MonitorIsOwner(m));
    PR_MonitorExit(m);
    done.Done();
  });
  if (c.notifyAfter >= 0) {
    // The waiter takes its start time only after this sleep begins, so the lower bounds sit a
    // little below the nominal delay.
    PR_ThreadSleep(c.notifyAfter);
    PR_MonitorEnter(m);
    PR_MonitorNotify(m);
    PR_MonitorExit(m);
  }
  ASSERT_TRUE(done.Wait());
  EXPECT_GE(waited, c.minUs) << c.name;
  EXPECT_LE(waited, c.maxUs) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitTimes,
                         ::testing::Values(WaitCase{"forever-notified", -1, 30000, 25000, 1000000},
                                           WaitCase{"timeout", 50000, -1, 45000, 1000000},
                                           WaitCase{"notify-before-timeout", 2000000, 20000, 15000, 1000000},
                                           WaitCase{"zero", 0, -1, 0, 50000}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // forever-notified becomes forever_notified.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

TEST_F(MonitorTest, ZeroWaitLetsOthersEnter) {
  bool entered = false;
  Spawn("other", 10, [&] {
    PR_MonitorEnter(m);
    entered = true;
    PR_MonitorExit(m);
  });
  PR_MonitorEnter(m);
  // The other thread has lower priority and has not run yet. Even a wait of zero gives up the
  // monitor long enough for it to enter and leave.
  PR_MonitorWait(m, 0);
  EXPECT_TRUE(entered);
  PR_MonitorExit(m);
}

// The waiters outrank main, so each one is already waiting when its Spawn returns and no sleep is
// needed before the notify.
TEST_F(MonitorTest, NotifyAllWakesEveryWaiterAfterOwnerExits) {
  const int n = 4;
  int woken = 0;
  Latch done(n);
  for (int i = 0; i < n; i++)
    Spawn("waiter", 30, [&] {
      PR_MonitorEnter(m);
      PR_MonitorWait(m, RT_INTERVAL_NO_TIMEOUT);
      woken++;
      PR_MonitorExit(m);
      done.Done();
    });
  PR_MonitorEnter(m);
  PR_MonitorNotifyAll(m);
  EXPECT_EQ(woken, 0);  // they re-enter only after the owner exits
  PR_MonitorExit(m);
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(woken, n);
}

TEST_F(MonitorTest, PendingWakeUpIsConsumedByNextWaitAndClearedByCacheEntry) {
  // NotifyLocked is called with interrupts off. With no waiter present this mode leaves one
  // wake-up pending on the monitor.
  int s = PR_InterruptsOff();
  rt::NotifyLocked(m, rt::kNotifyOneOrPending);
  PR_InterruptsRestore(s, 0);
  EXPECT_EQ(m->pendingWakeups, 1);
  int64_t t0 = NowUs();
  // The pending wake-up makes the call return 0 at once although the limit is five seconds.
  EXPECT_EQ(PR_MonitorWait(m, 5000000), 0);  // not even the owner: consumed
  EXPECT_LT(NowUs() - t0, 100000);
  EXPECT_EQ(m->pendingWakeups, 0);

  int key;
  RtMonitor* am = PR_AddressMonitorEnterGet(&key);
  ASSERT_NE(am, nullptr);
  s = PR_InterruptsOff();
  rt::NotifyLocked(am, rt::kNotifyOneOrPending);
  PR_InterruptsRestore(s, 0);
  EXPECT_EQ(am->pendingWakeups, 1);
  // Entering again raises the depth to two and drops the pending wake-up, so a stale one cannot
  // end a later wait. Two exits then remove the entry and a third finds nothing.
  EXPECT_EQ(PR_AddressMonitorEnterGet(&key), am);
  EXPECT_EQ(am->pendingWakeups, 0);
  EXPECT_EQ(PR_AddressMonitorExit(&key), 0);
  EXPECT_EQ(PR_AddressMonitorExit(&key), 0);
  EXPECT_EQ(PR_AddressMonitorExit(&key), -1);  // no entry any more
}

TEST_F(MonitorTest, CacheGrowthKeepsEveryAddressOnItsMonitor) {
  std::vector<char> keys(300);
  std::vector<RtMonitor*> first;
  // All 300 monitors stay held while the cache fills, so growth has to carry live entries over.
  // The second round of entries must find the same monitors, and it makes two exits per key
  // necessary.
  for (char& k : keys) first.push_back(PR_AddressMonitorEnterGet(&k));
  for (size_t i = 0; i < keys.size(); i++) {
    ASSERT_NE(first[i], nullptr);
    EXPECT_EQ(PR_AddressMonitorEnterGet(&keys[i]), first[i]) << i;
  }
  for (size_t i = 1; i < keys.size(); i++) EXPECT_NE(first[i], first[i - 1]);
  for (char& k : keys) {
    EXPECT_EQ(PR_AddressMonitorExit(&k), 0);
    EXPECT_EQ(PR_AddressMonitorExit(&k), 0);
  }
  EXPECT_EQ(PR_AddressMonitorWait(&keys[0], 0), -1);
  EXPECT_EQ(PR_AddressMonitorNotify(&keys[0]), -1);
}

TEST_F(MonitorTest, AddressMonitorWaitAndNotifyAcrossThreads) {
  int key = 0;
  Latch done(1);
  Spawn("waiter", 10, [&] {
    PR_AddressMonitorEnter(&key);
    while (key == 0) PR_AddressMonitorWait(&key, RT_INTERVAL_NO_TIMEOUT);
    PR_AddressMonitorExit(&key);
    done.Done();
  });
  PR_ThreadSleep(2000);
  PR_AddressMonitorEnter(&key);
  // The key is both the monitor's address and the condition. It is set under the monitor before
  // the notify, or the waiter's loop would find zero and wait again without limit.
  key = 1;
  EXPECT_EQ(PR_AddressMonitorNotify(&key), 0);
  PR_AddressMonitorExit(&key);
  ASSERT_TRUE(done.Wait());
}

TEST_F(MonitorTest, RustyLockOperations) {
  EXPECT_FALSE(PR_RustyLockIsOwner());
  PR_RustyLockEnter();
  EXPECT_TRUE(PR_RustyLockIsOwner());
  int64_t t0 = NowUs();
  // This wait takes milliseconds, unlike PR_MonitorWait, so 20 has to last at least 15000
  // microseconds.
  PR_RustyLockWait(20);
  EXPECT_GE(NowUs() - t0, 15000);
  EXPECT_TRUE(PR_RustyLockIsOwner());
  PR_RustyLockNotify();
  PR_RustyLockNotifyAll();
  PR_RustyLockExit();
  EXPECT_FALSE(PR_RustyLockIsOwner());
}

TEST_F(MonitorTest, RuntimeMonitorsAreFoundByName) {
  for (const char* name :
       {"heap-lock", "rusty-lock", "dns-lock", "child-intr", "async-io-intr", "TempName-lock", "single-lock", "md-lock",
        "monitor-cache-lock", "fd-lock", "async-input", "async-output", "select-lock", "read-lock", "write-lock"}) {
    RtMonitor* found = PR_MonitorFind(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_STREQ(found->name, name);
  }
  EXPECT_EQ(PR_MonitorFind("test-monitor"), m);
  EXPECT_EQ(PR_MonitorFind("no-such-lock"), nullptr);
}

TEST_F(MonitorTest, NotifyPipeCountsBytes) {
  ASSERT_EQ(PR_MonitorCreatePipe(m), 0);
  EXPECT_EQ(PR_MonitorCreatePipe(m), 0);  // once only
  int fd = PR_MonitorPipeFd(m);
  ASSERT_GE(fd, 0);
  // Each signal adds one byte and one to the count, and each drain takes one back.
  PR_MonitorPipeSignal(m);
  PR_MonitorPipeSignal(m);
  EXPECT_EQ(m->pipeCount, 2);
  PR_MonitorPipeDrain(m);
  PR_MonitorPipeDrain(m);
  PR_MonitorPipeDrain(m);  // nothing left: no read attempted
  EXPECT_EQ(m->pipeCount, 0);
  unsigned char b;
  EXPECT_EQ(read(fd, &b, 1), -1);  // non-blocking and empty
}

}  // namespace
