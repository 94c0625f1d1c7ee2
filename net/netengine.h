// Internal to the network library: the load engine's process-wide state,
// shared by the engine (netengine.cpp) and the poll and stop routines
// (netpoll.cpp). Guarded by the "libnet" monitor.
#pragma once

#include <deque>
#include <vector>

#include "net/netload.h"

struct WaitingLoad {
  int32_t kind;
  URLRecord* record;
  OutputFormat format;
  ViewContext* context;
  NetExitRoutine exitRoutine;
};

struct NetWaitList {
  std::deque<WaitingLoad*> loads;
};

namespace netengine {

struct State {
  std::vector<ConnectionEntry*> active;  // start order
  NetWaitList waiting;
  int32_t processing = 0;
  int32_t openConnections = 0;
  int32_t totalLimit = 100;
  int32_t perWindowLimit = 4;
  bool loadsDisabled = false;
  int cacheCheckMode = 0;
  bool mailtoFormWarning = false;
  bool cacheTracing = false;
  bool proxyScriptLoaded = false;
  int32_t callAlways = 0;
  int32_t lookupGuard = 0;
  // Tests of the engine's cache decisions answer the lookup themselves;
  // null asks the caches.
  int (*cacheLookup)(URLRecord* record, ViewContext* context) = nullptr;
};

State& S();

// Enters the "libnet" monitor for the scope.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

bool RemoveActive(ConnectionEntry* entry);
void FreeEntry(ConnectionEntry* entry);
void LowerProcessing();
OutputFormat BaseFormat(OutputFormat format);  // without 0x40

}  // namespace netengine
