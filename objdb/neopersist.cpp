// The stored-object base: fields by tag, commit, space and memory relief.
#include "objdb/neopersist.h"

#include <cstring>
#include <ctime>

#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neofreespace.h"
#include "objdb/neolaundry.h"
#include "objdb/neometaclass.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"
#include "objdb/neotext.h"

namespace {
struct BaseTag {
  NeoTag tag;
  const char* name;
};
const BaseTag kBaseTags[14] = {
    {NeoTag4("ID  "), "fID"},        {NeoTag4(">Plf"), "fLeaf"},    {NeoTag4(">Prt"), "fRoot"},
    {NeoTag4(">Ptm"), "fTemporary"}, {NeoTag4(">Plo"), "fLocal"},   {NeoTag4(">Pbz"), "fBusy"},
    {NeoTag4(">Pb1"), "fBool1"},     {NeoTag4(">Pb2"), "fBool2"},   {NeoTag4(">Pb3"), "fBool3"},
    {NeoTag4(">Pdy"), "fDirty"},     {NeoTag4(">Pvr"), "fVersion"}, {NeoTag4("mark"), "fMark"},
    {NeoTag4(">Prc"), "fRefCnt"},    {NeoTag4(">Ppr"), "fParent"},
};
constexpr NeoTag kFlagWordTag = NeoTag4(">Pfl");
constexpr NeoTag kVersionTag = NeoTag4("vers");

bool storesVersions(const CNeoFormat* format) { return !format || format->storesVersions(); }

// Delivers a value of native type, converting when another type is asked.
template <class T>
bool deliver(T value, NeoTag native, NeoTag type, void* out) {
  if (type == native) {
    std::memcpy(out, &value, sizeof value);
    return true;
  }
  NeoCoerceValue(&value, native, out, type);
  return true;
}
}  // namespace

CNeoPersist::CNeoPersist() = default;

CNeoPersist::~CNeoPersist() {
  setRefCnt(0);
  if (fLaundry) fLaundry->forgetChange(this);
}

CNeoPersist* CNeoPersist::duplicate() {
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(classNumber());
  CNeoPersist* copy = meta && meta->factory() ? meta->factory()() : nullptr;
  NeoFailNil(copy);
  if (copy) copy->copyStateFrom(this);
  return copy;
}

int32_t CNeoPersist::storedSize(const CNeoFormat* format) const { return storesVersions(format) ? 6 : 2; }

NeoTag CNeoPersist::tagAt(int16_t* index) const {
  if (*index >= 0 && *index < 14) return kBaseTags[*index].tag;
  *index = static_cast<int16_t>(*index - 14);
  return kNeoNullTag;
}

bool CNeoPersist::tagName(NeoTag tag, char* name) const {
  for (const auto& t : kBaseTags) {
    if (t.tag == tag) {
      NeoCopyName(name, t.name);
      return true;
    }
  }
  return false;
}

CNeoSelect* CNeoPersist::indexKey() {
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(classNumber());
  if (!meta || meta->indexCount() == 0) return nullptr;
  CNeoMetaClass* indexMeta = CNeoMetaClass::forClassID(meta->index(0).indexClass);
  if (!indexMeta || !indexMeta->indexHook()) return nullptr;
  return reinterpret_cast<CNeoSelect*>(indexMeta->indexHook()(kNeoRequestKey, this, 0, 0));
}

bool CNeoPersist::valueByTag(NeoTag tag, NeoTag type, void* out) {
  switch (tag) {
    case NeoTag4("ID  "): return deliver<int32_t>(static_cast<int32_t>(fID), kNeoTypeLong, type, out);
    case NeoTag4(">Plf"): return deliver<uint8_t>(isLeaf(), kNeoTypeBool, type, out);
    case NeoTag4(">Prt"): return deliver<uint8_t>(isRoot(), kNeoTypeBool, type, out);
    case NeoTag4(">Ptm"): return deliver<uint8_t>(isTemporary(), kNeoTypeBool, type, out);
    case NeoTag4(">Plo"): return deliver<uint8_t>(isLocal(), kNeoTypeBool, type, out);
    case NeoTag4(">Pbz"): return deliver<uint8_t>(isBusy(), kNeoTypeBool, type, out);
    case NeoTag4(">Pb1"): return deliver<uint8_t>(getBool1(), kNeoTypeBool, type, out);
    case NeoTag4(">Pb2"): return deliver<uint8_t>(getBool2(), kNeoTypeBool, type, out);
    case NeoTag4(">Pb3"): return deliver<uint8_t>(getBool3(), kNeoTypeBool, type, out);
    case NeoTag4(">Pdy"): return deliver<int16_t>(changeKind(), kNeoTypeShort, type, out);
    case NeoTag4(">Pvr"): return deliver<int32_t>(fVersion, kNeoTypeLong, type, out);
    case NeoTag4("mark"): return deliver<int32_t>(fMark, kNeoTypeLong, type, out);
    case NeoTag4(">Prc"): return deliver<int16_t>(static_cast<int16_t>(fRefCnt), kNeoTypeShort, type, out);
    case NeoTag4(">Ppr"): return deliver<void*>(fParent, kNeoTypePtr, type, out);
    case kFlagWordTag: return deliver<int16_t>(static_cast<int16_t>(flagWord()), kNeoTypeShort, type, out);
    default: return false;
  }
}

