// The preference module's use of the script engine. With the engine's
// embedding interface built in (CV_PREFS_SCRIPT_API, set by the build when
// its source exists) the global object gets the standard classes, PrefConfig
// gets the natives and source text runs for real. Without it the runtime,
// context and objects still exist for borrowers, but prefeng_Eval reports
// through the context's reporter that the text could not be run and answers
// failure, so nothing is ever taken as read that was not.
#include "prefs/prefengine.h"

#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsspecs.h"
#if CV_PREFS_SCRIPT_API
#include "script/jsapi.h"
#endif
#include "script/jsstr.h"

#include <cstring>

namespace {

const ScriptClass kGlobalClass = {
    "global", 0, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_EnumerateStub,
    js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};

const ScriptClass kPrefConfigClass = {
    "PrefConfig", 0, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_PropertyStub, js_EnumerateStub,
    js_ResolveStub, js_ConvertStub, js_FinalizeStub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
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
#if CV_PREFS_SCRIPT_API
  gGlobal = js_CreateObject(gContext, &kGlobalClass, nullptr, nullptr);
  if (!gGlobal || !js_InstallStandardClasses(gContext, gGlobal)) {
    gGlobal = nullptr;
    return false;
  }
  js_SetContextGlobal(gContext, gGlobal);
  gConfig = js_CreateObject(gContext, &kPrefConfigClass, nullptr, gGlobal);
#else
  if (!js_SetUpNumberValues(gContext)) return false;
  gGlobal = js_MakeObject(gContext, &kGlobalClass, nullptr, nullptr);
  if (!gGlobal) return false;
  js_SetContextGlobal(gContext, gGlobal);
  gConfig = js_MakeObject(gContext, &kPrefConfigClass, nullptr, gGlobal);
#endif
  if (!gConfig) return false;
  ScriptAtom* atom = js_AtomForBytes(gContext, "PrefConfig", 10, 0);
  if (!atom || !js_DefineProperty(gContext, gGlobal, js_AtomToId(atom), js_ObjectValue(gConfig), nullptr, nullptr,
                                  SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr)) {
    gConfig = nullptr;
    return false;
  }
  // Functions come with the engine's Function class; an engine without it
  // cannot run scripts either, so only an engine that can run them must
  // also have the natives defined.
  ScriptFunctionSpec specs[14] = {};
  int n = 0;
  for (const PrefNativeSpec* p = kPrefConfigNatives; p->name && n < 13; ++p, ++n)
    specs[n] = ScriptFunctionSpec{p->name, p->native, (uint8_t)p->nargs, 0, 0};
#if CV_PREFS_SCRIPT_API
  gNativesDefined = js_AddFunctionTable(gContext, gConfig, specs);
#else
  gNativesDefined = js_DefineSpecFunctions(gContext, gConfig, specs);
#endif
  if (!gNativesDefined && prefeng_CanEvaluate()) return false;
  return true;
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

#if CV_PREFS_SCRIPT_API
bool prefeng_CanEvaluate() { return true; }

int prefeng_Eval(ScriptObject* scope, const char* bytes, size_t length, const char* filename, unsigned lineno) {
  if (!gContext || !scope) return 0;
  ScriptValue result = SCRIPT_VOID;
  return js_EvalSourceBytes(gContext, scope, bytes, length, filename, lineno, &result) ? 1 : 0;
}
#else
bool prefeng_CanEvaluate() { return false; }

int prefeng_Eval(ScriptObject* scope, const char*, size_t, const char* filename, unsigned lineno) {
  if (!gContext || !scope) return 0;
  if (gContext->errorReporter) {
    ScriptErrorReport report{};
    report.filename = filename;
    report.lineno = lineno;
    gContext->errorReporter(gContext, "this build cannot run preference scripts yet", &report);
  }
  return 0;
}
#endif

void prefeng_SetBranchCallback(ScriptBranchCallback callback) {
  if (!gContext) return;
#if CV_PREFS_SCRIPT_API
  js_InstallBranchCallback(gContext, callback);
#else
  gContext->branchCallback = callback;
#endif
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
  return js_GetByteForm(js_ValueToString(v));
}

bool prefeng_NewString(ScriptContext* cx, const char* bytes, ScriptValue* out) {
  ScriptString* s = js_MakeStringFromBytes(cx, bytes, strlen(bytes), 0);
  if (!s) return false;
  *out = js_StringValue(s);
  return true;
}

void prefeng_Fail(ScriptContext* cx, const char* message) { js_ReportFailure(cx, "%s", message); }
