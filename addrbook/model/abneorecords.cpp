// Stored address-book records: layouts by version, tags, text limits, the
// tuple's cell array of shared strings, and the class registration.
#include "addrbook/model/abneorecords.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "addrbook/model/abcolumn.h"
#include "addrbook/model/abnamekeys.h"
#include "addrbook/model/abrow.h"
#include "mail/store/hashstring.h"
#include "mail/store/msgaddr.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neometaclass.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"

namespace {
// Layout versions are numbered upward from 1000000, so V(4) is 1000004, the number a format
// reports for its fourth layout.
constexpr int32_t V(int n) { return 1000000 + n; }
// As a field's last version it means the field is still stored: every version VersionOf can return
// lies below it.
constexpr int32_t kAny = 0x7FFFFFFF;

// Tags have four characters, with short ones padded by blanks. One tag names the stored field, the
// slot held in memory and the value asked for by tag, so the same constant must serve all three.
// Different classes may give a tag different limits: kDn allows 32768 in a person but 512 in a
// tuple.
constexpr NeoTag kCn = NeoTag4("cn  "), kNick = NeoTag4("nick"), kCsid = NeoTag4("csid"), kGivn = NeoTag4("givn"),
                 kMidl = NeoTag4("midl"), kSn = NeoTag4("sn  "), kOrg = NeoTag4("org "), kLoc = NeoTag4("loc "),
                 kRegn = NeoTag4("regn"), kMail = NeoTag4("mail"), kInfo = NeoTag4("info"), kHtml = NeoTag4("html"),
                 kTitl = NeoTag4("titl"), kAddr = NeoTag4("addr"), kZipc = NeoTag4("zipc"), kWrkp = NeoTag4("wrkp"),
                 kHomp = NeoTag4("homp"), kFaxp = NeoTag4("faxp"), kDn = NeoTag4("dn  "), kScrt = NeoTag4("scrt"),
                 kQuor = NeoTag4("quor"), kServ = NeoTag4("serv"), kPodr = NeoTag4("podr"), kCtry = NeoTag4("ctry"),
                 kMtim = NeoTag4("mtim"), kFlgs = NeoTag4("flgs"), kCels = NeoTag4("cels");

// The order of rows is the order of the fields in the stored record, so a row can't be moved
// without making existing records unreadable. The third value is the text limit with its closing
// zero byte counted, and 0 means no limit. The last two are the first and last version that hold
// the field; the charset, for instance, is absent before 1000004.
const ABNeoField kEntryFields[] = {
    {kCn, ABNeoField::kText, 256, V(1), kAny},
    {kNick, ABNeoField::kText, 64, V(1), kAny},
    {kCsid, ABNeoField::kShort, 0, V(4), kAny},
};

// kServ stands here twice because its stored form changed: a boolean in version 1000003 alone, a
// short from 1000004 on and in another place. The version ranges don't overlap, so a record holds
// at most one of them, and both feed the same slot in memory.
const ABNeoField kPersonFields[] = {
    {kGivn, ABNeoField::kText, 64, V(1), kAny},  {kMidl, ABNeoField::kText, 64, V(1), kAny},
    {kSn, ABNeoField::kText, 64, V(1), kAny},    {kOrg, ABNeoField::kText, 128, V(1), kAny},
    {kLoc, ABNeoField::kText, 128, V(1), kAny},  {kRegn, ABNeoField::kText, 128, V(1), kAny},
    {kMail, ABNeoField::kText, 256, V(1), kAny}, {kInfo, ABNeoField::kText, 1024, V(1), kAny},
    {kHtml, ABNeoField::kBool, 0, V(1), kAny},   {kTitl, ABNeoField::kText, 64, V(2), kAny},
    {kAddr, ABNeoField::kText, 128, V(2), kAny}, {kZipc, ABNeoField::kText, 40, V(2), kAny},
    {kWrkp, ABNeoField::kText, 32, V(2), kAny},  {kHomp, ABNeoField::kText, 32, V(2), kAny},
    {kFaxp, ABNeoField::kText, 32, V(2), kAny},  {kDn, ABNeoField::kText, 32768, V(2), kAny},
    {kScrt, ABNeoField::kShort, 0, V(2), kAny},  {kQuor, ABNeoField::kText, 256, V(2), kAny},
    {kServ, ABNeoField::kBool, 0, V(3), V(3)},   {kPodr, ABNeoField::kText, 128, V(4), kAny},
    {kCtry, ABNeoField::kText, 128, V(4), kAny}, {kServ, ABNeoField::kShort, 0, V(4), kAny},
};

// The member list is not in this table; it goes through ReadExtra and WriteExtra, ahead of these
// fields. In a version 1000002 record kInfo is the sole field from here, since kDn starts with
// 1000003.
const ABNeoField kListFields[] = {
    {kInfo, ABNeoField::kText, 1024, V(1), kAny},
    {kDn, ABNeoField::kText, 32768, V(3), kAny},
};

// kMtim holds the stamp set by StampTime, bit 0 of kFlgs is the HTML mail choice, and kCels holds
// the packed array that GetCells and SetCells translate. Given and family name have no row here
// because a tuple keeps them in that array.
const ABNeoField kTupleFields[] = {
    {kMail, ABNeoField::kText, 256, V(1), kAny},  {kDn, ABNeoField::kText, 512, V(1), kAny},
    {kMtim, ABNeoField::kLong, 0, V(1), kAny},    {kFlgs, ABNeoField::kLong, 0, V(1), kAny},
    {kCels, ABNeoField::kRawBlob, 0, V(1), kAny},
};

// Takes the array by reference so that its length is part of the type; a plain pointer would not
// compile instead of giving a wrong count.
template <size_t N>
constexpr uint32_t Count(const ABNeoField (&)[N]) {
  return N;
}

// Both ends count: a field with the range V(3) to V(3) is in version 1000003 and in no other.
bool Present(const ABNeoField& f, int32_t version) { return version >= f.minVersion && version <= f.maxVersion; }

// Bytes a field takes inside the record itself. A text or blob takes 8 whatever its length, so
// changing a text does not change the record's size. These widths have to agree with what
// ReadLayout and WriteLayout move for each kind.
int32_t FieldBytes(const ABNeoField& f) {
  switch (f.kind) {
    case ABNeoField::kText:
    case ABNeoField::kRawBlob: return 8;
    case ABNeoField::kBool: return 1;
    case ABNeoField::kShort: return 2;
    case ABNeoField::kLong: return 4;
  }
  return 0;
}

// Local time minus GMT, in minutes. From the broken-down time's own offset:
// mktime would look at the zone file again for every entry made. Every
// entry read from a file is made (and stamped) first, many in a second:
// the last answer is kept with the second and the zone it was found in.
int32_t LocalZoneMinutes(time_t now) {
  // The start value -1 comes with a zone and minutes of 0, so the cache matches nothing real until
  // a first call has filled it, short of a clock standing at that very second.
  static time_t lastNow = -1;
  static long lastZone = 0;
  static int lastDaylight = 0;
  static int32_t lastMinutes = 0;
  if (now == lastNow && lastZone == ::timezone && lastDaylight == ::daylight) return lastMinutes;
  struct tm local;
  // On failure the cache is left as it was and the offset counts as zero, so the caller's stamp is
  // then the unshifted time.
  if (!localtime_r(&now, &local)) return 0;
  lastNow = now;
  lastZone = ::timezone;
  lastDaylight = ::daylight;
  // tm_gmtoff is in seconds east of GMT: two hours east is 7200, which gives 120, and five hours
  // west is -18000, which gives -300.
  lastMinutes = static_cast<int32_t>(local.tm_gmtoff / 60);
  return lastMinutes;
}
}  // namespace

// ABNeoEntry

