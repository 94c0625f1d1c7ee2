// Selection keys: the base of the select family and the typed selects the
// node code and the free-space tree need. A select compares one index entry
// (or one stored object) with its key and answers whether the entry
// satisfies it and in which direction the wanted entries lie.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objdb/neometaclass.h"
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
  // The class's tag in stored selects (the registry's key); 0 when none.
  virtual NeoTag typeTag() const { return 0; }

  NeoTag getTag() const { return fTag; }
  void setTag(NeoTag tag) { fTag = tag; }
  uint32_t getOperator() const { return fOperator; }
  void setOperator(uint32_t op) { fOperator = op; }
  bool matchesAnything() const { return fFlags & 1; }
  void setMatchesAnything(bool on) { fFlags = on ? (fFlags | 1) : (fFlags & ~1); }
  uint8_t flags() const { return fFlags; }
  // The tree being searched is ordered by this select's key, so where a
  // node's range lies is told by its first and last entries alone.
  bool ordersTree() const { return fOrdersTree; }
  void setOrdersTree(bool on) { fOrdersTree = on; }

 protected:
  // Turns a raw comparison (1 below, 2 equal, 4 above) into the answer.
  int16_t answer(int16_t raw, int16_t* order) const;

  NeoTag fTag;
  uint32_t fOperator = 2;
  uint8_t fFlags = 0;
  bool fOrdersTree = false;
};

// Typed selects store a header (type tag, operator, tag, then a list with
// the match-anything boolean), their own flags, and the value unless every
// entry matches.
class CNeoTypeSelect : public CNeoSelect {
 public:
  using CNeoSelect::CNeoSelect;
  void readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) override;
  void writeTo(CNeoStream* stream, NeoTag elementTag) override;

 protected:
  virtual void writeFlags(CNeoStream*) {}
  virtual void readFlags(CNeoStream*) {}
  virtual void writeValue(CNeoStream*) {}
  virtual void readValue(CNeoStream*) {}
};

class CNeoLongSelect : public CNeoTypeSelect {
 public:
  CNeoLongSelect(NeoTag tag, int32_t value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 16; }
  NeoTag typeTag() const override { return NeoTag4("long"); }
  int32_t getValue() const { return fValue; }
  void setValue(int32_t v) { fValue = v; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  int32_t fValue;
};

class CNeoUnsignedLongSelect : public CNeoTypeSelect {
 public:
  CNeoUnsignedLongSelect(NeoTag tag, uint32_t value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 16; }
  NeoTag typeTag() const override { return NeoTag4("ulng"); }
  uint32_t getValue() const { return fValue; }
  void setValue(uint32_t v) { fValue = v; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  uint32_t fValue;
};

// Reads the value named by tag from a node entry or a stored object.
bool NeoSelectTargetValue(void* target, int16_t index, NeoTag tag, NeoTag type, void* out);

// A text buffer that announces its capacity to whoever fills it with a
// text value ('TEXT' requests): the bytes 'vToP', the capacity, a guard word,
// then the text.
constexpr uint32_t kNeoTextBufferMagic = NeoTag4("vToP");
constexpr uint32_t kNeoTextBufferGuard = 0x56654E64;
template <uint32_t N>
struct NeoTextBuffer {
  uint32_t magic = kNeoTextBufferMagic;
  uint32_t capacity = N;
  uint32_t guard = kNeoTextBufferGuard;
  char text[N] = {};
};
// Copies text into out: a NeoTextBuffer's text within its capacity (at most
// 3 taken as 4, above 1024 taken as 256), else a plain 32-byte buffer; the
// copy always ends with a NUL inside the room.
void NeoFillText(void* out, const char* text);

class CNeoIDSelect : public CNeoUnsignedLongSelect {
 public:
  explicit CNeoIDSelect(NeoID id) : CNeoUnsignedLongSelect(kNeoIDTag, id) {
    setMatchesAnything(id == 0);
    setOrdersTree(true);
  }
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  NeoTag typeTag() const override { return kNeoIDTag; }
  NeoID getID() const { return fValue; }
  void setID(NeoID id) {
    fValue = id;
    setMatchesAnything(id == 0);
  }
  // The short-lived id selects of the id index come from one static slot
  // while it is free, from the heap otherwise.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);
};

// The static id-select slot, for whoever needs to tell it apart.
const void* NeoStaticIDSelectSlot();
bool NeoStaticIDSelectLent();

class CNeoShortSelect : public CNeoTypeSelect {
 public:
  CNeoShortSelect(NeoTag tag, int16_t value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 14; }
  NeoTag typeTag() const override { return NeoTag4("shor"); }
  int16_t getValue() const { return fValue; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  int16_t fValue;
};

class CNeoBooleanSelect : public CNeoTypeSelect {
 public:
  CNeoBooleanSelect(NeoTag tag, bool value) : CNeoTypeSelect(tag), fValue(value ? 1 : 0) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 13; }
  NeoTag typeTag() const override { return NeoTag4("bool"); }
  bool getValue() const { return fValue != 0; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  uint8_t fValue;
};

class CNeoFloatSelect : public CNeoTypeSelect {
 public:
  CNeoFloatSelect(NeoTag tag, float value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 16; }
  NeoTag typeTag() const override { return NeoTag4("sing"); }
  float getValue() const { return fValue; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  float fValue;
};

class CNeoDoubleSelect : public CNeoTypeSelect {
 public:
  CNeoDoubleSelect(NeoTag tag, double value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 20; }
  NeoTag typeTag() const override { return NeoTag4("doub"); }
  double getValue() const { return fValue; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  double fValue;
};

class CNeoLongDoubleSelect : public CNeoTypeSelect {
 public:
  CNeoLongDoubleSelect(NeoTag tag, long double value) : CNeoTypeSelect(tag), fValue(value) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 24; }
  NeoTag typeTag() const override { return NeoTag4("exte"); }
  long double getValue() const { return fValue; }

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  long double fValue;
};

// Flag bits beyond match anything.
constexpr uint8_t kNeoCaseSensitive = 0x02;   // 'csen'
constexpr uint8_t kNeoCaseBinding = 0x04;     // 'ccon'
constexpr uint8_t kNeoReorderAllowed = 0x08;  // 'opti'

class CNeoI18NStringSelect : public CNeoTypeSelect {
 public:
  explicit CNeoI18NStringSelect(NeoTag tag, const char* locale = nullptr, uint16_t charset = 0);
  bool caseSensitive() const { return fFlags & kNeoCaseSensitive; }
  void setCaseSensitive(bool on) { setFlag(kNeoCaseSensitive, on); }
  bool caseBinding() const { return fFlags & kNeoCaseBinding; }
  void setCaseBinding(bool on) { setFlag(kNeoCaseBinding, on); }
  const char* locale() const { return fLocale; }
  uint16_t charset() const { return fCharset; }
  bool hasLocale() const { return fHasLocale & 1; }

