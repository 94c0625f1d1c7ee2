// Fuzz target for the engine's numeric text: any bytes, taken as UCS-2 text,
// go through the number conversion, parseInt in every radix and parseFloat;
// every finite result's text must read back as the same number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/jscntxt.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsstr.h"

namespace {

ScriptRuntime* gRt = nullptr;
ScriptContext* gCx = nullptr;

void setUp() {
  if (gCx) return;
  gRt = js_StartRuntime(16u << 20);
  gCx = js_OpenContext(gRt, 8192);
  if (!gCx || !js_SetUpNumberValues(gCx)) std::abort();
}

void roundTrip(double d) {
  if (!std::isfinite(d)) return;
  ScriptString* text = js_NumberText(gCx, d);
  if (!text) std::abort();
  double back;
  if (!js_ConvertToNumber(gCx, js_StringValue(text), &back) || back != d) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  std::vector<ScriptChar> units(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) units[i / 2] = ScriptChar(data[i] | (data[i + 1] << 8));
  ScriptString* str = js_MakeStringFromWide(gCx, units.data(), 0);
  if (!str) std::abort();
  double d;
  if (!js_ConvertToNumber(gCx, js_StringValue(str), &d)) std::abort();
  roundTrip(d);
  for (int radix : {0, 2, 8, 10, 16, 36}) {
    const ScriptChar* end;
    if (!js_ParseInteger(gCx, str->chars, radix, &end, &d) || end < str->chars || end > str->chars + str->length)
      std::abort();
    roundTrip(d);
  }
  const ScriptChar* end;
  if (!js_ParseDouble(gCx, str->chars, &end, &d) || end < str->chars || end > str->chars + str->length) std::abort();
  roundTrip(d);
  js_ForceCollect(gCx);
  return 0;
}
