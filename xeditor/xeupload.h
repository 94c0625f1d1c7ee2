// The editor's transfer dialogs: the message dialog an upload, a prepare or
// a save shows while its files go out. Back-end code includes this header
// to call up; it names no X type.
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
