// Index iterators against a plain model of the objects: a hierarchy whose
// classes use their root's shared index, own indexes of their own, and an
// index shared from a middle class; random inserts, removals and commits
// between walks; selects an index serves and ones it does not, every
// operator and a range; walks both ways, deep or not, turning round, counted
// moves, ordinal seeks and removal under the cursor mid-walk.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neonode.h"
#include "objdb/neopartmgr.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// kRoot owns "valu", used by kA, kC, kD; kB has its own "valu", used by kE;
// kA owns "othr", used by kC. Tree: kRoot {kA {kC, kD}, kB {kE}}.
constexpr int32_t kRoot = 63, kA = 66, kB = 68, kC = 79, kD = 87, kE = 89;
const int32_t kAll[] = {kRoot, kA, kB, kC, kD, kE};
constexpr NeoTag kValue = NeoTag4("valu");
constexpr NeoTag kOther = NeoTag4("othr");
const std::map<int32_t, std::vector<int32_t>> kChildren = {{kRoot, {kA, kB}}, {kA, {kC, kD}}, {kB, {kE}},
                                                           {kC, {}},          {kD, {}},       {kE, {}}};

class Thing : public TestRecord {
 public:
  explicit Thing(int32_t cls) : fClass(cls) {}
  int32_t classNumber() const override { return fClass; }
  int32_t other() const {
    int32_t v;
    std::memcpy(&v, payload, 4);
    return v;
  }
  void setOther(int32_t v) { std::memcpy(payload, &v, 4); }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kValue || tag == kOther) {
      const int32_t v = tag == kValue ? static_cast<int32_t>(value) : other();
      return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
    }
    return TestRecord::valueByTag(tag, type, out);
  }
  int32_t fClass;
};

template <int32_t C>
CNeoPersist* Make() {
  return new Thing(C);
}

void Register() {
  NeoKitSetUp();
  if (CNeoMetaClass::isRegistered(kRoot)) return;
  auto* root = new CNeoMetaClass(kRoot, 1, "ModelRoot", Make<kRoot>);
  root->addIndex(kNeoLongIndexClass, kValue, kRoot, false);
  auto* a = new CNeoMetaClass(kA, kRoot, "ModelA", Make<kA>);
  a->addIndex(kNeoLongIndexClass, kValue, kRoot, false);
  a->addIndex(kNeoLongIndexClass, kOther, kA, false);
  auto* b = new CNeoMetaClass(kB, kRoot, "ModelB", Make<kB>);
  b->addIndex(kNeoLongIndexClass, kValue, kB, false);
  auto* c = new CNeoMetaClass(kC, kA, "ModelC", Make<kC>);
  c->addIndex(kNeoLongIndexClass, kValue, kRoot, false);
  c->addIndex(kNeoLongIndexClass, kOther, kA, false);
  auto* d = new CNeoMetaClass(kD, kA, "ModelD", Make<kD>);
  d->addIndex(kNeoLongIndexClass, kValue, kRoot, false);
  auto* e = new CNeoMetaClass(kE, kB, "ModelE", Make<kE>);
  e->addIndex(kNeoLongIndexClass, kValue, kB, false);
}

struct Item {
  int32_t cls;
  int32_t value;
  int32_t other;
};

// A select of the model: tag, operator and key, or a range [low, high].
struct Query {
  NeoTag tag;  // 0: no select
  uint32_t op;
  int32_t key;
  bool range;
  int32_t high;
  // 'a': and "othr" == second; 'o': or "othr" == second.
  char combine = 0;
  int32_t second = 0;
  bool accepts(const Item& item) const {
    if (!tag) return true;
    const int32_t v = tag == kValue ? item.value : item.other;
    bool first;
    if (range) {
      first = v >= key && v <= high;
    } else {
      const uint32_t bit = v < key ? 1 : v == key ? 2 : 4;
      first = (op & bit) != 0;
    }
    if (combine == 'a') return first && item.other == second;
    if (combine == 'o') return first || item.other == second;
    return first;
  }
  std::string describe() const {
    if (!tag) return "no select";
    return std::string(tag == kValue ? "valu" : "othr") + (range ? " range " : " op ") + std::to_string(op) + " " +
           std::to_string(key) + (range ? ".." + std::to_string(high) : "") +
           (combine ? std::string(" ") + combine + " othr " + std::to_string(second) : "");
  }
};

