// Key-size choices of key-generation form elements over PQG texts made by
// hand and by openssl's dsaparam.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/frontend/fesecurity.h"
#include "security/token/secb64.h"
#include "security/token/secdsa.h"
#include "security/ui/suicipher.h"
#include "security/ui/suikeygen.h"

namespace {

using certtest::Cat;
using certtest::Tlv;

std::string Base64(const std::vector<uint8_t>& der) {
  char* text = SB64_Encode(der.data(), uint32_t(der.size()));
  std::string out = text ? text : "";
  free(text);
  return out;
}

// SEQUENCE { p, q, g } with a prime of bits (its top bit set, so DER puts a
// zero byte in front).
std::string Pqg(int bits) {
  std::vector<uint8_t> p = {0x00, 0x80};
  p.resize(size_t(bits / 8) + 1, 0x5a);
  std::vector<uint8_t> q(20, 0x33), g = {0x02};
  return Base64(Tlv(0x30, Cat({Tlv(0x02, p), Tlv(0x02, q), Tlv(0x02, g)})));
}

std::vector<std::string> Choices(const char* type, const char* pqg) {
  std::vector<std::string> out;
  const char** labels = SUI_KeyGenChoices_(type, pqg);
  EXPECT_NE(labels, nullptr);
  for (const char** l = labels; l && *l; l++) out.push_back(*l);
  free(labels);
  return out;
}

TEST(KeyGenChoices, SizesFollowTheKeyTypeAndThePqgList) {
  SUI_ResetCipherTableForTest();
  SUI_LoadExportPolicy();
  const std::vector<std::string> all = {"1024 (High Grade)", " 768 (Medium Grade)", " 512 (Low Grade)"};
  EXPECT_EQ(Choices(nullptr, nullptr), all);
  EXPECT_EQ(Choices("rsa", nullptr), all);
  EXPECT_EQ(Choices("other", nullptr), all);
  EXPECT_TRUE(Choices("DSA", nullptr).empty());
  std::string p768 = Pqg(768), p512 = Pqg(512), p2048 = Pqg(2048);
  EXPECT_EQ(SUI_PqgPrimeBits(p768.c_str()), 768);
  EXPECT_EQ(Choices("DSA", p768.c_str()), std::vector<std::string>({" 768 (Medium Grade)"}));
  // The list's order, a size once per text, at most three, unknown sizes
  // and undecodable texts skipped.
  std::string list = p512 + "," + p2048 + ", !!!," + p768 + "," + p512 + "," + p768;
  EXPECT_EQ(Choices("dsa", list.c_str()),
            std::vector<std::string>({" 512 (Low Grade)", " 768 (Medium Grade)", " 512 (Low Grade)"}));
  // Broken DER: a length past the end, a missing integer, no sequence.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x02, 0x01, 0x01},
                                          Tlv(0x30, Cat({Tlv(0x02, {0x01}), Tlv(0x02, {0x01})})), Tlv(0x02, {0x01})})
    EXPECT_EQ(SUI_PqgPrimeBits(Base64(bad).c_str()), 0);
  SUI_ResetCipherTableForTest();
}

TEST(KeyGenChoices, OpensslParametersDecode) {
  certtest::Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Run({"dsaparam", "-outform", "DER", "-out", pki.Path("p.der"), "1024"}));
  std::string text = Base64(pki.File("p.der"));
  EXPECT_EQ(SUI_PqgPrimeBits(text.c_str()), 1024);
  SecPqgParams* params = SUI_DecodePqg(("junk," + text).c_str(), 1024);
  ASSERT_NE(params, nullptr);
  EXPECT_GE(params->subPrime.len, 20u);  // q: 160 bits or more
  EXPECT_GE(params->prime.len, 128u);
  SPQG_Free(params);
  EXPECT_EQ(SUI_DecodePqg(text.c_str(), 768), nullptr);
}

TEST(KeyGenChoices, SubmissionStartsNothingItCannotDo) {
  char* result = strdup("old");
  std::string p768 = Pqg(768);
  // A label that is not offered, a key type that is neither, DSA without
  // fitting parameters.
  EXPECT_EQ(SUI_KeyGenForForm(nullptr, nullptr, "4096 (Huge)", "c", nullptr, nullptr, &result, nullptr), 0);
  EXPECT_EQ(SUI_KeyGenForForm(nullptr, nullptr, " 768 (Medium Grade)", "c", "ec", nullptr, &result, nullptr), 0);
  EXPECT_EQ(SUI_KeyGenForForm(nullptr, nullptr, "1024 (High Grade)", "c", "dsa", p768.c_str(), &result, nullptr), 0);
  EXPECT_STREQ(result, "old");
  // Everything fits, but no key-generation dialog exists yet to start.
  EXPECT_EQ(SUI_KeyGenForForm(nullptr, nullptr, " 768 (Medium Grade)", "c", "DSA", p768.c_str(), &result, nullptr), 0);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
