// RSA on generated 512-bit keys: round trips of the ten mechanism
// operations, the size limits, malformed blocks, the raw streaming
// operations and key-generation arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "security/token/seccpu.h"
#include "security/token/secerr.h"
#include "security/token/secmpi.h"
#include "security/token/secrsa.h"
#include "testhex.h"

using sectest::ToHex;

namespace {

class Rsa512 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = SRSA_GenerateKeyPair(nullptr, 512, nullptr);
    ASSERT_NE(key_, nullptr);
    pub_.pool = nullptr;
    pub_.keyType = SLOWKEY_RSA;
    pub_.u.rsa.modulus = key_->u.rsa.modulus;
    pub_.u.rsa.publicExponent = key_->u.rsa.publicExponent;
  }
  static void TearDownTestSuite() { SKEY_DestroyLowPrivateKey(key_); }

  // The public operation on a chosen block, to build malformed signatures:
  // s = block^d, so the public operation on s gives the block back.
  static std::vector<uint8_t> PrivateOn(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out(64);
    EXPECT_EQ(SRSA_PrivateOp(key_, out.data(), block.data(), 64), 0);
    return out;
  }

  static SecLowPrivateKey* key_;
  static SecLowPublicKey pub_;
};
SecLowPrivateKey* Rsa512::key_;
SecLowPublicKey Rsa512::pub_;

TEST_F(Rsa512, KeyShape) {
  const SecLowRsaPrivate& k = key_->u.rsa;
  EXPECT_EQ(SRSA_PrivateModulusLength(key_), 64u);
  EXPECT_EQ(k.modulus.len, 65u);  // the top bit is set: a leading zero byte
  EXPECT_EQ(k.modulus.data[0], 0);
  EXPECT_EQ(ToHex(k.publicExponent.data, k.publicExponent.len), "010001");
  EXPECT_EQ(ToHex(k.version.data, k.version.len), "00");
  SecMpiVar p, q, n;
  SMPI_FromBytes(k.prime1.data, k.prime1.len, p);
  SMPI_FromBytes(k.prime2.data, k.prime2.len, q);
  SMPI_FromBytes(k.modulus.data, k.modulus.len, n);
  EXPECT_GT(SMPI_Compare(p, q), 0);
  SMPI_Mul(p, q, p);
  EXPECT_EQ(SMPI_Compare(p, n), 0);
}

TEST_F(Rsa512, PrivateOperationIsThePower) {
  std::vector<uint8_t> in(64, 0x5a), out(64), direct(64);
  in[0] = 0x01;
  ASSERT_EQ(SRSA_PrivateOp(key_, out.data(), in.data(), 64), 0);
  SecMpiVar m, d, n, r;
  SMPI_FromBytes(in.data(), 64, m);
  SMPI_FromBytes(key_->u.rsa.privateExponent.data, key_->u.rsa.privateExponent.len, d);
  SMPI_FromBytes(key_->u.rsa.modulus.data, key_->u.rsa.modulus.len, n);
  ASSERT_EQ(SMPI_ModExp(m, d, n, r), SMPI_OK);
  uint32_t len;
  SMPI_ToBytesFixed(r, 64, 64, &len, direct.data());
  EXPECT_EQ(ToHex(out), ToHex(direct));
  // An input equal to the modulus is refused.
  SERR_Set(0);
  EXPECT_EQ(SRSA_PrivateOp(key_, out.data(), key_->u.rsa.modulus.data + 1, 64), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATA);
}

