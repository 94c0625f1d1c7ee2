// The database's commit, revert and purge sequences: compaction, the
// application number written with the header, purge modes, revert, naming
// and the document ring.
#include <gtest/gtest.h>
#include "objdb/tests/blob_test_util.h"
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "objdb/neoapp.h"
#include "objdb/neoclass.h"
#include "objdb/neometaclass.h"
#include "objdb/neotransaction.h"

namespace {
using namespace objdb_test;

constexpr int32_t kRecordClass = 88;

class Record : public TestRecord {
 public:
  int32_t classNumber() const override { return kRecordClass; }
};

CNeoPersist* MakeRecord() { return new Record; }

void RegisterRecord() {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kRecordClass)) new CNeoMetaClass(kRecordClass, 1, "CommitRecord", MakeRecord);
}

// Inserts n records valued first, first + 1, ...; answers their ids.
std::vector<NeoID> Insert(CNeoDatabase* db, int n, uint32_t first) {
  std::vector<NeoID> ids;
  for (int i = 0; i < n; ++i) {
    auto* r = new Record;
    r->value = first + static_cast<uint32_t>(i);
    db->insertObject(r);
    ids.push_back(r->getID());
    r->release();
  }
  return ids;
}

// Record id -> (mark, value), read through the class's index.
std::map<NeoID, std::pair<int32_t, uint32_t>> Survey(CNeoDatabase* db, const std::vector<NeoID>& ids) {
  std::map<NeoID, std::pair<int32_t, uint32_t>> out;
  for (NeoID id : ids) {
    auto* r = static_cast<Record*>(db->lookupObject(kRecordClass, id));
    if (!r) continue;
    out[id] = {r->getMark(), r->value};
    r->release();
  }
  return out;
}

int32_t StoredAppNumber(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFile(path);
  return bytes.size() < 4 ? 0 : static_cast<int32_t>(NeoGetBE32(bytes.data()));
}

// Each test has the record class registered and a directory of its own.
class CommitSequence : public ::testing::Test {
 protected:
  void SetUp() override { RegisterRecord(); }
  TempDir dir_{"odbc"};
};

TEST_F(CommitSequence, CompactionMovesRecordsDownAndShrinksTheFile) {
  const std::string path = dir_ / "compact";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 120, 1000);
  ASSERT_EQ(db->commit(), 0);
  // The first half goes: its space lies below every record that stays.
  for (size_t i = 0; i < 60; ++i) {
    CNeoPersist* r = db->lookupObject(kRecordClass, ids[i]);
    ASSERT_NE(r, nullptr);
    db->removeObject(r);
    r->release();
  }
  ASSERT_EQ(db->commit(), 0);
  ASSERT_NE(db->freeListMark(), 0u) << "no free space to compact into";
  const std::vector<NeoID> kept(ids.begin() + 60, ids.end());
  const auto before = Survey(db, kept);
  ASSERT_EQ(before.size(), 60u);
  const size_t sizeBefore = ReadFile(path).size();

  // A plain commit moves nothing.
  ASSERT_EQ(db->commit(false), 0);
  EXPECT_EQ(Survey(db, kept), before);

  ASSERT_EQ(db->commit(true), 0);
  const auto after = Survey(db, kept);
  int moved = 0;
  for (const auto& [id, markValue] : after) {
    EXPECT_EQ(markValue.second, before.at(id).second);
    EXPECT_LE(markValue.first, before.at(id).first);
    if (markValue.first < before.at(id).first) ++moved;
  }
  EXPECT_GT(moved, 0);
  const size_t sizeAfter = ReadFile(path).size();
  EXPECT_LT(sizeAfter, sizeBefore);
  EXPECT_EQ(sizeAfter, db->getLength());
  CloseDatabase(db);

  // The moved records, their index and the free space read back whole.
  db = OpenDatabase(path);
  EXPECT_EQ(db->objectCount(kRecordClass, false), 60);
  const auto reopened = Survey(db, kept);
  EXPECT_EQ(reopened, after);
  // New records take what free space is left before the file grows.
  Insert(db, 5, 5000);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->objectCount(kRecordClass, false), 65);
  CloseDatabase(db);
}

class Compaction : public ::testing::TestWithParam<int32_t> {};

