/* The process heap.
 *
 * Memory comes from moving the program break and, once the kernel refuses to
 * move it further (a debugger's fixed break segment, a mapping in the way of
 * the break but not of the heap's end), from anonymous mappings placed right
 * at the heap's end, so that the heap stays one range. A page directory holds
 * one word per heap page, indexed by (address / 4096) - origin; the origin is
 * chosen so that the directory's own first page has index 12 (entries 0 to 11
 * stay zero). A page word is 0 (not ours), 1 (free), 2 (first page
 * of a page allocation), 3 (following page) or, for a page of a chunk run,
 * the address of the run's chunk record with the run's class, where its
 * chunks start relative to this page, and whether only one of its chunks is
 * in use (RunWord): a free through a thread cache needs nothing else, so
 * it reads one word and not the record.
 *
 * Requests above 2048 bytes get whole pages, first fit over an address-
 * ordered list of free runs that merge on free; the top of the heap keeps
 * 0x32000 bytes of free run and gives the rest back. Smaller requests get a
 * chunk of the least size class that holds them (kClassSize) from a chunk
 * run (one page, or several from 256 bytes up) whose record holds a free
 * bitmap; records of runs with free chunks are on their class list in
 * address order. Each thread keeps a few free chunks per class in front of
 * that (per-thread caches, below).
 *
 * Everything below the entry points runs with the heap locked and calls only
 * the internal routines, never an entry point, so the allocator's own records
 * never re-enter the lock. The caches' fast paths are the exception: they
 * read the directory without the lock.
 */
#include "runtime/rtmalloc.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr uintptr_t kPageSize = 4096;
constexpr unsigned kPageShift = 12;
constexpr size_t kSmallLimit = kPageSize / 2;
constexpr uintptr_t kFirstIndex = 12;
constexpr size_t kRetain = 0x32000;
// Frees a top run over the retention limit waits for before the excess goes
// back: the next large request often takes it again at once. A block larger
// than the limit, or a run past kTopHold times it, goes back at once.
constexpr unsigned kTopFrees = 64;
constexpr size_t kTopHold = 8;
// Fresh pages come from the break this many at least: a brk call per page
// allocation cost a program that grows its heap more than all the rest of
// the allocator. Below the retention limit, so that the spare run left at
// the top does not go back at once.
constexpr size_t kGrowPages = 32;
static_assert(kGrowPages * kPageSize < kRetain);
constexpr size_t kWordsPerPage = kPageSize / sizeof(uintptr_t);

constexpr uintptr_t kNotOurs = 0;
constexpr uintptr_t kFreePage = 1;
constexpr uintptr_t kFirstPage = 2;
constexpr uintptr_t kNextPage = 3;

// The least power of two a >= 2 with a >= max(4096 / a / 8, 4) + 16, i.e.
// 32: sized once for records with 32-bit words. The widened record of the
// 32-byte class spans two chunks; it lies in its page, so nothing relies on
// it fitting one.
constexpr size_t SmallestChunk() {
  size_t a = 2;
  while (a < (kPageSize / a / 8 > 4 ? kPageSize / a / 8 : 4) + 16) a *= 2;
  return a;
}
constexpr size_t kMinChunk = SmallestChunk();
static_assert(kMinChunk == 32);

// Chunk sizes: 16-byte steps to 128, then about four per doubling, and above
// 512 the largest multiple of 16 that a page holds n times, so that a page
// wastes little. Every power of two from 32 to 2048 is a class; below 256
// their chunks lie at multiples of their size in their page, so that an
// aligned request no larger than its alignment takes the class of the
// alignment.
// clang-format off
constexpr uint16_t kClassSize[] = {32,  48,  64,  80,  96,  112, 128, 160, 192, 224,  256,
                                   288, 336, 400, 448, 512, 576, 672, 816, 1024, 1360, 2048};
// clang-format on
constexpr unsigned kClasses = sizeof kClassSize / sizeof kClassSize[0];
static_assert(kClassSize[0] == kMinChunk && kClassSize[kClasses - 1] == kPageSize / 2);

// Classes from 256 bytes up take runs of several pages: in one page their
// chunks would start at the same few offsets of every page, and so on the
// same few cache sets. A run holds at least 8 chunks (16 for a power of
// two, one slot of which is left over), and the space left over shifts the
// first chunk by a multiple of 64 bytes that differs from run to run.
constexpr size_t kRunFrom = 256;
constexpr unsigned kColourStep = 64;

constexpr unsigned RunPagesOf(size_t size) {
  if (size < kRunFrom) return 1;
  size_t want = (size & (size - 1)) ? 8 : 16;
  unsigned pages = 2;
  while (pages * kPageSize < want * size) pages *= 2;
  return pages;
}

// A chunk's index in its run is its offset from the first chunk times this,
// shifted down by 40: exact for offsets below 64 KB, and cheaper than a
// division on every free.
constexpr unsigned kRecipShift = 40;
struct ClassTables {
  uint64_t recip[kClasses];
  uint64_t exact[kClasses];  // 2^64 / size rounded up: index and remainder test in one multiply
  uint32_t runBytes[kClasses];
  uint16_t chunks[kClasses];           // chunks a run holds, record or not
  uint16_t colours[kClasses];          // first-chunk offsets a run can take
  uint16_t covered[kClasses];          // chunks an in-page record covers (0 for a separate record)
  uint16_t usable[kClasses];           // chunks past those
  uint8_t pages[kClasses];             // pages of a run
  uint8_t of[kPageSize / 2 / 16 + 1];  // class of a request rounded up to 16
};
constexpr ClassTables MakeClassTables() {
  ClassTables t{};
  for (unsigned c = 0; c < kClasses; ++c) {
    size_t size = kClassSize[c];
    t.recip[c] = ((uint64_t{1} << kRecipShift) + size - 1) / size;
    t.exact[c] = ~uint64_t{0} / size + 1;
    t.pages[c] = static_cast<uint8_t>(RunPagesOf(size));
    t.runBytes[c] = static_cast<uint32_t>(t.pages[c] * kPageSize);
    size_t chunks = t.runBytes[c] / size;
    if (t.pages[c] > 1 && chunks * size == t.runBytes[c]) --chunks;
    t.chunks[c] = static_cast<uint16_t>(chunks);
    t.colours[c] = static_cast<uint16_t>(t.pages[c] > 1 ? (t.runBytes[c] - chunks * size) / kColourStep + 1 : 1);
    // The record (24 bytes and a bitmap word per 32 chunks) lies in the run
    // when it would take more than half a chunk on its own.
    size_t recordBytes = 24 + 4 * ((chunks + 31) / 32);
    t.covered[c] = static_cast<uint16_t>(2 * recordBytes >= size ? (recordBytes + size - 1) / size : 0);
    t.usable[c] = static_cast<uint16_t>(chunks - t.covered[c]);
  }
  unsigned c = 0;
  for (unsigned k = 0; k <= kPageSize / 2 / 16; ++k) {
    while (kClassSize[c] < k * 16) ++c;
    t.of[k] = static_cast<uint8_t>(c);
  }
  return t;
}
constexpr ClassTables kTables = MakeClassTables();
constexpr bool IndexExact() {
  for (unsigned c = 0; c < kClasses; ++c) {
    if (kTables.chunks[c] > 32 && kTables.pages[c] > 1) return false;  // one bitmap word per run
    for (uint64_t off = 0; off < kTables.runBytes[c]; off += 8) {
      if (((off * kTables.recip[c]) >> kRecipShift) != off / kClassSize[c]) return false;
      unsigned __int128 q = static_cast<unsigned __int128>(off) * kTables.exact[c];
      if (static_cast<uint64_t>(q >> 64) != off / kClassSize[c]) return false;
      if ((static_cast<uint64_t>(q) < kTables.exact[c]) != (off % kClassSize[c] == 0)) return false;
    }
  }
  return true;
}
static_assert(IndexExact());

// A chunk page's record; its free bitmap (bit set = chunk free) follows it.
// When twice its size is below the chunk size it is a separate small
// allocation, otherwise it lies at the start of the page and the chunks it
// covers stay out of use.
struct ChunkPage {
  ChunkPage* next;
  uintptr_t page;   // first page of the run
  uint16_t colour;  // offset of the first chunk in the run
  uint16_t cls;     // index into kClassSize
  uint16_t nfree;
  uint16_t total;
  uint32_t* bits() { return reinterpret_cast<uint32_t*>(this + 1); }
};
static_assert(sizeof(ChunkPage) == 24);

// The page word of a chunk run's page k: the record's address (below 2^47,
// a multiple of 16) in bits 4 to 46, bit 0 set while just one chunk of the
// run is in use, in bits 47 to 58 (k * 4096 + 4096 - colour - the bytes of
// the chunks an in-page record covers) / 16, which gives the first usable
// chunk's offset from this page, and the class in bits 59 up. Never 0 to 3,
// the other words' values.
constexpr unsigned kWordStartShift = 47, kWordClassShift = 59;
constexpr uintptr_t kWordRecord = ((uintptr_t{1} << kWordStartShift) - 1) & ~uintptr_t{15};
constexpr uintptr_t kOneInUse = 1;
constexpr uintptr_t kHeapTop = uintptr_t{1} << kWordStartShift;  // the heap stays below
static_assert(kClasses <= (1u << (64 - kWordClassShift)));
constexpr bool StartsFit() {
  for (unsigned c = 0; c < kClasses; ++c)
    if ((kTables.colours[c] - 1) * kColourStep + kTables.covered[c] * kClassSize[c] > kPageSize ||
        kTables.pages[c] * kPageSize / 16 >= 1u << 12 || kTables.usable[c] < 2)
      return false;
  return true;
}
static_assert(StartsFit());

