// Part lists: a list of stored objects embedded in its owner (a thread's
// members, a mailing list's entries). The list is an index tree of its own,
// usually an id list, whose root mark, count and options are stored in the
// owner's record; kept in key order without duplicates or in the order the
// parts were added. An owner forwards replaceChild to the list's setRoot
// (the tree tells it so when its root changes or empties).
#pragma once

#include <cstdint>
#include <vector>

#include "objdb/neoiterator.h"
#include "objdb/neonode.h"

class CNeoStream;
class CNeoFormat;
class CNeoSelect;
class CNeoPartListIterator;

class ENeoPartMgr {
 public:
  ENeoPartMgr(CNeoPersist* owner, int32_t nodeClass = 11, NeoTag keyTag = kNeoNullTag, int32_t elementClass = 1,
              bool duplicatesAllowed = false, bool unsorted = false);
  virtual ~ENeoPartMgr();
  ENeoPartMgr(const ENeoPartMgr&) = delete;
  ENeoPartMgr& operator=(const ENeoPartMgr&) = delete;

  static int32_t storedSize(const CNeoFormat* format);
  void readFields(CNeoStream* stream);
  void writeFields(CNeoStream* stream);

  CNeoNode* getRoot(bool create);
  bool setRoot(CNeoNode* expected, CNeoNode* replacement);
  void add(CNeoPersist* part);
  void insertAt(CNeoNode* leaf, CNeoPersist* part, int16_t index);
  void removeAt(CNeoNode* leaf, int16_t index, CNeoPersist* part);
  void remove(CNeoPersist* part);
  void clear();
  void reserveSpace();
  void releaseSpace();
  bool forgetRoot();
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive);
  // Asks a loaded root to purge itself; true when no root is loaded after.
  // A root without file space stays: its parts could not be read back.
  bool purgeRoot(int32_t* amount);
  // Whether purgeRoot could drop the loaded root (true when none is loaded).
  bool canPurgeRoot() const;
  // The owner's detachChild for the loaded root, which is going away: the
  // list forgets it and keeps the mark to load it again. False for any
  // other child.
  bool detachRoot(CNeoPersist* child);
  bool setSuspended(bool on);
  // The ids of the parts in list order (for id lists).
  std::vector<NeoID> ids();
  // Makes this list a copy of other: parts that live in other's tree are
  // duplicated, others shared; an unsaved tree of other moves over whole.
  void assignFrom(ENeoPartMgr& other);
  // A new iterator over the list, rewound; the caller deletes it.
  CNeoPartListIterator* newIterator(CNeoSelect* select = nullptr, bool forward = true);
  // The first non-null answer of function over the parts, in list order.
  CNeoPersist* forEachPart(NeoEntryFunction function, void* data);
  CNeoDatabase* database() const { return fDatabase; }
  void setUnsorted(bool on) {
    fOptions = static_cast<uint8_t>(on ? fOptions | 4 : fOptions & ~4);
    changed();
  }
  void setDuplicatesAllowed(bool on) {
    fOptions = static_cast<uint8_t>(on ? fOptions | 2 : fOptions & ~2);
    changed();
  }
  void setContextForWalk() const { setContext(); }
  void setElementClass(int32_t elementClass) {
    fElementClass = elementClass;
    changed();
  }
  void setNodeClass(int32_t nodeClass) {
    fNodeClass = nodeClass;
    changed();
  }
  void setKeyTag(NeoTag keyTag) {
    fKeyTag = keyTag;
    changed();
  }

  int32_t count() const { return fCount; }
  int32_t elementClass() const { return fElementClass; }
  int32_t nodeClass() const { return fNodeClass; }
  NeoTag keyTag() const { return fKeyTag; }
  NeoMark rootMark() const { return static_cast<NeoMark>(fRootMark); }
  uint8_t options() const { return fOptions; }
  bool unsorted() const { return fOptions & 4; }
  bool duplicatesAllowed() const { return fOptions & 2; }
  CNeoPersist* owner() const { return fOwner; }

 private:
  void changed();
  void setContext() const;

  uint8_t fOptions = 0;
  int32_t fElementClass;
  int32_t fCount = 0;
  int32_t fRootMark = 0;
  int32_t fNodeClass;
  NeoTag fKeyTag;
  CNeoNode* fRoot = nullptr;
  CNeoPersist* fOwner;
  CNeoDatabase* fDatabase = nullptr;
};

// A stored object whose only content is one part list (class id 10).
class CNeoPartMgr : public CNeoPersist {
 public:
  CNeoPartMgr() : fList(this, 11, kNeoNullTag, 1) {}
  int32_t classNumber() const override { return 10; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  bool replaceChild(CNeoPersist* old, CNeoPersist* replacement) override;
  void detachChild(CNeoPersist* child) override;
  void changeID(NeoID newID) override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;
  void copyStateFrom(const CNeoPersist* other) override;
  ENeoPartMgr& list() { return fList; }

 private:
  ENeoPartMgr fList;
};

// A cursor over the parts of a list, in list order, restricted to the parts
// its select accepts (the select stays the caller's). The list's owner is
// held while the iterator lives. A rewound iterator stands on the first
// matching part; objects are answered referenced.
class CNeoPartListIterator : public CNeoIterator {
 public:
  CNeoPartListIterator(CNeoDatabase* db, ENeoPartMgr* list, CNeoSelect* select = nullptr, bool forward = true,
                       bool rewindNow = true);
  ~CNeoPartListIterator() override;

  NeoTag iteratorKind() const override { return NeoTag4("Iprt"); }
  void rewind() override;
  CNeoPersist* objectAtCursor() override;
  CNeoPersist* forEachFromCursor(NeoEntryFunction function, void* data) override;
  bool moveBy(int32_t n) override;
  CNeoPersist* nextObject() override;
  CNeoPersist* previousObject() override;
  bool stepMatching(int direction) override;
  // Takes the part under the cursor out of the list; the cursor moves on to
  // the part that took its place.
  CNeoNode* removeAtCursor() override;
  // Adds the part (a sorted list places it by key).
  CNeoNode* insertAfterCursor(CNeoPersist* part) override;
  bool entryRemoved() override;
  // Unsorted lists: the part goes before or after the cursor's entry.
  virtual void insertAtCursor(CNeoPersist* part, bool before);  // 18

  int32_t elementClass() const { return fList->elementClass(); }
  NeoTag keyTag() const { return fList->keyTag(); }
  int32_t nodeClass() const { return fList->nodeClass(); }

 protected:
  ENeoPartMgr* fList;

 private:
  void insertIntoDatabase(CNeoPersist* part, bool hadTree);
};

// Walks an id list answering ids without loading the objects.
class CNeoIDListIterator : public CNeoPartListIterator {
 public:
  CNeoIDListIterator(CNeoDatabase* db, ENeoPartMgr* list, CNeoSelect* select = nullptr, bool forward = true)
      : CNeoPartListIterator(db, list, select, forward, true) {}
  // The id under the cursor, or 0.
  NeoID idAtCursor();
  // The id after one move on (back), or 0 at the end.
  NeoID nextID();
  NeoID previousID();
  static NeoID idAt(CNeoNode* leaf, int16_t index);
};
