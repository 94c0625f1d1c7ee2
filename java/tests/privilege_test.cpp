// The privilege manager as page code meets it: a question to the user, the
// frame that enabled a target, the walk that decides, and the advisor's
// calls into the policy; the stack natives driven directly for their
// limits.
#include "java/tests/pagescript.h"
#include "tests/support/testsupport.h"

#include <jni.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "docscript/lkorigin.h"
#include "docscript/lkscript.h"
#include "java/bjprivilege.h"
#include "net/neturl.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"

namespace {

struct Asked {
  std::string principal, details, target;
};
std::vector<Asked> g_asked;
int g_reply = 0;
bool g_defaultTo30 = true;
ViewContext* g_window = reinterpret_cast<ViewContext*>(&g_reply);

struct PrivilegeProbes : PageScript {
  std::string Probe(const char* method, const char* target) {
    return Run(("print(Packages.PrivilegeProbe." + std::string(method) + "('" + target + "'))").c_str());
  }
  std::string codebase() const { return "file:" + std::string(CV_TEST_APPLETS) + "/"; }
};

struct Privileges : PrivilegeProbes {
  void SetUp() override {
    PageScript::SetUp();
    BJ_PrivilegeServices s{};
    s.frontWindow = [] { return g_window; };
    // The dialog answers at once, as a user's click would later.
    s.showPrivilegeDialog = [](ViewContext* window, const char* principal, const char* details, const char* target,
                               int) {
      EXPECT_EQ(window, g_window);
      g_asked.push_back({principal, details, target});
      PM_SetUserAnswer(g_reply);
      return true;
    };
    s.defaultTo30Enabled = [] { return g_defaultTo30; };
    BJ_SetPrivilegeServices(s);
    g_asked.clear();
  }
};

// The services Java's start installs: the question goes to the security
// front end's table, in the window it names.
struct ProgramPrivileges : PrivilegeProbes {
  void SetUp() override {
    PageScript::SetUp();
    BJ_UseProgramPrivilegeServices();
    FE_ResetSecurityOps();
    g_asked.clear();
  }
  void TearDown() override {
    FE_ResetSecurityOps();
    PageScript::TearDown();
  }
};

TEST_F(ProgramPrivileges, PageCodeIsAskedThroughTheSecurityFrontEnd) {
  // No security front end: refused, and nothing waits for an answer.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Probe("enableAndCheck", "UniversalFileRead"), "User didn't grant the UniversalFileRead privilege.");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SUI_PrivilegeRequestWindow"), std::string::npos);

  FE_SecurityOps ops{};
  ops.privilegeRequestWindow = [] { return g_window; };
  ops.requestPrivilegeFromUser = [](ViewContext* window, const char* principal, const char* details, const char* target,
                                    int isSigned) {
    EXPECT_EQ(window, g_window);
    EXPECT_EQ(isSigned, 0);
    g_asked.push_back({principal, details, target});
    PM_SetUserAnswer(g_reply);
    return true;
  };
  FE_InstallSecurityOps(ops);
  g_reply = 2;
  EXPECT_EQ(Probe("enableThenCallee", "UniversalFileRead"), "enabled");
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].principal, codebase());
  EXPECT_EQ(g_asked[0].target, "UniversalFileRead");
  EXPECT_EQ(g_asked[0].details, "Reading files on the computer");

  // A dialog that could not be asked for refuses at once.
  ops.requestPrivilegeFromUser = [](ViewContext*, const char*, const char*, const char*, int) { return false; };
  FE_InstallSecurityOps(ops);
  EXPECT_EQ(Probe("enableAndCheck", "UniversalConnect"), "User didn't grant the UniversalConnect privilege.");
  // No browser window: not asked either.
  ops.privilegeRequestWindow = [] { return static_cast<ViewContext*>(nullptr); };
  ops.requestPrivilegeFromUser = [](ViewContext*, const char*, const char*, const char*, int) {
    ADD_FAILURE() << "asked without a window";
    return false;
  };
  FE_InstallSecurityOps(ops);
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "User didn't grant the UniversalSendMail privilege.");
  EXPECT_EQ(g_asked.size(), 1u);
  EXPECT_TRUE(PM_RemovePrincipal(codebase().c_str()));
}

