/*
 * Checks the string helpers of xp_str.h: searching, comparing, copying, trimming, tokens, shell
 * patterns, colour names and line wrapping. Larger groups are tables of input and expected result
 * run by one loop, with the input streamed into the failure message so that the failing row can be
 * identified. Helpers that return or replace heap strings have their results released with
 * std::free, either directly or through Owned. A new edge case usually needs just one more row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/xp_str.h"

namespace {

// Frees a helper's result at the end of the scope, even when an expectation fails. It must stay
// the sole holder of its pointer, since a copy would free it again. A null result is held without
// harm and reads as "<null>", because std::string cannot be built from a null pointer.
struct Owned {
  char* p;
  explicit Owned(char* s) : p(s) {}
  ~Owned() { std::free(p); }
  std::string str() const { return p ? p : "<null>"; }
};

TEST(StrSearch, CaseBlind) {
  const char* text = "xxabcxx";
  EXPECT_EQ(XP_StrCaseStr(text, "ABC"), text + 2);
  // Unlike strstr, an empty search string finds nothing.
  EXPECT_EQ(XP_StrCaseStr(text, ""), nullptr);
  EXPECT_EQ(XP_StrCaseStr("", "a"), nullptr);
  EXPECT_EQ(XP_StrCaseStr(nullptr, "a"), nullptr);
  EXPECT_EQ(XP_StrCaseStr("abab", "BABX"), nullptr);
  // The match must end before the limit, not at it: "BC" ends at offset 3 of "abc", so a limit of
  // 3 fails and 4 succeeds. Likewise the eight letters of "RECEIVED" need 9.
  EXPECT_EQ(XP_StrNCaseStr("abc", "BC", 3), nullptr);
  const char* abc = "abc";
  EXPECT_EQ(XP_StrNCaseStr(abc, "BC", 4), abc + 1);
  EXPECT_EQ(XP_StrNCaseStr(abc, "BC", 0), nullptr);
  const char* word = "Received: x";
  EXPECT_EQ(XP_StrNCaseStr(word, "RECEIVED", 9), word);
}

TEST(StrCompare, NoCaseTable) {
  const struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"Hello", "hello", 0}, {"abc", "ab", 1},  {"ab", "abc", -1},
      {"a", "B", -1},        {"\xE9", "a", -1},  // high bytes are signed and sort below ASCII
      {"", "", 0},
  };
  for (auto& c : cases) {
    int r = XP_CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the table fixes the order and not the size of the
    // difference.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(XP_CompareNoCase("abc", "ab"), 1);
  EXPECT_EQ(XP_CompareNoCase("ab", "abc"), -1);
  EXPECT_EQ(XP_CompareNoCaseN("HELLOx", "helloy", 5), 0);
  // Where the counted form meets the end of one string it returns the byte difference, here 0 - 99
  // = -99, while the uncounted form above gives exactly -1.
  EXPECT_EQ(XP_CompareNoCaseN("ab", "abc", 5), -'c');  // raw bytes at the end
  // The prefix is the first argument and the text the second.
  EXPECT_TRUE(XP_HasPrefix("ab", "abc"));
  EXPECT_FALSE(XP_HasPrefix("abcd", "abc"));
  // A final star asks for at least one more character, so "ab*" accepts "abxyz" but not "ab".
  // Without a star the pattern is a plain prefix, and a star in the middle is no wildcard.
  EXPECT_TRUE(XP_MatchPrefixPattern("ab*", "abxyz"));
  EXPECT_TRUE(XP_MatchPrefixPattern("abc", "abcdef"));
  EXPECT_FALSE(XP_MatchPrefixPattern("ab*", "ab"));
  EXPECT_FALSE(XP_MatchPrefixPattern("a*c", "abc"));
}

TEST(StrCopies, ReplaceAppendJoin) {
  // Must start as null, because the helpers take over the pointer they find here. Appending "" or
  // null keeps the text, replacing with null leaves a null pointer, and appending to null starts a
  // new string.
  char* s = nullptr;
  XP_StrReplaceCopy(&s, "one");
  EXPECT_STREQ(s, "one");
  XP_StrAppendCopy(&s, "two");
  XP_StrAppendCopy(&s, "");
  XP_StrAppendCopy(&s, nullptr);
  EXPECT_STREQ(s, "onetwo");
  XP_StrReplaceCopy(&s, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_STREQ(XP_StrAppendCopy(&s, "x"), "x");
  std::free(s);

  // The null pointer ends the argument list; the empty string does not, so "bc" and "d" are still
  // joined.
  Owned joined(XP_StrJoin("a", "", "bc", "d", nullptr));
  EXPECT_EQ(joined.str(), "abcd");
  char* g = XP_StrGrowCat(nullptr, "x");
  g = XP_StrGrowCat(g, "yz");
  EXPECT_STREQ(g, "xyz");
  std::free(g);

  char* buf = nullptr;
  // The buffer helpers work by length and the caller passes the bytes used so far, hence memcmp
  // instead of a string comparison. A null source leaves the buffer as it is.
  buf = XP_BufferAppend(&buf, 0, "abc", 3);
  buf = XP_BufferAppend(&buf, 3, "def", 3);
  EXPECT_EQ(std::memcmp(buf, "abcdef", 6), 0);
  EXPECT_EQ(XP_BufferAppend(&buf, 6, nullptr, 3), buf);
  std::free(buf);

  char* m = nullptr;
  // The length is passed because the data holds a zero byte, at which a string copy would stop
  // after "a".
  XP_MemReplaceCopy(&m, "a\0b", 3);
  EXPECT_EQ(std::memcmp(m, "a\0b", 3), 0);
  std::free(m);
}

TEST(StrCopies, Bounded) {
  char d[8] = "ab";
  // The bound covers the added part with its terminator, not the whole array: 3 allows "cd" and
  // the zero byte.
  XP_StrCatBounded(d, "cdef", 3);
  EXPECT_STREQ(d, "abcd");
  char e[4];
  // The filler shows that the terminator comes from the copy: with size 4, three letters and a
  // zero are written. The second copy shows that the rest of the array is zeroed too.
  std::memset(e, 'x', sizeof e);
  XP_StrCopyBounded(e, "abcdef", sizeof e);
  EXPECT_STREQ(e, "abc");
  char f[6];
  std::memset(f, 'x', sizeof f);
  XP_StrCopyBounded(f, "a", sizeof f);
  EXPECT_EQ(std::memcmp(f, "a\0\0\0\0\0", 6), 0);
}

TEST(StrInPlace, TrimAndTokens) {
  char t[] = "  x\t\n";
  char* r = XP_TrimInPlace(t);
  EXPECT_STREQ(r, "x");
  // The result points into the caller's array, past the leading blanks, so for a heap string the
  // original pointer is the one to free.
  EXPECT_EQ(r, t + 2);
  char blank[] = " \t";
  EXPECT_STREQ(XP_TrimInPlace(blank), "");

  // Tokens are cut in place, so the text has to be a writable array. The first call passes the
  // string and later ones null with the same cursor; runs of separators yield no empty tokens.
  char s[] = ",,a,,b";
  char* cursor = nullptr;
  EXPECT_STREQ(XP_TokenNext(s, ",", &cursor), "a");
  EXPECT_STREQ(XP_TokenNext(nullptr, ",", &cursor), "b");
  EXPECT_EQ(XP_TokenNext(nullptr, ",", &cursor), nullptr);
  char only[] = ",,,";
  EXPECT_EQ(XP_TokenNext(only, ",", &cursor), nullptr);
}

// The result is 1 for a real pattern, -1 for a plain string and -2 for a malformed one. An escaped
// star alone leaves the string plain, a union needs a bar and a non-empty last branch, and only
// one "~" is accepted.
TEST(ShellPattern, Check) {
  const struct {
    const char* pattern;
    int result;
  } cases[] = {
      {"*.txt", 1}, {"plain.txt", -1}, {"(a)", -2},       {"[]", -2},   {"(a|b)", 1}, {"a~b~c", -2},
      {"a~b", 1},   {"()", -2},        {"(a|)", -2},      {"(|a)", 1},  {"[a-z]", 1}, {"[abc", -2},
      {"a)", -2},   {"a]", -2},        {"ab\\", -2},      {"a\\*", -1}, {"^x", 1},    {"x$", 1},
      {"(a|b", -2}, {"[\\", -2},       {"(a|(b|c))", -2},  // unions do not nest
  };
  for (auto& c : cases) EXPECT_EQ(XP_ShellPatternCheck(c.pattern), c.result) << c.pattern;
}

// Here 0 means a match, 1 no match and -1 a malformed pattern. Text after "~" excludes:
// "notes.txt" fits "*.txt" but also "notes.*", so the second row gives 1.
TEST(ShellPattern, Match) {
  const struct {
    const char* text;
    const char* pattern;
    int exact;     // XP_PatternMatch
    int caseless;  // XP_PatternCaseMatch
  } cases[] = {
      {"notes.txt", "*.txt", 0, 0},
      {"notes.txt", "*.txt~notes.*", 1, 1},
      {"other.txt", "*.txt~notes.*", 0, 0},
      {"NOTES.TXT", "*.txt", 1, 0},
      {"NOTES.TXT", "notes.txt", 1, 0},
      {"abc", "a?c", 0, 0},
      {"ac", "a?c", 1, 1},
      {"abc", "a[a-z]c", 0, 0},
      {"aBc", "a[a-z]c", 1, 1},  // sets compare exactly even without case
      {"a1c", "a[^a-z]c", 0, 0},
      {"axc", "a[xyz]c", 0, 0},
      {"foo.com", "*.(com|org)", 0, 0},
      {"foo.net", "*.(com|org)", 1, 1},
      {"abc", "abc$", 0, 0},
      {"abcd", "abc$", 1, 1},
      {"abc", "a*$", 0, 0},
      {"abcbc", "a*bc", 0, 0},
      {"ab", "ab*", 0, 0},
      {"a*b", "a\\*b", 1, 1},  // a plain string keeps its backslash
      {"a\\*b", "a\\*b", 0, 0},
      {"a*bc", "a\\*b?", 0, 0},  // escaped inside a real pattern
      {"axbc", "a\\*b?", 1, 1},
      {"a", "a*b", 1, 1},
      {"bad(", "bad(", -1, -1},
      {"www.example.com", "*.example.com", 0, 0},
      {"example.com", "*.example.com", 1, 1},
      // The exclusion cut inside a union leaves it without its ")".
      {"", "(|~*)", 0, 0},
      {"x", "(|~*)", 1, 1},
      {"b", "(a|b~c)", 0, 0},
      {"bc", "(a|b~c)", 1, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(XP_PatternMatch(c.text, c.pattern), c.exact) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(XP_PatternCaseMatch(c.text, c.pattern), c.caseless) << c.text << " ~i " << c.pattern;
  }
}

// A found name returns 0 and an unknown, empty or null one 1. Case is ignored, but spelling is
// not: "gray" and "lightgrey" are known, "grey" and "lightgray" are not.
TEST(ColorNames, Lookup) {
  const struct {
    const char* name;
    int result;
    uint8_t r, g, b;
  } cases[] = {
      {"AliceBlue", 0, 240, 248, 255},
      {"yellowgreen", 0, 154, 205, 50},
      {"antiquewhite", 0, 250, 235, 215},
      {"YellowGreen", 0, 154, 205, 50},
      {"yellow", 0, 255, 255, 0},
      {"lightgrey", 0, 211, 211, 211},
      {"gray", 0, 128, 128, 128},
      {"rebeccapurple", 1, 0, 0, 0},
      {"grey", 1, 0, 0, 0},
      {"lightgray", 1, 0, 0, 0},
      {"", 1, 0, 0, 0},
      {"zzz", 1, 0, 0, 0},
  };
  for (auto& c : cases) {
    // No expected component is 1, so an output left unwritten on success fails the comparison.
    uint8_t r = 1, g = 1, b = 1;
    EXPECT_EQ(XP_ColorNameToRGB(c.name, &r, &g, &b), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(r, c.r) << c.name;
      EXPECT_EQ(g, c.g) << c.name;
      EXPECT_EQ(b, c.b) << c.name;
    }
  }
  uint8_t r, g, b;
  EXPECT_EQ(XP_ColorNameToRGB(nullptr, &r, &g, &b), 1);
}

TEST(ColorNames, EveryKnownNameIsFound) {
  // Reachability across the whole table, both ends included.
  const char* names[] = {"aliceblue", "black",    "cyan",   "darkgray", "gold",       "lime",   "navy",
                         "peru",      "seashell", "tomato", "white",    "whitesmoke", "yellow", "yellowgreen"};
  for (const char* n : names) {
    uint8_t r, g, b;
    EXPECT_EQ(XP_ColorNameToRGB(n, &r, &g, &b), 0) << n;
  }
}

// With crlf set, breaks become CR LF and the blank before a wrap stays on its line. The prefix
// starts each line made by wrapping: "Subject: one" fills its 12 columns, so " two three" follows
// with one blank in front. With quoting set, a line starting with ">" is not wrapped.
struct WrapCase {
  const char* text;
  int column;
  bool quoting;
  const char* prefix;
  bool crlf;
  const char* expect;
};

TEST(Wrap, Cases) {
  const WrapCase cases[] = {
      {"aaa bbb ccc", 5, false, nullptr, false, "aaa\nbbb\nccc"},
      {"aaa bbb ccc", 5, false, nullptr, true, "aaa \r\nbbb \r\nccc"},
      {"aaa bbb ccc", 20, false, nullptr, false, "aaa bbb ccc"},
      {"abcdefghij k", 5, false, nullptr, false, "abcdefghij\nk"},  // no break point: stays long
      {"> quoted line that is long", 5, true, nullptr, false, "> quoted line that is long"},
      {"> quoted line", 5, false, nullptr, false, ">\nquoted\nline"},
      {"a\r\nb\rc\nd", 10, false, nullptr, false, "a\nb\nc\nd"},
      {"a\nb", 10, false, nullptr, true, "a\r\nb"},
      {"Subject: one two three", 12, false, " ", true, "Subject: one \r\n two three"},
      {"abcd ef", 4, false, nullptr, false, "abcd\nef"},  // the blank may stand one beyond
      {"", 5, false, nullptr, false, ""},
  };
  for (auto& c : cases) {
    Owned w(XP_WrapTextEx(0, c.text, c.column, c.quoting, c.prefix, c.crlf));
    EXPECT_EQ(w.str(), c.expect) << c.text << " @" << c.column;
  }
  Owned plain(XP_WrapText(0, "aaa bbb", 3, false));
  EXPECT_EQ(plain.str(), "aaa\nbbb");
  // Null text gives a null result, whereas empty text in the table above gives an empty string.
  EXPECT_EQ(XP_WrapText(0, nullptr, 3, false), nullptr);
}

}  // namespace
