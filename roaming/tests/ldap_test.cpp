// The directory store against slapd with a small roaming schema: the
// profile entry's preference lines, an element added on its first upload
// and modified on the next, downloads, deletes, a refused password, and
// pointer entries that lead to another entry or to an HTTP store.
#include "roaming/tests/roamtest.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/slapd_fixture.h"

#include <sys/stat.h>

#include "mail/protocols/ldap/ldapli.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "roaming/lildap.h"

namespace {

const char kBase[] = "ou=people,dc=example,dc=com";

std::string Bob(const std::string& ldapHost) {
  return "dn: uid=bob,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\nobjectClass: zqLIPTR\nuid: bob\n"
         "cn: Bob\nsn: Bob\nuserPassword: secret\nzqLIPtrURL: ldap://" +
         ldapHost + "/uid=ann,ou=people,dc=example,dc=com\n";
}

// A blank line ends each LDIF entry, and a parent must come before its children or the load fails,
// so the order is domain, people, then persons. Ann carries the preference lines, and Carl only
// points to the HTTP store.
std::string Tree(const std::string& httpStore) {
  std::string t =
      "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\ndc: example\no: Example\n\n"
      "dn: ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: people\n\n"
      "dn: uid=ann,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\nobjectClass: zqLIProfile\nuid: ann\n"
      "cn: Ann\nsn: Ann\nuserPassword: secret\n"
      "zqLIPrefs: lockPref(\"li.client.cookies\", true)\n"
      "zqLIPrefs: defPref(\"li.enabled\", false)\n"
      "zqLIPrefs: defPref(\"li.server.ldap.idletimeoutms\", 45000)\n\n"
      "dn: uid=carl,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\nobjectClass: zqLIPTR\nuid: carl\n"
      "cn: Carl\nsn: Carl\nuserPassword: secret\nzqLIPtrURL: " +
      httpStore + "\n";
  return t;
}

// The result starts at -1 so that an operation which never reports does not read as 0, which is
// success.
struct Reply {
  bool done = false;
  int result = -1;
  std::string stamp;
};
// The stamp is copied into the reply, so no test reads the caller's pointer after the callback has
// returned. A null stamp, as on a failure, becomes an empty string.
void Stamped(void* c, int r, const char* stamp) {
  auto* o = static_cast<Reply*>(c);
  o->done = true;
  o->result = r;
  o->stamp = stamp ? stamp : "";
}
// Fits the operations that report a result without a stamp, verifyLogin and deleteFile, to the
// same Reply.
void Plain(void* c, int r) { Stamped(c, r, nullptr); }

class LdapStore : public roamtest::RoamingTest {
 protected:
  // The order matters: nginx starts first because Tree puts its address into Carl's entry, and
  // slapd2 must be running before Bob's entry can name its host.
  void SetUp() override {
    RoamingTest::SetUp();
    roamtest::StartNet();
    NET_RegisterLdapModule();
    ASSERT_TRUE(nginx.Start(
        {"location /roam/ { dav_methods PUT DELETE MKCOL MOVE; client_body_temp_path " + nginx.dir() + "/body; }"}))
        << nginx.error();
    cvtest::WriteFile(nginx.root() + "/roam/.keep", "");
    ldtest::Slapd::Config cfg;
    cfg.schema = ldtest::IncludeLine(std::string(CV_SOURCE_DIR) + "/roaming/tests/zqli.schema");
    // Everyone may write, so a refusal seen in these tests comes from the password given at the
    // bind and not from access rights.
    cfg.extra = "access to * by * write\n";
    cfg.ldif = Tree(nginx.url() + "/roam/");
    ASSERT_TRUE(slapd2.Start(cfg)) << slapd2.error();
    // The pointer names the server that runs, so it is added now.
    std::string ldapadd = cvtest::FindProgram("ldapadd");
    ASSERT_FALSE(ldapadd.empty()) << cvtest::MissingProgram("ldapadd", "ldap-utils");
    ASSERT_TRUE(cvtest::WriteFile(dir_ / "bob.ldif", Bob(slapd2.host())));
    ASSERT_EQ(cvtest::RunCommand({ldapadd, "-x", "-H", slapd2.url(), "-D", ldtest::Slapd::kRootDn, "-w",
                                  ldtest::Slapd::kRootPw, "-f", dir_ / "bob.ldif"}),
              0);
  }
  // The store goes before the network library is stopped and before the base class drops the
  // preferences. The HTTP login test leaves the pointer null, and deleting null does nothing.
  void TearDown() override {
    delete storage;
    storage = nullptr;
    roamtest::StopNet();
    RoamingTest::TearDown();
  }
  // Url("ann") gives the server's address followed by "/uid=ann,ou=people,dc=example,dc=com"; Dn
  // gives the same text from "uid=" on.
  std::string Url(const char* uid) const { return slapd2.url() + "/uid=" + uid + "," + kBase; }
  std::string Dn(const char* uid) const { return std::string("uid=") + uid + "," + kBase; }
  template <typename Start>
  Reply Wait(Start start) {
    // The operation gets the address of this local, so Wait has to run the loop until the callback
    // has filled it in. It also makes the operations strictly sequential: the next one starts only
    // after this one has reported.
    Reply r;
    start(&r);
    EXPECT_FALSE(r.done) << "never inside the call";
    EXPECT_TRUE(roamtest::RunUntil([&] { return r.done; }));
    return r;
  }
  cvtest::Nginx nginx;
  ldtest::Slapd slapd2;
  LIRemoteStorage* storage = nullptr;
};

TEST_F(LdapStore, TheProfileEntrysLinesApplyAndElementsComeAndGo) {
  // Set to true first, because the entry has a defPref line with false for it: if that line were
  // applied, the value would change and the check below would fail.
  PREF_WriteBool("li.enabled", true);
  storage = LI_NewLdapStorage(Url("ann").c_str(), Dn("ann").c_str(), "secret");
  EXPECT_EQ(Wait([&](Reply* r) { storage->verifyLogin(Plain, r); }).result, 0);
  EXPECT_TRUE(PREF_BoolValue("li.enabled")) << "never set from the directory";
  EXPECT_TRUE(PREF_HasLock("li.client.cookies"));
  EXPECT_TRUE(PREF_BoolValue("li.client.cookies"));
  int32_t idle = 0;
  PREF_ReadInt("li.server.ldap.idletimeoutms", &idle);
  EXPECT_EQ(idle, 45000);

  // Nothing has been uploaded yet, which also proves that the upload below has to add the element
  // and not modify one.
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("liprefs", Stamped, r); }).result, LI_NOT_FOUND);
  // The length is given because the text holds a NUL: 19 bytes up to the line end, the NUL, 6 for
  // "binary" and the literal's own terminator make 27. Built from the pointer alone, the string
  // would stop after 19 bytes and the binary case would go untested.
  WriteLocal("up", std::string("user_pref(\"a\", 1);\n\0binary", 27));
  Reply up = Wait([&](Reply* r) { storage->upload("liprefs", Local("up").c_str(), Stamped, r); });
  ASSERT_EQ(up.result, 0);  // the element was added
  EXPECT_EQ(up.stamp.size(), 15u) << up.stamp;
  Reply head = Wait([&](Reply* r) { storage->lastModified("liprefs", Stamped, r); });
  EXPECT_EQ(head.result, 0);
  // The upload must report the same stamp that a later query sees; if they differed, a client's
  // own upload would look like somebody else's change.
  EXPECT_EQ(head.stamp, up.stamp);
  Reply get = Wait([&](Reply* r) { storage->download("liprefs", Local("down").c_str(), Stamped, r); });
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(cvtest::ReadFile(Local("down")), cvtest::ReadFile(Local("up")));
  struct stat st;
  ASSERT_EQ(stat(Local("down").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The element exists now, so this upload modifies it. The new text is 7 bytes against 27 before,
  // so bytes left over from the first value would show in the download.
  WriteLocal("up", "second\n");
  EXPECT_EQ(Wait([&](Reply* r) { storage->upload("liprefs", Local("up").c_str(), Stamped, r); }).result, 0);
  Wait([&](Reply* r) { storage->download("liprefs", Local("down").c_str(), Stamped, r); });
  EXPECT_EQ(cvtest::ReadFile(Local("down")), "second\n");
  // A name that is not a plain RDN value lands escaped.
  EXPECT_EQ(Wait([&](Reply* r) { storage->upload("a,b+c", Local("up").c_str(), Stamped, r); }).result, 0);
  // In a distinguished name a comma separates parts and a plus joins values. The query must escape
  // them just as the upload did, or it would not find the element.
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("a,b+c", Stamped, r); }).result, 0);
  EXPECT_EQ(Wait([&](Reply* r) { storage->deleteFile("liprefs", Plain, r); }).result, 0);
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("liprefs", Stamped, r); }).result, LI_NOT_FOUND);
}

