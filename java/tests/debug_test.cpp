// The debugging natives on the Java thread: the placeholders and hooks, and
// the frames of a thread this test holds as a debugger would (the state
// made here; the program makes none).
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <cstring>
#include <string>

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

// Fixture for tests that need a running Java. The preferences and the program path are set before
// StartJava is called. The ASSERT in SetUp makes googletest skip the test body when Java does not
// start, so the bodies need no check of their own.
struct Debugging : ::testing::Test {
  void SetUp() override {
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  }
  // Runs steps(JNIEnv*) by way of BJ_RunOnJava, which takes a plain function and a void*. The
  // lambda captures nothing so that it converts to that function. The address of steps travels as
  // the void*, and the template type casts it back. That address is of a parameter of this call,
  // so steps must not be kept for later use. An ASSERT inside steps leaves only steps, not the
  // test that called OnJava.
  template <typename Steps>
  void OnJava(Steps steps) {
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) { (*static_cast<Steps*>(arg))(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &steps));
  }
};

// Copies a Java string and releases the JNI characters. A null reference becomes "(null)", which
// is how an exception without a message appears in the expected texts below. The object must be a
// String, as the cast is unchecked.
std::string Text(JNIEnv* j, jobject s) {
  if (!s) return "(null)";
  const char* c = j->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string out = c;
  j->ReleaseStringUTFChars(static_cast<jstring>(s), c);
  return out;
}

