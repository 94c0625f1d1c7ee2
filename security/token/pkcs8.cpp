// PKCS #8 PrivateKeyInfo records of the built-in token's low key records:
// RSA keys (algorithm 16, NULL parameters, a PKCS #1 RSAPrivateKey) and DSA
// keys (algorithm 119 with the DER {p, q, g} as parameters, a SEQUENCE of
// the public and then the private value). Used to wrap private keys.
#include <cstddef>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"
#include "security/token/secrsa.h"

namespace {

// Converts private keys between the in-memory SecLowPrivateKey form and DER PrivateKeyInfo.
// Encoding works from the inside out: the key values become one DER block, which is then placed as
// the octet string of an outer record that also names the algorithm. Decoding opens the outer
// record first, then uses its algorithm tag to choose the template for the inner block. The same
// templates serve both directions, so a change to one alters what is written and what is accepted.
// Temporary data lives in arena pools freed before return, while a decoded key keeps a pool of its
// own.
const SecDirectTemplate kInfoTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPrivateKeyInfo)},
    {SDER_INTEGER, offsetof(SecPrivateKeyInfo, version), nullptr, 0},
    {SDER_INLINE, offsetof(SecPrivateKeyInfo, algorithm), SecAlgorithmIdentifierTemplate, 0},
    {SDER_OCTET_STRING, offsetof(SecPrivateKeyInfo, privateKey), nullptr, 0},
    {0, 0, nullptr, 0},
};

// Entry order is the order of the INTEGERs in the DER, whatever the struct layout; the all-zero
// entry ends the list.
const SecDirectTemplate kRsaTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecLowRsaPrivate)},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, version), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, modulus), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, publicExponent), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, privateExponent), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, prime1), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, prime2), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, exponent1), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, exponent2), nullptr, 0},
    {SDER_INTEGER, offsetof(SecLowRsaPrivate, coefficient), nullptr, 0},
    {0, 0, nullptr, 0},
};

struct Pqg {
  SecDatum p, q, g;
};
const SecDirectTemplate kPqgTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Pqg)},
    {SDER_INTEGER, offsetof(Pqg, p), nullptr, 0},
    {SDER_INTEGER, offsetof(Pqg, q), nullptr, 0},
    {SDER_INTEGER, offsetof(Pqg, g), nullptr, 0},
    {0, 0, nullptr, 0},
};
struct DsaValues {
  SecDatum publicValue, privateValue;
};
const SecDirectTemplate kDsaTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(DsaValues)},
    {SDER_INTEGER, offsetof(DsaValues, publicValue), nullptr, 0},
    {SDER_INTEGER, offsetof(DsaValues, privateValue), nullptr, 0},
    {0, 0, nullptr, 0},
};

// Copies an item into the pool with a leading zero when its top bit is set,
// so that it reads back as the same positive INTEGER.
bool Positive(ArenaPool* pool, SecDatum* dst, const SecDatum& src) {
  // The length test comes first, so data[0] is not read for an empty item. A value 80 becomes 00
  // 80, since 80 alone would read as -128; 7f stays one byte.
  bool lead = src.len && (src.data[0] & 0x80);
  // Room for the possible leading zero is always reserved; len is then rebuilt from 0 to count
  // just the bytes written.
  if (!SDATUM_Alloc(pool, dst, src.len + 1)) return false;
  dst->len = 0;
  if (lead) dst->data[dst->len++] = 0;
  if (src.len) std::memcpy(dst->data + dst->len, src.data, src.len);
  dst->len += src.len;
  return true;
}

// An INTEGER has one byte at least: an empty or missing value (a reader
// takes those) would be left out when written, and the key not read back.
bool Whole(const SecDatum& item) { return item.len > 0; }

}  // namespace

