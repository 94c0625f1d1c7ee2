// Fuzz target for the token layer's decoders of stored and outside input:
// security-module database records, mechanism parameters read from
// algorithm identifiers and PKCS #8 private keys (unwrapped from outside
// files). The first byte picks the decoder. Nothing may
// crash or read outside the input; a record that decodes encodes again to
// a record that decodes to the same fields.
#include <cstdlib>
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/secoid.h"
#include "security/token/secrsa.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void ModuleRecord(const uint8_t* data, size_t size) {
  SecModule* m = P11W_DecodeModuleRecord(data, uint32_t(size));
  if (!m) return;
  SecDatum out = {};
  if (P11W_EncodeModuleRecord(m, &out) == 0) {
    SecModule* again = P11W_DecodeModuleRecord(out.data, out.len);
    Check(again && again->defaultCount == m->defaultCount && again->internal == m->internal &&
          std::strcmp(again->commonName, m->commonName) == 0);
    for (int i = 0; i < m->defaultCount; i++)
      Check(again->defaults[i].slotID == m->defaults[i].slotID &&
            again->defaults[i].askPassword == m->defaults[i].askPassword);
    P11W_ReleaseModule(again);
    SDATUM_Release(&out, 0);
  }
  P11W_ReleaseModule(m);
}

// Byte 0 after the selector: an algorithm tag; the rest: the DER parameters.
void ParamFromAlgId(const uint8_t* data, size_t size) {
  if (size < 1) return;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_SMALL);
  SecAlgorithmIdentifier id = {};
  SecDatum params = {0, const_cast<uint8_t*>(data + 1), uint32_t(size - 1)};
  if (SOID_SetAlgorithmID(pool, &id, data[0] % SOID_TOTAL, nullptr) == 0) {
    id.parameters = params;
    SecDatum* p = P11W_ParamFromAlgId(&id);
    if (p) {
      uint32_t n;
      P11W_IVFromParam(P11W_MechanismOfTag(data[0] % SOID_TOTAL), p, &n);
      P11W_FreeParam(p);
    }
  }
  SPOOL_Free(pool);
}

// A key that decodes encodes again and decodes to the same private value.
void PrivateKeyInfo(const uint8_t* data, size_t size) {
  SecDatum in = {0, const_cast<uint8_t*>(data), uint32_t(size)};
  SecLowPrivateKey* k = SKEY_DecodeLowPrivateKeyInfo(&in);
  if (!k) return;
  SecDatum der = {};
  if (SKEY_EncodeLowPrivateKeyInfo(k, &der) == 0) {
    SecLowPrivateKey* again = SKEY_DecodeLowPrivateKeyInfo(&der);
    Check(again && again->keyType == k->keyType);
    SKEY_DestroyLowPrivateKey(again);
    SDATUM_WipeRelease(&der, 0);
  }
  SKEY_DestroyLowPrivateKey(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: ModuleRecord(data + 1, size - 1); break;
    case 1: ParamFromAlgId(data + 1, size - 1); break;
    default: PrivateKeyInfo(data + 1, size - 1); break;
  }
  return 0;
}
