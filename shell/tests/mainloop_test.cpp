#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Intrinsic.h>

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

}  // namespace
