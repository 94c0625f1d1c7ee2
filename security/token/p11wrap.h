// The token layer's crypto contexts: every bulk cipher, MAC and digest above
// the token layer runs through one of these on some slot. Also the key
// records above the token and the signature calls made with them.
#pragma once

#include <cstdint>

#include "security/token/pkcs11.h"
#include "security/token/secitem.h"

struct SecCryptoContext;

// A digest context on the best slot for the algorithm tag (1 MD2, 3 MD5,
// 4 SHA-1); null when no slot offers it.
SecCryptoContext* P11W_NewDigestContext(int tag);
void P11W_FreeContext(SecCryptoContext* cx, int freeIt);
SecCryptoContext* P11W_CloneContext(SecCryptoContext* cx);
int P11W_BeginContext(SecCryptoContext* cx);
int P11W_DigestOp(SecCryptoContext* cx, const uint8_t* data, uint32_t len);
int P11W_FinishContext(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity);

// ---- keys on tokens ----
struct SecSlot;

enum SecKeyType : int { SKEY_NULL_KEY = 0, SKEY_RSA_KEY = 1, SKEY_DSA_KEY = 2, SKEY_KEA_KEY = 3, SKEY_DH_KEY = 4 };

// A private key names an object on its token; the key material stays there.
struct SecPrivateKey {
  ArenaPool* pool;
  int keyType;
  SecSlot* slot;  // counted reference
  CK_OBJECT_HANDLE objectID;
  int owner;  // 1: the object is destroyed with the record
  void* windowContext;
};

struct SecPqgItems {
  SecDatum prime;
  SecDatum subPrime;
  SecDatum base;
};

// A public key as decoded from a certificate; slot and objectID name its
// token copy when one has been made (null and 0 otherwise).
struct SecPublicKey {
  ArenaPool* pool;
  int keyType;
  SecSlot* slot;
  CK_OBJECT_HANDLE objectID;
  union {
    struct {
      SecDatum modulus;
      SecDatum publicExponent;
    } rsa;
    struct {
      SecPqgItems params;
      SecDatum publicValue;
    } dsa;
    struct {
      SecDatum publicValue;
    } kea, dh;
  } u;
};

// RSA: the modulus length; DSA and KEA: 40; other keys: 0 with -8152.
int P11W_SignatureLength(SecPrivateKey* key);
// sig->len is the room on entry and the length on return.
int P11W_Sign(SecPrivateKey* key, SecDatum* sig, const SecDatum* digest);
int P11W_Verify(SecPublicKey* key, const SecDatum* sig, const SecDatum* digest, void* wincx);
// dsig->len is the room on entry and the length on return.
int P11W_VerifyRecover(SecPublicKey* key, const SecDatum* sig, SecDatum* dsig, void* wincx);

// ---- the built-in token ----
// The built-in module's function list (slots 1 and 2).
CK_RV P11W_InternalFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
// 1 with the password key of the empty password (heap item) when the key
// database's password check accepts the empty password; else 0.
int P11W_KeyDbHasEmptyPassword(SecDatum** key);
// Replaces a built-in text when it has exactly its field's width (32 or 64).
void P11W_ConfigureTokenTexts(const char* manufacturer, const char* library, const char* token, const char* keyToken,
                              const char* slot, const char* keySlot);
