// PKCS #12 files between openssl and the built-in token: what
// `openssl pkcs12 -export -legacy` writes imports here (key on the token,
// certificates in the database), and what we export passes `openssl pkcs12
// -info` and reads back here. The policy table and the PFX sniffing rule
// are checked on their own.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <cstring>

#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/ssl/pkcs7.h"
#include "security/token/p11wrap.h"
#include "security/token/secpbe.h"
#include "security/token/secrand.h"
#include "security/token/tokendb.h"

using namespace certtest;

namespace {

// The front end's temporary store, in memory.
struct Store {
  std::string bytes;
  size_t at = 0;
  int opens[2] = {0, 0};
  static int Open(void* arg, int phase) {
    auto* s = static_cast<Store*>(arg);
    s->opens[phase]++;
    if (phase == 0) s->bytes.clear();
    s->at = 0;
    return 0;
  }
  static void Close(void*, int) {}
  static int Read(void* arg, uint8_t* buf, int len) {
    auto* s = static_cast<Store*>(arg);
    size_t n = std::min(size_t(len), s->bytes.size() - s->at);
    std::memcpy(buf, s->bytes.data() + s->at, n);
    s->at += n;
    return int(n);
  }
  static int Write(void* arg, const uint8_t* data, int len) {
    static_cast<Store*>(arg)->bytes.append(reinterpret_cast<const char*>(data), size_t(len));
    return len;
  }
};

struct Answer {
  const char* nickname = nullptr;
  bool cancel = false;
  int asked = 0;
};
Answer gAnswer;
SecDatum* Collide(SecDatum*, int* cancel, void*) {
  gAnswer.asked++;
  if (gAnswer.cancel) {
    *cancel = 1;
    return nullptr;
  }
  if (!gAnswer.nickname) return nullptr;
  SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(gAnswer.nickname)),
                   uint32_t(std::strlen(gAnswer.nickname))};
  return SDATUM_Clone(&text);
}

void Collect(void* arg, const uint8_t* data, uint32_t len) {
  static_cast<std::string*>(arg)->append(reinterpret_cast<const char*>(data), len);
}

const char* kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign";
const char* kUser = "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth";

struct Pkcs12 : ::testing::Test {
  Pki pki;
  std::unique_ptr<Db> db;
  SecKeyDB* keys = nullptr;
  const SecTokenDatabase* before = nullptr;
  SecSlot* slot = nullptr;

  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    SRAND_EnsureGlobal();
    ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", kCa));
    ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2, kUser,
                          {"-days", "365", "-sha1"}));
    ASSERT_TRUE(pki.Issue("bob", "/O=Example/CN=Bob", "ca", 3, kUser, {"-days", "365", "-sha1"}));
    db = std::make_unique<Db>(pki.dir());
    keys = SKEYDB_OpenFixed(0, pki.Path("key3.db").c_str());
    ASSERT_NE(keys, nullptr);
    SKEYDB_SetDefault(keys);
    before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    slot = P11W_InternalKeySlot();
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(P11W_InitUserPassword(slot, "", "token pw"), 0);
    ASSERT_EQ(P11W_Login(slot, "token pw"), 0);
    SPKCS12_ResetPolicyForTest();
    SPKCS12_ApplyPolicy();
  }
  void TearDown() override {
    // The built-in token outlives its module list: log out so that the
    // next test (in a repeated run) can set its password afresh.
    if (slot) P11W_Logout(slot);
    if (slot) P11W_ReleaseSlot(slot);
    P11W_ShutdownModuleListForTest();
    P11W_SetTokenDatabase(before);
    SKEYDB_SetDefault(nullptr);
    SKEYDB_Close(keys);
    db.reset();
    SPKCS12_ResetPolicyForTest();
    gAnswer = {};
  }
  std::string Export(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> a = {"pkcs12",
                                  "-export",
                                  "-legacy",
                                  "-in",
                                  pki.Path("alice.pem"),
                                  "-inkey",
                                  pki.Path("alice.key"),
                                  "-name",
                                  "Alice Key",
                                  "-passout",
                                  "pass:p12 secret",
                                  "-out",
                                  pki.Path("a.p12")};
    a.insert(a.end(), extra.begin(), extra.end());
    EXPECT_TRUE(pki.Run(a));
    return cvtest::ReadFile(pki.Path("a.p12"));
  }
  // The whole import; the first failing step's error, 0 when imported.
  int32_t Import(const std::string& file, const char* password = "p12 secret", size_t step = 100) {
    SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(password)), uint32_t(std::strlen(password))};
    SecDatum bmp = {};
    EXPECT_EQ(SPKCS12_ConvertUcs2(nullptr, &bmp, &text, 1, 1), 0);
    Store store;
    SecP12Decoder* d = SPKCS12_DecoderStart(&bmp, nullptr, nullptr, Store::Open, Store::Close, Store::Read,
                                            Store::Write, &store, SPKCS12_ConvertUcs2);
    SDATUM_WipeRelease(&bmp, 0);
    if (!d) return SERR_Get();
    int rc = 0;
    for (size_t at = 0; rc == 0 && at < file.size(); at += step)
      rc = SPKCS12_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(file.data()) + at,
                                 uint32_t(std::min(step, file.size() - at)));
    if (rc == 0) rc = SPKCS12_VerifyIntegrity(d);
    if (rc == 0) rc = SPKCS12_ValidateBags(d, Collide);
    if (rc == 0) rc = SPKCS12_ImportBags(d);
    int32_t error = rc == 0 ? 0 : SERR_Get();
    SPKCS12_DecoderDestroy(d);
    return error;
  }
  bool HasAlice(const char* nickname = "Alice Key") {
    SecCertificate* c = SCERTDB_LookupByNickname(&db->db, nickname);
    if (!c) return false;
    SecPrivateKey* key = P11W_FindPrivateKeyOfCert(c, nullptr);
    SCERT_Release(c);
    if (key) P11W_FreePrivateKey(key);
    return key != nullptr;
  }
};

