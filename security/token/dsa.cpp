// DSA: key pairs from a seed, presign and sign, verify, and the DER form of
// the 40-byte r || s signature.
//
// The secret k only meets exponentiations of fixed shape: r from g^k and
// k^-1 as k^(q-2) mod q (q is prime), both over q's width in words.
#include <algorithm>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"

namespace {

bool Load(const SecDatum& item, SecMpi* n) {
  // An absent or empty item counts as a failure, so callers can chain loads and test them
  // together.
  return item.data && item.len && SMPI_FromBytes(item.data, item.len, n) == SMPI_OK;
}

// Range checks shared by key generation, signing and verifying. Requiring exactly 160 bits for q
// is what lets r and s fit the fixed 20-byte fields.
bool DomainOk(const SecMpi* p, const SecMpi* q, const SecMpi* g) {
  uint32_t pb = SMPI_BitLength(p);
  return pb >= 256 && pb <= 2048 && SMPI_BitLength(q) == 160 && SMPI_Compare(g, p) < 0 && !SMPI_IsZero(g);
}

void ClearAll(std::initializer_list<SecMpi*> list) {
  for (SecMpi* n : list) SMPI_Clear(n);
}

// Minimal big-endian bytes, a leading zero byte when the top bit is set.
bool PutInteger(ArenaPool* pool, SecDatum* item, const SecMpi* v) {
  // The extra byte leaves room for the leading zero; the conversion then sets item->len to the
  // length really used. A value of 0x80 takes two bytes, 00 80, while 0x7f takes one.
  uint32_t room = SMPI_ByteLength(v) + 1;
  if (!SDATUM_Alloc(pool, item, room)) return false;
  return SMPI_ToIntegerBytes(v, room, &item->len, item->data) == SMPI_OK;
}

bool CopyItem(ArenaPool* pool, SecDatum* dest, const SecDatum& src) { return SDATUM_CopyInto(pool, dest, &src) == 0; }

// In-memory side of the template below, which finds the two integers by their offsets and serves
// both encoding and decoding.
struct SigRecord {
  SecDatum r, s;
};
const SecStreamTemplate kSignatureTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SigRecord)},
    {SDER_INTEGER, offsetof(SigRecord, r), nullptr, 0},
    {SDER_INTEGER, offsetof(SigRecord, s), nullptr, 0},
    {0, 0, nullptr, 0},
};

// The INTEGER contents of a 20-byte big-endian number.
SecDatum IntegerOf(const uint8_t* raw, uint8_t* room) {
  // The result points into room, which must hold 21 bytes and outlive it. The scan stops before
  // the last byte so that zero still yields one byte. Nineteen zero bytes and then 0x80 give 00
  // 80, length 2.
  uint32_t i = 0;
  while (i < SDSA_SUBPRIME_LENGTH - 1 && raw[i] == 0) i++;
  uint32_t n = 0;
  if (raw[i] & 0x80) room[n++] = 0;
  std::memcpy(room + n, raw + i, SDSA_SUBPRIME_LENGTH - i);
  n += SDSA_SUBPRIME_LENGTH - i;
  return SecDatum{0, room, n};
}

// Positive INTEGER contents into 20 big-endian bytes.
bool FixedOf(const SecDatum& v, uint8_t* out) {
  // A set top bit means a negative INTEGER, which r and s can never be.
  if (!v.data || v.len == 0 || (v.data[0] & 0x80)) return false;
  uint32_t i = 0;
  while (i < v.len - 1 && v.data[i] == 0) i++;
  // After the leading zeros are skipped, 21 bytes of 00 followed by a 20-byte number are accepted
  // with n = 20. A single byte 05 becomes nineteen zeros and 05.
  uint32_t n = v.len - i;
  if (n > SDSA_SUBPRIME_LENGTH) return false;
  std::memset(out, 0, SDSA_SUBPRIME_LENGTH);
  std::memcpy(out + SDSA_SUBPRIME_LENGTH - n, v.data + i, n);
  return true;
}

}  // namespace

SDsaKeyGen* SDSA_KeyGenNew(const SecPqgParams* params) {
  if (!params) return nullptr;
  auto* kg = static_cast<SDsaKeyGen*>(SMEM_ZAlloc(sizeof(SDsaKeyGen)));
  if (!kg) return nullptr;
  kg->state = 1;
  // The domain is kept twice: as numbers for the arithmetic and as items to copy into each
  // generated key. Since the structure starts zeroed, SDSA_KeyGenFree can clean up after a failure
  // at any of these steps.
  if (!Load(params->prime, &kg->p) || !Load(params->subPrime, &kg->q) || !Load(params->base, &kg->g) ||
      !DomainOk(&kg->p, &kg->q, &kg->g) || !CopyItem(nullptr, &kg->prime, params->prime) ||
      !CopyItem(nullptr, &kg->subPrime, params->subPrime) || !CopyItem(nullptr, &kg->base, params->base)) {
    SDSA_KeyGenFree(kg);
    return nullptr;
  }
  return kg;
}

