#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preffixture.h"
#include "prefs/prefobscure.h"
#include "prefs/prefprofile.h"

namespace {

// A store that records its loads and answers a fixed result.
class CountingStore : public CPrefStore {
 public:
  CountingStore(const char* name, int result, std::vector<std::string>* log)
      : CPrefStore(name, 0), result_(result), log_(log) {}
  int Load(CProfile* p, RtHashTable*) override {
    log_->push_back(name_);
    seenCurrent = p->currentStore();
    return result_;
  }
  int Save(CProfile*, RtHashTable*) override {
    log_->push_back(std::string("save:") + name_);
    return 0;
  }
  int HandleError(int code) override {
    log_->push_back("error:" + std::to_string(code));
    return code;
  }
  intptr_t seenCurrent = 0;

 private:
  int result_;
  std::vector<std::string>* log_;
};

std::string Encode(const std::string& path, const std::string& script) {
  std::string src = path + ".src";
  cvtest::WriteFile(src, script);
  EXPECT_EQ(cvtest::RunCommand({"python3", std::string(CV_SOURCE_DIR) + "/scripts/encode-locked-config", src, path}),
            0);
  return path;
}

using Profile = PrefModuleTest;

TEST_F(Profile, LoadStopsAtTheFirstNonZeroResult) {
  std::vector<std::string> log;
  CountingStore a("a", 0, &log), b("b", 1, &log), c("c", 0, &log);
  CProfile p;
  p.AddStore(&a);
  p.AddStore(&b);
  p.AddStore(&c);
  EXPECT_EQ(p.Load(nullptr, 0), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.seenCurrent, (intptr_t)&a);
  EXPECT_EQ(p.currentStore(), kPrefNoStore);
  // A named store alone; an unknown name loads nothing.
  log.clear();
  EXPECT_EQ(p.Load("c", 0), 0);
  EXPECT_EQ(p.Load("none", 0), 0);
  EXPECT_EQ(log, std::vector<std::string>{"c"});
  // Saving waits for a save token.
  log.clear();
  EXPECT_EQ(p.Save(), 0);
  EXPECT_TRUE(log.empty());
  p.SetSaveToken(1);
  EXPECT_EQ(p.Save(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"save:a", "save:b", "save:c"}));
  EXPECT_EQ(p.SaveStore("none"), -7);
  EXPECT_EQ(p.RemoveStore("none"), PREF_DOES_NOT_EXIST);
  EXPECT_EQ(p.RemoveStore("b"), 0);
  EXPECT_EQ(p.FindStore("b"), nullptr);
}

TEST_F(Profile, SetterModes) {
  CProfile p;
  PREF_WriteDefaultString("s", "default");
  PREF_WriteString("s", "user");
  // The default's value drops the user value (the PREF_ call would keep it).
  EXPECT_EQ(p.SetCharPref("s", "default", PREF_SETUSER), 1);
  PrefEntry* e = pref_Find("s");
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->flags & PREF_USERSET);
  EXPECT_EQ(p.SetCharPref("s", "default", PREF_SETUSER), 0);
  EXPECT_EQ(p.SetIntPref("s", 3, PREF_SETUSER), PREF_TYPE_MISMATCH);
  EXPECT_EQ(p.SetBoolPref("s", true, PREF_SETDEFAULT), PREF_TYPE_MISMATCH);

  EXPECT_EQ(p.SetIntPref("fresh.int", 4, PREF_SETDEFAULT), 1);
  EXPECT_EQ(pref_Find("fresh.int")->definingStore, kPrefNoStore);
  EXPECT_EQ(p.GetPrefType("fresh.int"), PREF_INT);
  EXPECT_EQ(p.GetPrefType("missing"), PREF_DOES_NOT_EXIST);
  EXPECT_EQ(p.SetIntPref("fresh.int", 9, PREF_SETLOCAL), 1);
  EXPECT_EQ(p.SetIntPref("fresh.int", 9, PREF_SETLOCAL), 0);
  EXPECT_TRUE(pref_Find("fresh.int")->flags & PREF_LOCAL);

  EXPECT_EQ(p.SetRectPref("r", -1, 2, 300, -32768, PREF_SETUSER), 1);
  int16_t l, t, r, b;
  ASSERT_EQ(p.GetRectPref("r", &l, &t, &r, &b, 0), 0);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(b, -32768);
  ASSERT_EQ(p.SetColorPrefWord("c", 0x00332211, PREF_SETUSER), 1);
  uint32_t word = 0;
  ASSERT_EQ(p.GetColorPrefWord("c", &word, 0), 0);
  EXPECT_EQ(word, 0x00332211u);
  const uint8_t bytes[] = {0, 1, 2, 250};
  ASSERT_EQ(p.SetBinaryPref("bin", bytes, sizeof bytes, PREF_SETUSER), 1);
  uint8_t back[4] = {};
  ASSERT_EQ(p.GetBinaryPref("bin", back, sizeof back, 0), 0);
  EXPECT_EQ(memcmp(back, bytes, 4), 0);
  EXPECT_EQ(p.GetBinaryPref("bin", nullptr, 4, 0), -7);
  bool flag = true;
  EXPECT_NE(p.GetBoolPref("s", &flag, 0), 0);
  EXPECT_FALSE(flag);
}

