// RtHashTable: sizing, growth and shrink points, move-to-front, value
// replacement through the allocator operations, and walks that remove.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime/rthash.h"

namespace {

// Keys here are small integers dressed as pointers, so the hash is the integer itself, narrowed to
// the hash type. Nothing is dereferenced.
RtHashNumber IntHash(const void* key) { return static_cast<RtHashNumber>(reinterpret_cast<uintptr_t>(key)); }
// Every key in one chain, to look at chain order.
RtHashNumber SameHash(const void*) { return 7; }
void* Key(uintptr_t i) { return reinterpret_cast<void*>(i); }

// Values are compared by identity as well as keys, and the null operations leave allocation to the
// table's defaults.
RtHashTable* NewIntTable(uint32_t hint = 0) {
  return PR_HashTableCreate(hint, IntHash, PR_SameKey, PR_SameKey, nullptr, nullptr);
}

// The hint is rounded up to a power of two with a floor of 16: 17 gives 32, 1024 stays as it is,
// and 1025 gives 2048.
TEST(HashTable, CreateSizesFromHint) {
  const struct {
    uint32_t hint, buckets;
  } cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {1000, 1024}, {1024, 1024}, {1025, 2048}};
  for (const auto& c : cases) {
    RtHashTable* ht = NewIntTable(c.hint);
    ASSERT_NE(nullptr, ht);
    EXPECT_EQ(c.buckets, PR_HashTableBuckets(ht)) << c.hint;
    PR_HashTableFree(ht);
  }
}

TEST(HashTable, GrowsAtSevenEighthsAndShrinksBelowAQuarter) {
  RtHashTable* ht = NewIntTable();
  // Seven eighths of 16 is 14, so fourteen entries still fit; the next insert finds the limit
  // reached and doubles the buckets.
  for (uintptr_t i = 1; i <= 14; ++i) ASSERT_NE(nullptr, PR_HashTableInsert(ht, Key(i), Key(i)));
  EXPECT_EQ(16u, PR_HashTableBuckets(ht));
  PR_HashTableInsert(ht, Key(15), Key(15));  // the 15th entry
  EXPECT_EQ(32u, PR_HashTableBuckets(ht));
  for (uintptr_t i = 16; i <= 50; ++i) PR_HashTableInsert(ht, Key(i), Key(i));
  EXPECT_EQ(64u, PR_HashTableBuckets(ht));  // 28 reached at 29, 56 not yet
  EXPECT_EQ(50u, ht->nentries);

  // The highest key still present. Keys go in as 1 to 50 and come out from the top, so each erase
  // must find its entry and return 1.
  uintptr_t next = 50;
  while (ht->nentries > 16) ASSERT_EQ(1, PR_HashTableErase(ht, Key(next--)));
  EXPECT_EQ(64u, PR_HashTableBuckets(ht));
  // Key 16 goes here. Sixteen entries were exactly a quarter of 64 and kept the size; fifteen fall
  // below it and halve the table.
  ASSERT_EQ(1, PR_HashTableErase(ht, Key(next--)));  // 15 < 64 / 4
  EXPECT_EQ(32u, PR_HashTableBuckets(ht));
  while (ht->nentries) ASSERT_EQ(1, PR_HashTableErase(ht, Key(next--)));
  EXPECT_EQ(16u, PR_HashTableBuckets(ht));  // never below 16
  EXPECT_EQ(0, PR_HashTableErase(ht, Key(1)));
  for (uintptr_t i = 1; i <= 50; ++i) EXPECT_EQ(nullptr, PR_HashTableFind(ht, Key(i)));
  PR_HashTableFree(ht);
}

TEST(HashTable, EntriesSurviveResizes) {
  RtHashTable* ht = PR_HashTableCreate(0, PR_StringHash, PR_StringEqual, PR_SameKey, nullptr, nullptr);
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back("key" + std::to_string(i * 7919));
  // The table holds pointers into the strings, so the vector must be complete before the first
  // insert; a later reallocation would move the strings and leave those pointers dangling.
  for (auto& k : keys) PR_HashTableInsert(ht, k.c_str(), &k);
  for (auto& k : keys) {
    std::string probe = k;  // an equal string at another address
    EXPECT_EQ(&k, PR_HashTableFind(ht, probe.c_str()));
  }
  // Even indexes go and odd ones stay, so the next loop checks that an erase removes its own key
  // and leaves the others reachable.
  for (size_t i = 0; i < keys.size(); i += 2) PR_HashTableErase(ht, keys[i].c_str());
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(i % 2 ? &keys[i] : nullptr, PR_HashTableFind(ht, keys[i].c_str()));
  EXPECT_EQ(nullptr, PR_HashTableFind(nullptr, "x"));
  PR_HashTableFree(ht);
}

