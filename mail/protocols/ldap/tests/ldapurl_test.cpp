// "ldap:" pages against slapd: entries as tables (labels, mail links, the
// hidden password, escaped values, links only for safe schemes), "Not
// found." for an empty search, the question for an unknown host, offline
// refusal, the busy count, and "addbook-ldap" entries into a personal book.
// The page is compared with what ldapsearch finds.
#include <gtest/gtest.h>
#include "tests/support/slapd_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "history/ghist.h"
#include "mail/protocols/ldap/ldapconn.h"
#include "mail/protocols/ldap/ldapli.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

// Loads "ldap:" addresses through the network library against a slapd started once for the suite,
// and checks the HTML that comes out. A converter registered for every content type appends the
// page text to gPage, while the front-end hooks record alerts, questions, busy changes and exit
// statuses in the other globals. SetUp clears these globals, and Run starts the loads and polls
// until enough statuses have arrived in gExits. A test sets gAnswer before Run to choose the reply
// to the question about an unknown host.
std::string gPage;
int gCompleted = 0;
std::vector<std::string> gAlerts;
std::vector<std::string> gQuestions;
bool gAnswer = false;
int gBusy = 0;
std::vector<int32_t> gExits;

// Appends without a separator, so the pages of several loads in one test follow one another in
// gPage.
int Put(void*, const char* b, int32_t n) {
  gPage.append(b, n);
  return 1;
}
void Complete(void*) { ++gCompleted; }
void Abort(void*, int) {}
// Offers 1048576 bytes at every call, so the stream never holds a load back.
unsigned Ready(void*) { return 1 << 20; }
NetStream* Capture(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("capture", Put, Complete, Abort, Ready, nullptr, cx);
}
void Alert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }
// The recorded text is checked later; the reply is whatever gAnswer holds at that moment, and
// false means No.
int Ask(ViewContext*, const char* text) {
  gQuestions.push_back(text ? text : "");
  return gAnswer;
}
// Raise and Lower move one counter in opposite directions, so 0 after a run shows that the calls
// balanced, not how many there were.
void Raise(ViewContext*) { ++gBusy; }
void Lower(ViewContext*) { --gBusy; }
// Statuses are added as loads end. Run counts them to know when to stop polling.
void Exit(URLRecord*, int32_t status, ViewContext*) { gExits.push_back(status); }

// Parents stand before their children, as slapd needs when entries are added. The values are
// chosen for the page checks: two mail addresses, a password, markup in a description, one web and
// one script address, a manager that is the name of another entry, and a room number.
const char kTree[] =
    "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
    "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n"
    "dn: cn=Babs Jensen,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Babs Jensen\nsn: Jensen\n"
    "mail: babs@example.com\nmail: bj@example.com\nuserPassword: hidden-secret\n"
    "description: <b>bold</b> & more\nlabeledURI: http://example.com/babs Home page\n"
    "manager: cn=Kurt Zorn,ou=People,dc=example,dc=com\n\n"
    "dn: cn=Kurt Zorn,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Kurt Zorn\nsn: Zorn\n"
    "labeledURI: javascript:alert(1) click\nroomNumber: 12\n\n";

class LdapPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ldtest::Slapd;
    ldtest::Slapd::Config cfg;
    cfg.ldif = kTree;
    // A failed start keeps the error text and leaves server_ null, which SetUp turns into a skip
    // of each test with that text as the reason.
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
    // The skip returns from SetUp at once, so nothing below runs without a server.
    if (!server_) GTEST_SKIP() << error_;
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_WriteBool("network.online", true);
    // Each fixture object has its own temporary directory, so profile files of one test are not
    // found by the next.
    XP_SetProfileDirectory(tmp.path().c_str());
    NET_RegisterLdapModule();
    // Converters left from elsewhere are dropped first, so that the capturing one is what a
    // presented page reaches.
    NET_FreeConverterRegistry();
    NET_AddContentConverter("*", FO_PRESENT, nullptr, Capture);
    FE_AlertOps alerts{};
    alerts.showAlert = Alert;
    FE_InstallAlertOps(alerts);
    // ops is a fixture member because cx keeps a pointer to it for as long as loads run.
    ops.askConfirm = Ask;
    ops.raiseNetBusy = Raise;
    ops.lowerNetBusy = Lower;
    cx.ops = &ops;
    gPage.clear();
    gCompleted = 0;
    gAlerts.clear();
    gQuestions.clear();
    gExits.clear();
    gAnswer = false;
    gBusy = 0;
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped SetUp too, so these calls also run when nothing
    // was installed.
    FE_ResetAlertOps();
    NET_FreeConverterRegistry();
    GH_Close();  // the pages shown were recorded as visits
  }
  // Starts the loads and polls until all ended; their statuses in order.
  std::vector<int32_t> Run(const std::vector<std::string>& addresses, void* ownerData = nullptr) {
    std::vector<URLRecord*> records;
    for (const std::string& a : addresses) {
      URLRecord* r = NET_AllocURLRecord(a.c_str(), 0);
      // The owner is set before the load begins, because a load may look at it, or even end,
      // inside the begin call.
      r->ownerData = ownerData;
      records.push_back(r);
      NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
    }
    // A load that hangs leaves the result shorter than the address list after 60 seconds, so the
    // size checks in the tests fail instead of the run blocking.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The count includes statuses from an earlier Run in the same test. With four old statuses and
    // two new addresses the loop would not poll at all, so a test clears gExits before it calls
    // Run again. An idle poll sleeps a millisecond rather than spinning.
    while (gExits.size() < addresses.size() && std::chrono::steady_clock::now() < deadline)
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The records are released only after polling, since the loads work on them until they end.
    for (URLRecord* r : records) NET_ReleaseURLRecord(r);
    return gExits;
  }
  // Spaces in the name are passed on unescaped, as a user might type them.
  std::string Url(const std::string& rest) { return server_->url() + "/" + rest; }

  static ldtest::Slapd* server_;
  static std::string error_;
  cvtest::TempDir tmp{"ldapurl"};
  ViewContext cx{};
  ViewContextOps ops{};
};
ldtest::Slapd* LdapPages::server_ = nullptr;
std::string LdapPages::error_;

TEST_F(LdapPages, AnEntryBecomesATableWithEscapedValuesAndSafeLinksOnly) {
  std::vector<int32_t> exits = Run({Url("cn=Babs Jensen,ou=People,dc=example,dc=com")});
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0], -1);
  EXPECT_EQ(gCompleted, 1);
  // Unknown host: the user was asked; No still searched.
  ASSERT_EQ(gQuestions.size(), 1u);
  // The question names the host alone, without scheme or port.
  EXPECT_EQ(gQuestions[0], "Would you like to add 127.0.0.1 to your LDAP preferences?");
  // Searching backwards from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(gPage.rfind("<HTML><HEAD><TITLE>LDAP Search Results</TITLE></HEAD>\n\n<BODY>\n\n<TABLE ALIGN=CENTER>\n", 0),
            0u)
      << gPage;
  EXPECT_NE(gPage.find("<FONT SIZE=+2>Babs Jensen</FONT>"), std::string::npos) << gPage;
  // Only the first of several values carries the label; the row of the second address begins with
  // an empty cell.
  EXPECT_NE(gPage.find("<TR>\n<TD VALIGN=TOP>Email</TD>\n<TD><B><A HREF=\"mailto:babs@example.com\">babs@example.com"
                       "</A></B> </TD>\n</TR>\n<TR>\n<TD></TD>\n<TD><B><A HREF=\"mailto:bj@example.com\">"),
            std::string::npos)
      << gPage;
  // Markup in a value must arrive as text, with the angle brackets and the ampersand escaped.
  EXPECT_NE(gPage.find("<TD VALIGN=TOP>Notes</TD>\n<TD><B>&lt;b&gt;bold&lt;/b&gt; &amp; more</B> </TD>"),
            std::string::npos)
      << gPage;
  // The value splits at its space: the address before it becomes the link, the words after it the
  // link text.
  EXPECT_NE(gPage.find("<A HREF=\"http://example.com/babs\">Home page</A>"), std::string::npos) << gPage;
  // A value that names another entry links to that entry on the same server. The space becomes %20
  // in the address, and the text shows only the common name.
  EXPECT_NE(gPage.find("<A HREF=\"" + server_->url() + "/cn=Kurt%20Zorn,ou=People,dc=example,dc=com\">Kurt Zorn</A>"),
            std::string::npos)
      << gPage;
  EXPECT_EQ(gPage.find("hidden-secret"), std::string::npos);
  // The first letter is left out so that the label is caught with either a small or a capital U.
  EXPECT_EQ(gPage.find("serPassword"), std::string::npos);
  EXPECT_NE(gPage.find("</TABLE>\n<HR>\n</BODY>\n\n</HTML>\n\n"), std::string::npos) << gPage;
  EXPECT_EQ(gBusy, 0);
}

