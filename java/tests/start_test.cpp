// Java's start on first need (each test is its own process, so each starts
// from state 0): switched off by preference, no class archive anywhere,
// the class path rules, a real start with calls across the hand-off, off
// and on again, and a Java thread's call to a busy browser thread.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "java/bjava.h"
#include "java/bjglue.h"
#include "java/bjint.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_alerts;
void RecordAlert(ViewContext*, const char* text) { g_alerts.push_back(text); }

struct Fixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    PREF_Init(nullptr);
    PREF_SetNotify(true);
    FE_AlertOps ops{};
    ops.showAlert = RecordAlert;
    FE_InstallAlertOps(ops);
    g_alerts.clear();
    char templ[] = "/tmp/cv-java-XXXXXX";
    dir = mkdtemp(templ);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("CLASSPATH");
    unsetenv("VELLUMO_HOME");
    // Run in one process, the tests before may have left Java running, off
    // or failed: each test here starts from a Java not yet started.
    if (BJ_GetJavaState() != BJ_JAVA_NOT_STARTED) {
      PREF_WriteBool("security.enable_java", false);
      PREF_WriteBool("security.enable_java", true);
    }
    g_alerts.clear();
  }
  void TearDown() override {
    FE_ResetAlertOps();
    fs::remove_all(dir);
  }
  // The program as if it lay in the build tree, beside java40.jar.
  void ProgramInBuild() { BJ_SetProgramPath(CV_BINARY_DIR "/corvanis"); }
};

using JavaStart = Fixture;

TEST_F(JavaStart, OffByPreferenceStartsNothing) {
  PREF_WriteBool("security.enable_java", false);
  ProgramInBuild();
  EXPECT_FALSE(BJ_JavaAllowed());
  EXPECT_EQ(BJ_EnsureJavaEnv(nullptr), nullptr);
  EXPECT_EQ(BJ_GetJavaState(), BJ_JAVA_OFF);
  EXPECT_TRUE(g_alerts.empty());
}

TEST_F(JavaStart, WithoutTheArchiveOneAlertThenFailedForGood) {
  // The machine is made once per process, with its classes: only a process
  // that has not started Java yet can miss the archive (ctest runs each test
  // in a process of its own).
  if (bj_Runtime()) GTEST_SKIP() << "Java already started in this process";
  BJ_SetProgramPath((dir / "corvanis").c_str());
  EXPECT_EQ(BJ_StartJava(), BJ_JAVA_FAILED);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_NE(g_alerts[0].find("Can't find 'java40.jar' in your\nCLASSPATH"), std::string::npos) << g_alerts[0];
  EXPECT_NE(g_alerts[0].find("Current value of CLASSPATH:\n<none>\n"), std::string::npos) << g_alerts[0];
  EXPECT_EQ(BJ_StartJava(), BJ_JAVA_FAILED);
  EXPECT_EQ(BJ_EnsureJavaEnv(nullptr), nullptr);
  EXPECT_EQ(g_alerts.size(), 1u);
  EXPECT_FALSE(BJ_JavaAllowed());
}

TEST_F(JavaStart, ClassPathRules) {
  fs::create_directories(dir / "prog");
  fs::copy_file(CV_BINARY_DIR "/java40.jar", dir / "prog" / "java40.jar");
  std::ofstream(dir / "prog" / "extra.ZIP") << "x";
  fs::create_directories(dir / ".corvanis/java/download");
  std::string path;
  BJ_ClassPathInputs in{"", "/env/a", (dir / "prog").string(), nullptr, dir.c_str()};
  ASSERT_TRUE(BJ_BuildClassPath(in, &path));
  // The found directory's archives, the directory, the earlier path with
  // CLASSPATH in front, then the download directories.
  EXPECT_EQ(path.rfind(":" + (dir / "prog").string() + ":/env/a:"), path.find(":" + (dir / "prog").string() + ":"));
  EXPECT_NE(path.find((dir / "prog" / "java40.jar").string()), std::string::npos);
  EXPECT_NE(path.find((dir / "prog" / "extra.ZIP").string()), std::string::npos);
  EXPECT_NE(path.find((dir / ".corvanis/java/download").string()), std::string::npos);

  // A path that already names a location is kept as it is, in front.
  BJ_ClassPathInputs kept{(dir / "prog" / "java40.jar").string(), nullptr, "/nowhere", nullptr, dir.c_str()};
  ASSERT_TRUE(BJ_BuildClassPath(kept, &path));
  EXPECT_EQ(path.find((dir / "prog" / "java40.jar").string()), 0u);
  EXPECT_EQ(path.find((dir / "prog").string() + ":"), std::string::npos);

  BJ_ClassPathInputs none{"", nullptr, "/nowhere", nullptr, dir.c_str()};
  EXPECT_FALSE(BJ_BuildClassPath(none, &path));
}

