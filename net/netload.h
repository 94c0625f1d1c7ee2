// The load engine: every load starts at NET_BeginURLLoad and ends exactly
// once in its exit routine. Loads that may run now get a ConnectionEntry on
// the active list and their protocol module's load routine; the others wait
// in a queue. The main loop's polls (NET_PollConnections) drive the active
// entries; stops, hand-overs and shutdown end them. All entry points run
// under the re-entrant "libnet" monitor, main thread only.
#pragma once

#include <cstdint>

#include "net/netstream.h"
#include "net/neturl.h"

struct ViewContext;

struct ConnectionEntry {
  URLRecord* record;
  int32_t status;  // the module's final status: 0 or above, or a NetErrorCode
  int64_t bytesRead;
  int socket;             // descriptor to poll, -1 none
  int connectSocket;      // pending non-blocking connect, polled for writing; -1 none
  uint8_t localSource;    // served by zero-timeout polls when first in the list
  uint8_t serviceAlways;  // a mode-0 poll serves it whatever descriptor it names
  int32_t kind;           // URLKind of the module serving it
  void* protocolData;
  NetExitRoutine exitRoutine;
  ViewContext* context;
  OutputFormat format;
  uint8_t busy;           // a load or process routine of the entry runs
  char* proxyAnswer;      // owned
  const char* proxyHost;  // "host:port" of the HTTP proxy, or the news tunnel proxy
  uint32_t socksHost;
  uint16_t socksPort;
  // A stop that arrived while the entry was busy; carried out when its
  // routine returns.
  uint8_t stopPending;
  uint8_t stopNotice;
  // Waits for its module's word (NET_WakeEntry) and is passed over by polls
  // meanwhile, so that the main loop can sleep instead of asking it.
  uint8_t parked;
};

// One protocol module, by URL kind. A load or process routine returns a
// negative value when the load is over (its outcome in the entry's status)
// and zero or more while it goes on. The interrupt routine sets the status
// (normally -201); writeNotice asks HTTP to write the "transfer interrupted"
// notice into the document.
struct NetProtocolModule {
  int (*load)(ConnectionEntry* entry);
  int (*process)(ConnectionEntry* entry);
  void (*interrupt)(ConnectionEntry* entry, bool writeNotice);
  void (*cleanup)();
};

// The module table: protocol modules register here at start-up (tests put
// fakes in). A null module clears the kind.
void NET_SetProtocolModule(int kind, const NetProtocolModule* module);
const NetProtocolModule* NET_ProtocolModule(int kind);

int NET_BeginURLLoad(URLRecord* record, OutputFormat format, ViewContext* context, NetExitRoutine exitRoutine);
void NET_RunExitRoutine(NetExitRoutine exitRoutine, URLRecord* record, int32_t status, OutputFormat format,
                        ViewContext* context);
void NET_LoadFinished(ViewContext* context, int kind, bool quiet);
int NET_QueueLoad(int kind, URLRecord* record, OutputFormat format, ViewContext* context, NetExitRoutine exitRoutine);
void NET_StartWaitingLoad(bool visibleImagesFirst, bool takeDeferred);
bool NET_CountsAgainstLimit(int kind);
bool NET_MayOpenConnection(ViewContext* context, int kind);
ConnectionEntry* NET_FindConnectionEntry(URLRecord* record);
bool NET_SetLoadBusy(URLRecord* record, bool value);
bool NET_OtherLoadsInWindow(ConnectionEntry* entry);
void NET_SetCacheCheckMode(int mode);
void NET_SetMailtoFormWarning(bool flag);
void NET_DisableLoads();
void NET_SetCacheTracing(bool on);

void NET_SetMaxConnections(int32_t n);
void NET_SetMaxConnectionsPerWindow(int32_t n);

// Counters kept by the protocol modules.
int32_t NET_OpenConnectionCount();
void NET_AddOpenConnections(int32_t delta);
int32_t NET_ProcessingCount();

// True when the preference "network.online" is false.
bool NET_WorkingOffline();

// The proxy script's "fetch attempted" switch.
bool NET_ProxyScriptLoaded();
void NET_SetProxyScriptLoaded(bool loaded);

// ---- Polling, interruption and shutdown -------------------------------------

// Poll modes: 0 serve-always entries or the descriptor's entry, 1 the local
// source standing first, 2 (and others) the descriptor's entry; a socket of
// -1 polls every entry (mode 2 then).
int NET_PollConnections(int socket, int mode);
// Whether a general poll could serve an entry now without waiting for a
// descriptor (a local source, an entry stepped every turn, bytes a secure
// socket holds already): while none can, the main loop sleeps.
bool NET_LoadsNeedStepping();
// Ends an entry's wait and wakes the main loop to serve it.
void NET_WakeEntry(ConnectionEntry* entry);
// Makes the main loop's wait return once, from any thread.
void NET_WakeMainLoop();
int NET_InterruptEntry(ConnectionEntry* entry, bool writeNotice);
// 0 done (or, for an entry whose routine runs, carried out when it returns),
// -1 no entry, 1 a blocking lookup runs (nothing done).
int NET_StopRecordLoad(URLRecord* record);
int NET_StopSocketLoad(int socket);
int NET_StopWindowLoads(ViewContext* context, bool writeNotice);
int NET_StopWindowLoadsNoted(ViewContext* context);
int NET_StopWindowLoadsQuiet(ViewContext* context);
struct NetWaitList;
NetWaitList* NET_WaitQueue();
int NET_StopWaitingLoads(ViewContext* context, bool all, NetWaitList* list);
int NET_HandOverLoad(URLRecord* record, ViewContext* newContext, NetExitRoutine newExitRoutine);
bool NET_WindowHasLoads(ViewContext* context);
char* NET_ConnectionDiagnostics();
// A new text with one block per active connection, each beginning with a
// line of dashes and "URL:"; null when none is active.
char* NET_ConnectionStatusText();
void NET_ShutdownNetLib();

// Loads that need polling without a descriptor event (file, memory cache,
// script and FTP modules).
void NET_RaiseCallAlways();
void NET_LowerCallAlways();
int32_t NET_CallAlwaysCount();
// Raised around a blocking host lookup or a run of the proxy script: polls
// and single-load stops do nothing meanwhile.
void NET_RaiseLookupGuard();
void NET_LowerLookupGuard();
