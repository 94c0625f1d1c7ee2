// The message-list window opens nothing yet and says so: the real one shows
// the folder's messages, reusing or raising a window that shows it. The
// folder window's openers here are weak so that programs linking no views
// still link; the folder window's own definitions replace them.
#include <cstdio>

#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xmail/xmwindows.h"

namespace {
void NoMailWindow(const char* what) { fprintf(stderr, "%s: the %s is not built yet\n", fe_ProgramName(), what); }
}  // namespace

__attribute__((weak)) void fe_OpenFoldersWindow(Widget, VOR_Frame*, void*) { NoMailWindow("folder window"); }
__attribute__((weak)) void fe_OpenNewsgroupsWindow(Widget, VOR_Frame*, void*) { NoMailWindow("newsgroup window"); }
__attribute__((weak)) void fe_OpenFolderWindow(Widget, VOR_Frame*, void*, bool, bool) {
  NoMailWindow("message-list window");
}
__attribute__((weak)) void fe_OpenMailFilterDialog(Widget, ViewContext*, MSG_Pane*) {
  NoMailWindow("mail filter dialog");
}
ViewContext* fe_OpenThreadWindow(Widget, VOR_Frame*, WindowChrome*, MSG_FolderInfo*, bool, bool, int32_t) {
  NoMailWindow("message-list window");
  return nullptr;
}
VOR_Frame* fe_FindThreadFrame(MSG_FolderInfo*) { return nullptr; }
