// The mail filter list opens nothing yet and says so: the real one lists
// the filters of the pane's folder for editing.
#include <cstdio>

#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xmail/xmwindows.h"

namespace {
void NoMailWindow(const char* what) { fprintf(stderr, "%s: the %s is not built yet\n", fe_ProgramName(), what); }
}  // namespace

__attribute__((weak)) void fe_OpenMailFilterDialog(Widget, ViewContext*, MSG_Pane*) {
  NoMailWindow("mail filter dialog");
}
