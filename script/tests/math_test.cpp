/*
 * Exercises the Math functions from two sides: natives looked up by name and called straight from
 * C++, and script text run through the engine. The direct calls share a helper that lays out the
 * argument array by hand, and the results are checked for value, sign of zero and integer form.
 * The random generator has tests of its own: its state belongs to a runtime, and seeding it again
 * restarts the sequence.
 */
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "fixture.h"
#include "script/jsmath.h"
#include "scriptrun.h"

namespace {

class MathTest : public EngineTest {
 public:
  ScriptValue num(double d) {
    ScriptValue v;
    EXPECT_TRUE(js_MakeNumberValue(cx, d, &v));
    return v;
  }
  // The native's argument pointer starts at slot 2, after two null slots, and four undefined slots
  // follow the arguments. For sin with no arguments the array has 6 slots and argc is 0, so a
  // native that reads its first argument anyway finds undefined inside the array.
  ScriptValue call(const char* name, std::vector<ScriptValue> args) {
    std::vector<ScriptValue> stack{SCRIPT_NULL, SCRIPT_NULL};
    stack.insert(stack.end(), args.begin(), args.end());
    stack.resize(stack.size() + 4, SCRIPT_VOID);
    ScriptValue rval = SCRIPT_VOID;
    ScriptNative fn = js_MathFunction(name);
    EXPECT_NE(fn, nullptr) << name;
    EXPECT_TRUE(fn(cx, global, unsigned(args.size()), stack.data() + 2, &rval)) << name;
    return rval;
  }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct MathCase {
  const char* name;
  std::vector<double> args;
  double want;
  bool integer;  // the result comes back as an integer value
};

// max and min weigh only their first two arguments: max of 1, 2, 5 is 2. Of a NaN and a 1, the
// second one wins. Negative zero, as from ceil of -0.5, must come back as a double, since an
// integer value has no signed zero.
const MathCase kCases[] = {
    {"abs", {-3}, 3, true},        {"abs", {-0.0}, -0.0, false},
    {"abs", {-kInf}, kInf, false}, {"floor", {2.7}, 2, true},
    {"floor", {-0.5}, -1, true},   {"ceil", {-0.5}, -0.0, false},
    {"round", {2.5}, 3, true},     {"round", {-2.5}, -2, true},
    {"round", {-0.6}, -1, true},   {"round", {kNaN}, kNaN, false},
    {"max", {kNaN, 1}, 1, true},   {"max", {1, kNaN}, kNaN, false},
    {"min", {kNaN, 1}, 1, true},   {"min", {1, kNaN}, kNaN, false},
    {"max", {1, 2, 5}, 2, true},   {"min", {3, 2, -5}, 2, true},
    {"max", {}, kNaN, false},      {"min", {-kInf, kInf}, -kInf, false},
    {"sqrt", {-1}, kNaN, false},   {"sqrt", {16}, 4, true},
    {"pow", {2, 10}, 1024, true},  {"pow", {kNaN, 0}, 1, true},
    {"log", {0}, -kInf, false},    {"exp", {kInf}, kInf, false},
    {"exp", {-kInf}, 0, true},     {"atan2", {1, 1}, M_PI / 4, false},
    {"sin", {}, kNaN, false},      {"cos", {0}, 1, true},
    {"tan", {0}, 0, true},         {"asin", {2}, kNaN, false},
    {"acos", {1}, 0, true},        {"atan", {kInf}, M_PI / 2, false},
};

TEST_F(MathTest, FunctionsAtTheirEdges) {
  for (const auto& c : kCases) {
    std::vector<ScriptValue> args;
    for (double a : c.args) args.push_back(num(a));
    ScriptValue r = call(c.name, args);
    EXPECT_EQ(js_IsInt(r), c.integer) << c.name;
    double got;
    ASSERT_TRUE(js_ConvertToNumber(cx, r, &got));
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.name;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
      // -0.0 compares equal to 0.0, so a lost sign shows only here.
      EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.name << " sign";
    }
  }
  // Arguments convert like numbers do.
  EXPECT_EQ(call("abs", {str("-7")}), js_IntValue(7));
  EXPECT_EQ(text(call("toSource", {})), "Math");
}

TEST_F(MathTest, GeneratorFollowsThe48BitSequence) {
  js_StartRandom(rt);
  js_SetRandomSeed(rt, 0);
  // The first 32 bits of the sequence seeded with 0.
  EXPECT_EQ(int32_t(uint32_t(js_NextRandomBits(rt, 32))), -1155484576);
  // The same seed must restart the sequence, so the two first draws have to be exactly equal.
  js_SetRandomSeed(rt, 42);
  double a = js_NextRandomDouble(rt);
  js_SetRandomSeed(rt, 42);
  EXPECT_EQ(js_NextRandomDouble(rt), a);

  // Many draws stay in [0, 1) and differ.
  std::set<double> seen;
  for (int i = 0; i < 10000; ++i) {
    double d = js_NextRandomDouble(rt);
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    seen.insert(d);
  }
  // Leaves room for up to 9 repeats among the 10000 draws.
  EXPECT_GT(seen.size(), 9990u);
}

TEST_F(MathTest, RandomStartsLazilyFromTheClock) {
  ScriptRuntime* other = js_StartRuntime(1 << 20);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(rt->rngInitialized);
  ScriptValue r = call("random", {});
  EXPECT_TRUE(rt->rngInitialized);
  double d;
  ASSERT_TRUE(js_ConvertToNumber(cx, r, &d));
  EXPECT_GE(d, 0.0);
  EXPECT_LT(d, 1.0);
  // Two runtimes seeded from the same millisecond agree.
  js_StartRandom(other);
  // The draws below alternate between the runtimes; state shared by both would put the second draw
  // of a pair one step ahead.
  js_SetRandomSeed(rt, 1234567);
  js_SetRandomSeed(other, 1234567);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(js_NextRandomDouble(rt), js_NextRandomDouble(other));
  js_EndRuntime(other);
}

class MathScriptTest : public ScriptRunTest {};

TEST_F(MathScriptTest, ScriptsSeeTheObject) {
  // Dividing 1 by the result makes a negative zero visible as -Infinity. Assigning to PI is
  // ignored without an error.
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"Math.round(-2.5) + ' ' + Math.round(2.5) + ' ' + Math.round(-0.6)", "-2 3 -1"},
      {"Math.max(NaN, 1) + ' ' + Math.max(1, NaN) + ' ' + Math.max(1, 2, 3)", "1 NaN 2"},
      {"1 / Math.abs(-0)", "-Infinity"},
      {"Math.PI + ' ' + Math.E + ' ' + Math.SQRT1_2", "3.141592653589793 2.718281828459045 0.7071067811865476"},
      {"Math.PI = 3; Math.PI", "3.141592653589793"},
      {"delete Math.E", "false"},
      {"var r = Math.random(); r >= 0 && r < 1", "true"},
      {"Math.toSource()", "Math"},
      {"Math.sqrt(-1) + ' ' + Math.pow(2, 0.5) * Math.pow(2, 0.5)", "NaN 2.0000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.want) << c.source;
}

}  // namespace
