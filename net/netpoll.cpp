// Polling, stopping, hand-over and shutdown of the engine's entries. One
// poll serves at most one entry; a general poll rotates the active list so
// that each entry comes first in turn. An entry whose routine runs (busy) is
// never served, stopped or freed here; a single-load stop that meets it is
// carried out by the engine when the routine returns.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/extcache.h"
#include "net/netcookie.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/nethistory.h"
#include "net/netlater.h"
#include "net/netsecsock.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtevent.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"
#include "security/token/secerr.h"

using namespace netengine;

namespace {

// Drives the active loads: NET_PollConnections picks an entry, runs its protocol's process
// routine, and passes it to Finish once that returns a negative result. Finish starts the record
// again, queues it, or reports the end through the exit routine. The stop calls reach
// NET_InterruptEntry, which ends an entry in a fixed order: off the list, interrupted, exit
// routine, freed. The list, the waiting queue and the counters are shared through S() under Lock,
// which nested calls take again and which must therefore be re-entrant. Poll results are 1 while
// active loads remain and 0 when none do, except that a requeued load returns the queue's own
// result.
int Remaining() { return S().active.empty() ? 0 : 1; }

// Compares pointers without following them, so it can be asked about an entry that may have been
// freed since.
bool IsActive(ConnectionEntry* e) {
  const auto& active = S().active;
  return std::find(active.begin(), active.end(), e) != active.end();
}

void CallUpdateStopButton(ViewContext* cx) {
  if (cx && cx->ops && cx->ops->updateStopButton) cx->ops->updateStopButton(cx);
}

void CallAllTransfersComplete(ViewContext* cx) {
  if (cx && cx->ops && cx->ops->allTransfersComplete) cx->ops->allTransfersComplete(cx);
}

void CallInterrupt(ConnectionEntry* e, bool writeNotice) {
  const NetProtocolModule* m = NET_ProtocolModule(e->kind);
  if (m && m->interrupt) {
    m->interrupt(e, writeNotice);
  } else if (e->status >= 0) {
    // Without a routine to say so, a stopped load still ends as stopped,
    // never as a success.
    e->status = NET_INTERRUPTED;
  }
}

// A kind without a process routine gives 0, which the poll reads as "not finished", so its entry
// stays on the list.
int Process(ConnectionEntry* e) {
  const NetProtocolModule* m = NET_ProtocolModule(e->kind);
  return m && m->process ? m->process(e) : 0;
}

bool IsConnectFailure(int32_t status) {
  return status == NET_CONNECT_REFUSED || status == NET_NO_RESPONSE || status == NET_NO_SOCKET ||
         status == NET_HOST_NOT_FOUND || status == NET_CONNECT_FAILED;
}

// The end of an entry whose process routine reported it (step 7).
int Finish(ConnectionEntry* e) {
  URLRecord* r = e->record;
  int32_t s = e->status;
  ViewContext* cx = e->context;
  // Copied now because it is needed after the exit routine, when the record may no longer be there
  // to ask.
  bool quiet = r->quietLoad;
  RemoveActive(e);
  // Loads the same record again with the same exit routine, which therefore does not run yet. The
  // new load begins before the old one is counted as finished, and the entry is freed last because
  // its fields are still read.
  auto restart = [&] {
    NET_BeginURLLoad(r, e->format, cx, e->exitRoutine);
    NET_LoadFinished(cx, e->kind, quiet);
    FreeEntry(e);
    return Remaining();
  };
  // The server confirmed the cached copy: its data is refreshed and the second round reads from
  // the cache.
  if (s == NET_NOT_MODIFIED) {
    NET_RefreshCachedCopy(r);
    r->useCachedCopy = 1;
    return restart();
  }
  if (s == NET_REDIRECTED) return restart();
  // The load goes back to the waiting queue with its exit routine. It is not over, so only the
  // processing count is lowered and nothing is reported.
  if (s == NET_NO_DESCRIPTOR) {
    int queued = NET_QueueLoad(NET_SchemeKind(r->address), r, e->format, cx, e->exitRoutine);
    LowerProcessing();
    FreeEntry(e);
    return queued;
  }
  // Falls back to a cached copy when the host cannot be reached. The useCachedCopy test prevents a
  // loop: a second failure with the flag already set goes on to the exit routine.
  if (IsConnectFailure(s) && !r->useCachedCopy && SERR_Get() != -12284 &&
      (NET_IsInDiskCache(r) || NET_IsInMemoryCache(r))) {
    r->useCachedCopy = 1;
    if (BaseFormat(e->format) == FO_PRESENT) {
      XP_StrAppendCopy(&r->errorText, "\n\nUsing previously cached copy instead");
      FE_ShowAlert(cx, r->errorText);
    }
    // The message has been dealt with; clearing it keeps the restarted load from carrying an old
    // error.
    free(r->errorText);
    r->errorText = nullptr;
    return restart();
  }
  if (s == NET_OUT_OF_MEMORY && !r->errorText) r->errorText = NET_ErrorMessageFor(NET_OUT_OF_MEMORY);
  NET_RunExitRoutine(e->exitRoutine, r, s, e->format, cx);
  NET_LoadFinished(cx, e->kind, quiet);
  FreeEntry(e);
  return Remaining();
}

// Steps 3.1 to 3.4: the descriptor of a general poll, with its mode; -1
// when nothing is ready.
int ChooseForGeneralPoll(int* mode, ConnectionEntry** invalid) {
  auto& active = S().active;
  // Needs a list that is not empty, which the caller has checked. [A, B, C] becomes [B, C, A], so
  // over successive polls each entry gets its turn at the front.
  std::rotate(active.begin(), active.begin() + 1, active.end());
  *mode = 2;
  std::vector<pollfd> fds;
  std::vector<ConnectionEntry*> owners;
  for (size_t i = 0; i < active.size(); ++i) {
    ConnectionEntry* e = active[i];
    if (e->busy || e->parked) continue;
    if (!e->localSource && !e->serviceAlways) {
      if (e->socket != -1) {
        // Bytes the secure layer has already taken from the socket are invisible to poll, so such
        // an entry is served at once.
        if (SSOCK_PendingBytes(e->socket) > 0) return e->socket;
        fds.push_back({e->socket, POLLIN | POLLPRI, 0});
        owners.push_back(e);
      }
    } else if (i == 0) {
      *mode = 1;
      return e->socket;
    }
    if (e->connectSocket != -1) {
      fds.push_back({e->connectSocket, POLLOUT | POLLPRI, 0});
      owners.push_back(e);
    }
  }
  if (fds.empty()) return -1;
  int ready;
  // The timeout of 0 makes this a check, not a wait; a call broken off by a signal is repeated.
  do ready = poll(fds.data(), fds.size(), 0);
  while (ready < 0 && errno == EINTR);
  if (ready == 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i) {
    ConnectionEntry* e = owners[i];
    if (e->localSource || e->serviceAlways) continue;
    if (fds[i].revents & POLLNVAL) {
      // A descriptor poll cannot watch: the load waits and tries again.
      *invalid = e;
      return -1;
    }
    // Descriptors were gathered in the rotated order, so among several ready ones the entry
    // nearest the front wins.
    if (fds[i].revents) return fds[i].fd;
  }
  return -1;
}

}  // namespace

