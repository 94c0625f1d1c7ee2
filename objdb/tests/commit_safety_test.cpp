// Commit order: records and trees reach the file before the header, so a
// failed or interrupted commit leaves the header of the previous one.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {
using namespace objdb_test;

// A record whose writing fails once armed.
class FailingRecord : public TestRecord {
 public:
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    if (fail) NeoRaiseFailure(-36, "write failed");
    TestRecord::writeFields(stream, tag);
  }
  bool fail = false;
};

std::vector<uint8_t> Header(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  bytes.resize(24);
  return bytes;
}

TEST(CommitSafety, FailedWriteLeavesHeaderOnDisk) {
  TempDir dir("odb");
  const std::string path = dir / "fail";
  CNeoDatabase* db = CreateDatabase(path);
  db->commit();
  const std::vector<uint8_t> before = Header(path);
  auto* good = new TestRecord;
  auto* bad = new FailingRecord;
  NeoProtected(db, [&] {
    for (CNeoPersist* r : {static_cast<CNeoPersist*>(good), static_cast<CNeoPersist*>(bad)}) {
      r->setID(db->nextID());
      r->reserveSpace();
      r->noteChange(kNeoChanged);
    }
  });
  bad->fail = true;
  EXPECT_NE(db->commit(), 0);
  EXPECT_EQ(Header(path), before);
  EXPECT_TRUE(db->hasChanges());
  // Once the cause is gone the same changes commit.
  bad->fail = false;
  EXPECT_EQ(db->commit(), 0);
  EXPECT_NE(Header(path), before);
  good->release();
  bad->release();
  CloseDatabase(db);
}

// The child rewrites every record and adds as many again in one commit; it
// is killed at a random moment. The file must open with the header of the
// old or of the new commit, and every old record must hold its old or new value.
TEST(CommitSafety, KilledCommitLeavesOldOrNewHeader) {
  TempDir dir("odb");
  const std::string base = dir / "base";
  constexpr int kRecords = 3000;
  std::vector<int32_t> marks;
  {
    CNeoDatabase* db = CreateDatabase(base);
    std::vector<TestRecord*> records;
    NeoProtected(db, [&] {
      for (int i = 0; i < kRecords; ++i) {
        auto* r = new TestRecord;
        r->setID(db->nextID());
        r->value = static_cast<uint32_t>(i);
        r->reserveSpace();
        r->noteChange(kNeoChanged);
        records.push_back(r);
        marks.push_back(r->getMark());
      }
    });
    ASSERT_EQ(db->commit(), 0);
    for (TestRecord* r : records) r->release();
    CloseDatabase(db);
  }
  const std::vector<uint8_t> baseBytes = ReadFile(base);
  const std::vector<uint8_t> oldHeader(baseBytes.begin(), baseBytes.begin() + 24);

  std::mt19937 rng(1234);
  int sawOld = 0, sawNew = 0, killed = 0, fullRunMicros = 0;
  std::vector<uint8_t> newHeader;
  for (int round = 0; round < 24; ++round) {
    const std::string path = dir / ("run" + std::to_string(round));
    WriteFile(path, baseBytes);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CNeoDatabase* db = OpenDatabase(path);
      NeoProtected(db, [&] {
        for (int i = 0; i < kRecords; ++i) {
          auto* r = new TestRecord;
          r->setMark(marks[i]);
          r->readFields(db->fileStream(), kNeoObjectTag);
          r->value += 1000000;
          r->noteChange(kNeoChanged);
          auto* added = new TestRecord;
          added->setID(db->nextID());
          added->reserveSpace();
          added->noteChange(kNeoChanged);
        }
      });
      _exit(db->commit() == 0 ? 0 : 3);
    }
    // The first round runs to the end: it gives the new header and how long
    // the child takes; the others are killed at a random moment within that.
    if (round > 0) {
      usleep(std::uniform_int_distribution<int>(0, fullRunMicros)(rng));
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::vector<uint8_t> header = Header(path);
    if (round == 0) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      newHeader = header;
      fullRunMicros = std::max<int>(1000, static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                               std::chrono::steady_clock::now() - started)
                                                               .count()));
    } else if (WIFSIGNALED(status)) {
      ++killed;
    }
    int32_t result = 1;
    CNeoDatabase* db = OpenDatabase(path, &result);
    ASSERT_EQ(result, 0) << "round " << round;
    if (header == oldHeader) ++sawOld;
    else ++sawNew;
    NeoProtected(db, [&] {
      for (int i = 0; i < kRecords; i += 97) {
        auto* r = new TestRecord;
        r->setMark(marks[i]);
        r->readFields(db->fileStream(), kNeoObjectTag);
        EXPECT_TRUE(r->value == static_cast<uint32_t>(i) || r->value == static_cast<uint32_t>(i) + 1000000)
            << "round " << round << " record " << i;
        r->release();
      }
    });
    CloseDatabase(db);
  }
  EXPECT_GT(sawOld + sawNew, 0);
  EXPECT_GT(killed, 0);
  RecordProperty("killed", killed);
  RecordProperty("old_headers", sawOld);
  RecordProperty("new_headers", sawNew);
  EXPECT_NE(newHeader, oldHeader);
  // Every header seen is one of the two.
  for (int round = 0; round < 24; ++round) {
    const std::vector<uint8_t> h = Header(dir / ("run" + std::to_string(round)));
    EXPECT_TRUE(h == oldHeader || h == newHeader) << "round " << round;
  }
}

}  // namespace
