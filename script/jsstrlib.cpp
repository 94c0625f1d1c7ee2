#include "script/jsapi.h"
#include "script/jslib.h"
#include "script/jsstr.h"
ScriptObject* js_SetUpStringClass(ScriptContext* cx, ScriptObject* global) {
    return js_SetUpClass(cx, global, nullptr, &js_StringClass, nullptr, 1, nullptr, nullptr, nullptr, nullptr);
}
