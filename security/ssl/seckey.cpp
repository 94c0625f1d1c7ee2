// Public keys of certificates: SPKI decoding by algorithm (RSA, DSA, the
// MISSI combined key and KEA), parameter inheritance up the issuer chain,
// SPKI encoding, copies, strength and the KEA parameter comparison.
#include "security/ssl/seckey.h"

#include <cstring>
#include <string>

#include "security/ssl/cert.h"
#include "security/ssl/derutil.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"
#include "security/token/secsign.h"

using sslder::Tlv;

namespace {

constexpr int kMaxInheritDepth = 20;

bool IsDsaFamily(int tag) { return (tag >= 52 && tag <= 55) || (tag >= 119 && tag <= 121); }

bool Integer(const uint8_t*& p, const uint8_t* e, SecDatum* out) {
  Tlv t;
  if (!sslder::Expect(p, e, 0x02, &t)) return false;
  *out = t.Content();
  return true;
}

bool Pqg(const uint8_t* p, const uint8_t* e, SecPqgItems* out) {
  Tlv seq;
  if (!sslder::Expect(p, e, 0x30, &seq)) return false;
  const uint8_t* q = seq.content;
  const uint8_t* qe = seq.content + seq.len;
  return Integer(q, qe, &out->prime) && Integer(q, qe, &out->subPrime) && Integer(q, qe, &out->base) && q == qe;
}

// The three parameter forms: plain, [1] around one set, [0] around two.
// first and second get the sets (second the KEA one of the [0] form).
bool ParamForms(const SecDatum& params, SecPqgItems* dss, SecPqgItems* kea, bool* keaOnly) {
  *keaOnly = false;
  if (!params.len) return true;
  const uint8_t* p = params.data;
  const uint8_t* e = params.data + params.len;
  if (p[0] == 0x30) {
    if (!Pqg(p, e, dss)) return false;
    *kea = *dss;
    return true;
  }
  Tlv wrap;
  if (!sslder::Next(p, e, &wrap)) return false;
  if (wrap.tag == 0xA1) {
    *keaOnly = true;
    return Pqg(wrap.content, wrap.content + wrap.len, kea);
  }
  if (wrap.tag == 0xA0) {
    Tlv seq, one, two;
    const uint8_t* q = wrap.content;
    if (!sslder::Expect(q, wrap.content + wrap.len, 0x30, &seq)) return false;
    const uint8_t* r = seq.content;
    const uint8_t* re = seq.content + seq.len;
    if (!sslder::Expect(r, re, 0x30, &one) || !sslder::Expect(r, re, 0x30, &two)) return false;
    return Pqg(one.start, one.start + one.total, dss) && Pqg(two.start, two.start + two.total, kea);
  }
  return SERR_Set(SECERR_BAD_DER), false;
}

// A byte run ended by the first byte whose high bit is clear.
bool Run(const uint8_t* k, uint32_t n, uint32_t* i, SecDatum* out) {
  uint32_t start = *i;
  while (*i < n && (k[*i] & 0x80)) (*i)++;
  if (*i >= n) return false;
  (*i)++;
  *out = {0, const_cast<uint8_t*>(k + start), *i - start};
  return true;
}

bool Missi(SecPublicKey* key, const uint8_t* k, uint32_t n) {
  auto& f = key->u.fortezza;
  if (n < 10 || k[1] != 1) return false;
  f.version = k[0];
  f.keyId[0] = (uint32_t(k[2]) << 24) | (uint32_t(k[3]) << 16) | (uint32_t(k[4]) << 8) | k[5];
  f.keyId[1] = (uint32_t(k[6]) << 24) | (uint32_t(k[7]) << 16) | (uint32_t(k[8]) << 8) | k[9];
  uint32_t i = 10;
  if (!Run(k, n, &i, &f.clearance) || !Run(k, n, &i, &f.keaPrivileges)) return false;
  if (n - i < 2) return false;
  uint32_t len = sslder::GetBe16(k + i);
  i += 2;
  if (n - i < len) return false;
  f.keaKey = {0, const_cast<uint8_t*>(k + i), len};
  i += len;
  if (i == n) {
    f.dssKey = f.keaKey;
    f.dssPrivileges = f.keaPrivileges;
    return true;
  }
  if (n - i < 2 || k[i + 1] != 2) return false;
  f.dssVersion = k[i];
  i += 2;
  if (!Run(k, n, &i, &f.dssPrivileges) || n - i < 2) return false;
  len = sslder::GetBe16(k + i);
  i += 2;
  if (n - i < len) return false;
  f.dssKey = {0, const_cast<uint8_t*>(k + i), len};
  return true;
}

SecPublicKey* NewKey() {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* k = pool ? static_cast<SecPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecPublicKey))) : nullptr;
  if (!k) {
    if (pool) SPOOL_Free(pool);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  k->pool = pool;
  return k;
}

}  // namespace

