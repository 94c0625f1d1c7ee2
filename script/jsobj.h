// Internal to the script engine; the rest of the program includes jsapi.h.
// Objects, classes and the object-operations table.
//
// An object is a two-word collector thing {map, slots}. Fixed slots: 0
// prototype, 1 parent, 2 the class record (bit 0 set), 3 the private pointer
// (bit 0 set; classes with a private slot). Native objects keep their
// properties in a scope (jsscope.h) and share one operations table; an
// object shares its prototype's scope until it gets a property of its own,
// and plain objects with the same plain properties share a shape.
#pragma once

#include "script/jsatom.h"
#include "script/jsvalue.h"

enum : unsigned {
  SCRIPT_SLOT_PROTO = 0,
  SCRIPT_SLOT_PARENT = 1,
  SCRIPT_SLOT_CLASS = 2,
  SCRIPT_SLOT_PRIVATE = 3,
  SCRIPT_INITIAL_NSLOTS = 4,  // the fixed slots: a new object's vector fills a 32-byte block
};

using ScriptNewMapOp = ScriptObjectMap* (*)(ScriptContext* cx, int32_t nrefs, const ScriptObjectOps* ops,
                                            const ScriptClass* cls, ScriptObject* obj);
using ScriptDestroyMapOp = void (*)(ScriptContext* cx, ScriptObjectMap* map);
using ScriptLookupPropOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptObject** objp,
                                    ScriptScopeProperty** propp);
using ScriptDefinePropOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue value,
                                    ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs,
                                    ScriptScopeProperty** propp);
using ScriptPropertyIdOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp);
using ScriptAttributesOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id,
                                    ScriptScopeProperty* prop, unsigned* attrsp);
using ScriptCheckAccessIdOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptAccessMode mode,
                                       ScriptValue* vp, unsigned* attrsp);
using ScriptObjectOp = ScriptObject* (*)(ScriptContext* cx, ScriptObject* obj);
using ScriptPropertyRefOp = void (*)(ScriptContext* cx, ScriptObject* obj, ScriptScopeProperty* prop);

struct ScriptObjectOps {
  ScriptNewMapOp newObjectMap;
  ScriptDestroyMapOp destroyObjectMap;
  ScriptLookupPropOp lookupProperty;
  ScriptDefinePropOp defineProperty;
  ScriptPropertyIdOp getProperty;
  ScriptPropertyIdOp setProperty;
  ScriptAttributesOp getAttributes;
  ScriptAttributesOp setAttributes;
  ScriptPropertyIdOp deleteProperty;
  ScriptConvertOp defaultValue;
  ScriptNewEnumerateOp enumerate;
  ScriptCheckAccessIdOp checkAccess;
  ScriptObjectOp thisObject;
  ScriptPropertyRefOp dropProperty;
  ScriptNative call;
  ScriptNative construct;
  void* reserved0;
  ScriptHasInstanceOp hasInstance;
  void* reserved[6];
};

struct ScriptObjectMap {
  int32_t nrefs;
  // Scopes: definitions made so far, numbering properties and dense
  // elements in definition order (enumeration merges the two by it).
  uint32_t defined;
  const ScriptObjectOps* ops;
  uint32_t nslots;
  uint32_t freeslot;
};

struct ScriptObject {
  ScriptObjectMap* map;
  ScriptValue* slots;
};

extern const ScriptObjectOps js_NativeObjectOps;

inline bool js_IsNative(const ScriptObject* obj) { return obj->map->ops == &js_NativeObjectOps; }
inline const ScriptClass* js_GetClass(const ScriptObject* obj) {
  return (const ScriptClass*)js_ValueToPrivate(obj->slots[SCRIPT_SLOT_CLASS]);
}
inline ScriptObject* js_GetProto(const ScriptObject* obj) { return js_ValueToObject(obj->slots[SCRIPT_SLOT_PROTO]); }
inline ScriptObject* js_GetParent(const ScriptObject* obj) { return js_ValueToObject(obj->slots[SCRIPT_SLOT_PARENT]); }
inline void* js_GetPrivate(const ScriptObject* obj) {
  ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
  return js_IsVoid(v) ? nullptr : js_ValueToPrivate(v);
}
inline void js_SetPrivate(ScriptObject* obj, void* p) { obj->slots[SCRIPT_SLOT_PRIVATE] = js_PrivateValue(p); }

