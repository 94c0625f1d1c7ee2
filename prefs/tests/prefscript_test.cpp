// Preference scripts run for real: the natives as scripts call them, the
// built-in helper script, and files written by the writer read back through
// the script runtime.
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "preffixture.h"
#include "prefs/prefengine.h"
#include "script/jsapi.h"

namespace {

class PrefScript : public PrefModuleTest {
 protected:
  // Runs text as a preference file would run (PrefConfig scope, reporter
  // installed); 1 when it ran to the end.
  int Run(const std::string& text, bool global = false) {
    return PREF_EvalBuffer(text.data(), text.size(), "test.js", global, true, false);
  }
  std::string Str(const char* name) {
    char* s = nullptr;
    if (PREF_ReadStringCopy(name, &s) != 0) return "<none>";
    std::string out = s;
    free(s);
    return out;
  }
  int32_t Int(const char* name) {
    int32_t v = -12345;
    return PREF_ReadInt(name, &v) == 0 ? v : -12345;
  }
  int Bool(const char* name) {
    bool v = false;
    return PREF_ReadBool(name, &v) == 0 ? v : -1;
  }
};

// Each setter with the mode it applies; wrong values set nothing and never
// stop the script (the last statement of every case still runs).
TEST_F(PrefScript, SettersAndTheirModesFromScript) {
  struct Case {
    const char* source;
    const char* name;
    int type;
    bool hasUser, locked, local, config;
  };
  const Case cases[] = {
      {"pref('s.pref', 'a');", "s.pref", PREF_STRING, false, false, false, false},
      {"defaultPref('s.def', 3);", "s.def", PREF_INT, false, false, false, false},
      {"user_pref('s.user', true);", "s.user", PREF_BOOL, true, false, false, false},
      {"lockPref('s.lock', 'l');", "s.lock", PREF_STRING, false, true, false, false},
      {"config('s.config', 7);", "s.config", PREF_INT, false, false, false, true},
      {"localUserPref('s.lu', 'x');", "s.lu", PREF_STRING, true, false, true, false},
      {"localDefPref('s.ld', 9);", "s.ld", PREF_INT, false, false, true, false},
      {"default_pref('s.alias1', 1); lock_pref('s.alias2', 2); userPref('s.alias3', 3);", "s.alias3", PREF_INT, true,
       false, false, false},
  };
  for (const Case& c : cases) {
    std::string text = std::string(c.source) + " pref('s.done', 1);";
    ASSERT_EQ(Run(text), 1) << c.source;
    EXPECT_EQ(PREF_GetType(c.name), c.type) << c.source;
    const PrefEntry* e = pref_Find(c.name);
    ASSERT_NE(e, nullptr) << c.source;
    EXPECT_EQ(pref_HasUserValue(e), c.hasUser) << c.source;
    EXPECT_EQ(pref_IsLocked(e), c.locked) << c.source;
    EXPECT_EQ((e->flags & PREF_LOCAL) != 0, c.local) << c.source;
    EXPECT_EQ((e->flags & PREF_CONFIG) != 0, c.config) << c.source;
    PREF_ClearUserPref("s.done");
  }
  EXPECT_EQ(Int("s.alias1"), 1);
  EXPECT_TRUE(pref_IsLocked(pref_Find("s.alias2")));

  // Ignored calls: non-integer numbers (those beyond 32 bits and NaN too),
  // objects, null, undefined, a missing value, a non-string name. The string
  // form of 1.5 makes a string entry.
  const char* ignored[] = {
      "user_pref('i.a', 1.5);",
      "user_pref('i.a', -2147483649);",
      "user_pref('i.a', 1e19);",
      "user_pref('i.a', -/a/);",
      "user_pref('i.a', {});",
      "user_pref('i.a', null);",
      "user_pref('i.a');",
      "user_pref('i.a', undefined);",
      "user_pref(3, 1);",
      "pref();",
      "lockPref('i.a', [1]);",
      "defaultPref('i.a', {});",
      "config('i.a', 1.5);",
      "localUserPref('i.a', null);",
      "localDefPref('i.a');",
      "localUserPref(true, 1);",
      "getPref(); getPref(1); localPref(); unlockPref(null);",
      "getLDAPAttributes('h', 'b', 'f'); getLDAPAttributes();",
  };
  for (const char* src : ignored) {
    ASSERT_EQ(Run(std::string(src) + " pref('i.after', 1);"), 1) << src;
    EXPECT_EQ(pref_Find("i.a"), nullptr) << src;
  }
  EXPECT_TRUE(CapturedAlerts().empty());
  ASSERT_EQ(Run("user_pref('i.b', '1.5');"), 1);
  EXPECT_EQ(Str("i.b"), "1.5");
}

TEST_F(PrefScript, GetUnlockAndLocalFromScript) {
  ASSERT_EQ(Run("lockPref('g.l', 5); user_pref('g.s', 'x\\u00e9');"
                "pref('g.copy', getPref('g.l') + 1);"
                "pref('g.scopy', getPref('g.s'));"
                "pref('g.missing', typeof getPref('g.none'));"
                "pref('g.bool', getPref('network.online'));"
                "unlockPref('g.l'); unlockPref(); unlockPref(4); localPref('g.s'); localPref('g.none');"),
            1);
  EXPECT_EQ(Int("g.copy"), 6);
  EXPECT_EQ(Str("g.scopy"), "x\xe9");
  EXPECT_EQ(Str("g.missing"), "undefined");
  EXPECT_EQ(Bool("g.bool"), 1);
  EXPECT_FALSE(pref_IsLocked(pref_Find("g.l")));
  EXPECT_NE(pref_Find("g.s")->flags & PREF_LOCAL, 0);
  EXPECT_EQ(pref_Find("g.none"), nullptr);
}

// getenv and putenv are the two natives whose wrong calls stop the script:
// the statement after the bad call never runs, the alert says so.
TEST_F(PrefScript, EnvironmentNativesAndTheirArgumentErrors) {
  setenv("CV_PREF_SCRIPT_ENV", "v\xe9", 1);
  unsetenv("CV_PREF_SCRIPT_UNSET");
  ASSERT_EQ(Run("pref('e.set', getenv('CV_PREF_SCRIPT_ENV'));"
                "pref('e.unset', getenv('CV_PREF_SCRIPT_UNSET') === null);"
                "pref('e.put', putenv('CV_PREF_SCRIPT_PUT=w'));"
                "pref('e.back', getenv('CV_PREF_SCRIPT_PUT'));"),
            1);
  EXPECT_EQ(Str("e.set"), "v\xe9");
  EXPECT_EQ(Bool("e.unset"), 1);
  EXPECT_EQ(Int("e.put"), 0);
  EXPECT_EQ(Str("e.back"), "w");
  EXPECT_TRUE(CapturedAlerts().empty());

  const char* wrong[] = {
      "getenv('A', 'B');", "getenv();", "getenv(1);", "putenv('NOEQUALS');", "putenv('a=b', 'c=d');", "putenv();",
  };
  for (const char* src : wrong) {
    CapturedAlerts().clear();
    EXPECT_EQ(Run(std::string("pref('e.before', 1); ") + src + " pref('e.stopped', 1);"), 0) << src;
    EXPECT_EQ(Int("e.before"), 1) << src;
    EXPECT_EQ(pref_Find("e.stopped"), nullptr) << src;
    ASSERT_EQ(CapturedAlerts().size(), 1u) << src;
    EXPECT_NE(CapturedAlerts()[0].find(std::string(src, 6)), std::string::npos) << CapturedAlerts()[0];
  }
}

TEST_F(PrefScript, DirectoryAttributesThroughTheHelper) {
  PREF_SetLdapSearch([](const char*, const char*, const char**) -> char* { return strdup("\ncn=Ann\nmail=a@x"); });
  ASSERT_EQ(Run("var t = getLDAPAttributes('h', 'o=x', '(uid=a)', 'cn,mail');"
                "pref('d.cn', getLDAPValue(t, 'cn')); pref('d.mail', getLDAPValue(t, 'mail'));"
                "pref('d.none', getLDAPValue(t, 'uid') === null);"
                "pref('d.nullarg', getLDAPValue(null, 'cn') === null);"
                "pref('d.bad', getLDAPAttributes('h', 1, 'f', 'a') === null);"),
            1);
  PREF_SetLdapSearch(nullptr);
  EXPECT_EQ(Str("d.cn"), "Ann");
  EXPECT_EQ(Str("d.mail"), "a@x");
  EXPECT_EQ(Bool("d.none"), 1);
  EXPECT_EQ(Bool("d.nullarg"), 1);
  EXPECT_EQ(Bool("d.bad"), 1);
}

// getLDAPAttributes against a real directory server: the first entry's
// attributes, the cache of the last online answer, the server's error text.
TEST_F(PrefScript, DirectoryAttributesFromARealServer) {
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  cfg.ldif = ldtest::PeopleLdif();
  ASSERT_TRUE(slapd.Start(cfg)) << slapd.error();
  std::string host = slapd.host();
  PREF_WriteString("t.host", host.c_str());
  PREF_WriteBool("autoadmin.cache_ldap_results", true);
  const std::string lookup =
      "var t = getLDAPAttributes(getPref('t.host'), 'ou=People,dc=example,dc=com', '(sn=Zorn)', 'cn,mail');"
      "pref('l.text', t === null ? 'null' : t); pref('l.mail', getLDAPValue(t, 'mail'));";
  ASSERT_EQ(Run(lookup), 1);
  EXPECT_EQ(Str("l.text"), "\ncn=Kurt Zorn\nmail=kurt@example.com");
  EXPECT_EQ(Str("l.mail"), "kurt@example.com");
  // Offline with caching on, the last online answer comes back unchanged.
  slapd.Stop();
  PREF_WriteBool("network.online", false);
  PREF_ClearUserPref("l.text");
  ASSERT_EQ(Run(lookup), 1);
  EXPECT_EQ(Str("l.text"), "\ncn=Kurt Zorn\nmail=kurt@example.com");
  // Online again, the server is gone: null, and nothing is said.
  PREF_WriteBool("network.online", true);
  ASSERT_EQ(Run(lookup), 1);
  EXPECT_EQ(Str("l.text"), "null");
  EXPECT_TRUE(CapturedAlerts().empty());

  // A search the server refuses (no such base): null, the library's text.
  ldtest::Slapd again;
  ASSERT_TRUE(again.Start(cfg)) << again.error();
  PREF_WriteString("t.host", again.host().c_str());
  ASSERT_EQ(Run("pref('l.refused', getLDAPAttributes(getPref('t.host'), 'ou=Nobody,dc=example,dc=com', "
                "'(sn=Zorn)', 'cn') === null);"),
            1);
  EXPECT_EQ(Bool("l.refused"), 1);
  ASSERT_EQ(CapturedAlerts().size(), 1u);
  EXPECT_EQ(CapturedAlerts()[0], "No such object");
}

// The helper script of the built-in defaults: its objects and functions are
// there for later scripts, in either scope.
TEST_F(PrefScript, BuiltinHelpersServeLaterScripts) {
  ASSERT_EQ(Run("pref('h.unix', platform.unix); pref('h.win', platform.windows || platform.mac);"
                "begin_mime_def();"
                "mime_type('mime.t', 'text/x-t', 'tt', 2, 'App', 'SIG', 'TEXT');"
                "end_mime_def();"),
            1);
  EXPECT_EQ(Bool("h.unix"), 1);
  EXPECT_EQ(Bool("h.win"), 0);
  EXPECT_EQ(Str("mime.t.mimetype"), "text/x-t");
  EXPECT_EQ(Str("mime.t.extension"), "tt");
  EXPECT_EQ(Int("mime.t.load_action"), 2);
  EXPECT_EQ(Str("mime.t.mac_appname"), "App");
  EXPECT_EQ(Str("mime.t.mac_appsig"), "SIG");
  EXPECT_EQ(Str("mime.t.mac_filetype"), "TEXT");
  EXPECT_EQ(Str("mime.t.description"), "");
  EXPECT_EQ(Bool("mime.t.latent_plug_in"), 0);
  EXPECT_EQ(PREF_GetType("mime.types.all_defined"), PREF_STRING);
  EXPECT_GT(Str("mime.types.all_defined").size(), 10u);
  // The global scope reaches the natives through PrefConfig.
  ASSERT_EQ(Run("with (PrefConfig) { pref('h.global', getPref('h.unix')); }", true), 1);
  EXPECT_EQ(Bool("h.global"), 1);
  CapturedAlerts().clear();
  EXPECT_EQ(Run("pref('h.plain', 1);", true), 0);  // not a global name
  EXPECT_EQ(CapturedAlerts().size(), 1u);
}

// The branch callback collects during long scripts: a loop that makes a
// string on every turn ends with a heap far below what it made in all.
TEST_F(PrefScript, LongScriptsKeepTheHeapBounded) {
  ScriptRuntime* rt = js_ContextRuntime(prefeng_Context());
  const size_t before = js_RuntimeBytesInUse(rt);
  ASSERT_EQ(Run("var s; for (var i = 0; i < 200000; i++) { s = 'value ' + i; } pref('b.last', s);"), 1);
  EXPECT_EQ(Str("b.last"), "value 199999");
  // 200000 strings of a dozen bytes and more would be several megabytes.
  EXPECT_LT(js_RuntimeBytesInUse(rt), before + 2u * 1024 * 1024);
}

// Borrowers evaluate under whatever reporter the context has (none here),
// in the PrefConfig or the global scope; before PREF_Init there is nothing
// to evaluate in.
TEST_F(PrefScript, BorrowedEvaluationAndItsScopes) {
  const char config[] = "pref('c.config', typeof PrefConfig == 'undefined' ? 1 : 2);";
  EXPECT_EQ(PREF_EvalConfigScript(config, strlen(config)), 1);
  EXPECT_EQ(Int("c.config"), 2);  // PrefConfig itself is a name of the global
  const char global[] = "var borrowed = 41; PrefConfig.pref('c.global', borrowed + 1);";
  EXPECT_EQ(PREF_EvalGlobalScript(global, strlen(global)), 1);
  EXPECT_EQ(Int("c.global"), 42);
  const char viaAlias[] = "pref('c.alias', borrowed);";
  EXPECT_EQ(PREF_EvalScript(viaAlias, strlen(viaAlias)), 1);  // the global is on the scope chain
  EXPECT_EQ(Int("c.alias"), 41);
  const char broken[] = "pref('c.broken', ;";
  EXPECT_EQ(PREF_EvalConfigScript(broken, strlen(broken)), 0);
  EXPECT_TRUE(CapturedAlerts().empty());  // no reporter outside a preference file
  PREF_Cleanup();
  EXPECT_EQ(PREF_EvalConfigScript(config, strlen(config)), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_EvalGlobalScript(global, strlen(global)), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_EvalBuiltinDefaults(), PREF_NOT_INITIALIZED);
  EXPECT_EQ(PREF_EvalBuffer(config, strlen(config), nullptr, false, true, false), 0);
}

// Watchers are silent while a file is read and live for borrowed scripts.
TEST_F(PrefScript, WatchersSilentDuringFileReads) {
  static std::vector<std::string> seen;
  seen.clear();
  auto watcher = [](const char* name, void*) -> int {
    seen.push_back(name);
    return 0;
  };
  PREF_WatchBranch("w.", watcher, nullptr);
  cvtest::TempDir dir("prefs");
  std::string user = dir / "user.js";
  ASSERT_TRUE(cvtest::WriteFile(user, "with (PrefConfig) { user_pref('w.file', 1); }\n"));
  ASSERT_EQ(PREF_ReadFileGlobal(user.c_str()), 0);
  EXPECT_TRUE(seen.empty());
  const char borrowed[] = "user_pref('w.borrowed', 1); lockPref('w.file', 2); unlockPref('w.file');";
  ASSERT_EQ(PREF_EvalConfigScript(borrowed, strlen(borrowed)), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"w.borrowed", "w.file", "w.file"}));
  PREF_UnwatchBranch("w.", watcher, nullptr);
}

