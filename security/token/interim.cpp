// Interim digest contexts of the token layer. The real token layer opens a
// session on the best slot for the mechanism and drives C_Digest* there (the
// built-in token, which computes with the same software digests). Until that
// layer exists, digest contexts run the software digests in-process; every
// other kind of crypto context is not available yet.
//
// Signing and verifying with keys on tokens: the real token layer imports the
// key into a slot and runs C_Sign, C_Verify or C_VerifyRecover there. Until it
// exists no token can be reached, so each of these calls fails with -8128.
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

struct SecCryptoContext {
  const SecHashObject* raw;
  void* cx;
  bool fresh;
};

namespace {
const SecHashObject* RawForTag(int tag) {
  switch (tag) {
    case 1: return &SecRawHashObjectTable[SHASH_MD2];
    case 3: return &SecRawHashObjectTable[SHASH_MD5];
    case 4: return &SecRawHashObjectTable[SHASH_SHA1];
    default: return nullptr;
  }
}
}  // namespace

SecCryptoContext* P11W_NewDigestContext(int tag) {
  const SecHashObject* raw = RawForTag(tag);
  if (!raw) {
    SERR_Set(SECERR_NO_MODULE);
    return nullptr;
  }
  auto* c = static_cast<SecCryptoContext*>(SMEM_ZAlloc(sizeof(SecCryptoContext)));
  if (!c) return nullptr;
  c->raw = raw;
  c->cx = raw->create();
  if (!c->cx) {
    SMEM_Free(c);
    return nullptr;
  }
  raw->begin(c->cx);
  c->fresh = true;
  return c;
}

void P11W_FreeContext(SecCryptoContext* c, int freeIt) {
  if (!c) return;
  if (c->cx) c->raw->destroy(c->cx, 1);
  c->cx = nullptr;
  if (freeIt) SMEM_WipeFree(c, sizeof *c);
}

SecCryptoContext* P11W_CloneContext(SecCryptoContext* c) {
  auto* n = static_cast<SecCryptoContext*>(SMEM_ZAlloc(sizeof(SecCryptoContext)));
  if (!n) return nullptr;
  n->raw = c->raw;
  n->fresh = c->fresh;
  n->cx = c->raw->clone(c->cx);
  if (!n->cx) {
    SMEM_Free(n);
    return nullptr;
  }
  return n;
}

int P11W_BeginContext(SecCryptoContext* c) {
  if (c->fresh) return 0;
  c->raw->begin(c->cx);
  c->fresh = true;
  return 0;
}

int P11W_DigestOp(SecCryptoContext* c, const uint8_t* data, uint32_t len) {
  c->fresh = false;
  return c->raw->update(c->cx, data, len);
}

int P11W_FinishContext(SecCryptoContext* c, uint8_t* out, uint32_t* outLen, uint32_t capacity) {
  c->fresh = false;
  if (capacity < c->raw->length) {
    *outLen = c->raw->length;
    return SERR_Set(SECERR_OUTPUT_LEN), -1;
  }
  return c->raw->end(c->cx, out, outLen, capacity);
}

int P11W_SignatureLength(SecPrivateKey*) { return SERR_Set(SECERR_NO_MODULE), 0; }

int P11W_Sign(SecPrivateKey*, SecDatum*, const SecDatum*) { return SERR_Set(SECERR_NO_MODULE), -1; }

int P11W_Verify(SecPublicKey*, const SecDatum*, const SecDatum*, void*) { return SERR_Set(SECERR_NO_MODULE), -1; }

int P11W_VerifyRecover(SecPublicKey*, const SecDatum*, SecDatum*, void*) { return SERR_Set(SECERR_NO_MODULE), -1; }
