// XPHashMap (chained map from keys to values) and XPSortedHashList (buckets
// of object lists kept in compare order, duplicates refused). Neither owns
// keys, values or objects, neither grows, neither locks.
#pragma once

#include <cstdint>

#include "runtime/xp_list.h"

using XPHashFunction = uint32_t (*)(const void* key);
// 0 when the two keys are equal; for sorted lists also the order.
using XPCompareFunction = int (*)(const void* a, const void* b);

struct XPHashMapEntry {
  const void* key;
  void* value;
  XPHashMapEntry* next;
};

struct XPHashMap {
  XPHashFunction hash;
  XPCompareFunction compare;
  uint32_t bucketCount;
  XPHashMapEntry** buckets;
};

// Returns false to stop the walk.
using XPHashMapEnumerator = bool (*)(XPHashMap* map, const void* key, void* value, void* closure);

uint32_t XP_HashBucketCount(uint32_t hint);

XPHashMap* XP_HashMapCreate(uint32_t hint, XPHashFunction hash, XPCompareFunction compare);
int XP_HashMapPut(XPHashMap* map, const void* key, void* value);
void* XP_HashMapGet(XPHashMap* map, const void* key, void* defaultValue);
int XP_HashMapDelete(XPHashMap* map, const void* key);
void XP_HashMapEnumerate(XPHashMap* map, XPHashMapEnumerator callback, void* closure);
void XP_HashMapEnumerateRemove(XPHashMap* map, XPHashMapEnumerator callback, void* closure);
void XP_HashMapClear(XPHashMap* map);
void XP_HashMapFree(XPHashMap* map);

struct XPSortedHashList {
  XPObjectList** buckets;  // a bucket's list is made on its first insertion
  uint32_t bucketCount;
  XPHashFunction hash;
  XPCompareFunction compare;
};

constexpr int XP_SORTED_HASH_DUPLICATE = -99;

XPSortedHashList* XP_SortedHashListCreate(uint32_t hint, XPHashFunction hash, XPCompareFunction compare);
int XP_SortedHashListAdd(XPSortedHashList* table, void* object);
void* XP_SortedHashListFind(XPSortedHashList* table, const void* key);
void* XP_SortedHashListRemove(XPSortedHashList* table, const void* key);
void XP_SortedHashListFree(XPSortedHashList* table);

uint32_t XP_HashStringPJW(const void* string);
uint32_t XP_HashStringMul(const void* string);
