// Mailbox parsing and writing. Header values are cut out of a private copy
// of the header block, so the slots stay valid until the next message.
#include "mail/store/mailparse.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "charset/csid.h"
#include "charset/csmail.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msglines.h"
#include "mail/store/msgscriptfilter.h"
#include "objdb/neoapp.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "runtime/xp_file.h"
#include "security/token/sechash.h"

namespace {
// Turns mailbox text into summary records, writes outgoing messages with their status lines, and
// files new mail. The folder reader splits blocks into lines; an envelope line finishes the
// message before it and starts the next. Header lines are gathered until a blank line (fState 1),
// then parsed into slots and made into a record, while later lines count as body (fState 2). The
// record gets its key and length when the message ends and then goes into the summary, for new
// mail after the filters have run. Keys, lengths and status offsets come from fPosition, so it
// must follow the file byte for byte.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool NameIs(const char* name, size_t n, const char* known) { return strncasecmp(name, known, n) == 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A character that is no hex digit counts as 0, so a damaged status word still parses.
  return 0;
}

// Encoded words are decoded only when the first one names a charset we
// know; the bytes stay in that charset. Null when nothing was decoded.
char* DecodedSubject(const char* subject) {
  const char* word = strstr(subject, "=?");
  if (!word) return nullptr;
  const char* end = strchr(word + 2, '?');
  if (!end) return nullptr;
  // For "=?iso-8859-1?Q?..." this is "iso-8859-1", the part between the opening mark and the next
  // question mark.
  std::string name(word + 2, static_cast<size_t>(end - word - 2));
  const int charset = I18N_CharsetIDFromName(name.c_str());
  if (charset == CS_UNKNOWN || charset == CS_DEFAULT) return nullptr;
  return I18N_DecodeHeaderText(subject, charset, true);
}

}  // namespace

// --- the message parser ---------------------------------------------------------

ParseMailMessageState::ParseMailMessageState() = default;

ParseMailMessageState::~ParseMailMessageState() { Clear(); }

void ParseMailMessageState::Clear() {
  if (fRecord) {
    fRecord->release();
    fRecord = nullptr;
  }
  fHeaders.clear();
  // The header slots point into this buffer, so the buffer, the slots and the address lists are
  // emptied together.
  fParsed.clear();
  for (Slot& s : fSlots) s = Slot();
  fTo.clear();
  fCc.clear();
  fBodyLines = 0;
}

MailMessageHdr* ParseMailMessageState::TakeRecord() {
  MailMessageHdr* r = fRecord;
  // The reference moves to the caller. With the field null, a later Clear can't release the record
  // a second time.
  fRecord = nullptr;
  return r;
}

ParseMailMessageState::ReceiptValues ParseMailMessageState::ReceiptFields() const {
  auto one = [](const Slot& s) {
    // A header that was not seen gives an empty string. The values are copies, so they outlive the
    // message whose buffer the slots point into.
    return s.value ? std::string(s.value, static_cast<size_t>(s.length)) : std::string();
  };
  auto joined = [&](const std::vector<Slot>& list) {
    std::string out;
    for (const Slot& s : list) out += (out.empty() ? "" : ", ") + one(s);
    return out;
  };
  ReceiptValues v;
  v.returnPath = one(fSlots[kReturnPath]);
  v.notifyTo = one(fSlots[kReceiptTo]);
  v.to = joined(fTo);
  v.cc = joined(fCc);
  v.subject = one(fSlots[kSubject]);
  v.date = one(fSlots[kDate]);
  v.originalRecipient = one(fSlots[kOriginalRecipient]);
  v.messageId = one(fSlots[kMessageId]);
  return v;
}

void ParseMailMessageState::ResetAt(uint32_t position) {
  Clear();
  // State 2 means body: text before the first envelope line is not gathered as headers.
  fState = 2;
  fPosition = position;
}

void ParseMailMessageState::StartNewEnvelope(const char* line, int32_t length) {
  fEnvelopePos = fPosition;
  fState = 1;
  fPosition += static_cast<uint32_t>(length);
  // With an envelope line of 40 bytes at offset 1000, the message starts at 1000 and its headers
  // at 1040. FinalizeHeaders works out the status offset from these two.
  fHeaderStart = fEnvelopePos + static_cast<uint32_t>(length);
  fEnvelope.assign(line, static_cast<size_t>(length));
  // Skips "From ", so the line must hold at least these five characters. The word after them is
  // the sender and the rest, trimmed, the date.
  const char* p = fEnvelope.c_str() + 5;
  const char* end = fEnvelope.c_str() + fEnvelope.size();
  while (p < end && IsWs(*p)) ++p;
  const char* s = p;
  while (p < end && !IsWs(*p)) ++p;
  fEnvSender.assign(s, static_cast<size_t>(p - s));
  while (p < end && IsWs(*p)) ++p;
  const char* d = p;
  const char* e = end;
  while (e > d && IsWs(e[-1])) --e;
  fEnvDate.assign(d, static_cast<size_t>(e - d));
  // These slots point into member strings, so they are set after both strings have their final
  // text.
  fSlots[kEnvSender] = Slot{fEnvSender.c_str(), static_cast<int32_t>(fEnvSender.size())};
  fSlots[kEnvDate] = Slot{fEnvDate.c_str(), static_cast<int32_t>(fEnvDate.size())};
}

