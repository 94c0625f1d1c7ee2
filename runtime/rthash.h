// RtHashTable: the runtime's general hash table. Chained buckets, a power of
// two of them, doubled at seven-eighths load and halved below a quarter
// (never under 16). Keys and values are opaque words the table never copies;
// callers give the hash and compare functions and may give an allocator.
// No locking: callers serialise.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t RtHashNumber;
typedef RtHashNumber (*RtHashFunction)(const void* key);
// Non-zero when the two are equal.
typedef int (*RtHashComparator)(const void* a, const void* b);

struct RtHashEntry {
  RtHashEntry* next;
  RtHashNumber keyHash;
  const void* key;
  void* value;
};

// freeEntry's `whole`: 1 the entry goes away, 0 only its value is replaced.
enum { RT_HASH_FREE_VALUE = 0, RT_HASH_FREE_ENTRY = 1 };

struct RtHashAllocOps {
  void* (*allocTable)(void* arg, size_t size);
  void (*freeTable)(void* arg, void* mem);
  RtHashEntry* (*allocEntry)(void* arg, const void* key);
  void (*freeEntry)(void* arg, RtHashEntry* he, unsigned whole);
};

struct RtHashTable {
  RtHashEntry** buckets;
  uint32_t nentries;
  uint32_t shift;  // 32 - log2(bucket count)
  RtHashFunction keyHash;
  RtHashComparator keyCompare;
  RtHashComparator valueCompare;
  const RtHashAllocOps* allocOps;
  void* allocArg;
};

// Walk callback results (bits).
enum { RT_HASH_NEXT = 0, RT_HASH_STOP = 1, RT_HASH_REMOVE = 2, RT_HASH_UNLINK = 4 };
typedef int (*RtHashEnumerator)(RtHashEntry* he, int index, void* arg);

RtHashTable* PR_HashTableCreate(uint32_t sizeHint, RtHashFunction keyHash, RtHashComparator keyCompare,
                                RtHashComparator valueCompare, const RtHashAllocOps* allocOps, void* allocArg);
void PR_HashTableFree(RtHashTable* ht);

// The link that points at the key's entry (moved to the front of its chain),
// or at the end of the chain when the key is absent.
RtHashEntry** PR_HashTableProbe(RtHashTable* ht, RtHashNumber keyHash, const void* key);
// Adds at a link a probe returned for an absent key; may grow the table.
RtHashEntry* PR_HashTableAddAt(RtHashTable* ht, RtHashEntry** hep, RtHashNumber keyHash, const void* key, void* value);
RtHashEntry* PR_HashTableInsert(RtHashTable* ht, const void* key, void* value);
void PR_HashTableRemoveAt(RtHashTable* ht, RtHashEntry** hep, RtHashEntry* he);
int PR_HashTableErase(RtHashTable* ht, const void* key);
void* PR_HashTableFind(RtHashTable* ht, const void* key);
// Returns the number of callback calls.
int PR_HashTableWalk(RtHashTable* ht, RtHashEnumerator f, void* arg);

RtHashNumber PR_StringHash(const void* key);
int PR_StringEqual(const void* a, const void* b);
int PR_SameKey(const void* a, const void* b);

// Names some callers use for the same functions.
inline RtHashNumber PR_HashString(const void* key) { return PR_StringHash(key); }
inline int PR_CompareStrings(const void* a, const void* b) { return PR_StringEqual(a, b); }
inline int PR_CompareValues(const void* a, const void* b) { return PR_SameKey(a, b); }

inline uint32_t PR_HashTableBuckets(const RtHashTable* ht) { return 1u << (32 - ht->shift); }
