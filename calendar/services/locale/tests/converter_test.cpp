// Converter base, two-stage converter and the built-in converters, with
// glibc's iconv as the oracle where both implement the same charset.
#include <gtest/gtest.h>
#include "calendar/services/locale/tests/nls_test_util.h"

#include <iconv.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>

#include "calendar/services/locale/nlsbuiltin.h"

using nlstest::Bytes;
using nlstest::Convert;
using nlstest::FromHub;
using nlstest::ToHub;
using nlstest::Units;
using U = std::vector<uint32_t>;

namespace {

// Runs each built-in converter on fixed cases, on random text compared with iconv, and on random
// bytes with random room. Text passes through ToHub, FromHub or Convert, which return the result
// code, the counts and the output buffer together. Units and Bytes then read that buffer as hub
// units or as plain bytes. Conv owns the converters made by the factories and gives them back
// through Release, not delete. The oracle tests need UTF-32 in host order, which they take to be
// little-endian.
struct Released {
  void operator()(TEncodingConverter* c) const { c->Release(); }
};
using Conv = std::unique_ptr<TEncodingConverter, Released>;

// iconv between a charset and UTF-32 in host order (glibc "UTF-32LE").
std::string Iconv(const char* to, const char* from, const std::string& in, bool* ok = nullptr) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open signals failure with the value -1, not with null. The empty string returned then
  // makes the caller's comparison fail as well.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    return {};
  }
  // Eight bytes for each input byte, plus 16, so that a lack of room is not what ends a
  // conversion.
  std::string out(in.size() * 8 + 16, '\0');
  // iconv takes a non-const pointer but does not change the input bytes.
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char* dst = out.data();
  size_t room = out.size();
  size_t r = iconv(cd, &src, &left, &dst, &room);
  // A call with null input writes whatever the encoder still holds, such as the last digits of an
  // open UTF-7 run. Without it the end of the text could be missing.
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &dst, &room);
  iconv_close(cd);
  // Success also requires that no input is left over.
  if (ok) *ok = r != static_cast<size_t>(-1) && left == 0;
  out.resize(out.size() - room);
  return out;
}

U FromUtf32(const std::string& s) {
  // A trailing part of fewer than four bytes is dropped.
  U u(s.size() / 4);
  // Copied with memcpy, because a string's bytes need not be aligned for uint32_t.
  std::memcpy(u.data(), s.data(), u.size() * 4);
  return u;
}

// The mapping lookup: ranges shifted, ranges through the value array,
// singles, and formats that never match.
TEST(MappingTableTest, LookupByItemFormat) {
  // Items: shift 0x41-0x43 to 0x61; table 0x80-0x81 via values; single
  // 0x2000 -> 0x20; format 3 (never) over everything.
  const uint16_t table[] = {4, 4,      5,      17,   0x3210, 0x41,   0x43, 0x61,   0x80,  0x81,
                            0, 0x2000, 0x2000, 0x20, 0x00,   0xFFFF, 0x99, 0x1111, 0x2222};
  // The leading 4 is the number of items; 5 and 17 are the indexes where the items and the values
  // start. 0x3210 holds one format digit for each item, lowest first. 0x42 lies one past 0x41, so
  // it becomes 0x61 + 1.
  EXPECT_EQ(NlsMapCode(table, 0x42), 0x62u);
  // The second entry of its range, so the second value is taken, at index 18.
  EXPECT_EQ(NlsMapCode(table, 0x81), 0x2222u);
  EXPECT_EQ(NlsMapCode(table, 0x2000), 0x20u);
  // Only the format 3 item covers 0x44, and that one never matches, so the replacement character
  // comes back.
  EXPECT_EQ(NlsMapCode(table, 0x44), 0xFFFDu);
}

