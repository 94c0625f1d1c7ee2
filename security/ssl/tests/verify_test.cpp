// Certificate verification over chains made by openssl at run time: the
// validity slack, chain length and path-length limits, own trust, usage
// requirements, the host-name check, and the report of a check with a log.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <string>

#include "security/ssl/cert.h"
#include "security/token/secerr.h"

using namespace certtest;

namespace {

// Builds small certificate hierarchies with openssl, loads them into a database and checks what
// verification answers. A test makes its anchor with TrustedRoot, signs certificates below it with
// Issue, and imports them with Cert, since a file made by Issue is unknown to the database until
// then. Verify then folds the result and the error code into one number to compare. The fixture
// keeps the imported references until the test ends. Host-name tests use the same path but ask
// SCERT_VerifyHostName instead, and the last test needs no database.
const char* kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign";

// The members are destroyed in reverse order, so the database goes before the Pki whose directory
// it was opened on. TearDown runs earlier still, so the certificates are released while their
// database exists.
struct Chain : ::testing::Test {
  Pki pki;
  std::unique_ptr<Db> db;
  std::vector<SecCertificate*> held;
  void SetUp() override {
    // GTEST_FAIL returns at once and leaves db null. The test body is then skipped, but TearDown
    // still runs, with held empty.
    if (!pki.ok()) GTEST_FAIL() << cvtest::MissingProgram("openssl", "openssl");
    db = std::make_unique<Db>(pki.dir());
  }
  void TearDown() override {
    for (SecCertificate* c : held) SCERT_Release(c);
  }
  // The pointer returned is borrowed: held owns the reference, and a test must not release it.
  // Entries stand in import order, which the chain-length test uses when it picks held[1]. A
  // failed import returns null and adds no entry.
  SecCertificate* Cert(const std::string& name) {
    std::vector<uint8_t> der = pki.Der(name);
    SecDatum d = Item(der);
    SecCertificate* c = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    if (c) held.push_back(c);
    return c;
  }
  // A root the database trusts as an SSL and e-mail authority.
  SecCertificate* TrustedRoot(const std::string& name, const std::string& ext = kCa) {
    // The subject is built from the name, so certificates issued under this root carry
    // /O=Test/CN=name as their issuer, and another root can copy that name on purpose.
    if (!pki.Root(name, "/O=Test/CN=" + name, ext)) return nullptr;
    SecCertificate* c = Cert(name);
    SecTrustWords t = {0x18, 0x18, 0};
    if (!c || SCERTDB_MakePermanent(c, name.c_str(), &t) != 0) return nullptr;
    return c;
  }
  // Signed with SHA-1, which the signature check knows.
  bool Issue(const std::string& name, const std::string& subject, const std::string& issuer, int serial,
             const std::string& ext = "") {
    return pki.Issue(name, subject, issuer, serial, ext, {"-days", "365", "-sha1"});
  }
  int Verify(SecCertificate* c, int usage, int checkSig = 1) {
    // The error code is read straight after the failing call, before another call can replace it.
    // Passing checkSig as 0 leaves the signature check out.
    int rc = SCERT_Verify(&db->db, c, checkSig, usage, SCERT_Now(), nullptr, nullptr);
    return rc == 0 ? 0 : SERR_Get();
  }
};

TEST_F(Chain, NotBeforeHasASlackOfMilliseconds) {
  ASSERT_NE(TrustedRoot("root"), nullptr);
  ASSERT_TRUE(Issue("leaf", "/CN=leaf.example", "root", 2));
  SecCertificate* leaf = Cert("leaf");
  ASSERT_NE(leaf, nullptr);
  int64_t notBefore = 0, notAfter = 0;
  ASSERT_EQ(SCERT_GetValidity(leaf, &notBefore, &notAfter), 0);
  // The two early times bracket the slack without fixing its size: 50000 before the start still
  // passes, 1000000 before it fails. Too early and too late give the same error code.
  EXPECT_EQ(SCERT_Verify(&db->db, leaf, 1, SCERT_USAGE_SSL_SERVER, notBefore - 50000, nullptr, nullptr), 0);
  EXPECT_EQ(SCERT_Verify(&db->db, leaf, 1, SCERT_USAGE_SSL_SERVER, notBefore - 1000000, nullptr, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_EXPIRED_CERTIFICATE);
  EXPECT_EQ(SCERT_Verify(&db->db, leaf, 1, SCERT_USAGE_SSL_SERVER, notAfter + 1000000, nullptr, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_EXPIRED_CERTIFICATE);
}

TEST_F(Chain, TwentyOneAuthoritiesAreTooMany) {
  ASSERT_NE(TrustedRoot("ca21"), nullptr);
  // An issuer must exist before it can sign, so the loop runs downwards: ca21 signs ca20, and so
  // on to ca1, which signs the leaf. That puts 21 authorities above the leaf. The serials run from
  // 120 down to 101, clear of the leaf's 2.
  for (int i = 20; i >= 1; i--)
    ASSERT_TRUE(Issue("ca" + std::to_string(i), "/O=Test/CN=ca" + std::to_string(i), "ca" + std::to_string(i + 1),
                      100 + i, kCa));
  ASSERT_TRUE(Issue("leaf", "/CN=leaf.example", "ca1", 2));
  // After this loop held[0] is the root ca21, held[1] is ca1 and held[20] is ca20. Verifying
  // held[1] therefore climbs ca2 to ca21, twenty issuers, one fewer than the leaf has.
  for (int i = 1; i <= 20; i++) ASSERT_NE(Cert("ca" + std::to_string(i)), nullptr);
  SecCertificate* leaf = Cert("leaf");
  // A chain that is too long is reported as an unknown issuer, not with a code of its own.
  EXPECT_EQ(Verify(leaf, SCERT_USAGE_SSL_SERVER, 0), SECERR_UNKNOWN_ISSUER);
  // Twenty issuers are still fine.
  EXPECT_EQ(Verify(held[1], SCERT_USAGE_SSL_CA, 0), 0);
}

TEST_F(Chain, PathLengthZeroAboveAnIntermediateFails) {
  // kCa already has a basicConstraints line without a limit, and the test relies on the later line
  // with pathlen:0 taking effect.
  ASSERT_NE(TrustedRoot("root", std::string(kCa) + "\nbasicConstraints=critical,CA:TRUE,pathlen:0"), nullptr);
  ASSERT_TRUE(Issue("mid", "/O=Test/CN=mid", "root", 3, kCa));
  ASSERT_TRUE(Issue("leaf", "/CN=leaf.example", "mid", 4));
  ASSERT_NE(Cert("mid"), nullptr);
  SecCertificate* leaf = Cert("leaf");
  EXPECT_EQ(Verify(leaf, SCERT_USAGE_SSL_SERVER), SECERR_PATH_LEN_CONSTRAINT_INVALID);
  // Directly under the root, path length 0 is what it allows.
  ASSERT_TRUE(Issue("direct", "/CN=direct.example", "root", 5));
  EXPECT_EQ(Verify(Cert("direct"), SCERT_USAGE_SSL_SERVER), 0);
}

TEST_F(Chain, OwnTrustAndSelfSignedServers) {
  ASSERT_TRUE(pki.Root("self", "/CN=self.example"));
  SecCertificate* self = Cert("self");
  ASSERT_NE(self, nullptr);
  // Which error an untrusted self-signed certificate gives is left open here; it just must not
  // pass.
  EXPECT_NE(Verify(self, SCERT_USAGE_SSL_SERVER), 0);
  SecTrustWords peer = {0x03, 0, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(self, "self", &peer), 0);
  EXPECT_EQ(Verify(self, SCERT_USAGE_SSL_SERVER), 0);
  // This word differs from the one above in bit 0x02 alone, and that turns acceptance into an
  // explicit refusal.
  SecTrustWords distrusted = {0x01, 0, 0};
  ASSERT_EQ(SCERTDB_ChangeTrust(&db->db, self, &distrusted), 0);
  EXPECT_EQ(Verify(self, SCERT_USAGE_SSL_SERVER), SECERR_UNTRUSTED_CERT);
}

TEST_F(Chain, StepUpNeedsTheExportApprovalPurpose) {
  ASSERT_NE(TrustedRoot("root"), nullptr);
  ASSERT_TRUE(Issue("leaf", "/CN=leaf.example", "root", 2, "extendedKeyUsage=serverAuth"));
  SecCertificate* leaf = Cert("leaf");
  EXPECT_EQ(Verify(leaf, SCERT_USAGE_SSL_SERVER), 0);
  EXPECT_EQ(Verify(leaf, SCERT_USAGE_SSL_STEP_UP), SECERR_INADEQUATE_KEY_USAGE);
  // A client certificate is not a server's.
  ASSERT_TRUE(Issue("client", "/CN=me", "root", 3, "nsCertType=client"));
  // The refusal comes from the nsCertType extension, so its code differs from the key-usage one
  // above.
  EXPECT_EQ(Verify(Cert("client"), SCERT_USAGE_SSL_SERVER), SECERR_INADEQUATE_CERT_TYPE);
}

TEST_F(Chain, UnknownIssuerAndBadSignature) {
  ASSERT_NE(TrustedRoot("root"), nullptr);
  // The stranger root is made on disk but not imported, so the database cannot find the orphan's
  // issuer.
  ASSERT_TRUE(pki.Root("stranger", "/O=Test/CN=stranger", kCa));
  ASSERT_TRUE(Issue("orphan", "/CN=orphan.example", "stranger", 2));
  EXPECT_EQ(Verify(Cert("orphan"), SCERT_USAGE_SSL_SERVER), SECERR_UNKNOWN_ISSUER);
  // Same issuer name, other key: the signature does not verify.
  ASSERT_TRUE(pki.Root("fake", "/O=Test/CN=root", kCa));
  // The fake root is not imported either. The lookup by issuer name finds the trusted root
  // instead, and that root's key does not fit the signature.
  ASSERT_TRUE(Issue("forged", "/CN=forged.example", "fake", 3));
  EXPECT_EQ(Verify(Cert("forged"), SCERT_USAGE_SSL_SERVER), SECERR_BAD_SIGNATURE);
}

TEST_F(Chain, ALogKeepsEveryProblemInDepthOrder) {
  ASSERT_NE(TrustedRoot("root"), nullptr);
  ASSERT_TRUE(Issue("old", "/CN=old.example", "root", 2, "keyUsage=digitalSignature"));
  SecCertificate* old = Cert("old");
  int64_t notBefore = 0, notAfter = 0;
  ASSERT_EQ(SCERT_GetValidity(old, &notBefore, &notAfter), 0);
  SecVerifyReport* log = SCERT_NewReport();
  ASSERT_NE(log, nullptr);
  // The certificate is both out of date and limited to digitalSignature. With a log the check goes
  // on after the first problem, so both are recorded, though the call still returns -1.
  EXPECT_EQ(SCERT_Verify(&db->db, old, 1, SCERT_USAGE_SSL_SERVER, notAfter + 1000000, nullptr, log), -1);
  // This must be an ASSERT, because the lines below follow first->next. The count is a lower
  // bound, leaving room for entries about the issuer.
  ASSERT_GE(log->count, 2);
  EXPECT_EQ(log->first->error, SECERR_EXPIRED_CERTIFICATE);
  EXPECT_EQ(log->first->depth, 0);
  EXPECT_EQ(log->first->next->error, SECERR_INADEQUATE_KEY_USAGE);
  EXPECT_EQ(log->first->next->depth, 0);
  for (SecVerifyNode* n = log->first; n && n->next; n = n->next) EXPECT_LE(n->depth, n->next->depth);
  SCERT_FreeReport(log);
}

struct HostCase {
  const char* certName;
  const char* host;
  bool match;
};

TEST_F(Chain, HostNames) {
  // A plain name also covers hosts below it, so b.c matches a.b.c, while the wildcard *.b.c needs
  // a label in front and refuses b.c itself. Letter case does not count.
  const HostCase cases[] = {
      {"b.c", "a.b.c", true},
      {"*.b.c", "a.b.c", true},
      {"A.B.C", "a.b.c", true},
      {"a.b.c", "a.b.c", true},
      {"x.b.c", "a.b.c", false},
      {"*.b.c", "b.c", false},
      // A host without a dot matches only an equal name.
      {"mail", "mail", true},
      {"mail.attacker.example", "mail", false},
      {"mail.example", "mail", false},
  };
  ASSERT_NE(TrustedRoot("root"), nullptr);
  int serial = 10;
  for (const HostCase& c : cases) {
    // The serial doubles as the file name, h10 to h18 for the nine rows, which keeps clear of the
    // 99 used further down.
    std::string name = "h" + std::to_string(serial);
    ASSERT_TRUE(Issue(name, std::string("/CN=") + c.certName, "root", serial++));
    SecCertificate* cert = Cert(name);
    ASSERT_NE(cert, nullptr);
    int rc = SCERT_VerifyHostName(cert, c.host);
    EXPECT_EQ(rc == 0, c.match) << c.certName << " for " << c.host;
    if (!c.match) {
      EXPECT_EQ(SERR_Get(), SSLERR_BAD_CERT_DOMAIN);
    }
  }
  // The server-name extension wins over the common name.
  ASSERT_TRUE(Issue("ext", "/CN=other.example", "root", 99, "nsSslServerName=named.example"));
  SecCertificate* ext = Cert("ext");
  EXPECT_EQ(SCERT_VerifyHostName(ext, "named.example"), 0);
  EXPECT_EQ(SCERT_VerifyHostName(ext, "other.example"), -1);
}

TEST(HostPart, PortsSchemesAndUsersGo) {
  const std::pair<const char*, const char*> cases[] = {
      {"host.example", "host.example"},
      {"host.example:443", "host.example"},
      {"https://user@host.example:8443/path?q", "host.example"},
      {"snews://news.example/", "news.example"},
  };
  for (auto& [in, want] : cases) {
    char* got = SCERT_HostPart(in);
    EXPECT_STREQ(got, want) << in;
    // The host part is a fresh string that the caller frees with free.
    free(got);
  }
}

}  // namespace
