// Signing and verifying contexts over the token double (tokendouble.cpp),
// plus DigestInfo records
// and the recovered-block checks that keep e = 3 forgeries out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pkitest.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"
#include "security/token/secsign.h"
#include "testhex.h"

using sectest::Hex;
using sectest::ToHex;

namespace {

using sectest::KeyPair;

// Signs and verifies data and digests with RSA and DSA keys over a token double, then checks
// recovered RSA blocks and the encoding of DigestInfo records. The double is installed before any
// key is made, and the key pairs are deleted before it is taken out again. The fixture's tests
// borrow three shared key pairs, which stay the suite's property, so no test may free or change
// them. The tests outside the fixture need no generated key, and one of them removes the token
// operations on purpose.
class Signing : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the cost of generating keys is paid a single
  // time.
  static void SetUpTestSuite() {
    SSIG_SetTokenOpsForTest(&sectest::kTokenDouble);
    rsa_ = MakeRsa(nullptr);
    auto three = Hex("03");
    // e3 borrows the byte held by the local vector three, so it is valid just within this
    // function. MakeRsa uses it before it returns.
    SecDatum e3 = {0, three.data(), 1};
    rsa3_ = MakeRsa(&e3);
    // The holder is assigned before the assertion below, so the teardown has a pointer to delete
    // even if no DSA key could be made.
    dsa_ = new KeyPair;
    SecLowPublicKey* pk = nullptr;
    SecLowPrivateKey* sk = nullptr;
    ASSERT_TRUE(sectest::MakeDsaKey(&pk, &sk));
    dsa_->AdoptDsa(pk, sk);
  }
  static void TearDownTestSuite() {
    for (KeyPair* k : {rsa_, rsa3_, dsa_}) delete k;
    SSIG_SetTokenOpsForTest(nullptr);
  }
  // A null e leaves the exponent to the generator. The result belongs to the caller, and the suite
  // keeps it until teardown.
  static KeyPair* MakeRsa(const SecDatum* e) {
    auto* k = new KeyPair;
    // With e = 3 about one generation in 5,000 finds no prime in its ten
    // sieve windows and fails with -8129, as the generator is meant to;
    // the caller draws again.
    SecLowPrivateKey* low = nullptr;
    // The loop ends with the first key. At one failure in 5,000 per independent draw, three in a
    // row come to about 1 in 125 billion.
    for (int attempt = 0; attempt < 3 && !low; ++attempt) low = SRSA_GenerateKeyPair(nullptr, 1024, e);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_NE(low, nullptr);
    k->AdoptRsa(low);
    return k;
  }

  static KeyPair* rsa_;
  static KeyPair* rsa3_;
  static KeyPair* dsa_;
};
// Static storage starts these pointers as null, so deleting them in the teardown does no harm when
// the setup stopped early.
KeyPair* Signing::rsa_;
KeyPair* Signing::rsa3_;
KeyPair* Signing::dsa_;

const std::vector<uint8_t> kData = sectest::Bytes("signed bytes of some record");

// The signature is made with MD5 but verified under a SHA-1 tag. That it passes shows that an RSA
// verification takes its hash from the recovered block and not from the caller's tag.
TEST_F(Signing, RsaHashComesFromTheSignature) {
  SecDatum sig = {};
  ASSERT_EQ(SSIG_SignData(&sig, kData.data(), uint32_t(kData.size()), &rsa_->priv, SOID_PKCS1_MD5_WITH_RSA), 0);
  // A 1024-bit modulus gives 1024 / 8 = 128 signature bytes.
  EXPECT_EQ(sig.len, 128u);
  EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &rsa_->pub, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr),
            0);
  SecVerifyContext* cx = SVFY_NewContext(&rsa_->pub, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr);
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(SVFY_HashTagOf(cx), SOID_MD5);
  // Clearing the error first keeps a code left by an earlier call from satisfying the check below.
  SERR_Set(0);
  EXPECT_EQ(SVFY_Update(cx, kData.data(), 3), -1);  // not begun
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  ASSERT_EQ(SVFY_Begin(cx), 0);
  // The last byte is held back, so the digest differs from the signed one and the end must report
  // a bad signature.
  SVFY_Update(cx, kData.data(), uint32_t(kData.size()) - 1);
  SERR_Set(0);
  EXPECT_EQ(SVFY_End(cx), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_SIGNATURE);
  SVFY_FreeContext(cx, 1);
  SDATUM_Release(&sig, 0);
}

