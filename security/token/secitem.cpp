// Security arena pools over the script engine's ArenaPool, items and policy
// records.
#include "security/token/secitem.h"

#include <cstring>

#include "security/token/secerr.h"
#include "security/token/secrand.h"

// Provides the security layer's arena pools, byte items and policy-record lookups. Pool calls wrap
// the script engine's arena and set the out-of-memory error when an allocation fails. Item
// allocation and copying take a pool, or null for the heap, and only heap items may go to the
// release calls. Policy calls walk a record alongside a parallel id array.
ArenaPool* SPOOL_New(size_t chunkSize) {
  auto* pool = static_cast<ArenaPool*>(SMEM_ZAlloc(sizeof(ArenaPool)));
  if (!pool) return nullptr;
  js_ArenaPoolInit(pool, "security", chunkSize, 8);
  return pool;
}

void* SPOOL_Alloc(ArenaPool* pool, size_t size) {
  void* p = js_ArenaAlloc(pool, size);
  if (!p) SERR_Set(SECERR_NO_MEMORY);
  return p;
}

void* SPOOL_ZAlloc(ArenaPool* pool, size_t size) {
  void* p = SPOOL_Alloc(pool, size);
  if (p) std::memset(p, 0, size);
  return p;
}

// Extends in place only when the block is the last allocation of the current chunk and the chunk
// has room; otherwise the arena enlarges it, so callers must go on with the returned pointer. With
// 8-byte rounding, going from 10 to 20 bytes matches a 16-byte end and advances avail by 16.
void* SPOOL_Grow(ArenaPool* pool, void* block, size_t oldSize, size_t newSize) {
  if (newSize <= oldSize) return block;
  ArenaChunk* a = pool->current;
  uintptr_t b = reinterpret_cast<uintptr_t>(block);
  size_t oldAligned = js_ArenaAlign(pool, oldSize);
  size_t grow = js_ArenaAlign(pool, newSize - oldSize);
  if (b >= a->base && b + oldAligned == a->avail && grow <= a->limit - a->avail) {
    a->avail += grow;
    return block;
  }
  void* p = js_ArenaEnlarge(pool, block, oldSize, newSize - oldSize);
  if (!p) SERR_Set(SECERR_NO_MEMORY);
  return p;
}

char* SPOOL_StrDup(ArenaPool* pool, const char* text) {
  size_t n = std::strlen(text) + 1;
  auto* p = static_cast<char*>(SPOOL_Alloc(pool, n));
  if (p) std::memcpy(p, text, n);
  return p;
}

void* SPOOL_Checkpoint(ArenaPool* pool) { return reinterpret_cast<void*>(js_ArenaMark(pool)); }

void SPOOL_Rewind(ArenaPool* pool, void* checkpoint) { js_ArenaRelease(pool, reinterpret_cast<ArenaMark>(checkpoint)); }

void SPOOL_Free(ArenaPool* pool) {
  if (!pool) return;
  js_ArenaPoolDestroy(pool);
  SMEM_Free(pool);
}

// Neither path sets len. On failure the pool path rewinds to its mark, which also drops a record
// made here, while the heap path frees the record only if it made it.
SecDatum* SDATUM_Alloc(ArenaPool* pool, SecDatum* item, uint32_t length) {
  if (pool) {
    void* mark = SPOOL_Checkpoint(pool);
    SecDatum* it = item ? item : static_cast<SecDatum*>(SPOOL_ZAlloc(pool, sizeof(SecDatum)));
    if (!it) return nullptr;
    it->data = static_cast<uint8_t*>(SPOOL_Alloc(pool, length));
    if (!it->data) {
      SPOOL_Rewind(pool, mark);
      return nullptr;
    }
    return it;
  }
  SecDatum* it = item ? item : static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!it) return nullptr;
  it->data = static_cast<uint8_t*>(SMEM_Alloc(length));
  if (!it->data) {
    if (!item) SMEM_Free(it);
    return nullptr;
  }
  return it;
}

