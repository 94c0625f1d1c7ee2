// CNeoPersist: the base of every object stored in a database file. It
// carries the object id, the flag word, the version, the file mark of the
// record, the in-memory holder (parent) and the reference count, and its
// virtual operations are the contract between the database and every stored
// class: commit, read, relocate, revert and purge go only through them.
#pragma once

#include <cstdint>

#include "objdb/neofail.h"
#include "objdb/neomemory.h"
#include "objdb/neotypes.h"

class CNeoStream;
class CNeoFormat;
class CNeoSelect;
class CNeoMetaClass;
class CNeoDatabase;

// Open databases by small number, so that an object can name the one whose
// record of changes lists it in four bytes (0: none). A database takes a
// number when it is made and gives it back when it goes.
uint32_t NeoDatabaseNumber(CNeoDatabase* database);
namespace neo_detail {
inline CNeoDatabase** gNumberedDatabases = nullptr;
// While a database that goes releases its trees: its arena, in which the
// plain objects dying with their leaves are counted dead instead of each
// destroyed (null otherwise).
inline NeoArena* gDroppingArena = nullptr;
// Objects are owned by the database current when they are made (its
// number, 0 for none or past the table); for each owner, how many of its
// objects are held more than once. While that is 0, every object of the
// owner in a tree is held by its leaf alone, and a closing database can
// drop its plain objects without reading them.
inline constexpr uint32_t kHoldOwners = 256;
inline uint32_t gCurrentOwner = 0;
inline uint32_t gHeldTwice[kHoldOwners] = {};
// While a closing database's id index of a plain class goes: that class's
// plain size, when no object of the database is held twice (0 otherwise).
inline uint32_t gDroppingPlainSize = 0;
}  // namespace neo_detail

// The database field of an object: a number that reads as the database.
class NeoDatabaseRef {
 public:
  NeoDatabaseRef& operator=(CNeoDatabase* database) {
    fNumber = database ? NeoDatabaseNumber(database) : 0;
    return *this;
  }
  operator CNeoDatabase*() const { return fNumber ? neo_detail::gNumberedDatabases[fNumber - 1] : nullptr; }
  bool isSet() const { return fNumber != 0; }
  CNeoDatabase* operator->() const { return *this; }

 private:
  uint32_t fNumber = 0;
};

// Change kinds.
enum : int16_t { kNeoUnchanged = 0, kNeoAdded = 1, kNeoChanged = 2, kNeoRemoved = 3 };

class CNeoPersist : public CNeoObject {
 public:
  CNeoPersist();
  ~CNeoPersist() override;  // 0

