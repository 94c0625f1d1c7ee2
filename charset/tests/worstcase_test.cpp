// Every converter fed the input that makes its output grow most: the output
// is right and fits the buffer the routine allocated.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"

#include <malloc.h>

namespace {

struct Expanding {
  int from, to;
  std::string prefix, unit;        // input: prefix, then unit many times
  std::string prefixOut, unitOut;  // output: prefixOut, then unitOut as often
  std::string tail = {};           // and what the call ends with
};

class WorstCase : public ::testing::TestWithParam<Expanding> {};

TEST_P(WorstCase, OutputFitsItsBuffer) {
  const Expanding& e = GetParam();
  for (const int times : {1, 2, 7, 3000}) {
    std::string in = e.prefix, want = e.prefixOut;
    for (int k = 0; k < times; ++k) in += e.unit, want += e.unitOut;
    want += e.tail;
    CharsetConverter* c = I18N_MakeConverter();
    I18N_SetupConverter(e.from, e.to, c);
    std::vector<unsigned char> buf(in.begin(), in.end());
    buf.push_back(0);
    unsigned char* out = I18N_RunConverter(c, buf.data(), static_cast<int32_t>(in.size()));
    ASSERT_NE(out, nullptr) << e.from << ">" << e.to;
    ASSERT_NE(out, buf.data()) << "an expanding routine writes a buffer of its own";
    const std::string got = cstest::Bytes(out, c->outputLength);
    if (times < 10) EXPECT_EQ(got, want) << e.from << ">" << e.to << " x" << times;
    else EXPECT_TRUE(got == want) << e.from << ">" << e.to << " x" << times << ": " << got.size() << " bytes";
    EXPECT_GE(malloc_usable_size(out), static_cast<size_t>(c->outputLength) + 1)
        << e.from << ">" << e.to << " x" << times;
    std::free(out);
    I18N_DisposeConverter(c);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routines, WorstCase,
    ::testing::Values(
        // ISO-2022-JP read into EUC-JP: half-width kana doubles, JIS X 0212 grows by half.
        Expanding{515, 261, "\x1B(I", "\x21", "", "\x8E\xA1"},
        Expanding{515, 261, "\x1B$(D", "\x30\x21", "", "\x8F\xB0\xA1"},
        Expanding{515, 260, "\x1B(I", "\x31", "", "\xB1"}, Expanding{515, 260, "\x1B$B", "\x24\x22", "", "\x82\xA0"},
        Expanding{260, 261, "", "\xB1", "", "\x8E\xB1"}, Expanding{261, 260, "", "\xA4\xA2", "", "\x82\xA0"},
        // The writers switch mode before every character.
        Expanding{261, 515, "",
                  "\x8E\xB1"
                  "a",
                  "",
                  "\x1B$B\x25\x22\x1B(B"
                  "a"},
        Expanding{261, 515, "",
                  "\x8F\xB0\xA1"
                  "a",
                  "",
                  "\x1B$(D\x30\x21\x1B(B"
                  "a"},
        Expanding{260, 515, "",
                  "\xB1"
                  "a",
                  "",
                  "\x1B$B\x25\x22\x1B(B"
                  "a"},
        Expanding{1292, 525, "",
                  "\xB0"
                  "a",
                  "\x1B$)C\r\n",
                  "\x0E\x30\x0F"
                  "a"},
        Expanding{525, 1292, "\x1B$)C\x0E", "\x30\x21", "", "\xB0\xA1"}, Expanding{566, 264, "", "~x", "", "~x"},
        Expanding{566, 264, "~{", "~\x21", "", "\xFE\xA1"}, Expanding{263, 265, "", "\xC9\x40", "", "\x8E\xA2\xA1\xA1"},
        Expanding{265, 263, "", "\xC4\xA1", "", "\xA4\x40"},
        // UTF-7 closes and reopens around every plain letter.
        Expanding{290, 547, "",
                  "\x01"
                  "a",
                  "", "+AAE-a"},
        Expanding{290, 564, "",
                  "\x01"
                  "a",
                  "", "&AAE-a"},
        Expanding{800, 547, "", std::string("\0\x01\0a", 4), "", "+AAE-a"},
        Expanding{547, 290, "+", "CAAIAAgA", "", "\xE0\xA0\x80\xE0\xA0\x80\xE0\xA0\x80"},
        Expanding{800, 290, "", std::string("\x08\0", 2), "", "\xE0\xA0\x80"},
        Expanding{290, 800, "", "a", "\xFF\xFE", std::string("a\0", 2)},
        Expanding{290, 819, "", "a", "\xFE\xFF", std::string("\0a", 2)},
        // Through Unicode.
        Expanding{2, 290, "", "\xE9", "", "\xC3\xA9"}, Expanding{261, 290, "", "\x8E\xB1", "", "\xEF\xBD\xB1"},
        Expanding{290, 261, "", "\xEF\xBD\xB1", "", "\x8E\xB1"}));

// UTF-7 bits carried between calls finish units in the next one: three
// letters after a call that left 14 bits write two three-byte characters.
TEST(WorstCase, Utf7BitsCarriedIntoTheNextCall) {
  CharsetConverter* c = I18N_MakeConverter();
  I18N_SetupConverter(547, 290, c);
  std::string all;
  for (const std::string& block : {std::string("+88888"), std::string("888"), std::string("8-")}) {
    std::vector<unsigned char> buf(block.begin(), block.end());
    buf.push_back(0);
    unsigned char* out = I18N_RunConverter(c, buf.data(), static_cast<int32_t>(block.size()));
    ASSERT_NE(out, nullptr);
    EXPECT_GE(malloc_usable_size(out), static_cast<size_t>(c->outputLength) + 1) << block;
    all += cstest::Bytes(out, c->outputLength);
    if (out != buf.data()) std::free(out);
  }
  I18N_DisposeConverter(c);
  // Nine letters: 54 bits, three units of 0xF3CF, 0x3CF3, 0xCF3C.
  EXPECT_EQ(all, "\xEF\x8F\x8F\xE3\xB3\xB3\xEC\xBC\xBC");
}

}  // namespace