SecPublicKey* SKEY_DecodeSpki(const SecSpkiRecord* spki) {
  if (!spki) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  SecPublicKey* key = NewKey();
  if (!key) return nullptr;
  int tag = SOID_AlgorithmTag(&spki->algorithm);
  SecDatum bits = {0, spki->subjectPublicKey.data, (spki->subjectPublicKey.len + 7) / 8};
  std::string copy = sslder::Str(bits), params = sslder::Str(spki->algorithm.parameters);
  // The record owns its bytes.
  SecDatum b = {}, pa = {};
  bool ok =
      sslder::CopyBytes(key->pool, &b, reinterpret_cast<const uint8_t*>(copy.data()), uint32_t(copy.size())) == 0 &&
      sslder::CopyBytes(key->pool, &pa, reinterpret_cast<const uint8_t*>(params.data()), uint32_t(params.size())) == 0;
  const uint8_t* p = b.data;
  const uint8_t* e = b.data + b.len;
  if (ok) switch (tag) {
      case 16:
      case 92: {
        key->keyType = SKEY_RSA_KEY;
        Tlv seq;
        ok = p && sslder::Expect(p, e, 0x30, &seq);
        const uint8_t* q = seq.content;
        const uint8_t* qe = seq.content + seq.len;
        ok = ok && Integer(q, qe, &key->u.rsa.modulus) && Integer(q, qe, &key->u.rsa.publicExponent) && q == qe;
        break;
      }
      case 52:
      case 53:
      case 54:
      case 55: {
        key->keyType = SKEY_KEA_KEY;
        bool keaOnly;
        ok = p && Missi(key, b.data, b.len) &&
             ParamForms(pa, &key->u.fortezza.dssParams, &key->u.fortezza.keaParams, &keaOnly);
        if (ok && keaOnly) key->u.fortezza.dssParams = {};
        break;
      }
      case 56:
      case 57: {
        key->keyType = SKEY_KEA_ONLY_KEY;
        if (tag == 56) ok = p && Integer(p, e, &key->u.kea.publicValue);
        else key->u.kea.publicValue = b;
        if (ok && pa.len) {
          const uint8_t* q = pa.data;
          Tlv t;
          ok = sslder::Expect(q, pa.data + pa.len, 0x04, &t);
          key->u.kea.keaParams = t.Content();
        }
        break;
      }
      case 119: {
        key->keyType = SKEY_DSA_KEY;
        SecPqgItems dss = {}, kea = {};
        bool keaOnly;
        ok = p && Integer(p, e, &key->u.dsa.publicValue) && ParamForms(pa, &dss, &kea, &keaOnly);
        // The DSA set of the [0] form is its second one.
        if (ok) key->u.dsa.params = (pa.len && pa.data[0] == 0xA0) || keaOnly ? kea : dss;
        break;
      }
      default: SERR_Set(SECERR_UNSUPPORTED_KEYALG); ok = false;
    }
  if (!ok) {
    if (SERR_Get() == 0) SERR_Set(SECERR_BAD_DER);
    SPOOL_Free(key->pool);
    return nullptr;
  }
  return key;
}

