// Elements kept in the dense vector must behave as the property records
// they stand for: definition order in enumeration, prototypes (shared and
// not), holes beside records made for far indexes, watch points, assign
// methods, the collector and the debugger's view.
#include "script/tests/harnessfixture.h"
#include "script/tests/libharness.h"

#include "script/jsdbgapi.h"
#include "script/jsgc.h"

namespace {

class ElementScript : public LibScriptTest {};
TEST_P(ElementScript, Runs) { check(); }

const LibScriptCase kElementCases[] = {
    // Enumeration follows definition order across elements and names; a
    // store to an existing element keeps its place, delete and store again
    // moves it last.
    {0,
     "var a = []; a[2] = 'c'; a.x = 1; a[0] = 'a'; a.y = 2; a[1] = 'b'; var s = ''; for (var k in a) s += k;"
     " print(s, a)",
     "2x0y1 a,b,c"},
    {0, "var a = [1, 2, 3]; a.q = 0; a[0] = 9; delete a[1]; a[1] = 5; var s = ''; for (var k in a) s += k; print(s, a)",
     "02q1 9,5,3"},
    {0,
     "var o = {b: 1}; o[1] = 'x'; o['0'] = 'y'; o.c = 2; var s = ''; for (var k in o) s += k;"
     " print(s, o[0], o['1'], o.toSource())",
     "b10c y x {b:1, 1:\"x\", 0:\"y\", c:2}"},
    // Sorting defines length and the elements afresh, after other names.
    {0, "var a = [3, 1, 2]; a.x = 1; a.sort(); var s = ''; for (var k in a) s += k; print(a, s)", "1,2,3 x012"},
    // Filled from the top: far ids first get records, the rest stay dense.
    {0,
     "var a = []; for (var i = 99; i >= 0; i--) a[i] = i; var t = 0, first = -1, n = 0;"
     " for (var k in a) { if (first < 0) first = k; n++; t += a[k]; } print(a.length, n, t, first);"
     " a.length = 50; print(a.length, a[49], a[50], a.join('').length)",
     "100 100 4950 99\n50 49 undefined 90"},
    {0, "var a = []; a['5'] = 1; a['05'] = 2; print(a.length, a[5], a['05'])", "6 1 2"},
    // Elements of prototypes: found through the chain, shadowed by own
    // ones, back after the own one is deleted.
    {0,
     "Array.prototype[3] = 'p'; var a = [0]; print(a[3], a.length); a[3] = 'own';"
     " print(a[3], Array.prototype[3], a.length); delete a[3]; print(a[3]); delete Array.prototype[3]; print(a[3])",
     "p 1\nown p 4\np\nundefined"},
    {0,
     "function F() {} F.prototype[0] = 'z'; var f = new F(); print(f[0]); f[0] = 'y'; print(f[0], F.prototype[0]);"
     " var s = ''; for (var k in f) s += k; print(s)",
     "z\ny z\n0"},
    // A lookup that needs the record leaves value, order and length alone.
    {0,
     "var a = [1, 2, 3]; a.m = 1; a.watch(1, function (id, o, n) { return n }); a.unwatch(1); a[1] = 20;"
     " var s = ''; for (var k in a) s += k; print(s, a, a.length)",
     "012m 1,20,3 3"},
    {0,
     "var a = [1, 2]; a.watch(1, function (id, o, n) { return n * 2 }); a[1] = 5; print(a[1]); a.unwatch(1);"
     " a[1] = 5; print(a[1], a)",
     "10\n5 1,5"},
    {0,
     "var log = ''; var a = [{assign: function (v) { log += v; return 0 }}]; a[0] = 7; a[0] = 8;"
     " print(log, typeof a[0])",
     "78 object"},
    // Holes filled in order and the next index appended, then length moved
    // both ways: elements past a cut stay gone, a store past the end moves
    // the length, and filling after a cut starts over.
    {0,
     "var a = new Array(6); for (var i = 0; i < 6; i++) a[i] = i; print(a.length, a);"
     " a.length = 2; a[4] = 'x'; print(a.length, a[2], a[3], a[4], a[5]);"
     " for (var i = a.length; i < 9; i++) a[a.length] = i; print(a.length, a);"
     " a.length = 0; a[0] = 'z'; var s = ''; for (var k in a) s += k; print(a.length, a, s)",
     "6 0,1,2,3,4,5\n5 undefined undefined x undefined\n9 0,1,,,x,5,6,7,8\n1 z 0"},
    // Ids that are not dense indexes beside the filling: negative,
    // fractional, written as strings, and far past the end.
    {0,
     "var a = []; a[0] = 1; a[-1] = 'n'; a[1.5] = 'f'; a['2'] = 's'; a[1] = 2; a[100000] = 'far'; a[3] = 4;"
     " var s = ''; for (var k in a) s += k + ' '; print(a.length, a[-1], a['1.5'], a[2], a[100000], s)",
     "100001 n f s far 0 -1 1.5 2 1 100000 3 "},
    // Stores past the end move the length however it was last defined:
    // afresh by a sort, or beyond the integer range.
    {0,
     "var a = [3, 1, 2]; a.length = 5; a.sort(); a[4] = 'e'; a[a.length] = 'f'; print(a.length, a);"
     " var b = []; b.length = 2147483648; b[0] = 1; b[2147483648] = 2; print(b.length, b[0])",
     "6 1,2,3,,e,f\n2147483649 1"},
    // A watch point on a hole sees the store that fills it.
    {0,
     "var a = new Array(4); a.watch(2, function (id, o, n) { return n + 100 }); for (var i = 0; i < 4; i++) a[i] = i;"
     " print(a, a.length); a.unwatch(2)",
     "0,1,102,3 4"},
    // The value of an element store, as a statement's result and inside an
    // expression, is what the store left after a watch point changed it.
    {0,
     "var a = [1, 2]; a.watch(0, function (id, o, n) { return n * 2 }); var r = eval('a[0] = 5');"
     " print(r, a[0], (a[1] = 6), eval('a[1] = 7; a[9] = 3'), a.length);"
     " print(eval('var b = []; b[0] = \"x\"'), eval('b[1] = \"y\"'), b)",
     "10 10 6 3 10\nx y x,y"},
    // Reads of holes, of ids that are not indexes and past the end find the
    // prototype's element or nothing; a string is indexed as before.
    {0,
     "var h = new Array(5); h[1] = 'own'; Array.prototype[2] = 'proto'; print(h[0], h[1], h[2], h[-1], h[1.5], h[9],"
     " 'ab'[1]); delete Array.prototype[2]; print(h[2])",
     "undefined own proto undefined undefined undefined b\nundefined"},
    // Elements read and replaced while the loop allocates enough to collect.
    {0,
     "var g = []; for (var i = 0; i < 3000; i++) g[i] = {v: i, s: 'k' + i}; var t = 0;"
     " for (var i = 0; i < 3000; i++) { t += g[i].v + g[i].s.length; g[i] = 'r' + i; } print(t, g[5], g.length)",
     "4512390 r5 3000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ElementScript, ::testing::ValuesIn(kElementCases));

class ElementHarness : public HarnessFixture {};

TEST_F(ElementHarness, ElementsKeepTheirThingsAcrossCollections) {
  ASSERT_EQ(h.run("var keep = []; for (var i = 0; i < 500; i++) keep[i] = {n: i, s: 'v' + i};"
                  " for (var i = 0; i < 500; i++) keep['x' + i] = 0;"),
            "");
  js_ForceCollect(h.cx);
  EXPECT_EQ(h.run("var t = 0; for (var i = 0; i < 500; i++) t += keep[i].n + keep[i].s.length; print(t)"), "126640");
}

TEST_F(ElementHarness, DebuggerSeesElementsInDefinitionOrder) {
  ASSERT_EQ(h.run("var o = {}; o.a = 1; o[1] = 'x'; o.b = 2; o[0] = 'y';"), "");
  ScriptPropertyDescArray pda;
  ASSERT_TRUE(js_DescribeAllProperties(h.cx, global("o"), &pda));
  ASSERT_EQ(pda.length, 4u);
  const ScriptValue ids[] = {js_AtomKey(js_AtomForBytes(h.cx, "a", 1, 0)), js_IntValue(1),
                             js_AtomKey(js_AtomForBytes(h.cx, "b", 1, 0)), js_IntValue(0)};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pda.array[i].id, ids[i]) << i;
    EXPECT_EQ(pda.array[i].flags, SCRIPT_PD_ENUMERATE) << i;
  }
  js_FreePropertyDescs(h.cx, &pda);
  EXPECT_EQ(h.run("var s = ''; for (var k in o) s += k + o[k]; print(s)"), "a11xb20y");
}

// Definition numbers that run out are given again from 0 in the same order.
TEST_F(ElementHarness, DefinitionNumbersWrapKeepingOrder) {
  ASSERT_EQ(h.run("var o = {}; o[1] = 'a'; o.x = 1; o[0] = 'b';"), "");
  ScriptScope* scope = js_ObjectScope(global("o"));
  scope->map.defined = UINT32_MAX - 1;
  EXPECT_EQ(h.run("o.y = 2; o[2] = 'c'; o.z = 3; o[3] = 'd'; var s = ''; for (var k in o) s += k; print(s)"),
            "1x0y2z3");
  EXPECT_LT(scope->map.defined, 10u);
}

int gGets = 0;
bool doublingSetter(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue* vp) {
  *vp = js_IntValue(js_ValueToInt(*vp) * 2);
  return true;
}
bool countingGetter(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*) {
  ++gGets;
  return true;
}

// An inherited element with hooks is copied with them, never kept dense.
TEST_F(ElementHarness, PrototypeElementHooksApplyToOwnCopies) {
  ASSERT_EQ(h.run("function C() {} var c = new C(); var d = new C();"), "");
  ScriptObject* proto = js_GetProto(global("c"));
  ASSERT_TRUE(js_DefineProperty(h.cx, proto, js_IntToId(2), js_IntValue(1), countingGetter, doublingSetter,
                                SCRIPT_PROP_ENUMERATE, nullptr));
  gGets = 0;
  EXPECT_EQ(h.run("c[2] = 7; d[3] = 7; print(c[2], d[3], C.prototype[2])"), "14 7 1");
  EXPECT_EQ(gGets, 2);
}

// A dense element shadows a prototype's property of the same index however
// the index is written, also when the cache holds the prototype's.
TEST_F(ElementHarness, DenseElementShadowsCachedPrototypeProperty) {
  ASSERT_EQ(h.run("var a = []; a[5] = 'own';"), "");
  ScriptObject* proto = js_GetProto(global("a"));
  ASSERT_TRUE(js_DefineProperty(h.cx, proto, js_IntToId(5), js_IntValue(7), countingGetter, nullptr,
                                SCRIPT_PROP_ENUMERATE, nullptr));
  EXPECT_EQ(h.run("var p = Array.prototype[5]; print(p, a['5'], a[5], [][5])"), "7 own own 7");
}

// Filling holes and appending in order still meets what the prototype
// chain and the array itself hold for an index: a hook on Array.prototype,
// a read-only property two levels up, and a hooked record at a hole.
TEST_F(ElementHarness, FillingHolesMeetsHooksOfTheIndex) {
  ASSERT_EQ(h.run("var a = new Array(8); a[0] = 0;"), "");
  ScriptObject* arrayProto = js_GetProto(global("a"));
  ScriptObject* objectProto = js_GetProto(arrayProto);
  ASSERT_NE(objectProto, nullptr);
  ASSERT_TRUE(js_DefineProperty(h.cx, arrayProto, js_IntToId(3), js_IntValue(1), nullptr, doublingSetter,
                                SCRIPT_PROP_ENUMERATE, nullptr));
  ASSERT_TRUE(js_DefineProperty(h.cx, objectProto, js_IntToId(5), js_IntValue(-5), nullptr, nullptr,
                                SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr));
  ASSERT_TRUE(js_DefineProperty(h.cx, global("a"), js_IntToId(6), js_IntValue(0), nullptr, doublingSetter,
                                SCRIPT_PROP_ENUMERATE, nullptr));
  EXPECT_EQ(h.run("for (var i = 1; i < 10; i++) a[i] = i; print(a.length, a, Array.prototype[3]);"
                  " var b = []; for (var i = 0; i < 7; i++) b[i] = i; print(b.length, b)"),
            "10 0,1,2,6,4,-5,12,7,8,9 1\n7 0,1,2,6,4,-5,6");
}

// The same with each scope on the way in either symbol form: a short list
// (few names) or the hash table (many), the hooked record on the object
// itself or on a prototype of it, and the record deleted again.
TEST_F(ElementHarness, FillingHolesMeetsHooksInEitherSymbolForm) {
  ASSERT_EQ(h.run("function P() {} var many = {}; for (var i = 0; i < 12; i++) many['n' + i] = i;"
                  " function Q() {} Q.prototype = many;"),
            "");
  struct Case {
    const char* make;  // makes o, with room for indexes 0 to 5
    bool onProto;      // the hook goes on o's prototype, else on o
  };
  const Case cases[] = {
      {"var o = new Array(6);", false},
      {"var o = new Array(6); for (var i = 0; i < 12; i++) o['m' + i] = i;", false},
      {"var o = new P(); o[0] = 0;", true},
      {"var o = new Q(); o[0] = 0;", true},
      {"var o = new P(); for (var i = 0; i < 12; i++) o['m' + i] = i; o[0] = 0;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    ASSERT_EQ(h.run(c.make), "");
    ScriptObject* o = global("o");
    ScriptObject* target = c.onProto ? js_GetProto(o) : o;
    ASSERT_TRUE(js_DefineProperty(h.cx, target, js_IntToId(3), js_IntValue(1), nullptr, doublingSetter,
                                  SCRIPT_PROP_ENUMERATE, nullptr));
    EXPECT_EQ(h.run("for (var i = 1; i < 6; i++) o[i] = i; print(o[1], o[2], o[3], o[4], o[5])"), "1 2 6 4 5");
    // Gone again: the index fills as any other.
    ScriptValue rval;
    ASSERT_TRUE(js_DeleteElementResult(h.cx, target, 3, &rval));
    EXPECT_EQ(h.run("delete o[3]; o[3] = 3; print(o[3])"), "3");
  }
}

}  // namespace
