// Big numbers: records and conversions, schoolbook arithmetic, long division,
// inverses, Montgomery exponentiation (sliding windows in variable time for
// public exponents, one or two bases at once; a fixed-window, masked-table
// form for secrets) and the probable-prime search of RSA key generation.
//
// Scratch words live on the heap and are wiped when released: callers run on
// small thread stacks, and most values here are key material.
#include "security/token/secmpi.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "security/token/seccpu.h"
#include "security/token/secerr.h"
#include "security/token/secrand.h"

namespace {

using u32 = uint32_t;
using u64 = uint64_t;

// A heap block of words, zeroed, wiped when released.
struct Words {
  u32* p = nullptr;
  u32 n = 0;
  explicit Words(u32 count) : n(count) { p = static_cast<u32*>(SMEM_ZAlloc(size_t(std::max<u32>(count, 1)) * 4)); }
  ~Words() {
    if (p) SMEM_WipeFree(p, size_t(std::max<u32>(n, 1)) * 4);
  }
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  explicit operator bool() const { return p != nullptr; }
};

u32 Len(const SecMpi* a) {
  u32 n = a->used;
  while (n > 1 && a->words[n - 1] == 0) n--;
  return n;
}

bool IsZeroRaw(const SecMpi* a) { return a->used == 0 || (Len(a) == 1 && a->words[0] == 0); }

u32 Word(const SecMpi* a, u32 i) { return i < a->used ? a->words[i] : 0; }

// Replaces n's value by the len words at w (which must not be n's own).
int Assign(SecMpi* n, const u32* w, u32 len) {
  while (len > 1 && w[len - 1] == 0) len--;
  if (len == 0) len = 1;
  if (n->capacity < len) {
    u32* fresh = static_cast<u32*>(SMEM_ZAlloc(size_t(len) * 4));
    if (!fresh) return SMPI_NO_MEMORY;
    if (n->words) SMEM_WipeFree(n->words, size_t(n->capacity) * 4);
    n->words = fresh;
    n->capacity = len;
  } else if (n->used > len) {
    SMEM_Wipe(n->words + len, size_t(n->used - len) * 4);
  }
  if (w) {
    std::memcpy(n->words, w, size_t(len) * 4);
  } else {
    std::memset(n->words, 0, size_t(len) * 4);
  }
  n->used = len;
  return SMPI_OK;
}

int AssignWords(SecMpi* n, const Words& w) { return Assign(n, w.p, w.n); }

// r (na + nb words) = a * b.
void MulRaw(u32* r, const u32* a, u32 na, const u32* b, u32 nb) {
  std::memset(r, 0, size_t(na + nb) * 4);
  for (u32 i = 0; i < na; i++) {
    u64 c = 0;
    u64 ai = a[i];
    for (u32 j = 0; j < nb; j++) {
      c += ai * b[j] + r[i + j];
      r[i + j] = u32(c);
      c >>= 32;
    }
    r[i + nb] = u32(c);
  }
}

// r (2n words) = a * a.
void SqrRaw(u32* r, const u32* a, u32 n) {
  std::memset(r, 0, size_t(2 * n) * 4);
  for (u32 i = 0; i < n; i++) {
    u64 c = 0;
    u64 ai = a[i];
    for (u32 j = i + 1; j < n; j++) {
      c += ai * a[j] + r[i + j];
      r[i + j] = u32(c);
      c >>= 32;
    }
    r[i + n] = u32(c);
  }
  // Double the cross products, then add the squares on the diagonal.
  u32 top = 0;
  for (u32 i = 0; i < 2 * n; i++) {
    u32 w = r[i];
    r[i] = (w << 1) | top;
    top = w >> 31;
  }
  u64 c = 0;
  for (u32 i = 0; i < n; i++) {
    u64 sq = u64(a[i]) * a[i];
    c += u64(r[2 * i]) + u32(sq);
    r[2 * i] = u32(c);
    c >>= 32;
    c += u64(r[2 * i + 1]) + (sq >> 32);
    r[2 * i + 1] = u32(c);
    c >>= 32;
  }
}

// Long division of u (nu words) by v (nv >= 1 words, top word non-zero).
// q gets nu - nv + 1 words, rem nv words.
void DivRaw(const u32* u, u32 nu, const u32* v, u32 nv, u32* q, u32* rem, u32* un, u32* vn) {
  if (nv == 1) {
    u64 r = 0;
    for (u32 i = nu; i-- > 0;) {
      u64 cur = (r << 32) | u[i];
      q[i] = u32(cur / v[0]);
      r = cur % v[0];
    }
    rem[0] = u32(r);
    return;
  }
  int s = __builtin_clz(v[nv - 1]);
  for (u32 i = nv - 1; i > 0; i--) vn[i] = (v[i] << s) | (s ? v[i - 1] >> (32 - s) : 0);
  vn[0] = v[0] << s;
  un[nu] = s ? u[nu - 1] >> (32 - s) : 0;
  for (u32 i = nu - 1; i > 0; i--) un[i] = (u[i] << s) | (s ? u[i - 1] >> (32 - s) : 0);
  un[0] = u[0] << s;
  for (u32 j = nu - nv + 1; j-- > 0;) {
    u64 num = (u64(un[j + nv]) << 32) | un[j + nv - 1];
    u64 qhat = num / vn[nv - 1];
    u64 rhat = num % vn[nv - 1];
    while (qhat >> 32 || qhat * vn[nv - 2] > ((rhat << 32) | un[j + nv - 2])) {
      qhat--;
      rhat += vn[nv - 1];
      if (rhat >> 32) break;
    }
    u64 carry = 0;
    u32 borrow = 0;
    for (u32 i = 0; i < nv; i++) {
      u64 p = qhat * vn[i] + carry;
      carry = p >> 32;
      u64 d = u64(un[i + j]) - u32(p) - borrow;
      un[i + j] = u32(d);
      borrow = u32(d >> 63);
    }
    u64 d = u64(un[j + nv]) - carry - borrow;
    un[j + nv] = u32(d);
    if (d >> 63) {
      qhat--;
      u64 c = 0;
      for (u32 i = 0; i < nv; i++) {
        c += u64(un[i + j]) + vn[i];
        un[i + j] = u32(c);
        c >>= 32;
      }
      un[j + nv] += u32(c);
    }
    q[j] = u32(qhat);
  }
  for (u32 i = 0; i < nv; i++) rem[i] = (un[i] >> s) | (s ? un[i + 1] << (32 - s) : 0);
}

// ---- Montgomery arithmetic ----
//
// Inside an exponentiation the numbers are held in 64-bit limbs (pairs of
// the record's words) with 128-bit products: a quarter of the word
// multiplications. R is 2^(64 k) for k limbs; the result after leaving
// Montgomery form does not depend on R. Where the processor has mulx, adcx
// and adox (seccpu.h), products and squares run by rows with two carry
// chains instead; both ways give the same bits.

__extension__ typedef unsigned __int128 u128;

// A heap block of 64-bit limbs, zeroed, wiped when released.
struct Limbs {
  u64* p = nullptr;
  u32 n = 0;
  explicit Limbs(u32 count) : n(count) { p = static_cast<u64*>(SMEM_ZAlloc(size_t(std::max<u32>(count, 1)) * 8)); }
  ~Limbs() {
    if (p) SMEM_WipeFree(p, size_t(std::max<u32>(n, 1)) * 8);
  }
  Limbs(const Limbs&) = delete;
  Limbs& operator=(const Limbs&) = delete;
  explicit operator bool() const { return p != nullptr; }
};

void Pack(const u32* w, u32 n32, u64* out, u32 k) {
  for (u32 i = 0; i < k; i++) {
    u64 lo = 2 * i < n32 ? w[2 * i] : 0, hi = 2 * i + 1 < n32 ? w[2 * i + 1] : 0;
    out[i] = lo | (hi << 32);
  }
}

void Unpack(const u64* l, u32 k, u32* w) {
  for (u32 i = 0; i < k; i++) {
    w[2 * i] = u32(l[i]);
    w[2 * i + 1] = u32(l[i] >> 32);
  }
}

inline u64 Sub64(u64* r, const u64* a, const u64* b, u32 n) {
  u64 borrow = 0;
  for (u32 i = 0; i < n; i++) {
    // Two borrows that cannot both be taken, in the form the compiler turns
    // into a chain of sbb.
    u64 d;
    const u64 b1 = __builtin_sub_overflow(a[i], b[i], &d);
    const u64 b2 = __builtin_sub_overflow(d, borrow, &r[i]);
    borrow = b1 | b2;
  }
  return borrow;
}

u64 Add64(u64* r, const u64* a, const u64* b, u32 n) {
  u128 c = 0;
  for (u32 i = 0; i < n; i++) {
    c += u128(a[i]) + b[i];
    r[i] = u64(c);
    c >>= 64;
  }
  return u64(c);
}

int Cmp64(const u64* a, const u64* b, u32 n) {
  for (u32 i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

inline void Select64(u64* r, const u64* a, const u64* b, u32 n, u64 mask) {
  for (u32 i = 0; i < n; i++) r[i] = (a[i] & mask) | (b[i] & ~mask);
}

u64 NegInverse64(u64 n) {
  // Each step doubles the correct low bits of the inverse.
  u64 x = 1;
  for (int i = 0; i < 6; i++) x *= 2 - n * x;
  return ~x + 1;
}

// The modulus and every scratch limb of one exponentiation in one block:
// the modulus, 2k + 2 limbs of product scratch, k limbs for t - n, then
// `extra` limbs for the caller.
struct Mont {
  u32 k = 0;
  Limbs block;
  u64 *n = nullptr, *t = nullptr, *d = nullptr, *extra = nullptr;
  u64 n0 = 0;                    // -n^-1 mod 2^64
  bool adx = SCPU_HasBmi2Adx();  // read once an exponentiation
  Mont(const SecMpi* mod, u32 extraLimbs) : k((Len(mod) + 1) / 2), block(4 * k + 2 + extraLimbs) {
    if (!ok()) return;
    n = block.p;
    t = n + k;
    d = t + 2 * k + 2;
    extra = d + k;
    Pack(mod->words, Len(mod), n, k);
    n0 = NegInverse64(n[0]);
  }
  bool ok() const { return bool(block); }
};

// r = the top k limbs of t, less n when that is not below n (hi is the bit
// above them); the choice is made by mask.
template <u32 K>
inline __attribute__((always_inline)) void FinalSubtract(const Mont& m, u64* r, const u64* top, u64 hi) {
  const u32 k = K ? K : m.k;
  u64 borrow = Sub64(m.d, top, m.n, k);
  u64 keepTop = u64(0) - (borrow & (hi ^ 1));
  Select64(r, top, m.d, k, keepTop);
}

// The same for the processor's kernels of a fixed size: one unrolled chain
// of sbb, then the choice by mask.
template <u32 K>
inline __attribute__((always_inline)) void FinalSubtractFixed(const Mont& m, u64* r, const u64* top, u64 hi) {
  static_assert(K > 1);
  u64 borrow;
  __asm__ volatile(
      "movq (%[x]), %%rax\n\t"
      "subq (%[n]), %%rax\n\t"
      "movq %%rax, (%[d])\n\t"
      ".set cvoff, 8\n\t"
      ".rept %c[rest]\n\t"
      "movq cvoff(%[x]), %%rax\n\t"
      "sbbq cvoff(%[n]), %%rax\n\t"
      "movq %%rax, cvoff(%[d])\n\t"
      ".set cvoff, cvoff+8\n\t"
      ".endr\n\t"
      "sbbq %[b], %[b]"
      : [b] "=&r"(borrow)
      : [x] "r"(top), [n] "r"(m.n), [d] "r"(m.d), [rest] "i"(K - 1)
      : "rax", "cc", "memory");
  const u64 keepTop = borrow & (u64(0) - (hi ^ 1));  // borrow is all ones or zero
  for (u32 i = 0; i < K; i++) r[i] = (top[i] & keepTop) | (m.d[i] & ~keepTop);
}

// Product scanning with the reduction folded in: each column of a b + q n
// is summed in a three-limb accumulator held in registers, and the q of
// each low column is chosen so that the column vanishes. q is kept in the
// scratch, the result goes out one column at a time.
template <u32 K>
void MontFips(const Mont& m, u64* r, const u64* a, const u64* b) {
  const u32 k = K ? K : m.k;
  const u64* n = m.n;
  u64* q = m.t;
  u64* out = m.t + k;
  u128 acc = 0;
  u64 top = 0;
  auto mac = [&](u64 x, u64 y) {
    u128 p = u128(x) * y;
    acc += p;
    top += acc < p;
  };
  for (u32 i = 0; i < k; i++) {
    for (u32 j = 0; j < i; j++) {
      mac(a[j], b[i - j]);
      mac(q[j], n[i - j]);
    }
    mac(a[i], b[0]);
    q[i] = u64(acc) * m.n0;
    mac(q[i], n[0]);
    acc = (acc >> 64) | (u128(top) << 64);
    top = 0;
  }
  for (u32 i = k; i < 2 * k; i++) {
    for (u32 j = i - k + 1; j < k; j++) {
      mac(a[j], b[i - j]);
      mac(q[j], n[i - j]);
    }
    out[i - k] = u64(acc);
    acc = (acc >> 64) | (u128(top) << 64);
    top = 0;
  }
  FinalSubtract<K>(m, r, out, u64(acc));
}

// t[0, n) += a[0, n) b; returns the limb carried out (t is not extended).
// Two carry chains run side by side: adcx adds the previous product's high
// limb (CF), adox the limb of t (OF); the loop's bookkeeping leaves both
// flags alone (lea, jrcxz).
u64 AddMulRowAdx(u64* t, const u64* a, u64 b, u64 n) {
  u64 carry;
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "1:\n\t"
      "mulx (%[a]), %%rax, %%r9\n\t"
      "adcx %%r8, %%rax\n\t"
      "adox (%[t]), %%rax\n\t"
      "movq %%rax, (%[t])\n\t"
      "movq %%r9, %%r8\n\t"
      "leaq 8(%[a]), %[a]\n\t"
      "leaq 8(%[t]), %[t]\n\t"
      "leaq -1(%[n]), %[n]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "movl $0, %%eax\n\t"
      "adcx %%rax, %%r8\n\t"
      "adox %%rax, %%r8\n\t"
      "movq %%r8, %[carry]"
      : [carry] "=&r"(carry), [a] "+r"(a), [t] "+r"(t), [n] "+c"(n)
      : "d"(b)
      : "rax", "r8", "r9", "cc", "memory");
  return carry;
}

// The same row unrolled for a length known when compiling: limbs in pairs,
// the high limbs alternating between r8 and r9, one more limb when L is odd.
template <u32 L>
inline __attribute__((always_inline)) u64 AddMulRowAdxFixed(u64* t, const u64* a, u64 b) {
  static_assert(L > 0);
  u64 carry;
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      ".set cvoff, 0\n\t"
      ".rept %c[pairs]\n\t"
      "mulx cvoff(%[a]), %%rax, %%r9\n\t"
      "adcx %%r8, %%rax\n\t"
      "adox cvoff(%[t]), %%rax\n\t"
      "movq %%rax, cvoff(%[t])\n\t"
      "mulx (cvoff+8)(%[a]), %%rax, %%r8\n\t"
      "adcx %%r9, %%rax\n\t"
      "adox (cvoff+8)(%[t]), %%rax\n\t"
      "movq %%rax, (cvoff+8)(%[t])\n\t"
      ".set cvoff, cvoff+16\n\t"
      ".endr\n\t"
      ".if %c[odd]\n\t"
      "mulx cvoff(%[a]), %%rax, %%r9\n\t"
      "adcx %%r8, %%rax\n\t"
      "adox cvoff(%[t]), %%rax\n\t"
      "movq %%rax, cvoff(%[t])\n\t"
      "movq %%r9, %%r8\n\t"
      ".endif\n\t"
      "movl $0, %%eax\n\t"
      "adcx %%rax, %%r8\n\t"
      "adox %%rax, %%r8\n\t"
      "movq %%r8, %[carry]"
      : [carry] "=&r"(carry)
      : [a] "r"(a), [t] "r"(t), "d"(b), [pairs] "i"(L / 2), [odd] "i"(L % 2)
      : "rax", "r8", "r9", "cc", "memory");
  return carry;
}

// One reduction row: t[0, K] += n q for the q that clears t[0], with top
// (0 or 1) added at t[K] and the carry out of t[K] left in top.
template <u32 K>
inline __attribute__((always_inline)) void ReduceRowAdxFixed(u64* t, const u64* n, u64 n0, u64& top) {
  static_assert(K % 2 == 0);
  __asm__ volatile(
      "movq (%[t]), %%rdx\n\t"
      "imulq %[n0], %%rdx\n\t"
      "xorl %%r8d, %%r8d\n\t"
      ".set cvoff, 0\n\t"
      ".rept %c[pairs]\n\t"
      "mulx cvoff(%[n]), %%rax, %%r9\n\t"
      "adcx %%r8, %%rax\n\t"
      "adox cvoff(%[t]), %%rax\n\t"
      "movq %%rax, cvoff(%[t])\n\t"
      "mulx (cvoff+8)(%[n]), %%rax, %%r8\n\t"
      "adcx %%r9, %%rax\n\t"
      "adox (cvoff+8)(%[t]), %%rax\n\t"
      "movq %%rax, (cvoff+8)(%[t])\n\t"
      ".set cvoff, cvoff+16\n\t"
      ".endr\n\t"
      "movl $0, %%eax\n\t"
      "adcx %%rax, %%r8\n\t"
      "adox %%rax, %%r8\n\t"
      "addq %[top], %%r8\n\t"
      "adcq $0, %%rax\n\t"
      "addq %%r8, cvoff(%[t])\n\t"
      "adcq $0, %%rax\n\t"
      "movq %%rax, %[top]"
      : [top] "+r"(top)
      : [t] "r"(t), [n] "r"(n), [n0] "r"(n0), [pairs] "i"(K / 2)
      : "rax", "rdx", "r8", "r9", "cc", "memory");
}

// t[0, L) = a[0, L) b, the limb above returned: the first row of a
// product, so that the scratch needs no clearing first.
template <u32 L>
inline __attribute__((always_inline)) u64 MulRowAdxFixed(u64* t, const u64* a, u64 b) {
  static_assert(L > 0);
  u64 carry;
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      ".set cvoff, 0\n\t"
      ".rept %c[pairs]\n\t"
      "mulx cvoff(%[a]), %%rax, %%r9\n\t"
      "adcx %%r8, %%rax\n\t"
      "movq %%rax, cvoff(%[t])\n\t"
      "mulx (cvoff+8)(%[a]), %%rax, %%r8\n\t"
      "adcx %%r9, %%rax\n\t"
      "movq %%rax, (cvoff+8)(%[t])\n\t"
      ".set cvoff, cvoff+16\n\t"
      ".endr\n\t"
      ".if %c[odd]\n\t"
      "mulx cvoff(%[a]), %%rax, %%r9\n\t"
      "adcx %%r8, %%rax\n\t"
      "movq %%rax, cvoff(%[t])\n\t"
      "movq %%r9, %%r8\n\t"
      ".endif\n\t"
      "movl $0, %%eax\n\t"
      "adcx %%rax, %%r8\n\t"
      "movq %%r8, %[carry]"
      : [carry] "=&r"(carry)
      : [a] "r"(a), [t] "r"(t), "d"(b), [pairs] "i"(L / 2), [odd] "i"(L % 2)
      : "rax", "r8", "r9", "cc", "memory");
  return carry;
}

