// The IMAP module as the network library and the mail library see it: the
// load, service and interrupt routines of "IMAP://" loads, the module's
// start and stop, the preference snapshot, and the table of mail-library
// operations the module calls (the mail library sits above this folder and
// installs the table at its start; without one there is no mail root, no
// connection cache and no folder to tell).
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/rttime.h"

struct ConnectionEntry;
struct ViewContext;
class TSkeinwalkImapConnection;
struct ImapMailboxSpec;
struct MimeObject;
struct URLRecord;

// What the mail library does for IMAP loads. Every member may be null.
// Texts returned are new (malloc) and freed by the module; passwords are
// plain, wiped by the module before it frees them.
struct ImapMailLibrary {
  // The mail root of the load's window, or null.
  void* (*mailRoot)(ViewContext* context);
  char* (*hostUserName)(void* mailRoot, const char* host);
  char* (*hostSavedPassword)(void* mailRoot, const char* host);
  void (*hostSetPassword)(void* mailRoot, const char* host, const char* password);
  // The connection cache: an idle connection for the host and mailbox
  // (mailbox null: any of the host), taken out of the cache; and an offer
  // of a connection that finished a load, true when kept.
  TSkeinwalkImapConnection* (*takeCachedConnection)(void* mailRoot, const char* host, const char* mailbox);
  bool (*offerConnection)(void* mailRoot, const char* host, const char* mailbox, TSkeinwalkImapConnection* c);
  // The folder's IMAP load state (0 none, 1 online, 2 offline playback).
  void (*setFolderLoadState)(ViewContext* context, const char* host, const char* mailbox, int32_t state);
  // The folder's load ended; otherLoads: more loads run in the window.
  void (*loadEnded)(ViewContext* context, const char* address, bool otherLoads);
  // The message's size from the folder summary, 0 when unknown.
  uint32_t (*summaryMessageSize)(ViewContext* context, const char* host, const char* mailbox, uint32_t uid);
  // The new-mail state changed (0 new mail, 1 none, 2 unknown).
  void (*newMailState)(int32_t state);
  // True for the context of the periodic new-mail check.
  bool (*isNewMailCheckContext)(ViewContext* context);
  // True while the periodic new-mail check runs.
  bool (*newMailCheckRunning)();
  // Outcome of a copy or move step: 1 copied, 2 copy failed, 3 marked
  // deleted, 4 marking failed, 5 upload started, 0/6 upload done/failed,
  // 7 the connection was dying.
  void (*copyResult)(ViewContext* context, int32_t code);
  // Folder discovery. A discovered mailbox (its mailbox record stays the module's)
  // answers 1 when it was new to the folder tree, 0 when known; names
  // handed over are in canonical form.
  int32_t (*discoveredMailbox)(ViewContext* context, const ImapMailboxSpec* spec);
  void (*discoveryFinished)(ViewContext* context);
  // True when the folder tree says to leave the mailbox alone on the server.
  bool (*leaveMailboxAlone)(ViewContext* context, const char* host, const char* name);
  void (*mailboxDeleted)(ViewContext* context, const char* host, const char* name);
  void (*mailboxCreateFailed)(ViewContext* context, const char* host, const char* name);
  void (*mailboxRenamed)(ViewContext* context, const char* host, const char* oldName, const char* newName);
  // Synchronisation of the selected mailbox: the folder takes its status
  // and answers the UIDs whose headers it wants and those it wants whole
  // (new malloc arrays or null, with their counts). Without the folder
  // both lists are empty.
  void (*selectedMailbox)(ViewContext* context, const ImapMailboxSpec* spec, uint32_t** headerUids,
                          int32_t* headerCount, uint32_t** bodyUids, int32_t* bodyCount);
  void (*mailboxStatus)(ViewContext* context, const ImapMailboxSpec* spec);
  // Flags the server gave a message of the mailbox (online name) of the host.
  void (*messageFlags)(ViewContext* context, const char* host, const char* mailbox, uint32_t uid, uint16_t flags);
  void (*folderNeedsUpdate)(ViewContext* context);
  void (*searchHits)(ViewContext* context, const char* line);
  // The send operation behind an upload (the load's record): true when it
  // saves its message to a folder for later replacement (a draft, a
  // template), with its Message-ID (new text or null) so that the new
  // message's UID can be found; then the UID the server gave it.
  bool (*uploadSavesToFolder)(URLRecord* record, char** messageId);
  void (*uploadedMessageUid)(URLRecord* record, uint32_t uid);
  // The UIDVALIDITY the folder summary recorded for the mailbox, -1 when
  // it has none; a different one on the server means the folder must be
  // reloaded before an action on message ids.
  int64_t (*folderUidValidity)(ViewContext* context, const char* host, const char* mailbox);
  // Offline copies: the offline flags the folder keeps for a message (bit
  // 128: stored offline), whether the program works offline, and a stored
  // copy: opened (null when there is none), its size, read into a buffer
  // (the count, 0 at its end, negative on an error) and closed.
  uint32_t (*offlineFlags)(ViewContext* context, const char* host, const char* mailbox, uint32_t uid);
  bool (*workingOffline)();
  void* (*openOfflineMessage)(ViewContext* context, const char* host, const char* mailbox, uint32_t uid);
  uint32_t (*offlineMessageSize)(void* message);
  int32_t (*readOfflineMessage)(void* message, char* buffer, int32_t size);
  void (*closeOfflineMessage)(void* message);
  // A mailbox an offline selection names, for the folder tree to add when
  // it lacks it (the record stays the module's).
  void (*possibleMailbox)(ViewContext* context, const ImapMailboxSpec* spec);
  // The namespaces the server gave go into the host's preferences: each
  // kind's prefixes (quoted, joined by ","; null clears it), then stored.
  void (*setHostNamespacePref)(void* mailRoot, const char* host, int32_t kind, const char* text);
  void (*storeHostNamespaces)(void* mailRoot, const char* host);
  // Notices: messages deleted on the server (all of them, or the ids), the
  // selected mailbox's UIDVALIDITY for the load's pane, a pre-authenticated
  // greeting, and the server's management addresses (account, lists and
  // filters of the host; one folder's).
  void (*messagesDeleted)(ViewContext* context, const char* host, const char* mailbox, bool all, const char* ids);
  void (*uidValidity)(ViewContext* context, uint32_t value);
  void (*preauthenticated)(ViewContext* context);
  void (*serverUrls)(const char* host, const char* account, const char* lists, const char* filters);
  void (*folderAdminUrl)(const char* host, const char* mailbox, const char* address);
  // Header downloads: true when the folders of the host need whole header
  // blocks (filters, say); the header names the host wants beyond the
  // usual ones, blank-separated (new text or null).
  bool (*fullHeadersNeeded)(ViewContext* context, const char* host);
  char* (*extraHeaderNames)(ViewContext* context, const char* host);
  // The window's folder sink for a download (a copy into a folder, say):
  // its stream, or null when the window has none and the load's own
  // stream takes the text. The stream is made with NET_MakeStream and
  // freed by the module after its end; its put-block gets the message's
  // UID as its third argument, the text ending in a NUL. The record is
  // the load's, so that a sink can keep to the loads it was made for.
  struct NetStream* (*folderDownloadSink)(ViewContext* context, URLRecord* record, uint32_t size,
                                          const char* contentType, bool partsOnDemand, const ImapMailboxSpec* spec);
  // An APPEND's literal: the window's copy machinery writes the message to
  // the socket, then calls done with the connection.
  void (*startUpload)(ViewContext* context, int socket, void (*done)(void* connection), void* connection);
  // The part hooks of a shown message: the key of the message the window's
  // pane knows by that reference (false when none), and a part shown: the
  // load's pane (the record's, or else the window's) takes it when it is a
  // message pane.
  bool (*messageKeyForReference)(ViewContext* context, const char* reference, uint32_t* key);
  void (*messagePanePart)(ViewContext* context, void* recordPane, MimeObject* part);
  // A copy out of a local folder began on the connection: the window's copy
  // machinery hands it each message's size and flags (SetCopyResult) and a
  // size of 0 after the last; until then the connection waits.
  void (*appendCopyStarted)(ViewContext* context, TSkeinwalkImapConnection* connection);
  // A folder's access rights (canonical name): forget the old ones (phase
  // 0), one user's (1; user null: the logged-in user's own), all given (2).
  void (*folderRights)(const char* host, const char* mailbox, int32_t phase, const char* user, const char* rights);
};

