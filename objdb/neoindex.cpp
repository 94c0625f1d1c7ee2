// Id index, id list and typed key index leaves.
#include "objdb/neoindex.h"

#include <cstring>
#include <type_traits>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neosearchkey.h"
#include "objdb/neostream.h"

namespace {

bool OldFormat(const CNeoFormat* format) { return format && format->kitFormat() <= 512; }
bool Versions(const CNeoFormat* format) { return !format || format->storesVersions(); }

// Node base record: 8 bytes with versions, 4 without.
int32_t NodeBase(const CNeoFormat* format) { return Versions(format) ? 8 : 4; }

bool AnswerID(uint32_t id, NeoTag type, void* out) {
  int32_t value = static_cast<int32_t>(id);
  if (type == kNeoTypeLong) {
    *static_cast<int32_t*>(out) = value;
    return true;
  }
  return NeoCoerceValue(&value, kNeoTypeLong, out, type) == 0;
}

}  // namespace

// --- CNeoIDIndex ---

CNeoIDIndex::CNeoIDIndex(uint8_t count, CNeoNode* parent, NeoID id) : CNeoNode(count, true, parent) { fID = id; }

namespace {
// Both the object's class and the tree's learn what it answers, so that a
// tree holding objects of two sizes is never taken as plain.
void NotePlainSize(CNeoPersist* object) {
  const uint32_t size = object->plainSize();
  const int32_t own = object->classNumber();
  if (CNeoMetaClass* meta = CNeoMetaClass::forClassID(own)) meta->notePlainSize(size);
  if (NeoCurrentIndexedClass != own)
    if (CNeoMetaClass* meta = CNeoMetaClass::forClassID(NeoCurrentIndexedClass)) meta->notePlainSize(size);
}
}  // namespace

static_assert(sizeof(CNeoIDIndex) <= kNeoPrefetchedNodeBytes);

void CNeoIDIndex::prefetchHeld() const {
  // Objects dropped unread need no lines.
  if (neo_detail::gDroppingPlainSize) return;
  for (int16_t i = 0; i < fCount; ++i) __builtin_prefetch(fEntries[i].object, 1);
}

CNeoIDIndex::~CNeoIDIndex() {
  NeoArena* const dropping = neo_detail::gDroppingArena;
  // A closing database's plain class with none of its objects held twice:
  // every object here is held by this leaf alone and goes with its slab
  // unread; one whose slab is of another size is not of the tree's size and
  // goes the usual way below.
  if (const uint32_t plain = neo_detail::gDroppingPlainSize; dropping && plain && fCount > 0) {
    static_assert(std::is_standard_layout_v<NeoIDIndexEntry>);
    if (NeoArenaDropEach(dropping, plain, reinterpret_cast<void**>(&fEntries[0].object), sizeof(NeoIDIndexEntry),
                         static_cast<std::size_t>(fCount)) == static_cast<std::size_t>(fCount))
      return;
  }
  // Dropping a whole tree touches every object once: asking for them all
  // first lets their loads overlap instead of waiting on each in turn.
  for (int16_t i = 0; i < fCount; ++i)
    if (fEntries[i].object) __builtin_prefetch(fEntries[i].object, 1);
  for (int16_t i = 0; i < fCount; ++i)
    if (CNeoPersist* object = fEntries[i].object) {
      fEntries[i].object = nullptr;
      // Held by this leaf alone: it goes now, as its release would make it
      // go, without the detour through its parent (this leaf).
      if (object->getRefCnt() == 1) {
        // A plain object of a database that goes is counted dead with its
        // slab, unwritten; one in a record of changes is forgotten there.
        if (dropping && !object->fLaundry.isSet()) {
          const uint32_t size = object->plainSize();
          if (size && NeoArenaDrop(dropping, object, size)) continue;
        }
        object->setRefCnt(0);
        object->setParent(nullptr);
        delete object;
      } else {
        object->setParent(nullptr);
        object->release();
      }
    }
}

