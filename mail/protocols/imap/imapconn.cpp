// IMAP connections: the command senders, the connection thread with its
// hand-offs to the main thread, socket input and output, and the message
// download (FETCH commands, chunking, line batching).
//
// Every wait is a loop of one-second monitor waits that also ends when the
// connection is told to die, so a lost notification or a death costs at
// most about a second. The thread never waits while it holds "libnet" or
// "data-member-monitor".
#include "mail/protocols/imap/imapconn.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapshell.h"
#include "mail/protocols/imap/imapurl.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "runtime/rtlog.h"
#include "runtime/rtmonitor.h"
#include "runtime/rttime.h"
#include "runtime/xp_msg.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

namespace {

RtLogModule gImapLog = {"IMAP", 0, -1};
bool gTunnelling = false;
int32_t gTunnelThreshold = 2000;
constexpr int64_t kSlice = 1000000;  // one second, in microseconds

// The list is allocated once and not destroyed at exit, so a connection that ends late can still
// take itself off. The constructor adds each connection and the destructor removes it.
std::vector<TSkeinwalkImapConnection*>& Live() {
  static auto* list = new std::vector<TSkeinwalkImapConnection*>;
  return *list;
}

// Looks the monitor up by name before creating it, so that this code locks the same "libnet" as
// other users of the name. The pointer is kept after the first call.
RtMonitor* Libnet() {
  static RtMonitor* monitor = nullptr;
  if (!monitor) monitor = PR_MonitorFind("libnet");
  if (!monitor) monitor = PR_MonitorNewNamed("libnet");
  return monitor;
}

// Scoped monitor entry. A null monitor is accepted because a connection whose construction failed
// still runs its destructor, and that calls Socket(), which locks a monitor that may not have been
// created.
class Held {
 public:
  explicit Held(RtMonitor* m) : m_(m) {
    if (m_) PR_MonitorEnter(m_);
  }
  ~Held() {
    if (m_) PR_MonitorExit(m_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  RtMonitor* m_;
};

// Gives the escaped text without surrounding quotes, which the senders add themselves. Null
// becomes an empty string, so such a mailbox argument is sent as "".
std::string Quoted(const char* text) {
  char* q = TIMAP4BlockingConnection::QuoteForCommand(text ? text : "");
  std::string s = q ? q : "";
  free(q);
  return s;
}

char* WithLineEnd(const char* line) {
  size_t n = strlen(line);
  // Room for the text, CR, LF and the terminator; copying three bytes of the literal below brings
  // its terminator along. The caller frees the result.
  char* out = static_cast<char*>(malloc(n + 3));
  if (!out) return nullptr;
  memcpy(out, line, n);
  memcpy(out + n, "\r\n", 3);
  return out;
}

// "would block" and "not connected yet" park the thread until the socket
// is ready; anything else ends the read.
bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ENOTCONN; }

// A line longer than the largest literal the parser takes, with room for the
// response around it, is no server's: held, it would grow for as long as the
// server sends. The read fails as a connection this end aborts.
int LimitLine(int result, const char* line, int32_t buffered) {
  const uint64_t most = static_cast<uint64_t>(TIMAPGenericParser::MaxLiteralSize()) + 65536;
  // The limit applies while no whole line has been found, so a long line that did complete still
  // passes. The sum is made in 64 bits so that adding the margin cannot wrap.
  return !line && result > 0 && static_cast<uint64_t>(buffered) > most ? -ECONNABORTED : result;
}

// Every byte of the text, through interruptions and a full send buffer;
// the count of the last write, or the negated error.
int SendAllRetrying(int fd, const char* bytes, int32_t length) {
  int32_t done = 0;
  // Starting at 1 makes an empty text count as sent, since WriteCommand takes a result below 1 as
  // failure.
  int last = 1;
  while (done < length) {
    int n = SSOCK_Write(fd, bytes + done, length - done);
    if (n > 0) {
      done += n;
      last = n;
      continue;
    }
    int32_t error = SERR_Get();
    if (error == EINTR) continue;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
      // A full send buffer parks the loop until the socket takes more; bytes already counted in
      // "done" are not sent twice.
      pollfd p = {fd, POLLOUT, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    // Positive error numbers are negated and codes that are already negative pass through. A write
    // that made no progress and left no error becomes -EIO, so the loop ends instead of spinning.
    return error > 0 ? -error : (error < 0 ? error : -EIO);
  }
  return last;
}

}  // namespace

bool IMAP_TunnellingEnabled() { return gTunnelling; }
int32_t IMAP_TunnellingThreshold() { return gTunnelThreshold; }
void IMAP_SetTunnelling(bool enabled, int32_t threshold) {
  gTunnelling = enabled;
  gTunnelThreshold = threshold;
}

// With all eight flags set the text takes 61 characters, 7 spaces and the terminator, 69 bytes in
// all, so a caller's buffer must hold at least that; AppendMessage passes 96. A new flag raises
// the figure.
void IMAP_FlagsText(char* buffer, uint16_t flags, bool keywordsAllowed) {
  static const struct {
    uint16_t bit;
    const char* text;
    bool keyword;
  } kFlags[] = {{kImapSeen, "\\Seen", false},         {kImapAnswered, "\\Answered", false},
                {kImapFlagged, "\\Flagged", false},   {kImapDeleted, "\\Deleted", false},
                {kImapDraft, "\\Draft", false},       {kImapRecent, "\\Recent", false},
                {kImapForwarded, "$Forwarded", true}, {kImapMdnSent, "$MDNSent", true}};
  buffer[0] = '\0';
  for (const auto& f : kFlags) {
    // The two "$" keywords are left out when the server does not allow user flags: Seen plus
    // Forwarded then gives just "\Seen".
    if (!(flags & f.bit) || (f.keyword && !keywordsAllowed)) continue;
    if (buffer[0]) strcat(buffer, " ");
    strcat(buffer, f.text);
  }
}

void IMAP_Trace(TSkeinwalkImapConnection* connection, const char* category, const char* detail, const char* text) {
  int state = PR_LogHeader(&gImapLog, RT_LOG_DEBUG, 0);
  // Returns before the connection is looked at, so a disabled log costs no string building.
  if (state == RT_LOG_SKIP) return;
  const char* host = connection && connection->CurrentUrl() ? connection->CurrentUrl()->Host() : nullptr;
  int32_t imapState = connection ? connection->ServerState().ImapState() : 0;
  const char* mailbox = connection ? connection->ServerState().SelectedMailbox() : nullptr;
  std::string where = host ? host : "HOST?";
  // State 2 is shown with the mailbox, 1 as ":A" and the rest as ":NA". A traced write in INBOX
  // thus starts with the host, then ":S-INBOX:NET:WR: ".
  if (imapState == 2) where += std::string(":S-") + (mailbox ? mailbox : "");
  else where += imapState == 1 ? ":A" : ":NA";
  std::string shown = text ? text : "";
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  if (detail) PR_LogPrintf("%s:%s:%s: %s", where.c_str(), category, detail, shown.c_str());
  else PR_LogPrintf("%s:%s: %s", where.c_str(), category, shown.c_str());
  PR_LogTrailer(state, __FILE__, __LINE__);
}

// ---- TIMAP4BlockingConnection -----------------------------------------------

TIMAP4BlockingConnection::TIMAP4BlockingConnection() : serverState_(*this) {
  dataMemberMonitor_ = PR_MonitorNewNamed("data-member-monitor");
  ioMonitor_ = PR_MonitorNewNamed("io-monitor");
}

TIMAP4BlockingConnection::~TIMAP4BlockingConnection() {
  if (dataMemberMonitor_) PR_MonitorFree(dataMemberMonitor_);
  if (ioMonitor_) PR_MonitorFree(ioMonitor_);
}

int32_t TIMAP4BlockingConnection::ReadConnectionStatus() {
  Held lock(dataMemberMonitor_);
  return connectionStatus_;
}

void TIMAP4BlockingConnection::StoreConnectionStatus(int32_t value) {
  Held lock(dataMemberMonitor_);
  connectionStatus_ = value;
}

void TIMAP4BlockingConnection::WaitForIoReady() {
  Held lock(ioMonitor_);
  // The flag ends the wait, not the notification: after a slice runs out the loop goes on until
  // SignalIoReady clears the flag or the connection is told to die.
  ioBlocked_ = true;
  while (ioBlocked_ && !DeathRequested()) PR_MonitorWait(ioMonitor_, kSlice);
}

bool TIMAP4BlockingConnection::IsIoBlocked() {
  Held lock(ioMonitor_);
  return ioBlocked_;
}

void TIMAP4BlockingConnection::SignalIoReady() {
  Held lock(ioMonitor_);
  ioBlocked_ = false;
  PR_MonitorNotify(ioMonitor_);
}

// Each sender calls this before it builds its text, because the command starts with tag_. A
// counter of 7 becomes the tag "8".
void TIMAP4BlockingConnection::IncrementTag() {
  ++tagCounter_;
  snprintf(tag_, sizeof tag_, "%" PRId32, tagCounter_);
}

// Puts a backslash before each backslash and double quote, so the text can stand inside a quoted
// string: a"b becomes a\"b. The copy is the caller's to free, and null gives null.
char* TIMAP4BlockingConnection::QuoteForCommand(const char* text) {
  if (!text) return nullptr;
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\\' || *p == '"') out += '\\';
    out += *p;
  }
  return strdup(out.c_str());
}

char* TIMAP4BlockingConnection::ConvertMailboxName(const char* name, bool) { return name ? strdup(name) : nullptr; }

bool TIMAP4BlockingConnection::DeleteIsMoveToTrash() { return IMAP_HostInfoDeleteIsMoveToTrash(HostName()); }

// Null stands for the command in commandBuffer_. A sender that wrote its text from elsewhere, or
// has since put something else in the buffer, must pass the command itself.
void TIMAP4BlockingConnection::ParseResponse(const char* commandText) {
  serverState_.ParseServerResponse(commandText ? commandText : commandBuffer_.c_str());
}

// Sends one command and parses its whole response before returning, so the caller can read the
// outcome from serverState_ at once. The result of the write is not handed back.
void TIMAP4BlockingConnection::SendTagged(const std::string& command) {
  commandBuffer_ = command;
  WriteCommand(commandBuffer_.c_str());
  ParseResponse(nullptr);
}

// A progress number of 0 shows no message. The tag is made before the text that uses it: with tag
// 12, Noop sends "12 noop" and a line end.
#define CV_SIMPLE_COMMAND(Name, progress, format) \
  void TIMAP4BlockingConnection::Name() {         \
    if (progress) ProgressById(progress);         \
    IncrementTag();                               \
    SendTagged(std::string(tag_) + (format));     \
  }
CV_SIMPLE_COMMAND(Check, 0, " check\r\n")
CV_SIMPLE_COMMAND(Expunge, 15307, " expunge\r\n")
CV_SIMPLE_COMMAND(Noop, 0, " noop\r\n")
CV_SIMPLE_COMMAND(Capability, 15309, " capability\r\n")
CV_SIMPLE_COMMAND(Namespace, 15367, " namespace\r\n")
CV_SIMPLE_COMMAND(MailboxData, 0, " mailboxdata\r\n")
CV_SIMPLE_COMMAND(CorvanisCommand, 0, " corvanis\r\n")
CV_SIMPLE_COMMAND(XServerInfo, 15409, " XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL\r\n")
CV_SIMPLE_COMMAND(Logout, 15308, " logout\r\n")
#undef CV_SIMPLE_COMMAND

void TIMAP4BlockingConnection::Close() {
  ProgressById(15306);
  IncrementTag();
  // The flags of the mailbox being closed are dropped before the command goes out, so none of them
  // are taken for those of a later mailbox.
  serverState_.ResetFlagState();
  SendTagged(std::string(tag_) + " close\r\n");
}

// "named" selects the progress text that takes the mailbox name. With tag 9, GetAcl of Work sends:
// 9 getacl "Work".
#define CV_MAILBOX_COMMAND(Name, progress, named, word)                          \
  void TIMAP4BlockingConnection::Name(const char* mailbox) {                     \
    if (progress && named) ProgressByIdWithName(progress, mailbox);              \
    else if (progress) ProgressById(progress);                                   \
    IncrementTag();                                                              \
    SendTagged(std::string(tag_) + " " word " \"" + Quoted(mailbox) + "\"\r\n"); \
  }
CV_MAILBOX_COMMAND(CreateMailbox, 15297, false, "create")
CV_MAILBOX_COMMAND(DeleteMailbox, 15299, true, "delete")
CV_MAILBOX_COMMAND(Subscribe, 15302, true, "subscribe")
CV_MAILBOX_COMMAND(Unsubscribe, 15303, true, "unsubscribe")
CV_MAILBOX_COMMAND(MyRights, 0, false, "myrights")
CV_MAILBOX_COMMAND(GetAcl, 0, false, "getacl")
#undef CV_MAILBOX_COMMAND

void TIMAP4BlockingConnection::SelectMailbox(const char* mailbox) {
  ProgressById(15298);
  IncrementTag();
  // This note from Store belongs to the mailbox being left, so it starts afresh. The flag state is
  // emptied before sending because the select response fills it again.
  deletedFlagStored_ = false;
  serverState_.ResetFlagState();
  SendTagged(std::string(tag_) + " select \"" + Quoted(mailbox) + "\"\r\n");
}

void TIMAP4BlockingConnection::RenameMailbox(const char* oldName, const char* newName) {
  ProgressByIdWithName(15300, oldName);
  IncrementTag();
  SendTagged(std::string(tag_) + " rename \"" + Quoted(oldName) + "\" \"" + Quoted(newName) + "\"\r\n");
}

void TIMAP4BlockingConnection::List(const char* pattern, bool toServerForm) {
  ProgressById(15301);
  IncrementTag();
  std::string p = pattern ? pattern : "";
  if (toServerForm && CurrentUrl()) {
    // The pattern is turned into the server's form through the current URL, with '^' as the
    // separator passed in. If that gives null, the pattern is sent unchanged. The returned string
    // is freed here.
    if (char* server = CurrentUrl()->ServerPath(pattern, '^')) {
      p = server;
      free(server);
    }
  }
  SendTagged(std::string(tag_) + " list \"\" \"" + Quoted(p.c_str()) + "\"\r\n");
}

void TIMAP4BlockingConnection::Lsub(const char* pattern, bool toServerForm) {
  ProgressById(15301);
  IncrementTag();
  std::string p = pattern ? pattern : "";
  if (toServerForm && CurrentUrl()) {
    // Same conversion and same fallback as in List.
    if (char* server = CurrentUrl()->ServerPath(pattern, '^')) {
      p = server;
      free(server);
    }
  }
  SendTagged(std::string(tag_) + " lsub \"\" \"" + Quoted(p.c_str()) + "\"\r\n");
}

void TIMAP4BlockingConnection::XMailboxInfo(const char* mailbox) {
  ProgressById(15410);
  IncrementTag();
  SendTagged(std::string(tag_) + " XMAILBOXINFO \"" + Quoted(mailbox) + "\" MANAGEURL POSTURL\r\n");
}

void TIMAP4BlockingConnection::QueryMailboxStatus(const char* mailbox) {
  IncrementTag();
  SendTagged(std::string(tag_) + " STATUS \"" + Quoted(mailbox) + "\" (UIDNEXT MESSAGES UNSEEN)\r\n");
  // The status is reported for a mail client connection and after a successful response; otherwise
  // the parsed figures are left alone.
  if (AsSkeinwalkConnection() && serverState_.CanContinue()) {
    if (ImapMailboxSpec* spec = serverState_.NewMailboxStatus(mailbox)) ReportMailboxStatus(spec);
  }
}

void TIMAP4BlockingConnection::Login(const char* user, const char* password) {
  ProgressById(15310);
  IncrementTag();
  std::string head = std::string(tag_) + " login \"" + Quoted(user) + "\" \"";
  // The mask must be set before sending: WriteCommand takes it and logs it in place of the
  // command, which keeps the password out of the trace.
  MaskNextTrace(head + "********\"");
  SendTagged(head + Quoted(password) + "\"\r\n");
}

// The text passed in holds the complete search command; this adds the tag, an optional "uid" and
// the line end. The reporting choice is stored first because the hits arrive while the response is
// parsed.
void TIMAP4BlockingConnection::Search(const char* commandText, bool useUid, bool reportHits) {
  ProgressById(15304);
  reportSearchHits_ = reportHits;
  IncrementTag();
  SendTagged(std::string(tag_) + (useUid ? " uid " : " ") + (commandText ? commandText : "") + "\r\n");
}

void TIMAP4BlockingConnection::Store(const char* ids, const char* flagsText, bool useUid) {
  IncrementTag();
  // Remembers that messages were marked deleted on a host where deleting means moving to the
  // trash. The test ignores case, and SelectMailbox clears the note.
  if (flagsText && DeleteIsMoveToTrash() && strcasestr(flagsText, "\\Deleted")) deletedFlagStored_ = true;
  std::string command = std::string(tag_) + (useUid ? " uid store " : " store ") + (ids ? ids : "") + " " +
                        (flagsText ? flagsText : "") + "\r\n";
  WriteCommand(command.c_str());
  // commandBuffer_ was not set here and still holds an earlier command, so the text is passed
  // along explicitly.
  ParseResponse(command.c_str());
}

void TIMAP4BlockingConnection::Copy(const char* ids, const char* destination, bool useUid) {
  IncrementTag();
  std::string command = std::string(tag_) + (useUid ? " uid copy " : " copy ") + (ids ? ids : "") + " \"" +
                        Quoted(destination) + "\"\r\n";
  WriteCommand(command.c_str());
  ParseResponse(command.c_str());
}

// Works in two stages. The command ends with the byte count in braces, the server asks for the
// data, and only then is the message uploaded and the final response parsed. The size text must
// therefore match what the upload sends.
void TIMAP4BlockingConnection::AppendMessage(const char* mailbox, const char* sizeText, uint16_t flags) {
  IncrementTag();
  char flagText[96];
  IMAP_FlagsText(flagText, flags, serverState_.SupportedUserFlags() != 0);
  SendTagged(std::string(tag_) + " append \"" + Quoted(mailbox) + "\" (" + flagText + ") {" +
             (sizeText ? sizeText : "0") + "}\r\n");
  // Without the server's request to continue nothing may be sent, and no copy result is reported
  // from here.
  if (!serverState_.WaitingForContinuation()) return;
  ReportCopyResult(5);
  UploadThroughMainThread();
  ParseResponse(nullptr);
  // Result 5 was reported before the upload; the final one is 0 on success and 6 on failure.
  ReportCopyResult(serverState_.CanContinue() ? 0 : 6);
}

void TIMAP4BlockingConnection::Authenticate(const char* user, const char* password, uint32_t capabilityFlags) {
  ProgressById(15311);
  IncrementTag();
  user = user ? user : "";
  password = password ? password : "";
  auto line = [&](const uint8_t* bytes, int32_t count) {
    // Base64 turns each started group of three bytes into four characters, plus a terminator: 5
    // bytes need 8 + 1 = 9. The string is then cut to the length actually written.
    std::string encoded(static_cast<size_t>(4 * ((count + 2) / 3) + 1), '\0');
    int n = NET_Base64Encode(bytes, encoded.data(), count);
    encoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return encoded;
  };
  // PLAIN is preferred when both are offered, and LOGIN is not tried after PLAIN fails.
  if (capabilityFlags & kImapAuthPlain) {
    std::string kept = std::string(tag_) + " authenticate plain\r\n";
    SendTagged(kept);
    if (serverState_.CanContinue()) {
      // "\0user\0password", 510 bytes at most.
      uint8_t buffer[512] = {0};
      size_t u = std::min<size_t>(strlen(user), 509);
      memcpy(buffer + 1, user, u);
      size_t p = std::min<size_t>(strlen(password), 510 - 2 - u);
      memcpy(buffer + 2 + u, password, p);
      std::string encoded = line(buffer, static_cast<int32_t>(u + p + 2));
      memset(buffer, 0, sizeof buffer);
      if (!encoded.empty()) {
        MaskNextTrace("********");
        commandBuffer_ = encoded + "\r\n";
        WriteCommand(commandBuffer_.c_str());
        // commandBuffer_ now holds the encoded answer, so the parser is given the authenticate
        // command whose tag the server will repeat.
        ParseResponse(kept.c_str());
        if (serverState_.CanContinue()) return;
      }
    }
  } else if (capabilityFlags & kImapAuthLogin) {
    std::string kept = std::string(tag_) + " authenticate login\r\n";
    SendTagged(kept);
    bool ok = serverState_.CanContinue();
    // The server asks twice, first for the user and then for the password. A refusal after the
    // first stops the loop, so the password is not sent.
    for (const char* part : {user, password}) {
      if (!ok) break;
      std::string encoded = line(reinterpret_cast<const uint8_t*>(part), static_cast<int32_t>(strlen(part)));
      MaskNextTrace("********");
      commandBuffer_ = encoded + "\r\n";
      WriteCommand(commandBuffer_.c_str());
      ParseResponse(kept.c_str());
      ok = serverState_.CanContinue();
    }
    if (ok) return;
  }
  // Reached when neither method was offered or the one tried failed; the ordinary login command is
  // the fallback, unless the connection is dying.
  if (DeathRequested()) return;
  Login(user, password);
}

// ---- TLineDownloadCache -----------------------------------------------------

void TLineDownloadCache::CacheLine(const char* line, uint32_t uid) {
  record_.uid = uid;
  size_t n = strlen(line);
  // A line that does not fit is dropped without notice, so the caller must compare its length plus
  // the terminator with SpaceLeft() first.
  if (n + 1 > static_cast<size_t>(SpaceLeft())) return;
  memcpy(buffer_ + used_, line, n + 1);
  // The terminator is copied but not counted, so the next line overwrites it and the cache stays
  // one string: "ab\n" and then "c\n" leave used_ at 5.
  used_ += static_cast<int32_t>(n);
}

// ---- TSkeinwalkImapConnection: construction and the thread ------------------

TSkeinwalkImapConnection::TSkeinwalkImapConnection(const char* hostName) : hostName_(hostName ? hostName : "") {
  // Creations that fail leave null members behind. Nothing is reported here; ConstructionSucceeded
  // checks them afterwards, and the factories delete the object if one is missing.
  eventCompletionMonitor_ = PR_MonitorNewNamed("event-completion-monitor");
  activeEntryMonitor_ = PR_MonitorNewNamed("active-entry-monitor");
  eventQueueEmptyMonitor_ = PR_MonitorNewNamed("event-queue-empty-signal-monitor");
  uploadMonitor_ = PR_MonitorNewNamed("message-upload-monitor");
  copyDataMonitor_ = PR_MonitorNewNamed("msg-copy-data-monitor");
  deathMonitor_ = PR_MonitorNewNamed("thread-death-monitor");
  dieMonitor_ = PR_MonitorNewNamed("die-monitor");
  pseudoInterruptMonitor_ = PR_MonitorNewNamed("imap-pseudo-interrupt-monitor");
  bodyIdsMonitor_ = PR_MonitorNewNamed("wait-for-body-ids-monitor");
  tunnelMonitor_ = PR_MonitorNewNamed("imap-io-tunnelling-monitor");
  eventQueue_ = IMAP_NewEventQueue();
  ioRequest_ = new (std::nothrow) ImapIoRequest;
  flagState_ = IMAP_NewFlagState(100);
  Live().push_back(this);
}

TSkeinwalkImapConnection::~TSkeinwalkImapConnection() {
  int fd = Socket();
  if (fd > 0) {
    shutdown(fd, SHUT_RDWR);
    SSOCK_Close(fd);
    SetSocket(0);
    // The entry must not go on naming a descriptor that is closed and may be given out again.
    if (activeEntry_) activeEntry_->socket = -1;
  }
  // serverState_ belongs to the base class and outlives this body, so its pointer is cleared
  // before the flag state is deleted below. A flag state set by someone else is left in place.
  if (serverState_.FlagState() == flagState_) serverState_.SetFlagState(nullptr);
  for (RtMonitor* m :
       {eventCompletionMonitor_, activeEntryMonitor_, eventQueueEmptyMonitor_, uploadMonitor_, copyDataMonitor_,
        deathMonitor_, dieMonitor_, pseudoInterruptMonitor_, bodyIdsMonitor_, tunnelMonitor_})
    if (m) PR_MonitorFree(m);
  // Events still queued belong to nobody once the queue goes.
  if (eventQueue_)
    while (TImapFEEvent* e = eventQueue_->TakeFirstEvent()) delete e;
  delete eventQueue_;
  delete currentUrl_;
  if (ioRequest_) {
    free(ioRequest_->line);
    free(ioRequest_->writeText);
  }
  delete ioRequest_;
  IMAP_DeleteFlagState(flagState_);
  for (auto* info : mailboxInfoList_) delete info;
  free(lineBuffer_);
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool TSkeinwalkImapConnection::ConstructionSucceeded() {
  return TIMAP4BlockingConnection::ConstructionSucceeded() && eventCompletionMonitor_ && eventQueue_ &&
         activeEntryMonitor_ && eventQueueEmptyMonitor_ && uploadMonitor_ && copyDataMonitor_ && deathMonitor_ &&
         dieMonitor_ && pseudoInterruptMonitor_ && bodyIdsMonitor_ && tunnelMonitor_ && ioRequest_ && flagState_;
}

const std::vector<TSkeinwalkImapConnection*>& IMAP_LiveConnections() { return Live(); }

TSkeinwalkImapConnection* IMAP_NewConnection(const char* hostName) {
  auto* c = new (std::nothrow) TSkeinwalkImapConnection(hostName);
  if (!c) return nullptr;
  if (!c->ConstructionSucceeded()) {
    delete c;
    return nullptr;
  }
  // The new connection starts with what is already recorded for this host, and the parser fills
  // the connection's own flag state, which the connection goes on owning.
  c->ServerState().SetCapabilities(IMAP_HostInfoCapabilities(hostName));
  c->ServerState().SetFlagState(c->FlagState());
  return c;
}

TSkeinwalkImapConnection* IMAP_NewSecureConnection(const char* hostName) {
  auto* c = new (std::nothrow) TSkeinwalkImapSSLConnection(hostName);
  if (!c) return nullptr;
  if (!c->ConstructionSucceeded()) {
    delete c;
    return nullptr;
  }
  c->ServerState().SetFlagState(c->FlagState());
  return c;
}

// The thread is stored before it starts, so the connection already knows it when its body runs.
// Once this returns true the thread owns the connection; on false it does not, and the caller
// still has it.
bool IMAP_StartConnectionThread(TSkeinwalkImapConnection* connection) {
  RtThread* thread = PR_ThreadCreate("imapIOthread", 31, 256 * 1024);
  if (!thread) return false;
  connection->SetThread(thread);
  return PR_ThreadStart(thread, IMAP_ConnectionThreadMain, connection, nullptr) == 0;
}

// Deletes the connection when its body returns, which happens after the main thread has allowed it
// through SignalThreadMayDie.
void IMAP_ConnectionThreadMain(void* connection, void*) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  c->ThreadBody();
  delete c;
}

// Serves one load per turn: wait for an entry, build its URL, run it, let the main thread drain
// its events, then clear both. Afterwards the thread stays until mayDie_ is set, because others
// may still use the object.
void TSkeinwalkImapConnection::ThreadBody() {
  while (!DeathRequested()) {
    AwaitNextLoad();
    if (DeathRequested()) break;
    // Held for the whole load, so AssignActiveEntry on another thread waits until this load has
    // let go of its entry.
    Held load(activeEntryMonitor_);
    if (activeEntry_) {
      bool made = true;
      {
        Held net(Libnet());
        // Asked again under "libnet": once death was requested the entry is no longer read, and
        // the load is skipped without an out-of-memory report.
        if (!DeathRequested()) {
          delete currentUrl_;
          currentUrl_ = nullptr;
          URLRecord* record = activeEntry_->record;
          currentUrl_ = new (std::nothrow)
              TIMAPUrl(record && record->address ? record->address : "", record && record->internalLoad);
          made = currentUrl_ != nullptr;
        }
      }
      if (currentUrl_) {
        ServeCurrentLoad();
        // Events of this load may still refer to the URL and the entry, so neither is dropped
        // before the main thread says the queue is empty.
        WaitForEventQueueEmptySignal();
      } else if (!made) {
        ReportOutOfMemory();
      }
      {
        // CurrentUrlIsOnlineCopy reads the URL from other threads under this same monitor, so it
        // is deleted and nulled in one locked step.
        Held data(dataMemberMonitor_);
        delete currentUrl_;
        currentUrl_ = nullptr;
      }
      activeEntry_ = nullptr;
    } else {
      // A null entry that was marked ready is the request to end: log out if there is still a
      // socket, then leave the loop.
      if (Socket() > 0) Logout();
      break;
    }
  }
  Held die(dieMonitor_);
  while (!mayDie_) PR_MonitorWait(dieMonitor_, kSlice);
}

// Hands the next load to the thread, or null to end it. The entry and the connect status are in
// place before newEntryReady_ is set, and the monitor is held throughout, so the thread sees them
// complete.
void TSkeinwalkImapConnection::AssignActiveEntry(ConnectionEntry* entry, bool connectNow) {
  Held lock(activeEntryMonitor_);
  activeEntry_ = entry;
  if (eventQueue_) eventQueue_->AcceptEntry();
  if (connectNow) IMAP_BeginConnectStep(this);
  else StoreConnectionStatus(0);
  newEntryReady_ = true;
  PR_MonitorNotify(activeEntryMonitor_);
}

// Common wait of all hand-offs. A signal sent before the wait is kept in the flag and ends it at
// once. The answer is false when death ended the wait. With endsOnDeath false the signal has to
// come even for a dying connection.
bool TSkeinwalkImapConnection::WaitOn(RtMonitor* monitor, bool* flag, bool endsOnDeath, bool clear) {
  Held lock(monitor);
  // Published so that WaitsOnMainThread can tell, without entering the monitor, that the thread
  // stands still and for which flag.
  waitingFlag_.store(flag);
  while (!*flag && !(endsOnDeath && DeathRequested())) PR_MonitorWait(monitor, kSlice);
  waitingFlag_.store(nullptr);
  bool was = *flag;
  // Clearing uses up the signal, so the next wait needs a new one.
  if (clear) *flag = false;
  return was;
}

void TSkeinwalkImapConnection::Signal(RtMonitor* monitor, bool* flag) {
  {
    Held lock(monitor);
    *flag = true;
    PR_MonitorNotify(monitor);
  }
  // Done after the monitor is left, so the woken side does not run into it.
  WakeParkedLoad();
}

// True while the thread waits for a flag not yet set. A flag already set means it is about to go
// on, and a dying thread is not counted.
bool TSkeinwalkImapConnection::WaitsOnMainThread() {
  bool* flag = waitingFlag_.load();
  return flag && !*flag && !DeathRequested();
}

void TSkeinwalkImapConnection::WakeParkedLoad() {
  // The exchange lets one caller at most wake the main loop for each time the load was parked.
  if (loadParked_.exchange(false)) NET_WakeMainLoop();
}

bool TSkeinwalkImapConnection::AwaitNextLoad() { return WaitOn(activeEntryMonitor_, &newEntryReady_, true, true); }
bool TSkeinwalkImapConnection::WaitForEventCompletion() {
  return WaitOn(eventCompletionMonitor_, &eventCompleted_, true, true);
}
void TSkeinwalkImapConnection::SignalEventCompletion() { Signal(eventCompletionMonitor_, &eventCompleted_); }
void TSkeinwalkImapConnection::WaitForTunnelDone() { WaitOn(tunnelMonitor_, &tunnelDone_, true, true); }
void TSkeinwalkImapConnection::SignalTunnelDone() { Signal(tunnelMonitor_, &tunnelDone_); }
void TSkeinwalkImapConnection::WaitForEventQueueEmptySignal() {
  // Does not end on death: the main thread must signal an empty queue even for a dying connection,
  // or the thread stays here for good.
  WaitOn(eventQueueEmptyMonitor_, &eventQueueEmptySignalled_, false, true);
}
void TSkeinwalkImapConnection::SignalEventQueueEmpty() { Signal(eventQueueEmptyMonitor_, &eventQueueEmptySignalled_); }
void TSkeinwalkImapConnection::WaitForUploadDone() { WaitOn(uploadMonitor_, &uploadDone_, true, true); }
void TSkeinwalkImapConnection::SignalUploadDone() { Signal(uploadMonitor_, &uploadDone_); }

bool TSkeinwalkImapConnection::WaitForKeyList(uint32_t** keys, int32_t* count) {
  bool ready = WaitOn(copyDataMonitor_, &keyListReady_, true, true);
  // WaitOn has left the monitor, so the pair is read under it again to get a pointer and count
  // that belong together. After a death they are whatever was stored last.
  Held lock(copyDataMonitor_);
  *keys = keyList_;
  *count = keyListCount_;
  return ready;
}

// Stores the pointer, not the keys, so the array must stay valid while the thread works through
// it.
void TSkeinwalkImapConnection::SetKeyList(uint32_t* keys, int32_t count) {
  Held lock(copyDataMonitor_);
  keyList_ = keys;
  keyListCount_ = count;
  keyListReady_ = true;
  PR_MonitorNotify(copyDataMonitor_);
  WakeParkedLoad();
}

// Leaves the flag set; CopyResultStatus clears it. A caller that skips that call would find the
// old result still ready at its next wait.
void TSkeinwalkImapConnection::WaitForCopyResult() { WaitOn(copyDataMonitor_, &copyResultReady_, true, false); }

int32_t TSkeinwalkImapConnection::CopyResultStatus() {
  Held lock(copyDataMonitor_);
  copyResultReady_ = false;
  return copyResultStatus_;
}

uint16_t TSkeinwalkImapConnection::CopyResultFlags() {
  Held lock(copyDataMonitor_);
  return copyResultFlags_;
}

void TSkeinwalkImapConnection::SetCopyResult(int32_t status, uint16_t flags) {
  Held lock(copyDataMonitor_);
  copyResultStatus_ = status;
  // Recent is the server's to set and a client may not store it, so it is taken out before the
  // flags are used for a copy.
  copyResultFlags_ = static_cast<uint16_t>(flags & ~kImapRecent);
  copyResultReady_ = true;
  PR_MonitorNotify(copyDataMonitor_);
  WakeParkedLoad();
}

bool TSkeinwalkImapConnection::DeathRequested() {
  Held lock(deathMonitor_);
  return deathSignalled_;
}

void TSkeinwalkImapConnection::TellThreadToDie(bool letItEnd) {
  int fd = Socket();
  // No logout is sent while the entry's status is 100, the value that also marks a connection
  // still being made.
  if (fd > 0 && (!activeEntry_ || activeEntry_->status != 100)) {
    static const char kLogout[] = "xxxx logout\r\n";
    // Written straight to the socket by the calling thread with a tag outside the counter, because
    // the thread's own WriteCommand sends nothing once death is requested. The answer is not read.
    NET_SendAll(fd, kLogout, static_cast<int32_t>(strlen(kLogout)));
    IMAP_Trace(this, "NET", "WR", kLogout);
    IMAP_Trace(this, "CONTROL", "From TellThreadToDie", "LOGOUT");
  }
  {
    Held lock(deathMonitor_);
    // Set before the notifications, since each woken wait looks at this flag again to decide
    // whether to end.
    deathSignalled_ = true;
  }
  WakeParkedLoad();
  // The active entry monitor is not among these: the thread holds it for a whole load, so entering
  // it here could block. A thread waiting for its next load notices the death when its one-second
  // slice ends.
  for (RtMonitor* m : {eventCompletionMonitor_, tunnelMonitor_, uploadMonitor_, copyDataMonitor_, ioMonitor_}) {
    Held lock(m);
    PR_MonitorNotify(m);
  }
  // Passing true gives up the connection: the thread may delete it right away, so the caller must
  // not touch it afterwards. Passing false leaves SignalThreadMayDie to a later call.
  if (letItEnd) SignalThreadMayDie();
}

// The thread ends and deletes this connection as soon as the monitor is
// left, so the main loop is woken before and nothing is touched after.
void TSkeinwalkImapConnection::SignalThreadMayDie() {
  WakeParkedLoad();
  Held lock(dieMonitor_);
  mayDie_ = true;
  PR_MonitorNotify(dieMonitor_);
}

bool TSkeinwalkImapConnection::FinishedWaitingForDeath() {
  Held lock(dieMonitor_);
  return mayDie_;
}

int TSkeinwalkImapConnection::Socket() {
  Held lock(dataMemberMonitor_);
  return socket_;
}

void TSkeinwalkImapConnection::SetSocket(int fd) {
  Held lock(dataMemberMonitor_);
  socket_ = fd;
}

NetStream* TSkeinwalkImapConnection::DownloadStream() {
  Held lock(dataMemberMonitor_);
  return downloadStream_;
}

void TSkeinwalkImapConnection::SetDownloadStream(NetStream* stream) {
  Held lock(dataMemberMonitor_);
  downloadStream_ = stream;
}

void TSkeinwalkImapConnection::SetInUse(bool flag) {
  Held lock(dataMemberMonitor_);
  inUse_ = flag;
}

bool TSkeinwalkImapConnection::InUse() {
  Held lock(dataMemberMonitor_);
  return inUse_;
}

int32_t TSkeinwalkImapConnection::ActiveEntryStatus() {
  Held net(Libnet());
  // A dying connection answers 0 without reading the entry, and the setter below likewise leaves
  // the entry alone.
  return activeEntry_ && !DeathRequested() ? activeEntry_->status : 0;
}

void TSkeinwalkImapConnection::SetActiveEntryStatus(int32_t value) {
  Held net(Libnet());
  if (activeEntry_ && !DeathRequested()) activeEntry_->status = value;
}

// Returns a copy that the caller frees, or null when the entry, its record or the address is
// missing.
char* TSkeinwalkImapConnection::ActiveUrlText() {
  Held lock(dataMemberMonitor_);
  if (!activeEntry_ || !activeEntry_->record || !activeEntry_->record->address) return nullptr;
  return strdup(activeEntry_->record->address);
}

bool TSkeinwalkImapConnection::CurrentUrlIsOnlineCopy() {
  Held lock(dataMemberMonitor_);
  // Relies on the order of the action values: one added between these two is taken for an online
  // copy as well.
  return currentUrl_ && currentUrl_->Action() >= kImapOnlineCopy && currentUrl_->Action() <= kImapOfflineToOnlineCopy;
}

// Each call with true must be followed by one with false on the same thread, or others block on
// the body IDs.
void TSkeinwalkImapConnection::LockBodyIds(bool lock) {
  if (lock) PR_MonitorEnter(bodyIdsMonitor_);
  else PR_MonitorExit(bodyIdsMonitor_);
}

void TSkeinwalkImapConnection::SetSubscriptionSettings(bool autoSubscribe, bool autoUnsubscribe,
                                                       bool autoSubscribeOnOpen) {
  Held lock(dataMemberMonitor_);
  autoSubscribe_ = autoSubscribe;
  autoUnsubscribe_ = autoUnsubscribe;
  autoSubscribeOnOpen_ = autoSubscribeOnOpen;
}

void TSkeinwalkImapConnection::FinishConnectOrFail() {
  while (ReadConnectionStatus() == 100 && !DeathRequested()) PostEvent(IMAP_ContinueConnectEvent, nullptr, true, true);
  // A negative code left by a connect step is kept. A 0, or a 100 cut short by death, becomes -1,
  // so the status is negative on return.
  if (ReadConnectionStatus() >= 0) StoreConnectionStatus(-1);
}

bool TSkeinwalkImapConnection::PseudoInterrupted() {
  Held lock(pseudoInterruptMonitor_);
  return pseudoInterrupted_;
}

void TSkeinwalkImapConnection::SetPseudoInterrupted(bool flag) {
  {
    Held lock(pseudoInterruptMonitor_);
    pseudoInterrupted_ = flag;
  }
  if (flag) IMAP_Trace(this, "CONTROL", nullptr, "PSEUDO-Interrupted");
}

void TSkeinwalkImapConnection::ReportOutOfMemory() {
  StoreConnectionStatus(-1);
  // Showing the alert may itself run out of memory and come back here; the flag stops that
  // recursion, after the status has been set.
  if (reportingOutOfMemory_) return;
  reportingOutOfMemory_ = true;
  AlertUser(XP_GetBuiltinString(kMsgOutOfMemoryAlert));
  reportingOutOfMemory_ = false;
}

// ---- Socket input and output ------------------------------------------------

int TSkeinwalkImapConnection::WriteCommand(const char* text) {
  if (DeathRequested()) return 0;
  // Stays 1 if death arrives before the lock is taken, so a send that was skipped on purpose is
  // not reported as a failed one.
  int written = 1;
  int error = 0;
  // Taking the mask also uses it up, so it covers one command and the following ones are logged as
  // they are.
  std::string shown = TakeTraceMask();
  {
    Held net(Libnet());
    if (!DeathRequested()) {
      int fd = Socket();
      written = fd > 0 ? SendAllRetrying(fd, text, static_cast<int32_t>(strlen(text))) : -EBADF;
      if (written < 0) error = -written;
      IMAP_Trace(this, "NET", "WR", shown.empty() ? text : shown.c_str());
    }
  }
  if (written < 1) {
    {
      Held net(Libnet());
      // The entry is touched under "libnet" and only while the connection lives. Its old error
      // text is freed before the new one takes its place.
      if (!DeathRequested() && activeEntry_ && activeEntry_->record) {
        free(activeEntry_->record->errorText);
        activeEntry_->record->errorText = NET_ErrorMessageFor(-236, error ? error : EIO);
      }
    }
    serverState_.SetDisconnectedState();
    StoreConnectionStatus(-236);
    return -236;
  }
  PR_ThreadYield();
  return 0;
}

// Returns one line ending in CR LF, which the caller frees, or null after an error, a death or a
// lack of memory. Reading happens under "libnet", while waiting for the socket happens after it is
// released.
char* TSkeinwalkImapConnection::ReadLine() {
  bool keepGoing = true;
  char* line = nullptr;
  int32_t status = -1;
  while (keepGoing && !DeathRequested()) {
    int error = 0;
    bool pause = true;
    {
      Held net(Libnet());
      if (DeathRequested()) break;
      int r;
      do {
        r = NET_BufferedReadLine(Socket(), &line, &lineBuffer_, &lineBufferSize_, &pause);
      } while (r == -EINTR);
      // Checked after every read, so an endless line fails as soon as the buffer passes the limit.
      r = LimitLine(r, line, lineBufferSize_);
      status = r;
      if (r < 0) error = -r;
      if (line) IMAP_Trace(this, "NET", "RD", line);
    }
    if (status < 1 && IsWouldBlock(error)) {
      WaitForIoReady();
      continue;
    }
    if (status < 1) {
      Held net(Libnet());
      if (!DeathRequested() && activeEntry_ && activeEntry_->record) {
        free(activeEntry_->record->errorText);
        // A result of 0 brings no error number; it is reported as a connection reset.
        activeEntry_->record->errorText = NET_ErrorMessageFor(-252, error ? error : ECONNRESET);
      }
      status = -252;
      serverState_.SetDisconnectedState();
      break;
    }
    if (line) break;
    // No whole line yet: read again at once when more is buffered, else
    // wait for the socket.
    if (pause) WaitForIoReady();
  }
  char* result = nullptr;
  if (line) {
    result = WithLineEnd(line);
    if (!result) ReportOutOfMemory();
  }
  StoreConnectionStatus(status);
  return result;
}

// The socket belongs to the SSL layer on the main thread: each read and
// write is an event the main thread runs.
namespace {

// Runs on the main thread for one SSL write. Signalling completion comes last, because the
// connection's thread then goes on and may reuse the request.
void SslWriteStep(void* first, void*) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(first);
  ImapIoRequest* io = c->IoRequest();
  {
    Held net(Libnet());
    int fd = c->Socket();
    io->writeResult = fd > 0 ? NET_SendAll(fd, io->writeText, static_cast<int32_t>(strlen(io->writeText))) : -EBADF;
    io->errorCode = io->writeResult < 0 ? -io->writeResult : 0;
  }
  free(io->writeText);
  io->writeText = nullptr;
  c->SignalEventCompletion();
}

void SslReadStep(void* first, void*) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(first);
  ImapIoRequest* io = c->IoRequest();
  {
    Held net(Libnet());
    char* line = nullptr;
    bool pause = true;
    int r = NET_BufferedReadLine(c->Socket(), &line, c->LineBufferRef(), c->LineBufferSizeRef(), &pause);
    r = LimitLine(r, line, *c->LineBufferSizeRef());
    io->status = r;
    io->errorCode = r < 0 ? -r : 0;
    io->keepGoing = pause;
    // A line left by an earlier step that nobody took is freed first. The new one is copied,
    // because the thread reads it after "libnet" is left and the line buffer may change by then.
    free(io->line);
    io->line = line ? strdup(line) : nullptr;
  }
  c->SignalEventCompletion();
}

}  // namespace

