// The checks the certificate records and lists rely on: validity, the
// requirements of each usage, key usage, the authority test, the issuer
// search and the signature over signed data. The chain walk itself comes
// with certificate verification.
#include <sys/time.h>

#include "security/ssl/cert.h"
#include "security/ssl/derutil.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"
#include "security/token/secsign.h"

namespace {

constexpr int64_t kClockSlack = 86400;  // microseconds

struct Requirements {
  uint32_t eeKeyUsage, eeType, caKeyUsage, caType;
  int word;
  uint32_t bits;
};
const Requirements kUsage[] = {
    {0x80, 0x80, 0x04, 0x04, STRUST_WORD_SSL, 0x80},          // 0 SSL client
    {0x4000, 0x40, 0x04, 0x04, STRUST_WORD_SSL, 0x10},        // 1 SSL server
    {0xC000, 0x40, 0x8004, 0x04, STRUST_WORD_SSL, 0x210},     // 2 step-up server
    {0x04, 0x04, 0x04, 0x04, STRUST_WORD_SSL, 0x10},          // 3 SSL CA
    {0x80, 0x20, 0x04, 0x02, STRUST_WORD_EMAIL, 0x10},        // 4 e-mail signer
    {0x4000, 0x20, 0x04, 0x02, STRUST_WORD_EMAIL, 0x10},      // 5 e-mail recipient
    {0x80, 0x10, 0x04, 0x01, STRUST_WORD_OBJECT_SIGNING, 0x10},  // 6 object signer
};

// The hash a signature algorithm names (0 when it names none).
int HashOfSignature(int tag) {
  switch (tag) {
    case SOID_PKCS1_MD2_WITH_RSA: return SOID_MD2;
    case SOID_PKCS1_MD5_WITH_RSA: return SOID_MD5;
    case SOID_PKCS1_SHA1_WITH_RSA:
    case SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1:
    case 121:
    case 15: return SOID_SHA1;
    default: return 0;
  }
}

}  // namespace

int64_t SCERT_Now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

uint32_t SCERT_TrustWord(const SecTrustWords* t, int word) {
  if (!t) return 0;
  return word == STRUST_WORD_SSL ? t->ssl : word == STRUST_WORD_EMAIL ? t->email : t->objectSigning;
}

bool SCERT_SelfIssued(const SecCertificate* c) { return sslder::Same(c->derSubject, c->derIssuer); }

int SCERT_GetValidity(const SecCertificate* c, int64_t* notBefore, int64_t* notAfter) {
  if (!c) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (SDER_DecodeUTCTime(notBefore, &c->validity.notBefore) != 0) return -1;
  return SDER_DecodeUTCTime(notAfter, &c->validity.notAfter);
}

int SCERT_CheckValidity(const SecCertificate* c, int64_t time, int allowOverride) {
  if (allowOverride && c->validityOverride) return SCERT_VALID;
  int64_t nb, na;
  if (SCERT_GetValidity(c, &nb, &na) != 0) return SCERT_EXPIRED;
  if (time < nb - kClockSlack) return SERR_Set(SECERR_EXPIRED_CERTIFICATE), SCERT_NOT_YET_VALID;
  if (time > na) return SERR_Set(SECERR_EXPIRED_CERTIFICATE), SCERT_EXPIRED;
  return SCERT_VALID;
}

int SCERT_CheckValidityNow(const SecCertificate* c) { return SCERT_CheckValidity(c, SCERT_Now(), 1) ? -1 : 0; }

int SCERT_UsageRequirements(int usage, int authority, uint32_t* keyUsage, uint32_t* certType) {
  if (usage == 8 || usage == 9) {
    *keyUsage = 0x04;
    *certType = 0x07;
    return 0;
  }
  if (usage < 0 || usage > 6) return SERR_Set(SECERR_INVALID_ARGS), -1;
  const Requirements& r = kUsage[usage];
  *keyUsage = authority ? r.caKeyUsage : r.eeKeyUsage;
  *certType = authority ? r.caType : r.eeType;
  return 0;
}

int SCERT_UsageTrust(int usage, uint32_t* bits, int* word) {
  if (usage == 8 || usage == 9) {
    *bits = 0x10;
    *word = STRUST_WORD_SSL;
    return 0;
  }
  if (usage < 0 || usage > 6) return SERR_Set(SECERR_INVALID_ARGS), -1;
  *bits = kUsage[usage].bits;
  *word = kUsage[usage].word;
  return 0;
}

int SCERT_CheckKeyUsage(SecCertificate* c, uint32_t required) {
  if (required & SKU_KEY_AGREEMENT_OR_ENCIPHERMENT) {
    required &= ~SKU_KEY_AGREEMENT_OR_ENCIPHERMENT;
    int tag = SOID_AlgorithmTag(&c->spki.algorithm);
    bool missi = (tag >= 52 && tag <= 57);
    required |= missi ? SKU_KEY_AGREEMENT : SKU_KEY_ENCIPHERMENT;
  }
  if ((c->keyUsage & required) != required) return SERR_Set(SECERR_INADEQUATE_KEY_USAGE), -1;
  return 0;
}

