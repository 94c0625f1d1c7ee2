// Big numbers: byte conversions, division identities on random operands,
// inverses, the two exponentiations against a plain square-and-multiply,
// CRT against the direct power, and the prime search.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "security/token/seccpu.h"
#include "security/token/secerr.h"
#include "security/token/secmpi.h"
#include "testhex.h"

using sectest::Hex;
using sectest::ToHex;

namespace {

// Yields the shortest hex form, so equal strings mean equal values. The spare byte gives zero,
// which comes out as "00", room whatever its byte length is reported as.
std::string BytesOf(const SecMpi* n) {
  std::vector<uint8_t> out(SMPI_ByteLength(n) + 1);
  uint32_t len = 0;
  EXPECT_EQ(SMPI_ToBytes(n, uint32_t(out.size()), &len, out.data()), SMPI_OK);
  return ToHex(out.data(), len);
}

// Takes big-endian hex, and leading zeros do not count towards the value. A failed ASSERT here
// leaves the helper, not the calling test.
void Set(SecMpi* n, const std::string& hex) {
  auto b = Hex(hex);
  ASSERT_EQ(SMPI_FromBytes(b.data(), uint32_t(b.size()), n), SMPI_OK);
}

// The leading bytes may come out zero, so the value can be shorter than asked for. Tests that need
// an exact size set the top bit afterwards.
void Random(SecMpi* n, std::mt19937& rng, size_t bytes) {
  std::vector<uint8_t> b(bytes);
  for (auto& c : b) c = uint8_t(rng());
  ASSERT_EQ(SMPI_FromBytes(b.data(), uint32_t(b.size()), n), SMPI_OK);
}

// Square-and-multiply through ModMul, as an independent reference.
void SlowPow(const SecMpi* b, const SecMpi* e, const SecMpi* m, SecMpi* r) {
  SecMpiVar acc;
  SMPI_SetWord(1, acc);
  // Reducing the starting 1 keeps the answer right for a modulus of 1, where even a zero exponent
  // gives 0.
  SMPI_Mod(acc, m, acc);
  // Walks from the top bit of e down to bit 0. For e = 5, binary 101, acc goes from 1 to b, then
  // b^2, then b^4 * b = b^5.
  for (uint32_t i = SMPI_BitLength(e); i-- > 0;) {
    SMPI_ModMul(acc, acc, m, acc);
    if (SMPI_TestBit(e, i)) SMPI_ModMul(acc, b, m, acc);
  }
  // The result is written last, so r may be the same number as b, e or m.
  SMPI_Copy(acc, r);
}

TEST(Mpi, ByteForms) {
  SecMpiVar n;
  Set(n, "000001");
  // Leading zero bytes must not leave zero words at the top.
  EXPECT_EQ(n.v.used, 1u);
  EXPECT_EQ(BytesOf(n), "01");
  SMPI_SetWord(0, n);
  EXPECT_EQ(BytesOf(n), "00");

  uint8_t out[8];
  uint32_t len = 0;
  // The integer form is signed, as in DER. 0x80 has its top bit set and needs a 00 in front to
  // stay positive; 0x7f does not.
  SMPI_SetWord(0x80, n);
  ASSERT_EQ(SMPI_ToIntegerBytes(n, sizeof out, &len, out), SMPI_OK);
  EXPECT_EQ(ToHex(out, len), "0080");
  SMPI_SetWord(0x7f, n);
  ASSERT_EQ(SMPI_ToIntegerBytes(n, sizeof out, &len, out), SMPI_OK);
  EXPECT_EQ(ToHex(out, len), "7f");

  Set(n, "0102030405");
  ASSERT_EQ(SMPI_ToBytesFixed(n, 8, sizeof out, &len, out), SMPI_OK);
  EXPECT_EQ(ToHex(out, len), "0000000102030405");
  // The value takes five bytes. A width of 4 fails as too narrow even though the buffer has room,
  // while a buffer of 4 in the next call fails as too small; the two errors are distinct.
  EXPECT_EQ(SMPI_ToBytesFixed(n, 4, sizeof out, &len, out), SMPI_WIDTH_SMALL);
  EXPECT_EQ(SMPI_ToBytes(n, 4, &len, out), SMPI_OUTPUT_SMALL);
  // The top byte 01 gives one bit and the four bytes below it 32.
  EXPECT_EQ(SMPI_BitLength(n), 33u);

  SecMpi empty;
  SMPI_Init(&empty);
  EXPECT_EQ(SMPI_BitLength(&empty), 0u);
}

TEST(Mpi, ArithmeticIdentities) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    SecMpiVar a, b, q, r, back, sum, diff;
    // Up to 90 bytes against up to 60, so now and then the dividend is the smaller one and the
    // quotient is zero.
    Random(a, rng, 1 + rng() % 90);
    Random(b, rng, 1 + rng() % 60);
    if (SMPI_IsZero(b)) continue;
    ASSERT_EQ(SMPI_DivRem(a, b, q, r), SMPI_OK);
    // Together with q * b + r = a, a remainder below b fixes quotient and remainder completely, so
    // no reference division is needed.
    EXPECT_LT(SMPI_Compare(r, b), 0);
    SMPI_Mul(q, b, back);
    SMPI_Add(back, r, back);
    ASSERT_EQ(SMPI_Compare(back, a), 0) << round;
    SMPI_Add(a, b, sum);
    ASSERT_EQ(SMPI_Sub(sum, b, diff), SMPI_OK);
    EXPECT_EQ(SMPI_Compare(diff, a), 0);
    // Output aliasing an input.
    SMPI_Copy(a, back);
    SMPI_Mul(back, back, back);
    SMPI_Mul(a, a, sum);
    EXPECT_EQ(SMPI_Compare(back, sum), 0);
  }
  SecMpiVar small, big, out, zero;
  SMPI_SetWord(5, small);
  SMPI_SetWord(9, big);
  SMPI_SetWord(0, zero);
  // Numbers have no sign: 5 - 9 is reported as an error, not wrapped.
  EXPECT_EQ(SMPI_Sub(small, big, out), SMPI_NEGATIVE);
  EXPECT_EQ(SMPI_DivRem(big, zero, out, nullptr), SMPI_BAD_MODULUS);
  uint32_t rem = 0;
  Set(big, "0123456789abcdef0123");
  // The one-word remainder must agree with the general division by the same 97 below.
  ASSERT_EQ(SMPI_ModWord(big, 97, &rem), SMPI_OK);
  SecMpiVar w, r2;
  SMPI_SetWord(97, w);
  SMPI_Mod(big, w, r2);
  EXPECT_EQ(r2.v.words[0], rem);
}

