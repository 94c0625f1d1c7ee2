// The transfer dialogs' table and the thin calls through it. Without the
// editor's windows no dialog opens, so a file shown or a close finds none.
#include "runtime/frontend/fetransfer.h"

#include "runtime/frontend/feservice.h"

namespace {

void DefaultOpen(ViewContext*, int32_t, int) { FE_ReportMissingSlot("FE_OpenTransferDialog"); }
void DefaultFile(ViewContext*, const char*) { FE_ReportMissingSlot("FE_TransferDialogFile"); }
void DefaultClose(ViewContext*, int, const char*) { FE_ReportMissingSlot("FE_CloseTransferDialog"); }

constexpr FE_TransferDialogOps kDefaults = {DefaultOpen, DefaultFile, DefaultClose};

// In slot order.
constexpr const char* kSlotNames[] = {"FE_OpenTransferDialog", "FE_TransferDialogFile", "FE_CloseTransferDialog"};

constinit FE_TransferDialogOps g_services = kDefaults;
FE_ServiceRecord g_record("FE_TransferDialogOps", "runtime/frontend/fetransfer.cpp", &g_services, &kDefaults,
                          kSlotNames);

}  // namespace

void FE_InstallTransferDialogOps(const FE_TransferDialogOps& ops, const char* by) {
  FE_InstallSlots(g_services, ops, by);
}

void FE_ResetTransferDialogOps() { g_services = kDefaults; }

void FE_OpenTransferDialog(ViewContext* context, int32_t fileCount, int kind) {
  g_services.open(context, fileCount, kind);
}
void FE_TransferDialogFile(ViewContext* context, const char* fileName) { g_services.file(context, fileName); }
void FE_CloseTransferDialog(ViewContext* context, int status, const char* text) {
  g_services.close(context, status, text);
}
