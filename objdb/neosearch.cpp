// The class-table search behind look-ups: one index per class, shared
// indexes searched once and narrowed to the classes asked for.
#include <cstdint>
#include <cstring>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neoindex.h"
#include "objdb/neoptrlist.h"
#include "objdb/neoselect.h"

CNeoPersist* NeoSearchClasses(int32_t classID, CNeoSelect* select, bool deep) {
  return static_cast<CNeoPersist*>(NeoSearchClasses(classID, select, deep, nullptr, nullptr, -1));
}

namespace {

struct NeoLookupContext {
  CNeoSelect* select = nullptr;
  int16_t argument = -1;
  NeoEntryFunction function = nullptr;
  NeoPtrList* collection = nullptr;
  int32_t askedClass = 0;
  struct Visited {
    int32_t owner;
    int16_t count;
  };
  // Grows past eight shared owners rather than searching one twice.
  std::vector<Visited> visited;
  CNeoAndSelect* classFilter = nullptr;
  bool deep = false;
  CNeoSelect* active = nullptr;  // the select of the index being scanned

  bool ownerVisited(int32_t owner) const {
    for (const Visited& v : visited)
      if (v.owner == owner) return true;
    return false;
  }
  void addOwner(int32_t owner) {
    if (!ownerVisited(owner)) visited.push_back({owner, 1});
  }
};

void* ArgumentOf(const NeoLookupContext* ctx) { return reinterpret_cast<void*>(static_cast<intptr_t>(ctx->argument)); }

CNeoPersist* SearchEntryTest(CNeoNode* leaf, int16_t index, void*, void* data) {
  auto* ctx = static_cast<NeoLookupContext*>(data);
  if (ctx->active) {
    int16_t order = 0;
    if (ctx->active->matchEntry(leaf, index, &order) != kNeoSatisfied) return nullptr;
  }
  if (ctx->function) return ctx->function(leaf, index, ArgumentOf(ctx), ctx->collection);
  CNeoPersist* object = leaf->objectAt(index);
  if (!object) return nullptr;
  object->addRef();
  if (ctx->collection) {
    ctx->collection->append(object);
    return nullptr;
  }
  return object;
}

bool DescriptorServes(const NeoClassDescriptor& d, int16_t position, CNeoSelect* select) {
  if (!select || d.ownerClass == 0) return false;
  // Not equal (5) matches on both sides of its key, which a search that
  // scans outwards from the key's entries would not reach.
  if (select->keySelect()->getOperator() == 5) return false;
  NeoNodeContext context;
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(d.indexClass);
  if (meta && meta->indexHook()) return meta->indexHook()(kNeoRequestServes, select, 0, 0) != 0;
  return position == 0 && NeoIDIndexHook(kNeoRequestServes, select, 0, 0) != 0;
}

void* SearchClassVisit(CNeoClass* leaf, int16_t index, int32_t, void* data) {
  auto* ctx = static_cast<NeoLookupContext*>(data);
  NeoHold hold(leaf);
  NeoClassEntry& e = leaf->classEntry(index);
  const int32_t c = e.classID;
  if (e.indexCount == 0) return nullptr;

  int16_t p = 0;
  bool serves = false;
  for (int16_t q = 0; q < e.indexCount && ctx->select; ++q) {
    if (DescriptorServes(e.desc[q], q, ctx->select)) {
      p = q;
      serves = true;
      break;
    }
  }
  int32_t owner = serves ? e.desc[p].ownerClass : c;
  // Its objects were covered by the owner's shared index.
  if (serves && ctx->ownerVisited(owner)) return nullptr;

  CNeoClass* treeLeaf = leaf;
  int16_t treeIndex = index;
  int16_t treeDescriptor = p;
  if (owner == c) {
    if (e.desc[p].needsBuild) {
      treeDescriptor = 0;
      serves = false;
    }
  } else {
    int16_t oi = 0;
    CNeoClass* ownerLeaf = NeoFindClassEntry(owner, &oi);
    const int16_t oq = ownerLeaf ? ownerLeaf->findDescriptor(oi, e.desc[p].indexClass, e.desc[p].keyTag) : -1;
    if (oq < 0 || ownerLeaf->classEntry(oi).desc[oq].needsBuild) {
      treeDescriptor = 0;
      serves = false;
      owner = c;
    } else {
      treeLeaf = ownerLeaf;
      treeIndex = oi;
      treeDescriptor = oq;
    }
  }
  NeoHold holdTree(treeLeaf);
  const NeoClassDescriptor td = treeLeaf->classEntry(treeIndex).desc[treeDescriptor];

  NeoNodeContext context;
  NeoCurrentIndexClass = td.indexClass;
  NeoCurrentKeyTag = td.keyTag;
  NeoCurrentIndexedClass = owner;
  CNeoNode* root = treeLeaf->indexRootAt(treeIndex, treeDescriptor, false);
  if (!root) return nullptr;
  NeoHold holdRoot(root);

  CNeoSelect* use = ctx->select;
  if (treeDescriptor != 0) {
    // The owner's entry is at hand: its counted uses are what
    // NeoIndexUseCount would look up again.
    const int16_t useCount =
        td.useCount >= 0 && treeLeaf->findDescriptor(treeIndex, td.indexClass, td.keyTag) == treeDescriptor
            ? td.useCount
            : NeoIndexUseCount(owner, td.indexClass, td.keyTag);
    if (useCount > 1) {
      int32_t filter = 0;
      if (ctx->deep) {
        ctx->addOwner(owner);
        if (c != owner) filter = NeoSharedIndexFilterClass(ctx->askedClass, owner, td.indexClass, td.keyTag, useCount);
      } else {
        filter = c == owner ? c : NeoSharedIndexFilterClass(ctx->askedClass, owner, td.indexClass, td.keyTag, useCount);
      }
      if (filter) {
        if (!ctx->classFilter) {
          ctx->classFilter = new CNeoAndSelect(ctx->select);
          ctx->classFilter->appendChild(new CNeoClassSelect(filter, ctx->deep));
        } else {
          static_cast<CNeoClassSelect*>(ctx->classFilter->childAt(ctx->classFilter->childCount() - 1))
              ->setClassID(filter);
        }
        use = ctx->classFilter;
      }
    }
  }
  NeoCurrentIndexClass = td.indexClass;
  NeoCurrentKeyTag = td.keyTag;
  NeoCurrentIndexedClass = owner;

  void* result = nullptr;
  if (serves) {
    // The served tree is ordered by the select's key while it is searched.
    const bool wasOrdering = use->ordersTree();
    use->setOrdersTree(true);
    NeoTry(
        [&] {
          int16_t i = 0;
          if (CNeoNode* at = root->findExact(use, &i)) {
            NeoHold holdAt(at);
            result = at->scanMatches(i, use, ctx->function, ctx->collection, ArgumentOf(ctx));
          }
        },
        [&] { use->setOrdersTree(wasOrdering); });
    use->setOrdersTree(wasOrdering);
  } else {
    ctx->active = use;
    result = root->forEachEntry(nullptr, SearchEntryTest, ctx);
  }
  // A deep collection goes on through every class.
  if (!ctx->function && ctx->collection && ctx->deep) return nullptr;
  return result;
}

}  // namespace

