// Objects made by a constructor start with the slot vector its last object
// reached, and methods their shape finds on the prototype are cached under
// the shape: both short ways must give what the general ones give.
#include "script/tests/harnessfixture.h"
#include "script/tests/libharness.h"

#include <malloc.h>

#include "script/jscntxt.h"
#include "script/jsfun.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsscope.h"

namespace {

class ConstructScript : public LibScriptTest {};
TEST_P(ConstructScript, Runs) { check(); }

const LibScriptCase kConstructCases[] = {
    // Objects of one constructor taking different shapes, in turn: each keeps
    // its own names, order and values, the large one past the shapes' limit too.
    {0,
     "function P(n) { var c = n % 4; if (c == 0) { this.a = n; this.b = 'b' + n; } else if (c == 1) { this.b = n; }"
     " else { for (var i = 0; i < (c == 2 ? 20 : 10); i++) this['k' + i] = i * n; } this.z = -n; }"
     "var out = []; for (var n = 0; n < 9; n++) { var o = new P(n), s = '';"
     " for (var k in o) s += (n % 4 > 1 ? k : k + '=' + o[k]) + ' '; out.push(n % 4 > 1 ? s + o.k9 + ':' + o.z : s); }"
     "print(out.join('|'))",
     "a=0 b=b0 z=0 |b=1 z=-1 |k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 k10 k11 k12 k13 k14 k15 k16 k17 k18 k19 z 18:-2|"
     "k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 z 27:-3|a=4 b=b4 z=-4 |b=5 z=-5 |"
     "k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 k10 k11 k12 k13 k14 k15 k16 k17 k18 k19 z 54:-6|"
     "k0 k1 k2 k3 k4 k5 k6 k7 k8 k9 z 63:-7|a=8 b=b8 z=-8 "},
    // A presized object keeps definition order through deletion and re-adding,
    // and after the constructor added nothing or returned another object.
    {0,
     "function Q(x) { this.x = x; this.y = x + 1; this.w = x + 2; }"
     "var a = new Q(1), b = new Q(5); delete b.x; b.x = 9; b.v = 0; var s = '';"
     "for (var k in a) s += k + a[k]; s += ' '; for (var k in b) s += k + b[k];"
     "function E() {} var e1 = new E(), e2 = new E(); e2.q = 1; var t = 0; for (var k in e1) t++;"
     "function R(x) { this.lost = x; return {kept: x}; } var r1 = new R(1), r2 = new R(2);"
     "print(s, t, e2.q, r1.kept + r2.kept, typeof r2.lost, new Q(7).w)",
     "x1y2w3 y6w7x9v0 0 1 3 undefined 9"},
    // Methods reached through objects of a shape: shadowed on one object after
    // the hit, replaced, deleted and re-added on the prototype, the prototype
    // swapped, and a twin constructor whose objects share the shape but not
    // the prototype (which holds the method in another slot).
    {0,
     "function V(x) { this.x = x; } V.prototype.m = function () { return 'v' + this.x; };"
     "function W(x) { this.x = x; } W.prototype.pad = 'pad'; W.prototype.m = function () { return 'w' + this.x; };"
     "var r = [], a = new V(1), b = new V(2), c = new W(3);"
     "for (var i = 0; i < 2; i++) r.push(a.m(), b.m(), c.m());"
     "b.m = function () { return 'own'; }; r.push(a.m(), b.m());"
     "V.prototype.m = function () { return 'new' + this.x; }; r.push(a.m());"
     "delete V.prototype.m; r.push(typeof a.m); V.prototype.m = 5; r.push(a.m, c.m());"
     "a.__proto__ = W.prototype; r.push(a.m()); V.prototype = {pad: 0, m: 'other'}; r.push(new V(4).m, c.m());"
     "print(r.join())",
     "v1,v2,w3,v1,v2,w3,v1,own,new1,undefined,5,w3,w1,other,w3"},
    // A name first found further up the chain, then given to the direct
    // prototype, and one given to the objects' shape later.
    {0,
     "function G() { this.g = 1; } G.prototype.f = function () { return 'p'; };"
     "Object.prototype.up = function () { return 'root'; }; var o = new G(), p = new G(), r = [];"
     "for (var i = 0; i < 2; i++) r.push(o.up(), o.f());"
     "G.prototype.up = function () { return 'proto'; }; r.push(o.up(), p.up()); p.f = 'mine'; r.push(o.f(), p.f);"
     "delete Object.prototype.up; delete G.prototype.up; r.push(typeof o.up); print(r.join())",
     "root,p,root,p,proto,proto,p,mine,undefined"},
    // Objects made between a constructor's start and its first property
    // (its own parts, literals, a dropped temporary): each keeps its values.
    {0,
     "function L(v) { this.v = v; this.w = -v; } function T(i) { var tmp = new L(i), lit = {q: i, r: [i]};"
     " new L(0); this.first = tmp; this.second = lit; this.third = new L(i + 1); this.fourth = i; }"
     "var s = 0, all = []; for (var i = 0; i < 50; i++) all.push(new T(i));"
     "for (var i = 0; i < 50; i++) { var t = all[i]; s += t.first.v + t.first.w + t.second.q + t.second.r[0]"
     " + t.third.v * 2 + t.fourth; } var k = ''; for (var n in all[49]) k += n; print(s, k)",
     "6225 firstsecondthirdfourth"},
    // Object literals of sizes in turn (each starts as large as the one
    // before ended), an empty one and one nested in another's value.
    {0,
     "var out = []; for (var i = 0; i < 6; i++) { var o = i % 3 == 0 ? {a: i, b: {c: i, d: [i]}, e: 'x'}"
     " : i % 3 == 1 ? {} : {k0: 0, k1: 1, k2: 2, k3: 3, k4: 4, k5: 5, k6: 6, k7: 7, k8: 8, k9: i};"
     " var s = ''; for (var k in o) s += k; out.push(s + (o.b ? o.b.c + o.b.d[0] : '') + (o.k9 || '')); }"
     "print(out.join('|'))",
     "abe0||k0k1k2k3k4k5k6k7k8k92|abe6||k0k1k2k3k4k5k6k7k8k95"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConstructScript, ::testing::ValuesIn(kConstructCases));

// Natives the tests below give scripts: the number of value words an
// object's slot vector can hold, and a forced collection.
bool slotCapacity(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (argc < 1 || !js_IsObject(argv[0]) || js_IsNull(argv[0])) return false;
  *rval = js_IntValue(int32_t(malloc_usable_size(js_ValueToObject(argv[0])->slots) / sizeof(ScriptValue)));
  return true;
}
bool collect(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) {
  js_ForceCollect(cx);
  return true;
}

class ConstructHarness : public HarnessFixture {
 protected:
  void SetUp() override {
    HarnessFixture::SetUp();
    static const ScriptFunctionSpec fns[] = {
        {"slotCapacity", slotCapacity, 1, 0, 0}, {"collect", collect, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
    ASSERT_TRUE(js_AddFunctionTable(h.cx, h.global, fns));
  }
};

// From the second object on, the vector holds the constructor's properties
// before the first is added, so that adding them never grows it; with
// collections between the steps the objects keep their values.
TEST_F(ConstructHarness, LaterObjectsStartAtTheirFinalSize) {
  EXPECT_EQ(h.run("function N(k, v) { this.cap = slotCapacity(this); this.key = k; collect(); this.value = v;"
                  " this.left = null; collect(); this.right = {k: k}; }"
                  "var all = []; for (var i = 0; i < 5; i++) all.push(new N(i, 'v' + i));"
                  "var s = ''; for (var i = 0; i < 5; i++) { var n = all[i]; s += n.key + n.value + n.right.k + ' '; }"
                  "var t = ''; for (var k in all[4]) t += k + ' ';"
                  "print(all[0].cap < 8, all[1].cap >= 8, all[4].cap >= 8, s, t)"),
            "true true true 0v00 1v11 2v22 3v33 4v44  cap key value left right ");
  // The hint is the size the last object's shape gave it.
  ASSERT_EQ(h.run("var last = all[4];"), "");
  ScriptValue v;
  ASSERT_TRUE(js_FindGlobalName(h.cx, "N", &v));
  ScriptFunction* fun = js_ValueAsFunction(h.cx, &v, false);
  ASSERT_NE(fun, nullptr);
  const ScriptScope* shape = js_ObjectScope(global("last"));
  ASSERT_TRUE(js_IsShape(shape));
  EXPECT_EQ(fun->ctorSlots, shape->map.nslots);
}

// A literal's size is remembered for the next literal, and forgotten after
// one that is not in a shape.
TEST_F(ConstructHarness, LiteralsStartAtTheLastOnesSize) {
  ASSERT_EQ(h.run("var a = {n: 1, s: 'x'};"), "");
  const ScriptScope* shape = js_ObjectScope(global("a"));
  ASSERT_TRUE(js_IsShape(shape));
  EXPECT_EQ(h.rt->literalSlots, shape->map.nslots);
  ASSERT_EQ(h.run("var b = {n: 2, s: 'y'};"), "");
  EXPECT_GE(malloc_usable_size(global("b")->slots), shape->map.nslots * sizeof(ScriptValue));
  ASSERT_EQ(h.run("var d = {};"), "");
  EXPECT_EQ(h.rt->literalSlots, 0);
}

// Once a method was read through one object of a shape, the cache holds it
// under the shape for the prototype, and the read stays right when the
// prototype's property gets a getter.
int gGetterCalls = 0;
bool countingGetter(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue* vp) {
  ++gGetterCalls;
  *vp = js_IntValue(42);
  return true;
}

TEST_F(ConstructHarness, PrototypeMethodsCachedUnderTheShape) {
  ASSERT_EQ(h.run("function V(x) { this.x = x; } V.prototype.dot = function (v) { return this.x * v.x; };"
                  "var a = new V(2), b = new V(3); print(a.dot(b), b.dot(a))"),
            "6 6");
  ScriptObject* a = global("a");
  ScriptObject* proto = js_GetProto(a);
  ScriptScope* shape = js_ObjectScope(a);
  ASSERT_TRUE(js_IsShape(shape));
  ASSERT_EQ(shape, js_ObjectScope(global("b")));
  ScriptPropertyId id = js_AtomToId(js_AtomForBytes(h.cx, "dot", 3, 0));
  // The cache is direct-mapped: any later fill whose index meets the entry
  // takes it, and the calls above make many. Two reads alone refill it.
  js_ClearPropertyCache(h.cx);
  ASSERT_EQ(h.run("a.dot; b.dot;"), "");
  EXPECT_NE(js_InheritedCacheGet(h.cx, a, proto, id), nullptr);

  // A getter on the prototype: every read runs it, none takes the old value.
  ASSERT_TRUE(js_DefineByName(h.cx, proto, "g", SCRIPT_VOID, countingGetter, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
  gGetterCalls = 0;
  EXPECT_EQ(h.run("var s = 0; for (var i = 0; i < 4; i++) s += a.g + b.g; print(s)"), "336");
  EXPECT_EQ(gGetterCalls, 8);
  ASSERT_TRUE(js_DefineByName(h.cx, proto, "g", js_IntValue(1), nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
  EXPECT_EQ(h.run("var s = 0; for (var i = 0; i < 4; i++) s += a.g + b.g; print(s, a.dot(b))"), "8 6");
  EXPECT_EQ(gGetterCalls, 8);
  // A collection empties the cache; the reads find their way again.
  js_ForceCollect(h.cx);
  EXPECT_EQ(h.run("print(a.dot(b), a.g)"), "6 1");
}

}  // namespace
