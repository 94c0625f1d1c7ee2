// Scopes, scope properties and their symbol tables.
#include "script/jsscope.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jslib.h"

const ScriptSymbolOps js_ListSymbolOps = {js_ListLookup, js_ListAdd, js_ListRemove, js_ListClear};
const ScriptSymbolOps js_HashSymbolOps = {js_HashLookup, js_HashAdd, js_HashRemove, js_HashClear};

namespace {

// Hash-form allocator: table memory through the context named in the
// closure, which is re-pointed before every hash operation.
struct HashClosure {
  ScriptContext* cx;
  ScriptScope* scope;
  // Symbols of the integer ids 0 to ndense - 1 by id (null where none), so
  // array elements are found without walking hash chains.
  ScriptSymbol** dense;
  uint32_t ndense;
  uint32_t nints;  // symbols of integer ids in the table: none, no probe
  // Bit (hash % 64) set for every name ever added: a clear bit answers a
  // miss without a probe (prototype chains are searched for every new
  // property of their objects).
  uint64_t names;
};

inline uint64_t nameBit(uint32_t hash) { return uint64_t(1) << (hash & 63); }

void* symAllocTable(void* priv, size_t size) { return js_ContextAlloc(static_cast<HashClosure*>(priv)->cx, size); }
void symFreeTable(void* priv, void* p) { js_ContextFree(static_cast<HashClosure*>(priv)->cx, p); }

RtHashEntry* symAllocEntry(void* priv, const void*) {
  auto* c = static_cast<HashClosure*>(priv);
  auto* sym = static_cast<ScriptSymbol*>(js_ContextAlloc(c->cx, sizeof(ScriptSymbol)));
  if (!sym) return nullptr;
  sym->entry.value = nullptr;
  return &sym->entry;
}

void symFreeEntry(void* priv, RtHashEntry* he, unsigned flag) {
  if (flag != RT_HASH_FREE_ENTRY) return;
  auto* c = static_cast<HashClosure*>(priv);
  auto* sym = reinterpret_cast<ScriptSymbol*>(he);
  js_DetachSymbol(c->cx, c->scope, sym);
  js_ContextFree(c->cx, sym);
}

const RtHashAllocOps kSymbolAllocOps = {symAllocTable, symFreeTable, symAllocEntry, symFreeEntry};

RtHashNumber idHash(const void* id) { return js_PropertyIdHash(reinterpret_cast<ScriptPropertyId>(id)); }

HashClosure* closureOf(ScriptScope* scope) { return static_cast<HashClosure*>(js_ScopeTable(scope)->allocArg); }

inline bool denseIndex(const HashClosure* c, ScriptPropertyId id, uint32_t* ip) {
  if (!js_IdIsInt(id) || js_ValueToInt(id) < 0) return false;
  *ip = uint32_t(js_ValueToInt(id));
  return *ip < c->ndense;
}

// Extends the dense range to cover index i when i is near its end; the
// table is probed for the ids newly covered. Failing to grow only leaves
// the ids to the table.
void growDense(HashClosure* c, RtHashTable* table, uint32_t i) {
  if (i < c->ndense || i > 2 * c->ndense + 64 || i >= (1u << 26)) return;
  uint32_t n = c->ndense ? 2 * c->ndense : 64;
  while (n <= i) n *= 2;
  auto* v = static_cast<ScriptSymbol**>(std::realloc(c->dense, n * sizeof(ScriptSymbol*)));
  if (!v) return;
  for (uint32_t k = c->ndense; k < n; ++k) {
    ScriptPropertyId kid = js_IntToId(int32_t(k));
    v[k] = reinterpret_cast<ScriptSymbol*>(*PR_HashTableProbe(table, js_PropertyIdHash(kid), js_HashKey(kid)));
  }
  c->dense = v;
  c->ndense = n;
}

}  // namespace

// Dense elements.

namespace {

size_t elementsSize(uint32_t capacity) {
  return sizeof(ScriptElements) + size_t(capacity) * (sizeof(ScriptValue) + sizeof(uint32_t));
}

// Moves prop, the last property of the list, to its place by definition
// number, so that the list stays in definition order.
void placeByOrder(ScriptScope* scope, ScriptScopeProperty* prop) {
  ScriptScopeProperty** pp = &scope->props;
  while (*pp != prop && (*pp)->order < prop->order) pp = &(*pp)->next;
  if (*pp == prop) return;
  *prop->prevp = nullptr;
  scope->proptail = prop->prevp;
  ScriptScopeProperty* q = *pp;
  prop->next = q;
  prop->prevp = pp;
  *pp = prop;
  q->prevp = &prop->next;
}

}  // namespace

