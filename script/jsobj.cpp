// Objects, the native object operations, name lookup and the property cache.
#include "script/jsobj.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsframe.h"
#include "script/jsfun.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jslib.h"
#include "script/jsnum.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"
#include "script/jsscope.h"
#include "script/jsscript.h"
#include "script/jsstr.h"

// Implements script objects, whose values live in a slot vector and whose property names live in a
// scope reached through the object's map. A property takes one of three forms: a record of a shape
// shared between objects, a record in the object's own scope, or a bare value in the scope's dense
// element vector; writes try the lighter forms before the general one. Reads and deletes share one
// walk along the prototype chain, while names are resolved along the parent chain with the help of
// the runtime's property cache. A new object may share its prototype's map, so code checks who
// owns a scope before it touches slots or records.
const ScriptClass* js_FunctionClassPtr = nullptr;
// These pointers start out null. The code below tests a pointer before comparing a class with it,
// so until it is filled in no object is taken for one of that class.
const ScriptClass* js_WithClassPtr = nullptr;
const ScriptClass* js_ScriptClassPtr = nullptr;
const ScriptClass* js_CallClassPtr = nullptr;

// Entries are matched by position, so their order must follow ScriptObjectOps. The address of this
// table also serves as a test: code here casts a map to ScriptScope after comparing ops with it.
// The null entries include optional operations such as dropProperty, which callers test before
// calling.
const ScriptObjectOps js_NativeObjectOps = {
    js_NativeNewMap,
    js_NativeDestroyMap,
    js_NativeLookup,
    js_NativeDefine,
    js_NativeGet,
    js_NativeSet,
    js_NativeGetAttributes,
    js_NativeSetAttributes,
    js_NativeDelete,
    js_NativeDefaultValue,
    js_NativeEnumerate,
    js_NativeCheckAccess,
    nullptr,
    nullptr,
    js_NativeCall,
    js_NativeConstruct,
    nullptr,
    js_NativeHasInstance,
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Default hooks.
bool js_StubPropertyHook(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*) { return true; }
bool js_StubEnumerateHook(ScriptContext*, ScriptObject*) { return true; }
// lookup() compares a class's hook with this very function to skip the resolve step and the second
// search after it.
bool js_StubResolveHook(ScriptContext*, ScriptObject*, ScriptValue) { return true; }
// Unlike the other stubs this one does work: it asks the object's valueOf method through
// js_DefaultConvert.
bool js_StubConvertHook(ScriptContext* cx, ScriptObject* obj, ScriptType type, ScriptValue* vp) {
  return js_DefaultConvert(cx, obj, type, vp);
}
void js_StubFinalizeHook(ScriptContext*, ScriptObject*) {}

namespace {

inline ScriptPropertyOp orHook(ScriptPropertyOp op, ScriptPropertyOp hook) { return op ? op : hook; }

// Turns a missing hook into the stub, so the result can be called, or compared with
// js_StubPropertyHook, without a null test.
inline ScriptPropertyOp classHook(ScriptPropertyOp hook) { return hook ? hook : js_StubPropertyHook; }

// A record's id can differ from the name it is filed under, because a property may carry a tiny id
// for its hooks; such a record does not match here.
inline bool propertyNamesId(const ScriptScopeProperty* prop, ScriptPropertyId id) {
  return prop->id == js_IdToValue(id);
}

const char* idText(ScriptContext* cx, ScriptPropertyId id) { return js_ValueToPrintable(cx, js_IdToValue(id)); }

}  // namespace

// Property cache.

#ifndef NDEBUG
namespace {
// Debug check that obj is in a shape and that this shape really has prop under id.
bool shapeHas(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop) {
  if (obj->map->ops != &js_NativeObjectOps) return false;
  ScriptScope* scope = js_ObjectScope(obj);
  if (!js_IsShape(scope)) return false;
  ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id));
  return sym && js_SymbolProperty(sym) == prop;
}
}  // namespace
#endif

// Stores what is known about id on obj. property is either a record's address, with the low bit
// clear, or id | 1, which says that obj lacks the name. Records of a shape are filed under the map
// instead of the object, so one entry serves the objects sharing it.
void js_PropertyCacheFill(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, uintptr_t property) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  if (!(property & 1) && reinterpret_cast<ScriptScopeProperty*>(property)->shaped) {
    // Keyed by the shape, the entry answers for every object of it: the
    // holder must really be in the shape that has the record.
    assert(shapeHas(cx, obj, id, reinterpret_cast<ScriptScopeProperty*>(property)));
    obj = reinterpret_cast<ScriptObject*>(obj->map);  // the holder is in the record's shape
  }
  // The table has one place per index, so a new entry simply pushes out whatever was there;
  // recycles counts that.
  ScriptPropertyCacheEntry* e = &pc->table[js_PropertyCacheIndex(obj, id)];
  // Each object of a shape refills its shape's entry as it gains the name.
  if (e->object == obj && e->property == property && e->id == id && !(property & 1)) return;
  pc->empty = false;
  pc->fills++;
  if (e->object && (e->object != obj || e->property != property)) pc->recycles++;
  if (property & 1) {
    pc->absences++;
    // An absence is stamped with the current generation of its bucket. forgetAbsences moves the
    // generation on, and the stamp then no longer matches.
    e->generation = pc->absenceGeneration[js_AbsenceBucket(id)];
  } else {
    auto* prop = reinterpret_cast<ScriptScopeProperty*>(property);
    // The record remembers where it is cached as index + 1, which leaves 0 to mean not cached:
    // entry 0 is slot 1. A second, different place turns the mark into kCacheSlotMany, and
    // js_FlushPropertyFromCache must then search the whole table.
    uint16_t slot = uint16_t(e - pc->table + 1);
    if (prop->cacheSlot == 0) prop->cacheSlot = slot;
    else if (prop->cacheSlot != slot) prop->cacheSlot = kCacheSlotMany;
  }
  e->object = obj;
  e->property = property;
  e->id = id;
}

// Files a prototype's record under the object or shape where the lookup began. key is used as
// given, with no translation from object to map as in js_PropertyCacheFill, so the caller must
// pass the final cache key.
void js_PropertyCacheFillInherited(ScriptContext* cx, ScriptObject* key, ScriptPropertyId id,
                                   ScriptScopeProperty* prop) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  ScriptPropertyCacheEntry* e = &pc->table[js_PropertyCacheIndex(key, id)];
  pc->empty = false;
  pc->fills++;
  if (e->object && (e->object != key || e->property != uintptr_t(prop))) pc->recycles++;
  // Freeing prop must find this entry as it finds the prototype's own.
  uint16_t slot = uint16_t(e - pc->table + 1);
  if (prop->cacheSlot == 0) prop->cacheSlot = slot;
  else if (prop->cacheSlot != slot) prop->cacheSlot = kCacheSlotMany;
  e->object = key;
  e->property = uintptr_t(prop);
  e->id = id;
}

// Removes the entries that point at prop. This has to happen before a record is freed or stops
// describing a live property, as the cache keeps bare addresses.
void js_FlushPropertyFromCache(ScriptContext* cx, ScriptScopeProperty* prop) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  if (pc->empty || prop->cacheSlot == 0) return;
  // With one known place, a look at table[cacheSlot - 1] is enough. Another property may have
  // taken the place since, hence the comparison before clearing.
  if (prop->cacheSlot != kCacheSlotMany) {
    ScriptPropertyCacheEntry& e = pc->table[prop->cacheSlot - 1];
    if (e.property == uintptr_t(prop)) {
      e.object = nullptr;
      e.property = 0;
    }
    return;
  }
  // The full scan also notes whether other entries remain; if none do, the cache is marked empty
  // and later flushes return at once.
  bool any = false;
  for (auto& e : pc->table) {
    if (e.property == uintptr_t(prop)) {
      e.object = nullptr;
      e.property = 0;
    } else if (e.object) {
      any = true;
    }
  }
  if (!any) pc->empty = true;
}

namespace {

// A new property named id anywhere may end a cached absence of id on any
// object whose prototype chain reaches it.
SCRIPT_HOT_INLINE void forgetAbsences(ScriptContext* cx, ScriptPropertyId id) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  // Nothing needs to be done while no absence has been recorded. Otherwise a whole bucket is
  // outdated, including absences of other names that share it; that costs them a new lookup but
  // gives no wrong answer.
  if (pc->empty || pc->absences == 0) return;
  // A wrapped generation could revive an absence filled 2^32 definitions ago.
  if (++pc->absenceGeneration[js_AbsenceBucket(id)] == 0) js_ClearPropertyCache(cx);
}

}  // namespace

// Maps.

ScriptObjectMap* js_NativeNewMap(ScriptContext* cx, int32_t nrefs, const ScriptObjectOps* ops, const ScriptClass* cls,
                                 ScriptObject* obj) {
  // Hands out the address of the map inside the scope. js_NativeDestroyMap and others cast it back
  // to ScriptScope, which works only while map stays the first member.
  ScriptScope* scope = js_MakeScope(cx, nrefs, ops, cls, obj);
  return scope ? &scope->map : nullptr;
}

void js_NativeDestroyMap(ScriptContext* cx, ScriptObjectMap* map) {
  js_FreeScope(cx, reinterpret_cast<ScriptScope*>(map));
}

ScriptObjectMap* js_HoldMap(ScriptContext*, ScriptObjectMap* map) {
  map->nrefs++;
  return map;
}

