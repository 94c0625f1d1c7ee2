// The installation request object an "autoinstall:" scope stands for, and
// the AutoInstall trigger with its version class, run by the script thread
// in a window as configuration scripts would run them.
#include "docscript/tests/lktest.h"
#include "tests/support/testsupport.h"

#include <unistd.h>

#include "docscript/lktrigger.h"
#include "prefs/prefengine.h"
#include "prefs/registry/verreg.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/frontend/fewindows.h"

namespace {

lktest::Evaluated EvalIn(ViewContext* window, const std::string& text, const char* scope) {
  lktest::Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://installs.example/a.jar/install.js")};
  request.scope = scope;
  EXPECT_TRUE(lk_PostScriptEvaluation(window, text.c_str(), &request, &e, lktest::EvalDone));
  EXPECT_TRUE(scripttest::ServeUntil([&] { return e.done; })) << text;
  return e;
}

using InstallRequest = lktest::ScriptTest;

TEST_F(InstallRequest, AnInstallScopeIsARequestObjectWithItsSourceFlagsAndCharset) {
  struct Case {
    std::string scope;
    bool runs;
    const char* seen;
  } cases[] = {
      {"autoinstall:/tmp/zq/a.jar\rT\rT\rUTF-8", true, "/tmp/zq/a.jar|true|true|UTF-8|SoftUpdate"},
      {"autoinstall:/tmp/zq/a.jar\rF\rF\riso-8859-1", true, "/tmp/zq/a.jar|false|false|iso-8859-1|SoftUpdate"},
      {"autoinstall:/x.jar\rT\rF\r", true, "/x.jar|true|false||SoftUpdate"},
      {"autoinstall:/x.jar\rx\rT\rwindows-1252", true, "/x.jar|false|true|windows-1252|SoftUpdate"},
      {"autoinstall:/x.jar\rT", true, "/x.jar|true|false||SoftUpdate"},
      {"autoinstall:\r\r\r\r", true, "|false|false||SoftUpdate"},
      {"autoinstall:/tmp/zq/a.jar", false, ""},
      {"autoinstall:", false, ""},
  };
  for (const Case& c : cases) {
    lktest::Evaluated e = EvalIn(&window,
                                 "[src, silent, force, jarCharset].join('|') + '|' + "
                                 "Object.prototype.toString.call(this).slice(8, -1)",
                                 c.scope.c_str());
    EXPECT_EQ(e.success, c.runs) << c.scope;
    if (c.runs) {
      EXPECT_EQ(e.text, c.seen);
    }
  }
  // The properties are the request's own: not enumerable, not writable.
  lktest::Evaluated e = EvalIn(
      &window, "src = 'elsewhere'; src + '|' + (function(o) { var n = 0; for (var p in o) n++; return n; })(this)",
      "autoinstall:/a.jar\rT\rT\rUTF-8");
  EXPECT_EQ(e.text, "/a.jar|0");
  // An ordinary scope still runs in the window.
  EXPECT_EQ(EvalIn(&window, "typeof src", nullptr).text, "undefined");
}

struct Started {
  std::string address;
  int32_t flags;
  ViewContext* context;
};
std::vector<Started> g_started;

class Trigger : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    lktest::ScriptTest::SetUp();
    g_started.clear();
    FE_ScriptingOps ops{};
    ops.startSoftwareInstall = [](ViewContext* context, const char* address, int32_t flags) {
      g_started.push_back({address, flags, context});
      return true;
    };
    FE_InstallScriptingOps(ops);
    QR_SetProgramDirectory(getenv("HOME"));
    REG_Startup();
    bool defined = false;
    lktest::OnScriptThread(&window, [&](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      defined = lk_InitInstallTrigger(d->cx, d->window);
      lk::PutDecoder(d);
    });
    ASSERT_TRUE(defined);
  }
  void TearDown() override {
    FE_ResetScriptingOps();
    REG_Shutdown();
    lktest::ScriptTest::TearDown();
  }
  std::string Run(const std::string& text) {
    lktest::Evaluated e = lktest::Eval(&window, text);
    EXPECT_TRUE(e.success) << text;
    return e.text;
  }
};

TEST(Versions, TheFirstDifferingFieldDecides) {
  struct Case {
    LkVersion a, b;
    int result;
  } cases[] = {
      {{4, 0, 5, 0}, {4, 0, 4, 9}, 2},  {{4, 1, 0, 0}, {4, 0, 9, 0}, 3},  {{4, 0, 9, 0}, {4, 1, 0, 0}, -3},
      {{5, 0, 0, 0}, {4, 9, 9, 9}, 4},  {{3, 9, 9, 9}, {4, 0, 0, 0}, -4}, {{4, 0, 0, 2}, {4, 0, 0, 1}, 1},
      {{4, 0, 0, 1}, {4, 0, 0, 2}, -1}, {{4, 0, 0, 0}, {4, 0, 0, 0}, 0},  {{-1, 0, 0, 0}, {0, 0, 0, 0}, -4},
  };
  for (const Case& c : cases) EXPECT_EQ(lk_CompareVersions(&c.a, &c.b), c.result);
  LkVersion v{1, 2, 3, 4};
  EXPECT_EQ(lk_CompareVersions(&v, nullptr), 4);
  EXPECT_EQ(lk_CompareVersions(nullptr, &v), -4);
  EXPECT_EQ(lk_CompareVersions(nullptr, nullptr), -4);
}

