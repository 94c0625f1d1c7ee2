// The charset and locale questions the string utilities ask (character byte
// length, column width, line-break class, collation). The runtime answers
// them with the single-byte behaviour of the default charset until a charset
// library installs its hooks; the runtime itself knows nothing of multibyte
// text and depends on no charset code.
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

// Replacements for the answers above; a null member keeps the default. The
// table stays the caller's; null restores every default.
struct XP_IntlHooks {
  int (*charByteLen)(uint16_t charset, const unsigned char* text);
  int (*charColumns)(uint16_t charset, const unsigned char* text);
  int (*lineBreakClass)(uint16_t charset, const unsigned char* text);
  int (*collate)(const char* a, const char* b);
};
void XP_SetIntlHooks(const XP_IntlHooks* hooks);

// Charset IDs whose bits 8 to 10 hold 1 are the two-byte class.
inline bool XP_IntlIsTwoByteClass(uint16_t charset) { return ((charset >> 8) & 7) == 1; }
