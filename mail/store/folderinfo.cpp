// Folder-information records: the stored layout grew with the summary
// formats, so the reader skips what a file's format predates and the
// writer always writes the current layout.
#include "mail/store/folderinfo.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "mail/store/hashstring.h"
#include "mail/store/msghdr.h"
#include "objdb/neostream.h"

namespace {
// Keeps a folder's settings, counts and long texts in one database record, and moves them between
// memory and the summary stream. Fixed-size fields go straight through readFields and writeFields
// in one shared order, with the summary format number deciding which of them are present.
// Variable-length data sits in blobs beside the record, so the methods that write, reserve,
// release, revert or purge handle the blobs as well as calling the base class. Setters change
// memory and mark the record with noteChange; the bytes go out later through writeIfDirty.
// NewsFolderInfo adds its own fields after those of NeoFolderInfo, and FolderInfoSnapshot carries
// settings from one record to another.
constexpr NeoTag kT = NeoTag4("fldi");

// Stores the terminating zero along with the text, so "1-5" takes 4 bytes and an empty text takes
// 1. TextOf depends on that zero, and PasswordText on the difference between length 1 and length
// 0. Null counts as empty text.
void SetText(ENeoBlob& blob, const char* text) {
  if (!text) text = "";
  blob.setBlobCopy(text, static_cast<uint32_t>(strlen(text) + 1));
}

// Hands out the pointer from getBlob without copying, so callers must not free it or keep it past
// a change to the blob. A blob with no length, or one whose bytes cannot be had, reads as "".
const char* TextOf(ENeoBlob& blob) {
  if (blob.getLength() == 0) return "";
  const char* bytes = static_cast<const char*>(blob.getBlob());
  return bytes ? bytes : "";
}
}  // namespace

NeoFolderInfo::NeoFolderInfo(uint32_t sortType)
    : fSortType(sortType), fLater(this), fNewSet(this), fAux(this), fPasswordText(this) {}

NeoFolderInfo::~NeoFolderInfo() = default;

// Gives the room a record needs in the given format, on top of the base class's own size. At
// format 2000013 the sum is 123 + 2 + 8 + 2 + 8 = 143 bytes. A field added to readFields and
// writeFields needs its room counted here under the same format test.
int32_t NeoFolderInfo::storedSize(const CNeoFormat* format) const {
  int32_t f = MSG_SummaryFormatOf(format);
  int32_t size = CNeoPersist::storedSize(format);
  // The steps follow the fields: 114 to 119 is the sort type (4) and sort order (1), and 119 to
  // 123 is the flags (4).
  if (f < 2000000) size += 78;
  else if (f == 2000000) size += 114;
  else if (f <= 2000002) size += 119;
  else size += 123;
  if (f >= 2000006) size += 2;
  if (f >= 2000007) size += 8;
  if (f >= 2000009) size += 2;
  if (f >= 2000010) size += 8;
  return size;
}

// Reads by position alone, so the order and the format tests must match writeFields exactly. A
// field that the format predates is left as the object already holds it: in a new object read from
// format 2000008, fDelimiter stays '^'.
void NeoFolderInfo::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  int32_t f = MSG_SummaryFormatOf(stream->inputFormat());
  fVersion = static_cast<uint16_t>(stream->readShort(kT));
  fHighKey = stream->readID(kT);
  fUnread = static_cast<int32_t>(stream->readID(kT));
  fHeaders = static_cast<int32_t>(stream->readID(kT));
  fMessages = static_cast<int32_t>(stream->readID(kT));
  fFolderSize = stream->readID(kT);
  fFolderDate = stream->readID(kT);
  fFolderSizeCopy = stream->readID(kT);
  fExpunged = stream->readID(kT);
  fLastKey = stream->readID(kT);
  fViewType = stream->readID(kT);
  fExpiredKey = stream->readID(kT);
  if (f >= 2000000) fLater.readField(stream, kT);
  if (f >= 2000001) {
    fSortType = stream->readID(kT);
    fSortOrder = static_cast<uint8_t>(stream->readChar(kT));
  }
  if (f >= 2000003) fFlags = stream->readID(kT);
  if (f >= 2000006) fCharset = static_cast<uint16_t>(stream->readShort(kT));
  if (f >= 2000007) fNewSet.readField(stream, kT);
  if (f >= 2000009) fDelimiter = static_cast<uint16_t>(stream->readShort(kT));
  if (f >= 2000010) fAux.readField(stream, kT);
  if (f >= 2000012) fUidValidity = stream->readID(kT);
  if (f >= 2000013) {
    fPendingTotal = static_cast<int32_t>(stream->readID(kT));
    fPendingUnread = static_cast<int32_t>(stream->readID(kT));
  }
  // These two follow the format-dependent fields, so one wrong format test above would shift them
  // and fill them with other fields' bytes.
  fTrailing = stream->readID(kT);
  fPasswordId = stream->readID(kT);
  uint8_t reserved[32];
  // Read only to move the stream past the 32 bytes that writeFields puts at the end; the content
  // is dropped.
  stream->readChunk(reserved, sizeof reserved, kT);
}