// Gives up obj's reference and destroys the map with the last one; the result is null in that
// case.
ScriptObjectMap* js_DropMap(ScriptContext* cx, ScriptObjectMap* map, ScriptObject* obj) {
  // Any table whose maps are native scopes (With objects have their own).
  if (map->ops->newObjectMap == js_NativeNewMap) {
    auto* scope = reinterpret_cast<ScriptScope*>(map);
    // Objects sharing the scope can outlive its owner. Clearing the owner stops later code from
    // reading elements through, or naming as holder, an object that is gone.
    if (scope->object == obj) scope->object = nullptr;
  }
  if (--map->nrefs == 0) {
    map->ops->destroyObjectMap(cx, map);
    return nullptr;
  }
  return map;
}

// Slots.

bool js_AllocSlot(ScriptContext* cx, ScriptObject* obj, uint32_t* slotp) {
  // Hands out the next slot number. The counters belong to the map and the vector to obj, so obj
  // must be the scope's owner for the two to agree.
  ScriptObjectMap* map = obj->map;
  if (map->freeslot >= map->nslots) {
    // Growth goes 8, 16, 32 and so on up to 256, then by half: 256 becomes 384.
    uint32_t n = map->nslots > map->freeslot ? map->nslots : map->freeslot;
    // Doubling fills the allocator's power-of-two blocks; large vectors
    // (whole pages) grow by half.
    n = n < 8 ? 8 : n < 256 ? 2 * n : n + (n + 1) / 2;
    auto* slots = static_cast<ScriptValue*>(js_ContextRealloc(cx, obj->slots, n * sizeof(ScriptValue)));
    if (!slots) return false;
    // The added slots are filled before they are published, so nothing reads uninitialized values.
    // When the allocation fails, the vector and the counters are left as they were.
    for (uint32_t i = map->nslots; i < n; ++i) slots[i] = SCRIPT_VOID;
    obj->slots = slots;
    map->nslots = n;
  }
  *slotp = map->freeslot++;
  return true;
}

// Empties the slot, but lowers freeslot only if it was the last one handed out; a gap further down
// is not given out again by js_AllocSlot.
void js_FreeSlot(ScriptContext* cx, ScriptObject* obj, uint32_t slot) {
  ScriptObjectMap* map = obj->map;
  obj->slots[slot] = SCRIPT_VOID;
  if (map->freeslot == slot + 1) map->freeslot = slot;
  uint32_t nslots = map->nslots;
  // Shrinks when less than half is in use, keeping half as much again as spare: with 16 slots and
  // freeslot 6 the vector drops to 9, unless SCRIPT_INITIAL_NSLOTS is larger.
  if (nslots >= 6 && map->freeslot < nslots / 2) {
    uint32_t n = map->freeslot + map->freeslot / 2;
    if (n < SCRIPT_INITIAL_NSLOTS) n = SCRIPT_INITIAL_NSLOTS;
    if (n < nslots) {
      // Failing to shrink does no harm: the old vector stays in use, and no error is raised.
      if (auto* slots = static_cast<ScriptValue*>(std::realloc(obj->slots, n * sizeof(ScriptValue)))) {
        obj->slots = slots;
        map->nslots = n;
      }
    }
  }
  (void)cx;
}

// Ids.

ScriptPropertyId js_IndexAtomToIdSlow(ScriptPropertyId id) {
  // Turns a name that spells an index into the integer id, so that "42" and 42 reach the same
  // property. Other ids come back unchanged, and so does an id that is already an integer or zero.
  if (!js_IdIsAtom(id) || !id) return id;
  ScriptAtom* atom = js_IdToAtom(id);
  // Names are looked up far more often than made; remember the answer.
  if (atom->flags & SCRIPT_ATOM_NOTINDEX) return id;
  ScriptValue key = js_AtomKey(atom);
  // Marks the atom as it gives up, so the next call for this name ends at the flag test.
  auto notIndex = [atom, id] {
    atom->flags |= SCRIPT_ATOM_NOTINDEX;
    return id;
  };
  if (!js_IsString(key)) return notIndex();
  const ScriptString* str = js_ValueToString(key);
  uint32_t n = str->length;
  const ScriptChar* s = str->chars;
  // An index has one spelling: "7" counts and "07" stays a name. More than 10 digits cannot be in
  // range.
  if (n == 0 || n > 10 || (s[0] == '0' && n > 1)) return notIndex();
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return notIndex();
    uint32_t d = s[i] - '0';
    // The largest index taken is 1073741822. The tenth digit is checked before it is added: after
    // 107374182, a 2 is accepted and a 3 is refused, so value cannot overflow.
    if (i == n - 1 && n == 10 && value == 107374182 && d >= 3) return notIndex();
    if (value > 107374182 || (i == n - 1 && n == 10 && value > 107374182)) return notIndex();
    value = value * 10 + d;
  }
  if (value > 1073741822) return notIndex();
  return js_IntToId(int32_t(value));
}

// Making and finalizing objects.

ScriptObject* js_MakeObject(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent) {
  return js_MakeObjectSized(cx, cls, proto, parent, SCRIPT_INITIAL_NSLOTS);
}

ScriptObject* js_MakeObjectSized(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto, ScriptObject* parent,
                                 uint32_t nslots) {
  // Makes an object in this order: the thing itself, the prototype, the map, the slot vector. A
  // null proto asks for the prototype of the class's global constructor, then for that of Object;
  // if neither exists the object goes without one.
  if (nslots < SCRIPT_INITIAL_NSLOTS) nslots = SCRIPT_INITIAL_NSLOTS;
  auto* obj = static_cast<ScriptObject*>(js_NewThing(cx, SCRIPT_GC_TYPE_OBJECT));
  if (!obj) return nullptr;
  ScriptObjectMap* map = nullptr;
  const ScriptObjectOps* ops;
  if (!proto) {
    if (!js_ClassPrototypeByName(cx, cls->name, &proto)) goto bad;
    if (!proto && !js_ClassPrototypeByName(cx, "Object", &proto)) goto bad;
  }
  ops = cls->getObjectOps ? cls->getObjectOps(cx, cls) : &js_NativeObjectOps;
  if (!ops) ops = &js_NativeObjectOps;
  if (proto && proto->map && proto->map->ops == ops) {
    // Sharing the scope of a prototype means sharing its owner's records;
    // a shape has none of its own, so the prototype leaves it.
    if (ops == &js_NativeObjectOps && js_IsShape(js_ObjectScope(proto)) && !js_OwnScope(cx, proto)) goto bad;
    // An object with the same operations as its prototype starts by sharing the prototype's map.
    // It gets a scope or shape of its own when a property is first added to it.
    map = js_HoldMap(cx, proto->map);
    // Without a given parent, the new object takes the parent of its prototype's constructor. A
    // failed or odd lookup is not an error here; the parent then stays null.
    if (!parent) {
      ScriptValue ctor = SCRIPT_VOID;
      ScriptAtom* atom = cx->runtime->atomState.constructorAtom;
      // Keep the half-made object out of reach of the lookup.
      obj->map = nullptr;
      if (atom && js_GetProperty(cx, proto, js_AtomToId(atom), &ctor) && js_IsObject(ctor) && !js_IsNull(ctor))
        parent = js_GetParent(js_ValueToObject(ctor));
    }
  } else {
    // Without a matching prototype map the object gets its own, with itself as the one reference.
    map = ops->newObjectMap(cx, 1, ops, cls, obj);
    if (!map) goto bad;
    if (map->nslots == 0) map->nslots = SCRIPT_INITIAL_NSLOTS;
  }
  obj->slots = static_cast<ScriptValue*>(js_ContextAlloc(cx, nslots * sizeof(ScriptValue)));
  if (!obj->slots) {
    // The map's reference was already taken, so it must be returned before giving up.
    js_DropMap(cx, map, obj);
    goto bad;
  }
  obj->slots[SCRIPT_SLOT_PROTO] = js_ObjectValue(proto);
  obj->slots[SCRIPT_SLOT_PARENT] = js_ObjectValue(parent);
  obj->slots[SCRIPT_SLOT_CLASS] = js_PrivateValue(cls);
  // Prototype, parent and class fill slots 0 to 2; the rest starts as undefined.
  for (uint32_t i = 3; i < nslots; ++i) obj->slots[i] = SCRIPT_VOID;
  cx->runtime->madeObject = obj;
  cx->runtime->madeSlots = obj->slots;
  cx->runtime->madeNslots = nslots;
  // The map is stored last, so the object has one only when its slots are complete.
  // js_ObjectFinalizer skips an object without a map.
  obj->map = map;
  return obj;
bad:
  // With its map null the thing needs no cleanup when finalized, and clearing the newborn
  // reference stops that from keeping it alive.
  obj->map = nullptr;
  cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr;
  return nullptr;
}

// Makes the object first, then runs the global constructor named after the class with it as the
// this value. If the constructor returns a different object, that one is the result.
ScriptObject* js_ConstructByClass(ScriptContext* cx, const ScriptClass* cls, ScriptObject* proto,
                                  ScriptObject* parent) {
  ScriptObject* obj = js_MakeObject(cx, cls, proto, parent);
  if (!obj) return nullptr;
  ScriptValue ctor;
  if (!js_FindGlobalName(cx, cls->name, &ctor)) goto bad;
  {
    // rval starts as the new object, so a constructor that leaves its result alone still yields
    // obj.
    ScriptValue rval = js_ObjectValue(obj);
    if (!js_CallValueFromNative(cx, obj, ctor, 0, nullptr, &rval)) goto bad;
    if (js_IsObject(rval) && !js_IsNull(rval)) return js_ValueToObject(rval);
  }
  return obj;
bad:
  cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr;
  return nullptr;
}