TEST_F(Privileges, GrantedForTheSessionOnlyInTheFrameThatEnabledIt) {
  // Code whose principals hold no grant is refused at its own frame.
  EXPECT_EQ(Probe("check", "UniversalFileRead"), "access to target forbidden");
  g_reply = 2;
  EXPECT_EQ(Probe("enableAndCheck", "UniversalFileRead"), "enabled true");
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].principal, codebase());
  EXPECT_EQ(g_asked[0].target, "UniversalFileRead");
  EXPECT_EQ(g_asked[0].details, "Reading files on the computer");
  // Granted, but a frame that did not enable it has nothing; a callee of
  // the frame that did has it. The grant is not asked again.
  EXPECT_EQ(Probe("check", "UniversalFileRead"),
            "access to target forbidden. Target was not enabled on stack (stack included non-system code)");
  EXPECT_EQ(Probe("enableThenCallee", "UniversalFileRead"), "enabled");
  EXPECT_EQ(g_asked.size(), 1u);

  // What the security advisor shows of it, and its deletion.
  char* all = PM_AllPrincipalsText();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(std::string(all), "\"" + codebase() + "\"");
  std::free(all);
  char *always = nullptr, *session = nullptr, *never = nullptr;
  ASSERT_TRUE(PM_TargetsWithPrivileges(codebase().c_str(), &always, &session, &never));
  EXPECT_STREQ(always, "");
  EXPECT_STREQ(session, "<option>UniversalFileRead</option>");
  EXPECT_STREQ(never, "");
  std::free(always);
  std::free(session);
  std::free(never);
  char *parts = nullptr, *risk = nullptr;
  ASSERT_TRUE(PM_TargetDetails("UniversalFileRead", &parts, &risk));
  EXPECT_STREQ(parts, "<option>Reading files on the computer</option>");
  EXPECT_STREQ(risk, "high");
  std::free(parts);
  std::free(risk);
  EXPECT_FALSE(PM_TargetDetails("NoSuchTarget", &parts, &risk));
  EXPECT_EQ(parts, nullptr);
  EXPECT_TRUE(PM_RemovePrincipalPrivilege(codebase().c_str(), "UniversalFileRead"));
  EXPECT_FALSE(PM_TargetsWithPrivileges(codebase().c_str(), &always, &session, &never));
  EXPECT_EQ(session, nullptr);
  EXPECT_FALSE(PM_RemovePrincipal("nobody"));
}

TEST_F(Privileges, RefusedOnceOrForGood) {
  g_reply = 4;
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "User didn't grant the UniversalSendMail privilege.");
  g_reply = 3;
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "User didn't grant the UniversalSendMail privilege.");
  EXPECT_EQ(g_asked.size(), 2u);
  // Refused for good: not asked again, and refused at the first frame.
  g_reply = 1;
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "User didn't grant the UniversalSendMail privilege.");
  EXPECT_EQ(Probe("check", "UniversalSendMail"), "access to target forbidden");
  EXPECT_EQ(g_asked.size(), 2u);
  EXPECT_TRUE(PM_RemovePrincipal(codebase().c_str()));
}

// The services Java's start installs for the privilege manager's own
// questions, asked the way its Java code asks them.
bool AskManager(const char* method, const char* signature, const char* address = nullptr,
                const char* target = nullptr) {
  struct Call {
    const char *method, *signature, *address, *target;
    bool answer;
  } call{method, signature, address, target, false};
  EXPECT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* c = static_cast<Call*>(arg);
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass m = j->FindClass("corvanis/security/PrivilegeManager");
        jmethodID id = j->GetStaticMethodID(m, c->method, c->signature);
        c->answer = c->address
                        ? j->CallStaticBooleanMethod(m, id, j->NewStringUTF(c->address), j->NewStringUTF(c->target))
                        : j->CallStaticBooleanMethod(m, id);
        j->ExceptionClear();
      },
      &call));
  return call.answer;
}

TEST_F(ProgramPrivileges, JavaSecurityFollowsItsPreferenceAndNoRatingsPasswordBarsMore) {
  const char* kSwitch = "signed.applets.securityIsOn";
  bool saved = PREF_BoolValue(kSwitch);
  for (bool value : {false, true}) {
    PREF_WriteBool(kSwitch, value);
    EXPECT_EQ(AskManager("getJavaSecurityEnabled", "()Z"), value);
  }
  PREF_WriteBool(kSwitch, saved);
  // Nobody was asked for the ratings password: nothing bars more
  // capabilities.
  EXPECT_TRUE(AskManager("picsCanUserEnableAdditionalJavaCapabilities", "()Z"));
}

