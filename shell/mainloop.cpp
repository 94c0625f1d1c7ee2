// The main loop and its event sources: X events, toolkit time-outs (the back
// end's timers), toolkit inputs (watched sockets, the browser event queue,
// the host-lookup helper, the signal pipe) and, while loads that need no
// descriptor can go on, a zero time-out poll of the network library.
//
// The watch table is changed only under fe_fdSetLock, since other threads
// watch sockets too; the timer list is main-thread only. The main thread
// holds "rusty-lock" except inside the blocking toolkit wait.
#include <cstdlib>
#include <cstring>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <Xm/DisplayP.h>

#include "net/netload.h"
#include "runtime/frontend/feshell.h"
#include "security/token/secrand.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"

int32_t fe_netBusyCount = 0;
int32_t fe_inXWait = 0;

namespace {

constexpr int kWatchSlots = 1024;
XtInputId g_socketInputs[kWatchSlots];
int g_noiseEvents = 0;
XEvent g_lastEvent;

struct FE_Timer {
  FE_TimerCallback callback;
  void* closure;
  XtIntervalId toolkitId;
  uint32_t id;
  FE_Timer* next;
};
FE_Timer* g_timers = nullptr;
uint32_t g_nextTimerId = 0;

bool OnMainThread() { return !fe_mainThread || PR_ThreadSelf() == fe_mainThread; }

void FeedEventNoise() {
  unsigned char buffer[112] = {};
  std::memcpy(buffer, &g_lastEvent, 96);
  SRAND_SystemNoise(buffer + 96, 16);
  SRAND_AddNoise(buffer, sizeof buffer);
}

// Motif runs a drag through its display object; while one is active every
// event goes straight to it, without waiting for the toolkit's other work.
bool DragInProgress() {
  if (!fe_display) return false;
  Widget d = XmGetXmDisplay(fe_display);
  return d && reinterpret_cast<XmDisplay>(d)->display.activeDC != nullptr;
}

void SocketReady(XtPointer, int* fd, XtInputId*) { NET_PollConnections(*fd, 0); }

void* WakeOnly(RtEvent*) { return nullptr; }
void FreeEvent(RtEvent* e) { std::free(e); }

// Only wakes the main loop, so its next wait includes a new input.
void PostWakeUp() {
  if (!fe_eventQueue) return;
  auto* e = static_cast<RtEvent*>(std::calloc(1, sizeof(RtEvent)));
  if (!e) return;
  PR_EventInit(e, nullptr, WakeOnly, FreeEvent);
  if (PR_EventPost(fe_eventQueue, e) != 0) std::free(e);
}

void EventQueueInput(XtPointer, int*, XtInputId*) {
  while (RtEvent* e = PR_EventTake(fe_eventQueue)) PR_EventRun(e);
}

void TimerFired(XtPointer closure, XtIntervalId*) {
  auto* node = static_cast<FE_Timer*>(closure);
  uint32_t id = node->id;
  node->callback(node->closure);
  // The callback may have removed (and freed) its own timer.
  for (FE_Timer** p = &g_timers; *p; p = &(*p)->next) {
    if ((*p)->id == id) {
      FE_Timer* dead = *p;
      *p = dead->next;
      std::free(dead);
      break;
    }
  }
}

}  // namespace

bool fe_NetBusyActive() { return fe_netBusyCount > 0; }

namespace {
// A load started from a timer runs inside the wait for the next X event,
// which timers do not end: the wake-up ends it, so the loads are stepped
// now rather than at the next key or pointer motion.
void RaiseNetBusy() {
  fe_netBusyCount++;
  if (fe_inXWait > 0) NET_WakeMainLoop();
}
void LowerNetBusy() {
  if (fe_netBusyCount > 0) fe_netBusyCount--;
}
}  // namespace

void fe_WatchDescriptor(int fd, XtPointer mask) {
  // The table has 1024 slots; larger descriptors cannot be watched (the
  // network library's own select limit is the same).
  if (fd < 0 || fd >= kWatchSlots || !fe_appContext) return;
  if (fe_fdSetLock) PR_MonitorEnter(fe_fdSetLock);
  if (!g_socketInputs[fd]) {
    g_socketInputs[fd] = XtAppAddInput(fe_appContext, fd, mask, SocketReady, nullptr);
    if (!OnMainThread()) PostWakeUp();
  }
  if (fe_fdSetLock) PR_MonitorExit(fe_fdSetLock);
}

void fe_UnwatchDescriptor(int fd) {
  if (fd < 0 || fd >= kWatchSlots) return;
  if (fe_fdSetLock) PR_MonitorEnter(fe_fdSetLock);
  if (g_socketInputs[fd]) {
    XtRemoveInput(g_socketInputs[fd]);
    g_socketInputs[fd] = 0;
  }
  if (fe_fdSetLock) PR_MonitorExit(fe_fdSetLock);
}

int fe_WatchedDescriptorCount() {
  int n = 0;
  for (XtInputId id : g_socketInputs) n += id != 0;
  return n;
}

XtInputId fe_WatchIdOf(int fd) { return fd >= 0 && fd < kWatchSlots ? g_socketInputs[fd] : 0; }

#define READ_EXCEPT reinterpret_cast<XtPointer>(XtInputReadMask | XtInputExceptMask)
#define WRITE_EXCEPT reinterpret_cast<XtPointer>(XtInputWriteMask | XtInputExceptMask)

