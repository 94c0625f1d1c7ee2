// The window-history table, its default and the thin function callers reach
// it by.
#include "runtime/frontend/fehistory.h"

#include "runtime/frontend/feservice.h"

namespace {

// Finished loads are passed on to the window history, and the bookmark context is fetched, through
// two replaceable slots. Until the dialogs install theirs, a load leaves no history entry and the
// bookmark context is null.
void DefaultHistoryAfterLoad(ViewContext*, URLRecord*, const char*) { FE_ReportMissingSlot("fe_HistoryAfterLoad"); }
ViewContext* DefaultBookmarkContext() {
  FE_ReportMissingSlot("FE_AppBookmarkContext");
  return nullptr;
}

constexpr FE_HistoryOps kDefaults = {
    DefaultHistoryAfterLoad,
    DefaultBookmarkContext,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_HistoryAfterLoad",
    "FE_AppBookmarkContext",
};

// Starts as a full copy of the defaults, so the forwarders can call a slot without testing it.
constinit FE_HistoryOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_HistoryOps", "runtime/frontend/fehistory.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallHistoryOps(const FE_HistoryOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetHistoryOps() { g_ops = kDefaults; }

void fe_HistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title) {
  g_ops.historyAfterLoad(context, url, title);
}

// Null also comes from an installed function that has no context, so callers need to handle it
// even after start-up.
ViewContext* FE_AppBookmarkContext() { return g_ops.bookmarkContext(); }
