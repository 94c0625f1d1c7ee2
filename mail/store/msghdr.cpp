// Header records: stored layouts, string ids, overview lines and the line
// records that lists are filled from.
#include "mail/store/msghdr.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "mail/store/hashstring.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msgflags.h"
#include "mail/store/msglines.h"
#include "mail/store/offlineop.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neoformat.h"
#include "objdb/neostream.h"
#include "runtime/xp_date.h"

namespace {
// The ids an array claims, or none when a damaged length claims bytes that
// cannot be loaded.
int32_t LoadedCount(ENeoInt32Array& ids) { return ids.count() > 0 && !ids.getBlob() ? 0 : ids.count(); }
}  // namespace

namespace {
// readFields and writeFields use the same tag for the same field, and valueByTag answers look-ups
// by some of them, so a tag is to be changed in all these places together.
constexpr NeoTag kTagSubject = NeoTag4("subj");
constexpr NeoTag kTagAuthor = NeoTag4("auth");
constexpr NeoTag kTagMsgId = NeoTag4("msid");
constexpr NeoTag kTagRefs = NeoTag4("refs");
constexpr NeoTag kTagKey = NeoTag4("art#");
constexpr NeoTag kTagThread = NeoTag4("thrd");
constexpr NeoTag kTagDate = NeoTag4("date");
constexpr NeoTag kTagSize = NeoTag4("size");
constexpr NeoTag kTagFlags = NeoTag4("flag");
constexpr NeoTag kTagLevel = NeoTag4("levl");
// No field is stored under this tag; valueByTag answers it with the id held in fMessageId.
constexpr NeoTag kTagMhid = NeoTag4("mhid");
constexpr NeoTag kTagRecipients = NeoTag4("reci");
constexpr NeoTag kTagPriority = NeoTag4("prio");
constexpr NeoTag kTagStatus = NeoTag4("stof");
constexpr NeoTag kTagMsgSize = NeoTag4("msiz");
constexpr NeoTag kTagCc = NeoTag4("ccls");
constexpr NeoTag kTagLines = NeoTag4("line");
constexpr NeoTag kTagOffline = NeoTag4("ofbd");
constexpr NeoTag kTagChunk = NeoTag4("chnk");
constexpr NeoTag kTypeText = NeoTag4("text");
constexpr NeoTag kTypeULong = NeoTag4("ulng");
constexpr NeoTag kTypeLong = NeoTag4("long");

// snprintf cuts the text at size - 1 characters and adds the terminator, so size 32 holds at most
// 31 characters. A null text gives an empty string.
void CopyBounded(char* buffer, int32_t size, const char* text) {
  if (!buffer || size <= 0) return;
  snprintf(buffer, static_cast<size_t>(size), "%s", text ? text : "");
}

// Returns a copy of the text, so the string record can be released here. An id without a record
// gives an empty string, which callers can't tell from a stored empty text.
std::string StringText(int32_t id, int32_t classID, CNeoDatabase* database) {
  HashString* record = HashString::LookupRef(static_cast<NeoID>(id), classID, database);
  if (!record) return std::string();
  std::string text = HashString::Text(record);
  record->release();
  return text;
}

// A 'text' answer of a tag: at most 31 characters and the terminator.
bool DeliverText(const std::string& text, NeoTag type, void* out) {
  if (type == kTypeText) {
    CopyBounded(static_cast<char*>(out), 32, text.c_str());
    return true;
  }
  return NeoCoerceValue(text.c_str(), kTypeText, out, type) == 0;
}

// Reads digits from the start and stops at the first other character: "123abc" gives 123, while
// null or text without a leading digit gives 0. The overview readers take 0 as no key.
uint32_t ParseDecimal(const char* s) {
  uint32_t v = 0;
  while (s && *s >= '0' && *s <= '9') v = v * 10 + static_cast<uint32_t>(*s++ - '0');
  return v;
}
}  // namespace

// Gives the number by which the stored layouts are chosen. A missing format, or a number outside
// the known range, counts as the current one.
int32_t MSG_SummaryFormatOf(const CNeoFormat* format) {
  if (!format) return kSummaryFormatCurrent;
  int32_t n = format->appNumber();
  return n >= kSummaryFormatFirst && n <= kSummaryFormatCurrent ? n : kSummaryFormatCurrent;
}

// Takes the first table word found anywhere in the text, ignoring case, so the table's order
// matters: Highest stands before High and Lowest before Low. "5 (Lowest)" gives 2; with Low first
// it would give 3. Null, or text with none of the words, gives 4.
uint8_t MSG_PriorityFromText(const char* text) {
  if (!text) return 4;
  struct Word {
    const char* word;
    uint8_t priority;
  } static const kWords[] = {{"Normal", 4},     {"Lowest", 2}, {"Highest", 6}, {"High", 5}, {"Urgent", 5}, {"Low", 3},
                             {"Non-urgent", 3}, {"1", 6},      {"2", 5},       {"3", 4},    {"4", 3},      {"5", 2}};
  for (const Word& w : kWords)
    if (strcasestr(text, w.word)) return w.priority;
  return 4;
}

// --- NeoMessageHdr ----------------------------------------------------------

NeoMessageHdr::NeoMessageHdr() : fReferences(this) {}

NeoMessageHdr::~NeoMessageHdr() {
  // A header that never reached the file still holds its string uses. A
  // destructor cannot pass a failure on (a damaged file's look-ups raise).
  if (fMark == 0 && !fStringsReleased) NeoCatch([&] { ReleaseStrings(nullptr); });
}

// The 8 is the references array; the 33 is three string ids, five further 4-byte fields and the
// one-byte level (12 + 20 + 1). A new stored field must be added here too.
int32_t NeoMessageHdr::storedSize(const CNeoFormat* format) const { return CNeoPersist::storedSize(format) + 8 + 33; }

// Takes the fields in the order in which writeFields puts them out; the two must change together.
void NeoMessageHdr::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fSubjectId = stream->readLong(kTagSubject);
  fAuthorId = stream->readLong(kTagAuthor);
  fMessageId = stream->readLong(kTagMsgId);
  fReferences.readField(stream, kTagRefs);
  fKey = stream->readID(kTagKey);
  fThreadId = stream->readID(kTagThread);
  fDate = stream->readID(kTagDate);
  fSize = stream->readID(kTagSize);
  fFlags = stream->readID(kTagFlags);
  fLevel = static_cast<int8_t>(stream->readChar(kTagLevel));
}

