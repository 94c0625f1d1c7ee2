// Internal to the script engine: the value helpers that only the engine uses.
// ScriptValue itself, its tag scheme and the tests embedders use are in
// jsapi.h.
#pragma once

#include "script/jsapi.h"

// Words that may point at a collector thing (not integers, void or booleans).
inline bool js_IsThingValue(ScriptValue v) {
  return (v & 1) == 0 && js_ValueTag(v) != SCRIPT_TAG_BOOLEAN && (v & ~SCRIPT_TAG_MASK) != 0;
}
inline void* js_ValuePointer(ScriptValue v) { return (void*)(v & ~SCRIPT_TAG_MASK); }
// Raw pointers stored in object slots (class record, private data) carry bit 0.
inline ScriptValue js_PrivateValue(const void* p) { return (ScriptValue)p | 1; }
inline void* js_ValueToPrivate(ScriptValue v) { return (void*)(v & ~(ScriptValue)1); }
