// jsrun: compiles and runs script files (or -e text) with a chosen language
// version, printing what the scripts print and every error report. Used by
// the engine's tests and benchmarks; not installed with the program.
//
//   jsrun [-v version] [-m bytes] [-d] [-r] [-e text] [file ...]
//     -v  language version (0, 100, 110, 120, 130)
//     -m  the most the runtime's byte limit may grow to (default a quarter of
//         the machine's memory, 1 GB to 3 GB); the limit starts small and
//         after each collection follows what survived (jsrun_heap.h), so
//         small programs stay small and big ones can grow
//     -d  print the regenerated source of each script instead of running it
//     -r  print the value of the last expression statement
//   Scripts may call print(a, b, ...) and gc().
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsstr.h"
#include "script/tools/jsrun_heap.h"

namespace {

int gErrors = 0;

// Allocates nothing: it also reports that memory ran out.
void reporter(ScriptContext*, const char* message, ScriptErrorReport* report) {
  gErrors++;
  if (!report) {
    std::printf("error: %s\n", message);
    return;
  }
  const char* file = report->filename ? report->filename : "";
  if (report->lineno) std::printf("%s%s%u: %s\n", file, *file ? ":" : "line ", report->lineno, message);
  else std::printf("%s%s%s\n", file, *file ? ": " : "", message);
  if (report->linebuf && *report->linebuf) {
    std::printf("%s\n", report->linebuf);
    if (report->tokenptr && report->tokenptr >= report->linebuf) {
      for (const char* p = report->linebuf; p < report->tokenptr; ++p) std::putchar('.');
      std::printf("^\n");
    }
  }
}

std::string text(ScriptContext* cx, ScriptValue v) {
  ScriptString* s = js_ConvertToString(cx, v);
  if (!s) return "";
  std::string out;
  for (uint32_t i = 0; i < s->length; ++i) {
    ScriptChar c = s->chars[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 63));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}

bool print(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string line;
  for (unsigned i = 0; i < argc; ++i) {
    if (i) line += ' ';
    ScriptString* s = js_ConvertToString(cx, argv[i]);
    if (!s) return false;
    argv[i] = js_StringValue(s);
    line += text(cx, argv[i]);
  }
  std::printf("%s\n", line.c_str());
  *rval = SCRIPT_VOID;
  return true;
}

bool collect(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  js_ForceCollect(cx);
  *rval = SCRIPT_VOID;
  return true;
}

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

std::u16string widen(const std::string& s) {
  // UTF-8 to UCS-2; bytes that are not UTF-8 pass through as Latin-1.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c >= 0xE0 && i + 2 < s.size() && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      out += char16_t(((c & 15) << 12) | ((s[i + 1] & 63) << 6) | (s[i + 2] & 63));
      i += 3;
    } else if (c >= 0xC0 && i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80) {
      out += char16_t(((c & 31) << 6) | (s[i + 1] & 63));
      i += 2;
    } else {
      out += char16_t(c);
      i += 1;
    }
  }
  return out;
}

bool runSource(ScriptContext* cx, ScriptObject* global, const std::string& source, const char* name, bool decompile,
               bool printResult) {
  std::u16string chars = widen(source);
  ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(chars.data()),
                                             chars.size(), name, 1, nullptr);
  if (!script) return false;
  bool ok = true;
  if (decompile) {
    ScriptPrinter* jp = js_NewSourcePrinter(cx, "jsrun", 0);
    ok = jp && js_RegenerateScript(jp, script);
    if (ok) {
      ScriptString* s = js_TakePrinterText(jp);
      std::fputs(text(cx, js_StringValue(s)).c_str(), stdout);
    } else {
      std::printf("error: cannot regenerate %s\n", name);
    }
    js_FreeSourcePrinter(jp);
  } else {
    ScriptValue result = SCRIPT_VOID;
    ok = js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result);
    if (ok && printResult) std::printf("%s\n", text(cx, result).c_str());
  }
  js_FreeScriptCode(cx, script);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int version = 0;
  bool decompile = false, printResult = false;
  std::vector<std::pair<std::string, std::string>> sources;  // name, text
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-v" && i + 1 < argc) {
      version = std::atoi(argv[++i]);
    } else if (a == "-m" && i + 1 < argc) {
      jsrun::limitCap() = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "-d") {
      decompile = true;
    } else if (a == "-r") {
      printResult = true;
    } else if (a == "-e" && i + 1 < argc) {
      sources.emplace_back("-e", argv[++i]);
    } else {
      // Plain stdio: streams would bring the C++ library's locale set-up
      // into every run's memory.
      std::FILE* in = std::fopen(a.c_str(), "rb");
      std::string text;
      char buf[65536];
      size_t got = 0;
      while (in && (got = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, got);
      if (!in || std::ferror(in)) {
        if (in) std::fclose(in);
        std::fprintf(stderr, "jsrun: cannot read %s\n", a.c_str());
        return 2;
      }
      std::fclose(in);
      sources.emplace_back(a, std::move(text));
    }
  }
  ScriptRuntime* rt = jsrun::startRuntime();
  ScriptContext* cx = rt ? js_OpenContext(rt, 8192) : nullptr;
  if (!cx) {
    std::fprintf(stderr, "jsrun: cannot start the engine\n");
    return 2;
  }
  js_InstallErrorReporter(cx, reporter);
  js_ChangeVersion(cx, version);
  ScriptObject* global = js_MakeObject(cx, &kGlobalClass, nullptr, nullptr);
  if (!global) {
    std::fprintf(stderr, "jsrun: cannot make the global object\n");
    return 2;
  }
  js_SetContextGlobal(cx, global);
  if (!js_InstallStandardClasses(cx, global) ||
      !js_BindFunction(cx, global, js_AtomForBytes(cx, "print", 5, 0), print, 0, 0) ||
      !js_BindFunction(cx, global, js_AtomForBytes(cx, "gc", 2, 0), collect, 0, 0)) {
    std::fprintf(stderr, "jsrun: cannot set up the standard classes\n");
    return 2;
  }
  bool ok = true;
  for (auto& [name, source] : sources)
    if (!runSource(cx, global, source, name.c_str(), decompile, printResult)) ok = false;
  std::fflush(stdout);
  js_CloseContext(cx);
  js_EndRuntime(rt);
  js_EngineShutdown();
  return ok && gErrors == 0 ? 0 : 1;
}
