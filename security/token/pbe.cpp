// Password-based encryption: the table of password-based algorithms, PBKDF1
// with its HMAC extension, the PKCS #12 derivation, parameter records and
// encryption with PKCS #5 padding (and the single-DES fallback for data that
// older writers encrypted with one DES key under a triple-DES identifier).
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "security/token/secciph.h"
#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secrand.h"

namespace {

// Each row names one of these, and Material branches on it. kPbkdf1 uses the iterated digest
// directly, so key and IV must fit in one digest; kPbkdf1Ext stretches that digest through Extend;
// kPkcs12 runs a separate derivation for the key and for the IV.
enum class Kdf { kPbkdf1, kPbkdf1Ext, kPkcs12 };

// One supported algorithm: how to derive and which cipher to run. keyBytes is the length handed to
// the cipher, and ivBytes is 0 for the stream cipher, which makes Material skip the IV and
// SPBE_DeriveIv return null.
struct PbeRow {
  int tag;
  int digestTag;
  Kdf kdf;
  int cipherTag;
  uint32_t keyBytes;
  uint32_t ivBytes;
};

// Tags 129 and 130 carry identical columns; Material tells them apart by tag, because 130 derives
// only 16 key bytes and repeats the first 8 to reach 24. A new kPbkdf1 row must keep keyBytes and
// ivBytes each within its digest length, or Material rejects it.
const PbeRow kRows[] = {
    {21, SOID_MD2, Kdf::kPbkdf1, SOID_DES_CBC, 8, 8},
    {22, SOID_MD5, Kdf::kPbkdf1, SOID_DES_CBC, 8, 8},
    {23, SOID_SHA1, Kdf::kPbkdf1, SOID_DES_CBC, 8, 8},
    {110, SOID_SHA1, Kdf::kPbkdf1, SOID_RC4, 16, 0},
    {111, SOID_SHA1, Kdf::kPbkdf1, SOID_RC4, 5, 0},
    {112, SOID_SHA1, Kdf::kPbkdf1Ext, SOID_DES_EDE3_CBC, 24, 8},
    {113, SOID_SHA1, Kdf::kPbkdf1Ext, SOID_RC2_CBC, 16, 8},
    {114, SOID_SHA1, Kdf::kPbkdf1, SOID_RC2_CBC, 5, 8},
    {127, SOID_SHA1, Kdf::kPkcs12, SOID_RC4, 16, 0},
    {128, SOID_SHA1, Kdf::kPkcs12, SOID_RC4, 5, 0},
    {129, SOID_SHA1, Kdf::kPkcs12, SOID_DES_EDE3_CBC, 24, 8},
    {130, SOID_SHA1, Kdf::kPkcs12, SOID_DES_EDE3_CBC, 24, 8},
    {131, SOID_SHA1, Kdf::kPkcs12, SOID_RC2_CBC, 16, 8},
    {132, SOID_SHA1, Kdf::kPkcs12, SOID_RC2_CBC, 5, 8},
};

// The result points into the static table, so it stays valid and is not freed. Null is how the
// rest of the code recognises a tag that is not password-based.
const PbeRow* RowOf(int tag) {
  for (const PbeRow& r : kRows)
    if (r.tag == tag) return &r;
  return nullptr;
}

unsigned HashTypeOf(int digestTag) {
  switch (digestTag) {
    case SOID_MD2: return SHASH_MD2;
    case SOID_MD5: return SHASH_MD5;
    case SOID_SHA1: return SHASH_SHA1;
    default: return SHASH_NONE;
  }
}

// A byte buffer wiped when released.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes() = default;
  explicit Bytes(size_t n) : v(n) {}
  ~Bytes() {
    if (!v.empty()) SMEM_Wipe(v.data(), v.size());
  }
  // Copying is disabled, so key material is handed around by reference or pointer and each buffer
  // has one owner that wipes it.
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  void Append(const uint8_t* p, size_t n) {
    if (n) v.insert(v.end(), p, p + n);
  }
  uint8_t* data() { return v.data(); }
  size_t size() const { return v.size(); }
};