ABNeoEntry::ABNeoEntry(const char* locale, uint16_t charset) : fCreationCharset(charset) {
  setLocale(locale, charset);
  fLocaleFlag = 1;  // string keys of this entry compare through its charset
}

// The entry owns its blobs. Number slots hold a null pointer, which delete accepts. Blob pointers
// handed out by BlobOf or valueByTag end with the entry.
ABNeoEntry::~ABNeoEntry() {
  for (Slot& s : fSlots) delete s.blob;
}

// Builds one slot per distinct tag on first use instead of in the base constructor, because
// ClassFields is virtual and would not reach the derived class's table there. Methods that need
// slots call this first; after the first time it returns at once.
void ABNeoEntry::MakeSlots() {
  if (fSlotsMade) return;
  fSlotsMade = true;
  uint32_t n = 0;
  const ABNeoField* fields = ClassFields(&n);
  // Repeated tags make this an upper bound (a person reserves 25 and uses 24), so push_back never
  // moves the slots while they are filled. Nothing is added later, and pointers returned by
  // NumberOf therefore stay good for the entry's life.
  fSlots.reserve(Count(kEntryFields) + n);
  auto add = [this](const ABNeoField& f) {
    // The first row with a tag decides whether the slot is a blob or a number. Rows that share a
    // tag must agree on that: kServ may go from boolean to short, since both are numbers, but
    // could not turn into a text.
    for (Slot& s : fSlots)
      if (s.tag == f.tag) return;
    bool blob = f.kind == ABNeoField::kText || f.kind == ABNeoField::kRawBlob;
    fSlots.push_back(Slot{f.tag, blob ? new ENeoBlob(this) : nullptr, 0});
  };
  for (const ABNeoField& f : kEntryFields) add(f);
  for (uint32_t i = 0; i < n; ++i) add(fields[i]);
}

// Gives null both for a tag the class does not store and for one that holds a number. Callers use
// this to tell texts from numbers, as ClearFields of the person does.
ENeoBlob* ABNeoEntry::BlobOf(NeoTag tag) {
  MakeSlots();
  for (Slot& s : fSlots)
    if (s.tag == tag) return s.blob;
  return nullptr;
}

// The charset also has a slot, but its value lives in fStoredCharset and fCreationCharset. Code
// that handles kCsid must therefore branch off before coming here, or it would read or set a
// number that is not used.
int32_t* ABNeoEntry::NumberOf(NeoTag tag) {
  MakeSlots();
  for (Slot& s : fSlots)
    if (s.tag == tag && !s.blob) return &s.number;
  return nullptr;
}

// Works from the tables, not the slots, so it can be const and needs no MakeSlots. It returns 0
// for an unknown tag as well as for a field without a limit, and SetFieldText takes 0 as "do not
// cut".
uint32_t ABNeoEntry::LimitOf(NeoTag tag) const {
  for (const ABNeoField& f : kEntryFields)
    if (f.tag == tag) return f.limit;
  uint32_t n = 0;
  const ABNeoField* fields = ClassFields(&n);
  for (uint32_t i = 0; i < n; ++i)
    if (fields[i].tag == tag) return fields[i].limit;
  return 0;
}

// Picks the layout for a record. Without a format, or with a number outside 1000001 to 1000009,
// the current layout is used; reading, writing and sizing all ask here, so they settle on the same
// answer.
int32_t ABNeoEntry::VersionOf(const CNeoFormat* format) {
  int32_t v = format ? format->appNumber() : ABNeo_kCurrentVersion;
  return v >= V(1) && v <= V(9) ? v : ABNeo_kCurrentVersion;
}

// Adds up the fields present in one version. For the tuple's own table that is 8 + 8 + 4 + 4 + 8 =
// 32 bytes; for the person's it grows from 65 in version 1000001 to 149 from 1000004 on.
int32_t ABNeoEntry::SizeOfFields(const ABNeoField* fields, uint32_t n, int32_t version) const {
  int32_t size = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (Present(fields[i], version)) size += FieldBytes(fields[i]);
  return size;
}

// The sum must cover the same parts that writeFields writes for the same format. A field added to
// one of the tables is counted by itself, but anything written by WriteExtra must be matched in
// ExtraSize.
int32_t ABNeoEntry::storedSize(const CNeoFormat* format) const {
  int32_t version = VersionOf(format);
  uint32_t n = 0;
  const ABNeoField* fields = ClassFields(&n);
  // The list's member list sits between the entry part and its own fields.
  return CNeoPersist::storedSize(format) + SizeOfFields(kEntryFields, Count(kEntryFields), version) +
         ExtraSize(version) + SizeOfFields(fields, n, version);
}

// Walks a table in stored order and moves each field present in this version into its slot.
// Skipped fields keep the value they had, as the stream holds no bytes for them. BlobOf can't give
// null here, since MakeSlots made a blob for each text or raw row of these same tables.
void ABNeoEntry::ReadLayout(CNeoStream* stream, const ABNeoField* fields, uint32_t n, int32_t version) {
  for (uint32_t i = 0; i < n; ++i) {
    const ABNeoField& f = fields[i];
    if (!Present(f, version)) continue;
    if (f.kind == ABNeoField::kText || f.kind == ABNeoField::kRawBlob) {
      BlobOf(f.tag)->readField(stream, f.tag);
      continue;
    }
    // The charset goes to fStoredCharset below, so its slot is not looked up.
    int32_t* number = f.tag == kCsid ? nullptr : NumberOf(f.tag);
    int32_t value = 0;
    if (f.kind == ABNeoField::kBool) value = stream->readBoolean(f.tag) ? 1 : 0;
    if (f.kind == ABNeoField::kShort) value = stream->readShort(f.tag);
    if (f.kind == ABNeoField::kLong) value = stream->readLong(f.tag);
    if (f.tag == kCsid) fStoredCharset = static_cast<int16_t>(value);
    else if (number) *number = value;
  }
}

// The mirror of ReadLayout: same table, same order, same version test. If the two walked
// differently, each field after the difference would be read from the wrong place.
void ABNeoEntry::WriteLayout(CNeoStream* stream, const ABNeoField* fields, uint32_t n, int32_t version) {
  for (uint32_t i = 0; i < n; ++i) {
    const ABNeoField& f = fields[i];
    if (!Present(f, version)) continue;
    if (f.kind == ABNeoField::kText || f.kind == ABNeoField::kRawBlob) {
      BlobOf(f.tag)->writeField(stream, f.tag);
      continue;
    }
    int32_t value = f.tag == kCsid ? fStoredCharset : *NumberOf(f.tag);
    if (f.kind == ABNeoField::kBool) stream->writeBoolean(value != 0, f.tag);
    if (f.kind == ABNeoField::kShort) stream->writeShort(static_cast<int16_t>(value), f.tag);
    if (f.kind == ABNeoField::kLong) stream->writeLong(value, f.tag);
  }
}

// The order is base part, common fields, the class's extra part, then its own fields. writeFields
// and storedSize follow the same order, so a change here has to be made in all three.
void ABNeoEntry::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  int32_t version = VersionOf(stream->inputFormat());
  ReadLayout(stream, kEntryFields, Count(kEntryFields), version);
  ReadExtra(stream, version);
  uint32_t n = 0;
  const ABNeoField* fields = ClassFields(&n);
  ReadLayout(stream, fields, n, version);
}

void ABNeoEntry::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  int32_t version = VersionOf(stream->outputFormat());
  // From version 1000004 on the record has a charset field, and it is filled from the creation
  // charset just before it is written. Older layouts have no such field, so fStoredCharset is left
  // alone for them.
  if (version >= V(4)) fStoredCharset = static_cast<int16_t>(fCreationCharset);
  WriteLayout(stream, kEntryFields, Count(kEntryFields), version);
  WriteExtra(stream, version);
  uint32_t n = 0;
  const ABNeoField* fields = ClassFields(&n);
  WriteLayout(stream, fields, n, version);
}

