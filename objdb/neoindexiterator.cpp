// Index iterators and the class-wide search built on them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {

// Sets the node context from the iterator and makes its database current
// for one operation.
class IteratorScope {
 public:
  IteratorScope(CNeoDatabase* db, int32_t indexClass, int32_t indexedClass, NeoTag keyTag)
      : fSaved(NeoCurrentDatabase()) {
    NeoMakeDatabaseCurrent(db);
    NeoCurrentIndexClass = indexClass;
    NeoCurrentIndexedClass = indexedClass;
    NeoCurrentKeyTag = keyTag;
  }
  ~IteratorScope() { NeoMakeDatabaseCurrent(fSaved); }

 private:
  NeoNodeContext fContext;
  CNeoDatabase* fSaved;
};

}  // namespace

CNeoIndexIterator::CNeoIndexIterator(CNeoDatabase* db, int32_t classID, CNeoSelect* select, bool deep, bool forward)
    : fDatabase(db), fClassID(classID), fSelect(select), fDeep(deep) {
  fForward = forward;
}

CNeoIndexIterator::~CNeoIndexIterator() {
  if (fCurrent) fCurrent->release();
  fCurrent = nullptr;
}

bool CNeoIndexIterator::enterClass(size_t position, bool forward) {
  placeCursor(nullptr, 0);
  fClassPos = position;
  fCut = false;
  if (position >= fClasses.size()) return false;
  const int32_t c = fClasses[position];
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(c, &index);
  fOwner = 0;
  fShared = false;
  if (!leaf || leaf->classEntry(index).indexCount == 0) return false;
  NeoHold hold(leaf);
  NeoClassEntry& e = leaf->classEntry(index);
  int16_t p = NeoChooseIndex(e, fSelect);
  CNeoClass* treeLeaf = leaf;
  int16_t treeIndex = index;
  int16_t treeDescriptor = p;
  if (p == 0 && fSelect) {
    // A served index the class shares with its owner.
    NeoNodeContext context;
    for (int16_t q = 1; q < e.indexCount; ++q) {
      const NeoClassDescriptor& d = e.desc[q];
      if (d.ownerClass == 0 || d.ownerClass == c) continue;
      CNeoMetaClass* meta = CNeoMetaClass::forClassID(d.indexClass);
      if (!meta || !meta->indexHook()) continue;
      NeoCurrentIndexClass = d.indexClass;
      NeoCurrentKeyTag = d.keyTag;
      if (!meta->indexHook()(kNeoRequestServes, fSelect, 0, 0)) continue;
      int16_t oi = 0;
      CNeoClass* ownerLeaf = NeoFindClassEntry(d.ownerClass, &oi);
      const int16_t oq = ownerLeaf ? ownerLeaf->findDescriptor(oi, d.indexClass, d.keyTag) : -1;
      if (oq <= 0 || ownerLeaf->classEntry(oi).desc[oq].needsBuild) break;
      p = q;
      treeLeaf = ownerLeaf;
      treeIndex = oi;
      treeDescriptor = oq;
      fOwner = d.ownerClass;
      break;
    }
  }
  NeoHold holdTree(treeLeaf);
  const NeoClassDescriptor& td = treeLeaf->classEntry(treeIndex).desc[treeDescriptor];
  const int32_t owner = fOwner ? fOwner : c;
  if (treeDescriptor > 0 && NeoIndexUseCount(owner, td.indexClass, td.keyTag) > 1) {
    // One walk of a shared tree covers every class of this walk in it.
    if (std::find(fVisitedOwners.begin(), fVisitedOwners.end(), owner) != fVisitedOwners.end()) return false;
    fVisitedOwners.push_back(owner);
    fShared = true;
    fOwner = owner;
  }
  fOrdered = fSelect && (p > 0 || NeoIDIndexHook(kNeoRequestServes, fSelect, 0, 0));
  fIndexClass = e.desc[p].indexClass;
  fKeyTag = e.desc[p].keyTag;
  NeoCurrentIndexClass = fIndexClass;
  NeoCurrentIndexedClass = owner;
  NeoCurrentKeyTag = fKeyTag;
  CNeoNode* root = treeLeaf->indexRootAt(treeIndex, treeDescriptor, false);
  if (!root || root->count() == 0) return false;
  NeoHold holdRoot(root);
  if (forward) {
    if (fOrdered) {
      int16_t i = 0, order = 0, match = 0;
      // The index is ordered by the select's key while it walks it.
      const bool wasOrdering = fSelect->ordersTree();
      fSelect->setOrdersTree(true);
      CNeoNode* at = nullptr;
      NeoTry([&] { at = root->searchKey(fSelect, &i, &order, &match); },
             [&] { fSelect->setOrdersTree(wasOrdering); });
      fSelect->setOrdersTree(wasOrdering);
      if (!at) return false;
      if (i >= at->count()) {
        CNeoNode* next = at->nextLeaf();
        if (!next) return false;
        placeCursor(next, 0);
      } else {
        placeCursor(at, i);
      }
      // The search lands on some entry of the wanted run: back up to its
      // first entry.
      for (;;) {
        CNeoNode* leafHere = fLeaf;
        const int16_t indexHere = fIndex;
        if (!stepRaw(false)) break;
        int16_t o = 0;
        fSelect->matchEntry(fLeaf, fIndex, &o);
        if (o == kNeoAfter) {
          placeCursor(leafHere, indexHere);
          break;
        }
      }
    } else {
      placeCursor(root->firstLeaf(), 0);
    }
  } else {
    CNeoNode* last = root->lastLeaf();
    if (!last || last->count() == 0) return false;
    placeCursor(last, static_cast<int16_t>(last->count() - 1));
  }
  fValid = fLeaf != nullptr;
  fState = 0;
  return fValid;
}

