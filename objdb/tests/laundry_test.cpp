// The record of changes: the change-state table, commit of what changed,
// and revert.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objdb/neolaundry.h"
#include "objdb/neometaclass.h"
#include "objdb/neotransaction.h"

namespace {
using namespace objdb_test;

// A record that logs its writes and knows which of its kind are alive.
class Logged : public TestRecord {
 public:
  // The class number is fixed, and RegisterLogged registers the class under it, so lookups by
  // kClassID and the factory both lead to this class.
  static constexpr int32_t kClassID = 86;
  // Constructor and destructor keep live() equal to the set of Logged objects that exist. A test
  // can thus ask whether a purge destroyed an object by comparing its address, without reading
  // through a pointer that may be stale.
  Logged() { live().insert(this); }
  ~Logged() override { live().erase(this); }
  int32_t classNumber() const override { return kClassID; }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    // The failure is raised before the base class writes and before the value is logged, so a
    // failed write leaves no entry in writes() and the size of the log is the number of records
    // written.
    if (failWrite) NeoRaiseFailure(-36, "write failed");
    TestRecord::writeFields(stream, tag);
    writes().push_back(value);
  }
  // The log is shared by every test in the process and by setup commits too, so a test clears it
  // just before the commit it wants to measure.
  static std::vector<uint32_t>& writes() {
    static std::vector<uint32_t> log;
    return log;
  }
  static std::set<const Logged*>& live() {
    static std::set<const Logged*> set;
    return set;
  }
  bool failWrite = false;
};

CNeoPersist* MakeLogged() { return new Logged; }

void RegisterLogged() {
  NeoKitSetUp();
  // Each test that uses Logged calls this, and several may run in one process, so the check keeps
  // the class from being registered twice.
  if (!CNeoMetaClass::isRegistered(Logged::kClassID)) new CNeoMetaClass(Logged::kClassID, 1, "Logged", MakeLogged);
}

// What the laundry holds, in recording order.
std::vector<CNeoPersist*> Contents(const CNeoTransaction* t) {
  std::vector<CNeoPersist*> out;
  // A commit that leaves nothing recorded also leaves no top transaction, so null counts as an
  // empty laundry.
  if (!t) return out;
  for (uint32_t i = 0; i < t->laundryCount(); ++i) {
    int16_t index = 0;
    // leafAt turns a position in the whole laundry into a leaf and a place in it. With leaves
    // filled to 32, position 33 is place 1 of the second leaf.
    CNeoLaundry* leaf = CNeoLaundry::leafAt(t->laundry(), i, &index);
    // A leaf that is not found becomes a null entry, so a comparison with the expected list fails
    // at that place instead of the list coming out shorter.
    out.push_back(leaf ? leaf->objectAt(index) : nullptr);
  }
  return out;
}

// n records with file space and values 0..n-1, committed.
std::vector<Logged*> MakeCommitted(CNeoDatabase* db, uint32_t n) {
  std::vector<Logged*> records;
  NeoProtected(db, [&] {
    for (uint32_t i = 0; i < n; ++i) {
      auto* r = new Logged;
      r->setID(db->nextID());
      r->value = i;
      // Reserving space records the object as added, which is what makes the commit below write
      // it. Values equal positions, so a logged value names its record.
      r->reserveSpace();
      records.push_back(r);
    }
  });
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns one.
  EXPECT_EQ(db->commit(), 0);
  return records;
}

// Gives back the reference each record got from new. MakeCommitted leaves that reference with its
// caller.
void ReleaseAll(const std::vector<Logged*>& records) {
  for (Logged* r : records) r->release();
}