// Derives x as seed mod q and y as g^x mod p, so the same seed and domain give the same pair. The
// outputs are written only on success, and the caller then owns both keys.
int SDSA_KeyGenFromSeed(SDsaKeyGen* kg, SecLowPublicKey** pub, SecLowPrivateKey** priv, const uint8_t seed[20]) {
  if (!kg || !pub || !priv || !seed) return -1;
  SecMpiVar s, x, y;
  if (SMPI_FromBytes(seed, 20, s) || SMPI_Mod(s, &kg->q, x)) return -1;
  // The exponent is processed at q's full word width, so the shape of the work does not reveal how
  // long x is.
  if (SMPI_ModExpSecret(&kg->g, x, kg->q.used, &kg->p, y) != SMPI_OK) return -1;
  // Each key gets its own pool, so that the public and private keys can be destroyed
  // independently.
  ArenaPool* pubPool = SPOOL_New(SPOOL_CHUNK);
  ArenaPool* privPool = pubPool ? SPOOL_New(SPOOL_CHUNK) : nullptr;
  // privPool is null when either allocation failed, so this one test covers both.
  if (!privPool) {
    if (pubPool) SPOOL_Free(pubPool);
    return SERR_Set(SECERR_NO_MEMORY), -1;
  }
  auto* pk = static_cast<SecLowPublicKey*>(SPOOL_ZAlloc(pubPool, sizeof(SecLowPublicKey)));
  auto* sk = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(privPool, sizeof(SecLowPrivateKey)));
  bool ok = pk && sk;
  if (ok) {
    pk->pool = pubPool;
    pk->keyType = SLOWKEY_DSA;
    sk->pool = privPool;
    sk->keyType = SLOWKEY_DSA;
    SecLowDsaPublic& a = pk->u.dsa;
    SecLowDsaPrivate& b = sk->u.dsa;
    // The private key also carries the public value y.
    ok = CopyItem(pubPool, &a.prime, kg->prime) && CopyItem(pubPool, &a.subPrime, kg->subPrime) &&
         CopyItem(pubPool, &a.base, kg->base) && PutInteger(pubPool, &a.publicValue, y) &&
         CopyItem(privPool, &b.prime, kg->prime) && CopyItem(privPool, &b.subPrime, kg->subPrime) &&
         CopyItem(privPool, &b.base, kg->base) && PutInteger(privPool, &b.publicValue, y) &&
         PutInteger(privPool, &b.privateValue, x);
  }
  if (!ok) {
    if (sk) SKEY_DestroyLowPrivateKey(sk);
    else SPOOL_Free(privPool);
    SPOOL_Free(pubPool);
    return -1;
  }
  *pub = pk;
  *priv = sk;
  return 0;
}

void SDSA_KeyGenFree(SDsaKeyGen* kg) {
  if (!kg) return;
  SDATUM_Release(&kg->prime, 0);
  SDATUM_Release(&kg->subPrime, 0);
  SDATUM_Release(&kg->base, 0);
  SDATUM_Release(&kg->publicValue, 0);
  // The private value is wiped on release, unlike the public items around it.
  SDATUM_WipeRelease(&kg->privateValue, 0);
  ClearAll({&kg->p, &kg->q, &kg->g});
  SMEM_WipeFree(kg, sizeof *kg);
}

SDsaSignContext* SDSA_SignContextNew(const SecLowPrivateKey* key) {
  // The type is checked before u.dsa is touched, since that member of the union is meaningful only
  // for a DSA key.
  if (!key || key->keyType != SLOWKEY_DSA) return nullptr;
  auto* cx = static_cast<SDsaSignContext*>(SMEM_ZAlloc(sizeof(SDsaSignContext)));
  if (!cx) return nullptr;
  const SecLowDsaPrivate& k = key->u.dsa;
  if (!Load(k.prime, &cx->p) || !Load(k.subPrime, &cx->q) || !Load(k.base, &cx->g) || !Load(k.privateValue, &cx->x) ||
      !DomainOk(&cx->p, &cx->q, &cx->g) || SMPI_Compare(&cx->x, &cx->q) >= 0) {
    SDSA_SignContextFree(cx, 1);
    return nullptr;
  }
  // State 1 means the key is loaded and a presign is needed; state 2 means r, xr and kInv are
  // waiting for one signature.
  cx->state = 1;
  return cx;
}

