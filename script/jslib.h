// Internal to the script engine; the rest of the program includes jsapi.h.
// The library classes that every global object gets: Object and With (with
// sharp variables for source forms), Array, Boolean and String. Internal
// header of the script engine; embedders use jsapi.h.
#pragma once

#include <cstddef>
#include <string>

#include "script/jsvalue.h"

// Object and With.
extern const ScriptClass js_ObjectClass;
extern const ScriptClass js_WithClass;
// Object.prototype (sets up With too).
ScriptObject* js_SetUpObjectClass(ScriptContext* cx, ScriptObject* global);
const ScriptObjectOps* js_WithOps(ScriptContext* cx, const ScriptClass* cls);
// A With object standing for `proto` in a scope chain below `parent`.
ScriptObject* js_MakeWithObject(ScriptContext* cx, ScriptObject* proto, ScriptObject* parent);

// Sharp variables: entering an object while printing it gives its "#n="
// or "#n#" text (null when it needs no number) and, when wanted, its ids.
struct ScriptSharpEntry;
ScriptSharpEntry* js_EnterSharp(ScriptContext* cx, ScriptObject* obj, ScriptPropertyId** idsp, std::u16string* text);
void js_LeaveSharp(ScriptContext* cx, ScriptPropertyId** idsp);
// Whether the entry has been printed; marking records that it has.
bool js_SharpIsPrinted(ScriptSharpEntry* he);
void js_MarkSharpPrinted(ScriptSharpEntry* he);

bool js_ObjectToSource(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_ObjectToString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);

// Array.
extern const ScriptClass js_ArrayClass;
ScriptObject* js_SetUpArrayClass(ScriptContext* cx, ScriptObject* global);
ScriptObject* js_NewArray(ScriptContext* cx, uint32_t count, ScriptValue* vector);
bool js_SetArrayElements(ScriptContext* cx, ScriptObject* obj, uint32_t count, ScriptValue* vector);
bool js_ArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp);
// True when obj is an array whose length is known without a lookup to
// exceed index (a new element there leaves the length alone); false
// when not, or not known.
bool js_ArrayIndexBelowLength(ScriptContext* cx, ScriptObject* obj, uint32_t index);
bool js_WriteArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t length);
// Succeeds only when obj has a numeric length; reports nothing.
bool js_ProbeArrayLength(ScriptContext* cx, ScriptObject* obj, uint32_t* lengthp);
bool js_IndexToId(ScriptContext* cx, uint32_t index, ScriptPropertyId* idp);
// Negative, zero or positive as a sorts before, with or after b; false
// stops the sort.
using ScriptSortCompare = bool (*)(void* closure, const void* a, const void* b, int* result);
bool js_SortVector(ScriptContext* cx, void* vector, size_t count, size_t elsize, ScriptSortCompare cmp, void* closure);

// Boolean.
extern const ScriptClass js_BooleanClass;
ScriptObject* js_SetUpBooleanClass(ScriptContext* cx, ScriptObject* global);
ScriptObject* js_NewBooleanObject(ScriptContext* cx, bool b);
ScriptString* js_BooleanText(ScriptContext* cx, bool b);

// String (the class record js_StringClass is in jsstr.h).
ScriptObject* js_SetUpStringClass(ScriptContext* cx, ScriptObject* global);
