// The class table's side of index iterators: choosing the first class and
// the index that serves the iterator's select, entering the next class tree
// of a walk, and continuing a walk along the iterator's class path in
// either direction.
//
// Walk order: forward, each class before its subclasses (in subclass-list
// order); backward exactly the reverse, each class after its subclasses, so
// that turning round at any point meets the same classes again.
#include <cstdint>
#include <vector>

#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {

// The subclasses of parentClassID below afterClassID, last first, each
// after its own subclasses; the path follows the classes entered.
void* BackwardSubclassWalk(int32_t parentClassID, CNeoNode* subs, int32_t afterClassID, NeoClassPath* path,
                           NeoClassVisitFunction function, void* data) {
  if (!subs) return nullptr;
  std::vector<int32_t> ids;
  {
    NeoHold hold(subs);
    ids = NeoSubclassIDs(subs);
  }
  size_t k = ids.size();
  if (afterClassID) {
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == afterClassID) k = i;
  }
  while (k-- > 0) {
    const int32_t id = ids[k];
    int16_t index = 0;
    CNeoClass* leaf = NeoFindClassEntry(id, &index);
    if (!leaf) continue;
    NeoHold hold(leaf);
    path->appendBelow(parentClassID, id);
    if (CNeoNode* below = leaf->subclassRoot(index, false))
      if (void* r = BackwardSubclassWalk(id, below, 0, path, function, data)) return r;
    NeoNodeContext context;
    NeoCurrentIndexClass = kNeoClassClass;
    NeoCurrentIndexedClass = id;
    if (void* r = function(leaf, index, parentClassID, data)) return r;
  }
  return nullptr;
}

bool DescriptorServes(const NeoClassDescriptor& d, CNeoSelect* select) {
  if (!select || d.ownerClass == 0) return false;
  NeoNodeContext context;
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(d.indexClass);
  if (meta && meta->indexHook()) return meta->indexHook()(kNeoRequestServes, select, 0, 0) != 0;
  return false;
}

// The index of one class an iterator walks: the tree's class entry and
// descriptor, its owner, and whether the select's key orders it.
struct TreeChoice {
  CNeoClass* leaf = nullptr;
  int16_t index = 0;
  int16_t descriptor = 0;
  int32_t owner = 0;
  bool help = false;
  bool keyed = false;  // the walk may stop at the end of the key's range
  bool skip = false;
};

TreeChoice ChooseTree(CNeoIndexIterator* it, CNeoClass* leaf, int16_t index, bool useVisited, bool ownWay) {
  TreeChoice t;
  NeoClassEntry& e = leaf->classEntry(index);
  const int32_t c = e.classID;
  CNeoSelect* select = it->getSelect();
  int16_t p = 0;
  for (int16_t q = 0; q < e.indexCount && select; ++q)
    if (DescriptorServes(e.desc[q], select)) {
      p = q;
      t.help = true;
      break;
    }
  t.owner = t.help ? e.desc[p].ownerClass : c;
  t.keyed = t.help && CNeoIterator::keyRangeIsOneRun(select);
  // A shared owner already walked covered this class's objects.
  if (t.help && useVisited && it->hasVisitedList() && !it->countVisit(t.owner, ownWay)) {
    t.skip = true;
    return t;
  }
  t.leaf = leaf;
  t.index = index;
  t.descriptor = p;
  if (t.owner == c) {
    if (e.desc[p].needsBuild) {
      t.descriptor = 0;
      t.help = t.keyed = false;
    }
    return t;
  }
  int16_t oi = 0;
  CNeoClass* ownerLeaf = NeoFindClassEntry(t.owner, &oi);
  const int16_t oq = ownerLeaf ? ownerLeaf->findDescriptor(oi, e.desc[p].indexClass, e.desc[p].keyTag) : -1;
  if (oq < 0 || ownerLeaf->classEntry(oi).desc[oq].needsBuild) {
    t.descriptor = 0;
    t.help = t.keyed = false;
    t.owner = c;
    return t;
  }
  t.leaf = ownerLeaf;
  t.index = oi;
  t.descriptor = oq;
  return t;
}

bool SharedTree(const TreeChoice& t, const NeoClassDescriptor& d, int16_t* useCount) {
  if (t.descriptor == 0) return false;
  *useCount = NeoIndexUseCount(t.owner, d.indexClass, d.keyTag);
  return *useCount > 1;
}

}  // namespace

void* NeoContinueClassWalk(NeoClassPath* path, bool forward, int32_t afterClassID, NeoClassVisitFunction function,
                           void* data) {
  if (!path || !function) return nullptr;
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoClassClass;
  if (!forward && !afterClassID) {
    if (path->held() <= 1) return nullptr;
    afterClassID = path->current();
    path->position = static_cast<uint8_t>(path->position + 1);
  }
  const int32_t from = path->current();
  if (!from) return nullptr;
  void* result = nullptr;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(from, &index);
  if (leaf) {
    NeoHold hold(leaf);
    if (CNeoNode* subs = leaf->subclassRoot(index, false)) {
      result = forward ? NeoForEachSubclass(subs, from, true, afterClassID, function, data)
                       : BackwardSubclassWalk(from, subs, afterClassID, path, function, data);
    }
    if (!result && !forward) {
      // Walking back, a class comes after its subclasses.
      path->cutTo(from);
      NeoCurrentIndexClass = kNeoClassClass;
      NeoCurrentIndexedClass = from;
      result = function(leaf, index, 0, data);
    }
  }
  if (!result && path->cutTo(from) && path->held() > 1) {
    // Up one level: on after this class among its parent's subclasses.
    path->position = 1;
    NeoCurrentIndexClass = kNeoClassClass;
    return NeoContinueClassWalk(path, forward, from, function, data);
  }
  return result;
}

