// FTP listing lines. Long UNIX lines are read from the date column, found
// from the end of the line, so that names with blanks survive; NT and VMS
// lines have their own column layouts; the name-only styles take the line.
// Only allocation fails: a line that cannot be read still gives an entry.
#include "net/protocols/ftplist.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/netdir.h"
#include "net/netlater.h"
#include "net/neturlutil.h"

namespace {

// Turns one line of a server's listing into a DirEntry the caller owns. NET_ParseFTPListLine makes
// the entry, picks a reader by server type and finishes the entry by kind. The readers cut the
// caller's buffer in place with terminators, so the text cannot be parsed twice. They report
// through the entry itself: a null name, or ftpFlag 0 for text that is not a listed file. Dates
// and sizes that cannot be read become 0 and do not fail the line.
bool Space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

// The escaped name, or false when memory is short.
bool SetName(DirEntry* e, const char* name) {
  free(e->name);
  e->name = NET_PercentEncode(name, 4);
  return e->name != nullptr;
}

// When realloc fails the old block is still held by e->name, so freeing the entry releases it.
bool AppendSlash(DirEntry* e) {
  if (!e->name) return false;
  size_t n = strlen(e->name);
  auto* grown = static_cast<char*>(realloc(e->name, n + 2));
  if (!grown) return false;
  grown[n] = '/';
  grown[n + 1] = 0;
  e->name = grown;
  return true;
}

// Reads exactly count digits. Anything else gives -1, and stopping at the first non-digit keeps it
// from passing the terminator.
int Number(const char* text, int count) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    if (!Digit(text[i])) return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// Sizes beyond 32 bits are unknown.
int32_t Size32(long long v) { return v < 0 || v > INT32_MAX ? 0 : static_cast<int32_t>(v); }

// With tm_isdst at -1, mktime works out daylight saving for that date. Its -1 failure value
// becomes 0, the unknown date.
time_t LocalTime(struct tm* t) {
  t->tm_isdst = -1;
  time_t v = mktime(t);
  return v == static_cast<time_t>(-1) ? 0 : v;
}

}  // namespace

// Matches 13 characters, such as "Jan 12 09:30 " or "Jan 12  1998 ", including the blank before
// the name. A terminator fails every test and && stops there, so a short string is not overrun.
bool NET_IsLsDate(const char* t) {
  auto alpha = [](char c) { return isalpha(static_cast<unsigned char>(c)) != 0; };
  return alpha(t[0]) && alpha(t[1]) && alpha(t[2]) && t[3] == ' ' && (t[4] == ' ' || Digit(t[4])) && Digit(t[5]) &&
         t[6] == ' ' && (t[7] == ' ' || Digit(t[7])) && Digit(t[8]) && (t[9] == ':' || Digit(t[9])) && Digit(t[10]) &&
         (t[11] == ' ' || Digit(t[11])) && t[12] == ' ';
}

time_t NET_ParseLsDate(char* text) {
  if (!text || strlen(text) < 12) return 0;
  time_t now = time(nullptr);
  struct tm t;
  // The "hh:mm" form carries no year, so the current one is filled in here and corrected below.
  gmtime_r(&now, &t);
  for (int i = 0; i < 3; ++i) text[i] = static_cast<char>(toupper(static_cast<unsigned char>(text[i])));
  int month = NET_MonthIndex(text);
  if (month < 0) return 0;
  t.tm_mon = month;
  t.tm_mday = atoi(text + 4);
  const char* rest = text + 7;
  while (*rest == ' ') ++rest;
  if (strchr(rest, ':')) {
    t.tm_hour = atoi(rest);
    t.tm_min = atoi(strchr(rest, ':') + 1);
    t.tm_sec = 0;
    time_t v = LocalTime(&t);
    // "hh:mm" dates are within the last year: one in the future is last year's.
    if (v > now) {
      // Read in March 1998, "Nov 03 10:00" first becomes November 1998, which is ahead of now, and
      // so ends as November 1997.
      t.tm_year -= 1;
      v = LocalTime(&t);
    }
    return v;
  }
  int year = atoi(rest);
  if (year < 1900) return 0;
  t.tm_year = year - 1900;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  return LocalTime(&t);
}

