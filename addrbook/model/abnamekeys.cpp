// Two-part name keys, the begins-with select, the name index leaves, their
// key hooks and the compound selects over them.
#include "addrbook/model/abnamekeys.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neometaclass.h"
#include "objdb/neostream.h"

// Packs a person's names into fixed-size keys, keeps those keys in index leaves and builds the
// selects that search them. An insert reads the names from an object, cuts them and stores them
// beside its id; later value requests are answered from that stored copy, and only objectAt goes
// back to the object. The key hooks read and cut names through the same helpers as the inserts, so
// the select built for an object agrees with the entry stored for it. Registration ties each class
// number to its factory and hook.
void AB_MakeTwoPartKey(char* key, const char* first, const char* second) {
  if (!first) first = "";
  if (!second) second = "";
  std::size_t a = std::strlen(first), b = std::strlen(second);
  // The copies below leave out the terminators, so this fill supplies both NULs as well as the
  // zero tail.
  std::memset(key, 0, AB_kTwoPartKeySize);
  if (a + b + 2 > AB_kTwoPartKeySize) {
    if (a > 34) a = 34;
    if (b > 34) b = 34;
    // Room for text is 34 bytes, 36 less two NULs. Lengths 10 and 30 become 10 and 24; 30 and 5
    // become 29 and 5; 30 and 20 become 22 and 12.
    if (a < 22) b = 34 - a;
    else if (b < 12) a = 34 - b;
    else a = 22, b = 12;
  }
  std::memcpy(key, first, a);
  std::memcpy(key + a + 1, second, b);
}

// Needs a key built by AB_MakeTwoPartKey, since the scan for the first NUL has no bound. With a
// first part of 34 characters the result is the last byte of the key, an empty text.
const char* AB_SecondKeyPart(const char* key) { return key + std::strlen(key) + 1; }

// Gets a raw outcome of 1 (value sorts before the text), 2 (match) or 4 (after), which answer()
// then turns into the result and the order.
int16_t CNeoSubStringSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  const char* value = nullptr;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("strp"), &value);
  const char* text = getText();
  int16_t raw;
  if (matchesAnything()) {
    raw = 2;
  } else if (value && text) {
    // Only the first n bytes count: with the text "Smith", "Smithson" gives 2, "Smart" gives 1 and
    // "Snow" gives 4.
    std::size_t n = std::strlen(text);
    int c;
    // The collation compares whole strings, so the value is first cut to a terminated copy of n
    // bytes.
    if (hasLocale()) c = compareLocalized(std::string(value).substr(0, n).c_str(), text);
    else if (caseSensitive()) c = std::strncmp(value, text, n);
    else c = strncasecmp(value, text, n);
    raw = c < 0 ? 1 : (c == 0 ? 2 : 4);
  } else if (!text) {
    // Without a text, a missing or empty value matches and any other value sorts after it.
    raw = value && *value ? 4 : 2;
  } else {
    // A missing value counts as empty: it sorts before a non-empty text and matches an empty one.
    raw = *text ? 1 : 2;
  }
  return answer(raw, order);
}

// --- index leaves ---

