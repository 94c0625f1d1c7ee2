// The checks the certificate records and lists rely on: validity, the
// requirements of each usage, key usage, the authority test, the issuer
// search and the signature over signed data. The chain walk itself comes
// with certificate verification.
#include <sys/time.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/xp_str.h"
#include "security/ssl/cert.h"
#include "security/ssl/derutil.h"
#include "security/ssl/seckey.h"
#include "security/ssl/secname.h"
#include "security/token/secerr.h"
#include "security/token/secsign.h"

namespace {

constexpr int64_t kClockSlack = 86400;  // microseconds

// The rows of kUsage are indexed by the usage number itself, so their order must not change. The
// ee fields apply to the certificate being used, the ca fields to the authorities above it; bits
// are the flags an anchor must carry in the trust word that word selects.
struct Requirements {
  uint32_t eeKeyUsage, eeType, caKeyUsage, caType;
  int word;
  uint32_t bits;
};
const Requirements kUsage[] = {
    {0x80, 0x80, 0x04, 0x04, STRUST_WORD_SSL, 0x80},             // 0 SSL client
    {0x4000, 0x40, 0x04, 0x04, STRUST_WORD_SSL, 0x10},           // 1 SSL server
    {0xC000, 0x40, 0x8004, 0x04, STRUST_WORD_SSL, 0x210},        // 2 step-up server
    {0x04, 0x04, 0x04, 0x04, STRUST_WORD_SSL, 0x10},             // 3 SSL CA
    {0x80, 0x20, 0x04, 0x02, STRUST_WORD_EMAIL, 0x10},           // 4 e-mail signer
    {0x4000, 0x20, 0x04, 0x02, STRUST_WORD_EMAIL, 0x10},         // 5 e-mail recipient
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

// Dates that cannot be decoded count as expired, so a malformed certificate is refused. The end is
// inclusive: a time equal to notAfter is still valid. With allowOverride, a certificate whose
// validityOverride is set passes without its dates being read.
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

// All required bits must be present, so a requirement of 0 passes. The combined
// agreement-or-encipherment flag is never compared itself: it is first replaced by the one that
// fits the key's algorithm, agreement for tags 52 to 57 and encipherment for the rest.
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

// For a permanent certificate with a trust record the trust words alone decide, whatever the
// certificate claims for itself. Others are judged by their type bits and, when no authority bit
// is set, by basic constraints or the MISSI test, which yield SSL and S/MIME authority but not
// object signing.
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

// Returns 0 unless the extension is present and critical; an error while asking counts as not
// critical. One matching bit is enough here, while SCERT_CheckKeyUsage wants them all. Just the
// first byte of the bit string is looked at, and an empty string is refused.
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

// What the authority key identifier holds picks the lookup: key id, else serial number with
// directory name, else the issuer name alone. The choice is final: a key id that matches nothing
// gives no issuer, even when a certificate with the right name exists. The caller releases the
// result.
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
    // The database key is the serial bytes followed by the issuer name, so a 3-byte serial and a
    // 90-byte name make a 93-byte key. It points into k, which must live until the lookup returns.
    std::string k = sslder::Str(aki->serialNumber) + sslder::Str(*name);
    SecDatum key = {0, reinterpret_cast<uint8_t*>(k.data()), uint32_t(k.size())};
    found = SCERTDB_LookupByKey(db, &key);
    if (!found) SERR_Set(SECERR_UNKNOWN_ISSUER);
  } else {
    found = SCERTDB_FindBestCert(db, &c->derIssuer, 1, usage, 1, time, 1);
    if (!found) found = SCERTDB_LookupBySubject(db, &c->derIssuer);
    if (!found) SERR_Set(SECERR_UNKNOWN_ISSUER);
  }
  // Gives back what decoding the key identifier took from the certificate's pool, so repeated
  // searches do not grow it. aki must not be touched after this.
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
  // The length of a bit string is in bits and the verifier takes bytes, so it is rounded up: 1024
  // bits give 128 bytes.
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

// ---- verification: one certificate for one usage at one time ----

namespace {

constexpr int kMaxIssuers = 20;
// Carried path-length limits beside real lengths.
constexpr int64_t kNotCarried = -3, kNoLimit = -2;

// The certificate key of the one key that is refused whatever its trust: a
// 16-byte serial number followed by the issuer's DER name.
const uint8_t kBlockedSerial[16] = {0x40, 0x18, 0xF2, 0x35, 0x86, 0x06, 0x78, 0xCE,
                                    0x87, 0x89, 0x0C, 0x5D, 0x68, 0x67, 0x33, 0x09};
constexpr uint32_t kBlockedKeyLength = 212;

// Records one problem; false when the check must stop here (no log).
bool Problem(SecVerifyReport* log, SecCertificate* cert, int32_t code, int depth, int64_t extra) {
  SERR_Set(code);
  if (!log) return false;
  auto* n = static_cast<SecVerifyNode*>(calloc(1, sizeof(SecVerifyNode)));
  if (!n) return true;
  n->cert = SCERT_AddRef(cert);
  n->error = code;
  n->depth = depth;
  n->extra = extra;
  SecVerifyNode** at = &log->first;
  SecVerifyNode* prev = nullptr;
  // The list stays sorted by depth, and equal depths keep the order they were found in: adding
  // depth 1 to 0, 1, 2 puts the new node after the old 1.
  while (*at && (*at)->depth <= depth) {
    prev = *at;
    at = &(*at)->next;
  }
  n->next = *at;
  *at = n;
  if (!n->next) log->last = n;
  (void)prev;
  log->count++;
  SERR_Set(code);
  return true;
}

bool KnownUsage(int usage) { return usage >= 0 && usage <= 8 && usage != 7; }

}  // namespace

SecVerifyReport* SCERT_NewReport() { return static_cast<SecVerifyReport*>(calloc(1, sizeof(SecVerifyReport))); }

void SCERT_FreeReport(SecVerifyReport* report) {
  if (!report) return;
  for (SecVerifyNode* n = report->first; n;) {
    SecVerifyNode* next = n->next;
    SCERT_Release(n->cert);
    free(n);
    n = next;
  }
  free(report);
}

bool SCERT_IsBlockedKey(const SecCertificate* c) {
  return c->certKey.len == kBlockedKeyLength && memcmp(c->certKey.data, kBlockedSerial, 16) == 0;
}

// Climbs from cert towards a trusted issuer. A round looks at the signature (if checkSig is set),
// path length, revocation and then trust, in that order, so an anchor is accepted only after the
// link to it was tested. With a log the walk can go on past a problem to collect more, while
// failed and crlProblem hold the result at -1.
int SCERT_VerifyChain(SecCertDB* db, SecCertificate* cert, int checkSig, int usage, int64_t time, void* wincx,
                      SecVerifyReport* log) {
  if (!cert) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!KnownUsage(usage) && !log) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!db) db = cert->db ? cert->db : SCERTDB_GetDefault();
  uint32_t caKeyUsage = 0, caType = 0, anchorBits = 0;
  int anchorWord = STRUST_WORD_SSL;
  bool anyIssuerAnchor = !KnownUsage(usage);
  if (usage == SCERT_USAGE_ANY_CA) {
    caKeyUsage = 0x04;
    caType = 0x07;
    anchorBits = 0x10;
  } else if (KnownUsage(usage)) {
    SCERT_UsageRequirements(usage, 1, &caKeyUsage, &caType);
    int word = STRUST_WORD_SSL;
    SCERT_UsageTrust(usage, &anchorBits, &word);
    anchorWord = word;
  }
  bool failed = false, crlProblem = false;
  int64_t carried = kNotCarried;
  SecCertificate* subject = SCERT_AddRef(cert);
  int rc = -1;
  for (int depth = 1;; depth++) {
    // This bound ends the walk when issuers form a loop, for example two certificates that name
    // each other as issuer.
    if (depth > kMaxIssuers) {
      Problem(log, subject, SECERR_UNKNOWN_ISSUER, depth, 0);
      break;
    }
    SecCertificate* issuer = SCERT_FindIssuer(subject, time, usage);
    if (!issuer) {
      Problem(log, subject, SECERR_UNKNOWN_ISSUER, depth - 1, 0);
      break;
    }
    auto next = [&](bool keepGoing) {
      if (!keepGoing) failed = true;
      return keepGoing;
    };
    bool stop = false;
    if (checkSig && SCERT_VerifySignedData(&subject->signedDer, &subject->signatureAlgorithm, &subject->signature,
                                           issuer, time, wincx) != 0) {
      // SCERT_VerifySignedData tests the issuer's dates as well as the signature, so the cause is
      // sorted out here. An expired issuer is reported at its own depth, a bad signature at the
      // subject's, one lower.
      bool expired = SCERT_CheckValidity(issuer, time, 1) != 0;
      failed = true;
      stop = expired ? !Problem(log, issuer, SECERR_EXPIRED_ISSUER_CERTIFICATE, depth, 0)
                     : !Problem(log, subject, SECERR_BAD_SIGNATURE, depth - 1, 0);
    }
    SecBasicConstraints bc{};
    bool hasBc = !stop && SCERT_GetBasicConstraints(issuer, &bc) == 0;
    if (!stop) {
      if (!hasBc) {
        carried = kNoLimit;
      } else if (!bc.isAuthority) {
        failed = true;
        stop = !Problem(log, issuer, SECERR_CA_CERT_INVALID, depth, 0);
      } else if (bc.pathLength >= 0 && carried != kNotCarried && (carried == kNoLimit || carried >= bc.pathLength)) {
        // Going up, a limit must be larger than the one carried from below. A carried 0 accepts 1
        // above it, after which another 1 fails because 1 >= 1. Above an issuer without a limit, a
        // limit fails too. The first issuer is exempt, as nothing is carried yet.
        failed = true;
        stop = !Problem(log, issuer, SECERR_PATH_LEN_CONSTRAINT_INVALID, depth, bc.pathLength);
      } else {
        carried = bc.pathLength >= 0 ? bc.pathLength : kNoLimit;
      }
    }
    if (!stop) {
      // -1 means revoked and ends the walk at once, log or not; -2 means the list itself has a
      // problem, which lets the walk go on but bars a result of 0.
      int crl = SCRL_CheckCert(db, subject, issuer, time, wincx);
      if (crl == -1) {
        SCERT_Release(issuer);
        failed = true;
        break;
      }
      if (crl == -2) {
        crlProblem = true;
        Problem(log, issuer, SERR_Get(), depth, 0);
      }
    }
    // The trust test comes before the type and key usage tests below, so an anchor is not held to
    // them.
    if (!stop && issuer->trust) {
      int word = anchorWord;
      if (usage == SCERT_USAGE_ANY_CA)
        word = (subject->certType & SCERT_TYPE_SMIME_CA) ? STRUST_WORD_EMAIL
               : (subject->certType & SCERT_TYPE_SSL_CA) ? STRUST_WORD_SSL
                                                         : STRUST_WORD_OBJECT_SIGNING;
      uint32_t t = SCERT_TrustWord(issuer->trust, word);
      bool anchor = anyIssuerAnchor ? (issuer->trust->ssl & STRUST_VALID_CA) != 0
                                    : (t & STRUST_VALID_CA) && (t & anchorBits) == anchorBits;
      if (anchor) {
        SCERT_Release(issuer);
        rc = failed || crlProblem ? -1 : 0;
        break;
      }
    }
    if (!stop) {
      uint32_t types = issuer->certType & 0x07;
      // Type bits that are present must include the wanted authority. With a caType of 0x04, an
      // issuer type of 0x02 fails either way, and a type of 0 passes only if the issuer carries
      // basic constraints.
      bool typeOk = hasBc ? (!types || (types & caType)) : (types & caType) != 0;
      if (!typeOk) stop = !next(Problem(log, issuer, SECERR_CA_CERT_INVALID, depth, caType));
    }
    if (!stop && SCERT_CheckKeyUsage(issuer, caKeyUsage) != 0)
      stop = !next(Problem(log, issuer, SECERR_INADEQUATE_KEY_USAGE, depth, caKeyUsage));
    if (!stop && SCERT_SelfIssued(issuer)) {
      Problem(log, issuer, SECERR_UNTRUSTED_ISSUER, depth, 0);
      SCERT_Release(issuer);
      break;
    }
    if (stop) {
      SCERT_Release(issuer);
      break;
    }
    // The reference to the issuer passes to subject, so it is not released here.
    SCERT_Release(subject);
    subject = issuer;
  }
  SCERT_Release(subject);
  return rc;
}

