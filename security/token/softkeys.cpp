// The built-in token's key generation, wrapping, unwrapping and derivation,
// with the SSL 3.0 and TLS master-secret and key-block derivations.
#include <algorithm>
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"
#include "security/token/softoken.h"

namespace softoken {
namespace {

// Holds a session for the length of a call, with PutSession on any return. A failed lookup leaves
// s null, which the entries test first. It must not be copied, or the session would be put back
// twice.
struct SessionRef {
  Session* s;
  explicit SessionRef(CK_SESSION_HANDLE h) : s(GetSession(h)) {}
  ~SessionRef() { PutSession(s); }
};
// The same for an object; a null session gives a null object without a lookup. Declare it after
// its SessionRef: locals are destroyed in reverse, so the object is put back while the session is
// still held.
struct ObjectRef {
  Object* o;
  ObjectRef(Session* s, CK_OBJECT_HANDLE h) : o(s ? GetObject(s, h) : nullptr) {}
  ~ObjectRef() { PutObject(o); }
};
// A byte buffer that wipes what it holds when it leaves scope, so early returns need no cleanup of
// their own.
struct Buf {
  std::vector<uint8_t> v;
  explicit Buf(size_t n = 0) : v(n) {}
  ~Buf() {
    if (!v.empty()) SMEM_Wipe(v.data(), v.size());
  }
  uint8_t* data() { return v.data(); }
  size_t size() const { return v.size(); }
};

const uint8_t kWeakDes[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// Whole bytes are compared, parity bits included, so parity must be set before the call or a match
// could be missed. It reads 8 bytes; longer keys are passed part by part.
bool WeakDes(const uint8_t* k) {
  for (const auto& w : kWeakDes)
    if (std::memcmp(w, k, 8) == 0) return true;
  return false;
}

// Called for keys generated here, whose whole history is known. Unwrapping and derivation do not
// call it, as their bytes come from elsewhere and nothing can be claimed about the past.
void Finish(Object* o) {
  if (o->Bool(CKA_SENSITIVE)) o->ReplaceBool(CKA_ALWAYS_SENSITIVE, true);
  if (!o->Bool(CKA_EXTRACTABLE)) o->ReplaceBool(CKA_NEVER_EXTRACTABLE, true);
}

// Password-based key generation: PBE mechanism → object-identifier tag.
int PbeTag(CK_MECHANISM_TYPE m, CK_ULONG* kt, CK_ULONG* len, int* zeroFill) {
  *zeroFill = 0;
  // The length is in bytes and replaces any CKA_VALUE_LEN from the template. A result of 0 means
  // the mechanism is not password-based, and then kt and len are left alone.
  switch (m) {
    case CKM_PBE_MD2_DES_CBC: *kt = CKK_DES, *len = 8; return 21;
    case CKM_PBE_MD5_DES_CBC: *kt = CKK_DES, *len = 8; return 22;
    case 0x80000002: *kt = CKK_DES, *len = 8; return 23;
    case CKM_PBE_SHA1_RC4_128: *kt = CKK_RC4, *len = 16; return 127;
    case CKM_PBE_SHA1_RC4_40: *kt = CKK_RC4, *len = 5; return 128;
    case 0x80000007: *kt = CKK_RC4, *len = 16; return 110;
    case 0x80000006: *kt = CKK_RC4, *len = 5; return 111;
    case CKM_PBE_SHA1_RC2_128_CBC: *kt = CKK_RC2, *len = 16; return 131;
    case CKM_PBE_SHA1_RC2_40_CBC: *kt = CKK_RC2, *len = 5; return 132;
    case 0x80000005: *kt = CKK_RC2, *len = 16; return 113;
    case 0x80000004: *kt = CKK_RC2, *len = 5; return 114;
    case CKM_PBE_SHA1_DES3_EDE_CBC: *kt = CKK_DES3, *len = 24; return 129;
    case 0x80000003: *kt = CKK_DES3, *len = 24; return 112;
    case 0x80000008: *kt = CKK_DES3, *len = 24, *zeroFill = 1; return 112;
    // The length is 24, though a two-part key has 16 distinct bytes, because SOFT_GenerateKey
    // appends the first 8 again.
    case CKM_PBE_SHA1_DES2_EDE_CBC: *kt = CKK_DES2, *len = 24; return 130;
    default: return 0;
  }
}

// Digests a, b and c as one run of bytes. If nb or nc is zero that part is skipped, so its pointer
// may be null.
void Md5(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, const uint8_t* c, size_t nc, uint8_t out[16]) {
  SMd5Context* cx = SCRY_Md5NewContext();
  SCRY_Md5Begin(cx);
  SCRY_Md5Update(cx, a, uint32_t(na));
  if (nb) SCRY_Md5Update(cx, b, uint32_t(nb));
  if (nc) SCRY_Md5Update(cx, c, uint32_t(nc));
  uint32_t n;
  SCRY_Md5End(cx, out, &n, 16);
  SCRY_Md5DestroyContext(cx, 1);
}

// SSL 3.0: block i = MD5(secret || SHA-1(label_i || secret || r1 || r2)).
void Ssl3Expand(const uint8_t* secret, size_t slen, const uint8_t* r1, const uint8_t* r2, uint8_t* out, int blocks) {
  for (int i = 0; i < blocks; i++) {
    uint8_t label[7], sha[20];
    // The label is a letter repeated i + 1 times: A, BB, CCC. The array holds 7 bytes, so blocks
    // must not exceed 7, which the 112-byte key block uses; the 48-byte master secret takes 3.
    std::memset(label, 'A' + i, i + 1);
    SSha1Context* cx = SCRY_Sha1NewContext();
    SCRY_Sha1Begin(cx);
    SCRY_Sha1Update(cx, label, i + 1);
    SCRY_Sha1Update(cx, secret, uint32_t(slen));
    // Both randoms are read as 32 bytes. Their order is up to the caller: client first for the
    // master secret, server first for the key block.
    SCRY_Sha1Update(cx, r1, 32);
    SCRY_Sha1Update(cx, r2, 32);
    uint32_t n;
    SCRY_Sha1End(cx, sha, &n, 20);
    SCRY_Sha1DestroyContext(cx, 1);
    Md5(secret, slen, sha, 20, nullptr, 0, out + 16 * i);
    SMEM_Wipe(sha, 20);
  }
}

// The P_hash function of TLS: A(1) = HMAC(seed), A(i+1) = HMAC(A(i)), and block i = HMAC(A(i) ||
// seed). Output is XORed into out, so two hashes can be mixed in one buffer, which the caller must
// zero first. Tag 4 means 20-byte blocks; any other tag is taken as 16.
void PHash(int tag, const uint8_t* secret, size_t slen, const uint8_t* seed, size_t seedLen, uint8_t* out, size_t n) {
  const uint32_t hl = tag == 4 ? 20 : 16;
  uint8_t a[20], block[20];
  uint32_t l;
  SecHmacContext* h = SHMAC_Create(tag, secret, uint32_t(slen));
  SHMAC_Begin(h);
  SHMAC_Update(h, seed, uint32_t(seedLen));
  SHMAC_Finish(h, a, &l, hl);
  size_t done = 0;
  while (done < n) {
    SHMAC_Begin(h);
    SHMAC_Update(h, a, hl);
    SHMAC_Update(h, seed, uint32_t(seedLen));
    SHMAC_Finish(h, block, &l, hl);
    // The last block may be cut: for n = 48, 20-byte blocks contribute 20, 20 and 8 bytes, while
    // 16-byte blocks fit exactly three times.
    size_t take = std::min<size_t>(hl, n - done);
    for (size_t i = 0; i < take; i++) out[done + i] ^= block[i];
    done += take;
    SHMAC_Begin(h);
    SHMAC_Update(h, a, hl);
    SHMAC_Finish(h, a, &l, hl);
  }
  SHMAC_Destroy(h);
  SMEM_Wipe(a, sizeof a);
  SMEM_Wipe(block, sizeof block);
}

}  // namespace

void TlsPrf(const uint8_t* secret, size_t slen, const char* label, const uint8_t* seed, size_t seedLen, uint8_t* out,
            size_t n) {
  // With an odd length the halves share the middle byte: a 5-byte secret gives bytes 0 to 2 and 2
  // to 4. A 48-byte one splits into 24 and 24.
  size_t half = (slen + 1) / 2;
  Buf ls(std::strlen(label) + seedLen);
  // The label goes in without its terminating zero, which TLS does not hash.
  std::memcpy(ls.data(), label, std::strlen(label));
  std::memcpy(ls.data() + std::strlen(label), seed, seedLen);
  // Both PHash calls XOR into out, so bytes left there from before would spoil the result.
  std::memset(out, 0, n);
  PHash(3, secret, half, ls.data(), ls.size(), out, n);
  PHash(4, secret + slen - half, half, ls.data(), ls.size(), out, n);
}

namespace {

// Copies a template into a new object, minus what the generators set themselves. The skip1 value
// goes to skippedValue if its size is right; otherwise that variable keeps its starting value.
// Callers pass 0 for skip2, which equals CKA_CLASS, so it then skips nothing extra.
CK_RV Template(Object* o, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_ATTRIBUTE_TYPE skip1, CK_ATTRIBUTE_TYPE skip2,
               CK_ULONG* skippedValue) {
  for (CK_ULONG i = 0; i < n; i++) {
    if (t[i].type == skip1) {
      if (skippedValue && t[i].ulValueLen == sizeof(CK_ULONG)) std::memcpy(skippedValue, t[i].pValue, sizeof(CK_ULONG));
      continue;
    }
    if (t[i].type == skip2 || t[i].type == CKA_CLASS || t[i].type == CKA_KEY_TYPE || t[i].type == CKA_VALUE) continue;
    o->Add(t[i].type, t[i].pValue, t[i].ulValueLen);
  }
  return CKR_OK;
}

void SetClassType(Object* o, CK_OBJECT_CLASS cls, CK_ULONG kt) {
  o->ReplaceUlong(CKA_CLASS, cls);
  o->ReplaceUlong(CKA_KEY_TYPE, kt);
}

// The result points into the caller's template. If a type is repeated, the first entry is found.
const CK_ATTRIBUTE* FindTmpl(CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_ATTRIBUTE_TYPE type) {
  for (CK_ULONG i = 0; i < n; i++)
    if (t[i].type == type) return &t[i];
  return nullptr;
}

void PutItem(Object* o, CK_ATTRIBUTE_TYPE t, const SecDatum& d) { o->Replace(t, d.data, d.len); }

}  // namespace
}  // namespace softoken

using namespace softoken;

extern "C" {

CK_RV SOFT_GenerateKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n,
                       CK_OBJECT_HANDLE_PTR out) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  auto* o = new (std::nothrow) Object;
  if (!o) return CKR_HOST_MEMORY;
  CK_ULONG len = 0;
  Template(o, tmpl, n, CKA_VALUE_LEN, 0, &len);
  CK_ULONG kt = CKK_GENERIC_SECRET;
  Buf value;
  // For exits before ValidateAndLink. That call takes o over even when it fails, so o must not be
  // deleted or used after it.
  auto fail = [&](CK_RV rv) {
    delete o;
    return rv;
  };
  switch (m->mechanism) {
    case CKM_RC2_KEY_GEN:
    case CKM_RC4_KEY_GEN:
    case CKM_RC5_KEY_GEN:
    case CKM_GENERIC_SECRET_KEY_GEN:
      kt = m->mechanism == CKM_RC2_KEY_GEN   ? CKK_RC2
           : m->mechanism == CKM_RC4_KEY_GEN ? CKK_RC4
           : m->mechanism == CKM_RC5_KEY_GEN ? CKK_RC5
                                             : CKK_GENERIC_SECRET;
      // These types have no fixed size, so the template must give one, from 1 to 256 bytes.
      if (len == 0) return fail(CKR_TEMPLATE_INCOMPLETE);
      if (len > 256) return fail(CKR_TEMPLATE_INCONSISTENT);
      value.v.resize(len);
      if (!Random(value.data(), uint32_t(len))) return fail(CKR_DEVICE_ERROR);
      break;
    case CKM_DES_KEY_GEN:
    case CKM_DES2_KEY_GEN:
    case CKM_DES3_KEY_GEN:
    case CKM_CDMF_KEY_GEN: {
      kt = m->mechanism == CKM_DES_KEY_GEN    ? CKK_DES
           : m->mechanism == CKM_DES2_KEY_GEN ? CKK_DES2
           : m->mechanism == CKM_DES3_KEY_GEN ? CKK_DES3
                                              : CKK_CDMF;
      len = kt == CKK_DES2 ? 16 : kt == CKK_DES3 ? 24 : 8;
      value.v.resize(len);
      // Draws again until no 8-byte part is in the weak-key table. A DES3 key is tested at offsets
      // 0, 8 and 16, and one bad part discards the whole draw. Parity is set before the test
      // because the table is compared byte for byte. CDMF keys skip the test, so their first draw
      // stands.
      bool weak = true;
      while (weak) {
        if (!Random(value.data(), uint32_t(len))) return fail(CKR_DEVICE_ERROR);
        SetOddParity(value.data(), len);
        weak = false;
        if (kt != CKK_CDMF)
          for (CK_ULONG i = 0; i < len; i += 8) weak = weak || WeakDes(value.data() + i);
      }
      break;
    }
    case CKM_SSL3_PRE_MASTER_KEY_GEN: {
      if (!m->pParameter || m->ulParameterLen < sizeof(CK_VERSION)) return fail(CKR_MECHANISM_PARAM_INVALID);
      auto* v = static_cast<CK_VERSION*>(m->pParameter);
      len = 48;
      value.v.resize(48);
      // A pre-master secret is 48 bytes: the protocol version in two, then 46 random ones.
      // SOFT_DeriveKey reads the version back from these two bytes.
      value.v[0] = v->major;
      value.v[1] = v->minor;
      if (!Random(value.data() + 2, 46)) return fail(CKR_DEVICE_ERROR);
      break;
    }
    default: {
      int zeroFill;
      int tag = PbeTag(m->mechanism, &kt, &len, &zeroFill);
      if (!tag) return fail(CKR_MECHANISM_INVALID);
      if (!m->pParameter || m->ulParameterLen < sizeof(CK_PBE_PARAMS)) return fail(CKR_MECHANISM_PARAM_INVALID);
      auto* pp = static_cast<CK_PBE_PARAMS*>(m->pParameter);
      ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_MEDIUM);
      if (!pool) return fail(CKR_HOST_MEMORY);
      SecAlgorithmIdentifier algid = {};
      if (SPBE_AlgorithmIdFromTokenParams(tag, pp, pool, &algid) != 0) {
        SPOOL_Free(pool);
        return fail(CKR_DATA_INVALID);
      }
      // Borrows the caller's password bytes. algid was built with pool, so on success the pool is
      // freed only after the IV derivation below has used algid.
      SecDatum pw = {0, pp->pPassword, uint32_t(pp->usPasswordLen)};
      SecDatum* key = SPBE_DeriveKey(&algid, &pw, zeroFill);
      if (!key) {
        SPOOL_Free(pool);
        return fail(CKR_DEVICE_ERROR);
      }
      value.v.assign(key->data, key->data + key->len);
      SPBE_FreeItem(key);
      // Turns K1 K2 into K1 K2 K1 by repeating bytes 0 to 7 at 16 to 23, over anything the
      // derivation left there. The type stays CKK_DES2.
      if (kt == CKK_DES2 && value.size() >= 16) {
        value.v.resize(24);
        std::memcpy(value.data() + 16, value.data(), 8);
      }
      if (value.size() > len) value.v.resize(len);
      // A caller that gave no IV gets one derived from the same password, in a new buffer stored
      // in its own parameter block and not freed here. If this step fails the pointer stays null
      // and the key is still made.
      if (!pp->pInitVector) {
        SecDatum* iv = SPBE_DeriveIv(&algid, &pw, zeroFill);
        if (iv) {
          auto* buf = static_cast<CK_CHAR*>(SMEM_Alloc(iv->len ? iv->len : 1));
          if (buf) std::memcpy(buf, iv->data, iv->len);
          pp->pInitVector = buf;
          SPBE_FreeItem(iv);
        }
      }
      SPOOL_Free(pool);
      break;
    }
  }
  if (len > 256) return fail(CKR_TEMPLATE_INCONSISTENT);
  SetClassType(o, CKO_SECRET_KEY, kt);
  o->Replace(CKA_VALUE, value.data(), value.size());
  CK_RV rv = ValidateAndLink(r.s, o, out);
  if (rv) return rv;
  ObjectRef made(r.s, *out);
  if (made.o) Finish(made.o);
  return CKR_OK;
}