// Blobs go before the record. If one of them reports a move, the record is forced out even when
// nothing else in it changed, and the result is true even if the base class reports no write. The
// |= makes sure that each blob is asked, also after one has moved.
bool ABNeoEntry::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  MakeSlots();
  bool moved = false;
  for (Slot& s : fSlots)
    if (s.blob) moved |= s.blob->relocateBytes(stream, false, relocate);
  return CNeoPersist::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

// Space is reserved for the record first and then for its blobs; releaseSpace goes the other way
// round.
void ABNeoEntry::reserveSpace() {
  CNeoPersist::reserveSpace();
  MakeSlots();
  for (Slot& s : fSlots)
    if (s.blob) s.blob->reserveSpace();
}

void ABNeoEntry::releaseSpace() {
  MakeSlots();
  for (Slot& s : fSlots)
    if (s.blob) s.blob->releaseSpace();
  CNeoPersist::releaseSpace();
}

// The texts are taken back before the record, so the base class's answer is the result and the
// blobs' part is not reported.
bool ABNeoEntry::revertFromFile() {
  MakeSlots();
  for (Slot& s : fSlots)
    if (s.blob) s.blob->revertField();
  return CNeoPersist::revertFromFile();
}

// A blob with unsaved changes, or one whose bytes someone is using, keeps the whole entry in
// memory. The method is const and makes no slots: an entry without slots has no blobs to hold it
// back.
bool ABNeoEntry::canDropFromMemory() const {
  for (const Slot& s : fSlots)
    if (s.blob && (s.blob->isChanged() || s.blob->isInUse())) return false;
  return CNeoPersist::canDropFromMemory();
}

bool ABNeoEntry::purge(int32_t* amount) {
  bool dropped = true;
  // The &= asks each blob to drop its bytes even after one has refused, so as much memory as
  // possible is freed. The entry itself is purged only when all of them agreed.
  for (Slot& s : fSlots)
    if (s.blob) dropped &= s.blob->dropCachedBytes(amount);
  return dropped && CNeoPersist::purge(amount);
}

// Returns the field's text without copying it and gives an empty string, not null, for an unknown
// tag, an empty field or a failed load. The pointer leads into the blob's bytes, so copy the text
// if it must outlive a change to the field.
const char* ABNeoEntry::FieldText(NeoTag tag) {
  ENeoBlob* blob = BlobOf(tag);
  // Texts are stored with their closing zero byte, so "A" has length 2 and a length of 1 can only
  // be an empty text.
  if (!blob || blob->getLength() < 2) return "";
  const char* text = "";
  // Loading the bytes may go to the file and fail by exception; it is caught here so that readers
  // of a field see an empty text instead.
  NeoTry(
      [&] {
        if (const char* bytes = static_cast<const char*>(blob->getBlob())) text = bytes;
      },
      [] {});
  return text;
}

// The capacity counts the closing zero byte: with capacity 4, "Robert" comes out as "Rob". The
// result is always terminated when true is returned. False means no room at all or a tag without a
// text; a field that is merely empty gives true and an empty string.
bool ABNeoEntry::CopyFieldText(NeoTag tag, char* out, uint32_t capacity) {
  if (!out || capacity == 0) return false;
  ENeoBlob* blob = BlobOf(tag);
  if (!blob) return false;
  const char* text = FieldText(tag);
  std::size_t n = std::strlen(text);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
  return true;
}

// Central way to set a text, so that limits, the closing zero byte and the change mark are handled
// alike for each class. A null text changes nothing; to clear a field, pass an empty string with
// length 0.
void ABNeoEntry::SetFieldText(NeoTag tag, const char* text, uint32_t length) {
  ENeoBlob* blob = BlobOf(tag);
  if (!blob || !text) return;
  uint32_t limit = LimitOf(tag);
  // The limit includes the closing zero byte: a nickname with limit 64 keeps 63 bytes, and an
  // 80-byte one loses its last 17. Longer input is cut silently.
  if (limit && length > limit - 1) length = limit - 1;
  if (length == 0) {
    // An empty text is stored as no bytes at all, not as a lone zero byte.
    blob->setBytes(nullptr, 0);
  } else {
    // The caller's text need not end at length, and may even lie inside the blob that is about to
    // change. The copy settles both and supplies the zero byte that length + 1 takes along.
    std::string copy(text, length);
    blob->setBlobCopy(copy.c_str(), length + 1);
  }
  noteChange(kNeoChanged);
}

// Being const, it does not make the slots; on an entry whose slots are not made yet, number fields
// other than the charset read as 0. An unknown tag or a text field gives 0 too.
int32_t ABNeoEntry::FieldNumber(NeoTag tag) const {
  if (tag == kCsid) return fStoredCharset;
  for (const Slot& s : fSlots)
    if (s.tag == tag && !s.blob) return s.number;
  return 0;
}

void ABNeoEntry::SetFieldNumber(NeoTag tag, int32_t value) {
  // Both charset members are set together. writeFields copies fCreationCharset over
  // fStoredCharset, so setting the stored one alone would be undone by the next write.
  if (tag == kCsid) {
    fStoredCharset = static_cast<int16_t>(value);
    fCreationCharset = static_cast<uint16_t>(value);
  } else if (int32_t* n = NumberOf(tag)) {
    *n = value;
  }
  noteChange(kNeoChanged);
}

// Text out: a text buffer announces its capacity (at most 3 taken as 4,
// above 4096 as 64); any other buffer takes 30 characters, which is what
// index keys compare.
bool ABNeoEntry::valueByTag(NeoTag tag, NeoTag type, void* out) {
  // The branches below run from the special to the general: charset, texts, missing sort keys,
  // numbers, and at last the tags the base class knows. The charset has to come first, because
  // NumberOf would find its unused slot.
  MakeSlots();
  if (tag == kCsid) {
    if (type == kNeoTypeShort) {
      *static_cast<int16_t*>(out) = fStoredCharset;
      return true;
    }
    return NeoCoerceValue(&fStoredCharset, kNeoTypeShort, out, type) == 0;
  }
  ENeoBlob* blob = BlobOf(tag);
  if (blob && (type == kNeoTypeText || type == kNeoTypeName)) {
    // The first 12 bytes of the caller's buffer are read to learn which kind it is, so even a
    // plain buffer needs to be that long. They are copied out because the buffer need not be
    // aligned for 32-bit reads.
    uint32_t head[3];
    std::memcpy(head, out, sizeof head);
    if (head[0] == kNeoTextBufferMagic && head[2] == kNeoTextBufferGuard) {
      uint32_t capacity = head[1];
      if (capacity < 4) capacity = 4;
      if (capacity > 4096) capacity = 64;
      // In an announced buffer the text starts after the 12-byte head, which stays as it was.
      CopyFieldText(tag, static_cast<char*>(out) + sizeof head, capacity);
    } else {
      // 31 is the 30 characters of a key plus the closing zero byte, so a plain buffer must have
      // room for 31 bytes.
      CopyFieldText(tag, static_cast<char*>(out), 31);
    }
    return true;
  }
  if (blob && type == kNeoTypeStrPtr) {
    *static_cast<const char**>(out) = FieldText(tag);
    return true;
  }
  if (blob && type == kNeoTypeBlob) {
    *static_cast<ENeoBlob**>(out) = blob;
    return true;
  }
  // A sort key the class does not store (a list's e-mail) reads as empty:
  // an entry without a key could never be taken out of that index again.
  if (!blob && (tag == kMail || tag == kGivn || tag == kSn)) {
    if (type == kNeoTypeStrPtr) {
      *static_cast<const char**>(out) = "";
      return true;
    }
    if (type == kNeoTypeText || type == kNeoTypeName) {
      NeoFillText(out, "");
      return true;
    }
  }
  // Numbers are held as 32-bit values whatever their stored width, so the conversion starts from a
  // long for booleans and shorts as well.
  if (int32_t* n = NumberOf(tag)) return NeoCoerceValue(n, kNeoTypeLong, out, type) == 0;
  return CNeoPersist::valueByTag(tag, type, out);
}

