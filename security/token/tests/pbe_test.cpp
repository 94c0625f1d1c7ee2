// Password-based encryption: derived keys and IVs against values computed
// independently from the digest definitions, identifiers and parameters,
// encryption round trips, the padding check and the single-DES fallback.
#include <gtest/gtest.h>

#include <cstring>

#include "security/token/secciph.h"
#include "security/token/secerr.h"
#include "security/token/secpbe.h"
#include "testhex.h"

using sectest::Bytes;
using sectest::Hex;
using sectest::ToHex;

namespace {

struct IdHolder {
  SecAlgorithmIdentifier* id;
  explicit IdHolder(SecAlgorithmIdentifier* i) : id(i) {}
  ~IdHolder() { SOID_FreeAlgorithmID(id, 1); }
};

std::string Hexed(SecDatum* item) {
  if (!item) return "(null)";
  std::string s = ToHex(item->data, item->len);
  SPBE_FreeItem(item);
  return s;
}

struct DeriveCase {
  const char* name;
  int tag;
  const char* password;
  uint32_t iterations;
  int zeroFill;
  const char* key;
  const char* iv;
};

// Salt 01..08 throughout.
const DeriveCase kDerive[] = {
    {"MD5: key bytes 0-7, IV 8-15", 22, "secret", 1, 0, "c9e5a1bd216dbe13", "17e230cef48f38ee"},
    {"SHA-1: IV from bytes 12-19", 23, "secret", 5, 0, "41e24d32875bcbaf", "1549f102b43d66f0"},
    {"two HMAC blocks: key 0-23, IV 32-39", 112, "secret", 3, 0, "c58ff392530f443dd93fc3719470f00a9bc3fcdf71a54936",
     "28b318bb4986e5b0"},
    {"RC2-128 over the extension", 113, "secret", 1, 0, "25aee8fd13ceab82cf6046777e665f82", "c0f767acdd80c003"},
    {"zero fill of a short input", 23, "abcde", 1, 1, "2b9c5fcfa197317a", "9c492b0988c513c1"},
    {"no fill without the flag", 23, "abcde", 1, 0, "22d9393c89c36020", "d4dc124f4538062a"},
    {"20 bytes need no fill", 23, "abcdefghijkl", 1, 1, "52295a60559118d6", "95c0110a3925151a"},
    {"RC4 has no IV", 110, "secret", 1, 0, nullptr, "(null)"},
};

class PbeDerive : public ::testing::TestWithParam<DeriveCase> {};

TEST_P(PbeDerive, KeyAndIv) {
  const DeriveCase& c = GetParam();
  auto salt = Hex("0102030405060708");
  SecDatum s = {0, salt.data(), 8};
  IdHolder id(SPBE_NewAlgorithmId(c.tag, &s, c.iterations));
  ASSERT_NE(id.id, nullptr);
  auto pw = Bytes(c.password);
  SecDatum p = {0, pw.data(), uint32_t(pw.size())};
  std::string key = Hexed(SPBE_DeriveKey(id.id, &p, c.zeroFill));
  if (c.key) {
    EXPECT_EQ(key, c.key) << c.name;
  } else {
    EXPECT_EQ(key.size(), 32u) << c.name;
  }
  EXPECT_EQ(Hexed(SPBE_DeriveIv(id.id, &p, c.zeroFill)), c.iv) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PbeDerive, ::testing::ValuesIn(kDerive));

TEST(Pbe, IdentifiersAndParameters) {
  auto salt = Hex("a1a2a3a4a5a6a7a8a9");
  SecDatum s = {0, salt.data(), uint32_t(salt.size())};
  IdHolder id(SPBE_NewAlgorithmId(129, &s, 2048));
  ASSERT_NE(id.id, nullptr);
  EXPECT_EQ(ToHex(id.id->parameters.data, id.id->parameters.len), "300f0409a1a2a3a4a5a6a7a8a902020800");
  EXPECT_EQ(SPBE_IsPbeAlgorithm(id.id), 1);
  EXPECT_EQ(SPBE_KeyLengthOf(id.id), 24);
  EXPECT_EQ(SPBE_CipherTagOf(id.id), SOID_DES_EDE3_CBC);
  EXPECT_EQ(Hexed(SPBE_SaltOf(id.id)), "a1a2a3a4a5a6a7a8a9");
  SecPbeParams* p = SPBE_DecodeParams(id.id);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->iterationCount, 2048u);
  EXPECT_EQ(p->algorithm, 129);
  SPBE_FreeParams(p);

