// The database file: header, first records, opening rules and the file
// stream underneath.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <sys/stat.h>

#include "addrbook/base/abenv.h"
#include "objdb/neozincfile.h"

namespace {
using namespace objdb_test;
using Bytes = std::vector<uint8_t>;

// Splits a word into four bytes, highest first, so expected file contents don't depend on the
// host's byte order: 1024 (0x400) gives 00 00 04 00.
Bytes BE(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

TEST(DatabaseFile, NewFileHeaderAndFirstRecord) {
  TempDir dir("odb");
  const std::string path = dir / "new.summary";
  CNeoDatabase* db = CreateDatabase(path, 1024, 2000016);
  // The header's 256 bytes count as used before any object exists, which is why the first record
  // below lands at mark 256.
  EXPECT_EQ(db->getLength(), 256u);

  auto* record = new TestRecord;
  record->value = 0xCAFEBABE;
  for (int i = 0; i < 20; ++i) record->payload[i] = static_cast<uint8_t>(i + 1);
  // Reserving space alone fixes the record's mark and ID and moves the database's length and next
  // ID, all before the commit. It takes 32 bytes (256 to 288), while the fields fill 30: 2 flag, 4
  // version, 4 value and 20 payload.
  NeoProtected(db, [&] { record->reserveSpace(); });
  EXPECT_EQ(record->getMark(), 256);
  EXPECT_EQ(record->getID(), 1u);
  EXPECT_EQ(db->getLength(), 288u);
  EXPECT_EQ(db->nextObjectID(), 2u);
  db->commit();
  record->release();
  CloseDatabase(db);

  Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 288u);
  Bytes header;
  // Six words make up the first 24 bytes: the application format at offset 0, the next object ID
  // at 16 and the kit format at 20. HeaderOf below relies on the same offsets.
  for (uint32_t w : {2000016u, 0u, 0u, 0u, 2u, 1024u}) {
    Bytes b = BE(w);
    header.insert(header.end(), b.begin(), b.end());
  }
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 24), header);
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 256), Bytes(232, 0));
  // The record: flag word (leaf, root, busy while writing, added), version
  // 1, then the class's own fields.
  Bytes expected = {0xC2, 0x02, 0, 0, 0, 1, 0xCA, 0xFE, 0xBA, 0xBE};
  for (int i = 0; i < 20; ++i) expected.push_back(static_cast<uint8_t>(i + 1));
  EXPECT_EQ(Bytes(file.begin() + 256, file.begin() + 286), expected);

  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DatabaseFile, ReopenReadsHeaderAndRecord) {
  TempDir dir("odb");
  const std::string path = dir / "again.summary";
  CNeoDatabase* db = CreateDatabase(path);
  auto* record = new TestRecord;
  record->value = 99;
  NeoProtected(db, [&] { record->reserveSpace(); });
  db->commit();
  // The mark has to be saved before the release and close, since it is the only thing that leads
  // back to the record after reopening.
  const int32_t mark = record->getMark();
  record->release();
  CloseDatabase(db);

  int32_t result = -1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(db->appFormatNumber(), 2000016);
  EXPECT_EQ(db->nextObjectID(), 2u);
  EXPECT_EQ(db->kitFormat(), 1024u);
  auto* back = new TestRecord;
  // A blank object is pointed at the saved mark and reads its fields straight from the file
  // stream, with no lookup by ID or index.
  back->setMark(mark);
  NeoProtected(db, [&] { back->readFields(db->fileStream(), kNeoObjectTag); });
  EXPECT_EQ(back->value, 99u);
  // The flag word is stored with its busy and added bits set, as the previous test shows, yet an
  // object just read must count as neither changed nor busy.
  EXPECT_EQ(back->changeKind(), kNeoUnchanged);
  EXPECT_FALSE(back->isBusy());
  back->release();
  CloseDatabase(db);
}

// One row of the opening rules. The kit is compared only when the result is 0, so refused rows
// just carry 0 there.
struct OpenCase {
  const char* name;
  Bytes bytes;
  int32_t result;
  uint32_t kit;
};

// Builds a header that differs from a new file's only in the kit field. The size must be at least
// 24, because the copies write up to that offset without checking.
Bytes HeaderOf(uint32_t kitField, size_t size = 256 + 8) {
  Bytes b(size, 0);
  Bytes app = BE(2000016);
  std::copy(app.begin(), app.end(), b.begin());
  Bytes next = BE(1);
  std::copy(next.begin(), next.end(), b.begin() + 16);
  Bytes kit = BE(kitField);
  std::copy(kit.begin(), kit.end(), b.begin() + 20);
  return b;
}

class OpenRules : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenRules, RefusesOrReads) {
  const OpenCase& c = GetParam();
  TempDir dir("odb");
  const std::string path = dir / "file";
  WriteFile(path, c.bytes);
  // No row expects 7, so a result that was left unset fails the comparison.
  int32_t result = 7;
  CNeoDatabase* db = OpenDatabase(path, &result);
  EXPECT_EQ(result, c.result) << c.name;
  if (result == 0) {
    EXPECT_EQ(db->kitFormat(), c.kit) << c.name;
  }
  CloseDatabase(db);
}

// Length is judged first by the zero-filled rows: 24 bytes are refused, 256 are accepted. A kit
// field of 0 reads as 1024, and 0x03010000 yields its upper half, 0x0301 = 769. The 4242 row is
// long enough and fails on its kit field alone.
INSTANTIATE_TEST_SUITE_P(Files, OpenRules,
                         ::testing::Values(OpenCase{"header only", Bytes(24, 0), -84, 0},
                                           OpenCase{"200 bytes", Bytes(200, 1), -84, 0},
                                           OpenCase{"256 zero bytes", Bytes(256, 0), 0, 1024},
                                           OpenCase{"header alone", HeaderOf(1024, 256), 0, 1024},
                                           OpenCase{"old 769 field", HeaderOf(0x03010000), 0, 769},
                                           OpenCase{"kit 1175", HeaderOf(1175), 0, 1175},
                                           OpenCase{"unknown kit", HeaderOf(4242), -84, 0}));