// Copies n bytes into a heap item the caller owns. At least one byte is requested, so an empty
// result still comes back as a non-null item with len 0 and stays distinct from failure.
SecDatum* HeapItem(const uint8_t* p, uint32_t n) {
  SecDatum* it = SDATUM_Alloc(nullptr, nullptr, n ? n : 1);
  if (!it) return nullptr;
  if (n) std::memcpy(it->data, p, n);
  it->len = n;
  return it;
}

// Len and Data let a null item stand for an empty one, so a missing password or salt feeds zero
// bytes into the derivations.
uint32_t Len(const SecDatum* d) { return d ? d->len : 0; }
const uint8_t* Data(const SecDatum* d) { return d ? d->data : nullptr; }

// Hashes password followed by salt, then rehashes the digest until the count is reached. The
// result is one full digest, owned by the caller; Material cuts the key and IV out of it.
SecDatum* Pbkdf1(unsigned hashType, const SecDatum* pw, const SecDatum* salt, uint32_t iterations, bool zeroFill) {
  if (iterations > SPBE_MAX_ITERATIONS) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  const uint32_t hlen = SDIGEST_LengthOfType(hashType);
  Bytes in;
  in.Append(Data(pw), Len(pw));
  in.Append(Data(salt), Len(salt));
  // Zero fill pads password plus salt up to the digest length, and changes the result only when
  // they are shorter. With SHA-1, a 4-byte password and 8-byte salt grow from 12 to 20 bytes.
  if (zeroFill && in.size() < hlen) in.v.resize(hlen, 0);
  SecDigestContext* cx = SDIGEST_New(hashType);
  if (!cx) return nullptr;
  uint8_t t[SCRY_MAX_DIGEST_LENGTH];
  uint32_t n = 0;
  SDIGEST_Start(cx);
  SDIGEST_Feed(cx, in.data(), uint32_t(in.size()));
  SDIGEST_Finish(cx, t, &n, sizeof t);
  // Starts at 1 because the hash above was the first iteration; counts of 0 and 1 therefore give
  // the same digest.
  for (uint32_t i = 1; i < iterations; i++) {
    SDIGEST_Start(cx);
    SDIGEST_Feed(cx, t, n);
    SDIGEST_Finish(cx, t, &n, sizeof t);
  }
  SDIGEST_Free(cx);
  SecDatum* out = HeapItem(t, n);
  SMEM_Wipe(t, sizeof t);
  return out;
}

// HMAC extension of a PBKDF1 result to `need` bytes (whole digest blocks).
bool Extend(int digestTag, const SecDatum* k, const SecDatum* salt, uint32_t need, Bytes* material) {
  SecHmacContext* h = SHMAC_Create(digestTag, k->data, k->len);
  if (!h) return false;
  const uint32_t hlen = k->len;
  Bytes a;
  a.Append(Data(salt), Len(salt));
  // The first chaining value is the salt, zero-padded to the digest length; a longer salt is kept
  // whole. The salt fed in after it is the unpadded one.
  if (a.size() < hlen) a.v.resize(hlen, 0);
  // Rounds up: tag 112 needs 24 + 8 = 32 bytes, and (32 + 19) / 20 gives 2 blocks, 40 bytes.
  const uint32_t blocks = (need + hlen - 1) / hlen;
  uint8_t out[SCRY_MAX_DIGEST_LENGTH];
  uint32_t n = 0;
  bool ok = true;
  for (uint32_t i = 0; i < blocks && ok; i++) {
    SHMAC_Begin(h);
    SHMAC_Update(h, a.data(), uint32_t(a.size()));
    SHMAC_Update(h, Data(salt), Len(salt));
    ok = SHMAC_Finish(h, out, &n, sizeof out) == 0;
    material->Append(out, n);
    SHMAC_Begin(h);
    SHMAC_Update(h, a.data(), uint32_t(a.size()));
    ok = ok && SHMAC_Finish(h, out, &n, sizeof out) == 0;
    a.v.assign(out, out + n);
  }
  SMEM_Wipe(out, sizeof out);
  SHMAC_Destroy(h);
  return ok;
}

