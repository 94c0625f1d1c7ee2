// Lower-casing and collation keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "charset/cscollate.h"

namespace {

// Takes over the returned key and frees it; a null key becomes a visible marker.
std::string Key(const char* text, int charset, const char* locale) {
  char* k = I18N_CollationKey(text, charset, locale);
  if (!k) return "<null>";
  std::string s(k);
  std::free(k);
  return s;
}

TEST(CollateTest, LowerByteTables) {
  EXPECT_EQ(I18N_ToLowerByte(CS_LATIN1, 'Q'), 'q');
  EXPECT_EQ(I18N_ToLowerByte(CS_LATIN1, '['), '[');
  EXPECT_EQ(I18N_ToLowerByte(CS_LATIN1, 0xC0), 0xE0);
  // 0xD7 is the multiplication sign, which has no lower case, though it lies among the capitals.
  EXPECT_EQ(I18N_ToLowerByte(CS_LATIN1, 0xD7), 0xD7);
  EXPECT_EQ(I18N_ToLowerByte(CS_LATIN1, 0xE0), 0xE0);
  EXPECT_EQ(I18N_ToLowerByte(CS_ASCII, 0xC0), 0xC0);
}

// In the C locale only the ASCII letters are lowered, so 0xC9 stays; a null or unknown locale
// gives the same key for AbC. In Shift_JIS the lead byte 0x88 becomes 0xC8 and the half-width 0xB1
// becomes 0x92, which puts the half-width character first, unlike the raw bytes.
TEST(CollateTest, KeysForCLocaleAndTwoByteCharsets) {
  struct Case {
    const char* text;
    int charset;
    const char* locale;
    const char* want;
  } cases[] = {
      {"AbC\xC9", CS_LATIN1, "C", "abc\xC9"},
      {"AbC", CS_LATIN1, nullptr, "abc"},
      {"AbC", CS_LATIN1, "no_such_locale.XYZ", "abc"},
      {"A\x88\x9F"
       "B",
       CS_SJIS, "C",
       "a\xC8\x9F"
       "b"},
      {"\xB1Z", CS_SJIS, "C", "\x92z"},
      {"A\xA4\xA2", CS_EUCJP, "C", "a\xA4\xA2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Key(c.text, c.charset, c.locale), c.want) << c.text;
  EXPECT_EQ(Key("abc", CS_JIS, "C"), "<null>");
}

TEST(CollateTest, CompareKeys) {
  EXPECT_EQ(I18N_CompareCollationKeys("", ""), 0);
  EXPECT_LT(I18N_CompareCollationKeys("", "a"), 0);
  EXPECT_GT(I18N_CompareCollationKeys("a", ""), 0);
  // The first differing byte decides, not the length.
  EXPECT_LT(I18N_CompareCollationKeys("ab", "b"), 0);
  EXPECT_EQ(I18N_CompareCollationKeys("ab", "ab"), 0);
}

}  // namespace