TEST_F(JavaStart, TemporaryArchivesLiveInAPrivateDirectory) {
  setenv("TMPDIR", dir.c_str(), 1);
  std::string tmp = BJ_TemporaryArchiveDirectory();
  ASSERT_FALSE(tmp.empty());
  struct stat st;
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ofstream(tmp + "/JZIP123") << "x";
  std::ofstream(tmp + "/keep.jar") << "x";
  std::ofstream(dir / "jzip-outside") << "x";
  BJ_RemoveTemporaryArchives();
  EXPECT_FALSE(fs::exists(tmp + "/JZIP123"));
  EXPECT_TRUE(fs::exists(tmp + "/keep.jar"));
  EXPECT_TRUE(fs::exists(dir / "jzip-outside"));
  // A directory others may write is not used.
  chmod(tmp.c_str(), 0777);
  EXPECT_EQ(BJ_TemporaryArchiveDirectory(), "");
  unsetenv("TMPDIR");
}

TEST_F(JavaStart, StartsCallsAcrossTheHandOffAndRestarts) {
  ProgramInBuild();
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING) << (g_alerts.empty() ? "" : g_alerts[0]);
  EXPECT_TRUE(g_alerts.empty());
  JRIValue answer{};
  EXPECT_TRUE(BJ_CallStatic(BJ_AppletContextClass(), "isStarted", "()Z", nullptr, &answer));
  EXPECT_EQ(answer.z, 1);
  EXPECT_FALSE(BJ_CallStatic(BJ_AppletContextClass(), "noSuchMethod", "()Z", nullptr, &answer));

  // This thread's environment runs its operations on the Java thread.
  JRIEnv* env = BJ_EnsureJavaEnv(nullptr);
  ASSERT_NE(env, nullptr);
  EXPECT_TRUE(jri_IsProxyEnv(env));
  EXPECT_NE(JRI_FindClassOf(env, "corvanis/applet/VellumoAppletContext"), nullptr);
  EXPECT_EQ(JRI_FindClassOf(env, "java/lang/NoSuchThing"), nullptr);
  EXPECT_EQ(JRI_PendingException(env), nullptr);

  uint16_t generation = BJ_JavaGeneration();
  PREF_WriteBool("security.enable_java", false);
  EXPECT_EQ(BJ_GetJavaState(), BJ_JAVA_OFF);
  EXPECT_EQ(BJ_JavaGeneration(), generation + 1);
  EXPECT_FALSE(BJ_CallStatic(BJ_AppletContextClass(), "isStarted", "()Z", nullptr, &answer));
  PREF_WriteBool("security.enable_java", true);
  EXPECT_EQ(BJ_GetJavaState(), BJ_JAVA_NOT_STARTED);
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING);
  EXPECT_TRUE(BJ_CallStatic(BJ_AppletContextClass(), "isStarted", "()Z", nullptr, &answer));
  EXPECT_EQ(answer.z, 1);
}

std::atomic<int> g_binderRuns{0};
std::atomic<bool> g_binderFails{false};
bool CountingBinder(JRIEnv* env) {
  ++g_binderRuns;
  return env && !g_binderFails;
}
std::atomic<int> g_lateRuns{0};
bool LateBinder(JRIEnv* env) {
  ++g_lateRuns;
  return JRI_FindClassOf(env, "corvanis/applet/VellumoAppletContext") != nullptr;
}

