// Engine time support (see jsdtime.h), on the runtime's clock and calendar.
#include "script/jsdtime.h"

#include <ctime>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kDaysYear0To1970 = 719528;
constexpr int64_t kLastRuleSecond = 2145859200;  // 2037-12-31 00:00:00 UTC

}  // namespace

int64_t js_TimeNow() { return PR_TimeNow(); }

int32_t js_TimeStandardOffset() {
  // Local standard midnight of 1970-01-02, read as UTC seconds.
  RtExplodedTime et = {};
  et.tm_mday = 2;
  et.tm_year = 1970;
  et.tm_isdst = 0;
  return int32_t(PR_TimeImplode(&et) / kMicrosPerSecond - kSecondsPerDay);
}

int64_t js_TimeBaseOffset(int64_t addend) {
  return kDaysYear0To1970 * kSecondsPerDay * kMicrosPerSecond - int64_t(js_TimeStandardOffset()) * kMicrosPerSecond +
         addend;
}

void js_TimeBreakDown(int64_t s, ScriptTimeRecord* rec) {
  PR_TimeExplodeGMT(rec, (s - js_TimeStandardOffset()) * kMicrosPerSecond);
}

int64_t js_TimeDaylightShift(int64_t usec) {
  int64_t s = usec / kMicrosPerSecond;
  if (s > kLastRuleSecond) s = kLastRuleSecond;
  if (s < 0) s = kSecondsPerDay;
  ScriptTimeRecord standard, actual;
  js_TimeBreakDown(s, &standard);
  PR_TimeExplode(&actual, s * kMicrosPerSecond);
  int64_t d = int64_t(actual.tm_hour - standard.tm_hour) * 3600 + int64_t(actual.tm_min - standard.tm_min) * 60;
  // The two clocks may lie on different days.
  if (d < 0) d += kSecondsPerDay;
  return d * kMicrosPerSecond;
}

size_t js_TimeFormatC(char* buf, size_t size, const char* format, const ScriptTimeRecord* rec) {
  struct tm t = PR_TimeToTm(rec);
  // %Z reads the zone name from the record; give it the C library's name
  // for the record's daylight flag (not the zone of the moment, which after
  // 2037 the engine does not follow).
  tzset();
  if (rec->tm_isdst >= 0) t.tm_zone = tzname[rec->tm_isdst > 0 ? 1 : 0];
  if (size == 0) return 0;
  return strftime(buf, size, format, &t);
}
