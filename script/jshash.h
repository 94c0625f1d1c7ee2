// Internal header of the script engine: the chained hash table under atoms,
// scope symbol tables and the byte-form cache. Buckets keep their entries in
// most-recently-found order; callers own entry allocation through the
// allocator operations, so entries can be larger records (atoms, symbols)
// that begin with a ScriptHashEntry.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptHashEntry {
    ScriptHashEntry* next;
    uint32_t keyHash;
    uintptr_t key;
    void* value;
};

using ScriptHashFun = uint32_t (*)(uintptr_t key);
using ScriptHashCompare = bool (*)(uintptr_t a, uintptr_t b);

enum { SCRIPT_HASH_FREE_VALUE = 0, SCRIPT_HASH_FREE_ENTRY = 1 };

struct ScriptHashAllocOps {
    void* (*allocTable)(void* priv, size_t size);
    void (*freeTable)(void* priv, void* item);
    ScriptHashEntry* (*allocEntry)(void* priv, uintptr_t key);
    void (*freeEntry)(void* priv, ScriptHashEntry* he, unsigned flag);
};

struct ScriptHashTable {
    ScriptHashEntry** buckets;
    uint32_t nentries;
    uint32_t shift;  // 32 - log2(bucket count)
    ScriptHashFun keyHash;
    ScriptHashCompare keyCompare;
    const ScriptHashAllocOps* ops;
    void* priv;
};

// Enumerator results, or-ed.
enum { SCRIPT_HASH_NEXT = 0, SCRIPT_HASH_STOP = 1, SCRIPT_HASH_REMOVE = 2 };
using ScriptHashEnumerator = int (*)(ScriptHashEntry* he, int index, void* arg);

// Null ops give malloc'd tables and plain entries.
ScriptHashTable* js_NewHashTable(uint32_t sizeHint, ScriptHashFun keyHash, ScriptHashCompare keyCompare,
                                 const ScriptHashAllocOps* ops, void* priv);
void js_HashTableDestroy(ScriptHashTable* ht);
ScriptHashEntry** js_HashTableRawLookup(ScriptHashTable* ht, uint32_t keyHash, uintptr_t key);
ScriptHashEntry* js_HashTableRawAdd(ScriptHashTable* ht, ScriptHashEntry** hep, uint32_t keyHash, uintptr_t key,
                                    void* value);
void js_HashTableRawRemove(ScriptHashTable* ht, ScriptHashEntry** hep, ScriptHashEntry* he);
ScriptHashEntry* js_HashTableAdd(ScriptHashTable* ht, uintptr_t key, void* value);
bool js_HashTableRemove(ScriptHashTable* ht, uintptr_t key);
ScriptHashEntry* js_HashTableLookup(ScriptHashTable* ht, uintptr_t key);
int js_HashTableEnumerate(ScriptHashTable* ht, ScriptHashEnumerator f, void* arg);

bool js_IdentityCompare(uintptr_t a, uintptr_t b);
