// The event queue between an IMAP connection thread and the main thread,
// the posting operations of the connection, and the main-thread handlers:
// alerts, progress, charset conversion, preference reads, the download
// stream and the tunnel that moves large literals on the main thread.
#include "mail/protocols/imap/imapevents.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphooks.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpconnect.h"
#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"
#include "runtime/rttime.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"
#include "security/ssl/sslsock.h"

namespace {

// The server side of a mailbox name conversion: IMAP_ConvertMailboxNameEvent passes it to
// I18N_ConvertCopy as the source or the target charset, depending on the direction.
constexpr int32_t kCharsetImapUtf7 = 564;

// Holds a monitor for the length of a scope, so early returns in the queue methods still release
// it. A null monitor is accepted and locks nothing.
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

TSkeinwalkImapConnection* Conn(void* p) { return static_cast<TSkeinwalkImapConnection*>(p); }

// The load's entry as the main thread's events see it: none once its
// window went.
ConnectionEntry* EventEntry(TSkeinwalkImapConnection* c) {
  return c->EventQueue()->EntryLive() ? c->ActiveEntry() : nullptr;
}

// Null once the window is gone or the load has no entry. Handlers test for that, skip the display
// work and still signal, because the connection thread may be waiting.
ViewContext* ContextOf(TSkeinwalkImapConnection* c) {
  ConnectionEntry* e = EventEntry(c);
  return e ? e->context : nullptr;
}

// Alerts are not shown for background contexts (type 9).
bool MayAlert(ViewContext* context) { return context && context->type != 9; }

// Made by ProgressByIdWithName and freed by its handler. The poster frees it only when PostEvent
// returns false, which means the handler will not run.
struct NamedProgress {
  int32_t messageId;
  char* name;
};
// Follows the same ownership rule as NamedProgress. A null text leaves the progress text alone and
// moves only the percentage.
struct PercentRecord {
  char* text;
  int32_t percent;
};
// Stays with the poster, unlike the progress records: the handler only fills in result, and
// ConvertMailboxName frees the name and the record after the wait.
struct ConvertRecord {
  bool toServer;
  char* name;
  char* result;
};
// Shared by StartTunnel and the tunnel steps. The connection thread owns it but leaves it alone
// between posting the first step and the tunnel-done signal.
struct TunnelRecord {
  int32_t bytesLeft;
  int socket;
  // These two point at the connection's own line buffer and its size, so bytes read beyond the
  // last moved line are still there when the connection thread reads again.
  char** bufferRef;
  int32_t* sizeRef;
  bool fromLineSeen;
  // Set to null by the step that checks the From line. StartTunnel takes that as the sign to free
  // the stored sender.
  const char* senderPattern;
  uint32_t uid;
};

// Used by handlers to continue their own work. The event goes to the front, so it runs before
// anything the connection thread has already queued.
void Push(TSkeinwalkImapConnection* c, ImapEventRoutine routine, void* data, bool runOnInterrupt) {
  auto* e = new (std::nothrow) TImapFEEvent(routine, c, data, runOnInterrupt);
  if (!e) {
    c->ReportOutOfMemory();
    return;
  }
  c->EventQueue()->PushFrontEvent(e);
}

// Writes as much of the record's text as the stream takes now; the rest
// goes back to the front of the queue. True when all of it was written.
bool WriteSome(TSkeinwalkImapConnection* c, TLineDownloadCache::Record* record, ImapEventRoutine again) {
  NetStream* stream = c->DownloadStream();
  // With no stream the text counts as written, so the caller can finish with the record instead of
  // queueing it again.
  if (!stream) return true;
  size_t length = strlen(record->text);
  // A stream without a readiness callback is offered the whole text at once.
  size_t ready = stream->isWriteReady ? stream->isWriteReady(stream->data) : length;
  if (ready > length) ready = length;
  if (ready < length) Push(c, again, record, true);
  if (ready == 0) return false;
  // After a pseudo-interrupt the text is used up without reaching the stream, so the queued
  // records still drain.
  if (!c->PseudoInterrupted()) {
    int r;
    // The folder sink gets the message uid in the argument where other streams get the length. The
    // length is therefore carried by the terminator, and the part to be written is copied into a
    // string that ends after exactly the ready bytes.
    if (c->DownloadToFolder()) {
      std::string piece(record->text, ready);
      r = stream->putBlock(stream->data, piece.c_str(), static_cast<int32_t>(record->uid));
    } else {
      r = stream->putBlock(stream->data, record->text, static_cast<int32_t>(ready));
    }
    if (r < 0) {
      c->StoreConnectionStatus(-1);
      c->ServerState().SetDisconnectedState();
    }
  }
  if (ready < length) {
    // Shifts the unwritten tail, with its terminator, to the start of the text for the next run.
    // With 10 characters and 4 taken, 7 bytes move: the 6 left and the null. The event queued
    // above cannot see the text half moved, since it runs on this same thread after the handler
    // returns.
    memmove(record->text, record->text + ready, length - ready + 1);
    return false;
  }
  return true;
}

}  // namespace