// Holes all through the file, several index leaves and free-space leaves;
// a small budget makes purges drop what the compaction already wrote.
TEST_P(Compaction, ScatteredHolesCloseAndEverythingReadsBack) {
  RegisterRecord();
  if (GetParam()) NeoSetMemoryBudget(GetParam());
  TempDir dir("odbc");
  const std::string path = dir / "scattered";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 3000, 0);
  ASSERT_EQ(db->commit(), 0);
  std::vector<NeoID> kept;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % 3 == 0) {
      kept.push_back(ids[i]);
      continue;
    }
    CNeoPersist* r = db->lookupObject(kRecordClass, ids[i]);
    ASSERT_NE(r, nullptr);
    db->removeObject(r);
    r->release();
  }
  ASSERT_EQ(db->commit(), 0);
  const size_t sizeBefore = ReadFile(path).size();
  std::map<NeoID, uint32_t> values;
  for (const auto& [id, markValue] : Survey(db, kept)) values[id] = markValue.second;
  ASSERT_EQ(values.size(), kept.size());

  ASSERT_EQ(db->commit(true), 0);
  EXPECT_FALSE(db->hasChanges());
  const size_t sizeAfter = ReadFile(path).size();
  EXPECT_LT(sizeAfter, sizeBefore * 2 / 3);
  CloseDatabase(db);

  int32_t result = 1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(db->objectCount(kRecordClass, false), static_cast<int32_t>(kept.size()));
  const auto reopened = Survey(db, kept);
  ASSERT_EQ(reopened.size(), kept.size());
  for (const auto& [id, markValue] : reopened) {
    EXPECT_EQ(markValue.second, values.at(id)) << id;
    EXPECT_LT(static_cast<size_t>(markValue.first), sizeAfter);
  }
  // The free space left is consistent: new records never land on old ones.
  const std::vector<NeoID> more = Insert(db, 500, 90000);
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  db = OpenDatabase(path);
  for (const auto& [id, markValue] : Survey(db, kept)) EXPECT_EQ(markValue.second, values.at(id)) << id;
  const auto added = Survey(db, more);
  ASSERT_EQ(added.size(), more.size());
  for (size_t i = 0; i < more.size(); ++i) EXPECT_EQ(added.at(more[i]).second, 90000u + i);
  CloseDatabase(db);
}

INSTANTIATE_TEST_SUITE_P(Budgets, Compaction, ::testing::Values(0, 256 * 1024));

// Blobs not loaded when the compaction runs are read from the old file and
// reach the new one; holes left by removed blobs close.
TEST_F(CommitSequence, CompactionCarriesBlobsNotLoaded) {
  TempDir dir("odbc");
  const std::string path = dir / "blobs";
  std::vector<NeoID> ids;
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (int i = 0; i < 40; ++i) {
      CNeoBlob* b = StoreBlob(db, std::string(100 + i, static_cast<char>('a' + i % 26)));
      ids.push_back(b->getID());
      b->release();
    }
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  for (size_t i = 0; i < ids.size(); i += 2) {
    CNeoBlob* b = LookupBlob(db, ids[i]);
    ASSERT_NE(b, nullptr);
    db->removeObject(b);
    b->release();
  }
  ASSERT_EQ(db->commit(), 0);
  const size_t before = ReadFile(path).size();
  ASSERT_EQ(db->commit(true), 0);
  EXPECT_LT(ReadFile(path).size(), before);
  CloseDatabase(db);
  db = OpenDatabase(path);
  for (size_t i = 1; i < ids.size(); i += 2) {
    CNeoBlob* b = LookupBlob(db, ids[i]);
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(Text(b), std::string(100 + i, static_cast<char>('a' + i % 26))) << i;
    b->release();
  }
  CloseDatabase(db);
}

// A record that, as it is written, changes another record: that change
// comes while the database commits, so it is not recorded.
class Toucher : public Record {
 public:
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    Record::writeFields(stream, tag);
    if (touched) {
      touched->value = 4321;
      touched->noteChange(kNeoChanged);
      touched = nullptr;
    }
  }
  Record* touched = nullptr;
};

// Objects left changed outside the record of changes (with no database
// current, or changed while the database commits) are still written by the
// commit that follows, although commits of recorded changes alone leave
// the objects out of their walk of the trees.
TEST_F(CommitSequence, ChangesOutsideTheRecordReachTheFile) {
  const std::string path = dir_ / "unrecorded";
  CNeoDatabase* db = CreateDatabase(path);
  std::vector<NeoID> ids = Insert(db, 200, 0);
  auto* toucher = new Toucher;
  db->insertObject(toucher);
  ids.push_back(toucher->getID());
  ASSERT_EQ(db->commit(), 0);
  // The value of record i as a copy of the file holds it.
  auto onDisk = [&](size_t i) -> uint32_t {
    const std::string copy = dir_ / "copy";
    WriteFile(copy, ReadFile(path));
    CNeoDatabase* other = OpenDatabase(copy);
    const auto values = Survey(other, {ids[i]});
    CloseDatabase(other);
    NeoMakeDatabaseCurrent(db);
    return values.empty() ? 0xFFFFFFFFu : values.begin()->second.second;
  };
  // Recorded changes only: the walk may leave the objects out.
  auto* plain = static_cast<Record*>(db->lookupObject(kRecordClass, ids[3]));
  NeoProtected(db, [&] {
    plain->value = 333;
    plain->noteChange(kNeoChanged);
  });
  plain->release();
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(onDisk(3), 333u);
  // Changed with no database current.
  auto* loose = static_cast<Record*>(db->lookupObject(kRecordClass, ids[10]));
  NeoMakeDatabaseCurrent(nullptr);
  loose->value = 1010;
  loose->noteChange(kNeoChanged);
  loose->release();
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(onDisk(10), 1010u);
  // Changed while the database commits.
  toucher->touched = static_cast<Record*>(db->lookupObject(kRecordClass, ids[20]));
  toucher->touched->release();  // still held by its leaf
  NeoProtected(db, [&] { toucher->noteChange(kNeoChanged); });
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(onDisk(20), 4321u);
  EXPECT_EQ(onDisk(21), 21u);
  toucher->release();
  CloseDatabase(db);
}

