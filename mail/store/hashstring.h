// HashString: a text stored once per database file and shared by id. The
// object id comes from the text's hash (probing upwards past other texts),
// so a text is found again without an index; the record counts the
// references that other records hold and leaves the file with the last.
#pragma once

#include <cstdint>

#include "objdb/neoblob.h"
#include "objdb/neopersist.h"

class CNeoDatabase;
class ENeoInt32Array;

class HashString : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 41;
  explicit HashString(int32_t classID = kClassID);

  int32_t classNumber() const override { return fClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  void copyStateFrom(const CNeoPersist* other) override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  virtual void SetText(const char* text);               // 25
  virtual uint32_t AddUse();                            // 26
  virtual uint32_t ReleaseUse(CNeoDatabase* database);  // 27

  static HashString* FindText(const char* text, int32_t classID, CNeoDatabase* database, NeoID* outFreeID);
  static NeoID InternText(const char* text, int32_t classID, CNeoDatabase* database);
  static NeoID CopyRef(NeoID id, int32_t classID, CNeoDatabase* from, CNeoDatabase* to);
  static void ReleaseRef(NeoID id, int32_t classID, CNeoDatabase* database);
  // ReleaseRef for every non-zero id of the array; answers its count.
  static int32_t ReleaseRefs(ENeoInt32Array& ids, int32_t classID, CNeoDatabase* database);
  static HashString* LookupRef(NeoID id, int32_t classID, CNeoDatabase* database);
  static const char* Text(HashString* record);
  static uint32_t UseCount(const HashString* record) { return record ? record->fUseCount : 0; }
  // The id a text starts its probe from: its ELF hash, 1 for a hash of 0.
  static NeoID HashOf(const char* text);

  // Registers class 41 (the shared strings of address books) once.
  static void RegisterClass();

 private:
  int32_t fClassID;
  uint32_t fUseCount = 1;
  ENeoBlob fText;
};

// The stored kinds of a summary's shared strings: each is looked up by its
// own class id, so one text may exist once in every kind.
class SubjectString : public HashString {
 public:
  static constexpr int32_t kClassID = 42;
  SubjectString() : HashString(kClassID) {}
};
class AddressString : public HashString {
 public:
  static constexpr int32_t kClassID = 43;
  AddressString() : HashString(kClassID) {}
};
class MessageIDString : public HashString {
 public:
  static constexpr int32_t kClassID = 44;
  MessageIDString() : HashString(kClassID) {}
};
class DestinationMailboxString : public HashString {
 public:
  static constexpr int32_t kClassID = 46;
  DestinationMailboxString() : HashString(kClassID) {}
};
