// The collector (see jsgc.h).
//
// Things and flags are carved in lockstep, so the n-th thing chunk pairs
// with the n-th flag chunk. Beside the pools the collector keeps an index of
// chunk pairs sorted by address, which finds a thing's flag byte in
// logarithmic time, and an explicit mark stack.
#include "script/jsgc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "script/jsarena.h"
#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsfun.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsscope.h"
#include "script/jsscript.h"
#include "script/jsstr.h"

// Ties one chunk of things to the chunk holding their flag bytes: flags[i] describes the thing at
// base + i * SCRIPT_THING_SIZE. js_NewThing registers a pair when it carves a chunk's first thing,
// marking and sweeping find flag bytes through it, and js_Collect frees both chunks together,
// because the pairing holds only while the two pools advance in step.
struct ScriptChunkPair {
  uintptr_t base;  // first thing
  ArenaChunk* things;
  ArenaChunk* flagChunk;
  uint8_t* flags;  // flag of the first thing
};

struct ScriptMarkStack {
  std::vector<ScriptChunkPair> chunks;  // sorted by base
  std::vector<ScriptObject*> stack;
  // Set while the outermost drain runs; a nested js_MarkThing then just leaves its object on the
  // stack, which keeps marking from recursing down long object chains.
  bool draining = false;
  // Some object was marked but couldn't be pushed, so its children may still be unmarked; drain
  // has to rescan before a sweep can rely on the marks.
  bool overflowed = false;
};

namespace {

// Laid over a free thing's own memory, so the free list costs no extra storage. Carrying flagp
// along spares the allocator a chunk lookup when it pops the entry.
struct FreeThing {
  FreeThing* next;
  uint8_t* flagp;
};

// The things a sweep will finalize, one bit each, per chunk that has any:
// a record per dead thing would cost more than the things themselves.
struct SweepChunk {
  // base and flags are copied from the pair, not reached through a pointer into the index, so a
  // record still holds if the index vector moves its elements.
  uintptr_t base;
  uint8_t* flags;
  uint32_t n;
  uint64_t dead[SCRIPT_THINGS_PER_CHUNK / 64];
};

using Finalizer = void (*)(ScriptContext* cx, void* thing);

// Multiplying a byte by this repeats it in all eight bytes of a word: 0x05 becomes
// 0x0505050505050505. The sweep uses it to test eight flags in one comparison, whatever the byte
// order.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// Indexed by a flag byte's type bits and shared by all runtimes; js_StartCollector fills it the
// first time through.
Finalizer gFinalizers[3] = {nullptr, nullptr, nullptr};

void finalizeObject(ScriptContext* cx, void* t) { js_ObjectFinalizer(cx, static_cast<ScriptObject*>(t)); }
void finalizeString(ScriptContext* cx, void* t) { js_DiscardString(cx, static_cast<ScriptString*>(t)); }
void finalizeDouble(ScriptContext* cx, void* t) { js_DiscardDouble(cx, static_cast<double*>(t)); }

// Counts the things carved so far, free ones included. Flags at or past this index belong to
// nothing yet, so loops over a chunk stop here.
inline uint32_t usedThings(const ScriptChunkPair& c) {
  return uint32_t((c.things->avail - c.base) / SCRIPT_THING_SIZE);
}

// upper_bound gives the first chunk that starts above p, so the one before it is the sole
// candidate. With bases 0x1000 and 0x3000, p = 0x2000 selects the first chunk, and the avail test
// then rejects p if that chunk's carved part ends at or below it. Returns null for an address
// outside every chunk.
const ScriptChunkPair* findChunk(ScriptRuntime* rt, uintptr_t p) {
  auto& chunks = rt->gcMarkStack->chunks;
  auto it = std::upper_bound(chunks.begin(), chunks.end(), p,
                             [](uintptr_t v, const ScriptChunkPair& c) { return v < c.base; });
  if (it == chunks.begin()) return nullptr;
  --it;
  if (p >= it->things->avail) return nullptr;
  return &*it;
}

void markSlotsOf(ScriptRuntime* rt, ScriptObject* obj);

// Scans pushed objects until none are left. Scanning calls js_MarkThing, which calls back here and
// returns at once, so the native stack stays shallow however deep the object graph is.
void drain(ScriptRuntime* rt) {
  ScriptMarkStack* ms = rt->gcMarkStack;
  if (ms->draining) return;
  ms->draining = true;
  for (;;) {
    while (!ms->stack.empty()) {
      ScriptObject* obj = ms->stack.back();
      ms->stack.pop_back();
      // Large heaps wait on memory: start loading what the next objects
      // will need (their records were asked for when they were pushed).
      if (size_t n = ms->stack.size()) {
        ScriptObject* next = ms->stack[n - 1];
        __builtin_prefetch(next->map);
        __builtin_prefetch(next->slots);
        if (n > 1) __builtin_prefetch(ms->stack[n - 2]);
      }
      markSlotsOf(rt, obj);
    }
    if (!ms->overflowed) break;
    // Objects marked while the stack could not grow were not scanned:
    // rescan every marked object until nothing new overflows.
    ms->overflowed = false;
    for (const ScriptChunkPair& c : ms->chunks) {
      uint32_t n = usedThings(c);
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t f = c.flags[i];
        if ((f & SCRIPT_GC_MARK) && (f & SCRIPT_GC_TYPE_MASK) == SCRIPT_GC_TYPE_OBJECT && f != SCRIPT_GC_FINAL)
          markSlotsOf(rt, reinterpret_cast<ScriptObject*>(c.base + i * SCRIPT_THING_SIZE));
      }
    }
  }
  ms->draining = false;
}

