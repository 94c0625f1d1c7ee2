// Internal to the script engine; the rest of the program includes jsapi.h.
// Scopes: the map of a native object. A scope owns the object's properties
// (each with a value slot in the owner) and a symbol table naming them; a
// property may have several names and dies with its last symbol. Small
// scopes keep their symbols in a list and switch to a hash table once an add
// has walked past more than four symbols.
#pragma once

#include "runtime/rthash.h"
#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsobj.h"

struct ScriptSymbol;

// Dense elements: the integer ids 0 to capacity - 1 whose property would be
// plain (stub getter and setter, enumerable only, one name) keep just their
// value and definition number here, without property or symbol records.
// Such an id never has a symbol as well. Anything that needs the property
// record itself gets it made on demand (js_NativeLookup), so every caller
// outside the native operations sees ordinary properties.
constexpr ScriptValue SCRIPT_HOLE = 2;  // double tag, no thing: never a value

struct ScriptElements {
  uint32_t capacity;
  uint32_t count;  // elements present
  // After the header: capacity values, then capacity definition numbers.
  ScriptValue* values() { return reinterpret_cast<ScriptValue*>(this + 1); }
  uint32_t* order() { return reinterpret_cast<uint32_t*>(values() + capacity); }
};

struct ScriptSymbolOps {
  ScriptSymbol* (*lookup)(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, uint32_t hash);
  ScriptSymbol* (*add)(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty* prop);
  bool (*remove)(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id);
  void (*clear)(ScriptContext* cx, ScriptScope* scope);
};

struct ScriptScope {
  ScriptObjectMap map;
  ScriptObject* object;  // owner; null once finalized while still shared
  ScriptScopeProperty* props;
  ScriptScopeProperty** proptail;
  // The symbol table: the first symbol of the list form, or the hash form's
  // table with bit 0 set. The bit says which operations apply, so the scope
  // keeps no pointer to them (and fits a 64-byte block).
  union {
    ScriptSymbol* list;
    uintptr_t bits;
  } data;
  ScriptElements* elements;  // null when none were ever stored
};

struct ScriptScopeProperty {
  int32_t nrefs;
  uint32_t order;  // definition number in its scope
  ScriptValue id;  // value form: an integer, or the atom's string
  ScriptPropertyOp getter;
  ScriptPropertyOp setter;
  uint32_t slot;
  uint8_t attrs;
  uint8_t aliased : 1;  // names beyond the first, kept off to the side (rare)
  uint8_t shaped : 1;   // a shape's record: cached under the holder's shape
  // Where the property cache holds it: 0 nowhere, index + 1 for one entry,
  // kCacheSlotMany for possibly several (freeing it then scans the cache).
  uint16_t cacheSlot;
  ScriptSymbol* symbols;  // the first name
  ScriptScopeProperty* next;
  ScriptScopeProperty** prevp;
};

constexpr uint16_t kCacheSlotMany = 0xFFFF;

// One word short of the allocator's 64-byte class would still take it: a
// symbol is the hash entry alone, and a property's further names live in a
// side table.
struct ScriptSymbol {
  RtHashEntry entry;  // key: the property id; value: the property
};
static_assert(sizeof(ScriptSymbol) <= 32, "symbols fill one 32-byte block of the allocator");

inline ScriptScopeProperty* js_SymbolProperty(const ScriptSymbol* sym) {
  return (ScriptScopeProperty*)sym->entry.value;
}
inline ScriptPropertyId js_SymbolId(const ScriptSymbol* sym) { return (ScriptPropertyId)sym->entry.key; }
inline ScriptScope* js_ObjectScope(const ScriptObject* obj) { return (ScriptScope*)obj->map; }
static_assert(sizeof(ScriptScope) <= 64, "scopes fill one 64-byte block of the allocator");

// Shapes: plain objects (class Object) that gained the same plain
// properties (stub hooks, enumerable only, named) in the same order share
// one scope, the shape, and keep only their slot vectors; every object of a
// shape has a vector of the shape's nslots. A shape's records never change:
// anything but adding such a property first gives the object a private copy
// (js_OwnScope). A shape's owner field holds a mark instead of an object.
inline bool js_IsShape(const ScriptScope* scope) { return uintptr_t(scope->object) == 1; }
// True when obj's properties are in its scope: it owns it, or it is one of
// a shape's objects (native objects only).
inline bool js_OwnsScope(const ScriptObject* obj) {
  const ScriptScope* scope = js_ObjectScope(obj);
  return scope->object == obj || js_IsShape(scope);
}
// The object holding the properties of scope, reached as the map of o.
inline ScriptObject* js_ScopeHolder(const ScriptScope* scope, ScriptObject* o) {
  return js_IsShape(scope) ? o : scope->object;
}