TEST(Mpi, Inverses) {
  // 3 * 5 = 15 = 2 * 7 + 1 and 3 * 27 = 81 = 2 * 40 + 1. An operand equal to its modulus is
  // refused as not reduced, before the question of an inverse comes up, while 0 is reduced but has
  // none.
  struct {
    uint32_t a, n;
    int rc;
    uint32_t inv;
  } cases[] = {
      {3, 7, SMPI_OK, 5},   {2, 4, SMPI_NO_INVERSE, 0}, {7, 7, SMPI_NOT_REDUCED, 0},
      {3, 40, SMPI_OK, 27}, {0, 9, SMPI_NO_INVERSE, 0}, {6, 9, SMPI_NO_INVERSE, 0},
  };
  for (auto& c : cases) {
    SecMpiVar a, n, r;
    SMPI_SetWord(c.a, a);
    SMPI_SetWord(c.n, n);
    EXPECT_EQ(SMPI_ModInverse(a, n, r), c.rc) << c.a << " mod " << c.n;
    if (c.rc == SMPI_OK) {
      EXPECT_EQ(r.v.words[0], c.inv);
    }
  }
  // Large odd and even moduli: a * inverse = 1.
  std::mt19937 rng(11);
  for (int round = 0; round < 40; round++) {
    SecMpiVar a, n, r, check;
    Random(n, rng, 64);
    // Odd and even moduli take turns, twenty rounds each.
    if (round % 2) SMPI_SetBit(n, 0);
    else SMPI_ClearBit(n, 0);
    Random(a, rng, 63);
    int rc = SMPI_ModInverse(a, n, r);
    // With an even modulus an even operand has no inverse, so such rounds are expected and
    // skipped.
    if (rc == SMPI_NO_INVERSE) continue;
    ASSERT_EQ(rc, SMPI_OK);
    SMPI_ModMul(a, r, n, check);
    EXPECT_EQ(BytesOf(check), "01") << round;
  }
}

