// Known answers of the readers that take runs of characters several bytes at
// a time: ISO-2022-JP into EUC-JP on a sample mixing every escape with runs
// long and short, and EUC-JP and Shift_JIS into UTF-8 over every lead and
// trail byte. The answers were those of the reader taking one character at
// a time; each text is also fed in blocks of every size up to a few words.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"

#include <string>

using cstest::Conv;

namespace {

uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// ASCII runs with tabs and line ends, JIS X 0208 runs of odd and even
// length (one whose pair ends in an escape byte, one in a line end), kana,
// JIS X 0212, escapes known and unknown, and a pair cut by the end.
const std::string& MixedJis() {
  static const std::string text =
      "Plain ASCII words\tand a tab, long enough for words.\r\n"
      "\x1B$B\x30\x21\x30\x22\x30\x23\x30\x24\x30\x25\x30\x26\x30\x27\x30\x28\x30\x29\x1B(B"
      "ab\x1B$B\x24\x22\x24\x24\x24\x26\x1B(Jcd\x1B$@\x24\x22\x24\x24\x24\x26\x24\x28\x24\x2A\x1B(B"
      "\x1B$B\x24\x22\x24\x1B(B after a pair taking the escape byte\n"
      "\x1B$B\x24\x22\x24\n\x24\x22\x24\x22 the line end ended the mode\n"
      "\x1B(I\x31\x32\x33\x34\x35\x36\x37\x38\x39\x1B(B kana\n"
      "\x1B$(D\x30\x21\x30\x22\x1B(B \x1B-A \x1B*q \x1B$x \x1B\x1B$B\x30\x21\x30\x22\x30\x23\x30\x24\x30";
  return text;
}

TEST(RunReaders, IsoJisMixedEscapesAsKnown) {
  const std::string& text = MixedJis();
  Conv whole(515, 261);
  const std::string all = whole(text);
  EXPECT_EQ(Fnv(all), 0xB313D91DA5684186ull) << all;
  // The cut pair at the end waits for the next block.
  EXPECT_EQ(whole("\x21"), "\xB0\xA1");
  // Kana, JIS X 0212 and the unknown escapes as they read.
  EXPECT_NE(all.find("\x8E\xB1\x8E\xB2"), std::string::npos);
  EXPECT_NE(all.find("\x8F\xB0\xA1\x8F\xB0\xA2"), std::string::npos);
  EXPECT_NE(all.find(" \x1B*q \x1B$x \x1B"), std::string::npos);
  for (size_t block = 1; block <= 17; ++block) {
    Conv conv(515, 261);
    std::string joined;
    for (size_t at = 0; at < text.size(); at += block) {
      const std::string r = conv(text.substr(at, block));
      if (r != "<null>") joined += r;
    }
    EXPECT_EQ(joined, all) << "blocks of " << block;
  }
}

// Every byte pair after every lead, with ASCII, controls and the three-byte
// forms between, read as one text.
std::string AllPairs(int lowLead, int highLead, int lowTrail) {
  std::string s = "ASCII first, then every pair:\t";
  for (int a = lowLead; a <= highLead; ++a) {
    for (int b = lowTrail; b <= 0xFF; ++b) {
      s += static_cast<char>(a);
      s += static_cast<char>(b);
    }
    s += "\r\n";
  }
  for (int b = 1; b < 0x100; ++b) s += static_cast<char>(b);
  return s;
}

TEST(RunReaders, IntoUtf8EveryPairAsKnown) {
  const struct {
    int from;
    std::string text;
    uint64_t digest;
  } cases[] = {
      {261, AllPairs(0x8E, 0xFE, 0xA1) + "\x8F\xB0\xA1\x8F\xA2\xAF" + "\x8E", 0xED89404A71E32D91ull},
      {260, AllPairs(0x81, 0xFC, 0x40), 0xA02FA004EBBF3FAAull},
  };
  for (const auto& c : cases) {
    Conv whole(c.from, 290);
    const std::string all = whole(c.text);
    EXPECT_EQ(Fnv(all), c.digest) << c.from;
    for (size_t block : {size_t{3}, size_t{7}, size_t{64}, size_t{1000}}) {
      Conv conv(c.from, 290);
      std::string joined;
      for (size_t at = 0; at < c.text.size(); at += block) {
        const std::string r = conv(c.text.substr(at, block));
        if (r != "<null>") joined += r;
      }
      EXPECT_EQ(joined, all) << c.from << " in blocks of " << block;
    }
  }
}

}  // namespace
