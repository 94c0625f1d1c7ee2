// The date parser and UTC arithmetic. Pure functions of their input and the
// C library's zone rules; the front-end-facing texts are in xp_timetext.cpp.
//
// The parser reads outside text (mail, news, cookies, HTTP): it never reads
// past the terminator, and digit runs longer than a field's length are
// skipped unconverted.
#include "runtime/xp_date.h"

#include <cctype>
#include <cstring>

namespace {

struct Word {
  const char* name;
  int value;
};

constexpr Word kWeekdays[] = {{"sun", 0}, {"mon", 1}, {"tue", 2}, {"wed", 3}, {"thu", 4}, {"fri", 5}, {"sat", 6}};
constexpr Word kMonths[] = {{"jan", 1}, {"feb", 2}, {"mar", 3}, {"apr", 4},  {"may", 5},  {"jun", 6},
                            {"jul", 7}, {"aug", 8}, {"sep", 9}, {"oct", 10}, {"nov", 11}, {"dec", 12}};
// Zones with their offsets in minutes east of UTC; "ut" is matched apart.
constexpr Word kZones[] = {{"pst", -480}, {"pdt", -420}, {"mst", -420}, {"mdt", -360}, {"cst", -360},
                           {"cdt", -300}, {"est", -300}, {"edt", -240}, {"ast", -240}, {"nst", -210},
                           {"gmt", 0},    {"bst", 60},   {"met", 60},   {"eet", 120},  {"jst", 540}};

constexpr int kUnset = -1;
constexpr int kUTC = 1000;  // zone value of GMT/UT and of numeric offsets

struct State {
  int weekday = kUnset, month = kUnset, day = kUnset, year = kUnset;
  int hour = kUnset, minute = kUnset, second = kUnset;
  int zone = kUnset;  // offset of the named zone, or kUTC
  bool haveOffset = false;
  int offset = 0;
};

bool IsTokenEnd(char c) {
  return c == '\0' || c == ' ' || c == '\t' || c == ',' || c == ';' || c == '-' || c == '+' || c == '/' || c == '(' ||
         c == ')' || c == '[' || c == ']';
}
bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '/' || c == '(' || c == ')' || c == '[' || c == ']';
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool Match3(const char* p, const char* word) {
  for (int i = 0; i < 3; i++)
    if (std::tolower(static_cast<unsigned char>(p[i])) != word[i]) return false;
  return true;
}

// Reads a run of digits; the value is only computed for runs of at most
// six digits (longer ones are never a field).
const char* ReadDigits(const char* p, int* length, int* value) {
  int n = 0, v = 0;
  while (Digit(p[n])) {
    if (n < 6) v = v * 10 + (p[n] - '0');
    n++;
  }
  *length = n;
  *value = n <= 6 ? v : -1;
  return p + n;
}

void ReadWord(State& s, const char* p) {
  size_t len = 0;
  while (Letter(p[len])) len++;
  if (len == 2 && std::tolower(static_cast<unsigned char>(p[0])) == 'u' &&
      std::tolower(static_cast<unsigned char>(p[1])) == 't') {
    if (s.zone == kUnset) s.zone = kUTC;
    return;
  }
  if (len < 3) return;
  for (const Word& w : kWeekdays)
    if (Match3(p, w.name)) {
      if (s.weekday == kUnset) s.weekday = w.value;
      return;
    }
  for (const Word& w : kMonths)
    if (Match3(p, w.name)) {
      if (s.month == kUnset) s.month = w.value;
      return;
    }
  for (const Word& w : kZones)
    if (Match3(p, w.name)) {
      if (s.zone == kUnset) s.zone = w.value == 0 ? kUTC : w.value;
      return;
    }
}

// "+hhmm", "+hh", "+h" (and "-"). Returns the end of what was read.
const char* ReadOffset(State& s, const char* p) {
  int sign = *p == '-' ? -1 : 1;
  int len, value;
  const char* end = ReadDigits(p + 1, &len, &value);
  if (s.haveOffset || (s.zone != kUnset && s.zone != kUTC)) return end;
  int minutes;
  if (len == 4) minutes = (value / 100) * 60 + value % 100;
  else if (len == 2 || len == 1) minutes = value * 60;
  else return end;
  s.offset = sign * minutes;
  s.haveOffset = true;
  s.zone = kUTC;
  return end;
}

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

// hour ":" minutes [":" seconds], at p (the hour's digits). Returns the end.
const char* ReadTime(State& s, const char* p) {
  int hlen, hour;
  const char* q = ReadDigits(p, &hlen, &hour);
  int mlen, minute;
  const char* r = ReadDigits(q + 1, &mlen, &minute);
  if (mlen == 0 || mlen > 2) return r;
  int second = 0;
  if (*r == ':') {
    int slen;
    const char* t = ReadDigits(r + 1, &slen, &second);
    if (slen == 0 || slen > 2) return t;
    r = t;
  }
  if (hour <= 12) {
    const char* w = SkipBlanks(r);
    char a = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
    char b = a ? static_cast<char>(std::tolower(static_cast<unsigned char>(w[1]))) : '\0';
    if (a == 'p' && b == 'm' && hour != 12) hour += 12;
    if (a == 'a' && b == 'm' && hour == 12) hour = 0;
  }
  s.hour = hour;
  s.minute = minute;
  s.second = second;
  return r;
}

// Three numbers split by "/" or "-"; returns null when the text is not one.
const char* ReadNumericDate(State& s, const char* p) {
  int l1, n1, l2, n2, l3, n3;
  const char* q = ReadDigits(p, &l1, &n1);
  if (l1 < 1 || l1 > 2 || (*q != '/' && *q != '-')) return nullptr;
  q = ReadDigits(q + 1, &l2, &n2);
  if (l2 < 1 || l2 > 2 || (*q != '/' && *q != '-')) return nullptr;
  q = ReadDigits(q + 1, &l3, &n3);
  if (!(l3 == 1 || l3 == 2 || l3 == 4) || Letter(*q)) return nullptr;
  if (n1 <= 70) {
    int year = n3;
    if (year < 70) year += 2000;
    if (year < 1900) year += 1900;
    if (n1 <= 12) {
      s.month = n1;
      s.day = n2;
      s.year = year;
    } else if (n2 <= 12) {
      s.day = n1;
      s.month = n2;
      s.year = year;
    }
  } else if (n2 <= 12 && n3 <= 31) {
    s.year = n1 < 1900 ? n1 + 1900 : n1;
    s.month = n2;
    s.day = n3;
  }
  return q;
}

// A number that is neither a time nor a numeric date.
const char* ReadNumber(State& s, const char* p) {
  int len, value;
  const char* q = ReadDigits(p, &len, &value);
  if (Letter(*q)) return q;
  if (len == 4) {
    if (s.year == kUnset) s.year = value;
  } else if (len == 2) {
    if (s.day == kUnset && value <= 31) s.day = value;
    else if (s.year == kUnset) s.year = value < 70 ? value + 2000 : value + 1900;
  } else if (len == 1) {
    if (s.day == kUnset) s.day = value;
  }
  return q;
}

int64_t LeapsBefore(int64_t year) {  // leap years in [1, year)
  int64_t y = year - 1;
  return y / 4 - y / 100 + y / 400;
}

XPDateCharsetHooks dateCharsetHooks;

}  // namespace

