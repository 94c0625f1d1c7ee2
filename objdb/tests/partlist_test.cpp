// Part lists: sorted and unsorted id lists kept in their owner's record.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>

#include "objdb/neocoerce.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neopartmgr.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// The same part goes into both kinds of list twice. The sorted list finds id 77 already there and
// keeps a count of 1, while the unsorted one treats a list as a sequence and holds 77, 77. A
// duplicate add is therefore no error in either kind.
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
  // Both trees are emptied while the database is still open and both owners still exist.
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
      // Ids 100 down to 69 are exactly 32, as many as one leaf holds. They arrive in descending
      // order, so each one has to go in front of those already there.
      for (NeoID id = 100; id > 68; --id) {
        auto* p = new TestRecord;
        p->setID(id);
        owner->list().add(p);
        p->release();
      }
      // Taken while the single leaf is still the root. After the split a new root stands above the
      // leaves, so the mark compared below must differ.
      firstRoot = owner->list().rootMark();
      auto* p = new TestRecord;
      p->setID(5);
      owner->list().add(p);  // the 33rd id splits the leaf
      p->release();
    });
    EXPECT_NE(owner->list().rootMark(), firstRoot);
    EXPECT_EQ(owner->list().count(), 33);
    ASSERT_EQ(db->commit(), 0);
    // The owner was not entered as an object of the database, so its mark is what leads back to
    // its record. It is copied out before the release, after which the owner may be gone.
    ownerMark = owner->getMark();
    owner->release();
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  auto* back = new CNeoPartMgr;
  back->setMark(ownerMark);
  // Ascending order although the ids were added descending and 5 came last: 5, then 69 to 100, 33
  // in all.
  std::vector<NeoID> want = {5};
  for (NeoID id = 69; id <= 100; ++id) want.push_back(id);
  NeoProtected(db, [&] {
    back->readFields(db->fileStream(), kNeoObjectTag);
    EXPECT_EQ(back->list().count(), 33);
    EXPECT_EQ(back->list().ids(), want);
    for (NeoID id : want) {
      // A fresh record carrying nothing but the id is enough to remove an entry, so the sorted
      // list matches by id and not by object address.
      TestRecord p;
      p.setID(id);
      back->list().remove(&p);
    }
    EXPECT_EQ(back->list().count(), 0);
    // Removing the last id gives up the tree as well: a root mark of 0 stands for a list without
    // one.
    EXPECT_EQ(back->list().rootMark(), 0u);
  });
  back->release();
  CloseDatabase(db);
}

// The stored size depends on the format, and the step lies right after 768: 12 bytes up to there,
// 16 at 769 and 20 at 1024. Files of each format must stay readable, so these sizes are fixed.
TEST(PartList, StoredFormByFormat) {
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(512, 0)), 12);
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(768, 0)), 12);
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(769, 0)), 16);
  EXPECT_EQ(ENeoPartMgr::storedSize(NeoKitFormat(1024, 0)), 20);
  // A format-768 list: count, mark and node class only.
  MemoryStream in;
  // Three big-endian four-byte fields: count 3, root mark 0x00000100 = 256, node class 11.
  in.bytes = {0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 11};
  in.setInputFormat(NeoKitFormat(768, 0));
  CNeoPartMgr owner;
  owner.addRef();
  // Key tag and element class start out different from the defaults on purpose. Reading a record
  // that lacks them must reset them to the null tag and 1, not leave 'abcd' and 28 standing.
  ENeoPartMgr list(&owner, 11, NeoTag4("abcd"), 28);
  list.readFields(&in);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(list.rootMark(), 256u);
  EXPECT_EQ(list.keyTag(), kNeoNullTag);
  EXPECT_EQ(list.elementClass(), 1);
  MemoryStream out;
  // This stream has no format set and gets the full form: the three fields read above, then the
  // key tag 'null' and element class 1, 20 bytes together.
  list.writeFields(&out);
  EXPECT_EQ(out.contents(),
            (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 1, 0, 0, 0, 0, 11, 'n', 'u', 'l', 'l', 0, 0, 0, 1}));
}

// A stored part whose value the selects can see.
class Member : public TestRecord {
 public:
  static constexpr int32_t kClass = 65;
  int32_t classNumber() const override { return kClass; }
  // Selects on 'valu' get the number through here. It is made signed first, then coerced to
  // whatever type the caller asked for; a zero result from the coercion means success. Other tags
  // go to the base class.
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == NeoTag4("valu")) {
      const int32_t v = static_cast<int32_t>(value);
      return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
    }
    return TestRecord::valueByTag(tag, type, out);
  }
};

CNeoPersist* MakeMember() { return new Member; }

