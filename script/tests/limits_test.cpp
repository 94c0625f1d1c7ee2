// Scripts at the engine's limits, as hostile input would send them: numbers
// outside the 32-bit range where the compiler and interpreter choose between
// integers and doubles, nesting deeper than the native stack holds, and
// strings grown by appending until the runtime's limit stops them.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "libharness.h"
#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsgclimit.h"

namespace {

class LimitScript : public LibScriptTest {};
TEST_P(LimitScript, Runs) { check(); }

const LibScriptCase kLimitCases[] = {
    // Literals the compiler must keep as doubles.
    {0, "var x = 1e19; print(x, typeof x, x == 10000000000000000000, -x)",
     "10000000000000000000 number true -10000000000000000000"},
    {0, "print(-2147483649, 2147483648, 4294967296, -1073741824, 1073741823, 1073741824, -0 === 0, 1/-0)",
     "-2147483649 2147483648 4294967296 -1073741824 1073741823 1073741824 true -Infinity"},
    {0, "print(1e308 * 10, -1e308 * 10, 5e-324 / 2 === 0)", "Infinity -Infinity true"},
    // Results of arithmetic that are NaN or infinite.
    {0, "var a = 1; print(-/a/, 'x' * 1, a/0 - a/0, a/0, -a/0, 0/0 == 0/0)", "NaN NaN NaN Infinity -Infinity false"},
    {0, "var n = -/a/; print(n | 0, n >>> 0, (1/0) | 0, (-1e19) | 0, 1e19 >>> 0, (2e9 * 2) | 0)",
     "0 0 0 1981284352 2313682944 -294967296"},
    // Strings that share an appended-to buffer read as their own text,
    // however much was appended after them.
    {0,
     "var s = '1', parts = [], same = 0, obj = {};"
     "for (var i = 2; i < 30; i++) { s += i % 10; parts[parts.length] = s; }"
     "for (var j = 0; j < parts.length; j++) {"
     "  var p = parts[j], f = p.split('').join('');"
     "  obj[f] = j;"
     "  if (Number(p) == Number(f) && parseInt(p) == parseInt(f) && parseFloat(p) == parseFloat(f) &&"
     "      p * 1 == f * 1 && eval(p) == eval(f) && p == f && p.length == f.length && obj[p] == j &&"
     "      new RegExp(p).source == f && escape(p) == escape(f) && p.charAt(p.length) == '' &&"
     "      (p + 'x').length == p.length + 1 && p.indexOf(f) == 0 && p.lastIndexOf(f) == 0) same++;"
     "}"
     "print(same, parts.length, Number(parts[0]), parts[0] + parts[0])",
     "28 28 12 1212"},
    {0, "var s = 'ab'; s += s; s += s; var t = s + 'c'; s += 'd'; print(s, t, s.length, t.length)",
     "ababababd ababababc 9 9"},
    // A joined string appended to twice starts two buffers; each result
    // keeps its own text.
    {0,
     "var a = 'x' + 1, b = a + 'y', c = a + 'z'; b += 'q'; var d = b + 'w', e = c + c;"
     "a += '!'; print(a, b, c, d, e, a.length + b.length + c.length + d.length + e.length)",
     "x1! x1yq x1z x1yqw x1zx1z 21"},
    // Switch labels and the decompiler see the same values.
    {0, "switch (1e19) { case 1e19: print('big'); break; default: print('lost') }", "big"},
    {0, "function f(x) { return x * 2147483649 + x } print(String(f).indexOf('2147483649') > 0, f(-1))",
     "true -2147483650"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LimitScript, ::testing::ValuesIn(kLimitCases));

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Nesting the recursive parser, folder and emitter follow: an error once the
// native stack runs low, never a crash; moderate depths still run.
TEST(ScriptNesting, DeepSourceEndsWithAnError) {
  const int kDeep = 100000;
  const std::string cases[] = {
      "x = " + Repeat("(", kDeep) + "1" + Repeat(")", kDeep),
      "x = " + Repeat("[", kDeep) + Repeat("]", kDeep),
      "x = " + Repeat("{a:", kDeep) + "1" + Repeat("}", kDeep),
      "x = " + Repeat("-+", kDeep) + "1",
      "x = " + Repeat("1?", kDeep) + "1" + Repeat(":1", kDeep),
      Repeat("{", kDeep) + Repeat("}", kDeep),
      Repeat("if (1) ", kDeep) + "x = 1",
      Repeat("function f() {", kDeep) + Repeat("}", kDeep),
      "x = " + Repeat("1 + ", kDeep) + "1",
  };
  LibHarness h;
  ASSERT_TRUE(h.start());
  for (const std::string& source : cases) {
    EXPECT_EQ(h.run(source.c_str()), "error: too much recursion") << source.substr(0, 40);
  }
  const std::string fine = "print(" + Repeat("(", 1000) + "1" + Repeat(")", 1000) + ", " + Repeat("[", 500) +
                           Repeat("]", 500) + ".length, " + Repeat("-", 1) + Repeat("+-", 500) + "1)";
  EXPECT_EQ(h.run(fine.c_str()), "1 1 -1");
  h.stop();
}

// A function's counts of parameters and of local variables are 16 bits: a
// 65536th name wrapped them, and the frame made for the wrapped count was
// overrun by the code reading and writing the rest.
TEST(ScriptLimits, ParametersAndVariablesPastSixteenBitsAreRefused) {
  const std::string names = "var p = []; for (var i = 0; i < 70000; i++) p[i] = 'a' + i;";
  const std::string vars = "var p = []; for (var i = 0; i < N; i++) p[i] = 'var v' + i + ' = ' + i + ';';";
  const struct {
    std::string source;
    const char* out;
  } cases[] = {
      {names + "var f = Function.apply(null, p.concat('return a69999')); print(f.length)",
       "error: too many function arguments"},
      {names + "var f = eval('(function (' + p.join(',') + ') { return a69999 })'); print(f.length)",
       "error: too many function arguments"},
      {"var N = 70000;" + vars + "var f = eval('(function () { ' + p.join('') + ' return v69999 + v1 })'); print(f())",
       "error: too many local variables"},
      {"var N = 65535;" + vars + "var f = eval('(function () { ' + p.join('') + ' return v65534 + v1 })'); print(f())",
       "65535"},
  };
  for (const auto& c : cases) {
    LibHarness h;
    ASSERT_TRUE(h.start());
    EXPECT_EQ(h.run(c.source.c_str()), c.out) << c.source.substr(0, 80);
    h.stop();
  }
}

// Regenerating the source of deeply nested code follows the nesting in
// native recursion: on a thread with less stack than the one that compiled
// the code (the page's script thread has 1 MB) it ran off the stack.
TEST(ScriptNesting, RegeneratingDeepCodeEndsWithAnError) {
  LibHarness h;
  ASSERT_TRUE(h.start());
  ASSERT_EQ(h.run("var s = 'x'; for (var i = 0; i < 3000; i++) s = 'if (x) ' + s;"
                  "var f = eval('(function () { ' + s + ' })'); print(typeof f)"),
            "function");
  std::string text;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256u << 10);
  struct Run {
    LibHarness* h;
    std::string* text;
  } run{&h, &text};
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* a) -> void* {
                  auto* r = static_cast<Run*>(a);
                  *r->text = r->h->run("print(f.toString().length)");
                  return nullptr;
                },
                &run),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(text, "error: too much recursion");
  EXPECT_EQ(h.run("print(String(function () { if (x) if (y) return 1 }).length > 0)"), "true");
  h.stop();
}

