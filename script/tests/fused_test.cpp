// Fused numeric runs: each function runs once as fused and once as the
// emitter made it (a debugger's trap puts it back), and both must print the
// same, on edge values and on the ways a run can be left.
#include "script/tests/compiler_fixture.h"

#include <string>
#include <vector>

#include "script/jsdbgapi.h"
#include "script/jsfuse.h"

namespace {

using scripttest::ScriptEngine;

int trapHits = 0;

int countingTrap(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue*, ScriptValue) {
  ++trapHits;
  return SCRIPT_TRAP_CONTINUE;
}

bool collectNow(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  js_ForceCollect(cx);
  *rval = SCRIPT_VOID;
  return true;
}

ScriptCode* scriptOf(ScriptEngine& e, const char* name) {
  ScriptValue v;
  if (!js_GetProperty(e.cx, e.global, js_AtomToId(js_AtomForBytes(e.cx, name, std::strlen(name), 0)), &v) ||
      !js_IsObject(v) || js_IsNull(v))
    return nullptr;
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(v)));
  return fun ? fun->script : nullptr;
}

// A trap on a function's first instruction: it is never fused.
bool unfuse(ScriptEngine& e, const char* name) {
  ScriptCode* script = scriptOf(e, name);
  return script && js_SetTrapAt(e.cx, script, script->code, countingTrap, SCRIPT_VOID);
}

// What an interrupt hook saw while a script ran: every step, and how many
// of them were fused (none should be: the hook needs the emitted code).
struct HookedRun {
  std::string output;
  int seen = 0, fused = 0;
};

int hookSeen = 0, hookFused = 0;

int countingHook(ScriptContext*, ScriptCode*, uint8_t* pc, ScriptValue*, void*) {
  ++hookSeen;
  if (*pc >= SCRIPT_FUSED_FIRST && *pc < SCRIPT_FUSED_END) ++hookFused;
  return 1;
}

HookedRun runUnderInterruptHook(ScriptEngine& e, const char* code) {
  HookedRun r;
  hookSeen = hookFused = 0;
  if (!js_SetInterruptHook(e.rt, countingHook, nullptr)) {
    r.output = "(no hook)";
    return r;
  }
  r.output = e.run(code);
  js_SetInterruptHook(e.rt, nullptr, nullptr);
  r.seen = hookSeen;
  r.fused = hookFused;
  return r;
}

// The text of -0 apart from 0's.
const char kShow[] = "function show(v) { return v === 0 && 1 / v < 0 ? '-0' : String(v); }\n";

struct Outputs {
  std::string fused, plain;
};

// Defines the functions, then runs each script of calls: fused, and again
// in a fresh engine with f unfused before its first run.
Outputs both(const std::string& defs, const std::vector<std::string>& calls) {
  Outputs out;
  for (int pass = 0; pass < 2; ++pass) {
    ScriptEngine e;
    EXPECT_TRUE(e.open());
    EXPECT_TRUE(js_BindFunction(e.cx, e.global, js_AtomForBytes(e.cx, "gc", 2, 0), collectNow, 0, 0));
    std::string defined = e.run(kShow + defs);
    EXPECT_EQ(defined, "");
    if (pass == 1) {
      EXPECT_TRUE(unfuse(e, "f"));
    }
    for (const std::string& c : calls) (pass == 0 ? out.fused : out.plain) += e.run(c);
    e.close();
  }
  return out;
}

