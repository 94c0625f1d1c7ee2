// Index tree nodes. Every ordered collection in a database file is a B-tree
// of CNeoNode objects holding up to 32 fixed-size entries inline, in key
// order. Leaf classes fix what an entry is; CNeoInode is the inner node all
// trees share, and remembers for each child how many leaf entries (fruits)
// lie beneath it so that entries can be addressed by ordinal position.
//
// References: a root is held once by its owner; a child once by its
// parent's entry. Operations that answer a new root hand that root's
// reference to the caller, who installs it in place of the old root.
#pragma once

#include <cstdint>

#include "objdb/neopersist.h"

class CNeoIterator;
class CNeoInode;

constexpr NeoTag kNeoInodeMarker = NeoTag4("iNoD");
constexpr int kNeoNodeCapacity = 32;
constexpr int32_t kNeoInodeClassID = 6;

// Asks for the lines of a node's body (its entries) without reading it: as
// many as an id index leaf takes (a larger node gets its first lines).
inline constexpr int kNeoPrefetchedNodeBytes = 640;
inline void NeoPrefetchNode(const void* node) {
  for (int at = 0; at < kNeoPrefetchedNodeBytes; at += 64) __builtin_prefetch(static_cast<const char*>(node) + at, 1);
}

class CNeoNode;
typedef CNeoPersist* (*NeoEntryFunction)(CNeoNode* leaf, int16_t index, void* argument, void* data);

class CNeoNode : public CNeoPersist {
 public:
  CNeoNode(uint8_t count, bool isLeaf, CNeoNode* parent);
  ~CNeoNode() override;

  int32_t storedSize(const CNeoFormat* format) const override;
  NeoTag tagAt(int16_t* index) const override;
  bool tagName(NeoTag tag, char* name256) const override;
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override;
  bool assignByTag(NeoTag tag, NeoTag type, const void* in) override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  void detachChild(CNeoPersist* child) override;
  void reserveSpace() override;
  void moveTo(NeoMark newMark) override;

  virtual CNeoNode* removeEntry(int16_t index);                                                     // 25
  virtual CNeoNode* searchKey(CNeoSelect* select, int16_t* index, int16_t* order, int16_t* match);  // 26
  virtual uint32_t fruitCount() { return fCount; }                                                  // 27
  virtual uint32_t ordinalOf(int16_t index, bool fromStart);                                        // 28
  virtual CNeoNode* leafAtOrdinal(uint32_t position, int16_t* index);                               // 29
  virtual uint8_t* entryArray() = 0;                                                                // 30
  virtual int16_t indexOfChild(const CNeoPersist*) const { return -1; }                             // 31
  virtual int32_t entrySize() const = 0;                                                            // 32
  virtual bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out);                     // 33
  virtual CNeoNode* firstLeaf() { return this; }                                                    // 34
  virtual CNeoNode* lastLeaf() { return this; }                                                     // 35
  virtual int16_t maxEntries() const { return kNeoNodeCapacity; }                                   // 36
  virtual CNeoNode* nextChild(int16_t) { return nullptr; }                                          // 37
  virtual CNeoPersist* objectAt(int16_t) { return nullptr; }                                        // 38
  virtual CNeoNode* previousChild(int16_t) { return nullptr; }                                      // 39
  virtual CNeoNode* insertObjectAt(int16_t, CNeoPersist*) { return nullptr; }                       // 40
  virtual CNeoPersist* slot41() { return nullptr; }                                                 // 41
  virtual void visitChildren(int16_t, void*) {}                                                     // 42
  virtual void entryPlaced(int16_t) {}                                                              // 43
  // Asks for the lines of what this node's entries hold (the children or
  // objects a release of the node reads), its own entries being in cache.
  virtual void prefetchHeld() const {}

  // Copies one entry into the tree at index (0..count), splitting as needed.
  CNeoNode* insertEntry(int16_t index, const void* entryBytes);
  void moveEntries(int16_t from, CNeoNode* destination, int16_t to, int16_t n, int step, bool creditDestination);
  void setCount(uint8_t n);
  CNeoNode* rootAbove();
  CNeoNode* nextLeaf();
  CNeoNode* previousLeaf();
  CNeoNode* findExact(CNeoSelect* select, int16_t* index);
  CNeoNode* insertByKey(CNeoPersist* object);
  CNeoNode* removeAndDispose(int16_t index, CNeoPersist* object);
  CNeoPersist* scanMatches(int16_t index, CNeoSelect* select, NeoEntryFunction function, void* list, void* argument);
  CNeoPersist* forEachEntry(CNeoPersist* start, NeoEntryFunction function, void* data);
  CNeoNode* makeSibling(uint8_t count, bool allocate);

  uint8_t* entryAt(int16_t index) { return entryArray() + index * entrySize(); }
  uint8_t count() const { return fCount; }
  // Sets the count without the bookkeeping of setCount (entries moved in bulk).
  void setCountRaw(uint8_t n) { fCount = n; }
  uint8_t purgeCursor() const { return fPurgeCursor; }
  CNeoInode* parentNode() const;
  CNeoIterator* iterators() const { return fIterators; }
  void setIterators(CNeoIterator* first) { fIterators = first; }

 protected:
  // Reading a node applies the limits of damaged files.
  void readNodeBase(CNeoStream* stream, NeoTag tag);
  void markChanged() { noteChange(kNeoChanged); }
  CNeoNode* placeEntry(int16_t index, const void* entryBytes);

  uint8_t fPurgeCursor = 0;
  uint8_t fCount = 0;
  CNeoIterator* fIterators = nullptr;

 public:
  // In memory only: where NeoLoadNode read this node from, so that a damaged
  // file cannot make one record appear twice in a tree.
  CNeoDatabase* fLoadedBy = nullptr;
  NeoMark fLoadedMark = 0;
};

