// Offline IMAP operations and offline body chunks.
#include "mail/store/offlineop.h"

#include <cstring>

#include "mail/store/hashstring.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neostream.h"

namespace {
// Stores two kinds of record for offline mail: pending IMAP operations on a message, and chunks of
// message bodies linked by id. An operation combines kind bits with one mailbox name and a list of
// copy targets; the names are shared, use-counted strings referred to by id, so setting or
// dropping one must take or return a use. Each record owns a variable-length field stored apart
// from its fixed fields, and the storage overrides keep the two together when writing, reverting
// and purging. Body chunks form a chain that ends at a next id of 0.
constexpr NeoTag kNullTag = NeoTag4("null");
constexpr NeoTag kCopyTag = NeoTag4("copy");

// Takes one use of the name in the current database, which must therefore be the record's own. A
// null name is stored as the empty string.
NeoID Intern(const char* name) {
  return HashString::InternText(name ? name : "", DestinationMailboxString::kClassID, NeoCurrentDatabase());
}

// Returns false when the id leads to no string. The blob includes the closing zero byte, so
// "INBOX" gives 6 bytes, and it is copied before the record owning the text is released.
bool TextInto(int32_t id, ENeoBlob* out) {
  HashString* record = HashString::LookupRef(static_cast<NeoID>(id), DestinationMailboxString::kClassID, nullptr);
  if (!record) return false;
  const char* text = HashString::Text(record);
  if (out) out->setBlobCopy(text, static_cast<uint32_t>(std::strlen(text) + 1));
  record->release();
  return true;
}
}  // namespace

// --- NeoOfflineImapOperation ----------------------------------------------------

NeoOfflineImapOperation::NeoOfflineImapOperation() : fCopies(this) {}

// A record that never reached the file, or just left it, still holds its
// uses of the mailbox names; a stored one only leaving memory keeps them.
NeoOfflineImapOperation::~NeoOfflineImapOperation() {
  // A destructor cannot pass a failure on (a damaged file's look-ups raise).
  if (fMark == 0 && NeoCurrentDatabase())
    NeoCatch([&] {
      if (fDestination)
        HashString::ReleaseRef(static_cast<NeoID>(fDestination), DestinationMailboxString::kClassID, nullptr);
      HashString::ReleaseRefs(fCopies, DestinationMailboxString::kClassID, nullptr);
    });
}

// The last byte of the room is never written.
int32_t NeoOfflineImapOperation::storedSize(const CNeoFormat* format) const {
  // Has to cover what writeFields puts out after the base fields; adding a field there means
  // raising this number.
  return CNeoPersist::storedSize(format) + 26;
}

// The fixed fields carry a null tag, so only their order identifies them; keep it the same as in
// writeFields.
void NeoOfflineImapOperation::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fMessageKey = stream->readID(kNullTag);
  fSourceKey = stream->readID(kNullTag);
  fKinds = stream->readID(kNullTag);
  // Only the low byte of the flags is stored, and it is sign-extended on reading: 0x0001 comes
  // back unchanged, while 0x0081 comes back as 0xff81.
  fNewFlags = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(stream->readChar(kNullTag))));
  fDestination = stream->readLong(kNullTag);
  fCopies.readField(stream, kCopyTag);
}

void NeoOfflineImapOperation::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  stream->writeID(fMessageKey, kNullTag);
  stream->writeID(fSourceKey, kNullTag);
  stream->writeID(fKinds, kNullTag);
  stream->writeChar(static_cast<char>(fNewFlags & 0xff), kNullTag);
  stream->writeLong(fDestination, kNullTag);
  fCopies.writeField(stream, kCopyTag);
}

bool NeoOfflineImapOperation::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // The list's bytes are placed first, because the record holds a reference to where they are. If
  // they moved, the record is written even when nothing else in it changed.
  bool moved = fCopies.relocateBytes(stream, false, relocate);
  return CNeoPersist::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void NeoOfflineImapOperation::reserveSpace() {
  CNeoPersist::reserveSpace();
  fCopies.reserveSpace();
}