int ParseMailMessageState::ParseFolderLine(const char* line, int32_t length) {
  if (fState == 1) {
    if (length == 0 || line[0] == '\0' || line[0] == '\n' || line[0] == '\r') {
      int r = ParseHeaders();
      if (r >= 0) r = FinalizeHeaders();
      // The state changes even if parsing failed, so the following lines count as body and the
      // headers are not parsed twice.
      fState = 2;
      fPosition += static_cast<uint32_t>(length);
      if (r < 0) return r;
      return 0;
    }
    // A header block that never ends (a server sending header lines for as
    // long as it likes) is parsed as far as the bound; the lines past it
    // still go to the file.
    if (fHeaders.size() + static_cast<size_t>(length) <= kMaxHeaderBlock)
      fHeaders.append(line, static_cast<size_t>(length));
  } else {
    ++fBodyLines;
  }
  // Lines dropped at the bound are counted too: they are in the file, and the next message's key
  // depends on them.
  fPosition += static_cast<uint32_t>(length);
  return 0;
}

int ParseMailMessageState::ParseHeaders() {
  // Parsing writes zeros over line ends, so it works on a copy. fHeaders stays whole for the
  // digest below, and since bytes are replaced and not removed, an offset in the copy is also the
  // offset in the header block.
  fParsed.assign(fHeaders.begin(), fHeaders.end());
  fParsed.push_back('\0');
  char* p = fParsed.data();
  char* end = p + fHeaders.size();
  while (p < end && *p) {
    // A line without a colon (or a continuation left over) is passed over.
    char* colon = p;
    while (colon < end && *colon && *colon != ':' && *colon != '\n' && *colon != '\r') ++colon;
    if (colon >= end || *colon != ':') {
      if (colon >= end || !*colon) break;
      // The scan stopped at this line's end, so the search goes on with the following line.
      p = colon + 1;
      continue;
    }
    char* nameEnd = colon;
    while (nameEnd > p && IsBlank(nameEnd[-1])) --nameEnd;
    const size_t n = static_cast<size_t>(nameEnd - p);
    Slot* slot = nullptr;
    std::vector<Slot>* list = nullptr;
    // The first letter narrows the choice before names are compared. Headers that are not listed
    // leave slot and list null, but their value is still walked to find the next header.
    switch (n ? std::tolower(static_cast<unsigned char>(*p)) : 0) {
      case 'c':
        if (NameIs(p, n, "CC")) list = &fCc;
        break;
      case 'd':
        if (NameIs(p, n, "Date")) slot = &fSlots[kDate];
        else if (NameIs(p, n, "Disposition-Notification-To")) slot = &fSlots[kReceiptTo];
        break;
      case 'f':
        if (NameIs(p, n, "From")) slot = &fSlots[kFrom];
        break;
      case 'm':
        if (NameIs(p, n, "Message-ID")) slot = &fSlots[kMessageId];
        break;
      case 'n':
        if (NameIs(p, n, "Newsgroups")) slot = &fSlots[kNewsgroups];
        break;
      case 'o':
        if (NameIs(p, n, "Original-Recipient")) slot = &fSlots[kOriginalRecipient];
        break;
      case 'p':
        if (NameIs(p, n, "Priority")) slot = &fSlots[kPriority];
        break;
      case 'r':
        if (NameIs(p, n, "References")) slot = &fSlots[kReferences];
        else if (NameIs(p, n, "Return-Path")) slot = &fSlots[kReturnPath];
        else if (NameIs(p, n, "Return-Receipt-To")) slot = &fSlots[kReceiptTo];
        break;
      case 's':
        if (NameIs(p, n, "Subject")) slot = &fSlots[kSubject];
        else if (NameIs(p, n, "Sender")) slot = &fSlots[kSender];
        else if (NameIs(p, n, "Status")) slot = &fSlots[kStatus];
        break;
      case 't':
        if (NameIs(p, n, "To")) list = &fTo;
        break;
      case 'x':
        // NameIs compares just the first n letters, so the exact lengths are needed to tell the
        // two status names apart.
        if (n == 17 && NameIs(p, n, "X-Vellumo-Status2")) {
          if (!fIgnoreStatus) slot = &fSlots[kVStatus2];
        } else if (n == 16 && NameIs(p, n, "X-Vellumo-Status")) {
          if (!fIgnoreStatus) slot = &fSlots[kVStatus];
        } else if (NameIs(p, n, "X-Priority")) {
          slot = &fSlots[kPriority];
        }
        break;
      default: break;
    }
    char* value = colon + 1;
    while (value < end && IsBlank(*value)) ++value;
    char* q = value;
    for (;;) {
      if (q >= end || !*q) break;
      if (*q == '\r' || *q == '\n') {
        char* after = q + 1;
        if (*q == '\r' && after < end && *after == '\n') ++after;
        // A line that starts with a blank continues the value, so "Subject: a" followed by " b" is
        // one value. The line break stays inside it.
        if (after < end && IsBlank(*after)) {
          q = after;
          continue;
        }
        *q = '\0';
        p = after;
        break;
      }
      ++q;
    }
    // For a value that ended without a line break: at the end of the block parsing stops, and
    // after an embedded zero byte it goes on behind that byte. After a normal break p is already
    // past q and stays as it is.
    if (q >= end || (!*q && p <= q)) p = q >= end ? end : q + 1;
    if (slot || list) {
      char* v = value;
      while (*v && IsWs(*v)) ++v;
      char* e = v + strlen(v);
      while (e > v && IsWs(e[-1])) *--e = '\0';
      Slot s{v, static_cast<int32_t>(e - v)};
      // A repeated header overwrites its slot, so the last one counts. To and CC collect every
      // occurrence in their order.
      if (slot) *slot = s;
      else list->push_back(s);
    }
  }
  return 0;
}