TEST_F(LdapStore, AWrongPasswordIsRefused) {
  storage = LI_NewLdapStorage(Url("ann").c_str(), Dn("ann").c_str(), "wrong");
  EXPECT_EQ(Wait([&](Reply* r) { storage->verifyLogin(Plain, r); }).result, LI_REFUSED);
  // The name was never uploaded, yet the answer is LI_REFUSED and not LI_NOT_FOUND: the failed
  // login decides before any lookup does.
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("x", Stamped, r); }).result, LI_REFUSED);
}

TEST_F(LdapStore, APointerLeadsToTheProfileEntry) {
  // The address is Bob's entry but the login is Ann's. The lock can therefore only come from
  // following the pointer, and describe names the entry reached, not the one asked for.
  storage = LI_NewLdapStorage(Url("bob").c_str(), Dn("ann").c_str(), "secret");
  EXPECT_EQ(Wait([&](Reply* r) { storage->verifyLogin(Plain, r); }).result, 0);
  EXPECT_TRUE(PREF_HasLock("li.client.cookies"));
  char* id = storage->describe();
  EXPECT_EQ(std::string(id), Url("ann"));
  free(id);
}

TEST_F(LdapStore, AnHttpPointerSwitchesTheLoginToTheHttpStore) {
  PREF_WriteBool("li.enabled", true);
  PREF_WriteString("li.protocol", "LDAP");  // any case
  PREF_WriteString("li.login.name", "carl");
  // No scheme: it is added; the name comes in for $USERID.
  PREF_WriteString("li.server.ldap.url", (slapd2.host() + "/uid=$USERID," + kBase).c_str());
  PREF_WriteString("li.server.ldap.userbase", "uid=$USERID,ou=people,dc=example,dc=com");
  // The login expects the stored password in its obscured form, so the plain text is converted
  // before it is written. The caller frees the converted copy.
  char* pw = SUI_ObscureString("secret");
  PREF_WriteString("li.login.password", pw);
  free(pw);
  // Starts above zero because the wait below ends at any value of zero or less; 0 is success.
  int32_t state = 99;
  LI_Login(&state, false, false);
  ASSERT_TRUE(roamtest::RunUntil([&] { return state <= 0; }));
  EXPECT_EQ(state, 0);
  ASSERT_TRUE(LI_State().active);
  char* id = LI_State().storage->describe();
  // Carl's pointer ends in "/roam/" and the login name is appended to it, which gives
  // "/roam/carl".
  EXPECT_EQ(std::string(id), nginx.url() + "/roam/carl");
  free(id);
}