void markMapAtoms(ScriptRuntime* rt, ScriptScope* scope) {
  if (!js_ScopeHashed(scope)) {
    // The list holds the symbols of every property: walking it alone saves
    // a cache miss per property on large live sets.
    for (auto* s = scope->data.list; s; s = reinterpret_cast<ScriptSymbol*>(s->entry.next))
      if (js_SymbolProperty(s) && js_IdIsAtom(js_SymbolId(s))) js_MarkAtom(rt, js_IdToAtom(js_SymbolId(s)));
    return;
  }
  for (ScriptScopeProperty* p = scope->props; p; p = p->next)
    for (unsigned i = 0; ScriptSymbol* s = js_PropertyName(p, i); ++i)
      if (js_IdIsAtom(js_SymbolId(s))) js_MarkAtom(rt, js_IdToAtom(js_SymbolId(s)));
}

// Marks what one object refers to. A new thing is zeroed, so an object that a collection meets
// before its map and slots are set is skipped here and not read half built.
void markSlotsOf(ScriptRuntime* rt, ScriptObject* obj) {
  ScriptObjectMap* map = obj->map;
  if (!map || !obj->slots) return;
  uint32_t n;
  if (map->ops == &js_NativeObjectOps) {
    auto* scope = reinterpret_cast<ScriptScope*>(map);
    const ScriptClass* cls = js_GetClass(obj);
    if (js_ScriptClassPtr && cls == js_ScriptClassPtr) {
      if (auto* script = static_cast<ScriptCode*>(js_GetPrivate(obj))) js_MarkAtomMap(rt, &script->atomMap);
    } else if (js_FunctionClassPtr && cls == js_FunctionClassPtr) {
      js_MarkFunctionRecord(rt, static_cast<ScriptFunction*>(js_GetPrivate(obj)));
    }
    if (!js_IsShape(scope)) markMapAtoms(rt, scope);  // shapes' names are marked once for all
    // An object that doesn't own its scope can't take its slot count from freeslot, which
    // describes the owner; it is scanned for the initial slots alone. The elements below are
    // likewise marked just for the object the scope names.
    n = js_OwnsScope(obj) ? map->freeslot : SCRIPT_INITIAL_NSLOTS;
    if (ScriptElements* e = scope->object == obj ? scope->elements : nullptr) {
      for (uint32_t i = 0; i < e->capacity; ++i) {
        ScriptValue v = e->values()[i];
        if (js_IsThingValue(v) && v != SCRIPT_HOLE) js_MarkThing(rt, js_ValuePointer(v));
      }
    }
  } else {
    n = map->freeslot;
  }
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = obj->slots[i];
    if (js_IsThingValue(v)) js_MarkThing(rt, js_ValuePointer(v));
  }
}

void markWords(ScriptRuntime* rt, const ScriptValue* from, const ScriptValue* to) {
  for (; from < to; ++from)
    if (js_IsThingValue(*from)) js_MarkThing(rt, js_ValuePointer(*from));
}