// ---- The queue --------------------------------------------------------------

namespace {
// The thread running the queues now (the main thread inside the service
// routine or IMAP_RunPendingEvents), or null.
RtThread* gRunner = nullptr;

// A push made by a handler needs no wake, because the thread that would be woken is the one
// already running the queues.
void WakeForFirstEvent() {
  if (gRunner && PR_ThreadSelf() == gRunner) return;
  NET_WakeMainLoop();
}
}  // namespace

// Runs can nest, for instance when a handler enters the queues again. The previous runner is kept
// and put back, so the outer run is still recognised after the inner one ends.
TImapEventRun::TImapEventRun() : outer_(gRunner) { gRunner = PR_ThreadSelf(); }
TImapEventRun::~TImapEventRun() { gRunner = outer_; }

TImapFEEventQueue::TImapFEEventQueue() { listMonitor_ = PR_MonitorNewNamed("list-monitor"); }

TImapFEEventQueue::~TImapFEEventQueue() {
  if (listMonitor_) PR_MonitorFree(listMonitor_);
}

// The main loop sleeps while nothing is to be done: the first event of an
// empty queue wakes it (it then runs the queues until they are empty).
void TImapFEEventQueue::AppendEvent(TImapFEEvent* event) {
  bool first;
  {
    Held lock(listMonitor_);
    list_.push_back(event);
    // The count is changed under the same lock as the list, so exactly one of several concurrent
    // pushes sees the step from 0 to 1 and does the wake. The wake itself is made after the
    // monitor is released.
    first = count_++ == 0;
  }
  if (first) WakeForFirstEvent();
}

void TImapFEEventQueue::PushFrontEvent(TImapFEEvent* event) {
  bool first;
  {
    Held lock(listMonitor_);
    list_.push_front(event);
    first = count_++ == 0;
  }
  if (first) WakeForFirstEvent();
}

// The caller owns the returned event and deletes it after running it. Taking the last event
// notifies the list monitor, as WithdrawEvent does when it empties the queue.
TImapFEEvent* TImapFEEventQueue::TakeFirstEvent() {
  Held lock(listMonitor_);
  if (list_.empty()) return nullptr;
  TImapFEEvent* e = list_.front();
  list_.pop_front();
  if (--count_ == 0) PR_MonitorNotify(listMonitor_);
  return e;
}

// True means the event was still queued and now belongs to the caller again. False means the main
// thread has taken it, so the caller must not delete it. PostEvent relies on this difference when
// a wait is cut short.
bool TImapFEEventQueue::WithdrawEvent(TImapFEEvent* event) {
  Held lock(listMonitor_);
  auto it = std::find(list_.begin(), list_.end(), event);
  if (it == list_.end()) return false;
  list_.erase(it);
  if (--count_ == 0) PR_MonitorNotify(listMonitor_);
  return true;
}

int32_t TImapFEEventQueue::EventCount() {
  Held lock(listMonitor_);
  return count_;
}

// Marks the load's entry as gone. From then on EventEntry gives null, so handlers that run late do
// not touch the window or its entry. AcceptEntry lifts the mark.
void TImapFEEventQueue::ForgetEntry() {
  Held lock(listMonitor_);
  entryGone_ = true;
}

void TImapFEEventQueue::AcceptEntry() {
  Held lock(listMonitor_);
  entryGone_ = false;
}

bool TImapFEEventQueue::EntryLive() {
  Held lock(listMonitor_);
  return !entryGone_;
}

// Returns null both when the allocation fails and when the queue reports that it was not fully
// made, so callers have a single failure to test.
TImapFEEventQueue* IMAP_NewEventQueue() {
  auto* q = new (std::nothrow) TImapFEEventQueue();
  if (q && !q->Made()) {
    delete q;
    return nullptr;
  }
  return q;
}

void IMAP_RunPendingEvents() {
  TImapEventRun running;
  IMAP_UnparkLoads();
  // A copy: a connection may end while its events run.
  std::vector<TSkeinwalkImapConnection*> live = IMAP_LiveConnections();
  // Compares pointers only and never follows c, so it can be asked about a connection that has
  // already been freed.
  auto alive = [](TSkeinwalkImapConnection* c) {
    const auto& now = IMAP_LiveConnections();
    return std::find(now.begin(), now.end(), c) != now.end();
  };
  for (TSkeinwalkImapConnection* c : live) {
    if (!alive(c)) continue;
    if (c->IsIoBlocked()) c->SignalIoReady();
    // An event may stop its own connection's load (a message shown in the
    // same window stops the window's loads): its thread then ends and frees
    // the connection before the event returns.
    for (int i = 0; i < 2 && alive(c); ++i) {
      TImapFEEvent* e = c->EventQueue()->TakeFirstEvent();
      if (!e) break;
      e->Run();
      delete e;
    }
  }
}

