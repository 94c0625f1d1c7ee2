// CNeoBlob, the stored object of class 2 that holds one blob: its record,
// purging, removal, copies, reverting and compaction.
#include <gtest/gtest.h>
#include "objdb/tests/blob_test_util.h"
#include "objdb/tests/objdb_test_util.h"

#include <string>

#include "objdb/neoblobobject.h"
#include "objdb/neofreespace.h"
#include "objdb/neometaclass.h"

namespace {
using namespace objdb_test;

TEST(BlobObject, RegisteredRecordAndSizes) {
  NeoRegisterBlobClass();
  NeoRegisterBlobClass();
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(kNeoBlobClassID);
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->name(), "CNeoBlob");
  EXPECT_EQ(meta->parentID(0), 1);
  CNeoBlob b;
  CNeoFormat withVersions(0, 1024, true, true, true, true, 6, 6);
  CNeoFormat without(0, 1024, true, true, true, false, 6, 6);
  EXPECT_EQ(b.storedSize(&withVersions), 14);
  EXPECT_EQ(b.storedSize(&without), 10);

  TempDir dir("odb");
  const std::string path = dir / "a";
  NeoID id = 0;
  NeoMark record = 0, block = 0;
  {
    CNeoDatabase* db = CreateDatabase(path);
    CNeoBlob* stored = StoreBlob(db, "class two");
    id = stored->getID();
    record = static_cast<NeoMark>(stored->getMark());
    block = stored->blob().getMark();
    stored->release();
    CloseDatabase(db);
  }
  // Base record (flags, version), then the blob's mark and length; the
  // bytes as they are at the mark.
  const std::vector<uint8_t> bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), block + 9);
  EXPECT_EQ(NeoGetBE32(&bytes[record + 6]), block);
  EXPECT_EQ(NeoGetBE32(&bytes[record + 10]), 9u);
  EXPECT_EQ(std::string(bytes.begin() + block, bytes.begin() + block + 9), "class two");

  CNeoDatabase* db = OpenDatabase(path);
  CNeoBlob* back = LookupBlob(db, id);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->blob().isLoaded());
  EXPECT_EQ(Text(back), "class two");
  back->release();
  CloseDatabase(db);
}

// A purge takes clean bytes first and leaves changed ones; removing the
// object keeps its bytes in memory; a duplicate has its own copy.
TEST(BlobObject, PurgeRemoveAndDuplicate) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "a");
  CNeoBlob* b = StoreBlob(db, "purged and read again");
  EXPECT_TRUE(b->blob().isLoaded());
  int32_t amount = 1 << 20;
  NeoMemory().inUseBeforePurge = NeoMemory().inUse;
  // Held here as well as by its index leaf: the object stays, its bytes go.
  EXPECT_FALSE(b->purge(&amount));
  EXPECT_FALSE(b->blob().isLoaded());
  EXPECT_EQ(Text(b), "purged and read again");

  NeoProtected(db, [&] { b->blob().setBytes("unsaved", 7); });
  EXPECT_FALSE(b->canDropFromMemory());
  EXPECT_FALSE(b->purge(&amount));
  EXPECT_TRUE(b->blob().isLoaded());
  ASSERT_EQ(db->commit(), 0);

  CNeoPersist* copy = nullptr;
  NeoProtected(db, [&] { copy = b->duplicate(); });
  ASSERT_NE(copy, nullptr);
  auto* twin = static_cast<CNeoBlob*>(copy);
  EXPECT_EQ(Text(twin), "unsaved");
  EXPECT_NE(twin->getBlob(), b->getBlob());
  twin->release();

  EXPECT_TRUE(b->dropCachedBytes());
  db->removeObject(b);
  EXPECT_EQ(b->getMark(), 0);
  EXPECT_EQ(b->blob().getMark(), 0u);
  EXPECT_EQ(Text(b), "unsaved");
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->objectCount(kNeoBlobClassID, false), 0);
  b->release();
  CloseDatabase(db);
}

TEST(BlobObject, RevertForgetsUnsavedBytes) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "a");
  CNeoBlob* b = StoreBlob(db, "as committed");
  NeoProtected(db, [&] { b->blob().setBytes("not committed", 13); });
  bool valid = false;
  NeoProtected(db, [&] { valid = b->revertFromFile(); });
  EXPECT_TRUE(valid);  // held here and by its leaf: read again
  EXPECT_FALSE(b->isChanged());
  EXPECT_EQ(Text(b), "as committed");
  b->release();
  CloseDatabase(db);
}