namespace {

constexpr NeoTag kKeyTag = NeoTag4("key ");
constexpr NeoTag kCn = NeoTag4("cn  ");

// Both four-byte integer types get the bits unchanged; other types are converted from a signed
// long.
bool AnswerNumber(uint32_t value, NeoTag type, void* out) {
  if (type == kNeoTypeLong || type == NeoTag4("ulng")) {
    std::memcpy(out, &value, sizeof value);
    return true;
  }
  int32_t v = static_cast<int32_t>(value);
  return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
}

// For a text buffer, room limits both the scan and the copy, so out needs space for room bytes
// including the NUL.
bool AnswerText(const char* text, std::size_t room, NeoTag type, void* out) {
  // This hands out a pointer into the caller's text, not a copy; for a leaf it points into the
  // entry itself and must not outlive it or be freed.
  if (type == kNeoTypeStrPtr) {
    *static_cast<const char**>(out) = text;
    return true;
  }
  if (type == kNeoTypeText) {
    auto* to = static_cast<char*>(out);
    std::size_t n = strnlen(text, room - 1);
    std::memcpy(to, text, n);
    to[n] = '\0';
    return true;
  }
  if (type == kNeoTypeName) {
    NeoFillText(out, text);
    return true;
  }
  return NeoCoerceValue(text, kNeoTypeText, out, type) == 0;
}

// The second part of a stored key; a damaged first part without its NUL
// leaves none rather than one that runs into the next entry.
const char* SecondPart(const char* key) {
  std::size_t a = strnlen(key, AB_kTwoPartKeySize);
  // A first part of 34 characters still leaves the final byte as an empty second part; at 35 or
  // more nothing is left inside the key.
  return a + 1 < AB_kTwoPartKeySize ? key + a + 1 : "";
}

// A name part read as the address book's key reads it: into a 256-byte
// buffer, then cut to 35 characters.
// An entry without the field (a list has no names) keys as empty: without a
// key it could never be found again to leave the index.
void ReadPart(CNeoPersist* object, NeoTag tag, std::string* out) {
  NeoTextBuffer<256> buffer;
  if (!object->valueByTag(tag, kNeoTypeName, &buffer)) buffer.text[0] = '\0';
  // Packing may cut further: a 35-character part with an empty partner is stored as 34 characters.
  out->assign(buffer.text, strnlen(buffer.text, 35));
}

// The full name as a plain buffer gets it (30 characters), cut at 31.
void ReadFullName(CNeoPersist* object, char* name32) {
  char buffer[256] = {};
  // The result is not checked because the buffer starts zeroed, so an object without the field
  // gets an empty name.
  object->valueByTag(kCn, kNeoTypeText, buffer);
  // Caps the length at 31, so the copy into the 32 bytes of name32 always keeps a terminating NUL.
  buffer[31] = '\0';
  std::memset(name32, 0, 32);
  std::memcpy(name32, buffer, std::strlen(buffer));
}

// The lookup depends on the current database and current indexed class, which must be set for this
// index beforehand. The pointer returned is borrowed, so callers must not release it; it is null
// when the lookup finds nothing.
CNeoPersist* EntryObject(uint32_t id) {
  CNeoPersist* object = NeoLookupObject(NeoCurrentDatabase(), NeoCurrentIndexedClass, id, true);
  if (object) object->release();  // the class table keeps it; no reference of our own
  return object;
}

// Returns its argument so that a select can be adjusted inside a constructor's initializer list.
CNeoStringSelect* NoCase(CNeoStringSelect* s) {
  s->setCaseSensitive(false);
  return s;
}

// The children must be appended in the order the leaf sorts by, because reordering is switched off
// here; keys is the number of those children.
template <class Select>
Select* Keyed(Select* s, int16_t keys) {
  s->setReorderAllowed(false);
  s->setKeyCount(keys);
  return s;
}

}  // namespace

CNeoCellNode::CNeoCellNode(uint8_t count, CNeoNode* parent, NeoID id) : CNeoNode(count, true, parent) { fID = id; }

// Counts the full capacity at 40 bytes an entry, whatever fCount is, so the size does not change
// as entries come and go.
int32_t CNeoCellNode::storedSize(const CNeoFormat* format) const {
  return CNeoNode::storedSize(format) + kNeoNodeCapacity * static_cast<int32_t>(sizeof(Entry));
}

// The base part comes first because the loop depends on fCount. Id and key must be read in the
// order writeFields writes them.
void CNeoCellNode::readFields(CNeoStream* stream, NeoTag tag) {
  readNodeBase(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    fEntries[i].id = stream->readULong(kNeoIDTag);
    stream->readChunk(fEntries[i].key, AB_kTwoPartKeySize, kKeyTag);
    // Forces an end on a damaged key, so that text reads stop inside this entry.
    fEntries[i].key[AB_kTwoPartKeySize - 1] = '\0';
  }
}