inline uintptr_t RunWord(const ChunkPage* rec, unsigned k, bool oneInUse) {
  uintptr_t start =
      (uintptr_t{k} * kPageSize + kPageSize - rec->colour - kTables.covered[rec->cls] * kClassSize[rec->cls]) / 16;
  return uintptr_t{rec->cls} << kWordClassShift | start << kWordStartShift | reinterpret_cast<uintptr_t>(rec) |
         (oneInUse ? kOneInUse : 0);
}

inline ChunkPage* RecordOf(uintptr_t w) { return reinterpret_cast<ChunkPage*>(w & kWordRecord); }

struct FreeRun {
  FreeRun* next;
  FreeRun* prev;
  uintptr_t first;
  uintptr_t end;
  size_t size;
};

// Which pages are on a class list: a bit per directory entry and a summary
// bit per word of those, so that a page finds its list neighbour below it
// without walking the list.
struct ClassMap {
  uint64_t* bits;
  uint64_t* summary;
};

struct Heap {
  uintptr_t* dir;
  size_t capacity;  // entries; the maps and the fit tree share the directory's pages
  uintptr_t origin;
  uintptr_t last;
  uintptr_t end;
  size_t minChunk;
  uint16_t colourNext[kClasses];  // colour of the next run, per class
  size_t retain;
  FreeRun* runs;
  FreeRun* spare;
  ClassMap maps[kClasses];
  ChunkPage* heads[kClasses];  // pages with free chunks, per class
  ClassMap runStarts;          // first pages of the free runs
  FreeRun** ends;              // a run's record at its first and its last page
  uint32_t* fit;               // max tree of run sizes in pages over their first pages
  size_t leaves;               // the tree's leaf count, a power of two >= capacity
  unsigned topFrees;           // frees into the over-limit top run since it last gave pages
  bool started;
  bool growing;       // inside GrowTop: a nested page allocation takes its pages exactly
  bool mapped;        // the break was refused: the heap grows by mappings at its end
  uintptr_t mapFrom;  // where the mappings begin (the break's pages lie below)
  uintptr_t home;     // thread pointer of the thread that started the heap
};

constinit Heap g{};

// ---- locking --------------------------------------------------------------
//
// The monitor hook is entered before the spin lock: a user-level thread that
// is switched away inside the heap still owns the monitor, so no other user
// thread of this operating-system thread can reach the spin lock and spin on
// its own holder. Threads of other operating-system threads take only the
// spin lock.

constinit std::atomic<int> g_spin{0};
constinit std::atomic<int> g_forkGuard{0};  // 0, 1 being registered, 2 registered
constinit std::atomic<uintptr_t> g_forkRegistrar{0};
constinit std::atomic<uintptr_t> g_forkOwner{0};
using Hook = void (*)(void);

inline uintptr_t ThreadPointer() {
#if defined(__x86_64__)
  uintptr_t tp;
  __asm__("mov %%fs:0, %0" : "=r"(tp));
  return tp;
#else
  return reinterpret_cast<uintptr_t>(pthread_self());
#endif
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// False when the caller is the thread that holds the heap across a fork
// (a later fork handler allocating): it goes on without taking the lock.
[[gnu::noinline]] bool SpinWait() {
  if (g_forkOwner.load(std::memory_order_relaxed) == ThreadPointer()) return false;
  for (;;) {
    for (int i = 0; i < 200; ++i) {
      if (g_spin.load(std::memory_order_relaxed) == 0 && g_spin.exchange(1, std::memory_order_acquire) == 0)
        return true;
      CpuRelax();
    }
    sched_yield();
  }
}

inline bool SpinAcquire() {
  if (__builtin_expect(g_spin.exchange(1, std::memory_order_acquire) == 0, 1)) return true;
  return SpinWait();
}

inline void SpinRelease() { g_spin.store(0, std::memory_order_release); }

struct Held {
  Hook exitHook;  // the monitor hook to leave, if one was entered
  bool spin;      // whether the spin lock was taken
};

Held Lock();
void Unlock(Held held);

constinit Held g_forkHeld{};

void ForkPrepare() {
  g_forkHeld = Lock();
  g_forkOwner.store(ThreadPointer(), std::memory_order_relaxed);
}

void ForkRelease() {
  g_forkOwner.store(0, std::memory_order_relaxed);
  Unlock(g_forkHeld);
}

// A fork while another thread is inside the heap would leave the child's
// lock taken forever; the handlers matter only once such threads exist. No
// stray thread takes the lock before they are registered (registering
// allocates, so the registering thread itself goes on).
[[gnu::noinline]] void NoteStrayThread() {
  int state = 0;
  if (g_forkGuard.compare_exchange_strong(state, 1)) {
    g_forkRegistrar.store(ThreadPointer());
    pthread_atfork(ForkPrepare, ForkRelease, ForkRelease);
    g_forkGuard.store(2, std::memory_order_release);
    return;
  }
  while (g_forkGuard.load(std::memory_order_acquire) != 2 && g_forkRegistrar.load() != ThreadPointer()) sched_yield();
}

inline Held Lock() {
  Hook enter = _pr_heap_lock_enter;
  Hook exitHook = _pr_heap_lock_exit;
  uintptr_t home = g.home;
  bool stray = home != 0 && ThreadPointer() != home;
  if (__builtin_expect(stray, 0)) {
    if (g_forkGuard.load(std::memory_order_acquire) != 2) NoteStrayThread();
    exitHook = nullptr;
  } else if (enter && exitHook) {
    enter();
  } else {
    exitHook = nullptr;
  }
  // The C library clears its flag before a second thread can run, so a
  // process that has only ever had one thread needs no atomic exchange.
  if (__libc_single_threaded) return Held{exitHook, false};
  return Held{exitHook, SpinAcquire()};
}

inline void Unlock(Held held) {
  if (held.spin) SpinRelease();
  if (held.exitHook) held.exitHook();
}

struct HeapLock {
  Held held;
  HeapLock() : held(Lock()) {}
  ~HeapLock() { Unlock(held); }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;
};

// ---- directory ------------------------------------------------------------

inline uintptr_t IndexOf(uintptr_t addr) { return (addr >> kPageShift) - g.origin; }
inline uintptr_t PageOf(uintptr_t index) { return (index + g.origin) << kPageShift; }
inline ChunkPage*& ClassHead(unsigned c) { return g.heads[c]; }

void* AllocInternal(size_t size);
void FreeInternal(uintptr_t p);
void FreePages(uintptr_t index, bool mayRelease = true);

inline size_t MapWords(size_t capacity) { return (capacity + 63) / 64; }
inline size_t SummaryWords(size_t capacity) { return (MapWords(capacity) + 63) / 64; }
inline size_t LeavesFor(size_t capacity) {
  size_t leaves = 64;
  while (leaves < capacity) leaves <<= 1;
  return leaves;
}
inline size_t BlockBytes(size_t capacity) {
  return capacity * (sizeof(uintptr_t) + sizeof(FreeRun*)) +
         (kClasses + 1) * 8 * (MapWords(capacity) + SummaryWords(capacity)) +
         2 * sizeof(uint32_t) * LeavesFor(capacity);
}

// Entries a directory block of this many pages holds beside its maps and
// its fit tree (a multiple of 64).
size_t CapacityOf(size_t pages) {
  size_t lo = 0, hi = pages * kWordsPerPage / 64;
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (BlockBytes(mid * 64) <= pages * kPageSize) lo = mid;
    else hi = mid - 1;
  }
  return lo * 64;
}

void PlaceMaps(uintptr_t* dir, size_t capacity) {
  uint64_t* at = reinterpret_cast<uint64_t*>(dir + capacity);
  auto place = [&](ClassMap& m) {
    m.bits = at;
    at += MapWords(capacity);
    m.summary = at;
    at += SummaryWords(capacity);
  };
  for (ClassMap& m : g.maps) place(m);
  place(g.runStarts);
  g.ends = reinterpret_cast<FreeRun**>(at);
  g.fit = reinterpret_cast<uint32_t*>(g.ends + capacity);
  g.leaves = LeavesFor(capacity);
}

inline void MapSet(ClassMap& m, uintptr_t i) {
  m.bits[i >> 6] |= uint64_t{1} << (i & 63);
  m.summary[i >> 12] |= uint64_t{1} << ((i >> 6) & 63);
}

inline void MapClear(ClassMap& m, uintptr_t i) {
  if (!(m.bits[i >> 6] &= ~(uint64_t{1} << (i & 63)))) m.summary[i >> 12] &= ~(uint64_t{1} << ((i >> 6) & 63));
}

inline bool MapHas(const ClassMap& m, uintptr_t i) { return m.bits[i >> 6] & (uint64_t{1} << (i & 63)); }

