// Script values and the engine's basic types.
//
// A ScriptValue is one pointer-sized word with a 3-bit tag:
//   bit 0 = 1  integer, the word shifted right by one (±(2^30 - 1))
//   000        object reference (0 is null)
//   010        pointer to a collector double
//   100        pointer to a ScriptString
//   110        boolean, value << 3 (false 6, true 14)
// The void value is the integer pattern of -2^30, which is therefore never
// used as an integer. Collector things are 8-byte aligned, so the tag bits of
// a pointer are free.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScriptRuntime;
struct ScriptContext;
struct ScriptObject;
struct ScriptString;
struct ScriptClass;
struct ScriptObjectOps;
struct ScriptObjectMap;
struct ScriptScope;
struct ScriptScopeProperty;
struct ScriptAtom;
struct ScriptStackFrame;
struct ScriptFunction;
struct ScriptCode;
struct ScriptErrorReport;

using ScriptValue = uintptr_t;
using ScriptPropertyId = uintptr_t;  // an integer value, or an atom address
using ScriptChar = uint16_t;         // one UCS-2 unit

enum : uintptr_t {
  SCRIPT_TAG_OBJECT = 0,
  SCRIPT_TAG_INT = 1,
  SCRIPT_TAG_DOUBLE = 2,
  SCRIPT_TAG_STRING = 4,
  SCRIPT_TAG_BOOLEAN = 6,
  SCRIPT_TAG_MASK = 7,
};

constexpr int32_t SCRIPT_INT_MAX = 1073741823;
constexpr int32_t SCRIPT_INT_MIN = -1073741823;

constexpr ScriptValue SCRIPT_NULL = 0;
constexpr ScriptValue SCRIPT_VOID = (ScriptValue)(((intptr_t)-1073741824 * 2) | 1);
constexpr ScriptValue SCRIPT_FALSE = 6;
constexpr ScriptValue SCRIPT_TRUE = 14;
constexpr ScriptValue SCRIPT_ZERO = 1;

inline uintptr_t js_ValueTag(ScriptValue v) { return v & SCRIPT_TAG_MASK; }
inline bool js_IsInt(ScriptValue v) { return (v & 1) != 0 && v != SCRIPT_VOID; }
inline bool js_IsVoid(ScriptValue v) { return v == SCRIPT_VOID; }
inline bool js_IsNull(ScriptValue v) { return v == SCRIPT_NULL; }
inline bool js_IsObject(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_OBJECT; }  // null too
inline bool js_IsDouble(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_DOUBLE; }
inline bool js_IsNumber(ScriptValue v) { return js_IsInt(v) || js_IsDouble(v); }
inline bool js_IsString(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_STRING; }
inline bool js_IsBoolean(ScriptValue v) { return js_ValueTag(v) == SCRIPT_TAG_BOOLEAN; }
inline bool js_IsPrimitive(ScriptValue v) { return !js_IsObject(v) || v == SCRIPT_NULL; }
// Words that may point at a collector thing (not integers, void or booleans).
inline bool js_IsThingValue(ScriptValue v) {
  return (v & 1) == 0 && js_ValueTag(v) != SCRIPT_TAG_BOOLEAN && (v & ~SCRIPT_TAG_MASK) != 0;
}

inline bool js_IntFits(intptr_t i) { return i >= SCRIPT_INT_MIN && i <= SCRIPT_INT_MAX; }
inline int32_t js_ValueToInt(ScriptValue v) { return (int32_t)((intptr_t)v >> 1); }
inline ScriptValue js_IntValue(int32_t i) { return (ScriptValue)(((intptr_t)i * 2) | 1); }
inline bool js_ValueToBool(ScriptValue v) { return (v >> 3) != 0; }
inline ScriptValue js_BoolValue(bool b) { return b ? SCRIPT_TRUE : SCRIPT_FALSE; }
inline void* js_ValuePointer(ScriptValue v) { return (void*)(v & ~SCRIPT_TAG_MASK); }
inline ScriptObject* js_ValueToObject(ScriptValue v) { return (ScriptObject*)v; }
inline ScriptValue js_ObjectValue(const ScriptObject* o) { return (ScriptValue)o; }
inline ScriptString* js_ValueToString(ScriptValue v) { return (ScriptString*)(v & ~SCRIPT_TAG_MASK); }
inline ScriptValue js_StringValue(const ScriptString* s) { return (ScriptValue)s | SCRIPT_TAG_STRING; }
inline double* js_ValueToDoublePtr(ScriptValue v) { return (double*)(v & ~SCRIPT_TAG_MASK); }
inline double js_ValueToDouble(ScriptValue v) { return *js_ValueToDoublePtr(v); }
inline ScriptValue js_DoubleValue(const double* d) { return (ScriptValue)d | SCRIPT_TAG_DOUBLE; }
// Raw pointers stored in object slots (class record, private data) carry bit 0.
inline ScriptValue js_PrivateValue(const void* p) { return (ScriptValue)p | 1; }
inline void* js_ValueToPrivate(ScriptValue v) { return (void*)(v & ~(ScriptValue)1); }

enum ScriptType {
  SCRIPT_TYPE_VOID = 0,
  SCRIPT_TYPE_OBJECT = 1,
  SCRIPT_TYPE_FUNCTION = 2,
  SCRIPT_TYPE_STRING = 3,
  SCRIPT_TYPE_NUMBER = 4,
  SCRIPT_TYPE_BOOLEAN = 5,
};

// Native functions: argv[-2] is the callee, argv[-1] this.
using ScriptNative = bool (*)(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv,
                              ScriptValue* rval);
using ScriptPropertyOp = bool (*)(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp);
using ScriptErrorReporter = void (*)(ScriptContext* cx, const char* message, ScriptErrorReport* report);
using ScriptBranchCallback = bool (*)(ScriptContext* cx, ScriptCode* script);
using ScriptCollectorCallback = bool (*)(ScriptContext* cx, int status);

// Six fields; the last four are filled only for syntax errors.
struct ScriptErrorReport {
  const char* filename;
  unsigned lineno;
  const char* linebuf;
  const char* tokenptr;
  const ScriptChar* uclinebuf;
  const ScriptChar* uctokenptr;
};

// Property attribute bits.
enum : unsigned {
  SCRIPT_PROP_ENUMERATE = 0x01,
  SCRIPT_PROP_READONLY = 0x02,
  SCRIPT_PROP_PERMANENT = 0x04,
  SCRIPT_PROP_EXPORTED = 0x08,
  SCRIPT_PROP_INDEX = 0x20,
  SCRIPT_PROP_ASSIGNHACK = 0x40,
  SCRIPT_PROP_TINYIDHACK = 0x80,
};
