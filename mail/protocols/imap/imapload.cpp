// The IMAP module's main-thread side: each "IMAP://" load gets a cached or
// new connection (or waits for the one working on its mailbox), the service
// routine runs at most two of the connection's events per call and wakes
// its thread when the socket is readable, and the end of a load either
// offers the connection to the mail library's cache or logs it out. The
// connection thread only ever sees the load through its active entry.
#include "mail/protocols/imap/imapload.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphooks.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapurl.h"
#include "mail/protocols/imapmonitors.h"
#include "mail/protocols/mpservices.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netmessages.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"

namespace {

// The table is kept by pointer, so whoever installs it must keep it alive. It is null until one is
// installed, and its slots may be null too, which is why calls through it test both first.
const ImapMailLibrary* gLib = nullptr;
ImapPrefs gPrefs;
// False makes the next NET_IMAP4Load read the preferences again. IMAP_ForgetPrefs clears it and
// puts the built-in defaults back, so changed preferences take effect on the load after that.
bool gPrefsRead = false;
RtTime gLastListTime = 0;
// Read and written only while "inbox-data-safe-monitor" is held.
int32_t gInboxWrites = 0;
// One count for the loads of all windows together. RaiseBusy and LowerBusy must stay paired, or
// the busy display ends too early or never.
int32_t gNetBusyLoadCount = 0;
// This and the flag below are atomic, so they can be read and set from different threads without a
// monitor.
std::atomic<int32_t> gNewMailState{2};
std::atomic<bool> gPreauth{false};
// The connection of each window's current IMAP load.
std::map<ViewContext*, TSkeinwalkImapConnection*>& Current() {
  // Allocated once and never destroyed, so it stays usable while static objects are torn down at
  // exit. The list of parked loads is built the same way.
  static auto* map = new std::map<ViewContext*, TSkeinwalkImapConnection*>;
  return *map;
}

// Loads whose thread waits for the main thread alone: polls pass them over
// until the hand-off comes (IMAP_UnparkLoads).
std::vector<ConnectionEntry*>& Parked() {
  static auto* list = new std::vector<ConnectionEntry*>;
  return *list;
}

// Harmless for an entry that is not parked: nothing is erased and the flag is already 0. An entry
// must leave the list before it goes away, because IMAP_UnparkLoads dereferences what it finds
// there.
void Unpark(ConnectionEntry* e) {
  auto& list = Parked();
  list.erase(std::remove(list.begin(), list.end(), e), list.end());
  e->parked = 0;
}

constexpr int32_t kOutOfMemory = -207;
constexpr int32_t kInterrupted = -201;
// Id of a built-in message, used as a format that takes the mailbox name.
constexpr int32_t kWaitingForFolder = 15452;

// The format may use one %s at most, since a single text is passed. A null text prints as empty,
// and a line over 1023 characters is cut.
void Trace(const char* format, const char* text) {
  char line[1024];
  snprintf(line, sizeof line, format, text ? text : "");
  IMAP_Trace(nullptr, "URL", nullptr, line);
}

// A preference that can't be read leaves the slot alone, so the default already in ImapPrefs
// stands. The trace shows the value in effect, whichever source it came from.
void ReadBool(const char* name, bool* slot) {
  bool v;
  if (PREF_ReadBool(name, &v) == 0) *slot = v;
  char line[160];
  snprintf(line, sizeof line, "PREFS: %s = %s", name, *slot ? "TRUE" : "FALSE");
  // The finished line goes in as an argument and not as the format, so a percent sign in it is
  // printed as it is.
  Trace("%s", line);
}

void ReadInt(const char* name, int32_t* slot) {
  int32_t v;
  if (PREF_ReadInt(name, &v) == 0) *slot = v;
  char line[160];
  snprintf(line, sizeof line, "PREFS: %s = %ld", name, static_cast<long>(*slot));
  Trace("%s", line);
}

void TakePrefs() {
  ImapPrefs& p = gPrefs;
  ReadBool("mail.imap.cache_fetch_responses", &p.cacheFetchResponses);
  ReadBool("mail.imap.allow_multiple_folder_connections", &p.allowMultipleFolderConnections);
  ReadInt("mail.imap.expunge_threshold", &p.expungeThreshold);
  ReadBool("mail.imap.auto_subscribe", &p.autoSubscribe);
  ReadBool("mail.imap.auto_unsubscribe", &p.autoUnsubscribe);
  ReadBool("mail.imap.auto_subscribe_on_open", &p.autoSubscribeOnOpen);
  ReadBool("mail.imap.new_mail_get_headers", &p.newMailGetHeaders);
  ReadBool("mail.imap.fetch_by_chunks", &p.fetchByChunks);
  ReadInt("mail.imap.chunk_fast", &p.chunkFast);
  ReadInt("mail.imap.chunk_ideal", &p.chunkIdeal);
  ReadInt("mail.imap.chunk_add", &p.chunkAdd);
  ReadInt("mail.imap.chunk_size", &p.chunkSize);
  ReadInt("mail.imap.min_chunk_size_threshold", &p.minChunkSizeThreshold);
  ReadInt("mail.imap.max_chunk_size", &p.maxChunkSize);
  ReadBool("mail.imap.mime_parts_on_demand", &p.mimePartsOnDemand);
  ReadInt("mail.imap.mime_parts_on_demand_threshold", &p.mimePartsOnDemandThreshold);
  ReadInt("mail.imap.mime_parts_on_demand_max_depth", &p.mimePartsOnDemandMaxDepth);
  ReadBool("mail.imap.optimize_header_dl", &p.optimizeHeaderDl);
  ReadBool("mail.imap.io_tunnelling", &p.ioTunnelling);
  ReadInt("mail.imap.tunnelling_threshold", &p.tunnellingThreshold);
  ReadBool("mail.imap.hide_unused_namespaces", &p.hideUnusedNamespaces);
  ReadBool("mail.imap.hide_other_users", &p.hideOtherUsers);
  ReadInt("mail.imap.noop_check_count", &p.noopCheckCount);
  // The tunnelling settings are pushed out here and not looked up later, so this has to follow the
  // reads that fill them.
  IMAP_SetTunnelling(p.ioTunnelling, p.tunnellingThreshold);
  gPrefsRead = true;
}

// Looked up by name on each use. The result is null before IMAP_ModuleStart and after
// IMAP_ModuleStop, and callers have to handle that.
RtMonitor* InboxMonitor() { return PR_MonitorFind("inbox-data-safe-monitor"); }

void RaiseBusy(ViewContext* context) {
  ++gNetBusyLoadCount;
  if (context && context->ops && context->ops->raiseNetBusy) context->ops->raiseNetBusy(context);
}

void LowerBusy(ViewContext* context) {
  // A lowering without a matching raise is ignored, so the count can't go negative. With two loads
  // counted, the first call takes it from 2 to 1 silently and the second reaches 0 and tells the
  // front end.
  if (gNetBusyLoadCount <= 0) return;
  if (--gNetBusyLoadCount == 0 && context && context->ops && context->ops->lowerNetBusy)
    context->ops->lowerNetBusy(context);
}

void* MailRootOf(ViewContext* context) { return gLib && gLib->mailRoot ? gLib->mailRoot(context) : nullptr; }

// Only a select can be a new-mail check. It counts as one in a VC_Biff window, or when the mail
// library says the window is making such a check.
bool IsNewMailCheck(ConnectionEntry* e, const TIMAPUrl& url) {
  if (url.Action() != kImapSelect) return false;
  if (e->context && e->context->type == VC_Biff) return true;
  return gLib && gLib->isNewMailCheckContext && gLib->isNewMailCheckContext(e->context);
}

// The mailbox a URL works on, in the form the busy check compares.
std::string TargetMailbox(const TIMAPUrl& url) {
  // Empty for a URL that needs no selected mailbox, apart from an append from a file, which still
  // has a target. An empty name never counts as busy in IMAP_MailboxBusy and is handed to the
  // connection cache as null.
  if (!url.SelectedState() && url.Action() != kImapAppendFromFile) return "";
  char* box = url.ServerSourceMailbox();
  std::string out = box ? box : "";
  free(box);
  return out;
}

// The states passed here are 1 when a connection takes the load, 2 when a stored copy is played
// and 0 when the load ends. The mailbox text is freed right after the call.
void SetFolderLoadState(ViewContext* context, const TIMAPUrl& url, int32_t state) {
  if (!gLib || !gLib->setFolderLoadState) return;
  char* box = url.SourceMailboxCopy();
  gLib->setFolderLoadState(context, url.Host(), box, state);
  free(box);
}

void TellLoadEnded(ConnectionEntry* e) {
  if (gLib && gLib->loadEnded)
    gLib->loadEnded(e->context, e->record ? e->record->address : nullptr, NET_OtherLoadsInWindow(e));
}

void ForgetCurrent(ViewContext* context) { Current().erase(context); }

ImapConnectionData* DataOf(ConnectionEntry* e) { return static_cast<ImapConnectionData*>(e->protocolData); }

// Setting the pointer to null marks the load as finished: NET_ProcessIMAP4 then returns -1, and
// callers that test protocolData don't free twice. An offline message or stream is not released
// here, so it has to be closed before this call.
void FreeData(ConnectionEntry* e) {
  IMAP_DropPartHooks(e->record);
  free(e->protocolData);
  e->protocolData = nullptr;
}

// Shows the text of a built-in message.
void AlertById(ViewContext* context, int32_t id) {
  // Windows of type VC_Biff get no alert, so a background check fails quietly.
  const char* text = XP_GetBuiltinString(id);
  if (context && context->type != VC_Biff && text) FE_ShowAlert(context, text);
}

// Finds the connection for a load and runs its first step. It returns -1 when the load is refused,
// 100 when it must wait for a busy mailbox, and otherwise what NET_ProcessIMAP4 returns.
// NET_IMAP4Load passes showBusy true; the retries of a waiting load pass false, because its busy
// count was raised when it began to wait.
int ChooseConnection(ConnectionEntry* e, void* mailRoot, bool showBusy) {
  TIMAPUrl url(e->record->address, e->record->internalLoad);
  std::string mailbox = TargetMailbox(url);
  const char* host = url.Host() ? url.Host() : "";
  bool busy = false;
  TSkeinwalkImapConnection* c = nullptr;
  bool newMailCheck = IsNewMailCheck(e, url);
  // Without a mail root neither the busy check nor the cache is consulted, so such a load goes on
  // to a new connection.
  if (mailRoot) {
    busy = IMAP_MailboxBusy(host, mailbox.c_str());
    if (!busy && gLib && gLib->takeCachedConnection)
      c = gLib->takeCachedConnection(mailRoot, host, mailbox.empty() ? nullptr : mailbox.c_str());
    // With a mail root, a new-mail check runs only on a cached connection. It neither waits for a
    // busy mailbox nor opens a connection, and the refusal shows no alert.
    if (!c && newMailCheck) {
      Trace("URL: Biff blocking on active connection %s", e->record->address);
      return -1;
    }
  }
  if (c) {
    if (url.Action() == kImapSelect || url.Action() == kImapDeleteAllMsgs) c->SetReselectNoopPending(true);
    // State 2 means a mailbox is selected. A URL that works without one does not reuse such a
    // connection: the connection is told to end and a new one is made below.
    if (c->ServerState().ImapState() == 2 && !url.SelectedState() && url.Action() != kImapAppendFromFile) {
      c->TellThreadToDie(true);
      c = nullptr;
    }
  }
  // busy is set only when the mail root was there to ask, and the preference for several
  // connections per folder turns the waiting off.
  if (!c && !gPrefs.allowMultipleFolderConnections && busy) {
    Trace("URL: Blocking on active connection %s", e->record->address);
    const char* format = XP_GetBuiltinString(kWaitingForFolder);
    char text[512];
    snprintf(text, sizeof text, format ? format : "%s", mailbox.c_str());
    if (e->context) NET_PostProgressText(e->context, text);
    // No socket exists yet. The 1 is a placeholder, and serviceAlways keeps the main loop calling
    // NET_ProcessIMAP4, which finds no connection in the load's data and comes back here to try
    // again.
    e->serviceAlways = 1;
    e->socket = 1;
    if (showBusy) RaiseBusy(e->context);
    return 100;
  }
  bool fresh = false;
  if (!c) {
    bool secure = IMAP_HostIsSecure(host);
    // A new-mail check never opens a secure connection of its own.
    if (secure && newMailCheck) return -1;
    c = secure ? IMAP_NewSecureConnection(host) : IMAP_NewConnection(host);
    if (!c) {
      AlertById(e->context, kOutOfMemory);
      return -1;
    }
    fresh = true;
    SetFolderLoadState(e->context, url, 1);
    IMAP_HostInfoSetDeleteIsMoveToTrash(host, IMAP_HostInfoDeleteIsMoveToTrash(host));
    c->SetSubscriptionSettings(gPrefs.autoSubscribe, gPrefs.autoUnsubscribe, gPrefs.autoSubscribeOnOpen);
    c->SetFetchPreferences(gPrefs.newMailGetHeaders, gPrefs.chunkFast, gPrefs.chunkIdeal, gPrefs.chunkAdd,
                           gPrefs.chunkSize, gPrefs.minChunkSizeThreshold, gPrefs.fetchByChunks, gPrefs.maxChunkSize);
    // The load's data gets the connection only after its thread has started. When the start fails
    // the connection can be deleted with no pointer to it left behind.
    if (!IMAP_StartConnectionThread(c)) {
      delete c;
      AlertById(e->context, kOutOfMemory);
      return -1;
    }
    DataOf(e)->connection = c;
  } else {
    // A cached connection already has an open socket, so the load takes it over: it watches it for
    // reading and counts it as open again. EndLoad took it out of that count when the previous
    // load finished.
    SetFolderLoadState(e->context, url, 1);
    DataOf(e)->connection = c;
    e->socket = c->Socket();
    e->connectSocket = -1;
    e->serviceAlways = 0;
    NET_AddOpenConnections(1);
    FE_WatchSocketRead(e->context, e->socket);
    if (e->context && e->context->ops && e->context->ops->setProgressPercent)
      e->context->ops->setProgressPercent(e->context, -1);
  }
  // Undoes the polling that a load set up while it waited for its mailbox.
  if (fresh) e->serviceAlways = 0;
  // These flags are set before the entry is handed over, so an interrupt mark left from the
  // connection's previous load can't apply to this one.
  c->SetPseudoInterrupted(false);
  c->SetInUse(true);
  PR_ThreadYield();
  c->AssignActiveEntry(e, fresh);
  if (showBusy) RaiseBusy(e->context);
  // Set even when showBusy is false: the raise made when the load began to wait now belongs to the
  // connection, and whoever clears this flag must also lower the count.
  c->SetBusyCounted(true);
  Current()[e->context] = c;
  return NET_ProcessIMAP4(e);
}

// The end of a load on a connection: cached or logged out.
int EndLoad(ConnectionEntry* e, TSkeinwalkImapConnection* c, int status) {
  // The load's data is about to be freed and its entry may go afterwards, so neither the parked
  // list nor the window map may keep naming this load.
  Unpark(e);
  ForgetCurrent(e->context);
  bool counted = c->BusyCounted();
  // Events still queued are run, not dropped, so work the thread posted before its end is not
  // lost. They need the load's data, so this comes before FreeData.
  while (TImapFEEvent* ev = c->EventQueue()->TakeFirstEvent()) {
    ev->Run();
    delete ev;
  }
  // The entry goes with the load: a connection kept for the next one posts
  // nothing into it before that one comes.
  c->EventQueue()->ForgetEntry();
  c->SignalEventQueueEmpty();
  char* address = e->record && e->record->address ? strdup(e->record->address) : nullptr;
  TIMAPUrl url(address ? address : "", e->record && e->record->internalLoad);
  SetFolderLoadState(e->context, url, 0);
  FreeData(e);
  bool willEnd = true;
  void* root = MailRootOf(e->context);
  // True only when the entry holds the connection's own socket. A placeholder left from waiting is
  // handled in the other branch, where there is nothing to close.
  if (e->socket > 0 && e->socket == c->Socket()) {
    FE_UnwatchSocket(e->context, e->socket);
    FE_UnwatchConnect(e->context, e->socket);
    // The count covers sockets used by a load, so it drops here even if the connection is kept in
    // the cache.
    NET_AddOpenConnections(-1);
    int32_t state = c->ServerState().ImapState();
    bool connected = c->ServerState().IsConnected();
    bool syntaxError = c->ServerState().SyntaxErrorFound();
    // Only a connection that is still connected, is in state 1 or 2 and has seen no syntax error
    // is offered. The selected mailbox is passed for state 2 alone. If the library accepts, the
    // socket stays open and the thread lives on; otherwise the logout below follows.
    if (root && (state == 1 || state == 2) && connected && !syntaxError && gLib && gLib->offerConnection) {
      const char* selected = c->ServerState().SelectedMailbox();
      if (gLib->offerConnection(root, c->HostName(), state == 2 ? selected : nullptr, c)) {
        c->SetInUse(false);
        willEnd = false;
      }
    }
    if (willEnd) {
      static const char kLogout[] = "xxxx logout\r\n";
      int fd = c->Socket();
      // The logout is sent without waiting for the server's answer, because the socket is closed a
      // few lines further on.
      NET_SendAll(fd, kLogout, static_cast<int32_t>(strlen(kLogout)));
      IMAP_Trace(c, "NET", "WR", kLogout);
      IMAP_Trace(c, "CONTROL", nullptr, "Logged out from NET_ProcessIMAP4");
      if (!root) IMAP_Trace(c, "CONTROL", nullptr, "Note: No MSG_Master.");
      if (!connected) IMAP_Trace(c, "CONTROL", nullptr, "Note: Connected() is FALSE.");
      if (syntaxError) IMAP_Trace(c, "CONTROL", nullptr, "Note: Syntax Error.");
      if (state == 0) IMAP_Trace(c, "CONTROL", nullptr, "Note: Non-authenticated state.");
      if (!connected && url.Action() == kImapSelect) TellLoadEnded(e);
      // The connection forgets the descriptor before it is closed. After the close the system may
      // give the same number to another file or socket.
      c->SetSocket(0);
      shutdown(fd, SHUT_RDWR);
      close(fd);
    }
    e->socket = 0;
  } else if (e->socket > 0 && e->serviceAlways) {
    e->socket = 0;
  }
  if (counted) {
    LowerBusy(e->context);
    c->SetBusyCounted(false);
  }
  TellLoadEnded(e);
  // The request to end comes after the last use of the connection in this function. A connection
  // the cache accepted is skipped.
  if (willEnd) c->TellThreadToDie(true);
  free(address);
  return status;
}

}  // namespace

