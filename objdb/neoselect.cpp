// The match protocol of selects.
#include "objdb/neoselect.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "charset/cscollate.h"
#include "objdb/neofail.h"
#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neopersist.h"
#include "objdb/neostream.h"

CNeoSelect::CNeoSelect(NeoTag tag) : fTag(tag) {}

int16_t CNeoSelect::answer(int16_t raw, int16_t* order) const {
  if (matchesAnything()) raw = kNeoSatisfied;
  int16_t result;
  if (fOperator & static_cast<uint32_t>(raw)) result = kNeoSatisfied;
  else if (fOperator & 2) result = raw;
  else if (fOperator & 1) result = kNeoBefore;
  else result = kNeoAfter;
  if (order) *order = result;
  return result;
}

void CNeoSelect::readFrom(CNeoStream*, NeoTag tag, uint32_t op, NeoTag) {
  fTag = tag;
  fOperator = op;
}

void CNeoSelect::writeTo(CNeoStream*, NeoTag) {}

// The header's boolean says the value is absent: an operator of 7 writes it
// true as well, so the value is left out then too, or the reader (which
// skips the value when the boolean is true) would lose its place.
void CNeoTypeSelect::writeTo(CNeoStream* stream, NeoTag elementTag) {
  stream->writeSelectHeader(static_cast<int32_t>(typeTag()), this, elementTag);
  writeFlags(stream);
  if (!matchesAnything() && fOperator != 7) writeValue(stream);
  stream->endList();
}

void CNeoTypeSelect::readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) {
  CNeoSelect::readFrom(stream, tag, op, elementTag);
  const bool any = stream->readBoolean(NeoTag4("mach"));
  setMatchesAnything(any);
  readFlags(stream);
  if (!any) readValue(stream);
}

bool NeoSelectTargetValue(void* target, int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (!target) return false;
  if (index < 0) return static_cast<CNeoPersist*>(target)->valueByTag(tag, type, out);
  return static_cast<CNeoNode*>(target)->valueOfEntry(index, tag, type, out);
}

namespace {
template <class T>
int16_t rawCompare(T entry, T key) {
  return entry < key ? 1 : (entry == key ? 2 : 4);
}
}  // namespace

int16_t CNeoLongSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  int32_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("long"), &v);
  return answer(rawCompare(v, fValue), order);
}

void CNeoLongSelect::writeValue(CNeoStream* stream) { stream->writeLong(fValue, NeoTag4("obj2")); }
void CNeoLongSelect::readValue(CNeoStream* stream) { fValue = stream->readLong(NeoTag4("obj2")); }

int16_t CNeoUnsignedLongSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  uint32_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("ulng"), &v);
  return answer(rawCompare(v, fValue), order);
}

void CNeoUnsignedLongSelect::writeValue(CNeoStream* stream) { stream->writeULong(fValue, NeoTag4("obj2")); }
void CNeoUnsignedLongSelect::readValue(CNeoStream* stream) { fValue = stream->readULong(NeoTag4("obj2")); }

// --- text buffers ---

void NeoFillText(void* out, const char* text) {
  if (!out) return;
  uint32_t capacity = 32;
  char* dest = static_cast<char*>(out);
  uint32_t head[3];
  std::memcpy(head, out, sizeof head);
  if (head[0] == kNeoTextBufferMagic && head[2] == kNeoTextBufferGuard) {
    capacity = head[1];
    if (capacity <= 3) capacity = 4;
    if (capacity > 1024) capacity = 256;
    dest += sizeof head;
  }
  const size_t n = text ? std::min<size_t>(std::strlen(text), capacity - 1) : 0;
  if (n) std::memcpy(dest, text, n);
  dest[n] = '\0';
}

// --- numeric selects ---

namespace {
alignas(CNeoIDSelect) unsigned char gIDSelectSlot[sizeof(CNeoIDSelect)];
std::atomic<bool> gIDSelectLent{false};
}  // namespace

void* CNeoIDSelect::operator new(std::size_t size) {
  bool expected = false;
  if (size == sizeof(CNeoIDSelect) && gIDSelectLent.compare_exchange_strong(expected, true)) return gIDSelectSlot;
  return ::operator new(size);
}

void CNeoIDSelect::operator delete(void* p) {
  if (p == gIDSelectSlot) gIDSelectLent.store(false);
  else ::operator delete(p);
}