// The pending exception as "Class message" (cleared), or "".
std::string Raised(JNIEnv* j) {
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "";
  // Cleared before the calls below, since JNI does not allow method calls while an exception is
  // pending. The local reference e stays usable after the clear.
  j->ExceptionClear();
  // Class.getName gives the dotted form, so the expected texts read java.lang.InternalError and
  // not java/lang/InternalError.
  jobject name = j->CallObjectMethod(
      j->GetObjectClass(e), j->GetMethodID(j->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;"));
  jobject message =
      j->CallObjectMethod(e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;"));
  return Text(j, name) + " " + Text(j, message);
}

jobject New(JNIEnv* j, const char* cls) {
  jclass c = j->FindClass(cls);
  return j->NewObject(c, j->GetMethodID(c, "<init>", "()V"));
}

TEST_F(Debugging, PlaceholdersRaiseAndTheThreadHookIsKept) {
  OnJava([](JNIEnv* j) {
    jobject controller = New(j, "corvanis/debug/DebugController"), monitor = New(j, "corvanis/debug/MonitorInfo");
    ASSERT_NE(controller, nullptr);
    struct Call {
      jobject self;
      const char* name;
      const char* signature;
    } calls[] = {
        {controller, "sendInterrupt", "()V"},
        {controller, "setInstructionHook0", "(Ljava/lang/Object;)V"},
        {monitor, "getOwner", "()Ljava/lang/Thread;"},
        {monitor, "getEntryCount", "()I"},
        {monitor, "getMonitorWaiters", "()[Ljava/lang/Thread;"},
        {monitor, "getConditionWaiters", "()[Ljava/lang/Thread;"},
    };
    for (const Call& c : calls) {
      jmethodID m = j->GetMethodID(j->GetObjectClass(c.self), c.name, c.signature);
      // The last character of the signature picks the JNI call: "()I" ends in I,
      // "(Ljava/lang/Object;)V" in V, and "()Ljava/lang/Thread;" in a semicolon, which falls to
      // the object branch.
      char returns = c.signature[strlen(c.signature) - 1];
      jobject none = nullptr;  // the one argument of the methods that take one
      if (returns == 'I') EXPECT_EQ(j->CallIntMethod(c.self, m), 0);
      else if (returns == 'V') j->CallVoidMethod(c.self, m, none);
      else EXPECT_EQ(j->CallObjectMethod(c.self, m), nullptr);
      // Raised also clears the exception, so the next round starts with none pending.
      EXPECT_EQ(Raised(j), "java.lang.InternalError unimplemented") << c.name;
    }
    jmethodID set =
        j->GetMethodID(j->GetObjectClass(controller), "setThreadHook", "(Ljava/lang/Object;)Ljava/lang/Object;");
    jmethodID get = j->GetMethodID(j->GetObjectClass(controller), "getThreadHook", "()Ljava/lang/Object;");
    jobject first = j->NewStringUTF("first"), second = j->NewStringUTF("second");
    EXPECT_EQ(j->CallObjectMethod(controller, set, first), nullptr);
    // Setting a hook returns the one it replaces: null for the first, then "first". IsSameObject
    // is needed because two JNI references to one object may differ as pointers.
    EXPECT_TRUE(j->IsSameObject(j->CallObjectMethod(controller, set, second), first));
    EXPECT_TRUE(j->IsSameObject(j->CallObjectMethod(controller, get), second));

    jclass state = j->FindClass("corvanis/debug/ThreadState");
    jmethodID of = j->GetStaticMethodID(state, "getThreadState", "(Ljava/lang/Thread;)Lcorvanis/debug/ThreadState;");
    jclass thread = j->FindClass("java/lang/Thread");
    jobject self =
        j->CallStaticObjectMethod(thread, j->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
    EXPECT_EQ(j->CallStaticObjectMethod(state, of, self), nullptr);
    EXPECT_EQ(Raised(j), "corvanis.debug.InvalidInfoException Thread is not being debugged");
    // A null thread is told apart from one that is not debugged by the exception, here one without
    // a message.
    EXPECT_EQ(j->CallStaticObjectMethod(state, of, nullptr), nullptr);
    EXPECT_EQ(Raised(j), "java.lang.NullPointerException (null)");
  });
}

// The test stops nothing: it holds the Java thread itself, which is safe
// to read while it runs the natives.
TEST_F(Debugging, FramesPlacesAndSourceLinesOfAHeldThread) {
  OnJava([](JNIEnv* j) {
    // The probe class from the test classes' directory, beside the program's.
    jclass urlClass = j->FindClass("java/net/URL"), loaderClass = j->FindClass("java/net/URLClassLoader");
    // The closing slash matters: URLClassLoader takes an address that ends in one as a directory
    // of classes, and any other as a JAR file.
    jobject url = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                               j->NewStringUTF("file:" CV_TEST_APPLETS "/"));
    // The initial element fills the array's single slot, so no separate store is needed.
    jobjectArray urls = j->NewObjectArray(1, urlClass, url);
    jobject loader = j->NewObject(loaderClass, j->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V"), urls);
    jclass probe = static_cast<jclass>(
        j->CallObjectMethod(loader, j->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
                            j->NewStringUTF("DebugProbe")));
    // Checked before the null test, so a failed load reports its Java exception.
    ASSERT_EQ(Raised(j), "");
    ASSERT_NE(probe, nullptr);

    jclass stateClass = j->FindClass("corvanis/debug/ThreadState");
    jobject state = New(j, "corvanis/debug/ThreadState");
    jclass thread = j->FindClass("java/lang/Thread");
    jobject self =
        j->CallStaticObjectMethod(thread, j->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
    // The state is built by hand around the current thread. Its valid field is set only further
    // down, so that the first count call meets a state that is refused.
    j->SetObjectField(state, j->GetFieldID(stateClass, "thread", "Ljava/lang/Thread;"), self);
    jmethodID count = j->GetStaticMethodID(probe, "count", "(Lcorvanis/debug/ThreadState;I)I");

    // Not (yet) stopped for the debugger.
    EXPECT_EQ(j->CallStaticIntMethod(probe, count, state, 0), 0);
    EXPECT_EQ(Raised(j), "corvanis.debug.InvalidInfoException invalid StackFrameInfo");
    j->SetIntField(state, j->GetFieldID(stateClass, "valid", "I"), 1);
    // The result is one more than the number passed: 0 gives 1 and 3 gives 4.
    jint one = j->CallStaticIntMethod(probe, count, state, 0), four = j->CallStaticIntMethod(probe, count, state, 3);
    ASSERT_EQ(Raised(j), "");
    EXPECT_EQ(one, 1);
    EXPECT_EQ(four, 4);

    jclass locClass = j->FindClass("corvanis/debug/JavaSourceLocation");
    // Calls a static probe method and puts its outcome in one string: the exception, "null", or
    // "file class:line". The exception is taken first, as the field reads must not run with one
    // pending. Each return is a std::string, because the lambda's return type is deduced and must
    // agree.
    auto place = [&](const char* method) {
      jobject loc = j->CallStaticObjectMethod(
          probe,
          j->GetStaticMethodID(probe, method, "(Lcorvanis/debug/ThreadState;)Lcorvanis/debug/JavaSourceLocation;"),
          state);
      std::string raised = Raised(j);
      if (!raised.empty()) return raised;
      if (!loc) return std::string("null");
      return Text(j, j->GetObjectField(loc, j->GetFieldID(locClass, "sourceFile", "Ljava/lang/String;"))) + " " +
             Text(j, j->GetObjectField(loc, j->GetFieldID(locClass, "className", "Ljava/lang/String;"))) + ":" +
             std::to_string(j->GetIntField(loc, j->GetFieldID(locClass, "line", "I")));
    };
    // The numbers 14 and 18 are lines of DebugProbe.java, so adding or removing lines above them
    // there means changing them here.
    EXPECT_EQ(place("here"), "DebugProbe.java DebugProbe:14");
    EXPECT_EQ(place("caller"), "DebugProbe.java DebugProbe:18");
    // Below the probe the Java thread runs no Java method.
    j->CallStaticObjectMethod(
        probe, j->GetStaticMethodID(probe, "beyond", "(Lcorvanis/debug/ThreadState;)Ljava/lang/Object;"), state);
    EXPECT_EQ(Raised(j), "java.lang.NullPointerException End of stack reached");

    // A place whose method is none: the source location is refused.
    jclass pcClass = j->FindClass("corvanis/debug/JavaPC");
    jobject pc = j->NewObject(pcClass, j->GetMethodID(pcClass, "<init>", "(Ljava/lang/reflect/Method;I)V"), nullptr, 0);
    EXPECT_EQ(
        j->CallObjectMethod(pc, j->GetMethodID(pcClass, "getSourceLocation", "()Lcorvanis/debug/JavaSourceLocation;")),
        nullptr);
    EXPECT_EQ(Raised(j), "java.lang.InternalError getSourceLocation");

    // No thread was suspended, so the effect of resume0 is read from the state's resumed field.
    j->CallVoidMethod(state, j->GetMethodID(stateClass, "resume0", "()V"));
    EXPECT_EQ(Raised(j), "");
    EXPECT_EQ(j->GetIntField(state, j->GetFieldID(stateClass, "resumed", "I")), 1);
  });
}

}  // namespace
