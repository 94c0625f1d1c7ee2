// The cursor of every iterator: placement in a leaf's iterator list, raw
// and matching moves, settling in a key range, rewinding, ordinal seeks and
// moving off an entry that is being removed.
#include "objdb/neoiterator.h"

#include "objdb/neodatabase.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

namespace {

// Steps a cursor through a tree's leaves in layers: forwardMove and backwardMove turn the
// iterator's direction into a sign, moveFrom handles re-entry from an end, stepMatching applies
// the select, and advanceCursor goes from entry to entry and leaf to leaf. fState and fValid carry
// the outcome between calls, and an object is answered only with state 0 and fValid set. rewind
// finds the root through the current leaf, so the cursor must already be in a tree for it to place
// anything. stepMatching and nextSegment are virtual, which lets a derived iterator take a move
// into another tree.
uint32_t gIteratorSerial = 0;

// These are the operators that locateKey replaces by 2, equality, while it searches. Not equal, 5,
// keeps its own operator there.
bool IsNarrowingOperator(uint32_t op) { return op == 1 || op == 3 || op == 4 || op == 6; }

}  // namespace

CNeoIterator::CNeoIterator(CNeoDatabase* db, CNeoNode* start, CNeoSelect* select, bool forward, bool rewindNow)
    : fForward(forward), fSerial(++gIteratorSerial), fSelect(select), fDatabase(db) {
  if (start) {
    NeoDatabaseScope scope(fDatabase);
    placeCursor(start, 0);
  }
  if (rewindNow) rewind();
}

CNeoIterator::~CNeoIterator() { placeCursor(nullptr, 0); }

void CNeoIterator::placeCursor(CNeoNode* node, int16_t index) {
  if (node && !node->isLeaf()) {
    NeoNodeContext context;
    NeoCurrentIndexClass = static_cast<int32_t>(node->rootAbove()->getID());
    node = node->firstLeaf();
  }
  if (node != fLeaf) {
    if (fLeaf) {
      if (fPrevious) fPrevious->fNext = fNext;
      else if (fLeaf->iterators() == this) fLeaf->setIterators(fNext);
      if (fNext) fNext->fPrevious = fPrevious;
      fNext = fPrevious = nullptr;
      CNeoNode* old = fLeaf;
      // Cleared before the release, so that fLeaf does not point at a node whose last reference
      // may just have gone.
      fLeaf = nullptr;
      old->release();
    }
    if (node) {
      node->addRef();
      fLeaf = node;
      fNext = node->iterators();
      if (fNext) fNext->fPrevious = this;
      fPrevious = nullptr;
      node->setIterators(this);
    }
  }
  fIndex = index;
}

// Only this iterator's own links are cleared. Its neighbours keep theirs, so this suits a node
// that deals with the list itself, not an ordinary move off a leaf.
void CNeoIterator::cutLoose() {
  CNeoNode* old = fLeaf;
  fLeaf = nullptr;
  fNext = fPrevious = nullptr;
  fIndex = 0;
  fState = 1;
  fValid = false;
  if (old) old->release();
}

bool CNeoIterator::onEntry() const { return fLeaf && fIndex >= 0 && fIndex < fLeaf->count(); }

CNeoNode* CNeoIterator::treeRoot() const { return fLeaf ? fLeaf->rootAbove() : nullptr; }

uint8_t* CNeoIterator::entryAtCursor() {
  if (!fValid || fState != 0 || !onEntry()) return nullptr;
  return fLeaf->entryAt(fIndex);
}

int16_t CNeoIterator::matchAtCursor(int16_t* order) {
  *order = 0;
  if (!onEntry()) return 0;
  if (!fSelect) {
    *order = kNeoSatisfied;
    return kNeoSatisfied;
  }
  return fSelect->matchEntry(fLeaf, fIndex, order);
}