// Follows the order of valueByTag. Texts pass through SetFieldText and so obey the limits; a null
// text counts as handled but changes nothing. A value that can't be converted returns false and
// leaves the field untouched.
bool ABNeoEntry::assignByTag(NeoTag tag, NeoTag type, const void* in) {
  MakeSlots();
  if (tag == kCsid) {
    int16_t v = 0;
    if (type == kNeoTypeShort) v = *static_cast<const int16_t*>(in);
    else if (NeoCoerceValue(in, type, &v, kNeoTypeShort) != 0) return false;
    SetFieldNumber(kCsid, v);
    return true;
  }
  ENeoBlob* blob = BlobOf(tag);
  if (blob && (type == kNeoTypeText || type == kNeoTypeName)) {
    const char* text = static_cast<const char*>(in);
    if (text) SetFieldText(tag, text, static_cast<uint32_t>(std::strlen(text)));
    return true;
  }
  if (int32_t* n = NumberOf(tag)) {
    int32_t v = 0;
    if (NeoCoerceValue(in, type, &v, kNeoTypeLong) != 0) return false;
    *n = v;
    noteChange(kNeoChanged);
    return true;
  }
  return CNeoPersist::assignByTag(tag, type, in);
}

namespace {
// The columns a field is compared with, by mask bit.
struct DiffField {
  // The bit must equal the tag's position in kPersonMaskTags: kMail stands at index 11, so its bit
  // is 0x800. The masks written as numbers in the list and tuple methods use the same positions.
  uint32_t bit;
  NeoTag tag;
  // Unused places are zero, and TextDiffers takes the first zero as the end.
  ab_column_uid columns[3];
};
const DiffField kDiffFields[] = {
    {0x1, kCn, {AB_Column_kFullName, AB_Column_kDisplayName, AB_Column_kCommonName}},
    {0x2, kNick, {AB_Column_kNickname}},
    {0x8, kInfo, {AB_Column_kInfo}},
    {0x10, kDn, {AB_Column_kDistName}},
    {0x20, kGivn, {AB_Column_kGivenName}},
    {0x40, kMidl, {AB_Column_kMiddleName}},
    {0x80, kSn, {AB_Column_kFamilyName, AB_Column_kSurname}},
    {0x100, kOrg, {AB_Column_kCompanyName, AB_Column_kOrganization}},
    {0x200, kLoc, {AB_Column_kLocality}},
    {0x400, kRegn, {AB_Column_kRegion}},
    {0x800, kMail, {AB_Column_kEmail, AB_Column_Token(34)}},
    {0x2000, kTitl, {AB_Column_kTitle}},
    {0x4000, kPodr, {AB_Column_kPostalAddress}},
    {0x8000, kAddr, {AB_Column_kStreetAddress, AB_Column_kAddress}},
    {0x10000, kZipc, {AB_Column_kZip}},
    {0x20000, kCtry, {AB_Column_kCountry}},
    {0x40000, kWrkp, {AB_Column_kWorkPhone, AB_Column_Token(35)}},
    {0x80000, kHomp, {AB_Column_kFax}},
    {0x100000, kFaxp, {AB_Column_kHomePhone}},
    {0x400000, kQuor, {AB_Column_kQuorAddress}},
};

// A field differs from the row when a column the row has a value for holds
// another text, or when the row has none of its columns and the field is
// not empty.
bool TextDiffers(ab_Env* ev, const std::string& field, ab_Row* row, const ab_column_uid* columns, int n) {
  // Several columns can stand for one field, and a single one with another text is enough to
  // differ. Columns without a value don't count, so a row that has just the family name is not
  // held to differ for lacking the surname column.
  bool any = false;
  for (int i = 0; i < n && columns[i]; ++i) {
    const char* v = row->GetValue(ev, columns[i]);
    if (!v) continue;
    any = true;
    if (field != v) return true;
  }
  return !any && !field.empty();
}
}  // namespace

// Returns the part of mask whose fields differ from the row. Fields the class does not store are
// passed over by the BlobOf test, so a list is compared by name, nickname, info and distinguished
// name whatever else is asked.
uint32_t ABNeoEntry::DiffFromRow(ab_Env* ev, ab_Row* row, uint32_t mask) {
  uint32_t out = 0;
  for (const DiffField& f : kDiffFields) {
    if (!(mask & f.bit) || ev->Bad() || !BlobOf(f.tag)) continue;
    char buffer[512];  // the field as far as a key reads it
    CopyFieldText(f.tag, buffer, sizeof buffer);
    if (TextDiffers(ev, buffer, row, f.columns, 3)) out |= f.bit;
  }
  // Numbers are always reported as differing when asked.
  out |= mask & (0x4 | 0x1000 | 0x200000 | 0x800000);
  return out;
}

// The base class has neither kind of address and answers null; callers must be ready for that.
char* ABNeoEntry::GetMailAddress(const char*) { return nullptr; }
char* ABNeoEntry::GetDistName() { return nullptr; }

// ABNeoPersonEntry

char* ABNeoPersonEntry::GetMailAddress(const char* domain) {
  std::string given = FieldText(kGivn), family = FieldText(kSn);
  std::string name = given;
  if (!family.empty()) name += " " + family;
  std::string address = FieldText(kMail);
  if (domain && *domain && !address.empty() && address.find_first_of("@!%") == std::string::npos)
    address += std::string("@") + domain;
  return MSG_JoinNameAndMailbox(name.c_str(), address.c_str());
}

// A stored distinguished name wins; otherwise one is put together from the name and mail address.
// With all of these fields empty the result is "cn=", not null as for a list. The string comes
// from strdup, so the caller must free it.
char* ABNeoPersonEntry::GetDistName() {
  std::string dn = FieldText(kDn);
  if (dn.empty()) {
    dn = std::string("cn=") + FieldText(kGivn);
    if (*FieldText(kSn)) dn += std::string(" ") + FieldText(kSn);
    if (*FieldText(kMail)) dn += std::string(",mail=") + FieldText(kMail);
  }
  return strdup(dn.c_str());
}

const ABNeoField* ABNeoPersonEntry::ClassFields(uint32_t* count) const {
  *count = Count(kPersonFields);
  return kPersonFields;
}

// The base class has to run first: it puts the raw boolean into the kServ slot, and the conversion
// then works on that slot. Later versions store the number itself and must not be converted.
void ABNeoPersonEntry::readFields(CNeoStream* stream, NeoTag tag) {
  ABNeoEntry::readFields(stream, tag);
  // Version 1000003 kept the server choice as a boolean: true 1, false 2.
  if (VersionOf(stream->inputFormat()) == V(3)) *NumberOf(kServ) = *NumberOf(kServ) ? 1 : 2;
}

