// Status blocks are copied by their own length word, whatever lies after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "security/ui/suistatus.h"

namespace {

TEST(StatusBlob, CopiedByItsLeadingLength) {
  uint8_t block[32];
  memset(block, 0x77, sizeof block);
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