int ParseMailMessageState::FinalizeHeaders() {
  // Without a summary no record is made, but the slots are filled and ReceiptFields can be used.
  if (!fSummary || !fSummary->Database()) return 0;
  CNeoDatabase* db = fSummary->Database();
  auto join = [](const std::vector<Slot>& list) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += ',';
      out.append(list[i].value, static_cast<size_t>(list[i].length));
    }
    return out;
  };
  const std::string to = join(fTo), cc = join(fCc);
  auto text = [&](SlotName n) -> const char* { return fSlots[n].value; };
  // The author is the first of From, Sender and the envelope's sender that is present.
  std::string author = text(kFrom)        ? text(kFrom)
                       : text(kSender)    ? text(kSender)
                       : text(kEnvSender) ? text(kEnvSender)
                                          : "";
  std::string recipients;
  bool addressList = true;
  // The recipient column falls back from To to Cc, then to the first newsgroup ("a.b,c.d" gives
  // "a.b"), and last to the author.
  if (!fTo.empty()) recipients = to;
  else if (!fCc.empty()) recipients = cc;
  else if (text(kNewsgroups)) {
    recipients = text(kNewsgroups);
    size_t comma = recipients.find(',');
    if (comma != std::string::npos) recipients.resize(comma);
    addressList = false;
  } else recipients = author;

  uint32_t status = 0;
  uint8_t priority = 0;
  uint32_t statusOffset = 0;
  const bool hasStatus = fSlots[kVStatus].value != nullptr;
  if (hasStatus) {
    const size_t valueAt = static_cast<size_t>(fSlots[kVStatus].value - fParsed.data());
    // Turns the value's place in the header block into an offset from the envelope line and steps
    // back over the 18 characters of "X-Vellumo-Status: ". With the envelope at 1000 and headers
    // at 1040, a status line that comes first has its value at 18, so 1040 + 18 - 1000 - 18 = 40,
    // which is where UpdateFolderFlag will look for the line.
    const int64_t off = static_cast<int64_t>(fHeaderStart) + static_cast<int64_t>(valueAt) - fEnvelopePos - 18;
    statusOffset = off > 0 ? static_cast<uint32_t>(off) : 0;
    if (fSlots[kVStatus].length == 4) {
      for (int i = 0; i < 4; ++i) status = (status << 4) | static_cast<uint32_t>(HexValue(fSlots[kVStatus].value[i]));
      // The top three bits of the word hold the priority: "2001" gives priority 1 and, with those
      // bits and 0x20 cleared, status 0x0001.
      priority = static_cast<uint8_t>(status >> 13);
      status &= ~0xE020u;
    }
  }
  if (fSlots[kVStatus2].value) {
    unsigned long second = 0;
    // The second status line adds its bits to those of the first.
    if (sscanf(fSlots[kVStatus2].value, " %lx ", &second) == 1) status |= static_cast<uint32_t>(second);
  }
  if (status & 0x8) return 0;  // expunged: counted when the message ends

  auto* h = new MailMessageHdr;
  status &= ~0x10u;
  if (fSlots[kReceiptTo].value && !(status & 0x1) && !(status & 0x800000)) status |= 0x400000;
  h->SetFlags(MSG_MessageToStoredFlags(status));
  if (priority) h->SetPriority(priority);
  // The record keeps 16 bits for this offset; a larger one is left out rather than cut short.
  if (hasStatus && statusOffset <= 65534) h->SetStatusOffset(static_cast<uint16_t>(statusOffset));
  h->SetAuthor(author.c_str(), db);
  h->AddRecipients(recipients.c_str(), addressList, db);
  if (!fCc.empty()) h->AddCcList(cc.c_str(), true, db);

  const char* subject = text(kSubject) ? text(kSubject) : "";
  // MSG_StripRe moves the subject pointer past the reply prefix, and the flag remembers that there
  // was one.
  if (MSG_StripRe(&subject, nullptr)) h->OrFlags(msgflag::kHasRe);
  char* decoded = DecodedSubject(subject);
  h->SetSubject(decoded ? decoded : subject, db);
  free(decoded);

  if (text(kMessageId)) {
    h->SetMessageId(text(kMessageId), db);
  } else {
    // A message without an id gets one made from its header block, so the same headers give the
    // same id whenever the summary is rebuilt. "<md5:", 32 hex digits and ">" make 38 characters,
    // well within the buffer.
    uint8_t digest[16] = {};
    SDIGEST_OneShot(2, digest, reinterpret_cast<const uint8_t*>(fHeaders.data()),
                    static_cast<uint32_t>(fHeaders.size()));
    char id[64];
    int n = snprintf(id, sizeof id, "<md5:");
    for (uint8_t b : digest) n += snprintf(id + n, sizeof id - static_cast<size_t>(n), "%02X", b);
    snprintf(id + n, sizeof id - static_cast<size_t>(n), ">");
    h->SetMessageId(id, db);
  }
  // The plain Status header counts only when there is no status line of our own. Its letters are
  // taken in order: "RO" marks the message read, and a later U or N would undo that.
  if (!hasStatus && text(kStatus)) {
    for (const char* c = text(kStatus); *c; ++c) {
      if (*c == 'R' || *c == 'r') h->OrFlags(msgflag::kRead);
      else if (*c == 'N' || *c == 'n' || *c == 'U' || *c == 'u') h->AndFlags(~msgflag::kRead);
    }
  }
  if (text(kReferences)) h->SetReferences(text(kReferences), db);
  const char* date = text(kDate) ? text(kDate) : text(kEnvDate);
  if (date && *date) {
    time_t t = XP_ParseDateText(date, false);
    // A date that can't be parsed is stored as 0.
    h->SetDate(t > 0 ? static_cast<uint32_t>(t) : 0);
  }
  // A priority header wins over the bits from the status line. With neither, the priority is 1.
  if (text(kPriority)) h->SetPriorityText(text(kPriority));
  else if (!priority) h->SetPriority(1);
  // The record takes the place of one that was not collected, which is released.
  if (fRecord) fRecord->release();
  fRecord = h;
  return 0;
}

