// The transfer dialogs' table and the thin calls through it. Without the
// editor's windows no dialog opens, so a file shown or a close finds none.
#include "runtime/frontend/transfer.h"

#include "runtime/frontend/slots.h"

namespace {

void DefaultOpen(ViewContext*, int32_t, int) { FE_SlotNotInstalled("FE_OpenTransferDialog"); }
void DefaultFile(ViewContext*, const char*) { FE_SlotNotInstalled("FE_TransferDialogFile"); }
void DefaultClose(ViewContext*, int, const char*) { FE_SlotNotInstalled("FE_CloseTransferDialog"); }

constexpr TransferDialogServices kDefaults = {DefaultOpen, DefaultFile, DefaultClose};

TransferDialogServices g_services = kDefaults;

}  // namespace

void FE_InstallTransferDialogServices(const TransferDialogServices& s) {
  if (s.open) g_services.open = s.open;
  if (s.file) g_services.file = s.file;
  if (s.close) g_services.close = s.close;
}

void FE_ResetTransferDialogServices() {
  g_services = kDefaults;
  FE_ForgetSlotReports();
}

void FE_OpenTransferDialog(ViewContext* context, int32_t fileCount, int kind) {
  g_services.open(context, fileCount, kind);
}
void FE_TransferDialogFile(ViewContext* context, const char* fileName) { g_services.file(context, fileName); }
void FE_CloseTransferDialog(ViewContext* context, int status, const char* text) {
  g_services.close(context, status, text);
}
