// Plain objects that gain the same properties in the same order share a
// shape; each must still behave as if it had a scope of its own: order,
// deletion, watch points, attributes, aliases, clearing, prototypes, the
// debugger's view and collections.
#include "script/tests/harnessfixture.h"
#include "script/tests/libharness.h"

#include "script/jsdbgapi.h"
#include "script/jsgc.h"
#include "script/jsscope.h"

namespace {

class ShapeScript : public LibScriptTest {};
TEST_P(ShapeScript, Runs) { check(); }

const LibScriptCase kShapeCases[] = {
    // Same names in another order: each object keeps its own order and values.
    {0,
     "var p = {}; p.a = 1; p.b = 2; var q = {}; q.b = 3; q.a = 4; var s = ''; "
     "for (var k in p) s += k + p[k]; for (var k in q) s += k + q[k]; print(s, p.a + q.a, p.b + q.b)",
     "a1b2b3a4 5 5"},
    // Deleting from one object of a shape leaves the others; the name comes back last.
    {0,
     "function P(x, y) { this.x = x; this.y = y; } var a = new P(1, 2), b = new P(3, 4), c = new P(5, 6); "
     "delete b.x; print(a.x, b.x, c.x, b.y); b.x = 7; var s = ''; for (var k in a) s += k; s += ' '; "
     "for (var k in b) s += k; print(s, a.x, b.x, c.x)",
     "1 undefined 5 4\nxy yx 1 7 5"},
    // A watch on one object of a shape changes nothing for the others.
    {0,
     "var a = {u: 1, v: 2}, b = {u: 3, v: 4}; a.watch('u', function (id, o, n) { return n * 10 }); "
     "a.u = 5; b.u = 5; print(a.u, b.u); a.unwatch('u'); a.u = 6; print(a.u, b.u); var s = ''; "
     "for (var k in a) s += k; print(s)",
     "50 5\n6 5\nuv"},
    // Elements interleaved with names keep definition order; the twin without them stays apart.
    {0,
     "var o = {}; o.a = 1; o[0] = 'z'; o.b = 2; var r = {}; r.a = 3; r.b = 4; var s = ''; "
     "for (var k in o) s += k; s += ' '; for (var k in r) s += k; print(s, o.toSource(), r.toSource())",
     "a0b ab {a:1, 0:\"z\", b:2} {a:3, b:4}"},
    // A shaped object made a prototype: its objects see its properties, later changes too.
    {0,
     "var base = {x: 1, m: function () { return this.x * 2 }}; var twin = {x: 9, m: null}; "
     "function F() {} F.prototype = base; var f = new F(); print(f.x, f.m()); f.y = 2; base.x = 5; "
     "print(f.x, f.m(), twin.x); var s = ''; for (var k in f) s += k; print(s)",
     "1 2\n5 10 9\nyxm"},
    // A shaped object reached as a set prototype.
    {0,
     "var a = {x: 1}; var b = {x: 2}; var c = {}; c.__proto__ = a; print(c.x); a.x = 3; c.z = 1; "
     "print(c.x, b.x, c.z, a.z)",
     "1\n3 2 1 undefined"},
    // Past the longest shape objects go on in private scopes, order and values intact.
    {0,
     "var o = {}; for (var i = 0; i < 40; i++) o['p' + i] = i; var t = {}; for (var i = 0; i < 40; "
     "i++) t['p' + i] = -i; var s = '', n = 0; for (var k in o) { s += k.substring(1) + ','; "
     "n += o[k] + t[k]; } print(s, n)",
     "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39, "
     "0"},
    // A literal repeating a name redefines it.
    {0,
     "var o = {a: 1, b: 2, a: 3}; var s = ''; for (var k in o) s += k + o[k]; var p = {a: 1, b: 2}; "
     "for (var k in p) s += k + p[k]; print(s)",
     "a3b2a1b2"},
    // Many objects of one shape, linked.
    {0,
     "function N(k) { this.k = k; this.l = null; } var list = null; for (var i = 0; i < 3000; "
     "i++) { var n = new N(i); n.l = list; list = n; } var t = 0; for (var n = list; n; "
     "n = n.l) t += n.k; print(t)",
     "4498500"},
    // Methods stored on objects of one shape.
    {0,
     "var o = {}; o.toString = function () { return 'me' }; var p = {}; "
     "p.toString = function () { return 'it' }; print(String(o), String(p), o + p)",
     "me it meit"},
    // Increments, compound assignment and with on objects of one shape.
    {0,
     "var a = {k: 1}; var b = {k: 2}; a.k++; b.k += 10; print(a.k, b.k); "
     "with (a) { k = 40 } print(a.k, b.k)",
     "2 12\n40 12"},
    // Objects of five shapes side by side.
    {0,
     "var objs = []; for (var i = 0; i < 50; i++) { var o = {}; o['n' + (i % 5)] = i; o.v = i; "
     "objs[i] = o; } var t = 0; for (var i = 0; i < 50; i++) t += objs[i]['n' + (i % 5)] + objs[i].v; "
     "var s = ''; for (var k in objs[7]) s += k; print(t, s)",
     "2450 n2v"},
    // Deleting and re-adding beside a growing twin.
    {0,
     "var a = {x: 1, y: 2}, b = {x: 3, y: 4}; a.x = undefined; delete a.y; a.y = 5; b.z = 6; var s = ''; "
     "for (var k in a) s += k + a[k]; for (var k in b) s += k + b[k]; print(s, typeof a.z, b.y)",
     "xundefinedy5x3y4z6 undefined 4"},
    // Shapes taken in different orders, and a name deleted and defined again.
    {0,
     "var a = {}; a.x = 1; var b = {}; b.x = 2; b.y = 3; a.y = 4; var e = {}; e.x = 1; delete e.x; "
     "e.x = 5; var f = {x: 0}; print(a.x + a.y, b.x + b.y, e.x, f.x, typeof f.y)",
     "5 5 5 0 undefined"},
    // A shadowed prototype property on one object of a shape.
    {0,
     "function T() { this.a = 1; } T.prototype.b = 2; var t1 = new T(), t2 = new T(); t1.b = 3; "
     "print(t1.b, t2.b, T.prototype.b); delete t1.b; print(t1.b); var s = ''; for (var k in t2) s += k; "
     "print(s)",
     "3 2 2\n2\nab"},
    // Cycles through objects of one shape.
    {0,
     "var o = {a: 1}; o.b = o; o.c = [o]; var p = {a: 2}; p.b = p; p.c = [p]; "
     "print(o.b.c[0].a, p.b.c[0].a, o.toSource())",
     "1 2 #1={a:1, b:#1#, c:[#1#]}"},
    // A watched property deleted: reads no longer find it (the watch point
    // keeps its record, which the property cache held).
    {0,
     "function Q() {} Q.prototype = {a: 'pa'}; var o = new Q(); o.watch('a', function (id, old, n) { return n }); "
     "o.a = 5; print(o.a); delete o.a; var s = ''; for (var k in o) s += k + '=' + o[k]; print(o.a, s); "
     "var p = {a: 1}; p.watch('a', function (id, old, n) { return n }); p.a = 2; print(p.a); delete p.a; "
     "print(p.a); p.a = 3; print(p.a)",
     "5\npa a=pa\n2\nundefined\n3"},
    // Objects of one shape under different prototypes: each object's own
    // and inherited names, read repeatedly through the cache.
    {0,
     "function F1() {} F1.prototype.y = 'a'; function F2() {} F2.prototype.y = 'b'; F2.prototype.x = 'px'; "
     "var p1 = new F1(), p2 = new F2(), p3 = {}; p1.x = 1; p2.x = 2; p3.x = 3; var s = ''; "
     "for (var i = 0; i < 3; i++) s += p1.x + p1.y + p2.x + p2.y + p3.x + p3.y + ' '; delete p2.x; "
     "s += p2.x + p1.x; p1.y = 'own'; s += p1.y + p3.y + p2.y; print(s)",
     "1a2b3undefined 1a2b3undefined 1a2b3undefined px1ownundefinedb"},
    // Objects of names seen once, more of them than the shapes kept.
    {0,
     "var d = []; for (var i = 0; i < 3000; i++) { var o = {}; o['u' + i] = i; o.w = -i; "
     "o['z' + (i % 3)] = 1; d[i] = o; } var t = 0, s = ''; "
     "for (var i = 0; i < 3000; i++) t += d[i]['u' + i] + d[i].w + d[i]['z' + (i % 3)]; "
     "for (var k in d[2999]) s += k; var e = {}; e.w = 5; e.v = 6; print(t, s, e.w + e.v, d[10].toSource())",
     "3000 u2999wz2 11 {u10:10, w:-10, z1:1}"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShapeScript, ::testing::ValuesIn(kShapeCases));

// Declarations that change a property found on an object of a shape (a var
// of eval's scope object makes it permanent): only that object changes, not
// its twins nor the longer shapes that grew from the same records.
class ShapeRedeclared : public LibScriptTest {};
TEST_P(ShapeRedeclared, Runs) { check(); }

const LibScriptCase kRedeclaredCases[] = {
    {0,
     "var o1 = {x: 1}; var o2 = {x: 2}; eval('var x;', o1); "
     "print('delete o2.x -> ' + (delete o2.x) + ', o2.x=' + o2.x, delete o1.x, o1.x)",
     "delete o2.x -> true, o2.x=undefined false 1"},
    // An initialised var, and an object of the same shape made afterwards.
    {0,
     "var e1 = {v: 1}, e2 = {v: 2}; eval('var v = 9;', e1); var e3 = {v: 3}; "
     "print(e1.v, delete e1.v, e2.v, delete e2.v, e2.v, delete e3.v)",
     "9 false 2 true undefined true"},
    // Longer shapes from the same start, made before and after; the redeclared
    // object goes on growing in its own scope.
    {0,
     "var g1 = {q: 1}, g2 = {q: 2, r: 3}; eval('var q;', g1); g1.r = 5; var g3 = {q: 0}; g3.r = 1; "
     "var s = ''; for (var k in g1) s += k + g1[k]; "
     "print(delete g2.q, delete g3.q, delete g1.q, delete g1.r, g1.q, s)",
     "true true false true 1 q1r5"},
    // The second name of a shape, declared twice.
    {0,
     "var a = {m: 1, n: 2}, b = {m: 3, n: 4}; eval('var n; var n = 6;', a); "
     "print(a.n, b.n, delete a.n, delete b.n, delete a.m, delete b.m, b.n)",
     "6 4 false true true true undefined"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShapeRedeclared, ::testing::ValuesIn(kRedeclaredCases));

class ShapeHarness : public HarnessFixture {};

// Changing one object's attributes, aliases or properties through the API
// leaves the other objects of its shape, and shapes made later, as they were.
TEST_F(ShapeHarness, ApiChangesStayWithTheirObject) {
  ASSERT_EQ(h.run("var a = {x: 1, y: 2}, b = {x: 3, y: 4}, c = {x: 5, y: 6};"), "");
  ScriptObject *a = global("a"), *b = global("b"), *c = global("c");
  EXPECT_EQ(js_ObjectScope(a), js_ObjectScope(b));
  bool found = false;
  ASSERT_TRUE(js_SetNamedAttributes(h.cx, a, "x", SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, &found));
  EXPECT_TRUE(found);
  EXPECT_NE(js_ObjectScope(a), js_ObjectScope(b));
  unsigned attrs = 0;
  ASSERT_TRUE(js_NamedAttributes(h.cx, b, "x", &attrs, &found));
  EXPECT_EQ(attrs, unsigned(SCRIPT_PROP_ENUMERATE));
  EXPECT_EQ(h.run("a.x = 10; b.x = 11; var d = {x: 7, y: 8}; d.x = 12; print(a.x, b.x, d.x)"), "1 11 12");

  ASSERT_TRUE(js_MakePropertyAlias(h.cx, b, "y", "w"));
  EXPECT_EQ(h.run("b.w = 40; print(b.y, c.w, c.y, d.w); var s = ''; for (var k in b) s += k; print(s)"),
            "40 undefined 6 undefined\nxy");

  js_ClearProperties(h.cx, c);
  EXPECT_EQ(h.run("var s = ''; for (var k in c) s += k; print(s, c.x, d.x, d.y)"), " undefined 12 8");
}

// The debugger lists a shape's properties for each of its objects, with
// that object's values.
TEST_F(ShapeHarness, DebuggerSeesEachObjectsValues) {
  ASSERT_EQ(h.run("function P(a) { this.p = a; this.q = -a; } var m = new P(1), n = new P(2); n.r = 0;"), "");
  ScriptObject* objs[] = {global("m"), global("n")};
  for (int k = 0; k < 2; ++k) {
    ScriptPropertyDescArray pda;
    ASSERT_TRUE(js_DescribeAllProperties(h.cx, objs[k], &pda));
    ASSERT_EQ(pda.length, k == 0 ? 2u : 3u);
    EXPECT_EQ(pda.array[0].id, js_AtomKey(js_AtomForBytes(h.cx, "p", 1, 0)));
    EXPECT_EQ(pda.array[0].value, js_IntValue(k + 1));
    EXPECT_EQ(pda.array[1].value, js_IntValue(-(k + 1)));
    EXPECT_EQ(pda.array[1].flags, SCRIPT_PD_ENUMERATE);
    js_FreePropertyDescs(h.cx, &pda);
  }
}

// Shapes outlive collections while objects use them, die with their last
// object and are made again for new objects.
TEST_F(ShapeHarness, ShapesAcrossCollections) {
  ASSERT_EQ(h.run("var keep = [], gone = []; for (var i = 0; i < 400; i++) {"
                  " var o = {}; o['k' + (i % 7)] = i; o.s = 'v' + i; (i % 2 ? keep : gone).push(o); }"
                  " var lone = {only: 1}; lone.more = 2; lone = null; gone = null;"),
            "");
  js_ForceCollect(h.cx);
  EXPECT_EQ(h.run("var t = 0; for (var i = 0; i < keep.length; i++) { var o = keep[i], n = 2 * i + 1;"
                  " t += o['k' + (n % 7)] + o.s.length; } var z = {only: 3}; z.more = 4; z.last = 5;"
                  " var s = ''; for (var k in z) s += k + z[k]; print(t, s, keep[3].toSource())"),
            "40745 only3more4last5 {k0:7, s:\"v7\"}");
  js_ForceCollect(h.cx);
  EXPECT_EQ(h.run("keep = null; var y = {only: 6}; y.more = 7; print(y.only + y.more)"), "13");
  js_ForceCollect(h.cx);
}

// Once the objects of many one-off shapes are gone, objects share shapes
// again.
TEST_F(ShapeHarness, SharingResumesAfterOneOffShapesDie) {
  ASSERT_EQ(h.run("var d = []; for (var i = 0; i < 3000; i++) { var o = {}; o['u' + i] = i; d[i] = o; }"
                  " var a = {p: 1, q: 2}, b = {p: 3, q: 4};"),
            "");
  EXPECT_NE(js_ObjectScope(global("a")), js_ObjectScope(global("b")));
  ASSERT_EQ(h.run("d = null; a = null; b = null;"), "");
  js_ForceCollect(h.cx);
  ASSERT_EQ(h.run("var a = {p: 1, q: 2}, b = {p: 3, q: 4}; print(a.p + b.q)"), "5");
  EXPECT_EQ(js_ObjectScope(global("a")), js_ObjectScope(global("b")));
}

}  // namespace