// Operand scanning with a row per limb of b (mulx, adcx, adox): t grows by
// one limb a row, and its low limb, zero after the reduction row, is left
// behind by moving the window instead of shifting. The rows' sums are those
// of the portable form, so the results are the same bits.
void MontAdxAny(const Mont& m, u64* r, const u64* a, const u64* b) {
  const u32 k = m.k;
  u64* base = m.t;
  std::memset(base, 0, (2 * size_t(k) + 2) * 8);
  for (u32 i = 0; i < k; i++) {
    u64* t = base + i;
    u64 c = AddMulRowAdx(t, a, b[i], k);
    u64 s = t[k] + c;
    t[k + 1] = s < c;
    t[k] = s;
    c = AddMulRowAdx(t, m.n, t[0] * m.n0, k);
    s = t[k] + c;
    t[k + 1] += s < c;
    t[k] = s;
  }
  FinalSubtract<0>(m, r, base + k, base[2 * k]);
}

// For the sizes with their own code: the whole product by rows first (each
// row's carry is the next limb up), then the k reduction rows, as in a
// square.
template <u32 K, u32... I>
void MulRowsAdx(u64* t, const u64* a, const u64* b, std::integer_sequence<u32, I...>) {
  t[K] = MulRowAdxFixed<K>(t, a, b[0]);
  ((t[I + 1 + K] = AddMulRowAdxFixed<K>(t + I + 1, a, b[I + 1])), ...);
}

template <u32 K>
void MontAdxFixed(const Mont& m, u64* r, const u64* a, const u64* b) {
  u64* t = m.t;
  MulRowsAdx<K>(t, a, b, std::make_integer_sequence<u32, K - 1>());
  u64 top = 0;
  for (u32 i = 0; i < K; i++) ReduceRowAdxFixed<K>(t + i, m.n, m.n0, top);
  FinalSubtractFixed<K>(m, r, t + K, top);
}

void MontAdx(const Mont& m, u64* r, const u64* a, const u64* b) {
  switch (m.k) {
    case 8: return MontAdxFixed<8>(m, r, a, b);
    case 16: return MontAdxFixed<16>(m, r, a, b);
    case 32: return MontAdxFixed<32>(m, r, a, b);
    default: return MontAdxAny(m, r, a, b);
  }
}

// A square by rows: each product a[i] a[j] with i < j once (row i is
// a[i] times a[i+1 ..], its carry the next limb up), the sum doubled and the
// squares of the diagonal added, then k reduction rows. About three quarters
// of the products of a multiplication; q, and so the result, is the same.
template <u32 K, u32... I>
void SqrRowsAdx(u64* t, const u64* a, std::integer_sequence<u32, I...>) {
  t[0] = 0;
  t[2 * K - 1] = 0;
  t[K] = MulRowAdxFixed<K - 1>(t + 1, a + 1, a[0]);
  ((t[I + 1 + K] = AddMulRowAdxFixed<K - 2 - I>(t + 2 * I + 3, a + I + 2, a[I + 1])), ...);
}