int TSkeinwalkImapSSLConnection::WriteCommand(const char* text) {
  if (DeathRequested()) return 0;
  std::string shown = TakeTraceMask();
  // The main thread's step frees this copy after writing, so the caller's text is not tied to the
  // event.
  ioRequest_->writeText = strdup(text);
  ioRequest_->writeResult = 0;
  if (!ioRequest_->writeText || !PostEvent(SslWriteStep, nullptr, true, true)) return -1;
  IMAP_Trace(this, "SSLNET", "WR", shown.empty() ? text : shown.c_str());
  if (ioRequest_->writeResult < 1) {
    int error = ioRequest_->errorCode;
    if (activeEntry_ && activeEntry_->record) {
      free(activeEntry_->record->errorText);
      activeEntry_->record->errorText = NET_ErrorMessageFor(-236, error ? error : EIO);
    }
    serverState_.SetDisconnectedState();
    // Results from -12288 to -11289 are also shown to the user: -12000 has errorCode 12000 and
    // alerts with that number, while an ordinary socket error lies outside the range.
    if (-error >= -12288 && -error <= -11289) AlertUserById(-error);
    StoreConnectionStatus(-236);
    return -236;
  }
  PR_ThreadYield();
  return 0;
}

char* TSkeinwalkImapSSLConnection::ReadLine() {
  int32_t status = -1;
  char* line = nullptr;
  while (!DeathRequested()) {
    ioRequest_->socket = Socket();
    if (!PostEvent(SslReadStep, nullptr, false, true)) break;
    // The wait also ends on death, and the request may then hold no finished result, so it is not
    // looked at.
    if (DeathRequested()) break;
    status = ioRequest_->status;
    int error = ioRequest_->errorCode;
    if (ioRequest_->line) {
      line = ioRequest_->line;
      // Ownership moves to this method; the null keeps the next read step from freeing the line
      // while it is in use.
      ioRequest_->line = nullptr;
      IMAP_Trace(this, "SSLNET", "RD", line);
      break;
    }
    if (status < 1 && IsWouldBlock(error)) {
      WaitForIoReady();
      continue;
    }
    if (status < 1) {
      if (activeEntry_ && activeEntry_->record) {
        free(activeEntry_->record->errorText);
        activeEntry_->record->errorText = NET_ErrorMessageFor(-252, error ? error : ECONNRESET);
      }
      if (-error >= -12288 && -error <= -11289) AlertUserById(-error);
      status = -252;
      serverState_.SetDisconnectedState();
      break;
    }
    // keepGoing carries the read's pause answer: true means the socket must deliver more first,
    // false that buffered data can be read at once.
    if (ioRequest_->keepGoing) WaitForIoReady();
  }
  char* result = nullptr;
  if (line) {
    result = WithLineEnd(line);
    free(line);
    if (!result) ReportOutOfMemory();
  }
  StoreConnectionStatus(status);
  return result;
}

