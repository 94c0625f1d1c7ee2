// DES (FIPS 46) and triple DES in encrypt-decrypt-encrypt form, ECB and CBC.
//
// Rounds use combined S-box and P tables, computed at compile time from the
// standard's boxes. Both halves are kept rotated left by one bit so that each
// S-box's six E-expanded input bits sit in one byte lane of R or of R rotated
// by 4. A schedule holds two words per round: the subkey bits of S1,S3,S5,S7
// and of S2,S4,S6,S8 in those lanes.
#include <cstring>

#include "security/token/secciph.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {
// Each box is stored row by row, 16 entries to a row, so the entry for a row and column is at row
// * 16 + col.
constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};
// Output bit i + 1 of P is input bit kP[i], counting from 1 at the most significant end.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Key bits are numbered from 1 at the top of the first byte. Multiples of 8, the parity bits, do
// not appear, so parity has no effect on the schedule.
const uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotations applied before each round's subkey is picked. They add up to 28, the length of
// each half.
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// For both rotations n must lie in 1..31; with 0 the opposite shift would be by 32, which is
// undefined.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Entry sp[box][v] is the S-box output for the six bits v, already moved through P and rotated
// left by one to match the halves. P sends the four bits of each box to places no other box uses,
// so a round can OR eight entries together.
struct SpTables {
  uint32_t sp[8][64] = {};
  constexpr SpTables() {
    for (int box = 0; box < 8; ++box)
      for (int v = 0; v < 64; ++v) {
        // The outer two bits of v choose the row and the inner four the column. For box 0 and v =
        // 0x2d (101101), row is 3, col is 6 and the S-box gives 1. Shifted to bit 4 of the word,
        // that goes through P to 0x00000002 and is stored rotated as 0x00000004.
        int row = ((v >> 4) & 2) | (v & 1), col = (v >> 1) & 15;
        uint32_t s = uint32_t(kSBox[box][row * 16 + col]) << (28 - 4 * box);
        uint32_t p = 0;
        for (int i = 0; i < 32; ++i)
          if (s & (0x80000000u >> (kP[i] - 1))) p |= 0x80000000u >> i;
        sp[box][v] = Rotl(p, 1);
      }
  }
};
constexpr SpTables kSp;

// Sixteen rounds' subkeys in the lane layout described at the top.
void MakeSchedule(const uint8_t* key, bool encrypt, uint32_t* ks) {
  uint8_t pc1[56];
  // Spreads the selected key bits one to a byte, which makes the rotations below plain byte moves.
  // The first entry, 57, gives index 56: byte 7, shifted right by 7, the top bit of the last key
  // byte.
  for (int i = 0; i < 56; ++i) pc1[i] = (key[(kPC1[i] - 1) >> 3] >> (7 - ((kPC1[i] - 1) & 7))) & 1;
  uint8_t cd[56];
  std::memcpy(cd, pc1, 56);
  uint32_t tmp[32];
  for (int r = 0; r < 16; ++r) {
    // cd[0..27] and cd[28..55] are separate 28-bit halves, and each wraps round on itself. The
    // rotation carries over from round to round, so the rounds must be generated in ascending
    // order.
    for (int s = 0; s < kShifts[r]; ++s) {
      uint8_t c0 = cd[0], d0 = cd[28];
      std::memmove(cd, cd + 1, 27);
      cd[27] = c0;
      std::memmove(cd + 28, cd + 29, 27);
      cd[55] = d0;
    }
    uint32_t a = 0, b = 0;
    for (int box = 0; box < 8; ++box) {
      uint32_t six = 0;
      for (int i = 0; i < 6; ++i) six = (six << 1) | cd[kPC2[box * 6 + i] - 1];
      // Boxes are taken in pairs: 0 and 1 use the lane at bit 24, 6 and 7 the lane at bit 0. The
      // even index goes to a and the odd one to b, and the top two bits of each lane stay zero.
      int lane = 24 - 8 * (box >> 1);
      if (box & 1) b |= six << lane;
      else a |= six << lane;
    }
    tmp[2 * r] = a;
    tmp[2 * r + 1] = b;
  }
  for (int r = 0; r < 16; ++r) {
    // Decryption is the same cipher with the subkeys in reverse, so the direction is settled here
    // and the round code never tests it.
    int src = encrypt ? r : 15 - r;
    ks[2 * r] = tmp[2 * src];
    ks[2 * r + 1] = tmp[2 * src + 1];
  }
  // All three buffers hold key bits or values from which the key can be worked out, so none may be
  // left on the stack.
  SMEM_Wipe(pc1, sizeof pc1);
  SMEM_Wipe(cd, sizeof cd);
  SMEM_Wipe(tmp, sizeof tmp);
}

