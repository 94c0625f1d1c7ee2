// Date-times over one shared GregorianCalendar and SimpleDateFormat. Every
// field read leaves the calendar in the default zone; every write runs value
// in, ICU operation, value out. Text is checked byte by byte before ICU
// parses it strictly, so ICU never sees a malformed text.
#include "calendar/objects/calvixdatetime.h"

#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixbytes.h"
#include "calendar/services/util/calvixtables.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using icu::UnicodeString;

namespace {

struct Shared {
  icu::TimeZone* calendarZone;
  icu::TimeZone* defaultZone;
  icu::GregorianCalendar* calendar;
  icu::SimpleDateFormat* formatter;
  icu::TimeZone* utcZone;
  icu::UnicodeString appliedPattern;  // what the formatter holds now
  bool patternApplied = false;
};

Shared* g_shared = nullptr;

Shared& State() {
  if (g_shared) return *g_shared;
  auto* s = new Shared;
  UErrorCode status = U_ZERO_ERROR;
  s->calendarZone = icu::TimeZone::createDefault();
  s->defaultZone = icu::TimeZone::createDefault();
  s->calendar = new icu::GregorianCalendar(*s->calendarZone, icu::Locale::getDefault(), status);
  icu::DateFormat* f = icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort,
                                                               icu::Locale::getDefault());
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

const icu::TimeZone& ZoneOr(const icu::TimeZone* zone) { return zone ? *zone : *State().defaultZone; }

// Applying a pattern compiles it; the formatter keeps the last one.
bool ApplyPattern(Shared& s, const UnicodeString& pattern) {
  if (s.patternApplied && s.appliedPattern == pattern) return true;
  UErrorCode status = U_ZERO_ERROR;
  s.formatter->applyLocalizedPattern(pattern, status);
  s.patternApplied = U_SUCCESS(status);
  if (s.patternApplied) s.appliedPattern = pattern;
  return s.patternApplied;
}

UnicodeString Format(const UnicodeString& pattern, const icu::TimeZone& zone, double time) {
  Shared& s = State();
  UnicodeString out;
  if (!ApplyPattern(s, pattern)) return out;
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
  if (pos.getIndex() == 0) return -1;
  return d;
}

}  // namespace

const icu::TimeZone* CalvixDateTime::defaultZone() { return State().defaultZone; }
const icu::TimeZone* CalvixDateTime::utcZone() { return State().utcZone; }

CalvixDateTime::CalvixDateTime() {
  State();
  time_ = std::floor(icu::Calendar::getNow() / 1000.0) * 1000.0;
}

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
  s.calendar->set(year, month0, day, hour, minute, second);
  time_ = s.calendar->getTime(status);
  if (U_FAILURE(status)) time_ = -1;
}

CalvixDateTime::CalvixDateTime(double time) {
  State();
  time_ = time < 0 ? -1 : time;
}

CalvixDateTime::CalvixDateTime(const UnicodeString& text, const icu::TimeZone* zone) { setFromText(text, zone); }

int CalvixDateTime::getField(int field, const icu::TimeZone* zone) const {
  if (!zone) return -1;
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->setTimeZone(*zone);
  s.calendar->setTime(time_, status);
  int value = s.calendar->get(static_cast<UCalendarDateFields>(field), status);
  s.calendar->setTimeZone(*s.defaultZone);
  return U_FAILURE(status) ? -1 : value;
}

