// Signing and verifying over keys on tokens: hash-then-sign contexts named by
// signature-algorithm tags, PKCS #1 DigestInfo records, and verification
// contexts that open an RSA signature before any data is hashed.
//
// A recovered RSA signature must be a DigestInfo that re-encodes to exactly
// the recovered bytes (NULL parameters, nothing after it). The hash is the
// one the signature names; SVFY_HashTagOf reports it so that callers can
// require the hash their own algorithm tag implies.
#pragma once

#include <cstdint>

#include "security/token/p11wrap.h"
#include "security/token/sechash.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"

struct SecDigestInfo {
  ArenaPool* pool;
  SecAlgorithmIdentifier digestAlgorithm;
  SecDatum digest;
};

SecDigestInfo* SDIG_NewDigestInfo(int hashTag, const uint8_t* digest, uint32_t len);
SecDigestInfo* SDIG_DecodeDigestInfo(const SecDatum* der);
void SDIG_FreeDigestInfo(SecDigestInfo* info);
int SDIG_CopyDigestInfo(ArenaPool* pool, SecDigestInfo* dest, const SecDigestInfo* src);
// 0 when equal.
int SDIG_CompareDigestInfo(const SecDigestInfo* a, const SecDigestInfo* b);
// DER of the record into pool (the heap when null).
int SDIG_EncodeDigestInfo(ArenaPool* pool, SecDatum* out, const SecDigestInfo* info);

struct SecSignContext {
  int signatureTag;
  int hashTag;
  void* hashcx;  // null until begun
  const SecHashObject* hashobj;
  SecPrivateKey* key;
};

SecSignContext* SSIG_NewContext(int signatureTag, SecPrivateKey* key);
int SSIG_Begin(SecSignContext* cx);
int SSIG_Update(SecSignContext* cx, const uint8_t* data, uint32_t len);
// out gets a heap item.
int SSIG_End(SecSignContext* cx, SecDatum* out);
void SSIG_FreeContext(SecSignContext* cx, int freeIt);
int SSIG_SignData(SecDatum* out, const uint8_t* data, uint32_t len, SecPrivateKey* key, int signatureTag);
int SSIG_SignAndEncode(ArenaPool* pool, SecDatum* out, const uint8_t* der, uint32_t len, SecPrivateKey* key,
                       int signatureTag);
int SSIG_SignDigest(SecPrivateKey* key, int hashTag, SecDatum* out, const SecDatum* digest);

struct SecVerifyContext {
  int hashTag;
  int raw;  // 0: RSA, digest taken from the signature; 1: DSA, r || s kept
  uint8_t buffer[40];
  uint32_t bufferLen;
  SecPublicKey* key;  // DSA: a copy without token binding
  void* hashcx;       // null until begun
  const SecHashObject* hashobj;
  void* wincx;
};

SecVerifyContext* SVFY_NewContext(SecPublicKey* key, const SecDatum* sig, int signatureTag, void* wincx);
int SVFY_Begin(SecVerifyContext* cx);
int SVFY_Update(SecVerifyContext* cx, const uint8_t* data, uint32_t len);
int SVFY_End(SecVerifyContext* cx);
void SVFY_FreeContext(SecVerifyContext* cx, int freeIt);
int SVFY_HashTagOf(const SecVerifyContext* cx);
int SVFY_VerifyDigest(const SecDatum* digest, SecPublicKey* key, const SecDatum* sig, int signatureTag, void* wincx);
int SVFY_VerifyData(const uint8_t* data, uint32_t len, SecPublicKey* key, const SecDatum* sig, int signatureTag,
                    void* wincx);

// Test access: the four token calls this layer makes, replaceable by a
// double until a token can be reached in unit tests. Null restores them.
struct SecSignTokenOps {
  int (*signatureLength)(SecPrivateKey* key);
  int (*sign)(SecPrivateKey* key, SecDatum* sig, const SecDatum* digest);
  int (*verify)(SecPublicKey* key, const SecDatum* sig, const SecDatum* digest, void* wincx);
  int (*verifyRecover)(SecPublicKey* key, const SecDatum* sig, SecDatum* dsig, void* wincx);
};
void SSIG_SetTokenOpsForTest(const SecSignTokenOps* ops);