void IMAP_SetMailLibrary(const ImapMailLibrary* table) { gLib = table; }
const ImapMailLibrary* IMAP_MailLibrary() { return gLib; }
const ImapPrefs& IMAP_Prefs() { return gPrefs; }
void IMAP_ForgetPrefs() {
  gPrefs = ImapPrefs{};
  gPrefsRead = false;
}

int32_t IMAP_NewMailState() { return gNewMailState.load(); }
void IMAP_SetNewMailState(int32_t state) { gNewMailState.store(state); }
bool IMAP_GreetedWithPreauth() { return gPreauth.load(); }
void IMAP_SetGreetedWithPreauth(bool flag) { gPreauth.store(flag); }

void IMAP_LastListTime(RtTime* out) {
  if (out) *out = gLastListTime;
}
void IMAP_SetLastListTime(RtTime when) { gLastListTime = when; }

void IMAP_ForgetAllHosts() {
  // 2 is also the value the state starts with, so forgetting the hosts puts it back to its value
  // at startup.
  IMAP_SetNewMailState(2);
  IMAP_HostInfoDestroyAll();
}

void IMAP_EndConnection(TSkeinwalkImapConnection* connection) {
  if (connection) connection->TellThreadToDie(true);
}

TSkeinwalkImapConnection* IMAP_CurrentConnectionOf(ViewContext* context) {
  auto it = Current().find(context);
  return it == Current().end() ? nullptr : it->second;
}