void ParseMailMessageState::FinishMessage() {
  // A message whose header block never ended still gets its record.
  if (fState == 1 && !fHeaders.empty()) {
    if (ParseHeaders() >= 0) FinalizeHeaders();
    fState = 2;
  }
  // There is nothing to complete for an expunged message, or when no summary is attached.
  if (!fRecord) return;
  const uint32_t length = fPosition - fEnvelopePos;
  // The key is the envelope line's offset in the file: a message from 1000 up to 3500 gets key
  // 1000 and length 2500. The last line must have been counted before this runs.
  fRecord->AssignKey(fEnvelopePos);
  fRecord->PutByteLength(length);
  fRecord->SetMessageSize(length);
  fRecord->SetLineCount(fBodyLines);
}

// --- the folder reader ------------------------------------------------------------

ParseMailboxState::ParseMailboxState(const char* mailboxPath) : fPath(mailboxPath ? mailboxPath : "") {}

ParseMailboxState::~ParseMailboxState() {
  if (fFile) fclose(fFile);
  if (fHoldsLock) fFolder->ReleaseCopyLock(this);
  free(fReadBuffer);
  free(fLineBuffer);
}

int ParseMailboxState::BeginOpenFolder() {
  // The lock is taken before the file is looked at. If it is refused, nothing has been opened and
  // the call can be repeated; fHoldsLock keeps a repeat from taking it twice.
  if (fFolder && !fHoldsLock) {
    if (int r = fFolder->AcquireCopyLock(this)) return r;
    fHoldsLock = true;
  }
  struct stat st;
  if (XP_FileStatByType(fPath.c_str(), &st, XPFile_MailFolder) != 0) return kMsgErrFolderNotFound;
  fFile = XP_FileOpenByType(fPath.c_str(), XPFile_MailFolder, "rb");
  if (!fFile) return kMsgErrFolderNotFound;
  int r = BeginParsing(0);
  if (r < 0) return r;
  // Switched off again in DoneParsing, once the whole folder is in.
  if (fSummary) fSummary->SetGrowingCommits(true);
  fFileSize = static_cast<uint64_t>(st.st_size);
  if (fContext && fContext->ops && fContext->ops->showProgressText) {
    size_t slash = fPath.rfind('/');
    std::string name = slash == std::string::npos ? fPath : fPath.substr(slash + 1);
    char text[400];
    snprintf(text, sizeof text, "Building summary file for %.300s...", name.c_str());
    fContext->ops->showProgressText(fContext, text);
  }
  return kMsgParseContinue;
}