uint32_t js_NextDefinition(ScriptScope* scope) {
  if (scope->map.defined == UINT32_MAX) {
    // Numbers ran out: number everything again from 0 in the same order.
    std::vector<std::pair<uint32_t, uint32_t>> byOrder;  // (definition number, index)
    if (ScriptElements* e = scope->elements)
      for (uint32_t i = 0; i < e->capacity; ++i)
        if (e->values()[i] != SCRIPT_HOLE) byOrder.emplace_back(e->order()[i], i);
    std::sort(byOrder.begin(), byOrder.end());
    uint32_t n = 0;
    ScriptScopeProperty* p = scope->props;
    for (auto [order, i] : byOrder) {
      for (; p && p->order < order; p = p->next) p->order = n++;
      scope->elements->order()[i] = n++;
    }
    for (; p; p = p->next) p->order = n++;
    scope->map.defined = n;
  }
  return scope->map.defined++;
}

bool js_DenseRoom(const ScriptScope* scope, ScriptPropertyId id) {
  if (!js_IdIsInt(id) || js_ValueToInt(id) < 0) return false;
  uint32_t i = uint32_t(js_ValueToInt(id));
  const ScriptElements* e = scope->elements;
  uint32_t cap = e ? e->capacity : 0;
  if (i < cap) return true;
  if (i >= (1u << 26)) return false;
  // At most doubling at a time, and at least a quarter of the ids present.
  uint32_t count = e ? e->count : 0;
  return i < 32 || (i <= 2 * cap && uint64_t(count + 1) * 4 >= i);
}

bool js_PutDenseElement(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptValue v) {
  uint32_t i = uint32_t(js_ValueToInt(id));
  ScriptElements* e = scope->elements;
  uint32_t cap = e ? e->capacity : 0;
  if (i >= cap) {
    uint32_t n = cap ? 2 * cap : 8;
    while (n <= i) n *= 2;
    auto* ne = static_cast<ScriptElements*>(e ? js_ContextRealloc(cx, e, elementsSize(n))
                                              : js_ContextAlloc(cx, elementsSize(n)));
    if (!ne) return false;
    if (e) {
      // Growth counts like a new allocation, or a dead array's vector would
      // wait for a collection that only other allocations start.
      uint64_t sum = uint64_t(cx->runtime->gcMallocBytes) + elementsSize(n) - elementsSize(cap);
      cx->runtime->gcMallocBytes = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
    } else {
      ne->count = 0;
    }
    // The definition numbers follow the values: move them past the new ones.
    std::memmove(ne->values() + n, ne->values() + cap, cap * sizeof(uint32_t));
    for (uint32_t k = cap; k < n; ++k) ne->values()[k] = SCRIPT_HOLE;
    ne->capacity = n;
    scope->elements = e = ne;
  }
  if (e->values()[i] == SCRIPT_HOLE) e->count++;
  e->values()[i] = v;
  e->order()[i] = js_NextDefinition(scope);
  return true;
}

void js_RemoveDenseElement(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id) {
  ScriptValue* vp = js_DenseElement(scope, id);
  if (!vp) return;
  *vp = SCRIPT_HOLE;
  if (--scope->elements->count == 0) js_FreeElements(cx, scope);
}

bool js_MaterializeElement(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty** propp) {
  ScriptValue* vp = js_DenseElement(scope, id);
  if (!vp || !scope->object) {
    *propp = nullptr;
    return true;
  }
  ScriptValue v = *vp;
  uint32_t order = scope->elements->order()[uint32_t(js_ValueToInt(id))];
  ScriptScopeProperty* prop =
      js_MakeScopeProperty(cx, scope, id, js_StubPropertyHook, js_StubPropertyHook, SCRIPT_PROP_ENUMERATE);
  if (!prop) return false;
  prop->order = order;
  placeByOrder(scope, prop);
  js_RetainScopeProperty(cx, scope, prop);
  bool ok = js_SymbolOps(scope)->add(cx, scope, id, prop) != nullptr;
  js_ReleaseScopeProperty(cx, scope, prop);
  if (!ok) return false;
  scope->object->slots[prop->slot] = v;
  js_RemoveDenseElement(cx, scope, id);
  *propp = prop;
  return true;
}

