// RC2 (RFC 2268), RC4 and RC5-32 (RFC 2040).
#include <bit>
#include <cstring>

#include "security/token/secciph.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {
// RC2's permutation of 0..255 from the digits of pi.
const uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d, 0xc6, 0x7e, 0x37,
    0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2, 0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3,
    0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32, 0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0,
    0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82, 0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14,
    0xa7, 0x8c, 0xf1, 0xdc, 0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6,
    0x26, 0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03, 0xf8, 0x11,
    0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7, 0x08, 0xe8, 0xea, 0xde, 0x80,
    0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a, 0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74,
    0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec, 0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf,
    0x50, 0xa1, 0xf4, 0x70, 0x39, 0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55,
    0x97, 0x31, 0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9, 0xd3,
    0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9, 0x0d, 0x38, 0x34, 0x1b,
    0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e, 0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c,
    0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

inline uint16_t Rol16(uint16_t x, int n) { return uint16_t((x << n) | (x >> (16 - n))); }
inline uint16_t Ror16(uint16_t x, int n) { return uint16_t((x >> n) | (x << (16 - n))); }
inline uint32_t Rotl(uint32_t x, uint32_t n) {
  n &= 31;
  return n ? (x << n) | (x >> (32 - n)) : x;
}
inline uint32_t Rotr(uint32_t x, uint32_t n) {
  n &= 31;
  return n ? (x >> n) | (x << (32 - n)) : x;
}
inline uint32_t LoadLe(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLe(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// ---- RC2 ----
void Rc2EncBlock(const uint16_t* k, uint8_t* out, const uint8_t* in) {
  uint16_t r0 = uint16_t(in[0] | in[1] << 8), r1 = uint16_t(in[2] | in[3] << 8);
  uint16_t r2 = uint16_t(in[4] | in[5] << 8), r3 = uint16_t(in[6] | in[7] << 8);
  int j = 0;
  auto mix = [&]() {
    r0 = Rol16(uint16_t(r0 + k[j++] + (r3 & r2) + (~r3 & r1)), 1);
    r1 = Rol16(uint16_t(r1 + k[j++] + (r0 & r3) + (~r0 & r2)), 2);
    r2 = Rol16(uint16_t(r2 + k[j++] + (r1 & r0) + (~r1 & r3)), 3);
    r3 = Rol16(uint16_t(r3 + k[j++] + (r2 & r1) + (~r2 & r0)), 5);
  };
  auto mash = [&]() {
    r0 = uint16_t(r0 + k[r3 & 63]);
    r1 = uint16_t(r1 + k[r0 & 63]);
    r2 = uint16_t(r2 + k[r1 & 63]);
    r3 = uint16_t(r3 + k[r2 & 63]);
  };
  for (int i = 0; i < 5; ++i) mix();
  mash();
  for (int i = 0; i < 6; ++i) mix();
  mash();
  for (int i = 0; i < 5; ++i) mix();
  uint16_t r[4] = {r0, r1, r2, r3};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = uint8_t(r[i]);
    out[2 * i + 1] = uint8_t(r[i] >> 8);
  }
}

void Rc2DecBlock(const uint16_t* k, uint8_t* out, const uint8_t* in) {
  uint16_t r0 = uint16_t(in[0] | in[1] << 8), r1 = uint16_t(in[2] | in[3] << 8);
  uint16_t r2 = uint16_t(in[4] | in[5] << 8), r3 = uint16_t(in[6] | in[7] << 8);
  int j = 63;
  auto rmix = [&]() {
    r3 = uint16_t(Ror16(r3, 5) - k[j--] - (r2 & r1) - (~r2 & r0));
    r2 = uint16_t(Ror16(r2, 3) - k[j--] - (r1 & r0) - (~r1 & r3));
    r1 = uint16_t(Ror16(r1, 2) - k[j--] - (r0 & r3) - (~r0 & r2));
    r0 = uint16_t(Ror16(r0, 1) - k[j--] - (r3 & r2) - (~r3 & r1));
  };
  auto rmash = [&]() {
    r3 = uint16_t(r3 - k[r2 & 63]);
    r2 = uint16_t(r2 - k[r1 & 63]);
    r1 = uint16_t(r1 - k[r0 & 63]);
    r0 = uint16_t(r0 - k[r3 & 63]);
  };
  for (int i = 0; i < 5; ++i) rmix();
  rmash();
  for (int i = 0; i < 6; ++i) rmix();
  rmash();
  for (int i = 0; i < 5; ++i) rmix();
  uint16_t r[4] = {r0, r1, r2, r3};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = uint8_t(r[i]);
    out[2 * i + 1] = uint8_t(r[i] >> 8);
  }
}