// Odd moduli from one word to past 2048 bits, of random and all-one bits:
// random, 1 and n - 1 have inverses that multiply back to 1; a shared factor
// of 3 or 5 has none.
TEST(Mpi, InversesOverOddModuliOfEverySize) {
  std::mt19937 rng(23);
  // 8 and 9, and 64 and 65, lie on either side of a multiple of eight bytes.
  for (size_t bytes : {1, 3, 8, 9, 31, 64, 65, 128, 200, 257}) {
    for (int kind = 0; kind < 2; kind++) {
      SecMpiVar n, one;
      SMPI_SetWord(1, one);
      if (kind == 0) {
        Random(n, rng, bytes);
        SMPI_SetBit(n, 0);
        // The top bit holds the modulus to its full size and the low bit, set above, makes it odd:
        // for 3 bytes these are bits 23 and 0.
        SMPI_SetBit(n, uint32_t(bytes * 8 - 1));
      } else {
        Set(n, std::string(bytes * 2, 'f'));
      }
      if (SMPI_Compare(n, one) == 0) continue;
      for (int pick = 0; pick < 6; pick++) {
        SecMpiVar a, r, check, g;
        if (pick == 0) SMPI_SetWord(1, a);
        // n - 1 is its own inverse, since (n - 1)^2 = n(n - 2) + 1.
        if (pick == 1) SMPI_Sub(n, one, a);
        if (pick >= 2) {
          Random(a, rng, bytes);
          SMPI_Mod(a, n, a);
        }
        // The gcd settles beforehand which answer is right: 1 calls for an inverse, anything else
        // for a refusal. An operand of zero lands in the second group, as its gcd with n is n.
        SMPI_Gcd(a, n, g);
        int rc = SMPI_ModInverse(a, n, r);
        if (SMPI_Compare(g, one) != 0) {
          EXPECT_EQ(rc, SMPI_NO_INVERSE) << bytes << " kind " << kind << " pick " << pick;
          continue;
        }
        ASSERT_EQ(rc, SMPI_OK) << bytes << " kind " << kind << " pick " << pick;
        EXPECT_LT(SMPI_Compare(r, n), 0);
        SMPI_ModMul(a, r, n, check);
        EXPECT_EQ(BytesOf(check), "01") << bytes << " kind " << kind << " pick " << pick;
      }
      // A factor shared with n.
      for (uint32_t f : {3u, 5u}) {
        uint32_t rem = 0;
        // The factor must divide n for this check to mean anything. Moduli of all one bits qualify
        // for both, since 2^(8k) - 1 is a multiple of 255 = 3 * 5 * 17.
        SMPI_ModWord(n, f, &rem);
        if (rem != 0) continue;
        SecMpiVar a, r, fw;
        Random(a, rng, bytes);
        SMPI_Mod(a, n, a);
        SMPI_SetWord(f, fw);
        // Since f divides n, the product is still a multiple of f after the reduction.
        SMPI_ModMul(a, fw, n, a);
        if (SMPI_IsZero(a)) continue;
        EXPECT_EQ(SMPI_ModInverse(a, n, r), SMPI_NO_INVERSE) << bytes << " factor " << f;
      }
    }
  }
}

TEST(Mpi, ExponentiationForms) {
  std::mt19937 rng(3);
  SecMpiVar b, e, m, r1, r2, r3;
  SMPI_SetWord(4, m);
  SMPI_SetWord(3, b);
  SMPI_SetWord(5, e);
  // An even modulus is refused by both exponentiations.
  EXPECT_EQ(SMPI_ModExp(b, e, m, r1), SMPI_BAD_MODULUS);
  EXPECT_EQ(SMPI_ModExpSecret(b, e, 1, m, r1), SMPI_BAD_MODULUS);
  SMPI_SetWord(11, m);
  SMPI_SetWord(0, e);
  ASSERT_EQ(SMPI_ModExp(b, e, m, r1), SMPI_OK);
  EXPECT_EQ(BytesOf(r1), "01");
  // A base equal to the modulus is already too large. The caller must reduce it, as the loop below
  // does.
  SMPI_SetWord(11, b);
  EXPECT_EQ(SMPI_ModExp(b, e, m, r1), SMPI_NOT_REDUCED);
  for (size_t modBytes : {4, 20, 64, 129, 256}) {
    for (size_t expBytes : {1, 2, 8, 20, 64}) {
      Random(m, rng, modBytes);
      SMPI_SetBit(m, 0);
      Random(b, rng, modBytes);
      SMPI_Mod(b, m, b);
      Random(e, rng, expBytes);
      ASSERT_EQ(SMPI_ModExp(b, e, m, r1), SMPI_OK);
      ASSERT_EQ(SMPI_ModExpSecret(b, e, 3, m, r2), SMPI_OK);
      SlowPow(b, e, m, r3);
      // Both forms are held against SlowPow rather than against each other, so a mistake they
      // share would still show.
      EXPECT_EQ(BytesOf(r1), BytesOf(r3)) << modBytes << "/" << expBytes;
      EXPECT_EQ(BytesOf(r2), BytesOf(r3)) << modBytes << "/" << expBytes;
    }
  }
}