// Fixed columns, as in "01-12-98  12:05AM": month at 0, day at 3, year at 6, hour at 10, minute at
// 13, A or P at 15.
time_t NET_ParseNTDate(const char* line) {
  if (!line || strlen(line) < 16) return 0;
  int month = Number(line, 2), day = Number(line + 3, 2), year = Number(line + 6, 2);
  int hour = Number(line + 10, 2), minute = Number(line + 13, 2);
  if (month < 1 || day < 1 || year < 0 || hour < 0 || minute < 0) return 0;
  // 12:05AM is hour 0 and 12:05PM stays 12; other PM hours gain 12.
  if (line[15] == 'A' && hour == 12) hour = 0;
  else if (line[15] == 'P' && hour != 12) hour += 12;
  struct tm t = {};
  // tm_year counts from 1900, so 98 stands for 1998 and 05 becomes 105, for 2005.
  t.tm_year = year < 70 ? year + 100 : year;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return LocalTime(&t);
}

time_t NET_ParseVMSDate(const char* text) {
  if (!text) return 0;
  // dd-MMM-yyyy hh:mm, tokens at "-", "-", " ", ":".
  int day = 0, year = 0, hour = 0, minute = 0;
  char month[4] = {0};
  if (sscanf(text, "%d-%3[A-Za-z]-%d %d:%d", &day, month, &year, &hour, &minute) != 5) return 0;
  int m = NET_MonthIndex(month);
  if (m < 0 || day < 1 || day > 31 || year < 1900 || hour > 23 || minute > 59) return 0;
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = m;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return LocalTime(&t);
}

void NET_ParseLsLine(char* line, DirEntry* e) {
  int length = static_cast<int>(strlen(line));
  int p = length - 1;
  // p stops on the blank after the date, which starts at p - 12. The rightmost match wins.
  for (; p > 13; --p)
    if (Space(line[p]) && NET_IsLsDate(line + p - 12)) break;
  if (p <= 13) {
    // Without a date the first word is the name; size and date stay untouched.
    std::string name(line, strcspn(line, " \t\r\n\f\v"));
    SetName(e, name.c_str());
    return;
  }
  line[p] = 0;
  e->modified = NET_ParseLsDate(line + p - 12);
  SetName(e, line + p + 1);
  if (p > 15) {
    // The date starts at p - 12 with one blank before it, hence p - 14. At most nine digits are
    // added up, so neither size nor the final scale of 1000000000 overflows 32 bits.
    int end = p - 14;  // last digit of the size
    int32_t size = 0, scale = 1;
    for (int i = end; i >= 0 && Digit(line[i]) && scale <= 100000000; --i, scale *= 10) size += (line[i] - '0') * scale;
    e->size = size;
  }
}

void NET_ParseVMSLine(char* line, DirEntry* e) {
  char* semi = line ? strchr(line, ';') : nullptr;
  if (!semi || !*line) {
    // No version mark means this is not a file line. The name stays null and the cleared flag
    // tells the caller that this is not an allocation failure.
    e->ftpFlag = 0;
    return;
  }
  *semi = 0;
  std::string name = line;
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (name.size() > 3 && name.back() == 'z' && (name[name.size() - 2] == '.' || name[name.size() - 2] == '_'))
    name.back() = 'Z';
  SetName(e, name.c_str());

  std::string rest;
  // Runs of blanks and tabs shrink to one blank, which the token search below relies on.
  for (const char* s = semi + 1; *s; ++s) {
    char c = *s == '\t' ? ' ' : *s;
    if (c == ' ' && !rest.empty() && rest.back() == ' ') continue;
    rest.push_back(c);
  }

  size_t dash = rest.find('-');
  // Accepts only a dash shaped like the first one in "12-JAN-1998 10:15"; the day may have one or
  // two digits.
  if (dash != std::string::npos && dash > 0 && Digit(rest[dash - 1]) && dash + 1 < rest.size() &&
      isalpha(static_cast<unsigned char>(rest[dash + 1])) && dash + 4 < rest.size() && rest[dash + 4] == '-' &&
      rest.size() - dash >= 10) {
    size_t start = dash - 1;
    if (start > 0 && Digit(rest[start - 1])) --start;
    e->modified = NET_ParseVMSDate(rest.c_str() + start);
  }

  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    size_t b = slash;
    while (b > 0 && Digit(rest[b - 1])) --b;
    // Twelve digits at most keep the product with 512 inside a long long. "2/4" gives 2 blocks, or
    // 1024 bytes; "1500/3" cannot be blocks used of blocks allocated, so 1500 is taken as bytes.
    long long used = atoll(rest.substr(b, std::min<size_t>(slash - b, 12)).c_str());
    long long allocated = atoll(rest.substr(slash + 1, 12).c_str());
    e->size = Size32(used <= allocated ? used * 512 : used);
    return;
  }
  // Without the used/allocated form: skip the version, then the first
  // all-digit token counts blocks.
  size_t pos = rest.find(' ');
  while (pos != std::string::npos) {
    size_t start = pos + 1;
    size_t end = rest.find(' ', start);
    std::string token = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!token.empty() && token.find_first_not_of("0123456789") == std::string::npos) {
      // A lone "5" gives 2560 bytes. Date and time tokens contain "-" or ":" and are passed over.
      e->size = token.size() > 12 ? 0 : Size32(atoll(token.c_str()) * 512);
      return;
    }
    pos = end;
  }
}