// Signs a digest computed beforehand, with no context hashing data, first with RSA and then with
// DSA.
TEST_F(Signing, DigestForms) {
  uint8_t md[20];
  SCRY_Sha1Buffer(md, kData.data(), uint32_t(kData.size()));
  SecDatum digest = {0, md, 20}, sig = {};
  ASSERT_EQ(SSIG_SignDigest(&rsa_->priv, SOID_SHA1, &sig, &digest), 0);
  EXPECT_EQ(SVFY_VerifyDigest(&digest, &rsa_->pub, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr), 0);
  // The same digest cut to 19 bytes. The bytes still agree, so the length alone must cause the
  // refusal.
  SecDatum shorter = {0, md, 19};
  SERR_Set(0);
  EXPECT_EQ(SVFY_VerifyDigest(&shorter, &rsa_->pub, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_SIGNATURE);
  SDATUM_Release(&sig, 0);

  ASSERT_EQ(SSIG_SignDigest(&dsa_->priv, SOID_SHA1, &sig, &digest), 0);
  // The raw form is r and s side by side, 20 bytes each.
  EXPECT_EQ(sig.len, 40u);
  EXPECT_EQ(SVFY_VerifyDigest(&digest, &dsa_->pub, &sig, 52, nullptr), 0);
  // digest points at md, so flipping one bit here changes the digest that the next call verifies.
  md[0] ^= 1;
  EXPECT_EQ(SVFY_VerifyDigest(&digest, &dsa_->pub, &sig, 52, nullptr), -1);
  SDATUM_Release(&sig, 0);
}

TEST_F(Signing, DsaDerAndRawForms) {
  SecDatum der = {};
  ASSERT_EQ(SSIG_SignData(&der, kData.data(), uint32_t(kData.size()), &dsa_->priv, SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1),
            0);
  // 0x30 is the DER tag of a SEQUENCE, which tells this form from the raw 40 bytes.
  EXPECT_EQ(der.data[0], 0x30);
  SecDatum* raw = SDSA_DecodeSignature(&der);
  ASSERT_NE(raw, nullptr);
  // Release takes 1 for the item returned by pointer and 0 for items that live on the stack.
  SDATUM_Release(raw, 1);
  EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &dsa_->pub, &der, SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1,
                            nullptr),
            0);
  // The same DER bytes fail under the tag that accepted the raw 40-byte form in DigestForms: the
  // tag decides how the signature is read.
  EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &dsa_->pub, &der, 52, nullptr), -1);
  SDATUM_Release(&der, 0);

  SecDatum sig = {};
  ASSERT_EQ(SSIG_SignData(&sig, kData.data(), uint32_t(kData.size()), &dsa_->priv, 55), 0);
  EXPECT_EQ(sig.len, 40u);
  EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &dsa_->pub, &sig, 55, nullptr), 0);
  // A raw signature one byte short is refused when the context is made, before any data is hashed.
  // The length is put back before the release.
  sig.len = 39;
  EXPECT_EQ(SVFY_NewContext(&dsa_->pub, &sig, 52, nullptr), nullptr);
  sig.len = 40;
  SDATUM_Release(&sig, 0);
}

