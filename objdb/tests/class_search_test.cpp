// The class-wide search with its caller's function or collection, and the
// filter class that narrows an index shared by several classes.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neofail.h"
#include "objdb/neoindex.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// 90 owns an index on "valu" that 91, 92 (below 90) and 93 (below 91) use;
// "othr" is indexed nowhere.
constexpr int32_t kTop = 90, kMidA = 91, kMidB = 92, kLow = 93;
constexpr NeoTag kValue = NeoTag4("valu");
constexpr NeoTag kOther = NeoTag4("othr");

// One C++ type stands for all four classes; the number given to the constructor decides which one
// an object belongs to. Both fields are offered to selects as longs through valueByTag, and any
// tag other than the two goes to TestRecord. The class adds no reading or writing of its own for
// these fields, so the tests here search the same open database that SetUp filled.
class Row : public TestRecord {
 public:
  explicit Row(int32_t cls) : fClass(cls) {}
  int32_t classNumber() const override { return fClass; }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kValue) return NeoCoerceValue(&value, kNeoTypeLong, out, type) == 0;
    if (tag == kOther) return NeoCoerceValue(&other, kNeoTypeLong, out, type) == 0;
    return TestRecord::valueByTag(tag, type, out);
  }
  int32_t fClass;
  int32_t value = 0;
  int32_t other = 0;
};

// A factory is called without arguments, so the class number has to be fixed at compile time, with
// one instance of the template for each class.
template <int32_t C>
CNeoPersist* Make() {
  return new Row(C);
}

// The fixture calls this before each test, but the registry outlives the tests. The check on 90
// therefore ends later calls before they register the classes and their index uses again.
void Register() {
  NeoKitSetUp();
  if (CNeoMetaClass::isRegistered(kTop)) return;
  auto* top = new CNeoMetaClass(kTop, 1, "SearchTop", Make<kTop>);
  top->addIndex(kNeoLongIndexClass, kValue, kTop, false);
  // Parents come before their children: 93 follows 91. Each of the three names 90 as the owner, so
  // together with 90 itself the index has four users.
  for (auto [id, parent, make] : {std::tuple{kMidA, kTop, &Make<kMidA>}, std::tuple{kMidB, kTop, &Make<kMidB>},
                                  std::tuple{kLow, kMidA, &Make<kLow>}}) {
    auto* meta = new CNeoMetaClass(id, parent, "SearchUser", make);
    meta->addIndex(kNeoLongIndexClass, kValue, kTop, false);
  }
}

struct Item {
  int32_t cls;
  int32_t value;
  int32_t other;
  NeoID id;
};

class ClassSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    Register();
    db = CreateDatabase(dir / "search.db");
    NeoMakeDatabaseCurrent(db);
    const int32_t classes[] = {kTop, kMidA, kMidB, kLow};
    // Each class gets 12 rows. The value shares its parity with i, and so with the position of the
    // class: 0 and 2 occur only in 90 and 92, 5 only in 91 and 93, with four rows for each such
    // pair. For example i = 10 gives class 92 and 50 % 6 = 2. The other field has no such tie:
    // each of its three values occurs four times in each class.
    for (int32_t i = 0; i < 48; ++i) {
      auto* r = new Row(classes[i % 4]);
      r->value = (i * 5) % 6;
      r->other = i % 3;
      db->insertObject(r);
      // The ID is read after the insertion, and the whole entry is taken before release gives up
      // this function's reference.
      items.push_back({r->fClass, r->value, r->other, r->getID()});
      r->release();
    }
    ASSERT_EQ(db->commit(), 0);
  }
  void TearDown() override { CloseDatabase(db); }
  // Works out the answer from the plain list of items, without the database, as the reference for
  // what a search returns. Tag 0 ignores v and takes all rows of the classes; a tag other than
  // "valu" compares the other field. The result is sorted because the order of a search is not
  // under test.
  std::vector<NeoID> expect(const std::vector<int32_t>& classes, NeoTag tag, int32_t v) const {
    std::vector<NeoID> ids;
    for (const Item& i : items) {
      const int32_t field = tag == kValue ? i.value : i.other;
      if ((tag == 0 || field == v) && std::find(classes.begin(), classes.end(), i.cls) != classes.end())
        ids.push_back(i.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  TempDir dir{"odbsearch"};
  CNeoDatabase* db = nullptr;
  std::vector<Item> items;
};

// Takes over the references that the collected objects carry, so a list may be drained only once:
// its pointers stay in it afterwards. Duplicates are kept, so an object collected twice makes the
// comparison with expect() fail.
std::vector<NeoID> Drain(NeoPtrList& list) {
  std::vector<NeoID> ids;
  for (int32_t k = 0; k < list.count(); ++k) {
    auto* o = static_cast<CNeoPersist*>(list.item(k));
    ids.push_back(o->getID());
    o->release();
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(ClassSearch, CollectsEveryMatchOnceFromSharedAndUnservedIndexes) {
  struct Case {
    int32_t cls;
    bool deep;
    NeoTag tag;  // 0: no select
    std::vector<int32_t> classes;
  } cases[] = {
      {kTop, true, kValue, {kTop, kMidA, kMidB, kLow}},  // the shared index once
      {kTop, false, kValue, {kTop}},                     // narrowed to the owner
      {kMidA, true, kValue, {kMidA, kLow}},              // narrowed to 91 and below
      {kMidA, false, kValue, {kMidA}},
      {kLow, true, kValue, {kLow}},
      {kTop, true, kOther, {kTop, kMidA, kMidB, kLow}},  // no index serves: every entry tested
      {kMidB, false, kOther, {kMidB}},
      {kTop, true, 0, {kTop, kMidA, kMidB, kLow}},
      {kMidA, true, 0, {kMidA, kLow}},
  };
  for (const Case& c : cases) {
    // Value 2 matches eight rows, four in 90 and four in 92. The deep search from 90 must return
    // all eight, the one narrowed to 90 only four, and those from 91 or 93 none; value 5 covers
    // these last two.
    for (int32_t v : {0, 2, 5}) {
      SCOPED_TRACE(::testing::Message() << c.cls << " deep " << c.deep << " tag " << c.tag << " v " << v);
      CNeoLongSelect select(c.tag, v);
      NeoPtrList list;
      void* answer = NeoSearchClasses(c.cls, c.tag ? &select : nullptr, c.deep, nullptr, &list, -1);
      EXPECT_EQ(answer, nullptr);
      EXPECT_EQ(Drain(list), expect(c.classes, c.tag, v));
      // Without a select the value plays no part, so one round is enough.
      if (!c.tag) break;
    }
  }
}

struct Counter {
  int calls = 0;
  // Calls are counted from 1, so -1 matches no call and the search runs to its end.
  int stopAt = -1;
  int32_t argument = 0;
};

// Receives the number given to the search packed in a pointer, and the Counter as its data. A
// non-null return ends the search and becomes its answer.
CNeoPersist* CountVisit(CNeoNode* leaf, int16_t index, void* argument, void* data) {
  auto* counter = static_cast<Counter*>(data);
  counter->argument = static_cast<int32_t>(reinterpret_cast<intptr_t>(argument));
  if (++counter->calls == counter->stopAt) {
    CNeoPersist* o = leaf->objectAt(index);
    // The test releases the answer it gets, so the reference for that is added here.
    o->addRef();
    return o;
  }
  return nullptr;
}

TEST_F(ClassSearch, FunctionSeesEachMatchAndItsAnswerEndsTheSearch) {
  CNeoLongSelect select(kValue, 2);
  const size_t all = expect({kTop, kMidA, kMidB, kLow}, kValue, 2).size();
  ASSERT_GT(all, 2u);
  Counter counter;
  // When a function is given, the search passes the list argument on to it as data; that is why a
  // Counter can travel under a cast to a list pointer.
  EXPECT_EQ(NeoSearchClasses(kTop, &select, true, CountVisit, reinterpret_cast<NeoPtrList*>(&counter), 7), nullptr);
  EXPECT_EQ(static_cast<size_t>(counter.calls), all);
  EXPECT_EQ(counter.argument, 7);

  Counter stopping;
  stopping.stopAt = 2;
  auto* found = static_cast<CNeoPersist*>(
      NeoSearchClasses(kTop, &select, true, CountVisit, reinterpret_cast<NeoPtrList*>(&stopping), -1));
  ASSERT_NE(found, nullptr);
  // Eight rows match, but the answer from the second call must keep the function from being called
  // for the other six.
  EXPECT_EQ(stopping.calls, 2);
  EXPECT_EQ(static_cast<Row*>(found)->value, 2);
  found->release();

  // The single-answer form, and the caller's select survives the class filter.
  CNeoPersist* first = NeoSearchClasses(kMidB, &select, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->classNumber(), kMidB);
  first->release();
  EXPECT_EQ(select.getValue(), 2);
  EXPECT_FALSE(select.ordersTree());
}

// The database-level forms: a null database means the current one; a
// look-up by id with a collection goes through the search; id 0 selects any.
TEST_F(ClassSearch, LookupFindAndFindFirstReachTheSearch) {
  NeoPtrList all;
  EXPECT_EQ(NeoFindFirstObject(nullptr, kMidA, true, nullptr, &all), nullptr);
  EXPECT_EQ(Drain(all), expect({kMidA, kLow}, 0, 0));

  CNeoLongSelect select(kValue, 5);
  NeoPtrList fives;
  EXPECT_EQ(NeoFindObject(db, kTop, &select, true, nullptr, &fives), nullptr);
  EXPECT_EQ(Drain(fives), expect({kTop, kMidA, kMidB, kLow}, kValue, 5));

  // The first row of 93 comes from i = 3. Its class lies two levels below 90, so only a deep
  // look-up starting at 90 can reach it.
  const Item& low = *std::find_if(items.begin(), items.end(), [](const Item& i) { return i.cls == kLow; });
  NeoPtrList byID;
  EXPECT_EQ(NeoLookupObject(db, kTop, low.id, true, nullptr, &byID), nullptr);
  EXPECT_EQ(Drain(byID), std::vector<NeoID>{low.id});
  NeoPtrList notDeep;
  NeoLookupObject(db, kTop, low.id, false, nullptr, &notDeep);
  EXPECT_EQ(notDeep.count(), 0);

  CNeoPersist* plain = NeoLookupObject(nullptr, kTop, low.id, true);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->getID(), low.id);
  plain->release();
  CNeoPersist* any = NeoLookupObject(db, kMidB, 0, false);
  ASSERT_NE(any, nullptr);
  EXPECT_EQ(any->classNumber(), kMidB);
  any->release();

  // With no current database, a null argument leaves nothing to search and both forms answer null.
  // The fixture's database is made current again before teardown.
  NeoMakeDatabaseCurrent(nullptr);
  EXPECT_EQ(NeoFindFirstObject(nullptr, kTop, true), nullptr);
  EXPECT_EQ(NeoLookupObject(nullptr, kTop, low.id, true), nullptr);
  NeoMakeDatabaseCurrent(db);
}

TEST_F(ClassSearch, FilterClassIsTheDeepestCommonAncestorOfTheUsersMet) {
  struct Case {
    int32_t start;
    // The number of users to meet before the walk stops: -1 sets no limit and 0 meets none, which
    // gives class 0. From 91, a limit of 2 meets 91 and 93, whose deepest common ancestor is 91.
    int16_t useCount;
    int32_t expected;
  } cases[] = {
      {kTop, -1, kTop},   // all four users: only the owner is common
      {kTop, 1, kTop},    // the owner itself is the first user met
      {kMidA, 2, kMidA},  // 91 and 93
      {kMidA, 1, kMidA}, {kLow, -1, kLow}, {kMidB, -1, kMidB}, {kTop, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " uses " << c.useCount);
    EXPECT_EQ(NeoSharedIndexFilterClass(c.start, kTop, kNeoLongIndexClass, kValue, c.useCount), c.expected);
  }
  // The owner and its three sharers, all of them stored because SetUp inserted rows of each class.
  EXPECT_EQ(NeoIndexUseCount(kTop, kNeoLongIndexClass, kValue), 4);
  // An index class nobody uses meets no user.
  EXPECT_EQ(NeoSharedIndexFilterClass(kTop, kTop, kNeoLongIndexClass - 100, kValue, 3), 0);
}

}  // namespace
