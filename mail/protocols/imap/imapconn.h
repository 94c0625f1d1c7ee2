// IMAP connections. TIMAP4BlockingConnection is the protocol engine (the
// embedded server state, tags, command senders, the status word and the wait
// for socket readiness); TSkeinwalkImapConnection adds the thread, the event
// queue to the main thread, the hand-offs and the message download;
// TSkeinwalkImapSSLConnection runs its socket calls on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imapstate.h"
#include "runtime/rtthread.h"

struct ConnectionEntry;
struct NetStream;
struct RtMonitor;
class TIMAPMessagePartIDArray;
class TIMAPUrl;
class TSkeinwalkImapConnection;

// Fetch kinds.
enum ImapFetchKind : int32_t {
  kFetchWholeMessage = 0,
  kFetchWholeMessageUnseen = 1,
  kFetchHeadersAndFlags = 2,
  kFetchUid = 3,
  kFetchFlags = 4,
  kFetchSize = 5,
  kFetchPartHeader = 6,
  kFetchPartBody = 7,
  kFetchMimeHeader = 8,
};

// Flag text of the set bits ("\Seen \Answered ..."); $Forwarded and
// $MDNSent only when keywords are allowed. `buffer` holds at least 92 bytes.
void IMAP_FlagsText(char* buffer, uint16_t flags, bool keywordsAllowed);

// Literal tunnelling through the main thread (off unless switched on).
bool IMAP_TunnellingEnabled();
int32_t IMAP_TunnellingThreshold();
void IMAP_SetTunnelling(bool enabled, int32_t threshold);

// The line that says the server vouches for the sender.
inline constexpr const char kImapReadStatusLine[] = "X-Vellumo-Status: 0201\r\n";

class TIMAP4BlockingConnection {
 public:
  TIMAP4BlockingConnection();
  TIMAP4BlockingConnection(const TIMAP4BlockingConnection&) = delete;
  TIMAP4BlockingConnection& operator=(const TIMAP4BlockingConnection&) = delete;
  virtual ~TIMAP4BlockingConnection();

  virtual TSkeinwalkImapConnection* AsSkeinwalkConnection() { return nullptr; }
  virtual bool NewMailPresent() { return false; }
  // Reads the answer to commandText (the last command built when null).
  virtual void ParseResponse(const char* commandText);

  // Command senders, each with its own tag.
  virtual void Login(const char* user, const char* password);
  virtual void Authenticate(const char* user, const char* password, uint32_t capabilityFlags);
  virtual void SelectMailbox(const char* mailbox);
  virtual void CreateMailbox(const char* mailbox);
  virtual void DeleteMailbox(const char* mailbox);
  virtual void RenameMailbox(const char* oldName, const char* newName);
  virtual void AppendMessage(const char* mailbox, const char* sizeText, uint16_t flags);
  virtual void Subscribe(const char* mailbox);
  virtual void Unsubscribe(const char* mailbox);
  virtual void List(const char* pattern, bool toServerForm);
  virtual void Lsub(const char* pattern, bool toServerForm);
  virtual void Close();
  virtual void Expunge();
  virtual void Check();
  virtual void Search(const char* commandText, bool useUid, bool reportHits);
  virtual void Store(const char* ids, const char* flagsText, bool useUid);
  virtual void Copy(const char* ids, const char* destination, bool useUid);
  virtual void CorvanisCommand();
  virtual void XServerInfo();
  virtual void XMailboxInfo(const char* mailbox);
  virtual void Logout();
  virtual void Noop();
  virtual void Capability();
  virtual void Namespace();
  virtual void MailboxData();
  virtual void MyRights(const char* mailbox);
  virtual void GetAcl(const char* mailbox);
  virtual void QueryMailboxStatus(const char* mailbox);