// Applies the initial permutation as a series of masked swaps, then leaves both halves rotated
// left by one as Rounds expects. The swaps depend on their order, and FinalPerm undoes them in
// exact reverse.
inline void InitialPerm(uint32_t& l, uint32_t& r) {
  uint32_t w;
  // Swaps the high nibbles of l with the low nibbles of r: w marks the bits that differ, and
  // XORing it into both sides exchanges them. The later steps do the same with other widths.
  w = ((l >> 4) ^ r) & 0x0f0f0f0fu;
  r ^= w;
  l ^= w << 4;
  w = ((l >> 16) ^ r) & 0x0000ffffu;
  r ^= w;
  l ^= w << 16;
  w = ((r >> 2) ^ l) & 0x33333333u;
  l ^= w;
  r ^= w << 2;
  w = ((r >> 8) ^ l) & 0x00ff00ffu;
  l ^= w;
  r ^= w << 8;
  // Rotating r before the one-bit swap lines up the bits to exchange under a single mask and also
  // supplies the rotation the rounds need; l gets its own afterwards.
  r = Rotl(r, 1);
  w = (l ^ r) & 0xaaaaaaaau;
  l ^= w;
  r ^= w;
  l = Rotl(l, 1);
}

// Takes the pre-output halves as (second, first); the first comes out in r.
inline void FinalPerm(uint32_t& l, uint32_t& r) {
  uint32_t w;
  r = Rotr(r, 1);
  w = (l ^ r) & 0xaaaaaaaau;
  l ^= w;
  r ^= w;
  l = Rotr(l, 1);
  w = ((l >> 8) ^ r) & 0x00ff00ffu;
  r ^= w;
  l ^= w << 8;
  w = ((l >> 2) ^ r) & 0x33333333u;
  r ^= w;
  l ^= w << 2;
  w = ((r >> 16) ^ l) & 0x0000ffffu;
  l ^= w;
  r ^= w << 16;
  w = ((r >> 4) ^ l) & 0x0f0f0f0fu;
  l ^= w;
  r ^= w << 4;
}

// One Feistel round: L is changed by a function of R and K, and R is left alone. The macro reads
// sp from the enclosing scope. Masking with 63 drops the two bits of each lane that belong to
// neighbouring boxes.
#define DES_ROUND(L, R, K)                                                                           \
  {                                                                                                  \
    uint32_t w = Rotr(R, 4) ^ (K)[0];                                                                \
    uint32_t f = sp[6][w & 63] | sp[4][(w >> 8) & 63] | sp[2][(w >> 16) & 63] | sp[0][w >> 24 & 63]; \
    w = R ^ (K)[1];                                                                                  \
    f |= sp[7][w & 63] | sp[5][(w >> 8) & 63] | sp[3][(w >> 16) & 63] | sp[1][w >> 24 & 63];         \
    L ^= f;                                                                                          \
  }

