// The byte limit policy of jsrun's runtime, shared with the script
// benchmarks so that they measure what jsrun runs: the limit starts at
// 128 KB and after each collection becomes three times the things and
// strings that survived plus a quarter of the records estimated to have
// survived with them, up to a cap: a quarter of the machine's memory, at
// least 1 GB and at most 3 GB (the limit is a 32-bit count), unless jsrun's
// -m says otherwise. A program is refused for memory only past that cap.
// Without the records a heap of many small objects, whose records far
// outweigh their things, was marked whole for every few megabytes made.
// String units and cycles with under a byte of records per byte of things
// count no records: the limit already holds the live strings, and a
// string-heavy program's limit is best left to them alone.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "script/jsapi.h"
#include "script/jscntxt.h"

namespace jsrun {

constexpr uint32_t kLimitFloor = 128u << 10;
inline uint32_t defaultCap() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  const uint64_t quarter = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 4 : 0;
  return uint32_t(std::clamp<uint64_t>(quarter, uint64_t(1) << 30, uint64_t(3) << 30));
}
inline uint32_t& limitCap() {
  static uint32_t cap = defaultCap();
  return cap;
}

// Bytes the context allocated for records (scopes, properties, element
// vectors) per byte of things, measured over the last cycle: the collector
// counts those records only as they are made, so what of them survived is
// estimated from the things that did.
struct Cycle {
  uint32_t thingsAfter = 0;  // gcBytes after the previous collection
  size_t stringsAfter = 0;   // gcStringBytes then
  double recordsPerThing = 0;
};
inline Cycle& cycle() {
  static Cycle c;
  return c;
}

// The share of surviving records the limit allows on top, and the most
// records counted per byte of things: a cycle that grew a few large element
// vectors says nothing of the other things.
constexpr double kRecordShare = 0.25;
constexpr double kMostRecordsPerThing = 32;
constexpr double kLeastRecordsPerThing = 1;

inline bool retuneLimit(ScriptContext* cx, int status) {
  ScriptRuntime* rt = cx->runtime;
  Cycle& c = cycle();
  if (status == 0) {
    uint32_t made = rt->gcBytes > c.thingsAfter ? rt->gcBytes - c.thingsAfter : 0;
    // String units are allocated through the context too, but the limit
    // counts live ones already.
    size_t strings = rt->gcStringBytes > c.stringsAfter ? rt->gcStringBytes - c.stringsAfter : 0;
    double records = rt->gcMallocBytes > strings ? double(rt->gcMallocBytes - strings) : 0;
    if (made) c.recordsPerThing = std::min(records / made, kMostRecordsPerThing);
    // A cycle of few records (most allocation strings and things) counts none.
    if (c.recordsPerThing < kLeastRecordsPerThing) c.recordsPerThing = 0;
  } else if (status == 1) {
    c.thingsAfter = rt->gcBytes;
    c.stringsAfter = rt->gcStringBytes;
    uint64_t want =
        (uint64_t(rt->gcBytes) + rt->gcStringBytes) * 3 + uint64_t(kRecordShare * c.recordsPerThing * rt->gcBytes);
    if (want < kLimitFloor) want = kLimitFloor;
    rt->gcMaxBytes = uint32_t(want < limitCap() ? want : limitCap());
  }
  return true;
}

// A runtime under the policy, or null.
inline ScriptRuntime* startRuntime() {
  cycle() = Cycle();
  ScriptRuntime* rt = js_StartRuntime(limitCap() < kLimitFloor ? limitCap() : kLimitFloor);
  if (rt) {
    rt->gcCeilingBytes = limitCap();
    js_SetCollectorCallback(rt, retuneLimit);
  }
  return rt;
}

}  // namespace jsrun
