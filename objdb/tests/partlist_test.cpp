// Part lists: sorted and unsorted id lists kept in their owner's record.
#include <gtest/gtest.h>

#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neopartmgr.h"
#include "objdb/tests/objdb_test_util.h"

namespace {
using namespace objdb_test;

TEST(PartList, SortedKeepsOneUnsortedAppendsTwice) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "parts");
  auto* part = new TestRecord;
  part->setID(77);
  auto* sorted = new CNeoPartMgr;
  CNeoPartMgr unsortedOwner;
  unsortedOwner.addRef();  // lives on the stack
  ENeoPartMgr unsorted(&unsortedOwner, kNeoIDListClass, kNeoNullTag, 1, false, true);
  NeoProtected(db, [&] {
    sorted->reserveSpace();
    sorted->list().add(part);
    sorted->list().add(part);
    unsorted.add(part);
    unsorted.add(part);
  });
  EXPECT_EQ(sorted->list().count(), 1);
  EXPECT_EQ(unsorted.count(), 2);
  NeoProtected(db, [&] { EXPECT_EQ(unsorted.ids(), (std::vector<NeoID>{77, 77})); });
  NeoProtected(db, [&] {
    unsorted.clear();
    sorted->list().clear();
  });
  sorted->release();
  part->release();
  CloseDatabase(db);
}

TEST(PartList, GrowsSplitsStoresAndEmpties) {
  TempDir dir("odb");
  const std::string path = dir / "grow";
  int32_t ownerMark = 0;
  NeoMark firstRoot = 0;
  {
    CNeoDatabase* db = CreateDatabase(path);
    auto* owner = new CNeoPartMgr;
    NeoProtected(db, [&] {
      owner->reserveSpace();
      for (NeoID id = 100; id > 68; --id) {
        auto* p = new TestRecord;
        p->setID(id);
        owner->list().add(p);
        p->release();
      }
      firstRoot = owner->list().rootMark();
      auto* p = new TestRecord;
      p->setID(5);
      owner->list().add(p);  // the 33rd id splits the leaf
      p->release();
    });
    EXPECT_NE(owner->list().rootMark(), firstRoot);
    EXPECT_EQ(owner->list().count(), 33);
    ASSERT_EQ(db->commit(), 0);
    ownerMark = owner->getMark();
    owner->release();
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  auto* back = new CNeoPartMgr;
  back->setMark(ownerMark);
  std::vector<NeoID> want = {5};
  for (NeoID id = 69; id <= 100; ++id) want.push_back(id);
  NeoProtected(db, [&] {
    back->readFields(db->fileStream(), kNeoObjectTag);
    EXPECT_EQ(back->list().count(), 33);
    EXPECT_EQ(back->list().ids(), want);
    for (NeoID id : want) {
      TestRecord p;
      p.setID(id);
      back->list().remove(&p);
    }
    EXPECT_EQ(back->list().count(), 0);
    EXPECT_EQ(back->list().rootMark(), 0u);
  });
  back->release();
  CloseDatabase(db);
}

TEST(PartList, StoredFormByFormat) {
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(512, 0)), 12);
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(768, 0)), 12);
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(769, 0)), 16);
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(1024, 0)), 20);
  // A format-768 list: count, mark and node class only.
  MemoryStream in;
  in.bytes = {0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 11};
  in.setInputFormat(NeoKitFormat(768, 0));
  CNeoPartMgr owner;
  owner.addRef();
  ENeoPartMgr list(&owner, 11, NeoTag4("abcd"), 28);
  list.readFields(&in);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.rootMark(), 256u);
  EXPECT_EQ(list.keyTag(), kNeoNullTag);
  EXPECT_EQ(list.elementClass(), 1);
  MemoryStream out;
  list.writeFields(&out);
  EXPECT_EQ(out.contents(),
            (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 11, 'n', 'u', 'l', 'l', 0, 0, 0, 1}));
}

}  // namespace
