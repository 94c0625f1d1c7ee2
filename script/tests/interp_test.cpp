// Instruction loop: each opcode family with its conversions, by language
// version where they differ, the error texts of failing operations, and the
// recursion limits (frame count and native stack).
#include "script/tests/compiler_fixture.h"

#include "runtime/rtinit.h"
#include "runtime/rtthread.h"

namespace {

using scripttest::ScriptEngine;

struct RunCase {
  int version;
  const char* src;
  const char* out;
};

class Interpret : public ::testing::TestWithParam<RunCase> {};

TEST_P(Interpret, Output) {
  const RunCase& c = GetParam();
  ScriptEngine e;
  ASSERT_TRUE(e.open(c.version));
  EXPECT_EQ(e.run(c.src), c.out) << "version " << c.version << ": " << c.src;
  e.close();
}

const RunCase kArithmetic[] = {
    {0, "print(1/0, -1/0, 1/-0, 0/0, 5%0, 5%-0, -0 === 0)", "Infinity -Infinity -Infinity NaN NaN NaN true\n"},
    {0, "var z = 0; print(1/-z)", "-Infinity\n"},
    {0, "print(2147483647 | 0, 1073741823 | 0, 1073741823 + 1, -1073741823 - 1)",
     "2147483647 1073741823 1073741824 -1073741824\n"},
    {0, "print(-1 >>> 0, 1 << 31, -8 >> 1, ~0, 5 & 3, 5 | 3, 5 ^ 3)", "4294967295 -2147483648 -4 -1 1 7 6\n"},
    {0, "print(\"3\" * \"4\", \"a\" - 1, true + 1, null + 1, \"0x10\" - 0, \" 12 \" * 1)", "12 NaN 2 1 16 12\n"},
    {0, "print(1 + 2 + \"3\", \"1\" + 2 + 3, \"\" + null, 1 + void 0)", "33 123 null NaN\n"},
    {0, "var i = 1073741823; i++; print(i); var j = -1073741823; j--; print(j)", "1073741824\n-1073741824\n"},
    {0, "var s = 'x'; s += 1; s += true; print(s, s.length)", "x1true 6\n"},
    // Doubles made by one operation and consumed by the next: a value kept
    // in a variable, an element, a property or an argument must not change.
    {0,
     "function f(y) { var a = y * 1.5, b = a + 0.25, c = (y * 1.5) + (y * 1.5); var r = [y * 0.5, y * 0.5 + 1];"
     " var o = {p: y / 4}; var e = o.p * 2 + o.p; function id(v) { return v; } var g = id(y * 0.5) * 3;"
     " return [a, b, c, r[0], r[1], o.p, e, g, (y * 0.5) + 's'].join(); } print(f(1.1))",
     "1.6500000000000001,1.9000000000000001,3.3000000000000003,0.55,1.55,0.275,0.8250000000000001,1.6500000000000001,0."
     "55s\n"},
    {0, "var t = 0, s = 0; for (var i = 0; i < 4; i++) { t = i * 0.5; s = s + t * t + t; } print(s, t)", "6.5 1.5\n"},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, Interpret, ::testing::ValuesIn(kArithmetic));

const RunCase kComparisons[] = {
    {0, "print(null == void 0, \"1\" == 1, true == 1, null == 0, void 0 == 0)", "true true true false false\n"},
    {0, "print(null === void 0, \"1\" === 1, true === 1, 1 === 1.0, 0.5 === 0.5)", "false false false true true\n"},
    {0, "var v; print(v < 1, 1 < v, v > 1, v == v)", "false false false true\n"},
    {0, "print(\"10\" < \"9\", 10 < 9, \"10\" < 9, \"a\" < \"b\", 0/0 < 1)", "true false false true false\n"},
    {120, "print(1 == \"1\", 1 != \"1\", null == void 0)", "false true false\n"},
    {130, "print(1 == \"1\", 1 != \"1\")", "true false\n"},
    // Loose equality of each pair of kinds, the ones decided without a
    // conversion beside those that convert.
    {0,
     "var o = {}, p = {}, d = new Date(5), n = new Number(3);"
     " print([o == o, o == p, o != p, o == null, null != o, void 0 == null, null != null, 2 == 2, 2 != 3, -1 == -1,"
     " true == true, true != false, false == 0, 1 == true, d == 5, n == 3, n == n, n == new Number(3), 3.5 == 3.5,"
     " 0 == -0, 'a' == 'a', 0/0 == 0/0, o == '[object Object]', 7 != null])",
     "true,false,true,false,true,true,false,true,true,true,true,true,true,true,false,true,true,false,true,true,true,"
     "false,true,true\n"},
    // The same answers taken by the jumps right after them, forward and back.
    {0,
     "var n = 0, o = {}; for (var i = 0; i < 6; i++) { if (i % 2 == 0) continue; var v = i == 3 ? null : o;"
     " if (v == null) n += 10; if (v != null) n++; }"
     " var k = 0, c = o; do { k++; if (k == 3) c = null; } while (c != null); print(n, k)",
     "12 3\n"},
};
INSTANTIATE_TEST_SUITE_P(Comparisons, Interpret, ::testing::ValuesIn(kComparisons));

const RunCase kNamesAndTypes[] = {
    {0, "print(typeof nothing, typeof (nothing), typeof 1, typeof 'a', typeof null, typeof print, typeof {})",
     "undefined undefined number string object function object\n"},
    {0, "nothing", "E:nothing is not defined\n"},
    {0, "var o; o.p", "E:o has no properties\n"},
    {0, "var o = {}; o.q.r", "E:o.q has no properties\n"},
    {0, "var o = {}; o.f()", "E:o.f is not a function\n"},
    {0, "var n = 1; new n", "E:n is not a constructor\n"},
    {0, "x = 1; print(x, delete x, typeof x)", "1 true undefined\n"},
    // A store lands on the scope object the name was found through, never on
    // the prototype that holds it.
    {0, "toString = 5; print(typeof ({}).toString, typeof toString)", "function number\n"},
    {0, "function P() {} P.prototype.x = 1; var o = new P; with (o) { x = 7; } print(o.x, P.prototype.x)", "7 1\n"},
    {0, "var y = 1; print(delete y, y)", "false 1\n"},
    {110, "var y = 1; delete y", "E:y is permanent\n"},
};
INSTANTIATE_TEST_SUITE_P(Names, Interpret, ::testing::ValuesIn(kNamesAndTypes));

const RunCase kStatements[] = {
    {0,
     "function f(x) { switch (x) { case 1: return 'one'; case 2: case 3: return 'few'; default: return 'many'; } }"
     " print(f(1), f(3), f(9), f('1'))",
     "one few many one\n"},
    {0,
     "function g(s) { switch (s) { case 'a': return 1; case 2.5: return 2; case true: return 3; } return 0; }"
     " print(g('a'), g(2.5), g(true), g(1), g({}))",
     "1 2 3 0 0\n"},
    {0, "var o = {p: 5}; with (o) { p = p + 1; q = 2; } print(o.p, typeof o.q, q)", "6 undefined 2\n"},
    {0,
     "var n = 0; L: for (var i = 0; i < 5; i++) { for (var j = 0; j < 5; j++) { if (j == 2) continue L;"
     " if (i == 3) break L; n++; } } print(n, i)",
     "6 3\n"},
    {0, "var k = 0; do { k++; if (k == 3) break; } while (true); print(k)", "3\n"},
    {0, "var s = ''; for (var p in {a: 1, b: 2, c: 3}) s += p; print(s)", "abc\n"},
    {0,
     "function P() {} P.prototype.a = 1; P.prototype.b = 2; var o = new P(); o.b = 3; o.c = 4;"
     " var s = ''; for (var p in o) s += p; print(s)",
     "bca\n"},
    {0, "var n = 0; for (var p in null) n++; for (var p in void 0) n++; print(n)", "0\n"},
    {0, "var a = ['x', 'y']; for (var i in a) print(typeof i)", "number\nnumber\n"},
    {110, "var a = ['x', 'y']; for (var i in a) print(typeof i)", "string\nstring\n"},
    {0, "var o = {}; for (o.k in {z: 1}) ; print(o.k)", "z\n"},
    // Loops left early: their iterators die with the enumerated objects, and
    // the enumeration states go with them (the sanitizer build checks leaks).
    {0, "for (var p in {a: 1, b: 2}) break; print(p)", "a\n"},
    {0, "function f() { for (var p in {a: 1}) return p; } print(f())", "a\n"},
    {0, "var o = {a: 1, b: 2}; var n = 0; for (var p in o) { for (var q in o) { n++; break; } } print(n)", "2\n"},
    {0, "var P = {q: 1}; var o = {a: 1}; o.__proto__ = P; for (var p in o) if (p == 'q') break; print(p)", "q\n"},
    {0, "for (var p in {a: 1}) { undefinedName; }", "E:undefinedName is not defined\n"},
    // A statement of a block, a function body or a case may start with a
    // regular expression (they were read as a division, a syntax error);
    // a division in the same places stays one.
    {0, "function f(s) { /b/.test(s); return /a/.test(s); } print(f('a'), f('c'))", "true false\n"},
    {0, "var n = 0; if (n == 0) { n = 1; /x/g.exec('yx'); print(n, RegExp.lastMatch) }", "1 x\n"},
    {0, "switch (2) { case 2: /c/.exec('c'); default: print(RegExp.lastMatch) }", "c\n"},
    {0, "var a = 8, g = 2; { a / g; a /= g / 1; print(a / g / 2) }", "1\n"},
    // A line break ends a return, break or continue; the next line may
    // start with a regular expression.
    {0,
     "function f(s) { return\n/x/.test(s) } function g(s) { for (;;) { break\n/y/.exec(s) } return 2 }"
     " function h(s) { for (var i = 0; i < 1; i++) { continue\n/z/g } return 1 } print(f('x'), g('y'), h())",
     "undefined 2 1\n"},
};
INSTANTIATE_TEST_SUITE_P(Statements, Interpret, ::testing::ValuesIn(kStatements));

const RunCase kFunctions[] = {
    {0, "function f(a, b, c) { return typeof b + typeof c; } print(f(1))", "undefinedundefined\n"},
    {0, "function f(a, b) { return f.length + ':' + f.arity; } print(f(1), f.length)", "2:2 2\n"},
    {120, "function f(a, b) { return f.length; }\nprint(f(1), f.length)", "1 2\n"},
    {0, "function f() { return arguments.length + ':' + arguments[1]; } print(f(1, 2, 3))", "3:2\n"},
    {0,
     "function g() { return arguments.caller; } function h() { return g(); }"
     " print(h() == null, g())",
     "false null\n"},
    {0, "function mk(n) { var k = n * 2; function inner(m) { return k + m; } return inner; } print(mk(5)(1))", "11\n"},
    {0,
     "function c() { var n = 0; return function () { return ++n; }; } var a = c(), b = c();"
     " print(a(), a(), b())",
     "1 2 1\n"},
    {0,
     "function P(x) { this.x = x; } P.prototype.get = function () { return this.x; };"
     " print(new P(4).get(), new P(5).x)",
     "4 5\n"},
    {0, "function R() { return 5; } print(typeof new R())", "object\n"},
    {0, "print(new Function('a', 'b', 'return a + b')(1, 2), new Function('a b', 'return b')(1, 2))", "3 2\n"},
    {0, "new Function('a,', 'x')", "E:missing formal parameter\n"},
    {0, "function f(a) { return this.v + a; } var o = {v: 1}; print(f.call(o, 2), f.apply(o, [3]))", "3 4\n"},
    {0, "var s = new Script('print(\"run\"); 7'); print(s.exec())", "run\n7\n"},
    // A Script compiled afresh while its code runs (by itself or by a
    // function it called) freed the code its frame went on running; once it
    // has returned it may be.
    {0,
     "var s = new Script('var z = 0; for (var i = 0; i < 3; i++) { if (i == 1) s.compile(\"2\"); z += i } z');"
     " s.exec()",
     "E:can't compile a script while it runs\n"},
    {0, "var s = new Script('function g() { s.compile(\"3\"); return 7 } g()'); s.exec()",
     "E:can't compile a script while it runs\n"},
    {0, "var s = new Script('function g() { return 7 } g'); var g = s.exec(); s.compile('1'); print(g(), s.exec())",
     "7 1\n"},
    {0,
     "var o = {n: 1}; function w() { with (o) { function inner() { return n; } } return o.inner(); }"
     " print(w(), typeof inner)",
     "1 undefined\n"},
};
INSTANTIATE_TEST_SUITE_P(Functions, Interpret, ::testing::ValuesIn(kFunctions));

const RunCase kObjects[] = {
    {0, "var a = [3, 1, 2]; a.push(5); a.sort(); print(a, a.length)", "1,2,3,5 4\n"},
    {0, "var a = [3, 10, 2]; a.sort(function (x, y) { return x - y; }); print(a.join('-'))", "2-3-10\n"},
    {0, "var x = #1=[1, #1#]; print(x[1] === x); var y = #2={a: #2#, b: 2}; print(y.a.b)", "true\n2\n"},
    {0, "var o = {a: 1, 'b c': 2, 3: 'three'}; print(o.a, o['b c'], o[3])", "1 2 three\n"},
    {0, "var e = {}; export e; var x = 1; export x", ""},
    {0, "var v = 5; export v; var g = this; function imp() { import g.v; return v; } print(imp(), typeof v)",
     "5 number\n"},
    {0, "var h = {}; h.w = 1; function imp2() { import h.*; return typeof w; } print(imp2())", "undefined\n"},
    {0,
     "var lib = {}; lib.v = 1; lib.f = function () { return 2; }; export lib;"
     " function imp() { import lib.v; return v; } imp()",
     "E:v is not exported\n"},
};
INSTANTIATE_TEST_SUITE_P(Objects, Interpret, ::testing::ValuesIn(kObjects));

TEST(InterpretLimits, TooMuchRecursionThenUsableAgain) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.run("function f(n) { return f(n + 1); } f(0)"), "E:too much recursion\n");
  EXPECT_EQ(e.cx->interpLevel, 0u);
  EXPECT_EQ(e.cx->fp, nullptr);
  EXPECT_EQ(e.run("function d(n) { return n ? d(n - 1) + 1 : 0; } print(d(900))"), "900\n");
  e.close();
}