  // Reports; the base keeps them to itself.
  virtual void AlertUserById(int32_t) {}
  virtual void AlertUser(const char*) {}
  virtual void AlertUserServerResponse(const char*) {}
  virtual void ProgressText(const char*) {}
  virtual void ProgressById(int32_t) {}
  virtual void ProgressByIdWithName(int32_t, const char*) {}
  virtual void PercentProgress(const char*, int32_t) {}
  virtual void NotifyPaneRefresh() {}
  // A new line (malloc) with CR LF, or null; the status word tells why.
  virtual char* ReadLine() = 0;
  // 0, or a negative status.
  virtual int WriteCommand(const char* text) = 0;
  virtual void OpenMessageStream(uint32_t, const char*) {}
  virtual void TakeMessageLine(const char*, bool) {}
  virtual void CloseMessageStream() {}
  virtual void AbandonMessageStream() {}
  virtual void AddReadStatusHeader() {}
  virtual void UploadThroughMainThread() {}
  virtual void ReportMessageFlags(uint16_t, uint32_t) {}
  virtual void ReportSearchHits(const char*) {}
  // The spec passes to the callee.
  virtual void ReportDiscoveredMailbox(ImapMailboxSpec* spec) { IMAP_FreeMailboxSpec(spec); }
  virtual void ReportMailboxSpec(ImapMailboxSpec* spec) { IMAP_FreeMailboxSpec(spec); }
  virtual void ReportMailboxStatus(ImapMailboxSpec* spec) { IMAP_FreeMailboxSpec(spec); }
  virtual void ReportCopyResult(int32_t) {}
  virtual void AddFolderRights(const char*, const char*, const char*) {}
  // True when the server's namespaces went into use for the host.
  virtual bool CommitNamespacesForHost(const char*) { return false; }
  virtual TImapServerState& ServerState() { return serverState_; }
  virtual void ReportOutOfMemory() { StoreConnectionStatus(-1); }
  virtual bool DeathRequested() { return false; }
  virtual void IncrementProgress() {}
  virtual const char* HostName() { return nullptr; }
  // A new text (malloc), or null.
  virtual char* ConvertMailboxName(const char* name, bool toServer);
  virtual bool DeleteIsMoveToTrash();
  virtual int32_t StartTunnel(int32_t) { return 0; }
  virtual TIMAPUrl* CurrentUrl() { return nullptr; }
  virtual bool PseudoInterrupted() { return false; }
  virtual void SetPseudoInterrupted(bool) {}
  virtual bool ConstructionSucceeded() { return dataMemberMonitor_ && ioMonitor_; }

  int32_t ReadConnectionStatus();
  void StoreConnectionStatus(int32_t value);
  void WaitForIoReady();
  bool IsIoBlocked();
  void SignalIoReady();
  void IncrementTag();
  const char* Tag() const { return tag_; }
  // A new text with backslash and double quote escaped; null without memory.
  static char* QuoteForCommand(const char* text);
  bool DeletedFlagStored() const { return deletedFlagStored_; }
  // The last command built (the text ParseResponse (null) reads against).
  const std::string& CommandBuffer() const { return commandBuffer_; }

 protected:
  // Formats, sends and reads the answer of one tagged command.
  void SendTagged(const std::string& command);
  // The text WriteCommand traces in place of the next command (a login or
  // an authentication line must not reach the log).
  void MaskNextTrace(const std::string& shown) { traceMask_ = shown; }
  std::string TakeTraceMask() {
    std::string s;
    s.swap(traceMask_);
    return s;
  }

  TImapServerState serverState_;
  bool ioBlocked_ = false;
  bool deletedFlagStored_ = false;
  int32_t connectionStatus_ = 0;
  RtMonitor* dataMemberMonitor_ = nullptr;
  RtMonitor* ioMonitor_ = nullptr;
  char tag_[12] = {0};
  int32_t tagCounter_ = 0;
  // Sized to the command: a long command is never cut before its CR LF.
  std::string commandBuffer_;
  bool senderLineSeen_ = false;
  bool reportSearchHits_ = false;

 private:
  std::string traceMask_;
};

// 1536-byte batch of download lines of one message.
class TLineDownloadCache {
 public:
  struct Record {
    char* text;
    uint32_t uid;
  };
  static constexpr int32_t kSize = 1536;
  TLineDownloadCache() : record_{buffer_, 0} { buffer_[0] = '\0'; }
  void CacheLine(const char* line, uint32_t uid);
  int32_t SpaceLeft() const { return kSize - used_; }
  bool IsEmpty() const { return used_ == 0; }
  void ResetCache() {
    used_ = 0;
    buffer_[0] = '\0';
  }
  uint32_t CurrentUid() const { return record_.uid; }
  Record* CachedText() { return &record_; }

 private:
  char buffer_[kSize];
  int32_t used_ = 0;
  Record record_;
};

class TIMAPMailboxInfo {
 public:
  TIMAPMailboxInfo(const char* name, char delimiter) : name_(name ? name : ""), delimiter_(delimiter) {}
  bool childrenDiscovered = false;
  const std::string& Name() const { return name_; }
  char Delimiter() const { return static_cast<char>(delimiter_); }

