// The standard classes the compiler and interpreter need before the full
// library exists: Object, Array (length, push, pop, join, sort, reverse),
// Boolean objects, With objects, the
// global number functions, and one entry that installs them all with the
// Function, call and Script classes. Internal header of the script engine.
#pragma once

#include "script/jsobj.h"
#include "script/jsvalue.h"

extern const ScriptClass js_ObjectClassRecord;
extern const ScriptClass js_ArrayClassRecord;
extern const ScriptClass js_BooleanClassRecord;
extern const ScriptClass js_WithClassRecord;

// A Boolean object holding b (conversion of booleans to objects).
ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool b);

// Installs the classes above and the global functions on global.
bool js_InstallBasicClasses(ScriptContext* cx, ScriptObject* global);

// The With class in use: the library's when it is set up, else the one here.
inline const ScriptClass* js_WithClassInUse() { return js_WithClassPtr ? js_WithClassPtr : &js_WithClassRecord; }
inline bool js_IsWithClass(const ScriptClass* cls) { return cls == &js_WithClassRecord || (js_WithClassPtr && cls == js_WithClassPtr); }
