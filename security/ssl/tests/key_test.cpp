// Public keys of certificates: strength, parameter inheritance up a DSA
// chain, SPKI encoding, the MISSI layout, and signatures that must use the
// hash their algorithm names.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <cstring>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

using namespace certtest;

namespace {

// Takes keys from openssl certificates, hand-built DER and freshly generated pairs, and checks how
// they are decoded, measured, encoded again, copied and used. Small DER builders supply the shapes
// that need exact bytes, such as a DSA key without parameters or a truncated MISSI key. Every test
// gets a newly initialised module list, which the signing and verifying calls depend on. Objects
// the tests obtain are freed by hand, and the order of those frees is itself part of what the
// private key test checks.
struct Keys : ::testing::Test {
  Pki pki;
  void SetUp() override {
    if (!pki.ok()) GTEST_FAIL() << cvtest::MissingProgram("openssl", "openssl");
    // The shutdown comes first so that modules initialised earlier in the same process are not
    // carried into this test.
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
  }
  void TearDown() override { P11W_ShutdownModuleListForTest(); }
};

// The parameter is a non-const reference, so a caller needs a named vector and cannot pass the
// result of pki.Der directly. The caller releases the certificate.
SecCertificate* Decode(std::vector<uint8_t>& der) {
  SecDatum d = Item(der);
  return SCERT_DecodeDer(&d, 1, nullptr);
}

TEST_F(Keys, RsaStrengthDropsTheLeadingZero) {
  ASSERT_TRUE(pki.Root("ca", "/CN=Root"));
  std::vector<uint8_t> der = pki.Der("ca");
  SecCertificate* c = Decode(der);
  ASSERT_NE(c, nullptr);
  SecPublicKey* k = SKEY_PublicKeyOfCert(c);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->keyType, SKEY_RSA_KEY);
  // A DER INTEGER is signed, so a 1024-bit modulus with its top bit set gets a zero byte in front:
  // 1 + 128 = 129 bytes. The strength leaves that byte out and is 128.
  EXPECT_EQ(k->u.rsa.modulus.len, 129u);
  EXPECT_EQ(k->u.rsa.modulus.data[0], 0);
  EXPECT_EQ(SKEY_KeyStrength(k), 128);
  EXPECT_EQ(SKEY_KeyTypeOfSpki(&c->spki), SKEY_RSA_KEY);
  SecSpkiRecord* spki = SKEY_EncodeSpki(k);
  ASSERT_NE(spki, nullptr);
  SecPublicKey* again = SKEY_DecodeSpki(spki);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Hex(again->u.rsa.modulus), Hex(k->u.rsa.modulus));
  // 65537 needs no zero in front, because the top bit of its first byte is clear.
  EXPECT_EQ(Hex(again->u.rsa.publicExponent), "010001");
  SKEY_FreePublicKey(again);
  SKEY_FreeSpki(spki);
  SKEY_FreePublicKey(k);
  SCERT_Release(c);
}