TEST_F(Pkcs12, AFileFromOpensslImportsOnceAndNoMore) {
  std::string file = Export({"-certfile", pki.Path("ca.pem")});
  ASSERT_EQ(SPKCS12_LooksLikePfx(reinterpret_cast<const uint8_t*>(file.data()), 2, file.size()), 1);
  EXPECT_EQ(Import(file), 0) << SERR_Get();
  EXPECT_TRUE(HasAlice());
  // The root came along, without a key.
  std::vector<uint8_t> root = pki.Der("ca");
  SecDatum r = Item(root);
  SecCertificate* ca = SCERTDB_LookupByDer(&db->db, &r);
  ASSERT_NE(ca, nullptr);
  EXPECT_TRUE(ca->permanent);
  SCERT_Release(ca);
  // All of it is here now.
  EXPECT_EQ(Import(file, "p12 secret", 1), SECERR_PKCS12_DUPLICATE_DATA);
}

// Files of the earlier draft form, written by a helper from the format's
// two layouts: layout A with its MAC and privacy key over either byte
// order of the password, layout B with its own MAC construction; only
// SHA-1 MACs, and nothing stored from a file that fails.
TEST_F(Pkcs12, DraftFormFilesOfBothLayoutsImport) {
  std::string python = cvtest::FindProgram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  auto draft = [&](const std::string& layout, const std::string& who, const std::string& order, const std::string& nick,
                   const std::string& mac = "sha1") {
    std::string out = pki.Path(who + layout + order + mac + ".p12");
    std::string log;
    EXPECT_EQ(cvtest::RunCommand({python, std::string(CV_SOURCE_DIR) + "/security/ssl/tests/p12draft.py", layout,
                                  pki.Path(who + ".pem"), pki.Path(who + ".key"), "draft pw", order, nick, out, mac},
                                 &log),
              0)
        << log;
    return cvtest::ReadFile(out);
  };
  auto import = [&](const std::string& file, const char* password = "draft pw") {
    SecDatum item = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(file.data())), uint32_t(file.size())};
    SecDatum pw = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(password)), uint32_t(std::strlen(password))};
    SERR_Set(0);
    return SPKCS12_ImportDraft(&item, &pw, Collide, nullptr, SPKCS12_ConvertUcs2, nullptr) == 0 ? 0 : SERR_Get();
  };
  SPKCS12_EnableCipher(0x20012, 1);
  std::string bigEndian = draft("A", "alice", "be", "Alice Draft");
  ASSERT_FALSE(bigEndian.empty());
  // Not the current form: its decoder refuses the file, which the front
  // end's sniffing still takes for a PFX.
  EXPECT_NE(Import(bigEndian, "draft pw"), 0);
  EXPECT_EQ(SPKCS12_LooksLikePfx(reinterpret_cast<const uint8_t*>(bigEndian.data()), 2, bigEndian.size()), 1);
  EXPECT_EQ(import(bigEndian, "wrong pw"), SECERR_PKCS12_INVALID_MAC);
  EXPECT_EQ(import(draft("A", "alice", "be", "Alice Draft", "md5")), SECERR_PKCS12_UNSUPPORTED_MAC_ALGORITHM);
  EXPECT_FALSE(HasAlice("Alice Draft"));
  EXPECT_EQ(import(bigEndian), 0) << SERR_Get();
  EXPECT_TRUE(HasAlice("Alice Draft"));
  EXPECT_EQ(import(bigEndian), SECERR_PKCS12_DUPLICATE_DATA);

  // The little-endian password of the first writers, layout B's PrintableString
  // nickname and key bag inside the safe.
  EXPECT_EQ(import(draft("A", "bob", "le", "Bob Little")), 0) << SERR_Get();
  EXPECT_TRUE(HasAlice("Bob Little"));
  ASSERT_TRUE(pki.Issue("carol", "/O=Example/CN=Carol", "ca", 4, kUser, {"-days", "365", "-sha1"}));
  EXPECT_EQ(import(draft("B", "carol", "be", "Carol Old"), "wrong pw"), SECERR_PKCS12_INVALID_MAC);
  EXPECT_EQ(import(draft("B", "carol", "be", "Carol Old")), 0) << SERR_Get();
  EXPECT_TRUE(HasAlice("Carol Old"));

  // Neither layout.
  std::string junk = "\x30\x03\x02\x01\x03";
  EXPECT_EQ(import(junk), SECERR_PKCS12_DECODING_PFX);
  std::string cut = bigEndian.substr(0, bigEndian.size() - 1);
  EXPECT_EQ(import(cut), SECERR_PKCS12_DECODING_PFX);
}

