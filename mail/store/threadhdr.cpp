// Thread placement. Positions are worked out on the member keys and the
// list is then edited at one cursor, so a placement touches the tree once.
#include "mail/store/threadhdr.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mail/store/hashstring.h"
#include "mail/store/msgdb.h"
#include "mail/store/msgflags.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neostream.h"

namespace {
constexpr NeoTag kT = NeoTag4("thrd");

// Looks a header up by key in the current database. The result is null when no database is current
// or when the lookup gives no message header. Each loaded header is held by the caller, who must
// release it.
NeoMessageHdr* LoadHeader(NeoID key) {
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db) return nullptr;
  return NeoCheckedCast<NeoMessageHdr>(NeoLookupObject(db, NeoMessageHdr::kClassID, key, true));
}

// A level is stored in a signed byte: replies deeper than it can say stay at
// its deepest level. A wrapped level would read as a thread root (0) or not
// as a reply at all (negative) to everything that walks a thread's rows.
int8_t OneDeeper(int8_t level) { return level < INT8_MAX ? static_cast<int8_t>(level + 1) : INT8_MAX; }

// Counts are stored in 16 bits: a thread larger than that says the most they
// can hold. A count wrapped to 0 would read as an empty thread, and empty
// threads are removed with their replies still in the summary.
void CountOneMore(uint16_t& count) {
  if (count < UINT16_MAX) ++count;
}
}  // namespace

NeoThreadMessageHdr::NeoThreadMessageHdr() : fMembers(this, 11, kNeoNullTag, NeoMessageHdr::kClassID, false, true) {}

NeoThreadMessageHdr::~NeoThreadMessageHdr() = default;

int32_t NeoThreadMessageHdr::storedSize(const CNeoFormat* format) const {
  // The 12 is this class's own fields as writeFields puts them out: two 32-bit values and two
  // 16-bit counts, 4 + 4 + 2 + 2. A field added there must be added here and in readFields, in the
  // same order.
  return CNeoPersist::storedSize(format) + ENeoPartMgr::storedSize(format) + 12;
}

void NeoThreadMessageHdr::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fSubjectId = stream->readLong(kT);
  fFlags = stream->readID(kT);
  // Counts travel as signed shorts and are cast back, so 65535 is written as -1 and read as 65535
  // again.
  fCount = static_cast<uint16_t>(stream->readShort(kT));
  fUnread = static_cast<uint16_t>(stream->readShort(kT));
  fMembers.readFields(stream);
}

void NeoThreadMessageHdr::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  stream->writeLong(fSubjectId, kT);
  stream->writeID(fFlags, kT);
  stream->writeShort(static_cast<int16_t>(fCount), kT);
  stream->writeShort(static_cast<int16_t>(fUnread), kT);
  fMembers.writeFields(stream);
}

bool NeoThreadMessageHdr::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // The list's result is kept in a variable so that both parts are written whatever either
  // returns. With the two calls joined by ||, the second could be skipped.
  const bool list = fMembers.writeIfDirty(stream, force, relocate, recursive);
  return CNeoPersist::writeIfDirty(stream, force, relocate, recursive) || list;
}

void NeoThreadMessageHdr::reserveSpace() {
  CNeoPersist::reserveSpace();
  fMembers.reserveSpace();
}

void NeoThreadMessageHdr::releaseSpace() {
  CNeoPersist::releaseSpace();
  // Gives back the subject id that SetSubjectFrom got from CopyRef, then clears it so the thread
  // no longer names that string.
  HashString::ReleaseRef(static_cast<NeoID>(fSubjectId), SubjectString::kClassID, nullptr);
  fSubjectId = 0;
  fMembers.releaseSpace();
}

bool NeoThreadMessageHdr::revertFromFile() {
  // Done apart from the && below, so the list forgets its root even when the base class fails to
  // revert.
  const bool list = fMembers.forgetRoot();
  return CNeoPersist::revertFromFile() && list;
}

