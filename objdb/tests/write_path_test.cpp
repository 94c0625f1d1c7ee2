// Commit's write path: records written one after another in their blocks
// are gathered into one container write, taking only the meaningless block
// padding between them; anything else between two records stays as it was.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <vector>

#include "addrbook/base/abenv.h"
#include "objdb/neozincfile.h"

namespace {
using objdb_test::MemoryStream;
using objdb_test::TestRecord;

class CountingStream : public MemoryStream {
 public:
  void writeAt(const void* buffer, uint32_t length) override {
    ++writes;
    MemoryStream::writeAt(buffer, length);
  }
  int writes = 0;
};

// Writes only the base record and one word of its 30 bytes, as a node
// writes only the entries it holds.
class PartRecord : public TestRecord {
 public:
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(value, NeoTag4("valu"));
  }
};

struct GapCase {
  const char* name;
  bool firstPartial;      // the first record leaves the end of its record unwritten
  int32_t secondMark;     // where the second record starts
  int expectedWrites;     // container writes for both records
  std::vector<int> kept;  // offsets whose old byte must survive
};

class WritePath : public ::testing::TestWithParam<GapCase> {};

TEST_P(WritePath, GathersRecordsAndKeepsWhatIsNotPadding) {
  const GapCase& c = GetParam();
  CountingStream stream;
  stream.bytes.assign(512, 0xEE);  // what an older file held there
  stream.setLength(512, false);
  TestRecord full;
  PartRecord part;
  TestRecord& first = c.firstPartial ? part : full;
  TestRecord second;
  first.setMark(256);
  first.value = 0x01020304;
  second.setMark(c.secondMark);
  second.value = 0x0A0B0C0D;
  first.writeFields(&stream, kNeoObjectTag);
  second.writeFields(&stream, kNeoObjectTag);
  const std::vector<uint8_t> bytes = stream.contents();
  EXPECT_EQ(stream.writes, c.expectedWrites);

  // Both records read back from their marks.
  TestRecord a, b;
  a.setMark(256);
  b.setMark(c.secondMark);
  a.readFields(&stream, kNeoObjectTag);
  b.readFields(&stream, kNeoObjectTag);
  EXPECT_EQ(a.value, 0x01020304u);
  EXPECT_EQ(b.value, 0x0A0B0C0Du);
  for (int at : c.kept) EXPECT_EQ(bytes[at], 0xEE) << "offset " << at;
  if (!c.firstPartial && c.secondMark == 288) {
    // The padding of the first block: bytes 286 and 287.
    EXPECT_EQ(bytes[286], 0);
    EXPECT_EQ(bytes[287], 0);
  }
}

const GapCase kGaps[] = {
    // Stored size 30 in a 32-byte block: the next block follows at 288.
    {"adjacent blocks", false, 288, 1, {318, 319, 320}},
    // The unwritten rest of a partial record is not padding.
    {"after a partial record", true, 288, 2, {266, 280, 285, 286, 287}},
    // A free block between two records keeps its bytes.
    {"block between", false, 320, 2, {288, 300, 319, 350, 351}},
};

INSTANTIATE_TEST_SUITE_P(Gaps, WritePath, ::testing::ValuesIn(kGaps),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == ' ') ch = '_';
                           return name;
                         });

// A whole commit of many small records reads back the same after reopening.
TEST(WritePath, CommittedRecordsReadBack) {
  objdb_test::TempDir dir("writepath");
  const std::string path = dir / "w.db";
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(TestRecord::kClassID))
    new CNeoMetaClass(TestRecord::kClassID, 1, "TestRecord", [] { return static_cast<CNeoPersist*>(new TestRecord); });
  CNeoDatabase* db = objdb_test::CreateDatabase(path);
  constexpr uint32_t kCount = 500;
  for (uint32_t i = 1; i <= kCount; ++i) {
    auto* r = new TestRecord;
    r->value = i * 7;
    r->payload[0] = static_cast<uint8_t>(i);
    r->payload[19] = static_cast<uint8_t>(i >> 8);
    db->insertObject(r);
    r->release();
  }
  ASSERT_EQ(db->commit(), 0);
  objdb_test::CloseDatabase(db);

  db = objdb_test::OpenDatabase(path);
  for (uint32_t id = 1; id <= kCount; ++id) {
    CNeoPersist* o = db->lookupObject(TestRecord::kClassID, id, false);
    ASSERT_NE(o, nullptr) << id;
    auto* r = static_cast<TestRecord*>(o);
    EXPECT_EQ(r->value, id * 7);
    EXPECT_EQ(r->payload[0], static_cast<uint8_t>(id));
    EXPECT_EQ(r->payload[19], static_cast<uint8_t>(id >> 8));
    o->release();
  }
  objdb_test::CloseDatabase(db);
}

