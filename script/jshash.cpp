// The engine's chained hash table (see jshash.h).
#include "script/jshash.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps entries in singly linked bucket chains and gets the table, bucket array and entries from
// the allocator operations, or from malloc when none are given. The keyed calls hash the key once,
// then work through a raw lookup that yields the link pointing at the entry, or the null link
// ending its chain. Insertion and removal rewrite that link in place, so nothing may alter the
// table between lookup and use. Insertion doubles the bucket array when entries equal buckets;
// removal never shrinks it.
constexpr uint32_t kGolden = 0x9E3779B9u;
// At least 16 buckets, which also keeps the shift at 28 or less; shifting a 32-bit value by 32
// would be undefined.
constexpr uint32_t kMinBits = 4;

void* defaultAllocTable(void*, size_t size) { return std::malloc(size); }
void defaultFreeTable(void*, void* item) { std::free(item); }
ScriptHashEntry* defaultAllocEntry(void*, uintptr_t) {
    return static_cast<ScriptHashEntry*>(std::malloc(sizeof(ScriptHashEntry)));
}
void defaultFreeEntry(void*, ScriptHashEntry* he, unsigned flag) {
    if (flag == SCRIPT_HASH_FREE_ENTRY)
        std::free(he);
}
const ScriptHashAllocOps kDefaultOps = {defaultAllocTable, defaultFreeTable, defaultAllocEntry, defaultFreeEntry};

// The top bits of the product choose the bucket: with 16 buckets the shift is 28, so hash 1 gives
// 0x9E3779B9 >> 28 = 9.
inline uint32_t bucketOf(const ScriptHashTable* ht, uint32_t keyHash) { return (keyHash * kGolden) >> ht->shift; }
inline uint32_t bucketCount(const ScriptHashTable* ht) { return uint32_t(1) << (32 - ht->shift); }

// Relinks the existing entries by their stored hashes, so no key is hashed again and no entry
// moves in memory. On failure the old table is untouched.
bool resize(ScriptHashTable* ht, uint32_t newBits) {
    uint32_t n = uint32_t(1) << newBits;
    auto** nb = static_cast<ScriptHashEntry**>(ht->ops->allocTable(ht->priv, n * sizeof(ScriptHashEntry*)));
    if (!nb)
        return false;
    std::memset(nb, 0, n * sizeof(ScriptHashEntry*));
    uint32_t old = bucketCount(ht);
    ScriptHashEntry** ob = ht->buckets;
    ht->buckets = nb;
    ht->shift = 32 - newBits;
    for (uint32_t i = 0; i < old; ++i) {
        for (ScriptHashEntry* he = ob[i]; he;) {
            ScriptHashEntry* next = he->next;
            ScriptHashEntry** hep = &nb[bucketOf(ht, he->keyHash)];
            he->next = *hep;
            *hep = he;
            he = next;
        }
    }
    ht->ops->freeTable(ht->priv, ob);
    return true;
}

}  // namespace

bool js_IdentityCompare(uintptr_t a, uintptr_t b) { return a == b; }

ScriptHashTable* js_NewHashTable(uint32_t sizeHint, ScriptHashFun keyHash, ScriptHashCompare keyCompare,
                                 const ScriptHashAllocOps* ops, void* priv) {
    if (!ops)
        ops = &kDefaultOps;
    // Rounds the hint up to a power of two: 100 gives 7 bits, 128 buckets; 0 gives 16. Hints stop
    // counting at 2^24 buckets, though growth may go further.
    uint32_t bits = kMinBits;
    while (bits < 24 && (uint32_t(1) << bits) < sizeHint)
        ++bits;
    auto* ht = static_cast<ScriptHashTable*>(ops->allocTable(priv, sizeof(ScriptHashTable)));
    if (!ht)
        return nullptr;
    size_t n = size_t(1) << bits;
    ht->buckets = static_cast<ScriptHashEntry**>(ops->allocTable(priv, n * sizeof(ScriptHashEntry*)));
    if (!ht->buckets) {
        ops->freeTable(priv, ht);
        return nullptr;
    }
    std::memset(ht->buckets, 0, n * sizeof(ScriptHashEntry*));
    ht->nentries = 0;
    ht->shift = 32 - bits;
    ht->keyHash = keyHash;
    ht->keyCompare = keyCompare;
    ht->ops = ops;
    ht->priv = priv;
    return ht;
}

