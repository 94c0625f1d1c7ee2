// The direct DER codec, its helpers, object identifiers and UTCTime.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"
#include "testhex.h"

using sectest::Hex;
using sectest::ToHex;

namespace {

// Decode target for kRec. After a decode the items point into the input buffer, so that buffer has
// to outlive the record. The list member is an array of item pointers ended by a null, and
// bits.len counts bits where the other items count bytes.
struct Rec {
  SecDatum version;
  SecDatum serial;
  SecAlgorithmIdentifier alg;
  SecDatum bits;
  SecDatum opt;
  SecDatum** list;
};

// A template is an array of rows closed by an all-zero row. The first row's last field gives the
// size of the structure it fills, here one SecDatum for each member of Rec's list.
const SecDirectTemplate kOctet[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};

// Rows follow the order of the elements on the wire, each with the offset of the member it fills.
// In the two context-tagged rows the last field holds the underlying type instead of a size. The
// explicit [0] wraps a complete INTEGER, so a0 03 02 01 02 yields version 02, while the implicit
// [1] replaces the OCTET STRING tag, so 81 02 aa bb yields opt aabb.
const SecDirectTemplate kRec[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Rec)},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(Rec, version), nullptr,
     SDER_INTEGER},
    {SDER_INTEGER, offsetof(Rec, serial), nullptr, 0},
    {SDER_INLINE, offsetof(Rec, alg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_BIT_STRING, offsetof(Rec, bits), nullptr, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | 1, offsetof(Rec, opt), nullptr, SDER_OCTET_STRING},
    {SDER_SEQUENCE | SDER_OF, offsetof(Rec, list), kOctet, 0},
    {0, 0, nullptr, 0},
};

// The outer length is the sum of the members: 5 + 4 + 11 + 5 + 4 + 8 = 37 = 0x25. Without the two
// optional members, 5 and 4 bytes long, it is 28 = 0x1c, which is the length in kShort. A change
// to one member has to be carried into this byte as well.
const char* kFull = "3025 a003020102 02021234 3009 06052b0e03021a 0500 030304abc0 8102aabb 3006 040101 040102";
const char* kShort = "301c 02021234 3009 06052b0e03021a 0500 030304abc0 3006 040101 040102";
// Holds the same values as kShort, but the outer sequence and the algorithm sequence use length
// byte 80 and are each closed by 0000.
const char* kIndefinite = "3080 02021234 3080 06052b0e03021a 0500 0000 030304abc0 3006 040101 040102 0000";

struct DirectCase {
  const char* name;
  const char* hex;
  int rc;
  bool version;  // version present
  bool opt;      // [1] present
};

// Each refused row breaks one rule. 0x85 announces five length octets and is refused although the
// value they spell is just 28. The inner length 0x40 claims 64 bytes inside a 28-byte container. A
// bit string may leave 0 to 7 bits unused, so 8 is out of range. Tag 10 is a SEQUENCE without the
// constructed bit 0x20. Bytes after a complete element, by contrast, are ignored.
const DirectCase kDirect[] = {
    {"full", kFull, 0, true, true},
    {"optional fields absent", kShort, 0, false, false},
    {"indefinite lengths", kIndefinite, 0, false, false},
    {"long-form lengths", "30 81 1c 02021234 3009 06052b0e03021a 0500 030304abc0 3006 040101 040102", 0, false, false},
    {"trailing bytes after the element", "301c 02021234 3009 06052b0e03021a 0500 030304abc0 3006 040101 040102 ffff", 0,
     false, false},
    {"length field 0x85", "3085 000000001c 02021234", -1, false, false},
    {"high tag number", "1f 8101 00", -1, false, false},
    {"GeneralizedTime is refused", "301c 18021234 3009 06052b0e03021a 0500 030304abc0 3006 040101 040102", -1, false,
     false},
    {"length past the end", "3030 02021234", -1, false, false},
    {"inner length past its container", "301c 02401234 3009 06052b0e03021a 0500 030304abc0 3006 040101 040102", -1,
     false, false},
    {"missing required member", "3004 02021234", -1, false, false},
    {"bit string with 8 unused bits", "301c 02021234 3009 06052b0e03021a 0500 030308abc0 3006 040101 040102", -1, false,
     false},
    {"unterminated indefinite", "3080 02021234", -1, false, false},
    {"primitive where a sequence is needed", "101c 02021234", -1, false, false},
};

class DirectDecode : public ::testing::TestWithParam<DirectCase> {};

