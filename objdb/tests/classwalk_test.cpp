// Walks over the stored class table: classes in key order or down the
// subclass lists, objects through one of a class's indexes, and the
// discarding of temporary classes and objects when a file opens.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <string>
#include <utility>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neonode.h"

namespace {
using namespace objdb_test;

// Base 94 with subclasses 95 and 96 (in that order); 97 below 95.
constexpr int32_t kBase = 94, kLeft = 95, kRight = 96, kDeep = 97;

class Item : public TestRecord {
 public:
  explicit Item(int32_t cls) : fClass(cls) {}
  int32_t classNumber() const override { return fClass; }
  int32_t fClass;
};

template <int32_t C>
CNeoPersist* Make() {
  return new Item(C);
}

// 95 is registered before 96, and SetUp also inserts their objects in that order; the expected
// walks rely on 95 coming first among the subclasses of 94. The check on 94 keeps the registration
// to one round, since the fixture runs it before each test.
void RegisterClasses() {
  NeoKitSetUp();
  if (CNeoMetaClass::isRegistered(kBase)) return;
  new CNeoMetaClass(kBase, 1, "WalkBase", Make<kBase>);
  new CNeoMetaClass(kLeft, kBase, "WalkLeft", Make<kLeft>);
  new CNeoMetaClass(kRight, kBase, "WalkRight", Make<kRight>);
  new CNeoMetaClass(kDeep, kLeft, "WalkDeep", Make<kDeep>);
}

using Visits = std::vector<std::pair<int32_t, int32_t>>;  // class, argument

struct Trace {
  Visits visits;
  // No recorded class has number 0, so the default lets a walk run to its end.
  int32_t stopAt = 0;
};

// Notes each visit together with the argument the walk passes, and checks that the global current
// class agrees with the entry being visited. Classes outside 94 to 97 are left out of the trace,
// because the table may hold others, such as class 1. The returned leaf serves only as a non-null
// answer that stops the walk.
void* Record(CNeoClass* leaf, int16_t index, int32_t argument, void* data) {
  auto* trace = static_cast<Trace*>(data);
  const int32_t id = leaf->classEntry(index).classID;
  EXPECT_EQ(NeoCurrentIndexedClass, id);
  if (id >= kBase && id <= kDeep) trace->visits.push_back({id, argument});
  return id == trace->stopAt ? leaf : nullptr;
}

class ClassWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClasses();
    path = dir.path() + "/walk.db";
    db = CreateDatabase(path);
    NeoMakeDatabaseCurrent(db);
    // One object for each class also brings the class into the stored table. The IDs follow this
    // list and not the order of a walk: ids[2] belongs to 96 and ids[3] to 97.
    for (int32_t c : {kBase, kLeft, kRight, kDeep}) ids.push_back(insert(c, false));
    ASSERT_EQ(db->commit(), 0);
  }
  void TearDown() override {
    if (db) CloseDatabase(db);
  }
  NeoID insert(int32_t cls, bool temporary) {
    auto* item = new Item(cls);
    // The mark is set before the insertion, so the object enters the database already temporary.
    item->setTemporary(temporary);
    db->insertObject(item);
    const NeoID id = item->getID();
    item->release();
    return id;
  }
  // Closes the file and opens it again, which is when temporary classes are discarded. Object
  // pointers from before must not be used afterwards; the tests carry over IDs only, and commit
  // first.
  void reopen() {
    CloseDatabase(db);
    db = OpenDatabase(path);
    NeoMakeDatabaseCurrent(db);
  }
  bool present(int32_t cls, NeoID id) {
    CNeoPersist* o = db->lookupObject(cls, id, false);
    // The look-up hands over a reference, which is given back here; after that the pointer is only
    // compared with null.
    if (o) o->release();
    return o != nullptr;
  }
  TempDir dir{"odbwalk"};
  std::string path;
  CNeoDatabase* db = nullptr;
  std::vector<NeoID> ids;
};