// Fixture with one stored owner whose unsorted list holds five database objects. The vector of
// members keeps the test's own reference to each, so parts removed from the list stay valid until
// TearDown.
class PartIterator : public ::testing::Test {
 protected:
  void SetUp() override {
    NeoKitSetUp();
    // The registration outlives a single test while SetUp runs before each one, hence the check.
    if (!CNeoMetaClass::isRegistered(Member::kClass)) new CNeoMetaClass(Member::kClass, 1, "Member", MakeMember);
    db = CreateDatabase(dir / "iter");
    owner = new CNeoPartMgr;
    NeoProtected(db, [&] {
      owner->reserveSpace();
      // Unsorted, members in the order added.
      owner->list().setUnsorted(true);
      // The values follow no order, so an expected vector pins down list positions and not a sort
      // by value.
      for (uint32_t v : {30u, 11u, 50u, 21u, 40u}) owner->list().add(member(v));
    });
  }
  void TearDown() override {
    NeoProtected(db, [&] { owner->list().clear(); });
    owner->release();
    for (CNeoPersist* m : members) m->release();
    CloseDatabase(db);
  }
  // The caller gets a borrowed pointer; the reference from new belongs to the vector and is
  // dropped in TearDown. Inserting first gives the part the id that the list stores.
  Member* member(uint32_t value) {
    auto* m = new Member;
    m->value = value;
    db->insertObject(m);
    members.push_back(m);
    return m;
  }
  // From the part under the cursor on (next), or back from where it stands.
  static std::vector<uint32_t> Values(CNeoPartListIterator& it, bool next = true) {
    std::vector<uint32_t> out;
    // Going on starts with the part under the cursor, going back starts with a step. Called
    // backwards in mid-list this would leave out the current part; after a finished walk it
    // includes the last one. Each object handed out carries a reference, released in the loop.
    for (CNeoPersist* o = next ? it.objectAtCursor() : it.previousObject(); o;
         o = next ? it.nextObject() : it.previousObject()) {
      out.push_back(static_cast<Member*>(o)->value);
      o->release();
    }
    return out;
  }
  std::vector<uint32_t> listValues() {
    CNeoPartListIterator it(db, &owner->list());
    return Values(it);
  }
  TempDir dir{"odbparts"};
  CNeoDatabase* db = nullptr;
  CNeoPartMgr* owner = nullptr;
  std::vector<CNeoPersist*> members;
};