  // Collation-key comparison: negative, 0 or positive; a missing text is equal.
  int compareLocalized(const char* a, const char* b) const;

 protected:
  void writeFlags(CNeoStream* stream) override;
  void readFlags(CNeoStream* stream) override;
  void setFlag(uint8_t bit, bool on) { fFlags = static_cast<uint8_t>(on ? (fFlags | bit) : (fFlags & ~bit)); }
  const char* fLocale;
  uint16_t fCharset;
  uint8_t fHasLocale;
};

constexpr int kNeoNativeTextSize = 256;

// The key is held in a 256-byte buffer: a longer text keeps its first 255
// bytes and the terminator.
class CNeoNativeStringSelect : public CNeoI18NStringSelect {
 public:
  CNeoNativeStringSelect(NeoTag tag, const char* text, const char* locale = nullptr, uint16_t charset = 0);
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 268; }
  NeoTag typeTag() const override { return NeoTag4("TEXT"); }
  const char* getText() const { return fValue; }
  void setText(const char* text);

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  char fValue[kNeoNativeTextSize];
};

class CNeoNameSelect : public CNeoNativeStringSelect {
 public:
  explicit CNeoNameSelect(const char* text) : CNeoNativeStringSelect(NeoTag4("name"), text) {}
};

class CNeoStringSelect : public CNeoI18NStringSelect {
 public:
  CNeoStringSelect(NeoTag tag, const char* text, const char* locale = nullptr, uint16_t charset = 0);
  ~CNeoStringSelect() override;
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override;
  NeoTag typeTag() const override { return NeoTag4("text"); }
  const char* getText() const { return fValue; }
  void setText(const char* text);

 protected:
  void writeValue(CNeoStream* stream) override;
  void readValue(CNeoStream* stream) override;
  char* fValue = nullptr;
};

class CNeoPersist;

class CNeoObjectSelect : public CNeoSelect {
 public:
  explicit CNeoObjectSelect(CNeoPersist* object);
  ~CNeoObjectSelect() override;
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 9; }
  CNeoPersist* getObject() const { return fObject; }
  void setObject(CNeoPersist* object);