// Owns the select objects a query needs.
struct SelectFor {
  explicit SelectFor(const Query& q) {
    if (!q.tag) return;
    if (q.range) {
      auto* low = new CNeoLongSelect(q.tag, q.key);
      auto* high = new CNeoLongSelect(q.tag, q.high);
      select = std::make_unique<CNeoRangeSelect>(low, high);
    } else {
      auto s = std::make_unique<CNeoLongSelect>(q.tag, q.key);
      s->setOperator(q.op);
      select = std::move(s);
    }
    if (q.combine) {
      std::unique_ptr<CNeoComplexSelect> both;
      if (q.combine == 'a') both = std::make_unique<CNeoAndSelect>(select.release());
      else both = std::make_unique<CNeoOrSelect>(select.release());
      both->appendChild(new CNeoLongSelect(kOther, q.second));
      select = std::move(both);
    }
  }
  CNeoSelect* get() const { return select.get(); }
  std::unique_ptr<CNeoSelect> select;
};

class IteratorModel : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    db = CreateDatabase(dir / "model.db", 1175);
    NeoMakeDatabaseCurrent(db);
  }
  void TearDown() override {
    if (db) CloseDatabase(db);
  }
  void add(int32_t cls, int32_t value, int32_t other, CNeoDatabase* into = nullptr) {
    auto* t = new Thing(cls);
    t->value = static_cast<uint32_t>(value);
    t->setOther(other);
    (into ? into : db)->insertObject(t);
    items[t->getID()] = {cls, value, other};
    t->release();
  }
  // One object of random class and keys, one draw per statement so every
  // compiler builds the same contents; lastFirst takes the draws in the
  // other order (as one compiler evaluated the former one-call form).
  void addRandom(std::mt19937& rng, bool lastFirst = true) {
    const uint32_t first = rng();
    const uint32_t second = rng();
    const uint32_t third = rng();
    const uint32_t c = lastFirst ? third : first, o = lastFirst ? first : third;
    add(kAll[c % 6], static_cast<int32_t>(second % 12), static_cast<int32_t>(o % 12));
  }
  void remove(NeoID id) {
    CNeoPersist* o = db->lookupObject(items[id].cls, id, false);
    ASSERT_NE(o, nullptr) << id;
    db->removeObject(o);
    o->release();
    items.erase(id);
  }
  void subtree(int32_t cls, bool deep, std::set<int32_t>* out) const {
    out->insert(cls);
    if (deep)
      for (int32_t c : kChildren.at(cls)) subtree(c, true, out);
  }
  std::set<NeoID> expected(int32_t cls, bool deep, const Query& q) const {
    std::set<int32_t> classes;
    subtree(cls, deep, &classes);
    std::set<NeoID> out;
    for (const auto& [id, item] : items)
      if (classes.count(item.cls) && q.accepts(item)) out.insert(id);
    return out;
  }
  // The whole walk from a rewind, nextObject to the end.
  static std::vector<NeoID> Walk(CNeoIterator& it, CNeoPersist* first, bool next = true) {
    std::vector<NeoID> ids;
    for (CNeoPersist* o = first; o && ids.size() < 5000; o = next ? it.nextObject() : it.previousObject()) {
      ids.push_back(o->getID());
      o->release();
    }
    return ids;
  }
  // Every object once, and each class's objects in the order of one of the
  // keys its trees are ordered by (the query's field, or the id).
  void checkWalk(const std::vector<NeoID>& walk, int32_t cls, bool deep, bool forward, const Query& q,
                 const std::string& what) {
    const std::set<NeoID> want = expected(cls, deep, q);
    std::vector<NeoID> sorted = walk;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << what << ": an object twice";
    EXPECT_EQ(std::set<NeoID>(walk.begin(), walk.end()), want) << what;
    std::map<int32_t, std::vector<NeoID>> perClass;
    for (NeoID id : walk)
      if (items.count(id)) perClass[items.at(id).cls].push_back(id);
    for (auto& [c, ids] : perClass) {
      auto keyOf = [&](NeoID id) -> int64_t {
        const Item& item = items.at(id);
        return q.tag == kOther ? item.other : item.value;
      };
      bool byKey = q.tag != 0, byID = true;
      for (size_t i = 1; i < ids.size(); ++i) {
        const bool up = forward;
        if (up ? keyOf(ids[i - 1]) > keyOf(ids[i]) : keyOf(ids[i - 1]) < keyOf(ids[i])) byKey = false;
        if (up ? ids[i - 1] > ids[i] : ids[i - 1] < ids[i]) byID = false;
      }
      EXPECT_TRUE(byKey || byID) << what << ": class " << c << " out of order";
    }
  }
  TempDir dir{"odbitermodel"};
  CNeoDatabase* db = nullptr;
  std::map<NeoID, Item> items;
};