  IdHolder fresh(SPBE_NewAlgorithmId(22, nullptr, 1));
  ASSERT_NE(fresh.id, nullptr);
  SecDatum* freshSalt = SPBE_SaltOf(fresh.id);
  ASSERT_NE(freshSalt, nullptr);
  EXPECT_EQ(freshSalt->len, 8u);
  SPBE_FreeItem(freshSalt);
  EXPECT_EQ(SPBE_NewAlgorithmId(SOID_DES_CBC, &s, 1), nullptr);

  // Parameters that do not decode: a negative or zero count, a missing count.
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  for (const char* der : {"3007040101020180ff", "300604010102010000", "30030401aa", "3006040101020100"}) {
    SecAlgorithmIdentifier bad = {};
    auto bytes = Hex(der);
    SecDatum params = {0, bytes.data(), uint32_t(bytes.size())};
    ASSERT_EQ(SOID_SetAlgorithmID(pool, &bad, 22, &params), 0);
    EXPECT_EQ(SPBE_DecodeParams(&bad), nullptr) << der;
    EXPECT_EQ(SPBE_KeyLengthOf(&bad), -1) << der;
    EXPECT_EQ(SPBE_CipherTagOf(&bad), 0) << der;
  }
  SPOOL_Free(pool);
}

// A count from a file runs a hash that many times: past the bound the
// parameters do not decode and no derivation starts.
TEST(Pbe, IterationCountsAreBounded) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  struct {
    const char* der;
    bool decodes;
  } cases[] = {
      {"30080401010203"
       "0f4240",
       true},  // 1,000,000
      {"30080401010203"
       "0f4241",
       false},  // one more
      {"300a0401010205"
       "00ffffffff",
       false}  // 2^32 - 1
  };
  for (const auto& c : cases) {
    SecAlgorithmIdentifier id = {};
    auto bytes = Hex(c.der);
    SecDatum params = {0, bytes.data(), uint32_t(bytes.size())};
    ASSERT_EQ(SOID_SetAlgorithmID(pool, &id, 23, &params), 0);
    SecPbeParams* p = SPBE_DecodeParams(&id);
    EXPECT_EQ(p != nullptr, c.decodes) << c.der;
    SPBE_FreeParams(p);
    EXPECT_EQ(SPBE_KeyLengthOf(&id), c.decodes ? 8 : -1) << c.der;
  }
  SPOOL_Free(pool);

  auto pw = Bytes("secret"), salt = Hex("0102030405060708");
  SecDatum password = {0, pw.data(), uint32_t(pw.size())}, s = {0, salt.data(), 8};
  EXPECT_EQ(SPBE_Pkcs12NewDerivation(SOID_SHA1, 3, &password, &s, 160, SPBE_MAX_ITERATIONS + 1), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  EXPECT_EQ(SPBE_Pbkdf1Sha1(&password, &s, SPBE_MAX_ITERATIONS + 1, 0), nullptr);
}

TEST(Pbe, Pkcs12V2Tags) {
  struct {
    int cipher, bits, tag;
  } cases[] = {{5, 40, 132},  {5, 128, 131}, {6, 40, 128}, {6, 128, 127}, {7, 112, 130}, {7, 128, 130}, {7, 168, 129},
               {7, 192, 129}, {10, 56, 23},  {10, 0, 23},  {5, 64, 0},    {7, 56, 0},    {8, 128, 0}};
  for (auto& c : cases) EXPECT_EQ(SPBE_Pkcs12V2TagFor(c.cipher, c.bits), c.tag) << c.cipher << "/" << c.bits;
}

TEST(Pbe, TokenParameters) {
  uint8_t salt[4] = {9, 8, 7, 6};
  CK_PBE_PARAMS params = {};
  params.pSalt = salt;
  params.usSaltLen = 4;
  params.usIteration = 1000;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecAlgorithmIdentifier id = {};
  ASSERT_EQ(SPBE_AlgorithmIdFromTokenParams(112, &params, pool, &id), 0);
  EXPECT_EQ(SOID_AlgorithmTag(&id), 112);
  EXPECT_EQ(ToHex(id.parameters.data, id.parameters.len),
            "300a04040908070602020"
            "3e8");
  EXPECT_EQ(SPBE_AlgorithmIdFromTokenParams(SOID_SHA1, &params, pool, &id), -1);
  SPOOL_Free(pool);
}

