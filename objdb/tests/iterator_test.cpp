// Iterators over a class hierarchy whose classes share their base class's
// index: walk order both ways, turning round at the ends, the visited list
// of shared owners, counted and ordinal moves, removal under the cursor,
// continuing a class walk along a path, and the user's select replaced
// while a class filter narrows the walk.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// 13 owns an index on "valu" that 14..17 use; 14 and 15 below 13 (in that
// order), 16 and 17 below 14. 18 stands alone with an index of its own.
constexpr int32_t kBase = 13, kMid = 14, kSide = 15, kLow1 = 16, kLow2 = 17, kAlone = 18;
constexpr NeoTag kValue = NeoTag4("valu");
// Forward walk order of the hierarchy: each class before its subclasses.
const std::vector<int32_t> kWalkOrder = {kBase, kMid, kLow1, kLow2, kSide};

using Entry = ValueEntry;

template <int32_t C>
CNeoPersist* Make() {
  return new Entry(C);
}

void Register() {
  NeoKitSetUp();
  if (CNeoMetaClass::isRegistered(kBase)) return;
  auto* base = new CNeoMetaClass(kBase, 1, "IterBase", Make<kBase>);
  base->addIndex(kNeoLongIndexClass, kValue, kBase, false);
  for (auto [id, parent, make] : {std::tuple{kMid, kBase, &Make<kMid>}, std::tuple{kSide, kBase, &Make<kSide>},
                                  std::tuple{kLow1, kMid, &Make<kLow1>}, std::tuple{kLow2, kMid, &Make<kLow2>}}) {
    auto* meta = new CNeoMetaClass(id, parent, "IterUser", make);
    meta->addIndex(kNeoLongIndexClass, kValue, kBase, false);
  }
  auto* alone = new CNeoMetaClass(kAlone, 1, "IterAlone", Make<kAlone>);
  alone->addIndex(kNeoLongIndexClass, kValue, kAlone, false);
}

struct Item {
  int32_t cls;
  int32_t value;
};

// A long select that counts the entries it is asked about.
class CountingSelect : public CNeoLongSelect {
 public:
  CountingSelect(NeoTag tag, int32_t value) : CNeoLongSelect(tag, value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override {
    ++calls;
    return CNeoLongSelect::matchEntry(target, index, order);
  }
  int calls = 0;
};

class Iterators : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    db = CreateDatabase(dir / "iter.db", 1175);
    NeoMakeDatabaseCurrent(db);
    const int32_t classes[] = {kBase, kMid, kSide, kLow1, kLow2};
    // Every value in every class.
    for (uint32_t i = 0; i < 100; ++i) add(classes[i % 5], static_cast<int32_t>((i * 7) % 9));
    for (uint32_t i = 0; i < 300; ++i) add(kAlone, static_cast<int32_t>(i % 30));
    ASSERT_EQ(db->commit(), 0);
  }
  void TearDown() override { CloseDatabase(db); }
  void add(int32_t cls, int32_t value) {
    auto* e = new Entry(cls);
    e->value = static_cast<uint32_t>(value);
    db->insertObject(e);
    items[e->getID()] = {cls, value};
    e->release();
  }
  // Ids of the classes given (in that order), each class by id, restricted
  // to value when it is not negative.
  std::vector<NeoID> expect(const std::vector<int32_t>& classes, int32_t value) const {
    std::vector<NeoID> out;
    for (int32_t c : classes)
      for (const auto& [id, item] : items)
        if (item.cls == c && (value < 0 || item.value == value)) out.push_back(id);
    return out;
  }
  static std::vector<NeoID> Collect(CNeoIterator& it, CNeoPersist* first, bool next = true) {
    std::vector<NeoID> ids;
    for (CNeoPersist* o = first; o && ids.size() < 2000; o = next ? it.nextObject() : it.previousObject()) {
      ids.push_back(o->getID());
      o->release();
    }
    return ids;
  }
  static std::vector<NeoID> Sorted(std::vector<NeoID> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::vector<NeoID> Reversed(std::vector<NeoID> v) {
    std::reverse(v.begin(), v.end());
    return v;
  }
  TempDir dir{"odbiter"};
  CNeoDatabase* db = nullptr;
  std::map<NeoID, Item> items;
};