bool CNeoPersist::assignByTag(NeoTag tag, NeoTag type, const void* in) {
  if (tag != kNeoIDTag) return false;
  uint32_t id = 0;
  if (type == kNeoTypeULong) std::memcpy(&id, in, sizeof id);
  else if (NeoCoerceValue(in, type, &id, kNeoTypeULong) != 0) return true;
  fID = id;
  noteChange(kNeoChanged);
  return true;
}

bool CNeoPersist::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool) {
  if (isBusy()) return false;
  if (fMark == 0 || (changeKind() == kNeoUnchanged && !force)) {
    setChangeKind(kNeoUnchanged);
    if (fMark == 0 || !force) return false;
  }
  CNeoDatabase* db = NeoCurrentDatabase();
  bool moved = false;
  if (relocate && db) {
    const int32_t size = storedSize(db->getOutputFormat());
    db->flush(false);
    NeoMark block = NeoTakeFreeSpace(size, static_cast<NeoMark>(fMark));
    if (block) {
      NeoHold hold(this);
      if (fMark) moveTo(block);
      else NeoQueueRelease(db, block, size);
      moved = true;
      if (fMark == 0) {
        setChangeKind(kNeoUnchanged);
        return true;
      }
    }
  }
  NeoPushBusy(this);
  NeoTry(
      [&] {
        if (force || changeKind() != kNeoUnchanged || moved) {
          const int32_t stamp = db ? db->versionStamp() : 0;
          if (stamp == -2) {
            int32_t now = static_cast<int32_t>(std::time(nullptr)) & ~0xF;
            if (now == (fVersion & ~0xF)) now |= 1;
            fVersion = now;
          } else if (stamp == -1) {
            ++fVersion;
          } else if (stamp != 0) {
            fVersion = stamp;
          }
          writeFields(stream, kNeoObjectTag);
          setChangeKind(kNeoUnchanged);
        }
      },
      [&] { NeoPopBusy(this); });
  NeoPopBusy(this);
  return moved;
}

void CNeoPersist::readFields(CNeoStream* stream, NeoTag) {
  stream->beginReadObject(this);
  uint8_t bytes[2] = {0, 0};
  stream->readBits(bytes, 2, kFlagWordTag);
  if (storesVersions(stream->inputFormat())) fVersion = stream->readLong(kVersionTag);
  setRefCnt(1);
  fFlags[0] = static_cast<uint8_t>(bytes[0] & ~0x60);  // busy and spare bit 5 cleared
  fFlags[1] = static_cast<uint8_t>(bytes[1] & 0x03);   // only fBool2 and fBool3 kept
}

void CNeoPersist::writeFields(CNeoStream* stream, NeoTag) {
  stream->beginWriteObject(this);
  stream->writeBits(fFlags, 2, kFlagWordTag);
  if (storesVersions(stream->outputFormat())) stream->writeLong(fVersion, kVersionTag);
}

void CNeoPersist::detachChild(CNeoPersist* child) {
  if (child) child->fParent = nullptr;
}

void CNeoPersist::reserveSpace() {
  CNeoDatabase* db = NeoCurrentDatabase();
  const int32_t size = storedSize(db ? db->getOutputFormat() : nullptr);
  NeoMark block = 0;
  NeoTry(
      [&] {
        block = NeoAllocateSpace(size);
        fMark = static_cast<int32_t>(block);
        noteChange(kNeoAdded);
        if (fID == 0 && db) fID = db->nextID();
      },
      [&] {
        if (block) NeoReleaseSpace(block, size);
        fMark = 0;
      });
}

void CNeoPersist::moveTo(NeoMark newMark) {
  if (fMark == 0) return;
  CNeoDatabase* db = NeoCurrentDatabase();
  NeoMark old = static_cast<NeoMark>(fMark);
  fMark = static_cast<int32_t>(newMark);
  noteChange(kNeoChanged);
  NeoReleaseSpace(old, storedSize(db ? db->getOutputFormat() : nullptr));
}

void CNeoPersist::releaseSpace() {
  CNeoDatabase* db = NeoCurrentDatabase();
  setBusy(true);
  NeoTry([&] { NeoReleaseSpace(static_cast<NeoMark>(fMark), storedSize(db ? db->getOutputFormat() : nullptr)); },
         [&] { setBusy(false); });
  noteChange(kNeoRemoved);
  fMark = 0;
  setBusy(false);
}