int SKEY_KeyTypeOfSpki(const SecSpkiRecord* spki) {
  int tag = SOID_AlgorithmTag(&spki->algorithm);
  if (tag == 16 || tag == 92) return SKEY_RSA_KEY;
  if (tag == 119) return SKEY_DSA_KEY;
  if (tag >= 52 && tag <= 55) return SKEY_KEA_KEY;
  return SKEY_NULL_KEY;
}

int SKEY_InheritParams(SecCertificate* cert) {
  SecCertificate* c = SCERT_AddRef(cert);
  // The certificates whose parameters are missing, the first one first.
  SecCertificate* chain[kMaxInheritDepth + 1] = {};
  int depth = 0, rc = -1;
  for (;;) {
    if (depth + 1 > kMaxInheritDepth) break;
    int tag = SOID_AlgorithmTag(&c->spki.algorithm);
    if (tag == 0) break;
    if (!IsDsaFamily(tag) || c->spki.algorithm.parameters.len) {
      rc = depth == 0 ? 0 : (IsDsaFamily(tag) ? 1 : -1);
      break;
    }
    chain[depth++] = c;
    if (SCERT_SelfIssued(c)) {
      c = nullptr;
      break;
    }
    SecCertificate* issuer = SCERT_FindIssuer(c, SCERT_Now(), 9);
    if (!issuer) {
      c = nullptr;
      break;
    }
    c = issuer;
  }
  if (rc == 1) {
    for (int i = 0; i < depth; i++)
      if (SDATUM_CopyInto(chain[i]->pool, &chain[i]->spki.algorithm.parameters, &c->spki.algorithm.parameters) != 0)
        rc = -1;
    if (rc == 1) rc = 0;
  }
  if (c) SCERT_Release(c);
  for (int i = 0; i < depth; i++) SCERT_Release(chain[i]);
  return rc;
}

SecPublicKey* SKEY_PublicKeyOfCertAsIs(SecCertificate* cert) { return cert ? SKEY_DecodeSpki(&cert->spki) : nullptr; }

SecPublicKey* SKEY_PublicKeyOfCert(SecCertificate* cert) {
  if (!cert || SKEY_InheritParams(cert) != 0) return nullptr;
  return SKEY_DecodeSpki(&cert->spki);
}

int SKEY_KeyStrength(const SecPublicKey* key) {
  auto len = [](const SecDatum& d) { return int(d.len) - (d.len && d.data[0] == 0 ? 1 : 0); };
  switch (key ? key->keyType : 0) {
    case SKEY_RSA_KEY: return len(key->u.rsa.modulus);
    case SKEY_DSA_KEY: return len(key->u.dsa.publicValue);
    case SKEY_KEA_KEY: {
      int a = int(key->u.fortezza.keaKey.len), b = int(key->u.fortezza.dssKey.len);
      return a > b ? a : b;
    }
    default: return 0;
  }
}

namespace {
std::string Der(uint8_t tag, const std::string& body) {
  std::string out(1, char(tag));
  size_t n = body.size();
  if (n < 0x80) {
    out.push_back(char(n));
  } else {
    std::string l;
    for (size_t v = n; v; v >>= 8) l.insert(l.begin(), char(v & 0xff));
    out.push_back(char(0x80 | l.size()));
    out += l;
  }
  return out + body;
}
std::string Int(const SecDatum& d) { return Der(0x02, sslder::Str(d)); }
}  // namespace