// ---- Commands the mail client's connection adds to ----------------------------

void TSkeinwalkImapConnection::ParseResponse(const char* commandText) {
  TIMAP4BlockingConnection::ParseResponse(commandText);
  bool biff = currentUrl_ && currentUrl_->Action() == kImapBiff;
  // Only a biff load can show new mail; a response parsed during another load counts as none. The
  // main thread hears of it when the state changes, with 0 for present and 1 for not.
  bool present = biff && flagState_ && flagState_->MessageCount() > 0 && flagState_->NewestIsNew();
  if (present != newMailPresent_) {
    newMailPresent_ = present;
    NotifyNewMailState(present ? 0 : 1);
  }
}

void TSkeinwalkImapConnection::SelectMailbox(const char* mailbox) { TIMAP4BlockingConnection::SelectMailbox(mailbox); }

void TSkeinwalkImapConnection::Logout() {
  TIMAP4BlockingConnection::Logout();
  // Socket() now reads 0, which counts as no connection, so neither ThreadBody nor TellThreadToDie
  // sends another logout.
  SetSocket(0);
}

// ---- Message download -------------------------------------------------------

void TSkeinwalkImapConnection::SetFetchPreferences(bool newMailGetHeaders, int32_t chunkFast, int32_t chunkIdeal,
                                                   int32_t chunkAdd, int32_t chunkSize, int32_t minChunkSizeThreshold,
                                                   bool fetchByChunks, int32_t maxChunkSize) {
  Held lock(copyDataMonitor_);
  getHeadersForNewMail_ = newMailGetHeaders;
  chunkFast_ = chunkFast;
  chunkIdeal_ = chunkIdeal;
  chunkAdd_ = chunkAdd;
  chunkSize_ = chunkSize;
  minChunkSizeThreshold_ = minChunkSizeThreshold;
  fetchByChunks_ = fetchByChunks;
  maxChunkSize_ = maxChunkSize;
}