void NeoMessageHdr::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  stream->writeLong(fSubjectId, kTagSubject);
  stream->writeLong(fAuthorId, kTagAuthor);
  stream->writeLong(fMessageId, kTagMsgId);
  fReferences.writeField(stream, kTagRefs);
  stream->writeID(fKey, kTagKey);
  stream->writeID(fThreadId, kTagThread);
  stream->writeID(fDate, kTagDate);
  stream->writeID(fSize, kTagSize);
  stream->writeID(fFlags, kTagFlags);
  stream->writeChar(static_cast<char>(fLevel), kTagLevel);
}

bool NeoMessageHdr::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // When the references array reports a move, the record is forced out as well, even if nothing
  // else in it changed.
  bool moved = fReferences.relocateBytes(stream, false, relocate);
  return CNeoPersist::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void NeoMessageHdr::reserveSpace() {
  CNeoPersist::reserveSpace();
  fReferences.reserveSpace();
}

void NeoMessageHdr::ReleaseStrings(CNeoDatabase* database) {
  // Set before the first release: a look-up in a damaged file can raise, and the destructor must
  // not then release the same strings again.
  fStringsReleased = true;
  HashString::ReleaseRef(static_cast<NeoID>(fSubjectId), SubjectString::kClassID, database);
  HashString::ReleaseRef(static_cast<NeoID>(fAuthorId), AddressString::kClassID, database);
  HashString::ReleaseRef(static_cast<NeoID>(fMessageId), MessageIDString::kClassID, database);
  HashString::ReleaseRefs(fReferences, MessageIDString::kClassID, database);
}

void NeoMessageHdr::releaseSpace() {
  // The strings go first, while the array of reference ids can still be read.
  ReleaseStrings(nullptr);
  fReferences.releaseSpace();
  CNeoPersist::releaseSpace();
}

bool NeoMessageHdr::revertFromFile() {
  fReferences.revertField();
  return CNeoPersist::revertFromFile();
}

void NeoMessageHdr::copyStateFrom(const CNeoPersist* other) {
  CNeoPersist::copyStateFrom(other);
  auto* o = const_cast<NeoMessageHdr*>(static_cast<const NeoMessageHdr*>(other));
  // With null for both databases, CopyFrom uses the current one for source and target.
  CopyFrom(o, nullptr, nullptr);
}

bool NeoMessageHdr::canDropFromMemory() const {
  return !fReferences.isChanged() && !fReferences.isInUse() && CNeoPersist::canDropFromMemory();
}

// If the array can't drop its cached bytes, the base class isn't asked and the result is false.
bool NeoMessageHdr::purge(int32_t* amount) { return fReferences.dropCachedBytes(amount) && CNeoPersist::purge(amount); }

bool NeoMessageHdr::valueByTag(NeoTag tag, NeoTag type, void* out) {
  switch (tag) {
    case kTagSubject: return DeliverText(StringText(fSubjectId, SubjectString::kClassID, nullptr), type, out);
    case kTagMsgId: return DeliverText(StringText(fMessageId, MessageIDString::kClassID, nullptr), type, out);
    case kTagKey:
      if (type != static_cast<NeoTag>(-8)) return false;
      *static_cast<uint32_t*>(out) = Key();
      return true;
    case kTagMhid:
      if (type == kTypeULong || type == kTypeLong) *static_cast<uint32_t*>(out) = static_cast<uint32_t>(fMessageId);
      return true;
    default: return CNeoPersist::valueByTag(tag, type, out);
  }
}

bool NeoMessageHdr::assignByTag(NeoTag tag, NeoTag type, const void* in) {
  if (tag == kTagSubject) return true;
  return CNeoPersist::assignByTag(tag, type, in);
}

// The key is also the record's id, and FillLine and FillFullLine take the key from that id, so
// both must be set together.
void NeoMessageHdr::AssignKey(uint32_t key) {
  fKey = key;
  setID(key);
  noteChange(kNeoChanged);
}

void NeoMessageHdr::SetThreadId(uint32_t id) {
  fThreadId = id;
  noteChange(kNeoChanged);
}

void NeoMessageHdr::SetDate(uint32_t date) {
  fDate = date;
  noteChange(kNeoChanged);
}

void NeoMessageHdr::PutByteLength(uint32_t size) {
  fSize = size;
  noteChange(kNeoChanged);
}

void NeoMessageHdr::SetLevel(int8_t level) {
  fLevel = level;
  noteChange(kNeoChanged);
}

void NeoMessageHdr::SetFlags(uint32_t word) {
  // Setting a word that is already there doesn't mark the record as changed. OrFlags and AndFlags
  // gain from this too.
  if (word == fFlags) return;
  fFlags = word;
  noteChange(kNeoChanged);
}

void NeoMessageHdr::OrFlags(uint32_t bits) { SetFlags(fFlags | bits); }
void NeoMessageHdr::AndFlags(uint32_t mask) { SetFlags(fFlags & mask); }

void NeoMessageHdr::SetStringId(int32_t* field, int32_t classID, const char* text, CNeoDatabase* database) {
  // The new text is interned before the old id is released. When the text is the same, its use
  // count goes up and then down again; the other order could give up the string's last use first.
  NeoID id = HashString::InternText(text ? text : "", classID, database);
  HashString::ReleaseRef(static_cast<NeoID>(*field), classID, database);
  *field = static_cast<int32_t>(id);
  noteChange(kNeoChanged);
}

void NeoMessageHdr::SetSubject(const char* text, CNeoDatabase* database) {
  SetStringId(&fSubjectId, SubjectString::kClassID, text, database);
}

void NeoMessageHdr::SetAuthor(const char* text, CNeoDatabase* database) {
  SetStringId(&fAuthorId, AddressString::kClassID, text, database);
}

void NeoMessageHdr::SetMessageIdText(const char* text, CNeoDatabase* database) {
  SetStringId(&fMessageId, MessageIDString::kClassID, text, database);
}