bool IMAP_EventsPending() {
  for (TSkeinwalkImapConnection* c : IMAP_LiveConnections())
    if (c->EventQueue()->EventCount() > 0) return true;
  return false;
}

// ---- Posting (connection thread) ----------------------------------------------

bool TSkeinwalkImapConnection::PostEvent(ImapEventRoutine routine, void* data, bool runOnInterrupt, bool wait) {
  auto* e = new (std::nothrow) TImapFEEvent(routine, this, data, runOnInterrupt);
  if (!e) {
    ReportOutOfMemory();
    return false;
  }
  eventQueue_->AppendEvent(e);
  if (wait) {
    PR_ThreadYield();
    if (!WaitForEventCompletion()) {
      // The connection is to die. The event's data belongs to this thread:
      // an event still queued is taken back; one the main thread has taken
      // (an interrupt runs what is left, a prompt may still be open) is
      // waited for, or it would write into data this thread frees.
      if (eventQueue_->WithdrawEvent(e)) {
        delete e;
        return false;
      }
      // Returns true after this wait as well, since the handler did run and has already freed any
      // record it owns.
      WaitOn(eventCompletionMonitor_, &eventCompleted_, false, true);
    }
  }
  return true;
}

// The id travels inside the data pointer itself, so there is nothing to allocate or free.
void TSkeinwalkImapConnection::AlertUserById(int32_t messageId) {
  PostEvent(IMAP_AlertByIdEvent, reinterpret_cast<void*>(static_cast<intptr_t>(messageId)), true, true);
}

// The text is lent, not copied. That works because PostEvent does not return while the event can
// still read it, even when the connection is dying.
void TSkeinwalkImapConnection::AlertUser(const char* text) {
  PostEvent(IMAP_AlertTextEvent, const_cast<char*>(text), true, true);
}

void TSkeinwalkImapConnection::AlertUserServerResponse(const char* line) {
  PostEvent(IMAP_AlertServerResponseEvent, const_cast<char*>(line), true, true);
}

void TSkeinwalkImapConnection::ProgressText(const char* text) {
  PostEvent(IMAP_ProgressTextEvent, const_cast<char*>(text), true, true);
}

// Repeats of the last id are dropped, which saves a round trip to the main thread.
// ProgressByIdWithName does not touch this memory, so an id shown before a named message is still
// seen as a repeat after it.
void TSkeinwalkImapConnection::ProgressById(int32_t messageId) {
  if (messageId == lastProgressMessageId_) return;
  lastProgressMessageId_ = messageId;
  PostEvent(IMAP_ProgressByIdEvent, reinterpret_cast<void*>(static_cast<intptr_t>(messageId)), true, true);
}

void TSkeinwalkImapConnection::ProgressByIdWithName(int32_t messageId, const char* name) {
  if (!name) return;
  auto* r = new (std::nothrow) NamedProgress{messageId, strdup(name)};
  if (!r || !r->name) {
    if (r) free(r->name);
    delete r;
    ReportOutOfMemory();
    return;
  }
  if (!PostEvent(IMAP_ProgressByIdWithNameEvent, r, true, true)) {
    free(r->name);
    delete r;
  }
}

void TSkeinwalkImapConnection::PercentProgress(const char* text, int32_t percent) {
  if (percent == lastPercent_) return;
  RtTime now = PR_TimeNow();
  // Below 100 percent, an update less than 250000 clock units after the last one posted is
  // dropped; 100 gets through whatever the time. Dropped updates leave lastPercent_ and
  // lastPercentTime_ alone, so the next call is measured against what was last posted.
  if (percent <= 99 && now - lastPercentTime_ < 250000) return;
  lastPercent_ = percent;
  lastPercentTime_ = now;
  auto* r = new (std::nothrow) PercentRecord{text ? strdup(text) : nullptr, percent};
  if (!r) {
    ReportOutOfMemory();
    return;
  }
  if (!PostEvent(IMAP_PercentProgressEvent, r, true, true)) {
    free(r->text);
    delete r;
  }
}

// Must not wait: its handler does not signal completion.
void TSkeinwalkImapConnection::NotifyPaneRefresh() { PostEvent(IMAP_PaneRefreshEvent, nullptr, true, false); }

