// The exported allocator and poll under a real X client library: libX11 and
// xcb allocate from our heap and wait in our poll, and other runtime threads
// keep running while the main thread waits for the X server.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"
#include "tests/support/testsupport.h"

#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/rtclock.h"
#ifdef RT_EXPORTED_MALLOC
#include "runtime/rtmalloc.h"
#endif

// Last: the X headers' macros (None, Bool, Status) clash with the test framework's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using rttest::Spawn;

class ExportedTest : public ::testing::Test {
 protected:
  void SetUp() override { rttest::Init(); }
};

TEST_F(ExportedTest, ProcessNamesResolveToTheRuntime) {
#ifdef RT_EXPORTED_SELECT
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "poll"), reinterpret_cast<void*>(&poll));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "select"), reinterpret_cast<void*>(&select));
  EXPECT_NE(dlsym(RTLD_NEXT, "poll"), reinterpret_cast<void*>(&poll));  // the C library's is shadowed
#ifdef RT_EXPORTED_MALLOC
  // PR_Init put the heap under "heap-lock".
  EXPECT_NE(_pr_heap_lock_enter, nullptr);
  EXPECT_NE(_pr_heap_lock_exit, nullptr);
#endif
#else
  GTEST_SKIP() << "select and poll are not exported in this build";
#endif
}

TEST_F(ExportedTest, ExportedPollAndSelectParkOnlyTheCaller) {
#ifndef RT_EXPORTED_SELECT
  GTEST_SKIP() << "select and poll are not exported in this build";
#else
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  volatile long count = 0;
  Spawn("counter", 10, [&] {
    for (int i = 0; i < 10; i++) {
      count = count + 1;
      PR_ThreadSleep(2000);
    }
    (void)!write(fds[1], "x", 1);
  });
  pollfd pfd = {fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 5000), 1);
  EXPECT_EQ(count, 10);
  char c;
  ASSERT_EQ(read(fds[0], &c, 1), 1);

  count = 0;
  Spawn("counter", 10, [&] {
    for (int i = 0; i < 10; i++) {
      count = count + 1;
      PR_ThreadSleep(2000);
    }
    (void)!write(fds[1], "y", 1);
  });
  fd_set r;
  FD_ZERO(&r);
  FD_SET(fds[0], &r);
  timeval tv = {5, 0};
  EXPECT_EQ(select(fds[0] + 1, &r, nullptr, nullptr, &tv), 1);
  EXPECT_EQ(count, 10);
  close(fds[0]);
  close(fds[1]);
#endif
}

TEST_F(ExportedTest, XRequestsRoundTripOnOurHeapWhileOtherThreadsRun) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  std::string display = xvfb.display();
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr) << display;
#ifdef RT_EXPORTED_MALLOC
  // Xlib's own records come from our heap.
  EXPECT_NE(_PR_HeapPageWord(d), 0u);
#endif
  Atom atom = XInternAtom(d, "CORVANIS_RUNTIME_TEST", False);
  ASSERT_NE(atom, None);
  char* name = XGetAtomName(d, atom);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "CORVANIS_RUNTIME_TEST");
#ifdef RT_EXPORTED_MALLOC
  EXPECT_NE(_PR_HeapPageWord(name), 0u);
#endif
  XFree(name);

  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 20, 123, 45, 0, 0, 0);
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, False);
  XWindowAttributes attrs;
  ASSERT_NE(XGetWindowAttributes(d, w, &attrs), 0);
  EXPECT_EQ(attrs.width, 123);
  EXPECT_EQ(attrs.height, 45);

#ifdef RT_EXPORTED_SELECT
  // The main thread now waits in the X library for an event that only
  // another runtime thread sends, over its own connection. Without the
  // exported poll that wait would stop the whole process.
  volatile long count = 0;
  Spawn("sender", 10, [&] {
    for (int i = 0; i < 20; i++) {
      count = count + 1;
      PR_ThreadSleep(2000);
    }
    Display* d2 = XOpenDisplay(display.c_str());
    if (!d2) return;
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d2, "CORVANIS_RUNTIME_TEST", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 4242;
    XSendEvent(d2, w, False, NoEventMask, &ev);
    XSync(d2, False);
    XCloseDisplay(d2);
  });
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != ClientMessage);
  EXPECT_EQ(ev.xclient.data.l[0], 4242);
  EXPECT_EQ(count, 20);  // it ran all along while we waited in poll
  PR_ThreadSleep(5000);  // let the sender finish
#endif
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}

TEST_F(ExportedTest, XRoundTripsUnderTimeSlicingBesideABusyThread) {
#ifndef RT_EXPORTED_SELECT
  GTEST_SKIP() << "select and poll are not exported in this build";
#else
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  std::string display = xvfb.display();
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    unsetenv("ZQPR_NOCLOCK");
    PR_ClockStart(10000);
    volatile bool stop = false;
    volatile long spins = 0;
    // Never blocks: the X waits are served by the clock's own descriptor polls.
    Spawn("busy", PR_ThreadPriority(PR_ThreadSelf()), [&] {
      while (!stop) spins = spins + 1;
    });
    // The clock must have given the busy thread a slice before the X work
    // starts, so the round trips below run beside a thread that is really
    // running (how soon depends on the machine's load, not on the X work).
    while (spins == 0) {
    }
    Display* d = XOpenDisplay(display.c_str());
    if (!d) _exit(10);
    for (int i = 0; i < 5; i++) {
      std::string name = "CORVANIS_SLICED_" + std::to_string(i);
      Atom a = XInternAtom(d, name.c_str(), False);
      char* back = XGetAtomName(d, a);
      if (!back || name != back) _exit(11);
      XFree(back);
    }
    XSync(d, False);
    XCloseDisplay(d);
    stop = true;
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
