// Signature contexts over keys on tokens, and DigestInfo records.
//
// Signing hashes the data, wraps an RSA digest as DER DigestInfo and has the
// token sign it; DSA signs the digest itself (and tags 120 and 121 carry the
// signature DER-encoded). Verification of RSA opens the signature first and
// takes the hash from it, accepting only a DigestInfo in its one DER form.
#include <cstddef>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "security/token/secsign.h"

namespace {

const SecSignTokenOps kTokenOps = {P11W_SignatureLength, P11W_Sign, P11W_Verify, P11W_VerifyRecover};
// The signing and verifying calls to the token go through this pointer, so a test swaps them all
// together.
const SecSignTokenOps* g_ops = &kTokenOps;

// Size of the stack buffers for a finished hash and upper limit for a digest taken from an RSA
// signature. It stays below the 40 bytes of SecVerifyContext::buffer, which receives that digest.
constexpr uint32_t kMaxDigest = 32;

// kNone marks a tag that cannot be used for signing.
enum class Family { kNone, kRsa, kDsa };

struct SigAlg {
  Family family;
  int hashTag;
  bool der;  // the DSA signature travels DER-encoded
};

// Consulted for signing only: SSIG_NewContext takes the key family and hash from it, SSIG_End the
// output form. Verification reads the key type and, for DSA, the tag range itself.
SigAlg AlgOf(int signatureTag) {
  switch (signatureTag) {
    case 15:
    case SOID_PKCS1_SHA1_WITH_RSA: return {Family::kRsa, SOID_SHA1, false};
    case SOID_PKCS1_MD2_WITH_RSA: return {Family::kRsa, SOID_MD2, false};
    case SOID_PKCS1_MD5_WITH_RSA: return {Family::kRsa, SOID_MD5, false};
    case 52:
    case 53:
    case 54:
    case 55: return {Family::kDsa, SOID_SHA1, false};
    case SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1:
    case 121: return {Family::kDsa, SOID_SHA1, true};
    default: return {Family::kNone, 0, false};
  }
}

// KEA keys are accepted wherever DSA keys are, and CopyPublicKey reads both through the same union
// member.
bool KeyFits(Family f, int keyType) {
  if (f == Family::kRsa) return keyType == SKEY_RSA_KEY;
  if (f == Family::kDsa) return keyType == SKEY_DSA_KEY || keyType == SKEY_KEA_KEY;
  return false;
}

// A null result is stored in the context and reported later, when SSIG_Begin or SVFY_Begin finds
// no hash object.
const SecHashObject* HashObjectFor(int hashTag) {
  switch (hashTag) {
    case SOID_MD2: return &SecHashObjectTable[SHASH_MD2];
    case SOID_MD5: return &SecHashObjectTable[SHASH_MD5];
    case SOID_SHA1: return &SecHashObjectTable[SHASH_SHA1];
    default: return nullptr;
  }
}

// DigestInfo is described twice because encoding and decoding use different template types: this
// one serves SDIG_EncodeDigestInfo, kDigestInfoStream serves SDIG_DecodeDigestInfo. A change to
// one must be matched in the other, or StrictDigestInfo's round trip no longer agrees.
const SecDirectTemplate kDigestInfoTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecDigestInfo)},
    {SDER_INLINE, offsetof(SecDigestInfo, digestAlgorithm), SecAlgorithmIdentifierTemplate, 0},
    {SDER_OCTET_STRING, offsetof(SecDigestInfo, digest), nullptr, 0},
    {0, 0, nullptr, 0},
};

// Parameters are optional here, so a record without them still decodes; StrictDigestInfo is what
// insists on NULL.
const SecStreamTemplate kAlgorithmStream[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecAlgorithmIdentifier)},
    {SDER_OBJECT_ID, offsetof(SecAlgorithmIdentifier, algorithm), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(SecAlgorithmIdentifier, parameters), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecStreamTemplate kDigestInfoStream[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecDigestInfo)},
    {SDER_INLINE, offsetof(SecDigestInfo, digestAlgorithm), kAlgorithmStream, 0},
    {SDER_OCTET_STRING, offsetof(SecDigestInfo, digest), nullptr, 0},
    {0, 0, nullptr, 0},
};