// A record that, as it is written, limits the file to end at its own block,
// so that the held bytes from there on fail to reach the file, as on a disk
// that fills up in the middle of a commit.
std::optional<FileSizeLimit> gLimit;
class Limiting : public Record {
 public:
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    Record::writeFields(stream, tag);
    if (armed) gLimit.emplace(static_cast<rlim_t>(getMark()));
    armed = false;
  }
  bool armed = false;
};

// Bytes a commit gathered but could not write are not lost with the failure:
// the objects they came from count as written, so the next commit, once the
// file can grow, must still bring them to the file.
TEST_F(CommitSequence, BytesThatFailedToReachTheFileAreWrittenByTheNextCommit) {
  const std::string path = dir_ / "fills";
  CNeoDatabase* db = CreateDatabase(path);
  ASSERT_EQ(db->commit(), 0);
  // Far more than one batch of held writes on either side of the limit.
  std::vector<NeoID> ids = Insert(db, 30000, 0);
  auto* limiting = new Limiting;
  limiting->value = 777777;
  limiting->armed = true;
  db->insertObject(limiting);
  ids.push_back(limiting->getID());
  limiting->release();
  const std::vector<NeoID> after = Insert(db, 60000, 30000);
  ids.insert(ids.end(), after.begin(), after.end());
  EXPECT_NE(db->commit(), 0);
  ASSERT_TRUE(gLimit.has_value());
  gLimit.reset();
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  int32_t result = 1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(db->objectCount(kRecordClass, false), static_cast<int32_t>(ids.size()));
  const auto values = Survey(db, ids);
  ASSERT_EQ(values.size(), ids.size());
  size_t wrong = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint32_t want = i < 30000 ? static_cast<uint32_t>(i) : i == 30000 ? 777777u : static_cast<uint32_t>(i - 1);
    if (values.at(ids[i]).second != want) ++wrong;
  }
  EXPECT_EQ(wrong, 0u);
  CloseDatabase(db);
}