int32_t TSkeinwalkImapConnection::ChunkSize() {
  Held lock(copyDataMonitor_);
  return chunkSize_;
}

int32_t TSkeinwalkImapConnection::ChunkThreshold() {
  Held lock(copyDataMonitor_);
  return minChunkSizeThreshold_;
}

void TSkeinwalkImapConnection::RetuneChunkSize() {
  chunkEndTime_ = static_cast<int32_t>(PR_TimeNowSeconds());
  chunkTimingActive_ = false;
  int32_t elapsed = chunkEndTime_ - chunkStartTime_;
  // A clock set back while the chunk arrived gives no usable time, so the sizes stay as they are.
  if (elapsed < 0) return;
  Held lock(copyDataMonitor_);
  // Adjusts the size to the time one chunk took, in whole seconds. A fast chunk adds chunkAdd_, up
  // to maxChunkSize_; one between chunkFast_ and chunkIdeal_ changes nothing.
  if (elapsed <= chunkFast_) {
    chunkSize_ += chunkAdd_;
    minChunkSizeThreshold_ = chunkSize_ + chunkSize_ / 2;
    if (chunkSize_ > maxChunkSize_) chunkSize_ = maxChunkSize_;
  } else if (elapsed > chunkIdeal_) {
    // A slow chunk above chunkShrinkCap_ drops straight to it. Below that, chunkAdd_ is taken off
    // while the size exceeds twice that amount: with 2048, a size of 5000 becomes 2952 and 4096
    // stays.
    if (chunkSize_ > chunkShrinkCap_) chunkSize_ = chunkShrinkCap_;
    else if (chunkSize_ > 2 * chunkAdd_) chunkSize_ -= chunkAdd_;
    // The threshold is half as much again as the chunk: a size of 10000 means that messages up to
    // 15000 bytes are fetched whole.
    minChunkSizeThreshold_ = chunkSize_ + chunkSize_ / 2;
  }
}

