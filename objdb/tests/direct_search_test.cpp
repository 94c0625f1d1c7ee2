// The tree search compares the common selects (id, unsigned key, unsigned
// key then id) on the entries themselves. Every answer must be the one the
// select's own comparison gives: the same select made through a subclass
// (which the search does not recognise) is the reference.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <random>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// Runs each search twice over one tree, once with a plain select and once with a subclass that
// adds nothing, and requires the same node, index, order and match both times. The fixture fills a
// database with 3000 keyed objects, removes some, and leaves the database current, because
// search() reaches the class table through calls that take no database argument. The key index is
// descriptor 1 and the id index descriptor 0. The last test goes through the database's own
// look-ups instead.
constexpr int32_t kKeyed = 29;
constexpr NeoTag kKey = NeoTag4("dkey");

class Keyed : public CNeoPersist {
 public:
  int32_t classNumber() const override { return kKeyed; }
  // The 4 is the key as written by writeFields; size, read and write have to agree, with the
  // base's part first in all three.
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 4; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    key = stream->readULong(kKey);
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(key, kKey);
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    // NeoCoerceValue reports success as 0, so the comparison turns it into the bool that this
    // method returns.
    if (tag == kKey) return NeoCoerceValue(&key, kNeoTypeULong, out, type) == 0;
    return CNeoPersist::valueByTag(tag, type, out);
  }
  uint32_t key = 0;
};

// The same selects, compared only through their own matchEntry.
class RefULong : public CNeoUnsignedLongSelect {
 public:
  using CNeoUnsignedLongSelect::CNeoUnsignedLongSelect;
};
class RefID : public CNeoIDSelect {
 public:
  using CNeoIDSelect::CNeoIDSelect;
};
class RefAnd : public CNeoAndSelect {
 public:
  using CNeoAndSelect::CNeoAndSelect;
};

struct Answer {
  CNeoNode* node;
  int16_t index, order, match;
  bool operator==(const Answer& o) const {
    return node == o.node && index == o.index && order == o.order && match == o.match;
  }
};

// SetUp runs again for each test and builds a fresh file, while the class registration lasts for
// the whole process.
class DirectSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    NeoKitSetUp();
    // A second registration is skipped, since an earlier test in the same process may have made
    // it.
    if (!CNeoMetaClass::isRegistered(kKeyed)) {
      auto* meta = new CNeoMetaClass(kKeyed, 1, "Keyed", [] { return static_cast<CNeoPersist*>(new Keyed); });
      meta->addIndex(kNeoULongIndexClass, kKey, kKeyed, false);
    }
    db = CreateDatabase(dir / "direct.db");
    // With a fixed seed the standard fixes what mt19937 yields, so a failing probe can be
    // repeated.
    std::mt19937 random(7);
    // Few distinct keys, so that runs of equal keys cross leaves; the
    // extremes of the unsigned range too.
    for (int i = 0; i < 3000; ++i) {
      auto* k = new Keyed;
      // 3000 draws from 400 values give about 7.5 objects a key. Draws 3 to 399 become 3000 to
      // 399000, which leaves a gap above key 0.
      const uint32_t r = random() % 400;
      k->key = r == 0 ? 0 : r == 1 ? 0xFFFFFFFFu : r == 2 ? 0x80000000u : r * 1000;
      // Keys of objects removed later stay in the list, so a probe may name a key whose entries
      // are partly or wholly gone.
      keys.push_back(k->key);
      db->insertObject(k);
      k->release();
    }
    ASSERT_EQ(db->commit(), 0);
    // Some removals leave merged and under-full leaves.
    for (NeoID id = 5; id < 3000; id += 7) {
      CNeoPersist* o = db->lookupObject(kKeyed, id, false);
      ASSERT_NE(o, nullptr);
      db->removeObject(o);
      o->release();
    }
    ASSERT_EQ(db->commit(), 0);
    NeoMakeDatabaseCurrent(db);
  }
  void TearDown() override { CloseDatabase(db); }

  // Searches descriptor p of the class (0 id index, 1 key index).
  Answer search(int16_t p, CNeoSelect* select) {
    NeoNodeContext context;
    int16_t index = 0;
    CNeoClass* leaf = NeoFindClassEntry(kKeyed, &index);
    EXPECT_NE(leaf, nullptr);
    const NeoClassDescriptor d = leaf->classEntry(index).desc[p];
    // The globals come from the same descriptor as the root and are set before the root is
    // fetched, so both selects of a pair run in an equal setting.
    NeoCurrentIndexClass = d.indexClass;
    NeoCurrentKeyTag = d.keyTag;
    NeoCurrentIndexedClass = kKeyed;
    CNeoNode* root = leaf->indexRootAt(index, p, false);
    EXPECT_NE(root, nullptr);
    // The -9 gives an output that searchKey leaves unwritten a defined value instead of a random
    // one.
    Answer a{nullptr, -9, -9, -9};
    a.node = root->searchKey(select, &a.index, &a.order, &a.match);
    return a;
  }

  TempDir dir{"odbdirect"};
  CNeoDatabase* db = nullptr;
  std::vector<uint32_t> keys;
};