// Marks the operand stack below fp->sp, then every frame down the chain. Chunks before the one
// holding sp are scanned up to avail, the last one up to sp, exclusive. Words that point to no
// collected thing do no harm, since js_MarkThing ignores addresses outside the chunks.
void markFrameChain(ScriptRuntime* rt, ScriptContext* acx, ScriptStackFrame* fp) {
  if (ScriptValue* sp = fp->sp) {
    uintptr_t spw = uintptr_t(sp);
    for (ArenaChunk* a = acx->stackPool.first.next; a; a = a->next) {
      // The limit itself is included because sp points one past the top value and so equals the
      // limit when the chunk is full.
      if (spw >= a->base && spw <= a->limit) {
        markWords(rt, reinterpret_cast<ScriptValue*>(a->base), sp);
        break;
      }
      markWords(rt, reinterpret_cast<ScriptValue*>(a->base), reinterpret_cast<ScriptValue*>(a->avail));
    }
  }
  for (; fp; fp = fp->down) {
    if (fp->scopeChain) js_MarkThing(rt, fp->scopeChain);
    if (fp->thisp) js_MarkThing(rt, fp->thisp);
    js_MarkValue(rt, fp->rval);
    if (fp->callobj) js_MarkThing(rt, fp->callobj);
    if (fp->pendingScope) js_MarkThing(rt, fp->pendingScope);
    if (fp->argsobj) js_MarkThing(rt, fp->argsobj);
    if (fp->script) js_MarkAtomMap(rt, &fp->script->atomMap);
    if (fp->sharpArray) js_MarkThing(rt, fp->sharpArray);
  }
}

void markAtomThing(ScriptRuntime* rt, void* thing) { js_MarkThing(rt, thing); }

// Drops the chunks of `dead` from a pool's chain in one pass.
void unlinkChunks(ArenaPool* pool, const std::unordered_set<ArenaChunk*>& dead) {
  ArenaChunk* prev = &pool->first;
  bool currentGone = false;
  while (ArenaChunk* a = prev->next) {
    if (dead.count(a)) {
      prev->next = a->next;
      if (pool->current == a) currentGone = true;
      std::free(a);
    } else {
      prev = a;
    }
  }
  // The allocator would otherwise go on carving from a freed chunk.
  if (currentGone) pool->current = &pool->first;
}

}  // namespace

// Returns false when the root table or the mark stack can't be allocated. Both pointers are set by
// then, null or not, so js_EndCollector can clean up after a failure.
bool js_StartCollector(ScriptRuntime* rt, uint32_t maxbytes) {
  if (!gFinalizers[SCRIPT_GC_TYPE_OBJECT]) {
    gFinalizers[SCRIPT_GC_TYPE_OBJECT] = finalizeObject;
    gFinalizers[SCRIPT_GC_TYPE_STRING] = finalizeString;
    gFinalizers[SCRIPT_GC_TYPE_DOUBLE] = finalizeDouble;
  }
  // A flag chunk has one byte for each thing a thing chunk can hold, so both pools move to a new
  // chunk at the same allocation.
  js_ArenaPoolInit(&rt->gcArenaPool, "gc-arena", SCRIPT_THING_SIZE * SCRIPT_THINGS_PER_CHUNK, 8);
  js_ArenaPoolInit(&rt->gcFlagsPool, "gc-flags", SCRIPT_THINGS_PER_CHUNK, 1);
  rt->gcRootsHash = new (std::nothrow) std::unordered_map<void*, const char*>();
  rt->gcMarkStack = new (std::nothrow) ScriptMarkStack();
  if (!rt->gcRootsHash || !rt->gcMarkStack) return false;
  try {
    rt->gcRootsHash->reserve(256);
  } catch (const std::bad_alloc&) {
    return false;
  }
  rt->gcMaxBytes = maxbytes;
  rt->gcCeilingBytes = maxbytes;
  return true;
}

// Doubles the working limit, or goes to needed if that is more, capped at the ceiling. With a
// limit of 1,000,000 and a ceiling of 3,000,000, small requests raise it to 2,000,000, then to
// 3,000,000, and the next call returns false. True means the limit moved, not that needed fits, so
// the caller must try again.
bool js_RaiseLimitWhileUncollectable(ScriptContext* cx, uint64_t needed) {
  ScriptRuntime* rt = cx->runtime;
  if (!cx->gcDisabled || rt->gcMaxBytes >= rt->gcCeilingBytes) return false;
  uint64_t want = std::max<uint64_t>(uint64_t(rt->gcMaxBytes) * 2, needed);
  if (want > rt->gcCeilingBytes) want = rt->gcCeilingBytes;
  rt->gcMaxBytes = uint32_t(want);
  return true;
}

