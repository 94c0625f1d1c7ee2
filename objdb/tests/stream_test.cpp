// Golden bytes of every typed value, buffering and lists of the streams.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace {
using objdb_test::MemoryStream;
using Bytes = std::vector<uint8_t>;

// The lambdas in the table convert to these plain function pointers, so a row may not capture
// anything; whatever it needs must be a local or have namespace scope. The readBack function must
// ask for the value with the tag it was written with.
struct GoldenCase {
  const char* name;
  void (*write)(CNeoStream*);
  Bytes bytes;
  bool (*readBack)(CNeoStream*);
};

// Stands outside the table because the row needs its address for writing and its value for the
// comparison. 1.5 has an exact binary form, so comparing with == after the round trip is right.
const long double kExtended = 1.5L;

// Numbers are expected with the high byte first, whatever the machine's own order: 0x01020304
// gives 1, 2, 3, 4, and -2 as a long gives FF FF FF FE.
const GoldenCase kGolden[] = {
    {"long",
     [](CNeoStream* s) { s->writeLong(0x01020304, kNeoNullTag); },
     {1, 2, 3, 4},
     [](CNeoStream* s) { return s->readLong(kNeoNullTag) == 0x01020304; }},
    {"negative long",
     [](CNeoStream* s) { s->writeLong(-2, kNeoNullTag); },
     {0xFF, 0xFF, 0xFF, 0xFE},
     [](CNeoStream* s) { return s->readLong(kNeoNullTag) == -2; }},
    {"short",
     [](CNeoStream* s) { s->writeShort(-2, kNeoNullTag); },
     {0xFF, 0xFE},
     [](CNeoStream* s) { return s->readShort(kNeoNullTag) == -2; }},
    {"ushort",
     [](CNeoStream* s) { s->writeUShort(0xABCD, kNeoNullTag); },
     {0xAB, 0xCD},
     [](CNeoStream* s) { return s->readUShort(kNeoNullTag) == 0xABCD; }},
    {"ulong",
     [](CNeoStream* s) { s->writeULong(0xF0E0D0C0u, kNeoNullTag); },
     {0xF0, 0xE0, 0xD0, 0xC0},
     [](CNeoStream* s) { return s->readULong(kNeoNullTag) == 0xF0E0D0C0u; }},
    {"id",
     [](CNeoStream* s) { s->writeID(77, kNeoIDTag); },
     {0, 0, 0, 77},
     [](CNeoStream* s) { return s->readID(kNeoIDTag) == 77u; }},
    {"true",
     [](CNeoStream* s) { s->writeBoolean(true, kNeoNullTag); },
     {0xFF},
     [](CNeoStream* s) { return s->readBoolean(kNeoNullTag); }},
    {"false",
     [](CNeoStream* s) { s->writeBoolean(false, kNeoNullTag); },
     {0x00},
     [](CNeoStream* s) { return !s->readBoolean(kNeoNullTag); }},
    {"char",
     [](CNeoStream* s) { s->writeChar('Q', kNeoNullTag); },
     {'Q'},
     [](CNeoStream* s) { return s->readChar(kNeoNullTag) == 'Q'; }},
    {"double",
     [](CNeoStream* s) {
       // writeDouble takes a pointer, so the value needs a variable. 1.0 has sign 0, the biased
       // exponent 1023 (0x3FF) and an empty fraction, hence 3F F0 and six zeros.
       double d = 1.0;
       s->writeDouble(&d, kNeoNullTag);
     },
     {0x3F, 0xF0, 0, 0, 0, 0, 0, 0},
     [](CNeoStream* s) { return s->readDouble(kNeoNullTag) == 1.0; }},
    {"float",
     [](CNeoStream* s) {
       // -2.5 is -1.25 * 2: sign 1, biased exponent 128 and fraction 0.25, which makes 0xC0200000.
       float f = -2.5f;
       s->writeFloat(&f, kNeoNullTag);
     },
     {0xC0, 0x20, 0, 0},
     [](CNeoStream* s) { return s->readFloat(kNeoNullTag) == -2.5f; }},
    {"extended",
     [](CNeoStream* s) { s->writeExtended(&kExtended, kNeoNullTag); },
     // sign and exponent 0x3FFF, then the mantissa with its explicit 1 bit
     {0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     [](CNeoStream* s) { return s->readExtended(kNeoNullTag) == kExtended; }},
    {"bits",
     [](CNeoStream* s) {
       // The stored form differs from the one in memory: 01 80 must appear in the stream as 80 01,
       // and readBits with the same tag must undo that.
       uint8_t b[2] = {0x01, 0x80};
       s->writeBits(b, 2, NeoTag4(">Pfl"));
     },
     {0x80, 0x01},
     [](CNeoStream* s) {
       uint8_t b[2];
       s->readBits(b, 2, NeoTag4(">Pfl"));
       return b[0] == 0x01 && b[1] == 0x80;
     }},
    {"counted string",
     [](CNeoStream* s) { s->writePString("abc", 256, kNeoNullTag); },
     {3, 'a', 'b', 'c'},
     [](CNeoStream* s) {
       // Building a std::string from the buffer relies on readPString ending the three characters
       // with a zero byte.
       char b[256];
       s->readPString(b, 256, kNeoNullTag);
       return std::string(b) == "abc";
     }},
    {"triple",
     [](CNeoStream* s) { static_cast<CNeoContainerStream*>(s)->writeLongTriple(5); },
     {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 5},
     [](CNeoStream* s) { return s->readLong(0) == 5 && s->readLong(0) == 2 && s->readLong(0) == 5; }},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

// The mark is checked after both halves, so a value that is read back correctly but takes too many
// or too few bytes still fails. The check after contents() also requires that looking at the bytes
// leaves the mark alone.
TEST_P(Golden, WritesExactBytesAndReadsBack) {
  const GoldenCase& c = GetParam();
  MemoryStream stream;
  c.write(&stream);
  EXPECT_EQ(stream.contents(), c.bytes) << c.name;
  EXPECT_EQ(stream.getMark(), c.bytes.size());
  stream.setMark(0);
  EXPECT_TRUE(c.readBack(&stream)) << c.name;
  EXPECT_EQ(stream.getMark(), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Values, Golden, ::testing::ValuesIn(kGolden));

TEST(CountedString, LongTextIsCutAtTheCapacity) {
  MemoryStream stream;
  // The capacity of 256 covers the length byte too: 300 characters are cut to 255, and 1 + 255
  // bytes are stored.
  std::string text(300, 'z');
  stream.writePString(text.c_str(), 256, kNeoNullTag);
  Bytes bytes = stream.contents();
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 255);
}

// The text takes 21 bytes, one for the length and 20 characters. A buffer of 10 receives nine
// characters and the terminator, yet the mark must reach 21, or the long behind the text would be
// read from the wrong place.
TEST(CountedString, SmallBufferGetsTruncatedTextAndSkipsTheRest) {
  MemoryStream stream;
  stream.writePString("abcdefghijklmnopqrst", 256, kNeoNullTag);  // 20 characters
  stream.writeLong(42, kNeoNullTag);
  stream.setMark(0);
  char small[10];
  stream.readPString(small, 10, kNeoNullTag);
  EXPECT_STREQ(small, "abcdefghi");
  EXPECT_EQ(stream.getMark(), 21u);
  EXPECT_EQ(stream.readLong(kNeoNullTag), 42);
}

TEST(Marks, MovingPastTheLengthFails) {
  MemoryStream stream;
  stream.writeLong(1, 0);
  stream.writeLong(2, 0);
  // A mark equal to the length is legal, since that is where appending goes on; one byte further
  // is refused with -1 and the mark stays at 8.
  stream.setMark(8);  // exactly the length
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([&] { stream.setMark(9); }, &code));
  EXPECT_EQ(code, -1);
  EXPECT_EQ(stream.getMark(), 8u);
}

TEST(Marks, RewritingInsideTheWriteBuffer) {
  MemoryStream stream;
  for (int i = 0; i < 4; ++i) stream.writeLong(i, 0);
  // Going back must not shorten the stream: the longs 2 and 3 behind the rewritten one survive,
  // and mark 16 can still be reached.
  stream.setMark(4);
  stream.writeLong(0x11111111, 0);
  stream.setMark(16);
  EXPECT_EQ(stream.contents(), (Bytes{0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 2, 0, 0, 0, 3}));
}

TEST(Buffering, LargeWritesAndReadsCrossTheBuffer) {
  MemoryStream stream;
  std::vector<uint8_t> big(5000);
  // 7 is odd, so the pattern repeats only after 256 bytes; a block that lands a few bytes off does
  // not compare equal.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  stream.writeLong(0x01020304, 0);
  stream.writeChunk(big.data(), 700, 0);         // fills the buffer past its end
  stream.writeChunk(big.data() + 700, 4300, 0);  // written directly
  stream.writeShort(7, 0);
  Bytes bytes = stream.contents();
  ASSERT_EQ(bytes.size(), 5006u);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_TRUE(std::equal(big.begin(), big.end(), bytes.begin() + 4));
  stream.setMark(4);
  std::vector<uint8_t> back(5000);
  // One read fetches what two writes of 700 and 4300 bytes stored. The short read next is right
  // only if the mark then stands at 5004.
  stream.readChunk(back.data(), 5000, 0);
  EXPECT_EQ(back, big);
  EXPECT_EQ(stream.readShort(0), 7);
}

// A list is stored as a two-byte count followed by its contents, and its tag is not stored. The
// outer count is 2 for the nested lists, while the long 7 does not count as an item, so the list
// holding it has count 0.
TEST(Lists, CountsAreWrittenAtTheHead) {
  MemoryStream stream;
  stream.writeLong(0, 0);  // writing mode
  stream.beginList(NeoTag4("outr"));
  stream.beginList(NeoTag4("in 1"));
  stream.writeLong(7, 0);
  stream.endList();
  stream.beginList(NeoTag4("in 2"));
  stream.endList();
  stream.endList();
  stream.beginList(NeoTag4("empt"));
  stream.endList();
  Bytes bytes = stream.contents();
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0}));

  stream.setMark(4);
  stream.readShort(0);  // reading mode from here on
  stream.setMark(4);
  stream.beginList(0);
  EXPECT_EQ(stream.listCount(), 2);
  EXPECT_TRUE(stream.listHasItems());
  // The first call steps from item one to item two and the second finds no more, so a reader
  // handles an item before it asks for the next.
  EXPECT_TRUE(stream.nextListItem());
  EXPECT_FALSE(stream.nextListItem());
}