// Builds one FETCH for the given kind, sends it and parses the response. A length of 0 asks for
// everything; start and length otherwise select a byte range.
void TSkeinwalkImapConnection::FetchByKind(const char* messageSet, int32_t kind, bool byUid, uint32_t start,
                                           uint32_t length, const char* part) {
  IncrementTag();
  std::string command = std::string(tag_) + (byUid ? " UID fetch" : " fetch");
  if (kind == kFetchWholeMessage) {
    // The time of a chunk runs to the start of the next one, so each whole-message fetch closes
    // the measurement before it. CloseMessageStream or AbandonMessageStream closes the last.
    if (chunkTimingActive_) RetuneChunkSize();
    chunkStartTime_ = static_cast<int32_t>(PR_TimeNowSeconds());
    chunkTimingActive_ = true;
  }
  bool rev1 = serverState_.HasIMAP4rev1();
  bool xsender = (serverState_.Capabilities() & kImapXSender) != 0;
  std::string set = messageSet ? messageSet : "";
  std::string partText = part ? part : "";
  std::string range;
  // Start 10000 with length 5000 becomes <10000.5000>, which goes directly behind the closing
  // bracket of BODY[].
  if (length != 0) range = "<" + std::to_string(start) + "." + std::to_string(length) + ">";
  std::string items;
  switch (kind) {
    case kFetchWholeMessage:
      items = std::string(xsender ? "(XSENDER UID RFC822.SIZE " : "(UID RFC822.SIZE ") + (rev1 ? "BODY[]" : "RFC822") +
              range + ")";
      break;
    case kFetchWholeMessageUnseen:
      items = std::string(xsender ? "(XSENDER UID RFC822.SIZE " : "(UID RFC822.SIZE ") +
              (rev1 ? "BODY.PEEK[]" : "RFC822.peek") + ")";
      break;
    case kFetchHeadersAndFlags:
      items = rev1 ? "(UID RFC822.SIZE BODY.PEEK[HEADER] FLAGS)" : "(UID RFC822.SIZE RFC822.HEADER FLAGS)";
      // Asks for a named list of headers instead of the full block, when the server, the
      // preference and the current view all allow it. Extra names are appended after a space.
      if (rev1 && IMAP_Prefs().optimizeHeaderDl && ShortHeaderListAllowed()) {
        std::string fields = "From To Cc Subject Date Priority X-Priority Message-ID References Newsgroups";
        std::string extra = ExtraHeaderNames();
        if (!extra.empty()) fields += " " + extra;
        items = "(UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (" + fields + ")])";
      }
      break;
    case kFetchUid: items = "(UID)"; break;
    case kFetchFlags: items = "(FLAGS)"; break;
    case kFetchSize: items = "(RFC822.SIZE)"; break;
    case kFetchPartHeader:
      items = rev1 ? (part ? "(BODY[" + partText + ".HEADER])" : std::string("(BODY[HEADER])"))
                   : std::string("(RFC822.HEADER)");
      break;
    case kFetchPartBody: items = "(BODY[" + partText + "]" + range + ")"; break;
    case kFetchMimeHeader: items = "(BODY[" + partText + ".MIME])"; break;
    default: items = "(UID)";
  }
  command += " " + set + " " + items + "\r\n";
  commandBuffer_ = command;
  // Tells the code that handles the response that flags are being listed; it holds for this one
  // fetch and is cleared straight after parsing.
  listingFlags_ = kind == kFetchFlags || kind == kFetchHeadersAndFlags;
  WriteCommand(commandBuffer_.c_str());
  ParseResponse(nullptr);
  listingFlags_ = false;
}

