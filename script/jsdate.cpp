// The Date class (see jsdate.h).
#include "script/jsdate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "script/jsclasstables.h"
#include "script/jscntxt.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsstr.h"

namespace {

// Keeps a date as a double of milliseconds since the start of 1970 UTC, NaN when invalid, in the
// object's private slot. Script methods fetch a pointer to it through js_DateValueOf; getters
// split it into fields, and field setters replace some fields, join them again and write the
// clipped result in place. Local variants add the cached zone offset and the daylight shift.
// dateText writes dates as text and js_ParseDateText reads them. js_SetUpDateClass works out the
// zone and defines the class; the C++ entries at the end share the same arithmetic.
constexpr double kMsPerDay = 86400000.0;
constexpr double kMsPerHour = 3600000.0;
constexpr double kMsPerMinute = 60000.0;
constexpr double kMsPerSecond = 1000.0;
// One hundred million days of 86400000 ms on either side of 1970; timeClip turns times beyond it
// into NaN.
constexpr double kMaxTime = 8.64e15;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Days before each month, for common years and then leap years: March starts after 59 or 60 days.
const int kCumulative[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Milliseconds to add to UTC for local standard time, so negative west of Greenwich: five hours
// behind is -18000000. Read it through localTZA, which computes it on first use.
double gLocalTZA = 0;
bool gZoneKnown = false;
uint32_t gZoneGeneration = 0;  // counts zone recomputations

double localTZA() {
  if (!gZoneKnown) js_DateRecomputeZone();
  return gLocalTZA;
}

// Remainder made non-negative.
inline double posMod(double a, double b) {
  // fmod keeps the sign of a, so times before 1970 would give negative fields. Here -1 modulo 7
  // becomes 6.
  double r = std::fmod(a, b);
  return r < 0 ? r + b : r;
}

// Floor, not truncation: one millisecond before 1970 is day -1, with 86399999 ms passed within it.
inline double day(double t) { return std::floor(t / kMsPerDay); }
inline double timeWithinDay(double t) { return posMod(t, kMsPerDay); }

inline double dayFromYear(double y) {
  // Days from the start of 1970 to the start of year y: 365 for each year, then the leap days
  // between. For 2000 that is 10950 + 7 - 0 + 0 = 10957.
  return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}
inline double timeFromYear(double y) { return dayFromYear(y) * kMsPerDay; }
inline bool leap(double y) {
  double a = posMod(y, 4), b = posMod(y, 100), c = posMod(y, 400);
  return a == 0 && (b != 0 || c == 0);
}

// The year of a time within the range Date values take (and a margin):
// days to a civil date in integers, exact; others by search.
double yearFromTime(double t) {
  if (std::isfinite(t) && std::fabs(t) <= 2 * kMaxTime) {
    // Moves day 0 to the first of March of year 0, so that a leap day falls at the end of a
    // counted year. For t = 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10; that is
    // 369 + 1600, plus 1 since January belongs to the next civil year: 1970.
    int64_t z = int64_t(std::floor(t / kMsPerDay)) + 719468;
    // Integer division truncates toward zero; the adjustment makes it round down for negative
    // days, so that doe stays within 0 to 146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    // The era's years begin in March.
    return double(yoe + era * 400 + (mp >= 10 ? 1 : 0));
  }
  // Years have 365 or 366 days, so dividing by each brackets the year. For negative times the two
  // bounds come out reversed, hence the swap, and a year of margin is added on both sides.
  double lo = 1970 + std::floor(t / kMsPerDay / 366);
  double hi = 1970 + std::floor(t / kMsPerDay / 365);
  if (lo > hi) std::swap(lo, hi);
  lo -= 1;
  hi += 1;
  // Invariant: timeFromYear(lo) <= t < timeFromYear(hi + 1).
  while (lo < hi) {
    // Rounds up, so that lo = mid always makes progress: with lo 5 and hi 6, mid is 6. Rounding
    // down would loop forever there.
    double mid = std::floor((lo + hi + 1) / 2);
    if (timeFromYear(mid) <= t) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Counted from 0 for the first of January, which is what kCumulative expects.
inline int dayWithinYear(double t, double year) { return int(day(t) - dayFromYear(year)); }

// Months run from 0. Day 59 of the year is in March (2) in a common year but still in February (1)
// in a leap year.
int monthFromTime(double t) {
  double y = yearFromTime(t);
  int d = dayWithinYear(t, y);
  const int* cum = kCumulative[leap(y)];
  int m = 0;
  while (m < 11 && d >= cum[m + 1]) ++m;
  return m;
}

int dateFromTime(double t) {
  double y = yearFromTime(t);
  int d = dayWithinYear(t, y);
  const int* cum = kCumulative[leap(y)];
  int m = 0;
  while (m < 11 && d >= cum[m + 1]) ++m;
  // Days of the month start at 1: day 59 gives 59 - 59 + 1 = 1 March in a common year and 59 - 31
  // + 1 = 29 February in a leap year.
  return d - cum[m] + 1;
}

// Day 0 was a Thursday, index 4 in kDayNames.
inline int weekDay(double t) { return int(posMod(day(t) + 4, 7)); }
inline int hourFromTime(double t) { return int(posMod(std::floor(t / kMsPerHour), 24)); }
inline int minFromTime(double t) { return int(posMod(std::floor(t / kMsPerMinute), 60)); }
inline int secFromTime(double t) { return int(posMod(std::floor(t / kMsPerSecond), 60)); }
inline int msFromTime(double t) { return int(posMod(t, kMsPerSecond)); }

double makeDay(double year, double month, double date) {
  // Months outside 0 to 11 carry into the year: month 14 of 1999 becomes March 2000, and month -1
  // becomes December of the year before. The year must be adjusted before the month is reduced.
  // The date may be out of range as well, since it is simply added as days.
  year += std::floor(month / 12);
  month = posMod(month, 12);
  return dayFromYear(year) + kCumulative[leap(year)][int(month)] + date - 1;
}

double makeDate(double year, double month, double date, double h, double min, double s, double ms) {
  // Fields are summed without range checks, so excess carries upward: hour 25 is one o'clock on
  // the next day.
  return makeDay(year, month, date) * kMsPerDay + ((h * 60 + min) * 60 + s) * 1000 + ms;
}

double daylightShift(double t) {
  // NaN must leave here, because its conversion to a 64-bit integer below is undefined.
  if (std::isnan(t)) return kNaN;
  double cut = std::trunc(t);
  // Beyond the 64-bit microsecond range the 2037 rules apply anyway.
  if (cut > 9.2e15) cut = 9.2e15;
  if (cut < -9.2e15) cut = -9.2e15;
  // The time library takes and returns microseconds. The limits above keep the product at 9.2e18,
  // just below the 64-bit maximum of about 9.22e18.
  return double(js_TimeDaylightShift(int64_t(cut) * 1000) / 1000);
}

inline double localTime(double t) { return t + localTZA() + daylightShift(t); }
// The daylight shift is looked up by UTC time, which is not known yet, so the standard offset is
// removed first to get a time to ask about.
inline double utcOf(double t) { return t - localTZA() - daylightShift(t - localTZA()); }

double timeClip(double t) {
  if (!std::isfinite(t) || std::fabs(t) > kMaxTime) return kNaN;
  // Adding 0.0 turns a negative zero into a plain one: -0.5 truncates to -0 and is returned as 0.
  return std::trunc(t) + 0.0;
}

bool numberArg(ScriptContext* cx, unsigned argc, ScriptValue* argv, unsigned i, double* dp) {
  // A missing argument counts as NaN, which makes the setters that use this invalidate the date.
  if (i >= argc) {
    *dp = kNaN;
    return true;
  }
  return js_ConvertToNumber(cx, argv[i], dp);
}

// Up to seven fields year … ms; false only on a conversion failure. *bad
// gets the first argument that is NaN or infinite.
bool readFields(ScriptContext* cx, unsigned argc, ScriptValue* argv, double fields[7], bool* invalid, double* bad) {
  *invalid = false;
  // The loop goes on after an invalid value, so the remaining arguments are still converted, with
  // whatever effects or failures that has. *bad is written only if one was invalid.
  for (unsigned i = 0; i < 7; ++i) {
    fields[i] = 0;
    if (i < argc) {
      double d;
      if (!js_ConvertToNumber(cx, argv[i], &d)) return false;
      if (!std::isfinite(d)) {
        if (!*invalid) *bad = d;
        *invalid = true;
      } else {
        fields[i] = std::trunc(d);
      }
    }
  }
  // Two-digit years mean the 1900s: 98 becomes 1998.
  if (fields[0] >= 0 && fields[0] <= 99) fields[0] += 1900;
  // A missing day was read as 0; any day below 1 becomes the first of the month.
  if (fields[2] < 1) fields[2] = 1;
  return true;
}

bool returnNumber(ScriptContext* cx, double d, ScriptValue* rval) { return js_MakeNumberValue(cx, d, rval); }

bool returnText(ScriptContext* cx, const char* text, ScriptValue* rval) {
  ScriptString* s = js_MakeStringFromBytes(cx, text, std::strlen(text), 0);
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

void breakDownFields(double t, ScriptTimeRecord* rec);

// The record of t without its daylight flag, the year brought into 16 bits.
void clampedRecord(double t, ScriptTimeRecord* rec, bool cycles) {
  breakDownFields(t, rec);
  // breakDownFields has already cut the year to 16 bits, so the full year is computed again. With
  // cycles, 40000 steps down through 37200 and 34400 to 31600.
  double y = yearFromTime(t);
  if (cycles) {
    // Whole 2800-year cycles keep weekdays and leap years in step.
    while (y > 32767) y -= 2800;
    while (y < -32768) y += 2800;
  } else {
    y = std::min(32767.0, std::max(-32768.0, y));
  }
  rec->tm_year = int16_t(y);
}

// Date texts written field by field, as their printf formats would write
// them, without a format's interpretation on every call; cut to the buffer.
class TextOut {
 public:
  // end_ is the last byte of the buffer, kept for the terminator, so longer text is cut and stays
  // terminated.
  TextOut(char* buf, size_t size) : p_(buf), end_(size ? buf + size - 1 : buf) {
    if (size) *p_ = 0;
  }
  void put(const char* text) {
    while (*text && p_ < end_) *p_++ = *text++;
    *p_ = 0;
  }
  // As %.Nd (with sign, %+.Nd).
  void digits(int v, int width, bool sign = false) {
    char text[16];
    int n = 0;
    // Negating as unsigned also works for the smallest int, whose negative does not fit an int.
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    // Digits are collected last first, then padding and sign, and copied out backwards: -5 with
    // width 4 gives "-0005". At most ten digits and a sign come from an int, so 16 characters are
    // enough for the widths used here.
    do text[n++] = char('0' + u % 10);
    while ((u /= 10) != 0);
    while (n < width) text[n++] = '0';
    if (v < 0) text[n++] = '-';
    else if (sign) text[n++] = '+';
    while (n && p_ < end_) *p_++ = text[--n];
    *p_ = 0;
  }

 private:
  char* p_;
  char* end_;
};

void dateText(double t, char* buf, size_t size) {
  if (std::isnan(t)) {
    std::snprintf(buf, size, "Invalid Date");
    return;
  }
  // The zone's shift and name for the last second shown: pages show the
  // same time again and again, and asking the C library reads the zone each
  // time. Exact, since the key is the second itself and the zone as last
  // recomputed.
  thread_local double lastSecond = kNaN, lastDst = 0;
  thread_local uint32_t lastZoneGeneration = 0;
  thread_local char lastZone[100];
  double second = std::floor(t / kMsPerSecond);
  double dst;
  const char* zone = lastZone;
  localTZA();  // the zone known, so its generation is current
  if (second == lastSecond && gZoneGeneration == lastZoneGeneration) {
    dst = lastDst;
  } else {
    dst = daylightShift(t);
    ScriptTimeRecord rec;
    clampedRecord(t, &rec, true);
    rec.tm_isdst = dst != 0;
    size_t n = js_TimeFormatC(lastZone, sizeof lastZone, "(%Z) ", &rec);
    // If the format fails or the zone has no name, the stored name is empty and the text simply
    // lacks that part.
    if (n == 0 || lastZone[0] != '(' || std::strncmp(lastZone, "()", 2) == 0) lastZone[0] = 0;
    // The keys are set after the name has been stored, and all of them together, so a later hit
    // finds a matching name and shift.
    lastSecond = second;
    lastZoneGeneration = gZoneGeneration;
    lastDst = dst;
  }
  double local = t + localTZA() + dst;
  double offset = std::floor((localTZA() + dst) / kMsPerMinute);
  int o = int(offset);
  // Turns minutes into hhmm digits: -330 gives -5 * 100 - 30 = -530, written "-0530". Division and
  // remainder both truncate toward zero, which keeps the sign consistent.
  int written = o / 60 * 100 + o % 60;
  // As "%s %s %.2d %.2d:%.2d:%.2d GMT%+.4d %s%.4d" would.
  TextOut out(buf, size);
  out.put(kDayNames[weekDay(local)]);
  out.put(" ");
  out.put(kMonthNames[monthFromTime(local)]);
  out.put(" ");
  out.digits(dateFromTime(local), 2);
  out.put(" ");
  out.digits(hourFromTime(local), 2);
  out.put(":");
  out.digits(minFromTime(local), 2);
  out.put(":");
  out.digits(secFromTime(local), 2);
  out.put(" GMT");
  out.digits(written, 4, true);
  out.put(" ");
  // The zone text brings its own trailing space, so the year follows directly whether or not there
  // is a name.
  out.put(zone);
  out.digits(int(yearFromTime(local)), 4);
}

double* valueOrNull(ScriptContext* cx, ScriptObject* obj, ScriptValue* argv) { return js_DateValueOf(cx, obj, argv); }

// Getters.
enum Field { F_YEAR, F_FULLYEAR, F_MONTH, F_DATE, F_DAY, F_HOURS, F_MINUTES, F_SECONDS, F_MS };

// Shared by the local and UTC getters. An invalid date gives NaN for each field, before the
// integer conversions that could not take it.
bool getField(ScriptContext* cx, ScriptObject* obj, ScriptValue* argv, ScriptValue* rval, Field f, bool local) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double t = *vp;
  if (std::isnan(t)) return returnNumber(cx, kNaN, rval);
  // Seconds and milliseconds are read from UTC even when local is set, which saves the zone
  // lookup.
  if (local && f != F_SECONDS && f != F_MS) t = localTime(t);
  double r;
  switch (f) {
    // Years since 1900, so 1998 gives 98 and 2005 gives 105.
    case F_YEAR: r = yearFromTime(t) - 1900; break;
    case F_FULLYEAR: r = yearFromTime(t); break;
    case F_MONTH: r = monthFromTime(t); break;
    case F_DATE: r = dateFromTime(t); break;
    case F_DAY: r = weekDay(t); break;
    case F_HOURS: r = hourFromTime(t); break;
    case F_MINUTES: r = minFromTime(t); break;
    case F_SECONDS: r = secFromTime(t); break;
    default: r = msFromTime(t); break;
  }
  return returnNumber(cx, r, rval);
}

#define GETTER(name, field, local)                                                                  \
  bool name(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) { \
    return getField(cx, obj, argv, rval, field, local);                                             \
  }
// Getters for seconds and milliseconds exist once; js_DateMethods lists each under both its local
// and its UTC name.
GETTER(date_getYear, F_YEAR, true)
GETTER(date_getFullYear, F_FULLYEAR, true)
GETTER(date_getUTCFullYear, F_FULLYEAR, false)
GETTER(date_getMonth, F_MONTH, true)
GETTER(date_getUTCMonth, F_MONTH, false)
GETTER(date_getDate, F_DATE, true)
GETTER(date_getUTCDate, F_DATE, false)
GETTER(date_getDay, F_DAY, true)
GETTER(date_getUTCDay, F_DAY, false)
GETTER(date_getHours, F_HOURS, true)
GETTER(date_getUTCHours, F_HOURS, false)
GETTER(date_getMinutes, F_MINUTES, true)
GETTER(date_getUTCMinutes, F_MINUTES, false)
GETTER(date_getSeconds, F_SECONDS, false)
GETTER(date_getMilliseconds, F_MS, false)
#undef GETTER

bool date_getTime(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  return vp && js_MakeNumberValue(cx, *vp, rval);
}

bool date_getTimezoneOffset(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double t = *vp;
  // UTC minus local time, in minutes, with daylight time included: positive west of Greenwich, 300
  // for a zone five hours behind.
  return returnNumber(cx, std::isnan(t) ? kNaN : (t - localTime(t)) / kMsPerMinute, rval);
}

bool date_setTime(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double d;
  if (!numberArg(cx, argc, argv, 0, &d)) return false;
  *vp = timeClip(d);
  return returnNumber(cx, *vp, rval);
}

// Converts up to max arguments (at least one); false on a conversion
// failure, *invalid when one is NaN or infinite.
bool setterArgs(ScriptContext* cx, unsigned argc, ScriptValue* argv, unsigned max, double* out, unsigned* count,
                bool* invalid) {
  *count = argc == 0 ? 1 : std::min(argc, max);
  *invalid = false;
  // At least one argument is read, so a call without any yields NaN and sets *invalid. An entry of
  // out stays unset when its argument is not finite; callers must test *invalid before using it.
  for (unsigned i = 0; i < *count; ++i) {
    double d;
    if (!numberArg(cx, argc, argv, i, &d)) return false;
    if (!std::isfinite(d)) *invalid = true;
    else out[i] = std::trunc(d);
  }
  return true;
}

// Time-field setters: first names the largest unit (0 hours … 3 ms).
bool setTimeFields(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval,
                   unsigned first, bool local) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double args[4];
  unsigned count;
  bool invalid;
  // Arguments are converted before the date is tested, so their conversions run even on an invalid
  // date. The limit 4 - first keeps f[first + i] below within the array.
  if (!setterArgs(cx, argc, argv, 4 - first, args, &count, &invalid)) return false;
  double t = *vp;
  if (std::isnan(t)) return returnNumber(cx, kNaN, rval);
  if (invalid) {
    *vp = kNaN;
    return returnNumber(cx, kNaN, rval);
  }
  double u = local ? localTime(t) : t;
  double f[4] = {double(hourFromTime(u)), double(minFromTime(u)), double(secFromTime(u)), double(msFromTime(u))};
  for (unsigned i = 0; i < count; ++i) f[first + i] = args[i];
  // Fields may overflow into larger ones. Setting the minutes to 90 at 10:15:20 gives 10 * 60 + 90
  // = 690 minutes, which is 11:30:20.
  double r = day(u) * kMsPerDay + ((f[0] * 60 + f[1]) * 60 + f[2]) * 1000 + f[3];
  // The fields were split from local time, so the sum is local too and must go back to UTC before
  // it is stored.
  if (local) r = utcOf(r);
  *vp = timeClip(r);
  return returnNumber(cx, *vp, rval);
}

// Day-field setters: first names the largest unit (0 year, 1 month, 2 date).
bool setDayFields(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval,
                  unsigned first, bool local) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double args[3];
  unsigned count;
  bool invalid;
  if (!setterArgs(cx, argc, argv, 3 - first, args, &count, &invalid)) return false;
  double t = *vp;
  if (std::isnan(t)) {
    // An invalid date can be revived by giving year, month and day together, which only the
    // full-year setters accept. The work then starts from time 0.
    if (count < 3) return returnNumber(cx, kNaN, rval);
    t = 0;
  }
  if (invalid) {
    *vp = kNaN;
    return returnNumber(cx, kNaN, rval);
  }
  double u = local ? localTime(t) : t;
  double f[3] = {yearFromTime(u), double(monthFromTime(u)), double(dateFromTime(u))};
  for (unsigned i = 0; i < count; ++i) f[first + i] = args[i];
  // The time of day is kept and the day may overflow: setting month 1 on 31 January 1999 asks for
  // 31 February, day 61 of the year counted from 0, which is 3 March.
  double r = makeDay(f[0], f[1], f[2]) * kMsPerDay + timeWithinDay(u);
  if (local) r = utcOf(r);
  *vp = timeClip(r);
  return returnNumber(cx, *vp, rval);
}

// The first argument picks the largest unit a setter may change; extra arguments set the smaller
// units after it, so the hours setter takes up to four values.
#define SETTER(name, kind, first, local)                                                                 \
  bool name(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) { \
    return kind(cx, obj, argc, argv, rval, first, local);                                                \
  }
SETTER(date_setMilliseconds, setTimeFields, 3, true)
SETTER(date_setUTCMilliseconds, setTimeFields, 3, false)
SETTER(date_setSeconds, setTimeFields, 2, true)
SETTER(date_setUTCSeconds, setTimeFields, 2, false)
SETTER(date_setMinutes, setTimeFields, 1, true)
SETTER(date_setUTCMinutes, setTimeFields, 1, false)
SETTER(date_setHours, setTimeFields, 0, true)
SETTER(date_setUTCHours, setTimeFields, 0, false)
SETTER(date_setDate, setDayFields, 2, true)
SETTER(date_setUTCDate, setDayFields, 2, false)
SETTER(date_setMonth, setDayFields, 1, true)
SETTER(date_setUTCMonth, setDayFields, 1, false)
SETTER(date_setFullYear, setDayFields, 0, true)
SETTER(date_setUTCFullYear, setDayFields, 0, false)
#undef SETTER

bool date_setYear(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double y;
  if (!numberArg(cx, argc, argv, 0, &y)) return false;
  if (!std::isfinite(y)) {
    *vp = kNaN;
    return returnNumber(cx, kNaN, rval);
  }
  y = std::trunc(y);
  if (y >= 0 && y <= 99) y += 1900;
  double t = *vp;
  // An invalid date starts again from 0, so it becomes midnight local time on 1 January of the
  // given year. A valid one keeps its month, day and time.
  double u = std::isnan(t) ? 0 : localTime(t);
  double r = makeDay(y, monthFromTime(u), dateFromTime(u)) * kMsPerDay + timeWithinDay(u);
  *vp = timeClip(utcOf(r));
  return returnNumber(cx, *vp, rval);
}

bool date_toGMTString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double t = *vp;
  char buf[100];
  if (std::isnan(t)) std::snprintf(buf, sizeof buf, "Invalid Date");
  else {
    // As "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT" would.
    TextOut out(buf, sizeof buf);
    // The fields come straight from the stored UTC time: 0 is written "Thu, 01 Jan 1970 00:00:00
    // GMT".
    out.put(kDayNames[weekDay(t)]);
    out.put(", ");
    out.digits(dateFromTime(t), 2);
    out.put(" ");
    out.put(kMonthNames[monthFromTime(t)]);
    out.put(" ");
    out.digits(int(yearFromTime(t)), 4);
    out.put(" ");
    out.digits(hourFromTime(t), 2);
    out.put(":");
    out.digits(minFromTime(t), 2);
    out.put(":");
    out.digits(secFromTime(t), 2);
    out.put(" GMT");
  }
  return returnText(cx, buf, rval);
}

bool date_toString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  char buf[100];
  dateText(*vp, buf, sizeof buf);
  return returnText(cx, buf, rval);
}

