// Small shared definitions of the object database: four-character tags and
// big-endian byte helpers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

typedef uint32_t NeoTag;
typedef uint32_t NeoMark;
typedef uint32_t NeoID;

// A four-character tag: the first character is the most significant byte.
constexpr NeoTag NeoTag4(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

constexpr NeoTag kNeoNullTag = NeoTag4("null");
constexpr NeoTag kNeoObjectTag = NeoTag4("obj ");
constexpr NeoTag kNeoIDTag = NeoTag4("ID  ");

// Whole-word loads and stores with the byte order swapped on this
// (little-endian) machine: one instruction each instead of four bytes.
inline void NeoPutBE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline uint32_t NeoGetBE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline void NeoPutBE16(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}
inline uint16_t NeoGetBE16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  return v;
}

// Bit 0 of a byte becomes bit 7 and so on (a table: every stored flag word
// goes through here).
inline constexpr struct NeoReversedBytes {
  uint8_t bits[256];
  constexpr NeoReversedBytes() : bits() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 0x80 >> b;
      bits[i] = static_cast<uint8_t>(r);
    }
  }
} kNeoReversedBytes;
inline uint8_t NeoReverseBits(uint8_t b) { return kNeoReversedBytes.bits[b]; }
