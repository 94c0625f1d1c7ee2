// The window history's side in the dialogs: each document a top-level view
// starts is pushed on its session history.
#include "history/ghist.h"
#include "runtime/viewcontext.h"
#include "xdialogs/fedialogs.h"

void fe_HistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title) {
  if (!context || !url) return;
  if (HistoryEntry* entry = SHL_EntryFromURL(context, url, title ? title : "")) SHL_PushEntry(context, entry);
}