// Takes one bracket off either end, so "<a1>" is stored as "a1". NextReference leaves the brackets
// out too, and IsReplyTo finds a reply only if both store the same text.
void NeoMessageHdr::SetMessageId(const char* text, CNeoDatabase* database) {
  std::string id = text ? text : "";
  if (!id.empty() && id.front() == '<') id.erase(0, 1);
  if (!id.empty() && id.back() == '>') id.pop_back();
  SetMessageIdText(id.c_str(), database);
}

// Copies the next reference without its brackets into token and returns where to go on: "<a1>
// <b2>" gives "a1" and returns " <b2>". Only ">" or the end of the text closes a reference. token
// must hold 81 bytes; characters after the 80th are skipped.
const char* NeoMessageHdr::NextReference(const char* text, char* token) {
  token[0] = '\0';
  if (!text) return nullptr;
  // A folded header keeps its line breaks: they part references as blanks do.
  while (*text == '<' || *text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  // An empty pair of brackets leaves the token empty, which SetReferences takes as the end of the
  // list.
  if (*text == '>') return text + 1;
  int n = 0;
  while (*text && *text != '>') {
    if (n < 80) token[n++] = *text;
    ++text;
  }
  token[n] = '\0';
  if (*text == '>') ++text;
  return text;
}

void NeoMessageHdr::SetReferences(const char* text, CNeoDatabase* database) {
  char token[81];
  const char* p = text;
  // Appends to the ids already in the array. The walk ends with the text or at an empty token,
  // which trailing blanks also give.
  while (p && *p) {
    p = NextReference(p, token);
    if (!token[0]) break;
    fReferences.append(static_cast<int32_t>(HashString::InternText(token, MessageIDString::kClassID, database)));
  }
  noteChange(kNeoChanged);
}

// Gives 0 for a position outside the array, negative ones included.
uint32_t NeoMessageHdr::ReferenceId(int32_t position) {
  return position >= 0 && position < fReferences.count() ? static_cast<uint32_t>(fReferences.at(position)) : 0;
}

void NeoMessageHdr::SubjectText(char* buffer, int32_t size, bool withRe, CNeoDatabase* database) {
  if (!buffer || size <= 0) return;
  std::string subject = StringText(fSubjectId, SubjectString::kClassID, database);
  // The prefix is put back only if it fits together with a terminator: size 5 gives "Re: " alone,
  // size 4 the first three characters of the bare subject.
  if (withRe && (fFlags & msgflag::kHasRe) && size > 4) {
    memcpy(buffer, "Re: ", 4);
    CopyBounded(buffer + 4, size - 4, subject.c_str());
  } else {
    CopyBounded(buffer, size, subject.c_str());
  }
}

void NeoMessageHdr::AuthorText(char* buffer, int32_t size, CNeoDatabase* database) {
  CopyBounded(buffer, size, StringText(fAuthorId, AddressString::kClassID, database).c_str());
}

void NeoMessageHdr::AuthorNameText(char* buffer, int32_t size, CNeoDatabase* database) {
  std::string author = StringText(fAuthorId, AddressString::kClassID, database);
  // The name is a block that must be freed here. If there is none, the whole author text is used.
  char* name = MSG_FirstAddressName(author.c_str());
  CopyBounded(buffer, size, name ? name : author.c_str());
  free(name);
}

void NeoMessageHdr::MessageIdText(char* buffer, int32_t size, CNeoDatabase* database) {
  CopyBounded(buffer, size, StringText(fMessageId, MessageIDString::kClassID, database).c_str());
}

namespace {
// Cuts the line in place: each tab becomes a terminator and the next field starts behind it.
// Missing fields keep the null the callers put there, so a line of "7", a tab and "Hi" sets only
// fields 0 and 1. Text after an eighth tab is left out.
void SplitOverviewLine(char* line, char* fields[8]) {
  char* p = line;
  for (int i = 0; i < 8 && p; ++i) {
    fields[i] = p;
    char* tab = strchr(p, '\t');
    if (tab) *tab++ = '\0';
    p = tab;
  }
}
}  // namespace

bool FullMessageLine::FromXOverLine(char* text, FullMessageLine* line) {
  char* fields[8] = {};
  SplitOverviewLine(text, fields);
  uint32_t key = fields[0] ? ParseDecimal(fields[0]) : 0;
  // A line without a key fails before anything is stored in line, though the text has been cut up
  // by then.
  if (key == 0) return false;
  line->key = key;
  const char* subject = fields[1] ? fields[1] : "";
  // MSG_StripRe moves subject past the prefix. Only this one bit of flags is set or cleared; the
  // other bits, and threadId, level and priority, keep what the caller put there.
  if (MSG_StripRe(&subject, nullptr)) line->flags |= msgflag::kHasRe;
  else line->flags &= ~msgflag::kHasRe;
  CopyBounded(line->subject, sizeof line->subject, subject);
  CopyBounded(line->author, sizeof line->author, fields[2] ? fields[2] : "");
  line->date = fields[3] ? static_cast<uint32_t>(XP_ParseDateText(fields[3], 0)) : 0;
  std::string id = fields[4] ? fields[4] : "";
  if (!id.empty() && id.front() == '<') id.erase(0, 1);
  if (!id.empty() && id.back() == '>') id.pop_back();
  CopyBounded(line->messageId, sizeof line->messageId, id.c_str());
  CopyBounded(line->references, sizeof line->references, fields[5] ? fields[5] : "");
  line->size = fields[7] ? ParseDecimal(fields[7]) : 0;
  return true;
}

bool NeoMessageHdr::InitFromXOverLine(char* line, CNeoDatabase* database) {
  char* fields[8] = {};
  SplitOverviewLine(line, fields);
  uint32_t key = fields[0] ? ParseDecimal(fields[0]) : 0;
  // Without a key the header is left unchanged.
  if (key == 0) return false;
  AssignKey(key);
  if (fields[1]) {
    const char* subject = fields[1];
    // The prefix must be gone before SetSubject, so that a reply and its original intern the same
    // subject text and differ only in the flag.
    if (MSG_StripRe(&subject, nullptr)) OrFlags(msgflag::kHasRe);
    SetSubject(subject, database);
  }
  if (fields[2]) SetAuthor(fields[2], database);
  if (fields[3]) SetDate(static_cast<uint32_t>(XP_ParseDateText(fields[3], 0)));
  if (fields[4]) SetMessageId(fields[4], database);
  if (fields[5]) SetReferences(fields[5], database);
  PutByteLength(fields[7] ? ParseDecimal(fields[7]) : 0);
  return true;
}

// String ids belong to one database, so each string goes through CopyRef, which returns its id in
// the target. The plain fields are taken as they are, the record id and all flags included. A null
// database means the current one.
void NeoMessageHdr::CopyFrom(NeoMessageHdr* other, CNeoDatabase* from, CNeoDatabase* to) {
  if (!from) from = NeoCurrentDatabase();
  if (!to) to = NeoCurrentDatabase();
  setID(other->fID);
  fThreadId = other->fThreadId;
  fSize = other->fSize;
  fDate = other->fDate;
  fLevel = other->fLevel;
  fFlags = other->fFlags;
  fKey = other->fKey;
  fSubjectId = static_cast<int32_t>(
      HashString::CopyRef(static_cast<NeoID>(other->fSubjectId), SubjectString::kClassID, from, to));
  fAuthorId = static_cast<int32_t>(
      HashString::CopyRef(static_cast<NeoID>(other->fAuthorId), AddressString::kClassID, from, to));
  fMessageId = static_cast<int32_t>(
      HashString::CopyRef(static_cast<NeoID>(other->fMessageId), MessageIDString::kClassID, from, to));
  fReferences.clear();
  for (int32_t i = 0, n = other->ReferenceCount(); i < n; ++i)
    fReferences.append(static_cast<int32_t>(
        HashString::CopyRef(static_cast<NeoID>(other->fReferences.at(i)), MessageIDString::kClassID, from, to)));
  noteChange(kNeoChanged);
}

// Compares ids, not texts, so both headers must come from the same database, where equal
// message-id texts share one string record. An id of 0 matches nothing.
bool NeoMessageHdr::IsReplyTo(NeoMessageHdr* other) {
  if (!other || other->fMessageId == 0) return false;
  for (int32_t i = 0, n = ReferenceCount(); i < n; ++i)
    if (fReferences.at(i) == other->fMessageId) return true;
  return false;
}

bool NeoMessageHdr::HasReplies(CNeoDatabase* database) {
  HashString* record = HashString::LookupRef(static_cast<NeoID>(fMessageId), MessageIDString::kClassID, database);
  if (!record) return false;
  // This header's own message-id is one use of the string. A further use comes from elsewhere, as
  // when another header lists it among its references, so no search through the headers is needed.
  bool more = HashString::UseCount(record) > 1;
  record->release();
  return more;
}

uint32_t NeoMessageHdr::GetMessageFlags(uint32_t* out) {
  uint32_t flags = MSG_StoredToMessageFlags(fFlags);
  if (out) *out = flags;
  return flags;
}

uint16_t NeoMessageHdr::MailboxStatus() const { return MSG_MailboxStatusWord(fFlags, StoredPriority()); }

void NeoMessageHdr::FillFullLine(FullMessageLine* line, CNeoDatabase* database) {
  memset(line, 0, sizeof *line);
  line->threadId = fThreadId;
  line->key = fID;
  SubjectText(line->subject, sizeof line->subject, false, database);
  AuthorNameText(line->author, sizeof line->author, database);
  MessageIdText(line->messageId, sizeof line->messageId, database);
  // Every reference joined by blanks, as many as the field holds.
  std::string refs;
  const int32_t refCount = ReferenceCount();
  for (int32_t i = 0; i < refCount; ++i) {
    std::string r = StringText(fReferences.at(i), MessageIDString::kClassID, database);
    // The 1 counts the blank, and >= keeps room for the terminator. With 90 characters held and a
    // field of 100, an id of 8 still fits (99) and one of 9 does not. The loop then stops, so no
    // id is cut and none is left out in the middle.
    if (refs.size() + r.size() + 1 >= sizeof line->references) break;
    if (!refs.empty()) refs += ' ';
    refs += r;
  }
  CopyBounded(line->references, sizeof line->references, refs.c_str());
  line->date = fDate;
  line->size = fSize;
  line->flags = GetMessageFlags(nullptr);
  line->level = fLevel;
  line->priority = GetPriority();
}

// The shorter form of FillFullLine: it leaves out the message-id and the references and so spares
// their string look-ups.
void NeoMessageHdr::FillLine(MessageLine* line, CNeoDatabase* database) {
  memset(line, 0, sizeof *line);
  line->threadId = fThreadId;
  line->key = fID;
  SubjectText(line->subject, sizeof line->subject, false, database);
  AuthorNameText(line->author, sizeof line->author, database);
  line->date = fDate;
  line->size = fSize;
  line->flags = GetMessageFlags(nullptr);
  line->priority = GetPriority();
  line->level = fLevel;
}

// --- MailMessageHdr ---------------------------------------------------------

MailMessageHdr::MailMessageHdr() : fRecipients(this), fCc(this), fOfflineBody(this) {}

MailMessageHdr::~MailMessageHdr() {
  // The addresses must be released here, because the arrays of this class are gone when the base
  // destructor runs. That one then releases the strings of the base class.
  if (fMark == 0 && !fStringsReleased)
    NeoCatch([&] {
      HashString::ReleaseRefs(fRecipients, AddressString::kClassID, nullptr);
      HashString::ReleaseRefs(fCc, AddressString::kClassID, nullptr);
    });
}

int32_t MailMessageHdr::storedSize(const CNeoFormat* format) const {
  int32_t f = MSG_SummaryFormatOf(format);
  // The 16 is the two address arrays. The 7 is priority, message size and status offset (1 + 4 +
  // 2), and the line count makes it 11. The offline blob adds 8 and the first chunk id 4. So
  // format 2000010 adds 27 bytes to the base size, and 2000015 adds 39.
  int32_t size = NeoMessageHdr::storedSize(format) + 16 + (f < 2000004 ? 7 : 11);
  if (f >= 2000011) size += 8;
  if (f >= 2000015) size += 4;
  return size;
}

void MailMessageHdr::readFields(CNeoStream* stream, NeoTag tag) {
  NeoMessageHdr::readFields(stream, tag);
  int32_t f = MSG_SummaryFormatOf(stream->inputFormat());
  fPriority = static_cast<uint8_t>(stream->readChar(kTagPriority));
  fMessageSize = stream->readID(kTagMsgSize);
  fStatusOffset = static_cast<uint16_t>(stream->readShort(kTagStatus));
  fRecipients.readField(stream, kTagRecipients);
  fCc.readField(stream, kTagCc);
  // Fields that the format lacks are not read and keep their present values. The version limits
  // must be the same here, in writeFields and in storedSize, or the record and its size no longer
  // agree.
  if (f >= 2000004) fLineCount = stream->readID(kTagLines);
  if (f >= 2000011) fOfflineBody.readField(stream, kTagOffline);
  if (f >= 2000015) fFirstChunk = stream->readID(kTagChunk);
}

void MailMessageHdr::writeFields(CNeoStream* stream, NeoTag tag) {
  NeoMessageHdr::writeFields(stream, tag);
  int32_t f = MSG_SummaryFormatOf(stream->outputFormat());
  stream->writeChar(static_cast<char>(fPriority), kTagPriority);
  stream->writeID(fMessageSize, kTagMsgSize);
  stream->writeShort(static_cast<int16_t>(fStatusOffset), kTagStatus);
  fRecipients.writeField(stream, kTagRecipients);
  fCc.writeField(stream, kTagCc);
  if (f >= 2000004) stream->writeID(fLineCount, kTagLines);
  if (f >= 2000011) fOfflineBody.writeField(stream, kTagOffline);
  if (f >= 2000015) stream->writeID(fFirstChunk, kTagChunk);
}

bool MailMessageHdr::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool moved = fRecipients.relocateBytes(stream, false, relocate);
  // The call stands before "|| moved" so that each array gets its turn even when an earlier one
  // has moved.
  moved = fCc.relocateBytes(stream, false, relocate) || moved;
  moved = fOfflineBody.relocateBytes(stream, false, relocate) || moved;
  return NeoMessageHdr::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void MailMessageHdr::reserveSpace() {
  NeoMessageHdr::reserveSpace();
  fRecipients.reserveSpace();
  fCc.reserveSpace();
  fOfflineBody.reserveSpace();
}

void MailMessageHdr::releaseSpace() {
  // The addresses are released while the arrays can still be read. The base class comes last; its
  // ReleaseStrings sets fStringsReleased, which also keeps ~MailMessageHdr from releasing these
  // addresses a second time.
  HashString::ReleaseRefs(fRecipients, AddressString::kClassID, nullptr);
  HashString::ReleaseRefs(fCc, AddressString::kClassID, nullptr);
  fRecipients.releaseSpace();
  fCc.releaseSpace();
  fOfflineBody.releaseSpace();
  NeoMessageHdr::releaseSpace();
}

bool MailMessageHdr::revertFromFile() {
  fRecipients.revertField();
  fCc.revertField();
  fOfflineBody.revertField();
  return NeoMessageHdr::revertFromFile();
}

void MailMessageHdr::copyStateFrom(const CNeoPersist* other) {
  NeoMessageHdr::copyStateFrom(other);
  auto* o = const_cast<MailMessageHdr*>(static_cast<const MailMessageHdr*>(other));
  // CopyFrom leaves the offline body out, so it is added here. The copy names the same chunk
  // records as the source; CopyWithOfflineBody builds a separate chain instead.
  fOfflineBody.assignFrom(o->fOfflineBody);
  fFirstChunk = o->fFirstChunk;
}

bool MailMessageHdr::canDropFromMemory() const {
  for (const ENeoBlob* b :
       {static_cast<const ENeoBlob*>(&fRecipients), static_cast<const ENeoBlob*>(&fCc), &fOfflineBody})
    if (b->isChanged() || b->isInUse()) return false;
  return NeoMessageHdr::canDropFromMemory();
}

bool MailMessageHdr::purge(int32_t* amount) {
  // All three arrays are asked before the results are combined, so one that can't drop its bytes
  // doesn't hold back the others.
  bool a = fRecipients.dropCachedBytes(amount);
  bool b = fCc.dropCachedBytes(amount);
  bool c = fOfflineBody.dropCachedBytes(amount);
  return a && b && c && NeoMessageHdr::purge(amount);
}

NeoMark MailMessageHdr::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  // Formats up to 2000014 store no chunk id, so a body from such a file is all in this blob. One
  // above 50000 bytes is dropped, not split, and kOffline is cleared with it. This must happen
  // before the base class resizes the record.
  if (MSG_SummaryFormatOf(oldFormat) <= 2000014 && fOfflineBody.getLength() > 50000) {
    fOfflineBody.setBytes(nullptr, 0);
    AndFlags(~msgflag::kOffline);
  }
  return NeoMessageHdr::resizeForFormat(oldFormat, newFormat);
}

