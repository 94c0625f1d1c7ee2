/*
 * Checks the script collector's byte accounting, locks, roots and nested collections by allocating
 * through the engine and then reading runtime counters and per-thing flag bytes. The first group
 * runs under an 8192-byte limit with counters zeroed in SetUp, so the exact request that triggers
 * a collection can be predicted, and a callback counts collections in gBefore. The later tests use
 * the plain fixture and force collections, telling a freed thing from a live one by whether its
 * flag byte equals SCRIPT_GC_FINAL.
 */
#include "fixture.h"

namespace {

int gBefore = 0;
bool countingCallback(ScriptContext*, int status) {
  if (status == 0) ++gBefore;
  return true;
}

class ScriptSmallHeap : public EngineTest {
 protected:
  uint32_t limit() const override { return 8192; }
  void SetUp() override {
    EngineTest::SetUp();
    // Start from an empty heap so the count below is exact.
    js_SetContextGlobal(cx, nullptr);
    js_ForceCollect(cx);
    rt->gcBytes = 0;  // the locked values stay, but count from zero
    rt->gcFreeList = nullptr;
    rt->gcMallocBytes = 0;
    // The counter is a global that outlives each test, so a count left by the previous one must be
    // cleared.
    gBefore = 0;
    // Installed only after the forced collection above, which therefore is not counted.
    js_SetCollectorCallback(rt, countingCallback);
  }
};

// After 910 doubles the count is 8190, still within 8192, so the 911th is granted without a
// collection. That brings it to 8199, and the next request finds the limit passed.
TEST_F(ScriptSmallHeap, TriggerThresholdCountsNineBytesPerThing) {
  std::vector<double*> kept;
  for (int i = 0; i < 911; ++i) {
    double* d = js_MakeDouble(cx, i);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(js_LockThing(cx, d));
  }
  EXPECT_EQ(gBefore, 0);
  EXPECT_EQ(rt->gcBytes, 911u * 9);
  js_MakeDouble(cx, 1);  // the 912th request collects first
  EXPECT_EQ(gBefore, 1);
}

TEST_F(ScriptSmallHeap, DisabledCollectionFailsWithOutOfMemory) {
  cx->gcDisabled = 1;
  void* last = nullptr;
  // At nine bytes each, 2000 doubles would need 18000 bytes, so the limit is sure to be hit before
  // the loop ends.
  for (int i = 0; i < 2000; ++i) {
    last = js_MakeDouble(cx, i);
    if (!last) break;
  }
  EXPECT_EQ(last, nullptr);
  EXPECT_EQ(gBefore, 0);  // a disabled context never starts one
  EXPECT_EQ(lastMessage(), "out of memory");
  cx->gcDisabled = 0;
}

TEST_F(ScriptSmallHeap, CollectIfGrownThresholds) {
  const struct {
    uint32_t bytes, last;
    // The rows fit a rule with two conditions: the count must exceed 8192 and also one and a half
    // times the last count. 9000 equals 1.5 * 6000 and does not collect, 9001 does; with a last
    // count of 0 only the 8192 bound matters.
    bool collects;
  } cases[] = {{9000, 6000, false}, {9001, 6000, true}, {8192, 0, false}, {8193, 0, true}};
  for (const auto& c : cases) {
    gBefore = 0;
    rt->gcBytes = c.bytes;
    rt->gcLastBytes = c.last;
    js_CollectIfGrown(cx);
    EXPECT_EQ(gBefore == 1, c.collects) << c.bytes << "/" << c.last;
  }
  rt->gcBytes = 0;
}

using ScriptCollector = EngineTest;

TEST_F(ScriptCollector, LockCountSaturatesAtFifteen) {
  double* d = js_MakeDouble(cx, 2.5);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(js_LockThing(cx, d));
  uint8_t* f = js_ThingFlags(rt, d);
  EXPECT_EQ(*f & SCRIPT_GC_LOCKMASK, SCRIPT_GC_LOCKMASK);
  // Twice as many unlocks as locks still leave the double alive: once the count has reached its
  // maximum the true number is lost, so unlocking no longer lowers it.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(js_UnlockThing(cx, d));
  js_ForceCollect(cx);
  EXPECT_EQ(*d, 2.5);
  EXPECT_NE(*js_ThingFlags(rt, d), SCRIPT_GC_FINAL);
  // A stack address lies outside the collector's heap, so locking it must fail, whereas null below
  // is accepted.
  int notAThing;
  EXPECT_FALSE(js_LockThing(cx, &notAThing));
  EXPECT_FALSE(js_LockValueThing(cx, js_ObjectValue(reinterpret_cast<ScriptObject*>(&notAThing))));
  EXPECT_EQ(lastMessage(), "can't lock memory");
  EXPECT_TRUE(js_LockThing(cx, nullptr));
}

TEST_F(ScriptCollector, RootsKeepThingsAndUnrootedOnesAreFreed) {
  ScriptValue rooted = js_ObjectValue(object());
  ScriptValue loose = js_ObjectValue(object());
  ASSERT_TRUE(js_GCRootAdd(cx, &rooted, "rooted"));
  ScriptObject* inner = object();
  ASSERT_TRUE(js_DefineProperty(cx, js_ValueToObject(rooted), id("child"), js_ObjectValue(inner), nullptr, nullptr, 0,
                                nullptr));
  ScriptObject* looseObj = js_ValueToObject(loose);
  js_ForceCollect(cx);
  EXPECT_NE(*js_ThingFlags(rt, js_ValueToObject(rooted)), SCRIPT_GC_FINAL);
  EXPECT_NE(*js_ThingFlags(rt, inner), SCRIPT_GC_FINAL);
  uint8_t* lf = js_ThingFlags(rt, looseObj);
  // Either outcome proves the object was freed: its memory may no longer belong to the heap,
  // giving null, or its cell remains and is marked final. The null test must come first.
  EXPECT_TRUE(lf == nullptr || *lf == SCRIPT_GC_FINAL);
  // The root is the address of a local, so it must be unregistered before the test returns.
  ASSERT_TRUE(js_GCRootRemove(cx, &rooted));
}

int gFinalized = 0;
void collectingFinalizer(ScriptContext* cx, ScriptObject*) {
  ++gFinalized;
  cx->runtime->gcPoke = true;
  js_Collect(cx);  // nested: asks the running collection for another pass
}
const ScriptClass kNestingClass = {"Nesting",
                                   0,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubEnumerateHook,
                                   js_StubResolveHook,
                                   js_StubConvertHook,
                                   collectingFinalizer,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};

TEST_F(ScriptCollector, CollectionFromFinalizerRunsSecondPass) {
  // Nothing keeps this object but its being the newest one, which does not protect it from a
  // forced collection.
  object(nullptr, &kNestingClass);
  gFinalized = 0;
  uint32_t before = rt->gcNumber;
  js_ForceCollect(cx);
  EXPECT_EQ(gFinalized, 1);
  // The nested request does not run inside the finalizer's call but adds one pass to the outer
  // collection, hence two numbers for one call.
  EXPECT_EQ(rt->gcNumber, before + 2);
  EXPECT_EQ(rt->gcLevel, 0u);
}

TEST_F(ScriptCollector, FrameStackAndNewbornsAreRoots) {
  ScriptObject* o = object();
  ScriptValue* stack = js_ArenaNew<ScriptValue>(&cx->stackPool, 4);
  ASSERT_NE(stack, nullptr);
  stack[0] = js_ObjectValue(o);
  stack[1] = js_IntValue(1);
  ScriptStackFrame frame{};
  // Only two of the four reserved slots are filled, and sp stops just past them, keeping the unset
  // ones out of the live range.
  frame.sp = stack + 2;
  ScriptObject* scope = object();
  frame.scopeChain = scope;
  frame.rval = SCRIPT_VOID;
  cx->fp = &frame;
  js_ForceCollect(cx);
  EXPECT_NE(*js_ThingFlags(rt, o), SCRIPT_GC_FINAL);
  EXPECT_NE(*js_ThingFlags(rt, scope), SCRIPT_GC_FINAL);
  cx->fp = nullptr;
  // A newborn survives a collection that is not forced.
  ScriptObject* nb = object();
  rt->gcPoke = true;
  js_Collect(cx);
  EXPECT_NE(*js_ThingFlags(rt, nb), SCRIPT_GC_FINAL);
}

TEST_F(ScriptCollector, ThingFlagsFindTheParallelByte) {
  std::vector<double*> ds;
  for (int i = 0; i < 3000; ++i) {
    ds.push_back(js_MakeDouble(cx, i));
    ASSERT_TRUE(js_LockThing(cx, ds.back()));
  }
  for (double* d : ds) {
    uint8_t* f = js_ThingFlags(rt, d);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f & SCRIPT_GC_TYPE_MASK, SCRIPT_GC_TYPE_DOUBLE);
    // A double is eight bytes, so offset 7 is its last byte; an address inside a thing must map to
    // the same flag byte as its start.
    EXPECT_EQ(js_ThingFlags(rt, reinterpret_cast<char*>(d) + 7), f);
  }
  for (double* d : ds) js_UnlockThing(cx, d);
}

}  // namespace