template <u32 K>
void MontAdxSqr(const Mont& m, u64* r, const u64* a) {
  u64* t = m.t;
  SqrRowsAdx<K>(t, a, std::make_integer_sequence<u32, K - 2>());
  // Doubled by adding each limb to itself on the carry chain, the squares
  // of the diagonal added on the overflow chain.
  __asm__ volatile(
      "xorl %%eax, %%eax\n\t"
      ".set cvoff, 0\n\t"
      ".rept %c[k]\n\t"
      "movq (cvoff/2)(%[a]), %%rdx\n\t"
      "mulx %%rdx, %%r8, %%r9\n\t"
      "movq cvoff(%[t]), %%r10\n\t"
      "movq (cvoff+8)(%[t]), %%r11\n\t"
      "adcx %%r10, %%r10\n\t"
      "adcx %%r11, %%r11\n\t"
      "adox %%r8, %%r10\n\t"
      "adox %%r9, %%r11\n\t"
      "movq %%r10, cvoff(%[t])\n\t"
      "movq %%r11, (cvoff+8)(%[t])\n\t"
      ".set cvoff, cvoff+16\n\t"
      ".endr"
      :
      : [a] "r"(a), [t] "r"(t), [k] "i"(K)
      : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
  u64 top = 0;
  for (u32 i = 0; i < K; i++) ReduceRowAdxFixed<K>(t + i, m.n, m.n0, top);
  FinalSubtractFixed<K>(m, r, t + K, top);
}

void MontMul(const Mont& m, u64* r, const u64* a, const u64* b) {
  if (m.adx) return MontAdx(m, r, a, b);
  switch (m.k) {
    case 8: return MontFips<8>(m, r, a, b);
    case 16: return MontFips<16>(m, r, a, b);
    case 32: return MontFips<32>(m, r, a, b);
    default: return MontFips<0>(m, r, a, b);
  }
}

// The same with each symmetric product of the square taken once, doubled.
template <u32 K>
void MontFipsSqr(const Mont& m, u64* r, const u64* a) {
  const u32 k = K ? K : m.k;
  const u64* n = m.n;
  u64* q = m.t;
  u64* out = m.t + k;
  u128 acc = 0;
  u64 top = 0;
  auto mac = [&](u64 x, u64 y) {
    u128 p = u128(x) * y;
    acc += p;
    top += acc < p;
  };
  auto column = [&](u32 i) {
    // Twice the products a[j] a[i - j] with j < i - j, plus the middle one.
    u128 pairs = 0;
    u64 pairsTop = 0;
    const u32 lo = i >= k ? i - k + 1 : 0;
    for (u32 j = lo; 2 * j < i; j++) {
      u128 p = u128(a[j]) * a[i - j];
      pairs += p;
      pairsTop += pairs < p;
    }
    pairsTop = (pairsTop << 1) | u64(pairs >> 127);
    pairs <<= 1;
    acc += pairs;
    top += pairsTop + (acc < pairs);
    if ((i & 1) == 0) mac(a[i / 2], a[i / 2]);
  };
  for (u32 i = 0; i < k; i++) {
    column(i);
    for (u32 j = 0; j < i; j++) mac(q[j], n[i - j]);
    q[i] = u64(acc) * m.n0;
    mac(q[i], n[0]);
    acc = (acc >> 64) | (u128(top) << 64);
    top = 0;
  }
  for (u32 i = k; i < 2 * k; i++) {
    if (i < 2 * k - 1) column(i);
    for (u32 j = i - k + 1; j < k; j++) mac(q[j], n[i - j]);
    out[i - k] = u64(acc);
    acc = (acc >> 64) | (u128(top) << 64);
    top = 0;
  }
  FinalSubtract<K>(m, r, out, u64(acc));
}

void MontSqr(const Mont& m, u64* r, const u64* a) {
  if (m.adx) {
    switch (m.k) {
      case 8: return MontAdxSqr<8>(m, r, a);
      case 16: return MontAdxSqr<16>(m, r, a);
      case 32: return MontAdxSqr<32>(m, r, a);
      default: return MontAdx(m, r, a, a);
    }
  }
  switch (m.k) {
    case 8: return MontFipsSqr<8>(m, r, a);
    case 16: return MontFipsSqr<16>(m, r, a);
    case 32: return MontFipsSqr<32>(m, r, a);
    default: return MontFipsSqr<0>(m, r, a);
  }
}

// r (k limbs) = x R mod n; x must be below n.
int ToMont(const Mont& m, const SecMpi* x, const SecMpi* n, u64* r) {
  const u32 shift = 2 * m.k, k32 = Len(n), lx = Len(x), nu = shift + lx;
  Words block(3 * nu + 2 + 2 * k32);
  if (!block) return SMPI_NO_MEMORY;
  u32* shifted = block.p;
  u32* q = shifted + nu;
  u32* un = q + nu + 1;
  u32* rem = un + nu + 1;
  u32* vn = rem + k32;
  std::memcpy(shifted + shift, x->words, size_t(lx) * 4);
  u32 ns = nu;
  while (ns > 1 && shifted[ns - 1] == 0) ns--;
  if (ns < k32) {
    Pack(shifted, ns, r, m.k);
    return SMPI_OK;
  }
  DivRaw(shifted, ns, n->words, k32, q, rem, un, vn);
  Pack(rem, k32, r, m.k);
  return SMPI_OK;
}

// r = R mod n: R - n, with no division, when n fills its top limb.
int MontOne(const Mont& m, const SecMpi* n, u64* r) {
  if (m.n[m.k - 1] >> 63) {
    u64 c = 1;
    for (u32 i = 0; i < m.k; i++) {
      const u64 v = ~m.n[i] + c;
      c = c && v == 0;
      r[i] = v;
    }
    return SMPI_OK;
  }
  u32 w1 = 1;
  SecMpi oneNum = {1, 1, &w1};
  return ToMont(m, &oneNum, n, r);
}

int CheckModulus(const SecMpi* mod) {
  if (mod->used == 0 || IsZeroRaw(mod) || (mod->words[0] & 1) == 0) return SMPI_BAD_MODULUS;
  return SMPI_OK;
}

u32 ExpBits(const SecMpi* e, u32 from, u32 width) {
  u32 v = 0;
  for (u32 b = 0; b < width; b++) {
    u32 bit = from + b;
    u32 w = Word(e, bit / 32);
    v |= ((w >> (bit % 32)) & 1) << b;
  }
  return v;
}

// r = the k limbs of x, which is already reduced, as words.
int Unpacked(u32 k, const u64* x, SecMpi* r) {
  Words w(2 * k);
  if (!w) return SMPI_NO_MEMORY;
  Unpack(x, k, w.p);
  return AssignWords(r, w);
}
int Unpacked(const Mont& m, const u64* x, SecMpi* r) { return Unpacked(m.k, x, r); }

// acc R^-1 into r; scratch is k limbs.
int LeaveMont(const Mont& m, const u64* acc, u64* scratch, SecMpi* r) {
  std::memset(scratch, 0, size_t(m.k) * 8);
  scratch[0] = 1;
  MontMul(m, scratch, acc, scratch);
  return Unpacked(m, scratch, r);
}

// The secret form, over expWords words of exponent: the whole table first,
// every window multiplied in, entries read by a masked scan. The table is
// kept limb by limb (limb j of every entry side by side), so that the scan
// reads it in order.
template <u32 W>
int ModExpFixedW(const SecMpi* base, const SecMpi* exp, u32 expWords, const SecMpi* mod, SecMpi* r) {
  constexpr u32 kEntries = 1u << W;
  const u32 k = (Len(mod) + 1) / 2;
  Mont m(mod, (kEntries + 4) * k + kEntries);
  if (!m.ok()) return SMPI_NO_MEMORY;
  u64* table = m.extra;
  u64* acc = table + kEntries * k;
  u64* cur = acc + k;
  u64* b = cur + k;
  u64* one = b + k;
  u64* masks = one + k;
  int rc = MontOne(m, mod, one);
  if (rc == SMPI_OK) rc = ToMont(m, base, mod, b);
  if (rc != SMPI_OK) return rc;
  auto put = [&](u32 e, const u64* v) {
    for (u32 j = 0; j < k; j++) table[j * kEntries + e] = v[j];
  };
  put(0, one);
  put(1, b);
  std::memcpy(cur, b, size_t(k) * 8);
  for (u32 e = 2; e < kEntries; e++) {
    MontMul(m, cur, cur, b);
    put(e, cur);
  }
  std::memcpy(acc, one, size_t(k) * 8);
  const u32 bits = std::max<u32>(expWords, 1) * 32;
  const u32 windows = (bits + W - 1) / W;
  for (u32 w = windows; w-- > 0;) {
    for (u32 i = 0; i < W; i++) MontSqr(m, acc, acc);
    const u32 val = ExpBits(exp, w * W, W);
    for (u32 e = 0; e < kEntries; e++) {
      u32 diff = e ^ val;
      masks[e] = u64(0) - u64(((diff | (0u - diff)) >> 31) ^ 1);  // all ones when e == val
    }
    // Pairs of limbs in four independent sums, so that the ORs do not wait
    // on each other.
    typedef u64 Pair __attribute__((vector_size(16), aligned(8)));
    const Pair* mk = reinterpret_cast<const Pair*>(masks);
    for (u32 j = 0; j < k; j++) {
      const Pair* col = reinterpret_cast<const Pair*>(table + j * kEntries);
      Pair v0 = {0, 0}, v1 = v0, v2 = v0, v3 = v0;
      for (u32 e = 0; e < kEntries / 2; e += 4) {
        v0 |= col[e] & mk[e];
        v1 |= col[e + 1] & mk[e + 1];
        v2 |= col[e + 2] & mk[e + 2];
        v3 |= col[e + 3] & mk[e + 3];
      }
      const Pair v = (v0 | v1) | (v2 | v3);
      cur[j] = v[0] | v[1];
    }
    MontMul(m, acc, acc, cur);
  }
  return LeaveMont(m, acc, cur, r);
}

// The base need not be below the modulus when anyBase is set: its reduction
// then comes with the conversion into Montgomery form.
int ModExpFixed(const SecMpi* base, const SecMpi* exp, u32 expWords, const SecMpi* mod, SecMpi* r,
                bool anyBase = false) {
  int rc = CheckModulus(mod);
  if (rc) return rc;
  if (!anyBase && SMPI_Compare(base, mod) >= 0) return SMPI_NOT_REDUCED;
  if ((Len(mod) + 1) / 2 >= 12) return ModExpFixedW<5>(base, exp, expWords, mod, r);
  return ModExpFixedW<4>(base, exp, expWords, mod, r);
}

// R^2 mod n of the last few moduli of public operations, so that a base
// goes into Montgomery form by one multiplication instead of a long
// division: a certificate chain's check meets the same issuer keys again
// and again. A slot is read or written only by whoever takes the flag; a
// caller that finds it taken does the division, so nothing ever waits.
constexpr u32 kSquaredLimbs = 64;  // moduli of up to 4096 bits
constexpr int kSquaredSlots = 8;
struct RSquared {
  u32 k = 0;
  u64 n[kSquaredLimbs];
  u64 r2[kSquaredLimbs];
};
RSquared gSquared[kSquaredSlots];
int gSquaredNext = 0;
std::atomic_flag gSquaredBusy = ATOMIC_FLAG_INIT;

// r2 = R^2 mod n when the modulus is in the cache; false otherwise.
bool CachedRSquared(const Mont& m, u64* r2) {
  if (m.k > kSquaredLimbs || gSquaredBusy.test_and_set(std::memory_order_acquire)) return false;
  bool found = false;
  for (const RSquared& e : gSquared)
    if (e.k == m.k && std::memcmp(e.n, m.n, size_t(m.k) * 8) == 0) {
      std::memcpy(r2, e.r2, size_t(m.k) * 8);
      found = true;
      break;
    }
  gSquaredBusy.clear(std::memory_order_release);
  return found;
}

// Works out R^2 mod n (R mod n taken into Montgomery form) and keeps it.
bool KeepRSquared(const Mont& m, const SecMpi* mod, u64* r2) {
  if (m.k > kSquaredLimbs) return false;
  u64 one[kSquaredLimbs];
  if (MontOne(m, mod, one) != SMPI_OK) return false;
  u32 words[2 * kSquaredLimbs];
  Unpack(one, m.k, words);
  SecMpi r = {2 * m.k, 2 * m.k, words};
  if (ToMont(m, &r, mod, r2) != SMPI_OK) return false;
  if (!gSquaredBusy.test_and_set(std::memory_order_acquire)) {
    RSquared& e = gSquared[gSquaredNext];
    gSquaredNext = (gSquaredNext + 1) % kSquaredSlots;
    e.k = m.k;
    std::memcpy(e.n, m.n, size_t(m.k) * 8);
    std::memcpy(e.r2, r2, size_t(m.k) * 8);
    gSquaredBusy.clear(std::memory_order_release);
  }
  return true;
}

// x R mod n for x below n: by R^2 when the modulus has been seen before
// (the first time R^2 is worked out and kept), else by division.
int ToMontPublic(const Mont& m, const SecMpi* x, const SecMpi* n, u64* r, u64* scratch) {
  u64 r2[kSquaredLimbs];
  if (m.k <= kSquaredLimbs && (CachedRSquared(m, r2) || KeepRSquared(m, n, r2))) {
    Pack(x->words, Len(x), scratch, m.k);
    MontMul(m, r, scratch, r2);
    return SMPI_OK;
  }
  return ToMont(m, x, n, r);
}

// Variable time, for public exponents: the product of count (1 or 2)
// powers mod n with one chain of squarings. Each term's
// exponent is cut into sliding windows of odd values, whose powers are
// built as far as the largest window needs. When the last step multiplies
// by the base itself, the plain base leaves Montgomery form in the same
// multiplication.
int MultiExp(const SecMpi* const* bases, const SecMpi* const* exps, u32 count, const SecMpi* mod, SecMpi* r) {
  int rc = CheckModulus(mod);
  if (rc) return rc;
  u32 bits = 0, width[2], need[2] = {0, 0};
  for (u32 t = 0; t < count; t++) {
    if (bases[t]->used == 0 || exps[t]->used == 0) return SMPI_BAD_ARG;
    if (SMPI_Compare(bases[t], mod) >= 0) return SMPI_NOT_REDUCED;
    const u32 eb = SMPI_BitLength(exps[t]);
    width[t] = eb > 671 ? 6 : eb > 239 ? 5 : eb > 79 ? 4 : eb > 23 ? 3 : 1;
    bits = std::max(bits, eb);
  }
  if (bits == 0) return SMPI_SetWord(Len(mod) == 1 && mod->words[0] == 1 ? 0 : 1, r);
  // at[t * bits + i]: the odd window value of term t ending at bit i, or 0.
  Words marks((count * bits + 3) / 4);
  if (!marks) return SMPI_NO_MEMORY;
  uint8_t* at = reinterpret_cast<uint8_t*>(marks.p);
  for (u32 t = 0; t < count; t++) {
    const SecMpi* e = exps[t];
    for (u32 i = SMPI_BitLength(e); i-- > 0;) {
      if (!SMPI_TestBit(e, i)) continue;
      u32 lo = i + 1 > width[t] ? i + 1 - width[t] : 0;
      while (!SMPI_TestBit(e, lo)) lo++;
      const u32 v = ExpBits(e, lo, i - lo + 1);
      at[t * bits + lo] = uint8_t(v);
      need[t] = std::max(need[t], v / 2 + 1);
      i = lo;
    }
  }
  const u32 k = (Len(mod) + 1) / 2;
  Mont m(mod, (need[0] + need[1] + 3) * k);
  if (!m.ok()) return SMPI_NO_MEMORY;
  u64* table[2] = {m.extra, m.extra + need[0] * k};
  u64* acc = table[1] + need[1] * k;
  u64* sq = acc + k;
  u64* plain = sq + k;
  for (u32 t = 0; t < count; t++) {
    u64* tb = table[t];
    if (need[t] == 0) continue;  // a zero exponent
    if ((rc = ToMontPublic(m, bases[t], mod, tb, sq)) != SMPI_OK) return rc;
    if (need[t] > 1) MontSqr(m, sq, tb);
    for (u32 j = 1; j < need[t]; j++) MontMul(m, tb + j * k, tb + (j - 1) * k, sq);
  }
  bool started = false;
  for (u32 i = bits; i-- > 0;) {
    if (started) MontSqr(m, acc, acc);
    for (u32 t = 0; t < count; t++) {
      const u32 v = at[t * bits + i];
      if (v == 0) continue;
      const u64* entry = table[t] + (v / 2) * k;
      if (!started) {
        std::memcpy(acc, entry, size_t(k) * 8);
        started = true;
        continue;
      }
      bool last = i == 0;
      for (u32 u = t + 1; u < count; u++) last = last && at[u * bits] == 0;
      if (last && v == 1) {
        Pack(bases[t]->words, Len(bases[t]), plain, k);
        MontMul(m, acc, acc, plain);
        return Unpacked(m, acc, r);
      }
      MontMul(m, acc, acc, entry);
    }
  }
  return LeaveMont(m, acc, sq, r);
}

// ---- inverses modulo odd numbers ----
//
// Binary GCD on approximations: 31 steps at a time run on 64-bit words
// made of each value's low 31 bits and its top 33 bits (at the larger
// value's length), and their transforms (f, g, at most 2^31 each) are then
// applied to the whole numbers. The coefficients u, v of y are divided by
// 2^31 mod m each round, so that v ends as y^-1. 2 len(m) - 1 steps in all
// bring a to zero and leave the GCD in b. Variable time, like the rest of
// the inverses here.

__extension__ typedef __int128 i128;

// out (n + 1 limbs, two's complement) = (a f + b g + m t) / 2^31, for a, b
// and m of n limbs, not negative, the sum divisible by 2^31: the limbs of
// the sum are shifted down as they come.
void CombineShift(u64* out, const u64* a, int64_t f, const u64* b, int64_t g, const u64* m, u64 t, u32 n) {
  i128 acc = 0;
  u64 prev = 0;
  for (u32 i = 0; i < n; i++) {
    acc += i128(a[i]) * f + i128(b[i]) * g;
    if (m) acc += i128(u128(m[i]) * t);
    const u64 limb = u64(acc);
    acc >>= 64;
    if (i) out[i - 1] = (prev >> 31) | (limb << 33);
    prev = limb;
  }
  const u64 top = u64(acc);
  out[n - 1] = (prev >> 31) | (top << 33);
  out[n] = u64(int64_t(top) >> 31);
}

bool Negative(const u64* x, u32 n) { return x[n - 1] >> 63; }

void Negate(u64* x, u32 n) {
  u64 c = 1;
  for (u32 i = 0; i < n; i++) {
    const u64 v = ~x[i] + c;
    c = c && v == 0;
    x[i] = v;
  }
}

u32 BitLength64(const u64* x, u32 n) {
  for (u32 i = n; i-- > 0;)
    if (x[i]) return i * 64 + 64 - u32(__builtin_clzll(x[i]));
  return 0;
}

// The 33 bits of x (n limbs) from bit `from` up.
u64 Bits33(const u64* x, u32 n, u32 from) {
  const u32 i = from / 64, off = from % 64;
  u64 v = x[i] >> off;
  if (off && i + 1 < n) v |= x[i + 1] << (64 - off);
  return v & ((u64(1) << 33) - 1);
}

// out (n + 1 limbs) = (u f + v g) / 2^31 mod m, in [0, m); m has a zero
// limb at n.
void ModCombine(u64* out, const u64* u, int64_t f, const u64* v, int64_t g, const u64* m, u64 m0, u32 n) {
  const u64 low = u[0] * u64(f) + v[0] * u64(g);
  const u64 t = (low * m0) & ((u64(1) << 31) - 1);
  CombineShift(out, u, f, v, g, m, t, n);
  while (Negative(out, n + 1)) Add64(out, out, m, n + 1);
  while (out[n] != 0 || Cmp64(out, m, n) >= 0) Sub64(out, out, m, n + 1);
}

// r = y^-1 mod m for odd m of at least 3 and y below it.
int InverseOdd(const SecMpi* y, const SecMpi* mod, SecMpi* r) {
  const u32 k = (Len(mod) + 1) / 2, k1 = k + 1;
  Limbs block(8 * k1);
  if (!block) return SMPI_NO_MEMORY;
  u64 *a = block.p, *b = a + k1, *u = b + k1, *v = u + k1, *m = v + k1, *x = m + k1, *z = x + k1, *w = z + k1;
  Pack(y->words, Len(y), a, k);
  Pack(mod->words, Len(mod), b, k);
  Pack(mod->words, Len(mod), m, k);
  u[0] = 1;
  const u64 m0 = NegInverse64(m[0]);
  const u32 rounds = (2 * SMPI_BitLength(mod) - 1 + 30) / 31;
  for (u32 round = 0; round < rounds; round++) {
    const u32 len = std::max({BitLength64(a, k), BitLength64(b, k), 64u});
    u64 as = (a[0] & 0x7fffffff) | (Bits33(a, k, len - 33) << 31);
    u64 bs = (b[0] & 0x7fffffff) | (Bits33(b, k, len - 33) << 31);
    int64_t f0 = 1, g0 = 0, f1 = 0, g1 = 1;
    // By masks: on random values these branches would be mispredicted half
    // of the time.
    for (int j = 0; j < 31; j++) {
      const u64 odd = u64(0) - (as & 1);
      const u64 swap = odd & (u64(0) - u64(as < bs));
      const u64 ts = (as ^ bs) & swap;
      as ^= ts;
      bs ^= ts;
      const int64_t sm = int64_t(swap), om = int64_t(odd);
      const int64_t tf = (f0 ^ f1) & sm, tg = (g0 ^ g1) & sm;
      f0 ^= tf;
      f1 ^= tf;
      g0 ^= tg;
      g1 ^= tg;
      as -= bs & odd;
      f0 -= f1 & om;
      g0 -= g1 & om;
      as >>= 1;
      f1 *= 2;
      g1 *= 2;
    }
    // a and b only shrink: the limbs above the longer stay zero.
    const u32 used = (len + 63) / 64;
    CombineShift(x, a, f0, b, g0, nullptr, 0, used);
    if (Negative(x, used + 1)) {
      Negate(x, used + 1);
      f0 = -f0;
      g0 = -g0;
    }
    CombineShift(z, a, f1, b, g1, nullptr, 0, used);
    if (Negative(z, used + 1)) {
      Negate(z, used + 1);
      f1 = -f1;
      g1 = -g1;
    }
    std::memcpy(a, x, size_t(used) * 8);
    std::memcpy(b, z, size_t(used) * 8);
    ModCombine(w, u, f0, v, g0, m, m0, k);
    ModCombine(x, u, f1, v, g1, m, m0, k);
    std::memcpy(u, w, size_t(k) * 8);
    std::memcpy(v, x, size_t(k) * 8);
  }
  u64 notOne = b[0] ^ 1;
  for (u32 i = 1; i < k; i++) notOne |= b[i];
  if (notOne) return SMPI_NO_INVERSE;
  return Unpacked(k, v, r);
}

// ---- small primes for the sieve ----

constexpr int kSieveBlocks = 126, kSieveBlock = 512;

struct SmallPrimes {
  u32* list = nullptr;
  u32 count = 0;
  SmallPrimes() {
    // The first 53 odd primes sieve every block of the range.
    static const u32 seed[53] = {3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,
                                 53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109,
                                 113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181, 191,
                                 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};
    list = new u32[kSieveBlocks * kSieveBlock / 2];
    bool composite[kSieveBlock];
    for (int b = 0; b < kSieveBlocks; b++) {
      u32 lo = u32(b) * kSieveBlock;
      std::memset(composite, 0, sizeof composite);
      for (u32 p : seed) {
        u32 start = std::max(p * p, (lo + p - 1) / p * p);
        for (u32 m = start; m < lo + kSieveBlock; m += p) composite[m - lo] = true;
      }
      for (u32 i = 0; i < kSieveBlock; i++) {
        u32 v = lo + i;
        if (v >= 3 && (v & 1) && !composite[i]) list[count++] = v;
      }
    }
  }
};

const SmallPrimes& Primes() {
  static const SmallPrimes primes;
  return primes;
}

int MillerRabinRounds(u32 bits) {
  if (bits < 256) return 50;
  if (bits < 384) return 13;
  if (bits < 512) return 9;
  if (bits < 1024) return 7;
  return 5;
}

// ---- RSA's two half-exponentiations at once in 52-bit vector limbs ----
//
// On processors with the 52-bit multiply-add (seccpu.h), a 1024-bit prime's
// numbers are held in 20 limbs of 52 bits, three 512-bit vectors, and each
// Montgomery product adds a b_i and q m row by row in the vector lanes
// without carrying; carries are settled once a product. R is 2^1040, so
// inputs below 2m give a result below 2m. Both primes' products run in one
// loop: each one's chain of q digits waits on the one before, the other's
// fills the gaps.

constexpr u32 kVecLimbs = 20;
constexpr u32 kVecLanes = 24;
constexpr u32 kVecWindow = 5;
constexpr u32 kVecEntries = 1u << kVecWindow;
constexpr u64 kMask52 = (u64(1) << 52) - 1;
std::atomic<uint64_t> gVecPairs{0};

// n32 words to 52-bit limbs (kVecLanes of them, the last ones zero).
void ToLimbs52(const u32* w, u32 n32, u64* out) {
  for (u32 j = 0; j < kVecLanes; j++) {
    u64 v = 0;
    for (u32 b = 0; b < 52; b += 4) {
      const u32 bit = 52 * j + b;
      const u32 word = bit / 32;
      if (j < kVecLimbs && word < n32) v |= u64((w[word] >> (bit % 32)) & 0xf) << b;
    }
    out[j] = v;
  }
}

// 52-bit limbs back to 32 words.
void FromLimbs52(const u64* l, u32* w) {
  for (u32 i = 0; i < 32; i++) {
    u32 v = 0;
    for (u32 b = 0; b < 32; b += 4) {
      const u32 bit = 32 * i + b;
      v |= u32((l[bit / 52] >> (bit % 52)) & 0xf) << b;
    }
    w[i] = v;
  }
}

// One prime's constants.
struct VecPrime {
  u64 m[kVecLanes];
  u64 rr[kVecLanes];  // R^2 mod m
  u64 k0 = 0;         // -m^-1 mod 2^52
};

#define CV_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl")))

// One product's state: the lows of the products (before the move one lane
// down) and the highs (after it) in separate sums, so that the next q digit
// waits only on this digit's row and not on the other's adds. A sum is 20
// lanes: two 512-bit vectors and one of 256. The operands stay in memory;
// two products' sums fill the registers.
struct VecRow {
  const u64 *a, *n, *b;
  __m512i lo0, lo1, hi0, hi1;
  __m256i lo2, hi2;
  u64 k, n0, n1, low;  // low: the sum's lowest lane
};

CV_IFMA inline __attribute__((always_inline)) __m512i VecAt(const u64* p, int v) {
  return _mm512_loadu_si512(p + 8 * v);
}
CV_IFMA inline __attribute__((always_inline)) __m256i VecTop(const u64* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16));
}

