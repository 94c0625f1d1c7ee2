// The window history's side in the dialogs: each document a top-level view
// starts is pushed on its session history, then the window's history views
// (historyviews.cpp) are rebuilt when it has any.
#include "history/ghist.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

namespace {

// Set once a window has a history view; loads before that rebuild nothing,
// and a program without the views does not link them.
void (*g_rebuildViews)(ViewContext*) = nullptr;

void SlotHistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title) {
  if (!context) return;
  if (url)
    if (HistoryEntry* entry = SHL_EntryFromURL(context, url, title ? title : "")) SHL_PushEntry(context, entry);
  fe_RefreshHistoryViews(context);
}

}  // namespace

void fe_SetHistoryViewsRebuild(void (*rebuild)(ViewContext*)) { g_rebuildViews = rebuild; }

void fe_RefreshHistoryViews(ViewContext* context) {
  if (context && g_rebuildViews) g_rebuildViews(context);
}

void fe_InstallHistorySlots() {
  FE_HistoryOps ops = {};
  ops.historyAfterLoad = SlotHistoryAfterLoad;
  ops.bookmarkContext = fe_BookmarkContext;
  FE_InstallHistoryOps(ops);
}
