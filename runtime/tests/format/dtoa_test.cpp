// Decimal conversion: hard cases both ways, then randomized checks with the C
// library as the oracle (its strtod and printf are correctly rounded here).
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "runtime/rtdtoa.h"

namespace {

uint64_t BitsOf(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}
double FromBits(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof d);
  return d;
}

std::string Text(double d, int n = 20) {
  char buf[64];
  EXPECT_NE(nullptr, PR_DoubleToText(buf, sizeof buf, n, d));
  return buf;
}

struct Digits {
  std::string digits;
  int decpt;
  int sign;
};

Digits ToDigits(double d, int mode, int n) {
  Digits r;
  char* end;
  char* s = PR_DoubleToDigits(d, mode, n, &r.decpt, &r.sign, &end);
  r.digits.assign(s, end);
  return r;
}

TEST(DoubleToText, ScriptNumberForms) {
  const struct {
    double d;
    const char* want;
  } cases[] = {
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.5, "0.5"},
      {0.05, "0.05"},
      {123.25, "123.25"},
      {-0.0, "0"},
      {0.0, "0"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1e23, "1e+23"},
      {9007199254740993.0, "9007199254740992"},
      {INFINITY, "Infinity"},
      {-INFINITY, "-Infinity"},
      {NAN, "NaN"},
      {-NAN, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Text(c.d)) << c.want;
}

TEST(DoubleToText, SmallBufferReportsTruncation) {
  char buf[4];
  EXPECT_EQ(nullptr, PR_DoubleToText(buf, sizeof buf, 20, 123.25));
  EXPECT_STREQ("123", buf);
}

TEST(DoubleToDigits, FixedModesRoundHalfEvenOnExactTies) {
  const struct {
    double d;
    int mode, n;
    const char* digits;
    int decpt;
  } cases[] = {
      {0.5, 3, 0, "", 0},  // exact tie rounds to the even 0
      {1.5, 3, 0, "2", 1},
      {2.5, 3, 0, "2", 1},
      {0.125, 3, 2, "12", 0},  // 0.125 -> 0.12
      {0.375, 3, 2, "38", 0},
      {2.675, 3, 2, "267", 1},  // the double is below 2.675
      {9.96, 3, 1, "1", 2},     // carries into a new digit
      {0.6, 3, 0, "1", 1},
      {0.04, 3, 1, "", -1},
      {1234.5678, 2, 6, "123457", 4},
      {1234.5678, 2, 0, "1", 4},  // at least one digit
      {1e21, 2, 3, "1", 22},
      {123456.0, 3, -2, "1235", 6},  // to hundreds
      {5e-324, 2, 3, "494", -323},
      {1.0, 2, 30, "1", 1},
      {0.1, 2, 25, "1000000000000000055511151", 0},
      {0.1, 3, 30, "100000000000000005551115123126", 0},
      {0.25, 3, 30, "25", 0},  // trailing zeros dropped
      {1234.5678, 4, 6, "123457", 4},
      {0.5, 4, 6, "5", 0},  // shortest fits
      {0.1, 5, 3, "1", 0},
      {2.0 / 3, 5, 3, "667", 0},
      {1234.5678, 6, 6, "123457", 4},  // 6..9 as 2..5
      {1234.5678, 7, 1, "12346", 4},
      {1234.5678, 42, 0, "12345678", 4},  // unknown mode: shortest
      {0.0, 2, 5, "0", 1},
  };
  for (const auto& c : cases) {
    Digits r = ToDigits(c.d, c.mode, c.n);
    EXPECT_EQ(c.digits, r.digits) << c.d << " mode " << c.mode << " n " << c.n;
    EXPECT_EQ(c.decpt, r.decpt) << c.d << " mode " << c.mode << " n " << c.n;
  }
  Digits inf = ToDigits(-INFINITY, 0, 0);
  EXPECT_EQ("Infinity", inf.digits);
  EXPECT_EQ(9999, inf.decpt);
  EXPECT_EQ(1, inf.sign);
  EXPECT_EQ(1, ToDigits(-0.0, 0, 0).sign);
}