bool js_MaterializeElements(ScriptContext* cx, ScriptScope* scope) {
  ScriptElements* e = scope->elements;
  if (!e || !scope->object) return true;
  std::vector<std::pair<uint32_t, uint32_t>> byOrder;  // (definition number, index)
  for (uint32_t i = 0; i < e->capacity; ++i)
    if (e->values()[i] != SCRIPT_HOLE) byOrder.emplace_back(e->order()[i], i);
  std::sort(byOrder.begin(), byOrder.end());
  ScriptScopeProperty** split = scope->proptail;  // new properties start here
  bool ok = true;
  for (auto [order, i] : byOrder) {
    ScriptPropertyId id = js_IntToId(int32_t(i));
    ScriptScopeProperty* prop =
        js_MakeScopeProperty(cx, scope, id, js_StubPropertyHook, js_StubPropertyHook, SCRIPT_PROP_ENUMERATE);
    if (!prop) {
      ok = false;
      break;
    }
    prop->order = order;
    js_RetainScopeProperty(cx, scope, prop);
    ok = js_SymbolOps(scope)->add(cx, scope, id, prop) != nullptr;
    js_ReleaseScopeProperty(cx, scope, prop);
    if (!ok) break;
    scope->object->slots[prop->slot] = *js_DenseElement(scope, id);
    js_RemoveDenseElement(cx, scope, id);
  }
  // Merge the new run (in definition order) into the old one.
  ScriptScopeProperty* a = scope->props;
  ScriptScopeProperty* b = *split;
  if (b && split != &scope->props) {
    *split = nullptr;
    ScriptScopeProperty** tail = &scope->props;
    while (a || b) {
      ScriptScopeProperty*& from = (!b || (a && a->order < b->order)) ? a : b;
      ScriptScopeProperty* p = from;
      from = p->next;
      p->prevp = tail;
      *tail = p;
      tail = &p->next;
    }
    *tail = nullptr;
    scope->proptail = tail;
  }
  return ok;
}

void js_FreeElements(ScriptContext* cx, ScriptScope* scope) {
  js_ContextFree(cx, scope->elements);
  scope->elements = nullptr;
}

uint32_t js_PropertyIdHash(ScriptPropertyId id) {
  if (js_IdIsInt(id)) return uint32_t(js_ValueToInt(id));
  return js_IdToAtom(id)->number;
}

ScriptScope* js_MakeScope(ScriptContext* cx, int32_t nrefs, const ScriptObjectOps* ops, const ScriptClass* cls,
                          ScriptObject* obj) {
  auto* scope = static_cast<ScriptScope*>(js_ContextAlloc(cx, sizeof(ScriptScope)));
  if (!scope) return nullptr;
  scope->map.nrefs = nrefs;
  scope->map.defined = 0;
  scope->map.ops = ops;
  scope->map.nslots = 0;
  scope->map.freeslot = (cls->flags & SCRIPT_CLASS_HAS_PRIVATE) ? SCRIPT_SLOT_PRIVATE + 1 : SCRIPT_SLOT_PRIVATE;
  scope->object = obj;
  scope->props = nullptr;
  scope->proptail = &scope->props;
  scope->data.list = nullptr;
  scope->elements = nullptr;
  return scope;
}

// Shapes.

struct ScriptShape {
  ScriptScope scope;
  ScriptShape* parent;  // held; null for shapes of one property
  ScriptShape* kids;    // shapes one property longer (not held)
  ScriptShape* sibling;
  ScriptScopeProperty* last;  // the property added to the parent's
  ScriptPropertyId lastId;
  uint32_t count;  // properties
};