// Public powers keep R^2 of the last few moduli: moduli seen again, moduli
// that push others out of the cache, ones that differ in one low word
// only, ones with their top bit clear and ones too large to keep all give
// the reference's power, in any order.
TEST(Mpi, PublicPowersAgreeWhateverTheCacheHolds) {
  std::mt19937 rng(11);
  std::vector<SecMpiVar> mods(12);
  const size_t sizes[] = {64, 128, 256, 256, 256, 129, 64, 520, 256, 128, 512, 32};
  for (size_t i = 0; i < mods.size(); ++i) {
    Random(mods[i], rng, sizes[i]);
    SMPI_SetBit(mods[i], 0);
    // Every third modulus has its top bit forced on; the others keep what they drew.
    if (i % 3 == 0) SMPI_SetBit(mods[i], uint32_t(8 * sizes[i] - 1));
  }
  // The same as modulus 2 but for its second word.
  SMPI_Copy(mods[2], mods[3]);
  // A lookup that compared just lengths and high words would take these for modulus 2 and return a
  // wrong power.
  SMPI_SetBit(mods[3], 40);
  SMPI_Copy(mods[2], mods[4]);
  SMPI_SetBit(mods[4], 41);
  SecMpiVar b, e, got, want;
  // 65537 has 17 bits with two of them set, which keeps the slow reference affordable even for the
  // 520-byte modulus.
  SMPI_SetWord(65537, e);
  for (int pass = 0; pass < 3; ++pass)
    for (size_t k = 0; k < mods.size(); ++k) {
      // The middle pass runs backwards, so it starts with the moduli used last, while the forward
      // passes come back to each after the others have been through.
      const SecMpi* m = mods[pass == 1 ? mods.size() - 1 - k : k];
      Random(b, rng, 64);
      SMPI_Mod(b, m, b);
      ASSERT_EQ(SMPI_ModExp(b, e, m, got), SMPI_OK);
      SlowPow(b, e, m, want);
      ASSERT_EQ(BytesOf(got), BytesOf(want)) << pass << "/" << k;
    }
}

