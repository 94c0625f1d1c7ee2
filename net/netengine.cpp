// The load engine: NET_BeginURLLoad's fixed order of decisions (disabled
// loads, mail-form warning, editor documents, proxy script, HEAD, holds and
// limits, view-source, push channels, help, security transitions, scheme
// guessing, root slash, reloads, the cache, the connection limit), then an
// entry on the active list and the module's load routine. Every load ends
// exactly once through NET_RunExitRoutine; every accepted load is counted
// in `processing` until NET_LoadFinished.
#include "net/netengine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/netautoadmin.h"
#include "net/neterror.h"
#include "net/nethelp.h"
#include "net/nethistory.h"
#include "net/netimage.h"
#include "net/netkeyword.h"
#include "net/netlater.h"
#include "net/netlayout.h"
#include "net/netscript.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtmonitor.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

using namespace netengine;

namespace {

// Begin queues a load once this many are counted, unless it is a FO_CACHE_ONLY load.
// NET_SetMaxConnectionsPerWindow uses the same number as its ceiling.
constexpr int32_t kMaxProcessing = 15;
constexpr XPMessageId kEditorUntitledMessage = 14629;
// Stands in for the untitled document's address while it loads: Begin swaps it in, and
// NET_RunExitRoutine swaps the untitled address back before any exit routine sees the record.
const char kEditorNewFile[] = "about:editfilenew";

// Indexed by URL kind. A slot that was never set is null, which the dispatcher turns into
// NET_UNRECOGNIZED_URL.
const NetProtocolModule* gModules[kURLKindCount];

const char kMailFormWarning[] =
    "This form is being submitted via e-mail.\nSubmitting the form via e-mail will reveal\nyour e-mail address to "
    "the recipient, and\nwill send the form data without encrypting\nit for privacy.  You may not want to submit\n"
    "sensitive or private information via this\nform.  You may continue or cancel this\nsubmission.  ";
const char kMissingPostReply[] =
    "<TITLE>Missing Post reply data</TITLE>\n<H1>Data Missing</H1>\nThis document resulted from a POST operation "
    "and has expired from the\ncache.  If you wish you can repost the form data to recreate the\ndocument by "
    "pressing the <b>reload</b> button.\n";
const char kLockedProxyScript[] =
    "There was a problem receiving your proxy autoconfig\ninformation.  Since your autoconfig URL has been "
    "locally\nlocked, we cannot failover to allowing no proxies.\n\nSee your local system administrator for help.";
const char kOfflineAlert[] =
    "Corvanis was unable to connect to the network because\nyou are offline.  To reconnect, choose Offline\nfrom "
    "the File Menu and then select Work Online.";

bool OneOf(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

bool IsSnews(const char* address) { return address && XP_CompareNoCaseN(address, "snews:", 6) == 0; }

// Callers may pass a pointer into r->address itself, since the std::string parameter has copied
// the text before the old buffer is freed. When memory runs out the old address stays in place.
void ReplaceAddress(URLRecord* r, const std::string& address) {
  if (char* copy = strdup(address.c_str())) {
    free(r->address);
    r->address = copy;
  }
}

const char* EditorUntitledAddress() {
  const char* text = FE_MessageText(kEditorUntitledMessage);
  return text ? text : "file:///Untitled";
}

void Trace(ViewContext* cx, const char* message, const URLRecord* r) {
  if (!S().cacheTracing) return;
  std::string text = std::string(message) + (r->address ? r->address : "");
  FE_ShowAlert(cx, text.c_str());
}

// Makes the record forget its cached copy so that the load goes to the server. The file name is
// owned and freed; the memory entry is merely dropped.
void ClearCacheFields(URLRecord* r, bool expires) {
  free(r->cacheFileName);
  r->cacheFileName = nullptr;
  r->memCacheEntry = nullptr;
  if (expires) r->expires = 0;
}

void CallUpdateStopButton(ViewContext* cx) {
  if (cx && cx->ops && cx->ops->updateStopButton) cx->ops->updateStopButton(cx);
}

void CallAllTransfersComplete(ViewContext* cx) {
  if (cx && cx->ops && cx->ops->allTransfersComplete) cx->ops->allTransfersComplete(cx);
}

// A missing window or callback counts as "no", so a mail form is then cancelled and a form is not
// posted again.
bool AskConfirm(ViewContext* cx, const char* text) {
  return cx && cx->ops && cx->ops->askConfirm && cx->ops->askConfirm(cx, text);
}

void SetLocaleCharset(URLRecord* r) {
  const char* name = FE_LocaleCharsetText();
  if (!name) return;
  XP_StrReplaceCopy(&r->contentCharset, name);
}

// The question of step 13 for a load leaving the current page, or 0.
int SecurityTransition(URLRecord* r, ViewContext* cx, int kind) {
  bool post = r->method == URL_POST;
  // On a secure page the exemptions are tested in order and the first match wins. The POST test
  // stands before the redirect, mailto, about and script exemption, so posting to a mailto:
  // address from a secure page still asks.
  if (cx && NET_CurrentPageWasSecure(cx)) {
    if (kind == URL_HTTPS) return 0;
    // snews: and news: share URL_NEWS, so the first letter of the address tells them apart.
    if (kind == URL_NEWS && (r->address[0] == 's' || r->address[0] == 'S')) return 0;
    if (kind == URL_IMAP) {
      char* host = NET_CopyURLParts(r->address, URL_PART_HOST);
      bool secure = false;
      if (host) {
        // The preference is kept per server: for host "imap1" it is
        // "mail.imap.server.imap1.isSecure". An address with no host leaves `secure` false, and
        // the load counts as leaving.
        std::string pref = std::string("mail.imap.server.") + host + ".isSecure";
        PREF_ReadBool(pref.c_str(), &secure);
        free(host);
      }
      if (secure) return 0;
    }
    if (XP_CompareNoCase(r->address, "mailbox:?null") == 0 ||
        XP_CompareNoCase(r->address, "Mailbox://?onoffsynchcomplete") == 0)
      return 0;
    if (post) return SUI_SUBMIT_FROM_SECURE;
    if (r->redirectAddress || OneOf(kind, {URL_MAILTO, URL_ABOUT, URL_SCRIPT})) return 0;
    return SUI_LEAVING_SECURE;
  }
  // From a page that is not secure, just a POST can raise a question, and not for the kinds listed
  // here. A POST to http: asks; a plain http: link does not.
  if (post && !OneOf(kind, {URL_HTTPS, URL_INTERNAL_NEWS, URL_NEWS, URL_DIALOG_HANDLER, URL_PANEL_HANDLER,
                            URL_SECURITY_HANDLER, URL_IMAP, URL_MAILTO}))
    return SUI_SUBMIT_INSECURE;
  return 0;
}

// Index of a kind's proxy among the proxy settings, or -1.
int ProxyIndexOf(int kind) {
  // The result is an argument for NET_ProxySetting. Other code here uses the same numbering
  // directly: 2 for URN and NFS loads, 3 for a direct news load.
  switch (kind) {
    case URL_FTP: return 0;
    case URL_GOPHER: return 1;
    case URL_HTTP: return 2;
    case URL_HTTPS: return 3;
    case URL_NEWS: return 4;
    case URL_WAIS: return 5;
    default: return -1;
  }
}

ConnectionEntry* MakeEntry(URLRecord* r, int kind, OutputFormat format, ViewContext* cx, NetExitRoutine exit) {
  auto* e = static_cast<ConnectionEntry*>(calloc(1, sizeof(ConnectionEntry)));
  if (!e) return nullptr;
  e->record = r;
  // calloc leaves zeros, but 0 is a valid descriptor, so both sockets need -1 to mean "none".
  e->socket = -1;
  e->connectSocket = -1;
  e->kind = kind;
  e->format = format;
  e->context = cx;
  e->exitRoutine = exit;
  // Stays 1 until the module's load routine has returned; Begin clears it then.
  e->busy = 1;
  return e;
}

}  // namespace

namespace netengine {

State& S() {
  // A local static is built on first use, so callers need not care about the order in which files
  // are initialised.
  static State state;
  return state;
}

// The library's start-up may have made the monitor already; every entry
// point must enter that one.
static RtMonitor* LibnetMonitor() {
  static RtMonitor* monitor = [] {
    RtMonitor* found = PR_MonitorFind("libnet");
    return found ? found : PR_MonitorNewNamed("libnet");
  }();
  return monitor;
}

// The monitor has to be re-entrant: NET_SetLoadBusy holds it while calling
// NET_FindConnectionEntry, and Begin holds it while starting nested loads.
Lock::Lock() { PR_MonitorEnter(LibnetMonitor()); }
Lock::~Lock() { PR_MonitorExit(LibnetMonitor()); }

// Takes the entry off the list without freeing it, and returns false if it was not there.
bool RemoveActive(ConnectionEntry* e) {
  auto& active = S().active;
  auto it = std::find(active.begin(), active.end(), e);
  if (it == active.end()) return false;
  active.erase(it);
  return true;
}

// Frees the entry and its proxy answer but not the record, which Restart and the requeueing path
// go on using. Take the entry off the active list first.
void FreeEntry(ConnectionEntry* e) {
  if (!e) return;
  free(e->proxyAnswer);
  free(e);
}

// Gives back a count without starting waiting loads or announcing completion. It suits loads about
// to be queued or begun again, which Begin will count afresh.
void LowerProcessing() { S().processing--; }

// Removes the FO_CACHE_AND mark, so FO_INTERNAL_IMAGE | FO_CACHE_AND compares equal to
// FO_INTERNAL_IMAGE. It does not mask FO_CACHE_ONLY.
OutputFormat BaseFormat(OutputFormat format) { return format & ~FO_CACHE_AND; }

}  // namespace netengine

void NET_SetProtocolModule(int kind, const NetProtocolModule* module) {
  // The table keeps the pointer, not a copy, so the module must live as long as loads can use it.
  // Kinds out of range are ignored.
  if (kind >= 0 && kind < kURLKindCount) gModules[kind] = module;
}

const NetProtocolModule* NET_ProtocolModule(int kind) {
  return kind >= 0 && kind < kURLKindCount ? gModules[kind] : nullptr;
}

bool NET_WorkingOffline() {
  bool online = true;
  // If the preference can't be read, the program counts as online.
  if (PREF_ReadBool("network.online", &online) != 0) return false;
  return !online;
}

bool NET_ProxyScriptLoaded() { return S().proxyScriptLoaded; }
void NET_SetProxyScriptLoaded(bool loaded) { S().proxyScriptLoaded = loaded; }
int32_t NET_OpenConnectionCount() { return S().openConnections; }
void NET_AddOpenConnections(int32_t delta) { S().openConnections += delta; }
int32_t NET_ProcessingCount() { return S().processing; }
void NET_SetCacheCheckMode(int mode) { S().cacheCheckMode = mode; }
void NET_SetMailtoFormWarning(bool flag) { S().mailtoFormWarning = flag; }
// From then on Begin returns -1 before it takes the lock, and the exit routine is not run.
void NET_DisableLoads() { S().loadsDisabled = true; }
void NET_SetCacheTracing(bool on) { S().cacheTracing = on; }

namespace {

// Idle cached FTP and news connections go when the limits change.
void CloseIdleConnections() {
  for (int kind : {URL_FTP, URL_NEWS})
    if (const NetProtocolModule* m = NET_ProtocolModule(kind); m && m->cleanup) m->cleanup();
}

}  // namespace

void NET_SetMaxConnections(int32_t n) {
  State& s = S();
  if (n == s.totalLimit) return;
  if (n <= 0) n = 1;
  // Keeps the window limit within the total: with 6 per window, a new total of 4 lowers both to 4.
  // Raising the total leaves the window limit alone.
  if (n < s.perWindowLimit) s.perWindowLimit = n;
  s.totalLimit = n;
  CloseIdleConnections();
}

void NET_SetMaxConnectionsPerWindow(int32_t n) {
  State& s = S();
  if (n == s.perWindowLimit) return;
  if (n <= 0) n = 1;
  // Capped by kMaxProcessing, not by the total limit: asking for 40 stores 15.
  s.perWindowLimit = std::min(n, kMaxProcessing);
  CloseIdleConnections();
}

bool NET_CountsAgainstLimit(int kind) { return OneOf(kind, {URL_FTP, URL_GOPHER, URL_HTTP, URL_NEWS, URL_HTTPS}); }

bool NET_MayOpenConnection(ViewContext* cx, int kind) {
  State& s = S();
  // With fewer connections open than one window may have, there is no need to count the window's
  // loads. Given 4 per window and 10 in all: 3 open is allowed at once, 10 is refused, and 6 is
  // allowed if this window has fewer than 4 active loads.
  if (s.openConnections < s.perWindowLimit || !NET_CountsAgainstLimit(kind)) return true;
  if (s.openConnections >= s.totalLimit) return false;
  int32_t inWindow = 0;
  // Counts the window's active entries of every kind, including those that would not count against
  // the limit themselves.
  for (ConnectionEntry* e : s.active)
    if (e->context == cx) ++inWindow;
  return inWindow < s.perWindowLimit;
}

ConnectionEntry* NET_FindConnectionEntry(URLRecord* record) {
  Lock lock;
  for (ConnectionEntry* e : S().active)
    if (e->record == record) return e;
  return nullptr;
}

bool NET_SetLoadBusy(URLRecord* record, bool value) {
  Lock lock;
  ConnectionEntry* e = NET_FindConnectionEntry(record);
  if (!e) return false;
  e->busy = value;
  return true;
}

bool NET_OtherLoadsInWindow(ConnectionEntry* entry) {
  Lock lock;
  for (ConnectionEntry* e : S().active)
    if (e != entry && e->context == entry->context) return true;
  return false;
}

// Returns 0 once the load is waiting. If memory runs out, the exit routine is run here, so the
// caller must not run it again. A queued load is not counted in `processing`; a caller that has
// counted it lowers the count first.
int NET_QueueLoad(int kind, URLRecord* record, OutputFormat format, ViewContext* cx, NetExitRoutine exit) {
  Lock lock;
  auto* w = static_cast<WaitingLoad*>(malloc(sizeof(WaitingLoad)));
  if (!w) {
    NET_RunExitRoutine(exit, record, NET_OUT_OF_MEMORY, format, cx);
    return NET_OUT_OF_MEMORY;
  }
  *w = WaitingLoad{kind, record, format, cx, exit};
  auto& loads = S().waiting.loads;
  try {
    // Images join the back and everything else the front, so a document overtakes waiting images,
    // and the newest document goes first.
    if (BaseFormat(format) == FO_INTERNAL_IMAGE) loads.push_back(w);
    else loads.push_front(w);
  } catch (...) {
    free(w);
    NET_RunExitRoutine(exit, record, NET_OUT_OF_MEMORY, format, cx);
    return NET_OUT_OF_MEMORY;
  }
  return 0;
}

// Starts at most one load, the first in the list that passes both tests.
void NET_StartWaitingLoad(bool visibleImagesFirst, bool takeDeferred) {
  Lock lock;
  auto& loads = S().waiting.loads;
  for (auto it = loads.begin(); it != loads.end(); ++it) {
    WaitingLoad* w = *it;
    // On this pass, images whose requester does not want the data are left waiting for a later
    // pass.
    if (visibleImagesFirst && (w->format == FO_INTERNAL_IMAGE || w->format == (FO_INTERNAL_IMAGE | FO_CACHE_AND)) &&
        !NET_Image().requestWantsData(w->record))
      continue;
    if (!takeDeferred && w->record->holdState == 1) continue;
    loads.erase(it);
    // Begin queues any record whose hold state is 1, so it has to become 2 here or the load would
    // go straight back into the list.
    if (w->record->holdState == 1) w->record->holdState = 2;
    // The item is unlinked, copied and freed before the load begins, because Begin may itself
    // change the waiting list. The iterator is not used again.
    WaitingLoad load = *w;
    free(w);
    NET_BeginURLLoad(load.record, load.format, load.context, load.exitRoutine);
    return;
  }
}

void NET_RunExitRoutine(NetExitRoutine exit, URLRecord* r, int32_t status, OutputFormat, ViewContext* cx) {
  // With no record there is nothing to tidy, so only the caller's routine hears of the status.
  if (!r) {
    if (exit) exit(r, status, cx);
    return;
  }
  // Gives the new editor document its untitled address again and drops the window title, undoing
  // the swap made in Begin.
  if (r->address && strcmp(r->address, kEditorNewFile) == 0) {
    XP_StrReplaceCopy(&r->address, EditorUntitledAddress());
    NET_Layout().setDocumentAddress(cx, r->address);
    if (cx) {
      free(cx->title);
      cx->title = nullptr;
      if (cx->isEditor) cx->editorNewDocument = 1;
    }
  }
  if (!r->quietLoad) CallUpdateStopButton(cx);
  if (r->refreshAddress && status != NET_INTERRUPTED) FE_ScheduleRefresh(cx, r);
  if (NetExitRoutine pre = r->preExitRoutine) {
    // Cleared before the call, so that the routine can't run a second time for this record.
    r->preExitRoutine = nullptr;
    pre(r, status, cx);
  }
  if (r->ownerObject && r->ownerTag == kOwnerTagPluginStream) NPL_StreamDone(r, status, cx);
  // Runs last, and the record is not read after it, so the routine may dispose of the record. This
  // is why Load keeps its own copy of quietLoad.
  if (exit) exit(r, status, cx);
}

void NET_LoadFinished(ViewContext* cx, int, bool quiet) {
  Lock lock;
  State& s = S();
  // Each call must match one increment in Begin. An unmatched call shows the alert and the count
  // returns to 0.
  if (--s.processing < 0) {
    FE_ShowAlert(cx, "Warning! Non-critical application error: NET_TotalNumberOfProcessingURLs < 0");
    s.processing = 0;
  }
  if (s.openConnections < 0) {
    FE_ShowAlert(cx, "Warning! Non-critical application error: NET_TotalNumberOfOpenConnections < 0");
    s.openConnections = 0;
  }
  // The freed slot is offered first to loads other than unwanted images, then to any load that is
  // not on hold.
  NET_StartWaitingLoad(true, false);
  NET_StartWaitingLoad(false, false);
  // Loads on hold wait until this window has nothing left to do; the completion news is also sent
  // only past this point.
  if (NET_WindowHasLoads(cx)) return;
  NET_StartWaitingLoad(false, true);
  if (!quiet) {
    // Quiet loads skip the document event, the window's completion callback and the end of timing.
    NET_Script().postDocumentEvent(cx, 0x200000, nullptr, nullptr, 0, 0);
    CallAllTransfersComplete(cx);
    NET_EndLoadTiming();
  }
}

namespace {

struct Load {
  URLRecord* r;
  OutputFormat format;
  ViewContext* cx;
  NetExitRoutine exit;
  int kind = URL_UNKNOWN;
  bool quiet = false;

