// Date-times over one shared GregorianCalendar and SimpleDateFormat. Every
// field read leaves the calendar in the default zone; every write runs value
// in, ICU operation, value out. Text is checked byte by byte before ICU
// parses it strictly, so ICU never sees a malformed text.
#include "calendar/objects/calvixdatetime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <unicode/basictz.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixbytes.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

// One set of ICU objects serves the whole process. Between calls the calendar's zone matches
// defaultZone, and code that changes either one must restore that and drop calendarTime.
struct Shared {
  icu::TimeZone* calendarZone;
  icu::TimeZone* defaultZone;
  icu::GregorianCalendar* calendar;
  icu::SimpleDateFormat* formatter;
  icu::TimeZone* utcZone;
  icu::UnicodeString appliedPattern;  // what the formatter holds now
  // The time the calendar holds, in the default zone, or NaN. Setting a
  // time drops the computed fields, so a value already held is not set
  // again.
  double calendarTime = std::nan("");
  // False until a pattern has been applied successfully. The formatter starts with a locale
  // pattern that appliedPattern does not record, so the text comparison alone cannot be relied on.
  bool patternApplied = false;
};

Shared* g_shared = nullptr;

// Builds the shared objects on the first call and hands out the same ones afterwards. Nothing
// locks here.
Shared& State() {
  if (g_shared) return *g_shared;
  auto* s = new Shared;
  UErrorCode status = U_ZERO_ERROR;
  s->calendarZone = icu::TimeZone::createDefault();
  s->defaultZone = icu::TimeZone::createDefault();
  // The calendar takes a copy of the zone it is given, so ZoneScope can later exchange the
  // defaultZone pointer without touching the calendar's own zone.
  s->calendar = new icu::GregorianCalendar(*s->calendarZone, icu::Locale::getDefault(), status);
  icu::DateFormat* f = icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort,
                                                               icu::Locale::getDefault());
  // Applying patterns needs a SimpleDateFormat, while the factory promises only a DateFormat. Any
  // other result, null included, is replaced by a plain SimpleDateFormat; its initial pattern does
  // not matter, because ApplyPattern runs before each use.
  s->formatter = dynamic_cast<icu::SimpleDateFormat*>(f);
  if (!s->formatter) {
    delete f;
    status = U_ZERO_ERROR;
    s->formatter = new icu::SimpleDateFormat(status);
  }
  // The fallback when a zone of our own cannot be made is a zone that is
  // UTC today.
  s->utcZone = new icu::SimpleTimeZone(0, UnicodeString(u"Z-time"));
  if (!s->utcZone) s->utcZone = icu::TimeZone::createTimeZone(UnicodeString(u"Etc/UTC"));
  g_shared = s;
  return *s;
}

// Every calendar read or move begins here. NaN equals nothing, so a forgotten time is always set
// anew, and a failed set is forgotten as well.
void HoldTime(Shared& s, double time, UErrorCode& status) {
  if (s.calendarTime == time) return;
  s.calendar->setTime(time, status);
  s.calendarTime = U_SUCCESS(status) ? time : std::nan("");
}

// After a write: what the calendar holds now.
double Held(Shared& s, UErrorCode& status) {
  // ICU only notes fields when they are set; asking for the time is what resolves them into
  // milliseconds.
  double t = s.calendar->getTime(status);
  s.calendarTime = U_SUCCESS(status) ? t : std::nan("");
  return t;
}

// Null stands for the current default zone. Inside a ZoneScope that is the scope's zone, so
// parsing and printing follow it too.
const icu::TimeZone& ZoneOr(const icu::TimeZone* zone) { return zone ? *zone : *State().defaultZone; }

// Applying a pattern compiles it; the formatter keeps the last one.
bool ApplyPattern(Shared& s, const UnicodeString& pattern) {
  if (s.patternApplied && s.appliedPattern == pattern) return true;
  UErrorCode status = U_ZERO_ERROR;
  s.formatter->applyLocalizedPattern(pattern, status);
  // After a failure the formatter's pattern is not relied on, so the next call applies its pattern
  // even if it is the one recorded.
  s.patternApplied = U_SUCCESS(status);
  if (s.patternApplied) s.appliedPattern = pattern;
  return s.patternApplied;
}