namespace {
struct ColumnField {
  ab_column_uid column;
  NeoTag tag;
};

// Person fields read into rows, in the order rows receive them.
const ColumnField kPersonOut[] = {
    {AB_Column_kFullName, kCn},        {AB_Column_kNickname, kNick},    {AB_Column_kInfo, kInfo},
    {AB_Column_kDistName, kDn},        {AB_Column_kGivenName, kGivn},   {AB_Column_kMiddleName, kMidl},
    {AB_Column_kFamilyName, kSn},      {AB_Column_kCompanyName, kOrg},  {AB_Column_kPostalAddress, kPodr},
    {AB_Column_kStreetAddress, kAddr}, {AB_Column_kZip, kZipc},         {AB_Column_kCountry, kCtry},
    {AB_Column_kLocality, kLoc},       {AB_Column_kRegion, kRegn},      {AB_Column_kEmail, kMail},
    {AB_Column_kTitle, kTitl},         {AB_Column_kQuorAddress, kQuor}, {AB_Column_kWorkPhone, kWrkp},
    {AB_Column_kFax, kHomp},           {AB_Column_kHomePhone, kFaxp},
};

// Cells to person fields (several columns may feed one field).
const ColumnField kPersonIn[] = {
    {AB_Column_kFullName, kCn},        {AB_Column_kDisplayName, kCn},   {AB_Column_kCommonName, kCn},
    {AB_Column_kNickname, kNick},      {AB_Column_kMiddleName, kMidl},  {AB_Column_kFamilyName, kSn},
    {AB_Column_kSurname, kSn},         {AB_Column_kCompanyName, kOrg},  {AB_Column_kOrganization, kOrg},
    {AB_Column_kRegion, kRegn},        {AB_Column_kEmail, kMail},       {AB_Column_Token(34), kMail},
    {AB_Column_kInfo, kInfo},          {AB_Column_kTitle, kTitl},       {AB_Column_kAddress, kAddr},
    {AB_Column_kStreetAddress, kAddr}, {AB_Column_kZip, kZipc},         {AB_Column_kCountry, kCtry},
    {AB_Column_kWorkPhone, kWrkp},     {AB_Column_Token(35), kWrkp},    {AB_Column_kHomePhone, kFaxp},
    {AB_Column_kFax, kHomp},           {AB_Column_kQuorAddress, kQuor}, {AB_Column_kPostalAddress, kPodr},
    {AB_Column_kLocality, kLoc},       {AB_Column_kGivenName, kGivn},   {AB_Column_kDistName, kDn},
};

// Field bits of the person in mask order.
const NeoTag kPersonMaskTags[] = {kCn,   kNick, kCsid, kInfo, kDn,   kGivn, kMidl, kSn,   kOrg,  kLoc,  kRegn, kMail,
                                  kHtml, kTitl, kPodr, kAddr, kZipc, kCtry, kWrkp, kHomp, kFaxp, kScrt, kQuor, kServ};

// Turns a tag into its change bit through its position in kPersonMaskTags, e.g. kInfo at index 3
// gives 0x8. Tags outside the table give 0 and so add nothing to a mask. Putting a tag in the
// middle of that table would shift the meaning of each later bit.
uint32_t MaskBitOf(NeoTag tag) {
  for (uint32_t i = 0; i < sizeof kPersonMaskTags / sizeof kPersonMaskTags[0]; ++i)
    if (kPersonMaskTags[i] == tag) return 1u << i;
  return 0;
}

// A field into the row: at most max - 1 bytes (max at least 4), 32767 and
// the field's stored length.
bool PutFieldIntoRow(ab_Env* ev, ABNeoEntry* entry, NeoTag tag, ab_Row* row, ab_column_uid column, uint32_t maxLength,
                     bool create) {
  if (maxLength < 4) maxLength = 4;
  const char* text = entry->FieldText(tag);
  // The closing zero byte counts for a non-empty text: "Robert" gives 7 and an empty field 0.
  uint32_t stored = static_cast<uint32_t>(std::strlen(text)) + (*text ? 1 : 0);
  uint32_t n = maxLength - 1;
  if (n > 32767) n = 32767;
  if (n > stored) n = stored;
  AB_Cell* cell = row->GetCell(ev, column);
  // A missing cell is made only on request, and not for an empty field. A cell that exists is
  // still written in that case, so an old text in a reused row is replaced by an empty one.
  if (!cell && create && n > 0) cell = row->AddCell(ev, column, n + 1);
  // A cell too small for the text is made anew if the caller allows it; otherwise the text is cut
  // to the room there is.
  if (cell && cell->sCell_Size < n + 1 && create) cell = row->AddCell(ev, column, n + 1);
  // A row that lacks the column is no failure; the result depends only on the environment.
  if (!cell || cell->sCell_Size == 0) return ev->Good();
  uint32_t len = static_cast<uint32_t>(std::strlen(text));
  if (len > n) len = n;
  if (len > cell->sCell_Size - 1) len = cell->sCell_Size - 1;
  std::memcpy(cell->sCell_Content, text, len);
  cell->sCell_Content[len] = 0;
  cell->sCell_Length = len;
  // Extent tells the size the whole text needs, so a reader can see that it was cut. With a new
  // cell and maxLength 4, "Robert" is stored as "Rob" with length 3 and extent 7.
  cell->sCell_Extent = stored;
  return ev->Good();
}

// Trusts neither the given length nor the terminator alone and takes the shorter. A cell with
// length 5 and size 8 that holds "Ana" and a zero byte counts as 3. When the size is 0, the search
// for the zero byte is bounded by length + 1 instead.
uint32_t CellLength(const AB_Cell& c) {
  uint32_t n = c.sCell_Length;
  if (c.sCell_Content) {
    uint32_t k = static_cast<uint32_t>(strnlen(c.sCell_Content, c.sCell_Size ? c.sCell_Size : n + 1));
    if (k < n) n = k;
  }
  return n;
}
}  // namespace

// Text fields go through PutFieldIntoRow, and the first failure ends the work with the row partly
// filled. Charset, security and server choice are put as shorts, the two yes or no values as
// booleans.
bool ABNeoPersonEntry::PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) {
  for (const ColumnField& cf : kPersonOut) {
    if (!PutFieldIntoRow(ev, this, cf.tag, row, cf.column, maxLength, create)) return false;
  }
  row->PutShort(ev, static_cast<uint16_t>(fStoredCharset), AB_Column_kCharset, create);
  row->PutShort(ev, static_cast<uint16_t>(FieldNumber(kScrt)), AB_Column_kSecurity, create);
  row->PutShort(ev, static_cast<uint16_t>(FieldNumber(kServ)), AB_Column_kUseServer, create);
  row->PutBool(ev, FieldNumber(kHtml) != 0, AB_Column_kHtmlMail, create);
  row->PutBool(ev, true, AB_Column_kIsPerson, create);
  return ev->Good();
}

// Stores each cell in its field and returns the bits of the fields set, for which MaskBitOf
// supplies the positions. When two cells feed one field, such as full name and display name, the
// later one wins. A refused column ends the loop and the result is 0, though cells before it have
// been stored by then.
uint32_t ABNeoPersonEntry::SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count && ev->Good(); ++i) {
    const AB_Cell& c = cells[i];
    if (!AB_Column_IsStandardToken(c.sCell_Column)) {
      ev->NewModelFault(ab_Fault_kNotStandardColumn);
      break;
    }
    if (c.sCell_Column > 871) {
      ev->NewModelFault(ab_Fault_kColumnTooHigh);
      break;
    }
    const char* value = c.sCell_Content ? c.sCell_Content : "";
    uint32_t len = CellLength(c);
    NeoTag tag = 0;
    for (const ColumnField& cf : kPersonIn)
      if (cf.column == c.sCell_Column) tag = cf.tag;
    if (tag) {
      // The person keeps one byte less than its field limit.
      SetFieldText(tag, value, len);
      mask |= MaskBitOf(tag);
    } else if (c.sCell_Column == AB_Column_kHtmlMail) {
      // A cell's boolean is text, and its first letter decides: "true" sets the field, while
      // anything not starting with a small "t" clears it.
      SetFieldNumber(kHtml, value[0] == 't');
      mask |= MaskBitOf(kHtml);
    } else if (c.sCell_Column == AB_Column_kSecurity) {
      // atoi reads leading digits and gives 0 for a text without any, so an empty cell sets the
      // number to 0.
      SetFieldNumber(kScrt, std::atoi(value));
      mask |= MaskBitOf(kScrt);
    } else if (c.sCell_Column == AB_Column_kUseServer) {
      SetFieldNumber(kServ, std::atoi(value));
      mask |= MaskBitOf(kServ);
    } else if (c.sCell_Column == AB_Column_kCharset) {
      SetFieldNumber(kCsid, std::atoi(value));
      mask |= MaskBitOf(kCsid);
    }
  }
  return ev->Good() ? mask : 0;
}

