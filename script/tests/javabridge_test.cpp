// The script-to-Java bridge against a real virtual machine: packages,
// classes, objects, arrays, slots, method choice, value conversion both
// ways, wrappers of script objects and Java exceptions as script errors.
// The machine is made once per test process; without a JDK the tests skip.
#include <gtest/gtest.h>
#include "script/tests/libharness.h"

#include <string>

#include "compat/jri/jri.h"
#include "script/jsjava.h"

namespace {

bool g_envAvailable = true;

JRIEnv* Env() {
  static JRIEnv* env = [] {
    std::string cp = std::string("-Djava.class.path=") + CV_BINARY_DIR + "/java40.jar:" + CV_BRIDGE_CLASSES;
    const char* options[] = {cp.c_str(), nullptr};
    JRIRuntimeInitargs args{1, 0, 0, 0, 0, 1};
    return jri_CreateRuntimeWithOptions(&args, options) ? jri_CurrentThreadEnv() : nullptr;
  }();
  return env;
}

JRIEnv* HostEnv(ScriptContext*) { return g_envAvailable ? Env() : nullptr; }
bool HostEnabled() { return true; }
void* HostLoader(ScriptContext*, const char*) {
  JRIEnv* env = Env();
  JRIClass c = JRI_FindClassOf(env, "java/lang/ClassLoader");
  JRIMethodID id = JRI_StaticMethodID(env, c, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
  JRIValue none{};
  int slot = JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY;
  using Call = JRIRef (*)(JRIEnv*, int32_t, JRIClass, JRIMethodID, const JRIValue*);
  return JRI_SLOT(env, slot, Call)(env, slot, c, id, &none);
}

class BridgeTest : public ::testing::Test {
 protected:
  LibHarness h;
  void SetUp() override {
    if (!Env()) GTEST_SKIP() << "no Java virtual machine (install the Debian package default-jdk): " << jri_LastError();
    static const ScriptJavaHost host = {HostEnabled, HostEnv, nullptr, nullptr, nullptr, HostLoader, nullptr};
    js_InstallJavaHost(&host);
    ASSERT_TRUE(h.start());
    js_SetContextGlobal(h.cx, h.global);
    ASSERT_TRUE(js_DefineJavaGlobals(h.cx, h.global));
    jri_BeginNativeScope(Env());
  }
  void TearDown() override {
    if (Env()) jri_EndNativeScope(Env());
    // Each test has a runtime of its own; the bridge's tables are the
    // process's.
    js_StopBridge();
    h.stop();
  }
};

struct BridgeCase {
  const char* source;
  const char* expected;
};

class BridgeCases : public BridgeTest, public ::testing::WithParamInterface<BridgeCase> {};

TEST_P(BridgeCases, Run) { EXPECT_EQ(h.run(GetParam().source), GetParam().expected) << GetParam().source; }

const BridgeCase kCases[] = {
    // Packages, classes and their texts.
    {"print(java.lang.NoSuchThing)", "[JavaPackage java.lang.NoSuchThing]"},
    {"java.lang.NoSuchThing.x = 1", "error: java/lang/NoSuchThing doesn't refer to any Java value"},
    {"print(java.lang.String)", "[JavaClass java/lang/String]"},
    {"print(Packages.BridgeProbe.square(4), Packages.BridgeProbe.label)", "16 probe"},
    {"new java.lang.Runnable()", "error: can't instantiate Java class"},
    {"print(getClass(new Packages.BridgeProbe()))", "[JavaClass BridgeProbe]"},
    {"getClass(5)", "error: getClass expects a Java object argument"},
    // Methods: conversion of arguments and results, choice among overloads.
    {"var p = new Packages.BridgeProbe(); print(p.twice(5.7))", "10"},
    {"new Packages.BridgeProbe().twice('a')",
     "error: no Java method BridgeProbe.twice matching JavaScript arguments (string)"},
    {"var p = new Packages.BridgeProbe(); print(p.kind(1), p.kind(true), p.kind('s'), p.kind({}), p.kind(null))",
     "java.lang.Double java.lang.Boolean java.lang.String corvanis.javascript.JSObject null"},
    {"print(new Packages.BridgeProbe().pick(3))", "1"},
    {"new Packages.BridgeProbe().letter('a')",
     "error: no Java method BridgeProbe.letter matching JavaScript arguments (string)"},
    {"var p = new Packages.BridgeProbe(); print(p.edge(0), typeof p.edge(1), p.edge(1), p.big())",
     "1073741823 number 1073741824 1099511627776"},
    {"print(new Packages.BridgeProbe(5).count)", "5"},
    // Identity: one reflection per object, one wrapper per script object.
    {"var p = new Packages.BridgeProbe(); print(p.same(p) === p)", "true"},
    {"var p = new Packages.BridgeProbe(), o = {}; print(p.same(o) === o, p.same(o) === p.same(o))", "true true"},
    // Fields.
    {"var p = new Packages.BridgeProbe(); p.count = 9; print(p.count, p)", "9 BridgeProbe 9"},
    {"new Packages.BridgeProbe().nothing", "error: Java object has no field or method named nothing"},
    {"new Packages.BridgeProbe().hidden", "error: can't access Java field hidden"},
    {"new Packages.BridgeProbe().nothing = 1", "error: no Java field found with name nothing"},
    {"Packages.BridgeProbe.nothing = 1", "error: no Java static field found with name nothing"},
    // A field and a method of one name.
    {"var p = new Packages.BridgeProbe(); print(p.both + 1, p.both())", "8 42"},
    {"new Packages.BridgeProbe().both.x", "error: Java slots have no properties"},
    // Arrays.
    {"var p = new Packages.BridgeProbe(); print(p.numbers.length, p.numbers[1], p.flags[1], p.words[0])", "3 2 true a"},
    {"var p = new Packages.BridgeProbe(); p.numbers[0] = 7.9; print(p.numbers[0])", "7"},
    {"new Packages.BridgeProbe().empty[0]", "error: Java array index 0 out of range"},
    {"new Packages.BridgeProbe().numbers.length = 2", "error: can't set length of a Java array"},
    // Java exceptions.
    {"new Packages.BridgeProbe().fail()",
     "error: uncaught Java exception java/lang/IllegalStateException (\"probe failed\")"},
};
INSTANTIATE_TEST_SUITE_P(Bridge, BridgeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BridgeCase>& info) { return std::to_string(info.index); });

TEST_F(BridgeTest, NoEnvironmentIsReportedAndALaterUseSucceeds) {
  g_envAvailable = false;
  EXPECT_EQ(h.run("print(java.lang.String)"), "error: unable to get Java execution context for JavaScript");
  g_envAvailable = true;
  EXPECT_EQ(h.run("print(java.lang.String)"), "[JavaClass java/lang/String]");
}

TEST_F(BridgeTest, ScriptCallsRunThroughTheMarkerOfTheirOrigin) {
  // The stack Java sees during a script's call names the marker class,
  // which the host's loader for the script's origin defined.
  EXPECT_EQ(h.run("var t = java.lang.Thread.currentThread().getStackTrace();"
                  "var seen = false; for (var i = 0; i < t.length; i++)"
                  "  if (t[i].getClassName() == 'corvanis.javascript.JavaScript') seen = true;"
                  "print(seen)"),
            "true");
}

TEST_F(BridgeTest, AReflectionOutlivesNothingOnceCollected) {
  EXPECT_EQ(h.run("var a = new Packages.BridgeProbe(); a = null; print('ok')"), "ok");
  js_RunCollector(h.cx);
  // The dropped reference goes with the next operation; the bridge works on.
  EXPECT_EQ(h.run("print(new Packages.BridgeProbe().twice(2))"), "4");
}

}  // namespace