void* NeoIteratorClassVisit(CNeoClass* leaf, int16_t index, int32_t parentClassID, void* data) {
  auto* visit = static_cast<NeoIteratorVisitData*>(data);
  CNeoIndexIterator* it = visit->iterator;
  NeoNodeContext context;
  NeoHold hold(leaf);
  const int32_t c = leaf->classEntry(index).classID;
  it->classPath().appendBelow(parentClassID, c);
  it->noteVisit();
  TreeChoice t = ChooseTree(it, leaf, index, true, visit->ownWay);
  if (t.skip) return nullptr;
  NeoHold holdTree(t.leaf);
  const NeoClassDescriptor d = t.leaf->classEntry(t.index).desc[t.descriptor];
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  NeoCurrentIndexedClass = t.owner;
  CNeoNode* root = t.leaf->indexRootAt(t.index, t.descriptor, false);
  if (!root) {
    it->placeCursor(nullptr, 0);
    return nullptr;
  }
  NeoHold holdRoot(root);
  int16_t useCount = 0;
  if (SharedTree(t, d, &useCount) && c != t.owner)
    it->setClassFilter(NeoSharedIndexFilterClass(it->classID(), t.owner, d.indexClass, d.keyTag, useCount));
  else it->setClassFilter(0);
  it->setTreeContext(t.owner, d.indexClass, d.keyTag);
  it->setScanAll(!t.keyed);
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  NeoCurrentIndexedClass = t.owner;
  const bool towardHigher = it->forward() == visit->ownWay;
  int16_t at = 0;
  CNeoNode* found = t.keyed ? it->locateKey(root, &at) : nullptr;
  if (found) {
    it->placeCursor(found, at);
  } else if (towardHigher) {
    it->placeCursor(root->firstLeaf(), 0);
  } else {
    CNeoNode* last = root->lastLeaf();
    it->placeCursor(last, static_cast<int16_t>(last && last->count() > 0 ? last->count() - 1 : 0));
  }
  return reinterpret_cast<void*>(static_cast<intptr_t>(c ? c : 1));
}

void* NeoDescendClassVisit(CNeoClass* leaf, int16_t index, int32_t parentClassID, void* iterator) {
  auto* it = static_cast<CNeoIndexIterator*>(iterator);
  it->classPath().appendBelow(parentClassID, leaf->classEntry(index).classID);
  return NeoPlaceIteratorInClass(it) ? it : nullptr;
}

bool NeoPlaceIteratorInClass(CNeoIndexIterator* it) {
  const int32_t c = it->currentClass();
  NeoNodeContext context;
  int16_t index = 0;
  CNeoClass* leaf = c ? NeoFindClassEntry(c, &index) : nullptr;
  if (!leaf) {
    it->placeCursor(nullptr, 0);
    return false;
  }
  NeoHold hold(leaf);
  NeoClassPath& path = it->classPath();
  const int held = path.held();
  if (!it->forward() && it->deep()) {
    NeoIteratorVisitData visit{it, true};
    if (CNeoNode* subs = leaf->subclassRoot(index, false))
      if (BackwardSubclassWalk(c, subs, 0, &path, NeoIteratorClassVisit, &visit)) return true;
    path.depth = static_cast<uint8_t>(held);
    path.position = 0;
  }
  TreeChoice t = ChooseTree(it, leaf, index, false, true);
  NeoHold holdTree(t.leaf);
  const NeoClassDescriptor d = t.leaf->classEntry(t.index).desc[t.descriptor];
  int16_t useCount = 0;
  if (SharedTree(t, d, &useCount)) {
    if (c == t.owner) it->setClassFilter(it->deep() ? 0 : c);
    else it->setClassFilter(NeoSharedIndexFilterClass(it->classID(), t.owner, d.indexClass, d.keyTag, useCount));
  } else {
    it->setClassFilter(0);
  }
  it->placeCursor(nullptr, 0);
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  NeoCurrentIndexedClass = t.owner;
  if (CNeoNode* root = t.leaf->indexRootAt(t.index, t.descriptor, false)) {
    it->setTreeContext(t.owner, d.indexClass, d.keyTag);
    it->setScanAll(!t.keyed);
    it->placeCursor(root, 0);
    return true;
  }
  // Not narrowed without a tree: the descent below takes its classes from
  // the path, not from a filter class that would place this class again.
  it->setClassFilter(0);
  if (it->deep() && it->forward())
    if (CNeoNode* subs = leaf->subclassRoot(index, false)) {
      void* placed = NeoForEachSubclass(subs, c, true, 0, NeoDescendClassVisit, it);
      if (!placed) {
        path.depth = static_cast<uint8_t>(held);
        path.position = 0;
      }
      return placed != nullptr;
    }
  return false;
}
