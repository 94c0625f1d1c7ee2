// Berkeley mailbox files: the line-driven parsers that turn a mailbox into
// header records of its summary, and the writer that appends messages with
// an envelope line and status headers.
//
// A message starts at a line whose first five bytes are "From "; its key is
// the byte offset of that line. The status lines "X-Vellumo-Status: xxxx"
// (23 bytes) and "X-Vellumo-Status2: xxxxxxxx" (28 bytes) are the last two
// header lines, right before the blank line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/store/msgdb.h"

class MailDB;
class MailMessageHdr;
struct ViewContext;

inline constexpr int kMsgParseContinue = 100;
inline constexpr int kMsgParseDone = 101;
inline constexpr int kMsgErrFolderNotFound = -416;
inline constexpr int kMsgErrWritingMailFile = -434;
// The most of a message's header block kept for parsing.
inline constexpr size_t kMaxHeaderBlock = 1 << 20;

class ParseMailMessageState {
 public:
  ParseMailMessageState();
  virtual ~ParseMailMessageState();
  ParseMailMessageState(const ParseMailMessageState&) = delete;
  ParseMailMessageState& operator=(const ParseMailMessageState&) = delete;

  virtual void Clear();
  virtual void FinishMessage();
  virtual int ParseFolderLine(const char* line, int32_t length);
  virtual void StartNewEnvelope(const char* line, int32_t length);

  void AttachSummary(MessageDB* summary) { fSummary = summary; }
  void ResetAt(uint32_t position);
  void AdvanceBy(int32_t n) { fPosition += static_cast<uint32_t>(n); }
  void SetIgnoreStatusHeaders(bool on) { fIgnoreStatus = on; }
  // The record of the message being read (null between messages or when
  // the message is expunged); the caller takes it with TakeRecord.
  MailMessageHdr* Record() const { return fRecord; }
  MailMessageHdr* TakeRecord();
  uint32_t Position() const { return fPosition; }
  uint32_t EnvelopePosition() const { return fEnvelopePos; }
  int State() const { return fState; }
  const std::string& HeaderBlock() const { return fHeaders; }
  // The received values a return receipt quotes, empty when absent; the To
  // and Cc lines each joined by ", ".
  struct ReceiptValues {
    std::string returnPath, notifyTo, to, cc, subject, date, originalRecipient, messageId;
  };
  ReceiptValues ReceiptFields() const;

 protected:
  struct Slot {
    const char* value = nullptr;
    int32_t length = 0;
  };
  enum SlotName {
    kMessageId,
    kReferences,
    kDate,
    kFrom,
    kSender,
    kNewsgroups,
    kSubject,
    kStatus,
    kVStatus,
    kVStatus2,
    kEnvSender,
    kEnvDate,
    kPriority,
    kOriginalRecipient,
    kReturnPath,
    kReceiptTo,
    kSlotCount
  };

  int ParseHeaders();
  int FinalizeHeaders();

  MessageDB* fSummary = nullptr;
  MailMessageHdr* fRecord = nullptr;
  int fState = 2;
  uint32_t fPosition = 0;
  uint32_t fEnvelopePos = 0;
  uint32_t fHeaderStart = 0;
  std::string fHeaders;
  std::vector<char> fParsed;  // the header block cut into values
  std::string fEnvelope;
  std::string fEnvSender;
  std::string fEnvDate;
  Slot fSlots[kSlotCount];
  std::vector<Slot> fTo;
  std::vector<Slot> fCc;
  uint16_t fBodyLines = 0;
  bool fIgnoreStatus = false;
};

// What the folder reader needs of the folder it reads, supplied by the
// folder tree: its copy lock for the pass, and a recount at the end.
class MSG_ParsedFolder {
 public:
  virtual int AcquireCopyLock(void* holder) = 0;
  virtual void* ReleaseCopyLock(void* holder) = 0;
  virtual void RecountAndAnnounce() = 0;

 protected:
  ~MSG_ParsedFolder() = default;
};

class ParseMailboxState {
 public:
  explicit ParseMailboxState(const char* mailboxPath);
  virtual ~ParseMailboxState();
  ParseMailboxState(const ParseMailboxState&) = delete;
  ParseMailboxState& operator=(const ParseMailboxState&) = delete;

  virtual int BeginOpenFolder();
  virtual int ParseMoreFolder();
  virtual void CloseFolder();
  virtual int BeginParsing(uint32_t position);
  virtual void DoneParsing();
  virtual void AbortNewHeader();
  virtual int ParseBlock(const char* data, int32_t length);
  virtual void UpdateProgress();
  virtual void FinishMessage();
  virtual void HeaderFinishedHook(MailMessageHdr*) {}

  void SetSummary(MailDB* summary) { fSummary = summary; }
  void SetFolder(MSG_ParsedFolder* folder) { fFolder = folder; }
  void SetContext(ViewContext* context) { fContext = context; }
  void SetNotify(bool on) { fNotify = on; }
  void SetQuiet(bool on) { fQuiet = on; }
  bool Done() const { return fDone; }
  bool LooksLikeMailbox() const { return fLooksLikeMailbox; }
  ParseMailMessageState& Message() { return fMessage; }

 protected:
  static int ParseLine(char* line, int32_t length, void* closure);

