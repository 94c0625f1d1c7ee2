// Mail charsets and header words.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "charset/csbase64.h"
#include "charset/cscjk.h"
#include "charset/csdoc.h"
#include "charset/csmail.h"
#include "charset/cspref.h"

namespace {

// A preference table double, installed before the first mail-charset
// lookup reads the overrides.
std::map<std::string, std::string> gPrefs = {
    {"intl.mailcharset.override_1", "koi8-r, windows-1251"},
    {"intl.mailcharset.override_2", "no-such-charset,koi8-r"},
    {"intl.accept_languages", "German [de], English [en]"},
    {"intl.accept_charsets", "iso-8859-1,*,utf-8"},
};

// Follows the reader convention of these doubles: 0 with a value, or -1 with *out left untouched
// when the table has no such name. The text handed out is a strdup copy, so the receiver can never
// free or alter the table's own string.
int ReadString(const char* name, char** out) {
  auto it = gPrefs.find(name);
  if (it == gPrefs.end()) return -1;
  *out = strdup(it->second.c_str());
  return 0;
}

// Only the exact text "true" reads as true. Any other stored text still returns 0, with false as
// the value.
int ReadBool(const char* name, bool* out) {
  auto it = gPrefs.find(name);
  if (it == gPrefs.end()) return -1;
  *out = it->second == "true";
  return 0;
}

// Passed on by address, so it has to sit at namespace scope and outlive the tests.
const I18N_PrefSource kPrefs = {ReadString, ReadBool, nullptr};

// Installed before any test: the overrides are read once, at the first
// lookup, whichever test makes it.
class PrefEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { I18N_SetPrefSource(&kPrefs); }
};
::testing::Environment* const kPrefEnvironment = ::testing::AddGlobalTestEnvironment(new PrefEnvironment);

class MailTest : public ::testing::Test {};

// Takes over a malloc'd result, copies it and frees it, so a call can be compared in one
// expression. A null result becomes the text "<null>", which lets the tables below expect a
// refusal like any other answer.
std::string Str(char* s) {
  if (!s) return "<null>";
  std::string r = s;
  std::free(s);
  return r;
}

TEST_F(MailTest, MailCharsetTableAndOverrides) {
  EXPECT_EQ(I18N_MailCharsetFor(39), 41);  // patched by override_1
  // The override is not followed twice: 16 maps to 39 and stays there, although 39 itself now maps
  // to 41.
  EXPECT_EQ(I18N_MailCharsetFor(16), 39);
  EXPECT_EQ(I18N_MailCharsetFor(261), 515);
  // 2309 is 261 + 0x800. The lookup disregards that flag and gives the same answer as for plain
  // 261.
  EXPECT_EQ(I18N_MailCharsetFor(2309), 515);
  EXPECT_EQ(I18N_MailCharsetFor(265), 263);
  EXPECT_EQ(I18N_MailCharsetFor(819), 547);
  EXPECT_EQ(I18N_MailCharsetFor(0), 0);
  // A charset that has no other mail form comes back unchanged.
  EXPECT_EQ(I18N_MailCharsetFor(21), 21);
  // The send lookup strips the 0x800 flag from its answer. Unlike the mail lookup, which leaves 0
  // alone, it turns 0 into 2, iso-8859-1.
  EXPECT_EQ(I18N_SendCharsetFor(1292 | 0x800), 1292);
  EXPECT_EQ(I18N_SendCharsetFor(0), 2);
}

TEST_F(MailTest, AcceptPreferencesAreReadOnceAndReformatted) {
  // Only the codes in brackets survive, joined by a comma without a space: "German [de], English
  // [en]" gives "de,en".
  EXPECT_STREQ(I18N_AcceptLanguages(), "de,en");
  EXPECT_STREQ(I18N_AcceptCharsets(), "iso-8859-1,*,utf-8");
  // Compares pointers and not text: both calls must return the same stored string, so callers must
  // not free it.
  EXPECT_EQ(I18N_AcceptLanguages(), I18N_AcceptLanguages());
}

