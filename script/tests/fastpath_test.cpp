// The interpreter's and collector's short paths for numbers must keep the
// general paths' results and bookkeeping.
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "script/jsdbgapi.h"
#include "script/jsfun.h"
#include "script/jsopcode.h"
#include "script/jsscript.h"
#include "scriptrun.h"

namespace {

using ScriptDoubleThings = EngineTest;

// Doubles from the short path interleave with other things across chunk
// boundaries; each keeps its own flag byte and survives while rooted.
TEST_F(ScriptDoubleThings, ShortPathKeepsFlagsPairedAcrossChunks) {
  std::vector<double*> doubles;
  std::vector<double> values;
  std::vector<ScriptObject*> objects;
  uint32_t before = rt->gcBytes;
  for (int i = 0; i < 3000; ++i) {
    if (i % 7 == 3) {
      ScriptObject* o = js_MakeObject(cx, &kPlainClass, nullptr, nullptr);
      ASSERT_NE(o, nullptr);
      ASSERT_TRUE(js_LockThing(cx, o));
      objects.push_back(o);
    } else {
      double* d = js_MakeDouble(cx, i + 0.25);
      ASSERT_NE(d, nullptr);
      ASSERT_TRUE(js_LockThing(cx, d));
      doubles.push_back(d);
      values.push_back(i + 0.25);
    }
  }
  EXPECT_EQ(rt->gcBytes - before, 3000u * SCRIPT_THING_ACCOUNT);
  EXPECT_EQ(cx->newborn[SCRIPT_GC_TYPE_DOUBLE], doubles.back());
  EXPECT_GE(js_CollectorChunkCount(rt), 3u);
  js_ForceCollect(cx);
  for (size_t k = 0; k < doubles.size(); ++k) {
    uint8_t* f = js_ThingFlags(rt, doubles[k]);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f & SCRIPT_GC_TYPE_MASK, SCRIPT_GC_TYPE_DOUBLE) << k;
    EXPECT_EQ(*doubles[k], values[k]) << k;
  }
  for (ScriptObject* o : objects) EXPECT_EQ(*js_ThingFlags(rt, o) & SCRIPT_GC_TYPE_MASK, SCRIPT_GC_TYPE_OBJECT);
  // Unlocked, they are freed and their things reused.
  for (double* d : doubles) ASSERT_TRUE(js_UnlockThing(cx, d));
  js_ForceCollect(cx);
  double* again = js_MakeDouble(cx, 7.5);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*js_ThingFlags(rt, again), SCRIPT_GC_TYPE_DOUBLE);
  EXPECT_EQ(*again, 7.5);
  for (ScriptObject* o : objects) ASSERT_TRUE(js_UnlockThing(cx, o));
}

using ScriptClosureNames = ScriptRunTest;

// A closure frame without its call object answers names as the call object
// would, also while the Call prototype or its global binding change.
TEST_F(ScriptClosureNames, PrototypeOfPutOffCallObjectFollowsChanges) {
  EXPECT_EQ(run("var q = 'outer';"
                "function mk() { return function () { return q; }; }"
                "var f = mk(), r = [f(), f()];"
                "Call.q = 'proto'; r.push(f());"
                "delete Call.q; r.push(f());"
                "var saved = Call; Call = {q: 'other'}; r.push(f());"
                "Call = saved; r.push(f());"
                "function Ctor() {} Ctor.prototype = {q: 'ctor'}; Call = Ctor; r.push(f());"
                "Ctor.prototype = {q: 'ctor2'}; r.push(f());"
                "Call = saved; r.push(f()); r.join()"),
            "outer,outer,proto,outer,other,outer,ctor,ctor2,outer");
}

// Results the machine's truncation cannot represent, or represents with its
// fixed out-of-range answer, never pass for tagged integers.
TEST(ScriptTaggedInts, TruncationEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double d;
    bool isInt;
  } cases[] = {{-2147483648.0, false},
               {2147483648.0, false},
               {-2147483649.0, false},
               {inf, false},
               {-inf, false},
               {1e300, false},
               {-1073741824.0, false},
               {-1073741823.0, true},
               {1073741823.0, true},
               {-0.0, false},
               {0.0, true},
               {-7.0, true},
               {0.75, false},
               {1073741822.5, false},
               {536870912.0, true},
               {4.9406564584124654e-324, false},
               {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    int32_t i = 12345;
    EXPECT_EQ(js_DoubleIsTaggedInt(c.d, &i), c.isInt) << c.d;
    if (c.isInt) {
      EXPECT_EQ(double(i), c.d) << c.d;
    }
  }
}

