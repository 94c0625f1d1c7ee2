// The CJK routines and detectors.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"

#include "charset/cscjk.h"

using cstest::Conv;

namespace {

struct Case {
  int from, to;
  std::vector<std::string> blocks;  // fed one after another to one converter
  std::string out;                  // the outputs joined
};

class CjkRoutines : public ::testing::TestWithParam<Case> {};

TEST_P(CjkRoutines, Convert) {
  const Case& c = GetParam();
  Conv conv(c.from, c.to);
  std::string all;
  for (const std::string& b : c.blocks) {
    const std::string r = conv(b);
    if (r != "<null>") all += r;
  }
  EXPECT_EQ(all, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CjkRoutines,
    ::testing::Values(
        // ISO-2022-JP reading, also with "ESC $" ending a call.
        Case{515, 261, {"\x1B$B\x24\x22\x1B(B"}, "\xA4\xA2"}, Case{515, 260, {"\x1B$B\x24\x22\x1B(B"}, "\x82\xA0"},
        Case{515, 261, {"a\x1B$", "B\x24\x22\x1B(Bz"}, "a\xA4\xA2z"}, Case{515, 261, {"\x1B(I\x31\x1B(B"}, "\x8E\xB1"},
        Case{515, 261, {"\x1B$(D\x30\x21\x1B(B"}, "\x8F\xB0\xA1"},
        Case{515, 261, {"\x1B$B\x24", "\x22\n\x24"}, "\xA4\xA2\n\x24"},
        // Shift_JIS and EUC-JP both ways.
        Case{260, 261, {"a\x82\xA0\xB1"}, "a\xA4\xA2\x8E\xB1"}, Case{260, 261, {"\x82", "\xA0"}, "\xA4\xA2"},
        Case{261,
             260,
             {"\xA4\xA2\x8E\xB1"
              "b"},
             "\x82\xA0\xB1"
             "b"},
        // ISO-2022-JP writing: each call ends in ASCII.
        Case{261, 515, {"\xA4\xA2"}, "\x1B$B\x24\x22\x1B(B"}, Case{261, 515, {"plain"}, "plain"},
        Case{260, 515, {"\x82\xA0x"}, "\x1B$B\x24\x22\x1B(Bx"},
        // Half-width KA with the voiced sign widens to GA, a lone sign too.
        Case{261, 515, {"\x8E\xB6\x8E\xDE"}, "\x1B$B\x25\x2C\x1B(B"},
        Case{260, 515, {"\xB6\xDE"}, "\x1B$B\x25\x2C\x1B(B"}, Case{260, 515, {"\xDE"}, "\x1B$B\x21\x2B\x1B(B"},
        Case{260, 515, {"\xB3\xDE"}, "\x1B$B\x25\x74\x1B(B"},
        // A writer's character cut by the block end waits for the next block.
        Case{261, 515, {"\xA4", "\xA2"}, "\x1B$B\x24\x22\x1B(B"},
        Case{261, 515, {"\x8F\xB0", "\xA1"}, "\x1B$(D\x30\x21\x1B(B"},
        Case{261, 515, {"\x8E\xB6\x8E", "\xDE"}, "\x1B$B\x25\x2C\x1B(B"},
        Case{260, 515, {"a\x82", "\xA0"}, "a\x1B$B\x24\x22\x1B(B"},
        // ISO-2022-KR: designator once, then SO, two bytes, SI, letter.
        Case{1292,
             525,
             {"\xB0\xA1"
              "a",
              "\xB0\xA1"},
             "\x1B$)C\r\n\x0E\x30\x21\x0F"
             "a\x0E\x30\x21"},
        Case{525,
             1292,
             {"\x1B$)C\x0E\x30\x21\x0F"
              "a"},
             "\xB0\xA1"
             "a"},
        // Korean text split between blocks stays Korean.
        Case{525, 1292, {"\x0E\x30\x21", "\x30\x22\x0F"}, "\xB0\xA1\xB0\xA2"},
        // HZ.
        Case{566, 264, {"~{\x3B\x3A~}"}, "\xBB\xBA"}, Case{264, 264, {"a~~b~\nc\xBB\xBA"}, "a~bc\xBB\xBA"},
        Case{566, 264, {"~{\x3B", "\x3A~}x"}, "\xBB\xBAx"},
        // Big5 and EUC-TW.
        Case{263,
             265,
             {"\xA4\x40"
              "a"},
             "\xC4\xA1"
             "a"},
        Case{263, 265, {"\xA4\x30"}, "??"}, Case{265, 263, {"\xC4\xA1\x8E\xA1\xC4\xA1"}, "\xA4\x40\xA4\x40"},
        Case{265, 263, {"\xC4", "\xA1"}, "\xA4\x40"}));

// A character or escape cut by a block boundary waits in the pending bytes:
// any split of the input reads as the whole. (The ISO-2022-JP writers are
// left out: each of their calls ends in ASCII.)
TEST(CjkBlocks, AnySplitReadsAsTheWhole) {
  const struct {
    int from, to;
    std::string text;
  } cases[] = {
      {515, 261, "a\x1B$B\x24\x22\x1B(I\x31\x1B$(D\x30\x21\x1B(Jz\x1B-A\x1B*q\n"},
      {515, 260, "\x1B$@\x24\x22\x1B(B\x1B$(D\x30\x21\r"},
      {260, 261, "a\x82\xA0\xB1\x80\xA0\xF0\x40\x88\x9F"},
      {261, 260, "\xA4\xA2\x8E\xB1\x8F\xB0\xA1\xA4\x41z"},
      {525, 1292, "\x1B$)C\x0E\x30\x21 \x30\x22\x0F\xB0\xA1\x1B$x\x85"},
      {1292, 525,
       "\xB0\xA1"
       "a\xB0\xA2"},
      {566, 264, "~{\x3B\x3A~\x21~}a~~b~\nc~x\xBB\xBA"},
      {263, 265,
       "\xA4\x40"
       "a\xA4\x30\xFF\xC9\x40"},
      {265, 263,
       "\xC4\xA1\x8E\xA2\xA1\xA1\x8E\xB1\xA1\xA1"
       "b\xA1\x21"},
  };
  for (const auto& c : cases) {
    Conv whole(c.from, c.to);
    const std::string want = whole(c.text);
    for (size_t k = 1; k < c.text.size(); ++k) {
      Conv split(c.from, c.to);
      std::string got;
      for (const std::string& part : {c.text.substr(0, k), c.text.substr(k)}) {
        const std::string r = split(part);
        if (r != "<null>") got += r;
      }
      EXPECT_EQ(got, want) << c.from << ">" << c.to << " split at " << k;
    }
  }
}

TEST(CjkWriters, HankakuSwitch) {
  Conv c(261, 515);
  EXPECT_EQ(I18N_HankakuBit(c.c), 0u);
  I18N_SetHankakuBit(c.c, true);
  EXPECT_NE(I18N_HankakuBit(c.c), 0u);
  EXPECT_EQ(c("\x8E\xB6\x8E\xDE"), "\x1B(I\x36\x5E\x1B(B");
  Conv other(260, 261);
  EXPECT_EQ(I18N_SetHankakuBit(other.c, true), 261u);
  EXPECT_EQ(I18N_HankakuBit(other.c), 0u);
}

TEST(CjkWriters, NullWhileAnEscapeIsIncomplete) {
  Conv c(515, 261);
  EXPECT_EQ(c("\x1B"), "<null>");
  EXPECT_EQ(c("$"), "<null>");
  EXPECT_STREQ(reinterpret_cast<char*>(c.c->pending), "\x1B$");
  EXPECT_EQ(c("B\x24\x22"), "\xA4\xA2");
}

TEST(CjkDetect, Japanese) {
  struct D {
    std::string text;
    int want;
  } cases[] = {
      {"abc\x1B$B\x24\x22", 515},
      {"a\x82\xA0", 260},
      {"\xF2\xA1", 261},
      {"plain", 1},
      {"\x80", 0},
      {"\xE0\x50", 260},
      {"\xE0\xFD", 261},
      {"\xA4\xA2\xA4\xA4", 261},
      {"\xB1\xB2\x82\xA0", 260},
  };
  for (const D& d : cases)
    EXPECT_EQ(I18N_DetectJapaneseCharset(2, reinterpret_cast<const unsigned char*>(d.text.data()),
                                         static_cast<int32_t>(d.text.size())),
              d.want)
        << d.text;
  EXPECT_EQ(I18N_DetectKoreanCharset(2, reinterpret_cast<const unsigned char*>("a\xB0\xA1"), 3), 1292);
  EXPECT_EQ(I18N_DetectKoreanCharset(2, reinterpret_cast<const unsigned char*>("a\x0E"), 2), 525);
  EXPECT_EQ(I18N_DetectKoreanCharset(2, reinterpret_cast<const unsigned char*>("abc"), 3), 1);
}

int Notified(void* closure, CharsetConverter*, int16_t charset) {
  *static_cast<int*>(closure) = charset;
  return charset;
}

TEST(CjkDetect, AutoRowsSettleOnce) {
  Conv c(2308, 261);
  int seen = -1;
  c.c->ops->setNotify(c.c, Notified, &seen);
  EXPECT_EQ(c("plain "), "plain ");
  EXPECT_EQ(seen, -1);
  EXPECT_EQ(c("\x82\xA0"), "\xA4\xA2");
  EXPECT_EQ(seen, 260 | 0x800);
  EXPECT_EQ(c.c->routine, &I18N_SjisToEucJp);
  Conv k(3340, 1292);
  k.c->ops->setNotify(k.c, Notified, &seen);
  EXPECT_EQ(k("\x0E\x30\x21\x0F"), "\xB0\xA1");
  EXPECT_EQ(seen, 525);
}

}  // namespace

namespace {

// Every two-byte EUC-JP code survives Shift_JIS and back, and ISO-2022-JP
// and back: the arithmetic between the three forms over the whole plane.
TEST(CjkArithmetic, JapaneseFormsRoundTrip) {
  for (int h = 0xA1; h <= 0xFE; ++h)
    for (int l = 0xA1; l <= 0xFE; ++l) {
      const std::string euc = {static_cast<char>(h), static_cast<char>(l)};
      Conv toSjis(261, 260), back(260, 261), toJis(261, 515), jisBack(515, 261);
      EXPECT_EQ(back(toSjis(euc)), euc) << std::hex << h << l;
      EXPECT_EQ(jisBack(toJis(euc)), euc) << std::hex << h << l;
    }
}

}  // namespace
