// The news questions' table, its default and the thin function callers
// reach it by.
#include "runtime/frontend/fenews.h"

#include "runtime/frontend/feservice.h"

namespace {

int DefaultAskNewsDownload(ViewContext*, int32_t, bool*, MSG_FolderInfo*) {
  FE_ReportMissingSlot("fe_AskNewsDownload");
  return -1;
}

constexpr FE_NewsOps kDefaults = {
    DefaultAskNewsDownload,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_AskNewsDownload",
};

constinit FE_NewsOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_NewsOps", "runtime/frontend/fenews.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallNewsOps(const FE_NewsOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetNewsOps() { g_ops = kDefaults; }

int fe_AskNewsDownload(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup) {
  return g_ops.askNewsDownload(context, headerCount, downloadAll, newsgroup);
}
