// The laundry: the changed objects of one transaction in the order they
// were first recorded, kept as a tree of index nodes whose leaves hold
// object pointers (32 to a leaf; a full last leaf gets a sibling, and the
// tree may get a new root). It lives in memory only: never stored, no file
// space, and not counted in the memory budget. Every entry holds a
// reference to its object, so a changed object stays in memory until its
// change is committed or reverted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objdb/neonode.h"

constexpr int32_t kNeoLaundryClassID = -2;
// An entry's size in a stored node; in memory an entry is a pointer.
constexpr int32_t kNeoLaundryStoredEntrySize = 4;

class CNeoLaundry : public CNeoNode {
 public:
  CNeoLaundry();
  // Clears both change states of every object it holds and releases them.
  ~CNeoLaundry() override;
  // Outside the budget: a laundry grows while other tree work is half
  // done, where a purge must not start.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size);

  int32_t classNumber() const override { return kNeoLaundryClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fObjects); }
  int32_t entrySize() const override { return static_cast<int32_t>(sizeof(CNeoPersist*)); }
  // Releases the object and clears the entry.
  void detachAt(int16_t index) override;
  CNeoPersist* objectAt(int16_t index) override;
  // The entry at an index below count(), without the virtual call.
  CNeoPersist* entry(int16_t index) const { return fObjects[index]; }

  // Operations on a whole laundry, given by its root (a leaf, or an inner
  // node above leaves). *root follows every change of root and becomes null
  // when the last object leaves.

  // Appends after the last entry of the last leaf, taking a reference.
  static void append(CNeoNode** root, CNeoPersist* object);
  // Takes the object out and releases the laundry's reference.
  static bool remove(CNeoNode** root, CNeoPersist* object);
  // Takes out an object that is being deleted, without releasing it.
  static bool forget(CNeoNode** root, CNeoPersist* object);
  // Takes out the entry at index of leaf; the laundry's reference passes to
  // the caller.
  static CNeoPersist* take(CNeoNode** root, CNeoLaundry* leaf, int16_t index);
  // The leaf and index holding object, or null.
  static CNeoLaundry* find(CNeoNode* root, CNeoPersist* object, int16_t* index);
  // The leaf and index of the entry at position (0-based, recording order).
  static CNeoLaundry* leafAt(CNeoNode* root, uint32_t position, int16_t* index);
  static uint32_t count(CNeoNode* root);
  // Destroys the tree (every object made clean and released).
  static void destroy(CNeoNode* root);
  // Destroys a tree whose every entry letGoAt emptied already (a commit
  // that wrote the whole record): the leaves go without reading their
  // entries again.
  static void destroyEmptied(CNeoNode* root);
  // What destroy does for one object, done by a commit right after writing
  // it while it is still in cache: the entry stays, empty, until the tree
  // goes or removeEmptied takes it out.
  void letGoAt(int16_t index);
  // Takes out an entry that letGoAt emptied.
  static void removeEmptied(CNeoNode** root, CNeoLaundry* leaf, int16_t index);

 private:
  CNeoPersist* fObjects[kNeoNodeCapacity] = {};
};

// Registers class -2 ("CNeoLaundry"); done once, and again on demand.
void NeoRegisterLaundryClass();
