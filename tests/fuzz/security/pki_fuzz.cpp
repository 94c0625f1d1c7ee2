// Fuzz target for the public-key decoders of outside input: DigestInfo (as
// recovered from RSA signatures), DER DSA signatures and password-based
// parameters (with a derivation and a decryption under them). Nothing may
// crash or read outside the input, and what decodes must encode back.
#include <cstdlib>
#include <cstring>

#include "security/token/secdsa.h"
#include "security/token/secpbe.h"
#include "security/token/secsign.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void DigestInfo(const uint8_t* data, size_t size) {
  SecDatum in = {0, const_cast<uint8_t*>(data), uint32_t(size)};
  SecDigestInfo* di = SDIG_DecodeDigestInfo(&in);
  if (!di) return;
  SecDatum der = {};
  if (SDIG_EncodeDigestInfo(nullptr, &der, di) == 0) {
    SecDigestInfo* again = SDIG_DecodeDigestInfo(&der);
    Check(again && SDIG_CompareDigestInfo(di, again) == 0);
    SDIG_FreeDigestInfo(again);
    SDATUM_Release(&der, 0);
  }
  SDIG_FreeDigestInfo(di);
}

void DsaSignature(const uint8_t* data, size_t size) {
  SecDatum in = {0, const_cast<uint8_t*>(data), uint32_t(size)};
  SecDatum* raw = SDSA_DecodeSignature(&in);
  if (!raw) return;
  Check(raw->len == SDSA_SIGNATURE_LENGTH);
  SecDatum der = {};
  Check(SDSA_EncodeSignature(&der, raw) != nullptr);
  SecDatum* back = SDSA_DecodeSignature(&der);
  Check(back && std::memcmp(back->data, raw->data, SDSA_SIGNATURE_LENGTH) == 0);
  SDATUM_Release(back, 1);
  SDATUM_Release(&der, 0);
  SDATUM_Release(raw, 1);
}

// First byte picks the algorithm, the rest are its parameters; ciphertext is
// the parameters again.
void PbeParameters(const uint8_t* data, size_t size) {
  static const int kTags[] = {21, 22, 23, 110, 111, 112, 113, 114, 127, 128, 129, 130, 131, 132};
  if (size < 1) return;
  int tag = kTags[data[0] % (sizeof kTags / sizeof kTags[0])];
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecAlgorithmIdentifier id = {};
  SecDatum params = {0, const_cast<uint8_t*>(data + 1), uint32_t(size - 1)};
  if (SOID_SetAlgorithmID(pool, &id, tag, &params) == 0) {
    SecPbeParams* p = SPBE_DecodeParams(&id);
    Check((p != nullptr) == (SPBE_KeyLengthOf(&id) > 0));
    Check((p != nullptr) == (SPBE_CipherTagOf(&id) != 0));
    if (p && p->iterationCount <= 64) {
      uint8_t pw[] = "password";
      SecDatum password = {0, pw, 8};
      SecDatum* key = SPBE_DeriveKey(&id, &password, 1);
      Check(key && int(key->len) == SPBE_KeyLengthOf(&id));
      SPBE_FreeItem(key);
      SPBE_FreeItem(SPBE_Crypt(&id, &password, &params, 0, nullptr));
    }
    SPBE_FreeParams(p);
  }
  SPOOL_Free(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DigestInfo(data, size);
  DsaSignature(data, size);
  PbeParameters(data, size);
  return 0;
}