// Returns a malloc'd string that the caller frees, or null when the name is null, memory runs out,
// the conversion fails or the event was taken back. The name passed in is copied and left
// unchanged.
char* TSkeinwalkImapConnection::ConvertMailboxName(const char* name, bool toServer) {
  if (!name) return nullptr;
  auto* r = new (std::nothrow) ConvertRecord{toServer, strdup(name), nullptr};
  if (!r || !r->name) {
    if (r) free(r->name);
    delete r;
    ReportOutOfMemory();
    return nullptr;
  }
  char* result = PostEvent(IMAP_ConvertMailboxNameEvent, r, true, true) ? r->result : nullptr;
  free(r->name);
  delete r;
  return result;
}

bool TSkeinwalkImapConnection::CommitNamespacesForHost(const char* host) {
  return PostEvent(IMAP_CommitNamespacesEvent, const_cast<char*>(host), true, true);
}

bool IMAP_GetInlineAttachmentsPref(TSkeinwalkImapConnection* connection) {
  // Lives on this thread's stack while the main thread writes to it, which PostEvent's second wait
  // makes possible. It stays 0, giving false, if the event never ran.
  uint8_t result = 0;
  connection->PostEvent(IMAP_InlineAttachmentsPrefEvent, &result, true, true);
  return result != 0;
}

// Lets the main thread read and deliver up to maxBytes of a literal line by line, and returns how
// many bytes it moved. The caller still has to read the rest. With 1000 bytes and three lines
// costing 300 each, 100 are left, the step stops at its limit of 150, and 900 is returned.
int32_t TSkeinwalkImapConnection::StartTunnel(int32_t maxBytes) {
  char detail[48];
  snprintf(detail, sizeof detail, "Max bytes to read: %" PRId32, maxBytes);
  IMAP_Trace(this, "TUNNEL", "Opening Tunnel", detail);
  auto* t = new (std::nothrow) TunnelRecord{maxBytes,
                                            Socket(),
                                            &lineBuffer_,
                                            &lineBufferSize_,
                                            senderLineSeen_,
                                            serverState_.Sender(),
                                            serverState_.CurrentUid()};
  if (!t) return 0;
  // Cleared before the post: the main thread could finish first, and clearing afterwards would
  // wipe out its signal.
  tunnelDone_ = false;
  // Posted without wait because the steps do not signal event completion; the end of the tunnel
  // has its own signal.
  if (!PostEvent(IMAP_TunnelStep, t, false, false)) {
    delete t;
    return 0;
  }
  WaitForTunnelDone();
  if (t->fromLineSeen) senderLineSeen_ = true;
  if (serverState_.Sender() && !t->senderPattern) serverState_.FreeSender();
  int32_t moved = maxBytes - t->bytesLeft;
  delete t;
  snprintf(detail, sizeof detail, "Bytes read so far: %" PRId32, moved);
  IMAP_Trace(this, "TUNNEL", "Closing Tunnel", detail);
  return moved;
}

// ---- Handlers (main thread) -------------------------------------------------

namespace {

// A plain connection always uses 143. A secure one uses the preference, and 993 when that is unset
// or 0.
int ConnectPort(TSkeinwalkImapConnection* c) {
  if (!c->IsSecure()) return 143;
  int32_t port = 0;
  PREF_ReadInt("mail.imap.ssl_port", &port);
  return port ? port : 993;
}

// A connect that failed after making a socket: the socket goes.
void DropSocket(TSkeinwalkImapConnection* c, ConnectionEntry* e, int fd) {
  NET_AddOpenConnections(-1);
  FE_UnwatchConnect(e->context, fd);
  FE_UnwatchSocket(e->context, fd);
  bool shut = true;
  PREF_ReadBool("network.socket_shutdown", &shut);
  if (shut) shutdown(fd, SHUT_RDWR);
  SSOCK_Close(fd);
  c->SetSocket(0);
  e->socket = -1;
  e->connectSocket = -1;
}

}  // namespace

// Called directly, not as an event, so it reports through StoreConnectionStatus and signals
// nothing.
void IMAP_BeginConnectStep(TSkeinwalkImapConnection* c) {
  ConnectionEntry* e = c->ActiveEntry();
  if (!e || !e->record) {
    c->StoreConnectionStatus(-1);
    return;
  }
  if (e->context && e->context->ops && e->context->ops->setProgressPercent)
    e->context->ops->setProgressPercent(e->context, -1);
  int fd = -1;
  int result = NET_BeginConnect(e->record->address, e->record->connectHost, "IMAP4", ConnectPort(c), &fd, c->IsSecure(),
                                reinterpret_cast<ConnectAttempt**>(c->ConnectDataSlot()), e->context,
                                &e->record->errorText, e->socksHost, e->socksPort, e->record->connectFlags);
  e->status = result;
  if (fd >= 0) {
    c->SetSocket(fd);
    // Counted as soon as a socket exists, even if the connect has already failed, because
    // DropSocket takes one off again.
    NET_AddOpenConnections(1);
  }
  if (result == kConnected) {
    c->SetNeedGreeting(true);
    e->socket = fd;
    e->connectSocket = -1;
    FE_WatchSocketRead(e->context, fd);
  } else if (result >= 0 && fd >= 0) {
    e->socket = fd;
    e->connectSocket = fd;
    FE_WatchSocketConnect(e->context, fd);
  } else if (result < 0 && fd >= 0) {
    DropSocket(c, e, fd);
  }
  c->StoreConnectionStatus(result);
}