 private:
  std::string name_;
  int32_t delimiter_;
};

// What the begin-download event gets: the size, a copy of the content type
// and the selected mailbox's status record (both freed by the handler).
struct ImapStreamOpenRecord {
  uint32_t size;
  char* contentType;
  ImapMailboxSpec* mailboxSpec;
};

// The record the main thread's socket steps fill for an SSL connection.
struct ImapIoRequest {
  int socket = -1;
  char** bufferRef = nullptr;
  int32_t* sizeRef = nullptr;
  char* line = nullptr;
  bool keepGoing = true;
  int32_t status = -1;
  int32_t writeResult = 0;
  char* writeText = nullptr;
  int32_t errorCode = 0;
};

class TSkeinwalkImapConnection : public TIMAP4BlockingConnection {
 public:
  explicit TSkeinwalkImapConnection(const char* hostName);
  ~TSkeinwalkImapConnection() override;

  TSkeinwalkImapConnection* AsSkeinwalkConnection() override { return this; }
  // Guards against reporting the lack of memory while reporting it.
  bool reportingOutOfMemory_ = false;
  bool NewMailPresent() override { return newMailPresent_; }
  bool ConstructionSucceeded() override;
  void ParseResponse(const char* commandText) override;
  void SelectMailbox(const char* mailbox) override;
  void Logout() override;

  // Reports posted to the main thread.
  void AlertUserById(int32_t messageId) override;
  void AlertUser(const char* text) override;
  void AlertUserServerResponse(const char* line) override;
  void ProgressText(const char* text) override;
  void ProgressById(int32_t messageId) override;
  void ProgressByIdWithName(int32_t messageId, const char* name) override;
  void PercentProgress(const char* text, int32_t percent) override;
  void NotifyPaneRefresh() override;
  char* ConvertMailboxName(const char* name, bool toServer) override;
  bool CommitNamespacesForHost(const char* host) override;
  void IncrementProgress() override;
  void UploadThroughMainThread() override;
  // The load's URL record takes the socket's security status (waited for).
  virtual void RefreshSecurityStatus();

  char* ReadLine() override;
  int WriteCommand(const char* text) override;

  // Message download.
  virtual void FetchByKind(const char* messageSet, int32_t kind, bool byUid, uint32_t start, uint32_t length,
                           const char* part);
  virtual void FetchBodyStructure(const char* messageSet, bool byUid);
  // One UID FETCH for every header block and MIME header the body shell
  // queued.
  virtual void FetchMimePartHeaders(const char* uid, const TIMAPMessagePartIDArray* parts);
  virtual void FetchInChunksIfWanted(const char* messageSet, int32_t kind, bool byUid, const char* part, uint32_t size,
                                     bool chunkingAllowed);
  virtual void FetchWithProgress(const uint32_t* uids, int32_t count, int32_t kind);
  virtual void FetchKeyList(const uint32_t* uids, int32_t count, int32_t kind);
  void OpenMessageStream(uint32_t size, const char* contentType) override;
  void TakeMessageLine(const char* text, bool chunkEnd) override;
  void AddReadStatusHeader() override;
  void CloseMessageStream() override;
  void AbandonMessageStream() override;
  virtual void PostDownloadText(TLineDownloadCache::Record* record);
  int32_t StartTunnel(int32_t maxBytes) override;
  void RetuneChunkSize();
  // New text; "" for a count of 0.
  static char* FormatMessageSet(const uint32_t* uids, int32_t count);
  static int32_t CountMessageSet(const char* set);
  // The size the folder summary recorded (asked on the main thread); 0
  // when dying or unknown.
  uint32_t MessageSizeFromSummary(const char* messageSet, bool byUid);
  // Asked on the main thread: whether a header fetch may name only the
  // usual fields (false without a mail library to say so), and the names
  // the mail library adds to them.
  bool ShortHeaderListAllowed();
  std::string ExtraHeaderNames();
  virtual void SetFetchPreferences(bool newMailGetHeaders, int32_t chunkFast, int32_t chunkIdeal, int32_t chunkAdd,
                                   int32_t chunkSize, int32_t minChunkSizeThreshold, bool fetchByChunks,
                                   int32_t maxChunkSize);
  int32_t ChunkSize();
  int32_t ChunkThreshold();