// Decodes one row and compares either the error code or the members. The accepted rows share the
// same serial, algorithm, bits and list, so those values are written out here and just the two
// optional members vary by row.
TEST_P(DirectDecode, Table) {
  const DirectCase& c = GetParam();
  auto der = Hex(c.hex);
  SecDatum item = {0, der.data(), uint32_t(der.size())};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  // Starts zeroed because an absent optional member is recognised by its length still being 0.
  Rec r = {};
  // Clears the error left by earlier calls, so the code read after a failure comes from this
  // decode.
  SERR_Set(0);
  int rc = SDER_DecodeItem(pool, &r, kRec, &item);
  ASSERT_EQ(rc, c.rc) << c.name;
  if (rc != 0) {
    EXPECT_EQ(SERR_Get(), SECERR_BAD_DER) << c.name;
  } else {
    EXPECT_EQ(r.version.len != 0, c.version) << c.name;
    if (c.version) {
      EXPECT_EQ(ToHex(r.version.data, r.version.len), "02");
    }
    EXPECT_EQ(ToHex(r.serial.data, r.serial.len), "1234");
    EXPECT_EQ(SOID_AlgorithmTag(&r.alg), SOID_SHA1);
    // The parameters keep their complete encoding, header included: 05 00 is a whole NULL element.
    EXPECT_EQ(ToHex(r.alg.parameters.data, r.alg.parameters.len), "0500");
    // The content 04 ab c0 says that 4 bits of the last byte are unused, so the length is 2 * 8 -
    // 4 = 12 bits. That is why the next check passes a byte count of 2 instead of bits.len.
    EXPECT_EQ(r.bits.len, 12u);
    EXPECT_EQ(ToHex(r.bits.data, 2), "abc0");
    EXPECT_EQ(r.opt.len != 0, c.opt);
    // These are assertions because the checks below dereference the pointers. Two elements were
    // encoded, so index 2 must hold the closing null.
    ASSERT_NE(r.list, nullptr);
    ASSERT_NE(r.list[0], nullptr);
    ASSERT_NE(r.list[1], nullptr);
    EXPECT_EQ(r.list[2], nullptr);
    EXPECT_EQ(ToHex(r.list[1]->data, r.list[1]->len), "02");
    // Items point into the caller's buffer.
    EXPECT_GE(r.serial.data, der.data());
    EXPECT_LT(r.serial.data, der.data() + der.size());
  }
  SPOOL_Free(pool);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectDecode, ::testing::ValuesIn(kDirect));

// Decoding and encoding again must give back the same bytes. With kShort this also shows that an
// optional member of length 0 is left out altogether, not written as an empty element.
TEST(DirectCodec, EncodeRoundTripAndOmittedOptional) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  for (const char* hex : {kFull, kShort}) {
    auto der = Hex(hex);
    SecDatum item = {0, der.data(), uint32_t(der.size())};
    // A new record for each pass, so version and opt from kFull cannot carry over into the kShort
    // encoding.
    Rec r = {};
    ASSERT_EQ(SDER_DecodeItem(pool, &r, kRec, &item), 0);
    SecDatum out = {};
    ASSERT_EQ(SDER_EncodeDirect(pool, &out, kRec, &r), 0);
    EXPECT_EQ(ToHex(out.data, out.len), ToHex(der));
  }
  // The indefinite form re-encodes definite.
  auto der = Hex(kIndefinite);
  SecDatum item = {0, der.data(), uint32_t(der.size())};
  Rec r = {};
  ASSERT_EQ(SDER_DecodeItem(pool, &r, kRec, &item), 0);
  SecDatum out = {};
  ASSERT_EQ(SDER_EncodeDirect(pool, &out, kRec, &r), 0);
  // Both 80 length bytes become real lengths, 1c and 09, and the two 0000 endings disappear.
  EXPECT_EQ(ToHex(out.data, out.len), ToHex(Hex(kShort)));
  SPOOL_Free(pool);
}

