// The security manager's stack natives and the applet security manager's
// trust in signed page code, on the real Java thread, with an archive
// signed at build time and an unsigned copy.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <string>

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

// Asks the security manager questions from chosen places on the stack and compares the answers as
// one line of text. OnJava runs a function on the Java thread, and the function appends its
// findings to the job's string, which comes back to the test. Probe loads a class from the signed
// or the unsigned archive, and AskFromProbe makes that class call one of the manager's natives, so
// that the probe's frame is on the stack. Exceptions are turned into text as well, so a refusal
// and an answer are compared in the same way.
struct Job {
  void (*work)(JNIEnv* j, Job* job);
  std::string out;
};

// Has the signature BJ_RunOnJava takes, and unpacks its untyped argument and the JRI environment
// so that the tests can work with JNI types.
void RunJob(JRIEnv* env, void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->work(static_cast<JNIEnv*>(jri_JNIEnv(env)), job);
}

// Takes a plain function pointer, so a test's lambda cannot capture and has to report through the
// job. The check is not fatal because gtest's fatal checks work just in functions that return
// void; if the run fails, the string stays empty and the comparison fails too.
std::string OnJava(void (*work)(JNIEnv*, Job*)) {
  Job job{work, ""};
  EXPECT_TRUE(BJ_RunOnJava(RunJob, &job));
  return job.out;
}

// The object must be a String, as the cast is not checked. The characters are copied before they
// are released, since the pointer is not valid afterwards.
std::string Text(JNIEnv* j, jobject s) {
  if (!s) return "null";
  const char* b = j->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string out = b;
  j->ReleaseStringUTFChars(static_cast<jstring>(s), b);
  return out;
}

