// Atoms and the runtime's atom table.
#include "script/jsatom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsstr.h"

namespace {

// Interns values so that equal keys share one entry in the runtime's hash table, and hands out the
// ScriptAtom wrapped around that entry. The lookup functions probe with a key and, on a miss, swap
// a temporary key for a lasting one before adding it. js_BuildAtomState has to run first, since it
// creates the table and pins the names listed here. For pinned atoms to survive a collection,
// js_MarkPinnedAtoms must run before js_SweepAtoms, which drops whatever is unmarked. Separately,
// js_AtomListAdd numbers a compile's literals and js_AtomListToMap turns that list into a vector
// indexed by those numbers.
const char* const kWellKnown[] = {
    "Array",  "Math",   "Object",     "anonymous",   "arguments", "arity",    "assign",
    "callee", "caller", "prototype",  "constructor", "__count__", "index",    "input",
    "length", "name",   "__parent__", "__proto__",   "toSource",  "toString", "valueOf",
};

void* atomAllocTable(void*, size_t size) { return std::malloc(size); }
void atomFreeTable(void*, void* p) { std::free(p); }

// Allocates a whole ScriptAtom but returns its embedded entry. The casts from RtHashEntry back to
// ScriptAtom elsewhere work only while entry stays the first member.
RtHashEntry* atomAllocEntry(void* priv, const void*) {
  auto* state = static_cast<ScriptAtomState*>(priv);
  auto* atom = static_cast<ScriptAtom*>(std::malloc(sizeof(ScriptAtom)));
  if (!atom) return nullptr;
  atom->entry.value = nullptr;
  atom->flags = 0;
  atom->kwindex = SCRIPT_ATOM_NOKEYWORD;
  // Serials keep rising while the state lives; sweeping an atom does not give its number back.
  atom->number = state->number++;
  return &atom->entry;
}

// Releases the atom only when the entry itself is going away; with another flag the memory stays.
void atomFreeEntry(void*, RtHashEntry* he, unsigned flag) {
  if (flag == RT_HASH_FREE_ENTRY) std::free(he);
}

int alwaysEqual(const void*, const void*) { return 1; }

const RtHashAllocOps kAtomAllocOps = {atomAllocTable, atomFreeTable, atomAllocEntry, atomFreeEntry};

// NaNs and both zeros compare equal, so they must hash alike.
uint32_t doubleHash(double d) {
  // Many bit patterns are NaN, so one is picked for all. Likewise -0.0 becomes +0.0 below;
  // otherwise they would hash to 0x80000000 and 0 and never meet in the table.
  if (std::isnan(d)) d = std::numeric_limits<double>::quiet_NaN();
  else if (d == 0) d = 0;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // Folds both halves together: 1.0 has bits 0x3FF0000000000000 and hashes to 0x3FF00000.
  return uint32_t(bits >> 32) ^ uint32_t(bits);
}

// Shared path for keys that are not strings. make turns a key that points at temporary storage
// into one that can outlive the call, and returns 0 on failure; a null make means the key can be
// stored as it is.
ScriptAtom* lookupOrAdd(ScriptContext* cx, ScriptValue key, uint32_t hash,
                        ScriptValue (*make)(ScriptContext*, ScriptValue), unsigned flags) {
  ScriptAtomState* state = &cx->runtime->atomState;
  RtHashTable* table = state->table;
  RtHashEntry** hep = PR_HashTableProbe(table, hash, js_HashKey(key));
  RtHashEntry* he = *hep;
  if (!he) {
    if (make) {
      key = make(cx, key);
      if (!key) return nullptr;
      // make allocates, so the earlier slot pointer is not relied on; probing again also uses the
      // key that will really be stored.
      hep = PR_HashTableProbe(table, hash, js_HashKey(key));
    }
    he = PR_HashTableAddAt(table, hep, hash, js_HashKey(key), nullptr);
    if (!he) {
      js_ReportNoMemory(cx);
      return nullptr;
    }
  }
  auto* atom = reinterpret_cast<ScriptAtom*>(he);
  // Drops the two request bits, which say how to build a key and are not atom state: 0x0B is
  // stored as 0x08.
  atom->flags |= uint8_t(flags & ~(SCRIPT_ATOM_NOCOPY | SCRIPT_ATOM_TMPSTR));
  return atom;
}

int markPinned(RtHashEntry* he, int, void* arg) {
  auto* atom = reinterpret_cast<ScriptAtom*>(he);
  auto* args = static_cast<std::pair<ScriptRuntime*, ScriptMarkFunction>*>(arg);
  if (atom->flags & SCRIPT_ATOM_PINNED) {
    atom->flags |= SCRIPT_ATOM_MARK;
    ScriptValue key = js_AtomKey(atom);
    // Keys that refer to a collected thing need it marked too, or the atom would outlive its own
    // key.
    if (js_IsThingValue(key)) args->second(args->first, js_ValuePointer(key));
  }
  return RT_HASH_NEXT;
}

// Unmarked atoms are removed during the walk. Survivors lose their mark, so they must be marked
// afresh before the next sweep.
int sweepOne(RtHashEntry* he, int, void*) {
  auto* atom = reinterpret_cast<ScriptAtom*>(he);
  if (atom->flags & SCRIPT_ATOM_MARK) {
    atom->flags &= uint8_t(~SCRIPT_ATOM_MARK);
    return RT_HASH_NEXT;
  }
  atom->entry.key = nullptr;
  atom->flags = 0;
  return RT_HASH_REMOVE;
}

int unpinOne(RtHashEntry* he, int, void*) {
  reinterpret_cast<ScriptAtom*>(he)->flags &= uint8_t(~SCRIPT_ATOM_PINNED);
  return RT_HASH_NEXT;
}

}  // namespace