namespace {

ScriptObject* const kShapeMark = reinterpret_cast<ScriptObject*>(uintptr_t(1));
// Longer histories get private scopes: a shape copies its parent's records,
// so a chain costs the square of its length.
constexpr uint32_t kShapeMaxProperties = 16;
// Objects of names seen once (dictionaries) would each leave a chain of
// shapes: past this many, further histories get private scopes.
constexpr uint32_t kShapesKept = 2048;

ScriptShape* shapeOf(const ScriptScope* scope) {
  return reinterpret_cast<ScriptShape*>(const_cast<ScriptScope*>(scope));
}

uint32_t rootIndex(ScriptPropertyId id) { return js_PropertyIdHash(id) % SCRIPT_SHAPE_ROOTS; }

// The slot vector size js_AllocSlot would have reached for freeslot slots.
uint32_t vectorFor(uint32_t freeslot) {
  uint32_t n = SCRIPT_INITIAL_NSLOTS;
  while (n < freeslot) n = n < 8 ? 8 : n < 256 ? 2 * n : n + (n + 1) / 2;
  return n;
}

// Fills a new record, unreferenced and in no symbol list, and appends it to
// the scope's list of properties.
void appendRecord(ScriptScope* scope, ScriptScopeProperty* prop, uint32_t order, ScriptValue id,
                  ScriptPropertyOp getter, ScriptPropertyOp setter, uint32_t slot, uint8_t attrs) {
  prop->nrefs = 0;
  prop->order = order;
  prop->id = id;
  prop->getter = getter;
  prop->setter = setter;
  prop->slot = slot;
  prop->attrs = attrs;
  prop->aliased = 0;
  prop->shaped = 0;
  prop->cacheSlot = 0;
  prop->symbols = nullptr;
  prop->next = nullptr;
  prop->prevp = scope->proptail;
  *scope->proptail = prop;
  scope->proptail = &prop->next;
}

// Appends a copy of record from (hooks, slot, attributes, definition
// number) to scope under the name symId; null when memory runs out.
ScriptScopeProperty* copyRecord(ScriptContext* cx, ScriptScope* scope, const ScriptScopeProperty* from,
                                ScriptPropertyId symId) {
  auto* prop = static_cast<ScriptScopeProperty*>(js_ContextAlloc(cx, sizeof(ScriptScopeProperty)));
  if (!prop) return nullptr;
  appendRecord(scope, prop, from->order, from->id, from->getter, from->setter, from->slot, from->attrs);
  if (!js_SymbolOps(scope)->add(cx, scope, symId, prop)) {
    if (prop->nrefs == 0) js_FreeScopeProperty(cx, scope, prop);
    return nullptr;
  }
  return prop;
}

// Copies every property of from into scope (marked as a shape meanwhile,
// so that failing frees no slots).
bool copyRecords(ScriptContext* cx, ScriptScope* scope, const ScriptScope* from) {
  for (ScriptScopeProperty* p = from->props; p; p = p->next)
    if (!copyRecord(cx, scope, p, js_SymbolId(p->symbols))) return false;
  return true;
}

ScriptShape* makeShape(ScriptContext* cx, ScriptShape* from, ScriptPropertyId id) {
  auto* s = static_cast<ScriptShape*>(js_ContextAlloc(cx, sizeof(ScriptShape)));
  if (!s) return nullptr;
  ScriptScope* sc = &s->scope;
  sc->map.nrefs = 0;
  sc->map.defined = from ? from->scope.map.defined : 0;
  sc->map.ops = &js_NativeObjectOps;
  sc->map.freeslot = from ? from->scope.map.freeslot : SCRIPT_SLOT_PRIVATE;
  sc->object = kShapeMark;
  sc->props = nullptr;
  sc->proptail = &sc->props;
  sc->data.list = nullptr;
  sc->elements = nullptr;
  s->parent = nullptr;
  s->kids = nullptr;
  s->sibling = nullptr;
  s->lastId = id;
  s->count = from ? from->count + 1 : 1;
  ScriptScopeProperty added{};
  added.id = js_IdToValue(id);
  added.getter = js_StubPropertyHook;
  added.setter = js_StubPropertyHook;
  added.attrs = SCRIPT_PROP_ENUMERATE;
  added.slot = sc->map.freeslot++;
  added.order = js_NextDefinition(sc);
  sc->map.nslots = vectorFor(sc->map.freeslot);
  if ((from && !copyRecords(cx, sc, &from->scope)) || !(s->last = copyRecord(cx, sc, &added, id))) {
    js_SymbolOps(sc)->clear(cx, sc);
    js_ContextFree(cx, s);
    return nullptr;
  }
  for (ScriptScopeProperty* p = sc->props; p; p = p->next) p->shaped = 1;
  if (from) {
    from->scope.map.nrefs++;
    s->parent = from;
  }
  return s;
}

// Frees the shapes of the list at *pp that no object or longer shape holds,
// longer ones first (each freed shape lets go of its parent).
void sweepShapes(ScriptContext* cx, ScriptShape** pp) {
  while (ScriptShape* s = *pp) {
    sweepShapes(cx, &s->kids);
    if (s->scope.map.nrefs > 0) {
      pp = &s->sibling;
      continue;
    }
    *pp = s->sibling;
    if (s->parent) s->parent->scope.map.nrefs--;
    js_SymbolOps(&s->scope)->clear(cx, &s->scope);
    js_ContextFree(cx, s);
    cx->runtime->shapeCount--;
  }
}

// Drops the cache's property entries for obj (an absence stays true).
void flushObjectFromCache(ScriptContext* cx, ScriptObject* obj) {
  ScriptPropertyCache* pc = &cx->runtime->propertyCache;
  if (pc->empty) return;
  for (auto& e : pc->table)
    if (e.object == obj && !(e.property & 1)) {
      e.object = nullptr;
      e.property = 0;
    }
}

}  // namespace

