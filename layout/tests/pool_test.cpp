// The element pool on its own: what it hands out stays apart and whole across
// every kind of block a long document takes, old chains are reused from their
// start, and freeing gives the memory back.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "layout/layout.h"

namespace {

// Enough blocks to pass from the heap's blocks through two whole regions
// into a third.
constexpr int kManyBlocks = 512 + 2 * 128 + 40;

struct Piece {
  unsigned char* p;
  int32_t bytes;
};

std::vector<const LO_PoolBlock*> Blocks(const LO_ElementPool* pool) {
  std::vector<const LO_PoolBlock*> out;
  for (const LO_PoolBlock* b = pool->first; b; b = b->next) out.push_back(b);
  return out;
}

unsigned char Mark(size_t piece, int32_t at) { return static_cast<unsigned char>(piece * 31 + at * 7 + 1); }

// Fills pool with pieces of the given sizes in turn until it has taken
// `blocks` blocks' worth of bytes; each piece is written through.
std::vector<Piece> Fill(LO_ElementPool* pool, const std::vector<int32_t>& sizes, int64_t blocks) {
  std::vector<Piece> pieces;
  for (int64_t taken = 0; taken < blocks * kPoolBlockBytes;) {
    const int32_t n = sizes[pieces.size() % sizes.size()];
    auto* p = static_cast<unsigned char*>(LO_PoolAllocate(pool, n));
    if (!p) {
      ADD_FAILURE() << "no piece of " << n << " bytes";
      break;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    for (int32_t i = 0; i < n; ++i) p[i] = Mark(pieces.size(), i);
    pieces.push_back({p, n});
    taken += n;
  }
  return pieces;
}

// Every piece still holds what was written, and lies wholly inside one
// block of the chain; the blocks' bytes never overlap.
void ExpectWhole(const LO_ElementPool* pool, const std::vector<Piece>& pieces) {
  std::vector<std::pair<const char*, const char*>> spans;
  for (const LO_PoolBlock* b : Blocks(pool)) spans.emplace_back(b->end - kPoolBlockBytes, b->end);
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first) << "blocks overlap";
  for (size_t k = 0; k < pieces.size(); ++k) {
    const char* p = reinterpret_cast<const char*>(pieces[k].p);
    auto in = std::upper_bound(spans.begin(), spans.end(), std::make_pair(p, static_cast<const char*>(nullptr)),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_TRUE(in != spans.begin()) << "piece " << k << " outside the pool";
    --in;
    ASSERT_TRUE(p >= in->first && p + pieces[k].bytes <= in->second) << "piece " << k << " crosses a block's end";
    for (int32_t i = 0; i < pieces[k].bytes; ++i)
      ASSERT_EQ(pieces[k].p[i], Mark(k, i)) << "piece " << k << " byte " << i << " overwritten";
  }
}

int64_t BlockBytes(size_t blocks) { return static_cast<int64_t>(blocks * (sizeof(LO_PoolBlock) + kPoolBlockBytes)); }

bool Mapped(const void* p) {
  const uintptr_t page = reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
  unsigned char v = 0;
  return mincore(reinterpret_cast<void*>(page), 1, &v) == 0 || errno != ENOMEM;
}

TEST(ElementPool, PiecesStayApartAndWholeInEveryBlock) {
  // Element-sized pieces, odd sizes that round up, pieces that end a block
  // exactly and pieces that just miss the room left.
  const std::vector<std::vector<int32_t>> kMixes = {
      {96, 96, 64},
      {1, 7, 9, 4000, 16377},
      {kPoolBlockBytes},
      {8, kPoolBlockBytes - 8, 16, kPoolBlockBytes},
  };
  for (const auto& sizes : kMixes) {
    LO_ElementPool* pool = LO_NewElementPool();
    ASSERT_NE(pool, nullptr);
    std::vector<Piece> pieces = Fill(pool, sizes, kManyBlocks);
    ExpectWhole(pool, pieces);
    EXPECT_EQ(LO_PoolAllocate(pool, kPoolBlockBytes + 1), nullptr);
    const size_t blocks = Blocks(pool).size();
    EXPECT_GE(blocks, static_cast<size_t>(kManyBlocks));
    EXPECT_EQ(LO_FreeElementPool(pool), BlockBytes(blocks));
  }
}

// A document after a larger one refills the old blocks from their start and
// takes no new ones; one after a smaller one grows the chain. Freeing the
// last chain leaves none of the pages mapped that came to the pool whole.
TEST(ElementPool, OldChainsAreReusedAndFreedWhole) {
  LO_ElementPool* large = LO_NewElementPool();
  ASSERT_NE(large, nullptr);
  Fill(large, {kPoolBlockBytes}, kManyBlocks);
  const std::vector<const LO_PoolBlock*> old = Blocks(large);
  // The chain's far blocks, past what a small document takes from the heap.
  const std::vector<const void*> far = {old[old.size() - 200]->end - 1, old[old.size() - 100]->end - kPoolBlockBytes,
                                        old.back()->end - 1};

  auto follow = [](LO_ElementPool* before) {
    LO_ElementPool* next = LO_NewElementPool();
    EXPECT_NE(next, nullptr);
    next->first->next = before->first;
    free(before);
    return next;
  };
  LO_ElementPool* smaller = follow(large);
  std::vector<Piece> pieces = Fill(smaller, {96, 200, 8}, kManyBlocks / 2);
  ExpectWhole(smaller, pieces);
  EXPECT_EQ(Blocks(smaller).size(), old.size() + 1);
  // The first piece past the new block is at the old first block's start.
  const char* reused = old.front()->end - kPoolBlockBytes;
  EXPECT_TRUE(std::any_of(pieces.begin(), pieces.end(),
                          [&](const Piece& p) { return reinterpret_cast<const char*>(p.p) == reused; }));

  LO_ElementPool* larger = follow(smaller);
  pieces = Fill(larger, {kPoolBlockBytes, 24}, 2 * kManyBlocks);
  ExpectWhole(larger, pieces);
  const size_t blocks = Blocks(larger).size();
  EXPECT_GT(blocks, old.size() + 2);
  for (const void* p : far) EXPECT_TRUE(Mapped(p));
  EXPECT_EQ(LO_FreeElementPool(larger), BlockBytes(blocks));
}

// The spans of a pool's blocks' bytes.
std::vector<std::pair<const char*, const char*>> Spans(const LO_ElementPool* pool) {
  std::vector<std::pair<const char*, const char*>> out;
  for (const LO_PoolBlock* b : Blocks(pool)) out.emplace_back(b->end - kPoolBlockBytes, b->end);
  return out;
}

// A freed document's regions serve the next documents: two growing at once
// take them without sharing a byte, each whole, and the regions come back
// to serve a third. Regions past what is kept go back to the system.
TEST(ElementPool, FreedRegionsServeTheNextDocumentsApart) {
  LO_ElementPool* first = LO_NewElementPool();
  ASSERT_NE(first, nullptr);
  Fill(first, {kPoolBlockBytes}, kManyBlocks);
  std::vector<std::pair<const char*, const char*>> freed = Spans(first);
  std::sort(freed.begin(), freed.end());
  LO_FreeElementPool(first);

  LO_ElementPool* a = LO_NewElementPool();
  LO_ElementPool* b = LO_NewElementPool();
  ASSERT_TRUE(a && b);
  // In turns, so that each takes regions while the other holds some; each
  // turn's pieces are marked by their place in it.
  std::vector<std::pair<LO_ElementPool*, std::vector<Piece>>> turns;
  for (int step = 0; step < 8; ++step)
    for (LO_ElementPool* pool : {a, b})
      turns.emplace_back(pool, Fill(pool, {kPoolBlockBytes / 2, 40, 8}, kManyBlocks / 8));
  for (const auto& [pool, pieces] : turns) ExpectWhole(pool, pieces);
  std::vector<std::pair<const char*, const char*>> both = Spans(a), ofB = Spans(b);
  both.insert(both.end(), ofB.begin(), ofB.end());
  std::sort(both.begin(), both.end());
  for (size_t i = 1; i < both.size(); ++i) ASSERT_LE(both[i - 1].second, both[i].first) << "two pools share bytes";
  auto reused = [&](const std::vector<std::pair<const char*, const char*>>& spans) {
    return std::count_if(spans.begin(), spans.end(),
                         [&](const auto& s) { return std::binary_search(freed.begin(), freed.end(), s); });
  };
  // Both documents grew past the heap's blocks into the first one's regions.
  EXPECT_GE(reused(Spans(a)) + reused(ofB), 2 * 128);
  LO_FreeElementPool(a);
  LO_FreeElementPool(b);

  // A document of 48 regions (more than are kept): once it is freed, only
  // the kept ones stay mapped.
  constexpr int kRegions = 48;
  LO_ElementPool* huge = LO_NewElementPool();
  ASSERT_NE(huge, nullptr);
  for (int i = 0; i < 512 + kRegions * 128; ++i) ASSERT_NE(LO_PoolAllocate(huge, kPoolBlockBytes), nullptr);
  std::vector<const char*> bases;
  const std::vector<std::pair<const char*, const char*>> spans = Spans(huge);
  for (size_t i = 512; i < spans.size(); i += 128) bases.push_back(spans[i].first);
  ASSERT_GE(bases.size(), static_cast<size_t>(kRegions));
  LO_FreeElementPool(huge);
  const auto kept = std::count_if(bases.begin(), bases.end(), [](const char* p) { return Mapped(p); });
  EXPECT_GT(kept, 0) << "no region kept for the next document";
  EXPECT_LE(kept, 32) << "freed regions past what is kept are still mapped";
  EXPECT_GE(static_cast<long>(bases.size()) - kept, kRegions - 32);
}

}  // namespace