class PbeCrypt : public ::testing::TestWithParam<int> {};

TEST_P(PbeCrypt, RoundTripAndWrongPassword) {
  const int tag = GetParam();
  // A fixed salt: under a random one the wrong password below would leave a
  // valid pad now and then, and the test would fail by chance.
  uint8_t saltBytes[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  SecDatum salt = {0, saltBytes, 8};
  IdHolder id(SPBE_NewAlgorithmId(tag, &salt, 7));
  ASSERT_NE(id.id, nullptr);
  auto pw = Bytes("right"), wrong = Bytes("wrong");
  SecDatum p = {0, pw.data(), uint32_t(pw.size())}, w = {0, wrong.data(), uint32_t(wrong.size())};
  for (size_t len : {0, 1, 8, 23}) {
    std::vector<uint8_t> plain(len);
    for (size_t i = 0; i < len; i++) plain[i] = uint8_t(i * 7);
    SecDatum in = {0, plain.data(), uint32_t(len)};
    SecDatum* enc = SPBE_Crypt(id.id, &p, &in, 1, nullptr);
    ASSERT_NE(enc, nullptr) << tag;
    const bool rc4 = SPBE_CipherTagOf(id.id) == SOID_RC4;
    EXPECT_EQ(enc->len, rc4 ? len : (len + 8) / 8 * 8) << tag;
    int fallback = -1;
    SecDatum* dec = SPBE_Crypt(id.id, &p, enc, 0, &fallback);
    ASSERT_NE(dec, nullptr) << tag;
    EXPECT_EQ(ToHex(dec->data, dec->len), ToHex(plain));
    EXPECT_EQ(fallback, 0);
    SPBE_FreeItem(dec);
    if (!rc4 && len == 23) {
      // A wrong key leaves a valid pad only by chance; this data does not.
      SERR_Set(0);
      SecDatum* bad = SPBE_Crypt(id.id, &w, enc, 0, nullptr);
      EXPECT_EQ(bad, nullptr) << tag;
      if (!bad) {
        EXPECT_EQ(SERR_Get(), SECERR_BAD_PASSWORD) << tag;
      }
      SPBE_FreeItem(bad);
    }
    SPBE_FreeItem(enc);
  }
}

INSTANTIATE_TEST_SUITE_P(Tags, PbeCrypt,
                         ::testing::Values(21, 22, 23, 110, 111, 112, 113, 114, 127, 128, 129, 130, 131, 132));

// Data that an older writer encrypted with single DES under the derived
// triple-DES key decrypts, and the fallback is reported.
TEST(Pbe, SingleDesFallback) {
  auto salt = Hex("0102030405060708");
  SecDatum s = {0, salt.data(), 8};
  IdHolder id(SPBE_NewAlgorithmId(112, &s, 3));
  auto pw = Bytes("secret");
  SecDatum p = {0, pw.data(), uint32_t(pw.size())};
  SecDatum* key = SPBE_DeriveKey(id.id, &p, 0);
  SecDatum* iv = SPBE_DeriveIv(id.id, &p, 0);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(iv, nullptr);
  uint8_t buf[16] = "fourteen bytes";
  std::memset(buf + 14, 2, 2);
  SDesContext* cx = SDES_CreateContext(key->data, iv->data, SDES_CBC, 1);
  uint8_t enc[16];
  uint32_t n = 0;
  ASSERT_EQ(SDES_Encrypt(cx, enc, &n, 16, buf, 16), 0);
  SDES_DestroyContext(cx, 1);
  SecDatum in = {0, enc, 16};
  int fallback = 0;
  SecDatum* dec = SPBE_Crypt(id.id, &p, &in, 0, &fallback);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dec->data), dec->len), "fourteen bytes");
  EXPECT_EQ(fallback, 1);
  SPBE_FreeItem(dec);
  SPBE_FreeItem(key);
  SPBE_FreeItem(iv);
}

}  // namespace