TEST(Lists, TooDeepNestingFails) {
  MemoryStream stream;
  stream.writeLong(0, 0);
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch(
      [&] {
        for (int i = 0; i < 12; ++i) stream.beginList(0);
      },
      &code));
  EXPECT_EQ(code, -1);
}

TEST(Blocks, ReadAtAMarkRestoresTheMark) {
  MemoryStream stream;
  // Each byte equals its own offset, so a first byte of 10 shows that the block came from mark 10
  // and not from the current mark 3.
  for (uint8_t i = 0; i < 32; ++i) stream.writeChar(static_cast<char>(i), 0);
  stream.setMark(3);
  uint32_t length = 5;
  void* block = stream.readBlockAt(10, &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(block)[0], 10);
  EXPECT_EQ(stream.getMark(), 3u);
  std::free(block);
  // The block was handed back with plain free, which knows nothing of the library's count, so its
  // five bytes are taken off by hand.
  NeoMemory().inUse -= 5;
  // A length of zero is no error: the answer is a null block.
  uint32_t none = 0;
  EXPECT_EQ(stream.readBlockAt(10, &none), nullptr);
  // A stored length that runs past the end is damage.
  uint32_t tooLong = 1u << 30;
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([&] { stream.readBlockAt(10, &tooLong); }, &code));
  EXPECT_EQ(code, -1);
}

TEST(Pool, ReadBuffersCanBeTakenOver) {
  MemoryStream a, b;
  objdb_test::TestRecord record;
  for (int i = 0; i < 10; ++i) a.writeLong(i, 0);
  a.flush(false);
  record.setMark(0);
  a.beginReadObject(&record);  // prefetch
  EXPECT_TRUE(a.hasReadBuffer());
  // Take every pool buffer for b's writes and reads: a's read buffer goes.
  std::vector<MemoryStream*> others;
  for (int i = 0; i < kNeoStreamBufferCount; ++i) {
    auto* s = new MemoryStream;
    s->writeLong(1, 0);
    others.push_back(s);
  }
  EXPECT_FALSE(a.hasReadBuffer());
  // The ten longs were flushed before, so a can fetch them again although its buffer was taken;
  // the other streams are still alive during these reads.
  a.setMark(0);
  EXPECT_EQ(a.readLong(0), 0);
  EXPECT_EQ(a.readLong(0), 1);
  for (MemoryStream* s : others) delete s;
  (void)b;
}

}  // namespace