  // The thread and its loads.
  virtual void ThreadBody();
  virtual void AssignActiveEntry(ConnectionEntry* entry, bool connectNow);
  // Runs the current URL's load: connect, greeting, sign-in, the action;
  // the connection status ends at -1, which ends the load.
  virtual void ServeCurrentLoad();
  virtual void ConnectToServer();
  virtual bool SignInToServer();
  virtual void GetServerInfoOnce();
  virtual void ServeSelectedStateAction();
  virtual void ServeAuthenticatedStateAction();
  virtual void HandleFolderUrlAction();
  // A fetch of one message: whole, or through the body shell when it is
  // large and shown in a window; and of one part, through the shell.
  void FetchOneMessage(const char* ids, bool byUid);
  void FetchOnePart(const char* ids, const char* part);
  bool GenerateFromCachedShell(uint32_t uid, int32_t contentState, const char* part);
  void FetchStructureOrWhole(const char* ids, bool byUid, uint32_t size);
  // Notices to the mail library (main thread, not waited for).
  void PostMessagesDeleted(bool all, const char* ids);
  void PostServerUrls(bool all);
  virtual void RememberHostPassword(const char* host, const char* password);
  void ReportCopyResult(int32_t code) override;

  // Mailbox discovery, creation, deletion and renaming with children and
  // subscriptions. The discovery mode decides what a LIST or LSUB answer
  // does: 0 report, 2 report while looking for the Trash, 3 collect names,
  // 4 collect records, 5 report and remember new ones, 6 ignore.
  void ReportDiscoveredMailbox(ImapMailboxSpec* spec) override;
  virtual void DiscoverMailboxesIfNeeded();
  virtual void DiscoverAllMailboxes();
  virtual void DiscoverAllAndSubscribedMailboxes();
  virtual void MailboxDiscoveryDone();
  virtual void ConcludeMailboxDiscovery();
  void SetDiscoveryResult(int32_t value);
  int32_t DiscoveryResult();
  bool CreateWithSubscribe(const char* mailbox);
  bool DeleteWithUnsubscribe(const char* mailbox);
  bool RenameWithSubscribe(const char* oldName, const char* newName, bool renameOnServer);
  bool DeleteChildren(const char* mailbox);
  bool RenameWithChildren(const char* oldName, const char* newName);
  void DiscoverChildrenToLevels(const char* mailbox, int32_t levels);
  bool LeaveMailboxAlone(const char* mailbox);
  void MailboxDeleted(const char* name);
  void MailboxCreateFailed(const char* name);
  void MailboxNameChanged(const char* oldName, const char* newName);
  // ClearFolderRights, GETACL (personal folders) or MYRIGHTS, the rights
  // the answers carry, then FolderRightsDone: each told the main thread.
  void RefreshAclForFolder(const char* mailbox);
  void AddFolderRights(const char* mailbox, const char* user, const char* rights) override;
  void RefreshAllAcls();
  void SubscribeToAllMailboxes();
  void UpgradeToSubscription();
  std::vector<std::string> CollectMailboxes(const char* pattern, bool toServerForm);
  void SubscribeToEach(const std::vector<std::string>& names);
  void SetDiscoveryMode(int32_t mode) { discoveryMode_ = mode; }
  std::string ServerFormOf(const std::string& canonical);

  // Synchronisation of the selected mailbox and message flags.
  virtual void SyncSelectedMailbox(bool handleUndo);
  virtual void FetchHeadersAndFlags(const uint32_t* uids, int32_t count);
  virtual void FolderNeedsUpdate();
  virtual void ChangeFlags(const char* messageSet, bool byUid, uint16_t flags, bool add);
  virtual void FetchNewMessageFlags();
  virtual void NotifyNewMailState(int32_t state);
  void ReportMessageFlags(uint16_t flags, uint32_t uid) override;
  void ReportSearchHits(const char* line) override;
  void ReportMailboxSpec(ImapMailboxSpec* spec) override;
  void ReportMailboxStatus(ImapMailboxSpec* spec) override;

  // APPEND of a file the main thread streams into the literal; the file's
  // size is read in 64 bits and a file the literal count cannot hold is
  // refused.
  virtual void AppendFromFile(const char* fileName, const char* mailbox, uint16_t flags);
  // Raised when a reused connection is handed a select URL: the same
  // mailbox is then checked with NOOP (CHECK every noop_check_count-th).
  void SetReselectNoopPending(bool flag) { noopOnReuse_ = flag; }
  int32_t ReselectCount() const { return reuseNoopCount_; }
  virtual bool AwaitNextLoad();
  virtual void WaitForEventQueueEmptySignal();
  virtual bool WaitForKeyList(uint32_t** keys, int32_t* count);
  virtual void WaitForCopyResult();
  virtual int32_t CopyResultStatus();
  virtual uint16_t CopyResultFlags();
  virtual void WaitForUploadDone();
  virtual bool IsSecure() { return false; }

