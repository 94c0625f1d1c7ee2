// What an IMAP server says in answer to one command, read on the
// connection's thread: the tagged completion, untagged data (capabilities,
// mailbox lists, namespaces, status, search hits, FETCH items) and response
// codes, and what it tells about the server and the selected mailbox.
#pragma once

#include <cstdint>
#include <string>

#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imapparse.h"

class TIMAP4BlockingConnection;
class TIMAPBodyShell;
class TSkeinwalkImapConnection;
class ImapNamespaceEntry;

// Capability bits.
enum : uint32_t {
  kImapCapabilitySeen = 0x1,
  kImapAuthLogin = 0x2,
  kImapXCorvanis = 0x4,
  kImapXSender = 0x8,
  kImapIMAP4 = 0x10,
  kImapIMAP4rev1 = 0x20,
  kImapIMAP4Other = 0x40,
  kImapNoHierarchyRename = 0x80,
  kImapAcl = 0x100,
  kImapNamespace = 0x200,
  kImapMailboxData = 0x400,
  kImapXServerInfo = 0x800,
  kImapAuthPlain = 0x1000,
  kImapUidPlus = 0x2000,
  kImapLiteralPlus = 0x4000,
};

// Mailbox flag bits of a list record.
enum : uint32_t {
  kImapBoxMarked = 0x1,
  kImapBoxUnmarked = 0x2,
  kImapBoxNoInferiors = 0x4,
  kImapBoxNoSelect = 0x8,
  kImapBoxPersonal = 0x40,
  kImapBoxPublic = 0x80,
  kImapBoxOtherUser = 0x100,
};

struct ImapMailboxSpec {
  uint32_t uidValidity = 0;
  uint32_t messageCount = 0;
  uint32_t unseen = 0;
  uint32_t recent = 0;
  uint32_t boxFlags = 0;
  char* path = nullptr;  // owned (malloc)
  char hierarchyDelimiter = 0;
  const char* hostName = nullptr;
  TSkeinwalkImapConnection* connection = nullptr;
  TImapFlagAndUidState* flagState = nullptr;
  uint8_t statusRecord = 0;
  uint8_t fromLsub = 0;
  uint8_t listRecord = 0;
  ImapNamespaceEntry* ns = nullptr;
  uint8_t namespaceEntry = 0;
};
void IMAP_FreeMailboxSpec(ImapMailboxSpec* spec);

class TImapServerState : public TIMAPGenericParser {
 public:
  explicit TImapServerState(TIMAP4BlockingConnection& connection);
  ~TImapServerState() override;

  bool CanContinue() override;
  bool ReadNextLine(char** line) override;
  void OnOutOfMemory() override;

  virtual void ParseServerResponse(const char* commandText);
  virtual void ResetForCommand() { tagged_ = commandFailed_ = false; }
  virtual int32_t ImapState() const { return imapState_; }
  virtual bool WaitingForContinuation() const { return waitingForContinuation_; }
  virtual uint16_t SupportedUserFlags() const { return supportedUserFlags_; }
  virtual uint16_t PermanentSystemFlags() const { return permanentSystemFlags_; }

  bool ReadOnly() const { return readOnly_; }
  uint32_t MessageCount() const { return messageCount_; }
  uint32_t Recent() const { return recent_; }
  uint32_t Unseen() const { return unseen_; }
  uint32_t UidValidity() const { return uidValidity_; }
  uint32_t CurrentUid() const { return currentUid_; }
  // The UID of the last APPENDUID code, 0 when none came since the last
  // take: a UID of an earlier fetch is never taken for an appended one.
  uint32_t TakeAppendUid() {
    uint32_t uid = appendUid_;
    appendUid_ = 0;
    return uid;
  }
  uint32_t HighestUid() const { return highestUid_; }
  uint32_t MessageSize() const { return messageSize_; }
  TImapFlagAndUidState* FlagState() const { return flagState_; }
  void SetFlagState(TImapFlagAndUidState* table) { flagState_ = table; }
  const char* SelectedMailbox() const { return selectedMailbox_.empty() ? nullptr : selectedMailbox_.c_str(); }
  const char* Sender() const { return sender_.empty() ? nullptr : sender_.c_str(); }
  void FreeSender() { sender_.clear(); }
  const std::string& ManageAccountUrl() const { return manageAccountUrl_; }
  const std::string& ManageListsUrl() const { return manageListsUrl_; }
  const std::string& ManageFiltersUrl() const { return manageFiltersUrl_; }
  const std::string& ManageMailboxUrl() const { return manageMailboxUrl_; }
  const std::string& ServerVersion() const { return serverVersion_; }
  bool VersionThreeServer() const { return versionThree_; }
  uint32_t Capabilities() const { return capabilities_; }
  void SetCapabilities(uint32_t flags) { capabilities_ = flags; }
  bool HasXServerInfo() const { return capabilities_ & kImapXServerInfo; }
  bool HasNamespace() const { return capabilities_ & kImapNamespace; }
  bool HasAcl() const { return capabilities_ & kImapAcl; }
  bool HasIMAP4rev1() const { return capabilities_ & kImapIMAP4rev1; }
  bool ReportFailures() const { return reportFailures_; }
  void SetReportFailures(bool on) { reportFailures_ = on; }
  void SetTotalSize(uint32_t size) { totalSize_ = size; }
  bool LastChunk() const { return lastChunk_; }
  void ClearLastChunk() { lastChunk_ = false; }
  void SetAuthenticated() { imapState_ = 1; }
  void SetDisconnectedState() {
    SetConnected(false);
    imapState_ = 0;
  }
  TSearchResultIterator* NewSearchIterator() const { return new TSearchResultIterator(&searchResults_); }
  void ClearSearchResults() { searchResults_.ClearSequence(); }
  void ResetFlagState() {
    if (flagState_) flagState_->ResetCount(false);
  }
  ImapMailboxSpec* NewMailboxStatus(const char* mailbox);
  const std::string& CommandTag() const { return commandTag_; }
  bool CommandFailed() const { return commandFailed_; }
  bool CarriageReturnMemory() const { return crMemory_; }
  // The body shell being filled or generated (the state holds a reference).
  TIMAPBodyShell* BodyShell() const { return bodyShell_; }
  bool HasBodyShell() const { return bodyShell_ != nullptr; }
  // Takes a reference to the shell (null: drops the one held).
  void SetBodyShell(TIMAPBodyShell* shell);
  // How many shells the state has generated (a BODYSTRUCTURE fetch that
  // brought none leaves it unchanged).
  uint32_t ShellsGenerated() const { return shellsGenerated_; }