// Must agree with js_AtomKeyCompare: keys that compare equal have to hash alike. Strings and
// doubles therefore hash by content, the other kinds by their value word or integer.
RtHashNumber js_AtomKeyHash(const void* key) {
  ScriptValue v = reinterpret_cast<ScriptValue>(key);
  if (js_IsString(v)) return js_StringHashCode(js_ValueToString(v));
  if (js_IsInt(v)) return uint32_t(js_ValueToInt(v));
  if (js_IsDouble(v)) return doubleHash(js_ValueToDouble(v));
  if (js_IsBoolean(v)) return uint32_t(v >> 3);
  if (js_IsObject(v)) return uint32_t(v >> 3);
  return uint32_t(v);
}

// Strings match by text and doubles by number, with NaN equal to NaN. Mixed kinds fall through to
// comparing words, so the int 1 and the double 1.0 are two different atoms.
int js_AtomKeyCompare(const void* ka, const void* kb) {
  ScriptValue a = reinterpret_cast<ScriptValue>(ka), b = reinterpret_cast<ScriptValue>(kb);
  if (js_IsString(a) && js_IsString(b)) return js_StringsEqual(js_ValueToString(a), js_ValueToString(b));
  if (js_IsDouble(a) && js_IsDouble(b)) {
    double x = js_ValueToDouble(a), y = js_ValueToDouble(b);
    return (std::isnan(x) && std::isnan(y)) || x == y;
  }
  return a == b;
}