TEST(Laundry, ChangeStatesFollowTheTable) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "table");
  auto* r = new TestRecord;
  NeoProtected(db, [&] {
    r->reserveSpace();  // added
    EXPECT_EQ(r->changeKind(), kNeoAdded);
    r->noteChange(kNeoChanged);  // stays added
    EXPECT_EQ(r->changeKind(), kNeoAdded);
    EXPECT_EQ(db->changeCount(), 1);
    r->noteChange(kNeoRemoved);  // added then removed: out of the record
    EXPECT_EQ(r->changeKind(), kNeoUnchanged);
    EXPECT_EQ(db->changeCount(), 0);
  });
  // Nothing is recorded at this point, and a commit with nothing to write still succeeds.
  ASSERT_EQ(db->commit(), 0);
  // Unlike r, this record is committed first, so it starts as unchanged with its space already in
  // the file. Removing it must therefore be recorded and not just cancel an addition.
  auto* s = new TestRecord;
  NeoProtected(db, [&] { s->reserveSpace(); });
  ASSERT_EQ(db->commit(), 0);
  NeoProtected(db, [&] {
    s->noteChange(kNeoChanged);
    s->noteChange(kNeoChanged);
    EXPECT_EQ(db->changeCount(), 1);  // recorded once
    s->noteChange(kNeoRemoved);
    EXPECT_EQ(s->changeKind(), kNeoRemoved);
    s->noteChange(kNeoAdded);  // removed, then added again: changed
    EXPECT_EQ(s->changeKind(), kNeoChanged);
    EXPECT_EQ(db->changeCount(), 1);
  });
  r->release();
  s->release();
  CloseDatabase(db);
}

TEST(Laundry, RevertRereadsRecordsAndHeader) {
  TempDir dir("odb");
  const std::string path = dir / "revert";
  CNeoDatabase* db = CreateDatabase(path);
  auto* r = new TestRecord;
  NeoProtected(db, [&] {
    r->setID(db->nextID());
    r->value = 11;
    r->reserveSpace();
  });
  ASSERT_EQ(db->commit(), 0);
  // Taken after the commit, so these are the header values that the revert has to bring back.
  const NeoID next = db->nextObjectID();
  const NeoMark length = db->getLength();
  NeoProtected(db, [&] {
    r->value = 12;
    r->noteChange(kNeoChanged);
    // The extra record takes an id and file space, which moves both header values away from the
    // committed ones. Its own reference can go at once because the laundry holds another.
    auto* extra = new TestRecord;
    extra->setID(db->nextID());
    extra->reserveSpace();
    extra->release();
  });
  // Shows that the length really moved; without this the equality after the revert would prove
  // nothing.
  EXPECT_GT(db->getLength(), length);
  db->revert();
  // The object in memory is reread in place: 12 was set but not committed, so the committed 11
  // returns under the same pointer.
  EXPECT_EQ(r->value, 11u);
  EXPECT_EQ(r->changeKind(), kNeoUnchanged);
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_EQ(db->nextObjectID(), next);
  EXPECT_EQ(db->getLength(), length);
  EXPECT_FALSE(db->hasChanges());
  r->release();
  CloseDatabase(db);
}

TEST(Transaction, NestsAndCommitsChildrenWithTheTop) {
  TempDir dir("odb");
  const std::string path = dir / "nested";
  CNeoDatabase* db = CreateDatabase(path);
  auto* r = new TestRecord;
  auto* s = new TestRecord;
  NeoProtected(db, [&] {
    r->setID(db->nextID());
    r->reserveSpace();
    s->setID(db->nextID());
    s->reserveSpace();
  });
  ASSERT_EQ(db->commit(), 0);
  // A commit that writes everything takes the top transaction with it; the next recorded change
  // makes a new one.
  EXPECT_EQ(db->topTransaction(), nullptr);

  NeoProtected(db, [&] {
    r->value = 21;
    r->noteChange(kNeoChanged);
  });
  CNeoTransaction* top = db->topTransaction();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(db->currentTransaction(), top);
  ASSERT_NE(top->laundry(), nullptr);
  EXPECT_EQ(top->laundry()->count(), 1u);
  EXPECT_EQ(top->laundry()->classNumber(), -2);

  // Nested transactions hang below the top in order and go with it.
  auto* first = new CNeoTransaction(db, top);
  auto* second = new CNeoTransaction(db, top);
  EXPECT_EQ(top->firstChild(), first);
  EXPECT_EQ(first->nextSibling(), second);
  EXPECT_GT(second->serial(), first->serial());
  // The value is set before the change is recorded in the child directly, without noteChange. The
  // count of 2 then spans the tree: r in the top transaction and s in its second child.
  s->value = 22;
  second->record(s, kNeoChanged);
  EXPECT_EQ(db->changeCount(), 2);
  EXPECT_EQ(s->changeKind(), kNeoChanged);

  // A transaction that is recording is not committed.
  top->setRecording(true);
  // The commit reports success although it leaves the recording transaction alone, so the
  // unchanged count of 2 is what shows that nothing was taken.
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->changeCount(), 2);
  top->setRecording(false);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_EQ(db->topTransaction(), nullptr);
  EXPECT_EQ(s->changeKind(), kNeoUnchanged);
  // The marks are read while the test still holds its references, since the objects may be gone
  // after release.
  const NeoMark rMark = r->getMark(), sMark = s->getMark();
  r->release();
  s->release();
  CloseDatabase(db);

  db = OpenDatabase(path);
  for (auto [mark, value] : {std::pair<NeoMark, uint32_t>{rMark, 21}, {sMark, 22}}) {
    TestRecord back;
    // This record lives on the stack and must not be deleted through its count. The extra
    // reference keeps a release during the read from bringing the count to zero.
    back.addRef();
    // These records were given space but not passed to insertObject, so the test reads them back
    // by their mark and not through a lookup by id.
    back.setMark(mark);
    NeoProtected(db, [&] { back.readFields(db->fileStream(), kNeoObjectTag); });
    EXPECT_EQ(back.value, value);
  }
  CloseDatabase(db);
}