void NeoOfflineImapOperation::releaseSpace() {
  // Gives space back in the reverse order of reserveSpace.
  fCopies.releaseSpace();
  CNeoPersist::releaseSpace();
}

bool NeoOfflineImapOperation::revertFromFile() {
  fCopies.revertField();
  return CNeoPersist::revertFromFile();
}

void NeoOfflineImapOperation::copyStateFrom(const CNeoPersist* other) {
  CNeoPersist::copyStateFrom(other);
  // The cast is unchecked, so other must be an operation record too. The const is dropped because
  // assignFrom is given the source list as a modifiable object.
  auto* o = const_cast<NeoOfflineImapOperation*>(static_cast<const NeoOfflineImapOperation*>(other));
  fMessageKey = o->fMessageKey;
  fSourceKey = o->fSourceKey;
  fKinds = o->fKinds;
  fNewFlags = o->fNewFlags;
  fDestination = o->fDestination;
  fCopies.assignFrom(o->fCopies);
}

bool NeoOfflineImapOperation::canDropFromMemory() const {
  // A list with unsaved changes or in use keeps the whole record in memory.
  return !fCopies.isChanged() && !fCopies.isInUse() && CNeoPersist::canDropFromMemory();
}

bool NeoOfflineImapOperation::purge(int32_t* amount) {
  // The record itself is purged only once its list bytes could be dropped; both steps share the
  // same amount.
  return fCopies.dropCachedBytes(amount) && CNeoPersist::purge(amount);
}

// Kinds add up, so one record can hold several pending operations. Noting the change is what gets
// the record written.
void NeoOfflineImapOperation::AddKinds(uint32_t kinds) {
  fKinds |= kinds;
  noteChange(kNeoChanged);
}

// Zeroing the id keeps a second call, or the destructor, from returning the same use twice. The
// change is not noted here; the callers do that.
void NeoOfflineImapOperation::ReleaseDestination() {
  if (fDestination)
    HashString::ReleaseRef(static_cast<NeoID>(fDestination), DestinationMailboxString::kClassID, nullptr);
  fDestination = 0;
}

void NeoOfflineImapOperation::SetMessageKey(uint32_t key) {
  fMessageKey = key;
  // The key also becomes the record's id, which is why MessageKey can fall back on the id when the
  // field is 0.
  setID(key);
  noteChange(kNeoChanged);
}

// Stores flags without marking a flag change as pending; SetFlagChange does both.
void NeoOfflineImapOperation::SetNewFlagsOnly(uint16_t flags) {
  fNewFlags = flags;
  noteChange(kNeoChanged);
}

void NeoOfflineImapOperation::SetFlagChange(uint16_t flags) {
  fNewFlags = flags;
  AddKinds(offlinekind::kFlagChange);
}

void NeoOfflineImapOperation::ClearFlagChange() {
  // The flag value stays behind; only the pending bit goes.
  fKinds &= ~offlinekind::kFlagChange;
  noteChange(kNeoChanged);
}

void NeoOfflineImapOperation::SetKindWithDestination(const char* name, uint32_t kind) {
  // The new use is taken before the old one is returned. Setting the same name again then goes
  // from one use to two and back, and never passes through zero, where the string could be
  // removed.
  const NeoID id = Intern(name);
  ReleaseDestination();  // a name replaced gives its use back
  fDestination = static_cast<int32_t>(id);
  AddKinds(kind);
}

// The record has a single mailbox name for its kinds, so clearing a kind here drops that name too.
// ClearFlagChange and ClearDeleteAll leave it in place.
void NeoOfflineImapOperation::ClearKind(uint32_t kind) {
  fKinds &= ~kind;
  ReleaseDestination();
  noteChange(kNeoChanged);
}

void NeoOfflineImapOperation::AddCopyTo(const char* name) {
  // Targets are kept in the order added, and naming a mailbox twice makes two entries, each with
  // its own use.
  fCopies.append(static_cast<int32_t>(Intern(name)));
  AddKinds(offlinekind::kCopy);
}

