// The iCalendar DURATION value: counts of calendar units and a sign, with no
// time zone and no fixed length in seconds (CalvixDateTime applies it with
// calendar arithmetic). Either the week form (weeks only) or the field form
// (weeks 0). A count of -1 marks an invalid duration; a failed parse sets all
// seven to -1.
#pragma once

#include <unicode/unistr.h>

class CalvixDuration {
 public:
  CalvixDuration() = default;
  explicit CalvixDuration(const icu::UnicodeString& text) { setText(text); }
  // One count from an ICU field number: 1 years, 2 months, 3 weeks, 6 days,
  // 10 hours, 12 minutes; any other field leaves the zero duration.
  CalvixDuration(int field, int value);
  CalvixDuration(int years, int months, int days, int hours, int minutes, int seconds, int weeks, bool negative);

  void setFields(int years, int months, int days, int hours, int minutes, int seconds, bool negative);
  void setWeeks(int weeks, bool negative);
  void setText(const icu::UnicodeString& text);

  // Signed counts: negated when the duration runs backwards.
  int getYears() const { return signed_(years_); }
  int getMonths() const { return signed_(months_); }
  int getDays() const { return signed_(days_); }
  int getHours() const { return signed_(hours_); }
  int getMinutes() const { return signed_(minutes_); }
  int getSeconds() const { return signed_(seconds_); }
  int getWeeks() const { return signed_(weeks_); }
  bool isNegative() const { return negative_; }

  bool isValid() const;
  bool isZero() const;
  // Carries seconds into minutes, minutes into hours, hours into days, days
  // (30 to a month) into months and months into years; weeks stay.
  void normalize();
  void spreadToDays();
  int compareTo(const CalvixDuration& other);
  // On a normalised copy: a comparison leaves both sides as they were.
  bool operator==(const CalvixDuration& other) const { return CalvixDuration(*this).compareTo(other) == 0; }
  bool operator!=(const CalvixDuration& other) const { return !(*this == other); }

  icu::UnicodeString toISOString() const;
  icu::UnicodeString toDisplayString() const;

 private:
  int signed_(int count) const { return negative_ ? -count : count; }
  void invalidate();
  int years_ = 0, months_ = 0, days_ = 0, hours_ = 0, minutes_ = 0, seconds_ = 0, weeks_ = 0;
  bool negative_ = false;
};