void CalvixDateTime::setField(int field, int value) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->setTime(time_, status);
  s.calendar->set(static_cast<UCalendarDateFields>(field), value);
  double t = s.calendar->getTime(status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::setDate(int day, int month0, int year) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->setTime(time_, status);
  s.calendar->set(UCAL_YEAR, year);
  s.calendar->set(UCAL_MONTH, month0);
  s.calendar->set(UCAL_DATE, day);
  double t = s.calendar->getTime(status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::setDayOfMonth(int day) { setField(kDayOfMonth, day); }

void CalvixDateTime::clear() {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->clear();
  double t = s.calendar->getTime(status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::addField(int field, int amount) {
  Shared& s = State();
  UErrorCode status = U_ZERO_ERROR;
  s.calendar->setTime(time_, status);
  s.calendar->add(static_cast<UCalendarDateFields>(field), amount, status);
  double t = s.calendar->getTime(status);
  if (U_SUCCESS(status)) time_ = t;
}

void CalvixDateTime::prevMonths(int n) {
  for (int i = 0; i < n; ++i) prevMonth();
}

void CalvixDateTime::nextMonth() {
  const icu::TimeZone* zone = defaultZone();
  int wanted = (month(zone) + 1) % 12;
  addField(kMonth, 1);
  for (int guard = 0; month(zone) != wanted && guard < 31; ++guard) prevDay();
}

void CalvixDateTime::nextMonths(int n) {
  for (int i = 0; i < n; ++i) nextMonth();
}

void CalvixDateTime::moveToEndOfMonth() {
  addField(kMonth, 1);
  addField(kDayOfMonth, -dayOfMonth(defaultZone()));
}

void CalvixDateTime::moveToEndOfYear() {
  addField(kYear, 1);
  addField(kDayOfYear, -getField(kDayOfYear, defaultZone()));
}

void CalvixDateTime::moveToWeekday(int weekday, int step, bool skipFirst) {
  if (weekday < 1 || weekday > 7 || (step != 1 && step != -1)) return;
  if (skipFirst) addField(kDayOfMonth, step);
  while (getField(kDayOfWeek, defaultZone()) != weekday) addField(kDayOfMonth, step);
}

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
    addField(kDayOfMonth, 7 * (n + 1));
  }
}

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
  const int amounts[7] = {d.getYears(), d.getMonths(), d.getDays(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getWeeks()};
  static const int kFields[7] = {kYear, kMonth, kDayOfMonth, kHourOfDay, kMinute, kSecond, kWeekOfYear};
  for (int i = 0; i < 7; ++i)
    if (amounts[i] != 0) addField(kFields[i], amounts[i]);
}

void CalvixDateTime::subtract(const CalvixDuration& d) {
  const int amounts[7] = {d.getYears(), d.getMonths(), d.getDays(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getWeeks()};
  static const int kFields[7] = {kYear, kMonth, kDayOfMonth, kHourOfDay, kMinute, kSecond, kWeekOfYear};
  for (int i = 0; i < 7; ++i)
    if (amounts[i] != 0) addField(kFields[i], -amounts[i]);
}

CalvixDuration CalvixDateTime::difference(const CalvixDateTime& later) const {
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

int CalvixDateTime::compareTo(const CalvixDateTime& other) const {
  return time_ < other.time_ ? -1 : (time_ > other.time_ ? 1 : 0);
}

int CalvixDateTime::CompareAscending(const void* a, const void* b) {
  auto* x = *static_cast<CalvixDateTime* const*>(a);
  auto* y = *static_cast<CalvixDateTime* const*>(b);
  return x->compareTo(*y);
}

int CalvixDateTime::CompareDescending(const void* a, const void* b) { return -CompareAscending(a, b); }

bool CalvixDateTime::isSameDay(const CalvixDateTime& other, const icu::TimeZone* zone) const {
  return year(zone) == other.year(zone) && month(zone) == other.month(zone) &&
         dayOfMonth(zone) == other.dayOfMonth(zone);
}

bool CalvixDateTime::setFromText(const UnicodeString& text, const icu::TimeZone* zone) {
  time_ = -1;
  const int32_t n = text.length();
  if (n != 8 && n != 15 && n != 16) return false;
  if (n == 16 && text.charAt(15) != u'Z') return false;
  if (n >= 9 && text.charAt(8) != u'T') return false;
  std::string bytes;
  CalvixToBytes(text, CalvixDefaultCharset(), bytes);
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
  double t = ParseOnce(input, patterns.dateParseZoned, z);
  if (t < 0) t = ParseOnce(input, patterns.dateParsePlain, z);
  time_ = t < 0 ? -1 : t;
  return time_ >= 0;
}

bool CalvixDateTime::isDateTimeText(const UnicodeString& text) {
  CalvixDateTime d(0.0);
  return text.length() >= 15 && d.setFromText(text, nullptr);
}

bool CalvixDateTime::isDateText(const UnicodeString& text) {
  CalvixDateTime d(0.0);
  return text.length() == 8 && d.setFromText(text, nullptr);
}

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
  icu::SimpleDateFormat f(pattern, locale, status);
  UnicodeString out;
  if (U_FAILURE(status)) return out;
  if (zone) f.setTimeZone(*zone);
  f.format(time_, out);
  return out;
}

UnicodeString& CalvixDateTime::formatBasic(int year, int month, int day, int hour, int minute, int second,
                                           UnicodeString& out) {
  char printed[64];
  std::snprintf(printed, sizeof printed, "%.4d%.2d%.2dT%.2d%.2d%.2d", year, month, day, hour, minute, second);
  out = UnicodeString(printed, -1, US_INV);
  return out;
}

int CalvixDateTime::daysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
