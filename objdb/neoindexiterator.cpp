// Index iterators over the objects of a class and its subclasses.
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