TEST_F(Keys, DsaParametersComeFromUpToTwentyCertificatesUp) {
  // The algorithm has to be chosen before Key runs.
  pki.keyAlgorithm = "dsa";
  ASSERT_TRUE(pki.Key("dsa"));
  std::vector<uint8_t> full = pki.Spki("dsa");
  // The same key without its parameters.
  SecDatum fd = Item(full);
  SecSpkiRecord* parsed = SKEY_DecodeSpkiDer(&fd);
  ASSERT_NE(parsed, nullptr);
  // The length of a bit string counts bits, hence the division by 8, whereas the length of the
  // parameters below counts bytes. Both are copied out before parsed is freed.
  std::vector<uint8_t> bits(parsed->subjectPublicKey.data,
                            parsed->subjectPublicKey.data + parsed->subjectPublicKey.len / 8);
  std::vector<uint8_t> params(parsed->algorithm.parameters.data,
                              parsed->algorithm.parameters.data + parsed->algorithm.parameters.len);
  SKEY_FreeSpki(parsed);
  // An SPKI whose algorithm holds the DSA object identifier and nothing else. The 0 in front of
  // the key bits is the count of unused bits that a BIT STRING starts with.
  std::vector<uint8_t> bare =
      Tlv(0x30, Cat({Tlv(0x30, Tlv(0x06, {0x2a, 0x86, 0x48, 0xce, 0x38, 4, 1})), Tlv(0x03, Cat({{0}, bits}))}));
  auto name = [](int i) { return NameDer({{kCN, 0x13, "Level " + std::to_string(i)}}); };
  // Certificate i is issued by the name of certificate i + 1, and only the last one carries
  // parameters. With 20 certificates the search from the first still reaches them; with 21 they
  // lie one step too far. Each round has its own database, so the names of one chain cannot be
  // found in the other.
  for (int top : {20, 21}) {
    cvtest::TempDir dir("cvkeys");
    Db db(dir.path());
    std::vector<SecCertificate*> chain;
    for (int i = 1; i <= top; i++) {
      std::vector<uint8_t> der = HandCert(uint8_t(i), name(i + 1), name(i), i == top ? full : bare);
      SecDatum d = Item(der);
      chain.push_back(SCERTDB_ImportTempCert(&db.db, &d, nullptr, 0, 1));
      ASSERT_NE(chain.back(), nullptr);
    }
    SecPublicKey* k = SKEY_PublicKeyOfCert(chain[0]);
    if (top == 20) {
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->keyType, SKEY_DSA_KEY);
      // The inherited parameters are written into the certificate's own SPKI as well. When the
      // search fails, in the other branch, that field stays empty.
      EXPECT_EQ(Hex(chain[0]->spki.algorithm.parameters), Hex(params.data(), params.size()));
      // Whether the public value starts with a zero byte depends on the generated key, so the
      // expected strength is computed: 129 bytes with a leading zero give 128.
      EXPECT_EQ(SKEY_KeyStrength(k), int(k->u.dsa.publicValue.len) - (k->u.dsa.publicValue.data[0] == 0));
      // Encoded and decoded again: the same domain and value.
      SecSpkiRecord* spki = SKEY_EncodeSpki(k);
      ASSERT_NE(spki, nullptr);
      SecPublicKey* again = SKEY_DecodeSpki(spki);
      ASSERT_NE(again, nullptr);
      EXPECT_EQ(Hex(again->u.dsa.params.prime), Hex(k->u.dsa.params.prime));
      EXPECT_EQ(Hex(again->u.dsa.params.base), Hex(k->u.dsa.params.base));
      EXPECT_EQ(Hex(again->u.dsa.publicValue), Hex(k->u.dsa.publicValue));
      SKEY_FreePublicKey(again);
      SKEY_FreeSpki(spki);
    } else {
      EXPECT_EQ(k, nullptr);
      EXPECT_EQ(chain[0]->spki.algorithm.parameters.len, 0u);
    }
    // In the second round k is null here, so the free function has to accept null.
    SKEY_FreePublicKey(k);
    for (SecCertificate* c : chain) SCERT_Release(c);
  }
  // Self-signed without parameters: no key.
  cvtest::TempDir dir("cvkeys");
  Db db(dir.path());
  // Issuer and subject are the same name, so there is no certificate above to inherit from, and
  // the lookup has to end with null.
  std::vector<uint8_t> self = HandCert(1, name(1), name(1), bare);
  SecDatum d = Item(self);
  SecCertificate* c = SCERTDB_ImportTempCert(&db.db, &d, nullptr, 0, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SKEY_PublicKeyOfCert(c), nullptr);
  SCERT_Release(c);
}

