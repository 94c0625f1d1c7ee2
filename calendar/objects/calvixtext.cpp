// Tokenizer, calendar addresses and the byte helpers. Delimiter membership
// is an exact character search.
#include "calendar/objects/calvixtext.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

using icu::UnicodeString;

CalvixTokenizer::CalvixTokenizer(const UnicodeString& text, const UnicodeString& delimiters)
    : length(text.length()), text(text), delimiters(delimiters) {}

void CalvixTokenizer::skipDelimiters() {
  while (position < length && isDelimiter(text.charAt(position))) ++position;
}

bool CalvixTokenizer::hasMoreTokens() {
  skipDelimiters();
  return position < length;
}

UnicodeString& CalvixTokenizer::nextToken(UnicodeString& out, int& atEnd) {
  skipDelimiters();
  if (position >= length) {
    atEnd = 1;
    return out;
  }
  int32_t start = position;
  while (position < length && !isDelimiter(text.charAt(position))) ++position;
  text.extract(start, position - start, out);
  return out;
}

CalvixUri::CalvixUri(const char* bytes) {
  if (bytes)
    for (; *bytes; ++bytes) text.append(static_cast<char16_t>(static_cast<unsigned char>(*bytes)));
}

UnicodeString CalvixUri::getName() const {
  int32_t colon = text.indexOf(u':');
  if (colon < 0) return text;
  return UnicodeString(text, colon + 1);
}

int32_t parseDigits(const char* bytes, int count, bool& nonDigit) {
  if (!bytes || count <= 0) return 0;
  std::string copy(bytes, count);
  for (char c : copy)
    if (c < '0' || c > '9') nonDigit = true;
  errno = 0;
  long v = std::strtol(copy.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool isAtomIn(int32_t atom, const int32_t* atoms, int count) {
  for (int i = 0; atoms && i < count; ++i)
    if (atoms[i] == atom) return true;
  return false;
}

UnicodeString& stripQuotes(UnicodeString& text) {
  if (text.length() > 0 && text.charAt(text.length() - 1) == u'"') text.truncate(text.length() - 1);
  if (text.length() > 0 && text.charAt(0) == u'"') text.remove(0, 1);
  return text;
}

UnicodeString& addQuotes(UnicodeString& text) {
  if (text.isEmpty()) return text;
  text.insert(0, u'"');
  text.append(u'"');
  return text;
}
