// Java principal arrays turned into the principals scripts run with, read on
// the Java thread through the glue the program gives scripting.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <string>
#include <vector>

#include "compat/jri/jri.h"
#include "docscript/lkorigin.h"
#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "java/bjglue.h"
#include "java/bjint.h"

namespace {

// Builds Java principal arrays on the Java thread, turns them into script principals and back, and
// checks origin, signed state, signers and access between them. Each test hands a local job to
// BJ_RunOnJava; the lambda does the JNI work and stores plain results in the job, which the test
// body examines afterwards. The script glue has to be in place before a conversion, so the fixture
// sets it once Java runs and removes it after the test. Records made by a conversion are dropped
// by the test that got them.
struct JavaPrincipals : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    lk_SetJavaGlue(BJ_ScriptGlue());
  }
  void TearDown() override { lk_SetJavaGlue(nullptr); }
};

// The fields follow the order of the Java constructor's arguments, int then String, so {2,
// "AB:CD"} becomes a principal of type 2 named AB:CD.
struct Element {
  int type;  // Principal.CODEBASE 1, CERT 2
  const char* name;
};

TEST_F(JavaPrincipals, TheLastCodebaseIsTheOriginAndOneCodebaseAloneIsUnsigned) {
  struct Case {
    const char* what;
    std::vector<Element> elements;
    const char* origin;  // null: no principals
    int state;
    std::string signers;
  } cases[] = {
      {"certificate and codebase",
       {{2, "AB:CD"}, {1, "http://a.example/dir/"}},
       "http://a.example/dir/",
       2,
       "AB:CD, http://a.example/dir/"},
      {"codebase alone", {{1, "http://a.example/"}}, "http://a.example/", 1, "http://a.example/"},
      {"certificate alone", {{2, "AB:CD"}}, "[unknown origin]", 2, "AB:CD"},
      {"two codebases",
       {{1, "http://a.example/"}, {1, "http://b.example/"}},
       "http://b.example/",
       2,
       "http://a.example/, http://b.example/"},
      {"empty array", {}, nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    // The lambda captures nothing, as it is passed as a plain function with one pointer argument,
    // so the case goes in and the result comes out through this struct. It lives on the stack and
    // is read right after the call, which relies on the work being finished by then.
    struct Job {
      const Case* c;
      LkPrincipals* got = nullptr;
    } job{&c};
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) {
          auto* job = static_cast<Job*>(arg);
          auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
          jclass principal = j->FindClass("corvanis/security/Principal");
          // A fatal check here leaves just the lambda, not the test. The result then stays null,
          // and the loop below goes on to judge it.
          ASSERT_NE(principal, nullptr);
          jmethodID make = j->GetMethodID(principal, "<init>", "(ILjava/lang/String;)V");
          jobjectArray array = j->NewObjectArray(jsize(job->c->elements.size()), principal, nullptr);
          for (size_t k = 0; k < job->c->elements.size(); ++k)
            j->SetObjectArrayElement(
                array, jsize(k),
                j->NewObject(principal, make, job->c->elements[k].type, j->NewStringUTF(job->c->elements[k].name)));
          job->got = lk_PrincipalsFromJava(nullptr, array);
          // Anything but a principal array gives none.
          EXPECT_EQ(lk_PrincipalsFromJava(nullptr, j->NewStringUTF("not an array")), nullptr);
        },
        &job));
    // A null origin marks a case that must give no principals. The continue skips the accessors
    // and the drop, as there is no record to pass them.
    if (!c.origin) {
      EXPECT_EQ(job.got, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(job.got, nullptr) << c.what;
    EXPECT_STREQ(lk_PrincipalsOrigin(job.got), c.origin) << c.what;
    EXPECT_EQ(lk_PrincipalsSignedState(job.got), c.state) << c.what;
    std::string signers;
    for (const std::string& s : *lk_SignerPrincipals(job.got)) signers += (signers.empty() ? "" : ", ") + s;
    EXPECT_EQ(signers, c.signers) << c.what;
    // The count covers codebases as well as certificates: two codebases count as 2 although just
    // the last of them became the origin.
    EXPECT_EQ(lk_PrincipalsCount(nullptr, job.got), int32_t(c.elements.size())) << c.what;
    lk_DropScriptPrincipals(job.got);
  }
}