TEST_F(Keys, MissiLayoutAndKeaOnlyKeys) {
  // version, KEA kind 1, key id, clearance, KEA privileges, KEA key; no DSS part.
  std::vector<uint8_t> bits = {0x01, 0x01, 1,    2,    3,    4,    5,    6,    7,   8,
                               0x84, 0x08, 0x81, 0x10, 0x00, 0x03, 0xAA, 0xBB, 0xCC};
  // Prime 7, subprime 5 and base 2 are small enough to recognise in the decoded fields. No
  // arithmetic is done with them in this test.
  std::vector<uint8_t> pqg = Tlv(0x30, Cat({Tlv(0x02, {7}), Tlv(0x02, {5}), Tlv(0x02, {2})}));
  std::vector<uint8_t> spkiDer =
      Tlv(0x30, Cat({Tlv(0x30, Cat({Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 2, 1, 1, 0x0c}), pqg})),
                     Tlv(0x03, Cat({{0}, bits}))}));
  SecDatum d = Item(spkiDer);
  SecSpkiRecord* spki = SKEY_DecodeSpkiDer(&d);
  ASSERT_NE(spki, nullptr);
  EXPECT_EQ(SKEY_KeyTypeOfSpki(spki), SKEY_KEA_KEY);
  SecPublicKey* k = SKEY_DecodeSpki(spki);
  ASSERT_NE(k, nullptr);
  // Each half of the key id is read with its highest byte first: 1, 2, 3, 4 become 0x01020304.
  EXPECT_EQ(k->u.fortezza.keyId[0], 0x01020304u);
  EXPECT_EQ(k->u.fortezza.keyId[1], 0x05060708u);
  // Clearance and privileges have no length in front. A byte with its top bit set is followed by
  // another, so 0x84 takes 0x08 with it and the field ends there.
  EXPECT_EQ(Hex(k->u.fortezza.clearance), "8408");
  EXPECT_EQ(Hex(k->u.fortezza.keaPrivileges), "8110");
  EXPECT_EQ(Hex(k->u.fortezza.keaKey), "aabbcc");
  // Without a DSS part, the DSS key and privileges are filled from the KEA ones, and both sets of
  // domain parameters come from the one sequence in the algorithm.
  EXPECT_EQ(Hex(k->u.fortezza.dssKey), "aabbcc");
  EXPECT_EQ(Hex(k->u.fortezza.dssPrivileges), "8110");
  EXPECT_EQ(Hex(k->u.fortezza.dssParams.prime), "07");
  EXPECT_EQ(Hex(k->u.fortezza.keaParams.base), "02");
  // The strength counts the bytes of the key. AA BB CC has no leading zero to drop, so it is 3.
  EXPECT_EQ(SKEY_KeyStrength(k), 3);
  SecPublicKey* copy = SKEY_CopyPublicKey(k);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Hex(copy->u.fortezza.keaKey), "aabbcc");
  SKEY_FreePublicKey(copy);
  SKEY_FreePublicKey(k);
  SKEY_FreeSpki(spki);
  // A length that runs past the key fails.
  std::vector<uint8_t> badBits = bits;
  // Index 15 is the low byte of the key length. It now claims 9 bytes where only 3 are left.
  badBits[15] = 0x09;
  std::vector<uint8_t> bad = Tlv(
      0x30, Cat({Tlv(0x30, Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 2, 1, 1, 0x0c})), Tlv(0x03, Cat({{0}, badBits}))}));
  SecDatum bd = Item(bad);
  spki = SKEY_DecodeSpkiDer(&bd);
  // The DER around the key is still well formed, so this step succeeds, and the bad length shows
  // only when the key itself is decoded.
  ASSERT_NE(spki, nullptr);
  EXPECT_EQ(SKEY_DecodeSpki(spki), nullptr);
  SKEY_FreeSpki(spki);

  // KEA-only: decoded as type 5, but no key type of an SPKI.
  std::vector<uint8_t> kea =
      Tlv(0x30, Cat({Tlv(0x30, Cat({Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 2, 1, 1, 0x16}), Tlv(0x04, {9, 9})})),
                     Tlv(0x03, {0, 0x11, 0x22})}));
  SecDatum kd = Item(kea);
  spki = SKEY_DecodeSpkiDer(&kd);
  ASSERT_NE(spki, nullptr);
  // The two functions differ on purpose here: the type lookup answers 0, yet decoding the same
  // SPKI below yields a key.
  EXPECT_EQ(SKEY_KeyTypeOfSpki(spki), 0);
  k = SKEY_DecodeSpki(spki);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->keyType, SKEY_KEA_ONLY_KEY);
  EXPECT_EQ(Hex(k->u.kea.publicValue), "1122");
  // The parameters are the content of the OCTET STRING, without its tag and length.
  EXPECT_EQ(Hex(k->u.kea.keaParams), "0909");
  SKEY_FreePublicKey(k);
  SKEY_FreeSpki(spki);
}