void IMAP_ContinueConnectEvent(void* connection, void*) {
  auto* c = Conn(connection);
  ConnectionEntry* e = EventEntry(c);
  // Stays -1 when the window or its entry is gone, so the waiting thread sees a failed connect.
  int result = -1;
  if (e && e->record) {
    int old = c->Socket();
    int fd = old;
    result = NET_FinishConnect(e->record->address, "IMAP4", ConnectPort(c), &fd,
                               reinterpret_cast<ConnectAttempt**>(c->ConnectDataSlot()), e->context,
                               &e->record->errorText, e->record->connectFlags);
    // NET_FinishConnect can hand back a different descriptor from the one it was given. The entry
    // is updated first, then MP_FollowConnect gets the old one, and the connection is changed only
    // if the number differs.
    e->socket = fd;
    MP_FollowConnect(e, old, result);
    if (fd != old) c->SetSocket(fd > 0 ? fd : 0);
    if (result == kConnected) {
      c->SetNeedGreeting(true);
      e->connectSocket = -1;
      FE_WatchSocketRead(e->context, fd);
    } else if (result < 0 && fd >= 0) {
      DropSocket(c, e, fd);
    }
    e->status = result;
  }
  c->StoreConnectionStatus(result);
  c->SignalEventCompletion();
}

void IMAP_AlertByIdEvent(void* connection, void* messageId) {
  auto* c = Conn(connection);
  ViewContext* context = ContextOf(c);
  const char* text = XP_GetBuiltinString(static_cast<int32_t>(reinterpret_cast<intptr_t>(messageId)));
  // The signal comes after this call returns, so the connection thread stays paused until then.
  if (MayAlert(context) && text) FE_ShowAlertAndWait(context, text);
  c->SignalEventCompletion();
}

void IMAP_AlertTextEvent(void* connection, void* text) {
  auto* c = Conn(connection);
  ViewContext* context = ContextOf(c);
  if (MayAlert(context) && text) FE_ShowAlert(context, static_cast<const char*>(text));
  c->SignalEventCompletion();
}

void IMAP_AlertServerResponseEvent(void* connection, void* line) {
  auto* c = Conn(connection);
  ViewContext* context = ContextOf(c);
  if (MayAlert(context) && line) {
    // Drops the first two words and the line end: "4 NO Mailbox is locked" is shown as "Mailbox is
    // locked". A line with fewer than two spaces keeps all its words.
    std::string rest(static_cast<const char*>(line));
    size_t first = rest.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : rest.find(' ', first + 1);
    if (second != std::string::npos) rest.erase(0, second + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    const char* format = XP_GetBuiltinString(kMsgMailServerCommandFailed);
    std::string text = format ? format : "%s";
    size_t at = text.find("%s");
    // The server's words are put in as plain text and not through a printf call, so percent signs
    // in them are shown as they are.
    if (at != std::string::npos) text.replace(at, 2, rest);
    FE_ShowAlert(context, text.c_str());
  }
  c->SignalEventCompletion();
}

void IMAP_ProgressTextEvent(void* connection, void* text) {
  auto* c = Conn(connection);
  if (ViewContext* context = ContextOf(c)) NET_PostProgressText(context, static_cast<const char*>(text));
  c->SignalEventCompletion();
}

void IMAP_ProgressByIdEvent(void* connection, void* messageId) {
  auto* c = Conn(connection);
  const char* text = XP_GetBuiltinString(static_cast<int32_t>(reinterpret_cast<intptr_t>(messageId)));
  if (ViewContext* context = ContextOf(c)) NET_PostProgressText(context, text ? text : "");
  c->SignalEventCompletion();
}

void IMAP_ProgressByIdWithNameEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  auto* r = static_cast<NamedProgress*>(record);
  const char* format = XP_GetBuiltinString(r->messageId);
  std::string text = format ? format : "%s";
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, r->name);
  if (ViewContext* context = ContextOf(c)) NET_PostProgressText(context, text.c_str());
  // Freed before the signal. The poster must not touch the record once PostEvent has returned
  // true.
  free(r->name);
  delete r;
  c->SignalEventCompletion();
}

