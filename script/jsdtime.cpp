// Engine time support (see jsdtime.h).
#include "script/jsdtime.h"

#include <ctime>
#include <sys/time.h>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysYear0To1970 = 719528;
constexpr int64_t kLastRuleSecond = 2145859200;  // 2037-12-31 00:00:00 UTC

inline int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

}  // namespace

int64_t js_TimeNow() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int32_t js_TimeStandardOffset() {
  struct tm t = {};
  t.tm_mday = 2;
  t.tm_year = 70;
  t.tm_isdst = 0;
  time_t s = mktime(&t);
  return int32_t(int64_t(s) - kSecondsPerDay);
}

int64_t js_TimeBaseOffset(int64_t addend) {
  return kDaysYear0To1970 * kSecondsPerDay * 1000000 - int64_t(js_TimeStandardOffset()) * 1000000 + addend;
}

void js_TimeBreakDown(int64_t s, ScriptTimeRecord* rec) {
  // Seconds from 0000-01-01 in local standard time.
  int64_t total = s + js_TimeBaseOffset(0) / 1000000;
  int64_t days = floorDiv(total, kSecondsPerDay);
  int64_t secs = total - days * kSecondsPerDay;
  int64_t y;
  int m, d;
  int64_t days1970 = days - kDaysYear0To1970;
  civilFromDays(days1970, &y, &m, &d);
  static const int kCumulative[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                         {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  rec->usec = 0;
  rec->sec = int8_t(secs % 60);
  rec->min = int8_t((secs / 60) % 60);
  rec->hour = int8_t(secs / 3600);
  rec->mday = int8_t(d);
  rec->mon = int8_t(m - 1);
  rec->wday = int8_t(((days1970 + 4) % 7 + 7) % 7);
  rec->year = int16_t(y);
  rec->yday = int16_t(kCumulative[leapYear(y)][m - 1] + d - 1);
  rec->isdst = 0;
}

int64_t js_TimeDaylightShift(int64_t usec) {
  int64_t s = usec / 1000000;
  if (s > kLastRuleSecond) s = kLastRuleSecond;
  if (s < 0) s = kSecondsPerDay;
  ScriptTimeRecord standard;
  js_TimeBreakDown(s, &standard);
  time_t local = time_t(s);
  struct tm actual;
  if (!localtime_r(&local, &actual)) return 0;
  int64_t d = int64_t(actual.tm_hour - standard.hour) * 3600 + int64_t(actual.tm_min - standard.min) * 60;
  // The two clocks may lie on different days.
  if (d < 0) d += kSecondsPerDay;
  return d * 1000000;
}

size_t js_TimeFormatC(char* buf, size_t size, const char* format, const ScriptTimeRecord* rec) {
  struct tm t = {};
  t.tm_sec = rec->sec;
  t.tm_min = rec->min;
  t.tm_hour = rec->hour;
  t.tm_mday = rec->mday;
  t.tm_mon = rec->mon;
  t.tm_wday = rec->wday;
  t.tm_year = rec->year - 1900;
  t.tm_yday = rec->yday;
  t.tm_isdst = rec->isdst;
  // %Z reads the zone name from the record; give it the C library's name
  // for the record's daylight flag.
  tzset();
  if (rec->isdst >= 0) t.tm_zone = tzname[rec->isdst > 0 ? 1 : 0];
  if (size == 0) return 0;
  return strftime(buf, size, format, &t);
}
