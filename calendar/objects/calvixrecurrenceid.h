// The RECURRENCE-ID property: the instance a component overrides and the
// RANGE that says whether the override reaches the instances before or
// after it. The instance is always written in UTC; parameters other than
// RANGE are logged and dropped.
#pragma once

#include <unicode/unistr.h>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixproperty.h"

class CalvixLog;

class CalvixRecurrenceID : public ICalProperty {
 public:
  enum Range { kNone = 0, kThisAndPrior = 1, kThisAndFuture = 2 };

  explicit CalvixRecurrenceID(CalvixLog* log) : dateTime_(-1.0), log_(log) {}
  CalvixRecurrenceID(const CalvixDateTime& dateTime, CalvixLog* log, int range)
      : range_(range), dateTime_(dateTime), log_(log) {}
  CalvixRecurrenceID(const CalvixRecurrenceID& other) = default;
  CalvixRecurrenceID& operator=(const CalvixRecurrenceID&) = delete;

  // Exact case: "thisandfuture" means no range.
  static int rangeFromText(const icu::UnicodeString& text);
  static icu::UnicodeString rangeToText(int code);
  void setParameter(const icu::UnicodeString& name, const icu::UnicodeString& value);

  CalvixDateTime getDateTime() const { return dateTime_; }
  void setDateTime(const CalvixDateTime& d) { dateTime_ = d; }
  int getRange() const { return range_; }
  void setRange(int range) { range_ = range; }

  void setParameters(const CalvixPtrArray* parameters) override;
  void* getValue() override { return &dateTime_; }
  void setValue(const void* value) override;
  ICalProperty* clone(CalvixLog* log) override;
  bool isValid() override { return dateTime_.isValid(); }
  icu::UnicodeString& toStringWithPattern(const icu::UnicodeString& pattern, icu::UnicodeString& out) override;
  icu::UnicodeString& toString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALString(icu::UnicodeString& out) override;
  icu::UnicodeString& toICALStringWithName(const icu::UnicodeString& name, icu::UnicodeString& out) override;

 private:
  int range_ = kNone;
  bool rangeSeen_ = false;
  CalvixDateTime dateTime_;
  CalvixLog* log_;
};
