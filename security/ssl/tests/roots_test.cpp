// The built-in root merge with 58 authority certificates made at run time
// (no root whose key is in the tree is ever trusted): a new database gets
// every distinct root with its first row's nickname and trust, an older
// one only the newer rows in order, a current one nothing. Without shipped
// bytes nothing is added and no content version is written.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <map>
#include <string>

#include "security/ssl/cert.h"
#include "security/ssl/certroots.h"
#include "security/token/secb64.h"

using namespace certtest;

namespace {

// Checks how the built-in root table is merged into a certificate database, using generated
// certificates in place of shipped bytes. The suite makes one self-signed certificate per
// certificate index and keeps their base64 texts in a static vector; SetUp installs them in the
// library's process-wide slots and TearDown takes them out again. Two index spaces are in play: a
// row of kBuiltinRoots carries a nickname, trust and content version, and its cert field says
// which text it is about, so several rows can act on one certificate. Tests open a database,
// sometimes rewind its stored version, run the merge and read the result back through the
// fixture's lookups.
struct Roots : ::testing::Test {
  static Pki* pki;
  static std::vector<std::string> texts;
  static void SetUpTestSuite() {
    pki = new Pki;
    if (!pki->ok()) return;
    // One key signs all the certificates, which saves a key generation per root; subject and
    // serial keep them distinct, so index 0 is "Root 0" with serial 1.
    pki->Key("shared");
    for (int i = 0; i < SCERTDB_ROOT_CERTS; i++) {
      std::string n = "r" + std::to_string(i);
      pki->Run({"req", "-x509", "-new", "-key", pki->Path("shared.key"), "-subj",
                "/O=Test Roots/CN=Root " + std::to_string(i), "-days", "30", "-out", pki->Path(n + ".pem"),
                "-set_serial", std::to_string(i + 1)});
      std::vector<uint8_t> der = pki->Der(n);
      char* b64 = SB64_Encode(der.data(), uint32_t(der.size()));
      // Something is pushed even when encoding gives null, so position i in texts still belongs to
      // certificate i.
      texts.push_back(b64 ? b64 : "");
      SMEM_Free(b64);
    }
  }
  static void TearDownTestSuite() {
    delete pki;
    pki = nullptr;
  }
  void SetUp() override {
    // Must come before the loop: without openssl the suite setup returned early and texts is
    // empty, so indexing it would run out of bounds. The failure also returns from SetUp.
    if (!pki->ok()) GTEST_FAIL() << cvtest::MissingProgram("openssl", "openssl");
    // The pointers lead into the static vector, which isn't changed after the suite setup, so they
    // stay valid for the whole test.
    for (int i = 0; i < SCERTDB_ROOT_CERTS; i++) SCERTDB_SetBuiltinRootText(i, texts[size_t(i)].c_str());
  }
  void TearDown() override {
    // RootsShipped runs in the same program and expects an empty database, so no text may stay
    // installed.
    for (int i = 0; i < SCERTDB_ROOT_CERTS; i++) SCERTDB_SetBuiltinRootText(i, nullptr);
  }
  static SecCertificate* Root(SecCertDB* db, int cert) { return SCERTDB_RootCert(db, texts[size_t(cert)].c_str()); }
  static SecTrustWords TrustOf(SecCertDB* db, int cert) {
    SecCertificate* c = Root(db, cert);
    // The words are copied out before the release, as the pointer may not outlive it. A missing
    // certificate or missing trust yields 0xdead, which matches no expected value and so fails the
    // comparison.
    SecTrustWords t = c && c->trust ? *c->trust : SecTrustWords{0xdead, 0, 0};
    SCERT_Release(c);
    return t;
  }
  // Gives the first row with this nickname. Callers use the result as an index at once, so the
  // name must be in the table.
  static int RowOf(const char* nickname) {
    for (int i = 0; i < SCERTDB_ROOT_ROWS; i++)
      if (std::string(kBuiltinRoots[i].nickname) == nickname) return i;
    return -1;
  }
  static void SetContentVersion(SecCertDB* db, int version) {
    std::string key = "ContentVersion";
    // The record's key includes the closing zero: 14 letters make a key of 15 bytes.
    key.push_back('\0');
    SecDatum k = {0, reinterpret_cast<uint8_t*>(key.data()), uint32_t(key.size())};
    SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_CONTENT_VERSION_RECORD);
    e->contentVersion = version;
    SCERTDB_DeleteEntry(db, SCERTDB_CONTENT_VERSION_RECORD, &k);
    ASSERT_EQ(SCERTDB_WriteEntry(db, e, &k), 0);
    SCERTDB_FreeEntry(e);
  }
};
Pki* Roots::pki = nullptr;
std::vector<std::string> Roots::texts;

bool Same(const SecTrustWords& a, const SecTrustWords& b) {
  return a.ssl == b.ssl && a.email == b.email && a.objectSigning == b.objectSigning;
}