using ScriptArithmetic = ScriptRunTest;

// Arithmetic on local integers and doubles (the interpreter's short paths)
// keeps negative zero, overflow into doubles, division by zero and the
// conversions of other operands.
TEST_F(ScriptArithmetic, ShortPathsKeepNumberRules) {
  EXPECT_EQ(
      run("function f() {"
          "  var z = 0, m = -5, big = 1073741823, h = 0.5, n = -0.5, u;"
          "  var r = [];"
          "  function show(v) { return v === 0 ? (1 / v > 0 ? \"+0\" : \"-0\") : String(v); }"
          "  r.push(show(z * m), show(m % 5), show(m * z), show(z - z), show(n * z), show(h % h));"
          "  r.push(big + 1, big * 2, -big - 2, big - -1, big % 1000, m % 3, 7 % -3, 7.5 % 2, -7.5 % 2);"
          "  r.push(1 / z, -1 / z, 1 / (m * z), z / z, h / z, n / z, h / h, 3 / 4, 6 / 3);"
          "  r.push(h + 1, h - 1, h * 4, 1 + h, 2.5 - h, 1.5 * h, u + 1, \"a\" - 1, \"3\" * h, null + h, true * h);"
          "  r.push(5 % z, h % z, 5.5 % 0.25, m % 0.5);"
          "  return r.join(\" \");"
          "}"
          "f()"),
      "-0 -0 -0 +0 -0 +0 1073741824 2147483646 -1073741825 1073741824 823 -2 1 1.5 -1.5 Infinity -Infinity "
      "-Infinity NaN Infinity -Infinity 1 0.75 2 1.5 -0.5 2 1.5 2 0.75 NaN NaN 1.5 0.5 0.5 NaN NaN 0 0");
}

int gBranches = 0;

// Comparisons that feed a conditional jump decide it directly: the answers
// of every operand kind, and backward jumps still reach the branch
// callback, which may stop the loop.
TEST_F(ScriptArithmetic, ComparisonsFeedingJumps) {
  EXPECT_EQ(run("function g() {"
                "  var vals = [0, 1, -1, 0.5, NaN, undefined, null, '1', 'b', true], out = '';"
                "  for (var i = 0; i < vals.length; i++) {"
                "    var x = vals[i], y = 0.75;"
                "    if (x < y) out += 'a'; if (x <= y) out += 'b'; if (x > y) out += 'c'; if (x >= y) out += 'd';"
                "    if (!(x < 1)) out += 'e'; out += '|';"
                "  }"
                "  return out;"
                "}"
                "g()"),
            "ab|cde|ab|ab|e|e|ab|cde|e|cde|");
  gBranches = 0;
  cx->branchCallback = [](ScriptContext*, ScriptCode*) { return ++gBranches < 1000; };
  EXPECT_EQ(run("var i = 0; do { i++; } while (i < 5); i"), "5");
  EXPECT_EQ(gBranches, 4);
  gBranches = 0;
  cx->branchCallback = [](ScriptContext*, ScriptCode*) { return ++gBranches < 3; };
  run("var j = 0; do { j++; } while (j < 50);");
  EXPECT_EQ(run("j"), "3");
  // The same for equalities decided without a conversion.
  gBranches = 0;
  cx->branchCallback = [](ScriptContext*, ScriptCode*) { return ++gBranches < 1000; };
  EXPECT_EQ(run("var n = 0, o = {}, c = o; do { n++; if (n == 4) c = null; } while (c != null); n"), "4");
  EXPECT_EQ(gBranches, 3);
  gBranches = 0;
  cx->branchCallback = [](ScriptContext*, ScriptCode*) { return ++gBranches < 3; };
  run("var k = 0, d = {}; do { k++; } while (d != null);");
  EXPECT_EQ(run("k"), "3");
  cx->branchCallback = nullptr;
}

bool forceCollect(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  js_ForceCollect(cx);
  *rval = SCRIPT_VOID;
  return true;
}