bool js_ShapeMayGrow(const ScriptObject* obj) {
  if (obj->map->ops != &js_NativeObjectOps || js_GetClass(obj) != &js_ObjectClass) return false;
  const ScriptScope* scope = js_ObjectScope(obj);
  if (js_IsShape(scope)) return shapeOf(scope)->count < kShapeMaxProperties;
  return scope->object != obj;
}

ScriptScopeProperty* js_ShapeAdd(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id, bool* declined) {
  *declined = false;
  ScriptScope* cur = js_ObjectScope(obj);
  ScriptShape* from = js_IsShape(cur) ? shapeOf(cur) : nullptr;
  ScriptShape** head = from ? &from->kids : &cx->runtime->shapeRoots[rootIndex(id)];
  ScriptShape* k = *head;
  while (k && k->lastId != id) k = k->sibling;
  if (!k && cx->runtime->shapeCount >= kShapesKept) {
    *declined = true;
    return nullptr;
  }
  // The vector first: failing then leaves the object as it was.
  uint32_t have = from ? cur->map.nslots : SCRIPT_INITIAL_NSLOTS;
  uint32_t want = vectorFor((from ? cur->map.freeslot : SCRIPT_SLOT_PRIVATE) + 1);
  // The object just made to its constructor's measure may have more room
  // than its shape says (its extra slots void). Any later object made
  // replaces the record, so a reused address never passes for it.
  ScriptRuntime* rt = cx->runtime;
  if (obj == rt->madeObject && obj->slots == rt->madeSlots && rt->madeNslots > have) have = rt->madeNslots;
  if (want > have) {
    auto* slots = static_cast<ScriptValue*>(js_ContextRealloc(cx, obj->slots, want * sizeof(ScriptValue)));
    if (!slots) return nullptr;
    for (uint32_t i = have; i < want; ++i) slots[i] = SCRIPT_VOID;
    obj->slots = slots;
  }
  if (!k) {
    k = makeShape(cx, from, id);
    if (!k) return nullptr;
    k->sibling = *head;
    *head = k;
    cx->runtime->shapeCount++;
  }
  js_HoldMap(cx, &k->scope.map);
  obj->map = &k->scope.map;
  js_DropMap(cx, &cur->map, obj);
  return k->last;
}

namespace {
void markShapeNames(ScriptRuntime* rt, ScriptShape* s) {
  for (; s; s = s->sibling) {
    // A shape's names are its parent's and the one it added.
    if (js_IdIsAtom(s->lastId)) js_MarkAtom(rt, js_IdToAtom(s->lastId));
    markShapeNames(rt, s->kids);
  }
}
}  // namespace

void js_MarkShapeNames(ScriptRuntime* rt) {
  for (ScriptShape* root : rt->shapeRoots) markShapeNames(rt, root);
}

void js_SweepShapes(ScriptContext* cx) {
  for (ScriptShape*& root : cx->runtime->shapeRoots) sweepShapes(cx, &root);
}