std::vector<Query> Queries() {
  std::vector<Query> qs = {{0, 2, 0, false, 0}};
  for (NeoTag tag : {kValue, kOther})
    for (uint32_t op = 1; op <= 7; ++op) qs.push_back({tag, op, 5, false, 0});
  qs.push_back({kValue, 2, 0, false, 0});
  qs.push_back({kValue, 4, 11, false, 0});
  qs.push_back({kValue, 1, 0, false, 0});
  qs.push_back({kValue, 2, 0, true, 3});
  qs.push_back({kValue, 2, 6, true, 9});
  qs.push_back({kOther, 2, 10, true, 11});
  // Inside the key's range but refused by a further condition, and an or
  // that no index serves.
  qs.push_back({kValue, 2, 4, false, 0, 'a', 3});
  qs.push_back({kValue, 6, 8, false, 0, 'a', 1});
  qs.push_back({kValue, 2, 2, true, 5, 'a', 7});
  qs.push_back({kValue, 2, 4, false, 0, 'o', 3});
  return qs;
}

// Seeds and draw orders: each builds other contents.
struct Contents {
  uint32_t seed;
  bool lastFirst;
};
class IteratorModelWalks : public IteratorModel, public ::testing::WithParamInterface<Contents> {};

// Full walks both ways, and turning round at the end, over random
// contents changed between rounds by inserts, removals and commits.

