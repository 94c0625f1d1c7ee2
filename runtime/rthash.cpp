// RtHashTable. Invariants: the bucket count is 2^(32 - shift) and at least 16;
// every entry sits in the chain of bucket (hash * golden ratio) >> shift;
// nentries counts the linked entries (walk "unlink" results excepted, which
// leave the count alone by design).
#include "runtime/rthash.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps entries in singly linked chains and passes around links, meaning the address of the
// pointer that leads to an entry, so inserting and unlinking need no search for a predecessor.
// Insert, erase and find hash the key and go through the probe, which may reorder the chain it
// searches. A link it returns therefore holds only until the next probe, insertion, removal or
// resize. Adding can double the bucket array and removing can halve it, both through Rehash.
// Tables and entries come from the caller's operations, or from malloc and free by default.
constexpr uint32_t kGolden = 0x9E3779B9u;
constexpr uint32_t kMinBits = 4;

void* DefaultAllocTable(void*, size_t size) { return malloc(size); }
void DefaultFreeTable(void*, void* mem) { free(mem); }
RtHashEntry* DefaultAllocEntry(void*, const void*) { return static_cast<RtHashEntry*>(malloc(sizeof(RtHashEntry))); }
// With the default operations a replaced value is simply dropped: keys and values stay the
// caller's to release.
void DefaultFreeEntry(void*, RtHashEntry* he, unsigned whole) {
  if (whole == RT_HASH_FREE_ENTRY) free(he);
}

const RtHashAllocOps kDefaultOps = {DefaultAllocTable, DefaultFreeTable, DefaultAllocEntry, DefaultFreeEntry};

// The product wraps at 32 bits and the shift keeps its top bits. With 16 buckets the shift is 28,
// so hash 1 lands in bucket 9 and hash 2 in bucket 3.
inline uint32_t BucketOf(const RtHashTable* ht, RtHashNumber h) {
  return static_cast<uint32_t>(h * kGolden) >> ht->shift;
}

// Moves every entry into a table of 2^bits buckets; keeps the old array when
// the new one cannot be had.
bool Rehash(RtHashTable* ht, uint32_t bits) {
  // Read before the shift changes, since the count is derived from it.
  uint32_t oldn = PR_HashTableBuckets(ht);
  size_t nb = size_t{1} << bits;
  auto** fresh = static_cast<RtHashEntry**>(ht->allocOps->allocTable(ht->allocArg, nb * sizeof(RtHashEntry*)));
  if (!fresh) return false;
  memset(fresh, 0, nb * sizeof(RtHashEntry*));
  RtHashEntry** old = ht->buckets;
  ht->buckets = fresh;
  // Must precede the loop: BucketOf reads the new shift.
  ht->shift = 32 - bits;
  for (uint32_t i = 0; i < oldn; ++i) {
    for (RtHashEntry *he = old[i], *next; he; he = next) {
      next = he->next;
      // Appending at the tail keeps entries that shared a chain in their old relative order.
      RtHashEntry** hep = &fresh[BucketOf(ht, he->keyHash)];
      while (*hep) hep = &(*hep)->next;
      he->next = nullptr;
      *hep = he;
    }
  }
  ht->allocOps->freeTable(ht->allocArg, old);
  return true;
}

}  // namespace

RtHashTable* PR_HashTableCreate(uint32_t sizeHint, RtHashFunction keyHash, RtHashComparator keyCompare,
                                RtHashComparator valueCompare, const RtHashAllocOps* allocOps, void* allocArg) {
  if (!allocOps) allocOps = &kDefaultOps;
  uint32_t bits = kMinBits;
  if (sizeHint > 16) {
    // Rounds the hint up to a power of two: 17 gives 32 buckets, 100 gives 128. Stopping at 31
    // bits keeps the shift at 1 or more.
    bits = 0;
    while (bits < 31 && (uint64_t{1} << bits) < sizeHint) ++bits;
  }
  auto* ht = static_cast<RtHashTable*>(allocOps->allocTable(allocArg, sizeof(RtHashTable)));
  if (!ht) return nullptr;
  memset(ht, 0, sizeof *ht);
  size_t nb = size_t{1} << bits;
  ht->buckets = static_cast<RtHashEntry**>(allocOps->allocTable(allocArg, nb * sizeof(RtHashEntry*)));
  if (!ht->buckets) {
    allocOps->freeTable(allocArg, ht);
    return nullptr;
  }
  memset(ht->buckets, 0, nb * sizeof(RtHashEntry*));
  ht->shift = 32 - bits;
  ht->keyHash = keyHash;
  ht->keyCompare = keyCompare;
  ht->valueCompare = valueCompare;
  // Only the pointer is kept, so the operations must outlive the table.
  ht->allocOps = allocOps;
  ht->allocArg = allocArg;
  return ht;
}

void PR_HashTableFree(RtHashTable* ht) {
  if (!ht) return;
  const RtHashAllocOps* ops = ht->allocOps;
  void* arg = ht->allocArg;
  uint32_t n = PR_HashTableBuckets(ht);
  for (uint32_t i = 0; i < n; ++i) {
    for (RtHashEntry *he = ht->buckets[i], *next; he; he = next) {
      next = he->next;
      ops->freeEntry(arg, he, RT_HASH_FREE_ENTRY);
    }
  }
  ops->freeTable(arg, ht->buckets);
  ops->freeTable(arg, ht);
}

