// Known answers of the Mac Roman reader and writer over every byte and every
// 16-bit unit, and the same answers however the text is cut or aligned (the
// converters take runs of bytes and units several at a time).
#include <gtest/gtest.h>
#include "calendar/services/locale/tests/nls_test_util.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "calendar/services/locale/nlsbuiltin.h"

using nlstest::Convert;
using nlstest::Units;
using U = std::vector<uint32_t>;

namespace {

struct Released {
  void operator()(TEncodingConverter* c) const { c->Release(); }
};
using Conv = std::unique_ptr<TEncodingConverter, Released>;

uint64_t Fnv(const void* data, size_t n, uint64_t h = 1469598103934665603ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Each byte alone, as the reader answered it before runs were taken whole.
U EachByteAlone(TEncodingConverter* reader) {
  U units;
  for (int b = 1; b < 256; ++b) {
    char c = static_cast<char>(b);
    auto r = Convert(reader, &c, 1, 64);
    EXPECT_EQ(r.result, 1) << b;
    EXPECT_EQ(r.written, 4) << b;
    units.push_back(Units(r).at(0));
  }
  return units;
}

TEST(MacRomanTest, ReadsEveryByteAsKnown) {
  Conv reader(NewMacRomanToUnicodeEncodingConverter());
  const U alone = EachByteAlone(reader.get());
  EXPECT_EQ(Fnv(alone.data(), alone.size() * 4), 0x12E29F05D0F61D31ull) << "the byte table changed";
  struct Known {
    uint8_t byte;
    uint32_t unit;
  };
  // Controls pass through, DEL has no character, the upper half is the
  // table's, with the vendor character at 0xF0.
  for (Known k : {Known{0x01, 0x01},
                  {0x1F, 0x1F},
                  {0x20, 0x20},
                  {0x7E, 0x7E},
                  {0x7F, 0xFFFD},
                  {0x80, 0xC4},
                  {0xA5, 0x2022},
                  {0xBD, 0x2126},
                  {0xDB, 0xA4},
                  {0xF0, 0xF8FF},
                  {0xFF, 0x2C7}})
    EXPECT_EQ(alone[k.byte - 1], k.unit) << std::hex << int(k.byte);
}

TEST(MacRomanTest, RunsReadAsTheirBytesAlone) {
  Conv reader(NewMacRomanToUnicodeEncodingConverter());
  const U alone = EachByteAlone(reader.get());
  // ASCII stretches long enough for whole words, then every byte, at every
  // alignment and length up to a few words.
  std::string text = "plain ASCII words over several machine words~ ";
  for (int b = 1; b < 256; ++b) text += static_cast<char>(b);
  text += "and ASCII again at the end of the text";
  for (size_t start = 0; start < 9; ++start)
    for (size_t len : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{17}, text.size() - start}) {
      if (start + len > text.size()) continue;
      auto r = Convert(reader.get(), text.data() + start, static_cast<int32_t>(len), static_cast<int32_t>(len) * 4 + 4);
      ASSERT_EQ(r.result, 1);
      ASSERT_EQ(r.consumed, static_cast<int32_t>(len));
      U want;
      for (size_t k = start; k < start + len; ++k) want.push_back(alone[static_cast<uint8_t>(text[k]) - 1]);
      ASSERT_EQ(Units(r), want) << start << "+" << len;
      EXPECT_EQ(r.out[len * 4], 0);  // terminated
    }
  // A zero byte inside a run ends it there, whatever its place in a word.
  for (size_t at = 0; at < 20; ++at) {
    std::string s(24, 'x');
    s[at] = 0;
    auto r = Convert(reader.get(), s.data(), 24, 200);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.consumed, static_cast<int32_t>(at));
    EXPECT_EQ(Units(r), U(at, 'x'));
  }
  // The room ends a run at a unit and keeps space for the terminator.
  for (int32_t room : {5, 8, 9, 35, 36, 37, 40}) {
    auto r = Convert(reader.get(), text.data(), static_cast<int32_t>(text.size()), room);
    const int32_t units = (room - 5) / 4 + 1;
    EXPECT_EQ(r.result, 2) << room;
    EXPECT_EQ(r.consumed, units) << room;
    EXPECT_EQ(r.written, units * 4) << room;
  }
}

// Every 16-bit unit written alone.
std::string EachUnitAlone(TEncodingConverter* writer) {
  std::string bytes;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    auto r = Convert(writer, &u, 4, 8);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.written, 1);
    bytes += static_cast<char>(r.out[0]);
  }
  return bytes;
}

TEST(MacRomanTest, WritesEveryUnitAsKnown) {
  Conv writer(NewUnicodeToMacRomanEncodingConverter());
  const std::string alone = EachUnitAlone(writer.get());
  EXPECT_EQ(Fnv(alone.data(), alone.size()), 0x596E7A6A838BC3E1ull) << "the unit table changed";
  struct Known {
    uint32_t unit;
    char byte;
  };
  // Unmappable controls pass, other unmappable units become '?'.
  for (Known k : {Known{0x00, 0x00},
                  {0x19, 0x19},
                  {0x41, 'A'},
                  {0x7F, '?'},
                  {0xA0, '\xCA'},
                  {0xC4, '\x80'},
                  {0x0100, '?'},
                  {0x0131, '\xF5'},
                  {0x2022, '\xA5'},
                  {0x20AC, '?'},
                  {0x2126, '\xBD'},
                  {0x4E2D, '?'},
                  {0xF8FF, '\xF0'},
                  {0xFB02, '\xDF'},
                  {0xFFFF, '?'}})
    EXPECT_EQ(alone[k.unit], k.byte) << std::hex << k.unit;
  // A run of all units writes what each writes alone, whatever the
  // alignment.
  U all(0x10000);
  for (uint32_t u = 0; u < 0x10000; ++u) all[u] = u;
  for (size_t start : {size_t{0}, size_t{1}, size_t{3}, size_t{0x7B}}) {
    const int32_t n = static_cast<int32_t>(all.size() - start);
    auto r = Convert(writer.get(), all.data() + start, n * 4, n + 1);
    ASSERT_EQ(r.result, 1);
    ASSERT_EQ(r.written, n);
    EXPECT_TRUE(std::memcmp(r.out.data(), alone.data() + start, static_cast<size_t>(n)) == 0) << start;
    EXPECT_EQ(r.out[n], 0);
  }
  // Units beyond 16 bits are unmappable, not their low 16 bits' letter, in
  // runs and alone.
  const U wide = {'a', 0x10041, 'b', 'c', 'd', 'e', 'f', 'g', 0x1F600, 'h'};
  auto w = Convert(writer.get(), wide.data(), static_cast<int32_t>(wide.size() * 4), 64);
  ASSERT_EQ(w.written, static_cast<int32_t>(wide.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.out.data()), static_cast<size_t>(w.written)), "a?bcdefg?h");
  // Room for n bytes takes n - 1 units (the terminator's byte stays).
  const U text = {'a', 'b', 0xE9, 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  for (int32_t room : {1, 2, 8, 9, 12}) {
    auto r = Convert(writer.get(), text.data(), static_cast<int32_t>(text.size() * 4), room);
    EXPECT_EQ(r.written, room - 1) << room;
    EXPECT_EQ(r.consumed, (room - 1) * 4) << room;
    EXPECT_EQ(r.result, room - 1 == static_cast<int32_t>(text.size()) ? 1 : 2) << room;
  }
}

}  // namespace
