// Certificates in directories: the filter and name rules on their own, then
// searches and a publication against Debian's slapd, driven as the network
// library drives the load (start, then process whenever the socket reads).
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"
#include "tests/support/slapd_fixture.h"

#include <sys/select.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "security/ui/suicertldap.h"

namespace {

// One name gives a bare comparison, several are joined by an OR. A star stays a wildcard only at
// the very end: "pre*" keeps it, while the leading star in "*)(" becomes \2a and the parentheses
// \29 and \28. The NUL case passes its length explicitly, since a plain literal would end at the
// NUL.
TEST(CertLookup, FiltersEscapeEachAddressAndKeepTheTrailingStar) {
  struct Case {
    std::vector<std::string> names;
    const char* filter;
  } cases[] = {
      {{"a@x.org"}, "(mail=a@x.org)"},
      {{"A", "B"}, "(|(mail=A)(mail=B))"},
      {{"a", "b", "c"}, "(|(mail=a)(mail=b)(mail=c))"},
      {{"*)("}, "(mail=\\2a\\29\\28)"},
      {{"x)(mail=*"}, "(mail=x\\29\\28mail=*)"},
      {{"back\\slash"}, "(mail=back\\5cslash)"},
      {{"pre*"}, "(mail=pre*)"},
      {{std::string("nul\0x", 5)}, "(mail=nul\\00x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(SUI_CertLookupFilter("mail", c.names), c.filter);
}

// The security pages' directories: the preferences' directory servers in
// their order, without the personal address books; a fresh list each time.
TEST(CertLookup, TheDirectoryListHoldsThePreferencesDirectoriesInOrder) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_SetNotify(true);
  // Drops any list built earlier in the process, so the next request reads the preferences written
  // below.
  LDIR_FreeServerList();
  struct Row {
    const char* branch;
    int32_t type;
    const char* name;
    int32_t position;
  } const rows[] = {{"second", LDIR_DIRECTORY, "Second Directory", 3},
                    {"book", LDIR_PERSONAL_AB, "My Book", 1},
                    {"first", LDIR_DIRECTORY, "First Directory", 2}};
  // The rows are written out of position order, and the address book has the lowest position.
  // Sorted output therefore cannot come from the order of writing, and a book that slipped in
  // would show up first.
  for (const Row& r : rows) {
    std::string b = std::string("ldap_2.servers.") + r.branch;
    PREF_WriteInt((b + ".dirType").c_str(), r.type);
    PREF_WriteString((b + ".description").c_str(), r.name);
    PREF_WriteString((b + ".serverName").c_str(), (std::string(r.branch) + ".example.test").c_str());
    PREF_WriteInt((b + ".position").c_str(), r.position);
  }
  // Collects the descriptions from a new list. The first node is only a head without an entry, so
  // reading starts at list->next. Freeing the list leaves the server records alone, which the
  // second call relies on.
  auto names = [] {
    std::vector<std::string> out;
    XPObjectList* list = fe_DirectoryServerList();
    EXPECT_NE(list, nullptr);
    for (XPObjectList* n = list ? list->next : nullptr; n; n = n->next)
      out.push_back(static_cast<LDIR_ServerRec*>(n->object)->description);
    if (list) XP_ListFree(list);
    return out;
  };
  std::vector<std::string> shown = names();
  std::vector<std::string> mine;
  // The list may also hold directories from default preferences, so only names like those written
  // here are compared.
  for (const std::string& n : shown)
    if (n.find("Directory") != std::string::npos || n == "My Book") mine.push_back(n);
  EXPECT_EQ(mine, (std::vector<std::string>{"First Directory", "Second Directory"}));
  // The first list has been freed by now, so an equal second one shows that the call does not hand
  // out the same list again.
  EXPECT_EQ(names(), shown);
  EXPECT_NE(SUI_DirectoryOptions().find("<OPTION>First Directory"), std::string::npos);
  LDIR_FreeServerList();
}

TEST(CertLookup, NamesSplitAtCommasAndInModeZeroAtBlanks) {
  CertLookupRequest r;
  // In mode 0 commas and blanks both separate, and runs of them or trailing commas give no empty
  // names. In mode 1 only commas do, so "Ann Smith" stays whole.
  ASSERT_EQ(SUI_SplitSearchNames(&r, "a@x, b@y  c@z,,", 0), 0);
  EXPECT_EQ(r.names, (std::vector<std::string>{"a@x", "b@y", "c@z"}));
  // Splitting also makes one result slot for each name, which the search later fills by index.
  EXPECT_EQ(r.results.size(), 3u);
  // The request is used again on purpose: the new names replace the old ones and are not added to
  // them.
  ASSERT_EQ(SUI_SplitSearchNames(&r, "Ann Smith,Bob", 1), 0);
  EXPECT_EQ(r.names, (std::vector<std::string>{"Ann Smith", "Bob"}));
  EXPECT_EQ(SUI_SplitSearchNames(&r, " , ,", 0), -1);
}

// Encodes without line breaks, because an LDIF value has to stay on its line unless it is folded.
// A single byte 0x4D gives the sextets 19 and 16 and two pads: "TQ==".
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end count as zero bits here; the characters that would stand for them alone
    // become "=" below.
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? k[v & 63] : '=';
  }
  return out;
}