TEST(TextToDouble, HardCases) {
  const struct {
    const char* text;
    uint64_t bits;
  } cases[] = {
      {"0", 0},
      {"-0", 0x8000000000000000ULL},
      {"1", 0x3ff0000000000000ULL},
      {"9007199254740993", 0x4340000000000000ULL},  // halfway: ties to even (down)
      {"9007199254740995", 0x4340000000000002ULL},  // halfway: ties to even (up)
      {"9007199254740993.0000000000000000000000000001", 0x4340000000000001ULL},
      {"1e23", 0x44b52d02c7e14af6ULL},
      {"8.988465674311579539e307", 0x7fe0000000000000ULL},
      {"1.7976931348623157e308", 0x7fefffffffffffffULL},
      // Just under the halfway point to 2^1024 stays finite.
      {"1.797693134862315807937289714053e308", 0x7fefffffffffffffULL},
      {"2.2250738585072011e-308", 0x000fffffffffffffULL},
      {"2.2250738585072012e-308", 0x0010000000000000ULL},
      {"4.9406564584124654e-324", 0x0000000000000001ULL},
      {"2.4703282292062328e-324", 0x0000000000000001ULL},  // just above half the smallest
      {"7.4109846876186982e-324", 0x0000000000000002ULL},  // halfway 1.5 units: to even
      {"0.1", 0x3fb999999999999aULL},
      {"1e-7", 0x3e7ad7f29abcaf48ULL},
      {"1e21", 0x444b1ae4d6e2ef50ULL},
      {"123456789012345678901234567890", 0x45f8ee90ff6c373eULL},
      {"0.000000000000000000000000000000000000001e39", 0x3ff0000000000000ULL},
      {"1000000000000000000000000000000000000000e-39", 0x3ff0000000000000ULL},
  };
  for (const auto& c : cases) {
    double d = PR_TextToDouble(c.text, nullptr);
    EXPECT_EQ(c.bits, BitsOf(d)) << c.text;
  }
}

TEST(TextToDouble, EndPointerRangeAndSyntax) {
  const struct {
    const char* text;
    double value;
    int used;  // characters consumed
    bool range;
  } cases[] = {
      {"  -12.5e1x", -125.0, 9, false},
      {"1e400", INFINITY, 5, true},
      {"-1e400", -INFINITY, 6, true},
      {"1e-400", 0.0, 6, true},
      {"0e999999999999", 0.0, 14, false},
      {"\t\n\v\f\r 7", 7.0, 7, false},
      {"5.", 5.0, 2, false},
      {".5", 0.5, 2, false},
      {"1e", 1.0, 1, false},
      {"1e+", 1.0, 1, false},
      {"1e+5", 1e5, 4, false},
      {"+3", 3.0, 2, false},
      {"", 0.0, 0, false},
      {"x", 0.0, 0, false},
      {"-", 0.0, 0, false},
      {".", 0.0, 0, false},
      {" +.e3", 0.0, 0, false},
      {"00012", 12.0, 5, false},
      {"1.5E3", 1500.0, 5, false},
  };
  for (const auto& c : cases) {
    char* end = nullptr;
    errno = 0;
    double d = PR_TextToDouble(c.text, &end);
    EXPECT_EQ(BitsOf(c.value), BitsOf(d)) << c.text;
    EXPECT_EQ(c.used, end - c.text) << c.text;
    EXPECT_EQ(c.range, errno == ERANGE) << c.text;
  }
}

// Inputs with hundreds of digits near the halfway points: the digit string of
// the exact halfway (which ties to even), and that string nudged by one in
// its last place, must land on either side.
TEST(TextToDouble, LongHalfwayDigitsRoundExactly) {
  std::mt19937_64 rng(7);
  int tested = 0;
  for (int i = 0; i < 300; ++i) {
    uint64_t bits = rng() & 0x7fefffffffffffffULL;
    if (i % 3 == 0) bits &= 0x000fffffffffffffULL;  // denormals too
    double lo = FromBits(bits), hi = FromBits(bits + 1);
    // The halfway point is exact in a long double (64-bit mantissa), and
    // the C library prints it with all its digits.
    long double half_ulp = (static_cast<long double>(hi) - lo) / 2;
    char h[1200];
    snprintf(h, sizeof h, "%.1100Le", static_cast<long double>(lo) + half_ulp);
    double want_tie = (bits & 1) ? hi : lo;
    double got = PR_TextToDouble(h, nullptr);
    if (strtod(h, nullptr) != want_tie) continue;  // long double could not hold the halfway
    ++tested;
    EXPECT_EQ(BitsOf(want_tie), BitsOf(got)) << h;
    // One more unit in a far digit moves above the halfway.
    std::string up(h);
    size_t epos = up.find('e');
    up.insert(epos, "1");
    EXPECT_EQ(BitsOf(hi), BitsOf(PR_TextToDouble(up.c_str(), nullptr))) << up;
  }
  EXPECT_GT(tested, 250);
}

TEST(TextToDouble, RandomAgainstCLibrary) {
  std::mt19937_64 rng(20261221);
  char buf[128];
  for (int i = 0; i < 400000; ++i) {
    uint64_t bits = rng();
    double d = FromBits(bits);
    if (std::isnan(d) || std::isinf(d)) continue;
    int digits = 1 + static_cast<int>(rng() % 20);  // short forms land between doubles
    switch (i % 4) {
      case 0: snprintf(buf, sizeof buf, "%.17g", d); break;
      case 1: snprintf(buf, sizeof buf, "%.*e", digits, d); break;
      case 2: snprintf(buf, sizeof buf, "%.*g", digits, d * 1e-10); break;
      default:
        snprintf(buf, sizeof buf, "%llu.%llue%d", static_cast<unsigned long long>(rng() % 100000000000ULL),
                 static_cast<unsigned long long>(rng()), static_cast<int>(rng() % 700) - 350);
    }
    char *e1, *e2;
    double ours = PR_TextToDouble(buf, &e1);
    double libc = strtod(buf, &e2);
    ASSERT_EQ(BitsOf(libc), BitsOf(ours)) << buf;
    ASSERT_EQ(e2, e1) << buf;
  }
}

