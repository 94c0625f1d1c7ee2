#include "tests/support/script_doubles.h"

#include <cstdlib>

#include "layout/layout.h"
#include "layout/lointernal.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "shell/fe_entry.h"
#include "shell/viewcontext.h"
#include "xdialogs/fedialogs.h"

namespace scripttest {

namespace {
RtThread* gBrowser = nullptr;
RtEventQueue* gQueue = nullptr;
RtMonitor* gLayoutLock = nullptr;
RtThread* gLayoutOwner = nullptr;
int gLayoutCount = 0;
}  // namespace

std::vector<ScriptDoneCall> scriptDoneCalls;
int layoutLockTaken = 0;
std::function<int(LkDecoder*, lk_Event*)> elementHandler;
std::vector<AlertShown> alerts;
std::function<bool()> closeAlert;
std::vector<std::string> formWidgetCalls;
std::vector<ViewContext*> destroyedLayouts;

namespace {
struct Timer {
  uint32_t id;
  FE_TimerCallback callback;
  void* closure;
};
std::vector<Timer> gTimers;
uint32_t gNextTimer = 0;
}  // namespace

size_t PendingTimers() { return gTimers.size(); }

void FireTimers() {
  std::vector<Timer> due;
  due.swap(gTimers);
  for (const Timer& t : due) t.callback(t.closure);
}

void StartBrowserThread() {
  if (gBrowser) return;
  PR_Init("main", 24, 0, 0);
  PREF_Init(nullptr);
  PREF_SetNotify(true);  // as once the user's preferences are read
  gBrowser = PR_ThreadSelf();
  gQueue = PR_EventQueueCreate("vellumo-event-queue", gBrowser);
  gLayoutLock = PR_MonitorNewNamed("layout-lock");
}

RtEventQueue* BrowserQueue() { return gQueue; }

bool ServeUntil(const std::function<bool()>& done, int waits) {
  RtMonitor* m = PR_EventQueueMonitorOf(gQueue);
  for (int i = 0; i < waits; ++i) {
    PR_EventQueueDrain(gQueue);
    if (done()) return true;
    PR_MonitorEnter(m);
    // Woken by the next post; the bound ends the wait only once every
    // other thread waits too (the clock is off).
    if (!PR_EventPending(gQueue)) PR_MonitorWait(m, 1000);
    PR_MonitorExit(m);
  }
  PR_EventQueueDrain(gQueue);
  return done();
}

bool LayoutLockHeld() { return gLayoutCount > 0; }

int RunWindowHandler(LkDecoder* d, lk_Event* event, const std::string& body) {
  const char* args[1] = {"event"};
  ScriptFunction* f = js_CompileFunctionBytes(d->cx, nullptr, "handler", 1, args, body.c_str(), body.size(), "test", 1);
  if (!f) return LK_DISPATCH_NONE;
  ScriptObject* eventObject = lk_NewEventObject(d->cx, d, event);
  ScriptValue argument = js_ObjectValue(eventObject);
  ScriptValue result = SCRIPT_VOID;
  if (!js_InvokeFunction(d->cx, d->window, f, 1, &argument, &result)) return LK_DISPATCH_NONE;
  if (result == SCRIPT_TRUE) return LK_DISPATCH_TRUE;
  if (result == SCRIPT_FALSE) return LK_DISPATCH_FALSE;
  return LK_DISPATCH_NONE;
}

}  // namespace scripttest

using namespace scripttest;

RtThread* FE_BrowserThread() { return gBrowser; }
RtEventQueue* FE_BrowserEventQueue() { return gQueue; }

// "layout-lock": re-entrant; a script never runs while it is held.
void LO_AcquireLayoutLock() {
  PR_MonitorEnter(gLayoutLock);
  while (gLayoutOwner && gLayoutOwner != PR_ThreadSelf()) PR_MonitorWait(gLayoutLock, RT_INTERVAL_NO_TIMEOUT);
  gLayoutOwner = PR_ThreadSelf();
  ++gLayoutCount;
  ++layoutLockTaken;
  PR_MonitorExit(gLayoutLock);
}

void LO_ReleaseLayoutLock() {
  PR_MonitorEnter(gLayoutLock);
  if (gLayoutCount > 0 && --gLayoutCount == 0) {
    gLayoutOwner = nullptr;
    PR_MonitorNotifyAll(gLayoutLock);
  }
  PR_MonitorExit(gLayoutLock);
}

void LO_ScriptDone(ViewContext* context, int ran) { scriptDoneCalls.push_back({context, ran}); }

int lk_DispatchElementEvent(LkDecoder* decoder, lk_Event* event) {
  LO_ReleaseLayoutLock();
  return elementHandler ? elementHandler(decoder, event) : LK_DISPATCH_NONE;
}

void FE_ShowAlert(ViewContext* context, const char* text) {
  alerts.push_back({text ? text : "", lk_InScriptDialog(context)});
  // Modal: the browser thread runs its queue until the dialog closes.
  if (closeAlert) ServeUntil(closeAlert);
}

void fe_ClickFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("click"); }
void fe_FocusFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("focus"); }
void fe_BlurFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("blur"); }
void fe_SelectFormText(ViewContext*, LO_Item*) { formWidgetCalls.push_back("select"); }
void fe_RefreshFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("change"); }
void fe_SubmitFormOf(ViewContext*, LO_Item*) { formWidgetCalls.push_back("submit"); }

uint32_t FE_TimerAdd(FE_TimerCallback callback, void* closure, uint32_t) {
  gTimers.push_back({++gNextTimer, callback, closure});
  return gNextTimer;
}

bool FE_TimerRemove(uint32_t id) {
  for (auto it = gTimers.begin(); it != gTimers.end(); ++it)
    if (it->id == id) {
      gTimers.erase(it);
      return true;
    }
  return false;
}

void LO_DestroyDocumentLayout(ViewContext* context) {
  destroyedLayouts.push_back(context);
  lk_PostDocumentEvent(context, LK_UNLOAD, nullptr, nullptr, 0, 0);
}
