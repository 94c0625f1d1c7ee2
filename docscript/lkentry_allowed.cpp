// Scripting's entry point of its own: tests of layout and the view define
// their own lk_ScriptingAllowed and then never link this one.
#include "docscript/lkint.h"

bool lk_ScriptingAllowed(ViewContext* context) { return lk::ScriptingAllowed(context); }