// The highest index below i on the map, or 0 for none (no page has index 0).
inline uintptr_t MapBelow(const ClassMap& m, uintptr_t i) {
  uintptr_t w = i >> 6;
  uint64_t low = m.bits[w] & ((uint64_t{1} << (i & 63)) - 1);
  if (low) return (w << 6) + 63 - __builtin_clzll(low);
  uintptr_t s = w >> 6;
  uint64_t words = m.summary[s] & ((uint64_t{1} << (w & 63)) - 1);
  while (!words) {
    if (s == 0) return 0;
    words = m.summary[--s];
  }
  uintptr_t ww = (s << 6) + 63 - __builtin_clzll(words);
  return (ww << 6) + 63 - __builtin_clzll(m.bits[ww]);
}

void FitSet(uintptr_t i, uint32_t pages) {
  size_t v = g.leaves + i;
  g.fit[v] = pages;
  for (v >>= 1; v; v >>= 1) {
    uint32_t m = g.fit[2 * v] > g.fit[2 * v + 1] ? g.fit[2 * v] : g.fit[2 * v + 1];
    if (g.fit[v] == m) break;
    g.fit[v] = m;
  }
}

// FitSet for a leaf that only grew: the maxima above it can only rise to it.
void FitGrow(uintptr_t i, uint32_t pages) {
  size_t v = g.leaves + i;
  g.fit[v] = pages;
  for (v >>= 1; v && g.fit[v] < pages; v >>= 1) g.fit[v] = pages;
}

// Recomputes an inner node; false when it kept its value (nothing above
// changes on its account).
inline bool FitFix(size_t v) {
  uint32_t m = g.fit[2 * v] > g.fit[2 * v + 1] ? g.fit[2 * v] : g.fit[2 * v + 1];
  if (g.fit[v] == m) return false;
  g.fit[v] = m;
  return true;
}

// A run's first page moves from leaf i to leaf j with this many pages: the
// two paths are climbed apart only below where they meet, and once above it.
void FitMove(uintptr_t i, uintptr_t j, uint32_t pages) {
  size_t a = g.leaves + i, b = g.leaves + j;
  g.fit[a] = 0;
  g.fit[b] = pages;
  bool liveA = true, liveB = true;
  while ((a >> 1) != (b >> 1)) {
    a >>= 1;
    b >>= 1;
    if (liveA) liveA = FitFix(a);
    if (liveB) liveB = FitFix(b);
    if (!liveA && !liveB) return;
  }
  for (size_t v = a >> 1; v && FitFix(v); v >>= 1) {
  }
}

// First page of the lowest run of at least this many pages, or 0.
uintptr_t FitFirst(uint32_t pages) {
  if (g.fit[1] < pages) return 0;
  size_t v = 1;
  while (v < g.leaves) {
    v *= 2;
    if (g.fit[v] < pages) ++v;
  }
  return v - g.leaves;
}

void FitRebuild() {
  for (size_t v = g.leaves - 1; v; --v) g.fit[v] = g.fit[2 * v] > g.fit[2 * v + 1] ? g.fit[2 * v] : g.fit[2 * v + 1];
}

// Written directory first, read capacity first: an unlocked reader never
// takes a capacity larger than the directory it reads next.
inline void PublishDirectory(uintptr_t* dir, size_t capacity) {
  __atomic_store_n(&g.dir, dir, __ATOMIC_RELEASE);
  __atomic_store_n(&g.capacity, capacity, __ATOMIC_RELEASE);
}

// Pages above the heap that a mapping may skip: they stay in the directory
// as not the heap's, at about 20 bytes each.
constexpr uintptr_t kMaxGap = uintptr_t{64} << 20;