// Leaves dest's type alone and does not free its old bytes. A failed allocation leaves dest
// unchanged; an empty source gives null and 0.
int SDATUM_CopyInto(ArenaPool* pool, SecDatum* dest, const SecDatum* src) {
  if (src->data && src->len) {
    auto* p = static_cast<uint8_t*>(pool ? SPOOL_Alloc(pool, src->len) : SMEM_Alloc(src->len));
    if (!p) return -1;
    std::memcpy(p, src->data, src->len);
    dest->data = p;
    dest->len = src->len;
  } else {
    dest->data = nullptr;
    dest->len = 0;
  }
  return 0;
}

SecDatum* SDATUM_Clone(const SecDatum* src) {
  if (!src) return nullptr;
  auto* it = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!it) return nullptr;
  if (SDATUM_CopyInto(nullptr, it, src) != 0) {
    SMEM_Free(it);
    return nullptr;
  }
  return it;
}

// Orders by unsigned bytes, then by length, so 01 02 sorts before 01 02 00. The type is ignored.
int SDATUM_Compare(const SecDatum* a, const SecDatum* b) {
  uint32_t n = a->len < b->len ? a->len : b->len;
  if (n) {
    int c = std::memcmp(a->data, b->data, n);
    if (c) return c < 0 ? -1 : 1;
  }
  if (a->len < b->len) return -1;
  if (a->len > b->len) return 1;
  return 0;
}

void SDATUM_Release(SecDatum* item, int freeRecord) {
  if (!item) return;
  SMEM_Free(item->data);
  item->data = nullptr;
  item->len = 0;
  if (freeRecord) SMEM_Free(item);
}

void SDATUM_WipeRelease(SecDatum* item, int freeRecord) {
  if (!item) return;
  // len decides how many bytes are wiped, so it must be read before it is cleared.
  SMEM_WipeFree(item->data, item->len);
  item->data = nullptr;
  item->len = 0;
  if (freeRecord) SMEM_WipeFree(item, sizeof *item);
}

int SDATUM_FillRandom(ArenaPool* pool, SecDatum* item, uint32_t n) {
  void* mark = SPOOL_Checkpoint(pool);
  if (!item) return SERR_Set(SECERR_INVALID_ARGS), -1;
  item->data = static_cast<uint8_t*>(SPOOL_ZAlloc(pool, n));
  if (!item->data) {
    SPOOL_Rewind(pool, mark);
    return -1;
  }
  item->len = n;
  if (SRAND_GetBytes(item->data, n) != 0) {
    // Emptied before the rewind, so the item does not keep pointing at released pool memory.
    item->data = nullptr;
    item->len = 0;
    SPOOL_Rewind(pool, mark);
    return -1;
  }
  return 0;
}

// Borrows record and ids, which must outlive the iterator. Position starts at -1 because SPOL_Next
// increments before it reads.
SecPolicyIterator* SPOL_NewIterator(int onlyAllowed, const uint8_t* record, const int32_t* ids) {
  auto* it = static_cast<SecPolicyIterator*>(SMEM_Alloc(sizeof(SecPolicyIterator)));
  if (!it) return nullptr;
  *it = {record, ids, onlyAllowed, -1};
  return it;
}

int32_t SPOL_Next(SecPolicyIterator* it) {
  int count = static_cast<int8_t>(it->record[0]);
  while (++it->position < count) {
    // With policy bytes 0, 1, 2 and ids 10, 11, 12, onlyAllowed yields 11, then 12, then -1.
    if (!it->onlyAllowed || it->record[2 + it->position]) return it->ids[it->position];
  }
  // Parks the position at the end, so further calls keep returning -1.
  it->position = count;
  return -1;
}

// The first matching id wins; 0 means either a stored 0 or an id not found.
int SPOL_PolicyOf(int32_t id, const uint8_t* record, const int32_t* ids) {
  int count = static_cast<int8_t>(record[0]);
  for (int i = 0; i < count; ++i)
    if (ids[i] == id) return record[2 + i];
  return 0;
}

void SPOL_FreeIterator(SecPolicyIterator* it) { SMEM_Free(it); }
