// Index leaves: the id index (where stored objects live in memory, keyed by
// id), id lists (bare ids, for part lists) and the typed key indexes, which
// order one class's objects by one field and then by id, holding a copy of
// each key so that searches compare keys without loading objects.
//
// The key tag of a typed index is not stored in it: the class table sets the
// node context (NeoCurrentKeyTag and friends) before it works on an index.
#pragma once

#include <cstdint>

#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

constexpr int32_t kNeoIDIndexClass = 7;
constexpr int32_t kNeoIDListClass = 11;
constexpr int32_t kNeoDoubleIndexClass = -3;
constexpr int32_t kNeoFloatIndexClass = -4;
constexpr int32_t kNeoNativeStringIndexClass = -5;
constexpr int32_t kNeoStringIndexClass = -6;
constexpr int32_t kNeoLongIndexClass = -7;
constexpr int32_t kNeoULongIndexClass = -8;
constexpr int32_t kNeoCIStringIndexClass = -28;
constexpr int32_t kNeoCINativeStringIndexClass = -29;

struct NeoIDIndexEntry {
  int32_t mark;
  uint32_t id;
  CNeoPersist* object;
};

// Whether a recursive write of the trees visits the objects of the id
// index's leaves (the default) or their nodes alone; set for a scope.
class NeoObjectVisits {
 public:
  explicit NeoObjectVisits(bool on) : fSaved(sOn) { sOn = on; }
  ~NeoObjectVisits() { sOn = fSaved; }
  NeoObjectVisits(const NeoObjectVisits&) = delete;
  NeoObjectVisits& operator=(const NeoObjectVisits&) = delete;
  static bool on() { return sOn; }

 private:
  static inline bool sOn = true;
  bool fSaved;
};

class CNeoIDIndex : public CNeoNode {
 public:
  CNeoIDIndex(uint8_t count = 0, CNeoNode* parent = nullptr, NeoID id = 0);
  ~CNeoIDIndex() override;
  void prefetchHeld() const override;

  int32_t classNumber() const override { return kNeoIDIndexClass; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void detachAt(int16_t index) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  bool purge(int32_t* amount) override;
  // Each object (loaded when needed) moves first, then the leaf.
  NeoMark resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) override;

  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fEntries); }
  int32_t entrySize() const override { return sizeof(NeoIDIndexEntry); }
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override;
  CNeoPersist* objectAt(int16_t index) override;
  CNeoNode* insertObjectAt(int16_t index, CNeoPersist* object) override;
  int16_t indexOfChild(const CNeoPersist* object) const override;
  void entryPlaced(int16_t index) override;

  NeoIDIndexEntry& entry(int16_t index) { return fEntries[index]; }

 private:
  NeoIDIndexEntry fEntries[kNeoNodeCapacity] = {};
};

class CNeoIDList : public CNeoNode {
 public:
  CNeoIDList(uint8_t count = 0, CNeoNode* parent = nullptr, NeoID id = 0);
  int32_t classNumber() const override { return kNeoIDListClass; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  uint8_t* entryArray() override { return reinterpret_cast<uint8_t*>(fIDs); }
  int32_t entrySize() const override { return 4; }
  bool valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) override;
  CNeoPersist* objectAt(int16_t index) override;
  CNeoNode* insertObjectAt(int16_t index, CNeoPersist* object) override;
  NeoID idAt(int16_t index) const { return index >= 0 && index < fCount ? fIDs[index] : 0; }

 private:
  uint32_t fIDs[kNeoNodeCapacity] = {};
};

// One leaf class per key type. Key is the in-memory form of the key.
template <class Traits>
class CNeoTypedIndex : public CNeoNode {
 public:
  using Key = typename Traits::Key;
  struct Entry {
    uint32_t id;
    Key key;
  };
  explicit CNeoTypedIndex(uint8_t count = 0, CNeoNode* parent = nullptr, NeoID id = 0);

  int32_t classNumber() const override { return Traits::kClass; }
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

struct NeoLongKey {
  using Key = int32_t;
  static constexpr int32_t kClass = kNeoLongIndexClass;
};
struct NeoULongKey {
  using Key = uint32_t;
  static constexpr int32_t kClass = kNeoULongIndexClass;
};
struct NeoFloatKey {
  using Key = float;
  static constexpr int32_t kClass = kNeoFloatIndexClass;
};
struct NeoDoubleKey {
  using Key = double;
  static constexpr int32_t kClass = kNeoDoubleIndexClass;
};
struct NeoNativeText {
  char text[256];
};
struct NeoNativeStringKey {
  using Key = NeoNativeText;
  static constexpr int32_t kClass = kNeoNativeStringIndexClass;
};
struct NeoCINativeStringKey {
  using Key = NeoNativeText;
  static constexpr int32_t kClass = kNeoCINativeStringIndexClass;
};
struct NeoShortText {
  char text[32];
};
struct NeoStringKey {
  using Key = NeoShortText;
  static constexpr int32_t kClass = kNeoStringIndexClass;
};
struct NeoCIStringKey {
  using Key = NeoShortText;
  static constexpr int32_t kClass = kNeoCIStringIndexClass;
};

using CNeoLongIndex = CNeoTypedIndex<NeoLongKey>;
using CNeoULongIndex = CNeoTypedIndex<NeoULongKey>;
using CNeoFloatIndex = CNeoTypedIndex<NeoFloatKey>;
using CNeoDoubleIndex = CNeoTypedIndex<NeoDoubleKey>;
using CNeoNativeStringIndex = CNeoTypedIndex<NeoNativeStringKey>;
using CNeoCINativeStringIndex = CNeoTypedIndex<NeoCINativeStringKey>;
using CNeoStringIndex = CNeoTypedIndex<NeoStringKey>;
using CNeoCIStringIndex = CNeoTypedIndex<NeoCIStringKey>;

// Index hooks ('ngky' answers a new key select for an object, 'ncsp' whether
// a select fits the index) and factories, for registration.
uintptr_t NeoIDIndexHook(NeoTag request, void* argument, uint32_t, uint32_t);
NeoIndexHook NeoTypedIndexHook(int32_t indexClass);
// Registers the id index, id list and typed index classes (the
// case-insensitive string indexes only when asked: clients register them).
void NeoRegisterIndexClasses();
void NeoRegisterCIStringIndex();
void NeoRegisterCINativeStringIndex();