void js_EndCollector(ScriptRuntime* rt) {
  js_ArenaPoolDestroy(&rt->gcArenaPool);
  js_ArenaPoolDestroy(&rt->gcFlagsPool);
  js_ArenaFreeListPurge();
  delete rt->gcRootsHash;
  rt->gcRootsHash = nullptr;
  delete rt->gcMarkStack;
  rt->gcMarkStack = nullptr;
  // The list threads through the chunks destroyed above.
  rt->gcFreeList = nullptr;
}

// Tries the free list, then a fresh thing from the pools, then one collection, then a higher
// limit, and reports failure when all are used up. A free-list hit skips the limit checks.
void* js_NewThing(ScriptContext* cx, unsigned flags) {
  ScriptRuntime* rt = cx->runtime;
  bool tried = false;
  void* thing = nullptr;
  uint8_t* flagp = nullptr;
  for (;;) {
    if (auto* ft = static_cast<FreeThing*>(rt->gcFreeList)) {
      rt->gcFreeList = ft->next;
      thing = ft;
      flagp = ft->flagp;
      break;
    }
    // Heavy malloc use can force one collection, but after that it no longer blocks the
    // allocation.
    if (rt->gcBytes < rt->gcMaxBytes && (tried || rt->gcMallocBytes < rt->gcMaxBytes)) {
      thing = js_ArenaAlloc(&rt->gcArenaPool, SCRIPT_THING_SIZE);
      if (thing) {
        flagp = static_cast<uint8_t*>(js_ArenaAlloc(&rt->gcFlagsPool, 1));
        bool ok = flagp != nullptr;
        // A thing at its chunk's base is the first one there, so the pair must enter the index
        // now; without it js_ThingFlags wouldn't find these things and marking would pass them by.
        if (ok && uintptr_t(thing) == rt->gcArenaPool.current->base) {
          // A new chunk pair starts here.
          ScriptChunkPair pair{uintptr_t(thing), rt->gcArenaPool.current, rt->gcFlagsPool.current, flagp};
          auto& chunks = rt->gcMarkStack->chunks;
          auto it = std::upper_bound(chunks.begin(), chunks.end(), pair.base,
                                     [](uintptr_t v, const ScriptChunkPair& c) { return v < c.base; });
          try {
            chunks.insert(it, pair);
          } catch (const std::bad_alloc&) {
            ok = false;
            js_ArenaRelease(&rt->gcFlagsPool, uintptr_t(flagp));
          }
        }
        if (ok) break;
        // A thing without its flag byte would shift every later pairing by one, so both pools are
        // wound back on failure.
        js_ArenaRelease(&rt->gcArenaPool, uintptr_t(thing));
      }
    }
    if (tried) {
      if (js_RaiseLimitWhileUncollectable(cx, uint64_t(std::max(rt->gcBytes, rt->gcMallocBytes)) + SCRIPT_THING_SIZE))
        continue;
      js_ReportNoMemory(cx);
      return nullptr;
    }
    // Allocation itself may have made garbage, so this collection runs
    // even when no store poked the collector.
    rt->gcPoke = true;
    js_Collect(cx);
    tried = true;
  }
  *flagp = uint8_t(flags);
  rt->gcBytes += SCRIPT_THING_ACCOUNT;
  // Roots the latest thing of each type in this context. A caller must make its thing reachable in
  // another way before allocating a second of the same type, which takes over this slot.
  cx->newborn[flags & SCRIPT_GC_TYPE_MASK] = thing;
  std::memset(thing, 0, SCRIPT_THING_SIZE);
  return thing;
}