  void ReportOutOfMemory() override;
  bool DeathRequested() override;
  virtual void TellThreadToDie(bool letItEnd);
  virtual void SignalThreadMayDie();
  const char* HostName() override { return hostName_.c_str(); }
  TIMAPUrl* CurrentUrl() override { return currentUrl_; }
  bool PseudoInterrupted() override;
  void SetPseudoInterrupted(bool flag) override;

  // Hand-offs (the main thread signals, the connection thread waits).
  bool WaitForEventCompletion();
  void SignalEventCompletion();
  void WaitForTunnelDone();
  void SignalTunnelDone();
  void SignalEventQueueEmpty();
  void SetKeyList(uint32_t* keys, int32_t count);
  void SignalUploadDone();
  void SetCopyResult(int32_t status, uint16_t flags);
  bool FinishedWaitingForDeath();

  // Whether the thread waits for the main thread to hand it something (an
  // event's answer, a key list, a copy result) and nothing else.
  bool WaitsOnMainThread();
  // The main loop stops stepping the load meanwhile; the next hand-off or
  // death request wakes it.
  void NoteLoadParked() { loadParked_.store(true); }
  ConnectionEntry* ActiveEntry() { return activeEntry_; }
  // The active entry's status word under "libnet" while no death is
  // signalled; 0 without an entry.
  int32_t ActiveEntryStatus();
  void SetActiveEntryStatus(int32_t value);
  // A copy (malloc) of the active load's address, or null.
  char* ActiveUrlText();
  bool CurrentUrlIsOnlineCopy();
  void LockBodyIds(bool lock);
  void SetSubscriptionSettings(bool autoSubscribe, bool autoUnsubscribe, bool autoSubscribeOnOpen);
  void SetNoopOnReuse(bool flag) { noopOnReuse_ = flag; }
  bool BusyCounted() const { return busyCounted_; }
  void SetBusyCounted(bool flag) { busyCounted_ = flag; }
  // A connect still in progress is finished; a connection that is not
  // ready by then counts as failed.
  void FinishConnectOrFail();
  int Socket();
  void SetSocket(int fd);
  NetStream* DownloadStream();
  void SetDownloadStream(NetStream* stream);
  // The download stream is a folder's sink (its writes carry the UID).
  bool DownloadToFolder() const { return downloadToFolder_; }
  void SetDownloadToFolder(bool flag) { downloadToFolder_ = flag; }
  void SetInUse(bool flag);
  bool InUse();
  TImapFEEventQueue* EventQueue() { return eventQueue_; }
  void SetThread(RtThread* thread) { thread_ = thread; }
  RtThread* Thread() { return thread_; }
  void SetNeedGreeting(bool flag) { needGreeting_ = flag; }
  bool NeedGreeting() const { return needGreeting_; }
  TImapFlagAndUidState* FlagState() { return flagState_; }
  char** LineBufferRef() { return &lineBuffer_; }
  int32_t* LineBufferSizeRef() { return &lineBufferSize_; }
  ImapIoRequest* IoRequest() { return ioRequest_; }
  void** ConnectDataSlot() { return &connectData_; }
  // Posts an event for the main thread; false (and out of memory reported)
  // when it cannot be made. With wait, returns once the handler signalled.
  bool PostEvent(ImapEventRoutine routine, void* data, bool runOnInterrupt, bool wait);

 protected:
  bool WaitOn(RtMonitor* monitor, bool* flag, bool endsOnDeath, bool clear);
  void Signal(RtMonitor* monitor, bool* flag);

