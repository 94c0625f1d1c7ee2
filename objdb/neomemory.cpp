// The memory budget (see neomemory.h).
#include "objdb/neomemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "objdb/neofail.h"

#if defined(__SANITIZE_ADDRESS__)
#define NEO_PLAIN_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEO_PLAIN_BLOCKS 1
#endif
#endif

namespace {

#ifndef NEO_PLAIN_BLOCKS
constexpr std::size_t kSlabBytes = 65536;  // also the alignment: a block's slab is its address rounded down
constexpr std::size_t kStep = 16;
constexpr std::size_t kClasses = kNeoSlabLargest / kStep + 1;
constexpr std::size_t kLine = 64;

struct Region;

struct Slab {
  Slab* next;  // among the slabs of its size with room; among the spare ones once empty
  Slab* prev;
  void* free;  // freed blocks, each holding the next
  char* bump;  // blocks never handed out start here
  char* end;
  NeoArena* arena;  // null once it left its arena: it goes when its last block does
  Slab* allNext;    // every slab of the arena
  Slab* allPrev;
  Region* region;  // null for a shared slab, which is the runtime allocator's own
  uint32_t live;
  uint32_t size;
  bool listed;
};
// Blocks start on a cache line, so that a block of one line takes one.
constexpr std::size_t kSlabHeader = (sizeof(Slab) + kLine - 1) / kLine * kLine;

struct SizeClass {
  Slab* room = nullptr;  // slabs with a free block; the first serves
};

// An arena's slabs are cut from regions of several slabs, so that its
// release gives them back in a few pieces instead of one call per slab.
// A region goes back once none of its slabs is in use; while its arena
// lives, a slab that empties is kept (its pages given back) for the next.
struct Region {
  char* base;
  NeoArena* arena;  // null once it left its arena
  Region* next;     // the arena's regions
  uint32_t slabs;
  uint32_t carved;  // slabs cut from it so far, from its start
  uint32_t used;    // slabs cut and not spare
};
constexpr uint32_t kFirstRegionSlabs = 2;
constexpr uint32_t kLargestRegionSlabs = 64;
#endif
}  // namespace

struct NeoArena {
#ifndef NEO_PLAIN_BLOCKS
  SizeClass classes[kClasses];
  Slab* all = nullptr;
  Region* regions = nullptr;  // the first is the one slabs are cut from
  Slab* spare = nullptr;
  uint32_t nextRegionSlabs = kFirstRegionSlabs;
  bool ending = false;
#endif
};

namespace {
#ifndef NEO_PLAIN_BLOCKS
NeoArena gShared;
NeoArena* gCurrentArena = &gShared;
std::size_t gSlabs = 0;
std::size_t gRegions = 0;

void Unlist(SizeClass& c, Slab* s) {
  if (s->prev) s->prev->next = s->next;
  else c.room = s->next;
  if (s->next) s->next->prev = s->prev;
  s->next = s->prev = nullptr;
  s->listed = false;
}

void List(SizeClass& c, Slab* s) {
  s->prev = nullptr;
  s->next = c.room;
  if (c.room) c.room->prev = s;
  c.room = s;
  s->listed = true;
}

std::size_t ClassOf(std::size_t size) { return (size + kStep - 1) / kStep + (size == 0); }

void FreeRegion(Region* r) {
  std::free(r->base);
  delete r;
  --gRegions;
}

// Room for one more slab of the arena (not the shared one): a spare slab,
// the rest of its newest region, or a new region twice the last one's size.
void* TakeRegionSlab(NeoArena* arena, Region** region) {
  if (Slab* s = arena->spare) {
    arena->spare = s->next;
    *region = s->region;
    ++s->region->used;
    return s;
  }
  Region* r = arena->regions;
  if (!r || r->carved == r->slabs) {
    const uint32_t slabs = arena->nextRegionSlabs;
    void* base = std::aligned_alloc(kSlabBytes, slabs * kSlabBytes);
    if (!base) return nullptr;
    r = new (std::nothrow) Region{static_cast<char*>(base), arena, arena->regions, slabs, 0, 0};
    if (!r) {
      std::free(base);
      return nullptr;
    }
    arena->regions = r;
    ++gRegions;
    if (slabs < kLargestRegionSlabs) arena->nextRegionSlabs = slabs * 2;
  }
  *region = r;
  ++r->used;
  return r->base + std::size_t{r->carved++} * kSlabBytes;
}

Slab* NewSlab(NeoArena* arena, SizeClass& c, std::size_t size) {
  Region* region = nullptr;
  void* memory = arena == &gShared ? std::aligned_alloc(kSlabBytes, kSlabBytes) : TakeRegionSlab(arena, &region);
  if (!memory) return nullptr;
  auto* s = static_cast<Slab*>(memory);
  s->free = nullptr;
  s->bump = static_cast<char*>(memory) + kSlabHeader;
  s->end = s->bump + (kSlabBytes - kSlabHeader) / size * size;
  s->live = 0;
  s->size = static_cast<uint32_t>(size);
  s->next = s->prev = nullptr;
  s->arena = arena;
  s->region = region;
  s->allPrev = nullptr;
  s->allNext = arena->all;
  if (arena->all) arena->all->allPrev = s;
  arena->all = s;
  List(c, s);
  ++gSlabs;
  return s;
}

void FreeSlab(Slab* s) {
  NeoArena* arena = s->arena;
  if (arena) {
    if (s->listed) Unlist(arena->classes[ClassOf(s->size)], s);
    if (s->allPrev) s->allPrev->allNext = s->allNext;
    else arena->all = s->allNext;
    if (s->allNext) s->allNext->allPrev = s->allPrev;
  }
  --gSlabs;
  Region* r = s->region;
  if (!r) {
    std::free(s);
    return;
  }
  --r->used;
  if (r->arena) {
    // Kept for the arena's next slab; its pages go back to the system now.
    madvise(s, kSlabBytes, MADV_DONTNEED);
    s->region = r;
    s->next = r->arena->spare;
    r->arena->spare = s;
  } else if (r->used == 0) {
    FreeRegion(r);
  }
}

Slab* SlabOf(void* p) { return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlabBytes} - 1)); }
#endif

