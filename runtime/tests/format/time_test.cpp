// Time: GMT arithmetic against the C library over a wide range, local
// explode/implode across daylight-saving changes in two zones, and the
// runtime's own formatter against strftime in the C locale.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "runtime/rttime.h"

namespace {

// RtTime counts microseconds, so whole seconds are multiplied by this before they are passed to
// the runtime.
constexpr RtTime kSec = 1000000;

// Lets a test switch time zones and puts the old one back. TZ belongs to the whole process, so
// without TearDown a zone chosen by one test would affect later ones. A null saved_ means TZ was
// not set at all, which differs from an empty value and is restored with unsetenv.
class ZoneTest : public ::testing::Test {
 protected:
  void SetZone(const char* tz) {
    // The C library quietly falls back to UTC for a zone it cannot find, which would show up later
    // as puzzling hour differences. Checking the file first names the real cause.
    ASSERT_EQ(0, access((std::string("/usr/share/zoneinfo/") + tz).c_str(), R_OK))
        << "zone " << tz << " missing: install the tzdata package";
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ again by itself, so the change is made effective here.
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  void SetUp() override {
    const char* tz = getenv("TZ");
    // The text is copied because the pointer from getenv may become invalid once SetZone calls
    // setenv.
    if (tz) saved_ = std::make_unique<std::string>(tz);
  }
  std::unique_ptr<std::string> saved_;
};

// Builds a time from its calendar fields, with a full year and months counted from 0. Nothing is
// range-checked, so tests can pass day 32 or second -1 for the runtime to carry. Weekday and day
// of year stay 0 until PR_TimeNormalize fills them in.
RtExplodedTime Fields(int year, int mon, int mday, int hour, int min, int sec, int usec = 0, int isdst = -1) {
  RtExplodedTime et;
  memset(&et, 0, sizeof et);
  et.tm_year = static_cast<int16_t>(year);
  et.tm_mon = static_cast<int8_t>(mon);
  et.tm_mday = static_cast<int8_t>(mday);
  et.tm_hour = static_cast<int8_t>(hour);
  et.tm_min = static_cast<int8_t>(min);
  et.tm_sec = static_cast<int8_t>(sec);
  et.tm_usec = usec;
  et.tm_isdst = static_cast<int8_t>(isdst);
  return et;
}

void ExpectFields(const RtExplodedTime& et, int year, int mon, int mday, int hour, int min, int sec, int usec, int wday,
                  int yday) {
  EXPECT_EQ(year, et.tm_year);
  EXPECT_EQ(mon, et.tm_mon);
  EXPECT_EQ(mday, et.tm_mday);
  EXPECT_EQ(hour, et.tm_hour);
  EXPECT_EQ(min, et.tm_min);
  EXPECT_EQ(sec, et.tm_sec);
  EXPECT_EQ(usec, et.tm_usec);
  EXPECT_EQ(wday, et.tm_wday);
  EXPECT_EQ(yday, et.tm_yday);
}

TEST(TimeGMT, EpochAndJustBefore) {
  RtExplodedTime et;
  PR_TimeExplodeGMT(&et, 0);
  ExpectFields(et, 1970, 0, 1, 0, 0, 0, 0, 4, 0);
  // One microsecond before the epoch must round down to the previous second with 999999
  // microseconds, not toward zero.
  PR_TimeExplodeGMT(&et, -1);
  ExpectFields(et, 1969, 11, 31, 23, 59, 59, 999999, 3, 364);
  EXPECT_EQ(-1, PR_TimeImplodeGMT(&et, 0, 0));
}

TEST(TimeGMT, ImplodeWithOffsetsAndNormalize) {
  RtExplodedTime a = Fields(2000, 1, 29, 12, 0, 0), b = Fields(2000, 1, 29, 11, 0, 0);
  // Offsets are subtracted from the fields: 12:00 at one hour ahead is the same moment as 11:00 at
  // GMT.
  EXPECT_EQ(PR_TimeImplodeGMT(&b, 0, 0), PR_TimeImplodeGMT(&a, 1, 0));
  RtExplodedTime c = Fields(2000, 1, 29, 5, 0, 0);
  // An offset of -30 minutes makes the result 30 minutes later, so adding five more hours equals
  // adding 5:30 to the plain value.
  EXPECT_EQ(PR_TimeImplodeGMT(&c, 0, 0) + (5 * 3600 + 30 * 60) * kSec, PR_TimeImplodeGMT(&c, 0, -30) + 5 * 3600 * kSec);

  const struct {
    RtExplodedTime in;
    int h, m;
    int year, mon, mday, hour, min, sec, wday, yday;
  } cases[] = {
      {Fields(1999, 12, 32, 0, 0, 0), 0, 0, 2000, 1, 1, 0, 0, 0, 2, 31},    // month 12 day 32
      {Fields(2000, 0, 1, 0, 0, 0), 1, 0, 1999, 11, 31, 23, 0, 0, 5, 364},  // across the year back
      {Fields(2000, 2, 0, 12, 0, 0), 0, 0, 2000, 1, 29, 12, 0, 0, 2, 59},   // day 0: leap February
      {Fields(2100, 2, 0, 0, 0, 0), 0, 0, 2100, 1, 28, 0, 0, 0, 0, 58},     // 2100 is not leap
      {Fields(2024, 5, 15, 0, 0, -1), 0, 0, 2024, 5, 14, 23, 59, 59, 5, 165},
      {Fields(2024, 5, 15, 23, 59, 60), 0, -1, 2024, 5, 16, 0, 1, 0, 0, 167},
  };
  for (const auto& c : cases) {
    RtExplodedTime et = c.in;
    // Normalizing works in place, hence the copy. In the last row second 60 carries 23:59 to
    // midnight on the 16th, and the offset of -1 minute then gives 00:01.
    PR_TimeNormalize(&et, c.h, c.m);
    SCOPED_TRACE(testing::Message() << c.in.tm_year << "-" << int(c.in.tm_mon) << "-" << int(c.in.tm_mday));
    ExpectFields(et, c.year, c.mon, c.mday, c.hour, c.min, c.sec, 0, c.wday, c.yday);
  }
}

// Every field of every exploded time from year 1000 to 9999 matches the C
// library's gmtime_r, and implodes back to the same time.
TEST(TimeGMT, AgreesWithCLibraryOverCenturies) {
  // The fixed seed repeats the same times on each run, so a failure can be reproduced from the
  // printed seconds.
  std::mt19937_64 rng(42);
  const int64_t lo = -30610224000LL, hi = 253402300799LL;  // 1000-01-01 .. 9999-12-31
  for (int i = 0; i < 200000; ++i) {
    int64_t secs = lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo));
    RtTime t = secs * kSec + static_cast<RtTime>(rng() % kSec);
    RtExplodedTime et;
    PR_TimeExplodeGMT(&et, t);
    time_t tt = secs;
    struct tm tm;
    ASSERT_NE(nullptr, rt_gmtime_r(&tt, &tm));
    // The C library counts years from 1900 while tm_year here is the full year; months start at 0
    // in both.
    ASSERT_EQ(tm.tm_year + 1900, et.tm_year) << secs;
    ASSERT_EQ(tm.tm_mon, et.tm_mon) << secs;
    ASSERT_EQ(tm.tm_mday, et.tm_mday) << secs;
    ASSERT_EQ(tm.tm_hour, et.tm_hour) << secs;
    ASSERT_EQ(tm.tm_min, et.tm_min) << secs;
    ASSERT_EQ(tm.tm_sec, et.tm_sec) << secs;
    ASSERT_EQ(tm.tm_wday, et.tm_wday) << secs;
    ASSERT_EQ(tm.tm_yday, et.tm_yday) << secs;
    // Imploding also covers the microseconds, which struct tm cannot hold and the checks above
    // leave out.
    ASSERT_EQ(t, PR_TimeImplodeGMT(&et, 0, 0));
  }
}

