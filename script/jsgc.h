// Internal to the script engine; the rest of the program includes jsapi.h.
// The collector: non-moving mark and sweep over two-word things carved from
// the runtime's "gc-arena" pool, with one flag byte per thing in the
// parallel "gc-flags" pool (1024 things and 1024 flags per chunk pair).
// Marking uses an explicit stack, so deep graphs never recurse natively.
#pragma once

#include "script/jsvalue.h"

struct ScriptAtomMap;

constexpr size_t SCRIPT_THING_SIZE = 16;  // two words
constexpr size_t SCRIPT_THINGS_PER_CHUNK = 1024;
constexpr uint32_t SCRIPT_THING_ACCOUNT = 9;  // bytes counted per thing

// Flag byte.
enum : uint8_t {
  SCRIPT_GC_TYPE_OBJECT = 0,
  SCRIPT_GC_TYPE_STRING = 1,
  SCRIPT_GC_TYPE_DOUBLE = 2,
  SCRIPT_GC_TYPE_MASK = 3,
  SCRIPT_GC_MARK = 0x04,
  SCRIPT_GC_FINAL = 0x08,  // free; set during finalization too
  SCRIPT_GC_LOCK1 = 0x10,  // lock count unit, bits 4-7
  SCRIPT_GC_LOCKMASK = 0xF0,
};

bool js_StartCollector(ScriptRuntime* rt, uint32_t maxbytes);
// While the context may not collect, raises the byte limit so that `needed`
// bytes fit (at least doubling it, never past the runtime's ceiling); false
// when it may collect or the limit is at the ceiling.
bool js_RaiseLimitWhileUncollectable(ScriptContext* cx, uint64_t needed);
void js_EndCollector(ScriptRuntime* rt);
void* js_NewThing(ScriptContext* cx, unsigned flags);
uint8_t* js_ThingFlags(ScriptRuntime* rt, const void* thing);
bool js_LockThing(ScriptContext* cx, void* thing);
bool js_UnlockThing(ScriptContext* cx, void* thing);
bool js_GCRootAdd(ScriptContext* cx, void* rp, const char* name);
bool js_GCRootRemove(ScriptContext* cx, void* rp);
void js_MarkThing(ScriptRuntime* rt, void* thing);
void js_MarkAtom(ScriptRuntime* rt, ScriptAtom* atom);
void js_MarkAtomMap(ScriptRuntime* rt, ScriptAtomMap* map);
void js_Collect(ScriptContext* cx);
void js_ForceCollect(ScriptContext* cx);
void js_ClearPropertyCache(ScriptContext* cx);

// Marks a value's thing (integers, void and booleans are skipped).
void js_MarkValue(ScriptRuntime* rt, ScriptValue v);
// Marks the atoms of a function record (name, script literals).
void js_MarkFunctionRecord(ScriptRuntime* rt, ScriptFunction* fun);

// Number of live chunk pairs (tests and diagnostics).
size_t js_CollectorChunkCount(ScriptRuntime* rt);