TEST(FusedRunTest, EdgeValuesGiveTheUnfusedResults) {
  // Every run shape: a local's assignment, a value left on the stack, a
  // comparison with its jump; reads of locals, arguments and constants on
  // either side; the operators and negation.
  const std::string defs =
      "function f(a, b) {\n"
      "  var x = a * b, y = (a + 0.5) * b, z = 4 / (1 + a * a), w = a - b, v = b / a, u = -a;\n"
      "  var t = 3.7 * a * (1 - b), r = a / (b - b), q = 1 - (a - b) / 2;\n"
      "  var m = a < b, n = 2.5 >= a, k = a == b, j = (a * 2 != b + 1);\n"
      "  var s = show(a * b + 1);\n"
      "  if (a * 1 < b * 1) s += ' lt'; else s += ' ge';\n"
      "  if (a <= b) s += ' le';\n"
      "  if (a - 1 > 0.25) s += ' gt';\n"
      "  return [show(x), show(y), show(z), show(w), show(v), show(u), show(t), show(r), show(q), m, n, k, j, s]"
      ".join(' ');\n"
      "}\n";
  const char* const args[] = {
      "0, -1",        "-0, 0",         "0, 0",           "1, 0",
      "-1, -0",       "NaN, 1",        "1, NaN",         "Infinity, -Infinity",
      "Infinity, 0",  "1073741823, 1", "-1073741824, 2", "1073741823, 1073741823",
      "65536, 65536", "0.1, 0.2",      "1e308, 10",      "5e-324, 0.5",
      "'3', 2",       "2, '3'",        "'a', 1",         "undefined, 1",
      "null, 2",      "true, 2",       "[], 1",          "({valueOf: function() { return 6; }}), 2",
      "3, {}",
  };
  std::string calls;
  for (const char* a : args) calls += std::string("print(f(") + a + "));\n";
  Outputs out = both(defs, {calls});
  EXPECT_EQ(out.fused, out.plain);
  // And a few by value: -0 survives, an overflow becomes a double, zero
  // divisors give infinities and NaN.
  EXPECT_NE(out.fused.find("\n-0 "), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("1152921502459363300"), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("Infinity"), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("NaN"), std::string::npos) << out.fused;
  EXPECT_EQ(out.fused.find("E:"), std::string::npos) << out.fused;
}

TEST(FusedRunTest, ErrorsNameTheSameExpressions) {
  // Error reports regenerate the expression behind a value from the code,
  // also where a run starts or left its number.
  const std::string defs = "function f(a, b) { var x = a * 2 + b; if (a < 0) return x.p.q; return (a - b * 2).p.q; }\n";
  Outputs out = both(defs, {"f(1, 2);\n", "f(-1, 2);\n", "f('s', {});\n", "print(String(f).length > 0);\n"});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_NE(out.fused.find("(a - b * 2).p has no properties"), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("x.p has no properties"), std::string::npos) << out.fused;
}

TEST(FusedRunTest, ConversionsRunAsOftenAndFailAsTheyWould) {
  // An operand that is not a number leaves the run before anything is done:
  // its valueOf runs once per use, also when it fails.
  const std::string defs =
      "var calls = 0, seen = '';\n"
      "function f(o, n) {\n"
      "  var x = 1.5, y = 0;\n"
      "  for (var i = 0; i < n; i++) { y = y + x * 2; seen = show(y); x = o * x + 0.25; seen += ' ' + show(x); }\n"
      "  return show(x) + ' ' + show(y);\n"
      "}\n"
      "var counted = {valueOf: function() { calls++; return 1.5; }};\n"
      "var failing = {valueOf: function() { calls++; return noSuchFunction(); }};\n";
  Outputs out = both(defs, {"print(f(counted, 5), calls);\n", "print(f(2, 5), calls);\n", "f(failing, 3);\n",
                            "print(seen, calls);\n", "print(f('2', 3), f(undefined, 2), calls);\n"});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_NE(out.fused.find(" 5\n"), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("\nNaN NaN 8\n"), std::string::npos) << out.fused;
}

