// The kit's memory budget: every kit object is allocated through it, and
// when the budget is full the allocation asks the purge hook to free memory
// (the database registers one that purges the current database), giving the
// budget more room after repeated futile purges. Main-thread state without
// locks.
#pragma once

#include <cstddef>
#include <cstdint>

struct NeoMemoryState {
  int32_t inUse = 0;
  int32_t budget = 1048576;
  int32_t inUseBeforePurge = 0;
  int16_t futilePurges = 0;
};
NeoMemoryState& NeoMemory();
void NeoSetMemoryBudget(int32_t bytes);
// Frees about `bytes` of kit memory; false when nothing could be asked to.
using NeoPurgeHook = bool (*)(int32_t bytes);
// Sets the hook purges go to (null: none) and returns the previous one.
NeoPurgeHook NeoSetPurgeHook(NeoPurgeHook hook);
// Asks the purge hook to free bytes; false when there is no hook.
bool NeoPurgeMemory(int32_t bytes);
// Budgeted allocation of size bytes (the loop of CNeoObject::operator new).
void* NeoBudgetedAlloc(std::size_t size);
void NeoBudgetedFree(void* p, std::size_t size);
// The blocks under the budget. Kit objects of up to kNeoSlabLargest bytes
// come from 64 KiB slabs of one size each (16-byte steps), taken from and
// given back to the runtime allocator: freeing is a push on the slab's own
// list, a slab that empties goes back unless it is the last with room of
// its size, and objects of one size sit side by side instead of each in a
// power-of-two chunk. Larger blocks, and every block under the address
// sanitizer (so that it still sees each object's use and leak), are the
// runtime allocator's own. Main thread only, like the budget.
inline constexpr std::size_t kNeoSlabLargest = 1024;
void* NeoObjectAlloc(std::size_t size);
void NeoObjectFree(void* p, std::size_t size);
// Slabs held now (empty ones included), for tests; 0 without slabs.
std::size_t NeoSlabCount();
// Regions the arenas' slabs are cut from, held now, for tests.
std::size_t NeoRegionCount();
// Arenas: slabs of their own, serving the blocks taken while one is current
// (a database makes its own current with itself), so that a closing
// database can count its plain objects dead without touching each and hand
// their slabs back whole. Blocks are freed as usual wherever they came from.
struct NeoArena;
NeoArena* NeoNewArena();
// Releases the arena (below) and deletes it.
void NeoDeleteArena(NeoArena* arena);
// Null: the shared slabs.
void NeoSetCurrentArena(NeoArena* arena);
NeoArena* NeoCurrentArena();
// Counts the budgeted block p of size bytes dead, unread and unwritten, when
// it lies in one of the arena's slabs; false otherwise (free it as usual).
// Its room comes back only with its whole slab, at the arena's release.
bool NeoArenaDrop(NeoArena* arena, void* p, std::size_t size);
// NeoArenaDrop for each of count blocks of size bytes whose pointers lie
// stride bytes apart from *first (a null pointer, or a block in a slab of
// another size, is left as it is); answers how many were dropped. Unless
// all count were, the pointer of each one dropped is nulled.
std::size_t NeoArenaDropEach(NeoArena* arena, std::size_t size, void** first, std::size_t stride, std::size_t count);
// While an arena is ending (until its release or the call with false),
// blocks freed in its slabs are counted dead as by NeoArenaDrop: they and
// their slabs come back with the release, without a free list or a slab
// given back one by one.
void NeoArenaEnding(NeoArena* arena, bool ending);
// Ends the arena's slabs: an empty one goes back now, one with blocks still
// in use leaves the arena, serves no new block and goes back when its last
// is freed. An arena's slabs are cut from regions of several, each given
// back whole once none of its slabs is in use. The arena then starts afresh.
void NeoReleaseArena(NeoArena* arena);
// Counts bytes held elsewhere (blob bytes) against the budget, purging first.
void NeoAccountMemory(int32_t bytes);
void NeoNewHandler();
void NeoInstallNewHandler();

// Base of every object of the kit: allocated through the budget.
class CNeoObject {
 public:
  virtual ~CNeoObject() = default;
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);
};