extern const ScriptSymbolOps js_ListSymbolOps;
extern const ScriptSymbolOps js_HashSymbolOps;

inline bool js_ScopeHashed(const ScriptScope* scope) { return scope->data.bits & 1; }
inline const ScriptSymbolOps* js_SymbolOps(const ScriptScope* scope) {
  return js_ScopeHashed(scope) ? &js_HashSymbolOps : &js_ListSymbolOps;
}
inline RtHashTable* js_ScopeTable(const ScriptScope* scope) {
  return reinterpret_cast<RtHashTable*>(scope->data.bits & ~uintptr_t(1));
}

ScriptScope* js_MakeScope(ScriptContext* cx, int32_t nrefs, const ScriptObjectOps* ops, const ScriptClass* cls,
                          ScriptObject* obj);
void js_FreeScope(ScriptContext* cx, ScriptScope* scope);
// The collector marks the names of every shape (a transition compares
// them), and after finalizing frees the shapes no object holds any more.
void js_MarkShapeNames(ScriptRuntime* rt);
void js_SweepShapes(ScriptContext* cx);
// The scope obj may change: its own, made (sharing its prototype's) or
// copied from its shape. Null after reporting when memory runs out.
ScriptScope* js_OwnScope(ScriptContext* cx, ScriptObject* obj);
// True when obj may take a property by the shape transition: a plain
// object without a scope of its own, or in a shape with room for another.
bool js_ShapeMayGrow(const ScriptObject* obj);
// Moves obj (js_ShapeMayGrow) to the shape with the plain property id added
// (an atom the object lacks); the new property's record, or null: after
// reporting when memory runs out, or with *declined set (nothing done, no
// report) when the runtime holds as many shapes as it keeps.
ScriptScopeProperty* js_ShapeAdd(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, bool* declined);
ScriptScopeProperty* js_MakeScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id,
                                          ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs);
void js_FreeScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptScopeProperty* prop);
ScriptScopeProperty* js_RetainScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptScopeProperty* prop);
ScriptScopeProperty* js_ReleaseScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptScopeProperty* prop);
uint32_t js_PropertyIdHash(ScriptPropertyId id);

ScriptSymbol* js_ListLookup(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, uint32_t hash);
ScriptSymbol* js_ListAdd(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty* prop);
bool js_ListRemove(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id);
void js_ListClear(ScriptContext* cx, ScriptScope* scope);
ScriptSymbol* js_HashLookup(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, uint32_t hash);
ScriptSymbol* js_HashAdd(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty* prop);
bool js_HashRemove(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id);
void js_HashClear(ScriptContext* cx, ScriptScope* scope);

// The key of obj's property entries in the cache: its shape when it is in
// one (all objects of a shape find their properties under it), else obj.
// Absences are kept under the object itself.
SCRIPT_HOT_INLINE ScriptObject* js_PropertyCacheKey(ScriptObject* obj) {
  ScriptObjectMap* m = obj->map;
  return m->ops == &js_NativeObjectOps && js_IsShape(reinterpret_cast<ScriptScope*>(m))
             ? reinterpret_cast<ScriptObject*>(m)
             : obj;
}

// True on a hit; *property is the entry's second word. Keyed by obj itself:
// the properties of an object in a shape are found by
// js_PropertyCacheTestObject.
SCRIPT_HOT_INLINE bool js_PropertyCacheProbe(ScriptPropertyCache* pc, ScriptObject* key, ScriptObject* obj,
                                             ScriptPropertyId id, uintptr_t* property) {
  const ScriptPropertyCacheEntry& e = pc->table[js_PropertyCacheIndex(key, id)];
  if (e.object == key && e.id == id && e.object) {
    if (!(e.property & 1) ||
        (key == obj && e.property == (id | 1) && e.generation == pc->absenceGeneration[js_AbsenceBucket(id)])) {
      *property = e.property;
      return true;
    }
  }
  pc->misses++;
  return false;
}
inline bool js_PropertyCacheTest(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, uintptr_t* property) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  pc->tests++;
  return js_PropertyCacheProbe(pc, obj, obj, id, property);
}
// The same for a property of obj reached through the object (a get or set):
// one probe under js_PropertyCacheKey(obj), where an object of a shape finds
// what any object of its shape filled.
SCRIPT_HOT_INLINE bool js_PropertyCacheTestObject(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id,
                                                  uintptr_t* property) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  pc->tests++;
  return js_PropertyCacheProbe(pc, js_PropertyCacheKey(obj), obj, id, property);
}