// 50 MB of text by 1 KB appends: each unit is copied a bounded number of
// times, so the whole takes well under a second.
TEST(ScriptStringGrowth, AppendingIsLinear) {
  LibHarness h;
  ASSERT_TRUE(h.start());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.run("var k = 'x'; while (k.length < 1024) k += k;"
                  "var s = ''; for (var i = 0; i < 50 * 1024; i++) s += k; print(s.length)"),
            "52428800");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if defined(__has_feature)
#define CV_HAS_FEATURE(x) __has_feature(x)
#else
#define CV_HAS_FEATURE(x) 0
#endif
#if !defined(__SANITIZE_ADDRESS__) && !CV_HAS_FEATURE(address_sanitizer)
  EXPECT_LT(seconds, 2.0);
#else
  (void)seconds;  // sanitized builds are too slow for the bound
#endif
  h.stop();
}

// A long pattern that almost matches everywhere in a long text: the plain
// search compared up to its length at every place (a minute here, out of
// the Stop's reach); the results are those of the plain search.
TEST(ScriptStringSearch, LongPatternsAreFoundInLinearTime) {
  LibHarness h;
  ASSERT_TRUE(h.start());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(h.run("var s = 'a'; while (s.length < 1 << 20) s += s; var p = s.substring(0, 1 << 19), q = p + 'b';"
                  "print(s.indexOf(q), s.lastIndexOf(q), s.split(q).length, s.indexOf(p, 5), s.lastIndexOf(p),"
                  " s.lastIndexOf(p, 7), s.split(p).length)"),
            "-1 -1 1 5 524288 7 3");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if !defined(__SANITIZE_ADDRESS__) && !CV_HAS_FEATURE(address_sanitizer)
  EXPECT_LT(seconds, 5.0);
#else
  (void)seconds;
#endif
  EXPECT_EQ(
      h.run("function plain(s, p, from, down) {"
            "  for (var i = from; i >= 0 && i + p.length <= s.length; i += down ? -1 : 1)"
            "    if (s.substring(i, i + p.length) == p) return i;"
            "  return -1 }"
            "var seed = 7, bad = 0;"
            "function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n }"
            "for (var t = 0; t < 100; t++) {"
            "  var s = '', n = 600 + rnd(900); for (var i = 0; i < n; i++) s += rnd(10) ? 'a' : 'b';"
            "  var m = 256 + rnd(300), at = rnd(n - m + 1), p = s.substring(at, at + m);"
            "  if (rnd(3) == 0) { var k = rnd(m); p = p.substring(0, k) + 'c' + p.substring(k + 1) }"
            "  var from = rnd(n), last = rnd(n - m + 1);"
            "  if (s.indexOf(p, from) != plain(s, p, from, false) || s.lastIndexOf(p, last) != plain(s, p, last, true)"
            "      || s.lastIndexOf(p) != plain(s, p, n - m, true)) bad++ }"
            "print(bad)"),
      "0");
  h.stop();
}

