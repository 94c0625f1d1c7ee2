// Numbers and number conversion.
#include "script/jsnum.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/rtdtoa.h"
#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsgc.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsstr.h"

namespace {

// The modulus for wrapping to 32 bits, the point where a wrapped value turns negative, and the
// point from which a double no longer holds each integer. js_ParseInteger uses the last one to
// decide when its running sum may have been rounded.
constexpr double kTwo32 = 4294967296.0;
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo53 = 9007199254740992.0;

// An exponent of all ones with a nonzero fraction is a NaN; copying the bytes keeps this exact bit
// pattern and breaks no aliasing rule.
double nanBits() {
  uint64_t bits = 0x7FFFFFFFFFFFFFFFull;  // every bit but the sign
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Before js_SetUpNumberValues has succeeded, the runtime has no shared NaN, so the same bits are
// built on the spot.
double runtimeNaN(ScriptContext* cx) { return cx->runtime->jsNaN ? *cx->runtime->jsNaN : nanBits(); }

// 99 lies above the largest radix, 36, so the test digitValue(c) < radix also ends a digit loop at
// punctuation and at the terminating zero.
int digitValue(ScriptChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Narrows [s, first unit above 255) into bytes.
std::string narrowPrefix(const ScriptChar* s) {
  std::string out;
  // Stopping at the first wide unit, rather than skipping it, keeps byte offsets equal to unit
  // offsets. js_ParseDouble relies on that when it turns an end position in the bytes back into
  // one in the script text.
  for (; *s && *s <= 255; ++s) out += char(*s);
  return out;
}

}  // namespace

// MIN_VALUE is the smallest positive subnormal, 2^-1074, not the most negative number. The
// attributes mark the constants as neither assignable nor deletable.
const ScriptNumberConstant js_NumberConstants[5] = {
    {1.7976931348623157e+308, "MAX_VALUE", SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
    {4.9406564584124654e-324, "MIN_VALUE", SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
    {std::numeric_limits<double>::quiet_NaN(), "NaN", SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
    {std::numeric_limits<double>::infinity(), "POSITIVE_INFINITY", SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
    {-std::numeric_limits<double>::infinity(), "NEGATIVE_INFINITY", SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT},
};

// The private slot of a Number object holds a script value, not a pointer to storage of its own,
// so the stub finalizer is enough.
const ScriptClass js_NumberClass = {
    "Number",
    SCRIPT_CLASS_HAS_PRIVATE,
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

double* js_MakeDouble(ScriptContext* cx, double d) { return js_NewDoubleThing(cx, d); }

// Makes a double thing even for a value such as 3.0 that would fit a tagged integer;
// js_MakeNumberValue picks the compact form. On failure *vp keeps its old content.
bool js_MakeDoubleValue(ScriptContext* cx, double d, ScriptValue* vp) {
  double* dp = js_NewDoubleThing(cx, d);
  if (!dp) return false;
  *vp = js_DoubleValue(dp);
  return true;
}

// Tries the forms that need no allocation first: a tagged integer, then the runtime's shared NaN
// or infinity, and last a new double thing. So 3.0 becomes a tagged 3, while 1073741824.0 (2^30)
// and -0 become double things, since the tagged form has neither that range nor a negative zero.
bool js_MakeNumberValue(ScriptContext* cx, double d, ScriptValue* vp) {
  int32_t i;
  if (js_DoubleIsTaggedInt(d, &i)) {
    *vp = js_IntValue(i);
    return true;
  }
  if (std::isnan(d) && cx->runtime->jsNaN) {
    *vp = js_RuntimeNaN(cx);
    return true;
  }
  // Testing the positive infinity covers the negative one too: js_SetUpNumberValues stores the
  // positive pointer last, after the other two.
  if (std::isinf(d) && cx->runtime->jsPositiveInfinity) {
    *vp = d > 0 ? js_RuntimePosInfinity(cx) : js_RuntimeNegInfinity(cx);
    return true;
  }
  return js_MakeDoubleValue(cx, d, vp);
}

// The object is made before its value, as the value may need an allocation of its own. If that
// fails, the newborn reference is cleared so that the half-made object is not kept alive by it.
ScriptObject* js_WrapNumberObject(ScriptContext* cx, double d) {
  ScriptObject* obj = js_MakeObject(cx, &js_NumberClass, nullptr, nullptr);
  if (!obj) return nullptr;
  ScriptValue v;
  if (!js_MakeNumberValue(cx, d, &v)) {
    cx->newborn[SCRIPT_GC_TYPE_OBJECT] = nullptr;
    return nullptr;
  }
  obj->slots[SCRIPT_SLOT_PRIVATE] = v;
  return obj;
}

void js_DoubleText(char* buf, size_t size, double d) { PR_DoubleToText(buf, size, 20, d); }

ScriptString* js_NumberText(ScriptContext* cx, double d) {
  char buf[32];
  // NaN fails the first comparison, and -0 is sent to the formatter because the integer below
  // would lose its sign.
  if (d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX && !(d == 0 && std::signbit(d))) {
    // Integers are most of what becomes text ("item" + i): their digits
    // without the formatter, which cost ten times the string.
    int64_t i = int64_t(d);
    // The 64-bit integer lets INT32_MIN be negated without overflow.
    uint64_t u = i < 0 ? uint64_t(-i) : uint64_t(i);
    // Digits are written backwards from the end of the buffer, lowest first: for -205 come 5, 0, 2
    // and then the sign. The longest text, -2147483648, takes 11 of the 32 bytes.
    char* p = buf + sizeof buf;
    // The test comes after the body so that 0 still yields one digit.
    do {
      *--p = char('0' + u % 10);
      u /= 10;
    } while (u);
    if (i < 0) *--p = '-';
    return js_MakeStringFromBytes(cx, p, size_t(buf + sizeof buf - p), 0);
  }
  js_DoubleText(buf, sizeof buf, d);
  return js_MakeStringFromBytes(cx, buf, std::strlen(buf), 0);
}

// An object is first reduced through its defaultValue operation, which overwrites v, and the
// result is then converted by its type. Null gives 0, booleans give 0 or 1, and what no branch
// matches, undefined included, gives NaN. False means that a conversion failed, not that the value
// is no number.
bool js_ConvertToNumber(ScriptContext* cx, ScriptValue v, double* dp) {
  if (js_IsObject(v) && !js_IsNull(v)) {
    ScriptObject* obj = js_ValueToObject(v);
    if (!obj->map->ops->defaultValue(cx, obj, SCRIPT_TYPE_NUMBER, &v)) return false;
  }
  if (js_IsNull(v)) {
    *dp = 0;
  } else if (js_IsInt(v)) {
    *dp = js_ValueToInt(v);
  } else if (js_IsDouble(v)) {
    *dp = js_ValueToDouble(v);
  } else if (js_IsBoolean(v)) {
    *dp = js_ValueToBool(v) ? 1 : 0;
  } else if (js_IsString(v)) {
    ScriptTerminatedChars terminated(cx, js_ValueToString(v));
    const ScriptChar* s = terminated.get();
    if (!s) return false;
    const ScriptChar* start = js_SkipUnicodeSpace(s);
    const ScriptChar* ep;
    double d;
    // Empty or blank text counts as 0, not NaN. It has to be caught here because both parsers
    // would report that they found nothing.
    if (*start == 0) {
      *dp = 0;
      return true;
    }
    // The whole text must be used up, apart from trailing space: " 12 " gives 12 and "12px" gives
    // NaN. Decimal goes first, so "010" is 10 here; text it leaves unfinished, such as "0x1F",
    // gets a second try with radix 0, where the prefix selects 16 and yields 31.
    if (!js_ParseDouble(cx, s, &ep, &d)) return false;
    if (ep != s && *js_SkipUnicodeSpace(ep) == 0) {
      *dp = d;
      return true;
    }
    if (!js_ParseInteger(cx, s, 0, &ep, &d)) return false;
    if (ep != s && *js_SkipUnicodeSpace(ep) == 0) {
      *dp = d;
      return true;
    }
    *dp = runtimeNaN(cx);
  } else {
    *dp = runtimeNaN(cx);
  }
  return true;
}

// Drops the fraction toward zero: -3.7 becomes -3. Zeros and infinities come back unchanged, with
// their sign, but NaN becomes 0, so a caller that must tell NaN apart has to test before the call.
double js_CutToInteger(double d) {
  if (d == 0 || std::isinf(d)) return d;
  if (std::isnan(d)) return 0;
  return d < 0 ? -std::floor(-d) : std::floor(d);
}

// Wraps modulo 2^32 into the signed range. 4294967295 stays as it is after fmod, lies at or above
// 2^31 and so becomes -1; 3000000000 becomes -1294967296. NaN and infinities, for which fmod gives
// nothing usable, are 0.
int32_t js_DoubleToInt32(double d) {
  if (d == 0 || std::isnan(d) || std::isinf(d)) return 0;
  double r = std::fmod(d, kTwo32);
  if (r < 0) r += kTwo32;
  if (r >= kTwo31) r -= kTwo32;
  return int32_t(js_CutToInteger(r));
}

uint32_t js_DoubleToUint32(double d) {
  if (d == 0 || std::isnan(d) || std::isinf(d)) return 0;
  // The cut has to come before the wrap. A tiny negative fraction would otherwise survive fmod,
  // and adding 2^32 would round to 2^32 itself, which does not convert to uint32_t. With it, -1.5
  // becomes -1 and then 4294967295.
  double r = std::fmod(js_CutToInteger(d), kTwo32);
  if (r < 0) r += kTwo32;
  return uint32_t(r);
}

bool js_ConvertToInt32(ScriptContext* cx, ScriptValue v, int32_t* ip) {
  if (js_IsInt(v)) {
    *ip = js_ValueToInt(v);
    return true;
  }
  double d;
  if (!js_ConvertToNumber(cx, v, &d)) return false;
  *ip = js_DoubleToInt32(d);
  return true;
}

// A tagged integer wraps by the unsigned cast, so -1 gives 4294967295, the same answer
// js_DoubleToUint32 gives for -1.0.
bool js_ConvertToUint32(ScriptContext* cx, ScriptValue v, uint32_t* ip) {
  if (js_IsInt(v)) {
    *ip = uint32_t(js_ValueToInt(v));
    return true;
  }
  double d;
  if (!js_ConvertToNumber(cx, v, &d)) return false;
  *ip = js_DoubleToUint32(d);
  return true;
}

bool js_ConvertToUint16(ScriptContext* cx, ScriptValue v, uint16_t* ip) {
  if (js_IsInt(v)) {
    *ip = uint16_t(js_ValueToInt(v));
    return true;
  }
  double d;
  if (!js_ConvertToNumber(cx, v, &d)) return false;
  if (d == 0 || std::isnan(d) || std::isinf(d)) {
    *ip = 0;
    return true;
  }
  // Integral values from 0 up to 2^32 just keep their low 16 bits: 65537 gives 1. Negative,
  // fractional or larger ones take the fmod way below, where -1 becomes 65535.
  if (d == std::floor(d) && d >= 0 && d < kTwo32) {
    *ip = uint16_t(uint32_t(d));
    return true;
  }
  double r = std::fmod(js_CutToInteger(d), 65536.0);
  if (r < 0) r += 65536.0;
  *ip = uint16_t(r);
  return true;
}

// Rounds to the nearest integer, halves upward (2.5 gives 3, -2.5 gives -2), and reports an error
// for NaN and out-of-range values where js_ConvertToInt32 would wrap them.
bool js_ConvertToRoundedInt(ScriptContext* cx, ScriptValue v, int32_t* ip) {
  if (js_IsInt(v)) {
    *ip = js_ValueToInt(v);
    return true;
  }
  double d;
  if (!js_ConvertToNumber(cx, v, &d)) return false;
  if (std::isnan(d) || !(d > -2147483649.0 && d < 2147483648.0)) {
    // The offending expression's source text comes from the regenerator
    // when a frame runs; otherwise the value's own text stands in.
    ScriptString* src = js_DecompileValueGenerator(cx, v, nullptr);
    const char* text = src ? js_GetByteForm(src) : nullptr;
    if (text) js_ReportFailure(cx, "can't convert %s to an integer", text);
    return false;
  }
  // A value such as 2147483647.5 passes the range test but rounds up to 2^31, hence the clamp to
  // INT32_MAX.
  double r = std::floor(d + 0.5);
  *ip = r >= 2147483647.0 ? INT32_MAX : int32_t(r);
  return true;
}

// Parses the longest decimal prefix and tells through *ep where it stopped. The return value is
// true even when nothing was parsed; callers must compare *ep with s, and the text after *ep is
// theirs to judge.
bool js_ParseDouble(ScriptContext* cx, const ScriptChar* s, const ScriptChar** ep, double* dp) {
  const ScriptChar* start = js_SkipUnicodeSpace(s);
  std::string bytes = narrowPrefix(start);
  const char* b = bytes.c_str();
  const char* p = b;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Only the first 8 letters after the sign are compared, so "Infinityx" parses as infinity with
  // *ep at the x.
  if (std::strncmp(p, "Infinity", 8) == 0) {
    *dp = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (cx->runtime->jsPositiveInfinity)
      *dp = negative ? *cx->runtime->jsNegativeInfinity : *cx->runtime->jsPositiveInfinity;
    *ep = start + (p + 8 - b);
    return true;
  }
  char* end;
  // errno is cleared because a successful conversion need not reset it, and an old ERANGE would
  // then look like an overflow of this text.
  errno = 0;
  double d = PR_TextToDouble(b, &end);
  if (end == b) {
    *ep = s;
    *dp = 0;
    return true;
  }
  if (errno == ERANGE && std::isinf(d) && cx->runtime->jsPositiveInfinity)
    d = d < 0 ? *cx->runtime->jsNegativeInfinity : *cx->runtime->jsPositiveInfinity;
  *dp = d;
  *ep = start + (end - b);
  return true;
}

namespace {

// Exact value of the digits in a power-of-two radix, rounded to 53 bits with
// ties to even.
double exactBinary(const ScriptChar* digits, const ScriptChar* end, int radix) {
  // The radix must be a power of two from 2 to 32, which the caller has checked; 32 is the case
  // left for the final 5.
  int bitsPerDigit = radix == 2 ? 1 : radix == 4 ? 2 : radix == 8 ? 3 : radix == 16 ? 4 : 5;
  std::vector<uint8_t> bits;
  for (const ScriptChar* p = digits; p < end; ++p) {
    int v = digitValue(*p);
    for (int b = bitsPerDigit - 1; b >= 0; --b) bits.push_back(uint8_t((v >> b) & 1));
  }
  size_t i = 0;
  while (i < bits.size() && bits[i] == 0) ++i;
  if (i == bits.size()) return 0;
  size_t n = bits.size() - i;
  // Up to 53 significant bits fit a double exactly, so no rounding is needed.
  if (n <= 53) {
    double v = 0;
    for (; i < bits.size(); ++i) v = v * 2 + bits[i];
    return v;
  }
  // The first 53 bits form the mantissa, the next one is the rounding bit, and sticky tells
  // whether anything nonzero follows. 2^53 + 1 has an even mantissa and an exact tie, so it falls
  // back to 2^53; 2^53 + 3 has an odd one and goes up to 2^53 + 4.
  double mant = 0;
  for (size_t k = 0; k < 53; ++k) mant = mant * 2 + bits[i + k];
  int round = bits[i + 53];
  bool sticky = false;
  for (size_t k = i + 54; k < bits.size(); ++k) sticky |= bits[k] != 0;
  if (round && (sticky || (uint64_t(mant) & 1))) mant += 1;
  return std::ldexp(mant, int(n - 53));
}

}  // namespace

bool js_ParseInteger(ScriptContext* cx, const ScriptChar* s, int radix, const ScriptChar** ep, double* dp) {
  const ScriptChar* p = js_SkipUnicodeSpace(s);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Radix 0 lets the prefix choose: "0x1F" is hexadecimal, "010" is octal 8, the rest is decimal.
  // For octal, p stays on the leading 0 so that a lone "0" still has a digit; "089" stops at the 8
  // and gives 0.
  if (radix == 0) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      radix = 16;
      p += 2;
    } else if (p[0] == '0') {
      radix = 8;
    } else {
      radix = 10;
    }
  } else if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
  }
  const ScriptChar* digits = p;
  double value = 0;
  while (digitValue(*p) < radix) {
    value = value * radix + digitValue(*p);
    ++p;
  }
  // No digit at all, as in "0x" or "-", is reported by leaving *ep at s, before the skipped space,
  // sign and prefix.
  if (p == digits) {
    *ep = s;
    *dp = 0;
    return true;
  }
  // From 2^53 on the running sum may have been rounded more than once, so the digits are read
  // again. The decimal text is cut at p, which keeps a following "e3" or ".5" out of the
  // conversion. Radices that are neither 10 nor a power of two keep the running sum.
  if (value >= kTwo53) {
    if (radix == 10) {
      std::string text = narrowPrefix(digits).substr(0, size_t(p - digits));
      value = PR_TextToDouble(text.c_str(), nullptr);
    } else if ((radix & (radix - 1)) == 0) {
      value = exactBinary(digits, p, radix);
    }
  }
  (void)cx;
  *ep = p;
  *dp = negative ? -value : value;
  return true;
}

void js_DiscardDouble(ScriptContext*, double* d) { *d = nanBits(); }

// A runtime that already has its NaN is left alone, so repeated calls do no harm. The pointers are
// stored after the three things exist; a failure leaves them null, and a later call can try again.
bool js_SetUpNumberValues(ScriptContext* cx) {
  ScriptRuntime* rt = cx->runtime;
  if (rt->jsNaN) return true;
  unsigned locked = SCRIPT_GC_TYPE_DOUBLE | SCRIPT_GC_LOCK1;
  auto make = [&](double d) -> double* {
    auto* dp = static_cast<double*>(js_NewThing(cx, locked));
    if (dp) *dp = d;
    return dp;
  };
  // Each step depends on the one before, so a non-null pos proves that all three were made.
  double* nan = make(nanBits());
  double* neg = nan ? make(-std::numeric_limits<double>::infinity()) : nullptr;
  double* pos = neg ? make(std::numeric_limits<double>::infinity()) : nullptr;
  if (!pos) {
    // Unlock what was made; the collector takes it back.
    if (nan) js_UnlockThing(cx, nan);
    if (neg) js_UnlockThing(cx, neg);
    return false;
  }
  rt->jsNaN = nan;
  rt->jsNegativeInfinity = neg;
  rt->jsPositiveInfinity = pos;
  return true;
}

// Collects digits from the lowest up and reverses them at the end. The radix must lie in 2-36 and
// d must be finite; js_num_toString sends NaN and infinities elsewhere.
ScriptString* js_NumberRadixText(ScriptContext* cx, double d, int radix) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  double ip = std::fabs(js_CutToInteger(d));
  std::string out;
  if (ip < 18446744073709551616.0) {
    uint64_t u = uint64_t(ip);
    do {
      out += kDigits[u % unsigned(radix)];
      u /= unsigned(radix);
    } while (u);
  } else {
    // Exact big integer: mantissa shifted into 32-bit limbs, divided down.
    int exp;
    // Here ip equals mant * 2^shift with a 53-bit mant. For 2^64, exp is 65, mant 2^52 and shift
    // 12. Shifted by at most 31 bits, the mantissa needs at most 84 bits, so three limbs from w
    // upward hold it.
    double m = std::frexp(ip, &exp);
    uint64_t mant = uint64_t(std::ldexp(m, 53));
    int shift = exp - 53;
    std::vector<uint32_t> limbs(size_t(shift / 32 + 3), 0);
    size_t w = size_t(shift / 32);
    int b = shift % 32;
    unsigned __int128 v = (unsigned __int128)mant << b;
    limbs[w] = uint32_t(v);
    limbs[w + 1] = uint32_t(v >> 32);
    limbs[w + 2] = uint32_t(v >> 64);
    auto isZero = [&] {
      for (uint32_t l : limbs)
        if (l) return false;
      return true;
    };
    // Each pass divides the whole number by the radix from the top limb down, and the remainder is
    // the next digit. rem stays below the radix, so each partial quotient fits 32 bits.
    while (!isZero()) {
      uint64_t rem = 0;
      for (size_t i = limbs.size(); i-- > 0;) {
        uint64_t cur = (rem << 32) | limbs[i];
        limbs[i] = uint32_t(cur / unsigned(radix));
        rem = cur % unsigned(radix);
      }
      out += kDigits[rem];
    }
  }
  // -0.5 has the integer part 0 and is written "0", without a sign.
  if (d < 0 && ip != 0) out += '-';
  std::string text(out.rbegin(), out.rend());
  return js_MakeStringFromBytes(cx, text.data(), text.size(), 0);
}

// Natives.

bool js_num_isNaN(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double d;
  if (!js_ConvertToNumber(cx, argc ? argv[0] : SCRIPT_VOID, &d)) return false;
  *rval = js_BoolValue(std::isnan(d));
  return true;
}

bool js_num_isFinite(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double d;
  if (!js_ConvertToNumber(cx, argc ? argv[0] : SCRIPT_VOID, &d)) return false;
  *rval = js_BoolValue(std::isfinite(d));
  return true;
}

// Takes the longest numeric prefix, so "3.5px" gives 3.5 where js_ConvertToNumber would give NaN.
// NaN results when no character could be used.
bool js_num_parseFloat(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* str = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!str) return false;
  ScriptTerminatedChars chars(cx, str);
  if (!chars.get()) return false;
  const ScriptChar* ep;
  double d;
  if (!js_ParseDouble(cx, chars.get(), &ep, &d)) return false;
  if (ep == chars.get()) {
    *rval = js_RuntimeNaN(cx);
    return true;
  }
  return js_MakeNumberValue(cx, d, rval);
}

bool js_num_parseInt(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* str = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!str) return false;
  // A missing radix, or one that converts to 0, leaves the choice to the text's prefix. Any other
  // value outside 2-36 gives NaN and no error.
  int32_t radix = 0;
  if (argc > 1 && !js_ConvertToInt32(cx, argv[1], &radix)) return false;
  if (radix != 0 && (radix < 2 || radix > 36)) {
    *rval = js_RuntimeNaN(cx);
    return true;
  }
  ScriptTerminatedChars chars(cx, str);
  if (!chars.get()) return false;
  const ScriptChar* ep;
  double d;
  if (!js_ParseInteger(cx, chars.get(), radix, &ep, &d)) return false;
  if (ep == chars.get()) {
    *rval = js_RuntimeNaN(cx);
    return true;
  }
  return js_MakeNumberValue(cx, d, rval);
}

// Number() without an argument is 0, while Number(undefined) is NaN. The value goes into the
// private slot only if the running frame is a constructor call on a Number object; a plain call
// with such an object as its this value returns the number and leaves the object alone.
bool js_Number(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double d = 0;
  if (argc && !js_ConvertToNumber(cx, argv[0], &d)) return false;
  ScriptValue v;
  if (!js_MakeNumberValue(cx, d, &v)) return false;
  // Called as a constructor, this is the new Number object.
  if (obj && js_GetClass(obj) == &js_NumberClass && cx->fp && cx->fp->constructing) {
    obj->slots[SCRIPT_SLOT_PRIVATE] = v;
    return true;
  }
  *rval = v;
  return true;
}

namespace {
// Fetches the private slot after the class check. The slot need not hold a number, so toSource and
// toString test for one, while valueOf passes on what it finds.
bool numberOf(ScriptContext* cx, ScriptObject* obj, ScriptValue* argv, ScriptValue* vp) {
  if (!js_CheckClassOf(cx, obj, &js_NumberClass, argv)) return false;
  *vp = obj->slots[SCRIPT_SLOT_PRIVATE];
  return true;
}
}  // namespace

bool js_num_toSource(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  ScriptValue v;
  if (!numberOf(cx, obj, argv, &v)) return false;
  if (!js_IsNumber(v)) {
    js_ReportFailure(cx, "Number.prototype.toSource called on a Number without a value");
    return false;
  }
  char num[32], buf[64];
  // An object holding 42 yields "(new Number(42))".
  js_DoubleText(num, sizeof num, js_IsInt(v) ? js_ValueToInt(v) : js_ValueToDouble(v));
  std::snprintf(buf, sizeof buf, "(new %s(%s))", js_NumberClass.name, num);
  ScriptString* str = js_MakeStringFromBytes(cx, buf, std::strlen(buf), 0);
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

bool js_num_toString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptValue v;
  if (!numberOf(cx, obj, argv, &v)) return false;
  if (!js_IsNumber(v)) {
    js_ReportFailure(cx, "Number.prototype.toString called on a Number without a value");
    return false;
  }
  double d = js_IsInt(v) ? js_ValueToInt(v) : js_ValueToDouble(v);
  int32_t radix = 10;
  if (argc && !js_ConvertToInt32(cx, argv[0], &radix)) return false;
  // The radix is checked once an argument is given, so an explicit undefined converts to 0 and is
  // reported as illegal. Radices other than 10 write the integer part alone: 10.5 in radix 2 gives
  // "1010".
  if (argc && (radix < 2 || radix > 36)) {
    js_ReportFailure(cx, "illegal radix %d", radix);
    return false;
  }
  ScriptString* str =
      (radix == 10 || std::isnan(d) || std::isinf(d)) ? js_NumberText(cx, d) : js_NumberRadixText(cx, d, radix);
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

bool js_num_valueOf(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  ScriptValue v;
  if (!numberOf(cx, obj, argv, &v)) return false;
  *rval = v;
  return true;
}