RtHashEntry** PR_HashTableProbe(RtHashTable* ht, RtHashNumber keyHash, const void* key) {
  RtHashEntry** head = &ht->buckets[BucketOf(ht, keyHash)];
  RtHashEntry** hep = head;
  RtHashEntry* he;
  while ((he = *hep) != nullptr) {
    // Comparing the stored hash first spares most calls to the key comparison.
    if (he->keyHash == keyHash && ht->keyCompare(key, he->key)) {
      // A hit further down moves to the front: A-B-C with a hit on C becomes C-A-B, and the bucket
      // head is then the link to return.
      if (hep != head) {
        *hep = he->next;
        he->next = *head;
        *head = he;
      }
      return head;
    }
    hep = &he->next;
  }
  return hep;
}

RtHashEntry* PR_HashTableAddAt(RtHashTable* ht, RtHashEntry** hep, RtHashNumber keyHash, const void* key, void* value) {
  uint32_t n = PR_HashTableBuckets(ht);
  // With 16 buckets the limit is 14, so the fifteenth entry doubles the table first.
  if (ht->nentries >= n - (n >> 3)) {
    uint32_t bits = 32 - ht->shift + 1;
    if (bits < 32) {
      if (!Rehash(ht, bits)) return nullptr;
      // The old link may point into the freed bucket array, so the key is probed again.
      hep = PR_HashTableProbe(ht, keyHash, key);
    }
  }
  RtHashEntry* he = ht->allocOps->allocEntry(ht->allocArg, key);
  if (!he) return nullptr;
  he->keyHash = keyHash;
  he->key = key;
  he->value = value;
  he->next = *hep;
  *hep = he;
  ht->nentries++;
  return he;
}

RtHashEntry* PR_HashTableInsert(RtHashTable* ht, const void* key, void* value) {
  RtHashNumber h = ht->keyHash(key);
  RtHashEntry** hep = PR_HashTableProbe(ht, h, key);
  RtHashEntry* he = *hep;
  if (he) {
    // An equal value leaves the entry untouched. In either case an existing entry keeps its
    // original key pointer, not the one just passed.
    if (ht->valueCompare && ht->valueCompare(he->value, value)) return he;
    if (he->value) ht->allocOps->freeEntry(ht->allocArg, he, RT_HASH_FREE_VALUE);
    he->value = value;
    return he;
  }
  return PR_HashTableAddAt(ht, hep, h, key, value);
}

void PR_HashTableRemoveAt(RtHashTable* ht, RtHashEntry** hep, RtHashEntry* he) {
  *hep = he->next;
  ht->allocOps->freeEntry(ht->allocArg, he, RT_HASH_FREE_ENTRY);
  ht->nentries--;
  uint32_t n = PR_HashTableBuckets(ht);
  // With 32 buckets, falling to 7 entries halves the table. The result can be ignored because a
  // failed Rehash leaves the larger array in use.
  if (n > (1u << kMinBits) && ht->nentries < (n >> 2)) Rehash(ht, 32 - ht->shift - 1);
}

int PR_HashTableErase(RtHashTable* ht, const void* key) {
  RtHashNumber h = ht->keyHash(key);
  RtHashEntry** hep = PR_HashTableProbe(ht, h, key);
  RtHashEntry* he = *hep;
  if (!he) return 0;
  PR_HashTableRemoveAt(ht, hep, he);
  return 1;
}

// A stored null value looks the same as an absent key. Even a lookup can relink a chain, so it
// needs the same locking as a change.
void* PR_HashTableFind(RtHashTable* ht, const void* key) {
  if (!ht) return nullptr;
  RtHashNumber h = ht->keyHash(key);
  RtHashEntry* he = *PR_HashTableProbe(ht, h, key);
  return he ? he->value : nullptr;
}

// The callback must not probe, add to or erase from this table, because the walk holds a link into
// the live chain.
int PR_HashTableWalk(RtHashTable* ht, RtHashEnumerator f, void* arg) {
  RtHashEntry* todo = nullptr;
  int n = 0;
  uint32_t nb = PR_HashTableBuckets(ht);
  for (uint32_t i = 0; i < nb; ++i) {
    RtHashEntry** hep = &ht->buckets[i];
    RtHashEntry* he;
    while ((he = *hep) != nullptr) {
      int rv = f(he, n, arg);
      ++n;
      if (rv & (RT_HASH_REMOVE | RT_HASH_UNLINK)) {
        *hep = he->next;
        if (rv & RT_HASH_REMOVE) {
          // The entry's own link threads the pending list, so removal needs no allocation.
          he->next = todo;
          todo = he;
        }
      } else {
        hep = &he->next;
      }
      if (rv & RT_HASH_STOP) goto done;
    }
  }
done:
  // Removed entries are freed only now: the table may shrink, which must not
  // happen under the walk.
  while (todo) PR_HashTableRemoveAt(ht, &todo, todo);
  return n;
}

// Rotates the hash left by 4 bits and mixes in the next byte: "ab" goes from 0x61 to 0x610 ^ 0x62
// = 0x672.
RtHashNumber PR_StringHash(const void* key) {
  RtHashNumber h = 0;
  for (const unsigned char* s = static_cast<const unsigned char*>(key); *s; ++s) h = (h >> 28) ^ (h << 4) ^ *s;
  return h;
}

int PR_StringEqual(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

int PR_SameKey(const void* a, const void* b) { return a == b; }