const void* NeoStaticIDSelectSlot() { return gIDSelectSlot; }
bool NeoStaticIDSelectLent() { return gIDSelectLent.load(); }

void CNeoShortSelect::writeValue(CNeoStream* stream) { stream->writeShort(fValue, NeoTag4("obj2")); }
void CNeoShortSelect::readValue(CNeoStream* stream) { fValue = stream->readShort(NeoTag4("obj2")); }
void CNeoBooleanSelect::writeValue(CNeoStream* stream) { stream->writeBoolean(fValue != 0, NeoTag4("obj2")); }
void CNeoBooleanSelect::readValue(CNeoStream* stream) { fValue = stream->readBoolean(NeoTag4("obj2")) ? 1 : 0; }
void CNeoFloatSelect::writeValue(CNeoStream* stream) { stream->writeFloat(&fValue, NeoTag4("obj2")); }
void CNeoFloatSelect::readValue(CNeoStream* stream) { fValue = stream->readFloat(NeoTag4("obj2")); }
void CNeoDoubleSelect::writeValue(CNeoStream* stream) { stream->writeDouble(&fValue, NeoTag4("obj2")); }
void CNeoDoubleSelect::readValue(CNeoStream* stream) { fValue = stream->readDouble(NeoTag4("obj2")); }
void CNeoLongDoubleSelect::writeValue(CNeoStream* stream) { stream->writeExtended(&fValue, NeoTag4("obj2")); }
void CNeoLongDoubleSelect::readValue(CNeoStream* stream) { fValue = stream->readExtended(NeoTag4("obj2")); }

int16_t CNeoIDSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  int32_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("long"), &v);
  return answer(rawCompare(static_cast<uint32_t>(v), fValue), order);
}

int16_t CNeoShortSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  int16_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("shor"), &v);
  return answer(rawCompare(v, fValue), order);
}

int16_t CNeoBooleanSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  uint8_t v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("bool"), &v);
  v = v ? 1 : 0;
  const int16_t result = v == fValue ? kNeoSatisfied : (v > fValue ? kNeoAfter : kNeoBefore);
  if (order) *order = result;
  return result;
}

namespace {
template <class T>
int16_t rawFloat(T entry, T key) {
  if (entry < key) return 1;
  if (entry > key) return 4;
  return 2;
}
}  // namespace

int16_t CNeoFloatSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  float v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("sing"), &v);
  return answer(rawFloat(v, fValue), order);
}

int16_t CNeoDoubleSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  double v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("doub"), &v);
  return answer(rawFloat(v, fValue), order);
}

int16_t CNeoLongDoubleSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  long double v = 0;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("exte"), &v);
  return answer(rawFloat(v, fValue), order);
}

// --- strings ---

void CNeoI18NStringSelect::writeFlags(CNeoStream* stream) {
  stream->writeBoolean(caseSensitive(), NeoTag4("csen"));
  stream->writeBoolean(caseBinding(), NeoTag4("ccon"));
}

void CNeoI18NStringSelect::readFlags(CNeoStream* stream) {
  setCaseSensitive(stream->readBoolean(NeoTag4("csen")));
  setCaseBinding(stream->readBoolean(NeoTag4("ccon")));
}

void CNeoNativeStringSelect::writeValue(CNeoStream* stream) {
  stream->writePString(fValue, kNeoNativeTextSize, NeoTag4("obj2"));
}

void CNeoNativeStringSelect::readValue(CNeoStream* stream) {
  stream->readPString(fValue, kNeoNativeTextSize, NeoTag4("obj2"));
}

// The whole text: its length as a long, then its bytes.
void CNeoStringSelect::writeValue(CNeoStream* stream) {
  const uint32_t n = fValue ? static_cast<uint32_t>(std::strlen(fValue)) : 0;
  stream->writeULong(n, NeoTag4("obj2"));
  if (n) stream->writeChars(fValue, n, NeoTag4("obj2"));
}

