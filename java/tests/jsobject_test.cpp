// Page code in Java reaching its page's scripts through JSObject, on the
// real Java thread: the script calls Java, which calls back into the
// script engine under the script lock.
#include "java/tests/pagescript.h"

#include <jni.h>

#include <string>

namespace {

struct JavaReachesScripts : PageScript {
  void SetUp() override {
    PageScript::SetUp();
    ASSERT_EQ(Run("function probe(o, op, arg) { return '' + Packages.ScriptProbe.run(o, op, arg); }"), "");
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
  EXPECT_EQ(Run("print(probe({}, 'eval', 'nosuch2'))"), "JSException \"nosuch2 is not defined\" " + origin + ":1");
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
    auto message = static_cast<jstring>(j->CallObjectMethod(
        e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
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
  g_pageCommunication = false;
  ASSERT_TRUE(BJ_RunOnJava(CallGetWindow, &call));
  EXPECT_EQ(call.outcome, "corvanis.javascript.JSException Java/JavaScript communication is disabled");
}

}  // namespace
