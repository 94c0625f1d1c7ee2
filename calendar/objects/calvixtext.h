// Text helpers shared by the calendar Parts: a tokenizer that cuts a text at
// any of a set of delimiter characters (runs of delimiters count as one, no
// empty pieces), a calendar address (scheme, ":", address proper), and small
// byte and quote helpers.
#pragma once

#include <cstdint>

#include <unicode/unistr.h>

class CalvixTokenizer {
 public:
  CalvixTokenizer(const icu::UnicodeString& text, const icu::UnicodeString& delimiters);
  bool hasMoreTokens();
  // Stores the next piece in `out`; with none left sets atEnd to 1 and leaves
  // `out` alone (atEnd is not touched otherwise).
  icu::UnicodeString& nextToken(icu::UnicodeString& out, int& atEnd);

 private:
  void skipDelimiters();
  bool isDelimiter(char16_t c) const { return delimiters.indexOf(c) >= 0; }
  int32_t position = 0;
  int32_t length;
  icu::UnicodeString text;
  icu::UnicodeString delimiters;
};

class CalvixUri {
 public:
  CalvixUri() = default;
  explicit CalvixUri(const icu::UnicodeString& text) : text(text) {}
  explicit CalvixUri(const char* text);
  // The text after the first ":", or all of it when there is none.
  icu::UnicodeString getName() const;
  // A scheme of at least one character before a ":".
  bool isValid() const { return text.indexOf(u':') > 0; }
  const icu::UnicodeString& getText() const { return text; }

 private:
  icu::UnicodeString text;
};

// The decimal value of the first `count` bytes as strtol reads them (leading
// white space and a sign accepted), clamped to the int32 range; sets
// nonDigit when any of the bytes is not a digit and never clears it.
int32_t parseDigits(const char* bytes, int count, bool& nonDigit);
bool isAtomIn(int32_t atom, const int32_t* atoms, int count);
// Removes a double quote at the end, then one at the start.
icu::UnicodeString& stripQuotes(icu::UnicodeString& text);
// Puts a non-empty text between double quotes.
icu::UnicodeString& addQuotes(icu::UnicodeString& text);