void CNeoCellNode::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    stream->writeULong(fEntries[i].id, kNeoIDTag);
    stream->writeChunk(fEntries[i].key, AB_kTwoPartKeySize, kKeyTag);
  }
}

// The tags come from virtual methods, so a last-first leaf answers its family name from the first
// part without an override of this method. Tags the entry does not hold go to the base class.
bool CNeoCellNode::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  const Entry& e = fEntries[index];
  if (tag == kNeoIDTag) return AnswerNumber(e.id, type, out);
  if (tag == firstTag()) return AnswerText(e.key, AB_kTwoPartKeySize, type, out);
  if (tag == secondTag()) return AnswerText(SecondPart(e.key), AB_kTwoPartKeySize, type, out);
  return CNeoNode::valueOfEntry(index, tag, type, out);
}

CNeoPersist* CNeoCellNode::objectAt(int16_t index) {
  return index >= 0 && index < fCount ? EntryObject(fEntries[index].id) : nullptr;
}

// Builds the entry from the object's present names, using the same reading and packing as
// CellHook; a difference between the two would leave the entry unfindable by its key.
CNeoNode* CNeoCellNode::insertObjectAt(int16_t index, CNeoPersist* object) {
  Entry e{};
  e.id = object->getID();
  std::string first, second;
  ReadPart(object, firstTag(), &first);
  ReadPart(object, secondTag(), &second);
  AB_MakeTwoPartKey(e.key, first.c_str(), second.c_str());
  NeoNodeContext context;
  // classNumber() is virtual: this sets 98 for a last-first leaf and 97 otherwise, before the
  // insert runs.
  NeoCurrentIndexClass = classNumber();
  return insertEntry(index, &e);
}

CNeoTypeNameIndex::CNeoTypeNameIndex(uint8_t count, CNeoNode* parent, NeoID id) : CNeoNode(count, true, parent) {
  fID = id;
}

// Reserves space for a full leaf here too, not just for the entries in use.
int32_t CNeoTypeNameIndex::storedSize(const CNeoFormat* format) const {
  return CNeoNode::storedSize(format) + kNeoNodeCapacity * static_cast<int32_t>(sizeof(Entry));
}

void CNeoTypeNameIndex::readFields(CNeoStream* stream, NeoTag tag) {
  readNodeBase(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    fEntries[i].id = stream->readULong(kNeoIDTag);
    fEntries[i].classId = stream->readULong(AB_kClassIdTag);
    stream->readChunk(fEntries[i].name, 32, kKeyTag);
    // Keeps a damaged name from running on into the next entry's id.
    fEntries[i].name[31] = '\0';
  }
}

void CNeoTypeNameIndex::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    stream->writeULong(fEntries[i].id, kNeoIDTag);
    stream->writeULong(fEntries[i].classId, AB_kClassIdTag);
    stream->writeChunk(fEntries[i].name, 32, kKeyTag);
  }
}

bool CNeoTypeNameIndex::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  const Entry& e = fEntries[index];
  if (tag == kNeoIDTag) return AnswerNumber(e.id, type, out);
  if (tag == AB_kClassIdTag) return AnswerNumber(e.classId, type, out);
  if (tag == kCn) return AnswerText(e.name, 32, type, out);
  return CNeoNode::valueOfEntry(index, tag, type, out);
}

CNeoPersist* CNeoTypeNameIndex::objectAt(int16_t index) {
  return index >= 0 && index < fCount ? EntryObject(fEntries[index].id) : nullptr;
}

// Takes the class from the object itself and the name through ReadFullName, as
// AB_TypeNameIndexHook does, so that entry and key agree.
CNeoNode* CNeoTypeNameIndex::insertObjectAt(int16_t index, CNeoPersist* object) {
  Entry e{};
  e.id = object->getID();
  e.classId = static_cast<uint32_t>(object->classNumber());
  ReadFullName(object, e.name);
  NeoNodeContext context;
  NeoCurrentIndexClass = AB_kTypeNameIndexClass;
  return insertEntry(index, &e);
}