// A fresh result assigned to a local may be written into the double the
// local holds, when nothing else can refer to that double: every way of
// sharing it (another local, a property, an element, an argument, a stack
// operand, a closure, the function's variable property) keeps the shared
// value, and a collection in between drops the freed spare.
TEST_F(ScriptArithmetic, LocalDoublesReusedOnlyWhenUnshared) {
  ASSERT_TRUE(js_BindFunction(cx, global, js_AtomForBytes(cx, "gc", 2, 0), forceCollect, 0, 0));
  EXPECT_EQ(run("var keep;"
                "function sink(v) { keep = v; return 0; }"
                "function f(a, b) {"
                "  var x, y, z, c, o = {}, arr = [], r = [];"
                "  x = a * b; y = x; x = x * 2; r.push(x, y);"
                "  x = a * b; o.p = x; x = x * 3; r.push(x, o.p);"
                "  x = a * b; sink(x); x = x * 4; r.push(x, keep);"
                "  x = a * b; arr[0] = x; x = x + 1; r.push(x, arr[0]);"
                "  x = a * b; c = [x, (x = x * 5, 0)]; r.push(x, c[0]);"
                "  x = a * b; z = x + (x = x * 5, 0); r.push(x, z);"
                "  x = a * b; var get = function () { return x; }; z = get(); x = x * 6; r.push(x, z, get());"
                "  x = a * b; y = f.x; x = x * 7; r.push(x, y);"
                "  x = a * b; z = x * 1; x = z * 2; z = z + 0.25; r.push(x, z);"
                "  for (var i = 0; i < 3; i++) { x = x * 1.5; gc(); y = b * 3.5; }"
                "  r.push(x, y);"
                "  return r.join(\" \");"
                "}"
                "f(1.25, 3)"),
            "7.5 3.75 11.25 3.75 15 3.75 4.75 3.75 18.75 3.75 18.75 3.75 22.5 3.75 22.5 26.25 3.75 7.5 4 25.3125 10.5");
}

// Arithmetic whose result an assignment statement takes straight into the
// local's own double: results that turn integral, -0, NaN and infinite
// values leave and re-enter that form, the assigned local may be an operand
// or the completion value, and the two sides of a product of two sums give
// back their temporaries without disturbing the values still in use.
TEST_F(ScriptArithmetic, AssignmentsTakeResultsInPlace) {
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"var x = 0.5, r = []; for (var i = 0; i < 6; i++) { x = x * 3; r.push(x); } return r.join(' ');",
       "1.5 4.5 13.5 40.5 121.5 364.5"},
      {"var x = 0.25, r = []; for (var i = 0; i < 4; i++) { x = x * 2; r.push(x); x = x + 0.5; } return r.join(' ');",
       "0.5 2 5 11"},
      {"var x = 0.5, r = []; x = x - 0.5; r.push(1 / x); x = x * -1.5; r.push(1 / x); x = x - 0.5; r.push(x);"
       "x = x / 0; r.push(x); x = x - x; r.push(x); x = 0.1 * 3; r.push(x); return r.join(' ');",
       "Infinity -Infinity -0.5 -Infinity NaN 0.30000000000000004"},
      {"var a = 0.5, b = 0.25, s = 0.125; for (var i = 0; i < 3; i++) { s = (a + s) * (b + s); a = a * 1.5; }"
       "return [a, b, s].join(' ');",
       "1.6875 0.25 1.164203703403473"},
      {"var x = 1.5, y; for (var i = 0; i < 3; i++) { x = x * x; y = x; } x = x + 1; return [x, y].join(' ');",
       "26.62890625 25.62890625"},
      {"var s = 0.5, t = 0; for (var i = 0; i < 4; i++) { s += i * 0.25; t -= s; } return s + ' ' + t;", "2 -4.5"},
      {"var x = 0.5; x = x * 0.5; x = x * 0.5;", "undefined"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(std::string("(function () {") + c.body + "})()"), c.expected) << c.body;
  }
}

int gSetsSeen = 0;
int countSets(ScriptContext*, ScriptCode*, uint8_t* pc, ScriptValue*, void*) {
  if (*pc == JSOP_SETVAR) ++gSetsSeen;
  return 1;
}

// An installed hook sees each assignment as its own instruction, so the
// in-place store is left to the set.
TEST_F(ScriptArithmetic, HookSeesAssignmentsOfArithmetic) {
  EXPECT_EQ(run("function f(n) { var x = 0.5; for (var i = 0; i < n; i++) { x = x * 1.5; } return x; }"
                "f(1)"),
            "0.75");
  gSetsSeen = 0;
  ASSERT_TRUE(js_SetInterruptHook(rt, countSets, nullptr));
  EXPECT_EQ(run("f(6)"), "5.6953125");
  js_ClearInterruptHook(rt, nullptr, nullptr);
  EXPECT_EQ(gSetsSeen, 2 + 6);  // x and i, then x once per iteration
}