NeoMemoryState gMemory;
std::new_handler gOuterNewHandler = nullptr;
bool gNewHandlerInstalled = false;
NeoPurgeHook gPurgeHook = nullptr;
}  // namespace

#ifndef NEO_PLAIN_BLOCKS
void* NeoObjectAlloc(std::size_t size) {
  if (size > kNeoSlabLargest) return std::malloc(size);
  const std::size_t index = ClassOf(size);
  NeoArena* arena = gCurrentArena;
  SizeClass& c = arena->classes[index];
  Slab* s = c.room;
  if (!s && !(s = NewSlab(arena, c, index * kStep))) return nullptr;
  void* block;
  if (s->free) {
    block = s->free;
    s->free = *static_cast<void**>(block);
  } else {
    block = s->bump;
    s->bump += s->size;
  }
  ++s->live;
  if (!s->free && s->bump >= s->end) Unlist(c, s);
  return block;
}

void NeoObjectFree(void* p, std::size_t size) {
  if (size > kNeoSlabLargest) {
    std::free(p);
    return;
  }
  Slab* s = SlabOf(p);
  NeoArena* arena = s->arena;
  if (arena && arena->ending) {
    --s->live;
    return;
  }
  *static_cast<void**>(p) = s->free;
  s->free = p;
  --s->live;
  if (!arena) {
    if (s->live == 0) FreeSlab(s);
    return;
  }
  SizeClass& c = arena->classes[ClassOf(size)];
  if (!s->listed) {
    List(c, s);
  } else if (s->live == 0 && (c.room != s || s->next)) {
    // An empty slab goes back unless it is the only room left of its size,
    // which would otherwise come and go with one block.
    FreeSlab(s);
  }
}

std::size_t NeoSlabCount() { return gSlabs; }
std::size_t NeoRegionCount() { return gRegions; }

NeoArena* NeoNewArena() { return new NeoArena; }

void NeoDeleteArena(NeoArena* arena) {
  if (!arena || arena == &gShared) return;
  NeoReleaseArena(arena);
  if (gCurrentArena == arena) gCurrentArena = &gShared;
  delete arena;
}

void NeoArenaEnding(NeoArena* arena, bool ending) {
  if (arena && arena != &gShared) arena->ending = ending;
}

void NeoSetCurrentArena(NeoArena* arena) { gCurrentArena = arena ? arena : &gShared; }

NeoArena* NeoCurrentArena() { return gCurrentArena == &gShared ? nullptr : gCurrentArena; }

