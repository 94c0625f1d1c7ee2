// Interim entries of the script engine. The debugger interface replaces
// each of these; until then each does the least its callers may rely on
// and never claims success where the real entry could fail. Every
// definition here is weak, so the real one replaces it at link time as soon
// as its source file exists.
#include "script/interim.h"

#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsfun.h"
#include "script/jsobj.h"
#include "script/jsstr.h"

#include <string>
#include <vector>

#define INTERIM __attribute__((weak))

// Nothing can set traps or watch points yet, so there is nothing to clear.
INTERIM void js_ClearAllTraps(ScriptContext*) {}
INTERIM void js_ClearAllWatchPoints(ScriptContext*) {}
INTERIM ScriptScopeProperty* js_WatchedProperty(ScriptContext*, ScriptObject*, ScriptPropertyId) { return nullptr; }
INTERIM void js_RemoveObjectWatchPoints(ScriptContext*, ScriptObject*) {}
INTERIM bool js_IsWatchPointGetter(ScriptPropertyOp) { return false; }