using ScriptPrototypeGets = ScriptRunTest;

// Reads that find a name on the prototype through the cache follow
// shadowing, replacement, deletion and a changed prototype.
TEST_F(ScriptPrototypeGets, FollowShadowingAndChanges) {
  EXPECT_EQ(run("function P() { this.own = 1; }"
                "P.prototype.m = function () { return 'proto'; };"
                "var o = new P(), r = [];"
                "for (var i = 0; i < 2; i++) r.push(o.m());"
                "o.m = function () { return 'own'; }; r.push(o.m());"
                "delete o.m; r.push(o.m());"
                "P.prototype.m = 'value'; r.push(o.m);"
                "delete P.prototype.m; r.push(typeof o.m);"
                "P.prototype.m = 7; r.push(o.m);"
                "o.__proto__ = {m: 'other'}; r.push(o.m);"
                "var q = new P(); r.push(q.m, q.toString === Object.prototype.toString);"
                "r.join()"),
            "proto,proto,own,proto,value,undefined,7,other,7,true");
}

// Names whose cache entries share a slot for every object (their ids agree
// in the bits the slot is taken from): a hit answers only the name the slot
// was filled under, for a present name and for an absent one, through gets,
// sets, deletion and re-adding, and for global names.
TEST_F(ScriptPrototypeGets, NamesSharingACacheSlotKeepTheirOwnAnswers) {
  std::map<unsigned, std::vector<std::string>> bySlot;
  std::vector<std::string> same;
  cx->gcDisabled++;  // the ids are the atoms' addresses
  for (int i = 0; i < 50000 && same.empty(); ++i) {
    std::string n = "n" + std::to_string(i);
    auto& names = bySlot[js_PropertyCacheIndex(nullptr, id(n.c_str()))];
    names.push_back(n);
    if (names.size() == 3) same = names;
  }
  ASSERT_EQ(same.size(), 3u);
  for (const auto& n : same) ASSERT_NE(js_AtomForBytes(cx, n.c_str(), n.size(), SCRIPT_ATOM_PINNED), nullptr);
  cx->gcDisabled--;
  std::string a = same[0], b = same[1], c = same[2];
  std::string source = "var o = {}, r = []; o." + a + " = 1; o." + b + " = 2;" +
                       "for (var i = 0; i < 2; i++) r.push(o." + a + ", o." + b + ", typeof o." + c + ");" + "o." + b +
                       " = 3; r.push(o." + a + ", o." + b + ");" + "delete o." + a + "; r.push(typeof o." + a + ", o." +
                       b + "); o." + a + " = 4; r.push(o." + a + ", o." + b + ", typeof o." + c + ");" + "var " + a +
                       " = 'ga', " + b + " = 'gb'; r.push(" + a + ", " + b + ", typeof " + c + ", " + a + "); r.join()";
  EXPECT_EQ(run(source), "1,2,undefined,1,2,undefined,1,3,undefined,3,4,3,undefined,ga,gb,undefined,ga") << source;
}

int gTrapped = 0;
int resumeTrap(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval, ScriptValue) {
  ++gTrapped;
  *rval = js_IntValue(js_TrapSavedOp(cx, script, pc));
  return SCRIPT_TRAP_CONTINUE;
}

using ScriptTrappedRun = ScriptRunTest;

