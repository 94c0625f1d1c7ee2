// Decimal <-> binary conversion for IEEE doubles, exact in both directions.
//
// Text to double: Clinger's exact fast path when digits and power both fit a
// double; otherwise the 128-bit product of the leading 19 digits with a
// table of powers of five (Eisel-Lemire), which decides almost every input;
// what it cannot decide is settled with big integers: the candidate is
// compared against the exact halfway points to its neighbours and moved
// until the decimal value lies between them. More than 800 significant
// digits are cut with a sticky digit, which cannot change the outcome since
// a halfway point between doubles has at most 767 significant digits.
//
// Double to digits: exact big-integer digit generation; the shortest form
// keeps the rounding interval's bounds (inclusive when the mantissa is even,
// as reading rounds ties to even) and stops at the first digit inside it.
#include "runtime/rtdtoa.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// ---- big unsigned integers ----------------------------------------------

// Fixed capacity: the largest product the callers build is below 3800 bits.
class Big {
 public:
  static constexpr int kCap = 140;

  Big() = default;
  explicit Big(uint64_t v) { Set(v); }
  // Copies only the limbs in use: most numbers are far below the capacity.
  Big(const Big& o) : n_(o.n_) { memcpy(d_, o.d_, static_cast<size_t>(n_) * sizeof(uint32_t)); }
  Big& operator=(const Big& o) {
    n_ = o.n_;
    memcpy(d_, o.d_, static_cast<size_t>(n_) * sizeof(uint32_t));
    return *this;
  }

  void Set(uint64_t v) {
    n_ = 0;
    while (v) {
      d_[n_++] = static_cast<uint32_t>(v);
      v >>= 32;
    }
  }
  bool IsZero() const { return n_ == 0; }
  int Limbs() const { return n_; }
  uint32_t Top() const { return n_ ? d_[n_ - 1] : 0; }

