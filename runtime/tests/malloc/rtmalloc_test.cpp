// Tests of the process heap. With the exported build this binary (gtest and
// the C library included) runs on the heap under test; the checks go through
// the C library's names then, and through the _PR_ names otherwise.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/rtmalloc.h"

#ifdef CORVANIS_EXPORT_ALLOCATOR
#include <malloc.h>
extern "C" void cfree(void*) noexcept;
#endif

struct HeapApi {
  void* (*malloc)(size_t);
  void (*free)(void*);
  void* (*realloc)(void*, size_t);
  void* (*calloc)(size_t, size_t);
  void* (*memalign)(size_t, size_t);
  int (*posix_memalign)(void**, size_t, size_t);
  void* (*aligned_alloc)(size_t, size_t);
  void* (*valloc)(size_t);
  void* (*pvalloc)(size_t);
  void* (*reallocarray)(void*, size_t, size_t);
  size_t (*usable)(void*);
  void (*cfree)(void*);
};

// Outside the anonymous namespace and not const, so that the compiler cannot
// see through the table and reason about the C library's names.
#ifdef CORVANIS_EXPORT_ALLOCATOR
HeapApi A = {::malloc,        ::free,   ::realloc, ::calloc,       ::memalign,           ::posix_memalign,
             ::aligned_alloc, ::valloc, ::pvalloc, ::reallocarray, ::malloc_usable_size, ::cfree};
#else
HeapApi A = {_PR_Malloc,       _PR_Free,   _PR_Realloc, _PR_Calloc,       _PR_Memalign,         _PR_PosixMemalign,
             _PR_AlignedAlloc, _PR_Valloc, _PR_Pvalloc, _PR_Reallocarray, _PR_MallocUsableSize, _PR_Free};
#endif

namespace {

constexpr uintptr_t kPage = 4096;

uintptr_t U(const void* p) { return reinterpret_cast<uintptr_t>(p); }
void* P(uintptr_t a) { return reinterpret_cast<void*>(a); }
uintptr_t PageOf(const void* p) { return U(p) & ~(kPage - 1); }
uintptr_t Word(const void* p) { return _PR_HeapPageWord(p); }
uintptr_t Word(uintptr_t a) { return _PR_HeapPageWord(P(a)); }

// The free runs, read into static storage: a vector would allocate, and the
// allocation could take the very pages a test is looking at.
struct RunList {
  RtHeapRun* runs;
  size_t n;
  const RtHeapRun* begin() const { return runs; }
  const RtHeapRun* end() const { return runs + n; }
  bool empty() const { return n == 0; }
  const RtHeapRun& back() const { return runs[n - 1]; }
};

RunList Runs() {
  static RtHeapRun storage[1 << 14];
  size_t n = _PR_HeapRuns(storage, std::size(storage));
  return RunList{storage, std::min(n, std::size(storage))};
}

// The free run holding address a, or {0,0}.
RtHeapRun RunHolding(uintptr_t a) {
  for (const RtHeapRun& r : Runs())
    if (r.first <= a && a < r.end) return r;
  return {0, 0};
}

// A page that was given back to the heap: free in a run, or returned past the
// break.
bool PageReleased(uintptr_t page) {
  uintptr_t w = Word(page);
  if (w == 0) return page >= _PR_HeapEnd();
  return w == 1 && RunHolding(page).end != 0;
}

std::string HeapProblem() {
  char why[200];
  return _PR_HeapCheck(why, sizeof why) == 0 ? std::string() : std::string(why);
}

class MallocHeap : public ::testing::Test {
 protected:
  // Where chunks land is what most of these tests look at.
  void SetUp() override {
    _PR_HeapThreadCaches(0);
    ASSERT_EQ(HeapProblem(), "");
  }
  void TearDown() override { EXPECT_EQ(HeapProblem(), ""); }
};

// Fills and checks a block with a pattern that depends on its seed and the
// byte position, so a block overwritten by another (or moved wrongly) shows.
void Fill(void* p, size_t n, uint64_t seed) {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = (seed + i) * 0x9E3779B97F4A7C15ull;
    memcpy(b + i, &v, std::min<size_t>(8, n - i));
  }
}

bool Holds(const void* p, size_t n, uint64_t seed) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = (seed + i) * 0x9E3779B97F4A7C15ull;
    if (memcmp(b + i, &v, std::min<size_t>(8, n - i)) != 0) return false;
  }
  return true;
}

// ---- size classes -----------------------------------------------------------

struct ClassCase {
  size_t request;
  size_t usable;  // chunk size, or pages * 4096
  bool page;      // whole pages rather than a chunk
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << "malloc(" << c.request << ")"; }

class MallocSizeClass : public MallocHeap, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(MallocSizeClass, GetsItsClass) {
  const ClassCase& c = GetParam();
  void* a = A.malloc(c.request);
  void* b = A.malloc(c.request);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(A.usable(a), c.usable);
  if (c.page) {
    EXPECT_EQ(U(a) % kPage, 0u);
    EXPECT_EQ(Word(a), 2u);
    for (uintptr_t q = U(a) + kPage; q < U(a) + c.usable; q += kPage) EXPECT_EQ(Word(q), 3u);
  } else {
    EXPECT_GT(Word(a), 3u);
    EXPECT_EQ(U(a) % 16, 0u);
    if ((c.usable & (c.usable - 1)) == 0 && c.usable < 256) {
      EXPECT_EQ(U(a) % c.usable, 0u) << "power-of-two chunks of one-page classes align to their size";
    }
    EXPECT_GE(std::max(U(a), U(b)) - std::min(U(a), U(b)), c.usable) << "chunks do not overlap";
  }
  memset(a, 0x5A, c.usable);
  memset(b, 0xA5, c.usable);
  EXPECT_EQ(static_cast<unsigned char*>(a)[c.usable - 1], 0x5A);
  A.free(a);
  A.free(b);
}

INSTANTIATE_TEST_SUITE_P(Classes, MallocSizeClass,
                         ::testing::Values(ClassCase{0, 32, false}, ClassCase{1, 32, false}, ClassCase{2, 32, false},
                                           ClassCase{31, 32, false}, ClassCase{32, 32, false}, ClassCase{33, 48, false},
                                           ClassCase{49, 64, false}, ClassCase{100, 112, false},
                                           ClassCase{129, 160, false}, ClassCase{257, 288, false},
                                           ClassCase{700, 816, false}, ClassCase{1000, 1024, false},
                                           ClassCase{1100, 1360, false}, ClassCase{1361, 2048, false},
                                           ClassCase{2041, 2048, false}, ClassCase{2048, 2048, false},
                                           ClassCase{2049, 4096, true}, ClassCase{4096, 4096, true},
                                           ClassCase{4097, 8192, true}, ClassCase{100000, 102400, true}));

// ---- chunk pages ------------------------------------------------------------

struct PageCase {
  size_t chunk;
  unsigned perRun;  // usable chunks of one run (one page below 256 bytes)
  bool recordInPage;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.chunk << "-byte chunks"; }

class MallocChunkPage : public MallocHeap, public ::testing::WithParamInterface<PageCase> {};