TEST(FusedRunTest, JumpsIntoARunAndLoopsAroundIt) {
  // The join after a conditional lies inside the run that starts in its
  // else arm; loops test integers and doubles, with int overflow, and keep
  // making integers long enough for a run to hand its place back.
  const std::string defs =
      "function f(c, a, b, d, e, n) {\n"
      "  var x = 0, s = 0, k = 0;\n"
      "  x = (c ? a : b) + d * e;\n"
      "  for (var i = 0; i < n; i++) { s += 4 / (1 + i * i); k = k + i; }\n"
      "  for (var j = n; j > 0.5; j = j - 0.75) s = s - j * 0.5;\n"
      "  var big = 1073741800, down = 0;\n"
      "  for (var m = 0; m < 40; m++) big = big + 1;\n"
      "  for (var q = -5; q <= n; q++) if (q >= -2) down = down - q * 0.5;\n"
      "  for (var r = n; r > -3; r--) down = down + r * 0.25;\n"
      "  return show(x) + ' ' + show(s) + ' ' + show(k) + ' ' + show(big) + ' ' + show(down);\n"
      "}\n";
  const std::string calls =
      "print(f(true, 1, 2, 3, 4, 10));\n"
      "print(f(false, 1, 2, 3, 4, 10));\n"
      "print(f(0, 1, 2.5, 0.5, 3, 30));\n"
      "print(f(1, 'x', 2, 3, 4, 3));\n"
      "print(f(false, 1, 'y', 3, 4, 3.5));\n"
      "print(f(false, 1, 2, 3, 4, NaN));\n"
      "print(f(false, 1, 2, 3, 4, '4'));\n";
  Outputs out = both(defs, {calls});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_EQ(out.fused.substr(0, out.fused.find('\n')), "13 " + out.fused.substr(3, out.fused.find('\n') - 3));
  EXPECT_NE(out.fused.find("1073741840"), std::string::npos) << out.fused;
}

TEST(FusedRunTest, CapturedLocalsKeepTheirOldNumbers) {
  // A local's double is written in place only while nothing else refers to
  // it: a closure's copy, eval's, a with block's, an array's and the
  // operand stack's keep theirs.
  const std::string defs =
      "function f(a) {\n"
      "  var x = a * 1.5, kept = [];\n"
      "  function g() { return x; }\n"
      "  for (var i = 0; i < 4; i++) {\n"
      "    x = x * 2 + 0.5;\n"
      "    kept.push(g());\n"
      "    x = x * 1.25;\n"
      "    kept.push(eval('x'));\n"
      "    x = x - 0.125;\n"
      "    with ({}) { kept.push(x); }\n"
      "    x = x / 3;\n"
      "    kept[kept.length] = x;\n"
      "    x = x + 0.0625;\n"
      "  }\n"
      "  var before = x + (x = x * 2 + 0.5, 0);\n"
      "  return kept.join(' ') + ' ' + before + ' ' + x;\n"
      "}\n";
  Outputs out = both(defs, {"print(f(1.25));\nprint(f(3));\n"});
  EXPECT_EQ(out.fused, out.plain);
}

TEST(FusedRunTest, CollectionsInTheMiddleOfALoop) {
  // Fresh doubles, spares and locals' own doubles across collections.
  const std::string defs =
      "function f(n) {\n"
      "  var x = 0.5, y = 0.25, s = 0, a = [];\n"
      "  for (var i = 0; i < n; i++) {\n"
      "    x = 3.7 * x * (1 - x);\n"
      "    y = (y + x) * 0.5;\n"
      "    s += x * y + 0.5;\n"
      "    if (i % 50 == 0) { gc(); a.push(x * 2 + 0.5); }\n"
      "  }\n"
      "  gc();\n"
      "  return show(s) + ' ' + a.join(',');\n"
      "}\n";
  Outputs out = both(defs, {"print(f(400));\nprint(f(3));\n"});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_EQ(out.fused.find("E:"), std::string::npos) << out.fused;
}