// Anonymous pages at start, or a little above it when something lies there
// (a kernel older than MAP_FIXED_NOREPLACE, or a debugger's own address
// space manager, takes the address as a hint). Their address, or 0.
uintptr_t MapNear(uintptr_t start, size_t bytes) {
  void* got = mmap(reinterpret_cast<void*>(start), bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) {
    // Taken: let the kernel choose, near the hint.
    got = mmap(reinterpret_cast<void*>(start), bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return 0;
  }
  uintptr_t at = reinterpret_cast<uintptr_t>(got);
  if (at >= start && at - start <= kMaxGap && at + bytes <= kHeapTop && at % kPageSize == 0) return at;
  munmap(got, bytes);
  return 0;
}

// Fresh pages for the heap's range, from start on: the break moves over
// them or, when the kernel refuses it, they are mapped there (or a little
// above), and from then on the heap grows by mappings alone (the break
// cannot pass them). Their address, or 0.
uintptr_t Extend(uintptr_t start, size_t bytes) {
  if (start + bytes > kHeapTop) return 0;
  if (!g.mapped) {
    int saved = errno;
    if (brk(reinterpret_cast<void*>(start + bytes)) == 0) return start;
    uintptr_t at = MapNear(start, bytes);
    if (!at) return 0;
    errno = saved;
    g.mapped = true;
    g.mapFrom = at;
    return at;
  }
  return MapNear(start, bytes);
}

// Where fresh pages begin: the break, or the heap's end once it grows by
// mappings. 0 when the break cannot be read.
uintptr_t FreshStart() {
  if (g.mapped) return g.end;
  void* cur = sbrk(0);
  if (cur == reinterpret_cast<void*>(-1)) return 0;
  uintptr_t old = reinterpret_cast<uintptr_t>(cur);
  uintptr_t start = (old + kPageSize - 1) & ~(kPageSize - 1);
  return start < old ? 0 : start;
}

// Whether nothing but the heap lies above its end, so that its top run can
// grow there or give pages back.
inline bool HeapEndOnTop() { return g.mapped || reinterpret_cast<uintptr_t>(sbrk(0)) == g.end; }

bool Start() {
  uintptr_t start = FreshStart();
  if (start) start = Extend(start, kPageSize);
  if (!start) return false;
  g.minChunk = kMinChunk;
  g.retain = kRetain;
  g.origin = (start >> kPageShift) - kFirstIndex;
  g.end = start + kPageSize;
  g.last = IndexOf(g.end) - 1;
  memset(reinterpret_cast<void*>(start), 0, kPageSize);
  PublishDirectory(reinterpret_cast<uintptr_t*>(start), CapacityOf(1));
  PlaceMaps(g.dir, g.capacity);
  g.dir[kFirstIndex] = kFirstPage;
  g.home = ThreadPointer();
  g.started = true;
  return true;
}

bool GrowDirectory(uintptr_t index);

// Takes n fresh pages above the heap. Returns their address, or 0.
uintptr_t GrowHeap(size_t n, bool growDirectory) {
  uintptr_t start = FreshStart();
  if (!start || n > (UINTPTR_MAX - start) / kPageSize - 1) return 0;
  bool wasMapped = g.mapped;
  void* cur = wasMapped ? nullptr : sbrk(0);
  start = Extend(start, n * kPageSize);
  if (!start) return 0;
  uintptr_t end = start + n * kPageSize;
  uintptr_t oldEnd = g.end, oldLast = g.last;
  g.end = end;
  g.last = IndexOf(end) - 1;
  if (growDirectory && g.last >= g.capacity && !GrowDirectory(g.last)) {
    if (g.mapped) {
      munmap(reinterpret_cast<void*>(start), end - start);
      if (!wasMapped) g.mapped = false;  // the break is still where it was
    } else if (reinterpret_cast<uintptr_t>(sbrk(0)) == end) {
      brk(cur);
    }
    g.end = oldEnd;
    g.last = oldLast;
    return 0;
  }
  return start;
}

bool GrowDirectory(uintptr_t index) {
  size_t pages = (sizeof(uintptr_t) * index) / kPageSize + 2;
  // The new directory sits above index and must describe its own pages.
  // Room for the next 2048 pages too, as with one-word entries.
  // At least twice the old one: outgrown directories are kept, and so must
  // come few and small.
  size_t oldPages = (BlockBytes(g.capacity) + kPageSize - 1) / kPageSize;
  if (pages < 2 * oldPages) pages = 2 * oldPages;
  while (CapacityOf(pages) <= index + pages + 2 * kWordsPerPage) ++pages;
  uintptr_t start = GrowHeap(pages, false);
  if (!start) return false;
  uintptr_t* fresh = reinterpret_cast<uintptr_t*>(start);
  uintptr_t* old = g.dir;
  size_t oldCapacity = g.capacity;
  ClassMap oldMaps[kClasses];
  memcpy(oldMaps, g.maps, sizeof oldMaps);
  memset(fresh, 0, pages * kPageSize);
  ClassMap oldStarts = g.runStarts;
  FreeRun** oldEnds = g.ends;
  uint32_t* oldFit = g.fit;
  size_t oldLeaves = g.leaves;
  memcpy(fresh, old, oldCapacity * sizeof(uintptr_t));
  size_t capacity = CapacityOf(pages);
  PublishDirectory(fresh, capacity);
  PlaceMaps(fresh, capacity);
  auto copy = [&](ClassMap& to, const ClassMap& from) {
    memcpy(to.bits, from.bits, 8 * MapWords(oldCapacity));
    memcpy(to.summary, from.summary, 8 * SummaryWords(oldCapacity));
  };
  for (unsigned k = 0; k < kClasses; ++k) copy(g.maps[k], oldMaps[k]);
  copy(g.runStarts, oldStarts);
  memcpy(g.ends, oldEnds, oldCapacity * sizeof(FreeRun*));
  memcpy(g.fit + g.leaves, oldFit + oldLeaves, oldCapacity * sizeof(uint32_t));
  FitRebuild();
  uintptr_t first = IndexOf(start);
  g.dir[first] = kFirstPage;
  for (size_t i = 1; i < pages; ++i) g.dir[first + i] = kNextPage;
  // The old directory stays allocated for good: a thread cache's free reads
  // the directory without the lock and may still hold the old pointer, whose
  // entries stay right for every block it can be freeing (all but the
  // one-in-use flag, which only steers a free to the heap).
  return true;
}

// ---- page runs ------------------------------------------------------------

inline void MarkPages(uintptr_t start, size_t n) {
  uintptr_t i = IndexOf(start);
  g.dir[i] = kFirstPage;
  for (size_t k = 1; k < n; ++k) g.dir[i + k] = kNextPage;
}

void DisposeRun(FreeRun* r) {
  if (!g.spare) g.spare = r;
  else FreeInternal(reinterpret_cast<uintptr_t>(r));
}

// A run's record is found from its first and its last page through a table
// beside the directory, not from words in the free pages themselves: those
// pages are mostly cold, and reading them cost a cache and TLB miss per
// page freed.
inline FreeRun* RunAt(uintptr_t index) { return g.ends[index]; }

inline uint32_t PagesIn(const FreeRun* r) { return static_cast<uint32_t>(r->size / kPageSize); }

// grown: the run's first page had no run or a smaller one at it before.
void RunNote(FreeRun* r, bool grown = false) {
  uintptr_t i = IndexOf(r->first);
  MapSet(g.runStarts, i);
  if (grown) FitGrow(i, PagesIn(r));
  else FitSet(i, PagesIn(r));
  g.ends[i] = r;
  g.ends[IndexOf(r->end) - 1] = r;
}

void RunForget(FreeRun* r) {
  uintptr_t i = IndexOf(r->first);
  MapClear(g.runStarts, i);
  FitSet(i, 0);
}

// The lowest free run of n pages gives its first n, or 0 for none.
uintptr_t TakeRun(size_t n) {
  size_t need = n * kPageSize;
  if (uintptr_t at = FitFirst(static_cast<uint32_t>(n))) {
    FreeRun* r = RunAt(at);
    if (!r->next) g.topFrees = 0;
    uintptr_t start = r->first;
    if (r->size == need) {
      RunForget(r);
      if (r->prev) r->prev->next = r->next;
      else g.runs = r->next;
      if (r->next) r->next->prev = r->prev;
      MarkPages(start, n);
      DisposeRun(r);
    } else {
      uintptr_t i = IndexOf(start);
      MapClear(g.runStarts, i);
      MapSet(g.runStarts, i + n);
      r->first += need;
      r->size -= need;
      FitMove(i, i + n, PagesIn(r));
      g.ends[i + n] = r;
      MarkPages(start, n);
    }
    return start;
  }
  return 0;
}

// No free run holds n pages: the top run (when the break is still the
// heap's end) grows to n pages, by kGrowPages at least, as a free run.
bool GrowTop(size_t n) {
  size_t have = 0;
  if (g.dir[g.last] == kFreePage && HeapEndOnTop()) have = PagesIn(RunAt(g.last));
  if (have >= n) return true;
  size_t want = n - have < kGrowPages ? kGrowPages : n - have;
  uintptr_t start = GrowHeap(want, true);
  if (!start) return false;
  MarkPages(start, want);
  FreePages(IndexOf(start), false);
  return true;
}

uintptr_t AllocPages(size_t n) {
  if (n > UINT32_MAX) return 0;
  if (uintptr_t start = TakeRun(n)) return start;
  // The record of the grown run is had before the pages: its allocation
  // may itself need a page, which then comes exactly, as below.
  if (!g.growing) {
    g.growing = true;
    if (!g.spare) g.spare = static_cast<FreeRun*>(AllocInternal(sizeof(FreeRun)));
    bool grown = g.spare && GrowTop(n);
    g.growing = false;
    if (grown)
      if (uintptr_t start = TakeRun(n)) return start;
  }
  // Without room for the step (or for the record), the pages asked for only.
  uintptr_t start = GrowHeap(n, true);
  if (start) MarkPages(start, n);
  return start;
}

// index is the first page of a page allocation (word 2). The runs next to
// it come from the directory and their pages, not from a walk of the list.
// mayRelease false keeps the pages even at the top (they were just taken).
void FreePages(uintptr_t index, bool mayRelease) {
  FreeRun* rec = g.spare;
  if (rec) {
    g.spare = nullptr;
  } else {
    rec = static_cast<FreeRun*>(AllocInternal(sizeof(FreeRun)));
    if (!rec) return;  // no memory for the record: the pages stay allocated
  }
  uintptr_t* dir = g.dir;
  size_t n = 1;
  dir[index] = kFreePage;
  while (index + n <= g.last && dir[index + n] == kNextPage) dir[index + n++] = kFreePage;
  uintptr_t p = PageOf(index);
  size_t size = n * kPageSize;

  FreeRun* left = index > kFirstIndex && dir[index - 1] == kFreePage ? RunAt(index - 1) : nullptr;
  FreeRun* right = index + n <= g.last && dir[index + n] == kFreePage ? RunAt(index + n) : nullptr;
  FreeRun* target;
  FreeRun* unused = nullptr;
  FreeRun* merged = nullptr;
  if (left) {
    left->end += size;
    left->size += size;
    if (right) {
      RunForget(right);
      left->end = right->end;
      left->size += right->size;
      left->next = right->next;
      if (right->next) right->next->prev = left;
      merged = right;
    }
    target = left;
    unused = rec;
  } else if (right) {
    RunForget(right);
    right->first = p;
    right->size += size;
    target = right;
    unused = rec;
  } else {
    rec->first = p;
    rec->end = p + size;
    rec->size = size;
    uintptr_t below = MapBelow(g.runStarts, index);
    FreeRun* before = below ? RunAt(below) : nullptr;
    rec->prev = before;
    rec->next = before ? before->next : g.runs;
    if (rec->next) rec->next->prev = rec;
    if (before) before->next = rec;
    else g.runs = rec;
    target = rec;
  }

  bool grown = true;
  if (mayRelease && !target->next && target->size > g.retain && target->end == g.end && HeapEndOnTop() &&
      (size > g.retain || target->size > kTopHold * g.retain || ++g.topFrees >= kTopFrees)) {
    g.topFrees = 0;
    uintptr_t keep = target->first + g.retain;
    // Below the mappings, the break's pages stay: the break cannot come
    // down past a mapping's pages without leaving a hole in the heap.
    if (g.mapped && keep < g.mapFrom) keep = g.mapFrom;
    int saved = errno;  // free must leave errno alone
    if (keep >= g.end ||
        (g.mapped ? munmap(reinterpret_cast<void*>(keep), g.end - keep) : brk(reinterpret_cast<void*>(keep))) != 0) {
      errno = saved;
    } else {
      for (uintptr_t i = IndexOf(keep); i <= g.last; ++i) g.dir[i] = kNotOurs;
      target->end = keep;
      target->size = keep - target->first;
      grown = false;
      g.end = keep;
      g.last = IndexOf(keep) - 1;
    }
  }
  RunNote(target, grown);
  if (merged) DisposeRun(merged);
  if (unused) DisposeRun(unused);
}

// ---- chunks ---------------------------------------------------------------

inline unsigned ChunksOf(unsigned c) { return kTables.chunks[c]; }

inline uintptr_t* Words(void* p) { return static_cast<uintptr_t*>(p); }

// A free chunk's second word: kCachedMark while a thread cache holds it,
// kHeapFreeMark while free in its run's bitmap (cleared when handed out).
// A cache's free of a chunk with either mark takes the slow path, which
// finds a second free without the lock (in the cache) or under it (in the
// bitmap); the marks differ in the lowest bit, so one compare sees both.
constexpr uintptr_t kCachedMark = 0x6B1D'C0DE'F4EE'0000u;
constexpr uintptr_t kHeapFreeMark = kCachedMark | 1;

// Rewrites the run's page words with the one-in-use flag; the caches read
// them without the lock.
[[gnu::noinline]] void MarkOneInUse(const ChunkPage* rec, bool one) {
  uintptr_t first = IndexOf(rec->page);
  for (unsigned k = 0; k < kTables.pages[rec->cls]; ++k)
    __atomic_store_n(&g.dir[first + k], RunWord(rec, k, one), __ATOMIC_RELAXED);
}

inline unsigned RunPages(unsigned c) { return kTables.pages[c]; }

// Out of range (past every chunk) for an address before the first chunk.
inline unsigned ChunkIndex(const ChunkPage* rec, uintptr_t p) {
  uintptr_t off = p - rec->page - rec->colour;
  if (off >= kTables.runBytes[rec->cls]) return ~0u;
  return static_cast<unsigned>((off * kTables.recip[rec->cls]) >> kRecipShift);
}

inline uintptr_t ChunkAt(const ChunkPage* rec, unsigned k) {
  return rec->page + rec->colour + uintptr_t{k} * kClassSize[rec->cls];
}

inline size_t RecordBytes(unsigned c) {
  size_t chunks = ChunksOf(c);
  return sizeof(ChunkPage) + 4 * ((chunks + 31) / 32);
}

inline bool RecordInPage(const ChunkPage* rec) { return reinterpret_cast<uintptr_t>(rec) == rec->page; }

inline unsigned CoveredChunks(const ChunkPage* rec) { return ChunksOf(rec->cls) - rec->total; }

inline ClassMap& MapOf(unsigned c) { return g.maps[c]; }

// The link that points at (or would point at) the record of page i.
inline ChunkPage** LinkTo(unsigned c, uintptr_t i) {
  uintptr_t below = MapBelow(MapOf(c), i);
  return below ? &RecordOf(g.dir[below])->next : &ClassHead(c);
}

// Class lists stay in address order, so the lowest partly used page is used
// first and the high ones can empty out and go back.
void ListAdd(ChunkPage* rec) {
  unsigned c = rec->cls;
  uintptr_t i = IndexOf(rec->page);
  ChunkPage** m = LinkTo(c, i);
  rec->next = *m;
  *m = rec;
  MapSet(MapOf(c), i);
}

void ListRemove(ChunkPage* rec) {
  uintptr_t i = IndexOf(rec->page);
  *LinkTo(rec->cls, i) = rec->next;
  MapClear(MapOf(rec->cls), i);
}

ChunkPage* MakeChunkPage(unsigned c) {
  uintptr_t page = AllocPages(RunPages(c));
  if (!page) return nullptr;
  size_t bytes = RecordBytes(c);
  ChunkPage* rec;
  unsigned covered = kTables.covered[c];
  if (!covered) {
    rec = static_cast<ChunkPage*>(AllocInternal(bytes));
    if (!rec) {
      FreePages(IndexOf(page));
      return nullptr;
    }
  } else {
    rec = reinterpret_cast<ChunkPage*>(page);
  }
  unsigned chunks = ChunksOf(c);
  rec->page = page;
  rec->colour = static_cast<uint16_t>(g.colourNext[c]++ % kTables.colours[c] * kColourStep);
  rec->cls = static_cast<uint16_t>(c);
  rec->nfree = rec->total = static_cast<uint16_t>(chunks);
  uint32_t* bits = rec->bits();
  for (unsigned w = 0; w < (chunks + 31) / 32; ++w)
    bits[w] = chunks - w * 32 >= 32 ? 0xFFFFFFFFu : (1u << (chunks - w * 32)) - 1;
  for (unsigned i = 0; i < covered; ++i) bits[i / 32] &= ~(1u << (i % 32));
  rec->nfree = rec->total = static_cast<uint16_t>(chunks - covered);
  for (unsigned k = 0; k < RunPages(c); ++k) g.dir[IndexOf(page) + k] = RunWord(rec, k, false);
  // Not always at the head: making this page may have made another of the
  // same class for a free-run record.
  ListAdd(rec);
  return rec;
}

inline void* AllocChunk(unsigned c) {
  ChunkPage* rec = ClassHead(c);
  if (__builtin_expect(!rec, 0)) {
    rec = MakeChunkPage(c);
    if (!rec) return nullptr;
  }
  uint32_t* bits = rec->bits();
  unsigned w = 0;
  while (!bits[w]) ++w;
  unsigned b = __builtin_ctz(bits[w]);
  bits[w] &= bits[w] - 1;
  unsigned nfree = --rec->nfree;
  if (__builtin_expect(nfree + 2 >= rec->total, 0)) MarkOneInUse(rec, nfree + 1 == rec->total);
  if (nfree == 0) {
    ClassHead(c) = rec->next;
    MapClear(MapOf(c), IndexOf(rec->page));
  }
  return reinterpret_cast<void*>(ChunkAt(rec, w * 32 + b));
}

// The free count just became 1 (back on the list), one less than the total
// (one chunk left in use) or the total (the page goes back); out of line so
// that the plain chunk free stays small.
[[gnu::noinline]] void ChunkCountTurned(ChunkPage* rec) {
  if (rec->nfree < rec->total) {
    if (rec->nfree == 1) ListAdd(rec);
    if (rec->nfree + 1 == rec->total) MarkOneInUse(rec, true);
  } else {
    ListRemove(rec);
    uintptr_t page = rec->page;
    uintptr_t index = IndexOf(page);
    g.dir[index] = kFirstPage;
    for (unsigned k = 1; k < RunPages(rec->cls); ++k) g.dir[index + k] = kNextPage;
    if (!RecordInPage(rec)) FreeInternal(reinterpret_cast<uintptr_t>(rec));
    FreePages(index);
  }
}

// Heap locked: whether any thread's cache holds the chunk of class c.
bool AnyCacheHolds(unsigned c, const void* p);

[[gnu::always_inline]] inline void FreeChunk(ChunkPage* rec, uintptr_t p) {
  unsigned i = ChunkIndex(rec, p);
  if (i >= ChunksOf(rec->cls)) return;                      // the page's unused tail
  if (RecordInPage(rec) && i < CoveredChunks(rec)) return;  // inside the record itself
  uint32_t* word = &rec->bits()[i / 32];
  uint32_t bit = 1u << (i % 32);
  uintptr_t* chunk = Words(reinterpret_cast<void*>(ChunkAt(rec, i)));
  // In use as far as the bitmap knows, yet marked as a cache's: a second
  // free of a chunk some thread's cache holds (caches give their chunks back
  // unmarked), which must not make it free here as well; or a live block
  // whose data only looks so, which is freed.
  if (__builtin_expect((chunk[1] | 1) == kHeapFreeMark, 0) && !(*word & bit) && AnyCacheHolds(rec->cls, chunk)) return;
  chunk[1] = kHeapFreeMark;
  if (*word & bit) return;
  *word |= bit;
  unsigned nfree = ++rec->nfree;
  if (__builtin_expect(nfree == 1 || nfree + 1 >= rec->total, 0)) ChunkCountTurned(rec);
}

inline unsigned ClassOf(size_t rounded) { return kTables.of[(rounded + 15) >> 4]; }

// size is not yet rounded; returns null when memory cannot be had.
void* AllocInternal(size_t size) {
  if (size > SIZE_MAX - 7) return nullptr;
  size_t rounded = (size + 7) & ~size_t{7};
  if (rounded <= kSmallLimit) {
    void* p = AllocChunk(ClassOf(rounded));
    if (p) Words(p)[1] = 0;  // no longer marked free
    return p;
  }
  size_t pages = rounded / kPageSize + (rounded % kPageSize != 0);
  return reinterpret_cast<void*>(AllocPages(pages));
}

void FreeInternal(uintptr_t p) {
  uintptr_t i = IndexOf(p);
  if (i < kFirstIndex || i > g.last) return;
  uintptr_t w = g.dir[i];
  if (w > kNextPage) {
    FreeChunk(RecordOf(w), p);
    return;
  }
  while (w == kNextPage && i > kFirstIndex) w = g.dir[--i];
  if (w == kFirstPage) FreePages(i);
}

// What p points into: a live chunk or page allocation, with its usable bytes
// from p on. False for anything that is not a live block of the heap.
struct Block {
  ChunkPage* rec;    // chunk record, or null for a page allocation
  size_t classSize;  // chunk size or pages * 4096
  size_t usable;     // bytes from p to the block's end
};

bool Locate(uintptr_t p, Block& out) {
  if (!g.started) return false;
  uintptr_t i = IndexOf(p);
  if (i < kFirstIndex || i > g.last) return false;
  uintptr_t w = g.dir[i];
  if (w > kNextPage) {
    ChunkPage* rec = RecordOf(w);
    unsigned k = ChunkIndex(rec, p);
    if (k >= ChunksOf(rec->cls)) return false;
    if (RecordInPage(rec) && k < CoveredChunks(rec)) return false;
    if (rec->bits()[k / 32] & (1u << (k % 32))) return false;
    uintptr_t start = ChunkAt(rec, k);
    out.rec = rec;
    out.classSize = kClassSize[rec->cls];
    out.usable = out.classSize - (p - start);
    return true;
  }
  while (w == kNextPage && i > kFirstIndex) w = g.dir[--i];
  if (w != kFirstPage) return false;
  size_t n = 1;
  while (i + n <= g.last && g.dir[i + n] == kNextPage) ++n;
  out.rec = nullptr;
  out.classSize = n * kPageSize;
  out.usable = n * kPageSize - (p - PageOf(i));
  return true;
}

inline void* NoMemory() {
  errno = ENOMEM;
  return nullptr;
}

void* AllocLocked(size_t size) {
  if (__builtin_expect(!g.started, 0) && !Start()) return NoMemory();
  void* p = AllocInternal(size);
  return p ? p : NoMemory();
}

void* MemalignLocked(size_t alignment, size_t size) {
  if (alignment == 0) alignment = 1;
  if (alignment & (alignment - 1)) {
    if (alignment > (SIZE_MAX >> 1) + 1) {
      errno = EINVAL;
      return nullptr;
    }
    alignment = size_t{1} << (64 - __builtin_clzl(alignment));
  }
  size_t request;
  // Chunks lie at multiples of their size only in one-page classes.
  if (alignment < size || alignment >= kRunFrom) {
    if (size > SIZE_MAX - (alignment - 1)) return NoMemory();
    request = size + alignment - 1;
  } else {
    request = alignment;
  }
  uintptr_t p = reinterpret_cast<uintptr_t>(AllocLocked(request));
  if (!p) return nullptr;
  return reinterpret_cast<void*>((p + alignment - 1) & ~(alignment - 1));
}

// ---- per-thread caches ---------------------------------------------------
//
// Each kernel thread keeps a few free chunks of every class, as a stack of
// their addresses, so that most small allocations and frees take no lock
// and touch no chunk but the one freed or handed out (a list linked through
// the chunks made each allocation wait on a read of the chunk).
// The runtime's user-level threads share their kernel thread's cache, and the
// clock may switch between them anywhere: the busy count, changed only by
// single instructions that a signal cannot split, lets a thread that finds
// another inside the cache go around it to the locked heap.
//
// A cached chunk stays allocated as far as its page knows. A chunk freed
// into the cache gets kCachedMark in its second word, so that a second free
// of it is found without searching the cache on every free, on any thread
// and on the locked path too; a chunk free in
// its run holds kHeapFreeMark, and a second free of it goes to the heap,
// which finds it in the bitmap. Chunks a refill takes keep whatever mark
// they had until they are handed out, so a free of one still in the cache
// looks in the cache first.

// Up to 16 KB of chunks per class, but 24 to 32 of them: with 8 KB and 16,
// a mix of sizes went to the locked heap on one free or allocation in
// eight, and with at most 8 of the largest chunks a cache still emptied or
// overflowed every few dozen calls of a class (the locked refills and
// flushes took a tenth of a mix's instructions). A cache going up and down
// by one meets a limit about every (limit / 2)^2 calls. The larger limits
// cost the phases' peak about 5% over 8 KB, and 2% over 16 KB.
constexpr unsigned kCacheBytes = 16384, kCacheMin = 24, kCacheMax = 32;
struct CacheLimits {
  uint8_t of[kClasses];
};
constexpr CacheLimits MakeCacheLimits() {
  CacheLimits l{};
  for (unsigned c = 0; c < kClasses; ++c) {
    unsigned n = kCacheBytes / kClassSize[c];
    l.of[c] = static_cast<uint8_t>(n < kCacheMin ? kCacheMin : n > kCacheMax ? kCacheMax : n);
  }
  return l;
}
// A table: the division per call showed in every free.
constexpr CacheLimits kCacheLimits = MakeCacheLimits();
inline unsigned CacheLimit(unsigned c) { return kCacheLimits.of[c]; }
struct ThreadCache {
  uint8_t count[kClasses];
  uint8_t busy;
  uint8_t state;                    // kCacheNew, kCacheLive or kCacheGone
  uint8_t listed;                   // on g_caches (heap locked)
  ThreadCache* nextListed;          // heap locked
  void* slot[kClasses][kCacheMax];  // the next to go out at slot[c][count[c] - 1]
};
constexpr uint8_t kCacheNew = 0, kCacheLive = 1, kCacheGone = 2;

thread_local ThreadCache t_cache __attribute__((tls_model("initial-exec")));

constinit std::atomic<bool> g_cachesOff{false};
constinit std::atomic<int> g_keyState{0};  // 0 none, 1 being made, 2 made
constinit pthread_key_t g_key{};

inline bool CacheEnter(ThreadCache& t) {
#if defined(__x86_64__) || defined(__i386__)
  uint8_t was = 1;
  __asm__ volatile("xaddb %0, %1" : "+q"(was), "+m"(t.busy) : : "memory");
  if (__builtin_expect(was == 0, 1)) return true;
  __asm__ volatile("decb %0" : "+m"(t.busy) : : "memory");
  return false;
#else
  if (__atomic_fetch_add(&t.busy, 1, __ATOMIC_RELAXED) == 0) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    return true;
  }
  __atomic_fetch_sub(&t.busy, 1, __ATOMIC_RELAXED);
  return false;
#endif
}