std::vector<std::string> g_opened;
TEST_F(ProgramPrivileges, ShowDocumentOpensInTheFrontWindowOrANewOneByName) {
  ViewContext window{};
  window.name = strdup("main");
  XP_ContextListAdd(&window);
  g_window = &window;
  FE_SecurityOps security{};
  security.privilegeRequestWindow = [] { return g_window; };
  FE_InstallSecurityOps(security);
  FE_WindowOps windows{};
  windows.openURLInContext = [](ViewContext* context, URLRecord* url) {
    g_opened.push_back(std::string(context->name) + " " + url->address);
    return 0;
  };
  windows.newWindowContext = [](ViewContext*, URLRecord* url, const char* name, WindowChrome*) {
    g_opened.push_back(std::string("new ") + (name ? name : "") + " " + url->address);
    return g_window;
  };
  FE_InstallWindowOps(windows);
  g_opened.clear();
  const char* kShow = "(Ljava/lang/String;Ljava/lang/String;)Z";
  EXPECT_TRUE(AskManager("showDocument", kShow, "http://help.example/privileges.html", "main"));
  EXPECT_TRUE(AskManager("showDocument", kShow, "http://help.example/target.html", "details"));
  // A reserved name is no window's name.
  EXPECT_TRUE(AskManager("showDocument", kShow, "http://help.example/self.html", "_self"));
  EXPECT_TRUE(AskManager("showDocument", kShow, "http://help.example/blank.html", "_blank"));
  // A script address, by any of the script schemes' names, has no calling
  // code's origin to run under.
  for (const char* script : {"javascript:alert(1)", "kaffa:alert(1)", "GlowScript:alert(1)"})
    EXPECT_FALSE(AskManager("showDocument", kShow, script, "main")) << script;
  EXPECT_EQ(g_opened, (std::vector<std::string>{
                          "main http://help.example/privileges.html", "new details http://help.example/target.html",
                          "main http://help.example/self.html", "new  http://help.example/blank.html"}));
  // No browser window: nothing is shown.
  XP_ContextListRemove(&window);
  EXPECT_FALSE(AskManager("showDocument", kShow, "http://help.example/privileges.html", "main"));
  EXPECT_EQ(g_opened.size(), 4u);
  FE_ResetWindowOps();
  g_window = reinterpret_cast<ViewContext*>(&g_reply);
  free(window.name);
}

// A new session: the manager forgets its answers and reads the kept ones.
void ReloadAnswers() {
  EXPECT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void*) {
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass m = j->FindClass("corvanis/security/PrivilegeManager");
        j->CallStaticVoidMethod(m, j->GetStaticMethodID(m, "reloadAnswers", "()V"));
        j->ExceptionClear();
      },
      nullptr));
}

std::string g_keptFile;

TEST_F(Privileges, AnswersForGoodOutliveTheSessionInTheUsersFile) {
  char templ[] = "/tmp/keptXXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  g_keptFile = std::string(templ) + "/privileges";
  // The manager names its file in the profile directory itself.
  char saved[XP_MAX_PATH + 1];
  XP_ProfileDirectory(saved);
  XP_SetProfileDirectory(templ);
  struct Restore {
    const char* dir;
    ~Restore() { XP_SetProfileDirectory(dir); }
  } restore{saved};
  ReloadAnswers();

  g_reply = 1;  // granted always
  EXPECT_EQ(Probe("enableAndCheck", "UniversalFileRead"), "enabled true");
  g_reply = 2;  // for this session
  EXPECT_EQ(Probe("enableAndCheck", "UniversalPreferencesRead"), "enabled true");
  g_reply = 3;  // refused always
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "User didn't grant the UniversalSendMail privilege.");
  std::string kept = cvtest::ReadFile(g_keptFile);
  EXPECT_NE(kept.find("1\t" + codebase() + "\tUniversalFileRead\t1\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("1\t" + codebase() + "\tUniversalSendMail\t3\n"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("UniversalPreferencesRead"), std::string::npos) << kept;
  struct stat st {};
  ASSERT_EQ(stat(g_keptFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next session asks only about what was answered for the session.
  ReloadAnswers();
  g_asked.clear();
  g_reply = 4;
  EXPECT_EQ(Probe("enableAndCheck", "UniversalFileRead"), "enabled true");
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "User didn't grant the UniversalSendMail privilege.");
  EXPECT_EQ(Probe("enableAndCheck", "UniversalPreferencesRead"),
            "User didn't grant the UniversalPreferencesRead privilege.");
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].target, "UniversalPreferencesRead");

  // Removing the principal removes its answers from the file too.
  EXPECT_TRUE(PM_RemovePrincipal(codebase().c_str()));
  EXPECT_EQ(cvtest::ReadFile(g_keptFile).find(codebase()), std::string::npos);

  // Lines that do not parse, name no target, or claim the program's own
  // principal are passed over; the rest are read, escapes undone.
  cvtest::WriteFile(g_keptFile, "garbage\n1\t" + codebase() +
                                    "\tNoSuchTarget\t1\n3\tthe program\tUniversalFileRead\t1\n" + "1\t" + codebase() +
                                    "\tUniversalFileWrite\tx\n1\t" + codebase() + "\tUniversalSendMail\t1\n");
  ReloadAnswers();
  g_asked.clear();
  EXPECT_EQ(Probe("enableAndCheck", "UniversalSendMail"), "enabled true");
  EXPECT_EQ(Probe("enableAndCheck", "UniversalFileWrite"), "User didn't grant the UniversalFileWrite privilege.");
  EXPECT_EQ(g_asked.size(), 1u);
  EXPECT_TRUE(PM_RemovePrincipal(codebase().c_str()));
  ReloadAnswers();
  unlink(g_keptFile.c_str());
  rmdir(templ);
}

