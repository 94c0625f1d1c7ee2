// The directory store against a real slapd with the project's own schema.
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "preffixture.h"
#include "prefs/prefprofile.h"

namespace {

const char kBase[] =
    "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\nobjectClass: zqPrefHolder\n"
    "o: Example\ndc: example\nzqStrValue: top,unlocked\nzqOrgValue: top-org,unlocked\n\n";

// Added through ldapadd once the server runs.
const char kEntries[] =
    "dn: ou=Maps,dc=example,dc=com\nobjectClass: organizationalUnit\nou: Maps\n\n"
    "dn: uid=orchestrelleMapping,ou=Maps,dc=example,dc=com\nobjectClass: account\nobjectClass: zqPrefMapEntry\n"
    "uid: orchestrelleMapping\n"
    "zqPrefMap: zqIntValue,test.int,PREF_INT,raw\n"
    "zqPrefMap: zqHostPort,unused,PREF_STRING,host:port,test.host:test.port\n"
    "zqPrefMap: zqStrValue,test.str,PREF_STRING,raw\n"
    "zqPrefMap: zqBoolValue,test.bool,PREF_BOOL,raw\n"
    "zqPrefMap: zqOrgValue,test.org,PREF_STRING,raw\n\n"
    "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nobjectClass: zqPrefHolder\nou: People\n"
    "zqOrgValue: people-org,unlocked\n\n"
    "dn: cn=group,dc=example,dc=com\nobjectClass: organizationalRole\nobjectClass: zqPrefHolder\ncn: group\n"
    "zqBoolValue: TRUE,unlocked\nzqStrValue: from-group,unlocked\n\n"
    "dn: uid=alice,ou=People,dc=example,dc=com\nobjectClass: account\nobjectClass: simpleSecurityObject\n"
    "objectClass: zqPrefHolder\nuid: alice\nuserPassword: secret\n"
    "zq-preferencePointer: cn=group,dc=example,dc=com\n"
    "zqIntValue: 5,locked\nzqHostPort: ldap.example.com:389,locked\n"
    "zqStrValue: say \"hi\");evil();//\\,unlocked\n\n"
    "dn: uid=bob,ou=People,dc=example,dc=com\nobjectClass: account\nobjectClass: simpleSecurityObject\n"
    "objectClass: zqPrefHolder\nuid: bob\nuserPassword: secret\nzqIntValue: 5\n\n"
    "dn: uid=carol,ou=People,dc=example,dc=com\nobjectClass: account\nobjectClass: simpleSecurityObject\n"
    "objectClass: zqPrefHolder\nuid: carol\nuserPassword: secret\nzqIntValue: 5,unlocked\n\n"
    "dn: uid=dave,ou=People,dc=example,dc=com\nobjectClass: account\nobjectClass: simpleSecurityObject\n"
    "uid: dave\nuserPassword: secret\n\n";

const char kMapDN[] = "uid=orchestrelleMapping,ou=Maps,dc=example,dc=com";

ldtest::Slapd* gSlapd = nullptr;

class DirectoryStore : public PrefModuleTest {
 protected:
  static void SetUpTestSuite() {
    gSlapd = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = kBase;
    cfg.extra = ldtest::IncludeLine(std::string(CV_SOURCE_DIR) + "/prefs/tests/zqprefs.schema");
    if (!gSlapd->Start(cfg)) return;
    cvtest::TempDir tmp("ldif");
    cvtest::WriteFile(tmp / "add.ldif", kEntries);
    std::string ldapadd = cvtest::FindProgram("ldapadd");
    std::string out;
    int rc = cvtest::RunCommand({ldapadd, "-x", "-H", gSlapd->url(), "-D", ldtest::Slapd::kRootDn, "-w",
                                 ldtest::Slapd::kRootPw, "-f", tmp / "add.ldif"},
                                &out);
    if (rc != 0) {
      fprintf(stderr, "ldapadd failed (%d): %s\n", rc, out.c_str());
      gSlapd->Stop();
    }
  }
  static void TearDownTestSuite() {
    delete gSlapd;
    gSlapd = nullptr;
  }
  void SetUp() override {
    PrefModuleTest::SetUp();
    ASSERT_TRUE(gSlapd && gSlapd->port() > 0) << (gSlapd ? gSlapd->error() : "");
    Configure("alice", gSlapd->port());
  }
  void TearDown() override {
    PREF_FreeDirectoryProfile();
    PrefModuleTest::TearDown();
  }
  void Configure(const char* user, int port) {
    PREF_WriteString("rvt.server.ldap.url", "ldap://127.0.0.1");
    PREF_WriteInt("rvt.server.ldap.port", port);
    PREF_WriteString("rvt.server.ldap.mapEntry", kMapDN);
    PREF_WriteString("rvt.server.ldap.searchAuthDN", ldtest::Slapd::kRootDn);
    PREF_WriteString("rvt.server.ldap.searchAuthPW", ldtest::Slapd::kRootPw);
    PREF_WriteString("rvt.server.ldap.bindPW", "secret");
    PREF_WriteString("li.login.name", user);
    PREF_WriteString("rvt.server.ldap.prefsbase", "dc=example,dc=com");
    PREF_WriteString("rvt.server.ldap.searchFilter", "(uid=%USERID%)");
    PREF_WriteString("profile.directory", profile_.path().c_str());
    PREF_WriteBool("network.online", true);
  }
  std::unique_ptr<CPrefStoreRemoteLDAP> MakeStore() {
    auto s = std::make_unique<CPrefStoreRemoteLDAP>("LDAP_Preferences", "ldap://127.0.0.1", 0);
    s->SetUser(UserName().c_str());
    s->SetSearchBase("dc=example,dc=com");
    s->SetSearchFilter("(uid=%USERID%)");
    return s;
  }
  std::string UserName() {
    char buf[256];
    int size = sizeof buf;
    return PREF_ReadStringInto("li.login.name", buf, &size) == 0 ? buf : "";
  }
  static bool Locked(const char* name) {
    PrefEntry* e = pref_Find(name);
    return e && (e->flags & PREF_LOCKED);
  }
  static std::string Str(const char* name) {
    char* v = nullptr;
    std::string out = PREF_ReadStringCopy(name, &v) == 0 && v ? v : "<none>";
    free(v);
    return out;
  }
  static int32_t Int(const char* name) {
    int32_t v = -1;
    PREF_ReadInt(name, &v);
    return v;
  }

