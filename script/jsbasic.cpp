// The entries that the compiler and interpreter used before the library
// classes existed, now over the library itself.
#include "script/jsbasic.h"

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsobj.h"
#include "script/jsclasstables.h"

ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool b) { return js_NewBooleanObject(cx, b); }

bool js_InstallBasicClasses(ScriptContext* cx, ScriptObject* global) { return js_InstallStandardClasses(cx, global); }