// A Java caller's principals compare with a signed script's by their
// signers: the same certificate subsumes, a codebase alone never does.
TEST_F(JavaPrincipals, ACallerSubsumesAContainerOnlyThroughItsCertificates) {
  // The three records are chosen so that signer and codebase disagree: signedCaller shares the
  // certificate AB:CD with the container but comes from a.example, while codebaseCaller shares the
  // container's codebase b.example and has no certificate.
  struct Job {
    LkPrincipals* signedCaller = nullptr;
    LkPrincipals* codebaseCaller = nullptr;
    LkPrincipals* container = nullptr;
  } job;
  ASSERT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* job = static_cast<Job*>(arg);
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass principal = j->FindClass("corvanis/security/Principal");
        jmethodID make = j->GetMethodID(principal, "<init>", "(ILjava/lang/String;)V");
        // Returns a local reference, valid until the job returns to its caller, which is long
        // enough for the conversions below.
        auto array = [&](std::vector<Element> elements) {
          jobjectArray a = j->NewObjectArray(jsize(elements.size()), principal, nullptr);
          for (size_t k = 0; k < elements.size(); ++k)
            j->SetObjectArrayElement(
                a, jsize(k), j->NewObject(principal, make, elements[k].type, j->NewStringUTF(elements[k].name)));
          return a;
        };
        job->signedCaller = lk_PrincipalsFromJava(nullptr, array({{2, "AB:CD"}, {1, "http://a.example/"}}));
        job->codebaseCaller = lk_PrincipalsFromJava(nullptr, array({{1, "http://b.example/"}}));
        job->container = lk_PrincipalsFromJava(nullptr, array({{2, "AB:CD"}, {1, "http://b.example/"}}));
      },
      &job));
  ASSERT_NE(job.signedCaller, nullptr);
  ASSERT_NE(job.codebaseCaller, nullptr);
  ASSERT_NE(job.container, nullptr);
  // The shared certificate is enough even though the codebases differ, while an identical codebase
  // without the certificate is refused.
  EXPECT_TRUE(lk_PrincipalsSubsume(job.signedCaller, job.container));
  EXPECT_FALSE(lk_PrincipalsSubsume(job.codebaseCaller, job.container));
  // The same pair that subsumes is not equal, since one has a.example and the other b.example.
  // Access to the signed container therefore cannot depend on equality, which the next line
  // confirms.
  EXPECT_FALSE(lk_PrincipalsEqual(nullptr, job.signedCaller, job.container));
  EXPECT_TRUE(lk_SignedContainerAccess(nullptr, job.signedCaller, job.container));
  EXPECT_FALSE(lk_SignedContainerAccess(nullptr, job.codebaseCaller, job.container));
  for (LkPrincipals* p : {job.signedCaller, job.codebaseCaller, job.container}) lk_DropScriptPrincipals(p);
}

// A record's Java principals: its signers as certificate principals, then
// its codebase, made once and kept; unknown origins have none.
TEST_F(JavaPrincipals, ARecordGivesItsSignersAndCodebaseToJavaOnce) {
  // Holds strings and flags rather than Java references, because local references made in the job
  // must not be used after it ends or on another thread.
  struct Job {
    std::string signedArray, pageArray;
    bool kept = false, unknownHasNone = false;
  } job;
  ASSERT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* job = static_cast<Job*>(arg);
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass principal = j->FindClass("corvanis/security/Principal");
        jmethodID make = j->GetMethodID(principal, "<init>", "(ILjava/lang/String;)V");
        jmethodID type = j->GetMethodID(principal, "getType", "()I");
        jmethodID name = j->GetMethodID(principal, "getName", "()Ljava/lang/String;");
        // Writes each principal as its type and name, such as "2 AB:CD", joined by commas. A null
        // array gives an empty string, so a missing array shows up as a failed comparison rather
        // than a crash.
        auto describe = [&](void* ref) {
          std::string out;
          auto a = static_cast<jobjectArray>(ref);
          for (jsize k = 0; a && k < j->GetArrayLength(a); ++k) {
            jobject p = j->GetObjectArrayElement(a, k);
            auto s = static_cast<jstring>(j->CallObjectMethod(p, name));
            const char* c = j->GetStringUTFChars(s, nullptr);
            out += (out.empty() ? "" : ", ") + std::to_string(j->CallIntMethod(p, type)) + " " + c;
            j->ReleaseStringUTFChars(s, c);
          }
          return out;
        };
        jobjectArray from = j->NewObjectArray(2, principal, nullptr);
        j->SetObjectArrayElement(from, 0, j->NewObject(principal, make, 2, j->NewStringUTF("AB:CD")));
        j->SetObjectArrayElement(from, 1, j->NewObject(principal, make, 1, j->NewStringUTF("http://a.example/")));
        LkPrincipals* caller = lk_PrincipalsFromJava(nullptr, from);
        void* array = lk_JavaPrincipalsOf(nullptr, caller);
        job->signedArray = describe(array);
        // The leading test of array matters: without it, null answers from both routes would
        // compare equal and pass as kept. The comparison is of the reference itself, so asking
        // again, directly or through the engine's principals, must hand back the very same one.
        job->kept = array && lk_JavaPrincipalsOf(nullptr, caller) == array &&
                    lk_EngineJavaPrincipals(nullptr, lk_EnginePrincipals(caller)) == array;
        // The page's file name and query are not part of its codebase: dir/page.html?q must come
        // out as the directory dir/.
        LkPrincipals* page = lk_NewScriptPrincipals(nullptr, nullptr, "http://a.example/dir/page.html?q");
        job->pageArray = describe(lk_JavaPrincipalsOf(nullptr, page));
        LkPrincipals* unknown = lk_NewScriptPrincipals(nullptr, nullptr, nullptr);
        job->unknownHasNone = lk_JavaPrincipalsOf(nullptr, unknown) == nullptr;
        // The array came from caller's record, so the records are dropped after the last use of
        // it.
        for (LkPrincipals* p : {caller, page, unknown}) lk_DropScriptPrincipals(p);
      },
      &job));
  EXPECT_EQ(job.signedArray, "2 AB:CD, 1 http://a.example/");
  EXPECT_TRUE(job.kept);
  EXPECT_EQ(job.pageArray, "1 http://a.example/dir/");
  EXPECT_TRUE(job.unknownHasNone);
}