namespace {

void WatchSocketRead(ViewContext*, int fd) { fe_WatchDescriptor(fd, READ_EXCEPT); }
void WatchSocketConnect(ViewContext*, int fd) { fe_WatchDescriptor(fd, WRITE_EXCEPT); }
void WatchFileRead(ViewContext*, int fd) { fe_WatchDescriptor(fd, READ_EXCEPT); }
void UnwatchSocket(ViewContext*, int fd) { fe_UnwatchDescriptor(fd); }
void UnwatchConnect(ViewContext*, int fd) { fe_UnwatchDescriptor(fd); }
void UnwatchFile(ViewContext*, int fd) { fe_UnwatchDescriptor(fd); }

uint32_t TimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  if (!callback || !fe_appContext) return 0;
  auto* node = static_cast<FE_Timer*>(std::calloc(1, sizeof(FE_Timer)));
  if (!node) return 0;
  node->callback = callback;
  node->closure = closure;
  node->toolkitId = XtAppAddTimeOut(fe_appContext, milliseconds, TimerFired, node);
  node->id = ++g_nextTimerId;
  node->next = g_timers;
  g_timers = node;
  return node->id;
}

bool TimerRemove(uint32_t timerId) {
  for (FE_Timer** p = &g_timers; *p; p = &(*p)->next) {
    if ((*p)->id == timerId) {
      FE_Timer* node = *p;
      *p = node->next;
      XtRemoveTimeOut(node->toolkitId);
      std::free(node);
      return true;
    }
  }
  return false;
}

}  // namespace

void fe_WatchEventQueue() {
  if (!fe_eventQueue || !fe_appContext) return;
  int fd = PR_EventQueueFd(fe_eventQueue);
  if (fd >= 0) XtAppAddInput(fe_appContext, fd, reinterpret_cast<XtPointer>(XtInputReadMask), EventQueueInput, nullptr);
}

int fe_SelectHook(fd_set* readSet, int fd) {
  if (fe_inXWait <= 0 || !readSet || fd < 0) return 0;
  if (!OnMainThread() || !PR_RustyLockIsOwner()) return 0;
  int xfd = fe_display ? ConnectionNumber(fe_display) : -1;
  if (!FD_ISSET(fd, readSet) && !(xfd >= 0 && FD_ISSET(xfd, readSet))) return 0;
  return fe_display && XQLength(fe_display) == 0;
}

namespace {

int g_loopDepth = 0;

void MainLoopStep() {
  FeedEventNoise();
  PR_RustyLockExit();
  fe_inXWait++;
  XtAppPeekEvent(fe_appContext, &g_lastEvent);
  fe_inXWait--;
  PR_RustyLockEnter();

  for (;;) {
    while (DragInProgress()) {
      XEvent event;
      fe_inXWait++;
      XtAppNextEvent(fe_appContext, &event);
      fe_inXWait--;
      XtDispatchEvent(&event);
    }
    XtInputMask pending = XtAppPending(fe_appContext);
    if (!pending) break;
    if (pending & XtIMXEvent) {
      if (g_noiseEvents < 300) {
        XPeekEvent(fe_display, &g_lastEvent);
        FeedEventNoise();
        int t = g_lastEvent.type;
        if (t == KeyPress || t == ButtonPress || t == ButtonRelease || t == MotionNotify) ++g_noiseEvents;
      }
      XtAppProcessEvent(fe_appContext, XtIMXEvent);
      continue;
    }
    XtAppProcessEvent(fe_appContext, (pending & XtIMTimer) ? XtIMTimer : pending);
    break;
  }

  while (fe_netBusyCount != 0) {
    NET_PollConnections(-1, 3);
    IMAP_RunPendingEvents();
    // The waits above this step end when the program is to end.
    if (fe_netBusyCount == 0 || fe_ExitSignalPending() || XtAppPending(fe_appContext)) break;
    // Loads that wait for a descriptor, another thread or the user: the next
    // step sleeps until one of them has something (each posts a wake-up).
    if (!NET_LoadsNeedStepping() && !IMAP_EventsPending()) break;
  }
}

}  // namespace

int fe_MainLoopDepth() { return g_loopDepth; }

void fe_RunMainLoopOnce() {
  ++g_loopDepth;
  MainLoopStep();
  // Back in the main loop itself, with every modal wait returned.
  if (--g_loopDepth == 0) fe_RunPendingExit();
}

void fe_RunEventsOnce() {
  if (fe_appContext) {
    XtInputMask pending = XtAppPending(fe_appContext);
    if (pending) XtAppProcessEvent(fe_appContext, (pending & XtIMTimer) ? XtIMTimer : XtIMAll);
  }
  NET_PollConnections(-1, 3);
}

namespace {
RtThread* BrowserThread() { return fe_mainThread; }
RtEventQueue* BrowserEventQueue() { return fe_eventQueue; }
}  // namespace

void fe_InstallEventServices() {
  FE_EventOps ops = {};
  ops.timerAdd = TimerAdd;
  ops.timerRemove = TimerRemove;
  ops.browserThread = BrowserThread;
  ops.browserEventQueue = BrowserEventQueue;
  ops.watchSocketRead = WatchSocketRead;
  ops.watchSocketConnect = WatchSocketConnect;
  ops.watchFileRead = WatchFileRead;
  ops.unwatchSocket = UnwatchSocket;
  ops.unwatchConnect = UnwatchConnect;
  ops.unwatchFile = UnwatchFile;
  ops.pumpEventsOnce = fe_RunEventsOnce;
  ops.raiseNetBusy = RaiseNetBusy;
  ops.lowerNetBusy = LowerNetBusy;
  FE_InstallEventOps(ops);
}

void fe_InstallMainLoopSlot() {
  FE_ShellOps ops = {};
  ops.mainLoopOnce = fe_RunMainLoopOnce;
  FE_InstallShellOps(ops);
}
