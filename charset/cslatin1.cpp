// Single-byte charsets into UTF-8 in steps of eight or sixteen bytes (see
// cslatin1.h). Every byte's bytes are stored whole and the output moves on
// by their length: never a branch on the byte, since accented letters come
// at random in text and a branch on each mispredicts every few letters.
#include "charset/cslatin1.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace cs {

void ByteToUtf8Portable(const ByteToUtf8& table, const unsigned char* text, int32_t bytes, int32_t* i,
                        unsigned char* out, int32_t size, int32_t* o) {
  int32_t in = *i, at = *o;
  // Four bytes stored for each of eight letters of at most three.
  while (in + 8 <= bytes && at + 8 * 3 + 1 < size) {
    for (int k = 0; k < 8; ++k) {
      const uint32_t e = table.bytes[text[in + k]];
      std::memcpy(out + at, &e, 4);
      at += static_cast<int32_t>(e >> 24);
    }
    in += 8;
  }
  *i = in;
  *o = at;
}

namespace {

// For the eight high-bit flags of a half step, the shuffle that keeps the
// lead byte of every letter and the second byte of the accented ones from
// their interleaved pairs.
using Shuffles = std::array<std::array<unsigned char, 16>, 256>;
constexpr Shuffles MakeShuffles() {
  Shuffles t{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k) {
      t[m][n++] = static_cast<unsigned char>(2 * k);
      if (m >> k & 1) t[m][n++] = static_cast<unsigned char>(2 * k + 1);
    }
    while (n < 16) t[m][n++] = 0x80;  // cleared; written over by the next step
  }
  return t;
}
alignas(16) constexpr Shuffles kShuffles = MakeShuffles();

}  // namespace

__attribute__((target("avx2,bmi2,popcnt"))) void ByteToUtf8Vector(const ByteToUtf8& table, const unsigned char* text,
                                                                  int32_t bytes, int32_t* i, unsigned char* out,
                                                                  int32_t size, int32_t* o) {
  if (!table.latin1) return;
  int32_t in = *i, at = *o;
  const __m128i low6 = _mm_set1_epi8(0x3F), cont = _mm_set1_epi8(static_cast<char>(0x80)),
                lead = _mm_set1_epi8(static_cast<char>(0xC0)), two = _mm_set1_epi8(3), del = _mm_set1_epi8(0x7F),
                c1 = _mm_set1_epi8(0x20);
  while (in + 16 <= bytes && at + 16 * 3 + 1 < size) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + in));
    // DEL and the C1 controls are whatever the table makes them: a step
    // holding one goes by the table (they are rare in text).
    const __m128i off = _mm_sub_epi8(b, del);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(off, c1), off))) {
      for (int k = 0; k < 16; ++k) {
        const uint32_t e = table.bytes[text[in + k]];
        std::memcpy(out + at, &e, 4);
        at += static_cast<int32_t>(e >> 24);
      }
      in += 16;
      continue;
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(b));
    const __m128i high = _mm_cmplt_epi8(b, _mm_setzero_si128());
    // 0xC2 or 0xC3: the top two bits under the lead's marker.
    const __m128i first = _mm_blendv_epi8(b, _mm_or_si128(lead, _mm_and_si128(_mm_srli_epi16(b, 6), two)), high);
    const __m128i second = _mm_or_si128(_mm_and_si128(b, low6), cont);
    const unsigned m0 = mask & 0xFF, m1 = mask >> 8;
    const __m128i s0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles[m0].data()));
    const __m128i s1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles[m1].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(_mm_unpacklo_epi8(first, second), s0));
    at += 8 + _mm_popcnt_u32(m0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_shuffle_epi8(_mm_unpackhi_epi8(first, second), s1));
    at += 8 + _mm_popcnt_u32(m1);
    in += 16;
  }
  *i = in;
  *o = at;
}

bool ByteToUtf8HasVectors() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
  return has;
}

void ByteToUtf8Run(const ByteToUtf8& table, const unsigned char* text, int32_t bytes, int32_t* i, unsigned char* out,
                   int32_t size, int32_t* o) {
  if (table.latin1 && ByteToUtf8HasVectors()) ByteToUtf8Vector(table, text, bytes, i, out, size, o);
  ByteToUtf8Portable(table, text, bytes, i, out, size, o);
}

}  // namespace cs