TEST(Transaction, ClosingForgetsWhatWasNotCommitted) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "close");
  auto* r = new TestRecord;
  NeoProtected(db, [&] {
    r->setID(db->nextID());
    r->reserveSpace();
  });
  EXPECT_EQ(db->changeCount(), 1);
  EXPECT_EQ(r->changeKind(), kNeoAdded);
  // Closed by hand and without a commit, so the state of the record can be checked while the
  // database object still exists. The record outlives the close because the test has its own
  // reference.
  db->close(false);
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_EQ(db->topTransaction(), nullptr);
  EXPECT_EQ(r->changeKind(), kNeoUnchanged);
  r->release();
  delete db;
  // The database was deleted directly, so the current database is cleared here to keep later code
  // from reaching the deleted one.
  NeoMakeDatabaseCurrent(nullptr);
}

TEST(Laundry, GrowsIntoATreeAndCommitsInRecordingOrder) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "order");
  constexpr uint32_t kCount = 1100;  // three levels: more than 32 leaves
  std::vector<Logged*> records = MakeCommitted(db, kCount);
  // Changed in an order that is neither the order of ids nor of marks.
  std::vector<Logged*> order = records;
  // Swapping keeps this a permutation, so each record still appears exactly once. For example, i =
  // 0 swaps with 13, and i = 1 with 7932 % 1100 = 232.
  for (uint32_t i = 0; i < kCount; ++i) std::swap(order[i], order[(i * 7919u + 13u) % kCount]);
  NeoProtected(db, [&] {
    for (Logged* r : order) {
      // Values become 1000 to 2099, all different, so the log of writes shows the order of the
      // objects themselves.
      r->value += 1000;
      r->noteChange(kNeoChanged);
      r->noteChange(kNeoChanged);  // recorded once
    }
  });
  CNeoTransaction* top = db->topTransaction();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->laundryCount(), kCount);
  EXPECT_EQ(db->changeCount(), static_cast<int32_t>(kCount));
  ASSERT_NE(top->laundry(), nullptr);
  // Past 32 entries the root is an inode and no longer a laundry leaf; its id holds the class
  // number of the leaves below it.
  EXPECT_EQ(top->laundry()->classNumber(), kNeoInodeClassID);
  EXPECT_EQ(top->laundry()->getID(), static_cast<NeoID>(kNeoLaundryClassID));
  // Leaves fill to 32 before the next one starts.
  uint32_t leaves = 0;
  for (CNeoNode* leaf = top->laundry()->firstLeaf(); leaf; leaf = leaf->nextLeaf(), ++leaves) {
    EXPECT_EQ(leaf->classNumber(), kNeoLaundryClassID);
    // The last leaf is exempt because it takes the remainder: 34 full leaves hold 1088 entries,
    // which leaves 12 for the 35th.
    if (leaf->nextLeaf()) {
      EXPECT_EQ(leaf->count(), 32);
    }
  }
  // Rounds up: (1100 + 31) / 32 is 35.
  EXPECT_EQ(leaves, (kCount + 31) / 32);
  EXPECT_EQ(Contents(top), std::vector<CNeoPersist*>(order.begin(), order.end()));
  // Each entry holds a reference.
  EXPECT_EQ(order[0]->getRefCnt(), 2);

  // Drops the values logged by the commit inside MakeCommitted.
  Logged::writes().clear();
  ASSERT_EQ(db->commit(), 0);
  std::vector<uint32_t> expected;
  for (Logged* r : order) expected.push_back(r->value);
  EXPECT_EQ(Logged::writes(), expected);
  EXPECT_EQ(db->topTransaction(), nullptr);
  EXPECT_EQ(db->changeCount(), 0);
  // The commit gives back the laundry's reference, which leaves the one the test holds.
  EXPECT_EQ(order[0]->getRefCnt(), 1);
  EXPECT_EQ(order[0]->changeKind(), kNeoUnchanged);
  ReleaseAll(records);
  CloseDatabase(db);
}

