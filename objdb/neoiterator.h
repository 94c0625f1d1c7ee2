// Iterators: cursors over the entries of one index tree.
//
// CNeoIterator is the cursor itself: a place in a leaf, listed in that
// leaf's iterator list so that the node code can carry it along when entries
// move and tell it when its entry goes away. It moves entry by entry in
// either direction, skips entries its select refuses, stops at the end of
// the select's key range unless it scans every entry, and can jump to an
// ordinal position.
//
// CNeoIndexIterator walks the objects of a class (and, when deep, of the
// classes below it) through the indexes the class table keeps, one class
// tree (segment) after another, following a class path; an index shared by
// several classes is walked once, narrowed by a class select when it holds
// objects of classes not walked.
//
// States: 0 positioned, 1 past the end in the iterator's own direction,
// 2 before the start, 3 no tree. A move that runs off an end leaves the
// cursor on the last entry it reached and only sets the state, so that the
// next move the other way re-enters the tree on that entry (a deep index
// iterator leaves the tree at either end of its walk and re-enters on the
// same entry). When the entry under the cursor is removed, the cursor moves
// to the next matching entry in its direction, or at the end to the one
// before.
//
// Objects answered by objectAtCursor, nextObject and previousObject are
// referenced: the caller releases them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "objdb/neotypes.h"

class CNeoAndSelect;
class CNeoClass;
class CNeoDatabase;
class CNeoNode;
class CNeoPersist;
class CNeoSelect;

typedef CNeoPersist* (*NeoEntryFunction)(CNeoNode* leaf, int16_t index, void* argument, void* data);

class CNeoIterator {
 public:
  // The select stays the caller's. The cursor starts at index 0 of start
  // (its first leaf when start is an inner node).
  CNeoIterator(CNeoDatabase* db = nullptr, CNeoNode* start = nullptr, CNeoSelect* select = nullptr, bool forward = true,
               bool rewindNow = false);
  virtual ~CNeoIterator();
  CNeoIterator(const CNeoIterator&) = delete;
  CNeoIterator& operator=(const CNeoIterator&) = delete;

  virtual NeoTag iteratorKind() const { return NeoTag4("iter"); }   // 1
  virtual CNeoSelect* getSelect() const { return fSelect; }         // 2
  virtual int32_t slot3() { return 0; }                             // 3
  virtual void setSelect(CNeoSelect* select) { fSelect = select; }  // 4
  // Inserts object after the cursor's entry; answers a new root or null.
  virtual CNeoNode* insertAfterCursor(CNeoPersist* object);  // 5
  // Asked when the tree has no further matching entry; true when another
  // tree was entered.
  virtual bool nextSegment(bool) { return false; }  // 6
  virtual CNeoPersist* objectAtCursor();            // 7
  // function(leaf, index, 0, data) for each matching entry from the cursor
  // on; the first non-null answer.
  virtual CNeoPersist* forEachFromCursor(NeoEntryFunction function, void* data);  // 8
  // n matching entries on (negative: back); true when all were made.
  virtual bool moveBy(int32_t n);   // 9
  virtual uint32_t countEntries();  // 10
  // To ordinal position n of the tree (the last entry when beyond it);
  // valid and state are left as they were.
  virtual int32_t seekIndex(uint32_t n);  // 11
  virtual bool hasCursor();               // 12
  virtual CNeoPersist* nextObject();      // 13
  virtual CNeoPersist* previousObject();  // 14
  // Removes the entry under the cursor from its tree; a new root or null.
  virtual CNeoNode* removeAtCursor();  // 15
  virtual void rewind();               // 16
  // One move towards direction (+1 higher keys, -1 lower) to the nearest
  // matching entry; true when the cursor stands on one afterwards.
  virtual bool stepMatching(int direction);  // 17

  // Called by the node for every iterator at an entry it is about to
  // remove. True when the iterator cannot leave it (the node then cuts it
  // loose).
  virtual bool entryRemoved();

