/*
 * Pins down how the engine turns strings into numbers, numbers into text, and doubles into
 * narrower integers. Some conversions are called directly with a context or a plain double; the
 * script-visible natives go through a helper that builds the argument array and passes the this
 * object. Results that may be integer or double values are brought to a plain double before
 * comparison, and NaN is tested apart because it equals nothing. Failing calls are checked by
 * their false return and the last reported message.
 */
#include <cmath>
#include <limits>

#include "fixture.h"

namespace {

using ScriptNumbers = EngineTest;

TEST_F(ScriptNumbers, StringToNumber) {
  // The whole string has to be a number, so 5x is NaN, while blank or empty text gives 0. A
  // leading zero does not mean octal here: 012 is 12. 9007199254740993 is 2^53 + 1, halfway
  // between two doubles, and goes to the even one, 2^53.
  const struct {
    const char* s;
    double d;
  } cases[] = {
      {"0x1A", 26},
      {"012", 12},
      {"   ", 0},
      {"", 0},
      {"1e1000", INFINITY},
      {"-1e1000", -INFINITY},
      {" 12.5 ", 12.5},
      {"-Infinity", -INFINITY},
      {"+.5", 0.5},
      {"1e", NAN},
      {"0x", NAN},
      {"abc", NAN},
      {"5x", NAN},
      {"\t0xff\n", 255},
      {"9007199254740993", 9007199254740992.0},
  };
  for (const auto& c : cases) {
    double d;
    ASSERT_TRUE(js_ConvertToNumber(cx, str(c.s), &d));
    if (std::isnan(c.d)) EXPECT_TRUE(std::isnan(d)) << c.s;
    else EXPECT_EQ(d, c.d) << c.s;
  }
}

// Slot 1 holds the this object and the arguments start at slot 2. No spare slots follow them, so
// fn may read only argc arguments.
bool callNative(ScriptContext* cx, ScriptNative fn, ScriptObject* thisp, std::vector<ScriptValue> args,
                ScriptValue* rval) {
  std::vector<ScriptValue> stack{SCRIPT_NULL, js_ObjectValue(thisp)};
  stack.insert(stack.end(), args.begin(), args.end());
  *rval = SCRIPT_VOID;
  return fn(cx, thisp, unsigned(args.size()), stack.data() + 2, rval);
}

// Takes integer and double values only; anything that is not an integer is read as a double
// without a check.
double num(ScriptValue v) { return js_IsInt(v) ? js_ValueToInt(v) : js_ValueToDouble(v); }

TEST_F(ScriptNumbers, ParseIntAndParseFloat) {
  // A radix of -1 means the argument is left out. Then 08 is read as octal and stops at the 8,
  // giving 0, and 0x10 gives 16. Radixes 1 and 37 lie outside 2 to 36 and give NaN. The
  // hexadecimal 20000000000003 is 2^53 + 3, a tie that goes up to 2^53 + 4.
  const struct {
    const char* s;
    int radix;
    double d;
  } ints[] = {
      {"08", -1, 0},
      {"ff", 16, 255},
      {"0xff", 16, 255},
      {"0x10", -1, 16},
      {"12", 1, NAN},
      {"12", 37, NAN},
      {"  -42abc", -1, -42},
      {"z", 36, 35},
      {"", -1, NAN},
      {"-", -1, NAN},
      // 2^53 + 1 in hexadecimal rounds to even exactly.
      {"20000000000001", 16, 9007199254740992.0},
      {"20000000000003", 16, 9007199254740996.0},
      {"1000000000000000000000", 10, 1e21},
  };
  for (const auto& c : ints) {
    ScriptValue rval;
    std::vector<ScriptValue> args{str(c.s)};
    if (c.radix >= 0) args.push_back(js_IntValue(c.radix));
    ASSERT_TRUE(callNative(cx, js_num_parseInt, global, args, &rval));
    if (std::isnan(c.d)) EXPECT_TRUE(std::isnan(num(rval))) << c.s;
    else EXPECT_EQ(num(rval), c.d) << c.s << " radix " << c.radix;
  }
  // Parsing keeps the longest numeric prefix, so 3.25abc is 3.25; .e1 has no digit before the
  // exponent and is NaN.
  const struct {
    const char* s;
    double d;
  } floats[] = {
      {"-Infinity", -INFINITY}, {"3.25abc", 3.25}, {"x", NAN}, {"  1e3", 1000}, {".e1", NAN},
  };
  for (const auto& c : floats) {
    ScriptValue rval;
    ASSERT_TRUE(callNative(cx, js_num_parseFloat, global, {str(c.s)}, &rval));
    if (std::isnan(c.d)) EXPECT_TRUE(std::isnan(num(rval))) << c.s;
    else EXPECT_EQ(num(rval), c.d) << c.s;
  }
}

TEST_F(ScriptNumbers, NumberText) {
  // The values around 2^31 straddle the edge of the 32-bit integers. Exponent form starts at 1e21
  // and below 0.000001, and negative zero loses its sign.
  const struct {
    double d;
    const char* text;
  } cases[] = {
      {5, "5"},
      {0, "0"},
      {-1, "-1"},
      {9, "9"},
      {10, "10"},
      {-100, "-100"},
      {2147483647.0, "2147483647"},
      {-2147483647.0, "-2147483647"},
      {-2147483648.0, "-2147483648"},
      {-2147483649.0, "-2147483649"},
      {2147483648.0, "2147483648"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {0.5, "0.5"},
      {0.05, "0.05"},
      {123.25, "123.25"},
      {-0.0, "0"},
      {NAN, "NaN"},
      {-INFINITY, "-Infinity"},
      {0.1, "0.1"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-1.5, "-1.5"},
  };
  for (const auto& c : cases) {
    ScriptString* s = js_NumberText(cx, c.d);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(js_GetByteForm(s), c.text) << c.d;
  }
}

TEST_F(ScriptNumbers, ToStringWithRadix) {
  // With a radix other than 10 the fraction is dropped: 3.9 in base 2 is 11, and -0.5 becomes 0
  // without a sign. 2^60 needs 61 binary digits, more than a 32-bit path could hold.
  const struct {
    double d;
    int radix;
    const char* text;
  } cases[] = {
      {255, 16, "ff"},
      {-255, 16, "-ff"},
      {3.9, 2, "11"},
      {0, 7, "0"},
      {-0.5, 2, "0"},
      {35, 36, "z"},
      {4294967296.0, 16, "100000000"},
      {1152921504606846976.0, 2, "1000000000000000000000000000000000000000000000000000000000000"},
      {1e21, 16, "3635c9adc5dea00000"},
      {255, 10, "255"},
      {NAN, 2, "NaN"},
  };
  for (const auto& c : cases) {
    // The native takes its number from the this object, so the double is wrapped first.
    ScriptObject* n = js_WrapNumberObject(cx, c.d);
    ASSERT_NE(n, nullptr);
    ScriptValue rval;
    ASSERT_TRUE(callNative(cx, js_num_toString, n, {js_IntValue(c.radix)}, &rval)) << c.d;
    EXPECT_EQ(text(rval), c.text) << c.d << " radix " << c.radix;
  }
  ScriptObject* n = js_WrapNumberObject(cx, 1);
  ScriptValue rval;
  EXPECT_FALSE(callNative(cx, js_num_toString, n, {js_IntValue(37)}, &rval));
  EXPECT_EQ(lastMessage(), "illegal radix 37");
  // The global object is not a Number object, so the call must fail with a report.
  EXPECT_FALSE(callNative(cx, js_num_toString, global, {}, &rval));
  EXPECT_EQ(lastMessage(), "Number.prototype.anonymous called on incompatible Plain");
  ASSERT_TRUE(callNative(cx, js_num_toSource, js_WrapNumberObject(cx, 2.5), {}, &rval));
  EXPECT_EQ(text(rval), "(new Number(2.5))");
}

TEST(ScriptNumberConversion, IntegerWrapping) {
  // Values are cut toward zero, then reduced modulo 2^32: 4294967297 leaves 1, and -1.5 becomes
  // -1, which is 4294967295 unsigned. NaN and infinity give 0.
  const struct {
    double d;
    int32_t i32;
    uint32_t u32;
  } cases[] = {
      {4294967297.0, 1, 1},
      {-1.5, -1, 4294967295u},
      {2147483648.0, INT32_MIN, 2147483648u},
      {NAN, 0, 0},
      {INFINITY, 0, 0},
      {-0.0, 0, 0},
      {-4294967297.0, -1, 4294967295u},
      {3.99, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(js_DoubleToInt32(c.d), c.i32) << c.d;
    EXPECT_EQ(js_DoubleToUint32(c.d), c.u32) << c.d;
  }
  EXPECT_EQ(js_CutToInteger(-2.7), -2);
  EXPECT_TRUE(std::signbit(js_CutToInteger(-0.0)));
  EXPECT_EQ(js_CutToInteger(NAN), 0);
}

TEST_F(ScriptNumbers, SmallIntegerConversions) {
  uint16_t u16;
  // 65537 modulo 65536 is 1; below, -1.5 is cut to -1 and wraps to 65535.
  ASSERT_TRUE(js_ConvertToUint16(cx, str("65537"), &u16));
  EXPECT_EQ(u16, 1);
  ScriptValue v;
  ASSERT_TRUE(js_MakeNumberValue(cx, -1.5, &v));
  ASSERT_TRUE(js_ConvertToUint16(cx, v, &u16));
  EXPECT_EQ(u16, 65535);
  int32_t r;
  ASSERT_TRUE(js_MakeNumberValue(cx, 2.5, &v));
  ASSERT_TRUE(js_ConvertToRoundedInt(cx, v, &r));
  EXPECT_EQ(r, 3);
  // 3e9 is above the largest 32-bit integer, 2147483647; this conversion refuses it instead of
  // wrapping.
  ASSERT_TRUE(js_MakeNumberValue(cx, 3e9, &v));
  EXPECT_FALSE(js_ConvertToRoundedInt(cx, v, &r));
  EXPECT_EQ(lastMessage(), "can't convert 3000000000 to an integer");
  ScriptValue b;
  ASSERT_TRUE(callNative(cx, js_num_isNaN, global, {str("x")}, &b));
  EXPECT_EQ(b, SCRIPT_TRUE);
  ASSERT_TRUE(callNative(cx, js_num_isFinite, global, {js_RuntimePosInfinity(cx)}, &b));
  EXPECT_EQ(b, SCRIPT_FALSE);
  EXPECT_TRUE(std::isnan(js_ValueToDouble(js_RuntimeNaN(cx))));
}

}  // namespace
