/*
 * Exercises the arena allocator: a pool hands out blocks from a chain of chunks that starts at
 * pool.first, and moves to a further chunk when the current one is full. A mark remembers a
 * position, and releasing to it drops the chunks added since. Recycling puts a pool's chunks on a
 * free list that all pools share, so the fixture purges that list after each test. A pool has to
 * be initialised before anything else is done with it, including the fixture's tear-down.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "script/jsarena.h"

namespace {

// Starts after pool.first, which is a header inside the pool with no storage of its own.
size_t chunkCount(const ArenaPool& pool) {
  size_t n = 0;
  for (ArenaChunk* a = pool.first.next; a; a = a->next) ++n;
  return n;
}

struct ScriptArenaPool : ::testing::Test {
  ArenaPool pool;
  void TearDown() override {
    js_ArenaPoolDestroy(&pool);
    js_ArenaFreeListPurge();
  }
};

TEST(ScriptArenaInit, AlignmentRoundsUpToPowerOfTwo) {
  // The mask is the alignment rounded up to a power of two, less one: 3 becomes 4 and gives 3, 9
  // becomes 16 and gives 15. Asking for 0 gives the same mask as 8.
  const struct { size_t asked, mask; } cases[] = {{0, 7}, {1, 0}, {2, 1}, {3, 3}, {4, 3}, {5, 7}, {8, 7}, {9, 15}};
  for (const auto& c : cases) {
    ArenaPool pool;
    js_ArenaPoolInit(&pool, "t", 256, c.asked);
    EXPECT_EQ(pool.mask, c.mask) << c.asked;
    EXPECT_EQ(pool.first.base, pool.first.limit);
    EXPECT_EQ(pool.first.avail, pool.first.limit);
  }
}

TEST_F(ScriptArenaPool, FirstAllocationTakesARealChunkAndAligns) {
  js_ArenaPoolInit(&pool, "t", 1024, 8);
  EXPECT_EQ(chunkCount(pool), 0u);
  char* a = static_cast<char*>(js_ArenaAlloc(&pool, 3));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(chunkCount(pool), 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  char* b = static_cast<char*>(js_ArenaAlloc(&pool, 1));
  // The 3 bytes of the first block are rounded up to 8.
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(chunkCount(pool), 1u);
}

TEST_F(ScriptArenaPool, LargeRequestGetsItsOwnChunkOfThatSize) {
  js_ArenaPoolInit(&pool, "t", 128, 1);
  ASSERT_NE(js_ArenaAlloc(&pool, 10), nullptr);
  ASSERT_NE(js_ArenaAlloc(&pool, 5000), nullptr);
  EXPECT_EQ(chunkCount(pool), 2u);
  ArenaChunk* big = pool.current;
  EXPECT_EQ(big->limit - big->base, 5000u);
  EXPECT_EQ(big->avail, big->limit);
}

TEST_F(ScriptArenaPool, RewindToEarlierChunkFreesLaterOnes) {
  js_ArenaPoolInit(&pool, "t", 256, 8);
  js_ArenaAlloc(&pool, 16);
  ArenaMark m = js_ArenaMark(&pool);
  ArenaChunk* firstReal = pool.current;
  // 6400 bytes in chunks of 256 need about 25 of them.
  for (int i = 0; i < 100; ++i) ASSERT_NE(js_ArenaAlloc(&pool, 64), nullptr);
  EXPECT_GT(chunkCount(pool), 10u);
  js_ArenaRelease(&pool, m);
  EXPECT_EQ(chunkCount(pool), 1u);
  EXPECT_EQ(pool.current, firstReal);
  EXPECT_EQ(pool.current->avail, m);
}

TEST_F(ScriptArenaPool, RewindToMarkAtFullChunkEndKeepsThatChunk) {
  js_ArenaPoolInit(&pool, "t", 64, 1);
  js_ArenaAlloc(&pool, 64);  // fills the chunk exactly
  // The mark equals the limit of the full chunk, so the search on release must count that end
  // address as part of the chunk.
  ArenaMark m = js_ArenaMark(&pool);
  ArenaChunk* full = pool.current;
  js_ArenaAlloc(&pool, 10);
  // 10 + 60 is more than 64, which forces a third chunk.
  js_ArenaAlloc(&pool, 60);
  EXPECT_EQ(chunkCount(pool), 3u);
  js_ArenaRelease(&pool, m);
  EXPECT_EQ(chunkCount(pool), 1u);
  EXPECT_EQ(pool.current, full);
}

TEST_F(ScriptArenaPool, RewindToForeignMarkChangesNothing) {
  js_ArenaPoolInit(&pool, "t", 64, 8);
  js_ArenaAlloc(&pool, 40);
  js_ArenaAlloc(&pool, 40);
  ArenaChunk* cur = pool.current;
  uintptr_t avail = cur->avail;
  int local = 0;
  // The address of a local variable lies in none of the chunks.
  js_ArenaRelease(&pool, reinterpret_cast<ArenaMark>(&local));
  EXPECT_EQ(pool.current, cur);
  EXPECT_EQ(cur->avail, avail);
  EXPECT_EQ(chunkCount(pool), 2u);
}

TEST_F(ScriptArenaPool, RecycledChunksAreReusedByMatchingPools) {
  js_ArenaPoolInit(&pool, "t", 512, 1);
  for (int i = 0; i < 4; ++i) js_ArenaAlloc(&pool, 512);
  ArenaChunk* chunks[4];
  int i = 0;
  for (ArenaChunk* a = pool.first.next; a; a = a->next) chunks[i++] = a;
  js_ArenaPoolRecycle(&pool);
  EXPECT_EQ(chunkCount(pool), 0u);
  EXPECT_EQ(js_ArenaFreeListLength(), 4u);

  // A pool of another chunk size finds nothing that fits.
  ArenaPool other;
  js_ArenaPoolInit(&other, "o", 256, 1);
  js_ArenaAlloc(&other, 8);
  EXPECT_EQ(js_ArenaFreeListLength(), 4u);
  js_ArenaPoolDestroy(&other);

  ArenaPool again;
  js_ArenaPoolInit(&again, "a", 512, 1);
  // Two blocks of 300 do not fit in 512, so each allocation needs a chunk of its own and the list
  // is used up.
  for (int k = 0; k < 4; ++k) js_ArenaAlloc(&again, 300);
  EXPECT_EQ(js_ArenaFreeListLength(), 0u);
  int seen = 0;
  for (ArenaChunk* a = again.first.next; a; a = a->next)
    for (ArenaChunk* c : chunks) seen += a == c;
  // One match per chunk: all four came from the list.
  EXPECT_EQ(seen, 4);
  js_ArenaPoolDestroy(&again);
}

TEST_F(ScriptArenaPool, AlignedPoolsNeverTakeRecycledChunks) {
  js_ArenaPoolInit(&pool, "t", 512, 8);
  js_ArenaAlloc(&pool, 8);
  js_ArenaPoolRecycle(&pool);
  EXPECT_EQ(js_ArenaFreeListLength(), 1u);
  // The chunk on the list has the right size, but an aligned pool takes a new one.
  js_ArenaAlloc(&pool, 8);
  EXPECT_EQ(js_ArenaFreeListLength(), 1u);
}

TEST_F(ScriptArenaPool, EnlargeAlwaysCopiesIntoANewBlock) {
  js_ArenaPoolInit(&pool, "t", 1024, 4);
  char* p = static_cast<char*>(js_ArenaAlloc(&pool, 6));
  std::memcpy(p, "abcdef", 6);
  char* q = static_cast<char*>(js_ArenaEnlarge(&pool, p, 6, 10));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(std::memcmp(q, "abcdef", 6), 0);
  // The old block keeps its bytes, so pointers into it still read the old contents.
  EXPECT_EQ(std::memcmp(p, "abcdef", 6), 0);
}

TEST_F(ScriptArenaPool, ImpossibleSizesFailCleanly) {
  js_ArenaPoolInit(&pool, "t", 1024, 8);
  // Rounding sizes this close to the maximum, or multiplying the count by the size of a double,
  // could wrap round to a small number. After the refusals the pool must still serve a normal
  // request.
  EXPECT_EQ(js_ArenaAlloc(&pool, SIZE_MAX), nullptr);
  EXPECT_EQ(js_ArenaAlloc(&pool, SIZE_MAX - 64), nullptr);
  EXPECT_EQ(js_ArenaNew<double>(&pool, SIZE_MAX / 4), nullptr);
  EXPECT_NE(js_ArenaAlloc(&pool, 1), nullptr);
}

}  // namespace
