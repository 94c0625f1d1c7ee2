// Internal to the script engine; the rest of the program includes jsapi.h.
// Scopes: the map of a native object. A scope owns the object's properties
// (each with a value slot in the owner) and a symbol table naming them; a
// property may have several names and dies with its last symbol. Small
// scopes keep their symbols in a list and switch to a hash table once an add
// has walked past more than four symbols.
#pragma once

#include "runtime/rthash.h"
#include "script/jsatom.h"
#include "script/jsobj.h"

struct ScriptSymbol;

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
  const ScriptSymbolOps* ops;
  union {
    ScriptSymbol* list;
    RtHashTable* table;
  } data;
};

struct ScriptScopeProperty {
  int32_t nrefs;
  ScriptValue id;  // value form: an integer, or the atom's string
  ScriptPropertyOp getter;
  ScriptPropertyOp setter;
  uint32_t slot;
  uint8_t attrs;
  uint8_t spare;
  // Where the property cache holds it: 0 nowhere, index + 1 for one entry,
  // kCacheSlotMany for possibly several (freeing it then scans the cache).
  uint16_t cacheSlot;
  ScriptSymbol* symbols;
  ScriptScopeProperty* next;
  ScriptScopeProperty** prevp;
};

constexpr uint16_t kCacheSlotMany = 0xFFFF;

struct ScriptSymbol {
  RtHashEntry entry;  // key: the property id; value: the property
  ScriptScope* scope;
  ScriptSymbol* next;  // next symbol naming the same property
};

inline ScriptScopeProperty* js_SymbolProperty(const ScriptSymbol* sym) {
  return (ScriptScopeProperty*)sym->entry.value;
}
inline ScriptPropertyId js_SymbolId(const ScriptSymbol* sym) { return (ScriptPropertyId)sym->entry.key; }
inline ScriptScope* js_ObjectScope(const ScriptObject* obj) { return (ScriptScope*)obj->map; }
// True when obj owns its scope (native objects only).
inline bool js_OwnsScope(const ScriptObject* obj) { return js_ObjectScope(obj)->object == obj; }

extern const ScriptSymbolOps js_ListSymbolOps;
extern const ScriptSymbolOps js_HashSymbolOps;

ScriptScope* js_MakeScope(ScriptContext* cx, int32_t nrefs, const ScriptObjectOps* ops, const ScriptClass* cls,
                          ScriptObject* obj);
void js_FreeScope(ScriptContext* cx, ScriptScope* scope);
ScriptScope* js_OwnScope(ScriptContext* cx, ScriptObject* obj);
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

// Detaches a symbol from its property (the property may die).
void js_DetachSymbol(ScriptContext* cx, ScriptScope* scope, ScriptSymbol* sym);
// Points a symbol at a property (held), appending it to the property's names.
void js_AttachSymbol(ScriptContext* cx, ScriptScope* scope, ScriptSymbol* sym, ScriptScopeProperty* prop);