// Without a select each class is walked by its own id index: forward in
// class walk order, backward exactly the reverse; and a forward walk that
// turns round at its end meets every object again, last first.
TEST_F(Iterators, DeepWalksBothWaysAndTurningRound) {
  const std::vector<NeoID> forward = expect(kWalkOrder, -1);
  ASSERT_EQ(forward.size(), 100u);
  CNeoIndexIterator fwd(db, kBase, nullptr, true, true);
  EXPECT_EQ(fwd.iteratorKind(), NeoTag4("Indx"));
  EXPECT_EQ(Collect(fwd, fwd.firstObject()), forward);
  EXPECT_EQ(fwd.state(), 1);
  EXPECT_EQ(Collect(fwd, fwd.previousObject(), false), Reversed(forward));
  EXPECT_EQ(fwd.state(), 2);
  // From before the start the walk re-enters on the first object.
  EXPECT_EQ(Collect(fwd, fwd.nextObject()), forward);

  CNeoIndexIterator back(db, kBase, nullptr, true, false);
  EXPECT_EQ(Collect(back, back.firstObject()), Reversed(forward));
  EXPECT_EQ(Collect(back, back.previousObject(), false), forward);

  // A class in the middle of the hierarchy: itself and its subclasses.
  CNeoIndexIterator mid(db, kMid, nullptr, true, false);
  EXPECT_EQ(Collect(mid, mid.firstObject()), Reversed(expect({kMid, kLow1, kLow2}, -1)));
}

// With a select the shared index is walked once from its owner; the users
// met later are skipped, each counted on the visited list, and walking back
// counts them down until the owner's tree is entered again.
TEST_F(Iterators, SharedIndexVisitedListCountsUpAndDown) {
  for (int32_t value : {0, 4, 8}) {
    CNeoLongSelect select(kValue, value);
    const std::vector<NeoID> want = expect(kWalkOrder, value);
    CNeoIndexIterator it(db, kBase, &select, true, true);
    const std::vector<NeoID> got = Collect(it, it.firstObject());
    EXPECT_EQ(Sorted(got), Sorted(want)) << value;
    EXPECT_EQ(it.indexClass(), kNeoLongIndexClass);
    // The owner and its four users.
    EXPECT_TRUE(it.hasVisited(kBase));
    EXPECT_EQ(it.visitCount(kBase), 5);
    const std::vector<NeoID> back = Collect(it, it.previousObject(), false);
    EXPECT_EQ(back, Reversed(got)) << value;
    EXPECT_FALSE(it.hasVisited(kBase));
    EXPECT_EQ(it.state(), 2);

    // Backward deep walks meet the users first and the owner last.
    CNeoIndexIterator rev(db, kBase, &select, true, false);
    const std::vector<NeoID> revGot = Collect(rev, rev.firstObject());
    EXPECT_EQ(revGot, Reversed(got)) << value;
    EXPECT_EQ(rev.visitCount(kBase), 5);
    // Turning round at its end: the users are counted down and the shared
    // tree entered again, every object once more.
    EXPECT_EQ(Collect(rev, rev.previousObject(), false), got) << value;
    EXPECT_FALSE(rev.hasVisited(kBase));
    EXPECT_EQ(Collect(rev, rev.nextObject()), revGot) << value;
    // From a user down: only its own subtree, narrowed by a class filter.
    CNeoIndexIterator mid(db, kMid, &select, true, false);
    EXPECT_EQ(Sorted(Collect(mid, mid.firstObject())), Sorted(expect({kMid, kLow1, kLow2}, value)));
    EXPECT_TRUE(mid.internalSelectInUse());
  }
}