TEST_F(Rsa512, MechanismRoundTrips) {
  std::vector<uint8_t> data = sectest::Bytes("a message to the other side"), out(64), back(64);
  uint32_t n = 0, m = 0;
  ASSERT_EQ(SRSA_Encrypt(&pub_, out.data(), &n, 64, data.data(), uint32_t(data.size())), 0);
  EXPECT_EQ(n, 64u);
  ASSERT_EQ(SRSA_Decrypt(key_, back.data(), &m, 64, out.data(), n), 0);
  EXPECT_EQ(std::string(back.begin(), back.begin() + m), "a message to the other side");

  ASSERT_EQ(SRSA_Sign(key_, out.data(), &n, 64, data.data(), uint32_t(data.size())), 0);
  EXPECT_EQ(SRSA_Verify(&pub_, out.data(), n, data.data(), uint32_t(data.size())), 0);
  EXPECT_EQ(SRSA_Verify(&pub_, out.data(), n, data.data(), uint32_t(data.size()) - 1), -1);
  ASSERT_EQ(SRSA_VerifyRecover(&pub_, back.data(), &m, 64, out.data(), n), 0);
  EXPECT_EQ(m, data.size());
  EXPECT_EQ(SRSA_VerifyRecover(&pub_, back.data(), &m, uint32_t(data.size()) - 1, out.data(), n), -1);

  ASSERT_EQ(SRSA_SignRaw(key_, out.data(), &n, 64, data.data(), uint32_t(data.size())), 0);
  EXPECT_EQ(SRSA_VerifyRaw(&pub_, out.data(), n, data.data(), uint32_t(data.size())), 0);
  ASSERT_EQ(SRSA_VerifyRecoverRaw(&pub_, back.data(), &m, 64, out.data(), n), 0);
  EXPECT_EQ(ToHex(back.data() + 64 - data.size(), data.size()), ToHex(data));
  ASSERT_EQ(SRSA_EncryptRaw(&pub_, out.data(), &n, 64, data.data(), uint32_t(data.size())), 0);
  ASSERT_EQ(SRSA_DecryptRaw(key_, back.data(), &m, 64, out.data(), n), 0);
  EXPECT_EQ(ToHex(back.data() + 64 - data.size(), data.size()), ToHex(data));
  // Every full-block output needs a block of room.
  EXPECT_EQ(SRSA_Encrypt(&pub_, out.data(), &n, 63, data.data(), 5), -1);
  EXPECT_EQ(SRSA_Sign(key_, out.data(), &n, 63, data.data(), 5), -1);
  EXPECT_EQ(SRSA_DecryptRaw(key_, back.data(), &m, 63, out.data(), 64), -1);
}

TEST_F(Rsa512, SizeLimits) {
  std::vector<uint8_t> data(64, 0x11), out(64);
  uint32_t n = 0;
  EXPECT_EQ(SRSA_Encrypt(&pub_, out.data(), &n, 64, data.data(), 61), 0);
  EXPECT_EQ(SRSA_Encrypt(&pub_, out.data(), &n, 64, data.data(), 62), -1);
  // A verifier takes at most 56 bytes of data whatever the block holds.
  std::vector<uint8_t> block(64, 0);
  block[1] = 1;
  std::memset(block.data() + 2, 0xff, 5);
  std::memset(block.data() + 8, 0x22, 56);
  auto sig = PrivateOn(block);
  EXPECT_EQ(SRSA_Verify(&pub_, sig.data(), 64, block.data() + 7, 57), -1);
  ASSERT_EQ(SRSA_Sign(key_, out.data(), &n, 64, data.data(), 53), 0);
  EXPECT_EQ(SRSA_Verify(&pub_, out.data(), n, data.data(), 53), 0);
}

// Recovered blocks that must not pass as signatures.
TEST_F(Rsa512, MalformedSignatureBlocks) {
  auto make = [](std::initializer_list<std::pair<size_t, uint8_t>> edits) {
    std::vector<uint8_t> b(64, 0);
    b[1] = 1;
    std::memset(b.data() + 2, 0xff, 41);  // 00 01 FF*41 00 data(20)
    b[43] = 0;
    std::memset(b.data() + 44, 0x33, 20);
    for (auto [pos, val] : edits) b[pos] = val;
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> block;
    bool ok;
  } cases[] = {
      {"well formed", make({}), true},
      {"padding byte not FF", make({{20, 0xfe}}), false},
      {"block type 2", make({{1, 2}}), false},
      {"first byte not zero", make({{0, 1}}), false},
      {"short FF run",
       [] {
         std::vector<uint8_t> b(64, 0x33);
         b[0] = 0, b[1] = 1;
         std::memset(b.data() + 2, 0xff, 7);
         b[9] = 0;
         return b;
       }(),
       false},
  };
  std::vector<uint8_t> data(20, 0x33), out(64);
  for (auto& c : cases) {
    auto sig = PrivateOn(c.block);
    uint32_t n = 0;
    EXPECT_EQ(SRSA_Verify(&pub_, sig.data(), 64, data.data(), 20) == 0, c.ok) << c.name;
    EXPECT_EQ(SRSA_VerifyRecover(&pub_, out.data(), &n, 64, sig.data(), 64) == 0, c.ok) << c.name;
  }
  // Decrypt wants 00 02.
  auto sig = PrivateOn(make({}));
  std::vector<uint8_t> enc(64);
  uint32_t n = 0;
  ASSERT_EQ(SRSA_EncryptRaw(&pub_, enc.data(), &n, 64, make({}).data(), 64), 0);
  EXPECT_EQ(SRSA_Decrypt(key_, out.data(), &n, 64, enc.data(), 64), -1);
}