// state has to be the atomState of cx's runtime, because js_AtomForBytes finds the table through
// cx and not through this argument.
bool js_BuildAtomState(ScriptContext* cx, ScriptAtomState* state) {
  state->runtime = cx->runtime;
  state->number = 0;
  state->table = PR_HashTableCreate(1024, js_AtomKeyHash, js_AtomKeyCompare, alwaysEqual, &kAtomAllocOps, state);
  if (!state->table) {
    js_ReportNoMemory(cx);
    return false;
  }
  for (unsigned i = 0; i < 6; ++i)
    if (!(state->typeAtoms[i] = js_AtomForBytes(cx, js_type_str[i], std::strlen(js_type_str[i]), SCRIPT_ATOM_PINNED)))
      goto bad;
  // The two boolean names follow the six type names in js_type_str, at positions 6 and 7.
  for (unsigned i = 0; i < 2; ++i)
    if (!(state->booleanAtoms[i] =
              js_AtomForBytes(cx, js_type_str[6 + i], std::strlen(js_type_str[6 + i]), SCRIPT_ATOM_PINNED)))
      goto bad;
  if (!(state->nullAtom = js_AtomForBytes(cx, "null", 4, SCRIPT_ATOM_PINNED))) goto bad;
  {
    ScriptAtom** slots[] = {
        &state->ArrayAtom,     &state->MathAtom,           &state->ObjectAtom,      &state->anonymousAtom,
        &state->argumentsAtom, &state->arityAtom,          &state->assignAtom,      &state->calleeAtom,
        &state->callerAtom,    &state->classPrototypeAtom, &state->constructorAtom, &state->countAtom,
        &state->indexAtom,     &state->inputAtom,          &state->lengthAtom,      &state->nameAtom,
        &state->parentAtom,    &state->protoAtom,          &state->toSourceAtom,    &state->toStringAtom,
        &state->valueOfAtom,
    };
    // Names and slots are paired by position. This checks only that the counts agree, so a new
    // name must go at the same place in both lists.
    static_assert(sizeof slots / sizeof slots[0] == sizeof kWellKnown / sizeof kWellKnown[0]);
    for (size_t i = 0; i < sizeof kWellKnown / sizeof kWellKnown[0]; ++i)
      if (!(*slots[i] = js_AtomForBytes(cx, kWellKnown[i], std::strlen(kWellKnown[i]), SCRIPT_ATOM_PINNED))) goto bad;
  }
  return true;
bad:
  // Freeing the table also releases the atoms made before the failure.
  js_DestroyAtomState(cx, state);
  return false;
}

// Atom pointers taken from this table are dead afterwards. The null table makes later mark, sweep
// and unpin calls do nothing.
void js_DestroyAtomState(ScriptContext*, ScriptAtomState* state) {
  state->runtime = nullptr;
  PR_HashTableFree(state->table);
  state->table = nullptr;
  state->number = 0;
}

// Without SCRIPT_ATOM_TMPSTR, str itself becomes the key on a miss, so it must not be a stack
// record. With it, a new string record is made, which takes over the units if SCRIPT_ATOM_NOCOPY
// is set and copies them otherwise.
ScriptAtom* js_AtomForString(ScriptContext* cx, ScriptString* str, unsigned flags) {
  ScriptValue key = js_StringValue(str);
  uint32_t hash = js_StringHashCode(str);
  ScriptAtomState* state = &cx->runtime->atomState;
  RtHashEntry** hep = PR_HashTableProbe(state->table, hash, js_HashKey(key));
  RtHashEntry* he = *hep;
  if (!he) {
    if (flags & SCRIPT_ATOM_TMPSTR) {
      ScriptString* real;
      if (flags & SCRIPT_ATOM_NOCOPY) {
        real = js_MakeString(cx, str->chars, str->length, 0);
        flags &= ~(SCRIPT_ATOM_NOCOPY | SCRIPT_ATOM_TMPSTR);
      } else {
        real = js_MakeStringCopy(cx, str->chars, str->length, 0);
        flags &= ~SCRIPT_ATOM_TMPSTR;
      }
      if (!real) return nullptr;
      key = js_StringValue(real);
      // The text is unchanged, so the hash still holds, but the slot is looked up again after the
      // allocation.
      hep = PR_HashTableProbe(state->table, hash, js_HashKey(key));
    }
    he = PR_HashTableAddAt(state->table, hep, hash, js_HashKey(key), nullptr);
    if (!he) {
      js_ReportNoMemory(cx);
      return nullptr;
    }
  }
  auto* atom = reinterpret_cast<ScriptAtom*>(he);
  atom->flags |= uint8_t(flags);
  return atom;
}

ScriptAtom* js_AtomForBytes(ScriptContext* cx, const char* bytes, size_t length, unsigned flags) {
  ScriptChar* chars = js_WidenBytes(cx, bytes, length);
  if (!chars) return nullptr;
  ScriptString tmp{uint32_t(length), 0, chars};
  ScriptAtom* atom = js_AtomForString(cx, &tmp, flags | SCRIPT_ATOM_TMPSTR | SCRIPT_ATOM_NOCOPY);
  // If the text was already interned, the atom has units of its own and the widened buffer is
  // surplus. A new atom holds this very buffer, so it must be kept.
  if (!atom || js_AtomString(atom)->chars != chars) js_ContextFree(cx, chars);
  return atom;
}