TEST_P(IteratorModelWalks, WalksMatchTheModel) {
  std::mt19937 rng(GetParam().seed);
  for (int round = 0; round < 6; ++round) {
    const int adds = round == 0 ? 400 : 120;
    for (int i = 0; i < adds; ++i) addRandom(rng, GetParam().lastFirst);
    std::vector<NeoID> ids;
    for (auto& [id, item] : items) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (size_t i = 0; i < ids.size() / 5; ++i) remove(ids[i]);
    // Classes emptied out: trees without entries in the middle of a walk,
    // and a walk whose own class has none.
    const std::set<int32_t> emptied = round == 2   ? std::set<int32_t>{kA, kC, kE}
                                      : round == 3 ? std::set<int32_t>{kA, kE}
                                      : round == 4 ? std::set<int32_t>{kRoot, kD}
                                                   : std::set<int32_t>{};
    ids.clear();
    for (auto& [id, item] : items)
      if (emptied.count(item.cls)) ids.push_back(id);
    for (NeoID id : ids) remove(id);
    if (round % 2 == 0) {
      ASSERT_EQ(db->commit(), 0);
    }
    for (const Query& q : Queries()) {
      SelectFor s(q);
      for (int32_t cls : kAll)
        for (bool deep : {true, false})
          for (bool forward : {true, false}) {
            const std::string what = "round " + std::to_string(round) + " class " + std::to_string(cls) +
                                     (deep ? " deep" : "") + (forward ? " fwd " : " back ") + q.describe();
            CNeoIndexIterator it(db, cls, s.get(), deep, forward);
            const std::vector<NeoID> walk = Walk(it, it.firstObject());
            checkWalk(walk, cls, deep, forward, q, what);
            // Turning round at the end meets every object again, last first.
            std::vector<NeoID> back = Walk(it, it.previousObject(), false);
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, walk) << what << " turning round";
            // And again from before the start.
            EXPECT_EQ(Walk(it, it.nextObject()), walk) << what << " re-entering";
            // A walk by function from the rewound cursor meets the same.
            std::vector<NeoID> visited;
            it.rewind();
            it.forEachFromCursor(
                [](CNeoNode* leaf, int16_t index, void*, void* data) -> CNeoPersist* {
                  CNeoPersist* o = leaf->objectAt(index);
                  static_cast<std::vector<NeoID>*>(data)->push_back(o ? o->getID() : 0);
                  return nullptr;
                },
                &visited);
            EXPECT_EQ(visited, walk) << what << " by function";
          }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, IteratorModelWalks,
                         ::testing::Values(Contents{4711, true}, Contents{4711, false}, Contents{1, true},
                                           Contents{2024, false}, Contents{65537, true}));

// Random steps, counted moves and removals under the cursor agree with a
// cursor over the walk's list.
TEST_F(IteratorModel, RandomCursorMatchesTheModel) {
  std::mt19937 rng(90210);
  for (int i = 0; i < 600; ++i) addRandom(rng);
  ASSERT_EQ(db->commit(), 0);
  const std::vector<Query> qs = Queries();
  for (int trial = 0; trial < 120; ++trial) {
    // Removals under the cursors empty the classes now and then: refill.
    if (items.size() < 300) {
      for (int i = 0; i < 300; ++i) addRandom(rng);
      if (trial % 2 == 0) {
        ASSERT_EQ(db->commit(), 0);
      }
    }
    const Query q = qs[rng() % qs.size()];
    const int32_t cls = kAll[rng() % 6];
    const bool deep = rng() % 3 != 0, forward = rng() % 2 == 0;
    const std::string what = "trial " + std::to_string(trial) + " class " + std::to_string(cls) +
                             (deep ? " deep" : "") + (forward ? " fwd " : " back ") + q.describe();
    SelectFor s(q);
    std::vector<NeoID> walk;
    {
      CNeoIndexIterator once(db, cls, s.get(), deep, forward);
      walk = Walk(once, once.firstObject());
    }
    checkWalk(walk, cls, deep, forward, q, what);
    if (walk.empty()) continue;
    CNeoIndexIterator it(db, cls, s.get(), deep, forward, true);
    size_t p = 0;
    int st = 0;  // 0 on an entry, 1 past the end, 2 before the start
    auto at = [&]() -> NeoID {
      CNeoPersist* o = it.objectAtCursor();
      if (!o) return 0;
      const NeoID id = o->getID();
      o->release();
      return id;
    };
    for (int step = 0; step < 150 && !walk.empty(); ++step) {
      const std::string where = what + " step " + std::to_string(step);
      const unsigned kind = rng() % 10;
      if (kind == 0 && st == 0) {
        ASSERT_EQ(at(), walk[p]) << where;
        it.removeAtCursor();
        items.erase(walk[p]);
        walk.erase(walk.begin() + static_cast<long>(p));
        if (walk.empty()) break;
        if (p == walk.size()) --p;
        ASSERT_EQ(at(), walk[p]) << where << " after removal";
        continue;
      }
      if (kind <= 2) {
        int32_t n = static_cast<int32_t>(rng() % 9) - 4;
        const int32_t asked = n;
        if (st == 2 && n > 0) st = 0;
        if (st == 1 && n < 0) st = 0;
        while (n != 0 && st == 0) {
          if (n > 0 ? p + 1 < walk.size() : p > 0) {
            p = n > 0 ? p + 1 : p - 1;
            n += n > 0 ? -1 : 1;
          } else {
            st = n > 0 ? 1 : 2;
          }
        }
        EXPECT_EQ(it.moveBy(asked), n == 0) << where << " moveBy " << asked;
        if (st == 0) {
          ASSERT_EQ(at(), walk[p]) << where << " moveBy " << asked;
        }
        continue;
      }
      const bool next = kind <= 6;
      NeoID want = 0;
      const int end = next ? 1 : 2, other = next ? 2 : 1;
      if (st == 0) {
        if (next ? p + 1 < walk.size() : p > 0) {
          p = next ? p + 1 : p - 1;
          want = walk[p];
        } else {
          st = end;
        }
      } else if (st == other) {
        st = 0;
        want = walk[p];
      }
      CNeoPersist* o = next ? it.nextObject() : it.previousObject();
      ASSERT_EQ(o ? o->getID() : 0, want) << where << (next ? " next" : " previous");
      if (o) o->release();
    }
  }
}

// Several iterators stay on their objects while other objects are
// inserted (splitting leaves under them) and removed, and go on from there
// as a fresh walk does; an object removed under them moves them on.
TEST_F(IteratorModel, CursorsFollowTheirEntriesThroughChanges) {
  std::mt19937 rng(1861);
  for (int i = 0; i < 300; ++i) addRandom(rng);
  ASSERT_EQ(db->commit(), 0);
  const std::vector<Query> qs = Queries();
  auto walkOf = [&](int32_t cls, CNeoSelect* select, bool deep, bool forward) {
    CNeoIndexIterator once(db, cls, select, deep, forward);
    return Walk(once, once.firstObject());
  };
  auto at = [](CNeoIterator& it) -> NeoID {
    CNeoPersist* o = it.objectAtCursor();
    if (!o) return 0;
    const NeoID id = o->getID();
    o->release();
    return id;
  };
  struct Live {
    Query q;
    std::unique_ptr<SelectFor> select;
    int32_t cls;
    bool deep, forward;
    std::unique_ptr<CNeoIndexIterator> it;
  };
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<Live> lives;
    for (int k = 0; k < 4; ++k) {
      Live l{qs[rng() % qs.size()], nullptr, kAll[rng() % 3], rng() % 3 != 0, rng() % 2 == 0, nullptr};
      l.select = std::make_unique<SelectFor>(l.q);
      const std::vector<NeoID> walk = walkOf(l.cls, l.select->get(), l.deep, l.forward);
      if (walk.size() < 2) continue;
      l.it = std::make_unique<CNeoIndexIterator>(db, l.cls, l.select->get(), l.deep, l.forward, true);
      const int32_t n = static_cast<int32_t>(rng() % walk.size());
      ASSERT_TRUE(l.it->moveBy(n) || n == 0);
      ASSERT_EQ(at(*l.it), walk[static_cast<size_t>(n)]);
      lives.push_back(std::move(l));
    }
    std::set<NeoID> held;
    for (Live& l : lives) held.insert(at(*l.it));
    // Inserts and removals away from the cursors.
    for (int i = 0; i < 60; ++i) addRandom(rng);
    std::vector<NeoID> ids;
    for (auto& [id, item] : items)
      if (!held.count(id)) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (size_t i = 0; i < 40 && i < ids.size(); ++i) remove(ids[i]);
    if (trial % 5 == 0) {
      ASSERT_EQ(db->commit(), 0);
    }
    for (Live& l : lives) {
      const std::string what = "trial " + std::to_string(trial) + " class " + std::to_string(l.cls) +
                               (l.deep ? " deep" : "") + (l.forward ? " fwd " : " back ") + l.q.describe();
      const NeoID on = at(*l.it);
      ASSERT_TRUE(held.count(on)) << what;
      const std::vector<NeoID> fresh = walkOf(l.cls, l.select->get(), l.deep, l.forward);
      auto p = std::find(fresh.begin(), fresh.end(), on);
      ASSERT_NE(p, fresh.end()) << what;
      std::vector<NeoID> rest = Walk(*l.it, l.it->nextObject());
      EXPECT_EQ(rest, std::vector<NeoID>(p + 1, fresh.end())) << what;
      // Back to where it stood, then its object is removed under it.
      std::vector<NeoID> back = Walk(*l.it, l.it->previousObject(), false);
      ASSERT_EQ(back.size(), fresh.size()) << what;
      if (p == fresh.begin()) {
        // From before the start the next step re-enters on the first.
        CNeoPersist* first = l.it->nextObject();
        ASSERT_NE(first, nullptr) << what;
        first->release();
      } else {
        ASSERT_TRUE(l.it->moveBy(static_cast<int32_t>(p - fresh.begin()))) << what;
      }
      ASSERT_EQ(at(*l.it), on) << what;
    }
    for (Live& l : lives) {
      const NeoID on = at(*l.it);
      if (!on || !items.count(on)) continue;
      const std::vector<NeoID> fresh = walkOf(l.cls, l.select->get(), l.deep, l.forward);
      const size_t p = static_cast<size_t>(std::find(fresh.begin(), fresh.end(), on) - fresh.begin());
      ASSERT_LT(p, fresh.size());
      // Other iterators on the same object move on too: none may be left
      // on a removed entry.
      remove(on);
      const NeoID now = at(*l.it);
      if (fresh.size() == 1) {
        EXPECT_EQ(now, 0u);
      } else {
        EXPECT_EQ(now, p + 1 < fresh.size() ? fresh[p + 1] : fresh[p - 1]) << "trial " << trial;
      }
      for (Live& other : lives) {
        const NeoID o = at(*other.it);
        EXPECT_TRUE(o == 0 || items.count(o)) << "trial " << trial;
      }
    }
  }
}