bool CNeoIterator::advanceCursor(int direction) {
  if (!fLeaf) return false;
  // Leaves are loaded with the tree's leaf class.
  NeoNodeContext context;
  if (direction > 0) {
    if (fIndex < fLeaf->count() - 1) {
      fIndex = static_cast<int16_t>(fIndex + 1);
      return true;
    }
    NeoCurrentIndexClass = static_cast<int32_t>(treeRoot()->getID());
    CNeoNode* next = fLeaf->nextLeaf();
    while (next && next->count() == 0) next = next->nextLeaf();
    if (!next) {
      // Ends are named from the iterator's own direction: running off the high end is 1 for a
      // forward iterator and 2 for a backward one. The cursor stays on its entry.
      fState = fForward ? 1 : 2;
      return false;
    }
    placeCursor(next, 0);
    return true;
  }
  // An index equal to the count, just past the last entry, may step back too: with 5 entries,
  // index 5 goes to 4.
  if (fIndex > 0 && fIndex <= fLeaf->count()) {
    fIndex = static_cast<int16_t>(fIndex - 1);
    return true;
  }
  NeoCurrentIndexClass = static_cast<int32_t>(treeRoot()->getID());
  CNeoNode* previous = fLeaf->previousLeaf();
  while (previous && previous->count() == 0) previous = previous->previousLeaf();
  if (!previous) {
    fState = fForward ? 2 : 1;
    return false;
  }
  placeCursor(previous, static_cast<int16_t>(previous->count() - 1));
  return true;
}

bool CNeoIterator::stepMatching(int direction) {
  if (!fLeaf) {
    fState = 3;
    return false;
  }
  if (fState != 0) return false;
  NeoDatabaseScope scope(fDatabase);
  if (!advanceCursor(direction)) return false;
  const bool ownWay = (direction > 0) == fForward;
  while (fState == 0) {
    int16_t order = 0;
    if (matchAtCursor(&order) == kNeoSatisfied) {
      fValid = true;
      break;
    }
    // A cursor left on an entry the select refuses is not valid, so that
    // re-entering from an end steps onto a matching one.
    fValid = false;
    // A satisfied order with a failed match means that the key is still in range, so the walk goes
    // on. Otherwise the range has ended: with keys 5, 5, 7 and a select for 5, the step onto 7
    // stops there, with fValid false.
    if (fScanAll || order == kNeoSatisfied) {
      advanceCursor(direction);
      continue;
    }
    fState = ownWay ? 1 : 2;
    break;
  }
  return fValid && fState == 0;
}

// Coming back from an end answers the entry under the cursor before any step. With keys 10, 20, 30
// and a forward iterator on 30, forwardMove sets state 1 and answers null; backwardMove then
// answers 30, and the next one 20. An end that is not resumeFrom answers null.
uint8_t* CNeoIterator::moveFrom(int direction, int16_t resumeFrom) {
  if (fState == 0) {
    if (!stepMatching(direction)) return nullptr;
  } else if (fState == resumeFrom) {
    fState = 0;
    if (!fValid || !onEntry()) {
      // Scanning only to step onto a matching entry of this tree: a step
      // into another class's tree keeps the scan mode that tree was
      // entered with.
      const bool saved = fScanAll;
      CNeoNode* const root = treeRoot();
      fScanAll = true;
      const bool moved = stepMatching(direction);
      if (treeRoot() == root) fScanAll = saved;
      if (!moved) return nullptr;
    }
  } else {
    return nullptr;
  }
  return entryAtCursor();
}

uint8_t* CNeoIterator::forwardMove() { return moveFrom(fForward ? 1 : -1, 2); }

uint8_t* CNeoIterator::backwardMove() { return moveFrom(fForward ? -1 : 1, 1); }

CNeoNode* CNeoIterator::insertAfterCursor(CNeoPersist* object) {
  if (!fLeaf || !object) return nullptr;
  NeoDatabaseScope scope(fDatabase);
  return fLeaf->insertObjectAt(static_cast<int16_t>(fIndex + 1), object);
}

CNeoPersist* CNeoIterator::objectAtCursor() {
  if (!fLeaf || !fValid || fState != 0 || !onEntry()) return nullptr;
  NeoDatabaseScope scope(fDatabase);
  NeoHold hold(fLeaf);
  CNeoPersist* object = fLeaf->objectAt(fIndex);
  if (object) object->addRef();
  return object;
}