TEST(Laundry, ChangeCountFollowsAddsAndRemovalsAndRemovedObjectsAreNotWritten) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "count");
  // Starts from an empty record, so the count of 40 below covers just the records made here.
  db->commit();
  std::vector<Logged*> records;
  NeoProtected(db, [&] {
    for (uint32_t i = 0; i < 40; ++i) {
      auto* r = new Logged;
      r->setID(db->nextID());
      r->value = i;
      r->reserveSpace();  // added
      records.push_back(r);
    }
  });
  CNeoTransaction* top = db->topTransaction();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(db->changeCount(), 40);
  // Forty entries do not fit in one leaf of 32, so the root is an inode; this is the tree that has
  // to fold back below.
  EXPECT_EQ(top->laundry()->classNumber(), kNeoInodeClassID);

  // Added, then removed or reverted: out again; the rest keep their order.
  std::vector<CNeoPersist*> rest;
  NeoProtected(db, [&] {
    for (uint32_t i = 0; i < 40; ++i) {
      // Two ways out of the record for an added object: removing it cancels the addition, and
      // noting it as unchanged takes it out directly. Ten records go each way, which leaves the 20
      // with even numbers in their old order.
      if (i % 4 == 1) records[i]->noteChange(kNeoRemoved);
      else if (i % 4 == 3) records[i]->noteChange(kNeoUnchanged);
      else rest.push_back(records[i]);
    }
  });
  EXPECT_EQ(db->changeCount(), 20);
  EXPECT_EQ(Contents(top), rest);
  // Twenty fit one leaf: the tree folded back into a single laundry leaf.
  EXPECT_EQ(top->laundry()->classNumber(), kNeoLaundryClassID);
  // Leaving the laundry gave its reference back at once, without waiting for a commit.
  EXPECT_EQ(records[1]->getRefCnt(), 1);

  // Recorded again, an object goes to the end.
  NeoProtected(db, [&] { records[1]->noteChange(kNeoAdded); });
  rest.push_back(records[1]);
  EXPECT_EQ(db->changeCount(), 21);
  EXPECT_EQ(Contents(top), rest);

  Logged::writes().clear();
  ASSERT_EQ(db->commit(), 0);
  std::vector<uint32_t> expected;
  for (CNeoPersist* r : rest) expected.push_back(static_cast<Logged*>(r)->value);
  EXPECT_EQ(Logged::writes(), expected);
  EXPECT_EQ(db->changeCount(), 0);

  // Everything taken out before the commit: the laundry goes, nothing is written.
  NeoProtected(db, [&] {
    for (Logged* r : records) r->noteChange(kNeoChanged);
    EXPECT_EQ(db->changeCount(), 40);
    for (Logged* r : records) r->noteChange(kNeoUnchanged);
  });
  // The transaction outlives its laundry: taking out the last entry drops the tree, while the
  // empty transaction stays until the commit.
  ASSERT_NE(db->topTransaction(), nullptr);
  EXPECT_EQ(db->topTransaction()->laundry(), nullptr);
  EXPECT_EQ(db->changeCount(), 0);
  Logged::writes().clear();
  ASSERT_EQ(db->commit(), 0);
  EXPECT_TRUE(Logged::writes().empty());
  ReleaseAll(records);
  CloseDatabase(db);
}