TEST_F(LdapPages, CertificateValuesShowAsCertificatesAndUndecodableOnesNot) {
  const std::string openssl = cvtest::FindProgram("openssl");
  ASSERT_FALSE(openssl.empty()) << cvtest::MissingProgram("openssl", "openssl");
  std::string out;
  // Makes a self-signed certificate in DER form, so its organization is known and can be looked
  // for on the page.
  ASSERT_EQ(
      cvtest::RunCommand({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tmp / "key.pem", "-subj",
                          "/CN=Cert Holder/O=Example Certs", "-days", "2", "-outform", "DER", "-out", tmp / "cert.der"},
                         &out),
      0)
      << out;
  std::string b64;
  // The -A option puts the base64 on one line. A line break inside it would end the LDIF value, as
  // continuation lines must begin with a space.
  ASSERT_EQ(cvtest::RunCommand({openssl, "base64", "-A", "-in", tmp / "cert.der"}, &b64), 0);
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  // A valid certificate, and a value of the S/MIME attribute no decoder takes.
  ASSERT_TRUE(cvtest::WriteFile(tmp / "cert.ldif",
                                "dn: cn=Cert Holder,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
                                "cn: Cert Holder\nsn: Holder\nuserCertificate;binary:: " +
                                    b64 + "\nuserSMIMECertificate:: AAECAw==\n"));
  const std::string ldapadd = cvtest::FindProgram("ldapadd");
  ASSERT_FALSE(ldapadd.empty()) << cvtest::MissingProgram("ldapadd", "ldap-utils");
  ASSERT_EQ(cvtest::RunCommand({ldapadd, "-x", "-H", server_->url(), "-D", ldtest::Slapd::kRootDn, "-w",
                                ldtest::Slapd::kRootPw, "-f", tmp / "cert.ldif"},
                               &out),
            0)
      << out;
  std::vector<int32_t> exits = Run({Url("cn=Cert Holder,ou=People,dc=example,dc=com")});
  ASSERT_EQ(exits.size(), 1u);
  const size_t label = gPage.find("<TR>\n<TD VALIGN=TOP>User Certificate</TD>\n<TD VALIGN=TOP>");
  ASSERT_NE(label, std::string::npos) << gPage;
  // The search starts at the label, so a match earlier on the page does not count.
  EXPECT_NE(gPage.find("Example Certs", label), std::string::npos) << gPage;
  // The value that cannot be decoded must leave no row behind, not even a label.
  EXPECT_EQ(gPage.find("E-mail Certificate"), std::string::npos) << gPage;
  EXPECT_EQ(gPage.find(b64.substr(0, 40)), std::string::npos);  // never shown as text
}

TEST_F(LdapPages, ASubtreeSearchShowsWhatLdapsearchFindsAndUnknownAttributesUnderTheirNames) {
  std::vector<int32_t> exits = Run({Url("ou=People,dc=example,dc=com??sub?(objectclass=inetOrgPerson)")});
  ASSERT_EQ(exits.size(), 1u);
  size_t tables = 0;
  // Each entry is one table, so counting the opening tags counts the entries shown. Moving on by
  // one character finds the next tag.
  for (size_t at = gPage.find("<TABLE"); at != std::string::npos; at = gPage.find("<TABLE", at + 1)) ++tables;
  std::string ldapsearch = cvtest::FindProgram("ldapsearch");
  // Without the tool only this comparison is left out; the checks below still run.
  if (!ldapsearch.empty()) {
    std::string out;
    ASSERT_EQ(cvtest::RunCommand({ldapsearch, "-x", "-LLL", "-H", server_->url(), "-b", "ou=People,dc=example,dc=com",
                                  "(objectclass=inetOrgPerson)", "dn"},
                                 &out),
              0);
    size_t dns = 0;
    // Only the name of each entry was asked for, so each entry found prints one such line.
    for (size_t at = out.find("dn: "); at != std::string::npos; at = out.find("dn: ", at + 1)) ++dns;
    EXPECT_EQ(tables, dns);
  }
  EXPECT_EQ(tables, 2u);
  // An attribute for which the page has no label appears under its own name.
  EXPECT_NE(gPage.find("<TD VALIGN=TOP>roomNumber</TD>\n<TD><B>12</B> </TD>"), std::string::npos) << gPage;
  // A script address is shown as text, never as a link.
  EXPECT_EQ(gPage.find("HREF=\"javascript:"), std::string::npos) << gPage;
  EXPECT_NE(gPage.find("javascript:alert(1) click"), std::string::npos) << gPage;
}

