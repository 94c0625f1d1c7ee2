// Collation keys through the C library's locale transform, kept off the
// process-wide locale (each call uses its own locale object).
#include "charset/cscollate.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace {

#include "charset/cscase_table.inc"

// Plain ASCII arithmetic instead of tolower keeps the result independent of the process locale:
// 'A' (65) gives 97, and bytes from 0x80 on come back unchanged.
unsigned char AsciiLower(unsigned char b) { return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b; }
unsigned char AsciiUpper(unsigned char b) { return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32) : b; }

// Case tables for 0x80-0xFF; null where the charset has none (those bytes
// then stay as they are).
const unsigned char* LowerTable(int charset) {
  // A charset with any of the bits 0x700 is not single-byte. It has to be ruled out before the low
  // byte is looked at, or 0x10A, say, would get the table of charset 10.
  if (charset & 0x700) return nullptr;
  switch (charset & 0xFF) {
    case 2: return kLowerLatin1;
    case 10: return kLowerLatin2;
    case 15: return kLowerLatin4;
    case 16: return kLowerCyrillic;
    case 18: return kLowerGreek;
    case 20: return kLowerLatin5;
    case 39: return kLowerKoi8r;
    case 61: return kLowerCp866;
    default: return nullptr;
  }
}

const unsigned char* UpperTable(int charset) {
  if (charset & 0x700) return nullptr;
  switch (charset & 0xFF) {
    case 2: return kUpperLatin1;
    case 10: return kUpperLatin2;
    case 15: return kUpperLatin4;
    case 16: return kUpperCyrillic;
    case 18: return kUpperGreek;
    case 20: return kUpperLatin5;
    default: return nullptr;
  }
}

bool SingleByte(int charset) { return (charset & 0x700) == 0; }

char* LoweredCopy(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  for (size_t i = 0; i <= n; ++i) copy[i] = static_cast<char>(AsciiLower(static_cast<unsigned char>(text[i])));
  return copy;
}

// One key byte is written per input byte, so n + 1 bytes suffice. Trail bytes are copied as they
// are: a Shift_JIS trail may be 0x41, and lower-casing it like an "A" would make it part of
// another character.
char* TwoByteKey(const char* text, int charset) {
  const size_t n = std::strlen(text);
  auto* key = static_cast<unsigned char*>(std::malloc(n + 1));
  if (!key) return nullptr;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n) {
    const unsigned char b = in[i];
    if (b < 0x80) {
      key[i] = AsciiLower(b);
      ++i;
      continue;
    }
    // A lead byte and its trail byte travel together.
    unsigned char lead = b;
    // Shift_JIS leads are renumbered so that strcmp puts half-width kana before two-byte
    // characters: 0xA0-0xDF become 0x81-0xC0, 0x81-0x9F become 0xC1-0xDF, and 0xE0 and up stay
    // last. Kana 0xB1 gives 0x92, lead 0x88 gives 0xC8.
    if (charset == CS_SJIS) {
      if (b >= 0xA0 && b <= 0xDF) lead = static_cast<unsigned char>(b - 31);
      else if (b >= 0x81 && b <= 0x9F) lead = static_cast<unsigned char>(b + 64);
    }
    key[i++] = lead;
    // Half-width kana in Shift_JIS are one byte long.
    const bool single = charset == CS_SJIS && b >= 0xA0 && b <= 0xDF;
    if (!single && i < n) {
      key[i] = in[i];
      ++i;
    }
  }
  key[n] = 0;
  return reinterpret_cast<char*>(key);
}

}  // namespace

unsigned char I18N_ToLowerByte(int charset, unsigned char byte) {
  if (byte < 0x80) return AsciiLower(byte);
  const unsigned char* t = LowerTable(charset);
  return t ? t[byte - 0x80] : byte;
}

unsigned char I18N_UpperByte(int charset, unsigned char byte) {
  if (byte < 0x80) return AsciiUpper(byte);
  const unsigned char* t = UpperTable(charset);
  return t ? t[byte - 0x80] : byte;
}

unsigned char I18N_LowerByte(int charset, unsigned char byte) { return I18N_ToLowerByte(charset, byte); }

// Compare keys made with the same charset and locale; a lowered copy and a strxfrm key do not
// share an order.
char* I18N_CollationKey(const char* text, int charset, const char* locale) {
  if (!text) return nullptr;
  // 1292 (0x50C) has bit 0x100 and gets a two-byte key; 515 (0x203) lacks it and gets null.
  if (!SingleByte(charset)) {
    if (charset & 0x100) return TwoByteKey(text, charset);
    return nullptr;
  }
  if (!locale || !*locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
    return LoweredCopy(text);
  locale_t loc = newlocale(LC_COLLATE_MASK, locale, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) return LoweredCopy(text);
  // With size 0 the call just measures, and its result leaves out the NUL, hence the + 1.
  const size_t need = strxfrm_l(nullptr, text, 0, loc) + 1;
  char* key = static_cast<char*>(std::malloc(need));
  if (key) strxfrm_l(key, text, need, loc);
  freelocale(loc);
  return key;
}

int I18N_CompareCollationKeys(const char* a, const char* b) {
  const bool ea = !a || !*a, eb = !b || !*b;
  // Null counts as empty, and two empty keys are equal.
  if (ea || eb) return ea == eb ? 0 : (ea ? -1 : 1);
  return std::strcmp(a, b);
}

int I18N_CompareKeys(const char* a, const char* b) { return I18N_CompareCollationKeys(a, b); }