// Checks the certificate itself, then lets its own trust decide, and walks the chain only without
// such a verdict. The blocked-key and date checks come first, so explicit trust cannot turn their
// failure into success.
int SCERT_Verify(SecCertDB* db, SecCertificate* c, int checkSig, int usage, int64_t time, void* wincx,
                 SecVerifyReport* log) {
  if (!c) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!KnownUsage(usage) && !log) return SERR_Set(SECERR_INVALID_ARGS), -1;
  bool failed = false;
  if (SCERT_IsBlockedKey(c)) {
    failed = true;
    if (!Problem(log, c, SECERR_REVOKED_CERTIFICATE, 0, 0)) return -1;
  }
  if (int v = SCERT_CheckValidity(c, time, 1)) {
    failed = true;
    if (!Problem(log, c, SECERR_EXPIRED_CERTIFICATE, 0, v)) return -1;
  }
  uint32_t keyUsage = 0, type = 0;
  if (usage == SCERT_USAGE_ANY_CA) {
    keyUsage = 0x04;
    type = 0x07;
  } else if (KnownUsage(usage)) {
    SCERT_UsageRequirements(usage, 0, &keyUsage, &type);
  }
  uint32_t own = c->certType;
  // A certificate with no authority type is given all three here, so that the type test below does
  // not refuse it for the any-CA usage; its key usage is still checked.
  if (usage == SCERT_USAGE_ANY_CA && !(own & 0x07)) own |= 0x07;
  if (SCERT_CheckKeyUsage(c, keyUsage) != 0) {
    failed = true;
    if (!Problem(log, c, SECERR_INADEQUATE_KEY_USAGE, 0, keyUsage)) return -1;
  }
  if (!(own & type)) {
    failed = true;
    if (!Problem(log, c, SECERR_INADEQUATE_CERT_TYPE, 0, type)) return -1;
  }
  if (c->trust) {
    const SecTrustWords& t = *c->trust;
    // 1 means trusted outright, -1 refused outright and 0 no opinion: without STRUST_VALID_PEER
    // the other flag is ignored and the chain decides.
    auto peer = [&](uint32_t w) -> int {
      if (!(w & STRUST_VALID_PEER)) return 0;
      return (w & STRUST_TRUSTED_PEER) ? 1 : -1;
    };
    // E-mail and any-CA trust can accept but not refuse: they yield 1 when both wanted bits stand
    // in one word, so 0x10 in ssl and 0x08 in email do not add up.
    int verdict = 0;
    if (usage == SCERT_USAGE_SSL_CLIENT || usage == SCERT_USAGE_SSL_SERVER) verdict = peer(t.ssl);
    else if (usage == SCERT_USAGE_OBJECT_SIGNER) verdict = peer(t.objectSigning);
    else if (usage == SCERT_USAGE_EMAIL_SIGNER || usage == SCERT_USAGE_EMAIL_RECIPIENT)
      verdict = (t.email & 0x03) == 0x03 ? 1 : 0;
    else if (usage == SCERT_USAGE_ANY_CA)
      verdict = ((t.ssl & 0x18) == 0x18 || (t.email & 0x18) == 0x18 || (t.objectSigning & 0x18) == 0x18) ? 1 : 0;
    if (verdict == 1) return failed ? -1 : 0;
    if (verdict == -1) {
      failed = true;
      if (!Problem(log, c, SECERR_UNTRUSTED_CERT, 0, 0)) return -1;
    }
  }
  int rc = SCERT_VerifyChain(db, c, checkSig, usage, time, wincx, log);
  return rc == 0 && !failed ? 0 : -1;
}

