// SHA-1 message digest (FIPS 180-1).
//
// The context counts bytes, not bits; a partial block is packed big-endian
// into w[0..15] as it arrives, so a flattened context is self-contained.
// Blocks go through the processor's SHA instructions where it has them.
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "security/token/seccpu.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

namespace {
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Reading byte by byte makes the result independent of alignment and host byte order: 01 02 03 04
// gives 0x01020304.
inline uint32_t LoadBe(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Bitwise choice: c where b has a 1, d where it has a 0, written so that no complement is needed.
#define SHA_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA_F2(b, c, d) ((b) ^ (c) ^ (d))
#define SHA_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// The schedule lives in a ring of 16 words. Offsets 13, 8 and 2 stand for t-3, t-8 and t-14, and
// slot t&15 still holds word t-16 until this assignment replaces it; for t = 16 the slots read are
// 13, 8, 2 and 0. Each use changes w, so it must run once per round, in rising t.
#define SHA_W(t) (w[(t)&15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// A round changes only e and b. Instead of moving five variables along, the next round is called
// with the names shifted by one place.
#define SHA_R0(a, b, c, d, e, t) e += Rotl(a, 5) + SHA_F1(b, c, d) + w[t] + 0x5a827999u, b = Rotl(b, 30);
#define SHA_R1(a, b, c, d, e, t) e += Rotl(a, 5) + SHA_F1(b, c, d) + SHA_W(t) + 0x5a827999u, b = Rotl(b, 30);
#define SHA_R2(a, b, c, d, e, t) e += Rotl(a, 5) + SHA_F2(b, c, d) + SHA_W(t) + 0x6ed9eba1u, b = Rotl(b, 30);
#define SHA_R3(a, b, c, d, e, t) e += Rotl(a, 5) + SHA_F3(b, c, d) + SHA_W(t) + 0x8f1bbcdcu, b = Rotl(b, 30);
#define SHA_R4(a, b, c, d, e, t) e += Rotl(a, 5) + SHA_F2(b, c, d) + SHA_W(t) + 0xca62c1d6u, b = Rotl(b, 30);
// After five rounds the names are back where they started, so groups can follow one another with
// the same a to e.
#define SHA_FIVE(R, t)      \
  R(a, b, c, d, e, (t))     \
  R(e, a, b, c, d, (t) + 1) \
  R(d, e, a, b, c, (t) + 2) \
  R(c, d, e, a, b, (t) + 3) \
  R(b, c, d, e, a, (t) + 4)

// One block from 16 words already in host order.
void CompressWords(uint32_t* h, uint32_t* w) {
  // Rounds 15 to 19 are written out singly because the message words run out at 16, inside a group
  // of five.
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  // clang-format off
  SHA_FIVE(SHA_R0, 0) SHA_FIVE(SHA_R0, 5) SHA_FIVE(SHA_R0, 10)
  SHA_R0(a, b, c, d, e, 15) SHA_R1(e, a, b, c, d, 16) SHA_R1(d, e, a, b, c, 17) SHA_R1(c, d, e, a, b, 18)
  SHA_R1(b, c, d, e, a, 19)
  SHA_FIVE(SHA_R2, 20) SHA_FIVE(SHA_R2, 25) SHA_FIVE(SHA_R2, 30) SHA_FIVE(SHA_R2, 35)
  SHA_FIVE(SHA_R3, 40) SHA_FIVE(SHA_R3, 45) SHA_FIVE(SHA_R3, 50) SHA_FIVE(SHA_R3, 55)
  SHA_FIVE(SHA_R4, 60) SHA_FIVE(SHA_R4, 65) SHA_FIVE(SHA_R4, 70) SHA_FIVE(SHA_R4, 75);
  // clang-format on
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

// Four rounds of the SHA instructions, group g of 20; msg holds the schedule's
// last 16 words, rotating.
template <int g>
__attribute__((target("sha,sse4.1"), always_inline)) inline void NiGroup(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                         __m128i* msg) {
  // m selects the vector holding this group's four words, f the round function and constant: g = 7
  // covers rounds 28 to 31, with m = 3 and f = 1.
  constexpr int m = g % 4, f = g / 5;
  // e0 and e1 swap roles in each group: one feeds E into these rounds, the other keeps the state
  // from which the next E is derived.
  __m128i& e = g % 2 ? e1 : e0;
  __m128i& other = g % 2 ? e0 : e1;
  // Group 0 receives E itself, so a plain add is enough. Later groups receive a saved abcd, whose
  // top word must first be rotated by 30.
  if constexpr (g == 0) e = _mm_add_epi32(e, msg[0]);
  else e = _mm_sha1nexte_epu32(e, msg[m]);
  // Must come before the rounds overwrite abcd.
  other = abcd;
  // Each new schedule vector takes three steps, spread over three groups: msg1 three groups ahead
  // of its use, the xor two ahead, msg2 one ahead. The bounds on g let each step run just for the
  // vectors of groups 4 to 19.
  if constexpr (g >= 3 && g <= 18) msg[(m + 1) % 4] = _mm_sha1msg2_epu32(msg[(m + 1) % 4], msg[m]);
  abcd = _mm_sha1rnds4_epu32(abcd, e, f);
  if constexpr (g >= 1 && g <= 16) msg[(m + 3) % 4] = _mm_sha1msg1_epu32(msg[(m + 3) % 4], msg[m]);
  if constexpr (g >= 2 && g <= 17) msg[(m + 2) % 4] = _mm_xor_si128(msg[(m + 2) % 4], msg[m]);
}

// The comma fold runs the groups strictly left to right. g is a template argument because the
// round instruction takes its function number as an immediate.
template <int... g>
__attribute__((target("sha,sse4.1"), always_inline)) inline void NiRounds(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                          __m128i* msg,
                                                                          std::integer_sequence<int, g...>) {
  (NiGroup<g>(abcd, e0, e1, msg), ...);
}

// Blocks given as bytes, or (words) as 16 host-order words each.
template <bool words>
__attribute__((target("sha,sse4.1"))) void CompressNi(uint32_t* h, const uint8_t* p, size_t blocks) {
  // Reverses all 16 bytes, which puts each word in host order and the first word in the top lane,
  // where the SHA instructions expect it.
  const __m128i bytesMask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(h[4]), 0, 0, 0), e1;
  for (; blocks; --blocks, p += 64) {
    __m128i savedAbcd = abcd, savedE = e0, msg[4];
    for (int i = 0; i < 4; i++) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      // Host-order words need only their lanes reversed, not their bytes.
      msg[i] = words ? _mm_shuffle_epi32(x, 0x1B) : _mm_shuffle_epi8(x, bytesMask);
    }
    NiRounds(abcd, e0, e1, msg, std::make_integer_sequence<int, 20>());
    // Group 19 left the state from before the last four rounds in e0. Rotating its top word gives
    // the final E, and the same instruction adds the block's starting E.
    e0 = _mm_sha1nexte_epu32(e0, savedE);
    abcd = _mm_add_epi32(abcd, savedAbcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

void CompressBytes(uint32_t* h, const uint8_t* p, size_t blocks) {
  if (SCPU_HasShaNi()) return CompressNi<false>(h, p, blocks);
  uint32_t w[16];
  for (; blocks; --blocks, p += 64) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBe(p + 4 * i);
    CompressWords(h, w);
  }
}

void AddCount(SSha1Context* cx, uint32_t len) {
  uint32_t lo = cx->sizeLo + len;
  // The sum wrapped exactly when it is smaller than before: 0xfffffff0 + 0x20 gives 0x10, so one
  // is carried into sizeHi.
  if (lo < cx->sizeLo) cx->sizeHi++;
  cx->sizeLo = lo;
}

// The collected block, compressed on a copy: the schedule overwrites its
// words, and the context keeps them.
void CompressCollected(SSha1Context* cx) {
  // This path only reads cx->w, so it needs no copy.
  if (SCPU_HasShaNi()) {
    CompressNi<true>(cx->h, reinterpret_cast<const uint8_t*>(cx->w), 1);
    cx->count = 0;
    return;
  }
  uint32_t w[16];
  std::memcpy(w, cx->w, sizeof w);
  CompressWords(cx->h, w);
  cx->count = 0;
}

void PackByte(SSha1Context* cx, uint8_t byte) {
  uint32_t i = cx->count;
  uint32_t shift = 24 - 8 * (i & 3);
  // The first byte of a word assigns rather than ors, which clears what the previous block left
  // there. The padding in SCRY_Sha1End relies on those zeros.
  if ((i & 3) == 0) cx->w[i >> 2] = uint32_t(byte) << 24;
  else cx->w[i >> 2] |= uint32_t(byte) << shift;
  if (++cx->count == 64) CompressCollected(cx);
}

// Up to the rest of the current block: bytes to a word boundary, then whole
// words.
void PackBytes(SSha1Context* cx, const uint8_t* p, uint32_t n) {
  for (; n && (cx->count & 3); --n) PackByte(cx, *p++);
  // Whole words can be stored directly because the loop above has reached a word boundary or used
  // up n.
  for (; n >= 4; n -= 4, p += 4) {
    cx->w[cx->count >> 2] = LoadBe(p);
    cx->count += 4;
    if (cx->count == 64) CompressCollected(cx);
  }
  for (; n; --n) PackByte(cx, *p++);
}
}  // namespace

// The context is zeroed but not started; SCRY_Sha1Begin must set the initial state before data
// goes in.
SSha1Context* SCRY_Sha1NewContext() { return static_cast<SSha1Context*>(SMEM_ZAlloc(sizeof(SSha1Context))); }

SSha1Context* SCRY_Sha1CloneContext(const SSha1Context* cx) {
  auto* n = static_cast<SSha1Context*>(SMEM_Alloc(sizeof(SSha1Context)));
  if (n) std::memcpy(n, cx, sizeof *n);
  return n;
}

void SCRY_Sha1DestroyContext(SSha1Context* cx, int freeIt) {
  if (cx && freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

void SCRY_Sha1Begin(SSha1Context* cx) {
  cx->h[0] = 0x67452301;
  cx->h[1] = 0xefcdab89;
  cx->h[2] = 0x98badcfe;
  cx->h[3] = 0x10325476;
  cx->h[4] = 0xc3d2e1f0;
  cx->count = 0;
  cx->sizeHi = cx->sizeLo = 0;
}

// Fills a partial block first, compresses whole blocks straight from the input, then keeps the
// rest. With count 60 and len 200, 4 bytes complete the block, 192 go through as three blocks and
// 4 are kept.
void SCRY_Sha1Update(SSha1Context* cx, const uint8_t* data, uint32_t len) {
  AddCount(cx, len);
  if (cx->count) {
    uint32_t take = len < 64 - cx->count ? len : 64 - cx->count;
    PackBytes(cx, data, take);
    data += take;
    len -= take;
  }
  if (len >= 64) {
    CompressBytes(cx->h, data, len / 64);
    data += len & ~63u;
    len &= 63;
  }
  PackBytes(cx, data, len);
}

void SCRY_Sha1End(SSha1Context* cx, uint8_t* out, uint32_t* outLen, uint32_t /*maxLen*/) {
  // The length in bits is the byte count times 8, so the top three bits of sizeLo move into the
  // high word.
  uint32_t hi = (cx->sizeHi << 3) | (cx->sizeLo >> 29);
  uint32_t lo = cx->sizeLo << 3;
  PackByte(cx, 0x80);
  // A partly filled word already has zeros below its bytes.
  uint32_t next = (cx->count + 3) >> 2;
  // Above 56 the 8 length bytes no longer fit. A 55-byte message gives count 56 and ends in one
  // block; a 56-byte one gives 57 and needs a second.
  if (cx->count > 56) {
    while (next < 16) cx->w[next++] = 0;
    CompressCollected(cx);
    next = 0;
  }
  while (next < 14) cx->w[next++] = 0;
  cx->w[14] = hi;
  cx->w[15] = lo;
  CompressCollected(cx);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = uint8_t(cx->h[i] >> 24);
    out[4 * i + 1] = uint8_t(cx->h[i] >> 16);
    out[4 * i + 2] = uint8_t(cx->h[i] >> 8);
    out[4 * i + 3] = uint8_t(cx->h[i]);
  }
  *outLen = 20;
  // Leaves the context ready for a new message and drops the finished state.
  SCRY_Sha1Begin(cx);
}

int SCRY_Sha1Buffer(uint8_t* out, const uint8_t* data, uint32_t len) {
  SSha1Context cx;
  uint32_t n;
  SCRY_Sha1Begin(&cx);
  SCRY_Sha1Update(&cx, data, len);
  SCRY_Sha1End(&cx, out, &n, 20);
  // The stack copy still holds message-dependent data, so it is wiped before returning.
  SMEM_Wipe(&cx, sizeof cx);
  return 0;
}

int SCRY_Sha1String(uint8_t* out, const char* text) {
  return SCRY_Sha1Buffer(out, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

uint32_t SCRY_Sha1FlattenSize(const SSha1Context*) { return sizeof(SSha1Context); }

// A plain copy of the struct in host layout; space must hold SCRY_Sha1FlattenSize bytes.
int SCRY_Sha1Flatten(const SSha1Context* cx, uint8_t* space) {
  std::memcpy(space, cx, sizeof *cx);
  return 0;
}

SSha1Context* SCRY_Sha1Resurrect(const uint8_t* space) {
  auto* n = static_cast<SSha1Context*>(SMEM_Alloc(sizeof(SSha1Context)));
  if (n) std::memcpy(n, space, sizeof *n);
  return n;
}