TEST(TimeNow, UnitsAgree) {
  struct timeval before;
  gettimeofday(&before, nullptr);
  RtTime now = PR_TimeNow();
  EXPECT_LE(static_cast<RtTime>(before.tv_sec) * kSec + before.tv_usec, now);
  // The copy is normally read after now, so the difference is zero or negative; a result of 1 or
  // more would mean the two clocks disagree.
  EXPECT_LT(now - PR_TimeNowCopy(), 1);
  EXPECT_NEAR(static_cast<double>(now / 1000), static_cast<double>(PR_TimeNowMillis()), 2000);
  EXPECT_NEAR(static_cast<double>(now / kSec), static_cast<double>(PR_TimeNowSeconds()), 2);
  // Despite its name the value is not moved by the zone: it must lie within two seconds of now.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(PR_TimeNowLocal()), 2e6);
}

using TimeLocal = ZoneTest;

struct DstCase {
  const char* zone;
  int64_t utc;  // seconds
  int year, mon, mday, hour, min, isdst;
};

TEST_F(TimeLocal, ExplodeAcrossDaylightSavingChanges) {
  const DstCase cases[] = {
      // New York springs forward at 2026-03-08 07:00 UTC and falls back at
      // 2026-11-01 06:00 UTC.
      {"America/New_York", 1772953199, 2026, 2, 8, 1, 59, 0},
      {"America/New_York", 1772953200, 2026, 2, 8, 3, 0, 1},
      {"America/New_York", 1793512799, 2026, 10, 1, 1, 59, 1},
      {"America/New_York", 1793512800, 2026, 10, 1, 1, 0, 0},
      // Berlin: 2026-03-29 01:00 UTC and 2026-10-25 01:00 UTC.
      {"Europe/Berlin", 1774745999, 2026, 2, 29, 1, 59, 0},
      {"Europe/Berlin", 1774746000, 2026, 2, 29, 3, 0, 1},
      {"Europe/Berlin", 1792889999, 2026, 9, 25, 2, 59, 1},
      {"Europe/Berlin", 1792890000, 2026, 9, 25, 2, 0, 0},
  };
  // Rows come in pairs, one second apart, on either side of a change. In New York 1793512799 is
  // 01:59 with the flag at 1, and the next second is 01:00 with the flag at 0.
  for (const DstCase& c : cases) {
    SetZone(c.zone);
    RtExplodedTime et;
    // The extra 250 microseconds show that the fraction survives both directions.
    PR_TimeExplode(&et, c.utc * kSec + 250);
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.utc);
    EXPECT_EQ(c.year, et.tm_year);
    EXPECT_EQ(c.mon, et.tm_mon);
    EXPECT_EQ(c.mday, et.tm_mday);
    EXPECT_EQ(c.hour, et.tm_hour);
    EXPECT_EQ(c.min, et.tm_min);
    EXPECT_EQ(c.isdst, et.tm_isdst);
    EXPECT_EQ(250, et.tm_usec);
    // The flag picks the right one of the two 01:xx hours after falling back.
    EXPECT_EQ(c.utc * kSec + 250, PR_TimeImplode(&et));
  }
}