// The processor's multiplication path (mulx with two carry chains, where
// there is one) gives the bits of the portable path: moduli of the sizes
// that have their own code and odd ones, moduli of all one bits (every
// carry taken), and bases 0, 1 and n - 1 besides random ones.
TEST(Mpi, ProcessorPathGivesThePortableBits) {
  // Without these instructions there is no second path to compare with the portable one.
  if (!SCPU_HasBmi2Adx()) GTEST_SKIP() << "this processor has no mulx and adx";
  std::mt19937 rng(17);
  for (size_t modBytes : {8, 24, 64, 100, 128, 129, 256, 384, 512}) {
    for (int kind = 0; kind < 2; kind++) {
      SecMpiVar m, e, one;
      if (kind == 0) {
        Random(m, rng, modBytes);
        SMPI_SetBit(m, 0);
        SMPI_SetBit(m, uint32_t(modBytes * 8 - 1));
      } else {
        Set(m, std::string(modBytes * 2, 'f'));
      }
      // Capping the exponent at 48 bytes bounds the time spent on the large moduli.
      Random(e, rng, std::min<size_t>(modBytes, 48));
      SMPI_SetWord(1, one);
      for (int base = 0; base < 5; base++) {
        SecMpiVar b, fast[2], portable[2];
        if (base == 0) SMPI_SetWord(0, b);
        if (base == 1) SMPI_SetWord(1, b);
        if (base == 2) SMPI_Sub(m, one, b);
        if (base >= 3) {
          Random(b, rng, modBytes);
          SMPI_Mod(b, m, b);
        }
        for (bool on : {true, false}) {
          SCPU_SetFastPaths(on);
          // Slot 0 holds the public power and slot 1 the secret one, computed from the same inputs
          // in both turns.
          SecMpiVar* out = on ? fast : portable;
          ASSERT_EQ(SMPI_ModExp(b, e, m, out[0]), SMPI_OK);
          ASSERT_EQ(SMPI_ModExpSecret(b, e, 12, m, out[1]), SMPI_OK);
        }
        // The loop ends with the fast paths off, so they are switched back on for what follows.
        SCPU_SetFastPaths(true);
        for (int i = 0; i < 2; i++)
          EXPECT_EQ(BytesOf(fast[i]), BytesOf(portable[i])) << modBytes << " kind " << kind << " base " << base;
        SecMpiVar slow;
        // Agreement alone would miss an error common to both paths, so the smaller moduli are also
        // checked against the reference, which is too slow for the large ones.
        if (modBytes <= 64) {
          SlowPow(b, e, m, slow);
          EXPECT_EQ(BytesOf(fast[0]), BytesOf(slow)) << modBytes << " kind " << kind << " base " << base;
        }
      }
    }
  }
}

// The joint power is the product of the two powers, on both paths, with
// exponents of different lengths, zero exponents and a zero base; its
// argument checks are those of the single power.
TEST(Mpi, JointPowerIsTheProductOfPowers) {
  std::mt19937 rng(29);
  for (bool fast : {true, false}) {
    SCPU_SetFastPaths(fast);
    for (size_t modBytes : {8, 20, 64, 128, 129, 256}) {
      // Shape 0 is the plain case, 1 gives e2 3 bytes against 20, 2 has a zero e1, 3 a zero b2,
      // and 4 uses exponents 1 and 0, so the result is b1 itself.
      for (int shape = 0; shape < 5; shape++) {
        SecMpiVar m, b1, b2, e1, e2, p1, p2, want, got;
        Random(m, rng, modBytes);
        SMPI_SetBit(m, 0);
        Random(b1, rng, modBytes);
        SMPI_Mod(b1, m, b1);
        Random(b2, rng, modBytes);
        SMPI_Mod(b2, m, b2);
        Random(e1, rng, 20);
        Random(e2, rng, shape == 1 ? 3 : 20);
        if (shape == 2) SMPI_SetWord(0, e1);
        if (shape == 3) SMPI_SetWord(0, b2);
        if (shape == 4) {
          SMPI_SetWord(1, e1);
          SMPI_SetWord(0, e2);
        }
        ASSERT_EQ(SMPI_ModExp(b1, e1, m, p1), SMPI_OK);
        ASSERT_EQ(SMPI_ModExp(b2, e2, m, p2), SMPI_OK);
        SMPI_ModMul(p1, p2, m, want);
        ASSERT_EQ(SMPI_ModExp2(b1, e1, b2, e2, m, got), SMPI_OK);
        EXPECT_EQ(BytesOf(got), BytesOf(want)) << modBytes << " shape " << shape << " fast " << fast;
      }
    }
  }
  // The loop's last turn had the fast paths off.
  SCPU_SetFastPaths(true);
  SecMpiVar m, b, e, r;
  SMPI_SetWord(10, m);
  SMPI_SetWord(3, b);
  SMPI_SetWord(5, e);
  EXPECT_EQ(SMPI_ModExp2(b, e, b, e, m, r), SMPI_BAD_MODULUS);
  SMPI_SetWord(11, m);
  SMPI_SetWord(11, b);
  // The first base, 5, is reduced and the second, 11, is not, so the check has to cover the second
  // pair too.
  EXPECT_EQ(SMPI_ModExp2(e, e, b, e, m, r), SMPI_NOT_REDUCED);
  SMPI_SetWord(0, e);
  // All operands are zero here: an empty power counts as 1 even with a zero base.
  ASSERT_EQ(SMPI_ModExp2(e, e, e, e, m, r), SMPI_OK);
  EXPECT_EQ(BytesOf(r), "01");
}