bool MailMessageHdr::valueByTag(NeoTag tag, NeoTag type, void* out) {
  if (tag == kTagRecipients) return true;
  return NeoMessageHdr::valueByTag(tag, type, out);
}

bool MailMessageHdr::assignByTag(NeoTag tag, NeoTag type, const void* in) {
  if (tag == kTagRecipients) return true;
  return NeoMessageHdr::assignByTag(tag, type, in);
}

void MailMessageHdr::CopyFrom(NeoMessageHdr* other, CNeoDatabase* from, CNeoDatabase* to) {
  NeoMessageHdr::CopyFrom(other, from, to);
  // A header of another class has only the base fields to give, and the cast below would not be
  // valid for it. The address lists and other fields of this class then stay as they are.
  if (other->classNumber() != kClassID) return;
  if (!from) from = NeoCurrentDatabase();
  if (!to) to = NeoCurrentDatabase();
  auto* o = static_cast<MailMessageHdr*>(other);
  fRecipients.clear();
  fCc.clear();
  for (int32_t i = 0, n = LoadedCount(o->fRecipients); i < n; ++i)
    fRecipients.append(static_cast<int32_t>(
        HashString::CopyRef(static_cast<NeoID>(o->fRecipients.at(i)), AddressString::kClassID, from, to)));
  for (int32_t i = 0, n = LoadedCount(o->fCc); i < n; ++i)
    fCc.append(
        static_cast<int32_t>(HashString::CopyRef(static_cast<NeoID>(o->fCc.at(i)), AddressString::kClassID, from, to)));
  fPriority = o->fPriority;
  fStatusOffset = o->fStatusOffset;
  fMessageSize = o->fMessageSize;
  fLineCount = o->fLineCount;
}

