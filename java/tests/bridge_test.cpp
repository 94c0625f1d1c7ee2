// Page scripts reaching Java through the program's integration: the
// script thread's proxy environment, the class loader of the script's
// origin, and that origin's rights (an applet's, never the program's).
#include <gtest/gtest.h>
#include "java/tests/javatest.h"
#include "script/tests/libharness.h"

#include <string>

#include "java/bjava.h"
#include "java/bjglue.h"
#include "prefs/prefapi.h"
#include "script/jsjava.h"

namespace {

struct ScriptsReachJava : ::testing::Test {
  LibHarness h;
  void SetUp() override {
    PREF_Init(nullptr);
    PREF_SetNotify(true);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    static const ScriptJavaHost host = {
        BJ_JavaAllowed, BJ_EnvForScriptContext, BJ_ScriptContextForEnv, nullptr, nullptr, BJ_ClassLoaderForOrigin,
        nullptr};
    js_InstallJavaHost(&host);
    ASSERT_TRUE(h.start());
    js_SetContextGlobal(h.cx, h.global);
    ASSERT_TRUE(js_DefineJavaGlobals(h.cx, h.global));
  }
  void TearDown() override {
    js_StopBridge();
    h.stop();
  }
  // Runs source as a script of the page at origin (a port nothing listens
  // on, so that the origin's class loader finds nothing there quickly).
  std::string Run(const char* source, const char* origin = "http://127.0.0.1:9/dir/page.html") {
    h.lines.clear();
    h.errors.clear();
    ScriptValue rval;
    if (!js_EvalSourceBytes(h.cx, h.global, source, std::strlen(source), origin, 1, &rval))
      return "error: " + (h.errors.empty() ? std::string("(no report)") : h.errors.front());
    std::string out;
    for (size_t i = 0; i < h.lines.size(); ++i) out += (i ? "\n" : "") + h.lines[i];
    return out;
  }
};

TEST_F(ScriptsReachJava, ThroughTheJavaThread) {
  EXPECT_EQ(Run("print(java.lang.Math.sqrt(16), new java.lang.StringBuffer('ab').reverse())"), "4 ba");
  EXPECT_EQ(Run("var l = new java.util.ArrayList(); l.add('x'); l.add(l); print(l.size(), l.get(0))"), "2 x");
}

TEST_F(ScriptsReachJava, WithTheRightsOfTheirOriginOnly) {
  // The marker class of the page's origin is on the stack: the applet
  // security manager refuses what it refuses applets.
  EXPECT_EQ(Run("java.lang.System.exit(0)"),
            "error: uncaught Java exception java/lang/SecurityException (\"applets may not exit\")");
  EXPECT_EQ(Run("new java.io.FileInputStream('/etc/hostname')"),
            "error: uncaught Java exception java/lang/SecurityException (\"applets may not read files\")");
  // The program's own classes stay out of reach.
  EXPECT_EQ(Run("print(corvanis.applet.VellumoAppletContext)"), "[JavaPackage corvanis.applet.VellumoAppletContext]");
}

TEST_F(ScriptsReachJava, ThePageReadsOnlyThePublicPropertiesAndNeverTheEnvironment) {
  struct Case {
    const char* source;
    const char* result;
  } cases[] = {
      {"java.lang.System.getenv('HOME')", "applets may not read the environment"},
      {"java.lang.System.getenv()", "applets may not read the environment"},
      {"java.lang.System.getProperty('user.name')", "applets may not read the property user.name"},
      {"java.lang.System.getProperty('user.home')", "applets may not read the property user.home"},
      {"java.lang.System.getProperty('user.dir')", "applets may not read the property user.dir"},
      {"java.lang.System.getProperty('java.class.path')", "applets may not read the property java.class.path"},
      {"java.lang.System.getProperties()", "applets may not set properties"},
      {"java.lang.System.setProperty('os.name', 'x')", "applets may not set properties"},
      {"java.lang.System.clearProperty('os.name')", "applets may not set properties"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(c.source),
              std::string("error: uncaught Java exception java/lang/SecurityException (\"") + c.result + "\")")
        << c.source;
  EXPECT_EQ(Run("print(java.lang.System.getProperty('file.separator'), java.lang.System.getProperty('os.name') != "
                "null, java.lang.System.getProperty('java.version') != null)"),
            "/ true true");
}

TEST_F(ScriptsReachJava, AnOriginThatIsNoAddressGetsNoLoader) {
  EXPECT_EQ(Run("print(java.lang.Math.abs(-2))", "no address"),
            "error: couldn't create AppletClassLoader for JavaScript");
}

TEST_F(ScriptsReachJava, JavaOffReachesNothing) {
  PREF_WriteBool("security.enable_java", false);
  EXPECT_EQ(Run("java.lang.Math.abs(-2)"), "error: unable to get Java execution context for JavaScript");
  PREF_WriteBool("security.enable_java", true);
}

}  // namespace