// Only marks the connection of the window's current load; the load itself is not ended here. The
// answer tells whether there was a connection to mark, and ChooseConnection clears the mark for
// the next load.
bool IMAP_PseudoInterruptContext(ViewContext* context) {
  TSkeinwalkImapConnection* c = IMAP_CurrentConnectionOf(context);
  if (c) c->SetPseudoInterrupted(true);
  return c != nullptr;
}

// The monitor is held only while the count changes, not for the guard's lifetime. Writers
// therefore don't exclude each other; the count only tells others that a write is going on.
IMAP_InboxWriteGuard::IMAP_InboxWriteGuard(bool counts) : counts_(counts) {
  RtMonitor* m = InboxMonitor();
  if (!counts_ || !m) {
    // Without a monitor nothing was added, so the destructor must not subtract.
    counts_ = false;
    return;
  }
  PR_MonitorEnter(m);
  ++gInboxWrites;
  PR_MonitorExit(m);
}

IMAP_InboxWriteGuard::~IMAP_InboxWriteGuard() {
  RtMonitor* m = InboxMonitor();
  if (!counts_ || !m) return;
  PR_MonitorEnter(m);
  --gInboxWrites;
  PR_MonitorExit(m);
}

int32_t IMAP_InboxWritesInProgress() {
  RtMonitor* m = InboxMonitor();
  if (!m) return 0;
  PR_MonitorEnter(m);
  int32_t n = gInboxWrites;
  PR_MonitorExit(m);
  return n;
}

