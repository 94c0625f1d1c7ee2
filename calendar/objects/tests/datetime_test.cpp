// Date-times in UTC (the test environment's default zone): parsing, fields,
// calendar moves, differences and formatting.
#include <gtest/gtest.h>

#include <string>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/services/util/calvixstring.h"

namespace {

using icu::UnicodeString;

std::string Utf8(const UnicodeString& s) {
  std::string out;
  return s.toUTF8String(out);
}

// The length -1 means the text ends at its null character. US_INV converts without a codepage,
// which is enough for the plain ASCII used here.
UnicodeString U(const char* s) { return UnicodeString(s, -1, US_INV); }

TEST(DateTimeParseTest, ValidAndInvalidTexts) {
  struct {
    const char* text;
    const char* utc;  // toISOStringUTC, or null when invalid
  } cases[] = {
      {"20000229T120000Z", "20000229T120000Z"},
      {"20000101", "20000101T000000Z"},
      {"19500101T000000", "19700101T000000Z"},  // no value before 1970
      {"20041231T235959", "20041231T235959Z"},
      {"20010229T120000Z", nullptr},
      {"20000101T120000z", nullptr},
      {"20000101X120000", nullptr},
      {"20000101T12000", nullptr},  // 14 characters
      {"20001301", nullptr},
      {"20000431", nullptr},
      {"20000101T240000", nullptr},
      {"20000101T126000", nullptr},
      {"2000010a", nullptr},
      {"+2000101", nullptr},
      {"20000101T120000ZZ", nullptr},
      {"", nullptr},
  };
  // The rejected texts show how strict parsing is: a lower-case z, a wrong length, a sign, 29
  // February in a common year, 31 April, hour 24 and minute 60 all fail. Nothing is rolled over
  // into the next day or month.
  for (auto& c : cases) {
    // With no zone given, a text without Z is read in the default zone, which is UTC here.
    CalvixDateTime d(U(c.text), nullptr);
    if (c.utc) {
      EXPECT_TRUE(d.isValid()) << c.text;
      EXPECT_EQ(Utf8(d.toISOStringUTC()), c.utc) << c.text;
    } else {
      EXPECT_EQ(d.getTime(), -1) << c.text;
    }
  }
  EXPECT_TRUE(CalvixDateTime::isDateTimeText(U("20000101T000000")));
  EXPECT_FALSE(CalvixDateTime::isDateTimeText(U("20000101")));
  EXPECT_TRUE(CalvixDateTime::isDateText(U("20000101")));
  EXPECT_FALSE(CalvixDateTime::isDateText(U("20000101T000000Z")));
}

TEST(DateTimeParseTest, ZoneOfTheText) {
  icu::TimeZone* tokyo = icu::TimeZone::createTimeZone(UnicodeString(u"Asia/Tokyo"));
  CalvixDateTime local(U("20000101T090000"), tokyo);
  // Tokyo is nine hours ahead of UTC, so 09:00 there is midnight UTC.
  EXPECT_EQ(Utf8(local.toISOStringUTC()), "20000101T000000Z");
  EXPECT_EQ(Utf8(local.toISOString(tokyo)), "20000101T090000");
  CalvixDateTime utc(U("20000101T090000Z"), tokyo);  // "Z" wins over the zone given
  EXPECT_EQ(Utf8(utc.toISOStringUTC()), "20000101T090000Z");
  EXPECT_EQ(local.hourOfDay(tokyo), 9);
  EXPECT_EQ(local.hourOfDay(CalvixDateTime::defaultZone()), 0);
  EXPECT_EQ(local.hourOfDay(nullptr), -1);  // a field read needs a zone
  // createTimeZone hands over ownership, so the caller deletes the zone once nothing uses it any
  // more.
  delete tokyo;
}

TEST(DateTimeTest, InvalidValueFormatsAsTheLastSecondOf1969) {
  // A negative time becomes -1, the one invalid value. Formatting does not refuse it: one
  // millisecond before the epoch prints as 23:59:59, so callers have to ask isValid first.
  CalvixDateTime bad(-5.0);
  EXPECT_EQ(bad.getTime(), -1);
  EXPECT_FALSE(bad.isValid());
  EXPECT_EQ(Utf8(bad.toISOStringUTC()), "19691231T235959Z");
}

TEST(DateTimeTest, PartsConstructorsStartFromACleanCalendar) {
  CalvixDateTime noisy(U("20000101T123456Z"), nullptr);  // leaves seconds in the shared calendar
  // Months count from 0 in these constructors, so 1 is February, and 2004 has a 29th.
  CalvixDateTime d(2004, 1, 29, 10, 30);
  EXPECT_EQ(Utf8(d.toISOStringUTC()), "20040229T103000Z");
  CalvixDateTime day(2004, 1, 29);
  EXPECT_EQ(Utf8(day.toISOStringUTC()), "20040229T000000Z");
  EXPECT_EQ(static_cast<long long>(day.getTime()) % 1000, 0);
  CalvixDateTime full(2004, 1, 29, 10, 30, 15);
  EXPECT_EQ(Utf8(full.timeStringUTC()), "103015");
  EXPECT_EQ(Utf8(full.dateString()), "20040229");
  // The current time is cut to whole seconds, like the values built from parts.
  CalvixDateTime now;
  EXPECT_EQ(static_cast<long long>(now.getTime()) % 1000, 0);
  EXPECT_GT(now.year(CalvixDateTime::defaultZone()), 2020);
}

TEST(DateTimeTest, CalendarAwareMoves) {
  CalvixDateTime d(2000, 0, 31);
  // 31 January plus one month has no 31st to land on and is pinned to 29 February.
  d.addField(CalvixDateTime::kMonth, 1);
  EXPECT_EQ(Utf8(d.dateString()), "20000229");
  CalvixDateTime e(2000, 0, 31);
  e.nextMonth();
  EXPECT_EQ(Utf8(e.dateString()), "20000229");
  // The earlier 31st is not remembered: two months on from 29 February is 29 April.
  e.nextMonths(2);
  EXPECT_EQ(Utf8(e.dateString()), "20000429");

  CalvixDateTime m(2004, 1, 10, 8, 0);
  // Only the day moves; the time 08:00 stays.
  m.moveToEndOfMonth();
  EXPECT_EQ(Utf8(m.toISOStringUTC()), "20040229T080000Z");
  m.moveToEndOfYear();
  EXPECT_EQ(Utf8(m.dateString()), "20041231");

  for (int month = 0; month < 12; month += 5) {
    CalvixDateTime w(2004, month, 15);
    // The week is counted within the year, whatever month the date is in. 1 January 2004 is a
    // Thursday, so week 1 starts on Monday 29 December 2003. A week of -1 means the last one,
    // which starts on 27 December 2004.
    w.moveToWeekNumber(1);
    EXPECT_EQ(Utf8(w.dateString()), "20031229") << month;
    CalvixDateTime last(2004, month, 15);
    last.moveToWeekNumber(-1);
    EXPECT_EQ(Utf8(last.dateString()), "20041227") << month;
  }
  CalvixDateTime ten(2004, 5, 1);
  // Nine weeks, or 63 days, after 29 December 2003 is 1 March 2004.
  ten.moveToWeekNumber(10);
  EXPECT_EQ(Utf8(ten.dateString()), "20040301");

  CalvixDateTime wed(2004, 0, 7);  // a Wednesday
  // Weekdays count from Sunday as 1, so 4 is Wednesday. With false the current day may match and
  // the date stays; with true it has to move on, to the 14th.
  wed.moveToWeekday(4, 1, false);
  EXPECT_EQ(Utf8(wed.dateString()), "20040107");
  wed.moveToWeekday(4, 1, true);
  EXPECT_EQ(Utf8(wed.dateString()), "20040114");
  wed.moveToWeekday(2, -1, false);
  EXPECT_EQ(Utf8(wed.dateString()), "20040112");
  EXPECT_EQ(wed.backToWeekday(6), 3);  // back to Friday the 9th
  // 9 is no weekday number, so the result is 0 and the date does not move.
  EXPECT_EQ(wed.backToWeekday(9), 0);
  EXPECT_EQ(Utf8(wed.dateString()), "20040109");

  CalvixDateTime p(2004, 2, 31);
  // The months are taken one at a time: 31 March goes to 29 February and then to 29 January. A
  // single step of two months would have kept the 31st.
  p.prevMonths(2);
  EXPECT_EQ(Utf8(p.dateString()), "20040129");
  // The order is day, month, year, with the month counted from 0, so 6 is July.
  p.setDate(15, 6, 2010);
  EXPECT_EQ(Utf8(p.dateString()), "20100715");
  p.setDayOfMonth(3);
  EXPECT_EQ(Utf8(p.dateString()), "20100703");
  p.clear();
  // A cleared value is the epoch, 0, which is not the invalid -1.
  EXPECT_EQ(p.getTime(), 0);
}

TEST(DateTimeTest, DifferenceAndDurationsBack) {
  CalvixDateTime from(2001, 0, 31, 10, 0);
  CalvixDateTime to(2001, 2, 1, 9, 0);
  // One month from 31 January 10:00 is pinned to 28 February 10:00, and 23 hours remain until 1
  // March 09:00.
  CalvixDuration d = from.difference(to);
  EXPECT_EQ(d.getYears(), 0);
  EXPECT_EQ(d.getMonths(), 1);
  EXPECT_EQ(d.getDays(), 0);
  EXPECT_EQ(d.getHours(), 23);
  EXPECT_EQ(d.getMinutes(), 0);
  CalvixDateTime back = from;
  back.add(d);
  EXPECT_EQ(back, to);
  // Subtracting takes the month off before the hours: 1 March 09:00 goes to 1 February 09:00, and
  // 23 hours less is 31 January 10:00. Taking the hours first would end on 28 January.
  back.subtract(d);
  EXPECT_EQ(Utf8(back.toISOStringUTC()), "20010131T100000Z");
  // A difference to an earlier time is invalid, not negative.
  EXPECT_FALSE(to.difference(from).isValid());

  CalvixDateTime start(2004, 0, 1);
  start.add(CalvixDuration(U("-P1W")));
  EXPECT_EQ(Utf8(start.dateString()), "20031225");
  // From 25 December 2003, the year and two months lead to 25 February 2005, the three days to the
  // 28th, and the time parts to 04:05:06.
  start.add(CalvixDuration(U("P1Y2M3DT4H5M6S")));
  EXPECT_EQ(Utf8(start.toISOStringUTC()), "20050228T040506Z");
}

TEST(DateTimeTest, ComparisonAndSorting) {
  CalvixDateTime a(2000, 0, 1), b(2000, 0, 2), c(2000, 0, 3);
  EXPECT_TRUE(a.isBefore(b));
  EXPECT_TRUE(c.isAfter(b));
  EXPECT_EQ(a.compareTo(a), 0);
  CalvixPtrArray array;
  array.add(&b);
  array.add(&c);
  array.add(&a);
  // The array holds pointers, so sorting reorders those and leaves the date-times in place. That
  // is why the checks compare addresses.
  array.sort(CalvixDateTime::CompareAscending);
  EXPECT_EQ(array[0], &a);
  EXPECT_EQ(array[2], &c);
  array.sort(CalvixDateTime::CompareDescending);
  EXPECT_EQ(array[0], &c);
  CalvixDateTime lateA(2000, 0, 1, 23, 59);
  EXPECT_TRUE(a.isSameDay(lateA, CalvixDateTime::defaultZone()));
  icu::TimeZone* tokyo = icu::TimeZone::createTimeZone(UnicodeString(u"Asia/Tokyo"));
  // In Tokyo the two times are 09:00 on the 1st and 08:59 on the 2nd.
  EXPECT_FALSE(a.isSameDay(lateA, tokyo));
  delete tokyo;
}

TEST(DateTimeTest, UtcOffsets) {
  struct {
    const char* text;
    bool ok;
    int hours, minutes;
  } cases[] = {{"-0530", true, -5, -30}, {"+0100", true, 1, 0}, {"+2359", true, 23, 59}, {"+2400", false, 0, 0},
               {"+0060", false, 0, 0},   {"0530", false, 0, 0}, {"+05300", false, 0, 0}, {"+05:3", false, 0, 0}};
  for (auto& c : cases) {
    // Starting from 99 proves that a successful parse writes both values. The sign applies to each
    // of them, so -0530 gives -5 and -30.
    int h = 99, m = 99;
    EXPECT_EQ(CalvixDateTime::parseUTCOffset(U(c.text), h, m), c.ok) << c.text;
    EXPECT_EQ(CalvixDateTime::isUTCOffsetText(U(c.text)), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(h, c.hours) << c.text;
      EXPECT_EQ(m, c.minutes) << c.text;
    }
  }
}

TEST(DateTimeTest, FormattingHelpers) {
  UnicodeString out(u"old");
  // The old content of the buffer is replaced, not added to. The month counts from 1 here, unlike
  // in the constructors.
  EXPECT_EQ(Utf8(CalvixDateTime::formatBasic(2004, 2, 9, 7, 5, 3, out)), "20040209T070503");
  EXPECT_EQ(CalvixDateTime::daysInMonth(2, 2000), 29);
  // 1900 is divisible by 100 but not by 400, so it is no leap year, while 2000 is.
  EXPECT_EQ(CalvixDateTime::daysInMonth(2, 1900), 28);
  EXPECT_EQ(CalvixDateTime::daysInMonth(2, 2004), 29);
  EXPECT_EQ(CalvixDateTime::daysInMonth(4, 2004), 30);
  // Weekday numbers wrap round within 1 to 7.
  EXPECT_EQ(CalvixDateTime::nextWeekdayNumber(7), 1);
  EXPECT_EQ(CalvixDateTime::prevWeekdayNumber(1), 7);
  EXPECT_EQ(CalvixDateTime::nextWeekdayNumber(3), 4);
  CalvixDateTime d(2004, 1, 29, 15, 4);
  EXPECT_EQ(Utf8(d.toString()), "Feb 29, 2004 3:04 PM UTC");
  EXPECT_EQ(Utf8(d.format(U("EEE yyyy-MM-dd"))), "Sun 2004-02-29");
  EXPECT_EQ(Utf8(d.format(U("EEEE"), icu::Locale("de_DE"), CalvixDateTime::defaultZone())), "Sonntag");
}

}  // namespace