std::vector<uint32_t> Probes(const std::vector<uint32_t>& keys) {
  // 1, 999, 1000 and 1001 fall in the gap between keys 0 and 3000. The values around 0x80000000
  // would expose a signed comparison, which sorts them below 0.
  std::vector<uint32_t> probes = {0,           1,           999,         1000,        1001,
                                  0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (size_t i = 0; i < keys.size(); i += 97) probes.push_back(keys[i]);
  return probes;
}

TEST_F(DirectSearch, UnsignedKeyAnswersAsTheSelect) {
  for (uint32_t value : Probes(keys)) {
    for (bool ordered : {true, false}) {
      CNeoUnsignedLongSelect fast(kKey, value);
      RefULong ref(kKey, value);
      fast.setOrdersTree(ordered);
      ref.setOrdersTree(ordered);
      EXPECT_EQ(search(1, &fast), search(1, &ref)) << value << (ordered ? " ordered" : "");
    }
  }
}

TEST_F(DirectSearch, KeyThenIDAnswersAsTheSelect) {
  for (uint32_t value : Probes(keys)) {
    // An id has one key, so with another key the pair is absent and the search must settle on a
    // place between entries. Id 5000 was never given out.
    for (NeoID id : {NeoID{1}, NeoID{1500}, NeoID{2999}, NeoID{5000}}) {
      auto* fast = new CNeoAndSelect(new CNeoUnsignedLongSelect(kKey, value));
      fast->appendChild(new CNeoIDSelect(id));
      // The children are reference types as well, so no part of this select is the plain type.
      auto* ref = new RefAnd(new RefULong(kKey, value));
      ref->appendChild(new RefID(id));
      // The cast gives both list elements one pointer type, without which the loop's braced list
      // could not be deduced.
      for (CNeoAndSelect* s : {fast, static_cast<CNeoAndSelect*>(ref)}) {
        s->setKeyCount(2);
        s->setOrdersTree(true);
      }
      EXPECT_EQ(search(1, fast), search(1, ref)) << value << " id " << id;
      delete fast;
      delete ref;
    }
  }
}

TEST_F(DirectSearch, IDAnswersAsTheSelectInBothIndexes) {
  // Id 5 was removed and 0xFFFFFFFF lies past the last id, 3000. Index 1 is sorted by key, so ids
  // there do not rise from entry to entry.
  for (NeoID id : {NeoID{1}, NeoID{2}, NeoID{5}, NeoID{6}, NeoID{1499}, NeoID{2998}, NeoID{2999}, NeoID{3000},
                   NeoID{0xFFFFFFFFu}}) {
    for (int16_t p : {int16_t{0}, int16_t{1}}) {
      CNeoIDSelect fast(id);
      RefID ref(id);
      EXPECT_EQ(search(p, &fast), search(p, &ref)) << id << " in index " << p;
    }
  }
}

// Selects in another state than the plain one keep their own comparison.
TEST_F(DirectSearch, OtherOperatorsGoThroughTheSelect) {
  for (uint32_t op : {1u, 3u, 4u, 6u, 7u}) {
    for (uint32_t value : {0u, 5000u, 200000u, 0xFFFFFFFFu}) {
      CNeoUnsignedLongSelect fast(kKey, value);
      RefULong ref(kKey, value);
      fast.setOperator(op);
      ref.setOperator(op);
      fast.setOrdersTree(true);
      ref.setOrdersTree(true);
      EXPECT_EQ(search(1, &fast), search(1, &ref)) << "operator " << op << " value " << value;
    }
  }
  CNeoIDSelect any(0);  // id 0 matches anything
  RefID refAny(0);
  EXPECT_EQ(search(0, &any), search(0, &refAny));
}

// Found through the database as well: every remaining object by its key.
TEST_F(DirectSearch, EveryRemainingObjectFoundByItsKey) {
  // Steps of 13 pass through all remainders of 7, so removed ids are sampled too: 40 is 5 + 5 * 7.
  for (NeoID id = 1; id <= 3000; id += 13) {
    CNeoPersist* o = db->lookupObject(kKeyed, id, false);
    // The lower bound matters: in 32-bit unsigned arithmetic 1 - 5 wraps to 4294967292, a multiple
    // of 7, and id 1 would pass for removed.
    if ((id - 5) % 7 == 0 && id >= 5) {
      EXPECT_EQ(o, nullptr) << id;
      continue;
    }
    ASSERT_NE(o, nullptr) << id;
    const uint32_t key = static_cast<Keyed*>(o)->key;
    o->release();
    // Several objects can share the key, so the id child is needed to single out this one.
    auto* select = new CNeoAndSelect(new CNeoUnsignedLongSelect(kKey, key));
    select->appendChild(new CNeoIDSelect(id));
    select->setKeyCount(2);
    CNeoPersist* found = db->findObject(kKeyed, select, false);
    // EXPECT rather than ASSERT, which would leave the test before the select is deleted.
    EXPECT_NE(found, nullptr) << id;
    if (found) {
      EXPECT_EQ(found->getID(), id);
      found->release();
    }
    delete select;
  }
}

}  // namespace