void IMAP_ModuleStart() {
  // Monitors that already exist are kept, so a second start does not replace one that is in use.
  for (const char* name : {"inbox-data-safe-monitor", "finding-mailboxes-monitor", "accessing-hostlist-monitor"})
    if (!PR_MonitorFind(name)) PR_MonitorNewNamed(name);
}

void IMAP_ModuleStop() {
  for (const char* name : {"inbox-data-safe-monitor", "finding-mailboxes-monitor"})
    if (RtMonitor* m = PR_MonitorFind(name)) PR_MonitorFree(m);
  // The host list takes "accessing-hostlist-monitor" for its calls, so the list is emptied before
  // that monitor is freed.
  IMAP_HostInfoDestroyAll();
  if (RtMonitor* m = PR_MonitorFind("accessing-hostlist-monitor")) PR_MonitorFree(m);
}

// The mail library's start and stop call these under their old names.
void IMAP_CreateMonitors(ViewContext*) {
  IMAP_ModuleStart();
  // The mail library starts: its operations for IMAP loads go in, unless a
  // table was installed already.
  if (!gLib) IMAP_SetMailLibrary(MSG_ImapMailLibrary());
}
void IMAP_FreeMonitors() { IMAP_ModuleStop(); }

// Compares the mailbox with the one each connection in use on this host is working on. Idle cached
// connections don't count. The host name is compared with case.
bool IMAP_MailboxBusy(const char* host, const char* mailbox) {
  for (TSkeinwalkImapConnection* c : IMAP_LiveConnections()) {
    if (!c->InUse() || !c->HostName() || strcmp(c->HostName(), host ? host : "") != 0) continue;
    std::string working;
    if (TIMAPUrl* url = c->CurrentUrl()) {
      char* box = url->ServerSourceMailbox();
      working = box ? box : "";
      free(box);
    } else if (!c->DeathRequested()) {
      // The connection has no current URL, so the mailbox is taken from the address of its active
      // load. A connection already asked to end is left out, and its mailbox stays empty.
      char* address = c->ActiveUrlText();
      if (address) {
        TIMAPUrl url(address, true);
        char* box = url.ServerSourceMailbox();
        working = box ? box : "";
        free(box);
        free(address);
      }
    }
    // INBOX is matched without regard to case, as IMAP requires, while other names must match
    // exactly: "inbox" and "INBOX" are the same mailbox, "Work" and "work" are two. The test after
    // this keeps two empty names from counting as a match.
    bool same = mailbox && strcasecmp(mailbox, "INBOX") == 0 ? strcasecmp(working.c_str(), mailbox) == 0
                                                             : working == (mailbox ? mailbox : "");
    if (same && !working.empty()) return true;
  }
  return false;
}