int32_t CNeoIDIndex::storedSize(const CNeoFormat* format) const {
  return NodeBase(format) + kNeoNodeCapacity * (OldFormat(format) ? 12 : 8);
}

void CNeoIDIndex::readFields(CNeoStream* stream, NeoTag tag) {
  readNodeBase(stream, tag);
  const bool old = OldFormat(stream->inputFormat());
  for (int16_t i = 0; i < fCount; ++i) {
    fEntries[i].mark = stream->readLong(NeoTag4("mark"));
    fEntries[i].id = stream->readULong(kNeoIDTag);
    if (old) stream->readULong(NeoTag4("pad "));
    fEntries[i].object = nullptr;
  }
}

void CNeoIDIndex::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  const bool old = OldFormat(stream->outputFormat());
  // A container stream takes the bytes whatever their tags: the entries go
  // in one piece instead of a call per number.
  if (stream->isContainer()) {
    uint8_t bytes[kNeoNodeCapacity * 12];
    uint8_t* p = bytes;
    for (int16_t i = 0; i < fCount; ++i, p += old ? 12 : 8) {
      NeoPutBE32(p, static_cast<uint32_t>(fEntries[i].mark));
      NeoPutBE32(p + 4, fEntries[i].id);
      if (old) NeoPutBE32(p + 8, 0);
    }
    stream->writeChunk(bytes, static_cast<uint32_t>(p - bytes), kNeoIDTag);
    return;
  }
  for (int16_t i = 0; i < fCount; ++i) {
    stream->writeLong(fEntries[i].mark, NeoTag4("mark"));
    stream->writeULong(fEntries[i].id, kNeoIDTag);
    if (old) stream->writeULong(0, NeoTag4("pad "));
  }
}

bool CNeoIDIndex::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  if (tag == kNeoIDTag) return AnswerID(fEntries[index].id, type, out);
  return CNeoNode::valueOfEntry(index, tag, type, out);
}

CNeoPersist* CNeoIDIndex::objectAt(int16_t index) {
  if (index < 0 || index >= fCount) return nullptr;
  const NeoIDIndexEntry e = fEntries[index];
  if (e.object) return e.object;
  // A sibling being made holds room for entries not yet moved in.
  if (e.id == 0) return nullptr;
  // Making the object allocates, and an allocation may purge this leaf.
  NeoHold hold(this);
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(NeoCurrentIndexedClass);
  CNeoPersist* object = meta && meta->factory() ? meta->factory()() : nullptr;
  NeoFailNil(object);
  if (!object) return nullptr;
  CNeoDatabase* db = NeoCurrentDatabase();
  object->setMark(e.mark);
  object->setID(e.id);
  NeoTry([&] { object->readFields(db->fileStream(), kNeoObjectTag); },
         [&] {
           object->setParent(nullptr);
           object->release();
         });
  object->setID(e.id);
  object->setParent(this);
  object->setChangeKind(kNeoUnchanged);
  NotePlainSize(object);
  fEntries[index].object = object;
  return object;
}

CNeoNode* CNeoIDIndex::insertObjectAt(int16_t index, CNeoPersist* object) {
  if (getMark() && !object->getMark()) object->reserveSpace();
  NeoIDIndexEntry e{object->getMark(), object->getID(), object};
  NotePlainSize(object);
  object->addRef();
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoIDIndexClass;
  return insertEntry(index, &e);
}

int16_t CNeoIDIndex::indexOfChild(const CNeoPersist* object) const {
  for (int16_t i = 0; i < fCount; ++i)
    if (fEntries[i].object == object) return i;
  return -1;
}

void CNeoIDIndex::detachAt(int16_t index) {
  if (index < 0 || index >= fCount) return;
  if (CNeoPersist* object = fEntries[index].object) {
    if (object->getParent() == this) object->setParent(nullptr);
    fEntries[index].object = nullptr;
  }
}

