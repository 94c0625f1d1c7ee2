// The frame table, its defaults and the thin functions callers reach it by.
// Without the frames no window hears of loads and nothing is saved.
#include "runtime/frontend/feframe.h"

#include "runtime/frontend/feservice.h"

namespace {

// Reports about loads, progress and status pass from the document view and mail windows to the
// window frames through the slots of g_ops. The frames' files install their functions at start-up,
// and the public functions below then forward to them with the arguments unchanged. Before that a
// default names the missing slot and drops the report, so progress sent early is not shown later.
// Only the stop-button slot has a result to give back.
void DefaultRefreshStopState(ViewContext*) { FE_ReportMissingSlot("FE_RefreshStopState"); }
void DefaultMoveFocusToChrome(ViewContext*) { FE_ReportMissingSlot("fe_MoveFocusToChrome"); }
void DefaultAnnounceURLLoading(ViewContext*, URLRecord*) { FE_ReportMissingSlot("fe_AnnounceURLLoading"); }
void DefaultShowFrameStatus(ViewContext*, const char*) { FE_ReportMissingSlot("fe_ShowFrameStatus"); }
void DefaultSetProgressPercent(ViewContext*, int32_t) { FE_ReportMissingSlot("fe_SetProgressPercentSlot"); }
void DefaultBeginTransfer(ViewContext*, URLRecord*, int32_t) { FE_ReportMissingSlot("fe_BeginTransferSlot"); }
void DefaultEndTransfer(ViewContext*, URLRecord*, int32_t, int32_t) { FE_ReportMissingSlot("fe_EndTransferSlot"); }
void DefaultUpdateTransfer(ViewContext*, URLRecord*, int32_t, int32_t, int32_t) {
  FE_ReportMissingSlot("fe_UpdateTransferSlot");
}
// Answers -1 so that a caller can tell a missing frame from the 0 an installed frame gives.
int DefaultUpdateStopButton(ViewContext*) {
  FE_ReportMissingSlot("fe_UpdateStopButtonSlot");
  return -1;
}
void DefaultAllTransfersComplete(ViewContext*) { FE_ReportMissingSlot("fe_AllTransfersCompleteSlot"); }
void DefaultSaveURLWithPrompt(ViewContext*, URLRecord*) { FE_ReportMissingSlot("fe_SaveURLWithPrompt"); }

// Slots are matched by position alone. refreshStopState, moveFocusToChrome and
// allTransfersComplete have the same type, so exchanging them compiles and would, for example,
// move the keyboard focus when a load ends. A slot left off the end would be null, and its
// forwarder would call through it.
constexpr FE_FrameOps kDefaults = {
    DefaultRefreshStopState,   DefaultMoveFocusToChrome,    DefaultAnnounceURLLoading, DefaultShowFrameStatus,
    DefaultSetProgressPercent, DefaultBeginTransfer,        DefaultEndTransfer,        DefaultUpdateTransfer,
    DefaultUpdateStopButton,   DefaultAllTransfersComplete, DefaultSaveURLWithPrompt,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_RefreshStopState",       "fe_MoveFocusToChrome",        "fe_AnnounceURLLoading", "fe_ShowFrameStatus",
    "fe_SetProgressPercentSlot", "fe_BeginTransferSlot",        "fe_EndTransferSlot",    "fe_UpdateTransferSlot",
    "fe_UpdateStopButtonSlot",   "fe_AllTransfersCompleteSlot", "fe_SaveURLWithPrompt",
};

constinit FE_FrameOps g_ops = kDefaults;
// The record is given the addresses of the live table and of the defaults, along with the slot
// names, so all of them must have static storage as they do here.
FE_ServiceRecord g_record("FE_FrameOps", "runtime/frontend/feframe.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Four files supply the frame slots, each in its own call. A slot that one call leaves null keeps
// the function an earlier call put there.
void FE_InstallFrameOps(const FE_FrameOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Drops the parts of all installers at once; each has to install again before its slots work.
void FE_ResetFrameOps() { g_ops = kDefaults; }

void FE_RefreshStopState(ViewContext* context) { g_ops.refreshStopState(context); }
void fe_MoveFocusToChrome(ViewContext* context) { g_ops.moveFocusToChrome(context); }
void fe_AnnounceURLLoading(ViewContext* context, URLRecord* url) { g_ops.announceURLLoading(context, url); }
void fe_ShowFrameStatus(ViewContext* context, const char* text) { g_ops.showFrameStatus(context, text); }
void fe_SetProgressPercentSlot(ViewContext* context, int32_t percent) { g_ops.setProgressPercent(context, percent); }
void fe_BeginTransferSlot(ViewContext* context, URLRecord* url, int32_t length) {
  g_ops.beginTransfer(context, url, length);
}
void fe_EndTransferSlot(ViewContext* context, URLRecord* url, int32_t status, int32_t length) {
  g_ops.endTransfer(context, url, status, length);
}
// The three numbers have one type, so their order is the only guard: for 512 new bytes that bring
// a 4096-byte load to 1024, the call passes 1024, 512, 4096.
void fe_UpdateTransferSlot(ViewContext* context, URLRecord* url, int32_t soFar, int32_t bytes, int32_t total) {
  g_ops.updateTransfer(context, url, soFar, bytes, total);
}
int fe_UpdateStopButtonSlot(ViewContext* context) { return g_ops.updateStopButton(context); }
void fe_AllTransfersCompleteSlot(ViewContext* context) { g_ops.allTransfersComplete(context); }
void fe_SaveURLWithPrompt(ViewContext* context, URLRecord* url) { g_ops.saveURLWithPrompt(context, url); }
