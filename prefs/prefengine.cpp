// The preference module's use of the script engine, through its embedding
// interface: the global object gets the standard classes, PrefConfig gets
// the natives, and source text runs in either scope.
#include "prefs/prefengine.h"

#include "script/jsapi.h"

#include <cstring>

namespace {

const ScriptClass kGlobalClass = {
    "global", 0, js_StubPropertyHook, js_StubPropertyHook, js_StubPropertyHook, js_StubPropertyHook, js_StubEnumerateHook,
    js_StubResolveHook, js_StubConvertHook, js_StubFinalizeHook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};

const ScriptClass kPrefConfigClass = {
    "PrefConfig", 0, js_StubPropertyHook, js_StubPropertyHook, js_StubPropertyHook, js_StubPropertyHook, js_StubEnumerateHook,
    js_StubResolveHook, js_StubConvertHook, js_StubFinalizeHook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};

ScriptRuntime* gRuntime = nullptr;
ScriptContext* gContext = nullptr;
ScriptObject* gGlobal = nullptr;
ScriptObject* gConfig = nullptr;
bool gNativesDefined = false;

}  // namespace

bool prefeng_Start() {
  if (!gRuntime) {
    gRuntime = js_StartRuntime(0xFFFFFFFFu);
    if (!gRuntime) return false;
  }
  if (gContext) return gGlobal != nullptr;
  gContext = js_OpenContext(gRuntime, 8192);
  if (!gContext) return false;
  js_ChangeVersion(gContext, SCRIPT_VERSION_1_2);
  gGlobal = js_CreateObject(gContext, &kGlobalClass, nullptr, nullptr);
  if (!gGlobal || !js_InstallStandardClasses(gContext, gGlobal)) {
    gGlobal = nullptr;
    return false;
  }
  js_SetContextGlobal(gContext, gGlobal);
  gConfig = js_CreateObject(gContext, &kPrefConfigClass, nullptr, gGlobal);
  if (!gConfig) return false;
  if (!js_DefineByName(gContext, gGlobal, "PrefConfig", js_ObjectValue(gConfig), nullptr, nullptr,
                       SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr)) {
    gConfig = nullptr;
    return false;
  }
  ScriptFunctionSpec specs[14] = {};
  int n = 0;
  for (const PrefNativeSpec* p = kPrefConfigNatives; p->name && n < 13; ++p, ++n)
    specs[n] = ScriptFunctionSpec{p->name, p->native, (uint8_t)p->nargs, 0, 0};
  gNativesDefined = js_AddFunctionTable(gContext, gConfig, specs);
  return gNativesDefined;
}

void prefeng_Stop() {
  if (gContext) js_CloseContext(gContext);
  if (gRuntime) js_EndRuntime(gRuntime);
  gContext = nullptr;
  gRuntime = nullptr;
  gGlobal = gConfig = nullptr;
  gNativesDefined = false;
}

ScriptContext* prefeng_Context() { return gContext; }
ScriptObject* prefeng_Global() { return gGlobal; }
ScriptObject* prefeng_Config() { return gConfig; }

int prefeng_Eval(ScriptObject* scope, const char* bytes, size_t length, const char* filename, unsigned lineno) {
  if (!gContext || !scope) return 0;
  ScriptValue result = SCRIPT_VOID;
  return js_EvalSourceBytes(gContext, scope, bytes, length, filename, lineno, &result) ? 1 : 0;
}

void prefeng_SetBranchCallback(ScriptBranchCallback callback) {
  if (!gContext) return;
  js_InstallBranchCallback(gContext, callback);
}

ScriptErrorReporter prefeng_SetReporter(ScriptErrorReporter reporter) {
  if (!gContext) return nullptr;
  return js_InstallErrorReporter(gContext, reporter);
}

void prefeng_Collect(bool force) {
  if (!gContext) return;
  if (force)
    js_RunCollector(gContext);
  else
    js_CollectIfGrown(gContext);
}

const char* prefeng_StringBytes(ScriptContext*, ScriptValue v) {
  if (!js_IsString(v)) return nullptr;
  return js_StringBytes(js_ValueToString(v));
}

bool prefeng_NewString(ScriptContext* cx, const char* bytes, ScriptValue* out) {
  ScriptString* s = js_NewCopiedBytesString(cx, bytes, strlen(bytes));
  if (!s) return false;
  *out = js_StringValue(s);
  return true;
}

void prefeng_Fail(ScriptContext* cx, const char* message) { js_ReportFailure(cx, "%s", message); }