// The low half of a vector, with no instruction.
CV_IFMA inline __attribute__((always_inline)) __m256i VecLow(__m512i x) {
  return reinterpret_cast<__m256i>(
      __builtin_shufflevector(reinterpret_cast<__v8di>(x), reinterpret_cast<__v8di>(x), 0, 1, 2, 3));
}

CV_IFMA inline __attribute__((always_inline)) void VecRowStart(VecRow& s, const u64* a, const u64* b,
                                                               const VecPrime& p) {
  s.a = a;
  s.n = p.m;
  s.k = p.k0;
  s.n0 = p.m[0];
  s.n1 = p.m[1];
  s.b = b;
  const __m512i v = _mm512_set1_epi64(static_cast<long long>(b[0]));
  s.lo0 = _mm512_madd52lo_epu64(_mm512_setzero_si512(), VecAt(a, 0), v);
  s.lo1 = _mm512_madd52lo_epu64(_mm512_setzero_si512(), VecAt(a, 1), v);
  s.lo2 = _mm256_madd52lo_epu64(_mm256_setzero_si256(), VecTop(a), _mm256_set1_epi64x(static_cast<long long>(b[0])));
  s.hi0 = s.hi1 = _mm512_setzero_si512();
  s.hi2 = _mm256_setzero_si256();
  s.low = static_cast<u64>(s.lo0[0]);
}

