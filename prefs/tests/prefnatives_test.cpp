// The natives of PrefConfig called as the engine calls them, with real
// script values made in the preference context.
#include <cstdlib>
#include <cstring>
#include <string>

#include "preffixture.h"
#include "prefs/prefengine.h"
#include "script/jsapi.h"

namespace {

// Adds to the initialised module an error reporter on the preference context and helpers that
// build script values and call natives straight from their table. Script errors join the alerts in
// CapturedAlerts, marked with a "script: " prefix.
class PrefNativeTest : public PrefModuleTest {
 protected:
  ScriptContext* cx = nullptr;

  void SetUp() override {
    PrefModuleTest::SetUp();
    cx = prefeng_Context();
    ASSERT_NE(cx, nullptr);
    js_InstallErrorReporter(cx, [](ScriptContext*, const char* m, ScriptErrorReport*) {
      CapturedAlerts().push_back(std::string("script: ") + m);
    });
  }
  void TearDown() override {
    // The context comes from the module, so the reporter has to be taken off before the base class
    // cleans the module up.
    js_InstallErrorReporter(cx, nullptr);
    PrefModuleTest::TearDown();
  }

  // The length comes from strlen, so the text ends at its first zero byte.
  ScriptValue Str(const char* s) { return js_StringValue(js_NewCopiedBytesString(cx, s, strlen(s))); }
  ScriptValue Num(double d) {
    ScriptValue v;
    EXPECT_TRUE(js_TaggedNumber(cx, d, &v));
    return v;
  }

  // Calls a native by its script name; argv[-2] and argv[-1] are the callee
  // and this, as the engine lays them out.
  bool Call(const char* native, std::vector<ScriptValue> args, ScriptValue* rval = nullptr) {
    // The table ends with an entry whose name is null. The native asked for must be in the table.
    const PrefNativeSpec* spec = kPrefConfigNatives;
    while (spec->name && strcmp(spec->name, native) != 0) ++spec;
    EXPECT_NE(spec->name, nullptr) << native;
    // Two slots for callee and this, then the arguments, then one spare slot: two arguments make
    // five slots, with argv[0] at frame[2]. Unfilled slots hold SCRIPT_VOID.
    std::vector<ScriptValue> frame(2 + args.size() + 1, SCRIPT_VOID);
    for (size_t i = 0; i < args.size(); ++i) frame[2 + i] = args[i];
    // Starting from SCRIPT_VOID keeps the result of an earlier call from showing through when a
    // native sets none.
    ScriptValue result = SCRIPT_VOID;
    bool ok = spec->native(cx, prefeng_Config(), (unsigned)args.size(), frame.data() + 2, &result);
    if (rval) *rval = result;
    return ok;
  }

