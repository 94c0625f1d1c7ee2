// Index iterators over the objects of a class and its subclasses: one class
// tree after another along the class path, each operation run with the
// iterator's database current and its node context set.
#include <algorithm>
#include <cstdint>

#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

// Carries a cursor past the last match of one tree into the next class's tree. The moves open a
// scope through guarded and hand over to CNeoIterator, whose loops call back into the virtual
// stepMatching and nextSegment. nextSegment walks fPath, keeps count of shared owners in fVisited
// and settles the cursor in the tree it enters. Construction places no cursor unless rewindNow is
// set; rewind does so after resetting path, visited list and filter. Entries are matched with
// fSelect, which is the user's select or an internal one that adds a class test to it.
bool NeoClassPath::cutTo(int32_t classID) {
  // From the current class towards the start.
  for (int k = held() - 1; k >= 0; --k)
    if (ids[k] == classID) {
      depth = static_cast<uint8_t>(k + 1);
      position = 0;
      return true;
    }
  return false;
}

// A parent that is not held leaves the path whole. With 10, 20, 30 held, appendBelow(10, 40) gives
// 10, 40, while appendBelow(99, 40) gives 10, 20, 30, 40.
void NeoClassPath::appendBelow(int32_t parentClassID, int32_t child) {
  if (current() == child) return;
  if (!cutTo(parentClassID)) cutBack();
  push(child);
}

// Levels above the current class are dropped first, so depth 3 with position 1 becomes depth 2 and
// the new id goes into ids[2].
void NeoClassPath::push(int32_t classID) {
  cutBack();
  if (depth >= kNeoClassPathRoom) NeoRaiseFailure(kNeoStructural, "class path too deep");
  if (depth >= kNeoClassPathRoom) return;
  ids[depth] = classID;
  depth = static_cast<uint8_t>(depth + 1);
}

void NeoCopyClassPath(const NeoClassPath& from, NeoClassPath* to) {
  to->depth = from.depth;
  to->position = from.position;
  for (int k = 0; k < kNeoClassPathRoom; ++k) to->ids[k] = from.ids[k];
}

namespace {

class IteratorScope {
 public:
  explicit IteratorScope(const CNeoIndexIterator* it) : fDatabase(it->database()) { it->applyContext(); }

 private:
  NeoNodeContext fContext;
  NeoDatabaseScope fDatabase;
};

}  // namespace

// Results come back through locals the work captures. Calls nest: moveBy opens one scope, and each
// stepMatching and nextSegment it leads to opens its own.
template <class Work>
void CNeoIndexIterator::guarded(Work&& work) {
  IteratorScope scope(this);
  NeoTry(work, [] {});
}

// The base is told not to rewind, because a virtual call made during its construction would reach
// CNeoIterator::rewind while fPath does not exist yet. A classID of 0 gives an empty path.
CNeoIndexIterator::CNeoIndexIterator(CNeoDatabase* db, int32_t classID, CNeoSelect* select, bool deep, bool forward,
                                     bool rewindNow)
    : CNeoIterator(db, nullptr, select, forward, false),
      fClassID(classID),
      fDeep(deep),
      fSavedForward(forward),
      fUserSelect(select) {
  fPath.ids[0] = classID;
  fPath.depth = classID ? 1 : 0;
  if (rewindNow) rewind();
}

CNeoIndexIterator::~CNeoIndexIterator() {
  placeCursor(nullptr, 0);
  if (fInternalSelect) {
    // The user's select stays the user's.
    if (fInternalSelect->childCount() > 0 && fInternalSelect->childAt(0) == fUserSelect)
      fInternalSelect->removeChild(0);
    delete fInternalSelect;
  }
}

// Without an indexed class the current class stands in for it. The values are copies of the
// fields, so a change to fIndexClass needs another call, as in rewind and nextSegment.
void CNeoIndexIterator::applyContext() const {
  NeoCurrentIndexClass = fIndexClass;
  NeoCurrentIndexedClass = fIndexedClass ? fIndexedClass : currentClass();
  NeoCurrentKeyTag = fKeyTag;
}

bool CNeoIndexIterator::internalSelectInUse() const { return fInternalSelect && fSelect == fInternalSelect; }

CNeoSelect* CNeoIndexIterator::getSelect() const { return fUserSelect; }

void CNeoIndexIterator::setSelect(CNeoSelect* select) {
  if (internalSelectInUse()) {
    // The user's select is child 0 and the class select the last child, so exchanging child 0
    // leaves the class test in place.
    if (fInternalSelect->childAt(0) == fUserSelect) fInternalSelect->removeChild(0);
    if (select) {
      fInternalSelect->appendChild(select, 0);
    } else {
      // Without a user's select there is nothing to narrow.
      fSelect = nullptr;
    }
  } else {
    fSelect = select;
  }
  fUserSelect = select;
}

