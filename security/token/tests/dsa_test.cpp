// DSA: signatures over a fixed 1024/160 domain, the presign discipline,
// range checks of r and s, parameter bounds and the DER signature form.
#include <gtest/gtest.h>

#include <cstring>

#include "pkitest.h"
#include "security/token/seccpu.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "testhex.h"

using sectest::Hex;
using sectest::ToHex;

namespace {

// Each test gets its own key pair, and the helpers open and free a context for each call, so no
// presign state passes from one helper call to the next.
class Dsa : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sectest::MakeDsaKey(&pub_, &priv_)); }
  void TearDown() override {
    SKEY_DestroyLowPublicKey(pub_);
    SKEY_DestroyLowPrivateKey(priv_);
  }

  // Runs the required order, presign and then sign, with a chosen k instead of a random one so
  // that the result can be repeated. The 40 bytes returned are r followed by s, 20 bytes each.
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& digest, uint8_t kByte) {
    SDsaSignContext* cx = SDSA_SignContextNew(priv_);
    EXPECT_NE(cx, nullptr);
    uint8_t k[20];
    std::memset(k, kByte, 20);
    // A 160-bit q has a first byte of at least 0x80, so this one keeps k below q and nonzero
    // whatever kByte is.
    k[0] = 0x11;
    EXPECT_EQ(SDSA_Presign(cx, k), 0);
    std::vector<uint8_t> sig(40);
    uint32_t n = 0;
    EXPECT_EQ(SDSA_Sign(cx, sig.data(), &n, 40, digest.data(), uint32_t(digest.size())), 0);
    EXPECT_EQ(n, 40u);
    SDSA_SignContextFree(cx, 1);
    return sig;
  }

  // Passes the sizes of both vectors through unchanged, which lets a test hand in a signature of
  // the wrong length.
  int Verify(const std::vector<uint8_t>& sig, const std::vector<uint8_t>& digest) {
    SDsaVerifyContext* cx = SDSA_VerifyContextNew(pub_);
    EXPECT_NE(cx, nullptr);
    int rc = SDSA_Verify(cx, sig.data(), uint32_t(sig.size()), digest.data(), uint32_t(digest.size()));
    SDSA_VerifyContextFree(cx, 1);
    return rc;
  }

  SecLowPublicKey* pub_ = nullptr;
  SecLowPrivateKey* priv_ = nullptr;
};