// With a trap on every instruction, each one runs through the loop's head
// as the trapped opcode: the results are those of the plain run.
TEST_F(ScriptTrappedRun, TrapOnEveryInstructionKeepsResults) {
  const char* src =
      "function f(n) {"
      "  var s = 0, t = 'abc', o = {k: 2};"
      "  for (var i = 0; i < n; i++) {"
      "    if (i % 2 == 0) s += i * 1.5; else s -= t.length;"
      "    if (typeof nosuch == 'undefined') s += o.k;"
      "    if (i === 3 || i >= 8) s = s / 2;"
      "  }"
      "  return s;"
      "}";
  EXPECT_EQ(run(src), "undefined");
  std::string plain = run("f(10)");
  ScriptValue fv = SCRIPT_VOID;
  ASSERT_TRUE(js_GetProperty(cx, global, id("f"), &fv));
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(fv)));
  ASSERT_TRUE(fun && fun->script);
  ScriptCode* script = fun->script;
  int traps = 0;
  for (uint8_t* pc = script->code; pc < script->code + script->length; ++traps) {
    ptrdiff_t len = js_InstructionLength(pc);  // before the trap byte replaces the opcode
    ASSERT_GT(len, 0);
    ASSERT_TRUE(js_SetTrapAt(cx, script, pc, resumeTrap, SCRIPT_VOID));
    pc += len;
  }
  gTrapped = 0;
  EXPECT_EQ(run("f(10)"), plain);
  EXPECT_GT(gTrapped, traps);
  js_DropScriptTraps(cx, script);
  EXPECT_EQ(run("f(10)"), plain);
}

// The object register reaches the pushobj right after the callee's
// expression (through a nop too) and no other: a call whose callee came
// by a jump or a call's result gets the global object, and a primitive
// string's method its string. Traps on every instruction, the pushobjs
// and nops too, change none of it.
TEST_F(ScriptTrappedRun, MethodCallsSeeTheObjectOfTheirCallee) {
  EXPECT_EQ(run("var g = this;"
                "function who() { return this === g ? 'g' : this === null ? 'null' : this.name; }"
                "var o = {name: 'o', m: who}, p = {name: 'p', m: who};"
                "function pick() { return who; }"),
            "undefined");
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"function f(c, d) { var out = []; out.push(o.m(), o['m'](), (o.m)()); return out.join(','); }", "o,o,o"},
      {"function f(c, d) { var out = []; out.push((c ? o.m : p.m)(), (d ? o.m : p.m)()); return out.join(','); }",
       "g,p"},
      {"function f(c, d) { var out = []; out.push(pick()(), (0, o.m)()); return out.join(','); }", "g,o"},
      {"function f(c, d) { var out = []; with (o) out.push(m()); return out.join(','); }", "o"},
      {"function f(c, d) { var out = []; out.push('abc'.charAt(1), 'xyz'.length, o.m.call(p)); return out.join(','); }",
       "b,3,p"},
      {"function f(c, d) { var out = [];"
       "  for (var i = 0; i < 3; i++) { var s = 'q' + i; out.push(s.charAt(1)); } return out.join(','); }",
       "0,1,2"},
      {"function f(c, d) { var q = o; return q.m() + who(); }", "og"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run(c.source), "undefined");
    EXPECT_EQ(run("f(true, false)"), c.expected);
    ScriptValue fv = SCRIPT_VOID;
    ASSERT_TRUE(js_GetProperty(cx, global, id("f"), &fv));
    auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(fv)));
    ASSERT_TRUE(fun && fun->script);
    ScriptCode* script = fun->script;
    for (uint8_t* pc = script->code; pc < script->code + script->length;) {
      ptrdiff_t len = js_InstructionLength(pc);
      ASSERT_GT(len, 0);
      ASSERT_TRUE(js_SetTrapAt(cx, script, pc, resumeTrap, SCRIPT_VOID));
      pc += len;
    }
    gTrapped = 0;
    EXPECT_EQ(run("f(true, false)"), c.expected);
    EXPECT_GT(gTrapped, 0);
    js_DropScriptTraps(cx, script);
    EXPECT_EQ(run("f(true, false)"), c.expected);
  }
}

unsigned gLastLine = 0;
void lineReporter(ScriptContext*, const char*, ScriptErrorReport* report) { gLastLine = report ? report->lineno : 0; }

using ScriptErrorLines = ScriptRunTest;

// The frame's position is stored only where an instruction may report;
// every failing instruction still names its own line.
TEST_F(ScriptErrorLines, RuntimeErrorsReportTheFailingLine) {
  js_InstallErrorReporter(cx, lineReporter);
  const char* tails[] = {
      "nosuch + 1;",
      "var n = null; n.p;",
      "var u; u[0] = 1;",
      "(5)();",
      "new x();",
      "'abc'.nosuch();",
      "1 in 2;",
      "for (var k in null) k; nosuch;",
      "function g() {\nreturn nosuch2; }\n g();",
  };
  for (const char* tail : tails) {
    gLastLine = 0;
    std::string src = std::string("var x = 0;\nfor (var i = 0; i < 3; i++) x += i * 1.5;\n") + tail;
    std::string out = run(src);
    EXPECT_EQ(out.rfind("error: ", 0), 0u) << tail << " gave " << out;
    unsigned want = std::string(tail).find('\n') == std::string::npos ? 3 : 4;
    EXPECT_EQ(gLastLine, want) << tail;
  }
}