int SCERT_VerifyNow(SecCertDB* db, SecCertificate* cert, int checkSignatures, int usage, void* wincx) {
  return SCERT_Verify(db, cert, checkSignatures, usage, SCERT_Now(), wincx, nullptr);
}

// Follows issuer names upward and returns the first issuer whose dates fail now, with a reference
// the caller releases. Null means none was found before a missing issuer, a self-issued
// certificate or the step limit.
SecCertificate* SCERT_FindExpiredIssuer(SecCertDB* db, SecCertificate* cert) {
  if (!cert) return nullptr;
  if (!db) db = cert->db ? cert->db : SCERTDB_GetDefault();
  SecCertificate* c = SCERT_AddRef(cert);
  for (int i = 0; i < kMaxIssuers; i++) {
    SecCertificate* issuer = db ? SCERTDB_LookupBySubject(db, &c->derIssuer) : nullptr;
    bool selfSigned = SCERT_SelfIssued(c);
    SCERT_Release(c);
    if (!issuer) return nullptr;
    if (SCERT_CheckValidityNow(issuer) != 0) return issuer;
    if (selfSigned) {
      SCERT_Release(issuer);
      return nullptr;
    }
    c = issuer;
  }
  SCERT_Release(c);
  return nullptr;
}

// Cuts a URL down to its host: "mail:80/p" becomes "mail:80" and then "mail". The path goes before
// the search for '@', so an '@' inside it is not taken for the end of a user name. Text without a
// colon comes back unchanged, and null gives an empty string. The caller frees the result.
char* SCERT_HostPart(const char* text) {
  std::string s = text ? text : "";
  if (s.find(':') != std::string::npos) {
    size_t scheme = s.find("://");
    if (scheme != std::string::npos) s = s.substr(scheme + 3);
    s = s.substr(0, s.find('/'));
    size_t at = s.rfind('@');
    if (at != std::string::npos) s = s.substr(at + 1);
    s = s.substr(0, s.find(':'));
  }
  return strdup(s.c_str());
}