// The property cache: (object, property) pairs, or (object, id | 1) for a
// known absence. An absence holds only while the generation of its name's
// bucket is the one it was filled under, so defining a name ends every
// absence of it at once without walking the table.
constexpr unsigned SCRIPT_PROPERTY_CACHE_SIZE = 1024;
constexpr unsigned SCRIPT_SHAPE_ROOTS = 64;
constexpr unsigned SCRIPT_ABSENCE_BUCKETS = 512;

struct ScriptPropertyCacheEntry {
  ScriptObject* object;
  uintptr_t property;   // ScriptScopeProperty*, or a property id with bit 0 set
  ScriptPropertyId id;  // the id filled under: a hit is two compares
  uint32_t generation;  // absences: the bucket's generation at fill time
};

struct ScriptPropertyCache {
  ScriptPropertyCacheEntry table[SCRIPT_PROPERTY_CACHE_SIZE];
  uint32_t absenceGeneration[SCRIPT_ABSENCE_BUCKETS];
  bool empty;
  uint32_t fills;
  uint32_t recycles;
  uint32_t tests;
  uint32_t misses;
  uint32_t flushes;
  uint32_t absences;  // absence records filled since the last flush
};

inline unsigned js_PropertyCacheIndex(const ScriptObject* obj, ScriptPropertyId id) {
  return (unsigned)((((uintptr_t)obj >> 3) ^ id) & (SCRIPT_PROPERTY_CACHE_SIZE - 1));
}
inline unsigned js_AbsenceBucket(ScriptPropertyId id) {
  return (unsigned)(((id >> 3) ^ (id >> 12)) & (SCRIPT_ABSENCE_BUCKETS - 1));
}
void js_PropertyCacheFill(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, uintptr_t property);
// Fills the entry under key (js_InheritedCacheKey) with prop, a property of
// the direct prototype that the key's objects lack.
void js_PropertyCacheFillInherited(ScriptContext* cx, ScriptObject* key, ScriptPropertyId id,
                                   ScriptScopeProperty* prop);
// js_PropertyCacheTest (inline, with the scope records) is in jsscope.h.
void js_FlushPropertyFromCache(ScriptContext* cx, ScriptScopeProperty* prop);

// Native operations.
ScriptObjectMap* js_NativeNewMap(ScriptContext* cx, int32_t nrefs, const ScriptObjectOps* ops, const ScriptClass* cls,
                                 ScriptObject* obj);
void js_NativeDestroyMap(ScriptContext* cx, ScriptObjectMap* map);
ScriptObjectMap* js_HoldMap(ScriptContext* cx, ScriptObjectMap* map);
ScriptObjectMap* js_DropMap(ScriptContext* cx, ScriptObjectMap* map, ScriptObject* obj);

bool js_NativeLookup(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptObject** objp,
                     ScriptScopeProperty** propp);
bool js_NativeDefine(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue value,
                     ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp);
bool js_NativeGet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp);
bool js_NativeSet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp);
// js_NativeSet's short way for an integer id naming a new element at a hole
// of the dense ones or just past them, with nothing of that index on the
// object or its prototype chain: 1 done, 0 failed, -1 for the general way.
int js_AddElementQuick(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp);
bool js_NativeGetAttributes(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop,
                            unsigned* attrsp);
bool js_NativeSetAttributes(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop,
                            unsigned* attrsp);
bool js_NativeDelete(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* rval);
bool js_NativeDefaultValue(ScriptContext* cx, ScriptObject* obj, ScriptType hint, ScriptValue* vp);
bool js_NativeEnumerate(ScriptContext* cx, ScriptObject* obj, ScriptIterateOp op, ScriptValue* statep,
                        ScriptPropertyId* idp);