bool NeoThreadMessageHdr::replaceChild(CNeoPersist* old, CNeoPersist* replacement) {
  return fMembers.setRoot(static_cast<CNeoNode*>(old), static_cast<CNeoNode*>(replacement));
}

void NeoThreadMessageHdr::detachChild(CNeoPersist* child) {
  if (!fMembers.detachRoot(child)) CNeoPersist::detachChild(child);
}

bool NeoThreadMessageHdr::canDropFromMemory() const {
  return CNeoPersist::canDropFromMemory() && fMembers.canPurgeRoot();
}

// The list root goes first: if it cannot be purged, the && keeps the thread itself in memory too.
bool NeoThreadMessageHdr::purge(int32_t* amount) { return fMembers.purgeRoot(amount) && CNeoPersist::purge(amount); }

bool NeoThreadMessageHdr::valueByTag(NeoTag tag, NeoTag type, void* out) {
  if (tag == NeoTag4("subj") && type == NeoTag4("text")) {
    // Up to 32 bytes are written, terminator included, so the caller's buffer must hold that many.
    // Longer subjects are cut.
    SubjectText(static_cast<char*>(out), 32);
    return true;
  }
  if (tag == NeoTag4("shid") && (type == NeoTag4("ulng") || type == NeoTag4("long"))) {
    *static_cast<uint32_t*>(out) = static_cast<uint32_t>(fSubjectId);
    return true;
  }
  return CNeoPersist::valueByTag(tag, type, out);
}

std::vector<NeoID> NeoThreadMessageHdr::MemberKeys() {
  if (fMembers.count() == 0) return {};
  return fMembers.ids();
}

void NeoThreadMessageHdr::SetSubjectFrom(int32_t subjectId, CNeoDatabase* database) {
  if (!database) database = NeoCurrentDatabase();
  // The id kept is the one CopyRef returns, which need not be the one passed in.
  fSubjectId = static_cast<int32_t>(
      HashString::CopyRef(static_cast<NeoID>(subjectId), SubjectString::kClassID, database, database));
  noteChange(kNeoChanged);
}

void NeoThreadMessageHdr::SubjectText(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = '\0';
  if (HashString* s = HashString::LookupRef(static_cast<NeoID>(fSubjectId), SubjectString::kClassID, nullptr)) {
    snprintf(buffer, static_cast<size_t>(size), "%s", HashString::Text(s));
    s->release();
  }
}

void NeoThreadMessageHdr::SetFlags(uint32_t flags) {
  fFlags = flags;
  noteChange(kNeoChanged);
}

void NeoThreadMessageHdr::SetMessageCount(uint16_t n) {
  fCount = n;
  noteChange(kNeoChanged);
}

void NeoThreadMessageHdr::SetUnreadCount(uint16_t n) {
  fUnread = n;
  noteChange(kNeoChanged);
}

// Position is an index into the list as it stands before the insertion; anything at or past the
// end appends.
void NeoThreadMessageHdr::InsertAt(NeoMessageHdr* header, int32_t position, MessageDB* database) {
  database->InsertRecord(header);
  const int32_t count = fMembers.count();
  // An empty list has no member for a cursor to stand on, so the first one is added directly.
  if (count == 0) {
    fMembers.add(header);
    return;
  }
  CNeoPartListIterator it(NeoCurrentDatabase(), &fMembers, nullptr, true);
  if (position >= count) {
    // Stands on the last member and inserts after it: with 5 members the cursor moves by 4.
    it.moveBy(count - 1);
    it.insertAtCursor(header, false);
  } else {
    if (position > 0) it.moveBy(position);
    // Inserts before the cursor: at position 2 the header becomes member 2 and the old member 2
    // becomes 3.
    it.insertAtCursor(header, true);
  }
}