TEST_F(Profile, LocksShowOnlyOnceThisProfileLocked) {
  CProfile p;
  PREF_WriteDefaultInt("other.locked", 1);
  PREF_Lock("other.locked");
  EXPECT_FALSE(p.IsLocked("other.locked"));
  EXPECT_EQ(p.SetIntPref("mine", 2, PREF_LOCK), 1);
  EXPECT_TRUE(p.IsLocked("other.locked"));
  EXPECT_TRUE(p.IsLocked("mine"));
  EXPECT_TRUE(p.GetFlags() & PROFILE_LOCK_SEEN);
  EXPECT_EQ(p.Unlock("mine"), 0);
  EXPECT_FALSE(p.IsLocked("mine"));
  EXPECT_EQ(p.Unlock("missing"), PREF_DOES_NOT_EXIST);
}

// Start-up makes the program's profile; later callers get the same one,
// working on the same table as the PREF_ calls.
TEST_F(Profile, TheProgramsProfileIsMadeOnceOverThePreferenceTable) {
  CProfile* profile = CProfile_Get();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(CProfile_Get(), profile);
  ASSERT_GE(PREF_WriteString("profile.test.value", "seen"), 0);
  char* text = nullptr;
  ASSERT_EQ(profile->CopyCharPref("profile.test.value", &text, 0), 0);
  EXPECT_STREQ(text, "seen");
  free(text);
}

TEST_F(Profile, MissingTableIsMinusThree) {
  CProfile p;
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  char* s = nullptr;
  EXPECT_EQ(p.SetIntPref("x", 1, PREF_SETUSER), PREF_NOT_INITIALIZED);
  EXPECT_EQ(p.CopyCharPref("x", &s, 0), PREF_NOT_INITIALIZED);
  EXPECT_EQ(p.Load(nullptr, 0), PREF_NOT_INITIALIZED);
  EXPECT_EQ(p.DumpHTML(), nullptr);
}

