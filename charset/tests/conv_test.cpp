// The converter object, its table and the byte-level routines.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"
#include "charset/tests/support/fe_doubles.h"

#include <random>
#include <utility>

#include "charset/cscjk.h"

using cstest::Conv;
using cstest::Copy;

namespace {

// The table ends at a row whose from is 0, so the count needs no separate size. The total of 103
// is pinned: adding or removing a row means changing it here too.
TEST(ConverterTable, RowsAndSetup) {
  int rows = 0;
  while (I18N_ConversionTable[rows].from) ++rows;
  EXPECT_EQ(rows, 103);
  CharsetConverter* c = I18N_MakeConverter();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->defaultCharset, g_testDefaultDocCharset);
  EXPECT_EQ(c->ops->defaultCharset(c), g_testDefaultDocCharset);
  // A row without a routine: text passes unchanged.
  EXPECT_EQ(I18N_SetupConverter(1, 2, c), 0);
  EXPECT_EQ(I18N_SetupConverter(2, 1, c), 0);
  // The display charset of Shift_JIS and the detector row.
  EXPECT_NE(I18N_SetupConverter(2308, 0, c), 0);
  // A target of 0 asks the set-up to choose the display charset itself. 2308 is 260 with the 0x800
  // bit set, and its target becomes the EUC-JP charset, while the routine is the detector and not
  // yet a fixed conversion.
  EXPECT_EQ(c->toCharset, CS_EUCJP);
  EXPECT_EQ(c->routine, &I18N_DetectJapanese);
  EXPECT_EQ(c->state, 0u);
  EXPECT_NE(I18N_SetupConverter(2563, 0, c), 0);
  // Set-up also seeds the state from the pair: 0 for 2308 but 1 for 2563, which is 515 with the
  // 0x800 bit.
  EXPECT_EQ(c->state, 1u);
  // Mode and pending bytes survive a new set-up.
  c->mode = 3;
  c->pending[0] = 'x';
  c->pending[1] = 0;
  I18N_SetupConverter(CS_SJIS, CS_EUCJP, c);
  EXPECT_EQ(c->routine, &I18N_SjisToEucJp);
  EXPECT_EQ(c->ops->mode(c), 3u);
  EXPECT_EQ(c->ops->pendingBytes(c)[0], 'x');
  I18N_DisposeConverter(c);
}

// Stores the charset it is given and returns one more, so the test can tell the argument (41) from
// the callback's own result (42).
int Reported(void* closure, CharsetConverter*, int16_t charset) {
  *static_cast<int*>(closure) = charset;
  return charset + 1;
}

TEST(ConverterObject, MethodTableSlots) {
  CharsetConverter* c = I18N_MakeConverter();
  const CharsetConverterOps* ops = c->ops;
  // With no callback installed, notify hands back the charset it was given.
  EXPECT_EQ(ops->notify(c, 41), 41);
  int seen = 0;
  ops->setNotify(c, Reported, &seen);
  EXPECT_EQ(ops->notify(c, 41), 42);
  EXPECT_EQ(seen, 41);
  ops->setState(c, 7);
  ops->setError(c, -207);
  ops->setOutputLength(c, 9);
  ops->setFromCharset(c, 39);
  ops->setToCharset(c, 16);
  EXPECT_EQ(ops->state(c), 7u);
  EXPECT_EQ(ops->error(c), -207);
  EXPECT_EQ(ops->outputLength(c), 9);
  EXPECT_EQ(ops->fromCharset(c), 39);
  EXPECT_EQ(ops->toCharset(c), 16);
  I18N_DisposeConverter(c);
}

// Each byte is replaced by exactly one byte. In the first case 0x93 and 0x94 become question
// marks, 0x96 a hyphen and 0x82 a comma, while 0xE9 stays. The expected text is split into two
// literals because two question marks followed by a hyphen would form a trigraph.
TEST(EightBit, TablesInPlace) {
  struct Case {
    int from, to;
    std::string in, out;
  } cases[] = {
      {2, 2, "\x93\x94\x96\xE9\x82",
       "?"
       "?-\xE9,"},
      {41, 39, "\x82\x8B\x95\x96\x97\x9B\xC0", ",<*-->\xE1"},
      {39, 41, "\xE1", "\xC0"},
      {16, 39, "\xB0", "\xE1"},
      {18, 43, "\xA1\xA2\xA4\xC1", "???\xC1"},
      {43, 18, "\x80\x91\x92\xC1", "???\xC1"},
      {10, 44, "\xA1", "\xA5"},
  };
  for (const Case& c : cases) {
    Conv conv(c.from, c.to);
    // The routine writes over its input, so it runs on a copy. Comparing the whole copy afterwards
    // also shows that the length did not change.
    std::string buf = c.in;
    unsigned char* out =
        I18N_RunConverter(conv.c, reinterpret_cast<unsigned char*>(buf.data()), static_cast<int32_t>(buf.size()));
    // Getting the same pointer back means nothing was allocated. cstest::Run makes the same
    // comparison to decide whether to free the result.
    EXPECT_EQ(out, reinterpret_cast<unsigned char*>(buf.data())) << "converts in place";
    EXPECT_EQ(buf, c.out) << c.from << " to " << c.to;
  }
}