// The decoded parameters of a password-based identifier.
struct Decoded {
  const PbeRow* row = nullptr;
  SecPbeParams* params = nullptr;
  ~Decoded() { SPBE_FreeParams(params); }
  // Must succeed before row or params is used. A false return covers a null identifier, a tag
  // outside the table and parameters that do not decode; the destructor copes with params still
  // being null.
  bool Load(const SecAlgorithmIdentifier* algid) {
    if (!algid) return false;
    row = RowOf(SOID_AlgorithmTag(algid));
    if (!row) return false;
    params = SPBE_DecodeParams(algid);
    return params != nullptr;
  }
};

// Key and IV material for a row: key first, IV at the end.
bool Material(const Decoded& d, const SecDatum* pw, bool zeroFill, Bytes* key, Bytes* iv) {
  const PbeRow& r = *d.row;
  const SecDatum* salt = &d.params->salt;
  const uint32_t iters = d.params->iterationCount;
  if (r.kdf == Kdf::kPkcs12) {
    // Purpose 1 derives the key and 2 the IV. The purpose byte goes into the hash, so the two
    // outputs differ although password, salt and count are the same.
    for (int purpose : {1, 2}) {
      uint32_t bytes = purpose == 1 ? (r.tag == 130 ? 16 : r.keyBytes) : r.ivBytes;
      if (bytes == 0) continue;
      SPbePkcs12Derivation* der = SPBE_Pkcs12NewDerivation(r.digestTag, uint8_t(purpose), pw, salt, bytes * 8, iters);
      SecDatum* out = der ? SPBE_Pkcs12Derive(der) : nullptr;
      SPBE_Pkcs12FreeDerivation(der);
      if (!out) return false;
      Bytes& dest = purpose == 1 ? *key : *iv;
      dest.Append(out->data, out->len);
      // Two-key triple DES: the first 8 bytes are appended again as the third key, turning 16
      // derived bytes into 24.
      if (purpose == 1 && r.tag == 130) dest.Append(out->data, 8);
      SPBE_FreeItem(out);
    }
    return true;
  }
  const unsigned type = HashTypeOf(r.digestTag);
  // zeroFill takes effect for SHA-1 rows only; the MD2 and MD5 rows ignore the caller's flag.
  SecDatum* t = Pbkdf1(type, pw, salt, iters, zeroFill && r.digestTag == SOID_SHA1);
  if (!t) return false;
  Bytes material;
  bool ok = true;
  if (r.kdf == Kdf::kPbkdf1Ext) {
    ok = Extend(r.digestTag, t, salt, r.keyBytes + r.ivBytes, &material);
  } else {
    material.Append(t->data, t->len);
  }
  SPBE_FreeItem(t);
  if (!ok || material.size() < r.keyBytes || material.size() < r.ivBytes) return false;
  key->Append(material.data(), r.keyBytes);
  // The IV is counted back from the end of the material, not from the end of the key. For tag 23
  // the 20-byte digest gives key bytes 0-7 and IV bytes 12-19; for tag 112 the 40 bytes give key
  // 0-23 and IV 32-39. Changing this would make existing data undecryptable.
  iv->Append(material.data() + material.size() - r.ivBytes, r.ivBytes);
  return true;
}

// Scratch layout shared by BuildId and SPBE_DecodeParams. The template below addresses the fields
// by offset and in encoded order, so both must change together.
struct ParamRecord {
  SecDatum salt;
  SecDatum iteration;
};
const SecDirectTemplate kParamTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(ParamRecord)},
    {SDER_OCTET_STRING, offsetof(ParamRecord, salt), nullptr, 0},
    {SDER_INTEGER, offsetof(ParamRecord, iteration), nullptr, 0},
    {0, 0, nullptr, 0},
};

// Builds the identifier {tag, SEQUENCE {salt, iterations}} in pool.
int BuildId(ArenaPool* pool, int tag, const SecDatum* salt, uint32_t iterations, SecAlgorithmIdentifier* out) {
  ParamRecord rec = {};
  rec.salt = SecDatum{0, const_cast<uint8_t*>(Data(salt)), Len(salt)};
  if (!SDER_PositiveIntToItem(pool, &rec.iteration, iterations)) return -1;
  SecDatum der = {};
  if (SDER_EncodeDirect(pool, &der, kParamTemplate, &rec) != 0) return -1;
  return SOID_SetAlgorithmID(pool, out, tag, &der);
}