TEST(FusedRunTest, ScriptsGetRunsAndIntegerRunsHandBack) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.run("function f(n) { var s = 0.5; for (var i = 0; i < n; i++) s = s * 0.5 + 1; return s; }\n"
                  "function g(n) { var k = 0; for (var i = 0; i < n; i++) k = k * 2 + 1; return k; }\n"
                  "print(f(3), g(3));\n"),
            "1.8125 7\n");
  ScriptCode* f = scriptOf(e, "f");
  ScriptCode* g = scriptOf(e, "g");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(g, nullptr);
  auto runs = [](ScriptCode* script) {
    int n = 0;
    for (uint8_t* pc = script->code; pc < script->code + script->length; pc += js_InstructionLength(pc))
      if (*pc >= SCRIPT_FUSED_RUN_GETVAR && *pc <= SCRIPT_FUSED_RUN_ZERO) ++n;
    return n;
  };
  EXPECT_EQ(f->dispatch, SCRIPT_DISPATCH_FUSED);
  // The code itself is as it was: the regenerated source is the same.
  EXPECT_EQ(e.run("print(f);\n"),
            "\nfunction f(n) {\n    var s = 0.5;\n    for (var i = 0; i < n; i++) {\n        s = s * 0.5 + 1;\n    }\n "
            "   return s;\n}\n\n");
  EXPECT_EQ(runs(f), 1);  // the local's assignment; the loop's test is no run
  EXPECT_EQ(runs(g), 1);
  // Integers, time after time: g's run goes back to its instructions.
  EXPECT_EQ(e.run("print(g(30));\n"), "1073741823\n");
  EXPECT_EQ(runs(g), 0);
  EXPECT_EQ(e.run("print(g(31), f(40));\n"), "2147483647 1.9999999999986358\n");
  e.close();
}

TEST(FusedRunTest, ATrapSetWhileTheLoopRunsIsHit) {
  // A native called from inside the loop sets a trap in the running
  // function: from then on it runs its own instructions, traps and all.
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  static ScriptEngine* current;
  current = &e;
  auto setTrap = [](ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) -> bool {
    ScriptCode* script = scriptOf(*current, "f");
    *rval = SCRIPT_VOID;
    // The loop's test: the first comparison in the code.
    for (uint8_t* pc = script->code; pc < script->code + script->length; pc += js_InstructionLength(pc))
      if (*pc == JSOP_LT) return js_SetTrapAt(cx, script, pc, countingTrap, SCRIPT_VOID);
    return false;
  };
  ASSERT_TRUE(js_BindFunction(e.cx, e.global, js_AtomForBytes(e.cx, "settrap", 7, 0), setTrap, 0, 0));
  trapHits = 0;
  EXPECT_EQ(e.run("function f(n) {\n"
                  "  var s = 0.5;\n"
                  "  for (var i = 0; i < n; i++) { s = s * 1.5 + 0.25; if (i == 2) settrap(); }\n"
                  "  return s;\n"
                  "}\n"
                  "print(f(6));\n"),
            "10.890625\n");
  // The tests after the trap was set: i = 3, 4, 5 and the last.
  EXPECT_EQ(trapHits, 4);
  EXPECT_EQ(scriptOf(e, "f")->dispatch, SCRIPT_DISPATCH_PLAIN);
  e.close();
}

TEST(FusedRunTest, AnInterruptHookSeesTheEmittedCode) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.run("function f(n) { var s = 0.5; for (var i = 0; i < n; i++) s = s * 1.5 + 0.25; return s; }\n"
                  "print(f(2));\n"),
            "1.75\n");
  HookedRun hooked = runUnderInterruptHook(e, "print(f(3));\n");
  EXPECT_EQ(hooked.output, "2.875\n");
  EXPECT_GT(hooked.seen, 20);
  EXPECT_EQ(hooked.fused, 0);
  e.close();
}

TEST(FusedRunTest, LoopStepsAtTheIntegerEdgeAndStepsThatAreRead) {
  // From one run to the next through the loop's step: a step past the
  // largest tagged integer, a step whose value is read, a step on a double,
  // and loops that end there or one later.
  const std::string defs =
      "function f(from, n) {\n"
      "  var s = 0.5, c = 0, k = 0;\n"
      "  for (var i = from; i < n; i++) { s = s * 0.5 + 0.25; c = c * 0.5 + 1.5; }\n"
      "  for (var j = from; j < n; j++) { s = s * 0.75 + 0.125; k = j++ * 0.5; }\n"
      "  for (var m = from + 0.5; m < n; m++) { s = s * 0.5 + m; }\n"
      "  var last = n - 1;\n"
      "  for (var p = from; p <= last; p++) { c = c * 0.25 + p; }\n"
      "  return show(s) + ' ' + show(c) + ' ' + show(k) + ' ' + i + ' ' + j + ' ' + m + ' ' + p;\n"
      "}\n";
  const char* const args[] = {"0, 5",
                              "1073741818, 1073741823",
                              "1073741818, 1073741824",
                              "1073741820, 1073741830",
                              "-1073741826, -1073741820",
                              "3, 3",
                              "2.5, 7",
                              "0, 'x'"};
  std::string calls;
  for (const char* a : args) calls += std::string("print(f(") + a + "));\n";
  Outputs out = both(defs, {calls});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_NE(out.fused.find(" 1073741824 1073741824 1073741824.5 1073741824\n"), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find(" 1073741830 1073741830 1073741830.5 1073741830\n"), std::string::npos) << out.fused;
}