// A commit that cannot write all of its journal, on a file limited to a few
// kilobytes: what it gathered is written later, and a crash after that
// still rolls back to the last commit, since the journal kept whole records
// and the ones that failed went after them; once the file may grow the same
// changes commit.
TEST_F(CommitSequence, CommitFailingInItsJournalLeavesAJournalThatRollsBack) {
  const std::string path = dir_ / "journal";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 3000, 0);
  ASSERT_EQ(db->commit(), 0);
  for (NeoID id : ids) {
    auto* r = static_cast<Record*>(db->lookupObject(kRecordClass, id));
    NeoProtected(db, [&] {
      r->value += 100000;
      r->noteChange(kNeoChanged);
    });
    r->release();
  }
  {
    FileSizeLimit limit(6000);
    EXPECT_NE(db->commit(), 0);
  }
  // What the commit gathered reaches the file without a header, and then
  // the state a crash would leave is taken.
  NeoProtected(db, [&] { db->flush(true); });
  WriteFile(dir_ / "crashed", ReadFile(path));
  WriteFile(dir_ / "crashed-journal", ReadFile(path + "-journal"));
  ASSERT_FALSE(ReadFile(dir_ / "crashed-journal").empty());
  int32_t result = 1;
  CNeoDatabase* crashed = OpenDatabase(dir_ / "crashed", &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(crashed->objectCount(kRecordClass, false), 3000);
  const auto before = Survey(crashed, ids);
  ASSERT_EQ(before.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(before.at(ids[i]).second, i) << i;
  CloseDatabase(crashed);
  NeoMakeDatabaseCurrent(db);
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  db = OpenDatabase(path);
  const auto after = Survey(db, ids);
  ASSERT_EQ(after.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(after.at(ids[i]).second, i + 100000) << i;
  CloseDatabase(db);
}

// A record whose writing fails once armed; it is unchanged, so only the
// compaction's rewrite of everything writes it.
class FailingRecord : public Record {
 public:
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    if (fail) NeoRaiseFailure(-36, "write failed");
    Record::writeFields(stream, tag);
  }
  bool fail = false;
};

// The compaction is written to a file of its own that replaces the old one
// when complete: a failure on the way leaves the file as the commit of the
// pending changes made it, and the database goes on with that file.
TEST_F(CommitSequence, FailedCompactionLeavesTheCommittedFile) {
  const std::string path = dir_ / "failing";
  CNeoDatabase* db = CreateDatabase(path);
  std::vector<NeoID> ids = Insert(db, 100, 0);
  auto* failing = new FailingRecord;
  failing->value = 4242;
  db->insertObject(failing);  // held here as well, so never read afresh
  ids.push_back(failing->getID());
  ASSERT_EQ(db->commit(), 0);
  for (size_t i = 0; i < 50; ++i) {
    CNeoPersist* r = db->lookupObject(kRecordClass, ids[i]);
    db->removeObject(r);
    r->release();
  }
  const std::vector<NeoID> kept(ids.begin() + 50, ids.end());
  // A pending change, which the failed compaction must not lose.
  auto* changed = static_cast<Record*>(db->lookupObject(kRecordClass, ids[60]));
  NeoProtected(db, [&] {
    changed->value = 6060;
    changed->noteChange(kNeoChanged);
  });
  changed->release();
  failing->fail = true;
  EXPECT_NE(db->commit(true), 0);
  failing->fail = false;
  EXPECT_TRUE(ReadFile(path + "~").empty());
  const std::vector<uint8_t> committed = ReadFile(path);
  const auto values = Survey(db, kept);
  ASSERT_EQ(values.size(), kept.size());
  EXPECT_EQ(values.at(ids[60]).second, 6060u);
  EXPECT_EQ(values.at(failing->getID()).second, 4242u);
  EXPECT_FALSE(db->hasChanges());
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(ReadFile(path), committed);
  // Once the cause is gone the compaction goes through.
  ASSERT_EQ(db->commit(true), 0);
  EXPECT_LT(ReadFile(path).size(), committed.size());
  failing->release();
  CloseDatabase(db);
  db = OpenDatabase(path);
  const auto reopened = Survey(db, kept);
  ASSERT_EQ(reopened.size(), kept.size());
  for (const auto& [id, markValue] : reopened) EXPECT_EQ(markValue.second, values.at(id).second) << id;
  CloseDatabase(db);
}

std::vector<uint8_t> HeaderOf(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  bytes.resize(24);
  return bytes;
}

TEST_F(CommitSequence, CommitThatCannotGrowTheFileFailsAndKeepsEverything) {
  const std::string path = dir_ / "full";
  CNeoDatabase* db = CreateDatabase(path);
  std::vector<NeoID> ids = Insert(db, 100, 0);
  ASSERT_EQ(db->commit(), 0);
  const std::vector<uint8_t> header = HeaderOf(path);
  const size_t size = ReadFile(path).size();
  const std::vector<NeoID> added = Insert(db, 1500, 5000);
  auto* changed = static_cast<Record*>(db->lookupObject(kRecordClass, ids[7]));
  NeoProtected(db, [&] {
    changed->value = 777;
    changed->noteChange(kNeoChanged);
  });
  changed->release();
  {
    FileSizeLimit limit(size + 4096);
    EXPECT_NE(db->commit(), 0);
  }
  EXPECT_EQ(HeaderOf(path), header);
  EXPECT_TRUE(db->hasChanges());
  {
    // What is on disk still opens as the previous commit.
    const std::string copy = dir_ / "copy";
    WriteFile(copy, ReadFile(path));
    int32_t result = 1;
    CNeoDatabase* before = OpenDatabase(copy, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(Survey(before, ids).size(), ids.size());
    EXPECT_TRUE(Survey(before, added).empty());
    CloseDatabase(before);
  }
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  db = OpenDatabase(path);
  ids.insert(ids.end(), added.begin(), added.end());
  const auto values = Survey(db, ids);
  ASSERT_EQ(values.size(), ids.size());
  EXPECT_EQ(values.at(ids[7]).second, 777u);
  EXPECT_EQ(values.at(added.back()).second, 5000u + 1499u);
  CloseDatabase(db);
}

TEST_F(CommitSequence, CompactionThatCannotWriteItsFileLeavesTheDatabase) {
  const std::string path = dir_ / "compact";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 600, 0);
  ASSERT_EQ(db->commit(), 0);
  for (size_t i = 0; i < ids.size(); i += 2) {
    CNeoPersist* r = db->lookupObject(kRecordClass, ids[i]);
    db->removeObject(r);
    r->release();
  }
  ASSERT_EQ(db->commit(), 0);
  std::vector<NeoID> kept;
  for (size_t i = 1; i < ids.size(); i += 2) kept.push_back(ids[i]);
  const std::vector<uint8_t> committed = ReadFile(path);
  {
    FileSizeLimit limit(committed.size() / 4);
    EXPECT_NE(db->commit(true), 0);
  }
  EXPECT_EQ(ReadFile(path), committed);
  EXPECT_TRUE(ReadFile(path + "~").empty());
  EXPECT_EQ(Survey(db, kept).size(), kept.size());
  Insert(db, 10, 9000);
  ASSERT_EQ(db->commit(true), 0);
  EXPECT_LT(ReadFile(path).size(), committed.size());
  CloseDatabase(db);
  db = OpenDatabase(path);
  const auto values = Survey(db, kept);
  ASSERT_EQ(values.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(values.at(kept[i]).second, 2 * i + 1);
  CloseDatabase(db);
}

// A compaction killed at any moment: the file opens with every record it
// held, compacted or not.
TEST_F(CommitSequence, KilledCompactionLeavesAWholeFile) {
  const std::string base = dir_ / "base";
  std::vector<NeoID> kept;
  {
    CNeoDatabase* db = CreateDatabase(base);
    const std::vector<NeoID> ids = Insert(db, 3000, 0);
    ASSERT_EQ(db->commit(), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i % 3 == 1) {
        kept.push_back(ids[i]);
        continue;
      }
      CNeoPersist* r = db->lookupObject(kRecordClass, ids[i]);
      db->removeObject(r);
      r->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  const std::vector<uint8_t> baseBytes = ReadFile(base);
  std::mt19937 rng(99);
  int fullRun = 0, killed = 0, compacted = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir_ / ("run" + std::to_string(round));
    WriteFile(path, baseBytes);
    bool wasKilled = false;
    const int took = RunChild(
        [&] {
          CNeoDatabase* db = OpenDatabase(path);
          return db->commit(true) == 0 ? 0 : 3;
        },
        round == 0 ? -1 : std::uniform_int_distribution<int>(0, fullRun)(rng), &wasKilled);
    ASSERT_GE(took, 0);
    if (round == 0) fullRun = std::max(took, 1000);
    if (wasKilled) ++killed;
    if (ReadFile(path).size() < baseBytes.size()) ++compacted;
    int32_t result = 1;
    CNeoDatabase* db = OpenDatabase(path, &result);
    ASSERT_EQ(result, 0);
    const auto values = Survey(db, kept);
    ASSERT_EQ(values.size(), kept.size());
    for (size_t i = 0; i < kept.size(); i += 37) EXPECT_EQ(values.at(kept[i]).second, 3 * i + 1);
    EXPECT_EQ(db->objectCount(kRecordClass, false), static_cast<int32_t>(kept.size()));
    CloseDatabase(db);
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(compacted, 0);
}

TEST_F(CommitSequence, ReadOnlyDatabaseCommitsNothing) {
  const std::string path = dir_ / "readonly";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 30, 0);
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  const std::vector<uint8_t> disk = ReadFile(path);
  db = new CNeoDatabase();
  db->setFileName(path.c_str());
  ASSERT_EQ(db->open(O_RDONLY), 0);
  auto* r = static_cast<Record*>(db->lookupObject(kRecordClass, ids[4]));
  ASSERT_NE(r, nullptr);
  NeoProtected(db, [&] {
    r->value = 4444;
    r->noteChange(kNeoChanged);
  });
  r->release();
  for (bool compact : {false, true}) EXPECT_EQ(db->commit(compact), 0);
  EXPECT_TRUE(db->hasChanges());
  EXPECT_EQ(ReadFile(path), disk);
  CloseDatabase(db);
  EXPECT_EQ(ReadFile(path), disk);
}

// A database committed without records is its header alone (256 bytes);
// opening it reads that header.
TEST_F(CommitSequence, HeaderOnlyFileOpensWithItsHeader) {
  NeoKitSetUp();
  TempDir dir("odbc");
  const std::string path = dir / "empty";
  CNeoDatabase* db = CreateDatabase(path, 1024, 2000016);
  db->nextID();
  db->nextID();
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  ASSERT_EQ(ReadFile(path).size(), static_cast<size_t>(kNeoHeaderSize));
  const std::vector<uint8_t> disk = ReadFile(path);
  int32_t result = 1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(db->appFormatNumber(), 2000016);
  EXPECT_EQ(db->nextObjectID(), 3u);
  EXPECT_EQ(db->nextID(), 3u);
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  EXPECT_EQ(StoredAppNumber(path), 2000016);
}

// A commit of changed, added and removed indexed records killed at any
// moment: the file opens, and every record that the commit left alone
// reads back through the index.
TEST_F(CommitSequence, KilledIndexedCommitLeavesTheUntouchedRecords) {
  const std::string base = dir_ / "base";
  std::vector<NeoID> ids;
  {
    CNeoDatabase* db = CreateDatabase(base);
    ids = Insert(db, 3000, 0);
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  const std::vector<uint8_t> baseBytes = ReadFile(base);
  std::mt19937 rng(5);
  int fullRun = 0, killed = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir_ / ("run" + std::to_string(round));
    WriteFile(path, baseBytes);
    bool wasKilled = false;
    const int took = RunChild(
        [&] {
          CNeoDatabase* db = OpenDatabase(path);
          for (size_t i = 0; i < ids.size(); i += 3) {
            CNeoPersist* r = db->lookupObject(kRecordClass, ids[i]);
            if (i % 2) {
              db->removeObject(r);
            } else {
              NeoProtected(db, [&] {
                static_cast<Record*>(r)->value += 100000;
                r->noteChange(kNeoChanged);
              });
            }
            r->release();
          }
          Insert(db, 2000, 50000);
          return db->commit() == 0 ? 0 : 3;
        },
        round == 0 ? -1 : std::uniform_int_distribution<int>(0, fullRun)(rng), &wasKilled);
    ASSERT_GE(took, 0);
    if (round == 0) fullRun = std::max(took, 1000);
    if (wasKilled) ++killed;
    int32_t result = 1;
    CNeoDatabase* db = OpenDatabase(path, &result);
    ASSERT_EQ(result, 0);
    std::vector<NeoID> untouched;
    for (size_t i = 0; i < ids.size(); ++i)
      if (i % 3) untouched.push_back(ids[i]);
    const auto values = Survey(db, untouched);
    EXPECT_EQ(values.size(), untouched.size());
    CloseDatabase(db);
  }
  EXPECT_GT(killed, 0);
}

// A commit of changed records alone rewrites their blocks (and at most the
// header) and no other byte of the file.
TEST_F(CommitSequence, CommitOfChangedRecordsWritesOnlyTheirBlocks) {
  const std::string path = dir_ / "changed";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 50, 0);
  ASSERT_EQ(db->commit(), 0);
  const std::vector<uint8_t> before = ReadFile(path);
  std::vector<std::pair<size_t, size_t>> blocks = {{0, 24}};
  for (size_t i : {3u, 40u}) {
    auto* r = static_cast<Record*>(db->lookupObject(kRecordClass, ids[i]));
    NeoProtected(db, [&] {
      r->value = 90000 + static_cast<uint32_t>(i);
      r->noteChange(kNeoChanged);
    });
    blocks.emplace_back(static_cast<size_t>(r->getMark()), static_cast<size_t>(r->getMark()) + 32);
    r->release();
  }
  EXPECT_EQ(db->changeCount(), 2);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->changeCount(), 0);
  const std::vector<uint8_t> after = ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  size_t changed = 0;
  for (size_t at = 0; at < after.size(); ++at) {
    if (after[at] == before[at]) continue;
    ++changed;
    const bool inBlock =
        std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return at >= b.first && at < b.second; });
    EXPECT_TRUE(inBlock) << "byte " << at;
  }
  EXPECT_GT(changed, 0u);
  CloseDatabase(db);
}