  void MulSmall(uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < n_; ++i) {
      uint64_t p = static_cast<uint64_t>(d_[i]) * m + carry;
      d_[i] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry) d_[n_++] = static_cast<uint32_t>(carry);
  }
  void AddSmall(uint32_t a) {
    uint64_t carry = a;
    for (int i = 0; i < n_ && carry; ++i) {
      uint64_t s = static_cast<uint64_t>(d_[i]) + carry;
      d_[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    if (carry) d_[n_++] = static_cast<uint32_t>(carry);
  }
  void MulPow5(int k) {
    static constexpr uint32_t kP5_13 = 1220703125u;  // 5^13
    static constexpr uint32_t kSmall[13] = {1,     5,      25,      125,     625,      3125,     15625,
                                            78125, 390625, 1953125, 9765625, 48828125, 244140625};
    while (k >= 13) {
      MulSmall(kP5_13);
      k -= 13;
    }
    if (k) MulSmall(kSmall[k]);
  }
  void MulPow10(int k) {
    MulPow5(k);
    Shl(k);
  }
  void Shl(int bits) {
    if (!n_ || !bits) return;
    int limbs = bits / 32, b = bits % 32;
    if (b) {
      uint32_t carry = 0;
      for (int i = 0; i < n_; ++i) {
        uint32_t v = d_[i];
        d_[i] = (v << b) | carry;
        carry = v >> (32 - b);
      }
      if (carry) d_[n_++] = carry;
    }
    if (limbs) {
      memmove(d_ + limbs, d_, static_cast<size_t>(n_) * sizeof(uint32_t));
      memset(d_, 0, static_cast<size_t>(limbs) * sizeof(uint32_t));
      n_ += limbs;
    }
  }
  void Add(const Big& b) {
    uint64_t carry = 0;
    int m = std::max(n_, b.n_);
    for (int i = 0; i < m; ++i) {
      uint64_t s = carry + (i < n_ ? d_[i] : 0) + (i < b.n_ ? b.d_[i] : 0);
      d_[i] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    n_ = m;
    if (carry) d_[n_++] = static_cast<uint32_t>(carry);
  }
  // this -= b; requires this >= b.
  void Sub(const Big& b) {
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      int64_t s = static_cast<int64_t>(d_[i]) - (i < b.n_ ? b.d_[i] : 0) - borrow;
      borrow = s < 0;
      d_[i] = static_cast<uint32_t>(s + (borrow << 32));
    }
    Trim();
  }
  // this -= q * b; requires the result to be non-negative.
  void SubMul(const Big& b, uint32_t q) {
    uint64_t carry = 0;
    int64_t borrow = 0;
    for (int i = 0; i < n_; ++i) {
      uint64_t p = (i < b.n_ ? static_cast<uint64_t>(b.d_[i]) * q : 0) + carry;
      carry = p >> 32;
      int64_t s = static_cast<int64_t>(d_[i]) - static_cast<uint32_t>(p) - borrow;
      borrow = s < 0;
      d_[i] = static_cast<uint32_t>(s + (borrow << 32));
    }
    Trim();
  }
  static int Cmp(const Big& a, const Big& b) {
    if (a.n_ != b.n_) return a.n_ < b.n_ ? -1 : 1;
    for (int i = a.n_ - 1; i >= 0; --i)
      if (a.d_[i] != b.d_[i]) return a.d_[i] < b.d_[i] ? -1 : 1;
    return 0;
  }
  // Sign of a + b - c.
  static int CmpSum(const Big& a, const Big& b, const Big& c) {
    // Sizes alone often decide.
    int n = std::max(a.n_, b.n_);
    if (n + 1 < c.n_) return -1;
    if (n > c.n_) return 1;
    Big t = a;
    t.Add(b);
    return Cmp(t, c);
  }
  // Returns floor(this / s) and leaves the remainder; the quotient must be
  // below 2^32 and s normalised (top limb >= 2^28) so the estimate is off by
  // at most a little.
  uint32_t DivRem(const Big& s) {
    if (Cmp(*this, s) < 0) return 0;
    int sn = s.n_;
    uint64_t top = d_[sn - 1];
    if (n_ > sn) top |= static_cast<uint64_t>(d_[sn]) << 32;
    uint32_t q = static_cast<uint32_t>(top / (static_cast<uint64_t>(s.d_[sn - 1]) + 1));
    if (q) SubMul(s, q);
    while (Cmp(*this, s) >= 0) {
      Sub(s);
      ++q;
    }
    return q;
  }

 private:
  void Trim() {
    while (n_ && !d_[n_ - 1]) --n_;
  }
  int n_ = 0;
  uint32_t d_[kCap];
};

// ---- doubles as bits ----------------------------------------------------

constexpr uint64_t kFracMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kInfBits = uint64_t{0x7ff} << 52;

inline uint64_t Bits(double d) {
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}
inline double FromBits(uint64_t b) {
  double d;
  memcpy(&d, &b, sizeof d);
  return d;
}

// value = m * 2^e; works for infinity's bits too (2^1024).
inline void Decode(uint64_t bits, uint64_t* m, int* e) {
  int ex = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t frac = bits & kFracMask;
  if (ex == 0) {
    *m = frac;
    *e = -1074;
  } else {
    *m = frac | (uint64_t{1} << 52);
    *e = ex - 1075;
  }
}

// ---- text to double -----------------------------------------------------

const uint64_t kPow5[][2] = {
#include "runtime/rtdtoa_pow5.inc"
};
constexpr int kPow5Min = -342, kPow5Max = 308;

const double kExact10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Eisel-Lemire: bits of the double nearest to w * 10^q (w != 0). *sure is
// false when the 128-bit product cannot decide; the bits are then still
// within one unit of the answer.
uint64_t Lemire(uint64_t w, int64_t q, bool* sure) {
  *sure = true;
  if (q < kPow5Min) return 0;
  if (q > kPow5Max) return kInfBits;
  int lz = __builtin_clzll(w);
  w <<= lz;
  const uint64_t* t = kPow5[q - kPow5Min];
  unsigned __int128 first = static_cast<unsigned __int128>(w) * t[0];
  uint64_t upper = static_cast<uint64_t>(first >> 64), lower = static_cast<uint64_t>(first);
  if ((upper & 0x1ff) == 0x1ff) {
    unsigned __int128 second = static_cast<unsigned __int128>(w) * t[1];
    uint64_t shi = static_cast<uint64_t>(second >> 64);
    lower += shi;
    if (shi > lower) ++upper;
  }
  if (lower == ~uint64_t{0} && (q < -27 || q > 55)) *sure = false;
  int upperbit = static_cast<int>(upper >> 63);
  uint64_t mant = upper >> (upperbit + 9);
  int power2 = static_cast<int>((((152170 + 65536) * q) >> 16) + 63) + upperbit - lz + 1023;
  if (power2 <= 0) {
    if (-power2 + 1 >= 64) return 0;
    mant >>= -power2 + 1;
    mant += mant & 1;
    mant >>= 1;
    return mant;  // a carry into bit 52 makes it the smallest normal
  }
  if (lower <= 1 && q >= -4 && q <= 23 && (mant & 3) == 1) {
    if ((mant << (upperbit + 9)) == upper) mant &= ~uint64_t{1};
  }
  mant += mant & 1;
  mant >>= 1;
  if (mant >= (uint64_t{2} << 52)) {
    mant = uint64_t{1} << 52;
    ++power2;
  }
  if (power2 >= 0x7ff) return kInfBits;
  return (mant & kFracMask) | (static_cast<uint64_t>(power2) << 52);
}

constexpr int kMaxDigits = 800;

// The significant digits of the input, without the point.
struct Digits {
  const char* first;  // first significant digit
  const char* last;   // one past the last digit character of the mantissa
  int64_t count;      // significant digits, leading zeros excluded
};

// Sign of D * 10^E - H * 2^F.
int CompareExact(const Big& D, int E, uint64_t H, int F) {
  Big L = D, R(H);
  if (E >= 0) L.MulPow5(E);
  else R.MulPow5(-E);
  int shift = F - E;
  if (shift > 0) R.Shl(shift);
  else L.Shl(-shift);
  return Big::Cmp(L, R);
}

// Settles the candidate against the exact decimal value.
uint64_t SlowPath(const Digits& dg, int64_t exp10, uint64_t bits) {
  Big D;
  int64_t used = 0;
  bool sticky = false;
  for (const char* p = dg.first; p < dg.last; ++p) {
    if (*p == '.') continue;
    if (used < kMaxDigits) {
      D.MulSmall(10);
      D.AddSmall(static_cast<uint32_t>(*p - '0'));
      ++used;
    } else if (*p != '0') {
      sticky = true;
      break;
    }
  }
  // value = D * 10^E, with E counted from the digits kept.
  int64_t E64 = exp10 + (dg.count - used);
  if (sticky) {
    D.MulSmall(10);
    D.AddSmall(1);
    --E64;
  }
  int E = static_cast<int>(E64);
  for (int guard = 0; guard < 64; ++guard) {
    uint64_t m;
    int e;
    Decode(bits, &m, &e);
    if (bits != kInfBits) {
      int c = CompareExact(D, E, 2 * m + 1, e - 1);
      if (c > 0) {
        ++bits;
        continue;
      }
      if (c == 0) {
        if (m & 1) ++bits;
        break;
      }
    }
    if (bits != 0) {
      bool binade = (bits & kFracMask) == 0 && (bits >> 52) > 1;
      int c = binade ? CompareExact(D, E, 4 * m - 1, e - 2) : CompareExact(D, E, 2 * m - 1, e - 1);
      if (c < 0) {
        --bits;
        continue;
      }
      if (c == 0) {
        if (m & 1) --bits;
        break;
      }
    }
    break;
  }
  return bits;
}

inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- double to digits ---------------------------------------------------

thread_local std::string g_digits;

// Smallest k with 10^k > value (value = m * 2^e > 0), never too large.
int EstimateK(uint64_t m, int e) {
  int bitlen = 64 - __builtin_clzll(m);
  double l = (bitlen - 1 + e) * 0.30102999566398114;
  return static_cast<int>(std::ceil(l - 1e-10));
}

// Shifts all so the divisor's top limb is at least 2^28.
void Normalise(Big& s, Big* others[], int nothers) {
  int sh = 0;
  uint32_t top = s.Top();
  while (top < (1u << 28)) {
    top <<= 1;
    ++sh;
  }
  if (!sh) return;
  s.Shl(sh);
  for (int i = 0; i < nothers; ++i) others[i]->Shl(sh);
}

// Shortest digits of m * 2^e (m != 0) into g_digits; returns decpt.
int Shortest(uint64_t m, int e) {
  bool even = (m & 1) == 0;
  bool closer_below = m == (uint64_t{1} << 52) && e > -1074;
  int cb = closer_below ? 1 : 0;
  int k = EstimateK(m, e);
  // r/s = value / 10^k; mp and mm are the distances to the halfway points
  // above and below on the same scale (all doubled so they are integers).
  // Each is 2^a * 5^b; the common power of two is dropped before building.
  int up = k < 0 ? -k : 0, down = k >= 0 ? k : 0;
  int a_r = e + 1 + cb + up, a_s = 1 + cb + down, a_m = e + up, a_p = a_m + cb;
  int t = std::min(a_m, a_s);
  Big r(m), s(1), mp(1), mm(1);
  r.MulPow5(up);
  r.Shl(a_r - t);
  s.MulPow5(down);
  s.Shl(a_s - t);
  mm.MulPow5(up);
  mm.Shl(a_m - t);
  mp = mm;
  mp.Shl(a_p - a_m);
  for (;;) {
    int c = Big::CmpSum(r, mp, s);
    if (c > 0 || (c == 0 && even)) {
      s.MulSmall(10);
      ++k;
    } else {
      break;
    }
  }
  // The two margins are equal except below a power of two: share one.
  Big& low = closer_below ? mm : mp;
  Big* others[] = {&r, &mp, &mm};
  Normalise(s, others, closer_below ? 3 : 2);
  g_digits.clear();
  for (;;) {
    r.MulSmall(10);
    mp.MulSmall(10);
    if (closer_below) mm.MulSmall(10);
    uint32_t d = r.DivRem(s);
    int lo = Big::Cmp(r, low);
    int hi = Big::CmpSum(r, mp, s);
    bool low_ok = even ? lo <= 0 : lo < 0;
    bool high_ok = even ? hi >= 0 : hi > 0;
    if (!low_ok && !high_ok) {
      g_digits.push_back(static_cast<char>('0' + d));
      continue;
    }
    if (low_ok && high_ok) {
      // Both d and d + 1 read back: take the nearer, ties to even.
      Big twice = r;
      twice.Shl(1);
      int c = Big::Cmp(twice, s);
      if (c > 0 || (c == 0 && (d & 1))) ++d;
    } else if (high_ok) {
      ++d;
    }
    g_digits.push_back(static_cast<char>('0' + d));
    break;
  }
  return k;
}

// Correctly rounded digits of m * 2^e (m != 0): `sig` significant digits
// when fixed_point is false, else digits up to `places` after the point.
int Fixed(uint64_t m, int e, bool fixed_point, int count) {
  int k = EstimateK(m, e);
  // r/s = value / 10^k, without their common power of two.
  int up = k < 0 ? -k : 0, down = k >= 0 ? k : 0;
  int a_r = e + up, a_s = down;
  int t = std::min(a_r, a_s);
  Big r(m), s(1);
  r.MulPow5(up);
  r.Shl(a_r - t);
  s.MulPow5(down);
  s.Shl(a_s - t);
  while (Big::Cmp(r, s) >= 0) {
    s.MulSmall(10);
    ++k;
  }
  // value = r/s * 10^k with r/s in [0.1, 1).
  int64_t ilim = fixed_point ? static_cast<int64_t>(k) + count : std::max(count, 1);
  ilim = std::min<int64_t>(ilim, 1100);  // past that every digit is zero
  g_digits.clear();
  if (ilim < 0) return -count;
  Big* others[] = {&r};
  Normalise(s, others, 1);
  if (ilim == 0) {
    Big twice = r;
    twice.Shl(1);
    if (Big::Cmp(twice, s) > 0) {
      g_digits = "1";
      return k + 1;
    }
    return -count;
  }
  for (int64_t i = 0; i < ilim; ++i) {
    r.MulSmall(10);
    g_digits.push_back(static_cast<char>('0' + r.DivRem(s)));
    if (r.IsZero()) break;
  }
  if (!r.IsZero()) {
    Big twice = r;
    twice.Shl(1);
    int c = Big::Cmp(twice, s);
    if (c > 0 || (c == 0 && ((g_digits.back() - '0') & 1))) {
      size_t i = g_digits.size();
      while (i > 0 && g_digits[i - 1] == '9') --i;
      if (i == 0) {
        g_digits = "1";
        return k + 1;
      }
      g_digits.resize(i);
      ++g_digits[i - 1];
    }
  }
  while (g_digits.size() > 1 && g_digits.back() == '0') g_digits.pop_back();
  return k;
}

}  // namespace