// Answers 0 when the connection is null or has no load with data.
int32_t IMAP_ContentState(TSkeinwalkImapConnection* connection) {
  ConnectionEntry* e = connection ? connection->ActiveEntry() : nullptr;
  auto* d = e ? DataOf(e) : nullptr;
  return d ? d->contentState : 0;
}

bool IMAP_HostIsSecure(const char* host) {
  // For a host "imap1" this reads "mail.imap.server.imap1.isSecure". A preference that is missing
  // or can't be read means not secure.
  std::string name = std::string("mail.imap.server.") + (host ? host : "") + ".isSecure";
  bool secure = false;
  return PREF_ReadBool(name.c_str(), &secure) == 0 && secure;
}

void IMAP_SetContentState(TSkeinwalkImapConnection* connection, int32_t value) {
  // The value is dropped once the connection has been asked to end, and also when no load is
  // attached to take it.
  if (!connection || connection->DeathRequested()) return;
  ConnectionEntry* e = connection->ActiveEntry();
  if (auto* d = e ? DataOf(e) : nullptr) d->contentState = value;
}

bool IMAP_AllPartsRequested(TSkeinwalkImapConnection* connection) {
  ConnectionEntry* e = connection ? connection->ActiveEntry() : nullptr;
  auto* d = e ? DataOf(e) : nullptr;
  // 3 is the state NET_IMAP4Load sets for an address ending in "&allparts". With no load, or on a
  // connection asked to end, the answer is true as well, while IMAP_PartsOnDemandAllowed answers
  // false without a load.
  return !d || connection->DeathRequested() || d->contentState == 3;
}

bool IMAP_PartsOnDemandAllowed(TSkeinwalkImapConnection* connection) {
  ConnectionEntry* e = connection ? connection->ActiveEntry() : nullptr;
  auto* d = e ? DataOf(e) : nullptr;
  return d && d->partsOnDemandAllowed;
}

