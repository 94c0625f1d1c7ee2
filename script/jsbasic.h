// Names through which the compiler and interpreter reach the library
// classes (jslib.h), from before the library existed. Internal header of the
// script engine; new code uses jslib.h and jsapi.h directly.
#pragma once

#include "script/jslib.h"
#include "script/jsobj.h"
#include "script/jsvalue.h"

inline const ScriptClass& js_ObjectClassRecord = js_ObjectClass;
inline const ScriptClass& js_ArrayClassRecord = js_ArrayClass;
inline const ScriptClass& js_BooleanClassRecord = js_BooleanClass;
inline const ScriptClass& js_WithClassRecord = js_WithClass;

// A Boolean object holding b (conversion of booleans to objects).
ScriptObject* js_WrapBooleanObject(ScriptContext* cx, bool b);

// Installs every standard class on global (js_InstallStandardClasses).
bool js_InstallBasicClasses(ScriptContext* cx, ScriptObject* global);

inline const ScriptClass* js_WithClassInUse() { return &js_WithClass; }
inline bool js_IsWithClass(const ScriptClass* cls) { return cls == &js_WithClass; }