void NET_RaiseCallAlways() { S().callAlways++; }
void NET_LowerCallAlways() {
  if (S().callAlways > 0) S().callAlways--;
}
int32_t NET_CallAlwaysCount() { return S().callAlways; }
void NET_RaiseLookupGuard() { S().lookupGuard++; }
void NET_LowerLookupGuard() {
  if (S().lookupGuard > 0) S().lookupGuard--;
}

NetWaitList* NET_WaitQueue() { return &S().waiting; }

int NET_PollConnections(int socket, int mode) {
  Lock lock;
  State& s = S();
  if (s.active.empty()) {
    if (socket == -1) {
      for (int type : {VC_Browser, VC_Mail, VC_News, VC_Compose, VC_Message, VC_AddressBook}) {
        ViewContext* cx = XP_ContextOfType(nullptr, type);
        if (!cx) continue;
        int32_t lowered = s.callAlways > 0 ? s.callAlways - 1 : s.callAlways;
        // The count is 0 while the front end is called and is then set to one less than before, so
        // 3 becomes 2. Changes the callback makes to it are overwritten.
        s.callAlways = 0;
        if (cx->ops && cx->ops->lowerNetBusy) cx->ops->lowerNetBusy(cx);
        s.callAlways = lowered;
        break;
      }
    }
    return 0;
  }
  // While a lookup guard is held nothing is served; 1 tells the caller that loads are still there.
  if (s.lookupGuard > 0) return 1;
  if (socket == -1) {
    ConnectionEntry* invalid = nullptr;
    socket = ChooseForGeneralPoll(&mode, &invalid);
    if (invalid) {
      // Finish reads this status and puts the load back in the waiting queue instead of failing
      // it.
      invalid->status = NET_NO_DESCRIPTOR;
      return Finish(invalid);
    }
    // In mode 1, -1 is a valid socket value for a local entry, so only the other modes give up
    // here.
    if (socket == -1 && mode != 1) return Remaining();
  }
  ConnectionEntry* chosen = nullptr;
  for (ConnectionEntry* e : s.active) {
    if (e->busy || e->parked) continue;
    bool match = mode == 0 ? e->serviceAlways || e->socket == socket || e->connectSocket == socket
                 // An entry stepped every turn may name a real socket that is
                 // quiet now (an IMAP load whose thread works on its own).
                 : mode == 1 ? (e->localSource || e->serviceAlways) && e->socket == socket
                             : e->socket == socket || e->connectSocket == socket;
    if (match) {
      chosen = e;
      break;
    }
  }
  if (!chosen) return Remaining();
  // Process may come back into this code, for instance through a nested poll or a stop. The flag
  // makes those calls pass over the entry or only note the stop, so it still exists when Process
  // returns.
  chosen->busy = 1;
  int result = Process(chosen);
  chosen->busy = 0;
  if (result >= 0) {
    // A stop that arrived during Process was only recorded by StopEntry; the entry is no longer
    // busy, so it can be carried out now.
    if (chosen->stopPending) NET_InterruptEntry(chosen, chosen->stopNotice);
    return Remaining();
  }
  return Finish(chosen);
}

