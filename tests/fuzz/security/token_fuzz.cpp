// Fuzz target for the token layer's decoders of stored and outside input:
// security-module database records and mechanism parameters read from
// algorithm identifiers. The first byte picks the decoder. Nothing may
// crash or read outside the input; a record that decodes encodes again to
// a record that decodes to the same fields.
#include <cstdlib>
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/secoid.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    ParamFromAlgId(data + 1, size - 1);
  else
    ModuleRecord(data + 1, size - 1);
  return 0;
}