void js_ObjectFinalizer(ScriptContext* cx, ScriptObject* obj) {
  ScriptObjectMap* map = obj->map;
  // A null map means the object was never completed or has been finalized already.
  if (!map) return;
  js_RemoveObjectWatchPoints(cx, obj);
  const ScriptClass* cls = obj->slots ? js_GetClass(obj) : nullptr;
  // The class's hook runs while map and slots are still in place, since it may need its private
  // data. Only then is the map dropped and the vector freed.
  if (cls && cls->finalize) cls->finalize(cx, obj);
  obj->map = nullptr;
  js_DropMap(cx, map, obj);
  js_ContextFree(cx, obj->slots);
  obj->slots = nullptr;
}

// Lookup.

namespace {

// The lookup of js_NativeLookup; a dense element found comes out as its
// value word in *densep (holder set, no property) instead of a record.
bool lookup(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptObject** objp, ScriptScopeProperty** propp,
            ScriptValue** densep) {
  // The id is normalized once for the whole walk. Not finding the name is a success with *objp and
  // *propp null; false is kept for errors, such as a resolve hook that failed.
  id = js_IndexAtomToId(id);
  *densep = nullptr;
  uint32_t hash = js_PropertyIdHash(id);
  // An object without properties of its own shares its prototype's map. Remembering the last map
  // searched avoids going through the same scope twice in a row.
  ScriptObjectMap* searched = nullptr;
  for (ScriptObject* o = obj;;) {
    ScriptObjectMap* m = o->map;
    if (m != searched) {
      auto* scope = reinterpret_cast<ScriptScope*>(m);
      ScriptObject* so = o;  // the object scope is the map of
      // A scope whose owner is gone has no holder to report, so its elements are not consulted.
      if (ScriptValue* ep = scope->object ? js_DenseElement(scope, id) : nullptr) {
        *objp = scope->object;
        *propp = nullptr;
        *densep = ep;
        return true;
      }
      ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, hash);
      if (!sym) {
        // The name is missing here, so the class may define it lazily. Each hook form is followed
        // by a second search, because the first one was made before the hook ran.
        const ScriptClass* cls = js_GetClass(o);
        if (cls->resolve && cls->resolve != js_StubResolveHook) {
          if (cls->flags & SCRIPT_CLASS_NEW_RESOLVE) {
            unsigned flags = 0;
            if (ScriptStackFrame* fp = cx->fp; fp && fp->pc) flags = js_ResolveFlagsAt(fp->pc);
            ScriptObject* obj2 = nullptr;
            auto resolve = reinterpret_cast<ScriptNewResolveOp>(reinterpret_cast<void (*)()>(cls->resolve));
            // A resolve hook may cause further lookups that resolve other names, so the outer id
            // is saved and put back, on failure too.
            ScriptPropertyId outer = cx->resolvingId;
            cx->resolvingId = id;
            bool rok = resolve(cx, o, js_IdToValue(id), flags, &obj2);
            cx->resolvingId = outer;
            if (!rok) return false;
            // A new-style hook names the object it defined the property on, which need not be o;
            // the search and the reported holder move to that object. A null obj2 means nothing
            // was defined, and the walk goes on.
            if (obj2 && obj2->map->ops == &js_NativeObjectOps) {
              auto* s2 = js_ObjectScope(obj2);
              sym = js_SymbolOps(s2)->lookup(cx, s2, id, hash);
              scope = s2;
              so = obj2;
            }
          } else {
            if (!cls->resolve(cx, o, js_IdToValue(id))) return false;
            // The hook may have given o a different map, so the scope is read afresh.
            if (o->map->ops == &js_NativeObjectOps) {
              scope = js_ObjectScope(o);
              sym = js_SymbolOps(scope)->lookup(cx, scope, id, hash);
            }
          }
          if (ScriptValue* ep = !sym && scope->object ? js_DenseElement(scope, id) : nullptr) {
            *objp = scope->object;
            *propp = nullptr;
            *densep = ep;
            return true;
          }
        }
      }
      // A symbol can exist without a property, for instance after the deletion of a watched one.
      // That counts as absent, and the walk continues.
      if (sym && js_SymbolProperty(sym)) {
        *objp = js_ScopeHolder(scope, so);
        *propp = js_SymbolProperty(sym);
        return true;
      }
    }
    // Read again rather than reusing m, as a resolve hook can have replaced the map.
    searched = o->map;
    ScriptObject* proto = js_GetProto(o);
    if (!proto) {
      *objp = nullptr;
      *propp = nullptr;
      return true;
    }
    // A prototype with operations of its own takes over the rest of the chain. *densep stays null,
    // so the caller sees an ordinary result.
    if (proto->map->ops != &js_NativeObjectOps) return proto->map->ops->lookupProperty(cx, proto, id, objp, propp);
    o = proto;
  }
}

}  // namespace

bool js_NativeLookup(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptObject** objp,
                     ScriptScopeProperty** propp) {
  // Asking for the record turns a dense element into an ordinary property for good. Code that
  // needs just the value, such as js_NativeGet, calls lookup() instead and leaves the element
  // dense.
  ScriptValue* dense;
  if (!lookup(cx, obj, id, objp, propp, &dense)) return false;
  // The caller wants the record: make the element an ordinary property.
  if (dense) return js_MaterializeElement(cx, js_ObjectScope(*objp), js_IndexAtomToId(id), propp);
  return true;
}

// Define, get, set.

bool js_NativeDefine(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue value,
                     ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs, ScriptScopeProperty** propp) {
  // Defines id on obj itself, whatever the prototypes hold, and stores the value without running
  // the setter. It tries a shape, then the dense vector, then a record in an own scope. Passing
  // propp rules out the first two, because the caller then gets a record.
  id = js_IndexAtomToId(id);
  const ScriptClass* cls = js_GetClass(obj);
  getter = orHook(getter, classHook(cls->getProperty));
  setter = orHook(setter, classHook(cls->setProperty));
  if (!propp && js_IdIsAtom(id) && js_PlainElementShape(getter, setter, attrs) && js_ShapeMayGrow(obj)) {
    ScriptScope* cur = js_ObjectScope(obj);
    // A redefinition renumbers the property: that takes a scope of its own.
    bool declined = false;
    if (!js_IsShape(cur) || !js_SymbolOps(cur)->lookup(cx, cur, id, js_PropertyIdHash(id))) {
      // A null result has two meanings: declined says that the shape cannot take the property and
      // the general way should, while anything else is a real failure.
      if (ScriptScopeProperty* prop = js_ShapeAdd(cx, obj, id, &declined)) {
        forgetAbsences(cx, id);
        js_PropertyCacheFill(cx, obj, id, uintptr_t(prop));
        // No setter or other hook runs on this route, so nothing can move the slot between adding
        // the property and storing its value.
        obj->slots[prop->slot] = value;
        return true;
      }
      if (!declined) return false;
    }
  }
  ScriptScope* scope = js_OwnScope(cx, obj);
  if (!scope) return false;
  // Dense storage has no place for hooks or attributes, so it takes plain properties alone, and
  // only if no symbol of that id exists.
  if (!propp && js_PlainElementShape(getter, setter, attrs) && js_DenseRoom(scope, id) &&
      !js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id))) {
    // The hook gets the address of value and may change what is stored.
    if (!classHook(cls->addProperty)(cx, obj, js_IdToValue(id), &value)) return false;
    // The hook may have defined the id itself; the new definition wins.
    if (js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id))) js_SymbolOps(scope)->remove(cx, scope, id);
    if (!js_PutDenseElement(cx, scope, id, value)) return false;
    forgetAbsences(cx, id);
    return true;
  }
  ScriptScopeProperty* prop = js_MakeScopeProperty(cx, scope, id, getter, setter, attrs);
  if (!prop) return false;
  // The new property is held while the hook runs so that a failure can
  // take it down cleanly.
  js_RetainScopeProperty(cx, scope, prop);
  // The property enters the table only after the class has agreed, so a refusal leaves no trace of
  // it in the scope.
  if (!classHook(cls->addProperty)(cx, obj, prop->id, &value) || !js_SymbolOps(scope)->add(cx, scope, id, prop)) {
    js_ReleaseScopeProperty(cx, scope, prop);
    return false;
  }
  js_ReleaseScopeProperty(cx, scope, prop);
  // A dense element of the id is replaced like an older property.
  js_RemoveDenseElement(cx, scope, id);
  // Absences end before the new record is cached; otherwise an object further down the prototype
  // chain could still be told that the name is missing.
  forgetAbsences(cx, id);
  js_PropertyCacheFill(cx, obj, id, uintptr_t(prop));
  obj->slots[prop->slot] = value;
  if (propp) *propp = prop;
  return true;
}