// Compaction: with relocate, the record and its bytes each take a free block
// below their marks and read back from there.
TEST(BlobObject, CompactionMovesRecordAndBytesBelow) {
  TempDir dir("odb");
  const std::string path = dir / "a";
  const std::string text(40, 'c');
  CNeoDatabase* db = CreateDatabase(path);
  NeoMark holes = 0;
  NeoProtected(db, [&] { holes = NeoAllocateSpace(16 + 40); });
  CNeoBlob* b = StoreBlob(db, text);
  NeoProtected(db, [&] {
    NeoAllocateSpace(64);
    NeoReleaseSpace(holes, 16 + 40);
  });
  const NeoMark oldRecord = static_cast<NeoMark>(b->getMark());
  const NeoMark oldBlock = b->blob().getMark();
  ASSERT_GT(oldRecord, holes);
  ASSERT_GT(oldBlock, holes);
  bool moved = false;
  // Through the id index leaf that holds it, which notes the record's new
  // mark in its entry.
  CNeoPersist* leaf = b->getParent();
  ASSERT_NE(leaf, nullptr);
  NeoProtected(db, [&] { moved = leaf->writeIfDirty(db->fileStream(), true, true, true); });
  EXPECT_TRUE(moved);
  EXPECT_LT(b->blob().getMark(), oldBlock);
  EXPECT_LT(static_cast<NeoMark>(b->getMark()), oldRecord);
  ASSERT_EQ(db->commit(), 0);
  const NeoID id = b->getID();
  b->release();
  CloseDatabase(db);

  db = OpenDatabase(path);
  b = LookupBlob(db, id);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(static_cast<NeoMark>(b->getMark()), oldRecord);
  EXPECT_LT(b->blob().getMark(), oldBlock);
  EXPECT_EQ(Text(b), text);
  b->release();
  CloseDatabase(db);
}

TEST(BlobObject, ChangeIDKeepsTheBlock) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "a");
  CNeoBlob* b = StoreBlob(db, "same block");
  const NeoMark block = b->blob().getMark();
  NeoProtected(db, [&] { b->changeID(b->getID() + 100); });
  EXPECT_EQ(b->blob().getMark(), block);
  EXPECT_FALSE(b->blob().isLocked());
  b->release();
  CloseDatabase(db);
}

// Damaged blob fields in the file: marks and lengths set wild end in a
// failure or in bytes of the stored length, never in a read outside the
// file, and every byte counted is given back.
TEST(BlobObject, DamagedFieldsEndInFailuresOnly) {
  TempDir dir("odb");
  const std::string path = dir / "a";
  std::vector<NeoID> ids;
  std::vector<NeoMark> records;
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (int i = 0; i < 4; ++i) {
      CNeoBlob* b = StoreBlob(db, std::string(5 + 20 * i, static_cast<char>('a' + i)));
      ids.push_back(b->getID());
      records.push_back(static_cast<NeoMark>(b->getMark()));
      b->release();
    }
    CloseDatabase(db);
  }
  const std::vector<uint8_t> seed = ReadFile(path);
  const uint32_t size = static_cast<uint32_t>(seed.size());
  const uint32_t wild[] = {0, 1, 7, 255, 256, size - 1, size, size + 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF};
  for (size_t r = 0; r < records.size(); ++r) {
    for (int field = 0; field < 2; ++field) {
      for (uint32_t value : wild) {
        std::vector<uint8_t> bytes = seed;
        NeoPutBE32(&bytes[records[r] + 6 + 4 * field], value);
        WriteFile(path, bytes);
        const int32_t inUse = NeoMemory().inUse;
        CNeoDatabase* db = OpenDatabase(path);
        for (NeoID id : ids) {
          CNeoBlob* b = nullptr;
          NeoCatch([&] { b = LookupBlob(db, id); });
          if (!b) continue;
          const void* got = nullptr;
          const bool failed = NeoCatch([&] { NeoProtected(db, [&] { got = b->getBlob(); }); });
          if (!failed && got) {
            EXPECT_LE(static_cast<uint64_t>(b->blob().getMark()) + b->getLength(), size);
          }
          char probe[8];
          NeoCatch([&] { NeoProtected(db, [&] { b->blob().readRange(b->getLength() / 2, 8, probe); }); });
          b->release();
        }
        CloseDatabase(db);
        EXPECT_EQ(NeoMemory().inUse, inUse) << "record " << r << " field " << field << " value " << value;
      }
    }
  }
}

// Under a small memory budget, reading many blobs purges clean bytes and
// clean objects while others load, and every blob reads back whole.
TEST(BlobObject, SmallBudgetPurgesBytesWhileReading) {
  TempDir dir("odb");
  const std::string path = dir / "a";
  constexpr int kCount = 60;
  auto textOf = [](int i) { return std::string(3000 + 37 * i, static_cast<char>('A' + i % 26)); };
  std::vector<NeoID> ids;
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (int i = 0; i < kCount; ++i) {
      CNeoBlob* b = StoreBlob(db, textOf(i));
      ids.push_back(b->getID());
      EXPECT_TRUE(b->dropCachedBytes());
      b->release();
    }
    CloseDatabase(db);
  }
  const NeoMemoryState saved = NeoMemory();
  CNeoDatabase* db = OpenDatabase(path);
  const int32_t budget = NeoMemory().inUse + 40000;
  NeoSetMemoryBudget(budget);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kCount; ++i) {
      CNeoBlob* b = LookupBlob(db, ids[static_cast<size_t>(i)]);
      ASSERT_NE(b, nullptr) << i;
      std::string text;
      NeoProtected(db, [&] { text = Text(b); });
      EXPECT_EQ(text, textOf(i)) << i;
      b->release();
      EXPECT_LT(NeoMemory().inUse, NeoMemory().budget + 16384) << i;
    }
  }
  // Room was found by purging, not by growing the budget.
  EXPECT_EQ(NeoMemory().budget, budget);
  CloseDatabase(db);
  NeoSetMemoryBudget(saved.budget);
}

}  // namespace