// To find the end of an indefinite-length element the codec has to walk through everything nested
// in it, so the nesting depth needs a limit.
TEST(DirectCodec, NestingDepthIsCapped) {
  std::vector<uint8_t> deep;
  // Builds 200 open sequences and then 200 matching endings, 800 bytes in total. The encoding is
  // properly closed, which leaves depth as the reason for the refusal.
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x30, 0x80});
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0x00, 0x00});
  const SecDirectTemplate any[] = {{SDER_ANY, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  SecDatum in = {0, deep.data(), uint32_t(deep.size())}, out = {};
  SERR_Set(0);
  EXPECT_EQ(SDER_DecodeItem(nullptr, &out, any, &in), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
  uint32_t h, l;
  // Measuring alone must refuse the input too, not just a full decode.
  EXPECT_EQ(SDER_ItemHeader(&in, &h, &l), -1);
  // A shallow one measures fine; the end-of-contents bytes count as contents.
  auto ok = Hex("3080 3080 0000 0000");
  SecDatum s = {0, ok.data(), uint32_t(ok.size())};
  ASSERT_EQ(SDER_ItemHeader(&s, &h, &l), 0);
  // The header is 30 80, 2 bytes. The contents are the inner 30 80 with its 0000, plus the outer
  // 0000: 2 + 2 + 2 = 6.
  EXPECT_EQ(h, 2u);
  EXPECT_EQ(l, 6u);
}

// A note row records the element at the current position without moving past it, so two of them in
// a row can describe the same element. The skip row then steps over it, and the INTEGER row reads
// the next one.
TEST(DirectCodec, NoteAndSkipRows) {
  struct Noted {
    SecDatum whole, content, second;
  };
  // Traced on the input below: the first note stores the OCTET STRING with its header, 0403aabbcc,
  // the second stores its contents, aabbcc, and after the skip the INTEGER gives 05. No pool is
  // passed to this decode.
  const SecDirectTemplate t[] = {
      {SDER_SEQUENCE, 0, nullptr, sizeof(Noted)},          {SDER_NOTE | SDER_WHOLE, offsetof(Noted, whole), nullptr, 0},
      {SDER_NOTE, offsetof(Noted, content), nullptr, 0},   {SDER_SKIP, 0, nullptr, 0},
      {SDER_INTEGER, offsetof(Noted, second), nullptr, 0}, {0, 0, nullptr, 0},
  };
  auto der = Hex("3008 0403aabbcc 020105");
  SecDatum in = {0, der.data(), uint32_t(der.size())};
  Noted n = {};
  ASSERT_EQ(SDER_DecodeItem(nullptr, &n, t, &in), 0);
  EXPECT_EQ(ToHex(n.whole.data, n.whole.len), "0403aabbcc");
  EXPECT_EQ(ToHex(n.content.data, n.content.len), "aabbcc");
  EXPECT_EQ(ToHex(n.second.data, n.second.len), "05");
}

TEST(DirectCodec, BitStringEncoding) {
  uint8_t bits[] = {0xab, 0xc0};
  // The length is in bits. 12 bits take 2 bytes with 4 bits unused, so the contents become 04 ab
  // c0 behind the header 03 03.
  SecDatum b = {0, bits, 12};
  const SecDirectTemplate t[] = {{SDER_BIT_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecDatum out = {};
  ASSERT_EQ(SDER_EncodeDirect(pool, &out, t, &b), 0);
  EXPECT_EQ(ToHex(out.data, out.len), "030304abc0");
  SPOOL_Free(pool);
}

TEST(DerHelpers, HeadersAndLengths) {
  // fieldSize counts the tag byte plus the length field, and octets counts the length field alone,
  // so they differ by one in each row. Up to 127 the length fits one byte. From 128 on, a first
  // byte of 0x80 plus the number of length bytes comes before them: 256 gives 82 01 00, 3 octets,
  // and 4 with the tag.
  struct {
    uint32_t len;
    uint32_t fieldSize;
    uint32_t octets;
    const char* header;
  } cases[] = {{0, 2, 1, "3000"},
               {127, 2, 1, "307f"},
               {128, 3, 2, "308180"},
               {255, 3, 2, "3081ff"},
               {256, 4, 3, "30820100"},
               {65536, 5, 4, "3083010000"},
               {0x1000000, 6, 5, "308401000000"}};
  for (auto& c : cases) {
    EXPECT_EQ(SDER_LengthFieldSize(c.len), c.fieldSize) << c.len;
    EXPECT_EQ(SDER_LengthOctets(c.len), c.octets) << c.len;
    // The longest header in the table takes 6 bytes, so 8 are enough.
    uint8_t buf[8];
    uint8_t* end = SDER_WriteHeader(buf, SDER_SEQUENCE, c.len);
    EXPECT_EQ(ToHex(buf, size_t(end - buf)), c.header);
    EXPECT_EQ(uint32_t(end - buf), c.fieldSize);
  }
  // A lone trailing byte is refused; nothing at all is "no element".
  uint8_t one[1] = {0x30};
  // Preset to a nonzero value, so the zeros checked below must have been written by the call for
  // the empty range.
  uint32_t h = 9, l = 9;
  EXPECT_EQ(SDER_ParseHeader(one, one + 1, &h, &l), -1);
  EXPECT_EQ(SDER_ParseHeader(one, one, &h, &l), 0);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(l, 0u);
}

TEST(DerHelpers, Integers) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  // The contents are the shortest two's complement form. A value whose top bit would be set gets a
  // leading 00 to stay positive: 127 is 7f, but 128 is 0080.
  struct {
    uint32_t v;
    const char* content;
  } uints[] = {{0, "00"},
               {127, "7f"},
               {128, "0080"},
               {32767, "7fff"},
               {32768, "008000"},
               {0x7fffffff, "7fffffff"},
               {0x80000000u, "0080000000"}};
  for (auto& c : uints) {
    SecDatum it = {};
    ASSERT_EQ(SDER_SetUnsignedInt(pool, &it, c.v), 0);
    EXPECT_EQ(ToHex(it.data, it.len), c.content) << c.v;
    EXPECT_EQ(SDER_GetUnsignedInt(&it), c.v);
  }
  // The two converters differ on 0x80: the first adds the 00 that keeps the number positive, the
  // second writes the bare magnitude. Zero still takes one byte.
  SecDatum* a = SDER_PositiveIntToItem(pool, nullptr, 0x80);
  EXPECT_EQ(ToHex(a->data, a->len), "0080");
  SecDatum* b = SDER_UIntToItem(pool, nullptr, 0x80);
  EXPECT_EQ(ToHex(b->data, b->len), "80");
  SecDatum* z = SDER_UIntToItem(pool, nullptr, 0);
  EXPECT_EQ(ToHex(z->data, z->len), "00");

  // A short value is read without sign extension, so ff is 255. A leading zero does not count
  // towards the width: 00ffffffff fits 32 bits and comes back as -1 with no error. Wider values
  // are clamped, to INT32_MIN when the top bit of the first byte is set and to INT32_MAX
  // otherwise.
  struct {
    const char* hex;
    int32_t value;
    bool error;
  } ints[] = {{"ff", 255, false},
              {"0102", 258, false},
              {"00ffffffff", -1, false},
              {"7fffffffff", INT32_MAX, true},
              {"ffffffffff", INT32_MIN, true}};
  for (auto& c : ints) {
    auto bytes = Hex(c.hex);
    SecDatum it = {0, bytes.data(), uint32_t(bytes.size())};
    // Because -1 can be a proper result, an error shows in the error code alone, which therefore
    // has to be cleared first.
    SERR_Set(0);
    EXPECT_EQ(SDER_GetInt(&it), c.value) << c.hex;
    EXPECT_EQ(SERR_Get() == SECERR_BAD_DER, c.error) << c.hex;
  }
  // The unsigned reader does take the top bit as a sign. A single 80 is negative, so it gives 0
  // and an error.
  auto neg = Hex("80");
  SecDatum n = {0, neg.data(), 1};
  SERR_Set(0);
  EXPECT_EQ(SDER_GetUnsignedInt(&n), 0u);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
  // This is 2 to the power 32, one more than fits, and it is clamped to UINT32_MAX.
  auto big = Hex("0100000000");
  SecDatum g = {0, big.data(), 5};
  EXPECT_EQ(SDER_GetUnsignedInt(&g), UINT32_MAX);
  SPOOL_Free(pool);
}

TEST(ObjectIds, TableLookups) {
  auto rsa = Hex("2a864886f70d010101");
  SecDatum o = {9, rsa.data(), uint32_t(rsa.size())};
  EXPECT_EQ(SOID_TagOf(&o), SOID_PKCS1_RSA_ENCRYPTION);
  // Differs from the RSA identifier in its last byte alone, so a lookup that matched just a prefix
  // would be caught.
  auto unknown = Hex("2a864886f70d0101ff");
  SecDatum u = {9, unknown.data(), uint32_t(unknown.size())};
  SERR_Set(0);
  EXPECT_EQ(SOID_TagOf(&u), 0);
  EXPECT_EQ(SERR_Get(), SECERR_LIBRARY_FAILURE);

  struct {
    int tag;
    const char* hex;
    const char* description;
    uint32_t mechanism;
    int extension;
  } rows[] = {
      {1, "2a864886f70d0202", "MD2", 0x200, 0},
      {4, "2b0e03021a", "SHA-1", 0x220, 0},
      {23, "2a848d0c4af8ffdd18", "PKCS #5 Password Based Encryption with SHA1 and DES CBC", 0x80000002u, 0},
      {58, "608648d86a0101", "Corvanis says this cert is OK", SOID_NO_MECHANISM, 1},
      {81, "551d13", "Certificate Basic Constraints", SOID_NO_MECHANISM, 2},
      {89, "551d14", "CRL\tNumber", SOID_NO_MECHANISM, 2},
      {93, "0992268993f22c640101", "RFC1274 User Id", SOID_NO_MECHANISM, 0},
      {146, "02051d0f", "PKCS 12 Key Usage", SOID_NO_MECHANISM, 0},
  };
  for (auto& r : rows) {
    const SecOidRow* row = SOID_RowByTag(r.tag);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->tag, r.tag);
    EXPECT_EQ(ToHex(row->oid.data, row->oid.len), r.hex) << r.tag;
    EXPECT_EQ(row->oid.type, 9u);
    EXPECT_STREQ(SOID_DescriptionOf(r.tag), r.description);
    EXPECT_EQ(row->mechanism, r.mechanism) << r.tag;
    EXPECT_EQ(row->extension, r.extension) << r.tag;
    EXPECT_EQ(SOID_TagOf(&row->oid), r.tag);
    // An extension value of 2 marks a supported extension. The row with 1 is a known extension but
    // must still be reported as unsupported.
    EXPECT_EQ(SOID_IsSupportedExtension(&row->oid), r.extension == 2);
  }
  // Every row's bytes lead back to it.
  for (int t = 1; t < SOID_TOTAL; ++t) EXPECT_EQ(SOID_FindByItem(&SOID_RowByTag(t)->oid)->tag, t);
  // Both ends of the table are checked: a tag past the last row and a negative one give null. Tag
  // 0 is within range and has a description of its own.
  EXPECT_EQ(SOID_RowByTag(147), nullptr);
  EXPECT_EQ(SOID_RowByTag(-1), nullptr);
  EXPECT_EQ(SOID_DescriptionOf(500), nullptr);
  EXPECT_STREQ(SOID_DescriptionOf(0), "Unknown OID");
}

TEST(ObjectIds, AlgorithmIdentifiers) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecAlgorithmIdentifier a = {}, b = {};
  // Null parameters are stored as an encoded NULL, 0500, not left empty.
  ASSERT_EQ(SOID_SetAlgorithmID(pool, &a, SOID_SHA1, nullptr), 0);
  EXPECT_EQ(ToHex(a.parameters.data, a.parameters.len), "0500");
  SecDatum enc = {};
  ASSERT_EQ(SDER_EncodeDirect(pool, &enc, SecAlgorithmIdentifierTemplate, &a), 0);
  EXPECT_EQ(ToHex(enc.data, enc.len), "300906052b0e03021a0500");
  ASSERT_EQ(SOID_CopyAlgorithmID(pool, &b, &a), 0);
  EXPECT_EQ(SOID_CompareAlgorithmID(&a, &b), 0);
  // Parameters are handed over as a complete encoded element, here an OCTET STRING with the one
  // byte 07.
  uint8_t p[] = {0x04, 0x01, 0x07};
  SecDatum params = {0, p, 3};
  ASSERT_EQ(SOID_SetAlgorithmID(pool, &b, SOID_RC2_CBC, &params), 0);
  EXPECT_NE(SOID_CompareAlgorithmID(&a, &b), 0);
  EXPECT_EQ(SOID_AlgorithmTag(&b), SOID_RC2_CBC);
  EXPECT_EQ(SOID_AlgorithmTag(nullptr), 0);
  SERR_Set(0);
  EXPECT_EQ(SOID_SetAlgorithmID(pool, &b, 400, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_ALGORITHM);

  // Without a pool the identifier's parts are released by SOID_FreeAlgorithmID. The 1 asks it to
  // release the structure as well, so no separate free follows.
  SecAlgorithmIdentifier* heap = static_cast<SecAlgorithmIdentifier*>(SMEM_ZAlloc(sizeof *heap));
  ASSERT_EQ(SOID_SetAlgorithmID(nullptr, heap, SOID_MD5, nullptr), 0);
  SOID_FreeAlgorithmID(heap, 1);
  SPOOL_Free(pool);
}

// Decoded times count microseconds from the start of 1970, while the tables hold seconds.
constexpr int64_t kUs = 1000000;

struct TimeCase {
  const char* text;
  int rc;
  int64_t seconds;
};

// Two-digit years from 70 to 99 fall in the 1900s and those from 00 to 69 in the 2000s. A zone
// offset is taken off the local time to reach UTC: +0100 subtracts 3600 seconds and -0130 adds
// 5400. The seconds may be missing, the zone may not.
const TimeCase kTimes[] = {
    {"700101000000Z", 0, 0},
    {"000101000000Z", 0, 946684800},
    {"491231235959Z", 0, 2524607999},  // last second of 2049
    {"500101000000Z", 0, 2524608000},  // 2050, never 1950
    {"691231235959Z", 0, 3155759999},  // 2069
    {"991231235959Z", 0, 946684799},   // 1999
    {"9801010000Z", 0, 883612800},     // no seconds
    {"980101000000+0100", 0, 883612800 - 3600},
    {"980101000000-0130", 0, 883612800 + 5400},
    {"000229120000Z", 0, 951825600},  // leap day of 2000
    {"960301000000Z", 0, 825638400},  // after February in a leap year
    {"980231000000Z", 0, 888883200},  // day not checked: 3 March
    {"980101000060Z", -1, 0},
    {"981301000000Z", -1, 0},
    {"980100000000Z", -1, 0},
    {"980101240000Z", -1, 0},
    {"980101006000Z", -1, 0},
    {"980101000000", -1, 0},  // no zone
    {"980101000000+2400", -1, 0},
    {"980101000000+0060", -1, 0},
    {"98010100000Z", -1, 0},  // odd digits
    {"9a0101000000Z", -1, 0},
    {"", -1, 0},
};

class UtcTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimes, Decode) {
  const TimeCase& c = GetParam();
  SecDatum it = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(c.text)), uint32_t(std::strlen(c.text))};
  // The first row expects 0, so a nonzero start value reveals a decoder that reports success
  // without storing a time.
  int64_t t = -12345;
  SERR_Set(0);
  ASSERT_EQ(SDER_DecodeUTCTime(&t, &it), c.rc) << c.text;
  if (c.rc == 0) {
    EXPECT_EQ(t, c.seconds * kUs) << c.text;
  } else {
    EXPECT_EQ(SERR_Get(), SECERR_INVALID_TIME);
  }
}