// Prepares a load in order: preferences, URL check, host entry and password, then a stored copy,
// the offline case, or a connection. A negative result means the load is over and its data has
// been freed; with 0 or more, NET_ProcessIMAP4 carries it on.
int NET_IMAP4Load(ConnectionEntry* e) {
  Trace("URL: Loading %s", e->record ? e->record->address : "");
  void* root = MailRootOf(e->context);
  if (!gPrefsRead) TakePrefs();
  // The window's previous connection is forgotten first, so a pseudo-interrupt during this load
  // can't mark a connection the window no longer uses.
  ForgetCurrent(e->context);
  const char* address = e->record && e->record->address ? e->record->address : "";
  // These two addresses need no server work. They end at once, before any data is allocated.
  if (strcmp(address, "Mailbox://?filteringcomplete") == 0 || strcmp(address, "Mailbox://?onoffsynchcomplete") == 0)
    return -1;
  TIMAPUrl url(address, e->record->internalLoad);
  if (!url.IsValid()) {
    const char* text = "Invalid IMAP4 url";
    if (e->context && e->context->type != VC_Biff) FE_ShowAlert(e->context, text);
    e->status = -1;
    return -1;
  }
  const char* host = url.Host() ? url.Host() : "";
  IMAP_HostInfoAdd(host);
  char* known = IMAP_HostInfoPassword(host);
  // The mail library's saved password is asked for only when this run has none for the host. An
  // empty saved password is not stored, so the host still counts as having none.
  if (!known && root && gLib && gLib->hostSavedPassword) {
    char* saved = gLib->hostSavedPassword(root, host);
    if (saved && *saved) IMAP_HostInfoSetPassword(host, saved);
    if (saved) {
      memset(saved, 0, strlen(saved));
      free(saved);
    }
    known = IMAP_HostInfoPassword(host);
  }
  // Only whether a password exists matters from here on, so the copy is cleared and freed straight
  // away.
  bool havePassword = known != nullptr;
  if (known) {
    memset(known, 0, strlen(known));
    free(known);
  }
  // Without a password, a new-mail check on a host that is not secure stops here. On a secure host
  // it goes on, and ChooseConnection gives it a cached connection or refuses it.
  if (IsNewMailCheck(e, url) && !IMAP_HostIsSecure(host) && !havePassword) return -1;
  bool namesPart = strstr(address, "&part=") != nullptr;
  // Bit 64 of the format survives only for a fetch with response caching switched on and no
  // "&part=" in the address. In other cases it is cleared and the remaining bits stay, so 65 would
  // become 1.
  if (!(gPrefs.cacheFetchResponses && url.Action() == kImapFetch && !namesPart)) e->format &= ~64;
  // Zeroed memory matters: a null connection means the load still has to get one, and a null
  // offlineMessage means no stored copy is being played.
  auto* data = static_cast<ImapConnectionData*>(calloc(1, sizeof(ImapConnectionData)));
  if (!data) {
    AlertById(e->context, kOutOfMemory);
    return -1;
  }
  size_t length = strlen(address);
  // The suffix is nine characters long and is cut from the record's own address, so code that
  // parses the address later doesn't see it. An address ending in "5&allparts" then ends in "5",
  // and the request lives on as contentState 3.
  if (length >= 9 && strcasecmp(address + length - 9, "&allparts") == 0) {
    e->record->address[length - 9] = '\0';
    data->contentState = 3;
  }
  // Only a message shown in a window can offer its parts on demand; a
  // save, a copy or a print needs every byte.
  data->partsOnDemandAllowed = (e->format & ~64) == FO_PRESENT;
  e->protocolData = data;
  bool offline = gLib && gLib->workingOffline && gLib->workingOffline();
  if (url.Action() == kImapFetch && url.IdsAreUids() && gLib && gLib->openOfflineMessage) {
    char* ids = url.MessageIdsCopy();
    char* box = url.SourceMailboxCopy();
    uint32_t uid = ids ? static_cast<uint32_t>(strtoul(ids, nullptr, 10)) : 0;
    uint32_t flags = gLib->offlineFlags ? gLib->offlineFlags(e->context, host, box, uid) : 0;
    // While online, a stored copy is used only for a single message id whose flags have bit 128.
    // Id texts such as "12,15" or "12:20" go to the server.
    bool single = ids && !strpbrk(ids, ",:");
    if (((flags & 128) && single) || offline)
      data->offlineMessage = gLib->openOfflineMessage(e->context, host, box, uid);
    free(ids);
    free(box);
    if (data->offlineMessage) {
      data->uid = uid;
      data->offlineFlags = flags;
      SetFolderLoadState(e->context, url, 2);
      // As for a load waiting for its mailbox, the socket is a placeholder and serviceAlways keeps
      // the calls coming. The busy count raised below has no connection to record it, so the end
      // of playback or an interrupt lowers it directly.
      e->serviceAlways = 1;
      e->socket = 1;
      RaiseBusy(e->context);
      e->format &= ~64;
      return NET_ProcessIMAP4(e);
    }
  }
  if (offline) {
    // Working offline without a stored copy: nothing goes to the server.
    if (url.Action() == kImapSelect && gLib->possibleMailbox) {
      ImapMailboxSpec spec;
      spec.path = url.SourceMailboxCopy();
      // The spec borrows the host text from the URL and owns only the path, which is freed after
      // the call.
      spec.hostName = host;
      gLib->possibleMailbox(e->context, &spec);
      free(spec.path);
    }
    FreeData(e);
    e->status = NET_OFFLINE;
    return NET_OFFLINE;
  }
  // A load refused before it reached a connection (a new-mail check that
  // does not wait, no memory) ends here: its data goes with it.
  int result = ChooseConnection(e, root, true);
  // The load may have run and ended inside ChooseConnection already. EndLoad has then freed the
  // data and set the pointer to null, hence the second test.
  if (result < 0 && e->protocolData) FreeData(e);
  return result;
}

