// Internal to the script engine: the value helpers that only the engine uses.
// ScriptValue itself, its tag scheme and the tests embedders use are in
// jsapi.h.
#pragma once

#include "script/jsapi.h"

// Hot helpers inlined into the interpreter loop. Only when optimising: an
// unoptimised build gives every inlined local its own slot (and, under the
// address sanitizer, its own guard zones) in the loop's frame, which then
// eats the native stack a few levels of script recursion need.
#if defined(__OPTIMIZE__)
#define SCRIPT_HOT_INLINE [[gnu::always_inline]] inline
#else
#define SCRIPT_HOT_INLINE inline
#endif

// Words that may point at a collector thing (not integers, void or booleans).
inline bool js_IsThingValue(ScriptValue v) {
  return (v & 1) == 0 && js_ValueTag(v) != SCRIPT_TAG_BOOLEAN && (v & ~SCRIPT_TAG_MASK) != 0;
}
inline void* js_ValuePointer(ScriptValue v) { return (void*)(v & ~SCRIPT_TAG_MASK); }
// Raw pointers stored in object slots (class record, private data) carry bit 0.
inline ScriptValue js_PrivateValue(const void* p) { return (ScriptValue)p | 1; }
inline void* js_ValueToPrivate(ScriptValue v) { return (void*)(v & ~(ScriptValue)1); }