// The fields of the stream's format only, as readFields reads them, so that
// a record never outgrows the room its format reserves.
void NeoFolderInfo::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  int32_t f = MSG_SummaryFormatOf(stream->outputFormat());
  stream->writeShort(static_cast<int16_t>(fVersion), kT);
  stream->writeID(fHighKey, kT);
  stream->writeID(static_cast<NeoID>(fUnread), kT);
  stream->writeID(static_cast<NeoID>(fHeaders), kT);
  stream->writeID(static_cast<NeoID>(fMessages), kT);
  stream->writeID(fFolderSize, kT);
  stream->writeID(fFolderDate, kT);
  stream->writeID(fFolderSizeCopy, kT);
  stream->writeID(fExpunged, kT);
  stream->writeID(fLastKey, kT);
  stream->writeID(fViewType, kT);
  stream->writeID(fExpiredKey, kT);
  if (f >= 2000000) fLater.writeField(stream, kT);
  if (f >= 2000001) {
    stream->writeID(fSortType, kT);
    stream->writeChar(static_cast<char>(fSortOrder), kT);
  }
  if (f >= 2000003) stream->writeID(fFlags, kT);
  if (f >= 2000006) stream->writeShort(static_cast<int16_t>(fCharset), kT);
  if (f >= 2000007) fNewSet.writeField(stream, kT);
  if (f >= 2000009) stream->writeShort(static_cast<int16_t>(fDelimiter), kT);
  if (f >= 2000010) fAux.writeField(stream, kT);
  if (f >= 2000012) stream->writeID(fUidValidity, kT);
  if (f >= 2000013) {
    stream->writeID(static_cast<NeoID>(fPendingTotal), kT);
    stream->writeID(static_cast<NeoID>(fPendingUnread), kT);
  }
  stream->writeID(fTrailing, kT);
  stream->writeID(fPasswordId, kT);
  // Written as zeros whatever was read, so values found in these bytes do not survive a rewrite.
  const uint8_t reserved[32] = {};
  stream->writeChunk(reserved, sizeof reserved, kT);
}

// Gives the blobs their chance to move before the record itself is written, because the record
// holds the fields that refer to them. A move forces the record out even if nothing else changed,
// and is also reported in the result.
bool NeoFolderInfo::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool moved = fLater.relocateBytes(stream, false, relocate);
  // The call stands left of the || so that it runs even when an earlier blob has moved; the other
  // way round it would be skipped.
  moved = fNewSet.relocateBytes(stream, false, relocate) || moved;
  moved = fAux.relocateBytes(stream, false, relocate) || moved;
  return CNeoPersist::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

// Reserves the record first and its blobs after; releaseSpace goes the other way and lets the
// record go last. A new stored blob must be added to both, and to the revert, drop and purge
// methods below.
void NeoFolderInfo::reserveSpace() {
  CNeoPersist::reserveSpace();
  fLater.reserveSpace();
  fNewSet.reserveSpace();
  fAux.reserveSpace();
}

void NeoFolderInfo::releaseSpace() {
  fLater.releaseSpace();
  fNewSet.releaseSpace();
  fAux.releaseSpace();
  CNeoPersist::releaseSpace();
}

// The blobs go back first, then the base class reverts the record and supplies the result.
bool NeoFolderInfo::revertFromFile() {
  fLater.revertField();
  fNewSet.revertField();
  fAux.revertField();
  return CNeoPersist::revertFromFile();
}

// Refuses while a stored blob has unsaved changes or is in use. fPasswordText is not asked, since
// it can be fetched again through fPasswordId.
bool NeoFolderInfo::canDropFromMemory() const {
  // The cast gives the list a single element type, because fLater is an array class and the other
  // two are plain blobs.
  for (const ENeoBlob* b : {static_cast<const ENeoBlob*>(&fLater), &fNewSet, &fAux})
    if (b->isChanged() || b->isInUse()) return false;
  return CNeoPersist::canDropFromMemory();
}

