// Closing a database: objects of classes with nothing to clean up go with
// their slabs, every other object is destroyed, objects still held outside
// the database survive it, and another database's objects are untouched,
// wherever their blocks came from.
#include <gtest/gtest.h>
#include "objdb/tests/keyed_record.h"
#include "objdb/tests/objdb_test_util.h"

#include <string>
#include <vector>

#include "objdb/neoindex.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr int32_t kPlainClass = 37;
constexpr int32_t kCountedClass = 38;
using Plain = KeyedRecord<kPlainClass>;

int gCountedDestroyed = 0;

// Owns heap data: its destructor must run for each one.
class Counted : public KeyedRecord<kCountedClass> {
 public:
  static CNeoPersist* Make() { return new Counted; }
  Counted() : note(40, 'n') {}
  ~Counted() override { ++gCountedDestroyed; }
  uint32_t plainSize() const override { return 0; }
  std::string note;
};

class CloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NeoKitSetUp();
    if (!CNeoMetaClass::isRegistered(kPlainClass)) {
      (new CNeoMetaClass(kPlainClass, 1, "ClosePlain", Plain::Make))
          ->addIndex(kNeoULongIndexClass, kKeyedRecordKey, kPlainClass, false);
      (new CNeoMetaClass(kCountedClass, 1, "CloseCounted", Counted::Make))
          ->addIndex(kNeoULongIndexClass, kKeyedRecordKey, kCountedClass, false);
    }
    NeoSetMemoryBudget(64 << 20);
    NeoMakeDatabaseCurrent(nullptr);
    gCountedDestroyed = 0;
    slabs_ = NeoSlabCount();
    regions_ = NeoRegionCount();
    inUse_ = NeoMemory().inUse;
  }
  void TearDown() override {
    NeoMakeDatabaseCurrent(nullptr);
    // Nothing of the databases is left.
    EXPECT_EQ(NeoMemory().inUse, inUse_);
    EXPECT_LE(NeoSlabCount(), slabs_ + 4);  // the shared slabs keep one with room per size
    EXPECT_EQ(NeoRegionCount(), regions_);  // every database's own slabs went back
  }

  // Inserts count records of each class into db, allocated while `current`
  // is the current database; values start at base.
  static void Insert(CNeoDatabase* db, CNeoDatabase* current, uint32_t base, uint32_t count) {
    for (uint32_t i = base; i < base + count; ++i) {
      NeoMakeDatabaseCurrent(current);
      KeyedRecord<kPlainClass>* plain = new Plain;
      KeyedRecord<kCountedClass>* counted = new Counted;
      plain->key = counted->key = KeyedRecordKeyOf(i);
      plain->value = counted->value = i;
      db->insertObject(plain);
      db->insertObject(counted);
      plain->release();
      counted->release();
    }
  }

  // The record of class classID under the i-th key, held (null if none).
  static CNeoPersist* Find(CNeoDatabase* db, int32_t classID, uint32_t i) {
    CNeoUnsignedLongSelect select(kKeyedRecordKey, KeyedRecordKeyOf(i));
    return db->findObject(classID, &select, false);
  }

  std::size_t slabs_ = 0;
  std::size_t regions_ = 0;
  int32_t inUse_ = 0;
};

TEST_F(CloseTest, EveryObjectGoesButThoseHeldOutside) {
  TempDir dir("odbclose");
  constexpr uint32_t kCount = 3000;
  CNeoDatabase* db = CreateDatabase(dir / "close.db");
  Insert(db, db, 0, kCount);
  ASSERT_EQ(db->commit(), 0);
  // Held by the caller past the close; one changed and never committed
  // (its record of changes forgets it); some inserted and never committed.
  auto* heldPlain = static_cast<Plain*>(Find(db, kPlainClass, 17));
  auto* heldCounted = static_cast<Counted*>(Find(db, kCountedClass, 18));
  auto* changed = static_cast<Plain*>(Find(db, kPlainClass, 19));
  ASSERT_TRUE(heldPlain && heldCounted && changed);
  changed->value = 7;
  changed->noteChange(kNeoChanged);
  changed->release();
  Insert(db, db, kCount, 100);
  CloseDatabase(db);
  EXPECT_EQ(gCountedDestroyed, static_cast<int>(kCount + 100 - 1));
  // The held ones are whole and belong to nothing now.
  EXPECT_EQ(heldPlain->key, KeyedRecordKeyOf(17));
  EXPECT_EQ(heldPlain->value, 17u);
  EXPECT_EQ(heldPlain->getParent(), nullptr);
  EXPECT_EQ(heldPlain->getRefCnt(), 1);
  EXPECT_EQ(heldCounted->value, 18u);
  EXPECT_EQ(heldCounted->note, std::string(40, 'n'));
  EXPECT_EQ(heldCounted->getParent(), nullptr);
  heldPlain->release();
  heldCounted->release();
  EXPECT_EQ(gCountedDestroyed, static_cast<int>(kCount + 100));

  // The file holds what was committed, the change and the late inserts not.
  db = OpenDatabase(dir / "close.db");
  EXPECT_EQ(db->objectCount(kPlainClass, false), static_cast<int32_t>(kCount));
  CNeoPersist* reread = Find(db, kPlainClass, 19);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(static_cast<Plain*>(reread)->value, 19u);
  reread->release();
  CloseDatabase(db);
}

// Each database's records taken while the other was current: their blocks
// lie in the other's slabs, and closing one leaves the other's records.
TEST_F(CloseTest, ClosingOneDatabaseLeavesTheOthersRecords) {
  TempDir dir("odbclose");
  constexpr uint32_t kCount = 2000;
  CNeoDatabase* a = CreateDatabase(dir / "a.db");
  CNeoDatabase* b = CreateDatabase(dir / "b.db");
  Insert(a, b, 0, kCount);
  Insert(b, a, kCount, kCount);
  Insert(b, b, 2 * kCount, kCount);
  ASSERT_EQ(a->commit(), 0);
  ASSERT_EQ(b->commit(), 0);
  CloseDatabase(a);
  EXPECT_EQ(gCountedDestroyed, static_cast<int>(kCount));
  for (uint32_t i = kCount; i < 3 * kCount; ++i) {
    for (int32_t classID : {kPlainClass, kCountedClass}) {
      CNeoPersist* o = Find(b, classID, i);
      ASSERT_NE(o, nullptr) << classID << " " << i;
      EXPECT_EQ(classID == kPlainClass ? static_cast<Plain*>(o)->value : static_cast<Counted*>(o)->value, i);
      o->release();
    }
  }
  Insert(b, b, 3 * kCount, 10);
  ASSERT_EQ(b->commit(), 0);
  CloseDatabase(b);
  EXPECT_EQ(gCountedDestroyed, static_cast<int>(3 * kCount + 10));
}

}  // namespace