// The natives called from native code: no Java frame but their own.
struct Direct {
  std::string outcome;
  bool boolean = false;
};

std::string Raised(JNIEnv* j) {
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "ok";
  j->ExceptionClear();
  jstring message = static_cast<jstring>(j->CallObjectMethod(
      e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
  jstring name = static_cast<jstring>(j->CallObjectMethod(
      j->GetObjectClass(e), j->GetMethodID(j->FindClass("java/lang/Class"), "getSimpleName", "()Ljava/lang/String;")));
  const char* n = j->GetStringUTFChars(name, nullptr);
  std::string out = n;
  j->ReleaseStringUTFChars(name, n);
  if (message) {
    const char* m = j->GetStringUTFChars(message, nullptr);
    out += std::string(" ") + m;
    j->ReleaseStringUTFChars(message, m);
  }
  return out;
}

TEST_F(Privileges, StackNativesAtTheirLimits) {
  auto run = [](void (*work)(JNIEnv*, jclass, Direct*)) {
    Direct d;
    struct Job {
      void (*work)(JNIEnv*, jclass, Direct*);
      Direct* d;
    } job{work, &d};
    EXPECT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) {
          auto* job = static_cast<Job*>(arg);
          auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
          job->work(j, j->FindClass("corvanis/security/PrivilegeManager"), job->d);
        },
        &job));
    return d;
  };
  // Depth 0 is the caller, and a native called from native code has none.
  Direct d = run([](JNIEnv* j, jclass m, Direct* d) {
    j->CallStaticObjectMethod(
        m, j->GetStaticMethodID(m, "getClassPrincipalsFromStackUnsafe", "(I)[Lcorvanis/security/Principal;"), 0);
    d->outcome = Raised(j);
    j->CallStaticObjectMethod(
        m, j->GetStaticMethodID(m, "getPrivilegeTableFromStackUnsafe", "(IZ)Lcorvanis/security/PrivilegeTable;"), 0,
        JNI_TRUE);
    d->outcome += ", " + Raised(j);
    j->CallStaticObjectMethod(
        m, j->GetStaticMethodID(m, "getClassPrincipalsUnsafe", "(Ljava/lang/Class;)[Lcorvanis/security/Principal;"),
        nullptr);
    d->outcome += ", " + Raised(j);
  });
  EXPECT_EQ(d.outcome,
            "IndexOutOfBoundsException getClassPrincipalsFromStack stack callerDepth greater than stack depth, "
            "IndexOutOfBoundsException getPrivilegeTableFromStack stack callerDepth greater than stack depth, "
            "NullPointerException internal error - no class block for Principal");
  // No target and only system code on the stack: the default decides.
  auto empty = [](JNIEnv* j, jclass m, Direct* d) {
    jobjectArray none = j->NewObjectArray(0, j->FindClass("corvanis/security/Target"), nullptr);
    jmethodID check =
        j->GetStaticMethodID(m, "checkPrivilegeEnabled", "([Lcorvanis/security/Target;ILjava/lang/Object;Z)Z");
    d->boolean = j->CallStaticBooleanMethod(m, check, none, 0, nullptr, JNI_TRUE);
    d->outcome = Raised(j);
    j->CallStaticBooleanMethod(m, check, nullptr, 0, nullptr, JNI_TRUE);
    d->outcome += ", " + Raised(j);
  };
  d = run(empty);
  EXPECT_TRUE(d.boolean);
  EXPECT_EQ(d.outcome, "ok, NullPointerException internal error - null target array");
  g_defaultTo30 = false;
  d = run(empty);
  g_defaultTo30 = true;
  EXPECT_FALSE(d.boolean);
  EXPECT_EQ(d.outcome,
            "ForbiddenTargetException access to target forbidden. Target was not enabled on stack (stack included "
            "only system code), NullPointerException internal error - null target array");
}