// Doubles are most of what arithmetic allocates: a free-list pop or a bump
// inside both current chunks, else the general path (new chunk pairs,
// collections, failure reports).
double* js_NewDoubleThing(ScriptContext* cx, double d) {
  ScriptRuntime* rt = cx->runtime;
  void* thing;
  uint8_t* flagp;
  if (auto* ft = static_cast<FreeThing*>(rt->gcFreeList)) {
    rt->gcFreeList = ft->next;
    thing = ft;
    flagp = ft->flagp;
  } else {
    ArenaChunk* a = rt->gcArenaPool.current;
    ArenaChunk* f = rt->gcFlagsPool.current;
    // An unused current chunk (avail equal to base) has no entry in the index yet, so it goes
    // through js_NewThing, which adds one. Both pools need room, as the two bumps below must
    // happen together.
    if (!(rt->gcBytes < rt->gcMaxBytes && rt->gcMallocBytes < rt->gcMaxBytes && a->avail > a->base &&
          a->limit - a->avail >= SCRIPT_THING_SIZE && f->avail < f->limit)) {
      auto* dp = static_cast<double*>(js_NewThing(cx, SCRIPT_GC_TYPE_DOUBLE));
      if (dp) *dp = d;
      return dp;
    }
    thing = reinterpret_cast<void*>(a->avail);
    a->avail += SCRIPT_THING_SIZE;
    flagp = reinterpret_cast<uint8_t*>(f->avail);
    f->avail += 1;
  }
  *flagp = SCRIPT_GC_TYPE_DOUBLE;
  rt->gcBytes += SCRIPT_THING_ACCOUNT;
  cx->newborn[SCRIPT_GC_TYPE_DOUBLE] = thing;
  auto* words = static_cast<ScriptValue*>(thing);
  // Clears what a free-list entry left behind the first word; the number overwrites the first word
  // itself.
  words[1] = 0;
  auto* dp = static_cast<double*>(thing);
  *dp = d;
  return dp;
}

// The division rounds down, so an address inside a thing finds that thing's flag as well. Null
// means the address lies in no carved part of a chunk.
uint8_t* js_ThingFlags(ScriptRuntime* rt, const void* thing) {
  const ScriptChunkPair* c = findChunk(rt, uintptr_t(thing));
  if (!c) return nullptr;
  return c->flags + (uintptr_t(thing) - c->base) / SCRIPT_THING_SIZE;
}

// The lock count sticks at its maximum: once there, js_UnlockThing no longer lowers it, because
// the true number of locks is unknown. Returns false for a pointer the collector doesn't own,
// while null counts as success.
bool js_LockThing(ScriptContext* cx, void* thing) {
  if (!thing) return true;
  uint8_t* flagp = js_ThingFlags(cx->runtime, thing);
  if (!flagp) return false;
  if ((*flagp & SCRIPT_GC_LOCKMASK) != SCRIPT_GC_LOCKMASK) *flagp = uint8_t(*flagp + SCRIPT_GC_LOCK1);
  return true;
}

bool js_UnlockThing(ScriptContext* cx, void* thing) {
  if (!thing) return true;
  uint8_t* flagp = js_ThingFlags(cx->runtime, thing);
  if (!flagp) return false;
  uint8_t count = *flagp & SCRIPT_GC_LOCKMASK;
  if (count != SCRIPT_GC_LOCKMASK && count != 0) *flagp = uint8_t(*flagp - SCRIPT_GC_LOCK1);
  return true;
}

// rp is the address of a value, read afresh at each collection, so that variable must outlive its
// registration. Adding the same address again just replaces the name; roots aren't counted, and
// one removal undoes any number of adds.
bool js_GCRootAdd(ScriptContext* cx, void* rp, const char* name) {
  try {
    (*cx->runtime->gcRootsHash)[rp] = name;
  } catch (const std::bad_alloc&) {
    js_ReportNoMemory(cx);
    return false;
  }
  return true;
}

bool js_GCRootRemove(ScriptContext* cx, void* rp) {
  cx->runtime->gcRootsHash->erase(rp);
  return true;
}

// The mark is set before the push, so cycles end and an object is pushed at most once per cycle.
// Strings and doubles stop there, having nothing to scan. Called from outside a drain, it returns
// with everything reachable from the thing marked.
void js_MarkThing(ScriptRuntime* rt, void* thing) {
  if (!thing) return;
  uint8_t* flagp = js_ThingFlags(rt, thing);
  if (!flagp) return;
  uint8_t f = *flagp;
  if (f == SCRIPT_GC_FINAL || (f & SCRIPT_GC_MARK)) return;
  *flagp = uint8_t(f | SCRIPT_GC_MARK);
  if ((f & SCRIPT_GC_TYPE_MASK) != SCRIPT_GC_TYPE_OBJECT) return;
  ScriptMarkStack* ms = rt->gcMarkStack;
  __builtin_prefetch(thing);
  try {
    ms->stack.push_back(static_cast<ScriptObject*>(thing));
  } catch (const std::bad_alloc&) {
    ms->overflowed = true;
  }
  drain(rt);
}