bool date_toLocaleString(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  double t = *vp;
  char buf[100];
  if (std::isnan(t)) {
    std::snprintf(buf, sizeof buf, "Invalid Date");
    return returnText(cx, buf, rval);
  }
  double local = localTime(t);
  ScriptTimeRecord rec;
  clampedRecord(local, &rec, false);
  rec.tm_isdst = daylightShift(local) != 0;
  // A return of 0 means no text was made. dateText then gets the UTC time t and not local, since
  // it applies the zone itself.
  if (js_TimeFormatC(buf, sizeof buf, "%c", &rec) == 0) dateText(t, buf, sizeof buf);
  return returnText(cx, buf, rval);
}

bool date_toSource(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  char num[64];
  // Writes the stored number, so that evaluating the source text builds a date from the same
  // milliseconds.
  js_DoubleText(num, sizeof num, *vp);
  char buf[100];
  std::snprintf(buf, sizeof buf, "(new %s(%s))", "Date", num);
  return returnText(cx, buf, rval);
}

bool date_valueOf(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double* vp = valueOrNull(cx, obj, argv);
  if (!vp) return false;
  // Without a hint, or with the hint "number", the result is the time; any other hint gives the
  // same text as toString.
  if (argc == 0) return js_MakeNumberValue(cx, *vp, rval);
  ScriptString* hint = js_ConvertToString(cx, argv[0]);
  if (!hint) return false;
  static const ScriptChar kNumber[] = {'n', 'u', 'm', 'b', 'e', 'r'};
  if (hint->length == 6 && std::memcmp(hint->chars, kNumber, sizeof kNumber) == 0)
    return js_MakeNumberValue(cx, *vp, rval);
  return date_toString(cx, obj, 0, argv, rval);
}

