// The calendar's point in time: milliseconds since 1970 UTC in a double,
// negative for an invalid value (the library stores -1). All calendar work
// goes through one shared ICU GregorianCalendar and one shared
// SimpleDateFormat, made on the first construction and kept for the life of
// the process, with the default (local) zone and a UTC zone "Z-time". Reads
// and writes the iCalendar basic forms: 8-digit dates, local date-times
// (date "T" 6 digits) and UTC date-times (the same with "Z"). There is no
// valid value before 1970: parsing moves earlier years to 1970. The shared
// state makes these operations single-threaded.
#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "calendar/objects/calvixduration.h"

class CalvixDateTime {
 public:
  // ICU calendar field numbers the operations take.
  enum Field {
    kYear = 1,
    kMonth = 2,
    kWeekOfYear = 3,
    kDayOfMonth = 5,
    kDayOfYear = 6,
    kDayOfWeek = 7,
    kDayOfWeekInMonth = 8,
    kHour = 10,
    kHourOfDay = 11,
    kMinute = 12,
    kSecond = 13,
  };

  CalvixDateTime();  // now, in whole seconds
  CalvixDateTime(int year, int month0, int day);
  CalvixDateTime(int year, int month0, int day, int hourOfDay, int minute);
  CalvixDateTime(int year, int month0, int day, int hourOfDay, int minute, int second);
  explicit CalvixDateTime(double time);
  CalvixDateTime(const icu::UnicodeString& text, const icu::TimeZone* zone);

  double getTime() const { return time_; }
  void setTime(double time) { time_ = time; }
  bool isValid() const { return time_ >= 0; }

  int getField(int field, const icu::TimeZone* zone) const;
  int year(const icu::TimeZone* zone) const { return getField(kYear, zone); }
  int month(const icu::TimeZone* zone) const { return getField(kMonth, zone); }
  int dayOfMonth(const icu::TimeZone* zone) const { return getField(kDayOfMonth, zone); }
  int hourOfDay(const icu::TimeZone* zone) const { return getField(kHourOfDay, zone); }
  int minute(const icu::TimeZone* zone) const { return getField(kMinute, zone); }
  int second(const icu::TimeZone* zone) const { return getField(kSecond, zone); }
  int dayOfWeekInMonth(const icu::TimeZone* zone) const { return getField(kDayOfWeekInMonth, zone); }

  // Writes and moves, all in the default zone.
  void setField(int field, int value);
  void setDate(int day, int month0, int year);
  void setDayOfMonth(int day);
  void clear();
  void addField(int field, int amount);
  void nextDay() { addField(kDayOfYear, 1); }
  void prevDay() { addField(kDayOfYear, -1); }
  void nextDays(int n) { addField(kDayOfYear, n); }
  void prevDays(int n) { addField(kDayOfYear, -n); }
  void nextWeek() { addField(kWeekOfYear, 1); }
  void prevWeek() { addField(kWeekOfYear, -1); }
  void prevMonth() { addField(kMonth, -1); }
  void prevMonths(int n);
  void nextMonth();
  void nextMonths(int n);
  void moveToEndOfMonth();
  void moveToEndOfYear();
  void moveToWeekday(int weekday, int step, bool skipFirst);
  void moveToWeekNumber(int n);
  int backToWeekday(int weekday);
  void add(const CalvixDuration& duration);
  void subtract(const CalvixDuration& duration);
  CalvixDuration difference(const CalvixDateTime& later) const;

  int compareTo(const CalvixDateTime& other) const;
  bool operator==(const CalvixDateTime& other) const { return compareTo(other) == 0; }
  bool operator!=(const CalvixDateTime& other) const { return compareTo(other) != 0; }
  bool isBefore(const CalvixDateTime& other) const { return compareTo(other) < 0; }
  bool isAfter(const CalvixDateTime& other) const { return compareTo(other) > 0; }
  // Sort comparators for a CalvixPtrArray of date-time pointers: each
  // argument points to a slot.
  static int CompareAscending(const void* a, const void* b);
  static int CompareDescending(const void* a, const void* b);
  bool isSameDay(const CalvixDateTime& other, const icu::TimeZone* zone) const;

  // False (and the value -1) for text that is not an iCalendar date or
  // date-time.
  bool setFromText(const icu::UnicodeString& text, const icu::TimeZone* zone);
  static bool isDateTimeText(const icu::UnicodeString& text);
  static bool isDateText(const icu::UnicodeString& text);
  static bool parseUTCOffset(const icu::UnicodeString& text, int& hours, int& minutes);
  static bool isUTCOffsetText(const icu::UnicodeString& text);

  icu::UnicodeString toISOString(const icu::TimeZone* zone = nullptr) const;
  icu::UnicodeString toISOStringUTC() const;
  icu::UnicodeString timeString(const icu::TimeZone* zone = nullptr) const;
  icu::UnicodeString timeStringUTC() const;
  icu::UnicodeString dateString(const icu::TimeZone* zone = nullptr) const;
  icu::UnicodeString dateStringUTC() const;
  icu::UnicodeString toDisplayString(const icu::TimeZone* zone = nullptr) const;
  icu::UnicodeString toString() const { return toDisplayString(nullptr); }
  icu::UnicodeString format(const icu::UnicodeString& pattern, const icu::TimeZone* zone = nullptr) const;
  icu::UnicodeString format(const icu::UnicodeString& pattern, const icu::Locale& locale,
                            const icu::TimeZone* zone) const;

  static icu::UnicodeString& formatBasic(int year, int month, int day, int hour, int minute, int second,
                                         icu::UnicodeString& out);
  static int daysInMonth(int month, int year);
  static int nextWeekdayNumber(int weekday) { return weekday == 7 ? 1 : weekday + 1; }
  static int prevWeekdayNumber(int weekday) { return weekday == 1 ? 7 : weekday - 1; }

  // The shared zones.
  static const icu::TimeZone* defaultZone();
  static const icu::TimeZone* utcZone();

  // While one lives, the moves and the reads in the default zone work in
  // `zone` instead (none: no change), so that a series written in another
  // zone keeps its wall-clock time there across daylight-saving changes.
  class ZoneScope {
   public:
    explicit ZoneScope(const icu::TimeZone* zone);
    ~ZoneScope();
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

   private:
    icu::TimeZone* own_ = nullptr;
    icu::TimeZone* saved_ = nullptr;
  };

 private:
  void fromParts(int year, int month0, int day, int hour, int minute, int second, bool withSecond);
  double time_ = -1;
};