TEST_F(Pkcs12, BadFilesStoreNothing) {
  std::string file = Export();
  // Wrong password: the safes do not decrypt or the MAC does not match.
  int32_t wrong = Import(file, "not it");
  EXPECT_TRUE(wrong == SECERR_PKCS12_PRIVACY_PASSWORD_INCORRECT || wrong == SECERR_PKCS12_INVALID_MAC) << wrong;
  EXPECT_FALSE(HasAlice());
  // One byte of the MAC changed.
  std::string tampered = file;
  tampered[tampered.size() - 30] ^= 1;
  EXPECT_NE(Import(tampered), 0);
  EXPECT_FALSE(HasAlice());
  // Truncated.
  EXPECT_NE(Import(file.substr(0, file.size() / 2)), 0);
  EXPECT_FALSE(HasAlice());
  // A key without its certificate.
  EXPECT_EQ(Import(Export({"-nocerts"})), SECERR_PKCS12_UNABLE_TO_IMPORT_KEY);
  EXPECT_FALSE(HasAlice());
  // Nothing is stored from a file whose integrity was not checked.
  {
    SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("p12 secret")), 10}, bmp = {};
    ASSERT_EQ(SPKCS12_ConvertUcs2(nullptr, &bmp, &text, 1, 1), 0);
    Store store;
    SecP12Decoder* d = SPKCS12_DecoderStart(&bmp, nullptr, nullptr, Store::Open, Store::Close, Store::Read,
                                            Store::Write, &store, SPKCS12_ConvertUcs2);
    SDATUM_WipeRelease(&bmp, 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(SPKCS12_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size())), 0);
    ASSERT_EQ(SPKCS12_ValidateBags(d, Collide), 0);
    EXPECT_EQ(SPKCS12_ImportBags(d), -1);
    EXPECT_EQ(SERR_Get(), SECERR_PKCS12_INVALID_MAC);
    SPKCS12_DecoderDestroy(d);
    EXPECT_FALSE(HasAlice());
  }
  // The policy forbids the certificates' 40-bit RC2.
  SPKCS12_EnableCipher(0x20001, 0);
  EXPECT_EQ(Import(file), SECERR_DECRYPTION_DISALLOWED);
  EXPECT_FALSE(HasAlice());
}