CK_RV SOFT_GenerateKeyPair(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pubT, CK_ULONG pubN,
                           CK_ATTRIBUTE_PTR privT, CK_ULONG privN, CK_OBJECT_HANDLE_PTR pubOut,
                           CK_OBJECT_HANDLE_PTR privOut) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  auto* pub = new Object;
  auto* priv = new Object;
  CK_ULONG bits = 0;
  Template(pub, pubT, pubN, CKA_MODULUS_BITS, 0, &bits);
  Template(priv, privT, privN, CKA_VALUE_BITS, 0, nullptr);
  // Valid while both objects are owned here. Once the first ValidateAndLink has been called, each
  // failure needs its own cleanup.
  auto fail = [&](CK_RV rv) {
    delete pub;
    delete priv;
    return rv;
  };
  CK_ULONG kt;
  if (m->mechanism == CKM_RSA_PKCS_KEY_PAIR_GEN) {
    kt = CKK_RSA;
    const CK_ATTRIBUTE* e = FindTmpl(pubT, pubN, CKA_PUBLIC_EXPONENT);
    if (!bits || !e) return fail(CKR_TEMPLATE_INCOMPLETE);
    // Drops what the private template said about these values, so they come from the generated
    // key.
    for (CK_ATTRIBUTE_TYPE t :
         std::initializer_list<CK_ATTRIBUTE_TYPE>{CKA_MODULUS, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2,
                                                  CKA_EXPONENT_1, CKA_EXPONENT_2, CKA_COEFFICIENT, CKA_VND_DB_KEY})
      priv->Remove(t);
    SecDatum exp = {0, static_cast<uint8_t*>(e->pValue), uint32_t(e->ulValueLen)};
    SecRandomGenerator* rng = SRAND_NewChildGenerator();
    SecLowPrivateKey* k = SRSA_GenerateKeyPair(rng, int(bits), &exp);
    if (rng) SRAND_FreeGenerator(rng, 1);
    if (!k) return fail(CKR_DEVICE_ERROR);
    // This refers into k, so k must be destroyed after the last use of rk.
    auto& rk = k->u.rsa;
    pub->Replace(CKA_PUBLIC_EXPONENT, rk.publicExponent.data, rk.publicExponent.len);
    PutItem(pub, CKA_MODULUS, rk.modulus);
    PutItem(priv, CKA_PUBLIC_EXPONENT, rk.publicExponent);
    // On a private key this attribute holds the public number: the modulus for RSA, the public
    // value for DSA.
    PutItem(priv, CKA_VND_DB_KEY, rk.modulus);
    PutItem(priv, CKA_MODULUS, rk.modulus);
    PutItem(priv, CKA_PRIVATE_EXPONENT, rk.privateExponent);
    PutItem(priv, CKA_PRIME_1, rk.prime1);
    PutItem(priv, CKA_PRIME_2, rk.prime2);
    PutItem(priv, CKA_EXPONENT_1, rk.exponent1);
    PutItem(priv, CKA_EXPONENT_2, rk.exponent2);
    PutItem(priv, CKA_COEFFICIENT, rk.coefficient);
    SKEY_DestroyLowPrivateKey(k);
  } else if (m->mechanism == CKM_DSA_KEY_PAIR_GEN) {
    kt = CKK_DSA;
    const CK_ATTRIBUTE* p = FindTmpl(pubT, pubN, CKA_PRIME);
    const CK_ATTRIBUTE* q = FindTmpl(pubT, pubN, CKA_SUBPRIME);
    const CK_ATTRIBUTE* g = FindTmpl(pubT, pubN, CKA_BASE);
    if (!p || !q || !g) return fail(CKR_TEMPLATE_INCOMPLETE);
    // The parameters arrive in the public template alone, so they are stored on the private key as
    // well, which then does not depend on its public half.
    for (const CK_ATTRIBUTE* a : {p, q, g}) priv->Replace(a->type, a->pValue, a->ulValueLen);
    SecPqgParams params = {nullptr,
                           {0, static_cast<uint8_t*>(p->pValue), uint32_t(p->ulValueLen)},
                           {0, static_cast<uint8_t*>(q->pValue), uint32_t(q->ulValueLen)},
                           {0, static_cast<uint8_t*>(g->pValue), uint32_t(g->ulValueLen)}};
    SDsaKeyGen* kg = SDSA_KeyGenNew(&params);
    if (!kg) return fail(CKR_DEVICE_ERROR);
    uint8_t seed[20];
    SecLowPublicKey* lp = nullptr;
    SecLowPrivateKey* lk = nullptr;
    // If the random step fails the generator is not run, and lp and lk stay null. The seed leads
    // to the private key, so it is wiped on either path.
    int rc = Random(seed, 20) ? SDSA_KeyGenFromSeed(kg, &lp, &lk, seed) : -1;
    SMEM_Wipe(seed, 20);
    SDSA_KeyGenFree(kg);
    if (rc != 0 || !lk) {
      SKEY_DestroyLowPublicKey(lp);
      SKEY_DestroyLowPrivateKey(lk);
      return fail(CKR_DEVICE_ERROR);
    }
    PutItem(pub, CKA_VALUE, lk->u.dsa.publicValue);
    PutItem(priv, CKA_VND_DB_KEY, lk->u.dsa.publicValue);
    PutItem(priv, CKA_VALUE, lk->u.dsa.privateValue);
    SKEY_DestroyLowPublicKey(lp);
    SKEY_DestroyLowPrivateKey(lk);
  } else {
    return fail(CKR_MECHANISM_INVALID);
  }
  SetClassType(pub, CKO_PUBLIC_KEY, kt);
  SetClassType(priv, CKO_PRIVATE_KEY, kt);
  // Kept local until both objects are linked, so a failure leaves the caller's two handles
  // unwritten.
  CK_OBJECT_HANDLE ph, kh;
  CK_RV rv = ValidateAndLink(r.s, pub, &ph);
  if (rv) {
    delete priv;
    return rv;
  }
  rv = ValidateAndLink(r.s, priv, &kh);
  if (rv) {
    // The public half is already linked and would be left without its partner, so it is taken out
    // again. The PutObject here is in addition to the one dead's destructor makes for its lookup.
    ObjectRef dead(r.s, ph);
    if (dead.o) {
      UnlinkObject(dead.o);
      PutObject(dead.o);
    }
    return rv;
  }
  for (CK_OBJECT_HANDLE x : {ph, kh}) {
    ObjectRef made(r.s, x);
    if (made.o) Finish(made.o);
  }
  *pubOut = ph;
  *privOut = kh;
  return CKR_OK;
}