void TSkeinwalkImapConnection::FetchBodyStructure(const char* messageSet, bool byUid) {
  IncrementTag();
  commandBuffer_ = std::string(tag_) + (byUid ? " UID fetch" : " fetch") + " " + (messageSet ? messageSet : "") +
                   " (BODYSTRUCTURE)\r\n";
  WriteCommand(commandBuffer_.c_str());
  ParseResponse(nullptr);
}

void TSkeinwalkImapConnection::FetchMimePartHeaders(const char* uid, const TIMAPMessagePartIDArray* parts) {
  if (!uid || !parts || parts->Count() == 0 || DeathRequested() || PseudoInterrupted()) return;
  std::string items;
  for (int32_t i = 0; i < parts->Count(); ++i) {
    const ImapPartFetchItem& item = parts->At(i);
    std::string piece;
    if (item.kind == kFetchPartHeader)
      piece = item.hasPartNumber ? "BODY[" + item.partNumber + ".HEADER]" : std::string("BODY[HEADER]");
    else if (item.kind == kFetchMimeHeader && item.hasPartNumber) piece = "BODY[" + item.partNumber + ".MIME]";
    // Entries of another kind, and a MIME header without a part number, are skipped. The rest
    // share one command, such as BODY[HEADER] BODY[2.MIME] in one pair of parentheses.
    if (piece.empty()) continue;
    if (!items.empty()) items += ' ';
    items += piece;
  }
  // Checked before the tag is made, so an empty request sends nothing and uses up no tag.
  if (items.empty()) return;
  IncrementTag();
  commandBuffer_ = std::string(tag_) + " UID fetch " + uid + " (" + items + ")\r\n";
  WriteCommand(commandBuffer_.c_str());
  ParseResponse(nullptr);
}

