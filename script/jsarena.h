// Arena pools: chunked bump allocation for records that die together.
//
// A pool hands out blocks in order from large chunks and takes them back all
// at once, wholesale or by rewinding to a mark (an earlier value of the
// current chunk's avail). Chunks given up with js_ArenaPoolRecycle go to one
// process-wide free list that every pool may draw from, the security
// library's pools included. That list takes no lock: chunk-level operations
// (the slow allocation path, dropping, recycling, destroying, purging) must
// not run on two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct ArenaChunk {
  ArenaChunk* next;  // next chunk of the pool (or of the free list)
  uintptr_t base;    // first usable address
  uintptr_t limit;   // one past the last usable byte
  uintptr_t avail;   // next free address
};

struct ArenaPool {
  ArenaChunk first;     // inline header; never holds data
  ArenaChunk* current;  // chunk allocations are taken from
  size_t chunkSize;
  uintptr_t mask;  // alignment - 1
};

using ArenaMark = uintptr_t;

// alignment 0 means 8; other values are rounded up to a power of two. The
// name is for the reader of the call site only.
void js_ArenaPoolInit(ArenaPool* pool, const char* name, size_t chunkSize, size_t alignment);

// Slow path of js_ArenaAlloc; n is already rounded to the alignment.
void* js_ArenaTake(ArenaPool* pool, size_t n);

// A new block of size + increment holding a copy of the old block's size
// bytes; the old block stays in the pool. Null on failure (old block intact).
void* js_ArenaEnlarge(ArenaPool* pool, void* p, size_t size, size_t increment);

// Slow path of js_ArenaRelease.
void js_ArenaRewind(ArenaPool* pool, ArenaMark mark);

// Gives up every chunk after `chunk`: freed when reallyFree, else put on the
// global free list. `chunk` becomes current.
void js_ArenaDropChunks(ArenaPool* pool, ArenaChunk* chunk, bool reallyFree);

void js_ArenaPoolRecycle(ArenaPool* pool);  // chunks to the free list
void js_ArenaPoolDestroy(ArenaPool* pool);  // chunks to the heap
void js_ArenaFreeListPurge();               // frees the global free list

// Number of chunks on the global free list (diagnostics and tests).
size_t js_ArenaFreeListLength();

inline uintptr_t js_ArenaAlign(const ArenaPool* pool, uintptr_t n) { return (n + pool->mask) & ~pool->mask; }

// Allocation: a compare and an add; null when the heap is exhausted or the
// size cannot be represented.
inline void* js_ArenaAlloc(ArenaPool* pool, size_t size) {
  if (size > SIZE_MAX - pool->mask) return nullptr;
  size_t n = js_ArenaAlign(pool, size);
  ArenaChunk* a = pool->current;
  if (n <= a->limit - a->avail) {
    void* p = reinterpret_cast<void*>(a->avail);
    a->avail += n;
    return p;
  }
  return js_ArenaTake(pool, n);
}

inline ArenaMark js_ArenaMark(const ArenaPool* pool) { return pool->current->avail; }

// Rewinds the pool to a mark; a mark inside the current chunk is one store.
inline void js_ArenaRelease(ArenaPool* pool, ArenaMark mark) {
  ArenaChunk* a = pool->current;
  if (mark >= a->base && mark <= a->avail) {
    a->avail = js_ArenaAlign(pool, mark);
    return;
  }
  js_ArenaRewind(pool, mark);
}

// Typed convenience for engine records.
template <class T>
inline T* js_ArenaNew(ArenaPool* pool, size_t count = 1) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(js_ArenaAlloc(pool, count * sizeof(T)));
}