CNeoPersist* CNeoIterator::forEachFromCursor(NeoEntryFunction function, void* data) {
  if (!function) return nullptr;
  NeoDatabaseScope scope(fDatabase);
  if (fState == 2) forwardMove();
  while (fState == 0 && fLeaf) {
    if (fValid && onEntry()) {
      CNeoNode* leaf = fLeaf;
      // The function may move this cursor, which releases the leaf; the hold keeps it for the rest
      // of the call.
      NeoHold hold(leaf);
      if (CNeoPersist* r = function(leaf, fIndex, nullptr, data)) return r;
    }
    if (!stepMatching(fForward ? 1 : -1)) break;
  }
  return nullptr;
}

bool CNeoIterator::moveBy(int32_t n) {
  NeoDatabaseScope scope(fDatabase);
  // Returning from an end uses up none of n. With keys 10, 20, 30 and state 2 on 10, moveBy(1)
  // first regains 10 and then steps to 20.
  if (fState == 2 && n > 0) forwardMove();
  if (fState == 1 && n < 0) backwardMove();
  const int own = fForward ? 1 : -1;
  while (n != 0 && fState == 0) {
    const int sign = n > 0 ? 1 : -1;
    if (!stepMatching(sign * own)) break;
    n -= sign;
  }
  return n == 0;
}

uint32_t CNeoIterator::countEntries() {
  CNeoNode* root = treeRoot();
  return root ? root->fruitCount() : 0;
}

int32_t CNeoIterator::seekIndex(uint32_t n) {
  CNeoNode* root = treeRoot();
  if (!root) return 0;
  NeoDatabaseScope scope(fDatabase);
  NeoHold hold(root);
  const uint32_t fruit = root->fruitCount();
  // In a tree of 5 entries, 9 becomes 4. The select is not asked about the entry reached.
  if (fruit > 0 && n >= fruit) n = fruit - 1;
  NeoTry(
      [&] {
        NeoNodeContext context;
        NeoCurrentIndexClass = static_cast<int32_t>(root->getID());
        int16_t index = 0;
        CNeoNode* leaf = root->leafAtOrdinal(n, &index);
        placeCursor(leaf, leaf ? index : 0);
      },
      [] {});
  return 0;
}

bool CNeoIterator::hasCursor() { return entryAtCursor() != nullptr; }

CNeoPersist* CNeoIterator::nextObject() {
  NeoDatabaseScope scope(fDatabase);
  return forwardMove() ? objectAtCursor() : nullptr;
}

CNeoPersist* CNeoIterator::previousObject() {
  NeoDatabaseScope scope(fDatabase);
  return backwardMove() ? objectAtCursor() : nullptr;
}

CNeoNode* CNeoIterator::removeAtCursor() {
  if (!fLeaf || !fValid || !onEntry()) return nullptr;
  NeoDatabaseScope scope(fDatabase);
  CNeoNode* leaf = fLeaf;
  NeoHold hold(leaf);
  return leaf->removeEntry(fIndex);
}

CNeoNode* CNeoIterator::locateKey(CNeoNode* root, int16_t* index) {
  *index = 0;
  if (!root || !fSelect) return nullptr;
  CNeoSelect* key = fSelect->keySelect();
  const uint32_t op = key->getOperator();
  if (IsNarrowingOperator(op)) key->setOperator(2);
  // Key mode walks an index the select serves: ordered by its key.
  const bool wasOrdering = fSelect->ordersTree();
  fSelect->setOrdersTree(true);
  CNeoNode* found = nullptr;
  auto restore = [&] {
    key->setOperator(op);
    fSelect->setOrdersTree(wasOrdering);
  };
  NeoTry(
      [&] {
        int16_t order = 0, match = 0;
        found = root->searchKey(fSelect, index, &order, &match);
      },
      restore);
  restore();
  // The search can answer a place just past the leaf's last entry. With 4 entries, index 4 becomes
  // 3, so that settleCursor has an entry to compare.
  if (found && *index >= found->count()) *index = static_cast<int16_t>(found->count() > 0 ? found->count() - 1 : 0);
  return found;
}

bool CNeoIterator::keyRangeIsOneRun(CNeoSelect* select) { return select && select->keySelect()->getOperator() != 5; }