TEST(ConverterBaseTest, EstimateAndMissingTableStatus) {
  TEncodingConverter plain("a", "b", nullptr, nullptr, nullptr, 0, 4, nullptr, 0, 0);
  int32_t estimate = 0;
  EXPECT_EQ(plain.EstimateOutput(nullptr, 10, &estimate), 4);
  // 44 is ten input bytes at four each, plus four more.
  EXPECT_EQ(estimate, 44);
  // A converter that names no tables is ready at once.
  EXPECT_EQ(plain.Status(), 1);

  // Asks for component 7, while the table list below offers only component 2. The constructor
  // cannot report that, so it shows in Status as -1010.
  const NlsComponentList names7 = {0, {{7, 0, 0xFF}, {0, 0, 0}}};
  const uint16_t identity[] = {1, 4, 5, 8, 0, 0, 0xFFFF, 0};
  const NlsTableRef only2[] = {{2, identity}, {0, nullptr}};
  TEncodingConverter missing("a", "b", &names7, only2, only2, 0, 4, &names7, 0, 0);
  EXPECT_EQ(missing.Status(), -1010);
}

TEST(ConverterBaseTest, TableDrivenEdges) {
  Conv reader(NewMacRomanToUnicodeEncodingConverter());
  // More than four bytes of room are needed for one unit.
  auto r = Convert(reader.get(), "ab", 2, 4);
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.written, 0);
  // A zero byte ends the conversion and stays unconsumed.
  r = Convert(reader.get(), "a\0b", 3, 64);
  // Result 2 is not limited to a full output: here there is room for 16 units and the zero byte is
  // what stopped the conversion.
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.consumed, 1);
  EXPECT_EQ(Units(r), (U{'a'}));
  EXPECT_EQ(Convert(reader.get(), "a", 0, 64).result, -1009);

  Conv writer(NewUnicodeToMacRomanEncodingConverter());
  // 0x0A stands for itself and 0x2022 becomes 0xA5. The three units between them have no Mac Roman
  // byte here, so each becomes '?'.
  U hub = {0x0A, 0x4E2D, 0x20AC, 0x7F, 0x2022};
  r = FromHub(writer.get(), hub);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(Bytes(r), std::string("\x0A???\xA5"));
  EXPECT_EQ(r.out[r.written], 0);  // terminated
  // Two bytes of room per unit: the second unit does not start.
  r = Convert(writer.get(), hub.data(), 8, 2);
  EXPECT_EQ(r.result, 2);
  // Four bytes consumed is one hub unit, so the second one can be offered again.
  EXPECT_EQ(r.consumed, 4);
}

TEST(ConverterBaseTest, WritesNoTerminatorWhereItDoesNotFit) {
  Conv latin(NewLatin1ToUnicodeEncodingConverter());
  // Two units fill 8 of the 11 bytes. The terminator needs four and only three remain, so byte 8
  // keeps the 0xEE fill.
  auto r = Convert(latin.get(), "ab", 2, 11);  // two units, three bytes spare
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.written, 8);
  EXPECT_EQ(r.out[8], 0xEE);
  Conv mac(NewMacRomanToUnicodeEncodingConverter());
  // Six bytes hold one unit, and the two left over stay as they were.
  r = Convert(mac.get(), "ab", 2, 6);
  EXPECT_EQ(r.written, 4);
  EXPECT_EQ(r.out[4], 0xEE);
}

TEST(TwoStageTest, SmallOutputReturnsTwoThenTheRestThenNewInput) {
  // The test hands both stages over and never releases them itself.
  TTwoStageConverter conv("ISO_8859-1:1987", "UTF-8", NewLatin1ToUnicodeEncodingConverter(),
                          NewUnicodeToUTF8EncodingConverter());
  const std::string in = "caf\xE9!";
  // The first stage has read all five bytes. Only "caf" comes out, because 0xE9 becomes two UTF-8
  // bytes and one byte of room is left; the rest waits inside the converter.
  auto r = Convert(&conv, in.data(), 5, 4);
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.consumed, 5);
  EXPECT_EQ(Bytes(r), "caf");
  // Null input of length 0 asks only for the text held back by the previous call.
  r = Convert(&conv, nullptr, 0, 16);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(Bytes(r), "\xC3\xA9!");
  // With nothing held back any more, the converter accepts new input.
  r = Convert(&conv, "xy", 2, 16);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(Bytes(r), "xy");
  int32_t estimate = 0;
  conv.EstimateOutput(nullptr, 10, &estimate);
  EXPECT_EQ(estimate, 44);  // the second stage's figure
}

