// The http-index reader ("application/http-index" listings) and the HTTP
// date parser it and the header parser share. The reader keeps a partial
// line between calls; every complete line is acted on and dropped.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netdir.h"
#include "net/neturlutil.h"
#include "runtime/xp_str.h"

namespace {

constexpr int kMaxColumns = 50;
constexpr int32_t kEntryGrowth = 50;

enum Column { COL_IGNORED, COL_NAME, COL_LENGTH, COL_MODIFIED, COL_TYPE, COL_FILE_TYPE, COL_PERMISSIONS };

// Tokens separated by spaces; a token beginning with a double quote runs to
// the next one, the quotes dropped.
std::vector<std::string> Tokens(const char* p) {
  std::vector<std::string> out;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    if (*p == '"') {
      const char* end = strchr(p + 1, '"');
      if (!end) end = p + strlen(p);
      out.emplace_back(p + 1, end);
      p = *end ? end + 1 : end;
    } else {
      const char* end = p + strcspn(p, " \t");
      out.emplace_back(p, end);
      p = end;
    }
  }
  return out;
}

int ColumnOf(const std::string& name) {
  static const struct {
    const char* name;
    int column;
  } kColumns[] = {{"FILENAME", COL_NAME},     {"CONTENT-LENGTH", COL_LENGTH}, {"LAST-MODIFIED", COL_MODIFIED},
                  {"CONTENT-TYPE", COL_TYPE}, {"FILE-TYPE", COL_FILE_TYPE},   {"PERMISSIONS", COL_PERMISSIONS}};
  for (const auto& c : kColumns)
    if (XP_CompareNoCase(name.c_str(), c.name) == 0) return c.column;
  return COL_IGNORED;
}

int FileTypeOf(const std::string& token) {
  static const char* const kTypes[] = {"FILE", "DIRECTORY", "SYMBOLIC-LINK", "SYM-DIRECTORY", "SYM-FILE"};
  for (int i = 0; i < 5; ++i)
    if (XP_CompareNoCase(token.c_str(), kTypes[i]) == 0) return i;
  return DIR_FILE;
}

int PermissionsOf(const std::string& token) {
  if (token.size() != 3) return -1;
  return (token[0] == 'R' ? 4 : 0) | (token[1] == 'W' ? 2 : 0) | (token[2] == 'E' ? 1 : 0);
}

}  // namespace

struct HTTPIndex {
  DirEntry** entries = nullptr;
  int32_t capacity = 0;
  int32_t count = 0;
  std::string line;
  std::string text1;
  std::string text2;
  int columns[kMaxColumns] = {};
  int columnCount = 0;
};

void NET_FreeDirEntry(DirEntry* entry) {
  if (!entry) return;
  free(entry->name);
  free(entry->contentType);
  free(entry);
}

