// Date generators, one per BYxxx part of a recurrence rule and a default
// one for rules without any: each takes a start date-time and appends the
// candidate date-times around it within its span (an ICU field number: 1
// year, 2 month, 3 week, 6 day, 10 hour, 12 minute). A candidate before
// the start is never added; one after a valid until ends the call with
// true. The recurrence rule owns the generators and lends them their
// parameter arrays.
#pragma once

#include "calendar/objects/calvixdatetime.h"

class CalvixPtrArray;

// One BYDAY item: weekday 1 Sunday to 7 Saturday, ordinal 0 for every such
// weekday, negative counting from the end.
class CalvixDayOrdinal {
 public:
  CalvixDayOrdinal() = default;
  CalvixDayOrdinal(int weekday, int ordinal) : weekday_(weekday), ordinal_(ordinal) {}
  void set(int weekday, int ordinal) {
    weekday_ = weekday;
    ordinal_ = ordinal;
  }
  // Below 0 the weekday, above 1 the ordinal; otherwise 0 weekday, 1 ordinal.
  int operator[](int index) const {
    return index < 0 ? weekday_ : (index > 1 ? ordinal_ : (index == 0 ? weekday_ : ordinal_));
  }
  int weekday() const { return weekday_; }
  int ordinal() const { return ordinal_; }
  bool operator==(const CalvixDayOrdinal& o) const { return weekday_ == o.weekday_ && ordinal_ == o.ordinal_; }
  bool operator!=(const CalvixDayOrdinal& o) const { return !(*this == o); }

 private:
  int weekday_ = 0;
  int ordinal_ = 0;
};

class DateGenerator {
 public:
  // Candidates one list may take; a generator that reaches it answers as if
  // it had passed the until, so that a crafted rule cannot walk for long.
  static constexpr int kMaxCandidates = 50000;

  explicit DateGenerator(int span) : span_(span) {}
  virtual ~DateGenerator();
  virtual int outputSpan() const;
  // Appends new CalvixDateTimes the caller owns; true when a candidate was
  // after a valid until.
  virtual bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until);
  virtual void setOption(int option);
  virtual void setParams(const int* params, int count);
  virtual void setDayParams(const CalvixDayOrdinal* params, int count);
  virtual bool isActive() const;

  int getSpan() const { return span_; }
  void setSpan(int span) { span_ = span; }
  int getParamCount() const { return paramCount_; }

 protected:
  // Adds a copy when not before start; true when `d` is after a valid until.
  static bool Offer(const CalvixDateTime& d, const CalvixDateTime& start, const CalvixDateTime& until,
                    CalvixPtrArray& out);
  int span_;
  int paramCount_ = 0;
};

// The members that take an int list.
class IntListGenerator : public DateGenerator {
 public:
  IntListGenerator(int span, int outSpan) : DateGenerator(span), outSpan_(outSpan) {}
  int outputSpan() const override { return outSpan_; }
  void setParams(const int* params, int count) override {
    params_ = params;
    paramCount_ = params ? count : 0;
  }
  bool isActive() const override { return params_ && paramCount_ > 0; }

 protected:
  const int* params_ = nullptr;
  int outSpan_;
};

class ByMinuteGenerator : public IntListGenerator {
 public:
  ByMinuteGenerator() : IntListGenerator(CalvixDateTime::kHour, CalvixDateTime::kMinute) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByHourGenerator : public IntListGenerator {
 public:
  ByHourGenerator() : IntListGenerator(CalvixDateTime::kDayOfYear, CalvixDateTime::kHour) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByMonthDayGenerator : public IntListGenerator {
 public:
  ByMonthDayGenerator() : IntListGenerator(CalvixDateTime::kMonth, CalvixDateTime::kDayOfYear) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByYearDayGenerator : public IntListGenerator {
 public:
  ByYearDayGenerator() : IntListGenerator(CalvixDateTime::kYear, CalvixDateTime::kDayOfYear) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByWeekNoGenerator : public IntListGenerator {
 public:
  ByWeekNoGenerator() : IntListGenerator(CalvixDateTime::kYear, CalvixDateTime::kWeekOfYear) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByMonthGenerator : public IntListGenerator {
 public:
  ByMonthGenerator() : IntListGenerator(CalvixDateTime::kYear, CalvixDateTime::kMonth) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

// The BYDAY members; the option is the week start.
class ByDayGenerator : public DateGenerator {
 public:
  explicit ByDayGenerator(int span) : DateGenerator(span) {}
  int outputSpan() const override { return CalvixDateTime::kDayOfYear; }
  void setOption(int weekStart) override { weekStart_ = weekStart; }
  void setDayParams(const CalvixDayOrdinal* params, int count) override {
    params_ = params;
    paramCount_ = params ? count : 0;
  }
  bool isActive() const override { return params_ && paramCount_ > 0; }
  int getWeekStart() const { return weekStart_; }

 protected:
  const CalvixDayOrdinal* params_ = nullptr;
  int weekStart_ = 1;
};

class ByDayYearlyGenerator : public ByDayGenerator {
 public:
  ByDayYearlyGenerator() : ByDayGenerator(CalvixDateTime::kYear) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByDayMonthlyGenerator : public ByDayGenerator {
 public:
  ByDayMonthlyGenerator() : ByDayGenerator(CalvixDateTime::kMonth) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

class ByDayWeeklyGenerator : public ByDayGenerator {
 public:
  ByDayWeeklyGenerator() : ByDayGenerator(CalvixDateTime::kWeekOfYear) {}
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
};

// Start, then count - 1 dates each one interval of the frequency later.
// Parameters: frequency (field number), interval, count; the option is the
// count.
class DefaultGenerator : public DateGenerator {
 public:
  DefaultGenerator() : DateGenerator(CalvixDateTime::kMonth) {}
  int outputSpan() const override { return CalvixDateTime::kMonth; }
  bool generate(const CalvixDateTime* start, CalvixPtrArray& out, const CalvixDateTime& until) override;
  void setOption(int count) override { count_ = count; }
  void setParams(const int* params, int count) override;
  bool isActive() const override { return armed_; }

 private:
  bool armed_ = false;
  int frequency_ = 0;
  int interval_ = 0;
  int count_ = 0;
};