// Sixteen rounds on halves already through the initial permutation; leaves
// them swapped, ready for the final permutation.
inline void Rounds(uint32_t& l, uint32_t& r, const uint32_t* ks) {
  const uint32_t(*sp)[64] = kSp.sp;
  // Two rounds per pass with the roles of l and r exchanged, so the halves need not be swapped
  // between rounds. Each round uses two words of ks, hence the step of 4.
  for (int i = 0; i < 8; ++i, ks += 4) {
    DES_ROUND(l, r, ks)
    DES_ROUND(r, l, ks + 2)
  }
  uint32_t t = l;
  l = r;
  r = t;
}

inline uint32_t LoadBe(const uint8_t* p) {
  // The casts come before the shifts because a byte promotes to int, and shifting a large one by
  // 24 would reach the sign bit.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreBe(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Runs one block through one or three schedules. Between passes the final and initial permutations
// would cancel out, so they are applied just once, around the whole; the swap at the end of Rounds
// is what each following pass takes as input.
template <int Passes>
inline void Block(const SDesContext* cx, uint32_t& l, uint32_t& r) {
  InitialPerm(l, r);
  Rounds(l, r, cx->ks[0]);
  if (Passes == 3) {
    Rounds(l, r, cx->ks[1]);
    Rounds(l, r, cx->ks[2]);
  }
  // The arguments are reversed because FinalPerm wants the second half first; the result is then
  // in l, r order.
  FinalPerm(r, l);
}

template <int Passes>
void Ecb(SDesContext* cx, uint8_t* out, const uint8_t* in, size_t len) {
  // Only whole blocks are handled. Both halves are loaded before anything is stored, so out may be
  // the same buffer as in.
  for (; len >= 8; len -= 8, in += 8, out += 8) {
    uint32_t l = LoadBe(in), r = LoadBe(in + 4);
    Block<Passes>(cx, l, r);
    StoreBe(out, l);
    StoreBe(out + 4, r);
  }
}

template <int Passes>
void CbcEncrypt(SDesContext* cx, uint8_t* out, const uint8_t* in, size_t len) {
  // cl and cr hold the previous ciphertext block, starting from the IV. Writing them back to
  // cx->iv at the end lets the next call carry on the chain, so a message may be split at block
  // boundaries.
  uint32_t cl = LoadBe(cx->iv), cr = LoadBe(cx->iv + 4);
  for (; len >= 8; len -= 8, in += 8, out += 8) {
    cl ^= LoadBe(in);
    cr ^= LoadBe(in + 4);
    Block<Passes>(cx, cl, cr);
    StoreBe(out, cl);
    StoreBe(out + 4, cr);
  }
  StoreBe(cx->iv, cl);
  StoreBe(cx->iv + 4, cr);
}

template <int Passes>
void CbcDecrypt(SDesContext* cx, uint8_t* out, const uint8_t* in, size_t len) {
  uint32_t cl = LoadBe(cx->iv), cr = LoadBe(cx->iv + 4);
  for (; len >= 8; len -= 8, in += 8, out += 8) {
    // The ciphertext is kept in il and ir because it is XORed into the next block's output, and by
    // then an in-place call has overwritten it in the buffer.
    uint32_t il = LoadBe(in), ir = LoadBe(in + 4);
    uint32_t l = il, r = ir;
    Block<Passes>(cx, l, r);
    StoreBe(out, l ^ cl);
    StoreBe(out + 4, r ^ cr);
    cl = il;
    cr = ir;
  }
  StoreBe(cx->iv, cl);
  StoreBe(cx->iv + 4, cr);
}

void OddParity(const uint8_t* in, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    // The low bit is replaced so that each byte has an odd number of ones: 0x00 becomes 0x01, and
    // 0x03 becomes 0x02.
    uint8_t b = in[i] & 0xfe;
    out[i] = b | uint8_t((__builtin_popcount(b) & 1) ^ 1);
  }
}
}  // namespace

