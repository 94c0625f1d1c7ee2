// Threads and the scheduler: start order, round robin on yield, priorities,
// suspension, interrupts, sleeping, private data, error words, stacks, and
// the end of the process with its last user thread.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/rtclock.h"

namespace {

using rttest::Latch;
using rttest::Spawn;

// Checks scheduling and thread state by placing threads around main's priority of 24 and stepping
// them with short sleeps, yields and monitors. A thread started above main runs before the start
// call returns, while an equal or lower one waits until main gives up the processor. Tests read
// thread records directly, which is valid only until the thread is ended or reaped. Cases that end
// the process or fault run in a forked child, and the parent judges its wait status. Elsewhere a
// Latch usually keeps main in the test until its threads are done.
int64_t NowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { rttest::Init(); }
};

TEST_F(ThreadTest, InitMakesMainRunningAndIdleSystemThread) {
  RtThread* me = PR_ThreadSelf();
  ASSERT_NE(me, nullptr);
  EXPECT_STREQ(PR_ThreadName(me), "main");
  EXPECT_EQ(PR_ThreadPriority(me), 24);
  EXPECT_EQ(me->state, RT_RUNNING);
  EXPECT_TRUE(PR_InitDone());
  // Only main and idle: yielding comes straight back without a switch.
  RtTime before = me->dispatchTime;
  PR_ThreadYield();
  // A switch away and back would have stamped a new dispatch time.
  EXPECT_EQ(me->dispatchTime, before);
  EXPECT_EQ(PR_ThreadSelf(), me);
}

TEST_F(ThreadTest, HigherPriorityStartRunsBeforeStarterContinues) {
  // The rows sit on the border: 25 runs before main goes on, while 24, equal to main, does not.
  struct Case {
    int priority;
    std::string expected;
  } cases[] = {{30, "child,main,"}, {25, "child,main,"}, {24, "main,child,"}, {10, "main,child,"}};
  for (const Case& c : cases) {
    std::string order;
    Latch done(1);
    Spawn("child", c.priority, [&] {
      order += "child,";
      done.Done();
    });
    order += "main,";
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(order, c.expected) << "priority " << c.priority;
  }
}

TEST_F(ThreadTest, EqualPriorityThreadsAlternateOnYield) {
  std::string trace;
  Latch done(2);
  for (const char* name : {"A", "B"}) {
    Spawn(name, 10, [&, name] {
      for (int i = 0; i < 3; i++) {
        trace += name;
        // A yield puts the caller behind its equal, so one letter per turn gives ABABAB. Both
        // threads are below main, so neither starts before the latch wait.
        PR_ThreadYield();
      }
      done.Done();
    });
  }
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(trace, "ABABAB");
}

TEST_F(ThreadTest, PriorityIsClamped) {
  struct Case {
    int asked, got;
  } cases[] = {{-3, 0}, {0, 0}, {17, 17}, {31, 31}, {40, 31}};
  for (const Case& c : cases) {
    RtThread* t = PR_ThreadCreate("clamp", c.asked, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PR_ThreadPriority(t), c.got) << c.asked;
    // Moving to 5 first makes the next call a real change, so the setter's clamping to 0 through
    // 31 is tested as well as the creator's.
    PR_ThreadSetPriority(t, 5);
    PR_ThreadSetPriority(t, c.asked);
    EXPECT_EQ(PR_ThreadPriority(t), c.got) << c.asked;
    PR_ThreadExit(t);  // unborn: freed at once
  }
}

TEST_F(ThreadTest, StartTwiceFailsAndCountsOnce) {
  int before = PR_ThreadCount();
  Latch done(1);
  RtThread* t = Spawn("once", 10, [&] { done.Done(); });
  // The thread counts from its start, before it has run at all. It is still waiting for the
  // processor here, so its record is valid for the second start.
  EXPECT_EQ(PR_ThreadCount(), before + 1);
  EXPECT_EQ(PR_ThreadStart(
                t, [](void*, void*) {}, nullptr, nullptr),
            -1);
  ASSERT_TRUE(done.Wait());
}

TEST_F(ThreadTest, RaisingPriorityOfRunnableThreadPreemptsCaller) {
  std::string order;
  Latch done(1);
  RtThread* t = Spawn("low", 10, [&] {
    order += "low,";
    done.Done();
  });
  order += "before,";
  // The thread now outranks main, so it runs to its end inside this call.
  PR_ThreadSetPriority(t, 30);
  order += "after,";
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(order, "before,low,after,");
}

