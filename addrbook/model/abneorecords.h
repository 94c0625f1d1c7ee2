// The stored records of an address-book database file: the entry base, the
// fixed-field person of older files, the cell-based person (tuple) written
// for every new person, the mailing list with its member ids, and the book's
// own record. Records are read and written field by field for the format
// version of the stream (1000001 to 1000009), numbers big-endian; the
// tuple's cell array is a blob of little-endian word pairs whose values are
// ids of shared strings (class 41).
#pragma once

#include <cstdint>
#include <vector>

#include "addrbook/base/abenv.h"
#include "objdb/neoblob.h"
#include "objdb/neopartmgr.h"
#include "objdb/neopersist.h"

class ab_Row;
struct AB_Cell;

enum : int32_t {
  ABNeo_kEntryClass = 35,
  ABNeo_kPersonClass = 36,
  ABNeo_kListClass = 37,
  ABNeo_kInfoClass = 38,
  ABNeo_kTupleClass = 99,
  ABNeo_kCurrentVersion = 1000009,
};

enum : uint32_t {
  ab_Fault_kNotStandardColumn = 351,
  ab_Fault_kColumnTooHigh = 354,
};

// One field of a record layout.
struct ABNeoField {
  enum Kind : uint8_t { kText, kBool, kShort, kLong, kRawBlob };
  NeoTag tag;
  Kind kind;
  uint32_t limit;      // text fields: bytes with the NUL
  int32_t minVersion;  // present from this version on
  int32_t maxVersion;  // and up to this one
};

class ABNeoEntry : public CNeoPersist {
 public:
  ABNeoEntry(const char* locale, uint16_t charset);
  ~ABNeoEntry() override;

  int32_t classNumber() const override { return 1; }
  int32_t storedSize(const CNeoFormat* format) const override;
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override;
  bool assignByTag(NeoTag tag, NeoTag type, const void* in) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  virtual bool PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) = 0;
  virtual uint32_t SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool replace) = 0;
  virtual void ClearFields(ab_Env* ev, uint32_t mask) = 0;
  // The mask bits (of mask) whose fields differ from the row's values.
  virtual uint32_t DiffFromRow(ab_Env* ev, ab_Row* row, uint32_t mask);
  // Whether storing the row would change this entry's index keys.
  bool KeysDifferFromRow(ab_Env* ev, ab_Row* row) { return DiffFromRow(ev, row, KeyMask()) != 0 && ev->Good(); }
  virtual uint32_t KeyMask() const { return 0x3; }
  virtual bool HasCells() const { return false; }
  virtual bool IsLeaf() const { return true; }
  // "name <address>" (a new heap text, or null); a person's address gets
  // "@domain" when it names no host.
  virtual char* GetMailAddress(const char* domain);
  // A new heap text, or null.
  virtual char* GetDistName();

  // The text of a field into a buffer of capacity bytes (NUL included).
  bool CopyFieldText(NeoTag tag, char* out, uint32_t capacity);
  // The whole text of a field; empty when absent.
  const char* FieldText(NeoTag tag);
  void SetFieldText(NeoTag tag, const char* text, uint32_t length);
  int32_t FieldNumber(NeoTag tag) const;
  void SetFieldNumber(NeoTag tag, int32_t value);
  int16_t StoredCharset() const { return fStoredCharset; }
  // The store's sort locale and charset, as a new entry of the store has.
  void TakeStoreLocale(const char* locale, uint16_t charset) {
    setLocale(locale, charset);
    fLocaleFlag = 1;
  }
  static int32_t VersionOf(const CNeoFormat* format);

 protected:
  // The fields of this class after the entry's own, in record order.
  virtual const ABNeoField* ClassFields(uint32_t* count) const = 0;
  ENeoBlob* BlobOf(NeoTag tag);
  int32_t* NumberOf(NeoTag tag);
  int32_t SizeOfFields(const ABNeoField* fields, uint32_t n, int32_t version) const;
  void ReadLayout(CNeoStream* stream, const ABNeoField* fields, uint32_t n, int32_t version);
  void WriteLayout(CNeoStream* stream, const ABNeoField* fields, uint32_t n, int32_t version);
  uint32_t LimitOf(NeoTag tag) const;
  virtual void ReadExtra(CNeoStream*, int32_t) {}
  virtual void WriteExtra(CNeoStream*, int32_t) {}
  virtual int32_t ExtraSize(int32_t) const { return 0; }

  struct Slot {
    NeoTag tag;
    ENeoBlob* blob;
    int32_t number;
  };
  std::vector<Slot> fSlots;
  int16_t fStoredCharset = 0;
  uint16_t fCreationCharset = 0;

 private:
  void MakeSlots();
  bool fSlotsMade = false;
};