UnicodeString Format(const UnicodeString& pattern, const icu::TimeZone& zone, double time) {
  Shared& s = State();
  UnicodeString out;
  if (!ApplyPattern(s, pattern)) return out;
  // The formatter still has the zone of the previous call, so it is set each time. It works on a
  // calendar of its own, so the shared calendar's held time stays true.
  s.formatter->setTimeZone(zone);
  s.formatter->format(time, out);
  return out;
}

// One strict parse attempt; -1 when it fails.
double ParseOnce(const UnicodeString& text, const UnicodeString& pattern, const icu::TimeZone& zone) {
  Shared& s = State();
  if (!ApplyPattern(s, pattern)) return -1;
  s.formatter->setLenient(false);
  s.formatter->setTimeZone(zone);
  icu::ParsePosition pos(0);
  UDate d = s.formatter->parse(text, pos);
  // ICU leaves the position at the start when nothing could be parsed, which tells failure apart
  // from a real result.
  if (pos.getIndex() == 0) return -1;
  return d;
}

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before. 2024-03-01 gives era 5, year 24 of the era, day 0 of the year, 8766 days into the
  // era, and 730485 + 8766 - 719468 = 19783.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // The fraction yields the days before each month counted from March: 0 for March, 31 for April,
  // 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, over the same eras of 146097 days. 19783 becomes 739251, which is
// era 5 and day 8766; removing 6 leap days leaves 8760 / 365 = year 24, day 0, so 2024-03-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the year before, so they get their year back here.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The strict parse of the fields in `zone`, as the shared formatter does
// it, without the formatter: a local time that a daylight-saving change
// skips is refused, a repeated one is read in the later offset. False when
// the zone cannot answer its offsets from local time.
bool LocalToUTC(double local, const icu::TimeZone& zone, double& out) {
  // Only ICU's BasicTimeZone can look up offsets by local time. A false return sends the caller to
  // the formatter, whereas true with -1 is a final refusal.
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone);
  if (!basic) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  basic->getOffsetFromLocal(local, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_LATTER, raw, dst, status);
  if (U_FAILURE(status)) return false;
  // The instant is checked by asking the zone for its offset there. If clocks jump from 02:00 (+1)
  // to 03:00 (+2), 02:30 with the earlier offset is 01:30 UTC, where +2 already holds; the offsets
  // differ, so the time does not exist.
  const double t = local - raw - dst;
  int32_t raw2 = 0, dst2 = 0;
  zone.getOffset(t, false, raw2, dst2, status);
  if (U_FAILURE(status)) return false;
  out = raw2 + dst2 == raw + dst ? t : -1;
  return true;
}

inline int Digit(char16_t c) { return c >= u'0' && c <= u'9' ? c - u'0' : -1; }

// Two or four digits at `at`; -1 when any is not a digit.
int Digits(const UnicodeString& text, int32_t at, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    int d = Digit(text.charAt(at + i));
    if (d < 0) return -1;
    v = v * 10 + d;
  }
  return v;
}

constexpr double kMsPerDay = 86400000.0;
// The last instant the basic forms print with four-digit years.
const double kLastFourDigitYear = static_cast<double>(DaysFromCivil(10000, 1, 1)) * kMsPerDay;

}  // namespace

// Pass this very pointer to getField to avoid a zone switch. Inside a ZoneScope it is the scope's
// own clone, deleted when the scope ends, so do not keep it beyond that.
const icu::TimeZone* CalvixDateTime::defaultZone() { return State().defaultZone; }
const icu::TimeZone* CalvixDateTime::utcZone() { return State().utcZone; }

// Works on a clone, so the caller's zone need not outlive the scope. Nested scopes must end in
// reverse order, since each restores the pointer it found. With a null zone or a failed clone own_
// stays null and the destructor does nothing.
CalvixDateTime::ZoneScope::ZoneScope(const icu::TimeZone* zone) {
  if (!zone) return;
  Shared& s = State();
  own_ = zone->clone();
  if (!own_) return;
  saved_ = s.defaultZone;
  s.defaultZone = own_;
  s.calendar->setTimeZone(*own_);
  s.calendarTime = std::nan("");
}