TEST_F(CommitSequence, CompactionWithoutFreeSpaceWritesAsUsual) {
  const std::string path = dir_ / "nofree";
  CNeoDatabase* db = CreateDatabase(path);
  const std::vector<NeoID> ids = Insert(db, 10, 1);
  ASSERT_EQ(db->freeListMark(), 0u);
  ASSERT_EQ(db->commit(true), 0);
  EXPECT_FALSE(db->hasChanges());
  const auto written = Survey(db, ids);
  CloseDatabase(db);
  db = OpenDatabase(path);
  EXPECT_EQ(Survey(db, ids), written);
  CloseDatabase(db);
}

// The number set after opening is the one the header carries; the shared
// format of the old number keeps its own.
TEST_F(CommitSequence, ApplicationNumberSetAfterOpenIsWritten) {
  struct Case {
    uint32_t kit;
    int32_t created, set;
  } cases[] = {{1024, 4000000, 4000001}, {1175, 1000009, 1000008}, {1024, 2000016, 2000016}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    TempDir dir("odbc");
    const std::string path = dir / "number";
    CNeoDatabase* db = CreateDatabase(path, c.kit, c.created);
    // A file of just its header reads as defaults; one record makes it more.
    auto* r = new TestRecord;
    NeoProtected(db, [&] { r->reserveSpace(); });
    r->release();
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
    db = OpenDatabase(path);
    db->setAppFormatNumber(c.set);
    ASSERT_EQ(db->commit(), 0);
    EXPECT_EQ(StoredAppNumber(path), c.set);
    EXPECT_EQ(db->getOutputFormat()->kitFormat(), c.kit);
    EXPECT_EQ(NeoKitFormat(c.kit, c.created)->appNumber(), c.created);
    CloseDatabase(db);
    int32_t result = 1;
    db = OpenDatabase(path, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(db->appFormatNumber(), c.set);
    CloseDatabase(db);
  }
}

// A summary converted on open is written with the output format's number.
TEST_F(CommitSequence, ConvertedSummaryIsWrittenWithTheNewNumber) {
  NeoKitSetUp();
  CVellumoApp app;
  TempDir dir("odbc");
  const std::string path = dir / "summary";
  {
    CNeoDatabase* db = CreateDatabase(path, 1024, 2000016);
    auto* r = new TestRecord;
    NeoProtected(db, [&] { r->reserveSpace(); });
    ASSERT_EQ(db->commit(), 0);
    r->release();
    CloseDatabase(db);
  }
  std::vector<uint8_t> bytes = ReadFile(path);
  NeoPutBE32(bytes.data(), 2000010);
  WriteFile(path, bytes);
  CVellumoDatabase db;
  db.setFileName(path.c_str());
  ASSERT_EQ(db.open(O_RDWR), 0);
  EXPECT_EQ(db.appFormatNumber(), 2000016);
  ASSERT_EQ(db.commit(), 0);
  EXPECT_EQ(StoredAppNumber(path), 2000016);
  db.close(false);
  NeoMakeDatabaseCurrent(nullptr);
}

// Modes 1, and 2 after more than three futile purges, commit before
// purging: the changed records become clean and reach the file.
TEST_F(CommitSequence, PurgeModesDecideWhetherAPurgeCommits) {
  RegisterRecord();
  struct Case {
    int16_t mode, futile;
    bool commits;
  } cases[] = {{0, 9, false}, {1, 0, true}, {2, 3, false}, {2, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " futile " << c.futile);
    TempDir dir("odbc");
    const std::string path = dir / "purge";
    CNeoDatabase* db = CreateDatabase(path);
    const std::vector<NeoID> ids = Insert(db, 40, 0);
    ASSERT_EQ(db->commit(), 0);
    for (NeoID id : ids) {
      auto* r = static_cast<Record*>(db->lookupObject(kRecordClass, id));
      NeoProtected(db, [&] {
        r->value += 100;
        r->noteChange(kNeoChanged);
      });
      r->release();
    }
    ASSERT_TRUE(db->hasChanges());
    db->setPurgeMode(c.mode);
    NeoMemory().futilePurges = c.futile;
    int32_t bytes = 10;
    db->purge(&bytes);
    NeoMemory().futilePurges = 0;
    EXPECT_EQ(bytes, 65536);
    EXPECT_EQ(db->hasChanges(), !c.commits);
    db->setPurgeMode(0);
    // What is on disk now, without a commit of this database.
    auto* reader = OpenDatabase(path);
    const auto disk = Survey(reader, ids);
    CloseDatabase(reader);
    ASSERT_EQ(disk.size(), ids.size());
    for (const auto& [id, markValue] : disk) EXPECT_EQ(markValue.second >= 100, c.commits) << id;
    NeoMakeDatabaseCurrent(db);
    CloseDatabase(db);
  }
}

// The answer says whether memory in use fell by the request (at least
// 65536 bytes), and clean records go to make room.
TEST_F(CommitSequence, PurgeAnswersWhetherTheRequestWasFreed) {
  for (int n : {10, 3000}) {
    SCOPED_TRACE(n);
    CNeoDatabase* db = CreateDatabase(dir_ / ("answer" + std::to_string(n)));
    const std::vector<NeoID> ids = Insert(db, n, 0);
    ASSERT_EQ(db->commit(), 0);
    // Every record loaded and clean, held only by its leaf.
    EXPECT_EQ(Survey(db, ids).size(), ids.size());
    const int32_t before = NeoMemory().inUse;
    NeoMemory().inUseBeforePurge = before;
    int32_t bytes = 1;
    const bool freed = db->purge(&bytes);
    EXPECT_EQ(freed, before - NeoMemory().inUse >= 65536);
    EXPECT_EQ(freed, n == 3000);
    // What went is read again when needed.
    EXPECT_EQ(Survey(db, ids).size(), ids.size());
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
}

// Reverting forgets what was allocated and changed since the last commit:
// the length, the next id and the header come from the file again. Without
// a transaction the roots go and are read again.
TEST_F(CommitSequence, RevertRestoresLengthHeaderAndRecords) {
  RegisterRecord();
  for (bool withTransaction : {false, true}) {
    SCOPED_TRACE(withTransaction);
    TempDir dir("odbc");
    const std::string path = dir / "revert";
    CNeoDatabase* db = CreateDatabase(path);
    const std::vector<NeoID> ids = Insert(db, 20, 0);
    ASSERT_EQ(db->commit(), 0);
    const NeoMark length = db->getLength();
    const NeoID next = db->nextObjectID();
    const std::vector<uint8_t> disk = ReadFile(path);
    auto* held = static_cast<Record*>(db->lookupObject(kRecordClass, ids[3]));
    ASSERT_NE(held, nullptr);
    auto* loose = new TestRecord;
    NeoProtected(db, [&] {
      db->nextID();
      db->setAppFormatNumber(2000001);
      if (!withTransaction) return;
      held->value = 777;
      held->noteChange(kNeoChanged);
      loose->reserveSpace();  // space and an id taken
    });
    // New records: their index leaves and the class table change too.
    if (withTransaction) Insert(db, 50, 500);
    ASSERT_EQ(db->topTransaction() != nullptr, withTransaction);
    ASSERT_GT(db->nextObjectID(), next);
    if (withTransaction) {
      ASSERT_GT(db->getLength(), length);
      db->revert(0, db->topTransaction());
      EXPECT_EQ(held->value, 3u);  // re-read: it has another holder
      EXPECT_EQ(loose->getMark(), 0);
    } else {
      db->revert();
      EXPECT_EQ(db->classTableRootLoaded(), nullptr);
    }
    EXPECT_EQ(db->getLength(), length);
    EXPECT_EQ(db->nextObjectID(), next);
    EXPECT_EQ(db->appFormatNumber(), 2000016);
    EXPECT_FALSE(db->hasChanges());
    EXPECT_EQ(db->changeCount(), 0);
    loose->release();
    held->release();
    EXPECT_EQ(db->objectCount(kRecordClass, false), 20);
    // Nothing of what was reverted reaches the file.
    ASSERT_EQ(db->commit(), 0);
    EXPECT_EQ(ReadFile(path), disk);
    const auto values = Survey(db, ids);
    ASSERT_EQ(values.size(), ids.size());
    EXPECT_EQ(values.at(ids[3]).second, 3u);
    CloseDatabase(db);
  }
}

// A database never committed reverts to an empty file of its own number.
TEST_F(CommitSequence, RevertOfANewFileKeepsItsNumber) {
  TempDir dir("odbc");
  CNeoDatabase* db = CreateDatabase(dir / "new", 1024, 2000016);
  NeoProtected(db, [&] { db->nextID(); });
  db->revert();
  EXPECT_EQ(db->getLength(), kNeoHeaderSize);
  EXPECT_EQ(db->appFormatNumber(), 2000016);
  EXPECT_EQ(db->nextObjectID(), 1u);
  CloseDatabase(db);
}

TEST_F(CommitSequence, FileSpecIgnoresCaseAndFileNameDoesNot) {
  NeoKitSetUp();
  TempDir dir("odbc");
  const std::string path = dir / "Book";
  const std::string upper = dir / "BOOK";
  char full[256];
  {
    CNeoDatabase db;
    db.setFileName(path.c_str());
    db.setFileSpec(upper.c_str());
    db.copyFullPath(full);
    EXPECT_EQ(std::string(full), path);
    db.setFileName(upper.c_str());
    db.copyFullPath(full);
    EXPECT_EQ(std::string(full), upper);
  }
  // While open, only a name that differs beyond case gets a new file.
  CNeoDatabase* db = CreateDatabase(path);
  db->setFileSpec(upper.c_str());
  EXPECT_EQ(db->alternateStream(), nullptr);
  db->setFileSpec((dir / "Other").c_str());
  EXPECT_NE(db->alternateStream(), nullptr);
  CloseDatabase(db);
}

// Without a format on any stream the application object decides: an old
// address book is written as 1000004.
TEST_F(CommitSequence, OutputFormatWithoutStreamsComesFromTheApplication) {
  NeoKitSetUp();
  TempDir dir("odbc");
  CVellumoDatabase db;
  db.setFileName((dir / "book").c_str());
  db.setAppFormatNumber(1000003);
  {
    CVellumoApp app;
    CNeoFormat* format = db.getOutputFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->appNumber(), 1000004);
    EXPECT_EQ(format->kitFormat(), 1024u);
    db.setAppFormatNumber(1500000);  // no client takes it
    EXPECT_EQ(db.getOutputFormat(), nullptr);
  }
  NeoMakeDatabaseCurrent(nullptr);
}

class TestDoc : public CNeoDoc {
 public:
  explicit TestDoc(CNeoDatabase* db) : fDb(db) {}
  CNeoDatabase* database() const override { return fDb; }
  CNeoDatabase* fDb;
};

TEST_F(CommitSequence, DocumentRingOrdersNewestFirstAndBringsToFront) {
  CNeoDatabase* a = CreateDatabase(dir_ / "a");
  CNeoDatabase* b = CreateDatabase(dir_ / "b");
  CNeoDatabase closed;
  closed.setFileName((dir_ / "c").c_str());
  ASSERT_EQ(CNeoDoc::head(), nullptr);
  {
    TestDoc docA(a), docB(b), docC(&closed);
    EXPECT_EQ(docB.serial(), docA.serial() + 1);
    EXPECT_EQ(CNeoDoc::head(), &docC);
    EXPECT_EQ(CNeoDoc::nth(1), &docB);
    EXPECT_EQ(CNeoDoc::nth(2), &docA);
    EXPECT_EQ(CNeoDoc::nth(3), nullptr);
    EXPECT_EQ(CNeoDoc::nth(-1), nullptr);
    EXPECT_EQ(CNeoDoc::withSerial(docA.serial()), &docA);
    EXPECT_EQ(CNeoDoc::named("b", false), &docB);
    EXPECT_EQ(CNeoDoc::named("c", false), &docC);
    EXPECT_EQ(CNeoDoc::named("c", true), nullptr);
    NeoMakeDatabaseCurrent(a, true);
    EXPECT_EQ(NeoCurrentDatabase(), a);
    EXPECT_EQ(CNeoDoc::head(), &docA);
    EXPECT_EQ(CNeoDoc::nth(1), &docC);
    EXPECT_EQ(CNeoDoc::nth(2), &docB);
    NeoMakeDatabaseCurrent(b, false);
    EXPECT_EQ(CNeoDoc::head(), &docA);
    // A purge over the ring stops at the first database that frees enough.
    Insert(b, 3000, 0);
    ASSERT_EQ(b->commit(), 0);
    NeoMemory().inUseBeforePurge = NeoMemory().inUse;
    int32_t bytes = 1;
    EXPECT_TRUE(CNeoDoc::purgeAll(&bytes));
  }
  EXPECT_EQ(CNeoDoc::head(), nullptr);
  CloseDatabase(a);
  CloseDatabase(b);
}

}  // namespace
