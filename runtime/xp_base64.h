// The base64 alphabet of MIME, PEM, LDIF and UTF-7 ("+" and "/", "=" as
// padding) and the two steps every base64 codec of the tree is made of: one
// table for all of them, so no copy can drift. The IMAP form of UTF-7 uses
// "," in place of "/". Header only: the smallest libraries use it without
// linking the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char kXPBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kXPBase64ImapAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

// The six-bit value of a character of the alphabet; -1 for any other
// character, "=" included.
inline int XP_Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The four characters of a group of n bytes (1 to 3), "=" in place of each
// character the missing bytes would give.
inline void XP_Base64EncodeGroup(const uint8_t* in, size_t n, char out[4]) {
  uint32_t v = uint32_t{in[0]} << 16 | (n > 1 ? uint32_t{in[1]} << 8 : 0) | (n > 2 ? in[2] : 0);
  out[0] = kXPBase64Alphabet[v >> 18 & 63];
  out[1] = kXPBase64Alphabet[v >> 12 & 63];
  out[2] = n > 1 ? kXPBase64Alphabet[v >> 6 & 63] : '=';
  out[3] = n > 2 ? kXPBase64Alphabet[v & 63] : '=';
}