  // Leaves the current leaf (releasing it) and joins node's list at its
  // head (referencing it); an inner node is replaced by its first leaf, a
  // null node just leaves. The index is stored unchanged.
  void placeCursor(CNeoNode* node, int16_t index);
  // Taken off the tree by the node: no leaf, index 0, past the end.
  void cutLoose();
  // The entry under the cursor, or null unless valid and positioned.
  uint8_t* entryAtCursor();
  uint8_t* forwardMove();
  uint8_t* backwardMove();

  CNeoNode* leaf() const { return fLeaf; }
  int16_t index() const { return fIndex; }
  void setIndex(int16_t index) { fIndex = index; }
  int16_t state() const { return fState; }
  bool valid() const { return fValid; }
  bool forward() const { return fForward; }
  bool scanAll() const { return fScanAll; }
  void setScanAll(bool on) { fScanAll = on; }
  uint32_t serial() const { return fSerial; }
  CNeoDatabase* database() const { return fDatabase; }
  // The select the cursor matches with (an index iterator's internal one
  // while it narrows a shared index).
  CNeoSelect* activeSelect() const { return fSelect; }
  // Where the select's key lies in the tree under root (the key's operator
  // taken as equality meanwhile), or null.
  CNeoNode* locateKey(CNeoNode* root, int16_t* index);
  // Whether the entries select accepts lie in one run of the key order, so
  // that a walk may stop where they end. Not equal (5) matches on both sides
  // of its key.
  static bool keyRangeIsOneRun(CNeoSelect* select);

  CNeoIterator* fNext = nullptr;
  CNeoIterator* fPrevious = nullptr;

 protected:
  // One step without matching; false (and the state set) at an end.
  bool advanceCursor(int direction);
  // The match code of the entry under the cursor (2 without a select), with
  // the order code in *order; 0 when the cursor is on no entry.
  int16_t matchAtCursor(int16_t* order);
  // After the cursor was placed: onto the first matching entry of the key
  // range as seen moving towards forward.
  void settleCursor(bool forward);
  bool onEntry() const;
  CNeoNode* treeRoot() const;
  // One matching step in direction; from the end state resumeFrom the entry
  // under the cursor comes back first.
  uint8_t* moveFrom(int direction, int16_t resumeFrom);

  bool fForward = true;
  bool fScanAll = true;
  bool fValid = false;
  int16_t fState = 0;
  int16_t fIndex = 0;
  uint32_t fSerial = 0;
  CNeoSelect* fSelect = nullptr;
  CNeoDatabase* fDatabase = nullptr;
  CNeoNode* fLeaf = nullptr;
  uint32_t fReserved1 = 0;
  uint32_t fReserved2 = 0;
};

// The classes from an index iterator's class down to the class it is on:
// ids[0] is the iterator's class; the current class is the one position
// levels above the top.
constexpr int kNeoClassPathRoom = 8;
struct NeoClassPath {
  uint8_t depth = 1;
  uint8_t position = 0;
  int32_t ids[kNeoClassPathRoom] = {};

  // How many classes lie from the start to the current one.
  int held() const { return depth - position; }
  int32_t current() const { return held() > 0 ? ids[held() - 1] : 0; }
  // The current class becomes the top.
  void cutBack() {
    depth = static_cast<uint8_t>(held());
    position = 0;
  }
  // Makes classID (when held) the top and current class.
  bool cutTo(int32_t classID);
  // Unless child is current: cuts the path back to its parent (when held)
  // and appends child.
  void appendBelow(int32_t parentClassID, int32_t child);
  void push(int32_t classID);
};

void NeoCopyClassPath(const NeoClassPath& from, NeoClassPath* to);

class CNeoIndexIterator : public CNeoIterator {
 public:
  CNeoIndexIterator(CNeoDatabase* db, int32_t classID, CNeoSelect* select = nullptr, bool deep = true,
                    bool forward = true, bool rewindNow = false);
  ~CNeoIndexIterator() override;

