// Multibyte text functions and the runtime hooks they install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csmbtext.h"
#include "runtime/xp_str.h"

namespace {

TEST(CharBounds, LengthsAndWidths) {
  EXPECT_EQ(I18N_NextChar(CS_SJIS, "\x82\xA0") - "\x82\xA0", 2);
  const char cut[] = "\x82";
  // The lead byte is followed only by the terminating NUL. The step must be one byte, since two
  // would carry a caller past the end of the string.
  EXPECT_EQ(I18N_NextChar(CS_SJIS, cut) - cut, 1);
  EXPECT_EQ(I18N_NextChar(CS_LATIN1, "\xE9\xE9") - "\xE9\xE9", 1);
  EXPECT_EQ(I18N_CharByteLen(CS_EUCJP, "\x8F\xB0\xA1"), 3);
  // 8F opens a three-byte character, but only two bytes are there before the NUL, so the length is
  // what is present and not what the lead byte promises.
  EXPECT_EQ(I18N_CharByteLen(CS_EUCJP, "\x8F\xB0"), 2);
  EXPECT_EQ(I18N_CharByteLen(CS_EUCJP, ""), 0);
  EXPECT_EQ(I18N_TrailByteCount(CS_UTF8, 0xE3), 2);
  EXPECT_EQ(I18N_TrailByteCount(CS_UTF8, 0xF0), 3);
  EXPECT_EQ(I18N_TrailByteCount(CS_UTF8, 0xF4), 3);
  // F4 is the last lead byte UTF-8 allows; from F5 on a byte counts as standing alone.
  EXPECT_EQ(I18N_TrailByteCount(CS_UTF8, 0xF5), 0);
  EXPECT_EQ(I18N_TrailByteCount(CS_LATIN1, 0xE3), 0);
  // Columns do not follow the byte count: half-width kana takes two bytes in EUC-JP but one
  // column, and the three-byte UTF-8 kana below takes two columns.
  EXPECT_EQ(I18N_CharColumns(CS_EUCJP, "\x8E\xB1"), 1);
  EXPECT_EQ(I18N_CharColumns(CS_EUCJP, "\xA4\xA2"), 2);
  EXPECT_EQ(I18N_CharColumns(CS_UTF8, "\xE3\x81\x82"), 2);
  EXPECT_EQ(I18N_CharColumns(CS_UTF8, ""), 0);
  // The same kana is the single byte B1 in Shift_JIS and needs the prefix 8E in EUC-JP.
  EXPECT_TRUE(I18N_IsHalfWidthKana(CS_SJIS, "\xB1"));
  EXPECT_TRUE(I18N_IsHalfWidthKana(CS_EUCJP, "\x8E\xB1"));
  EXPECT_FALSE(I18N_IsHalfWidthKana(CS_EUCJP, "\xA4\xA2"));
}

TEST(CharBounds, OffsetsInShiftJis) {
  const char* t =
      "a\x82\xA0"
      "b\x88\x9F";  // a, A, b, ideograph
  EXPECT_EQ(I18N_NextCharOffset(CS_SJIS, t, 1), 3);
  EXPECT_EQ(I18N_PrevCharOffset(CS_SJIS, t, 3), 1);
  // The byte before offset 6 is 9F, which can be either a lead or a trail byte in Shift_JIS. The
  // byte alone cannot settle where the character starts; the text before it has to.
  EXPECT_EQ(I18N_PrevCharOffset(CS_SJIS, t, 6), 4);
  EXPECT_EQ(I18N_PrevCharOffset(CS_LATIN1, t, 3), 2);
  // Positions count from 1 here. Position 2 is the first byte of a two-byte character and gives 1,
  // position 3 is its second byte and gives 2. A single byte, or a position past the end, gives 0.
  EXPECT_EQ(I18N_SplitCharTail(CS_SJIS, t, 2), 1);
  EXPECT_EQ(I18N_SplitCharTail(CS_SJIS, t, 3), 2);
  EXPECT_EQ(I18N_SplitCharTail(CS_SJIS, t, 4), 0);
  EXPECT_EQ(I18N_SplitCharTail(CS_SJIS, t, 10), 0);
  EXPECT_EQ(I18N_CharEndAfter(CS_SJIS, t, 2), 3);
  // Takes a position counted from 1 but returns an offset counted from 0: position 3 is the byte
  // A0, whose character starts at offset 1.
  EXPECT_EQ(I18N_CharStartOf(CS_SJIS, t, 3), 1);
  EXPECT_EQ(I18N_CharCount(CS_SJIS, t, 6), 4);
  // Two characters, one of one byte and one of two, make 3 bytes.
  EXPECT_EQ(I18N_CharsToBytes(CS_SJIS, t, 2), 3);
}

TEST(TextFunctions, MidTruncate) {
  char buf[32];
  I18N_MidTruncate(CS_LATIN1, "abcdefghij", buf, 7);
  // Of the 7 bytes allowed the ellipsis takes 3, and the other 4 are split into 2 for the head and
  // 2 for the tail. The terminator comes on top, so the buffer must hold maximum + 1 bytes.
  EXPECT_STREQ(buf, "ab...ij");
  I18N_MidTruncate(CS_LATIN1, "short", buf, 7);
  EXPECT_STREQ(buf, "short");
  // The Shift_JIS character that straddles the head limit stays out.
  I18N_MidTruncate(CS_SJIS,
                   "a\x82\xA0"
                   "cdefgh",
                   buf, 7);
  // The head's limit of 2 falls between 82 and A0, so only "a" is kept. The byte this frees is not
  // given to the tail.
  EXPECT_STREQ(buf, "a...gh");
  // A four-byte UTF-8 character (U+1F600) stays whole at either cut.
  I18N_MidTruncate(CS_UTF8,
                   "ab\xF0\x9F\x98\x80"
                   "cdefgh",
                   buf, 9);
  EXPECT_STREQ(buf, "ab...fgh");
  I18N_MidTruncate(CS_UTF8,
                   "abcdef\xF0\x9F\x98\x80"
                   "gh",
                   buf, 9);
  // The limit of 9 leaves 3 bytes on each side. The last 3 bytes would be 80, g and h, so the tail
  // drops the stray trail byte and starts at "gh".
  EXPECT_STREQ(buf, "abc...gh");
  char same[] = "abcdefghij";
  // Source and destination may be the same buffer.
  I18N_MidTruncate(CS_LATIN1, same, same, 7);
  EXPECT_STREQ(same, "ab...ij");
  // Too little room for the ellipsis: whole characters that fit, within
  // the maximum plus its terminator.
  const struct {
    int charset;
    const char* text;
    int32_t maximum;
    const char* expected;
  } small[] = {{CS_LATIN1, "abcdefghij", 0, ""},
               {CS_LATIN1, "abcdefghij", 1, "a"},
               {CS_LATIN1, "abcdefghij", 2, "ab"},
               {CS_SJIS,
                "a\x82\xA0"
                "cdefgh",
                2, "a"},
               {CS_LATIN1, "abcdefghij", 3, "..."}};
  for (const auto& c : small) {
    char out[8];
    memset(out, '#', sizeof out);
    I18N_MidTruncate(c.charset, c.text, out, c.maximum);
    EXPECT_STREQ(out, c.expected) << c.maximum;
    // The byte just after the terminator's last possible place must still hold the filler, which
    // catches a write past maximum + 1 bytes.
    EXPECT_EQ(out[c.maximum + 1], '#') << c.maximum;
  }
  EXPECT_STREQ(I18N_NbspFor(CS_UTF8), "\xC2\xA0");
  // KOI8-R has its no-break space at 9A, and UTF-8 needs two bytes for it, so A0 cannot be assumed
  // for every charset.
  EXPECT_STREQ(I18N_NbspFor(39), "\x9A");
  EXPECT_STREQ(I18N_DefaultNbsp(), "\xA0");
}

TEST(TextFunctions, CaseTables) {
  // The rows cover distances that differ between charsets: C9 to E9 adds 0x20, A1 to B1 in charset
  // 10 adds 0x10, and in KOI8-R the lower-case letter is the smaller value, E1 to C1. D7 in
  // iso-8859-1 is the multiplication sign and must stay as it is.
  const int cases[][3] = {
      // charset, byte, lower
      {2, 0xC9, 0xE9},  {2, 0xD7, 0xD7},  {10, 0xA1, 0xB1}, {16, 0xB0, 0xD0}, {18, 0xC1, 0xE1}, {20, 0xDD, 0xFD},
      {20, 0x8A, 0x9A}, {39, 0xE1, 0xC1}, {39, 0xB2, 0xB1}, {61, 0x80, 0xA0}, {1, 0xC9, 0xC9},
  };
  for (auto& c : cases) EXPECT_EQ(I18N_LowerByte(c[0], c[1]), c[2]) << c[0] << " " << c[1];
  EXPECT_EQ(I18N_UpperByte(20, 0xFD), 0xDD);
  EXPECT_EQ(I18N_UpperByte(2, 0xE9), 0xC9);
  EXPECT_EQ(I18N_UpperByte(2, 'q'), 'Q');
}

TEST(Search, BoundariesAndFolding) {
  // 0x82 0xA0 then 0xA0 0x41: the pattern starts with a trail byte.
  const char* t = "\x82\xA0\x41";
  // The bytes do occur at offset 1, but that is the middle of the character 82 A0, so the
  // Shift_JIS search has to refuse them. In a single-byte charset the same bytes are a match.
  EXPECT_EQ(I18N_FindText(CS_SJIS, t, "\xA0\x41"), nullptr);
  EXPECT_EQ(I18N_FindText(CS_LATIN1, t, "\xA0\x41"), t + 1);
  EXPECT_EQ(I18N_FindText(CS_SJIS, t, "A"), t + 2);
  EXPECT_EQ(I18N_FindText(CS_SJIS, t, ""), t);
  EXPECT_EQ(I18N_FindText(CS_SJIS, nullptr, "a"), nullptr);
  // Hiragana A, katakana A, half-width katakana A; full-width A and a.
  EXPECT_NE(I18N_FindTextFolded(CS_EUCJP, "x\xA4\xA2", "\xA5\xA2"), nullptr);
  EXPECT_NE(I18N_FindTextFolded(CS_EUCJP, "x\x8E\xB1", "\xA4\xA2"), nullptr);
  EXPECT_NE(I18N_FindTextFolded(CS_EUCJP, "\xA3\xC1", "\xA3\xE1"), nullptr);
  // Without folding, hiragana and katakana stay different characters.
  EXPECT_EQ(I18N_FindText(CS_EUCJP, "x\xA4\xA2", "\xA5\xA2"), nullptr);
  // Folding lowers the letters, drops the line end and brings hiragana and half-width kana to one
  // form. Comparing two folded copies, not fixed bytes, leaves open which form that is.
  char* f = I18N_FoldedCopy(CS_EUCJP, "AB\r\n\xA4\xA2\x8E\xB1");
  char* g = I18N_FoldedCopy(CS_EUCJP, "ab\xA5\xA2\xA5\xA2");
  EXPECT_STREQ(f, g);
  std::free(f);
  std::free(g);
  f = I18N_FoldedCopy(CS_LATIN1, "Caf\xC9");
  EXPECT_STREQ(f, "caf\xE9");
  std::free(f);
  EXPECT_EQ(I18N_ContainsAtBoundary(CS_SJIS, t, "A"), 1);
  EXPECT_EQ(I18N_StringsEqual(CS_SJIS, "ab", "ab"), 1);
  EXPECT_EQ(I18N_StartsWith(CS_SJIS, "abc", "ab"), 1);
  EXPECT_EQ(I18N_EndsWith(CS_SJIS, t, "\xA0\x41"), 0);
  EXPECT_EQ(I18N_EndsWith(CS_SJIS, t, "A"), 1);
}

TEST(LineBreaks, KinsokuAndClasses) {
  // Class 1 is for characters that may not begin a line, such as the ideographic comma, and class
  // 2 for those that may not end one, such as an opening bracket. The comma must get class 1 in
  // EUC-JP, UTF-8 and Shift_JIS alike.
  EXPECT_EQ(I18N_KinsokuClass(CS_EUCJP, "\xA1\xA2"), 1);
  EXPECT_EQ(I18N_KinsokuClass(CS_EUCJP, "\xA1\xD6"), 2);
  EXPECT_EQ(I18N_KinsokuClass(CS_UTF8, "a"), 3);
  EXPECT_EQ(I18N_KinsokuClass(CS_UTF8, "\xE3\x80\x81"), 1);
  EXPECT_EQ(I18N_KinsokuClass(CS_UTF8, "\xE4\xB8\x80"), 0);
  EXPECT_EQ(I18N_KinsokuClass(CS_SJIS, "\x81\x41"), 1);
  EXPECT_EQ(I18N_KinsokuClass(265, "\xA1\xBE"), 2);
  EXPECT_EQ(I18N_KinsokuClass(CS_LATIN1, "!"), 0);
  const struct {
    int charset;
    const char* text;
    // As the rows show: 0 ASCII, 1 half-width kana, 2 full-width Latin letters, 3 hiragana, 4
    // ideographs, 5 punctuation. Korean syllables share 3 with hiragana.
    int cls;
  } cases[] = {
      {CS_SJIS, "a", 0},         {CS_SJIS, "\xB1", 1},         {CS_SJIS, "\x82\x60", 2},     {CS_SJIS, "\x82\xA0", 3},
      {CS_SJIS, "\x88\x9F", 4},  {CS_EUCJP, "\x8E\xB1", 1},    {CS_EUCJP, "\xA4\xA2", 3},    {CS_EUCJP, "\xB0\xA1", 4},
      {CS_EUCJP, "\xA1\xA2", 5}, {CS_UTF8, "\xE3\x81\x82", 3}, {CS_UTF8, "\xE4\xB8\x80", 4}, {CS_EUCKR, "\xB0\xA1", 3},
      {264, "\xB0\xA1", 4},      {263, "\xA4\x40", 4},
  };
  for (auto& c : cases) EXPECT_EQ(I18N_CjkCharClass(c.charset, c.text), c.cls) << c.charset << " " << c.text;
}

TEST(RuntimeHooks, WrapKeepsShiftJisCharactersWhole) {
  // Must come before the wrap, which belongs to the runtime and learns of multibyte characters
  // through these hooks.
  I18N_InstallIntlHooks();
  // Ten two-byte characters wrapped at 7 columns: every line break falls on a
  // character boundary, so each line holds whole characters.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "\x88\x9F";
  char* w = XP_WrapTextEx(CS_SJIS, text.c_str(), 7, false, " ", true);
  ASSERT_NE(w, nullptr);
  std::string out = w;
  std::free(w);
  size_t start = 0;
  for (size_t end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    std::string line = out.substr(start, end - start);
    // A line may start with the one-space prefix passed above. It is removed first, as it would
    // make the byte count of whole two-byte characters odd.
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    EXPECT_EQ(line.size() % 2, 0u) << line.size();
  }
  // Without a line break the loop above would check nothing and the test would pass for no reason.
  EXPECT_NE(out.find("\r\n"), std::string::npos);
}

TEST(Collation, LocaleAndHeaderKeys) {
  char* d = I18N_CollationLocale(nullptr);
  ASSERT_NE(d, nullptr);
  std::free(d);
  char* c = I18N_CollationLocale("C");
  EXPECT_STREQ(c, "C");
  std::free(c);
  EXPECT_EQ(I18N_CollationLocale("no_such_locale.XYZ"), nullptr);
  char* k = I18N_HeaderSortKey("=?iso-8859-1?Q?ABC?=", 0);
  ASSERT_NE(k, nullptr);
  // An empty key sorts before the key of a header that has text.
  EXPECT_LT(I18N_CompareKeys("", k), 0);
  std::free(k);
}

}  // namespace