  std::string ReadString(const char* name) {
    char* s = nullptr;
    if (PREF_ReadStringCopy(name, &s) != 0) return "<none>";
    std::string out = s;
    free(s);
    return out;
  }
};

// The closing entry is not counted. The tests below call all thirteen: the seven setters in
// ModesAndFlags, unlockPref, localPref, getPref, getenv, putenv and getLDAPAttributes.
TEST_F(PrefNativeTest, TableHasThirteenNatives) {
  int n = 0;
  for (const PrefNativeSpec* s = kPrefConfigNatives; s->name; ++s) ++n;
  EXPECT_EQ(n, 13);
}

TEST_F(PrefNativeTest, SettersTakeStringsIntegersAndBooleansOnly) {
  EXPECT_TRUE(Call("pref", {Str("t.s"), Str("v\xe9")}));
  EXPECT_TRUE(Call("pref", {Str("t.i"), Num(42)}));
  EXPECT_TRUE(Call("pref", {Str("t.b"), SCRIPT_TRUE}));
  EXPECT_TRUE(Call("pref", {Str("t.big"), Num(2147483647.0)}));  // beyond 31 bits, still an integer
  EXPECT_EQ(ReadString("t.s"), "v\xe9");
  int32_t i = 0;
  ASSERT_EQ(PREF_ReadInt("t.i", &i), 0);
  EXPECT_EQ(i, 42);
  ASSERT_EQ(PREF_ReadInt("t.big", &i), 0);
  EXPECT_EQ(i, INT32_MAX);
  bool b = false;
  ASSERT_EQ(PREF_ReadBool("t.b", &b), 0);
  EXPECT_TRUE(b);
  // Ignored: too few arguments, a name that is not a string, values that are
  // not usable. None of them stops the script.
  EXPECT_TRUE(Call("pref", {Str("t.none")}));
  EXPECT_TRUE(Call("pref", {Num(1), Num(1)}));
  EXPECT_TRUE(Call("pref", {Str("t.half"), Num(1.5)}));
  // 3e9 is whole but above INT32_MAX, 2147483647, so it is ignored just like the fraction before
  // it.
  EXPECT_TRUE(Call("pref", {Str("t.huge"), Num(3e9)}));
  EXPECT_TRUE(Call("pref", {Str("t.null"), SCRIPT_NULL}));
  EXPECT_TRUE(Call("pref", {Str("t.void"), SCRIPT_VOID}));
  EXPECT_TRUE(Call("user_pref", {Str("t.obj"), js_ObjectValue(prefeng_Global())}));
  for (const char* n : {"t.none", "t.half", "t.huge", "t.null", "t.void", "t.obj"})
    EXPECT_EQ(PREF_GetType(n), PREF_ERROR) << n;
  // The same one and a half written as a string makes a string entry.
  EXPECT_TRUE(Call("user_pref", {Str("t.half"), Str("1.5")}));
  // The ignored 1.5 left no entry behind, so no earlier type stands in the way of the string.
  EXPECT_EQ(PREF_GetType("t.half"), PREF_STRING);
  // A string for an integer entry is converted; a boolean is refused.
  EXPECT_TRUE(Call("user_pref", {Str("network.max_connections"), Str("7")}));
  ASSERT_EQ(PREF_ReadInt("network.max_connections", &i), 0);
  EXPECT_EQ(i, 7);
  EXPECT_TRUE(Call("user_pref", {Str("network.max_connections"), SCRIPT_FALSE}));
  ASSERT_EQ(PREF_ReadInt("network.max_connections", &i), 0);
  EXPECT_EQ(i, 7);
}

TEST_F(PrefNativeTest, ModesAndFlags) {
  struct {
    const char* native;
    uint8_t flags;
    bool userVisible;
  } cases[] = {
      {"pref", 0, false},
      {"defaultPref", 0, false},
      {"user_pref", PREF_USERSET, true},
      {"lockPref", PREF_LOCKED, false},
      {"config", PREF_CONFIG, false},
      {"localUserPref", PREF_USERSET | PREF_LOCAL, true},
      {"localDefPref", PREF_LOCAL, false},
  };
  // Each native writes 5 under a name of its own, such as m.lockPref, so the flags of one call
  // cannot mix with those of another.
  for (auto& c : cases) {
    std::string name = std::string("m.") + c.native;
    ASSERT_TRUE(Call(c.native, {Str(name.c_str()), Num(5)}));
    PrefEntry* e = pref_Find(name.c_str());
    ASSERT_NE(e, nullptr) << c.native;
    // Only the low five bits are compared; anything kept in the higher bits of flags is left out.
    EXPECT_EQ(e->flags & 0x1F, c.flags) << c.native;
    EXPECT_EQ(c.userVisible ? e->userValue.intVal : e->defaultValue.intVal, 5) << c.native;
  }
  EXPECT_EQ(PREF_HasLock("m.lockPref"), 1);

  int notified = 0;
  // The watcher is added after the loop, so the setters are not counted. From here only real flag
  // changes count: unlocking brings notified to 1 and marking m.pref local brings it to 2, while
  // repeated calls, a call without arguments and a missing name add nothing.
  PREF_WatchBranch(
      "m.",
      [](const char*, void* c) {
        ++*(int*)c;
        return 0;
      },
      &notified);
  EXPECT_TRUE(Call("unlockPref", {Str("m.lockPref")}));
  EXPECT_EQ(pref_Find("m.lockPref")->flags & PREF_LOCKED, 0);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(Call("unlockPref", {Str("m.lockPref")}));  // not locked: silent
  EXPECT_TRUE(Call("unlockPref", {}));
  EXPECT_TRUE(Call("localPref", {Str("m.pref")}));
  EXPECT_NE(pref_Find("m.pref")->flags & PREF_LOCAL, 0);
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(Call("localPref", {Str("m.pref")}));  // already local
  EXPECT_TRUE(Call("localPref", {Str("m.missing")}));
  EXPECT_EQ(notified, 2);
}

TEST_F(PrefNativeTest, GetPrefAnswersVisibleValues) {
  ScriptValue r;
  ASSERT_TRUE(Call("getPref", {Str("network.max_connections")}, &r));
  ASSERT_TRUE(js_IsInt(r));
  // The 4 is the module's own default, as nothing in this test has written the entry.
  EXPECT_EQ(js_ValueToInt(r), 4);
  ASSERT_TRUE(Call("getPref", {Str("network.online")}, &r));
  EXPECT_EQ(r, SCRIPT_TRUE);
  PREF_WriteString("intl.accept_languages", "de");
  ASSERT_TRUE(Call("getPref", {Str("intl.accept_languages")}, &r));
  ASSERT_TRUE(js_IsString(r));
  EXPECT_STREQ(prefeng_StringBytes(cx, r), "de");
  ASSERT_TRUE(Call("getPref", {Str("no.such.pref")}, &r));
  EXPECT_EQ(r, SCRIPT_VOID);
  // A call without arguments succeeds with SCRIPT_VOID, the same answer as for an unknown name;
  // getenv below fails instead.
  ASSERT_TRUE(Call("getPref", {}, &r));
  EXPECT_EQ(r, SCRIPT_VOID);
}

TEST_F(PrefNativeTest, EnvironmentNatives) {
  setenv("CV_PREF_NATIVE", "here", 1);
  unsetenv("CV_PREF_UNSET");
  ScriptValue r;
  ASSERT_TRUE(Call("getenv", {Str("CV_PREF_NATIVE")}, &r));
  EXPECT_STREQ(prefeng_StringBytes(cx, r), "here");
  ASSERT_TRUE(Call("getenv", {Str("CV_PREF_UNSET")}, &r));
  // An unset variable is SCRIPT_NULL, which a script can tell from the SCRIPT_VOID that getPref
  // gives for a missing entry.
  EXPECT_EQ(r, SCRIPT_NULL);
  // Wrong calls stop the script.
  CapturedAlerts().clear();
  EXPECT_FALSE(Call("getenv", {Str("A"), Str("B")}));
  EXPECT_FALSE(Call("getenv", {}));
  EXPECT_FALSE(Call("getenv", {Num(1)}));
  // One report for each of the three failed calls; the list was cleared just before so that
  // nothing older counts.
  EXPECT_EQ(CapturedAlerts().size(), 3u);
  ASSERT_TRUE(Call("putenv", {Str("CV_PREF_PUT=v1")}, &r));
  EXPECT_EQ(r, js_IntValue(0));
  EXPECT_STREQ(getenv("CV_PREF_PUT"), "v1");
  // Without an equals sign the native fails. The C library's putenv may remove a variable when
  // given a bare name, so the last check makes sure v1 is still there.
  EXPECT_FALSE(Call("putenv", {Str("CV_PREF_PUT")}));
  EXPECT_FALSE(Call("putenv", {Str("a=b"), Str("c=d")}));
  EXPECT_STREQ(getenv("CV_PREF_PUT"), "v1");
}

TEST_F(PrefNativeTest, DirectoryAttributesAndTheirOfflineCache) {
  ScriptValue r;
  // No server to reach: nothing is found, and nothing is said.
  ASSERT_TRUE(Call("getLDAPAttributes", {Str("127.0.0.1:1"), Str("o=x"), Str("(uid=a)"), Str("cn,mail")}, &r));
  EXPECT_EQ(r, SCRIPT_NULL);
  // Static, because the lambda is passed as a plain function pointer and so cannot capture a
  // local.
  static std::string lastUrl;
  PREF_SetLdapSearch([](const char*, const char* url, const char** error) -> char* {
    lastUrl = url;
    if (strstr(url, "fail")) {
      *error = "No such object";
      return nullptr;
    }
    return strdup("\ncn=A\nmail=b");
  });
  // Switched on before the online call, since that call's text is what the offline one must find.
  PREF_WriteBool("autoadmin.cache_ldap_results", true);
  ASSERT_TRUE(Call("getLDAPAttributes", {Str("h"), Str("o=x"), Str("(uid=a)"), Str("cn,mail")}, &r));
  // The URL order differs from the argument order: host h, base o=x, then the attributes from the
  // fourth argument, the scope sub, and last the filter from the third.
  EXPECT_EQ(lastUrl, "ldap://h/o=x?cn,mail?sub?(uid=a)");
  EXPECT_STREQ(prefeng_StringBytes(cx, r), "\ncn=A\nmail=b");
  // Offline, the text of the last online call comes from the cache.
  PREF_SetLdapSearch(nullptr);
  // With the test's search function removed as well, the same four arguments can get this text
  // only from the cache.
  PREF_WriteBool("network.online", false);
  ASSERT_TRUE(Call("getLDAPAttributes", {Str("h"), Str("o=x"), Str("(uid=a)"), Str("cn,mail")}, &r));
  EXPECT_STREQ(prefeng_StringBytes(cx, r), "\ncn=A\nmail=b");
  // Back online, so that the failing search set next is really asked and the cache does not answer
  // for it.
  PREF_WriteBool("network.online", true);
  PREF_SetLdapSearch([](const char*, const char*, const char** error) -> char* {
    *error = "No such object";
    return nullptr;
  });
  CapturedAlerts().clear();
  ASSERT_TRUE(Call("getLDAPAttributes", {Str("h"), Str("o=fail"), Str("f"), Str("cn")}, &r));
  // A failed search does not stop the script: the call returns true with SCRIPT_NULL, and the
  // error text arrives as an alert, without the "script: " prefix of the reporter.
  EXPECT_EQ(r, SCRIPT_NULL);
  ASSERT_EQ(CapturedAlerts().size(), 1u);
  EXPECT_EQ(CapturedAlerts()[0], "No such object");
  // A filter that is not a string also gives SCRIPT_NULL and lets the script go on.
  ASSERT_TRUE(Call("getLDAPAttributes", {Str("h"), Str("o=x"), Num(1), Str("cn")}, &r));
  EXPECT_EQ(r, SCRIPT_NULL);
  // The search function is set for the whole module, so it is taken out before the next test.
  PREF_SetLdapSearch(nullptr);
}

}  // namespace
