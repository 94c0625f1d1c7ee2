// Free space: first-fit reuse, merging with neighbours, shortening at the
// end of the file, queued releases, the tree across a reopen and under a
// full memory budget.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <map>
#include <random>

#include "objdb/neofreespace.h"

namespace {
using namespace objdb_test;

std::vector<NeoFreeExtent> FreeExtents(CNeoDatabase* db) {
  std::vector<NeoFreeExtent> out;
  NeoProtected(db, [&] {
    NeoCurrentIndexClass = kNeoFreeListClassID;
    CNeoNode* root = db->freeListRoot();
    for (CNeoNode* leaf = root ? root->firstLeaf() : nullptr; leaf; leaf = leaf->nextLeaf()) {
      auto* list = static_cast<CNeoFreeList*>(leaf);
      for (int16_t i = 0; i < list->count(); ++i) out.push_back(list->extent(i));
    }
  });
  return out;
}

// The blocks that the free-space tree's own nodes occupy.
void TreeBlocks(CNeoNode* node, std::vector<std::pair<NeoMark, int32_t>>& out, const CNeoFormat* format) {
  out.emplace_back(static_cast<NeoMark>(node->getMark()), (node->storedSize(format) + 7) & ~7);
  if (node->isLeaf()) return;
  auto* inode = static_cast<CNeoInode*>(node);
  for (int16_t i = 0; i < inode->count(); ++i) TreeBlocks(static_cast<CNeoNode*>(inode->objectAt(i)), out, format);
}

NeoMark Allocate(CNeoDatabase* db, int32_t size) {
  NeoMark mark = 0;
  NeoProtected(db, [&] { mark = NeoAllocateSpace(size); });
  return mark;
}

void Release(CNeoDatabase* db, NeoMark mark, int32_t size) {
  NeoProtected(db, [&] { NeoReleaseSpace(mark, size); });
}

TEST(FreeSpace, FirstFitMergingAndTheEndOfTheFile) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "space");
  NeoMark a = Allocate(db, 13);
  EXPECT_EQ(a, 256u);
  EXPECT_EQ(db->getLength(), 272u);  // 13 takes 16
  NeoMark b = Allocate(db, 64), c = Allocate(db, 64), d = Allocate(db, 64), e = Allocate(db, 64);
  NeoMark last = Allocate(db, 32);
  const NeoMark length = db->getLength();
  Release(db, last, 32);  // at the end: the file shortens, no tree
  EXPECT_EQ(db->getLength(), length - 32);
  EXPECT_EQ(db->freeListMark(), 0u);

  Release(db, b, 64);
  Release(db, d, 64);
  auto extents = FreeExtents(db);
  ASSERT_EQ(extents.size(), 2u);
  EXPECT_EQ(extents[0].mark, b);
  EXPECT_EQ(extents[1].mark, d);
  Release(db, c, 64);  // touches both: one extent covers all three
  extents = FreeExtents(db);
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].mark, b);
  EXPECT_EQ(extents[0].length, 192);

  EXPECT_EQ(Allocate(db, 40), b);  // the front of the first fit
  extents = FreeExtents(db);
  EXPECT_EQ(extents[0].mark, b + 40);
  EXPECT_EQ(Allocate(db, 152), b + 40);  // an exact fit removes the extent
  EXPECT_TRUE(FreeExtents(db).empty());
  EXPECT_EQ(db->freeListMark(), 0u);  // the emptied tree is gone from the header
  (void)a;
  (void)e;
  CloseDatabase(db);
}

TEST(FreeSpace, ExtentsFromTheFileMergeAndAreReused) {
  TempDir dir("odb");
  const std::string path = dir / "reopen";
  CNeoDatabase* db = CreateDatabase(path);
  std::vector<NeoMark> m;
  for (int i = 0; i < 5; ++i) m.push_back(Allocate(db, 40));
  Release(db, m[1], 40);
  Release(db, m[3], 40);
  db->commit();
  CloseDatabase(db);

  db = OpenDatabase(path);
  ASSERT_EQ(FreeExtents(db).size(), 2u);
  Release(db, m[2], 40);  // between the two stored extents
  auto extents = FreeExtents(db);
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].mark, m[1]);
  EXPECT_EQ(extents[0].length, 120);
  db->commit();
  CloseDatabase(db);

  db = OpenDatabase(path);
  EXPECT_EQ(Allocate(db, 24), m[1]);  // first fit, from the front
  EXPECT_EQ(Allocate(db, 96), m[1] + 24);
  EXPECT_TRUE(FreeExtents(db).empty());
  CloseDatabase(db);
}