// Each row gives the header, the charset the result is wanted in, and the result. Null means that
// nothing was decoded, as for "plain" or the unknown encoding letter X, and is not an empty
// string. A character the wanted charset lacks becomes "?", as the euro sign does in iso-8859-1.
TEST_F(MailTest, DecodeWords) {
  struct Case {
    std::string text;
    int charset;
    std::string want;
  } cases[] = {
      {"=?iso-8859-1?q?caf=E9_au_lait?=", 2, "caf\xE9 au lait"},
      {"=?iso-8859-1?Q?a=5Fb?=", 2, "a_b"},
      {"=?iso-8859-1?Q?a?= =?iso-8859-1?Q?b?=", 2, "a b"},
      {"Re: =?iso-8859-1?B?Q2Fm6Q==?= x", 2, "Re: Caf\xE9 x"},
      {"=?iso-8859-1?Q?caf=E9?=", 290, "caf\xC3\xA9"},
      {"=?iso-8859-1?X?abc?=", 2, "<null>"},
      {"plain", 2, "<null>"},
      {"=?iso-8859-1?Q?a\r\n b?=", 2, "ab"},
      // Raw 8-bit text in euc-jp goes through the ISO-2022-JP reader.
      {"\xA4\xA2", 261, "\xA4\xA2"},
      // UTF-7 in an all-ASCII header shown in UTF-8.
      {"+AOk-", 290, "\xC3\xA9"},
      {"=?utf-8?B?4oKs?=", 2, "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(I18N_DecodeHeaderText(c.text.c_str(), c.charset, false)), c.want) << c.text;
  // The base64 text 4oKs is the bytes E2 82 AC. For display with the last argument true they come
  // out as UTF-8 although charset 2 is passed, where the plain decoder above could only give "?".
  EXPECT_EQ(Str(I18N_DecodeHeaderForDisplay("=?utf-8?B?4oKs?=", 2, true)), "\xE2\x82\xAC");
  EXPECT_EQ(I18N_DecodeHeaderText(nullptr, 2, false), nullptr);
  EXPECT_EQ(I18N_DecodeHeaderText("", 2, false), nullptr);
}

TEST_F(MailTest, DecodedWordMayOutgrowItsEncoding) {
  // Eight Latin-1 bytes in one short word become sixteen UTF-8 bytes.
  EXPECT_EQ(Str(I18N_DecodeHeaderText("=?iso-8859-1?B?6enp6enp6ek=?=", 290, false)),
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST_F(MailTest, EncodeWords) {
  EXPECT_EQ(Str(I18N_EncodeHeaderWords("Caf\xE9", 2, true)), "=?iso-8859-1?Q?Caf=E9?=");
  // With the last argument false the same text is not encoded at all and the answer is null. The
  // next call shows the difference between the two entry points: I18N_EncodeMailHeader returns
  // text that needs no encoding as it is.
  EXPECT_EQ(Str(I18N_EncodeHeaderWords("Caf\xE9", 2, false)), "<null>");
  EXPECT_EQ(Str(I18N_EncodeMailHeader("plain words", 2, false)), "plain words");
  // EUC-JP goes out as B words for iso-2022-jp holding the escapes.
  const std::string jp = Str(I18N_EncodeHeaderWords("\xA4\xA2\xA4\xA4", 261, false));
  ASSERT_EQ(jp.rfind("=?iso-2022-jp?B?", 0), 0u) << jp;
  // The prefix checked above is 16 bytes long and the closing "?=" takes 2, so size - 18 leaves
  // just the base64 part.
  const std::string b64 = jp.substr(16, jp.size() - 18);
  char* raw = I18N_DecodeBase64(b64.c_str());
  // The EUC-JP bytes A4 A2 A4 A4 lose their top bits and become 24 22 24 24, between the escape
  // into JIS X 0208 and the one back to ASCII.
  EXPECT_STREQ(raw, "\x1B$B\x24\x22\x24\x24\x1B(B");
  std::free(raw);
  // Decoding what was encoded gives the text back.
  EXPECT_EQ(Str(I18N_DecodeHeaderText(jp.c_str(), 261, false)), "\xA4\xA2\xA4\xA4");
}

TEST_F(MailTest, LongHeadersFoldIntoSeveralWords) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xA4\xA2";
  const std::string enc = Str(I18N_EncodeHeaderWords(text.c_str(), 261, false));
  ASSERT_NE(enc, "<null>");
  size_t start = 0;
  int lines = 0;
  // Walks the pieces between folds; a fold is CR LF TAB, hence the step of 3. The last piece has
  // no fold after it, so it is measured too before the loop leaves.
  for (size_t end;; start = end + 3) {
    end = enc.find("\r\n\t", start);
    const std::string line = enc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // RFC 2047 limits a header line holding encoded words to 76 characters.
    EXPECT_LE(line.size(), 76u) << line;
    ++lines;
    if (end == std::string::npos) break;
  }
  EXPECT_GT(lines, 1);
  std::string unfolded = enc;
  // The copy still holds its folds, so the decoder itself has to drop each CR LF TAB between words
  // for the 40 characters to join up again.
  EXPECT_EQ(Str(I18N_DecodeHeaderText(unfolded.c_str(), 261, false)), text);
}

TEST_F(MailTest, OutgoingAndMessageConverters) {
  ViewContext ctx{};
  ctx.type = VC_Compose;
  ctx.charset.docCharset = 261;
  const auto* jp = reinterpret_cast<const unsigned char*>("\xA4\xA2");
  CharsetConverter* c = I18N_OutgoingConverterFor(&ctx, false, jp, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->fromCharset, 261);
  EXPECT_EQ(c->toCharset, 515);
  I18N_DisposeConverter(c);
  // iso-8859-1 goes out through its own byte table.
  ctx.charset.docCharset = 2;
  c = I18N_OutgoingConverterFor(&ctx, false, reinterpret_cast<const unsigned char*>("a"), 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->routine, &I18N_Convert8Bit);
  I18N_DisposeConverter(c);
  // A pair without a routine needs no converter.
  ctx.charset.docCharset = 21;
  ctx.charset.displayCharset = 21;
  // A null converter here means that the bytes can go out as they are, not that something failed.
  EXPECT_EQ(I18N_OutgoingConverterFor(&ctx, false, reinterpret_cast<const unsigned char*>("a"), 1), nullptr);

  ViewContext mail{};
  mail.type = VC_Mail;
  EXPECT_EQ(I18N_MessageCharsetOf(&mail), 2);
  mail.charset.docCharset = 261;
  // The document charset 261 is replaced by its mail charset 515, with 0x800 added. Converting a
  // message below leaves the same value in the context.
  EXPECT_EQ(I18N_MessageCharsetOf(&mail), 515 | 0x800);
  unsigned char msg[] = "\x1B$B\x24\x22\x1B(B";
  // The length 8 covers two three-byte escapes and one two-byte character, without the NUL. The
  // result is a heap block of its own, freed below.
  unsigned char* out = I18N_ConvertMessageText(&mail, msg, 8);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "\xA4\xA2");
  EXPECT_EQ(mail.charset.docCharset, 515 | 0x800);
  std::free(out);
}

TEST_F(MailTest, NewsPatternAndHeaderSearch) {
  EXPECT_EQ(Str(I18N_NewsSearchPattern(2, "a b.c")), "a\\ b\\.c");
  // A4 A2 is searched for in its 7-bit form, 24 22, which is the characters $ and ". The mode
  // escapes are left out, and both characters get a backslash.
  EXPECT_EQ(Str(I18N_NewsSearchPattern(261, "\xA4\xA2")), "\\$\\\"");
  // The encoded word is decoded before the comparison, and the true flag ignores case. With false,
  // as in the next check, "hello" is not found in "Hello".
  EXPECT_EQ(I18N_HeaderContains(2, true, "=?iso-8859-1?Q?Caf=E9?=", "CAF"), 1);
  EXPECT_EQ(I18N_HeaderContains(2, false, "Hello", "hello"), 0);
  EXPECT_EQ(I18N_HeaderContains(2, false, "Hello", ""), 1);
  EXPECT_EQ(I18N_HeaderContains(2, false, "", "x"), 0);
}

}  // namespace