TEST(TwoStageTest, FirstStageFailureIsPassedOn) {
  TTwoStageConverter conv("UTF-8", "ISO_8859-1:1987", NewUTF8ToUnicodeEncodingConverter(),
                          NewUnicodeToLatin1EncodingConverter());
  auto r = Convert(&conv, "ab\xE2\x82", 4, 32);
  // The cut sequence E2 82 fails in the first stage. What came before it still passes through the
  // second stage, and the cut bytes stay unconsumed.
  EXPECT_EQ(r.result, -1304);
  EXPECT_EQ(r.consumed, 2);
  EXPECT_EQ(Bytes(r), "ab");
  // The whole input fits the intermediate text, however small the output.
  r = Convert(&conv, "abc", 3, 64);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.consumed, 3);
}

struct ReadCase {
  const char* name;
  // A factory rather than a converter, so that each case starts with a new object and no flag left
  // over from another.
  TEncodingConverter* (*factory)();
  std::string in;
  U units;
  int32_t result;
  int32_t consumed;  // -1: all of it
};

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderTest, Converts) {
  const ReadCase& c = GetParam();
  Conv conv(c.factory());
  // The checks below also cover failing cases: units converted before or around an error must
  // still be delivered.
  auto r = ToHub(conv.get(), c.in);
  EXPECT_EQ(Units(r), c.units);
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.consumed, c.consumed < 0 ? static_cast<int32_t>(c.in.size()) : c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTest,
    ::testing::Values(
        ReadCase{
            "latin1", NewLatin1ToUnicodeEncodingConverter, std::string("a\0\xE9\xFF", 4), {'a', 0, 0xE9, 0xFF}, 1, -1},
        ReadCase{"macroman",
                 NewMacRomanToUnicodeEncodingConverter,
                 "\x01\xA5\xDB\xBD\xC6\xF0\x7F",
                 {1, 0x2022, 0xA4, 0x2126, 0x2206, 0xF8FF, 0xFFFD},
                 1,
                 -1},
        ReadCase{"utf8_astral", NewUTF8ToUnicodeEncodingConverter, "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}, 1, -1},
        ReadCase{"utf8_cut", NewUTF8ToUnicodeEncodingConverter, "a\xE2\x82", {'a'}, -1304, 1},
        ReadCase{"utf8_overlong_and_stray", NewUTF8ToUnicodeEncodingConverter, "\xC0\x80\x85", {0, 0x85}, 1, -1},
        ReadCase{"utf8_beyond", NewUTF8ToUnicodeEncodingConverter, "\xF4\x90\x80\x80", {0xFFFD}, 1, -1},
        ReadCase{"eucs",
                 NewEUCSToUnicodeEncodingConverter,
                 "\\u00e9\\uuu00E9\\u41z\\x",
                 {0xE9, 0xE9, 0x41, 'z', '\\', 'x'},
                 1,
                 -1},
        ReadCase{"eucs_cut", NewEUCSToUnicodeEncodingConverter, "a\\u4", {'a', 4}, 1, -1},
        ReadCase{"utf7_plus", NewUTF7ToUnicodeEncodingConverter, "+-", {'+'}, 1, -1},
        ReadCase{"utf7_run", NewUTF7ToUnicodeEncodingConverter, "+AGEAYg-x", {'a', 'b', 'x'}, 1, -1},
        ReadCase{"utf7_empty_run", NewUTF7ToUnicodeEncodingConverter, "+!", {'!'}, -1302, -1},
        ReadCase{"utf7_leftover_bits", NewUTF7ToUnicodeEncodingConverter, "+AGF-", {'a'}, -1302, -1},
        ReadCase{"utf7_high_byte", NewUTF7ToUnicodeEncodingConverter, "a\xE9", {'a', 0xE9}, -1302, -1},
        ReadCase{"imap_amp", NewModifiedUTF7ToUnicodeEncodingConverter, "&-&AOk-x", {'&', 0xE9, 'x'}, 1, -1},
        ReadCase{"imap_cjk", NewModifiedUTF7ToUnicodeEncodingConverter, "&ZeVnLIqe-", {0x65E5, 0x672C, 0x8A9E}, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  TEncodingConverter* (*factory)();
  U units;
  std::string out;
  int32_t result;
};

class WriterTest : public ::testing::TestWithParam<WriteCase> {};

// Each case must use up its whole input and leave a terminator, whatever the charset.
TEST_P(WriterTest, Converts) {
  const WriteCase& c = GetParam();
  Conv conv(c.factory());
  auto r = FromHub(conv.get(), c.units);
  EXPECT_EQ(Bytes(r), c.out);
  EXPECT_EQ(r.result, c.result);
  EXPECT_EQ(r.consumed, static_cast<int32_t>(c.units.size() * 4));
  EXPECT_EQ(r.out[r.written], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterTest,
    ::testing::Values(
        WriteCase{"latin1_truncates",
                  NewUnicodeToLatin1EncodingConverter,
                  {0xE9, 0x20AC, 0x100},
                  std::string("\xE9\xAC\0", 3),
                  1},
        WriteCase{"utf8_pair",
                  NewUnicodeToUTF8EncodingConverter,
                  {0xD83D, 0xDE00, 'a'},
                  "\xF0\x9F\x98\x80"
                  "a",
                  1},
        WriteCase{"utf8_lone_surrogate", NewUnicodeToUTF8EncodingConverter, {0xDC00}, "\xED\xB0\x80", 1},
        WriteCase{"utf8_six_bytes",
                  NewUnicodeToUTF8EncodingConverter,
                  {0x7FFFFFFF, 0x80000000u},
                  "\xFD\xBF\xBF\xBF\xBF\xBF\xEF\xBF\xBD",
                  1},
        WriteCase{"eucs", NewUnicodeToEUCSEncodingConverter, {0xE9, '\t', '\\', 0x1F600}, "\\u00E9\t\\\\uF600", 1},
        WriteCase{"utf7_plus", NewUnicodeToUTF7EncodingConverter, {'A', '+', 'B'}, "A+-B", 1},
        WriteCase{"utf7_end_of_input", NewUnicodeToUTF7EncodingConverter, {0xE9}, "+AOk", 1},
        WriteCase{"utf7_before_base64", NewUnicodeToUTF7EncodingConverter, {0xE9, 'a'}, "+AOk-a", 1},
        WriteCase{"utf7_before_space", NewUnicodeToUTF7EncodingConverter, {0xE9, ' '}, "+AOk ", 1},
        WriteCase{"utf7_tilde_backslash", NewUnicodeToUTF7EncodingConverter, {'~', '!', '\\'}, "+AH4!+AFw", 1},
        WriteCase{"utf7_smiley",
                  NewUnicodeToUTF7EncodingConverter,
                  {'H', 'i', ' ', 'M', 'o', 'm', ' ', '-', 0x263A, '-', '!'},
                  "Hi Mom -+Jjo--!",
                  1},
        WriteCase{"imap_amp", NewUnicodeToModifiedUTF7EncodingConverter, {'a', '&', 'b'}, "a&-b", 1},
        WriteCase{"imap_e_acute", NewUnicodeToModifiedUTF7EncodingConverter, {0xE9}, "&AOk-", 1},
        WriteCase{"imap_amp_in_run", NewUnicodeToModifiedUTF7EncodingConverter, {0xE9, '&'}, "&AOk-&-", 1},
        WriteCase{"imap_cjk", NewUnicodeToModifiedUTF7EncodingConverter, {0x65E5, 0x672C, 0x8A9E}, "&ZeVnLIqe-", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopyConvertersTest, UcsFourBothWaysUnchanged) {
  // Includes a value beyond the Unicode range and a zero, neither of which may be altered or end
  // the copy.
  const U text = {0x41, 0x10FFFF, 0x7FFFFFFF, 0};
  for (auto factory : {NewUCS4ToUnicodeEncodingConverter, NewUnicodeToUCS4EncodingConverter}) {
    Conv c(factory());
    // FromHub serves both directions, since both sides of a copy are 32-bit units.
    auto r = FromHub(c.get(), text);
    EXPECT_EQ(Units(r), text);
    EXPECT_EQ(r.result, 1);
  }
}

TEST(Utf8ReaderTest, CapacityStopsBetweenCharacters) {
  Conv c(NewUTF8ToUnicodeEncodingConverter());
  // Four bytes of room hold one unit. The second character is not started, so its two bytes stay
  // unconsumed.
  auto r = Convert(c.get(), "\xC3\xA9\xC3\xA9", 4, 4);
  EXPECT_EQ(Units(r), (U{0xE9}));
  EXPECT_EQ(r.consumed, 2);
  EXPECT_EQ(r.result, 2);
}

TEST(Utf8WriterTest, PairRoundTripAndShortOutput) {
  Conv c(NewUnicodeToUTF8EncodingConverter());
  auto r = FromHub(c.get(), {0xD83D, 0xDE00});
  // Eight bytes are two units: both halves of the pair are used up for one four-byte character.
  EXPECT_EQ(r.consumed, 8);
  EXPECT_EQ(Bytes(r), "\xF0\x9F\x98\x80");
  U two = {0xE9, 0xE9};
  // After the first two-byte character one byte is left. The second would need two, so none of it
  // is written and only the first unit counts as consumed.
  r = Convert(c.get(), two.data(), 8, 3);
  EXPECT_EQ(Bytes(r), "\xC3\xA9");
  EXPECT_EQ(r.consumed, 4);
  EXPECT_EQ(r.result, -1304);
}

TEST(ImapConverterTest, ShiftedFlagClearsWhenTheInputIsUsedUp) {
  // The raw pointer is kept only to call Shifted(); Conv owns the object and releases it.
  auto* raw = new TModifiedUTF7ToUnicodeConverter;
  Conv reader(raw);
  // The run has no closing '-', so the end of the input alone must clear the flag.
  auto r = ToHub(reader.get(), "&AOk");
  EXPECT_EQ(Units(r), (U{0xE9}));
  EXPECT_EQ(raw->Shifted(), 0);
}

TEST(DetectorTest, Utf8DetectorCountsAndNames) {
  // unique_ptr takes a function here because a detector, like a converter, is given up through
  // Release.
  std::unique_ptr<TAutoDetector, void (*)(TAutoDetector*)> d(NewUTF8Detector(), [](TAutoDetector* p) { p->Release(); });
  char name[16];
  d->CharsetName(name);
  EXPECT_STREQ(name, "UTF_8");
  NlsCharsetGuess g{};
  EXPECT_EQ(d->Detect(reinterpret_cast<const unsigned char*>("\xC3\xA9x\xE2\x82\xAC\x80"), 7, &g), 1);
  // The two complete sequences count, the 'x' between them does not, and the stray 0x80 at the end
  // is the one rejection.
  EXPECT_EQ(g.hits, 2);
  EXPECT_EQ(g.rejected, 1);
}

// Oracle: for random text, our readers agree with iconv's and each writer's
// output decodes (through iconv) to the text it was given.
std::string RandomText(std::mt19937& rng, bool bmpOnly) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::u32string s;
  for (int i = 0; i < 200; ++i) {
    // Of ten kinds, five give ASCII, two give 0xA0 to 0x17F, two give 0x3000 to 0x9FFF and one
    // gives characters above 0xFFFF; with bmpOnly that last share joins the one before it. None of
    // the ranges touches the surrogates, which iconv would refuse.
    int k = kind(rng);
    char32_t c;
    if (k < 5) c = std::uniform_int_distribution<int>(0x20, 0x7E)(rng);
    else if (k < 7) c = std::uniform_int_distribution<int>(0xA0, 0x17F)(rng);
    else if (k < 9 || bmpOnly) c = std::uniform_int_distribution<int>(0x3000, 0x9FFF)(rng);
    else c = std::uniform_int_distribution<int>(0x10000, 0x10FFFF)(rng);
    s += c;
  }
  // The units are handed over in host byte order, as the "UTF-32LE" name in the oracle test
  // expects.
  return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 4);
}

// Our hub text of astral characters is a surrogate pair; iconv's UTF-32 has
// one unit.
U Utf16Units(const std::string& utf32) {
  U out;
  for (uint32_t c : FromUtf32(utf32)) {
    if (c >= 0x10000) {
      // For U+1F600 the offset is 0xF600. Its upper ten bits, 0x3D, give 0xD83D, and its lower
      // ten, 0x200, give 0xDE00.
      out.push_back(0xD800 + ((c - 0x10000) >> 10));
      out.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

struct OracleCase {
  const char* name;
  const char* iconvName;
  TEncodingConverter* (*reader)();
  TEncodingConverter* (*writer)();
  // Set for the two UTF-7 charsets, whose random text then stays below 0x10000.
  bool bmpOnly;
};

class IconvOracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(IconvOracleTest, ReaderAndWriterAgree) {
  const OracleCase& c = GetParam();
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(1234);
  // The same pair serves all 20 rounds, so a flag left set by one round would spoil the next.
  Conv reader(c.reader()), writer(c.writer());
  for (int round = 0; round < 20; ++round) {
    std::string text = RandomText(rng, c.bmpOnly);
    bool ok = false;
    std::string encoded = Iconv(c.iconvName, "UTF-32LE", text, &ok);
    // Stops the test here, because without the encoded text there is nothing to compare the reader
    // with.
    ASSERT_TRUE(ok);
    auto r = ToHub(reader.get(), encoded);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(Units(r), Utf16Units(text)) << c.name << " round " << round;

    auto w = FromHub(writer.get(), Utf16Units(text));
    EXPECT_EQ(w.result, 1);
    // The writer's bytes are decoded and not compared with iconv's own, since UTF-7 allows more
    // than one spelling of the same text.
    std::string back = Iconv("UTF-32LE", c.iconvName, Bytes(w), &ok);
    EXPECT_TRUE(ok) << Bytes(w);
    EXPECT_EQ(back, text) << c.name << " round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Charsets, IconvOracleTest,
                         ::testing::Values(OracleCase{"utf8", "UTF-8", NewUTF8ToUnicodeEncodingConverter,
                                                      NewUnicodeToUTF8EncodingConverter, false},
                                           OracleCase{"utf7", "UTF-7", NewUTF7ToUnicodeEncodingConverter,
                                                      NewUnicodeToUTF7EncodingConverter, true},
                                           OracleCase{"imap", "UTF-7-IMAP", NewModifiedUTF7ToUnicodeEncodingConverter,
                                                      NewUnicodeToModifiedUTF7EncodingConverter, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IconvOracleTest, SingleByteCharsetsByteForByte) {
  // Every byte through our reader and iconv's. The Mac Roman table is the
  // edition this program carries; glibc follows a later one on four bytes.
  const std::map<int, uint32_t> macDiffers = {{0xBD, 0x2126}, {0xC6, 0x2206}, {0xDB, 0x00A4}, {0xF0, 0xF8FF}};
  Conv latin(NewLatin1ToUnicodeEncodingConverter()), mac(NewMacRomanToUnicodeEncodingConverter());
  Conv latinOut(NewUnicodeToLatin1EncodingConverter()), macOut(NewUnicodeToMacRomanEncodingConverter());
  // Starts at 1 because a zero byte ends a table-driven conversion and would give no unit.
  for (int b = 1; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    U glibcLatin = FromUtf32(Iconv("UTF-32LE", "ISO-8859-1", one));
    EXPECT_EQ(Units(ToHub(latin.get(), one)), glibcLatin) << b;
    // The way back is checked as well: the unit must return to the same byte.
    EXPECT_EQ(Bytes(FromHub(latinOut.get(), glibcLatin)), one) << b;
    // Comes after the Latin-1 checks, so that 0x7F is still tested for that charset.
    if (b == 0x7F) continue;  // no Mac Roman mapping here
    U ours = Units(ToHub(mac.get(), one));
    auto it = macDiffers.find(b);
    if (it != macDiffers.end()) {
      EXPECT_EQ(ours, (U{it->second})) << b;
    } else {
      EXPECT_EQ(ours, FromUtf32(Iconv("UTF-32LE", "MACINTOSH", one))) << b;
    }
    // Runs for the four differing bytes too, so the writer must agree with this program's reader
    // there, not with glibc.
    EXPECT_EQ(Bytes(FromHub(macOut.get(), ours)), one) << b;
  }
}

// Random bytes at random capacities: no converter writes past its capacity
// or reports more than it was given.
TEST(ConverterBoundsTest, RandomInputAndCapacity) {
  TEncodingConverter* (*factories[])() = {
      NewLatin1ToUnicodeEncodingConverter,       NewUnicodeToLatin1EncodingConverter,
      NewMacRomanToUnicodeEncodingConverter,     NewUnicodeToMacRomanEncodingConverter,
      NewUCS4ToUnicodeEncodingConverter,         NewUnicodeToUCS4EncodingConverter,
      NewEUCSToUnicodeEncodingConverter,         NewUnicodeToEUCSEncodingConverter,
      NewUTF8ToUnicodeEncodingConverter,         NewUnicodeToUTF8EncodingConverter,
      NewUTF7ToUnicodeEncodingConverter,         NewUnicodeToUTF7EncodingConverter,
      NewModifiedUTF7ToUnicodeEncodingConverter, NewUnicodeToModifiedUTF7EncodingConverter};
  std::mt19937 rng(99);
  for (auto factory : factories) {
    // One object for all 300 rounds, so the IMAP converters can also meet random input with the
    // flag left by the round before.
    Conv c(factory());
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> in(rng() % 40);
      // About a third of the bytes come from the five characters that open, close or escape
      // something; purely random bytes would seldom reach those paths.
      for (auto& b : in) b = static_cast<uint8_t>(rng() % 3 == 0 ? "+&-\\u"[rng() % 5] : rng());
      // From 0 to 47, so rooms that hold nothing and rooms that end inside a unit both occur.
      int32_t capacity = rng() % 48;
      auto r = Convert(c.get(), in.data(), static_cast<int32_t>(in.size()), capacity);
      // The buffer extends beyond the capacity and is prefilled with 0xEE, so a byte that differs
      // there was written by the converter.
      for (size_t i = capacity; i < r.out.size(); ++i)
        ASSERT_EQ(r.out[i], 0xEE) << c->SourceName() << " wrote past capacity";
      ASSERT_LE(r.written, capacity);
      ASSERT_LE(r.consumed, static_cast<int32_t>(in.size()));
      ASSERT_GE(r.consumed, 0);
    }
  }
}

}  // namespace