// The three routines every 8-byte-block cipher shares: ECB, and CBC chained
// through the context's 8-byte value.
template <typename Cx, void (*Enc)(const Cx*, uint8_t*, const uint8_t*)>
void EcbRun(Cx* cx, uint8_t* out, const uint8_t* in, size_t len) {
  for (; len >= 8; len -= 8, in += 8, out += 8) Enc(cx, out, in);
}
template <typename Cx, void (*Enc)(const Cx*, uint8_t*, const uint8_t*)>
void CbcEncRun(Cx* cx, uint8_t* out, const uint8_t* in, size_t len) {
  for (; len >= 8; len -= 8, in += 8, out += 8) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = in[i] ^ cx->iv[i];
    Enc(cx, out, b);
    std::memcpy(cx->iv, out, 8);
  }
}
template <typename Cx, void (*Dec)(const Cx*, uint8_t*, const uint8_t*)>
void CbcDecRun(Cx* cx, uint8_t* out, const uint8_t* in, size_t len) {
  for (; len >= 8; len -= 8, in += 8, out += 8) {
    uint8_t saved[8];
    std::memcpy(saved, in, 8);
    Dec(cx, out, saved);
    for (int i = 0; i < 8; ++i) out[i] ^= cx->iv[i];
    std::memcpy(cx->iv, saved, 8);
  }
}

void Rc2Enc(const SRc2Context* cx, uint8_t* out, const uint8_t* in) { Rc2EncBlock(cx->k, out, in); }
void Rc2Dec(const SRc2Context* cx, uint8_t* out, const uint8_t* in) { Rc2DecBlock(cx->k, out, in); }

// ---- RC5-32 ----
void Rc5Enc(const SRc5Context* cx, uint8_t* out, const uint8_t* in) {
  const uint32_t* s = cx->table;
  uint32_t a = LoadLe(in) + s[0], b = LoadLe(in + 4) + s[1];
  for (uint32_t i = 1; i <= cx->rounds; ++i) {
    a = Rotl(a ^ b, b) + s[2 * i];
    b = Rotl(b ^ a, a) + s[2 * i + 1];
  }
  StoreLe(out, a);
  StoreLe(out + 4, b);
}
void Rc5Dec(const SRc5Context* cx, uint8_t* out, const uint8_t* in) {
  const uint32_t* s = cx->table;
  uint32_t a = LoadLe(in), b = LoadLe(in + 4);
  for (uint32_t i = cx->rounds; i >= 1; --i) {
    b = Rotr(b - s[2 * i + 1], a) ^ a;
    a = Rotr(a - s[2 * i], b) ^ b;
  }
  StoreLe(out, a - s[0]);
  StoreLe(out + 4, b - s[1]);
}

template <typename Cx>
int BlockCall(Cx* cx, bool enc, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  if (len % 8) return SERR_Set(SECERR_INPUT_LEN), -1;
  if (maxOut < len) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  (enc ? cx->encrypt : cx->decrypt)(cx, out, in, len);
  *outLen = len;
  return 0;
}
}  // namespace

SRc2Context* SRC2_CreateContext(const uint8_t* key, uint32_t keyLen, const uint8_t* iv, int mode,
                                uint32_t effectiveBytes) {
  // Keys and effective lengths beyond the 128-byte expansion buffer would
  // overrun it.
  if ((mode != SRC2_ECB && mode != SRC2_CBC) || keyLen == 0 || keyLen > 128 || effectiveBytes == 0 ||
      effectiveBytes > 128 || (mode == SRC2_CBC && !iv)) {
    SERR_Set(SECERR_INVALID_ARGS);
    return nullptr;
  }
  auto* cx = static_cast<SRc2Context*>(SMEM_ZAlloc(sizeof(SRc2Context)));
  if (!cx) return nullptr;
  uint8_t l[128];
  std::memcpy(l, key, keyLen);
  for (uint32_t i = keyLen; i < 128; ++i) l[i] = kPiTable[(l[i - 1] + l[i - keyLen]) & 0xff];
  uint32_t t8 = effectiveBytes;
  l[128 - t8] = kPiTable[l[128 - t8]];
  for (int i = 127 - int(t8); i >= 0; --i) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
  for (int i = 0; i < 64; ++i) cx->k[i] = uint16_t(l[2 * i] | l[2 * i + 1] << 8);
  SMEM_Wipe(l, sizeof l);
  if (mode == SRC2_CBC) {
    std::memcpy(cx->iv, iv, 8);
    cx->encrypt = CbcEncRun<SRc2Context, Rc2Enc>;
    cx->decrypt = CbcDecRun<SRc2Context, Rc2Dec>;
  } else {
    cx->encrypt = EcbRun<SRc2Context, Rc2Enc>;
    cx->decrypt = EcbRun<SRc2Context, Rc2Dec>;
  }
  return cx;
}