void IMAP_PercentProgressEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  auto* r = static_cast<PercentRecord*>(record);
  if (ViewContext* context = ContextOf(c)) {
    if (r->text) NET_PostProgressText(context, r->text);
    if (context->ops && context->ops->setProgressPercent) context->ops->setProgressPercent(context, r->percent);
  }
  free(r->text);
  delete r;
  c->SignalEventCompletion();
}

// The pane's change notice belongs to the mail windows, which have no IMAP
// panes yet; the notice has no receiver until then.
void IMAP_PaneRefreshEvent(void*, void*) {}

void IMAP_PasswordPromptEvent(void* connection, void* user) {
  auto* c = Conn(connection);
  ViewContext* context = ContextOf(c);
  const char* format = XP_GetBuiltinString(kMsgImapPasswordPrompt);
  char prompt[512];
  snprintf(prompt, sizeof prompt, format ? format : "%.100s %.100s", user ? static_cast<const char*>(user) : "",
           c->HostName());
  char* answer =
      context && context->ops && context->ops->askPassword ? context->ops->askPassword(context, prompt) : nullptr;
  // No answer, whether from the prompt or because there is no window to ask in, leaves the stored
  // password as it was.
  if (answer) {
    IMAP_HostInfoSetPassword(c->HostName(), answer);
    memset(answer, 0, strlen(answer));
    free(answer);
  }
  c->SignalEventCompletion();
}

void IMAP_ConvertMailboxNameEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  auto* r = static_cast<ConvertRecord*>(record);
  ViewContext* context = ContextOf(c);
  // Without a window the default charset is used. The CS_AUTO flag is masked off so that a
  // definite charset remains, with Latin-1 if that leaves 0.
  int window = (context ? I18N_WindowCharsetOf(context) : I18N_WindowCharsetOrDefault(nullptr)) & ~CS_AUTO;
  if (window == 0) window = CS_LATIN1;
  int from1 = r->toServer ? window : kCharsetImapUtf7;
  int to2 = r->toServer ? kCharsetImapUtf7 : window;
  unsigned char* middle = nullptr;
  // Converts in two steps with UTF-8 in the middle. For a Latin-1 window and a name going to the
  // server, that is Latin-1 to UTF-8, then UTF-8 to kCharsetImapUtf7. If either step fails, result
  // stays null and the poster returns null.
  int32_t n = I18N_ConvertCopy(from1, CS_UTF8, reinterpret_cast<const unsigned char*>(r->name),
                               static_cast<int32_t>(strlen(r->name)), &middle);
  if (n >= 0 && middle) {
    unsigned char* out = nullptr;
    int32_t m = I18N_ConvertCopy(CS_UTF8, to2, middle, n, &out);
    if (m >= 0 && out) {
      // Copied into a malloc'd buffer with room for a terminator, since the converter's output is
      // handled by length: 5 converted bytes take 6 here.
      r->result = static_cast<char*>(malloc(static_cast<size_t>(m) + 1));
      if (r->result) {
        memcpy(r->result, out, static_cast<size_t>(m));
        r->result[m] = '\0';
      }
    }
    free(out);
  }
  free(middle);
  c->SignalEventCompletion();
}

void IMAP_InlineAttachmentsPrefEvent(void* connection, void* resultByte) {
  auto* c = Conn(connection);
  bool value = false;
  PREF_ReadBool("mail.inline_attachments", &value);
  *static_cast<uint8_t*>(resultByte) = value ? 1 : 0;
  c->SignalEventCompletion();
}

