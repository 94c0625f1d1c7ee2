// Periods. The ending time is computed on demand from the end or from start
// plus duration with calendar arithmetic, so a start-and-duration period
// across a daylight-saving change keeps its wall-clock length.
#include "calendar/objects/calvixperiod.h"

#include <new>

#include "calendar/services/util/calvixstring.h"

using icu::UnicodeString;

namespace {

const CalvixDuration kInvalidDuration(-1, -1, -1, -1, -1, -1, 0, false);

const char16_t kInvalidText[] = u"19691231T235959Z/INVALID_DURATION";

}  // namespace

CalvixPeriod::CalvixPeriod() : start_(-1.0), end_(-1.0), duration_(kInvalidDuration) {}

CalvixPeriod::CalvixPeriod(const UnicodeString& text) : CalvixPeriod() {
  setText(text);
  if (!isValid()) makeInvalid();
}

void CalvixPeriod::makeInvalid() {
  start_.setTime(-1);
  end_.setTime(-1);
  duration_ = kInvalidDuration;
}

void CalvixPeriod::setText(const UnicodeString& text) {
  int32_t slash = text.indexOf(u'/');
  if (slash < 0) {
    makeInvalid();
    return;
  }
  UnicodeString before(text, 0, slash), after(text, slash + 1);
  start_.setFromText(before, nullptr);
  if (!end_.setFromText(after, nullptr)) duration_.setText(after);
}

bool CalvixPeriod::isValid() const {
  if (!start_.isValid()) return false;
  if (end_.isValid()) return !end_.isBefore(start_);
  return duration_.isValid() && !duration_.isNegative();
}

CalvixDateTime CalvixPeriod::getEndingTime() const {
  if (!isValid()) return CalvixDateTime(-1.0);
  if (end_.isValid()) return end_;
  CalvixDateTime t = start_;
  t.add(duration_);
  return t;
}

bool CalvixPeriod::intersects(const CalvixDateTime& from, const CalvixDateTime& to) const {
  if (from.isAfter(to) || !isValid()) return false;
  return start_.isBefore(to) && getEndingTime().isAfter(from);
}

bool CalvixPeriod::intersects(const CalvixPeriod& other) const {
  return intersects(other.start_, other.getEndingTime());
}

bool CalvixPeriod::isInside(const CalvixDateTime& from, const CalvixDateTime& to) const {
  if (from.isAfter(to) || !isValid()) return false;
  return !start_.isBefore(from) && !getEndingTime().isAfter(to);
}

bool CalvixPeriod::isInside(const CalvixPeriod& other) const { return isInside(other.start_, other.getEndingTime()); }

bool CalvixPeriod::touches(const CalvixPeriod& other) const {
  return intersects(other) || start_ == other.getEndingTime() || other.start_ == getEndingTime();
}

void CalvixPeriod::unionWith(const CalvixPeriod& other, CalvixPeriod& result) const {
  if (!isValid() || !other.isValid()) {
    result.start_.setTime(-1);
    result.end_.setTime(-1);
    return;
  }
  if (!touches(other)) {
    result.makeInvalid();
    return;
  }
  CalvixDateTime end = getEndingTime(), otherEnd = other.getEndingTime();
  CalvixDateTime start = start_.isBefore(other.start_) ? start_ : other.start_;
  result.makeInvalid();
  result.start_ = start;
  result.end_ = end.isAfter(otherEnd) ? end : otherEnd;
}

void CalvixPeriod::intersection(const CalvixDateTime& from, const CalvixDateTime& to, CalvixPeriod& result) const {
  if (!intersects(from, to)) {
    result.makeInvalid();
    return;
  }
  CalvixDateTime end = getEndingTime();
  CalvixDateTime start = start_.isAfter(from) ? start_ : from;
  result.makeInvalid();
  result.start_ = start;
  result.end_ = end.isBefore(to) ? end : to;
}

void CalvixPeriod::subtract(const CalvixDateTime& from, const CalvixDateTime& to, CalvixPtrArray& list) const {
  if (from.isAfter(to)) return;
  auto append = [&list](const CalvixDateTime& s, const CalvixDateTime& e) {
    auto* p = new (std::nothrow) CalvixPeriod;
    if (!p) return;
    p->start_ = s;
    p->end_ = e;
    if (list.add(p) < 0) delete p;
  };
  CalvixPeriod common;
  intersection(from, to, common);
  CalvixDateTime end = getEndingTime();
  if (common.isValid()) {
    if (start_.isBefore(from)) append(start_, from);
    if (end.isAfter(to)) append(to, end);
  } else {
    append(start_, end);
  }
}

UnicodeString CalvixPeriod::toISOString() const {
  if (!isValid()) return UnicodeString(kInvalidText);
  UnicodeString out = start_.toISOStringUTC();
  out.append(u'/');
  out.append(end_.isValid() ? end_.toISOStringUTC() : duration_.toISOString());
  return out;
}

UnicodeString CalvixPeriod::toDisplayString() const {
  if (!isValid()) return UnicodeString(u"Invalid Period");
  UnicodeString out = start_.toDisplayString(nullptr);
  out.append(u'-');
  out.append(end_.isValid() ? end_.toDisplayString(nullptr) : duration_.toDisplayString());
  return out;
}

bool CalvixPeriod::isPeriodText(const UnicodeString& text) {
  int32_t slash = text.indexOf(u'/');
  if (slash < 0) return false;
  CalvixDateTime probe(0.0);
  if (!probe.setFromText(UnicodeString(text, 0, slash), nullptr)) return false;
  UnicodeString after(text, slash + 1);
  if (probe.setFromText(after, nullptr)) return true;
  return CalvixDuration(after).isValid();
}

UnicodeString CalvixPeriod::startText(const UnicodeString& text) {
  if (!isPeriodText(text)) return UnicodeString(kInvalidText);
  return UnicodeString(text, 0, text.indexOf(u'/'));
}

UnicodeString CalvixPeriod::endText(const UnicodeString& text) {
  if (!isPeriodText(text)) return UnicodeString(kInvalidText);
  return UnicodeString(text, text.indexOf(u'/') + 1);
}

int CalvixPeriod::CompareStart(const void* a, const void* b) {
  auto* x = *static_cast<CalvixPeriod* const*>(a);
  auto* y = *static_cast<CalvixPeriod* const*>(b);
  return x->start_.compareTo(y->start_);
}

int CalvixPeriod::CompareEnd(const void* a, const void* b) {
  auto* x = *static_cast<CalvixPeriod* const*>(a);
  auto* y = *static_cast<CalvixPeriod* const*>(b);
  return x->getEndingTime().compareTo(y->getEndingTime());
}