SecSpkiRecord* SKEY_EncodeSpki(const SecPublicKey* key) {
  if (!key || (key->keyType != SKEY_RSA_KEY && key->keyType != SKEY_DSA_KEY))
    return SERR_Set(SECERR_INVALID_KEY), nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* s = pool ? static_cast<SecSpkiRecord*>(SPOOL_ZAlloc(pool, sizeof(SecSpkiRecord))) : nullptr;
  if (!s) {
    if (pool) SPOOL_Free(pool);
    return nullptr;
  }
  s->pool = pool;
  std::string bits, params;
  int tag;
  if (key->keyType == SKEY_RSA_KEY) {
    tag = 16;
    bits = Der(0x30, Int(key->u.rsa.modulus) + Int(key->u.rsa.publicExponent));
    params = std::string("\x05\x00", 2);
  } else {
    tag = 119;
    const SecPqgItems& q = key->u.dsa.params;
    params = Der(0x30, Int(q.prime) + Int(q.subPrime) + Int(q.base));
    bits = Int(key->u.dsa.publicValue);
  }
  SecDatum pd = {};
  bool ok =
      sslder::CopyBytes(pool, &pd, reinterpret_cast<const uint8_t*>(params.data()), uint32_t(params.size())) == 0 &&
      SOID_SetAlgorithmID(pool, &s->algorithm, tag, &pd) == 0 &&
      sslder::CopyBytes(pool, &s->subjectPublicKey, reinterpret_cast<const uint8_t*>(bits.data()),
                        uint32_t(bits.size())) == 0;
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  s->subjectPublicKey.len *= 8;
  return s;
}

void SKEY_FreeSpki(SecSpkiRecord* spki) {
  if (spki) SPOOL_Free(spki->pool);
}

int SKEY_CopySpki(ArenaPool* pool, SecSpkiRecord* dest, const SecSpkiRecord* src) {
  dest->pool = pool;
  if (SOID_CopyAlgorithmID(pool, &dest->algorithm, &src->algorithm) != 0) return -1;
  SecDatum bytes = {0, src->subjectPublicKey.data, (src->subjectPublicKey.len + 7) / 8};
  if (SDATUM_CopyInto(pool, &dest->subjectPublicKey, &bytes) != 0) return -1;
  dest->subjectPublicKey.len = src->subjectPublicKey.len;
  return 0;
}

SecSpkiRecord* SKEY_DecodeSpkiDer(const SecDatum* der) {
  if (!der || !der->data) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* s = pool ? static_cast<SecSpkiRecord*>(SPOOL_ZAlloc(pool, sizeof(SecSpkiRecord))) : nullptr;
  SecDatum copy = {};
  bool ok = s && SDATUM_CopyInto(pool, &copy, der) == 0;
  const uint8_t* p = copy.data;
  Tlv seq, alg, oid, bits;
  ok = ok && sslder::Expect(p, copy.data + copy.len, 0x30, &seq) && p == copy.data + copy.len;
  const uint8_t* q = seq.content;
  const uint8_t* qe = seq.content + seq.len;
  ok = ok && sslder::Expect(q, qe, 0x30, &alg) && sslder::Expect(q, qe, 0x03, &bits) && q == qe;
  const uint8_t* r = alg.content;
  const uint8_t* re = alg.content + alg.len;
  ok = ok && sslder::Expect(r, re, 0x06, &oid) && bits.len >= 1 && bits.content[0] <= 7;
  if (ok) {
    s->pool = pool;
    s->algorithm.algorithm = oid.Content();
    s->algorithm.parameters = {0, const_cast<uint8_t*>(r), uint32_t(re - r)};
    if (!s->algorithm.parameters.len) s->algorithm.parameters.data = nullptr;
    s->subjectPublicKey = {0, bits.len > 1 ? const_cast<uint8_t*>(bits.content + 1) : nullptr,
                           (bits.len - 1) * 8 - bits.content[0]};
    return s;
  }
  if (pool) SPOOL_Free(pool);
  return nullptr;
}

SecSpkiRecord* SKEY_DecodeSpkiBase64(const char* text) {
  SecDatum der = {};
  if (!text || SDATUM_FromBase64(&der, text) != 0) return nullptr;
  SecSpkiRecord* s = SKEY_DecodeSpkiDer(&der);
  SDATUM_Release(&der, 0);
  return s;
}