CK_RV SOFT_WrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE wrapping, CK_OBJECT_HANDLE kh,
                   CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  ObjectRef key(r.s, kh);
  if (!key.o) return CKR_KEY_HANDLE_INVALID;
  if (!key.o->Bool(CKA_EXTRACTABLE)) return CKR_KEY_UNEXTRACTABLE;
  Buf bytes;
  if (key.o->cls == CKO_PRIVATE_KEY) {
    // LowPrivateOf sets this when the key it returns has to be destroyed here; otherwise the key
    // must be left alone.
    bool temp = false;
    SecLowPrivateKey* low = LowPrivateOf(key.o, &temp);
    SecDatum der = {};
    int rc = low ? SKEY_EncodeLowPrivateKeyInfo(low, &der) : -1;
    if (temp) SKEY_DestroyLowPrivateKey(low);
    if (rc != 0) return CKR_KEY_TYPE_INCONSISTENT;
    // The DER form goes into bytes, which wipes itself, and the encoder's copy is released at
    // once, so the later returns have nothing to clean up.
    bytes.v.assign(der.data, der.data + der.len);
    SDATUM_WipeRelease(&der, 0);
    // Any failure here becomes CKR_KEY_TYPE_INCONSISTENT, whereas the secret-key branch passes on
    // EncryptInit's own code.
    if (EncryptInit(h, m, wrapping, CKA_WRAP) != CKR_OK) return CKR_KEY_TYPE_INCONSISTENT;
  } else if (key.o->cls == CKO_SECRET_KEY) {
    const Attr* v = key.o->Find(CKA_VALUE);
    if (!v) return CKR_KEY_TYPE_INCONSISTENT;
    bytes.v = v->value;
    CK_RV rv = EncryptInit(h, m, wrapping, CKA_WRAP);
    if (rv) return rv;
  } else {
    return CKR_KEY_TYPE_INCONSISTENT;
  }
  // EncryptInit has set up the operation on session h, so the ordinary one-shot entry completes it
  // and fills outLen.
  return SOFT_Encrypt(h, bytes.data(), bytes.size(), out, outLen);
}