int ParseMailboxState::BeginParsing(uint32_t position) {
  fBlockSize = 10240;
  fDone = false;
  if (!fReadBuffer) fReadBuffer = static_cast<char*>(malloc(fBlockSize));
  if (!fReadBuffer) return kMsgOutOfMemory;
  // position is the file offset of the first byte that will be parsed, as keys are counted from
  // it.
  fMessage.ResetAt(position);
  return 0;
}

int ParseMailboxState::ParseMoreFolder() {
  if (!fFile || !fReadBuffer) return -1;
  size_t n;
  do {
    errno = 0;
    // One block is read per call, so the caller can do other work between blocks. A read
    // interrupted before any byte arrived is tried again.
    n = fread(fReadBuffer, 1, fBlockSize, fFile);
  } while (n == 0 && errno == EINTR && !feof(fFile));
  if (n == 0 && ferror(fFile)) return -1;
  if (n > 0 && fFirstBlock) {
    fFirstBlock = false;
    size_t i = 0;
    while (i < n && IsWs(fReadBuffer[i])) ++i;
    // Leading white space is passed over. What follows must be at least 20 bytes and begin with
    // "From ", or the user is asked. An empty file skips this test and ends as an empty folder.
    if (n - i < 20 || strncmp(fReadBuffer + i, "From ", 5) != 0) {
      fLooksLikeMailbox = false;
      // fDone stays false here, so CloseFolder will discard the summary.
      if (fQuiet) return kMsgParseDone;
      char question[500];
      snprintf(question, sizeof question, "%.300s does not appear to be a mail file.\nAttempt to read it anyway?",
               fPath.c_str());
      if (!fContext || !fContext->ops || !fContext->ops->askConfirm || !fContext->ops->askConfirm(fContext, question))
        return -1;
    }
  }
  if (n > 0) {
    fBytesRead += n;
    UpdateProgress();
    int r = ParseBlock(fReadBuffer, static_cast<int32_t>(n));
    return r < 0 ? r : kMsgParseContinue;
  }
  DoneParsing();
  // DoneParsing has freed the read buffer, so a further call answers -1.
  fDone = true;
  return kMsgParseDone;
}

void ParseMailboxState::UpdateProgress() {
  if (fFileSize > 0) {
    auto clamp = [](uint64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v); };
    // Counted in kilobytes, so that sizes above 2 GB still fit the 32-bit progress values.
    MSG_SetPercentDone(fContext, clamp(fBytesRead / 1024), clamp(fFileSize / 1024));
  }
}

int ParseMailboxState::ParseLine(char* line, int32_t length, void* closure) {
  auto* self = static_cast<ParseMailboxState*>(closure);
  // Work done between lines may have made another database current, for instance a filter that
  // opens its target's summary.
  if (self->fSummary && self->fSummary->Database()) NeoMakeDatabaseCurrent(self->fSummary->Database());
  self->fMessage.AttachSummary(self->fSummary);
  if (MSG_IsEnvelopeLine(line, length)) {
    // The order matters: finishing uses the old envelope's position and record, Clear drops what
    // is left, and only then is the new envelope noted.
    self->FinishMessage();
    self->fMessage.Clear();
    self->fMessage.StartNewEnvelope(line, length);
    return 0;
  }
  if (self->fSummary) return self->fMessage.ParseFolderLine(line, length);
  // Without a summary the headers are not parsed, but the position still has to advance.
  self->fMessage.AdvanceBy(length);
  return 0;
}

int ParseMailboxState::ParseBlock(const char* data, int32_t length) {
  // A line cut off at the block's end is held in fLineBuffer and completed by the next block.
  return MSG_SplitIntoLines(data, length, &fLineBuffer, &fLineCapacity, &fLineHeld, false, ParseLine, this);
}