SecPublicKey* SKEY_DecodeRsaPublicKey(const SecDatum* der) {
  SecSpkiRecord spki = {};
  const SecOidRow* rsa = SOID_RowByTag(16);
  if (!der || !rsa) return nullptr;
  spki.algorithm.algorithm = rsa->oid;
  spki.subjectPublicKey = {0, der->data, der->len * 8};
  return SKEY_DecodeSpki(&spki);
}

SecPublicKey* SKEY_CopyPublicKey(const SecPublicKey* key) {
  if (!key) return nullptr;
  SecPublicKey* k = NewKey();
  if (!k) return nullptr;
  k->keyType = key->keyType;
  auto cp = [&](SecDatum* d, const SecDatum* s) { return SDATUM_CopyInto(k->pool, d, s) == 0; };
  bool ok = true;
  switch (key->keyType) {
    case SKEY_NULL_KEY: break;
    case SKEY_RSA_KEY:
      ok = cp(&k->u.rsa.modulus, &key->u.rsa.modulus) && cp(&k->u.rsa.publicExponent, &key->u.rsa.publicExponent);
      break;
    case SKEY_DSA_KEY:
      ok = cp(&k->u.dsa.params.prime, &key->u.dsa.params.prime) &&
           cp(&k->u.dsa.params.subPrime, &key->u.dsa.params.subPrime) &&
           cp(&k->u.dsa.params.base, &key->u.dsa.params.base) && cp(&k->u.dsa.publicValue, &key->u.dsa.publicValue);
      break;
    case SKEY_KEA_ONLY_KEY:
    case SKEY_DH_KEY:
      ok = cp(&k->u.kea.publicValue, &key->u.kea.publicValue) && cp(&k->u.kea.keaParams, &key->u.kea.keaParams);
      break;
    case SKEY_KEA_KEY: {
      const auto& s = key->u.fortezza;
      auto& d = k->u.fortezza;
      d.version = s.version;
      d.dssVersion = s.dssVersion;
      d.keyId[0] = s.keyId[0];
      d.keyId[1] = s.keyId[1];
      ok = cp(&d.dssParams.prime, &s.dssParams.prime) && cp(&d.dssParams.subPrime, &s.dssParams.subPrime) &&
           cp(&d.dssParams.base, &s.dssParams.base) && cp(&d.dssKey, &s.dssKey) && cp(&d.clearance, &s.clearance) &&
           cp(&d.keaPrivileges, &s.keaPrivileges) && cp(&d.dssPrivileges, &s.dssPrivileges) &&
           cp(&d.keaKey, &s.keaKey) && cp(&d.keaParams.prime, &s.keaParams.prime) &&
           cp(&d.keaParams.subPrime, &s.keaParams.subPrime) && cp(&d.keaParams.base, &s.keaParams.base);
      break;
    }
    default: ok = false; SERR_Set(SECERR_INVALID_KEY);
  }
  if (!ok) {
    SPOOL_Free(k->pool);
    return nullptr;
  }
  return k;
}

int SKEY_CompareKeaParams(SecCertificate* a, SecCertificate* b) {
  SecPublicKey* x = SKEY_PublicKeyOfCert(a);
  SecPublicKey* y = x ? SKEY_PublicKeyOfCert(b) : nullptr;
  int rc = -1;
  if (x && y) {
    if (x->keyType == SKEY_KEA_ONLY_KEY && y->keyType == SKEY_KEA_ONLY_KEY) {
      rc = SDATUM_Compare(&x->u.kea.keaParams, &y->u.kea.keaParams) == 0 ? 0 : -1;
    } else if (x->keyType == SKEY_KEA_KEY && y->keyType == SKEY_KEA_KEY) {
      const SecPqgItems &p = x->u.fortezza.dssParams, &q = y->u.fortezza.dssParams;
      rc = SDATUM_Compare(&p.prime, &q.prime) == 0 && SDATUM_Compare(&p.subPrime, &q.subPrime) == 0 &&
                   SDATUM_Compare(&p.base, &q.base) == 0
               ? 0
               : -1;
    } else if ((x->keyType == SKEY_KEA_ONLY_KEY && y->keyType == SKEY_KEA_KEY) ||
               (x->keyType == SKEY_KEA_KEY && y->keyType == SKEY_KEA_ONLY_KEY)) {
      const SecPublicKey* kea = x->keyType == SKEY_KEA_ONLY_KEY ? x : y;
      rc = kea->u.kea.keaParams.len == 0 ? 0 : -1;
    }
  }
  SKEY_FreePublicKey(x);
  SKEY_FreePublicKey(y);
  return rc;
}

