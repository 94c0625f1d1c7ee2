// The Math object (see jsmath.h).
#include "script/jsmath.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "script/jsatom.h"
#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jsdtime.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsstr.h"

namespace {

// Builds the Math object on a global: one object whose constants and functions come from two
// tables ended by a null name. The numeric functions share two templates that convert the script
// arguments, call a plain double function and box the result. Random numbers come from a 48-bit
// linear congruential generator whose state sits on the runtime, so contexts of one runtime draw
// from the same sequence.
constexpr int64_t kMultiplier = 0x5DEECE66DLL;
constexpr int64_t kAddend = 0xB;
constexpr int64_t kMask = (int64_t(1) << 48) - 1;

// A missing argument stays NaN and is no error, so Math.sqrt() yields NaN. A failed conversion
// only ever clears *ok, so the caller must set it to true first.
double arg(ScriptContext* cx, unsigned argc, ScriptValue* argv, unsigned i, bool* ok) {
  double d = std::numeric_limits<double>::quiet_NaN();
  if (i < argc && !js_ConvertToNumber(cx, argv[i], &d)) *ok = false;
  return d;
}

// F is a template argument, so each function becomes a native of its own with the signature the
// table needs.
template <double (*F)(double)>
bool unary(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  bool ok = true;
  double x = arg(cx, argc, argv, 0, &ok);
  return ok && js_MakeNumberValue(cx, F(x), rval);
}

template <double (*F)(double, double)>
bool binary(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  bool ok = true;
  double x = arg(cx, argc, argv, 0, &ok);
  // After a failed first conversion the second argument is left unconverted; the 0 never reaches
  // F, because the return stops at ok.
  double y = ok ? arg(cx, argc, argv, 1, &ok) : 0;
  return ok && js_MakeNumberValue(cx, F(x, y), rval);
}

double absOf(double x) { return x < 0 ? -x : x; }
// Halves go up, not away from zero: 2.5 gives floor(3.0) = 3, while -2.5 gives floor(-2.0) = -2.
double roundOf(double x) { return std::floor(x + 0.5); }
double maxOf(double x, double y) { return y < x ? x : y; }
double minOf(double x, double y) { return y > x ? x : y; }
// The standard functions are overloaded, so these wrappers give the templates one exact double
// signature to name.
double acosOf(double x) { return std::acos(x); }
double asinOf(double x) { return std::asin(x); }
double atanOf(double x) { return std::atan(x); }
double ceilOf(double x) { return std::ceil(x); }
double cosOf(double x) { return std::cos(x); }
double expOf(double x) { return std::exp(x); }
double floorOf(double x) { return std::floor(x); }
double logOf(double x) { return std::log(x); }
double sinOf(double x) { return std::sin(x); }
double sqrtOf(double x) { return std::sqrt(x); }
double tanOf(double x) { return std::tan(x); }
double atan2Of(double y, double x) { return std::atan2(y, x); }
double powOf(double x, double y) { return std::pow(x, y); }

bool math_random(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  ScriptRuntime* rt = cx->runtime;
  // The generator starts on the first draw, so a runtime that never asks for a random number never
  // reads the clock for it.
  if (!rt->rngInitialized) js_StartRandom(rt);
  return js_MakeNumberValue(cx, js_NextRandomDouble(rt), rval);
}

bool math_toSource(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  ScriptString* s = js_MakeStringFromBytes(cx, "Math", 4, 0);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

}  // namespace

const ScriptClass js_MathClass = {
    "Math",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const ScriptConstantSpec js_MathConstants[] = {
    {2.718281828459045, "E", 0, {}},      {1.4426950408889634, "LOG2E", 0, {}},   {0.4342944819032518, "LOG10E", 0, {}},
    {0.6931471805599453, "LN2", 0, {}},   {2.302585092994046, "LN10", 0, {}},     {3.141592653589793, "PI", 0, {}},
    {1.4142135623730951, "SQRT2", 0, {}}, {0.7071067811865476, "SQRT1_2", 0, {}}, {0, nullptr, 0, {}},
};

const ScriptFunctionSpec js_MathFunctions[] = {
    {"toSource", math_toSource, 0, 0, 0}, {"abs", unary<absOf>, 1, 0, 0},   {"acos", unary<acosOf>, 1, 0, 0},
    {"asin", unary<asinOf>, 1, 0, 0},     {"atan", unary<atanOf>, 1, 0, 0}, {"atan2", binary<atan2Of>, 2, 0, 0},
    {"ceil", unary<ceilOf>, 1, 0, 0},     {"cos", unary<cosOf>, 1, 0, 0},   {"exp", unary<expOf>, 1, 0, 0},
    {"floor", unary<floorOf>, 1, 0, 0},   {"log", unary<logOf>, 1, 0, 0},   {"max", binary<maxOf>, 2, 0, 0},
    {"min", binary<minOf>, 2, 0, 0},      {"pow", binary<powOf>, 2, 0, 0},  {"random", math_random, 0, 0, 0},
    {"round", unary<roundOf>, 1, 0, 0},   {"sin", unary<sinOf>, 1, 0, 0},   {"sqrt", unary<sqrtOf>, 1, 0, 0},
    {"tan", unary<tanOf>, 1, 0, 0},       {nullptr, nullptr, 0, 0, 0},
};

// Gives native code the function behind a Math name without a property lookup, so script changes
// to the object don't affect it. Unknown names give null.
ScriptNative js_MathFunction(const char* name) {
  for (const ScriptFunctionSpec* fs = js_MathFunctions; fs->name; ++fs)
    if (std::strcmp(fs->name, name) == 0) return fs->call;
  return nullptr;
}

void js_StartRandom(ScriptRuntime* rt) {
  rt->rngInitialized = true;
  rt->rngMultiplier = kMultiplier;
  rt->rngAddend = kAddend;
  rt->rngMask = kMask;
  rt->rngDscale = double(int64_t(1) << 54);
  js_SetRandomSeed(rt, js_TimeNow() / 1000);
}

// Call this after js_StartRandom: the flag stays untouched here, so a seed set earlier is
// overwritten at the first Math.random(). The mask keeps the state within 48 bits.
void js_SetRandomSeed(ScriptRuntime* rt, int64_t seed) { rt->rngSeed = (seed ^ kMultiplier) & kMask; }

uint64_t js_NextRandomBits(ScriptRuntime* rt, int bits) {
  // 48-bit arithmetic: the product is taken modulo 2^64, then masked.
  uint64_t next = (uint64_t(rt->rngSeed) * uint64_t(kMultiplier) + uint64_t(kAddend)) & uint64_t(kMask);
  rt->rngSeed = int64_t(next);
  // The high bits are the result, since the low bits of such a generator repeat with short
  // periods. For 27 bits the shift is 21; bits must not exceed 48.
  return next >> (48 - bits);
}

// Joins two 27-bit draws into a 54-bit fraction, the first as the high half: x = 2^26 and y = 0
// give 2^53 / 2^54 = 0.5. Separate statements fix the order of the draws, which keeps a seeded
// sequence repeatable.
double js_NextRandomDouble(ScriptRuntime* rt) {
  uint64_t x = js_NextRandomBits(rt, 27);
  uint64_t y = js_NextRandomBits(rt, 27);
  return double((x << 27) + y) / double(int64_t(1) << 54);
}

ScriptObject* js_SetUpMathObject(ScriptContext* cx, ScriptObject* global) {
  ScriptObject* math = js_MakeObject(cx, &js_MathClass, nullptr, global);
  if (!math) return nullptr;
  ScriptAtom* name = js_AtomForBytes(cx, "Math", 4, 0);
  // The global gets its property before the object is filled, so a null return from the steps
  // below can leave "Math" defined there.
  if (!name || !js_DefineProperty(cx, global, js_AtomToId(name), js_ObjectValue(math), nullptr, nullptr, 0, nullptr))
    return nullptr;
  if (!js_DefineSpecConstants(cx, math, js_MathConstants) || !js_DefineSpecFunctions(cx, math, js_MathFunctions))
    return nullptr;
  return math;
}

// The name the standard-class set-up looks for.
ScriptObject* js_SetUpMathClass(ScriptContext* cx, ScriptObject* global) { return js_SetUpMathObject(cx, global); }
