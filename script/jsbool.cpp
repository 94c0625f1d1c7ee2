// The Boolean class: objects wrapping one boolean, held as a tagged boolean
// in the private slot.
#include <cstdio>
#include <cstring>

#include "script/jsapi.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsobj.h"
#include "script/jsstr.h"

namespace {

// Wraps a boolean in an object whose private slot holds the value as a tagged boolean. The
// constructor fills that slot when it runs under new, and otherwise hands back a plain boolean;
// with no argument the value is false. The methods first check the object's class, then read the
// slot. toSource and toString pass an object whose slot holds no boolean to the general object
// versions, while valueOf returns the slot as it is.
bool booleanConstructor(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  bool b = false;
  if (argc && !js_ToBoolean(cx, argv[0], &b)) return false;
  // Both tests are needed: a constructing frame whose object has another class must not have its
  // slot overwritten, so it gets the plain boolean in rval. The wrapping path leaves rval alone.
  if (cx->fp && cx->fp->constructing && obj && js_GetClass(obj) == &js_BooleanClass) {
    obj->slots[SCRIPT_SLOT_PRIVATE] = js_BoolValue(b);
    return true;
  }
  *rval = js_BoolValue(b);
  return true;
}

bool booleanToSource(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_BooleanClass, argv)) return false;
  ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
  if (!js_IsBoolean(v)) return js_ObjectToSource(cx, obj, argc, argv, rval);
  char buf[32];
  // The longer text, "(new Boolean(false))", takes 20 characters and a terminator, so it fits the
  // 32 bytes.
  std::snprintf(buf, sizeof buf, "(new %s(%s))", js_BooleanClass.name, js_ValueToBool(v) ? "true" : "false");
  ScriptString* s = js_MakeStringFromBytes(cx, buf, std::strlen(buf), 0);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

bool booleanToString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_BooleanClass, argv)) return false;
  ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
  if (!js_IsBoolean(v)) return js_ObjectToString(cx, obj, argc, argv, rval);
  *rval = js_StringValue(js_BooleanText(cx, js_ValueToBool(v)));
  return true;
}

bool booleanValueOf(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_BooleanClass, argv)) return false;
  *rval = obj->slots[SCRIPT_SLOT_PRIVATE];
  return true;
}

const ScriptFunctionSpec kBooleanMethods[] = {
    {"toSource", booleanToSource, 0, 0, 0},
    {"toString", booleanToString, 0, 0, 0},
    {"valueOf", booleanValueOf, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

}  // namespace

const ScriptClass js_BooleanClass = {
    "Boolean",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Index 0 is the atom for false and 1 the one for true. The atoms belong to the runtime and are
// built when its first context opens.
ScriptString* js_BooleanText(ScriptContext* cx, bool b) {
  return js_AtomString(cx->runtime->atomState.booleanAtoms[b ? 1 : 0]);
}

ScriptObject* js_NewBooleanObject(ScriptContext* cx, bool b) {
  ScriptObject* obj = js_MakeObject(cx, &js_BooleanClass, nullptr, nullptr);
  if (!obj) return nullptr;
  obj->slots[SCRIPT_SLOT_PRIVATE] = js_BoolValue(b);
  return obj;
}

ScriptObject* js_SetUpBooleanClass(ScriptContext* cx, ScriptObject* global) {
  ScriptObject* proto = js_SetUpClass(cx, global, nullptr, &js_BooleanClass, booleanConstructor, 1, nullptr,
                                      kBooleanMethods, nullptr, nullptr);
  if (!proto) return nullptr;
  // The prototype is a Boolean object too; with false in its slot, toString on it gives "false"
  // instead of going to js_ObjectToString.
  proto->slots[SCRIPT_SLOT_PRIVATE] = SCRIPT_FALSE;
  return proto;
}