namespace {

int StoreEntry(HTTPIndex* index, const std::vector<std::string>& tokens) {
  auto* e = static_cast<DirEntry*>(calloc(1, sizeof(DirEntry)));
  if (!e) return -207;
  e->permissions = -1;
  bool failed = false;
  size_t n = tokens.size() < static_cast<size_t>(index->columnCount) ? tokens.size() : index->columnCount;
  for (size_t i = 0; i < n; ++i) {
    const std::string& t = tokens[i];
    switch (index->columns[i]) {
      case COL_NAME:
        free(e->name);
        e->name = strdup(t.c_str());
        failed |= !e->name;
        break;
      case COL_LENGTH: e->size = atoi(t.c_str()); break;
      case COL_MODIFIED: e->modified = NET_ParseDate(t.c_str()); break;
      case COL_TYPE:
        free(e->contentType);
        e->contentType = strdup(t.c_str());
        failed |= !e->contentType;
        break;
      case COL_FILE_TYPE: e->kind = FileTypeOf(t); break;
      case COL_PERMISSIONS: e->permissions = PermissionsOf(t); break;
      default: break;
    }
  }
  if (failed) {
    NET_FreeDirEntry(e);
    return -207;
  }
  if (!e->name || !*e->name) {
    NET_FreeDirEntry(e);
    return 0;
  }
  if (index->count == index->capacity) {
    auto* grown =
        static_cast<DirEntry**>(realloc(index->entries, (index->capacity + kEntryGrowth) * sizeof(DirEntry*)));
    if (!grown) {
      NET_FreeDirEntry(e);
      return -207;
    }
    index->entries = grown;
    index->capacity += kEntryGrowth;
  }
  index->entries[index->count++] = e;
  return 0;
}

int ActOnLine(HTTPIndex* index, std::string& raw) {
  char* line = XP_TrimInPlace(raw.data());
  char* colon = strchr(line, ':');
  if (!colon) return 0;
  *colon = '\0';
  int code = atoi(line);
  const char* rest = colon + 1;
  switch (code) {
    case 101:
      index->text1 += rest;
      index->text1 += "\n";
      break;
    case 102:
      index->text2 += rest;
      index->text2 += "\n";
      break;
    case 200: {
      std::vector<std::string> names = Tokens(rest);
      index->columnCount = 0;
      for (const std::string& name : names) {
        if (index->columnCount == kMaxColumns) break;
        index->columns[index->columnCount++] = ColumnOf(name);
      }
      break;
    }
    case 201: return StoreEntry(index, Tokens(rest));
    default: break;
  }
  return 0;
}

}  // namespace

HTTPIndex* NET_HTTPIndexNew() { return new (std::nothrow) HTTPIndex; }

int NET_HTTPIndexPut(HTTPIndex* index, const char* bytes, int32_t length) {
  if (!index) return -207;
  if (bytes && length > 0) index->line.append(bytes, length);
  size_t lf;
  while ((lf = index->line.find('\n')) != std::string::npos) {
    std::string line = index->line.substr(0, lf);
    index->line.erase(0, lf + 1);
    if (ActOnLine(index, line) < 0) return -207;
  }
  return 0;
}

const char* NET_HTTPIndexText1(const HTTPIndex* index) { return index ? index->text1.c_str() : nullptr; }
const char* NET_HTTPIndexText2(const HTTPIndex* index) { return index ? index->text2.c_str() : nullptr; }
int32_t NET_HTTPIndexCount(const HTTPIndex* index) { return index ? index->count : 0; }

DirEntry* NET_HTTPIndexEntry(const HTTPIndex* index, int32_t i) {
  if (!index || i < 0 || i >= index->count) return nullptr;
  return index->entries[i];
}

void NET_HTTPIndexFree(HTTPIndex* index) {
  if (!index) return;
  for (int32_t i = 0; i < index->count; ++i) NET_FreeDirEntry(index->entries[i]);
  free(index->entries);
  delete index;
}