// Random steps both ways, and now and then the removal of the object under
// the cursor, agree with a cursor over the walk's list: at an end the
// cursor stays, and the next step the other way answers the object it
// stayed on; a removal leaves it on the next object, or at the end of the
// walk on the one before.
TEST_F(Iterators, RandomStepsAgreeWithTheWalk) {
  std::mt19937 rng(1221);
  struct Config {
    int32_t cls;
    int32_t value;  // of the select; -1 for none
    bool deep;
    bool forward;
  };
  // Each select its own value, so that one walk's removals leave the
  // others' objects alone.
  const Config configs[] = {{kBase, -1, true, true},   {kBase, -1, true, false}, {kBase, 4, true, true},
                            {kBase, 5, true, false},   {kMid, 6, true, true},    {kMid, -1, true, false},
                            {kAlone, 4, false, false}, {kSide, 7, false, true}};
  for (const Config& c : configs) {
    CNeoLongSelect select(kValue, c.value);
    CNeoSelect* use = c.value >= 0 ? &select : nullptr;
    std::vector<NeoID> walk;
    {
      CNeoIndexIterator once(db, c.cls, use, c.deep, c.forward);
      walk = Collect(once, once.firstObject());
    }
    // Earlier removals are gone from the walk.
    const std::vector<int32_t> classes = !c.deep          ? std::vector<int32_t>{c.cls}
                                         : c.cls == kBase ? kWalkOrder
                                                          : std::vector<int32_t>{kMid, kLow1, kLow2};
    ASSERT_EQ(Sorted(walk), Sorted(expect(classes, c.value))) << c.cls << " deep " << c.deep << " fwd " << c.forward;
    ASSERT_FALSE(walk.empty());
    CNeoIndexIterator it(db, c.cls, use, c.deep, c.forward, true);
    size_t p = 0;
    int s = 0;  // 0 on an entry, 1 past the end, 2 before the start
    int removals = 0;
    for (int step = 0; step < 400 && !walk.empty(); ++step) {
      if (s == 0 && removals < 5 && rng() % 25 == 0) {
        ++removals;
        const NeoID gone = walk[p];
        CNeoPersist* o = it.objectAtCursor();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->getID(), gone);
        o->release();
        it.removeAtCursor();
        walk.erase(walk.begin() + static_cast<long>(p));
        items.erase(gone);
        if (walk.empty()) break;
        if (p == walk.size()) --p;
        o = it.objectAtCursor();
        ASSERT_NE(o, nullptr) << c.cls << " deep " << c.deep << " fwd " << c.forward << " step " << step;
        ASSERT_EQ(o->getID(), walk[p]) << c.cls << " deep " << c.deep << " fwd " << c.forward << " step " << step;
        o->release();
        continue;
      }
      const bool next = rng() % 3 != 0 ? step % 60 < 30 : rng() % 2 == 0;
      // The model cursor: a step the other way from an end re-enters.
      NeoID want = 0;
      const int end = next ? 1 : 2, other = next ? 2 : 1;
      if (s == 0) {
        const bool room = next ? p + 1 < walk.size() : p > 0;
        if (room) {
          p = next ? p + 1 : p - 1;
          want = walk[p];
        } else {
          s = end;
        }
      } else if (s == other) {
        s = 0;
        want = walk[p];
      }
      CNeoPersist* o = next ? it.nextObject() : it.previousObject();
      ASSERT_EQ(o ? o->getID() : 0, want) << c.cls << " deep " << c.deep << " fwd " << c.forward << " step " << step;
      if (o) o->release();
    }
  }
}

TEST_F(Iterators, CountedMovesAndOrdinalSeeks) {
  const std::vector<NeoID> ids = expect({kAlone}, -1);
  CNeoIndexIterator it(db, kAlone, nullptr, false, true, true);
  ASSERT_EQ(it.countEntries(), ids.size());
  auto at = [&]() -> NeoID {
    CNeoPersist* o = it.objectAtCursor();
    if (!o) return 0;
    const NeoID id = o->getID();
    o->release();
    return id;
  };
  struct Move {
    int32_t n;
    bool done;
    size_t position;  // in ids, afterwards
  };
  const Move moves[] = {{3, true, 3},
                        {-2, true, 1},
                        {0, true, 1},
                        {-1, true, 0},
                        {-1, false, 0},
                        // From before the start the first step re-enters, then moves.
                        {1, true, 1},
                        {250, true, 251},
                        {100, false, 299},
                        // From past the end: re-enter on the last, then step back.
                        {-1, true, 298}};
  for (const Move& m : moves) {
    EXPECT_EQ(it.moveBy(m.n), m.done) << m.n;
    if (it.state() == 0) {
      EXPECT_EQ(at(), ids[m.position]) << m.n;
    }
    EXPECT_EQ(it.leaf() != nullptr, true);
  }
  for (uint32_t n : {0u, 31u, 32u, 33u, 150u, 299u}) {
    it.rewind();
    EXPECT_EQ(it.seekIndex(n), 0);
    EXPECT_EQ(at(), ids[n]) << n;
  }
  it.seekIndex(5000);
  EXPECT_EQ(at(), ids.back());
  // A select counts only the matching entries.
  CNeoLongSelect seven(kValue, 7);
  CNeoIndexIterator sel(db, kAlone, &seven, false, true, true);
  const std::vector<NeoID> sevens = expect({kAlone}, 7);
  EXPECT_TRUE(sel.moveBy(4));
  EXPECT_EQ(sel.hasCursor(), true);
  CNeoPersist* o = sel.objectAtCursor();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->getID(), sevens[4]);
  o->release();
  EXPECT_FALSE(sel.moveBy(10));
  EXPECT_EQ(sel.state(), 1);
}