// Reports work that waiting on descriptors would miss: entries stepped every turn and bytes
// buffered in the secure layer. Under a lookup guard the answer is no, since a poll would serve
// nothing.
bool NET_LoadsNeedStepping() {
  Lock lock;
  if (S().lookupGuard > 0) return false;
  for (ConnectionEntry* e : S().active) {
    if (e->busy || e->parked) continue;
    if (e->localSource || e->serviceAlways) return true;
    if (e->socket != -1 && SSOCK_PendingBytes(e->socket) > 0) return true;
  }
  return false;
}

namespace {
void* WakeOnly(RtEvent*) { return nullptr; }
void FreeWakeUp(RtEvent* e) { free(e); }
}  // namespace

// Posts an event that does nothing; its arrival is what wakes the loop. Once posted, the event is
// released through FreeWakeUp; if posting fails it is freed here.
void NET_WakeMainLoop() {
  RtEventQueue* queue = FE_BrowserEventQueue();
  if (!queue) return;
  auto* e = static_cast<RtEvent*>(calloc(1, sizeof(RtEvent)));
  if (!e) return;
  PR_EventInit(e, nullptr, WakeOnly, FreeWakeUp);
  if (PR_EventPost(queue, e) != 0) free(e);
}

void NET_WakeEntry(ConnectionEntry* e) {
  if (!e || !e->parked) return;
  // Cleared before the wake-up, so the poll that follows no longer skips the entry.
  e->parked = 0;
  NET_WakeMainLoop();
}

// The entry must not be busy, because it is freed here while its process routine would still be
// using it; callers check this first. Null is accepted and does nothing.
int NET_InterruptEntry(ConnectionEntry* e, bool writeNotice) {
  Lock lock;
  if (!e) return 0;
  // Off the list first, so that calls made from the exit routine cannot find and stop it a second
  // time, and NET_WindowHasLoads no longer counts it.
  RemoveActive(e);
  // Must come before the exit routine, which is given the status set here.
  CallInterrupt(e, writeNotice);
  NET_RunExitRoutine(e->exitRoutine, e->record, e->status, e->format, e->context);
  LowerProcessing();
  if (!NET_WindowHasLoads(e->context)) CallAllTransfersComplete(e->context);
  FreeEntry(e);
  return 0;
}

namespace {

// Returns 0 both for a stop carried out and for one put off until the entry's routine returns.
int StopEntry(ConnectionEntry* e) {
  if (!e) return -1;
  if (e->busy) {
    e->stopPending = 1;
    e->stopNotice = 1;
    return 0;
  }
  return NET_InterruptEntry(e, true);
}

}  // namespace

// Gives -1 when no active entry has the record, and 1 when a lookup guard forbids stopping. The
// loop is left as soon as an entry is found, since stopping it changes the list being walked.
int NET_StopRecordLoad(URLRecord* record) {
  Lock lock;
  if (S().lookupGuard > 0) return 1;
  for (ConnectionEntry* e : S().active)
    if (e->record == record) return StopEntry(e);
  return -1;
}

