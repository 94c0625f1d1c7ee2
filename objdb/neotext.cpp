// The kit's text helpers (see neotext.h).
#include "objdb/neotext.h"

#include <cstddef>
#include <cstring>

// Copies at most 255 bytes plus a terminator, so 256 bytes of buffer suffice; null text gives an
// empty string.
void NeoCopyName(char* buffer, const char* text) {
  std::size_t n = 0;
  if (text)
    while (n < 255 && text[n]) ++n;
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

void NeoCopyText(char* destination, const char* text) { std::strcpy(destination, text); }

bool NeoTextEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int16_t NeoTextLength(const char* text) { return static_cast<int16_t>(std::strlen(text)); }

// Clears two bytes, not one, so the buffer must hold at least two.
void NeoClearText(char* buffer) {
  buffer[0] = 0;
  buffer[1] = 0;
}