void SKEY_FreePublicKey(SecPublicKey* key) {
  if (!key) return;
  if (key->slot) {
    if (key->objectID) P11W_DestroyObject(key->slot, key->objectID);
    P11W_ReleaseSlot(key->slot);
  }
  SPOOL_Free(key->pool);
}

SecPrivateKey* SKEY_GenerateRsaKeyPair(int modulusBits, SecPublicKey** publicKey, void* wincx) {
  if (publicKey) *publicKey = nullptr;
  SecSlot* slot = P11W_BestSlotForMechanism(CKM_RSA_PKCS_KEY_PAIR_GEN, wincx);
  if (!slot) return SERR_Set(SECERR_NO_MODULE), nullptr;
  int bits = modulusBits;
  SecPublicKey* pub = nullptr;
  SecPrivateKey* key = P11W_GenerateKeyPair(slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 1, wincx);
  P11W_ReleaseSlot(slot);
  if (key && publicKey) *publicKey = pub;
  else if (pub) P11W_FreePublicKey(pub);
  return key;
}

SecPrivateKey* SKEY_CopyPrivateKey(SecPrivateKey* key) {
  if (!key || !key->slot) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  CK_OBJECT_HANDLE object = key->objectID;
  if (key->owner) {
    CK_OBJECT_HANDLE copy = 0;
    CK_RV rv = key->slot->functionList->C_CopyObject(key->slot->defaultSession, key->objectID, nullptr, 0, &copy);
    if (rv != CKR_OK) return P11W_SetMappedError(rv), nullptr;
    object = copy;
  }
  SecPrivateKey* out = P11W_NewPrivateKey(key->slot, key->keyType, key->owner, object, key->windowContext);
  if (!out && key->owner) key->slot->functionList->C_DestroyObject(key->slot->defaultSession, object);
  return out;
}