  virtual CNeoPersist* duplicate();                                                           // 1
  virtual int32_t classNumber() const { return 1; }                                           // 2
  virtual int32_t storedSize(const CNeoFormat* format) const;                                 // 3
  virtual NeoTag tagAt(int16_t* index) const;                                                 // 4
  virtual bool tagName(NeoTag tag, char* name256) const;                                      // 5
  virtual CNeoSelect* indexKey();                                                             // 6
  virtual bool valueByTag(NeoTag tag, NeoTag type, void* out);                                // 7
  virtual bool assignByTag(NeoTag tag, NeoTag type, const void* in);                          // 8
  virtual bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive);   // 9
  virtual void readFields(CNeoStream* stream, NeoTag tag);                                    // 10
  virtual void writeFields(CNeoStream* stream, NeoTag tag);                                   // 11
  virtual void detachChild(CNeoPersist* child);                                               // 12
  virtual void detachAt(int16_t) {}                                                           // 13
  virtual bool replaceChild(CNeoPersist*, CNeoPersist*) { return false; }                     // 14
  virtual void reserveSpace();                                                                // 15
  virtual void forEachKey(void*, NeoTag, void*) {}                                            // 16
  virtual void moveTo(NeoMark newMark);                                                       // 17
  virtual void releaseSpace();                                                                // 18
  virtual bool revertFromFile();                                                              // 19
  virtual void changeID(NeoID newID);                                                         // 20
  virtual void copyStateFrom(const CNeoPersist* other);                                       // 21
  virtual NeoMark resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat);  // 22
  virtual bool canDropFromMemory() const;                                                     // 23
  virtual bool purge(int32_t* amount);                                                        // 24
  // Nonzero for a class whose objects' destruction frees and tells nothing
  // (no heap data, no objects held, nothing to unregister): its size, so
  // that a closing database may count such objects dead with their slab
  // instead of destroying each. A subclass that adds anything to clean up
  // answers 0 again.
  virtual uint32_t plainSize() const { return 0; }

  void addRef() {
    if (++fRefCnt == 2 && fOwner) ++neo_detail::gHeldTwice[fOwner];
  }
  // Drops one reference; at zero the parent is told and the object deleted.
  // Inline for the holds of the hot paths, which rarely drop the last one.
  uint16_t release() {
    if (fRefCnt > 1) {
      if (fRefCnt == 2 && fOwner) --neo_detail::gHeldTwice[fOwner];
      return --fRefCnt;
    }
    return releaseLast();
  }
  void noteChange(int16_t kind);
  CNeoMetaClass* metaClass() const;
  void className(char* name256) const;
  // The stored fLeaf bit of the record at this object's mark.
  bool storedLeafFlag();

  // --- fields ---
  NeoID getID() const { return fID; }
  void setID(NeoID id) { fID = id; }
  int32_t getVersion() const { return fVersion; }
  void setVersion(int32_t v) { fVersion = v; }
  int32_t getMark() const { return fMark; }
  void setMark(int32_t mark) { fMark = mark; }
  CNeoPersist* getParent() const { return fParent; }
  void setParent(CNeoPersist* parent) { fParent = parent; }
  uint16_t getRefCnt() const { return fRefCnt; }
  void setRefCnt(uint16_t n) {
    if (fOwner && (fRefCnt >= 2) != (n >= 2)) {
      if (n >= 2) ++neo_detail::gHeldTwice[fOwner];
      else --neo_detail::gHeldTwice[fOwner];
    }
    fRefCnt = n;
  }
  uint32_t owner() const { return fOwner; }
  uint8_t getHeight() const { return fHeight; }
  void setHeight(uint8_t h) { fHeight = h; }

  bool isLeaf() const { return fFlags[0] & 0x01; }
  void setLeaf(bool on) { setBit(0, 0x01, on); }
  bool isRoot() const { return fFlags[0] & 0x02; }
  void setRoot(bool on) { setBit(0, 0x02, on); }
  bool isTemporary() const { return fFlags[0] & 0x04; }
  void setTemporary(bool on) { setBit(0, 0x04, on); }
  uint8_t location() const { return (fFlags[0] >> 3) & 0x03; }
  void setLocation(uint8_t v) { fFlags[0] = static_cast<uint8_t>((fFlags[0] & ~0x18) | ((v & 3) << 3)); }
  bool isLocal() const { return location() == 1; }
  bool isBusy() const { return fFlags[0] & 0x40; }
  void setBusy(bool on) { setBit(0, 0x40, on); }
  bool getBool1() const { return fFlags[0] & 0x80; }
  void setBool1(bool on) { setBit(0, 0x80, on); }
  bool getBool2() const { return fFlags[1] & 0x01; }
  void setBool2(bool on) { setBit(1, 0x01, on); }
  bool getBool3() const { return fFlags[1] & 0x02; }
  void setBool3(bool on) { setBit(1, 0x02, on); }
  int16_t changeKind() const { return (fFlags[1] >> 6) & 0x03; }
  void setChangeKind(int16_t kind) { fFlags[1] = static_cast<uint8_t>((fFlags[1] & 0x3F) | ((kind & 3) << 6)); }
  // The nested change state, a second pair of bits beside the change kind
  // that only kinds 4 to 7 would change; no code reports those kinds.
  int16_t nestedChangeKind() const { return (fFlags[1] >> 4) & 0x03; }
  void setNestedChangeKind(int16_t kind) { fFlags[1] = static_cast<uint8_t>((fFlags[1] & ~0x30) | ((kind & 3) << 4)); }
  const uint8_t* flagBytes() const { return fFlags; }
  // The whole flag word, first byte in the low 8 bits.
  uint16_t flagWord() const { return static_cast<uint16_t>(fFlags[0] | (fFlags[1] << 8)); }

  const char* locale() const { return fLocale; }
  void setLocale(const char* locale, uint16_t charset) {
    fLocale = locale;
    fCharset = charset;
    fLocaleFlag = locale ? 1 : 0;
  }
  uint16_t charset() const { return fCharset; }
  bool hasLocale() const { return fLocaleFlag & 1; }

 protected:
  uint16_t releaseLast();
  void setBit(int byte, uint8_t mask, bool on) {
    fFlags[byte] = static_cast<uint8_t>(on ? (fFlags[byte] | mask) : (fFlags[byte] & ~mask));
  }

  NeoID fID = 0;
  uint8_t fFlags[2] = {0x03, 0x00};  // fLeaf and fRoot set
  uint8_t fHeight = 0;
  const char* fLocale = nullptr;
  uint16_t fCharset = 0;
  uint8_t fLocaleFlag = 0;
  int32_t fVersion = 1;
  int32_t fMark = 0;
  // See neo_detail::gHeldTwice; fills the room before fParent.
  uint32_t fOwner = neo_detail::gCurrentOwner;
  CNeoPersist* fParent = nullptr;
  uint16_t fRefCnt = 1;

 public:
  // In memory only: the database whose record of changes lists this object
  // (a number, which fits beside the reference count: a record of two words
  // then fills one cache line).
  NeoDatabaseRef fLaundry;
};

inline void NeoPushBusy(CNeoPersist* object) {
  if (neo_detail::gBusyDepth >= kNeoBusyRoom) {
    NeoRaiseFailure(kNeoNoMemory);
    return;
  }
  object->setBusy(true);
  neo_detail::gBusy[neo_detail::gBusyDepth++] = object;
}

inline void NeoPopBusy(CNeoPersist* object) {
  if (neo_detail::gBusyDepth > 0) --neo_detail::gBusyDepth;
  if (object) object->setBusy(false);
}

// Changes that leave an object changed without entering it in a record of
// changes (made while its database commits, with no database current, or
// before the object has a block): counted for the whole process, so that a
// commit can tell whether a walk of every object can find any to write.
uint32_t NeoUnrecordedChanges();
void NeoCountUnrecordedChange();

// Holds a reference for a scope (the referenced stack is not involved).
class NeoHold {
 public:
  explicit NeoHold(CNeoPersist* object) : fObject(object) {
    if (fObject) fObject->addRef();
  }
  ~NeoHold() {
    if (fObject) fObject->release();
  }
  NeoHold(const NeoHold&) = delete;
  NeoHold& operator=(const NeoHold&) = delete;

 private:
  CNeoPersist* fObject;
};
