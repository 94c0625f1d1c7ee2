// DSA with 160-bit subprimes: key pairs from domain parameters and a seed,
// two-step signing (presign with the per-signature secret k, then sign a
// 20-byte digest), verification, and the DER form of signatures.
//
// Keys and parameters are checked whenever they are loaded: p of 256 to 2048
// bits, q of exactly 160 bits, g and y below p, x below q. g^k and k^-1 run
// in time that does not depend on k.
#pragma once

#include <cstdint>

#include "security/token/secitem.h"
#include "security/token/secmpi.h"
#include "security/token/secrsa.h"

constexpr uint32_t SDSA_SIGNATURE_LENGTH = 40, SDSA_SUBPRIME_LENGTH = 20;

struct SecPqgParams {
  ArenaPool* pool;
  SecDatum prime;
  SecDatum subPrime;
  SecDatum base;
};

struct SDsaKeyGen {
  int state;
  SecDatum prime, subPrime, base;  // copies
  SecDatum publicValue, privateValue;
  SecMpi p, q, g;
};

struct SDsaSignContext {
  int state;  // 1 ready, 2 presigned
  SecMpi p, q, g, x;
  SecMpi r, xr, kInv;
};

struct SDsaVerifyContext {
  int state;
  SecMpi p, q, g, y;
};

SDsaKeyGen* SDSA_KeyGenNew(const SecPqgParams* params);
int SDSA_KeyGenFromSeed(SDsaKeyGen* kg, SecLowPublicKey** pub, SecLowPrivateKey** priv, const uint8_t seed[20]);
void SDSA_KeyGenFree(SDsaKeyGen* kg);

SDsaSignContext* SDSA_SignContextNew(const SecLowPrivateKey* key);
int SDSA_Presign(SDsaSignContext* cx, const uint8_t k[20]);
int SDSA_Sign(SDsaSignContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* digest,
              uint32_t digestLen);
void SDSA_SignContextFree(SDsaSignContext* cx, int freeIt);

SDsaVerifyContext* SDSA_VerifyContextNew(const SecLowPublicKey* key);
int SDSA_Verify(SDsaVerifyContext* cx, const uint8_t* sig, uint32_t sigLen, const uint8_t* digest, uint32_t digestLen);
void SDSA_VerifyContextFree(SDsaVerifyContext* cx, int freeIt);

// Heap items (SDATUM_Release with the record).
SecDatum* SDSA_EncodeSignature(SecDatum* out, const SecDatum* raw);
SecDatum* SDSA_DecodeSignature(const SecDatum* der);

void SPQG_Free(SecPqgParams* params);
