// The window history's side in the dialogs: each document a top-level view
// starts is pushed on its session history, and script dialogs are titled
// with the address of the current entry.
#include "history/ghist.h"
#include "runtime/viewcontext.h"
#include "xdialogs/fedialogs.h"
#include "xdialogs/xdcalls.h"

void fe_HistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title) {
  if (!context || !url) return;
  if (HistoryEntry* entry = SHL_EntryFromURL(context, url, title ? title : "")) SHL_PushEntry(context, entry);
}

const char* (*fe_testHistoryCurrentAddress)(ViewContext* context) = nullptr;

// What script dialogs are titled with.
const char* fe_HistoryCurrentAddress(ViewContext* context) {
  if (fe_testHistoryCurrentAddress) return fe_testHistoryCurrentAddress(context);
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  return entry ? SHL_EntryAddress(entry) : nullptr;
}
