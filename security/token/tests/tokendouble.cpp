// A stand-in for the token's four signature calls: it runs this library's
// RSA and DSA operations on in-memory keys. A private key's objectID indexes
// the keys registered here; public keys are read from their own fields.
#include <vector>

#include "pkitest.h"
#include "security/token/secerr.h"
#include "security/token/secrand.h"

namespace sectest {
namespace {

std::vector<SecLowPrivateKey*>& Keys() {
  static std::vector<SecLowPrivateKey*> keys;
  return keys;
}

SecLowPublicKey LowPublic(const SecPublicKey* k) {
  SecLowPublicKey low = {nullptr, 0, {}};
  if (k->keyType == SKEY_RSA_KEY) {
    low.keyType = SLOWKEY_RSA;
    low.u.rsa = {k->u.rsa.modulus, k->u.rsa.publicExponent};
  } else {
    low.keyType = SLOWKEY_DSA;
    low.u.dsa = {k->u.dsa.params.prime, k->u.dsa.params.subPrime, k->u.dsa.params.base, k->u.dsa.publicValue};
  }
  return low;
}

int SignatureLength(SecPrivateKey* key) {
  if (key->keyType == SKEY_RSA_KEY) return int(SRSA_PrivateModulusLength(Keys()[key->objectID]));
  if (key->keyType == SKEY_DSA_KEY) return 40;
  return SERR_Set(SECERR_INVALID_KEY), 0;
}

int Sign(SecPrivateKey* key, SecDatum* sig, const SecDatum* digest) {
  SecLowPrivateKey* low = Keys()[key->objectID];
  if (key->keyType == SKEY_RSA_KEY) return SRSA_Sign(low, sig->data, &sig->len, sig->len, digest->data, digest->len);
  SDsaSignContext* cx = SDSA_SignContextNew(low);
  if (!cx) return -1;
  int rc = -1;
  for (int tries = 0; tries < 5 && rc != 0; tries++) {
    uint8_t k[20];
    SRAND_GetBytesLocked(k, sizeof k);
    if (SDSA_Presign(cx, k) == 0) rc = SDSA_Sign(cx, sig->data, &sig->len, sig->len, digest->data, digest->len);
  }
  SDSA_SignContextFree(cx, 1);
  return rc;
}

int Verify(SecPublicKey* key, const SecDatum* sig, const SecDatum* digest, void*) {
  SecLowPublicKey low = LowPublic(key);
  SDsaVerifyContext* cx = SDSA_VerifyContextNew(&low);
  if (!cx) return -1;
  int rc = SDSA_Verify(cx, sig->data, sig->len, digest->data, digest->len);
  SDSA_VerifyContextFree(cx, 1);
  return rc == 0 ? 0 : (SERR_Set(SECERR_BAD_SIGNATURE), -1);
}

int VerifyRecover(SecPublicKey* key, const SecDatum* sig, SecDatum* dsig, void*) {
  SecLowPublicKey low = LowPublic(key);
  return SRSA_VerifyRecover(&low, dsig->data, &dsig->len, dsig->len, sig->data, sig->len) == 0
             ? 0
             : (SERR_Set(SECERR_BAD_SIGNATURE), -1);
}

}  // namespace

const SecSignTokenOps kTokenDouble = {SignatureLength, Sign, Verify, VerifyRecover};

CK_OBJECT_HANDLE RegisterLowKey(SecLowPrivateKey* key) {
  Keys().push_back(key);
  return Keys().size() - 1;
}

KeyPair::~KeyPair() {
  SKEY_DestroyLowPrivateKey(low);
  SKEY_DestroyLowPublicKey(lowPub);
}

void KeyPair::AdoptRsa(SecLowPrivateKey* key) {
  low = key;
  priv = {nullptr, SKEY_RSA_KEY, nullptr, RegisterLowKey(key), 0, nullptr};
  pub = {};
  pub.keyType = SKEY_RSA_KEY;
  pub.u.rsa.modulus = key->u.rsa.modulus;
  pub.u.rsa.publicExponent = key->u.rsa.publicExponent;
}

void KeyPair::AdoptDsa(SecLowPublicKey* pk, SecLowPrivateKey* sk) {
  low = sk;
  lowPub = pk;
  priv = {nullptr, SKEY_DSA_KEY, nullptr, RegisterLowKey(sk), 0, nullptr};
  pub = {};
  pub.keyType = SKEY_DSA_KEY;
  const SecLowDsaPublic& d = pk->u.dsa;
  pub.u.dsa.params = {d.prime, d.subPrime, d.base};
  pub.u.dsa.publicValue = d.publicValue;
}

}  // namespace sectest