struct WalkCase {
  const char* name;
  int32_t start;
  bool forward;
  bool deep;
  int32_t stopAt;
  Visits expected;
  bool stops;
};

class ClassWalkCases : public ClassWalk, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ClassWalkCases, VisitsInOrder) {
  const WalkCase& c = GetParam();
  Trace trace;
  trace.stopAt = c.stopAt;
  // The walk changes this global while it runs and must put it back, also when the callback ends
  // it early as in the two stopping cases.
  const int32_t savedIndexClass = NeoCurrentIndexClass;
  void* result = NeoForEachClass(c.start, 0, c.forward, c.deep, Record, &trace);
  EXPECT_EQ(trace.visits, c.expected);
  EXPECT_EQ(result != nullptr, c.stops);
  EXPECT_EQ(NeoCurrentIndexClass, savedIndexClass);
}

// Each expected pair holds a class and the parent it was reached through, or 0 for the start class
// and for a walk along the table. A backward deep walk reverses the order of siblings but still
// visits a parent before its children: 94, 96, 95, 97.
INSTANTIATE_TEST_SUITE_P(
    Walks, ClassWalkCases,
    ::testing::Values(
        WalkCase{"StartDeepForward", kBase, true, true, 0, {{94, 0}, {95, 94}, {97, 95}, {96, 94}}, false},
        WalkCase{"StartDeepBackward", kBase, false, true, 0, {{94, 0}, {96, 94}, {95, 94}, {97, 95}}, false},
        WalkCase{"StartOnly", kLeft, true, false, 0, {{95, 0}}, false},
        WalkCase{"StartAbsent", 99, true, true, 0, {}, false},
        WalkCase{"TableForward", 0, true, false, 0, {{94, 0}, {95, 0}, {96, 0}, {97, 0}}, false},
        WalkCase{"TableBackward", 0, false, false, 0, {{97, 0}, {96, 0}, {95, 0}, {94, 0}}, false},
        WalkCase{"StopsAtFirstAnswer", kBase, true, true, kDeep, {{94, 0}, {95, 94}, {97, 95}}, true},
        WalkCase{"TableStops", 0, true, false, kLeft, {{94, 0}, {95, 0}}, true}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

TEST_F(ClassWalk, WholeTableDeepVisitsClassesAgainBelowTheirParents) {
  Trace trace;
  NeoForEachClass(0, 0, true, true, Record, &trace);
  // 94's subtree shows under 94 itself (and under class 1 when it is stored).
  Visits subtree = {{94, 0}, {95, 94}, {97, 95}, {96, 94}};
  // After the subtree of 94 the table goes on with 95, 96 and 97 as entries of their own, and 95
  // brings 97 along again. That makes 4 + 4 = 8 visits, or 12 when class 1 is stored: its lower
  // key puts it first, and 94 is then reached through it with argument 1.
  Visits tail = {{95, 0}, {97, 95}, {96, 0}, {97, 0}};
  Visits once = subtree;
  once.insert(once.end(), tail.begin(), tail.end());
  Visits twice = {{94, 1}, {95, 94}, {97, 95}, {96, 94}};
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_TRUE(trace.visits == once || trace.visits == twice) << trace.visits.size();
}

TEST_F(ClassWalk, VisitClassAndObjectWalks) {
  Trace trace;
  EXPECT_EQ(NeoVisitClass(kRight, Record, &trace), nullptr);
  EXPECT_EQ(trace.visits, (Visits{{96, 0}}));
  // Class 99 is not stored, so the callback is not called and the trace keeps the single visit
  // from before.
  EXPECT_EQ(NeoVisitClass(99, Record, &trace), nullptr);
  EXPECT_EQ(trace.visits.size(), 1u);

  // Returning null keeps the walk going, and objectAt adds no reference that would have to be
  // released here.
  auto collect = [](CNeoNode* leaf, int16_t index, void*, void* data) -> CNeoPersist* {
    CNeoPersist* o = leaf->objectAt(index);
    static_cast<std::vector<NeoID>*>(data)->push_back(o ? o->getID() : 0);
    return nullptr;
  };
  std::vector<NeoID> seen;
  EXPECT_EQ(NeoForEachObject(nullptr, kBase, 0, true, collect, &seen), nullptr);
  // With one object in each class, the IDs show the class order of a deep walk: 94, 95, 97, 96.
  EXPECT_EQ(seen, (std::vector<NeoID>{ids[0], ids[1], ids[3], ids[2]}));
  seen.clear();
  NeoForEachObject(nullptr, kBase, 0, false, collect, &seen);
  EXPECT_EQ(seen, (std::vector<NeoID>{ids[0]}));
  seen.clear();
  // None of these classes has an index at position 5, so the walk ends without a visit and without
  // a failure.
  EXPECT_EQ(NeoForEachObject(nullptr, kBase, 5, true, collect, &seen), nullptr);
  EXPECT_TRUE(seen.empty());

  auto stop = [](CNeoNode* leaf, int16_t index, void*, void* data) -> CNeoPersist* {
    CNeoPersist* o = leaf->objectAt(index);
    return o && o->getID() == *static_cast<NeoID*>(data) ? o : nullptr;
  };
  // The ID sought is that of the object in 97, so the walk has to pass 94 and 95 first. The
  // callback adds no reference to its answer, so none is released here.
  CNeoPersist* found = NeoForEachObject(nullptr, kBase, 0, true, stop, &ids[3]);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->classNumber(), kDeep);
}

TEST_F(ClassWalk, TemporaryClassIsDiscardedOnOpen) {
  // Class 96 now holds two objects, neither of them temporary itself; both must go because their
  // class is.
  insert(kRight, false);
  db->setClassTemporary(kRight, true);
  ASSERT_EQ(db->commit(), 0);
  reopen();
  EXPECT_EQ(db->objectCount(kRight, false), 0);
  EXPECT_FALSE(present(kRight, ids[2]));
  // What remains below 94 is one object each in 94, 95 and 97.
  EXPECT_EQ(db->objectCount(kBase, true), 3);
  EXPECT_TRUE(present(kBase, ids[0]));
  EXPECT_TRUE(present(kDeep, ids[3]));
  // The class stays in the table (and temporary); new objects may enter it.
  const NeoID again = insert(kRight, false);
  ASSERT_EQ(db->commit(), 0);
  reopen();
  // The mark on the class was stored with it, so this second opening discards the new object
  // without the class being marked again.
  EXPECT_FALSE(present(kRight, again));
  EXPECT_TRUE(present(kLeft, ids[1]));
}

TEST_F(ClassWalk, TemporaryObjectsGoWhenEveryClassIsVisited) {
  const NeoID t1 = insert(kLeft, true);
  const NeoID t2 = insert(kLeft, true);
  const NeoID kept = insert(kLeft, false);
  ASSERT_EQ(db->commit(), 0);
  reopen();
  // Opening visits temporary classes only.
  EXPECT_TRUE(present(kLeft, t1));
  // The argument true extends the visit to classes that are not temporary themselves, which is how
  // single temporary objects in 95 are reached.
  db->visitClassTable(true);
  EXPECT_FALSE(present(kLeft, t1));
  EXPECT_FALSE(present(kLeft, t2));
  EXPECT_TRUE(present(kLeft, kept));
  EXPECT_TRUE(present(kLeft, ids[1]));
  // Of the four objects in 95, the one from SetUp and the one inserted as not temporary remain;
  // the count has to follow the removals.
  EXPECT_EQ(db->objectCount(kLeft, false), 2);
  ASSERT_EQ(db->commit(), 0);
  reopen();
  EXPECT_FALSE(present(kLeft, t2));
  EXPECT_EQ(db->objectCount(kLeft, false), 2);
}

}  // namespace
