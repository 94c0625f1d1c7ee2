// The charset and locale questions the string utilities ask (character byte
// length, column width, line-break class, collation), answered here with the
// single-byte behaviour of the default charset. This is the one place the
// character-set and document-view subsystems replace with their real tables;
// nothing else in the utilities knows about multibyte text.
#pragma once

#include <cstdint>

// Bytes of the character that starts at text (1 in single-byte charsets).
int XP_IntlCharByteLen(uint16_t charset, const unsigned char* text);
// Columns of the character at text: 0 at the end of the text, else 1.
int XP_IntlCharColumns(uint16_t charset, const unsigned char* text);
// 1: may not begin a line, 2: may not end one, 0: neither.
int XP_IntlLineBreakClass(uint16_t charset, const unsigned char* text);
// Locale collation order: negative, 0 or positive.
int XP_IntlCollate(const char* a, const char* b);

// Charset IDs whose bits 8 to 10 hold 1 are the two-byte class.
inline bool XP_IntlIsTwoByteClass(uint16_t charset) {
  return ((charset >> 8) & 7) == 1;
}
