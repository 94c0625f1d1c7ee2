// The entries that the compiler and interpreter used before the library
// classes existed, now over the library itself.
#include "script/jsbasic.h"

#include "script/jsapi.h"

ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool b) { return js_NewBooleanObject(cx, b); }

bool js_InstallBasicClasses(ScriptContext* cx, ScriptObject* global) { return js_InstallStandardClasses(cx, global); }