// Uses the same bit positions as SetFromCells. Having a blob or not decides whether a field is
// cleared as a text or set to 0; bits beyond the table are ignored.
void ABNeoPersonEntry::ClearFields(ab_Env*, uint32_t mask) {
  for (uint32_t i = 0; i < sizeof kPersonMaskTags / sizeof kPersonMaskTags[0]; ++i) {
    if (!(mask & (1u << i))) continue;
    NeoTag tag = kPersonMaskTags[i];
    if (BlobOf(tag)) SetFieldText(tag, "", 0);
    else SetFieldNumber(tag, 0);
  }
}

// ABNeoListEntry

ABNeoListEntry::ABNeoListEntry(const char* locale, uint16_t charset)
    : ABNeoEntry(locale, charset), fMembers(this, kNeoIDListClass, kNeoNullTag, 10) {}

const ABNeoField* ABNeoListEntry::ClassFields(uint32_t* count) const {
  *count = Count(kListFields);
  return kListFields;
}

// ABNeoEntry::readFields calls this after the common fields and before the list's own.
void ABNeoListEntry::ReadExtra(CNeoStream* stream, int32_t) { fMembers.readFields(stream); }
void ABNeoListEntry::WriteExtra(CNeoStream* stream, int32_t) { fMembers.writeFields(stream); }

bool ABNeoListEntry::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool wrote = fMembers.writeIfDirty(stream, force, relocate, recursive);
  // The entry's write stands left of the || on purpose: the other way round, a member list that
  // was written would keep the entry from being written at all.
  return ABNeoEntry::writeIfDirty(stream, force, relocate, recursive) || wrote;
}

// The member list is served after the entry here and before it in releaseSpace, so the two undo
// each other in reverse order.
void ABNeoListEntry::reserveSpace() {
  ABNeoEntry::reserveSpace();
  fMembers.reserveSpace();
}

void ABNeoListEntry::releaseSpace() {
  fMembers.releaseSpace();
  ABNeoEntry::releaseSpace();
}

// A list's address is its nickname, or its name; it is used as it is (an
// address that holds an '@' gets no second one).
char* ABNeoListEntry::GetMailAddress(const char*) {
  std::string address = *FieldText(kNick) ? FieldText(kNick) : FieldText(kCn);
  return MSG_JoinNameAndMailbox(FieldText(kCn), address.c_str());
}

// Falls back from the stored name to one made from the list's name, and to null when both are
// empty. A result other than null comes from strdup and must be freed by the caller.
char* ABNeoListEntry::GetDistName() {
  if (*FieldText(kDn)) return strdup(FieldText(kDn));
  if (*FieldText(kCn)) return strdup((std::string("cn=") + FieldText(kCn)).c_str());
  return nullptr;
}

bool ABNeoListEntry::PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) {
  static const ColumnField kOut[] = {
      {AB_Column_kFullName, kCn}, {AB_Column_kNickname, kNick}, {AB_Column_kInfo, kInfo}, {AB_Column_kDistName, kDn}};
  for (const ColumnField& cf : kOut)
    if (!PutFieldIntoRow(ev, this, cf.tag, row, cf.column, maxLength, create)) return false;
  row->PutShort(ev, static_cast<uint16_t>(fStoredCharset), AB_Column_kCharset, create);
  row->PutBool(ev, false, AB_Column_kIsPerson, create);
  return ev->Good();
}

// Takes the same columns as valid as the person does, but stores only five fields. Valid columns a
// list has no field for, such as an e-mail address, are passed over without an error and without a
// bit in the result.
uint32_t ABNeoListEntry::SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < count && ev->Good(); ++i) {
    const AB_Cell& c = cells[i];
    if (!AB_Column_IsStandardToken(c.sCell_Column)) {
      ev->NewModelFault(ab_Fault_kNotStandardColumn);
      break;
    }
    if (c.sCell_Column > 871) {
      ev->NewModelFault(ab_Fault_kColumnTooHigh);
      break;
    }
    const char* value = c.sCell_Content ? c.sCell_Content : "";
    uint32_t len = CellLength(c);
    switch (c.sCell_Column) {
      case AB_Column_kFullName:
      case AB_Column_kDisplayName:
      case AB_Column_kCommonName:
        // The cut at 8191 comes before the field's own limit, which still applies: a name of 9000
        // bytes is passed on as 8191 and stored as 255.
        SetFieldText(kCn, value, len > 8191 ? 8191 : len);
        mask |= 0x1;
        break;
      case AB_Column_kNickname:
        SetFieldText(kNick, value, len);
        mask |= 0x2;
        break;
      case AB_Column_kInfo:
        SetFieldText(kInfo, value, len);
        mask |= 0x8;
        break;
      case AB_Column_kDistName:
        SetFieldText(kDn, value, len);
        mask |= 0x10;
        break;
      case AB_Column_kCharset:
        SetFieldNumber(kCsid, std::atoi(value));
        mask |= 0x4;
        break;
      default: break;
    }
  }
  return ev->Good() ? mask : 0;
}

// The bits have the positions of kPersonMaskTags, here written out for the five fields a list can
// set from cells.
void ABNeoListEntry::ClearFields(ab_Env*, uint32_t mask) {
  if (mask & 0x1) SetFieldText(kCn, "", 0);
  if (mask & 0x2) SetFieldText(kNick, "", 0);
  if (mask & 0x4) SetFieldNumber(kCsid, 0);
  if (mask & 0x8) SetFieldText(kInfo, "", 0);
  if (mask & 0x10) SetFieldText(kDn, "", 0);
}

// ABNeoTuple

ABNeoTuple::ABNeoTuple(const char* locale, uint16_t charset) : ABNeoEntry(locale, charset) { StampTime(); }

const ABNeoField* ABNeoTuple::ClassFields(uint32_t* count) const {
  *count = Count(kTupleFields);
  return kTupleFields;
}

int32_t ABNeoTuple::fModTime() const { return FieldNumber(kMtim); }

// The stamp is the present time less the zone's offset in seconds: 120 minutes east takes off
// 7200. Unsigned arithmetic makes a western zone work as well, as -300 minutes wraps round and
// adds 18000. The change mark at the end also covers callers that altered the cell array just
// before.
void ABNeoTuple::StampTime() {
  time_t now = std::time(nullptr);
  uint32_t t = static_cast<uint32_t>(now) - static_cast<uint32_t>(60 * LocalZoneMinutes(now));
  if (int32_t* n = NumberOf(kMtim)) *n = static_cast<int32_t>(t);
  noteChange(kNeoChanged);
}

// The flag is cleared after reading a record of version 1000007 or earlier; for later versions it
// keeps the value it had.
void ABNeoTuple::readFields(CNeoStream* stream, NeoTag tag) {
  ABNeoEntry::readFields(stream, tag);
  if (VersionOf(stream->inputFormat()) <= V(7)) fCellForm = false;
}