bool CNeoIndexIterator::stepRaw(bool forward) {
  if (!fLeaf) return false;
  if (forward) {
    if (fIndex + 1 < fLeaf->count()) {
      fIndex = static_cast<int16_t>(fIndex + 1);
      return true;
    }
    CNeoNode* next = fLeaf->nextLeaf();
    while (next && next->count() == 0) next = next->nextLeaf();
    if (!next) return false;
    placeCursor(next, 0);
    return true;
  }
  if (fIndex > 0) {
    fIndex = static_cast<int16_t>(fIndex - 1);
    return true;
  }
  CNeoNode* previous = fLeaf->previousLeaf();
  while (previous && previous->count() == 0) previous = previous->previousLeaf();
  if (!previous) return false;
  placeCursor(previous, static_cast<int16_t>(previous->count() - 1));
  return true;
}

// Moves to the nearest accepted entry at or after (before) the cursor,
// crossing into the next classes; false when none is left.
bool CNeoIndexIterator::settle(bool forward, bool skipCurrent) {
  for (;;) {
    bool have = fLeaf != nullptr && fIndex < fLeaf->count();
    if (have && skipCurrent) have = stepRaw(forward);
    skipCurrent = false;
    while (have) {
      NeoCurrentIndexClass = fIndexClass;
      NeoCurrentIndexedClass = indexedClass();
      NeoCurrentKeyTag = fKeyTag;
      int16_t order = 0;
      const int16_t match = fSelect ? fSelect->matchEntry(fLeaf, fIndex, &order) : static_cast<int16_t>(kNeoSatisfied);
      if (match == kNeoSatisfied && (!fShared || walked(fLeaf->objectAt(fIndex)))) return true;
      // Past the wanted range of an ordered index: this class is done.
      if (fOrdered && ((forward && order == kNeoBefore) || (!forward && order == kNeoAfter))) break;
      have = stepRaw(forward);
    }
    // Next class in the walk.
    size_t next = fClassPos + 1;
    bool entered = false;
    while (next < fClasses.size()) {
      if (enterClass(next, forward)) {
        entered = true;
        break;
      }
      ++next;
    }
    if (!entered) {
      placeCursor(nullptr, 0);
      fValid = false;
      fState = 1;
      return false;
    }
  }
}

bool CNeoIndexIterator::walked(CNeoPersist* object) const {
  return object && std::find(fClasses.begin(), fClasses.end(), object->classNumber()) != fClasses.end();
}

CNeoPersist* CNeoIndexIterator::answerCurrent() {
  if (!fLeaf || fIndex >= fLeaf->count()) return nullptr;
  NeoHold hold(fLeaf);
  CNeoPersist* object = fLeaf->objectAt(fIndex);
  if (!object) return nullptr;
  object->addRef();
  if (fCurrent) fCurrent->release();
  fCurrent = object;
  object->addRef();
  fValid = true;
  return object;
}

CNeoPersist* CNeoIndexIterator::rewind() { return fForward ? firstObject() : lastObject(); }

CNeoPersist* CNeoIndexIterator::firstObject() {
  IteratorScope scope(fDatabase, fIndexClass, fClassID, fKeyTag);
  CNeoPersist* answer = nullptr;
  NeoTry(
      [&] {
        fClasses.clear();
        fVisitedOwners.clear();
        NeoClassesBelow(fClassID, fDeep, &fClasses);
        size_t start = 0;
        while (start < fClasses.size() && !enterClass(start, true)) ++start;
        if (start >= fClasses.size()) {
          placeCursor(nullptr, 0);
          fState = 3;
          return;
        }
        if (settle(true, false)) answer = answerCurrent();
      },
      [] {});
  return answer;
}

CNeoPersist* CNeoIndexIterator::lastObject() {
  IteratorScope scope(fDatabase, fIndexClass, fClassID, fKeyTag);
  CNeoPersist* answer = nullptr;
  NeoTry(
      [&] {
        fClasses.clear();
        fVisitedOwners.clear();
        NeoClassesBelow(fClassID, fDeep, &fClasses);
        // Walking backwards visits the classes last to first.
        std::vector<int32_t> reversed(fClasses.rbegin(), fClasses.rend());
        fClasses.swap(reversed);
        size_t start = 0;
        while (start < fClasses.size() && !enterClass(start, false)) ++start;
        if (start >= fClasses.size()) {
          placeCursor(nullptr, 0);
          fState = 3;
          return;
        }
        if (settle(false, false)) answer = answerCurrent();
      },
      [] {});
  return answer;
}