// Parts of a row shared by products and squares.
struct VecDigit {
  u64 q;
  u64 c;  // the lowest lane's carry once q n is in
  __m512i w;
  __m256i wt;
};

CV_IFMA inline __attribute__((always_inline)) VecDigit VecDigitOf(const VecRow& s) {
  const u64 q = (s.low * s.k) & kMask52;
  const __m512i w = _mm512_set1_epi64(static_cast<long long>(q));
  return {q, (s.low + ((s.n0 * q) & kMask52)) >> 52, w, VecLow(w)};
}

// The lows one lane down. The carry of the lane that went is already in
// the lowest lane's sum (low), which stands for that lane until the next
// move drops it, so only the last row's goes in.
CV_IFMA inline __attribute__((always_inline)) void VecLowsDown(VecRow& s, u64 c, bool last) {
  s.lo0 = _mm512_maskz_alignr_epi64(0xff, s.lo1, s.lo0, 1);
  s.lo1 = _mm512_maskz_alignr_epi64(0xff, _mm512_maskz_broadcastq_epi64(0xff, _mm256_castsi256_si128(s.lo2)), s.lo1, 1);
  s.lo2 = _mm256_maskz_alignr_epi64(0xf, _mm256_setzero_si256(), s.lo2, 1);
  if (last) s.lo0 = _mm512_add_epi64(s.lo0, _mm512_maskz_set1_epi64(1, static_cast<long long>(c)));
}

// Row i of a product: the highs' sum one lane down and the highs of a b_i
// in, the reduction by this row's q, the lows one lane down, then the lows
// of a b_(i+1). The next lowest lane is summed without waiting on this
// row's vector products: its q n terms (the low of n1 q, the high of n0 q)
// are worked out in scalars beside the parts of the sums that do not
// depend on q.
template <bool Last>
CV_IFMA inline __attribute__((always_inline)) void VecRowStep(VecRow& s, u32 i) {
  const __m512i zero = _mm512_setzero_si512();
  const VecDigit d = VecDigitOf(s);
  const __m512i v = _mm512_set1_epi64(static_cast<long long>(s.b[i]));
  const u64 lane1 = static_cast<u64>(s.lo0[1]);
  s.hi0 = _mm512_maskz_alignr_epi64(0xff, s.hi1, s.hi0, 1);
  s.hi1 = _mm512_maskz_alignr_epi64(0xff, _mm512_maskz_broadcastq_epi64(0xff, _mm256_castsi256_si128(s.hi2)), s.hi1, 1);
  s.hi2 = _mm256_maskz_alignr_epi64(0xf, _mm256_setzero_si256(), s.hi2, 1);
  s.hi0 = _mm512_madd52hi_epu64(s.hi0, VecAt(s.a, 0), v);
  s.hi1 = _mm512_madd52hi_epu64(s.hi1, VecAt(s.a, 1), v);
  s.hi2 = _mm256_madd52hi_epu64(s.hi2, VecTop(s.a), VecLow(v));
  __m512i next = zero;
  if (!Last) next = _mm512_madd52lo_epu64(zero, VecAt(s.a, 0), _mm512_set1_epi64(static_cast<long long>(s.b[i + 1])));
  const u64 ready = lane1 + static_cast<u64>(s.hi0[0]) + static_cast<u64>(next[0]);
  s.lo0 = _mm512_madd52lo_epu64(s.lo0, VecAt(s.n, 0), d.w);
  s.lo1 = _mm512_madd52lo_epu64(s.lo1, VecAt(s.n, 1), d.w);
  s.lo2 = _mm256_madd52lo_epu64(s.lo2, VecTop(s.n), d.wt);
  s.hi0 = _mm512_madd52hi_epu64(s.hi0, VecAt(s.n, 0), d.w);
  s.hi1 = _mm512_madd52hi_epu64(s.hi1, VecAt(s.n, 1), d.w);
  s.hi2 = _mm256_madd52hi_epu64(s.hi2, VecTop(s.n), d.wt);
  const u64 n1q = (s.n1 * d.q) & kMask52;
  const u64 n0qHigh = static_cast<u64>((u128(s.n0) * d.q) >> 52);
  s.low = ready + n1q + n0qHigh + d.c;
  VecLowsDown(s, d.c, Last);
  if (!Last) {
    const __m512i vn = _mm512_set1_epi64(static_cast<long long>(s.b[i + 1]));
    s.lo0 = _mm512_add_epi64(s.lo0, next);
    s.lo1 = _mm512_madd52lo_epu64(s.lo1, VecAt(s.a, 1), vn);
    s.lo2 = _mm256_madd52lo_epu64(s.lo2, VecTop(s.a), VecLow(vn));
  }
}

