// Internal to the script engine; the rest of the program includes jsapi.h.
// The Math object and the runtime's pseudo-random generator (the 48-bit
// linear congruential generator, one sequence per runtime).
#pragma once

#include "script/jsvalue.h"

extern const ScriptClass js_MathClass;

// Defines Math on the global object; returns it or null.
ScriptObject* js_SetUpMathObject(ScriptContext* cx, ScriptObject* global);
ScriptObject* js_SetUpMathClass(ScriptContext* cx, ScriptObject* global);  // the same

// Generator: started lazily by the first random number of a runtime.
void js_StartRandom(ScriptRuntime* rt);
void js_SetRandomSeed(ScriptRuntime* rt, int64_t seed);
uint64_t js_NextRandomBits(ScriptRuntime* rt, int bits);
double js_NextRandomDouble(ScriptRuntime* rt);

// Natives of Math's functions (name, native, declared arguments).
struct ScriptFunctionSpec;
struct ScriptConstantSpec;
extern const ScriptFunctionSpec js_MathFunctions[];
extern const ScriptConstantSpec js_MathConstants[];
ScriptNative js_MathFunction(const char* name);