// String memory counts against the runtime's limit: a runaway script ends
// with "out of memory" instead of taking the machine's.
TEST(ScriptStringGrowth, RunawayGrowthStopsAtTheLimit) {
  const char* cases[] = {
      "var s = 'x'; while (1) s += s;",
      "var s = 'x'; for (;;) s = s + s + 'y';",
      "Array(1e9).join()",
      "var a = [], k = 'xxxxxxxxxxxxxxxx'; for (var i = 0; i < 20; i++) k += k; for (;;) a[a.length] = k + a.length;",
      // A global replace's text, built outside the collector, is held to the
      // limit as it grows: it grew until the allocator threw and ended the
      // program.
      "var s = 'x'; while (s.length < 1048576) s += s; s.replace(/x/g, s)",
      "var s = 'x'; while (s.length < 1048576) s += s; s.replace(/x/g, function () { return s })",
      "var s = 'x'; while (s.length < 1048576) s += s; s.replace(/x/g, '$`')",
      // An apply's arguments, and the records its arguments object copies
      // them into when the call ends (none a thing of the collector): a
      // length of 10^8 took 14 GB of the machine's memory.
      "function f() { return arguments.length } var a = []; a.length = 8000000; f.apply(null, a)",
      "function f() { return arguments.length } var a = []; a.length = 1000000; f.apply(null, a)",
      // A function's text indented by 2^32 - 1 on every line: it grew until
      // the allocator threw and ended the program.
      "function f() { if (f) { return function () { return 1 } } } f.toString(4294967295)",
      "function f() { if (f) { return function () { return 1 } } } f.toString(100000000)",
  };
  for (const char* source : cases) {
    LibHarness h;
    ASSERT_TRUE(h.start(0, 32u << 20));
    EXPECT_EQ(h.run(source), "error: out of memory") << source;
    // The runtime stays usable once the script is gone.
    EXPECT_EQ(h.run("print('after')"), "after") << source;
    h.stop();
  }
}

// Under the growing limit a string larger than the room the last collection
// left is made as long as the ceiling allows: the page's 4 MB start once
// refused a string of a million units made by doubling or by appends.
TEST(ScriptStringGrowth, AStringPastTheStartingLimitIsMadeUpToTheCeiling) {
  const struct {
    const char* source;
    const char* out;
  } cases[] = {
      {"var s = 'x'; while (s.length < 4194304) s += s; print(s.length)", "4194304"},
      {"var s = ''; for (var i = 0; i < 1100000; i++) s += 'ab'; print(s.length)", "2200000"},
      {"var s = 'x'; while (1) s += s;", "error: out of memory"},
  };
  for (const auto& c : cases) {
    LibHarness h;
    ASSERT_TRUE(h.start(0, 4u << 20));
    ASSERT_TRUE(js_UseGrowingLimit(h.rt, 64u << 20));
    EXPECT_EQ(h.run(c.source), c.out) << c.source;
    EXPECT_EQ(h.run("print('after')"), "after") << c.source;
    h.stop();
  }
}

// A join whose separators alone could never fit under the ceiling is
// refused before it runs: under the growing limit it went on through the
// elements, raising the limit, until the ceiling (a minute and 8 GB of the
// machine's memory under the default one).
// The highest the limit was at any collection (before it is retuned).
uint32_t g_highestLimit = 0;
bool NoteHighestLimit(ScriptContext* cx, int status) {
  g_highestLimit = std::max(g_highestLimit, cx->runtime->gcMaxBytes);
  return js_RetuneGrowingLimit(cx, status);
}

TEST(ScriptStringGrowth, AJoinPastTheCeilingIsRefusedAtOnce) {
  for (const char* source : {"Array(4294967295).join()", "Array(4294967295).toString()", "Array(2e9).toSource()"}) {
    LibHarness h;
    ASSERT_TRUE(h.start(0, 4u << 20));
    ASSERT_TRUE(js_UseGrowingLimit(h.rt, 256u << 20));
    js_SetCollectorCallback(h.rt, NoteHighestLimit);
    g_highestLimit = 0;
    EXPECT_EQ(h.run(source), "error: out of memory") << source;
    js_Collect(h.cx);
    EXPECT_LT(g_highestLimit, 16u << 20) << source;
    EXPECT_EQ(h.run("print([1, 2].join('--'), [3, 4].toSource())"), "1--2 [3, 4]") << source;
    h.stop();
  }
}

}  // namespace
