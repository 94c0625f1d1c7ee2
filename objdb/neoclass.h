// The stored class table: for each class with objects in the file, its
// object count, its direct subclasses and the roots of the index trees its
// objects are entered in. The table is an index tree of CNeoClass leaves
// keyed by class id; each subclass list is a small tree of CNeoSubclass
// leaves. Also the object-level operations built on it: entering and
// removing objects, look-ups by id and searches by select.
#pragma once

#include <cstdint>
#include <vector>

#include "objdb/neometaclass.h"
#include "objdb/neonode.h"

class CNeoSelect;

constexpr int32_t kNeoClassClass = 3;
constexpr int32_t kNeoSubclassClass = 4;
constexpr int kNeoClassesPerNode = 16;
constexpr int kNeoSubclassesPerNode = 8;

struct NeoClassDescriptor {
  int32_t indexClass;
  int32_t ownerClass;
  int32_t rootMark;
  NeoTag keyTag;
  CNeoNode* root;
  int16_t useCount;
  bool needsBuild;
};

struct NeoClassEntry {
  int32_t objectCount;
  int32_t classID;
  bool temporary;
  uint8_t subclassCount;
  int32_t subclassMark;
  CNeoNode* subclassRoot;
  uint8_t indexCount;
  NeoClassDescriptor desc[kNeoMaxIndexes];
  int32_t reserved;
  void* reservedPtr;
};

class CNeoClass : public CNeoNode {
 public:
  CNeoClass(uint8_t count = 0, CNeoNode* parent = nullptr);
  ~CNeoClass() override;

  int32_t classNumber() const override { return kNeoClassClass; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void detachChild(CNeoPersist* child) override;
  void detachAt(int16_t index) override;
  bool replaceChild(CNeoPersist* old, CNeoPersist* replacement) override;
  bool revertFromFile() override;
  bool purge(int32_t* amount) override;
  // Subclass lists and index trees move first, then the node; failure -84
  // for a format of 768 or below when an index is owned by another class.
  NeoMark resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) override;

  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fEntries); }
  int32_t entrySize() const override { return sizeof(NeoClassEntry); }
  int16_t maxEntries() const override { return kNeoClassesPerNode; }
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override;
  void entryPlaced(int16_t index) override;
  // Discards temporary objects: a temporary class loses its trees, other
  // classes (all of them when flag is set) lose their temporary objects.
  void visitChildren(int16_t flag, void* data) override;

  NeoClassEntry& classEntry(int16_t index) { return fEntries[index]; }
  // The loaded root of an index, loaded from its mark, or made (with file
  // space) when create is set; null when there is none.
  CNeoNode* indexRootAt(int16_t entryIndex, int16_t descriptorIndex, bool create);
  void setIndexRoot(int16_t entryIndex, int16_t descriptorIndex, CNeoNode* root, bool keep);
  int16_t findDescriptor(int16_t entryIndex, int32_t indexClassID, NeoTag keyTag) const;
  CNeoNode* subclassRoot(int16_t entryIndex, bool create);
  void setSubclassRoot(int16_t entryIndex, CNeoNode* root);
  void addSubclass(int16_t entryIndex, int32_t classID);

 private:
  NeoClassEntry fEntries[kNeoClassesPerNode] = {};
};

class CNeoSubclass : public CNeoNode {
 public:
  CNeoSubclass(uint8_t count = 0, CNeoNode* parent = nullptr, NeoID id = 0);
  int32_t classNumber() const override { return kNeoSubclassClass; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fIDs); }
  int32_t entrySize() const override { return 4; }
  int16_t maxEntries() const override { return kNeoSubclassesPerNode; }
  int32_t idAt(int16_t index) const { return index >= 0 && index < fCount ? fIDs[index] : 0; }
  // Appends after the last entry of the tree's last leaf; answers a new root.
  CNeoNode* appendID(int32_t classID);

 private:
  int32_t fIDs[kNeoSubclassesPerNode] = {};
};

void NeoRegisterClassTableClasses();

// Class walks: the visit function gets a class entry (leaf and index) and
// the walk's argument; a non-null answer ends the walk and is its result.
typedef void* (*NeoClassVisitFunction)(CNeoClass* leaf, int16_t index, int32_t argument, void* data);
// With a start class, that class (and, deep, its descendants depth first in
// subclass-list order, reversed backward); otherwise every entry in key
// order, each also below its parents when deep.
void* NeoForEachClass(int32_t startClassID, int32_t argument, bool forward, bool deep, NeoClassVisitFunction function,
                      void* data);
// Walks a subclass list (root of CNeoSubclass leaves) of parentClassID:
// each id after afterClassID (all when 0) is walked deep with the parent's
// id as the argument.
void* NeoForEachSubclass(CNeoNode* root, int32_t parentClassID, bool forward, int32_t afterClassID,
                         NeoClassVisitFunction function, void* data);