  cvtest::TempDir profile_{"ldprofile"};
};

const char kEvilString[] = "say \"hi\");evil();//\\";

TEST_F(DirectoryStore, AppliesTheMapAndWritesTheCache) {
  ASSERT_EQ(PREF_LoadDirectoryPreferences(), 0);
  EXPECT_TRUE(CapturedAlerts().empty()) << CapturedAlerts()[0];
  EXPECT_EQ(Int("test.int"), 5);
  EXPECT_TRUE(Locked("test.int"));
  EXPECT_EQ(Str("test.host"), "ldap.example.com");
  EXPECT_EQ(Int("test.port"), 389);
  EXPECT_TRUE(Locked("test.host"));
  EXPECT_TRUE(Locked("test.port"));
  // Values of more specific entries win: the pointer first, then ancestors
  // from the top down, then the entry itself.
  EXPECT_EQ(Str("test.str"), kEvilString);
  EXPECT_FALSE(Locked("test.str"));
  bool b = false;
  EXPECT_EQ(PREF_ReadBool("test.bool", &b), 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(Str("test.org"), "people-org");

  std::string cache = cvtest::ReadFile(profile_ / "ldapcach.js");
  EXPECT_EQ(cache.rfind("// Corvanis Directory Preferences Cache\n// This is a generated file!  Do not edit.\n\n"
                        "with (PrefConfig) {\n\n",
                        0),
            0u);
  EXPECT_NE(cache.find("lockPref(\"test.int\", 5);\n"), std::string::npos) << cache;
  EXPECT_NE(cache.find("lockPref(\"test.port\", 389);\n"), std::string::npos);
  EXPECT_NE(cache.find("defaultPref(\"test.str\", \"say \\\"hi\\\");evil();//\\\\\");\n"), std::string::npos);
  EXPECT_NE(cache.find("defaultPref(\"test.bool\", true);\n"), std::string::npos);
  EXPECT_NE(cache.find("} // with (PrefConfig)\n"), std::string::npos);
}

TEST_F(DirectoryStore, LockWordOfRawValues) {
  struct {
    const char* user;
    bool locked;
  } cases[] = {{"alice", true}, {"bob", true}, {"carol", false}};
  for (auto& c : cases) {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    Configure(c.user, gSlapd->port());
    // Each user's own cache: a cached lock holds until the next fetch's
    // cache replaces it.
    cvtest::TempDir own("ldprofile");
    PREF_WriteString("profile.directory", own.path().c_str());
    auto store = MakeStore();
    CProfile p;
    ASSERT_EQ(store->Load(&p, gPref.table), 0) << c.user;
    EXPECT_EQ(Int("test.int"), 5) << c.user;
    EXPECT_EQ(Locked("test.int"), c.locked) << c.user;
    std::string line = std::string(c.locked ? "lockPref" : "defaultPref") + "(\"test.int\", 5);";
    EXPECT_NE(std::string(store->cacheText()).find(line), std::string::npos) << store->cacheText();
  }
  // An entry without values of its own takes the nearest ancestor's.
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  Configure("dave", gSlapd->port());
  auto store = MakeStore();
  CProfile p;
  ASSERT_EQ(store->Load(&p, gPref.table), 0);
  EXPECT_EQ(Str("test.org"), "people-org");
  EXPECT_EQ(Str("test.str"), "top");
}

TEST_F(DirectoryStore, OfflineStartAppliesTheCacheOnly) {
  ASSERT_EQ(PREF_LoadDirectoryPreferences(), 0);
  PREF_FreeDirectoryProfile();
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  // Nobody listens on the port: contacting the server would fail loudly.
  Configure("alice", cvtest::FreePort());
  PREF_WriteBool("network.online", false);
  auto store = MakeStore();
  CProfile p;
  EXPECT_EQ(store->Load(&p, gPref.table), 0);
  EXPECT_FALSE(store->bound());
  EXPECT_TRUE(CapturedAlerts().empty());
  EXPECT_EQ(Int("test.int"), 5);
  EXPECT_TRUE(Locked("test.int"));
  EXPECT_EQ(Str("test.str"), kEvilString);  // a value, not script
  EXPECT_EQ(Str("test.host"), "ldap.example.com");
}

TEST_F(DirectoryStore, FailuresBecomeCodesWithAlerts) {
  struct {
    const char* what;
    int port;  // 0: the server's
    const char* mapDN;
    const char* password;
    int code;
    const char* alert;
  } cases[] = {
      {"no map", 0, "uid=nothing,ou=Maps,dc=example,dc=com", "secret", PREF_LDAP_NO_MAP,
       "the preference map could not be found"},
      {"bad password", 0, kMapDN, "wrong", PREF_LDAP_AUTH_FAILED, "an authentication error occurred"},
      {"no server", -1, kMapDN, "secret", PREF_LDAP_CONNECT_FAILED, "could not connect to the directory server"},
  };
  for (auto& c : cases) {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    CapturedAlerts().clear();
    Configure("alice", c.port == 0 ? gSlapd->port() : cvtest::FreePort());
    PREF_WriteString("rvt.server.ldap.mapEntry", c.mapDN);
    PREF_WriteString("rvt.server.ldap.bindPW", c.password);
    PREF_WriteString("rvt.server.ldap.searchAuthPW", c.password);
    auto store = MakeStore();
    CProfile p;
    int r = store->Load(&p, gPref.table);
    EXPECT_EQ(r, c.code) << c.what;
    EXPECT_EQ(store->HandleError(r), 0) << c.what;  // the profile goes on
    ASSERT_EQ(CapturedAlerts().size(), 1u) << c.what;
    EXPECT_NE(CapturedAlerts()[0].find(c.alert), std::string::npos) << CapturedAlerts()[0];
    EXPECT_NE(CapturedAlerts()[0].find("ldap://127.0.0.1"), std::string::npos);
    EXPECT_EQ(PREF_GetType("test.int"), PREF_ERROR) << c.what;
  }
}

TEST_F(DirectoryStore, PlaceholdersStayOneValue) {
  // A user name that would widen the filter if pasted in raw.
  PREF_WriteString("rvt.server.ldap.bindDN", ldtest::Slapd::kRootDn);
  PREF_WriteString("rvt.server.ldap.bindPW", ldtest::Slapd::kRootPw);
  auto store = std::make_unique<CPrefStoreRemoteLDAP>("LDAP_Preferences", "ldap://127.0.0.1", 0);
  store->SetUser("*)(uid=*");
  store->SetSearchBase("dc=example,dc=com");
  store->SetSearchFilter("(uid=%USERID%)");
  EXPECT_STREQ(store->searchFilter(), "(uid=\\2a\\29\\28uid=\\2a)");
  CProfile p;
  EXPECT_EQ(store->Load(&p, gPref.table), PREF_LDAP_NO_ENTRY);
  EXPECT_EQ(PREF_GetType("test.int"), PREF_ERROR);

  PREF_WriteString("mail.identity.useremail", "%USERID%@x");
  store->SetUser("a,b+c");
  store->SetSearchBase("ou=%USERID%,mail=%EMAIL%,dc=example,dc=com");
  EXPECT_STREQ(store->searchBase(), "ou=a\\,b\\+c,mail=%USERID%@x,dc=example,dc=com");
}

}  // namespace
