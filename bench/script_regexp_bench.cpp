// The script engine's regular expressions and Date texts against duktape on
// the same patterns, subjects and dates, in one run: both engines compile and
// run the same script, a loop of kInner iterations of the work, in turns,
// in rounds. The ratio ours/duktape of each pair's medians is printed at
// the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <duktape.h>

#include "bench/ratio_reporter.h"
#include "script/jscntxt.h"
#include "script/jsdate.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsregexp.h"
#include "script/jsstr.h"
#include "script/tools/jsrun_heap.h"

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

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\\' || ch == '\'') out += '\\';
    out += ch;
  }
  return out + "'";
}

// Each case is one script, run as it is by both engines: setup, then kInner
// times the work, then a value both must agree on (null when the engines
// format differently, as Date texts do).
struct Work {
  std::string source;
  bool compare;
};

Work regexpWork(const Case& c) {
  return {"(function () { var re = new RegExp(" + quoted(c.pattern) + ", " + quoted(c.flags) +
              "); var s = " + quoted(c.subject) + "; var h = 0; for (var i = 0; i < " + std::to_string(kInner) +
              "; i++) if (re.test(s)) h++; return h; })()",
          true};
}

Work dateWork(const char* method) {
  return {std::string("(function () { var d = new Date(878795351000), s; for (var i = 0; i < ") +
              std::to_string(kInner) + "; i++) s = d." + method + "(); return s; })()",
          false};
}

// A new time each round: no engine shows the same second twice.
Work variedDateWork() {
  return {"(function () { var s; for (var i = 0; i < " + std::to_string(kInner) +
              "; i++) s = new Date(878795351000 + i * 3600000).toString(); return s; })()",
          false};
}

// Each engine parses the text its own toString gives, the text its pages
// would hand back to it.
Work parseWork() {
  return {"(function () { var text = new Date(878795351000).toString(), t; for (var i = 0; i < " +
              std::to_string(kInner) + "; i++) t = Date.parse(text); return t; })()",
          true};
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

struct Engine {
  ScriptRuntime* rt = nullptr;
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;
  Engine() {
    rt = jsrun::startRuntime();  // jsrun's byte limit policy
    cx = rt ? js_OpenContext(rt, 8192) : nullptr;
    if (!cx) std::abort();
    global = js_MakeObject(cx, &kGlobal, nullptr, nullptr);
    js_SetContextGlobal(cx, global);
    if (!global || !js_InstallStandardClasses(cx, global)) std::abort();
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

std::string runOurs(const std::string& src) {
  Engine& e = engine();
  ScriptValue result;
  if (!js_EvalSourceBytes(e.cx, e.global, src.data(), src.size(), "bench", 1, &result)) return "<error>";
  ScriptString* s = js_ConvertToString(e.cx, result);
  std::string out = s ? js_GetByteForm(s) : "<error>";
  js_CollectIfGrown(e.cx);
  return out;
}

std::string runDuk(const std::string& src) {
  duk_context* ctx = duk();
  std::string out = "<error>";
  if (duk_peval_string(ctx, src.c_str()) == 0) out = duk_safe_to_string(ctx, -1);
  duk_pop(ctx);
  return out;
}

// Both engines must agree before a case is timed.
bool Agree(const std::string& tag, const Work& w) {
  std::string expect = runDuk(w.source), got = runOurs(w.source);
  if (got != "<error>" && (!w.compare || got == expect)) return true;
  std::fprintf(stderr, "%s: results differ: ours %s, duktape %s\n", tag.c_str(), got.c_str(), expect.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "PST8PDT", 1);
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 81, 3);
  bool agreed = true;
  // Every case's two engines in turns, in rounds, medians compared.
  std::vector<cvbench::BatchPair> pairs;
  auto both = [&](const std::string& tag, const Work& w) {
    if (!Agree(tag, w)) {
      agreed = false;
      return;
    }
    pairs.push_back({tag,
                     [w](int64_t n) {
                       for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(runOurs(w.source));
                     },
                     [w](int64_t n) {
                       for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(runDuk(w.source));
                     }});
  };
  for (const Case& c : cases()) both(std::string("regexp/") + c.name, regexpWork(c));
  both("date/toString", dateWork("toString"));
  both("date/toUTCString", dateWork("toUTCString"));
  both("date/toString_varied", variedDateWork());
  both("date/parse", parseWork());
  if (!agreed) return 1;
  cvbench::RegisterInterleavedPairs("duktape", pairs, rounds, benchmark::kNanosecond);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("duktape", "case (x1000)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