// 512-bit primes p and q, d = 65537^-1 mod (p-1)(q-1).
TEST(Mpi, CrtMatchesDirectPower) {
  SecMpiVar p, q, e, n, d, phi, pm1, qm1, dP, dQ, qInv, c, direct, crt;
  uint8_t bytes[64];
  std::mt19937 rng(5);
  for (auto& x : bytes) x = uint8_t(rng());
  SMPI_SetWord(65537, e);
  // The size is given in bits, so each prime has 256 and n about 512, which is why c is drawn as
  // 64 bytes and then reduced. Passing e makes the search avoid primes where e divides p - 1;
  // otherwise the inverse of e below would not exist.
  ASSERT_EQ(SMPI_FindPrime(bytes, 256, e, p), SMPI_OK);
  for (auto& x : bytes) x = uint8_t(rng());
  ASSERT_EQ(SMPI_FindPrime(bytes, 256, e, q), SMPI_OK);
  // q must be below p, because ModInverse refuses an operand that is not reduced when qInv is
  // computed.
  if (SMPI_Compare(p, q) < 0) std::swap(p.v, q.v);
  SMPI_Mul(p, q, n);
  SMPI_Copy(p, pm1);
  SMPI_SubWord(pm1, 1);
  SMPI_Copy(q, qm1);
  SMPI_SubWord(qm1, 1);
  SMPI_Mul(pm1, qm1, phi);
  ASSERT_EQ(SMPI_ModInverse(e, phi, d), SMPI_OK);
  // By Fermat's little theorem powers mod p depend on the exponent mod p - 1 alone, so the halves
  // can work with exponents of half the length.
  SMPI_Mod(d, pm1, dP);
  SMPI_Mod(d, qm1, dQ);
  ASSERT_EQ(SMPI_ModInverse(q, p, qInv), SMPI_OK);
  for (int i = 0; i < 5; i++) {
    Random(c, rng, 64);
    SMPI_Mod(c, n, c);
    ASSERT_EQ(SMPI_ModExp(c, d, n, direct), SMPI_OK);
    ASSERT_EQ(SMPI_CrtExp(c, p, q, dP, dQ, qInv, crt), SMPI_OK);
    EXPECT_EQ(BytesOf(crt), BytesOf(direct));
  }
}