// The sum of both halves of a row, carried into r: one carry of every lane
// into the next, then the last carries (0 or 1) through runs of full lanes
// by one addition of lane masks.
CV_IFMA inline void VecRowEnd(const VecRow& s, u64* r) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask52));
  const __m256i maskt = _mm256_set1_epi64x(static_cast<long long>(kMask52));
  __m512i x0 = _mm512_add_epi64(s.lo0, s.hi0), x1 = _mm512_add_epi64(s.lo1, s.hi1);
  __m256i x2 = _mm256_add_epi64(s.lo2, s.hi2);
  const __m512i c0 = _mm512_maskz_srli_epi64(0xff, x0, 52), c1 = _mm512_maskz_srli_epi64(0xff, x1, 52);
  const __m256i c2 = _mm256_srli_epi64(x2, 52);
  x0 = _mm512_add_epi64(_mm512_and_si512(x0, mask), _mm512_maskz_alignr_epi64(0xff, c0, _mm512_setzero_si512(), 7));
  x1 = _mm512_add_epi64(_mm512_and_si512(x1, mask), _mm512_maskz_alignr_epi64(0xff, c1, c0, 7));
  x2 = _mm256_add_epi64(_mm256_and_si256(x2, maskt),
                        _mm256_maskz_alignr_epi64(0xf, c2, _mm512_maskz_extracti64x4_epi64(0xf, c1, 1), 3));
  const u32 g = u32(_mm512_cmpgt_epu64_mask(x0, mask)) | u32(_mm512_cmpgt_epu64_mask(x1, mask)) << 8 |
                u32(_mm256_cmpgt_epu64_mask(x2, maskt)) << 16;
  const u32 p = u32(_mm512_cmpeq_epu64_mask(x0, mask)) | u32(_mm512_cmpeq_epu64_mask(x1, mask)) << 8 |
                u32(_mm256_cmpeq_epu64_mask(x2, maskt)) << 16;
  const u32 in = ((g << 1) + p) ^ p;  // lanes that take a carry
  const __m512i one = _mm512_set1_epi64(1);
  x0 = _mm512_and_si512(_mm512_mask_add_epi64(x0, __mmask8(in), x0, one), mask);
  x1 = _mm512_and_si512(_mm512_mask_add_epi64(x1, __mmask8(in >> 8), x1, one), mask);
  x2 = _mm256_and_si256(_mm256_mask_add_epi64(x2, __mmask8(in >> 16), x2, _mm256_set1_epi64x(1)), maskt);
  _mm512_storeu_si512(r, x0);
  _mm512_storeu_si512(r + 8, x1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + 16), x2);
  r[20] = r[21] = r[22] = r[23] = 0;
}

// r1 = a1 b1 / R mod m1 and r2 = a2 b2 / R mod m2, each below 2m; a result
// may be one of its inputs.
CV_IFMA void VecMontPair(u64* r1, const u64* a1, const u64* b1, const VecPrime& p1, u64* r2, const u64* a2,
                         const u64* b2, const VecPrime& p2) {
  // Copies: the result may overwrite an input.
  alignas(64) u64 aw1[kVecLanes], aw2[kVecLanes], bw1[kVecLimbs], bw2[kVecLimbs];
  std::memcpy(aw1, a1, sizeof aw1);
  std::memcpy(aw2, a2, sizeof aw2);
  std::memcpy(bw1, b1, sizeof bw1);
  std::memcpy(bw2, b2, sizeof bw2);
  VecRow s1, s2;
  VecRowStart(s1, aw1, bw1, p1);
  VecRowStart(s2, aw2, bw2, p2);
#pragma GCC unroll 1
  for (u32 i = 0; i + 1 < kVecLimbs; i++) {
    VecRowStep<false>(s1, i);
    VecRowStep<false>(s2, i);
  }
  VecRowStep<true>(s1, kVecLimbs - 1);
  VecRowStep<true>(s2, kVecLimbs - 1);
  VecRowEnd(s1, r1);
  VecRowEnd(s2, r2);
}

// out = table entry idx, every entry read.
CV_IFMA void VecSelect(u64* out, const u64* table, u32 idx) {
  __m512i r0 = _mm512_setzero_si512(), r1 = r0, r2 = r0;
  const __m512i want = _mm512_set1_epi64(idx);
  for (u32 e = 0; e < kVecEntries; e++) {
    const __mmask8 k = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(e), want);
    const u64* t = table + size_t(e) * kVecLanes;
    r0 = _mm512_mask_mov_epi64(r0, k, _mm512_loadu_si512(t));
    r1 = _mm512_mask_mov_epi64(r1, k, _mm512_loadu_si512(t + 8));
    r2 = _mm512_mask_mov_epi64(r2, k, _mm512_loadu_si512(t + 16));
  }
  _mm512_storeu_si512(out, r0);
  _mm512_storeu_si512(out + 8, r1);
  _mm512_storeu_si512(out + 16, r2);
}

// r - m when r is not below m, by mask (r below 2m, both settled).
void VecReduceOnce(u64* r, const u64* m) {
  u64 d[kVecLimbs], borrow = 0;
  for (u32 j = 0; j < kVecLimbs; j++) {
    const u64 v = r[j] - m[j] - borrow;
    d[j] = v & kMask52;
    borrow = v >> 63;
  }
  const u64 keep = u64(0) - borrow;  // all ones when r < m
  for (u32 j = 0; j < kVecLimbs; j++) r[j] = (r[j] & keep) | (d[j] & ~keep);
}

int VecPrimeOf(const SecMpi* mod, VecPrime& p) {
  ToLimbs52(mod->words, Len(mod), p.m);
  p.k0 = NegInverse64(mod->words[0] | (u64(Word(mod, 1)) << 32)) & kMask52;
  SecMpiVar r2, rem;
  int rc = SMPI_SetPowerOfTwo(2 * 52 * kVecLimbs, r2);
  if (rc == SMPI_OK) rc = SMPI_Mod(r2, mod, rem);
  if (rc == SMPI_OK) ToLimbs52(rem.v.words, Len(rem), p.rr);
  return rc;
}

// Bits [from, from + width) of a 1024-bit exponent held in 33 words.
u32 VecExpBits(const u32* e, u32 from, u32 width) {
  const u32 w = from / 32, s = from % 32;
  const u64 two = e[w] | (u64(e[w + 1]) << 32);
  return u32(two >> s) & ((1u << width) - 1);
}

// r1 = b1^e1 mod m1 and r2 = b2^e2 mod m2, in fixed windows over 1024
// bits of exponent with a masked table scan; b below m, m odd of 993 to
// 1024 bits, e of at most 32 words.
CV_IFMA int VecModExpPair(const SecMpi* b1, const SecMpi* e1, const SecMpi* mod1, const SecMpi* b2, const SecMpi* e2,
                          const SecMpi* mod2, SecMpi* r1, SecMpi* r2) {
  struct Work {
    VecPrime p[2];
    u64 table[2][kVecEntries * kVecLanes];
    u64 acc[2][kVecLanes], sel[2][kVecLanes], base[2][kVecLanes], one[kVecLanes];
    u32 exp[2][33];
    u32 out[32];
  };
  Work* w = static_cast<Work*>(SMEM_ZAlloc(sizeof(Work)));
  if (!w) return SMPI_NO_MEMORY;
  int rc = VecPrimeOf(mod1, w->p[0]);
  if (rc == SMPI_OK) rc = VecPrimeOf(mod2, w->p[1]);
  const SecMpi* bases[2] = {b1, b2};
  const SecMpi* exps[2] = {e1, e2};
  for (u32 h = 0; h < 2 && rc == SMPI_OK; h++) {
    ToLimbs52(bases[h]->words, Len(bases[h]), w->base[h]);
    std::memcpy(w->exp[h], exps[h]->words, size_t(Len(exps[h])) * 4);
  }
  if (rc == SMPI_OK) {
    VecPrime &p1 = w->p[0], &p2 = w->p[1];
    u64 *t1 = w->table[0], *t2 = w->table[1];
    w->one[0] = 1;
    VecMontPair(t1, w->one, p1.rr, p1, t2, w->one, p2.rr, p2);
    VecMontPair(t1 + kVecLanes, w->base[0], p1.rr, p1, t2 + kVecLanes, w->base[1], p2.rr, p2);
    for (u32 e = 2; e < kVecEntries; e++)
      VecMontPair(t1 + e * kVecLanes, t1 + (e - 1) * kVecLanes, t1 + kVecLanes, p1, t2 + e * kVecLanes,
                  t2 + (e - 1) * kVecLanes, t2 + kVecLanes, p2);
    constexpr u32 kTop = 1024 / kVecWindow * kVecWindow;  // the last, short window starts here
    VecSelect(w->acc[0], t1, VecExpBits(w->exp[0], kTop, 1024 - kTop));
    VecSelect(w->acc[1], t2, VecExpBits(w->exp[1], kTop, 1024 - kTop));
    for (u32 from = kTop; from > 0;) {
      from -= kVecWindow;
      for (u32 s = 0; s < kVecWindow; s++)
        VecMontPair(w->acc[0], w->acc[0], w->acc[0], p1, w->acc[1], w->acc[1], w->acc[1], p2);
      VecSelect(w->sel[0], t1, VecExpBits(w->exp[0], from, kVecWindow));
      VecSelect(w->sel[1], t2, VecExpBits(w->exp[1], from, kVecWindow));
      VecMontPair(w->acc[0], w->acc[0], w->sel[0], p1, w->acc[1], w->acc[1], w->sel[1], p2);
    }
    VecMontPair(w->acc[0], w->acc[0], w->one, p1, w->acc[1], w->acc[1], w->one, p2);
    SecMpi* rs[2] = {r1, r2};
    for (u32 h = 0; h < 2 && rc == SMPI_OK; h++) {
      VecReduceOnce(w->acc[h], w->p[h].m);
      FromLimbs52(w->acc[h], w->out);
      rc = Assign(rs[h], w->out, 32);
    }
    gVecPairs.fetch_add(1, std::memory_order_relaxed);
  }
  SMEM_WipeFree(w, sizeof(Work));
  return rc;
}
#undef CV_IFMA

}  // namespace

// ---- records and conversions ----

void SMPI_Init(SecMpi* n) {
  n->capacity = 0;
  n->used = 0;
  n->words = nullptr;
}

void SMPI_Clear(SecMpi* n) {
  if (!n) return;
  if (n->words) SMEM_WipeFree(n->words, size_t(n->capacity) * 4);
  SMPI_Init(n);
}

int SMPI_Reserve(uint32_t words, SecMpi* n) {
  if (words == 0) words = 1;
  if (n->capacity < words) {
    u32* fresh = static_cast<u32*>(SMEM_ZAlloc(size_t(words) * 4));
    if (!fresh) return SMPI_NO_MEMORY;
    if (n->words) SMEM_WipeFree(n->words, size_t(n->capacity) * 4);
    n->words = fresh;
    n->capacity = words;
  } else {
    SMEM_Wipe(n->words, size_t(n->capacity) * 4);
  }
  n->used = 1;
  return SMPI_OK;
}

int SMPI_Grow(uint32_t words, SecMpi* n) {
  if (n->capacity >= words) return SMPI_OK;
  u32* fresh = static_cast<u32*>(SMEM_ZAlloc(size_t(words) * 4));
  if (!fresh) return SMPI_NO_MEMORY;
  if (n->words) {
    std::memcpy(fresh, n->words, size_t(n->used) * 4);
    SMEM_WipeFree(n->words, size_t(n->capacity) * 4);
  }
  n->words = fresh;
  n->capacity = words;
  if (n->used == 0) n->used = 1;
  return SMPI_OK;
}