void CNeoIDIndex::entryPlaced(int16_t index) {
  if (CNeoPersist* object = fEntries[index].object) object->setParent(this);
}

void CNeoIDIndex::reserveSpace() {
  CNeoNode::reserveSpace();
  for (int16_t i = 0; i < fCount; ++i) {
    CNeoPersist* object = objectAt(i);
    if (!object) continue;
    NeoHold hold(object);
    if (!object->getMark()) object->reserveSpace();
    fEntries[i].mark = object->getMark();
  }
}

void CNeoIDIndex::releaseSpace() {
  for (int16_t i = 0; i < fCount; ++i) {
    CNeoPersist* object = objectAt(i);
    if (!object) continue;
    NeoHold hold(object);
    if (object->getMark()) object->releaseSpace();
    fEntries[i].mark = 0;
  }
  CNeoNode::releaseSpace();
}

bool CNeoIDIndex::revertFromFile() {
  for (int16_t i = 0; i < fCount; ++i)
    if (CNeoPersist* object = fEntries[i].object) {
      fEntries[i].object = nullptr;
      object->setParent(nullptr);
      object->release();
    }
  return CNeoNode::revertFromFile();
}

bool CNeoIDIndex::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool moved = false;
  if (recursive && NeoObjectVisits::on()) {
    // Most of the objects are clean and only looked at: their loads overlap.
    for (int16_t i = 0; i < fCount; ++i) __builtin_prefetch(fEntries[i].object);
    for (int16_t i = 0; i < fCount; ++i) {
      CNeoPersist* object = force ? objectAt(i) : fEntries[i].object;
      if (!object) continue;
      NeoHold hold(object);
      if (object->writeIfDirty(stream, force, relocate, recursive) && object->getMark() != fEntries[i].mark) {
        fEntries[i].mark = object->getMark();
        markChanged();
        moved = true;
      }
    }
  }
  return CNeoNode::writeIfDirty(stream, force, relocate, recursive) || moved;
}

NeoMark CNeoIDIndex::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  // Held so that a purge while objects load cannot drop the new marks.
  NeoHold self(this);
  // Objects of a class this program cannot make are never read by it
  // either: they stay where they are.
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(NeoCurrentIndexedClass);
  const bool loadable = meta && meta->factory();
  bool moved = false;
  for (int16_t i = 0; loadable && i < fCount; ++i) {
    CNeoPersist* object = objectAt(i);
    if (!object) continue;
    NeoHold hold(object);
    if (NeoMark m = object->resizeForFormat(oldFormat, newFormat)) {
      fEntries[i].mark = static_cast<int32_t>(m);
      moved = true;
    }
  }
  if (moved) markChanged();
  return CNeoNode::resizeForFormat(oldFormat, newFormat);
}

bool CNeoIDIndex::purge(int32_t* amount) {
  if (isBusy()) return false;
  if (fCount == 0) return CNeoNode::purge(amount);
  int16_t purged = 0;
  int16_t i = fPurgeCursor < fCount ? fPurgeCursor : 0;
  for (int16_t n = 0; n < fCount; ++n, i = static_cast<int16_t>((i + 1) % fCount)) {
    CNeoPersist* object = fEntries[i].object;
    if (object && object->canDropFromMemory()) {
      object->setParent(nullptr);
      if (object->purge(amount)) {
        fEntries[i].object = nullptr;
        object = nullptr;
      } else {
        object->setParent(this);
      }
    }
    if (!object) ++purged;
    if (*amount <= 0) {
      fPurgeCursor = static_cast<uint8_t>(i);
      return false;
    }
  }
  fPurgeCursor = static_cast<uint8_t>(i);
  if (purged == fCount) return CNeoNode::purge(amount);
  return false;
}

// --- CNeoIDList ---

CNeoIDList::CNeoIDList(uint8_t count, CNeoNode* parent, NeoID id) : CNeoNode(count, true, parent) { fID = id; }

int32_t CNeoIDList::storedSize(const CNeoFormat* format) const { return NodeBase(format) + kNeoNodeCapacity * 4; }

