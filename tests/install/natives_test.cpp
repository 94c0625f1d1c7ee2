// The installer classes' natives driven on the Java thread as the classes
// call them: folders, the archive tool's digests and refusals, an
// installer's archive entries, and actions refused without an installer
// whose archive verified.
#include "java/install/tests/swtest.h"

#include <jni.h>

#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "java/install/swinstall.h"
#include "prefs/prefapi.h"
#include "prefs/registry/reg.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/frontend/fewindows.h"
#include "security/ui/suiarchive.h"

namespace {

// Builds Java objects through JNI, calls their native methods and compares what comes back with
// literal lists. A test of the Natives fixture passes a lambda to OnJava, which runs it on the
// Java thread; the lambda appends readable strings to a vector that the test thread compares
// afterwards. Str turns a Java string into text, and Thrown turns a pending exception into text
// and clears it, so that the next JNI call is legal. The BeforeAnyInstall tests register the
// natives themselves, because the order of registering and starting Java is what they examine.
std::string Str(JNIEnv* j, jobject s) {
  if (!s) return "(null)";
  const char* b = j->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string out = b;
  j->ReleaseStringUTFChars(static_cast<jstring>(s), b);
  return out;
}

// The pending exception's class and code ("SoftUpdateException -7880"), or
// "none"; cleared.
std::string Thrown(JNIEnv* j) {
  // Few JNI calls are allowed while an exception is pending, so the exception is taken and cleared
  // before its class is asked for anything.
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "none";
  j->ExceptionClear();
  jclass c = j->GetObjectClass(e);
  jmethodID reason = j->GetMethodID(c, "getReason", "()I");
  // A failed lookup returns null and leaves a NoSuchMethodError pending, which must go too. An
  // UnsatisfiedLinkError, for one, has no getReason and comes out as "other".
  if (!reason) {
    j->ExceptionClear();
    return "other";
  }
  // The class name is fixed text: what has been checked is that the exception has a getReason
  // returning int. A reason of -1 gives "SoftUpdateException -1".
  return "SoftUpdateException " + std::to_string(j->CallIntMethod(e, reason));
}

// The result is a local reference, good on this thread until the native frame ends. NewStringUTF
// stops at the first NUL, so longer binary strings do not pass.
jstring J(JNIEnv* j, const std::string& s) { return j->NewStringUTF(s.c_str()); }

// Preferences and front-end operations are process-wide, so SetUp installs them afresh and
// TearDown takes them out again. A fatal failure in SetUp skips the test body, but TearDown still
// runs.
class Natives : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    FE_WindowOps ops{};
    // The folder test expects exactly this path for "Program". The other operations stay null from
    // the empty initializer.
    ops.copyProgramDir = [](char* buffer, size_t size) { snprintf(buffer, size, "/opt/corvanis/bin/"); };
    FE_InstallWindowOps(ops);
    SUI_InstallArchiveOps();
    // Set ahead of SWI_EnsureNatives, which may be what starts Java.
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_TRUE(SWI_EnsureNatives()) << "Java did not start (install the Debian package default-jdk)";
  }
  void TearDown() override {
    FE_ResetArchiveOps();
    FE_ResetWindowOps();
    PREF_Cleanup();
  }
  // Runs fn on the Java thread.
  void OnJava(const std::function<void(JNIEnv*)>& fn) {
    // BJ_RunOnJava takes a plain function pointer and one void pointer. The lambda below therefore
    // captures nothing, and fn travels by address in this struct, which lives on the caller's
    // stack until the call returns.
    struct Job {
      const std::function<void(JNIEnv*)>* fn;
    } job{&fn};
    // A failed ASSERT returns from OnJava alone, not from the test. The test then goes on with an
    // empty result list, and its final comparison fails as well.
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) { (*static_cast<Job*>(arg)->fn)(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &job));
  }
  // An installer object made as the class would be, with its archive name.
  static jobject Installer(JNIEnv* j, const std::string& jar) {
    jclass c = j->FindClass("corvanis/softupdate/SoftwareUpdate");
    // AllocObject runs no constructor, so the fields hold Java's defaults (null, 0, false) apart
    // from jarName, set next.
    jobject su = j->AllocObject(c);
    j->SetObjectField(su, j->GetFieldID(c, "jarName", "Ljava/lang/String;"), J(j, jar));
    return su;
  }
  swtest::OutsideTmp dir;
};