TEST_F(Trigger, TheObjectItsVersionClassAndTheGlobalFunctions) {
  EXPECT_EQ(Run("var v = new AutoInstall.VersionInfo(4); [v.major, v.minor, v.release, v.build].join('.')"), "4.0.0.0");
  EXPECT_EQ(Run("var v = new AutoInstall.VersionInfo(4, 'x', 2.5, 7, 9); [v.major, v.minor, v.release, "
                "v.build].join('.')"),
            "4.0.0.7");
  EXPECT_EQ(Run("getPlatform()"), "LinuxELF2.2");
  EXPECT_EQ(Run("AutoInstall = 1; typeof AutoInstall"), "object");
  EXPECT_EQ(Run("var n = []; for (var p in this) if (p == 'AutoInstall') n.push(p); n.join()"), "AutoInstall");
  EXPECT_EQ(Run("[getPlatform.length, alert.length, prompt.length, AutoInstall.getVersion.length, "
                "AutoInstall.startUpdate.length, AutoInstall.conditionalUpdate.length, "
                "AutoInstall.startUpdateComponent.length].join()"),
            "0,1,2,2,2,4,4");
}

TEST_F(Trigger, StartUpdateChecksItsArgumentsAndStartsInTheBackground) {
  EXPECT_EQ(Run("AutoInstall.startUpdate('http://h.example/p.jar', 2)"), "true");
  EXPECT_EQ(Run("[AutoInstall.startUpdate('http://h.example/p.jar'), AutoInstall.startUpdate(5, 2), "
                "AutoInstall.startUpdate('http://h.example/p.jar', '2')].join()"),
            "false,false,false");
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(g_started[0].address, "http://h.example/p.jar");
  EXPECT_EQ(g_started[0].flags, 2);
  EXPECT_EQ(g_started[0].context, FE_BackgroundContext());
}

TEST_F(Trigger, ConditionalUpdateStartsOnlyForANewerOrUnknownVersion) {
  std::string file = std::string(getenv("HOME")) + "/plugin.so";
  ASSERT_TRUE(cvtest::WriteFile(file, "x"));
  ASSERT_EQ(QR_Install("plugins/thing", file.c_str(), "4.0.5.0", false), REGERR_OK);
  struct Case {
    const char* version;
    const char* component;
    const char* started;
  } cases[] = {
      {"4, 0, 5, 0", "plugins/thing", "false"}, {"4, 0, 4, 9", "plugins/thing", "false"},
      {"4, 0, 5, 1", "plugins/thing", "true"},  {"5", "plugins/thing", "true"},
      {"1", "plugins/unknown", "true"},
  };
  for (const Case& c : cases) {
    g_started.clear();
    std::string script = std::string("AutoInstall.conditionalUpdate('http://h.example/t.jar', '") + c.component +
                         "', new AutoInstall.VersionInfo(" + c.version + "), 1)";
    EXPECT_EQ(Run(script), c.started) << script;
    EXPECT_EQ(g_started.size(), std::string(c.started) == "true" ? 1u : 0u) << script;
  }
  EXPECT_EQ(Run("var v = new AutoInstall.VersionInfo(); [AutoInstall.getVersion('plugins/thing', v), v.major, "
                "v.minor, v.release, v.build].join()"),
            "0,4,0,5,0");
  EXPECT_NE(Run("AutoInstall.getVersion('plugins/none', new AutoInstall.VersionInfo())"), "0");
  EXPECT_EQ(Run("AutoInstall.getVersion('plugins/thing')"), "0");
  // Wrong argument types give false and start nothing.
  g_started.clear();
  EXPECT_EQ(Run("AutoInstall.startUpdateComponent('http://h.example/t.jar', 'plugins/unknown', 3, 1)"), "false");
  EXPECT_TRUE(g_started.empty());
  unlink(file.c_str());
}

// The preference engine's own context, as configuration scripts see it:
// its initialisation defines the trigger through the scripting table.
TEST(ConfigurationScripts, SeeTheTriggerOnceThePreferencesStart) {
  g_started.clear();
  FE_ScriptingOps ops{};
  ops.defineAutoInstall = lk_InitInstallTrigger;
  ops.startSoftwareInstall = [](ViewContext* context, const char* address, int32_t flags) {
    g_started.push_back({address, flags, context});
    return true;
  };
  FE_InstallScriptingOps(ops);
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  // The engine speaks an older language version here (no throw).
  std::string script =
      "var ok = getPlatform() == 'LinuxELF2.2' && new AutoInstall.VersionInfo(4, 1).minor == 1;\n"
      "AutoInstall.startUpdate(ok ? 'http://config.example/p.jar' : 'http://config.example/wrong', 1);\n";
  EXPECT_EQ(prefeng_Eval(prefeng_Global(), script.data(), script.size(), "config.js", 1), 1);
  ASSERT_EQ(g_started.size(), 1u);
  EXPECT_EQ(g_started[0].address, "http://config.example/p.jar");
  EXPECT_EQ(g_started[0].flags, 1);
  FE_ResetScriptingOps();
  PREF_Cleanup();
}

}  // namespace