// The roaming file: machine-local entries stay home, locked ones travel with
// their default; read back, its path is remembered for the next save.
TEST_F(PrefScript, RoamingFileWrittenAndReadBack) {
  cvtest::TempDir dir("prefs");
  std::string roam = dir / "liprefs.js";
  PREF_WriteInt("browser.win_width", 900);  // one of the machine-local names
  PREF_WriteString("roam.\"quoted\"", "a\\b\r\n");
  ASSERT_EQ(Run("lockPref('roam.locked', 5);"), 1);
  ASSERT_EQ(PREF_SaveRoamingFile(roam.c_str()), 0);
  std::string text = cvtest::ReadFile(roam);
  EXPECT_EQ(text.find("browser.win_width"), std::string::npos) << text;
  EXPECT_NE(text.find("user_pref(\"roam.locked\", 5);\n"), std::string::npos) << text;

  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  ASSERT_EQ(PREF_ReadRoamingFile(roam.c_str()), 0);
  EXPECT_EQ(Str("roam.\"quoted\""), "a\\b\r\n");
  EXPECT_EQ(Int("roam.locked"), 5);
  EXPECT_EQ(pref_Find("browser.win_width"), nullptr);
  PREF_WriteInt("roam.more", 1);
  ASSERT_EQ(PREF_SaveRoamingFile(nullptr), 0);  // to the remembered path
  EXPECT_NE(cvtest::ReadFile(roam).find("roam.more"), std::string::npos);
  // A second PREF_Init with a path only reads the file; the defaults stay.
  std::string prefs = dir / "prefs.js";
  ASSERT_TRUE(cvtest::WriteFile(prefs, "// x\nuser_pref('roam.second', 2);\n"));
  ASSERT_EQ(PREF_Init(prefs.c_str()), 1);
  EXPECT_EQ(Int("roam.second"), 2);
  EXPECT_EQ(Int("roam.more"), 1);
}