TEST_F(Natives, FoldersByNameAndWhetherTheyHoldJava) {
  // With "/" as home the plug-in folder comes out as "/.corvanis/plugins/", with a single slash at
  // the front.
  swtest::Env home("HOME", "/");
  std::vector<std::string> seen;
  OnJava([&](JNIEnv* j) {
    jclass c = j->FindClass("corvanis/softupdate/FolderSpec");
    jmethodID make = j->GetMethodID(c, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V");
    jmethodID path = j->GetMethodID(c, "NativeGetDirectoryPath", "(Ljava/lang/String;)Ljava/lang/String;");
    jmethodID java = j->GetMethodID(c, "NativeIsJavaDir", "()Z");
    // The first two names differ only in case and must give the same folder. The last two have no
    // folder here and must give null, not a made-up path.
    for (const char* name : {"PLUGINS", "plugins", "Program", "Mac Fonts", "Nowhere"}) {
      jobject f = j->NewObject(c, make, J(j, name), J(j, "Thing"));
      // The path native is handed the name again, while NativeIsJavaDir takes no argument and has
      // to work from the object made above.
      seen.push_back(std::string(name) + " " + Str(j, j->CallObjectMethod(f, path, J(j, name))) + " " +
                     (j->CallBooleanMethod(f, java) ? "java" : "-"));
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"PLUGINS /.corvanis/plugins/ java", "plugins /.corvanis/plugins/ java",
                                            "Program /opt/corvanis/bin/ -", "Mac Fonts (null) -", "Nowhere (null) -"}));
}

TEST_F(Natives, TheArchiveToolDigestsAndRefusesToSign) {
  std::vector<std::string> seen;
  OnJava([&](JNIEnv* j) {
    jclass c = j->FindClass("corvanis/softupdate/JarTool");
    jmethodID digest = j->GetStaticMethodID(c, "digest", "(I[B)Ljava/lang/String;");
    jmethodID sign = j->GetStaticMethodID(
        c, "nativeSignArchive", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I");
    jmethodID list = j->GetStaticMethodID(c, "nativeListCerts", "()Ljava/lang/String;");
    // Exactly the three letters, without the literal's terminating NUL, which would change the
    // digest.
    jbyteArray abc = j->NewByteArray(3);
    j->SetByteArrayRegion(abc, 0, 3, reinterpret_cast<const jbyte*>("abc"));
    // Kinds 2 and 3 must give the same text and kind 1 another. 7 is not a known kind and gives
    // null.
    for (int kind : {1, 2, 3, 7}) seen.push_back(Str(j, j->CallStaticObjectMethod(c, digest, kind, abc)));
    seen.push_back(std::to_string(j->CallStaticIntMethod(c, sign, J(j, "a"), J(j, "b"), J(j, "c"), J(j, "d"))));
    // Four strings are refused with 45, but a null among them with -1, so a bad argument can be
    // told from the refusal to sign.
    seen.push_back(std::to_string(j->CallStaticIntMethod(c, sign, J(j, "a"), nullptr, J(j, "c"), J(j, "d"))));
    // The brackets make an empty list visible: "[]" is an empty string, whereas a null would read
    // "[(null)]".
    seen.push_back("[" + Str(j, j->CallStaticObjectMethod(c, list)) + "]");
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"kAFQmDzST7DWlj99KOF/cg==", "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=",
                                            "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", "(null)", "45", "-1", "[]"}));
}

TEST_F(Natives, AnInstallerListsItsEntriesButAnUnsignedArchiveYieldsNoFile) {
  std::string files = dir / "files";
  std::filesystem::create_directories(files);
  // One small file serves as the content of every member, since the listing depends on the names
  // alone.
  cvtest::WriteFile(files + "/x", "x");
  std::string jar = dir / "unsigned.jar", log;
  ASSERT_EQ(
      cvtest::RunCommand({cvtest::FindProgram("python3"), std::string(CV_SOURCE_DIR) + "/tests/install/signjar.py", jar,
                          "openssl", "-", "-", "unsigned", "install.js=" + files + "/x", "bin/a=" + files + "/x",
                          "bin/sub/b=" + files + "/x", "binary=" + files + "/x", "other/c=" + files + "/x"},
                         &log),
      0)
      << log;
  std::vector<std::string> seen;
  OnJava([&](JNIEnv* j) {
    jobject su = Installer(j, jar);
    jclass c = j->GetObjectClass(su);
    j->CallVoidMethod(su, j->GetMethodID(c, "OpenJARFile", "()V"));
    // An unsigned archive opens without an exception; the refusal comes later, at extraction.
    seen.push_back("open " + Thrown(j));
    // AllocObject left this field null, so "install.js" shows that opening the archive filled it
    // in.
    seen.push_back("script " +
                   Str(j, j->GetObjectField(su, j->GetFieldID(c, "installerJarName", "Ljava/lang/String;"))));
    // The names come back relative to the folder and include those in subfolders: "bin/a" gives
    // "a" and "bin/sub/b" gives "sub/b". "binary" begins with the same letters but is not under
    // "bin/", so it must stay out, like "other/c".
    auto names = static_cast<jobjectArray>(j->CallObjectMethod(
        su, j->GetMethodID(c, "ExtractDirEntries", "(Ljava/lang/String;)[Ljava/lang/String;"), J(j, "bin")));
    // A null array skips the loop, so a failure shows as absent entries in the comparison instead
    // of a crash.
    for (jsize i = 0; names && i < j->GetArrayLength(names); ++i)
      seen.push_back("entry " + Str(j, j->GetObjectArrayElement(names, i)));
    jobject extracted = j->CallObjectMethod(
        su, j->GetMethodID(c, "NativeExtractJARFile", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"),
        J(j, "bin/a"), nullptr);
    seen.push_back("extract " + Str(j, extracted) + " " + Thrown(j));
    j->CallVoidMethod(su, j->GetMethodID(c, "CloseJARFile", "()V"));
    // Closing must leave the object's handle at 0, so that it no longer refers to a record that is
    // gone.
    seen.push_back("zig " + std::to_string(j->GetIntField(su, j->GetFieldID(c, "zigPtr", "I"))));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"open none", "script install.js", "entry a", "entry sub/b",
                                            "extract (null) SoftUpdateException -7880", "zig 0"}));
}

TEST_F(Natives, ActionsOfAnInstallerWithoutAVerifiedArchiveChangeNothing) {
  // The home folder moves into the test's own directory, which makes the plug-in folder below the
  // one that belongs to this home.
  swtest::Env home("HOME", dir.path().c_str());
  std::string plugins = dir / ".corvanis/plugins";
  std::filesystem::create_directories(plugins);
  // The two files differ in content, so a copy over the target or a swap would show in the reads
  // at the end.
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/new.so", "new"));
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/old.so", "old"));
  std::vector<std::string> seen;
  OnJava([&](JNIEnv* j) {
    // An empty archive name, and OpenJARFile is not called, so the installer has nothing verified
    // behind it.
    jobject su = Installer(j, "");
    jclass file = j->FindClass("corvanis/softupdate/InstallFile");
    jobject action = j->NewObject(file,
                                  j->GetMethodID(file, "<init>",
                                                 "(Lcorvanis/softupdate/SoftwareUpdate;Ljava/lang/String;Ljava/lang/"
                                                 "String;Z)V"),
                                  su, J(j, plugins + "/new.so"), J(j, plugins + "/old.so"), JNI_TRUE);
    // A thrown call's value is Java's to make; the exception tells.
    j->CallIntMethod(action, j->GetMethodID(file, "NativeComplete", "()I"));
    // Thrown also clears the exception, without which the FindClass that follows would not be a
    // legal call.
    seen.push_back("file " + Thrown(j));
    jclass del = j->FindClass("corvanis/softupdate/InstallDelete");
    jobject d =
        j->NewObject(del, j->GetMethodID(del, "<init>", "(Lcorvanis/softupdate/SoftwareUpdate;Ljava/lang/String;)V"),
                     su, J(j, plugins + "/old.so"));
    // Asking for the status is allowed without a verified archive and gives 0. Completing the
    // deletion, next, is what gets refused.
    seen.push_back("status " +
                   std::to_string(j->CallIntMethod(d, j->GetMethodID(del, "NativeCheckFileStatus", "()I"))));
    j->CallIntMethod(d, j->GetMethodID(del, "NativeComplete", "()I"));
    seen.push_back("delete " + Thrown(j));
  });
  EXPECT_EQ(seen,
            (std::vector<std::string>{"file SoftUpdateException -1", "status 0", "delete SoftUpdateException -1"}));
  // The exceptions alone would not prove that nothing happened first, so both files are read back.
  EXPECT_EQ(cvtest::ReadFile(plugins + "/old.so"), "old");
  EXPECT_EQ(cvtest::ReadFile(plugins + "/new.so"), "new");
}

TEST_F(Natives, RegistryHandlesNodesEntriesAndWalks) {
  REG_Startup();
  std::string file = dir / "reg.dat";
  HREG h = nullptr;
  ASSERT_EQ(REG_Open(file.c_str(), &h), REGERR_OK);
  RegKey key = 0, sub = 0;
  ASSERT_EQ(REG_AddKey(h, ROOTKEY_PRIVATE, "Corvanis/test", &key), REGERR_OK);
  // Four bytes an element; the registry takes no other lengths of this type.
  const int32_t two[2] = {1, -2};
  ASSERT_EQ(REG_SetEntry(h, key, "ints", REGTYPE_ENTRY_INT32_ARRAY, two, sizeof two), REGERR_OK);
  ASSERT_EQ(REG_SetEntryString(h, key, "s", "text"), REGERR_OK);
  // The handle of the subkey is overwritten and not used; the walk further down needs just the two
  // names.
  ASSERT_EQ(REG_AddKey(h, key, "a", &sub), REGERR_OK);
  ASSERT_EQ(REG_AddKey(h, key, "b", &sub), REGERR_OK);
  // Closed here so that the Java object opens the finished file through a handle of its own.
  ASSERT_EQ(REG_Close(h), REGERR_OK);
  std::vector<std::string> seen;
  OnJava([&](JNIEnv* j) {
    jclass rc = j->FindClass("corvanis/softupdate/Registry");
    jobject r = j->NewObject(rc, j->GetMethodID(rc, "<init>", "(Ljava/lang/String;)V"), J(j, file));
    jmethodID open = j->GetMethodID(rc, "nOpen", "()I");
    jfieldID handle = j->GetFieldID(rc, "hReg", "I");
    seen.push_back("open " + std::to_string(j->CallIntMethod(r, open)));
    jint first = j->GetIntField(r, handle);
    // A second open returns 1 instead of 0 and must leave hReg as it was. A new handle in its
    // place would lose the first one.
    seen.push_back("again " + std::to_string(j->CallIntMethod(r, open)) +
                   (j->GetIntField(r, handle) == first ? " kept" : " lost"));
    jmethodID get =
        j->GetMethodID(rc, "nGetKey", "(ILjava/lang/String;Ljava/lang/String;)Lcorvanis/softupdate/RegistryNode;");
    jobject node = j->CallObjectMethod(r, get, 4, J(j, "Corvanis/test"), J(j, "t"));
    jclass nc = j->FindClass("corvanis/softupdate/RegistryNode");
    // One native serves entries of different types, returning Object: an int array for "ints" and
    // a string for "s". The casts below rely on what was stored above.
    jmethodID entry = j->GetMethodID(nc, "nGetEntry", "(Ljava/lang/String;)Ljava/lang/Object;");
    auto ints = static_cast<jintArray>(j->CallObjectMethod(node, entry, J(j, "ints")));
    std::string text = "ints";
    // A null array leaves the text at "ints", which fails the comparison without a crash.
    for (jsize i = 0; ints && i < j->GetArrayLength(ints); ++i) {
      jint v;
      j->GetIntArrayRegion(ints, i, 1, &v);
      text += " " + std::to_string(v);
    }
    seen.push_back(text);
    seen.push_back("type " + std::to_string(j->CallIntMethod(
                                 node, j->GetMethodID(nc, "nGetEntryType", "(Ljava/lang/String;)I"), J(j, "ints"))));
    seen.push_back("s " + Str(j, j->CallObjectMethod(node, entry, J(j, "s"))));
    j->CallObjectMethod(r, get, 4, J(j, "Corvanis/none"), J(j, "t"));
    jthrowable e = j->ExceptionOccurred();
    // Cleared before FindClass and IsInstanceOf run. Thrown is not used here because the
    // exception's class is what matters.
    j->ExceptionClear();
    seen.push_back(
        std::string("missing ") +
        (e && j->IsInstanceOf(e, j->FindClass("corvanis/softupdate/RegistryException")) ? "thrown" : "not thrown"));
    jclass kc = j->FindClass("corvanis/softupdate/RegKeyEnumerator");
    // The walk starts from the key number held by the node found above, with an empty string as
    // its position.
    jobject keys =
        j->NewObject(kc, j->GetMethodID(kc, "<init>", "(Lcorvanis/softupdate/Registry;ILjava/lang/String;I)V"), r,
                     j->GetIntField(node, j->GetFieldID(nc, "key", "I")), J(j, ""), 0);
    jmethodID next = j->GetMethodID(kc, "regNext", "(Z)Ljava/lang/String;");
    std::string walk = "keys";
    // False shows the current key without moving, and true returns it and steps past it. The five
    // calls give b, b, b, a and null: two looks at b, b taken, a taken, and then the end.
    for (jboolean advance : {JNI_FALSE, JNI_FALSE, JNI_TRUE, JNI_TRUE, JNI_TRUE})
      walk += " " + Str(j, j->CallObjectMethod(keys, next, advance));
    seen.push_back(walk);
    jint closed = j->CallIntMethod(r, j->GetMethodID(rc, "nClose", "()I"));
    // Both calls are made before the text is built, since C++ does not fix the order in which the
    // operands of + are evaluated. The second close finds nothing open and returns 1.
    jint again = j->CallIntMethod(r, j->GetMethodID(rc, "nClose", "()I"));
    seen.push_back("close " + std::to_string(closed) + " " + std::to_string(again));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"open 0", "again 1 kept", "ints 1 -2", "type 18", "s text",
                                            "missing thrown", "keys b b b a (null)", "close 0 1"}));
  REG_Shutdown();
}

