// The script interpreter against duktape on the same ES3 scripts in one run:
// integer loops, property reads and writes, string building, array push and
// sort, and function calls, each at global scope and inside a function. Each
// benchmark compiles and runs the script in both engines and reports ours/duktape as "ratio" (below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <duktape.h>

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jsobj.h"
#include "script/jsstr.h"
#include "script/tools/jsrun_heap.h"

namespace {

// One benchmark case. The body does the work and the value expression is evaluated after it, so in
// "calls" the declaration is the body and the timed recursion sits in the value.
struct Script {
  const char* name;
  const char* body;
  const char* value;  // expression whose string both engines must agree on
  const char* result;
};

// Results are fixed strings, so changing a loop bound means working out a new one. For "strings",
// one round appends 2000 letters and 2890 digits (10 + 180 + 2700), a length of 4890, and 40
// rounds give 195600.
const Script kScripts[] = {
    {"int_loop", "var s = 0; for (var i = 0; i < 2000000; i++) { s = (s + i * 3) % 1000003; }", "s", "63"},
    {"props",
     "var o = {a: 1, b: 2, c: 3}; for (var i = 0; i < 500000; i++) { o.a = o.b + i; o.b = o.a - i; o.c = o.c + 1; }",
     "o.a + o.b + o.c", "1000006"},
    {"strings",
     "var n = 0; for (var r = 0; r < 40; r++) { var s = ''; for (var i = 0; i < 1000; i++) { s += 'ab' + i; }"
     " n += s.length; }",
     "n", "195600"},
    {"array_push_sort",
     "var a = []; for (var i = 0; i < 30000; i++) a.push((i * 7919) % 10007);"
     " a.sort(function (x, y) { return x - y; });",
     "a[0] + a[15000] + a[29999]", "15009"},
    {"calls", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }", "fib(24)", "46368"},
};

// Global code resolves its variables by name; function code keeps them in
// the frame. Every case runs both ways.
std::string sourceOf(const Script& s, bool inFunction) {
  if (inFunction) return std::string("function run() { ") + s.body + " return " + s.value + "; } run()";
  // The last expression statement gives the script its completion value, which both engines hand
  // back. Each body must therefore end in a semicolon or a closing brace, so that the value starts
  // a new statement.
  return std::string(s.body) + " " + s.value;
}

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

// Builds and tears down a whole runtime per call, so the time measured around it includes startup
// and installing the standard classes as well as the script. theirs() likewise creates and
// destroys a heap each time.
std::string ours(const char* source) {
  ScriptRuntime* rt = jsrun::startRuntime();  // jsrun's byte limit policy
  ScriptContext* cx = js_OpenContext(rt, 8192);
  ScriptObject* global = js_MakeObject(cx, &kGlobal, nullptr, nullptr);
  js_SetContextGlobal(cx, global);
  if (!js_InstallStandardClasses(cx, global)) std::abort();
  std::string text(source);
  // Widens byte by byte with no decoding, which is correct only while the scripts stay plain
  // ASCII.
  std::u16string chars(text.begin(), text.end());
  // Stays in place if compiling, running or converting fails. It matches no expected result, so
  // BM_Script then reports an error.
  std::string out = "<error>";
  ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(chars.data()),
                                             chars.size(), "bench", 1, nullptr);
  ScriptValue result;
  if (script && js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result)) {
    ScriptString* s = js_ConvertToString(cx, result);
    // The text is copied into out before the context and runtime that hold the string are closed.
    if (s) out = js_GetByteForm(s);
  }
  if (script) js_FreeScriptCode(cx, script);
  js_CloseContext(cx);
  js_EndRuntime(rt);
  return out;
}

std::string theirs(const char* source) {
  duk_context* ctx = duk_create_heap_default();
  std::string out = "<error>";
  // Duktape owns the returned characters, so they must be copied before the heap is destroyed.
  if (duk_peval_string(ctx, source) == 0) out = duk_safe_to_string(ctx, -1);
  duk_destroy_heap(ctx);
  return out;
}

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Script(benchmark::State& state, const Script& s, bool inFunction) {
  std::string source = sourceOf(s, inFunction);
  double tOurs = 0, tTheirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::string a = ours(source.c_str());
    tOurs += seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::string b = theirs(source.c_str());
    tTheirs += seconds(t0);
    // Checked outside both timed spans. Each side is compared with the fixed result, so two
    // engines agreeing on a wrong answer still fail.
    if (a != s.result || b != s.result) {
      state.SkipWithError(("results differ: ours " + a + ", duktape " + b).c_str());
      return;
    }
  }
  // Mean milliseconds per iteration: 0.6 s in total over 3 iterations gives 200.
  state.counters["ours_ms"] = 1000 * tOurs / double(state.iterations());
  state.counters["duktape_ms"] = 1000 * tTheirs / double(state.iterations());
  state.counters["ratio"] = tTheirs > 0 ? tOurs / tTheirs : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Registers each script twice, under names such as "script/props/global" and
  // "script/props/function".
  for (const Script& s : kScripts)
    for (bool inFunction : {false, true})
      benchmark::RegisterBenchmark((std::string("script/") + s.name + (inFunction ? "/function" : "/global")).c_str(),
                                   BM_Script, s, inFunction)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