TEST_F(TimeLocal, RoundTripsAndShiftToGMT) {
  std::mt19937_64 rng(3);
  for (const char* zone : {"America/New_York", "Europe/Berlin", "UTC"}) {
    SetZone(zone);
    for (int i = 0; i < 20000; ++i) {
      // 1950 .. 2037, with microseconds; times before 1970 too.
      RtTime t = (-631152000LL + static_cast<int64_t>(rng() % 2777000000ULL)) * kSec +
                 static_cast<RtTime>(rng() % kSec) - (i % 2 ? 0 : kSec);
      RtExplodedTime et;
      PR_TimeExplode(&et, t);
      // Times before 1970 are negative, yet their microseconds must still count upward from 0
      // within the second.
      ASSERT_GE(et.tm_usec, 0);
      ASSERT_LT(et.tm_usec, 1000000);
      // This holds even in the hour repeated each autumn, because PR_TimeExplode records the
      // daylight-saving flag that PR_TimeImplode uses to choose between the two readings.
      ASSERT_EQ(t, PR_TimeImplode(&et)) << zone << " " << t;
    }
  }
  SetZone("America/New_York");
  RtTime winter = 1767268800LL * kSec;  // 2026-01-01 12:00 UTC
  RtTime summer = 1782907200LL * kSec;  // 2026-07-01 12:00 UTC
  // The value is taken as a local clock reading, using the offset in force on that date: 12:00 in
  // New York becomes 17:00 GMT in winter and 16:00 in summer.
  EXPECT_EQ(winter + 5 * 3600 * kSec, PR_TimeShiftToGMT(winter));
  EXPECT_EQ(summer + 4 * 3600 * kSec, PR_TimeShiftToGMT(summer));
  SetZone("Europe/Berlin");
  EXPECT_EQ(winter - 3600 * kSec, PR_TimeShiftToGMT(winter));
  EXPECT_EQ(summer - 2 * 3600 * kSec, PR_TimeShiftToGMT(summer));
}