// --- selects ---

CNeoFullCellSelect::CNeoFullCellSelect(NeoTag firstTag, const char* first, NeoTag secondTag, const char* second,
                                       const char* locale, uint16_t charset)
    : CNeoAndSelect(NoCase(new CNeoStringSelect(firstTag, first, locale, charset))) {
  // There is no id child, so several entries with the same two names can all match.
  appendChild(NoCase(new CNeoStringSelect(secondTag, second, locale, charset)));
  Keyed(this, 2);
}

CNeoCellConcatSelect::CNeoCellConcatSelect(NeoTag firstTag, const char* first, NeoTag secondTag, const char* second,
                                           NeoID id, const char* locale, uint16_t charset)
    : CNeoAndSelect(NoCase(new CNeoStringSelect(firstTag, first, locale, charset))) {
  appendChild(NoCase(new CNeoStringSelect(secondTag, second, locale, charset)));
  // The id comes last as a tie-breaker, which gives entries with equal names distinct positions in
  // the tree.
  appendChild(new CNeoIDSelect(id));
  Keyed(this, 3);
  setOrdersTree(true);
}

CNeoCellSubSelect::CNeoCellSubSelect(NeoTag firstTag, const char* first, NeoTag secondTag, const char* second,
                                     const char* locale, uint16_t charset)
    : CNeoAndSelect(new CNeoSubStringSelect(firstTag, first, locale, charset)) {
  // Both parts match by their beginnings. NoCase is not needed, as the begins-with select turns
  // case off in its own constructor.
  appendChild(new CNeoSubStringSelect(secondTag, second, locale, charset));
  Keyed(this, 2);
}

CNeoTypeNameSelect::CNeoTypeNameSelect(uint32_t classId, const char* text)
    : CNeoAndSelect(new CNeoUnsignedLongSelect(AB_kClassIdTag, classId)) {
  appendChild(NoCase(new CNeoStringSelect(kCn, text)));
  Keyed(this, 2);
}

// The class must match exactly; only the name is matched by its beginning.
CNeoTypeNameSubSelect::CNeoTypeNameSubSelect(uint32_t classId, const char* text)
    : CNeoAndSelect(new CNeoUnsignedLongSelect(AB_kClassIdTag, classId)) {
  appendChild(new CNeoSubStringSelect(kCn, text));
  Keyed(this, 2);
}

CNeoTypeNameConcatSelect::CNeoTypeNameConcatSelect(uint32_t classId, const char* text, NeoID id)
    : CNeoAndSelect(new CNeoUnsignedLongSelect(AB_kClassIdTag, classId)) {
  appendChild(NoCase(new CNeoStringSelect(kCn, text)));
  // Separates entries of one class that share a full name, as the id does in CNeoCellConcatSelect.
  appendChild(new CNeoIDSelect(id));
  Keyed(this, 3);
  setOrdersTree(true);
}

// --- key hooks ---

