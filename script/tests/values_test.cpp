/*
 * Checks the engine's value representation and the state that contexts share through their
 * runtime. Numbers, tags and type kinds are tested first, with two small object classes that are
 * callable in different ways. The later tests change the fixture's context: its version, its last
 * message and finally its lifetime, where closing the last context empties the runtime and a new
 * one is opened in its place.
 */
#include <cmath>
#include <limits>

#include "fixture.h"
#include "script/jsframe.h"

namespace {

using ScriptValues = EngineTest;

TEST_F(ScriptValues, NumberValueChoosesIntegerOnlyInsideTheRange) {
  // Integers run from -(2^30 - 1) to 2^30 - 1: 1073741823 is stored as one, 1073741824 becomes a
  // double. Negative zero must be a double, since an integer cannot keep its sign.
  const struct {
    double d;
    bool isInt;
  } cases[] = {
      {0, true},
      {1073741823, true},
      {-1073741823, true},
      {1073741824, false},
      {-1073741824, false},
      {-0.0, false},
      {0.5, false},
      {-5, true},
      {4294967296.0, false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    ScriptValue v;
    ASSERT_TRUE(js_MakeNumberValue(cx, c.d, &v));
    EXPECT_EQ(js_IsInt(v), c.isInt) << c.d;
    EXPECT_EQ(js_IsDouble(v), !c.isInt) << c.d;
    if (c.isInt) {
      EXPECT_EQ(js_ValueToInt(v), int32_t(c.d));
    } else if (!std::isnan(c.d)) {
      // -0.0 == 0.0 holds, so only the sign bit shows that the sign was kept.
      EXPECT_EQ(std::signbit(js_ValueToDouble(v)), std::signbit(c.d));
    }
  }
}

// Both booleans end in the bits 110; the next bit holds the truth value, giving 6 and 14.
TEST_F(ScriptValues, TagPatterns) {
  EXPECT_EQ(SCRIPT_FALSE, 6u);
  EXPECT_EQ(SCRIPT_TRUE, 14u);
  EXPECT_EQ(js_BoolValue(true), SCRIPT_TRUE);
  EXPECT_TRUE(js_IsVoid(SCRIPT_VOID));
  EXPECT_FALSE(js_IsInt(SCRIPT_VOID));
  // Void is the integer pattern of -2^30, so that integer never occurs.
  EXPECT_EQ(js_ValueToInt(SCRIPT_VOID), -1073741824);
  EXPECT_EQ(js_ValueToInt(js_IntValue(SCRIPT_INT_MIN)), SCRIPT_INT_MIN);
  EXPECT_EQ(js_ValueToInt(js_IntValue(SCRIPT_INT_MAX)), SCRIPT_INT_MAX);
  EXPECT_FALSE(js_IsThingValue(SCRIPT_VOID));
  EXPECT_FALSE(js_IsThingValue(SCRIPT_TRUE));
  EXPECT_FALSE(js_IsThingValue(SCRIPT_NULL));
}

// Classification needs only the presence of this hook; no test here checks the 42.
bool callHook(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  *rval = js_IntValue(42);
  return true;
}

// Callable through the class's own call slot; the object operations slot is left null.
const ScriptClass kCallableClass = {
    "Callable",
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
    callHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Copies the native table and changes only the call entry, so objects using it otherwise behave as
// native ones.
ScriptObjectOps callableOps() {
  ScriptObjectOps ops = js_NativeObjectOps;
  ops.call = callHook;
  return ops;
}
const ScriptObjectOps kForeignOps = callableOps();
const ScriptObjectOps* foreignOps(ScriptContext*, const ScriptClass*) { return &kForeignOps; }

// Callable only through the operations that foreignOps returns; its own call slot is null.
const ScriptClass kForeignClass = {
    "Foreign",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    foreignOps,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

TEST_F(ScriptValues, Classification) {
  EXPECT_EQ(js_ValueKind(cx, SCRIPT_VOID), SCRIPT_TYPE_VOID);
  EXPECT_EQ(js_ValueKind(cx, SCRIPT_NULL), SCRIPT_TYPE_OBJECT);
  EXPECT_EQ(js_ValueKind(cx, js_IntValue(3)), SCRIPT_TYPE_NUMBER);
  EXPECT_EQ(js_ValueKind(cx, js_RuntimeNaN(cx)), SCRIPT_TYPE_NUMBER);
  EXPECT_EQ(js_ValueKind(cx, str("s")), SCRIPT_TYPE_STRING);
  EXPECT_EQ(js_ValueKind(cx, SCRIPT_FALSE), SCRIPT_TYPE_BOOLEAN);
  EXPECT_EQ(js_ValueKind(cx, js_ObjectValue(object())), SCRIPT_TYPE_OBJECT);
  EXPECT_EQ(js_ValueKind(cx, js_ObjectValue(object(nullptr, &kCallableClass))), SCRIPT_TYPE_FUNCTION);
  EXPECT_EQ(js_ValueKind(cx, js_ObjectValue(object(nullptr, &kForeignClass))), SCRIPT_TYPE_FUNCTION);
  // An object counts as a function when its class is the one this global points to. The pointer is
  // shared by the whole process, so it must be put back before other tests run.
  const ScriptClass* savedFun = js_FunctionClassPtr;
  js_FunctionClassPtr = &kPlainClass;
  EXPECT_EQ(js_ValueKind(cx, js_ObjectValue(object())), SCRIPT_TYPE_FUNCTION);
  js_FunctionClassPtr = savedFun;
  EXPECT_STREQ(js_KindName(5), "boolean");
  // Kind 5 is the last with a name; the number after it gives null.
  EXPECT_EQ(js_KindName(6), nullptr);
}

TEST_F(ScriptValues, VersionSwitchesEqualityOpcodes) {
  EXPECT_EQ(cx->jsop_eq, 18);
  // The call returns the version it replaces: 0 here, 120 next. Version 120 has its own equality
  // opcodes, and 130 goes back to 18 and 19.
  EXPECT_EQ(js_ChangeVersion(cx, 120), 0);
  EXPECT_EQ(cx->jsop_eq, 72);
  EXPECT_EQ(cx->jsop_ne, 73);
  EXPECT_EQ(js_ChangeVersion(cx, 130), 120);
  EXPECT_EQ(cx->jsop_eq, 18);
  EXPECT_EQ(cx->jsop_ne, 19);
}

TEST_F(ScriptValues, ReportsWithoutFrameCarryNoReportAndStayOnContext) {
  js_ReportFailure(cx, "%s is not defined", "zork");
  js_ReportNotDefined(cx, "y");
  ASSERT_EQ(reportedMessages().size(), 2u);
  EXPECT_EQ(reportedMessages()[0], "zork is not defined");
  EXPECT_FALSE(reportedHadReport()[0]);
  EXPECT_STREQ(cx->lastMessage, "y is not defined");
  js_ReportNoMemory(cx);
  EXPECT_EQ(lastMessage(), "out of memory");
}

TEST_F(ScriptValues, ContextListAndAtomLifetimes) {
  ScriptContext* cx2 = js_OpenContext(rt, 4096);
  ASSERT_NE(cx2, nullptr);
  // Starting from null gives the first context; each call moves iter on, in order of opening,
  // until null ends the walk.
  ScriptContext* iter = nullptr;
  EXPECT_EQ(js_NextContext(rt, &iter), cx);
  EXPECT_EQ(js_NextContext(rt, &iter), cx2);
  EXPECT_EQ(js_NextContext(rt, &iter), nullptr);
  // Leaves cx as the runtime's last context, so closing it below triggers the full teardown.
  js_CloseContext(cx2);

  ScriptAtom* a = atom("only-in-first-lifetime");
  ASSERT_NE(a, nullptr);
  EXPECT_GT(a->number, 20u);
  js_CloseContext(cx);
  // The last context's collection took everything: atoms, locked values,
  // the global object.
  EXPECT_EQ(rt->gcBytes, 0u);
  EXPECT_EQ(js_CollectorChunkCount(rt), 0u);
  // Stored in the fixture's own cx, since the old pointer is dead after the close.
  cx = js_OpenContext(rt, 8192);
  ASSERT_NE(cx, nullptr);
  // A fresh atom state: the well-known atoms count from 0 again.
  EXPECT_EQ(rt->atomState.typeAtoms[0]->number, 0u);
  EXPECT_EQ(rt->atomState.valueOfAtom->number, 29u);
  EXPECT_EQ(rt->jsNaN, nullptr);
  // The reporter belonged to the closed context, so the new one needs it installed again.
  js_InstallErrorReporter(cx, recordingReporter);
}

// A plain TEST, as the banner needs neither runtime nor context.
TEST(ScriptBanner, CarriesVersionAndDate) {
  std::string b = js_EngineBanner();
  EXPECT_NE(b.find("1.3"), std::string::npos);
  EXPECT_NE(b.find("1998 06 30"), std::string::npos);
}

}  // namespace