// Does the part of signing that does not depend on the digest. State 2 is accepted too, so a
// pending k can be replaced, as is needed when SDSA_Sign asks for a new one.
int SDSA_Presign(SDsaSignContext* cx, const uint8_t k[20]) {
  if (!cx || !k || (cx->state != 1 && cx->state != 2)) return -1;
  SecMpiVar kn, qm2, kInv, gk, r, xr;
  if (SMPI_FromBytes(k, 20, kn) != SMPI_OK) return -1;
  if (SMPI_Compare(kn, &cx->q) >= 0 && SMPI_Mod(kn, &cx->q, kn) != SMPI_OK) return -1;
  // By Fermat, k * k^(q-2) = k^(q-1) = 1 mod q. With q = 7 and k = 3, 3^5 = 243 = 5 mod 7, and 3 *
  // 5 = 15 = 1 mod 7.
  if (SMPI_Copy(&cx->q, qm2) || SMPI_SubWord(qm2, 2)) return -1;
  const uint32_t width = cx->q.used;
  if (SMPI_ModExpSecret(kn, qm2, width, &cx->q, kInv) != SMPI_OK) return -1;
  // With q prime the inverse is zero only when k is a multiple of q; the caller must then try
  // again with another k.
  if (SMPI_IsZero(kInv)) return SERR_Set(SECERR_NEED_RANDOM), -1;
  if (SMPI_ModExpSecret(&cx->g, kn, width, &cx->p, gk) != SMPI_OK || SMPI_Mod(gk, &cx->q, r) != SMPI_OK ||
      SMPI_ModMul(&cx->x, r, &cx->q, xr) != SMPI_OK)
    return -1;
  // Storing x * r mod q leaves SDSA_Sign a single addition and multiplication, with no further use
  // of x.
  if (SMPI_Copy(r, &cx->r) || SMPI_Copy(xr, &cx->xr) || SMPI_Copy(kInv, &cx->kInv)) return -1;
  cx->state = 2;
  return 0;
}

int SDSA_Sign(SDsaSignContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* digest,
              uint32_t digestLen) {
  if (!cx || cx->state != 2 || maxOut < SDSA_SIGNATURE_LENGTH || digestLen != SDSA_SUBPRIME_LENGTH) return -1;
  SecMpiVar h, sum, s;
  // Computes s = k^-1 * (h + x * r) mod q. With q = 7, kInv = 5, h = 4 and xr = 6, the sum is 10 =
  // 3 mod 7 and s is 15 = 1 mod 7.
  if (SMPI_FromBytes(digest, digestLen, h) || SMPI_Add(h, &cx->xr, sum) || SMPI_Mod(sum, &cx->q, sum) ||
      SMPI_ModMul(&cx->kInv, sum, &cx->q, s))
    return -1;
  if (SMPI_IsZero(s)) return SERR_Set(SECERR_NEED_RANDOM), -1;
  uint32_t n;
  // Both numbers are padded on the left to 20 bytes, so r and s sit at fixed offsets whatever
  // their size.
  if (SMPI_ToBytesFixed(&cx->r, 20, 20, &n, out) || SMPI_ToBytesFixed(s, 20, 20, &n, out + 20)) return -1;
  *outLen = SDSA_SIGNATURE_LENGTH;
  // Going back to state 1 forces a new presign before the next signature. Two different digests
  // signed with the same k would let anyone solve for x.
  cx->state = 1;
  return 0;
}