inline void CacheLeave(ThreadCache& t) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("decb %0" : "+m"(t.busy) : : "memory");
#else
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  __atomic_fetch_sub(&t.busy, 1, __ATOMIC_RELAXED);
#endif
}

// Heap locked. Gives back all but keep chunks of class c, those cached
// longest first.
void CacheTrim(ThreadCache& t, unsigned c, unsigned keep) {
  unsigned n = t.count[c];
  if (n <= keep) return;
  void** slot = t.slot[c];
  for (unsigned k = 0; k < n - keep; ++k) {
    Words(slot[k])[1] = 0;                               // no longer the cache's
    FreeInternal(reinterpret_cast<uintptr_t>(slot[k]));  // marks it free
  }
  memmove(slot, slot + (n - keep), keep * sizeof(void*));
  t.count[c] = static_cast<uint8_t>(keep);
}

void CacheDrain(ThreadCache& t) {
  HeapLock lock;
  for (unsigned c = 0; c < kClasses; ++c) CacheTrim(t, c, 0);
}

// Every live cache, so that a free on one thread finds a chunk another's
// holds. Linked and walked with the heap locked; a thread's cache leaves the
// list before its thread's storage goes.
ThreadCache* g_caches = nullptr;

void CacheUnlist(ThreadCache& t) {
  if (!t.listed) return;
  for (ThreadCache** at = &g_caches; *at; at = &(*at)->nextListed)
    if (*at == &t) {
      *at = t.nextListed;
      break;
    }
  t.listed = 0;
}

