// Filled in the program by xmail/xmnewsprompt.cpp.
// The front end's questions of the news code: the mail windows (xmail/)
// install them at start-up. See runtime/frontend/feservice.h for the
// pattern.
#pragma once

#include <cstdint>

struct ViewContext;
class MSG_FolderInfo;

struct FE_NewsOps {
  int (*askNewsDownload)(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallNewsOps(const FE_NewsOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetNewsOps();

// Many new headers in a group: whether to fetch them. 1 go on (with
// *downloadAll telling whether every header is wanted, else the
// "news.max_articles" newest), 0 the user cancelled, -1 nobody can ask.
int fe_AskNewsDownload(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup);
