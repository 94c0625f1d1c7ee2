// The iCalendar PERIOD value: a start and either an end or a duration, with
// the interval operations free/busy handling needs. A period is valid when
// its start is valid and either the end is valid and not before the start,
// or the end is invalid and the duration valid and not negative. The
// invalid period has start and end -1 and an invalid duration; a new period
// is the invalid period.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixduration.h"

class CalvixPtrArray;

class CalvixPeriod {
 public:
  CalvixPeriod();
  // The invalid period when the text does not give a valid one.
  explicit CalvixPeriod(const icu::UnicodeString& text);

  // Parses without the validity reset of the text constructor.
  void setText(const icu::UnicodeString& text);
  void setStart(const CalvixDateTime& start) { start_ = start; }
  void setEnd(const CalvixDateTime& end) { end_ = end; }
  void setDuration(const CalvixDuration& duration) { duration_ = duration; }
  const CalvixDateTime& getStart() const { return start_; }
  const CalvixDateTime& getEnd() const { return end_; }
  const CalvixDuration& getDuration() const { return duration_; }
  void makeInvalid();

  bool isValid() const;
  // The end, or start + duration; -1 for an invalid period.
  CalvixDateTime getEndingTime() const;

  // Touching at one instant does not intersect.
  bool intersects(const CalvixDateTime& from, const CalvixDateTime& to) const;
  bool intersects(const CalvixPeriod& other) const;
  bool isInside(const CalvixDateTime& from, const CalvixDateTime& to) const;
  bool isInside(const CalvixPeriod& other) const;
  bool touches(const CalvixPeriod& other) const;
  void unionWith(const CalvixPeriod& other, CalvixPeriod& result) const;
  void intersection(const CalvixDateTime& from, const CalvixDateTime& to, CalvixPeriod& result) const;
  // Appends new periods (the list's owner deletes them): what is left of
  // this period outside from..to.
  void subtract(const CalvixDateTime& from, const CalvixDateTime& to, CalvixPtrArray& list) const;

  icu::UnicodeString toISOString() const;
  icu::UnicodeString toDisplayString() const;

  static bool isPeriodText(const icu::UnicodeString& text);
  static icu::UnicodeString startText(const icu::UnicodeString& text);
  static icu::UnicodeString endText(const icu::UnicodeString& text);
  // Sort comparators for a CalvixPtrArray of period pointers: each argument
  // points to a slot.
  static int CompareStart(const void* a, const void* b);
  static int CompareEnd(const void* a, const void* b);

 private:
  CalvixDateTime start_;
  CalvixDateTime end_;
  CalvixDuration duration_;
};