CNeoSelect* CNeoIndexIterator::setClassFilter(int32_t classID) {
  if (!fUserSelect) return nullptr;
  if (!classID) {
    if (internalSelectInUse() && fInternalSelect->childAt(0) == fUserSelect) fInternalSelect->removeChild(0);
    fSelect = fUserSelect;
    return fSelect;
  }
  if (!fInternalSelect) {
    fInternalSelect = new CNeoAndSelect(fUserSelect);
    fInternalSelect->appendChild(new CNeoClassSelect(classID, fDeep));
  } else {
    if (fInternalSelect->childAt(0) != fUserSelect) fInternalSelect->appendChild(fUserSelect, 0);
    static_cast<CNeoClassSelect*>(fInternalSelect->childAt(fInternalSelect->childCount() - 1))->setClassID(classID);
  }
  fSelect = fInternalSelect;
  return fSelect;
}

int32_t CNeoIndexIterator::currentClass() const {
  if (internalSelectInUse())
    return static_cast<CNeoClassSelect*>(fInternalSelect->childAt(fInternalSelect->childCount() - 1))->classID();
  return fPath.current();
}

void CNeoIndexIterator::pushClass(int32_t classID) { fPath.push(classID); }

void CNeoIndexIterator::addVisited(int32_t classID) {
  if (!fVisited) fVisited = std::make_unique<std::vector<Visit>>();
  // One record per owner: a second would count its visits apart.
  if (hasVisited(classID)) return;
  fVisited->push_back({classID, 1});
}

bool CNeoIndexIterator::hasVisited(int32_t classID) const {
  if (!fVisited) return false;
  return std::any_of(fVisited->begin(), fVisited->end(), [&](const Visit& v) { return v.classID == classID; });
}

int16_t CNeoIndexIterator::visitCount(int32_t classID) const {
  if (!fVisited) return 0;
  for (const Visit& v : *fVisited)
    if (v.classID == classID) return v.count;
  return 0;
}

// True means that the class has no record left, or never had one. A record added with count 1 goes
// to 2 on a forward call, back to 1 on a backward one, both answering false; the next backward
// call erases it and answers true.
bool CNeoIndexIterator::countVisit(int32_t classID, bool forward) {
  if (!fVisited) return true;
  auto at = std::find_if(fVisited->begin(), fVisited->end(), [&](const Visit& v) { return v.classID == classID; });
  if (at == fVisited->end()) return true;
  if (forward) {
    ++at->count;
    return false;
  }
  if (--at->count > 0) return false;
  fVisited->erase(at);
  return true;
}

void CNeoIndexIterator::rewind() {
  fScanAll = true;
  const uint32_t depths = NeoStackDepths();
  CNeoDatabase* saved = NeoCurrentDatabase();
  NeoNodeContext context;
  // Handed to NeoTry and also called after it, so the state is put back either way. With
  // fRewinding left on, later steps would not go beyond their tree.
  auto finish = [&] {
    fRewinding = false;
    NeoUnwindStacks(depths);
    NeoMakeDatabaseCurrent(saved);
  };
  NeoTry(
      [&] {
        if (fDatabase) NeoMakeDatabaseCurrent(fDatabase);
        fSavedForward = fForward;
        fPath.depth = fClassID ? 1 : 0;
        fPath.position = 0;
        fPath.ids[0] = fClassID;
        fVisited.reset();
        fKeyTag = kNeoNullTag;
        setClassFilter(0);
        fIndexedClass = 0;
        fState = 0;
        fValid = false;
        applyContext();
        NeoPlaceIteratorInClass(this);
        // From here walksDeepNow answers false, so steps made by the base rewind stay in their
        // tree; that rewind calls nextSegment itself when nothing matches.
        fRewinding = true;
        if (fLeaf) {
          fIndexClass = static_cast<int32_t>(fLeaf->rootAbove()->getID());
          applyContext();
        }
        CNeoIterator::rewind();
        if (!fLeaf) fState = 3;
      },
      finish);
  finish();
}

CNeoPersist* CNeoIndexIterator::firstObject() {
  rewind();
  return objectAtCursor();
}