// Tries the references from last to first, since the last names the nearest ancestor, and places
// the header under the first one the summary knows. Returns false, with nothing changed, when none
// is known.
bool NeoThreadMessageHdr::PlaceByReferences(NeoMessageHdr* header, MessageDB* database) {
  for (int32_t r = header->ReferenceCount() - 1; r >= 0; --r) {
    NeoMessageHdr* parent = database->HeaderForMessageIdRef(header->ReferenceId(r));
    if (!parent) continue;
    std::vector<NeoID> keys = MemberKeys();
    size_t p = 0;
    while (p < keys.size() && keys[p] != parent->Key()) ++p;
    const int8_t parentLevel = parent->Level();
    header->SetLevel(OneDeeper(parentLevel));
    // Appending is the default, kept when the scan finds no earlier place or the parent is not
    // among the members.
    size_t at = keys.size();
    for (size_t j = p; j < keys.size(); ++j) {
      NeoMessageHdr* m = LoadHeader(keys[j]);
      if (!m) continue;  // a member that cannot be loaded is passed over
      // The parent's subtree is the run of deeper members after it. The reply goes before the
      // first later-dated member at its own level, or else where the run ends. With levels 0, 1,
      // 2, 1, a reply to member 1 gets level 2 and lands at 2 if member 2 is dated later,
      // otherwise at 3. The parent itself is exempt from the date test, or at level 127 an
      // earlier-dated reply would land above it.
      const bool inSubtree = j == p || m->Level() > parentLevel;
      bool here = false;
      // At the deepest level a reply and its parent share one level.
      if (inSubtree) here = j != p && m->Level() == header->Level() && header->Date() < m->Date();
      else here = true;
      m->release();
      if (here) {
        at = j;
        break;
      }
    }
    InsertAt(header, static_cast<int32_t>(at), database);
    parent->release();
    return true;
  }
  return false;
}

// Places by references first, then above members that already reply to the header, and last at the
// end of the thread. It uses up the caller's reference to the header, which must not be touched
// afterwards without another one.
int NeoThreadMessageHdr::AddChild(NeoMessageHdr* header, MessageDB* database, bool useReferences) {
  const uint32_t hf = header->FlagBits();
  if (hf & msgflag::kIgnored) fFlags |= kFlagIgnored;
  if (hf & msgflag::kWatched) fFlags |= kFlagWatched;
  // Taken before any insertion, because afterwards the list is no longer empty.
  const bool hadMembers = fMembers.count() > 0;
  bool placed = useReferences && PlaceByReferences(header, database);
  if (!placed && hadMembers && header->HasReplies(nullptr)) {
    // These keys predate the insertion, so i is a valid position for it and the loop never meets
    // the new header itself.
    std::vector<NeoID> keys = MemberKeys();
    int8_t b = 0;
    bool stop = false;
    for (size_t i = 0; i < keys.size(); ++i) {
      NeoMessageHdr* m = LoadHeader(keys[i]);
      if (!m) continue;
      if (m->IsReplyTo(header)) {
        if (!placed) {
          // The first member that replies to the header yields its place and level and drops one
          // deeper. Later members that reply to it and lie below its level drop one too. If
          // members at levels 0 and 1 both reply to it, the header takes 0 and they become 1 and
          // 2.
          const int8_t old = m->Level();
          m->SetLevel(OneDeeper(old));
          header->SetLevel(old);
          InsertAt(header, static_cast<int32_t>(i), database);
          b = header->Level();
          placed = true;
        } else if (m->Level() > b && !stop) {
          m->SetLevel(OneDeeper(m->Level()));
        }
      }
      // A member no deeper than the header ends its subtree, so nothing after it is moved down.
      if (placed && m->Level() <= b) stop = true;
      m->release();
    }
  }
  if (!placed) {
    // Without a known relative the header becomes the root of an empty thread, or a direct reply
    // at the end of one that has members.
    header->SetLevel(static_cast<int8_t>(hadMembers ? 1 : 0));
    InsertAt(header, fMembers.count(), database);
  }
  if (hadMembers) fFlags |= kFlagMany;
  CountOneMore(fCount);
  if (!(header->FlagBits() & msgflag::kRead)) CountOneMore(fUnread);
  noteChange(kNeoChanged);
  if (fFlags & kFlagIgnored) database->MarkHeaderRead(header, true, nullptr);
  header->release();
  return 0;
}