// user.js runs after prefs.js in the global scope; its failure is reported
// but never blocks saving; its values are not made user values unless it
// sets them so.
TEST_F(PrefScript, UserScriptFailureDoesNotBlockSaving) {
  cvtest::TempDir dir("prefs");
  std::string prefs = dir / "prefs.js", user = dir / "user.js";
  ASSERT_TRUE(cvtest::WriteFile(prefs, "// mine\nuser_pref(\"u.a\", 1);\n"));
  ASSERT_TRUE(cvtest::WriteFile(user, "with (PrefConfig) { user_pref(\"u.a\", 3); }\nthis is not a script\n"));
  ASSERT_EQ(PREF_Init(prefs.c_str()), 1);
  EXPECT_EQ(PREF_ReadFileGlobal(user.c_str()), PREF_ERROR);
  EXPECT_EQ(Int("u.a"), 1);  // syntax error: nothing of user.js applied
  ASSERT_EQ(CapturedAlerts().size(), 1u);
  EXPECT_NE(CapturedAlerts()[0].find(user), std::string::npos);
  ASSERT_EQ(PREF_SaveUserFile(), 0);
  EXPECT_EQ(cvtest::ReadFile(prefs), "// mine\n// This is a generated file!  Do not edit.\n\nuser_pref(\"u.a\", 1);\n");
}

}  // namespace