// Takes enough chunks of a class that some run is wholly ours, then frees
// that run's chunks and expects its pages back among the free pages. Every
// page of a run names the run's record.
TEST_P(MallocChunkPage, WholeRunReturnsWhenAllFree) {
  const PageCase& c = GetParam();
  // Allocate first and group afterwards: the grouping itself allocates. The
  // heap's own records (free runs are 48-byte chunks) may share a page, so
  // take more rounds until one run is wholly this test's.
  std::vector<void*> all;
  all.reserve(c.perRun * 30);
  std::map<uintptr_t, std::vector<void*>> byRecord;
  uintptr_t record = 0;
  for (int round = 0; round < 10 && !record; ++round) {
    size_t from = all.size();
    for (unsigned i = 0; i < c.perRun * 3; ++i) {
      void* p = A.malloc(c.chunk);
      ASSERT_NE(p, nullptr);
      all.push_back(p);
    }
    for (size_t i = from; i < all.size(); ++i) byRecord[Word(all[i])].push_back(all[i]);
    for (auto& [rec, chunks] : byRecord)
      if (chunks.size() == c.perRun) record = rec;
  }
  ASSERT_NE(record, 0u) << "no chunk run wholly taken by this test";
  std::vector<void*>& mine = byRecord[record];
  std::sort(mine.begin(), mine.end());
  uintptr_t first = PageOf(mine.front()), last = PageOf(mine.back());
  for (uintptr_t page = first; page <= last; page += kPage) EXPECT_EQ(Word(page), record);
  EXPECT_EQ(record == first, c.recordInPage);
  for (size_t k = 1; k < mine.size(); ++k) EXPECT_EQ(U(mine[k]) - U(mine[k - 1]), c.chunk) << "chunks lie apart";
  if (c.recordInPage) {
    EXPECT_GE(U(mine.front()), first + 24) << "chunks under the in-page record stay out of use";
    // A free inside the record must not hand its bytes out as a chunk.
    A.free(P(first));
    EXPECT_EQ(HeapProblem(), "");
  }
  for (void* p : mine) A.free(p);
  for (uintptr_t page = first; page <= last; page += kPage) EXPECT_TRUE(PageReleased(page)) << page - first;
  for (void* p : all)
    if (!std::binary_search(mine.begin(), mine.end(), p)) A.free(p);
}

INSTANTIATE_TEST_SUITE_P(Classes, MallocChunkPage,
                         ::testing::Values(PageCase{32, 126, true}, PageCase{48, 84, true}, PageCase{64, 63, true},
                                           PageCase{80, 51, false}, PageCase{128, 32, false}, PageCase{224, 18, false},
                                           PageCase{288, 28, false}, PageCase{816, 10, false},
                                           PageCase{1360, 12, false}, PageCase{256, 31, false},
                                           PageCase{512, 15, false}, PageCase{1024, 15, false},
                                           PageCase{2048, 15, false}));

// Runs of one class start their first chunk at different offsets, so that
// the chunks of many runs do not all sit on the same cache sets.
TEST_F(MallocHeap, RunsOfAClassTakeDifferentOffsets) {
  std::vector<void*> all;
  all.reserve(15 * 40);
  for (int i = 0; i < 15 * 40; ++i) all.push_back(A.malloc(2048));
  std::map<uintptr_t, uintptr_t> lowest;  // record -> its lowest chunk
  for (void* p : all) {
    auto [it, fresh] = lowest.emplace(Word(p), U(p));
    if (!fresh) it->second = std::min(it->second, U(p));
  }
  std::map<uintptr_t, int> offsets;
  for (auto& [rec, low] : lowest) {
    EXPECT_EQ(low % 64, 0u);
    ++offsets[low % kPage];
  }
  EXPECT_GE(offsets.size(), 16u) << "first chunks of " << lowest.size() << " runs";
  for (void* p : all) A.free(p);
}

// A run whose first chunk comes free goes back on its class list in address
// order, whatever order the runs come free in.
TEST_F(MallocHeap, ClassListOrderOfReturningRuns) {
  constexpr int kPerRun = 15;  // 2048-byte chunks in a run
  std::vector<void*> held;
  held.reserve(8192);
  std::map<uintptr_t, int> count;
  // Fill runs until one fresh run is wholly ours: the list was empty when it
  // was made and is empty again once it is full.
  for (;;) {
    held.push_back(A.malloc(2048));
    if (++count[Word(held.back())] == kPerRun) break;
    ASSERT_LT(held.size(), 8000u);
  }
  // Three more runs, each wholly ours.
  std::vector<void*> runs[3];
  for (auto& run : runs) {
    for (int k = 0; k < kPerRun; ++k) run.push_back(A.malloc(2048));
    for (void* p : run) ASSERT_EQ(Word(p), Word(run[0]));
  }
  std::sort(std::begin(runs), std::end(runs), [](auto& a, auto& b) { return a[0] < b[0]; });
  void* low = runs[0][5];
  void* mid = runs[1][5];
  void* high = runs[2][5];
  A.free(mid);   // [mid]
  A.free(high);  // [mid high]
  A.free(low);   // [low mid high]
  void* again[3];
  for (void*& p : again) p = A.malloc(2048);
  EXPECT_EQ(again[0], low);
  EXPECT_EQ(again[1], mid);
  EXPECT_EQ(again[2], high);
  for (auto& run : runs)
    for (void* p : run) A.free(p);
  for (void* p : held) A.free(p);
}

TEST_F(MallocHeap, FreedChunkIsReusedAndDoubleFreeIgnored) {
  void* keep = A.malloc(300);  // keeps the page alive
  void* p = A.malloc(300);
  A.free(p);
  A.free(p);  // already free
  EXPECT_EQ(HeapProblem(), "");
  void* x = A.malloc(300);
  void* y = A.malloc(300);
  EXPECT_NE(x, y) << "a double free must not hand one chunk out twice";
  A.free(x);
  A.free(y);
  A.free(keep);
}

// ---- page runs --------------------------------------------------------------

// Three page allocations of n pages each, one right after the other.
std::vector<void*> ThreeAdjacent(size_t pages, std::vector<void*>& spare) {
  size_t bytes = pages * kPage;
  std::vector<void*> got;
  for (int tries = 0; tries < 200; ++tries) {
    void* p = A.malloc(bytes);
    if (!got.empty() && U(p) != U(got.back()) + bytes) {
      for (void* q : got) spare.push_back(q);
      got.clear();
    }
    got.push_back(p);
    if (got.size() == 3) return got;
  }
  return {};
}

class MallocRunMerge : public MallocHeap, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(MallocRunMerge, AdjacentRunsBecomeOne) {
  std::vector<void*> spare;
  std::vector<void*> b = ThreeAdjacent(5, spare);
  ASSERT_EQ(b.size(), 3u);
  void* fence = A.malloc(5 * kPage);  // keeps the run off the heap top
  for (int i : GetParam()) A.free(b[i]);
  RtHeapRun r = RunHolding(U(b[0]));
  EXPECT_LE(r.first, U(b[0]));
  EXPECT_GE(r.end, U(b[2]) + 5 * kPage) << "one run covers all three";
  for (void* p : b) EXPECT_EQ(Word(p), 1u);
  A.free(fence);
  for (void* p : spare) A.free(p);
}

INSTANTIATE_TEST_SUITE_P(Orders, MallocRunMerge,
                         ::testing::Values(std::vector<int>{0, 1, 2}, std::vector<int>{2, 1, 0},
                                           std::vector<int>{0, 2, 1}, std::vector<int>{1, 0, 2},
                                           std::vector<int>{1, 2, 0}));

// Page allocations take the first run that fits, in address order, from its
// start; a run of exactly the size is used up.
TEST_F(MallocHeap, PageAllocationIsFirstFit) {
  std::vector<void*> spare;
  std::vector<void*> b = ThreeAdjacent(4, spare);
  ASSERT_EQ(b.size(), 3u);
  A.free(b[1]);
  std::vector<void*> got;
  for (size_t pages : {2, 1, 1, 3}) {
    uintptr_t expect = 0;
    for (const RtHeapRun& r : Runs())
      if (r.end - r.first >= pages * kPage) {
        expect = r.first;
        break;
      }
    void* p = A.malloc(pages * kPage);
    ASSERT_NE(p, nullptr);
    if (expect) {
      EXPECT_EQ(U(p), expect) << pages << " pages";
    }
    got.push_back(p);
  }
  for (void* p : got) A.free(p);
  for (void* p : b) A.free(p);
  for (void* p : spare) A.free(p);
}

// One request far beyond the directory's reach: the directory grows in one
// step to describe the new pages and itself.
TEST_F(MallocHeap, LargeAllocationGrowsDirectory) {
  const size_t big = size_t{256} << 20;
  char* p = static_cast<char*>(A.malloc(big));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  p[big - 1] = 2;
  EXPECT_EQ(Word(p), 2u);
  EXPECT_EQ(Word(p + big - 1), 3u);
  EXPECT_EQ(A.usable(p), big);
  EXPECT_EQ(HeapProblem(), "");
  void* small = A.malloc(5000);
  ASSERT_NE(small, nullptr);
  A.free(p);
  EXPECT_TRUE(PageReleased(U(p) + big / 2));
  A.free(small);
}