  ParseMailMessageState fMessage;
  MailDB* fSummary = nullptr;
  MSG_ParsedFolder* fFolder = nullptr;
  bool fHoldsLock = false;
  ViewContext* fContext = nullptr;
  std::string fPath;
  uint32_t fBlockSize = 10240;
  char* fReadBuffer = nullptr;
  char* fLineBuffer = nullptr;
  int32_t fLineCapacity = 0;
  int32_t fLineHeld = 0;
  FILE* fFile = nullptr;
  uint64_t fFileSize = 0;
  uint64_t fBytesRead = 0;
  bool fNotify = false;
  bool fDone = false;
  bool fQuiet = false;
  bool fLooksLikeMailbox = true;
  bool fFirstBlock = true;
};

// MoveIncorporatedMessage's answers besides 0 (moved) and -434: the move
// is queued and the message stays until it runs (the hit is logged), or
// the destination cannot take it (the message stays).
inline constexpr int kFilterMoveQueued = static_cast<int>(0xf0000001u);
inline constexpr int kFilterMoveFailed = -1;
// The destination is no folder of the tree: nothing was written.
inline constexpr int kFilterTargetGone = -2;

// The road of new mail: each downloaded message is appended to the Inbox
// and fed here; its record enters the Inbox summary as new, unless a filter
// moves the message to another folder.
class ParseNewMailState : public ParseMailboxState {
 public:
  explicit ParseNewMailState(const char* inboxPath) : ParseMailboxState(inboxPath) {}
  ~ParseNewMailState() override;

  void FinishMessage() override;
  // The Inbox filters (opened at the first message) on the message just
  // finished: true in moved when one moved it out of the Inbox.
  virtual int ApplyFilters(bool* moved);
  // The pane a return receipt for a message a filter deletes is sent from
  // (a MSG_Pane; none: no receipt).
  void SetReceiptPane(void* pane) { fReceiptPane = pane; }
  void* ReceiptPane() const { return fReceiptPane; }
  // The record ApplyFilters works on, while it runs.
  MailMessageHdr* FilteredRecord() const { return fFiltering; }
  MailDB* Summary() const { return fSummary; }
  // Appends the message (the last one of the Inbox) to the destination
  // mailbox, adds its record there as new, and only once the copy is
  // flushed, synced and closed cuts it off the Inbox. 0 when moved; -434
  // with the destination cut back and the Inbox untouched otherwise.
  // A folder that moves later (an IMAP Inbox's server-side or queued
  // moves) answers kFilterMoveQueued when the message stays for now.
  virtual int MoveIncorporatedMessage(MailMessageHdr* record, MailDB* summary, const char* destination);
  // Where a delete filter moves the message ("" for the local Trash).
  virtual std::string FilterTrashPath() { return ""; }
  // A delete filter's work when the folder deletes on its server instead
  // of moving to a Trash: true when done, with moved set when the message
  // leaves the folder.
  virtual bool DeleteOnServer(MailMessageHdr*, bool* moved) {
    *moved = false;
    return false;
  }

 protected:
  // The filter list for this folder (the profile's mail rules here).
  virtual int32_t OpenFilterList(class MSG_FilterList** list);

  class MSG_FilterList* fFilters = nullptr;
  bool fFiltersOpened = false;
  MailMessageHdr* fFiltering = nullptr;
  void* fReceiptPane = nullptr;
  bool fMarkRead = false;
};

class ParseOutgoingMessage : public ParseMailMessageState {
 public:
  ParseOutgoingMessage();
  ~ParseOutgoingMessage() override;

  void Clear() override;
  void FinishMessage() override;
  int ParseFolderLine(const char* line, int32_t length) override;
  void StartNewEnvelope(const char* line, int32_t length) override;
  virtual int ParseBlock(const char* data, int32_t length);

  void SetOutFile(FILE* file) { fOut = file; }
  void SetWriteStatus(bool on) { fWriteStatus = on; }
  void SetWriteToFile(bool on) { fWriteToFile = on; }
  // Drops incoming status lines, so that the ones written are the only ones.
  void SetDropIncomingStatus(bool on) { fDropIncomingStatus = on; }
  // Flags added to the status word written (a downloaded message's marks).
  void SetExtraStatus(uint32_t flags) { fExtraStatus = flags; }
  // The server's id of a downloaded message: written as "X-UIDL" after the
  // status lines, and an incoming X-UIDL line is dropped for it.
  void SetUidl(const char* uidl) { fUidl = uidl ? uidl : ""; }
  // Where the status lines of this message begin, counted from its envelope
  // line; -1 until they are written.
  int64_t StatusLinesAt() const { return fStatusAt; }
  int FlushLastLine();
  void AdvancePosition(int32_t n) { fPosition += static_cast<uint32_t>(n); }
  uint32_t BytesWritten() const { return fWritten; }
  // True once a write came up short.
  bool WriteFailed() const { return fWriteFailed; }

 private:
  static int Line(char* line, int32_t length, void* closure);
  bool Write(const char* bytes, size_t n);

  FILE* fOut = nullptr;
  uint32_t fWritten = 0;
  bool fStatusWritten = false;
  bool fWriteStatus = true;
  bool fWriteToFile = true;
  bool fLastBlank = false;
  bool fDropIncomingStatus = false;
  bool fWriteFailed = false;
  uint32_t fExtraStatus = 0;
  std::string fUidl;
  int64_t fStatusAt = -1;
  char* fBuffer = nullptr;
  int32_t fCapacity = 0;
  int32_t fHeld = 0;
};
