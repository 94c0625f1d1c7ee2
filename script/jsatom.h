// Internal to the script engine; the rest of the program includes jsapi.h.
// Atoms: the interned representative of a primitive value within a runtime.
// Property names are atoms, so names compare by address; an atom's serial
// number is its hash as a property id.
#pragma once

#include "runtime/rthash.h"
#include "script/jsvalue.h"

enum : uint8_t {
  SCRIPT_ATOM_NOCOPY = 0x01,  // request: take over the string's units
  SCRIPT_ATOM_TMPSTR = 0x02,  // request: the string record is temporary
  SCRIPT_ATOM_MARK = 0x04,
  SCRIPT_ATOM_PINNED = 0x08,
  SCRIPT_ATOM_NOTINDEX = 0x10,  // its text was found not to be an array index
};

constexpr uint8_t SCRIPT_ATOM_NOKEYWORD = 255;

struct ScriptAtom {
  RtHashEntry entry;  // key is the atom's value; value is unused
  uint8_t flags;
  uint8_t kwindex;
  uint32_t number;
};

inline ScriptValue js_AtomKey(const ScriptAtom* a) { return (ScriptValue)a->entry.key; }
inline ScriptString* js_AtomString(const ScriptAtom* a) { return js_ValueToString(js_AtomKey(a)); }

// Property ids: integer values or atom addresses.
inline bool js_IdIsInt(ScriptPropertyId id) { return (id & 1) != 0; }
inline bool js_IdIsAtom(ScriptPropertyId id) { return (id & 1) == 0; }
inline ScriptAtom* js_IdToAtom(ScriptPropertyId id) { return (ScriptAtom*)id; }
inline ScriptPropertyId js_AtomToId(const ScriptAtom* a) { return (ScriptPropertyId)a; }
inline ScriptPropertyId js_IntToId(int32_t i) { return js_IntValue(i); }
inline ScriptValue js_IdToValue(ScriptPropertyId id) { return js_IdIsInt(id) ? id : js_AtomKey(js_IdToAtom(id)); }

struct ScriptAtomState {
  ScriptRuntime* runtime;
  RtHashTable* table;
  uint32_t number;

  ScriptAtom* typeAtoms[6];
  ScriptAtom* booleanAtoms[2];
  ScriptAtom* nullAtom;
  ScriptAtom* ArrayAtom;
  ScriptAtom* MathAtom;
  ScriptAtom* ObjectAtom;
  ScriptAtom* anonymousAtom;
  ScriptAtom* argumentsAtom;
  ScriptAtom* arityAtom;
  ScriptAtom* assignAtom;
  ScriptAtom* calleeAtom;
  ScriptAtom* callerAtom;
  ScriptAtom* classPrototypeAtom;
  ScriptAtom* constructorAtom;
  ScriptAtom* countAtom;
  ScriptAtom* indexAtom;
  ScriptAtom* inputAtom;
  ScriptAtom* lengthAtom;
  ScriptAtom* nameAtom;
  ScriptAtom* parentAtom;
  ScriptAtom* protoAtom;
  ScriptAtom* toSourceAtom;
  ScriptAtom* toStringAtom;
  ScriptAtom* valueOfAtom;
};

// The compiler's literal list: each atom once, numbered in the order first
// added (the index the emitter writes). Entries and the open-addressing table
// that finds them live in the context's "temp" pool, so that adding is
// constant time however many literals a script has.
struct ScriptAtomListElement {
  ScriptAtomListElement* next;
  unsigned index;
  ScriptAtom* atom;
};

struct ScriptAtomList {
  ScriptAtomListElement* list;
  unsigned count;
  ScriptAtomListElement** table;  // tableSize slots (made by the first add)
  unsigned tableSize;             // a power of two, at least twice count
};

// A compiled script's literal table.
struct ScriptAtomMap {
  ScriptAtom** vector;
  uint32_t length;
};

bool js_BuildAtomState(ScriptContext* cx, ScriptAtomState* state);
void js_DestroyAtomState(ScriptContext* cx, ScriptAtomState* state);

ScriptAtom* js_AtomForValue(ScriptContext* cx, ScriptValue v, unsigned flags);
ScriptAtom* js_AtomForString(ScriptContext* cx, ScriptString* str, unsigned flags);
ScriptAtom* js_AtomForBytes(ScriptContext* cx, const char* bytes, size_t length, unsigned flags);
ScriptAtom* js_AtomForChars(ScriptContext* cx, const ScriptChar* chars, size_t length, unsigned flags);
ScriptAtom* js_AtomForInt(ScriptContext* cx, int32_t i, unsigned flags);
ScriptAtom* js_AtomForDouble(ScriptContext* cx, double d, unsigned flags);
ScriptAtom* js_AtomForBoolean(ScriptContext* cx, bool b, unsigned flags);
ScriptAtom* js_AtomForObject(ScriptContext* cx, ScriptObject* obj, unsigned flags);
ScriptAtom* js_AtomForValueString(ScriptContext* cx, ScriptValue v);

ScriptAtomListElement* js_AtomListAdd(ScriptContext* cx, ScriptAtomList* al, ScriptAtom* atom);
bool js_AtomListToMap(ScriptContext* cx, ScriptAtomMap* map, ScriptAtomList* al);
void js_AtomMapFree(ScriptContext* cx, ScriptAtomMap* map);
ScriptAtom* js_AtomAt(ScriptContext* cx, ScriptAtomMap* map, long index);

using ScriptMarkFunction = void (*)(ScriptRuntime* rt, void* thing);
void js_MarkPinnedAtoms(ScriptAtomState* state, ScriptMarkFunction mark);
void js_SweepAtoms(ScriptAtomState* state);
void js_UnpinAllAtoms(ScriptAtomState* state);

// Keys hash and compare as the atom table does (exposed for tests).
RtHashNumber js_AtomKeyHash(const void* key);
int js_AtomKeyCompare(const void* a, const void* b);

// Hash-table keys are words: values, ids or addresses.
inline const void* js_HashKey(uintptr_t word) { return reinterpret_cast<const void*>(word); }