// True says that a tree was entered, not that it holds a match: settleCursor can leave fValid
// false, so callers loop until it is set or no tree is left.
bool CNeoIndexIterator::nextSegment(bool forward) {
  // A walk without subclasses stays in its one class.
  if (!fDeep) return false;
  bool found = false;
  guarded([&] {
    if (forward == fSavedForward && fIndexedClass && NeoIndexUseCount(fIndexedClass, fIndexClass, fKeyTag) > 1)
      addVisited(fIndexedClass);
    NeoIteratorVisitData data{this, forward == fForward};
    NeoCopyClassPath(fPath, &fLastVisit);
    void* hit = nullptr;
    // fIndexedClass is 0 after the walk ran off an end. The path's current class is then visited
    // itself before the walk continues from it.
    if (!fIndexedClass) hit = NeoVisitClass(fPath.current(), NeoIteratorClassVisit, &data);
    if (!hit) hit = NeoContinueClassWalk(&fPath, forward, 0, NeoIteratorClassVisit, &data);
    applyContext();
    if (hit && fLeaf) {
      fIndexClass = static_cast<int32_t>(fLeaf->rootAbove()->getID());
      applyContext();
      fState = 0;
      settleCursor(forward);
      found = true;
      return;
    }
    // At either end of the walk the path goes back to the last class met,
    // and the cursor leaves its tree: turning round visits that class
    // first, so that the visited list counts down what it counted up.
    NeoCopyClassPath(fLastVisit, &fPath);
    fPath.position = 0;
    fIndexedClass = 0;
    placeCursor(nullptr, 0);
    fValid = false;
  });
  return found;
}

bool CNeoIndexIterator::stepMatching(int direction) {
  bool answer = false;
  guarded([&] {
    // A deep walk that ran off an end has no leaf. nextSegment enters a tree again, and a match it
    // settles on already is the step; moving once more would skip that entry.
    if (!fLeaf) {
      if (!walksDeepNow()) {
        fState = 3;
        return;
      }
      if (!nextSegment(direction > 0)) return;
      answer = fValid && fState == 0;
      if (answer) return;
    }
    bool ok = fLeaf && CNeoIterator::stepMatching(direction);
    // nextSegment has already settled the cursor in the new tree, so ok is read from fValid and
    // fState instead of taking another step.
    while (!ok && walksDeepNow()) {
      if (!nextSegment(direction > 0)) break;
      ok = fValid && fState == 0;
    }
    answer = fValid && fState == 0;
  });
  return answer;
}

CNeoNode* CNeoIndexIterator::removeAtCursor() {
  CNeoPersist* object = objectAtCursor();
  if (!object) return nullptr;
  guarded([&] {
    NeoHold hold(object);
    object->release();
    if (CNeoDatabase* db = fDatabase ? fDatabase : NeoCurrentDatabase()) db->removeObject(object);
    // After the removal the cursor can stand on an entry that is not known to match. nextObject is
    // called for its move alone, so its reference is released.
    if (!fValid) {
      if (CNeoPersist* next = nextObject()) next->release();
    }
  });
  return nullptr;
}

bool CNeoIndexIterator::entryRemoved() {
  bool answer = true;
  guarded([&] { answer = CNeoIterator::entryRemoved(); });
  return answer;
}

CNeoNode* CNeoIndexIterator::insertAfterCursor(CNeoPersist* object) {
  CNeoNode* answer = nullptr;
  guarded([&] { answer = CNeoIterator::insertAfterCursor(object); });
  return answer;
}

CNeoPersist* CNeoIndexIterator::objectAtCursor() {
  CNeoPersist* answer = nullptr;
  guarded([&] { answer = CNeoIterator::objectAtCursor(); });
  return answer;
}

CNeoPersist* CNeoIndexIterator::forEachFromCursor(NeoEntryFunction function, void* data) {
  if (!function) return nullptr;
  // A step into another class's tree sets the node context only while it
  // moves: each call gets the context of the tree its entry is in, so that
  // the function's objectAt finds the entry's object.
  struct Call {
    CNeoIndexIterator* iterator;
    NeoEntryFunction function;
    void* data;
  } call{this, function, data};
  auto inContext = [](CNeoNode* leaf, int16_t index, void* argument, void* callData) -> CNeoPersist* {
    auto* c = static_cast<Call*>(callData);
    c->iterator->applyContext();
    return c->function(leaf, index, argument, c->data);
  };
  CNeoPersist* answer = nullptr;
  guarded([&] { answer = CNeoIterator::forEachFromCursor(inContext, &call); });
  return answer;
}

// The base loop calls the virtual stepMatching, so the count of n runs on through the trees of a
// deep walk.
bool CNeoIndexIterator::moveBy(int32_t n) {
  bool answer = false;
  guarded([&] { answer = CNeoIterator::moveBy(n); });
  return answer;
}

uint32_t CNeoIndexIterator::countEntries() {
  uint32_t answer = 0;
  guarded([&] { answer = CNeoIterator::countEntries(); });
  return answer;
}

int32_t CNeoIndexIterator::seekIndex(uint32_t n) {
  guarded([&] { CNeoIterator::seekIndex(n); });
  return 0;
}

bool CNeoIndexIterator::hasCursor() { return CNeoIterator::hasCursor(); }

CNeoPersist* CNeoIndexIterator::nextObject() {
  CNeoPersist* answer = nullptr;
  guarded([&] { answer = CNeoIterator::nextObject(); });
  return answer;
}

CNeoPersist* CNeoIndexIterator::previousObject() {
  CNeoPersist* answer = nullptr;
  guarded([&] { answer = CNeoIterator::previousObject(); });
  return answer;
}