void ParseMailboxState::FinishMessage() {
  fMessage.FinishMessage();
  MailMessageHdr* record = fMessage.TakeRecord();
  NeoFolderInfo* info = fSummary ? fSummary->GetFolderInfoRecord() : nullptr;
  const uint32_t length = fMessage.Position() - fMessage.EnvelopePosition();
  if (!record) {
    if (info && length) {
      // No record was made, as for an expunged message, but its bytes still lie in the file and
      // count as space to reclaim.
      info->SetExpungedBytes(info->ExpungedBytes() + length);
      info->noteChange(kNeoChanged);
    }
    return;
  }
  // Runs before the test below, so a flag the hook sets on the record is taken into account.
  HeaderFinishedHook(record);
  if (record->FlagBits() & msgflag::kDeleted) {
    if (info) info->SetExpungedBytes(info->ExpungedBytes() + record->ByteLength());
    record->release();
    return;
  }
  // The summary takes over the reference; without one the record is dropped here.
  if (fSummary) fSummary->AddHeader(record, nullptr, fNotify);
  else record->release();
}

void ParseMailboxState::DoneParsing() {
  if (fSummary && fSummary->Database()) NeoMakeDatabaseCurrent(fSummary->Database());
  fMessage.AttachSummary(fSummary);
  // A last line without a line break is still held back. It has to be parsed before FinishMessage,
  // or the last message would come out too short.
  if (fLineHeld > 0) {
    fMessage.ParseFolderLine(fLineBuffer, fLineHeld);
    fLineHeld = 0;
  }
  FinishMessage();
  if (fSummary) {
    struct stat st;
    if (NeoFolderInfo* info = fSummary->GetFolderInfoRecord()) {
      // The size and date are read again now that parsing is over. OpenSummaryOf compares the
      // stored values with the file at the next open.
      if (XP_FileStatByType(fPath.c_str(), &st, XPFile_MailFolder) == 0) {
        uint32_t size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
        info->SetFolderSize(size);
        info->SetFolderSizeCopy(size);
        info->SetFolderDate(static_cast<uint32_t>(st.st_mtime));
      }
      info->noteChange(kNeoChanged);
    }
    fSummary->Commit(false);
    fSummary->SetGrowingCommits(false);
  }
  if (fFolder) fFolder->RecountAndAnnounce();
  free(fReadBuffer);
  fReadBuffer = nullptr;
  free(fLineBuffer);
  fLineBuffer = nullptr;
  fLineCapacity = fLineHeld = 0;
}

void ParseMailboxState::CloseFolder() {
  if (fFile) {
    fclose(fFile);
    fFile = nullptr;
  }
  if (fHoldsLock) {
    fFolder->ReleaseCopyLock(this);
    fHoldsLock = false;
  }
  free(fReadBuffer);
  fReadBuffer = nullptr;
  free(fLineBuffer);
  fLineBuffer = nullptr;
  fLineCapacity = fLineHeld = 0;
  if (!fDone && fSummary) {
    // An unfinished pass leaves no summary behind: the next open rebuilds.
    std::string summary = fSummary->Path() ? fSummary->Path() : "";
    // The path was copied first, as fSummary can't be used after this.
    fSummary->ForceClose();
    fSummary = nullptr;
    if (!summary.empty()) unlink(summary.c_str());
  }
}

void ParseMailboxState::AbortNewHeader() {
  if (fSummary) fMessage.Clear();
}

// --- the outgoing writer -------------------------------------------------------------

ParseOutgoingMessage::ParseOutgoingMessage() = default;

ParseOutgoingMessage::~ParseOutgoingMessage() { free(fBuffer); }

bool ParseOutgoingMessage::Write(const char* bytes, size_t n) {
  // With no output file the text is only parsed, and that counts as success.
  if (!fOut || !fWriteToFile) return true;
  size_t done = fwrite(bytes, 1, n, fOut);
  if (done != n) fWriteFailed = true;
  // Counts the bytes that reached the file since Clear. Before the status lines are written, this
  // is their offset from the envelope line.
  fWritten += static_cast<uint32_t>(done);
  return done == n;
}

void ParseOutgoingMessage::Clear() {
  ParseMailMessageState::Clear();
  fStatusWritten = false;
  fWritten = 0;
  fLastBlank = false;
  // -1 means that no status line has been written for this message yet.
  fStatusAt = -1;
}

void ParseOutgoingMessage::StartNewEnvelope(const char* line, int32_t length) {
  ParseMailMessageState::StartNewEnvelope(line, length);
  Write(line, static_cast<size_t>(length));
}