TEST(LdapLimits, TimeLimitsAndIdleTimes) {
  // Small positive values are raised to a floor: 1000 becomes a time limit of 480000 and an idle
  // time of 30000, while 600000 passes both unchanged. Zero stays zero. For -5 the two differ: the
  // time limit becomes 0 and the idle time stays -5.
  struct Case {
    int32_t pref, timeLimit, idle;
  } cases[] = {
      {1000, 480000, 30000}, {5000, 480000, 30000}, {0, 0, 0}, {600000, 600000, 600000}, {-5, 0, -5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LI_LdapTimeLimitMs(c.pref), c.timeLimit) << c.pref;
    EXPECT_EQ(LI_LdapIdleTimeoutMs(c.pref), c.idle) << c.pref;
  }
}

TEST(LdapPrefLines, DefaultsAndLocksOfExistingPreferencesOnly) {
  // There is no fixture here, so the test starts and drops the preference store itself.
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  LI_ApplyPrefLine("lockPref(\"li.client.bookmarks\", true)");
  EXPECT_TRUE(PREF_BoolValue("li.client.bookmarks"));
  EXPECT_TRUE(PREF_HasLock("li.client.bookmarks"));
  // The function name is matched without regard to case.
  LI_ApplyPrefLine("DEFPREF(\"li.server.http.baseURL\", \"http://h/\")");
  char* s = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("li.server.http.baseURL", &s), 0);
  EXPECT_STREQ(s, "http://h/");
  free(s);
  LI_ApplyPrefLine("defPref(\"li.server.ldap.timeoutms\", 9)");
  int32_t v = 0;
  PREF_ReadInt("li.server.ldap.timeoutms", &v);
  EXPECT_EQ(v, 9);
  // The switch for roaming itself must not be set or locked by a directory line, even though the
  // preference exists.
  LI_ApplyPrefLine("lockPref(\"li.enabled\", true)");
  EXPECT_FALSE(PREF_BoolValue("li.enabled"));
  EXPECT_FALSE(PREF_HasLock("li.enabled"));
  // A line for an unknown preference must not create it; the type -1 shows that it is still
  // unknown.
  LI_ApplyPrefLine("defPref(\"no.such.pref\", 3)");
  EXPECT_EQ(PREF_GetType("no.such.pref"), -1);
  // Nothing is asserted about these two: another function name and a line that breaks off inside
  // its string only have to be survived.
  LI_ApplyPrefLine("user_pref(\"li.client.cookies\", true)");
  LI_ApplyPrefLine("lockPref(\"");
  PREF_Cleanup();
}

}  // namespace