  NeoTag iteratorKind() const override { return NeoTag4("Indx"); }
  CNeoSelect* getSelect() const override;
  void setSelect(CNeoSelect* select) override;
  CNeoNode* insertAfterCursor(CNeoPersist* object) override;
  bool nextSegment(bool forward) override;
  CNeoPersist* objectAtCursor() override;
  CNeoPersist* forEachFromCursor(NeoEntryFunction function, void* data) override;
  bool moveBy(int32_t n) override;
  uint32_t countEntries() override;
  int32_t seekIndex(uint32_t n) override;
  bool hasCursor() override;
  CNeoPersist* nextObject() override;
  CNeoPersist* previousObject() override;
  // Deletes the object under the cursor from the database (out of every
  // index); the cursor stands on the object that took its place.
  CNeoNode* removeAtCursor() override;
  void rewind() override;
  bool stepMatching(int direction) override;
  bool entryRemoved() override;

  // Rewinds and answers the object under the cursor: the first in the
  // iterator's direction (referenced), or null.
  CNeoPersist* firstObject();

  // Narrows the walk to classID (0: back to the user's select); answers
  // the select in use afterwards.
  CNeoSelect* setClassFilter(int32_t classID);
  int32_t currentClass() const;
  void pushClass(int32_t classID);

  // Shared-index owners met by the walk.
  void addVisited(int32_t classID);
  bool hasVisited(int32_t classID) const;
  bool countVisit(int32_t classID, bool forward);
  bool hasVisitedList() const { return fVisited != nullptr; }
  int16_t visitCount(int32_t classID) const;

  int32_t classID() const { return fClassID; }
  bool deep() const { return fDeep; }
  NeoClassPath& classPath() { return fPath; }
  int32_t indexedClass() const { return fIndexedClass; }
  int32_t indexClass() const { return fIndexClass; }
  NeoTag keyTag() const { return fKeyTag; }
  void setTreeContext(int32_t indexedClass, int32_t indexClass, NeoTag keyTag) {
    fIndexedClass = indexedClass;
    fIndexClass = indexClass;
    fKeyTag = keyTag;
  }
  bool internalSelectInUse() const;
  // Sets the node context from the iterator's fields.
  void applyContext() const;
  // During rewind's placement the class walk is not followed.
  bool walksDeepNow() const { return fDeep && !fRewinding; }
  // The class visits of a walk record where the walk has got to.
  void noteVisit() { NeoCopyClassPath(fPath, &fLastVisit); }

 private:
  template <class Work>
  void guarded(Work&& work);

  int32_t fClassID;
  bool fDeep;
  NeoClassPath fPath;
  NeoClassPath fLastVisit;
  struct Visit {
    int32_t classID;
    int16_t count;
  };
  std::unique_ptr<std::vector<Visit>> fVisited;
  bool fSavedForward = true;
  CNeoSelect* fUserSelect = nullptr;
  CNeoAndSelect* fInternalSelect = nullptr;
  bool fRewinding = false;
  int32_t fIndexedClass = 0;
  int32_t fIndexClass = 0;
  NeoTag fKeyTag = kNeoNullTag;
};

// Class-table support of index iterators (all on the current database).
typedef void* (*NeoClassVisitFunction)(CNeoClass* leaf, int16_t index, int32_t argument, void* data);
// Continues a class walk from the path's current class: forward, into its
// subclasses after afterClassID, then up the path; backward, the classes
// before it in walk order (deepest last subclasses first, each class after
// its subclasses).
void* NeoContinueClassWalk(NeoClassPath* path, bool forward, int32_t afterClassID, NeoClassVisitFunction function,
                           void* data);
struct NeoIteratorVisitData {
  CNeoIndexIterator* iterator;
  bool ownWay;  // the iterator moves in its own direction
};
// Places data's iterator in the visited class's index that serves its
// select; answers non-null (ending the walk) when placed.
void* NeoIteratorClassVisit(CNeoClass* leaf, int16_t index, int32_t parentClassID, void* data);
// On rewind: the first class of the walk and the index serving the select;
// false when no class of the walk has a tree.
bool NeoPlaceIteratorInClass(CNeoIndexIterator* iterator);
// Visit function of the descent below a class without a tree.
void* NeoDescendClassVisit(CNeoClass* leaf, int16_t index, int32_t parentClassID, void* iterator);