bool js_NativeCheckAccess(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptAccessMode mode,
                          ScriptValue* vp, unsigned* attrsp);
bool js_NativeCall(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_NativeConstruct(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_NativeHasInstance(ScriptContext* cx, ScriptObject* obj, ScriptValue v, bool* bp);

// Object services.
ScriptObject* js_MakeObject(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent);
// The same with a slot vector of nslots (at least the fixed slots), the
// slots past the fixed ones void.
ScriptObject* js_MakeObjectSized(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent,
                                 uint32_t nslots);
ScriptObject* js_ConstructByClass(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent);
void js_ObjectFinalizer(ScriptContext* cx, ScriptObject* obj);
bool js_AllocSlot(ScriptContext* cx, ScriptObject* obj, uint32_t* slotp);
void js_FreeSlot(ScriptContext* cx, ScriptObject* obj, uint32_t slot);
bool js_FindGlobalName(ScriptContext* cx, const char* name, ScriptValue* vp);
bool js_ClassPrototypeByName(ScriptContext* cx, const char* name, ScriptObject** protop);
bool js_LinkConstructor(ScriptContext* cx, ScriptObject* ctor, ScriptObject* proto, unsigned attrs);
bool js_FindName(ScriptContext* cx, ScriptPropertyId id, ScriptObject** scopeobjp, ScriptObject** holderp,
                 ScriptScopeProperty** propp);
bool js_FindVariableHolder(ScriptContext* cx, ScriptPropertyId id, ScriptObject** holderp, ScriptScopeProperty** propp);
ScriptObject* js_VariablesObject(ScriptContext* cx, ScriptFunction** funp);
bool js_ToObject(ScriptContext* cx, ScriptValue v, ScriptObject** objp);
ScriptObject* js_ToNonNullObject(ScriptContext* cx, ScriptValue v);
bool js_DefaultConvert(ScriptContext* cx, ScriptObject* obj, ScriptType hint, ScriptValue* vp);
void js_CallMethodQuietly(ScriptContext* cx, ScriptObject* obj, ScriptAtom* atom, unsigned argc, ScriptValue* argv,
                          ScriptValue* rval);
bool js_IsPrototypeOf(ScriptContext* cx, ScriptObject* obj, ScriptValue v, bool* bp);
ScriptPropertyId* js_NewIdVector(ScriptContext* cx, uint32_t length);  // [0] holds the length
bool js_IsCallable(ScriptContext* cx, ScriptObject* obj);

// Turns an atom whose string is a decimal index into an integer id.
ScriptPropertyId js_IndexAtomToIdSlow(ScriptPropertyId id);
inline ScriptPropertyId js_IndexAtomToId(ScriptPropertyId id) {
  // Integers, and names already found not to be indexes, stay as they are.
  if (!js_IdIsAtom(id) || !id || (js_IdToAtom(id)->flags & SCRIPT_ATOM_NOTINDEX)) return id;
  return js_IndexAtomToIdSlow(id);
}

// Generic access through the object's operations table.
inline bool js_GetProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  return obj->map->ops->getProperty(cx, obj, id, vp);
}
inline bool js_SetProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  return obj->map->ops->setProperty(cx, obj, id, vp);
}
inline bool js_DefineProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue value,
                              ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs,
                              ScriptScopeProperty** propp) {
  return obj->map->ops->defineProperty(cx, obj, id, value, getter, setter, attrs, propp);
}

// The Function class (set by the Function class's set-up): callable check
// and the collector's marking of function records use it.
extern const ScriptClass* js_FunctionClassPtr;
// The Script class (set by its set-up), whose private script the collector marks.
extern const ScriptClass* js_ScriptClassPtr;
// The With and Call classes (set by their set-ups), for js_VariablesObject.
extern const ScriptClass* js_WithClassPtr;
extern const ScriptClass* js_CallClassPtr;

// True when obj is of class cls; otherwise, with argv, reports
// "%s.prototype.%s called on incompatible %s".
bool js_CheckClassOf(ScriptContext* cx, ScriptObject* obj, const ScriptClass* cls, ScriptValue* argv);
