// Functions, closures, arguments and call objects, run as scripts through
// the embedding interface with every standard class installed.
#include "script/tests/libharness.h"

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsfunclass.h"
#include "script/jsobj.h"

namespace {

class FunctionScript : public LibScriptTest {};
TEST_P(FunctionScript, Runs) { check(); }
TEST_P(FunctionScript, ThroughRunner) { checkRunner(); }

const LibScriptCase kFunctionCases[] = {
    // length, arity and arguments by version.
    {120, "function f(a, b) { return f.length }\nprint(f.length, f(1), f.arity, f(1, 2, 3))", "2 1 2 3"},
    {130, "function f(a, b) { return f.length }\nprint(f.length, f(1), f.arity)", "2 2 2"},
    {0, "function f(a, b) { return f.length } print(f(1))", "2"},
    {0, "function f() { return arguments.length + ':' + arguments[1] } print(f(4, 5, 6), f())", "3:5 0:undefined"},
    {0, "function f(a) { arguments[0] = 9; return a } print(f(1))", "9"},
    {0, "function f(a, b, c) { arguments.length = 1; return arguments[2] + ' ' + arguments.length } print(f(1, 2, 3))",
     "undefined 1"},
    {0, "function f() { return arguments.callee == f } print(f())", "true"},
    {0, "function g() { return arguments.caller } function h() { return g() == arguments } print(h(), g())",
     "true null"},
    {0, "function f() { return f.caller } function h() { return f() } print(h() == h, f())", "true null"},
    {0, "function f(a) { return f.arguments[0] } print(f(7), f.arguments)", "7 null"},
    {0, "function f(x) {} print(f.name, (function () {}).name.length)", "f 0"},
    {120, "function f() {}\nprint(delete f.length, delete f.arity, f.length)", "false false 0"},
    {0, "function f() {} var s = ''; for (var p in f) s += p; print(s.length, f.arity, f.name)", "0 0 f"},
    {0, "function f() { return arguments } var a = f(1, 2); print(a.length, a[0], a[1])", "2 1 2"},
    {0, "function f() { return arguments } var a = f(4, 5); print(a.length, a.callee == f, a.caller, a[1])",
     "2 true null 5"},
    {0, "function f() { return arguments.join('-') + ' ' + arguments.length } print(f(1, 2, 3))", "1-2-3 3"},
    {0, "function f() { return __call__.__callee__ == f } print(f())", "true"},
    {0, "function g() { return __call__.__caller__ } function h(q) { return g().q } print(h(7), g())", "7 null"},
    // new Function and its errors.
    {0, "print(new Function('a', 'b', 'return a + b')(1, 2))", "3"},
    {0, "print(new Function('a b', 'return b')(1, 2))", "2"},
    {0, "print(Function('return 7')(), new Function()())", "7 undefined"},
    {0, "new Function('a,', 'x')", "error: missing formal parameter"},
    {0, "new Function('1', 'x')", "error: missing formal parameter"},
    {0, "new Function('return (')", "error: syntax error"},
    {0, "print(new Function('a', 'return a').length)", "1"},
    {0, "print(new Function('return 1').toString())", "\nfunction anonymous() {\n    return 1;\n}\n"},
    // call and apply.
    {0, "function f(a, b) { return this.k + a + b } var o = {k: 1}; print(f.call(o, 2, 3), f.apply(o, [4, 5]))",
     "6 10"},
    {0, "function f(a) { return a } print(f.apply({}, 5))", "5"},
    {0, "function f() { return arguments.length } print(f.apply(null, {length: 3}))", "3"},
    // Closures and call objects.
    {0, "function mk(n) { return function () { return n++ } } var c = mk(5); c(); print(c(), mk(1)())", "6 1"},
    {0, "function outer() { var v = 'in'; function inner() { return v } return inner } print(outer()())", "in"},
    {0, "function f(a) { var b = 2; return __call__ } var c = f(1); print(c.a, c.b)", "1 2"},
    // Assigning arguments: by name it becomes the call's own variable; as a
    // property of the function it is read-only (1.0 to 1.2) or has no effect.
    {0, "function f(a) { arguments = 5; return a + arguments } print(f(1), f(2))", "6 7"},
    {120, "function f() { arguments = 'x'; return arguments }\nprint(f())", "x"},
    {120, "function f() { f.arguments = 5; return 1 }\nf()", "error: arguments is read-only"},
    {130, "function f() { f.arguments = 5; return f.arguments.length }\nprint(f(1, 2))", "2"},
    {0, "function f() { arguments = 5 } f(); function g() { return arguments.length } print(g(1, 2))", "2"},
    // Names a call object answers through its class's property table.
    {0, "function f() { var c = __call__; return c.__call__ == c } print(f(), typeof Call)", "true object"},
    {0, "function f(a) { var c = __call__; c.__callee__ = 9; return c.__callee__ + c.arguments[0] } print(f(1))", "10"},
    {0, "function g() { var c = __call__; return c.__caller__ == h.__call__ } function h() { return g() } print(h())",
     "true"},
    {0, "var o = {x: 3}; function f() { return x } var c = new Closure(f, o); print(c())", "3"},
    {0, "var o = {x: 4}; var c = Closure(function (d) { return x + d }, o); print(c(1), typeof c)", "5 function"},
    {0, "function f(a, b) { return a * b } print(f.toString())", "\nfunction f(a, b) {\n    return a * b;\n}\n"},
    {0, "function f() {} print(f.toSource == f.toString, typeof f.prototype, f.prototype.constructor == f)",
     "false object true"},
    // toString and toSource of a receiver that is no function.
    {0, "print(Function.prototype.toString.call({}), Function.prototype.toSource.call(new Date(0)))",
     "[object Object] [object Date]"},
    {120, "print(Function.prototype.toString.call({a: 1}))", "{a:1}"},
    {0, "var n = 5; n()", "error: n is not a function"},
    {0, "var o = {}; new o.x()", "error: o.x is not a constructor"},
    // Names inside closures: what the call object's prototypes hold shadows
    // the outer variables, a with object can be the closure's scope, and
    // outer variables, new globals and the closure itself are found.
    {130,
     "function mk() { var zz = 5; return function () { return [typeof toString, typeof nothing, zz]; }; }\n"
     "print(mk()()); Object.prototype.zz = 1; print(mk()()); delete Object.prototype.zz; print(mk()())",
     "function,undefined,5\nfunction,undefined,1\nfunction,undefined,5"},
    {130,
     "function mk(o) { with (o) { return function () { return p + q; }; } }\nvar q = 10;\n"
     "function mk2() { return function (v) { undeclared = v; return undeclared + 1; }; }\n"
     "function fact() { var f = function (n) { return n <= 1 ? 1 : n * f(n - 1); }; return f; }\n"
     "function mk3(n) { return function () { n++; return n; }; }\nvar c = mk3(0); c(); c();\n"
     "print(mk({p: 1})(), mk2()(9), undeclared, fact()(10), c())",
     "11 10 9 3628800 3"},
    {130, "function mk(k) { return function () { return k + missing; }; }\nmk(1)()", "error: missing is not defined"},
    // Functions an eval makes inside a function keep its arguments and
    // variables once it has returned, as closures do; so does the
    // arguments object an eval reads, and a nested eval.
    {0, "function make(s) { eval(\"g = function(){ return s; }\"); } make(\"ok\"); print(g());", "ok"},
    {0,
     "function make(format) { var code = \"\"; for (var i = 0; i < format.length; ++i) { code += \"x\"; } "
     "eval(\"Date.prototype.f = function(){ return String(this.getDate()) + format; }\"); } make(\"Y-m\"); "
     "print(new Date(2007, 0, 5).f());",
     "5Y-m"},
    {0,
     "function f(s) { var n = 0; eval('get = function () { return s + n; }; set = function (v) { s = v; ++n; }'); "
     "var k = function () { return n; }; n = 1; return k; }\n"
     "var k = f('a'); set('b'); print(get(), k())",
     "b2 2"},
    {0, "function f(a) { var v = 1; eval('eval(\"h = function () { return v + a; }\")'); v = 5; } f(2); print(h())",
     "7"},
    {0,
     "function f(o) { var q = 'q'; with (o) { eval('w = function () { return p + q; }'); } } f({p: 'p'}); print(w())",
     "pq"},
    {0, "function f(a) { return eval('arguments'); } var x = f(7, 8); print(x[0], x.length)", "7 2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FunctionScript, ::testing::ValuesIn(kFunctionCases));

// A second object bound to a function record resolves its prototype like
// the first object's: same class, same prototype, but its own object.
TEST(FunctionRecord, SecondObjectPrototypeFollowsTheFirst) {
  LibHarness h;
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.run("function f() {} f.prototype = new Date(0)"), "");
  ScriptAtom* fname = js_AtomForBytes(h.cx, "f", 1, 0);
  ScriptAtom* gname = js_AtomForBytes(h.cx, "g", 1, 0);
  ASSERT_TRUE(fname && gname);
  ScriptValue fv;
  ASSERT_TRUE(js_GetProperty(h.cx, h.global, js_AtomToId(fname), &fv));
  ASSERT_TRUE(js_IsObject(fv));
  auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(fv)));
  ASSERT_NE(fun, nullptr);
  ScriptObject* second = js_MakeObject(h.cx, &js_FunctionClass, nullptr, h.global);
  ASSERT_NE(second, nullptr);
  js_AttachFunctionObject(h.cx, fun, second);
  EXPECT_EQ(fun->object, js_ValueToObject(fv));
  ASSERT_TRUE(
      js_DefineProperty(h.cx, h.global, js_AtomToId(gname), js_ObjectValue(second), nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(h.run("print(g.prototype.__proto__ == Date.prototype, g.prototype == f.prototype, "
                  "g.prototype.constructor == g)"),
            "true false true");
  h.stop();
}

// Closures that read only their arguments run without a call object until
// something needs their scope: a native they call, here after collections
// made while the closure ran (its scope parent must survive them).
TEST(ClosureCalls, ScopeMadeWhenNeededAfterCollections) {
  LibHarness h;
  ASSERT_TRUE(h.start(0, 256u << 10));
  uint32_t collections = h.rt->gcNumber;
  // The loop makes an array each time round: its arithmetic alone no longer
  // allocates.
  EXPECT_EQ(h.run("function mk(k) { return function (n, f, s) { var t = 0;"
                  " for (var i = 0; i < n; i++) { t += i * 0.5; var box = [t]; }"
                  " return f(s) + ':' + t; }; }\n"
                  "print(mk(42)(100000, eval, 'k', {}), mk('a')(10, eval, 'typeof k'));\n"
                  "function by() { return function (x, y) { return y - x; }; }\n"
                  "var a = []; for (var i = 0; i < 300; i++) a[i] = (i * 37) % 101; a.sort(by());"
                  " print(a[0], a[1], a[299], a.length);\n"
                  "function args() { return function (x) { return arguments.length + x; }; } print(args()(1, 2, 3));\n"
                  "function twice() { return function (f, x) { return f.call(null, x) * 2; }; }"
                  " print(twice()(function (v) { return v + 1; }, 20))"),
            "42:2499975000 string:22.5\n100 100 0 300\n4\n42");
  EXPECT_GT(h.rt->gcNumber, collections);
  h.stop();
}

// Closures of many functions, made again after collections (so that new
// functions may take the places of freed ones), read the same names: each
// finds its own outer variable, or the global where it has none.
TEST(ClosureCalls, SameNamesFromManyFunctionsAcrossCollections) {
  LibHarness h;
  ASSERT_TRUE(h.start(0, 256u << 10));
  uint32_t collections = h.rt->gcNumber;
  EXPECT_EQ(h.run("var v = 'g', w = 'G', sum = '';\n"
                  "for (var round = 0; round < 40; round++) {\n"
                  "  var fs = [];\n"
                  "  for (var i = 0; i < 8; i++) {\n"
                  "    var outer = i % 2 ? new Function('v', 'return function () { return v + w; };')\n"
                  "                      : new Function('return function (x) { return v + x + w; };');\n"
                  "    fs.push(outer(i));\n"
                  "  }\n"
                  "  var s = '';\n"
                  "  for (var j = 0; j < 8; j++) s += fs[j](j);\n"
                  "  if (round == 0 || round == 39) sum += s + ';';\n"
                  "  for (var k = 0; k < 200; k++) s = s + k;\n"
                  "}\n"
                  "print(sum)"),
            "g0G1Gg2G3Gg4G5Gg6G7G;g0G1Gg2G3Gg4G5Gg6G7G;");
  EXPECT_GT(h.rt->gcNumber, collections);
  h.stop();
}

}  // namespace