// A tag that names a key algorithm without a hash gives INVALID_ARGS even with a matching key,
// while a full signature tag with the wrong kind of key gives INVALID_ALGORITHM.
TEST_F(Signing, ContextArguments) {
  struct {
    int tag;
    SecPrivateKey* key;
    int32_t error;
  } cases[] = {
      {SOID_PKCS1_RSA_ENCRYPTION, &rsa_->priv, SECERR_INVALID_ARGS},
      {SOID_ANSIX9_DSA_SIGNATURE, &dsa_->priv, SECERR_INVALID_ARGS},
      {SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1, &rsa_->priv, SECERR_INVALID_ALGORITHM},
      {SOID_PKCS1_SHA1_WITH_RSA, &dsa_->priv, SECERR_INVALID_ALGORITHM},
  };
  for (auto& c : cases) {
    SERR_Set(0);
    EXPECT_EQ(SSIG_NewContext(c.tag, c.key), nullptr) << c.tag;
    EXPECT_EQ(SERR_Get(), c.error) << c.tag;
  }
  SecSignContext* cx = SSIG_NewContext(SOID_PKCS1_MD2_WITH_RSA, &rsa_->priv);
  ASSERT_NE(cx, nullptr);
  SecDatum out = {};
  SERR_Set(0);
  // Ending before beginning fails but does not use up the context: the same cx is begun and
  // finished below.
  EXPECT_EQ(SSIG_End(cx, &out), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  ASSERT_EQ(SSIG_Begin(cx), 0);
  SSIG_Update(cx, kData.data(), uint32_t(kData.size()));
  ASSERT_EQ(SSIG_End(cx, &out), 0);
  SSIG_FreeContext(cx, 1);
  SecVerifyContext* v = SVFY_NewContext(&rsa_->pub, &out, SOID_PKCS1_MD2_WITH_RSA, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(SVFY_HashTagOf(v), SOID_MD2);
  SVFY_FreeContext(v, 1);
  SDATUM_Release(&out, 0);
  // Algorithm tag 0 leaves the choice to the key type. An RSA key gets SHA-1 with RSA in
  // SignAndEncode, but a DH key has no signature algorithm to fall back on.
  SecPrivateKey dh = {nullptr, SKEY_DH_KEY, nullptr, 0, 0, nullptr};
  EXPECT_EQ(SSIG_SignAndEncode(nullptr, &out, kData.data(), 3, &dh, 0), -1);
}

TEST_F(Signing, SignAndEncode) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto tbs = Hex("300602010102010a");
  SecDatum out = {};
  ASSERT_EQ(SSIG_SignAndEncode(pool, &out, tbs.data(), uint32_t(tbs.size()), &rsa_->priv, 0), 0);
  // SEQUENCE { tbs, { sha1WithRSAEncryption, NULL }, BIT STRING { 00 sig } }
  std::string hex = ToHex(out.data, out.len);
  // The content is 155 bytes, 0x9b, which needs the long length form 81 9b. With the 3-byte header
  // the whole comes to 158, and the last 30 is already the first byte of tbs.
  EXPECT_EQ(hex.substr(0, 8), "30819b30");  // 8 + 15 + 132 content bytes
  // Two hex digits stand for a byte, so offset 6 is byte 3, just past the header, and 16 digits
  // are the 8 bytes of tbs.
  EXPECT_EQ(hex.substr(6, 16), ToHex(tbs));
  EXPECT_EQ(hex.substr(22, 30), "300d06092a864886f70d0101050500");
  // Offset 52 is byte 26 = 3 + 8 + 15. The length 0x81 is 129: one byte for the unused bits and
  // 128 of signature.
  EXPECT_EQ(hex.substr(52, 8), "03818100");
  EXPECT_EQ(out.len, 158u);
  // The signature starts at byte 30, after the 4 bytes checked above. It borrows from out, so it
  // must be used before the pool is freed.
  SecDatum sig = {0, out.data + 30, 128};
  EXPECT_EQ(SVFY_VerifyData(tbs.data(), uint32_t(tbs.size()), &rsa_->pub, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr), 0);
  SPOOL_Free(pool);
}

// Recovered blocks with a DigestInfo that is not in its one DER form. With
// e = 3 a forger can fit such blocks; each must be refused.
TEST_F(Signing, RecoveredBlockMustBeExactDigestInfo) {
  uint8_t md[20];
  SCRY_Sha1Buffer(md, kData.data(), uint32_t(kData.size()));
  const std::string digest = ToHex(md, 20);
  const std::string alg = "300906052b0e03021a0500";
  // The exact record is 35 bytes: a 2-byte header and 33 of content, from 11 for the algorithm, 2
  // for the OCTET STRING header and 20 for the digest. The other rows change the form but keep the
  // right digest, so a check of the digest alone would let them pass.
  const struct {
    const char* name;
    std::string info;
    bool ok;
  } cases[] = {
      {"exact", "3021" + alg + "0414" + digest, true},
      {"bytes after it", "3021" + alg + "0414" + digest + "00ff00ff", false},
      {"no NULL parameters", "301f300706052b0e03021a0414" + digest, false},
      {"parameters not NULL",
       "3023300b06052b0e03021a04020000"
       "0414" +
           digest,
       false},
      {"long-form length", "308121" + alg + "0414" + digest, false},
  };
  for (auto& c : cases) {
    auto info = Hex(c.info);
    std::vector<uint8_t> block(128, 0xff);
    // Builds 00 01 FF.. 00 info by hand. For the 35-byte record the zero is at index 92, the
    // record fills 93 to 127 and 90 bytes of FF remain.
    block[0] = 0, block[1] = 1;
    block[128 - info.size() - 1] = 0;
    std::memcpy(block.data() + 128 - info.size(), info.data(), info.size());
    std::vector<uint8_t> sig(128);
    // The bare private operation signs whatever block it is given, which the signing calls would
    // not do for a malformed record.
    ASSERT_EQ(SRSA_PrivateOp(rsa3_->low, sig.data(), block.data(), 128), 0);
    SecDatum s = {0, sig.data(), 128};
    SERR_Set(0);
    int rc = SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &rsa3_->pub, &s, SOID_PKCS1_SHA1_WITH_RSA, nullptr);
    EXPECT_EQ(rc == 0, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(SERR_Get(), SECERR_BAD_SIGNATURE) << c.name;
    }
  }
}

