// Interim answers from subsystems the dialogs ask: document scripting will
// say when a context shows a dialog for a script, and the session history
// will give the address of a context's current entry (which titles such a
// dialog). Until they do, no context is in a script dialog and none has a
// current entry, so script dialogs keep their resource titles.
#include "shell/viewcontext.h"

__attribute__((weak)) bool fe_ContextInScriptDialog(ViewContext*) { return false; }
__attribute__((weak)) const char* fe_HistoryCurrentAddress(ViewContext*) { return nullptr; }
