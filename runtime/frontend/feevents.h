// Filled in the program by shell/mainloop.cpp.
// The front end's event services: timers, the browser thread and its event
// queue, descriptor watching and event pumping. The shell installs them
// (shell/mainloop.cpp); see runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct RtThread;
struct RtEventQueue;

using FE_TimerCallback = void (*)(void* closure);

struct FE_EventOps {
  uint32_t (*timerAdd)(FE_TimerCallback callback, void* closure, uint32_t milliseconds);
  bool (*timerRemove)(uint32_t timerId);
  RtThread* (*browserThread)();
  RtEventQueue* (*browserEventQueue)();
  void (*watchSocketRead)(ViewContext* context, int fd);
  void (*watchSocketConnect)(ViewContext* context, int fd);
  void (*watchFileRead)(ViewContext* context, int fd);
  void (*unwatchSocket)(ViewContext* context, int fd);
  void (*unwatchConnect)(ViewContext* context, int fd);
  void (*unwatchFile)(ViewContext* context, int fd);
  void (*pumpEventsOnce)();
  void (*raiseNetBusy)();
  void (*lowerNetBusy)();
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallEventOps(const FE_EventOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetEventOps();

// ---- Timers (main thread only) ----------------------------------------------
// Runs callback(closure) once from the main loop after the delay, never inside
// this call. Returns the timer id, 0 when it could not be scheduled.
uint32_t FE_TimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds);
// True when a pending timer was found and cancelled.
bool FE_TimerRemove(uint32_t timerId);

// ---- The browser thread ------------------------------------------------------
// The browser (main) thread and its event queue "vellumo-event-queue", whose
// events the main loop runs; none before start-up made them.
RtThread* FE_BrowserThread();
RtEventQueue* FE_BrowserEventQueue();

// ---- Descriptor watching (any thread; the context is ignored) ---------------
// A ready descriptor makes the main loop call NET_PollConnections for it.
// Watching a watched descriptor keeps the first watch; one unwatch ends it.
void FE_WatchSocketRead(ViewContext* context, int fd);     // read | exception
void FE_WatchSocketConnect(ViewContext* context, int fd);  // write | exception
void FE_WatchFileRead(ViewContext* context, int fd);
void FE_UnwatchSocket(ViewContext* context, int fd);
void FE_UnwatchConnect(ViewContext* context, int fd);
void FE_UnwatchFile(ViewContext* context, int fd);

// ---- Event pumping ----------------------------------------------------------
// Processes pending toolkit work once (only time-outs when one is due), then
// polls the network library once over every connection.
void FE_PumpEventsOnce();
// Loads without a descriptor to watch are served only while the main loop
// polls the network library, which it does while these have been raised
// more often than lowered.
void fe_RaiseNetBusy();
void fe_LowerNetBusy();
