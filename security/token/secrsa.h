// The built-in token's low-level key records, RSA (raw operations, PKCS #1
// version 1.5 blocks, the per-mechanism operations, key generation) and the
// PKCS #8 key-info records.
//
// Key records live in their own arena pool; key material is wiped before the
// pool goes. The private operation runs by CRT with blinding, in time that
// does not depend on the key's or the input's value.
#pragma once

#include <cstdint>

#include "security/token/secitem.h"
#include "security/token/secoid.h"

struct SecRandomGenerator;

enum : int { SLOWKEY_RSA = 1, SLOWKEY_DSA = 2 };

struct SecLowRsaPublic {
  SecDatum modulus;
  SecDatum publicExponent;
};
struct SecLowDsaPublic {
  SecDatum prime;
  SecDatum subPrime;
  SecDatum base;
  SecDatum publicValue;
};
struct SecLowPublicKey {
  ArenaPool* pool;
  int keyType;
  union {
    SecLowRsaPublic rsa;
    SecLowDsaPublic dsa;
  } u;
};

struct SecLowRsaPrivate {
  SecDatum modulus;
  SecDatum version;
  SecDatum publicExponent;
  SecDatum privateExponent;
  SecDatum prime1;
  SecDatum prime2;
  SecDatum exponent1;    // d mod (p-1)
  SecDatum exponent2;    // d mod (q-1)
  SecDatum coefficient;  // q^-1 mod p
};
struct SecLowDsaPrivate {
  SecDatum prime;
  SecDatum subPrime;
  SecDatum base;
  SecDatum publicValue;
  SecDatum privateValue;
};
struct SecLowPrivateKey {
  ArenaPool* pool;
  int keyType;
  union {
    SecLowRsaPrivate rsa;
    SecLowDsaPrivate dsa;
  } u;
};

// Wipe every item and free the record's pool; null is ignored.
void SKEY_DestroyLowPrivateKey(SecLowPrivateKey* key);
void SKEY_DestroyLowPublicKey(SecLowPublicKey* key);

// The modulus's byte length (its item less a leading zero byte); 0 for a
// key that is not RSA.
uint32_t SRSA_PublicModulusLength(const SecLowPublicKey* key);
uint32_t SRSA_PrivateModulusLength(const SecLowPrivateKey* key);

// ---- mechanism operations: 0 or -1 ----
int SRSA_Encrypt(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                 uint32_t inLen);
int SRSA_Decrypt(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                 uint32_t inLen);
int SRSA_Sign(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
              uint32_t inLen);
int SRSA_Verify(const SecLowPublicKey* key, const uint8_t* sig, uint32_t sigLen, const uint8_t* data, uint32_t dataLen);
int SRSA_VerifyRecover(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* sig,
                       uint32_t sigLen);
int SRSA_EncryptRaw(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                    uint32_t inLen);
int SRSA_DecryptRaw(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                    uint32_t inLen);
int SRSA_SignRaw(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                 uint32_t inLen);
int SRSA_VerifyRaw(const SecLowPublicKey* key, const uint8_t* sig, uint32_t sigLen, const uint8_t* data,
                   uint32_t dataLen);
int SRSA_VerifyRecoverRaw(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut,
                          const uint8_t* sig, uint32_t sigLen);

// ---- blocks and raw operations ----
enum : int { SRSA_BLOCK_ZERO = 0, SRSA_BLOCK_PRIVATE = 1, SRSA_BLOCK_PUBLIC = 2, SRSA_BLOCK_RAW = 4 };

// A heap block of length bytes: 00, type, padding, 00, data (type 4: the
// data right-aligned in zeroes). Null for data that does not fit or an
// unknown type. The caller wipes and frees it (SDATUM_WipeRelease).
SecDatum* SRSA_FormatBlock(SecDatum* out, uint32_t length, int blockType, const SecDatum* data);

// Whole blocks of the modulus length; the output has room for length bytes.
int SRSA_PublicOp(const SecLowPublicKey* key, uint8_t* out, const uint8_t* in, uint32_t length);
int SRSA_PrivateOp(const SecLowPrivateKey* key, uint8_t* out, const uint8_t* in, uint32_t length);

// rng may be null for the process-wide generator. exponent null: 65537.
SecLowPrivateKey* SRSA_GenerateKeyPair(SecRandomGenerator* rng, int bits, const SecDatum* publicExponent);

// ---- PKCS #8 ----
struct SecPrivateKeyInfo {
  ArenaPool* pool;
  SecDatum version;
  SecAlgorithmIdentifier algorithm;
  SecDatum privateKey;
};
struct SecEncryptedPrivateKeyInfo {
  ArenaPool* pool;
  SecAlgorithmIdentifier algorithm;
  SecDatum encryptedData;
};

void SKEY_FreePrivateKeyInfo(SecPrivateKeyInfo* info, int freeIt);
void SKEY_FreeEncryptedKeyInfo(SecEncryptedPrivateKeyInfo* info, int freeIt);
int SKEY_CopyPrivateKeyInfo(ArenaPool* pool, SecPrivateKeyInfo* dest, const SecPrivateKeyInfo* src);
int SKEY_CopyEncryptedKeyInfo(ArenaPool* pool, SecEncryptedPrivateKeyInfo* dest, const SecEncryptedPrivateKeyInfo* src);

// PrivateKeyInfo DER of a key (heap item, wiped and released by the caller)
// and a key record decoded from one (RSA and DSA).
int SKEY_EncodeLowPrivateKeyInfo(const SecLowPrivateKey* key, SecDatum* out);
SecLowPrivateKey* SKEY_DecodeLowPrivateKeyInfo(const SecDatum* der);
SecLowPrivateKey* SKEY_LowFromPrivateKeyInfo(const SecPrivateKeyInfo* info);