// Source and target are the same here, so the bytes stay as they are and only the block boundary
// matters: 0x82 is held back from the first call and comes out in front of 0xA0 in the second.
TEST(KeepWholeChars, HoldsACutCharacter) {
  Conv sjis(CS_SJIS, CS_SJIS);
  EXPECT_EQ(sjis("a\x82"), "a");
  EXPECT_EQ(sjis("\xA0"
                 "b"),
            "\x82\xA0"
            "b");
  Conv utf8(CS_UTF8, CS_UTF8);
  EXPECT_EQ(utf8("x\xE3\x81"), "x");
  EXPECT_EQ(utf8("\x82"), "\xE3\x81\x82");
  Conv tw(265, 265);
  // Three bytes of a four-byte EUC-TW character give an empty result, not a null one. The held
  // bytes are zero-terminated, which lets them be read as a string.
  EXPECT_EQ(tw("\x8E\xA2\xA1"), "");
  EXPECT_STREQ(reinterpret_cast<char*>(tw.c->pending), "\x8E\xA2\xA1");
}

// The UTF-8 cases show the step through UCS-2: 0xE9 is U+00E9 and becomes C3 A9. The euro sign has
// no place in charset 2 and turns into a question mark. In charset 309 an accent byte comes before
// its letter, so C1 and A join into the single character U+00C0, written C3 80.
TEST(ViaUnicode, PairsThroughUcs2) {
  struct Case {
    int from, to;
    std::string in, out;
  } cases[] = {
      {2, CS_UTF8, "caf\xE9", "caf\xC3\xA9"},
      {CS_UTF8, 2, "caf\xC3\xA9\xE2\x82\xAC", "caf\xE9?"},
      {61, 16, "\x80", "\xB0"},
      {64, 15, "\xC0", "\xA1"},
      {CS_SJIS, CS_UTF8, "\x82\xA0", "\xE3\x81\x82"},
      {CS_UTF8, CS_EUCJP, "\xEF\xBD\xB1\xE3\x81\x82", "\x8E\xB1\xA4\xA2"},
      {309, CS_UTF8,
       "\xC1"
       "A",
       "\xC3\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Copy(c.from, c.to, c.in), c.out) << c.from << " to " << c.to;
  // A character split between two blocks converts whole in the second.
  Conv c(CS_EUCJP, CS_UTF8);
  EXPECT_EQ(c("a\xA4"), "a");
  EXPECT_EQ(c("\xA2"), "\xE3\x81\x82");
}

TEST(ConvertHelpers, BetweenAndCopy) {
  unsigned char latin[] = "caf\xE9";
  // A non-null result is a new zero-terminated buffer that the caller must free.
  unsigned char* out = I18N_ConvertBetween(2, CS_UTF8, latin, 4);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(reinterpret_cast<char*>(out), "caf\xC3\xA9");
  std::free(out);
  // No routine, or converted in place: null, the caller's buffer holds the text.
  EXPECT_EQ(I18N_ConvertBetween(1, 2, latin, 4), nullptr);
  unsigned char c1[] = "\x96";
  EXPECT_EQ(I18N_ConvertBetween(2, 2, c1, 1), nullptr);
  EXPECT_EQ(c1[0], '-');
  // Starts as a non-null dummy so that the check for null proves the call stored something. The
  // zero returns below cover equal charsets, source 0, target 255, an empty text and a missing
  // output pointer.
  unsigned char* copy = reinterpret_cast<unsigned char*>(1);
  EXPECT_EQ(I18N_ConvertCopy(2, 2, latin, 4, &copy), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(I18N_ConvertCopy(0, 2, latin, 4, &copy), 0);
  EXPECT_EQ(I18N_ConvertCopy(2, 255, latin, 4, &copy), 0);
  EXPECT_EQ(I18N_ConvertCopy(2, CS_UTF8, latin, 0, &copy), 0);
  EXPECT_EQ(I18N_ConvertCopy(2, CS_UTF8, latin, 4, nullptr), 0);
  // No routine: an unconverted copy.
  EXPECT_EQ(Copy(1, 2, "abc"), "abc");
}

}  // namespace

namespace {

// The one-pass conversion through UCS-2 gives exactly what reading into
// UCS-2 and writing out again gives, on random bytes of every kind.
TEST(ViaUnicode, OnePassEqualsTwoSteps) {
  const int pairs[][2] = {{290, 260}, {290, 261}, {290, 2},    {260, 290}, {261, 290},
                          {265, 290}, {290, 265}, {1292, 290}, {309, 290}, {290, 309}};
  // The fixed seed makes a failing round repeatable. The shift drops the low 16 bits, which repeat
  // with short periods in a generator of this kind.
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (auto& p : pairs) {
    for (int round = 0; round < 50; ++round) {
      std::string text;
      const int n = 1 + next() % 200;
      for (int k = 0; k < n; ++k) {
        // Of eight equally likely values, 0 to 2 give a byte from 0x20 to 0x7F, 3 to 6 one from
        // 0x80 to 0xFF, and 7 a control from 0x01 to 0x1F. Zero is left out: a zero byte held as
        // pending would make the strlen below come out short.
        const unsigned r = next() % 8;
        unsigned char b =
            r < 3 ? static_cast<unsigned char>(0x20 + next() % 0x60) : static_cast<unsigned char>(0x80 + next() % 0x80);
        if (r == 7) b = static_cast<unsigned char>(1 + next() % 0x1F);
        text.push_back(static_cast<char>(b));
      }
      Conv conv(p[0], p[1]);
      const std::string got = conv(text);
      // A character cut off at the end stays pending; the rest is whole.
      const std::string whole = text.substr(0, text.size() - std::strlen(reinterpret_cast<char*>(conv.c->pending)));
      // The text can be empty here, when the one generated byte is a lead byte that stays pending.
      // The extra unit keeps the buffer from being empty too.
      std::vector<uint16_t> units(whole.size() + 1);
      const int32_t u =
          I18N_TextToUnicodeN(p[0], reinterpret_cast<const unsigned char*>(whole.data()),
                              static_cast<int32_t>(whole.size()), units.data(), static_cast<int32_t>(units.size()));
      std::vector<unsigned char> out(I18N_TextLenForUnicode(p[1], units.data(), u));
      // The buffer was sized beforehand from the units; w is the number of bytes really written,
      // and just those are compared.
      const int32_t w = I18N_UnicodeToText(p[1], units.data(), u, out.data(), static_cast<int32_t>(out.size()));
      EXPECT_EQ(got, cstest::Bytes(out.data(), w)) << p[0] << " to " << p[1] << " round " << round;
    }
  }
}

}  // namespace

// Runs of plain ASCII are copied a word at a time: the result must be what
// converting each byte alone gives, whatever mix of DEL, controls and high
// bytes breaks the runs.
TEST(ConvertHelpers, AsciiRunsConvertAsEachByteAlone) {
  std::mt19937 rng(99);
  const unsigned char specials[] = {0x7F, 0x1F, 0x09, 0x0A, 0xE9, 0xA0, 0xFF, 0x80};
  for (int round = 0; round < 200; ++round) {
    std::string in;
    int len = 1 + int(rng() % 200);
    // About one byte in nine is a special; the others run from 0x20 to 0x7E. Plain runs thus
    // average eight bytes, and they start and end at varying offsets within a word.
    for (int k = 0; k < len; ++k) in += rng() % 9 == 0 ? char(specials[rng() % 8]) : char(0x20 + rng() % 0x5F);
    for (auto [from, to] : {std::pair{2, int(CS_UTF8)}, std::pair{int(CS_UTF8), 2}}) {
      // The way back reads what the forward conversion wrote, so both directions work from the
      // same random text.
      std::string source = from == 2 ? in : Copy(2, CS_UTF8, in);
      std::string bytewise;
      if (from == 2) {
        for (char ch : source) bytewise += Copy(from, to, std::string(1, ch));
      } else {
        // UTF-8 characters are whole units: split before each lead byte.
        size_t at = 0;
        while (at < source.size()) {
          // Bytes of the form 10xxxxxx continue a character. For C3 A9 41 the first piece is C3
          // A9, since A9 & C0 is 80, and the second is 41.
          size_t next = at + 1;
          while (next < source.size() && (static_cast<unsigned char>(source[next]) & 0xC0) == 0x80) ++next;
          bytewise += Copy(from, to, source.substr(at, next - at));
          at = next;
        }
      }
      EXPECT_EQ(Copy(from, to, source), bytewise) << from << " to " << to << " round " << round;
    }
  }
}
