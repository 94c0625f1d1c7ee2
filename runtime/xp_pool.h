// XPBlockPool: fixed-size blocks carved from chunks of about 4 KB. Blocks go
// back to the allocator only all together, when the last handed-out block is
// freed or on XP_BlockPoolReleaseAll. Words that hold pointers or counts are
// pointer-sized, so block sizes round up to 8 bytes.
#pragma once

#include <cstddef>

struct XPBlockPool {
  size_t blockSize;  // rounded up to a multiple of 8 by XP_BlockPoolInit
  char* next;        // next unused block of the current chunk
  size_t left;       // blocks left in the current chunk
  void* freeList;    // a free block's first word links the next one
  void* chunks;      // a chunk's first word links the previous chunk
  size_t handedOut;
};

void XP_BlockPoolInit(XPBlockPool* pool, size_t blockSize);
void* XP_BlockPoolAlloc(XPBlockPool* pool);
void* XP_BlockPoolAllocZero(XPBlockPool* pool);
void XP_BlockPoolFree(XPBlockPool* pool, void* block);
void XP_BlockPoolReleaseAll(XPBlockPool* pool);