void js_MarkValue(ScriptRuntime* rt, ScriptValue v) {
  if (js_IsThingValue(v)) js_MarkThing(rt, js_ValuePointer(v));
}

void js_MarkAtom(ScriptRuntime* rt, ScriptAtom* atom) {
  if (!atom || (atom->flags & SCRIPT_ATOM_MARK)) return;
  atom->flags |= SCRIPT_ATOM_MARK;
  js_MarkValue(rt, js_AtomKey(atom));
}

void js_MarkAtomMap(ScriptRuntime* rt, ScriptAtomMap* map) {
  for (uint32_t i = 0; i < map->length; ++i) js_MarkAtom(rt, map->vector[i]);
}

void js_MarkFunctionRecord(ScriptRuntime* rt, ScriptFunction* fun) {
  if (!fun) return;
  js_MarkAtom(rt, fun->atom);
  if (fun->script) js_MarkAtomMap(rt, &fun->script->atomMap);
}

// The flag saves wiping the whole table when nothing was cached since the last flush.
void js_ClearPropertyCache(ScriptContext* cx) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  if (pc->empty) return;
  std::memset(pc->table, 0, sizeof pc->table);
  pc->empty = true;
  pc->absences = 0;
  pc->flushes++;
}

// Marks from the roots, sweeps, then rebuilds the free list. The callback is asked first and can
// refuse by returning false; this happens before the poke test, so a call with phase 0 isn't
// necessarily followed by one with phase 1.
void js_Collect(ScriptContext* cx) {
  ScriptRuntime* rt = cx->runtime;
  if (cx->gcDisabled) return;
  if (rt->gcCallback && !rt->gcCallback(cx, 0)) return;
  if (!rt->gcPoke) return;
  rt->gcPoke = false;
  // A collection requested while one is running, say by a finalizer, just raises the level. The
  // outer call sees 2 or more at the end of its round, sets it back to 1 and goes round once more,
  // however many requests came in.
  if (rt->gcLevel++ != 0) return;
  rt->gcMallocBytes = 0;
  rt->gcUnitBytes = 0;
  // Cached entries aren't marked as roots, so they must not outlast the things this collection
  // frees.
  js_ClearPropertyCache(cx);
  ScriptMarkStack* ms = rt->gcMarkStack;

  for (;;) {
    rt->gcNumber++;

    // Roots.
    for (auto& [rp, name] : *rt->gcRootsHash) {
      (void)name;
      js_MarkValue(rt, *static_cast<ScriptValue*>(rp));
    }
    js_MarkPinnedAtoms(&rt->atomState, markAtomThing);
    js_MarkShapeNames(rt);
    ScriptContext* iter = nullptr;
    while (ScriptContext* acx = js_NextContext(rt, &iter)) {
      ScriptStackFrame* chain = acx->fp;
      if (chain) markFrameChain(rt, acx, chain);
      for (ScriptStackFrame* d = acx->dormantFrameChain; d; d = d->dormantNext) markFrameChain(rt, acx, d);
      if (acx->globalObject) js_MarkThing(rt, acx->globalObject);
      for (void* nb : acx->newborn) js_MarkThing(rt, nb);
    }
    drain(rt);

    // Sweep.
    ArenaMark tempMark = js_ArenaMark(&cx->tempPool);
    // Runs while the dead things are still intact, ahead of the finalizers and the rebuilt free
    // list.
    js_SweepAtoms(&rt->atomState);
    size_t nrecords = 0;
    size_t nswept = 0;
    // One record per chunk pair is enough, as a pair claims at most one, on its first dead thing
    // that needs finalizing.
    SweepChunk* swept = js_ArenaNew<SweepChunk>(&cx->tempPool, ms->chunks.size());
    // Without room for the bits, keep clearing marks; leave the rest for next time.
    bool complete = swept != nullptr || ms->chunks.empty();
    for (const ScriptChunkPair& c : ms->chunks) {
      uint32_t n = usedThings(c);
      SweepChunk* sc = nullptr;
      for (uint32_t i = 0; i < n; ++i) {
        // Eight flags at a time while they are all marked or all free.
        if ((i & 7) == 0 && i + 8 <= n) {
          uint64_t w;
          std::memcpy(&w, &c.flags[i], 8);
          if ((w & kEveryByte * SCRIPT_GC_MARK) == kEveryByte * SCRIPT_GC_MARK) {
            // Clears just the mark bits; the type and the other bits of the eight flags stay.
            w &= ~(kEveryByte * SCRIPT_GC_MARK);
            std::memcpy(&c.flags[i], &w, 8);
            // Together with the loop's own increment this moves on by eight.
            i += 7;
            continue;
          }
          if (w == kEveryByte * SCRIPT_GC_FINAL) {
            i += 7;
            continue;
          }
        }
        uint8_t& f = c.flags[i];
        if (f & SCRIPT_GC_MARK) {
          f = uint8_t(f & ~SCRIPT_GC_MARK);
        } else if (complete && (f & 0xF8) == 0) {
          rt->gcBytes -= SCRIPT_THING_ACCOUNT;
          // A dead double needs no finalizing: the free list or the chunk's
          // release overwrites it.
          if ((f & SCRIPT_GC_TYPE_MASK) == SCRIPT_GC_TYPE_DOUBLE) {
            f = SCRIPT_GC_FINAL;
            continue;
          }
          if (!sc) {
            sc = &swept[nswept++];
            sc->base = c.base;
            sc->flags = c.flags;
            sc->n = n;
            std::memset(sc->dead, 0, sizeof sc->dead);
          }
          // Thing 130 sets bit 2 of word 2; the finalizing pass turns that back into 2 * 64 + 2.
          // Finalizers wait until all chunks have been examined, so none runs while marks are
          // still being read.
          sc->dead[i / 64] |= uint64_t(1) << (i % 64);
          nrecords++;
        }
      }
    }

    if (complete) {
      for (size_t k = 0; k < nswept; ++k) {
        const SweepChunk& sc = swept[k];
        for (uint32_t w = 0; w < SCRIPT_THINGS_PER_CHUNK / 64; ++w) {
          // bits & (bits - 1) drops the lowest set bit, so the loop runs once per dead thing.
          for (uint64_t bits = sc.dead[w]; bits; bits &= bits - 1) {
            uint32_t i = w * 64 + uint32_t(__builtin_ctzll(bits));
            uint8_t* flagp = &sc.flags[i];
            void* thing = reinterpret_cast<void*>(sc.base + i * SCRIPT_THING_SIZE);
            *flagp |= SCRIPT_GC_FINAL;
            // Finalizers run in address order, not by who refers to whom, so one may meet a thing
            // that is already finalized; the memory itself isn't released until all have run.
            if (Finalizer fin = gFinalizers[*flagp & SCRIPT_GC_TYPE_MASK]) fin(cx, thing);
            *flagp = SCRIPT_GC_FINAL;
          }
        }
      }

      // Free list and empty chunk pairs.
      FreeThing* head = nullptr;
      // Appending through the last next field keeps the list in address order. The list is built
      // anew from the flags, because entries of the old one may lie in chunks about to be freed.
      FreeThing** tail = &head;
      std::unordered_set<ArenaChunk*> deadThings, deadFlags;
      std::vector<ScriptChunkPair> kept;
      kept.reserve(ms->chunks.size());
      for (const ScriptChunkPair& c : ms->chunks) {
        uint32_t n = usedThings(c);
        uint32_t nfree = 0;
        uint32_t i = 0;
        for (; i + 8 <= n; i += 8) {
          uint64_t w;
          std::memcpy(&w, &c.flags[i], 8);
          if (w == kEveryByte * SCRIPT_GC_FINAL) {
            nfree += 8;
          } else {
            for (uint32_t j = i; j < i + 8; ++j) nfree += c.flags[j] == SCRIPT_GC_FINAL;
          }
        }
        for (; i < n; ++i) nfree += c.flags[i] == SCRIPT_GC_FINAL;
        // A wholly free pair goes back to the system, and its things stay off the free list, which
        // would otherwise lead into released memory.
        if (nfree == n) {
          deadThings.insert(c.things);
          deadFlags.insert(c.flagChunk);
          continue;
        }
        kept.push_back(c);
        for (uint32_t i = 0; i < n; ++i) {
          if (c.flags[i] == SCRIPT_GC_FINAL) {
            auto* ft = reinterpret_cast<FreeThing*>(c.base + i * SCRIPT_THING_SIZE);
            ft->flagp = &c.flags[i];
            *tail = ft;
            tail = &ft->next;
          }
        }
      }
      *tail = nullptr;
      rt->gcFreeList = head;
      js_SweepShapes(cx);
      if (!deadThings.empty()) {
        unlinkChunks(&rt->gcArenaPool, deadThings);
        unlinkChunks(&rt->gcFlagsPool, deadFlags);
        ms->chunks.swap(kept);
      }
    } else {
      // Recorded things survive this round; count them again.
      rt->gcBytes += uint32_t(nrecords) * SCRIPT_THING_ACCOUNT;
    }
    js_ArenaRelease(&cx->tempPool, tempMark);

    if (rt->gcLevel >= 2) {
      rt->gcLevel = 1;
      continue;
    }
    rt->gcLevel = 0;
    break;
  }
  // The baseline from which js_CollectIfGrown measures growth.
  rt->gcLastBytes = rt->gcBytes;
  if (rt->gcCallback) rt->gcCallback(cx, 1);
}