void IMAP_SecurityStatusEvent(void* connection, void*) {
  auto* c = Conn(connection);
  ConnectionEntry* entry = EventEntry(c);
  if (entry && entry->record) {
    // What the socket's secure layer says now (0 for a plain socket).
    int level = 0;
    if (SSOCK_GetSecurityStatus(c->Socket(), &level, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) level = 0;
    entry->record->securityStatus = level;
  }
  c->SignalEventCompletion();
}

void TSkeinwalkImapConnection::RefreshSecurityStatus() { PostEvent(IMAP_SecurityStatusEvent, nullptr, true, true); }

void IMAP_StartUploadEvent(void* connection, void*) {
  auto* c = Conn(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* entry = EventEntry(c);
  if (lib && lib->startUpload) {
    // Returns without a signal. The connection thread is waiting for the upload, and
    // IMAP_UploadDoneCallback ends that wait with the connection passed here.
    lib->startUpload(entry ? entry->context : nullptr, c->Socket(), IMAP_UploadDoneCallback, c);
    return;
  }
  // Nothing writes the literal: the server would wait for it forever, so
  // the connection cannot go on.
  c->StoreConnectionStatus(-1);
  c->ServerState().SetDisconnectedState();
  c->SignalUploadDone();
}

void IMAP_UploadDoneCallback(void* connection) { Conn(connection)->SignalUploadDone(); }

// Waits on the upload's own signal, not on event completion, since the literal may still be going
// out after the handler has returned. If the event could not be queued there is nothing to wait
// for.
void TSkeinwalkImapConnection::UploadThroughMainThread() {
  if (PostEvent(IMAP_StartUploadEvent, nullptr, true, false)) WaitForUploadDone();
}

void IMAP_CommitNamespacesEvent(void* connection, void* host) {
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* entry = EventEntry(Conn(connection));
  // The root is null without a mail library or a live entry; the namespaces are committed all the
  // same.
  void* root = lib && lib->mailRoot && entry ? lib->mailRoot(entry->context) : nullptr;
  IMAP_HostInfoCommitServerNamespaces(static_cast<const char*>(host), root);
  Conn(connection)->SignalEventCompletion();
}

// Opens the stream the message text will go to, trying the folder sink first and the normal
// converter second. It owns the record and frees it with its parts on every path. If neither gives
// a stream, the connection is marked as failed and disconnected.
void IMAP_BeginDownloadStreamEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  auto* r = static_cast<ImapStreamOpenRecord*>(record);
  IMAP_Trace(c, "STREAM", nullptr, "Begin Message Download Stream Event");
  NetStream* stream = nullptr;
  ConnectionEntry* entry = EventEntry(c);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  // Reset first, because an earlier message on this connection may have gone to a folder, and
  // WriteSome chooses its putBlock arguments by this flag.
  c->SetDownloadToFolder(false);
  // A window that copies into a folder takes the text through the
  // folder's sink; a load of format 79 never does.
  if (entry && entry->record && lib && lib->folderDownloadSink && entry->format != 79) {
    stream = lib->folderDownloadSink(entry->context, entry->record, r->size, r->contentType, IMAP_ContentState(c) != 0,
                                     r->mailboxSpec);
    c->SetDownloadToFolder(stream != nullptr);
  }
  if (!stream && entry && entry->record) {
    if (entry->format == FO_PRESENT || entry->format == 65) IMAP_InstallPartHooks(entry);
    entry->record->contentLength = static_cast<int32_t>(r->size);
    free(entry->record->contentType);
    // Copied, because the record's own string is freed below while the load goes on using this
    // one.
    entry->record->contentType = r->contentType ? strdup(r->contentType) : nullptr;
    stream = NET_ConverterStreamFor(entry->format, entry->record, entry->context);
  }
  if (!stream) {
    c->StoreConnectionStatus(-1);
    c->ServerState().SetDisconnectedState();
  } else {
    c->SetDownloadStream(stream);
  }
  free(r->contentType);
  IMAP_FreeMailboxSpec(r->mailboxSpec);
  delete r;
  c->SignalEventCompletion();
}

// The record belongs to the poster, though its text is shifted in place as it is written.
// Completion is signalled only when all of it is out, so a slow stream holds back a waiting
// connection thread.
void IMAP_WriteDownloadTextEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  if (WriteSome(c, static_cast<TLineDownloadCache::Record*>(record), IMAP_WriteDownloadTextEvent))
    c->SignalEventCompletion();
}

// As above, but the record was handed over: it is freed here once all of its text is written, and
// until then the requeued event carries it.
void IMAP_WriteOwnedDownloadTextEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  auto* r = static_cast<TLineDownloadCache::Record*>(record);
  if (WriteSome(c, r, IMAP_WriteOwnedDownloadTextEvent)) {
    free(r->text);
    delete r;
    c->SignalEventCompletion();
  }
}

// Finishes the stream, or aborts it after a pseudo-interrupt, then frees it. The connection's
// pointer is cleared first, so a later write or abort event finds no stream. Completion is not
// signalled, so it must not be posted with wait.
void IMAP_NormalEndDownloadEvent(void* connection, void*) {
  auto* c = Conn(connection);
  IMAP_Trace(c, "STREAM", nullptr, "Normal End Message Download Stream Event");
  if (NetStream* stream = c->DownloadStream()) {
    if (c->PseudoInterrupted()) {
      IMAP_Trace(c, "STREAM", nullptr, "aborted in normal end msg write stream");
      if (stream->abort) stream->abort(stream->data, -1);
    } else if (stream->complete) {
      stream->complete(stream->data);
    }
    c->SetDownloadStream(nullptr);
    free(stream);
  }
}

void IMAP_AbortDownloadEvent(void* connection, void*) {
  auto* c = Conn(connection);
  IMAP_Trace(c, "STREAM", nullptr, "Abort Message Download Stream Event");
  if (NetStream* stream = c->DownloadStream()) {
    if (stream->abort) stream->abort(stream->data, -1);
    c->SetDownloadStream(nullptr);
    free(stream);
  }
}