// Builds a context for one direction. The key must supply 24 bytes for the triple modes and 8
// otherwise; iv is read in the CBC modes alone. The caller owns the result and gets null for an
// unknown mode or when memory runs out.
SDesContext* SDES_CreateContext(const uint8_t* key, const uint8_t* iv, int mode, int encrypt) {
  if (mode < SDES_ECB || mode > SDES_EDE3_CBC) return nullptr;
  auto* cx = static_cast<SDesContext*>(SMEM_ZAlloc(sizeof(SDesContext)));
  if (!cx) return nullptr;
  cx->direction = encrypt ? 1 : 0;
  bool triple = mode >= SDES_EDE3_ECB;
  uint8_t k[24];
  OddParity(key, k, triple ? 24 : 8);
  if (!triple) {
    MakeSchedule(k, encrypt, cx->ks[0]);
  } else if (encrypt) {
    MakeSchedule(k, true, cx->ks[0]);
    MakeSchedule(k + 8, false, cx->ks[1]);
    MakeSchedule(k + 16, true, cx->ks[2]);
  } else {
    // Decryption undoes the three steps from the last to the first: decrypt with the third key,
    // encrypt with the second, decrypt with the first.
    MakeSchedule(k + 16, false, cx->ks[0]);
    MakeSchedule(k + 8, true, cx->ks[1]);
    MakeSchedule(k, false, cx->ks[2]);
  }
  SMEM_Wipe(k, sizeof k);
  if (mode == SDES_CBC || mode == SDES_EDE3_CBC) std::memcpy(cx->iv, iv, 8);
  switch (mode) {
    // ECB needs no separate decrypt routine since the schedule already carries the direction. CBC
    // does, because the XOR comes before the cipher one way and after it the other.
    case SDES_ECB: cx->encrypt = cx->decrypt = Ecb<1>; break;
    case SDES_CBC:
      cx->encrypt = CbcEncrypt<1>;
      cx->decrypt = CbcDecrypt<1>;
      break;
    case SDES_EDE3_ECB: cx->encrypt = cx->decrypt = Ecb<3>; break;
    default:
      cx->encrypt = CbcEncrypt<3>;
      cx->decrypt = CbcDecrypt<3>;
      break;
  }
  return cx;
}

void SDES_DestroyContext(SDesContext* cx, int freeIt) {
  // The context holds the key schedules and the chaining value, so it is wiped as it is freed.
  if (cx && freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

int SDES_Encrypt(SDesContext* cx, uint8_t* out, uint32_t* outLen, uint32_t, const uint8_t* in, uint32_t len) {
  // No padding is added here; callers that need it use SCIPH_PadToBlock first. The output needs
  // room for len bytes.
  cx->encrypt(cx, out, in, len);
  *outLen = len;
  return 0;
}

int SDES_Decrypt(SDesContext* cx, uint8_t* out, uint32_t* outLen, uint32_t, const uint8_t* in, uint32_t len) {
  // Padding is not removed, so it comes back at the end of the plaintext.
  cx->decrypt(cx, out, in, len);
  *outLen = len;
  return 0;
}

uint8_t* SCIPH_PadToBlock(ArenaPool* pool, uint8_t* buf, uint32_t len, uint32_t* newLen) {
  // Rounds up to the next multiple of 8 strictly above len, so padding is from 1 to 8 bytes. A len
  // of 5 gives 8 with three bytes of 3; a len of 8 gives 16 with eight bytes of 8, which keeps the
  // padding unambiguous to strip.
  uint32_t padded = (len + 8) & ~7u;
  uint32_t add = padded - len;
  auto* p = static_cast<uint8_t*>(pool ? SPOOL_Grow(pool, buf, len, padded) : SMEM_Realloc(buf, padded));
  // On failure newLen is not written. On success the returned pointer replaces buf, which may have
  // moved.
  if (!p) return nullptr;
  std::memset(p + len, int(add), add);
  *newLen = padded;
  return p;
}
