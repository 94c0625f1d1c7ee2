// The streaming DER decoder and encoder: pieces of any size, constructed and
// indefinite forms, callbacks, streaming and take-from-caller encoding.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "testhex.h"

using sectest::Hex;
using sectest::ToHex;

namespace {

struct Alg {
  SecDatum algorithm, parameters;
};
struct Rec {
  SecDatum version;
  SecDatum serial;
  Alg alg;
  SecDatum bits;
  SecDatum opt;
  SecDatum** list;
};

const SecStreamTemplate kInt[] = {{SDER_INTEGER, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
const SecStreamTemplate kOctet[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
const SecStreamTemplate kAlg[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Alg)},
    {SDER_OBJECT_ID, offsetof(Alg, algorithm), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(Alg, parameters), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecStreamTemplate kRec[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Rec)},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(Rec, version), kInt, 0},
    {SDER_INTEGER, offsetof(Rec, serial), nullptr, 0},
    {SDER_INLINE, offsetof(Rec, alg), kAlg, 0},
    {SDER_BIT_STRING, offsetof(Rec, bits), nullptr, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | 1, offsetof(Rec, opt), nullptr, 0},
    {SDER_SEQUENCE | SDER_OF, offsetof(Rec, list), kOctet, 0},
    {0, 0, nullptr, 0},
};

const char* kFull = "3025 a003020102 02021234 3009 06052b0e03021a 0500 030304abc0 8102aabb 3006 040101 040102";

std::string Describe(const Rec& r) {
  std::string s = ToHex(r.version.data, r.version.len) + "|" + ToHex(r.serial.data, r.serial.len) + "|" +
                  ToHex(r.alg.algorithm.data, r.alg.algorithm.len) + "|" +
                  ToHex(r.alg.parameters.data, r.alg.parameters.len) + "|" + std::to_string(r.bits.len) + ":" +
                  ToHex(r.bits.data, (r.bits.len + 7) / 8) + "|" + ToHex(r.opt.data, r.opt.len) + "|";
  for (SecDatum** p = r.list; p && *p; ++p) s += ToHex((*p)->data, (*p)->len) + ",";
  return s;
}

TEST(StreamDecode, OneByteAtATimeEqualsOneUpdate) {
  auto der = Hex(kFull);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  Rec whole = {}, bytewise = {};
  ASSERT_EQ(SDER_DecodeBuffer(pool, &whole, kRec, der.data(), uint32_t(der.size())), 0);
  EXPECT_EQ(Describe(whole), "02|1234|2b0e03021a|0500|12:abc0|aabb|01,02,");
  SecStreamDecoder* d = SDER_StreamStart(pool, &bytewise, kRec);
  for (uint8_t b : der) ASSERT_EQ(SDER_StreamUpdate(d, &b, 1), 0);
  EXPECT_EQ(SDER_StreamStatus(d), SSTR_DONE);
  ASSERT_EQ(SDER_StreamFinish(d), 0);
  EXPECT_EQ(Describe(bytewise), Describe(whole));
  // Values are copies in the pool, not pointers into the input.
  EXPECT_TRUE(whole.serial.data < der.data() || whole.serial.data >= der.data() + der.size());
  SPOOL_Free(pool);
}

TEST(StreamDecode, TruncatedInputFailsAtFinish) {
  auto der = Hex(kFull);
  Rec r = {};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecStreamDecoder* d = SDER_StreamStart(pool, &r, kRec);
  ASSERT_EQ(SDER_StreamUpdate(d, der.data(), uint32_t(der.size() - 3)), 0);
  EXPECT_EQ(SDER_StreamStatus(d), SSTR_NEED_DATA);
  SERR_Set(0);
  EXPECT_EQ(SDER_StreamFinish(d), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
  SPOOL_Free(pool);
}

struct StreamCase {
  const char* name;
  const char* hex;
  int rc;
  const char* octet;  // expected contents of the single OCTET STRING, when rc is 0
};

const StreamCase kOctetCases[] = {
    {"primitive", "0403aabbcc", 0, "aabbcc"},
    {"constructed definite", "240b 0402aabb 0401cc 0402ddee", 0, "aabbccddee"},
    {"constructed indefinite", "2480 0402aabb 0401cc 0402ddee 0000", 0, "aabbccddee"},
    {"nested constructed", "2480 2480 0401aa 0000 0401bb 0000", 0, "aabb"},
    {"empty", "0400", 0, ""},
    {"indefinite primitive", "0480 aa 0000", -1, ""},
    {"piece of another type", "2403 0201aa", -1, ""},
    {"wrong tag", "0201aa", -1, ""},
    {"length past container", "2406 0410aabb", -1, ""},
    {"bad end of contents", "2480 0401aa 0001", -1, ""},
};

class StreamOctets : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamOctets, Table) {
  const StreamCase& c = GetParam();
  auto der = Hex(c.hex);
  SecDatum it = {};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SERR_Set(0);
  int rc = SDER_DecodeBuffer(pool, &it, kOctet, der.data(), uint32_t(der.size()));
  EXPECT_EQ(rc, c.rc) << c.name;
  if (rc == 0) {
    EXPECT_EQ(ToHex(it.data, it.len), c.octet) << c.name;
  }
  SPOOL_Free(pool);
}

INSTANTIATE_TEST_SUITE_P(Forms, StreamOctets, ::testing::ValuesIn(kOctetCases));

struct Three {
  SecDatum a, b, c;
};
const SecStreamTemplate kThree[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Three)},
    {SDER_INTEGER, offsetof(Three, a), nullptr, 0},
    {SDER_OPTIONAL | SDER_INTEGER, offsetof(Three, b), nullptr, 0},
    {SDER_OPTIONAL | SDER_NULL, offsetof(Three, c), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecStreamTemplate kThreeRequired[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Three)},
    {SDER_INTEGER, offsetof(Three, a), nullptr, 0},
    {SDER_INTEGER, offsetof(Three, b), nullptr, 0},
    {0, 0, nullptr, 0},
};

