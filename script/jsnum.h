// Internal to the script engine; the rest of the program includes jsapi.h.
// Numbers: double things, number values and conversions, numeric text, and
// the natives of the Number class and its global functions.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "script/jsvalue.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// True, with the integer in *ip, when d is integral, not -0 and within
// ±(2^30 - 1): the form a value keeps as a tagged integer. The machine's
// truncation answers a fixed out-of-range integer for NaN and huge values,
// so the common fractional result fails on the first comparison; without
// it the range is checked before d is converted (a double outside int32_t
// does not convert). An integer below 2^30 leaves at least the low 23 bits
// of the fraction clear, so most fractional results fail on a test of the
// bits alone, without the conversions' latency.
SCRIPT_HOT_INLINE bool js_DoubleIsTaggedInt(double d, int32_t* ip) {
  if (std::bit_cast<uint64_t>(d) & 0x7fffff) [[likely]]
    return false;
#if defined(__SSE2__)
  int32_t i = _mm_cvttsd_si32(_mm_set_sd(d));
  if (double(i) != d || i < SCRIPT_INT_MIN || i > SCRIPT_INT_MAX || (i == 0 && std::signbit(d))) return false;
#else
  if (!(d >= SCRIPT_INT_MIN && d <= SCRIPT_INT_MAX)) return false;  // NaN fails too
  int32_t i = int32_t(d);
  if (double(i) != d || (i == 0 && std::signbit(d))) return false;
#endif
  *ip = i;
  return true;
}

double* js_MakeDouble(ScriptContext* cx, double d);
// The collector's allocation of a double thing holding d (js_NewThing's
// rules and accounting); null after a report.
double* js_NewDoubleThing(ScriptContext* cx, double d);
bool js_MakeDoubleValue(ScriptContext* cx, double d, ScriptValue* vp);
// Integer form exactly when d is integral, not -0 and within ±(2^30 - 1).
bool js_MakeNumberValue(ScriptContext* cx, double d, ScriptValue* vp);
ScriptObject* js_WrapNumberObject(ScriptContext* cx, double d);
ScriptString* js_NumberText(ScriptContext* cx, double d);
bool js_ConvertToNumber(ScriptContext* cx, ScriptValue v, double* dp);
bool js_ConvertToInt32(ScriptContext* cx, ScriptValue v, int32_t* ip);
bool js_ConvertToUint32(ScriptContext* cx, ScriptValue v, uint32_t* ip);
bool js_ConvertToUint16(ScriptContext* cx, ScriptValue v, uint16_t* ip);
bool js_ConvertToRoundedInt(ScriptContext* cx, ScriptValue v, int32_t* ip);
int32_t js_DoubleToInt32(double d);
uint32_t js_DoubleToUint32(double d);
double js_CutToInteger(double d);
// Decimal text; *ep is where parsing stopped (s itself when nothing parsed).
bool js_ParseDouble(ScriptContext* cx, const ScriptChar* s, const ScriptChar** ep, double* dp);
// Integer text in radix 0 (prefix decides) or 2-36.
bool js_ParseInteger(ScriptContext* cx, const ScriptChar* s, int radix, const ScriptChar** ep, double* dp);
void js_DiscardDouble(ScriptContext* cx, double* d);

// Writes the integer part of d (cut toward zero) in radix 2-36.
ScriptString* js_NumberRadixText(ScriptContext* cx, double d, int radix);
// Doubles-to-text with 20 digits (shortest form that reads back).
void js_DoubleText(char* buf, size_t size, double d);

// Makes and locks the runtime's NaN and infinities (once per runtime).
bool js_SetUpNumberValues(ScriptContext* cx);

extern const ScriptClass js_NumberClass;

// Natives of the global functions and of Number (the Function class wires
// them to function objects).
bool js_num_isNaN(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_num_isFinite(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_num_parseFloat(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_num_parseInt(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_Number(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_num_toSource(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_num_toString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);
bool js_num_valueOf(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval);

// Number constants (value, name, attributes) for the constructor.
struct ScriptNumberConstant {
  double value;
  const char* name;
  unsigned attrs;
};
// MAX_VALUE, MIN_VALUE, NaN, POSITIVE_INFINITY, NEGATIVE_INFINITY.
extern const ScriptNumberConstant js_NumberConstants[5];
