// Time. The local pair relies on the C library's zone rules (localtime_r,
// mktime); the GMT pair is plain calendar arithmetic so it gives the same
// answer under any TZ. Splitting a time into seconds and microseconds uses
// floor division everywhere, so times before 1970 keep 0..999999
// microseconds.
#include "runtime/rttime.h"

#include <sys/time.h>

#include <cstring>

#include "runtime/rtprintf.h"

namespace {

const char* const kDayShort[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kDayLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};

// The first index is IsLeap of the year, 0 or 1, here and in kLastDay.
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Day of year of each month's last day, counted from -1.
const int kLastDay[2][13] = {{-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
                             {-1, 30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365}};

inline bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// C++ division rounds toward zero; this rounds down when the signs differ and a remainder is left.
// FloorDiv(-1, 1000000) is -1, so one microsecond before 1970 splits into second -1 and
// microsecond 999999.
inline int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days from 1970-01-01 to January 1 of year y (proleptic Gregorian).
int64_t DaysToYear(int64_t y) {
  // Leap days are counted through the year before y, since the one in y comes after January 1. For
  // 1970 that is 492 - 19 + 4 = 477, which the constant cancels to give 0; for 1973 the result is
  // 1096, with 1972 as the leap year.
  int64_t p = y - 1;
  return 365 * (y - 1970) + (FloorDiv(p, 4) - FloorDiv(p, 100) + FloorDiv(p, 400)) - 477;
}

void SplitMicros(RtTime t, int64_t* secs, int32_t* usec) {
  *secs = FloorDiv(t, 1000000);
  *usec = static_cast<int32_t>(t - *secs * 1000000);
}

// struct tm counts years from 1900, whereas tm_year here is the full year. ToTm undoes the shift
// and drops the microseconds, which callers add back themselves.
void FromTm(RtExplodedTime* out, const struct tm& tm, int32_t usec) {
  out->tm_usec = usec;
  out->tm_sec = static_cast<int8_t>(tm.tm_sec);
  out->tm_min = static_cast<int8_t>(tm.tm_min);
  out->tm_hour = static_cast<int8_t>(tm.tm_hour);
  out->tm_mday = static_cast<int8_t>(tm.tm_mday);
  out->tm_mon = static_cast<int8_t>(tm.tm_mon);
  out->tm_wday = static_cast<int8_t>(tm.tm_wday);
  out->tm_year = static_cast<int16_t>(tm.tm_year + 1900);
  out->tm_yday = static_cast<int16_t>(tm.tm_yday);
  out->tm_isdst = static_cast<int8_t>(tm.tm_isdst);
}

struct tm ToTm(const RtExplodedTime* et) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  tm.tm_sec = et->tm_sec;
  tm.tm_min = et->tm_min;
  tm.tm_hour = et->tm_hour;
  tm.tm_mday = et->tm_mday;
  tm.tm_mon = et->tm_mon;
  tm.tm_year = et->tm_year - 1900;
  tm.tm_wday = et->tm_wday;
  tm.tm_yday = et->tm_yday;
  tm.tm_isdst = et->tm_isdst;
  return tm;
}

// Carries `v` into range [0, base) with floor semantics; returns the carry.
int64_t Carry(int64_t* v, int64_t base) {
  int64_t c = FloorDiv(*v, base);
  *v -= c * base;
  return c;
}

}  // namespace

struct tm PR_TimeToTm(const RtExplodedTime* et) {
  return ToTm(et);
}

struct tm* rt_gmtime_r(const time_t* t, struct tm* out) {
  return gmtime_r(t, out);
}
struct tm* rt_localtime_r(const time_t* t, struct tm* out) {
  return localtime_r(t, out);
}

