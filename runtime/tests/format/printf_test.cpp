// The runtime printf: flags, widths, sizes, numbered arguments and their
// errors, and the three entry families' buffer handling.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rtprintf.h"

namespace {

// -Wformat would flag the deliberate oddities below (%q, lone %, %hd quirks);
// calling through a plain variadic wrapper keeps the checks for real code.
std::string Fmt(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* s = PR_VPrintfNew(fmt, ap);
  va_end(ap);
  if (!s) return "<null>";
  std::string r(s);
  free(s);
  return r;
}

int32_t IntoV(char* buf, int64_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32_t n = PR_VPrintfInto(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

struct Case {
  const char* want;
  std::string got;
};

TEST(Printf, FlagsWidthsAndPrecisions) {
  const Case cases[] = {
      {"42   |", Fmt("%-5d|", 42)},
      {"-0042", Fmt("%05d", -42)},
      {"+7", Fmt("%+d", 7)},
      {"7", Fmt("% d", 7)},
      {"", Fmt("%5.0d", 0)},
      {"", Fmt("%.0d", 0)},
      {"   00042", Fmt("%8.5d", 42)},
      {"  -42", Fmt("%*d", 5, -42)},
      {"-42", Fmt("%*d", -5, -42)},  // a negative "*" width gives no fill
      {"00042", Fmt("%.*d", 5, 42)},
      {"+42  ", Fmt("%-+5d", 42)},
      {"42   ", Fmt("%-05d", 42)},  // "-" cancels "0"
      {"-2147483648", Fmt("%d", INT32_MIN)},
      {"4294967295", Fmt("%u", -1)},
      {"ff", Fmt("%x", 255)},
      {"FF", Fmt("%X", 255)},
      {"17", Fmt("%o", 15)},
      {"0000ff", Fmt("%06x", 255)},
      {"1", Fmt("%hu", 65537)},
      {"65537", Fmt("%hd", 65537)},
      {"-9223372036854775808", Fmt("%lld", INT64_MIN)},
      {"18446744073709551615", Fmt("%llu", UINT64_MAX)},
      {"9223372036854775807", Fmt("%ld", INT64_MAX)},  // "l" is the 64-bit long
      {"ffffffffffffffff", Fmt("%lx", ~0UL)},
      {"123456789abc", Fmt("%Lx", 0x123456789abcLL)},
      {"A", Fmt("%5c", 'A')},  // width ignored for %c
      {"hello", Fmt("%s", "hello")},
      {"  hel", Fmt("%5.3s", "hello")},
      {"hel  |", Fmt("%-5.3s|", "hello")},
      {"000ab", Fmt("%05s", "ab")},
      {"", Fmt("%.0s", "abc")},
      {"(null)", Fmt("%s", static_cast<char*>(nullptr))},
      {"(nu", Fmt("%.3s", static_cast<char*>(nullptr))},
      {"100%", Fmt("100%%")},
      {"%q", Fmt("%q")},
      {"a%", Fmt("a%")},
      {"ab", Fmt("a%Cb%E%G%S")},
      {"3.50", Fmt("%.2f", 3.5)},
      {"  1.500e+00", Fmt("%11.3e", 1.5)},
      {"-0.25", Fmt("%g", -0.25)},
      {"+001.5", Fmt("%+06.1f", 1.5)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);
}

TEST(Printf, PointerPrintsFullWidth) {
  void* p = reinterpret_cast<void*>(0x7f12345678abULL);
  EXPECT_EQ("7f12345678ab", Fmt("%p", p));
  char want[32];
  snprintf(want, sizeof want, "%lx", reinterpret_cast<unsigned long>(&want));
  EXPECT_EQ(want, Fmt("%p", static_cast<void*>(&want)));
}

TEST(Printf, CountStoredByN) {
  int n = -1;
  EXPECT_EQ("abc", Fmt("abc%n", &n));
  EXPECT_EQ(3, n);
  EXPECT_EQ("x", Fmt("x%n", static_cast<int*>(nullptr)));
}

TEST(Printf, NumberedArgumentsReorder) {
  const Case cases[] = {
      {"b a", Fmt("%2$s %1$s", "a", "b")},
      {"7 x 7", Fmt("%1$d %2$s %1$d", 7, "x")},
      // Mixed widths in the list: each argument is read with its own type.
      {"2.5 9000000000 q", Fmt("%3$.1f %2$lld %1$c", 'q', 9000000000LL, 2.5)},
      {"0000000042 ", Fmt("%2$010d %1$s", "", 42)},
      {"ptr 1f", Fmt("ptr %1$p", reinterpret_cast<void*>(0x1f))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got);

  // More than the 20 entries kept on the stack.
  std::string fmt, want;
  for (int i = 25; i >= 1; --i) fmt += "%" + std::to_string(i) + "$d,";
  for (int i = 25; i >= 1; --i) want += std::to_string(i) + ",";
  EXPECT_EQ(want, Fmt(fmt.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                      24, 25));
}

struct BadFormat {
  const char* fmt;
  const char* message;  // what the localization switch prints
};

class NumberedErrors : public ::testing::TestWithParam<BadFormat> {};

TEST_P(NumberedErrors, FailWithoutResult) {
  const BadFormat& b = GetParam();
  EXPECT_EQ("<null>", Fmt(b.fmt, 1, 2, 3));
  char buf[16] = "untouched";
  EXPECT_EQ(0, PR_PrintfInto(buf, sizeof buf, b.fmt, 1, 2, 3));
  EXPECT_STREQ("", buf);
}

const BadFormat kBad[] = {
    {"%1$s %s", "either no *OR* all arguments are numbered"},
    {"%d %1$d", "either no *OR* all arguments are numbered"},
    {"%3$d %1$d", "invalid argument number (valid range [1, 2])"},
    {"%0$d", "invalid argument number (valid range [1, 1])"},
    {"%1$*d", "* width specifier not support for numbered arguments"},
    {"%1$.*d", "* precision specifier not support for numbered arguments"},
    {"%1$q", "unknown type"},
};
INSTANTIATE_TEST_SUITE_P(Printf, NumberedErrors, ::testing::ValuesIn(kBad));

// The diagnostics appear on standard output only with the switch on; the
// switch is read once per process, so this runs in a child.
TEST(Printf, LocalizationDebugPrintsMessages) {
  for (const BadFormat& b : kBad) {
    fflush(stdout);
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      setenv("CORVANIS_LOCALIZATION_DEBUG", "1", 1);
      Fmt(b.fmt, 1, 2, 3);
      fflush(stdout);
      _exit(0);
    }
    close(fds[1]);
    std::string out;
    char chunk[256];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_NE(std::string::npos, out.find(b.message)) << b.fmt << " printed: " << out;
    EXPECT_NE(std::string::npos, out.find(b.fmt)) << out;
  }
  // Without the switch nothing is printed (this process never set it).
  testing::internal::CaptureStdout();
  Fmt("%1$s %s", "a", "b");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(Printf, IntoBoundsAndTerminates) {
  char buf[8];
  memset(buf, 'z', sizeof buf);
  EXPECT_EQ(3, PR_PrintfInto(buf, 4, "abcdef"));
  EXPECT_STREQ("abc", buf);
  EXPECT_EQ('z', buf[4]);

  memset(buf, 'z', sizeof buf);
  EXPECT_EQ(3, PR_PrintfInto(buf, 4, "abc"));  // exactly fits with its terminator
  EXPECT_STREQ("abc", buf);

  memset(buf, 'z', sizeof buf);
  EXPECT_EQ(0, PR_PrintfInto(buf, 0, "abc"));
  EXPECT_EQ('z', buf[0]);
  EXPECT_EQ(0, PR_PrintfInto(buf, -5, "abc"));
  EXPECT_EQ('z', buf[0]);
  EXPECT_EQ(0, PR_PrintfInto(buf, 1, "abc"));
  EXPECT_EQ(0, buf[0]);

  char big[64];
  EXPECT_EQ(7, PR_PrintfInto(big, sizeof big, "%-7d", 1));
  EXPECT_STREQ("1      ", big);
}

TEST(Printf, AppendGrowsAndStartsFromNothing) {
  char* s = PR_PrintfAppend(nullptr, "x");
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("x", s);
  s = PR_PrintfAppend(s, "%d", 5);
  ASSERT_NE(nullptr, s);
  EXPECT_STREQ("x5", s);
  std::string want = "x5";
  for (int i = 0; i < 2000; ++i) {
    s = PR_PrintfAppend(s, "[%04d]", i);
    ASSERT_NE(nullptr, s);
    char piece[16];
    snprintf(piece, sizeof piece, "[%04d]", i);
    want += piece;
  }
  EXPECT_EQ(want, s);
  free(s);
}

TEST(Printf, LongOutputsAndWidePadding) {
  std::string big(5000, 'y');
  EXPECT_EQ(big, Fmt("%s", big.c_str()));
  std::string padded = Fmt("%300d|", 1);
  EXPECT_EQ(301u, padded.size());
  EXPECT_EQ("1|", padded.substr(299));
  std::string f = Fmt("%.300f", 1.0);
  EXPECT_EQ(302u, f.size());
  // A floating-point directive longer than 19 characters prints nothing.
  EXPECT_EQ("[]", Fmt("[%1234567890.12345678f]", 1.0));
}

// A width or precision no int holds fails the call at once instead of
// building gigabytes of padding; the bounded form then writes nothing.
TEST(Printf, FieldsBeyondAnIntFail) {
  for (const char* fmt :
       {"x%99999999999d", "x%.99999999999s", "x%2147483648e", "x%-066666666666666666666666s", "x%1$99999999999d"}) {
    EXPECT_EQ("<null>", Fmt(fmt, 1)) << fmt;
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(0, IntoV(buf, sizeof buf, fmt, 1)) << fmt;
    EXPECT_STREQ("", buf) << fmt;
  }
  EXPECT_EQ(std::string(9, ' ') + "1", Fmt("%10d", 1));
}

// Floating-point fields take their fill and their zeros past the exact
// digits from the printer itself: the same text as the C library's.
TEST(Printf, FloatingFieldsMatchTheCLibrary) {
  const char* const formats[] = {"%12.3f",    "%-12.3f|", "%012.3f", "%+012.3e", "% 012g",   "%012f",
                                 "%-+14.2e|", "%.1200f",  "%.1200e", "%.1200g",  "%1500.2f", "%08.1200e"};
  const double values[] = {1.5, -0.25, 1e300, -1e-300, 0.0, HUGE_VAL, -HUGE_VAL, NAN};
  for (const char* f : formats) {
    for (double v : values) {
      std::vector<char> want(4000);
      snprintf(want.data(), want.size(), f, v);
      EXPECT_EQ(std::string(want.data()), Fmt(f, v)) << f << " " << v;
    }
  }
}

// A field as wide as an int holds costs what its output costs: the bounded
// form stops filling at its end, and the growing form fails before it fills
// what no int could count.
TEST(Printf, HugeFieldsAreQuick) {
  auto many = [](const char* f) {
    std::string out;
    for (int i = 0; i < 16; ++i) out += f;
    return out;
  };
  auto start = std::chrono::steady_clock::now();
  char buf[16];
  for (const char* f : {"%2147483646d", "%.2147483646d", "%-2147483646x"}) {
    std::string fmt = many(f);
    EXPECT_EQ(15, IntoV(buf, sizeof buf, fmt.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)) << f;
    EXPECT_EQ("<null>", Fmt((std::string("x") + f).c_str(), 1)) << f;
  }
  const char* x = "x";
  std::string fmt = many("%2147483646s");
  EXPECT_EQ(15, IntoV(buf, sizeof buf, fmt.c_str(), x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, x));
  EXPECT_EQ("<null>", Fmt("x%2147483646s", x));
  const double d = 1.0;
  for (const char* f : {"%2147483646f", "%.2147483646f", "%-2147483646e", "%.2147483646e"}) {
    fmt = many(f);
    EXPECT_EQ(15, IntoV(buf, sizeof buf, fmt.c_str(), d, d, d, d, d, d, d, d, d, d, d, d, d, d, d, d)) << f;
    EXPECT_STREQ(f[1] == '.' ? "1.0000000000000" : f[1] == '-' ? "1.000000e+00   " : "               ", buf) << f;
    EXPECT_EQ("<null>", Fmt((std::string("x") + f).c_str(), d)) << f;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A field far beyond any message, but inside what the format functions
// promise, is a real request: the new string holds all of it, and the
// bounded form still stops at its buffer.
TEST(Printf, ALargeFieldIsBuiltWhole) {
  const int width = 24 << 20;
  std::string grown = Fmt("%*d|%-*s|", width, 7, width, "x");
  ASSERT_EQ(2u * width + 2, grown.size());
  EXPECT_EQ("      7|x", grown.substr(width - 7, 9));
  EXPECT_EQ(2u * width + 1, grown.find_first_not_of(' ', width + 2));
  char buf[8];
  EXPECT_EQ(7, IntoV(buf, sizeof buf, "%*d", width, 7));
  EXPECT_STREQ("       ", buf);
}

}  // namespace