void js_HashTableDestroy(ScriptHashTable* ht) {
    if (!ht)
        return;
    const ScriptHashAllocOps* ops = ht->ops;
    void* priv = ht->priv;
    uint32_t n = bucketCount(ht);
    for (uint32_t i = 0; i < n; ++i) {
        ScriptHashEntry* he = ht->buckets[i];
        ht->buckets[i] = nullptr;
        while (he) {
            ScriptHashEntry* next = he->next;
            ops->freeEntry(priv, he, SCRIPT_HASH_FREE_ENTRY);
            he = next;
        }
    }
    ops->freeTable(priv, ht->buckets);
    ops->freeTable(priv, ht);
}

// A hit moves to the front of its bucket, so even a lookup makes links obtained earlier stale.
ScriptHashEntry** js_HashTableRawLookup(ScriptHashTable* ht, uint32_t keyHash, uintptr_t key) {
    ScriptHashEntry** head = &ht->buckets[bucketOf(ht, keyHash)];
    ScriptHashEntry** hep = head;
    ScriptHashEntry* he;
    while ((he = *hep) != nullptr) {
        if (he->keyHash == keyHash && ht->keyCompare(key, he->key)) {
            if (hep != head) {  // move to front of the bucket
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

ScriptHashEntry* js_HashTableRawAdd(ScriptHashTable* ht, ScriptHashEntry** hep, uint32_t keyHash, uintptr_t key,
                                    void* value) {
    uint32_t bits = 32 - ht->shift;
    if (ht->nentries >= bucketCount(ht) && bits < 30) {
        // The old link may lie in the freed bucket array, so it is looked up again. If growing
        // fails, the entry still goes in and chains just get longer.
        if (resize(ht, bits + 1))
            hep = js_HashTableRawLookup(ht, keyHash, key);
    }
    ScriptHashEntry* he = ht->ops->allocEntry(ht->priv, key);
    if (!he)
        return nullptr;
    he->keyHash = keyHash;
    he->key = key;
    he->value = value;
    he->next = *hep;
    *hep = he;
    ht->nentries++;
    return he;
}

void js_HashTableRawRemove(ScriptHashTable* ht, ScriptHashEntry** hep, ScriptHashEntry* he) {
    *hep = he->next;
    // The entry must be unlinked first, since its next pointer is gone once freed.
    ht->ops->freeEntry(ht->priv, he, SCRIPT_HASH_FREE_ENTRY);
    ht->nentries--;
}

ScriptHashEntry* js_HashTableAdd(ScriptHashTable* ht, uintptr_t key, void* value) {
    uint32_t h = ht->keyHash(key);
    ScriptHashEntry** hep = js_HashTableRawLookup(ht, h, key);
    if (ScriptHashEntry* he = *hep) {
        // An existing key keeps its entry; the old value is overwritten without being released.
        he->value = value;
        return he;
    }
    return js_HashTableRawAdd(ht, hep, h, key, value);
}

bool js_HashTableRemove(ScriptHashTable* ht, uintptr_t key) {
    uint32_t h = ht->keyHash(key);
    ScriptHashEntry** hep = js_HashTableRawLookup(ht, h, key);
    ScriptHashEntry* he = *hep;
    if (!he)
        return false;
    js_HashTableRawRemove(ht, hep, he);
    return true;
}

ScriptHashEntry* js_HashTableLookup(ScriptHashTable* ht, uintptr_t key) {
    return *js_HashTableRawLookup(ht, ht->keyHash(key), key);
}

// Returns how many entries were visited, removed ones included. The callback must not look up or
// add in this table: either can relink the chain being walked.
int js_HashTableEnumerate(ScriptHashTable* ht, ScriptHashEnumerator f, void* arg) {
    int n = 0;
    uint32_t nb = bucketCount(ht);
    for (uint32_t i = 0; i < nb; ++i) {
        ScriptHashEntry** hep = &ht->buckets[i];
        ScriptHashEntry* he;
        while ((he = *hep) != nullptr) {
            int rv = f(he, n++, arg);
            // After a removal the same link already holds the following entry, so it does not
            // advance. Removal comes before the stop test, so a result of 3 does both.
            if (rv & SCRIPT_HASH_REMOVE)
                js_HashTableRawRemove(ht, hep, he);
            else
                hep = &he->next;
            if (rv & SCRIPT_HASH_STOP)
                return n;
        }
    }
    return n;
}
