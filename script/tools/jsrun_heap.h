// The byte limit policy of jsrun's runtime, shared with the script
// benchmarks so that they measure what jsrun runs: the limit starts at
// 128 KB and after each collection becomes three times what survived, up to
// a cap (64 MB unless jsrun's -m says otherwise).
#pragma once

#include "script/jsapi.h"
#include "script/jscntxt.h"

#include <cstdint>

namespace jsrun {

constexpr uint32_t kLimitFloor = 128u << 10;
inline uint32_t& limitCap() {
  static uint32_t cap = 64u << 20;
  return cap;
}

inline bool retuneLimit(ScriptContext* cx, int status) {
  if (status == 1) {
    ScriptRuntime* rt = cx->runtime;
    uint64_t want = (uint64_t(rt->gcBytes) + rt->gcStringBytes) * 3;
    if (want < kLimitFloor) want = kLimitFloor;
    rt->gcMaxBytes = uint32_t(want < limitCap() ? want : limitCap());
  }
  return true;
}

// A runtime under the policy, or null.
inline ScriptRuntime* startRuntime() {
  ScriptRuntime* rt = js_StartRuntime(limitCap() < kLimitFloor ? limitCap() : kLimitFloor);
  if (rt) js_SetCollectorCallback(rt, retuneLimit);
  return rt;
}

}  // namespace jsrun