SecPublicKey* SKEY_PublicKeyOfPrivateKey(SecPrivateKey* key) {
  if (!key || !key->slot) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  // The token's certificate for the key knows the whole public key; the key
  // object alone may not (a DSA key's CKA_ID is its public value only on
  // the built-in token).
  int32_t keep = SERR_Get();
  if (CK_OBJECT_HANDLE certObject = P11W_FindRelatedObject(key->slot, key->objectID, CKO_CERTIFICATE)) {
    if (SecCertificate* cert = P11W_CertFromObject(key->slot, certObject, nullptr, nullptr)) {
      SecPublicKey* pub = SKEY_PublicKeyOfCert(cert);
      SCERT_Release(cert);
      if (pub) return pub;
    }
  }
  SERR_Set(keep);
  auto read = [&](CK_ATTRIBUTE_TYPE type, std::string* out) {
    SecDatum d = {};
    if (P11W_ReadAttribute(key->slot, key->objectID, type, nullptr, &d) != 0) return false;
    out->assign(reinterpret_cast<const char*>(d.data), d.len);
    SMEM_Free(d.data);
    return true;
  };
  auto integer = [](std::string v) {
    while (v.size() > 1 && v[0] == 0) v.erase(0, 1);
    if (!v.empty() && (uint8_t(v[0]) & 0x80)) v.insert(0, 1, char(0));
    return Der(0x02, v);
  };
  std::string spki;
  if (key->keyType == SKEY_RSA_KEY) {
    std::string n, e;
    if (!read(CKA_MODULUS, &n) || !read(CKA_PUBLIC_EXPONENT, &e)) return nullptr;
    std::string bits = std::string(1, char(0)) + Der(0x30, integer(n) + integer(e));
    const std::string rsaOid("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9);
    spki = Der(0x30, Der(0x30, Der(0x06, rsaOid) + Der(0x05, "")) + Der(0x03, bits));
  } else if (key->keyType == SKEY_DSA_KEY) {
    std::string p, q, g, y;
    if (!read(CKA_PRIME, &p) || !read(CKA_SUBPRIME, &q) || !read(CKA_BASE, &g) || !read(CKA_ID, &y)) return nullptr;
    std::string bits = std::string(1, char(0)) + integer(y);
    const std::string dsaOid("\x2a\x86\x48\xce\x38\x04\x01", 7);
    spki = Der(0x30, Der(0x30, Der(0x06, dsaOid) + Der(0x30, integer(p) + integer(q) + integer(g))) + Der(0x03, bits));
  } else {
    return SERR_Set(SECERR_BAD_KEY), nullptr;
  }
  SecDatum der = {0, reinterpret_cast<uint8_t*>(spki.data()), uint32_t(spki.size())};
  SecSpkiRecord* record = SKEY_DecodeSpkiDer(&der);
  if (!record) return nullptr;
  SecPublicKey* pub = SKEY_DecodeSpki(record);
  SKEY_FreeSpki(record);
  return pub;
}

void SKEY_FreePrivateKey(SecPrivateKey* key) { P11W_FreePrivateKey(key); }

SecSpkiRecord* SKEY_VerifyPublicKeyAndChallenge(const char* text, const char* challenge, void* wincx) {
  SecDatum der = {};
  if (!text || SDATUM_FromBase64(&der, text) != 0) return SERR_Set(SECERR_BAD_DER), nullptr;
  SecSpkiRecord* result = nullptr;
  const uint8_t* p = der.data;
  const uint8_t* end = der.data + der.len;
  Tlv outer, data, alg, sig, spki, ia5, oid;
  bool ok = sslder::Expect(p, end, 0x30, &outer) && p == end;
  const uint8_t* q = outer.content;
  const uint8_t* qe = outer.content + outer.len;
  ok = ok && sslder::Expect(q, qe, 0x30, &data) && sslder::Expect(q, qe, 0x30, &alg) &&
       sslder::Expect(q, qe, 0x03, &sig) && q == qe && sig.len >= 1 && sig.content[0] == 0;
  const uint8_t* r = ok ? data.content : nullptr;
  const uint8_t* re = ok ? data.content + data.len : nullptr;
  ok = ok && sslder::Expect(r, re, 0x30, &spki) && sslder::Expect(r, re, 0x16, &ia5) && r == re;
  const uint8_t* a = ok ? alg.content : nullptr;
  const uint8_t* ae = ok ? alg.content + alg.len : nullptr;
  ok = ok && sslder::Expect(a, ae, 0x06, &oid);
  if (ok && challenge && (strlen(challenge) != ia5.len || memcmp(challenge, ia5.content, ia5.len) != 0)) {
    SERR_Set(SECERR_BAD_SIGNATURE);
    ok = false;
  } else if (!ok) {
    SERR_Set(SECERR_BAD_DER);
  }
  SecSpkiRecord* record = nullptr;
  if (ok) {
    SecDatum spkiDer = spki.Whole();
    record = SKEY_DecodeSpkiDer(&spkiDer);
    ok = record != nullptr;
  }
  SecPublicKey* key = ok ? SKEY_DecodeSpki(record) : nullptr;
  if (key) {
    SecAlgorithmIdentifier id = {oid.Content(), {}};
    SecDatum bits = {0, const_cast<uint8_t*>(sig.content + 1), sig.len - 1};
    SecDatum whole = data.Whole();
    if (SVFY_VerifyData(whole.data, whole.len, key, &bits, SOID_AlgorithmTag(&id), wincx) == 0) {
      result = record;
      record = nullptr;
    }
    SKEY_FreePublicKey(key);
  }
  if (record) SKEY_FreeSpki(record);
  SDATUM_Release(&der, 0);
  return result;
}
