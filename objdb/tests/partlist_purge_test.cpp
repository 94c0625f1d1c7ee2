// Part lists under memory relief and owner changes: roots that purge
// themselves, owners dropped by a database purge and read back, parts that
// live in the list's own tree, setters and id changes of the owner.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <numeric>

#include "objdb/neoindex.h"
#include "objdb/neometaclass.h"
#include "objdb/neopartmgr.h"

namespace {
using namespace objdb_test;

// A stored owner of one part list, counted while alive.
class ListOwner : public CNeoPartMgr {
 public:
  static constexpr int32_t kClass = 67;
  ListOwner() { ++live; }
  ~ListOwner() override { --live; }
  int32_t classNumber() const override { return kClass; }
  static int live;
};
int ListOwner::live = 0;

CNeoPersist* MakeListOwner() { return new ListOwner; }

void RegisterOwner() {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(ListOwner::kClass))
    new CNeoMetaClass(ListOwner::kClass, 1, "ListOwner", MakeListOwner);
}

std::vector<NeoID> Ids(NeoID first, int n) {
  std::vector<NeoID> ids(static_cast<size_t>(n));
  std::iota(ids.begin(), ids.end(), first);
  return ids;
}

// Adds the ids as parts (id lists keep ids only).
void AddIds(ENeoPartMgr& list, const std::vector<NeoID>& ids) {
  for (NeoID id : ids) {
    auto* p = new TestRecord;
    p->setID(id);
    list.add(p);
    p->release();
  }
}

struct RootCase {
  const char* name;
  int parts;  // above 32 the root is an inner node
  bool unsorted;
};

class RootPurge : public ::testing::TestWithParam<RootCase> {};