bool js_NativeGet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ScriptValue* dense;
  if (!lookup(cx, obj, id, &holder, &prop, &dense)) return false;
  if (dense) {
    // A plain element: the stub getter would leave the value as it is.
    *vp = *dense;
    return true;
  }
  // The class's getter has the last word on an unknown name: it starts from undefined and may
  // supply a value. The id is normalized again because lookup() changed its own copy.
  if (!prop) {
    id = js_IndexAtomToId(id);
    *vp = SCRIPT_VOID;
    return classHook(js_GetClass(obj)->getProperty)(cx, obj, js_IdToValue(id), vp);
  }
  if (holder->map->ops != &js_NativeObjectOps) {
    // The foreign holder's lookup result is released first; its own getProperty then finds the
    // property again by id.
    if (holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
    return holder->map->ops->getProperty(cx, holder, id, vp);
  }
  *vp = holder->slots[prop->slot];
  // The getter is called with the object the read started from, not with the prototype that holds
  // the property.
  if (prop->getter && !prop->getter(cx, obj, prop->id, vp)) return false;
  // The getter may have removed the property.
  if (prop->slot < holder->map->nslots && js_OwnsScope(holder)) holder->slots[prop->slot] = *vp;
  js_PropertyCacheFill(cx, holder, js_IndexAtomToId(id), uintptr_t(prop));
  return true;
}

namespace {

// Decides what an assignment to a read-only property does. Versions for which the test holds
// report an error; for the others the answer is success and the assignment is silently dropped,
// since callers return this result without storing.
bool readOnlyRule(ScriptContext* cx, ScriptPropertyId id) {
  if (js_VersionIsStrictBefore13(cx->version)) {
    js_ReportFailure(cx, "%s is read-only", idText(cx, id));
    return false;
  }
  return true;
}

bool isCallableValue(ScriptContext* cx, ScriptValue v) {
  return js_IsObject(v) && !js_IsNull(v) && js_IsCallable(cx, js_ValueToObject(v));
}

}  // namespace

namespace {

// An object in the slot may take the assignment through its assign method;
// true when it did (*vp is then the method's result).
bool assignedByMethod(ScriptContext* cx, ScriptValue cur, ScriptValue* vp) {
  if (!js_IsObject(cur) || js_IsNull(cur)) return false;
  ScriptObject* target = js_ValueToObject(cur);
  // The reporter is switched off because most objects have no such method, and a failed lookup or
  // call should look like an ordinary assignment. It is put back on the single way out.
  ScriptErrorReporter older = js_InstallErrorReporter(cx, nullptr);
  ScriptValue fval = SCRIPT_VOID;
  bool ok = js_GetProperty(cx, target, js_AtomToId(cx->runtime->atomState.assignAtom), &fval);
  bool taken = false;
  if (ok && isCallableValue(cx, fval)) {
    // The method works on a copy, so a failed call leaves *vp with the value still to be assigned.
    ScriptValue arg = *vp, rval = SCRIPT_VOID;
    if (js_CallValueFromNative(cx, target, fval, 1, &arg, &rval)) {
      *vp = rval;
      taken = true;
    }
  }
  js_InstallErrorReporter(cx, older);
  return taken;
}

// Setting a dense element of obj's own scope.
bool setDense(ScriptContext* cx, ScriptObject* obj, ScriptScope* scope, ScriptPropertyId id, ScriptValue* vp) {
  if (assignedByMethod(cx, *js_DenseElement(scope, id), vp)) {
    // The mark lives on the property record.
    ScriptScopeProperty* prop;
    // The element keeps its value when the method took the assignment, but it must become a real
    // property to carry the attribute.
    if (!js_MaterializeElement(cx, scope, id, &prop)) return false;
    assert(!prop || !prop->shaped);
    if (prop) prop->attrs |= SCRIPT_PROP_ASSIGNHACK;
    return true;
  }
  // Tells the collector that a reference is being overwritten and its old target may now be
  // garbage.
  cx->runtime->gcPoke = true;
  // The method lookup may have run scripts that removed the element.
  if (ScriptValue* ep = js_ObjectScope(obj) == scope ? js_DenseElement(scope, id) : nullptr) *ep = *vp;
  return true;
}

// js_NativeSet for an object in a shape or able to enter one: a named
// property of the shape, or a new plain one, is set without a scope of the
// object's own; *done false leaves everything else to the general way.
bool shapeSet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp, bool* done) {
  *done = false;
  id = js_IndexAtomToId(id);
  // Index ids are not kept in shapes here; they go the general way, where the dense vector is
  // tried.
  if (!js_IdIsAtom(id)) return true;
  ScriptScope* scope = js_ObjectScope(obj);
  uint32_t hash = js_PropertyIdHash(id);
  ScriptScopeProperty* prop = nullptr;
  if (js_IsShape(scope))
    if (ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, hash)) prop = js_SymbolProperty(sym);
  if (!prop) {
    if (!js_ShapeMayGrow(obj)) return true;
    ScriptScopeProperty* protoProp = nullptr;
    // The nearest prototype property of that name decides how the assignment behaves, so the
    // search stops at the first one.
    for (ScriptObject* p = js_GetProto(obj); p && p->map->ops == &js_NativeObjectOps; p = js_GetProto(p)) {
      ScriptScope* ps = js_ObjectScope(p);
      if (ScriptSymbol* s = js_SymbolOps(ps)->lookup(cx, ps, id, hash); s && js_SymbolProperty(s)) {
        protoProp = js_SymbolProperty(s);
        break;
      }
    }
    // An inherited read-only property blocks the assignment. *done is set because the matter is
    // settled, even though nothing was stored.
    if (protoProp && (protoProp->attrs & SCRIPT_PROP_READONLY)) {
      *done = true;
      return readOnlyRule(cx, id);
    }
    // An inherited property with hooks or unusual attributes has to be copied into a record of the
    // object's own, which a shape cannot hold.
    if (protoProp && !js_PlainElementShape(protoProp->getter, protoProp->setter, protoProp->attrs)) return true;
    bool declined;
    // Declined: the general way gives the object a scope of its own.
    if (!(prop = js_ShapeAdd(cx, obj, id, &declined))) return declined;
    // The slot is cleared because assignedByMethod reads it next, and a leftover object there
    // could be asked to take the assignment.
    obj->slots[prop->slot] = SCRIPT_VOID;
    forgetAbsences(cx, id);
    js_PropertyCacheFill(cx, obj, id, uintptr_t(prop));
  }
  *done = true;
  uint32_t slot = prop->slot;  // the method may run scripts that end the shape
  if (assignedByMethod(cx, obj->slots[slot], vp)) {
    // The mark lives on the record: the object leaves its shape for it.
    ScriptScope* own = js_OwnScope(cx, obj);
    if (!own) return false;
    // The record found earlier belongs to the shape and is shared. The mark has to go on the
    // object's own copy, so the name is looked up again in the new scope.
    if (ScriptSymbol* sym = js_SymbolOps(own)->lookup(cx, own, id, hash); sym && js_SymbolProperty(sym)) {
      assert(!js_SymbolProperty(sym)->shaped);
      js_SymbolProperty(sym)->attrs |= SCRIPT_PROP_ASSIGNHACK;
    }
    return true;
  }
  // A shape's properties are plain: no setter, never read-only.
  cx->runtime->gcPoke = true;
  // The method lookup may have run scripts, so the slot is written only if it still exists and the
  // object still owns its scope or shape.
  if (slot < obj->map->nslots && js_OwnsScope(obj)) obj->slots[slot] = *vp;
  return true;
}

}  // namespace

// Fast way to add a new element. It answers 1 when added, 0 on failure and -1 when the case does
// not fit; the -1 exits come before anything is changed, so the caller can start over with the
// general way.
int js_AddElementQuick(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  ScriptScope* scope = js_ObjectScope(obj);
  int32_t index = js_ValueToInt(id);
  // The scope may be the prototype's, shared by obj, and storing there would give the element to
  // the wrong object.
  if (scope->object != obj || index < 0) return -1;
  uint32_t i = uint32_t(index);
  // A hole of the vector, or room for the vector to reach i.
  ScriptElements* e = scope->elements;
  bool inVector = e && i < e->capacity;
  if (inVector) {
    // An occupied place is an overwrite, which may involve an assign method and so is left to the
    // general way.
    if (e->values()[i] != SCRIPT_HOLE) return -1;
  } else if (!js_DenseRoom(scope, id)) {
    return -1;
  }
  const ScriptClass* cls = js_GetClass(obj);
  if (classHook(cls->getProperty) != js_StubPropertyHook || classHook(cls->setProperty) != js_StubPropertyHook)
    return -1;
  // Nothing of that index on the object or along its prototypes; a scope
  // without integer names has no symbol of it to look for.
  if (js_ScopeNamesIntegers(scope) && js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id))) return -1;
  // An element further up may be read-only or have a setter, so finding the index on a prototype,
  // or meeting a prototype with other operations, ends the fast way.
  for (ScriptObject* p = js_GetProto(obj); p; p = js_GetProto(p)) {
    if (p->map->ops != &js_NativeObjectOps) return -1;
    ScriptScope* ps = js_ObjectScope(p);
    if (ScriptElements* pe = ps->elements; pe && ps->object && i < pe->capacity && pe->values()[i] != SCRIPT_HOLE)
      return -1;
    if (js_ScopeNamesIntegers(ps) && js_SymbolOps(ps)->lookup(cx, ps, id, js_PropertyIdHash(id))) return -1;
  }
  // An array's hook only moves the length, which an index below it keeps.
  if (ScriptPropertyOp add = classHook(cls->addProperty);
      add != js_StubPropertyHook && !(cls == &js_ArrayClass && js_ArrayIndexBelowLength(cx, obj, i))) {
    // From here on the hook has had its effect, so failure must be 0 and no longer -1.
    if (!add(cx, obj, js_IdToValue(id), vp)) return 0;
    // The hook may have defined the id itself; the new element wins.
    if (js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id))) js_SymbolOps(scope)->remove(cx, scope, id);
    // It may have run scripts that changed the vector.
    e = scope->elements;
    inVector = e && i < e->capacity;
  }
  // The hole is filled in place if it is still there after the hook. At UINT32_MAX the definition
  // counter could not be stepped without wrapping, so that case goes through js_PutDenseElement.
  if (inVector && e->values()[i] == SCRIPT_HOLE && scope->map.defined != UINT32_MAX) {
    e->count++;
    e->values()[i] = *vp;
    // The definition number lets js_NativeEnumerate list elements and named properties in the
    // order they were made.
    e->order()[i] = scope->map.defined++;
  } else if (!js_PutDenseElement(cx, scope, id, *vp)) {
    return 0;
  }
  forgetAbsences(cx, id);
  cx->runtime->gcPoke = true;
  return 1;
}