void CNeoStringSelect::readValue(CNeoStream* stream) {
  const uint32_t n = stream->readULong(NeoTag4("obj2"));
  std::free(fValue);
  fValue = nullptr;
  if (!n) return;
  // A length the stream cannot hold is damage, not a reason to allocate.
  if (stream->getLength() && n > stream->getLength()) {
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  fValue = static_cast<char*>(std::malloc(n + 1));
  if (!fValue) {
    NeoFailNil(nullptr);
    return;
  }
  stream->readChunk(fValue, n, NeoTag4("obj2"));
  fValue[n] = '\0';
  if (!*fValue) {
    std::free(fValue);
    fValue = nullptr;
  }
}

CNeoI18NStringSelect::CNeoI18NStringSelect(NeoTag tag, const char* locale, uint16_t charset)
    : CNeoTypeSelect(tag), fLocale(locale), fCharset(charset), fHasLocale(locale && *locale ? 1 : 0) {
  fFlags |= kNeoCaseSensitive;
}

int CNeoI18NStringSelect::compareLocalized(const char* a, const char* b) const {
  if (!a || !b) return 0;
  char* ca = strdup(a);
  char* cb = strdup(b);
  int result = 0;
  if (ca && cb) {
    if (!caseSensitive() && (fCharset & 0x700) == 0) {
      for (char* p = ca; *p; ++p) *p = static_cast<char>(I18N_ToLowerByte(fCharset, static_cast<unsigned char>(*p)));
      for (char* p = cb; *p; ++p) *p = static_cast<char>(I18N_ToLowerByte(fCharset, static_cast<unsigned char>(*p)));
    }
    char* ka = I18N_CollationKey(ca, fCharset, fLocale);
    char* kb = I18N_CollationKey(cb, fCharset, fLocale);
    if (ka && kb) result = I18N_CompareCollationKeys(ka, kb);
    std::free(ka);
    std::free(kb);
  }
  std::free(ca);
  std::free(cb);
  return result;
}

namespace {
int16_t rawFromCompare(int c) { return c < 0 ? 1 : (c == 0 ? 2 : 4); }

// Bytes below 0x80 compare in lower case, the others as they are.
int foldCompare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char p = *x, q = *y;
    if (p < 0x80) p = static_cast<unsigned char>(std::tolower(p));
    if (q < 0x80) q = static_cast<unsigned char>(std::tolower(q));
    if (p != q) return p < q ? -1 : 1;
    if (!p) return 0;
  }
}
}  // namespace

CNeoNativeStringSelect::CNeoNativeStringSelect(NeoTag tag, const char* text, const char* locale, uint16_t charset)
    : CNeoI18NStringSelect(tag, locale, charset) {
  setText(text);
}

void CNeoNativeStringSelect::setText(const char* text) {
  const size_t n = text ? std::min<size_t>(std::strlen(text), kNeoNativeTextSize - 1) : 0;
  if (n) std::memcpy(fValue, text, n);
  fValue[n] = '\0';
}

int16_t CNeoNativeStringSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  NeoTextBuffer<512> buffer;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("TEXT"), &buffer);
  int c;
  if (hasLocale()) c = compareLocalized(buffer.text, fValue);
  else if (caseSensitive()) c = std::strcmp(buffer.text, fValue);
  else c = strcasecmp(buffer.text, fValue);
  return answer(rawFromCompare(c), order);
}

CNeoStringSelect::CNeoStringSelect(NeoTag tag, const char* text, const char* locale, uint16_t charset)
    : CNeoI18NStringSelect(tag, locale, charset) {
  setText(text);
}

CNeoStringSelect::~CNeoStringSelect() { std::free(fValue); }

void CNeoStringSelect::setText(const char* text) {
  std::free(fValue);
  fValue = nullptr;
  if (text && *text) {
    fValue = strdup(text);
    if (!fValue) NeoFailNil(nullptr);
  }
}

int32_t CNeoStringSelect::storedSize(const CNeoFormat*) const {
  return 12 + (fValue ? static_cast<int32_t>(std::strlen(fValue)) : 0);
}

int16_t CNeoStringSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  const char* text = nullptr;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("strp"), &text);
  const bool entryEmpty = !text || !*text;
  int16_t raw;
  if (!fValue) raw = entryEmpty ? 2 : 4;
  else if (entryEmpty) raw = 1;
  else if (hasLocale()) raw = rawFromCompare(compareLocalized(text, fValue));
  else if (caseSensitive()) raw = rawFromCompare(std::strcmp(text, fValue));
  else raw = rawFromCompare(foldCompare(text, fValue));
  return answer(raw, order);
}

// --- objects and classes ---

CNeoObjectSelect::CNeoObjectSelect(CNeoPersist* object) : CNeoSelect(NeoTag4("sobj")) { setObject(object); }