// Drops this context's newborn roots first, so a thing held by nothing else can be collected. The
// poke makes the collection run even if nothing has asked for one.
void js_ForceCollect(ScriptContext* cx) {
  cx->newborn[0] = cx->newborn[1] = cx->newborn[2] = nullptr;
  cx->runtime->gcPoke = true;
  js_Collect(cx);
  js_ArenaFreeListPurge();
}

// Empties the code and temporary pools whatever is in them, so no caller may still hold memory
// from either. The stack pool is spared while a frame is active, since its values live there.
void js_RunCollector(ScriptContext* cx) {
  if (!cx->fp) js_ArenaPoolDestroy(&cx->stackPool);
  js_ArenaPoolDestroy(&cx->codePool);
  js_ArenaPoolDestroy(&cx->tempPool);
  js_ForceCollect(cx);
}

void js_CollectIfGrown(ScriptContext* cx) {
  ScriptRuntime* rt = cx->runtime;
  // Collects once usage exceeds the last result by more than half: after 100,000 bytes, from
  // 150,001 on. Heaps of up to 8192 bytes are left alone. The conditions of js_RunCollector on its
  // pools apply here too.
  if (rt->gcBytes > 8192 && rt->gcBytes > rt->gcLastBytes + rt->gcLastBytes / 2) js_RunCollector(cx);
}

