// Iterators and searches over classes that share an index owned by their
// base class: every object once, and only objects of the classes walked.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <string>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// 80 owns an index on "valu"; 81 and 82 (below 80) and 83 (below 81) use it.
constexpr int32_t kOwner = 80, kUserA = 81, kUserB = 82, kUserDeep = 83;
constexpr NeoTag kValue = NeoTag4("valu");

using Entry = ValueEntry;

// The class id is a template argument because the metaclass takes a factory without parameters, so
// each id needs a function of its own.
template <int32_t C>
CNeoPersist* Make() {
  return new Entry(C);
}

void Register() {
  NeoKitSetUp();
  // The registration outlives a single test, and SetUp runs before each one. Finding kOwner is
  // enough to skip all four classes, since they are registered together.
  if (CNeoMetaClass::isRegistered(kOwner)) return;
  auto* owner = new CNeoMetaClass(kOwner, 1, "SharedOwner", Make<kOwner>);
  owner->addIndex(kNeoLongIndexClass, kValue, kOwner, false);
  // The order matters for kUserDeep: its parent kUserA comes earlier in the list, and kOwner is
  // registered before the loop.
  for (auto [id, parent, make] : {std::tuple{kUserA, kOwner, &Make<kUserA>}, std::tuple{kUserB, kOwner, &Make<kUserB>},
                                  std::tuple{kUserDeep, kUserA, &Make<kUserDeep>}}) {
    auto* meta = new CNeoMetaClass(id, parent, "SharedUser", make);
    // The owner passed is kOwner, not the class's own id. That makes the subclasses share one
    // index instead of getting one each.
    meta->addIndex(kNeoLongIndexClass, kValue, kOwner, false);
  }
}

struct Item {
  int32_t cls;
  uint32_t value;
  NeoID id;
};

class SharedIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    db = CreateDatabase(dir / "shared.db");
    NeoMakeDatabaseCurrent(db);
    const int32_t classes[] = {kOwner, kUserA, kUserB, kUserDeep};
    // Class and value both follow the parity of i, so kOwner and kUserB get even values, kUserA
    // and kUserDeep odd ones. Value 3 comes from i = 9, 19, 29 and 39, which are classes 81, 83,
    // 81 and 83; value 0 comes from i = 0, 10, 20 and 30, classes 80, 82, 80 and 82. Some class
    // and value pairs therefore match nothing.
    for (uint32_t i = 0; i < 40; ++i) {
      auto* e = new Entry(classes[i % 4]);
      e->value = (i * 7) % 10;  // values repeat across classes
      db->insertObject(e);
      items.push_back({e->fClass, e->value, e->getID()});
      e->release();
    }
    ASSERT_EQ(db->commit(), 0);
  }
  void TearDown() override { CloseDatabase(db); }
  std::vector<NeoID> walk(int32_t cls, bool deep, bool forward, CNeoSelect* select) {
    CNeoIndexIterator it(db, cls, select, deep, forward);
    std::vector<NeoID> ids;
    // The limit is far above the 40 objects stored. It ends a walk that keeps returning objects,
    // so the comparison fails instead of the test hanging.
    for (CNeoPersist* o = it.firstObject(); o && ids.size() < 1000; o = it.nextObject()) {
      ids.push_back(o->getID());
      o->release();
    }
    return ids;
  }
  // Classes are matched exactly, without regard to inheritance, so a caller expecting a deep walk
  // must list the subclasses too. The ids come back sorted, and walk() results must be sorted
  // before they are compared.
  std::vector<NeoID> expect(std::vector<int32_t> classes, uint32_t value) {
    std::vector<NeoID> ids;
    for (const Item& i : items)
      if (i.value == value && std::find(classes.begin(), classes.end(), i.cls) != classes.end()) ids.push_back(i.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  TempDir dir{"odbshared"};
  CNeoDatabase* db = nullptr;
  std::vector<Item> items;
};

TEST_F(SharedIndex, EveryObjectOnceAndOnlyTheClassesWalked) {
  struct Case {
    int32_t cls;
    bool deep;
    std::vector<int32_t> classes;
  };
  const Case cases[] = {
      {kOwner, true, {kOwner, kUserA, kUserB, kUserDeep}},
      {kOwner, false, {kOwner}},
      {kUserA, true, {kUserA, kUserDeep}},
      {kUserA, false, {kUserA}},
      {kUserB, true, {kUserB}},
      {kUserDeep, true, {kUserDeep}},
  };
  for (const Case& c : cases)
    for (bool forward : {true, false})
      for (uint32_t value : {0u, 3u, 9u}) {
        CNeoLongSelect select(kValue, static_cast<int32_t>(value));
        // Sorting drops the walk order but keeps duplicates, so an object met twice still makes
        // the lists differ.
        std::vector<NeoID> got = walk(c.cls, c.deep, forward, &select);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expect(c.classes, value)) << c.cls << " deep " << c.deep << " fwd " << forward << " v " << value;
        CNeoPersist* found = db->findObject(c.cls, &select, c.deep);
        const std::vector<NeoID> want = expect(c.classes, value);
        // This branch is reached, for example, by kOwner without subclasses and value 3, which
        // only odd-numbered objects carry.
        if (want.empty()) {
          EXPECT_EQ(found, nullptr);
        } else {
          ASSERT_NE(found, nullptr);
          // Several objects can match and the order among them is not tested, so any expected id
          // will do.
          EXPECT_NE(std::find(want.begin(), want.end(), found->getID()), want.end());
          found->release();
        }
      }
  // Without a select every object of the classes walked comes once.
  std::vector<NeoID> all = walk(kOwner, true, true, nullptr);
  EXPECT_EQ(all.size(), items.size());
  std::sort(all.begin(), all.end());
  // In a sorted list equal ids are neighbours. No such pair, together with the matching size,
  // means nothing was repeated to hide an omission.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST_F(SharedIndex, RemovingThroughTheSharedIndexKeepsTheWalk) {
  CNeoLongSelect select(kValue, 3);
  const std::vector<NeoID> doomed = expect({kOwner, kUserA, kUserB, kUserDeep}, 3);
  std::vector<NeoID> removed;
  {
    CNeoIndexIterator it(db, kOwner, &select, true, true);
    // Each removal leaves the cursor on the object that took the place.
    for (CNeoPersist* o = it.firstObject(); o && removed.size() < 100; o = it.objectAtCursor()) {
      // The id is saved before the reference is given up, and the removal then works on the cursor
      // alone.
      removed.push_back(o->getID());
      o->release();
      it.removeAtCursor();
    }
  }
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, doomed);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_TRUE(walk(kOwner, true, true, &select).empty());
  CNeoLongSelect other(kValue, 0);
  // Value 0 belongs to other classes in the same shared index. Walking it backwards shows that the
  // removals left those entries reachable.
  std::vector<NeoID> rest = walk(kOwner, true, false, &other);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, expect({kOwner, kUserA, kUserB, kUserDeep}, 0));
}

}  // namespace
