// A recurrence rule (an RRULE or EXRULE value) bound to its start. Parsing
// validates the rule and arms one date generator per BYxxx part; expanding
// runs the generators period by period. Expansion always ends: COUNT is cut
// to the caller's cap, and passes stop after 1000 periods in a row without
// an instance, once a period passes UNTIL, or at the year 2200.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixdategen.h"
#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixduration.h"

class CalvixLog;
class CalvixPtrArray;

class CalvixRecurrence {
 public:
  // Not valid, starting now.
  CalvixRecurrence();
  // The text is the whole content line ("RRULE:FREQ=..."); the rule is
  // what follows its first ":".
  CalvixRecurrence(const CalvixDateTime& start, const icu::UnicodeString& text);
  CalvixRecurrence(const CalvixRecurrence&) = delete;
  CalvixRecurrence& operator=(const CalvixRecurrence&) = delete;
  ~CalvixRecurrence();

  bool isValid() const { return valid_; }
  // Appends new date-times the caller owns: at most maxCount (and COUNT),
  // the start first when the first instance differs from it.
  void expand(int maxCount, CalvixPtrArray& outList, CalvixLog* log, bool includeStart);
  // Every RRULE and RDATE instance that no EXRULE or EXDATE removes, in
  // ascending order; the four lists hold UnicodeStrings and may be null.
  static void expandAll(const CalvixDateTime& start, const CalvixPtrArray* rruleTexts,
                        const CalvixPtrArray* exruleTexts, const CalvixPtrArray* rdateTexts,
                        const CalvixPtrArray* exdateTexts, int maxCount, CalvixPtrArray& outList, CalvixLog* log);
  // "SU" 1 ... "SA" 7, exact; anything else sets `error` and gives 1.
  static int parseWeekday(const icu::UnicodeString& text, bool& error);

  // Lists of CalvixDateTime pointers.
  static void flattenInto(const CalvixPtrArray& lists, CalvixPtrArray& target);
  static void replaceWith(const CalvixPtrArray& lists, CalvixPtrArray& target);
  static void retainFound(CalvixPtrArray& target, const CalvixPtrArray& other);
  // The dates of the first list found in every other one (excludeMode off)
  // or in none of them (on).
  static void combine(const CalvixPtrArray& lists, bool excludeMode, CalvixPtrArray& target);
  static bool containsDate(const CalvixPtrArray& list, const CalvixDateTime& date);
  static void sortUnique(CalvixPtrArray& list);
  static void deleteDates(CalvixPtrArray& list);
  static void deleteStrings(CalvixPtrArray& list);
  static void deleteRules(CalvixPtrArray& list);
  static void deleteParameters(CalvixPtrArray& list);
  static void deleteDateLists(CalvixPtrArray& lists);

  int getFrequency() const { return frequency_; }
  int getCount() const { return count_; }
  int getWeekStart() const { return weekStart_; }
  const CalvixDateTime& getUntil() const { return until_; }
  const CalvixDuration& getInterval() const { return interval_; }
  int getByPartCount() const { return byPartCount_; }

 private:
  enum GeneratorIndex {
    kByMinute,
    kByHour,
    kByWeekNo,
    kByYearDay,
    kByMonth,
    kByMonthDay,
    kByDayYearly,
    kByDayMonthly,
    kByDayWeekly,
    kDefault,
    kGeneratorCount
  };
  bool parse(const icu::UnicodeString& text);
  bool readIntList(const icu::UnicodeString& value, int low, int high, bool zeroAllowed, int*& list, int& count);
  bool readDayList(const icu::UnicodeString& value, int limit);
  DateGenerator* generator(int i) const { return generators_[i]; }

  int frequency_ = 0;
  CalvixDuration interval_;
  int count_ = -10000;
  int weekStart_ = 2;
  CalvixDateTime until_;
  CalvixDayOrdinal* byDay_ = nullptr;
  int byDayCount_ = 0;
  int* byMinute_ = nullptr;
  int byMinuteCount_ = 0;
  int* byHour_ = nullptr;
  int byHourCount_ = 0;
  int* byMonthDay_ = nullptr;
  int byMonthDayCount_ = 0;
  int* byYearDay_ = nullptr;
  int byYearDayCount_ = 0;
  int* bySetPos_ = nullptr;
  int bySetPosCount_ = 0;
  int* byWeekNo_ = nullptr;
  int byWeekNoCount_ = 0;
  int* byMonth_ = nullptr;
  int byMonthCount_ = 0;
  DateGenerator* generators_[kGeneratorCount];
  int defaultParams_[3] = {0, 0, 0};
  int byPartCount_ = 0;
  CalvixDateTime start_;
  bool valid_ = false;
};