int ParseOutgoingMessage::ParseFolderLine(const char* line, int32_t length) {
  // Parsing comes first: when the blank line after the headers arrives, the record is already
  // built and fState is 2. That is how the code below can put the status lines in front of the
  // blank line.
  int r = ParseMailMessageState::ParseFolderLine(line, length);
  if (r < 0) return r;
  if (!fOut || !fWriteToFile) return 0;
  // Sixteen characters match both status lines, so both are dropped or kept together.
  const bool statusLine = length >= 16 && strncmp(line, "X-Vellumo-Status", 16) == 0;
  // An incoming X-UIDL line is replaced when we have an id of our own to write.
  const bool uidlLine = !fUidl.empty() && length >= 6 && strncmp(line, "X-UIDL", 6) == 0;
  if (((statusLine && fDropIncomingStatus) || uidlLine) && fState == 1) {
    fPosition -= static_cast<uint32_t>(length);  // not written, so not in the file
    return 0;
  }
  if (statusLine) fStatusWritten = true;
  const bool blank = length == 0 || line[0] == '\n' || line[0] == '\r';
  fLastBlank = fState == 2 && blank;
  // Such a line would be read as the start of a new message, so it is quoted with ">". The extra
  // byte is counted in fPosition.
  if (length >= 5 && strncmp(line, "From ", 5) == 0) {
    if (!Write(">", 1)) return -1;
    ++fPosition;
  }
  if (!fStatusWritten && fWriteStatus && fState == 2) {
    // The offset is stored with the record so that a later flag change can find the line; 0 stands
    // for an offset too large for 16 bits.
    if (fRecord) fRecord->SetStatusOffset(static_cast<uint16_t>(fWritten > 65534 ? 0 : fWritten));
    fStatusAt = fWritten;
    const uint32_t word = ((fRecord ? fRecord->MailboxStatus() : 0) | fExtraStatus) & ~0x20u;
    const uint32_t second = (fRecord ? fRecord->GetMessageFlags(nullptr) : 0) & 0x1c00000;
    char status[64];
    // The digits have fixed widths, 4 and 8, because UpdateFolderFlag later overwrites them in
    // place. The two lines take 23 + 28 = 51 bytes, which fits the buffer.
    std::string lines(
        status, static_cast<size_t>(snprintf(status, sizeof status, "X-Vellumo-Status: %04x\nX-Vellumo-Status2: %08x\n",
                                             word & 0xffff, second)));
    if (!fUidl.empty()) lines += "X-UIDL: " + fUidl + "\n";
    fStatusWritten = true;
    if (!Write(lines.data(), lines.size())) return -1;
    // The inserted lines are part of the file, so the message's length and the next key must
    // include them.
    fPosition += static_cast<uint32_t>(lines.size());
  }
  if (!Write(line, static_cast<size_t>(length))) return -1;
  return 0;
}

void ParseOutgoingMessage::FinishMessage() {
  // Ends the message with a blank line, so that the next envelope line stands apart. It must come
  // before the base call, which computes the length from fPosition.
  if (fOut && fWriteToFile && fPosition > 0 && !fLastBlank) {
    if (Write("\n", 1)) ++fPosition;
  }
  ParseMailMessageState::FinishMessage();
}

int ParseOutgoingMessage::Line(char* line, int32_t length, void* closure) {
  return static_cast<ParseOutgoingMessage*>(closure)->ParseFolderLine(line, length);
}

int ParseOutgoingMessage::ParseBlock(const char* data, int32_t length) {
  return MSG_SplitIntoLines(data, length, &fBuffer, &fCapacity, &fHeld, false, Line, this);
}

int ParseOutgoingMessage::FlushLastLine() {
  if (fHeld <= 0) return 0;
  int32_t n = fHeld;
  // Cleared before parsing, so a second call does not write the line again.
  fHeld = 0;
  return ParseFolderLine(fBuffer, n);
}

// --- new mail ---------------------------------------------------------------------------

ParseNewMailState::~ParseNewMailState() {
  delete fFilters;
  if (fFiltersOpened) MSG_EndScriptFiltering();
}

int ParseNewMailState::ApplyFilters(bool* moved) {
  *moved = false;
  if (!fFiltering || !fSummary) return 0;
  if (!fFiltersOpened) {
    // Set before the list is opened, so a failed open is not tried again for each message.
    fFiltersOpened = true;
    OpenFilterList(&fFilters);
  }
  if (!fFilters || fFilters->Count() == 0) return 0;
  // The filters report through moved and fMarkRead; FinishMessage acts on both afterwards.
  return MSG_ApplyFiltersToNewMail(this, fFilters, fFiltering, fSummary, moved, &fMarkRead);
}

int32_t ParseNewMailState::OpenFilterList(MSG_FilterList** list) {
  return MSG_FilterListOpen(fSummary ? fSummary->Master() : nullptr, filterListMail, list);
}

