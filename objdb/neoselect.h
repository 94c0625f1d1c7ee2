// Selection keys: the base of the select family and the typed selects the
// node code and the free-space tree need. A select compares one index entry
// (or one stored object) with its key and answers whether the entry
// satisfies it and in which direction the wanted entries lie.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

class CNeoStream;
class CNeoFormat;

// Match and order codes.
enum : int16_t {
  kNeoAfter = 1,      // the wanted entries lie after this one
  kNeoSatisfied = 2,  // the entry satisfies the key
  kNeoBefore = 4,     // the wanted entries lie before this one
};

class CNeoSelect {
 public:
  explicit CNeoSelect(NeoTag tag);
  virtual ~CNeoSelect() = default;

  // target is an index node (index >= 0) or a stored object (index < 0).
  virtual int16_t matchEntry(void* target, int16_t index, int16_t* order) = 0;
  virtual CNeoSelect* keySelect() { return this; }
  virtual int32_t storedSize(const CNeoFormat*) const { return 12; }
  virtual void readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag);
  virtual void writeTo(CNeoStream* stream, NeoTag elementTag);
  virtual void hook6() {}

  NeoTag getTag() const { return fTag; }
  void setTag(NeoTag tag) { fTag = tag; }
  uint32_t getOperator() const { return fOperator; }
  void setOperator(uint32_t op) { fOperator = op; }
  bool matchesAnything() const { return fFlags & 1; }
  void setMatchesAnything(bool on) { fFlags = on ? (fFlags | 1) : (fFlags & ~1); }
  uint8_t flags() const { return fFlags; }

 protected:
  // Turns a raw comparison (1 below, 2 equal, 4 above) into the answer.
  int16_t answer(int16_t raw, int16_t* order) const;

  NeoTag fTag;
  uint32_t fOperator = 2;
  uint8_t fFlags = 0;
};

class CNeoTypeSelect : public CNeoSelect {
 public:
  using CNeoSelect::CNeoSelect;
};

class CNeoLongSelect : public CNeoTypeSelect {
 public:
  CNeoLongSelect(NeoTag tag, int32_t value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 16; }
  void readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) override;
  void writeTo(CNeoStream* stream, NeoTag elementTag) override;
  int32_t getValue() const { return fValue; }
  void setValue(int32_t v) { fValue = v; }

 protected:
  int32_t fValue;
};

class CNeoUnsignedLongSelect : public CNeoTypeSelect {
 public:
  CNeoUnsignedLongSelect(NeoTag tag, uint32_t value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 16; }
  void readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) override;
  void writeTo(CNeoStream* stream, NeoTag elementTag) override;
  uint32_t getValue() const { return fValue; }
  void setValue(uint32_t v) { fValue = v; }

 protected:
  uint32_t fValue;
};

// Reads the value named by tag from a node entry or a stored object.
bool NeoSelectTargetValue(void* target, int16_t index, NeoTag tag, NeoTag type, void* out);