// Plays a stored copy of the message into the load's stream, as much as
// the stream takes per call; ends the load at the copy's end or error.
static int PlayOfflineMessage(ConnectionEntry* e, ImapConnectionData* d) {
  TIMAPUrl url(e->record->address, e->record->internalLoad);
  // Each way out of playback goes through here: the stream is completed or aborted, then the busy
  // count, the copy and the load's data are released. The result is -1 even after success; only
  // e->status, set before the call, tells an error. Neither d nor the stream may be used
  // afterwards.
  auto finish = [&](bool complete) {
    NetStream* stream = d->offlineStream;
    if (stream) {
      if (complete) stream->complete(stream->data);
      else stream->abort(stream->data, -1);
      free(stream);
    }
    LowerBusy(e->context);
    e->serviceAlways = 0;
    e->socket = 0;
    if (gLib && gLib->closeOfflineMessage) gLib->closeOfflineMessage(d->offlineMessage);
    SetFolderLoadState(e->context, url, 0);
    TellLoadEnded(e);
    FreeData(e);
    return -1;
  };
  // The first call opens the stream, because the length and content type must be in the record
  // before a converter is chosen. A copy of size 0 is announced as "text/html".
  if (!d->offlineStream) {
    uint32_t size = gLib && gLib->offlineMessageSize ? gLib->offlineMessageSize(d->offlineMessage) : 0;
    e->record->contentLength = static_cast<int32_t>(size);
    free(e->record->contentType);
    e->record->contentType = strdup(size ? "message/rfc822" : "text/html");
    d->offlineStream = NET_ConverterStreamFor(e->format, e->record, e->context);
    if (!d->offlineStream) {
      e->status = -1;
      return finish(false);
    }
  }
  NetStream* stream = d->offlineStream;
  // A stream that can't say how much it takes is given up to 4096 bytes. One that answers 20000
  // gets 8192, the size of the buffer, and one that answers 0 is tried again on a later call.
  unsigned ready = stream->isWriteReady ? stream->isWriteReady(stream->data) : 4096u;
  if (ready == 0) return 0;
  char buffer[8192];
  int32_t want = static_cast<int32_t>(std::min<unsigned>(ready, sizeof buffer));
  int32_t n = gLib && gLib->readOfflineMessage ? gLib->readOfflineMessage(d->offlineMessage, buffer, want) : -1;
  if (n > 0) {
    e->bytesRead += n;
    if (stream->putBlock(stream->data, buffer, n) < 0) {
      e->status = -1;
      return finish(false);
    }
    return 1;
  }
  // A read of 0 bytes is the normal end of the copy and completes the stream. A negative count, or
  // no read function at all, aborts it.
  if (n < 0) e->status = -1;
  return finish(n == 0);
}

// One step of a load on the main thread. A result of 0 or more means the load goes on; a negative
// one means it has ended and its data is gone. Called again after that, it returns -1 at the first
// test.
int NET_ProcessIMAP4(ConnectionEntry* e) {
  ImapConnectionData* d = DataOf(e);
  if (!d) return -1;
  if (d->offlineMessage) return PlayOfflineMessage(e, d);
  TSkeinwalkImapConnection* c = d->connection;
  if (!c) {
    // The load is still waiting for its mailbox, so the choice is made again without raising the
    // busy count a second time. Any result that isn't negative becomes 100.
    int r = ChooseConnection(e, MailRootOf(e->context), false);
    if (r < 0 && e->protocolData) FreeData(e);
    return r < 0 ? r : 100;
  }
  // A thread waiting for the socket is woken to read. Otherwise it is at work, and yielding gives
  // it a chance to post events before the queue is looked at.
  if (c->IsIoBlocked()) c->SignalIoReady();
  else PR_ThreadYield();
  int32_t status = c->ReadConnectionStatus();
  int ran = 0;
  TImapEventRun running;
  while (status >= 0 && ran < 2) {
    TImapFEEvent* ev = c->EventQueue()->TakeFirstEvent();
    if (!ev) break;
    ev->Run();
    delete ev;
    ++ran;
    // The status is read again after each event, because the load may have ended meanwhile. Events
    // still queued at that point are run by EndLoad.
    status = c->ReadConnectionStatus();
  }
  if (status >= 0) {
    bool idle = c->IsIoBlocked() && c->EventQueue()->EventCount() == 0;
    // A thread at work posts events and ends its load without another byte
    // from the server: its load is stepped every turn until the thread waits
    // on the socket again, and the socket's events take over.
    e->serviceAlways = idle ? 0 : 1;
    // One that waits for the main thread (a prompt's answer) has nothing to
    // step until the hand-off, which wakes the main loop.
    if (!idle && c->WaitsOnMainThread() && c->EventQueue()->EventCount() == 0) {
      c->NoteLoadParked();
      // The flag keeps an entry from being listed twice when it is stepped again while parked.
      if (!e->parked) Parked().push_back(e);
      e->parked = 1;
    }
    if (idle) {
      // The busy display follows the thread: the count is lowered while it waits for the server
      // and raised when it works again. BusyCounted makes sure this connection adds one at most.
      if (c->BusyCounted()) {
        LowerBusy(e->context);
        c->SetBusyCounted(false);
      }
    } else if (!c->BusyCounted()) {
      c->SetBusyCounted(true);
      RaiseBusy(e->context);
    }
    return status;
  }
  return EndLoad(e, c, status);
}

