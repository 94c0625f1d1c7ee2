// The script engine's regular expressions and Date texts against duktape on
// the same patterns, subjects and dates, in one run. Ours runs the matcher
// and the Date natives directly; duktape runs the same work in a script loop
// of kInner iterations per call, so its call overhead is amortised. The
// ratio ours/duktape of each pair is printed at the end.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <duktape.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "script/jscntxt.h"
#include "script/jsdate.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsregexp.h"
#include "script/jsstr.h"

namespace {

constexpr int kInner = 1000;

struct Case {
  const char* name;
  const char* pattern;
  const char* flags;
  std::string subject;
};

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"literal", "needle", "", repeat("haystack ", 60) + "needle"},
      {"class", "[0-9]+-[0-9]+", "", repeat("phone ", 20) + "555-1234"},
      {"alternation", "(cat|dog|bird)s?", "", repeat("the quick brown fox ", 10) + "birds"},
      {"backtrack", "(a|b)*c", "", repeat("ab", 100) + "c"},
      {"email", "(\\w+)@(\\w+)\\.com", "i", repeat("mail to ", 20) + "Someone@Example.com"},
      {"nomatch", "x\\d{3}y", "", repeat("x12y x1234y ", 30)},
  };
  return all;
}

struct Engine {
  ScriptRuntime* rt = nullptr;
  ScriptContext* cx = nullptr;
  Engine() {
    rt = js_StartRuntime(64u << 20);
    cx = js_OpenContext(rt, 8192);
    if (!cx || !js_SetUpNumberValues(cx)) std::abort();
  }
};

Engine& engine() {
  static Engine e;
  return e;
}

duk_context* duk() {
  static duk_context* ctx = [] {
    duk_context* c = duk_create_heap_default();
    if (!c) std::abort();
    return c;
  }();
  return ctx;
}

ScriptString* bytes(ScriptContext* cx, const std::string& s) {
  ScriptString* str = js_MakeStringFromBytes(cx, s.data(), s.size(), 0);
  if (!str || !js_LockThing(cx, str)) std::abort();
  return str;
}

void BM_OursRegExp(benchmark::State& state, int which) {
  const Case& c = cases()[which];
  ScriptContext* cx = engine().cx;
  ScriptString* flags = bytes(cx, c.flags);
  ScriptRegExp* re = js_CompileRegExpWithFlags(cx, bytes(cx, c.pattern), flags);
  ScriptString* input = bytes(cx, c.subject);
  if (!re) std::abort();
  int64_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInner; ++i) {
      size_t index = 0;
      ScriptValue rval;
      if (!js_RunRegExp(cx, re, input, &index, true, &rval)) std::abort();
      hits += rval == SCRIPT_TRUE;
    }
  }
  benchmark::DoNotOptimize(hits);
  js_DisposeRegExp(cx, re);
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\\' || ch == '\'') out += '\\';
    out += ch;
  }
  return out + "'";
}

void BM_DukRegExp(benchmark::State& state, int which) {
  const Case& c = cases()[which];
  duk_context* ctx = duk();
  std::string src = "(function(){ var re = new RegExp(" + quoted(c.pattern) + ", " + quoted(c.flags) +
                    "); var s = " + quoted(c.subject) + "; return function(n){ var h = 0; for (var i = 0; i < n; i++)"
                    " if (re.test(s)) h++; return h; }; })()";
  duk_eval_string(ctx, src.c_str());
  int64_t hits = 0;
  for (auto _ : state) {
    duk_dup(ctx, -1);
    duk_push_int(ctx, kInner);
    if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS) std::abort();
    hits += duk_get_int(ctx, -1);
    duk_pop(ctx);
  }
  duk_pop(ctx);
  benchmark::DoNotOptimize(hits);
}

// Date texts: toString (local, with the zone name) and toUTCString.
void BM_OursDate(benchmark::State& state, const char* method) {
  ScriptContext* cx = engine().cx;
  ScriptObject* d = js_MakeObject(cx, &js_DateClass, nullptr, nullptr);
  if (!d || !js_DateInitSlot(cx, d, 878795351000.0) || !js_LockThing(cx, d)) std::abort();
  ScriptNative fn = js_DateMethod(method);
  ScriptValue stack[4] = {SCRIPT_NULL, js_ObjectValue(d), SCRIPT_VOID, SCRIPT_VOID};
  for (auto _ : state) {
    for (int i = 0; i < kInner; ++i) {
      ScriptValue rval;
      if (!fn(cx, d, 0, stack + 2, &rval)) std::abort();
      benchmark::DoNotOptimize(rval);
    }
    js_CollectIfGrown(cx);
  }
}

void BM_DukDate(benchmark::State& state, const char* method) {
  duk_context* ctx = duk();
  std::string src = std::string("(function(){ var d = new Date(878795351000); return function(n){ var s;"
                                " for (var i = 0; i < n; i++) s = d.") + method + "(); return s; }; })()";
  duk_eval_string(ctx, src.c_str());
  for (auto _ : state) {
    duk_dup(ctx, -1);
    duk_push_int(ctx, kInner);
    if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS) std::abort();
    duk_pop(ctx);
  }
  duk_pop(ctx);
}

void BM_OursParse(benchmark::State& state) {
  std::u16string text = u"Wed Nov 05 21:49:11 GMT-0800 1997";
  for (auto _ : state) {
    for (int i = 0; i < kInner; ++i) {
      double t;
      if (!js_ParseDateText(reinterpret_cast<const ScriptChar*>(text.data()), text.size(), &t)) std::abort();
      benchmark::DoNotOptimize(t);
    }
  }
}

void BM_DukParse(benchmark::State& state) {
  duk_context* ctx = duk();
  duk_eval_string(ctx,
                  "(function(){ return function(n){ var t; for (var i = 0; i < n; i++)"
                  " t = Date.parse('Wed Nov 05 1997 21:49:11 GMT-0800'); return t; }; })()");
  for (auto _ : state) {
    duk_dup(ctx, -1);
    duk_push_int(ctx, kInner);
    if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS) std::abort();
    duk_pop(ctx);
  }
  duk_pop(ctx);
}


}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "PST8PDT", 1);
  for (size_t i = 0; i < cases().size(); ++i) {
    std::string tag = std::string("regexp/") + cases()[i].name;
    benchmark::RegisterBenchmark(("ours/" + tag).c_str(), BM_OursRegExp, int(i));
    benchmark::RegisterBenchmark(("duktape/" + tag).c_str(), BM_DukRegExp, int(i));
  }
  benchmark::RegisterBenchmark("ours/date/toString", BM_OursDate, "toString");
  benchmark::RegisterBenchmark("duktape/date/toString", BM_DukDate, "toString");
  benchmark::RegisterBenchmark("ours/date/toUTCString", BM_OursDate, "toUTCString");
  benchmark::RegisterBenchmark("duktape/date/toUTCString", BM_DukDate, "toUTCString");
  benchmark::RegisterBenchmark("ours/date/parse", BM_OursParse);
  benchmark::RegisterBenchmark("duktape/date/parse", BM_DukParse);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("duktape", "case (x1000)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
