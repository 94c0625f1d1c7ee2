// Stands in for the mail and news windows until they exist: the real ones
// forward a pane's change notices to its window's view (folder and message
// lists, the message area). Without windows there is no view to tell.
#include "shell/fe_entry.h"
#include "shell/fe_front.h"

__attribute__((weak)) void FE_NotifyPaneChange(MSG_Pane*, bool, int32_t, uintptr_t) {}
__attribute__((weak)) void FE_ListChangeStarting(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void FE_ListChangeFinished(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
// No indicator to update either.
__attribute__((weak)) void FE_BiffStateChanged(int32_t) {}

// The folder and message-list windows open nothing yet and say so.
#include <cstdio>

#include "xmail/xmwindows.h"

namespace {
void NoMailWindow(const char* what) { fprintf(stderr, "%s: the %s is not built yet\n", fe_ProgramName(), what); }
}  // namespace

__attribute__((weak)) void fe_OpenFoldersWindow(Widget, VOR_Frame*, void*) { NoMailWindow("folder window"); }
__attribute__((weak)) void fe_OpenNewsgroupsWindow(Widget, VOR_Frame*, void*) { NoMailWindow("newsgroup window"); }
__attribute__((weak)) void fe_OpenFolderWindow(Widget, VOR_Frame*, void*, bool, bool) {
  NoMailWindow("message-list window");
}