// The table stays the caller's; null removes it.
void IMAP_SetMailLibrary(const ImapMailLibrary* table);
const ImapMailLibrary* IMAP_MailLibrary();

// Network-library routines (main thread).
int NET_IMAP4Load(ConnectionEntry* entry);
int NET_ProcessIMAP4(ConnectionEntry* entry);
int NET_InterruptIMAP4(ConnectionEntry* entry);
// Hands the main loop's polls back the loads whose thread no longer waits
// for the main thread alone (IMAP_RunPendingEvents calls it).
void IMAP_UnparkLoads();
// Puts the memory cache's replay of a message into the network library's
// table (start-up).
void IMAP_InstallCachedMessageOps();
// Puts the IMAP module into the network library's table (kind 27).
void NET_RegisterImapModule();
// After the memory cache served an "IMAP://" address.
void IMAP_NotifyLoadEnded(ConnectionEntry* entry);

// Module start and stop (the mail library's start and stop).
void IMAP_ModuleStart();
void IMAP_ModuleStop();

// The preference snapshot, taken on the first load of the run.
struct ImapPrefs {
  bool cacheFetchResponses = false;
  bool allowMultipleFolderConnections = false;
  int32_t expungeThreshold = 20;
  bool autoSubscribe = true;
  bool autoUnsubscribe = true;
  bool autoSubscribeOnOpen = true;
  bool newMailGetHeaders = false;
  bool fetchByChunks = true;
  int32_t chunkFast = 2;
  int32_t chunkIdeal = 4;
  int32_t chunkAdd = 2048;
  int32_t chunkSize = 10240;
  int32_t minChunkSizeThreshold = 14336;
  int32_t maxChunkSize = 40960;
  bool mimePartsOnDemand = false;
  int32_t mimePartsOnDemandThreshold = 15000;
  int32_t mimePartsOnDemandMaxDepth = 15;
  bool optimizeHeaderDl = false;
  bool ioTunnelling = false;
  int32_t tunnellingThreshold = 2000;
  bool hideUnusedNamespaces = true;
  bool hideOtherUsers = false;
  int32_t noopCheckCount = 0;
};
const ImapPrefs& IMAP_Prefs();
// The next load takes the snapshot again (tests).
void IMAP_ForgetPrefs();

