// A byte limit that follows what a program keeps: after each collection the
// limit becomes two and a half times the things and strings that survived
// plus a quarter of the records estimated to have survived with them, never
// below the limit the runtime started with and never past a ceiling. Small
// programs stay small; a program is refused for memory only past the
// ceiling.
//
// Without the records a heap of many small objects, whose records far
// outweigh their things, was marked whole for every few megabytes made.
// String units and cycles with under a byte of records per byte of things
// count no records: the limit already holds the live strings, and a
// string-heavy program's limit is best left to them alone.
#pragma once

#include <cstdint>

#include "script/jsapi.h"

struct ScriptGrowingLimit {
  uint32_t floor = 0;        // the limit the runtime started with
  uint32_t thingsAfter = 0;  // gcBytes after the previous collection
  size_t stringsAfter = 0;   // gcStringBytes then
  double recordsPerThing = 0;
};

// A quarter of the machine's memory, at least 1 GB and at most 3 GB (the
// limit is a 32-bit count).
uint32_t js_DefaultHeapCeiling();
// Puts the runtime's limit under the policy, up to `ceiling`; it takes the
// runtime's collector callback. False when out of memory.
bool js_UseGrowingLimit(ScriptRuntime* rt, uint32_t ceiling);
// Raises the limit of a runtime under the policy to `needed` when that is
// within the ceiling: one allocation larger than the room a collection left
// is refused only past the ceiling. False otherwise.
bool js_GrowLimitFor(ScriptRuntime* rt, uint64_t needed);
// The callback itself, for embedders that chain their own in front of it.
bool js_RetuneGrowingLimit(ScriptContext* cx, int status);
