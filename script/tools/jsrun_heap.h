// The byte limit of jsrun's runtime, shared with the script benchmarks so
// that they measure what jsrun runs: the engine's growing limit
// (script/jsgclimit.h) from 128 KB up to a cap, by default the engine's
// default ceiling unless jsrun's -m says otherwise.
#pragma once

#include <cstdint>

#include "script/jsapi.h"
#include "script/jscntxt.h"
#include "script/jsgclimit.h"

namespace jsrun {

constexpr uint32_t kLimitFloor = 128u << 10;
inline uint32_t defaultCap() { return js_DefaultHeapCeiling(); }
inline uint32_t& limitCap() {
  static uint32_t cap = defaultCap();
  return cap;
}

// A runtime under the policy, or null.
inline ScriptRuntime* startRuntime() {
  ScriptRuntime* rt = js_StartRuntime(limitCap() < kLimitFloor ? limitCap() : kLimitFloor);
  if (rt && !js_UseGrowingLimit(rt, limitCap())) {
    js_EndRuntime(rt);
    return nullptr;
  }
  return rt;
}

}  // namespace jsrun
