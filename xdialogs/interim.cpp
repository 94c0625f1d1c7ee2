// Interim dialogs: the streaming question of a document for a viewer is not
// built yet.
#include "docscript/lkevent.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

// Not a stand-in: scripting marks the context while a dialog it asked for
// shows. Weak, so that the dialogs' tests can choose.
__attribute__((weak)) bool fe_ContextInScriptDialog(ViewContext* context) {
  return context && (context->scriptFlags & LK_CONTEXT_IN_SCRIPT_DIALOG) != 0;
}

#include <cstdio>

#include "shell/fe_entry.h"