// Unpacks the cell array. Each cell is 8 bytes, the token and then the string's id, and left-over
// bytes are ignored, so 20 bytes give two cells. A blob that can't be loaded gives an empty array.
// The ids are handed out without taking a further use of the strings.
std::vector<ABNeoTuple::Cell> ABNeoTuple::GetCells() {
  std::vector<Cell> out;
  ENeoBlob* blob = BlobOf(kCels);
  uint32_t n = blob->getLength() / 8;
  if (!n) return out;
  const uint8_t* bytes = nullptr;
  NeoTry([&] { bytes = static_cast<const uint8_t*>(blob->getBlob()); }, [] {});
  if (!bytes) return out;
  // Puts the number together byte by byte with the lowest first, so the stored form does not
  // depend on the machine's byte order or on alignment.
  auto le = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  };
  for (uint32_t i = 0; i < n; ++i) out.push_back(Cell{le(bytes + 8 * i), le(bytes + 8 * i + 4)});
  return out;
}

// Writes the form that GetCells reads. It neither takes nor gives back uses of the strings and
// does not stamp the tuple; SetFromCells does both around the call.
void ABNeoTuple::SetCells(const std::vector<Cell>& cells) {
  ENeoBlob* blob = BlobOf(kCels);
  if (cells.empty()) {
    blob->setBytes(nullptr, 0);
    return;
  }
  std::vector<uint8_t> bytes(cells.size() * 8);
  for (size_t i = 0; i < cells.size(); ++i)
    for (int k = 0; k < 4; ++k) {
      // The lowest byte goes first: token 0x0152 is stored as 52 01 00 00.
      bytes[8 * i + k] = static_cast<uint8_t>(cells[i].token >> (8 * k));
      bytes[8 * i + 4 + k] = static_cast<uint8_t>(cells[i].value >> (8 * k));
    }
  blob->setBlobCopy(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Given and family name are sort keys but live in cells, so they are looked up there and only in
// the two text forms. A missing cell or string gives an empty text and still returns true, so the
// tuple has a key all the same.
bool ABNeoTuple::valueByTag(NeoTag tag, NeoTag type, void* out) {
  if (tag == kGivn || tag == kSn) {
    if (type != kNeoTypeText && type != kNeoTypeName) return false;
    ab_column_uid want = tag == kGivn ? AB_Column_kGivenName : AB_Column_kFamilyName;
    const char* text = "";
    std::string held;
    for (const Cell& c : GetCells()) {
      if (c.token != want) continue;
      if (HashString* s = HashString::LookupRef(c.value, HashString::kClassID, nullptr)) {
        // The text is copied before the string's use is given back, since the string may not
        // outlive that; held must therefore stand outside the loop.
        held = HashString::Text(s);
        s->release();
        text = held.c_str();
      }
      break;
    }
    NeoFillText(out, text);
    return true;
  }
  return ABNeoEntry::valueByTag(tag, type, out);
}

// The tags in this list are accepted without storing anything, so a caller that assigns a person's
// fields to a tuple does not fail on them. They count as handled and renew the stamp like real
// changes.
bool ABNeoTuple::assignByTag(NeoTag tag, NeoTag type, const void* in) {
  static const NeoTag kIgnored[] = {kAddr, kCtry, kFaxp, kGivn, kHomp, kInfo, kLoc, kMidl,
                                    kOrg,  kPodr, kRegn, kSn,   kTitl, kWrkp, kZipc};
  bool handled = false;
  if (tag == kHtml) {
    int32_t on = 0;
    NeoCoerceValue(in, type, &on, kNeoTypeLong);
    // Only bit 0 is replaced: flags of 6 become 7 when HTML mail is switched on, and 7 becomes 6
    // when it is switched off.
    SetFieldNumber(kFlgs, (FieldNumber(kFlgs) & ~1) | (on ? 1 : 0));
    handled = true;
  } else {
    for (NeoTag t : kIgnored) handled |= t == tag;
    if (!handled) handled = ABNeoEntry::assignByTag(tag, type, in);
  }
  if (handled) StampTime();
  return handled;
}

// Writes the record's own fields first and then the string cells. The two further forms of the
// time are filled in only if the row already has their columns, even when create is set.
bool ABNeoTuple::PutIntoRow(ab_Env* ev, ab_Row* row, uint32_t maxLength, bool create) {
  time_t mtime = static_cast<time_t>(ModTime());
  row->PutTime(ev, mtime, AB_Column_Token(106), create);
  row->PutShort(ev, static_cast<uint16_t>(fStoredCharset), AB_Column_kCharset, create);
  static const ColumnField kOut[] = {
      {AB_Column_kFullName, kCn}, {AB_Column_kNickname, kNick}, {AB_Column_kEmail, kMail}, {AB_Column_kDistName, kDn}};
  for (const ColumnField& cf : kOut)
    if (!PutFieldIntoRow(ev, this, cf.tag, row, cf.column, maxLength, create)) return false;
  row->PutBool(ev, FieldNumber(kFlgs) & 1, AB_Column_kHtmlMail, create);
  if (row->GetCell(ev, AB_Column_kModTime)) row->PutHex(ev, ModTime(), AB_Column_kModTime, false);
  if (row->GetCell(ev, AB_Column_Token(107))) row->PutDate(ev, mtime, AB_Column_Token(107), false);
  for (const Cell& c : GetCells()) {
    if (ev->Bad()) break;
    // Only a string cell the row takes needs its text looked up.
    if ((c.token & 3) != 2) continue;
    // Without create, only columns the row already has are filled; the test comes before the
    // lookup, which may have to go to the file.
    if (!create && !row->GetCell(ev, c.token)) continue;
    std::string text;
    if (HashString* s = HashString::LookupRef(c.value, HashString::kClassID, nullptr)) {
      text = HashString::Text(s);
      s->release();
    }
    row->PutString(ev, text.c_str(), c.token);
  }
  row->PutBool(ev, true, AB_Column_kIsPerson, create);
  return ev->Good();
}

// Works in two passes. The first stores cells that have a field of their own and collects the
// tokens of the other string columns; the second brings the cell array in line with them. With
// replace the array holds just the collected tokens afterwards, otherwise they are merged into it.
// The result has bits for the record's fields and for given and family name; other string columns
// change the array without a bit.
uint32_t ABNeoTuple::SetFromCells(ab_Env* ev, const AB_Cell* cells, uint32_t count, bool replace) {
  uint32_t mask = 0;
  std::vector<uint32_t> tokens;
  for (uint32_t i = 0; i < count && ev->Good(); ++i) {
    const AB_Cell& c = cells[i];
    const char* value = c.sCell_Content ? c.sCell_Content : "";
    uint32_t len = CellLength(c);
    switch (c.sCell_Column) {
      // The tuple supplies these two itself: it always reports as a person, and its time comes
      // from StampTime.
      case AB_Column_kIsPerson:
      case AB_Column_kModTime: continue;
      case AB_Column_kFullName:
      case AB_Column_kDisplayName:
      case AB_Column_kCommonName:
        // The name is cut to 239 bytes here, which is tighter than the 255 the field would take.
        SetFieldText(kCn, value, len > 239 ? 239 : len);
        mask |= 0x1;
        continue;
      case AB_Column_kNickname:
        SetFieldText(kNick, value, len);
        mask |= 0x2;
        continue;
      case AB_Column_kEmail:
      case AB_Column_Token(34):
        SetFieldText(kMail, value, len);
        mask |= 0x800;
        continue;
      case AB_Column_kHtmlMail:
        SetFieldNumber(kFlgs, (FieldNumber(kFlgs) & ~1) | (value[0] == 't' ? 1 : 0));
        mask |= 0x1000;
        continue;
      case AB_Column_kDistName:
        SetFieldText(kDn, value, len);
        mask |= 0x10;
        continue;
      case AB_Column_kCharset:
        SetFieldNumber(kCsid, std::atoi(value));
        mask |= 0x4;
        continue;
      default: break;
    }
    bool standard = AB_Column_IsStandardToken(c.sCell_Column);
    // Standard columns from 848 up are not kept in the cell array, and neither are columns that
    // aren't strings.
    if (standard && c.sCell_Column >= 848) continue;
    if ((c.sCell_Column & 3) != 2) continue;
    // Only columns with a text are collected, and at most 128 of them; string columns beyond that
    // are not stored.
    if (len && tokens.size() < 128) {
      tokens.push_back(c.sCell_Column);
      if (c.sCell_Column == AB_Column_kGivenName) mask |= 0x20;
      if (c.sCell_Column == AB_Column_kFamilyName) mask |= 0x80;
    }
  }
  // Leaves before the cell array and its strings are touched. Fields set by the first pass keep
  // their new values.
  if (ev->Bad()) return 0;

  std::vector<Cell> stored = GetCells();
  if (!tokens.empty()) {
    auto isCollected = [&](uint32_t t) {
      for (uint32_t k : tokens)
        if (k == t) return true;
      return false;
    };
    std::vector<uint32_t> released;
    // The old ids are noted but not given back yet. A text that is in both the old and the new
    // array gains its new use first, so its count does not drop to zero in between and the string
    // is not removed just to be made again.
    if (replace) {
      for (const Cell& c : stored)
        if (c.value) released.push_back(c.value);
      stored.clear();
      for (uint32_t t : tokens) stored.push_back(Cell{t, 0});
    } else {
      // In a merge stored cells keep their place and value, and unknown tokens are added at the
      // end with no string yet. Stored tokens A and B with collected B and C give A, B, C, where C
      // is filled by the loop below.
      for (uint32_t t : tokens) {
        bool have = false;
        for (const Cell& c : stored) have |= c.token == t;
        if (!have) stored.push_back(Cell{t, 0});
      }
    }
    for (uint32_t i = 0; i < count; ++i) {
      const AB_Cell& rc = cells[i];
      uint32_t len = CellLength(rc);
      if (isCollected(rc.sCell_Column)) {
        for (Cell& c : stored) {
          if (c.token != rc.sCell_Column) continue;
          uint32_t old = c.value;
          std::string value(rc.sCell_Content ? rc.sCell_Content : "", len);
          // InternText takes one use on behalf of this cell. The id 0 stands for no text, and such
          // a cell is skipped when uses are given back.
          c.value = len ? HashString::InternText(value.c_str(), HashString::kClassID, nullptr) : 0;
          // The replaced value gives its use back, so texts no longer held leave the file.
          if (old && old != c.value) HashString::ReleaseRef(old, HashString::kClassID, nullptr);
        }
      } else if (!replace && len == 0) {
        // In a merge, an empty cell whose column was not collected removes the stored cell of that
        // column and gives its string's use back. The loop must end after the erase, which shifts
        // the cells that follow.
        for (size_t k = 0; k < stored.size(); ++k)
          if (stored[k].token == rc.sCell_Column) {
            if (stored[k].value) HashString::ReleaseRef(stored[k].value, HashString::kClassID, nullptr);
            stored.erase(stored.begin() + static_cast<long>(k));
            break;
          }
      }
    }
    SetCells(stored);
    // Each cell holds one use of its string: the uses of the replaced array go back.
    for (uint32_t id : released) HashString::ReleaseRef(id, HashString::kClassID, nullptr);
  } else if (replace) {
    // Nothing was collected, so replacing means emptying: each held string loses the use its cell
    // had, and then the array goes.
    for (const Cell& c : stored)
      if (c.value) HashString::ReleaseRef(c.value, HashString::kClassID, nullptr);
    SetCells({});
  }
  StampTime();
  return mask;
}

// The base class compares just the four texts the record holds, and the charset bit is passed
// through as differing. Other number bits are masked out and don't appear in the result.
uint32_t ABNeoTuple::DiffFromRow(ab_Env* ev, ab_Row* row, uint32_t mask) {
  uint32_t out = ABNeoEntry::DiffFromRow(ev, row, mask & (0x1 | 0x2 | 0x10 | 0x800)) | (mask & 0x4);
  // Given and family names live in cells.
  for (auto [bit, column] : {std::pair<uint32_t, ab_column_uid>{0x20, AB_Column_kGivenName},
                             std::pair<uint32_t, ab_column_uid>{0x80, AB_Column_kFamilyName}}) {
    if (!(mask & bit)) continue;
    std::string cell;
    for (const Cell& c : GetCells())
      if (c.token == column) {
        if (HashString* h = HashString::LookupRef(c.value, HashString::kClassID, nullptr)) {
          cell = HashString::Text(h);
          h->release();
        }
      }
    const char* v = row->GetValue(ev, column);
    // A row without the column differs only if the cell has a text; when both sides are empty they
    // count as equal.
    if ((v && cell != v) || (!v && !cell.empty())) out |= bit;
  }
  return out;
}

// Acts on five bits, all for fields in the record itself, and does not touch the cell array. The
// stamp is renewed whatever the mask holds.
void ABNeoTuple::ClearFields(ab_Env*, uint32_t mask) {
  if (mask & 0x1) SetFieldText(kCn, "", 0);
  if (mask & 0x2) SetFieldText(kNick, "", 0);
  if (mask & 0x4) SetFieldNumber(kCsid, 0);
  if (mask & 0x800) SetFieldText(kMail, "", 0);
  if (mask & 0x10) SetFieldText(kDn, "", 0);
  StampTime();
}

// ABNeoABInfo

void ABNeoABInfo::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fFlag = stream->readBoolean(NeoTag4("flag"));
  // The reserved bytes must be read to keep the stream in step, but their content is dropped;
  // writeFields puts 80 zeros in their place.
  uint8_t reserved[80];
  stream->readChunk(reserved, sizeof reserved, NeoTag4("resv"));
}

void ABNeoABInfo::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  stream->writeBoolean(fFlag, NeoTag4("flag"));
  uint8_t reserved[80] = {};
  stream->writeChunk(reserved, sizeof reserved, NeoTag4("resv"));
}