void* NeoSearchClasses(int32_t classID, CNeoSelect* select, bool deep, NeoEntryFunction function,
                       NeoPtrList* collection, int16_t argument) {
  NeoLookupContext ctx;
  ctx.select = select;
  ctx.argument = argument;
  ctx.function = function;
  ctx.collection = collection;
  ctx.askedClass = classID;
  ctx.deep = deep;
  auto cleanUp = [&] {
    if (!ctx.classFilter) return;
    // The caller's select is its first child and stays the caller's.
    if (select) ctx.classFilter->removeChild(0);
    delete ctx.classFilter;
    ctx.classFilter = nullptr;
  };
  void* result = nullptr;
  NeoTry([&] { result = NeoForEachClass(classID, 0, true, deep, SearchClassVisit, &ctx); }, cleanUp);
  cleanUp();
  return result;
}

void* NeoFindObject(CNeoDatabase* db, int32_t classID, CNeoSelect* select, bool deep, NeoEntryFunction function,
                    NeoPtrList* collection, int16_t argument) {
  if (!db) db = NeoCurrentDatabase();
  if (!db) return nullptr;
  void* found = nullptr;
  NeoProtected(db, [&] { found = NeoSearchClasses(classID, select, deep, function, collection, argument); });
  return found;
}

void* NeoFindFirstObject(CNeoDatabase* db, int32_t classID, bool deep, NeoEntryFunction function,
                         NeoPtrList* collection, int16_t argument) {
  return NeoFindObject(db, classID, nullptr, deep, function, collection, argument);
}

void* NeoLookupObject(CNeoDatabase* db, int32_t classID, NeoID id, bool deep, NeoEntryFunction function,
                      NeoPtrList* collection, int16_t argument) {
  if (!db) db = NeoCurrentDatabase();
  if (!db) return nullptr;
  // The plain look-up walks the id indexes directly.
  if (!function && !collection) return NeoLookupObject(db, classID, id, deep);
  CNeoIDSelect select(id);
  return NeoFindObject(db, classID, &select, deep, function, collection, argument);
}