TEST_F(MallocHeap, InteriorPointerFreesPageAllocation) {
  char* p = static_cast<char*>(A.malloc(5 * kPage));
  void* fence = A.malloc(kPage * 2);
  A.free(p + 3 * kPage + 17);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Word(p + i * kPage), 1u);
  A.free(fence);
}

// Freeing pages needs a free-run record (a 64-byte chunk); when none is free
// the heap makes a chunk page at the top first. Tests that look at the top
// leave one such chunk free, on a page kept alive by its neighbour.
struct RunRecordRoom {
  void* keep;
  RunRecordRoom() {
    void* spare = A.malloc(40);
    keep = A.malloc(40);
    A.free(spare);
  }
  ~RunRecordRoom() { A.free(keep); }
};

TEST_F(MallocHeap, TopRunKeepsRetentionAndLowersBreak) {
  RunRecordRoom room;
  const size_t mb = 1 << 20;
  void* p = nullptr;
  // Earlier tests may leave large free runs below the top (the 256 MB one
  // under the grown directory): fill them first. The pages stay untouched.
  std::vector<void*> spare;
  spare.reserve(1024);
  for (int i = 0; i < 1024 && !p; ++i) {
    void* q = A.malloc(mb);
    ASSERT_NE(q, nullptr);
    if (U(q) + mb == _PR_HeapEnd()) p = q;
    else spare.push_back(q);
  }
  ASSERT_NE(p, nullptr) << "no allocation at the heap top";
  ASSERT_EQ(U(sbrk(0)), _PR_HeapEnd());
  A.free(p);
  RunList runs = Runs();
  ASSERT_FALSE(runs.empty());
  const RtHeapRun& top = runs.back();
  EXPECT_EQ(top.end - top.first, 0x32000u);
  EXPECT_EQ(top.end, _PR_HeapEnd());
  EXPECT_EQ(U(sbrk(0)), _PR_HeapEnd());
  EXPECT_LT(_PR_HeapEnd(), U(p) + mb);
  EXPECT_EQ(Word(U(p) + mb - kPage), 0u) << "pages past the break are no longer the heap's";
  for (void* q : spare) A.free(q);
}

// Blocks under the retention limit freed one by one at the top wait before
// their pages go back (a large request would often take them again), but no
// longer than the run's hold: past it the break comes down to the limit.
TEST_F(MallocHeap, TopRunOfSmallFreesWaitsThenLowersBreak) {
  RunRecordRoom room;
  const size_t blk = 64 << 10;
  const size_t retain = 0x32000;
  std::vector<void*> spare, top;
  spare.reserve(4096);
  top.reserve(64);
  // Fill free runs below the top first (earlier tests leave large ones),
  // then take 40 blocks above them.
  for (bool atTop = false; !atTop && spare.size() < 1024;) {
    void* q = A.malloc(1 << 20);
    ASSERT_NE(q, nullptr);
    atTop = U(q) + (1 << 20) == _PR_HeapEnd();
    spare.push_back(q);
  }
  for (int i = 0; i < 2048 && top.empty(); ++i) {
    void* q = A.malloc(blk);
    ASSERT_NE(q, nullptr);
    (U(q) + blk == _PR_HeapEnd() ? top : spare).push_back(q);
  }
  ASSERT_FALSE(top.empty()) << "no allocation at the heap top";
  // The allocator's own tables take pages as the heap grows: a block
  // after such a page starts the stack again. Pages come from the break in
  // steps, so the stack goes on until its last block ends at the break.
  for (int i = 0; i < 4096 && (top.size() < 40 || U(top.back()) + blk != _PR_HeapEnd()); ++i) {
    void* q = A.malloc(blk);
    ASSERT_NE(q, nullptr);
    if (U(q) == U(top.back()) + blk) {
      top.push_back(q);
    } else if (U(q) + blk == _PR_HeapEnd()) {
      spare.insert(spare.end(), top.begin(), top.end());
      top.assign(1, q);
    } else {
      spare.push_back(q);
    }
  }
  ASSERT_GE(top.size(), 40u);
  ASSERT_EQ(U(top.back()) + blk, _PR_HeapEnd());
  // Taking pages from the top run restarts its count of waiting frees.
  A.free(top.back());
  top.back() = A.malloc(blk);
  const uintptr_t end = _PR_HeapEnd();
  ASSERT_EQ(U(sbrk(0)), end);
  if (U(top.back()) + blk != end) {
    for (void* q : top) A.free(q);
    for (void* q : spare) A.free(q);
    GTEST_SKIP() << "the allocator's tables moved above the blocks";
  }
  // Freed from the top down, the blocks join the top run: it stays while
  // no more than eight times the limit, then is cut back to the limit.
  bool lowered = false;
  size_t held = 0;
  while (!top.empty() && !lowered) {
    A.free(top.back());
    top.pop_back();
    RunList runs = Runs();
    ASSERT_FALSE(runs.empty());
    size_t run = runs.back().end - runs.back().first;
    if (_PR_HeapEnd() == end) {
      EXPECT_LE(run, 8 * retain);
      held = std::max(held, run);
    } else {
      EXPECT_EQ(run, retain);
      lowered = true;
    }
  }
  EXPECT_TRUE(lowered);
  EXPECT_GT(held, 4 * retain) << "the run went back before its hold";
  EXPECT_EQ(U(sbrk(0)), _PR_HeapEnd());
  EXPECT_EQ(HeapProblem(), "");
  for (void* q : top) A.free(q);
  for (void* q : spare) A.free(q);
}

// A heap grown by many one-page blocks moves the break in steps, not once
// per block; the rest of each step is a free run that the next block takes.
TEST_F(MallocHeap, GrowthMovesTheBreakInSteps) {
  RunRecordRoom room;
  std::vector<void*> blocks;
  blocks.reserve(2000);
  size_t moves = 0, fromBreak = 0;
  // Earlier tests in this process may have left free runs below the end:
  // take them first, so that the blocks counted come from the break.
  std::vector<void*> filler;
  uintptr_t end = _PR_HeapEnd();
  for (;;) {
    void* q = A.malloc(kPage);
    ASSERT_NE(q, nullptr);
    if (U(q) >= end) {
      A.free(q);
      break;
    }
    filler.push_back(q);
  }
  end = _PR_HeapEnd();
  for (int i = 0; i < 2000; ++i) {
    uintptr_t before = U(sbrk(0));
    void* p = A.malloc(kPage);
    ASSERT_NE(p, nullptr);
    memset(p, 0x5a, kPage);
    blocks.push_back(p);
    if (U(sbrk(0)) != before) ++moves;
    if (U(p) >= end) ++fromBreak;
  }
  ASSERT_GT(fromBreak, 1000u) << "the blocks came from free runs, not from the break";
  EXPECT_LT(moves, fromBreak / 8) << moves << " break moves for " << fromBreak << " blocks from the break";
  EXPECT_EQ(HeapProblem(), "");
  for (void* p : blocks) {
    uintptr_t page = U(p);
    A.free(p);
    ASSERT_TRUE(PageReleased(page));
  }
  for (void* q : filler) A.free(q);
  EXPECT_EQ(HeapProblem(), "");
}