// Registration

namespace {
// Set only after the whole registration went through, so a failed attempt can be repeated.
bool gRegistered = false;
// The factory for the common entry class makes a bare CNeoPersist; that class id serves as parent
// of the three record classes.
CNeoPersist* MakePlain() { return new CNeoPersist; }
// The factories have no locale or charset to give. They make an empty object, whose stored fields
// are then filled by readFields.
CNeoPersist* MakeTuple() { return new ABNeoTuple(nullptr, 0); }
CNeoPersist* MakePerson() { return new ABNeoPersonEntry(nullptr, 0); }
CNeoPersist* MakeList() { return new ABNeoListEntry(nullptr, 0); }
CNeoPersist* MakeInfo() { return new ABNeoABInfo; }
}  // namespace

// Does nothing once it has succeeded. An exception from any registration is caught, and the caller
// is not told; gRegistered then stays false.
void ABNeo_RegisterClasses() {
  if (gRegistered) return;
  NeoKitSetUp();
  bool failed = NeoCatch([] {
    NeoRegisterCIStringIndex();
    AB_RegisterNameIndexClasses();
    HashString::RegisterClass();
    // The entry class is registered ahead of the tuple, person and list classes, which name it as
    // their parent.
    new CNeoMetaClass(ABNeo_kEntryClass, 1, "ABNeoEntry", MakePlain);
    new CNeoMetaClass(ABNeo_kTupleClass, ABNeo_kEntryClass, "ABNeoTuple", MakeTuple);
    new CNeoMetaClass(ABNeo_kPersonClass, ABNeo_kEntryClass, "ABNeoPersonEntry", MakePerson);
    new CNeoMetaClass(ABNeo_kListClass, ABNeo_kEntryClass, "ABNeoListEntry", MakeList);
    new CNeoMetaClass(ABNeo_kInfoClass, 1, "ABNeoABInfo", MakeInfo);
  });
  if (!failed) gRegistered = true;
}

void ABNeo_EnsureRegistered() {
  if (!gRegistered) ABNeo_RegisterClasses();
}
