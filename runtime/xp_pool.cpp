/*
 * Blocks are carved in order from malloc'd chunks, and freed ones go on a list that the next
 * allocation takes from first. Chunks and free blocks are chained through their own first words,
 * so no side tables are needed. XP_BlockPoolInit must run before the other calls.
 */
#include "runtime/xp_pool.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kWord = sizeof(void*);
constexpr size_t kChunkPayload = 4092;
}  // namespace

void XP_BlockPoolInit(XPBlockPool* pool, size_t blockSize) {
  // Rounds up so that a free block can hold its link: with 8-byte words, 13 + 7 = 20, masked to
  // 16.
  pool->blockSize = (blockSize + kWord - 1) & ~(kWord - 1);
  pool->next = nullptr;
  pool->left = 0;
  pool->freeList = nullptr;
  pool->chunks = nullptr;
  pool->handedOut = 0;
}

void* XP_BlockPoolAlloc(XPBlockPool* pool) {
  void* block;
  if (pool->freeList) {
    block = pool->freeList;
    pool->freeList = *static_cast<void**>(block);
  } else {
    if (!pool->next) {
      size_t count = kChunkPayload / pool->blockSize;
      // A block larger than the payload gets a chunk of its own.
      if (count < 1) count = 1;
      char* chunk = nullptr;
      while (count > 0 && !(chunk = static_cast<char*>(std::malloc(pool->blockSize * count + kWord)))) count /= 2;
      if (!chunk) return nullptr;
      *reinterpret_cast<void**>(chunk) = pool->chunks;
      pool->chunks = chunk;
      pool->next = chunk + kWord;
      pool->left = count;
    }
    block = pool->next;
    if (--pool->left > 0) pool->next += pool->blockSize;
    else pool->next = nullptr;
  }
  ++pool->handedOut;
  return block;
}

void* XP_BlockPoolAllocZero(XPBlockPool* pool) {
  void* block = XP_BlockPoolAlloc(pool);
  if (block) std::memset(block, 0, pool->blockSize);
  return block;
}

void XP_BlockPoolFree(XPBlockPool* pool, void* block) {
  if (!block) return;
  *static_cast<void**>(block) = pool->freeList;
  pool->freeList = block;
  if (pool->handedOut > 0 && --pool->handedOut == 0) XP_BlockPoolReleaseAll(pool);
}

void XP_BlockPoolReleaseAll(XPBlockPool* pool) {
  void* chunk = pool->chunks;
  while (chunk) {
    void* prev = *static_cast<void**>(chunk);
    std::free(chunk);
    chunk = prev;
  }
  // The size is already rounded, so it comes through unchanged.
  XP_BlockPoolInit(pool, pool->blockSize);
}