TEST_F(Rsa512, StreamingRawOperations) {
  std::vector<uint8_t> in(128, 0x07), out(128), back(128);
  ASSERT_EQ(SRSA_PublicOp(&pub_, out.data(), in.data(), 128), 0);
  ASSERT_EQ(SRSA_PrivateOp(key_, back.data(), out.data(), 128), 0);
  EXPECT_EQ(ToHex(back), ToHex(in));
  SERR_Set(0);
  EXPECT_EQ(SRSA_PublicOp(&pub_, out.data(), in.data(), 63), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INPUT_LEN);
  SERR_Set(0);
  EXPECT_EQ(SRSA_PublicOp(&pub_, out.data(), in.data(), 127), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INPUT_LEN);
}

// Keys of the sizes the processor's arithmetic has its own code for: both
// paths make the same signature bytes and verify each other's; a changed
// byte fails on both.
TEST(RsaPaths, BothPathsSignAlikeAndVerifyEachOther) {
  for (int bits : {1024, 2048}) {
    SecLowPrivateKey* key = SRSA_GenerateKeyPair(nullptr, bits, nullptr);
    ASSERT_NE(key, nullptr);
    SecLowPublicKey pub = {nullptr, SLOWKEY_RSA, {}};
    pub.u.rsa.modulus = key->u.rsa.modulus;
    pub.u.rsa.publicExponent = key->u.rsa.publicExponent;
    const uint32_t len = uint32_t(bits / 8);
    std::vector<uint8_t> data(35, 0x6b), sig[2];
    for (int fast = 0; fast < 2; fast++) {
      SCPU_SetFastPaths(fast == 1);
      sig[fast].resize(len);
      uint32_t n = 0;
      ASSERT_EQ(SRSA_Sign(key, sig[fast].data(), &n, len, data.data(), uint32_t(data.size())), 0);
      EXPECT_EQ(n, len);
    }
    EXPECT_EQ(ToHex(sig[0]), ToHex(sig[1])) << bits;
    for (int fast = 0; fast < 2; fast++) {
      SCPU_SetFastPaths(fast == 1);
      EXPECT_EQ(SRSA_Verify(&pub, sig[1 - fast].data(), len, data.data(), uint32_t(data.size())), 0) << bits;
      auto bad = sig[1 - fast];
      bad[len / 2] ^= 0x10;
      EXPECT_EQ(SRSA_Verify(&pub, bad.data(), len, data.data(), uint32_t(data.size())), -1) << bits;
    }
    SCPU_SetFastPaths(true);
    SKEY_DestroyLowPrivateKey(key);
  }
}

// Blinding pairs are kept per key and renewed: blocks of two keys taken in
// turns, well past the renewals, all give the plain power.
TEST(RsaBlinding, KeptPairsGiveThePlainPowerForEveryUse) {
  SecLowPrivateKey* keys[2] = {SRSA_GenerateKeyPair(nullptr, 512, nullptr),
                               SRSA_GenerateKeyPair(nullptr, 512, nullptr)};
  ASSERT_NE(keys[0], nullptr);
  ASSERT_NE(keys[1], nullptr);
  auto power = [](SecLowPrivateKey* key, const std::vector<uint8_t>& in) {
    SecMpiVar m, d, n, r;
    SMPI_FromBytes(in.data(), 64, m);
    SMPI_FromBytes(key->u.rsa.privateExponent.data, key->u.rsa.privateExponent.len, d);
    SMPI_FromBytes(key->u.rsa.modulus.data, key->u.rsa.modulus.len, n);
    EXPECT_EQ(SMPI_ModExp(m, d, n, r), SMPI_OK);
    std::vector<uint8_t> out(64);
    uint32_t len;
    SMPI_ToBytesFixed(r, 64, 64, &len, out.data());
    return ToHex(out);
  };
  auto run = [&](int seed, int rounds, int* wrong) {
    for (int i = 0; i < rounds; i++) {
      SecLowPrivateKey* key = keys[i % 2];
      std::vector<uint8_t> in(64, uint8_t(seed + i)), out(64);
      in[0] = 0x01;
      if (SRSA_PrivateOp(key, out.data(), in.data(), 64) != 0 || ToHex(out) != power(key, in)) ++*wrong;
    }
  };
  int wrong = 0;
  run(0, 150, &wrong);
  EXPECT_EQ(wrong, 0);
  SKEY_DestroyLowPrivateKey(keys[0]);
  SKEY_DestroyLowPrivateKey(keys[1]);
}