void CNeoIndexIterator::reseek() {
  // The entry under the cursor went away: find where it would be now.
  if (!fCurrent) return;
  const size_t position = fClassPos;
  const int32_t c = indexedClass();
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(c, &index);
  if (!leaf) return;
  NeoHold hold(leaf);
  NeoClassEntry& e = leaf->classEntry(index);
  int16_t p = 0;
  for (int16_t k = 0; k < e.indexCount; ++k)
    if (e.desc[k].indexClass == fIndexClass && e.desc[k].keyTag == fKeyTag) p = k;
  CNeoNode* root = leaf->indexRootAt(index, p, false);
  if (!root) return;
  NeoHold holdRoot(root);
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(fIndexClass);
  CNeoSelect* key = meta && meta->indexHook()
                        ? reinterpret_cast<CNeoSelect*>(meta->indexHook()(kNeoRequestKey, fCurrent, 0, 0))
                        : nullptr;
  if (!key) return;
  int16_t i = 0, order = 0, match = 0;
  CNeoNode* at = nullptr;
  NeoTry([&] { at = root->searchKey(key, &i, &order, &match); }, [&] { delete key; });
  delete key;
  fClassPos = position;
  if (at) placeCursor(at, i);
}

CNeoPersist* CNeoIndexIterator::nextObject() { return move(true); }

CNeoPersist* CNeoIndexIterator::previousObject() { return move(false); }

CNeoPersist* CNeoIndexIterator::move(bool forward) {
  if (fClasses.empty()) return forward ? firstObject() : lastObject();
  IteratorScope scope(fDatabase, fIndexClass, indexedClass(), fKeyTag);
  CNeoPersist* answer = nullptr;
  // Back from the edge the walk went past: the entry it stayed on.
  if (fLeaf && ((forward && fState == 2) || (!forward && fState == 1))) {
    fState = 0;
    return answerCurrent();
  }
  if (!fLeaf && !fCut) return nullptr;
  CNeoNode* savedLeaf = fLeaf;
  const int16_t savedIndex = fIndex;
  const size_t savedClass = fClassPos;
  const int32_t savedIndexClass = fIndexClass;
  const NeoTag savedKeyTag = fKeyTag;
  const bool savedOrdered = fOrdered;
  const bool savedShared = fShared;
  const int32_t savedOwner = fOwner;
  NeoHold hold(savedLeaf);
  NeoTry(
      [&] {
        if (fCut) {
          fCut = false;
          reseek();
          if (!fLeaf) return;
          if (forward) {
            // The removed entry's successor now stands where it was.
            if (fIndex < fLeaf->count()) {
              if (settle(true, false)) answer = answerCurrent();
              return;
            }
            if (stepRaw(true) && settle(true, false)) answer = answerCurrent();
            return;
          }
          if (stepRaw(false) && settle(false, false)) answer = answerCurrent();
          return;
        }
        if (settle(forward, true)) answer = answerCurrent();
      },
      [] {});
  if (!answer && savedLeaf && savedLeaf->count() > savedIndex) {
    fClassPos = savedClass;
    fIndexClass = savedIndexClass;
    fKeyTag = savedKeyTag;
    fOrdered = savedOrdered;
    fShared = savedShared;
    fOwner = savedOwner;
    placeCursor(savedLeaf, savedIndex);
    fState = forward ? 1 : 2;
  }
  return answer;
}

CNeoPersist* CNeoIndexIterator::currentObject() {
  IteratorScope scope(fDatabase, fIndexClass, indexedClass(), fKeyTag);
  CNeoPersist* answer = nullptr;
  NeoTry([&] { answer = answerCurrent(); }, [] {});
  return answer;
}

CNeoPersist* CNeoIndexIterator::objectAtPosition(uint32_t n) {
  IteratorScope scope(fDatabase, fIndexClass, fClassID, fKeyTag);
  CNeoPersist* answer = nullptr;
  NeoTry(
      [&] {
        fClasses.clear();
        fVisitedOwners.clear();
        NeoClassesBelow(fClassID, fDeep, &fClasses);
        if (!enterClass(0, true)) return;
        CNeoNode* root = fLeaf ? fLeaf->rootAbove() : nullptr;
        if (!root) return;
        NeoHold hold(root);
        int16_t i = 0;
        CNeoNode* at = root->leafAtOrdinal(n, &i);
        if (!at) {
          placeCursor(nullptr, 0);
          fValid = false;
          return;
        }
        placeCursor(at, i);
        answer = answerCurrent();
      },
      [] {});
  return answer;
}

void CNeoIndexIterator::removeAtCursor() {
  CNeoPersist* object = currentObject();
  if (!object) return;
  fDatabase->removeObject(object);
  object->release();
}

bool CNeoIndexIterator::entryRemoved() {
  // Keep the object under the cursor (held in fCurrent) and find its
  // successor on the next move, once the tree has settled.
  fCut = true;
  return true;
}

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

void* ArgumentOf(const NeoLookupContext* ctx) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(ctx->argument));
}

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
    const int16_t useCount = NeoIndexUseCount(owner, td.indexClass, td.keyTag);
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
