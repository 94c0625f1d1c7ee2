// Finding a line end or a mark in short runs of text.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

// Where the first byte equal to a or b is at or after from, or length. Runs
// of mail and encoded text are short: a library scan per run costs more in
// its call than in its bytes, so the first 64 bytes go sixteen a step and
// only the rest of a long run goes to the library.
inline int32_t XP_FindEitherByte(const char* data, int32_t from, int32_t length, char a, char b) {
  int32_t i = from;
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  const auto hits = [&](const char* p) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
  };
  for (; i + 16 <= length && i - from < 64; i += 16)
    if (const int hit = hits(data + i)) return i + __builtin_ctz(static_cast<unsigned>(hit));
  if (i + 16 > length) {
    // The last bytes: one step that ends at the end, over some seen already.
    if (length - from < 16) {
      for (; i < length; ++i)
        if (data[i] == a || data[i] == b) return i;
      return length;
    }
    const int hit = hits(data + length - 16);
    return hit ? length - 16 + __builtin_ctz(static_cast<unsigned>(hit)) : length;
  }
  const char* found = static_cast<const char*>(memchr(data + i, a, size_t(length - i)));
  const int32_t span = found ? int32_t(found - data) : length;
  if (b == a || span == i) return span;
  const char* before = static_cast<const char*>(memchr(data + i, b, size_t(span - i)));
  return before ? int32_t(before - data) : span;
}