 private:
  CNeoPersist* fObject = nullptr;
};

class CNeoClassSelect : public CNeoSelect {
 public:
  CNeoClassSelect(int32_t classID, bool deep) : CNeoSelect(NeoTag4("scls")), fClassID(classID), fDeep(deep) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int32_t storedSize(const CNeoFormat*) const override { return 9; }
  int32_t classID() const { return fClassID; }
  void setClassID(int32_t classID) { fClassID = classID; }
  bool deep() const { return fDeep != 0; }

 private:
  int32_t fClassID;
  int32_t fDeep;
};

constexpr int kNeoMaxChildSelects = 4;

class CNeoComplexSelect : public CNeoSelect {
 public:
  CNeoComplexSelect(NeoTag tag, CNeoSelect* first);
  ~CNeoComplexSelect() override;
  CNeoSelect* keySelect() override;
  int32_t storedSize(const CNeoFormat* format) const override;
  NeoTag typeTag() const override { return fTag; }
  // Stored as the type tag, 2 and the type tag, a list of the children, then
  // the reorder flag.
  void readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) override;
  void writeTo(CNeoStream* stream, NeoTag elementTag) override;
  // Inserts at position (-1 or past the end: last); false when full.
  bool appendChild(CNeoSelect* select, int16_t position = -1);
  CNeoSelect* removeChild(int16_t position = -1);
  void removeAllChildren();
  void swapChildren(int16_t i, int16_t j);
  int16_t childCount() const { return fCount; }
  CNeoSelect* childAt(int16_t i) const { return i >= 0 && i < fCount ? fChildren[i] : nullptr; }
  bool reorderAllowed() const { return fFlags & kNeoReorderAllowed; }
  void setReorderAllowed(bool on) {
    fFlags = static_cast<uint8_t>(on ? (fFlags | kNeoReorderAllowed) : (fFlags & ~kNeoReorderAllowed));
  }

 protected:
  int16_t fCount = 0;
  CNeoSelect* fChildren[kNeoMaxChildSelects] = {};
};

class CNeoOrSelect : public CNeoComplexSelect {
 public:
  explicit CNeoOrSelect(CNeoSelect* first = nullptr) : CNeoComplexSelect(NeoTag4("OR  "), first) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
};

class CNeoAndSelect : public CNeoComplexSelect {
 public:
  explicit CNeoAndSelect(CNeoSelect* first = nullptr) : CNeoComplexSelect(NeoTag4("AND "), first) {}
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
  int16_t keyCount() const { return fKeyCount; }
  void setKeyCount(int16_t n) { fKeyCount = n; }

 protected:
  int16_t fKeyCount = 0;
};

class CNeoRangeSelect : public CNeoAndSelect {
 public:
  CNeoRangeSelect(CNeoSelect* low, CNeoSelect* high);
  // A range stores its two bounds only; it reads back as the and-select the
  // registry makes for 'rang'.
  NeoTag typeTag() const override { return NeoTag4("rang"); }
  void readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) override;
  void writeTo(CNeoStream* stream, NeoTag elementTag) override;
};

// Whether an and-select fits an index whose key tags are given (ended by
// 'null'): leading children are brought into key order when reordering is
// allowed, and the key count is set to the children placed.
bool NeoReorderAndSelect(NeoTag request, CNeoSelect* select, const NeoTag* keyTags);

// Registry of the select classes a stream can rebuild, searched by type tag
// or by class name.
typedef CNeoSelect* (*NeoSelectFactory)();
class CNeoMetaSelect : public CNeoMetaBase {
 public:
  CNeoMetaSelect(NeoTag tag, NeoTag parentTag, const char* name, NeoSelectFactory factory);
  CNeoMetaBase* metaForID(int32_t classID) const override;
  CNeoMetaBase* parentMeta(int16_t index) const override;
  NeoTag tag() const { return static_cast<NeoTag>(fClassID); }
  NeoSelectFactory selectFactory() const { return fSelectFactory; }
  void setSelectFactory(NeoSelectFactory factory) { fSelectFactory = factory; }
  CNeoMetaSelect* next() const { return fNext; }

 private:
  friend struct NeoMetaSelectRing;
  NeoSelectFactory fSelectFactory;
  CNeoMetaSelect* fNext = nullptr;
};

CNeoMetaSelect* NeoFindMetaSelect(NeoTag tag);
CNeoMetaSelect* NeoFindMetaSelect(const char* className);
// Drops every select class record, factories given later included; the
// kit's own records come back with the next look-up.
void NeoUnregisterSelectClasses();
