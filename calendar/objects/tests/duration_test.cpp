// DURATION texts, normalisation, comparison and display.
#include <gtest/gtest.h>

#include <string>

#include "calendar/objects/calvixduration.h"

namespace {

using icu::UnicodeString;

std::string Utf8(const UnicodeString& s) {
  std::string out;
  return s.toUTF8String(out);
}

// The counts are magnitudes. The test multiplies them by the sign, because the getters return
// negative numbers for a negative duration: "-P2W" is listed with 2 weeks and reads as -2.
struct ParseCase {
  const char* text;
  int years, months, days, hours, minutes, seconds, weeks;
  bool negative;
  const char* written;  // toISOString
};

class DurationParseTest : public ::testing::TestWithParam<ParseCase> {};

// Each text goes into an object that already holds minus three days, so a field or sign that
// setText failed to reset would show up in the getters or in the written form.
TEST_P(DurationParseTest, ParsesNormalisesAndWritesBack) {
  const ParseCase& c = GetParam();
  CalvixDuration d;
  d.setFields(0, 0, 3, 0, 0, 0, true);  // a negative value beforehand changes nothing
  d.setText(UnicodeString(c.text, -1, US_INV));
  int sign = c.negative ? -1 : 1;
  EXPECT_EQ(d.getYears(), c.years * sign) << c.text;
  EXPECT_EQ(d.getMonths(), c.months * sign) << c.text;
  EXPECT_EQ(d.getDays(), c.days * sign) << c.text;
  EXPECT_EQ(d.getHours(), c.hours * sign) << c.text;
  EXPECT_EQ(d.getMinutes(), c.minutes * sign) << c.text;
  EXPECT_EQ(d.getSeconds(), c.seconds * sign) << c.text;
  EXPECT_EQ(d.getWeeks(), c.weeks * sign) << c.text;
  EXPECT_EQ(d.isNegative(), c.negative) << c.text;
  EXPECT_TRUE(d.isValid());
  EXPECT_EQ(Utf8(d.toISOString()), c.written);
}

// Normalising carries seconds and minutes by 60, days into months by 30 and months into years by
// 12. "P400D" is 13 months and 10 days, hence 1 year, 1 month, 10 days. Designators without digits
// count as 0, so "P", "PT" and "PYMD" are valid zero durations. A duration in weeks is written in
// weeks alone; the other form writes all six fields, zeros included.
INSTANTIATE_TEST_SUITE_P(Valid, DurationParseTest,
                         ::testing::Values(ParseCase{"P1Y2M3DT4H5M6S", 1, 2, 3, 4, 5, 6, 0, false, "P1Y2M3DT4H5M6S"},
                                           ParseCase{"P1D", 0, 0, 1, 0, 0, 0, 0, false, "P0Y0M1DT0H0M0S"},
                                           ParseCase{"+P1D", 0, 0, 1, 0, 0, 0, 0, false, "P0Y0M1DT0H0M0S"},
                                           ParseCase{"PT90M", 0, 0, 0, 1, 30, 0, 0, false, "P0Y0M0DT1H30M0S"},
                                           ParseCase{"P45D", 0, 1, 15, 0, 0, 0, 0, false, "P0Y1M15DT0H0M0S"},
                                           ParseCase{"P400D", 1, 1, 10, 0, 0, 0, 0, false, "P1Y1M10DT0H0M0S"},
                                           ParseCase{"PT3600S", 0, 0, 0, 1, 0, 0, 0, false, "P0Y0M0DT1H0M0S"},
                                           ParseCase{"-P2W", 0, 0, 0, 0, 0, 0, 2, true, "-P2W"},
                                           ParseCase{"-PT15M", 0, 0, 0, 0, 15, 0, 0, true, "-P0Y0M0DT0H15M0S"},
                                           ParseCase{"P", 0, 0, 0, 0, 0, 0, 0, false, "P0Y0M0DT0H0M0S"},
                                           ParseCase{"PT", 0, 0, 0, 0, 0, 0, 0, false, "P0Y0M0DT0H0M0S"},
                                           ParseCase{"P1DT", 0, 0, 1, 0, 0, 0, 0, false, "P0Y0M1DT0H0M0S"},
                                           ParseCase{"PYMD", 0, 0, 0, 0, 0, 0, 0, false, "P0Y0M0DT0H0M0S"}));

// Refused are designators out of order, on the wrong side of the T or in lower case, digits
// without a designator, weeks mixed with other fields, and a sign after the P. "PW" fails although
// "PYMD" passes: weeks need their digits.
TEST(DurationParseTest, InvalidTexts) {
  for (const char* text : {"P1D2M", "P1.5D", "P5", "P2W3D", "p1d", "1D", "", "-", "PW", "PT2W", "P1H", "PT1D",
                           "P1DT1H2X", "P-1D", "P1M2Y", "-p1D"}) {
    CalvixDuration d(UnicodeString(text, -1, US_INV));
    EXPECT_FALSE(d.isValid()) << text;
    // An invalid duration reads as -1 days, which a negative duration of one day would give as
    // well, so isValid is the test to rely on.
    EXPECT_EQ(d.getDays(), -1) << text;
    EXPECT_EQ(Utf8(d.toISOString()), "INVALID_DURATION") << text;
  }
}

TEST(DurationTest, ConstructorsAndForms) {
  CalvixDuration weeks(1, 2, 3, 4, 5, 6, 2, true);  // weeks above 0 choose the week form
  EXPECT_EQ(weeks.getWeeks(), -2);
  EXPECT_EQ(weeks.getDays(), 0);
  CalvixDuration fields(1, 2, 3, 4, 5, 6, 0, false);
  EXPECT_EQ(Utf8(fields.toISOString()), "P1Y2M3DT4H5M6S");
  struct {
    int field, value;
    const char* text;
  } oneCount[] = {{1, 2, "P2Y0M0DT0H0M0S"}, {2, 3, "P0Y3M0DT0H0M0S"},  {3, 4, "P4W"},
                  {6, 5, "P0Y0M5DT0H0M0S"}, {10, 6, "P0Y0M0DT6H0M0S"}, {12, 7, "P0Y0M0DT0H7M0S"},
                  {13, 9, "P0Y0M0DT0H0M0S"}};
  for (auto& c : oneCount) EXPECT_EQ(Utf8(CalvixDuration(c.field, c.value).toISOString()), c.text) << c.field;
  CalvixDuration zero;
  EXPECT_TRUE(zero.isZero());
  EXPECT_TRUE(zero.isValid());
  CalvixDuration spread(1, 2, 3, 0, 0, 0, 0, false);
  spread.spreadToDays();
  // Months count as 30 days: 1 year and 2 months are 14 months or 420 days, and the 3 days make
  // 423. The years are cleared, so nothing is counted twice.
  EXPECT_EQ(spread.getDays(), 3 + 14 * 30);
  EXPECT_EQ(spread.getYears(), 0);
}

// The object compared from is brought to normal form first, its argument is not, so swapping the
// two can change the answer: 90 minutes against 1 hour 30 gives 0, but 1 hour 30 against 90
// minutes does not.
TEST(DurationTest, CompareNormalisesOnlyItself) {
  CalvixDuration a(0, 0, 0, 0, 90, 0, 0, false);
  CalvixDuration b(0, 0, 0, 1, 30, 0, 0, false);
  EXPECT_EQ(a.compareTo(b), 0);
  CalvixDuration c(0, 0, 0, 1, 31, 0, 0, false);
  EXPECT_EQ(a.compareTo(c), -1);
  EXPECT_EQ(c.compareTo(a), 1);
  CalvixDuration neg(0, 0, 2, 0, 0, 0, 0, true);
  CalvixDuration pos(0, 0, 1, 0, 0, 0, 0, false);
  EXPECT_EQ(neg.compareTo(pos), -1);
  CalvixDuration unnormalised(0, 0, 0, 0, 90, 0, 0, false);
  EXPECT_NE(b.compareTo(unnormalised), 0);  // the argument stays as it is
  EXPECT_TRUE(a == b);
}

TEST(DurationTest, DisplayText) {
  struct {
    CalvixDuration d;
    const char* text;
  } cases[] = {{CalvixDuration(0, 0, 1, 1, 0, 0, 0, false), "1 day 1 hour "},
               {CalvixDuration(0, 0, 2, 0, 0, 0, 0, false), "2 days "},
               {CalvixDuration(0, 0, 0, 0, 0, 0, 1, false), "1 weeks"},
               {CalvixDuration(0, 0, 3, 0, 0, 0, 0, true), "-3 day "},
               {CalvixDuration(2, 1, 0, 0, 5, 1, 0, false), "2 years 1 month 5 minutes 1 second "},
               {CalvixDuration(), ""}};
  for (auto& c : cases) EXPECT_EQ(Utf8(c.d.toDisplayString()), c.text);
}

TEST(DurationTest, HugeCountsSaturate) {
  // Twenty nines exceed a 64-bit integer. The digits must not wrap round to a negative count; the
  // exact limit is left open, and only a valid, non-negative result is required.
  CalvixDuration d(UnicodeString(u"PT99999999999999999999S"));
  EXPECT_TRUE(d.isValid());
  EXPECT_GE(d.getYears(), 0);
}

}  // namespace
