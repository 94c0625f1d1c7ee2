/*
 * Checks the Base64 encoder and decoder against fixed pairs, against malformed input and against
 * each other on random bytes. Both return heap strings that the caller frees; Enc does so for the
 * encoder. The decoder can also report a length, which is needed once the data holds zero bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "charset/csbase64.h"

namespace {

std::string Enc(const std::string& s) {
  char* e = I18N_EncodeBase64(s.data(), s.size());
  std::string out = e;
  free(e);
  return out;
}

TEST(Base64, KnownTexts) {
  struct {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {"\xff\xfe\x80", "//6A"}};
  for (auto& c : cases) {
    EXPECT_EQ(Enc(c.plain), c.coded);
    // Starts at a wrong value so that the empty case proves the decoder stores 0.
    size_t n = 99;
    char* d = I18N_DecodeBase64(c.coded, &n);
    EXPECT_STREQ(d, c.plain);
    EXPECT_EQ(n, strlen(c.plain));
    free(d);
  }
}

TEST(Base64, DecoderQuirks) {
  struct {
    const char* coded;
    std::string plain;
  } cases[] = {
      {"Zm9vY", "foo"},                           // a short tail is dropped
      {"Zm!vYmFy", "Zm!vbar"},                    // a bad group stays as its characters
      {"Zg==Zm8=", std::string("f\0\0fo\0", 6)},  // padding gives zero bytes
  };
  for (auto& c : cases) {
    char* d = I18N_DecodeBase64(c.coded);
    // Compares by explicit length, because a string comparison would stop at the first zero byte
    // of the padded case.
    EXPECT_EQ(std::string(d, c.plain.size()), c.plain) << c.coded;
    free(d);
  }
}

TEST(Base64, RandomBytesRoundTrip) {
  std::mt19937 rng(7);
  // Lengths run from 0 to 39, so empty input and every padding form can occur.
  for (int i = 0; i < 200; ++i) {
    std::string s(rng() % 40, '\0');
    for (char& c : s) c = (char)rng();
    char* e = I18N_EncodeBase64(s.data(), s.size());
    size_t n = 0;
    char* d = I18N_DecodeBase64(e, &n);
    EXPECT_EQ(n, s.size());
    EXPECT_EQ(std::string(d, n), s);
    free(e);
    free(d);
  }
}

}  // namespace
