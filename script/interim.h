// Internal header of the script engine: entries that the scanner, the
// source regenerator, the script records and the debugger interface provide.
// Until those are built, interim.cpp gives each the least behaviour it may
// have (see there); their real homes replace these declarations.
#pragma once

#include "script/jsvalue.h"

// Marks the keyword atoms for a language version (scanner).
bool js_MarkKeywordAtoms(ScriptContext* cx, int32_t version);
// Line number of a bytecode position (compiled scripts).
unsigned js_PCToLineNumber(ScriptCode* script, uint8_t* pc);
// Debugger interface.
void js_ClearAllTraps(ScriptContext* cx);
void js_ClearAllWatchPoints(ScriptContext* cx);
ScriptScopeProperty* js_WatchedProperty(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId id);
void js_RemoveObjectWatchPoints(ScriptContext* cx, ScriptObject* obj);
bool js_IsWatchPointGetter(ScriptPropertyOp getter);
// Source regenerator: the string quoted with `quote`, escapes included.
ScriptString* js_QuoteAsString(ScriptContext* cx, ScriptString* str, ScriptChar quote);
// Call objects of frames (functions and calls).
ScriptObject* js_MakeCallObject(ScriptContext* cx, ScriptStackFrame* fp, ScriptObject* parent, ScriptObject* withobj);
// Resolve flags of the instruction at pc (opcode table).
unsigned js_ResolveFlagsAt(uint8_t* pc);
// Boolean objects (Boolean class).
ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool b);
// Arrays (Array class): a new array of count elements from vector (or none).
ScriptObject* js_NewArray(ScriptContext* cx, uint32_t count, ScriptValue* vector);
