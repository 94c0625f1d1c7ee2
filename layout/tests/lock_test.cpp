// "layout-lock": recursive per thread; another thread gets it only after
// every hold is released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