CNeoObjectSelect::~CNeoObjectSelect() {
  if (fObject) fObject->release();
}

void CNeoObjectSelect::setObject(CNeoPersist* object) {
  if (object) object->addRef();
  if (fObject) fObject->release();
  fObject = object;
}

int16_t CNeoObjectSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  CNeoPersist* entry = index < 0 ? static_cast<CNeoPersist*>(target)
                                 : (target ? static_cast<CNeoNode*>(target)->objectAt(index) : nullptr);
  int16_t raw;
  if (matchesAnything() || entry == fObject) raw = 2;
  else raw = std::less<const void*>()(entry, fObject) ? 1 : 4;
  return answer(raw, order);
}

int16_t CNeoClassSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  int16_t result = 0;
  if (matchesAnything()) {
    result = kNeoSatisfied;
  } else {
    CNeoPersist* entry = index < 0 ? static_cast<CNeoPersist*>(target)
                                   : (target ? static_cast<CNeoNode*>(target)->objectAt(index) : nullptr);
    if (entry) {
      const int32_t id = entry->classNumber();
      if (id == fClassID) {
        result = kNeoSatisfied;
      } else if (fDeep) {
        const CNeoMetaClass* meta = CNeoMetaClass::forClassID(id);
        if (meta && meta->isSubclassOf(fClassID)) result = kNeoSatisfied;
      }
    }
  }
  if (order) *order = result;
  return result;
}

// --- compounds ---

CNeoComplexSelect::CNeoComplexSelect(NeoTag tag, CNeoSelect* first) : CNeoSelect(tag) {
  fFlags |= kNeoReorderAllowed;
  if (first) appendChild(first);
}

CNeoComplexSelect::~CNeoComplexSelect() { removeAllChildren(); }

CNeoSelect* CNeoComplexSelect::keySelect() { return fCount ? fChildren[0]->keySelect() : this; }

int32_t CNeoComplexSelect::storedSize(const CNeoFormat* format) const {
  int32_t size = 15;
  for (int16_t i = 0; i < fCount; ++i) size += fChildren[i]->storedSize(format);
  return size;
}

bool CNeoComplexSelect::appendChild(CNeoSelect* select, int16_t position) {
  if (!select || fCount >= kNeoMaxChildSelects) return false;
  if (position < 0 || position > fCount) position = fCount;
  for (int16_t i = fCount; i > position; --i) fChildren[i] = fChildren[i - 1];
  fChildren[position] = select;
  ++fCount;
  return true;
}

CNeoSelect* CNeoComplexSelect::removeChild(int16_t position) {
  if (fCount == 0) return nullptr;
  if (position < 0 || position >= fCount) position = static_cast<int16_t>(fCount - 1);
  CNeoSelect* child = fChildren[position];
  for (int16_t i = position; i + 1 < fCount; ++i) fChildren[i] = fChildren[i + 1];
  fChildren[--fCount] = nullptr;
  return child;
}

void CNeoComplexSelect::removeAllChildren() {
  for (int16_t i = 0; i < fCount; ++i) delete fChildren[i];
  fCount = 0;
}

void CNeoComplexSelect::swapChildren(int16_t i, int16_t j) {
  if (i >= 0 && j >= 0 && i < fCount && j < fCount) std::swap(fChildren[i], fChildren[j]);
}

int16_t CNeoOrSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  int16_t code = kNeoAfter, firstOrder = kNeoAfter;
  for (int16_t i = 0; i < fCount; ++i) {
    int16_t o = 0;
    code = fChildren[i]->matchEntry(target, index, &o);
    if (i == 0) firstOrder = o;
    if (code == kNeoSatisfied) break;
  }
  int16_t ignored = 0;
  const int16_t result = answer(code, &ignored);
  if (order) *order = firstOrder;
  return result;
}

int16_t CNeoAndSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  const int16_t keys = fKeyCount ? fKeyCount : 1;
  int16_t firstOther = kNeoSatisfied, keyOrder = kNeoAfter;
  for (int16_t i = 0; i < fCount; ++i) {
    int16_t o = 0;
    const int16_t code = fChildren[i]->matchEntry(target, index, &o);
    if (i < keys) keyOrder = o;
    // A class select's 0 (not of the class) is a refusal too.
    if (code != kNeoSatisfied) {
      firstOther = code;
      break;
    }
  }
  int16_t ignored = 0;
  const int16_t result = answer(firstOther, &ignored);
  if (order) *order = keyOrder;
  return result;
}