CalvixDateTime::ZoneScope::~ZoneScope() {
  if (!own_) return;
  Shared& s = State();
  // The saved zone goes back before the clone is deleted, so the shared state never points at a
  // dead zone.
  s.defaultZone = saved_;
  s.calendar->setTimeZone(*saved_);
  s.calendarTime = std::nan("");
  delete own_;
}

CalvixDateTime::CalvixDateTime() {
  State();
  time_ = std::floor(icu::Calendar::getNow() / 1000.0) * 1000.0;
}

// Parts are wall-clock values in the default zone and the month counts from 0: (2024, 0, 31) is 31
// January at midnight.
CalvixDateTime::CalvixDateTime(int year, int month0, int day) { fromParts(year, month0, day, 0, 0, 0, false); }

CalvixDateTime::CalvixDateTime(int year, int month0, int day, int hourOfDay, int minute) {
  fromParts(year, month0, day, hourOfDay, minute, 0, false);
}

CalvixDateTime::CalvixDateTime(int year, int month0, int day, int hourOfDay, int minute, int second) {
  fromParts(year, month0, day, hourOfDay, minute, second, true);
}

// The shared calendar is cleared first, so fields not given are zero rather
// than whatever it last computed.
void CalvixDateTime::fromParts(int year, int month0, int day, int hour, int minute, int second, bool) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->clear();
  // The calendar is lenient, so parts out of range carry over: 32 January becomes 1 February.
  // Parts before 1970 yield their real negative time, which isValid refuses.
  s.calendar->set(year, month0, day, hour, minute, second);
  time_ = Held(s, status);
  if (U_FAILURE(status)) time_ = -1;
}

CalvixDateTime::CalvixDateTime(double time) {
  State();
  // Every negative time collapses to the one invalid value -1, so invalid date-times built here
  // compare equal. setTime does not do this.
  time_ = time < 0 ? -1 : time;
}

CalvixDateTime::CalvixDateTime(const UnicodeString& text, const icu::TimeZone* zone) { setFromText(text, zone); }

// A null zone answers -1 here, unlike the text methods, where null means the default zone. Months
// come back counted from 0 and weekdays from 1 for Sunday.
int CalvixDateTime::getField(int field, const icu::TimeZone* zone) const {
  if (!zone) return -1;
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  // The calendar rests in the default zone; setting a zone copies it, so
  // reads in the default zone leave it as it is.
  const bool other = zone != s.defaultZone;
  if (other) {
    // The computed fields belong to the old zone, so the held time is forgotten at the switch and
    // again at the return. Without that, HoldTime could skip the set.
    s.calendar->setTimeZone(*zone);
    s.calendarTime = std::nan("");
  }
  HoldTime(s, time_, status);
  int value = s.calendar->get(static_cast<UCalendarDateFields>(field), status);
  if (other) {
    s.calendar->setTimeZone(*s.defaultZone);
    s.calendarTime = std::nan("");
  }
  return U_FAILURE(status) ? -1 : value;
}