class ABNeoPersonEntry : public ABNeoEntry {
 public:
  ABNeoPersonEntry(const char* locale, uint16_t charset) : ABNeoEntry(locale, charset) {}
  int32_t classNumber() const override { return ABNeo_kPersonClass; }
  void readFields(CNeoStream* stream, NeoTag tag) override;
  bool PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) override;
  uint32_t SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool replace) override;
  void ClearFields(ab_Env* ev, uint32_t mask) override;
  char* GetMailAddress(const char* domain) override;
  char* GetDistName() override;
  // The given name too: it keys the given-family index.
  uint32_t KeyMask() const override { return 0xBA3; }

 protected:
  const ABNeoField* ClassFields(uint32_t* count) const override;
};

class ABNeoListEntry : public ABNeoEntry {
 public:
  ABNeoListEntry(const char* locale, uint16_t charset);
  int32_t classNumber() const override { return ABNeo_kListClass; }
  bool IsLeaf() const override { return false; }
  bool PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) override;
  uint32_t SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool replace) override;
  void ClearFields(ab_Env* ev, uint32_t mask) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  char* GetMailAddress(const char* domain) override;
  char* GetDistName() override;

  ENeoPartMgr& Members() { return fMembers; }

 protected:
  const ABNeoField* ClassFields(uint32_t* count) const override;
  void ReadExtra(CNeoStream* stream, int32_t version) override;
  void WriteExtra(CNeoStream* stream, int32_t version) override;
  int32_t ExtraSize(int32_t) const override { return 20; }

 private:
  ENeoPartMgr fMembers;
};

class ABNeoTuple : public ABNeoEntry {
 public:
  ABNeoTuple(const char* locale, uint16_t charset);
  int32_t classNumber() const override { return ABNeo_kTupleClass; }
  bool HasCells() const override { return true; }
  void readFields(CNeoStream* stream, NeoTag tag) override;
  bool assignByTag(NeoTag tag, NeoTag type, const void* in) override;
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override;
  bool PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) override;
  uint32_t SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool replace) override;
  void ClearFields(ab_Env* ev, uint32_t mask) override;
  uint32_t DiffFromRow(ab_Env* ev, ab_Row* row, uint32_t mask) override;
  uint32_t KeyMask() const override { return 0x8A3; }

  // The cell array: pairs {column token, shared-string id}.
  struct Cell {
    uint32_t token;
    uint32_t value;
  };
  std::vector<Cell> GetCells();
  void SetCells(const std::vector<Cell>& cells);
  void StampTime();
  uint32_t ModTime() const { return static_cast<uint32_t>(fModTime()); }

 protected:
  const ABNeoField* ClassFields(uint32_t* count) const override;

 private:
  int32_t fModTime() const;
  bool fCellForm = true;
};

class ABNeoABInfo : public CNeoPersist {
 public:
  ABNeoABInfo() = default;
  int32_t classNumber() const override { return ABNeo_kInfoClass; }
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 81; }
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool GetFlag() const { return fFlag; }
  void SetFlag(bool on) {
    fFlag = on;
    noteChange(kNeoChanged);
  }

 private:
  bool fFlag = true;
};

// Registers the address-book record classes (and class 41) once per process.
void ABNeo_RegisterClasses();
void ABNeo_EnsureRegistered();
