// Searches of trees ordered by their key (the unsigned-key index and the id
// index, several levels deep) against a plain model while entries come and
// go: inner entries remember where their children's ranges ended, and those
// memories go stale with every split, merge, removal and purge. Every answer
// must still be the tree's own: each key found while it exists and not after,
// each id likewise, insertions placed so that a walk by key meets the
// entries in (key, id) order, with many equal keys across leaf boundaries.
#include <gtest/gtest.h>
#include "objdb/tests/keyed_record.h"
#include "objdb/tests/objdb_test_util.h"

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr int32_t kClass = 56;  // a class id no other test of this binary registers
using Item = KeyedRecord<kClass>;
constexpr NeoTag kKey = kKeyedRecordKey;

struct Case {
  const char* name;
  uint32_t seed;
  uint32_t keySpace;  // few keys: long runs of equal keys span leaves
  int32_t budget;     // small: purges drop children between searches
};

class OrderedSearchModel : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    NeoKitSetUp();
    if (!CNeoMetaClass::isRegistered(kClass)) {
      auto* meta = new CNeoMetaClass(kClass, 1, "Item", Item::Make);
      meta->addIndex(kNeoULongIndexClass, kKey, kClass, false);
    }
    NeoSetMemoryBudget(GetParam().budget);
    db = CreateDatabase(dir / "model.db", 1175);
    NeoMakeDatabaseCurrent(db);
  }
  void TearDown() override {
    if (db) CloseDatabase(db);
    NeoSetMemoryBudget(64 << 20);
  }

  void add(uint32_t key) {
    auto* item = new Item;
    item->key = key;
    item->value = key ^ 0xA5A5A5A5u;
    db->insertObject(item);
    model.emplace(key, item->getID());
    keyOf[item->getID()] = key;
    item->release();
  }
  void remove(NeoID id) {
    CNeoPersist* o = db->lookupObject(kClass, id, false);
    ASSERT_NE(o, nullptr) << "id " << id;
    db->removeObject(o);
    o->release();
    const uint32_t key = keyOf[id];
    model.erase({key, id});
    keyOf.erase(id);
  }
  // Looks up every key in use, its neighbours (mostly absent), every key
  // of a small key space, and every id up to a few past the last.
  void checkLookups(const std::string& what) {
    std::set<uint32_t> keys;
    for (const auto& [key, id] : model) {
      keys.insert(key);
      keys.insert(key + 1);
      if (key > 0) keys.insert(key - 1);
    }
    if (GetParam().keySpace <= 1000)
      for (uint32_t key = 0; key < GetParam().keySpace; ++key) keys.insert(key);
    for (uint32_t key : keys) {
      CNeoUnsignedLongSelect select(kKey, key);
      CNeoPersist* o = db->findObject(kClass, &select, false);
      const auto at = model.lower_bound({key, 0});
      const bool present = at != model.end() && at->first == key;
      ASSERT_EQ(o != nullptr, present) << what << " key " << key;
      if (!o) continue;
      EXPECT_EQ(static_cast<Item*>(o)->key, key) << what;
      EXPECT_TRUE(model.count({key, o->getID()})) << what << " key " << key << " id " << o->getID();
      o->release();
    }
    const NeoID top = keyOf.empty() ? 1 : keyOf.rbegin()->first + 3;
    for (NeoID id = 1; id <= top; ++id) {
      CNeoPersist* o = db->lookupObject(kClass, id, false);
      ASSERT_EQ(o != nullptr, keyOf.count(id) == 1) << what << " id " << id;
      if (!o) continue;
      EXPECT_EQ(static_cast<Item*>(o)->key, keyOf[id]) << what << " id " << id;
      o->release();
    }
  }
  // Walks the key index from its start: every entry, in (key, id) order.
  void checkWalk(const std::string& what) {
    CNeoUnsignedLongSelect all(kKey, 0);
    all.setOperator(6);  // equal or above
    CNeoIndexIterator it(db, kClass, &all, false, true);
    std::vector<std::pair<uint32_t, NeoID>> walk;
    for (CNeoPersist* o = it.firstObject(); o && walk.size() <= model.size(); o = it.nextObject()) {
      walk.emplace_back(static_cast<Item*>(o)->key, o->getID());
      o->release();
    }
    const std::vector<std::pair<uint32_t, NeoID>> want(model.begin(), model.end());
    EXPECT_EQ(walk, want) << what;
  }

  TempDir dir{"odbordered"};
  CNeoDatabase* db = nullptr;
  std::set<std::pair<uint32_t, NeoID>> model;
  std::map<NeoID, uint32_t> keyOf;
};

TEST_P(OrderedSearchModel, AnswersMatchTheModelThroughSplitsMergesAndPurges) {
  const Case& c = GetParam();
  std::mt19937 rng(c.seed);
  auto randomKey = [&] { return static_cast<uint32_t>(rng() % c.keySpace); };
  // Enough entries for inner nodes two levels up.
  for (int i = 0; i < 2500; ++i) add(randomKey());
  checkLookups("filled");
  checkWalk("filled");
  for (int round = 0; round < 8; ++round) {
    const std::string what = "round " + std::to_string(round);
    // Removals in runs empty leaves and merge them; some rounds cut a
    // whole range of keys, so a child's last entry moves far down.
    std::vector<NeoID> ids;
    for (const auto& [id, key] : keyOf)
      if (round % 3 == 2 ? key < c.keySpace / 3 : rng() % 4 == 0) ids.push_back(id);
    for (NeoID id : ids) remove(id);
    // New entries: random keys, then a run past the largest key and a run
    // below the smallest, which grow the ends of the tree.
    for (int i = 0; i < 600; ++i) add(randomKey());
    for (int i = 0; i < 80; ++i) add(c.keySpace - 1 - static_cast<uint32_t>(i % 3));
    for (int i = 0; i < 80; ++i) add(static_cast<uint32_t>(i % 2));
    if (round % 2 == 1) {
      ASSERT_EQ(db->commit(), 0) << what;
    }
    checkLookups(what);
    checkWalk(what);
  }
  ASSERT_EQ(db->commit(), 0);
  // Read back from the file: nothing remembered, everything loaded anew.
  CloseDatabase(db);
  int32_t result = 1;
  db = OpenDatabase(dir / "model.db", &result);
  ASSERT_EQ(result, 0);
  NeoMakeDatabaseCurrent(db);
  checkLookups("reopened");
  checkWalk("reopened");
}

const Case kCases[] = {
    {"WideKeys", 1, 1u << 30, 64 << 20},
    {"FewKeys", 2, 40, 64 << 20},
    {"FewKeysSmallBudget", 3, 40, 96 << 10},
    {"WideKeysSmallBudget", 4, 1u << 30, 96 << 10},
};

INSTANTIATE_TEST_SUITE_P(Trees, OrderedSearchModel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
