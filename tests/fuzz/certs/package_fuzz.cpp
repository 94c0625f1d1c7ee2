// Fuzz target for certificates and their packages (DER, wrapped DER,
// PKCS #7 signed data, certificate sequences, PEM text): every certificate
// a package yields is decoded, and what decodes is taken apart further
// (names as text, the extensions the program reads, the public key).
// Nothing may crash or read outside the input.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Explore(SecCertificate* c) {
  SMEM_Free(SNAME_ToText(&c->subject));
  SMEM_Free(SNAME_GetEmail(&c->issuer));
  SecBasicConstraints bc;
  SCERT_GetBasicConstraints(c, &bc);
  SCERT_GetAuthorityKeyId(c);
  SCERT_GetCrlDistPoints(c);
  SCERT_HasExportApproval(c);
  SecDatum v = {};
  if (SCERT_GetExtensionByTag(c, 84, &v) == 0) {
    if (SecPolicies* p = SEXT_DecodePolicies(&v)) {
      for (SecPolicyInfo** i = p->policies; *i; i++)
        for (SecPolicyQualifier** q = (*i)->qualifiers; *q; q++)
          if (SecUserNotice* n = SEXT_DecodeUserNotice(&(*q)->der)) SPOOL_Free(n->pool);
      SPOOL_Free(p->pool);
    }
    SDATUM_Release(&v, 0);
  }
  for (int tag : {62, 63, 72, 73}) SMEM_Free(SCERT_GetExtensionText(c, tag));
  SecPublicKey* k = SKEY_PublicKeyOfCertAsIs(c);
  if (k) Check(SKEY_KeyStrength(k) >= 0);
  SKEY_FreePublicKey(k);
  SCERT_MissiIsAuthority(c);
  // The key computed from the DER alone matches the decoded one.
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecDatum key = {};
  Check(SCERT_ComputeKey(pool, &c->derCert, &key) == 0 && SDATUM_Compare(&key, &c->certKey) == 0);
  SPOOL_Free(pool);
}

int Each(void*, SecDatum* certs, int count) {
  for (int i = 0; i < count; i++) {
    SecCertificate* c = SCERT_DecodeDer(&certs[i], 1, "fuzz");
    if (c) Explore(c);
    SCERT_Release(c);
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // exact bounds for the sanitizers
  SecDatum in = {0, copy.data(), uint32_t(copy.size())};
  SCERT_PackageKind(&in, nullptr);
  SCERT_WalkPackage(copy.data(), uint32_t(copy.size()), Each, nullptr);
  SCERT_Release(SCERT_FromPackage(copy.data(), uint32_t(copy.size())));
  return 0;
}