TEST(StreamDecode, MembersAndContentRules) {
  struct {
    const SecStreamTemplate* t;
    const char* hex;
    int rc;
  } cases[] = {
      {kThree, "3003 020105", 0},  // two optional members absent
      {kThree, "3080 020105 0000", 0},     {kThree, "3008 020105 020106 0500", 0},
      {kThree, "3005 020105 0501aa", -1},   // NULL with contents
      {kThree, "3002 0200", -1},            // INTEGER without contents
      {kThree, "3005 020105 ffff", -1},     // left over after the last member
      {kThreeRequired, "3003 020105", -1},  // missing required member
      {kThree, "3003 02020105", -1},        // member runs past the sequence
      {kThree, "1003 020105", -1},          // SEQUENCE must be constructed
  };
  for (auto& c : cases) {
    auto der = Hex(c.hex);
    Three r = {};
    ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
    SERR_Set(0);
    EXPECT_EQ(SDER_DecodeBuffer(pool, &r, c.t, der.data(), uint32_t(der.size())), c.rc) << c.hex;
    if (c.rc != 0) {
      EXPECT_EQ(SERR_Get(), SECERR_BAD_DER) << c.hex;
    }
    SPOOL_Free(pool);
  }
  const SecStreamTemplate bits[] = {{SDER_BIT_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  auto bad = Hex("030208ff");
  SecDatum b = {};
  EXPECT_EQ(SDER_DecodeBuffer(nullptr, &b, bits, bad.data(), uint32_t(bad.size())), -1);
  auto good = Hex("030204f0");
  ASSERT_EQ(SDER_DecodeBuffer(nullptr, &b, bits, good.data(), uint32_t(good.size())), 0);
  EXPECT_EQ(b.len, 4u);
  SMEM_Free(b.data);  // no pool: the heap
}

// Row kinds whose contents have their own rules, and identifier and length
// fields that do not fit their accumulators.
TEST(StreamDecode, KindRulesAndHeaderLimits) {
  struct Two {
    SecDatum a, b;
  };
  static const SecStreamTemplate set[] = {
      {SDER_SET, 0, nullptr, sizeof(Two)}, {SDER_INTEGER, offsetof(Two, a), nullptr, 0}, {0, 0, nullptr, 0}};
  static const SecStreamTemplate bmp[] = {{SDER_BMP_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  static const SecStreamTemplate any[] = {{SDER_ANY, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  static const SecStreamTemplate inner[] = {{SDER_ANY | SSTR_INNER, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  struct {
    const char* name;
    const SecStreamTemplate* t;
    const char* hex;
    int rc;
    bool badDer;         // the failure sets the DER error code
    const char* stored;  // the item afterwards, when rc is 0
  } cases[] = {
      {"SET that is not a SET OF", set, "3103 020105", -1, false, nullptr},
      {"BMPString of odd length", bmp, "1e03 000102", -1, false, nullptr},
      {"BMPString of even length", bmp, "1e02 0041", 0, false, "0041"},
      {"tag number past 32 bits", kOctet, "1f8fffffffff7f 0100", -1, true, nullptr},
      {"five length bytes", kOctet, "0485 0100000000", -1, true, nullptr},
      {"any keeps the header", any, "0403 aabbcc", 0, false, "0403aabbcc"},
      {"any with inner keeps the contents", inner, "0403 aabbcc", 0, false, "aabbcc"},
  };
  for (auto& c : cases) {
    auto der = Hex(c.hex);
    ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
    Two r = {};
    SERR_Set(0);
    EXPECT_EQ(SDER_DecodeBuffer(pool, &r, c.t, der.data(), uint32_t(der.size())), c.rc) << c.name;
    if (c.rc != 0) {
      EXPECT_EQ(SERR_Get() == SECERR_BAD_DER, c.badDer) << c.name;
    } else if (c.stored) {
      EXPECT_EQ(ToHex(r.a.data, r.a.len), c.stored) << c.name;
    }
    SPOOL_Free(pool);
  }
}

struct FilterLog {
  std::string contents;
  int parts[4] = {};
  int notes = 0;
};

void Filter(void* arg, const uint8_t* data, uint32_t len, int, int part) {
  auto* f = static_cast<FilterLog*>(arg);
  f->parts[part] += int(len);
  if (part == 2) f->contents += ToHex(data, len);
}
void Note(void* arg, int, void*, int) { static_cast<FilterLog*>(arg)->notes++; }

TEST(StreamDecode, FilterOnlySeesEveryByteAndStoresNothing) {
  auto der = Hex("2480 0402aabb 0401cc 0000");
  SecDatum it = {};
  FilterLog log;
  SecStreamDecoder* d = SDER_StreamStart(nullptr, &it, kOctet);
  SDER_StreamSetFilter(d, Filter, &log, 1);
  for (uint8_t b : der) ASSERT_EQ(SDER_StreamUpdate(d, &b, 1), 0);
  ASSERT_EQ(SDER_StreamFinish(d), 0);
  EXPECT_EQ(log.contents, "aabbcc");
  EXPECT_EQ(log.parts[0], 3);
  EXPECT_EQ(log.parts[1], 3);
  EXPECT_EQ(log.parts[3], 2);
  EXPECT_EQ(it.data, nullptr);
  EXPECT_EQ(it.len, 0u);
}

TEST(StreamDecode, NotifyAroundMembersAndStopRow) {
  auto der = Hex(kFull);
  Rec r = {};
  FilterLog log;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecStreamDecoder* d = SDER_StreamStart(pool, &r, kRec);
  SDER_StreamSetNotify(d, Note, &log);
  ASSERT_EQ(SDER_StreamUpdate(d, der.data(), uint32_t(der.size())), 0);
  ASSERT_EQ(SDER_StreamFinish(d), 0);
  EXPECT_EQ(log.notes, 2 * (6 + 2 + 2));  // members, list elements, alg members

  // A stop row ends the decode even though the element is incomplete.
  const SecStreamTemplate stopAfterSerial[] = {
      {SDER_SEQUENCE, 0, nullptr, sizeof(Rec)},
      {SDER_INTEGER, offsetof(Rec, serial), nullptr, 0},
      {SSTR_STOP, 0, nullptr, 0},
      {0, 0, nullptr, 0},
  };
  auto part = Hex("3025 02021234 30");
  Rec s = {};
  d = SDER_StreamStart(pool, &s, stopAfterSerial);
  ASSERT_EQ(SDER_StreamUpdate(d, part.data(), uint32_t(part.size())), 0);
  EXPECT_EQ(SDER_StreamStatus(d), SSTR_DONE);
  EXPECT_EQ(SDER_StreamFinish(d), 0);
  EXPECT_EQ(ToHex(s.serial.data, s.serial.len), "1234");
  SPOOL_Free(pool);
}

TEST(StreamDecode, DepthIsCapped) {
  std::vector<uint8_t> deep;
  for (int i = 0; i < 300; ++i) deep.insert(deep.end(), {0x24, 0x80});
  const SecStreamTemplate any[] = {{SDER_ANY, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  SecDatum it = {};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  EXPECT_EQ(SDER_DecodeBuffer(pool, &it, any, deep.data(), uint32_t(deep.size())), -1);
  EXPECT_EQ(SDER_DecodeBuffer(pool, &it, kOctet, deep.data(), uint32_t(deep.size())), -1);
  SPOOL_Free(pool);
}

struct Collect {
  std::string hex;
};
void CollectOut(void* arg, const uint8_t* data, uint32_t len, int, int) {
  static_cast<Collect*>(arg)->hex += ToHex(data, len);
}

TEST(StreamEncode, RoundTripAndSetOfOrder) {
  auto der = Hex(kFull);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  Rec r = {};
  ASSERT_EQ(SDER_DecodeBuffer(pool, &r, kRec, der.data(), uint32_t(der.size())), 0);
  SecDatum* out = SDER_EncodeToItem(pool, nullptr, &r, kRec);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ToHex(out->data, out->len), ToHex(der));

  // SET OF keeps the caller's order (no DER sorting).
  struct Set {
    SecDatum** items;
  };
  const SecStreamTemplate setOf[] = {{SDER_SET | SDER_OF, 0, kOctet, sizeof(Set)}, {0, 0, nullptr, 0}};
  uint8_t z = 0xff, a = 0x01;
  SecDatum i1 = {0, &z, 1}, i2 = {0, &a, 1};
  SecDatum* arr[] = {&i1, &i2, nullptr};
  Set s = {arr};
  SecDatum* enc = SDER_EncodeToItem(pool, nullptr, &s, setOf);
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(ToHex(enc->data, enc->len), "31060401ff040101");
  SPOOL_Free(pool);
}

TEST(StreamEncode, StreamingModeAndTakeFromCaller) {
  struct Msg {
    SecDatum num;
    SecDatum body;
  };
  const SecStreamTemplate msg[] = {
      {SDER_SEQUENCE | SSTR_STREAM, 0, nullptr, sizeof(Msg)},
      {SDER_INTEGER, offsetof(Msg, num), nullptr, 0},
      {SDER_OCTET_STRING | SSTR_STREAM, offsetof(Msg, body), nullptr, 0},
      {0, 0, nullptr, 0},
  };
  uint8_t one = 1, body[] = {0xaa, 0xbb};
  Msg m = {{0, &one, 1}, {0, body, 2}};

  Collect plain;
  ASSERT_EQ(SDER_Encode(&m, msg, CollectOut, &plain), 0);
  EXPECT_EQ(plain.hex,
            "3007020101"
            "0402aabb");

  Collect streamed;
  SecStreamEncoder* e = SDER_EncoderStart(&m, msg, CollectOut, &streamed);
  SDER_EncoderSetStreaming(e);
  ASSERT_EQ(SDER_EncoderUpdate(e, nullptr, 0), 0);
  EXPECT_EQ(SDER_EncoderStatus(e), SSTR_DONE);
  SDER_EncoderFinish(e);
  // Strings stay definite unless the caller supplies them.
  EXPECT_EQ(streamed.hex,
            "3080"
            "020101"
            "0402aabb"
            "0000");

  Collect taken;
  e = SDER_EncoderStart(&m, msg, CollectOut, &taken);
  SDER_EncoderSetStreaming(e);
  SDER_EncoderSetTakeFromCaller(e);
  ASSERT_EQ(SDER_EncoderUpdate(e, nullptr, 0), 0);
  EXPECT_EQ(SDER_EncoderStatus(e), SSTR_NEED_DATA);
  uint8_t p1[] = {1, 2, 3}, p2[] = {4};
  ASSERT_EQ(SDER_EncoderUpdate(e, p1, 3), 0);
  ASSERT_EQ(SDER_EncoderUpdate(e, p2, 1), 0);
  EXPECT_EQ(SDER_EncoderStatus(e), SSTR_NEED_DATA);
  SDER_EncoderClearTakeFromCaller(e);
  ASSERT_EQ(SDER_EncoderUpdate(e, nullptr, 0), 0);
  EXPECT_EQ(SDER_EncoderStatus(e), SSTR_DONE);
  SDER_EncoderFinish(e);
  EXPECT_EQ(taken.hex,
            "3080"
            "020101"
            "2480"
            "0403010203"
            "040104"
            "0000"
            "0000");

  // What the encoder wrote in pieces decodes back to the joined contents.
  auto der = Hex(taken.hex);
  Msg back = {};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  ASSERT_EQ(SDER_DecodeBuffer(pool, &back, msg, der.data(), uint32_t(der.size())), 0);
  EXPECT_EQ(ToHex(back.body.data, back.body.len), "01020304");
  SPOOL_Free(pool);
}

TEST(StreamEncode, ChooserPicksTemplatePerRecord) {
  struct Choice {
    int kind;
    SecDatum value;
  };
  static const SecStreamTemplate asInt[] = {{SDER_INTEGER, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  static const SecStreamTemplate asOctet[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  static const SecStreamChooser chooser = {
      [](void* rec, int) -> const SecStreamTemplate* { return static_cast<Choice*>(rec)->kind ? asOctet : asInt; }};
  const SecStreamTemplate t[] = {
      {SDER_SEQUENCE, 0, nullptr, sizeof(Choice)},
      {SDER_INLINE | SSTR_CHOOSER, offsetof(Choice, value), &chooser, 0},
      {0, 0, nullptr, 0},
  };
  uint8_t v = 7;
  Choice c = {1, {0, &v, 1}};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecDatum* out = SDER_EncodeToItem(pool, nullptr, &c, t);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(ToHex(out->data, out->len),
            "30030401"
            "07");
  c.kind = 0;
  out = SDER_EncodeToItem(pool, nullptr, &c, t);
  EXPECT_EQ(ToHex(out->data, out->len),
            "30030201"
            "07");
  const SecStreamChooser empty = {nullptr};
  const SecStreamTemplate row = {SDER_INLINE | SSTR_CHOOSER, 8, &empty, 0};
  EXPECT_EQ(SDER_ChooseTemplate(&row, &c.value, 0), nullptr);
  SPOOL_Free(pool);
}

}  // namespace