// The const_cast relies on the units being copied, so callers must not pass SCRIPT_ATOM_NOCOPY.
ScriptAtom* js_AtomForChars(ScriptContext* cx, const ScriptChar* chars, size_t length, unsigned flags) {
  ScriptString tmp{uint32_t(length), 0, const_cast<ScriptChar*>(chars)};
  return js_AtomForString(cx, &tmp, flags | SCRIPT_ATOM_TMPSTR);
}

namespace {
ScriptValue makeDoubleKey(ScriptContext* cx, ScriptValue key) {
  ScriptValue v;
  if (!js_MakeDoubleValue(cx, js_ValueToDouble(key), &v)) return 0;
  return v;
}
}  // namespace

ScriptAtom* js_AtomForDouble(ScriptContext* cx, double d, unsigned flags) {
  // The key is built from this local's address, and the alignment keeps its low three bits clear.
  // makeDoubleKey replaces it before anything is stored.
  alignas(8) double tmp = d;
  return lookupOrAdd(cx, js_DoubleValue(&tmp), doubleHash(d), makeDoubleKey, flags);
}

ScriptAtom* js_AtomForInt(ScriptContext* cx, int32_t i, unsigned flags) {
  ScriptValue v = js_IntValue(i);
  return lookupOrAdd(cx, v, js_AtomKeyHash(js_HashKey(v)), nullptr, flags);
}

ScriptAtom* js_AtomForBoolean(ScriptContext* cx, bool b, unsigned flags) {
  ScriptValue v = js_BoolValue(b);
  return lookupOrAdd(cx, v, js_AtomKeyHash(js_HashKey(v)), nullptr, flags);
}

ScriptAtom* js_AtomForObject(ScriptContext* cx, ScriptObject* obj, unsigned flags) {
  ScriptValue v = js_ObjectValue(obj);
  return lookupOrAdd(cx, v, js_AtomKeyHash(js_HashKey(v)), nullptr, flags);
}

ScriptAtom* js_AtomForValue(ScriptContext* cx, ScriptValue v, unsigned flags) {
  if (js_IsString(v)) return js_AtomForString(cx, js_ValueToString(v), flags);
  if (js_IsDouble(v)) return js_AtomForDouble(cx, js_ValueToDouble(v), flags);
  return lookupOrAdd(cx, v, js_AtomKeyHash(js_HashKey(v)), nullptr, flags);
}

// Yields a string atom whatever the input: the int 7 gives the atom for "7", where js_AtomForValue
// would give one keyed by the integer.
ScriptAtom* js_AtomForValueString(ScriptContext* cx, ScriptValue v) {
  if (js_IsString(v)) return js_AtomForString(cx, js_ValueToString(v), 0);
  ScriptString* str = js_ConvertToString(cx, v);
  if (!str) return nullptr;
  return js_AtomForString(cx, str, 0);
}

namespace {

// The slot of atom in a table of `size` slots: its own, or the empty one
// where it would go.
ScriptAtomListElement** atomListSlot(ScriptAtomListElement** table, unsigned size, const ScriptAtom* atom) {
  // Drops the low address bits, which alignment leaves constant, and multiplies to spread the
  // rest; the start slot comes from the upper half.
  uintptr_t h = (uintptr_t(atom) >> 3) * uintptr_t(0x9E3779B97F4A7C15ull);
  // The mask needs a power-of-two size and wraps the probe: in 64 slots, 63 is followed by 0.
  // Nothing else ends the loop, so an empty slot must exist whenever atom is absent.
  for (unsigned i = unsigned(h >> 32) & (size - 1);; i = (i + 1) & (size - 1)) {
    if (!table[i] || table[i]->atom == atom) return &table[i];
  }
}

// Doubles the table (the old one stays in the pool until the compile ends).
bool growAtomList(ScriptContext* cx, ScriptAtomList* al) {
  unsigned size = al->tableSize ? al->tableSize * 2 : 64;
  auto** table = js_ArenaNew<ScriptAtomListElement*>(&cx->tempPool, size);
  if (!table) return false;
  std::fill(table, table + size, nullptr);
  // Elements stay where they are; only pointers to them are placed again, so elements already
  // returned remain valid. al is changed only after this, so a failed allocation leaves it usable.
  for (ScriptAtomListElement* e = al->list; e; e = e->next) *atomListSlot(table, size, e->atom) = e;
  al->table = table;
  al->tableSize = size;
  return true;
}

}  // namespace

