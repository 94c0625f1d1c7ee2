// Blocks under the budget: kit objects of up to kNeoSlabLargest bytes share
// slabs of one size; the rest, and all under the address sanitizer, are the
// runtime allocator's.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "objdb/neomemory.h"

namespace {

struct Block {
  uint8_t* p;
  std::size_t size;
  uint8_t fill;
};

void Fill(const Block& b) { std::memset(b.p, b.fill, b.size); }

bool Intact(const Block& b) {
  for (std::size_t i = 0; i < b.size; ++i)
    if (b.p[i] != b.fill) return false;
  return true;
}

// Random takes and gives of every size up to past the largest slab size:
// each block keeps its bytes until freed (no two live blocks overlap, a
// freed block's link never lands in a live one), is aligned for any object,
// and the slabs go back when the blocks do.
TEST(ObjectBlocks, MixedSizesKeepTheirBytesAndSlabsGoBack) {
  const std::size_t slabsBefore = NeoSlabCount();
  std::mt19937 random(7);
  std::vector<Block> live;
  uint8_t fill = 1;
  for (int step = 0; step < 60000; ++step) {
    const bool take = live.empty() || random() % 100 < (step < 40000 ? 60 : 30);
    if (take) {
      const std::size_t sizes[] = {0, 1, 8, 16, 17, 40, 72, 100, 344, 600, kNeoSlabLargest, kNeoSlabLargest + 1, 3000};
      const std::size_t size = sizes[random() % std::size(sizes)];
      auto* p = static_cast<uint8_t*>(NeoObjectAlloc(size));
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << size;
      live.push_back({p, size, fill});
      Fill(live.back());
      fill = static_cast<uint8_t>(fill % 250 + 1);
    } else {
      const std::size_t at = random() % live.size();
      ASSERT_TRUE(Intact(live[at])) << "block of " << live[at].size << " bytes changed while live";
      NeoObjectFree(live[at].p, live[at].size);
      live[at] = live.back();
      live.pop_back();
    }
  }
  for (const Block& b : live) {
    ASSERT_TRUE(Intact(b)) << "block of " << b.size << " bytes changed while live";
    NeoObjectFree(b.p, b.size);
  }
  // At most the one slab with room of each size used here stays.
  EXPECT_LE(NeoSlabCount(), slabsBefore + 10);
}

TEST(ObjectBlocks, FreedBlocksAreTakenAgainAndEmptySlabsGoBackButTheLast) {
  constexpr std::size_t kSize = kNeoSlabLargest - 40;
  // One block taken and given makes sure the size has its slab with room.
  NeoObjectFree(NeoObjectAlloc(kSize), kSize);
  const std::size_t before = NeoSlabCount();
  if (before == 0) GTEST_SKIP() << "blocks are the runtime allocator's in this build";
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(NeoObjectAlloc(kSize));
  const std::size_t held = NeoSlabCount();
  EXPECT_GE(held - before, 2u);  // about 66 blocks a slab
  // The last freed is the first taken again.
  void* last = blocks.back();
  NeoObjectFree(last, kSize);
  blocks.pop_back();
  void* again = NeoObjectAlloc(kSize);
  EXPECT_EQ(again, last);
  blocks.push_back(again);
  for (void* p : blocks) NeoObjectFree(p, kSize);
  EXPECT_EQ(NeoSlabCount(), before);
  // The slab kept serves the next block without a new one, and stays.
  void* next = NeoObjectAlloc(kSize);
  EXPECT_EQ(NeoSlabCount(), before);
  NeoObjectFree(next, kSize);
  EXPECT_EQ(NeoSlabCount(), before);
}

// An arena's blocks counted dead go with their slab at its release; a block
// still in use keeps its slab (and its bytes) until it is freed, and blocks
// of the shared slabs or of another arena are not the arena's to drop.
TEST(ObjectBlocks, ArenaDropsGoWholeWithTheirSlabAndSurvivorsKeepTheirs) {
  constexpr std::size_t kSize = 64;
  NeoObjectFree(NeoObjectAlloc(kSize), kSize);
  const std::size_t before = NeoSlabCount();
  if (before == 0) GTEST_SKIP() << "blocks are the runtime allocator's in this build";
  const std::size_t regionsBefore = NeoRegionCount();
  void* shared = NeoObjectAlloc(kSize);
  NeoArena* arena = NeoNewArena();
  NeoArena* other = NeoNewArena();
  NeoSetCurrentArena(other);
  void* others = NeoObjectAlloc(kSize);
  NeoSetCurrentArena(arena);
  EXPECT_EQ(NeoCurrentArena(), arena);
  const int32_t inUse = NeoMemory().inUse;
  std::vector<void*> blocks;
  for (int i = 0; i < 3000; ++i) blocks.push_back(NeoBudgetedAlloc(kSize));
  NeoSetCurrentArena(nullptr);
  EXPECT_EQ(NeoCurrentArena(), nullptr);
  EXPECT_GE(NeoSlabCount(), before + 3);  // about a thousand blocks a slab
  Block survivor{static_cast<uint8_t*>(blocks[1234]), kSize, 0x5a};
  Fill(survivor);
  for (void* p : blocks)
    if (p != survivor.p) {
      EXPECT_TRUE(NeoArenaDrop(arena, p, kSize));
    }
  EXPECT_EQ(NeoMemory().inUse, inUse + static_cast<int32_t>(kSize));
  EXPECT_FALSE(NeoArenaDrop(arena, shared, kSize));
  EXPECT_FALSE(NeoArenaDrop(arena, others, kSize));
  EXPECT_FALSE(NeoArenaDrop(nullptr, survivor.p, kSize));
  NeoReleaseArena(arena);
  // The survivor's slab and the other arena's stay; the rest went back.
  EXPECT_EQ(NeoSlabCount(), before + 2);
  EXPECT_EQ(NeoRegionCount(), regionsBefore + 2);  // the survivor's region stays whole
  EXPECT_TRUE(Intact(survivor));
  // The released arena starts afresh, away from the survivor's slab.
  NeoSetCurrentArena(arena);
  void* fresh = NeoObjectAlloc(kSize);
  NeoSetCurrentArena(nullptr);
  EXPECT_NE(reinterpret_cast<uintptr_t>(fresh) >> 16, reinterpret_cast<uintptr_t>(survivor.p) >> 16);
  EXPECT_EQ(NeoSlabCount(), before + 3);
  NeoBudgetedFree(survivor.p, kSize);
  EXPECT_EQ(NeoSlabCount(), before + 2);
  EXPECT_EQ(NeoRegionCount(), regionsBefore + 2);  // the other arena's and the fresh one
  NeoObjectFree(fresh, kSize);
  NeoDeleteArena(arena);
  NeoObjectFree(others, kSize);
  NeoDeleteArena(other);
  NeoObjectFree(shared, kSize);
  EXPECT_EQ(NeoSlabCount(), before);
  EXPECT_EQ(NeoRegionCount(), regionsBefore);
  EXPECT_EQ(NeoMemory().inUse, inUse);
}

// Blocks freed while their arena ends are never handed out again (their
// slabs go whole at the release), while blocks of the shared slabs are
// freed as ever; dropping a run of pointers leaves the ones of another
// size, and a slab emptied while its arena lives serves that arena again.
TEST(ObjectBlocks, AnEndingArenaHandsOutNoFreedBlockAndDropsOnlyItsSize) {
  constexpr std::size_t kSize = 48;
  NeoObjectFree(NeoObjectAlloc(kSize), kSize);
  const std::size_t before = NeoSlabCount();
  if (before == 0) GTEST_SKIP() << "blocks are the runtime allocator's in this build";
  const std::size_t regionsBefore = NeoRegionCount();
  NeoArena* arena = NeoNewArena();
  NeoSetCurrentArena(arena);
  // A slab emptied in a live arena is taken again for its next slab.
  std::vector<void*> first;
  for (int i = 0; i < 4000; ++i) first.push_back(NeoObjectAlloc(kSize));
  const std::size_t regions = NeoRegionCount();
  const std::size_t slabs = NeoSlabCount();
  for (void* p : first) NeoObjectFree(p, kSize);
  EXPECT_LT(NeoSlabCount(), slabs);
  for (void*& p : first) p = NeoObjectAlloc(kSize);
  EXPECT_EQ(NeoRegionCount(), regions);
  EXPECT_EQ(NeoSlabCount(), slabs);

  struct Entry {
    void* p;
    uint64_t other;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < first.size(); ++i) entries.push_back({first[i], i});
  void* wider = NeoObjectAlloc(kSize + 16);
  entries[7].p = wider;
  entries[9].p = nullptr;
  void* kept = first[9];
  EXPECT_EQ(NeoArenaDropEach(arena, kSize, &entries[0].p, sizeof(Entry), entries.size()), entries.size() - 2);
  EXPECT_EQ(entries[7].p, wider);
  EXPECT_EQ(entries[3].p, nullptr);
  EXPECT_EQ(entries[3].other, 3u);

  NeoArenaEnding(arena, true);
  NeoObjectFree(kept, kSize);
  void* again = NeoObjectAlloc(kSize);
  EXPECT_NE(again, kept);
  NeoObjectFree(again, kSize);
  NeoObjectFree(wider, kSize + 16);
  NeoObjectFree(first[7], kSize);
  NeoSetCurrentArena(nullptr);
  void* shared = NeoObjectAlloc(kSize);
  NeoObjectFree(shared, kSize);
  EXPECT_EQ(NeoObjectAlloc(kSize), shared);
  NeoObjectFree(shared, kSize);
  NeoReleaseArena(arena);
  EXPECT_EQ(NeoSlabCount(), before);
  EXPECT_EQ(NeoRegionCount(), regionsBefore);
  // Released, the arena serves blocks and takes them back as before.
  NeoSetCurrentArena(arena);
  void* fresh = NeoObjectAlloc(kSize);
  NeoObjectFree(fresh, kSize);
  EXPECT_EQ(NeoObjectAlloc(kSize), fresh);
  NeoSetCurrentArena(nullptr);
  NeoObjectFree(fresh, kSize);
  NeoDeleteArena(arena);
  EXPECT_EQ(NeoRegionCount(), regionsBefore);
}

}  // namespace
