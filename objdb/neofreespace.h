// Free space of a database file. Free extents live in a tree of
// CNeoFreeList leaves holding {mark, length} entries sorted by mark, never
// two touching. Allocation takes the first extent large enough; a release
// merges with its neighbours, and space at the end of the file shortens the
// file instead. The tree cannot be re-entered: a release that arrives while
// it is being changed is queued as a chore.
#pragma once

#include <cstdint>

#include "objdb/neoformat.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

constexpr int32_t kNeoFreeListClassID = 5;

struct NeoFreeExtent {
  uint32_t mark;
  int32_t length;
};

class CNeoFreeList : public CNeoNode {
 public:
  CNeoFreeList() : CNeoNode(0, true, nullptr) {}
  ~CNeoFreeList() override = default;

  int32_t classNumber() const override { return kNeoFreeListClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  // With a free-space select: places and merges the extent (relation 2),
  // or answers 1 (after all entries) or 4 (before them).
  CNeoNode* searchKey(CNeoSelect* select, int16_t* index, int16_t* order, int16_t* match) override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fEntries); }
  int32_t entrySize() const override { return sizeof(NeoFreeExtent); }
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override;

  NeoFreeExtent& extent(int16_t index) { return fEntries[index]; }

 private:
  NeoFreeExtent fEntries[kNeoNodeCapacity] = {};
};

class CNeoFreeSpaceSelect : public CNeoLongSelect {
 public:
  CNeoFreeSpaceSelect(NeoMark mark, int32_t length)
      : CNeoLongSelect(NeoTag4("mark"), static_cast<int32_t>(mark)), fLength(length) {}
  NeoMark mark() const { return static_cast<NeoMark>(fValue); }
  int32_t length() const { return fLength; }

 private:
  int32_t fLength;
};

class CNeoFreeSpace : public CNeoChore {
 public:
  CNeoFreeSpace(CNeoDatabase* db, NeoMark mark, int32_t length) : fLength(length), fMark(mark), fDatabase(db) {}
  void run() override;
  CNeoDatabase* database() const { return fDatabase; }
  NeoMark mark() const { return fMark; }
  int32_t length() const { return fLength; }

 private:
  int32_t fLength;
  NeoMark fMark;
  CNeoDatabase* fDatabase;
};

NeoMark NeoAllocateSpace(int32_t size);
NeoMark NeoTakeFreeSpace(int32_t size, NeoMark limit);
void NeoReleaseSpace(NeoMark mark, int32_t length);
void NeoQueueRelease(CNeoDatabase* db, NeoMark mark, int32_t length);
bool NeoFreeSpaceBusy();
// Holds the tree still: while set, releases are queued and allocations come
// from the end of the file. Answers the previous setting.
bool NeoSetFreeSpaceBusy(bool busy);