void MailMessageHdr::SetPriorityText(const char* text) { SetPriority(MSG_PriorityFromText(text)); }

void MailMessageHdr::SetPriority(int32_t value) {
  // A value outside 0 to 6 is stored as 1, so both 7 and -1 give 1.
  fPriority = static_cast<uint8_t>(value >= 0 && value <= 6 ? value : 1);
  noteChange(kNeoChanged);
}

void MailMessageHdr::SetFirstChunkId(uint32_t id) {
  fFirstChunk = id;
  noteChange(kNeoChanged);
}

void MailMessageHdr::SetLineCount(uint32_t count) {
  fLineCount = count;
  noteChange(kNeoChanged);
}

void MailMessageHdr::SetStatusOffset(uint16_t offset) {
  fStatusOffset = offset;
  noteChange(kNeoChanged);
}

void MailMessageHdr::SetMessageSize(uint32_t size) {
  fMessageSize = size;
  noteChange(kNeoChanged);
}

void MailMessageHdr::AddAddresses(ENeoInt32Array& list, const char* text, bool parse, CNeoDatabase* database) {
  if (!text) return;
  // Without parsing, the whole text becomes one entry, commas included.
  if (!parse) {
    list.append(static_cast<int32_t>(HashString::InternText(text, AddressString::kClassID, database)));
    noteChange(kNeoChanged);
    return;
  }
  char* names = nullptr;
  char* mailboxes = nullptr;
  // Each block holds n texts one behind the other with their terminators, so strlen + 1 leads to
  // the next. Name N with mailbox m gives "N <m>", an empty name gives "<m>". Both blocks are
  // freed below.
  int n = MSG_SplitAddressList(text, &names, &mailboxes);
  const char* name = names;
  const char* mailbox = mailboxes;
  for (int i = 0; i < n; ++i) {
    std::string entry;
    if (*name) entry = std::string(name) + " ";
    if (*mailbox) entry += std::string("<") + mailbox + ">";
    list.append(static_cast<int32_t>(HashString::InternText(entry.c_str(), AddressString::kClassID, database)));
    name += strlen(name) + 1;
    mailbox += strlen(mailbox) + 1;
  }
  free(names);
  free(mailboxes);
  noteChange(kNeoChanged);
}