TEST_F(ThreadTest, SleepingThreadSuspendedSleepsOutThenWaitsForResume) {
  bool woke = false;
  RtThread* t = Spawn("sleeper", 10, [&] {
    PR_ThreadSleep(30000);
    woke = true;
  });
  PR_ThreadSleep(5000);  // let it start sleeping
  ASSERT_EQ(t->state, RT_SLEEPING);
  // The suspension comes about 5 ms into a 30 ms sleep and does not cut it short. When the sleep
  // is over the thread turns to suspended and does not run.
  EXPECT_EQ(PR_ThreadSuspend(t), 0);
  EXPECT_EQ(PR_ThreadResume(PR_ThreadSelf()), -1);  // running
  PR_ThreadSleep(60000);
  EXPECT_EQ(t->state, RT_SUSPENDED);
  EXPECT_FALSE(woke);
  EXPECT_EQ(PR_ThreadResume(t), 0);
  // The resumed thread has lower priority and needs main to step aside before it can set the flag.
  PR_ThreadSleep(5000);
  EXPECT_TRUE(woke);
}

TEST_F(ThreadTest, InterruptEndsSleepAndPreventsTheNext) {
  int64_t slept = -1;
  Latch done(1);
  RtThread* t = Spawn("sleeper", 10, [&] {
    int64_t t0 = NowUs();
    PR_ThreadSleep(10000000);
    slept = NowUs() - t0;
    int64_t t1 = NowUs();
    // An interrupt stays raised until it is cleared, so this second sleep returns at once too. The
    // total stays under two seconds where two full sleeps would take twenty.
    PR_ThreadSleep(10000000);  // count still raised: no sleep at all
    slept += NowUs() - t1;
    PR_ThreadClearInterrupt(PR_ThreadSelf());
    EXPECT_EQ(PR_ThreadInterrupted(PR_ThreadSelf()), 0);
    done.Done();
  });
  PR_ThreadSleep(5000);
  PR_ThreadInterrupt(t);
  EXPECT_EQ(PR_ThreadInterrupted(t), 1);
  ASSERT_TRUE(done.Wait());
  EXPECT_LT(slept, 2000000);
}

TEST_F(ThreadTest, EndingTimedWaiterKeepsLaterSleepersDeadlines) {
  RtMonitor* m = PR_MonitorNew();
  int64_t sleeperWoke = 0, t0 = NowUs();
  Latch done(1);
  RtThread* waiter = PR_ThreadCreate("waiter", 10, 0);  // ended from outside below
  PR_ThreadStart(
      waiter,
      [](void* a, void*) {
        auto* mon = static_cast<RtMonitor*>(a);
        PR_MonitorEnter(mon);
        PR_MonitorWait(mon, 40000);
        PR_MonitorExit(mon);
      },
      m, nullptr);
  Spawn("sleeper", 10, [&] {
    PR_ThreadSleep(80000);
    sleeperWoke = NowUs() - t0;
    done.Done();
  });
  PR_ThreadSleep(5000);
  ASSERT_EQ(waiter->state, RT_CONDWAIT);
  // The waiter was due at 40 ms and the sleeper at 80 ms. Taking the earlier one out must not move
  // the later one, so waking near 40 ms would fail the lower bound of 75 ms.
  PR_ThreadExit(waiter);
  ASSERT_TRUE(done.Wait());
  EXPECT_GE(sleeperWoke, 75000);
  EXPECT_LT(sleeperWoke, 1000000);
  PR_MonitorFree(m);
}