int NET_StopSocketLoad(int socket) {
  Lock lock;
  if (S().lookupGuard > 0) return 1;
  for (ConnectionEntry* e : S().active)
    if (e->socket == socket || e->connectSocket == socket) return StopEntry(e);
  return -1;
}

// Ends queued loads of one window, or of every window when "all" is set, and returns how many.
// They never became entries, so there is no protocol routine to interrupt.
int NET_StopWaitingLoads(ViewContext* cx, bool all, NetWaitList* list) {
  Lock lock;
  if (!list) return 0;
  int count = 0;
  for (auto it = list->loads.begin(); it != list->loads.end();) {
    WaitingLoad* w = *it;
    if (!all && w->context != cx) {
      ++it;
      continue;
    }
    // Taken out before its exit routine runs, so that a nested stop cannot end the same load
    // twice.
    it = list->loads.erase(it);
    NET_RunExitRoutine(w->exitRoutine, w->record, NET_INTERRUPTED, w->format, w->context);
    free(w);
    ++count;
    // An exit routine may have queued or removed loads: start over.
    it = list->loads.begin();
  }
  return count;
}

int NET_StopWindowLoads(ViewContext* cx, bool writeNotice) {
  Lock lock;
  State& s = S();
  int before = static_cast<int>(s.active.size());
  int waiting = NET_StopWaitingLoads(cx, false, &s.waiting);
  // Exit routines can change the active list, so the loop walks a copy and asks IsActive before
  // touching an entry.
  std::vector<ConnectionEntry*> snapshot = s.active;
  bool stopped = false;
  for (ConnectionEntry* e : snapshot) {
    if (!IsActive(e) || e->context != cx || e->busy) continue;
    CallUpdateStopButton(cx);
    NET_InterruptEntry(e, writeNotice);
    stopped = true;
  }
  // NET_InterruptEntry reports completion for the entries it ends. If only waiting loads were
  // stopped nobody has done so yet, and it is done here.
  if (!stopped) {
    CallUpdateStopButton(cx);
    if (waiting) CallAllTransfersComplete(cx);
  }
  // The change in the list's length, not a count of stops: with 3 active, 2 stopped and 1 started
  // by an exit routine, the result is 1. Waiting loads are not included.
  return before - static_cast<int>(s.active.size());
}

// The second pass catches loads that exit routines started during the first.
int NET_StopWindowLoadsNoted(ViewContext* cx) { return NET_StopWindowLoads(cx, true) + NET_StopWindowLoads(cx, true); }

int NET_StopWindowLoadsQuiet(ViewContext* cx) { return NET_StopWindowLoads(cx, false); }

// Moves a running load to another window without interrupting it. Only active loads are searched;
// a record still in the waiting queue gives -1.
int NET_HandOverLoad(URLRecord* record, ViewContext* newContext, NetExitRoutine newExitRoutine) {
  Lock lock;
  ConnectionEntry* e = nullptr;
  for (ConnectionEntry* candidate : S().active)
    if (candidate->record == record) {
      e = candidate;
      break;
    }
  if (!e) return -1;
  ViewContext* old = e->context;
  // The old exit routine is called while the entry still belongs to the old window. It stays in
  // place for the new window if no new routine is given.
  NET_RunExitRoutine(e->exitRoutine, record, 4, 0, old);
  if (newExitRoutine) e->exitRoutine = newExitRoutine;
  e->context = newContext;
  // Asked after the context has changed, so the load that moved away no longer counts for the old
  // window.
  if (!NET_WindowHasLoads(old)) CallAllTransfersComplete(old);
  return 0;
}

// Quiet loads are left out, so a window with nothing else counts as finished. Waiting loads do
// count.
bool NET_WindowHasLoads(ViewContext* cx) {
  Lock lock;
  for (WaitingLoad* w : S().waiting.loads)
    if (w->context == cx && !w->record->quietLoad) return true;
  for (ConnectionEntry* e : S().active)
    if (e->context == cx && !e->record->quietLoad) return true;
  return false;
}