// A walk whose first classes have no trees (never had objects, or lost
// them all) starts in the first class below them that has one, once; a
// shared index narrowed for one of them does not narrow the others.
TEST_F(IteratorModel, FirstClassesWithoutTrees) {
  for (int i = 0; i < 40; ++i) add(i % 2 ? kA : kC, i % 12, i % 4);
  ASSERT_EQ(db->commit(), 0);
  std::vector<NeoID> gone;
  for (auto& [id, item] : items) gone.push_back(id);
  for (NeoID id : gone) remove(id);
  ASSERT_EQ(db->commit(), 0);
  for (int i = 0; i < 40; ++i) add(i % 2 ? kD : kE, i % 12, i % 4);
  ASSERT_EQ(db->commit(), 0);
  for (const Query& q : {Query{kOther, 2, 1, false, 0}, Query{kValue, 6, 3, false, 0}, Query{0, 2, 0, false, 0}})
    for (int32_t cls : {kA, kRoot})
      for (bool forward : {true, false}) {
        SelectFor s(q);
        CNeoIndexIterator it(db, cls, s.get(), true, forward);
        const std::vector<NeoID> walk = Walk(it, it.firstObject());
        checkWalk(walk, cls, true, forward, q, q.describe() + " class " + std::to_string(cls));
      }
}

