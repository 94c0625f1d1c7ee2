// The symmetric ciphers of the security library: DES and triple DES (ECB,
// CBC), RC2 (ECB, CBC), RC4 and RC5-32 (ECB, CBC), and PKCS #5 padding.
//
// Contexts hold key material and are wiped before they are freed.
#pragma once

#include <cstddef>
#include <cstdint>

struct ArenaPool;
struct SecDatum;

// ---- DES ----------------------------------------------------------------
enum SDesMode : int { SDES_ECB = 0, SDES_CBC = 1, SDES_EDE3_ECB = 2, SDES_EDE3_CBC = 3 };

struct SDesContext;
using SDesBlockFn = void (*)(SDesContext* cx, uint8_t* out, const uint8_t* in, size_t len);

struct SDesContext {
  int direction;  // 1 encrypt, 0 decrypt
  uint32_t ks[3][32];
  uint8_t iv[8];
  SDesBlockFn encrypt;
  SDesBlockFn decrypt;
};

// key: 8 bytes for DES, 24 (K1 K2 K3) for triple DES; iv read for CBC modes.
SDesContext* SDES_CreateContext(const uint8_t* key, const uint8_t* iv, int mode, int encrypt);
void SDES_DestroyContext(SDesContext* cx, int freeIt);
// len must be a multiple of 8 (callers check); input may alias output.
int SDES_Encrypt(SDesContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
int SDES_Decrypt(SDesContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);

// PKCS #5 padding to the next multiple of 8 strictly above len.
uint8_t* SCIPH_PadToBlock(ArenaPool* pool, uint8_t* buf, uint32_t len, uint32_t* newLen);

// ---- RC2 ----------------------------------------------------------------
enum SRc2Mode : int { SRC2_ECB = 0, SRC2_CBC = 1 };
struct SRc2Context;
using SRc2BlockFn = void (*)(SRc2Context* cx, uint8_t* out, const uint8_t* in, size_t len);
struct SRc2Context {
  uint16_t k[64];
  uint8_t iv[8];
  SRc2BlockFn encrypt;
  SRc2BlockFn decrypt;
};
SRc2Context* SRC2_CreateContext(const uint8_t* key, uint32_t keyLen, const uint8_t* iv, int mode,
                                uint32_t effectiveBytes);
int SRC2_Encrypt(SRc2Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
int SRC2_Decrypt(SRc2Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
void SRC2_DestroyContext(SRc2Context* cx, int freeIt);

// ---- RC4 ----------------------------------------------------------------
// The permutation's entries are 32-bit words: the same loop over bytes
// measured two thirds slower.
struct SRc4Context {
  int valid;
  uint32_t i, j;
  uint32_t s[256];
};
SRc4Context* SRC4_CreateContext(const uint8_t* key, uint32_t keyLen);
int SRC4_Encrypt(SRc4Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
int SRC4_Decrypt(SRc4Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
void SRC4_DestroyContext(SRc4Context* cx, int freeIt);

// ---- RC5-32 -------------------------------------------------------------
enum SRc5Mode : int { SRC5_ECB = 0, SRC5_CBC = 1 };
struct SRc5Context;
using SRc5BlockFn = void (*)(SRc5Context* cx, uint8_t* out, const uint8_t* in, size_t len);
struct SRc5Context {
  uint32_t rounds;
  uint32_t* table;  // 2 * rounds + 2 words
  uint8_t iv[8];
  SRc5BlockFn encrypt;
  SRc5BlockFn decrypt;
};
SRc5Context* SRC5_CreateContext(const SecDatum* key, uint32_t rounds, uint32_t wordSize, const uint8_t* iv, int mode);
int SRC5_Encrypt(SRc5Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
int SRC5_Decrypt(SRc5Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len);
void SRC5_DestroyContext(SRc5Context* cx, int freeIt);
