// Public keys of certificates and subject-public-key infos: decoding
// (including the MISSI layout), inheritance of missing DSA or KEA domain
// parameters from the issuer chain, encoding, copying, strength and the KEA
// parameter comparison. The records are the token layer's SecPublicKey.
#pragma once

#include <cstdint>

#include "security/ssl/cert.h"
#include "security/token/p11wrap.h"

SecPublicKey* SKEY_DecodeSpki(const SecSpkiRecord* spki);
SecPublicKey* SKEY_PublicKeyOfCert(SecCertificate* cert);
SecPublicKey* SKEY_PublicKeyOfCertAsIs(SecCertificate* cert);
int SKEY_InheritParams(SecCertificate* cert);
int SKEY_KeyTypeOfSpki(const SecSpkiRecord* spki);
int SKEY_KeyStrength(const SecPublicKey* key);
SecSpkiRecord* SKEY_EncodeSpki(const SecPublicKey* key);
void SKEY_FreeSpki(SecSpkiRecord* spki);
int SKEY_CopySpki(ArenaPool* pool, SecSpkiRecord* dest, const SecSpkiRecord* src);
SecSpkiRecord* SKEY_DecodeSpkiDer(const SecDatum* der);
SecSpkiRecord* SKEY_DecodeSpkiBase64(const char* text);
SecPublicKey* SKEY_DecodeRsaPublicKey(const SecDatum* der);
SecPublicKey* SKEY_CopyPublicKey(const SecPublicKey* key);
int SKEY_CompareKeaParams(SecCertificate* a, SecCertificate* b);
void SKEY_FreePublicKey(SecPublicKey* key);

// Private keys on tokens.
// A sensitive RSA session key pair (exponent 65537) on the best slot.
SecPrivateKey* SKEY_GenerateRsaKeyPair(int modulusBits, SecPublicKey** publicKey, void* wincx);
// A new record: an owned key gets a copy of its token object.
SecPrivateKey* SKEY_CopyPrivateKey(SecPrivateKey* key);
// Read from the token object: RSA modulus and exponent; DSA p, q, g and
// the public value the built-in token keeps in the object's identifier.
SecPublicKey* SKEY_PublicKeyOfPrivateKey(SecPrivateKey* key);
void SKEY_FreePrivateKey(SecPrivateKey* key);
// A signed public key and challenge (base64): the key's SPKI when the
// signature verifies with it and the challenge, when given, is equal.
SecSpkiRecord* SKEY_VerifyPublicKeyAndChallenge(const char* text, const char* challenge, void* wincx);