TEST_F(Keys, SignaturesUseTheHashTheirAlgorithmNames) {
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  ASSERT_TRUE(pki.Issue("sha1", "/CN=Sha", "ca", 2, "", {"-days", "30", "-sha1"}));
  ASSERT_TRUE(pki.Issue("md5", "/CN=Md", "ca", 3, "", {"-days", "30", "-md5"}));
  std::vector<uint8_t> caDer = pki.Der("ca"), shaDer = pki.Der("sha1"), mdDer = pki.Der("md5");
  SecCertificate* ca = Decode(caDer);
  SecCertificate* sha = Decode(shaDer);
  SecCertificate* md = Decode(mdDer);
  ASSERT_NE(md, nullptr);
  // One time serves every check, so the results cannot differ because of the date.
  int64_t now = SCERT_Now();
  EXPECT_EQ(SCERT_VerifySignedData(&sha->signedDer, &sha->signatureAlgorithm, &sha->signature, ca, now, nullptr), 0);
  EXPECT_EQ(SCERT_VerifySignedData(&md->signedDer, &md->signatureAlgorithm, &md->signature, ca, now, nullptr), 0);
  // The MD5 signature presented as SHA-1 with RSA.
  SecAlgorithmIdentifier relabelled = sha->signatureAlgorithm;
  // The error is cleared first, so that the code read afterwards must come from the call under
  // test.
  SERR_Set(0);
  // Signed bytes, signature and signer all belong together. Only the named hash is wrong, so
  // accepting this would mean that the algorithm identifier was ignored.
  EXPECT_EQ(SCERT_VerifySignedData(&md->signedDer, &relabelled, &md->signature, ca, now, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_SIGNATURE);
  // Another signer's key does not verify it.
  SERR_Set(0);
  EXPECT_EQ(SCERT_VerifySignedData(&sha->signedDer, &sha->signatureAlgorithm, &sha->signature, sha, now, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_SIGNATURE);
  SCERT_Release(ca);
  SCERT_Release(sha);
  SCERT_Release(md);
}

TEST_F(Keys, UsageRequirementsAndKeyUsage) {
  // eeKu and eeType are expected when the second argument of SCERT_UsageRequirements is 0, caKu
  // and caType when it is 1. bits and word are the trust flags for the usage and the trust word
  // they are looked up in.
  struct {
    int usage;
    uint32_t eeKu, eeType, caKu, caType, bits;
    int word;
  } table[] = {
      {0, 0x80, 0x80, 0x04, 0x04, 0x80, STRUST_WORD_SSL},
      {1, 0x4000, 0x40, 0x04, 0x04, 0x10, STRUST_WORD_SSL},
      {2, 0xC000, 0x40, 0x8004, 0x04, 0x210, STRUST_WORD_SSL},
      {4, 0x80, 0x20, 0x04, 0x02, 0x10, STRUST_WORD_EMAIL},
      {6, 0x80, 0x10, 0x04, 0x01, 0x10, STRUST_WORD_OBJECT_SIGNING},
      {8, 0x04, 0x07, 0x04, 0x07, 0x10, STRUST_WORD_SSL},
  };
  for (auto& k : table) {
    uint32_t ku = 0, type = 0, bits = 0;
    // No row expects -1, nor zero bits, so a call that reported success without writing its
    // results would be noticed.
    int word = -1;
    ASSERT_EQ(SCERT_UsageRequirements(k.usage, 0, &ku, &type), 0);
    EXPECT_EQ(ku, k.eeKu) << k.usage;
    EXPECT_EQ(type, k.eeType) << k.usage;
    ASSERT_EQ(SCERT_UsageRequirements(k.usage, 1, &ku, &type), 0);
    EXPECT_EQ(ku, k.caKu) << k.usage;
    EXPECT_EQ(type, k.caType) << k.usage;
    ASSERT_EQ(SCERT_UsageTrust(k.usage, &bits, &word), 0);
    EXPECT_EQ(bits, k.bits) << k.usage;
    EXPECT_EQ(word, k.word) << k.usage;
  }
  uint32_t ku, type;
  // A usage with no requirements is refused rather than answered with empty masks.
  EXPECT_EQ(SCERT_UsageRequirements(12, 0, &ku, &type), -1);

  // Key encipherment for an RSA key stands behind the request bit 0x4000.
  ASSERT_TRUE(pki.Root("ca", "/CN=Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign"));
  ASSERT_TRUE(pki.Issue("sig", "/CN=Signer", "ca", 2, "keyUsage=critical,digitalSignature"));
  std::vector<uint8_t> caDer = pki.Der("ca"), sigDer = pki.Der("sig");
  SecCertificate* ca = Decode(caDer);
  SecCertificate* sig = Decode(sigDer);
  ASSERT_NE(sig, nullptr);
  EXPECT_EQ(SCERT_CheckKeyUsage(sig, 0x80), 0);
  SERR_Set(0);
  // sig allows only digitalSignature. The plain request 0x80 passes, but 0x4000 becomes key
  // encipherment for its RSA key, which the certificate does not grant.
  EXPECT_EQ(SCERT_CheckKeyUsage(sig, 0x4000), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INADEQUATE_KEY_USAGE);
  EXPECT_EQ(SCERT_CheckKeyUsage(ca, 0x04), 0);
  EXPECT_EQ(SCERT_CheckCriticalKeyUsage(ca, SKU_CRL_SIGN), 0);
  EXPECT_EQ(SCERT_CheckCriticalKeyUsage(sig, SKU_CRL_SIGN), -1);
  EXPECT_EQ(SERR_Get(), SECERR_CERT_USAGES_INVALID);
  uint32_t kinds = 0;
  EXPECT_TRUE(SCERT_IsAuthority(ca, &kinds));
  // In the table above, 0x04 is the CA type for SSL and 0x02 the one for email. The root counts as
  // both, but not as the 0x01 of object signing.
  EXPECT_EQ(kinds, 0x06u);
  EXPECT_FALSE(SCERT_IsAuthority(sig, &kinds));
  // A permanent certificate's authority kinds come from its trust.
  SecTrustWords t = {0, 0, 0x08};
  sig->permanent = 1;
  sig->trust = &t;
  EXPECT_TRUE(SCERT_IsAuthority(sig, &kinds));
  EXPECT_EQ(kinds, 0x01u);
  // t is a local variable that sig only borrows, so both fields are put back before SCERT_Release
  // sees the certificate.
  sig->trust = nullptr;
  sig->permanent = 0;
  SCERT_Release(ca);
  SCERT_Release(sig);
}

}  // namespace

namespace {

TEST_F(Keys, GeneratedKeysCopyAndGiveTheirPublicHalf) {
  SecPublicKey* pub = nullptr;
  SecPrivateKey* key = SKEY_GenerateRsaKeyPair(1024, &pub, nullptr);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(pub, nullptr);
  SecPublicKey* read = SKEY_PublicKeyOfPrivateKey(key);
  ASSERT_NE(read, nullptr);
  // One modulus may carry a leading zero that the other lacks, so only the tail is compared: with
  // 258 and 256 hex digits, the first two are skipped. read must not be the longer one, or the
  // subtraction wraps and substr throws.
  EXPECT_EQ(Hex(read->u.rsa.modulus),
            Hex(pub->u.rsa.modulus).substr(Hex(pub->u.rsa.modulus).size() - Hex(read->u.rsa.modulus).size()));
  EXPECT_EQ(SKEY_KeyStrength(read), 128);
  // An owned key's copy is an object of its own, which outlives the
  // original; a borrowed key's copy names the same object.
  SecPrivateKey* copy = SKEY_CopyPrivateKey(key);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->objectID, key->objectID);
  EXPECT_EQ(copy->owner, 1);
  // With owner at 0, key acts as a borrowed key for the next copy. It must be 1 again before key
  // is freed, since it still has its object to give up.
  key->owner = 0;
  SecPrivateKey* borrowed = SKEY_CopyPrivateKey(key);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(borrowed->objectID, key->objectID);
  uint8_t digest[36];
  memset(digest, 7, sizeof digest);
  SecDatum d = {0, digest, sizeof digest};
  uint8_t sig[256];
  SecDatum s = {0, sig, sizeof sig};
  // The signature of a 1024-bit key takes 128 bytes, so the 256-byte buffer has room to spare. The
  // same s then goes to the verification.
  ASSERT_EQ(P11W_Sign(borrowed, &s, &d), 0);
  EXPECT_EQ(P11W_Verify(read, &s, &d, nullptr), 0);
  // Freeing the borrowed copy must leave the shared object alone, because key still refers to it.
  SKEY_FreePrivateKey(borrowed);
  key->owner = 1;
  SKEY_FreePrivateKey(key);
  // The original is gone by now, so this read works only if the copy has an object of its own.
  SecPublicKey* again = SKEY_PublicKeyOfPrivateKey(copy);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Hex(again->u.rsa.modulus), Hex(read->u.rsa.modulus));
  SKEY_FreePublicKey(again);
  SKEY_FreePrivateKey(copy);
  SKEY_FreePrivateKey(nullptr);
  SKEY_FreePublicKey(read);
  P11W_FreePublicKey(pub);
}