TEST(FileStream, LengthNamesAndReadOnly) {
  TempDir dir("odb");
  const std::string path = dir / "sub.summary";
  WriteFile(path, Bytes(1000, 5));
  NeoKitSetUp();
  CNeoDatabase db;
  db.setFileName(path.c_str());
  CNeoFileStream* stream = db.fileStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->physicalLength(), 256u);  // not open
  // The copy calls are given no buffer size, so the full path with its terminator has to fit in
  // these 256 bytes.
  char name[256];
  stream->copyFileName(name);
  EXPECT_STREQ(name, "sub.summary");
  stream->copyFullPath(name);
  EXPECT_EQ(std::string(name), path);
  stream->open(O_RDONLY);
  EXPECT_TRUE(stream->isReadOnly());
  EXPECT_EQ(stream->physicalLength(), 1000u);
  EXPECT_EQ(stream->getLength(), 1000u);
  // Reading past the end fills only what the file holds.
  uint8_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // Four bytes remain from 996 to the end at 1000, so buffer[0] to buffer[3] become 5 and the rest
  // keep the 9 they were filled with.
  stream->setMark(996);
  stream->readAt(buffer, 8);
  EXPECT_EQ(buffer[3], 5);
  EXPECT_EQ(buffer[4], 9);
  stream->close();
  // The same stream is opened again with another mode, so read-only must follow the latest open.
  stream->open(O_RDWR);
  EXPECT_FALSE(stream->isReadOnly());
  stream->close();
}

TEST(FileStream, CloseWritesTheBufferAndFailuresAreRaised) {
  TempDir dir("odb");
  const std::string path = dir / "close.summary";
  NeoKitSetUp();
  {
    CNeoDatabase db;
    db.setFileName(path.c_str());
    db.createFile();
    CNeoFileStream* stream = db.fileStream();
    stream->open(O_RDWR);
    // The length set here doesn't size the file on disk: only the four bytes written at 256
    // arrive, so it ends at 260 and not 300.
    stream->setLength(300, false);
    stream->setMark(256);
    stream->writeLong(0x5A5A5A5A, 0);
    EXPECT_TRUE(stream->hasWriteBuffer());
    // Nothing has flushed the buffer explicitly, so the bytes checked below can only come from
    // this close.
    stream->close();
  }
  Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 260u);
  EXPECT_EQ(file[259], 0x5A);

  // A buffered write that cannot reach the file is reported by the close,
  // and the descriptor is closed all the same.
  {
    CNeoDatabase db;
    db.setFileName(path.c_str());
    CNeoFileStream* stream = db.fileStream();
    stream->open(O_RDONLY);
    // The write itself succeeds even though the file is read-only, because it only fills the
    // buffer. EBADF appears when close tries to write it out.
    stream->writeLong(1, 0);
    int16_t code = 0;
    const char* message = nullptr;
    EXPECT_TRUE(NeoCatch([&] { stream->close(); }, &code, &message));
    EXPECT_EQ(code, EBADF);
    EXPECT_STREQ(message, "File write failed!");
    EXPECT_FALSE(stream->isOpen());
  }

  // A file that is not there: the open is refused with its errno and text.
  CNeoDatabase db;
  // The directory "missing" doesn't exist either, so the open fails with ENOENT whatever the mode.
  db.setFileName((dir / "missing/none").c_str());
  int16_t code = 0;
  const char* message = nullptr;
  EXPECT_TRUE(NeoCatch([&] { db.fileStream()->open(O_RDWR); }, &code, &message));
  EXPECT_EQ(code, ENOENT);
  EXPECT_STREQ(message, "File open failed!");
  // The database's own entry point answers the failure without a frame.
  EXPECT_EQ(db.open(O_RDWR), ENOENT);
  EXPECT_EQ(NeoTopFailFrame(), nullptr);
  // A stream without a file is misuse.
  CNeoFileStream bare(nullptr, nullptr);
  // Zero bytes are asked for and the call still raises code 1, so the check for a file doesn't
  // depend on there being anything to read.
  EXPECT_TRUE(NeoCatch([&] { bare.readAt(nullptr, 0); }, &code));
  EXPECT_EQ(code, 1);
}

TEST(ZincFile, CreateReplacesAndNamesSplitAtSlash) {
  TempDir dir("odb");
  const std::string path = dir / "zinc";
  // The 50 bytes are there so that create has something to discard; the file must be empty
  // afterwards.
  WriteFile(path, Bytes(50, 1));
  ab_Env* ev = ab_Env::CurrentEnv();
  NeoZincFile* file = NeoZincFile::create(ev);
  file->SetPathName(path.c_str());
  EXPECT_STREQ(file->GetLeafName(), "zinc");
  EXPECT_TRUE(file->FileExists());
  // The stream has to take its claim before the creator's is released, because create below still
  // uses the file object.
  CNeoFileStream stream(nullptr, file);
  file->ReleaseBoth(nullptr);  // the stream's claim remains
  stream.create();
  EXPECT_EQ(ReadFile(path).size(), 0u);
  NeoZincFile* bare = NeoZincFile::create(ev);
  // With no slash the whole name is the leaf. The name is relative, so FileExists is false only
  // while the working directory has no such file.
  bare->SetFileSpec("plainname");
  EXPECT_STREQ(bare->GetLeafName(), "plainname");
  EXPECT_FALSE(bare->FileExists());
  bare->ReleaseBoth(nullptr);
}

}  // namespace