// Gives "ok" or the exception's simple class name and message, as in "SecurityException
// setScopePermission is restricted".
std::string Raised(JNIEnv* j) {
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "ok";
  // Cleared before the lookups below, since JNI does not allow ordinary calls while an exception
  // is pending; the local reference e keeps the object alive.
  j->ExceptionClear();
  jobject m =
      j->CallObjectMethod(e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;"));
  jobject n = j->CallObjectMethod(
      j->GetObjectClass(e), j->GetMethodID(j->FindClass("java/lang/Class"), "getSimpleName", "()Ljava/lang/String;"));
  return Text(j, n) + " " + Text(j, m);
}

jobject Url(JNIEnv* j, const std::string& text) {
  jclass u = j->FindClass("java/net/URL");
  return j->NewObject(u, j->GetMethodID(u, "<init>", "(Ljava/lang/String;)V"), j->NewStringUTF(text.c_str()));
}

// The probe class from the archive, through a page loader of its own.
jclass Probe(JNIEnv* j, const char* archive) {
  std::string dir = std::string("file:") + CV_SIGNED_APPLETS + "/";
  jclass urlClass = j->FindClass("java/net/URL");
  jobjectArray archives = j->NewObjectArray(1, urlClass, Url(j, dir + archive));
  jclass l = j->FindClass("corvanis/applet/AppletClassLoader");
  jmethodID get = j->GetStaticMethodID(l, "getClassLoader",
                                       "(Lcorvanis/applet/VellumoAppletContext;Ljava/net/URL;[Ljava/net/URL;Ljava/"
                                       "lang/String;Z)Lcorvanis/applet/AppletClassLoader;");
  // The URL passed second is built from the archive's name, so signed.jar gives signed.jar.d/ and
  // unsigned.jar gives unsigned.jar.d/. The two probes thus differ in it while sharing the page
  // address.
  jobject loader = j->CallStaticObjectMethod(l, get, nullptr, Url(j, dir + archive + ".d/"), archives,
                                             j->NewStringUTF((dir + "page.html").c_str()), JNI_FALSE);
  jobject c = loader
                  ? j->CallObjectMethod(loader, j->GetMethodID(l, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
                                        j->NewStringUTF("SignedProbe"))
                  : nullptr;
  return static_cast<jclass>(c);
}

// The refusals expected below have no exception class in front, so they are strings the probe
// itself returned. Raised comes into play when an exception escapes from the probe; the result is
// then not usable and must not be read.
std::string ReadFile(JNIEnv* j, jclass probe) {
  jobject r = j->CallStaticObjectMethod(probe, j->GetStaticMethodID(probe, "readFile", "()Ljava/lang/String;"));
  return j->ExceptionCheck() ? Raised(j) : Text(j, r);
}

jobject Manager(JNIEnv* j) {
  jclass s = j->FindClass("java/lang/System");
  return j->CallStaticObjectMethod(s, j->GetStaticMethodID(s, "getSecurityManager", "()Ljava/lang/SecurityManager;"));
}

// A question to the security manager asked from inside the probe: the
// manager's native bound as a Callable the probe calls.
std::string AskFromProbe(JNIEnv* j, jclass probe, const char* native, const char* sig, jobject arg) {
  // Reflects the native, turns it into a method handle, binds its arguments, wraps it as a
  // Callable and lets the probe call that. A direct JNI call would run the native without the
  // probe's frame beneath it. A failure at a checked step is returned as its exception text in
  // place of an answer.
  jclass base = j->FindClass("corvanis/lang/SecurityManager");
  jobject method = j->ToReflectedMethod(base, j->GetMethodID(base, native, sig), JNI_FALSE);
  // A lookup in the manager's own class (native code has no caller class
  // to look up from).
  jclass lookupClass = j->FindClass("java/lang/invoke/MethodHandles$Lookup");
  // This constructor is not public; JNI can use it because it does not enforce Java access rules.
  jobject lookup = j->NewObject(lookupClass, j->GetMethodID(lookupClass, "<init>", "(Ljava/lang/Class;)V"), base);
  if (j->ExceptionCheck()) return Raised(j);
  jobject handle = j->CallObjectMethod(
      lookup, j->GetMethodID(lookupClass, "unreflect", "(Ljava/lang/reflect/Method;)Ljava/lang/invoke/MethodHandle;"),
      method);
  if (j->ExceptionCheck()) return Raised(j);
  jclass handleClass = j->FindClass("java/lang/invoke/MethodHandle");
  jmethodID bindTo = j->GetMethodID(handleClass, "bindTo", "(Ljava/lang/Object;)Ljava/lang/invoke/MethodHandle;");
  handle = j->CallObjectMethod(handle, bindTo, Manager(j));
  if (arg) handle = j->CallObjectMethod(handle, bindTo, arg);
  jclass proxies = j->FindClass("java/lang/invoke/MethodHandleProxies");
  jobject callable = j->CallStaticObjectMethod(
      proxies,
      j->GetStaticMethodID(proxies, "asInterfaceInstance",
                           "(Ljava/lang/Class;Ljava/lang/invoke/MethodHandle;)Ljava/lang/Object;"),
      j->FindClass("java/util/concurrent/Callable"), handle);
  if (j->ExceptionCheck()) return Raised(j);
  jobject answer = j->CallStaticObjectMethod(
      probe, j->GetStaticMethodID(probe, "call", "(Ljava/util/concurrent/Callable;)Ljava/lang/Object;"), callable);
  if (j->ExceptionCheck()) return Raised(j);
  if (!answer) return "null";
  // A primitive result arrives boxed, because call returns an Object, so toString serves for
  // numbers, loaders and classes alike: -1 becomes "-1" and a class becomes "class SignedProbe".
  jobject text =
      j->CallObjectMethod(answer, j->GetMethodID(j->FindClass("java/lang/Object"), "toString", "()Ljava/lang/String;"));
  return Text(j, text);
}

struct SecurityManagerNatives : ::testing::Test {
  void SetUp() override {
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  }
};

// Asks the same questions before and after the signer is trusted, with the bar in the expected
// text between the two rounds. The unsigned copy is the control: its answers must stay the same,
// while the signed probe may read files and no longer counts in classLoaderDepth0, which falls to
// -1.
TEST_F(SecurityManagerNatives, ATrustedSignerLiftsTheLimitsOfItsCodeOnly) {
  EXPECT_EQ(OnJava([](JNIEnv* j, Job* job) {
              jclass unsignedProbe = Probe(j, "unsigned.jar");
              jclass signedProbe = Probe(j, "signed.jar");
              // Both probes are needed from here on, so a failed load ends the job with its
              // exception as the text.
              if (!unsignedProbe || !signedProbe) {
                job->out = "no probe: " + Raised(j);
                return;
              }
              job->out = ReadFile(j, unsignedProbe) + ", " + ReadFile(j, signedProbe);
              // Seen from the signed probe before its signer is trusted:
              // the innermost loaded class is the probe (a dotted name
              // finds the same frame).
              std::string probeDepth =
                  AskFromProbe(j, signedProbe, "classDepth0", "(Ljava/lang/String;)I", j->NewStringUTF("SignedProbe"));
              // The number itself depends on how many method handle frames lie above the probe, so
              // it is compared with the depth found by name instead of with a constant. The test
              // for -1 keeps two failed searches from passing as a match.
              auto depth = [&](jclass probe) {
                std::string d = AskFromProbe(j, probe, "classLoaderDepth0", "()I", nullptr);
                return d == probeDepth && d != "-1" ? std::string("the probe's") : d;
              };
              job->out += ", " + depth(signedProbe);
              // The user trusts the signer.
              jclass classClass = j->FindClass("java/lang/Class");
              // A class's signers are its certificates, and the first one is what trustSigner
              // receives.
              auto signers = static_cast<jobjectArray>(
                  j->CallObjectMethod(signedProbe, j->GetMethodID(classClass, "getSigners", "()[Ljava/lang/Object;")));
              jclass security = j->FindClass("corvanis/applet/AppletSecurity");
              j->CallStaticVoidMethod(
                  security, j->GetStaticMethodID(security, "trustSigner", "(Ljava/security/cert/Certificate;)V"),
                  j->GetObjectArrayElement(signers, 0));
              // These are the same two classes as before, not reloaded, so the trust must take
              // effect on code that is already running.
              job->out += " | " + ReadFile(j, unsignedProbe) + ", " + ReadFile(j, signedProbe);
              job->out += ", " + depth(signedProbe);
              job->out +=
                  ", " + AskFromProbe(j, signedProbe, "currentClassLoader0", "()Ljava/lang/ClassLoader;", nullptr);
              job->out += ", " + AskFromProbe(j, signedProbe, "currentLoadedClass0", "()Ljava/lang/Class;", nullptr);
              job->out += ", " + depth(unsignedProbe);
            }),
            "applets may not read files, applets may not read files, the probe's"
            " | applets may not read files, allowed, -1, null, class SignedProbe, the probe's");
}

// Calls the manager's methods straight from the job, where no Java code is on the stack. The class
// context is then empty, and both depth searches find nothing and give -1, even for
// java.lang.Object.
TEST_F(SecurityManagerNatives, FromNativeCodeTheStackIsEmpty) {
  EXPECT_EQ(OnJava([](JNIEnv* j, Job* job) {
              jobject m = Manager(j);
              jclass base = j->FindClass("corvanis/lang/SecurityManager");
              auto context = static_cast<jobjectArray>(
                  j->CallObjectMethod(m, j->GetMethodID(base, "classContext", "()[Ljava/lang/Class;")));
              // A null array is written as -9 to tell it apart from the empty one expected here,
              // which gives 0.
              job->out = std::to_string(context ? j->GetArrayLength(context) : -9);
              job->out += " " + std::to_string(j->CallIntMethod(m, j->GetMethodID(base, "classLoaderDepth0", "()I")));
              job->out +=
                  " " + std::to_string(j->CallIntMethod(m, j->GetMethodID(base, "classDepth0", "(Ljava/lang/String;)I"),
                                                        j->NewStringUTF("java.lang.Object")));
              job->out +=
                  j->CallBooleanMethod(m, j->GetMethodID(base, "checkClassLoader0", "(I)Z"), 0) ? " true" : " false";
              j->CallVoidMethod(m, j->GetMethodID(base, "setScopePermissionInternal", "(II)V"), 1, 0);
              // Reports the refusal and also clears it, which the JNI calls that follow depend on.
              job->out += ", " + Raised(j);
              // Clearing this flag on the live manager provokes the refusal of an uninitialized
              // one.
              jfieldID initialized = j->GetFieldID(base, "initialized", "Z");
              j->SetBooleanField(m, initialized, JNI_FALSE);
              j->CallObjectMethod(m, j->GetMethodID(base, "classContext", "()[Ljava/lang/Class;"));
              job->out += ", " + Raised(j);
              // The manager is the one installed for the whole Java machine, so the flag is put
              // back before other code asks it anything. Raised has cleared the exception by now,
              // as setting a field with one pending is not allowed.
              j->SetBooleanField(m, initialized, JNI_TRUE);
            }),
            "0 -1 -1 false, SecurityException setScopePermission is restricted, SecurityException Attempted use of "
            "uninitialized Security Manager");
}

}  // namespace