ScriptAtomListElement* js_AtomListAdd(ScriptContext* cx, ScriptAtomList* al, ScriptAtom* atom) {
  // The table is made on the first add, so that a list someone emptied by
  // hand (or zero-initialised) starts over cleanly.
  if (!al->list) al->table = nullptr, al->tableSize = 0;
  // Keeps the table at most half full. With 32 atoms in 64 slots, 33 * 2 = 66 exceeds 64 and the
  // size becomes 128. Growing comes before the lookup because it would make a slot pointer stale,
  // so even a repeated atom can trigger it.
  if ((al->count + 1) * 2 > al->tableSize && !growAtomList(cx, al)) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  ScriptAtomListElement** slot = atomListSlot(al->table, al->tableSize, atom);
  // A repeated atom keeps its first index: adding a, b, a yields 0, 1, 0.
  if (*slot) return *slot;
  auto* e = js_ArenaNew<ScriptAtomListElement>(&cx->tempPool);
  if (!e) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  e->atom = atom;
  e->index = al->count++;
  e->next = al->list;
  al->list = e;
  *slot = e;
  return e;
}

// Moves the list into a heap vector that js_AtomMapFree releases. On failure the list is left
// intact; on success it is emptied and can be filled again.
bool js_AtomListToMap(ScriptContext* cx, ScriptAtomMap* map, ScriptAtomList* al) {
  unsigned count = al->count;
  if (count == 0) {
    map->vector = nullptr;
    map->length = 0;
    return true;
  }
  if (count > 65535) {
    js_ReportFailure(cx, "too many literals");
    return false;
  }
  auto** vector = static_cast<ScriptAtom**>(js_ContextAlloc(cx, count * sizeof(ScriptAtom*)));
  if (!vector) return false;
  for (ScriptAtomListElement *e = al->list, *next; e; e = next) {
    next = e->next;
    // The list runs newest first, so the stored index restores the order. Indexes run from 0 to
    // count - 1 without gaps, which fills every slot.
    vector[e->index] = e->atom;
    e->next = nullptr;
  }
  al->list = nullptr;
  al->count = 0;
  al->table = nullptr;
  al->tableSize = 0;
  map->vector = vector;
  map->length = count;
  return true;
}

// Frees the vector but not the atoms, which belong to the runtime's table. Calling it twice is
// harmless, as the pointer is cleared.
void js_AtomMapFree(ScriptContext* cx, ScriptAtomMap* map) {
  if (map->vector) {
    js_ContextFree(cx, map->vector);
    map->vector = nullptr;
  }
  map->length = 0;
}

// A map made from an empty list has a null vector, so every index into it is reported as an error.
ScriptAtom* js_AtomAt(ScriptContext* cx, ScriptAtomMap* map, long index) {
  if (map->vector && index >= 0 && (unsigned long)index < map->length) return map->vector[index];
  js_ReportFailure(cx, "internal error: no index for atom %ld", index);
  return nullptr;
}

void js_MarkPinnedAtoms(ScriptAtomState* state, ScriptMarkFunction mark) {
  if (!state->table) return;
  std::pair<ScriptRuntime*, ScriptMarkFunction> args(state->runtime, mark);
  PR_HashTableWalk(state->table, markPinned, &args);
}

void js_SweepAtoms(ScriptAtomState* state) {
  if (state->table) PR_HashTableWalk(state->table, sweepOne, nullptr);
}

// This includes the names pinned by js_BuildAtomState. Unless something else marks them, the next
// sweep frees them and the state's pointers to them go stale.
void js_UnpinAllAtoms(ScriptAtomState* state) {
  if (state->table) PR_HashTableWalk(state->table, unpinOne, nullptr);
}