// Tries the cheap routes in turn: a new dense element, then a shape, then an own scope. In the own
// scope it finds the property or makes one modelled on the prototype's, and then assigns through
// the assign method, the watch point or the setter.
bool js_NativeSet(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* vp) {
  if (js_IdIsInt(id)) {
    int done = js_AddElementQuick(cx, obj, id, vp);
    if (done >= 0) return done == 1;
  }
  if (js_IsShape(js_ObjectScope(obj)) || js_ShapeMayGrow(obj)) {
    bool done;
    if (!shapeSet(cx, obj, id, vp, &done)) return false;
    if (done) return true;
  }
  ScriptScope* scope = js_OwnScope(cx, obj);
  if (!scope) return false;
  id = js_IndexAtomToId(id);
  if (js_DenseElement(scope, id)) return setDense(cx, obj, scope, id, vp);
  uint32_t hash = js_PropertyIdHash(id);
  ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, hash);
  ScriptScopeProperty* prop = sym ? js_SymbolProperty(sym) : nullptr;
  const ScriptClass* cls = js_GetClass(obj);

  // A symbol without a property is what js_NativeDelete leaves for a watched name. Assigning again
  // must bring back the watched record, or the watch point would lose its property.
  if (sym && !prop) {
    if (ScriptScopeProperty* watched = js_WatchedProperty(cx, obj, id)) {
      // The record's slot may have been given back since. The vector is grown until it contains
      // the slot (for slot 10 to 16 entries), and freeslot moves past it so that js_AllocSlot
      // cannot hand it out twice.
      if (watched->slot >= scope->map.freeslot) {
        if (watched->slot >= scope->map.nslots) {
          uint32_t n = watched->slot + watched->slot / 2 + 1;
          auto* slots = static_cast<ScriptValue*>(js_ContextRealloc(cx, obj->slots, n * sizeof(ScriptValue)));
          if (!slots) return false;
          for (uint32_t i = scope->map.nslots; i < n; ++i) slots[i] = SCRIPT_VOID;
          obj->slots = slots;
          scope->map.nslots = n;
        }
        scope->map.freeslot = watched->slot + 1;
      }
      if (!js_AttachSymbol(cx, scope, sym, watched)) return false;
      prop = watched;
    }
  }

  if (!prop) {
    ScriptScopeProperty* protoProp = nullptr;
    bool protoDense = false;
    // Nothing of its own, so the nearest prototype property sets the rules: read-only blocks, and
    // its hooks and attributes are copied.
    for (ScriptObject* p = js_GetProto(obj); p && p->map->ops == &js_NativeObjectOps; p = js_GetProto(p)) {
      ScriptScope* ps = js_ObjectScope(p);
      if (ps->object && js_DenseElement(ps, id)) {
        protoDense = true;
        break;
      }
      if (ScriptSymbol* s = js_SymbolOps(ps)->lookup(cx, ps, id, hash); s && js_SymbolProperty(s)) {
        protoProp = js_SymbolProperty(s);
        break;
      }
    }
    if (protoProp && (protoProp->attrs & SCRIPT_PROP_READONLY)) return readOnlyRule(cx, id);
    // Plain means that dense storage would lose nothing: the inherited property, or without one
    // the class's default hooks, must be ordinary.
    bool plain = protoDense || (protoProp ? js_PlainElementShape(protoProp->getter, protoProp->setter, protoProp->attrs)
                                          : js_PlainElementShape(classHook(cls->getProperty),
                                                                 classHook(cls->setProperty), SCRIPT_PROP_ENUMERATE));
    if (plain && !sym && js_DenseRoom(scope, id)) {
      if (!classHook(cls->addProperty)(cx, obj, js_IdToValue(id), vp)) return false;
      // The add hook may have defined the id itself as a record; one index must not live in both
      // forms.
      if (js_SymbolOps(scope)->lookup(cx, scope, id, hash)) js_SymbolOps(scope)->remove(cx, scope, id);
      if (!js_PutDenseElement(cx, scope, id, *vp)) return false;
      forgetAbsences(cx, id);
      cx->runtime->gcPoke = true;
      return true;
    }
    if (protoProp) {
      prop = js_MakeScopeProperty(cx, scope, id, protoProp->getter, protoProp->setter, protoProp->attrs);
      // The copy answers to its hooks under the same tiny id.
      if (prop && (protoProp->attrs & SCRIPT_PROP_TINYIDHACK)) prop->id = protoProp->id;
    } else
      prop = js_MakeScopeProperty(cx, scope, id, classHook(cls->getProperty), classHook(cls->setProperty),
                                  SCRIPT_PROP_ENUMERATE);
    if (!prop) return false;
    // Held across the hook, which may run code that would otherwise free the record.
    js_RetainScopeProperty(cx, scope, prop);
    if (!classHook(cls->addProperty)(cx, obj, prop->id, vp)) {
      js_ReleaseScopeProperty(cx, scope, prop);
      return false;
    }
    // Cleared before the property becomes visible, so the assign method test below finds undefined
    // and not an old object.
    obj->slots[prop->slot] = SCRIPT_VOID;
    // An existing empty symbol is filled instead of adding a second one for the same id.
    bool added = sym ? js_AttachSymbol(cx, scope, sym, prop) : js_SymbolOps(scope)->add(cx, scope, id, prop) != nullptr;
    js_ReleaseScopeProperty(cx, scope, prop);
    if (!added) return false;
    forgetAbsences(cx, id);
    js_PropertyCacheFill(cx, obj, id, uintptr_t(prop));
  }

  // This comes ahead of the read-only test and the setter, so an object with an assign method
  // handles the assignment whatever the property's attributes say.
  if (assignedByMethod(cx, obj->slots[prop->slot], vp)) {
    assert(!prop->shaped);
    prop->attrs |= SCRIPT_PROP_ASSIGNHACK;
    return true;
  }

  if (prop->attrs & SCRIPT_PROP_READONLY) return readOnlyRule(cx, id);
  if (prop->setter == js_WatchedSetter) return js_SetThroughWatch(cx, obj, prop, vp);
  // The setter runs before the store and may change *vp or refuse with false, in which case the
  // slot keeps its old value.
  if (prop->setter && !prop->setter(cx, obj, prop->id, vp)) return false;
  cx->runtime->gcPoke = true;
  // The setter or the method lookup may have run scripts that removed the property or changed the
  // scope, hence the repeated check.
  if (prop->slot < obj->map->nslots && js_OwnsScope(obj)) obj->slots[prop->slot] = *vp;
  return true;
}

// Attributes and delete.

namespace {
// Shared body for reading and writing attributes. A caller without the record passes null and it
// is looked up, along the prototypes too; a name that is not found succeeds and leaves *attrsp
// untouched.
bool attributes(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop, unsigned* attrsp,
                bool write) {
  ScriptObject* holder = obj;
  if (!prop) {
    if (!js_NativeLookup(cx, obj, id, &holder, &prop)) return false;
    if (!prop) return true;
  }
  if (holder->map->ops != &js_NativeObjectOps) {
    const ScriptObjectOps* ops = holder->map->ops;
    bool ok =
        write ? ops->setAttributes(cx, holder, id, prop, attrsp) : ops->getAttributes(cx, holder, id, prop, attrsp);
    if (ops->dropProperty) ops->dropProperty(cx, holder, prop);
    return ok;
  }
  if (write && js_IsShape(js_ObjectScope(holder))) {
    // Records of a shape never change: the holder leaves it first.
    ScriptScope* scope = js_OwnScope(cx, holder);
    if (!scope) return false;
    // The record passed in belonged to the shape, so the object's own copy is fetched before it is
    // changed.
    ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id));
    if (!sym || !(prop = js_SymbolProperty(sym))) return true;
  }
  assert(!write || !prop->shaped);
  if (write) prop->attrs = uint8_t(*attrsp);
  else *attrsp = prop->attrs;
  return true;
}
}  // namespace

bool js_NativeGetAttributes(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop,
                            unsigned* attrsp) {
  return attributes(cx, obj, id, prop, attrsp, false);
}

bool js_NativeSetAttributes(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptScopeProperty* prop,
                            unsigned* attrsp) {
  return attributes(cx, obj, id, prop, attrsp, true);
}

