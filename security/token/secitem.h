// Items, security arena pools and policy records: the floor every security
// record stands on.
//
// An item's bytes belong either to an arena pool (gone with the pool) or to
// the heap (released with SDATUM_Release / SDATUM_WipeRelease). Pools are the
// script engine's ArenaPool, named "security", alignment 8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/jsarena.h"

struct SecDatum {
  uint32_t type;
  uint8_t* data;
  uint32_t len;
};

// Usual chunk sizes chosen by callers.
constexpr size_t SPOOL_CHUNK_SMALL = 512, SPOOL_CHUNK_MEDIUM = 1024, SPOOL_CHUNK = 2048, SPOOL_CHUNK_LARGE = 4096;

ArenaPool* SPOOL_New(size_t chunkSize);
void* SPOOL_Alloc(ArenaPool* pool, size_t size);
void* SPOOL_ZAlloc(ArenaPool* pool, size_t size);
void* SPOOL_Grow(ArenaPool* pool, void* block, size_t oldSize, size_t newSize);
char* SPOOL_StrDup(ArenaPool* pool, const char* text);
void* SPOOL_Checkpoint(ArenaPool* pool);
void SPOOL_Rewind(ArenaPool* pool, void* checkpoint);
void SPOOL_Free(ArenaPool* pool);

// Room for length bytes; the caller sets len after writing them.
SecDatum* SDATUM_Alloc(ArenaPool* pool, SecDatum* item, uint32_t length);
int SDATUM_CopyInto(ArenaPool* pool, SecDatum* dest, const SecDatum* src);
SecDatum* SDATUM_Clone(const SecDatum* src);
int SDATUM_Compare(const SecDatum* a, const SecDatum* b);
void SDATUM_Release(SecDatum* item, int freeRecord);
void SDATUM_WipeRelease(SecDatum* item, int freeRecord);
int SDATUM_FillRandom(ArenaPool* pool, SecDatum* item, uint32_t n);

// Policy record: record[0] is a signed count, policy bytes start at record[2].
struct SecPolicyIterator {
  const uint8_t* record;
  const int32_t* ids;
  int onlyAllowed;
  int position;
};
SecPolicyIterator* SPOL_NewIterator(int onlyAllowed, const uint8_t* record, const int32_t* ids);
int32_t SPOL_Next(SecPolicyIterator* it);
int SPOL_PolicyOf(int32_t id, const uint8_t* record, const int32_t* ids);
void SPOL_FreeIterator(SecPolicyIterator* it);