TEST(Laundry, HoldsChangedObjectsInMemoryThroughPurges) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "purge");
  constexpr uint32_t kCount = 300;
  std::vector<NeoID> ids;
  for (uint32_t i = 0; i < kCount; ++i) {
    auto* r = new Logged;
    r->value = i;
    // No id is set by hand here: the database assigns one on insertion, and the next line keeps it
    // for later lookups.
    db->insertObject(r);
    ids.push_back(r->getID());
    r->release();
  }
  ASSERT_EQ(db->commit(), 0);

  std::set<const Logged*> changed;
  for (uint32_t i = 0; i < kCount; i += 3) {
    auto* r = static_cast<Logged*>(db->lookupObject(Logged::kClassID, ids[i], false));
    ASSERT_NE(r, nullptr);
    NeoProtected(db, [&] {
      r->value = i + 5000;
      r->noteChange(kNeoChanged);
    });
    changed.insert(r);
    r->release();  // only the index and the laundry hold it now
  }
  // Asks for far more than the objects occupy, so the purge lets go of whatever it can. The amount
  // is passed by pointer and is set again before the second purge.
  int32_t want = 1 << 30;
  db->purge(&want);
  // Compares addresses and does not read through r, so the check holds up even if the object was
  // destroyed.
  for (const Logged* r : changed) EXPECT_TRUE(Logged::live().count(r)) << "changed object purged";
  // Clean objects went; changed ones stayed.
  EXPECT_LT(Logged::live().size(), kCount / 2);
  for (uint32_t i = 0; i < kCount; i += 3) {
    auto* r = static_cast<Logged*>(db->lookupObject(Logged::kClassID, ids[i], false));
    ASSERT_NE(r, nullptr);
    // The same address as before means the object stayed in memory and was not read again from the
    // file, which would have lost the uncommitted value.
    EXPECT_TRUE(changed.count(r));
    EXPECT_EQ(r->value, i + 5000);
    EXPECT_EQ(r->changeKind(), kNeoChanged);
    r->release();
  }

  ASSERT_EQ(db->commit(), 0);
  want = 1 << 30;
  db->purge(&want);
  // Once committed, the changed records can be purged too, so fewer than 100 of the 300 remain.
  EXPECT_LT(Logged::live().size(), changed.size());
  for (uint32_t i = 0; i < kCount; ++i) {
    auto* r = static_cast<Logged*>(db->lookupObject(Logged::kClassID, ids[i], false));
    ASSERT_NE(r, nullptr);
    // Every third record carries its committed change, the others their first value, whether they
    // were still in memory or had to be read back.
    EXPECT_EQ(r->value, i % 3 == 0 ? i + 5000 : i);
    r->release();
  }
  CloseDatabase(db);
}

// Objects that were never committed cannot leave memory: under a tight
// budget only a purge that commits first keeps to the budget.
TEST(Laundry, PurgeThatCommitsFirstRecoversHeldObjects) {
  RegisterLogged();
  constexpr uint32_t kCount = 20000;
  constexpr int32_t kBudget = 256 * 1024;
  for (int16_t mode : {int16_t(0), int16_t(1)}) {
    SCOPED_TRACE(mode);
    TempDir dir("odb");
    const std::string path = dir / "budget";
    // Set before the database is created, and again for each mode, because the run with mode 0
    // lets the budget grow.
    NeoSetMemoryBudget(kBudget);
    CNeoDatabase* db = CreateDatabase(path);
    db->setPurgeMode(mode);
    std::vector<NeoID> ids;
    int32_t peak = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      auto* r = new Logged;
      r->value = i;
      db->insertObject(r);
      ids.push_back(r->getID());
      r->release();
      // Sampled after every insertion, so a rise in the middle of the loop is seen even if a later
      // purge brings the use down again.
      peak = std::max(peak, NeoMemory().inUse);
    }
    if (mode == 0) {
      EXPECT_GT(NeoMemory().budget, kBudget);  // grown by futile purges
    } else {
      EXPECT_EQ(NeoMemory().budget, kBudget);
      // Use may pass the budget for a moment before a purge brings it down, so the peak is allowed
      // 64 KB above the 256 KB.
      EXPECT_LE(peak, kBudget + 64 * 1024);
    }
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
    db = OpenDatabase(path);
    // Values are spot-checked at every 97th record; the object count further down covers all
    // 20000.
    for (uint32_t i = 0; i < kCount; i += 97) {
      auto* r = static_cast<Logged*>(db->lookupObject(Logged::kClassID, ids[i], false));
      ASSERT_NE(r, nullptr) << i;
      EXPECT_EQ(r->value, i);
      r->release();
    }
    EXPECT_EQ(db->objectCount(Logged::kClassID, false), static_cast<int32_t>(kCount));
    CloseDatabase(db);
  }
  // The budget is shared by the whole process, so it is put back for the tests that follow.
  NeoSetMemoryBudget(1 << 20);
}

