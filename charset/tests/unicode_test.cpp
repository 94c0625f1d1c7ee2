// Charsets to and from UCS-2: the tables against ICU outside the program's
// own deviations, and the UTF-8, UCS-2 and UTF-7 routines.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"

#include <set>

#include <unicode/ucnv.h>

#include "charset/cstables.h"

using cstest::Conv;
using cstest::FromUnicode;
using cstest::ToUnicode;

namespace {

// ICU with stop callbacks: one unit or 0xFFFD, bytes or "".
class Icu {
 public:
  explicit Icu(const char* name) {
    UErrorCode e = U_ZERO_ERROR;
    c_ = ucnv_open(name, &e);
    ucnv_setToUCallBack(c_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFromUCallBack(c_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  }
  ~Icu() { ucnv_close(c_); }
  uint16_t Decode(const std::string& b) {
    ucnv_reset(c_);
    UChar out[4];
    UChar* o = out;
    const char* s = b.data();
    UErrorCode e = U_ZERO_ERROR;
    ucnv_toUnicode(c_, &o, out + 4, &s, b.data() + b.size(), nullptr, true, &e);
    return U_FAILURE(e) || o - out != 1 ? 0xFFFD : out[0];
  }
  std::string Encode(uint16_t u) {
    ucnv_reset(c_);
    UChar in[1] = {u};
    const UChar* s = in;
    char out[8];
    char* o = out;
    UErrorCode e = U_ZERO_ERROR;
    ucnv_fromUnicode(c_, &o, out + 8, &s, in + 1, nullptr, true, &e);
    return U_FAILURE(e) ? "" : std::string(out, o);
  }

 private:
  UConverter* c_;
};

std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s.push_back(static_cast<char>(x));
  return s;
}

struct IcuCase {
  int charset;
  const char* icu;
  std::vector<std::string> prefixes;  // lead bytes of multibyte planes
  std::set<std::string> deviations;   // byte sequences that differ on purpose
};

// Every single byte 0x20-0xFF, and every pair 0xA1-0xFE after each prefix.
std::vector<std::string> Codes(const IcuCase& c) {
  std::vector<std::string> codes;
  for (int b = 0x20; b <= 0xFF; ++b)
    if (c.prefixes.empty() || b < 0x7F) codes.push_back(B({b}));
  for (const std::string& p : c.prefixes)
    for (int h = 0xA1; h <= 0xFE; ++h)
      for (int l = 0xA1; l <= 0xFE; ++l) codes.push_back(p + B({h, l}));
  return codes;
}

TEST(UnicodeTables, AgreeWithIcuOutsideTheDeviations) {
  std::set<std::string> c1;  // 0x7F-0x9F are not mapped in ISO 8859
  for (int b = 0x7F; b <= 0x9F; ++b) c1.insert(B({b}));
  auto with = [&](std::set<std::string> s, std::initializer_list<std::string> more) {
    s.insert(more);
    return s;
  };
  const IcuCase cases[] = {
      {2, "ISO-8859-1", {}, c1},
      {10, "ISO-8859-2", {}, c1},
      {16, "ISO-8859-5", {}, c1},
      {18, "ISO-8859-7", {}, with(c1, {B({0xA1}), B({0xA2}), B({0xA4}), B({0xA5}), B({0xAA})})},
      {20, "ISO-8859-9", {}, c1},
      {66, "ISO-8859-15", {}, c1},
      {39, "KOI8-R", {}, {B({0x7F})}},
      {61, "ibm-866", {}, {}},
      {41, "windows-1251", {}, {B({0x7F})}},
      // The CJK tables follow glibc's iconv instead (cjk_tables_test.cpp):
      // ICU's converters of those add vendor rows and user areas.
  };
  for (const IcuCase& c : cases) {
    Icu icu(c.icu);
    int checked = 0, mismatches = 0;
    for (const std::string& code : Codes(c)) {
      if (c.deviations.count(code)) continue;
      const uint16_t want = icu.Decode(code);
      const std::vector<uint16_t> got = ToUnicode(c.charset, code);
      const uint16_t ours = got.size() == 1 ? got[0] : 0xFFFD;
      if (ours != want && mismatches++ < 5)
        ADD_FAILURE() << c.icu << " code " << std::hex << (unsigned char)code[0] << " len " << code.size() << ": ours "
                      << ours << " ICU " << want;
      // Every mapped unit writes back as ICU writes it (one-way codes aside),
      // or as another code of the same unit from an earlier sub-charset.
      if (ours != 0xFFFD && icu.Encode(ours) == code) {
        const std::string written = FromUnicode(c.charset, {ours});
        if (written != code) {
          EXPECT_EQ(ToUnicode(c.charset, written), std::vector<uint16_t>{ours}) << c.icu;
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 90) << c.icu;
  }
}

TEST(UnicodeTables, Deviations) {
  EXPECT_EQ(ToUnicode(18, B({0xA1, 0xA2, 0xA4, 0xAA})), (std::vector<uint16_t>{0x02BD, 0x02BC, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(ToUnicode(2, B({0x85, 0x7F})), (std::vector<uint16_t>{0xFFFD, 0xFFFD}));
  EXPECT_EQ(ToUnicode(CS_SJIS, B({0x81, 0x5F, 0x5C, 0x7E})), (std::vector<uint16_t>{0x5C, 0x5C, 0x7E}));
  EXPECT_EQ(ToUnicode(CS_EUCJP, B({0xA1, 0xC0})), (std::vector<uint16_t>{0x5C}));
  EXPECT_EQ(ToUnicode(264, B({0xA1, 0xAC})), (std::vector<uint16_t>{0x2225}));
  EXPECT_EQ(ToUnicode(21, B({0xF0})), (std::vector<uint16_t>{0xF8FF}));
  EXPECT_EQ(ToUnicode(22, B({0x21})), (std::vector<uint16_t>{0x2701}));
  EXPECT_EQ(ToUnicode(309, B({0xC1, 0x41, 0x41})), (std::vector<uint16_t>{0x00C0, 0x41}));
  // Backslash writes as ASCII in Shift_JIS, not as the two-byte code.
  EXPECT_EQ(FromUnicode(CS_SJIS, {0x5C}), "\\");
}

TEST(UnicodeText, ReadAndWriteCases) {
  struct Case {
    int charset;
    std::string bytes;
    std::vector<uint16_t> units;
  } cases[] = {
      {CS_LATIN1, B({0xE9, 0x41}), {0xE9, 0x41}},
      {CS_EUCJP, B({0x8E, 0xB1}), {0xFF71}},
      {CS_EUCJP, B({0xA4, 0xA2}), {0x3042}},
      {CS_EUCJP, B({0x8F, 0xB0, 0xA1}), {0x4E02}},
      {CS_SJIS, B({0x82, 0xA0, 0xB1}), {0x3042, 0xFF71}},
      {CS_UTF8, B({0xE2, 0x82, 0xAC, 0xC3, 0xA9}), {0x20AC, 0xE9}},
      {263, B({0xA4, 0x40}), {0x4E00}},
      {CS_EUCKR, B({0xB0, 0xA1}), {0xAC00}},
      {265, B({0xC4, 0xA1}), {0x4E00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUnicode(c.charset, c.bytes), c.units) << c.charset;
    EXPECT_EQ(FromUnicode(c.charset, c.units), c.bytes) << c.charset;
  }
  // Unmapped units write as "?", controls pass through both ways.
  EXPECT_EQ(FromUnicode(CS_LATIN1, {0x20AC, 0x09, 0x41}), "?\tA");
  EXPECT_EQ(ToUnicode(CS_SJIS, B({0x01, 0x0A})), (std::vector<uint16_t>{0x01, 0x0A}));
  // A cut-off character reads as U+FFFD and consumes its byte.
  EXPECT_EQ(ToUnicode(CS_EUCJP, B({0x41, 0xA4})), (std::vector<uint16_t>{0x41, 0xFFFD}));
}

TEST(UnicodeText, NeverWritesPastTheSize) {
  const std::vector<uint16_t> units = {0x3042, 0x3044, 0x3046};
  unsigned char buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  // Room for one three-byte character and the NUL only.
  EXPECT_EQ(I18N_UnicodeToText(CS_UTF8, units.data(), 3, buf, 5), 3);
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(buf[5], 0xEE);
  uint16_t u[3];
  EXPECT_EQ(I18N_TextToUnicodeN(CS_LATIN1, reinterpret_cast<const unsigned char*>("abcdef"), 6, u, 3), 2);
  EXPECT_EQ(u[2], 0);
}

TEST(Utf8, CharDecodeAndUcs2N) {
  uint16_t u = 0;
  EXPECT_EQ(I18N_Utf8CharDecode(reinterpret_cast<const unsigned char*>("\xE2\x82\xAC"), 3, &u), 3);
  EXPECT_EQ(u, 0x20AC);
  EXPECT_EQ(I18N_Utf8CharDecode(reinterpret_cast<const unsigned char*>("\xC3"), 1, &u), -2);
  EXPECT_EQ(I18N_Utf8CharDecode(reinterpret_cast<const unsigned char*>("\xC3\x41"), 2, &u), -1);
  EXPECT_EQ(I18N_Utf8CharDecode(nullptr, 0, &u), -2);
  uint16_t units[8];
  int32_t consumed, invalid;
  const auto* four = reinterpret_cast<const unsigned char*>(
      "\xF0\x9F\x98\x80"
      "A\xC3");
  EXPECT_EQ(I18N_Utf8ToUcs2N(four, 6, &consumed, &invalid, units, 8), 5);
  EXPECT_EQ(invalid, 4);
  EXPECT_EQ(consumed, 5);  // the lone C3 at the end stops the conversion
  EXPECT_EQ(units[0], 0xF0);
  char* s = I18N_Ucs2ToUtf8String(std::vector<uint16_t>{0x416, 0x4E00}.data(), 2);
  EXPECT_STREQ(s, "\xD0\x96\xE4\xB8\x80");
  std::free(s);
  int32_t n;
  uint16_t* w = I18N_Utf8ToUcs2String("a\xD0\x96", &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(w[1], 0x416);
  EXPECT_EQ(w[2], 0);
  std::free(w);
}

TEST(UtfRoutines, Utf7BothForms) {
  struct Case {
    int from, to;
    std::string in, out;
  } cases[] = {
      {CS_UTF8, 547, "A+B", "A+-B"},
      {CS_UTF8, 547, "\xC3\xA9", "+AOk-"},
      {CS_UTF8, 547, "a~\\", "a+AH4AXA-"},
      {CS_UTF8, 564, "&", "&-"},
      {CS_UTF8, 564, "\xC3\xA9x", "&AOk-x"},
      {547, CS_UTF8, "A+-B+AOk-", "A+B\xC3\xA9"},
      {564, CS_UTF8, "&-", "&"},
      {564, CS_UTF8, "&AOk-", "\xC3\xA9"},
      {547, CS_UTF8, "+AOk.", "\xC3\xA9."},
      {CS_UTF8, 564, "Caf\xC3\xA9&Bar", "Caf&AOk-&-Bar"},
      {CS_UTF8, 564, "\xC3\xA9&\xC3\xA9", "&AOk-&-&AOk-"},
  };
  for (const Case& c : cases) {
    Conv conv(c.from, c.to);
    EXPECT_EQ(conv(c.in), c.out) << c.in;
  }
}

TEST(UtfRoutines, SplitBlocksCarryState) {
  Conv enc(CS_UTF8, 547);
  EXPECT_EQ(enc("a\xC3"), "a");
  EXPECT_EQ(enc("\xA9"), "+AOk-");
  Conv dec(547, CS_UTF8);
  EXPECT_EQ(dec("+AO"), "");
  EXPECT_EQ(dec("k-b"),
            "\xC3\xA9"
            "b");
  EXPECT_EQ(dec("x+"), "x");
  EXPECT_EQ(dec("-"), "+");
}

TEST(UtfRoutines, Ucs2Readers) {
  {
    Conv c(CS_UCS2, CS_UTF8);
    EXPECT_EQ(c(B({0xFF, 0xFE, 0x41, 0x00})), "A");
    EXPECT_EQ(c.c->fromCharset, CS_UCS2_SWAP);
    // An odd byte waits for its partner.
    EXPECT_EQ(c(B({0xE9})), "");
    EXPECT_EQ(c(B({0x00, 0x28, 0x20})), "\xC3\xA9\n");
  }
  {
    Conv c(CS_UCS2, CS_UTF8);
    EXPECT_EQ(c(B({0x00, 0x41, 0x4E, 0x00})), "A\xE4\xB8\x80");
  }
  {
    Conv c(CS_UCS2, 547);
    EXPECT_EQ(c(B({0x00, 0xE9})), "+AOk-");
  }
}

TEST(UtfRoutines, Utf8ToUcs2WritesSignatureOnce) {
  Conv le(CS_UTF8, CS_UCS2);
  EXPECT_EQ(le("A"), B({0xFF, 0xFE, 0x41, 0x00}));
  EXPECT_EQ(le("\xC3"), "");
  EXPECT_EQ(le("\xA9"), B({0xE9, 0x00}));
  Conv swapped(CS_UTF8, CS_UCS2_SWAP);
  EXPECT_EQ(swapped("A"), B({0xFE, 0xFF, 0x00, 0x41}));
}

TEST(FontMap, RunsFollowTheFontCharsets) {
  const int16_t fonts[] = {CS_LATIN1, 282, 0};
  I18N_BuildFontMap(fonts);
  unsigned char buf[16];
  int32_t n;
  int16_t cs;
  ASSERT_TRUE(I18N_FontMapLookup(0x3042, buf, sizeof buf, &n, &cs));
  EXPECT_EQ(cs, 282);
  EXPECT_EQ(cstest::Bytes(buf, n), B({0x24, 0x22}));  // X fonts take the 7-bit code
  const auto* text = reinterpret_cast<const unsigned char*>(
      "ab\xE3\x81\x82\xE3\x81\x84"
      "c");
  EXPECT_EQ(I18N_NextFontRun(text, 9, buf, sizeof buf, &n, &cs), 2);
  EXPECT_EQ(cs, CS_LATIN1);
  EXPECT_EQ(I18N_NextFontRun(text + 2, 7, buf, sizeof buf, &n, &cs), 6);
  EXPECT_EQ(cs, 282);
  EXPECT_EQ(n, 4);
  const std::vector<uint16_t> kana = {0x3042, 'x'};
  const std::vector<uint16_t> onlyKana = {0x3042, 0x3044};
  EXPECT_EQ(I18N_BestCharsetForUnicode(onlyKana.data(), 2, buf, sizeof buf), 282);
  EXPECT_EQ(cstest::Bytes(buf, 4), B({0xA4, 0xA2, 0xA4, 0xA4}));
  // A tie goes to the earliest: iso-8859-1 loses the kana, 282 the letter.
  EXPECT_EQ(I18N_BestCharsetForUnicode(kana.data(), 2, buf, sizeof buf), CS_LATIN1);
  UnicodeRun* runs = I18N_UnicodeToRunList(kana.data(), 2);
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->charset, 282);
  ASSERT_NE(runs->next, nullptr);
  EXPECT_EQ(runs->next->charset, CS_LATIN1);
  UnicodeRun* copy = I18N_CopyRunList(runs);
  EXPECT_STREQ(copy->next->text, "x");
  I18N_FreeRunList(copy);
  I18N_FreeRunList(runs);
  I18N_BuildFontMap(nullptr);
}

// Every code point of the map comes from the first listed charset whose
// table maps it (one- and two-byte tables mixed), in that charset's font
// bytes; a code those bytes cannot hold is not drawn with a later charset.
TEST(FontMap, EachCodeGoesToTheFirstCharsetThatMapsIt) {
  const int16_t fonts[] = {CS_LATIN1, 10, 14, 39, CS_UTF8, 282, 284, 287, 293, 0};
  I18N_BuildFontMap(fonts);
  int found = 0;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    int16_t first = 0;
    uint16_t code = 0;
    for (const int16_t* id = fonts; *id && !first; ++id) {
      const cs::FlatMap* from = *id == CS_UTF8 ? nullptr : cs::FlatFromUnicode(*id);
      if (from && (code = from->Get(static_cast<uint16_t>(u))) != cs::kUnmapped) first = *id;
    }
    unsigned char want[4];
    const int wantBytes = first ? cs::WriteCode(cs::FontShape(first), code, want) : 0;
    unsigned char buf[8];
    int32_t n = 0;
    int16_t cs = 0;
    const bool hit = I18N_FontMapLookup(static_cast<uint16_t>(u), buf, sizeof buf, &n, &cs);
    ASSERT_EQ(hit, wantBytes > 0) << std::hex << u;
    if (!hit) continue;
    ASSERT_EQ(cs, first) << std::hex << u;
    ASSERT_EQ(cstest::Bytes(buf, n), cstest::Bytes(want, wantBytes)) << std::hex << u;
    ++found;
  }
  EXPECT_GT(found, 20000) << "the two-byte tables are in";
  // A new list replaces the rows of the old one.
  const int16_t latin[] = {CS_LATIN1, 0};
  I18N_BuildFontMap(latin);
  unsigned char buf[8];
  EXPECT_FALSE(I18N_FontMapLookup(0x3042, buf, sizeof buf, nullptr, nullptr));
  EXPECT_TRUE(I18N_FontMapLookup(0xE9, buf, sizeof buf, nullptr, nullptr));
  I18N_BuildFontMap(nullptr);
  EXPECT_FALSE(I18N_FontMapLookup(0xE9, buf, sizeof buf, nullptr, nullptr));
}

}  // namespace