TEST(InterpretLimits, BranchCallbackCanStopLoopsAndReturns) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  static int calls;
  calls = 0;
  e.cx->branchCallback = [](ScriptContext*, ScriptCode*) { return ++calls < 100; };
  EXPECT_EQ(e.run("while (true) ;"), "");
  EXPECT_EQ(calls, 100);
  calls = 200;
  EXPECT_EQ(e.run("function f() { return 1; } print(f())"), "");
  e.cx->branchCallback = nullptr;
  e.close();
}

// Deep recursion on a 256 KB runtime thread stops with the error instead of
// running off the stack.
TEST(InterpretLimits, NativeStackOfSmallThread) {
  PR_Init("main", 24, 0, 0);
  static std::string out;
  static bool done;
  done = false;
  RtThread* t = PR_ThreadCreate("script", 24, 256 * 1024);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(PR_ThreadStart(
                t,
                [](void*, void*) {
                  ScriptEngine e;
                  if (e.open()) {
                    out = e.run("function f(n) { return n ? f(n - 1) : 0; } f(5000)");
                    out += e.run("print('after')");
                    // Natives that convert a cyclic array recurse natively,
                    // to the stack's bound: an error, and the engine goes on.
                    out += e.run("var a = #1=[#1#]; var s = '' + a; print('cyclic')");
                    out += e.run("print('after')");
                  }
                  e.close();
                  done = true;
                },
                nullptr, nullptr),
            0);
  while (!done) PR_ThreadYield();
  EXPECT_EQ(out, "E:too much recursion\nafter\nE:can't convert Array to primitive type\nafter\n");
}

