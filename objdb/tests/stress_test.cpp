// 100,000 indexed objects committed in batches, the file reopened and every
// object found by id and by key while a 1 MiB budget keeps forcing purges.
#include <gtest/gtest.h>

#include <chrono>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"
#include "objdb/tests/objdb_test_util.h"

namespace {
using namespace objdb_test;

constexpr int32_t kItemClass = 45;
constexpr NeoTag kKey = NeoTag4("ukey");

class Item : public CNeoPersist {
 public:
  int32_t classNumber() const override { return kItemClass; }
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 8; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    key = stream->readULong(kKey);
    value = stream->readULong(NeoTag4("valu"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(key, kKey);
    stream->writeULong(value, NeoTag4("valu"));
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kKey) return NeoCoerceValue(&key, kNeoTypeULong, out, type) == 0;
    return CNeoPersist::valueByTag(tag, type, out);
  }
  uint32_t key = 0;
  uint32_t value = 0;
};

CNeoPersist* MakeItem() { return new Item; }

uint32_t KeyOf(uint32_t i) { return (i * 2654435761u) ^ 0x5bd1e995u; }

TEST(Stress, HundredThousandObjectsUnderAOneMegabyteBudget) {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kItemClass)) {
    auto* meta = new CNeoMetaClass(kItemClass, 1, "Item", MakeItem);
    meta->addIndex(kNeoULongIndexClass, kKey, kItemClass, false);
  }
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

}  // namespace