std::vector<std::string> g_prompts;
// What the password prompt answers; null plays a user who cancels.
const char* g_password = nullptr;

// Runs a real directory server with three people and drives lookups against it. Request makes a
// lookup that reports to statuses, and Run carries it from start to end the way the network
// library would.
struct Directory : ::testing::Test {
  certtest::Pki pki;
  ldtest::Slapd slapd;
  ViewContextOps ops{};
  ViewContext window{};
  std::vector<int> statuses;

  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    int serial = 2;
    for (const char* who : {"alice", "alice2", "bob"})
      ASSERT_TRUE(pki.Issue(who, std::string("/O=Example/CN=") + who, "ca", serial++,
                            "keyUsage=digitalSignature,keyEncipherment"));
    // A double colon in LDIF marks a base64 value. Alice has one certificate in each attribute, so
    // a result tells which attribute was read, and Odd has an address made of filter characters
    // and no certificate.
    std::string ldif =
        "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
        "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n"
        "dn: cn=Alice,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Alice\nsn: A\n"
        "mail: alice@example.com\nuserPassword: alice pw\n"
        "userCertificate;binary:: " +
        Base64(pki.Der("alice")) + "\nuserSMIMECertificate:: " + Base64(pki.Der("alice2")) +
        "\n\n"
        "dn: cn=Bob,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Bob\nsn: B\n"
        "mail: bob@example.com\nuserCertificate;binary:: " +
        Base64(pki.Der("bob")) +
        "\n\n"
        "dn: cn=Odd,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Odd\nsn: O\n"
        "mail: *)(\n\n";
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldif;
    // Anonymous readers; only an entry itself may change it.
    // Anonymous changes reach the access rules, which refuse them (50).
    cfg.schema = "allow update_anon\n";
    // Anonymous clients may use userPassword to log in but not read it, and everyone may read the
    // rest. Changing an entry takes a login as that entry, which forces the password prompt when
    // publishing.
    cfg.extra =
        "access to attrs=userPassword by self write by anonymous auth by * none\n"
        "access to * by self write by * read\n";
    if (!slapd.Start(cfg)) GTEST_FAIL() << slapd.error();
    g_prompts.clear();
    g_password = nullptr;
    // The answer is a heap copy, so the static password is not freed by whoever takes it. Each
    // prompt is recorded, to count how often the user was asked.
    ops.askPassword = [](ViewContext*, const char* prompt) -> char* {
      g_prompts.push_back(prompt);
      return g_password ? strdup(g_password) : nullptr;
    };
    window.ops = &ops;
  }

  // Tests pass 1 to fetch certificates and 0 to publish one. The done callback cannot capture, so
  // the fixture travels in advisor. The caller deletes the request.
  CertLookupRequest* Request(int fetch) {
    CertLookupRequest* r = SUI_NewCertLookupRequest(&window, &window, "127.0.0.1", slapd.port(), "dc=example,dc=com",
                                                    "mail", false, fetch);
    r->done = [](CertLookupRequest* req, int status) {
      static_cast<Directory*>(req->advisor)->statuses.push_back(status);
    };
    r->advisor = this;
    return r;
  }
  // As the network library polls: process whenever the socket has data.
  int Run(CertLookupRequest* r) {
    // Returns the last result of the processing step, 1 for success in these tests. It gives -1
    // when the start fails and -2 when the server stays silent or the rounds run out.
    URLRecord* record = NET_AllocURLRecord("internal-certldap", 0);
    record->ownerData = r;
    void* state = SUI_CertLookupStart(record, &window);
    // The record is needed only for the start; from here on the lookup is reached through its
    // state.
    NET_ReleaseURLRecord(record);
    if (!state) return -1;
    for (int rounds = 0; rounds < 1000; rounds++) {
      int rc = SUI_CertLookupProcess(state);
      if (rc != 0) return rc;
      // select overwrites the set, so it is filled again in each round, with the request's current
      // socket.
      fd_set in;
      FD_ZERO(&in);
      FD_SET(r->socket, &in);
      timeval wait = {10, 0};
      // Zero is a timeout after ten seconds and a negative value an error; both end in the
      // interrupt below.
      if (select(r->socket + 1, &in, nullptr, nullptr, &wait) <= 0) break;
    }
    // Reached only while the lookup is unfinished, so its state still has to be ended here.
    SUI_CertLookupInterrupt(state);
    return -2;
  }
  std::string Der(const char* who) {
    std::vector<uint8_t> d = pki.Der(who);
    return std::string(d.begin(), d.end());
  }
};