void NeoOfflineImapOperation::RemoveFirstCopyTo() {
  // An id of 0 is taken to mean that there is no entry to remove.
  if (int32_t first = fCopies.at(0)) {
    HashString::ReleaseRef(static_cast<NeoID>(first), DestinationMailboxString::kClassID, nullptr);
    fCopies.removeRange(0, 1);
  }
  // The copy kind lasts as long as the list: with two targets the first call leaves it set, and
  // the second clears it.
  if (fCopies.count() == 0) fKinds &= ~offlinekind::kCopy;
  noteChange(kNeoChanged);
}

void NeoOfflineImapOperation::SetDeleteAll() { AddKinds(offlinekind::kDeleteAll); }

void NeoOfflineImapOperation::ClearDeleteAll() {
  fKinds &= ~offlinekind::kDeleteAll;
  noteChange(kNeoChanged);
}

void NeoOfflineImapOperation::SetMovedFrom(const char* sourceName, uint32_t sourceKey) {
  fSourceKey = sourceKey;
  // For a moved message the destination field holds the mailbox it came from, replacing any name
  // set before. SourceInfo reads it back from there.
  SetKindWithDestination(sourceName, offlinekind::kMovedHere);
}

uint32_t NeoOfflineImapOperation::MessageKey() const { return fMessageKey ? fMessageKey : getID(); }

bool NeoOfflineImapOperation::DestinationText(ENeoBlob* out) { return TextInto(fDestination, out); }

bool NeoOfflineImapOperation::CopyDestinationText(int32_t index, ENeoBlob* out) {
  return TextInto(fCopies.at(index), out);
}

// The text is the source mailbox only if SetMovedFrom was the last to set the name; otherwise it
// is that other operation's destination.
bool NeoOfflineImapOperation::SourceInfo(ENeoBlob* out, uint32_t* key) {
  if (key) *key = fSourceKey;
  return DestinationText(out);
}

// --- NeoOfflineMsgBodyChunk -------------------------------------------------------

NeoOfflineMsgBodyChunk::NeoOfflineMsgBodyChunk() : fBytes(this) {}

int32_t NeoOfflineMsgBodyChunk::storedSize(const CNeoFormat* format) const {
  // As for operations, this must match what writeFields adds: the next id and the byte field.
  return CNeoPersist::storedSize(format) + 12;
}

void NeoOfflineMsgBodyChunk::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fNextChunk = stream->readID(kNullTag);
  fBytes.readField(stream, kCopyTag);
}

void NeoOfflineMsgBodyChunk::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  stream->writeID(fNextChunk, kNullTag);
  fBytes.writeField(stream, kCopyTag);
}

bool NeoOfflineMsgBodyChunk::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // Same order as for operations: bytes first, then the record that refers to them.
  bool moved = fBytes.relocateBytes(stream, false, relocate);
  return CNeoPersist::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void NeoOfflineMsgBodyChunk::reserveSpace() {
  CNeoPersist::reserveSpace();
  fBytes.reserveSpace();
}

void NeoOfflineMsgBodyChunk::releaseSpace() {
  fBytes.releaseSpace();
  CNeoPersist::releaseSpace();
}

bool NeoOfflineMsgBodyChunk::revertFromFile() {
  fBytes.revertField();
  return CNeoPersist::revertFromFile();
}

void NeoOfflineMsgBodyChunk::copyStateFrom(const CNeoPersist* other) {
  CNeoPersist::copyStateFrom(other);
  auto* o = const_cast<NeoOfflineMsgBodyChunk*>(static_cast<const NeoOfflineMsgBodyChunk*>(other));
  fNextChunk = o->fNextChunk;
  fBytes.assignFrom(o->fBytes);
}

bool NeoOfflineMsgBodyChunk::canDropFromMemory() const {
  // Body bytes that are unsaved or in use hold the chunk in memory.
  return !fBytes.isChanged() && !fBytes.isInUse() && CNeoPersist::canDropFromMemory();
}