TEST_F(Profile, NamesPasswordsAndKeys) {
  CProfile p;
  p.SetName(std::string(100, 'n').c_str());
  char name[128];
  p.GetName(name, sizeof name);
  EXPECT_EQ(strlen(name), 79u);
  char* def = nullptr;
  ASSERT_EQ(PREF_ReadDefaultStringCopy("profile.name", &def), 0);
  EXPECT_EQ(strlen(def), 100u);
  free(def);

  char pw[40];
  EXPECT_EQ(p.GetPassword(pw, sizeof pw), PREF_NOT_INITIALIZED);
  p.SetPassword("hunter2");
  ASSERT_EQ(p.GetPassword(pw, sizeof pw), 0);
  char* obscured = SUI_ObscureString("hunter2");
  EXPECT_STREQ(pw, obscured);  // never the plain text
  free(obscured);
  p.SetPassword("");
  ASSERT_EQ(p.GetPassword(pw, sizeof pw), 0);
  EXPECT_STREQ(pw, "");

  CProfileAuthKey* key = new CProfileAuthKey("ldap://dir", "cn=me", "right", 0);
  CProfileAuthKey* open = new CProfileAuthKey();
  ASSERT_EQ(p.AddAuthKey(key), 0);
  ASSERT_EQ(p.AddAuthKey(open), 0);
  EXPECT_EQ(p.FindAuthKey("ldap://dir"), key);
  EXPECT_EQ(p.FindAuthKey("other"), nullptr);
  EXPECT_EQ(key->CheckPassword("right"), 0);
  EXPECT_EQ(key->CheckPassword("wrong"), -12);
  EXPECT_EQ(open->CheckPassword("anything"), 0);
  key->SetPromptFromMessage(11);
  EXPECT_STREQ(key->GetPrompt(), "Please enter your password to retrieve preferences from the directory server %s.");
  PrefLoginInfo info = {const_cast<char*>("login"), 7};
  ASSERT_EQ(p.SetLoginInfo(&info), 0);
  EXPECT_STREQ(p.GetLoginInfo()->text, "login");
  EXPECT_EQ(p.SetLoginInfo(nullptr), 0);
  EXPECT_EQ(p.GetLoginInfo(), nullptr);
  delete key;
  delete open;
}

TEST_F(Profile, ProfileFilesLoadInOrderWithTheLocksLast) {
  cvtest::TempDir install("install"), profile("profile");
  PREF_SetConfigDirectory(install.path().c_str());
  auto trace = [](const char* who) {
    return std::string("defaultPref(\"trace\", getPref(\"trace\") + \",") + who + "\");\n";
  };
  Encode(install / "corvanis.cfg", trace("admin") + "lockPref(\"locked.by.admin\", \"admin\");\n");
  Encode(profile / "profile.cfg", trace("profile.cfg"));
  cvtest::WriteFile(profile / "prefs.js", trace("prefs") + "user_pref(\"locked.by.admin\", \"mine\");\n");
  cvtest::WriteFile(profile / "user.js", trace("user"));
  PREF_WriteDefaultString("trace", "");
  {
    CProfile p;
    ASSERT_TRUE(p.FindStore("corvanis.cfg"));
    p.AddProfileFileStores(profile.path().c_str());
    EXPECT_EQ(p.Load(nullptr, 0), 0);
    char* t = nullptr;
    ASSERT_EQ(PREF_ReadStringCopy("trace", &t), 0);
    EXPECT_STREQ(t, ",prefs,user,profile.cfg,admin");
    free(t);
    char* v = nullptr;
    ASSERT_EQ(PREF_ReadStringCopy("locked.by.admin", &v), 0);
    EXPECT_STREQ(v, "admin");
    free(v);
    for (const char* n : {"prefs.js", "user.js", "profile.cfg", "corvanis.cfg"}) {
      CPrefStore* s = p.FindStore(n);
      ASSERT_TRUE(s) << n;
      p.RemoveStore(n);
      delete s;
    }
  }
  // Without an installation directory there is no administrator's store.
  PREF_SetConfigDirectory(nullptr);
  CProfile bare;
  EXPECT_EQ(bare.FindStore("corvanis.cfg"), nullptr);
  EXPECT_TRUE(CapturedAlerts().empty());
}

