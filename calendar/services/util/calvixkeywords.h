// The one process-wide table of iCalendar keywords. Each entry holds its
// text and, for most, an atom: the text's hash code, computed once. Names
// are recognised by atom first and then by text, so two texts that share a
// hash code stay apart.
#pragma once

#include <cstdint>

#include <unicode/unistr.h>

struct CalvixKeyword {
  icu::UnicodeString text;
  int32_t atom;  // 0 for the entries without one: no name hashes to 0

  bool hasAtom() const { return atom != 0; }
  // A name whose hash code the caller computed once.
  bool matches(const icu::UnicodeString& name, int32_t hash) const { return atom != 0 && hash == atom && name == text; }
  bool matches(const icu::UnicodeString& name) const { return matches(name, CalvixHash(name)); }
  // ICU's hash code, with 0 mapped to 1 as atoms are.
  static int32_t CalvixHash(const icu::UnicodeString& name) {
    int32_t h = name.hashCode();
    return h == 0 ? 1 : h;
  }
};

class CalvixKeywordTable {
 public:
  static const CalvixKeywordTable& instance();
  static constexpr int kEntryCount = 214;

  // Entries in table order.
  const CalvixKeyword& entry(int i) const { return *entries_[i]; }

#define KW(member, text, atom) CalvixKeyword member;
#include "calendar/services/util/keyword_table.inc"
#undef KW

 private:
  CalvixKeywordTable();
  const CalvixKeyword* entries_[kEntryCount];
};