// Returns the previous callback so that the new one can pass calls on to it or put it back later;
// null turns the calls off.
ScriptCollectorCallback js_SetCollectorCallback(ScriptRuntime* rt, ScriptCollectorCallback cb) {
  ScriptCollectorCallback old = rt->gcCallback;
  rt->gcCallback = cb;
  return old;
}

bool js_PinRoot(ScriptContext* cx, void* rp) { return js_GCRootAdd(cx, rp, nullptr); }
bool js_PinNamedRoot(ScriptContext* cx, void* rp, const char* name) { return js_GCRootAdd(cx, rp, name); }
bool js_UnpinRoot(ScriptContext* cx, void* rp) { return js_GCRootRemove(cx, rp); }

// Values that aren't things need no lock and succeed. The failure is a pointer that lies in none
// of the collector's chunks.
bool js_LockValueThing(ScriptContext* cx, ScriptValue v) {
  if (!js_IsThingValue(v)) return true;
  if (!js_LockThing(cx, js_ValuePointer(v))) {
    js_ReportFailure(cx, "can't lock memory");
    return false;
  }
  return true;
}

bool js_UnlockValueThing(ScriptContext* cx, ScriptValue v) {
  if (!js_IsThingValue(v)) return true;
  if (!js_UnlockThing(cx, js_ValuePointer(v))) {
    js_ReportFailure(cx, "can't unlock memory");
    return false;
  }
  return true;
}

// Gives 0 before the collector is started and after it has ended.
size_t js_CollectorChunkCount(ScriptRuntime* rt) { return rt->gcMarkStack ? rt->gcMarkStack->chunks.size() : 0; }
