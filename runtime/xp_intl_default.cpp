// Single-byte defaults; see the header for who replaces them.
#include "runtime/xp_intl_default.h"

#include <cstring>

int XP_IntlCharByteLen(uint16_t, const unsigned char*) {
  return 1;
}

int XP_IntlCharColumns(uint16_t, const unsigned char* text) {
  return *text ? 1 : 0;
}

int XP_IntlLineBreakClass(uint16_t, const unsigned char*) {
  return 0;
}

int XP_IntlCollate(const char* a, const char* b) {
  return std::strcoll(a, b);
}
