// Arena pools and the process-wide chunk free list (see jsarena.h).
#include "script/jsarena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

ArenaChunk* gFreeList = nullptr;

size_t ceilingLog2(size_t n) {
  size_t log = 0;
  while ((size_t(1) << log) < n) ++log;
  return log;
}

uintptr_t alignUp(uintptr_t p, uintptr_t mask) { return (p + mask) & ~mask; }

void freeChain(ArenaChunk* a) {
  while (a) {
    ArenaChunk* next = a->next;
    std::free(a);
    a = next;
  }
}

}  // namespace

void js_ArenaPoolInit(ArenaPool* pool, const char* /*name*/, size_t chunkSize, size_t alignment) {
  if (alignment == 0) alignment = 8;
  size_t align = size_t(1) << ceilingLog2(alignment);
  uintptr_t past = reinterpret_cast<uintptr_t>(pool + 1);
  pool->first.next = nullptr;
  pool->first.base = pool->first.limit = pool->first.avail = past;
  pool->current = &pool->first;
  pool->chunkSize = chunkSize;
  pool->mask = align - 1;
}

void* js_ArenaTake(ArenaPool* pool, size_t n) {
  ArenaChunk* a = pool->current;
  while (n > a->limit - a->avail) {
    ArenaChunk* b = a->next;
    if (b) {
      a = b;
      continue;
    }
    // A recycled chunk fits only when its capacity is exactly ours.
    ArenaChunk** link = &gFreeList;
    while ((b = *link) != nullptr) {
      if (b->limit - b->base == pool->chunkSize) break;
      link = &b->next;
    }
    if (b) {
      *link = b->next;
    } else {
      size_t want = n > pool->chunkSize ? n : pool->chunkSize;
      // No block can exceed PTRDIFF_MAX; such a request fails here.
      if (want > size_t(PTRDIFF_MAX) - pool->mask - sizeof(ArenaChunk)) return nullptr;
      size_t total = pool->mask + want + sizeof(ArenaChunk);
      b = static_cast<ArenaChunk*>(std::malloc(total));
      if (!b) return nullptr;
      b->limit = reinterpret_cast<uintptr_t>(b) + total;
    }
    b->next = nullptr;
    b->base = b->avail = alignUp(reinterpret_cast<uintptr_t>(b + 1), pool->mask);
    a->next = b;
    a = b;
  }
  pool->current = a;
  void* p = reinterpret_cast<void*>(a->avail);
  a->avail += n;
  return p;
}

void* js_ArenaEnlarge(ArenaPool* pool, void* p, size_t size, size_t increment) {
  if (increment > SIZE_MAX - size) return nullptr;
  void* q = js_ArenaAlloc(pool, size + increment);
  if (!q) return nullptr;
  if (size) std::memcpy(q, p, size);
  return q;
}

void js_ArenaRewind(ArenaPool* pool, ArenaMark mark) {
  // A mark belongs to the chunk whose used area [base, avail] holds it; the
  // base bound keeps a mark at one chunk's end from matching a chunk that
  // happens to start right there.
  for (ArenaChunk* a = pool->first.next; a; a = a->next) {
    if (mark >= a->base && mark <= a->avail) {
      a->avail = alignUp(mark, pool->mask);
      freeChain(a->next);
      a->next = nullptr;
      pool->current = a;
      return;
    }
  }
}

void js_ArenaDropChunks(ArenaPool* pool, ArenaChunk* chunk, bool reallyFree) {
  ArenaChunk* chain = chunk->next;
  if (!chain) return;
  if (reallyFree) {
    freeChain(chain);
  } else {
    ArenaChunk* last = chain;
    while (last->next) last = last->next;
    last->next = gFreeList;
    gFreeList = chain;
  }
  chunk->next = nullptr;
  pool->current = chunk;
}

void js_ArenaPoolRecycle(ArenaPool* pool) { js_ArenaDropChunks(pool, &pool->first, false); }

void js_ArenaPoolDestroy(ArenaPool* pool) { js_ArenaDropChunks(pool, &pool->first, true); }

void js_ArenaFreeListPurge() {
  freeChain(gFreeList);
  gFreeList = nullptr;
}

size_t js_ArenaFreeListLength() {
  size_t n = 0;
  for (ArenaChunk* a = gFreeList; a; a = a->next) ++n;
  return n;
}