void js_FreeScope(ScriptContext* cx, ScriptScope* scope) {
  // A shape left by its last object stays for the next one until the
  // collector's sweep (objects made and changed in a loop would make and
  // free the same shapes over and over).
  if (js_IsShape(scope)) return;
  js_SymbolOps(scope)->clear(cx, scope);
  js_FreeElements(cx, scope);
  js_ContextFree(cx, scope);
}

ScriptScope* js_OwnScope(ScriptContext* cx, ScriptObject* obj) {
  ScriptScope* old = js_ObjectScope(obj);
  if (old->object == obj) return old;
  if (js_IsShape(old)) {
    // A private copy; the records of the shape stay as they are.
    ScriptScope* scope = js_MakeScope(cx, 0, old->map.ops, js_GetClass(obj), kShapeMark);
    if (!scope) return nullptr;
    scope->map.defined = old->map.defined;
    scope->map.nslots = old->map.nslots;
    scope->map.freeslot = old->map.freeslot;
    if (!copyRecords(cx, scope, old)) {
      js_SymbolOps(scope)->clear(cx, scope);
      js_ContextFree(cx, scope);
      return nullptr;
    }
    scope->object = obj;
    flushObjectFromCache(cx, obj);
    js_HoldMap(cx, &scope->map);
    obj->map = &scope->map;
    js_DropMap(cx, &old->map, obj);
    return scope;
  }
  ScriptScope* scope = js_MakeScope(cx, 0, old->map.ops, js_GetClass(obj), obj);
  if (!scope) return nullptr;
  // The object keeps its slot vector; the new scope covers the fixed slots.
  scope->map.nslots = SCRIPT_INITIAL_NSLOTS;
  js_HoldMap(cx, &scope->map);
  obj->map = &scope->map;
  js_DropMap(cx, &old->map, obj);
  return scope;
}

ScriptScopeProperty* js_MakeScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id,
                                          ScriptPropertyOp getter, ScriptPropertyOp setter, unsigned attrs) {
  uint32_t slot;
  if (!js_AllocSlot(cx, scope->object, &slot)) return nullptr;
  auto* prop = static_cast<ScriptScopeProperty*>(js_ContextAlloc(cx, sizeof(ScriptScopeProperty)));
  if (!prop) {
    js_FreeSlot(cx, scope->object, slot);
    return nullptr;
  }
  appendRecord(scope, prop, js_NextDefinition(scope), js_IdToValue(id), getter, setter, slot, uint8_t(attrs));
  return prop;
}

void js_FreeScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptScopeProperty* prop) {
  if (scope && scope->object && !js_IsShape(scope)) {
    js_FreeSlot(cx, scope->object, prop->slot);
  }
  if (scope && prop->prevp) {
    // Unlinking must happen even without an owner: the list is the scope's.
    *prop->prevp = prop->next;
    if (prop->next) prop->next->prevp = prop->prevp;
    else scope->proptail = prop->prevp;
  }
  js_FlushPropertyFromCache(cx, prop);
  js_ContextFree(cx, prop);
}

ScriptScopeProperty* js_RetainScopeProperty(ScriptContext*, ScriptScope*, ScriptScopeProperty* prop) {
  if (prop) prop->nrefs++;
  return prop;
}

ScriptScopeProperty* js_ReleaseScopeProperty(ScriptContext* cx, ScriptScope* scope, ScriptScopeProperty* prop) {
  if (!prop) return nullptr;
  if (--prop->nrefs == 0) {
    js_FreeScopeProperty(cx, scope, prop);
    return nullptr;
  }
  return prop;
}

namespace {

// Names beyond the first of every aliased property, in the order given.
struct AliasTable {
  std::mutex lock;
  std::unordered_map<const ScriptScopeProperty*, std::vector<ScriptSymbol*>> names;
};
AliasTable& aliasTable() {
  static AliasTable* table = new AliasTable;  // outlives every runtime
  return *table;
}

}  // namespace

ScriptSymbol* js_PropertyName(const ScriptScopeProperty* prop, unsigned index) {
  if (index == 0) return prop->symbols;
  if (!prop->aliased) return nullptr;
  AliasTable& t = aliasTable();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.names.find(prop);
  return it != t.names.end() && index - 1 < it->second.size() ? it->second[index - 1] : nullptr;
}

