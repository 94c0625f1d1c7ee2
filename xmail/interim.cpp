// The message-list window opens nothing yet and says so: the real one shows
// the folder's (or the Inbox's) messages, reusing or raising a window that
// shows it.
#include <cstdio>

#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xmail/xmwindows.h"

namespace {
void NoMailWindow(const char* what) { fprintf(stderr, "%s: the %s is not built yet\n", fe_ProgramName(), what); }
}  // namespace

__attribute__((weak)) ViewContext* fe_OpenInboxWindow(Widget, VOR_Frame*, WindowChrome*, bool, bool) {
  NoMailWindow("message-list window");
  return nullptr;
}
__attribute__((weak)) void fe_OpenMailFilterDialog(Widget, ViewContext*, MSG_Pane*) {
  NoMailWindow("mail filter dialog");
}
ViewContext* fe_OpenThreadWindow(Widget, VOR_Frame*, WindowChrome*, MSG_FolderInfo*, bool, bool, int32_t) {
  NoMailWindow("message-list window");
  return nullptr;
}
VOR_Frame* fe_FindThreadFrame(MSG_FolderInfo*) { return nullptr; }
