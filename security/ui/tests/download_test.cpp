// Revocation answers and revocation lists as downloads: the streams fed in
// random pieces, lists made by openssl from the test authority, another key
// under the same name and an authority the database does not know.
#include <gtest/gtest.h>
#include "security/ui/tests/tokenfixture.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "security/ssl/cert.h"
#include "security/ui/suidownload.h"

namespace {

// Filled by alert doubles that cannot capture anything, and shared by the tests here, so each one
// clears it before counting.
std::vector<std::string> g_alerts;

// Feeds the bytes in random pieces and completes the stream.
void Feed(NetStream* s, const std::string& bytes, unsigned seed) {
  ASSERT_NE(s, nullptr);
  // A fixed seed gives the same split on each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  size_t at = 0;
  while (at < bytes.size()) {
    // A piece has 1 to 64 bytes, cut down to what is left at the end. Empty input skips the loop,
    // and the stream is completed without having received anything.
    size_t n = std::min(bytes.size() - at, size_t(rng() % 64 + 1));
    ASSERT_EQ(s->putBlock(s->data, bytes.data() + at, int32_t(n)), 0);
    at += n;
  }
  // The largest signed 32-bit value: the stream collects its input and does not make the sender
  // wait.
  EXPECT_EQ(s->isWriteReady(s->data), 2147483647u);
  // Completion does not free the stream structure itself, so that is left to the code that fed it.
  s->complete(s->data);
  free(s);
}

// Adds to the token fixture an alert recorder and what openssl needs to make revocation lists.
struct Downloads : suitest::TokenFixture {
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    g_alerts.clear();
    FE_AlertOps a{};
    a.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
    FE_InstallAlertOps(a);
    // This is the list of issued certificates that "openssl ca" reads. Left empty, it gives
    // revocation lists without entries, which is enough for testing signature and issuer.
    cvtest::WriteFile(pki.Path("index.txt"), "");
  }
  void TearDown() override {
    FE_ResetAlertOps();
    suitest::TokenFixture::TearDown();
  }
  // A DER CRL signed by the key of `signer` with the certificate `name`.
  std::string Crl(const std::string& signer, const std::string& out) {
    cvtest::WriteFile(pki.Path("ca.cnf"),
                      "[ca]\ndefault_ca=d\n[d]\ndatabase=" + pki.Path("index.txt") + "\ndefault_md=sha1\n");
    // The "ca" command writes the list as PEM, so a second command converts it to the DER form
    // that the stream is fed.
    EXPECT_TRUE(pki.Run({"ca", "-gencrl", "-config", pki.Path("ca.cnf"), "-keyfile", pki.Path(signer + ".key"), "-cert",
                         pki.Path(signer + ".pem"), "-crldays", "30", "-out", pki.Path(out + ".pem")}));
    EXPECT_TRUE(pki.Run({"crl", "-in", pki.Path(out + ".pem"), "-outform", "DER", "-out", pki.Path(out + ".der")}));
    std::vector<uint8_t> der = pki.File(out + ".der");
    return std::string(der.begin(), der.end());
  }
  // Looks up the list stored under the subject of "crlca". The certificate is imported again just
  // to get its encoded subject name. The caller must release a list that is returned; null means
  // that none was found or that the import failed.
  SecRevocationList* Stored() {
    std::vector<uint8_t> ca = pki.Der("crlca");
    SecCertificate* c = nullptr;
    SecDatum d = {0, ca.data(), uint32_t(ca.size())};
    c = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    if (!c) return nullptr;
    SecRevocationList* l = SCRL_Find(&db->db, &c->derSubject, SCRL_CRL);
    SCERT_Release(c);
    return l;
  }
};