void CNeoIDList::readFields(CNeoStream* stream, NeoTag tag) {
  readNodeBase(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) fIDs[i] = stream->readULong(kNeoIDTag);
}

void CNeoIDList::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) stream->writeULong(fIDs[i], kNeoIDTag);
}

bool CNeoIDList::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  if (tag == kNeoIDTag) return AnswerID(fIDs[index], type, out);
  return CNeoNode::valueOfEntry(index, tag, type, out);
}

CNeoPersist* CNeoIDList::objectAt(int16_t index) {
  if (index < 0 || index >= fCount) return nullptr;
  CNeoPersist* object = NeoLookupObject(NeoCurrentDatabase(), NeoCurrentIndexedClass, fIDs[index], true);
  // The id index keeps the object cached.
  if (object) object->release();
  return object;
}

CNeoNode* CNeoIDList::insertObjectAt(int16_t index, CNeoPersist* object) {
  const uint32_t id = object->getID();
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoIDListClass;
  return insertEntry(index, &id);
}

// --- typed indexes ---

namespace {

template <class K>
struct KeyOps;

template <>
struct KeyOps<int32_t> {
  static constexpr NeoTag kType = NeoTag4("long");
  static void read(CNeoStream* s, int32_t* k) { *k = s->readLong(NeoTag4("key ")); }
  static void write(CNeoStream* s, const int32_t& k) { s->writeLong(k, NeoTag4("key ")); }
  static int32_t fileSize() { return 4; }
  static bool answer(const int32_t& k, NeoTag type, void* out) {
    if (type == kType) {
      std::memcpy(out, &k, sizeof k);
      return true;
    }
    return NeoCoerceValue(&k, kType, out, type) == 0;
  }
  static bool fromObject(CNeoPersist* o, NeoTag tag, int32_t* k) { return o->valueByTag(tag, kType, k); }
  static CNeoSelect* select(NeoTag tag, const int32_t& k, bool, const CNeoPersist*) {
    return new CNeoLongSelect(tag, k);
  }
};

template <>
struct KeyOps<uint32_t> {
  static constexpr NeoTag kType = NeoTag4("ulng");
  static void read(CNeoStream* s, uint32_t* k) { *k = s->readULong(NeoTag4("key ")); }
  static void write(CNeoStream* s, const uint32_t& k) { s->writeULong(k, NeoTag4("key ")); }
  static int32_t fileSize() { return 4; }
  static bool answer(const uint32_t& k, NeoTag type, void* out) {
    if (type == kType) {
      std::memcpy(out, &k, sizeof k);
      return true;
    }
    return NeoCoerceValue(&k, kType, out, type) == 0;
  }
  static bool fromObject(CNeoPersist* o, NeoTag tag, uint32_t* k) { return o->valueByTag(tag, kType, k); }
  static CNeoSelect* select(NeoTag tag, const uint32_t& k, bool, const CNeoPersist*) {
    return new CNeoUnsignedLongSelect(tag, k);
  }
};

template <>
struct KeyOps<float> {
  static constexpr NeoTag kType = NeoTag4("sing");
  static void read(CNeoStream* s, float* k) { *k = s->readFloat(NeoTag4("key ")); }
  static void write(CNeoStream* s, const float& k) { s->writeFloat(&k, NeoTag4("key ")); }
  static int32_t fileSize() { return 4; }
  static bool answer(const float& k, NeoTag type, void* out) {
    if (type == kType) {
      std::memcpy(out, &k, sizeof k);
      return true;
    }
    return NeoCoerceValue(&k, kType, out, type) == 0;
  }
  static bool fromObject(CNeoPersist* o, NeoTag tag, float* k) { return o->valueByTag(tag, kType, k); }
  static CNeoSelect* select(NeoTag tag, const float& k, bool, const CNeoPersist*) {
    return new CNeoFloatSelect(tag, k);
  }
};

template <>
struct KeyOps<double> {
  static constexpr NeoTag kType = NeoTag4("doub");
  static void read(CNeoStream* s, double* k) { *k = s->readDouble(NeoTag4("key ")); }
  static void write(CNeoStream* s, const double& k) { s->writeDouble(&k, NeoTag4("key ")); }
  static int32_t fileSize() { return 8; }
  static bool answer(const double& k, NeoTag type, void* out) {
    if (type == kType) {
      std::memcpy(out, &k, sizeof k);
      return true;
    }
    return NeoCoerceValue(&k, kType, out, type) == 0;
  }
  static bool fromObject(CNeoPersist* o, NeoTag tag, double* k) { return o->valueByTag(tag, kType, k); }
  static CNeoSelect* select(NeoTag tag, const double& k, bool, const CNeoPersist*) {
    return new CNeoDoubleSelect(tag, k);
  }
};

template <>
struct KeyOps<NeoNativeText> {
  [[maybe_unused]] static constexpr NeoTag kType = NeoTag4("TEXT");
  static void read(CNeoStream* s, NeoNativeText* k) { s->readPString(k->text, 256, NeoTag4("key ")); }
  static void write(CNeoStream* s, const NeoNativeText& k) { s->writePString(k.text, 256, NeoTag4("key ")); }
  static int32_t fileSize() { return 256; }
  static bool answer(const NeoNativeText& k, NeoTag type, void* out) {
    if (type == kNeoTypeName) {
      NeoFillText(out, k.text);
      return true;
    }
    if (type == kNeoTypeStrPtr) {
      *static_cast<const char**>(out) = k.text;
      return true;
    }
    return NeoCoerceValue(k.text, kNeoTypeText, out, type) == 0;
  }
  static bool fromObject(CNeoPersist* o, NeoTag tag, NeoNativeText* k) {
    NeoTextBuffer<256> buffer;
    if (!o->valueByTag(tag, kNeoTypeName, &buffer)) return false;
    std::memcpy(k->text, buffer.text, sizeof k->text);
    k->text[255] = '\0';
    return true;
  }
  // Keys compare the way the object's own texts do: in its locale and charset.
  static CNeoSelect* select(NeoTag tag, const NeoNativeText& k, bool caseSensitive, const CNeoPersist* o) {
    auto* s = new CNeoNativeStringSelect(tag, k.text, o->hasLocale() ? o->locale() : nullptr, o->charset());
    s->setCaseSensitive(caseSensitive);
    s->setCaseBinding(true);
    return s;
  }
};

template <>
struct KeyOps<NeoShortText> {
  [[maybe_unused]] static constexpr NeoTag kType = NeoTag4("text");
  static void read(CNeoStream* s, NeoShortText* k) {
    s->readChunk(k->text, 32, NeoTag4("key "));
    k->text[31] = '\0';
  }
  static void write(CNeoStream* s, const NeoShortText& k) { s->writeChunk(k.text, 32, NeoTag4("key ")); }
  static int32_t fileSize() { return 32; }
  static bool answer(const NeoShortText& k, NeoTag type, void* out) {
    if (type == kNeoTypeStrPtr) {
      *static_cast<const char**>(out) = k.text;
      return true;
    }
    if (type == kNeoTypeName || type == kNeoTypeText) {
      NeoFillText(out, k.text);
      return true;
    }
    return false;
  }
  static bool fromObject(CNeoPersist* o, NeoTag tag, NeoShortText* k) {
    std::memset(k->text, 0, sizeof k->text);
    const char* text = nullptr;
    if (o->valueByTag(tag, kNeoTypeStrPtr, &text)) {
      if (text) std::strncpy(k->text, text, 31);
      return true;
    }
    NeoTextBuffer<32> buffer;
    if (!o->valueByTag(tag, kNeoTypeName, &buffer)) return false;
    std::memcpy(k->text, buffer.text, 31);
    return true;
  }
  static CNeoSelect* select(NeoTag tag, const NeoShortText& k, bool caseSensitive, const CNeoPersist* o) {
    auto* s = new CNeoStringSelect(tag, k.text, o->hasLocale() ? o->locale() : nullptr, o->charset());
    s->setCaseSensitive(caseSensitive);
    s->setCaseBinding(true);
    return s;
  }
};

bool CaseSensitiveClass(int32_t classID) {
  return classID != kNeoCIStringIndexClass && classID != kNeoCINativeStringIndexClass;
}

bool IsStringClass(int32_t classID) {
  return classID == kNeoStringIndexClass || classID == kNeoCIStringIndexClass ||
         classID == kNeoNativeStringIndexClass || classID == kNeoCINativeStringIndexClass;
}

}  // namespace

