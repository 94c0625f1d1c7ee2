// The growing byte limit of a runtime.
#include "script/jsgclimit.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "script/jscntxt.h"

namespace {
// The share of surviving records the limit allows on top, and the most
// records counted per byte of things: a cycle that grew a few large element
// vectors says nothing of the other things.
constexpr double kRecordShare = 0.25;
// The limit over what survived: a peak is about this share of the most
// that was live at any collection (at three, a string-heavy program's
// peak was 1.6 times that of an engine that frees as it goes).
constexpr double kLiveShare = 2.5;
constexpr double kMostRecordsPerThing = 32;
constexpr double kLeastRecordsPerThing = 1;
}  // namespace

uint32_t js_DefaultHeapCeiling() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  const uint64_t quarter = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 4 : 0;
  return uint32_t(std::clamp<uint64_t>(quarter, uint64_t(1) << 30, uint64_t(3) << 30));
}

bool js_UseGrowingLimit(ScriptRuntime* rt, uint32_t ceiling) {
  if (!rt) return false;
  if (!rt->gcGrowth) rt->gcGrowth = new (std::nothrow) ScriptGrowingLimit;
  if (!rt->gcGrowth) return false;
  *rt->gcGrowth = ScriptGrowingLimit();
  rt->gcGrowth->floor = std::min(rt->gcMaxBytes, ceiling);
  rt->gcMaxBytes = rt->gcGrowth->floor;
  rt->gcCeilingBytes = ceiling;
  js_SetCollectorCallback(rt, js_RetuneGrowingLimit);
  return true;
}

bool js_GrowLimitFor(ScriptRuntime* rt, uint64_t needed) {
  if (!rt->gcGrowth || needed <= rt->gcMaxBytes || needed > rt->gcCeilingBytes) return false;
  rt->gcMaxBytes = uint32_t(needed);
  return true;
}

bool js_RetuneGrowingLimit(ScriptContext* cx, int status) {
  ScriptRuntime* rt = cx->runtime;
  ScriptGrowingLimit* g = rt->gcGrowth;
  if (!g) return true;
  if (status == 0) {
    uint32_t made = rt->gcBytes > g->thingsAfter ? rt->gcBytes - g->thingsAfter : 0;
    // String units are allocated through the context too, but the limit
    // counts live ones already.
    size_t strings = rt->gcStringBytes > g->stringsAfter ? rt->gcStringBytes - g->stringsAfter : 0;
    double records = rt->gcMallocBytes > strings ? double(rt->gcMallocBytes - strings) : 0;
    if (made) g->recordsPerThing = std::min(records / made, kMostRecordsPerThing);
    // A cycle of few records (most allocation strings and things) counts none.
    if (g->recordsPerThing < kLeastRecordsPerThing) g->recordsPerThing = 0;
  } else if (status == 1) {
    g->thingsAfter = rt->gcBytes;
    g->stringsAfter = rt->gcStringBytes;
    uint64_t want = uint64_t(kLiveShare * (double(rt->gcBytes) + double(rt->gcStringBytes))) +
                    uint64_t(kRecordShare * g->recordsPerThing * rt->gcBytes);
    want = std::max<uint64_t>(want, g->floor);
    rt->gcMaxBytes = uint32_t(std::min<uint64_t>(want, rt->gcCeilingBytes));
  }
  return true;
}
