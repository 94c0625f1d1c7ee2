// Scripting start-up and the script lock. Start-up reads the scripting
// preferences (re-read on every change) and, once "javascript.enabled" is
// true or a context forces scripting, makes the script runtime, the shared
// decoder, "lk-owner-monitor", the base queue and the script thread.
//
// The script lock is one re-entrant lock for every thread that touches the
// script runtime; its fields live under "lk-owner-monitor", which is held
// only for bookkeeping. The browser thread never sleeps on it: while it waits
// it serves its own queue (so that the lock's owner can get its synchronous
// requests answered) and is handed the lock directly at the next full
// release. In-place work on the browser thread uses the try-lock with a
// callback that a later full release posts back to it.
#include <algorithm>
#include <cstdlib>

#include "docscript/lkint.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "script/jsgclimit.h"

using namespace lk;

namespace lk {

RtEventQueue* BrowserQueue() { return FE_BrowserEventQueue(); }
RtThread* BrowserThread() { return FE_BrowserThread(); }
bool OnBrowserThread() {
  RtThread* b = BrowserThread();
  return b && PR_ThreadSelf() == b;
}

}  // namespace lk

namespace {

const char* const kPrefNames[4] = {"javascript.enabled", "javascript.allow.mailnews", "javascript.allow.crossOrigin",
                                   "javascript.allow.signing"};

// A preference without a value leaves its byte as it is.
void ReadPrefs() {
  State& s = S();
  bool* bytes[4] = {&s.enabled, &s.allowMailNews, &s.crossOrigin, &s.allowSigning};
  for (int i = 0; i < 4; ++i) {
    bool value;
    if (PREF_ReadBool(kPrefNames[i], &value) == 0) *bytes[i] = value;
  }
}

bool gWatching = false;

void Watch() {
  // Every change of one of the four re-reads all of them; one watcher each
  // is enough.
  if (gWatching) return;
  gWatching = true;
  for (const char* name : kPrefNames) PREF_WatchBranch(name, lk_ScriptPrefChanged, nullptr);
}

void ScriptThreadBody(void*, void*) { lk_ScriptThreadMain(); }

// "kaffa-thread": two below the browser thread, at least 1; 1 MiB of stack
// between the runtime's guard pages.
constexpr size_t kScriptStackSize = 1u << 20;

void* WakeOnly(RtEvent*) { return nullptr; }

// A page a message frames is the message's: it may not run scripts where
// the message itself may not.
bool ShowsMessage(const ViewContext* c) {
  for (; c; c = c->isGridCell ? c->gridParent : nullptr)
    if (c->scriptFlags & LK_CONTEXT_SHOWS_MESSAGE) return true;
  return false;
}

}  // namespace

void lk_InitScripting() {
  State& s = S();
  Watch();
  ReadPrefs();
  if (!s.base) {
    s.base = static_cast<LkQueueLevel*>(calloc(1, sizeof(LkQueueLevel)));
    if (!s.base) return;
    s.current = s.base;
  }
  if (s.enabled) lk_StartScripting();
}

int lk_ScriptPrefChanged(const char*, void*) {
  ReadPrefs();
  if (!S().ownerMonitor && S().enabled) lk_InitScripting();
  return 0;
}

