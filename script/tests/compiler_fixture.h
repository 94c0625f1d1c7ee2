// Fixture of the compiler and interpreter tests: a runtime and context with
// the basic classes, a print function that collects output, and a reporter
// that collects error messages, so scripts can be checked as text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsemit.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"
#include "script/jsstr.h"

namespace scripttest {

// One buffer serves the whole process: the reporter and print append to it in the order things
// happen, and open, run and regenerate clear it.
inline std::string& collected() {
  static std::string out;
  return out;
}

// Units of 128 and above become '?', one for each unit, so a surrogate pair shows as two.
inline std::string narrow(const ScriptString* s) {
  std::string out;
  for (uint32_t i = 0; i < s->length; ++i) out += s->chars[i] < 128 ? char(s->chars[i]) : '?';
  return out;
}

inline void collectingReporter(ScriptContext*, const char* message, ScriptErrorReport*) {
  collected() += "E:";
  collected() += message;
  collected() += "\n";
}

inline bool collectingPrint(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  for (unsigned i = 0; i < argc; ++i) {
    // A failed conversion ends the call with the earlier arguments already in the buffer and no
    // newline after them.
    ScriptString* s = js_ConvertToString(cx, argv[i]);
    if (!s) return false;
    argv[i] = js_StringValue(s);
    if (i) collected() += " ";
    collected() += narrow(s);
  }
  collected() += "\n";
  *rval = SCRIPT_VOID;
  return true;
}

inline const ScriptClass kGlobal = {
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

// Bytes are widened one by one without decoding, so sources should be ASCII: a two-byte UTF-8
// letter would reach the compiler as two units.
inline std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ScriptEngine {
 public:
  ScriptRuntime* rt = nullptr;
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;

  // The version is set before the standard classes are installed, so they are set up under it. On
  // failure the members keep what was made so far, for close to release.
  bool open(int version = 0) {
    collected().clear();
    rt = js_StartRuntime(32u << 20);
    cx = rt ? js_OpenContext(rt, 8192) : nullptr;
    if (!cx) return false;
    js_InstallErrorReporter(cx, collectingReporter);
    js_ChangeVersion(cx, version);
    global = js_MakeObject(cx, &kGlobal, nullptr, nullptr);
    if (!global) return false;
    js_SetContextGlobal(cx, global);
    return js_InstallStandardClasses(cx, global) &&
           js_BindFunction(cx, global, js_AtomForBytes(cx, "print", 5, 0), collectingPrint, 0, 0);
  }

  // The context goes before the runtime it was opened on; the null checks let close follow an open
  // that failed part way.
  void close() {
    if (cx) js_CloseContext(cx);
    if (rt) js_EndRuntime(rt);
    js_EngineShutdown();
    cx = nullptr;
    rt = nullptr;
  }

  // Null means the source did not compile; otherwise the caller frees the script with
  // js_FreeScriptCode, as run and regenerate do.
  ScriptCode* compile(const std::string& src, unsigned line = 1) {
    std::u16string chars = widen(src);
    return js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(chars.data()), chars.size(), "test.js",
                                 line, nullptr);
  }

  // Output of print and error reports, one line each.
  std::string run(const std::string& src) {
    collected().clear();
    ScriptCode* script = compile(src);
    if (script) {
      ScriptValue result;
      // The outcome is not checked here: a script that fails shows only through what the reporter
      // added to the buffer.
      js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result);
      js_FreeScriptCode(cx, script);
    }
    return collected();
  }

  std::string regenerate(const std::string& src) {
    collected().clear();
    ScriptCode* script = compile(src);
    if (!script) return collected();
    ScriptPrinter* jp = js_NewSourcePrinter(cx, "test", 0);
    // narrow copies the text into a std::string, so it outlives the printer freed next.
    std::string text = js_RegenerateScript(jp, script) ? narrow(js_TakePrinterText(jp)) : "<failed>";
    js_FreeSourcePrinter(jp);
    js_FreeScriptCode(cx, script);
    return text;
  }
};

}  // namespace scripttest