TEST_F(Directory, SearchesFindTheSmimeValueFirstAndReportTheMissing) {
  CertLookupRequest* r = Request(1);
  // Three names result although one gap has no comma. Carol has no entry, and the lookup still
  // succeeds with her slot left empty.
  ASSERT_EQ(SUI_SplitSearchNames(r, "alice@example.com, bob@example.com carol@example.com", 0), 0);
  ASSERT_EQ(Run(r), 1);
  EXPECT_EQ(statuses, (std::vector<int>{0}));
  EXPECT_EQ(r->status, kLookupDone);
  ASSERT_EQ(r->results.size(), 3u);
  // Alice's S/MIME attribute wins over userCertificate; Bob has only the latter, and it is used
  // instead.
  EXPECT_EQ(r->results[0], Der("alice2"));
  EXPECT_EQ(r->results[1], Der("bob"));
  EXPECT_TRUE(r->results[2].empty());
  // Saving them: both certificates are in the database afterwards.
  {
    certtest::Db db(pki.dir());
    // Two and not three, since an empty slot is not counted.
    EXPECT_EQ(SUI_SaveFoundCerts(r), 2);
    for (const char* who : {"alice2", "bob"}) {
      std::vector<uint8_t> der = pki.Der(who);
      SecDatum item = certtest::Item(der);
      SecCertificate* c = SCERTDB_LookupByDer(&db.db, &item);
      EXPECT_NE(c, nullptr) << who;
      if (c) SCERT_Release(c);
    }
  }
  delete r;

  // An address full of filter characters is data (the entry that has it
  // holds no certificate); the trailing wildcard is taken off before the
  // entry's address is compared.
  struct {
    const char* name;
    const char* found;
  } cases[] = {{"*)(", nullptr}, {"bob@example.*", nullptr}, {"bob@example.com*", "bob"}};
  for (const auto& c : cases) {
    r = Request(1);
    r->names = {c.name};
    // Names set directly need their result slots made by hand, one for each.
    r->results.assign(1, std::string());
    ASSERT_EQ(Run(r), 1) << c.name;
    EXPECT_EQ(r->results[0], c.found ? Der(c.found) : std::string()) << c.name;
    delete r;
  }
}

TEST_F(Directory, PublishingAsksThePasswordOnceWhenAnonymousWritesAreRefused) {
  CertLookupRequest* r = Request(0);
  r->names = {"alice@example.com"};
  r->results.assign(1, std::string());
  // A tiny DER value, a SEQUENCE holding the INTEGER 7. It contains no zero byte, so assigning it
  // from a literal keeps its full length.
  r->certMessage = "\x30\x03\x02\x01\x07";
  // A cancelled prompt fails the publication.
  ASSERT_EQ(Run(r), -1);
  EXPECT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(r->status, kLookupFailed);
  EXPECT_EQ(statuses, (std::vector<int>{-1}));
  // The same request runs again, so the status, state and entry name left by the first run are set
  // back first.
  r->status = kLookupRunning;
  r->state = kLookupBound;
  r->entryDn.clear();
  g_prompts.clear();
  g_password = "alice pw";
  ASSERT_EQ(Run(r), 1);
  // The anonymous change is refused, the password is asked for once and the change then goes
  // through with it.
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0], "Enter Password for Directory");
  EXPECT_EQ(r->entryDn, "cn=Alice,ou=People,dc=example,dc=com");
  delete r;

  // The entry holds the message now.
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", slapd.port());
  ASSERT_NE(ld, nullptr);
  std::string type = "userSMIMECertificate";
  // The API wants a null-terminated array of writable strings, hence the std::string behind the
  // name.
  char* attrs[] = {type.data(), nullptr};
  LdcMessage* res = nullptr;
  // Base scope reads just the named entry, and the filter matches any entry.
  ASSERT_EQ(
      LDC_SearchSync(ld, "cn=Alice,ou=People,dc=example,dc=com", LDC_SCOPE_BASE, "(objectClass=*)", attrs, 0, &res),
      LDC_SUCCESS);
  BerValue** values = LDC_GetBinaryValues(ld, LDC_FirstEntry(ld, res), type.c_str());
  ASSERT_NE(values, nullptr);
  ASSERT_NE(values[0], nullptr);
  // The value is binary, so it is compared by its stored length and not as a C string.
  EXPECT_EQ(std::string(values[0]->bv_val, values[0]->bv_len), "\x30\x03\x02\x01\x07");
  LDC_FreeBinaryValues(values);
  LDC_FreeMessage(res);
  LDC_UnbindSync(ld);
}

}  // namespace
