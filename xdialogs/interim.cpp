// Interim dialogs: the streaming question of a document for a viewer is not
// built yet.
#include "docscript/lkevent.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

// Not a stand-in: scripting marks the context while a dialog it asked for
// shows. Its tests link a double instead.
bool fe_ContextInScriptDialog(ViewContext* context) {
  return context && (context->scriptFlags & LK_CONTEXT_IN_SCRIPT_DIALOG) != 0;
}

#include <cstdio>

#include "shell/fe_entry.h"