TEST(SigningWithoutToken, KeyWithoutSlotFailsWithNoModule) {
  // Set here as well as in the teardown of the Signing suite, so the result does not depend on
  // which test ran before.
  SSIG_SetTokenOpsForTest(nullptr);
  SecPrivateKey key = {nullptr, SKEY_RSA_KEY, nullptr, 0, 0, nullptr};
  SecDatum out = {};
  SERR_Set(0);
  EXPECT_EQ(SSIG_SignData(&out, kData.data(), 4, &key, SOID_PKCS1_SHA1_WITH_RSA), -1);
  EXPECT_EQ(SERR_Get(), SECERR_NO_MODULE);
}

TEST(DigestInfo, RecordsAndDer) {
  uint8_t md[16] = {1, 2, 3};
  SERR_Set(0);
  EXPECT_EQ(SDIG_NewDigestInfo(SOID_MD4, md, 16), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ALGORITHM);
  SecDigestInfo* a = SDIG_NewDigestInfo(SOID_MD5, md, 16);
  ASSERT_NE(a, nullptr);
  SecDatum der = {};
  ASSERT_EQ(SDIG_EncodeDigestInfo(nullptr, &der, a), 0);
  // The outer length 0x20 is 32: 14 bytes of algorithm identifier and 18 of OCTET STRING with its
  // header.
  EXPECT_EQ(ToHex(der.data, der.len), "3020300c06082a864886f70d020505000410" + ToHex(md, 16));
  SecDigestInfo* b = SDIG_DecodeDigestInfo(&der);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SDIG_CompareDigestInfo(a, b), 0);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecDigestInfo c = {};
  // The copy takes its memory from the pool, so c has no release of its own, while a and b are
  // freed one by one.
  ASSERT_EQ(SDIG_CopyDigestInfo(pool, &c, b), 0);
  EXPECT_EQ(SDIG_CompareDigestInfo(a, &c), 0);
  c.digest.data[0] ^= 1;
  EXPECT_NE(SDIG_CompareDigestInfo(a, &c), 0);
  EXPECT_EQ(SDIG_CopyDigestInfo(pool, nullptr, b), -1);
  SPOOL_Free(pool);
  SDIG_FreeDigestInfo(a);
  SDIG_FreeDigestInfo(b);
  SDATUM_Release(&der, 0);
}

// An empty digest would be encoded without its OCTET STRING, a record that
// does not decode again.
TEST(DigestInfo, EmptyDigestIsRefused) {
  // The same record twice, once with a definite length and once with the indefinite form 80 closed
  // by 00 00, so both ways of reading lengths meet the empty digest.
  const std::vector<std::vector<uint8_t>> inputs = {
      {0x30, 0x09, 0x30, 0x05, 0x06, 0x01, 0x2a, 0x05, 0x00, 0x04, 0x00},
      {0x30, 0x80, 0x30, 0x05, 0x06, 0x01, 0x2a, 0x05, 0x00, 0x04, 0x00, 0x00, 0x00},
  };
  for (const auto& bytes : inputs) {
    SecDatum in = {0, const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    SERR_Set(0);
    EXPECT_EQ(SDIG_DecodeDigestInfo(&in), nullptr) << ToHex(bytes.data(), bytes.size());
    EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
  }
  // The first record with a single digest byte, its length now 7 + 3 = 0x0a. It decodes and
  // encodes back unchanged, so emptiness was the reason for the refusals above.
  std::vector<uint8_t> one = {0x30, 0x0a, 0x30, 0x05, 0x06, 0x01, 0x2a, 0x05, 0x00, 0x04, 0x01, 0x7f};
  SecDatum in = {0, one.data(), uint32_t(one.size())};
  SecDigestInfo* di = SDIG_DecodeDigestInfo(&in);
  ASSERT_NE(di, nullptr);
  SecDatum der = {};
  ASSERT_EQ(SDIG_EncodeDigestInfo(nullptr, &der, di), 0);
  EXPECT_EQ(ToHex(der.data, der.len), ToHex(one.data(), one.size()));
  SDIG_FreeDigestInfo(di);
  SDATUM_Release(&der, 0);
}

}  // namespace