  TImapFEEventQueue* eventQueue_ = nullptr;
  ConnectionEntry* activeEntry_ = nullptr;
  int32_t lineBufferSize_ = 0;
  char* lineBuffer_ = nullptr;
  TImapFlagAndUidState* flagState_ = nullptr;
  int32_t chunkStartTime_ = 0;
  int32_t chunkEndTime_ = 0;
  int32_t chunkFast_ = 2;
  int32_t chunkIdeal_ = 4;
  int32_t chunkAdd_ = 2048;
  int32_t chunkShrinkCap_ = 10240;
  int32_t maxChunkSize_ = 40960;
  bool newMailPresent_ = false;
  bool chunkTimingActive_ = false;
  int32_t reuseNoopCount_ = 0;
  std::atomic<bool*> waitingFlag_{nullptr};
  std::atomic<bool> loadParked_{false};
  void WakeParkedLoad();
  bool eventCompleted_ = false;
  bool tunnelDone_ = false;
  bool eventQueueEmptySignalled_ = false;
  bool uploadDone_ = false;
  bool keyListReady_ = false;
  bool copyResultReady_ = false;
  bool newEntryReady_ = false;
  bool deathSignalled_ = false;
  bool busyCounted_ = false;
  bool mayDie_ = false;
  bool needGreeting_ = false;
  bool noopOnReuse_ = false;
  bool listingFlags_ = false;
  bool lastNoticeSaidNewMail_ = false;
  bool getHeadersForNewMail_ = false;
  int32_t progressMessageId_ = 0;
  int32_t progressCount_ = 0;
  int32_t progressTotal_ = 0;
  RtTime lastPercentTime_ = 0;
  int32_t lastPercent_ = -1;
  int32_t lastProgressMessageId_ = -1;
  uint32_t* keyList_ = nullptr;
  int32_t keyListCount_ = 0;
  TIMAPUrl* currentUrl_ = nullptr;
  void* connectData_ = nullptr;
  RtThread* thread_ = nullptr;
  RtMonitor* eventCompletionMonitor_ = nullptr;
  RtMonitor* activeEntryMonitor_ = nullptr;
  RtMonitor* eventQueueEmptyMonitor_ = nullptr;
  RtMonitor* uploadMonitor_ = nullptr;
  RtMonitor* copyDataMonitor_ = nullptr;
  RtMonitor* deathMonitor_ = nullptr;
  RtMonitor* dieMonitor_ = nullptr;
  RtMonitor* pseudoInterruptMonitor_ = nullptr;
  RtMonitor* bodyIdsMonitor_ = nullptr;
  RtMonitor* tunnelMonitor_ = nullptr;
  int socket_ = 0;
  NetStream* downloadStream_ = nullptr;
  bool downloadToFolder_ = false;
  int32_t copyResultStatus_ = 0;
  uint16_t copyResultFlags_ = 0;
  TLineDownloadCache lineCache_;
  bool fetchByChunks_ = true;
  int32_t chunkSize_ = 10240;
  int32_t minChunkSizeThreshold_ = 15360;
  std::vector<TIMAPMailboxInfo*> mailboxInfoList_;
  ImapIoRequest* ioRequest_ = nullptr;
  bool pseudoInterrupted_ = false;
  std::string hostName_;
  bool inUse_ = false;
  bool autoSubscribe_ = true;
  bool autoUnsubscribe_ = true;
  bool autoSubscribeOnOpen_ = false;
  int32_t discoveryMode_ = 0;
  // The canonical name of the mailbox whose rights are being read.
  std::string aclMailbox_;
  // What its answers gave, user "" for the user's own (MYRIGHTS).
  std::vector<std::pair<std::string, std::string>> pendingRights_;
  int32_t discoveryResult_ = 0;
  bool foundInPersonalNamespace_ = false;
  std::vector<std::string> collectedNames_;
};

class TSkeinwalkImapSSLConnection : public TSkeinwalkImapConnection {
 public:
  explicit TSkeinwalkImapSSLConnection(const char* hostName) : TSkeinwalkImapConnection(hostName) {}
  ~TSkeinwalkImapSSLConnection() override = default;
  char* ReadLine() override;
  int WriteCommand(const char* text) override;
  bool IsSecure() override { return true; }
};

TSkeinwalkImapConnection* IMAP_NewConnection(const char* hostName);
TSkeinwalkImapConnection* IMAP_NewSecureConnection(const char* hostName);
// Makes "imapIOthread" (priority 31, 256 KiB stack with guard pages) and
// starts it on the connection; false when the thread cannot be made.
bool IMAP_StartConnectionThread(TSkeinwalkImapConnection* connection);
void IMAP_ConnectionThreadMain(void* connection, void* unused);
// Every constructed connection, for the main thread's service steps.
const std::vector<TSkeinwalkImapConnection*>& IMAP_LiveConnections();
// One trace line to the "IMAP" log module; detail may be null.
void IMAP_Trace(TSkeinwalkImapConnection* connection, const char* category, const char* detail, const char* text);