// Keyword table of the parser: name and effect.
enum WordAction { W_AM, W_PM, W_DAY, W_MONTH, W_OFFSET };
// The meaning of value depends on the action: a month counted from 0, or for a zone the minutes to
// add to its local time to reach UTC, such as 300 for "est". The other actions ignore it.
struct Keyword {
  const char* name;
  WordAction action;
  int value;
};
constexpr size_t Length(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}
// Names must be lower case, since the parser lowers the input before comparing. Order matters too:
// the table is searched from its end and a word may be a prefix, so "ma" finds "may" before
// "march".
constexpr Keyword kKeywords[] = {
    {"am", W_AM, 0},           {"pm", W_PM, 0},           {"monday", W_DAY, 0},     {"tuesday", W_DAY, 0},
    {"wednesday", W_DAY, 0},   {"thursday", W_DAY, 0},    {"friday", W_DAY, 0},     {"saturday", W_DAY, 0},
    {"sunday", W_DAY, 0},      {"january", W_MONTH, 0},   {"february", W_MONTH, 1}, {"march", W_MONTH, 2},
    {"april", W_MONTH, 3},     {"may", W_MONTH, 4},       {"june", W_MONTH, 5},     {"july", W_MONTH, 6},
    {"august", W_MONTH, 7},    {"september", W_MONTH, 8}, {"october", W_MONTH, 9},  {"november", W_MONTH, 10},
    {"december", W_MONTH, 11}, {"gmt", W_OFFSET, 0},      {"ut", W_OFFSET, 0},      {"utc", W_OFFSET, 0},
    {"est", W_OFFSET, 300},    {"edt", W_OFFSET, 240},    {"cst", W_OFFSET, 360},   {"cdt", W_OFFSET, 300},
    {"mst", W_OFFSET, 420},    {"mdt", W_OFFSET, 360},    {"pst", W_OFFSET, 480},   {"pdt", W_OFFSET, 420},
};
constexpr size_t kKeywordCount = sizeof kKeywords / sizeof kKeywords[0];
// Lengths worked out at compile time, so the parser can pass over names shorter than the word
// without measuring them.
struct KeywordLengths {
  uint8_t n[kKeywordCount];
  constexpr KeywordLengths() : n() {
    for (size_t k = 0; k < kKeywordCount; ++k) n[k] = uint8_t(Length(kKeywords[k].name));
  }
  constexpr uint8_t operator[](size_t k) const { return n[k]; }
};
constexpr KeywordLengths kKeywordLengths;