// An array nested deeper than the native stack allows converts to its text
// or fails; it never turns into the text "undefined".
TEST(InterpretLimits, DeeplyNestedArraysConvertOrFail) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.run("var a = [1]; for (var i = 0; i < 500; i++) a = [a, 1]; var s = String(a);"
                  "print(s.length, s.indexOf('undefined'))"),
            "1001 -1\n");
  const std::string deep = e.run(
      "var a = [1]; for (var i = 0; i < 200000; i++) a = [a, 1]; var s = String(a);"
      "print(s.length == 400001, s.indexOf('undefined'))");
  EXPECT_TRUE(deep == "true -1\n" || deep.rfind("E:", 0) == 0) << deep;
  EXPECT_EQ(e.run("print('after')"), "after\n");
  e.close();
}

// A host object whose class constructs but is no function: a number result is
// an error under the default version and 1.3, and gives the new object under
// 1.0 to 1.2. A script constructor's number result always gives the object.
bool constructNumber(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  *rval = js_IntValue(5);
  return true;
}
const ScriptClass kHostMaker = {
    "HostMaker",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    constructNumber,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

TEST(InterpretConstruct, HostConstructorNumberResultByVersion) {
  const RunCase cases[] = {
      {0, "print(typeof new H())", "E:invalid new expression result 5\n"},
      {130, "print(typeof new H())", "E:invalid new expression result 5\n"},
      {100, "print(typeof new H())", "object\n"},
      {120, "print(typeof new H())", "object\n"},
      {0, "function F() { return 5; } print(typeof new F())", "object\n"},
  };
  for (const auto& c : cases) {
    ScriptEngine e;
    ASSERT_TRUE(e.open(c.version));
    ScriptObject* h = js_MakeObject(e.cx, &kHostMaker, nullptr, e.global);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(js_DefineProperty(e.cx, e.global, js_AtomToId(js_AtomForBytes(e.cx, "H", 1, 0)), js_ObjectValue(h),
                                  nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(e.run(c.src), c.out) << "version " << c.version << ": " << c.src;
    e.close();
  }
}

}  // namespace