void CNeoComplexSelect::writeTo(CNeoStream* stream, NeoTag elementTag) {
  stream->writeLongTriple(static_cast<int32_t>(fTag));
  stream->beginList(elementTag);
  for (int16_t i = 0; i < fCount; ++i) fChildren[i]->writeTo(stream, kNeoNullTag);
  stream->endList();
  stream->writeBoolean(reorderAllowed(), NeoTag4("opti"));
}

void CNeoComplexSelect::readFrom(CNeoStream* stream, NeoTag tag, uint32_t op, NeoTag elementTag) {
  CNeoSelect::readFrom(stream, tag, op, elementTag);
  removeAllChildren();
  // Taken before the children are read: their own lists count up the level.
  const int16_t n = stream->listTag() == NeoTag4("list") ? stream->listCount() : 1;
  for (int16_t i = 0; i < n; ++i) {
    CNeoSelect* child = stream->readSelect(kNeoNullTag);
    if (child && !appendChild(child)) delete child;
  }
  setReorderAllowed(stream->readBoolean(NeoTag4("opti")));
}

void CNeoRangeSelect::writeTo(CNeoStream* stream, NeoTag) { stream->writeSelectPair(childAt(0), childAt(1)); }

void CNeoRangeSelect::readFrom(CNeoStream* stream, NeoTag, uint32_t, NeoTag) { stream->endReadObject(); }

CNeoRangeSelect::CNeoRangeSelect(CNeoSelect* low, CNeoSelect* high) : CNeoAndSelect(low) {
  if (low) low->setOperator(6);
  if (high) {
    high->setOperator(3);
    appendChild(high);
  }
}

namespace {
bool fitsTag(CNeoSelect* child, NeoTag tag, const NeoTag* keyTags) {
  if (child->getTag() == tag) return true;
  if (child->getTag() == NeoTag4("AND ")) return NeoReorderAndSelect(kNeoRequestServes, child, keyTags);
  return false;
}
}  // namespace

bool NeoReorderAndSelect(NeoTag, CNeoSelect* select, const NeoTag* keyTags) {
  if (!select || select->getTag() != NeoTag4("AND ") || !keyTags) return false;
  auto* andSelect = static_cast<CNeoAndSelect*>(select);
  int16_t position = 0;
  for (const NeoTag* tag = keyTags; *tag != kNeoNullTag && position < andSelect->childCount(); ++tag) {
    const int16_t before = position;
    for (int16_t i = position; i < andSelect->childCount(); ++i) {
      // Every child on this key joins the key part (a range's bounds both
      // limit an ordered scan), not only the first.
      if (fitsTag(andSelect->childAt(i), *tag, keyTags)) {
        if (i != position) {
          if (!andSelect->reorderAllowed()) break;
          andSelect->swapChildren(i, position);
        }
        ++position;
      } else if (!andSelect->reorderAllowed()) {
        break;
      }
    }
    if (position == before) break;
    andSelect->setKeyCount(position);
  }
  return position > 0;
}

// --- the registry of stored select classes ---

CNeoMetaSelect::CNeoMetaSelect(NeoTag tag, NeoTag parentTag, const char* name, NeoSelectFactory factory)
    : CNeoMetaBase(static_cast<int32_t>(tag), static_cast<int32_t>(parentTag), name, nullptr),
      fSelectFactory(factory) {}

CNeoMetaBase* CNeoMetaSelect::metaForID(int32_t classID) const {
  return NeoFindMetaSelect(static_cast<NeoTag>(classID));
}

CNeoMetaBase* CNeoMetaSelect::parentMeta(int16_t index) const {
  const int32_t parent = parentID(index);
  return parent ? NeoFindMetaSelect(static_cast<NeoTag>(parent)) : nullptr;
}

namespace {
template <class T>
CNeoSelect* makeTyped() {
  return new T(kNeoNullTag, 0);
}
CNeoSelect* makeOr() { return new CNeoOrSelect(); }
CNeoSelect* makeAnd() { return new CNeoAndSelect(); }
CNeoSelect* makeClass() { return new CNeoClassSelect(0, false); }
CNeoSelect* makeNative() { return new CNeoNativeStringSelect(kNeoNullTag, ""); }
CNeoSelect* makeString() { return new CNeoStringSelect(kNeoNullTag, nullptr); }
}  // namespace