using ScriptCalls = ScriptRunTest;

// Every kind of callee keeps its results through the call's set-up: too few
// and too many arguments, the arguments object read and written, recursion,
// natives, closures whose scope eval or with change after their first call,
// the Closure class called and constructed, and collections in mid-call.
TEST_F(ScriptCalls, CalleesKeepTheirResults) {
  ASSERT_TRUE(js_BindFunction(cx, global, js_AtomForBytes(cx, "gc", 2, 0), forceCollect, 0, 0));
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"function f3(a, b, c) { return [a, b, c].join('|'); } f3(1) + ' ' + f3(1, 2, 3, 4)", "1|| 1|2|3"},
      {"function more(a) { return a + arguments.length + arguments[2]; } more(1, 2, 3)", "7"},
      {"function setArgs(a) { arguments[0] = 5; return a; }"
       "function setParam(a) { a = 7; return arguments[0] + ',' + arguments.length; }"
       "[setArgs(1), setParam(2), setParam()].join(' ')",
       "5 7,1 undefined,0"},
      {"function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } fib(15)", "610"},
      {"Math.max(1, 5, 3) + ' ' + [3, 1, 2].sort(function (a, b) { return a - b; }).join()", "5 1,2,3"},
      {"function mkEval() { var v = 1; return function (s) { if (s) eval(s); return v; }; }"
       "var fe = mkEval(); [fe(), fe('var v = 2'), fe(), fe('v = 3'), fe()].join(' ')",
       "1 2 1 3 3"},
      {"function mkWith(o) { var v = 'closed'; return function () { with (o) { return v; } }; }"
       "var ow = {}, fw = mkWith(ow), rw = [fw()]; ow.v = 'with'; rw.push(fw()); delete ow.v; rw.push(fw());"
       "rw.join()",
       "closed,with,closed"},
      {"function mkN(n) { return function () { n++; return n; }; }"
       "var ns = [mkN(0), mkN(10)]; [ns[0](), ns[1](), ns[0](), ns[1]()].join(' ')",
       "1 11 2 12"},
      {"var ow = {}; function Pt(x) { this.x = x; } [new Pt(4).x, typeof Pt.call(ow, 2), ow.x].join(' ')",
       "4 undefined 2"},
      {"var oc = {x: 3}; function cf(d) { return x + d; } var c = new Closure(cf, oc); c(1) + ' ' + typeof c",
       "4 function"},
      {"function mkPt() { return function (x) { this.x = x; }; } var Q = mkPt(); new Q(8).x", "8"},
      {"function cat(a, b) { var t = a + 'y'; gc(); return t + b; } cat('x' + 1, 2.5 * 3)", "x1y7.5"},
      {"function mk(k) { var s = 'k' + k; return function (x) { gc(); return s + x; }; }"
       "var fs = []; for (var i = 0; i < 3; i++) fs[i] = mk(i * 0.5); fs[2](1) + fs[0](fs[1](2))",
       "k11k0k0.52"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

// A call that fails, however deep, leaves the context as it was: the next
// run finds the same stack and its names.
TEST_F(ScriptCalls, FailingCallsReleaseTheirFrames) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"function r() { return r(); } r()", "too much recursion"},
      {"var o = {}; function callIt(f) { return f(); } callIt(o)", "f is not a function"},
      {"function inner() { return nosuch; } function outer(a, b) { var v = a; return inner(v, b); } outer(1)",
       "nosuch is not defined"},
  };
  ASSERT_EQ(run("function two(a, b) { return a + b; } two(1, 2)"), "3");
  ArenaMark before = js_ArenaMark(&cx->stackPool);
  for (const auto& c : cases) {
    std::string out = run(c.source);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.source << " gave " << out;
    EXPECT_EQ(cx->fp, nullptr) << c.source;
    EXPECT_EQ(js_ArenaMark(&cx->stackPool), before) << c.source;
    EXPECT_EQ(run("function two(a, b) { return a + b; } two(1, 2)"), "3") << c.source;
  }
}

