// 100,000 indexed objects committed in batches, the file reopened and every
// object found by id and by key while a 1 MiB budget keeps forcing purges;
// and all of them collected by one search under a small budget.
#include <gtest/gtest.h>
#include "objdb/tests/keyed_record.h"
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr int32_t kItemClass = 45;
using Item = KeyedRecord<kItemClass>;
constexpr NeoTag kKey = kKeyedRecordKey;
uint32_t KeyOf(uint32_t i) { return KeyedRecordKeyOf(i); }

void RegisterItem() {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kItemClass)) {
    auto* meta = new CNeoMetaClass(kItemClass, 1, "Item", Item::Make);
    meta->addIndex(kNeoULongIndexClass, kKey, kItemClass, false);
  }
}

TEST(Stress, HundredThousandObjectsUnderAOneMegabyteBudget) {
  RegisterItem();
  NeoSetMemoryBudget(1 << 20);
  constexpr uint32_t kCount = 100000;
  TempDir dir("odb");
  const std::string path = dir / "stress";
  std::vector<NeoID> ids(kCount);
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (uint32_t i = 0; i < kCount; ++i) {
      auto* item = new Item;
      item->key = KeyOf(i);
      item->value = i;
      db->insertObject(item);
      ids[i] = item->getID();
      item->release();
      // Clean objects can be purged; changed ones cannot.
      if (i % 5000 == 4999) {
        ASSERT_EQ(db->commit(), 0);
      }
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  NeoSetMemoryBudget(1 << 20);
  int32_t result = 1;
  CNeoDatabase* db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(db->objectCount(kItemClass, false), static_cast<int32_t>(kCount));
  int32_t peak = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    CNeoPersist* o = db->lookupObject(kItemClass, ids[i], false);
    ASSERT_NE(o, nullptr) << i;
    EXPECT_EQ(static_cast<Item*>(o)->value, i);
    o->release();
    if (i % 7 == 0) {
      CNeoAndSelect byKey(new CNeoUnsignedLongSelect(kKey, KeyOf(i)));
      CNeoPersist* k = db->findObject(kItemClass, &byKey, false);
      ASSERT_NE(k, nullptr) << i;
      EXPECT_EQ(static_cast<Item*>(k)->value, i);
      k->release();
    }
    peak = std::max(peak, NeoMemory().inUse);
  }
  // The budget held: purges kept what is loaded near it.
  EXPECT_LE(peak, 2 * (1 << 20));
  EXPECT_LE(NeoMemory().budget, 2 * (1 << 20));
  CloseDatabase(db);
}

