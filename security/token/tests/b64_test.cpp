// Base64: encoding line layout, decoding rules, streaming and size checks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"
#include "testhex.h"

using sectest::ToHex;

namespace {

// Tests the one-shot base64 calls, the size calculation and the streaming encoder and decoder
// against fixed strings, then round-trips random data. Enc and Dec wrap the one-shot calls,
// copying the result into a string and releasing the buffer with SMEM_Free. Each streaming test
// drives one context through several calls, so the order matters: a step can depend on characters
// or bytes that earlier calls left pending, until a Begin starts afresh.
std::string Enc(const std::string& s) {
  char* t = SB64_Encode(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
  std::string r = t;
  SMEM_Free(t);
  return r;
}

// Copies by the returned length, so decoded zero bytes survive. A null result becomes a marker
// string, which keeps it apart from a valid empty result.
std::string Dec(const std::string& text) {
  uint32_t n = 0;
  uint8_t* p = SB64_Decode(text.c_str(), &n);
  if (!p) return "<null>";
  std::string r(reinterpret_cast<char*>(p), n);
  SMEM_Free(p);
  return r;
}

TEST(Base64, EncodeLineLayout) {
  EXPECT_EQ(Enc(""), "");
  EXPECT_EQ(Enc("M"), "TQ==");
  EXPECT_EQ(Enc("Ma"), "TWE=");
  EXPECT_EQ(Enc("Man"), "TWFu");
  // 48 bytes are 16 groups of 3, or 64 characters: exactly one line, with no line feed after it.
  // The 49th byte starts a second line, giving 64 + 1 + 4 = 69 characters.
  std::string b48(48, 'x'), b49(49, 'x');
  std::string e48 = Enc(b48), e49 = Enc(b49);
  EXPECT_EQ(e48.size(), 64u);
  EXPECT_EQ(e48.find('\n'), std::string::npos);
  ASSERT_EQ(e49.size(), 64u + 1 + 4);
  EXPECT_EQ(e49[64], '\n');
  EXPECT_EQ(e49.substr(65), "eA==");
  // 96 bytes: two full lines, the line feed between them only.
  std::string e96 = Enc(std::string(96, 'y'));
  EXPECT_EQ(e96.size(), 64u + 1 + 64);
  EXPECT_EQ(e96.back(), '5');
}

// The expected sizes are 65 for each line begun, plus 1, so 49 bytes give 2 * 65 + 1 = 131. Zero
// and negative counts give 1.
TEST(Base64, EncodedSize) {
  struct {
    int64_t n;
    uint32_t size;
  } cases[] = {{-3, 1}, {0, 1}, {1, 66}, {48, 66}, {49, 131}, {96, 131}, {97, 196}};
  for (auto& c : cases) EXPECT_EQ(SB64_EncodedSize(c.n), c.size) << c.n;
}

struct DecodeCase {
  const char* text;
  const char* hex;
};

const DecodeCase kDecode[] = {
    {"TWFu", "4d616e"},
    {"TWE=", "4d61"},
    {"TWE", "4d61"},  // no pad character
    {"TQ==", "4d"},
    {"TQ", "4d"},  // two characters give one byte
    {"T", ""},     // one character gives nothing
    {"", ""},
    {"TW\r\nFu\n T W E = \t", "4d616e4d61"},  // white space anywhere
    {"TQ==TWFu", "4d4d616e"},                 // decoding goes on after a pad
    {"-WFu", "01616e"},                       // outside the alphabet reads as 'A'
    {"AWFu", "01616e"},
    {"=WFu", ""},  // pad in the first two places gives nothing
    {"T=Fu", ""},
    {"//+/", "ffffbf"},
};

class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, Table) {
  std::string got = Dec(GetParam().text);
  EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(got.data()), got.size()), GetParam().hex) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Rules, Base64Decode, ::testing::ValuesIn(kDecode));

TEST(Base64, StreamingDecoderAcrossUpdates) {
  SB64Decoder* cx = SB64_DecoderNew();
  SB64_DecoderBegin(cx);
  uint8_t out[16];
  uint32_t n1 = 0, n2 = 0, n3 = 0;
  // Two characters carry 12 bits and stay pending: nothing is written until the group of four is
  // complete.
  ASSERT_EQ(SB64_DecoderUpdate(cx, out, &n1, sizeof out, "TW", 2), 0);
  EXPECT_EQ(n1, 0u);
  ASSERT_EQ(SB64_DecoderUpdate(cx, out, &n2, sizeof out, "Fu", 2), 0);
  ASSERT_EQ(n2, 3u);
  EXPECT_EQ(ToHex(out, 3), "4d616e");
  ASSERT_EQ(SB64_DecoderUpdate(cx, out, &n1, sizeof out, "TW", 2), 0);
  ASSERT_EQ(SB64_DecoderFinish(cx, out, &n3, 3), 0);
  EXPECT_EQ(ToHex(out, n3), "4d");
  // A complete group with less than three bytes of room is refused.
  SB64_DecoderBegin(cx);
  SERR_Set(0);
  EXPECT_EQ(SB64_DecoderUpdate(cx, out, &n1, 2, "TWFu", 4), -1);
  EXPECT_EQ(SERR_Get(), SECERR_OUTPUT_LEN);
  SB64_DecoderBegin(cx);
  SB64_DecoderUpdate(cx, out, &n1, sizeof out, "TW", 2);
  // One byte is due, yet room for two is refused, where Finish on the same pending input with room
  // for three passed above.
  EXPECT_EQ(SB64_DecoderFinish(cx, out, &n3, 2), -1);
  SB64_DecoderFree(cx);
}

TEST(Base64, StreamingEncoderChecksRoom) {
  SB64Encoder* cx = SB64_EncoderNew();
  char out[200];
  uint32_t n = 0;
  std::string data(48, 'z');
  SERR_Set(0);
  // 16 groups and a line feed need 65 bytes.
  EXPECT_EQ(SB64_EncoderUpdate(cx, out, &n, 64, reinterpret_cast<const uint8_t*>(data.data()), 48), -1);
  EXPECT_EQ(SERR_Get(), SECERR_OUTPUT_LEN);
  SB64_EncoderBegin(cx);
  ASSERT_EQ(SB64_EncoderUpdate(cx, out, &n, 65, reinterpret_cast<const uint8_t*>(data.data()), 48), 0);
  // Unlike SB64_Encode, the streaming encoder writes the line feed as soon as a line is full,
  // without waiting for more data.
  EXPECT_EQ(n, 65u);
  ASSERT_EQ(SB64_EncoderUpdate(cx, out, &n, sizeof out, reinterpret_cast<const uint8_t*>("a"), 1), 0);
  EXPECT_EQ(n, 0u);
  // The last group needs four characters and a line feed. The refusal keeps the pending byte,
  // since the same Finish with room for 5 then succeeds.
  EXPECT_EQ(SB64_EncoderFinish(cx, out, &n, 4), -1);
  ASSERT_EQ(SB64_EncoderFinish(cx, out, &n, 5), 0);
  EXPECT_EQ(std::string(out, n), "YQ==\n");
  SB64_EncoderFree(cx);
}

TEST(Base64, RandomRoundTripAndItemForm) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200; ++i) {
    std::string s(rng() % 300, '\0');
    for (auto& c : s) c = char(rng());
    EXPECT_EQ(Dec(Enc(s)), s);
  }
  SecDatum it = {};
  ASSERT_EQ(SDATUM_FromBase64(&it, "TWFu"), 0);
  EXPECT_EQ(ToHex(it.data, it.len), "4d616e");
  SDATUM_Release(&it, 0);
}

}  // namespace