TEST(FusedRunTest, AddsToALocalAtTheIntegerEdgeAndOnOtherValues) {
  // A local's sum put back in it: by a local, an argument, a constant and
  // one; past the largest and below the smallest tagged integer; on
  // doubles, -0, NaN, strings and objects; with the local read by a
  // closure and a collection inside the loop, and a local that owned a
  // double going to integers and back.
  const std::string defs =
      "var calls = 0;\n"
      "function f(a, b, n) {\n"
      "  var x = a, y = b, z = a, w = a, kept = [];\n"
      "  function g() { return w; }\n"
      "  for (var i = 0; i < n; i++) {\n"
      "    x += y; z = z + 1; w += 700; y += b;\n"
      "    kept.push(g());\n"
      "    if (i == 1) gc();\n"
      "  }\n"
      "  var d = a * 0.5 + 0.25;\n"
      "  d = d * 0; d += 3; d = d * 0.5 + 0.125; d += 1;\n"
      "  return [show(x), show(y), show(z), show(w), show(d), kept.join(',')].join(' ');\n"
      "}\n"
      "var counted = {valueOf: function() { calls++; return 2; }};\n";
  const char* const args[] = {
      "0, 1, 4",
      "1073741820, 1, 4",
      "1073741823, 1073741823, 2",
      "-1073741822, -1, 4",
      "-1073741824, 0, 1",
      "-0, 0, 2",
      "-0, -0, 2",
      "0.5, 0.25, 3",
      "NaN, 1, 2",
      "1, Infinity, 2",
      "'s', 1, 2",
      "1, 's', 2",
      "counted, 1, 2",
      "1, counted, 2",
      "undefined, 1, 1",
      "null, true, 2",
  };
  std::string calls;
  for (const char* a : args) calls += std::string("print(f(") + a + "), calls);\n";
  Outputs out = both(defs, {calls});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_EQ(out.fused.find("E:"), std::string::npos) << out.fused;
  // Sums that leave the tagged integers are exact doubles; -0 stays.
  EXPECT_NE(out.fused.find("\n1073741830 5 1073741824 1073744620 "), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("\n-1073741832 -5 -1073741818 -1073739022 "), std::string::npos) << out.fused;
  EXPECT_NE(out.fused.find("\n-0 -0 2 1400 "), std::string::npos) << out.fused;

  // The adds are fused where both reads are plain, and nowhere else.
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.run("function h(a, n) { var s = 0, t = 0; for (var i = 0; i < n; i++) { s += i; t += a; s = s + 1; "
                  "t = s + 2; } return s + ' ' + t; }\nprint(h(3, 5));\n"),
            "15 17\n");
  ScriptCode* h = scriptOf(e, "h");
  ASSERT_NE(h, nullptr);
  int adds = 0;
  for (uint8_t* pc = h->code; pc < h->code + h->length; pc += js_InstructionLength(pc))
    if (*pc == SCRIPT_FUSED_ADD_TO_VAR) ++adds;
  EXPECT_EQ(adds, 3);  // t = s + 2 puts the sum in another local
  // Under an interrupt hook the same, instruction by instruction.
  HookedRun hooked = runUnderInterruptHook(e, "print(h(3, 5));\n");
  EXPECT_EQ(hooked.output, "15 17\n");
  EXPECT_EQ(hooked.fused, 0);
  e.close();
}