void TSkeinwalkImapConnection::FetchInChunksIfWanted(const char* messageSet, int32_t kind, bool byUid, const char* part,
                                                     uint32_t size, bool chunkingAllowed) {
  serverState_.SetTotalSize(size);
  // Byte ranges need IMAP4rev1. Small messages, and callers that forbid chunks, get a single fetch
  // instead.
  if (!fetchByChunks_ || !chunkingAllowed || !serverState_.HasIMAP4rev1() ||
      size <= static_cast<uint32_t>(ChunkThreshold())) {
    FetchByKind(messageSet, kind, byUid, 0, 0, part);
    return;
  }
  serverState_.ClearLastChunk();
  uint32_t offset = 0;
  while (!DeathRequested() && !PseudoInterrupted() && !serverState_.LastChunk() && serverState_.IsConnected() &&
         offset < size) {
    // Read afresh each turn, because FetchByKind may have retuned it. At least 1, so that the
    // offset moves on and the loop ends.
    uint32_t length = static_cast<uint32_t>(std::max<int32_t>(ChunkSize(), 1));
    // Trims the last chunk: at a steady 10000, a message of 25000 bytes comes as 10000, 10000 and
    // 5000.
    if (length > size - offset) length = size - offset;
    FetchByKind(messageSet, kind, byUid, offset, length, part);
    offset += length;
  }
  // Ends the open stream as aborted when the message was cut off part way or the connection was
  // lost. An interruption after the last byte does not count. The pseudo-interrupt is then cleared
  // so that it does not stop the next fetch.
  if (kind == kFetchWholeMessage &&
      ((offset > 0 && offset < size && (DeathRequested() || PseudoInterrupted())) || !serverState_.IsConnected())) {
    AbandonMessageStream();
    SetPseudoInterrupted(false);
  }
}

// Joins neighbours that rise by one into ranges: 3, 4, 5, 9 gives "3:5,9". The order is kept, so
// unsorted IDs form fewer ranges. No IDs give an empty string, and null means no memory; the
// caller frees the result.
char* TSkeinwalkImapConnection::FormatMessageSet(const uint32_t* uids, int32_t count) {
  std::string out;
  for (int32_t i = 0; i < count;) {
    int32_t j = i;
    while (j + 1 < count && uids[j + 1] == uids[j] + 1) ++j;
    // The longest piece is two ten-digit numbers, a colon, a comma and the terminator, 23 bytes.
    char piece[32];
    if (j > i) snprintf(piece, sizeof piece, "%" PRIu32 ":%" PRIu32 ",", uids[i], uids[j]);
    else snprintf(piece, sizeof piece, "%" PRIu32 ",", uids[i]);
    out += piece;
    i = j + 1;
  }
  if (!out.empty()) out.pop_back();
  return strdup(out.c_str());
}