// Each in a process of its own (as ctest runs them): applets and page
// scripts find Trigger's natives bound before any install ran, whether
// start-up registered them before Java started or while it ran.
std::string AskTrigger() {
  auto ask = [](JRIEnv* env, void* arg) {
    auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
    jclass c = j->FindClass("corvanis/softupdate/Trigger");
    // With the native unbound this call throws UnsatisfiedLinkError. The value in "on" is then
    // meaningless, so it is used just when Thrown finds no exception.
    jboolean on = j->CallStaticBooleanMethod(c, j->GetStaticMethodID(c, "UpdateEnabled", "()Z"));
    *static_cast<std::string*>(arg) = Thrown(j) == "none" ? (on ? "enabled" : "disabled") : "unbound";
  };
  // This text stays if the job does not run, which keeps that case apart from "unbound".
  std::string answer = "no Java";
  BJ_RunOnJava(ask, &answer);
  return answer;
}

// Unlike Natives, this SetUp does not call SWI_EnsureNatives, so a test can choose whether
// registering or starting Java comes first.
class BeforeAnyInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
  }
  void TearDown() override { PREF_Cleanup(); }
};

TEST_F(BeforeAnyInstall, RegisteredAtStartUpTheNativesAreBoundWhenJavaStarts) {
  // A running Java cannot be taken back to the state before its start, so in a shared process this
  // order can no longer be tried.
  if (BJ_GetJavaState() == BJ_JAVA_RUNNING) GTEST_SKIP() << "Java already started in this process";
  EXPECT_TRUE(SWI_RegisterNatives());
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  EXPECT_EQ(AskTrigger(), "enabled");
  // The preference is changed while Java runs, and the next call must already see it: the answer
  // is not fixed when the natives are bound.
  PREF_WriteBool("autoupdate.enabled", false);
  EXPECT_EQ(AskTrigger(), "disabled");
}

TEST_F(BeforeAnyInstall, RegisteredWhileJavaRunsTheNativesAreBoundAtOnce) {
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  // Asked before registering, to learn whether this process can still show the change from unbound
  // to bound. If not, the checks below run all the same, and the test ends as skipped.
  std::string before = AskTrigger();
  EXPECT_TRUE(SWI_RegisterNatives());
  EXPECT_EQ(AskTrigger(), "enabled");
  if (before != "unbound") GTEST_SKIP() << "an earlier test of this process bound them";
}

}  // namespace
