// "layout-lock": recursive per thread; another thread gets it only after
// every hold is released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "layout/layout.h"

TEST(LayoutLock, RecursiveAndExclusive) {
  LO_AcquireLayoutLock();
  LO_AcquireLayoutLock();
  LO_AcquireLayoutLock();
  std::atomic<bool> got{false};
  std::thread other([&] {
    LO_AcquireLayoutLock();
    got = true;
    LO_ReleaseLayoutLock();
  });
  for (int held = 3; held > 0; --held) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got) << "taken while held " << held << " times";
    LO_ReleaseLayoutLock();
  }
  other.join();
  EXPECT_TRUE(got);
  EXPECT_TRUE(LO_LayoutLockFree());
}

// Waiters on other threads each get the lock once it is let go, one after
// another, however many wait (a release that woke nobody would hang here).
TEST(LayoutLock, EveryWaiterGetsItInTurn) {
  LO_AcquireLayoutLock();
  std::atomic<int> got{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      LO_AcquireLayoutLock();
      ++got;
      LO_ReleaseLayoutLock();
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(got, 0);
  LO_ReleaseLayoutLock();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(got, 4);
  EXPECT_TRUE(LO_LayoutLockFree());
}