TEST_F(Profile, LocalStoreErrorsAndSaving) {
  cvtest::TempDir dir("stores");
  struct {
    const char* what;
    uint16_t flags;
    bool lockFile;
    std::string content;  // empty: no file
    int result;
    const char* alert;  // start of the alert, or null for none
  } cases[] = {
      {"missing, lenient", 0, false, "", 0, nullptr},
      {"missing, strict", PREFSTORE_STRICT, false, "", PREF_DOES_NOT_EXIST, "The required configuration file"},
      {"missing, strict, quiet", PREFSTORE_STRICT | PREFSTORE_QUIET, false, "", PREF_DOES_NOT_EXIST, nullptr},
      {"one byte", 0, false, "x", PREF_ERROR, "An error occurred while reading the preference file"},
      {"unshifted lock file", 0, true, "// plain\nlockPref(\"a\", 1);\n", -2, "The required configuration file"},
  };
  int n = 0;
  for (auto& c : cases) {
    CapturedAlerts().clear();
    std::string path = dir / ("f" + std::to_string(n++));
    if (!c.content.empty()) cvtest::WriteFile(path, c.content);
    CPrefStoreLocal* s = c.lockFile ? new CPrefStoreLockFile("s", path.c_str(), c.flags)
                                    : new CPrefStoreLocal("s", path.c_str(), c.flags);
    CProfile p;
    p.AddStore(s);
    int r = s->Load(&p, gPref.table);
    EXPECT_EQ(s->HandleError(r), c.result) << c.what;
    if (c.alert) {
      ASSERT_EQ(CapturedAlerts().size(), 1u) << c.what;
      EXPECT_EQ(CapturedAlerts()[0].rfind(c.alert, 0), 0u) << CapturedAlerts()[0];
      EXPECT_NE(CapturedAlerts()[0].find(path), std::string::npos);
    } else {
      EXPECT_TRUE(CapturedAlerts().empty()) << c.what;
    }
    if (r < 0) {
      EXPECT_TRUE(s->flags & PREFSTORE_NEVER_SAVE) << c.what;
    }
    EXPECT_EQ(PREF_GetType("a"), PREF_ERROR);
    p.RemoveStore("s");
    delete s;
  }

  // A missing file of a creating store becomes two bytes and reads nothing;
  // saving replaces it whole with a private file.
  std::string prefs = dir / "prefs.js";
  CPrefStoreLocal local("prefs.js", prefs.c_str(), PREFSTORE_CREATE);
  CProfile p;
  EXPECT_EQ(local.Load(&p, gPref.table), 0);
  EXPECT_EQ(cvtest::ReadFile(prefs), "\r\r");
  PREF_WriteInt("saved.int", 7);
  ASSERT_EQ(local.Save(&p, gPref.table), 0);
  std::string text = cvtest::ReadFile(prefs);
  EXPECT_EQ(text.rfind("// Corvanis User Preferences\n// This is a generated file!  Do not edit.\n\n", 0), 0u);
  EXPECT_NE(text.find("user_pref(\"saved.int\", 7);\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(prefs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  int size = 0;
  char* copy = local.GetPath(nullptr, &size);
  EXPECT_EQ(std::string(copy), prefs);
  free(copy);
}

TEST_F(Profile, DumpMasksPasswordValues) {
  PREF_WriteString("mail.pop_password", "s3cret");
  PREF_WriteString("rvt.server.ldap.bindPW", "s3cret");
  PREF_WriteString("mail.Password.hint", "visible");  // not the last component
  PREF_WriteString("mail.server", "visible");
  CProfile p;
  char* html = p.DumpHTML();
  ASSERT_TRUE(html);
  std::string h = html;
  free(html);
  EXPECT_EQ(h.find("s3cret"), std::string::npos);
  EXPECT_NE(h.find("mail.pop_password = "), std::string::npos);
  EXPECT_NE(h.find("visible"), std::string::npos);
}

TEST_F(Profile, RoamingStoreWritesItsSettings) {
  CPrefStoreRemoteRoaming r("roaming", nullptr, 0);
  EXPECT_EQ(r.flags & 0x0101, 0x0101);
  EXPECT_EQ(r.SetServerURL("http://x/"), 0);  // no protocol yet: nothing written
  PrefEntry* base = pref_Find("li.server.http.baseURL");
  EXPECT_TRUE(!base || !(base->flags & PREF_USERSET));
  EXPECT_EQ(r.SetProtocol(3), -7);
  ASSERT_GE(r.SetProtocol(2), 0);
  EXPECT_GE(r.SetServerURL("ldap://dir/"), 0);
  r.SetUser("me");
  r.SetClients(0x81);  // address book and roaming preferences
  struct {
    const char* name;
    const char* text;  // or null for a boolean
    bool flag;
  } cases[] = {
      {"li.protocol", "ldap", false},          {"li.server.ldap.url", "ldap://dir/", false},
      {"li.login.name", "me", false},          {"li.client.addressbook", nullptr, true},
      {"li.client.bookmarks", nullptr, false}, {"li.client.liprefs", nullptr, true},
  };
  for (auto& c : cases) {
    if (c.text) {
      char* v = nullptr;
      ASSERT_EQ(PREF_ReadStringCopy(c.name, &v), 0) << c.name;
      EXPECT_STREQ(v, c.text);
      free(v);
    } else {
      bool b = !c.flag;
      ASSERT_EQ(PREF_ReadBool(c.name, &b), 0) << c.name;
      EXPECT_EQ(b, c.flag) << c.name;
    }
  }
  char buf[8];
  int size = sizeof buf;
  EXPECT_EQ(r.GetServerURL(buf, &size), buf);
  EXPECT_STREQ(buf, "ldap://");  // cut to the buffer
  EXPECT_EQ(size, 11);
}

TEST(PrefMapValues, ParsesKindsAndIgnoresTheRest) {
  RtHashTable* map = PREF_NewMapTable();
  struct {
    const char* value;
    bool stored;
    const char* attribute;
    const char* pref;
    int type;
    const char* kind;
  } cases[] = {
      {"mailHost,mail.server,PREF_STRING,raw", true, "mailhost", "mail.server", PREF_STRING, nullptr},
      {"n,p.n,PREF_INT,list", true, "n", "p.n", PREF_INT, "list"},
      {"h,unused,PREF_STRING,host:port,net.host:net.port", true, "h", "unused", PREF_STRING, "port:net.host:net.port"},
      {"s#sub,p.s,PREF_BOOL,sublist,x", true, "s#sub", "p.s", PREF_BOOL, "sublist:x"},
      {"o,p.o,PREF_STRING,oneoflist,pick", true, "o", "p.o", PREF_STRING, "oneoflist:pick"},
      {"t,ignored,PREF_STRING,tgr", true, "t", nullptr, PREF_STRING, "tgr"},
      {"cr\rp.cr\rPREF_INT\rraw", true, "cr", "p.cr", PREF_INT, nullptr},
      {"bad,p.b,PREF_STRING,nonsense", false, "bad", nullptr, 0, nullptr},
      {"short,p.s,PREF_INT", false, "short", nullptr, 0, nullptr},
  };
  for (auto& c : cases) {
    EXPECT_EQ(PREF_ParseMapValue(map, c.value), c.stored) << c.value;
    const PrefMapEntry* m = (const PrefMapEntry*)PR_HashTableFind(map, c.attribute);
    if (!c.stored) {
      EXPECT_EQ(m, nullptr) << c.value;
      continue;
    }
    ASSERT_TRUE(m) << c.value;
    EXPECT_STREQ(m->prefName, c.pref);
    EXPECT_EQ(m->type, c.type);
    EXPECT_STREQ(m->kind, c.kind);
  }
  // A later record for the same attribute (any case) replaces the earlier.
  EXPECT_TRUE(PREF_ParseMapValue(map, "MAILHOST,other.pref,PREF_INT,raw"));
  EXPECT_STREQ(((const PrefMapEntry*)PR_HashTableFind(map, "mailHost"))->prefName, "other.pref");
  EXPECT_EQ(PREF_HashNoCase("MailHost"), PREF_HashNoCase("mailhost"));
  PR_HashTableFree(map);
}

}  // namespace