void SDSA_SignContextFree(SDsaSignContext* cx, int freeIt) {
  if (!cx) return;
  ClearAll({&cx->p, &cx->q, &cx->g, &cx->x, &cx->r, &cx->xr, &cx->kInv});
  cx->state = 0;
  if (freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

SDsaVerifyContext* SDSA_VerifyContextNew(const SecLowPublicKey* key) {
  if (!key || key->keyType != SLOWKEY_DSA) return nullptr;
  auto* cx = static_cast<SDsaVerifyContext*>(SMEM_ZAlloc(sizeof(SDsaVerifyContext)));
  if (!cx) return nullptr;
  const SecLowDsaPublic& k = key->u.dsa;
  // The public value must be below p, the modulus it is used with in SDSA_Verify.
  if (!Load(k.prime, &cx->p) || !Load(k.subPrime, &cx->q) || !Load(k.base, &cx->g) || !Load(k.publicValue, &cx->y) ||
      !DomainOk(&cx->p, &cx->q, &cx->g) || SMPI_Compare(&cx->y, &cx->p) >= 0) {
    SDSA_VerifyContextFree(cx, 1);
    return nullptr;
  }
  cx->state = 1;
  return cx;
}

// Returns 0 only for a matching signature; a mismatch and an internal error both give -1. The
// context is not changed, so it can check any number of signatures.
int SDSA_Verify(SDsaVerifyContext* cx, const uint8_t* sig, uint32_t sigLen, const uint8_t* digest, uint32_t digestLen) {
  if (!cx || cx->state != 1 || sigLen != SDSA_SIGNATURE_LENGTH || digestLen != SDSA_SUBPRIME_LENGTH) return -1;
  SecMpiVar r, s, h, w, u1, u2, v;
  if (SMPI_FromBytes(sig, 20, r) || SMPI_FromBytes(sig + 20, 20, s) || SMPI_FromBytes(digest, 20, h)) return -1;
  // r and s must lie in 1..q-1. The test comes before the inversion because zero has no inverse.
  if (SMPI_IsZero(r) || SMPI_IsZero(s) || SMPI_Compare(r, &cx->q) >= 0 || SMPI_Compare(s, &cx->q) >= 0) return -1;
  // With w = s^-1, the exponents u1 = h * w and u2 = r * w satisfy u1 + x * u2 = k mod q, so g^u1
  // * y^u2 rebuilds g^k, and reducing it mod p and then mod q gives r. These inputs are public, so
  // the fixed-shape exponentiation is not needed.
  if (SMPI_ModInverse(s, &cx->q, w) || SMPI_Mod(h, &cx->q, h) || SMPI_ModMul(h, w, &cx->q, u1) ||
      SMPI_ModMul(r, w, &cx->q, u2) || SMPI_ModExp2(&cx->g, u1, &cx->y, u2, &cx->p, v) || SMPI_Mod(v, &cx->q, v))
    return -1;
  return SMPI_Compare(v, r) == 0 ? 0 : -1;
}

void SDSA_VerifyContextFree(SDsaVerifyContext* cx, int freeIt) {
  if (!cx) return;
  ClearAll({&cx->p, &cx->q, &cx->g, &cx->y});
  cx->state = 0;
  if (freeIt) SMEM_WipeFree(cx, sizeof *cx);
}

SecDatum* SDSA_EncodeSignature(SecDatum* out, const SecDatum* raw) {
  if (!raw || !raw->data || raw->len != SDSA_SIGNATURE_LENGTH) return nullptr;
  // Twenty bytes plus a possible leading zero for each number. rec points into these arrays, so
  // they must stay alive until the encoder returns.
  uint8_t rRoom[21], sRoom[21];
  SigRecord rec = {IntegerOf(raw->data, rRoom), IntegerOf(raw->data + 20, sRoom)};
  return SDER_EncodeToItem(nullptr, out, &rec, kSignatureTemplate);
}

SecDatum* SDSA_DecodeSignature(const SecDatum* der) {
  if (!der || !der->data) return nullptr;
  // Nothing may follow the SEQUENCE.
  uint32_t header = 0, content = 0;
  // The sum is taken in 64 bits so that a huge claimed length cannot wrap round and appear to
  // equal der->len.
  if (SDER_ItemHeader(der, &header, &content) != 0 || uint64_t(header) + content != der->len) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_SMALL);
  if (!pool) return nullptr;
  SigRecord rec = {};
  uint8_t raw[SDSA_SIGNATURE_LENGTH];
  bool ok = SDER_DecodeBuffer(pool, &rec, kSignatureTemplate, der->data, der->len) == 0 && FixedOf(rec.r, raw) &&
            FixedOf(rec.s, raw + 20);
  // raw already holds its own copy of both numbers, so the pool can go before the result is
  // checked, on success and failure alike.
  SPOOL_Free(pool);
  if (!ok) return nullptr;
  // Allocated outside any pool; the caller owns the 40-byte item.
  SecDatum* out = SDATUM_Alloc(nullptr, nullptr, SDSA_SIGNATURE_LENGTH);
  if (!out) return nullptr;
  std::memcpy(out->data, raw, SDSA_SIGNATURE_LENGTH);
  out->len = SDSA_SIGNATURE_LENGTH;
  return out;
}

void SPQG_Free(SecPqgParams* params) {
  // A null params, or one that has no pool, is left alone.
  if (params && params->pool) SPOOL_Free(params->pool);
}