// A collection holds every object it meets, so the budget is soon spent and
// each further object loaded purges: the leaves the search stands on must
// stay while it reads them.
TEST(Stress, CollectingEveryObjectUnderASmallBudget) {
  RegisterItem();
  const NeoMemoryState saved = NeoMemory();
  constexpr uint32_t kCount = 100000;
  TempDir dir("odb");
  const std::string path = dir / "collect";
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (uint32_t i = 0; i < kCount; ++i) {
      auto* item = new Item;
      item->key = KeyOf(i);
      item->value = i;
      db->insertObject(item);
      item->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  int32_t result = 1;
  CNeoDatabase* db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  // Every object by the id index, and by the key index from the key's
  // lowest value outwards.
  for (bool byKey : {false, true}) {
    CNeoUnsignedLongSelect from(kKey, 0);
    from.setOperator(6);
    NeoSetMemoryBudget(NeoMemory().inUse + (64 << 10));
    NeoPtrList all;
    EXPECT_EQ(NeoFindObject(db, kItemClass, byKey ? &from : nullptr, false, nullptr, &all), nullptr);
    NeoSetMemoryBudget(saved.budget);
    std::set<uint32_t> values;
    for (int32_t k = 0; k < all.count(); ++k) {
      auto* o = static_cast<Item*>(all.item(k));
      values.insert(o->value);
      o->release();
    }
    EXPECT_EQ(all.count(), static_cast<int32_t>(kCount)) << byKey;
    EXPECT_EQ(values.size(), kCount) << byKey;
  }
  CloseDatabase(db);
}

// The address book's walk: every object of a class and its subclass taken
// with NeoFindFirstObject, through a function that loads each entry's
// object itself and keeps it, and through a collection.
TEST(Stress, FindFirstObjectKeepsEveryObjectOfAClassTreeUnderASmallBudget) {
  constexpr int32_t kBase = 46, kSub = 48;
  using Base = KeyedRecord<kBase>;
  // Derived in C++ as on file, so both kinds are read back through Base.
  struct Sub : Base {
    static CNeoPersist* Make() { return new Sub; }
    int32_t classNumber() const override { return kSub; }
  };
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kBase)) {
    new CNeoMetaClass(kBase, 1, "WalkBase", Base::Make);
    new CNeoMetaClass(kSub, kBase, "WalkSub", Sub::Make);
  }
  const NeoMemoryState saved = NeoMemory();
  constexpr uint32_t kCount = 100000;
  TempDir dir("odb");
  const std::string path = dir / "walk";
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (uint32_t i = 0; i < kCount; ++i) {
      CNeoPersist* made = i % 2 ? Sub::Make() : Base::Make();
      static_cast<Base*>(made)->value = i;
      db->insertObject(made);
      made->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  struct Keep {
    static CNeoPersist* Step(CNeoNode* leaf, int16_t index, void*, void* data) {
      if (CNeoPersist* object = leaf->objectAt(index)) {
        object->addRef();
        static_cast<NeoPtrList*>(data)->append(object);
      }
      return nullptr;
    }
  };
  int32_t result = 1;
  CNeoDatabase* db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  for (bool byFunction : {true, false}) {
    NeoSetMemoryBudget(NeoMemory().inUse + (64 << 10));
    NeoPtrList all;
    // The search hands its collection argument to the function as its data.
    EXPECT_EQ(NeoFindFirstObject(db, kBase, true, byFunction ? Keep::Step : nullptr, &all), nullptr);
    NeoSetMemoryBudget(saved.budget);
    std::set<uint32_t> values;
    for (int32_t k = 0; k < all.count(); ++k) {
      auto* o = static_cast<Base*>(all.item(k));
      EXPECT_EQ(o->classNumber(), o->value % 2 ? kSub : kBase);
      values.insert(o->value);
      o->release();
    }
    EXPECT_EQ(values.size(), kCount) << byFunction;
    EXPECT_EQ(all.count(), static_cast<int32_t>(kCount)) << byFunction;
  }
  CloseDatabase(db);
}

// Objects of new ids go after the id index's last entry without a search;
// those whose id was given and lies below it still go in order.
TEST(Stress, GivenIdsAmongNewOnesKeepTheIdIndexInOrder) {
  constexpr int32_t kClass = 49;
  using Rec = KeyedRecord<kClass>;
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kClass)) new CNeoMetaClass(kClass, 1, "GivenIds", Rec::Make);
  TempDir dir("odb");
  const std::string path = dir / "ids";
  std::vector<NeoID> given(400);
  for (uint32_t i = 0; i < given.size(); ++i) given[i] = 100000 + (i * 7919u) % 400 * 3;
  std::set<NeoID> ids;
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (uint32_t i = 0; i < 1200; ++i) {
      auto* r = new Rec;
      r->value = i;
      if (i % 3 == 2) r->setID(given[i / 3]);
      db->insertObject(r);
      ids.insert(r->getID());
      r->release();
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  ASSERT_EQ(ids.size(), 1200u);
  int32_t result = 1;
  CNeoDatabase* db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  NeoPtrList all;
  EXPECT_EQ(NeoFindFirstObject(db, kClass, false, nullptr, &all), nullptr);
  std::vector<NeoID> walked;
  for (int32_t k = 0; k < all.count(); ++k) {
    walked.push_back(static_cast<CNeoPersist*>(all.item(k))->getID());
    static_cast<CNeoPersist*>(all.item(k))->release();
  }
  EXPECT_EQ(walked, std::vector<NeoID>(ids.begin(), ids.end()));
  for (NeoID id : {given[0], given[199], given[399], *ids.begin(), *ids.rbegin()}) {
    CNeoPersist* o = db->lookupObject(kClass, id, false);
    ASSERT_NE(o, nullptr) << id;
    o->release();
  }
  CloseDatabase(db);
}