 protected:
  virtual void ParseFlags();
  virtual void HandleUntagged();
  virtual void ParseResponseText();
  virtual void ParseResponseCondition();
  virtual void SkipText() { SkipRestOfLine(); }
  virtual void ParseResponseCode();
  virtual void HandleCompletion();
  virtual void HandleTagged();
  virtual void HandleFatal();
  virtual void HandleBye();
  virtual void HandleMailboxData();
  virtual void HandleNumberedData();
  virtual void ParseCapability();
  virtual void ParseXServerInfo();
  virtual void ParseXMailboxInfo();
  virtual void ParseNamespace();
  virtual void ParseMyRights();
  virtual void ParseAcl();
  virtual void ParseBodyStructure();
  virtual void ParseBodySection();
  virtual void ParseBodyPartContent();
  virtual void ParseMimeHeader();
  virtual void ParseMessageAttributes();
  virtual void HandleCopyOrStore();
  virtual void ParseHeaderItem(const char* part);
  virtual void ParseMessageContent(bool chunked, uint32_t origin, const char* contentType);
  virtual bool ReadQuotedContent(bool chunked, uint32_t origin);
  virtual bool ReadLiteralContent(bool chunked, uint32_t origin);
  virtual void ParseMailboxList(bool lsub);
  virtual void ParseMailboxName(ImapMailboxSpec* spec);
  virtual void OnCommandSucceeded(const std::string& word);
  virtual void OnCommandFailed(const std::string& word);
  virtual void PrepareForCommand(const std::string& word, const std::string& text);
  virtual void ReportPendingFlags();
  virtual void EndResponse();

 private:
  void ParseStatus();
  bool TakeNumber(const char* token, uint32_t* value);
  void TakeUidFromTable();
  void SkipToSectionEnd();
  void GenerateBodyShell();
  // Whether message text goes into a download of its own: not while a
  // body shell frames the download.
  bool FramesOwnDownload() const;

  TIMAP4BlockingConnection& connection_;
  bool tagged_ = false;
  bool commandFailed_ = false;
  bool reportFailures_ = true;
  bool readOnly_ = false;
  bool flagsPending_ = false;
  uint16_t messageFlags_ = 0;
  uint16_t supportedUserFlags_ = 0;
  uint16_t permanentSystemFlags_ = 0;
  uint32_t uidValidity_ = 0;
  uint32_t unseen_ = 0;
  uint32_t messageCount_ = 0;
  uint32_t recent_ = 0;
  uint32_t currentUid_ = 0;
  uint32_t appendUid_ = 0;
  uint32_t highestUid_ = 0;
  uint32_t messageSize_ = 0;
  uint32_t totalSize_ = 0;
  int32_t expectedCompletions_ = 1;
  std::string commandTag_;
  std::string zeroSizeUids_;
  std::string selectedMailbox_;
  TSearchResultSequence searchResults_;
  TImapFlagAndUidState* flagState_ = nullptr;
  int32_t imapState_ = 0;
  bool waitingForContinuation_ = false;
  uint32_t capabilities_ = 0;
  std::string manageAccountUrl_;
  std::string serverVersion_;
  std::string sender_;
  std::string lastAlert_;
  std::string manageListsUrl_;
  std::string manageFiltersUrl_;
  std::string manageMailboxUrl_;
  bool singleMessageFetch_ = false;
  uint32_t singleMessageNumber_ = 0;
  uint32_t fetchNumber_ = 0;
  bool downloadingHeaders_ = false;
  uint32_t literalSize_ = 0;
  uint32_t literalRead_ = 0;
  bool lastChunk_ = false;
  bool versionThree_ = false;
  TIMAPBodyShell* bodyShell_ = nullptr;
  uint32_t shellsGenerated_ = 0;
  // Whether the last literal piece handed to the download stream ended in
  // CR; kept per connection so one connection's download cannot eat
  // another's first byte.
  bool crMemory_ = false;
};
