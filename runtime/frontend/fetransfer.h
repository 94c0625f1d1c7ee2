// Filled in the program by xeditor/xesave.cpp.
// The editor's transfer dialogs the network library's uploads show: the
// message dialog an upload, a prepare or a save shows while its files go
// out. The editor's windows sit above the network library and install the
// table at start-up; until then no dialog opens and each slot logs its name.
// A test installs its own doubles.
#pragma once

#include <cstdint>

struct ViewContext;

// Opens the dialog for the context unless one is open, sized for fileCount
// files: kind 1 the upload dialog, 2 the prepare dialog, any other the save
// dialog.
void FE_OpenTransferDialog(ViewContext* context, int32_t fileCount, int kind);
// Shows the name in the open dialog and raises it; nothing when none is open.
void FE_TransferDialogFile(ViewContext* context, const char* fileName);
// Closes the open dialog; unless it was cancelled, status (0 success, 13
// failure) and text are kept for the editor. Nothing when none is open.
void FE_CloseTransferDialog(ViewContext* context, int status, const char* text);

// One slot per call above, in that order.
struct FE_TransferDialogOps {
  void (*open)(ViewContext* context, int32_t fileCount, int kind);
  void (*file)(ViewContext* context, const char* fileName);
  void (*close)(ViewContext* context, int status, const char* text);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallTransferDialogOps(const FE_TransferDialogOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetTransferDialogOps();