bool js_AttachSymbol(ScriptContext* cx, ScriptScope* scope, ScriptSymbol* sym, ScriptScopeProperty* prop) {
  if (prop->symbols) {
    AliasTable& t = aliasTable();
    std::lock_guard<std::mutex> hold(t.lock);
    try {
      t.names[prop].push_back(sym);
    } catch (const std::bad_alloc&) {
      // Left unnamed by this symbol: lookups of it answer "absent".
      js_ReportNoMemory(cx);
      sym->entry.value = nullptr;
      return false;
    }
    prop->aliased = 1;
  } else {
    prop->symbols = sym;
  }
  js_RetainScopeProperty(cx, scope, prop);
  sym->entry.value = prop;
  return true;
}

void js_DetachSymbol(ScriptContext* cx, ScriptScope* scope, ScriptSymbol* sym) {
  ScriptScopeProperty* prop = js_SymbolProperty(sym);
  if (!prop) return;
  sym->entry.value = nullptr;
  // Unlink first so a dying property never points at this symbol.
  if (prop->aliased) {
    AliasTable& t = aliasTable();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.names.find(prop);
    std::vector<ScriptSymbol*>& more = it->second;
    if (prop->symbols == sym) {
      prop->symbols = more.front();
      more.erase(more.begin());
    } else {
      more.erase(std::find(more.begin(), more.end(), sym));
    }
    if (more.empty()) {
      t.names.erase(it);
      prop->aliased = 0;
    }
  } else if (prop->symbols == sym) {
    prop->symbols = nullptr;
  }
  js_ReleaseScopeProperty(cx, scope, prop);
}

bool js_ScopeNamesIntegers(ScriptScope* scope) {
  if (js_ScopeHashed(scope)) return closureOf(scope)->nints != 0;
  for (ScriptSymbol* s = scope->data.list; s; s = reinterpret_cast<ScriptSymbol*>(s->entry.next))
    if (js_IdIsInt(js_SymbolId(s))) return true;
  return false;
}

ScriptSymbol* js_ListLookup(ScriptContext*, ScriptScope* scope, ScriptPropertyId id, uint32_t) {
  for (ScriptSymbol** pp = &scope->data.list; *pp; pp = reinterpret_cast<ScriptSymbol**>(&(*pp)->entry.next)) {
    ScriptSymbol* sym = *pp;
    if (js_SymbolId(sym) == id) {
      // Already first: no stores, so reads leave the scope's lines clean.
      if (pp == &scope->data.list) return sym;
      *pp = reinterpret_cast<ScriptSymbol*>(sym->entry.next);
      sym->entry.next = reinterpret_cast<RtHashEntry*>(scope->data.list);
      scope->data.list = sym;
      return sym;
    }
  }
  return nullptr;
}

ScriptSymbol* js_ListAdd(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty* prop) {
  unsigned nsyms = 0;
  ScriptSymbol* sym = scope->data.list;
  for (; sym; sym = reinterpret_cast<ScriptSymbol*>(sym->entry.next)) {
    if (js_SymbolId(sym) == id) break;
    nsyms++;
  }
  if (nsyms > 4) {
    auto* closure = static_cast<HashClosure*>(js_ContextAlloc(cx, sizeof(HashClosure)));
    if (!closure) return nullptr;
    closure->cx = cx;
    closure->scope = scope;
    closure->dense = nullptr;
    closure->ndense = 0;
    closure->nints = 0;
    closure->names = 0;
    RtHashTable* table = PR_HashTableCreate(nsyms, idHash, PR_SameKey, PR_SameKey, &kSymbolAllocOps, closure);
    if (!table) {
      js_ContextFree(cx, closure);
      return nullptr;
    }
    // Move every symbol into the table without detaching its property.
    ScriptSymbol* list = scope->data.list;
    while (list) {
      ScriptSymbol* next = reinterpret_cast<ScriptSymbol*>(list->entry.next);
      uint32_t h = js_PropertyIdHash(js_SymbolId(list));
      RtHashEntry** hep = PR_HashTableProbe(table, h, list->entry.key);
      list->entry.keyHash = h;
      list->entry.next = *hep;
      *hep = &list->entry;
      table->nentries++;
      if (js_IdIsInt(js_SymbolId(list))) closure->nints++;
      else closure->names |= nameBit(h);
      list = next;
    }
    scope->data.bits = reinterpret_cast<uintptr_t>(table) | 1;
    return js_HashAdd(cx, scope, id, prop);
  }
  if (sym) {
    if (js_SymbolProperty(sym) == prop) return sym;
    js_DetachSymbol(cx, scope, sym);
  } else {
    sym = static_cast<ScriptSymbol*>(js_ContextAlloc(cx, sizeof(ScriptSymbol)));
    if (!sym) return nullptr;
    sym->entry.keyHash = js_PropertyIdHash(id);
    sym->entry.key = js_HashKey(id);
    sym->entry.value = nullptr;
    sym->entry.next = reinterpret_cast<RtHashEntry*>(scope->data.list);
    scope->data.list = sym;
  }
  if (prop && !js_AttachSymbol(cx, scope, sym, prop)) return nullptr;
  return sym;
}

