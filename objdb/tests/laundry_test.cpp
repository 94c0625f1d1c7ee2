// The record of changes: the change-state table, commit of what changed,
// and revert.
#include <gtest/gtest.h>

#include <utility>

#include "objdb/neotransaction.h"
#include "objdb/tests/objdb_test_util.h"

namespace {
using namespace objdb_test;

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
  ASSERT_EQ(db->commit(), 0);
  auto* s = new TestRecord;
  NeoProtected(db, [&] {
    s->reserveSpace();
  });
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
  const NeoID next = db->nextObjectID();
  const NeoMark length = db->getLength();
  NeoProtected(db, [&] {
    r->value = 12;
    r->noteChange(kNeoChanged);
    auto* extra = new TestRecord;
    extra->setID(db->nextID());
    extra->reserveSpace();
    extra->release();
  });
  EXPECT_GT(db->getLength(), length);
  db->revert();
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
  s->value = 22;
  second->record(s, kNeoChanged);
  EXPECT_EQ(db->changeCount(), 2);
  EXPECT_EQ(s->changeKind(), kNeoChanged);

  // A transaction that is recording is not committed.
  top->setRecording(true);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->changeCount(), 2);
  top->setRecording(false);
  ASSERT_EQ(db->commit(), 0);
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_EQ(db->topTransaction(), nullptr);
  EXPECT_EQ(s->changeKind(), kNeoUnchanged);
  const NeoMark rMark = r->getMark(), sMark = s->getMark();
  r->release();
  s->release();
  CloseDatabase(db);

  db = OpenDatabase(path);
  for (auto [mark, value] : {std::pair<NeoMark, uint32_t>{rMark, 21}, {sMark, 22}}) {
    TestRecord back;
    back.addRef();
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
  db->close(false);
  EXPECT_EQ(db->changeCount(), 0);
  EXPECT_EQ(db->topTransaction(), nullptr);
  EXPECT_EQ(r->changeKind(), kNeoUnchanged);
  r->release();
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

}  // namespace