// The protocol data of an IMAP load.
struct ImapConnectionData {
  TSkeinwalkImapConnection* connection;
  void* offlineMessage;
  uint32_t offlineFlags;
  uint32_t uid;
  // 0 whole message, 1 or 2 through the body shell (inline attachments
  // on or off), 3 all parts asked for ("&allparts" cut off).
  int32_t contentState;
  // The load shows its message in a window, where parts may come on demand.
  bool partsOnDemandAllowed;
  // The stream an offline copy plays into.
  struct NetStream* offlineStream;
};

// True when a live connection in use works on that mailbox of that host.
bool IMAP_MailboxBusy(const char* host, const char* mailbox);
// The content state of the connection's load (0 without one).
int32_t IMAP_ContentState(TSkeinwalkImapConnection* connection);
// Sets it unless the connection was told to die (connection thread).
void IMAP_SetContentState(TSkeinwalkImapConnection* connection, int32_t value);
// True without an active load, once death was signalled, or when the
// address ended in "&allparts".
bool IMAP_AllPartsRequested(TSkeinwalkImapConnection* connection);
bool IMAP_PartsOnDemandAllowed(TSkeinwalkImapConnection* connection);
// The host's "isSecure" preference: its loads go over SSL (main thread).
bool IMAP_HostIsSecure(const char* host);

// Process-wide state written by connection threads.
// New-mail state: 0 new mail, 1 none, 2 unknown (the start value).
int32_t IMAP_NewMailState();
void IMAP_SetNewMailState(int32_t state);
bool IMAP_GreetedWithPreauth();
void IMAP_SetGreetedWithPreauth(bool flag);

// Small calls of the mail library.
void IMAP_LastListTime(RtTime* out);
void IMAP_SetLastListTime(RtTime when);
void IMAP_ForgetAllHosts();
void IMAP_EndConnection(TSkeinwalkImapConnection* connection);
bool IMAP_PseudoInterruptContext(ViewContext* context);
// The connection the context's current IMAP load runs on, or null.
TSkeinwalkImapConnection* IMAP_CurrentConnectionOf(ViewContext* context);

// Counts the INBOX work in progress while it lives.
class IMAP_InboxWriteGuard {
 public:
  explicit IMAP_InboxWriteGuard(bool counts);
  ~IMAP_InboxWriteGuard();
  IMAP_InboxWriteGuard(const IMAP_InboxWriteGuard&) = delete;
  IMAP_InboxWriteGuard& operator=(const IMAP_InboxWriteGuard&) = delete;

 private:
  bool counts_;
};
int32_t IMAP_InboxWritesInProgress();
