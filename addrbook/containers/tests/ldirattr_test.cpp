/*
 * Checks the directory record calls for attributes, filters, display text, file names, replicas
 * and connection hooks. The DirAttributes tests need no server, the DirSlapd tests share one slapd
 * held in static members, and DirReferral starts a pair in which one server refers to the other.
 * Tests that need a record create it with LDIR_NewServer, fill its fields and release it at the
 * end. Those that connect set protocol version 3 and install the record's hooks before the first
 * bind or search, since the hooks are what is being tested.
 */
#include <gtest/gtest.h>
#include "tests/support/slapd_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/xp_file.h"

namespace {

// Takes over a malloc'd string: copies it, frees it and returns the copy. Null becomes the text
// "(null)", because building a std::string from a null pointer is undefined.
std::string Take(char* s) {
  std::string r = s ? s : "(null)";
  std::free(s);
  return r;
}

// Only the first letter is case-sensitive: "cN" finds id 0 like "cn", while "Cn" finds nothing.
TEST(DirAttributes, NamesToIdsRequireTheLowerCaseInitial) {
  struct Case {
    const char* name;
    int want;
  } cases[] = {{"cn", 0},         {"cN", 0},      {"Cn", -1},   {"sn", 2},
               {"mail", 3},       {"auth", 9},    {"AUTH", -1}, {"facsimileTelephoneNumber", 15},
               {"homephone", 30}, {"nosuch", -1}, {"", -1}};
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a call that reports success without setting the id
    // fails the comparison.
    int32_t id = 99;
    const int r = LDIR_AttributeIdOfName(nullptr, c.name, &id);
    EXPECT_EQ(r == 0 ? id : -1, c.want) << c.name;
  }
  EXPECT_EQ(LDIR_DefaultAttribute(31), nullptr);
  EXPECT_STREQ(LDIR_DefaultAttribute(20)->label, "Administrative Assistant");
}

TEST(DirAttributes, ColumnsAndAttributeKindsFollowTheRecord) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  int32_t* ids = nullptr;
  int n = 0;
  ASSERT_EQ(LDIR_ColumnIds(s, &ids, &n), 0);
  ASSERT_EQ(n, 6);
  // Ids come back in column order, not sorted: 5 stands before 4.
  const int32_t want[] = {0, 3, 5, 4, 7, 27};
  for (int i = 0; i < n; ++i) EXPECT_EQ(ids[i], want[i]);
  std::free(ids);
  std::free(s->columns);
  // The record holds this string as heap memory, hence the free before it and strdup here. "Bogus"
  // names no attribute and is dropped, so three names give two ids.
  s->columns = strdup("cn,Bogus,mail");
  ASSERT_EQ(LDIR_ColumnIds(s, &ids, &n), 0);
  EXPECT_EQ(n, 2);
  std::free(ids);

  EXPECT_TRUE(LDIR_IsDNAttribute(s, "Manager"));
  EXPECT_TRUE(LDIR_IsURIAttribute(s, "labeledURI"));
  EXPECT_TRUE(LDIR_IsMultiLineAttribute(s, "postalAddress"));
  EXPECT_FALSE(LDIR_IsExcludedAttribute(s, "cn"));
  // A list set on the record replaces the defaults rather than adding to them, so "manager" no
  // longer counts. Names still match in any case.
  s->dnAttributes = {"seeAlso"};
  EXPECT_FALSE(LDIR_IsDNAttribute(s, "manager"));
  EXPECT_TRUE(LDIR_IsDNAttribute(s, "SEEALSO"));
  LDIR_ReleaseServer(s);
}

TEST(DirAttributes, FilterValuesAreEscapedAndPlacedByReplacement) {
  // The value's special characters become a backslash and two hex digits: * is \2a, ( is \28, ) is
  // \29 and the backslash is \5c. The pattern's own stars and brackets stay as they are.
  EXPECT_EQ(LDIR_FillFilter("(cn=*%s*)", "a*b(c)d\\e"), "(cn=*a\\2ab\\28c\\29d\\5ce*)");
  // Every %s in the pattern receives the value, and inserted text is not scanned again. Used as a
  // printf format, the value's own %n and %s would be acted on.
  EXPECT_EQ(LDIR_FillFilter("(|(givenname=%s)(sn=%s))", "%n%s"), "(|(givenname=%n%s)(sn=%n%s))");
  const char nul[] = {'x', 0, 'y'};
  // The length is passed because a zero byte would end a C string; here it must come out as \00
  // between x and y.
  EXPECT_EQ(LDIR_EscapeFilterValue(nul, 3), "x\\00y");
}

// The order matters: \3c is first decoded to < and then escaped to &lt;. Escaping first would let
// the decoded bracket through as markup. A $ separates lines and becomes <BR> or a space, and \zz
// stays because it is not hex.
TEST(DirAttributes, DisplayDecodesThenEscapes) {
  struct Case {
    const char* in;
    bool breaks;
    const char* want;
  } cases[] = {
      {"1 Main St$Springfield", true, "1 Main St<BR>Springfield"},
      {"1 Main St$Springfield", false, "1 Main St Springfield"},
      {"caf\\c3\\a9", false, "caf\xc3\xa9"},
      {"\\3cscript\\3e", false, "&lt;script&gt;"},
      {"a<b & \\zz", false, "a&lt;b &amp; \\zz"},
  };
  for (const auto& c : cases) EXPECT_EQ(Take(LDIR_DecodeValueForDisplay(c.in, c.breaks)), c.want) << c.in;
}

