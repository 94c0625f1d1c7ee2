// Every code of the CJK tables against glibc's iconv, the published
// mappings: reading each code gives iconv's character, and writing each
// character iconv can write gives iconv's code. The only differences are the
// program's own deviations, listed here case by case.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"

#include <iconv.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kNone = 0xFFFD;

class Iconv {
 public:
  explicit Iconv(const char* name) : to_(iconv_open("UCS-2LE", name)), from_(iconv_open(name, "UCS-2LE")) {}
  ~Iconv() {
    if (ok()) {
      iconv_close(to_);
      iconv_close(from_);
    }
  }
  bool ok() const { return to_ != reinterpret_cast<iconv_t>(-1) && from_ != reinterpret_cast<iconv_t>(-1); }
  // The one unit the bytes read as, or kNone.
  uint16_t Decode(const std::string& bytes) {
    std::string out = Run(to_, bytes);
    if (out.size() != 2) return kNone;
    return static_cast<uint16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
  }
  std::string Encode(uint16_t u) {
    return Run(from_, std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)});
  }

 private:
  static std::string Run(iconv_t cd, const std::string& in) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string copy = in;
    char* ip = copy.data();
    size_t il = copy.size();
    char out[16];
    char* op = out;
    size_t ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return "";
    if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return "";
    return std::string(out, op);
  }
  iconv_t to_, from_;
};

uint16_t OurDecode(int charset, const std::string& bytes) {
  uint16_t units[8];
  const int32_t n = I18N_TextToUnicodeN(charset, reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int32_t>(bytes.size()), units, 8);
  return n == 1 ? units[0] : kNone;
}

std::string OurEncode(int charset, uint16_t u) {
  unsigned char buf[16];
  const int32_t n = I18N_UnicodeToText(charset, &u, 1, buf, sizeof buf);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
}

std::string Hex(const std::string& b) {
  std::string s;
  char x[4];
  for (unsigned char c : b) {
    std::snprintf(x, sizeof x, "%02X", c);
    s += x;
  }
  return s;
}

struct Table {
  const char* name;
  int charset;
  const char* iconvName;
  std::vector<std::string> codes;           // every code of the table's ranges
  std::map<std::string, uint16_t> readAs;   // deviations when reading: code -> unit (kNone: not mapped)
  std::map<uint16_t, std::string> writeAs;  // deviations when writing: unit -> code ("": none)
};

void PrintTo(const Table& t, std::ostream* os) { *os << t.name; }

std::vector<std::string> Pairs(const std::string& prefix, int lead0, int lead1,
                               const std::vector<std::pair<int, int>>& trails) {
  std::vector<std::string> out;
  for (int h = lead0; h <= lead1; ++h)
    for (auto [t0, t1] : trails)
      for (int l = t0; l <= t1; ++l) out.push_back(prefix + std::string{static_cast<char>(h), static_cast<char>(l)});
  return out;
}

std::vector<Table> Tables() {
  std::vector<Table> t;
  {
    Table eucjp{"EUC-JP", 261, "EUC-JP", Pairs("", 0xA1, 0xFE, {{0xA1, 0xFE}}), {}, {}};
    for (const std::string& c : Pairs("\x8F", 0xA1, 0xFE, {{0xA1, 0xFE}})) eucjp.codes.push_back(c);
    for (int k = 0xA1; k <= 0xDF; ++k) eucjp.codes.push_back(std::string{'\x8E', static_cast<char>(k)});
    // JIS X 0208 0x2140 reads as the ASCII backslash.
    eucjp.readAs["\xA1\xC0"] = 0x005C;
    eucjp.writeAs[0xFF3C] = "";
    t.push_back(eucjp);
  }
  {
    Table sjis{"Shift_JIS", 260, "SHIFT_JIS", Pairs("", 0x81, 0x9F, {{0x40, 0x7E}, {0x80, 0xFC}}), {}, {}};
    for (const std::string& c : Pairs("", 0xE0, 0xFC, {{0x40, 0x7E}, {0x80, 0xFC}})) sjis.codes.push_back(c);
    for (int k = 0xA1; k <= 0xDF; ++k) sjis.codes.push_back(std::string{static_cast<char>(k)});
    sjis.readAs["\x81\x5F"] = 0x005C;
    sjis.writeAs[0xFF3C] = "";
    t.push_back(sjis);
  }
  {
    Table gb{"GB2312", 264, "GB2312", Pairs("", 0xA1, 0xFE, {{0xA1, 0xFE}}), {}, {}};
    // The parallel sign as first published.
    gb.readAs["\xA1\xAC"] = 0x2225;
    gb.writeAs[0x2016] = "";
    t.push_back(gb);
  }
  {
    Table kr{"EUC-KR", 1292, "EUC-KR", Pairs("", 0xA1, 0xFE, {{0xA1, 0xFE}}), {}, {}};
    // KS C 5601 as of 1987: without the euro, registered and postal marks.
    for (const char* c : {"\xA2\xE6", "\xA2\xE7", "\xA2\xE8"}) kr.readAs[c] = kNone;
    for (uint16_t u : {0x20AC, 0x00AE, 0x327E}) kr.writeAs[u] = "";
    t.push_back(kr);
  }
  {
    Table tw{"EUC-TW", 265, "EUC-TW", Pairs("", 0xA1, 0xFE, {{0xA1, 0xFE}}), {}, {}};
    for (const std::string& c : Pairs("\x8E\xA2", 0xA1, 0xFE, {{0xA1, 0xFE}})) tw.codes.push_back(c);
    t.push_back(tw);
  }
  t.push_back({"Big5", 263, "BIG5", Pairs("", 0x81, 0xFE, {{0x40, 0x7E}, {0xA1, 0xFE}}), {}, {}});
  return t;
}