  // Ends the load: its exit routine, then the finish bookkeeping.
  int Fail(int32_t status) {
    // The load must already be counted, since NET_LoadFinished takes one off the count.
    NET_RunExitRoutine(exit, r, status, format, cx);
    NET_LoadFinished(cx, kind, quiet);
    return status;
  }
  // Ends a counted load that skips the rest of the bookkeeping; the count is
  // still given back, or every such failure would shrink the load limit.
  int FailUncounted(int32_t status) {
    LowerProcessing();
    NET_RunExitRoutine(exit, r, status, format, cx);
    return status;
  }
  // Ends an entry that is on the active list.
  int EndEntry(ConnectionEntry* e, int32_t status, int result) {
    // The entry leaves the list first, so neither the exit routine nor the check for other loads
    // in the window finds it. It is freed last because its format and kind are still read.
    // `status` goes to the exit routine, `result` to the caller.
    RemoveActive(e);
    NET_RunExitRoutine(exit, r, status, e->format, cx);
    NET_LoadFinished(cx, e->kind, quiet);
    FreeEntry(e);
    return result;
  }
  int Restart(ConnectionEntry* e) {
    RemoveActive(e);
    // Saved because the entry is freed before NET_LoadFinished needs its kind.
    int kindDone = e->kind;
    FreeEntry(e);
    // The new load begins before the old one is finished, so the window does not look idle in
    // between. At 15 counted loads the new one is queued; NET_LoadFinished then lowers the count
    // to 14 and can start a waiting load.
    NET_BeginURLLoad(r, format, cx, exit);
    NET_LoadFinished(cx, kindDone, quiet);
    return 0;
  }
  void SetUnrecognised(ConnectionEntry* e) {
    // An internal icon fails without an error text; the status is set either way.
    if (e->kind != URL_INTERNAL_ICON) {
      free(r->errorText);
      r->errorText = NET_ErrorMessageFor(NET_UNRECOGNIZED_URL, r->address);
    }
    e->status = NET_UNRECOGNIZED_URL;
  }