bool NeoArenaDrop(NeoArena* arena, void* p, std::size_t size) {
  if (!arena || arena == &gShared || size > kNeoSlabLargest) return false;
  Slab* s = SlabOf(p);
  if (s->arena != arena) return false;
  // Only the count changes: the block never reaches the free list, so it
  // is not handed out again before its slab goes whole.
  --s->live;
  gMemory.inUse -= static_cast<int32_t>(size);
  return true;
}

std::size_t NeoArenaDropEach(NeoArena* arena, std::size_t size, void** first, std::size_t stride, std::size_t count) {
  if (!arena || arena == &gShared || size > kNeoSlabLargest) return 0;
  const uint32_t blockSize = static_cast<uint32_t>(ClassOf(size) * kStep);
  auto droppable = [&](void* p) {
    const Slab* s = SlabOf(p);
    return s->arena == arena && s->size == blockSize;
  };
  // Neighbours mostly share a slab: its count changes once per run, not
  // once per block, and a block of another size stays for its owner.
  std::size_t dropped = 0, held = 0;
  Slab* run = nullptr;
  uint32_t runCount = 0;
  auto* at = reinterpret_cast<char*>(first);
  for (std::size_t i = 0; i < count; ++i, at += stride) {
    void* p = *reinterpret_cast<void**>(at);
    if (!p) continue;
    ++held;
    Slab* s = SlabOf(p);
    if (s != run) {
      if (!droppable(p)) continue;
      if (run) run->live -= runCount;
      run = s;
      runCount = 0;
    }
    ++runCount;
    ++dropped;
  }
  if (run) run->live -= runCount;
  gMemory.inUse -= static_cast<int32_t>(size * dropped);
  // Pointers all dropped are left as they are: their holder goes unread.
  if (dropped != count || held != count) {
    at = reinterpret_cast<char*>(first);
    for (std::size_t i = 0; i < count; ++i, at += stride) {
      void*& p = *reinterpret_cast<void**>(at);
      if (p && droppable(p)) p = nullptr;
    }
  }
  return dropped;
}

void NeoReleaseArena(NeoArena* arena) {
  if (!arena || arena == &gShared) return;
  Slab* s = arena->all;
  Region* regions = arena->regions;
  arena->all = nullptr;
  arena->regions = nullptr;
  arena->spare = nullptr;
  arena->nextRegionSlabs = kFirstRegionSlabs;
  arena->ending = false;
  for (auto& c : arena->classes) c.room = nullptr;
  for (Region* r = regions; r; r = r->next) r->arena = nullptr;
  while (s) {
    Slab* next = s->allNext;
    s->arena = nullptr;
    s->listed = false;
    s->next = s->prev = s->allNext = s->allPrev = nullptr;
    // A slab with blocks still in use stays until its last is freed; it
    // serves no new block, since dropped blocks are not on its free list.
    // An empty one only leaves its region's count: the region goes whole.
    if (s->live == 0) {
      --s->region->used;
      --gSlabs;
    }
    s = next;
  }
  while (regions) {
    Region* next = regions->next;
    regions->next = nullptr;
    if (regions->used == 0) FreeRegion(regions);
    regions = next;
  }
}
#else
void* NeoObjectAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void NeoObjectFree(void* p, std::size_t) { std::free(p); }
std::size_t NeoSlabCount() { return 0; }
std::size_t NeoRegionCount() { return 0; }
NeoArena* NeoNewArena() { return new NeoArena; }
void NeoDeleteArena(NeoArena* arena) { delete arena; }
void NeoArenaEnding(NeoArena*, bool) {}
void NeoSetCurrentArena(NeoArena*) {}
NeoArena* NeoCurrentArena() { return nullptr; }
bool NeoArenaDrop(NeoArena*, void*, std::size_t) { return false; }
std::size_t NeoArenaDropEach(NeoArena*, std::size_t, void**, std::size_t, std::size_t) { return 0; }
void NeoReleaseArena(NeoArena*) {}
#endif

NeoMemoryState& NeoMemory() { return gMemory; }

void NeoSetMemoryBudget(int32_t bytes) { gMemory.budget = bytes; }

NeoPurgeHook NeoSetPurgeHook(NeoPurgeHook hook) {
  NeoPurgeHook previous = gPurgeHook;
  gPurgeHook = hook;
  return previous;
}

bool NeoPurgeMemory(int32_t bytes) { return gPurgeHook && gPurgeHook(bytes); }

