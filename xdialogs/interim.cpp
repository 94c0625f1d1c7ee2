// Interim dialogs: the Open Page, printing and file-browsing dialogs are not
// built yet: they say so on standard error and do nothing.
#include "docscript/lkevent.h"
#include "runtime/viewcontext.h"
#include "xdialogs/fedialogs.h"

// Not a stand-in: scripting marks the context while a dialog it asked for
// shows. Weak, so that the dialogs' tests can choose.
__attribute__((weak)) bool fe_ContextInScriptDialog(ViewContext* context) {
  return context && (context->scriptFlags & LK_CONTEXT_IN_SCRIPT_DIALOG) != 0;
}

#include <cstdio>

#include "shell/fe_entry.h"

__attribute__((weak)) void fe_OpenPageDialog(ViewContext*) {
  fprintf(stderr, "%s: the Open Page dialog is not built yet\n", fe_ProgramName());
}
__attribute__((weak)) void fe_PrintDocument(ViewContext*, URLRecord*, bool, const char*) {
  fprintf(stderr, "%s: printing is not built yet\n", fe_ProgramName());
}

// No streaming question yet: a document for a viewer is saved first, the way
// that works for every viewer.
__attribute__((weak)) int fe_AskStreamingQuery(ViewContext*) { return 0; }
