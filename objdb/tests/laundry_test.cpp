// The record of changes: the change-state table, commit of what changed,
// and revert.
#include <gtest/gtest.h>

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

}  // namespace
