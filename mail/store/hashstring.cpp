// Shared strings by hashed id.
#include "mail/store/hashstring.h"

#include <cstring>
#include <string>

#include "objdb/neoblobarrays.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neometaclass.h"
#include "objdb/neostream.h"

namespace {
// Keeps each text once per class id in an object database and counts the references to it. Storing
// a text hashes it to a starting id, walks upwards past records that hold other texts, and then
// raises the count of the match or inserts a new record at the first free id. Holders keep the id
// and give it back through ReleaseRef, which removes the record with its last use. The text itself
// lives in a blob field, so the persistence overrides pair a base class step with the matching
// step for the blob.
constexpr NeoTag kUseTag = NeoTag4("uses");
constexpr NeoTag kTextTag = NeoTag4("text");

CNeoPersist* MakeHashString() { return new HashString(HashString::kClassID); }
}  // namespace

HashString::HashString(int32_t classID) : fClassID(classID), fText(this) {}

int32_t HashString::storedSize(const CNeoFormat* format) const { return CNeoPersist::storedSize(format) + 12; }

void HashString::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fText.readField(stream, kTextTag);
  // The count travels through the stream's id calls, hence the casts here and in writeFields; both
  // must use the same tag.
  fUseCount = static_cast<uint32_t>(stream->readID(kUseTag));
}

void HashString::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  fText.writeField(stream, kTextTag);
  stream->writeID(static_cast<NeoID>(fUseCount), kUseTag);
}

bool HashString::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool moved = fText.relocateBytes(stream, false, relocate);
  // A blob that moved forces the record to be written even if nothing else in it changed.
  return CNeoPersist::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void HashString::reserveSpace() {
  CNeoPersist::reserveSpace();
  fText.reserveSpace();
}

void HashString::releaseSpace() {
  // Undoes reserveSpace in reverse order: the blob first, then the record.
  fText.releaseSpace();
  CNeoPersist::releaseSpace();
}

bool HashString::revertFromFile() {
  fText.revertField();
  return CNeoPersist::revertFromFile();
}

void HashString::copyStateFrom(const CNeoPersist* other) {
  CNeoPersist::copyStateFrom(other);
  // The cast is unchecked, so other must be a HashString. The class id is not copied: the target
  // keeps its own kind.
  auto* o = const_cast<HashString*>(static_cast<const HashString*>(other));
  fUseCount = o->fUseCount;
  fText.assignFrom(o->fText);
}

bool HashString::canDropFromMemory() const {
  return !fText.isChanged() && !fText.isInUse() && CNeoPersist::canDropFromMemory();
}

bool HashString::purge(int32_t* amount) { return fText.dropCachedBytes(amount) && CNeoPersist::purge(amount); }

void HashString::SetText(const char* text) {
  if (!text) text = "";
  // The terminating zero is stored too: "abc" takes 4 bytes and an empty text 1. Text() looks for
  // that zero before it hands the bytes out.
  fText.setBlobCopy(text, static_cast<uint32_t>(std::strlen(text) + 1));
  noteChange(kNeoChanged);
}

uint32_t HashString::AddUse() {
  noteChange(kNeoChanged);
  return ++fUseCount;
}

uint32_t HashString::ReleaseUse(CNeoDatabase* database) {
  if (!database) database = NeoCurrentDatabase();
  // A count of 0 also ends here, so the unsigned count can't wrap below zero.
  if (fUseCount <= 1) {
    fUseCount = 0;
    if (database) database->removeObject(this);
    return 0;
  }
  --fUseCount;
  noteChange(kNeoChanged);
  return fUseCount;
}

NeoID HashString::HashOf(const char* text) {
  uint32_t h = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    // For "ab", 0x61 is shifted to 0x610 and 0x62 added, giving 0x672, or 1650. Once a top nibble
    // fills, it is folded into bits 4 to 7 and cleared, so the hash stays below 2^28.
    h = (h << 4) + *p;
    uint32_t g = h & 0xF0000000u;
    if (g) {
      h ^= g >> 24;
      h ^= g;
    }
  }
  // Id 0 means "no string" to the callers, so a hash of 0, as for the empty text, becomes 1.
  return h ? static_cast<NeoID>(h) : 1;
}