bool js_ListRemove(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id) {
  for (ScriptSymbol** pp = &scope->data.list; *pp; pp = reinterpret_cast<ScriptSymbol**>(&(*pp)->entry.next)) {
    ScriptSymbol* sym = *pp;
    if (js_SymbolId(sym) == id) {
      *pp = reinterpret_cast<ScriptSymbol*>(sym->entry.next);
      js_DetachSymbol(cx, scope, sym);
      js_ContextFree(cx, sym);
      return true;
    }
  }
  return false;
}

void js_ListClear(ScriptContext* cx, ScriptScope* scope) {
  while (ScriptSymbol* sym = scope->data.list) js_ListRemove(cx, scope, js_SymbolId(sym));
}

ScriptSymbol* js_HashLookup(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, uint32_t hash) {
  HashClosure* c = closureOf(scope);
  c->cx = cx;
  if (uint32_t i; denseIndex(c, id, &i)) return c->dense[i];
  if (js_IdIsInt(id) ? c->nints == 0 : !(c->names & nameBit(hash))) return nullptr;
  RtHashEntry** hep = PR_HashTableProbe(js_ScopeTable(scope), hash, js_HashKey(id));
  return reinterpret_cast<ScriptSymbol*>(*hep);
}

ScriptSymbol* js_HashAdd(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id, ScriptScopeProperty* prop) {
  HashClosure* closure = closureOf(scope);
  closure->cx = cx;
  RtHashTable* table = js_ScopeTable(scope);
  uint32_t h = js_PropertyIdHash(id);
  RtHashEntry** hep = PR_HashTableProbe(table, h, js_HashKey(id));
  auto* sym = reinterpret_cast<ScriptSymbol*>(*hep);
  if (sym) {
    if (js_SymbolProperty(sym) == prop) return sym;
    js_DetachSymbol(cx, scope, sym);
  } else {
    sym = reinterpret_cast<ScriptSymbol*>(PR_HashTableAddAt(table, hep, h, js_HashKey(id), nullptr));
    if (!sym) return nullptr;
    if (js_IdIsInt(id)) closure->nints++;
    else closure->names |= nameBit(h);
    if (js_IdIsInt(id) && js_ValueToInt(id) >= 0) {
      uint32_t i = uint32_t(js_ValueToInt(id));
      if (i < closure->ndense) closure->dense[i] = sym;
      else growDense(closure, table, i);
    }
  }
  if (prop && !js_AttachSymbol(cx, scope, sym, prop)) return nullptr;
  return sym;
}

bool js_HashRemove(ScriptContext* cx, ScriptScope* scope, ScriptPropertyId id) {
  HashClosure* c = closureOf(scope);
  c->cx = cx;
  if (uint32_t i; denseIndex(c, id, &i)) c->dense[i] = nullptr;
  bool erased = PR_HashTableErase(js_ScopeTable(scope), js_HashKey(id)) != 0;
  if (erased && js_IdIsInt(id)) c->nints--;
  return erased;
}

void js_HashClear(ScriptContext* cx, ScriptScope* scope) {
  HashClosure* closure = closureOf(scope);
  closure->cx = cx;
  PR_HashTableFree(js_ScopeTable(scope));
  std::free(closure->dense);
  js_ContextFree(cx, closure);
  scope->data.list = nullptr;
}
