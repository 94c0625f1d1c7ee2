// Name keys and begins-with selects of the address book's indexes: the
// 36-byte two-part key (first part, NUL, second part, NUL, zero fill) that
// orders entries by given then family name or the reverse, and the select
// that matches the values beginning with a text.
#pragma once

#include <cstdint>

#include "objdb/neoselect.h"

constexpr uint32_t AB_kTwoPartKeySize = 36;

// Packs first and second into key (36 bytes). When both do not fit, the
// first keeps its length and the second is cut when the first is below 22
// characters; else the second keeps its length and the first is cut when
// the second is below 12; else 22 and 12 characters.
void AB_MakeTwoPartKey(char* key, const char* first, const char* second);
// The second part: the text behind the first NUL.
const char* AB_SecondKeyPart(const char* key);

// Values that begin with the text (case-insensitive unless asked, or by
// the collation of a charset): the outcome of the first n bytes, n the
// text's length, filtered through the select's relation.
class CNeoSubStringSelect : public CNeoStringSelect {
 public:
  CNeoSubStringSelect(NeoTag tag, const char* text, const char* locale = nullptr, uint16_t charset = 0)
      : CNeoStringSelect(tag, text, locale, charset) {
    setCaseSensitive(false);
  }
  int16_t matchEntry(void* target, int16_t index, int16_t* order) override;
};