// Bytes the file grew by and nobody wrote since are zeros: the buffer may
// take a gap there as zeros, but never a gap over bytes written before.
TEST(WritePath, GapsOverGrownFileKeepEveryByte) {
  objdb_test::TempDir dir("writepath");
  const std::string path = dir / "grown";
  objdb_test::WriteFile(path, std::vector<uint8_t>(300, 0xEE));
  NeoZincFile* file = NeoZincFile::create(ab_Env::CurrentEnv());
  file->SetPathName(path.c_str());
  std::vector<uint8_t> bytes;
  {
    CNeoFileStream stream(nullptr, file);
    file->ReleaseBoth(nullptr);
    stream.setOutputFormat(NeoKitFormat(1024, 0));
    stream.setInputFormat(NeoKitFormat(1024, 0));
    stream.open(O_RDWR);
    stream.setLength(600, true);  // 300..599 now zeros
    auto write = [&](TestRecord& r, int32_t mark, uint32_t value) {
      r.setMark(mark);
      r.value = value;
      r.writeFields(&stream, kNeoObjectTag);
    };
    PartRecord p1, p2, p3;
    TestRecord r1, r2, r3, w;
    write(p1, 256, 1);  // its unwritten rest reaches into the old bytes
    write(r1, 288, 2);
    write(p2, 320, 3);  // gap wholly in the grown part
    write(r2, 352, 4);
    write(w, 400, 5);  // written before the next gap is met
    stream.flush(false);
    write(p3, 380, 6);
    write(r3, 432, 7);
    stream.flush(false);
    stream.close();
  }
  bytes = objdb_test::ReadFile(path);
  ASSERT_EQ(bytes.size(), 600u);
  for (int at = 266; at < 288; ++at) EXPECT_EQ(bytes[at], 0xEE) << at;
  for (int at = 330; at < 352; ++at) EXPECT_EQ(bytes[at], 0) << at;
  for (int at = 390; at < 400; ++at) EXPECT_EQ(bytes[at], 0) << at;
  // The record at 400 was overwritten only by the one written over it.
  EXPECT_EQ(bytes[400 + 6], 0);
  EXPECT_EQ(bytes[400 + 9], 5);
  EXPECT_EQ(bytes[432 + 9], 7);
}

// Reads and writes at an offset leave the file where a seek and the call
// would have left it, for the calls that work at the current offset.
TEST(WritePath, FileOffsetAfterReadAndWriteAt) {
  objdb_test::TempDir dir("writepath");
  const std::string path = dir / "offsets";
  objdb_test::WriteFile(path, std::vector<uint8_t>(64, '.'));
  NeoZincFile* file = NeoZincFile::create(ab_Env::CurrentEnv());
  file->SetPathName(path.c_str());
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  uint32_t at = 99;
  ASSERT_EQ(file->WriteAt(10, "abc", 3), 0);
  ASSERT_EQ(file->GetFilePos(&at), 0);
  EXPECT_EQ(at, 13u);
  ASSERT_EQ(file->WriteFile("de", 2), 0);  // goes on after the positioned write
  char got[8] = {};
  ASSERT_EQ(file->ReadAt(60, got, 8), 0);  // 4 bytes before the end of the file
  EXPECT_EQ(std::string(got, 4), "....");
  ASSERT_EQ(file->GetFilePos(&at), 0);
  EXPECT_EQ(at, 64u);
  ASSERT_EQ(file->SetFilePos(11), 0);
  char three[3];
  ASSERT_EQ(file->ReadFile(three, 3), 0);
  EXPECT_EQ(std::string(three, 3), "bcd");
  uint32_t length = 0;
  ASSERT_EQ(file->ReadAt(0, got, 2), 0);
  ASSERT_EQ(file->GetFileLength(&length), 0);  // the seek to the end wins
  ASSERT_EQ(file->GetFilePos(&at), 0);
  EXPECT_EQ(at, 64u);
  ASSERT_EQ(file->CloseFileHandle(), 0);
  file->ReleaseBoth(nullptr);
  const std::vector<uint8_t> bytes = objdb_test::ReadFile(path);
  EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 15), "abcde");
}

}  // namespace
