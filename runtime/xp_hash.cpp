// Fixed-size chained hash maps and sorted hash lists. Bucket counts come from
// a short prime series; tables never grow, so callers size them up front.
#include "runtime/xp_hash.h"

#include <cstdlib>

namespace {

// Maps string or object keys to values in chained buckets, and keeps sets of objects in buckets
// sorted by the compare function. Both tables take a bucket count from the prime series at
// creation and pick a bucket as hash modulo that count, so equal keys must have equal hashes. Map
// chains are made of entries allocated here, while the sorted variant builds its buckets from
// object lists. Only entries, nodes and tables are freed; keys, values and objects stay with the
// caller. The two string hashes at the end have the signature the tables expect.
const uint32_t kPrimes[] = {59,   71,   89,   107,  131,  163,  197,  239,   293,   353,
                            431,  521,  631,  761,  919,  1103, 1327, 1597,  1931,  2333,
                            2801, 3371, 4049, 4861, 5839, 7013, 8419, 10103, 12143, 14591};

// The same pointer counts as equal without a call to compare, so compare never sees two null keys.
bool KeysEqual(const XPHashMap* map, const void* a, const void* b) { return a == b || map->compare(a, b) == 0; }

}  // namespace

// Gives the first prime not below the hint: 0 gives 59 and 100 gives 107. A hint above 14591 gets
// 14591, and chains simply grow longer. The scan relies on kPrimes being in ascending order.
uint32_t XP_HashBucketCount(uint32_t hint) {
  for (uint32_t p : kPrimes)
    if (p >= hint) return p;
  return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

XPHashMap* XP_HashMapCreate(uint32_t hint, XPHashFunction hash, XPCompareFunction compare) {
  auto* map = static_cast<XPHashMap*>(std::malloc(sizeof(XPHashMap)));
  if (!map) return nullptr;
  map->hash = hash;
  map->compare = compare;
  map->bucketCount = XP_HashBucketCount(hint);
  // Zeroed memory makes every bucket an empty chain, which the lookups below rely on.
  map->buckets = static_cast<XPHashMapEntry**>(std::calloc(map->bucketCount, sizeof(XPHashMapEntry*)));
  if (!map->buckets) {
    std::free(map);
    return nullptr;
  }
  return map;
}

// Returns 0 both for a new entry and for a replaced value, and -1 for a null map or failed
// allocation. A replacement keeps the key pointer stored first, so that key must stay alive, and
// it drops the old value without freeing it.
int XP_HashMapPut(XPHashMap* map, const void* key, void* value) {
  if (!map) return -1;
  // link points at the pointer that leads to the current entry. When the loop ends it is the null
  // at the end of the chain, or the empty bucket slot itself, so one assignment appends in both
  // cases.
  XPHashMapEntry** link = &map->buckets[map->hash(key) % map->bucketCount];
  for (; *link; link = &(*link)->next) {
    if (KeysEqual(map, (*link)->key, key)) {
      (*link)->value = value;
      return 0;
    }
  }
  auto* e = static_cast<XPHashMapEntry*>(std::malloc(sizeof(XPHashMapEntry)));
  if (!e) return -1;
  e->key = key;
  e->value = value;
  e->next = nullptr;
  *link = e;
  return 0;
}

// A stored null value comes back as null, not as defaultValue; a caller that must tell the two
// apart passes a default that is never stored.
void* XP_HashMapGet(XPHashMap* map, const void* key, void* defaultValue) {
  if (!map) return defaultValue;
  for (XPHashMapEntry* e = map->buckets[map->hash(key) % map->bucketCount]; e; e = e->next)
    if (KeysEqual(map, e->key, key)) return e->value;
  return defaultValue;
}

// Returns 1 when an entry was removed, 0 when the key is absent and -1 for a null map. Walking by
// link lets the head of a chain be unhooked like any other entry.
int XP_HashMapDelete(XPHashMap* map, const void* key) {
  if (!map) return -1;
  for (XPHashMapEntry** link = &map->buckets[map->hash(key) % map->bucketCount]; *link; link = &(*link)->next) {
    if (KeysEqual(map, (*link)->key, key)) {
      XPHashMapEntry* e = *link;
      *link = e->next;
      std::free(e);
      return 1;
    }
  }
  return 0;
}

// Visits by bucket, then by insertion order within a chain. The next pointer is read after the
// callback returns, so the callback must not delete the entry it was given.
void XP_HashMapEnumerate(XPHashMap* map, XPHashMapEnumerator callback, void* closure) {
  if (!map) return;
  for (uint32_t b = 0; b < map->bucketCount; ++b)
    for (XPHashMapEntry* e = map->buckets[b]; e; e = e->next)
      if (!callback(map, e->key, e->value, closure)) return;
}

// Removes each entry after its callback has seen it. The callback may release the key and value,
// since neither is read afterwards, but must leave the entry itself to this loop.
void XP_HashMapEnumerateRemove(XPHashMap* map, XPHashMapEnumerator callback, void* closure) {
  if (!map) return;
  for (uint32_t b = 0; b < map->bucketCount; ++b) {
    while (XPHashMapEntry* e = map->buckets[b]) {
      bool go_on = callback(map, e->key, e->value, closure);
      map->buckets[b] = e->next;
      std::free(e);
      // The entry that stops the walk is already gone by now; only the later ones stay.
      if (!go_on) return;
    }
  }
}

// Empties the map but keeps its bucket array, so it can be filled again.
void XP_HashMapClear(XPHashMap* map) {
  if (!map) return;
  for (uint32_t b = 0; b < map->bucketCount; ++b) {
    XPHashMapEntry* e = map->buckets[b];
    while (e) {
      XPHashMapEntry* next = e->next;
      std::free(e);
      e = next;
    }
    map->buckets[b] = nullptr;
  }
}

void XP_HashMapFree(XPHashMap* map) {
  if (!map) return;
  XP_HashMapClear(map);
  std::free(map->buckets);
  std::free(map);
}

XPSortedHashList* XP_SortedHashListCreate(uint32_t hint, XPHashFunction hash, XPCompareFunction compare) {
  auto* t = static_cast<XPSortedHashList*>(std::malloc(sizeof(XPSortedHashList)));
  if (!t) return nullptr;
  t->bucketCount = XP_HashBucketCount(hint);
  t->hash = hash;
  t->compare = compare;
  t->buckets = static_cast<XPObjectList**>(std::calloc(t->bucketCount, sizeof(XPObjectList*)));
  if (!t->buckets) {
    std::free(t);
    return nullptr;
  }
  return t;
}

// Returns 0 when added, XP_SORTED_HASH_DUPLICATE when an equal object is present, and -1 for a
// null table or failed allocation. Order holds within one bucket only, not across the table.
// Objects must not be null, because a null ends the walk.
int XP_SortedHashListAdd(XPSortedHashList* table, void* object) {
  if (!table) return -1;
  // A reference to the slot, so a list made below is stored in the table.
  XPObjectList*& bucket = table->buckets[table->hash(object) % table->bucketCount];
  if (!bucket) {
    bucket = XP_ListMake();
    if (!bucket) return -1;
  }
  XPObjectList* cursor = bucket;
  while (void* existing = XP_ListStepObject(&cursor)) {
    int c = table->compare(existing, object);
    if (c == 0) return XP_SORTED_HASH_DUPLICATE;
    // The first larger object marks the place: with 10, 20, 40 in the bucket, 30 passes 10 and 20
    // and goes in before 40.
    if (c > 0) {
      // The insertion reports nothing, so an unchanged length is the sign that its node could not
      // be allocated.
      int before = XP_ListLength(bucket);
      XP_ListInsertBefore(bucket, existing, object);
      return XP_ListLength(bucket) > before ? 0 : -1;
    }
  }
  // Nothing larger was found, so the object goes last. An unchanged last node means the allocation
  // failed.
  XPObjectList* last = bucket->prev;
  XP_ListPushBack(bucket, object);
  return bucket->prev != last ? 0 : -1;
}

// The key goes through the same hash and compare functions as the stored objects, so it must be
// readable by both in the same way.
void* XP_SortedHashListFind(XPSortedHashList* table, const void* key) {
  if (!table || !key) return nullptr;
  XPObjectList* cursor = table->buckets[table->hash(key) % table->bucketCount];
  if (!cursor) return nullptr;
  while (void* existing = XP_ListStepObject(&cursor)) {
    int c = table->compare(existing, key);
    if (c == 0) return existing;
    // The bucket is in ascending order, so nothing equal can follow a larger object.
    if (c > 0) return nullptr;
  }
  return nullptr;
}

// Returns the stored object, which may be a different pointer from the key, so that the caller can
// release it.
void* XP_SortedHashListRemove(XPSortedHashList* table, const void* key) {
  if (!table || !key) return nullptr;
  XPObjectList*& bucket = table->buckets[table->hash(key) % table->bucketCount];
  void* found = XP_SortedHashListFind(table, key);
  if (!found) return nullptr;
  XP_ListErase(bucket, found);
  // An emptied bucket returns to null, the state in which the next insertion makes a new list.
  if (!bucket->next) {
    XP_ListFree(bucket);
    bucket = nullptr;
  }
  return found;
}

void XP_SortedHashListFree(XPSortedHashList* table) {
  if (!table) return;
  for (uint32_t b = 0; b < table->bucketCount; ++b) XP_ListFree(table->buckets[b]);
  std::free(table->buckets);
  std::free(table);
}

// Shifts in four bits per character. For "ab", 0x61 becomes 0x610 + 0x62 = 0x672. Null hashes to
// 0, like the empty string.
uint32_t XP_HashStringPJW(const void* string) {
  if (!string) return 0;
  uint32_t h = 0;
  for (auto* p = static_cast<const unsigned char*>(string); *p; ++p) {
    h = (h << 4) + *p;
    // The top four bits are folded into bits 4 to 7 and then cleared, so the result stays below
    // 2^28.
    uint32_t g = h & 0xF0000000u;
    if (g) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  return h;
}

// Unsigned arithmetic wraps modulo 2^32 by design of the type. Starting from 1, "a" gives
// 1673936089 + 97 - 1673936067 = 119. Null and the empty string both give 1.
uint32_t XP_HashStringMul(const void* string) {
  uint32_t h = 1;
  if (!string) return h;
  for (auto* p = static_cast<const unsigned char*>(string); *p; ++p) h = h * 1673936089u + *p - 1673936067u;
  return h;
}
