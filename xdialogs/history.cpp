// The window history's side in the dialogs: each document a top-level view
// starts is pushed on its session history; the frames' history menus and
// window show it.
#include "history/ghist.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

namespace {

void SlotHistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title) {
  if (!context || !url) return;
  if (HistoryEntry* entry = SHL_EntryFromURL(context, url, title ? title : "")) SHL_PushEntry(context, entry);
}

}  // namespace

void fe_InstallHistorySlots() {
  FE_HistoryOps ops = {};
  ops.historyAfterLoad = SlotHistoryAfterLoad;
  ops.bookmarkContext = fe_BookmarkContext;
  FE_InstallHistoryOps(ops);
}
