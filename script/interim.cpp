// Interim entries of the script engine. The debugger interface and the
// Array class replace each of these; until then
// each does the least its callers may rely on and never claims success
// where the real entry could fail. Every definition here is weak, so the
// real one replaces it at link time as soon as its source file exists.
#include "script/interim.h"

#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsfun.h"
#include "script/jsobj.h"
#include "script/jsstr.h"

#include <string>
#include <vector>

#define INTERIM __attribute__((weak))

// Nothing can set traps or watch points yet, so there is nothing to clear.
INTERIM void js_ClearAllTraps(ScriptContext*) {}
INTERIM void js_ClearAllWatchPoints(ScriptContext*) {}
INTERIM ScriptScopeProperty* js_WatchedProperty(ScriptContext*, ScriptObject*, ScriptPropertyId) { return nullptr; }
INTERIM void js_RemoveObjectWatchPoints(ScriptContext*, ScriptObject*) {}
INTERIM bool js_IsWatchPointGetter(ScriptPropertyOp) { return false; }

// Until the Array class exists, match results are plain objects named
// "Array" holding the elements and a plain "length".
namespace {
const ScriptClass kInterimArrayClass = {
    "Array", 0, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_EnumerateStub,
    js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
}  // namespace

INTERIM ScriptObject* js_NewArray(ScriptContext* cx, uint32_t count, ScriptValue* vector) {
    ScriptObject* obj = js_MakeObject(cx, &kInterimArrayClass, nullptr, nullptr);
    if (!obj)
        return nullptr;
    for (uint32_t i = 0; i < count && vector; ++i) {
        if (!js_DefineProperty(cx, obj, js_IntToId(int32_t(i)), vector[i], nullptr, nullptr, SCRIPT_PROP_ENUMERATE,
                               nullptr))
            return nullptr;
    }
    if (!js_DefineProperty(cx, obj, js_AtomToId(cx->runtime->atomState.lengthAtom), js_IntValue(int32_t(count)),
                           nullptr, nullptr, 0, nullptr))
        return nullptr;
    return obj;
}