void MailMessageHdr::AddRecipients(const char* text, bool parse, CNeoDatabase* database) {
  AddAddresses(fRecipients, text, parse, database);
}

void MailMessageHdr::AddCcList(const char* text, bool parse, CNeoDatabase* database) {
  AddAddresses(fCc, text, parse, database);
}

namespace {
// Joins the entries with ", " into a block that the caller must free. An empty list, or one whose
// bytes can't be loaded, gives an empty text.
char* JoinTexts(ENeoInt32Array& list, CNeoDatabase* database) {
  std::string out;
  for (int32_t i = 0, n = LoadedCount(list); i < n; ++i) {
    if (i) out += ", ";
    out += StringText(list.at(i), AddressString::kClassID, database);
  }
  return strdup(out.c_str());
}
}  // namespace

char* MailMessageHdr::RecipientsText(CNeoDatabase* database) { return JoinTexts(fRecipients, database); }
char* MailMessageHdr::CcText(CNeoDatabase* database) { return JoinTexts(fCc, database); }

// --- offline bodies ---------------------------------------------------------------

namespace {
// The offline-body scheme of both header kinds: the record's own blob, then
// a chain of chunk records whose first id the record keeps.
struct BodyParts {
  // A BodyParts is built for one call and points into the header's own fields, so that the same
  // functions serve mail and news headers.
  CNeoPersist* owner;
  ENeoBlob* blob;
  uint32_t* firstChunk;
};

// The id is written straight into the header's field, past its setter, so the owner has to be
// marked as changed here.
void SetFirst(const BodyParts& b, uint32_t id) {
  *b.firstChunk = id;
  b.owner->noteChange(kNeoChanged);
}

// Empties the header's blob, removes the chunk records and forgets the first id. A failure during
// the walk only ends the walk; the first id is set to 0 all the same.
void DropBody(const BodyParts& b, CNeoDatabase* database) {
  NeoDatabaseScope scope(database);
  CNeoDatabase* db = NeoCurrentDatabase();
  b.blob->setBytes(nullptr, 0);
  b.owner->noteChange(kNeoChanged);
  NeoCatch([&] {
    uint32_t id = *b.firstChunk;
    // The step limit makes the walk end even if damaged links never reach an id of 0.
    for (uint32_t steps = 0; id && steps < 1000000; ++steps) {
      NeoOfflineMsgBodyChunk* chunk = NeoOfflineMsgBodyChunk::FindChunk(id, db);
      if (!chunk) break;
      std::unique_ptr<NeoOfflineMsgBodyChunk, void (*)(NeoOfflineMsgBodyChunk*)> held(
          chunk, [](NeoOfflineMsgBodyChunk* c) { c->release(); });
      // The next id must be read before the chunk is removed. held releases the chunk at the end
      // of each step, and also when a failure leaves the loop.
      id = chunk->NextChunk();
      db->removeObject(chunk);
    }
  });
  SetFirst(b, 0);
}

// length, or -1 after a failure (the caller drops the whole body).
int32_t AppendBody(const BodyParts& b, const char* bytes, int32_t length, CNeoDatabase* database) {
  // A negative length counts as a failure, so the callers drop the body stored so far. A length of
  // 0 succeeds and changes nothing.
  if (length < 0) return -1;
  if (length == 0) return 0;
  NeoDatabaseScope scope(database);
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db) return -1;
  const uint32_t n = static_cast<uint32_t>(length);
  const bool failed = NeoCatch([&] {
    // Released however the work ends, failures included.
    std::unique_ptr<NeoOfflineMsgBodyChunk, void (*)(NeoOfflineMsgBodyChunk*)> last(
        nullptr, [](NeoOfflineMsgBodyChunk* c) { c->release(); });
    if (*b.firstChunk) {
      last.reset(NeoOfflineMsgBodyChunk::LastChunkInChain(db, *b.firstChunk));
      NeoFailNil(last.get());  // a broken chain
    }
    // New bytes go to the end of the body: into the last chunk if there is a chain, otherwise into
    // the header's own blob.
    ENeoBlob* target = last ? last->Bytes() : b.blob;
    // A piece is not split. If it doesn't fit behind the bytes already there, it goes whole into a
    // new chunk, even when it is larger than the limit. A first piece above the limit thus leaves
    // the header's own blob empty.
    if (target->getLength() + n > MailMessageHdr::kOfflineBlobLimit) {
      db->commit(false, 1, nullptr);
      NeoOfflineMsgBodyChunk* chunk = NeoOfflineMsgBodyChunk::AppendChunkAfter(db, last.get());
      last.reset(chunk);
      // The header keeps only the id of the first chunk; later chunks are reached through the
      // chain.
      if (!*b.firstChunk) SetFirst(b, chunk->getID());
      target = chunk->Bytes();
    }
    const uint32_t old = target->getLength();
    // setBytes gets the full content, so the old bytes are read back and the new ones put behind
    // them: 1000 stored and 200 new make one write of 1200. A failed read raises, and the append
    // ends with -1.
    std::string joined(old + n, '\0');
    if (old && !target->readRange(0, old, joined.data())) NeoRaiseFailure(kNeoStructural);
    memcpy(joined.data() + old, bytes, n);
    target->setBytes(joined.data(), old + n);
    if (last) last->noteChange(kNeoChanged);
    else b.owner->noteChange(kNeoChanged);
  });
  return failed ? -1 : length;
}

