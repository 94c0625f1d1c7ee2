// Interim window handling of the document view: the real code raises a
// context's top-level shell and gives it the keyboard focus on request.
// Until it exists a window is neither raised nor focused on request.
#include "shell/fe_entry.h"

__attribute__((weak)) void fe_RaiseContextShell(ViewContext*) {}
__attribute__((weak)) void fe_FocusContext(ViewContext*, void*) {}