// Walks over damaged files end in failures passed on to the caller's
// frame, with the current database and the node context put back; nothing
// crashes and the objects answered before stay the caller's.
TEST_F(IteratorModel, DamagedFilesFailWalksCleanly) {
  for (int i = 0; i < 400; ++i) add(kAll[i % 6], i % 12, i % 5);
  ASSERT_EQ(db->commit(), 0);
  CloseDatabase(db);
  db = nullptr;
  const std::string path = dir / "model.db";
  const std::vector<uint8_t> good = ReadFile(path);
  ASSERT_GT(good.size(), 4096u);
  std::mt19937 rng(31337);
  int failed = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bad = good;
    // Stomp a few words past the header.
    for (int k = 0; k < 3; ++k) {
      const size_t at = 64 + rng() % (bad.size() - 68);
      for (size_t b = 0; b < 4; ++b) bad[at + b] = static_cast<uint8_t>(rng());
    }
    const std::string damaged = dir / ("bad" + std::to_string(round) + ".db");
    WriteFile(damaged, bad);
    int32_t result = 0;
    auto* d = new CNeoDatabase();
    d->setFileName(damaged.c_str());
    const bool openFailed = NeoCatch([&] { result = d->open(O_RDWR); });
    if (openFailed || result != 0) {
      NeoCatch([&] { d->close(false); });
      delete d;
      NeoMakeDatabaseCurrent(nullptr);
      continue;
    }
    CNeoLongSelect select(kValue, static_cast<int32_t>(rng() % 12));
    NeoMakeDatabaseCurrent(nullptr);
    const int32_t cls = kAll[rng() % 6];
    const bool deep = rng() % 2 == 0, forward = rng() % 2 == 0;
    NeoCurrentIndexClass = 12345;
    std::vector<CNeoPersist*> kept;
    int16_t code = 0;
    const bool threw = NeoCatch(
        [&] {
          CNeoIndexIterator it(d, cls, rng() % 2 ? &select : nullptr, deep, forward);
          for (CNeoPersist* o = it.firstObject(); o && kept.size() < 2000; o = it.nextObject()) kept.push_back(o);
          for (CNeoPersist* o = it.previousObject(); o && kept.size() < 4000; o = it.previousObject())
            kept.push_back(o);
        },
        &code);
    if (threw) {
      ++failed;
      EXPECT_NE(code, 0);
    }
    EXPECT_EQ(NeoCurrentDatabase(), nullptr) << round;
    EXPECT_EQ(NeoCurrentIndexClass, 12345) << round;
    for (CNeoPersist* o : kept) o->release();
    NeoCatch([&] { d->close(false); });
    delete d;
    NeoMakeDatabaseCurrent(nullptr);
  }
  RecordProperty("walksFailed", failed);
}

// Ordinal seeks in one class's own trees, with and without a select.
TEST_F(IteratorModel, OrdinalSeeksInOneTree) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) addRandom(rng);
  ASSERT_EQ(db->commit(), 0);
  for (int32_t cls : {kE, kD, kB}) {
    const std::set<NeoID> own = expected(cls, false, Query{0, 2, 0, false, 0});
    const std::vector<NeoID> ids(own.begin(), own.end());
    ASSERT_GT(ids.size(), 40u);
    CNeoIndexIterator it(db, cls, nullptr, false, true, true);
    EXPECT_EQ(it.countEntries(), ids.size()) << cls;
    for (uint32_t n : {0u, 1u, 31u, 32u, 33u, static_cast<uint32_t>(ids.size() - 1), 100000u}) {
      EXPECT_EQ(it.seekIndex(n), 0);
      CNeoPersist* o = it.objectAtCursor();
      ASSERT_NE(o, nullptr) << cls << " " << n;
      EXPECT_EQ(o->getID(), ids[std::min<size_t>(n, ids.size() - 1)]) << cls << " " << n;
      o->release();
    }
  }
}

// An iterator outlives purges and may be destroyed after its database was
// closed; the objects it answered stay the caller's.
TEST_F(IteratorModel, IteratorsSurvivePurgeAndClose) {
  for (int i = 0; i < 300; ++i) add(kAll[i % 6], i % 12, i % 7);
  ASSERT_EQ(db->commit(), 0);
  CNeoLongSelect five(kValue, 5);
  auto deep = std::make_unique<CNeoIndexIterator>(db, kRoot, &five, true, true, true);
  auto plain = std::make_unique<CNeoIndexIterator>(db, kB, nullptr, false, false, true);
  CNeoPersist* held = deep->nextObject();
  ASSERT_NE(held, nullptr);
  int32_t bytes = 1 << 30;
  db->purge(&bytes);
  const std::vector<NeoID> rest = Walk(*deep, deep->nextObject());
  std::set<NeoID> want = expected(kRoot, true, Query{kValue, 2, 5, false, 0});
  EXPECT_EQ(rest.size() + 2, want.size());
  EXPECT_EQ(static_cast<Thing*>(held)->value, 5u);
  CNeoPersist* last = plain->objectAtCursor();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->getID(), *expected(kB, false, Query{0, 2, 0, false, 0}).rbegin());
  last->release();
  CloseDatabase(db);
  db = nullptr;
  deep.reset();
  plain.reset();
  held->release();
}