TEST(Laundry, GoingAwayMakesEveryObjectCleanAndLetsItGo) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "away");
  std::vector<Logged*> records = MakeCommitted(db, 50);
  const Logged* dropped = nullptr;
  NeoProtected(db, [&] {
    // Odd positions become changed and even ones removed, so both states have to be cleared by the
    // close.
    for (uint32_t i = 0; i < 50; ++i) records[i]->noteChange(i % 2 ? kNeoChanged : kNeoRemoved);
    // A nested state would keep record 7 recorded across a commit; closing must clear it all the
    // same.
    records[7]->setNestedChangeKind(2);
    auto* fresh = new Logged;
    fresh->setID(db->nextID());
    fresh->reserveSpace();
    // The address is noted before the test gives up its reference, and afterwards it is used just
    // to search live().
    dropped = fresh;
    fresh->release();  // the laundry holds it now
  });
  EXPECT_TRUE(Logged::live().count(dropped));
  // The 50 committed records and the fresh one.
  EXPECT_EQ(db->topTransaction()->laundryCount(), 51u);
  db->close(false);
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_EQ(db->topTransaction(), nullptr);
  for (Logged* r : records) {
    EXPECT_EQ(r->changeKind(), kNeoUnchanged);
    EXPECT_EQ(r->nestedChangeKind(), kNeoUnchanged);
    EXPECT_EQ(r->getRefCnt(), 1);
    EXPECT_EQ(r->fLaundry, nullptr);
  }
  // The laundry held the last reference to the fresh record, so letting go of it destroyed the
  // object.
  EXPECT_FALSE(Logged::live().count(dropped));
  ReleaseAll(records);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

// Each object names the database whose record lists it, while databases
// come and go around it: a database made in the place of one that went is
// another database, and the record's names stay right until it commits.
TEST(Laundry, ObjectsNameTheirDatabaseWhileOthersComeAndGo) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* first = CreateDatabase(dir / "first");
  CNeoDatabase* second = CreateDatabase(dir / "second");
  std::vector<Logged*> inFirst = MakeCommitted(first, 3);
  std::vector<Logged*> inSecond = MakeCommitted(second, 3);
  NeoProtected(first, [&] { inFirst[1]->noteChange(kNeoChanged); });
  NeoProtected(second, [&] { inSecond[2]->noteChange(kNeoChanged); });
  EXPECT_TRUE(inFirst[1]->fLaundry == first);
  EXPECT_TRUE(inSecond[2]->fLaundry == second);
  EXPECT_TRUE(inFirst[0]->fLaundry == nullptr);
  ASSERT_EQ(first->commit(), 0);
  // The commit of the first database clears the name in its own record; the second database has
  // not committed, so its entry has to last.
  EXPECT_TRUE(inFirst[1]->fLaundry == nullptr);
  ReleaseAll(inFirst);
  CloseDatabase(first);
  CNeoDatabase* third = CreateDatabase(dir / "third");
  std::vector<Logged*> inThird = MakeCommitted(third, 2);
  NeoProtected(third, [&] { inThird[0]->noteChange(kNeoChanged); });
  // Checked again now that the first database is gone and the third exists: the older entry must
  // still name the second database and not the newcomer.
  EXPECT_TRUE(inSecond[2]->fLaundry == second);
  EXPECT_TRUE(inThird[0]->fLaundry == third);
  EXPECT_EQ(second->changeCount(), 1);
  EXPECT_EQ(third->changeCount(), 1);
  ASSERT_EQ(second->commit(), 0);
  EXPECT_TRUE(inSecond[2]->fLaundry == nullptr);
  EXPECT_TRUE(inThird[0]->fLaundry == third);
  EXPECT_EQ(third->changeCount(), 1);
  ReleaseAll(inSecond);
  ReleaseAll(inThird);
  CloseDatabase(second);
  CloseDatabase(third);
}