// The name comes from extension 72, or from the common name when that is missing. Both sides are
// put in lower case first, so case does not matter.
int SCERT_VerifyHostName(SecCertificate* c, const char* hostText) {
  if (!c || !hostText) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (c->hostNameOverride) return 0;
  char* raw = SCERT_GetExtensionText(c, 72);
  if (!raw) raw = SNAME_GetCommonName(&c->subject);
  if (!raw) return SERR_Set(SECERR_NO_MEMORY), -1;
  std::string name = raw, host = hostText;
  SMEM_Free(raw);
  for (char& ch : name) ch = char(tolower(static_cast<unsigned char>(ch)));
  for (char& ch : host) ch = char(tolower(static_cast<unsigned char>(ch)));
  bool match;
  if (host.find('.') == std::string::npos) {
    // Cutting the certificate's name at its first dot would let "mail"
    // accept "mail.attacker.example": a bare host matches only itself.
    match = host == name;
  } else {
    int kind = XP_ShellPatternCheck(name.c_str());
    if (kind == XP_SHEXP_VALID) {
      match = XP_ShellMatch(host.c_str(), name.c_str(), true) == 0;
    } else if (kind == XP_SHEXP_INVALID) {
      match = false;
    } else {
      // A plain name also covers hosts one label below it: for the name b.test, a.b.test matches
      // and x.a.b.test does not.
      size_t dot = host.find('.');
      match = host == name || host.substr(dot + 1) == name;
    }
  }
  return match ? 0 : (SERR_Set(SSLERR_BAD_CERT_DOMAIN), -1);
}