template <class Traits>
CNeoTypedIndex<Traits>::CNeoTypedIndex(uint8_t count, CNeoNode* parent, NeoID id) : CNeoNode(count, true, parent) {
  fID = id;
}

template <class Traits>
int32_t CNeoTypedIndex<Traits>::storedSize(const CNeoFormat* format) const {
  return NodeBase(format) + kNeoNodeCapacity * (4 + KeyOps<Key>::fileSize());
}

template <class Traits>
void CNeoTypedIndex<Traits>::readFields(CNeoStream* stream, NeoTag tag) {
  readNodeBase(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    fEntries[i].id = stream->readULong(kNeoIDTag);
    KeyOps<Key>::read(stream, &fEntries[i].key);
  }
}

template <class Traits>
void CNeoTypedIndex<Traits>::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  // Whole-word keys into a container stream: one piece, as the id index.
  if constexpr (std::is_same_v<Key, uint32_t> || std::is_same_v<Key, int32_t>) {
    if (stream->isContainer()) {
      uint8_t bytes[kNeoNodeCapacity * 8];
      uint8_t* p = bytes;
      for (int16_t i = 0; i < fCount; ++i, p += 8) {
        NeoPutBE32(p, fEntries[i].id);
        NeoPutBE32(p + 4, static_cast<uint32_t>(fEntries[i].key));
      }
      stream->writeChunk(bytes, static_cast<uint32_t>(p - bytes), kNeoIDTag);
      return;
    }
  }
  for (int16_t i = 0; i < fCount; ++i) {
    stream->writeULong(fEntries[i].id, kNeoIDTag);
    KeyOps<Key>::write(stream, fEntries[i].key);
  }
}