bool NeoOfflineMsgBodyChunk::purge(int32_t* amount) {
  return fBytes.dropCachedBytes(amount) && CNeoPersist::purge(amount);
}

void NeoOfflineMsgBodyChunk::SetNextChunk(uint32_t id) {
  fNextChunk = id;
  noteChange(kNeoChanged);
}

// Id 0 marks the end of a chain and is not looked up. The scope makes the given database current
// just for this call, and the caller must release the chunk returned.
NeoOfflineMsgBodyChunk* NeoOfflineMsgBodyChunk::FindChunk(uint32_t id, CNeoDatabase* database) {
  if (id == 0) return nullptr;
  NeoDatabaseScope scope(database);
  return static_cast<NeoOfflineMsgBodyChunk*>(NeoLookupObject(NeoCurrentDatabase(), kClassID, id, false));
}

// The next chunk is looked up after the current one is let go: a look-up
// that fails on a damaged file unwinds with nothing held.
NeoOfflineMsgBodyChunk* NeoOfflineMsgBodyChunk::LastChunkInChain(CNeoDatabase* database, uint32_t firstId) {
  NeoOfflineMsgBodyChunk* chunk = FindChunk(firstId, database);
  // A chain that loops back on itself ends where it would repeat.
  for (uint32_t steps = 0; chunk && chunk->fNextChunk && steps < 1000000; ++steps) {
    const uint32_t next = chunk->fNextChunk;
    chunk->release();
    chunk = FindChunk(next, database);
  }
  return chunk;
}

// Adds up chunk lengths until the offset falls inside one. With chunks of 100 and 50 bytes, offset
// 120 gives the second chunk and 20 within it, offset 100 gives its first byte, and 150 gives
// null. The caller releases the chunk.
NeoOfflineMsgBodyChunk* NeoOfflineMsgBodyChunk::ChunkAtOffset(uint32_t offset, uint32_t* offsetInChunk,
                                                              CNeoDatabase* database, uint32_t firstId) {
  uint32_t before = 0;
  NeoOfflineMsgBodyChunk* chunk = FindChunk(firstId, database);
  for (uint32_t steps = 0; chunk && steps < 1000000; ++steps) {
    const uint32_t length = chunk->fBytes.getLength();
    // The strict comparison passes over empty chunks, which contain no offset.
    if (before + length > offset) {
      if (offsetInChunk) *offsetInChunk = offset - before;
      return chunk;
    }
    before += length;
    // The link is read before the release, after which the chunk may be gone.
    const uint32_t next = chunk->fNextChunk;
    chunk->release();
    chunk = next ? FindChunk(next, database) : nullptr;
  }
  // Reached with a chunk still held only when the step limit ended the loop.
  if (chunk) chunk->release();
  return nullptr;
}

NeoOfflineMsgBodyChunk* NeoOfflineMsgBodyChunk::AppendChunkAfter(CNeoDatabase* database,
                                                                 NeoOfflineMsgBodyChunk* previous) {
  NeoDatabaseScope scope(database);
  auto* chunk = new NeoOfflineMsgBodyChunk();
  // Inserted before linking, because the previous chunk stores the new one's id.
  NeoCurrentDatabase()->insertObject(chunk);
  chunk->noteChange(kNeoChanged);
  // Overwrites any link the previous chunk had, so it should be the last of its chain.
  if (previous) previous->SetNextChunk(chunk->getID());
  return chunk;
}

// A firstId of 0 starts a new chain. Nothing links to that chunk yet, so the caller has to keep
// its id; it also gets the reference to release.
NeoOfflineMsgBodyChunk* NeoOfflineMsgBodyChunk::AppendChunkAtEnd(CNeoDatabase* database, uint32_t firstId) {
  NeoOfflineMsgBodyChunk* last = firstId ? LastChunkInChain(database, firstId) : nullptr;
  NeoOfflineMsgBodyChunk* chunk = AppendChunkAfter(database, last);
  if (last) last->release();
  return chunk;
}
