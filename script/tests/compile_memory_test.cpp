// Compiling is not refused by the collector's growing byte limit: while the
// compiler holds atoms and literals no root reaches, nothing can be
// collected, so the limit grows instead, and only the runtime's ceiling
// refuses. Big literal programs compile in linear time.
#include "script/tests/libharness.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/tools/jsrun_heap.h"

#if defined(__SANITIZE_ADDRESS__)
#define CV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_SANITIZED 1
#endif
#endif

namespace {

// An outer bound that only a runaway compile passes (half a second on an
// idle machine today).
#ifdef CV_SANITIZED
constexpr double kSeconds = 1e9;  // sanitized builds are too slow for the bound
#else
constexpr double kSeconds = 5;
#endif

std::string ManyStrings(int n, const char* prefix = "s") {
  std::string s = "var a = [";
  for (int i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + std::string(prefix) + std::to_string(i) + "\"";
  return s + "]; print(a.length, a[" + std::to_string(n - 1) + "]);";
}

std::string OneLiteral(size_t n) { return "var s = \"" + std::string(n, 'x') + "\"; print(s.length);"; }

std::string ManyStatements(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "var v" + std::to_string(i) + " = \"s" + std::to_string(i) + "\";\n";
  return s + "print(v" + std::to_string(n - 1) + ");";
}

std::string Concatenation(int terms) {
  std::string s = "var s = ";
  for (int i = 0; i < terms; ++i) s += (i ? " + \"t" : "\"t") + std::to_string(i) + "\"";
  return s + "; print(s.length);";
}

// A harness whose runtime follows jsrun's limit policy (starts at 128 KB).
class CompileMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start(0, jsrun::kLimitFloor));
    ASSERT_TRUE(js_UseGrowingLimit(h.rt, jsrun::limitCap()));
  }
  void TearDown() override { h.stop(); }
  LibHarness h;
};

TEST_F(CompileMemory, LiteralProgramsRunUnderAGrowingLimit) {
  struct Case {
    std::string source;
    const char* expected;
  } cases[] = {
      {ManyStrings(3000), "3000 s2999"},
      {OneLiteral(100000), "100000"},
      {ManyStatements(5000), "s4999"},
      {Concatenation(90), "260"},
  };
  for (const Case& c : cases) EXPECT_EQ(h.run(c.source.c_str()), c.expected) << c.source.substr(0, 40);
}

// A megabyte of 50,000 distinct literals, and one literal of a megabyte,
// compile and run in time that grows linearly: ten times the text takes at
// most about twenty times the processor time of a tenth (a quadratic
// compile takes a hundred), measured side by side so that a slow or busy
// machine slows both.
TEST_F(CompileMemory, MegabyteProgramsCompileInLinearTime) {
  struct Pair {
    std::string small, large;
    const char* smallOut;
    const char* largeOut;
  } pairs[] = {
      {ManyStrings(5000, "literal-number-"), ManyStrings(50000, "literal-number-"), "5000 literal-number-4999",
       "50000 literal-number-49999"},
      {OneLiteral(1 << 17), OneLiteral(1 << 20), "131072", "1048576"},
  };
  ASSERT_GT(pairs[0].large.size(), 1000000u);
  auto timed = [&](const std::string& source, const char* expected) {
    const std::clock_t start = std::clock();
    const std::string out = h.run(source.c_str());
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_EQ(out, expected) << source.substr(0, 40);
    return seconds;
  };
  for (const Pair& p : pairs) {
    // The best of three of each, so that one preempted run does not decide.
    double small = 1e9, large = 1e9;
    for (int round = 0; round < 3; ++round) {
      small = std::min(small, timed(p.small, p.smallOut));
      large = std::min(large, timed(p.large, p.largeOut));
    }
    EXPECT_LT(large, 20 * small + 0.05) << p.large.substr(0, 40) << ": " << small << " s then " << large << " s";
    EXPECT_LT(large, kSeconds) << p.large.substr(0, 40);
  }
}

// A fixed limit (the page runtime's 8 MB) is the ceiling: what fits under
// it compiles; a literal past it is refused as out of memory.
TEST(CompileCeiling, AFixedLimitStillRefusesPastIt) {
  LibHarness page;
  ASSERT_TRUE(page.start(0, 8u << 20));
  EXPECT_EQ(page.run(ManyStrings(50000).c_str()), "50000 s49999");
  EXPECT_EQ(page.run(OneLiteral(1 << 20).c_str()), "1048576");
  page.stop();
  LibHarness small;
  ASSERT_TRUE(small.start(0, 1u << 20));
  EXPECT_EQ(small.run(OneLiteral(1 << 20).c_str()), "error: out of memory");
  small.stop();
}

}  // namespace

// jsrun refuses a program for memory only past a cap of at least 1 GB (a
// quarter of the machine's memory, at most 3 GB), not at 64 MB.
TEST(JsrunHeap, DefaultCapFollowsTheMachine) {
  const uint64_t cap = jsrun::defaultCap();
  EXPECT_GE(cap, uint64_t(1) << 30);
  EXPECT_LE(cap, uint64_t(3) << 30);
}

// A runtime that starts at a fixed limit (page scripts start at 4 MiB) grows
// past it when the program keeps more, and never falls below it.
TEST(GrowingLimit, StartsAtTheRuntimesLimitAndGrowsPastIt) {
  // About 12 MB of live strings.
  const char* keep =
      "var pad = 'abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789';"
      "var a = []; for (var i = 0; i < 80000; i++) a.push(pad + i); print(a.length);";
  LibHarness h;
  ASSERT_TRUE(h.start(0, 4u << 20));
  ASSERT_TRUE(js_UseGrowingLimit(h.rt, 1u << 30));
  EXPECT_EQ(h.run(keep), "80000");
  EXPECT_GT(h.rt->gcMaxBytes, 4u << 20);
  EXPECT_EQ(h.run("a = null; var b = []; for (var i = 0; i < 1000; i++) b.push('x' + i); print(b.length);"), "1000");
  EXPECT_GE(h.rt->gcMaxBytes, 4u << 20);
  h.stop();

  // The same program against the fixed limit runs out of memory.
  LibHarness fixed;
  ASSERT_TRUE(fixed.start(0, 4u << 20));
  EXPECT_NE(fixed.run(keep), "80000");
  fixed.stop();
}