// Reads another thread's cache while its owner may change it without the
// lock: a chunk the owner is taking or putting just then may be seen either
// way, which matters only to a free that races with the chunk's own use.
bool HoldsRacing(const ThreadCache& t, unsigned c, const void* p) {
  unsigned n = __atomic_load_n(&t.count[c], __ATOMIC_RELAXED);
  if (n > kCacheMax) n = kCacheMax;
  for (unsigned k = 0; k < n; ++k)
    if (__atomic_load_n(&t.slot[c][k], __ATOMIC_RELAXED) == p) return true;
  return false;
}

bool OtherCacheHolds(const ThreadCache& self, unsigned c, const void* p) {
  for (const ThreadCache* t = g_caches; t; t = t->nextListed)
    if (t != &self && HoldsRacing(*t, c, p)) return true;
  return false;
}

bool AnyCacheHolds(unsigned c, const void* p) {
  for (const ThreadCache* t = g_caches; t; t = t->nextListed)
    if (HoldsRacing(*t, c, p)) return true;
  return false;
}

void CacheThreadGone(void*) {
  ThreadCache& t = t_cache;
  bool entered = CacheEnter(t);
  HeapLock lock;
  if (entered)
    for (unsigned c = 0; c < kClasses; ++c) CacheTrim(t, c, 0);
  CacheUnlist(t);
  t.state = kCacheGone;
  if (entered) CacheLeave(t);
}

// Busy held, heap not locked: the key's calls may allocate, and come back
// here only to find the cache busy.
bool CacheStart(ThreadCache& t) {
  int k = g_keyState.load(std::memory_order_acquire);
  if (k == 0) {
    if (g_keyState.compare_exchange_strong(k, 1, std::memory_order_acq_rel)) {
      k = pthread_key_create(&g_key, CacheThreadGone) == 0 ? 2 : 3;
      g_keyState.store(k, std::memory_order_release);
    }
  }
  if (k != 2) return false;
  if (pthread_setspecific(g_key, &t) != 0) return false;
  {
    HeapLock lock;
    if (!t.listed) {
      t.nextListed = g_caches;
      g_caches = &t;
      t.listed = 1;
    }
  }
  t.state = kCacheLive;
  return true;
}

// Busy held and the class list empty: takes half the limit's chunks under
// one lock, hands one out and keeps the rest.
[[gnu::noinline]] void* CacheRefill(ThreadCache& t, size_t size, unsigned c) {
  if (t.state != kCacheLive) {
    if (t.state == kCacheGone || g_cachesOff.load(std::memory_order_relaxed) || !CacheStart(t)) {
      HeapLock lock;
      return AllocLocked(size);
    }
  }
  HeapLock lock;
  if (g_cachesOff.load(std::memory_order_relaxed)) {
    for (unsigned k = 0; k < kClasses; ++k) CacheTrim(t, k, 0);
    return AllocLocked(size);
  }
  void* first = AllocLocked(size);
  if (!first) return nullptr;
  // They go out in the order they came, lowest address first, as from the
  // heap itself: a program that walks its blocks in allocation order then
  // walks up through memory.
  void* got[kCacheMax];
  unsigned n = 0;
  for (unsigned want = CacheLimit(c) / 2; n + 1 < want; ++n) {
    got[n] = AllocChunk(c);
    if (!got[n]) break;
  }
  for (unsigned k = 0; k < n; ++k) t.slot[c][k] = got[n - 1 - k];
  t.count[c] = static_cast<uint8_t>(n);
  return first;
}