// RSA-2048's halves on the vector path (where the processor has it) give
// the portable path's bits: moduli of 993 and 1024 bits and of all one
// bits, bases 0, 1, m - 1 and above both moduli, exponents 0, 1, short and
// of all one bits. The path must be the one taken, and only when on.
TEST(Mpi, VectorCrtPathGivesThePortableBits) {
  if (!SCPU_HasAvx512Ifma()) GTEST_SKIP() << "this processor has no 52-bit vector multiply-add";
  std::mt19937 rng(23);
  // Draws whole bytes and shifts the excess away: 993 bits take 125 bytes, or 1000 bits, shifted
  // right by 7. Setting the top bit then fixes the length, and bit 0 makes the number odd.
  auto oddOfBits = [&](SecMpi* m, uint32_t bits) {
    Random(m, rng, (bits + 7) / 8);
    SMPI_ShiftRightBits(m, uint32_t((bits + 7) / 8 * 8 - bits), m);
    SMPI_SetBit(m, 0);
    SMPI_SetBit(m, bits - 1);
  };
  for (int shape = 0; shape < 4; shape++) {
    SecMpiVar p, q, dP, dQ, qInv, one;
    SMPI_SetWord(1, one);
    if (shape == 0) oddOfBits(p, 1024), oddOfBits(q, 1024);
    if (shape == 1) oddOfBits(p, 993), oddOfBits(q, 1000);
    if (shape == 2) Set(p, std::string(256, 'f')), oddOfBits(q, 1023);
    if (shape == 3) oddOfBits(p, 1024), oddOfBits(q, 997);
    // qInv is merely some value below p, and the moduli need not be prime. The result is then no
    // true RSA power, but both paths must still compute the same formula.
    Random(qInv, rng, 100);
    SMPI_Mod(qInv, p, qInv);
    for (int ex = 0; ex < 4; ex++) {
      if (ex == 0) SMPI_SetWord(0, dP), SMPI_SetWord(1, dQ);
      // The two exponents differ greatly in length, 1024 bits against at most 24, though the
      // halves run as a pair.
      if (ex == 1) Set(dP, std::string(256, 'f')), Random(dQ, rng, 3);
      if (ex >= 2) Random(dP, rng, 128), Random(dQ, rng, 128);
      if (ex >= 2) SMPI_Mod(dP, p, dP), SMPI_Mod(dQ, q, dQ);
      for (int base = 0; base < 5; base++) {
        SecMpiVar c, fast, portable;
        if (base == 0) SMPI_SetWord(0, c);
        if (base == 1) SMPI_SetWord(1, c);
        if (base == 2) SMPI_Sub(p, one, c);
        if (base >= 3) Random(c, rng, 256);
        const uint64_t before = SMPI_VectorPairsRun();
        ASSERT_EQ(SMPI_CrtExp(c, p, q, dP, dQ, qInv, fast), SMPI_OK);
        // Exactly one more pair shows that the vector path really ran. Without this the test could
        // compare the portable path with itself and pass.
        EXPECT_EQ(SMPI_VectorPairsRun(), before + 1);
        SCPU_SetFastPaths(false);
        ASSERT_EQ(SMPI_CrtExp(c, p, q, dP, dQ, qInv, portable), SMPI_OK);
        SCPU_SetFastPaths(true);
        // The count must stand still while the fast paths are off.
        EXPECT_EQ(SMPI_VectorPairsRun(), before + 1);
        EXPECT_EQ(BytesOf(fast), BytesOf(portable)) << "shape " << shape << " exponent " << ex << " base " << base;
      }
    }
  }
  // Primes of other sizes keep the other path.
  SecMpiVar p, q, d, c, r;
  // 992 bits is one below the smallest modulus used above, and one such half is enough to turn the
  // pair away.
  oddOfBits(p, 992), oddOfBits(q, 1024);
  Random(d, rng, 64), Random(c, rng, 64);
  const uint64_t before = SMPI_VectorPairsRun();
  // Reusing d for both exponents and qInv is fine here, since the check is which path ran and not
  // the result.
  ASSERT_EQ(SMPI_CrtExp(c, p, q, d, d, d, r), SMPI_OK);
  EXPECT_EQ(SMPI_VectorPairsRun(), before);
}

TEST(Mpi, PrimeSearch) {
  std::mt19937 rng(9);
  std::vector<uint8_t> bytes(64);
  for (auto& x : bytes) x = uint8_t(rng());
  SecMpiVar e, p, g, pm1;
  SMPI_SetWord(3, e);
  ASSERT_EQ(SMPI_FindPrime(bytes.data(), 512, e, p), SMPI_OK);
  EXPECT_EQ(SMPI_BitLength(p), 512u);
  // With the two highest bits set each prime is at least 3/4 of 2^512, so the product of two is at
  // least 9/16 of 2^1024 and has the full 1024 bits.
  EXPECT_TRUE(SMPI_TestBit(p, 510));
  SMPI_Copy(p, pm1);
  SMPI_SubWord(pm1, 1);
  // Roughly half of all primes have p - 1 divisible by 3; the search must pass over them, or 3
  // would have no inverse mod p - 1.
  SMPI_Gcd(pm1, e, g);
  EXPECT_EQ(BytesOf(g), "01");
  // Starts at the opposite of the expected verdict, so a test that wrote nothing would fail.
  int composite = 1;
  ASSERT_EQ(SMPI_MillerRabin(p, &composite), SMPI_OK);
  EXPECT_EQ(composite, 0);
  // Carmichael number 561 passes no Miller-Rabin test; 2^127 - 1 is prime.
  SecMpiVar n;
  // 561 = 3 * 11 * 17 satisfies Fermat's condition for each base that shares no factor with it, so
  // it goes to the stronger test.
  SMPI_SetWord(561, n);
  ASSERT_EQ(SMPI_MillerRabin(n, &composite), SMPI_OK);
  EXPECT_EQ(composite, 1);
  Set(n, "7fffffffffffffffffffffffffffffff");
  ASSERT_EQ(SMPI_FermatTest(n, &composite), SMPI_OK);
  EXPECT_EQ(composite, 0);
  ASSERT_EQ(SMPI_MillerRabin(n, &composite), SMPI_OK);
  EXPECT_EQ(composite, 0);
}

}  // namespace