TEST_F(Dsa, SignAndVerify) {
  std::vector<uint8_t> digest(20, 0x5c);
  auto sig = Sign(digest, 0x77);
  EXPECT_EQ(Verify(sig, digest), 0);
  // Takes the first bit, one in the middle and the last, counted from the top bit of byte 0. Bit
  // 77 is in byte 9 with mask 0x80 >> 5 = 0x04.
  for (int bit : {0, 77, 159}) {
    auto flipped = digest;
    flipped[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
    EXPECT_EQ(Verify(sig, flipped), -1) << bit;
  }
  auto bad = sig;
  // Byte 39 is the lowest byte of s.
  bad[39] ^= 1;
  EXPECT_EQ(Verify(bad, digest), -1);
  // A fixed k gives a fixed signature; another k another one.
  EXPECT_EQ(ToHex(Sign(digest, 0x77)), ToHex(sig));
  EXPECT_NE(ToHex(Sign(digest, 0x78)), ToHex(sig));
}

// With the same k the processor's arithmetic and the portable one make the
// same signature, and each verifies what the other made.
TEST_F(Dsa, BothPathsSignAlikeAndVerifyEachOther) {
  std::vector<uint8_t> digest(20, 0xa5);
  std::vector<uint8_t> sig[2];
  for (int fast = 0; fast < 2; fast++) {
    SCPU_SetFastPaths(fast == 1);
    sig[fast] = Sign(digest, 0x3c);
  }
  EXPECT_EQ(ToHex(sig[0]), ToHex(sig[1]));
  // Index 1 - fast picks the signature made on the other path, so each setting verifies what it
  // did not make.
  for (int fast = 0; fast < 2; fast++) {
    SCPU_SetFastPaths(fast == 1);
    EXPECT_EQ(Verify(sig[1 - fast], digest), 0) << fast;
    auto other = digest;
    other[7] ^= 4;
    EXPECT_EQ(Verify(sig[1 - fast], other), -1) << fast;
  }
  // The switch is global to the process, so it is turned back on for the tests that run later.
  SCPU_SetFastPaths(true);
}

// A presign is good for one signature, since using the same k for two different digests would
// reveal the private key.
TEST_F(Dsa, PresignDiscipline) {
  SDsaSignContext* cx = SDSA_SignContextNew(priv_);
  ASSERT_NE(cx, nullptr);
  std::vector<uint8_t> digest(20, 1), sig(40);
  uint32_t n = 0;
  EXPECT_EQ(SDSA_Sign(cx, sig.data(), &n, 40, digest.data(), 20), -1);
  uint8_t k[20];
  std::memset(k, 0x33, 20);
  ASSERT_EQ(SDSA_Presign(cx, k), 0);
  // A buffer of 39 bytes and a digest of 19 are refused before the presign is used up: the correct
  // call after them succeeds without a new one.
  EXPECT_EQ(SDSA_Sign(cx, sig.data(), &n, 39, digest.data(), 20), -1);
  EXPECT_EQ(SDSA_Sign(cx, sig.data(), &n, 40, digest.data(), 19), -1);
  ASSERT_EQ(SDSA_Sign(cx, sig.data(), &n, 40, digest.data(), 20), 0);
  EXPECT_EQ(SDSA_Sign(cx, sig.data(), &n, 40, digest.data(), 20), -1);  // a second needs a second presign
  // k = 0 and k = q have no inverse.
  std::memset(k, 0, 20);
  SERR_Set(0);
  EXPECT_EQ(SDSA_Presign(cx, k), -1);
  EXPECT_EQ(SERR_Get(), SECERR_NEED_RANDOM);
  auto q = Hex(sectest::kDsaQ);
  SERR_Set(0);
  // The stored q has a leading byte in front of its 20 value bytes, and + 1 skips it. Reduced
  // modulo q this k becomes 0, so it gets the same error as the zero k above, which asks for
  // another random value.
  EXPECT_EQ(SDSA_Presign(cx, q.data() + 1), -1);
  EXPECT_EQ(SERR_Get(), SECERR_NEED_RANDOM);
  SDSA_SignContextFree(cx, 1);
}

// A k above q signs as k - q.
TEST_F(Dsa, KAboveQIsReduced) {
  auto q = Hex(sectest::kDsaQ);
  uint8_t big[20], small[20];
  std::memcpy(big, q.data() + 1, 20);
  big[19] += 5;  // q + 5, no carry: q ends in c9
  // The expected equal is k = 5, since (q + 5) mod q = 5. Both presigns run on the same context,
  // each followed by its one signature.
  std::memset(small, 0, 20);
  small[19] = 5;
  std::vector<uint8_t> digest(20, 9), a(40), b(40);
  uint32_t n;
  SDsaSignContext* cx = SDSA_SignContextNew(priv_);
  ASSERT_EQ(SDSA_Presign(cx, big), 0);
  ASSERT_EQ(SDSA_Sign(cx, a.data(), &n, 40, digest.data(), 20), 0);
  ASSERT_EQ(SDSA_Presign(cx, small), 0);
  ASSERT_EQ(SDSA_Sign(cx, b.data(), &n, 40, digest.data(), 20), 0);
  EXPECT_EQ(ToHex(a), ToHex(b));
  SDSA_SignContextFree(cx, 1);
}

// Both r and s must lie strictly between 0 and q. The first 20 bytes are overwritten to test r and
// the last 20 to test s, each in a copy, so the other half stays valid.
TEST_F(Dsa, ROrSOutOfRange) {
  std::vector<uint8_t> digest(20, 3);
  auto sig = Sign(digest, 0x21);
  auto q = Hex(sectest::kDsaQ);
  auto withR = sig;
  std::memcpy(withR.data(), q.data() + 1, 20);
  EXPECT_EQ(Verify(withR, digest), -1);
  auto withS = sig;
  std::memcpy(withS.data() + 20, q.data() + 1, 20);
  EXPECT_EQ(Verify(withS, digest), -1);
  auto zeroS = sig;
  std::memset(zeroS.data() + 20, 0, 20);
  EXPECT_EQ(Verify(zeroS, digest), -1);
  // Leaves 39 bytes. The length is checked too, and this comes last because it changes the
  // original signature.
  sig.pop_back();
  EXPECT_EQ(Verify(sig, digest), -1);
}

TEST(DsaParams, BoundsRefused) {
  sectest::DsaDomain d;
  // q of 161 bits, g not below p, p of 255 bits.
  auto q161 = Hex("01a03f571a480fab531207a658b2f4d10c80f081c9");
  // 32 bytes with a first byte of 7f, so the top bit is clear and the number has 255 bits.
  auto p255 = Hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  struct {
    const char* name;
    std::vector<uint8_t> p, q, g;
  } cases[] = {
      {"q of 161 bits", d.p, q161, d.g},
      {"g equal to p", d.p, d.q, d.p},
      {"p of 255 bits", p255, d.q, Hex("02")},
  };
  for (auto& c : cases) {
    // The items borrow the vectors of the current row and own nothing. The same domain is then
    // offered to key generation, signing and verifying, and each of the three must refuse it when
    // its context is created.
    SecPqgParams pqg = {nullptr,
                        {0, c.p.data(), uint32_t(c.p.size())},
                        {0, c.q.data(), uint32_t(c.q.size())},
                        {0, c.g.data(), uint32_t(c.g.size())}};
    EXPECT_EQ(SDSA_KeyGenNew(&pqg), nullptr) << c.name;
    SecLowPrivateKey priv = {nullptr, SLOWKEY_DSA, {}};
    // The public value repeats the base and the private value is the first byte of q. No real key
    // is needed, because the domain alone must cause the refusal.
    priv.u.dsa = {pqg.prime, pqg.subPrime, pqg.base, pqg.base, {0, c.q.data(), 1}};
    EXPECT_EQ(SDSA_SignContextNew(&priv), nullptr) << c.name;
    SecLowPublicKey pub = {nullptr, SLOWKEY_DSA, {}};
    pub.u.dsa = {pqg.prime, pqg.subPrime, pqg.base, pqg.base};
    EXPECT_EQ(SDSA_VerifyContextNew(&pub), nullptr) << c.name;
  }
}

// The raw form pads each number to 20 bytes, while DER uses the shortest INTEGER. In the first row
// r starts with 80 and gains a 00, making 21 bytes, and s shrinks to 01: 23 + 3 = 26 = 0x1a. In
// the second, r = 0 still takes one byte: 3 + 22 = 25 = 0x19.
TEST(DsaDer, EncodeAndDecode) {
  struct {
    const char* raw;
    const char* der;
  } cases[] = {
      {"80000000000000000000000000000000000000ff 0000000000000000000000000000000000000001",
       "301a02150080000000000000000000000000000000000000ff020101"},
      {"0000000000000000000000000000000000000000 7f00000000000000000000000000000000000000",
       "3019020100021"
       "47f00000000000000000000000000000000000000"},
  };
  for (auto& c : cases) {
    auto raw = Hex(c.raw);
    SecDatum in = {0, raw.data(), uint32_t(raw.size())}, der = {};
    ASSERT_NE(SDSA_EncodeSignature(&der, &in), nullptr);
    EXPECT_EQ(ToHex(der.data, der.len), c.der);
    SecDatum* back = SDSA_DecodeSignature(&der);
    ASSERT_NE(back, nullptr);
    // Decoding has to put the leading zeros back, otherwise the halves could not be split at byte
    // 20.
    EXPECT_EQ(ToHex(back->data, back->len), ToHex(raw));
    // The decoded item was allocated by the call, so the structure is released with its bytes. The
    // one below is a local, so just its bytes are.
    SDATUM_Release(back, 1);
    SDATUM_Release(&der, 0);
  }
  // Numbers wider than 20 bytes, negative numbers and broken DER.
  for (const char* bad : {"301902150100000000000000000000000000000000000000ff020101", "3006020180020101",
                          "30060201010201", "3003020101", "300602010102010100"}) {
    // After the number that is too wide come a negative r (80), an s cut short of its value byte,
    // a missing s, and one byte after a complete sequence. Unlike SDER_DecodeItem, this decoder
    // does not tolerate that last one.
    auto der = Hex(bad);
    SecDatum in = {0, der.data(), uint32_t(der.size())};
    SecDatum* out = SDSA_DecodeSignature(&in);
    EXPECT_EQ(out, nullptr) << bad;
    if (out) SDATUM_Release(out, 1);
  }
}

}  // namespace
