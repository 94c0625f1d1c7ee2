// The folder and message-list windows open nothing yet and say so.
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