TEST_F(Roots, ANewDatabaseHoldsEveryDistinctRootOnce) {
  Db db(pki->dir());
  EXPECT_EQ(SCERTDB_GetContentVersion(&db.db), 22);
  std::map<int, int> firstRow;
  // emplace doesn't overwrite, so the lowest row wins: a certificate named in rows 10 and 30 would
  // map to 10.
  for (int i = 0; i < SCERTDB_ROOT_ROWS; i++)
    if (kBuiltinRoots[i].action != SROOT_DELETE) firstRow.emplace(kBuiltinRoots[i].cert, i);
  ASSERT_EQ(firstRow.size(), size_t(SCERTDB_ROOT_CERTS));
  for (auto [cert, row] : firstRow) {
    SecCertificate* c = Root(&db.db, cert);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->permanent) << row;
    EXPECT_STREQ(c->nickname, kBuiltinRoots[row].nickname) << row;
    const uint32_t* t = kBuiltinRoots[row].trust;
    EXPECT_TRUE(c->trust && Same(*c->trust, {t[0], t[1], t[2]})) << row;
    SCERT_Release(c);
  }
  // The certificate of the delete row 41 is stored under the nickname of 42.
  SecCertificate* moved = SCERTDB_LookupByNickname(&db.db, "Novell E-Commerce Community by DST");
  EXPECT_EQ(moved, nullptr);
  // EXPECT lets the test go on, so a certificate found against expectation is still given back.
  SCERT_Release(moved);
}

TEST_F(Roots, AnOlderDatabaseReceivesOnlyTheNewerRowsInOrder) {
  Db db(pki->dir());
  // Everything back to full trust, as a version 14 file would not have.
  const SecTrustWords full = {0x238, 0x38, 0x38};
  for (int cert = 0; cert < SCERTDB_ROOT_CERTS; cert++) {
    SecCertificate* c = Root(&db.db, cert);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SCERTDB_ChangeTrust(&db.db, c, &full), 0);
    SCERT_Release(c);
  }
  // Rewinding comes after the trust changes and before the merge: rows above 14 then count as new,
  // while a row of version 13 must not run again.
  SetContentVersion(&db.db, 14);
  ASSERT_EQ(SCERTDB_UpdateRoots(&db.db), 0);
  EXPECT_EQ(SCERTDB_GetContentVersion(&db.db), 22);
  auto cert = [](const char* nick) { return kBuiltinRoots[RowOf(nick)].cert; };
  // Each certificate starts from full trust, so any difference comes from the replayed rows.
  // Taking 0x38 out of 0x238 leaves 0x200; the "set" row replaces all three words, while "and-not"
  // clears bits in the SSL word and keeps the other two.
  struct Want {
    const char* nickname;
    SecTrustWords trust;
  } wants[] = {
      {"Thawte Personal Basic CA", {0x200, 0x38, 0x38}},  // 15: SSL trust taken
      {"Thawte Server CA", {0x238, 0x0, 0x38}},           // 15: e-mail taken, 18: step-up kept
      {"Equifax Premium CA", {0x238, 0x38, 0x38}},        // only rows up to 13: unchanged
      {"Verisign Class 1 Public Primary Certification Authority - G2", {0x0, 0x38, 0x0}},  // 17: set
      {"Verisign Class 1 Public Primary Certification Authority", {0x200, 0x38, 0x38}},    // 17: and-not
      {"Digital Signature Trust Co. Global CA 3", {0x238, 0x38, 0x38}},                    // 21: moved, added again
  };
  for (const Want& w : wants) EXPECT_TRUE(Same(TrustOf(&db.db, cert(w.nickname)), w.trust)) << w.nickname;
  // Its expected trust equals the starting value and can't show by itself that the row ran, so the
  // nickname is checked too.
  SecCertificate* renamed = Root(&db.db, cert("Digital Signature Trust Co. Global CA 3"));
  ASSERT_NE(renamed, nullptr);
  EXPECT_STREQ(renamed->nickname, "Digital Signature Trust Co. Global CA 3");
  SCERT_Release(renamed);
}

TEST_F(Roots, ACurrentDatabaseIsLeftAlone) {
  Db db(pki->dir());
  int gte = kBuiltinRoots[RowOf("GTE CyberTrust Root 2")].cert;
  SecCertificate* c = Root(&db.db, gte);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(SCERTDB_DeletePermanent(c), 0);
  SCERT_Release(c);
  const SecTrustWords mine = {0, 0, 0};
  int thawte = kBuiltinRoots[RowOf("Thawte Server CA")].cert;
  c = Root(&db.db, thawte);
  ASSERT_EQ(SCERTDB_ChangeTrust(&db.db, c, &mine), 0);
  SCERT_Release(c);
  ASSERT_EQ(SCERTDB_UpdateRoots(&db.db), 0);
  c = Root(&db.db, gte);
  // Null and a certificate that isn't permanent both count as still deleted.
  EXPECT_FALSE(c && c->permanent);
  SCERT_Release(c);
  EXPECT_TRUE(Same(TrustOf(&db.db, thawte), mine));
}

TEST(RootsShipped, WithoutCertificateBytesNothingIsAddedOrMarked) {
  cvtest::TempDir dir{"cvroots"};
  Db db(dir.path());
  // A recorded 22 would make the empty database look current, and later merges would then add
  // nothing.
  EXPECT_EQ(SCERTDB_GetContentVersion(&db.db), 0);
  int count = 0;
  SCERTDB_ForEachCert(
      &db.db, [](SecCertificate*, void* n) { return ++*static_cast<int*>(n), 0; }, &count);
  EXPECT_EQ(count, 0);
  // Ties the 22 expected by these tests to the last table row; a newer row means changing both.
  EXPECT_EQ(kBuiltinRoots[SCERTDB_ROOT_ROWS - 1].contentVersion, 22);
}

}  // namespace
