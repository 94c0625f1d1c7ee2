// Error texts, integer helpers, assertions and the dumps.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"
#include "tests/support/testsupport.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "runtime/rtdump.h"
#include "runtime/rterror.h"

namespace {

// Checks the runtime's error texts, integer helpers, assertion failures and dump output. The
// integer tests walk small case tables that include the edge values. The dump test builds one
// known state, with a named monitor held, a thread asleep and an address monitor held, then
// captures each dump in memory and searches the text for that state. The state has to stand while
// the dumps run, so it is taken down at the end.
TEST(ErrorTest, ErrorTextUsesErrno) {
  errno = 2;
  EXPECT_STREQ(PR_ErrorText(), "error 2");
  const char* first = PR_ErrorText();
  errno = 13;
  EXPECT_EQ(PR_ErrorText(), first);  // one buffer, reused
  EXPECT_STREQ(first, "error 13");
}

// Zero has no logarithm and gives -1. An exact power gives its own exponent and one more rounds
// up, so 4096 gives 12 and 4097 gives 13. Above 0x80000000 the result is 32, which is too large to
// shift a uint32_t by.
TEST(ArithmeticTest, CeilLog2) {
  struct Case {
    uint32_t n;
    int k;
  } cases[] = {
      {0, -1},           {1, 0},           {2, 1}, {3, 2}, {4, 2}, {5, 3}, {4096, 12}, {4097, 13}, {0x80000000u, 31},
      {0x80000001u, 32}, {0xFFFFFFFFu, 32}};
  for (const Case& c : cases) EXPECT_EQ(PR_CeilLog2(c.n), c.k) << c.n;
}

// Radix 10 is signed, while -10 and 16 read the same bits as unsigned, so -1 becomes
// 18446744073709551615 or sixteen f digits. An unsupported radix such as 7 falls back to decimal.
TEST(ArithmeticTest, Int64ToText) {
  struct Case {
    int64_t v;
    int radix;
    const char* text;
  } cases[] = {{255, 16, "ff"},
               {8, 8, "10"},
               {-1, -10, "18446744073709551615"},
               {-1, 10, "-1"},
               {INT64_MIN, 10, "-9223372036854775808"},
               {-1, 16, "ffffffffffffffff"},
               {42, 7, "42"}};
  for (const Case& c : cases) {
    char buf[32];
    EXPECT_STREQ(PR_Int64ToText(c.v, c.radix, buf, sizeof buf), c.text) << c.v << " " << c.radix;
  }
  char small[4];
  EXPECT_STREQ(PR_Int64ToText(123456, 10, small, sizeof small), "123");  // cut, still ended
}

TEST(ArithmeticTest, U64DivMod) {
  struct Case {
    uint64_t a, b, q, r;
  } cases[] = {{10, 3, 3, 1},
               {UINT64_MAX, 10, 1844674407370955161ull, 5},
               {5, 7, 0, 5},
               {1ull << 63, 1ull << 32, 1ull << 31, 0}};
  for (const Case& c : cases) {
    uint64_t q = 0, r = 0;
    PR_U64DivMod(&q, &r, c.a, c.b);
    EXPECT_EQ(q, c.q);
    EXPECT_EQ(r, c.r);
    // Either result pointer may be null when the caller wants only the other half.
    PR_U64DivMod(nullptr, &r, c.a, c.b);
    PR_U64DivMod(&q, nullptr, c.a, c.b);
  }
}

TEST(AssertDeathTest, ReportsExpressionFileAndLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(PR_AssertFailed("x > 1", "file.cpp", 12), "Assertion failure: x > 1, in file \"file.cpp\" line 12");
  // The expected text is a regular expression, so the plus sign has to be escaped to match
  // literally.
  EXPECT_DEATH(PR_ASSERT(1 + 1 == 3), "Assertion failure: 1 \\+ 1 == 3");
}

std::string Capture(void (*dump)(FILE*)) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  dump(f);
  // The stream sets buf and len on a flush or close, so the close must come before the copy. The
  // buffer is then the caller's to free.
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

TEST(DumpTest, ThreadsMonitorsAndCache) {
  rttest::Init();
  RtMonitor* m = PR_MonitorNewNamed("dumped-lock");
  PR_MonitorEnter(m);
  // Priority 30 is above main's 24, so the thread is already asleep when PR_ThreadStart returns.
  // The half second beyond five keeps the dumps showing 5sec while the test runs on.
  RtThread* sleeper = PR_ThreadCreate("sleepy", 30, 0);  // ended from outside below
  PR_ThreadStart(
      sleeper, [](void*, void*) { PR_ThreadSleep(5500000); }, nullptr, nullptr);
  int key;
  PR_AddressMonitorEnter(&key);
  std::string threads = Capture(PR_ThreadDumpAll);
  EXPECT_EQ(threads.find(
                "\n--Thread---------------ID-------Pri-State--------------------------------------\nCurrent:\n  main "),
            0u)
      << threads;
  EXPECT_NE(threads.find("RunQ:\n"), std::string::npos);
  EXPECT_NE(threads.find("  idle "), std::string::npos);
  EXPECT_NE(threads.find("SleepQ:\n  sleepy "), std::string::npos);
  EXPECT_NE(threads.find(" 30 sleeping 5sec \n"), std::string::npos) << threads;
  EXPECT_NE(threads.find(std::string(79, '-') + "\n"), std::string::npos);

  std::string monitors = Capture(PR_MonitorDumpAll);
  EXPECT_EQ(monitors.find("\n--Monitors---"), 0u);
  EXPECT_NE(monitors.find("[Monitor dumped-lock count=1 flags=0 owner=main "), std::string::npos) << monitors;

  std::string cache = Capture(PR_MonitorCacheDump);
  EXPECT_EQ(cache.find("\n--Monitor-Cache---"), 0u);
  char addr[96];
  snprintf(addr, sizeof addr, "\n  %lx -> [Monitor address-monitor count=1", (unsigned long)(uintptr_t)&key);
  EXPECT_NE(cache.find(addr), std::string::npos) << cache;
  PR_AddressMonitorExit(&key);

  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  // The bars mark where one short form ends and the next begins, which pins down the text printed
  // for a null thread.
  PR_ThreadDumpShort(f, sleeper);
  fputc('|', f);
  PR_ThreadDumpShort(f, nullptr);
  fputc('|', f);
  PR_EventDumpLine(f, "post", PR_ThreadSelf(), m);
  fclose(f);
  std::string shortForms(buf, len);
  free(buf);
  EXPECT_EQ(shortForms.find("[Thread sleepy pri=30 flags=1 state=SLEEPING 5sec "), 0u) << shortForms;
  EXPECT_NE(shortForms.find("|[Thread 0]|### post: [Thread main pri=24 flags=0 state=RUNNING "), std::string::npos)
      << shortForms;
  EXPECT_NE(shortForms.find(", [Monitor dumped-lock count=1"), std::string::npos);

  cvtest::TempDir dir("rtdump");
  ASSERT_EQ(PR_DumpAppend((dir / "memory.out").c_str(), "Thread Summary", [](FILE* out, void*) { fputs("BODY", out); },
                          nullptr),
            0);
  std::string text = cvtest::ReadFile(dir / "memory.out");
  EXPECT_EQ(text.find("Thread Summary on "), 0u);
  EXPECT_NE(text.find("BODY\n\n" + std::string(80, '=') + "\n\n"), std::string::npos);
  // Missing parent directories are not created, so the append fails.
  EXPECT_EQ(PR_DumpAppend((dir / "no/such/dir").c_str(), "x", nullptr, nullptr), -1);

  PR_ThreadExit(sleeper);
  PR_MonitorExit(m);
  PR_MonitorFree(m);
}

}  // namespace
