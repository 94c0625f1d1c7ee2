// Comparisons, copies and joins over allocated strings.
#include "runtime/xp_str.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "runtime/xp_intl_default.h"

namespace {

// Bytes from 0x80 up are never folded and compare as signed values.
inline int FoldLower(char c) {
  return static_cast<unsigned char>(c) < 0x80 ? std::tolower(static_cast<unsigned char>(c))
                                              : static_cast<signed char>(c);
}
inline int FoldUpper(char c) {
  return static_cast<unsigned char>(c) < 0x80 ? std::toupper(static_cast<unsigned char>(c))
                                              : static_cast<signed char>(c);
}

// Reads exactly n bytes, so s needs no terminator; the result gets one. Null when memory runs out.
char* Dup(const char* s, size_t n) {
  char* r = static_cast<char*>(std::malloc(n + 1));
  if (r) {
    std::memcpy(r, s, n);
    r[n] = '\0';
  }
  return r;
}

}  // namespace

char* XP_StrCaseStr(const char* text, const char* pattern) {
  // Unlike strstr, an empty pattern finds nothing.
  if (!text || !*text || !pattern || !*pattern) return nullptr;
  for (const char* t = text; *t; ++t) {
    const char* a = t;
    const char* b = pattern;
    while (*a && *b && FoldUpper(*a) == FoldUpper(*b)) ++a, ++b;
    if (!*b) return const_cast<char*>(t);
    // The text ended before the pattern did. Later starts have even less text left, so none of
    // them can match.
    if (!*a) return nullptr;
  }
  return nullptr;
}

char* XP_StrNCaseStr(const char* buffer, const char* pattern, int length) {
  if (!buffer || !pattern || length < 1) return nullptr;
  int plen = static_cast<int>(std::strlen(pattern));
  // With length 5 and a pattern of 2, positions 0 to 2 are tried; at 3 the match would use the
  // last byte.
  for (int pos = 0; pos + plen < length; ++pos) {
    int i = 0;
    while (i < plen && buffer[pos + i] && FoldUpper(buffer[pos + i]) == FoldUpper(pattern[i])) ++i;
    if (i == plen) return const_cast<char*>(buffer + pos);
    if (!buffer[pos]) break;
  }
  return nullptr;
}

int XP_CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The end is tested before folding, so "a" sorts before "a\x80" although the byte 0x80 counts
    // as -128.
    if (!*a || !*b) {
      if (!*a && !*b) return 0;
      return *a ? 1 : -1;
    }
    int d = FoldLower(*a) - FoldLower(*b);
    if (d) return d;
  }
}

int XP_CompareNoCaseN(const char* a, const char* b, int n) {
  for (int i = 0; i < n; ++i) {
    // Once a string ends the raw bytes decide: "ab" against "a" gives 'b' - 0 = 98, and two ends
    // together give 0.
    if (!a[i] || !b[i]) return static_cast<signed char>(a[i]) - static_cast<signed char>(b[i]);
    int d = FoldLower(a[i]) - FoldLower(b[i]);
    if (d) return d;
  }
  return 0;
}

int XP_StrColl(const char* a, const char* b) { return XP_IntlCollate(a, b); }

bool XP_HasPrefix(const char* prefix, const char* text) {
  size_t n = std::strlen(prefix);
  return std::strncmp(prefix, text, n) == 0;
}

bool XP_MatchPrefixPattern(const char* pattern, const char* text) {
  size_t plen = std::strlen(pattern);
  // A final '*' needs at least one byte to stand for: "ab*" matches "abc" but not "ab". Elsewhere
  // '*' is an ordinary character. Without a star the pattern is a plain prefix, so "ab" matches
  // "abc".
  if (std::strlen(text) < plen) return false;
  for (size_t i = 0; i < plen; ++i) {
    if (pattern[i] == '*' && i + 1 == plen) return true;
    if (pattern[i] != text[i]) return false;
  }
  return true;
}

char* XP_StrReplaceCopy(char** dest, const char* source) {
  // The old string goes before the copy is made, so source must not point into it.
  std::free(*dest);
  *dest = source ? Dup(source, std::strlen(source)) : nullptr;
  return *dest;
}

char* XP_MemReplaceCopy(char** dest, const void* source, size_t length) {
  std::free(*dest);
  *dest = nullptr;
  if (source) {
    *dest = static_cast<char*>(std::malloc(length ? length : 1));
    if (*dest) std::memcpy(*dest, source, length);
  }
  return *dest;
}