// The other fields stay and an impossible result rolls over: setting the month to February on 31
// January 2023 gives 3 March. When ICU fails, the old time is kept.
void CalvixDateTime::setField(int field, int value) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  HoldTime(s, time_, status);
  s.calendar->set(static_cast<UCalendarDateFields>(field), value);
  double t = Held(s, status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::setDate(int day, int month0, int year) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  HoldTime(s, time_, status);
  // All three fields are set before the time is resolved, so no mixed date can roll over on the
  // way, such as 31 February between 31 January and 28 February. The time of day stays.
  s.calendar->set(UCAL_YEAR, year);
  s.calendar->set(UCAL_MONTH, month0);
  s.calendar->set(UCAL_DATE, day);
  double t = Held(s, status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::setDayOfMonth(int day) { setField(kDayOfMonth, day); }

// The value becomes 1970-01-01 00:00 in the default zone, not -1. In a zone ahead of UTC that is a
// negative time, which isValid refuses.
void CalvixDateTime::clear() {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->clear();
  double t = Held(s, status);
  if (U_SUCCESS(status)) time_ = t;
}

// Unlike setField, ICU's add pins the day to the target month: 31 January 2023 plus a month is 28
// February. Days and larger units keep the wall-clock time across a daylight-saving change; hours
// and smaller ones add elapsed time.
void CalvixDateTime::addField(int field, int amount) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  HoldTime(s, time_, status);
  s.calendar->add(static_cast<UCalendarDateFields>(field), amount, status);
  double t = Held(s, status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::prevMonths(int n) {
  // Single steps let the pinned day stick: 31 March 2023 goes to 28 February, then 28 January,
  // where one move of two months would reach 31 January. Zero or a negative count does nothing.
  for (int i = 0; i < n; ++i) prevMonth();
}

void CalvixDateTime::nextMonth() {
  const icu::TimeZone* zone = defaultZone();
  // The target month is fixed before the move; December (11) wraps to 0. The loop steps back if
  // the move ran past that month, and the guard ends it when the month cannot be read.
  int wanted = (month(zone) + 1) % 12;
  addField(kMonth, 1);
  for (int guard = 0; month(zone) != wanted && guard < 31; ++guard) prevDay();
}

void CalvixDateTime::nextMonths(int n) {
  for (int i = 0; i < n; ++i) nextMonth();
}

// Goes a month ahead, then back by the day number reached there: 31 January 2023, 28 February,
// minus 28 days, 31 January. The time of day stays.
void CalvixDateTime::moveToEndOfMonth() {
  addField(kMonth, 1);
  addField(kDayOfMonth, -dayOfMonth(defaultZone()));
}

// The same idea with the day of the year: 1 March 2023 becomes 1 March 2024, day 61, and 61 days
// earlier is 31 December 2023.
void CalvixDateTime::moveToEndOfYear() {
  addField(kYear, 1);
  addField(kDayOfYear, -getField(kDayOfYear, defaultZone()));
}

void CalvixDateTime::moveToWeekday(int weekday, int step, bool skipFirst) {
  // A weekday outside 1 to 7 would never be met and the loop below would not end. A date already
  // on the weekday stays put unless skipFirst is set, which then moves it a full week.
  if (weekday < 1 || weekday > 7 || (step != 1 && step != -1)) return;
  if (skipFirst) addField(kDayOfMonth, step);
  while (getField(kDayOfWeek, defaultZone()) != weekday) addField(kDayOfMonth, step);
}

// Moves to the Monday of an ISO week in the date's current year; negative numbers count from the
// last week. Going through Thursday matters, since a week belongs to the year that holds its
// Thursday. For week 1 of 2020 the Thursday is 2 January and the Monday 30 December 2019.
void CalvixDateTime::moveToWeekNumber(int n) {
  if (n > 0) {
    setField(kDayOfYear, 1);
    moveToWeekday(5, 1, false);   // the first Thursday
    moveToWeekday(2, -1, false);  // its Monday
    addField(kDayOfMonth, 7 * (n - 1));
  } else {
    setDate(31, 11, year(defaultZone()));
    moveToWeekday(5, -1, false);  // the last Thursday
    moveToWeekday(2, -1, false);
    // -1 is the last week itself, so nothing is added; -2 goes back 7 days.
    addField(kDayOfMonth, 7 * (n + 1));
  }
}

// Returns how many days it went back, 0 to 6: from a Wednesday (4) to Monday (2) it is 2. An
// invalid weekday moves nothing and returns 0.
int CalvixDateTime::backToWeekday(int weekday) {
  if (weekday < 1 || weekday > 7) return 0;
  int moved = 0;
  while (getField(kDayOfWeek, defaultZone()) != weekday) {
    prevDay();
    ++moved;
  }
  return moved;
}

void CalvixDateTime::add(const CalvixDuration& d) {
  const int amounts[7] = {d.getYears(),   d.getMonths(),  d.getDays(), d.getHours(),
                          d.getMinutes(), d.getSeconds(), d.getWeeks()};
  // The order affects the result, because months pin the day. 30 January 2023 plus one month and
  // one day is 28 February, then 1 March; with the day first it would be 31 January, then 28
  // February.
  static const int kFields[7] = {kYear, kMonth, kDayOfMonth, kHourOfDay, kMinute, kSecond, kWeekOfYear};
  for (int i = 0; i < 7; ++i)
    if (amounts[i] != 0) addField(kFields[i], amounts[i]);
}

// Uses the same order as add and so does not always undo it: 31 January 2023 plus a month is 28
// February, and minus a month is 28 January.
void CalvixDateTime::subtract(const CalvixDuration& d) {
  const int amounts[7] = {d.getYears(),   d.getMonths(),  d.getDays(), d.getHours(),
                          d.getMinutes(), d.getSeconds(), d.getWeeks()};
  static const int kFields[7] = {kYear, kMonth, kDayOfMonth, kHourOfDay, kMinute, kSecond, kWeekOfYear};
  for (int i = 0; i < 7; ++i)
    if (amounts[i] != 0) addField(kFields[i], -amounts[i]);
}

CalvixDuration CalvixDateTime::difference(const CalvixDateTime& later) const {
  // An earlier argument is answered with -1 in the fields instead of a negative span. Equal times
  // pass.
  if (later.isBefore(*this)) return CalvixDuration(-1, -1, -1, -1, -1, -1, 0, false);
  const icu::TimeZone* z = defaultZone();
  int years = later.year(z) - year(z);
  int months = later.month(z) - month(z);
  if (months < 0) {
    --years;
    months += 12;
  }
  int days = later.dayOfMonth(z) - dayOfMonth(z);
  if (days < 0) {
    --months;
    // Days left in the starting month plus the days of the last one: 20 January to 5 March gives
    // 11 + 5 = 16. month() counts from 0 and daysInMonth from 1, hence the + 1.
    days = later.dayOfMonth(z) + (daysInMonth(month(z) + 1, year(z)) - dayOfMonth(z));
  }
  int hours = later.hourOfDay(z) - hourOfDay(z);
  if (hours < 0) {
    --days;
    hours += 24;
  }
  int minutes = later.minute(z) - minute(z);
  if (minutes < 0) {
    --hours;
    minutes += 60;
  }
  int seconds = later.second(z) - second(z);
  if (seconds < 0) {
    --minutes;
    seconds += 60;
  }
  CalvixDuration d;
  d.setFields(years, months, days, hours, minutes, seconds, false);
  return d;
}

// Invalid values of -1 sort before all valid ones and equal each other.
int CalvixDateTime::compareTo(const CalvixDateTime& other) const {
  return time_ < other.time_ ? -1 : (time_ > other.time_ ? 1 : 0);
}

int CalvixDateTime::CompareAscending(const void* a, const void* b) {
  // The slots hold pointers that are followed without a check, so none may be null.
  auto* x = *static_cast<CalvixDateTime* const*>(a);
  auto* y = *static_cast<CalvixDateTime* const*>(b);
  return x->compareTo(*y);
}

int CalvixDateTime::CompareDescending(const void* a, const void* b) { return -CompareAscending(a, b); }

// Needs a zone: with null every field reads -1 and the comparison says nothing.
bool CalvixDateTime::isSameDay(const CalvixDateTime& other, const icu::TimeZone* zone) const {
  return year(zone) == other.year(zone) && month(zone) == other.month(zone) &&
         dayOfMonth(zone) == other.dayOfMonth(zone);
}

bool CalvixDateTime::setFromText(const UnicodeString& text, const icu::TimeZone* zone) {
  // Set first, so each early return leaves the object invalid.
  time_ = -1;
  const int32_t n = text.length();
  if (n != 8 && n != 15 && n != 16) return false;
  if (n == 16 && text.charAt(15) != u'Z') return false;
  if (n >= 9 && text.charAt(8) != u'T') return false;
  // ASCII text is its own bytes in every charset the default can be, and
  // its fields need no formatter: the times are computed.
  bool ascii = true;
  for (int32_t i = 0; i < n; ++i) ascii = ascii && text.charAt(i) < 0x80;
  if (ascii) {
    int fields[6] = {Digits(text, 0, 4), Digits(text, 4, 2), Digits(text, 6, 2), 0, 0, 0};
    if (n > 8) {
      fields[3] = Digits(text, 9, 2);
      fields[4] = Digits(text, 11, 2);
      fields[5] = Digits(text, 13, 2);
    }
    for (int f : fields)
      if (f < 0) return false;
    const int month = fields[1], day = fields[2];
    if (month < 1 || month > 12 || day < 1 || day > 31 || day > daysInMonth(month, fields[0]) || fields[3] > 23 ||
        fields[4] > 59 || fields[5] > 59)
      return false;
    // The day was checked against the year as written; only then is an early year moved, so
    // 19500615 is read as 15 June 1970.
    const int year = fields[0] <= 1969 ? 1970 : fields[0];
    const double local = static_cast<double>(DaysFromCivil(year, month, day)) * kMsPerDay +
                         (fields[3] * 3600.0 + fields[4] * 60.0 + fields[5]) * 1000.0;
    // A text with Z is UTC already, so the zone argument is ignored.
    if (n == 16) {
      time_ = local;
      return true;
    }
    // A skipped local time comes back as -1 and ends here as invalid. Only a zone that cannot
    // answer lets control run on to the formatter below.
    double t;
    if (LocalToUTC(local, ZoneOr(zone), t)) {
      time_ = t;
      return time_ >= 0;
    }
  }
  std::string bytes;
  CalvixToBytes(text, CalvixDefaultCharset(), bytes);
  // The fields are read at fixed offsets up to byte n - 1, so a shorter conversion must be refused
  // first.
  if (bytes.size() < static_cast<size_t>(n)) return false;
  bool nonDigit = false;
  int year = parseDigits(bytes.data(), 4, nonDigit);
  int month = parseDigits(bytes.data() + 4, 2, nonDigit);
  int day = parseDigits(bytes.data() + 6, 2, nonDigit);
  int hour = 0, minute = 0, second = 0;
  if (n > 8) {
    hour = parseDigits(bytes.data() + 9, 2, nonDigit);
    minute = parseDigits(bytes.data() + 11, 2, nonDigit);
    second = parseDigits(bytes.data() + 13, 2, nonDigit);
  }
  if (nonDigit || month < 1 || month > 12 || day < 1 || day > 31 || day > daysInMonth(month, year) || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  if (year <= 1969) year = 1970;
  const bool utc = n == 16;
  // The day keeps two digits: ICU's strict parse takes no one-digit day
  // under "dd", which would reject the first nine days of every month.
  char printed[96];
  std::snprintf(printed, sizeof printed, utc ? "%d %d %.2d %d %d %d GMT" : "%d %d %.2d %d %d %d", year, month, day,
                hour, minute, second);
  const UnicodeString input(printed, -1, US_INV);
  const icu::TimeZone& z = utc ? *State().utcZone : ZoneOr(zone);
  const CalvixPatternTable& patterns = CalvixPatternTable::instance();
  // The zoned pattern is tried first and the plain one only when it fails; if both fail, the value
  // stays -1.
  double t = ParseOnce(input, patterns.dateParseZoned, z);
  if (t < 0) t = ParseOnce(input, patterns.dateParsePlain, z);
  time_ = t < 0 ? -1 : t;
  return time_ >= 0;
}

// The text is read in the default zone, so a local time that a daylight-saving change skips there
// is not accepted, although its form is right.
bool CalvixDateTime::isDateTimeText(const UnicodeString& text) {
  CalvixDateTime d(0.0);
  return text.length() >= 15 && d.setFromText(text, nullptr);
}

bool CalvixDateTime::isDateText(const UnicodeString& text) {
  CalvixDateTime d(0.0);
  return text.length() == 8 && d.setFromText(text, nullptr);
}

// Takes exactly a sign and four digits. Both parts carry the sign, so -0530 gives -5 and -30,
// which add up to -330 minutes. On false the outputs are untouched.
bool CalvixDateTime::parseUTCOffset(const UnicodeString& text, int& hours, int& minutes) {
  if (text.length() != 5) return false;
  char16_t sign = text.charAt(0);
  if (sign != u'+' && sign != u'-') return false;
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    char16_t c = text.charAt(i + 1);
    if (c < u'0' || c > u'9') return false;
    digits[i] = c - u'0';
  }
  int h = digits[0] * 10 + digits[1], m = digits[2] * 10 + digits[3];
  if (h > 23 || m > 59) return false;
  hours = sign == u'-' ? -h : h;
  minutes = sign == u'-' ? -m : m;
  return true;
}

bool CalvixDateTime::isUTCOffsetText(const UnicodeString& text) {
  int h, m;
  return parseUTCOffset(text, h, m);
}

UnicodeString CalvixDateTime::toISOString(const icu::TimeZone* zone) const {
  return Format(CalvixPatternTable::instance().dateTimeLocal, ZoneOr(zone), time_);
}
UnicodeString CalvixDateTime::toISOStringUTC() const {
  // The UTC zone has no offset: the fields are computed. ICU's form is kept
  // for the times past four-digit years.
  if (time_ >= -1000 && time_ < kLastFourDigitYear) {
    // Rounding down keeps the invalid -1 printable: second -1 is day -1 plus 86399 seconds, so
    // 19691231T235959Z.
    const double seconds = std::floor(time_ / 1000.0);
    const int64_t days = static_cast<int64_t>(std::floor(seconds / 86400.0));
    const int64_t inDay = static_cast<int64_t>(seconds) - days * 86400;
    int y, m, d;
    CivilFromDays(days, y, m, d);
    char16_t out[16];
    // Fills the digits from the right with leading zeros: 7 in width 2 becomes 07. The buffer has
    // no terminator, so its length is passed along with it.
    auto put = [&out](int at, int v, int width) {
      for (int i = width - 1; i >= 0; --i, v /= 10) out[at + i] = static_cast<char16_t>(u'0' + v % 10);
    };
    put(0, y, 4);
    put(4, m, 2);
    put(6, d, 2);
    out[8] = u'T';
    put(9, static_cast<int>(inDay / 3600), 2);
    put(11, static_cast<int>(inDay / 60 % 60), 2);
    put(13, static_cast<int>(inDay % 60), 2);
    out[15] = u'Z';
    return UnicodeString(out, 16);
  }
  return Format(CalvixPatternTable::instance().dateTimeUTC, *State().utcZone, time_);
}
UnicodeString CalvixDateTime::timeString(const icu::TimeZone* zone) const {
  return Format(CalvixPatternTable::instance().timeOnly, ZoneOr(zone), time_);
}
UnicodeString CalvixDateTime::timeStringUTC() const {
  return Format(CalvixPatternTable::instance().timeOnly, *State().utcZone, time_);
}
UnicodeString CalvixDateTime::dateString(const icu::TimeZone* zone) const {
  return Format(CalvixPatternTable::instance().dateOnly, ZoneOr(zone), time_);
}
UnicodeString CalvixDateTime::dateStringUTC() const {
  return Format(CalvixPatternTable::instance().dateOnly, *State().utcZone, time_);
}
UnicodeString CalvixDateTime::toDisplayString(const icu::TimeZone* zone) const {
  return Format(CalvixPatternTable::instance().displayDateTime, ZoneOr(zone), time_);
}
UnicodeString CalvixDateTime::format(const UnicodeString& pattern, const icu::TimeZone* zone) const {
  return Format(pattern, ZoneOr(zone), time_);
}

UnicodeString CalvixDateTime::format(const UnicodeString& pattern, const icu::Locale& locale,
                                     const icu::TimeZone* zone) const {
  UErrorCode status = U_ZERO_ERROR;
  // A formatter of its own, because the shared one is tied to the default locale. With a null zone
  // it keeps ICU's default zone, so a ZoneScope has no effect here. A pattern that fails gives an
  // empty string.
  icu::SimpleDateFormat f(pattern, locale, status);
  UnicodeString out;
  if (U_FAILURE(status)) return out;
  if (zone) f.setTimeZone(*zone);
  f.format(time_, out);
  return out;
}

// Prints the numbers as given, with the month from 1 and no range check or Z: 2024, 3, 5, 9, 0, 0
// gives 20240305T090000.
UnicodeString& CalvixDateTime::formatBasic(int year, int month, int day, int hour, int minute, int second,
                                           UnicodeString& out) {
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.4d%.2d%.2dT%.2d%.2d%.2d", year, month, day, hour, minute, second);
  out = UnicodeString(printed, -1, US_INV);
  return out;
}

int CalvixDateTime::daysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The 0 makes every day too large for a bad month when setFromText checks the date.
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