// Each blob is asked before the results are combined, so one that cannot drop its bytes does not
// keep the others from doing so. The record itself is purged only if all three succeeded.
bool NeoFolderInfo::purge(int32_t* amount) {
  bool a = fLater.dropCachedBytes(amount);
  bool b = fNewSet.dropCachedBytes(amount);
  bool c = fAux.dropCachedBytes(amount);
  return a && b && c && CNeoPersist::purge(amount);
}

void NeoFolderInfo::SetNewSetText(const char* text) {
  if (!text) text = "";
  // An unchanged text leaves the record unmarked and so causes no write. Null was turned into ""
  // above because strcmp needs a real string.
  if (strcmp(TextOf(fNewSet), text) == 0) return;
  SetText(fNewSet, text);
  noteChange(kNeoChanged);
}

// Gives the caller a copy with its terminating zero, which does not depend on this record's blob
// staying unchanged.
void NeoFolderInfo::GetNewSetText(ENeoBlob* blob) {
  const char* t = TextOf(fNewSet);
  blob->setBlobCopy(t, static_cast<uint32_t>(strlen(t) + 1));
}

// Marks the record even when the text is the same, unlike SetNewSetText.
void NeoFolderInfo::SetAuxText(const char* text) {
  SetText(fAux, text);
  noteChange(kNeoChanged);
}

void NeoFolderInfo::GetAuxText(ENeoBlob* blob) {
  const char* t = TextOf(fAux);
  blob->setBlobCopy(t, static_cast<uint32_t>(strlen(t) + 1));
}

const char* NeoFolderInfo::NewSetText() { return TextOf(fNewSet); }
const char* NeoFolderInfo::AuxText() { return TextOf(fAux); }

// Normally the high key only rises: with 40 held, 30 is ignored and 50 is taken. With force, 30
// replaces 40, but a key equal to the present one still marks nothing.
void NeoFolderInfo::NoteHighKey(uint32_t key, bool force) {
  if (key > fHighKey || force) {
    if (fHighKey == key) return;
    fHighKey = key;
    noteChange(kNeoChanged);
  }
}

// Moves only upward and has no force option, so a lower or equal key is ignored.
void NeoFolderInfo::NoteExpiredKey(uint32_t key) {
  if (key <= fExpiredKey) return;
  fExpiredKey = key;
  noteChange(kNeoChanged);
}

// Body shared by the plain one-field setters: an equal value returns early, so repeated calls do
// not make the record dirty. Setters that touch two fields or a blob are written out by hand.
#define SETTER(Name, field, Type)        \
  void NeoFolderInfo::Name(Type value) { \
    if (field == value) return;          \
    field = value;                       \
    noteChange(kNeoChanged);             \
  }
SETTER(SetViewType, fViewType, uint32_t)
SETTER(SetFlags, fFlags, uint32_t)
SETTER(SetVersion, fVersion, uint16_t)
SETTER(SetFolderSize, fFolderSize, uint32_t)
SETTER(SetFolderDate, fFolderDate, uint32_t)
SETTER(SetFolderSizeCopy, fFolderSizeCopy, uint32_t)
SETTER(SetExpungedBytes, fExpunged, uint32_t)
SETTER(SetLastKey, fLastKey, uint32_t)
SETTER(SetCharset, fCharset, uint16_t)
SETTER(SetDelimiter, fDelimiter, uint16_t)
SETTER(SetUidValidity, fUidValidity, uint32_t)
SETTER(SetTrailingValue, fTrailing, uint32_t)
SETTER(SetUnreadCount, fUnread, int32_t)
#undef SETTER

void NeoFolderInfo::SetSortInfo(uint32_t type, uint8_t order) {
  // Both must match to skip the change; when either differs, the pair is replaced together under
  // one change mark.
  if (fSortType == type && fSortOrder == order) return;
  fSortType = type;
  fSortOrder = order;
  noteChange(kNeoChanged);
}

// Either pointer may be null if the caller wants only the other value.
void NeoFolderInfo::GetSortInfo(uint32_t* type, uint8_t* order) const {
  if (type) *type = fSortType;
  if (order) *order = fSortOrder;
}

void NeoFolderInfo::OrFlags(uint32_t bits) {
  fFlags |= bits;
  noteChange(kNeoChanged);
}

// Keeps the bits that are in mask, so clearing bit 0x4 takes a mask of ~0x4, not 0x4. Like
// OrFlags, it marks the record even if no bit changed.
void NeoFolderInfo::AndFlags(uint32_t mask) {
  fFlags &= mask;
  noteChange(kNeoChanged);
}

