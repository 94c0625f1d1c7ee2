// MD5 message digest (RFC 1321).
#include <cstring>

#include "security/token/secerr.h"
#include "security/token/sechash.h"

namespace {
// Valid for n from 1 to 31, as a shift by 32 is undefined. The steps below use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Assembling the word byte by byte gives the same value on any host and needs no alignment: 01 02
// 03 04 loads as 0x04030201.
inline uint32_t LoadLe(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A bitwise choice: where x has a 1 the result takes y, elsewhere z. MD5_G makes the same kind of
// choice with z as selector, between x and y.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two full statements with their own semicolons, so uses carry none, and it cannot be
// the unbraced body of an if or a loop.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = Rotl(a, s) + b;

// Runs over consecutive 64-byte blocks, keeping the chaining values in locals and storing them
// once at the end. The caller must supply blocks * 64 readable bytes.
void Compress(uint32_t* abcd, const uint8_t* p, size_t blocks) {
  uint32_t a0 = abcd[0], b0 = abcd[1], c0 = abcd[2], d0 = abcd[3];
  for (; blocks; --blocks, p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe(p + 4 * i);
    // The steps work on copies because the state from before the block is added back to their
    // result, modulo 2^32.
    uint32_t a = a0, b = b0, c = c0, d = d0;
    // Instead of moving values between registers, each step rotates the argument names, so every
    // step builds on the one before and none can be reordered. The word index for step i of a
    // group is i, then 1 + 5i, 5 + 3i and 7i, each modulo 16.
    MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)
    MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
    MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
    MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
    MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
    MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)
    MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)
    MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  abcd[0] = a0;
  abcd[1] = b0;
  abcd[2] = c0;
  abcd[3] = d0;
}
}  // namespace

// Zeroed memory is not a usable start here, unlike MD2: SCRY_Md5Begin must load the chaining
// values before any data is fed.
SMd5Context* SCRY_Md5NewContext() { return static_cast<SMd5Context*>(SMEM_ZAlloc(sizeof(SMd5Context))); }

SMd5Context* SCRY_Md5CloneContext(const SMd5Context* cx) {
  auto* n = static_cast<SMd5Context*>(SMEM_Alloc(sizeof(SMd5Context)));
  if (n) std::memcpy(n, cx, sizeof *n);
  return n;
}

void SCRY_Md5DestroyContext(SMd5Context* cx, int freeIt) {
  if (cx && freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

void SCRY_Md5Begin(SMd5Context* cx) {
  cx->abcd[0] = 0x67452301;
  cx->abcd[1] = 0xefcdab89;
  cx->abcd[2] = 0x98badcfe;
  cx->abcd[3] = 0x10325476;
  // The bit count also tells how much of buf is in use, so clearing it is enough to discard
  // leftover bytes.
  cx->bits[0] = cx->bits[1] = 0;
}

void SCRY_Md5Update(SMd5Context* cx, const uint8_t* data, uint32_t len) {
  // Taken from the count before this call's data is added, since it is the offset in buf where the
  // new bytes go.
  uint32_t have = (cx->bits[0] >> 3) & 63;
  uint32_t lo = cx->bits[0] + (len << 3);
  // An unsigned sum smaller than its operand has wrapped, so a carry goes to the high word:
  // 0xfffffff8 plus 16 gives 8.
  if (lo < cx->bits[0]) cx->bits[1]++;
  // These are the three bits that len << 3 pushed out. A len of 0x20000000 adds nothing to the low
  // word and 1 here, which is 2^32 bits.
  cx->bits[1] += len >> 29;
  cx->bits[0] = lo;
  if (have) {
    uint32_t take = 64 - have;
    // Only a block that stays incomplete returns here. With 60 bytes held and 4 arriving, take
    // equals len, so the block is filled and compressed.
    if (take > len) {
      std::memcpy(cx->buf + have, data, len);
      return;
    }
    std::memcpy(cx->buf + have, data, take);
    Compress(cx->abcd, cx->buf, 1);
    data += take;
    len -= take;
  }
  if (len >= 64) {
    // Whole blocks are read straight from the caller's memory. For 200 bytes that is 3 blocks,
    // data moves on by 192 and 8 bytes remain; data must advance before len is masked.
    Compress(cx->abcd, data, len / 64);
    data += len & ~63u;
    len &= 63;
  }
  // The buffer is empty at this point, so the rest starts at offset 0, matching the offset the
  // next call works out from the bit count.
  if (len) std::memcpy(cx->buf, data, len);
}

void SCRY_Md5End(SMd5Context* cx, uint8_t* out, uint32_t* outLen, uint32_t /*maxLen*/) {
  // 72 bytes is the worst case: with 56 bytes buffered, padLen is 64 and the length field takes 8
  // more.
  uint8_t tail[72] = {0x80};
  // The length is saved before the padding is fed, because SCRY_Md5Update would count the padding
  // as message bits.
  uint32_t lo = cx->bits[0], hi = cx->bits[1];
  uint32_t have = (lo >> 3) & 63;
  // Chosen so that buffered bytes, padding and the 8 length bytes fill whole blocks: 10 held gives
  // 46 and a total of 64, while 60 held gives 60 and a total of 128.
  uint32_t padLen = (have < 56) ? 56 - have : 120 - have;
  for (int i = 0; i < 4; ++i) {
    tail[padLen + i] = uint8_t(lo >> (8 * i));
    tail[padLen + 4 + i] = uint8_t(hi >> (8 * i));
  }
  // This always ends on a block boundary, so the last block has been compressed and abcd is final
  // when it is written out low byte first.
  SCRY_Md5Update(cx, tail, padLen + 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(cx->abcd[i] >> (8 * k));
  *outLen = 16;
}

int SCRY_Md5Buffer(uint8_t* out, const uint8_t* data, uint32_t len) {
  SMd5Context* cx = SCRY_Md5NewContext();
  if (!cx) return -1;
  uint32_t n;
  SCRY_Md5Begin(cx);
  SCRY_Md5Update(cx, data, len);
  SCRY_Md5End(cx, out, &n, 16);
  SCRY_Md5DestroyContext(cx, 1);
  return 0;
}

// The terminating NUL is not part of the hashed text.
int SCRY_Md5String(uint8_t* out, const char* text) {
  return SCRY_Md5Buffer(out, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}

uint32_t SCRY_Md5FlattenSize(const SMd5Context*) { return sizeof(SMd5Context); }

// The image includes the partial block and the bit count, so SCRY_Md5Resurrect can continue in
// mid-message, given the same structure layout.
int SCRY_Md5Flatten(const SMd5Context* cx, uint8_t* space) {
  std::memcpy(space, cx, sizeof *cx);
  return 0;
}

SMd5Context* SCRY_Md5Resurrect(const uint8_t* space) {
  auto* n = static_cast<SMd5Context*>(SMEM_Alloc(sizeof(SMd5Context)));
  if (n) std::memcpy(n, space, sizeof *n);
  return n;
}