CK_RV SOFT_UnwrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE unwrapping, CK_BYTE_PTR wrapped,
                     CK_ULONG wrappedLen, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n, CK_OBJECT_HANDLE_PTR out) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  CK_RV rv = DecryptInit(h, m, unwrapping, CKA_UNWRAP);
  if (rv) return rv;
  // Sized to the wrapped data, since decryption is not expected to lengthen it, and at least 1 so
  // that an empty input still gives a usable pointer.
  Buf plain(wrappedLen ? wrappedLen : 1);
  CK_ULONG plainLen = plain.size();
  rv = SOFT_Decrypt(h, wrapped, wrappedLen, plain.data(), &plainLen);
  if (rv) return rv;
  plain.v.resize(plainLen);
  auto* o = new Object;
  CK_ULONG len = 0;
  // Unlike Template, this keeps CKA_CLASS and CKA_KEY_TYPE, which say how to read the unwrapped
  // bytes. CKA_VALUE_LEN is set aside, and one of the wrong size counts as absent.
  for (CK_ULONG i = 0; i < n; i++) {
    if (tmpl[i].type == CKA_VALUE_LEN) {
      if (tmpl[i].ulValueLen == sizeof(CK_ULONG)) std::memcpy(&len, tmpl[i].pValue, sizeof len);
      continue;
    }
    o->Add(tmpl[i].type, tmpl[i].pValue, tmpl[i].ulValueLen);
  }
  CK_ULONG cls;
  if (!o->Ulong(CKA_CLASS, &cls)) {
    delete o;
    return CKR_TEMPLATE_INCOMPLETE;
  }
  if (cls == CKO_PRIVATE_KEY) {
    const Attr* pubv = o->Find(CKA_VND_DB_KEY);
    SecDatum der = {0, plain.data(), uint32_t(plain.size())};
    SecLowPrivateKey* low = SKEY_DecodeLowPrivateKeyInfo(&der);
    // A DSA PrivateKeyInfo carries no public value, so the template must supply it in
    // CKA_VND_DB_KEY. A blob that cannot be decoded gets the same return code.
    if (!low || (low->keyType == SLOWKEY_DSA && !pubv)) {
      SKEY_DestroyLowPrivateKey(low);
      delete o;
      return CKR_TEMPLATE_INCOMPLETE;
    }
    if (low->keyType == SLOWKEY_RSA) {
      // The RSA blob brings its own modulus, so this template entry is dropped. The key type and
      // usage flags set next override the template, because the blob shows what kind of key it is.
      o->Remove(CKA_VND_DB_KEY);
      o->ReplaceUlong(CKA_KEY_TYPE, CKK_RSA);
      for (auto t : {CKA_UNWRAP, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER}) o->ReplaceBool(t, true);
      auto& rk = low->u.rsa;
      PutItem(o, CKA_MODULUS, rk.modulus);
      PutItem(o, CKA_PUBLIC_EXPONENT, rk.publicExponent);
      PutItem(o, CKA_PRIVATE_EXPONENT, rk.privateExponent);
      PutItem(o, CKA_PRIME_1, rk.prime1);
      PutItem(o, CKA_PRIME_2, rk.prime2);
      PutItem(o, CKA_EXPONENT_1, rk.exponent1);
      PutItem(o, CKA_EXPONENT_2, rk.exponent2);
      PutItem(o, CKA_COEFFICIENT, rk.coefficient);
    } else {
      o->ReplaceUlong(CKA_KEY_TYPE, CKK_DSA);
      for (auto t : {CKA_SIGN, CKA_SIGN_RECOVER}) o->ReplaceBool(t, true);
      auto& d = low->u.dsa;
      PutItem(o, CKA_PRIME, d.prime);
      PutItem(o, CKA_SUBPRIME, d.subPrime);
      PutItem(o, CKA_BASE, d.base);
      PutItem(o, CKA_VALUE, d.privateValue);
    }
    SKEY_DestroyLowPrivateKey(low);
  } else {
    CK_ULONG kt;
    if (!o->Ulong(CKA_KEY_TYPE, &kt)) {
      delete o;
      return CKR_TEMPLATE_INCOMPLETE;
    }
    // Without a length the whole plaintext is the key. A shorter length cuts off padding: of 24
    // decrypted bytes, a length of 16 keeps the first 16. A longer one is refused, as storing it
    // would read past the plaintext.
    if (!len) len = plain.size();
    if (len > 256 || len > plain.size()) {
      delete o;
      return CKR_TEMPLATE_INCONSISTENT;
    }
    o->Replace(CKA_VALUE, plain.data(), len);
  }
  return ValidateAndLink(r.s, o, out);
}