DirEntry* NET_ParseFTPListLine(char* line, int type) {
  DirEntry* e = NET_NewDirEntry();
  if (!e) return nullptr;
  e->ftpFlag = 1;
  // The literal must not be written to; the readers cut a line only after finding enough length or
  // a separator in it.
  if (!line) line = const_cast<char*>("");
  // An NT line has a blank right after its eight-character date; others are read as UNIX lines.
  if (type == FTP_NT && !(strlen(line) > 8 && Space(line[8]))) type = FTP_UNIX;
  bool ok = true;
  switch (type) {
    case FTP_UNIX:
    case FTP_MAC_OTHER:
    case FTP_MACHTEN:
    case FTP_WEBSTAR: {
      if (strncmp(line, "total ", 6) == 0 || strstr(line, "Permission denied") || strstr(line, "not available")) {
        e->ftpFlag = 0;
        ok = SetName(e, line);
        break;
      }
      if (line[0] == 'd' || line[0] == 'D') {
        e->kind = DIR_DIRECTORY;
      } else if (line[0] == 'l') {
        e->kind = DIR_SYMLINK;
        // Cuts "name -> target" at the last arrow, before the name is taken from the end of the
        // line.
        for (int i = static_cast<int>(strlen(line)) - 1; i > 4; --i) {
          if (Space(line[i]) && line[i - 1] == '>' && line[i - 2] == '-' && line[i - 3] == ' ') {
            line[i - 3] = 0;
            break;
          }
        }
      }
      NET_ParseLsLine(line, e);
      ok = e->name != nullptr;
      // Must come before the slash is appended, or "." would already be "./" and not match.
      if (ok && (strcmp(e->name, ".") == 0 || strcmp(e->name, "..") == 0)) e->ftpFlag = 0;
      if (ok && e->kind == DIR_DIRECTORY) ok = AppendSlash(e);
      break;
    }
    case FTP_VMS:
      NET_ParseVMSLine(line, e);
      if (!e->name) {
        // Flag 0 means the line was not a file line, so its whole text becomes the name. A null
        // name with the flag still set means memory ran out.
        ok = e->ftpFlag == 0 ? SetName(e, line) : false;
        break;
      }
      // The name is already lower case, so "SRC.DIR;1" becomes "src/". A bare ".dir" stays a file.
      if (size_t n = strlen(e->name); n > 4 && strcmp(e->name + n - 4, ".dir") == 0) {
        e->name[n - 4] = 0;
        e->kind = DIR_DIRECTORY;
        ok = AppendSlash(e);
      }
      break;
    case FTP_NT:
      if (size_t length = strlen(line); length > 37) {
        line[17] = 0;
        // Ends the size column, so that "<DIR>" inside a file name cannot make it a directory.
        line[38] = 0;
        if (strstr(line + 18, "<DIR>")) e->kind = DIR_DIRECTORY;
        else e->size = Size32(strtoll(line + 18, nullptr, 10));
        e->modified = NET_ParseNTDate(line);
        // A 38-character line ends at the cut: its name is empty.
        ok = SetName(e, length > 39 ? line + 39 : "");
      } else {
        ok = SetName(e, line);
      }
      break;
    case FTP_MAC_UNIX:
    case FTP_TCP_CONNECT:
    case FTP_VM_CMS: {
      ok = SetName(e, line);
      size_t n = strlen(line);
      // These lines already carry the slash, so none is appended.
      if (ok && type != FTP_VM_CMS && n > 0 && line[n - 1] == '/') e->kind = DIR_DIRECTORY;
      break;
    }
    default:
      // Unlisted types keep the raw line as the name and return before the content type lookup.
      if (!SetName(e, line)) {
        NET_FreeDirEntry(e);
        return nullptr;
      }
      return e;
  }
  if (!ok) {
    NET_FreeDirEntry(e);
    return nullptr;
  }
  // The size column of directories and links does not describe file content, so it is dropped.
  if (e->kind != DIR_FILE) e->size = 0;
  else e->contentInfo = NET_TypeRecordForName(e->name);
  return e;
}