// Runs one cipher over data; block ciphers pad on the way in.
SecDatum* RunCipher(int cipherTag, const Bytes& key, const Bytes& iv, const SecDatum* data, bool encrypt) {
  const bool block = cipherTag != SOID_RC4;
  Bytes in;
  in.Append(Data(data), Len(data));
  if (block && encrypt) {
    // Padding is always added, 1 to 8 bytes each holding the pad length: 13 bytes get three bytes
    // of 3, and 16 bytes get a whole block of 8s. That lets decryption remove it without
    // ambiguity.
    uint8_t pad = uint8_t(8 - in.size() % 8);
    in.v.resize(in.size() + pad, pad);
  }
  // Ciphertext must be a non-empty multiple of 8. RC4 skips this test, so it accepts any length
  // including zero.
  if (block && (in.size() % 8 != 0 || in.size() == 0)) return nullptr;
  // At least one byte, so that the output pointer is usable when RC4 gets empty input.
  Bytes out(in.size() ? in.size() : 1);
  uint32_t n = 0;
  int rc = -1;
  const uint32_t len = uint32_t(in.size());
  switch (cipherTag) {
    case SOID_DES_CBC:
    case SOID_DES_EDE3_CBC: {
      int mode = cipherTag == SOID_DES_CBC ? SDES_CBC : SDES_EDE3_CBC;
      SDesContext* cx = SDES_CreateContext(key.v.data(), iv.v.data(), mode, encrypt ? 1 : 0);
      if (!cx) return nullptr;
      rc = encrypt ? SDES_Encrypt(cx, out.data(), &n, len, in.data(), len)
                   : SDES_Decrypt(cx, out.data(), &n, len, in.data(), len);
      SDES_DestroyContext(cx, 1);
      break;
    }
    case SOID_RC2_CBC: {
      const uint32_t klen = uint32_t(key.size());
      SRc2Context* cx = SRC2_CreateContext(key.v.data(), klen, iv.v.data(), SRC2_CBC, klen);
      if (!cx) return nullptr;
      rc = encrypt ? SRC2_Encrypt(cx, out.data(), &n, len, in.data(), len)
                   : SRC2_Decrypt(cx, out.data(), &n, len, in.data(), len);
      SRC2_DestroyContext(cx, 1);
      break;
    }
    case SOID_RC4: {
      SRc4Context* cx = SRC4_CreateContext(key.v.data(), uint32_t(key.size()));
      if (!cx) return nullptr;
      rc = encrypt ? SRC4_Encrypt(cx, out.data(), &n, len, in.data(), len)
                   : SRC4_Decrypt(cx, out.data(), &n, len, in.data(), len);
      SRC4_DestroyContext(cx, 1);
      break;
    }
    default: return nullptr;
  }
  if (rc != 0) return nullptr;
  if (block && !encrypt) {
    // Every padding byte is checked: a wrong password rarely leaves a valid pad.
    uint8_t b = n ? out.v[n - 1] : 0;
    // The pad length must be 1 to 8 and no larger than the output, which also keeps the index in
    // the loop below from running under zero.
    bool ok = b >= 1 && b <= 8 && b <= n;
    for (uint32_t i = 0; ok && i < b; i++) ok = out.v[n - 1 - i] == b;
    if (!ok) {
      SERR_Set(SECERR_BAD_PASSWORD);
      return nullptr;
    }
    n -= b;
  }
  return HeapItem(out.data(), n);
}

}  // namespace

// ---- PBKDF1 ----

SecDatum* SPBE_Pbkdf1Md2(const SecDatum* pw, const SecDatum* salt, uint32_t iterations) {
  return Pbkdf1(SHASH_MD2, pw, salt, iterations, false);
}
SecDatum* SPBE_Pbkdf1Md5(const SecDatum* pw, const SecDatum* salt, uint32_t iterations) {
  return Pbkdf1(SHASH_MD5, pw, salt, iterations, false);
}
SecDatum* SPBE_Pbkdf1Sha1(const SecDatum* pw, const SecDatum* salt, uint32_t iterations, int zeroFill) {
  return Pbkdf1(SHASH_SHA1, pw, salt, iterations, zeroFill != 0);
}