void IMAP_UnparkLoads() {
  // A copy is walked because Unpark erases from the list itself. An entry stays parked only while
  // its connection still waits for the main thread and has no event queued.
  std::vector<ConnectionEntry*> waiting = Parked();
  for (ConnectionEntry* e : waiting) {
    ImapConnectionData* d = DataOf(e);
    TSkeinwalkImapConnection* c = d ? d->connection : nullptr;
    if (!c || !c->WaitsOnMainThread() || c->EventQueue()->EventCount() > 0) Unpark(e);
  }
}

// Stops a load from the main thread and always returns kInterrupted. The connection is never
// offered to the cache here, and its socket is closed without a logout.
int NET_InterruptIMAP4(ConnectionEntry* e) {
  Trace("%s", "INTERRUPT Entered");
  Unpark(e);
  ImapConnectionData* d = DataOf(e);
  TSkeinwalkImapConnection* c = d ? d->connection : nullptr;
  e->status = kInterrupted;
  // No connection means the load was waiting for its mailbox or playing a stored copy. Both raised
  // the busy count without one, so it is lowered directly, and a stored copy also has its stream
  // aborted and is closed.
  if (!c) {
    ForgetCurrent(e->context);
    LowerBusy(e->context);
    if (d && d->offlineMessage) {
      if (NetStream* stream = d->offlineStream) {
        stream->abort(stream->data, kInterrupted);
        free(stream);
      }
      if (gLib && gLib->closeOfflineMessage) gLib->closeOfflineMessage(d->offlineMessage);
      e->serviceAlways = 0;
      e->socket = 0;
    }
    FreeData(e);
    return kInterrupted;
  }
  if (c->BusyCounted()) {
    LowerBusy(e->context);
    c->SetBusyCounted(false);
  }
  TIMAPUrl url(e->record && e->record->address ? e->record->address : "", e->record && e->record->internalLoad);
  SetFolderLoadState(e->context, url, 0);
  c->TellThreadToDie(false);
  while (TImapFEEvent* ev = c->EventQueue()->TakeFirstEvent()) {
    if (ev->RunOnInterrupt()) {
      // A download cut short must not finish as if it were complete, so its normal end is turned
      // into an abort before it runs.
      if (ev->Function() == IMAP_NormalEndDownloadEvent) ev->SetFunction(IMAP_AbortDownloadEvent);
      ev->Run();
    } else {
      // A poster waiting on it may not free its data before it is gone.
      c->SignalEventCompletion();
    }
    delete ev;
  }
  // The entry goes when this returns, and its window may be going: what
  // the thread still posts runs without either.
  c->EventQueue()->ForgetEntry();
  c->SignalEventQueueEmpty();
  if (url.Action() == kImapSelect) TellLoadEnded(e);
  FreeData(e);
  // The entry may still hold a placeholder or no socket. Only the connection's own socket is
  // unwatched, closed and taken out of the open count.
  if (e->socket > 0 && e->socket == c->Socket()) {
    int fd = e->socket;
    FE_UnwatchSocket(e->context, fd);
    c->SetSocket(0);
    shutdown(fd, SHUT_RDWR);
    close(fd);
    NET_AddOpenConnections(-1);
  }
  e->socket = 0;
  // Comes after the last use of the connection in this function, since its thread may finish from
  // here on.
  c->SignalThreadMayDie();
  ForgetCurrent(e->context);
  return kInterrupted;
}

void IMAP_NotifyLoadEnded(ConnectionEntry* e) {
  // Does nothing for a null entry or one without an address, which is what lets
  // CachedMessageReplayed pass a null entry on.
  if (!e || !e->record || !e->record->address) return;
  TIMAPUrl url(e->record->address, e->record->internalLoad);
  SetFolderLoadState(e->context, url, 0);
  TellLoadEnded(e);
}

namespace {

void CachedMessageReplayed(ConnectionEntry* e) {
  if (e) IMAP_DropPartHooks(e->record);
  IMAP_NotifyLoadEnded(e);
}

}  // namespace

// The memory cache's replay of a message installs the part hooks of a load.
void IMAP_InstallCachedMessageOps() {
  // Zeroed first, so the operations not set here are null.
  NET_MessageOps ops{};
  ops.prepareCachedImapMessage = IMAP_InstallPartHooks;
  ops.cachedImapMessageReplayed = CachedMessageReplayed;
  NET_InstallMessageOps(ops);
}

namespace {
int LoadEntry(ConnectionEntry* e) { return NET_IMAP4Load(e); }
int ProcessEntry(ConnectionEntry* e) { return NET_ProcessIMAP4(e); }
// The module's bool argument and the interrupt's result are both ignored.
void InterruptEntry(ConnectionEntry* e, bool) { NET_InterruptIMAP4(e); }
const NetProtocolModule kImapModule = {LoadEntry, ProcessEntry, InterruptEntry, nullptr};
}  // namespace

// The table is registered by address, so it has to be a static object that lives as long as the
// program.
void NET_RegisterImapModule() { NET_SetProtocolModule(URL_IMAP, &kImapModule); }