// The caller frees the text. A failed append leaves null, which ends the loop and is returned.
char* NET_ConnectionDiagnostics() {
  Lock lock;
  State& s = S();
  char* text = PR_PrintfNew("%d URL's waiting for an open socket (limit %d)\n",
                            static_cast<int>(s.waiting.loads.size()), s.perWindowLimit);
  if (text) text = PR_PrintfAppend(text, "%d URL's waiting for fewer active URL's\n", 0);
  if (text) text = PR_PrintfAppend(text, "%d Connections Open\n", s.openConnections);
  if (text) text = PR_PrintfAppend(text, "%d Active URL's\n", s.processing);
  for (ConnectionEntry* e : s.active) {
    if (!text) break;
    text = PR_PrintfAppend(text, "------------------------------------\nURL:%s\n", e->record->address);
    if (text)
      text = PR_PrintfAppend(text, "sock: %d   con_sock: %d   protocol: %d\n", e->socket, e->connectSocket, e->kind);
  }
  return text;
}

char* NET_ConnectionStatusText() {
  Lock lock;
  State& s = S();
  if (s.active.empty()) return nullptr;
  // Starts as an empty string so that the loop has something to append to.
  char* text = PR_PrintfNew("%s", "");
  for (ConnectionEntry* e : s.active) {
    if (!text) break;
    URLRecord* r = e->record;
    text = PR_PrintfAppend(text, "------------------------------------\nURL: %s\n", r && r->address ? r->address : "");
    if (text && r && r->contentType) text = PR_PrintfAppend(text, "Content type: %s\n", r->contentType);
    // The total is shown only when the length is known, that is, above 0.
    if (text && r && r->contentLength > 0)
      text = PR_PrintfAppend(text, "Bytes received: %lld of %lld\n", static_cast<long long>(e->bytesRead),
                             static_cast<long long>(r->contentLength));
    else if (text) text = PR_PrintfAppend(text, "Bytes received: %lld\n", static_cast<long long>(e->bytesRead));
    if (text)
      text = PR_PrintfAppend(text, "Socket: %d   Connecting: %s   Protocol: %d\n", e->socket,
                             e->connectSocket >= 0 ? "yes" : "no", e->kind);
  }
  return text;
}

void NET_ShutdownNetLib() {
  Lock lock;
  State& s = S();
  NET_StopWaitingLoads(nullptr, true, &s.waiting);
  // Takes the front entry afresh each time instead of iterating, because exit routines may change
  // the list.
  while (!s.active.empty()) {
    ConnectionEntry* e = s.active.front();
    s.active.erase(s.active.begin());
    switch (e->kind) {
      case URL_FILE:
      case URL_DISK_CACHE:
      case URL_FTP:
      case URL_GOPHER:
      case URL_HTTP:
      case URL_HTTPS:
      case URL_MAILTO:
      case URL_NEWS:
      case URL_INTERNAL_NEWS:
      case URL_MEMORY_CACHE:
      case URL_POP3:
      case URL_MAILBOX:
      case URL_MSG_SEARCH:
      case URL_IMAP:
      case URL_DATA: CallInterrupt(e, true); break;
      default:
        // These kinds are not asked to interrupt themselves, so the status is set here; an earlier
        // failure is kept.
        if (e->status >= 0) e->status = NET_INTERRUPTED;
        break;
    }
    NET_RunExitRoutine(e->exitRoutine, e->record, e->status, e->format, e->context);
    FreeEntry(e);
  }
  // The loop above removes entries without lowering the count one by one, so it is reset in one
  // go.
  s.processing = 0;
  // The protocols' cleanup routines run once no active entry is left that could still need what
  // they release.
  for (int kind : {URL_HTTP, URL_GOPHER, URL_FTP, URL_FILE, URL_NEWS, URL_MAILTO})
    if (const NetProtocolModule* m = NET_ProtocolModule(kind); m && m->cleanup) m->cleanup();
  NET_SaveCookies(nullptr);
  GH_FlushIfDirty();
  NET_ShutdownHostLookup();
  NET_CloseDiskCache();
  NET_ForgetExternalCaches();
  NET_SetMemoryCacheSize(0);
  char* userTypes = nullptr;
  if (PREF_ReadStringCopy("helpers.private_mime_types_file", &userTypes) == 0 && userTypes && *userTypes) {
    // The built-in value is "~/.mime.types": read as the home directory,
    // as the front end read it, not as a folder named "~".
    char* path = XP_ExpandHomePath(userTypes);
    NET_SaveFileTypes(path);
    free(path);
  } else {
    // Also taken when the preference cannot be read or is empty.
    NET_SaveFileTypes(nullptr);
  }
  free(userTypes);
}
