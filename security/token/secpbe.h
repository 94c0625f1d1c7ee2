// Password-based encryption: PKCS #5 version 1.5 key derivation (with an
// HMAC extension where one digest is too short), the PKCS #12 derivation,
// and encryption under the algorithm identifiers of the object-identifier
// table whose parameters are SEQUENCE {salt OCTET STRING, iterations INTEGER}.
//
// Password bytes are used as given; callers that need the PKCS #12
// BMPString form prepare it. Derived keys are heap items, wiped when freed.
#pragma once

#include <cstdint>

#include "security/token/pkcs11.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"

// The most iterations a derivation runs: counts come from files and
// messages, and one of 2^32 would hold the program for hours.
inline constexpr uint32_t SPBE_MAX_ITERATIONS = 1000000;

struct SecPbeParams {
  ArenaPool* arena;
  int algorithm;
  SecDatum salt;
  SecDatum iteration;  // DER INTEGER contents
  uint32_t iterationCount;
};

SecAlgorithmIdentifier* SPBE_NewAlgorithmId(int tag, const SecDatum* salt, uint32_t iterations);
SecPbeParams* SPBE_DecodeParams(const SecAlgorithmIdentifier* algid);
void SPBE_FreeParams(SecPbeParams* params);
SecDatum* SPBE_DeriveKey(const SecAlgorithmIdentifier* algid, const SecDatum* password, int zeroFill);
// Null also for algorithms without an IV.
SecDatum* SPBE_DeriveIv(const SecAlgorithmIdentifier* algid, const SecDatum* password, int zeroFill);
SecDatum* SPBE_SaltOf(const SecAlgorithmIdentifier* algid);
int SPBE_IsPbeAlgorithm(const SecAlgorithmIdentifier* algid);
int SPBE_KeyLengthOf(const SecAlgorithmIdentifier* algid);
int SPBE_CipherTagOf(const SecAlgorithmIdentifier* algid);
int SPBE_Pkcs12V2TagFor(int cipherTag, int keyBits);
// fallbackUsed (may be null) is set to 1 when triple-DES data only
// decrypted as single DES under the same key and IV.
SecDatum* SPBE_Crypt(const SecAlgorithmIdentifier* algid, const SecDatum* password, const SecDatum* data, int encrypt,
                     int* fallbackUsed);
int SPBE_AlgorithmIdFromTokenParams(int tag, const CK_PBE_PARAMS* params, ArenaPool* arena,
                                    SecAlgorithmIdentifier* out);

// PBKDF1: the whole digest after iterations applications of the hash.
SecDatum* SPBE_Pbkdf1Md2(const SecDatum* password, const SecDatum* salt, uint32_t iterations);
SecDatum* SPBE_Pbkdf1Md5(const SecDatum* password, const SecDatum* salt, uint32_t iterations);
SecDatum* SPBE_Pbkdf1Sha1(const SecDatum* password, const SecDatum* salt, uint32_t iterations, int zeroFill);

// The PKCS #12 derivation in three steps. Purpose 1 keys, 2 IVs, 3 MACs.
struct SPbePkcs12Derivation;
SPbePkcs12Derivation* SPBE_Pkcs12NewDerivation(int digestTag, uint8_t purpose, const SecDatum* password,
                                               const SecDatum* salt, uint32_t bitsWanted, uint32_t iterations);
SecDatum* SPBE_Pkcs12Derive(SPbePkcs12Derivation* d);
void SPBE_Pkcs12FreeDerivation(SPbePkcs12Derivation* d);

// Frees a heap item, wiping its bytes first.
inline void SPBE_FreeItem(SecDatum* item) {
  if (item) SDATUM_WipeRelease(item, 1);
}