// Appends two words per entry, key then time, so entry 1 occupies words 2 and 3. LaterCount,
// LaterEntry and RemoveLaterEntry rely on the words staying paired. Duplicate keys are not looked
// for.
void NeoFolderInfo::AddLaterEntry(uint32_t key, uint32_t time) {
  fLater.append(static_cast<int32_t>(key));
  fLater.append(static_cast<int32_t>(time));
  noteChange(kNeoChanged);
}

int32_t NeoFolderInfo::LaterEntry(int32_t position, uint32_t* time) {
  // Out of range, the caller's time is left untouched, so test the result before using it.
  if (position < 0 || position >= LaterCount()) return -1;
  if (time) *time = static_cast<uint32_t>(fLater.at(position * 2 + 1));
  return fLater.at(position * 2);
}

void NeoFolderInfo::RemoveLaterEntry(int32_t position) {
  if (position < 0 || position >= LaterCount()) return;
  // Takes out key and time together; removing one word would turn every later time into a key.
  // Entries behind it move down one position, so a loop that removes as it goes should run from
  // the end.
  fLater.removeRange(position * 2, 2);
  noteChange(kNeoChanged);
}

namespace {
// Adds in 64 bits so that the sum cannot wrap before the test, then stops at 0: 3 with a delta of
// -5 gives 0, not -2.
int32_t Floor0(int32_t v, int32_t delta) {
  int64_t sum = static_cast<int64_t>(v) + delta;
  return sum < 0 ? 0 : static_cast<int32_t>(sum);
}
}  // namespace

void NeoFolderInfo::AddUnread(int32_t delta) { fUnread = Floor0(fUnread, delta); }
void NeoFolderInfo::AddMessages(int32_t delta) { fMessages = Floor0(fMessages, delta); }
void NeoFolderInfo::AddHeaders(int32_t delta) { fHeaders = Floor0(fHeaders, delta); }

// Not held at 0 like the counts above, so a pending change can be negative.
void NeoFolderInfo::AddPendingTotal(int32_t delta) {
  fPendingTotal += delta;
  noteChange(kNeoChanged);
}

void NeoFolderInfo::AddPendingUnread(int32_t delta) {
  fPendingUnread += delta;
  noteChange(kNeoChanged);
}

void NeoFolderInfo::SetPasswordText(const char* text, CNeoDatabase* database) {
  // Gives up this record's reference to the old text before fPasswordId is overwritten, as the id
  // is the only handle to it.
  if (fPasswordId) HashString::ReleaseRef(fPasswordId, AddressString::kClassID, database);
  fPasswordId = HashString::InternText(text ? text : "", AddressString::kClassID, database);
  // Keeps a copy in memory so that PasswordText need not look the record up. Null is stored as the
  // empty text in both places.
  SetText(fPasswordText, text);
  noteChange(kNeoChanged);
}

// After a read only the id is known, so the text is fetched on first use and then kept in memory.
// If the lookup fails the blob stays empty, the result is "", and the next call tries again.
const char* NeoFolderInfo::PasswordText(CNeoDatabase* database) {
  // Length 0 means not fetched yet. A known empty password has length 1 because of its terminating
  // zero, and is not looked up again.
  if (fPasswordText.getLength() == 0 && fPasswordId) {
    if (HashString* record = HashString::LookupRef(fPasswordId, AddressString::kClassID, database)) {
      const char* t = HashString::Text(record);
      fPasswordText.setBlobCopy(t, static_cast<uint32_t>(strlen(t) + 1));
      // Comes after the copy, since the text is obtained through the record being released.
      record->release();
    }
  }
  return TextOf(fPasswordText);
}

// Copies the auxiliary text, so the snapshot stays usable after the source record is gone or has
// changed.
FolderInfoSnapshot::FolderInfoSnapshot(NeoFolderInfo* info)
    : auxText(strdup(info->AuxText())),
      delimiter(info->Delimiter()),
      viewType(info->ViewType()),
      sortType(0),
      sortOrder(0),
      charset(info->Charset()),
      flags(info->Flags()),
      uidValidity(info->UidValidity()),
      trailingValue(info->TrailingValue()) {
  // Replaces the two zeros set above, as the sort pair is read through one call.
  info->GetSortInfo(&sortType, &sortOrder);
}

FolderInfoSnapshot::~FolderInfoSnapshot() { free(auxText); }