// A first summary of a large mailbox: objects added in growing batches
// between commits while the list holds every third and each addition looks
// an earlier one up. A purge then finds little or nothing to free (a few
// objects looked up since); repeating its walk of everything loaded on
// each allocation over the budget made the load quadratic.
constexpr int32_t kCountedClass = 48;
uint64_t gDropChecks = 0;
class CountedItem : public KeyedRecord<kCountedClass> {
 public:
  static CNeoPersist* Make() { return new CountedItem; }
  bool canDropFromMemory() const override {
    ++gDropChecks;
    return KeyedRecord<kCountedClass>::canDropFromMemory();
  }
  uint32_t plainSize() const override { return sizeof(CountedItem); }
};

TEST(Stress, PurgesThatFindLittleDoNotWalkEverythingOnEachAllocation) {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kCountedClass)) new CNeoMetaClass(kCountedClass, 1, "Counted", CountedItem::Make);
  const NeoMemoryState saved = NeoMemory();
  NeoSetMemoryBudget(1 << 20);
  constexpr uint32_t kCount = 40000;
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "summary");
  std::vector<CountedItem*> held;
  std::vector<NeoID> ids;
  gDropChecks = 0;
  int32_t peak = 0;
  for (uint32_t i = 0, batch = 1000, next = 1000; i < kCount; ++i) {
    auto* item = new CountedItem;
    item->value = i;
    db->insertObject(item);
    ids.push_back(item->getID());
    if (i % 3 == 0) held.push_back(item);
    else item->release();
    // Threading looks an earlier message up: once committed, it is clean
    // and may go again.
    if (i >= 2) {
      CNeoPersist* earlier = db->lookupObject(kCountedClass, ids[i / 2], false);
      ASSERT_NE(earlier, nullptr);
      earlier->release();
    }
    if (i + 1 == next) {
      ASSERT_EQ(db->commit(), 0);
      next += batch;
      batch = std::max(batch, next / 2);
    }
    peak = std::max(peak, NeoMemory().inUse);
  }
  ASSERT_EQ(db->commit(), 0);
  // Each object is looked at by a few walks (about 4 a object), not by one
  // walk per allocation (over 30, growing with the count).
  EXPECT_LT(gDropChecks / kCount, 12u) << gDropChecks;
  // The budget grew only by what could not be freed, and an eighth.
  EXPECT_LE(NeoMemory().budget, peak + peak / 8 + (200 << 10));
  // Nothing the list holds was dropped.
  for (size_t k = 0; k < held.size(); ++k) {
    ASSERT_EQ(held[k]->value, k * 3);
    EXPECT_GE(held[k]->getRefCnt(), 2);
    EXPECT_EQ(db->lookupObject(kCountedClass, held[k]->getID(), false), held[k]);
    held[k]->release();
  }
  for (CountedItem* item : held) item->release();
  // Once the list lets go, purges bring memory back within the budget.
  const int32_t budget = NeoMemory().budget;
  for (uint32_t i = 0; i < kCount; i += 7) {
    auto* o = static_cast<CountedItem*>(db->lookupObject(kCountedClass, ids[i], false));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->value, i);
    o->release();
  }
  EXPECT_LE(NeoMemory().inUse, budget);
  CloseDatabase(db);
  NeoMemory().budget = saved.budget;
}

}  // namespace
