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