// Walks over two databases interleaved, with neither of them current,
// each meet their own objects; the current database is left alone.
TEST_F(IteratorModel, InterleavedDatabases) {
  CNeoDatabase* other = CreateDatabase(dir / "other.db", 1175);
  std::map<NeoID, Item> mine;
  NeoMakeDatabaseCurrent(db);
  for (int i = 0; i < 200; ++i) add(kAll[i % 6], i % 12, i % 5);
  mine.swap(items);
  NeoMakeDatabaseCurrent(other);
  for (int i = 0; i < 150; ++i) add(kAll[(i * 5) % 6], (i * 7) % 12, i % 3, other);
  ASSERT_EQ(other->commit(), 0);
  NeoMakeDatabaseCurrent(db);
  ASSERT_EQ(db->commit(), 0);
  const std::map<NeoID, Item> theirs = items;
  for (const Query& q : {Query{0, 2, 0, false, 0}, Query{kValue, 6, 4, false, 0}, Query{kOther, 2, 1, false, 0}}) {
    SelectFor s(q);
    std::vector<NeoID> wantMine, wantTheirs;
    items = mine;
    for (NeoID id : expected(kRoot, true, q)) wantMine.push_back(id);
    items = theirs;
    for (NeoID id : expected(kRoot, true, q)) wantTheirs.push_back(id);
    NeoMakeDatabaseCurrent(nullptr);
    CNeoIndexIterator a(db, kRoot, s.get(), true, true, true);
    CNeoIndexIterator b(other, kRoot, s.get(), true, false, true);
    std::vector<NeoID> gotA, gotB;
    for (int k = 0; k < 1000; ++k) {
      CNeoPersist* x = k == 0 ? a.objectAtCursor() : a.nextObject();
      CNeoPersist* y = k == 0 ? b.objectAtCursor() : b.nextObject();
      EXPECT_EQ(NeoCurrentDatabase(), nullptr);
      if (!x && !y) break;
      if (x) gotA.push_back(x->getID()), x->release();
      if (y) gotB.push_back(y->getID()), y->release();
    }
    std::sort(gotA.begin(), gotA.end());
    std::sort(gotB.begin(), gotB.end());
    EXPECT_EQ(gotA, wantMine) << q.describe();
    EXPECT_EQ(gotB, wantTheirs) << q.describe();
  }
  CloseDatabase(other);
  NeoMakeDatabaseCurrent(db);
}

// A sorted id list walked with an id select of every operator: each id the
// operator accepts, once, in id order, both ways.
TEST_F(IteratorModel, SortedIdListsWithEveryOperator) {
  auto* owner = new CNeoPartMgr;
  std::vector<CNeoPersist*> parts;
  std::vector<NeoID> ids;
  NeoProtected(db, [&] {
    owner->reserveSpace();
    // Enough parts for several leaves, added out of order.
    for (int i = 0; i < 150; ++i) {
      auto* t = new Thing(kRoot);
      db->insertObject(t);
      parts.push_back(t);
      ids.push_back(t->getID());
    }
    for (size_t i = 0; i < parts.size(); ++i) owner->list().add(parts[(i * 7) % parts.size()]);
  });
  std::sort(ids.begin(), ids.end());
  const NeoID key = ids[70];
  for (uint32_t op = 1; op <= 7; ++op)
    for (bool forward : {true, false}) {
      CNeoIDSelect select(key);
      select.setOperator(op);
      std::vector<NeoID> want;
      for (NeoID id : ids)
        if (op & (id < key ? 1u : id == key ? 2u : 4u)) want.push_back(id);
      if (!forward) std::reverse(want.begin(), want.end());
      CNeoIDListIterator it(db, &owner->list(), &select, forward);
      std::vector<NeoID> got;
      for (NeoID id = it.idAtCursor(); id && got.size() < 500; id = it.nextID()) got.push_back(id);
      EXPECT_EQ(got, want) << "op " << op << (forward ? " fwd" : " back");
    }
  NeoProtected(db, [&] { owner->list().clear(); });
  owner->release();
  for (CNeoPersist* p : parts) p->release();
}

