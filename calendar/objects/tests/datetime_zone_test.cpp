// Date-time texts are read without the shared formatter; what they read to
// must be what the formatter's strict parse gives, in zones with daylight
// saving too: skipped local times refused, repeated ones in one offset.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <cstdio>
#include <memory>
#include <random>

#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include "calendar/objects/calvixdatetime.h"

namespace {

using caltest::U;
using icu::UnicodeString;

// On failure ICU leaves the parse position at 0 and returns 0, which is also the true time of
// 1970-01-01T00:00:00Z. So the position decides, and a refused text becomes -1, the value an
// invalid CalvixDateTime has to give for the comparisons below to hold.
double FormatterParse(int y, int mo, int d, int h, int mi, int s, const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat f(UnicodeString(u"yyyy MM dd HH m s"), icu::Locale("en_US"), status);
  f.setLenient(false);
  f.setTimeZone(zone);
  char text[64];
  std::snprintf(text, sizeof text, "%d %d %.2d %d %d %d", y, mo, d, h, mi, s);
  icu::ParsePosition pos(0);
  UDate t = f.parse(UnicodeString(text, -1, US_INV), pos);
  return pos.getIndex() == 0 ? -1 : t;
}

TEST(DateTimeZoneTest, ComputedTimesMatchTheStrictFormatter) {
  std::vector<std::unique_ptr<icu::TimeZone>> zones;
  for (const char16_t* id : {u"America/New_York", u"Europe/London", u"Australia/Lord_Howe", u"Asia/Kolkata", u"UTC"})
    zones.emplace_back(icu::TimeZone::createTimeZone(UnicodeString(id)));
  UErrorCode status = U_ZERO_ERROR;
  // A rule-based zone five hours behind UTC. Months count from 0, so daylight time runs from the
  // first Sunday of April to the last Sunday of October, changing at 02:00; the two 1999 days
  // below are these changes.
  zones.emplace_back(new icu::SimpleTimeZone(-18000000, UnicodeString(u"Eastern"), 3, 1, 1, 7200000, 9, -1, 1, 7200000,
                                             3600000, status));
  ASSERT_TRUE(U_SUCCESS(status));
  // The fixed seed makes a failing random time come back on the next run.
  std::mt19937 rng(7);
  int checked = 0;
  for (const auto& zone : zones) {
    // Every quarter hour of the days around the changes, and random times.
    struct Day {
      int y, m, d;
    } days[] = {{2021, 3, 14}, {2021, 11, 7}, {2021, 3, 28}, {2021, 10, 31},
                {2021, 4, 4},  {2021, 10, 3}, {1999, 4, 4},  {1999, 10, 31}};
    // Quarter-hour steps also land inside Lord Howe's half-hour shift.
    for (const Day& day : days)
      for (int minutes = 0; minutes < 24 * 60; minutes += 15) {
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d00", day.y, day.m, day.d, minutes / 60, minutes % 60);
        CalvixDateTime ours(U(text), zone.get());
        EXPECT_EQ(ours.getTime(), FormatterParse(day.y, day.m, day.d, minutes / 60, minutes % 60, 0, *zone)) << text;
        ++checked;
      }
    for (int i = 0; i < 300; ++i) {
      // Days stop at 28 so that each drawn date exists in its month; only the zone can then make
      // the local time invalid.
      int y = 1970 + static_cast<int>(rng() % 130), mo = 1 + static_cast<int>(rng() % 12),
          d = 1 + static_cast<int>(rng() % 28), h = static_cast<int>(rng() % 24), mi = static_cast<int>(rng() % 60),
          s = static_cast<int>(rng() % 60);
      char text[32];
      std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", y, mo, d, h, mi, s);
      CalvixDateTime ours(U(text), zone.get());
      EXPECT_EQ(ours.getTime(), FormatterParse(y, mo, d, h, mi, s, *zone)) << text;
    }
  }
  // Six zones, eight days and 96 quarter hours make 4608 checks, so loops that did not run cannot
  // pass unnoticed.
  EXPECT_GT(checked, 1000);
  // The hour New York skips reads as no time.
  EXPECT_FALSE(CalvixDateTime(U("20210314T023000"), zones[0].get()).isValid());
  // 01:30 occurs twice on this day, at 05:30Z and 06:30Z; the later one, in standard time, is
  // expected.
  EXPECT_EQ(caltest::S(CalvixDateTime(U("20211107T013000"), zones[0].get()).toISOStringUTC()), "20211107T063000Z");
}

TEST(DateTimeZoneTest, UtcTextsWriteBackAsRead) {
  for (const char* text : {"19700101T000000Z", "20000229T235959Z", "21000301T120000Z", "99991231T235959Z"}) {
    CalvixDateTime d(U(text), nullptr);
    EXPECT_EQ(caltest::S(d.toISOStringUTC()), text);
  }
  // One millisecond before 1970 must round down to the previous second, not towards zero.
  EXPECT_EQ(caltest::S(CalvixDateTime(-1.0).toISOStringUTC()), "19691231T235959Z");
  // A year before 1970 is raised to 1970, while month and day stay.
  EXPECT_EQ(caltest::S(CalvixDateTime(U("19500101"), nullptr).toISOStringUTC()), "19700101T000000Z");
}

}  // namespace