void lk_StartScripting() {
  State& s = S();
  Watch();
  if (s.started) return;
  if (!s.base) {
    s.base = static_cast<LkQueueLevel*>(calloc(1, sizeof(LkQueueLevel)));
    if (!s.base) return;
    s.current = s.base;
  }
  s.runtime = js_StartRuntime(4194304);
  if (!s.runtime) return;
  // The limit starts at 4 MiB and follows what pages keep, up to a ceiling in
  // megabytes the setting gives (the engine's default when unset or 0), so a
  // page that needs more is not refused for memory at 4 MiB.
  int32_t ceilingMb = 0;
  if (PREF_ReadInt("javascript.memory_ceiling_mb", &ceilingMb) != 0) ceilingMb = 0;
  uint32_t ceiling =
      ceilingMb > 0 ? uint32_t(std::min<int64_t>(int64_t(ceilingMb) << 20, 0xF0000000)) : js_DefaultHeapCeiling();
  js_UseGrowingLimit(s.runtime, std::max<uint32_t>(ceiling, 4194304));
  s.started = true;
  s.shared = NewSharedDecoder();
  InstallJavaHost();
  s.sharedGlobal = s.shared ? s.shared->window : nullptr;
  if (!s.ownerMonitor) s.ownerMonitor = PR_MonitorNewNamed("lk-owner-monitor");
  if (!s.ownerMonitor) return;
  if (!s.queueMonitor) s.queueMonitor = PR_MonitorNewNamed("lk-queue-monitor");
  if (!s.thread) {
    int priority = PR_ThreadPriority(PR_ThreadSelf()) - 2;
    s.thread = PR_ThreadCreate("kaffa-thread", priority > 0 ? priority : 1, kScriptStackSize);
    if (!s.thread) return;
    if (!s.baseQueue) s.baseQueue = PR_EventQueueCreate("kaffa-event-queue", s.thread);
    s.base->queue = s.baseQueue;
    PR_ThreadStart(s.thread, ScriptThreadBody, nullptr, nullptr);
  }
  lk_StartDebugger(s.runtime);
}

void lk_EnableScriptingForContext(ViewContext* context) {
  if (!S().base) lk_InitScripting();
  lk_StartScripting();
  if (context) context->scriptFlags |= LK_CONTEXT_SCRIPTING_FORCED;
}

bool lk_ScriptingEnabledPref() { return S().enabled; }
bool lk_CrossOriginAllowed() { return S().crossOrigin; }

bool lk::ScriptingAllowed(ViewContext* context) {
  State& s = S();
  if (!context) return false;
  if (!(context->scriptFlags & LK_CONTEXT_SCRIPTING_FORCED) && !s.enabled) return false;
  if (context->isEditor) return false;
  switch (context->type) {
    case VC_Browser:
    case VC_Dialog: return !ShowsMessage(context) || s.allowMailNews;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return s.allowMailNews;
    default: return false;
  }
}

bool lk_InScriptDialog(ViewContext* context) {
  return context && (context->scriptFlags & LK_CONTEXT_IN_SCRIPT_DIALOG) != 0;
}

// ---- The lock ----------------------------------------------------------------------------

void lk_LockScripting() {
  State& s = S();
  if (!s.ownerMonitor) return;
  RtThread* me = PR_ThreadSelf();
  PR_MonitorEnter(s.ownerMonitor);
  while (s.owner != me) {
    if (!s.owner) {
      s.owner = me;
      break;
    }
    RtEventQueue* q = BrowserQueue();
    if (me == BrowserThread() && q) {
      s.browserWaiting = true;
      s.handedOff = false;
      PR_MonitorExit(s.ownerMonitor);
      // Serve the browser queue until a release hands the lock over.
      for (;;) {
        PR_MonitorEnter(s.ownerMonitor);
        bool handed = s.handedOff;
        PR_MonitorExit(s.ownerMonitor);
        if (handed) break;
        RtMonitor* qm = PR_EventQueueMonitorOf(q);
        PR_MonitorEnter(qm);
        if (!PR_EventPending(q)) PR_MonitorWait(qm, RT_INTERVAL_NO_TIMEOUT);
        PR_MonitorExit(qm);
        PR_EventQueueDrain(q);
      }
      PR_MonitorEnter(s.ownerMonitor);
      s.browserWaiting = false;
      s.handedOff = false;
    } else {
      PR_MonitorWait(s.ownerMonitor, RT_INTERVAL_NO_TIMEOUT);
    }
  }
  ++s.count;
  PR_MonitorExit(s.ownerMonitor);
}

bool lk::TryLockScripting(LkLockCallback callback, void* closure) {
  State& s = S();
  // No script thread was ever started, so nobody holds the lock; a refusal
  // here would have the caller wait for a callback that never comes.
  if (!s.ownerMonitor) return true;
  RtThread* me = PR_ThreadSelf();
  PR_MonitorEnter(s.ownerMonitor);
  bool taken = !s.owner || s.owner == me;
  if (taken) {
    s.owner = me;
    ++s.count;
  } else if (callback) {
    auto* d = static_cast<Deferred*>(malloc(sizeof(Deferred)));
    if (d) {
      *d = Deferred{nullptr, callback, closure};
      Deferred** tail = &s.deferred;
      while (*tail) tail = &(*tail)->next;
      *tail = d;
    }
  }
  PR_MonitorExit(s.ownerMonitor);
  return taken;
}