// Files of kit format 1024 keep no fruit counts: an ordinal seek in a tree
// of more than one leaf finds no leaf and the cursor leaves the tree.
TEST_F(Iterators, OrdinalSeekWithoutFruitCounts) {
  CNeoDatabase* old = CreateDatabase(dir / "old.db", 1024);
  for (int i = 0; i < 40; ++i) {
    auto* e = new Entry(kAlone);
    e->value = static_cast<uint32_t>(i);
    old->insertObject(e);
    e->release();
  }
  {
    CNeoIndexIterator it(old, kAlone, nullptr, false, true, true);
    ASSERT_NE(it.leaf(), nullptr);
    EXPECT_EQ(it.seekIndex(3), 0);
    EXPECT_EQ(it.leaf(), nullptr);
    EXPECT_EQ(it.objectAtCursor(), nullptr);
    EXPECT_EQ(it.nextObject(), nullptr);
  }
  CloseDatabase(old);
}

// Removing the object under the cursor moves the cursor to the next
// matching object in the iterator's direction, or to the previous one at
// the end of the select's range.
TEST_F(Iterators, RemovalUnderTheCursor) {
  struct Case {
    bool forward;
    size_t remove;  // position in the walk
  };
  const Case cases[] = {{true, 0}, {true, 4}, {true, 9}, {false, 0}, {false, 9}};
  int32_t value = 10;
  for (const Case& c : cases) {
    // Each case takes its own value, so earlier removals do not matter.
    CNeoLongSelect select(kValue, value);
    std::vector<NeoID> walk = expect({kAlone}, value);
    ++value;
    ASSERT_EQ(walk.size(), 10u);
    if (!c.forward) walk = Reversed(walk);
    CNeoIndexIterator it(db, kAlone, &select, false, c.forward, true);
    ASSERT_TRUE(it.moveBy(static_cast<int32_t>(c.remove)) || c.remove == 0);
    CNeoPersist* o = it.objectAtCursor();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getID(), walk[c.remove]);
    o->release();
    EXPECT_EQ(it.removeAtCursor(), nullptr);
    const NeoID expected = c.remove + 1 < walk.size() ? walk[c.remove + 1] : walk[c.remove - 1];
    o = it.objectAtCursor();
    ASSERT_NE(o, nullptr) << c.forward << " " << c.remove;
    EXPECT_EQ(o->getID(), expected) << c.forward << " " << c.remove;
    o->release();
    CNeoPersist* gone = db->lookupObject(kAlone, walk[c.remove], false);
    EXPECT_EQ(gone, nullptr);
    if (gone) gone->release();
  }
  // Removing every object of a class through one iterator.
  CNeoIndexIterator all(db, kLow2, nullptr, false, true, true);
  int removed = 0;
  while (CNeoPersist* o = all.objectAtCursor()) {
    o->release();
    all.removeAtCursor();
    ++removed;
    ASSERT_LE(removed, 20);
  }
  EXPECT_EQ(removed, 20);
  EXPECT_EQ(db->objectCount(kLow2, false), 0);
}

// Visits recorded by a class walk: (class, parent argument).
// The path follows the visits as an iterator's class visits keep it.
struct Trace {
  std::vector<std::pair<int32_t, int32_t>> visits;
  int32_t stopAt = 0;
  NeoClassPath* path = nullptr;
};

void* Record(CNeoClass* leaf, int16_t index, int32_t argument, void* data) {
  auto* trace = static_cast<Trace*>(data);
  const int32_t id = leaf->classEntry(index).classID;
  trace->visits.push_back({id, argument});
  trace->path->appendBelow(argument, id);
  return id == trace->stopAt ? leaf : nullptr;
}

NeoClassPath PathOf(std::vector<int32_t> ids, uint8_t position = 0) {
  NeoClassPath p;
  p.depth = static_cast<uint8_t>(ids.size());
  p.position = position;
  for (size_t i = 0; i < ids.size(); ++i) p.ids[i] = ids[i];
  return p;
}