TEST(DirAttributes, AFileNameForTheProfileLeavesNoFileInTheTemporaryDirectory) {
  cvtest::TempDir temp{"ldirname"};
  XP_SetTempDirectorySetting(temp.path().c_str());
  const std::string first = Take(LDIR_MakeFileName("ldap.example.com"));
  const std::string second = Take(LDIR_MakeFileName("ldap.example.com"));
  XP_SetTempDirectorySetting(nullptr);
  EXPECT_EQ(first.rfind("ldap.example.com", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 4), ".qa2");
  // The names differ although the first call left no file behind that the second could have run
  // into.
  EXPECT_NE(first, second);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// The replica holds changes up to 10, so the server's log must still offer 11. A log of 11 to 20
// continues it, 12 to 20 has lost change 11, and 5 to 9 ends before the replica does. The data
// version must match too, ignoring case.
TEST(DirAttributes, ReplicaIsReusedOnlyWhenTheChangeLogCoversIt) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->replication = new LDIR_Replication{};
  s->replication->fileName = strdup("repl.na2");
  s->replication->dataVersion = strdup("V1");
  s->replication->lastChangeNumber = 10;
  EXPECT_EQ(LDIR_PrepareReplica(s, "v1", 11, 20), 0);
  EXPECT_NE(LDIR_PrepareReplica(s, "v2", 11, 20), 0);
  EXPECT_NE(LDIR_PrepareReplica(s, "v1", 12, 20), 0);
  EXPECT_NE(LDIR_PrepareReplica(s, "v1", 5, 9), 0);
  LDIR_ReleaseServer(s);
}

class DirSlapd : public ::testing::Test {
 protected:
  // Runs once for the whole suite. A failed start is kept in error_ and leaves server_ null, and
  // SetUp then fails each test with that text.
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(0);
    cfg.sort_and_vlv = true;
    if (!server_->Start(cfg)) {
      error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_FAIL() << error_;
    ASSERT_EQ(PREF_Init(nullptr), 1);
  }
  static ldtest::Slapd* server_;
  static std::string error_;
};
ldtest::Slapd* DirSlapd::server_ = nullptr;
std::string DirSlapd::error_;

TEST_F(DirSlapd, RootEntrySetsVersionAndVirtualListFlags) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", server_->port());
  ASSERT_NE(ld, nullptr);
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  // Set beforehand to show that the supported flag is still recorded from the root entry on a
  // record that carries the disabled flag.
  s->flags |= LDIR_FLAG_VLV_DISABLED;
  LDIR_InstallConnectionHooks(s, ld, nullptr, 0);
  const char* attrs[] = {"supportedLDAPVersion", "supportedControl", nullptr};
  LdcMessage* res = nullptr;
  // An empty base with base scope reads the server's root entry, which lists its protocol versions
  // and controls.
  ASSERT_EQ(LDC_SearchSync(ld, "", LDC_SCOPE_BASE, "(objectclass=*)", const_cast<char**>(attrs), 0, &res), 0);
  LDIR_ReadRootEntry(s, ld, LDC_FirstEntry(ld, res));
  EXPECT_TRUE(LDIR_TestServerFlag(s, LDIR_FLAG_ROOT_READ));
  EXPECT_TRUE(LDIR_TestServerFlag(s, LDIR_FLAG_LDAPV3));
  EXPECT_TRUE(LDIR_TestServerFlag(s, LDIR_FLAG_VLV_SUPPORTED));
  LDC_FreeMessage(res);
  LDC_UnbindSync(ld);
  LDIR_ReleaseServer(s);
}

TEST_F(DirSlapd, RebindHookAnswersWithTheRevealedPasswordForItsRecord) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", server_->port());
  ASSERT_NE(ld, nullptr);
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->serverName = strdup("127.0.0.1");
  s->port = server_->port();
  LDIR_SetBindDN(s, ldtest::Slapd::kRootDn);
  LDIR_SetPassword(s, ldtest::Slapd::kRootPw);
  // The record keeps the password in a changed form, so the hook has to turn it back before
  // handing it out.
  ASSERT_STRNE(s->password, ldtest::Slapd::kRootPw);
  LDIR_InstallConnectionHooks(s, ld, nullptr, 2);

  LdcRebindProc proc = nullptr;
  void* arg = nullptr;
  // The procedure and its argument are read back from the connection, as the LDAP library would
  // use them when following a referral.
  LDC_GetOption(ld, LDC_OPT_REBIND_PROC, &proc);
  LDC_GetOption(ld, LDC_OPT_REBIND_ARG, &arg);
  ASSERT_NE(proc, nullptr);
  char *dn = nullptr, *pw = nullptr;
  int method = 0;
  // A fifth argument of 0 asks for credentials; the later call with 1 releases them and sets both
  // pointers to null, so it must come after their last use.
  ASSERT_EQ(proc(ld, &dn, &pw, &method, 0, arg), 0);
  EXPECT_EQ(method, 128);
  EXPECT_STREQ(dn, ldtest::Slapd::kRootDn);
  EXPECT_STREQ(pw, ldtest::Slapd::kRootPw);
  // What the hook hands out binds for real.
  EXPECT_EQ(LDC_SimpleBindSync(ld, dn, pw), 0);
  proc(ld, &dn, &pw, &method, 1, arg);
  EXPECT_EQ(dn, nullptr);
  EXPECT_EQ(pw, nullptr);
  // Without its record argument the hook has no credentials to give and returns an error code
  // instead of 0.
  EXPECT_EQ(proc(ld, &dn, &pw, &method, 0, nullptr), 89);
  LDC_UnbindSync(ld);
  LDIR_ReleaseServer(s);
}