// ---- PKCS #12 derivation ----

struct SPbePkcs12Derivation {
  unsigned hashType;
  uint32_t u, v;  // digest and block sizes in bytes
  uint8_t purpose;
  Bytes password, salt;
  uint32_t bits;
  uint32_t iterations;
};

SPbePkcs12Derivation* SPBE_Pkcs12NewDerivation(int digestTag, uint8_t purpose, const SecDatum* password,
                                               const SecDatum* salt, uint32_t bitsWanted, uint32_t iterations) {
  unsigned type = HashTypeOf(digestTag);
  // A zero bit count and an unknown digest are refused here, so SPBE_Pkcs12Derive can rely on a
  // valid hash type and at least one output byte.
  if (type == SHASH_NONE || bitsWanted == 0 || iterations > SPBE_MAX_ITERATIONS)
    return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  auto* d = new SPbePkcs12Derivation;
  d->hashType = type;
  d->u = digestTag == SOID_SHA1 ? 20 : 16;
  d->v = 64;
  d->purpose = purpose;
  d->password.Append(Data(password), Len(password));
  d->salt.Append(Data(salt), Len(salt));
  d->bits = bitsWanted;
  d->iterations = std::max<uint32_t>(iterations, 1);
  return d;
}

SecDatum* SPBE_Pkcs12Derive(SPbePkcs12Derivation* d) {
  if (!d) return nullptr;
  const uint32_t u = d->u, v = d->v;
  auto repeatTo = [v](const Bytes& src, Bytes* dst) {
    if (src.size() == 0) return;
    // Repeats the source up to the next multiple of v: an 8-byte salt fills 64 bytes, a 70-byte
    // password becomes 128. Empty input adds nothing, not a block of zeros.
    size_t n = (src.size() + v - 1) / v * v;
    for (size_t i = 0; i < n; i++) dst->v.push_back(src.v[i % src.size()]);
  };
  Bytes D(v), I;
  std::memset(D.data(), d->purpose, v);
  repeatTo(d->salt, &I);
  repeatTo(d->password, &I);
  const uint32_t need = (d->bits + 7) / 8;
  Bytes out;
  SecDigestContext* cx = SDIGEST_New(d->hashType);
  if (!cx) return nullptr;
  uint8_t a[SCRY_MAX_DIGEST_LENGTH];
  uint32_t alen = 0;
  while (out.size() < need) {
    SDIGEST_Start(cx);
    SDIGEST_Feed(cx, D.data(), v);
    SDIGEST_Feed(cx, I.data(), uint32_t(I.size()));
    SDIGEST_Finish(cx, a, &alen, sizeof a);
    for (uint32_t r = 1; r < d->iterations; r++) {
      SDIGEST_Start(cx);
      SDIGEST_Feed(cx, a, alen);
      SDIGEST_Finish(cx, a, &alen, sizeof a);
    }
    // The last block is cut to fit: 24 bytes from SHA-1 take 20 from the first round and 4 from
    // the second.
    out.Append(a, std::min<size_t>(u, need - out.size()));
    if (out.size() >= need) break;
    // I_j = (I_j + B + 1) mod 2^v for each v-bit block, B = A repeated.
    Bytes B(v);
    for (uint32_t i = 0; i < v; i++) B.v[i] = a[i % u];
    for (size_t j = 0; j < I.size(); j += v) {
      // Starting the carry at 1 supplies the "+ 1". Bytes are added from the last to the first,
      // big-endian: 0xff + 0x00 + 1 stores 0x00 and carries 1. The carry left after the first byte
      // is dropped, which is the reduction modulo the block size.
      uint32_t carry = 1;
      for (size_t k = v; k-- > 0;) {
        carry += uint32_t(I.v[j + k]) + B.v[k];
        I.v[j + k] = uint8_t(carry);
        carry >>= 8;
      }
    }
  }
  SMEM_Wipe(a, sizeof a);
  SDIGEST_Free(cx);
  // For a bit count that is not a multiple of 8, clears the unused low bits of the last byte: 12
  // bits need 2 bytes, and the second is masked with 0xf0.
  if (d->bits % 8) out.v[need - 1] &= uint8_t(0xff << (8 - d->bits % 8));
  return HeapItem(out.data(), need);
}