// A part list kept in "valu" order, walked with every operator and a
// range both ways: each part accepted once, in key order.
TEST_F(IteratorModel, KeyedPartListsWithEveryOperator) {
  CNeoPartMgr holder;
  holder.addRef();  // lives on the stack
  std::vector<CNeoPersist*> parts;
  std::map<NeoID, int32_t> values;
  {
    ENeoPartMgr list(&holder, kNeoLongIndexClass, kValue, kRoot, true);
    NeoProtected(db, [&] {
      for (int i = 0; i < 150; ++i) {
        auto* t = new Thing(kRoot);
        t->value = static_cast<uint32_t>((i * 11) % 10);
        db->insertObject(t);
        parts.push_back(t);
        values[t->getID()] = static_cast<int32_t>(t->value);
        list.add(t);
      }
    });
    std::vector<Query> qs;
    for (uint32_t op = 1; op <= 7; ++op) qs.push_back({kValue, op, 4, false, 0});
    qs.push_back({kValue, 2, 3, true, 6});
    for (const Query& q : qs)
      for (bool forward : {true, false}) {
        SelectFor s(q);
        std::multiset<std::pair<int32_t, NeoID>> want;
        for (auto& [id, v] : values)
          if (q.accepts(Item{kRoot, v, 0})) want.insert({v, id});
        CNeoPartListIterator it(db, &list, s.get(), forward);
        std::vector<std::pair<int32_t, NeoID>> got;
        for (CNeoPersist* o = it.objectAtCursor(); o && got.size() < 500; o = it.nextObject()) {
          got.push_back({static_cast<int32_t>(static_cast<Thing*>(o)->value), o->getID()});
          o->release();
        }
        const std::multiset<std::pair<int32_t, NeoID>> gotSet(got.begin(), got.end());
        EXPECT_EQ(gotSet, want) << q.describe() << (forward ? " fwd" : " back");
        for (size_t i = 1; i < got.size(); ++i)
          EXPECT_TRUE(forward ? got[i - 1].first <= got[i].first : got[i - 1].first >= got[i].first)
              << q.describe() << (forward ? " fwd" : " back") << " out of order at " << i;
      }
    NeoProtected(db, [&] { list.clear(); });
  }
  for (CNeoPersist* t : parts) t->release();
}

// An unsorted part list of several leaves edited at the cursor (parts put
// before and after it, the part under it removed) while walking both ways
// agrees with a list of the same parts.
TEST_F(IteratorModel, PartListCursorEdits) {
  std::mt19937 rng(555);
  auto* owner = new CNeoPartMgr;
  std::vector<CNeoPersist*> parts;
  auto part = [&] {
    auto* t = new Thing(kRoot);
    db->insertObject(t);
    parts.push_back(t);
    return t;
  };
  std::vector<NeoID> model;
  NeoProtected(db, [&] {
    owner->reserveSpace();
    owner->list().setUnsorted(true);
    for (int i = 0; i < 120; ++i) {
      Thing* t = part();
      owner->list().add(t);
      model.push_back(t->getID());
    }
  });
  for (bool forward : {true, false}) {
    CNeoPartListIterator it(db, &owner->list(), nullptr, forward);
    // p indexes the model in the iterator's own order.
    auto idAt = [&](size_t p) { return forward ? model[p] : model[model.size() - 1 - p]; };
    size_t p = 0;
    int st = 0;
    for (int step = 0; step < 400 && !model.empty(); ++step) {
      const std::string where = std::string(forward ? "fwd" : "back") + " step " + std::to_string(step);
      const unsigned kind = rng() % 8;
      CNeoPersist* o = st == 0 ? it.objectAtCursor() : nullptr;
      if (st == 0) {
        ASSERT_NE(o, nullptr) << where;
        EXPECT_EQ(o->getID(), idAt(p)) << where;
        o->release();
      }
      if (st == 0 && kind == 0) {
        const size_t m = forward ? p : model.size() - 1 - p;
        it.removeAtCursor();
        model.erase(model.begin() + static_cast<long>(m));
        if (model.empty()) break;
        if (p == model.size()) --p;
        continue;
      }
      if (st == 0 && kind == 1) {
        // Before or after the cursor's entry in list order; the cursor
        // stays on its part.
        const bool before = rng() % 2 == 0;
        Thing* t = part();
        size_t m = forward ? p : model.size() - 1 - p;
        NeoProtected(db, [&] { it.insertAtCursor(t, before); });
        model.insert(model.begin() + static_cast<long>(before ? m : m + 1), t->getID());
        if (forward == before) ++p;
        continue;
      }
      const bool next = kind <= 5;
      NeoID want = 0;
      if (st == 0) {
        if (next ? p + 1 < model.size() : p > 0) {
          p = next ? p + 1 : p - 1;
          want = idAt(p);
        } else {
          st = next ? 1 : 2;
        }
      } else if (st == (next ? 2 : 1)) {
        st = 0;
        want = idAt(p);
      }
      o = next ? it.nextObject() : it.previousObject();
      ASSERT_EQ(o ? o->getID() : 0, want) << where << (next ? " next" : " previous");
      if (o) o->release();
    }
    std::vector<NeoID> listed;
    {
      CNeoIDListIterator all(db, &owner->list());
      for (NeoID id = all.idAtCursor(); id; id = all.nextID()) listed.push_back(id);
    }
    EXPECT_EQ(listed, model) << forward;
  }
  NeoProtected(db, [&] { owner->list().clear(); });
  owner->release();
  for (CNeoPersist* t : parts) t->release();
}

}  // namespace
