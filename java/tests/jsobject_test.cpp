// Page code in Java reaching its page's scripts through JSObject, on the
// real Java thread: the script calls Java, which calls back into the
// script engine under the script lock.
#include <gtest/gtest.h>
#include "script/tests/libharness.h"

#include <jni.h>

#include <string>

#include "java/bjava.h"
#include "java/bjglue.h"
#include "prefs/prefapi.h"
#include "script/jsjava.h"

namespace {

bool g_communication = true;
bool Communication() { return g_communication; }

struct JavaReachesScripts : ::testing::Test {
  LibHarness h;
  std::string origin = std::string("file://") + CV_TEST_APPLETS + "/page.html";
  void SetUp() override {
    PREF_Init(nullptr);
    PREF_SetNotify(true);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    static const ScriptJavaHost host = {
        Communication, BJ_EnvForScriptContext, BJ_ScriptContextForEnv, nullptr, nullptr, BJ_ClassLoaderForOrigin,
        nullptr};
    js_InstallJavaHost(&host);
    ASSERT_TRUE(h.start());
    js_SetContextGlobal(h.cx, h.global);
    ASSERT_TRUE(js_DefineJavaGlobals(h.cx, h.global));
    ASSERT_EQ(Run("function probe(o, op, arg) { return '' + Packages.ScriptProbe.run(o, op, arg); }"), "");
  }
  void TearDown() override {
    g_communication = true;
    js_StopBridge();
    h.stop();
  }
  std::string Run(const char* source) {
    h.lines.clear();
    h.errors.clear();
    ScriptValue rval;
    if (!js_EvalSourceBytes(h.cx, h.global, source, std::strlen(source), origin.c_str(), 1, &rval))
      return "error: " + (h.errors.empty() ? std::string("(no report)") : h.errors.front());
    std::string out;
    for (size_t i = 0; i < h.lines.size(); ++i) out += (i ? "\n" : "") + h.lines[i];
    return out;
  }
};

TEST_F(JavaReachesScripts, MembersSlotsCallsAndEvaluation) {
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var o = {x: 5, s: 'hi'}; print(probe(o, 'get', 'x'), probe(o, 'get', 's'), probe(o, 'get', 'missing'))",
       "Double 5.0 String hi null"},
      {"var a = [10, 'b']; print(probe(a, 'slot', '1'), probe(a, 'setslot', '2'), a[2], a.length)", "String b set 7 3"},
      {"var o = {}; probe(o, 'set', 'y'); print(o.y, typeof o.y); probe(o, 'remove', 'y'); print(typeof o.y)",
       "from Java string\nundefined"},
      {"var o = {f: function(a, b) { return a + b; }, g: function() { return arguments.length; }};"
       "o.h = function(x) { return x === o; };"
       "print(probe(o, 'call', 'f'), probe(o, 'callnone', 'g'), probe(o, 'callself', 'h'))",
       "String a2 Double 0.0 Boolean true"},
      {"print(probe({k: 3}, 'eval', 'k + 1'), probe({}, 'eval', 'new Object()'))", "Double 4.0 JSObject"},
      {"print(probe({toString: function() { return 'custom'; }}, 'string'))", "custom"},
      // A JSObject that came back from a member is a JSObject again.
      {"print(probe({child: {inner: 'deep'}}, 'nested', 'child'))", "String deep"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
}

TEST_F(JavaReachesScripts, BadArgumentsAndScriptErrorsRaiseJSException) {
  EXPECT_EQ(Run("print(probe({}, 'get', null), probe({}, 'call', null), probe({}, 'eval', null))"),
            "JSException \"illegal member name\" null:0 JSException \"illegal member name\" null:0 "
            "JSException \"illegal eval string\" null:0");
  // The error of a called function comes with its file and line.
  EXPECT_EQ(Run("function bad() {\n  nosuch();\n}\nprint(probe(this, 'callnone', 'bad'))"),
            "JSException \"nosuch is not defined\" " + origin + ":2");
  // Evaluated text is the calling script's, from its first line.
  EXPECT_EQ(Run("print(probe({}, 'eval', 'nosuch2'))"),
            "JSException \"nosuch2 is not defined\" " + origin + ":1");
  // Nothing is called when the function is missing; the error says so.
  EXPECT_EQ(Run("print(probe({}, 'callnone', 'absent').indexOf('JSException'))"), "0");
}

TEST_F(JavaReachesScripts, CodeOnItsOwnThreadHasNoScriptWithoutMayscript) {
  EXPECT_EQ(Run("print(probe({x: 1}, 'thread', 'x'))"),
            "JSException \"MAYSCRIPT is not enabled for this applet\" null:0");
}

struct WindowCall {
  bool nullApplet;
  std::string outcome;
};

void CallGetWindow(JRIEnv* env, void* arg) {
  auto* w = static_cast<WindowCall*>(arg);
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jclass js = j->FindClass("corvanis/javascript/JSObject");
  jclass appletClass = j->FindClass("java/applet/Applet");
  ASSERT_TRUE(js && appletClass);
  // An applet without its constructor: no display is needed and it has no
  // frame.
  jobject applet = w->nullApplet ? nullptr : j->AllocObject(appletClass);
  jmethodID getWindow = j->GetStaticMethodID(js, "getWindow", "(Ljava/applet/Applet;)Lcorvanis/javascript/JSObject;");
  jobject window = j->CallStaticObjectMethod(js, getWindow, applet);
  if (jthrowable e = j->ExceptionOccurred()) {
    j->ExceptionClear();
    jclass c = j->GetObjectClass(e);
    auto name = static_cast<jstring>(
        j->CallObjectMethod(c, j->GetMethodID(j->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;")));
    auto message = static_cast<jstring>(
        j->CallObjectMethod(e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
    const char* n = j->GetStringUTFChars(name, nullptr);
    w->outcome = n;
    j->ReleaseStringUTFChars(name, n);
    if (message) {
      const char* m = j->GetStringUTFChars(message, nullptr);
      w->outcome += std::string(" ") + m;
      j->ReleaseStringUTFChars(message, m);
    }
    return;
  }
  w->outcome = window ? "window" : "none";
}

TEST_F(JavaReachesScripts, AppletWindow) {
  WindowCall call{true, ""};
  ASSERT_TRUE(BJ_RunOnJava(CallGetWindow, &call));
  EXPECT_EQ(call.outcome, "java.lang.NullPointerException");
  call = {false, ""};
  ASSERT_TRUE(BJ_RunOnJava(CallGetWindow, &call));
  EXPECT_EQ(call.outcome, "none");  // an applet the program did not make has no page
  g_communication = false;
  ASSERT_TRUE(BJ_RunOnJava(CallGetWindow, &call));
  EXPECT_EQ(call.outcome, "corvanis.javascript.JSException Java/JavaScript communication is disabled");
}

}  // namespace
