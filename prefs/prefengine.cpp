// The preference module's use of the script engine, through its embedding
// interface: the global object gets the standard classes, PrefConfig gets
// the natives, and source text runs in either scope.
//
// The engine numbers a script's literals in 16 bits, and a file the writer
// made can name more preferences than that. Text the engine refuses for "too
// many literals", and text of more lines than such a file has below the
// limit, is compiled in pieces of whole lines (the writer puts one statement
// on each line), every piece before any runs, so that a piece that does not
// compile applies nothing, as a whole file would.
#include "prefs/prefengine.h"

#include <cstring>
#include <vector>

#include "script/jsapi.h"

namespace {

const ScriptClass kGlobalClass = {
    "global",
    0,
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

const ScriptClass kPrefConfigClass = {
    "PrefConfig",
    0,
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

ScriptRuntime* gRuntime = nullptr;
ScriptContext* gContext = nullptr;
ScriptObject* gGlobal = nullptr;
ScriptObject* gConfig = nullptr;
bool gNativesDefined = false;

constexpr size_t kPieceLines = 8192;
// Two literals a line (name and value) pass the limit near 32,768 lines.
constexpr size_t kWholeLines = 32768;

bool ManyLines(const char* bytes, size_t length) {
  size_t lines = 0;
  for (const char* p = bytes; (p = static_cast<const char*>(memchr(p, '\n', bytes + length - p))) != nullptr; ++p)
    if (++lines > kWholeLines) return true;
  return false;
}

// Watches one evaluation's reports for the literal limit; others go on to
// the reporter that was installed.
struct LiteralWatch {
  ScriptErrorReporter forward;
  bool tooManyLiterals;
  LiteralWatch* outer;
};
LiteralWatch* gWatch = nullptr;

void WatchReporter(ScriptContext* cx, const char* message, ScriptErrorReport* report) {
  if (gWatch && message && strcmp(message, "too many literals") == 0) {
    gWatch->tooManyLiterals = true;
    return;
  }
  ScriptErrorReporter forward = gWatch ? gWatch->forward : nullptr;
  if (forward) forward(cx, message, report);
}

// Compiles the pieces, each into a rooted script object, then runs them in
// order; stops at the first that fails.
bool EvalInPieces(ScriptObject* scope, const char* bytes, size_t length, const char* filename, unsigned lineno) {
  std::vector<ScriptObject*> scripts;
  // Every piece but the last holds kPieceLines line ends, so this is enough:
  // the vector never reallocates, and its slots are the roots.
  scripts.reserve(length / kPieceLines + 2);
  std::vector<ScriptCode*> codes;
  bool ok = true;
  size_t at = 0;
  unsigned line = lineno;
  while (ok && at < length) {
    size_t end = at;
    unsigned lines = 0;
    while (end < length && lines < kPieceLines)
      if (bytes[end++] == '\n') ++lines;
    ScriptCode* code = js_CompileBytes(gContext, scope, bytes + at, end - at, filename, line);
    ScriptObject* obj = code ? js_MakeScriptObject(gContext, code) : nullptr;
    if (code && !obj) js_DestroyCompiledScript(gContext, code);
    scripts.push_back(obj);
    ok = obj && js_PinNamedRoot(gContext, &scripts.back(), "preference file piece");
    if (!ok && obj) scripts.back() = nullptr;
    if (ok) codes.push_back(code);
    at = end;
    line += lines;
  }
  ScriptValue result = SCRIPT_VOID;
  for (size_t i = 0; ok && i < codes.size(); ++i) ok = js_RunScript(gContext, scope, codes[i], &result);
  for (ScriptObject*& obj : scripts)
    if (obj) js_UnpinRoot(gContext, &obj);
  return ok;
}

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
  if (ManyLines(bytes, length)) return EvalInPieces(scope, bytes, length, filename, lineno) ? 1 : 0;
  LiteralWatch watch{js_InstallErrorReporter(gContext, WatchReporter), false, gWatch};
  gWatch = &watch;
  ScriptValue result = SCRIPT_VOID;
  bool ok = js_EvalSourceBytes(gContext, scope, bytes, length, filename, lineno, &result);
  gWatch = watch.outer;
  js_InstallErrorReporter(gContext, watch.forward);
  if (!ok && watch.tooManyLiterals) ok = EvalInPieces(scope, bytes, length, filename, lineno);
  return ok ? 1 : 0;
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
  if (force) js_RunCollector(gContext);
  else js_CollectIfGrown(gContext);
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