CK_RV SOFT_DeriveKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE baseH, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n,
                     CK_OBJECT_HANDLE_PTR out) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  auto* o = new Object;
  for (CK_ULONG i = 0; i < n; i++) o->Add(tmpl[i].type, tmpl[i].pValue, tmpl[i].ulValueLen);
  auto fail = [&](CK_RV rv) {
    delete o;
    return rv;
  };
  CK_ULONG kt = CKK_GENERIC_SECRET, len = 0;
  bool haveLen = o->Ulong(CKA_VALUE_LEN, &len);
  o->Ulong(CKA_KEY_TYPE, &kt);
  // From here on, 0 means that neither the template nor the key type fixes a length, so the
  // mechanism picks one or refuses. haveLen still tells a given length from an inferred one, which
  // the key-block case needs.
  if (!haveLen) len = kt == CKK_DES || kt == CKK_CDMF ? 8 : kt == CKK_DES2 ? 16 : kt == CKK_DES3 ? 24 : 0;
  o->ReplaceUlong(CKA_CLASS, CKO_SECRET_KEY);
  ObjectRef base(r.s, baseH);
  if (!base.o) return fail(CKR_KEY_HANDLE_INVALID);
  // What the template leaves open is inherited from the base key; a base key without the attribute
  // is refused.
  for (auto t : {CKA_SENSITIVE, CKA_EXTRACTABLE}) {
    if (o->Find(t)) continue;
    const Attr* a = base.o->Find(t);
    if (!a) return fail(CKR_KEY_TYPE_INCONSISTENT);
    o->Add(t, a->value.data(), a->value.size());
  }
  const Attr* bv = base.o->Find(CKA_VALUE);
  if (!bv) return fail(CKR_KEY_HANDLE_INVALID);
  Buf baseVal;
  baseVal.v = bv->value;
  Buf value;
  auto* sd = static_cast<CK_KEY_DERIVATION_STRING_DATA*>(m->pParameter);
  // Worked out for every mechanism but used just by the two data concatenations and the XOR. A
  // null pointer is accepted when the length is 0.
  bool sdOk = sd && m->ulParameterLen >= sizeof *sd && (sd->pData || sd->ulLen == 0);
  CK_ULONG baseKt = CKK_GENERIC_SECRET;
  base.o->Ulong(CKA_KEY_TYPE, &baseKt);
  switch (m->mechanism) {
    case CKM_CONCATENATE_BASE_AND_KEY: {
      if (!m->pParameter || m->ulParameterLen < sizeof(CK_OBJECT_HANDLE)) return fail(CKR_MECHANISM_PARAM_INVALID);
      ObjectRef other(r.s, *static_cast<CK_OBJECT_HANDLE*>(m->pParameter));
      if (!other.o) return fail(CKR_KEY_HANDLE_INVALID);
      const Attr* ov = other.o->Find(CKA_VALUE);
      if (!ov) return fail(CKR_KEY_HANDLE_INVALID);
      // The result contains the second key's bytes, so it becomes sensitive if that key is,
      // whatever the template or base key said.
      if (other.o->Bool(CKA_SENSITIVE)) o->ReplaceBool(CKA_SENSITIVE, true);
      value.v = baseVal.v;
      value.v.insert(value.v.end(), ov->value.begin(), ov->value.end());
      goto concat;
    }
    case CKM_CONCATENATE_BASE_AND_DATA:
      if (!sdOk) return fail(CKR_MECHANISM_PARAM_INVALID);
      value.v = baseVal.v;
      value.v.insert(value.v.end(), sd->pData, sd->pData + sd->ulLen);
      goto concat;
    case CKM_CONCATENATE_DATA_AND_BASE:
      if (!sdOk) return fail(CKR_MECHANISM_PARAM_INVALID);
      value.v.assign(sd->pData, sd->pData + sd->ulLen);
      value.v.insert(value.v.end(), baseVal.v.begin(), baseVal.v.end());
    concat:
      // Shared end of the three concatenations: len may shorten the result but not stretch it. A
      // 16-byte base and 8 bytes of data give 24; asking for 16 keeps the first 16, and asking for
      // 32 fails.
      if (!len) len = value.size();
      if (value.size() < len) return fail(CKR_TEMPLATE_INCONSISTENT);
      value.v.resize(len);
      break;
    case CKM_XOR_BASE_AND_DATA: {
      if (!sdOk) return fail(CKR_MECHANISM_PARAM_INVALID);
      // There is nothing to combine past the shorter input: a 16-byte base with 8 bytes of data
      // gives 8, and asking for 16 is refused.
      size_t shorter = std::min<size_t>(baseVal.size(), sd->ulLen);
      if (!len) len = shorter;
      if (len > shorter) return fail(CKR_TEMPLATE_INCONSISTENT);
      value.v.resize(len);
      for (CK_ULONG i = 0; i < len; i++) value.v[i] = baseVal.v[i] ^ sd->pData[i];
      break;
    }
    case CKM_EXTRACT_KEY_FROM_KEY: {
      if (!m->pParameter || m->ulParameterLen < sizeof(CK_EXTRACT_PARAMS)) return fail(CKR_MECHANISM_PARAM_INVALID);
      if (!len) return fail(CKR_TEMPLATE_INCOMPLETE);
      CK_ULONG index = *static_cast<CK_EXTRACT_PARAMS*>(m->pParameter);
      // index counts bits from the top of the first byte. Index 20 gives k = 2 and s = 4, so each
      // output byte joins the low half of one base byte to the high half of the next, and 8 output
      // bytes need 2 + 8 + 1 = 11 base bytes. With s = 0 the extra byte is neither required nor
      // read.
      CK_ULONG k = index / 8, s = index % 8;
      if (k + len + (s ? 1 : 0) > baseVal.size()) return fail(CKR_MECHANISM_PARAM_INVALID);
      value.v.resize(len);
      for (CK_ULONG i = 0; i < len; i++)
        value.v[i] = uint8_t((baseVal.v[k + i] << s) | (s ? baseVal.v[k + i + 1] >> (8 - s) : 0));
      break;
    }
    case CKM_MD5_KEY_DERIVATION:
    case CKM_MD2_KEY_DERIVATION:
    case CKM_SHA1_KEY_DERIVATION: {
      bool sha = m->mechanism == CKM_SHA1_KEY_DERIVATION;
      CK_ULONG full = sha ? 20 : 16;
      if (!len) len = full;
      if (len > full) return fail(CKR_TEMPLATE_INCONSISTENT);
      // The digest writes its full length, so the buffer is cut to len afterwards. A DES3 key with
      // no length given asks for 24 bytes and is refused, as even SHA-1 yields 20.
      value.v.resize(full);
      if (sha) SCRY_Sha1Buffer(value.data(), baseVal.data(), uint32_t(baseVal.size()));
      else if (m->mechanism == CKM_MD5_KEY_DERIVATION)
        SCRY_Md5Buffer(value.data(), baseVal.data(), uint32_t(baseVal.size()));
      else SDIGEST_OneShot(SHASH_MD2, value.data(), baseVal.data(), uint32_t(baseVal.size()));
      value.v.resize(len);
      break;
    }
    case CKM_SSL3_MASTER_KEY_DERIVE:
    case 0x80000371: {
      if (baseVal.size() != 48) return fail(CKR_KEY_TYPE_INCONSISTENT);
      if (baseKt != CKK_GENERIC_SECRET || kt != CKK_GENERIC_SECRET || (len && len != 48))
        return fail(CKR_KEY_FUNCTION_NOT_PERMITTED);
      auto* p = static_cast<CK_SSL3_MASTER_KEY_DERIVE_PARAMS*>(m->pParameter);
      if (!p || m->ulParameterLen < sizeof *p) return fail(CKR_MECHANISM_PARAM_INVALID);
      // Hands back the version at the front of the pre-master secret, so the caller can compare it
      // with the one negotiated. It is written before the randoms are checked, so it may be set
      // even when the call fails.
      if (p->pVersion) {
        p->pVersion->major = baseVal.v[0];
        p->pVersion->minor = baseVal.v[1];
      }
      const auto& ri = p->RandomInfo;
      if (ri.ulClientRandomLen != 32 || ri.ulServerRandomLen != 32 || !ri.pClientRandom || !ri.pServerRandom)
        return fail(CKR_MECHANISM_PARAM_INVALID);
      value.v.resize(48);
      if (m->mechanism == CKM_SSL3_MASTER_KEY_DERIVE) {
        Ssl3Expand(baseVal.data(), 48, ri.pClientRandom, ri.pServerRandom, value.data(), 3);
      } else {
        uint8_t seed[64];
        std::memcpy(seed, ri.pClientRandom, 32);
        std::memcpy(seed + 32, ri.pServerRandom, 32);
        TlsPrf(baseVal.data(), 48, "master secret", seed, 64, value.data(), 48);
      }
      len = 48;
      o->ReplaceUlong(CKA_KEY_TYPE, CKK_GENERIC_SECRET);
      break;
    }
    case CKM_SSL3_KEY_AND_MAC_DERIVE:
    case 0x80000372: {
      if (baseVal.size() != 48 || baseKt != CKK_GENERIC_SECRET) return fail(CKR_KEY_FUNCTION_NOT_PERMITTED);
      auto* p = static_cast<CK_SSL3_KEY_MAT_PARAMS*>(m->pParameter);
      if (!p || m->ulParameterLen < sizeof *p || !p->pReturnedKeyMaterial) return fail(CKR_MECHANISM_PARAM_INVALID);
      const auto& ri = p->RandomInfo;
      if (ri.ulClientRandomLen != 32 || ri.ulServerRandomLen != 32 || !ri.pClientRandom || !ri.pServerRandom)
        return fail(CKR_MECHANISM_PARAM_INVALID);
      const uint8_t* cr = ri.pClientRandom;
      const uint8_t* sr = ri.pServerRandom;
      // Seven 16-byte blocks, the most Ssl3Expand can make. The server random comes first here,
      // the reverse of the master secret; with the other order the peer would not arrive at the
      // same keys.
      Buf block(112);
      if (m->mechanism == CKM_SSL3_KEY_AND_MAC_DERIVE) {
        Ssl3Expand(baseVal.data(), 48, sr, cr, block.data(), 7);
      } else {
        uint8_t seed[64];
        std::memcpy(seed, sr, 32);
        std::memcpy(seed + 32, cr, 32);
        TlsPrf(baseVal.data(), 48, "key expansion", seed, 64, block.data(), 112);
      }
      CK_SSL3_KEY_MAT_OUT* km = p->pReturnedKeyMaterial;
      km->hClientMacSecret = km->hServerMacSecret = km->hClientKey = km->hServerKey = 0;
      size_t mac = p->ulMacSizeInBits / 8, key = p->ulKeySizeInBits / 8, iv = p->ulIVSizeInBits / 8;
      // Write keys need an explicit CKA_VALUE_LEN; a length inferred from the key type is not
      // used. With L = 0 just the two MAC secrets are made.
      size_t L = haveLen ? len : 0;
      // Keeps each slice inside the block: MACs of 20, keys of 24 and IVs of 8 take 40 + 48 + 16 =
      // 104 of the 112 bytes. L has its own limit because 2 * L could wrap round and because the
      // export sum leaves it out.
      if (2 * mac + (p->bIsExport ? 2 * key : 2 * L + 2 * iv) > 112 || L > 16 * 7)
        return fail(CKR_MECHANISM_PARAM_INVALID);
      std::vector<CK_OBJECT_HANDLE> made;
      // o serves as a pattern: each key gets its attributes first, then its own flags and value.
      // MAC secrets become generic and lose CKA_VALUE_LEN, which describes the write keys. Linked
      // handles are noted in made so a later failure can undo them.
      auto makeKey = [&](const uint8_t* bytes, size_t count, bool isMac, CK_OBJECT_HANDLE* dst) -> CK_RV {
        auto* k = new Object;
        for (auto& chain : o->chains)
          for (const Attr& a : chain) k->Add(a.type, a.value.data(), a.value.size());
        if (isMac) {
          k->ReplaceUlong(CKA_KEY_TYPE, CKK_GENERIC_SECRET);
          for (auto t : {CKA_DERIVE, CKA_SIGN, CKA_VERIFY}) k->ReplaceBool(t, true);
          for (auto t : {CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP}) k->ReplaceBool(t, false);
          k->Remove(CKA_VALUE_LEN);
        } else {
          // One side encrypts with a write key, the other decrypts with it.
          for (auto t : {CKA_ENCRYPT, CKA_DECRYPT}) k->ReplaceBool(t, true);
        }
        k->Replace(CKA_VALUE, bytes, count);
        CK_RV rv = ValidateAndLink(r.s, k, dst);
        if (!rv) made.push_back(*dst);
        return rv;
      };
      // The block is cut in a fixed order: client MAC, server MAC, client key, server key, client
      // IV, server IV. With sizes 20, 16 and 8 the pieces start at 0, 20, 40, 56, 72 and 80.
      CK_RV rv = makeKey(block.data(), mac, true, &km->hClientMacSecret);
      if (!rv) rv = makeKey(block.data() + mac, mac, true, &km->hServerMacSecret);
      if (!rv && L) {
        const uint8_t* kb = block.data() + 2 * mac;
        if (!p->bIsExport) {
          rv = makeKey(kb, L, false, &km->hClientKey);
          if (!rv) rv = makeKey(kb + L, L, false, &km->hServerKey);
          if (!rv && iv) {
            if (km->pIVClient) std::memcpy(km->pIVClient, kb + 2 * L, iv);
            if (km->pIVServer) std::memcpy(km->pIVServer, kb + 2 * L + iv, iv);
          }
        } else {
          // Export keys take a few bytes each from the block and are stretched by MD5 with both
          // randoms, the owner's random first. The IVs are digests of the randoms alone. A digest
          // is 16 bytes, hence the limits on what is taken from d.
          uint8_t d[16];
          Md5(kb, key, cr, 32, sr, 32, d);
          rv = makeKey(d, std::min<size_t>(L, 16), false, &km->hClientKey);
          Md5(kb + key, key, sr, 32, cr, 32, d);
          if (!rv) rv = makeKey(d, std::min<size_t>(L, 16), false, &km->hServerKey);
          if (!rv && iv) {
            Md5(cr, 32, sr, 32, nullptr, 0, d);
            if (km->pIVClient) std::memcpy(km->pIVClient, d, std::min<size_t>(iv, 16));
            Md5(sr, 32, cr, 32, nullptr, 0, d);
            if (km->pIVServer) std::memcpy(km->pIVServer, d, std::min<size_t>(iv, 16));
          }
          SMEM_Wipe(d, sizeof d);
        }
      }
      if (rv) {
        // All four keys or none: those already linked are removed and the handles zeroed, so none
        // refers to a removed key. IVs are copied after the last key, so a failed call has not
        // written them.
        for (CK_OBJECT_HANDLE x : made) {
          ObjectRef dead(r.s, x);
          if (dead.o) {
            UnlinkObject(dead.o);
            PutObject(dead.o);
          }
        }
        km->hClientMacSecret = km->hServerMacSecret = km->hClientKey = km->hServerKey = 0;
      }
      // The pattern was not linked itself, so it is deleted on success too. out is not written for
      // this mechanism; the handles are in km.
      delete o;
      return rv;
    }
    default: return fail(CKR_MECHANISM_INVALID);
  }
  if (len > 256) return fail(CKR_TEMPLATE_INCONSISTENT);
  o->Replace(CKA_VALUE, value.data(), value.size());
  // The stored value now carries its own length, so the request for one is dropped.
  o->Remove(CKA_VALUE_LEN);
  if (!o->Find(CKA_KEY_TYPE)) o->ReplaceUlong(CKA_KEY_TYPE, CKK_GENERIC_SECRET);
  return ValidateAndLink(r.s, o, out);
}

}  // extern "C"