// Ending another thread in each state: it never runs again, its count goes,
// its record and stack are freed at once, and monitors it held pass on.
TEST_F(ThreadTest, EndingAnotherThreadInEachState) {
  // Static because the routines are plain function pointers and cannot capture locals.
  static RtMonitor* gate;
  static RtMonitor* held;
  static int resumed;
  gate = PR_MonitorNew();
  held = PR_MonitorNew();
  struct Case {
    const char* name;
    RtThreadState state;
    RtThreadRoutine routine;
  } cases[] = {
      {"runnable", RT_RUNNABLE, [](void*, void*) { resumed++; }},
      {"sleeping", RT_SLEEPING,
       [](void*, void*) {
         PR_ThreadSleep(10000000);
         resumed++;
       }},
      {"suspended", RT_SUSPENDED,
       [](void*, void*) {
         PR_ThreadSuspend(PR_ThreadSelf());
         resumed++;
       }},
      {"monwait", RT_MONWAIT,
       [](void*, void*) {
         // The thread takes held and then blocks on gate, which main owns. Ending it has to leave
         // the queue of one monitor and release the other.
         PR_MonitorEnter(held);
         PR_MonitorEnter(gate);
         resumed++;
       }},
      {"condwait", RT_CONDWAIT,
       [](void*, void*) {
         // Passing through gate first means this thread reaches its wait only after main opens it.
         // The wait itself gives up held.
         PR_MonitorEnter(held);
         PR_MonitorEnter(gate);
         PR_MonitorExit(gate);
         PR_MonitorWait(held, 10000000);
         resumed++;
       }},
  };
  for (const Case& c : cases) {
    resumed = 0;
    PR_MonitorEnter(gate);
    int before = PR_ThreadCount();
    RtThread* t = PR_ThreadCreate(c.name, 10, 0);
    ASSERT_NE(t, nullptr);
    PR_ThreadStart(t, c.routine, nullptr, nullptr);
    // Gate is opened just long enough for the thread to pass and start waiting, then taken back so
    // that all cases go on from the same state.
    if (c.state == RT_CONDWAIT) {
      PR_MonitorExit(gate);
      PR_ThreadSleep(2000);
      PR_MonitorEnter(gate);
    } else if (c.state != RT_RUNNABLE) {
      PR_ThreadSleep(2000);
    }
    ASSERT_EQ(t->state, c.state) << c.name;
    EXPECT_EQ(PR_ThreadCount(), before + 1);
    PR_ThreadExit(t);
    EXPECT_EQ(PR_ThreadCount(), before) << c.name;
    EXPECT_EQ(held->owner, nullptr) << c.name;  // released by the end
    PR_MonitorExit(gate);
    // If the ended thread were still queued anywhere, it could run now and raise the counter.
    PR_ThreadSleep(2000);
    EXPECT_EQ(resumed, 0) << c.name;
  }
  PR_MonitorFree(gate);
  PR_MonitorFree(held);
}

TEST_F(ThreadTest, ZombieKeepsMonitorUntilReapedThenBestWaiterGetsIt) {
  RtMonitor* m = PR_MonitorNew();
  bool gotIt = false;
  // Runs at once, takes m and sleeps, so the waiter started next finds m taken. It then returns
  // without an exit and becomes a zombie that still owns m.
  RtThread* holder = Spawn("holder", 30, [&] {
    PR_MonitorEnter(m);
    PR_ThreadSleep(20000);
  });  // ends holding m
  Latch done(1);
  RtThread* waiter = Spawn("waiter", 30, [&] {
    PR_MonitorEnter(m);
    gotIt = true;
    PR_MonitorExit(m);
    done.Done();
  });
  PR_ThreadSleep(40000);
  EXPECT_EQ(holder->state, RT_ZOMBIE);
  EXPECT_EQ(m->owner, holder);
  EXPECT_EQ(waiter->state, RT_MONWAIT);
  // Creating a thread reaps the zombie, which frees its monitor for the waiter. The holder pointer
  // must not be used after this.
  RtThread* reaper = PR_ThreadCreate("reaper", 10, 0);  // reaps the holder
  ASSERT_TRUE(done.Wait());
  EXPECT_TRUE(gotIt);
  EXPECT_EQ(m->owner, nullptr);
  // This thread was never started, so ending it just frees it.
  PR_ThreadExit(reaper);
  PR_MonitorFree(m);
}

TEST_F(ThreadTest, EnumerateVisitsCurrentFirstAndStopsOnZero) {
  Latch done(2);
  RtMonitor* gate = PR_MonitorNew();
  // Holding gate keeps both threads alive and blocked while they are counted.
  PR_MonitorEnter(gate);
  for (int i = 0; i < 2; i++)
    Spawn("enum", 10, [&] {
      PR_MonitorEnter(gate);
      PR_MonitorExit(gate);
      done.Done();
    });
  PR_ThreadSleep(2000);  // both now wait on gate
  std::vector<RtThread*> seen;
  auto collect = [](RtThread* t, int, void* a) {
    static_cast<std::vector<RtThread*>*>(a)->push_back(t);
    return 1;
  };
  int n = PR_ThreadEnumerate(collect, &seen);
  ASSERT_GE(n, 4);  // main, idle, two waiters
  EXPECT_EQ(seen[0], PR_ThreadSelf());
  // The callback goes on at index 0 and stops at index 1. The result is 1, so the visit that
  // stopped the walk is not counted.
  EXPECT_EQ(PR_ThreadEnumerate([](RtThread*, int index, void*) { return index < 1 ? 1 : 0; }, nullptr), 1);
  PR_MonitorExit(gate);
  ASSERT_TRUE(done.Wait());
  PR_MonitorFree(gate);
}