TEST(FusedRunTest, PairsOfReadsKeepWhatMadeEachValue) {
  // Error reports regenerate each operand from the instruction that made
  // it, the second read of a pair included; a loop jumps back between the
  // pair's reads, and a local changed in between is read afresh.
  const std::string defs =
      "function f(a, b) {\n"
      "  var o = a, k = b, s = '', i = 0, j = 1;\n"
      "  for (var n = 0; n < 3; n++) { s += o[k]; s += ' ' + String(i) + String(j); j = i; i = n; }\n"
      "  do { s += ' ' + String(i) + String(j); } while (--i > 0);\n"
      "  return s + ' ' + o[k].q;\n"
      "}\n"
      "function g(a, b, c, d) { var x = c, y = d; return x[y.q] + a[b.q] + x[b.q] + a[y.q]; }\n";
  Outputs out = both(defs, {"print(f([5, 6], 1));\n", "print(f({x: {q: 2}}, 'x'));\n", "f(null, 1);\n", "f({}, 'y');\n",
                            "print(g([4, 5], {q: 1}, [6, 7], {q: 0}));\n", "g([1], {q: 0}, [1], null);\n",
                            "g([1], null, [1], {q: 0});\n"});
  EXPECT_EQ(out.fused, out.plain);
  EXPECT_EQ(out.fused,
            "6 016 006 10 21 11 undefined\n"
            "[object Object] 01[object Object] 00[object Object] 10 21 11 2\n"
            "E:null has no properties\n"
            "E:o[k] has no properties\n"
            "22\n"
            "E:y has no properties\n"
            "E:b has no properties\n");

  ScriptEngine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.run(defs + "print(f([7], 0), g([3], {q: 0}, [3], {q: 0}));\n"), "7 017 007 10 21 11 undefined 12\n");
  int pairs = 0;
  for (const char* name : {"f", "g"}) {
    ScriptCode* script = scriptOf(e, name);
    ASSERT_NE(script, nullptr);
    for (uint8_t* pc = script->code; pc < script->code + script->length; pc += js_InstructionLength(pc))
      if (*pc >= SCRIPT_FUSED_READS_VAR_VAR && *pc <= SCRIPT_FUSED_READS_ARG_ARG) ++pairs;
  }
  EXPECT_EQ(pairs, 7);  // s += o[k] (two), o[k].q, and g's four of locals and arguments
  // Under an interrupt hook the same, instruction by instruction.
  HookedRun hooked = runUnderInterruptHook(e, "print(f([7], 0), g([3], {q: 0}, [3], {q: 0}));\n");
  EXPECT_EQ(hooked.output, "7 017 007 10 21 11 undefined 12\n");
  EXPECT_GT(hooked.seen, 100);
  EXPECT_EQ(hooked.fused, 0);
  e.close();
}

bool pokedNow(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  *rval = cx->runtime->gcPoke ? SCRIPT_TRUE : SCRIPT_FALSE;
  return true;
}

TEST(FusedRunTest, ALocalLettingGoOfAThingAsksForACollection) {
  // A collection only runs when something may have become garbage since
  // the last: a run's assignment that drops a string, an object or a
  // double says so, one that writes a local's own double in place need not.
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  ASSERT_TRUE(js_BindFunction(e.cx, e.global, js_AtomForBytes(e.cx, "gc", 2, 0), collectNow, 0, 0));
  ASSERT_TRUE(js_BindFunction(e.cx, e.global, js_AtomForBytes(e.cx, "poked", 5, 0), pokedNow, 0, 0));
  EXPECT_EQ(e.run("function f(a, b) {\n"
                  "  var s = 'text' + a, o = {}, d = a * 0.5 + 0.25;\n"
                  "  var out = '';\n"
                  "  gc(); s = a * 2 + 1; out += poked();\n"
                  "  gc(); o = a * 0.5 + 0.25; out += ' ' + poked();\n"
                  "  gc(); d = b * 2 + 1; out += ' ' + poked();\n"
                  "  return out + ' ' + s + ' ' + o + ' ' + d;\n"
                  "}\n"
                  "print(f(3, 4));\n"),
            "true true true 7 1.75 9\n");
  e.close();
}

}  // namespace