// Properties that the objects of a shape find on their direct prototype
// are cached under the shape's address plus 4: never a real key, so no
// probe for an object's own properties meets them. A shape never gains a
// name, so such an entry stays true for the objects' side; for the
// prototype's side a hit counts only while the prototype's own entry holds
// the same record (js_InheritedCacheGet).
inline ScriptObject* js_InheritedCacheKey(const ScriptScope* shape) {
  return reinterpret_cast<ScriptObject*>(reinterpret_cast<uintptr_t>(shape) + 4);
}
// The record of the property named id that obj (in a shape) reaches on its
// direct prototype proto, when both entries say so; else null. Counts no
// cache test.
SCRIPT_HOT_INLINE ScriptScopeProperty* js_InheritedCacheGet(ScriptContext* cx, ScriptObject* obj, ScriptObject* proto,
                                                            ScriptPropertyId id) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  ScriptObject* key = js_InheritedCacheKey(js_ObjectScope(obj));
  const ScriptPropertyCacheEntry& e = pc->table[js_PropertyCacheIndex(key, id)];
  if (e.object != key || e.id != id) return nullptr;
  ScriptObject* pkey = js_PropertyCacheKey(proto);
  const ScriptPropertyCacheEntry& p = pc->table[js_PropertyCacheIndex(pkey, id)];
  if (p.object != pkey || p.id != id || p.property != e.property) return nullptr;
  return reinterpret_cast<ScriptScopeProperty*>(e.property);
}

// Dense elements. js_DenseElement gives the value word of a present
// element or null.
inline ScriptValue* js_DenseElement(ScriptScope* scope, ScriptPropertyId id) {
  ScriptElements* e = scope->elements;
  if (!e || !js_IdIsInt(id)) return nullptr;
  uint32_t i = uint32_t(js_ValueToInt(id));
  if (i >= e->capacity || e->values()[i] == SCRIPT_HOLE) return nullptr;
  return &e->values()[i];
}
// What js_NativeGet and js_NativeSet do for a dense element of obj's map,
// without the lookup; false (nothing done) when the short way does not
// apply. A set takes the short way only into the object's own scope and
// when the element holds no object (whose assign method may take it).
inline bool js_GetDenseQuick(ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  if (!js_IdIsInt(id) || obj->map->ops != &js_NativeObjectOps) return false;
  ScriptScope* scope = js_ObjectScope(obj);
  ScriptValue* ep = scope->object ? js_DenseElement(scope, id) : nullptr;
  if (!ep) return false;
  *vp = *ep;
  return true;
}
inline bool js_SetDenseQuick(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue v) {
  if (!js_IdIsInt(id) || obj->map->ops != &js_NativeObjectOps) return false;
  ScriptScope* scope = js_ObjectScope(obj);
  ScriptValue* ep = scope->object == obj ? js_DenseElement(scope, id) : nullptr;
  if (!ep || (js_IsObject(*ep) && !js_IsNull(*ep))) return false;
  cx->runtime->gcPoke = true;
  *ep = v;
  return true;
}

// True when a property with these hooks and attributes may be kept dense.
inline bool js_PlainElementShape(ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs) {
  return getter == js_StubPropertyHook && setter == js_StubPropertyHook && attrs == SCRIPT_PROP_ENUMERATE;
}
// The next definition number of the scope (renumbering all when they run
// out).
uint32_t js_NextDefinition(ScriptScope* scope);
// Whether any symbol of scope names an integer id: when none does, no
// element of the scope has a property record.
bool js_ScopeNamesIntegers(ScriptScope* scope);
// True when id may be stored densely without spreading the vector too thin.
bool js_DenseRoom(const ScriptScope* scope, ScriptPropertyId id);
// Stores (or redefines) element id with a new definition number; false
// after reporting when memory runs out.
bool js_PutDenseElement(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptValue v);
void js_RemoveDenseElement(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id);
// Turns a dense element into an ordinary property at its place in
// definition order; all of them with js_MaterializeElements.
bool js_MaterializeElement(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty** propp);
bool js_MaterializeElements(ScriptContext* cx, ScriptScope* scope);
void js_FreeElements(ScriptContext* cx, ScriptScope* scope);

// The names of a property in the order they were given: index 0 is
// prop->symbols; null past the last.
ScriptSymbol* js_PropertyName(const ScriptScopeProperty* prop, unsigned index);
// Detaches a symbol from its property (the property may die).
void js_DetachSymbol(ScriptContext* cx, ScriptScope* scope, ScriptSymbol* sym);
// Points a symbol at a property (held), appending it to the property's
// names; false (reported, the symbol left unattached) when out of memory.
bool js_AttachSymbol(ScriptContext* cx, ScriptScope* scope, ScriptSymbol* sym, ScriptScopeProperty* prop);
