// The preference module's use of the script engine. The engine has its
// runtime, contexts, objects and strings; compiling and running source and
// binding native functions to objects come with its embedding interface.
// Until then prefeng_Eval reports through the context's reporter that the
// text could not be run and answers failure, so nothing is ever taken as
// read that was not. The natives are defined on PrefConfig as soon as the
// engine has functions.
#include "prefs/prefengine.h"

#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsspecs.h"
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
  if (!js_SetUpNumberValues(gContext)) return false;
  gGlobal = js_MakeObject(gContext, &kGlobalClass, nullptr, nullptr);
  if (!gGlobal) return false;
  js_SetContextGlobal(gContext, gGlobal);
  gConfig = js_MakeObject(gContext, &kPrefConfigClass, nullptr, gGlobal);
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
  gNativesDefined = js_DefineSpecFunctions(gContext, gConfig, specs);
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