bool CNeoPersist::revertFromFile() {
  const int16_t kind = changeKind();
  noteChange(kNeoUnchanged);
  if (kind == kNeoAdded) {
    fMark = 0;
    return false;
  }
  CNeoDatabase* db = NeoCurrentDatabase();
  if (fMark && fRefCnt > 1 && db && db->fileStream()) {
    const uint16_t holders = fRefCnt;
    readFields(db->fileStream(), kNeoObjectTag);
    setRefCnt(holders);
    return true;
  }
  if (kind != kNeoUnchanged) {
    setChangeKind(kNeoUnchanged);
    if (db) db->changeCountDown();
  }
  return false;
}

void CNeoPersist::changeID(NeoID newID) {
  // Taking the object out of its indexes and entering it again belongs to
  // the database's index operations; without them only the id changes.
  fID = newID;
  noteChange(kNeoChanged);
}

void CNeoPersist::copyStateFrom(const CNeoPersist* other) {
  setLeaf(other->isLeaf());
  setRoot(other->isRoot());
  setTemporary(other->isTemporary());
  setBool1(other->getBool1());
  setBool2(other->getBool2());
  setBool3(other->getBool3());
  fID = other->fID;
  noteChange(kNeoChanged);
}

NeoMark CNeoPersist::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  NeoPushReferenced(this);
  NeoMark result = 0;
  NeoTry(
      [&] {
        const int32_t oldStored = storedSize(oldFormat);
        const int32_t newStored = storedSize(newFormat);
        const int32_t oldSize = (oldStored + 7) & ~7;
        const int32_t newSize = (newStored + 7) & ~7;
        const uint32_t oldKit = oldFormat ? oldFormat->kitFormat() : 0;
        const uint32_t newKit = newFormat ? newFormat->kitFormat() : 0;
        // A record whose layout changes within the same block, or that must
        // be written again anyway (what it holds moved), takes a new block
        // too: the old block keeps what the old header reaches until the
        // converted file is committed, and is never read in the new layout.
        const bool rewrite = oldStored != newStored || oldKit != newKit || changeKind() != kNeoUnchanged;
        if (fMark && (oldSize != newSize || rewrite)) {
          NeoReleaseSpace(static_cast<NeoMark>(fMark), oldSize);
          fMark = static_cast<int32_t>(NeoAllocateSpace(newSize));
          noteChange(kNeoChanged);
          result = static_cast<NeoMark>(fMark);
        }
      },
      [] {});
  NeoPopReferenced(this);
  return result;
}

bool CNeoPersist::canDropFromMemory() const { return !isBusy() && fRefCnt < 2; }

bool CNeoPersist::purge(int32_t* amount) {
  if (isBusy() || changeKind() != kNeoUnchanged || fRefCnt != 1) return false;
  NeoMemoryState& memory = NeoMemory();
  if (memory.inUseBeforePurge - *amount >= memory.inUse) *amount = 0;
  release();
  return true;
}

uint16_t CNeoPersist::releaseLast() {
  if (fRefCnt == 0) return 0;
  if (--fRefCnt == 0) {
    if (fParent) fParent->detachChild(this);
    delete this;
    return 0;
  }
  return fRefCnt;
}

namespace {
uint32_t gUnrecordedChanges = 0;
}  // namespace

uint32_t NeoUnrecordedChanges() { return gUnrecordedChanges; }
void NeoCountUnrecordedChange() { ++gUnrecordedChanges; }

void CNeoPersist::noteChange(int16_t kind) {
  if (kind & 4) return;
  if (fMark == 0 && (kind == kNeoUnchanged || kind == kNeoChanged)) {
    // A laundry (its leaves and the inner nodes above them) is never
    // stored: its changes concern no file.
    if (kind == kNeoChanged && NeoCurrentIndexClass != kNeoLaundryClassID && classNumber() != kNeoLaundryClassID)
      NeoCountUnrecordedChange();
    return;
  }
  if (CNeoDatabase* db = NeoCurrentDatabase()) {
    db->noteChange(this, kind);
  } else {
    setChangeKind(kind);
    if (kind != kNeoUnchanged) NeoCountUnrecordedChange();
  }
}

CNeoMetaClass* CNeoPersist::metaClass() const { return CNeoMetaClass::forClassID(classNumber()); }

void CNeoPersist::className(char* name) const {
  CNeoMetaClass* meta = metaClass();
  NeoCopyName(name, meta ? meta->name() : nullptr);
}

bool CNeoPersist::storedLeafFlag() {
  CNeoDatabase* db = NeoCurrentDatabase();
  CNeoFileStream* stream = db ? db->fileStream() : nullptr;
  if (!stream) return false;
  stream->setMark(static_cast<NeoMark>(fMark));
  uint8_t first = 0;
  stream->readChunk(&first, 1, kFlagWordTag);
  return first & 0x80;
}