// An object with a nested state, or one busy being rearranged, stays
// recorded (in its place) and keeps the transaction; the next commit takes it.
TEST(Laundry, NestedStateAndBusyObjectsStayRecordedAcrossACommit) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "nested-state");
  std::vector<Logged*> records = MakeCommitted(db, 4);
  NeoProtected(db, [&] {
    for (Logged* r : records) r->noteChange(kNeoChanged);
  });
  // The two records are held for different reasons: the nested state lets record 1 be written but
  // keeps it recorded, while busy record 2 is not written at all.
  records[1]->setNestedChangeKind(1);
  records[2]->setBusy(true);
  Logged::writes().clear();
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(Logged::writes(), (std::vector<uint32_t>{0, 1, 3}));
  ASSERT_NE(db->topTransaction(), nullptr);
  EXPECT_EQ(Contents(db->topTransaction()), (std::vector<CNeoPersist*>{records[1], records[2]}));
  EXPECT_EQ(db->changeCount(), 2);
  EXPECT_EQ(records[2]->changeKind(), kNeoChanged);
  records[1]->setNestedChangeKind(0);
  records[2]->setBusy(false);
  Logged::writes().clear();
  ASSERT_EQ(db->commit(), 0);
  // Record 1 was written by the commit before, so with its nested state cleared it leaves without
  // a second write. Record 2 is written now for the first time.
  EXPECT_EQ(Logged::writes(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(db->topTransaction(), nullptr);
  EXPECT_EQ(db->changeCount(), 0);
  ReleaseAll(records);
  CloseDatabase(db);
}

TEST(Laundry, FailedWriteKeepsTheRestRecordedInOrder) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "fail");
  std::vector<Logged*> records = MakeCommitted(db, 40);
  NeoProtected(db, [&] {
    for (Logged* r : records) r->noteChange(kNeoChanged);
  });
  records[25]->failWrite = true;
  Logged::writes().clear();
  // The commit writes in recording order and stops at the failure: values 0 to 24 are logged, and
  // the failing record heads the 15 that remain.
  EXPECT_NE(db->commit(), 0);
  EXPECT_EQ(Logged::writes().size(), 25u);
  EXPECT_EQ(Contents(db->topTransaction()), std::vector<CNeoPersist*>(records.begin() + 25, records.end()));
  EXPECT_EQ(db->changeCount(), 15);
  records[25]->failWrite = false;
  Logged::writes().clear();
  ASSERT_EQ(db->commit(), 0);
  std::vector<uint32_t> expected;
  for (uint32_t i = 25; i < 40; ++i) expected.push_back(i);
  EXPECT_EQ(Logged::writes(), expected);
  EXPECT_EQ(db->changeCount(), 0);
  ReleaseAll(records);
  CloseDatabase(db);
}

// Records written before a failure leave the laundry as they are written;
// the failure may come at any place of any leaf, and what is left must be
// exactly the rest, in order, with its count, and commit later.
TEST(Laundry, FailedWriteAnywhereInTheLaundryKeepsExactlyTheRest) {
  RegisterLogged();
  // These places cover the first entry, both sides of the leaf boundaries at 32 and 64, and the
  // last of the 100 entries.
  for (uint32_t failing : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 99u}) {
    SCOPED_TRACE(failing);
    TempDir dir("odb");
    CNeoDatabase* db = CreateDatabase(dir / "fail-at");
    std::vector<Logged*> records = MakeCommitted(db, 100);
    NeoProtected(db, [&] {
      for (Logged* r : records) {
        r->value += 1000;
        r->noteChange(kNeoChanged);
      }
    });
    records[failing]->failWrite = true;
    Logged::writes().clear();
    EXPECT_NE(db->commit(), 0);
    EXPECT_EQ(Logged::writes().size(), failing);
    EXPECT_EQ(Contents(db->topTransaction()), std::vector<CNeoPersist*>(records.begin() + failing, records.end()));
    // With the failure at 33, for example, 33 records are written and 67 stay.
    EXPECT_EQ(db->changeCount(), static_cast<int32_t>(100 - failing));
    // Records written before the failure count as clean although the commit as a whole failed, so
    // the retry does not write them again.
    for (uint32_t i = 0; i < failing; ++i) EXPECT_EQ(records[i]->changeKind(), kNeoUnchanged) << i;
    records[failing]->failWrite = false;
    Logged::writes().clear();
    ASSERT_EQ(db->commit(), 0);
    std::vector<uint32_t> rest;
    for (uint32_t i = failing; i < 100; ++i) rest.push_back(1000 + i);
    EXPECT_EQ(Logged::writes(), rest);
    EXPECT_EQ(db->changeCount(), 0);
    EXPECT_EQ(db->topTransaction(), nullptr);
    ReleaseAll(records);
    CloseDatabase(db);
  }
}

