// The process-wide select, poll and descriptor waits: only the caller parks
// while other threads run, one poller pass serves every waiter, bad
// descriptors, read-ready hooks, large calls, and time slicing with the clock.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/rtclock.h"
#include "runtime/rtio.h"

namespace {

using rttest::Latch;
using rttest::Spawn;

// Calls the runtime's select, poll and descriptor functions from main while lower-priority threads
// count, write, close or drain pipes. The checks combine the results, the elapsed time and whether
// the other threads ran, which shows that only the caller was parked. Pipe and Counter tie
// descriptors and a helper thread to a scope, so a test cleans up when it leaves. Hooks, the
// descriptor limit and environment settings are process-wide and can reach later tests. The
// ticking clock is therefore started in a forked child.
int64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Owns both ends of a pipe. An end of -1 is not open, or a test has closed it already, and the
// destructor leaves it alone. Pipes are built in place and not copied, since a copy would close
// the same descriptors twice.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) r = fds[0], w = fds[1];
  }
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  void Put(const char* s = "x") { (void)!write(w, s, strlen(s)); }
};

// A lower-priority thread that counts while it is allowed to run. It sleeps
// between counts: with the clock off, sleepers and time-outs expire only when
// the idle thread gets to run.
struct Counter {
  volatile long count = 0;
  volatile bool stop = false;
  Latch done{1};
  // Priority 10 is below main's 24, so the count stays at zero until main parks.
  Counter() {
    Spawn("counter", 10, [this] {
      while (!stop) {
        count = count + 1;
        PR_ThreadSleep(1000);
      }
      done.Done();
    });
  }
  // The thread uses this object, so the destructor has to wait until it has left its loop.
  ~Counter() {
    stop = true;
    done.Wait();
  }
};

class SelectTest : public ::testing::Test {
 protected:
  void SetUp() override { rttest::Init(); }
};

TEST_F(SelectTest, ReadyDescriptorsReturnFromTheFirstPoll) {
  Pipe a, b;
  a.Put();
  Counter counter;
  fd_set r;
  FD_ZERO(&r);
  FD_SET(a.r, &r);
  FD_SET(b.r, &r);
  fd_set w;
  FD_ZERO(&w);
  FD_SET(b.w, &w);
  timeval tv = {5, 0};
  int n = PR_SelectCall(std::max(a.r, b.w) + 1, &r, &w, nullptr, &tv);
  // The result counts ready bits over all the sets: a.r is readable and b.w is writable, while b.r
  // is empty and gets cleared.
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(FD_ISSET(a.r, &r));
  EXPECT_FALSE(FD_ISSET(b.r, &r));
  EXPECT_TRUE(FD_ISSET(b.w, &w));
  EXPECT_EQ(counter.count, 0);  // never parked
}

TEST_F(SelectTest, PureSleepParksOnlyTheCaller) {
  Counter counter;
  timeval tv = {0, 100000};
  int64_t t0 = NowUs();
  // With no descriptors the call is a plain timer. Counts of about one per millisecond over 100 ms
  // leave a wide margin above 5.
  EXPECT_EQ(PR_SelectCall(0, nullptr, nullptr, nullptr, &tv), 0);
  int64_t took = NowUs() - t0;
  EXPECT_GE(took, 95000);
  EXPECT_LT(took, 1000000);
  EXPECT_GT(counter.count, 5);
}

TEST_F(SelectTest, TimeOutClearsSetsAndOtherThreadsRan) {
  Pipe p;
  Counter counter;
  fd_set r;
  FD_ZERO(&r);
  FD_SET(p.r, &r);
  timeval tv = {0, 50000};
  int64_t t0 = NowUs();
  EXPECT_EQ(PR_SelectCall(p.r + 1, &r, nullptr, nullptr, &tv), 0);
  EXPECT_GE(NowUs() - t0, 45000);
  EXPECT_FALSE(FD_ISSET(p.r, &r));
  EXPECT_GT(counter.count, 5);
}

TEST_F(SelectTest, OnePollerPassWakesTwoWaitersOnDifferentPipes) {
  Pipe a, b;
  int results[2] = {-1, -1};
  Latch done(2);
  Pipe* pipes[2] = {&a, &b};
  // The index is captured by value because the threads first run after the loop has ended.
  for (int i = 0; i < 2; i++)
    Spawn("selector", 10, [&, i] {
      fd_set r;
      FD_ZERO(&r);
      FD_SET(pipes[i]->r, &r);
      results[i] = PR_SelectCall(pipes[i]->r + 1, &r, nullptr, nullptr, nullptr);
      done.Done();
    });
  PR_ThreadSleep(5000);
  // Both pipes are filled before main gives up the processor, so a single pass can find both.
  a.Put();
  b.Put();
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(results[0], 1);
  EXPECT_EQ(results[1], 1);
}

