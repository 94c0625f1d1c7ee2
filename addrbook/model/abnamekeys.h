// Name keys and begins-with selects of the address book's indexes: the
// 36-byte two-part key (first part, NUL, second part, NUL, zero fill) that
// orders entries by given then family name or the reverse, and the select
// that matches the values beginning with a text.
#pragma once

#include <cstdint>

#include "objdb/neonode.h"
#include "objdb/neoselect.h"

constexpr uint32_t AB_kTwoPartKeySize = 36;

// Packs first and second into key (36 bytes). When both do not fit, the
// first keeps its length and the second is cut when the first is below 22
// characters; else the second keeps its length and the first is cut when
// the second is below 12; else 22 and 12 characters.
void AB_MakeTwoPartKey(char* key, const char* first, const char* second);
// The second part: the text behind the first NUL.
const char* AB_SecondKeyPart(const char* key);

// Values that begin with the text (case-insensitive unless asked, or by
// the collation of a charset): the outcome of the first n bytes, n the
// text's length, filtered through the select's relation.
class CNeoSubStringSelect : public CNeoStringSelect {
 public:
  CNeoSubStringSelect(NeoTag tag, const char* text, const char* locale = nullptr, uint16_t charset = 0)
      : CNeoStringSelect(tag, text, locale, charset) {
    setCaseSensitive(false);
  }
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
};

// --- the address book's own index leaves ---

constexpr int32_t AB_kCellNodeClass = 97;
constexpr int32_t AB_kFirstLastIndexClass = 97;
constexpr int32_t AB_kLastFirstIndexClass = 98;
constexpr int32_t AB_kTypeNameIndexClass = 39;
constexpr NeoTag AB_kClassIdTag = NeoTag4("pcID");

// Leaves whose entries are {object id, two-part name key}: the key holds the
// names, so sorting and positioning never load an entry's record.
class CNeoCellNode : public CNeoNode {
 public:
  struct Entry {
    uint32_t id;
    char key[AB_kTwoPartKeySize];
  };
  static_assert(sizeof(Entry) == 40);

  explicit CNeoCellNode(uint8_t count = 0, CNeoNode* parent = nullptr, NeoID id = 0);
  int32_t classNumber() const override { return AB_kCellNodeClass; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fEntries); }
  int32_t entrySize() const override { return sizeof(Entry); }
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override;
  CNeoPersist* objectAt(int16_t index) override;
  CNeoNode* insertObjectAt(int16_t index, CNeoPersist* object) override;

  const Entry& entry(int16_t index) const { return fEntries[index]; }
  // The tags of the key's first and second part.
  virtual NeoTag firstTag() const { return NeoTag4("givn"); }
  virtual NeoTag secondTag() const { return NeoTag4("sn  "); }

 private:
  Entry fEntries[kNeoNodeCapacity] = {};
};

class CNeoFirstLastIndex : public CNeoCellNode {
 public:
  using CNeoCellNode::CNeoCellNode;
};

class CNeoLastFirstIndex : public CNeoCellNode {
 public:
  using CNeoCellNode::CNeoCellNode;
  int32_t classNumber() const override { return AB_kLastFirstIndexClass; }
  NeoTag firstTag() const override { return NeoTag4("sn  "); }
  NeoTag secondTag() const override { return NeoTag4("givn"); }
};

// Leaves ordered by the entry's class, then its full name (31 characters).
class CNeoTypeNameIndex : public CNeoNode {
 public:
  struct Entry {
    uint32_t id;
    uint32_t classId;
    char name[32];
  };
  static_assert(sizeof(Entry) == 40);

  explicit CNeoTypeNameIndex(uint8_t count = 0, CNeoNode* parent = nullptr, NeoID id = 0);
  int32_t classNumber() const override { return AB_kTypeNameIndexClass; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fEntries); }
  int32_t entrySize() const override { return sizeof(Entry); }
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override;
  CNeoPersist* objectAt(int16_t index) override;
  CNeoNode* insertObjectAt(int16_t index, CNeoPersist* object) override;

  const Entry& entry(int16_t index) const { return fEntries[index]; }

 private:
  Entry fEntries[kNeoNodeCapacity] = {};
};

// Compound selects over those indexes. String children never compare case;
// the children keep their order (no reordering by the database).
class CNeoFullCellSelect : public CNeoAndSelect {
 public:
  CNeoFullCellSelect(NeoTag firstTag, const char* first, NeoTag secondTag, const char* second,
                     const char* locale = nullptr, uint16_t charset = 0);
};

class CNeoCellConcatSelect : public CNeoAndSelect {
 public:
  CNeoCellConcatSelect(NeoTag firstTag, const char* first, NeoTag secondTag, const char* second, NeoID id,
                       const char* locale = nullptr, uint16_t charset = 0);
};

class CNeoCellSubSelect : public CNeoAndSelect {
 public:
  CNeoCellSubSelect(NeoTag firstTag, const char* first, NeoTag secondTag, const char* second,
                    const char* locale = nullptr, uint16_t charset = 0);
};

class CNeoTypeNameSelect : public CNeoAndSelect {
 public:
  CNeoTypeNameSelect(uint32_t classId, const char* text);
};

class CNeoTypeNameSubSelect : public CNeoAndSelect {
 public:
  CNeoTypeNameSubSelect(uint32_t classId, const char* text);
};

class CNeoTypeNameConcatSelect : public CNeoAndSelect {
 public:
  CNeoTypeNameConcatSelect(uint32_t classId, const char* text, NeoID id);
};

// Key hooks ('ngky', 'ncsp') of the three index classes.
uintptr_t AB_FirstLastIndexHook(NeoTag request, void* argument, uint32_t, uint32_t);
uintptr_t AB_LastFirstIndexHook(NeoTag request, void* argument, uint32_t, uint32_t);
uintptr_t AB_TypeNameIndexHook(NeoTag request, void* argument, uint32_t, uint32_t);
// Registers classes 97, 98 and 39 once.
void AB_RegisterNameIndexClasses();