bool js_NativeDelete(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptValue* rval) {
  *rval = js_VersionIsStrictBefore13(cx->version) ? SCRIPT_VOID : SCRIPT_TRUE;
  id = js_IndexAtomToId(id);
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ScriptValue* dense;
  if (!lookup(cx, obj, id, &holder, &prop, &dense)) return false;
  const ScriptClass* cls = js_GetClass(obj);
  if (dense) {
    // The element belongs to a prototype, so obj has nothing to delete; the class hook still runs
    // and may set the result.
    if (holder != obj) return classHook(cls->delProperty)(cx, obj, js_IdToValue(id), rval);
    if (!classHook(cls->delProperty)(cx, obj, js_IdToValue(id), rval)) return false;
    cx->runtime->gcPoke = true;
    js_RemoveDenseElement(cx, js_ObjectScope(obj), id);
    return true;
  }
  // Inherited properties are not removed either: delete acts on obj alone and otherwise reports
  // success.
  if (!prop || holder != obj) {
    if (prop && holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
    return classHook(cls->delProperty)(cx, obj, js_IdToValue(id), rval);
  }
  // A permanent property is an error in the versions tested here; elsewhere the delete merely
  // evaluates to false.
  if (prop->attrs & SCRIPT_PROP_PERMANENT) {
    if (js_VersionIsStrictBefore13(cx->version)) {
      js_ReportFailure(cx, "%s is permanent", idText(cx, id));
      return false;
    }
    *rval = SCRIPT_FALSE;
    return true;
  }
  // The hook runs while the property still exists and can stop the removal by failing.
  if (!classHook(cls->delProperty)(cx, obj, prop->id, rval)) return false;
  cx->runtime->gcPoke = true;
  ScriptScope* scope = js_ObjectScope(obj);
  if (js_IsShape(scope)) {
    // Leaving the shape: the record found is the shape's.
    if (!(scope = js_OwnScope(cx, obj))) return false;
    ScriptSymbol* own = js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id));
    if (!own || !(prop = js_SymbolProperty(own))) return true;
  }
  // Replaces what the cache holds at obj and id with an absence, ahead of the removal.
  if (prop->aliased) js_PropertyCacheFill(cx, obj, id, id | 1);
  if (js_IsWatchPointGetter(prop->setter)) {
    // The watch point keeps the record alive: the cache must not keep
    // answering with it.
    js_FlushPropertyFromCache(cx, prop);
    // Detaching keeps the symbol without a property, the state js_NativeSet recognizes when it
    // brings a watched property back.
    if (ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id)))
      js_DetachSymbol(cx, scope, sym);
  } else {
    js_SymbolOps(scope)->remove(cx, scope, id);
  }
  return true;
}

// Default value and conversion.

void js_CallMethodQuietly(ScriptContext* cx, ScriptObject* obj, ScriptAtom* atom, unsigned argc, ScriptValue* argv,
                          ScriptValue* rval) {
  // With the reporter off, a missing method, a value that is not an object and a failed call look
  // the same to the caller: *rval is unchanged. Callers therefore put their fallback into *rval
  // beforehand.
  ScriptErrorReporter older = js_InstallErrorReporter(cx, nullptr);
  ScriptValue fval = SCRIPT_VOID;
  // A call that failed (too deep, out of memory) leaves the result as it
  // was: taking what it left would turn an array nested past the stack's
  // bound into the text "undefined" instead of an error.
  ScriptValue result = SCRIPT_VOID;
  if (js_GetProperty(cx, obj, js_AtomToId(atom), &fval) && js_IsObject(fval) && !js_IsNull(fval) &&
      js_CallValueFromNative(cx, obj, fval, argc, argv, &result))
    *rval = result;
  js_InstallErrorReporter(cx, older);
}

bool js_DefaultConvert(ScriptContext* cx, ScriptObject* obj, ScriptType hint, ScriptValue* vp) {
  // valueOf receives the name of the wanted type as its argument. The result is true even if the
  // method gave nothing, and *vp then keeps what the caller put there.
  ScriptValue arg = js_StringValue(js_AtomString(cx->runtime->atomState.typeAtoms[hint]));
  js_CallMethodQuietly(cx, obj, cx->runtime->atomState.valueOfAtom, 1, &arg, vp);
  return true;
}

namespace {
ScriptConvertOp convertHook(const ScriptClass* cls) { return cls->convert ? cls->convert : js_StubConvertHook; }
}  // namespace

// For a string, toString is asked first and the class's convert hook second; for other hints the
// order is reversed. If the outcome is still an object of the wrong kind, the conversion fails
// with an error.
bool js_NativeDefaultValue(ScriptContext* cx, ScriptObject* obj, ScriptType hint, ScriptValue* vp) {
  const ScriptClass* cls = js_GetClass(obj);
  // v starts as the object itself. As the quiet calls change it only on success, a v that is still
  // an object means that no method has delivered yet; null does not count as an object in these
  // tests.
  ScriptValue v = js_ObjectValue(obj);
  if (hint == SCRIPT_TYPE_STRING) {
    js_CallMethodQuietly(cx, obj, cx->runtime->atomState.toStringAtom, 0, nullptr, &v);
    if (js_IsObject(v) && !js_IsNull(v)) {
      if (!convertHook(cls)(cx, obj, hint, &v)) return false;
      if (js_IsObject(v) && !js_IsNull(v) && cx->version == SCRIPT_VERSION_1_2) {
        char buf[256];
        std::snprintf(buf, sizeof buf, "[object %s]", cls->name);
        ScriptString* str = js_MakeStringFromBytes(cx, buf, std::strlen(buf), 0);
        if (!str) return false;
        v = js_StringValue(str);
      }
    }
  } else {
    if (!convertHook(cls)(cx, obj, hint, &v)) return false;
    if (js_IsObject(v) && !js_IsNull(v)) {
      ScriptType t = js_ValueKind(cx, v);
      // An object is an acceptable answer when its kind is the one asked for, as when js_ToObject
      // passes the object hint.
      if (!(t == hint || (cx->version == SCRIPT_VERSION_1_2 && hint == SCRIPT_TYPE_BOOLEAN)))
        js_CallMethodQuietly(cx, obj, cx->runtime->atomState.toStringAtom, 0, nullptr, &v);
      else {
        *vp = v;
        return true;
      }
    }
  }
  if (js_IsObject(v) && !js_IsNull(v)) {
    // The value cannot be printed by converting it again.
    js_ReportFailure(cx, "can't convert %s to %s", cls->name,
                     hint == SCRIPT_TYPE_VOID ? "primitive type" : js_type_str[hint]);
    return false;
  }
  *vp = v;
  return true;
}

// Enumeration.

namespace {
// Cursor over an id vector. next counts from 0, while the ids start at ids[1] because ids[0] holds
// their number.
struct EnumState {
  uint32_t next;
  ScriptPropertyId* ids;
};
}  // namespace

// Allocates one extra element for the length in front; the caller fills indices 1 to length.
ScriptPropertyId* js_NewIdVector(ScriptContext* cx, uint32_t length) {
  auto* ids = static_cast<ScriptPropertyId*>(js_ContextAlloc(cx, (size_t(length) + 1) * sizeof(ScriptPropertyId)));
  if (ids) ids[0] = length;
  return ids;
}

