// DES, triple DES, RC2, RC4 and RC5: standard vectors, chaining across calls,
// argument checks, and random inputs against the openssl command line.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "security/token/secciph.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"
#include "testhex.h"

using sectest::Hex;
using sectest::ToHex;

namespace {

// Checks the token's DES, triple DES, RC2, RC4 and RC5 code in three ways: tables of known answers
// run as parameterised tests, comparisons between two routes to the same result, and random inputs
// compared with openssl. The two-route tests split a message over several calls or recompute it by
// hand, which shows that a context carries its chaining value or keystream position from one call
// to the next. Refused calls are checked through the return value and, in many cases, the code
// left in SERR_Get. Contexts are made and destroyed inside each test, so no cipher state passes
// between tests.
struct DesCase {
  int mode;
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

const DesCase kDes[] = {
    // Worked example and variable-plaintext / variable-key known answers.
    {SDES_ECB, "133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
    {SDES_ECB, "0101010101010101", "", "8000000000000000", "95f8a5e5dd31d900"},
    {SDES_ECB, "0101010101010101", "", "4000000000000000", "dd7f121ca5015619"},
    {SDES_ECB, "0101010101010101", "", "0000000000000001", "166b40b44aba4bd6"},
    {SDES_ECB, "8001010101010101", "", "0000000000000000", "95a8d72813daa94d"},
    {SDES_ECB, "0101010101010102", "", "0000000000000000", "869efd7f9f265a09"},
    // "Now is the time for all " in ECB and CBC.
    {SDES_ECB, "0123456789abcdef", "", "4e6f772069732074 68652074696d6520 666f7220616c6c20",
     "3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"},
    {SDES_CBC, "0123456789abcdef", "1234567890abcdef", "4e6f772069732074 68652074696d6520 666f7220616c6c20",
     "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
    // Three-key triple DES.
    {SDES_EDE3_ECB, "0123456789abcdef 23456789abcdef01 456789abcdef0123", "",
     "5468652071756663 6b2062726f776e20 666f78206a756d70", "a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900"},
    // K1 = K2 = K3 collapses to single DES.
    {SDES_EDE3_CBC, "0123456789abcdef 0123456789abcdef 0123456789abcdef", "1234567890abcdef",
     "4e6f772069732074 68652074696d6520 666f7220616c6c20", "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
};

class DesVectors : public ::testing::TestWithParam<DesCase> {};

TEST_P(DesVectors, EncryptAndDecrypt) {
  const DesCase& c = GetParam();
  auto key = Hex(c.key), iv = Hex(c.iv), pt = Hex(c.plain), ct = Hex(c.cipher);
  // ECB rows have an empty IV; resizing gives them eight zero bytes, so the context gets a full
  // block to read in each mode.
  iv.resize(8);
  SDesContext* e = SDES_CreateContext(key.data(), iv.data(), c.mode, 1);
  ASSERT_NE(e, nullptr);
  std::vector<uint8_t> out(pt.size());
  uint32_t n = 0;
  ASSERT_EQ(SDES_Encrypt(e, out.data(), &n, uint32_t(out.size()), pt.data(), uint32_t(pt.size())), 0);
  EXPECT_EQ(n, pt.size());
  EXPECT_EQ(ToHex(out), ToHex(ct));
  SDES_DestroyContext(e, 1);

  // Decrypt in place, one block per call: the chaining value carries over.
  SDesContext* d = SDES_CreateContext(key.data(), iv.data(), c.mode, 0);
  ASSERT_NE(d, nullptr);
  // out still holds the ciphertext from above and is turned back into plaintext where it lies. In
  // CBC this works only if the context saves each ciphertext block before it is overwritten, as
  // the next block needs it.
  for (size_t off = 0; off < out.size(); off += 8)
    ASSERT_EQ(SDES_Decrypt(d, out.data() + off, &n, 8, out.data() + off, 8), 0);
  EXPECT_EQ(ToHex(out), ToHex(pt));
  SDES_DestroyContext(d, 1);
}

INSTANTIATE_TEST_SUITE_P(Fips, DesVectors, ::testing::ValuesIn(kDes));

// The lowest bit of a DES key byte is parity and takes no part in the key schedule. The two keys
// differ in just those bits, 01 against 00, 23 against 22 and so on, so they must give the same
// block.
TEST(Des, ParityBitsAreIgnoredAndBadModeRefused) {
  auto k1 = Hex("0123456789abcdef"), k2 = Hex("0022446688aaccee");  // low bits differ
  auto pt = Hex("4e6f772069732074");
  uint8_t a[8], b[8];
  uint32_t n;
  SDesContext* c1 = SDES_CreateContext(k1.data(), nullptr, SDES_ECB, 1);
  SDesContext* c2 = SDES_CreateContext(k2.data(), nullptr, SDES_ECB, 1);
  SDES_Encrypt(c1, a, &n, 8, pt.data(), 8);
  SDES_Encrypt(c2, b, &n, 8, pt.data(), 8);
  EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
  EXPECT_EQ(ToHex(a, 8), "3fa40e8a984d4815");
  SDES_DestroyContext(c1, 1);
  SDES_DestroyContext(c2, 1);
  // Mode numbers on both sides of the valid range give a null context.
  EXPECT_EQ(SDES_CreateContext(k1.data(), nullptr, 4, 1), nullptr);
  EXPECT_EQ(SDES_CreateContext(k1.data(), nullptr, -1, 1), nullptr);
}

TEST(Des, CbcInOneOrTwoCalls) {
  // Single DES uses the first 8 of these 24 bytes, so one key buffer serves both modes.
  auto key = Hex("0123456789abcdef 23456789abcdef01 456789abcdef0123"), iv = Hex("0001020304050607");
  std::vector<uint8_t> pt(16);
  for (int i = 0; i < 16; ++i) pt[i] = uint8_t(i * 11);
  for (int mode : {SDES_CBC, SDES_EDE3_CBC}) {
    uint8_t one[16], two[16];
    uint32_t n;
    SDesContext* a = SDES_CreateContext(key.data(), iv.data(), mode, 1);
    SDesContext* b = SDES_CreateContext(key.data(), iv.data(), mode, 1);
    SDES_Encrypt(a, one, &n, 16, pt.data(), 16);
    // Context b gets the message in two halves. The second half matches only if the first call
    // left its last ciphertext block behind as the chaining value.
    SDES_Encrypt(b, two, &n, 8, pt.data(), 8);
    SDES_Encrypt(b, two + 8, &n, 8, pt.data() + 8, 8);
    EXPECT_EQ(ToHex(one, 16), ToHex(two, 16)) << "mode " << mode;
    SDES_DestroyContext(a, 1);
    SDES_DestroyContext(b, 1);
  }
}

// The pad byte is the number of bytes added, so 13 bytes become 16 with three bytes of value 3. A
// length that is already a multiple of 8 gains a whole block, 8 becoming 16, so that there is a
// pad to read back in each case.
TEST(Des, PadToBlock) {
  struct {
    uint32_t len, newLen;
    uint8_t pad;
  } cases[] = {{8, 16, 8}, {13, 16, 3}, {0, 8, 8}, {15, 16, 1}};
  for (auto& c : cases) {
    auto* buf = static_cast<uint8_t*>(SMEM_Alloc(c.len));
    std::memset(buf, 0x41, c.len);
    uint32_t n = 0;
    // The returned pointer replaces buf, since growing the buffer may move it. A null pool goes
    // with a buffer from SMEM_Alloc, which is then freed by itself.
    buf = SCIPH_PadToBlock(nullptr, buf, c.len, &n);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(n, c.newLen);
    for (uint32_t i = c.len; i < n; ++i) EXPECT_EQ(buf[i], c.pad);
    for (uint32_t i = 0; i < c.len; ++i) EXPECT_EQ(buf[i], 0x41);
    SMEM_Free(buf);

    // The same cases with the buffer in an arena, which is released as a whole through the pool.
    ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
    auto* pb = static_cast<uint8_t*>(SPOOL_Alloc(pool, c.len));
    std::memset(pb, 0x41, c.len);
    pb = SCIPH_PadToBlock(pool, pb, c.len, &n);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(n, c.newLen);
    EXPECT_EQ(pb[n - 1], c.pad);
    SPOOL_Free(pool);
  }
}

// effBytes is the effective key length, a setting apart from the length of the key itself. The
// last two rows of the table share one 16-byte key and one plaintext, but 8 and 16 effective bytes
// give different ciphertexts.
struct Rc2Case {
  const char* key;
  uint32_t effBytes;
  const char* plain;
  const char* cipher;
};

const Rc2Case kRc2[] = {
    {"ffffffffffffffff", 8, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 8, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 8, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 8, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 8, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 16, "0000000000000000", "2269552ab0f85ca6"},
};

class Rc2Vectors : public ::testing::TestWithParam<Rc2Case> {};

TEST_P(Rc2Vectors, EcbMatchesRfc2268) {
  const Rc2Case& c = GetParam();
  auto key = Hex(c.key), pt = Hex(c.plain);
  // ECB has no chaining, so a null IV is accepted, and one context can encrypt and then decrypt.
  SRc2Context* cx = SRC2_CreateContext(key.data(), uint32_t(key.size()), nullptr, SRC2_ECB, c.effBytes);
  ASSERT_NE(cx, nullptr);
  uint8_t out[8], back[8];
  uint32_t n;
  ASSERT_EQ(SRC2_Encrypt(cx, out, &n, 8, pt.data(), 8), 0);
  EXPECT_EQ(ToHex(out, 8), c.cipher);
  ASSERT_EQ(SRC2_Decrypt(cx, back, &n, 8, out, 8), 0);
  EXPECT_EQ(ToHex(back, 8), ToHex(pt));
  SRC2_DestroyContext(cx, 1);
}

INSTANTIATE_TEST_SUITE_P(Rfc2268, Rc2Vectors, ::testing::ValuesIn(kRc2));

TEST(Rc2, ArgumentChecks) {
  uint8_t key[5] = {1, 2, 3, 4, 5}, iv[8] = {};
  SERR_Set(0);
  EXPECT_EQ(SRC2_CreateContext(key, 5, iv, 2, 5), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  SRc2Context* cx = SRC2_CreateContext(key, 5, iv, SRC2_CBC, 5);
  ASSERT_NE(cx, nullptr);
  uint8_t in[16] = {}, out[16];
  // The fill pattern shows whether a refused call has written anything to the output.
  std::memset(out, 0x5a, sizeof out);
  uint32_t n = 99;
  // 12 bytes are not a whole number of 8-byte blocks. The next refusal has a valid input length
  // but room for just one of its two blocks.
  EXPECT_EQ(SRC2_Encrypt(cx, out, &n, 16, in, 12), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INPUT_LEN);
  for (uint8_t b : out) EXPECT_EQ(b, 0x5a);
  EXPECT_EQ(SRC2_Encrypt(cx, out, &n, 8, in, 16), -1);
  EXPECT_EQ(SERR_Get(), SECERR_OUTPUT_LEN);
  SRC2_DestroyContext(cx, 1);
}

TEST(Rc4, KnownKeystreams) {
  struct {
    std::string key, plain;
    const char* cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (auto& c : cases) {
    SRc4Context* cx = SRC4_CreateContext(reinterpret_cast<const uint8_t*>(c.key.data()), uint32_t(c.key.size()));
    ASSERT_NE(cx, nullptr);
    std::vector<uint8_t> out(c.plain.size());
    uint32_t n;
    ASSERT_EQ(SRC4_Encrypt(cx, out.data(), &n, uint32_t(out.size()), reinterpret_cast<const uint8_t*>(c.plain.data()),
                           uint32_t(c.plain.size())),
              0);
    EXPECT_EQ(ToHex(out), c.cipher);
    SRC4_DestroyContext(cx, 1);
  }
  // First keystream bytes for the 40-bit key 0102030405.
  auto key = Hex("0102030405");
  SRc4Context* cx = SRC4_CreateContext(key.data(), 5);
  uint8_t zero[16] = {}, ks[16];
  uint32_t n;
  // RC4 XORs its keystream into the text, so encrypting zeros yields the keystream itself.
  SRC4_Encrypt(cx, ks, &n, 16, zero, 16);
  EXPECT_EQ(ToHex(ks, 16), "b2396305f03dc027ccc3524a0a1118a8");
  SRC4_DestroyContext(cx, 1);
}

#include "rc4vectors.inc"

// The published keystreams at every offset to 4 KiB, from one call and
// from calls of every length to 67 (so that the 64-, 32- and 16-byte runs
// start at every position of i and meet its wrap), the text in place.
TEST(Rc4, PublishedKeystreams) {
  // The extra 16 bytes leave room for a full 16-byte sample at offset 4096.
  constexpr uint32_t kLen = 4096 + 16;
  for (const Rc4Vector& v : kRc4Vectors) {
    const auto key = Hex(v.key);
    // A cycle of 0 stands for one call over the whole buffer; 67 makes the lengths run 1, 2, 3 up
    // to 67 and start again.
    for (uint32_t cycle : {0u, 67u}) {
      std::vector<uint8_t> ks(kLen, 0);
      SRc4Context* cx = SRC4_CreateContext(key.data(), uint32_t(key.size()));
      ASSERT_NE(cx, nullptr);
      uint32_t n;
      for (uint32_t off = 0, k = 0; off < kLen; ++k) {
        // The minimum trims the last call, so the lengths add up to exactly kLen.
        uint32_t len = cycle ? std::min(k % cycle + 1, kLen - off) : kLen;
        ASSERT_EQ(SRC4_Encrypt(cx, ks.data() + off, &n, len, ks.data() + off, len), 0);
        off += len;
      }
      SRC4_DestroyContext(cx, 1);
      // stream[o] is the expected sample at kRc4VectorOffsets[o], so the two arrays must keep the
      // same order.
      for (size_t o = 0; o < std::size(kRc4VectorOffsets); ++o)
        EXPECT_EQ(ToHex(ks.data() + kRc4VectorOffsets[o], 16), v.stream[o])
            << "key " << v.key << " at " << kRc4VectorOffsets[o] << (cycle ? ", short calls" : ", one call");
    }
  }
}

// Key lengths 0 and 257 are refused and 256 is accepted. Two contexts with the same key then
// encrypt one message, a in a single call and b in pieces, and must agree.
TEST(Rc4, KeyLimitsAndPiecewiseStream) {
  std::vector<uint8_t> key(257, 7);
  SERR_Set(0);
  EXPECT_EQ(SRC4_CreateContext(key.data(), 0), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);
  EXPECT_EQ(SRC4_CreateContext(key.data(), 257), nullptr);
  SRc4Context* a = SRC4_CreateContext(key.data(), 256);
  SRc4Context* b = SRC4_CreateContext(key.data(), 256);
  ASSERT_NE(a, nullptr);
  std::vector<uint8_t> msg(1000), one(1000), many(1000);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i * 31);
  uint32_t n;
  SRC4_Encrypt(a, one.data(), &n, 1000, msg.data(), 1000);
  // The steps are 1, 3, 7, 15 and so on, each twice the last plus one. Eight of them cover 502
  // bytes, and the ninth, 511, is trimmed to the remaining 498.
  for (size_t off = 0, step = 1; off < msg.size(); off += step, step = step * 2 + 1)
    SRC4_Encrypt(b, many.data() + off, &n, 1000, msg.data() + off, uint32_t(std::min(step, msg.size() - off)));
  EXPECT_EQ(one, many);
  EXPECT_EQ(SRC4_Encrypt(a, one.data(), &n, 4, msg.data(), 5), -1);
  EXPECT_EQ(SERR_Get(), SECERR_OUTPUT_LEN);
  SRC4_DestroyContext(a, 1);
  SRC4_DestroyContext(b, 1);
}

// The stream a byte at a time, as the algorithm is written down.
std::vector<uint8_t> PlainRc4(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg) {
  // The key schedule starts from the identity permutation and swaps entries under the key, which
  // is repeated as often as needed to cover 256 steps. The key must not be empty, because its size
  // is a divisor below.
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[size_t(i) % key.size()]) & 255;
    std::swap(s[i], s[j]);
  }
  std::vector<uint8_t> out(msg.size());
  // i and j start again from zero after the key schedule and keep their values from byte to byte.
  for (size_t n = 0, i = 0, j = 0; n < msg.size(); ++n) {
    i = (i + 1) & 255;
    j = (j + s[i]) & 255;
    std::swap(s[i], s[j]);
    // The index is summed after the swap; taking it before would be the same sum, but the entry
    // read from the table could differ.
    out[n] = msg[n] ^ s[(s[i] + s[j]) & 255];
  }
  return out;
}

// One call, calls of every length up to a few dozen bytes (so that runs
// start at every offset and meet the wrap of i), empty calls, and text
// encrypted where it lies all give the plain stream.
TEST(Rc4, UnevenAndInPlaceCallsMatchThePlainStream) {
  auto key = Hex("0102030405");
  std::vector<uint8_t> msg(3000);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i * 151 + 3);
  const std::vector<uint8_t> whole = PlainRc4(key, msg);
  std::vector<uint8_t> once(msg.size());
  uint32_t n;
  SRc4Context* one = SRC4_CreateContext(key.data(), 5);
  SRC4_Encrypt(one, once.data(), &n, 3000, msg.data(), 3000);
  SRC4_DestroyContext(one, 1);
  EXPECT_EQ(once, whole);
  // Lengths run from 0 to cycle - 1, so a cycle of 2 alternates empty calls and single bytes. An
  // empty call must report 0 bytes and leave the keystream where it was.
  for (size_t cycle : {2u, 9u, 17u, 26u, 70u}) {
    std::vector<uint8_t> buf = msg;
    SRc4Context* cx = SRC4_CreateContext(key.data(), 5);
    for (size_t off = 0, k = 0; off < buf.size(); ++k) {
      uint32_t len = uint32_t(std::min(k % cycle, buf.size() - off));
      ASSERT_EQ(SRC4_Encrypt(cx, buf.data() + off, &n, len, buf.data() + off, len), 0);
      EXPECT_EQ(n, len);
      off += len;
    }
    SRC4_DestroyContext(cx, 1);
    EXPECT_EQ(buf, whole) << "calls cycling through lengths below " << cycle;
  }
}

// Key, plaintext and ciphertext in hex; the 16-byte keys match the 16 in RC5-32/12/16.
struct Rc5Case {
  const char* key;
  const char* plain;
  const char* cipher;
};

// RC5-32/12/16 known answers, each plaintext the previous ciphertext.
const Rc5Case kRc5[] = {
    {"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
    {"915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    {"783348e75aeb0f2fd7b169bb8dc16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"},
    {"dc49db1375a5584f6485b413b5f12baf", "2f42b3b70369fc92", "65c178b284d197cc"},
    {"5269f149d41ba0152497574d7f153125", "65c178b284d197cc", "eb44e415da319824"},
};

class Rc5Vectors : public ::testing::TestWithParam<Rc5Case> {};

TEST_P(Rc5Vectors, Rc5_32_12_16) {
  const Rc5Case& c = GetParam();
  auto key = Hex(c.key), pt = Hex(c.plain);
  SecDatum k = {0, key.data(), uint32_t(key.size())};
  // 12 is the number of rounds and 4 the word size in bytes, which gives the 32-bit words and
  // 8-byte blocks of this variant.
  SRc5Context* cx = SRC5_CreateContext(&k, 12, 4, nullptr, SRC5_ECB);
  ASSERT_NE(cx, nullptr);
  uint8_t out[8], back[8];
  uint32_t n;
  ASSERT_EQ(SRC5_Encrypt(cx, out, &n, 8, pt.data(), 8), 0);
  EXPECT_EQ(ToHex(out, 8), c.cipher);
  ASSERT_EQ(SRC5_Decrypt(cx, back, &n, 8, out, 8), 0);
  EXPECT_EQ(ToHex(back, 8), ToHex(pt));
  SRC5_DestroyContext(cx, 1);
}

INSTANTIATE_TEST_SUITE_P(Published, Rc5Vectors, ::testing::ValuesIn(kRc5));

TEST(Rc5, CbcChainsAndArgumentChecks) {
  auto key = Hex("0102030405060708090a0b0c0d0e0f10");
  SecDatum k = {0, key.data(), uint32_t(key.size())};
  uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(SRC5_CreateContext(&k, 12, 8, iv, SRC5_CBC), nullptr);   // RC5-64
  EXPECT_EQ(SRC5_CreateContext(&k, 256, 4, iv, SRC5_CBC), nullptr);  // rounds
  // CBC needs an IV for the first block, so a null one is refused here, while ECB accepts it
  // below.
  EXPECT_EQ(SRC5_CreateContext(&k, 12, 4, nullptr, SRC5_CBC), nullptr);
  SERR_Set(0);
  EXPECT_EQ(SRC5_CreateContext(&k, 12, 4, iv, 5), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS);

  // Both contexts share the key and the 16 rounds, so any difference between the two results comes
  // from the chaining.
  SRc5Context* e = SRC5_CreateContext(&k, 16, 4, iv, SRC5_CBC);
  SRc5Context* ecb = SRC5_CreateContext(&k, 16, 4, nullptr, SRC5_ECB);
  ASSERT_NE(e, nullptr);
  uint8_t pt[16], ct[16], manual[16];
  for (int i = 0; i < 16; ++i) pt[i] = uint8_t(i);
  uint32_t n;
  ASSERT_EQ(SRC5_Encrypt(e, ct, &n, 16, pt, 16), 0);
  // CBC by hand over ECB.
  uint8_t chain[8];
  std::memcpy(chain, iv, 8);
  // Each plaintext block is XORed with the chaining value and encrypted, and the ciphertext
  // becomes the next chaining value. The first block uses the IV, so its first byte is 0 ^ 1 = 1
  // and its last is 7 ^ 8 = 15.
  for (int b = 0; b < 2; ++b) {
    uint8_t x[8];
    for (int i = 0; i < 8; ++i) x[i] = pt[8 * b + i] ^ chain[i];
    SRC5_Encrypt(ecb, manual + 8 * b, &n, 8, x, 8);
    std::memcpy(chain, manual + 8 * b, 8);
  }
  EXPECT_EQ(ToHex(ct, 16), ToHex(manual, 16));
  // 9 bytes are refused as a partial block; the call after it offers whole blocks but too little
  // room.
  EXPECT_EQ(SRC5_Encrypt(e, ct, &n, 16, pt, 9), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INPUT_LEN);
  EXPECT_EQ(SRC5_Encrypt(e, ct, &n, 8, pt, 16), -1);
  EXPECT_EQ(SERR_Get(), SECERR_OUTPUT_LEN);
  SRC5_DestroyContext(e, 1);
  SRC5_DestroyContext(ecb, 1);
}

// Random keys, IVs and messages through every mode, compared with the openssl
// command line (legacy provider for DES, RC2 and RC4).
class OpensslCross : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests below can rely on
  // openssl_ being set.
  void SetUp() override {
    openssl_ = cvtest::FindProgram("openssl");
    if (openssl_.empty()) GTEST_SKIP() << cvtest::MissingProgram("openssl", "openssl");
  }
  // Encrypts data with openssl and returns the ciphertext as hex. The key and IV are passed as raw
  // hex, so no password derivation takes part, and -nopad keeps the output as long as the input.
  // An empty iv leaves the option out, for ECB and RC4. A failed run returns text that is not hex,
  // so the caller's comparison fails.
  std::string Enc(const std::string& cipher, const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                  const std::vector<uint8_t>& data) {
    std::string in = dir_ / "in", out = dir_ / "out";
    cvtest::WriteFile(in, std::string(data.begin(), data.end()));
    std::vector<std::string> argv = {openssl_, "enc",  "-" + cipher, "-K",        ToHex(key), "-nopad",    "-in",
                                     in,       "-out", out,          "-provider", "legacy",   "-provider", "default"};
    if (!iv.empty()) {
      argv.push_back("-iv");
      argv.push_back(ToHex(iv));
    }
    if (cvtest::RunCommand(argv) != 0) return "openssl failed";
    std::string r = cvtest::ReadFile(out);
    return ToHex(reinterpret_cast<const uint8_t*>(r.data()), r.size());
  }
  std::vector<uint8_t> Random(size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng_());
    return v;
  }
  std::string openssl_;
  cvtest::TempDir dir_{"seccipher"};
  // The constant seed makes a failing input come back on the next run. Adding or reordering draws
  // within a test changes the inputs that follow.
  std::mt19937 rng_{777};
};

TEST_F(OpensslCross, DesAndTripleDes) {
  // The openssl name for three-key triple DES in ECB mode is plain des-ede3, with no mode suffix.
  struct {
    int mode;
    const char* name;
    size_t keyLen;
  } modes[] = {{SDES_ECB, "des-ecb", 8},
               {SDES_CBC, "des-cbc", 8},
               {SDES_EDE3_ECB, "des-ede3", 24},
               {SDES_EDE3_CBC, "des-ede3-cbc", 24}};
  for (auto& m : modes)
    for (int trial = 0; trial < 4; ++trial) {
      // Messages are 1 to 300 whole blocks, 8 to 2400 bytes, since neither side adds padding.
      auto key = Random(m.keyLen), iv = Random(8), pt = Random(8 * (1 + rng_() % 300));
      // openssl gets an IV for the CBC modes alone. The token's context is given one in ECB as
      // well, and the comparison shows that it has no effect there.
      bool cbc = m.mode == SDES_CBC || m.mode == SDES_EDE3_CBC;
      std::vector<uint8_t> ct(pt.size());
      uint32_t n;
      SDesContext* cx = SDES_CreateContext(key.data(), iv.data(), m.mode, 1);
      SDES_Encrypt(cx, ct.data(), &n, uint32_t(ct.size()), pt.data(), uint32_t(pt.size()));
      SDES_DestroyContext(cx, 1);
      EXPECT_EQ(ToHex(ct), Enc(m.name, key, cbc ? iv : std::vector<uint8_t>{}, pt)) << m.name;
      cx = SDES_CreateContext(key.data(), iv.data(), m.mode, 0);
      // Decrypts the whole message over itself in one call.
      SDES_Decrypt(cx, ct.data(), &n, uint32_t(ct.size()), ct.data(), uint32_t(ct.size()));
      SDES_DestroyContext(cx, 1);
      EXPECT_EQ(ct, pt);
    }
}

TEST_F(OpensslCross, Rc2AllKeySizes) {
  // openssl's rc2-cbc takes its effective key length from the key length.
  struct {
    const char* name;
    size_t keyLen;
  } modes[] = {{"rc2-40-cbc", 5}, {"rc2-64-cbc", 8}, {"rc2-cbc", 16}};
  for (auto& m : modes)
    for (int trial = 0; trial < 3; ++trial) {
      auto key = Random(m.keyLen), iv = Random(8), pt = Random(8 * (1 + rng_() % 200));
      std::vector<uint8_t> ct(pt.size());
      uint32_t n;
      // The effective length is set to the key length, 5, 8 or 16 bytes, to match the key strength
      // that each openssl name implies.
      SRc2Context* cx = SRC2_CreateContext(key.data(), uint32_t(key.size()), iv.data(), SRC2_CBC, uint32_t(m.keyLen));
      ASSERT_EQ(SRC2_Encrypt(cx, ct.data(), &n, uint32_t(ct.size()), pt.data(), uint32_t(pt.size())), 0);
      SRC2_DestroyContext(cx, 1);
      EXPECT_EQ(ToHex(ct), Enc(m.name, key, iv, pt)) << m.name;
    }
  auto key = Random(16), pt = Random(64);
  std::vector<uint8_t> ct(64);
  uint32_t n;
  // ECB is compared once, over eight blocks with a 16-byte key and the full effective length.
  SRc2Context* cx = SRC2_CreateContext(key.data(), 16, nullptr, SRC2_ECB, 16);
  SRC2_Encrypt(cx, ct.data(), &n, 64, pt.data(), 64);
  SRC2_DestroyContext(cx, 1);
  EXPECT_EQ(ToHex(ct), Enc("rc2-ecb", key, {}, pt));
}

TEST_F(OpensslCross, Rc4) {
  for (size_t keyLen : {5u, 16u}) {
    // A stream cipher needs no whole blocks, so the length may be anything from 1 to 5000 bytes.
    auto key = Random(keyLen), pt = Random(1 + rng_() % 5000);
    std::vector<uint8_t> ct(pt.size());
    uint32_t n;
    SRc4Context* cx = SRC4_CreateContext(key.data(), uint32_t(keyLen));
    SRC4_Encrypt(cx, ct.data(), &n, uint32_t(ct.size()), pt.data(), uint32_t(pt.size()));
    SRC4_DestroyContext(cx, 1);
    // openssl has a separate name for the 5-byte key, rc4-40, while plain rc4 takes 16 bytes.
    EXPECT_EQ(ToHex(ct), Enc(keyLen == 5 ? "rc4-40" : "rc4", key, {}, pt));
  }
}

}  // namespace