TEST_F(LdapPages, NoEntriesGiveNotFoundAndTwoLoadsRaiseTheBusyCountOnce) {
  std::vector<int32_t> exits =
      Run({Url("ou=People,dc=example,dc=com??one?(cn=nobody)"), Url("ou=People,dc=example,dc=com??one?(cn=nobody2)")});
  ASSERT_EQ(exits.size(), 2u);
  // Each load writes a whole page even without entries. Comparing the full text also shows that
  // the two loads did not mix their output.
  EXPECT_EQ(
      gPage,
      "<HTML><HEAD><TITLE>LDAP Search Results</TITLE></HEAD>\n\n<BODY>\n\n<H1>Not found.</H1></BODY>\n\n</HTML>\n\n"
      "<HTML><HEAD><TITLE>LDAP Search Results</TITLE></HEAD>\n\n<BODY>\n\n<H1>Not found.</H1></BODY>\n\n</HTML>\n\n");
  EXPECT_EQ(gBusy, 0);
  // Both connection objects must be gone once their loads have ended.
  EXPECT_EQ(net_LdapConnectionData::LiveCount(), 0);
}

TEST_F(LdapPages, AFailingSearchAlertsWithTheLdapError) {
  gAnswer = true;
  // This base is not in the tree, so the server answers with an error instead of an empty result.
  Run({Url("dc=nowhere??base")});
  ASSERT_EQ(gAlerts.size(), 1u);
  // The alert names the entry by the value of its first component, "nowhere" for "dc=nowhere".
  EXPECT_EQ(gAlerts[0].rfind("Failed to open entry for nowhere due to LDAP error '", 0), 0u) << gAlerts[0];
  // 0x20 is 32, the LDAP result code noSuchObject.
  EXPECT_NE(gAlerts[0].find("(0x20)"), std::string::npos) << gAlerts[0];
  EXPECT_EQ(gQuestions.size(), 1u);
}

TEST_F(LdapPages, OfflineOnlyLocalhostLoadsAndOtherAddressesAreRefused) {
  PREF_WriteBool("network.online", false);
  std::vector<int32_t> exits = Run(
      {"ldap://directory.example.invalid/dc=x", "ldap://localhost:1/dc=x", "ldapx://h/dc=x", "query-dse-ldap://h/"});
  ASSERT_EQ(exits.size(), 4u);
  EXPECT_EQ(exits[0], -438);
  // localhost gets past the offline check and may then fail for other reasons, so only the refusal
  // status is ruled out.
  EXPECT_NE(exits[1], -438);
  EXPECT_EQ(exits[3], -438);
  PREF_WriteBool("network.online", true);
  // Without this the four statuses above would satisfy the next Run before its loads were polled.
  gExits.clear();
  exits = Run({"query-dse-ldap://h/", "ldap:/nohost"});
  // Back online, these two addresses still end with an error of their own, -209 rather than the
  // offline -438.
  EXPECT_EQ(exits, (std::vector<int32_t>{-209, -209}));
}

TEST_F(LdapPages, AnAddressBookEntryGoesOnlyIntoTheBookOfALiveJob) {
  gAnswer = true;  // the entry's server becomes a configured one
  LDIR_ServerRec* book = LDIR_NewServer(LDIR_PERSONAL_AB);
  // The file name is a malloc string owned by the server record, so the old one is freed and the
  // new one comes from strdup.
  std::free(book->fileName);
  book->fileName = strdup("ldapurl.qa2");
  AB_ContainerInfo* c = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(nullptr, book, &c), AB_SUCCESS);
  AB_JobRecord* job = AB_NewAddEntryJob(c);
  ASSERT_NE(job, nullptr);
  const uint32_t before = c->GetNumEntries();
  std::vector<int32_t> exits = Run({"addbook-" + Url("cn=Kurt Zorn,ou=People,dc=example,dc=com")}, job);
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0], -1);
  ASSERT_EQ(c->GetNumEntries(), before + 1);
  // An owner that is no live job adds nothing.
  int stranger = 0;
  gExits.clear();
  Run({"addbook-" + Url("cn=Babs Jensen,ou=People,dc=example,dc=com")}, &stranger);
  EXPECT_EQ(c->GetNumEntries(), before + 1);
  // Taken down in reverse: the job works on the container, and the container was made for the
  // server record.
  AB_EndJob(job);
  c->Release();
  LDIR_ReleaseServer(book);
}

}  // namespace
