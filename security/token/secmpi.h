// Unsigned big numbers for RSA and DSA: 32-bit words, least significant
// first, with 64-bit products. Exponentiations and inverses modulo odd
// numbers pack word pairs into 64-bit limbs with 128-bit products for speed;
// their results are the same. Conversions to bytes are explicit and
// big-endian. Every buffer that held a number is wiped before it is freed
// or replaced, since most numbers here are key material.
//
// Results go to a separate output number; an output may also be one of the
// inputs (the work happens in scratch space and is moved in at the end).
// Functions return the codes below; they are not the library's last error.
#pragma once

#include <cstdint>

struct SecMpi {
  uint32_t capacity;  // words allocated
  uint32_t used;      // words in use; zero is one word of 0
  uint32_t* words;
};

enum SecMpiResult : int {
  SMPI_OK = 0,
  SMPI_NO_MEMORY = -1,
  SMPI_BAD_ARG = -5,
  SMPI_OUTPUT_SMALL = -6,
  SMPI_TOP_WORD_ZERO = -7,
  SMPI_BAD_MODULUS = -8,  // even or zero modulus, division by zero
  SMPI_NOT_REDUCED = -9,
  SMPI_NEGATIVE = -10,
  SMPI_NO_INVERSE = -12,
  SMPI_WIDTH_SMALL = -13,
};

void SMPI_Init(SecMpi* n);
void SMPI_Clear(SecMpi* n);
int SMPI_Reserve(uint32_t words, SecMpi* n);
int SMPI_Grow(uint32_t words, SecMpi* n);

int SMPI_FromBytes(const uint8_t* bytes, uint32_t len, SecMpi* n);
int SMPI_ToBytes(const SecMpi* n, uint32_t outSize, uint32_t* outLen, uint8_t* out);
int SMPI_ToIntegerBytes(const SecMpi* n, uint32_t outSize, uint32_t* outLen, uint8_t* out);
int SMPI_ToBytesFixed(const SecMpi* n, uint32_t width, uint32_t outSize, uint32_t* outLen, uint8_t* out);

int SMPI_SetWord(uint32_t value, SecMpi* n);
int SMPI_SetPowerOfTwo(uint32_t bit, SecMpi* n);
uint32_t SMPI_ByteLength(const SecMpi* n);
uint32_t SMPI_BitLength(const SecMpi* n);
int SMPI_TestBit(const SecMpi* n, uint32_t bit);
int SMPI_SetBit(SecMpi* n, uint32_t bit);
int SMPI_ClearBit(SecMpi* n, uint32_t bit);
bool SMPI_IsZero(const SecMpi* n);

int SMPI_Copy(const SecMpi* src, SecMpi* dst);
int SMPI_Compare(const SecMpi* a, const SecMpi* b);
int SMPI_Add(const SecMpi* a, const SecMpi* b, SecMpi* r);
int SMPI_AddWord(SecMpi* n, uint32_t w);
int SMPI_Sub(const SecMpi* a, const SecMpi* b, SecMpi* r);
int SMPI_SubWord(SecMpi* n, uint32_t w);
int SMPI_Mul(const SecMpi* a, const SecMpi* b, SecMpi* r);
int SMPI_ShiftLeftWords(const SecMpi* a, uint32_t words, SecMpi* r);
int SMPI_ShiftRightWords(const SecMpi* a, uint32_t words, SecMpi* r);
int SMPI_ShiftLeftBits(const SecMpi* a, uint32_t bits, SecMpi* r);
int SMPI_ShiftRightBits(const SecMpi* a, uint32_t bits, SecMpi* r);

// q or r may be null when not wanted.
int SMPI_DivRem(const SecMpi* a, const SecMpi* b, SecMpi* q, SecMpi* r);
int SMPI_Mod(const SecMpi* a, const SecMpi* n, SecMpi* r);
int SMPI_ModWord(const SecMpi* n, uint32_t w, uint32_t* rem);
int SMPI_ModMul(const SecMpi* a, const SecMpi* b, const SecMpi* n, SecMpi* r);
// a b mod n by Montgomery products, for a public odd n (whose R^2 is kept
// among the public moduli's) and a and b below it: no division.
int SMPI_ModMulPublic(const SecMpi* a, const SecMpi* b, const SecMpi* n, SecMpi* r);
int SMPI_ModSub(const SecMpi* a, const SecMpi* b, const SecMpi* n, SecMpi* r);
int SMPI_Gcd(const SecMpi* a, const SecMpi* b, SecMpi* r);
int SMPI_ModInverse(const SecMpi* a, const SecMpi* n, SecMpi* r);

// Variable time: for public exponents and prime tests.
int SMPI_ModExp(const SecMpi* base, const SecMpi* exp, const SecMpi* mod, SecMpi* r);
// b1^e1 b2^e2 mod n in one pass of squarings, variable time: for public
// exponents (a signature check).
int SMPI_ModExp2(const SecMpi* b1, const SecMpi* e1, const SecMpi* b2, const SecMpi* e2, const SecMpi* mod, SecMpi* r);
// Same result in time and memory accesses that do not depend on the
// exponent's or base's value, only on the modulus's size and expWords, the
// public bound on the exponent's length in words (the larger of it and the
// exponent's own length is read): for secrets.
int SMPI_ModExpSecret(const SecMpi* base, const SecMpi* exp, uint32_t expWords, const SecMpi* mod, SecMpi* r);
// The CRT half-exponentiations, each in the secret form: both at once in
// vector limbs where the processor allows and the primes are 993 to 1024
// bits, else through SMPI_ModExpSecret.
int SMPI_CrtExp(const SecMpi* c, const SecMpi* p, const SecMpi* q, const SecMpi* dP, const SecMpi* dQ,
                const SecMpi* qInv, SecMpi* r);

// How many CRT exponentiations took the vector path so far (for tests).
uint64_t SMPI_VectorPairsRun();

// bytes holds (bits + 15) / 16 * 2 random bytes. Fails with -8129 as the
// library's error (and SMPI_NO_INVERSE here) when the sieve window of 500
// candidates holds no prime.
int SMPI_FindPrime(const uint8_t* bytes, uint32_t bits, const SecMpi* e, SecMpi* prime);
int SMPI_FermatTest(const SecMpi* n, int* composite);
int SMPI_MillerRabin(const SecMpi* n, int* composite);

// Scratch number inside the library: cleared (wiped) when it goes out of
// scope, and usable wherever a SecMpi* is taken.
struct SecMpiVar {
  SecMpi v;
  SecMpiVar() { SMPI_Init(&v); }
  ~SecMpiVar() { SMPI_Clear(&v); }
  SecMpiVar(const SecMpiVar&) = delete;
  SecMpiVar& operator=(const SecMpiVar&) = delete;
  operator SecMpi*() { return &v; }
  operator const SecMpi*() const { return &v; }
};