TEST(RsaKeyGen, ExponentChecks) {
  struct {
    int bits;
    const char* exponent;
    int32_t error;
  } cases[] = {
      {512, "04", SECERR_BAD_DATA},
      {16, "8001", SECERR_INPUT_LEN},
      {512, "010000", SECERR_BAD_DATA},
  };
  for (auto& c : cases) {
    auto e = sectest::Hex(c.exponent);
    SecDatum item = {0, e.data(), uint32_t(e.size())};
    SERR_Set(0);
    EXPECT_EQ(SRSA_GenerateKeyPair(nullptr, c.bits, &item), nullptr) << c.exponent;
    EXPECT_EQ(SERR_Get(), c.error) << c.exponent;
  }
  auto three = sectest::Hex("03");
  SecDatum e3 = {0, three.data(), 1};
  SecLowPrivateKey* k = SRSA_GenerateKeyPair(nullptr, 768, &e3);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(SRSA_PrivateModulusLength(k), 96u);
  SKEY_DestroyLowPrivateKey(k);
}

}  // namespace

namespace {

// Key-info records: copies into a pool, and freeing wipes the key bytes.
TEST(KeyInfo, CopyAndFree) {
  ArenaPool* src = SPOOL_New(SPOOL_CHUNK);
  auto* info = static_cast<SecPrivateKeyInfo*>(SPOOL_ZAlloc(src, sizeof(SecPrivateKeyInfo)));
  info->pool = src;
  uint8_t zero = 0, key[4] = {1, 2, 3, 4};
  SecDatum v = {0, &zero, 1}, k = {0, key, 4};
  ASSERT_EQ(SDATUM_CopyInto(src, &info->version, &v), 0);
  ASSERT_EQ(SOID_SetAlgorithmID(src, &info->algorithm, SOID_PKCS1_RSA_ENCRYPTION, nullptr), 0);
  ASSERT_EQ(SDATUM_CopyInto(src, &info->privateKey, &k), 0);

  ArenaPool* dst = SPOOL_New(SPOOL_CHUNK);
  SecPrivateKeyInfo copy = {};
  copy.pool = dst;
  ASSERT_EQ(SKEY_CopyPrivateKeyInfo(dst, &copy, info), 0);
  EXPECT_EQ(ToHex(copy.privateKey.data, copy.privateKey.len), "01020304");
  EXPECT_EQ(SOID_AlgorithmTag(&copy.algorithm), SOID_PKCS1_RSA_ENCRYPTION);
  EXPECT_EQ(SKEY_CopyPrivateKeyInfo(dst, nullptr, info), -1);
  uint8_t* bytes = copy.privateKey.data;
  SKEY_FreePrivateKeyInfo(&copy, 0);  // the pool stays: the bytes are zeroes now
  EXPECT_EQ(ToHex(bytes, 4), "00000000");
  EXPECT_EQ(copy.pool, nullptr);
  SPOOL_Free(dst);
  SKEY_FreePrivateKeyInfo(info, 1);

  SecEncryptedPrivateKeyInfo enc = {};
  ArenaPool* epool = SPOOL_New(SPOOL_CHUNK);
  SecEncryptedPrivateKeyInfo from = {};
  ASSERT_EQ(SOID_SetAlgorithmID(epool, &from.algorithm, 22, nullptr), 0);
  ASSERT_EQ(SDATUM_CopyInto(epool, &from.encryptedData, &k), 0);
  ASSERT_EQ(SKEY_CopyEncryptedKeyInfo(epool, &enc, &from), 0);
  EXPECT_EQ(ToHex(enc.encryptedData.data, enc.encryptedData.len), "01020304");
  SPOOL_Free(epool);
}

}  // namespace