TEST(RevocationAnswer, FirstDigitDecides) {
  // In "x0y1" the 0 comes first and decides, and the later 1 is not looked at. Text without a
  // digit gives the same verdict as no text.
  struct Case {
    std::string bytes;
    int32_t verdict;
  } cases[] = {{"status: 1", -8164}, {"x0y1", -8165}, {"", -8163}, {"no digits here", -8163}, {"\n\n1", -8164}};
  for (const Case& c : cases)
    EXPECT_EQ(SUI_RevocationVerdict(c.bytes.data(), int32_t(c.bytes.size())), c.verdict) << c.bytes;
  FE_AlertOps a{};
  a.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
  FE_InstallAlertOps(a);
  g_alerts.clear();
  // Five splits of the same answer must agree. The 0 after the deciding 1 must not change the
  // verdict, even when it arrives in a later piece.
  for (unsigned seed = 0; seed < 5; seed++)
    Feed(SUI_NewRevocationStream(FO_PRESENT, nullptr, nullptr, nullptr), "answer: 1 (0 ignored)", seed);
  Feed(SUI_NewRevocationStream(FO_PRESENT, nullptr, nullptr, nullptr), "", 0);
  // Five alerts come from the loop, at indexes 0 to 4, and the one at index 5 from the empty
  // answer.
  ASSERT_EQ(g_alerts.size(), 6u);
  EXPECT_EQ(g_alerts[0], "This certificate is not valid.");
  EXPECT_EQ(g_alerts[5], "No Response");
  FE_ResetAlertOps();
}

TEST_F(Downloads, OnlyAListItsKnownIssuerSignedIsStored) {
  // The authority is known to the database.
  const char* kExt = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign";
  // The key usage has to include cRLSign for an authority that signs revocation lists.
  ASSERT_TRUE(pki.Root("crlca", "/O=Test/CN=CRL Root", kExt));
  std::vector<uint8_t> ca = pki.Der("crlca");
  SecDatum d = {0, ca.data(), uint32_t(ca.size())};
  SecCertificate* known = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  ASSERT_NE(known, nullptr);
  // Another key under the same name, and an authority nobody knows.
  ASSERT_TRUE(pki.Root("impostor", "/O=Test/CN=CRL Root", kExt));
  ASSERT_TRUE(pki.Root("stranger", "/CN=Stranger", kExt));
  std::string foreign = Crl("impostor", "foreign"), unknown = Crl("stranger", "unknown"), good = Crl("crlca", "good");
  URLRecord* url = NET_AllocURLRecord("http://crl.example/root.crl", 0);
  // Feed uses up a stream, so each list needs a new one. The kind of list travels as a number
  // inside the pointer argument.
  auto stream = [&] { return SUI_NewCrlStream(FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CRL)), url, nullptr); };

  // This list names the known authority as its issuer but was signed with another key, so the
  // issuer is found and the signature does not fit. Had it been accepted, Stored would find it,
  // because it searches by that same name.
  Feed(stream(), foreign, 1);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], FE_MessageText(-8160));
  EXPECT_EQ(Stored(), nullptr);
  Feed(stream(), unknown, 2);
  ASSERT_EQ(g_alerts.size(), 2u);
  EXPECT_EQ(g_alerts[1], FE_MessageText(-8159));
  // Half a list cannot be decoded, and it is reported with the same message as an unknown issuer.
  Feed(stream(), good.substr(0, good.size() / 2), 3);
  ASSERT_EQ(g_alerts.size(), 3u);
  EXPECT_EQ(g_alerts[2], FE_MessageText(-8159));
  EXPECT_EQ(Stored(), nullptr);

  Feed(stream(), good, 4);
  // Success is silent, so the count stays at the three earlier failures. If it does not, the
  // newest alert is printed.
  EXPECT_EQ(g_alerts.size(), 3u) << g_alerts.back();
  SecRevocationList* stored = Stored();
  ASSERT_NE(stored, nullptr);
  ASSERT_NE(stored->url, nullptr);
  EXPECT_STREQ(stored->url, "http://crl.example/root.crl");
  SCRL_Release(stored);
  // A compromised key list that is not one.
  Feed(SUI_NewCrlStream(FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CKL)), url, nullptr), "junk", 5);
  ASSERT_EQ(g_alerts.size(), 4u);
  EXPECT_EQ(g_alerts[3], FE_MessageText(-8130));
  NET_ReleaseURLRecord(url);
  // Held up to this point so that the authority stays known to the database while the lists are
  // fed.
  SCERT_Release(known);
}

}  // namespace