// The MAC's iteration count runs the key derivation that many times: one
// past the bound is refused before any hashing (2^32 - 1 would take hours).
TEST_F(Pkcs12, AMacIterationCountPastTheBoundIsRefused) {
  std::string file = Export();
  // openssl ends the file with the MAC data: SEQUENCE {DigestInfo (33
  // bytes), salt (8 bytes), INTEGER 2048}, inside the PFX SEQUENCE.
  const std::string tail("\x02\x02\x08\x00", 4);
  ASSERT_EQ(file.compare(file.size() - 4, 4, tail), 0);
  size_t mac = file.size() - 51;
  ASSERT_EQ(file.compare(mac, 2, "\x30\x31"), 0);
  ASSERT_EQ(file.compare(0, 2, "\x30\x82"), 0);
  // 2,000,000: three bytes of count, one more than the file had.
  std::string patched = file.substr(0, file.size() - 4) + std::string("\x02\x03\x1e\x84\x80", 5);
  patched[mac + 1] = 0x32;
  size_t outer = ((uint8_t(file[2]) << 8) | uint8_t(file[3])) + 1;
  patched[2] = char(outer >> 8), patched[3] = char(outer & 0xff);
  EXPECT_EQ(Import(patched), SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  EXPECT_FALSE(HasAlice());
  EXPECT_EQ(Import(file), 0);
}

TEST_F(Pkcs12, ATakenNicknameIsAskedForAndCancelChangesNothing) {
  // Bob is stored as "Alice Key" already.
  std::vector<uint8_t> der = pki.Der("bob");
  SecDatum d = Item(der);
  SecCertificate* bob = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  ASSERT_NE(bob, nullptr);
  SecTrustWords t = {0, 0, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(bob, "Alice Key", &t), 0);
  SCERT_Release(bob);
  std::string file = Export();
  gAnswer.cancel = true;
  EXPECT_EQ(Import(file), SECERR_USER_CANCELLED);
  EXPECT_EQ(gAnswer.asked, 1);
  gAnswer = {};
  gAnswer.nickname = "Alice Too";
  EXPECT_EQ(Import(file), 0);
  EXPECT_TRUE(HasAlice("Alice Too"));
}

TEST_F(Pkcs12, WhatWeExportOpensslReadsAndSoDoWe) {
  ASSERT_EQ(Import(Export({"-certfile", pki.Path("ca.pem")})), 0);
  SecCertificate* alice = SCERTDB_LookupByNickname(&db->db, "Alice Key");
  ASSERT_NE(alice, nullptr);
  for (bool encrypted : {true, false}) {
    // Every cipher off: the certificates go into the clear safe.
    SPKCS12_ResetPolicyForTest();
    if (encrypted) SPKCS12_EnableCipher(0x20001, 1);
    SecP12ExportContext* cx = SPKCS12_ExportStart(SPKCS12_ConvertUcs2, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(cx, nullptr);
    std::string pw = "out pw";
    SecDatum password = {0, reinterpret_cast<uint8_t*>(pw.data()), uint32_t(pw.size())};
    ASSERT_EQ(SPKCS12_SetPasswordIntegrity(cx, &password, SOID_SHA1), 0);
    SecP12Safe* keySafe = SPKCS12_NewUnencryptedSafe(cx);
    SecP12Safe* certSafe = SPKCS12_AnyCipherEnabled() ? SPKCS12_NewPasswordPrivacySafe(cx, &password, 132) : keySafe;
    ASSERT_NE(certSafe, nullptr);
    ASSERT_EQ(SPKCS12_AddCertAndKey(cx, certSafe, nullptr, alice, &db->db, keySafe, nullptr, 1, &password, 129), 0)
        << SERR_Get();
    std::string file;
    ASSERT_EQ(SPKCS12_Encode(cx, Collect, &file), 0) << SERR_Get();
    SPKCS12_ExportEnd(cx);
    cvtest::WriteFile(pki.Path("ours.p12"), file);
    std::string out;
    EXPECT_TRUE(pki.Run({"pkcs12", "-legacy", "-info", "-in", pki.Path("ours.p12"), "-passin", "pass:out pw",
                         "-passout", "pass:x", "-out", pki.Path("ours.pem")},
                        &out))
        << out;
    std::string pem = cvtest::ReadFile(pki.Path("ours.pem"));
    EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    EXPECT_NE(pem.find("friendlyName: Alice Key"), std::string::npos) << pem;
    EXPECT_NE(pem.find("BEGIN CERTIFICATE"), std::string::npos);
    // pbeWithSHAAnd40BitRC2-CBC and pbeWithSHAAnd3-KeyTripleDES-CBC.
    const std::string rc2 = "\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x01\x06";
    const std::string des3 = "\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x01\x03";
    EXPECT_EQ(encrypted, file.find(rc2) != std::string::npos);
    EXPECT_NE(file.find(des3), std::string::npos);
    // Back here: everything is present already.
    SPKCS12_EnableCipher(0x20001, 1);
    EXPECT_EQ(Import(file, "out pw"), SECERR_PKCS12_DUPLICATE_DATA);
  }
  // In one call, the key shrouded in its own safe.
  std::string pw = "item pw";
  SecDatum password = {0, reinterpret_cast<uint8_t*>(pw.data()), uint32_t(pw.size())};
  SecDatum* item = SPKCS12_ExportToItem(SPKCS12_ConvertUcs2, nullptr, nullptr, alice, nullptr, &db->db, &password, 1,
                                        129, 1, 132, SOID_SHA1, nullptr);
  ASSERT_NE(item, nullptr) << SERR_Get();
  cvtest::WriteFile(pki.Path("item.p12"), std::string(reinterpret_cast<char*>(item->data), item->len));
  EXPECT_EQ(Import(std::string(reinterpret_cast<char*>(item->data), item->len), "item pw"),
            SECERR_PKCS12_DUPLICATE_DATA);
  SDATUM_WipeRelease(item, 1);
  EXPECT_TRUE(pki.Run({"pkcs12", "-legacy", "-in", pki.Path("item.p12"), "-passin", "pass:item pw", "-nokeys", "-out",
                       pki.Path("item.pem")}));
  SCERT_Release(alice);
}

// The element of a DER SEQUENCE body at index, header included.
std::string Element(const std::string& der, size_t index) {
  size_t at = 0;
  for (size_t i = 0;; i++) {
    if (at + 2 > der.size()) return {};
    size_t hs = 2, len = uint8_t(der[at + 1]);
    if (len & 0x80) {
      size_t n = len & 0x7f;
      len = 0;
      for (size_t k = 0; k < n; k++) len = (len << 8) | uint8_t(der[at + 2 + k]);
      hs += n;
    }
    if (i == index) return der.substr(at, hs + len);
    at += hs + len;
  }
}
// The body of one DER element.
std::string Body(const std::string& tlv) {
  size_t hs = 2, len = uint8_t(tlv[1]);
  if (len & 0x80) hs += len & 0x7f;
  return tlv.substr(hs);
}

// The two ways of putting bags into a file that the front end does not use:
// a safe-contents bag inside a safe, and a safe enveloped for certificates.
// Each file passes openssl and reads back here; a clear key goes only into
// an encrypted safe.
TEST_F(Pkcs12, NestedBagsClearKeysAndEnvelopedSafes) {
  ASSERT_EQ(Import(Export({"-certfile", pki.Path("ca.pem")})), 0);
  SecCertificate* alice = SCERTDB_LookupByNickname(&db->db, "Alice Key");
  ASSERT_NE(alice, nullptr);
  std::string pw = "out pw";
  SecDatum password = {0, reinterpret_cast<uint8_t*>(pw.data()), uint32_t(pw.size())};
  // openssl pkcs12 -info tells what it found on its standard error; it
  // fails when the MAC does not verify.
  auto Info = [&](const std::string& file, const std::string& pemOut, std::string* out) {
    int rc = cvtest::RunCommand(
        {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", cvtest::FindProgram("openssl"), "pkcs12", "-info", "-in",
         pki.Path(file), "-passin", "pass:out pw", "-nodes", "-out", pki.Path(pemOut)},
        out);
    return rc == 0;
  };
  auto Write = [&](SecP12ExportContext* cx, const std::string& name) {
    std::string file;
    EXPECT_EQ(SPKCS12_Encode(cx, Collect, &file), 0) << SERR_Get();
    SPKCS12_ExportEnd(cx);
    cvtest::WriteFile(pki.Path(name), file);
    return file;
  };
  // openssl's public key of a PEM key, to compare keys by.
  auto PublicKey = [&](const std::string& pem) {
    cvtest::WriteFile(pki.Path("k.pem"), pem);
    EXPECT_TRUE(pki.Run({"pkey", "-in", pki.Path("k.pem"), "-pubout", "-out", pki.Path("k.pub")}));
    return cvtest::ReadFile(pki.Path("k.pub"));
  };
  const std::string alicePublic = PublicKey(cvtest::ReadFile(pki.Path("alice.key")));
  ASSERT_FALSE(alicePublic.empty());

  // A clear key refused in a clear safe, nested or not, leaves nothing
  // behind: the certificates are taken back too.
  {
    SecP12ExportContext* cx = SPKCS12_ExportStart(SPKCS12_ConvertUcs2, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(cx, nullptr);
    SecP12Safe* clear = SPKCS12_NewUnencryptedSafe(cx);
    SecP12SafeContents* inner = SPKCS12_AddNestedSafeContents(cx, clear, nullptr);
    ASSERT_NE(inner, nullptr);
    SecP12SafeContents* innerSafe = SPKCS12_AddNestedSafeContents(cx, nullptr, inner);
    ASSERT_NE(innerSafe, nullptr);
    EXPECT_EQ(SPKCS12_AddCertAndKey(cx, clear, nullptr, alice, &db->db, clear, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(SERR_Get(), SECERR_PKCS12_UNABLE_TO_EXPORT_KEY);
    EXPECT_EQ(SPKCS12_AddCertAndKey(cx, nullptr, innerSafe, alice, &db->db, nullptr, innerSafe, 0, nullptr, 0), -1);
    EXPECT_EQ(SERR_Get(), SECERR_PKCS12_UNABLE_TO_EXPORT_KEY);
    std::string file;
    ASSERT_EQ(SPKCS12_Encode(cx, Collect, &file), 0);
    SPKCS12_ExportEnd(cx);
    EXPECT_EQ(file.find(std::string(reinterpret_cast<char*>(alice->derCert.data), alice->derCert.len)),
              std::string::npos);
  }

  // Certificates and a clear key in a safe-contents bag of a 3DES safe,
  // two levels down.
  SPKCS12_EnableCipher(0x20012, 1);
  {
    SecP12ExportContext* cx = SPKCS12_ExportStart(SPKCS12_ConvertUcs2, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(cx, nullptr);
    ASSERT_EQ(SPKCS12_SetPasswordIntegrity(cx, &password, SOID_SHA1), 0);
    SecP12Safe* safe = SPKCS12_NewPasswordPrivacySafe(cx, &password, 129);
    ASSERT_NE(safe, nullptr);
    SecP12SafeContents* outer = SPKCS12_AddNestedSafeContents(cx, safe, nullptr);
    SecP12SafeContents* inner = SPKCS12_AddNestedSafeContents(cx, nullptr, outer);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(SPKCS12_AddCertAndKey(cx, nullptr, outer, alice, &db->db, nullptr, inner, 0, nullptr, 0), 0)
        << SERR_Get();
    Write(cx, "nested.p12");
    std::string out;
    ASSERT_TRUE(Info("nested.p12", "nested.pem", &out)) << out;
    EXPECT_NE(out.find("Safe Contents bag"), std::string::npos) << out;
    EXPECT_NE(out.find("Key bag"), std::string::npos) << out;
    EXPECT_EQ(out.find("Shrouded Keybag"), std::string::npos) << out;
    std::string pem = cvtest::ReadFile(pki.Path("nested.pem"));
    size_t key = pem.find("-----BEGIN PRIVATE KEY-----");
    ASSERT_NE(key, std::string::npos) << pem;
    EXPECT_EQ(PublicKey(pem.substr(key)), alicePublic);
    EXPECT_NE(pem.find("friendlyName: Alice Key"), std::string::npos) << pem;
    // Two certificates: Alice and her root.
    EXPECT_NE(pem.find("BEGIN CERTIFICATE", pem.find("BEGIN CERTIFICATE") + 1), std::string::npos) << pem;
    EXPECT_EQ(Import(cvtest::ReadFile(pki.Path("nested.p12")), "out pw"), SECERR_PKCS12_DUPLICATE_DATA);
  }

  // A safe enveloped for Alice and Bob: openssl checks the MAC and passes
  // the safe over; either recipient's key opens it, and the bags are
  // Alice's.
  {
    std::vector<uint8_t> rootDer = pki.Der("ca");
    SecDatum r = Item(rootDer);
    SecCertificate* ca = SCERTDB_LookupByDer(&db->db, &r);
    ASSERT_NE(ca, nullptr);
    SecTrustWords t = {0x18, 0x18, 0x18};
    ASSERT_EQ(SCERTDB_ChangeTrust(&db->db, ca, &t), 0);
    SCERT_Release(ca);
    std::vector<uint8_t> bobDer = pki.Der("bob");
    SecDatum b = Item(bobDer);
    SecCertificate* bob = SCERTDB_ImportTempCert(&db->db, &b, nullptr, 0, 1);
    ASSERT_NE(bob, nullptr);
    SecP12ExportContext* cx = SPKCS12_ExportStart(SPKCS12_ConvertUcs2, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(cx, nullptr);
    SecCertificate* none[] = {nullptr};
    EXPECT_EQ(SPKCS12_NewPublicKeyPrivacySafe(cx, &db->db, alice, none, SOID_DES_EDE3_CBC, 0), nullptr);
    SecCertificate* recipients[] = {bob, nullptr};
    ASSERT_EQ(SPKCS12_SetPasswordIntegrity(cx, &password, SOID_SHA1), 0);
    SecP12Safe* safe = SPKCS12_NewPublicKeyPrivacySafe(cx, &db->db, alice, recipients, SOID_DES_EDE3_CBC, 0);
    ASSERT_NE(safe, nullptr) << SERR_Get();
    ASSERT_EQ(SPKCS12_AddCertAndKey(cx, safe, nullptr, alice, &db->db, safe, nullptr, 0, nullptr, 0), 0) << SERR_Get();
    std::string file = Write(cx, "enveloped.p12");
    SCERT_Release(bob);
    std::string out;
    EXPECT_TRUE(Info("enveloped.p12", "enveloped.pem", &out)) << out;
    // Here the PKCS #12 cipher policy, which has password-based ciphers
    // only, keeps such a safe closed.
    EXPECT_EQ(Import(file, "out pw"), SECERR_DECRYPTION_DISALLOWED);
    EXPECT_NE(out.find("MAC: sha1"), std::string::npos) << out;
    // PFX { version, authSafe { type, [0] { OCTET STRING { safes } } }, mac }.
    std::string authSafe = Element(Body(Element(file, 0)), 1);
    std::string envelope = Element(Body(Body(Body(Element(Body(authSafe), 1)))), 0);
    ASSERT_FALSE(envelope.empty());
    cvtest::WriteFile(pki.Path("safe.der"), envelope);
    for (std::string who : {"alice", "bob"}) {
      ASSERT_TRUE(pki.Run({"cms", "-decrypt", "-inform", "DER", "-in", pki.Path("safe.der"), "-recip",
                           pki.Path(who + ".pem"), "-inkey", pki.Path(who + ".key"), "-out", pki.Path("bags.der")}))
          << who;
      std::string bags = cvtest::ReadFile(pki.Path("bags.der"));
      EXPECT_NE(bags.find(std::string(reinterpret_cast<char*>(alice->derCert.data), alice->derCert.len)),
                std::string::npos)
          << who;
      // The key bag's PrivateKeyInfo.
      const std::string keyBag = "\x06\x0b\x2a\x86\x48\x86\xf7\x0d\x01\x0c\x0a\x01\x01";
      std::string bag;
      for (size_t i = 0; !(bag = Element(Body(bags), i)).empty(); i++)
        if (Body(bag).rfind(keyBag, 0) == 0) break;
      ASSERT_FALSE(bag.empty()) << who;
      cvtest::WriteFile(pki.Path("key.der"), Body(Element(Body(bag), 1)));
      ASSERT_TRUE(
          pki.Run({"pkey", "-inform", "DER", "-in", pki.Path("key.der"), "-pubout", "-out", pki.Path("k.pub")}));
      EXPECT_EQ(cvtest::ReadFile(pki.Path("k.pub")), alicePublic) << who;
    }
  }
  SCERT_Release(alice);
}

int AllowAll(const SecAlgorithmIdentifier*, SecSymKey*) { return 1; }

// With the key on the built-in token every content cipher decrypts here,
// and the imported key signs.
TEST_F(Pkcs12, AnImportedKeyReadsAndSignsMessages) {
  ASSERT_EQ(Import(Export()), 0);
  const std::string body = "Hello, Alice.\r\n";
  cvtest::WriteFile(pki.Path("body.txt"), body);
  for (std::string cipher : {"-des3", "-des", "-rc2-40", "-rc2-64", "-rc2-128"}) {
    ASSERT_TRUE(pki.Run({"smime", "-provider", "legacy", "-provider", "default", "-encrypt", cipher, "-binary", "-in",
                         pki.Path("body.txt"), "-outform", "DER", "-out", pki.Path("env.der"), pki.Path("alice.pem")}));
    std::string der = cvtest::ReadFile(pki.Path("env.der"));
    SecDatum item = {0, reinterpret_cast<uint8_t*>(der.data()), uint32_t(der.size())};
    std::string content;
    SecPkcs7Info* info = SPKCS7_DecodeItem(&item, Collect, &content, nullptr, nullptr, nullptr, nullptr, AllowAll);
    ASSERT_NE(info, nullptr) << cipher << " " << SERR_Get();
    EXPECT_EQ(content, body) << cipher;
    int bits = cipher == "-des3" ? 168 : cipher == "-des" ? 56 : std::stoi(cipher.substr(5));
    EXPECT_EQ(SPKCS7_GetKeyLength(info), bits) << cipher;
    SPKCS7_Release(info);
  }
  // Signing checks the certificate: its root is trusted here.
  std::vector<uint8_t> root = pki.Der("ca");
  SecDatum r = Item(root);
  SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &r, nullptr, 0, 1);
  ASSERT_NE(ca, nullptr);
  SecTrustWords t = {0x18, 0x18, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(ca, "root", &t), 0);
  SCERT_Release(ca);
  SecCertificate* alice = SCERTDB_LookupByNickname(&db->db, "Alice Key");
  ASSERT_NE(alice, nullptr);
  SecPkcs7Info* info = SPKCS7_NewSigned(alice, SCERT_USAGE_EMAIL_SIGNER, &db->db, SOID_SHA1, nullptr, nullptr, nullptr);
  ASSERT_NE(info, nullptr) << SERR_Get();
  ASSERT_EQ(SPKCS7_AddCertificate(info, alice), 0);
  std::string der;
  SecPkcs7Encoder* e = SPKCS7_EncoderStart(info, Collect, &der, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(SPKCS7_EncoderUpdate(e, reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size())), 0);
  ASSERT_EQ(SPKCS7_EncoderFinish(e, nullptr, nullptr), 0) << SERR_Get();
  SPKCS7_Release(info);
  SCERT_Release(alice);
  cvtest::WriteFile(pki.Path("signed.der"), der);
  EXPECT_TRUE(pki.Run({"smime", "-verify", "-inform", "DER", "-in", pki.Path("signed.der"), "-CAfile",
                       pki.Path("ca.pem"), "-out", pki.Path("v.txt")}));
  EXPECT_EQ(cvtest::ReadFile(pki.Path("v.txt")), body);
}

TEST(Pkcs12Policy, TheTableAndItsChoices) {
  SPKCS12_ResetPolicyForTest();
  EXPECT_FALSE(SPKCS12_AnyCipherEnabled());
  EXPECT_EQ(SPKCS12_PreferredAlgorithm(), 0);
  EXPECT_EQ(SPKCS12_EnableCipher(0x2000A, 1), 0);
  EXPECT_EQ(SPKCS12_EnableCipher(0x20001, 1), 0);
  EXPECT_EQ(SPKCS12_EnableCipher(0x12345, 1), -1);
  EXPECT_EQ(SPKCS12_StrongestAlgorithm(), 132);  // RC4 does not count
  EXPECT_EQ(SPKCS12_PreferredAlgorithm(), 132);
  EXPECT_EQ(SPKCS12_SetPreferred(0x2000A), 0);
  EXPECT_EQ(SPKCS12_PreferredAlgorithm(), 127);
  EXPECT_EQ(SPKCS12_SetPreferred(0x1), -1);
  EXPECT_EQ(SPKCS12_PreferredAlgorithm(), 0);
  SecAlgorithmIdentifier* rc2 = SPBE_NewAlgorithmId(132, nullptr, 1);
  SecAlgorithmIdentifier* des3 = SPBE_NewAlgorithmId(129, nullptr, 1);
  EXPECT_TRUE(SPKCS12_CipherAllowed(rc2));
  EXPECT_FALSE(SPKCS12_CipherAllowed(des3));
  SPKCS12_ApplyPolicy();
  EXPECT_TRUE(SPKCS12_CipherAllowed(des3));
  SOID_FreeAlgorithmID(rc2, 1);
  SOID_FreeAlgorithmID(des3, 1);
  SPKCS12_ResetPolicyForTest();
}

TEST(Pkcs12Sniff, TheLengthByteMustFitTheFileSize) {
  struct Case {
    uint8_t first, second;
    uint64_t size;
    int looks;
  } cases[] = {
      {0x30, 0x00, 100, 1},  {0x30, 0x62, 100, 0},  {0x30, 0x81, 200, 1},  {0x30, 0x82, 200, 0},
      {0x30, 0x82, 3000, 1}, {0x30, 0x02, 3000, 1}, {0x31, 0x82, 3000, 0}, {0x30, 0x83, 70000, 1},
  };
  for (const Case& c : cases) {
    uint8_t b[2] = {c.first, c.second};
    EXPECT_EQ(SPKCS12_LooksLikePfx(b, 2, c.size), c.looks) << int(c.second) << " " << c.size;
  }
}

TEST(Pkcs12Names, Ucs2BothWays) {
  std::string s =
      "Gr\xc3\xbc\xc3\x9f"
      "e";
  SecDatum in = {0, reinterpret_cast<uint8_t*>(s.data()), uint32_t(s.size())}, bmp = {}, back = {};
  ASSERT_EQ(SPKCS12_ConvertUcs2(nullptr, &bmp, &in, 1, 1), 0);
  EXPECT_EQ(Hex(bmp), "0047007200fc00df00650000");
  ASSERT_EQ(SPKCS12_ConvertUcs2(nullptr, &back, &bmp, 0, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.len), s);
  SDATUM_Release(&bmp, 0);
  SDATUM_Release(&back, 0);
  ASSERT_EQ(SPKCS12_ConvertUcs2(nullptr, &bmp, &in, 1, 0), 0);
  EXPECT_EQ(Hex(bmp), "47007200fc00df0065000000");
  SDATUM_Release(&bmp, 0);
  // A name that is only its terminator, or nothing, is an empty text.
  uint8_t terminator[2] = {0, 0};
  for (SecDatum name : {SecDatum{0, terminator, 2}, SecDatum{0, nullptr, 0}}) {
    SecDatum text = {};
    ASSERT_EQ(SPKCS12_ConvertUcs2(nullptr, &text, &name, 0, 1), 0);
    EXPECT_EQ(text.len, 0u);
    SDATUM_Release(&text, 0);
  }
}

}  // namespace