struct NeoInodeEntry {
  uint32_t mark;
  CNeoNode* child;
  uint32_t childFruit;
  // In memory only: the last entry of the child's subtree as a search last
  // saw it (key and id, and the leaf class they came from; class 0: none).
  // Searches steer by it and then check the leaf they reach, so a value
  // left stale by later changes costs a full search, never a wrong answer.
  uint32_t hintKey;
  uint32_t hintID;
  int32_t hintClass;
};

class CNeoInode : public CNeoNode {
 public:
  explicit CNeoInode(uint8_t count = 0);
  ~CNeoInode() override;
  void prefetchHeld() const override;

  int32_t classNumber() const override { return kNeoInodeClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void detachAt(int16_t index) override;
  void releaseSpace() override;
  void reserveSpace() override;
  bool revertFromFile() override;
  NeoMark resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) override;
  bool purge(int32_t* amount) override;

  CNeoNode* searchKey(CNeoSelect* select, int16_t* index, int16_t* order, int16_t* match) override;
  uint32_t fruitCount() override { return fFruitCount; }
  uint32_t ordinalOf(int16_t index, bool fromStart) override;
  CNeoNode* leafAtOrdinal(uint32_t position, int16_t* index) override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fEntries); }
  int16_t indexOfChild(const CNeoPersist* child) const override;
  int32_t entrySize() const override { return sizeof(NeoInodeEntry); }
  CNeoNode* firstLeaf() override;
  CNeoNode* lastLeaf() override;
  CNeoNode* nextChild(int16_t index) override;
  CNeoPersist* objectAt(int16_t index) override;
  CNeoNode* previousChild(int16_t index) override;
  CNeoNode* insertObjectAt(int16_t index, CNeoPersist* object) override;
  void visitChildren(int16_t flag, void* data) override;
  void entryPlaced(int16_t index) override;

  virtual void adjustFruit(int32_t delta, CNeoNode* child);              // 44
  virtual CNeoNode* childForOrdinal(uint32_t position, uint32_t* rest);  // 45

  // Merges an under-full child with its neighbours; answers a new root.
  CNeoNode* mergeChild(int16_t index);
  // Takes away an inner node left with at most one child.
  CNeoNode* collapseInode();

  bool keepsFruit() const { return fMarker == kNeoInodeMarker; }
  void setMarker(uint32_t marker) { fMarker = marker; }
  NeoInodeEntry& entry(int16_t index) { return fEntries[index]; }
  CNeoNode* loadedChild(int16_t index) const { return fEntries[index].child; }

 private:
  uint32_t fMarker = 0;
  uint32_t fFruitCount = 0;
  NeoInodeEntry fEntries[kNeoNodeCapacity] = {};
};

CNeoInode* NeoNewInode(uint8_t count, bool allocate);
// Reads the node at mark: a leaf of classID or an inner node, by the stored
// leaf bit. Damage (a mark outside the file, a record past its end, a loop
// of children, an unknown class) is failure -1.
CNeoNode* NeoLoadNode(int32_t classID, NeoMark mark, CNeoNode* parent, int16_t index);
// The stored fLeaf bit of the record at mark in the current database.
bool NeoStoredLeafFlag(NeoMark mark);

// Hit-position hook: a listener registered with a database learns where
// collected entries lie.
class CNeoArrayPositionHook {
 public:
  CNeoArrayPositionHook() = default;
  virtual ~CNeoArrayPositionHook() = default;
  virtual void position(uint32_t ordinal, CNeoPersist* object) = 0;
  NeoTag fTag = NeoTag4("nApH");
};
void NeoSetPositionHook(CNeoArrayPositionHook* hook, CNeoDatabase* database);
CNeoArrayPositionHook* NeoPositionHook();
CNeoDatabase* NeoPositionHookDatabase();