TEST_F(SelectTest, ClosingAWatchedDescriptorGivesEbadf) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int result = 0, error = 0;
  Latch done(1);
  Spawn("selector", 10, [&] {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(fds[0], &r);
    result = PR_SelectCall(fds[0] + 1, &r, nullptr, nullptr, nullptr);
    // Saved at once, because a later call on this thread could change errno.
    error = errno;
    done.Done();
  });
  PR_ThreadSleep(5000);
  // The selector is parked on this descriptor with no time-out, so the close itself has to wake
  // it.
  close(fds[0]);
  ASSERT_TRUE(done.Wait());
  close(fds[1]);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, EBADF);
}

TEST_F(SelectTest, InvalidArguments) {
  EXPECT_EQ(PR_SelectCall(-1, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  // An all-ones timeout pointer is refused with EINVAL and not read.
  EXPECT_EQ(PR_SelectCall(1, nullptr, nullptr, nullptr, reinterpret_cast<timeval*>(~uintptr_t(0))), -1);
  EXPECT_EQ(errno, EINVAL);
  // Duplicating and closing gives a number that is in range but no longer open. Select has to
  // report it at once and not sit out the second.
  int closed = dup(0);
  ASSERT_GE(closed, 0);
  close(closed);
  fd_set r;
  FD_ZERO(&r);
  FD_SET(closed, &r);
  timeval tv = {1, 0};
  EXPECT_EQ(PR_SelectCall(closed + 1, &r, nullptr, nullptr, &tv), -1);
  EXPECT_EQ(errno, EBADF);
}

// The hook is a plain function pointer and cannot capture, so its calls are counted in a global.
int hookCalls;
int HookSays3(int) {
  hookCalls++;
  return 3;
}

TEST_F(SelectTest, ReadReadyHookCountsOnlyWhenTheSystemSeesNothing) {
  Pipe quiet, busy;
  PR_SetReadReadyHook(quiet.r, HookSays3);
  fd_set r;
  FD_ZERO(&r);
  FD_SET(quiet.r, &r);
  FD_SET(busy.r, &r);
  timeval tv = {2, 0};
  hookCalls = 0;
  // The hook returns 3, yet the descriptor counts as one ready entry.
  EXPECT_EQ(PR_SelectCall(std::max(quiet.r, busy.r) + 1, &r, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(FD_ISSET(quiet.r, &r));
  EXPECT_FALSE(FD_ISSET(busy.r, &r));
  EXPECT_EQ(hookCalls, 1);

  // Now the system finds busy readable by itself, so the hook is not asked and quiet is reported
  // as not ready.
  busy.Put();
  FD_ZERO(&r);
  FD_SET(quiet.r, &r);
  FD_SET(busy.r, &r);
  hookCalls = 0;
  EXPECT_EQ(PR_SelectCall(std::max(quiet.r, busy.r) + 1, &r, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(FD_ISSET(busy.r, &r));
  EXPECT_FALSE(FD_ISSET(quiet.r, &r));
  EXPECT_EQ(hookCalls, 0);

  pollfd pfd = {quiet.r, POLLIN, 0};
  EXPECT_EQ(PR_PollCall(&pfd, 1, 1000), 1);
  EXPECT_EQ(pfd.revents, POLLIN);
  PR_SetReadReadyHook(quiet.r, nullptr);
  EXPECT_EQ(PR_PollCall(&pfd, 1, 0), 0);
}

TEST_F(SelectTest, SixtyDescriptorsOverflowTheInlineEntries) {
  std::vector<Pipe> pipes(60);
  int n = 0;
  fd_set r;
  FD_ZERO(&r);
  for (Pipe& p : pipes) {
    FD_SET(p.r, &r);
    n = std::max(n, p.r + 1);
  }
  Latch done(1);
  Spawn("writer", 10, [&] {
    PR_ThreadSleep(10000);
    // A late entry of the sixty becomes ready, which shows that entries past the inline ones are
    // watched too. An early one, 3, must come back cleared.
    pipes[57].Put();
    done.Done();
  });
  EXPECT_EQ(PR_SelectCall(n, &r, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(FD_ISSET(pipes[57].r, &r));
  EXPECT_FALSE(FD_ISSET(pipes[3].r, &r));
  done.Wait();
}

TEST_F(SelectTest, PollParksOnlyTheCallerAndReportsTheSystemBits) {
  Pipe p;
  Counter counter;
  pollfd pfd = {p.r, POLLIN, 0};
  int64_t t0 = NowUs();
  EXPECT_EQ(PR_PollCall(&pfd, 1, 60), 0);
  EXPECT_GE(NowUs() - t0, 55000);
  EXPECT_GT(counter.count, 5);

  Spawn("writer", 10, [&] {
    PR_ThreadSleep(10000);
    p.Put();
  });
  EXPECT_EQ(PR_PollCall(&pfd, 1, -1), 1);
  EXPECT_EQ(pfd.revents, POLLIN);

  char c;
  // The byte is taken out so that the next poll can end only through the close.
  ASSERT_EQ(read(p.r, &c, 1), 1);
  Spawn("closer", 10, [&] {
    PR_ThreadSleep(10000);
    close(p.w);
    // Marks the end as closed so that the destructor does not close it a second time.
    p.w = -1;
  });
  EXPECT_EQ(PR_PollCall(&pfd, 1, 5000), 1);
  EXPECT_TRUE(pfd.revents & POLLHUP);

  // A negative descriptor is skipped and reports nothing. One that is not open reports POLLNVAL
  // and counts as ready, so the result is 1 without a wait.
  pollfd bad[2] = {{-1, POLLIN, 0}, {999, POLLIN, 0}};
  EXPECT_EQ(PR_PollCall(bad, 2, 1000), 1);
  EXPECT_EQ(bad[0].revents, 0);
  EXPECT_EQ(bad[1].revents, POLLNVAL);

  Pipe quiet;
  timespec ts = {0, 30000000};
  pollfd none = {quiet.r, POLLIN, 0};
  t0 = NowUs();
  EXPECT_EQ(PR_PPollCall(&none, 1, &ts, nullptr), 0);
  EXPECT_GE(NowUs() - t0, 25000);
}

TEST_F(SelectTest, PollOnADescriptorAboveThePollersRangeStillWakes) {
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit raised = saved;
  // Descriptor numbers stop one below the limit, so 70000 needs a limit of at least 70001. Raising
  // the hard limit takes privilege, and without it the test is skipped.
  if (raised.rlim_cur <= 70000) raised.rlim_cur = 70001;
  if (raised.rlim_max < raised.rlim_cur) raised.rlim_max = raised.rlim_cur;
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) GTEST_SKIP() << "descriptor limit " << saved.rlim_cur;
  Pipe p;
  int high = dup2(p.r, 70000);
  ASSERT_EQ(high, 70000);
  Spawn("writer", 10, [&] {
    PR_ThreadSleep(20000);
    p.Put();
  });
  pollfd pfd = {high, POLLIN, 0};
  EXPECT_EQ(PR_PollCall(&pfd, 1, 5000), 1);
  EXPECT_EQ(pfd.revents, POLLIN);
  close(high);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(SelectTest, DefaultReadParksUntilDataOrReturnsEagain) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ASSERT_LT(fds[0], RT_FD_TABLE_SIZE);
  ASSERT_EQ(PR_FdAdopt(fds[0]), fds[0]);
  Spawn("writer", 10, [&] {
    PR_ThreadSleep(10000);
    (void)!write(fds[1], "hello", 5);
  });
  char buf[16];
  int64_t t0 = NowUs();
  // A read returns what is there and does not wait to fill all 16 bytes.
  EXPECT_EQ(PR_FdRead(fds[0], buf, sizeof buf), 5);
  EXPECT_GE(NowUs() - t0, 5000);
  // With this flag an empty pipe no longer parks the caller. The negative errno value is both
  // returned and kept as the thread's error word.
  PR_FdEntry(fds[0])->flags |= RT_FD_DONT_WAIT;
  EXPECT_EQ(PR_FdRead(fds[0], buf, sizeof buf), -EAGAIN);
  EXPECT_EQ(PR_ErrorGet(), -EAGAIN);
  EXPECT_EQ(PR_FdClose(fds[0]), 0);
  EXPECT_EQ(PR_FdRead(fds[0], buf, sizeof buf), -EBADF);
  close(fds[1]);
}

TEST_F(SelectTest, DefaultWriteWaitsForRoomOrReturnsPartialCount) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  ASSERT_EQ(PR_FdAdopt(fds[1]), fds[1]);
  int size = fcntl(fds[1], F_GETPIPE_SZ);
  // One thousand bytes more than the pipe holds. For a capacity of 65536 the first write takes
  // 65536 of 66536 bytes and returns that partial count.
  std::vector<char> big(size_t(size) + 1000, 'z');
  PR_FdEntry(fds[1])->flags |= RT_FD_DONT_WAIT;
  EXPECT_EQ(PR_FdWrite(fds[1], big.data(), big.size()), size);
  EXPECT_EQ(PR_FdWrite(fds[1], big.data(), 1), -EAGAIN);
  PR_FdEntry(fds[1])->flags &= ~RT_FD_DONT_WAIT;
  Spawn("reader", 10, [&] {
    std::vector<char> sink(size_t(size) + 1000);
    size_t got = 0;
    while (got < sink.size()) {
      ssize_t n = read(fds[0], sink.data(), sink.size());
      if (n > 0) got += size_t(n);
      else PR_ThreadSleep(1000);
    }
  });
  EXPECT_EQ(PR_FdWrite(fds[1], big.data(), 2000), 2000);  // parks until the reader drains
  // The reader still uses the descriptors and locals of this test, so it gets time to finish
  // before they go.
  PR_ThreadSleep(20000);
  PR_FdClose(fds[1]);
  close(fds[0]);
}

// Busy threads of equal priority: with the clock off neither is preempted.
std::string RaceTwoBusyThreads(int64_t busyUs) {
  std::string trace;
  Latch done(2);
  for (const char* name : {"A", "B"}) {
    Spawn(name, 20, [&, name, busyUs] {
      // Mostly the program's own code, so that ticks may switch here.
      int64_t end = NowUs() + busyUs;
      volatile uint64_t spin = 0;
      while (NowUs() < end) {
        // A letter is added only when the last one differs, so the trace counts turns and not loop
        // passes. Running one after the other gives AB, and three turns each give ABABAB.
        if (trace.empty() || trace.back() != name[0]) trace += name;  // a new turn began
        for (int i = 0; i < 20000; i++) spin = spin + i;
      }
      done.Done();
    });
  }
  done.Wait(30000000);
  return trace;
}

TEST_F(SelectTest, NoClockMeansNoPreemption) {
  // Set before PR_ClockStart, which then must not start any ticks.
  setenv("ZQPR_NOCLOCK", "1", 1);
  PR_ClockStart(10000);
  EXPECT_EQ(RaceTwoBusyThreads(150000), "AB");
}

TEST_F(SelectTest, ClockSlicesEqualPriorityThreads) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The child inherits the environment, where an earlier test may have left the variable set.
    unsetenv("ZQPR_NOCLOCK");
    PR_ClockStart(10000);
    // At least six turns count as success. Otherwise the exit status is 10 plus the trace length,
    // so AB comes back as 12 and the parent can print 2.
    std::string trace = RaceTwoBusyThreads(300000);
    // Each thread got the processor back several times.
    _exit(trace.size() >= 6 ? 0 : 10 + int(trace.size()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "trace length " << WEXITSTATUS(status) - 10;
}

TEST_F(SelectTest, WakeupPipeIsMadeOnceAndNeverReadable) {
  int fd = PR_WakeupPipe();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(PR_WakeupPipe(), fd);
  pollfd pfd = {fd, POLLIN, 0};
  EXPECT_EQ(PR_RawPoll(&pfd, 1, 0), 0);
}

TEST_F(SelectTest, SelectReleasesRustyLockOnlyForItsHolderAndWhenTheHookAllows) {
  ASSERT_GE(PR_WakeupPipe(), 0);
  Pipe p;
  // Static because the hook is a plain function pointer and its lambda cannot capture.
  static bool allow;
  static int hookRuns;
  PR_SetSelectHook([](fd_set*, int) {
    hookRuns++;
    return allow ? 1 : 0;
  });
  struct Case {
    bool allow;
    bool expectOtherGotLock;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    allow = c.allow;
    hookRuns = 0;
    bool otherGotLock = false;
    PR_RustyLockEnter();
    // This thread can get the lock during the select only if the select lets go of it. A hook
    // result of 0 keeps it held for the whole 30 ms.
    Spawn("other", 10, [&] {
      PR_RustyLockEnter();
      otherGotLock = true;
      PR_RustyLockExit();
    });
    fd_set r;
    FD_ZERO(&r);
    FD_SET(p.r, &r);
    timeval tv = {0, 30000};
    EXPECT_EQ(PR_SelectCall(p.r + 1, &r, nullptr, nullptr, &tv), 0);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(otherGotLock, c.expectOtherGotLock);
    // Whether or not the lock was released meanwhile, the caller holds it again on return.
    EXPECT_TRUE(PR_RustyLockIsOwner());
    PR_RustyLockExit();
    // Lets the other thread take and leave the lock before otherGotLock goes out of scope.
    PR_ThreadSleep(2000);
    EXPECT_TRUE(otherGotLock);
  }
  PR_SetSelectHook(nullptr);
}

}  // namespace