int SMPI_FromBytes(const uint8_t* bytes, uint32_t len, SecMpi* n) {
  if (!bytes && len) return SMPI_BAD_ARG;
  u32 words = (len + 3) / 4;
  Words w(words);
  if (!w) return SMPI_NO_MEMORY;
  for (u32 i = 0; i < len; i++) w.p[i / 4] |= u32(bytes[len - 1 - i]) << (8 * (i % 4));
  return AssignWords(n, w);
}

uint32_t SMPI_ByteLength(const SecMpi* n) {
  u32 bits = SMPI_BitLength(n);
  return bits == 0 ? (n->used ? 1 : 0) : (bits + 7) / 8;
}

uint32_t SMPI_BitLength(const SecMpi* n) {
  if (n->used == 0) return 0;
  u32 l = Len(n);
  u32 top = n->words[l - 1];
  if (top == 0) return 0;
  return (l - 1) * 32 + (32 - __builtin_clz(top));
}

int SMPI_ToBytes(const SecMpi* n, uint32_t outSize, uint32_t* outLen, uint8_t* out) {
  if (n->used == 0) return SMPI_BAD_ARG;
  u32 len = SMPI_ByteLength(n);
  if (len > outSize) return SMPI_OUTPUT_SMALL;
  for (u32 i = 0; i < len; i++) out[len - 1 - i] = uint8_t(n->words[i / 4] >> (8 * (i % 4)));
  *outLen = len;
  return SMPI_OK;
}

int SMPI_ToIntegerBytes(const SecMpi* n, uint32_t outSize, uint32_t* outLen, uint8_t* out) {
  if (n->used == 0) return SMPI_BAD_ARG;
  u32 bits = SMPI_BitLength(n);
  bool lead = bits != 0 && bits % 8 == 0;
  u32 len = SMPI_ByteLength(n) + (lead ? 1 : 0);
  if (len > outSize) return SMPI_OUTPUT_SMALL;
  u32 body = 0;
  if (lead) out[0] = 0;
  int rc = SMPI_ToBytes(n, outSize - (lead ? 1 : 0), &body, out + (lead ? 1 : 0));
  if (rc == SMPI_OK) *outLen = len;
  return rc;
}

int SMPI_ToBytesFixed(const SecMpi* n, uint32_t width, uint32_t outSize, uint32_t* outLen, uint8_t* out) {
  if (n->used == 0) return SMPI_BAD_ARG;
  u32 len = SMPI_ByteLength(n);
  if (SMPI_BitLength(n) == 0) len = 0;
  if (width < len || outSize < width) return SMPI_WIDTH_SMALL;
  for (u32 i = 0; i < width; i++) {
    u32 word = i / 4;
    out[width - 1 - i] = word < n->used ? uint8_t(n->words[word] >> (8 * (i % 4))) : 0;
  }
  *outLen = width;
  return SMPI_OK;
}

int SMPI_SetWord(uint32_t value, SecMpi* n) { return Assign(n, &value, 1); }

int SMPI_SetPowerOfTwo(uint32_t bit, SecMpi* n) {
  Words w(bit / 32 + 1);
  if (!w) return SMPI_NO_MEMORY;
  w.p[bit / 32] = 1u << (bit % 32);
  return AssignWords(n, w);
}

int SMPI_TestBit(const SecMpi* n, uint32_t bit) { return (Word(n, bit / 32) >> (bit % 32)) & 1; }

int SMPI_SetBit(SecMpi* n, uint32_t bit) {
  u32 need = bit / 32 + 1;
  if (SMPI_Grow(need, n) != SMPI_OK) return SMPI_NO_MEMORY;
  if (n->used < need) {
    std::memset(n->words + n->used, 0, size_t(need - n->used) * 4);
    n->used = need;
  }
  n->words[bit / 32] |= 1u << (bit % 32);
  return SMPI_OK;
}

int SMPI_ClearBit(SecMpi* n, uint32_t bit) {
  if (bit / 32 < n->used) n->words[bit / 32] &= ~(1u << (bit % 32));
  if (n->used) n->used = Len(n);
  return SMPI_OK;
}

bool SMPI_IsZero(const SecMpi* n) { return IsZeroRaw(n); }

// ---- arithmetic ----

int SMPI_Copy(const SecMpi* src, SecMpi* dst) {
  if (src == dst) return SMPI_OK;
  if (src->used == 0) return SMPI_BAD_ARG;
  return Assign(dst, src->words, Len(src));
}