double PR_TextToDouble(const char* text, char** end) {
  const char* s = text;
  while (IsSpace(*s)) ++s;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  const char* start_digits = s;
  while (*s == '0') ++s;
  Digits dg{s, s, 0};
  uint64_t w = 0;
  int64_t frac_digits = 0;  // minus the digits read after the point
  bool any = s > start_digits;
  for (; IsDigit(*s); ++s) {
    if (dg.count < 19) w = w * 10 + static_cast<uint64_t>(*s - '0');
    ++dg.count;
  }
  if (*s == '.') {
    ++s;
    if (dg.count == 0) {
      // Leading zeros after the point only move the point.
      while (*s == '0') {
        ++s;
        --frac_digits;
        any = true;
      }
      dg.first = s;
    }
    for (; IsDigit(*s); ++s) {
      if (dg.count < 19) w = w * 10 + static_cast<uint64_t>(*s - '0');
      ++dg.count;
      --frac_digits;
    }
  }
  dg.last = s;
  any = any || dg.count > 0;
  if (!any) {
    if (end) *end = const_cast<char*>(text);
    return 0.0;
  }
  int64_t exp = 0;
  if (*s == 'e' || *s == 'E') {
    const char* e = s + 1;
    bool eneg = false;
    if (*e == '+' || *e == '-') eneg = *e++ == '-';
    if (IsDigit(*e)) {
      for (; IsDigit(*e); ++e)
        if (exp < 100000000) exp = exp * 10 + (*e - '0');
      exp = eneg ? -exp : exp;
      s = e;
    }
  }
  if (end) *end = const_cast<char*>(s);
  int64_t exp10 = exp + frac_digits;  // value = DIGITS * 10^exp10
  if (dg.count == 0) return neg ? -0.0 : 0.0;

  uint64_t bits;
  if (dg.count <= 19) {
    if (w <= (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22 + 15) {
      double v = static_cast<double>(w);
      if (exp10 < 0) {
        v /= kExact10[-exp10];
        return neg ? -v : v;
      }
      if (exp10 <= 22) {
        v *= kExact10[exp10];
        return neg ? -v : v;
      }
      // Move what fits into the mantissa first while it stays exact.
      double lead = v * kExact10[exp10 - 22];
      if (lead < 9007199254740992.0) {
        v = lead * 1e22;
        return neg ? -v : v;
      }
    }
    bool sure;
    bits = Lemire(w, exp10, &sure);
    if (!sure) bits = SlowPath(dg, exp10, bits);
  } else {
    int64_t q = exp10 + (dg.count - 19);
    bool sure1, sure2;
    bits = Lemire(w, q, &sure1);
    uint64_t bits2 = Lemire(w + 1, q, &sure2);
    if (!sure1 || !sure2 || bits != bits2) {
      int64_t pos = q + 19;  // value < 10^pos
      if (pos > 311) bits = kInfBits;
      else if (pos < -325) bits = 0;
      else bits = SlowPath(dg, exp10, bits);
    }
  }
  if (bits == kInfBits || bits == 0) errno = ERANGE;
  double v = FromBits(bits);
  return neg ? -v : v;
}

char* PR_DoubleToDigits(double d, int mode, int ndigits, int* decpt, int* sign, char** end) {
  uint64_t bits = Bits(d);
  *sign = static_cast<int>(bits >> 63);
  bits &= ~(uint64_t{1} << 63);
  if ((bits >> 52) == 0x7ff) {
    *decpt = 9999;
    g_digits = (bits & kFracMask) ? "NaN" : "Infinity";
  } else if (bits == 0) {
    *decpt = 1;
    g_digits = "0";
  } else {
    if (mode < 0 || mode > 9) mode = 0;
    if (mode >= 6) mode -= 4;
    uint64_t m;
    int e;
    Decode(bits, &m, &e);
    if (mode <= 1 && e <= 0 && e > -53 && (m & ((uint64_t{1} << -e) - 1)) == 0) {
      // An integer below 2^53: its neighbours are at most 1 away, so its own
      // digits (less trailing zeros) are the shortest form.
      uint64_t v = m >> -e;
      char tmp[24];
      int len = 0;
      while (v) {
        tmp[len++] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      *decpt = len;
      int lo = 0;
      while (tmp[lo] == '0') ++lo;
      g_digits.clear();
      for (int i = len - 1; i >= lo; --i) g_digits.push_back(tmp[i]);
    } else if (mode <= 1) {
      *decpt = Shortest(m, e);
    } else if (mode == 2 || mode == 3) {
      *decpt = Fixed(m, e, mode == 3, ndigits);
    } else {
      int k = Shortest(m, e);
      int64_t len = static_cast<int64_t>(g_digits.size());
      bool fits = mode == 4 ? len <= std::max(ndigits, 1) : len - k <= ndigits;
      *decpt = fits ? k : Fixed(m, e, mode == 5, ndigits);
    }
  }
  char* p = g_digits.data();
  if (end) *end = p + g_digits.size();
  return p;
}

char* PR_DoubleToText(char* buf, size_t size, int ndigits, double d) {
  if (!buf || size == 0) return nullptr;
  int decpt, sign;
  char* dend;
  const char* digits = PR_DoubleToDigits(d, 1, ndigits, &decpt, &sign, &dend);
  int k = static_cast<int>(dend - digits);
  std::string out;
  if (sign && !(d == 0) && !std::isnan(d)) out.push_back('-');
  if (decpt == 9999) {
    out += digits;
  } else if (decpt > ndigits + 1 || decpt < 1 - ndigits || decpt < -5) {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<size_t>(k - 1));
    }
    out.push_back('e');
    int x = decpt - 1;
    out.push_back(x < 0 ? '-' : '+');
    out += std::to_string(x < 0 ? -x : x);
  } else if (decpt <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-decpt), '0');
    out.append(digits, static_cast<size_t>(k));
  } else {
    if (k <= decpt) {
      out.append(digits, static_cast<size_t>(k));
      out.append(static_cast<size_t>(decpt - k), '0');
    } else {
      out.append(digits, static_cast<size_t>(decpt));
      out.push_back('.');
      out.append(digits + decpt, static_cast<size_t>(k - decpt));
    }
  }
  bool fits = out.size() < size;
  size_t n = fits ? out.size() : size - 1;
  memcpy(buf, out.data(), n);
  buf[n] = 0;
  return fits ? buf : nullptr;
}