TEST_F(PartIterator, WalksInListOrderBothWaysAndBySelect) {
  CNeoLongSelect eleven(NeoTag4("valu"), 11);
  struct Case {
    bool forward;
    CNeoSelect* select;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {true, nullptr, {30, 11, 50, 21, 40}},
      {false, nullptr, {40, 21, 50, 11, 30}},
      {true, &eleven, {11}},
      {false, &eleven, {11}},
  };
  for (const Case& c : cases) {
    // Next follows the iterator's direction: a backward iterator starts on 40, and its next part
    // is 21.
    CNeoPartListIterator it(db, &owner->list(), c.select, c.forward);
    EXPECT_EQ(it.iteratorKind(), NeoTag4("Iprt"));
    EXPECT_EQ(Values(it), c.expected) << c.forward;
    // At the end the cursor stays on the last part met: stepping back
    // re-enters on it and goes on to the ones before it.
    EXPECT_EQ(it.state(), 1);
    std::vector<uint32_t> back = Values(it, false);
    std::vector<uint32_t> want(c.expected.rbegin(), c.expected.rend());
    EXPECT_EQ(back, want) << c.forward;
  }
  std::vector<NeoID> seen;
  // A null return continues the walk; an object stops it and becomes the result of forEachPart.
  // With 30, 11, 50 the third call stops, so 21 and 40 are not visited.
  auto collect = [](CNeoNode* leaf, int16_t index, void*, void* data) -> CNeoPersist* {
    CNeoPersist* o = leaf->objectAt(index);
    static_cast<std::vector<NeoID>*>(data)->push_back(o->getID());
    return static_cast<Member*>(o)->value == 50 ? o : nullptr;
  };
  CNeoPersist* stopped = nullptr;
  NeoProtected(db, [&] { stopped = owner->list().forEachPart(collect, &seen); });
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(static_cast<Member*>(stopped)->value, 50u);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(PartIterator, RemovingAtTheCursorKeepsTheWalk) {
  for (bool forward : {true, false}) {
    std::vector<uint32_t> kept;
    {
      CNeoPartListIterator it(db, &owner->list(), nullptr, forward);
      for (CNeoPersist* o = it.objectAtCursor(); o;) {
        const uint32_t v = static_cast<Member*>(o)->value;
        o->release();
        if (v == 30 || v == 50 || (!forward && v == 21)) {
          // The cursor moves on to the part that took the place; at the
          // end of the list that is the one before, already met.
          it.removeAtCursor();
          o = it.objectAtCursor();
          // Backward, the list is 11, 21, 40. Removing 21 lets 40 move into its place, which is
          // already in kept, so one more step leads to 11. Without this test 40 would be counted
          // twice.
          if (o && std::find(kept.begin(), kept.end(), static_cast<Member*>(o)->value) != kept.end()) {
            o->release();
            o = it.nextObject();
          }
        } else {
          kept.push_back(v);
          o = it.nextObject();
        }
      }
    }
    // 30 and 50 go on the forward pass, 21 on the backward one.
    EXPECT_EQ(kept, forward ? (std::vector<uint32_t>{11, 21, 40}) : (std::vector<uint32_t>{40, 11}));
    EXPECT_EQ(listValues(), forward ? (std::vector<uint32_t>{11, 21, 40}) : (std::vector<uint32_t>{11, 40}));
  }
  EXPECT_EQ(owner->list().count(), 2);
  CNeoPartListIterator it(db, &owner->list());
  // No stepping is needed to drain the list: each removal brings another part under the cursor
  // until none is left and the iterator has no leaf.
  while (CNeoPersist* o = it.objectAtCursor()) {
    o->release();
    it.removeAtCursor();
  }
  EXPECT_EQ(it.leaf(), nullptr);
  EXPECT_EQ(owner->list().count(), 0);
  EXPECT_EQ(owner->list().rootMark(), 0u);
}

// Id lists answer ids without loading the parts; counted moves and the
// removal of the last part move the cursor as for any iterator.
TEST_F(PartIterator, IdListIteratorAndCountedMoves) {
  std::vector<NeoID> ids;
  for (CNeoPersist* m : members) ids.push_back(m->getID());
  {
    CNeoIDListIterator it(db, &owner->list());
    EXPECT_EQ(it.iteratorKind(), NeoTag4("Iprt"));
    std::vector<NeoID> got = {it.idAtCursor()};
    // An id of 0 ends the walk, and asking again at the end gives 0 once more without moving the
    // cursor further.
    for (NeoID id = it.nextID(); id; id = it.nextID()) got.push_back(id);
    EXPECT_EQ(got, ids);
    EXPECT_EQ(it.nextID(), 0u);
    // Turning round re-enters on the last id.
    EXPECT_EQ(it.previousID(), ids[4]);
    EXPECT_EQ(it.previousID(), ids[3]);
  }
  CNeoPartListIterator it(db, &owner->list());
  EXPECT_FALSE(it.moveBy(0));
  EXPECT_TRUE(it.moveBy(4));  // 40, the last part
  // The count covers the whole list, not the rest from the cursor, and leaves the cursor on 40,
  // which the next removal takes out.
  EXPECT_EQ(it.countEntries(), 5u);
  it.removeAtCursor();
  CNeoPersist* o = it.objectAtCursor();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(static_cast<Member*>(o)->value, 21u);  // the one before
  o->release();
  // The list is now 30, 11, 50, 21; two steps back from 21 reach 11.
  EXPECT_TRUE(it.moveBy(-2));
  o = it.objectAtCursor();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(static_cast<Member*>(o)->value, 11u);
  o->release();
  it.removeAtCursor();  // the next one takes the place
  o = it.objectAtCursor();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(static_cast<Member*>(o)->value, 50u);
  o->release();
  EXPECT_EQ(listValues(), (std::vector<uint32_t>{30, 50, 21}));
}

TEST_F(PartIterator, InsertingAtTheCursor) {
  {
    CNeoPartListIterator it(db, &owner->list());
    CNeoPersist* o = it.objectAtCursor();  // 30
    o->release();
    o = it.nextObject();  // 11
    o->release();
    // The flag picks the side: false puts 12 behind 11, true puts 10 in front of it.
    it.insertAtCursor(member(12), false);
    it.insertAtCursor(member(10), true);
    // The cursor stays on its part.
    o = it.objectAtCursor();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<Member*>(o)->value, 11u);
    o->release();
    // A new part without a record is entered in the database first.
    auto* fresh = new Member;
    fresh->value = 99;
    members.push_back(fresh);
    // In this unsorted list the part lands at the very end, behind 40, and not beside 11.
    it.insertAfterCursor(fresh);
    EXPECT_NE(fresh->getID(), 0u);
  }
  EXPECT_EQ(listValues(), (std::vector<uint32_t>{30, 10, 11, 12, 50, 21, 40, 99}));
  EXPECT_EQ(owner->list().count(), 8);
}

TEST_F(PartIterator, CopyingAStoredListSharesItsPartsAndAnUnsavedOneMoves) {
  // The commit matters: a stored list is copied and keeps its parts, whereas the unsaved one
  // further down is left empty.
  ASSERT_EQ(db->commit(), 0);
  CNeoPartMgr copy;
  copy.addRef();
  NeoProtected(db, [&] { copy.list().assignFrom(owner->list()); });
  EXPECT_EQ(copy.list().count(), 5);
  EXPECT_TRUE(copy.list().unsorted());
  std::vector<NeoID> a, b;
  NeoProtected(db, [&] {
    a = owner->list().ids();
    b = copy.list().ids();
  });
  EXPECT_EQ(a, b);
  EXPECT_EQ(owner->list().count(), 5);

  // A list that was never stored gives its tree away.
  CNeoPartMgr loose, target;
  loose.addRef();
  target.addRef();
  NeoProtected(db, [&] {
    for (int i = 0; i < 3; ++i) loose.list().add(members[static_cast<size_t>(i)]);
    target.list().assignFrom(loose.list());
    EXPECT_EQ(target.list().ids().size(), 3u);
    EXPECT_EQ(target.list().count(), 3);
    EXPECT_EQ(loose.list().count(), 0);
    EXPECT_EQ(loose.list().rootMark(), 0u);
    target.list().clear();
    copy.list().clear();
  });
}

}  // namespace
