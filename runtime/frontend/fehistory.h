// Filled in the program by xdialogs/history.cpp.
// The front end's window history as the document view reports loads to it:
// the dialogs (xdialogs/history.cpp) install it at start-up. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

struct ViewContext;
struct URLRecord;

struct FE_HistoryOps {
  void (*historyAfterLoad)(ViewContext* context, URLRecord* url, const char* title);
  ViewContext* (*bookmarkContext)();
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallHistoryOps(const FE_HistoryOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetHistoryOps();

// A new document in the context: with a record, a history entry (the title
// or "") goes after the current one; then the history views are refreshed.
void fe_HistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title);
// The application's bookmark context, which background loads (related
// links) run in; null when there is none.
ViewContext* FE_AppBookmarkContext();