// Treats blob and chain as one run of bytes and copies up to length of them from position. The
// result is the count copied, which is lower than asked at the end of the body or after a failed
// read.
int32_t ReadBody(const BodyParts& b, char* buffer, int32_t length, uint32_t position, CNeoDatabase* database) {
  if (length <= 0 || !buffer) return 0;
  NeoDatabaseScope scope(database);
  CNeoDatabase* db = NeoCurrentDatabase();
  const uint32_t want = static_cast<uint32_t>(length);
  uint32_t copied = 0;
  NeoCatch([&] {
    const uint32_t own = b.blob->getLength();
    if (position < own) {
      const uint32_t take = std::min(want, own - position);
      if (!b.blob->readRange(position, take, buffer)) return;
      copied = take;
    }
    while (copied < want && *b.firstChunk) {
      uint32_t in = 0;
      // position + copied - own is the offset within the chain. With 50000 bytes in the header,
      // position 49000 and length 3000, the blob gives 1000 and the chain is asked for offset 0.
      // The result can't fall below 0, because bytes are still wanted here only once the blob is
      // read to its end.
      NeoOfflineMsgBodyChunk* chunk =
          NeoOfflineMsgBodyChunk::ChunkAtOffset(position + copied - own, &in, db, *b.firstChunk);
      if (!chunk) break;
      std::unique_ptr<NeoOfflineMsgBodyChunk, void (*)(NeoOfflineMsgBodyChunk*)> held(
          chunk, [](NeoOfflineMsgBodyChunk* c) { c->release(); });
      const uint32_t take = std::min(want - copied, chunk->Bytes()->getLength() - in);
      const bool ok = chunk->Bytes()->readRange(in, take, buffer + copied);
      held.reset();
      // A chunk that gives no bytes would otherwise keep the loop going without end.
      if (!ok || take == 0) break;
      copied += take;
    }
  });
  return static_cast<int32_t>(copied);
}

// Adds the length of the header's blob and of each chunk. If the walk fails, the sum reached so
// far is returned.
uint32_t BodySize(const BodyParts& b, CNeoDatabase* database) {
  NeoDatabaseScope scope(database);
  CNeoDatabase* db = NeoCurrentDatabase();
  uint32_t size = b.blob->getLength();
  NeoCatch([&] {
    NeoOfflineMsgBodyChunk* chunk = NeoOfflineMsgBodyChunk::FindChunk(*b.firstChunk, db);
    for (uint32_t steps = 0; chunk && steps < 1000000; ++steps) {
      size += chunk->Bytes()->getLength();
      const uint32_t next = chunk->NextChunk();
      chunk->release();
      chunk = NeoOfflineMsgBodyChunk::FindChunk(next, db);
    }
    // Still set only when the step limit ended the loop; that chunk has not been released yet.
    if (chunk) chunk->release();
  });
  return size;
}
}  // namespace

int32_t MailMessageHdr::AppendOfflineBody(const char* bytes, int32_t length, CNeoDatabase* database) {
  const int32_t r = AppendBody({this, &fOfflineBody, &fFirstChunk}, bytes, length, database);
  // A failed append gives up the whole body, including what earlier calls stored, so no body with
  // a gap remains. The caller would have to begin again with the first piece.
  if (r < 0) DropOfflineBody(database);
  return r;
}

int32_t MailMessageHdr::ReadOfflineBody(char* buffer, int32_t length, uint32_t position, CNeoDatabase* database) {
  return ReadBody({this, &fOfflineBody, &fFirstChunk}, buffer, length, position, database);
}

uint32_t MailMessageHdr::OfflineBodySize(CNeoDatabase* database) {
  return BodySize({this, &fOfflineBody, &fFirstChunk}, database);
}

void MailMessageHdr::DropOfflineBody(CNeoDatabase* database) {
  AndFlags(~msgflag::kOffline);
  DropBody({this, &fOfflineBody, &fFirstChunk}, database);
}

void MailMessageHdr::CopyWithOfflineBody(MailMessageHdr* other, CNeoDatabase* from, CNeoDatabase* to) {
  CopyFrom(other, from, to);
  // CopyFrom also brought the source's flags. The body starts empty with kOffline cleared, and the
  // flag comes back only after the last piece is stored.
  fOfflineBody.setBytes(nullptr, 0);
  fFirstChunk = 0;
  AndFlags(~msgflag::kOffline);
  const uint32_t size = other->OfflineBodySize(from);
  if (size == 0) return;
  std::string piece(50000, '\0');
  bool whole = true;
  for (uint32_t at = 0; at < size && whole;) {
    // Works in pieces of at most 50000 bytes: a body of 120000 is copied as 50000, 50000 and
    // 20000. A short read or a failed append ends the loop, and the copy is left without a body.
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(50000, size - at));
    const int32_t got = other->ReadOfflineBody(piece.data(), want, at, from);
    whole = got == want && AppendOfflineBody(piece.data(), got, to) == got;
    at += static_cast<uint32_t>(want);
  }
  if (whole) OrFlags(msgflag::kOffline);
  else DropOfflineBody(to);
}