TEST_F(ThreadTest, PrivateDataAndErrorWordsArePerThread) {
  RtThread* me = PR_ThreadSelf();
  int key1, key2;
  // The address of a local serves as the key. Setting key1 again replaces its value and leaves
  // key2 alone, and a key that was not set gives null.
  EXPECT_EQ(PR_ThreadSetPrivate(me, &key1, (void*)1), 1);
  EXPECT_EQ(PR_ThreadSetPrivate(me, &key2, (void*)2), 1);
  EXPECT_EQ(PR_ThreadSetPrivate(me, &key1, (void*)3), 1);
  EXPECT_EQ(PR_ThreadGetPrivate(me, &key1), (void*)3);
  EXPECT_EQ(PR_ThreadGetPrivate(me, &key2), (void*)2);
  EXPECT_EQ(PR_ThreadGetPrivate(me, &me), nullptr);

  // errno follows each thread across switches.
  int seenA = 0, seenB = 0;
  Latch done(2);
  // A stores 5 and yields to B, which stores 7 and yields back. Each then has to read its own
  // value.
  Spawn("A", 10, [&] {
    errno = 5;
    PR_ThreadYield();
    seenA = errno;
    done.Done();
  });
  Spawn("B", 10, [&] {
    errno = 7;
    PR_ThreadYield();
    seenB = errno;
    done.Done();
  });
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(seenA, 5);
  EXPECT_EQ(seenB, 7);
  PR_ErrorSet(-2);
  EXPECT_EQ(PR_ErrorGet(), -2);
  // The returned text belongs to the caller and is freed even when it is empty.
  char* text = PR_ErrorTextTake();
  EXPECT_STREQ(text, "");
  free(text);
}

TEST_F(ThreadTest, SuspendedEntrantIsPassedOverUntilResumed) {
  RtMonitor* m = PR_MonitorNew();
  std::string order;
  Latch done(2);
  PR_MonitorEnter(m);
  RtThread* first = Spawn("first", 20, [&] {
    PR_MonitorEnter(m);
    order += "first,";
    PR_MonitorExit(m);
    done.Done();
  });
  PR_ThreadSleep(1000);
  Spawn("second", 10, [&] {
    PR_MonitorEnter(m);
    order += "second,";
    PR_MonitorExit(m);
    done.Done();
  });
  PR_ThreadSleep(1000);
  ASSERT_EQ(first->state, RT_MONWAIT);
  EXPECT_EQ(PR_ThreadResume(first), -1);  // nothing to resume yet
  // A thread blocked on a monitor keeps the state RT_MONWAIT when suspended, unlike a sleeper
  // whose time has run out. It is just not chosen as the next owner.
  EXPECT_EQ(PR_ThreadSuspend(first), 0);
  PR_MonitorExit(m);  // the suspended, higher thread is passed over
  PR_ThreadSleep(2000);
  EXPECT_EQ(order, "second,");
  EXPECT_EQ(first->state, RT_MONWAIT);
  // The monitor is free by now, so the resume alone has to let the thread in, with no further exit
  // to trigger it.
  EXPECT_EQ(PR_ThreadResume(first), 0);
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(order, "second,first,");
  PR_MonitorFree(m);
}

TEST_F(ThreadTest, RegistersOfTheCallerAreCaptured) {
  RtThread* me = PR_ThreadSelf();
  int words = 0;
  auto* ctx = static_cast<RtContext*>(PR_ThreadRegisters(me, 1, &words));
  EXPECT_EQ(ctx, &me->context);
  // The size is reported in words of four bytes.
  EXPECT_EQ(words, int(sizeof(RtContext) / 4));
  int local = 0;
  // The captured stack pointer lies in this frame's stack, below this local.
  EXPECT_LT(ctx->rsp, reinterpret_cast<uintptr_t>(&local) + 4096);
  EXPECT_GT(ctx->rsp + 65536, reinterpret_cast<uintptr_t>(&local));
}

TEST_F(ThreadTest, UniqueIdsCountUp) {
  int32_t a = PR_UniqueId(), b = PR_UniqueId();
  EXPECT_EQ(b, a + 1);
}