template <class Traits>
bool CNeoTypedIndex<Traits>::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  if (tag == kNeoIDTag) return AnswerID(fEntries[index].id, type, out);
  if (tag == NeoCurrentKeyTag) return KeyOps<Key>::answer(fEntries[index].key, type, out);
  return CNeoNode::valueOfEntry(index, tag, type, out);
}

template <class Traits>
CNeoPersist* CNeoTypedIndex<Traits>::objectAt(int16_t index) {
  if (index < 0 || index >= fCount) return nullptr;
  CNeoPersist* object = NeoLookupObject(NeoCurrentDatabase(), NeoCurrentIndexedClass, fEntries[index].id, true);
  if (object) object->release();
  return object;
}

template <class Traits>
CNeoNode* CNeoTypedIndex<Traits>::insertObjectAt(int16_t index, CNeoPersist* object) {
  Entry e{};
  e.id = object->getID();
  KeyOps<Key>::fromObject(object, NeoCurrentKeyTag, &e.key);
  NeoNodeContext context;
  NeoCurrentIndexClass = Traits::kClass;
  return insertEntry(index, &e);
}

template class CNeoTypedIndex<NeoLongKey>;
template class CNeoTypedIndex<NeoULongKey>;
template class CNeoTypedIndex<NeoFloatKey>;
template class CNeoTypedIndex<NeoDoubleKey>;
template class CNeoTypedIndex<NeoNativeStringKey>;
template class CNeoTypedIndex<NeoCINativeStringKey>;
template class CNeoTypedIndex<NeoStringKey>;
template class CNeoTypedIndex<NeoCIStringKey>;