// Natives of classes above java/ are bound from a table their owners fill:
// at every start, and at once for one registered while Java runs.
TEST_F(JavaStart, RegisteredBindersRunAtEveryStartAndAtOnceWhileJavaRuns) {
  ProgramInBuild();
  if (bj_Runtime()) GTEST_SKIP() << "Java already started in this process";
  EXPECT_FALSE(BJ_AddNativeBinder(nullptr));
  EXPECT_TRUE(BJ_AddNativeBinder(CountingBinder));
  EXPECT_TRUE(BJ_AddNativeBinder(CountingBinder));
  EXPECT_EQ(g_binderRuns, 0);
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING);
  EXPECT_EQ(g_binderRuns, 1);

  EXPECT_TRUE(BJ_AddNativeBinder(LateBinder));
  EXPECT_EQ(g_lateRuns, 1);
  PREF_WriteBool("security.enable_java", false);
  PREF_WriteBool("security.enable_java", true);
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING);
  EXPECT_EQ(g_binderRuns, 2);
  EXPECT_EQ(g_lateRuns, 2);

  // A binder that fails makes the start fail with the program's own alert.
  g_binderFails = true;
  PREF_WriteBool("security.enable_java", false);
  PREF_WriteBool("security.enable_java", true);
  EXPECT_EQ(BJ_StartJava(), BJ_JAVA_FAILED);
  g_binderFails = false;
}

void* MarkRan(void* arg) {
  static_cast<std::atomic<bool>*>(arg)->store(true);
  return arg;
}

TEST_F(JavaStart, AJavaThreadsBrowserCallWaitsForTheBusyBrowser) {
  ProgramInBuild();
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING);
  // On the browser thread the call runs at once.
  std::atomic<bool> direct{false};
  EXPECT_EQ(BJ_CallOnBrowser(MarkRan, &direct), &direct);
  EXPECT_TRUE(direct);

  std::atomic<bool> ran{false};
  void* result = nullptr;
  std::thread java([&] { result = BJ_CallOnBrowser(MarkRan, &ran); });
  // Nothing serves the call while the browser is busy elsewhere...
  while (BJ_PendingBrowserRequests() == 0) std::this_thread::yield();
  EXPECT_FALSE(ran);
  // ...and waiting for Java serves it.
  ASSERT_TRUE(BJ_RunOnJava([](JRIEnv*, void*) {}, nullptr));
  java.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(result, &ran);
}

}  // namespace

namespace {

// Calls a static String method of the page class Intruder, loaded by the
// applet class loader of a file: codebase.
struct PageCall {
  const char* method;
  std::string answer;
};

void CallPageCode(JRIEnv* env, void* arg) {
  auto* call = static_cast<PageCall*>(arg);
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jclass loaderClass = j->FindClass("corvanis/applet/AppletClassLoader");
  jmethodID get = j->GetStaticMethodID(loaderClass, "getClassLoader",
                                       "(Lcorvanis/applet/VellumoAppletContext;Ljava/net/URL;[Ljava/net/URL;"
                                       "Ljava/lang/String;Z)Lcorvanis/applet/AppletClassLoader;");
  jclass urlClass = j->FindClass("java/net/URL");
  jobject codebase = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                                  j->NewStringUTF("file:" CV_TEST_APPLETS "/"));
  jobject loader = j->CallStaticObjectMethod(loaderClass, get, nullptr, codebase, nullptr,
                                             j->NewStringUTF("http://pages.test/"), JNI_FALSE);
  jmethodID load = j->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
  auto page = static_cast<jclass>(j->CallObjectMethod(loader, load, j->NewStringUTF("Intruder")));
  if (j->ExceptionCheck() || !page) {
    j->ExceptionDescribe();
    call->answer = "no class";
    return;
  }
  jmethodID m = j->GetStaticMethodID(page, call->method, "()Ljava/lang/String;");
  auto text = static_cast<jstring>(j->CallStaticObjectMethod(page, m));
  if (j->ExceptionCheck()) {
    j->ExceptionDescribe();
    call->answer = "raised";
    return;
  }
  const char* bytes = j->GetStringUTFChars(text, nullptr);
  call->answer = bytes;
  j->ReleaseStringUTFChars(text, bytes);
}