  int Begin();
  int CacheDecision(int cached);
  int Dispatch(ConnectionEntry* e, bool* alertOnly);
};

// Returns `cached`, the kind that reads the cached copy, or 0 to keep the address's own kind and
// ask the server. Begin calls it only after a cache hit.
int Load::CacheDecision(int cached) {
  State& s = S();
  OutputFormat base = BaseFormat(format);
  bool httpKind = kind == URL_HTTP || kind == URL_HTTPS;
  // Both cases skip every check below. Begin sets useCachedCopy after a "not modified" answer, so
  // the restarted load does not ask the server again.
  if (r->useCachedCopy || (format & FO_CACHE_ONLY)) return cached;
  // With 500 of 2000 bytes cached, the memory entry is dropped but the cache file name is kept.
  if (r->fullLength > r->contentLength) {
    Trace(cx, "Partial cache entry, getting rest from server:\n", r);
    r->memCacheEntry = nullptr;
    return 0;
  }
  // Begin has already turned values 1 and 4 into 0, so this sees the remaining ones. The expiry
  // date is left as it was.
  if (r->reloadMethod != 0) {
    Trace(cx, "Checking server to verify cache entry\nbecause force_reload is set:\n", r);
    if (kind == URL_WYSIWYG) return cached;
    ClearCacheFields(r, false);
    return 0;
  }
  if (r->expires) {
    // A copy is still good in the second it expires: with expires 1000 it is used at time 1000 and
    // reloaded at 1001.
    if (time(nullptr) > r->expires) {
      ClearCacheFields(r, true);
      Trace(cx, "Object has expired, reloading:\n", r);
      return 0;
    }
    return cached;
  }
  // This comes after the expiry test, so a page from history is shown unchecked unless its date
  // has passed.
  if (s.cacheCheckMode == 2 || r->fromHistory) return cached;
  if (s.cacheCheckMode == 1 && base == FO_PRESENT && httpKind) {
    Trace(cx, "Checking server to verify cache entry:\n", r);
    ClearCacheFields(r, true);
    return 0;
  }
  // Without a modification date a page shown over HTTP is fetched again, except offline, where the
  // cached copy is better than none.
  if (r->lastModified == 0 && base == FO_PRESENT && httpKind && !NET_WorkingOffline()) {
    Trace(cx, "Checking server to verify cache entry\nbecause last_modified missing:\n", r);
    ClearCacheFields(r, true);
    return 0;
  }
  return cached;
}

// Step 24: the module table, with the proxy, internal-load and special-kind
// rules. Returns the load routine's result; sets *alertOnly for branches
// that only show an alert (their result is the failure value).
int Load::Dispatch(ConnectionEntry* e, bool* alertOnly) {
  // Looks up the module and starts it. A kind with no load routine ends as unrecognised, with the
  // status set on the entry.
  auto run = [&](int k) {
    const NetProtocolModule* m = NET_ProtocolModule(k);
    if (!m || !m->load) {
      SetUnrecognised(e);
      return static_cast<int>(NET_UNRECOGNIZED_URL);
    }
    if (OneOf(k, {URL_FILE, URL_DISK_CACHE, URL_HTTP, URL_HTTPS})) NET_StartLoadTiming(r->address);
    return m->load(e);
  };
  auto throughHTTPProxy = [&](const char* proxy) {
    // The kind changes before the module runs, so later steps, NET_LoadFinished included, see an
    // HTTP load.
    e->kind = URL_HTTP;
    e->proxyHost = proxy;
    return run(URL_HTTP);
  };
  switch (e->kind) {
    case URL_FTP:
    case URL_GOPHER:
    case URL_HTTP:
    case URL_HTTPS:
    case URL_NEWS:
    case URL_WAIS: {
      const char* proxy = NET_ProxySetting(ProxyIndexOf(e->kind));
      if (proxy && *proxy && !NET_NoProxyFor(r->address)) return throughHTTPProxy(proxy);
      // WAIS can be reached through a proxy alone, so a missing proxy, or an address exempt from
      // proxies, ends in the alert.
      if (e->kind == URL_WAIS) {
        char* text = NET_ErrorMessageFor(NET_NO_WAIS_PROXY);
        FE_ShowAlert(cx, text);
        free(text);
        *alertOnly = true;
        return NET_NO_WAIS_PROXY;
      }
      if (e->kind == URL_NEWS) e->proxyHost = NET_ProxySetting(3);
      return run(e->kind);
    }
    case URL_URN:
    case URL_NFS: {
      // These kinds borrow the HTTP proxy setting, and the no-proxy list is not consulted.
      const char* proxy = NET_ProxySetting(2);
      if (proxy && *proxy) return throughHTTPProxy(proxy);
      std::string text = e->kind == URL_URN ? "URN's not internally supported, use an HTTP proxy server: "
                                            : "NFS URLs not internally supported, use an HTTP proxy server: ";
      // Puts at most the first 150 characters of the address in the alert.
      text.append(r->address, strnlen(r->address, 150));
      FE_ShowAlert(cx, text.c_str());
      *alertOnly = true;
      return NET_UNRECOGNIZED_URL;
    }
    case URL_POP3:
    case URL_INTERNAL_NEWS:
    case URL_MSG_SEARCH:
      // Refused unless the record is marked as an internal load, so an ordinary address of these
      // kinds goes nowhere.
      if (!r->internalLoad) {
        SetUnrecognised(e);
        return NET_UNRECOGNIZED_URL;
      }
      return run(e->kind);
    case URL_ABOUT:
      if (strcmp(r->address, "about:license") == 0) SetLocaleCharset(r);
      return run(e->kind);
    case URL_SECURITY_ABOUT:
    case URL_DIALOG_HANDLER:
    case URL_PANEL_HANDLER:
    case URL_SECURITY_HANDLER: SetLocaleCharset(r); return run(e->kind);
    case URL_INTERNAL_ICON:
    case URL_VIEW_SOURCE:
    case 32:
    case 33:
    case URL_HELP:
    // Begin rewrites view-source: and help: addresses before this point. In
    // "view-source:view-source:x" just the outer prefix is removed, so the load ends here if it is
    // not in the cache.
    case URL_PUSH_CHANNEL: SetUnrecognised(e); return NET_UNRECOGNIZED_URL;
    default:
      if (e->kind < 0 || e->kind >= kURLKindCount) {
        SetUnrecognised(e);
        return NET_UNRECOGNIZED_URL;
      }
      return run(e->kind);
  }
}

int Load::Begin() {
  State& s = S();
  if (s.loadsDisabled) return -1;
  // Held until Begin returns, so the module's load routine and any exit routine called on the way
  // run inside the monitor.
  Lock lock;
  if (!r) return -1;
  // An empty address stands in for null, so the string calls below need no null checks.
  if (!r->address && !(r->address = strdup(""))) {
    NET_RunExitRoutine(exit, r, NET_OUT_OF_MEMORY, format, cx);
    return NET_OUT_OF_MEMORY;
  }

  if (r->mailtoFormConfirm && s.mailtoFormWarning && !AskConfirm(cx, kMailFormWarning)) {
    // Not yet counted, so the exit routine is run directly; Fail would take one off the count.
    NET_RunExitRoutine(exit, r, NET_INTERRUPTED, format, cx);
    return NET_INTERRUPTED;
  }

  if (strcmp(r->address, EditorUntitledAddress()) == 0) {
    XP_StrReplaceCopy(&r->address, kEditorNewFile);
    if (cx) cx->editorNewDocument = 1;
  } else if (strcmp(r->address, kEditorNewFile) == 0 && cx) {
    cx->editorNewDocument = 1;
  }

  const char* script = NET_ProxySetting(7);
  int firstKind = NET_SchemeKind(r->address);
  if (!NET_WorkingOffline() && script && *script && !s.proxyScriptLoaded && !NET_AutoAdminProxyActive() &&
      format != 27 && (NET_ProxyType() == 0 || NET_ProxyType() == 2) &&
      (OneOf(firstKind, {URL_UNKNOWN, URL_FTP, URL_GOPHER, URL_HTTP, URL_WAIS, URL_HTTPS, URL_URN, URL_NFS}) ||
       IsSnews(r->address))) {
    // Set before the call, so that loads begun meanwhile do not start fetching the script again.
    s.proxyScriptLoaded = true;
    int answer = NET_LoadProxyAutoConfig(script, r, format, cx, exit);
    // -1 means this load should go on as usual. Any other answer is the caller's result, as the
    // record and exit routine were handed over.
    if (answer != -1) return answer;
  }

  quiet = r->quietLoad;
  char* trimmed = XP_TrimInPlace(r->address);
  if (trimmed != r->address) memmove(r->address, trimmed, strlen(trimmed) + 1);
  kind = NET_SchemeKind(r->address);

  if (r->method == URL_HEAD && !OneOf(kind, {URL_FILE, URL_HTTP, URL_HTTPS})) {
    // Counted just so that Fail, which lowers the count, comes out even.
    s.processing++;
    return Fail(NET_UNRECOGNIZED_URL);
  }
  if (r->holdState == 1) return NET_QueueLoad(kind, r, format, cx, exit);
  // Loads queued here or for a hold are not counted yet; they pass through Begin from the top when
  // their turn comes.
  if (s.processing >= kMaxProcessing && !(format & FO_CACHE_ONLY)) return NET_QueueLoad(kind, r, format, cx, exit);
  s.processing++;

  if (kind == URL_VIEW_SOURCE) {
    ReplaceAddress(r, strchr(r->address, ':') + 1);
    r->noMemCacheReuse = 1;
    kind = NET_SchemeKind(r->address);
    // Peels off wysiwyg wrappers until the real source address shows, so that the script test
    // below sees the inner kind.
    while (kind == URL_WYSIWYG) {
      const char* source = NET_WysiwygSourceAddress(r->address);
      if (!source) break;
      ReplaceAddress(r, source);
      kind = NET_SchemeKind(r->address);
    }
    if (kind == URL_SCRIPT) return Fail(NET_UNRECOGNIZED_URL);
    // Other formats, such as saving, keep their own converter.
    if (BaseFormat(format) == FO_PRESENT) format = FO_VIEW_SOURCE;
  }
  if (kind == URL_PUSH_CHANNEL && !FE_PushChannelsEnabled()) {
    // Keeps everything from the colon on and replaces just the scheme with "http".
    ReplaceAddress(r, std::string("http") + strchr(r->address, ':'));
    kind = NET_SchemeKind(r->address);
  }
  if (kind == URL_HELP) {
    if (NET_PrepareHelpLoad(r) == NET_OUT_OF_MEMORY) return Fail(NET_OUT_OF_MEMORY);
    kind = NET_SchemeKind(r->address);
    format = FO_HELP_MAP;
  }

  // The exit routine was passed along with the record, so it is not run here; only the count is
  // given back.
  if (NPL_ClaimsURL(cx, format, r, exit)) {
    NET_LoadFinished(cx, kind, quiet);
    return -1;
  }
  // A mailto: load whose post headers begin with anything but "Content-type" is not asked the
  // security question.
  bool mailtoPlain =
      kind != URL_MAILTO || !r->postHeaders || XP_CompareNoCaseN(r->postHeaders, "Content-type", 12) == 0;
  if (format == 65 && !r->fromHistory && !r->useCachedCopy && mailtoPlain) {
    if (int transition = SecurityTransition(r, cx, kind); transition && !SUI_SecurityTransitionAlert(cx, transition))
      return Fail(NET_INTERRUPTED);
  }

  if (kind == URL_UNKNOWN) {
    GH_RecordVisit(r);
    if (cx && cx->interruptPending) return FailUncounted(NET_INTERRUPTED);
    std::string text = r->address;
    // Words rather than an address: "red shoes" or "?shoes" becomes a search. On empty text,
    // text[0] is the terminator, so the load goes on to the guesses below.
    if (text[0] == '?' || text.find(' ') != std::string::npos) {
      bool browsing = false;
      PREF_ReadBool("browser.goBrowsing.enabled", &browsing);
      char* search = NET_MakeSearchURL(browsing ? "keyword" : "kwoff", r->address, NET_URLRecordCharset(r));
      if (!search) {
        // No search address can be made of the words: the text is no address.
        free(r->errorText);
        r->errorText = NET_ErrorMessageFor(NET_UNRECOGNIZED_URL, r->address);
        return Fail(NET_UNRECOGNIZED_URL);
      }
      free(r->address);
      r->address = search;
      kind = URL_HTTP;
    } else {
      std::string guessed;
      if (text[0] == '/') {
        guessed = "file:" + text;
        kind = URL_FILE;
      } else if (XP_CompareNoCaseN(text.c_str(), "ftp", 3) == 0 && (text.size() == 3 || text[3] == '.')) {
        guessed = "ftp://" + text;
        kind = URL_FTP;
      } else if (XP_CompareNoCaseN(text.c_str(), "gopher", 6) == 0 && (text.size() == 6 || text[6] == '.')) {
        guessed = "gopher://" + text;
        kind = URL_GOPHER;
      } else {
        guessed = "http://" + text;
        kind = URL_HTTP;
      }
      char* copy = strdup(guessed.c_str());
      if (!copy) return FailUncounted(NET_OUT_OF_MEMORY);
      free(r->address);
      r->address = copy;
    }
  }

  // Runs after the guessing, so completed addresses get their root slash too, and before the cache
  // lookup, which sees the final form.
  if (OneOf(kind, {URL_FILE, URL_GOPHER, URL_HTTP, URL_HTTPS})) NET_AddRootSlash(r);

  // Remembers a user's reload before the method is reset to 0 below.
  r->reloadWasUser = r->reloadMethod == 1;
  // On a reload by the user or a view of the source, the wysiwyg copy is looked up in place of the
  // page.
  if (r->wysiwygAddress && (r->reloadMethod == 1 || BaseFormat(format) == FO_VIEW_SOURCE)) {
    ReplaceAddress(r, r->wysiwygAddress);
    kind = URL_WYSIWYG;
  }
  if (r->reloadMethod == 1 || r->reloadMethod == 4) r->reloadMethod = 0;
  if (BaseFormat(format) == FO_VIEW_SOURCE || (!r->internalLoad && BaseFormat(format) != FO_ATTACHMENT))
    r->noMemCacheReuse = 1;

  int cached = S().cacheLookup ? S().cacheLookup(r, cx) : NET_FindInCaches(r, cx);
  if (!cached) {
    Trace(cx, "URL not found in cache: ", r);
    if (kind == URL_WYSIWYG) {
      ReplaceAddress(r, r->wysiwygAddress ? r->wysiwygAddress : "about:blank");
      r->reloadWasUser = 0;
      free(r->wysiwygAddress);
      r->wysiwygAddress = nullptr;
      // The nested call counts this load again, so this count is given back first.
      LowerProcessing();
      return NET_BeginURLLoad(r, format, cx, exit);
    }
  } else if (int use = CacheDecision(cached)) {
    kind = use;
  }

  // A miss ends the load without touching the network. On a hit the flag becomes FO_CACHE_AND,
  // which BaseFormat strips, so format tests work as usual.
  if (format & FO_CACHE_ONLY) {
    if (!cached) {
      free(r->errorText);
      r->errorText = NET_ErrorMessageFor(NET_GENERIC_ERROR);
      return Fail(NET_NOT_IN_CACHE);
    }
    format = (format & ~FO_CACHE_ONLY) | FO_CACHE_AND;
  }

  // Tests the kind after the cache decision: a copy from the disk cache does not count against the
  // limit and needs no free connection.
  if (!NET_MayOpenConnection(cx, kind)) {
    LowerProcessing();
    return NET_QueueLoad(kind, r, format, cx, exit);
  }

  ConnectionEntry* e = MakeEntry(r, kind, format, cx, exit);
  if (!e) return Fail(NET_OUT_OF_MEMORY);
  try {
    // Listed before the module runs, so NET_FindConnectionEntry can find the entry during the load
    // routine.
    s.active.push_back(e);
  } catch (...) {
    FreeEntry(e);
    return Fail(NET_OUT_OF_MEMORY);
  }

  // A form result reached from history and gone from the cache must not be posted again silently.
  // A reload asks the user; without one, a page explaining the missing data is shown. Unless the
  // user agrees, the load ends as interrupted.
  if (r->method == URL_POST && !r->expires && !cached && r->fromHistory) {
    bool repost = r->reloadMethod != 0 && AskConfirm(cx, "Repost form data?");
    if (!repost) {
      if (r->reloadMethod == 0) {
        XP_StrReplaceCopy(&r->contentType, "text/html");
        if (NetStream* page = NET_ConverterStreamFor(BaseFormat(format), r, cx)) {
          page->putBlock(page->data, kMissingPostReply, static_cast<int32_t>(strlen(kMissingPostReply)));
          page->complete(page->data);
          free(page);
        }
      }
      return EndEntry(e, NET_INTERRUPTED, NET_INTERRUPTED);
    }
  }

  // Goes round again only when a file: load turns out to need FTP.
  for (;;) {
    bool alertOnly = false;
    int result;
    bool proxied = false;
    if ((s.proxyScriptLoaded || NET_AutoAdminProxyActive()) &&
        (OneOf(e->kind, {URL_FTP, URL_GOPHER, URL_HTTP, URL_WAIS, URL_HTTPS, URL_URN, URL_NFS}) ||
         IsSnews(r->address))) {
      // On a second pass the entry still holds the first answer.
      free(e->proxyAnswer);
      e->proxyAnswer = NET_FindProxyForURL(cx, r);
      const char* proxy = nullptr;
      bool usable = NET_ChooseProxy(cx, e->proxyAnswer, &proxy, &e->socksHost, &e->socksPort);
      if (usable && proxy) {
        e->proxyHost = proxy;
        // The module follows the original kind: news and snews stay with news and HTTPS with
        // HTTPS, while the rest, such as FTP, go through HTTP.
        if (IsSnews(r->address) || e->kind == URL_NEWS) {
          e->kind = URL_NEWS;
        } else if (e->kind != URL_HTTPS) {
          e->kind = URL_HTTP;
        }
        const NetProtocolModule* m = NET_ProtocolModule(e->kind);
        if (m && m->load) {
          result = m->load(e);
        } else {
          SetUnrecognised(e);
          result = NET_UNRECOGNIZED_URL;
        }
        proxied = true;
      } else if (!usable && NET_PACFailoverLocked()) {
        FE_ShowAlert(cx, kLockedProxyScript);
        alertOnly = true;
        // The exit routine reports the entry's status: a refusal, not 0.
        e->status = NET_PROXY_NOT_FOUND;
        result = NET_PROXY_NOT_FOUND;
        proxied = true;
      }
    }
    if (!proxied) {
      if (e->kind == URL_WYSIWYG) {
        const char* source = NET_WysiwygSourceAddress(r->address);
        std::string address = source ? source : "";
        RemoveActive(e);
        FreeEntry(e);
        // The nested Begin counts the load again. When there is no source, the count is put back
        // below because Fail lowers it.
        LowerProcessing();
        if (!source) {
          s.processing++;
          return Fail(NET_UNRECOGNIZED_URL);
        }
        ReplaceAddress(r, address);
        return NET_BeginURLLoad(r, format, cx, exit);
      }
      result = Dispatch(e, &alertOnly);
    }

    e->busy = 0;
    if (alertOnly) {
      EndEntry(e, e->status, result);
      return result;
    }
    if (result == NET_FILE_IS_ON_HOST) {
      // The same entry is reused as an FTP load, with its status and busy mark reset for the next
      // pass.
      e->kind = URL_FTP;
      e->status = 0;
      e->busy = 1;
      continue;
    }
    if (e->status == NET_NOT_MODIFIED) {
      NET_RefreshCachedCopy(r);
      // Makes the restarted load accept the cached copy at once; otherwise it could ask the server
      // again and get the same answer.
      r->useCachedCopy = 1;
      return Restart(e);
    }
    if (e->status == NET_REDIRECTED) return Restart(e);
    if (e->status == NET_NO_DESCRIPTOR) {
      RemoveActive(e);
      FreeEntry(e);
      // Waits in the queue instead of failing. The kind is worked out again from the address,
      // because the entry's kind may have become that of a proxy or a cache.
      LowerProcessing();
      return NET_QueueLoad(NET_SchemeKind(r->address), r, format, cx, exit);
    }
    if (e->status == NET_OFFLINE) {
      bool quietKind =
          (cx && (cx->type == VC_Mail || cx->type == VC_Message)) || OneOf(BaseFormat(format), {2, 12, 14, 16});
      // Mail and message windows and the listed formats get the offline status without an alert.
      if (!quietKind) FE_ShowAlert(cx, kOfflineAlert);
      return EndEntry(e, NET_OFFLINE, NET_OFFLINE);
    }
    if (result < 0) return EndEntry(e, e->status, result);
    // A stop noted on the entry is carried out now that the load routine has returned and the
    // entry is no longer busy.
    if (e->stopPending) NET_InterruptEntry(e, e->stopNotice);
    return result;
  }
}

}  // namespace

int NET_BeginURLLoad(URLRecord* record, OutputFormat format, ViewContext* context, NetExitRoutine exitRoutine) {
  // The Load object lasts only for this call. A load that goes on afterwards lives in its entry on
  // the active list or in the waiting list.
  Load load{record, format, context, exitRoutine};
  return load.Begin();
}