TEST_F(Keys, SignedPublicKeyAndChallenge) {
  ASSERT_TRUE(pki.Key("spkac"));
  std::string out;
  ASSERT_TRUE(pki.Run({"spkac", "-key", pki.Path("spkac.key"), "-challenge", "hello", "-digest", "sha1"}, &out));
  // The text starts after the first '=', since base64 padding may put further ones at the end.
  std::string text = out.substr(out.find('=') + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // A null challenge skips the comparison, and "hello!" shows that a matching beginning is not
  // enough. The tampered text swaps one character for a different one and keeps the length, so the
  // change lies in the signed data and not in the framing of the base64.
  struct Case {
    const char* name;
    std::string text;
    const char* challenge;
    bool ok;
  } cases[] = {
      {"right challenge", text, "hello", true},
      {"no challenge asked", text, nullptr, true},
      {"other challenge", text, "hellO", false},
      {"longer challenge", text, "hello!", false},
      {"tampered", text.substr(0, 40) + (text[40] == 'A' ? "B" : "A") + text.substr(41), "hello", false},
      {"not base64 DER", "bm90IGRlcg==", nullptr, false},
  };
  for (const Case& c : cases) {
    SecSpkiRecord* spki = SKEY_VerifyPublicKeyAndChallenge(c.text.c_str(), c.challenge, nullptr);
    EXPECT_EQ(spki != nullptr, c.ok) << c.name;
    if (spki) {
      SecPublicKey* k = SKEY_DecodeSpki(spki);
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->keyType, SKEY_RSA_KEY);
      SKEY_FreePublicKey(k);
      SKEY_FreeSpki(spki);
    }
  }
}

}  // namespace