bool lk_CancelDeferred(LkLockCallback callback, void* closure) {
  State& s = S();
  if (!s.ownerMonitor) return false;
  PR_MonitorEnter(s.ownerMonitor);
  bool removed = false;
  for (Deferred** p = &s.deferred; *p; p = &(*p)->next) {
    if ((*p)->function == callback && (*p)->argument == closure) {
      Deferred* d = *p;
      *p = d->next;
      free(d);
      removed = true;
      break;
    }
  }
  PR_MonitorExit(s.ownerMonitor);
  return removed;
}

bool lk_CancelLockCallback(LkLockCallback callback, void* closure) { return lk_CancelDeferred(callback, closure); }

namespace {

struct DeferredCall {
  LkRequest head;
  LkLockCallback function;
  void* argument;
};

void* RunDeferred(RtEvent* e) {
  auto* r = reinterpret_cast<DeferredCall*>(e);
  r->function(r->argument);
  return nullptr;
}

void FreeRequest(RtEvent* e) { free(e); }

}  // namespace

void lk::UnlockScripting() {
  State& s = S();
  if (!s.ownerMonitor) return;
  PR_MonitorEnter(s.ownerMonitor);
  if (--s.count <= 0) {
    s.count = 0;
    s.owner = nullptr;
    s.currentContext = nullptr;
    if (s.browserWaiting) {
      s.owner = BrowserThread();
      s.browserWaiting = false;
      s.handedOff = true;
      // Wakes the browser thread's queue wait.
      if (auto* r = static_cast<LkRequest*>(calloc(1, sizeof(LkRequest)))) {
        PR_EventInit(&r->event, nullptr, WakeOnly, FreeRequest);
        lk_PostToBrowserThread(r, false);
      }
    } else if (Deferred* d = s.deferred) {
      s.deferred = d->next;
      if (auto* r = static_cast<DeferredCall*>(calloc(1, sizeof(DeferredCall)))) {
        PR_EventInit(&r->head.event, nullptr, RunDeferred, FreeRequest);
        r->function = d->function;
        r->argument = d->argument;
        lk_PostToBrowserThread(&r->head, false);
      }
      free(d);
    }
    PR_MonitorNotify(s.ownerMonitor);
  }
  PR_MonitorExit(s.ownerMonitor);
}

void lk_SetCurrentContext(ViewContext* context) {
  State& s = S();
  if (!s.ownerMonitor) return;
  PR_MonitorEnter(s.ownerMonitor);
  s.currentContext = context;
  PR_MonitorExit(s.ownerMonitor);
}

ViewContext* lk_CurrentContext() {
  State& s = S();
  if (!s.ownerMonitor) return nullptr;
  PR_MonitorEnter(s.ownerMonitor);
  ViewContext* c = s.currentContext;
  PR_MonitorExit(s.ownerMonitor);
  return c;
}

bool lk_TransferLock(RtThread* from, RtThread* to) {
  State& s = S();
  if (!s.ownerMonitor) return false;
  PR_MonitorEnter(s.ownerMonitor);
  bool changed = s.owner == from;
  if (changed) s.owner = to;
  PR_MonitorNotify(s.ownerMonitor);
  PR_MonitorExit(s.ownerMonitor);
  return changed;
}

// ---- The public entry points ----------------------------------------------------

bool lk_ScriptingAllowed(ViewContext* context) {
  if (lk_testDoubles.scriptingAllowed) return lk_testDoubles.scriptingAllowed(context);
  return lk::ScriptingAllowed(context);
}

bool lk_TryLockScripting(LkLockCallback callback, void* closure) {
  if (lk_testDoubles.tryLockScripting) return lk_testDoubles.tryLockScripting(callback, closure);
  return lk::TryLockScripting(callback, closure);
}

void lk_UnlockScripting() {
  if (lk_testDoubles.unlockScripting) return lk_testDoubles.unlockScripting();
  lk::UnlockScripting();
}
