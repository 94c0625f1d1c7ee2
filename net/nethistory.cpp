// The defaults of the history table: each reports its name and answers
// nothing, never a recorded visit or a page.
#include "net/nethistory.h"

#include "net/neterror.h"
#include "runtime/frontend/feservice.h"

namespace {

void DefaultOpenStore() { FE_ReportMissingSlot("GH_Init"); }
void DefaultWatchUrlMatchPref() { FE_ReportMissingSlot("GH_WatchUrlMatchPref"); }
void DefaultRecordVisit(URLRecord*) { FE_ReportMissingSlot("GH_RecordVisit"); }
void DefaultFlushIfDirty() { FE_ReportMissingSlot("GH_FlushIfDirty"); }
int DefaultWriteAboutPage(ViewContext*, URLRecord*, int32_t) {
  FE_ReportMissingSlot("GH_WriteAboutPage");
  return NET_NO_DATA_CONVERTER;
}
const char* DefaultCurrentAddress(ViewContext*) {
  FE_ReportMissingSlot("NET_CurrentPageAddress");
  return nullptr;
}
const char* DefaultCurrentTitle(ViewContext*) {
  FE_ReportMissingSlot("NET_CurrentPageTitle");
  return nullptr;
}
bool DefaultCurrentWasSecure(ViewContext*) {
  FE_ReportMissingSlot("NET_CurrentPageWasSecure");
  return false;
}

constexpr NET_HistoryOps kDefaults{DefaultOpenStore,    DefaultWatchUrlMatchPref, DefaultRecordVisit,
                                   DefaultFlushIfDirty, DefaultWriteAboutPage,    DefaultCurrentAddress,
                                   DefaultCurrentTitle, DefaultCurrentWasSecure};
constinit NET_HistoryOps g_ops = kDefaults;

const char* const kSlotNames[] = {
    "GH_Init",           "GH_WatchUrlMatchPref",   "GH_RecordVisit",       "GH_FlushIfDirty",
    "GH_WriteAboutPage", "NET_CurrentPageAddress", "NET_CurrentPageTitle", "NET_CurrentPageWasSecure"};
FE_ServiceRecord g_record("NET_HistoryOps", "net/nethistory.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void NET_InstallHistoryOps(const NET_HistoryOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void NET_ResetHistoryOps() { g_ops = kDefaults; }
NET_HistoryOps NET_InstalledHistoryOps() { return g_ops; }

void GH_Init() { g_ops.openStore(); }
void GH_WatchUrlMatchPref() { g_ops.watchUrlMatchPref(); }
void GH_RecordVisit(URLRecord* record) { g_ops.recordVisit(record); }
void GH_FlushIfDirty() { g_ops.flushIfDirty(); }
int GH_WriteAboutPage(ViewContext* context, URLRecord* record, int32_t outputFormat) {
  return g_ops.writeAboutPage(context, record, outputFormat);
}
const char* NET_CurrentPageAddress(ViewContext* context) { return g_ops.currentAddress(context); }
const char* NET_CurrentPageTitle(ViewContext* context) { return g_ops.currentTitle(context); }
bool NET_CurrentPageWasSecure(ViewContext* context) { return g_ops.currentWasSecure(context); }
