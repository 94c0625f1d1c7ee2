// Date generators. All moves are date-time operations in the default zone,
// so a candidate keeps the start's wall-clock time unless the generator
// sets the hour or minute. A candidate after the until ends the work on its
// own list value only: the values after it may still give earlier dates,
// and the call answers true once all are done.
#include "calendar/objects/calvixdategen.h"

#include <cstdlib>

#include "calendar/services/util/calvixstring.h"

namespace {

using DT = CalvixDateTime;

const icu::TimeZone* Z() { return CalvixDateTime::defaultZone(); }

bool AfterUntil(const DT& d, const DT& until) { return until.isValid() && d.isAfter(until); }

void Add(const DT& d, CalvixPtrArray& out) {
  auto* copy = new DT(d);
  if (out.add(copy) < 0) delete copy;
}

// Bounds every walk: no span holds more steps than this.
constexpr int kMaxSteps = 9000;

}  // namespace

DateGenerator::~DateGenerator() = default;
int DateGenerator::outputSpan() const { return -1; }
bool DateGenerator::generate(const CalvixDateTime*, CalvixPtrArray&, const CalvixDateTime&) { return false; }
void DateGenerator::setOption(int) {}
void DateGenerator::setParams(const int*, int) {}
void DateGenerator::setDayParams(const CalvixDayOrdinal*, int) {}
bool DateGenerator::isActive() const { return false; }

bool DateGenerator::Offer(const CalvixDateTime& d, const CalvixDateTime& start, const CalvixDateTime& until,
                          CalvixPtrArray& out) {
  if (AfterUntil(d, until)) return true;
  if (!d.isBefore(start)) Add(d, out);
  return false;
}

bool ByMinuteGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  const int spanValue = start->getField(span_, Z());
  for (int i = 0; i < paramCount_; ++i) {
    DT c = *start;
    for (int step = 0; step < kMaxSteps && c.getField(span_, Z()) == spanValue; ++step) {
      if (out.getSize() >= kMaxCandidates) return true;
      DT m = c;
      m.setField(DT::kMinute, params_[i]);
      if (AfterUntil(m, until)) {
        passed = true;
        break;
      }
      if (!m.isBefore(*start)) Add(m, out);
      c.addField(DT::kHourOfDay, 1);
    }
  }
  return passed;
}

bool ByHourGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  const int spanValue = start->getField(span_, Z());
  for (int i = 0; i < paramCount_; ++i) {
    DT c = *start;
    for (int step = 0; step < kMaxSteps && c.getField(span_, Z()) == spanValue; ++step) {
      if (out.getSize() >= kMaxCandidates) return true;
      c.setField(DT::kHourOfDay, params_[i]);
      if (AfterUntil(c, until)) {
        passed = true;
        break;
      }
      if (!c.isBefore(*start)) Add(c, out);
      c.nextDay();
    }
  }
  return passed;
}

bool ByMonthDayGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  const int month = start->month(Z());
  for (int i = 0; i < paramCount_; ++i) {
    const int v = params_[i];
    DT c = *start;
    if (v < 0) {
      c.moveToEndOfMonth();
      c.addField(DT::kDayOfMonth, v + 1);
    } else {
      c.setDayOfMonth(1);
      c.addField(DT::kDayOfMonth, v - 1);
    }
    if (AfterUntil(c, until)) {
      passed = true;
      continue;
    }
    if (!c.isBefore(*start) && c.month(Z()) == month) Add(c, out);
  }
  return passed;
}

bool ByYearDayGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  const int year = start->year(Z());
  for (int i = 0; i < paramCount_; ++i) {
    const int v = params_[i];
    DT c = *start;
    if (v < 0) {
      c.moveToEndOfYear();
      c.addField(DT::kDayOfYear, v + 1);
    } else {
      c.setField(DT::kDayOfYear, 1);
      c.addField(DT::kDayOfYear, v - 1);
    }
    if (AfterUntil(c, until)) {
      passed = true;
      continue;
    }
    if (!c.isBefore(*start) && c.year(Z()) == year) Add(c, out);
  }
  return passed;
}

bool ByWeekNoGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  for (int i = 0; i < paramCount_; ++i) {
    DT c = *start;
    c.moveToWeekNumber(params_[i]);
    for (int d = 0; d < 7; ++d, c.nextDay()) {
      if (AfterUntil(c, until)) {
        passed = true;
        break;
      }
      if (!c.isBefore(*start)) Add(c, out);
    }
  }
  return passed;
}