void SPBE_Pkcs12FreeDerivation(SPbePkcs12Derivation* d) { delete d; }

// ---- identifiers and parameters ----

SecAlgorithmIdentifier* SPBE_NewAlgorithmId(int tag, const SecDatum* salt, uint32_t iterations) {
  if (!RowOf(tag)) return nullptr;
  uint8_t fresh[8];
  SecDatum own = {0, fresh, sizeof fresh};
  if (!salt) {
    if (SRAND_GetBytesLocked(fresh, sizeof fresh) != 0) return nullptr;
    salt = &own;
  }
  ArenaPool* scratch = SPOOL_New(SPOOL_CHUNK);
  if (!scratch) return nullptr;
  SecAlgorithmIdentifier id = {};
  SecAlgorithmIdentifier* out = nullptr;
  if (BuildId(scratch, tag, salt, iterations, &id) == 0) {
    out = static_cast<SecAlgorithmIdentifier*>(SMEM_ZAlloc(sizeof(SecAlgorithmIdentifier)));
    if (out && SOID_CopyAlgorithmID(nullptr, out, &id) != 0) {
      SOID_FreeAlgorithmID(out, 1);
      out = nullptr;
    }
  }
  SPOOL_Free(scratch);
  return out;
}

// The returned record lives inside its own pool, so SPBE_FreeParams releases everything by freeing
// that pool. On failure the pool is freed here and null is returned.
SecPbeParams* SPBE_DecodeParams(const SecAlgorithmIdentifier* algid) {
  if (!algid || !RowOf(SOID_AlgorithmTag(algid)) || !algid->parameters.data) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* p = static_cast<SecPbeParams*>(SPOOL_ZAlloc(pool, sizeof(SecPbeParams)));
  ParamRecord rec = {};
  bool ok = p && SDER_DecodeItem(pool, &rec, kParamTemplate, &algid->parameters) == 0;
  // A positive count within the bound.
  if (ok) {
    const SecDatum& it = rec.iteration;
    // Leading zero bytes are skipped, but the last byte is kept, before the 4-byte limit is
    // applied. The sign bit is tested on the first byte as encoded, so 00 80 reads as 128 while a
    // lone 80 is negative and refused.
    uint32_t i = 0;
    while (i + 1 < it.len && it.data[i] == 0) i++;
    ok = it.len > 0 && !(it.data[0] & 0x80) && it.len - i <= 4;
    uint32_t count = 0;
    for (; ok && i < it.len; i++) count = (count << 8) | it.data[i];
    ok = ok && count > 0 && count <= SPBE_MAX_ITERATIONS;
    if (ok) {
      p->arena = pool;
      p->algorithm = SOID_AlgorithmTag(algid);
      p->iterationCount = count;
      ok = SDATUM_CopyInto(pool, &p->salt, &rec.salt) == 0 && SDATUM_CopyInto(pool, &p->iteration, &rec.iteration) == 0;
    }
  }
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  return p;
}

void SPBE_FreeParams(SecPbeParams* params) {
  if (params && params->arena) SPOOL_Free(params->arena);
}

// Returns the key in the form the cipher takes, so tag 130 yields 24 bytes. The IV is derived as
// well and discarded.
SecDatum* SPBE_DeriveKey(const SecAlgorithmIdentifier* algid, const SecDatum* password, int zeroFill) {
  Decoded d;
  Bytes key, iv;
  if (!d.Load(algid) || !Material(d, password, zeroFill != 0, &key, &iv)) return nullptr;
  return HeapItem(key.data(), uint32_t(key.size()));
}

