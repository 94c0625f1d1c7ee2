// Interim document scripting: the real subsystem defines the software-
// installation object AutoInstall in the given context. Until software
// installation exists there is nothing to define, and the call says so by
// answering false. Weak, so the real definition replaces it.
#include "docscript/lkscript.h"

__attribute__((weak)) bool lk_DefineAutoInstall(ScriptContext*, ScriptObject*) { return false; }