char* XP_StrAppendCopy(char** dest, const char* source) {
  if (!source || !*source) return *dest;
  size_t add = std::strlen(source);
  size_t have = *dest ? std::strlen(*dest) : 0;
  char* grown = static_cast<char*>(std::realloc(*dest, have + add + 1));
  // The old string is untouched and still held by *dest.
  if (!grown) return nullptr;
  std::memcpy(grown + have, source, add + 1);
  *dest = grown;
  return grown;
}

char* XP_BufferAppend(char** buffer, size_t offset, const char* source, size_t length) {
  if (!source) return *buffer;
  // With no buffer yet the data starts at 0 and offset is not used. Otherwise the first offset
  // bytes are kept and whatever followed them is overwritten.
  if (!*buffer) {
    char* fresh = static_cast<char*>(std::malloc(length ? length : 1));
    if (!fresh) return nullptr;
    std::memcpy(fresh, source, length);
    *buffer = fresh;
    return fresh;
  }
  char* grown = static_cast<char*>(std::realloc(*buffer, offset + length ? offset + length : 1));
  if (!grown) return nullptr;
  std::memcpy(grown + offset, source, length);
  *buffer = grown;
  return grown;
}

char* XP_StrGrowCat(char* string, const char* source) {
  if (!source) return string;
  if (!string) return Dup(source, std::strlen(source));
  size_t have = std::strlen(string);
  size_t add = std::strlen(source);
  char* grown = static_cast<char*>(std::realloc(string, have + add + 1));
  // On failure the old string stays allocated and still belongs to the caller; on success only the
  // returned pointer is valid.
  if (!grown) return nullptr;
  std::memcpy(grown + have, source, add + 1);
  return grown;
}

char* XP_StrJoin(const char* first, ...) {
  size_t total = 0;
  va_list ap;
  va_start(ap, first);
  // The first pass measures and the second copies, so the arguments are walked twice with a fresh
  // va_list start.
  for (const char* s = first; s; s = va_arg(ap, const char*)) total += std::strlen(s);
  va_end(ap);
  char* result = static_cast<char*>(std::malloc(total + 1));
  if (!result) return nullptr;
  char* out = result;
  va_start(ap, first);
  for (const char* s = first; s; s = va_arg(ap, const char*)) {
    size_t n = std::strlen(s);
    std::memcpy(out, s, n);
    out += n;
  }
  va_end(ap);
  *out = '\0';
  return result;
}

char* XP_StrCatBounded(char* dest, const char* source, size_t room) {
  // room counts the free bytes after the existing text, terminator included: room 4 appends at
  // most "abc" of "abcdef".
  if (room == 0) return dest;
  char* end = dest + std::strlen(dest);
  size_t i = 0;
  for (; i + 1 < room && source[i]; ++i) end[i] = source[i];
  end[i] = '\0';
  return dest;
}

char* XP_StrCopyBounded(char* dest, const char* source, size_t size) {
  if (size == 0) return dest;
  // strncpy writes no terminator when source fills the space, so the last byte is set separately.
  std::strncpy(dest, source, size - 1);
  dest[size - 1] = '\0';
  return dest;
}

char* XP_TrimInPlace(char* string) {
  // The result may point inside string, so the original pointer is the one to free.
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  char* start = string;
  while (ws(*start)) ++start;
  char* end = start + std::strlen(start);
  while (end > start && ws(end[-1])) *--end = '\0';
  return start;
}

char* XP_TokenNext(char* string, const char* delimiters, char** cursor) {
  // Pass the string first and null afterwards. Runs of delimiters count as one: "a,,b" split at
  // "," gives "a", then "b", then null. The string is cut in place, and a null cursor marks the
  // end.
  char* s = string ? string : *cursor;
  if (!s) return nullptr;
  s += std::strspn(s, delimiters);
  if (!*s) {
    *cursor = nullptr;
    return nullptr;
  }
  char* end = s + std::strcspn(s, delimiters);
  if (*end) {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return s;
}

// Asks for at least one byte, so null can only mean failure.
void* XP_NewZeroed(size_t size) { return std::calloc(1, size ? size : 1); }

void XP_DiagnosticNote(const char*, ...) {}