// --- hooks ---

namespace {

uintptr_t ServesByID(CNeoSelect* select) {
  if (!select || select->getTag() == kNeoIDTag) return 1;
  const NeoTag tags[] = {kNeoIDTag, kNeoNullTag};
  return NeoReorderAndSelect(kNeoRequestServes, select, tags) ? 1 : 0;
}

template <class Traits>
uintptr_t TypedHook(NeoTag request, void* argument, uint32_t, uint32_t) {
  using Key = typename Traits::Key;
  const bool caseSensitive = CaseSensitiveClass(Traits::kClass);
  if (request == kNeoRequestKey) {
    auto* object = static_cast<CNeoPersist*>(argument);
    Key key{};
    if (!object || !KeyOps<Key>::fromObject(object, NeoCurrentKeyTag, &key)) return 0;
    auto* concat = new CNeoAndSelect(KeyOps<Key>::select(NeoCurrentKeyTag, key, caseSensitive, object));
    concat->appendChild(new CNeoIDSelect(object->getID()));
    concat->setKeyCount(2);
    concat->setReorderAllowed(false);
    concat->setOrdersTree(true);
    return reinterpret_cast<uintptr_t>(concat);
  }
  if (request == kNeoRequestServes) {
    auto* select = static_cast<CNeoSelect*>(argument);
    if (!select) return 1;
    if (select->getTag() == NeoCurrentKeyTag) {
      if (IsStringClass(Traits::kClass)) {
        auto* s = static_cast<CNeoI18NStringSelect*>(select);
        if (s->caseBinding()) return s->caseSensitive() == caseSensitive ? 1 : 0;
        s->setCaseSensitive(caseSensitive);
      }
      return 1;
    }
    const NeoTag tags[] = {NeoCurrentKeyTag, kNeoIDTag, kNeoNullTag};
    return NeoReorderAndSelect(kNeoRequestServes, select, tags) ? 1 : 0;
  }
  return 0;
}

template <class Traits>
CNeoPersist* MakeTyped() {
  return new CNeoTypedIndex<Traits>(0, nullptr, Traits::kClass);
}
CNeoPersist* MakeIDIndex() { return new CNeoIDIndex(0, nullptr, kNeoIDIndexClass); }
CNeoPersist* MakeIDList() { return new CNeoIDList(0, nullptr, kNeoIDListClass); }

}  // namespace

bool NeoSearchForInsert(CNeoNode* root, CNeoMetaClass* indexMeta, CNeoPersist* object, CNeoNode** node,
                        int16_t* index) {
  // A new object takes the highest id yet: its place in the id index is
  // after the last entry, found without a search of the tree.
  if (NeoCurrentIndexClass == kNeoIDIndexClass) {
    CNeoNode* last = root->lastLeaf();
    if (!last || last->classNumber() != kNeoIDIndexClass || last->count() == 0) return false;
    auto* leaf = static_cast<CNeoIDIndex*>(last);
    if (leaf->entry(static_cast<int16_t>(leaf->count() - 1)).id >= object->getID()) return false;
    *node = leaf;
    *index = leaf->count();
    return true;
  }
  // The unsigned-key indexes of summaries take most insertions: their key
  // select is made here on the stack, as the hook would make it on the heap.
  if (NeoCurrentIndexClass != kNeoULongIndexClass || !indexMeta || indexMeta->indexHook() != &TypedHook<NeoULongKey>)
    return false;
  uint32_t key = 0;
  if (!KeyOps<uint32_t>::fromObject(object, NeoCurrentKeyTag, &key)) return false;
  CNeoUnsignedLongSelect keySelect(NeoCurrentKeyTag, key);
  CNeoIDSelect idSelect(object->getID());
  CNeoAndSelect concat(&keySelect);
  concat.appendChild(&idSelect);
  concat.setKeyCount(2);
  concat.setReorderAllowed(false);
  concat.setOrdersTree(true);
  auto letGo = [&] {
    concat.removeChild();
    concat.removeChild();
  };
  int16_t order = 0, match = 0;
  NeoTry([&] { *node = root->searchKey(&concat, index, &order, &match); }, letGo);
  letGo();
  return true;
}

