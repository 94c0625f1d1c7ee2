// Time: RtTime is signed 64-bit microseconds since 1970-01-01 00:00:00 UTC.
// Local conversions go through the C library's zone rules; the GMT pair works
// in UTC with explicit zone offsets and needs no zone at all (certificate
// times). PR_TimeFormat is the runtime's own English strftime subset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

typedef int64_t RtTime;

struct RtExplodedTime {
  int32_t tm_usec;  // 0..999999
  int8_t tm_sec;    // 0..61
  int8_t tm_min;    // 0..59
  int8_t tm_hour;   // 0..23
  int8_t tm_mday;   // 1..31
  int8_t tm_mon;    // 0..11
  int8_t tm_wday;   // 0..6, Sunday 0
  int16_t tm_year;  // full year
  int16_t tm_yday;  // 0..365
  int8_t tm_isdst;  // the C library's flag: > 0, 0, or < 0 unknown
};

RtTime PR_TimeNow(void);
RtTime PR_TimeNowCopy(void);
int64_t PR_TimeNowMillis(void);
int64_t PR_TimeNowSeconds(void);
RtTime PR_TimeNowLocal(void);

void PR_TimeExplode(RtExplodedTime* out, RtTime t);
RtTime PR_TimeImplode(const RtExplodedTime* et);
RtTime PR_TimeShiftToGMT(RtTime t);

// UTC arithmetic on the proleptic Gregorian calendar.
void PR_TimeExplodeGMT(RtExplodedTime* out, RtTime t);
// Fields given in a zone hours:minutes east of UTC.
RtTime PR_TimeImplodeGMT(const RtExplodedTime* et, int hoursOffset, int minutesOffset);
// Subtracts the offsets and carries out-of-range fields; recomputes the day
// of year and weekday.
void PR_TimeNormalize(RtExplodedTime* et, int hoursOffset, int minutesOffset);

// Returns the length, or 0 when the text does not fit (buf then holds a
// terminated prefix).
size_t PR_TimeFormat(char* buf, size_t size, const char* fmt, const RtExplodedTime* et);
// The C library's strftime on the fields; "can't get timezone" and 0 when
// the zone cannot be had.
size_t PR_TimeStrftime(char* buf, size_t size, const char* fmt, const RtExplodedTime* et);

// The C library's record of the fields, with no zone filled in.
struct tm PR_TimeToTm(const RtExplodedTime* et);

// Copy the whole broken-down result into the caller's record (re-entrant).
struct tm* rt_gmtime_r(const time_t* t, struct tm* out);
struct tm* rt_localtime_r(const time_t* t, struct tm* out);

// Names some subsystems use for the same calls.
inline size_t PR_FormatTime(char* buf, size_t size, const char* fmt, const RtExplodedTime* et) {
  return PR_TimeStrftime(buf, size, fmt, et);
}
inline void PR_ImplodeTime(RtTime* out, const RtExplodedTime* et) { *out = PR_TimeImplode(et); }
inline void PR_TimeExplodeUTC(RtExplodedTime* out, RtTime t) { PR_TimeExplodeGMT(out, t); }
inline RtTime PR_TimeCurrent(void) { return PR_TimeNowLocal(); }