// The written objects leave the laundry as they are written; when a later
// one must stay recorded, the run stops there wherever it falls among the
// leaves, the rest is written one by one, and only that one stays.
TEST(Laundry, ObjectThatStaysRecordedAnywhereInALargeLaundryStaysAlone) {
  RegisterLogged();
  for (uint32_t staying : {0u, 1u, 31u, 32u, 33u, 64u, 99u}) {
    SCOPED_TRACE(staying);
    TempDir dir("odb");
    CNeoDatabase* db = CreateDatabase(dir / "stays-at");
    std::vector<Logged*> records = MakeCommitted(db, 100);
    NeoProtected(db, [&] {
      for (Logged* r : records) {
        r->value += 1000;
        r->noteChange(kNeoChanged);
      }
    });
    records[staying]->setBusy(true);
    Logged::writes().clear();
    // A record that has to stay is not an error: the commit succeeds and keeps the transaction for
    // it.
    ASSERT_EQ(db->commit(), 0);
    std::vector<uint32_t> others;
    for (uint32_t i = 0; i < 100; ++i)
      if (i != staying) others.push_back(1000 + i);
    EXPECT_EQ(Logged::writes(), others);
    ASSERT_NE(db->topTransaction(), nullptr);
    EXPECT_EQ(Contents(db->topTransaction()), std::vector<CNeoPersist*>{records[staying]});
    EXPECT_EQ(db->changeCount(), 1);
    for (uint32_t i = 0; i < 100; ++i) {
      if (i == staying) continue;
      // Objects that left the laundry no longer name a database, whether they came before or after
      // the one that stayed.
      EXPECT_EQ(records[i]->fLaundry, nullptr) << i;
    }
    EXPECT_EQ(records[staying]->changeKind(), kNeoChanged);
    records[staying]->setBusy(false);
    Logged::writes().clear();
    ASSERT_EQ(db->commit(), 0);
    EXPECT_EQ(Logged::writes(), std::vector<uint32_t>{1000 + staying});
    EXPECT_EQ(db->changeCount(), 0);
    EXPECT_EQ(db->topTransaction(), nullptr);
    ReleaseAll(records);
    CloseDatabase(db);
  }
}

TEST(Laundry, RevertOfALargeLaundry) {
  RegisterLogged();
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "revert-many");
  std::vector<Logged*> records = MakeCommitted(db, 70);
  std::vector<Logged*> added;
  NeoProtected(db, [&] {
    for (Logged* r : records) {
      r->value += 100;
      r->noteChange(kNeoChanged);
    }
    for (int i = 0; i < 30; ++i) {
      auto* r = new Logged;
      r->setID(db->nextID());
      r->reserveSpace();
      added.push_back(r);
    }
  });
  // The 70 changed and 30 added records fill several leaves, so the revert has to walk a tree and
  // not a single leaf.
  EXPECT_EQ(db->changeCount(), 100);
  db->revert();
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_FALSE(db->hasChanges());
  for (uint32_t i = 0; i < records.size(); ++i) {
    // The committed value is back, for example 5 in place of 105.
    EXPECT_EQ(records[i]->value, i);
    EXPECT_EQ(records[i]->changeKind(), kNeoUnchanged);
    EXPECT_EQ(records[i]->getRefCnt(), 1);
  }
  for (Logged* r : added) {
    // An added record has no committed state to return to: it loses its place in the file and its
    // mark becomes 0. The object itself lives on through the test's reference.
    EXPECT_EQ(r->getMark(), 0);
    EXPECT_EQ(r->getRefCnt(), 1);
  }
  ReleaseAll(records);
  ReleaseAll(added);
  CloseDatabase(db);
}

TEST(Laundry, ClassIsRegistered) {
  NeoKitSetUp();
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(kNeoLaundryClassID);
  ASSERT_NE(meta, nullptr);
  EXPECT_STREQ(meta->name(), "CNeoLaundry");
  EXPECT_EQ(meta->parentCount(), 0);
  ASSERT_NE(meta->factory(), nullptr);
  // The first call fetches the factory function from the metaclass, the second runs it to make an
  // object.
  CNeoPersist* made = meta->factory()();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->classNumber(), kNeoLaundryClassID);
  // The leaf counts in the tests above depend on this capacity, so a change here changes them as
  // well.
  EXPECT_EQ(static_cast<CNeoNode*>(made)->maxEntries(), 32);
  made->release();
}

}  // namespace