uintptr_t NeoIDIndexHook(NeoTag request, void* argument, uint32_t, uint32_t) {
  if (request == kNeoRequestKey) {
    auto* object = static_cast<CNeoPersist*>(argument);
    return object ? reinterpret_cast<uintptr_t>(new CNeoIDSelect(object->getID())) : 0;
  }
  if (request == kNeoRequestServes) return ServesByID(static_cast<CNeoSelect*>(argument));
  return 0;
}

NeoIndexHook NeoTypedIndexHook(int32_t indexClass) {
  switch (indexClass) {
    case kNeoIDIndexClass:
    case kNeoIDListClass: return NeoIDIndexHook;
    case kNeoLongIndexClass: return TypedHook<NeoLongKey>;
    case kNeoULongIndexClass: return TypedHook<NeoULongKey>;
    case kNeoFloatIndexClass: return TypedHook<NeoFloatKey>;
    case kNeoDoubleIndexClass: return TypedHook<NeoDoubleKey>;
    case kNeoNativeStringIndexClass: return TypedHook<NeoNativeStringKey>;
    case kNeoCINativeStringIndexClass: return TypedHook<NeoCINativeStringKey>;
    case kNeoStringIndexClass: return TypedHook<NeoStringKey>;
    case kNeoCIStringIndexClass: return TypedHook<NeoCIStringKey>;
    default: return nullptr;
  }
}

void NeoRegisterIndexClasses() {
  if (!CNeoMetaClass::isRegistered(kNeoIDIndexClass))
    new CNeoMetaClass(kNeoIDIndexClass, 0, "CNeoIDIndex", MakeIDIndex, NeoIDIndexHook);
  if (!CNeoMetaClass::isRegistered(kNeoIDListClass))
    new CNeoMetaClass(kNeoIDListClass, 0, "CNeoIDList", MakeIDList, NeoIDIndexHook);
  struct Entry {
    int32_t id;
    const char* name;
    NeoFactory factory;
  } const kinds[] = {
      {kNeoLongIndexClass, "CNeoLongIndex", MakeTyped<NeoLongKey>},
      {kNeoULongIndexClass, "CNeoULongIndex", MakeTyped<NeoULongKey>},
      {kNeoFloatIndexClass, "CNeoFloatIndex", MakeTyped<NeoFloatKey>},
      {kNeoDoubleIndexClass, "CNeoDoubleIndex", MakeTyped<NeoDoubleKey>},
      {kNeoNativeStringIndexClass, "CNeoNativeStringIndex", MakeTyped<NeoNativeStringKey>},
      {kNeoStringIndexClass, "CNeoStringIndex", MakeTyped<NeoStringKey>},
  };
  for (const Entry& k : kinds)
    if (!CNeoMetaClass::isRegistered(k.id)) new CNeoMetaClass(k.id, 0, k.name, k.factory, NeoTypedIndexHook(k.id));
}

void NeoRegisterCIStringIndex() {
  if (!CNeoMetaClass::isRegistered(kNeoCIStringIndexClass))
    new CNeoMetaClass(kNeoCIStringIndexClass, 0, "CNeoCIStringIndex", MakeTyped<NeoCIStringKey>,
                      NeoTypedIndexHook(kNeoCIStringIndexClass));
}

void NeoRegisterCINativeStringIndex() {
  if (!CNeoMetaClass::isRegistered(kNeoCINativeStringIndexClass))
    new CNeoMetaClass(kNeoCINativeStringIndexClass, 0, "CNeoCINativeStringIndex", MakeTyped<NeoCINativeStringKey>,
                      NeoTypedIndexHook(kNeoCINativeStringIndexClass));
}