// Used only while SSIG_SignAndEncode encodes. The data and signature items borrow memory owned
// elsewhere.
struct SignedData {
  SecDatum data;
  SecAlgorithmIdentifier algorithm;
  SecDatum signature;  // BIT STRING: length in bits
};
// The data field is ANY because the caller passes finished DER, which goes in as it stands without
// another wrapper.
const SecDirectTemplate kSignedDataTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SignedData)},
    {SDER_ANY, offsetof(SignedData, data), nullptr, 0},
    {SDER_INLINE, offsetof(SignedData, algorithm), SecAlgorithmIdentifierTemplate, 0},
    {SDER_BIT_STRING, offsetof(SignedData, signature), nullptr, 0},
    {0, 0, nullptr, 0},
};

// Heap DER of DigestInfo {hash with NULL parameters, digest}.
int EncodeDigestInfoOf(int hashTag, const SecDatum* digest, SecDatum* der) {
  SecDigestInfo* di = SDIG_NewDigestInfo(hashTag, digest->data, digest->len);
  if (!di) return -1;
  int rc = SDIG_EncodeDigestInfo(nullptr, der, di);
  SDIG_FreeDigestInfo(di);
  return rc;
}

// Signs the digest (RSA: its DigestInfo) into a heap item of the key's
// signature length.
int SignHashed(SecPrivateKey* key, int hashTag, const SecDatum* digest, SecDatum* out) {
  // toSign only borrows: the caller's digest for DSA, der for RSA. der alone owns memory, so it is
  // the one released at the end.
  SecDatum toSign = *digest, der = {};
  if (key->keyType == SKEY_RSA_KEY) {
    if (EncodeDigestInfoOf(hashTag, digest, &der) != 0) return -1;
    toSign = der;
  }
  // The token writes into a buffer supplied here, so the length must be known first. Zero or a
  // negative length makes the whole call fail.
  int sigLen = g_ops->signatureLength(key);
  int rc = -1;
  if (sigLen > 0 && SDATUM_Alloc(nullptr, out, uint32_t(sigLen))) {
    out->len = uint32_t(sigLen);
    rc = g_ops->sign(key, out, &toSign);
    // On failure the buffer is given back here, so the caller has nothing to release.
    if (rc != 0) SDATUM_Release(out, 0);
  }
  SDATUM_Release(&der, 0);
  return rc;
}

// A copy of the public key in its own pool, without the token binding.
SecPublicKey* CopyPublicKey(const SecPublicKey* key) {
  // Everything, the record included, comes from one pool, so a single SPOOL_Free undoes a partial
  // copy or later drops the finished one.
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* copy = static_cast<SecPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecPublicKey)));
  bool ok = copy != nullptr;
  if (ok) {
    // SVFY_FreeContext finds the memory to free through this field. Fields not set here stay zero
    // from SPOOL_ZAlloc, and that is how the token binding is left out.
    copy->pool = pool;
    copy->keyType = key->keyType;
    switch (key->keyType) {
      case SKEY_RSA_KEY:
        ok = SDATUM_CopyInto(pool, &copy->u.rsa.modulus, &key->u.rsa.modulus) == 0 &&
             SDATUM_CopyInto(pool, &copy->u.rsa.publicExponent, &key->u.rsa.publicExponent) == 0;
        break;
      case SKEY_DSA_KEY:
      case SKEY_KEA_KEY:
        ok = SDATUM_CopyInto(pool, &copy->u.dsa.params.prime, &key->u.dsa.params.prime) == 0 &&
             SDATUM_CopyInto(pool, &copy->u.dsa.params.subPrime, &key->u.dsa.params.subPrime) == 0 &&
             SDATUM_CopyInto(pool, &copy->u.dsa.params.base, &key->u.dsa.params.base) == 0 &&
             SDATUM_CopyInto(pool, &copy->u.dsa.publicValue, &key->u.dsa.publicValue) == 0;
        break;
      default: ok = false;
    }
  }
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  return copy;
}