SecDatum* SPBE_DeriveIv(const SecAlgorithmIdentifier* algid, const SecDatum* password, int zeroFill) {
  Decoded d;
  Bytes key, iv;
  if (!d.Load(algid) || d.row->ivBytes == 0 || !Material(d, password, zeroFill != 0, &key, &iv)) return nullptr;
  return HeapItem(iv.data(), uint32_t(iv.size()));
}

SecDatum* SPBE_SaltOf(const SecAlgorithmIdentifier* algid) {
  Decoded d;
  if (!d.Load(algid)) return nullptr;
  return HeapItem(d.params->salt.data, d.params->salt.len);
}

// Looks at the tag alone. SPBE_KeyLengthOf and SPBE_CipherTagOf also require the parameters to
// decode, so they can report failure for an identifier accepted here.
int SPBE_IsPbeAlgorithm(const SecAlgorithmIdentifier* algid) {
  return algid && RowOf(SOID_AlgorithmTag(algid)) ? 1 : 0;
}

int SPBE_KeyLengthOf(const SecAlgorithmIdentifier* algid) {
  Decoded d;
  return d.Load(algid) ? int(d.row->keyBytes) : -1;
}

int SPBE_CipherTagOf(const SecAlgorithmIdentifier* algid) {
  Decoded d;
  return d.Load(algid) ? d.row->cipherTag : 0;
}

// Picks a tag from cipher and key size, or 0 when there is no match. Triple DES accepts sizes with
// or without parity bits: 112 or 128 selects the two-key tag 130, 168 or 192 the three-key 129.
// Single DES ignores keyBits and maps to 23, a PBKDF1 row.
int SPBE_Pkcs12V2TagFor(int cipherTag, int keyBits) {
  switch (cipherTag) {
    case SOID_RC2_CBC: return keyBits == 40 ? 132 : keyBits == 128 ? 131 : 0;
    case SOID_RC4: return keyBits == 40 ? 128 : keyBits == 128 ? 127 : 0;
    case SOID_DES_EDE3_CBC: return keyBits == 112 || keyBits == 128 ? 130 : keyBits == 168 || keyBits == 192 ? 129 : 0;
    case SOID_DES_CBC: return 23;
    default: return 0;
  }
}

// Derives key and IV without zero fill, then runs the row's cipher. The caller owns the result;
// null means failure, while an empty plaintext is a non-null item of length 0.
SecDatum* SPBE_Crypt(const SecAlgorithmIdentifier* algid, const SecDatum* password, const SecDatum* data, int encrypt,
                     int* fallbackUsed) {
  if (fallbackUsed) *fallbackUsed = 0;
  if (!data) return nullptr;
  Decoded d;
  Bytes key, iv;
  if (!d.Load(algid) || !Material(d, password, false, &key, &iv)) return nullptr;
  SecDatum* out = RunCipher(d.row->cipherTag, key, iv, data, encrypt != 0);
  // Reached only when triple-DES decryption fails, usually at the padding check. The retry uses
  // the first 8 key bytes with the same IV, and the flag is set only if that attempt unpads.
  // Encryption never falls back.
  if (!out && !encrypt && d.row->cipherTag == SOID_DES_EDE3_CBC) {
    Bytes single;
    single.Append(key.data(), 8);
    out = RunCipher(SOID_DES_CBC, single, iv, data, false);
    if (out && fallbackUsed) *fallbackUsed = 1;
  }
  return out;
}

int SPBE_AlgorithmIdFromTokenParams(int tag, const CK_PBE_PARAMS* params, ArenaPool* arena,
                                    SecAlgorithmIdentifier* out) {
  // The length and count are range-checked before the casts to 32 bits, because the token types
  // can be wider and would otherwise be truncated. A null salt pointer is allowed only with length
  // 0. The encoded identifier is allocated in the caller's arena.
  if (!params || !arena || !out || !RowOf(tag) || (params->usSaltLen && !params->pSalt) ||
      params->usSaltLen > UINT32_MAX || params->usIteration > UINT32_MAX)
    return -1;
  SecDatum salt = {0, params->pSalt, uint32_t(params->usSaltLen)};
  return BuildId(arena, tag, &salt, uint32_t(params->usIteration), out);
}