RtTime PR_TimeNow(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<RtTime>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

RtTime PR_TimeNowCopy(void) { return PR_TimeNow(); }
int64_t PR_TimeNowMillis(void) { return PR_TimeNow() / 1000; }
int64_t PR_TimeNowSeconds(void) { return PR_TimeNow() / 1000000; }

RtTime PR_TimeNowLocal(void) {
  RtExplodedTime et;
  PR_TimeExplode(&et, PR_TimeNow());
  return PR_TimeImplode(&et);
}

// Falls back to GMT fields when the C library cannot convert the time, so `out` is filled in
// either way.
void PR_TimeExplode(RtExplodedTime* out, RtTime t) {
  int64_t secs;
  int32_t usec;
  SplitMicros(t, &secs, &usec);
  time_t tt = static_cast<time_t>(secs);
  struct tm tm;
  if (!rt_localtime_r(&tt, &tm)) {
    PR_TimeExplodeGMT(out, t);
    return;
  }
  FromTm(out, tm, usec);
}

// mktime changes its argument, so it works on a copy. The tm_isdst of the fields goes along and
// tells apart the two passes of an hour repeated when summer time ends.
RtTime PR_TimeImplode(const RtExplodedTime* et) {
  struct tm tm = ToTm(et);
  time_t t = mktime(&tm);
  return static_cast<RtTime>(t) * 1000000 + et->tm_usec;
}

// Reads the GMT fields of the moment as if they were local time, which moves t by the zone offset.
// In a zone two hours ahead of GMT, time 0 becomes -7200 seconds, whose local clock reads 00:00.
// The daylight flag is carried over so both conversions use the same offset.
RtTime PR_TimeShiftToGMT(RtTime t) {
  RtExplodedTime et;
  PR_TimeExplode(&et, t);
  struct tm tm = ToTm(&et);
  time_t t1 = mktime(&tm);
  struct tm g;
  if (!rt_gmtime_r(&t1, &g)) return t;
  g.tm_isdst = et.tm_isdst;
  time_t t2 = mktime(&g);
  return static_cast<RtTime>(t2) * 1000000 + et.tm_usec;
}

void PR_TimeExplodeGMT(RtExplodedTime* out, RtTime t) {
  int64_t secs;
  int32_t usec;
  SplitMicros(t, &secs, &usec);
  int64_t days = FloorDiv(secs, 86400);
  int64_t sod = secs - days * 86400;
  out->tm_usec = usec;
  // Day 0 was a Thursday, weekday 4. The second % 7 brings negative days into range: day -5 gives
  // -1, then 6, a Saturday.
  out->tm_wday = static_cast<int8_t>(((days + 4) % 7 + 7) % 7);
  out->tm_hour = static_cast<int8_t>(sod / 3600);
  out->tm_min = static_cast<int8_t>(sod / 60 % 60);
  out->tm_sec = static_cast<int8_t>(sod % 60);
  // Year: estimate from the mean year, then correct.
  int64_t y = 1970 + FloorDiv(days * 400, 146097);
  while (DaysToYear(y) > days) --y;
  while (DaysToYear(y + 1) <= days) ++y;
  int yday = static_cast<int>(days - DaysToYear(y));
  int leap = IsLeap(y);
  // Finds the month whose last day is not before yday. In a common year yday 59 is past 30 and 58
  // but not 89, so mon is 2 and the day is 59 - 58 = 1, March 1.
  int mon = 0;
  while (kLastDay[leap][mon + 1] < yday) ++mon;
  out->tm_year = static_cast<int16_t>(y);
  out->tm_yday = static_cast<int16_t>(yday);
  out->tm_mon = static_cast<int8_t>(mon);
  out->tm_mday = static_cast<int8_t>(yday - kLastDay[leap][mon]);
  out->tm_isdst = 0;
}

// Subtracts the offsets, so fields of a zone ahead of GMT take positive ones, then carries from
// the smallest unit up. 2024-03-01 00:30 with an offset of 2 hours gives hour 22 and day 0, which
// the second loop turns into February 29. Weekday and day of year are computed anew from the
// result; tm_isdst is not touched.
void PR_TimeNormalize(RtExplodedTime* et, int hoursOffset, int minutesOffset) {
  int64_t usec = et->tm_usec, sec = et->tm_sec, min = et->tm_min - minutesOffset, hour = et->tm_hour - hoursOffset,
          mday = et->tm_mday, mon = et->tm_mon, year = et->tm_year;
  sec += Carry(&usec, 1000000);
  min += Carry(&sec, 60);
  hour += Carry(&min, 60);
  mday += Carry(&hour, 24);
  // The month must be in 0..11 before the loops below, which use it as an index. Days come last
  // because the length of a month depends on month and year.
  year += Carry(&mon, 12);
  while (mday > kMonthDays[IsLeap(year)][mon]) {
    mday -= kMonthDays[IsLeap(year)][mon];
    if (++mon == 12) {
      mon = 0;
      ++year;
    }
  }
  while (mday <= 0) {
    if (--mon < 0) {
      mon = 11;
      --year;
    }
    mday += kMonthDays[IsLeap(year)][mon];
  }
  int yday = kLastDay[IsLeap(year)][mon] + static_cast<int>(mday);
  int64_t days = DaysToYear(year) + yday;
  et->tm_usec = static_cast<int32_t>(usec);
  et->tm_sec = static_cast<int8_t>(sec);
  et->tm_min = static_cast<int8_t>(min);
  et->tm_hour = static_cast<int8_t>(hour);
  et->tm_mday = static_cast<int8_t>(mday);
  et->tm_mon = static_cast<int8_t>(mon);
  et->tm_year = static_cast<int16_t>(year);
  et->tm_yday = static_cast<int16_t>(yday);
  et->tm_wday = static_cast<int8_t>(((days + 4) % 7 + 7) % 7);
}

// Normalizes a copy, so the caller's fields stay as given. With zero offsets it reverses
// PR_TimeExplodeGMT. January 2, 1970 00:00 with an offset of 1 hour becomes 23:00 on day 0, or
// 82800 seconds.
RtTime PR_TimeImplodeGMT(const RtExplodedTime* et, int hoursOffset, int minutesOffset) {
  RtExplodedTime c = *et;
  PR_TimeNormalize(&c, hoursOffset, minutesOffset);
  int64_t days = DaysToYear(c.tm_year) + c.tm_yday;
  return ((days * 86400 + c.tm_hour * 3600 + c.tm_min * 60 + c.tm_sec) * 1000000) + c.tm_usec;
}

size_t PR_TimeStrftime(char* buf, size_t size, const char* fmt, const RtExplodedTime* et) {
  struct tm tm = ToTm(et);
  // The zone of the moment the fields name; the current one when they name
  // none that mktime can place.
  struct tm probe = tm;
  // mktime may rewrite its fields, so it gets the probe, and the text is made from the caller's
  // own values. Just the zone name, offset and daylight flag come from the looked-up moment.
  time_t when = mktime(&probe);
  if (when == static_cast<time_t>(-1)) when = time(nullptr);
  struct tm zone;
  if (!rt_localtime_r(&when, &zone)) {
    if (size) PR_PrintfInto(buf, static_cast<int64_t>(size), "can't get timezone");
    return 0;
  }
  tm.tm_gmtoff = zone.tm_gmtoff;
  tm.tm_zone = zone.tm_zone;
  tm.tm_isdst = zone.tm_isdst;
  return strftime(buf, size, fmt, &tm);
}

// Returns the length without the terminator, or 0 when the text did not fit; the buffer then holds
// the part that did, terminated. A 4-digit %Y needs size 5: with size 4 three digits are kept and
// the result is 0.
size_t PR_TimeFormat(char* buf, size_t size, const char* fmt, const RtExplodedTime* et) {
  if (!buf || size == 0) return 0;
  size_t used = 0;
  bool fits = true;
  auto put = [&](const char* s, size_t n) {
    if (!fits) return;
    // One byte is kept for the terminator, hence >=. Once a piece has been cut, later ones are
    // dropped, so the buffer holds a true prefix of the text.
    if (used + n >= size) {
      n = size - 1 - used;
      fits = false;
    }
    memcpy(buf + used, s, n);
    used += n;
  };
  char piece[40];
  for (const char* p = fmt; *p && fits; ++p) {
    if (*p != '%') {
      put(p, 1);
      continue;
    }
    char c = *++p;
    int n = -1;
    switch (c) {
      case 'a': n = PR_PrintfInto(piece, 40, "%s", kDayShort[et->tm_wday % 7]); break;
      case 'A': n = PR_PrintfInto(piece, 40, "%s", kDayLong[et->tm_wday % 7]); break;
      case 'b': n = PR_PrintfInto(piece, 40, "%s", kMonShort[et->tm_mon % 12]); break;
      case 'B': n = PR_PrintfInto(piece, 40, "%s", kMonLong[et->tm_mon % 12]); break;
      // Formats through a nested call, as %x and %X do. Their formats contain none of these three,
      // so the nesting stops at one level.
      case 'c': n = static_cast<int>(PR_TimeFormat(piece, 40, "%a %b %d %H:%M:%S %Y", et)); break;
      case 'd': n = PR_PrintfInto(piece, 40, "%.2d", et->tm_mday); break;
      case 'H': n = PR_PrintfInto(piece, 40, "%.2d", et->tm_hour); break;
      case 'I': n = PR_PrintfInto(piece, 40, "%.2d", et->tm_hour % 12 ? et->tm_hour % 12 : 12); break;
      case 'j': n = PR_PrintfInto(piece, 40, "%.3d", et->tm_yday + 1); break;
      case 'm': n = PR_PrintfInto(piece, 40, "%.2d", et->tm_mon + 1); break;
      case 'M': n = PR_PrintfInto(piece, 40, "%.2d", et->tm_min); break;
      case 'S': n = PR_PrintfInto(piece, 40, "%.2d", et->tm_sec); break;
      case 'p': n = PR_PrintfInto(piece, 40, "%s", et->tm_hour > 11 ? "PM" : "AM"); break;
      case 'U':
      case 'W': {
        // d is the number of days since the week began, on Sunday for %U and Monday for %W. If
        // January 1 is a Monday, %U gives (0 + 7 - 1) / 7 = 0, as the first Sunday is still to
        // come, and %W gives 7 / 7 = 1.
        int d = et->tm_wday - (c == 'W' ? 1 : 0);
        if (d < 0) d += 7;
        n = PR_PrintfInto(piece, 40, "%.2d", (et->tm_yday + 7 - d) / 7);
        break;
      }
      case 'w': n = PR_PrintfInto(piece, 40, "%d", et->tm_wday); break;
      case 'x': n = static_cast<int>(PR_TimeFormat(piece, 40, "%m/%d/%y", et)); break;
      case 'X': n = static_cast<int>(PR_TimeFormat(piece, 40, "%H:%M:%S", et)); break;
      // The second % 100 keeps years below 0 in range: -1 gives 99.
      case 'y': n = PR_PrintfInto(piece, 40, "%.2d", ((et->tm_year % 100) + 100) % 100); break;
      case 'Y': n = PR_PrintfInto(piece, 40, "%.4d", et->tm_year); break;
      case 'Z': n = static_cast<int>(PR_TimeStrftime(piece, 40, "%Z", et)); break;
      case '%': n = PR_PrintfInto(piece, 40, "%%"); break;
      case 0:
        put("%", 1);
        --p;  // the loop's ++p reaches the terminator
        continue;
      // An unknown letter is copied with its percent sign.
      default: {
        char two[2] = {'%', c};
        put(two, 2);
        continue;
      }
    }
    if (n > 0) put(piece, static_cast<size_t>(n));
  }
  buf[used] = 0;
  return fits ? used : 0;
}