// A clean stored root held only by its list purges itself; the list forgets
// it, keeps the mark, and loads the tree again on the next use.
TEST_P(RootPurge, ListForgetsThePurgedRootAndLoadsItAgain) {
  const RootCase& c = GetParam();
  TempDir dir("odbpurge");
  CNeoDatabase* db = CreateDatabase(dir / "p.db");
  auto* owner = new CNeoPartMgr;
  const std::vector<NeoID> ids = Ids(1, c.parts);
  NeoProtected(db, [&] {
    owner->list().setUnsorted(c.unsorted);
    owner->reserveSpace();
    AddIds(owner->list(), ids);
    owner->writeIfDirty(db->fileStream(), false, false, true);
  });
  ASSERT_EQ(db->commit(), 0);
  const NeoMark mark = owner->list().rootMark();
  ASSERT_NE(mark, 0u);
  EXPECT_TRUE(owner->list().canPurgeRoot());
  int32_t amount = 1 << 20;
  bool gone = false;
  NeoProtected(db, [&] { gone = owner->list().purgeRoot(&amount); });
  EXPECT_TRUE(gone);
  EXPECT_EQ(owner->list().rootMark(), mark);
  NeoProtected(db, [&] { EXPECT_EQ(owner->list().ids(), ids); });
  // The reloaded tree takes changes as before.
  NeoProtected(db, [&] {
    AddIds(owner->list(), {1000});
    EXPECT_EQ(owner->list().ids().back(), 1000u);
  });
  EXPECT_EQ(owner->list().count(), c.parts + 1);
  owner->release();
  CloseDatabase(db);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RootPurge,
                         ::testing::Values(RootCase{"SortedLeaf", 5, false}, RootCase{"UnsortedLeaf", 5, true},
                                           RootCase{"SortedInner", 40, false}, RootCase{"UnsortedInner", 70, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A root that is changed, held elsewhere or never stored stays loaded.
TEST(PartListPurge, RootThatCannotGoStays) {
  TempDir dir("odbpurge");
  CNeoDatabase* db = CreateDatabase(dir / "s.db");
  auto* owner = new CNeoPartMgr;
  auto* loose = new CNeoPartMgr;  // no file space: its tree exists only here
  NeoProtected(db, [&] {
    owner->reserveSpace();
    AddIds(owner->list(), {1, 2, 3});
    AddIds(loose->list(), {4, 5});
  });
  int32_t amount = 1 << 20;
  NeoProtected(db, [&] {
    // Not committed: the root holds a change.
    EXPECT_FALSE(owner->list().canPurgeRoot());
    EXPECT_FALSE(owner->list().purgeRoot(&amount));
    EXPECT_FALSE(loose->list().canPurgeRoot());
    EXPECT_FALSE(loose->list().purgeRoot(&amount));
  });
  ASSERT_EQ(db->commit(), 0);
  NeoProtected(db, [&] {
    CNeoNode* root = owner->list().getRoot(false);
    NeoHold hold(root);
    EXPECT_FALSE(owner->list().canPurgeRoot());
    EXPECT_FALSE(owner->list().purgeRoot(&amount));
    EXPECT_EQ(owner->list().getRoot(false), root);
  });
  NeoProtected(db, [&] {
    EXPECT_EQ(owner->list().ids(), (std::vector<NeoID>{1, 2, 3}));
    EXPECT_EQ(loose->list().ids(), (std::vector<NeoID>{4, 5}));
  });
  owner->release();
  loose->release();
  CloseDatabase(db);
}

// Owners stored in the database are dropped by a purge together with their
// lists, read back on the next look-up, and their lists work as before.
TEST(PartListPurge, DatabasePurgeDropsOwnersAndReadsThemBack) {
  RegisterOwner();
  TempDir dir("odbpurge");
  const std::string path = dir / "owners.db";
  CNeoDatabase* db = CreateDatabase(path);
  constexpr int kOwners = 40;  // more than one id-index leaf
  std::vector<NeoID> ownerIds;
  std::vector<std::vector<NeoID>> lists;
  ListOwner* held = nullptr;
  ListOwner* pending = nullptr;
  NeoProtected(db, [&] {
    for (int i = 0; i < kOwners; ++i) {
      auto* owner = new ListOwner;
      owner->list().setUnsorted(i % 2 == 1);
      db->insertObject(owner);
      lists.push_back(Ids(static_cast<NeoID>(100 * i + 1), 1 + i % 37));
      AddIds(owner->list(), lists.back());
      ownerIds.push_back(owner->getID());
      if (i == 3) held = owner;
      else owner->release();
    }
  });
  ASSERT_EQ(db->commit(), 0);
  // One owner gets a list change after the commit: it must survive.
  NeoProtected(db, [&] {
    auto* o = static_cast<ListOwner*>(db->lookupObject(ListOwner::kClass, ownerIds[5]));
    ASSERT_NE(o, nullptr);
    AddIds(o->list(), {9999});
    lists[5].push_back(9999);
    pending = o;
  });
  pending->release();
  int32_t want = 1 << 24;
  db->purge(&want);
  // Only the held owner and the one with an unsaved change stay in memory.
  EXPECT_EQ(ListOwner::live, 2);
  NeoProtected(db, [&] { EXPECT_EQ(held->list().ids(), lists[3]); });
  held->release();
  for (int i = 0; i < kOwners; ++i) {
    NeoProtected(db, [&] {
      CNeoPersist* o = db->lookupObject(ListOwner::kClass, ownerIds[static_cast<size_t>(i)]);
      ASSERT_NE(o, nullptr) << i;
      auto* owner = static_cast<ListOwner*>(o);
      EXPECT_EQ(owner->list().ids(), lists[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(owner->list().count(), static_cast<int32_t>(lists[static_cast<size_t>(i)].size()));
      if (i % 4 == 0) {
        AddIds(owner->list(), {77777});
        lists[static_cast<size_t>(i)].push_back(77777);
      }
      o->release();
    });
  }
  ASSERT_EQ(db->commit(), 0);
  want = 1 << 24;
  db->purge(&want);
  CloseDatabase(db);
  EXPECT_EQ(ListOwner::live, 0);

  db = OpenDatabase(path);
  for (int i = 0; i < kOwners; ++i) {
    NeoProtected(db, [&] {
      CNeoPersist* o = db->lookupObject(ListOwner::kClass, ownerIds[static_cast<size_t>(i)]);
      ASSERT_NE(o, nullptr) << i;
      EXPECT_EQ(static_cast<ListOwner*>(o)->list().ids(), lists[static_cast<size_t>(i)]) << i;
      o->release();
    });
  }
  CloseDatabase(db);
  EXPECT_EQ(ListOwner::live, 0);
}

// Parts that live in the list's own tree (an id-index node class) are
// given back with their entries: their record is freed and the tree's
// reference dropped.
TEST(PartListRemove, PartLivingInTheTreeIsDisposed) {
  for (bool unsorted : {true, false}) {
    TempDir dir("odbremove");
    CNeoDatabase* db = CreateDatabase(dir / "r.db");
    auto* owner = new CNeoPartMgr;
    ENeoPartMgr& list = owner->list();
    std::vector<TestRecord*> parts;
    NeoProtected(db, [&] {
      list.setNodeClass(kNeoIDIndexClass);
      list.setElementClass(TestRecord::kClassID);
      list.setUnsorted(unsorted);
      owner->reserveSpace();
      for (int i = 0; i < 3; ++i) {
        auto* p = new TestRecord;
        p->setID(static_cast<NeoID>(10 + i));
        list.add(p);
        parts.push_back(p);
      }
    });
    for (TestRecord* p : parts) {
      ASSERT_NE(p->getMark(), 0u) << unsorted;
      // The list's tree and the test hold it; the laundry too while it is new.
      ASSERT_EQ(p->getRefCnt(), p->changeKind() != kNeoUnchanged ? 3 : 2) << unsorted;
    }
    TestRecord* middle = parts[1];
    const NeoID middleID = middle->getID();
    NeoProtected(db, [&] { list.remove(middle); });
    EXPECT_EQ(list.count(), 2) << unsorted;
    EXPECT_EQ(middle->getMark(), 0u) << unsorted;
    EXPECT_EQ(middle->getRefCnt(), 1) << unsorted;
    EXPECT_EQ(middle->getParent(), nullptr) << unsorted;
    NeoProtected(db, [&] {
      std::vector<NeoID> left = list.ids();
      EXPECT_EQ(std::count(left.begin(), left.end(), middleID), 0) << unsorted;
      EXPECT_EQ(left.size(), 2u) << unsorted;
    });
    NeoProtected(db, [&] { list.clear(); });
    for (TestRecord* p : parts) p->release();
    owner->release();
    CloseDatabase(db);
  }
}

// Setting the element class, node class or key tag is a change of the
// owner's record: it is written at the next commit.
TEST(PartListSetters, MarkTheOwnerChangedAndAreStored) {
  struct Case {
    const char* name;
    void (*set)(ENeoPartMgr&);
    int32_t elementClass;
    int32_t nodeClass;
    NeoTag keyTag;
  };
  const Case cases[] = {
      {"element class", [](ENeoPartMgr& l) { l.setElementClass(28); }, 28, 11, kNeoNullTag},
      {"node class", [](ENeoPartMgr& l) { l.setNodeClass(kNeoIDIndexClass); }, 1, kNeoIDIndexClass, kNeoNullTag},
      {"key tag", [](ENeoPartMgr& l) { l.setKeyTag(NeoTag4("subj")); }, 1, 11, NeoTag4("subj")},
  };
  for (const Case& c : cases) {
    TempDir dir("odbset");
    const std::string path = dir / "s.db";
    CNeoDatabase* db = CreateDatabase(path);
    auto* owner = new CNeoPartMgr;
    NeoProtected(db, [&] { owner->reserveSpace(); });
    ASSERT_EQ(db->commit(), 0);
    ASSERT_EQ(owner->changeKind(), kNeoUnchanged);
    NeoProtected(db, [&] { c.set(owner->list()); });
    EXPECT_NE(owner->changeKind(), kNeoUnchanged) << c.name;
    EXPECT_TRUE(db->hasChanges()) << c.name;
    ASSERT_EQ(db->commit(), 0);
    const NeoMark mark = owner->getMark();
    owner->release();
    CloseDatabase(db);

    db = OpenDatabase(path);
    auto* back = new CNeoPartMgr;
    back->setMark(mark);
    NeoProtected(db, [&] { back->readFields(db->fileStream(), kNeoObjectTag); });
    EXPECT_EQ(back->list().elementClass(), c.elementClass) << c.name;
    EXPECT_EQ(back->list().nodeClass(), c.nodeClass) << c.name;
    EXPECT_EQ(back->list().keyTag(), c.keyTag) << c.name;
    back->release();
    CloseDatabase(db);
  }
}

// Watches the changes reported for one object: whether its list was
// suspended at that moment, and optionally refuses the change.
class WatchingDatabase : public CNeoDatabase {
 public:
  explicit WatchingDatabase(uint32_t kit) : CNeoDatabase(kit) {}
  void noteChange(CNeoPersist* object, int16_t kind) override {
    if (object == watched) {
      suspendedSeen.push_back(watched->list().options() & 1);
      if (refuse) NeoRaiseFailure(kNeoStructural);
    }
    CNeoDatabase::noteChange(object, kind);
  }
  CNeoPartMgr* watched = nullptr;
  bool refuse = false;
  std::vector<int> suspendedSeen;
};

// While a stored owner changes its id the list's tree is left alone
// (suspended), and the list is itself again afterwards, also on failure.
TEST(PartListOwner, ChangeIDSuspendsTheListMeanwhile) {
  TempDir dir("odbid");
  NeoKitSetUp();
  auto* db = new WatchingDatabase(1024);
  db->setFileName((dir / "id.db").c_str());
  db->setAppFormatNumber(2000016);
  db->createFile();
  ASSERT_EQ(db->open(O_RDWR), 0);
  auto* owner = new CNeoPartMgr;
  NeoProtected(db, [&] {
    owner->reserveSpace();
    AddIds(owner->list(), {7, 8, 9});
  });
  ASSERT_EQ(db->commit(), 0);
  const NeoMark rootMark = owner->list().rootMark();
  db->watched = owner;
  NeoProtected(db, [&] { owner->changeID(500); });
  EXPECT_EQ(owner->getID(), 500u);
  EXPECT_EQ(db->suspendedSeen, (std::vector<int>{1}));
  EXPECT_EQ(owner->list().options() & 1, 0);
  EXPECT_EQ(owner->list().rootMark(), rootMark);

  db->refuse = true;
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([&] { NeoProtected(db, [&] { owner->changeID(600); }); }, &code));
  EXPECT_EQ(code, kNeoStructural);
  EXPECT_EQ(db->suspendedSeen, (std::vector<int>{1, 1}));
  EXPECT_EQ(owner->list().options() & 1, 0);
  db->refuse = false;
  db->watched = nullptr;

  // An owner without a record changes only its id; nothing is reported.
  auto* loose = new CNeoPartMgr;
  db->watched = loose;
  NeoProtected(db, [&] { loose->changeID(42); });
  EXPECT_EQ(loose->getID(), 42u);
  EXPECT_EQ(db->suspendedSeen.size(), 2u);
  db->watched = nullptr;
  loose->release();

  NeoProtected(db, [&] { EXPECT_EQ(owner->list().ids(), (std::vector<NeoID>{7, 8, 9})); });
  owner->release();
  CloseDatabase(db);
}

}  // namespace

namespace {
using namespace objdb_test;

// Clearing a stored list gives its tree's space back; the owner's record
// must then store no root and no parts, or the next reader follows a mark
// into freed space.
TEST(PartListClear, OwnerRecordForgetsTheTree) {
  TempDir dir("odbclear");
  const std::string path = dir / "c.db";
  CNeoDatabase* db = CreateDatabase(path);
  auto* owner = new CNeoPartMgr;
  NeoProtected(db, [&] {
    owner->reserveSpace();
    AddIds(owner->list(), Ids(1, 40));
  });
  ASSERT_EQ(db->commit(), 0);
  NeoProtected(db, [&] { owner->list().clear(); });
  EXPECT_NE(owner->changeKind(), kNeoUnchanged);
  ASSERT_EQ(db->commit(), 0);
  const NeoMark mark = owner->getMark();
  owner->release();
  CloseDatabase(db);

  db = OpenDatabase(path);
  auto* back = new CNeoPartMgr;
  back->setMark(mark);
  NeoProtected(db, [&] {
    back->readFields(db->fileStream(), kNeoObjectTag);
    EXPECT_EQ(back->list().count(), 0);
    EXPECT_EQ(back->list().rootMark(), 0u);
    EXPECT_TRUE(back->list().ids().empty());
  });
  back->release();
  CloseDatabase(db);
}

}  // namespace