// Page scripts that call the privilege manager themselves: the script's own
// frame asks, with its origin's principals, and holds what it enabled
// until it ends; scripting's access checks ask the same walk.
struct ScriptFramePrivileges : Privileges {
  std::vector<LkPrincipals*> principals;
  std::vector<ScriptCode*> scripts;
  void SetUp() override {
    Privileges::SetUp();
    lk_SetJavaGlue(BJ_ScriptGlue());
    BJ_UseScriptPrivileges();
    ASSERT_NE(js_PutFunction(h.cx, h.global, "holds", Holds, 1, 0), nullptr);
  }
  void TearDown() override {
    for (ScriptCode* s : scripts) js_DestroyCompiledScript(h.cx, s);
    for (LkPrincipals* p : principals) lk_DropScriptPrincipals(p);
    lk_SetJavaGlue(nullptr);
    Privileges::TearDown();
  }
  // holds(index): document scripting's verdict on a target index.
  static bool Holds(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
    *rval = js_BoolValue(argc > 0 && js_IsInt(argv[0]) && lk_CheckPrivilege(cx, js_ValueToInt(argv[0])));
    return true;
  }
  // Runs source as a script of that origin; printed lines or the error.
  std::string RunFrom(const char* from, const char* source) {
    LkPrincipals* p = lk_NewScriptPrincipals(nullptr, nullptr, from);
    principals.push_back(p);
    h.lines.clear();
    h.errors.clear();
    ScriptCode* script =
        js_CompileBytesWithPrincipals(h.cx, h.global, lk_EnginePrincipals(p), source, std::strlen(source), from, 1);
    if (script) scripts.push_back(script);
    ScriptValue rval;
    if (!script || !js_RunScript(h.cx, h.global, script, &rval))
      return "error: " + (h.errors.empty() ? std::string("(no report)") : h.errors.front());
    std::string out;
    for (size_t i = 0; i < h.lines.size(); ++i) out += (i ? "\n" : "") + h.lines[i];
    return out;
  }
};

TEST_F(ScriptFramePrivileges, APageScriptIsAskedForItsOwnFrameAndHoldsItUntilTheFrameEnds) {
  // A script without principals is never granted anything, and nobody is
  // asked (the walk used to see the bridge's reflection frames as the
  // program's, and granted silently).
  g_reply = 2;
  EXPECT_EQ(
      Run("Packages.corvanis.security.PrivilegeManager.enablePrivilege('UniversalBrowserRead'); print('granted')"),
      "error: uncaught Java exception corvanis/security/ForbiddenTargetException (\"No Principal for stack "
      "frame\")");
  EXPECT_TRUE(g_asked.empty());

  EXPECT_EQ(RunFrom("http://other.example/o.html", "function other() { return holds(0); }"), "");
  g_reply = 2;
  EXPECT_EQ(RunFrom(origin.c_str(),
                    "var P = Packages.corvanis.security.PrivilegeManager;\n"
                    "function callee() { return holds(0); }\n"
                    "function enabler() {\n"
                    "  P.enablePrivilege('UniversalBrowserRead');\n"
                    "  return [holds(0), holds(1), callee(), other(), P.isPrivilegeEnabled('UniversalBrowserRead'),\n"
                    "          eval('holds(0)')].join(' ');\n"
                    "}\n"
                    "print(holds(0), P.isPrivilegeEnabled('UniversalBrowserRead'));\n"
                    "print(enabler());\n"
                    "print(holds(0), P.isPrivilegeEnabled('UniversalBrowserRead'));\n"),
            "false false\n"
            "true false true false true true\n"
            "false false");
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].principal, codebase());
  EXPECT_EQ(g_asked[0].target, "UniversalBrowserRead");

  // Refused this time: the script gets the refusal, and still holds nothing.
  g_reply = 4;
  EXPECT_EQ(RunFrom(origin.c_str(),
                    "function ask() { Packages.corvanis.security.PrivilegeManager.enablePrivilege("
                    "'UniversalBrowserWrite'); }\n"
                    "print(holds(1));\n"
                    "ask();\n"),
            "error: uncaught Java exception corvanis/security/ForbiddenTargetException (\"User didn't grant the "
            "UniversalBrowserWrite privilege.\")");
  EXPECT_EQ(h.lines, std::vector<std::string>{"false"});
  EXPECT_EQ(g_asked.size(), 2u);
  EXPECT_TRUE(PM_RemovePrincipal(codebase().c_str()));
}

}  // namespace