// Page allocations and frees in a churn that cuts runs from the front, takes
// them whole and merges them on either side: every allocation lands at the
// lowest run that fits, as the run list says, and the heap stays consistent.
TEST_F(MallocHeap, PageChurnKeepsFirstFit) {
  RunRecordRoom room;
  std::mt19937 rng(7);
  std::vector<void*> live;
  for (int op = 0; op < 1500; ++op) {
    if (live.size() < 40 || (live.size() < 200 && rng() % 2)) {
      size_t pages = 1 + rng() % (rng() % 4 ? 4 : 40);
      uintptr_t expect = 0;
      for (const RtHeapRun& r : Runs())
        if (r.end - r.first >= pages * kPage) {
          expect = r.first;
          break;
        }
      void* p = A.malloc(pages * kPage - rng() % 100);
      ASSERT_NE(p, nullptr);
      if (expect) {
        ASSERT_EQ(U(p), expect) << pages << " pages at op " << op;
      }
      live.push_back(p);
    } else {
      size_t k = rng() % live.size();
      uintptr_t page = U(live[k]);
      A.free(live[k]);
      live[k] = live.back();
      live.pop_back();
      ASSERT_TRUE(PageReleased(page)) << "at op " << op;
    }
    if (op % 25 == 0) {
      ASSERT_EQ(HeapProblem(), "") << "at op " << op;
    }
  }
  for (void* p : live) A.free(p);
  EXPECT_EQ(HeapProblem(), "");
}

// Someone else moving the break: the heap must neither give back memory it
// does not own nor hand out the foreign pages.
TEST_F(MallocHeap, ForeignBreakIsRespected) {
  RunRecordRoom room;
  const size_t big = 1 << 20;
  void* p = A.malloc(big);
  ASSERT_NE(p, nullptr);
  uintptr_t before = U(sbrk(0));
  char* foreign = static_cast<char*>(sbrk(kPage));
  ASSERT_NE(foreign, reinterpret_cast<char*>(-1));
  memset(foreign, 0x77, kPage);
  A.free(p);
  EXPECT_EQ(U(sbrk(0)), before + kPage) << "the break moved by another must stay";
  void* q = A.malloc(big * 2);
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(U(q) >= U(foreign) + kPage || U(q) + big * 2 <= U(foreign));
  EXPECT_EQ(Word(foreign), 0u);
  A.free(foreign + 8);  // not the heap's
  EXPECT_EQ(A.realloc(foreign, 10), nullptr);
  EXPECT_EQ(A.usable(foreign), 0u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(foreign[i], 0x77);
  A.free(q);
}

// ---- realloc ----------------------------------------------------------------

struct ReallocCase {
  size_t from;
  size_t to;
  bool same;
  size_t usable;  // of the result
};

void PrintTo(const ReallocCase& c, std::ostream* os) { *os << c.from << " to " << c.to; }

class MallocRealloc : public MallocHeap, public ::testing::WithParamInterface<ReallocCase> {};

TEST_P(MallocRealloc, KeepsOrMoves) {
  const ReallocCase& c = GetParam();
  void* p = A.malloc(c.from);
  ASSERT_NE(p, nullptr);
  Fill(p, c.from, 42);
  void* q = A.realloc(p, c.to);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q == p, c.same);
  EXPECT_EQ(A.usable(q), c.usable);
  EXPECT_TRUE(Holds(q, std::min(c.from, c.to), 42));
  if (!c.same) {
    EXPECT_EQ(A.usable(p), 0u) << "the old block was freed";
  }
  A.free(q);
}

INSTANTIATE_TEST_SUITE_P(Rules, MallocRealloc,
                         ::testing::Values(ReallocCase{100, 110, true, 112}, ReallocCase{100, 57, true, 112},
                                           ReallocCase{100, 56, false, 64}, ReallocCase{100, 50, false, 64},
                                           ReallocCase{100, 112, false, 112},  // exactly the old size moves
                                           ReallocCase{100, 129, false, 160}, ReallocCase{20, 1, true, 32},
                                           ReallocCase{20, 31, true, 32}, ReallocCase{2000, 3000, false, 4096},
                                           ReallocCase{5000, 5000, true, 8192}, ReallocCase{5000, 4097, true, 8192},
                                           ReallocCase{5000, 4096, false, 4096}, ReallocCase{5000, 8192, false, 8192},
                                           ReallocCase{5000, 3000, false, 4096}, ReallocCase{5000, 2000, false, 2048},
                                           ReallocCase{5000, 20000, false, 20480}));