int SMPI_Compare(const SecMpi* a, const SecMpi* b) {
  u32 la = a->used ? Len(a) : 1, lb = b->used ? Len(b) : 1;
  if (la != lb) return la < lb ? -1 : 1;
  for (u32 i = la; i-- > 0;) {
    u32 x = Word(a, i), y = Word(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int SMPI_Add(const SecMpi* a, const SecMpi* b, SecMpi* r) {
  u32 n = std::max(a->used, b->used);
  Words t(n + 1);
  if (!t) return SMPI_NO_MEMORY;
  u64 c = 0;
  for (u32 i = 0; i < n; i++) {
    c += u64(Word(a, i)) + Word(b, i);
    t.p[i] = u32(c);
    c >>= 32;
  }
  t.p[n] = u32(c);
  return AssignWords(r, t);
}

int SMPI_AddWord(SecMpi* n, uint32_t w) {
  SecMpi one = {1, 1, &w};
  return SMPI_Add(n, &one, n);
}

int SMPI_Sub(const SecMpi* a, const SecMpi* b, SecMpi* r) {
  if (SMPI_Compare(a, b) < 0) return SMPI_NEGATIVE;
  u32 n = std::max<u32>(a->used, 1);
  Words t(n);
  if (!t) return SMPI_NO_MEMORY;
  u32 borrow = 0;
  for (u32 i = 0; i < n; i++) {
    u64 d = u64(Word(a, i)) - Word(b, i) - borrow;
    t.p[i] = u32(d);
    borrow = u32(d >> 63);
  }
  return AssignWords(r, t);
}

int SMPI_SubWord(SecMpi* n, uint32_t w) {
  SecMpi one = {1, 1, &w};
  return SMPI_Sub(n, &one, n);
}

int SMPI_Mul(const SecMpi* a, const SecMpi* b, SecMpi* r) {
  if (a->used == 0 || b->used == 0) return SMPI_BAD_ARG;
  u32 la = Len(a), lb = Len(b);
  Words t(la + lb);
  if (!t) return SMPI_NO_MEMORY;
  if (a == b) {
    SqrRaw(t.p, a->words, la);
  } else {
    MulRaw(t.p, a->words, la, b->words, lb);
  }
  return AssignWords(r, t);
}

int SMPI_ShiftLeftWords(const SecMpi* a, uint32_t words, SecMpi* r) {
  u32 la = std::max<u32>(Len(a), 1);
  Words t(la + words);
  if (!t) return SMPI_NO_MEMORY;
  for (u32 i = 0; i < la; i++) t.p[i + words] = Word(a, i);
  return AssignWords(r, t);
}

int SMPI_ShiftRightWords(const SecMpi* a, uint32_t words, SecMpi* r) {
  u32 la = std::max<u32>(Len(a), 1);
  if (words >= la) return SMPI_SetWord(0, r);
  Words t(la - words);
  if (!t) return SMPI_NO_MEMORY;
  for (u32 i = words; i < la; i++) t.p[i - words] = Word(a, i);
  return AssignWords(r, t);
}

int SMPI_ShiftLeftBits(const SecMpi* a, uint32_t bits, SecMpi* r) {
  u32 la = std::max<u32>(Len(a), 1);
  u32 ws = bits / 32, bs = bits % 32;
  Words t(la + ws + 1);
  if (!t) return SMPI_NO_MEMORY;
  for (u32 i = 0; i < la; i++) {
    u32 w = Word(a, i);
    t.p[i + ws] |= w << bs;
    if (bs) t.p[i + ws + 1] |= w >> (32 - bs);
  }
  return AssignWords(r, t);
}

int SMPI_ShiftRightBits(const SecMpi* a, uint32_t bits, SecMpi* r) {
  u32 la = std::max<u32>(Len(a), 1);
  u32 ws = bits / 32, bs = bits % 32;
  if (ws >= la) return SMPI_SetWord(0, r);
  Words t(la - ws);
  if (!t) return SMPI_NO_MEMORY;
  for (u32 i = 0; i < la - ws; i++) {
    u32 lo = Word(a, i + ws), hi = Word(a, i + ws + 1);
    t.p[i] = bs ? (lo >> bs) | (hi << (32 - bs)) : lo;
  }
  return AssignWords(r, t);
}

int SMPI_DivRem(const SecMpi* a, const SecMpi* b, SecMpi* q, SecMpi* r) {
  if (a->used == 0 || b->used == 0) return SMPI_BAD_ARG;
  if (IsZeroRaw(b)) return SMPI_BAD_MODULUS;
  if (b->words[b->used - 1] == 0) return SMPI_TOP_WORD_ZERO;
  u32 la = Len(a), lb = b->used;
  if (SMPI_Compare(a, b) < 0) {
    int rc = r ? SMPI_Copy(a, r) : SMPI_OK;
    if (rc == SMPI_OK && q) rc = SMPI_SetWord(0, q);
    return rc;
  }
  Words qw(la - lb + 1), rw(lb), un(la + 1), vn(lb);
  if (!qw || !rw || !un || !vn) return SMPI_NO_MEMORY;
  DivRaw(a->words, la, b->words, lb, qw.p, rw.p, un.p, vn.p);
  int rc = SMPI_OK;
  if (q) rc = AssignWords(q, qw);
  if (rc == SMPI_OK && r) rc = AssignWords(r, rw);
  return rc;
}

int SMPI_Mod(const SecMpi* a, const SecMpi* n, SecMpi* r) { return SMPI_DivRem(a, n, nullptr, r); }

int SMPI_ModWord(const SecMpi* n, uint32_t w, uint32_t* rem) {
  if (w == 0) return SMPI_BAD_MODULUS;
  u64 r = 0;
  for (u32 i = n->used; i-- > 0;) r = ((r << 32) | n->words[i]) % w;
  *rem = u32(r);
  return SMPI_OK;
}

int SMPI_ModMul(const SecMpi* a, const SecMpi* b, const SecMpi* n, SecMpi* r) {
  SecMpiVar t;
  int rc = SMPI_Mul(a, b, t);
  if (rc == SMPI_OK) rc = SMPI_Mod(t, n, r);
  return rc;
}

int SMPI_ModMulPublic(const SecMpi* a, const SecMpi* b, const SecMpi* n, SecMpi* r) {
  int rc = CheckModulus(n);
  if (rc) return rc;
  if (SMPI_Compare(a, n) >= 0 || SMPI_Compare(b, n) >= 0) return SMPI_NOT_REDUCED;
  Mont m(n, 3 * ((Len(n) + 1) / 2));
  if (!m.ok()) return SMPI_NO_MEMORY;
  u64* am = m.extra;
  u64* bl = am + m.k;
  u64* scratch = bl + m.k;
  rc = ToMontPublic(m, a, n, am, scratch);
  if (rc) return rc;
  Pack(b->words, Len(b), bl, m.k);
  MontMul(m, am, am, bl);
  return Unpacked(m, am, r);
}

int SMPI_ModSub(const SecMpi* a, const SecMpi* b, const SecMpi* n, SecMpi* r) {
  if (SMPI_Compare(a, b) >= 0) return SMPI_Sub(a, b, r);
  SecMpiVar t;
  int rc = SMPI_Add(a, n, t);
  if (rc == SMPI_OK) rc = SMPI_Sub(t, b, r);
  return rc;
}

int SMPI_Gcd(const SecMpi* a, const SecMpi* b, SecMpi* r) {
  SecMpiVar x, y, t;
  int rc = SMPI_Copy(a, x);
  if (rc == SMPI_OK) rc = SMPI_Copy(b, y);
  while (rc == SMPI_OK && !IsZeroRaw(y)) {
    rc = SMPI_Mod(x, y, t);
    if (rc == SMPI_OK) rc = SMPI_Copy(y, x);
    if (rc == SMPI_OK) rc = SMPI_Copy(t, y);
  }
  if (rc == SMPI_OK) rc = SMPI_Copy(x, r);
  return rc;
}

int SMPI_ModInverse(const SecMpi* a, const SecMpi* n, SecMpi* r) {
  if (a->used == 0 || n->used == 0) return SMPI_BAD_ARG;
  if (IsZeroRaw(n) || n->words[n->used - 1] == 0) return SMPI_BAD_MODULUS;
  if (SMPI_Compare(a, n) >= 0) return SMPI_NOT_REDUCED;
  if (n->words[0] & 1) {
    if (IsZeroRaw(a)) return Len(n) == 1 && n->words[0] == 1 ? SMPI_SetWord(0, r) : SMPI_NO_INVERSE;
    return InverseOdd(a, n, r);
  }
  // Extended Euclid with the coefficients kept modulo n.
  SecMpiVar r0, r1, t0, t1, q, rem, prod, t2;
  int rc = SMPI_Copy(n, r0);
  if (rc == SMPI_OK) rc = SMPI_Copy(a, r1);
  if (rc == SMPI_OK) rc = SMPI_SetWord(0, t0);
  if (rc == SMPI_OK) rc = SMPI_SetWord(1, t1);
  while (rc == SMPI_OK && !IsZeroRaw(r1)) {
    rc = SMPI_DivRem(r0, r1, q, rem);
    if (rc == SMPI_OK) rc = SMPI_Copy(r1, r0);
    if (rc == SMPI_OK) rc = SMPI_Copy(rem, r1);
    if (rc == SMPI_OK) rc = SMPI_ModMul(q, t1, n, prod);
    if (rc == SMPI_OK) rc = SMPI_ModSub(t0, prod, n, t2);
    if (rc == SMPI_OK) rc = SMPI_Copy(t1, t0);
    if (rc == SMPI_OK) rc = SMPI_Copy(t2, t1);
  }
  if (rc != SMPI_OK) return rc;
  if (Len(r0) != 1 || r0.v.words[0] != 1) return SMPI_NO_INVERSE;
  return SMPI_Copy(t0, r);
}

// ---- exponentiation ----

int SMPI_ModExp(const SecMpi* base, const SecMpi* exp, const SecMpi* mod, SecMpi* r) {
  if (base->used == 0 || exp->used == 0 || mod->used == 0) return SMPI_BAD_ARG;
  return MultiExp(&base, &exp, 1, mod, r);
}

int SMPI_ModExp2(const SecMpi* b1, const SecMpi* e1, const SecMpi* b2, const SecMpi* e2, const SecMpi* mod, SecMpi* r) {
  if (mod->used == 0) return SMPI_BAD_ARG;
  const SecMpi* bases[2] = {b1, b2};
  const SecMpi* exps[2] = {e1, e2};
  return MultiExp(bases, exps, 2, mod, r);
}

int SMPI_ModExpSecret(const SecMpi* base, const SecMpi* exp, uint32_t expWords, const SecMpi* mod, SecMpi* r) {
  if (base->used == 0 || exp->used == 0 || mod->used == 0) return SMPI_BAD_ARG;
  return ModExpFixed(base, exp, std::max(expWords, exp->used), mod, r);
}

int SMPI_CrtExp(const SecMpi* c, const SecMpi* p, const SecMpi* q, const SecMpi* dP, const SecMpi* dQ,
                const SecMpi* qInv, SecMpi* r) {
  if (c->used == 0) return SMPI_BAD_ARG;
  SecMpiVar m1, m2, m2p, h, hq;
  int rc;
  if (SCPU_HasAvx512Ifma() && Len(p) == 32 && Len(q) == 32 && dP->used <= 32 && dQ->used <= 32 &&
      CheckModulus(p) == SMPI_OK && CheckModulus(q) == SMPI_OK) {
    SecMpiVar cp, cq;
    rc = SMPI_Mod(c, p, cp);
    if (rc == SMPI_OK) rc = SMPI_Mod(c, q, cq);
    if (rc == SMPI_OK) rc = VecModExpPair(cp, dP, p, cq, dQ, q, m1, m2);
  } else {
    rc = ModExpFixed(c, dP, std::max(Len(p), dP->used), p, m1, true);
    if (rc == SMPI_OK) rc = ModExpFixed(c, dQ, std::max(Len(q), dQ->used), q, m2, true);
  }
  if (rc == SMPI_OK) rc = SMPI_Mod(m2, p, m2p);
  if (rc == SMPI_OK) rc = SMPI_ModSub(m1, m2p, p, h);
  if (rc == SMPI_OK) rc = SMPI_ModMul(h, qInv, p, h);
  if (rc == SMPI_OK) rc = SMPI_Mul(h, q, hq);
  if (rc == SMPI_OK) rc = SMPI_Add(m2, hq, r);
  return rc;
}

// ---- primes ----

int SMPI_FermatTest(const SecMpi* n, int* composite) {
  static const u32 bases[] = {3, 5, 7, 11};
  SecMpiVar b, out;
  *composite = 0;
  for (u32 base : bases) {
    int rc = SMPI_SetWord(base, b);
    if (rc == SMPI_OK) rc = SMPI_ModExp(b, n, n, out);
    if (rc != SMPI_OK) return rc;
    if (SMPI_Compare(out, b) != 0) {
      *composite = 1;
      return SMPI_OK;
    }
  }
  return SMPI_OK;
}

int SMPI_MillerRabin(const SecMpi* n, int* composite) {
  *composite = 0;
  SecMpiVar nm1, d, a, x, one;
  int rc = SMPI_Copy(n, nm1);
  if (rc == SMPI_OK) rc = SMPI_SubWord(nm1, 1);
  if (rc == SMPI_OK) rc = SMPI_SetWord(1, one);
  if (rc != SMPI_OK) return rc;
  if (IsZeroRaw(nm1)) return SMPI_BAD_ARG;
  u32 s = 0;
  while (!SMPI_TestBit(nm1, s)) s++;
  if ((rc = SMPI_ShiftRightBits(nm1, s, d)) != SMPI_OK) return rc;
  const u32 bits = SMPI_BitLength(n);
  const u32 bytes = (bits + 7) / 8;
  Words rnd((bytes + 3) / 4 + 1);
  if (!rnd) return SMPI_NO_MEMORY;
  uint8_t* raw = reinterpret_cast<uint8_t*>(rnd.p);
  for (int round = MillerRabinRounds(bits); round > 0; round--) {
    // A base above 1 and below n, of n's byte length with its excess bits cleared.
    for (;;) {
      if (SRAND_GetBytesLocked(raw, bytes) != 0) return SMPI_BAD_ARG;
      if (bits % 8) raw[0] &= uint8_t((1u << (bits % 8)) - 1);
      if ((rc = SMPI_FromBytes(raw, bytes, a)) != SMPI_OK) return rc;
      if (SMPI_Compare(a, one) > 0 && SMPI_Compare(a, n) < 0) break;
    }
    if ((rc = SMPI_ModExp(a, d, n, x)) != SMPI_OK) return rc;
    if (SMPI_Compare(x, one) == 0 || SMPI_Compare(x, nm1) == 0) continue;
    bool witness = true;
    for (u32 i = 1; i < s && witness; i++) {
      if ((rc = SMPI_ModMul(x, x, n, x)) != SMPI_OK) return rc;
      if (SMPI_Compare(x, nm1) == 0) witness = false;
      else if (SMPI_Compare(x, one) == 0) break;
    }
    if (witness) {
      *composite = 1;
      return SMPI_OK;
    }
  }
  return SMPI_OK;
}

int SMPI_FindPrime(const uint8_t* bytes, uint32_t bits, const SecMpi* e, SecMpi* prime) {
  if (!bytes || bits < 3 || e->used == 0) return SMPI_BAD_ARG;
  const u32 count = (bits + 15) / 16 * 2;
  Words buf(count / 4 + 1);
  if (!buf) return SMPI_NO_MEMORY;
  uint8_t* order = reinterpret_cast<uint8_t*>(buf.p);
  for (u32 i = 0; i < count / 2; i++) {
    order[2 * i] = bytes[count - 2 - 2 * i];
    order[2 * i + 1] = bytes[count - 1 - 2 * i];
  }
  SecMpiVar c;
  int rc = SMPI_FromBytes(order, count, c);
  if (rc != SMPI_OK) return rc;
  for (u32 b = SMPI_BitLength(c); b > bits; b--) SMPI_ClearBit(c, b - 1);
  SMPI_SetBit(c, bits - 1);
  SMPI_SetBit(c, bits - 2);
  SMPI_SetBit(c, 0);

  constexpr u32 kWindow = 500;
  bool flagged[kWindow] = {};
  const SmallPrimes& sp = Primes();
  for (u32 i = 0; i < sp.count; i++) {
    u32 p = sp.list[i], r = 0;
    SMPI_ModWord(c, p, &r);
    // c + 2k = 0 (mod p)  <=>  k = (p - r) / 2 (mod p)
    u64 k = (u64(p - r) % p) * ((p + 1) / 2) % p;
    for (; k < kWindow; k += p) flagged[k] = true;
  }
  SecMpiVar cand, cm1, g;
  for (u32 k = 0; k < kWindow; k++) {
    if (flagged[k]) continue;
    if ((rc = SMPI_Copy(c, cand)) != SMPI_OK || (rc = SMPI_AddWord(cand, 2 * k)) != SMPI_OK) return rc;
    if ((rc = SMPI_Copy(cand, cm1)) != SMPI_OK || (rc = SMPI_SubWord(cm1, 1)) != SMPI_OK) return rc;
    if ((rc = SMPI_Gcd(cm1, e, g)) != SMPI_OK) return rc;
    if (Len(g) != 1 || g.v.words[0] != 1) continue;
    int composite = 0;
    if ((rc = SMPI_FermatTest(cand, &composite)) != SMPI_OK) return rc;
    if (composite) continue;
    if ((rc = SMPI_MillerRabin(cand, &composite)) != SMPI_OK) return rc;
    if (composite) continue;
    return SMPI_Copy(cand, prime);
  }
  SERR_Set(SECERR_NEED_RANDOM);
  return SMPI_NO_INVERSE;
}

uint64_t SMPI_VectorPairsRun() { return gVecPairs.load(std::memory_order_relaxed); }
