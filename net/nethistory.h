// The history the network library records visits in and reads the current
// page of a window from. History sits above this library, so it installs its
// functions here at start-up (history/ghist.cpp); until then each slot says
// it is missing and answers nothing. See runtime/frontend/feservice.h for the
// pattern.
#pragma once

#include <cstdint>

struct URLRecord;
struct ViewContext;

struct NET_HistoryOps {
  void (*openStore)();
  void (*watchUrlMatchPref)();
  void (*recordVisit)(URLRecord* record);
  void (*flushIfDirty)();
  int (*writeAboutPage)(ViewContext* context, URLRecord* record, int32_t outputFormat);
  const char* (*currentAddress)(ViewContext* context);
  const char* (*currentTitle)(ViewContext* context);
  bool (*currentWasSecure)(ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void NET_InstallHistoryOps(const NET_HistoryOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void NET_ResetHistoryOps();
// The slots as installed now (a test keeps them to put them back).
NET_HistoryOps NET_InstalledHistoryOps();

// Opens the store at start-up (the network library's initialisation).
void GH_Init();
// Reads "network.enableUrlMatch" and re-reads it whenever it changes.
void GH_WatchUrlMatchPref();
// Records one visit of the record's address (not for posts and internal
// kinds; a password in the address is not stored).
void GH_RecordVisit(URLRecord* record);
// Expires old entries and writes pending changes.
void GH_FlushIfDirty();
// Writes the "about:global" page, every record in store order, through the
// converter for the output format; the last stream status, or a
// NetErrorCode when no stream could be made.
int GH_WriteAboutPage(ViewContext* context, URLRecord* record, int32_t outputFormat);

// The address, title and security of the page the window shows now (its
// session history's current entry); null or false without one.
const char* NET_CurrentPageAddress(ViewContext* context);
const char* NET_CurrentPageTitle(ViewContext* context);
bool NET_CurrentPageWasSecure(ViewContext* context);
