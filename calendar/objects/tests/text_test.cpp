// Tokenizer, calendar addresses and the byte helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calendar/objects/calvixtext.h"

namespace {

using icu::UnicodeString;

// Reads pieces until nextToken sets atEnd. That last call must also leave the output string as it
// was and agree with hasMoreTokens, so each use of this helper checks the end-of-text rule as well
// as the pieces.
std::vector<std::string> Tokens(const char* text, const char* delimiters) {
  CalvixTokenizer t(UnicodeString(text, -1, US_INV), UnicodeString(delimiters, -1, US_INV));
  std::vector<std::string> out;
  for (;;) {
    int atEnd = 0;
    UnicodeString piece(u"unchanged");
    t.nextToken(piece, atEnd);
    if (atEnd) {
      EXPECT_EQ(piece, UnicodeString(u"unchanged"));
      EXPECT_FALSE(t.hasMoreTokens());
      return out;
    }
    std::string s;
    out.push_back(piece.toUTF8String(s));
  }
}

TEST(TokenizerTest, RunsOfDelimitersAreOneSeparator) {
  using V = std::vector<std::string>;
  // Leading, doubled and trailing delimiters give no empty pieces.
  EXPECT_EQ(Tokens(";A;;B;", ";"), (V{"A", "B"}));
  EXPECT_EQ(Tokens("", ";"), V{});
  EXPECT_EQ(Tokens("A", ","), (V{"A"}));
  EXPECT_EQ(Tokens(";;;", ";"), V{});
  // The delimiter text is a set of characters, not one separator: a split happens at either ';' or
  // '='.
  EXPECT_EQ(Tokens("FREQ=DAILY;COUNT=3", ";="), (V{"FREQ", "DAILY", "COUNT", "3"}));
  CalvixTokenizer t(UnicodeString(u"x"), UnicodeString(u","));
  EXPECT_TRUE(t.hasMoreTokens());
  EXPECT_TRUE(t.hasMoreTokens());  // asking twice consumes nothing
}

TEST(UriTest, NameAfterTheScheme) {
  EXPECT_EQ(CalvixUri("MAILTO:a@b.example").getName(), UnicodeString(u"a@b.example"));
  EXPECT_TRUE(CalvixUri("MAILTO:a@b.example").isValid());
  EXPECT_EQ(CalvixUri("plain").getName(), UnicodeString(u"plain"));
  EXPECT_FALSE(CalvixUri("plain").isValid());
  EXPECT_EQ(CalvixUri(":x").getName(), UnicodeString(u"x"));
  EXPECT_FALSE(CalvixUri(":x").isValid());
  // Only the first colon ends the scheme, so later colons stay in the name. ":x" above shows that
  // a name can be present while the address is still invalid, because the scheme is empty.
  EXPECT_EQ(CalvixUri(UnicodeString(u"a:b:c")).getName(), UnicodeString(u"b:c"));
  EXPECT_TRUE(CalvixUri().getName().isEmpty());
}

TEST(TextHelpersTest, ParseDigitsLikeStrtolClampedToInt32) {
  struct {
    const char* bytes;
    int count;
    int32_t value;
    bool nonDigit;
  } cases[] = {{"2004", 4, 2004, false},
               {"20041231", 4, 2004, false},
               {" 12", 3, 12, true},
               {"-5", 2, -5, true},
               {"1x", 2, 1, true},
               {"99999999999", 11, INT32_MAX, false},
               {"-99999999999", 12, INT32_MIN, true}};
  for (auto& c : cases) {
    bool nonDigit = false;
    EXPECT_EQ(parseDigits(c.bytes, c.count, nonDigit), c.value) << c.bytes;
    EXPECT_EQ(nonDigit, c.nonDigit) << c.bytes;
  }
  bool sticky = true;
  parseDigits("12", 2, sticky);
  EXPECT_TRUE(sticky);  // never cleared
}

TEST(TextHelpersTest, AtomsAndQuotes) {
  const int32_t atoms[] = {5, 7, 9};
  EXPECT_TRUE(isAtomIn(7, atoms, 3));
  EXPECT_FALSE(isAtomIn(9, atoms, 2));
  // stripQuotes treats each end on its own, so a lone quote on one side is removed too. addQuotes
  // does not look for quotes already present, but leaves an empty text empty.
  struct {
    const char16_t* in;
    const char16_t* stripped;
    const char16_t* quoted;
  } cases[] = {{u"\"a\"", u"a", u"\"\"a\"\""},
               {u"\"a", u"a", u"\"\"a\""},
               {u"a\"", u"a", u"\"a\"\""},
               {u"\"", u"", u"\"\"\""},
               {u"", u"", u""}};
  for (auto& c : cases) {
    UnicodeString s(c.in), q(c.in);
    EXPECT_EQ(stripQuotes(s), UnicodeString(c.stripped));
    EXPECT_EQ(addQuotes(q), UnicodeString(c.quoted));
  }
}

}  // namespace