bool SCERT_IsAuthority(SecCertificate* c, uint32_t* types) {
  uint32_t t = 0;
  if (c->permanent && c->trust) {
    if (c->trust->ssl & STRUST_VALID_CA) t |= SCERT_TYPE_SSL_CA;
    if (c->trust->email & STRUST_VALID_CA) t |= SCERT_TYPE_SMIME_CA;
    if (c->trust->objectSigning & STRUST_VALID_CA) t |= SCERT_TYPE_OBJECT_SIGNING_CA;
  } else {
    t = c->certType & 0x07;
    SecBasicConstraints bc;
    if (!t && ((SCERT_GetBasicConstraints(c, &bc) == 0 && bc.isAuthority) || SCERT_MissiIsAuthority(c)))
      t = SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA;
  }
  if (types) *types = t;
  return t != 0;
}

int SCERT_CheckCriticalKeyUsage(SecCertificate* c, uint32_t bits) {
  int critical = 0;
  if (!c->extensions || SEXT_IsCritical(c->extensions, 77, &critical) != 0 || !critical) return 0;
  SecDatum b = {};
  if (SCERT_GetKeyUsageBits(c, &b) != 0) return SERR_Set(SECERR_CERT_USAGES_INVALID), -1;
  uint32_t first = b.len ? b.data[0] : 0;
  SMEM_Free(b.data);
  if (!(first & bits)) return SERR_Set(SECERR_CERT_USAGES_INVALID), -1;
  return 0;
}

SecCertificate* SCERT_FindIssuer(SecCertificate* c, int64_t time, int usage) {
  SecCertDB* db = c->db ? c->db : SCERTDB_GetDefault();
  if (!db) return SERR_Set(SECERR_UNKNOWN_ISSUER), nullptr;
  void* mark = SPOOL_Checkpoint(c->pool);
  int32_t keep = SERR_Get();
  SecAuthorityKeyId* aki = SCERT_GetAuthorityKeyId(c);
  SERR_Set(keep);
  SecCertificate* found = nullptr;
  if (aki && aki->keyId.len) {
    found = SCERTDB_LookupBySubjectKeyId(db, &c->derIssuer, &aki->keyId);
    if (!found) SERR_Set(SECERR_UNKNOWN_ISSUER);
  } else if (aki && aki->serialNumber.len && SGNAME_Find(aki->issuerNames, SGNAME_DIRECTORY, 1)) {
    auto* name = static_cast<const SecDatum*>(SGNAME_Find(aki->issuerNames, SGNAME_DIRECTORY, 1));
    std::string k = sslder::Str(aki->serialNumber) + sslder::Str(*name);
    SecDatum key = {0, reinterpret_cast<uint8_t*>(k.data()), uint32_t(k.size())};
    found = SCERTDB_LookupByKey(db, &key);
    if (!found) SERR_Set(SECERR_UNKNOWN_ISSUER);
  } else {
    found = SCERTDB_FindBestCert(db, &c->derIssuer, 1, usage, 1, time, 1);
    if (!found) found = SCERTDB_LookupBySubject(db, &c->derIssuer);
    if (!found) SERR_Set(SECERR_UNKNOWN_ISSUER);
  }
  SPOOL_Rewind(c->pool, mark);
  return found;
}

int SCERT_VerifySignedData(const SecDatum* data, const SecAlgorithmIdentifier* algorithm, const SecDatum* bits,
                           SecCertificate* signer, int64_t time, void* wincx) {
  if (!data || !algorithm || !bits || !signer) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (SCERT_CheckValidity(signer, time, 1) != 0) return SERR_Set(SECERR_EXPIRED_CERTIFICATE), -1;
  SecPublicKey* key = SKEY_PublicKeyOfCert(signer);
  if (!key) return SERR_Set(SECERR_BAD_KEY), -1;
  int tag = SOID_AlgorithmTag(algorithm);
  SecDatum sig = {0, bits->data, (bits->len + 7) / 8};
  int rc = -1;
  SecVerifyContext* cx = sig.data ? SVFY_NewContext(key, &sig, tag, wincx) : nullptr;
  if (!cx) {
    SERR_Set(SECERR_BAD_SIGNATURE);
  } else {
    // The hash inside an RSA signature must be the one its algorithm names.
    int want = HashOfSignature(tag);
    if (want == 0 || SVFY_HashTagOf(cx) != want) {
      SERR_Set(SECERR_BAD_SIGNATURE);
    } else if (SVFY_Begin(cx) == 0 && SVFY_Update(cx, data->data, data->len) == 0 && SVFY_End(cx) == 0) {
      rc = 0;
    } else {
      SERR_Set(SECERR_BAD_SIGNATURE);
    }
    SVFY_FreeContext(cx, 1);
  }
  SKEY_FreePublicKey(key);
  return rc;
}