TEST_F(Iterators, ContinuingAClassWalkAlongThePath) {
  struct Case {
    std::vector<int32_t> path;
    bool forward;
    int32_t after;
    int32_t stopAt;
    std::vector<int32_t> visited;
    std::vector<int32_t> pathAfter;  // when the walk stopped
  };
  const Case cases[] = {
      // Forward from the base: the whole hierarchy below it.
      {{kBase}, true, 0, 0, {kMid, kLow1, kLow2, kSide}, {}},
      // After the last class of a branch the walk goes up and on.
      {{kBase, kMid, kLow2}, true, 0, 0, {kSide}, {}},
      {{kBase, kMid, kLow2}, true, 0, kSide, {kSide}, {kBase, kSide}},
      {{kBase, kMid, kLow1}, true, 0, kLow2, {kLow2}, {kBase, kMid, kLow2}},
      {{kBase, kMid}, true, kLow1, 0, {kLow2, kSide}, {}},
      // Backward: the deepest last classes first, each class after its
      // subclasses, the base last.
      {{kBase, kSide}, false, 0, 0, {kLow2, kLow1, kMid, kBase}, {}},
      {{kBase, kSide}, false, 0, kLow1, {kLow2, kLow1}, {kBase, kMid, kLow1}},
      {{kBase, kSide}, false, 0, kMid, {kLow2, kLow1, kMid}, {kBase, kMid}},
      // Before the first class of a branch the walk goes up to its parent.
      {{kBase, kMid, kLow1}, false, 0, 0, {kMid, kBase}, {}},
      {{kBase}, false, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    NeoClassPath path = PathOf(c.path);
    Trace trace;
    trace.stopAt = c.stopAt;
    trace.path = &path;
    void* r = NeoContinueClassWalk(&path, c.forward, c.after, Record, &trace);
    std::vector<int32_t> visited;
    for (auto& v : trace.visits) visited.push_back(v.first);
    EXPECT_EQ(visited, c.visited) << c.path.size() << " fwd " << c.forward;
    EXPECT_EQ(r != nullptr, c.stopAt != 0);
    if (c.stopAt) {
      // The path leads from the base down to the class the walk stopped at.
      EXPECT_EQ(std::vector<int32_t>(path.ids, path.ids + path.held()), c.pathAfter);
      EXPECT_EQ(path.current(), c.stopAt);
    }
  }
  NeoClassPath copy;
  NeoCopyClassPath(PathOf({kBase, kMid, kLow2}, 1), &copy);
  EXPECT_EQ(copy.depth, 3);
  EXPECT_EQ(copy.position, 1);
  EXPECT_EQ(copy.current(), kMid);
  copy.push(kLow1);
  EXPECT_EQ(copy.held(), 3);
  EXPECT_EQ(copy.current(), kLow1);
}

// The class path kept by a walking iterator follows the classes it enters.
TEST_F(Iterators, IteratorPathFollowsTheWalk) {
  CNeoIndexIterator it(db, kBase, nullptr, true, true);
  std::vector<int32_t> classes;
  for (CNeoPersist* o = it.firstObject(); o; o = it.nextObject()) {
    if (classes.empty() || classes.back() != o->classNumber()) {
      classes.push_back(o->classNumber());
      EXPECT_EQ(it.currentClass(), o->classNumber());
      EXPECT_EQ(it.classPath().ids[0], kBase);
    }
    o->release();
  }
  EXPECT_EQ(classes, kWalkOrder);
}

TEST_F(Iterators, ReplacingTheSelectWhileAClassFilterNarrows) {
  CNeoLongSelect three(kValue, 3), nine(kValue, 8);
  {
    CNeoIndexIterator it(db, kMid, &three, false, true, true);
    ASSERT_TRUE(it.internalSelectInUse());
    EXPECT_EQ(it.getSelect(), &three);
    EXPECT_NE(it.activeSelect(), &three);
    EXPECT_EQ(it.currentClass(), kMid);
    EXPECT_EQ(Collect(it, it.objectAtCursor()), expect({kMid}, 3));

    it.setSelect(&nine);
    EXPECT_EQ(it.getSelect(), &nine);
    ASSERT_TRUE(it.internalSelectInUse());
    EXPECT_EQ(static_cast<CNeoAndSelect*>(it.activeSelect())->childAt(0), &nine);
    EXPECT_EQ(Collect(it, it.firstObject()), expect({kMid}, 8));

    // Back to the user's select alone, and narrowed again: the same
    // internal select, with the user's select first.
    const CNeoSelect* internal = it.activeSelect();
    EXPECT_EQ(it.setClassFilter(0), &nine);
    EXPECT_FALSE(it.internalSelectInUse());
    EXPECT_EQ(it.setClassFilter(kSide), internal);
    EXPECT_EQ(static_cast<CNeoAndSelect*>(it.activeSelect())->childAt(0), &nine);
    EXPECT_EQ(it.currentClass(), kSide);
    // Rewinding puts the class filter back for the iterator's own class.
    EXPECT_EQ(Collect(it, it.firstObject()), expect({kMid}, 8));
  }
  // The selects stay the caller's: both still work after the iterator went.
  EXPECT_EQ(three.getValue(), 3);
  EXPECT_EQ(nine.getValue(), 8);
}

// In key mode a walk reads only the select's range, and an operator that
// excludes the key positions by equality first and settles above it.
TEST_F(Iterators, KeyRangeWalksStopAtTheRange) {
  CountingSelect zero(kValue, 0);
  CNeoIndexIterator it(db, kAlone, &zero, false, true, true);
  EXPECT_FALSE(it.scanAll());
  EXPECT_EQ(Collect(it, it.objectAtCursor()), expect({kAlone}, 0));
  EXPECT_LT(zero.calls, 60);  // 300 entries, 10 in range

  CNeoLongSelect above(kValue, 27);
  above.setOperator(4);
  std::vector<std::pair<int32_t, NeoID>> want;
  for (const auto& [id, item] : items)
    if (item.cls == kAlone && item.value > 27) want.push_back({item.value, id});
  std::sort(want.begin(), want.end());
  for (bool forward : {true, false}) {
    CNeoIndexIterator g(db, kAlone, &above, false, forward, true);
    std::vector<std::pair<int32_t, NeoID>> got;
    for (CNeoPersist* o = g.objectAtCursor(); o; o = g.nextObject()) {
      got.push_back({static_cast<int32_t>(static_cast<Entry*>(o)->value), o->getID()});
      o->release();
    }
    std::vector<std::pair<int32_t, NeoID>> w = want;
    if (!forward) std::reverse(w.begin(), w.end());
    EXPECT_EQ(got, w) << forward;
    EXPECT_EQ(above.getOperator(), 4u);
  }
}

// A registered hit-position listener learns where an iterator settles.
TEST_F(Iterators, SettlingTellsTheHitPositionListener) {
  struct Listener : CNeoArrayPositionHook {
    void position(uint32_t ordinal, CNeoPersist* object) override {
      positions.push_back(ordinal);
      objects.push_back(object);
    }
    std::vector<uint32_t> positions;
    std::vector<CNeoPersist*> objects;
  } listener;
  CNeoLongSelect five(kValue, 5);
  NeoSetPositionHook(&listener, db);
  {
    CNeoIndexIterator it(db, kAlone, &five, false, true, true);
    CNeoIndexIterator back(db, kAlone, &five, false, false, true);
  }
  NeoSetPositionHook(nullptr, nullptr);
  // 300 entries keyed 0..29, ten of each: the fives are 50..59.
  EXPECT_EQ(listener.positions, (std::vector<uint32_t>{50, 59}));
  EXPECT_EQ(listener.objects, (std::vector<CNeoPersist*>{nullptr, nullptr}));
}

TEST_F(Iterators, SerialsAndEmptyWalks) {
  // The database's factory answers a rewound iterator.
  std::unique_ptr<CNeoIndexIterator> made(db->makeIterator(kSide, nullptr, false, true));
  CNeoPersist* first = made->objectAtCursor();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getID(), expect({kSide}, -1).front());
  first->release();

  CNeoIndexIterator a(db, kAlone, nullptr, false, true);
  CNeoIndexIterator b(db, kAlone, nullptr, false, true);
  EXPECT_EQ(b.serial(), a.serial() + 1);
  // Not rewound: no tree yet.
  EXPECT_EQ(a.objectAtCursor(), nullptr);
  EXPECT_EQ(a.countEntries(), 0u);
  CNeoLongSelect none(kValue, 77);
  CNeoIndexIterator empty(db, kBase, &none, true, true, true);
  EXPECT_EQ(empty.objectAtCursor(), nullptr);
  EXPECT_EQ(empty.nextObject(), nullptr);
  EXPECT_EQ(empty.previousObject(), nullptr);
  CNeoIndexIterator absent(db, 55, nullptr, true, true, true);
  EXPECT_EQ(absent.firstObject(), nullptr);
  EXPECT_EQ(absent.state(), 3);
}

}  // namespace
