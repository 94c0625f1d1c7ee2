// Fuzz target for the regular-expression compiler and matcher. The first
// byte holds flags (1 ignore case, 2 global, 4 multiline); the rest is the
// pattern, a NUL, then the subject, each byte one unit. Whatever compiles is
// run over the subject with a small work budget; matches must lie inside
// the subject and groups inside the match's input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsregexp.h"
#include "script/jsstr.h"

namespace {

ScriptRuntime* gRt = nullptr;
ScriptContext* gCx = nullptr;

void quiet(ScriptContext*, const char*, ScriptErrorReport*) {}

void setUp() {
  if (gCx) return;
  gRt = js_StartRuntime(32u << 20);
  gCx = js_OpenContext(gRt, 8192);
  if (!gCx || !js_SetUpNumberValues(gCx)) std::abort();
  js_InstallErrorReporter(gCx, quiet);
  js_SetRegExpWorkBudget(200000);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  if (size == 0) return 0;
  unsigned flags = data[0];
  const uint8_t* rest = data + 1;
  size_t restSize = size - 1;
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, restSize));
  size_t patternSize = nul ? size_t(nul - rest) : restSize;
  std::vector<ScriptChar> pattern(rest, rest + patternSize);
  std::vector<ScriptChar> subject;
  if (nul) subject.assign(nul + 1, rest + restSize);
  ScriptString* source = js_MakeStringCopy(gCx, pattern.data(), pattern.size(), 0);
  check(source != nullptr);
  gCx->regExpStatics.multiline = (flags & 4) != 0;
  ScriptRegExp* re = js_CompileRegExp(gCx, source, flags & 3);
  if (re) {
    bool matched = false;
    size_t start = 0, end = 0;
    std::vector<ScriptSubString> groups(re->parenCount + 1);
    if (js_ExecRegExpRaw(gCx, re, subject.data(), subject.size(), 0, &matched, &start, &end, groups.data()) &&
        matched) {
      check(start <= end && end <= subject.size());
      for (uint32_t k = 0; k < re->parenCount; ++k) {
        const ScriptSubString& g = groups[k];
        if (g.chars) check(g.chars >= subject.data() && g.chars + g.length <= subject.data() + subject.size());
      }
    }
    ScriptString* input = js_MakeStringCopy(gCx, subject.data(), subject.size(), 0);
    check(input != nullptr);
    size_t index = 0;
    ScriptValue rval;
    js_RunRegExp(gCx, re, input, &index, true, &rval);
    check(index <= subject.size());
    js_DisposeRegExp(gCx, re);
  }
  js_Collect(gCx);
  return 0;
}