const char* HashString::Text(HashString* record) {
  if (!record || record->fText.getLength() == 0) return "";
  const char* text = "";
  NeoTry(
      [&] {
        const char* bytes = static_cast<const char*>(record->fText.getBlob());
        // A damaged file may hold a text without its terminating zero.
        if (bytes && memchr(bytes, '\0', record->fText.getLength())) text = bytes;
      },
      [] {});
  return text;
}

HashString* HashString::LookupRef(NeoID id, int32_t classID, CNeoDatabase* database) {
  if (id == 0) return nullptr;
  if (!database) database = NeoCurrentDatabase();
  if (!database) return nullptr;
  return static_cast<HashString*>(NeoLookupObject(database, classID, id, false));
}

// A match is returned with a reference the caller must release. On a miss the result is null and
// outFreeID, if given, receives the id where the probe stopped.
HashString* HashString::FindText(const char* text, int32_t classID, CNeoDatabase* database, NeoID* outFreeID) {
  if (!text) text = "";
  NeoDatabaseScope scope(database);
  CNeoDatabase* db = NeoCurrentDatabase();
  NeoID id = HashOf(text);
  for (;;) {
    HashString* found = LookupRef(id, classID, db);
    if (!found) break;
    if (std::strcmp(Text(found), text) == 0) return found;
    found->release();
    // Another text holds this id, so the next one is tried: 1650 taken leads to 1651. The wrap
    // skips the reserved 0.
    ++id;
    if (id == 0) id = 1;
  }
  if (outFreeID) *outFreeID = id;
  return nullptr;
}

NeoID HashString::InternText(const char* text, int32_t classID, CNeoDatabase* database) {
  NeoDatabaseScope scope(database);
  CNeoDatabase* db = NeoCurrentDatabase();
  NeoID freeID = 0;
  if (HashString* found = FindText(text, classID, db, &freeID)) {
    NeoID id = found->getID();
    found->AddUse();
    found->release();
    return id;
  }
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(classID);
  CNeoPersist* made = meta && meta->factory() ? meta->factory()() : nullptr;
  NeoFailNil(made);
  auto* record = static_cast<HashString*>(made);
  record->SetText(text);
  // The id has to be set before the insert, since look-ups go by it. The count needs no AddUse: a
  // new record starts at 1.
  record->changeID(freeID);
  NeoTry([&] { db->insertObject(record); }, [&] { record->release(); });
  record->release();
  return freeID;
}

NeoID HashString::CopyRef(NeoID id, int32_t classID, CNeoDatabase* from, CNeoDatabase* to) {
  if (id == 0) return 0;
  HashString* record = LookupRef(id, classID, from);
  if (!record) return 0;
  NeoID out = id;
  NeoTry(
      [&] {
        if (from == to) {
          record->AddUse();
        } else {
          // Text() points into the source record's blob, so the text is copied before InternText
          // switches to the other database.
          std::string text = Text(record);
          out = InternText(text.c_str(), classID, to);
        }
      },
      [&] { record->release(); });
  record->release();
  return out;
}

void HashString::ReleaseRef(NeoID id, int32_t classID, CNeoDatabase* database) {
  if (id == 0) return;
  if (HashString* record = LookupRef(id, classID, database)) {
    // Removing the last use may fail in a damaged index: the look-up's
    // reference goes all the same.
    NeoTry([&] { record->ReleaseUse(database); }, [&] { record->release(); });
    record->release();
  }
}

int32_t HashString::ReleaseRefs(ENeoInt32Array& ids, int32_t classID, CNeoDatabase* database) {
  const int32_t n = ids.count();
  for (int32_t i = 0; i < n; ++i)
    if (int32_t id = ids.at(i)) ReleaseRef(static_cast<NeoID>(id), classID, database);
  return n;
}

void HashString::RegisterClass() {
  NeoRegisterKitClasses();
  if (!CNeoMetaClass::isRegistered(kClassID)) new CNeoMetaClass(kClassID, 1, "HashString", MakeHashString);
}