// A ring of records filled once, in this order; deleted at exit.
struct NeoMetaSelectRing {
  std::unique_ptr<CNeoMetaSelect> head;
  CNeoMetaSelect* last = nullptr;
  void add(NeoTag tag, NeoTag parent, const char* name, NeoSelectFactory factory) {
    auto* record = new CNeoMetaSelect(tag, parent, name, factory);
    if (!head) {
      head.reset(record);
    } else {
      last->fNext = record;
    }
    last = record;
    record->fNext = head.get();
  }
  NeoMetaSelectRing() { fill(); }
  void fill() {
    add(NeoTag4("OR  "), 0, "CNeoOrSelect", makeOr);
    add(NeoTag4("AND "), 0, "CNeoAndSelect", makeAnd);
    add(NeoTag4("rang"), 0, "CNeoRangeSelect", makeAnd);
    add(NeoTag4("scls"), 0, "CNeoClassSelect", makeClass);
    add(NeoTag4("styp"), 0, "CNeoTypeSelect", nullptr);
    add(NeoTag4("bool"), NeoTag4("styp"), "CNeoBooleanSelect", makeTyped<CNeoBooleanSelect>);
    add(NeoTag4("doub"), NeoTag4("styp"), "CNeoDoubleSelect", makeTyped<CNeoDoubleSelect>);
    add(NeoTag4("sing"), NeoTag4("styp"), "CNeoFloatSelect", makeTyped<CNeoFloatSelect>);
    add(NeoTag4("long"), NeoTag4("styp"), "CNeoLongSelect", makeTyped<CNeoLongSelect>);
    add(NeoTag4("exte"), NeoTag4("styp"), "CNeoLongDoubleSelect", makeTyped<CNeoLongDoubleSelect>);
    add(NeoTag4("TEXT"), NeoTag4("styp"), "CNeoNativeStringSelect", makeNative);
    add(NeoTag4("shor"), NeoTag4("styp"), "CNeoShortSelect", makeTyped<CNeoShortSelect>);
    add(NeoTag4("ID  "), NeoTag4("ulng"), "CNeoIDSelect", makeTyped<CNeoUnsignedLongSelect>);
    add(NeoTag4("ulng"), NeoTag4("styp"), "CNeoUnsignedLongSelect", makeTyped<CNeoUnsignedLongSelect>);
    add(NeoTag4("text"), NeoTag4("styp"), "CNeoStringSelect", makeString);
  }
  ~NeoMetaSelectRing() { clear(); }
  void clear() {
    if (!head) return;
    CNeoMetaSelect* p = head->fNext;
    while (p != head.get()) {
      CNeoMetaSelect* next = p->fNext;
      delete p;
      p = next;
    }
    head.reset();
    last = nullptr;
  }
};

static NeoMetaSelectRing& metaSelectRing() {
  static NeoMetaSelectRing ring;
  if (!ring.head) ring.fill();
  return ring;
}

void NeoUnregisterSelectClasses() { metaSelectRing().clear(); }

CNeoMetaSelect* NeoFindMetaSelect(NeoTag tag) {
  CNeoMetaSelect* head = metaSelectRing().head.get();
  CNeoMetaSelect* p = head;
  do {
    if (p->tag() == tag) return p;
    p = p->next();
  } while (p != head);
  return nullptr;
}

CNeoMetaSelect* NeoFindMetaSelect(const char* className) {
  if (!className) return nullptr;
  CNeoMetaSelect* head = metaSelectRing().head.get();
  CNeoMetaSelect* p = head;
  do {
    if (std::strcmp(p->name(), className) == 0) return p;
    p = p->next();
  } while (p != head);
  return nullptr;
}

void NeoRegisterSelectFactory(NeoTag tag, NeoSelectFactory factory) {
  if (CNeoMetaSelect* record = NeoFindMetaSelect(tag)) record->setSelectFactory(factory);
  else metaSelectRing().add(tag, 0, "", factory);
}

NeoSelectFactory NeoFindSelectFactory(NeoTag tag) {
  CNeoMetaSelect* record = NeoFindMetaSelect(tag);
  return record ? record->selectFactory() : nullptr;
}