void CNeoIterator::settleCursor(bool forward) {
  if (!fLeaf) {
    fValid = false;
    return;
  }
  fState = 0;
  const int toward = forward ? 1 : -1;
  int16_t order = 0;
  fValid = matchAtCursor(&order) == kNeoSatisfied;
  if (fScanAll) {
    if (!fValid) CNeoIterator::stepMatching(toward);
  } else {
    // Located beside the range (an operator that excludes the key): into
    // the range first, wherever the comparison says it lies.
    if (!fValid && (order == kNeoAfter || order == kNeoBefore)) {
      fScanAll = true;
      CNeoIterator::stepMatching(order == kNeoAfter ? 1 : -1);
      fScanAll = false;
      fState = 0;
    }
    // Goes back against the walk to find where the range begins. With keys 3, 5, 5, 7, a select
    // for 5 and a forward cursor on the second 5, this passes the first 5 and stops on 3, not
    // valid; the scanning step below then lands on the first 5. At the tree's edge the cursor is
    // still valid and no such step is needed.
    while (CNeoIterator::stepMatching(-toward)) {
    }
    fState = 0;
    if (!fValid) {
      const bool saved = fScanAll;
      fScanAll = true;
      CNeoIterator::stepMatching(toward);
      fScanAll = saved;
    }
  }
  CNeoArrayPositionHook* hook = NeoPositionHook();
  if (hook && fValid && fState == 0 && onEntry() && NeoPositionHookDatabase() == NeoCurrentDatabase() &&
      hook->fTag == NeoTag4("nApH"))
    hook->position(fLeaf->ordinalOf(fIndex, true), nullptr);
}

void CNeoIterator::rewind() {
  if (!fLeaf) {
    fScanAll = false;
    return;
  }
  NeoDatabaseScope scope(fDatabase);
  CNeoNode* root = treeRoot();
  // Taken before placeCursor gives up the leaf, since everything below starts again from the root.
  NeoHold hold(root);
  NeoNodeContext context;
  NeoCurrentIndexClass = static_cast<int32_t>(root->getID());
  NeoTry(
      [&] {
        placeCursor(nullptr, 0);
        fState = 0;
        if (fScanAll || !fSelect) {
          if (fForward) {
            placeCursor(root->firstLeaf(), 0);
          } else {
            CNeoNode* last = root->lastLeaf();
            placeCursor(last, static_cast<int16_t>(last && last->count() > 0 ? last->count() - 1 : 0));
          }
          settleCursor(fForward);
          // CNeoIterator's own nextSegment answers false, so this loop goes round only for
          // iterators that have further trees.
          while (!fValid && nextSegment(fForward)) {
          }
        } else {
          int16_t index = 0;
          if (CNeoNode* at = locateKey(root, &index)) {
            placeCursor(at, index);
            settleCursor(fForward);
          }
          while (!fValid && nextSegment(fForward)) {
          }
        }
      },
      [] {});
}

bool CNeoIterator::entryRemoved() {
  NeoDatabaseScope scope(fDatabase);
  const bool wasValid = fValid;
  CNeoNode* const leaf = fLeaf;
  const int16_t index = fIndex;
  NeoHold hold(leaf);
  auto same = [&] { return fLeaf == leaf && fIndex == index; };
  forwardMove();
  if (same() || fState != 0) {
    // The first backwardMove from an end may only return to the entry that is leaving, so a valid
    // cursor goes back twice. With keys 10, 20, 30 and 30 leaving, forwardMove stays on 30 with
    // state 1, the first move back answers 30 and the second reaches 20.
    const bool twice = wasValid && fState != 0;
    backwardMove();
    if (twice) backwardMove();
  }
  if (!same()) {
    if (!wasValid) fValid = false;
    return false;
  }
  fState = 0;
  // No other matching entry was reached, so any neighbour will do, and fValid goes off because it
  // was not matched. A failed advanceCursor sets the state, hence the reset before trying the
  // other side. Only when both sides fail is the answer true.
  if (advanceCursor(fForward ? 1 : -1) || (fState = 0, advanceCursor(fForward ? -1 : 1))) {
    fState = 0;
    fValid = false;
    return false;
  }
  fValid = false;
  return true;
}
