// The event services' table, its defaults (the stand-ins until the shell
// installs its main loop) and the thin functions callers reach it by.
#include "runtime/frontend/feevents.h"

#include "runtime/frontend/feservice.h"

namespace {

uint32_t DefaultTimerAdd(FE_TimerCallback, void*, uint32_t) {
  FE_ReportMissingSlot("FE_TimerAdd");
  return 0;
}
bool DefaultTimerRemove(uint32_t) {
  FE_ReportMissingSlot("FE_TimerRemove");
  return false;
}
RtThread* DefaultBrowserThread() {
  FE_ReportMissingSlot("FE_BrowserThread");
  return nullptr;
}
RtEventQueue* DefaultBrowserEventQueue() {
  FE_ReportMissingSlot("FE_BrowserEventQueue");
  return nullptr;
}
void DefaultWatchSocketRead(ViewContext*, int) { FE_ReportMissingSlot("FE_WatchSocketRead"); }
void DefaultWatchSocketConnect(ViewContext*, int) { FE_ReportMissingSlot("FE_WatchSocketConnect"); }
void DefaultWatchFileRead(ViewContext*, int) { FE_ReportMissingSlot("FE_WatchFileRead"); }
void DefaultUnwatchSocket(ViewContext*, int) { FE_ReportMissingSlot("FE_UnwatchSocket"); }
void DefaultUnwatchConnect(ViewContext*, int) { FE_ReportMissingSlot("FE_UnwatchConnect"); }
void DefaultUnwatchFile(ViewContext*, int) { FE_ReportMissingSlot("FE_UnwatchFile"); }
// Returns without processing anything, so a caller that pumps in a loop until some event arrives
// makes no progress while this default is in place.
void DefaultPumpEventsOnce() { FE_ReportMissingSlot("FE_PumpEventsOnce"); }
// Nothing is counted here: a raise that lands on this default is unknown to the table installed
// later.
void DefaultRaiseNetBusy() { FE_ReportMissingSlot("fe_RaiseNetBusy"); }
void DefaultLowerNetBusy() { FE_ReportMissingSlot("fe_LowerNetBusy"); }

// The six watch and unwatch slots share one signature, so the compiler accepts them in any order.
// Only their position ties DefaultWatchSocketRead to watchSocketRead and the rest to theirs.
constexpr FE_EventOps kDefaults = {
    DefaultTimerAdd,        DefaultTimerRemove,        DefaultBrowserThread,  DefaultBrowserEventQueue,
    DefaultWatchSocketRead, DefaultWatchSocketConnect, DefaultWatchFileRead,  DefaultUnwatchSocket,
    DefaultUnwatchConnect,  DefaultUnwatchFile,        DefaultPumpEventsOnce, DefaultRaiseNetBusy,
    DefaultLowerNetBusy,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_TimerAdd",           "FE_TimerRemove",   "FE_BrowserThread", "FE_BrowserEventQueue", "FE_WatchSocketRead",
    "FE_WatchSocketConnect", "FE_WatchFileRead", "FE_UnwatchSocket", "FE_UnwatchConnect",    "FE_UnwatchFile",
    "FE_PumpEventsOnce",     "fe_RaiseNetBusy",  "fe_LowerNetBusy",
};

// Read without a lock by the forwarders, some of which may be called on any thread; this is why
// the table is changed at start-up only.
constinit FE_EventOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_EventOps", "runtime/frontend/feevents.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallEventOps(const FE_EventOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetEventOps() { g_ops = kDefaults; }

// The closure is handed on as a bare pointer. With the default in place the callback never runs,
// so a caller that gets 0 still has to dispose of the closure itself.
uint32_t FE_TimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  return g_ops.timerAdd(callback, closure, milliseconds);
}
bool FE_TimerRemove(uint32_t timerId) { return g_ops.timerRemove(timerId); }
RtThread* FE_BrowserThread() { return g_ops.browserThread(); }
RtEventQueue* FE_BrowserEventQueue() { return g_ops.browserEventQueue(); }
void FE_WatchSocketRead(ViewContext* context, int fd) { g_ops.watchSocketRead(context, fd); }
void FE_WatchSocketConnect(ViewContext* context, int fd) { g_ops.watchSocketConnect(context, fd); }
void FE_WatchFileRead(ViewContext* context, int fd) { g_ops.watchFileRead(context, fd); }
void FE_UnwatchSocket(ViewContext* context, int fd) { g_ops.unwatchSocket(context, fd); }
void FE_UnwatchConnect(ViewContext* context, int fd) { g_ops.unwatchConnect(context, fd); }
void FE_UnwatchFile(ViewContext* context, int fd) { g_ops.unwatchFile(context, fd); }
void FE_PumpEventsOnce() { g_ops.pumpEventsOnce(); }
void fe_RaiseNetBusy() { g_ops.raiseNetBusy(); }
void fe_LowerNetBusy() { g_ops.lowerNetBusy(); }