class CjkTables : public ::testing::TestWithParam<Table> {};

TEST_P(CjkTables, EveryCodeAsIconvReadsAndWritesIt) {
  const Table& t = GetParam();
  Iconv peer(t.iconvName);
  ASSERT_TRUE(peer.ok()) << "glibc iconv lacks " << t.iconvName;
  int wrong = 0;
  const std::set<std::string> codes(t.codes.begin(), t.codes.end());
  for (const std::string& code : t.codes) {
    auto d = t.readAs.find(code);
    const uint16_t want = d != t.readAs.end() ? d->second : peer.Decode(code);
    const uint16_t got = OurDecode(t.charset, code);
    if (got != want && ++wrong <= 20)
      ADD_FAILURE() << t.name << " " << Hex(code) << " reads as U+" << std::hex << got << ", iconv U+" << want;
  }
  for (uint32_t u = 0x80; u <= 0xFFFF; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    auto d = t.writeAs.find(static_cast<uint16_t>(u));
    std::string want;
    if (d != t.writeAs.end()) {
      want = d->second;
    } else {
      // The table's codes only: iconv's one-way fall-backs (U+FFE0 to the
      // cent sign's code), single bytes (controls, U+00A5 as 0x5C) and the
      // CNS planes past the second are none of them.
      want = peer.Encode(static_cast<uint16_t>(u));
      if (!codes.count(want) || peer.Decode(want) != u) want.clear();
    }
    std::string got = OurEncode(t.charset, static_cast<uint16_t>(u));
    // What the table cannot write: ours writes a stand-in byte.
    if (want.empty() && got.size() == 1) continue;
    if (got != want && ++wrong <= 40)
      ADD_FAILURE() << t.name << " U+" << std::hex << u << " writes as " << Hex(got) << ", iconv " << Hex(want);
  }
  EXPECT_EQ(wrong, 0) << t.name;
}

// The codes that once read as vendor forms or vendor rows.
TEST(CjkTables, StandardFormsNotVendorOnes) {
  struct Case {
    int charset;
    std::string code;
    uint16_t unit;
  } cases[] = {
      {261, "\xA1\xC1", 0x301C},    {261, "\xA1\xC2", 0x2016}, {261, "\xA1\xDD", 0x2212}, {261, "\xA1\xF1", 0x00A2},
      {261, "\xA1\xF2", 0x00A3},    {261, "\xA2\xCC", 0x00AC}, {260, "\x81\x60", 0x301C}, {260, "\x81\xCA", 0x00AC},
      {264, "\xA3\xA7", 0xFF07},    {261, "\xAD\xA1", kNone},  {260, "\x87\x40", kNone},  {260, "\xED\x40", kNone},
      {261, "\x8F\xF3\xA1", kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(OurDecode(c.charset, c.code), c.unit) << c.charset << " " << Hex(c.code);
}

// The direct routines between Big5 and EUC-TW give what reading in one and
// writing in the other through Unicode gives ("??" for what the other lacks).
TEST(CjkTables, Big5AndEucTwThroughUnicode) {
  Iconv big5("BIG5"), tw("EUC-TW");
  ASSERT_TRUE(big5.ok() && tw.ok());
  int wrong = 0;
  auto check = [&](int from, int to, Iconv& reader, Iconv& writer, const std::string& code,
                   bool inTo(const std::string&)) {
    const uint16_t u = reader.Decode(code);
    if (u == kNone) return;
    std::string want = writer.Encode(u);
    if (want.empty() || !inTo(want) || writer.Decode(want) != u) want = "??";
    cstest::Conv conv(from, to);
    const std::string got = conv(code);
    if (got != want && ++wrong <= 20)
      ADD_FAILURE() << from << ">" << to << " " << Hex(code) << " gives " << Hex(got) << ", through Unicode "
                    << Hex(want);
  };
  auto isBig5 = [](const std::string& b) { return b.size() == 2 && static_cast<unsigned char>(b[0]) >= 0xA1; };
  auto isTw = [](const std::string& b) {
    // The routines know CNS planes 1 to 4.
    return (b.size() == 2 && static_cast<unsigned char>(b[0]) >= 0xA1) ||
           (b.size() == 4 && b[0] == '\x8E' && static_cast<unsigned char>(b[1]) >= 0xA2 &&
            static_cast<unsigned char>(b[1]) <= 0xA4);
  };
  for (const std::string& c : Pairs("", 0xA1, 0xF9, {{0x40, 0x7E}, {0xA1, 0xFE}})) check(263, 265, big5, tw, c, isTw);
  for (const std::string& c : Pairs("", 0xA1, 0xFE, {{0xA1, 0xFE}})) check(265, 263, tw, big5, c, isBig5);
  for (const char* plane : {"\x8E\xA2", "\x8E\xA3", "\x8E\xA4"})
    for (const std::string& c : Pairs(plane, 0xA1, 0xFE, {{0xA1, 0xFE}})) check(265, 263, tw, big5, c, isBig5);
  EXPECT_EQ(wrong, 0);
  // The two level-1 hanzi a radical code also reads as.
  cstest::Conv conv(265, 263);
  EXPECT_EQ(conv("\xC4\xB2\xC5\xAB"), "\xA4\x51\xA4\xCA");
}

INSTANTIATE_TEST_SUITE_P(Published, CjkTables, ::testing::ValuesIn(Tables()),
                         [](const ::testing::TestParamInfo<Table>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