TEST_F(MallocHeap, ReallocEdges) {
  void* p = A.realloc(nullptr, 50);
  EXPECT_EQ(A.usable(p), 64u);
  void* q = A.realloc(p, 0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(A.usable(q), 32u) << "size 0 frees and returns a 1-byte block";
  Fill(q, 32, 7);
  errno = 0;
  EXPECT_EQ(A.realloc(q, size_t{1} << 46), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_TRUE(Holds(q, 32, 7)) << "a failed realloc keeps the old block";
  int onStack = 5;
  EXPECT_EQ(A.realloc(&onStack, 100), nullptr);
  EXPECT_EQ(onStack, 5);
  A.free(q);
}

// ---- aligned allocation -----------------------------------------------------

struct AlignCase {
  size_t alignment;
  size_t size;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << "alignment " << c.alignment << " size " << c.size; }

class MallocAligned : public MallocHeap, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(MallocAligned, AllThreeAlign) {
  const AlignCase& c = GetParam();
  void* blocks[3] = {};
  blocks[0] = A.memalign(c.alignment, c.size);
  ASSERT_EQ(A.posix_memalign(&blocks[1], c.alignment, c.size), 0);
  blocks[2] = A.aligned_alloc(c.alignment, c.size);
  for (void* b : blocks) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(U(b) % c.alignment, 0u);
    EXPECT_GE(A.usable(b), c.size);
    memset(b, 0x3C, c.size);
  }
  for (void* b : blocks) {
    uintptr_t w = Word(b);
    uintptr_t first = PageOf(b);
    while (Word(first) == 3) first -= kPage;
    A.free(b);
    if (w <= 3) {
      EXPECT_TRUE(PageReleased(first)) << "the whole allocation is released";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MallocAligned,
                         ::testing::Values(AlignCase{4096, 100}, AlignCase{64, 100}, AlignCase{256, 10},
                                           AlignCase{2048, 100}, AlignCase{16, 3000}, AlignCase{1024, 1024},
                                           AlignCase{8192, 5000}, AlignCase{65536, 1}, AlignCase{32, 0},
                                           AlignCase{8, 24}));

TEST_F(MallocHeap, AlignmentErrorsAndPageVariants) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(A.posix_memalign(&p, 24, 10), EINVAL);
  EXPECT_EQ(A.posix_memalign(&p, 4, 10), EINVAL) << "below the size of a pointer";
  EXPECT_EQ(p, reinterpret_cast<void*>(1)) << "the out pointer is untouched on failure";
  EXPECT_EQ(A.posix_memalign(&p, 4096, size_t{1} << 46), ENOMEM);
  errno = 0;
  EXPECT_EQ(A.aligned_alloc(24, 48), nullptr);
  EXPECT_EQ(errno, EINVAL);
  void* m = A.memalign(24, 10);  // rounds the alignment up to 32
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(U(m) % 32, 0u);
  void* v = A.valloc(10);
  void* pv = A.pvalloc(1);
  void* pv0 = A.pvalloc(0);
  for (void* b : {v, pv, pv0}) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(U(b) % kPage, 0u);
  }
  EXPECT_GE(A.usable(pv), kPage);
  EXPECT_GE(A.usable(pv0), kPage);
  for (void* b : {m, v, pv, pv0}) A.free(b);
}

// ---- overflow, zeroing, sizes -----------------------------------------------

TEST_F(MallocHeap, OverflowGivesNull) {
  struct {
    size_t count, size;
  } calls[] = {{SIZE_MAX / 2 + 1, 2}, {size_t{1} << 33, size_t{1} << 33}, {SIZE_MAX, SIZE_MAX}, {3, SIZE_MAX / 3 + 1}};
  for (auto c : calls) {
    errno = 0;
    EXPECT_EQ(A.calloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
    EXPECT_EQ(errno, ENOMEM);
  }
  for (size_t n : {SIZE_MAX, SIZE_MAX - 6, SIZE_MAX - 4095, size_t{1} << 46}) {
    errno = 0;
    EXPECT_EQ(A.malloc(n), nullptr) << n;
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_EQ(A.memalign(4096, SIZE_MAX - 100), nullptr);
  EXPECT_EQ(A.pvalloc(SIZE_MAX - 10), nullptr);
  void* p = A.malloc(40);
  Fill(p, 40, 9);
  for (auto c : calls) {
    errno = 0;
    EXPECT_EQ(A.reallocarray(p, c.count, c.size), nullptr);
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_TRUE(Holds(p, 40, 9));
  void* q = A.reallocarray(p, 10, 30);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(A.usable(q), 336u);
  EXPECT_TRUE(Holds(q, 40, 9));
  A.free(q);
}

TEST_F(MallocHeap, CallocZeroes) {
  for (size_t n : {size_t{24}, size_t{700}, size_t{9000}}) {
    std::vector<void*> dirty;
    for (int i = 0; i < 8; ++i) {
      void* d = A.malloc(n);
      memset(d, 0xEE, n);
      dirty.push_back(d);
    }
    for (void* d : dirty) A.free(d);
    unsigned char* z = static_cast<unsigned char*>(A.calloc(n / 4, 4));
    ASSERT_NE(z, nullptr);
    EXPECT_TRUE(std::all_of(z, z + n, [](unsigned char b) { return b == 0; }));
    A.free(z);
  }
  void* zero = A.calloc(0, 10);
  EXPECT_NE(zero, nullptr);
  A.free(zero);
}

TEST_F(MallocHeap, UsableSizeAndForeignPointers) {
  char* page = static_cast<char*>(A.malloc(3 * kPage + 1));
  EXPECT_EQ(A.usable(page), 4 * kPage);
  EXPECT_EQ(A.usable(page + kPage + 10), 3 * kPage - 10);
  char* chunk = static_cast<char*>(A.malloc(200));
  EXPECT_EQ(A.usable(chunk), 224u);
  EXPECT_EQ(A.usable(nullptr), 0u);

  static int inData = 3;
  int onStack = 4;
  void* mapped = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  memset(mapped, 0x11, kPage);
  void* foreign[] = {&inData, &onStack, mapped, reinterpret_cast<void*>(&Fill), P(16)};
  for (void* f : foreign) {
    EXPECT_EQ(Word(f), 0u);
    EXPECT_EQ(A.usable(f), 0u);
    A.free(f);
    A.cfree(f);
  }
  EXPECT_EQ(inData, 3);
  EXPECT_EQ(onStack, 4);
  EXPECT_EQ(static_cast<unsigned char*>(mapped)[100], 0x11);
  munmap(mapped, kPage);

  A.free(page);
  A.free(page);  // a free page: nothing happens
  EXPECT_EQ(A.usable(page), 0u);
  EXPECT_EQ(A.realloc(page, 10), nullptr);
  A.cfree(chunk);
  A.free(nullptr);
}

#ifdef CORVANIS_EXPORT_ALLOCATOR
TEST_F(MallocHeap, CLibraryAllocatesHere) {
  char* s = strdup("corvanis");
  EXPECT_GT(Word(s), 3u) << "strdup's block is a chunk of this heap";
  std::string long_text(5000, 'x');
  EXPECT_EQ(Word(long_text.data()), 2u);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  free(s);
}
#endif

// ---- locking ----------------------------------------------------------------

// As in the program, where the C library allocates before main, the main
// thread is the heap's first user (only the unexported build can start it
// elsewhere).
void StartHeapOnThisThread() { _PR_Free(_PR_Malloc(1)); }

std::atomic<int> g_depth{0};
std::atomic<int> g_enters{0};
std::atomic<int> g_maxDepth{0};
std::atomic<bool> g_wrongThread{false};
std::thread::id g_hookThread;

void CountEnter() {
  int d = ++g_depth;
  ++g_enters;
  if (d > g_maxDepth) g_maxDepth = d;
  if (std::this_thread::get_id() != g_hookThread) g_wrongThread = true;
}

void CountExit() { --g_depth; }

struct HookScope {
  HookScope() {
    g_hookThread = std::this_thread::get_id();
    g_depth = g_enters = g_maxDepth = 0;
    g_wrongThread = false;
    _pr_heap_lock_exit = CountExit;
    _pr_heap_lock_enter = CountEnter;
  }
  ~HookScope() {
    _pr_heap_lock_enter = nullptr;
    _pr_heap_lock_exit = nullptr;
  }
};

TEST_F(MallocHeap, HeapLockHookWrapsEachCallOnce) {
  std::vector<void*> blocks;
  blocks.reserve(200);
  int calls = 0;
  {
    HookScope hooks;
    // Page frees that need new run records, chunk pages with separate
    // records: internal allocations that must not enter the hook again.
    for (int i = 0; i < 200; ++i) {
      blocks.push_back(_PR_Malloc(i % 2 ? 3 * kPage : 1500));
      ++calls;
    }
    for (size_t i = 0; i < blocks.size(); i += 2) {
      _PR_Free(blocks[i]);
      ++calls;
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
      blocks[i] = _PR_Realloc(blocks[i], 10 * kPage);
      ++calls;
    }
    EXPECT_EQ(g_depth.load(), 0);
  }
  EXPECT_EQ(g_enters.load(), calls);
  EXPECT_EQ(g_maxDepth.load(), 1);
  for (size_t i = 1; i < blocks.size(); i += 2) _PR_Free(blocks[i]);
}

// A stray operating-system thread: the spin lock alone serialises it, and
// the monitor hook stays on the runtime's own thread.
TEST_F(MallocHeap, StrayThreadsShareTheHeap) {
  StartHeapOnThisThread();
  HookScope hooks;
  std::atomic<bool> bad{false};
  auto work = [&](uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::pair<void*, uint64_t>> live(256, {nullptr, 0});
    for (int op = 0; op < 100000; ++op) {
      auto& [p, tag] = live[rng() % live.size()];
      size_t n = tag ? 1 + tag % 3000 : 0;
      if (p) {
        if (!Holds(p, n, tag)) bad = true;
        _PR_Free(p);
        p = nullptr;
        tag = 0;
      } else {
        tag = (rng() | 1) & 0xFFFFFF;
        n = 1 + tag % 3000;
        p = _PR_Malloc(n);
        if (!p) bad = true;
        else Fill(p, n, tag);
      }
    }
    for (auto& [p, tag] : live)
      if (p) {
        if (!Holds(p, 1 + tag % 3000, tag)) bad = true;
        _PR_Free(p);
      }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, 100 + t);
  work(7);
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(bad.load());
  EXPECT_FALSE(g_wrongThread.load());
  EXPECT_EQ(g_depth.load(), 0);
}

// A fork while a stray thread allocates: the child must find the heap
// unlocked and whole.
TEST_F(MallocHeap, ForkWhileStrayThreadAllocates) {
  StartHeapOnThisThread();
  std::atomic<bool> stop{false};
  std::thread stray([&] {
    for (size_t n = 0; !stop; ++n) _PR_Free(_PR_Malloc(100 + n % 5000));
  });
  for (int i = 0; i < 20; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      void* p = _PR_Malloc(300);
      void* q = _PR_Malloc(3 * kPage);
      _PR_Free(p);
      _PR_Free(q);
      char why[100];
      _exit(_PR_HeapCheck(why, sizeof why) == 0 ? 0 : 3);
    }
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 1000 && done == 0; ++waited) {
      done = waitpid(pid, &status, WNOHANG);
      if (done == 0) usleep(10000);
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "child " << i << " hangs: the heap stayed locked across fork";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i << " status " << status;
  }
  stop = true;
  stray.join();
}

// ---- thread caches ----------------------------------------------------------

// Turns the caches on for one test; off again, the calling thread's cached
// chunks go back, so the fixture's heap check sees them as free.
struct CachesOn {
  CachesOn() { _PR_HeapThreadCaches(1); }
  ~CachesOn() { _PR_HeapThreadCaches(0); }
};

// A cache turned on starts with the thread's next refill: an allocation of
// a class the test does not look at.
void StartCache() {
  _PR_HeapThreadCaches(1);
  A.free(A.malloc(40));
}

// Status of a child, or -1 (after killing it) when it does not end within
// about 20 seconds.
int WaitChild(pid_t pid) {
  int status = 0;
  for (int waited = 0; waited < 2000; ++waited) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Blocks made on one thread and freed on another land in the freeing
// thread's cache; whatever a thread holds when it ends goes back, so its
// pages can be released.
TEST_F(MallocHeap, CachedFreesAcrossThreads) {
  StartHeapOnThisThread();
  std::atomic<bool> bad{false};
  void* lastChunks[64];
  int stillCached = 0;
  {
    CachesOn on;
    constexpr int kRounds = 200, kBlocks = 500;
    std::vector<std::pair<void*, uint64_t>> batch(kBlocks);
    std::atomic<int> ready{-1}, taken{-1};
    std::thread producer([&] {
      for (int r = 0; r < kRounds; ++r) {
        for (int k = 0; k < kBlocks; ++k) {
          uint64_t tag = (uint64_t(r) << 20 | uint64_t(k)) * 2654435761u;
          size_t n = 1 + tag % 2048;
          void* p = A.malloc(n);
          if (!p) bad = true;
          else Fill(p, n, tag);
          batch[k] = {p, tag};
        }
        ready = r;
        for (int spins = 0; taken.load() != r; ++spins) {
          if (spins > 20000000) {
            bad = true;
            return;
          }
          std::this_thread::yield();
        }
      }
    });
    std::thread consumer([&] {
      for (int r = 0; r < kRounds; ++r) {
        for (int spins = 0; ready.load() != r; ++spins) {
          if (spins > 20000000) {
            bad = true;
            taken = kRounds;
            return;
          }
          std::this_thread::yield();
        }
        for (auto& [p, tag] : batch) {
          if (p && !Holds(p, 1 + tag % 2048, tag)) bad = true;
          A.free(p);
        }
        taken = r;
      }
    });
    producer.join();
    consumer.join();
    // A thread whose last frees stay in its cache until it ends.
    std::thread last([&] {
      for (void*& q : lastChunks) q = A.malloc(2048);
      for (void* q : lastChunks) A.free(q);
      for (void* q : lastChunks)
        if (A.usable(q) != 0) ++stillCached;
    });
    last.join();
  }
  EXPECT_FALSE(bad.load());
  EXPECT_GT(stillCached, 0) << "no free stayed in the thread's cache";
  // Once the thread is gone, none of its chunks is held any more.
  for (void* q : lastChunks) EXPECT_EQ(A.usable(q), 0u) << q;
  EXPECT_EQ(HeapProblem(), "");
}

// A second free of a chunk the cache holds is found and ignored, as on the
// heap itself; the cache hands out every chunk once.
TEST_F(MallocHeap, CachedDoubleFreeAndReuse) {
  CachesOn on;
  void* keep = A.malloc(300);
  void* p = A.malloc(300);
  A.free(p);
  A.free(p);
  void* x = A.malloc(300);
  void* y = A.malloc(300);
  EXPECT_EQ(x, p) << "the last chunk freed comes back first";
  EXPECT_NE(x, y);
  // Interior pointers and foreign ones are left to the locked heap.
  char local[64];
  A.free(local);
  A.free(static_cast<char*>(y) + 16);
  void* z = A.malloc(300);
  EXPECT_NE(z, x);
  A.free(x);
  A.free(z);
  A.free(keep);
  EXPECT_EQ(HeapProblem(), "");
}

// A second free on another thread of a chunk that sits in the first
// thread's cache is found too: the chunk goes out once, not once from each
// cache, and the heap stays whole when the first thread ends.
TEST_F(MallocHeap, CachedDoubleFreeFromAnotherThread) {
  CachesOn on;
  void* keep = A.malloc(300);
  void* p = A.malloc(300);
  std::atomic<int> step{0};
  void* theirs = nullptr;
  std::thread other([&] {
    StartCache();
    A.free(p);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    theirs = A.malloc(300);
    step = 3;
    while (step.load() != 4) std::this_thread::yield();
    A.free(theirs);
  });
  while (step.load() != 1) std::this_thread::yield();
  A.free(p);  // again: it is in the other thread's cache
  void* mine = A.malloc(300);
  step = 2;
  while (step.load() != 3) std::this_thread::yield();
  EXPECT_NE(mine, theirs) << "one chunk handed out twice";
  step = 4;
  other.join();
  A.free(mine);
  A.free(keep);
  EXPECT_EQ(HeapProblem(), "");
}

// With caches on, a free of an address inside a chunk frees that chunk once
// (as the heap does) and one inside an in-page record frees nothing; a
// double free is still found when the class's cache is full. Whatever came
// in, the blocks handed out after are chunk starts and never overlap.
TEST_F(MallocHeap, CachedFreesOfInteriorAndRepeatedAddresses) {
  CachesOn on;
  struct Case {
    size_t size;
    bool recordInPage;
  };
  for (Case c :
       {Case{32, true}, Case{48, true}, Case{80, false}, Case{304, false}, Case{1360, false}, Case{2048, false}}) {
    SCOPED_TRACE(c.size);
    std::vector<void*> live;
    for (int k = 0; k < 60; ++k) live.push_back(A.malloc(c.size));
    size_t usable = A.usable(live[50]);
    ASSERT_GE(usable, c.size);
    char* victim = static_cast<char*>(live[50]);
    for (size_t off : {size_t{1}, size_t{8}, size_t{15}, usable / 2, usable - 8, usable - 1}) A.free(victim + off);
    live.erase(live.begin() + 50);
    if (c.recordInPage) {
      A.free(P(PageOf(victim)));
      A.free(P(PageOf(victim) + 8));
    }
    // Each free twice, past the cache's limit (32 at most), so that one of
    // the second frees meets a full cache.
    for (int k = 0; k < 40; ++k) {
      A.free(live[k]);
      A.free(live[k]);
    }
    live.erase(live.begin(), live.begin() + 40);
    for (int k = 0; k < 80; ++k) live.push_back(A.malloc(c.size));
    std::vector<std::pair<uintptr_t, uintptr_t>> spans;
    for (void* p : live) {
      EXPECT_EQ(U(p) % 16, 0u) << "not a chunk start";
      if (c.recordInPage && PageOf(p) == PageOf(victim)) {
        EXPECT_GE(U(p), PageOf(victim) + 24) << "inside the record";
      }
      spans.push_back({U(p), U(p) + A.usable(p)});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t k = 1; k < spans.size(); ++k)
      EXPECT_LE(spans[k - 1].second, spans[k].first) << "two live blocks overlap";
    EXPECT_EQ(HeapProblem(), "");
    for (void* p : live) A.free(p);
  }
}

// A fresh thread's first allocations of a class come from one refill of its
// cache: within a run they go out lowest address first, as the heap itself
// hands them out, for each of several classes.
TEST_F(MallocHeap, CacheRefillGoesOutInAddressOrder) {
  CachesOn on;
  for (size_t size : {24u, 64u, 200u, 1000u}) {
    std::vector<void*> got;
    got.reserve(8);  // nothing else of the thread's takes from its cache between them
    std::thread([&] {
      for (int i = 0; i < 8; ++i) got.push_back(A.malloc(size));
      for (void* p : got) A.free(p);
    }).join();
    size_t sameRun = 0;
    for (size_t i = 1; i < got.size(); ++i) {
      if (Word(got[i]) != Word(got[i - 1])) continue;
      ++sameRun;
      EXPECT_GT(U(got[i]), U(got[i - 1])) << "malloc(" << size << ") number " << i;
    }
    EXPECT_GE(sameRun, 4u) << "malloc(" << size << ") came from too many runs to tell the order";
  }
  EXPECT_EQ(HeapProblem(), "");
}

// A cached free of the last chunk in use in its run goes to the heap, and
// the run goes back, instead of the cache holding the whole run: for runs of
// two, four and eight pages, whose page words all say so.
TEST_F(MallocHeap, CachedFreeOfARunsLastChunkReleasesTheRun) {
  for (size_t size : {600u, 1300u, 1900u}) {
    SCOPED_TRACE(size);
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i) blocks.push_back(A.malloc(size));
    void* last = blocks.back();
    blocks.pop_back();
    uintptr_t rec = Word(last);
    ASSERT_GT(rec, 3u) << "not a chunk";
    // The blocks made just before the last share its run (a fresh one).
    size_t sharing = 0;
    for (void* p : blocks) sharing += Word(p) == rec;
    ASSERT_GE(sharing, 2u);
    for (void* p : blocks) A.free(p);
    ASSERT_EQ(Word(last), rec) << "the run went back with a chunk in use";
    {
      CachesOn on;
      void* other = A.malloc(40);  // the cache starts with an allocation
      A.free(other);
      A.free(last);
      EXPECT_NE(Word(last), rec) << "the cache holds the run";
    }
    EXPECT_EQ(HeapProblem(), "");
  }
}

// A second free of a chunk that is already free in the heap (freed while
// the caches were off, or given back by a cache that overflowed) is found
// with the caches on too: the chunk is never handed out twice.
TEST_F(MallocHeap, CachedSecondFreeOfAChunkFreeInTheHeap) {
  for (bool byFlush : {false, true}) {
    SCOPED_TRACE(byFlush ? "given back by a full cache" : "freed with caches off");
    void* keep = A.malloc(300);  // keeps the run alive
    void* p = A.malloc(300);
    std::vector<void*> others;
    for (int k = 0; k < 40; ++k) others.push_back(A.malloc(300));
    {
      CachesOn on;
      if (byFlush) {
        StartCache();
        A.free(p);  // the oldest in the cache, so the first to go back
        for (void* q : others) A.free(q);
        others.clear();
      } else {
        A.free(p);
        StartCache();
      }
      ASSERT_EQ(A.usable(p), 0u) << "not free in the heap";
      A.free(p);
      std::vector<void*> got;
      for (int k = 0; k < 80; ++k) got.push_back(A.malloc(300));
      std::vector<void*> sorted = got;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a chunk handed out twice";
      for (void* q : got) A.free(q);
      for (void* q : others) A.free(q);
      A.free(keep);
    }
    EXPECT_EQ(HeapProblem(), "");
  }
}

// A live block whose first bytes are those a free left in another block
// (as a program copying its own freed memory could make) is still freed,
// whether they came from a cached free or from one into the heap.
TEST_F(MallocHeap, CachedFreeOfALiveBlockThatLooksFreed) {
  for (bool donorCached : {true, false}) {
    SCOPED_TRACE(donorCached ? "looks cached" : "looks free in the heap");
    void* keep = A.malloc(300);
    void* donor = A.malloc(300);
    void* live = A.malloc(300);
    CachesOn on;
    if (donorCached) StartCache();
    A.free(donor);
    memcpy(live, donor, 16);
    StartCache();
    A.free(live);
    _PR_HeapThreadCaches(0);  // gives the cache's chunks back
    EXPECT_EQ(A.usable(live), 0u) << "the free was dropped";
    EXPECT_EQ(A.usable(donor), 0u);
    void* x = A.malloc(300);
    void* y = A.malloc(300);
    EXPECT_NE(x, y);
    A.free(x);
    A.free(y);
    A.free(keep);
    EXPECT_EQ(HeapProblem(), "");
  }
}

// A fork while other threads allocate through their caches: the child's heap
// is whole, unlocked, and its own cache works.
TEST_F(MallocHeap, ForkWithCachesOn) {
  StartHeapOnThisThread();
  CachesOn on;
  std::atomic<bool> stop{false};
  std::vector<std::thread> strays;
  for (int t = 0; t < 2; ++t)
    strays.emplace_back([&, t] {
      for (size_t n = 0; !stop; ++n) A.free(A.malloc(16 + (n * 37 + t * 11) % 2100));
    });
  void* mine[16];
  for (int k = 0; k < 16; ++k) {
    mine[k] = A.malloc(100 + k * 100);
    Fill(mine[k], 100 + k * 100, k);
  }
  for (int i = 0; i < 20; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int k = 0; k < 16; ++k) bad |= !Holds(mine[k], 100 + k * 100, k);
      void* q[200];
      for (int k = 0; k < 200; ++k) q[k] = _PR_Malloc(16 + k * 10);
      for (int k = 0; k < 200; ++k) bad |= q[k] == nullptr;
      for (int k = 0; k < 200; k += 2) _PR_Free(q[k]);
      for (int k = 0; k < 200; k += 2) q[k] = _PR_Malloc(16 + k * 10);
      for (void* p : q) _PR_Free(p);
      _PR_HeapThreadCaches(0);
      char why[100];
      _exit(bad ? 4 : _PR_HeapCheck(why, sizeof why) == 0 ? 0 : 3);
    }
    int status = WaitChild(pid);
    ASSERT_NE(status, -1) << "child " << i << " hangs";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i << " status " << status;
  }
  stop = true;
  for (std::thread& t : strays) t.join();
  for (int k = 0; k < 16; ++k) {
    EXPECT_TRUE(Holds(mine[k], 100 + k * 100, k));
    A.free(mine[k]);
  }
}

// Out of memory with the caches on: small requests fail with ENOMEM and
// nothing else; after frees they succeed again and the heap is whole.
TEST_F(MallocHeap, CachedAllocationUntilExhausted) {
  StartHeapOnThisThread();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    _PR_HeapThreadCaches(1);
    // Room for about 64 MB more than the process holds now.
    rlimit lim{};
    getrlimit(RLIMIT_DATA, &lim);
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) _exit(5);
    char line[256];
    unsigned long dataKb = 0;
    while (fgets(line, sizeof line, status))
      if (sscanf(line, "VmData: %lu", &dataKb) == 1) break;
    fclose(status);
    if (!dataKb) _exit(5);
    rlimit tight = lim;
    tight.rlim_cur = static_cast<rlim_t>(dataKb) * 1024 + (64u << 20);
    if (lim.rlim_max != RLIM_INFINITY && tight.rlim_cur > lim.rlim_max) tight.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_DATA, &tight) != 0) _exit(5);
    static void* blocks[1 << 22];
    size_t n = 0;
    int err = 0;
    while (n < std::size(blocks)) {
      errno = 0;
      void* p = _PR_Malloc(32 + (n * 48) % 2000);
      if (!p) {
        err = errno;
        break;
      }
      memset(p, 0x33, 32);
      blocks[n++] = p;
    }
    if (n == std::size(blocks)) _exit(6);  // the limit did not hold
    if (err != ENOMEM) _exit(7);
    for (size_t k = 0; k < n; k += 2) _PR_Free(blocks[k]);
    for (size_t k = 0; k < n; k += 2) {
      blocks[k] = _PR_Malloc(32 + (k * 48) % 2000);
      if (!blocks[k]) _exit(8);
    }
    for (size_t k = 0; k < n; ++k) _PR_Free(blocks[k]);
    _PR_HeapThreadCaches(0);
    char why[100];
    _exit(_PR_HeapCheck(why, sizeof why) == 0 ? 0 : 3);
  }
  int status = WaitChild(pid);
  ASSERT_NE(status, -1) << "child hangs";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A file of /proc read without the C library's buffers, which would
