// Filled in the program by xeditor/xesave.cpp.
// What the editor core's save pipeline asks of the editor windows: the save
// and upload progress dialog, the overwrite question, the backup name of a
// file being replaced and the autosave question. The editor windows install
// the slots at start-up. See runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;

// Answers of FE_EditorConfirmOverwrite.
enum : int {
  EDITOR_OVERWRITE_YES = 0,
  EDITOR_OVERWRITE_YES_TO_ALL = 1,
  EDITOR_OVERWRITE_NO = 2,
  EDITOR_OVERWRITE_NO_TO_ALL = 3,
  EDITOR_OVERWRITE_CANCEL = 4,
};

struct FE_EditorOps {
  void (*saveProgressBegin)(ViewContext* context, int32_t fileCount, int kind);
  void (*saveProgressFile)(ViewContext* context, const char* name);
  void (*saveProgressEnd)(ViewContext* context, int32_t status, void* data);
  int (*confirmOverwrite)(ViewContext* context, const char* path);
  char* (*backupFileName)(const char* address);
  int (*autoSaveQuery)(ViewContext* context);
  void (*saveObjectNotice)(ViewContext* context);
  void (*imageLoadBegin)(ViewContext* context);
  void (*imageLoadEnd)(ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallEditorOps(const FE_EditorOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetEditorOps();

// Opens the progress dialog of the kind (0 save, 1 upload, 2 prepare)
// unless one is open.
void FE_EditorSaveProgressBegin(ViewContext* context, int32_t fileCount, int kind);
void FE_EditorSaveProgressFile(ViewContext* context, const char* name);
void FE_EditorSaveProgressEnd(ViewContext* context, int32_t status, void* data);
// One of the EDITOR_OVERWRITE_ answers; -1 when nobody can ask.
int FE_EditorConfirmOverwrite(ViewContext* context, const char* path);
// The local path of the address with "~" appended (caller frees), or null.
char* FE_EditorBackupFileName(const char* address);
// 1 when the document was saved, 0 when the user declined or it failed.
int FE_EditorAutoSaveQuery(ViewContext* context);
void FE_EditorSaveObjectNotice(ViewContext* context);
// The dialog shown while a picture to be inserted is loaded for its size.
void FE_EditorImageLoadBegin(ViewContext* context);
void FE_EditorImageLoadEnd(ViewContext* context);