void XP_SetDateCharsetHooks(const XPDateCharsetHooks* hooks) {
  dateCharsetHooks = hooks ? *hooks : XPDateCharsetHooks{};
}

const XPDateCharsetHooks* XP_DateCharsetHooks() { return &dateCharsetHooks; }

time_t XP_MakeGMTSeconds(const struct tm* f) {
  static const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (!f || f->tm_mon < 0 || f->tm_mon > 11) return 0;
  int64_t year = 1900 + static_cast<int64_t>(f->tm_year);
  if (year < 1970) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int64_t days = 365 * (year - 1970) + kDaysBefore[f->tm_mon] + f->tm_mday - 1 +
                 (LeapsBefore(year) - LeapsBefore(1970)) + (leap && f->tm_mon >= 2 ? 1 : 0);
  if (days < 0) return 0;
  int64_t secs =
      days * 86400 + static_cast<int64_t>(f->tm_hour) * 3600 + static_cast<int64_t>(f->tm_min) * 60 + f->tm_sec;
  return static_cast<time_t>(secs);
}

int XP_ZoneOffsetAt(time_t when) {
  struct tm local, utc;
  if (!localtime_r(&when, &local) || !gmtime_r(&when, &utc)) return 0;
  int dayDiff = local.tm_yday - utc.tm_yday;
  if (dayDiff >= 2) dayDiff = -1;
  else if (dayDiff < -1) dayDiff = 1;
  return (dayDiff * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
}

time_t XP_ParseDateText(const char* text, bool defaultToUTC) {
  if (!text) return 0;
  State s;
  const char* p = text;
  while (*p) {
    const char* next;
    char c = *p;
    if (Letter(c)) {
      ReadWord(s, p);
      next = p;
      while (!IsTokenEnd(*next)) next++;
    } else if ((c == '+' || c == '-') && Digit(p[1])) {
      next = ReadOffset(s, p);
    } else if (Digit(c)) {
      int len, value;
      const char* q = ReadDigits(p, &len, &value);
      const char* end = nullptr;
      if (*q == ':') {
        bool haveTime = s.hour > 0 && s.minute > 0;
        end = (haveTime || len > 2) ? q + 1 : ReadTime(s, p);
      } else if ((*q == '/' || *q == '-') && Digit(q[1]) && s.month == kUnset) {
        end = ReadNumericDate(s, p);
      }
      next = end ? end : ReadNumber(s, p);
    } else {
      next = p + 1;
    }
    while (*next && !IsTokenEnd(*next)) next++;
    // Separators; a "-" after the year, before a digit, starts an offset.
    for (;;) {
      if (IsSeparator(*next)) {
        next++;
      } else if (*next == '-' && !(s.year != kUnset && Digit(next[1]))) {
        next++;
      } else {
        break;
      }
    }
    if (next == p) next++;  // never stand still
    p = next;
  }

  bool haveZone = s.zone != kUnset;
  if (haveZone && !s.haveOffset) {
    s.offset = s.zone == kUTC ? 0 : s.zone;
    s.haveOffset = true;
  }
  if (s.month == kUnset || s.day == kUnset || s.year == kUnset) return 0;
  struct tm f = {};
  f.tm_year = s.year - 1900;
  f.tm_mon = s.month - 1;
  f.tm_mday = s.day;
  f.tm_hour = s.hour == kUnset ? 0 : s.hour;
  f.tm_min = s.minute == kUnset ? 0 : s.minute;
  f.tm_sec = s.second == kUnset ? 0 : s.second;
  if (!s.haveOffset) {
    if (defaultToUTC) {
      s.offset = 0;
    } else {
      if (s.year < 1970) return 0;
      // The zone's offset at that local time: first guess at the same
      // clock reading in UTC, then once more at the corrected instant.
      time_t guess = XP_MakeGMTSeconds(&f);
      int off = XP_ZoneOffsetAt(guess);
      s.offset = XP_ZoneOffsetAt(guess - static_cast<time_t>(off) * 60);
    }
  }
  f.tm_hour -= s.offset / 60;
  f.tm_min -= s.offset % 60;
  time_t result = XP_MakeGMTSeconds(&f);
  return result < 0 ? 0 : result;
}