TEST_F(DirSlapd, SecureRecordNeverFallsBackToPlain) {
  // The server speaks plain LDAP only: a record asking for SSL must fail to
  // bind rather than send its credentials in the clear.
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", server_->port());
  ASSERT_NE(ld, nullptr);
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  LDIR_InstallConnectionHooks(s, ld, nullptr, 1);
  EXPECT_NE(LDC_SimpleBindSync(ld, ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw), 0);
  LDC_UnbindSync(ld);
  LDIR_ReleaseServer(s);
}

// Two directories: A refers ou=Remote to B, whose entries only a bound
// user may read. The record's saved password is for A alone.
class DirReferral : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    ldtest::Slapd::Config cb;
    cb.ldif =
        "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
        "dn: ou=Remote,dc=example,dc=com\nobjectClass: organizationalUnit\nou: Remote\n\n"
        "dn: cn=Far Away,ou=Remote,dc=example,dc=com\nobjectClass: person\ncn: Far Away\nsn: Away\n\n";
    // An anonymous search on B finds nothing, so an ou=Remote entry in a search through A would
    // mean that B had been given credentials.
    cb.extra = "access to * by users read by * none\n";
    // B starts before A because A's referral entry contains B's URL, which is known only once B
    // runs.
    ASSERT_TRUE(b_.Start(cb)) << b_.error();
    ldtest::Slapd::Config ca;
    ca.ldif = ldtest::PeopleLdif(0) +
              "dn: ou=Remote,dc=example,dc=com\nobjectClass: referral\n"
              "objectClass: extensibleObject\nou: Remote\nref: " +
              b_.url() + "/ou=Remote,dc=example,dc=com\n\n";
    ASSERT_TRUE(a_.Start(ca)) << a_.error();
  }
  static std::vector<std::string> Dns(LdcConnection* ld, const char* base) {
    std::vector<std::string> out;
    LdcMessage* res = nullptr;
    LDC_SearchSync(ld, base, LDC_SCOPE_SUBTREE, "(objectClass=person)", nullptr, 0, &res);
    for (LdcMessage* e = LDC_FirstEntry(ld, res); e; e = LDC_NextEntry(ld, e)) {
      char* dn = LDC_EntryDN(ld, e);
      out.push_back(dn ? dn : "");
      LDC_Free(dn);
    }
    LDC_FreeMessage(res);
    return out;
  }
  static LdcConnection* Open(int port) {
    LdcConnection* ld = LDC_NewConnection("127.0.0.1", port);
    int three = 3;
    if (ld) LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
    return ld;
  }
  ldtest::Slapd a_, b_;
};

TEST_F(DirReferral, TheSavedPasswordIsNotGivenToAReferredServer) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->serverName = strdup("127.0.0.1");
  s->port = a_.port();
  LDIR_SetBindDN(s, ldtest::Slapd::kRootDn);
  LDIR_SetPassword(s, ldtest::Slapd::kRootPw);
  LdcConnection* ld = Open(a_.port());
  ASSERT_NE(ld, nullptr);
  LDIR_InstallConnectionHooks(s, ld, nullptr, 2);
  ASSERT_EQ(LDC_SimpleBindSync(ld, ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw), 0);
  const std::vector<std::string> seen = Dns(ld, "dc=example,dc=com");
  // Without this the loop below would pass on an empty result and prove nothing.
  EXPECT_FALSE(seen.empty());
  for (const std::string& dn : seen) EXPECT_EQ(dn.find("ou=Remote"), std::string::npos) << dn;
  LDC_UnbindSync(ld);

  // The entry is there for a user who binds to B itself.
  LdcConnection* direct = Open(b_.port());
  ASSERT_NE(direct, nullptr);
  // B accepts the same DN and password as A, so passing them along with the referral would have
  // worked and made the entry appear in the search above.
  ASSERT_EQ(LDC_SimpleBindSync(direct, ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw), 0);
  EXPECT_EQ(Dns(direct, "ou=Remote,dc=example,dc=com"),
            std::vector<std::string>{"cn=Far Away,ou=Remote,dc=example,dc=com"});
  LDC_UnbindSync(direct);
  LDIR_ReleaseServer(s);
}

}  // namespace