inline bool asciiLetter(ScriptChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void js_DateRecomputeZone() {
  // The library gives seconds west of UTC; the sign is turned and the unit made milliseconds.
  gLocalTZA = -1000.0 * js_TimeStandardOffset();
  gZoneKnown = true;
  // Makes dateText drop the zone name and shift it has stored. Without this, a changed zone would
  // not show until another second was written.
  ++gZoneGeneration;
}

double js_DateLocalTZA() { return localTZA(); }

namespace {
void breakDownFields(double t, ScriptTimeRecord* rec) {
  // The milliseconds are stored in the microsecond field: 250 ms becomes 250000.
  rec->tm_usec = msFromTime(t) * 1000;
  rec->tm_sec = int8_t(secFromTime(t));
  rec->tm_min = int8_t(minFromTime(t));
  rec->tm_hour = int8_t(hourFromTime(t));
  rec->tm_mday = int8_t(dateFromTime(t));
  rec->tm_mon = int8_t(monthFromTime(t));
  rec->tm_wday = int8_t(weekDay(t));
  double y = yearFromTime(t);
  rec->tm_year = int16_t(std::min(32767.0, std::max(-32768.0, y)));
  rec->tm_yday = int16_t(dayWithinYear(t, y));
  // Left clear here; callers that need the daylight flag set it afterwards.
  rec->tm_isdst = 0;
}
}  // namespace

void js_DateBreakDown(double t, ScriptTimeRecord* rec) {
  breakDownFields(t, rec);
  rec->tm_isdst = daylightShift(t) != 0;
}

bool js_ParseDateText(const ScriptChar* s, size_t limit, double* result) {
  // -1 marks a field not seen yet. Numbers are assigned by the character before and after them and
  // by which fields are still open, so a text may give its parts in various orders.
  double year = -1, mon = -1, mday = -1, hour = -1, min = -1, sec = -1;
  double tzoffset = -1;
  int prevc = 0;
  bool seenSign = false;
  size_t i = 0;
  *result = 0;
  while (i < limit) {
    ScriptChar c = s[i++];
    if (c <= ' ' || c == ',') {
      continue;
    }
    if (c == '-') {
      // A minus sign starts an offset only when a digit follows directly; otherwise it is skipped
      // as a separator.
      if (i < limit && s[i] >= '0' && s[i] <= '9') prevc = c;
      continue;
    }
    if (c == '(') {
      // Text in parentheses is skipped with its nested pairs, so the zone name that dateText
      // writes does no harm when read back. Without a closing one, the rest of the text is
      // skipped.
      int depth = 1;
      while (i < limit) {
        c = s[i++];
        if (c == '(') ++depth;
        else if (c == ')' && --depth <= 0) break;
      }
      continue;
    }
    if (c >= '0' && c <= '9') {
      // Summed in a double, so a long run of digits cannot overflow an integer.
      double n = c - '0';
      while (i < limit && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
      bool atEnd = i >= limit;
      ScriptChar after = atEnd ? s[i - 1] : s[i];
      bool separated = atEnd || after <= ' ' || after == ',';
      if (prevc == '+' || prevc == '-') {
        // Below 24 the number means hours, otherwise hhmm: 5 gives 300 minutes and 530 gives 30 +
        // 5 * 60 = 330. The sign is turned afterwards, because the offset is later added to reach
        // UTC.
        double off = n < 24 ? n * 60 : std::fmod(n, 100) + std::floor(n / 100) * 60;
        // A zone word such as GMT leaves 0, which a signed number may still refine, as in
        // "GMT+0100". Any other offset already set makes the text invalid.
        if (tzoffset != 0 && tzoffset != -1) return false;
        tzoffset = prevc == '+' ? -off : off;
        seenSign = true;
      } else if (n >= 70 || (prevc == '/' && mon >= 0 && mday >= 0 && year < 0)) {
        // A year is a number from 70 up, or the third one in a form like 1/2/50, which gives 1950.
        // It must end cleanly and may appear once.
        if (year >= 0 || !(separated || after == '/')) return false;
        year = n < 100 ? n + 1900 : n;
      } else if (!atEnd && after == ':') {
        if (hour < 0) hour = n;
        else if (min < 0) min = n;
        else return false;
      } else if (!atEnd && after == '/') {
        // With slashes the month comes first and is written from 1, but kept from 0.
        if (mon < 0) mon = n - 1;
        else if (mday < 0) mday = n;
        else return false;
      } else if (!separated && after != '-') {
        return false;
      } else if (seenSign && n < 60) {
        // Minutes written apart from a signed offset, as in "+5:30": -300 goes on to -330, away
        // from zero in either direction.
        if (tzoffset < 0) tzoffset -= n;
        else tzoffset += n;
      } else if (hour >= 0 && min < 0) {
        // The last part of a time has no colon after it, so it lands here: in "12:30:45" the 45
        // finds hour and minute taken and becomes the seconds. A number with no time part open is
        // the day of the month.
        min = n;
      } else if (min >= 0 && sec < 0) {
        sec = n;
      } else if (mday < 0) {
        mday = n;
      } else {
        return false;
      }
      prevc = 0;
      continue;
    }
    if (c == '/' || c == ':' || c == '+') {
      prevc = c;
      continue;
    }
    // A word: this unit and the ASCII letters after it.
    size_t start = i - 1;
    while (i < limit && asciiLetter(s[i])) ++i;
    size_t len = i - start;
    // A single character is never a keyword, so stray punctuation makes the text invalid here.
    if (len < 2) return false;
    const Keyword* hit = nullptr;
    ScriptChar first = s[start] >= 'A' && s[start] <= 'Z' ? ScriptChar(s[start] + 32) : s[start];
    for (size_t k = sizeof kKeywords / sizeof kKeywords[0]; k-- > 0;) {
      const char* name = kKeywords[k].name;
      if (ScriptChar(name[0]) != first || kKeywordLengths[k] < len) continue;
      bool same = true;
      // Compares just the letters given, so "Jan" matches "january". Longer words than the name
      // were passed over above.
      for (size_t j = 0; j < len && same; ++j) {
        ScriptChar w = s[start + j];
        if (w >= 'A' && w <= 'Z') w = ScriptChar(w + 32);
        same = w == ScriptChar(name[j]);
      }
      if (same) {
        hit = &kKeywords[k];
        break;
      }
    }
    if (!hit) return false;
    switch (hit->action) {
      case W_AM:
        if (hour < 0 || hour > 12) return false;
        // 12 am is hour 0, while 12 pm stays 12 and 1 pm becomes 13. The hour must come before the
        // word.
        if (hour == 12) hour = 0;
        break;
      case W_PM:
        if (hour < 0 || hour > 12) return false;
        if (hour != 12) hour += 12;
        break;
      case W_DAY: break;
      case W_MONTH:
        if (mon >= 0) return false;
        mon = hit->value;
        break;
      case W_OFFSET: tzoffset = hit->value; break;
    }
    prevc = 0;
  }
  // Year, month and day are required; a missing time means midnight.
  if (year < 0 || mon < 0 || mday < 0) return false;
  if (hour < 0) hour = 0;
  if (min < 0) min = 0;
  if (sec < 0) sec = 0;
  // Computed as if the fields were UTC, then corrected: noon EST is 12:00 plus 300 minutes, 17:00
  // UTC. With no zone in the text the fields are taken as local time.
  double t = makeDate(year, mon, mday, hour, min, sec, 0);
  *result = tzoffset == -1 ? utcOf(t) : t + tzoffset * kMsPerMinute;
  return true;
}

const ScriptClass js_DateClass = {
    "Date",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Gives a pointer to the double in the private slot, or null on failure. Setters write through it,
// so each date needs a double of its own, which js_DateInitSlot provides.
double* js_DateValueOf(ScriptContext* cx, ScriptObject* obj, ScriptValue* argv) {
  if (!js_CheckClassOf(cx, obj, &js_DateClass, argv)) return nullptr;
  ScriptValue v = obj->slots[SCRIPT_SLOT_PRIVATE];
  if (!js_IsDouble(v)) {
    // A Date made without a value reads as invalid.
    if (!js_DateInitSlot(cx, obj, kNaN)) return nullptr;
    v = obj->slots[SCRIPT_SLOT_PRIVATE];
  }
  return js_ValueToDoublePtr(v);
}

bool js_DateInitSlot(ScriptContext* cx, ScriptObject* obj, double t) {
  double* d = js_MakeDouble(cx, t);
  if (!d) return false;
  obj->slots[SCRIPT_SLOT_PRIVATE] = js_DoubleValue(d);
  return true;
}

bool js_Date(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // A Date object whose slot is still void is taken as under construction. Anything else, even a
  // finished Date, makes this a plain call that ignores its arguments and returns the current time
  // as text.
  bool constructing =
      obj && obj->map && js_GetClass(obj) == &js_DateClass && js_IsVoid(obj->slots[SCRIPT_SLOT_PRIVATE]);
  // The clock gives microseconds; the division drops the part below a millisecond.
  double now = double(js_TimeNow() / 1000);
  if (!constructing) {
    char buf[100];
    dateText(now, buf, sizeof buf);
    return returnText(cx, buf, rval);
  }
  double t;
  if (argc == 0) {
    t = now;
  } else if (argc == 1) {
    if (js_IsString(argv[0])) {
      ScriptString* s = js_ValueToString(argv[0]);
      t = js_ParseDateText(s->chars, s->length, &t) ? timeClip(t) : kNaN;
    } else {
      double d;
      if (!js_ConvertToNumber(cx, argv[0], &d)) return false;
      t = timeClip(d);
    }
  } else {
    double f[7], bad;
    bool invalid;
    if (!readFields(cx, argc, argv, f, &invalid, &bad)) return false;
    // Separate fields are local time, so they are converted to UTC; js_date_UTC takes the same
    // fields without that step.
    t = invalid ? kNaN : timeClip(utcOf(makeDate(f[0], f[1], f[2], f[3], f[4], f[5], f[6])));
  }
  if (!js_DateInitSlot(cx, obj, t)) return false;
  *rval = js_ObjectValue(obj);
  return true;
}

bool js_date_UTC(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  double f[7], bad = kNaN;
  bool invalid;
  if (!readFields(cx, argc, argv, f, &invalid, &bad)) return false;
  // Returns the first argument that was not finite, so an infinity comes back as an infinity.
  if (invalid) return returnNumber(cx, bad, rval);
  return returnNumber(cx, timeClip(makeDate(f[0], f[1], f[2], f[3], f[4], f[5], f[6])), rval);
}

bool js_date_parse(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Without an argument, the text of undefined is parsed, which matches no keyword and gives NaN.
  ScriptString* s = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  if (!s) return false;
  double t;
  return returnNumber(cx, js_ParseDateText(s->chars, s->length, &t) ? timeClip(t) : kNaN, rval);
}

// js_DateMethod searches this table by name too, so it must end with the null row and hold
// instance methods only; the statics have their own table.
const ScriptFunctionSpec js_DateMethods[] = {
    {"getTime", date_getTime, 0, 0, 0},
    {"getTimezoneOffset", date_getTimezoneOffset, 0, 0, 0},
    {"getYear", date_getYear, 0, 0, 0},
    {"getFullYear", date_getFullYear, 0, 0, 0},
    {"getUTCFullYear", date_getUTCFullYear, 0, 0, 0},
    {"getMonth", date_getMonth, 0, 0, 0},
    {"getUTCMonth", date_getUTCMonth, 0, 0, 0},
    {"getDate", date_getDate, 0, 0, 0},
    {"getUTCDate", date_getUTCDate, 0, 0, 0},
    {"getDay", date_getDay, 0, 0, 0},
    {"getUTCDay", date_getUTCDay, 0, 0, 0},
    {"getHours", date_getHours, 0, 0, 0},
    {"getUTCHours", date_getUTCHours, 0, 0, 0},
    {"getMinutes", date_getMinutes, 0, 0, 0},
    {"getUTCMinutes", date_getUTCMinutes, 0, 0, 0},
    {"getSeconds", date_getSeconds, 0, 0, 0},
    {"getUTCSeconds", date_getSeconds, 0, 0, 0},
    {"getMilliseconds", date_getMilliseconds, 0, 0, 0},
    {"getUTCMilliseconds", date_getMilliseconds, 0, 0, 0},
    {"setTime", date_setTime, 1, 0, 0},
    {"setYear", date_setYear, 1, 0, 0},
    {"setFullYear", date_setFullYear, 3, 0, 0},
    {"setUTCFullYear", date_setUTCFullYear, 3, 0, 0},
    {"setMonth", date_setMonth, 2, 0, 0},
    {"setUTCMonth", date_setUTCMonth, 2, 0, 0},
    {"setDate", date_setDate, 1, 0, 0},
    {"setUTCDate", date_setUTCDate, 1, 0, 0},
    {"setHours", date_setHours, 4, 0, 0},
    {"setUTCHours", date_setUTCHours, 4, 0, 0},
    {"setMinutes", date_setMinutes, 3, 0, 0},
    {"setUTCMinutes", date_setUTCMinutes, 3, 0, 0},
    {"setSeconds", date_setSeconds, 2, 0, 0},
    {"setUTCSeconds", date_setUTCSeconds, 2, 0, 0},
    {"setMilliseconds", date_setMilliseconds, 1, 0, 0},
    {"setUTCMilliseconds", date_setUTCMilliseconds, 1, 0, 0},
    {"toGMTString", date_toGMTString, 0, 0, 0},
    {"toUTCString", date_toGMTString, 0, 0, 0},
    {"toLocaleString", date_toLocaleString, 0, 0, 0},
    {"toSource", date_toSource, 0, 0, 0},
    {"toString", date_toString, 0, 0, 0},
    {"valueOf", date_valueOf, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

namespace {
const ScriptFunctionSpec kDateStatics[] = {
    {"UTC", js_date_UTC, 7, 0, 0},
    {"parse", js_date_parse, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
}  // namespace

ScriptNative js_DateMethod(const char* name) {
  for (const ScriptFunctionSpec* fs = js_DateMethods; fs->name; ++fs)
    if (std::strcmp(fs->name, name) == 0) return fs->call;
  return nullptr;
}

ScriptObject* js_SetUpDateClass(ScriptContext* cx, ScriptObject* global) {
  // The zone is read afresh whenever the class is set up, so that the local conversions start with
  // a known offset.
  js_DateRecomputeZone();
  ScriptObject* proto = js_MakeObject(cx, &js_DateClass, nullptr, global);
  // The prototype is itself a Date, given NaN so that it reads as an invalid date.
  if (!proto || !js_DateInitSlot(cx, proto, kNaN)) return nullptr;
  ScriptObject* ctor = js_DefineSpecConstructor(cx, global, "Date", js_Date, 7, proto);
  if (!ctor || !js_DefineSpecFunctions(cx, proto, js_DateMethods) || !js_DefineSpecFunctions(cx, ctor, kDateStatics))
    return nullptr;
  return proto;
}

ScriptObject* js_MakeDateObject(ScriptContext* cx, int year, int mon, int mday, int hour, int min, int sec) {
  ScriptObject* obj = js_MakeObject(cx, &js_DateClass, nullptr, nullptr);
  if (!obj) return nullptr;
  // The fields are local time, the month counts from 0, and the year is taken as written, without
  // adding 1900.
  double t = utcOf(makeDate(year, mon, mday, hour, min, sec, 0));
  if (!js_DateInitSlot(cx, obj, t)) return nullptr;
  // Scripts reach the methods through the prototype; without the Function
  // class there is nothing more to define.
  ScriptErrorReporter older = js_InstallErrorReporter(cx, nullptr);
  // The result is ignored and the reporter is off, so a failure here neither shows nor stops the
  // date from being returned. The reporter must be put back afterwards.
  js_DefineSpecFunctions(cx, obj, js_DateMethods);
  js_InstallErrorReporter(cx, older);
  return obj;
}

namespace {

double localOf(ScriptContext* cx, ScriptObject* obj) {
  double* vp = js_DateValueOf(cx, obj, nullptr);
  return vp ? localTime(*vp) : kNaN;
}

// NaN is tested first because clamping lets it through and its conversion to int is undefined.
int intOr0(double d) { return std::isnan(d) ? 0 : int(std::clamp(d, double(INT_MIN), double(INT_MAX))); }

// The order must match the array f in setLocalField, which these values index.
enum LocalField { L_YEAR, L_MONTH, L_DAY, L_HOURS, L_MINUTES, L_SECONDS };

void setLocalField(ScriptContext* cx, ScriptObject* obj, LocalField which, int value) {
  double* vp = js_DateValueOf(cx, obj, nullptr);
  if (!vp) return;
  double local = localTime(*vp);
  if (std::isnan(local)) {
    // On an invalid date, setting the year starts again from local time 0; the other fields leave
    // it invalid.
    if (which != L_YEAR) return;
    local = 0;
  }
  double f[6] = {yearFromTime(local),         double(monthFromTime(local)), double(dateFromTime(local)),
                 double(hourFromTime(local)), double(minFromTime(local)),   double(secFromTime(local))};
  f[which] = value;
  *vp = utcOf(makeDate(f[0], f[1], f[2], f[3], f[4], f[5], msFromTime(local)));
}

}  // namespace

// An invalid date or a failure gives 0, here and in the getters below, where 0 can also be a real
// value such as January or midnight.
int js_DateLocalYear(ScriptContext* cx, ScriptObject* obj) {
  double t = localOf(cx, obj);
  return std::isnan(t) ? 0 : intOr0(yearFromTime(t));
}
int js_DateLocalMonth(ScriptContext* cx, ScriptObject* obj) {
  double t = localOf(cx, obj);
  return std::isnan(t) ? 0 : monthFromTime(t);
}
int js_DateLocalDay(ScriptContext* cx, ScriptObject* obj) {
  double t = localOf(cx, obj);
  return std::isnan(t) ? 0 : dateFromTime(t);
}
int js_DateLocalHours(ScriptContext* cx, ScriptObject* obj) {
  double t = localOf(cx, obj);
  return std::isnan(t) ? 0 : hourFromTime(t);
}
int js_DateLocalMinutes(ScriptContext* cx, ScriptObject* obj) {
  double t = localOf(cx, obj);
  return std::isnan(t) ? 0 : minFromTime(t);
}
int js_DateSeconds(ScriptContext* cx, ScriptObject* obj) {
  double* vp = js_DateValueOf(cx, obj, nullptr);
  // Seconds are read from UTC without the zone, as getField does.
  return !vp || std::isnan(*vp) ? 0 : secFromTime(*vp);
}
// This and the setters below do nothing when the date cannot be read. Values out of range carry
// over, so month 12 is January of the next year.
void js_DateSetLocalYear(ScriptContext* cx, ScriptObject* obj, int v) { setLocalField(cx, obj, L_YEAR, v); }
void js_DateSetLocalMonth(ScriptContext* cx, ScriptObject* obj, int v) { setLocalField(cx, obj, L_MONTH, v); }
void js_DateSetLocalDay(ScriptContext* cx, ScriptObject* obj, int v) { setLocalField(cx, obj, L_DAY, v); }
void js_DateSetLocalHours(ScriptContext* cx, ScriptObject* obj, int v) { setLocalField(cx, obj, L_HOURS, v); }
void js_DateSetLocalMinutes(ScriptContext* cx, ScriptObject* obj, int v) { setLocalField(cx, obj, L_MINUTES, v); }
void js_DateSetLocalSeconds(ScriptContext* cx, ScriptObject* obj, int v) { setLocalField(cx, obj, L_SECONDS, v); }