// Text written from inside the tunnel. The record is freed but nothing is signalled, as the
// connection thread waits for the end of the tunnel and not for single lines.
void IMAP_TunnelWriteEvent(void* connection, void* record) {
  auto* c = Conn(connection);
  auto* r = static_cast<TLineDownloadCache::Record*>(record);
  if (WriteSome(c, r, IMAP_TunnelWriteEvent)) {
    free(r->text);
    delete r;
  }
}

// Moves at most one line per run and queues itself for the next, so other main-thread work gets
// its turn between lines. It ends by signalling the tunnel's end, after which the record must not
// be touched.
void IMAP_TunnelStep(void* connection, void* tunnel) {
  auto* c = Conn(connection);
  auto* t = static_cast<TunnelRecord*>(tunnel);
  // The tail of the literal is left to the connection thread, which can stop at the exact byte;
  // this step reads whole lines and could run past the end.
  if (t->bytesLeft <= 150) {
    char text[80];
    snprintf(text, sizeof text, "Leaving Vellumo Thread with leftover size %" PRId32, t->bytesLeft);
    IMAP_Trace(c, "TUNNEL", nullptr, text);
    c->SignalTunnelDone();
    return;
  }
  char* line = nullptr;
  bool pause = true;
  int r = NET_BufferedReadLine(t->socket, &line, t->bufferRef, t->sizeRef, &pause);
  // Nothing to read yet: the same step is queued again with its record unchanged.
  if (r < 0 && (-r == EAGAIN || -r == EWOULDBLOCK)) {
    Push(c, IMAP_TunnelStep, t, false);
    return;
  }
  if (r < 1 && !line) {
    if (r <= 0) {
      c->SignalTunnelDone();
      return;
    }
    Push(c, IMAP_TunnelStep, t, false);
    return;
  }
  // Bytes arrived but no complete line; they stay in the shared buffer until a later step
  // completes it.
  if (!line) {
    Push(c, IMAP_TunnelStep, t, false);
    return;
  }
  std::string text(line);
  // The reader returns the line without its CR LF, so 2 is added to count what the server sent: an
  // 11-character line costs 13.
  int32_t cost = static_cast<int32_t>(text.size()) + 2;
  // A line that would use up the count exactly is not moved either. With 160 bytes left, a line
  // costing 158 goes through and leaves 2, while one costing 160 is put back.
  if (t->bytesLeft - cost > 0) {
    t->bytesLeft -= cost;
    text += '\n';
    // Queued before the line is written on purpose. If the stream takes only part of the line,
    // WriteSome pushes the rest in front of this step, so the line is finished before the next is
    // read.
    Push(c, IMAP_TunnelStep, t, false);
    // Only the first From line is examined. When it contains the sender pattern, a status header
    // is added right after it. The added text is not charged to bytesLeft, which counts only bytes
    // from the server.
    if (t->senderPattern && *t->senderPattern && !t->fromLineSeen && text.compare(0, 6, "From: ") == 0) {
      t->fromLineSeen = true;
      if (text.find(t->senderPattern) != std::string::npos) text += "X-Vellumo-Status: 0201\n";
      t->senderPattern = nullptr;
    }
    auto* record = new (std::nothrow) TLineDownloadCache::Record{strdup(text.c_str()), c->ServerState().CurrentUid()};
    if (record && record->text) {
      // The uid saved when the tunnel was opened replaces the one read just now, so all lines of a
      // tunnel carry the same uid.
      record->uid = t->uid;
      IMAP_TunnelWriteEvent(c, record);
    } else {
      if (record) free(record->text);
      delete record;
      c->ReportOutOfMemory();
    }
    return;
  }
  // The line reaches the literal's end: back to the reader for the
  // connection thread, line end restored.
  std::string back = text + "\r\n";
  int32_t count = *t->sizeRef;
  char* grown = static_cast<char*>(realloc(*t->bufferRef, static_cast<size_t>(count) + back.size() + 1));
  if (grown) {
    // Makes room at the front and puts the line before the unread bytes, so the connection thread
    // reads it next. With 40 bytes held and a 20-byte line, the buffer then holds 60. bytesLeft
    // was not reduced for this line, so StartTunnel does not count it as moved.
    memmove(grown + back.size(), grown, static_cast<size_t>(count));
    memcpy(grown, back.data(), back.size());
    *t->bufferRef = grown;
    *t->sizeRef = count + static_cast<int32_t>(back.size());
  }
  char msg[80];
  snprintf(msg, sizeof msg, "Leaving Vellumo Thread after reading too much: %" PRId32, t->bytesLeft);
  IMAP_Trace(c, "TUNNEL", nullptr, msg);
  c->SignalTunnelDone();
}