// Goes through the setters, so each value that differs marks the target. Version, folder size and
// date, keys and counts are not in the snapshot and stay as the target has them.
void FolderInfoSnapshot::ApplyTo(NeoFolderInfo* info) const {
  // A failed strdup leaves auxText null; the target then gets an empty text.
  info->SetAuxText(auxText ? auxText : "");
  info->SetDelimiter(delimiter);
  info->SetViewType(viewType);
  info->SetSortInfo(sortType, sortOrder);
  info->SetCharset(charset);
  info->SetFlags(flags);
  info->SetUidValidity(uidValidity);
  info->SetTrailingValue(trailingValue);
  info->noteChange(kNeoChanged);
}

// --- NewsFolderInfo -------------------------------------------------------------

#include "objdb/neodatabase.h"

// News folders start with sort type 22 in place of the base default of 18.
NewsFolderInfo::NewsFolderInfo() : NeoFolderInfo(22), fReadSet(this), fListed(this) {}

// The 8 + 4 covers the read set's blob field and its time, which are read in every format.
int32_t NewsFolderInfo::storedSize(const CNeoFormat* format) const {
  int32_t f = MSG_SummaryFormatOf(format);
  int32_t size = NeoFolderInfo::storedSize(format) + 8 + 4;
  // These bytes belong to formats 2000002 to 2000007 only; readFields takes no settings from them.
  if (f >= 2000002 && f <= 2000007) size += 18;
  if (f >= 2000003 && f <= 2000007) size += 9;
  if (f >= 2000005) size += 8;
  // The three settings records as stored: 11 for fKeep, 11 for fRemoval and 8 for fDownload.
  if (f >= 2000008) size += 30;
  return size;
}

namespace {
// A set text that cannot be right (too long, or its block past the end of
// the file) is emptied, and the summary is then out of date.
bool CheckSetText(ENeoBlob& blob) {
  CNeoDatabase* db = NeoCurrentDatabase();
  // The block must end inside the file: mark 900 with length 200 ends at 1100, too far for a file
  // of 1000. A blob without a mark has no place in the file yet, so only its length is tested.
  const bool beyond = db && blob.getMark() && blob.getMark() + blob.getLength() > db->getLength();
  if (blob.getLength() <= 65535 && !beyond) return true;
  blob.setBytes(nullptr, 0);
  return false;
}
}  // namespace

void NewsFolderInfo::readFields(CNeoStream* stream, NeoTag tag) {
  NeoFolderInfo::readFields(stream, tag);
  int32_t f = MSG_SummaryFormatOf(stream->inputFormat());
  fReadSet.readField(stream, kT);
  // Must follow the base class read, which loads fVersion from the record and would overwrite the
  // 0.
  if (!CheckSetText(fReadSet)) fVersion = 0;
  fReadSetTime = stream->readID(kT);
  // Older formats leave the settings and fListed as they were, which in a new object means
  // useDefaults is 1 in each record.
  if (f >= 2000008) {
    fKeep.useDefaults = static_cast<uint8_t>(stream->readChar(kT));
    fKeep.method = static_cast<uint8_t>(stream->readChar(kT));
    fKeep.onlyUnread = static_cast<uint8_t>(stream->readChar(kT));
    fKeep.days = static_cast<int32_t>(stream->readID(kT));
    fKeep.count = static_cast<int32_t>(stream->readID(kT));
    fRemoval.useDefaults = static_cast<uint8_t>(stream->readChar(kT));
    fRemoval.kind = static_cast<uint8_t>(stream->readChar(kT));
    fRemoval.unused8 = static_cast<uint8_t>(stream->readChar(kT));
    fRemoval.days = static_cast<int32_t>(stream->readID(kT));
    fRemoval.unused32 = stream->readID(kT);
    fDownload.useDefaults = static_cast<uint8_t>(stream->readChar(kT));
    fDownload.byReadState = static_cast<uint8_t>(stream->readChar(kT));
    fDownload.unreadOnly = static_cast<uint8_t>(stream->readChar(kT));
    fDownload.byDate = static_cast<uint8_t>(stream->readChar(kT));
    fDownload.days = static_cast<int32_t>(stream->readID(kT));
    fListed.readField(stream, kT);
    if (!CheckSetText(fListed)) fVersion = 0;
  }
}