// Busy held and the class's cache empty; leaves the cache. Out of line and
// called last, so that the fast path keeps no registers to save.
[[gnu::noinline]] void* MallocRefill(ThreadCache& t, size_t size, unsigned c) {
  void* p = CacheRefill(t, size, c);
  CacheLeave(t);
  if (__builtin_expect(!p, 0)) errno = ENOMEM;
  return p;
}

[[gnu::noinline]] bool CacheHolds(const ThreadCache& t, unsigned c, const void* p) {
  for (unsigned k = 0; k < t.count[c]; ++k)
    if (t.slot[c][k] == p) return true;
  return false;
}

// Out of line, so that the fast paths keep no registers to save.
[[gnu::noinline]] void CacheHalve(ThreadCache& t, unsigned c) {
  HeapLock lock;
  CacheTrim(t, c, CacheLimit(c) / 2);
}

void FreeLocked(void* ptr);

// Busy held; the chunk is marked free (in a cache, maybe this one, or in the
// heap), or the class's cache is full. Out of line, so that the fast path
// keeps no registers to save; it leaves the cache itself.
[[gnu::noinline]] void CachePutRare(ThreadCache& t, unsigned c, void* ptr) {
  uintptr_t mark = Words(ptr)[1];
  if ((mark | 1) == kHeapFreeMark) {
    if (CacheHolds(t, c, ptr)) return CacheLeave(t);  // a second free
    if (mark == kCachedMark) {
      // Held by another thread's cache: a second free all the same, which
      // caching it here too would turn into one chunk handed out twice.
      bool held;
      {
        HeapLock lock;
        held = OtherCacheHolds(t, c, ptr);
      }
      if (held) return CacheLeave(t);
    }
    if (mark == kHeapFreeMark) {
      // Free in the heap already, or a live chunk whose data looks so: the
      // heap's bitmap tells.
      CacheLeave(t);
      return FreeLocked(ptr);
    }
  }
  if (t.count[c] >= CacheLimit(c)) CacheHalve(t, c);
  Words(ptr)[1] = kCachedMark;
  t.slot[c][t.count[c]++] = ptr;
  CacheLeave(t);
}

}  // namespace

// ---- entry points ---------------------------------------------------------

namespace {

// The locked halves of malloc and free, out of line so that their fast
// paths save no registers.
[[gnu::noinline]] void* MallocLocked(size_t size) {
  HeapLock lock;
  return AllocLocked(size);
}

[[gnu::noinline]] void FreeLocked(void* ptr) {
  HeapLock lock;
  if (!g.started) return;
  // FreeInternal's chunk case in line: most frees are chunks.
  uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  uintptr_t i = IndexOf(p);
  if (i < kFirstIndex || i > g.last) return;
  uintptr_t w = g.dir[i];
  if (w > kNextPage) FreeChunk(RecordOf(w), p);
  else FreeInternal(p);
}

}  // namespace

extern "C" {

void* _PR_Malloc(size_t size) {
  if (__builtin_expect(size > kSmallLimit, 0)) return MallocLocked(size);
  ThreadCache& t = t_cache;
  if (!CacheEnter(t)) return MallocLocked(size);
  unsigned c = ClassOf(size);  // the class of size rounded to 8 is the same
  unsigned n = t.count[c];
  if (__builtin_expect(!n, 0)) return MallocRefill(t, size, c);
  void* p = t.slot[c][--n];
  t.count[c] = static_cast<uint8_t>(n);
  Words(p)[1] = 0;
  CacheLeave(t);
  return p;
}

void _PR_Free(void* ptr) {
  if (!ptr) return;
  ThreadCache& t = t_cache;
  if (!CacheEnter(t)) return FreeLocked(ptr);
  // What goes to the cache: a chunk's start, not marked free, and not the
  // last in use of its run (as far as a read without the lock tells: kept in
  // the cache, it held the whole run, and the runs so held raised the peak
  // by 3%). Anything else goes to the locked heap, which knows what to do
  // with it. Only the page word is read, not the run's record: that line
  // cost a cache miss on most frees. The page is live while this chunk is.
  if (__builtin_expect(t.state != kCacheLive, 0)) goto heap;
  {
    size_t capacity = __atomic_load_n(&g.capacity, __ATOMIC_ACQUIRE);
    uintptr_t* dir = __atomic_load_n(&g.dir, __ATOMIC_ACQUIRE);
    uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    uintptr_t i = IndexOf(p);
    if (i >= capacity) goto heap;  // entries below kFirstIndex are 0 too
    uintptr_t w = __atomic_load_n(&dir[i], __ATOMIC_RELAXED);
    // Not a chunk run, or the run's only chunk in use: the heap takes it
    // back, so that a cached chunk never holds a whole run.
    if (w <= kNextPage || (w & kOneInUse)) goto heap;
    unsigned c = static_cast<unsigned>(w >> kWordClassShift);
    // The offset from the first chunk the record leaves free; one multiply
    // gives the index and whether the offset is a whole number of chunks;
    // an offset too large for that to hold (2^32 and more, or below that
    // chunk) gives an index past every chunk.
    uintptr_t off = (p & (kPageSize - 1)) + ((w >> (kWordStartShift - 4)) & 0xFFF0) - kPageSize;
    unsigned __int128 q = static_cast<unsigned __int128>(off) * kTables.exact[c];
    if (static_cast<uint64_t>(q >> 64) >= kTables.usable[c] || static_cast<uint64_t>(q) >= kTables.exact[c]) goto heap;
    unsigned n = t.count[c];
    if (__builtin_expect((Words(ptr)[1] | 1) == kHeapFreeMark || n >= CacheLimit(c), 0)) return CachePutRare(t, c, ptr);
    Words(ptr)[1] = kCachedMark;
    t.slot[c][n] = ptr;
    t.count[c] = static_cast<uint8_t>(n + 1);
    CacheLeave(t);
    return;
  }
heap:
  CacheLeave(t);
  FreeLocked(ptr);
}

void* _PR_Calloc(size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return NoMemory();
  void* p = _PR_Malloc(bytes);
  if (p) memset(p, 0, bytes);
  return p;
}

void* _PR_Realloc(void* ptr, size_t size) {
  HeapLock lock;
  if (!g.started && !Start()) return NoMemory();
  if (!ptr) return AllocLocked(size);
  uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
  if (size == 0) {
    FreeInternal(p);
    return AllocLocked(1);
  }
  Block b;
  if (!Locate(p, b)) return nullptr;
  size_t s = b.usable;
  if (b.rec) {
    if (size < s && (size > s / 2 || s == g.minChunk)) return ptr;
  } else if (size > kSmallLimit && size < s && size > s - kPageSize) {
    return ptr;
  }
  void* fresh = AllocLocked(size);
  if (!fresh) return nullptr;
  memcpy(fresh, ptr, size < s ? size : s);
  FreeInternal(p);
  return fresh;
}

void* _PR_Memalign(size_t alignment, size_t size) {
  HeapLock lock;
  return MemalignLocked(alignment, size);
}

int _PR_PosixMemalign(void** out, size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1)) || alignment % sizeof(void*)) return EINVAL;
  int saved = errno;
  void* p = _PR_Memalign(alignment, size);
  errno = saved;
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

void* _PR_AlignedAlloc(size_t alignment, size_t size) {
  if (alignment == 0 || (alignment & (alignment - 1))) {
    errno = EINVAL;
    return nullptr;
  }
  return _PR_Memalign(alignment, size);
}

void* _PR_Valloc(size_t size) { return _PR_Memalign(kPageSize, size); }

void* _PR_Pvalloc(size_t size) {
  if (size > SIZE_MAX - (kPageSize - 1)) return NoMemory();
  size_t rounded = size ? (size + kPageSize - 1) & ~(kPageSize - 1) : kPageSize;
  return _PR_Memalign(kPageSize, rounded);
}

void* _PR_Reallocarray(void* ptr, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return NoMemory();
  return _PR_Realloc(ptr, bytes);
}

size_t _PR_MallocUsableSize(void* ptr) {
  if (!ptr) return 0;
  HeapLock lock;
  Block b;
  return Locate(reinterpret_cast<uintptr_t>(ptr), b) ? b.usable : 0;
}

uintptr_t _PR_HeapPageWord(const void* ptr) {
  HeapLock lock;
  if (!g.started) return kNotOurs;
  uintptr_t i = IndexOf(reinterpret_cast<uintptr_t>(ptr));
  if (i < kFirstIndex || i > g.last) return kNotOurs;
  uintptr_t w = g.dir[i];
  return w > kNextPage ? reinterpret_cast<uintptr_t>(RecordOf(w)) : w;
}

size_t _PR_HeapRuns(RtHeapRun* out, size_t max) {
  HeapLock lock;
  size_t n = 0;
  for (FreeRun* r = g.runs; r; r = r->next, ++n)
    if (n < max) out[n] = RtHeapRun{r->first, r->end};
  return n;
}

uintptr_t _PR_HeapEnd(void) {
  HeapLock lock;
  return g.end;
}

}  // extern "C"

// ---- consistency check ----------------------------------------------------

