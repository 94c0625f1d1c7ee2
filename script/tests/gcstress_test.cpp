// Builds and drops large object graphs under a small collector limit.
#include "fixture.h"

namespace {

class ScriptGCStress : public EngineTest {
 protected:
  uint32_t limit() const override { return 4u << 20; }
};

TEST_F(ScriptGCStress, MillionObjectListCollectsWithoutRecursion) {
  js_SetCollectorCallback(rt, nullptr);
  rt->gcMaxBytes = 64u << 20;
  ScriptValue root = SCRIPT_NULL;
  ASSERT_TRUE(js_GCRootAdd(cx, &root, "list"));
  // Each object's parent slot holds the previous one: a chain a million
  // deep that marking must walk without native recursion.
  ScriptObject* proto = object();
  ASSERT_TRUE(js_GCRootAdd(cx, &proto, "proto"));
  ScriptObject* prev = nullptr;
  for (int i = 0; i < 1000000; ++i) {
    prev = js_MakeObject(cx, &kPlainClass, proto, prev);
    ASSERT_NE(prev, nullptr);
    root = js_ObjectValue(prev);
  }
  size_t chunks = js_CollectorChunkCount(rt);
  js_ForceCollect(cx);
  EXPECT_GE(js_CollectorChunkCount(rt), chunks - 1);
  root = SCRIPT_NULL;
  js_ForceCollect(cx);
  EXPECT_LE(js_CollectorChunkCount(rt), 2u);
  js_GCRootRemove(cx, &root);
  js_GCRootRemove(cx, &proto);
}

TEST_F(ScriptGCStress, RepeatedGraphsWithCyclesStayWithinLimit) {
  // Ids kept across collections must be pinned, as the compiler's are.
  ScriptPropertyId a = js_AtomToId(js_AtomForBytes(cx, "a", 1, SCRIPT_ATOM_PINNED));
  ScriptPropertyId b = js_AtomToId(js_AtomForBytes(cx, "b", 1, SCRIPT_ATOM_PINNED));
  ScriptValue root = SCRIPT_NULL;
  ASSERT_TRUE(js_GCRootAdd(cx, &root, "graph"));
  for (int round = 0; round < 30; ++round) {
    // A ring of objects each pointing two ahead, and a string and a
    // double per node, rooted while it is built and dropped after.
    const int n = 4000;
    std::vector<ScriptObject*> nodes;
    ScriptObject* holder = object();
    ASSERT_NE(holder, nullptr);
    root = js_ObjectValue(holder);
    for (int i = 0; i < n; ++i) {
      ScriptObject* o = object();
      ASSERT_NE(o, nullptr);
      ASSERT_TRUE(js_DefineProperty(cx, holder, js_IntToId(i), js_ObjectValue(o), nullptr, nullptr, 0, nullptr));
      ScriptValue d;
      ASSERT_TRUE(js_MakeNumberValue(cx, i + 0.5, &d));
      ASSERT_TRUE(js_DefineProperty(cx, o, b, d, nullptr, nullptr, 0, nullptr));
      nodes.push_back(o);
    }
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(js_DefineProperty(cx, nodes[i], a, js_ObjectValue(nodes[(i + 2) % n]), nullptr, nullptr, 0, nullptr));
    ScriptValue v;
    ASSERT_TRUE(js_GetProperty(cx, nodes[n - 1], a, &v));
    ASSERT_TRUE(js_GetProperty(cx, js_ValueToObject(v), b, &v));
    EXPECT_EQ(js_ValueToDouble(v), 1.5);
    root = SCRIPT_NULL;
    ASSERT_LE(rt->gcBytes, rt->gcMaxBytes);
  }
  js_ForceCollect(cx);
  EXPECT_LE(js_CollectorChunkCount(rt), 2u);
  js_GCRootRemove(cx, &root);
}

TEST_F(ScriptGCStress, StringsAndTheirByteFormsAreReclaimed) {
  size_t before = js_ByteFormTotal();
  for (int i = 0; i < 50000; ++i) {
    ScriptString* s = js_NumberText(cx, i * 1.25);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(js_GetByteForm(s), nullptr);
  }
  js_ForceCollect(cx);
  EXPECT_EQ(js_ByteFormTotal(), before);
}

}  // namespace