TEST(FreeSpace, LimitSkipsLaterExtents) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "limit");
  NeoMark small = Allocate(db, 8);
  NeoMark x = Allocate(db, 8);
  NeoMark big = Allocate(db, 256);
  Allocate(db, 8);
  Release(db, small, 8);
  Release(db, big, 256);
  NeoMark got = 1;
  NeoProtected(db, [&] { got = NeoTakeFreeSpace(128, x); });
  EXPECT_EQ(got, 0u);  // the only large extent lies above the limit
  NeoProtected(db, [&] { got = NeoTakeFreeSpace(128, 0); });
  EXPECT_EQ(got, big);
  CloseDatabase(db);
}

TEST(FreeSpace, ReleaseWhileBusyIsQueued) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "queue");
  NeoMark a = Allocate(db, 16);
  Allocate(db, 16);
  // A release from inside tree work (as a node dropped by a merge) waits.
  NeoProtected(db, [&] { NeoQueueRelease(db, a, 16); });
  EXPECT_EQ(db->pendingChores(), 1);
  EXPECT_TRUE(FreeExtents(db).empty());
  db->commit();
  EXPECT_EQ(db->pendingChores(), 0);
  auto extents = FreeExtents(db);
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].mark, a);
  CloseDatabase(db);
}

// Thousands of allocations and releases: every byte of the file is the
// header, a live block, a free extent or a node of the tree, exactly once.
TEST(FreeSpace, RandomWorkKeepsEveryByteAccountedForAcrossReopen) {
  TempDir dir("odb");
  const std::string path = dir / "random";
  CNeoDatabase* db = CreateDatabase(path, 1175, 1000009);
  std::mt19937 rng(7);
  std::map<NeoMark, int32_t> live;

  auto check = [&](CNeoDatabase* d) {
    NeoProtected(d, [&] { NeoRunChores(); });
    std::vector<std::pair<NeoMark, int32_t>> blocks(live.begin(), live.end());
    std::vector<NeoFreeExtent> extents = FreeExtents(d);
    for (size_t i = 1; i < extents.size(); ++i)
      ASSERT_LT(extents[i - 1].mark + static_cast<NeoMark>(extents[i - 1].length), extents[i].mark)
          << "extents must be sorted and never touch";
    for (const auto& x : extents) blocks.emplace_back(x.mark, x.length);
    NeoProtected(d, [&] {
      NeoCurrentIndexClass = kNeoFreeListClassID;
      if (CNeoNode* root = d->freeListRoot()) TreeBlocks(root, blocks, d->getOutputFormat());
    });
    std::sort(blocks.begin(), blocks.end());
    NeoMark at = 256;
    for (const auto& [mark, size] : blocks) {
      ASSERT_EQ(mark, at) << "gap or overlap at " << at;
      at += static_cast<NeoMark>(size);
    }
    ASSERT_EQ(at, d->getLength());
  };

  for (int round = 0; round < 4000; ++round) {
    if (live.empty() || rng() % 100 < 55) {
      int32_t size = static_cast<int32_t>(8 * (1 + rng() % 40));
      NeoMark mark = Allocate(db, size);
      ASSERT_EQ(live.count(mark), 0u);
      live[mark] = size;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      Release(db, it->first, it->second);
      live.erase(it);
    }
    if (round % 500 == 0) check(db);
  }
  check(db);
  db->commit();
  CloseDatabase(db);

  // The tree comes back from the file and is reused first-fit.
  int32_t result = -1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);
  check(db);
  std::vector<NeoFreeExtent> extents = FreeExtents(db);
  ASSERT_FALSE(extents.empty());
  NeoMark expect = 0;
  for (const auto& x : extents)
    if (x.length >= 16) {
      expect = x.mark;
      break;
    }
  NeoMark got = Allocate(db, 16);
  if (expect) {
    EXPECT_EQ(got, expect);
  }
  live[got] = 16;
  for (auto it = live.begin(); it != live.end();) {
    if (rng() % 2) {
      Release(db, it->first, it->second);
      it = live.erase(it);
    } else {
      ++it;
    }
  }
  check(db);
  db->commit();
  CloseDatabase(db);
}