// The DER NULL is exactly the two bytes 05 00; absent parameters have length 0 and do not match.
bool IsDerNull(const SecDatum& params) { return params.len == 2 && params.data[0] == 0x05 && params.data[1] == 0; }

// The DigestInfo inside a recovered RSA block, only in its exact DER form.
SecDigestInfo* StrictDigestInfo(const SecDatum* recovered) {
  // Decoding alone could accept more than one encoding of the same content, so the record is
  // encoded again and compared byte for byte. A SHA-1 DigestInfo is 35 bytes, 15 of header and 20
  // of digest; one extra byte at the end makes the lengths differ and the signature is refused.
  SecDigestInfo* di = SDIG_DecodeDigestInfo(recovered);
  if (!di) return nullptr;
  SecDatum again = {};
  // The NULL check is separate because a record without parameters could also re-encode to its own
  // bytes. The length test must come before memcmp, which reads again.len bytes from both buffers.
  bool exact = IsDerNull(di->digestAlgorithm.parameters) && SDIG_EncodeDigestInfo(nullptr, &again, di) == 0 &&
               again.len == recovered->len && std::memcmp(again.data, recovered->data, again.len) == 0;
  SDATUM_Release(&again, 0);
  if (!exact) {
    SDIG_FreeDigestInfo(di);
    return nullptr;
  }
  return di;
}

// Beginning again throws away a hash in progress and starts fresh. If create fails, *hashcx is
// already null, so the context counts as not begun and nothing is destroyed twice.
int StartHash(void** hashcx, const SecHashObject* obj) {
  if (*hashcx) obj->destroy(*hashcx, 1);
  *hashcx = obj->create();
  if (!*hashcx) return -1;
  obj->begin(*hashcx);
  return 0;
}

}  // namespace

// ---- DigestInfo ----

SecDigestInfo* SDIG_NewDigestInfo(int hashTag, const uint8_t* digest, uint32_t len) {
  // Only these three hashes can be wrapped, which also makes SignHashed fail for an RSA key with
  // any other tag.
  if (hashTag != SOID_MD2 && hashTag != SOID_MD5 && hashTag != SOID_SHA1)
    return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* di = static_cast<SecDigestInfo*>(SPOOL_ZAlloc(pool, sizeof(SecDigestInfo)));
  // The cast only satisfies the item type; the digest is copied from, not written.
  SecDatum d = {0, const_cast<uint8_t*>(digest), len};
  if (!di || SOID_SetAlgorithmID(pool, &di->digestAlgorithm, hashTag, nullptr) != 0 ||
      SDATUM_CopyInto(pool, &di->digest, &d) != 0) {
    SPOOL_Free(pool);
    return nullptr;
  }
  // The record owns its pool, so SDIG_FreeDigestInfo releases the record and its contents
  // together.
  di->pool = pool;
  return di;
}

SecDigestInfo* SDIG_DecodeDigestInfo(const SecDatum* der) {
  // Null input returns null without setting an error code.
  if (!der || !der->data) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* di = static_cast<SecDigestInfo*>(SPOOL_ZAlloc(pool, sizeof(SecDigestInfo)));
  if (!di || SDER_DecodeBuffer(pool, di, kDigestInfoStream, der->data, der->len) != 0) {
    SPOOL_Free(pool);
    return nullptr;
  }
  // No hash has an empty digest, and the encoder leaves an empty one out: the
  // record would not read back.
  if (!di->digest.len) {
    SPOOL_Free(pool);
    return SERR_Set(SECERR_BAD_DER), nullptr;
  }
  di->pool = pool;
  return di;
}