// A zero length becomes "<0>", so a failed call stands out from real text in a comparison. The
// size includes the terminator.
std::string Format(const char* fmt, const RtExplodedTime& et, size_t size = 128) {
  std::string buf(size, '\0');
  size_t n = PR_TimeFormat(buf.data(), size, fmt, &et);
  if (n == 0) return "<0>";
  return buf.substr(0, n);
}

TEST(TimeFormat, Conversions) {
  RtExplodedTime et;
  PR_TimeExplodeGMT(&et, 0);
  // Only the minute changes, so the weekday and day of year from the explode stay right. Hour 0
  // must print as 12 with %I.
  et.tm_min = 5;  // 1970-01-01 00:05
  const struct {
    const char* fmt;
    const char* want;
  } cases[] = {
      {"%I:%M %p", "12:05 AM"},
      {"%j", "001"},
      {"%q%", "%q%"},
      {"100%%", "100%"},
      {"%c", "Thu Jan 01 00:05:00 1970"},
      {"%x %X", "01/01/70 00:05:00"},
      {"%A %B %a %b %w %y %Y", "Thursday January Thu Jan 4 70 1970"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Format(c.fmt, et)) << c.fmt;
  // "1970" needs four characters and a terminator, so size 3 fails and size 5 is exactly enough.
  EXPECT_EQ("<0>", Format("%Y", et, 3));
  EXPECT_EQ("1970", Format("%Y", et, 5));
  char small[6];
  // Overflow returns 0, but the buffer still holds the terminated part that fitted: five
  // characters in six bytes.
  EXPECT_EQ(0u, PR_TimeFormat(small, sizeof small, "abcdefgh", &et));
  EXPECT_STREQ("abcde", small);
}

TEST(TimeFormat, WeekNumbers) {
  const struct {
    int year, mday;
    const char *U, *W;
  } cases[] = {
      {2023, 1, "01", "00"},                                                // January 1 is a Sunday
      {2023, 2, "01", "01"}, {2023, 8, "02", "01"}, {2025, 1, "00", "00"},  // January 1 is a Wednesday
      {2025, 5, "01", "00"}, {2025, 6, "01", "01"},
  };
  for (const auto& c : cases) {
    RtExplodedTime et = Fields(c.year, 0, c.mday, 12, 0, 0);
    // Week numbers derive from the weekday and day of year, which Fields leaves at 0. %U counts
    // weeks from the first Sunday and %W from the first Monday, with earlier days in week 00.
    PR_TimeNormalize(&et, 0, 0);
    EXPECT_EQ(c.U, Format("%U", et)) << c.year << "-01-" << c.mday;
    EXPECT_EQ(c.W, Format("%W", et)) << c.year << "-01-" << c.mday;
  }
}

// The conversion set against strftime in the C locale (%c differs on
// purpose: the day of month is zero-padded, not space-padded).
TEST_F(ZoneTest, FormatMatchesStrftime) {
  SetZone("Europe/Berlin");
  // strftime takes its day and month names from the locale, so it is pinned to C before comparing.
  setlocale(LC_TIME, "C");
  std::mt19937_64 rng(11);
  const char* fmt = "%a %A %b %B %d %H %I %j %m %M %S %p %U %W %w %x %X %y %Y %Z %%";
  for (int i = 0; i < 5000; ++i) {
    time_t tt = static_cast<time_t>(rng() % 4000000000ULL);
    RtExplodedTime et;
    PR_TimeExplode(&et, static_cast<RtTime>(tt) * kSec);
    struct tm tm;
    rt_localtime_r(&tt, &tm);
    char want[256];
    strftime(want, sizeof want, fmt, &tm);
    ASSERT_EQ(want, Format(fmt, et, 256)) << tt;
    char lib[64];
    ASSERT_NE(0u, PR_TimeStrftime(lib, sizeof lib, "%Y-%m-%d %H:%M:%S %Z", &et));
    strftime(want, sizeof want, "%Y-%m-%d %H:%M:%S %Z", &tm);
    ASSERT_STREQ(want, lib);
  }
}

}  // namespace
