// DURATION texts ("P1Y2M3DT4H5M6S", "-P2W") and their display form. Counts
// saturate at the int range instead of wrapping.
#include "calendar/objects/calvixduration.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

using icu::UnicodeString;

namespace {

int Clamp(int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// Digits only; an empty number is 0. False on any other character.
bool Number(const UnicodeString& text, int32_t begin, int32_t end, int* out) {
  int64_t v = 0;
  for (int32_t i = begin; i < end; ++i) {
    char16_t c = text.charAt(i);
    if (c < u'0' || c > u'9') return false;
    if (v < INT_MAX) v = v * 10 + (c - u'0');
  }
  *out = Clamp(v);
  return true;
}

// One part ("1Y2M3D" or "4H5M6S") of [begin, end) with its three designators
// in their order.
bool Part(const UnicodeString& text, int32_t begin, int32_t end, const char16_t designators[3], int out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (begin == end) return true;
  int32_t at[3];
  int32_t last = -1;
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    at[k] = text.indexOf(designators[k], begin, end - begin);
    if (at[k] < 0) continue;
    if (at[k] < last) return false;  // out of order
    last = at[k];
    any = true;
  }
  if (!any || last != end - 1) return false;
  int32_t from = begin;
  for (int k = 0; k < 3; ++k) {
    if (at[k] < 0) continue;
    if (!Number(text, from, at[k], &out[k])) return false;
    from = at[k] + 1;
  }
  return true;
}

UnicodeString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
UnicodeString Printf(const char* format, ...) {
  char buffer[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return UnicodeString(buffer, -1, US_INV);
}

}  // namespace

CalvixDuration::CalvixDuration(int field, int value) {
  switch (field) {
    case 1: years_ = value; break;
    case 2: months_ = value; break;
    case 3: weeks_ = value; break;
    case 6: days_ = value; break;
    case 10: hours_ = value; break;
    case 12: minutes_ = value; break;
    default: break;
  }
}

CalvixDuration::CalvixDuration(int years, int months, int days, int hours, int minutes, int seconds, int weeks,
                               bool negative) {
  if (weeks > 0) setWeeks(weeks, negative);
  else setFields(years, months, days, hours, minutes, seconds, negative);
}

void CalvixDuration::setFields(int years, int months, int days, int hours, int minutes, int seconds, bool negative) {
  years_ = years;
  months_ = months;
  days_ = days;
  hours_ = hours;
  minutes_ = minutes;
  seconds_ = seconds;
  weeks_ = 0;
  negative_ = negative;
}

void CalvixDuration::setWeeks(int weeks, bool negative) {
  setFields(0, 0, 0, 0, 0, 0, negative);
  weeks_ = weeks;
}

void CalvixDuration::invalidate() { years_ = months_ = days_ = hours_ = minutes_ = seconds_ = weeks_ = -1; }

void CalvixDuration::setText(const UnicodeString& text) {
  const int32_t n = text.length();
  int32_t start;
  bool negative = false;
  if (n >= 1 && text.charAt(0) == u'P') {
    start = 1;
  } else if (n >= 2 && (text.charAt(0) == u'-' || text.charAt(0) == u'+') && text.charAt(1) == u'P') {
    start = 2;
    negative = text.charAt(0) == u'-';
  } else {
    invalidate();
    return;
  }
  const int32_t t = text.indexOf(u'T');
  const int32_t w = text.indexOf(u'W');
  if (w >= 0) {
    int weeks = 0;
    if (w != n - 1 || w == start || !Number(text, start, w, &weeks)) {
      invalidate();
      return;
    }
    setWeeks(weeks, negative);
    return;
  }
  static const char16_t kDate[3] = {u'Y', u'M', u'D'};
  static const char16_t kTime[3] = {u'H', u'M', u'S'};
  int date[3], time[3] = {0, 0, 0};
  int32_t dateEnd = t >= 0 ? t : n;
  if (t >= 0 && t < start) {
    invalidate();
    return;
  }
  if (!Part(text, start, dateEnd, kDate, date) || (t >= 0 && !Part(text, t + 1, n, kTime, time))) {
    invalidate();
    return;
  }
  setFields(date[0], date[1], date[2], time[0], time[1], time[2], negative);
  normalize();
}

bool CalvixDuration::isValid() const {
  return years_ >= 0 && months_ >= 0 && days_ >= 0 && hours_ >= 0 && minutes_ >= 0 && seconds_ >= 0 && weeks_ >= 0;
}

bool CalvixDuration::isZero() const {
  return years_ <= 0 && months_ <= 0 && days_ <= 0 && hours_ <= 0 && minutes_ <= 0 && seconds_ <= 0 && weeks_ <= 0;
}

void CalvixDuration::normalize() {
  auto carry = [](int& low, int& high, int base) {
    if (low >= base) {
      high = Clamp(static_cast<int64_t>(high) + low / base);
      low %= base;
    }
  };
  carry(seconds_, minutes_, 60);
  carry(minutes_, hours_, 60);
  carry(hours_, days_, 24);
  carry(days_, months_, 30);
  carry(months_, years_, 12);
}

void CalvixDuration::spreadToDays() {
  if (years_ > 0) {
    months_ = Clamp(static_cast<int64_t>(months_) + static_cast<int64_t>(years_) * 12);
    years_ = 0;
  }
  if (months_ > 0) {
    days_ = Clamp(static_cast<int64_t>(days_) + static_cast<int64_t>(months_) * 30);
    months_ = 0;
  }
}

int CalvixDuration::compareTo(const CalvixDuration& other) {
  normalize();
  const int mine[7] = {getYears(), getMonths(), getDays(), getHours(), getMinutes(), getSeconds(), getWeeks()};
  const int theirs[7] = {other.getYears(),   other.getMonths(),  other.getDays(), other.getHours(),
                         other.getMinutes(), other.getSeconds(), other.getWeeks()};
  for (int i = 0; i < 7; ++i)
    if (mine[i] != theirs[i]) return mine[i] > theirs[i] ? 1 : -1;
  return 0;
}

UnicodeString CalvixDuration::toISOString() const {
  if (!isValid()) return UnicodeString(u"INVALID_DURATION");
  const char* sign = negative_ ? "-" : "";
  if (weeks_ != 0) return Printf("%sP%dW", sign, weeks_);
  return Printf("%sP%dY%dM%dDT%dH%dM%dS", sign, years_, months_, days_, hours_, minutes_, seconds_);
}

UnicodeString CalvixDuration::toDisplayString() const {
  if (weeks_ != 0) return Printf("%d weeks", getWeeks());
  static const char* const kUnits[6][2] = {{"year", "years"}, {"month", "months"},   {"day", "days"},
                                           {"hour", "hours"}, {"minute", "minutes"}, {"second", "seconds"}};
  const int counts[6] = {getYears(), getMonths(), getDays(), getHours(), getMinutes(), getSeconds()};
  UnicodeString out;
  for (int i = 0; i < 6; ++i)
    if (counts[i] != 0) out += Printf("%d %s ", counts[i], kUnits[i][counts[i] < 2 ? 0 : 1]);
  return out;
}
