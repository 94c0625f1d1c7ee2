// Fuzz target of the script compiler: any bytes as source text under the
// version the first byte picks, compiled, regenerated and run with a branch
// budget so that loops end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsstr.h"

namespace {

const ScriptClass kGlobal = {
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

int gBranches;
// Returns true for the first 19999 calls and false from the 20000th on, which is what cuts off a
// script that loops without end.
bool budget(ScriptContext*, ScriptCode*) { return ++gBranches < 20000; }
void quiet(ScriptContext*, const char*, ScriptErrorReport*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kVersions[] = {0, 100, 110, 120, 130};
  // Byte 0 is only the selector: 7 % 5 = 2 picks 110. Empty input reads no byte and compiles an
  // empty source under version 0.
  int version = size ? kVersions[data[0] % 5] : 0;
  std::u16string chars;
  // Each byte becomes one unit, so the source holds no unit above 0xFF; a zero byte stays in the
  // text because the length is passed along with it.
  for (size_t i = size ? 1 : 0; i < size; ++i) chars += char16_t(data[i]);

  ScriptRuntime* rt = js_StartRuntime(16u << 20);
  ScriptContext* cx = js_OpenContext(rt, 8192);
  js_InstallErrorReporter(cx, quiet);
  js_ChangeVersion(cx, version);
  ScriptObject* global = js_MakeObject(cx, &kGlobal, nullptr, nullptr);
  js_SetContextGlobal(cx, global);
  if (global && js_InstallStandardClasses(cx, global)) {
    ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(chars.data()),
                                               chars.size(), "fuzz", 1, nullptr);
    if (script) {
      ScriptPrinter* jp = js_NewSourcePrinter(cx, "fuzz", 0);
      if (jp && js_RegenerateScript(jp, script)) js_TakePrinterText(jp);
      js_FreeSourcePrinter(jp);
      // The counter outlives a single input, so without this reset later scripts would start with
      // a budget already spent.
      gBranches = 0;
      cx->branchCallback = budget;
      ScriptValue result;
      js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result);
      js_FreeScriptCode(cx, script);
    }
  }
  // Failed set-up or compilation also ends up here, so each input gives back its context before
  // the runtime that context was opened on.
  js_CloseContext(cx);
  js_EndRuntime(rt);
  js_EngineShutdown();
  return 0;
}