// The this a scripted callee gets, as plain function, closure and method:
// none or a primitive other than a string gives the global object, a call
// object (a function named from inside another) gives the global object as
// well, and an object gives itself; a closure's callee slot and scope are
// its function's.
TEST_F(ScriptCalls, ScriptedCalleesSeeTheirThis) {
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"var g = this; function t() { return this === g; } var o = {t: t}; [t(), o.t(), o.t() === o].join()",
       "true,false,false"},
      {"var g = this; function t() { return this; } var o = {t: t}; [o.t() === o, t.call(5) === g, t.call(5) == 5]"
       ".join()",
       "true,false,true"},
      {"var g = this; function outer() { function inner() { return this; } return inner() === g; } outer()", "true"},
      {"var g = this; function mk() { return function () { return this; }; } var c = mk(), o = {c: c};"
       "[c() === g, o.c() === o].join()",
       "true,true"},
      {"function mk(k) { return function (a, b) { return [k, a, b, arguments.length, typeof arguments.callee]"
       ".join(); }; }"
       "var c = mk('k'); c() + ' ' + c(1) + ' ' + c(1, 2, 3)",
       "k,,,0,function k,1,,1,function k,1,2,3,function"},
      {"function mk() { var n = 0; return function () { return ++n; }; } var a = mk(), b = mk();"
       "a(); a(); b(); [a(), b()].join()",
       "3,2"},
      {"var x = 'global'; function mk() { var x = 'closed'; return function () { return x; }; }"
       "var o = {x: 'own', f: mk()}; o.f()",
       "closed"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

// A new object's prototype is its constructor's prototype property as it
// is at each new: replaced, changed, not an object, on a closure.
TEST_F(ScriptCalls, ConstructorsSeeTheirCurrentPrototype) {
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"function F() {} var a = new F(), a2 = new F(); F.prototype = {k: 1}; var b = new F(); F.prototype.k = 2;"
       "var c = new F(); [typeof a.k, b.k, c.k, a2.constructor === F].join()",
       "undefined,2,2,true"},
      {"function G() { this.own = 1; } new G(); G.prototype = 5; var d = new G();"
       "[typeof d.k, d.own, d.toString === Object.prototype.toString].join()",
       "undefined,1,true"},
      {"function mk() { return function (x) { this.x = x; }; } var Q = mk(); new Q(0); Q.prototype.y = 3;"
       "var q = new Q(1); Q.prototype = {y: 4}; var r = new Q(2); [q.x, q.y, r.x, r.y].join()",
       "1,3,2,4"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

// Frames larger than what is left of the stack's chunk move the call's
// words to a new one; the words come back at any depth, through a
// collection, and the stack ends where it began, also after a failure deep
// inside.
TEST_F(ScriptCalls, FramesPastTheirChunkKeepTheirWords) {
  ASSERT_TRUE(js_BindFunction(cx, global, js_AtomForBytes(cx, "gc", 2, 0), forceCollect, 0, 0));
  std::string vars;
  for (int i = 0; i < 1500; ++i) vars += (i ? ", v" : "var v") + std::to_string(i);
  std::string big = "function big(d, s) { " + vars +
                    "; v0 = s + d; v1499 = d; if (d == 3) { gc(); if (s == 'f') nosuch(); }"
                    " return d < 4 ? big(d + 1, s) + '/' + v0 + v1499 : v0 + typeof v7; }";
  ASSERT_EQ(run("function two(a, b) { return a + b; } two(1, 2)"), "3");
  ArenaMark before = js_ArenaMark(&cx->stackPool);
  EXPECT_EQ(run(big + "function mk(p) { return function () { " + vars +
                "; v1 = p; return v1; }; } big(0, 'a') + ' ' + mk('c')()"),
            "a4undefined/a33/a22/a11/a00 c");
  EXPECT_EQ(js_ArenaMark(&cx->stackPool), before);
  EXPECT_NE(run(big + "big(0, 'f')").find("nosuch is not defined"), std::string::npos);
  EXPECT_EQ(cx->fp, nullptr);
  EXPECT_EQ(js_ArenaMark(&cx->stackPool), before);
  EXPECT_EQ(run("function two(a, b) { return a + b; } two(1, 2)"), "3");
}

using ScriptUnitStrings = ScriptRunTest;

// One-unit strings of fromCharCode and charAt are shared while they live:
// they compare, join, name properties and convert as any string, a
// collection frees one nothing refers to (and a later one is made afresh,
// its things reused meanwhile), and units past the shared ones are copies.
TEST_F(ScriptUnitStrings, SharedWhileTheyLive) {
  ASSERT_TRUE(js_BindFunction(cx, global, js_AtomForBytes(cx, "gc", 2, 0), forceCollect, 0, 0));
  EXPECT_EQ(run("var a = String.fromCharCode(65), b = 'xAy'.charAt(1), o = {}; o[a] = 1; gc();"
                "var junk = []; for (var i = 0; i < 500; i++) junk[i] = 'j' + i;"
                "[a === b, a + b + a, o.A, String.fromCharCode(0x41) == 'A', 'A'.charAt(0) < 'B',"
                " String.fromCharCode(0).length, escape(String.fromCharCode(127)),"
                " String.fromCharCode(0x263A).charCodeAt(0), 'x\\u00e9'.charAt(1).charCodeAt(0),"
                " String.fromCharCode(97, 98), 'ab'.charAt(2).length, a.toLowerCase(), a.length].join()"),
            "true,AAA,1,true,true,1,%7F,9786,233,ab,0,a,1");
  ScriptRuntime* rt = cx->runtime;
  EXPECT_NE(rt->unitStrings[size_t{'A'}], nullptr);
  // Nothing refers to them once the variables are gone.
  ASSERT_EQ(run("a = b = o = junk = null; 1"), "1");
  js_ForceCollect(cx);
  EXPECT_EQ(rt->unitStrings[size_t{'A'}], nullptr);
  EXPECT_EQ(run("var r = []; for (var i = 0; i < 300; i++) r[i] = 'k' + i + 'x';"
                "var c = 'zAz'.charAt(1); gc(); c + String.fromCharCode(65) + r[299]"),
            "AAk299x");
}

class ScriptUnitStringPacing : public ScriptRunTest {
  uint32_t limit() const override { return 256u << 10; }
};

// Uses of the shared one-unit strings weigh on the collector as the copies
// they replace did: a loop that makes nothing else still collects.
TEST_F(ScriptUnitStringPacing, UsesCountTowardCollections) {
  ASSERT_EQ(run("var s, t; 1"), "1");
  uint32_t before = rt->gcNumber;
  EXPECT_EQ(run("for (var i = 0; i < 40000; i++) { s = String.fromCharCode(65 + i % 26); t = 'BCD'.charAt(i % 3); }"
                "s + t"),
            "LB");
  EXPECT_GE(rt->gcNumber - before, 2u);
  // They never make memory run out, also while nothing may be collected.
  cx->gcDisabled++;
  EXPECT_EQ(run("for (var i = 0; i < 40000; i++) t = String.fromCharCode(97 + i % 26); t"), "l");
  cx->gcDisabled--;
}

// A closure frame without its call object, once its lookups have their
// remembered answers: a name the prototypes
// gain or lose, a collection, the Call binding gone, and a closure of
// another function with the name as its argument, each read again after
// warm calls.
TEST_F(ScriptClosureNames, RememberedAnswersFollowChanges) {
  ASSERT_TRUE(js_BindFunction(cx, global, js_AtomForBytes(cx, "gc", 2, 0), forceCollect, 0, 0));
  EXPECT_EQ(run("var q = 'outer';"
                "function mk() { return function () { return q; }; }"
                "function warm(f) { var r = ''; for (var i = 0; i < 3; i++) r = f(); return r; }"
                "var f = mk(), r = [warm(f)];"
                "Object.prototype.q = 'op'; r.push(f(), warm(f));"
                "delete Object.prototype.q; r.push(f(), warm(f));"
                "Call.q = 'call'; r.push(warm(f)); gc(); r.push(f()); delete Call.q; gc(); r.push(warm(f));"
                "function mk2(q) { return function () { return q; }; }"
                "var g = mk2('arg'); r.push(warm(g), warm(f), g());"
                "var saved = Call; Call = null; r.push(f()); Call = saved; r.push(warm(f));"
                "q = 'changed'; r.push(f());"
                "Call.q = 'again'; with (Call) q; r.push(warm(f)); delete Call.q; with (Call) q; r.push(warm(f));"
                "r.join()"),
            "outer,op,op,outer,outer,call,call,outer,arg,outer,arg,outer,outer,changed,again,changed");
}

}  // namespace
