// The rollback journal: what a commit overwrites or cuts off comes back when
// the file is next opened, unless the commit ended the journal.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "addrbook/base/abenv.h"
#include "objdb/neozincfile.h"

namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    objdb_test::WriteFile(path, original);
    file = NeoZincFile::create(ab_Env::CurrentEnv());
    file->SetPathName(path.c_str());
  }
  void TearDown() override { file->ReleaseBoth(nullptr); }
  // Overlapping writes, one past the old end, and a cut below it.
  void scribble() {
    const std::vector<uint8_t> a(100, 0xAA), b(100, 0xBB), c(50, 0xCC);
    ASSERT_EQ(file->WriteAt(10, a.data(), 100), 0);
    ASSERT_EQ(file->WriteAt(60, b.data(), 100), 0);  // half of it already kept
    ASSERT_EQ(file->WriteAt(990, c.data(), 50), 0);  // grows the file
    ASSERT_EQ(file->SetFilePos(500), 0);
    ASSERT_EQ(file->WriteFile(a.data(), 20), 0);
    ASSERT_EQ(file->SetFileLength(700), 0);
  }
  bool journalExists() const { return ::access((path + "-journal").c_str(), F_OK) == 0; }

  objdb_test::TempDir dir{"odbjournal"};
  std::string path = dir / "file";
  std::vector<uint8_t> original = Pattern(1000, 3);
  NeoZincFile* file = nullptr;
};

TEST_F(Journal, UnfinishedCommitIsRolledBackOnOpen) {
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  ASSERT_EQ(file->BeginJournal(), 0);
  scribble();
  ASSERT_EQ(file->CloseFileHandle(), 0);  // as if the process died here
  ASSERT_TRUE(journalExists());
  ASSERT_NE(objdb_test::ReadFile(path), original);

  // Even a reader puts the file back.
  ASSERT_EQ(file->OpenFile(O_RDONLY), 0);
  EXPECT_EQ(objdb_test::ReadFile(path), original);
  EXPECT_FALSE(journalExists());
  ASSERT_EQ(file->CloseFileHandle(), 0);
}

TEST_F(Journal, EndedJournalKeepsTheNewBytes) {
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  ASSERT_EQ(file->BeginJournal(), 0);
  scribble();
  ASSERT_EQ(file->EndJournal(), 0);
  const std::vector<uint8_t> after = objdb_test::ReadFile(path);
  ASSERT_EQ(file->CloseFileHandle(), 0);
  EXPECT_FALSE(journalExists());
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  EXPECT_EQ(objdb_test::ReadFile(path), after);
  EXPECT_EQ(after.size(), 700u);
  ASSERT_EQ(file->CloseFileHandle(), 0);
}

// A record cut short by the crash was never followed by its write; a
// journal left by an earlier file of the name is dropped by a new file.
TEST_F(Journal, TornRecordIsSkippedAndNewFilesDropOldJournals) {
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  ASSERT_EQ(file->BeginJournal(), 0);
  const std::vector<uint8_t> a(40, 0xAA);
  ASSERT_EQ(file->WriteAt(100, a.data(), 40), 0);
  ASSERT_EQ(file->CloseFileHandle(), 0);
  std::vector<uint8_t> journal = objdb_test::ReadFile(path + "-journal");
  const std::vector<uint8_t> torn = {0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3};  // 256 bytes at 0, 3 present
  journal.insert(journal.end(), torn.begin(), torn.end());
  objdb_test::WriteFile(path + "-journal", journal);
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  EXPECT_EQ(objdb_test::ReadFile(path), original);
  ASSERT_EQ(file->CloseFileHandle(), 0);

  objdb_test::WriteFile(path + "-journal", journal);
  ASSERT_EQ(file->CreateFile(), 0);
  EXPECT_FALSE(journalExists());
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  EXPECT_TRUE(objdb_test::ReadFile(path).empty());
  ASSERT_EQ(file->CloseFileHandle(), 0);
}

// The header at the start is rewritten last by every commit: its old bytes
// are on disk with the journal's first sync, before the header is written,
// even when nothing else near it changed.
TEST_F(Journal, HeaderIsKeptByTheFirstSync) {
  original = Pattern(3000, 5);
  objdb_test::WriteFile(path, original);
  ASSERT_EQ(file->OpenFile(O_RDWR), 0);
  ASSERT_EQ(file->BeginJournal(), 0);
  const std::vector<uint8_t> a(40, 0xAA);
  ASSERT_EQ(file->WriteAt(2500, a.data(), 40), 0);
  ASSERT_EQ(file->FlushFile(), 0);
  const std::vector<uint8_t> journal = objdb_test::ReadFile(path + "-journal");
  auto be = [&](size_t at) {
    return uint32_t{journal[at]} << 24 | uint32_t{journal[at + 1]} << 16 | uint32_t{journal[at + 2]} << 8 |
           journal[at + 3];
  };
  bool headerKept = false;
  for (size_t at = 8; at + 8 <= journal.size();) {
    const uint32_t offset = be(at), size = be(at + 4);
    ASSERT_LE(at + 8 + size, journal.size());
    if (offset == 0 && size >= 256)
      headerKept = std::equal(original.begin(), original.begin() + 256, journal.begin() + at + 8);
    at += 8 + size;
  }
  EXPECT_TRUE(headerKept);
  // The header written after that sync comes back with the rest.
  const std::vector<uint8_t> header(24, 0x11);
  ASSERT_EQ(file->WriteAt(0, header.data(), 24), 0);
  ASSERT_EQ(file->CloseFileHandle(), 0);  // as if the process died here
  ASSERT_EQ(file->OpenFile(O_RDONLY), 0);
  EXPECT_EQ(objdb_test::ReadFile(path), original);
  ASSERT_EQ(file->CloseFileHandle(), 0);
}

}  // namespace