// Calls function once on the class's entry (argument 0); null when absent.
void* NeoVisitClass(int32_t classID, NeoClassVisitFunction function, void* data);
// Walks the entries of one of the class's index trees (descriptorIndex),
// then, deep, those of the classes below it. With a start object the class
// is the object's.
CNeoPersist* NeoForEachObject(CNeoPersist* startObject, int32_t classID, int16_t descriptorIndex, bool deep,
                              NeoEntryFunction function, void* data);

// All work on the current database.
// The leaf and index holding classID's entry, or null. With create, an
// empty class table is made when the file has none.
CNeoClass* NeoFindClassEntry(int32_t classID, int16_t* index, bool create = false);
// A new, empty class-table leaf with file space (the table always starts
// as one leaf, whatever level is asked for).
CNeoClass* NeoNewClassTableRoot(int16_t level = 0);
bool NeoAddClassEntry(CNeoMetaClass* meta);
void NeoEnterObject(CNeoPersist* object);
void NeoRemoveObject(CNeoPersist* object);
// Objects of the class (with its subclasses when deep); -1 when absent.
int32_t NeoClassObjectCount(int32_t classID, bool deep);
// The class and, when deep, every class below it in the stored subclass
// lists, depth first. Kept per database and class until the class table,
// its subclass lists or the registered classes change.
void NeoClassesBelow(int32_t classID, bool deep, std::vector<int32_t>* out);
// Called wherever a database's class table or subclass lists are made,
// changed, read again or dropped, and when a class is registered.
void NeoClassTableChanged();
bool NeoSetTemporaryClass(int32_t classID, bool value);
int16_t NeoIndexUseCount(int32_t classID, int32_t indexClassID, NeoTag keyTag);
// Brings the class's stored index descriptors into line with its meta
// class: indexes no longer declared are dropped with their trees, new ones
// and those marked as needing a build are built from the objects of every
// class from this one down that uses them. True when anything changed. A
// failed build or drop is passed on with its descriptor taken out, so that
// the entry never claims a partial tree.
bool NeoUpdateClassIndexes(int32_t classID, bool includeSubclasses);

// The ids of a subclass list (given by its root), in list order.
std::vector<int32_t> NeoSubclassIDs(CNeoNode* root);
// The object with that id in the class (or below it when deep); referenced.
CNeoPersist* NeoLookupObject(CNeoDatabase* db, int32_t classID, NeoID id, bool deep);
// A referenced object found where a T is looked for, as a T: a damaged
// database can index another class's object there, which reads as missing
// (its reference given back, *damaged set), never as a T.
template <class T>
T* NeoCheckedCast(CNeoPersist* object, bool* damaged = nullptr) {
  T* t = dynamic_cast<T*>(object);
  if (object && !t) {
    object->release();
    if (damaged) *damaged = true;
  }
  return t;
}
// The index of the entry that serves select best: a typed index whose key
// the select fits, else the id index (0). Sets nothing.
int16_t NeoChooseIndex(NeoClassEntry& entry, CNeoSelect* select);
// The first object of the class (or below it) matching select; referenced.
CNeoPersist* NeoSearchClasses(int32_t classID, CNeoSelect* select, bool deep);
class NeoPtrList;
// The search with a caller's visit function or collection: for each class
// visited, the index that serves select (or the id index, every entry
// tested); shared indexes are searched once and narrowed to the classes
// asked for. A match calls function(leaf, index, argument, collection),
// whose non-null answer ends the search; without one the match (referenced)
// is appended to collection, or answered when there is none.
void* NeoSearchClasses(int32_t classID, CNeoSelect* select, bool deep, NeoEntryFunction function,
                       NeoPtrList* collection, int16_t argument);
// The database's look-ups with a caller's function or collection, as the
// search above: a null database means the current one (none: null).
// NeoLookupObject selects by id, NeoFindObject by the caller's select,
// NeoFindFirstObject takes every object of the class.
void* NeoLookupObject(CNeoDatabase* db, int32_t classID, NeoID id, bool deep, NeoEntryFunction function,
                      NeoPtrList* collection, int16_t argument = -1);
void* NeoFindObject(CNeoDatabase* db, int32_t classID, CNeoSelect* select, bool deep,
                    NeoEntryFunction function = nullptr, NeoPtrList* collection = nullptr, int16_t argument = -1);
void* NeoFindFirstObject(CNeoDatabase* db, int32_t classID, bool deep, NeoEntryFunction function = nullptr,
                         NeoPtrList* collection = nullptr, int16_t argument = -1);
// The deepest class from startClassID down from which every class using the
// owner's shared index (indexClassID, keyTag) descends; 0 when none. A use
// count of -1 is taken from the owner's entry.
int32_t NeoSharedIndexFilterClass(int32_t startClassID, int32_t ownerClassID, int32_t indexClassID, NeoTag keyTag,
                                  int16_t useCount);
