// Status blocks are copied by their own length word, whatever lies after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "security/ssl/sslciph.h"
#include "security/ui/suicipher.h"
#include "security/ui/suistatus.h"

namespace {

TEST(StatusBlob, CopiedByItsLeadingLength) {
  uint8_t block[32];
  // The filler makes the bytes after the block nonzero, so the length can't be found by looking
  // for an end mark.
  memset(block, 0x77, sizeof block);
  // The length counts its own two bytes: 2 + 7 for "cipher!" makes 9.
  const uint16_t length = 9;
  memcpy(block, &length, sizeof length);
  memcpy(block + 2, "cipher!", 7);
  uint8_t* copy = SUI_CopyStatusBlob(block);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SUI_StatusBlobLength(copy), 9);
  EXPECT_EQ(memcmp(copy, block, 9), 0);
  free(copy);

  EXPECT_EQ(SUI_CopyStatusBlob(nullptr), nullptr);
  EXPECT_EQ(SUI_StatusBlobLength(nullptr), 0);
  // A length below 2 can't even cover the length word itself, so there is no block to copy and the
  // result is null.
  for (uint16_t tooShort : {0, 1}) {
    memcpy(block, &tooShort, sizeof tooShort);
    EXPECT_EQ(SUI_CopyStatusBlob(block), nullptr) << tooShort;
  }
  const uint16_t bare = 2;  // the length word alone is a valid, empty block
  memcpy(block, &bare, sizeof bare);
  copy = SUI_CopyStatusBlob(block);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SUI_StatusBlobLength(copy), 2);
  free(copy);
}

}  // namespace

namespace {

TEST(StatusPolicy, GradeAndAlgorithmsFollowTheLibrarysPolicy) {
  SUI_LoadExportPolicy();
  ASSERT_EQ(SSOCK_ApplyBuiltinPolicy(), 1);
  // The argument chooses the form of the grade: 1 gives the long name and 0 the one-letter one.
  EXPECT_STREQ(SUI_PolicyGrade(1), "U.S.");
  EXPECT_STREQ(SUI_PolicyGrade(0), "U");
  char* text = SUI_AlgorithmsText();
  ASSERT_NE(text, nullptr);
  // The expected text includes the two spaces at its end.
  EXPECT_STREQ(text, "RSA Public Key Cryptography, MD2, MD5, RC2-CBC, RC4, DES-CBC, DES-EDE3-CBC  ");
  free(text);
  // Without triple DES the policy is the international one.
  ASSERT_EQ(SSOCK_SetCipherPolicy(0xFF07, 0), 0);
  EXPECT_STREQ(SUI_PolicyGrade(1), "International");
  EXPECT_STREQ(SUI_PolicyGrade(0), "I");
  text = SUI_AlgorithmsText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text).find("DES-EDE3"), std::string::npos);
  free(text);
  // The cipher policy is shared by the whole process, so triple DES is allowed again for the tests
  // that follow.
  SSOCK_SetCipherPolicy(0xFF07, 1);
}

}  // namespace