TEST(HashTable, ProbeMovesAMatchToTheFrontOfItsChain) {
  RtHashTable* ht = PR_HashTableCreate(0, SameHash, PR_SameKey, PR_SameKey, nullptr, nullptr);
  for (uintptr_t i = 1; i <= 4; ++i) PR_HashTableInsert(ht, Key(i), nullptr);
  // The hash passed in must be the 7 that SameHash returns, or the probe would look in another
  // chain. Key 1 is already first, so this probe leaves the order alone.
  RtHashEntry** head = PR_HashTableProbe(ht, 7, Key(1));
  // New entries go to the end of the chain: 1 2 3 4.
  EXPECT_EQ(Key(1), (*head)->key);
  EXPECT_EQ(Key(4), (*head)->next->next->next->key);
  RtHashEntry** hep = PR_HashTableProbe(ht, 7, Key(4));
  // A probe returns the address of the link that leads to the match. Once key 4 has moved to the
  // front, that link is the bucket's own head, the same address as before.
  EXPECT_EQ(head, hep);
  EXPECT_EQ(Key(4), (*hep)->key);  // found first the second time
  EXPECT_EQ(Key(1), (*hep)->next->key);
  // A miss still returns a valid link, one that holds null, so the result may be dereferenced
  // without a check.
  RtHashEntry** miss = PR_HashTableProbe(ht, 7, Key(99));
  EXPECT_EQ(nullptr, *miss);
  PR_HashTableFree(ht);
}

// Allocator operations that record what they are asked to do.
struct Recorder {
  int tables = 0, entries = 0, freedEntries = 0, freedValues = 0, freedTables = 0;
};
void* RecAllocTable(void* a, size_t size) {
  static_cast<Recorder*>(a)->tables++;
  return malloc(size);
}
void RecFreeTable(void* a, void* mem) {
  static_cast<Recorder*>(a)->freedTables++;
  free(mem);
}
// Returns raw memory and ignores the key; filling in the fields is left to the table.
RtHashEntry* RecAllocEntry(void* a, const void*) {
  static_cast<Recorder*>(a)->entries++;
  return static_cast<RtHashEntry*>(malloc(sizeof(RtHashEntry)));
}
// The last argument tells two cases apart: the whole entry is going away, or only its value is
// being replaced. In the second case the entry stays linked, so it must not be freed.
void RecFreeEntry(void* a, RtHashEntry* he, unsigned whole) {
  auto* r = static_cast<Recorder*>(a);
  if (whole == RT_HASH_FREE_ENTRY) {
    r->freedEntries++;
    free(he);
  } else {
    r->freedValues++;
  }
}
const RtHashAllocOps kRecOps = {RecAllocTable, RecFreeTable, RecAllocEntry, RecFreeEntry};

// A null on either side counts as unequal, even against another null, which also keeps std::string
// from being built from a null pointer.
int StringValuesEqual(const void* a, const void* b) {
  return a && b && std::string(static_cast<const char*>(a)) == static_cast<const char*>(b);
}

TEST(HashTable, InsertReplacesValuesThroughTheAllocator) {
  Recorder rec;
  RtHashTable* ht = PR_HashTableCreate(0, IntHash, PR_SameKey, StringValuesEqual, &kRecOps, &rec);
  EXPECT_EQ(2, rec.tables);  // header and buckets
  char v1[] = "one", v1b[] = "one", v2[] = "two";
  RtHashEntry* e = PR_HashTableInsert(ht, Key(1), v1);
  // v1b has the same text at another address, so the entry must keep the pointer it was first
  // given, v1.
  EXPECT_EQ(e, PR_HashTableInsert(ht, Key(1), v1b));  // equal value: unchanged
  EXPECT_EQ(v1, e->value);
  EXPECT_EQ(0, rec.freedValues);
  EXPECT_EQ(e, PR_HashTableInsert(ht, Key(1), v2));
  EXPECT_EQ(v2, e->value);
  EXPECT_EQ(1, rec.freedValues);
  EXPECT_EQ(1, rec.entries);
  PR_HashTableInsert(ht, Key(2), nullptr);
  PR_HashTableInsert(ht, Key(2), v1);  // a null old value is not freed
  EXPECT_EQ(1, rec.freedValues);
  PR_HashTableFree(ht);
  // Keys 1 and 2 each held one entry, and the header and bucket array make the two tables.
  EXPECT_EQ(2, rec.freedEntries);
  EXPECT_EQ(2, rec.freedTables);
}

RtHashEntry* FailingAllocEntry(void*, const void*) { return nullptr; }
// Table allocations still succeed, so creation works and only the insert meets the failure.
const RtHashAllocOps kNoEntries = {RecAllocTable, RecFreeTable, FailingAllocEntry, RecFreeEntry};

