// Definers for the tables of standard classes (see jsclasstables.h).
#include "script/jsclasstables.h"

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jsfun.h"
#include "script/jsgc.h"
#include "script/jsobj.h"

// Applies the rows of a standard class's tables to an object by passing them on to the engine's
// general definers. The constructor definer does two steps, and their order matters: the function
// must exist before it can be linked with its prototype.
bool js_DefineSpecProperties(ScriptContext* cx, ScriptObject* obj, const ScriptPropertySpec* ps) {
  return js_AddPropertyTable(cx, obj, ps);
}

bool js_DefineSpecConstants(ScriptContext* cx, ScriptObject* obj, const ScriptConstantSpec* cs) {
  return js_AddConstantTable(cx, obj, cs);
}

bool js_DefineSpecFunctions(ScriptContext* cx, ScriptObject* obj, const ScriptFunctionSpec* fs) {
  return js_AddFunctionTable(cx, obj, fs);
}

ScriptObject* js_DefineSpecConstructor(ScriptContext* cx, ScriptObject* global, const char* name, ScriptNative native,
                                       unsigned nargs, ScriptObject* proto) {
  ScriptFunction* fun = js_PutFunction(cx, global, name, native, nargs, 0);
  // The link is made read-only and permanent. The function's object is returned so that a caller
  // can add statics to it, as js_SetUpDateClass does.
  if (!fun || !js_LinkConstructor(cx, fun->object, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT)) return nullptr;
  return fun->object;
}

bool js_DefineSpecAlias(ScriptContext* cx, ScriptObject* obj, const char* name, const char* alias) {
  return js_MakePropertyAlias(cx, obj, name, alias);
}