namespace {

time_t DateFrom(int day, int month, int year, int hour, int minute, int second, long zoneSeconds);

// The month of three letters, as NET_MonthIndex reads them.
int Month3(const char* p) {
  static const char kMonths[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  const char a = static_cast<char>(p[0] | 0x20), b = static_cast<char>(p[1] | 0x20), c = static_cast<char>(p[2] | 0x20);
  for (int i = 0; i < 12; ++i)
    if (kMonths[3 * i] == a && kMonths[3 * i + 1] == b && kMonths[3 * i + 2] == c) return i;
  return -1;
}

bool Digits2(const char* p, int* v) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
  *v = (p[0] - '0') * 10 + (p[1] - '0');
  return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the form nearly every reply's dates
// take, read at its fixed places; anything else goes to the word reader,
// which reads such a text the same way.
bool FixedDate(const char* p, time_t* out) {
  int day, month, century, years, hour, minute, second;
  if (strlen(p) != 29 || !isalpha(static_cast<unsigned char>(p[0])) || !isalpha(static_cast<unsigned char>(p[1])) ||
      !isalpha(static_cast<unsigned char>(p[2])) || p[3] != ',' || p[4] != ' ' || !Digits2(p + 5, &day) ||
      p[7] != ' ' || !isalpha(static_cast<unsigned char>(p[8])) || !isalpha(static_cast<unsigned char>(p[9])) ||
      !isalpha(static_cast<unsigned char>(p[10])) || p[11] != ' ' || !Digits2(p + 12, &century) ||
      !Digits2(p + 14, &years) || p[16] != ' ' || !Digits2(p + 17, &hour) || p[19] != ':' ||
      !Digits2(p + 20, &minute) || p[22] != ':' || !Digits2(p + 23, &second) || strcmp(p + 25, " GMT") != 0)
    return false;
  // A weekday that reads as a month, or a day the word reader would take
  // for a year, is left to it.
  month = Month3(p + 8);
  if (month < 0 || Month3(p) >= 0 || day < 1 || day > 31) return false;
  *out = DateFrom(day, month, century * 100 + years, hour, minute, second, 0);
  return true;
}

}  // namespace

// HTTP dates in the three forms servers send (RFC 1123, RFC 850, asctime),
// read as words: a day of month, a month name, a year, a clock time and an
// optional zone. A time without a zone is GMT.
time_t NET_ParseDate(const char* text) {
  if (!text) return 0;
  if (time_t fixed; FixedDate(text, &fixed)) return fixed;
  int day = -1, month = -1, year = -1, hour = -1, minute = 0, second = 0;
  long zoneSeconds = 0;
  const char* p = text;
  while (*p) {
    while (*p && !isalnum(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-') ++p;
    if (!*p) break;
    const char* start = p;
    if (isdigit(static_cast<unsigned char>(*p))) {
      // Numbers past any date's are held at a bound that fails the checks
      // below (or, for a year, stays a year the clock can hold).
      auto number = [&](const char* from) {
        long n = strtol(from, const_cast<char**>(&p), 10);
        return static_cast<int>(n < 0 ? 0 : n > 99999 ? 99999 : n);
      };
      long v = number(p);
      if (*p == ':') {
        hour = static_cast<int>(v);
        minute = number(p + 1);
        if (*p == ':') second = number(p + 1);
      } else if (day < 0 && v >= 1 && v <= 31 && p - start <= 2) {
        day = static_cast<int>(v);
      } else if (year < 0) {
        year = static_cast<int>(v);
      }
      if (*p == '-' && month < 0) ++p;  // 06-Nov-94
    } else if ((*p == '+' || *p == '-') && isdigit(static_cast<unsigned char>(p[1]))) {
      long v = strtol(p + 1, const_cast<char**>(&p), 10);
      if (v > 9959) v = 9959;  // a zone of many digits is no zone: at most 99:59 away
      long seconds = (v / 100) * 3600 + (v % 100) * 60;
      zoneSeconds = *start == '-' ? -seconds : seconds;
    } else if (*p == '+' || *p == '-') {
      ++p;
    } else {
      while (isalpha(static_cast<unsigned char>(*p))) ++p;
      if (month < 0 && p - start >= 3) {
        int m = NET_MonthIndex(start);
        if (m >= 0) month = m;
      }
      if (*p == '-') ++p;
    }
  }
  if (day < 0 || month < 0 || year < 0 || hour < 0) return 0;
  return DateFrom(day, month, year, hour, minute, second, zoneSeconds);
}

namespace {

time_t DateFrom(int day, int month, int year, int hour, int minute, int second, long zoneSeconds) {
  if (year < 70) year += 2000;
  else if (year < 100) year += 1900;
  if (year > 9999) year = 9999;
  if (hour > 23 || minute > 59 || second > 60) return 0;
  // Days since 1970 on the proleptic Gregorian calendar, as timegm counts
  // them (a day past its month's end runs into the next) without its
  // normalising, which every response's dates paid for.
  int64_t y = year - (month < 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yearOfEra = y - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 1 ? -2 : 10)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  int64_t days = era * 146097 + dayOfEra - 719468;
  time_t t = static_cast<time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
  if (t == static_cast<time_t>(-1)) return 0;
  return t - zoneSeconds;
}

}  // namespace