TEST(HashTable, AllocationFailureLeavesTheTableAsItWas) {
  Recorder rec;
  RtHashTable* ht = PR_HashTableCreate(0, IntHash, PR_SameKey, PR_SameKey, &kNoEntries, &rec);
  EXPECT_EQ(nullptr, PR_HashTableInsert(ht, Key(1), Key(1)));
  EXPECT_EQ(0u, ht->nentries);
  EXPECT_EQ(nullptr, PR_HashTableFind(ht, Key(1)));
  PR_HashTableFree(ht);
}

TEST(HashTable, WalkRemovingEverythingShrinksStepByStep) {
  RtHashTable* ht = NewIntTable();
  for (uintptr_t i = 1; i <= 200; ++i) PR_HashTableInsert(ht, Key(i), Key(i));
  EXPECT_EQ(256u, PR_HashTableBuckets(ht));
  std::set<uintptr_t> seen;
  int calls = PR_HashTableWalk(
      ht,
      [](RtHashEntry* he, int index, void* arg) {
        auto* s = static_cast<std::set<uintptr_t>*>(arg);
        // The index counts entries visited before this one, which equals the set's size as long as
        // no entry is visited twice.
        EXPECT_EQ(static_cast<int>(s->size()), index);
        s->insert(reinterpret_cast<uintptr_t>(he->key));
        return static_cast<int>(RT_HASH_REMOVE);
      },
      &seen);
  EXPECT_EQ(200, calls);
  EXPECT_EQ(200u, seen.size());
  EXPECT_EQ(0u, ht->nentries);
  // One halving would leave 128 buckets; getting from 256 to 16 takes four.
  EXPECT_EQ(16u, PR_HashTableBuckets(ht));
  PR_HashTableFree(ht);
}

TEST(HashTable, WalkStopsAndUnlinks) {
  RtHashTable* ht = NewIntTable();
  for (uintptr_t i = 1; i <= 10; ++i) PR_HashTableInsert(ht, Key(i), Key(i));
  // Returning 1 ends the walk, and the stopping call is counted too: indexes 0, 1 and 2 make three
  // calls.
  int calls = PR_HashTableWalk(
      ht, [](RtHashEntry*, int index, void*) { return index == 2 ? 1 : 0; }, nullptr);
  EXPECT_EQ(3, calls);

  // Unlink leaves the entry to the caller and the count as it was.
  std::vector<RtHashEntry*> taken;
  calls = PR_HashTableWalk(
      ht,
      [](RtHashEntry* he, int, void* arg) {
        if (reinterpret_cast<uintptr_t>(he->key) % 2) return 0;
        static_cast<std::vector<RtHashEntry*>*>(arg)->push_back(he);
        return static_cast<int>(RT_HASH_UNLINK);
      },
      &taken);
  // Unlinking does not end the walk, so the odd keys and the unlinked even ones are all counted.
  EXPECT_EQ(10, calls);
  EXPECT_EQ(5u, taken.size());
  EXPECT_EQ(10u, ht->nentries);
  EXPECT_EQ(nullptr, PR_HashTableFind(ht, Key(2)));
  EXPECT_EQ(Key(3), PR_HashTableFind(ht, Key(3)));
  for (RtHashEntry* he : taken) free(he);
  // The five unlinked entries are still in the count, so it is corrected by hand from 10 to 5
  // before the table is freed.
  ht->nentries -= 5;
  PR_HashTableFree(ht);
}

TEST(HashTable, StringHashAndEquality) {
  EXPECT_EQ(0u, PR_StringHash(""));
  EXPECT_EQ(static_cast<RtHashNumber>('a'), PR_StringHash("a"));
  // Each step shifts the hash by four bits and mixes in the next character: 0x61 becomes 0x610,
  // and with 0x62 that gives 0x672.
  EXPECT_EQ(((static_cast<RtHashNumber>('a') << 4) ^ 'b'), PR_StringHash("ab"));
  // Bits that leave the top come back at the bottom.
  RtHashNumber h = 0;
  for (const char* s = "a long key that wraps"; *s; ++s) h = (h >> 28) ^ (h << 4) ^ static_cast<unsigned char>(*s);
  EXPECT_EQ(h, PR_StringHash("a long key that wraps"));
  EXPECT_TRUE(PR_StringEqual("x", std::string("x").c_str()));
  EXPECT_FALSE(PR_StringEqual("x", "y"));
  // Equal text at different addresses is a different key here, because PR_SameKey compares the
  // pointers alone.
  EXPECT_FALSE(PR_SameKey("x", std::string("x").c_str()));
}

}  // namespace