TEST_F(JavaStart, PageCodeMayNotExitReadFilesOrReachTheProgram) {
  ProgramInBuild();
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING);
  struct Case {
    const char* method;
    const char* answer;
  } cases[] = {
      {"exit", "applets may not exit"},
      {"privilegedExit", "applets may not exit"},
      {"readFile", "applets may not read files"},
      {"programClass", "refused"},
      {"installClasses", "trigger, folders refused"},
  };
  for (const Case& c : cases) {
    PageCall call{c.method, ""};
    ASSERT_TRUE(BJ_RunOnJava(CallPageCode, &call));
    EXPECT_EQ(call.answer, c.answer) << c.method;
  }
}

}  // namespace

namespace {

struct Printed {
  std::string shown;
};

// Waits until the toolkit's thread has done what was queued before: an
// empty step (a thread object's run) queued there after it.
void AfterTheToolkitsQueue(JNIEnv* j) {
  jclass queue = j->FindClass("java/awt/EventQueue");
  jclass threadClass = j->FindClass("java/lang/Thread");
  j->CallStaticVoidMethod(queue, j->GetStaticMethodID(queue, "invokeAndWait", "(Ljava/lang/Runnable;)V"),
                          j->NewObject(threadClass, j->GetMethodID(threadClass, "<init>", "()V")));
}

void PrintAndReadTheConsole(JRIEnv* env, void* arg) {
  auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
  jclass system = j->FindClass("java/lang/System");
  jclass printStream = j->FindClass("java/io/PrintStream");
  jmethodID println = j->GetMethodID(printStream, "println", "(Ljava/lang/String;)V");
  for (auto [stream, line] : {std::pair{"out", "printed by Java code"}, std::pair{"err", "and its error"}}) {
    jobject s = j->GetStaticObjectField(system, j->GetStaticFieldID(system, stream, "Ljava/io/PrintStream;"));
    j->CallVoidMethod(s, println, j->NewStringUTF(line));
  }
  AfterTheToolkitsQueue(j);  // the console's text is written there
  jclass console = j->FindClass("corvanis/applet/Console");
  jobject text = j->GetStaticObjectField(console, j->GetStaticFieldID(console, "text", "Ljava/awt/TextArea;"));
  auto shown =
      text ? static_cast<jstring>(j->CallObjectMethod(
                 text, j->GetMethodID(j->FindClass("java/awt/TextComponent"), "getText", "()Ljava/lang/String;")))
           : nullptr;
  if (const char* chars = shown ? j->GetStringUTFChars(shown, nullptr) : nullptr) {
    static_cast<Printed*>(arg)->shown = chars;
    j->ReleaseStringUTFChars(shown, chars);
  }
  j->ExceptionClear();
}

// The Java console shows what Java code prints on its standard streams,
// from when it has its window: nothing but the archive errors reached it.
TEST_F(JavaStart, TheConsoleShowsWhatJavaCodePrints) {
  // Java settles on its display (or none) once per process.
  if (bj_Runtime()) GTEST_SKIP() << "Java already started in this process";
#if defined(__SANITIZE_ADDRESS__)
  // Java's own toolkit keeps its fonts, images and X resources to the end,
  // allocated from compiled Java frames that the leak checker cannot tie to
  // the toolkit's libraries (no suppression can name them): this process
  // ends with the tests' verdict, before the checker's exit scan runs.
  std::atexit([] { std::_Exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0); });
#endif
  // Never stopped: Java's toolkit keeps its connection to the end, and the
  // server goes with the program.
  auto* xvfb = new cvtest::Xvfb;
  ASSERT_TRUE(xvfb->Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  ProgramInBuild();
  ASSERT_EQ(BJ_StartJava(), BJ_JAVA_RUNNING);
  BJ_ShowConsole();
  Printed printed;
  ASSERT_TRUE(BJ_RunOnJava(PrintAndReadTheConsole, &printed));
  BJ_HideConsole();
  // The toolkit has hidden the console before the program ends.
  ASSERT_TRUE(
      BJ_RunOnJava([](JRIEnv* env, void*) { AfterTheToolkitsQueue(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, nullptr));
  unsetenv("DISPLAY");
  EXPECT_EQ(printed.shown, "printed by Java code\nand its error\n");
}

}  // namespace
