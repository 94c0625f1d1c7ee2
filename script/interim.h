// Internal header of the script engine: entries that the debugger interface
// provides. Until those are built, interim.cpp gives each
// the least behaviour it may have (see there); their real homes replace these
// declarations. The compiler's and interpreter's entries that once stood here
// are declared by their own headers, included below for the files that still
// reach them through this one.
#pragma once

#include "script/jsbasic.h"
#include "script/jscode.h"
#include "script/jsfunclass.h"
#include "script/jslib.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"
#include "script/jsvalue.h"

// Debugger interface.
void js_ClearAllTraps(ScriptContext* cx);
void js_ClearAllWatchPoints(ScriptContext* cx);
ScriptScopeProperty* js_WatchedProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id);
void js_RemoveObjectWatchPoints(ScriptContext* cx, ScriptObject* obj);
bool js_IsWatchPointGetter(ScriptPropertyOp getter);