// allocate (and leave a free run behind).
bool ReadProc(const char* path, char* buf, size_t len) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  ssize_t n = read(fd, buf, len - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  return true;
}

// The break's room under RLIMIT_DATA is the smaller of two: the limit less
// the heap and the data segment (from /proc/self/stat), and the limit less
// all private writable memory (VmData). The limit this returns leaves
// about this many bytes of room for the break.
bool DataLimitWithRoom(uintptr_t room, rlim_t& limit) {
  static char buf[4096];
  if (!ReadProc("/proc/self/stat", buf, sizeof buf)) return false;
  const char* at = strrchr(buf, ')');
  if (!at) return false;
  // Fields from the state (the third) on; start_data is the 45th.
  unsigned long long v[48] = {};
  int field = 2;
  for (const char* c = at + 2; *c && field < 47;) {
    ++field;
    if (field >= 45) v[field] = strtoull(c, nullptr, 10);
    while (*c && *c != ' ') ++c;
    while (*c == ' ') ++c;
  }
  if (!v[45] || !v[46] || !v[47]) return false;
  uintptr_t byBreak = (U(sbrk(0)) - v[47]) + (v[46] - v[45]);
  if (!ReadProc("/proc/self/status", buf, sizeof buf)) return false;
  const char* vm = strstr(buf, "VmData:");
  if (!vm) return false;
  uintptr_t byData = strtoull(vm + 7, nullptr, 10) * 1024;
  limit = static_cast<rlim_t>(std::max(byBreak, byData) + room);
  return true;
}