int SKEY_EncodeLowPrivateKeyInfo(const SecLowPrivateKey* key, SecDatum* out) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return -1;
  SecPrivateKeyInfo info = {};
  static const uint8_t zero = 0;
  // Version 0 is a one-byte item holding 00, not an empty item, which would be left out of the
  // encoding.
  SecDatum zeroItem = {0, const_cast<uint8_t*>(&zero), 1};
  bool ok = SDATUM_CopyInto(pool, &info.version, &zeroItem) == 0;
  if (ok && key->keyType == SLOWKEY_RSA) {
    SecLowRsaPrivate r = {};
    const SecDatum* from = &key->u.rsa.modulus;
    SecDatum* to = &r.modulus;
    for (int i = 0; i < 9 && ok; i++) ok = Positive(pool, &to[i], from[i]);
    r.version = zeroItem;
    ok = ok && SDER_EncodeDirect(pool, &info.privateKey, kRsaTemplate, &r) == 0;
    ok = ok && SOID_SetAlgorithmID(pool, &info.algorithm, SOID_PKCS1_RSA_ENCRYPTION, nullptr) == 0;
    if (ok) {
      // RSA keys carry a NULL parameter.
      static const uint8_t nullDer[2] = {0x05, 0x00};
      info.algorithm.parameters = {0, const_cast<uint8_t*>(nullDer), 2};
    }
  } else if (ok && key->keyType == SLOWKEY_DSA) {
    const SecLowDsaPrivate& d = key->u.dsa;
    Pqg pqg = {};
    DsaValues v = {};
    // The {p, q, g} sequence is encoded on its own first, because the algorithm identifier takes
    // its parameters as finished DER.
    SecDatum params = {};
    ok = Positive(pool, &pqg.p, d.prime) && Positive(pool, &pqg.q, d.subPrime) && Positive(pool, &pqg.g, d.base) &&
         Positive(pool, &v.publicValue, d.publicValue) && Positive(pool, &v.privateValue, d.privateValue) &&
         SDER_EncodeDirect(pool, &params, kPqgTemplate, &pqg) == 0 &&
         SDER_EncodeDirect(pool, &info.privateKey, kDsaTemplate, &v) == 0 &&
         SOID_SetAlgorithmID(pool, &info.algorithm, SOID_ANSIX9_DSA_SIGNATURE, &params) == 0;
  } else {
    // Reached for any other key type, or when the version copy failed; out is then left untouched.
    ok = false;
  }
  SecDatum der = {};
  ok = ok && SDER_EncodeDirect(pool, &der, kInfoTemplate, &info) == 0;
  if (ok) {
    // The result is allocated outside the pool, because der lies in the pool and goes away with
    // it.
    ok = SDATUM_Alloc(nullptr, out, der.len) != nullptr;
    if (ok) {
      std::memcpy(out->data, der.data, der.len);
      out->len = der.len;
    }
  }
  // The encoding holds the private key in the clear, so it is wiped while the pool still owns that
  // memory. If an earlier step failed, der is still empty and the length is 0.
  SMEM_Wipe(der.data, der.len);
  SPOOL_Free(pool);
  return ok ? 0 : -1;
}

SecLowPrivateKey* SKEY_LowFromPrivateKeyInfo(const SecPrivateKeyInfo* info) {
  ArenaPool* scratch = SPOOL_New(SPOOL_CHUNK);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!scratch || !pool) {
    if (scratch) SPOOL_Free(scratch);
    if (pool) SPOOL_Free(pool);
    return nullptr;
  }
  SecLowPrivateKey* key = nullptr;
  int tag = SOID_AlgorithmTag(&info->algorithm);
  // The key structure itself lives in pool, so freeing that pool releases the key too.
  auto* k = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPrivateKey)));
  // Stays false for an algorithm handled by neither branch or a failed allocation, so both return
  // null.
  bool ok = false;
  // Items of the direct codec point into its input; the key gets copies.
  if (k && (tag == SOID_PKCS1_RSA_ENCRYPTION || tag == 92)) {
    k->keyType = SLOWKEY_RSA;
    ok = SDER_DecodeItem(scratch, &k->u.rsa, kRsaTemplate, &info->privateKey) == 0;
    SecDatum* items = &k->u.rsa.modulus;
    for (int i = 0; i < 9 && ok; i++) ok = Whole(items[i]) && SDATUM_CopyInto(pool, &items[i], &items[i]) == 0;
  } else if (k && tag == SOID_ANSIX9_DSA_SIGNATURE) {
    k->keyType = SLOWKEY_DSA;
    Pqg pqg = {};
    DsaValues v = {};
    ok = SDER_DecodeItem(scratch, &pqg, kPqgTemplate, &info->algorithm.parameters) == 0 &&
         SDER_DecodeItem(scratch, &v, kDsaTemplate, &info->privateKey) == 0;
    // This copies just pointers and lengths; the loop below then replaces each of the five with a
    // copy in the key's pool. It walks them as an array from prime, so those members must stay
    // adjacent.
    if (ok) k->u.dsa = {pqg.p, pqg.q, pqg.g, v.publicValue, v.privateValue};
    SecDatum* items = &k->u.dsa.prime;
    for (int i = 0; i < 5 && ok; i++) ok = Whole(items[i]) && SDATUM_CopyInto(pool, &items[i], &items[i]) == 0;
  }
  if (ok) {
    k->pool = pool;
    key = k;
    // Ownership has passed to the key; clearing the local pointer keeps the cleanup below from
    // freeing it.
    pool = nullptr;
  }
  SPOOL_Free(scratch);
  if (pool) SPOOL_Free(pool);
  if (!key) SERR_Set(SECERR_BAD_DER);
  return key;
}

SecLowPrivateKey* SKEY_DecodeLowPrivateKeyInfo(const SecDatum* der) {
  ArenaPool* scratch = SPOOL_New(SPOOL_CHUNK_SMALL);
  if (!scratch) return nullptr;
  SecPrivateKeyInfo info = {};
  SecLowPrivateKey* key = nullptr;
  // The record is converted before scratch is freed, as info may refer to memory there. A failure
  // inside the conversion sets its own error.
  if (SDER_DecodeItem(scratch, &info, kInfoTemplate, der) == 0) key = SKEY_LowFromPrivateKeyInfo(&info);
  else SERR_Set(SECERR_BAD_DER);
  SPOOL_Free(scratch);
  return key;
}