namespace {
// A purge that could not free the batch it was asked for has been over
// everything in memory: what it left is held (changed, busy or referenced).
// The next allocation would walk the same objects and find the same, so
// each allocation over the budget would cost a walk of all that is loaded
// (a first summary of a large mailbox holds tens of thousands of changed
// objects until it commits). Room for an eighth more than is in use keeps
// those walks linear in what is allocated, and memory within an eighth of
// what could not be freed.
void MakeRoomAfterShortPurge() {
  const int64_t room = static_cast<int64_t>(gMemory.inUse) + gMemory.inUse / 8;
  if (room > gMemory.budget) gMemory.budget = static_cast<int32_t>(std::min<int64_t>(room, INT32_MAX));
}

// A purge walks what is loaded until it has freed what it is asked for; one
// per allocation once the budget is reached (paging through a large
// address book, say) would walk the loaded objects again for every object
// read. It is asked for a sixteenth of the budget at least, so that the
// walks come once per that many bytes allocated; one that cannot free that
// much makes room as a short purge does.
bool PurgeFor(int64_t need) {
  const int64_t batch = std::max<int64_t>(need, gMemory.budget / 16);
  return NeoPurgeMemory(static_cast<int32_t>(std::min<int64_t>(batch, INT32_MAX)));
}
}  // namespace

void* NeoBudgetedAlloc(std::size_t size) {
  if (gMemory.budget == 0) gMemory.budget = 1048576;
  int16_t futile = 0;
  bool fellShort = false;
  const int32_t want = static_cast<int32_t>(size);
  void* block = nullptr;
  for (;;) {
    if (static_cast<int64_t>(gMemory.inUse) + want <= gMemory.budget) {
      block = NeoObjectAlloc(size);
      if (block) break;
    }
    gMemory.inUseBeforePurge = gMemory.inUse;
    gMemory.futilePurges = futile;
    if (!PurgeFor(static_cast<int64_t>(gMemory.inUse) + want - gMemory.budget)) fellShort = true;
    if (gMemory.inUse == gMemory.inUseBeforePurge) ++futile;
    if (futile > 4) {
      gMemory.budget += 102400;
      // Once the budget is no obstacle, only the system allocator is; give
      // it one more try and then report the shortage.
      if (static_cast<int64_t>(gMemory.inUse) + want <= gMemory.budget) {
        block = NeoObjectAlloc(size);
        if (block) break;
        if (futile > 9) {
          NeoFailNil(nullptr);
          return nullptr;
        }
      }
    }
  }
  gMemory.inUse += want;
  if (fellShort) MakeRoomAfterShortPurge();
  return block;
}

void NeoBudgetedFree(void* p, std::size_t size) {
  if (!p) return;
  gMemory.inUse -= static_cast<int32_t>(size);
  NeoObjectFree(p, size);
}

void NeoAccountMemory(int32_t bytes) {
  if (gMemory.budget == 0) gMemory.budget = 1048576;
  int16_t futile = 0;
  bool fellShort = false;
  while (static_cast<int64_t>(gMemory.inUse) + bytes > gMemory.budget) {
    gMemory.inUseBeforePurge = gMemory.inUse;
    gMemory.futilePurges = futile;
    if (!PurgeFor(static_cast<int64_t>(gMemory.inUse) + bytes - gMemory.budget)) fellShort = true;
    if (gMemory.inUse == gMemory.inUseBeforePurge) ++futile;
    if (futile > 4) gMemory.budget += 102400;
  }
  gMemory.inUse += bytes;
  if (fellShort) MakeRoomAfterShortPurge();
}

void NeoNewHandler() {
  for (int i = 0; i < 5; ++i) {
    NeoPurgeMemory(1);
    if (gMemory.inUse != gMemory.inUseBeforePurge) return;
  }
  if (gOuterNewHandler) {
    gOuterNewHandler();
    return;
  }
  // No frame to take failure 12: end the allocation as the language does.
  if (!NeoTopFailFrame()) throw std::bad_alloc();
  NeoRaiseFailure(kNeoNoMemory, nullptr);
}

void NeoInstallNewHandler() {
  if (gNewHandlerInstalled) return;
  gOuterNewHandler = std::set_new_handler(NeoNewHandler);
  gNewHandlerInstalled = true;
}

void* CNeoObject::operator new(std::size_t size) { return NeoBudgetedAlloc(size); }

void CNeoObject::operator delete(void* p, std::size_t size) { NeoBudgetedFree(p, size); }