void ParseNewMailState::FinishMessage() {
  fMessage.FinishMessage();
  MailMessageHdr* record = fMessage.TakeRecord();
  if (!record) return;
  HeaderFinishedHook(record);
  bool moved = false;
  fFiltering = record;
  fMarkRead = false;
  ApplyFilters(&moved);
  fFiltering = nullptr;
  // The message now lives in another folder, so this summary does not get the record.
  if (moved) {
    record->release();
    return;
  }
  record->OrFlags(msgflag::kNew);
  if (!fSummary) {
    record->release();
    return;
  }
  // Read first, because AddHeader takes over the reference to the record.
  const MessageKey key = record->Key();
  fSummary->AddHeader(record, nullptr, fNotify);
  // Through the summary, so that the status lines in the file say so too.
  if (fMarkRead) fSummary->MarkRead(key, true, nullptr);
}

int ParseNewMailState::MoveIncorporatedMessage(MailMessageHdr* record, MailDB* summary, const char* destination) {
  if (!record || !destination) return kMsgErrWritingMailFile;
  MSG_Master* master = fSummary ? fSummary->Master() : summary ? summary->Master() : nullptr;
  // Tested before any file is opened, so an unknown target leaves everything as it was. Without
  // the hook the test is skipped.
  if (MSG_GetFilterHooks().knowsFolder && !MSG_GetFilterHooks().knowsFolder(master, destination))
    return kFilterTargetGone;
  // The message has to be the last one in the Inbox, because cutting the file at this offset later
  // drops everything behind it.
  const uint32_t key = record->MessageOffset();
  const uint32_t length = record->ByteLength();
  FILE* in = XP_FileOpenByType(fPath.c_str(), XPFile_MailFolder, "rb");
  if (!in) return kMsgErrFolderNotFound;
  if (fseek(in, static_cast<long>(key), SEEK_SET) != 0) {
    fclose(in);
    return kMsgErrFolderNotFound;
  }
  // 1 when the destination does not end with a line break. One is then written first, so that the
  // envelope starts on its own line.
  const long cut = MSG_FolderEndsLine(destination) ? 0 : 1;
  FILE* out = XP_FileOpenByType(destination, XPFile_MailFolder, "ab");
  if (!out) {
    fclose(in);
    return kMsgErrWritingMailFile;
  }
  fseek(out, 0, SEEK_END);
  const long end = ftell(out);
  MailDB* dest = nullptr;
  // dest can be set although the result is not 0, as for a summary made just now. The two are
  // therefore tested separately below.
  MsgError opened = MailDB::OpenSummary(destination, true, &dest, false);
  size_t size = 10240;
  char* buffer = nullptr;
  // When memory is short the buffer is halved, from 10240 down to 640 bytes, before the move is
  // given up.
  while (!buffer && size >= 512) {
    buffer = static_cast<char*>(malloc(size));
    if (!buffer) size /= 2;
  }
  bool ok = buffer != nullptr && end >= 0 && (!cut || fputc('\n', out) != EOF);
  for (uint32_t left = length; ok && left > 0;) {
    size_t want = left < size ? left : size;
    size_t got = fread(buffer, 1, want, in);
    // The Inbox ending inside the message is as bad as a short write.
    if (got != want || fwrite(buffer, 1, got, out) != got) ok = false;
    left -= static_cast<uint32_t>(got);
  }
  free(buffer);
  fclose(in);
  if (XP_FileCloseSync(out) != 0) ok = false;
  if (!ok) {
    // Takes the destination back to its old length. The Inbox has not been touched yet, so no mail
    // is lost.
    if (end >= 0) XP_FileTruncateByType(destination, XPFile_MailFolder, end);
    if (dest) dest->Close(false);
    return kMsgErrWritingMailFile;
  }
  if (dest && opened == 0) {
    auto* copy = new MailMessageHdr;
    // Both databases are passed because shared strings are kept per database: an id from one means
    // nothing in the other.
    copy->CopyFrom(record, summary ? summary->Database() : nullptr, dest->Database());
    // The copy's key is its own place in the destination: with an old end of 5000 and an added
    // line break, 5001.
    copy->AssignKey(static_cast<uint32_t>(end + cut));
    copy->OrFlags(msgflag::kNew);
    dest->AddHeader(copy, nullptr, fNotify);
  }
  // The message is safe in the destination: only now does the Inbox lose it.
  XP_FileTruncateByType(fPath.c_str(), XPFile_MailFolder, key);
  // The next message will be written where this one began, so the parser's position goes back
  // there too.
  fMessage.ResetAt(key);
  if (dest) {
    if (opened == 0) {
      dest->Close(true);
      // Stamped after closing, so that the appended bytes don't make the destination's summary
      // look out of date.
      MailDB::StampSummaryValid(destination, 0, 0);
    } else {
      dest->ForceClose();  // a summary made new here is rebuilt at its next open
    }
  }
  // Working on the destination changed the current database, so the caller's is put back.
  if (summary && summary->Database()) NeoMakeDatabaseCurrent(summary->Database());
  return 0;
}