// With room at the break for a few pages but not for a growth step, a page
// allocation still gets its pages.
TEST_F(MallocHeap, PageAllocationBelowTheStepWhenTheBreakIsTight) {
  StartHeapOnThisThread();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    _PR_HeapThreadCaches(0);
    // No free run left anywhere: the next block must come from the break.
    // Each run is taken whole, lowest first (the lowest run that fits is
    // the run itself), however large earlier tests left the free runs.
    size_t n = 0;
    for (RunList runs = Runs(); !runs.empty(); runs = Runs()) {
      if (++n > (1u << 16) || !_PR_Malloc(runs.begin()->end - runs.begin()->first)) _exit(4);
    }
    rlimit tight{};
    getrlimit(RLIMIT_DATA, &tight);
    rlim_t want;
    if (!DataLimitWithRoom(4 * kPage, want)) _exit(5);
    if (tight.rlim_max != RLIM_INFINITY && want > tight.rlim_max) _exit(5);
    tight.rlim_cur = want;
    if (setrlimit(RLIMIT_DATA, &tight) != 0) _exit(5);
    // The limit holds: the break cannot move by a whole step.
    if (sbrk(static_cast<intptr_t>(32 * kPage)) != reinterpret_cast<void*>(-1)) _exit(6);
    void* p = _PR_Malloc(kPage);
    if (!p) _exit(7);
    memset(p, 1, kPage);
    _PR_Free(p);
    char why[100];
    _exit(_PR_HeapCheck(why, sizeof why) == 0 ? 0 : 3);
  }
  int status = WaitChild(pid);
  ASSERT_NE(status, -1) << "child hangs";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A mapping that grows down keeps the break a guard gap (a megabyte by
// default) away from it, while a mapping may still lie right below it: the
// kernel refuses the break with the address space free. The heap must go on
// up to the obstacle by mappings, give those pages back by unmapping them,
// and take them again.
TEST_F(MallocHeap, RefusedBreakGrowsByMappings) {
  StartHeapOnThisThread();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    _PR_HeapThreadCaches(0);
    // A block larger than any free run brings the heap's end to the break
    // (an earlier test may have moved the break itself).
    static RtHeapRun runs[4096];
    size_t nruns = std::min(_PR_HeapRuns(runs, std::size(runs)), std::size(runs));
    uintptr_t widest = 0, spare = 0;
    for (size_t k = 0; k < nruns; ++k) {
      widest = std::max(widest, runs[k].end - runs[k].first);
      spare += runs[k].end - runs[k].first;
    }
    _PR_Free(_PR_Malloc(widest + kPage));
    uintptr_t brk0 = (U(sbrk(0)) + kPage - 1) & ~(kPage - 1);
    if (_PR_HeapEnd() != brk0) _exit(4);
    const uintptr_t wall = brk0 + (8u << 20);
    void* obstacle = mmap(reinterpret_cast<void*>(wall), kPage, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_GROWSDOWN, -1, 0);
    if (obstacle != reinterpret_cast<void*>(wall)) _exit(5);
    const size_t block = 64 * 1024;
    // Room for the free runs' pages and the way up to the obstacle, twice
    // over for the small blocks' runs beside them.
    const size_t cap = 2 * (spare + (8u << 20)) / block + 64;
    std::vector<void*> held(cap);
    std::vector<std::array<void*, 4>> small(cap);  // chunk runs and their records in the mapped pages too
    auto fill = [&](size_t& n) {
      n = 0;
      while (n < cap && (held[n] = _PR_Malloc(block)) != nullptr) {
        memset(held[n], 0x5A, block);
        for (size_t k = 0; k < 4; ++k) {
          small[n][k] = _PR_Malloc(24 + (n * 4 + k) * 40 % 2000);
          if (small[n][k]) memset(small[n][k], 0x5B, 24);
        }
        ++n;
      }
    };
    auto drop = [&](size_t n) {
      for (size_t k = 0; k < n; ++k) {
        _PR_Free(held[k]);
        for (void* q : small[k]) _PR_Free(q);
      }
    };
    size_t n = 0;
    fill(n);
    if (n == cap) _exit(6);  // nothing stopped the heap
    uintptr_t reached = _PR_HeapEnd(), breakTop = U(sbrk(0));
    // With no guard gap configured the break goes the whole way itself.
    if (reached + 2 * block < wall) _exit(7);
    if (reached > wall) _exit(8);
    char why[100];
    if (_PR_HeapCheck(why, sizeof why) != 0) _exit(3);
    drop(n);
    if (_PR_HeapCheck(why, sizeof why) != 0) _exit(3);
    if (breakTop + 2 * block < wall) {
      // The mapped pages went back; the break's stay below them.
      if (_PR_HeapEnd() != ((breakTop + kPage - 1) & ~(kPage - 1))) _exit(9);
      void* probe = mmap(reinterpret_cast<void*>(_PR_HeapEnd()), kPage, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (probe != reinterpret_cast<void*>(_PR_HeapEnd())) _exit(10);
      munmap(probe, kPage);
    }
    size_t again = 0;
    fill(again);
    if (again + 1 < n || _PR_HeapEnd() + 2 * block < wall) _exit(11);
    drop(again);
    _exit(_PR_HeapCheck(why, sizeof why) == 0 ? 0 : 3);
  }
  int status = WaitChild(pid);
  ASSERT_NE(status, -1) << "child hangs";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// ---- stress -----------------------------------------------------------------

// A million random malloc/free/realloc calls checked against what each block
// must hold.
void StressAgainstShadow() {
  struct Slot {
    void* p = nullptr;
    size_t n = 0;
    uint64_t seed = 0;
  };
  std::vector<Slot> slots(3000);
  std::mt19937_64 rng(20261221);
  auto size = [&]() -> size_t {
    uint64_t r = rng() % 1000;
    if (r < 800) return rng() % 2049;
    if (r < 990) return 2049 + rng() % 30000;
    return 32768 + rng() % (256 * 1024);
  };
  uint64_t nextSeed = 1;
  for (int op = 0; op < 1000000; ++op) {
    Slot& s = slots[rng() % slots.size()];
    unsigned kind = rng() % 3;
    if (s.p && !Holds(s.p, s.n, s.seed)) FAIL() << "block contents changed at op " << op;
    if (!s.p || kind == 0) {
      if (s.p) A.free(s.p);
      s.n = size();
      s.seed = nextSeed++ << 20;
      s.p = A.malloc(s.n);
      ASSERT_NE(s.p, nullptr);
      ASSERT_GE(A.usable(s.p), s.n);
      Fill(s.p, s.n, s.seed);
    } else if (kind == 1) {
      A.free(s.p);
      s = Slot{};
    } else {
      size_t n = size();
      void* q = A.realloc(s.p, n);
      if (n == 0) {
        ASSERT_NE(q, nullptr);
      } else {
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(Holds(q, std::min(n, s.n), s.seed)) << "realloc lost contents at op " << op;
      }
      s.p = q;
      s.n = n;
      s.seed = nextSeed++ << 20;
      Fill(q, n, s.seed);
    }
    if (op % 100000 == 0) {
      ASSERT_EQ(HeapProblem(), "") << "at op " << op;
    }
  }
  for (Slot& s : slots)
    if (s.p) {
      ASSERT_TRUE(Holds(s.p, s.n, s.seed));
      A.free(s.p);
    }
}

TEST_F(MallocHeap, RandomStressAgainstShadow) { StressAgainstShadow(); }

// The same through the thread cache, which sees most of the small frees.
TEST_F(MallocHeap, RandomStressAgainstShadowWithCaches) {
  CachesOn on;
  StressAgainstShadow();
}

}  // namespace