// Counts the messages a set names. Characters other than digits and separators are passed over, so
// "5:*" counts as 1.
int32_t TSkeinwalkImapConnection::CountMessageSet(const char* set) {
  if (!set) return 0;
  int32_t count = 0;
  uint64_t previous = 0;
  bool range = false;
  const char* p = set;
  while (*p) {
    if (*p == ',' || *p == ':') {
      range = *p == ':';
      ++p;
      continue;
    }
    if (*p < '0' || *p > '9') {
      ++p;
      continue;
    }
    uint64_t n = 0;
    while (*p >= '0' && *p <= '9') n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(*p++ - '0'), 0xFFFFFFFFu);
    ++count;
    // Adds the numbers strictly between the ends, which are counted themselves. For "3:5,9" the
    // count goes 1 at 3, 3 at 5 (one end plus one between) and 4 at 9.
    if (range && n > previous) count += static_cast<int32_t>(std::min<uint64_t>(n - previous - 1, INT32_MAX / 2));
    range = false;
    previous = n;
  }
  return count;
}

void TSkeinwalkImapConnection::FetchWithProgress(const uint32_t* uids, int32_t count, int32_t kind) {
  // The number picks the text in IncrementProgress, and 0 switches the reporting off, which is why
  // it is reset after the fetch.
  progressMessageId_ = kind == kFetchHeadersAndFlags ? 1 : kind == kFetchFlags ? 2 : 3;
  progressCount_ = 0;
  progressTotal_ = count;
  FetchKeyList(uids, count, kind);
  progressMessageId_ = 0;
}

void TSkeinwalkImapConnection::FetchKeyList(const uint32_t* uids, int32_t count, int32_t kind) {
  NotifyPaneRefresh();
  while (count > 0 && !DeathRequested()) {
    // At most 200 IDs go into one command, which bounds its length: 450 IDs take commands of 200,
    // 200 and 50. Death is checked between them.
    int32_t now = std::min<int32_t>(count, 200);
    char* set = FormatMessageSet(uids, now);
    if (!set) {
      ReportOutOfMemory();
      return;
    }
    FetchByKind(set, kind, true, 0, 0, nullptr);
    free(set);
    uids += now;
    count -= now;
  }
}

void TSkeinwalkImapConnection::IncrementProgress() {
  // A total of zero or less would break the division below.
  if (!progressMessageId_ || progressTotal_ <= 0) return;
  ++progressCount_;
  const char* formats[] = {"", "%s Receiving: message headers %lu of %lu", "%s Receiving: message flags %lu of %lu",
                           "%s - Receiving: message %lu of %lu"};
  const char* mailbox = serverState_.SelectedMailbox();
  char text[512];
  snprintf(text, sizeof text, formats[progressMessageId_], mailbox ? mailbox : "",
           static_cast<unsigned long>(progressCount_), static_cast<unsigned long>(progressTotal_));
  // Multiplied in 64 bits, since 32 would overflow from about 21 million messages on; 1 of 3 shows
  // as 33 percent.
  PercentProgress(text, static_cast<int32_t>(int64_t(progressCount_) * 100 / progressTotal_));
}

// Passes the size, type and mailbox figures to the main thread, which opens the stream. The record
// is the handler's once posted, and is freed here with its contents if posting fails.
void TSkeinwalkImapConnection::OpenMessageStream(uint32_t size, const char* contentType) {
  char sizeText[48];
  snprintf(sizeText, sizeof sizeText, "OPEN Size: %" PRIu32, size);
  IMAP_Trace(this, "STREAM", sizeText, "Begin Message Download Stream");
  auto* record = new (std::nothrow)
      ImapStreamOpenRecord{size, contentType ? strdup(contentType) : nullptr, serverState_.NewMailboxStatus(nullptr)};
  if (!record || (contentType && !record->contentType)) {
    if (record) {
      free(record->contentType);
      IMAP_FreeMailboxSpec(record->mailboxSpec);
    }
    delete record;
    ReportOutOfMemory();
    return;
  }
  if (!PostEvent(IMAP_BeginDownloadStreamEvent, record, true, true)) {
    free(record->contentType);
    IMAP_FreeMailboxSpec(record->mailboxSpec);
    delete record;
  }
  // Each message may again get one read status line, so the note is reset with every stream.
  senderLineSeen_ = false;
}

// Takes one line of the message, gives it a plain LF ending and gathers it in the cache, which is
// posted when it is full or another message begins.
void TSkeinwalkImapConnection::TakeMessageLine(const char* text, bool chunkEnd) {
  size_t n = strlen(text);
  std::string line(text);
  if (!chunkEnd) {
    // "Hi\r\n", "Hi\r" and "Hi" all become "Hi\n" here.
    if (n >= 2 && line.compare(n - 2, 2, "\r\n") == 0) {
      line.replace(n - 2, 2, "\n");
    } else if (n > 1 && line[n - 1] == '\r') {
      line[n - 1] = '\n';
    } else if (line == "\n") {
    } else if (n > 1 && line[n - 1] == '\n') {
      // A bare LF ends the line already.
    } else {
      line += '\n';
    }
  } else {
    // The chunk may have stopped in the middle of a line, so no LF is added. A CR at the very end
    // is dropped because its LF opens the next chunk: "Hi\r" and then "\n" join up as "Hi\n".
    if (n >= 2 && line.compare(n - 2, 2, "\r\n") == 0) line.replace(n - 2, 2, "\n");
    else if (n >= 1 && line[n - 1] == '\r') line.pop_back();
  }
  const char* sender = serverState_.Sender();
  if (sender && *sender && !senderLineSeen_ && line.compare(0, 6, "From: ") == 0) {
    // Set before AddReadStatusHeader, which comes back into this method. The status line reaches
    // the cache first and so stands above the From line.
    senderLineSeen_ = true;
    if (line.find(sender) != std::string::npos) AddReadStatusHeader();
    serverState_.FreeSender();
  }
  uint32_t uid = serverState_.CurrentUid();
  // Includes the terminator, which the cache stores too.
  int32_t need = static_cast<int32_t>(line.size()) + 1;
  if ((lineCache_.IsEmpty() || lineCache_.CurrentUid() == uid) && need <= lineCache_.SpaceLeft()) {
    lineCache_.CacheLine(line.c_str(), uid);
    return;
  }
  if (!lineCache_.IsEmpty()) {
    // The post waits for the main thread, so the cached text has been dealt with before the cache
    // is emptied for reuse.
    PostDownloadText(lineCache_.CachedText());
    lineCache_.ResetCache();
  }
  // A line too long even for the empty cache travels in a record of its own.
  if (need > lineCache_.SpaceLeft()) {
    auto* record = new (std::nothrow) TLineDownloadCache::Record{strdup(line.c_str()), uid};
    if (!record || !record->text) {
      if (record) free(record->text);
      delete record;
      ReportOutOfMemory();
      return;
    }
    // Handed to the main thread, which frees it once written (also when
    // this thread dies meanwhile).
    PostDownloadText(record);
  } else {
    lineCache_.CacheLine(line.c_str(), uid);
  }
}

void TSkeinwalkImapConnection::AddReadStatusHeader() { TakeMessageLine(kImapReadStatusLine, false); }

void TSkeinwalkImapConnection::PostDownloadText(TLineDownloadCache::Record* record) {
  if (!record || !record->text) {
    ReportOutOfMemory();
    return;
  }
  // The cache's own record stays the connection's; a record made for one
  // long line is the handler's to free.
  bool owned = record != lineCache_.CachedText();
  // The handler is chosen by who frees the record. If posting fails nobody else will, so an owned
  // record is freed here, while the cache's own is left alone.
  if (!PostEvent(owned ? IMAP_WriteOwnedDownloadTextEvent : IMAP_WriteDownloadTextEvent, record, true, true)) {
    if (owned) {
      free(record->text);
      delete record;
    }
    return;
  }
  if (!DeathRequested()) PR_ThreadYield();
}

void TSkeinwalkImapConnection::CloseMessageStream() {
  IMAP_Trace(this, "STREAM", "CLOSE", "Normal Message End Download Stream");
  if (chunkTimingActive_) RetuneChunkSize();
  // What is still cached must reach the stream before the end event, which is posted without
  // waiting for it to run.
  if (!lineCache_.IsEmpty()) {
    PostDownloadText(lineCache_.CachedText());
    lineCache_.ResetCache();
  }
  PostEvent(IMAP_NormalEndDownloadEvent, nullptr, true, false);
}

void TSkeinwalkImapConnection::AbandonMessageStream() {
  IMAP_Trace(this, "STREAM", "CLOSE", "Abort Message  Download Stream");
  if (chunkTimingActive_) RetuneChunkSize();
  // The lines received so far are written out even for an abandoned message, and the abort event
  // follows them.
  if (!lineCache_.IsEmpty()) {
    PostDownloadText(lineCache_.CachedText());
    lineCache_.ResetCache();
  }
  PostEvent(IMAP_AbortDownloadEvent, nullptr, true, false);
}
