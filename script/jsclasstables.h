// Internal to the script engine; the rest of the program includes jsapi.h.
// Rows of the tables that standard classes are defined from: properties
// with tiny ids, native functions and numeric constants, and the definers
// that apply them to an object.
#pragma once

#include "script/jsvalue.h"

// Defines each row with a void value; on native objects the property's id
// becomes the tiny id and SCRIPT_PROP_TINYIDHACK is added, so the hooks see
// the tiny id.
bool js_DefineSpecProperties(ScriptContext* cx, ScriptObject* obj, const ScriptPropertySpec* ps);
bool js_DefineSpecConstants(ScriptContext* cx, ScriptObject* obj, const ScriptConstantSpec* cs);
bool js_DefineSpecFunctions(ScriptContext* cx, ScriptObject* obj, const ScriptFunctionSpec* fs);
// Defines a constructor function under the class's name on `global`, links
// it with `proto` ("prototype" and "constructor") and returns it.
ScriptObject* js_DefineSpecConstructor(ScriptContext* cx, ScriptObject* global, const char* name, ScriptNative native,
                                       unsigned nargs, ScriptObject* proto);
// Another name for an existing property (same slot and hooks).
bool js_DefineSpecAlias(ScriptContext* cx, ScriptObject* obj, const char* name, const char* alias);