// Appends the message to the end of the file: the envelope line if wanted, two status lines, then
// the body. Returns the bytes written, or 0 after a failure. The status lines alone take 51 bytes,
// so 0 can't mean an empty body.
uint32_t MailMessageHdr::WriteOfflineMessage(FILE* file, CNeoDatabase* database, bool withEnvelope) {
  if (!file || fseek(file, 0, SEEK_END) != 0) return 0;
  uint32_t written = 0;
  auto put = [&](const char* bytes, size_t n) {
    if (n == 0) return true;
    if (fwrite(bytes, 1, n, file) != n) return false;
    written += static_cast<uint32_t>(n);
    return true;
  };
  char line[64];
  if (withEnvelope) {
    const char* envelope = MSG_EnvelopeFromLine();
    if (!put(envelope, strlen(envelope))) return 0;
  }
  int n = snprintf(line, sizeof line, "X-Vellumo-Status: %04x\n", MailboxStatus());
  if (!put(line, static_cast<size_t>(n))) return 0;
  // The mask picks the converted bits that lie above the 16-bit status word: 0x400000, 0x800000
  // and 0x1000000. A stored 0x4000 alone is written as 00400000.
  n = snprintf(line, sizeof line, "X-Vellumo-Status2: %08x\n", MSG_StoredToMessageFlags(fFlags) & 0x1c00000);
  if (!put(line, static_cast<size_t>(n))) return 0;
  const uint32_t size = OfflineBodySize(database);
  std::string piece(50000, '\0');
  for (uint32_t at = 0; at < size;) {
    const int32_t want = static_cast<int32_t>(std::min<uint32_t>(50000, size - at));
    const int32_t got = ReadOfflineBody(piece.data(), want, at, database);
    // at is still below the size just measured, so a read that gives nothing here is a failure,
    // not the end of the body.
    if (got <= 0 || !put(piece.data(), static_cast<size_t>(got))) return 0;
    at += static_cast<uint32_t>(got);
  }
  return written;
}

// --- newsgroup headers ---------------------------------------------------------------

namespace {
constexpr NeoTag kTagBody = NeoTag4("body");
// The tag of fFirstChunk in news headers; mail headers keep theirs under kTagChunk.
constexpr NeoTag kTagNull = NeoTag4("null");
}  // namespace

NewsMessageHdr::NewsMessageHdr() : fBody(this) {}
NewsMessageHdr::~NewsMessageHdr() = default;

int32_t NewsMessageHdr::storedSize(const CNeoFormat* format) const {
  // The body blob takes 8 bytes and the first chunk id 4. The limit must match the tests in
  // readFields and writeFields. It is one format later than for mail headers, which have the id
  // from 2000015 on.
  return NeoMessageHdr::storedSize(format) + 8 + (MSG_SummaryFormatOf(format) >= 2000016 ? 4 : 0);
}

void NewsMessageHdr::readFields(CNeoStream* stream, NeoTag tag) {
  NeoMessageHdr::readFields(stream, tag);
  fBody.readField(stream, kTagBody);
  if (MSG_SummaryFormatOf(stream->inputFormat()) >= 2000016) fFirstChunk = stream->readID(kTagNull);
}

void NewsMessageHdr::writeFields(CNeoStream* stream, NeoTag tag) {
  NeoMessageHdr::writeFields(stream, tag);
  fBody.writeField(stream, kTagBody);
  if (MSG_SummaryFormatOf(stream->outputFormat()) >= 2000016) stream->writeID(fFirstChunk, kTagNull);
}

bool NewsMessageHdr::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // As with the references in the base class, a body blob that has moved forces the record out.
  bool moved = fBody.relocateBytes(stream, false, relocate);
  return NeoMessageHdr::writeIfDirty(stream, force || moved, relocate, recursive) || moved;
}

void NewsMessageHdr::reserveSpace() {
  NeoMessageHdr::reserveSpace();
  fBody.reserveSpace();
}

void NewsMessageHdr::releaseSpace() {
  fBody.releaseSpace();
  NeoMessageHdr::releaseSpace();
}

bool NewsMessageHdr::revertFromFile() {
  fBody.revertField();
  return NeoMessageHdr::revertFromFile();
}

void NewsMessageHdr::copyStateFrom(const CNeoPersist* other) {
  NeoMessageHdr::copyStateFrom(other);
  auto* o = const_cast<NewsMessageHdr*>(static_cast<const NewsMessageHdr*>(other));
  // The base class copies only the shared fields, so the body is added here. Both headers then
  // name the same chunk chain.
  fBody.assignFrom(o->fBody);
  fFirstChunk = o->fFirstChunk;
}

bool NewsMessageHdr::canDropFromMemory() const {
  // A body blob with unsaved changes, or one in use, keeps the header in memory.
  return !fBody.isChanged() && !fBody.isInUse() && NeoMessageHdr::canDropFromMemory();
}

bool NewsMessageHdr::purge(int32_t* amount) { return fBody.dropCachedBytes(amount) && NeoMessageHdr::purge(amount); }

void NewsMessageHdr::SetFirstChunkId(uint32_t id) {
  fFirstChunk = id;
  noteChange(kNeoChanged);
}

int32_t NewsMessageHdr::AppendOfflineBody(const char* bytes, int32_t length, CNeoDatabase* database) {
  // Works as for mail headers, with fBody as the first part of the body; a failure here drops the
  // whole body too.
  const int32_t r = AppendBody({this, &fBody, &fFirstChunk}, bytes, length, database);
  if (r < 0) DropOfflineBody(database);
  return r;
}

int32_t NewsMessageHdr::ReadOfflineBody(char* buffer, int32_t length, uint32_t position, CNeoDatabase* database) {
  return ReadBody({this, &fBody, &fFirstChunk}, buffer, length, position, database);
}

uint32_t NewsMessageHdr::OfflineBodySize(CNeoDatabase* database) {
  return BodySize({this, &fBody, &fFirstChunk}, database);
}

void NewsMessageHdr::DropOfflineBody(CNeoDatabase* database) {
  // AndFlags marks the record as changed only if the flag was set; DropBody marks it in either
  // case.
  AndFlags(~msgflag::kOffline);
  DropBody({this, &fBody, &fFirstChunk}, database);
}