namespace {

// Formats without the C library: snprintf may allocate, and the heap is
// locked here.
struct Why {
  char* buf;
  size_t len;
  size_t at = 0;
  void Put(const char* s) {
    while (*s && at + 1 < len) buf[at++] = *s++;
    if (len) buf[at] = 0;
  }
  void Num(uintptr_t v) {
    char tmp[24];
    int n = 0;
    do tmp[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    char out[24];
    for (int k = 0; k < n; ++k) out[k] = tmp[n - 1 - k];
    out[n] = 0;
    Put(out);
  }
};

int Fail(Why& why, const char* what, uintptr_t index) {
  why.Put(what);
  why.Put(" at page index ");
  why.Num(index);
  return -1;
}

int CheckLocked(Why& why) {
  if (!g.started) return 0;
  if (g.last >= g.capacity) return Fail(why, "directory does not cover the heap", g.last);
  if (IndexOf(g.end) != g.last + 1) return Fail(why, "heap end disagrees with last index", g.last);
  // Runs: ordered, apart, all pages free, and every free page in a run.
  size_t freeInRuns = 0, starts = 0;
  FreeRun* prev = nullptr;
  for (FreeRun* r = g.runs; r; prev = r, r = r->next) {
    if (r->prev != prev) return Fail(why, "free run back link broken", IndexOf(r->first));
    if (r->first % kPageSize || r->end % kPageSize || r->end <= r->first || r->size != r->end - r->first)
      return Fail(why, "free run malformed", IndexOf(r->first));
    if (prev && r->first <= prev->end) return Fail(why, "free runs overlap or touch", IndexOf(r->first));
    if (r->end > g.end) return Fail(why, "free run beyond heap end", IndexOf(r->first));
    for (uintptr_t i = IndexOf(r->first); i < IndexOf(r->end); ++i)
      if (g.dir[i] != kFreePage) return Fail(why, "page in free run not marked free", i);
    uintptr_t at = IndexOf(r->first);
    if (!MapHas(g.runStarts, at) || g.fit[g.leaves + at] != PagesIn(r))
      return Fail(why, "free run missing from its maps", at);
    if (RunAt(at) != r || RunAt(IndexOf(r->end) - 1) != r) return Fail(why, "free run pages lost their record", at);
    ++starts;
    freeInRuns += (r->end - r->first) / kPageSize;
  }
  if (prev && !prev->next && prev->end == g.end && HeapEndOnTop() &&
      prev->end - (g.mapped && prev->first < g.mapFrom ? g.mapFrom : prev->first) > kTopHold * g.retain)
    return Fail(why, "top run above retention limit", IndexOf(prev->first));
  size_t freePages = 0;
  size_t partial[kClasses] = {};
  uintptr_t prevWord = kNotOurs;
  for (uintptr_t i = kFirstIndex; i <= g.last; ++i) {
    uintptr_t w = g.dir[i];
    if (w == kFreePage) {
      ++freePages;
    } else if (w == kNextPage) {
      if (prevWord != kFirstPage && prevWord != kNextPage) return Fail(why, "following page without first", i);
    } else if (w > kNextPage && RecordOf(w)->page != PageOf(i)) {
      ChunkPage* rec = RecordOf(w);
      if (rec->cls >= kClasses || rec->page > PageOf(i) || PageOf(i) - rec->page >= RunPages(rec->cls) * kPageSize ||
          RecordOf(g.dir[IndexOf(rec->page)]) != rec)
        return Fail(why, "chunk record names another run", i);
      if (w != RunWord(rec, static_cast<unsigned>(i - IndexOf(rec->page)), rec->nfree + 1 == rec->total))
        return Fail(why, "chunk page word disagrees with its record", i);
    } else if (w > kNextPage) {
      ChunkPage* rec = RecordOf(w);
      if (rec->cls >= kClasses) return Fail(why, "chunk record class", i);
      if (w != RunWord(rec, 0, rec->nfree + 1 == rec->total))
        return Fail(why, "chunk page word disagrees with its record", i);
      if (rec->colour % kColourStep || rec->colour >= kTables.colours[rec->cls] * kColourStep)
        return Fail(why, "chunk record colour", i);
      for (unsigned k = 1; k < RunPages(rec->cls); ++k)
        if (i + k > g.last || RecordOf(g.dir[i + k]) != rec) return Fail(why, "chunk run page lost its record", i + k);
      unsigned chunks = ChunksOf(rec->cls);
      unsigned covered = chunks - rec->total;
      if (RecordInPage(rec) != (2 * RecordBytes(rec->cls) >= kClassSize[rec->cls]))
        return Fail(why, "chunk record placement", i);
      if (!RecordInPage(rec) && covered) return Fail(why, "separate record covers chunks", i);
      unsigned count = 0;
      for (unsigned k = 0; k < chunks; ++k) {
        bool set = rec->bits()[k / 32] & (1u << (k % 32));
        if (k < covered && set) return Fail(why, "record chunk marked free", i);
        count += set;
      }
      if (count != rec->nfree) return Fail(why, "free count disagrees with bitmap", i);
      if (rec->nfree >= rec->total) return Fail(why, "empty chunk page kept", i);
      if (rec->nfree) ++partial[rec->cls];
    }
    for (unsigned k = 0; k < kClasses; ++k) {
      const ChunkPage* rec = RecordOf(w);
      bool listed = w > kNextPage && rec->page == PageOf(i) && rec->cls == k && rec->nfree;
      const ClassMap& m = g.maps[k];
      bool bit = m.bits[i >> 6] & (uint64_t{1} << (i & 63));
      bool sum = m.summary[i >> 12] & (uint64_t{1} << ((i >> 6) & 63));
      if (bit != listed) return Fail(why, "class map disagrees with page", i);
      if (bit && !sum) return Fail(why, "class map summary misses a page", i);
    }
    prevWord = w;
  }
  size_t marked = 0, fitted = 0;
  for (uintptr_t i = 0; i < g.capacity; ++i) {
    marked += MapHas(g.runStarts, i);
    fitted += g.fit[g.leaves + i] != 0;
  }
  if (marked != starts || fitted != starts) return Fail(why, "free run maps hold stale runs", marked);
  for (size_t v = 1; v < g.leaves; ++v)
    if (g.fit[v] != (g.fit[2 * v] > g.fit[2 * v + 1] ? g.fit[2 * v] : g.fit[2 * v + 1]))
      return Fail(why, "fit tree out of date", v);
  if (freePages != freeInRuns) return Fail(why, "free pages outside runs", freePages);
  for (unsigned c = 0; c < kClasses; ++c) {
    size_t n = 0;
    uintptr_t below = 0;
    for (ChunkPage* rec = ClassHead(c); rec; rec = rec->next, ++n) {
      if (n > partial[c]) return Fail(why, "class list longer than its pages", c);
      if (rec->page <= below) return Fail(why, "class list out of address order", c);
      below = rec->page;
      if (rec->cls != c || !rec->nfree) return Fail(why, "class list holds a wrong page", c);
      if (RecordOf(g.dir[IndexOf(rec->page)]) != rec) return Fail(why, "class list record not in directory", c);
    }
    if (n != partial[c]) return Fail(why, "partly used page missing from class list", c);
  }
  for (unsigned c = 0; c < kFirstIndex; ++c)
    if (g.dir[c]) return Fail(why, "directory entry below the first page in use", c);
  return 0;
}

}  // namespace

extern "C" void _PR_HeapThreadCaches(int on) {
  g_cachesOff.store(!on, std::memory_order_relaxed);
  ThreadCache& t = t_cache;
  if (!CacheEnter(t)) return;
  if (!on) {
    CacheDrain(t);
    if (t.state == kCacheLive) t.state = kCacheNew;
  }
  CacheLeave(t);
}

extern "C" int _PR_HeapCheck(char* why, size_t len) {
  Why w{why, len};
  if (len) why[0] = 0;
  HeapLock lock;
  return CheckLocked(w);
}

// ---- the C library's names ------------------------------------------------

#ifdef CORVANIS_EXPORT_ALLOCATOR
#define CV_ALIAS(target) __attribute__((alias(#target), used, visibility("default")))
extern "C" {
void* malloc(size_t) noexcept CV_ALIAS(_PR_Malloc);
void free(void*) noexcept CV_ALIAS(_PR_Free);
void cfree(void*) noexcept CV_ALIAS(_PR_Free);
void* realloc(void*, size_t) noexcept CV_ALIAS(_PR_Realloc);
void* calloc(size_t, size_t) noexcept CV_ALIAS(_PR_Calloc);
void* memalign(size_t, size_t) noexcept CV_ALIAS(_PR_Memalign);
int posix_memalign(void**, size_t, size_t) noexcept CV_ALIAS(_PR_PosixMemalign);
void* aligned_alloc(size_t, size_t) noexcept CV_ALIAS(_PR_AlignedAlloc);
void* valloc(size_t) noexcept CV_ALIAS(_PR_Valloc);
void* pvalloc(size_t) noexcept CV_ALIAS(_PR_Pvalloc);
void* reallocarray(void*, size_t, size_t) noexcept CV_ALIAS(_PR_Reallocarray);
size_t malloc_usable_size(void*) noexcept CV_ALIAS(_PR_MallocUsableSize);
}
#endif