void SDIG_FreeDigestInfo(SecDigestInfo* info) {
  if (info && info->pool) SPOOL_Free(info->pool);
}

// dest->pool is left untouched: the copied contents belong to the caller's pool and go when that
// pool does, not through SDIG_FreeDigestInfo.
int SDIG_CopyDigestInfo(ArenaPool* pool, SecDigestInfo* dest, const SecDigestInfo* src) {
  if (!pool || !dest || !src) return -1;
  void* mark = SPOOL_Checkpoint(pool);
  if (SOID_CopyAlgorithmID(pool, &dest->digestAlgorithm, &src->digestAlgorithm) != 0 ||
      SDATUM_CopyInto(pool, &dest->digest, &src->digest) != 0) {
    // Gives back what this call allocated and keeps the pool's earlier contents. dest may already
    // point into the returned memory, so it must not be used after a failure.
    SPOOL_Rewind(pool, mark);
    return -1;
  }
  return 0;
}

// The algorithm decides first and the digest only breaks a tie. Neither argument may be null.
int SDIG_CompareDigestInfo(const SecDigestInfo* a, const SecDigestInfo* b) {
  int c = SOID_CompareAlgorithmID(&a->digestAlgorithm, &b->digestAlgorithm);
  return c ? c : SDATUM_Compare(&a->digest, &b->digest);
}

int SDIG_EncodeDigestInfo(ArenaPool* pool, SecDatum* out, const SecDigestInfo* info) {
  if (!out || !info) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (pool) return SDER_EncodeDirect(pool, out, kDigestInfoTemplate, info);
  // Without a pool the DER is built in a scratch pool and copied out, so the caller gets one heap
  // item that does not depend on the scratch memory.
  ArenaPool* scratch = SPOOL_New(SPOOL_CHUNK_SMALL);
  if (!scratch) return -1;
  SecDatum der = {};
  int rc = SDER_EncodeDirect(scratch, &der, kDigestInfoTemplate, info);
  if (rc == 0) {
    if (SDATUM_Alloc(nullptr, out, der.len ? der.len : 1)) {
      std::memcpy(out->data, der.data, der.len);
      out->len = der.len;
    } else {
      rc = -1;
    }
  }
  SPOOL_Free(scratch);
  return rc;
}

// ---- signing ----

SecSignContext* SSIG_NewContext(int signatureTag, SecPrivateKey* key) {
  // The key is borrowed, not copied, and must outlive the context. An unknown tag or null key
  // gives SECERR_INVALID_ARGS; a known tag on the wrong kind of key gives
  // SECERR_INVALID_ALGORITHM.
  SigAlg alg = AlgOf(signatureTag);
  if (alg.family == Family::kNone || !key) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  if (!KeyFits(alg.family, key->keyType)) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  auto* cx = static_cast<SecSignContext*>(SMEM_ZAlloc(sizeof(SecSignContext)));
  if (!cx) return nullptr;
  cx->signatureTag = signatureTag;
  cx->hashTag = alg.hashTag;
  cx->hashobj = HashObjectFor(alg.hashTag);
  cx->key = key;
  return cx;
}

// Must be called before SSIG_Update. A second call drops the data hashed so far and starts a new
// message under the same key.
int SSIG_Begin(SecSignContext* cx) {
  if (!cx) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!cx->hashobj) return SERR_Set(SECERR_INVALID_ALGORITHM), -1;
  return StartHash(&cx->hashcx, cx->hashobj);
}

int SSIG_Update(SecSignContext* cx, const uint8_t* data, uint32_t len) {
  // A null hashcx means SSIG_Begin has not succeeded.
  if (!cx || !cx->hashcx) return SERR_Set(SECERR_INVALID_ARGS), -1;
  return cx->hashobj->update(cx->hashcx, data, len);
}