void NewsFolderInfo::writeFields(CNeoStream* stream, NeoTag tag) {
  NeoFolderInfo::writeFields(stream, tag);
  fReadSet.writeField(stream, kT);
  stream->writeID(fReadSetTime, kT);
  stream->writeChar(static_cast<char>(fKeep.useDefaults), kT);
  // The method is 32 bits wide in memory but one byte in the record, so only values up to 255 come
  // back unchanged. The removal kind is stored the same way.
  stream->writeChar(static_cast<char>(fKeep.method & 0xff), kT);
  stream->writeChar(static_cast<char>(fKeep.onlyUnread), kT);
  stream->writeID(static_cast<NeoID>(fKeep.days), kT);
  stream->writeID(static_cast<NeoID>(fKeep.count), kT);
  stream->writeChar(static_cast<char>(fRemoval.useDefaults), kT);
  stream->writeChar(static_cast<char>(fRemoval.kind & 0xff), kT);
  stream->writeChar(static_cast<char>(fRemoval.unused8), kT);
  stream->writeID(static_cast<NeoID>(fRemoval.days), kT);
  stream->writeID(fRemoval.unused32, kT);
  stream->writeChar(static_cast<char>(fDownload.useDefaults), kT);
  stream->writeChar(static_cast<char>(fDownload.byReadState), kT);
  stream->writeChar(static_cast<char>(fDownload.unreadOnly), kT);
  stream->writeChar(static_cast<char>(fDownload.byDate), kT);
  stream->writeID(static_cast<NeoID>(fDownload.days), kT);
  fListed.writeField(stream, kT);
}

// Moves the two news blobs first and passes the result on as force, so the base class writes the
// record once, after all five stored blobs have been dealt with.
bool NewsFolderInfo::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool moved = fReadSet.relocateBytes(stream, false, relocate);
  moved = fListed.relocateBytes(stream, false, relocate) || moved;
  return NeoFolderInfo::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void NewsFolderInfo::reserveSpace() {
  NeoFolderInfo::reserveSpace();
  fReadSet.reserveSpace();
  fListed.reserveSpace();
}

void NewsFolderInfo::releaseSpace() {
  fReadSet.releaseSpace();
  fListed.releaseSpace();
  NeoFolderInfo::releaseSpace();
}

bool NewsFolderInfo::revertFromFile() {
  fReadSet.revertField();
  fListed.revertField();
  return NeoFolderInfo::revertFromFile();
}

bool NewsFolderInfo::canDropFromMemory() const {
  // Covers only the blobs added here; the base class call checks its own three.
  for (const ENeoBlob* b : {&fReadSet, &fListed})
    if (b->isChanged() || b->isInUse()) return false;
  return NeoFolderInfo::canDropFromMemory();
}

bool NewsFolderInfo::purge(int32_t* amount) {
  // Both drops run before the test, as in the base class, so a refusal by one does not spare the
  // other.
  bool a = fReadSet.dropCachedBytes(amount);
  bool b = fListed.dropCachedBytes(amount);
  return a && b && NeoFolderInfo::purge(amount);
}

// Sets the text and its time together so that they stay a pair. The text is not checked or parsed
// here.
void NewsFolderInfo::SetArticleSet(const char* text, uint32_t time) {
  SetText(fReadSet, text);
  fReadSetTime = time;
  noteChange(kNeoChanged);
}

void NewsFolderInfo::GetArticleSet(ENeoBlob* blob, uint32_t* time) {
  if (!time) return;
  const char* t = TextOf(fReadSet);
  blob->setBlobCopy(t, static_cast<uint32_t>(strlen(t) + 1));
  *time = fReadSetTime;
}

const char* NewsFolderInfo::ArticleSetText() { return TextOf(fReadSet); }

const char* NewsFolderInfo::GroupText() { return TextOf(fListed); }

void NewsFolderInfo::SetGroupText(const char* text) {
  SetText(fListed, text);
  noteChange(kNeoChanged);
}

void NewsFolderInfo::GetGroupText(ENeoBlob* blob) {
  const char* t = TextOf(fListed);
  blob->setBlobCopy(t, static_cast<uint32_t>(strlen(t) + 1));
}

// Replaces the whole record of settings, so to change one member, get the current settings, edit
// them and set them back.
void NewsFolderInfo::SetDownloadSettings(const NewsDownloadSettings& s) {
  fDownload = s;
  noteChange(kNeoChanged);
}

void NewsFolderInfo::SetKeepSettings(const NewsKeepSettings& s) {
  fKeep = s;
  noteChange(kNeoChanged);
}

void NewsFolderInfo::SetBodyRemovalSettings(const NewsBodyRemovalSettings& s) {
  fRemoval = s;
  noteChange(kNeoChanged);
}