// Every allocation of the kit purges: tree work must hold what it uses.
TEST(FreeSpace, WorkUnderAPurgingBudget) {
  TempDir dir("odb");
  const std::string path = dir / "storm";
  CNeoDatabase* db = CreateDatabase(path, 1175, 1000009);
  NeoMemoryState saved = NeoMemory();
  std::mt19937 rng(99);
  std::map<NeoMark, int32_t> live;
  for (int i = 0; i < 3000; ++i) live[Allocate(db, 16)] = 16;
  for (auto it = live.begin(); it != live.end();) {
    Release(db, it->first, it->second);
    it = live.erase(it);
    if (it != live.end()) ++it;
  }
  db->commit();
  CloseDatabase(db);
  db = OpenDatabase(path);
  for (int round = 0; round < 3000; ++round) {
    NeoSetMemoryBudget(NeoMemory().inUse + 1);
    if (live.empty() || rng() % 2) {
      NeoMark mark = Allocate(db, static_cast<int32_t>(8 * (1 + rng() % 6)));
      ASSERT_EQ(live.count(mark), 0u);
      live[mark] = 8;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      Release(db, it->first, 8);
      live.erase(it);
    }
    if (round % 100 == 0) db->commit();  // clean nodes can be purged
  }
  NeoSetMemoryBudget(saved.budget);
  db->commit();
  CloseDatabase(db);
}

TEST(FreeSpace, PurgeUnderAFullBudgetDropsCleanLeaves) {
  TempDir dir("odb");
  const std::string path = dir / "purge";
  CNeoDatabase* db = CreateDatabase(path, 1175, 1000009);
  // Every other block freed: thousands of extents, a tree of many leaves.
  std::vector<NeoMark> marks;
  for (int i = 0; i < 3000; ++i) marks.push_back(Allocate(db, 16));
  for (size_t i = 0; i < marks.size(); i += 2) Release(db, marks[i], 16);
  db->commit();
  CloseDatabase(db);

  db = OpenDatabase(path);
  const size_t extents = FreeExtents(db).size();  // loads every leaf
  EXPECT_EQ(extents, 1500u);
  NeoMakeDatabaseCurrent(db);
  NeoMemoryState saved = NeoMemory();
  NeoSetMemoryBudget(NeoMemory().inUse + 10);
  const int32_t before = NeoMemory().inUse;
  auto* object = new CNeoPersist;  // does not fit: the purge loop runs
  EXPECT_LT(NeoMemory().inUse, before);
  EXPECT_EQ(NeoMemory().budget, before + 10);  // purging sufficed
  object->release();
  NeoSetMemoryBudget(saved.budget);
  // Dropped leaves come back from the file when needed.
  EXPECT_EQ(FreeExtents(db).size(), 1500u);
  CloseDatabase(db);
}

// A damaged tree with an empty leaf before the one a release merges into
// the front of: the release fails and neither leaf changes.
TEST(FreeSpace, EmptyLeafBeforeAMergeIsDamage) {
  TempDir dir("odb");
  CNeoDatabase* db = CreateDatabase(dir / "damaged");
  std::vector<NeoMark> m;
  for (int i = 0; i < 1200; ++i) m.push_back(Allocate(db, 8));
  for (int i = 0; i < 1198; i += 2) Release(db, m[i], 8);
  CNeoFreeList* first = nullptr;
  CNeoFreeList* second = nullptr;
  NeoProtected(db, [&] {
    NeoCurrentIndexClass = kNeoFreeListClassID;
    first = static_cast<CNeoFreeList*>(db->freeListRoot()->firstLeaf());
    second = static_cast<CNeoFreeList*>(first->nextLeaf());
  });
  ASSERT_NE(second, nullptr);
  NeoHold holdFirst(first), holdSecond(second);
  const uint8_t count = first->count();
  const NeoFreeExtent front = second->extent(0);
  first->setCountRaw(0);
  EXPECT_FALSE(NeoProtected(db, [&] { NeoReleaseSpace(front.mark - 8, 8); }));
  EXPECT_EQ(first->count(), 0);
  EXPECT_EQ(second->extent(0).mark, front.mark);
  EXPECT_EQ(second->extent(0).length, front.length);
  first->setCountRaw(count);
  CloseDatabase(db);
}

}  // namespace