int SRC2_Encrypt(SRc2Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  return BlockCall(cx, true, out, outLen, maxOut, in, len);
}
int SRC2_Decrypt(SRc2Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  return BlockCall(cx, false, out, outLen, maxOut, in, len);
}
void SRC2_DestroyContext(SRc2Context* cx, int freeIt) {
  if (cx && freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

SRc4Context* SRC4_CreateContext(const uint8_t* key, uint32_t keyLen) {
  if (keyLen < 1 || keyLen > 256) {
    SERR_Set(SECERR_INVALID_ARGS);
    return nullptr;
  }
  auto* cx = static_cast<SRc4Context*>(SMEM_ZAlloc(sizeof(SRc4Context)));
  if (!cx) return nullptr;
  for (uint32_t i = 0; i < 256; ++i) cx->s[i] = i;
  uint8_t j = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    j = uint8_t(j + cx->s[i] + key[i % keyLen]);
    const uint32_t t = cx->s[i];
    cx->s[i] = cx->s[j];
    cx->s[j] = t;
  }
  cx->valid = 1;
  return cx;
}

namespace {

// The value unchanged, but unknown to the compiler from here on (and on
// other compilers a volatile copy, which costs a store and a load).
template <typename T>
inline T Opaque(T x) {
#if defined(__GNUC__)
  asm("" : "+r"(x));
  return x;
#else
  volatile T copy = x;
  return copy;
#endif
}

// RC4's indices live in the low byte of 64-bit registers whose other bits
// are zero, and are stepped by replacing that byte (one byte-wide add, where
// adding and zero-extending take two). The compiler must not know the upper
// bits are zero, or it goes back to zero-extending: j reaches the loop
// through Opaque.
inline uint64_t WithLowByte(uint64_t x, uint8_t b) {
  if constexpr (std::endian::native == std::endian::little) {
    reinterpret_cast<uint8_t*>(&x)[0] = b;
    return x;
  } else {
    return (x & ~uint64_t(0xff)) | b;
  }
}

// Gathers eight keystream bytes into the word XORed with eight bytes of
// text, first byte first in memory. On little-endian machines each byte is
// loaded straight into the low byte of the word, which then turns right by
// a byte: one load and one rotate a byte, where zero-extending, shifting
// and ORing take three.
inline void Rc4Gather(uint64_t& w, uint8_t b, int k) {
  if constexpr (std::endian::native == std::endian::little) w = std::rotr(WithLowByte(w, b), 8);
  else w |= uint64_t(b) << (56 - 8 * k);
}

// N bytes of stream with i at positions b .. b+N-1 of the permutation (no
// wrap, when kWrap is false) or at those positions modulo 256. The
// permutation is read through ld and written through st: two copies of its
// address that the compiler cannot prove equal, so that it addresses each
// access directly instead of first computing the shared address into a
// register. Order is kept all the same, since the two may alias.
template <int N, bool kWrap>
inline void Rc4Run(const uint32_t* ld, uint32_t* st, uint32_t b, uint64_t& j, uint8_t* out, const uint8_t* in) {
  const uint32_t* tl = ld + (kWrap ? 0 : b);
  uint32_t* ts = st + (kWrap ? 0 : b);
  uint64_t ks = 0;
#pragma GCC unroll 64
  for (int k = 0; k < N; k++) {
    const uint32_t at = kWrap ? uint8_t(b + k) : uint32_t(k);
    const uint32_t si = tl[at];
    j = WithLowByte(j, uint8_t(j + si));
    const uint32_t sj = ld[j];
    st[j] = si;
    ts[at] = sj;
    Rc4Gather(ks, uint8_t(ld[WithLowByte(j, uint8_t(sj + si))]), k % 8);
    // Each word of keystream goes out once whole, so that one register
    // gathers them all.
    if (k % 8 == 7) {
      uint64_t w;
      std::memcpy(&w, in + k - 7, 8);
      w ^= ks;
      std::memcpy(out + k - 7, &w, 8);
      ks = 0;
    }
  }
}

}  // namespace

int SRC4_Encrypt(SRc4Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  if (maxOut < len) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  const uint32_t* ld = cx->s;
  uint32_t* st = Opaque(cx->s);
  uint64_t j = Opaque(uint64_t(cx->j & 0xff));
  uint8_t i = uint8_t(cx->i);
  uint32_t n = len;
  // Sixty-four, thirty-two or sixteen bytes a step, with the values of i at
  // fixed offsets; the sixteen steps that meet the wrap of i mask each offset.
  while (n >= 16) {
    const uint32_t b = uint8_t(i + 1);
    if (n >= 64 && b <= 192) {
      Rc4Run<64, false>(ld, st, b, j, out, in);
      i = uint8_t(i + 64);
      in += 64;
      out += 64;
      n -= 64;
      continue;
    }
    if (n >= 32 && b <= 224) {
      Rc4Run<32, false>(ld, st, b, j, out, in);
      i = uint8_t(i + 32);
      in += 32;
      out += 32;
      n -= 32;
      continue;
    }
    if (b <= 240) Rc4Run<16, false>(ld, st, b, j, out, in);
    else Rc4Run<16, true>(ld, st, b, j, out, in);
    i = uint8_t(i + 16);
    in += 16;
    out += 16;
    n -= 16;
  }
  for (; n; --n) {
    i = uint8_t(i + 1);
    const uint32_t si = ld[i];
    j = WithLowByte(j, uint8_t(j + si));
    const uint32_t sj = ld[j];
    st[j] = si;
    st[i] = sj;
    *out++ = uint8_t(*in++ ^ ld[uint8_t(si + sj)]);
  }
  cx->i = i;
  cx->j = uint32_t(j);
  *outLen = len;
  return 0;
}

int SRC4_Decrypt(SRc4Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  return SRC4_Encrypt(cx, out, outLen, maxOut, in, len);
}

void SRC4_DestroyContext(SRc4Context* cx, int freeIt) {
  // The permutation is key material: wiped even though only freed on request.
  if (cx && freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

SRc5Context* SRC5_CreateContext(const SecDatum* key, uint32_t rounds, uint32_t wordSize, const uint8_t* iv, int mode) {
  if (!key || wordSize != 4 || key->len >= 256 || rounds >= 256 || (mode == SRC5_CBC && !iv)) return nullptr;
  if (mode != SRC5_ECB && mode != SRC5_CBC) {
    SERR_Set(SECERR_INVALID_ARGS);
    return nullptr;
  }
  auto* cx = static_cast<SRc5Context*>(SMEM_ZAlloc(sizeof(SRc5Context)));
  if (!cx) return nullptr;
  uint32_t t = 2 * rounds + 2;
  cx->rounds = rounds;
  cx->table = static_cast<uint32_t*>(SMEM_ZAlloc(t * sizeof(uint32_t)));
  if (!cx->table) {
    SMEM_Free(cx);
    return nullptr;
  }
  uint32_t c = key->len ? (key->len + 3) / 4 : 1;
  uint32_t l[64] = {};
  for (int i = int(key->len) - 1; i >= 0; --i) l[i / 4] = (l[i / 4] << 8) + key->data[i];
  uint32_t* s = cx->table;
  s[0] = 0xb7e15163u;
  for (uint32_t i = 1; i < t; ++i) s[i] = s[i - 1] + 0x9e3779b9u;
  uint32_t a = 0, b = 0, i = 0, j = 0;
  for (uint32_t k = 0, n = 3 * (t > c ? t : c); k < n; ++k) {
    a = s[i] = Rotl(s[i] + a + b, 3);
    b = l[j] = Rotl(l[j] + a + b, a + b);
    i = (i + 1) % t;
    j = (j + 1) % c;
  }
  SMEM_Wipe(l, sizeof l);
  if (mode == SRC5_CBC) {
    std::memcpy(cx->iv, iv, 8);
    cx->encrypt = CbcEncRun<SRc5Context, Rc5Enc>;
    cx->decrypt = CbcDecRun<SRc5Context, Rc5Dec>;
  } else {
    cx->encrypt = EcbRun<SRc5Context, Rc5Enc>;
    cx->decrypt = EcbRun<SRc5Context, Rc5Dec>;
  }
  return cx;
}

int SRC5_Encrypt(SRc5Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  return BlockCall(cx, true, out, outLen, maxOut, in, len);
}
int SRC5_Decrypt(SRc5Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  return BlockCall(cx, false, out, outLen, maxOut, in, len);
}
void SRC5_DestroyContext(SRc5Context* cx, int freeIt) {
  if (!cx) return;
  SMEM_WipeFree(cx->table, (2 * cx->rounds + 2) * sizeof(uint32_t));
  cx->table = nullptr;
  if (freeIt) SMEM_WipeFree(cx, sizeof *cx);
}