// The Java caller's class principals, asked from a native its class calls:
// depth 0 is that class, a depth past the stack gives none and leaves no
// exception behind, and a thread without Java frames has no caller.
LkPrincipals* g_caller = nullptr;
// Starts as true, so it can report a clean state just after the native has run and looked.
bool g_pending = true;

// Answers through the two globals, since its Java return value is not used. The exception state is
// read before returning, because a pending exception would be thrown in the Java caller as soon as
// the native returns.
jobject JNICALL PrincipalsOfCaller(JNIEnv* j, jclass, jint depth) {
  g_caller = lk_JavaCallerPrincipals(nullptr, depth);
  g_pending = j->ExceptionCheck();
  return nullptr;
}

// Loads CallerProbe through a loader of its own, binds PrincipalsOfCaller to its native method and
// gives the class two principals. Calling the probe's static method then puts a Java frame with
// known principals on the stack beneath the native, which is what the lookup by depth needs.
TEST_F(JavaPrincipals, TheJavaCallersClassPrincipalsByDepth) {
  struct Job {
    LkPrincipals* newest = nullptr;
    LkPrincipals* past = nullptr;
    // The pessimistic start makes the test fail if the job stops at one of its fatal checks before
    // storing a result.
    bool pendingAfterPast = true;
    LkPrincipals* frameless = nullptr;
  } job;
  ASSERT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* job = static_cast<Job*>(arg);
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass urlClass = j->FindClass("java/net/URL"), loaderClass = j->FindClass("java/net/URLClassLoader");
        // The slash at the end is needed: URLClassLoader takes a URL ending in one as a directory
        // of classes and others as a JAR file.
        jobject url = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                   j->NewStringUTF("file:" CV_TEST_APPLETS "/"));
        jobject loader = j->NewObject(loaderClass, j->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V"),
                                      j->NewObjectArray(1, urlClass, url));
        // Asks the new loader by name, because FindClass would not search it.
        auto probe = static_cast<jclass>(j->CallObjectMethod(
            loader, j->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
            j->NewStringUTF("CallerProbe")));
        ASSERT_NE(probe, nullptr);
        JNINativeMethod native{const_cast<char*>("principalsOfCaller"), const_cast<char*>("(I)Ljava/lang/Object;"),
                               reinterpret_cast<void*>(PrincipalsOfCaller)};
        // Has to come before the first call of the probe, which would otherwise end in an
        // UnsatisfiedLinkError.
        ASSERT_EQ(j->RegisterNatives(probe, &native, 1), 0);
        jclass principal = j->FindClass("corvanis/security/Principal");
        jmethodID make = j->GetMethodID(principal, "<init>", "(ILjava/lang/String;)V");
        jobjectArray own = j->NewObjectArray(2, principal, nullptr);
        j->SetObjectArrayElement(own, 0, j->NewObject(principal, make, 2, j->NewStringUTF("AB:CD")));
        j->SetObjectArrayElement(own, 1, j->NewObject(principal, make, 1, j->NewStringUTF("http://a.example/")));
        // The array is attached before the probe runs, so the lookup at depth 0 finds these two
        // principals and not whatever the class had by default.
        BJ_SetClassPrincipals(j, probe, own);
        jmethodID call = j->GetStaticMethodID(probe, "call", "(I)Ljava/lang/Object;");
        j->CallStaticObjectMethod(probe, call, 0);
        job->newest = g_caller;
        j->CallStaticObjectMethod(probe, call, 100000);
        // If the second call never reached the native, g_caller would still hold the first record
        // and the null check on past would fail, so a stale answer cannot pass.
        job->past = g_caller;
        job->pendingAfterPast = g_pending;
        // The same depth as the first call, but asked straight from the job instead of from the
        // probe's native, so no probe frame lies beneath it.
        job->frameless = lk_JavaCallerPrincipals(nullptr, 0);
      },
      &job));
  ASSERT_NE(job.newest, nullptr);
  EXPECT_STREQ(lk_PrincipalsOrigin(job.newest), "http://a.example/");
  EXPECT_EQ(lk_PrincipalsSignedState(job.newest), 2);
  EXPECT_EQ(lk_PrincipalsCount(nullptr, job.newest), 2);
  EXPECT_EQ(job.past, nullptr);
  EXPECT_FALSE(job.pendingAfterPast);
  EXPECT_EQ(job.frameless, nullptr);
  lk_DropScriptPrincipals(job.newest);
}

}  // namespace