namespace {

// Answers two requests: a key request returns a new select that passes to the caller, and a serves
// request returns 1 or 0. Any other request gets 0.
uintptr_t CellHook(NeoTag request, void* argument, NeoTag firstTag, NeoTag secondTag) {
  if (request == kNeoRequestKey) {
    auto* object = static_cast<CNeoPersist*>(argument);
    std::string first, second;
    if (!object) return 0;
    ReadPart(object, firstTag, &first);
    ReadPart(object, secondTag, &second);
    char key[AB_kTwoPartKeySize];
    // Packing first cuts the names exactly as the stored entry has them; a select on the uncut
    // names could miss a long one.
    AB_MakeTwoPartKey(key, first.c_str(), second.c_str());
    const char* locale = object->hasLocale() ? object->locale() : nullptr;
    CNeoSelect* s = new CNeoCellConcatSelect(firstTag, key, secondTag, AB_SecondKeyPart(key), object->getID(), locale,
                                             locale ? object->charset() : 0);
    return reinterpret_cast<uintptr_t>(s);
  }
  if (request == kNeoRequestServes) {
    auto* select = static_cast<CNeoSelect*>(argument);
    // No select at all, or one on the current key tag, is accepted without looking further.
    if (!select || select->getTag() == NeoCurrentKeyTag) return 1;
    // Lists the tags in the index's sort order, ended by the null tag, for the compound select to
    // be arranged by.
    const NeoTag tags[] = {NeoCurrentKeyTag, firstTag, secondTag, kNeoIDTag, kNeoNullTag};
    return NeoReorderAndSelect(kNeoRequestServes, select, tags) ? 1 : 0;
  }
  return 0;
}

// CNeoFirstLastIndex overrides nothing: it relies on its base class for number 97 and for the
// given-name-first tags.
CNeoPersist* MakeFirstLast() { return new CNeoFirstLastIndex(0, nullptr, AB_kFirstLastIndexClass); }
CNeoPersist* MakeLastFirst() { return new CNeoLastFirstIndex(0, nullptr, AB_kLastFirstIndexClass); }
CNeoPersist* MakeTypeName() { return new CNeoTypeNameIndex(0, nullptr, AB_kTypeNameIndexClass); }

}  // namespace

uintptr_t AB_FirstLastIndexHook(NeoTag request, void* argument, uint32_t, uint32_t) {
  return CellHook(request, argument, NeoTag4("givn"), NeoTag4("sn  "));
}

// Swaps the two tags; the order must agree with firstTag() and secondTag() of CNeoLastFirstIndex.
uintptr_t AB_LastFirstIndexHook(NeoTag request, void* argument, uint32_t, uint32_t) {
  return CellHook(request, argument, NeoTag4("sn  "), NeoTag4("givn"));
}

// Works like CellHook for class, full name and id, but passes no locale to the select.
uintptr_t AB_TypeNameIndexHook(NeoTag request, void* argument, uint32_t, uint32_t) {
  if (request == kNeoRequestKey) {
    auto* object = static_cast<CNeoPersist*>(argument);
    if (!object) return 0;
    char name[32];
    ReadFullName(object, name);
    CNeoSelect* s = new CNeoTypeNameConcatSelect(static_cast<uint32_t>(object->classNumber()), name, object->getID());
    return reinterpret_cast<uintptr_t>(s);
  }
  if (request == kNeoRequestServes) {
    auto* select = static_cast<CNeoSelect*>(argument);
    // A select on the class alone is served, since the class is the leading part of this index's
    // order.
    if (!select || select->getTag() == AB_kClassIdTag) return 1;
    const NeoTag tags[] = {AB_kClassIdTag, kCn, kNeoIDTag, kNeoNullTag};
    return NeoReorderAndSelect(kNeoRequestServes, select, tags) ? 1 : 0;
  }
  return 0;
}

// Each class is tested on its own, so repeated calls do no harm and one class already present does
// not hold back the others.
void AB_RegisterNameIndexClasses() {
  if (!CNeoMetaClass::isRegistered(AB_kFirstLastIndexClass))
    new CNeoMetaClass(AB_kFirstLastIndexClass, 0, "CNeoFirstLastIndex", MakeFirstLast, AB_FirstLastIndexHook);
  if (!CNeoMetaClass::isRegistered(AB_kLastFirstIndexClass))
    new CNeoMetaClass(AB_kLastFirstIndexClass, 0, "CNeoLastFirstIndex", MakeLastFirst, AB_LastFirstIndexHook);
  if (!CNeoMetaClass::isRegistered(AB_kTypeNameIndexClass))
    new CNeoMetaClass(AB_kTypeNameIndexClass, 0, "CNeoTypeNameIndex", MakeTypeName, AB_TypeNameIndexHook);
}