// out is written only at the very end, so a failed call leaves it as it was. The hash context is
// not destroyed here; SSIG_FreeContext or the next SSIG_Begin does that.
int SSIG_End(SecSignContext* cx, SecDatum* out) {
  if (!cx || !cx->hashcx || !out) return SERR_Set(SECERR_INVALID_ARGS), -1;
  uint8_t hash[kMaxDigest];
  uint32_t hashLen = 0;
  if (cx->hashobj->end(cx->hashcx, hash, &hashLen, sizeof hash) != 0) return -1;
  SecDatum digest = {0, hash, hashLen}, sig = {};
  if (SignHashed(cx->key, cx->hashTag, &digest, &sig) != 0) return -1;
  // The token returns r and s as one raw string. For the tags marked der it is replaced by its DER
  // form, and the raw item is released whether or not the encoding worked.
  if (AlgOf(cx->signatureTag).der) {
    SecDatum der = {};
    SecDatum* ok = SDSA_EncodeSignature(&der, &sig);
    SDATUM_Release(&sig, 0);
    if (!ok) return -1;
    sig = der;
  }
  *out = sig;
  return 0;
}

// With freeIt zero only the hash is dropped: the context keeps its key and tag and can begin
// again. The key is never freed here.
void SSIG_FreeContext(SecSignContext* cx, int freeIt) {
  if (!cx) return;
  if (cx->hashcx) cx->hashobj->destroy(cx->hashcx, 1);
  cx->hashcx = nullptr;
  if (freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

// A failed step skips the later ones, but the context is freed on each path once it exists.
int SSIG_SignData(SecDatum* out, const uint8_t* data, uint32_t len, SecPrivateKey* key, int signatureTag) {
  SecSignContext* cx = SSIG_NewContext(signatureTag, key);
  if (!cx) return -1;
  int rc = SSIG_Begin(cx);
  if (rc == 0) rc = SSIG_Update(cx, data, len);
  if (rc == 0) rc = SSIG_End(cx, out);
  SSIG_FreeContext(cx, 1);
  return rc;
}

int SSIG_SignAndEncode(ArenaPool* pool, SecDatum* out, const uint8_t* der, uint32_t len, SecPrivateKey* key,
                       int signatureTag) {
  if (!pool || !out || !key) return SERR_Set(SECERR_INVALID_ARGS), -1;
  // Tag 0 asks for a default by key type. KEA keys have none, so with them the caller must name a
  // tag.
  if (signatureTag == 0) {
    if (key->keyType == SKEY_RSA_KEY) signatureTag = SOID_PKCS1_SHA1_WITH_RSA;
    else if (key->keyType == SKEY_DSA_KEY) signatureTag = SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1;
    else return SERR_Set(SECERR_INVALID_ALGORITHM), -1;
  }
  SecDatum sig = {};
  if (SSIG_SignData(&sig, der, len, key, signatureTag) != 0) return -1;
  SignedData sd = {};
  sd.data = {0, const_cast<uint8_t*>(der), len};
  int rc = SOID_SetAlgorithmID(pool, &sd.algorithm, signatureTag, nullptr);
  // A BIT STRING counts bits, so a 128-byte signature is stored with length 1024.
  sd.signature = {0, sig.data, sig.len * 8};
  if (rc == 0) rc = SDER_EncodeDirect(pool, out, kSignedDataTemplate, &sd);
  // sd.signature points into sig, so the release has to wait until the encoding is done.
  SDATUM_Release(&sig, 0);
  return rc;
}

// The caller has already hashed. hashTag matters only for RSA, where it names the algorithm inside
// the DigestInfo; with other keys the digest goes to the token alone, and the result is always the
// raw signature, not DER.
int SSIG_SignDigest(SecPrivateKey* key, int hashTag, SecDatum* out, const SecDatum* digest) {
  if (!key || !out || !digest) return SERR_Set(SECERR_INVALID_ARGS), -1;
  return SignHashed(key, hashTag, digest, out);
}

// ---- verifying ----

SecVerifyContext* SVFY_NewContext(SecPublicKey* key, const SecDatum* sig, int signatureTag, void* wincx) {
  if (!key || !sig || !sig->data) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  auto* cx = static_cast<SecVerifyContext*>(SMEM_ZAlloc(sizeof(SecVerifyContext)));
  if (!cx) return nullptr;
  cx->wincx = wincx;
  // Becomes true only once a branch has filled the context completely; whatever else happens ends
  // in the single cleanup below.
  bool ok = false;
  // For RSA the signature is opened now and only its digest is kept, so cx->key stays null and no
  // token call is needed later. signatureTag is not looked at here.
  if (key->keyType == SKEY_RSA_KEY) {
    SecDatum recovered = {};
    // The recovered block is given as much room as the signature has bytes; the minimum of 1
    // avoids asking for an empty buffer.
    if (SDATUM_Alloc(nullptr, &recovered, sig->len ? sig->len : 1)) {
      recovered.len = sig->len;
      if (g_ops->verifyRecover(key, sig, &recovered, wincx) == 0) {
        SecDigestInfo* di = StrictDigestInfo(&recovered);
        if (!di) {
          SERR_Set(SECERR_BAD_SIGNATURE);
        } else {
          int tag = SOID_AlgorithmTag(&di->digestAlgorithm);
          if (tag != SOID_MD2 && tag != SOID_MD5 && tag != SOID_SHA1) {
            SERR_Set(SECERR_INVALID_ALGORITHM);
          } else if (di->digest.len > kMaxDigest) {
            // Guards the copy into cx->buffer. A digest that is short for its hash passes here but
            // fails in CheckDigest: 16 bytes under SHA-1 do not match the 20 computed.
            SERR_Set(SECERR_OUTPUT_LEN);
          } else {
            cx->hashTag = tag;
            cx->raw = 0;
            std::memcpy(cx->buffer, di->digest.data, di->digest.len);
            cx->bufferLen = di->digest.len;
            ok = true;
          }
          SDIG_FreeDigestInfo(di);
        }
      }
      SDATUM_WipeRelease(&recovered, 0);
    }
  } else if (key->keyType == SKEY_DSA_KEY || key->keyType == SKEY_KEA_KEY) {
    cx->hashTag = SOID_SHA1;
    cx->raw = 1;
    SecDatum* decoded = nullptr;
    const SecDatum* raw = sig;
    // Tags in this range carry the signature as DER, which is turned back into raw r and s. With
    // any other tag the bytes are taken as raw already.
    if (signatureTag >= SOID_ANSIX9_DSA_SIGNATURE && signatureTag <= 121) {
      decoded = SDSA_DecodeSignature(sig);
      raw = decoded;
    }
    // A failed decode leaves raw null and is reported the same way as a wrong length. The exact
    // length is also what keeps the copy below within cx->buffer.
    if (!raw || raw->len != SDSA_SIGNATURE_LENGTH) {
      SERR_Set(SECERR_BAD_SIGNATURE);
    } else {
      std::memcpy(cx->buffer, raw->data, SDSA_SIGNATURE_LENGTH);
      cx->bufferLen = SDSA_SIGNATURE_LENGTH;
      // The private copy lets the caller release its key before SVFY_End, which still needs one
      // for DSA.
      cx->key = CopyPublicKey(key);
      ok = cx->key != nullptr;
    }
    if (decoded) SDATUM_Release(decoded, 1);
  } else {
    SERR_Set(SECERR_INVALID_KEY);
  }
  if (!ok) {
    SVFY_FreeContext(cx, 1);
    return nullptr;
  }
  cx->hashobj = HashObjectFor(cx->hashTag);
  return cx;
}

// May be called again on the same context: the hash restarts while the kept signature stays, so
// the same signature can be checked against other data.
int SVFY_Begin(SecVerifyContext* cx) {
  if (!cx) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!cx->hashobj) return SERR_Set(SECERR_INVALID_ALGORITHM), -1;
  return StartHash(&cx->hashcx, cx->hashobj);
}

int SVFY_Update(SecVerifyContext* cx, const uint8_t* data, uint32_t len) {
  if (!cx || !cx->hashcx) return SERR_Set(SECERR_INVALID_ARGS), -1;
  return cx->hashobj->update(cx->hashcx, data, len);
}

namespace {
// Common end of SVFY_End and SVFY_VerifyDigest. RSA needs only a comparison with the digest
// recovered earlier; DSA hands the kept r and s to the token together with the digest.
int CheckDigest(SecVerifyContext* cx, const uint8_t* digest, uint32_t len) {
  if (cx->raw == 0) {
    // Comparing lengths first keeps memcmp inside the filled part of the buffer.
    if (len != cx->bufferLen || std::memcmp(digest, cx->buffer, len) != 0) return SERR_Set(SECERR_BAD_SIGNATURE), -1;
    return 0;
  }
  SecDatum sig = {0, cx->buffer, cx->bufferLen}, d = {0, const_cast<uint8_t*>(digest), len};
  return g_ops->verify(cx->key, &sig, &d, cx->wincx) == 0 ? 0 : -1;
}
}  // namespace

// Returns 0 only for a matching signature; misuse, a hash failure and a mismatch all give -1.
int SVFY_End(SecVerifyContext* cx) {
  if (!cx || !cx->hashcx) return SERR_Set(SECERR_INVALID_ARGS), -1;
  uint8_t hash[kMaxDigest];
  uint32_t len = 0;
  if (cx->hashobj->end(cx->hashcx, hash, &len, sizeof hash) != 0) return -1;
  return CheckDigest(cx, hash, len);
}

void SVFY_FreeContext(SecVerifyContext* cx, int freeIt) {
  if (!cx) return;
  if (cx->hashcx) cx->hashobj->destroy(cx->hashcx, 1);
  cx->hashcx = nullptr;
  // Only the DSA branch sets key, and it is the context's own copy, so the caller's key is not
  // affected.
  if (cx->key && cx->key->pool) SPOOL_Free(cx->key->pool);
  cx->key = nullptr;
  if (freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

int SVFY_HashTagOf(const SecVerifyContext* cx) { return cx ? cx->hashTag : 0; }

// No hash is begun, so hashcx stays null and the digest goes straight to CheckDigest.
int SVFY_VerifyDigest(const SecDatum* digest, SecPublicKey* key, const SecDatum* sig, int signatureTag, void* wincx) {
  if (!digest || !digest->data) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SecVerifyContext* cx = SVFY_NewContext(key, sig, signatureTag, wincx);
  if (!cx) return -1;
  int rc = CheckDigest(cx, digest->data, digest->len);
  SVFY_FreeContext(cx, 1);
  return rc;
}

// The signature is opened before any data is hashed, so a malformed one fails without reading
// data.
int SVFY_VerifyData(const uint8_t* data, uint32_t len, SecPublicKey* key, const SecDatum* sig, int signatureTag,
                    void* wincx) {
  SecVerifyContext* cx = SVFY_NewContext(key, sig, signatureTag, wincx);
  if (!cx) return -1;
  int rc = SVFY_Begin(cx);
  if (rc == 0) rc = SVFY_Update(cx, data, len);
  if (rc == 0) rc = SVFY_End(cx);
  SVFY_FreeContext(cx, 1);
  return rc;
}

// The table is kept by pointer, so it must outlive its use, and its members are called without a
// null check.
void SSIG_SetTokenOpsForTest(const SecSignTokenOps* ops) { g_ops = ops ? ops : &kTokenOps; }
