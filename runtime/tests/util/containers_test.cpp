/*
 * Checks the runtime's object list, hash map, sorted hash list and block pool through return
 * values and, in places, their record fields. List objects are addresses inside one int array, so
 * a list can be compared as a vector of indexes. A constant hash sends every key to one bucket,
 * which makes chain order and collisions visible. The sorted hash list keeps object lists as
 * buckets, so the list functions inspect those too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/xp_hash.h"
#include "runtime/xp_list.h"
#include "runtime/xp_pool.h"

namespace {

int objs[8];
void* O(int i) { return &objs[i]; }

// The list itself is the first cursor, and each step moves only the local copy on. A null return
// ends the walk, so a stored null object would cut it short. Subtracting the array base turns an
// address back into its index.
std::vector<int> Contents(XPObjectList* list) {
  std::vector<int> out;
  XPObjectList* cursor = list;
  while (void* o = XP_ListStepObject(&cursor)) out.push_back(static_cast<int>(static_cast<int*>(o) - objs));
  return out;
}

// Positions count from 1, which leaves 0 free as the not-found answer of XP_ListIndexOf. Positions
// 0 and 4 lie just outside a list of three.
TEST(ObjectList, PositionsAndLookups) {
  XPObjectList* l = XP_ListMake();
  for (int i = 1; i <= 3; ++i) XP_ListPushBack(l, O(i));
  EXPECT_EQ(XP_ListNth(l, 0), nullptr);
  EXPECT_EQ(XP_ListNth(l, 1), O(1));
  EXPECT_EQ(XP_ListNth(l, 3), O(3));
  EXPECT_EQ(XP_ListNth(l, 4), nullptr);
  EXPECT_EQ(XP_ListIndexOf(l, O(2)), 2);
  EXPECT_EQ(XP_ListIndexOf(l, O(5)), 0);
  EXPECT_EQ(XP_ListLength(l), 3);
  EXPECT_EQ(XP_ListNodeOf(l, O(5)), nullptr);
  ASSERT_NE(XP_ListNodeOf(l, O(2)), nullptr);
  EXPECT_EQ(XP_ListNodeOf(l, O(2))->object, O(2));
  XP_ListFree(l);
}

// Neither object 7 nor null is in the list, so it grows as 1, then 1 2, then 1 2 3. Object 1 is
// present, so the last two inserts land beside it: 4 1 2 3, then 4 1 5 2 3.
TEST(ObjectList, InsertAroundMissingObjectAppends) {
  XPObjectList* l = XP_ListMake();
  XP_ListPushBack(l, O(1));
  XP_ListInsertBefore(l, O(7), O(2));
  XP_ListInsertAfter(l, nullptr, O(3));
  XP_ListInsertBefore(l, O(1), O(4));
  XP_ListInsertAfter(l, O(1), O(5));
  EXPECT_EQ(Contents(l), (std::vector<int>{4, 1, 5, 2, 3}));
  EXPECT_EQ(XP_ListLast(l), O(3));
  EXPECT_EQ(XP_ListFirst(l), O(4));
  XP_ListFree(l);
}

// Taking out the last object must reset both ends of the list, or the next push would join on to a
// node that is gone.
TEST(ObjectList, PopToEmptyAndReuse) {
  XPObjectList* l = XP_ListMake();
  XP_ListPushBack(l, O(1));
  EXPECT_EQ(XP_ListPopBack(l), O(1));
  EXPECT_EQ(XP_ListFirst(l), nullptr);
  EXPECT_EQ(XP_ListLast(l), nullptr);
  EXPECT_EQ(XP_ListPopFront(l), nullptr);
  XP_ListPushBack(l, O(2));
  XP_ListPushFront(l, O(3));
  EXPECT_EQ(Contents(l), (std::vector<int>{3, 2}));
  EXPECT_EQ(XP_ListErase(l, O(3)), 1);
  EXPECT_EQ(XP_ListErase(l, O(3)), 0);
  EXPECT_EQ(XP_ListPopFront(l), O(2));
  EXPECT_EQ(XP_ListLength(l), 0);
  XP_ListFree(l);
}

TEST(ObjectList, MoveFirstToEnd) {
  XPObjectList* l = XP_ListMake();
  XP_ListMoveFirstToEnd(l);  // empty: unchanged
  XP_ListPushBack(l, O(1));
  XP_ListMoveFirstToEnd(l);
  EXPECT_EQ(Contents(l), (std::vector<int>{1}));
  XP_ListPushBack(l, O(2));
  XP_ListPushBack(l, O(3));
  // 1 2 3 becomes 2 3 1. Popping down to null also shows that the moved node really ends the
  // chain.
  XP_ListMoveFirstToEnd(l);
  EXPECT_EQ(XP_ListPopFront(l), O(2));
  EXPECT_EQ(XP_ListPopFront(l), O(3));
  EXPECT_EQ(XP_ListPopFront(l), O(1));
  EXPECT_EQ(XP_ListPopFront(l), nullptr);
  XP_ListFree(l);
}

TEST(ObjectList, NullListIsHarmless) {
  XP_ListPushBack(nullptr, O(1));
  EXPECT_EQ(XP_ListPopFront(nullptr), nullptr);
  EXPECT_EQ(XP_ListLength(nullptr), 0);
  EXPECT_EQ(XP_ListIndexOf(nullptr, O(1)), 0);
  XP_ListFree(nullptr);
}

TEST(HashBuckets, PrimeSeries) {
  const struct {
    uint32_t hint, count;
  } cases[] = {{0, 59}, {59, 59}, {60, 71}, {14590, 14591}, {14591, 14591}, {14592, 14591}, {100000, 14591}};
  // A hint is raised to the next count in the series, which skips some primes: 60 gives 71, not
  // 61. Above 14591 the count stops growing, so larger hints mean longer chains.
  for (auto& c : cases) EXPECT_EQ(XP_HashBucketCount(c.hint), c.count) << c.hint;
}

TEST(StringHashes, KnownValues) {
  // Each step shifts the hash left by 4 bits and adds the character: 97, then 97 * 16 + 98 = 1650,
  // then 1650 * 16 + 99 = 26499.
  EXPECT_EQ(XP_HashStringPJW("abc"), 26499u);
  EXPECT_EQ(XP_HashStringPJW(nullptr), 0u);
  EXPECT_EQ(XP_HashStringMul(""), 1u);
  // Long strings exercise the high-bit folding of PJW.
  EXPECT_EQ(XP_HashStringPJW("abcdefghij") & 0xF0000000u, 0u);
  // One step from the start value 1 that the empty string shows: the two constants differ by 22,
  // so the result is 22 + 97 = 119.
  EXPECT_EQ(XP_HashStringMul("a"), 1u * 1673936089u + 'a' - 1673936067u);
}

// Compares content, so keys at different addresses can match. The sign also decides the order
// inside a sorted bucket.
int StrCmp(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
uint32_t ConstHash(const void*) { return 7; }  // everything in one bucket

TEST(HashMap, PutReplacesAndKeepsOneEntry) {
  XPHashMap* m = XP_HashMapCreate(10, XP_HashStringPJW, StrCmp);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->bucketCount, 59u);
  std::string k1 = "key", k2 = "key";  // equal keys, different pointers
  int v1 = 1, v2 = 2;
  EXPECT_EQ(XP_HashMapPut(m, k1.c_str(), &v1), 0);
  EXPECT_EQ(XP_HashMapPut(m, k2.c_str(), &v2), 0);
  EXPECT_EQ(XP_HashMapGet(m, "key", nullptr), &v2);
  int entries = 0;
  XP_HashMapEnumerate(
      m,
      [](XPHashMap*, const void* key, void*, void* closure) {
        ++*static_cast<int*>(closure);
        EXPECT_STREQ(static_cast<const char*>(key), "key");
        return true;
      },
      &entries);
  EXPECT_EQ(entries, 1);
  // The address of dflt marks a miss, which a null default could not tell from a stored null.
  int dflt = 0;
  EXPECT_EQ(XP_HashMapGet(m, "other", &dflt), &dflt);
  EXPECT_EQ(XP_HashMapDelete(m, "key"), 1);
  EXPECT_EQ(XP_HashMapDelete(m, "key"), 0);
  EXPECT_EQ(XP_HashMapDelete(nullptr, "key"), -1);
  EXPECT_EQ(XP_HashMapPut(nullptr, "key", &v1), -1);
  EXPECT_EQ(XP_HashMapGet(nullptr, "key", &dflt), &dflt);
  XP_HashMapFree(m);
}

TEST(HashMap, EnumerateOrderStopAndRemove) {
  XPHashMap* m = XP_HashMapCreate(0, ConstHash, StrCmp);
  const char* keys[] = {"a", "b", "c", "d"};
  for (const char* k : keys) XP_HashMapPut(m, k, const_cast<char*>(k));
  std::string seen;
  XP_HashMapEnumerate(
      m,
      [](XPHashMap*, const void* key, void*, void* c) {
        *static_cast<std::string*>(c) += static_cast<const char*>(key);
        return true;
      },
      &seen);
  EXPECT_EQ(seen, "abcd");  // chain order is insertion order
  seen.clear();
  // Stops on "b"; "a" and "b" are both removed, "c" and "d" stay.
  XP_HashMapEnumerateRemove(
      m,
      [](XPHashMap*, const void* key, void*, void* c) {
        *static_cast<std::string*>(c) += static_cast<const char*>(key);
        return std::strcmp(static_cast<const char*>(key), "b") != 0;
      },
      &seen);
  EXPECT_EQ(seen, "ab");
  EXPECT_EQ(XP_HashMapGet(m, "a", nullptr), nullptr);
  EXPECT_EQ(XP_HashMapGet(m, "b", nullptr), nullptr);
  EXPECT_STREQ(static_cast<char*>(XP_HashMapGet(m, "c", nullptr)), "c");
  XP_HashMapClear(m);
  EXPECT_EQ(XP_HashMapGet(m, "d", nullptr), nullptr);
  XP_HashMapFree(m);
}

TEST(SortedHashList, OrderDuplicatesAndEmptiedBucket) {
  XPSortedHashList* t = XP_SortedHashListCreate(1, ConstHash, StrCmp);
  char c[] = "c", a[] = "a", b[] = "b", a2[] = "a";
  EXPECT_EQ(XP_SortedHashListAdd(t, c), 0);
  EXPECT_EQ(XP_SortedHashListAdd(t, a), 0);
  EXPECT_EQ(XP_SortedHashListAdd(t, b), 0);
  // Equal text is a duplicate even in another array. The refused object leaves the first one in
  // place, as the find with a2 shows below.
  EXPECT_EQ(XP_SortedHashListAdd(t, a2), XP_SORTED_HASH_DUPLICATE);
  // The slot is the hash, here 7, modulo the bucket count. Don't use this pointer after the last
  // removal, which clears the slot.
  XPObjectList* bucket = t->buckets[7 % t->bucketCount];
  ASSERT_NE(bucket, nullptr);
  EXPECT_EQ(XP_ListLength(bucket), 3);
  EXPECT_STREQ(static_cast<char*>(XP_ListNth(bucket, 1)), "a");
  EXPECT_STREQ(static_cast<char*>(XP_ListNth(bucket, 3)), "c");
  EXPECT_EQ(XP_SortedHashListFind(t, a2), a);
  EXPECT_EQ(XP_SortedHashListFind(t, "bb"), nullptr);
  EXPECT_EQ(XP_SortedHashListRemove(t, "b"), b);
  EXPECT_EQ(XP_SortedHashListRemove(t, "a"), a);
  EXPECT_EQ(XP_SortedHashListRemove(t, "c"), c);
  EXPECT_EQ(t->buckets[7 % t->bucketCount], nullptr);  // emptied bucket cleared
  EXPECT_EQ(XP_SortedHashListAdd(t, b), 0);
  EXPECT_EQ(XP_SortedHashListFind(t, "b"), b);
  EXPECT_EQ(XP_SortedHashListAdd(nullptr, b), -1);
  EXPECT_EQ(XP_SortedHashListRemove(t, nullptr), nullptr);
  XP_SortedHashListFree(t);
}

TEST(BlockPool, RoundsToWordsAndFillsChunks) {
  XPBlockPool pool;
  XP_BlockPoolInit(&pool, 5);
  EXPECT_EQ(pool.blockSize, 8u);
  std::vector<char*> blocks;
  std::set<char*> distinct;
  for (int i = 0; i < 511; ++i) {
    char* b = static_cast<char*>(XP_BlockPoolAlloc(&pool));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
    blocks.push_back(b);
    distinct.insert(b);
  }
  EXPECT_EQ(distinct.size(), 511u);
  // 511 blocks of 8 bytes fill one chunk exactly; they are contiguous.
  EXPECT_EQ(blocks.back() - blocks.front(), 510 * 8);
  EXPECT_EQ(pool.next, nullptr);
  void* first_chunk = pool.chunks;
  char* extra = static_cast<char*>(XP_BlockPoolAlloc(&pool));
  EXPECT_NE(pool.chunks, first_chunk);  // the 512th block starts a new chunk
  EXPECT_EQ(pool.handedOut, 512u);
  XP_BlockPoolFree(&pool, extra);
  EXPECT_EQ(XP_BlockPoolAlloc(&pool), extra);  // the free list comes first
  // With extra back, 511 blocks are still out and nothing is released. The loop brings the count
  // to 0, and only that last free drops the chunks.
  XP_BlockPoolFree(&pool, extra);
  for (char* b : blocks) XP_BlockPoolFree(&pool, b);
  // The last free released everything: the record is as after init.
  EXPECT_EQ(pool.handedOut, 0u);
  EXPECT_EQ(pool.chunks, nullptr);
  EXPECT_EQ(pool.freeList, nullptr);
  EXPECT_EQ(pool.blockSize, 8u);
  EXPECT_NE(XP_BlockPoolAlloc(&pool), nullptr);
  EXPECT_NE(pool.chunks, nullptr);
  XP_BlockPoolReleaseAll(&pool);
  EXPECT_EQ(pool.chunks, nullptr);
}

TEST(BlockPool, LargeBlocksAndZeroing) {
  XPBlockPool pool;
  XP_BlockPoolInit(&pool, 5000);  // bigger than a chunk: one block per chunk
  char* a = static_cast<char*>(XP_BlockPoolAllocZero(&pool));
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(a[i], 0);
  std::memset(a, 0x5A, 5000);
  char* b = static_cast<char*>(XP_BlockPoolAllocZero(&pool));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[4999], 0);
  // Block a is still out, so the pool keeps its chunks and b goes to the free list. Were b the
  // only block, this free would release everything and the same address could not be expected
  // next.
  XP_BlockPoolFree(&pool, b);
  char* c = static_cast<char*>(XP_BlockPoolAllocZero(&pool));
  EXPECT_EQ(c, b);
  EXPECT_EQ(c[0], 0);  // the link word was cleared too
  XP_BlockPoolReleaseAll(&pool);
}

}  // namespace
