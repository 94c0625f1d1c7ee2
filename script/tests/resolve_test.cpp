// Lazy properties through resolve hooks, non-native prototypes and objects
// dying together with the prototype whose scope they share.
#include "fixture.h"

namespace {

using ScriptResolve = EngineTest;

// Counts calls of lazyResolve. It outlives a single test, so a test zeroes it before the lookups
// it wants to count.
int gResolves = 0;
// The short form names no holder: it defines the property on obj itself and returns true, after
// which the lookup finds it in the object's own scope.
bool lazyResolve(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  ++gResolves;
  // The type is tested first because an id can also be an integer, which has no string to compare.
  if (js_IsString(id) && std::string(js_GetByteForm(js_ValueToString(id))) == "lazy")
    return js_DefineProperty(cx, obj, js_AtomToId(js_AtomForValue(cx, id, 0)), js_IntValue(11), nullptr, nullptr, 0,
                             nullptr);
  // True without a definition means the name does not exist and no error occurred; the read then
  // gives undefined.
  return true;
}
// Flags of 0 mark the resolve entry as the three-argument short form.
const ScriptClass kLazyClass = {"Lazy",
                                0,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                js_StubEnumerateHook,
                                lazyResolve,
                                js_StubConvertHook,
                                js_StubFinalizeHook,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

// The object that fullResolve and foreignLookup return. The hooks have no parameter for test data,
// so a test stores its holder here before the lookup.
ScriptObject* gHolder = nullptr;
// Gives gHolder for any id without checking that the property is there; finding it in that object
// is left to the lookup.
bool fullResolve(ScriptContext*, ScriptObject*, ScriptValue, unsigned, ScriptObject** objp) {
  *objp = gHolder;
  return true;
}
// Returning false means an error, not a missing name, so the hook reports its message before it
// returns.
bool failingResolve(ScriptContext* cx, ScriptObject*, ScriptValue) {
  js_ReportFailure(cx, "resolve failed");
  return false;
}
// SCRIPT_CLASS_NEW_RESOLVE tells the engine that the resolve entry really holds the five-argument
// form. The entry's type is the short form, hence the cast, and the flag has to stay with it:
// without it the hook would be called with the wrong arguments.
const ScriptClass kFullClass = {"Full",
                                SCRIPT_CLASS_NEW_RESOLVE,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                js_StubEnumerateHook,
                                reinterpret_cast<ScriptResolveOp>(reinterpret_cast<void (*)()>(fullResolve)),
                                js_StubConvertHook,
                                js_StubFinalizeHook,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
const ScriptClass kFailingClass = {"Failing",
                                   0,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubEnumerateHook,
                                   failingResolve,
                                   js_StubConvertHook,
                                   js_StubFinalizeHook,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};

TEST_F(ScriptResolve, ShortFormDefinesOnDemand) {
  ScriptObject* o = object(nullptr, &kLazyClass);
  // Zeroed after the object is made, so only the lookups below are counted.
  gResolves = 0;
  ScriptValue v;
  ASSERT_TRUE(js_GetProperty(cx, o, id("lazy"), &v));
  EXPECT_EQ(v, js_IntValue(11));
  ASSERT_TRUE(js_GetProperty(cx, o, id("lazy"), &v));
  EXPECT_EQ(gResolves, 1);  // found in the scope the second time
  // The hook runs again for this name but defines nothing, so the read succeeds with undefined.
  ASSERT_TRUE(js_GetProperty(cx, o, id("other"), &v));
  EXPECT_EQ(v, SCRIPT_VOID);
}

TEST_F(ScriptResolve, FullFormNamesTheHolder) {
  gHolder = object();
  // Defined on the holder only. Object o has neither the property nor a prototype that carries it,
  // so the lookup can find it only through the hook.
  ASSERT_TRUE(js_DefineProperty(cx, gHolder, id("elsewhere"), js_IntValue(5), nullptr, nullptr, 0, nullptr));
  ScriptObject* o = object(nullptr, &kFullClass);
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_NativeLookup(cx, o, id("elsewhere"), &holder, &prop));
  EXPECT_EQ(holder, gHolder);
  ASSERT_NE(prop, nullptr);
}

TEST_F(ScriptResolve, FailingHookFailsTheLookupOnce) {
  ScriptObject* o = object(nullptr, &kFailingClass);
  ScriptValue v;
  EXPECT_FALSE(js_GetProperty(cx, o, id("x"), &v));
  // Exactly one message: js_GetProperty passes the failure on without adding a report of its own.
  EXPECT_EQ(reportedMessages().size(), 1u);
  EXPECT_EQ(lastMessage(), "resolve failed");
}

// A prototype with its own operations answers lookups for its chain.
bool foreignLookup(ScriptContext* cx, ScriptObject*, ScriptPropertyId, ScriptObject** objp,
                   ScriptScopeProperty** propp) {
  (void)cx;
  *objp = gHolder;
  *propp = nullptr;
  // A holder with a null property still counts as an answer, so the test checks only the holder.
  return true;
}
// Starts from a copy of the native table and swaps a single entry, so other operations behave as
// they do for native objects.
ScriptObjectOps foreignOps() {
  ScriptObjectOps ops = js_NativeObjectOps;
  ops.lookupProperty = foreignLookup;
  return ops;
}
// Filled during static initialization, so js_NativeObjectOps must already have its entries by
// then. It lives as long as the program, which lets getForeign hand out its address.
const ScriptObjectOps kForeign = foreignOps();
const ScriptObjectOps* getForeign(ScriptContext*, const ScriptClass*) { return &kForeign; }
// The entry after the finalizer supplies the operations table. The other classes here leave it
// null.
const ScriptClass kForeignClass = {"Foreign",
                                   0,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubEnumerateHook,
                                   js_StubResolveHook,
                                   js_StubConvertHook,
                                   js_StubFinalizeHook,
                                   getForeign,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};

TEST_F(ScriptResolve, NonNativePrototypeAnswersForTheChain) {
  gHolder = object();
  ScriptObject* foreign = object(nullptr, &kForeignClass);
  EXPECT_FALSE(js_IsNative(foreign));
  // Object o is native itself, so the lookup begins in its own scope and reaches foreignLookup
  // only through the prototype.
  ScriptObject* o = object(foreign);
  EXPECT_TRUE(js_IsNative(o));
  // Starts as null, so the check below shows that the lookup wrote it.
  ScriptObject* holder = nullptr;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_NativeLookup(cx, o, id("anything"), &holder, &prop));
  EXPECT_EQ(holder, gHolder);
}

int gFinalizedNodes = 0;
void countFinalize(ScriptContext*, ScriptObject*) { ++gFinalizedNodes; }
// Used for the prototype and for its sharers alike, so a single counter covers them all.
const ScriptClass kCountedClass = {"Counted",
                                   0,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubEnumerateHook,
                                   js_StubResolveHook,
                                   js_StubConvertHook,
                                   countFinalize,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};

TEST_F(ScriptResolve, SharersAndTheirPrototypeDieTogether) {
  ScriptObject* proto = object(nullptr, &kCountedClass);
  ASSERT_TRUE(js_DefineProperty(cx, proto, id("shared"), js_IntValue(1), nullptr, nullptr, 0, nullptr));
  for (int i = 0; i < 500; ++i) {
    ScriptObject* o = js_MakeObject(cx, &kCountedClass, proto, nullptr);
    ASSERT_NE(o, nullptr);
    // A new object without properties of its own points at its prototype's map instead of getting
    // a separate one.
    EXPECT_EQ(o->map, proto->map);
  }
  // One reference from each of the 500 objects and one from the prototype.
  EXPECT_EQ(proto->map->nrefs, 501);
  gFinalizedNodes = 0;
  // All 501 must go in this one collection, although they share a map that has to last until its
  // final user is finalized. The local pointer proto does not keep the prototype alive.
  js_ForceCollect(cx);
  EXPECT_EQ(gFinalizedNodes, 501);
}

}  // namespace