bool ByMonthGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  const int year = start->year(Z());
  for (int i = 0; i < paramCount_; ++i) {
    const int month0 = params_[i] - 1;
    DT c = *start;
    // Day 1 before the month, so that a start on the 31st cannot spill
    // into the month after.
    c.setDate(1, month0, year);
    for (int step = 0; step < 32 && c.month(Z()) == month0; ++step, c.nextDay()) {
      if (AfterUntil(c, until)) {
        passed = true;
        break;
      }
      if (!c.isBefore(*start)) Add(c, out);
    }
  }
  return passed;
}

namespace {

// What a BYDAY walk needs of its period (a year or a month): its first and
// last day, which period a date is in, the field a day steps in, and how
// many weeks it can hold.
struct ByDayPeriod {
  void (*toFirstDay)(DT& d);
  void (*toLastDay)(DT& d);
  int (*periodOf)(const DT& d);
  int dayField;
  int maxWeeks;
};

// The nth weekday from the period's start (n > 0) or end (n < 0), or every
// such weekday of it (n = 0), from start on; true once a date passed until.
bool GenerateByDayInPeriod(const ByDayPeriod& period, const CalvixDayOrdinal* params, int count, const DT& start,
                           CalvixPtrArray& out, const DT& until) {
  bool passed = false;
  for (int i = 0; i < count; ++i) {
    const int weekday = params[i].weekday(), ordinal = params[i].ordinal();
    DT c = start;
    if (ordinal < 0) period.toLastDay(c);
    else period.toFirstDay(c);
    const int which = period.periodOf(c);
    if (ordinal != 0) {
      const int step = ordinal < 0 ? -1 : 1;
      c.moveToWeekday(weekday, step, false);
      c.addField(period.dayField, step * 7 * (std::abs(ordinal) - 1));
      if (AfterUntil(c, until)) {
        passed = true;
        continue;
      }
      // A fifth Monday that falls into the next month is dropped.
      if (!c.isBefore(start) && period.periodOf(c) == which) Add(c, out);
      continue;
    }
    c.moveToWeekday(weekday, 1, false);
    for (int step = 0; step < period.maxWeeks && period.periodOf(c) == which; ++step, c.addField(period.dayField, 7)) {
      if (AfterUntil(c, until)) {
        passed = true;
        break;
      }
      if (!c.isBefore(start)) Add(c, out);
    }
  }
  return passed;
}

}  // namespace

bool ByDayYearlyGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  static const ByDayPeriod kYear = {[](DT& d) { d.setField(DT::kDayOfYear, 1); }, [](DT& d) { d.moveToEndOfYear(); },
                                    [](const DT& d) { return d.year(Z()); }, DT::kDayOfYear, 54};
  return GenerateByDayInPeriod(kYear, params_, paramCount_, *start, out, until);
}

bool ByDayMonthlyGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  static const ByDayPeriod kMonth = {[](DT& d) { d.setDayOfMonth(1); }, [](DT& d) { d.moveToEndOfMonth(); },
                                     [](const DT& d) { return d.month(Z()); }, DT::kDayOfMonth, 6};
  return GenerateByDayInPeriod(kMonth, params_, paramCount_, *start, out, until);
}

bool ByDayWeeklyGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !isActive()) return false;
  bool passed = false;
  DT weekEnd = *start;
  weekEnd.moveToWeekday(weekStart_, 1, true);
  for (int i = 0; i < paramCount_; ++i) {
    DT c = *start;
    c.moveToWeekday(params_[i].weekday(), 1, false);
    if (AfterUntil(c, until)) {
      passed = true;
      continue;
    }
    if (c.isBefore(weekEnd)) Add(c, out);
  }
  return passed;
}

void DefaultGenerator::setParams(const int* params, int count) {
  if (!params || count < 3) return;
  frequency_ = params[0];
  interval_ = params[1];
  count_ = params[2];
  paramCount_ = 3;
  armed_ = true;
}

bool DefaultGenerator::generate(const DT* start, CalvixPtrArray& out, const DT& until) {
  if (!start || !armed_) return false;
  const CalvixDuration step(frequency_, interval_);
  DT c = *start;
  for (int i = 0; i < (count_ > 1 ? count_ : 1); ++i) {
    if (i > 0) {
      const double before = c.getTime();
      c.add(step);
      if (c.getTime() <= before) break;  // the calendar could not move further
    }
    if (AfterUntil(c, until)) return true;
    Add(c, out);
  }
  return false;
}