INSTANTIATE_TEST_SUITE_P(CenturyRule, UtcTimes, ::testing::ValuesIn(kTimes));

TEST(UtcTime, EncodeAndFormat) {
  struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {946684800, "000101000000Z"}, {0, "700101000000Z"}, {2524607999, "491231235959Z"}, {951825600, "000229120000Z"}};
  for (auto& c : cases) {
    // The encoder allocates the text, and each pass releases it. The 0 in the release keeps the
    // structure itself, which lives on the stack.
    SecDatum it = {};
    ASSERT_EQ(SDER_EncodeUTCTime(&it, c.seconds * kUs), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(it.data), it.len), c.text);
    int64_t back;
    ASSERT_EQ(SDER_DecodeUTCTime(&back, &it), 0);
    EXPECT_EQ(back, c.seconds * kUs);
    SDATUM_Release(&it, 0);
  }
  SecDatum it = {};
  // One second before 1970 would be written as year 69, which the decoder reads as 2069, so the
  // encoder refuses it.
  EXPECT_EQ(SDER_EncodeUTCTime(&it, -kUs), -1);
  // The last second that reads back, and the first that would not (2070).
  ASSERT_EQ(SDER_EncodeUTCTime(&it, int64_t{3155759999} * kUs), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(it.data), it.len), "691231235959Z");
  SDATUM_Release(&it, 0);
  it = {};
  EXPECT_EQ(SDER_EncodeUTCTime(&it, int64_t{3155760000} * kUs), -1);

  // Pins the local zone, so the expected texts below do not depend on the machine's settings.
  setenv("TZ", "UTC", 1);
  tzset();
  uint8_t text[] = "000101000000Z";
  SecDatum t = {0, text, 13};
  // The returned text belongs to the caller and has to be freed. Input that is not a time gives
  // null, as the last check shows.
  char* s = SDER_TimeToText(&t);
  EXPECT_STREQ(s, "Sat Jan 01 00:00:00 2000");
  SMEM_Free(s);
  s = SDER_TimeToDayText(&t);
  EXPECT_STREQ(s, "Sat Jan 01, 2000");
  SMEM_Free(s);
  uint8_t bad[] = "nonsense";
  SecDatum b = {0, bad, 8};
  EXPECT_EQ(SDER_TimeToText(&b), nullptr);
}

}  // namespace
