// The clock signal switches threads only when it interrupts the program's
// own code; inside the C library the switch waits for the next point where
// interrupts are restored.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/rtclock.h"
#include "runtime/rtprivate.h"

namespace {

using rttest::Spawn;

TEST(ClockTest, TickInsideTheCLibraryDefersTheSwitchToTheNextRestore) {
  rttest::Init();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("ZQPR_NOCLOCK");
    PR_ClockStart(10 * 1000 * 1000);  // no real tick during the test
    volatile int ran = 0;
    Spawn("peer", PR_ThreadPriority(PR_ThreadSelf()), [&] { ran = 1; });  // equal: waits its turn
    if (ran) _exit(10);
    raise(SIGALRM);  // arrives while the C library runs
    if (ran) _exit(11);
    PR_InterruptsRestore(PR_InterruptsOff(), 0);
    if (!ran) _exit(12);

    ran = 0;
    Spawn("peer", PR_ThreadPriority(PR_ThreadSelf()), [&] { ran = 1; });
    // A signal sent by a direct system call arrives in our own code.
    rt::Syscall(SYS_tgkill, getpid(), static_cast<long>(syscall(SYS_gettid)), SIGALRM);
    if (!ran) _exit(13);

    // With "single-lock" held no tick preempts, in our code or not.
    ran = 0;
    PR_SingleLockEnter();
    Spawn("peer", PR_ThreadPriority(PR_ThreadSelf()), [&] { ran = 1; });
    rt::Syscall(SYS_tgkill, getpid(), static_cast<long>(syscall(SYS_gettid)), SIGALRM);
    if (ran) _exit(14);
    PR_SingleLockExit();
    PR_ThreadYield();
    if (!ran) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
