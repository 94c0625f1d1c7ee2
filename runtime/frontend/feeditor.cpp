// The editor-save table, its defaults and the thin functions callers reach
// it by.
#include "runtime/frontend/feeditor.h"

#include "runtime/frontend/feservice.h"

namespace {

// Passes the editor core's save, overwrite, autosave and image-load calls to the editor windows
// through the table g_ops. Until slots are installed, each call lands on a default that reports
// the slot's name and, where a result is due, returns one that does not claim success. The public
// functions only forward, so the meaning of a result is set by whichever function fills the slot.
void DefaultProgressBegin(ViewContext*, int32_t, int) { FE_ReportMissingSlot("FE_EditorSaveProgressBegin"); }
void DefaultProgressFile(ViewContext*, const char*) { FE_ReportMissingSlot("FE_EditorSaveProgressFile"); }
void DefaultProgressEnd(ViewContext*, int32_t, void*) { FE_ReportMissingSlot("FE_EditorSaveProgressEnd"); }
// The value -1 lies outside the answers 0 to 4. Returning 0 here would read as
// EDITOR_OVERWRITE_YES and let a file be replaced without anyone being asked.
int DefaultConfirmOverwrite(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_EditorConfirmOverwrite");
  return -1;
}
// Null stands for no backup name, and a caller that frees the result unconditionally can still do
// so.
char* DefaultBackupFileName(const char*) {
  FE_ReportMissingSlot("FE_EditorBackupFileName");
  return nullptr;
}
// Zero reads as not saved, so the caller does not take the document's changes as written.
int DefaultAutoSaveQuery(ViewContext*) {
  FE_ReportMissingSlot("FE_EditorAutoSaveQuery");
  return 0;
}
void DefaultSaveObjectNotice(ViewContext*) { FE_ReportMissingSlot("FE_EditorSaveObjectNotice"); }
void DefaultImageLoadBegin(ViewContext*) { FE_ReportMissingSlot("FE_EditorImageLoadBegin"); }
void DefaultImageLoadEnd(ViewContext*) { FE_ReportMissingSlot("FE_EditorImageLoadEnd"); }

// The order must follow FE_EditorOps and kSlotNames; the last three entries share a signature, so
// the compiler would not notice a swap among them.
constexpr FE_EditorOps kDefaults = {
    DefaultProgressBegin,    DefaultProgressFile,   DefaultProgressEnd,
    DefaultConfirmOverwrite, DefaultBackupFileName, DefaultAutoSaveQuery,
    DefaultSaveObjectNotice, DefaultImageLoadBegin, DefaultImageLoadEnd,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_EditorSaveProgressBegin", "FE_EditorSaveProgressFile", "FE_EditorSaveProgressEnd",
    "FE_EditorConfirmOverwrite",  "FE_EditorBackupFileName",   "FE_EditorAutoSaveQuery",
    "FE_EditorSaveObjectNotice",  "FE_EditorImageLoadBegin",   "FE_EditorImageLoadEnd",
};

constinit FE_EditorOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_EditorOps", "runtime/frontend/feeditor.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallEditorOps(const FE_EditorOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Replaces all nine slots, whichever of them had been installed.
void FE_ResetEditorOps() { g_ops = kDefaults; }

void FE_EditorSaveProgressBegin(ViewContext* context, int32_t fileCount, int kind) {
  g_ops.saveProgressBegin(context, fileCount, kind);
}
void FE_EditorSaveProgressFile(ViewContext* context, const char* name) { g_ops.saveProgressFile(context, name); }
void FE_EditorSaveProgressEnd(ViewContext* context, int32_t status, void* data) {
  g_ops.saveProgressEnd(context, status, data);
}
int FE_EditorConfirmOverwrite(ViewContext* context, const char* path) { return g_ops.confirmOverwrite(context, path); }
// Hands the slot's buffer straight to the caller, who then owns it; no copy is kept here.
char* FE_EditorBackupFileName(const char* address) { return g_ops.backupFileName(address); }
int FE_EditorAutoSaveQuery(ViewContext* context) { return g_ops.autoSaveQuery(context); }
void FE_EditorSaveObjectNotice(ViewContext* context) { g_ops.saveObjectNotice(context); }
void FE_EditorImageLoadBegin(ViewContext* context) { g_ops.imageLoadBegin(context); }
void FE_EditorImageLoadEnd(ViewContext* context) { g_ops.imageLoadEnd(context); }