// INIT takes a snapshot of the ids, NEXT hands them out one at a time and DESTROY releases it.
// Names added during a loop are not seen, and ones deleted meanwhile still come out, so the caller
// has to check them.
bool js_NativeEnumerate(ScriptContext* cx, ScriptObject* obj, ScriptIterateOp op, ScriptValue* statep,
                        ScriptPropertyId* idp) {
  const ScriptClass* cls = js_GetClass(obj);
  // With this flag the enumerate field holds a function of a different signature, which serves the
  // three operations itself.
  if (cls->flags & SCRIPT_CLASS_NEW_ENUMERATE)
    return reinterpret_cast<ScriptNewEnumerateOp>(reinterpret_cast<void (*)()>(cls->enumerate))(cx, obj, op, statep,
                                                                                                idp);
  switch (op) {
    case SCRIPT_ENUMERATE_INIT: {
      // The hook runs before anything is counted, so properties it defines lazily are included.
      if (cls->enumerate && !cls->enumerate(cx, obj)) {
        *statep = 0;
        return false;
      }
      ScriptScope* scope = js_ObjectScope(obj);
      uint32_t count = 0;
      // An object sharing its prototype's scope has no properties of its own, and the list found
      // there is not its own to report.
      bool own = js_OwnsScope(obj);
      if (own)
        for (ScriptScopeProperty* p = scope->props; p; p = p->next)
          if ((p->attrs & SCRIPT_PROP_ENUMERATE) && p->symbols) count++;
      ScriptElements* elems = own ? scope->elements : nullptr;
      if (elems) count += elems->count;
      // The counting conditions must match the filling ones below exactly, as the vector has no
      // spare room.
      ScriptPropertyId* ids = js_NewIdVector(cx, count);
      if (!ids) return false;
      uint32_t i = 1;
      if (elems) {
        // Elements by definition number, merged with the properties (whose
        // list is in that order too).
        std::vector<std::pair<uint32_t, uint32_t>> byOrder;
        byOrder.reserve(elems->count);
        // Elements are often defined in index order, and the sort is then skipped.
        bool sorted = true;
        for (uint32_t k = 0; k < elems->capacity; ++k) {
          if (elems->values()[k] == SCRIPT_HOLE) continue;
          if (!byOrder.empty() && elems->order()[k] < byOrder.back().first) sorted = false;
          byOrder.emplace_back(elems->order()[k], k);
        }
        if (!sorted) std::sort(byOrder.begin(), byOrder.end());
        ScriptScopeProperty* p = scope->props;
        // Suppose a was defined as number 0, element 5 as 1, element 2 as 2 and b as 3. The sorted
        // elements are 5 and 2; a is emitted before 5, nothing comes between them and 2, and b
        // follows in the loop after, giving a, 5, 2, b.
        for (auto [order, k] : byOrder) {
          for (; p && p->order < order; p = p->next)
            if ((p->attrs & SCRIPT_PROP_ENUMERATE) && p->symbols) ids[i++] = js_SymbolId(p->symbols);
          ids[i++] = js_IntToId(int32_t(k));
        }
        for (; p; p = p->next)
          if ((p->attrs & SCRIPT_PROP_ENUMERATE) && p->symbols) ids[i++] = js_SymbolId(p->symbols);
      } else if (own) {
        for (ScriptScopeProperty* p = scope->props; p; p = p->next)
          if ((p->attrs & SCRIPT_PROP_ENUMERATE) && p->symbols) ids[i++] = js_SymbolId(p->symbols);
      }
      auto* state = static_cast<EnumState*>(js_ContextAlloc(cx, sizeof(EnumState)));
      if (!state) {
        // The vector is not yet reachable from any state, so it must be freed here.
        js_ContextFree(cx, ids);
        return false;
      }
      state->next = 0;
      state->ids = ids;
      *statep = js_PrivateValue(state);
      if (idp) *idp = js_IntValue(int32_t(count));
      return true;
    }
    case SCRIPT_ENUMERATE_NEXT: {
      auto* state = static_cast<EnumState*>(js_ValueToPrivate(*statep));
      // Once the ids run out, control falls into DESTROY: the state is freed and *statep becomes
      // 0, which is how the caller learns that the loop is over.
      if (state && state->next < state->ids[0]) {
        *idp = state->ids[1 + state->next++];
        return true;
      }
      [[fallthrough]];
    }
    case SCRIPT_ENUMERATE_DESTROY: {
      auto* state = static_cast<EnumState*>(js_ValueToPrivate(*statep));
      if (state) {
        js_ContextFree(cx, state->ids);
        js_ContextFree(cx, state);
      }
      *statep = 0;
      return true;
    }
  }
  return false;
}

// Reports the current value and attributes, then lets the class's checkAccess hook refuse. A
// missing property is reported as undefined with no attributes, and the hook is not asked.
bool js_NativeCheckAccess(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, ScriptAccessMode mode,
                          ScriptValue* vp, unsigned* attrsp) {
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ScriptValue* dense;
  if (!lookup(cx, obj, id, &holder, &prop, &dense)) return false;
  const ScriptClass* cls = js_GetClass(obj);
  if (dense) {
    *vp = *dense;
    *attrsp = SCRIPT_PROP_ENUMERATE;
    return cls->checkAccess ? cls->checkAccess(cx, obj, js_IdToValue(id), mode, vp) : true;
  }
  if (!prop) {
    *vp = SCRIPT_VOID;
    *attrsp = 0;
    return true;
  }
  if (holder->map->ops != &js_NativeObjectOps) {
    // As in js_NativeGet, the foreign result is released before the holder's own operation repeats
    // the search.
    if (holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
    return holder->map->ops->checkAccess(cx, holder, id, mode, vp, attrsp);
  }
  *vp = holder->slots[prop->slot];
  *attrsp = prop->attrs;
  return cls->checkAccess ? cls->checkAccess(cx, obj, js_IdToValue(id), mode, vp) : true;
}

bool js_NativeCall(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // The callee sits two places before the arguments; obj is the this value, so its class is not
  // the one to ask.
  ScriptObject* callee = js_ValueToObject(argv[-2]);
  const ScriptClass* cls = js_GetClass(callee);
  if (!cls->call) {
    js_ReportFailure(cx, "%s is not a function", js_ValueToPrintable(cx, argv[-2]));
    return false;
  }
  return cls->call(cx, obj, argc, argv, rval);
}

bool js_NativeConstruct(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptObject* callee = js_ValueToObject(argv[-2]);
  const ScriptClass* cls = js_GetClass(callee);
  if (!cls->construct) {
    js_ReportFailure(cx, "%s is not a constructor", js_ValueToPrintable(cx, argv[-2]));
    return false;
  }
  return cls->construct(cx, obj, argc, argv, rval);
}

bool js_NativeHasInstance(ScriptContext* cx, ScriptObject* obj, ScriptValue v, bool* bp) {
  const ScriptClass* cls = js_GetClass(obj);
  // A class without the hook answers false and raises no error.
  if (!cls->hasInstance) {
    *bp = false;
    return true;
  }
  return cls->hasInstance(cx, obj, v, bp);
}

bool js_IsCallable(ScriptContext*, ScriptObject* obj) {
  // An object still being made, or already finalized, has no map and must not be examined further.
  if (!obj->map) return false;
  if (obj->map->ops != &js_NativeObjectOps) return obj->map->ops->call != nullptr;
  const ScriptClass* cls = js_GetClass(obj);
  // Function objects count as callable by their class alone, even if that class has no call hook.
  return (js_FunctionClassPtr && cls == js_FunctionClassPtr) || cls->call != nullptr;
}

// Names along scope chains.

bool js_FindName(ScriptContext* cx, ScriptPropertyId id, ScriptObject** scopeobjp, ScriptObject** holderp,
                 ScriptScopeProperty** propp) {
  // Walks from the innermost scope object outward. When the name is found, *scopeobjp is the scope
  // object it was reached from and *holderp the object that has it, perhaps a prototype. When it
  // is not, *scopeobjp is the outermost object and the others are null.
  id = js_IndexAtomToId(id);
  ScriptObject* obj = nullptr;
  if (ScriptStackFrame* fp = cx->fp; fp && fp->pendingScope) {
    // If the pending scope can be skipped for this name, the walk starts at pendingScope;
    // otherwise js_CurrentScopeChain supplies the start. The answer must be known before the first
    // lookup.
    bool skip;
    if (!js_PendingScopeSkips(cx, fp, id, &skip)) return false;
    if (skip) obj = fp->pendingScope;
    if (!obj) obj = js_CurrentScopeChain(cx);
  } else if (fp) {
    obj = fp->scopeChain;  // nothing to settle first
  }
  if (!obj) obj = cx->globalObject;
  ScriptObject* last = obj;
  for (; obj; obj = js_GetParent(obj)) {
    last = obj;
    uintptr_t entry;
    if (js_PropertyCacheTest(cx, obj, id, &entry)) {
      // An odd entry is a remembered absence, so the search moves straight on to the parent.
      if (entry & 1) continue;
      *scopeobjp = obj;
      *holderp = obj;
      *propp = reinterpret_cast<ScriptScopeProperty*>(entry);
      return true;
    }
    ScriptObject* holder;
    ScriptScopeProperty* prop;
    if (!obj->map->ops->lookupProperty(cx, obj, id, &holder, &prop)) return false;
    if (prop) {
      // Filed under the holder, not under obj, so the entry tells where the property really is.
      js_PropertyCacheFill(cx, holder, id, uintptr_t(prop));
      *scopeobjp = obj;
      *holderp = holder;
      *propp = prop;
      return true;
    }
    // Remembers that this scope object and its prototypes lack the name, which spares the next
    // walk the full lookup until forgetAbsences outdates it.
    js_PropertyCacheFill(cx, obj, id, id | 1);
  }
  *scopeobjp = last;
  *holderp = nullptr;
  *propp = nullptr;
  return true;
}

bool js_FindVariableHolder(ScriptContext* cx, ScriptPropertyId id, ScriptObject** holderp,
                           ScriptScopeProperty** propp) {
  ScriptObject* scopeobj;
  if (!js_FindName(cx, id, &scopeobj, holderp, propp)) return false;
  if (*propp) return true;
  // With no scope object at all there is nowhere to create the variable, so the name is reported
  // as undefined.
  if (!scopeobj) {
    js_ReportNotDefined(cx, idText(cx, id));
    return false;
  }
  // An unknown name becomes a new variable with the value undefined on the outermost scope object.
  if (!js_DefineProperty(cx, scopeobj, id, SCRIPT_VOID, nullptr, nullptr, SCRIPT_PROP_ENUMERATE, propp)) return false;
  *holderp = scopeobj;
  return true;
}

namespace {

// A small cache from C string addresses to atoms, for names that are asked for again and again.
ScriptAtom* nameAtom(ScriptContext* cx, const char* name) {
  size_t n = std::strlen(name);
  uint32_t gcn = cx->runtime->gcNumber;
  auto& slot = cx->nameAtoms[(uintptr_t(name) >> 3) % (sizeof cx->nameAtoms / sizeof cx->nameAtoms[0])];
  // The entry holds only within the same collection number, because a collection may have freed
  // the atom.
  if (slot.name == name && slot.atom && slot.gcNumber == gcn) {
    // The pointer is only a hint: callers may pass a reused buffer.
    const ScriptString* s = js_AtomString(slot.atom);
    bool same = s->length == n;
    for (size_t i = 0; same && i < n; ++i) same = s->chars[i] == ScriptChar(uint8_t(name[i]));
    if (same) return slot.atom;
  }
  ScriptAtom* atom = js_AtomForBytes(cx, name, n, 0);
  if (atom) slot = {name, atom, gcn};
  return atom;
}

}  // namespace

namespace {

// The own property of a native object that the property cache holds for
// id, looked up without counting a cache test; null when it is not there.
ScriptScopeProperty* cachedOwnProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id) {
  // A null answer does not prove that the property is missing; callers must fall back to a real
  // lookup.
  if (!js_IsNative(obj)) return nullptr;
  ScriptObject* key = js_PropertyCacheKey(obj);
  const ScriptPropertyCacheEntry& e = cx->runtime->propertyCache.table[js_PropertyCacheIndex(key, id)];
  if (e.object != key || !e.object || (e.property & 1)) return nullptr;
  auto* prop = reinterpret_cast<ScriptScopeProperty*>(e.property);
  // The entry's own id is not compared. Checking the record's id instead rejects both another name
  // that landed in this place and a record with a tiny id.
  return propertyNamesId(prop, id) ? prop : nullptr;
}

}  // namespace