// The permissions of the mapping that holds an address, from /proc/self/maps.
std::string PermsAt(const void* p) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  auto a = reinterpret_cast<uintptr_t>(p);
  while (std::getline(maps, line)) {
    unsigned long lo, hi;
    char perms[5] = {};
    // The upper end of a range is not part of it. The width of 4 leaves room in perms for the
    // terminator.
    if (sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return perms;
  }
  // An address in no mapping gives an empty text, which matches none of the expected permissions.
  return "";
}

TEST_F(ThreadTest, DefaultStacksHaveGuardPagesAndNoExecute) {
  RtThread* a = PR_ThreadCreate("a", 10, 0);
  // A size that is not a whole number of pages is rounded up. With 4096-byte pages 100000 needs at
  // least 25 pages, or 102400 bytes.
  RtThread* b = PR_ThreadCreate("b", 10, 100000);
  ASSERT_TRUE(a && b);
  long page = sysconf(_SC_PAGESIZE);
  EXPECT_EQ(a->stack->size, size_t(RT_DEFAULT_STACK_SIZE));
  EXPECT_EQ(b->stack->size % page, 0u);
  EXPECT_GE(b->stack->size, 100000u);
  for (RtThread* t : {a, b}) {
    RtStack* s = t->stack;
    ASSERT_EQ(s->flags, unsigned(RT_STACK_IN_USE | RT_STACK_MAPPED));
    // Two guard pages lie below the usable part, which runs from bottom up to top, and the mapping
    // ends in another guard. The checks just inside and outside each border would catch one that
    // is off by a byte.
    EXPECT_EQ(s->bottom, s->base + 2 * page);
    EXPECT_EQ(PermsAt(s->base), "---p");
    EXPECT_EQ(PermsAt(s->bottom - 1), "---p");
    EXPECT_EQ(PermsAt(s->bottom), "rw-p");
    EXPECT_EQ(PermsAt(s->top - 1), "rw-p");
    EXPECT_EQ(PermsAt(s->base + s->length - 1), "---p");
  }
  EXPECT_NE(a->stack->base, b->stack->base);
  PR_ThreadExit(a);
  PR_ThreadExit(b);
}

// Runs body in a forked child and returns its wait status.
template <typename F>
int InChild(F body) {
  // Buffered output is flushed first, or the child would hold a copy and could print it again.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // Reached only if body returns, so 99 tells the parent that the expected end of the process
    // did not happen.
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(ThreadTest, ProcessEndsWithStatusZeroWhenLastUserThreadEnds) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int status = InChild([&] {
    // A system thread that never ends does not keep the process alive.
    RtThread* sys = PR_ThreadCreate("finalizer", 1, 0);
    // Marked before the start, so that the thread does not count as a user thread when the runtime
    // decides whether to end.
    sys->flags |= RT_THREAD_SYSTEM;
    PR_ThreadStart(
        sys,
        [](void*, void*) {
          for (;;) PR_ThreadSleep(1000);
        },
        nullptr, nullptr);
    Spawn("last", 10, [&] {
      // The delay lets main end first, so the byte proves that the process outlived main.
      PR_ThreadSleep(20000);
      (void)!write(fds[1], "L", 1);
    });
    PR_ThreadExitSelf();  // main goes first
  });
  // The parent closes its own write end, or the read below would block for good if the child wrote
  // nothing.
  close(fds[1]);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'L');
  close(fds[0]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ThreadTest, WritingBelowAStackFaults) {
  int status = InChild([] {
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);  // no core file from the expected fault
    RtThread* t = PR_ThreadCreate("overflow", 10, 0);
    // One byte below the usable stack is inside the guard pages. The pointer is volatile so that
    // the compiler keeps the store.
    volatile char* guard = t->stack->bottom - 1;
    *guard = 1;
  });
  // Death by a signal counts, and so does an exit by a fault handler. Status 99 would mean that
  // the store went through.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 99)) << status;
}

TEST_F(ThreadTest, SegmentsAreMappedReadWrite) {
  void* s = PR_SegmentAlloc(3 * 4096);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PermsAt(s), "rw-p");
  // Writes to all three pages, so each one is shown to be usable and not only the first. The
  // segment is then freed with the size it was allocated with.
  memset(s, 1, 3 * 4096);
  PR_SegmentFree(s, 3 * 4096);
}

}  // namespace