// Shortest digits: read back exactly, are as short as any form that reads
// back, and equal the C library's correctly rounded form of that length.
TEST(DoubleToDigits, ShortestRandomAgainstCLibrary) {
  std::mt19937_64 rng(99);
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = rng();
    if (i % 5 == 0) bits &= 0x800fffffffffffffULL;  // denormals
    double d = FromBits(bits);
    if (std::isnan(d) || std::isinf(d) || d == 0) continue;
    Digits r = ToDigits(d, 0, 0);
    std::string back = std::string(r.sign ? "-" : "") + "0." + r.digits + "e" + std::to_string(r.decpt);
    ASSERT_EQ(bits, BitsOf(strtod(back.c_str(), nullptr))) << back;
    int len = static_cast<int>(r.digits.size());
    snprintf(buf, sizeof buf, "%.*e", len - 1, d);
    std::string lib(buf);
    std::string libdigits;
    for (char c : lib.substr(0, lib.find('e')))
      if (c >= '0' && c <= '9') libdigits.push_back(c);
    while (libdigits.size() > 1 && libdigits.back() == '0') libdigits.pop_back();
    bool boundary = (bits & 0x000fffffffffffffULL) == 0;  // asymmetric interval
    if (!boundary) {
      ASSERT_EQ(libdigits, r.digits) << d;
    }
    if (len > 1) {
      snprintf(buf, sizeof buf, "%.*e", len - 2, d);
      EXPECT_NE(bits, BitsOf(strtod(buf, nullptr))) << "shorter form " << buf << " reads back";
    }
  }
}

// Integers take a short cut; it must agree with the general path's answer
// (the C library's shortest-length rounding) at its edges.
TEST(DoubleToDigits, IntegersAreTheirOwnDigits) {
  const struct {
    double d;
    const char* digits;
    int decpt;
  } cases[] = {
      {1.0, "1", 1},
      {10.0, "1", 2},
      {1200.0, "12", 4},
      {9007199254740991.0, "9007199254740991", 16},
      {9007199254740992.0, "9007199254740992", 16},  // 2^53: the general path
      {4503599627370497.0, "4503599627370497", 16},  // 2^52 + 1
      {1e22, "1", 23},
  };
  for (const auto& c : cases) {
    Digits r = ToDigits(c.d, 0, 0);
    EXPECT_EQ(c.digits, r.digits) << c.d;
    EXPECT_EQ(c.decpt, r.decpt) << c.d;
  }
  std::mt19937_64 rng(8);
  for (int i = 0; i < 100000; ++i) {
    double d = static_cast<double>(rng() >> (11 + rng() % 50));
    if (d == 0) continue;
    Digits r = ToDigits(d, 0, 0);
    char buf[40];
    snprintf(buf, sizeof buf, "%.0f", d);
    std::string want(buf);
    while (want.size() > 1 && want.back() == '0') want.pop_back();
    ASSERT_EQ(want, r.digits) << d;
    ASSERT_EQ(static_cast<int>(strlen(buf)), r.decpt) << d;
  }
}

TEST(DoubleToDigits, FixedRandomAgainstCLibrary) {
  std::mt19937_64 rng(5);
  char buf[2048];
  for (int i = 0; i < 100000; ++i) {
    double d = FromBits(rng() & 0x7fffffffffffffffULL);
    if (std::isnan(d) || std::isinf(d) || d == 0) continue;
    int n = 1 + static_cast<int>(rng() % 25);
    Digits r = ToDigits(d, 2, n);
    snprintf(buf, sizeof buf, "%.*e", n - 1, d);
    std::string lib(buf);
    std::string libdigits;
    for (char c : lib.substr(0, lib.find('e')))
      if (c >= '0' && c <= '9') libdigits.push_back(c);
    int libexp = atoi(lib.c_str() + lib.find('e') + 1);
    while (libdigits.size() > 1 && libdigits.back() == '0') libdigits.pop_back();
    ASSERT_EQ(libdigits, r.digits) << buf;
    ASSERT_EQ(libexp + 1, r.decpt) << buf;

    // Mode 3 on values of moderate size against %.*f.
    double m = FromBits((rng() & 0x000fffffffffffffULL) | ((1023ULL - 20 + rng() % 60) << 52));
    int places = static_cast<int>(rng() % 20);
    Digits f = ToDigits(m, 3, places);
    snprintf(buf, sizeof buf, "%.*f", places, m);
    std::string ft(buf), fd;
    for (char c : ft)
      if (c >= '0' && c <= '9') fd.push_back(c);
    size_t nz = fd.find_first_not_of('0');
    std::string want = nz == std::string::npos ? "" : fd.substr(nz);
    while (!want.empty() && want.back() == '0') want.pop_back();
    ASSERT_EQ(want, f.digits) << buf << " places " << places;
  }
}

}  // namespace