int64_t NeoThreadMessageHdr::ChildKeyAt(int32_t position) {
  std::vector<NeoID> keys = MemberKeys();
  // An empty thread answers 0 for position 0; other positions out of range give -1. The 64-bit
  // result keeps -1 apart from every 32-bit key.
  if (keys.empty() && position == 0) return 0;
  if (position < 0 || static_cast<size_t>(position) >= keys.size()) return -1;
  return keys[static_cast<size_t>(position)];
}

NeoMessageHdr* NeoThreadMessageHdr::ChildForKey(uint32_t key) {
  for (NeoID k : MemberKeys())
    if (k == key) return LoadHeader(k);
  return nullptr;
}

NeoMessageHdr* NeoThreadMessageHdr::ChildAt(int32_t position) {
  std::vector<NeoID> keys = MemberKeys();
  if (position < 0 || static_cast<size_t>(position) >= keys.size()) return nullptr;
  return LoadHeader(keys[static_cast<size_t>(position)]);
}

void NeoThreadMessageHdr::RemoveAtPosition(int32_t position) {
  // The keys are read before the removal, so the members that followed the removed one are still
  // found from position + 1 on.
  std::vector<NeoID> keys = MemberKeys();
  if (position < 0 || static_cast<size_t>(position) >= keys.size()) return;
  int8_t level = 0;
  if (NeoMessageHdr* r = LoadHeader(keys[static_cast<size_t>(position)])) {
    level = r->Level();
    if (!(r->FlagBits() & msgflag::kRead) && fUnread > 0) --fUnread;
    r->release();
  }
  {
    CNeoPartListIterator it(NeoCurrentDatabase(), &fMembers, nullptr, true);
    if (position > 0) it.moveBy(position);
    it.removeAtCursor();
  }
  // A count held at its most may stand for more members than it says.
  if (fCount == UINT16_MAX) fCount = static_cast<uint16_t>(std::min<int32_t>(fMembers.count(), UINT16_MAX));
  else if (fCount > 0) --fCount;
  for (size_t j = static_cast<size_t>(position) + 1; j < keys.size(); ++j) {
    NeoMessageHdr* m = LoadHeader(keys[j]);
    if (!m) continue;
    const bool deeper = m->Level() > level;
    // Lifts the removed message's subtree by one level and stops at the first member outside it.
    if (deeper) {
      m->SetLevel(static_cast<int8_t>(m->Level() - 1));
      // When the root goes, its first reply becomes the new root, and only that reply's own
      // subtree is lifted further. Levels 0, 1, 2, 1 without the root become 0, 1, 1; comparing
      // with 0 throughout would make the last one a second root.
      if (level == 0) level = 1;
    }
    m->release();
    if (!deeper) break;
  }
  noteChange(kNeoChanged);
}

void NeoThreadMessageHdr::RemoveChildAt(int32_t position) { RemoveAtPosition(position); }

void NeoThreadMessageHdr::RemoveChild(uint32_t key) {
  std::vector<NeoID> keys = MemberKeys();
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) {
      RemoveAtPosition(static_cast<int32_t>(i));
      return;
    }
}

void NeoThreadMessageHdr::AdjustUnread(bool read) {
  if (read) {
    // Stops at 0, since an unsigned count lowered further would wrap to 65535.
    if (fUnread > 0) --fUnread;
  } else {
    CountOneMore(fUnread);
  }
  noteChange(kNeoChanged);
}

NeoMessageHdr* NeoThreadMessageHdr::FirstUnreadChild(MessageDB* database) {
  for (NeoID k : MemberKeys()) {
    bool read = true;
    // Goes by thread order, not date. A message whose read state cannot be had is passed over.
    if (database->IsRead(k, &read) == 0 && !read) return LoadHeader(k);
  }
  return nullptr;
}

int64_t NeoThreadMessageHdr::FirstUnreadKey(MessageDB* database) {
  NeoMessageHdr* h = FirstUnreadChild(database);
  if (!h) return -1;
  int64_t key = h->Key();
  h->release();
  return key;
}
