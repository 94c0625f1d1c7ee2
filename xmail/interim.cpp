// The mail filter list opens nothing yet and says so, in an alert on the
// window and on standard error: the real one lists the filters of the
// pane's folder for editing.
#include <cstdio>

#include "runtime/frontend/fealerts.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xmail/xmwindows.h"

void fe_OpenMailFilterDialog(Widget, ViewContext* context, MSG_Pane*) {
  fprintf(stderr, "%s: the mail filter dialog is not built yet\n", fe_ProgramName());
  FE_ShowAlert(context, "The mail filter dialog is not built yet.");
}
