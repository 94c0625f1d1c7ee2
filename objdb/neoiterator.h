// The part of an index iterator that the nodes see: its place in a leaf and
// its link in that leaf's list of iterators. Moving over the tree belongs to
// the iterator classes built on this.
#pragma once

#include <cstdint>

class CNeoNode;

class CNeoIterator {
 public:
  CNeoIterator() = default;
  virtual ~CNeoIterator();
  CNeoIterator(const CNeoIterator&) = delete;
  CNeoIterator& operator=(const CNeoIterator&) = delete;

  // The entry under the cursor is about to be removed. True when the
  // iterator cannot leave it (the node then cuts it loose). This base
  // cannot move and so always answers true.
  virtual bool entryRemoved() { return true; }

  // Leaves the current leaf (releasing it) and joins node's list at its
  // head (referencing it); a null node just leaves.
  void placeCursor(CNeoNode* node, int16_t index);
  // Taken off the tree by the node: no leaf, index 0, past the end.
  void cutLoose();

  CNeoNode* leaf() const { return fLeaf; }
  int16_t index() const { return fIndex; }
  void setIndex(int16_t index) { fIndex = index; }
  int16_t state() const { return fState; }

  CNeoIterator* fNext = nullptr;
  CNeoIterator* fPrevious = nullptr;

 protected:
  bool fForward = true;
  bool fValid = false;
  int16_t fState = 0;
  int16_t fIndex = 0;
  CNeoNode* fLeaf = nullptr;
};

// CNeoIndexIterator: a cursor over the objects of a class (and, when deep,
// the classes below it), in the order of the index that best serves its
// select (else by id), restricted to the objects the select accepts.
// Objects are answered referenced: the caller releases them.
#include <cstddef>
#include <vector>

#include "objdb/neotypes.h"

class CNeoDatabase;
class CNeoPersist;
class CNeoSelect;

class CNeoIndexIterator : public CNeoIterator {
 public:
  // The select stays the caller's.
  CNeoIndexIterator(CNeoDatabase* db, int32_t classID, CNeoSelect* select = nullptr, bool deep = true,
                    bool forward = true);
  ~CNeoIndexIterator() override;

  bool entryRemoved() override;

  // Starts again: the first object (forward) or the last (backward).
  CNeoPersist* rewind();
  CNeoPersist* firstObject();
  CNeoPersist* lastObject();
  CNeoPersist* nextObject();
  CNeoPersist* previousObject();
  CNeoPersist* currentObject();
  // The object at position n (0-based) of the first class's index order, or
  // null past the end; matching is not applied.
  CNeoPersist* objectAtPosition(uint32_t n);
  // Removes the object under the cursor from the database; the cursor moves on.
  void removeAtCursor();

  CNeoSelect* getSelect() const { return fSelect; }
  int32_t currentClass() const { return fClassPos < fClasses.size() ? fClasses[fClassPos] : 0; }
  int32_t indexClass() const { return fIndexClass; }
  // The class whose tree the cursor is in: the current class, or the owner
  // of the shared index it walks.
  int32_t indexedClass() const { return fOwner ? fOwner : currentClass(); }

 private:
  struct Step;
  bool enterClass(size_t position, bool forward);
  bool settle(bool forward, bool skipCurrent);
  bool stepRaw(bool forward);
  CNeoPersist* answerCurrent();
  void reseek();
  // One move; at the end of the walk the cursor stays on the entry it had,
  // with state 1 (past the end) or 2 (before the start).
  CNeoPersist* move(bool forward);

  CNeoDatabase* fDatabase;
  int32_t fClassID;
  CNeoSelect* fSelect;
  bool fDeep;
  std::vector<int32_t> fClasses;
  size_t fClassPos = 0;
  int32_t fIndexClass = 0;
  NeoTag fKeyTag = 0;
  bool fOrdered = false;  // the index is ordered by the select's key
  bool fCut = false;      // the entry under the cursor was removed
  bool fShared = false;   // the tree holds objects of classes not walked
  int32_t fOwner = 0;
  std::vector<int32_t> fVisitedOwners;  // shared indexes already walked
  bool walked(CNeoPersist* object) const;
  CNeoPersist* fCurrent = nullptr;
};