// Looks the name up on the outermost object of the current scope chain, or on the context's global
// object if there is no chain. A name that is not found gives undefined and true.
bool js_FindGlobalName(ScriptContext* cx, const char* name, ScriptValue* vp) {
  *vp = SCRIPT_VOID;
  ScriptAtom* atom = nameAtom(cx, name);
  if (!atom) return false;
  ScriptObject* root = js_CurrentScopeChain(cx);
  if (root) {
    while (ScriptObject* parent = js_GetParent(root)) root = parent;
  } else {
    root = cx->globalObject;
  }
  if (!root) return true;
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  // Class names are looked up for every object made without a prototype.
  if ((prop = cachedOwnProperty(cx, root, js_AtomToId(atom)))) {
    *vp = root->slots[prop->slot];
    return true;
  }
  if (!root->map->ops->lookupProperty(cx, root, js_AtomToId(atom), &holder, &prop)) return false;
  if (prop) {
    // Caching is limited to properties the root holds itself, since cachedOwnProperty reads the
    // slot from the root.
    if (holder == root && js_IsNative(root)) js_PropertyCacheFill(cx, root, js_AtomToId(atom), uintptr_t(prop));
    // The slot is read directly, without running a getter.
    if (holder->map->ops == &js_NativeObjectOps) *vp = holder->slots[prop->slot];
    else if (holder->map->ops->dropProperty) holder->map->ops->dropProperty(cx, holder, prop);
  }
  return true;
}

bool js_ClassPrototypeByName(ScriptContext* cx, const char* name, ScriptObject** protop) {
  *protop = nullptr;
  ScriptValue v;
  if (!js_FindGlobalName(cx, name, &v)) return false;
  if (js_IsObject(v) && !js_IsNull(v)) {
    ScriptObject* ctor = js_ValueToObject(v);
    // The global normally is a constructor function, whose prototype property is the answer. A
    // global of some other class is taken as the prototype itself.
    if (js_FunctionClassPtr && js_GetClass(ctor) == js_FunctionClassPtr) {
      ScriptValue pv;
      ScriptPropertyId pid = js_AtomToId(cx->runtime->atomState.classPrototypeAtom);
      if (ScriptScopeProperty* prop = cachedOwnProperty(cx, ctor, pid)) {
        // As js_NativeGet reads an own property.
        pv = ctor->slots[prop->slot];
        if (prop->getter && !prop->getter(cx, ctor, prop->id, &pv)) return false;
        // The getter's result is written back to the slot, provided the getter left the slot and
        // the scope in place.
        if (prop->slot < ctor->map->nslots && js_OwnsScope(ctor)) ctor->slots[prop->slot] = pv;
      } else if (!js_GetProperty(cx, ctor, pid, &pv)) {
        return false;
      }
      if (js_IsObject(pv)) *protop = js_ValueToObject(pv);
    } else {
      *protop = ctor;
    }
  }
  return true;
}

// Links the pair in both directions. attrs applies to the constructor's prototype property; the
// constructor property on proto gets no attributes and so does not show up in enumeration.
bool js_LinkConstructor(ScriptContext* cx, ScriptObject* ctor, ScriptObject* proto, unsigned attrs) {
  ScriptAtomState* as = &cx->runtime->atomState;
  return js_DefineProperty(cx, ctor, js_AtomToId(as->classPrototypeAtom), js_ObjectValue(proto), nullptr, nullptr,
                           attrs, nullptr) &&
         js_DefineProperty(cx, proto, js_AtomToId(as->constructorAtom), js_ObjectValue(ctor), nullptr, nullptr, 0,
                           nullptr);
}

// Finds the object on which a var statement should define its variables, and in *funp the function
// it belongs to, if there is one. With objects are passed over, because declarations do not land
// on them.
ScriptObject* js_VariablesObject(ScriptContext* cx, ScriptFunction** funp) {
  *funp = nullptr;
  ScriptObject* obj = js_CurrentScopeChain(cx);
  if (!obj) return cx->globalObject;
  while (js_WithClassPtr && js_GetClass(obj) == js_WithClassPtr && js_GetParent(obj)) obj = js_GetParent(obj);
  const ScriptClass* cls = js_GetClass(obj);
  if (js_FunctionClassPtr && cls == js_FunctionClassPtr) {
    auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(obj));
    if (fun && fun->script) {
      // A function object on the chain stands for its activation. The innermost frame running that
      // function supplies the call object, made at this point if the frame has none; if no frame
      // runs it, the function object itself is returned.
      for (ScriptStackFrame* fp = cx->fp; fp; fp = fp->down) {
        if (fp->fun == fun) {
          *funp = fun;
          if (!fp->callobj) return js_MakeCallObject(cx, fp, nullptr, nullptr);
          return fp->callobj;
        }
      }
    }
  } else if (js_CallClassPtr && cls == js_CallClassPtr) {
    // The call object's private data is its frame; if that is null, *funp stays null.
    if (auto* fp = static_cast<ScriptStackFrame*>(js_GetPrivate(obj))) *funp = fp->fun;
  }
  return obj;
}

// Null and undefined succeed with a null object, so callers have to test *objp as well as the
// result; js_ToNonNullObject does that for them.
bool js_ToObject(ScriptContext* cx, ScriptValue v, ScriptObject** objp) {
  if (js_IsNull(v) || js_IsVoid(v)) {
    *objp = nullptr;
    return true;
  }
  if (js_IsObject(v)) {
    ScriptObject* obj = js_ValueToObject(v);
    ScriptValue r = v;
    // The object may name another object to stand in for it. An answer that is not an object is
    // ignored and the original is kept.
    if (!obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_OBJECT, &r)) return false;
    *objp = (js_IsObject(r) && !js_IsNull(r)) ? js_ValueToObject(r) : obj;
    return true;
  }
  // A string, number or boolean is wrapped in a new object; a value of another kind leaves obj
  // null and fails.
  ScriptObject* obj = nullptr;
  if (js_IsString(v)) obj = js_WrapStringObject(cx, js_ValueToString(v));
  else if (js_IsNumber(v)) obj = js_WrapNumberObject(cx, js_IsInt(v) ? js_ValueToInt(v) : js_ValueToDouble(v));
  else if (js_IsBoolean(v)) obj = js_NewBooleanObject(cx, js_ValueToBool(v));
  if (!obj) return false;
  *objp = obj;
  return true;
}

ScriptObject* js_ToNonNullObject(ScriptContext* cx, ScriptValue v) {
  ScriptObject* obj;
  // Null is returned for a failed conversion and for null or undefined; the message is added here
  // for the second case.
  if (!js_ToObject(cx, v, &obj)) return nullptr;
  if (!obj) js_ReportFailure(cx, "%s has no properties", js_ValueToPrintable(cx, v));
  return obj;
}

bool js_IsPrototypeOf(ScriptContext*, ScriptObject* obj, ScriptValue v, bool* bp) {
  *bp = false;
  if (!js_IsObject(v) || js_IsNull(v)) return true;
  // The walk begins at v's prototype, so an object is not its own prototype.
  for (ScriptObject* p = js_GetProto(js_ValueToObject(v)); p; p = js_GetProto(p)) {
    if (p == obj) {
      *bp = true;
      break;
    }
  }
  return true;
}

// The class must be the same one; a related class or a prototype of the right class does not pass.
// With argv null the mismatch is left for the caller to report.
bool js_CheckClassOf(ScriptContext* cx, ScriptObject* obj, const ScriptClass* cls, ScriptValue* argv) {
  if (obj && obj->map && js_GetClass(obj) == cls) return true;
  if (argv) {
    const char* fname = "anonymous";
    // The callee two places before the arguments supplies the method's name for the message;
    // without a named function it reads "anonymous".
    ScriptValue callee = argv[-2];
    if (js_IsObject(callee) && !js_IsNull(callee) && js_FunctionClassPtr &&
        js_GetClass(js_ValueToObject(callee)) == js_FunctionClassPtr) {
      auto* fun = static_cast<ScriptFunction*>(js_GetPrivate(js_ValueToObject(callee)));
      if (fun && fun->atom) fname = js_GetByteForm(js_AtomString(fun->atom));
    }
    js_ReportFailure(cx, "%s.prototype.%s called on incompatible %s", cls->name, fname ? fname : "anonymous",
                     obj && obj->map ? js_GetClass(obj)->name : "null");
  }
  return false;
}
