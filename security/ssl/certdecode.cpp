// Certificate records: decoding DER into a SecCertificate (one pool per
// record), reference counting, entering records in the in-memory database
// and taking them out, and picking certificates out of the packages they
// arrive in (DER, wrapped DER, PKCS #7 signed data, certificate sequences,
// PEM text).
#include <cctype>
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/certdbint.h"
#include "security/ssl/derutil.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"

using sslder::Tlv;

namespace {

std::atomic<SecCertDB*> gDefaultDb{nullptr};

bool AlgId(const uint8_t*& p, const uint8_t* end, SecAlgorithmIdentifier* out) {
  Tlv seq, oid;
  if (!sslder::Expect(p, end, 0x30, &seq)) return false;
  const uint8_t* q = seq.content;
  const uint8_t* qe = seq.content + seq.len;
  if (!sslder::Expect(q, qe, 0x06, &oid)) return false;
  out->algorithm = oid.Content();
  out->parameters = {};
  if (q < qe) {
    Tlv params;
    if (!sslder::Next(q, qe, &params)) return false;
    out->parameters = params.Whole();
  }
  return q == qe || SERR_Set(SECERR_BAD_DER) == 0;
}

bool BitString(const Tlv& t, SecDatum* out) {
  if (t.tag != 0x03 || t.len < 1) return SERR_Set(SECERR_BAD_DER), false;
  uint8_t unused = t.content[0];
  if (unused > 7 || (t.len == 1 && unused)) return SERR_Set(SECERR_BAD_DER), false;
  out->data = t.len > 1 ? const_cast<uint8_t*>(t.content + 1) : nullptr;
  out->len = (t.len - 1) * 8 - unused;
  return true;
}

bool Extensions(ArenaPool* pool, const Tlv& seq, SecExtension*** out) {
  std::vector<SecExtension*> list;
  for (const uint8_t* p = seq.content; p < seq.content + seq.len;) {
    Tlv ext, oid, t;
    if (!sslder::Expect(p, seq.content + seq.len, 0x30, &ext)) return false;
    const uint8_t* q = ext.content;
    const uint8_t* qe = ext.content + ext.len;
    if (!sslder::Expect(q, qe, 0x06, &oid)) return false;
    auto* e = static_cast<SecExtension*>(SPOOL_ZAlloc(pool, sizeof(SecExtension)));
    if (!e) return false;
    e->id = oid.Content();
    if (sslder::PeekTag(q, qe) == 0x01) {
      sslder::Next(q, qe, &t);
      e->critical = t.Content();
    }
    if (!sslder::Expect(q, qe, 0x04, &t)) return false;
    e->value = t.Content();
    if (q != qe) return SERR_Set(SECERR_BAD_DER), false;
    list.push_back(e);
  }
  auto** arr = static_cast<SecExtension**>(SPOOL_Alloc(pool, (list.size() + 1) * sizeof(void*)));
  if (!arr) return false;
  for (size_t i = 0; i < list.size(); i++) arr[i] = list[i];
  arr[list.size()] = nullptr;
  *out = arr;
  return true;
}

bool DecodeTemplate(SecCertificate* c) {
  const uint8_t* p = c->derCert.data;
  const uint8_t* end = p + c->derCert.len;
  Tlv outer, tbs, t;
  if (!c->derCert.data || !sslder::Expect(p, end, 0x30, &outer)) return false;
  if (p != end) return SERR_Set(SECERR_BAD_DER), false;
  const uint8_t* q = outer.content;
  const uint8_t* qe = outer.content + outer.len;
  if (!sslder::Expect(q, qe, 0x30, &tbs)) return false;
  c->signedDer = tbs.Whole();
  if (!AlgId(q, qe, &c->signatureAlgorithm)) return false;
  if (!sslder::Next(q, qe, &t) || !BitString(t, &c->signature)) return false;
  if (q != qe) return SERR_Set(SECERR_BAD_DER), false;

  const uint8_t* r = tbs.content;
  const uint8_t* re = tbs.content + tbs.len;
  if (sslder::PeekTag(r, re) == 0xA0) {
    Tlv v, i;
    sslder::Next(r, re, &v);
    const uint8_t* vi = v.content;
    if (!sslder::Expect(vi, v.content + v.len, 0x02, &i)) return false;
    c->version = i.Content();
  }
  if (!sslder::Expect(r, re, 0x02, &t)) return false;
  c->serialNumber = t.Content();
  if (!AlgId(r, re, &c->tbsSignatureAlgorithm)) return false;
  if (!sslder::Expect(r, re, 0x30, &t)) return false;
  c->derIssuer = t.Whole();
  if (SNAME_Decode(c->pool, &c->issuer, &c->derIssuer) != 0) return false;
  Tlv validity, nb, na;
  if (!sslder::Expect(r, re, 0x30, &validity)) return false;
  const uint8_t* vp = validity.content;
  const uint8_t* ve = validity.content + validity.len;
  if (!sslder::Expect(vp, ve, 0x17, &nb) || !sslder::Expect(vp, ve, 0x17, &na) || vp != ve)
    return SERR_Set(SECERR_BAD_DER), false;
  c->validity = {c->pool, nb.Content(), na.Content()};
  if (!sslder::Expect(r, re, 0x30, &t)) return false;
  c->derSubject = t.Whole();
  if (SNAME_Decode(c->pool, &c->subject, &c->derSubject) != 0) return false;
  Tlv spki;
  if (!sslder::Expect(r, re, 0x30, &spki)) return false;
  c->derPublicKey = spki.Whole();
  const uint8_t* sp = spki.content;
  const uint8_t* se = spki.content + spki.len;
  c->spki.pool = c->pool;
  if (!AlgId(sp, se, &c->spki.algorithm)) return false;
  if (!sslder::Next(sp, se, &t) || !BitString(t, &c->spki.subjectPublicKey) || sp != se)
    return SERR_Set(SECERR_BAD_DER), false;
  if (sslder::PeekTag(r, re) == 0x81 || sslder::PeekTag(r, re) == 0xA1) {
    sslder::Next(r, re, &t);
    c->issuerUniqueId = t.Content();
  }
  if (sslder::PeekTag(r, re) == 0x82 || sslder::PeekTag(r, re) == 0xA2) {
    sslder::Next(r, re, &t);
    c->subjectUniqueId = t.Content();
  }
  if (sslder::PeekTag(r, re) == 0xA3) {
    Tlv wrap, seq;
    sslder::Next(r, re, &wrap);
    const uint8_t* wp = wrap.content;
    if (!sslder::Expect(wp, wrap.content + wrap.len, 0x30, &seq)) return false;
    if (!Extensions(c->pool, seq, &c->extensions)) return false;
  }
  if (r != re) return SERR_Set(SECERR_BAD_DER), false;
  return true;
}

char* PoolLower(ArenaPool* pool, const char* text) {
  char* out = SPOOL_StrDup(pool, text);
  if (out)
    for (char* p = out; *p; p++) *p = char(std::tolower(static_cast<unsigned char>(*p)));
  return out;
}

// The MISSI key-material identifier from the key bits, when the key is one.
bool MissiKeyId(SecCertificate* c, uint8_t out[8]) {
  int tag = SOID_AlgorithmTag(&c->spki.algorithm);
  if (tag < 52 || tag > 55) return false;
  uint32_t n = (c->spki.subjectPublicKey.len + 7) / 8;
  if (n < 10) return false;
  std::memcpy(out, c->spki.subjectPublicKey.data + 2, 8);
  return true;
}

}  // namespace

bool SCERT_MissiIsAuthority(const SecCertificate* c) {
  int tag = SOID_AlgorithmTag(&c->spki.algorithm);
  if (tag != 52 && tag != 53 && tag != 54 && tag != 55) return false;
  const uint8_t* k = c->spki.subjectPublicKey.data;
  uint64_t n = (uint64_t(c->spki.subjectPublicKey.len) + 7) / 8, i = 10;
  for (int run = 0; run < 2; run++) {
    while (i < n && (k[i] & 0x80)) i++;
    if (i >= n) return false;
    if (run == 0) i++;
  }
  uint64_t b = i;  // the byte that ends the second run
  if (b + 2 >= n) return false;
  uint64_t len = (uint64_t(k[b + 1]) << 8) | k[b + 2];
  uint64_t at = b + len + 5;
  return at < n && (k[at] & 0x30) != 0;
}

SecCertificate* SCERT_DecodeDer(const SecDatum* der, int copy, const char* nickname) {
  if (!der || !der->data) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  void* mem = SPOOL_ZAlloc(pool, sizeof(SecCertificate));
  if (!mem) {
    SPOOL_Free(pool);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  auto* c = new (mem) SecCertificate();
  c->pool = pool;
  auto fail = [&]() -> SecCertificate* {
    SPOOL_Free(pool);
    return nullptr;
  };
  if (copy) {
    if (SDATUM_CopyInto(pool, &c->derCert, der) != 0) return SERR_Set(SECERR_NO_MEMORY), fail();
  } else {
    c->derCert = *der;
  }
  if (!DecodeTemplate(c)) return fail();
  if (SEXT_AnyUnprocessedCritical(c->extensions)) return SERR_Set(SECERR_UNKNOWN_CRITICAL_EXTENSION), fail();
  if (SCERT_ComputeKey(pool, &c->derCert, &c->certKey) != 0) return fail();
  if (nickname && !(c->nickname = SPOOL_StrDup(pool, nickname))) return fail();

  // E-mail: the subject's attributes, else the alternative names in order.
  char* mail = SNAME_GetEmail(&c->subject);
  if (!mail) {
    SecExtension* e = nullptr;
    if (const SecOidRow* row = SOID_RowByTag(79)) e = SEXT_Find(c->extensions, &row->oid);
    if (e) {
      SecGeneralName* ring = SEXT_DecodeGeneralNames(pool, &e->value);
      for (SecGeneralName* g = ring; g && !mail;) {
        if (g->kind == SGNAME_DIRECTORY) mail = SNAME_GetEmail(&g->directory);
        else if (g->kind == SGNAME_RFC822) mail = sslder::HeapText(sslder::Str(g->value));
        g = g->next;
        if (g == ring) break;
      }
    }
  }
  if (mail) {
    c->emailAddress = PoolLower(pool, mail);
    SMEM_Free(mail);
    if (!c->emailAddress) return fail();
  }

  // Subject key identifier.
  SecExtension* ski = nullptr;
  if (const SecOidRow* row = SOID_RowByTag(76)) ski = SEXT_Find(c->extensions, &row->oid);
  uint8_t keyId[20];
  if (ski) {
    const uint8_t* p = ski->value.data;
    Tlv t;
    if (!ski->value.data || !sslder::Expect(p, ski->value.data + ski->value.len, 0x04, &t)) return fail();
    SecDatum v = t.Content();
    if (SDATUM_CopyInto(pool, &c->subjectKeyId, &v) != 0) return fail();
  } else if (MissiKeyId(c, keyId)) {
    if (sslder::CopyBytes(pool, &c->subjectKeyId, keyId, 8) != 0) return fail();
  } else {
    if (SCRY_Sha1Buffer(keyId, c->derPublicKey.data, c->derPublicKey.len) != 0) return fail();
    if (sslder::CopyBytes(pool, &c->subjectKeyId, keyId, 20) != 0) return fail();
  }

  // Key usage.
  SecDatum bits = {};
  if (SEXT_DecodeBits(c->extensions, 77, &bits) == 0) {
    c->keyUsage = c->rawKeyUsage = bits.len ? bits.data[0] : 0;
    c->keyUsagePresent = 1;
    SMEM_Free(bits.data);
  } else {
    c->keyUsage = c->rawKeyUsage = 0xFE;
  }
  if (SCERT_HasExportApproval(c)) {
    c->keyUsage |= SKU_EXPORT_APPROVED;
    c->rawKeyUsage |= SKU_EXPORT_APPROVED;
  }

  // Certificate type.
  bits = {};
  if (SEXT_DecodeBits(c->extensions, 61, &bits) == 0) {
    c->certType = bits.len ? bits.data[0] : 0;
    SMEM_Free(bits.data);
    if ((c->certType & SCERT_TYPE_SSL_CLIENT) && c->emailAddress) c->certType |= SCERT_TYPE_SMIME;
    if (c->certType & SCERT_TYPE_SSL_CA) c->certType |= SCERT_TYPE_SMIME_CA;
  } else {
    c->certType = SCERT_TYPE_SSL_CLIENT | SCERT_TYPE_SSL_SERVER | SCERT_TYPE_SMIME;
    SecBasicConstraints bc;
    if ((SCERT_GetBasicConstraints(c, &bc) == 0 && bc.isAuthority) || SCERT_MissiIsAuthority(c))
      c->certType |= SCERT_TYPE_SSL_CA | SCERT_TYPE_SMIME_CA;
  }

  if (char* s = SNAME_ToText(&c->subject)) {
    c->subjectText = SPOOL_StrDup(pool, s);
    SMEM_Free(s);
  }
  if (char* s = SNAME_ToText(&c->issuer)) {
    c->issuerText = SPOOL_StrDup(pool, s);
    SMEM_Free(s);
  }
  // A name that has no text leaves its reason set; decoding still succeeds.
  c->refCount.store(1);
  return c;
}

int SCERT_ComputeKey(ArenaPool* pool, const SecDatum* der, SecDatum* out) {
  if (!der || !der->data) return SERR_Set(SECERR_INVALID_ARGS), -1;
  const uint8_t* p = der->data;
  Tlv outer, tbs, t, serial, issuer;
  if (!sslder::Expect(p, der->data + der->len, 0x30, &outer)) return -1;
  const uint8_t* q = outer.content;
  if (!sslder::Expect(q, outer.content + outer.len, 0x30, &tbs)) return -1;
  const uint8_t* r = tbs.content;
  const uint8_t* re = tbs.content + tbs.len;
  if (sslder::PeekTag(r, re) == 0xA0 && !sslder::Next(r, re, &t)) return -1;
  if (!sslder::Expect(r, re, 0x02, &serial)) return -1;
  if (!sslder::Expect(r, re, 0x30, &t)) return -1;  // signature algorithm
  if (!sslder::Expect(r, re, 0x30, &issuer)) return -1;
  std::string key = sslder::Str(serial.Content()) + sslder::Str(issuer.Whole());
  if (sslder::CopyBytes(pool, out, reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size())) != 0)
    return SERR_Set(SECERR_NO_MEMORY), -1;
  return 0;
}

int SCERT_ExtractSubject(const SecDatum* der, SecDatum* out) {
  if (!der || !der->data) return SERR_Set(SECERR_INVALID_ARGS), -1;
  const uint8_t* p = der->data;
  Tlv outer, tbs, t;
  if (!sslder::Expect(p, der->data + der->len, 0x30, &outer)) return -1;
  const uint8_t* q = outer.content;
  if (!sslder::Expect(q, outer.content + outer.len, 0x30, &tbs)) return -1;
  const uint8_t* r = tbs.content;
  const uint8_t* re = tbs.content + tbs.len;
  if (sslder::PeekTag(r, re) == 0xA0 && !sslder::Next(r, re, &t)) return -1;
  for (uint8_t tag : {uint8_t(0x02), uint8_t(0x30), uint8_t(0x30), uint8_t(0x30)})
    if (!sslder::Expect(r, re, tag, &t)) return -1;
  if (!sslder::Expect(r, re, 0x30, &t)) return -1;
  SecDatum s = t.Whole();
  return SDATUM_CopyInto(nullptr, out, &s) == 0 ? 0 : -1;
}

char* SCERT_GetEmailAddress(SecCertificate* cert) { return cert ? cert->emailAddress : nullptr; }

SecCertificate* SCERT_AddRef(SecCertificate* cert) {
  if (cert) cert->refCount.fetch_add(1);
  return cert;
}

void SCERT_Release(SecCertificate* cert) {
  if (!cert) return;
  certdb::Guard guard(cert->db);
  if (cert->refCount.fetch_sub(1) - 1 > 0 || cert->keep) return;
  if (cert->inTempDb) SCERTDB_RemoveTemp(cert);
  if (cert->token.slot && cert->token.ownsSlotRef) {
    P11W_ReleaseSlot(cert->token.slot);
    cert->token.slot = nullptr;
  }
  if (cert->dbEntry) SCERTDB_FreeEntry(cert->dbEntry);
  ArenaPool* pool = cert->pool;
  cert->~SecCertificate();
  SPOOL_Free(pool);
}

void SCERTDB_SetDefault(SecCertDB* db) { gDefaultDb.store(db); }
SecCertDB* SCERTDB_GetDefault() { return gDefaultDb.load(); }

SecCertificate* SCERTDB_ImportTempCert(SecCertDB* db, const SecDatum* der, const char* nickname, int permanent,
                                       int copy) {
  if (!db || !db->temp) return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  certdb::Guard guard(db);
  if (!permanent) {
    ArenaPool* scratch = SPOOL_New(SPOOL_CHUNK_MEDIUM);
    if (!scratch) return nullptr;
    SecDatum key = {};
    SecCertificate* hit = nullptr;
    if (SCERT_ComputeKey(scratch, der, &key) == 0) hit = SCERTDB_LookupByKey(db, &key);
    SPOOL_Free(scratch);
    if (hit) return hit;
    nickname = nullptr;
  }
  SecCertificate* c = SCERT_DecodeDer(der, copy, nickname);
  if (!c) return nullptr;
  c->db = db;
  if (permanent) {
    c->subjectList = SCERTDB_GetSubjectList(db, &c->derSubject, 0);
  } else if (SCERTDB_AddToSubjectList(c) != 0) {
    SERR_Set(SECERR_BAD_DATABASE);
    c->db = nullptr;
    SCERT_Release(c);
    return nullptr;
  }
  SecCertificate* self = c;
  if (certdb::TempPut(db, certdb::Key(SCERTDB_CERT_RECORD, c->certKey), &self, sizeof self) != 0) {
    SERR_Set(SECERR_BAD_DATABASE);
    if (!permanent) SCERTDB_RemoveFromSubjectList(c);
    c->db = nullptr;
    SCERT_Release(c);
    return nullptr;
  }
  c->inTempDb = 1;
  if (c->nickname && SCERTDB_BindTempNickname(db, c->nickname, &c->derSubject) != 0) {
    SCERT_Release(c);
    return nullptr;
  }
  c->permanent = permanent ? 1 : 0;
  return c;
}

SecCertificate* SCERTDB_NewFromEntry(SecCertDB* db, SecCertDBEntry* entry) {
  SecCertificate* c = SCERTDB_ImportTempCert(db, &entry->derCert, entry->nickname, 1, 1);
  if (!c) return nullptr;
  c->dbEntry = entry;
  c->trust = &entry->trust;
  return c;
}

int SCERTDB_RemoveTemp(SecCertificate* cert) {
  if (!cert || !cert->inTempDb) return 0;
  certdb::Guard guard(cert->db);
  int rc = 0;
  if (cert->token.slot && cert->token.ownsSlotRef) P11W_ReleaseSlot(cert->token.slot);
  cert->token = {};
  if (SCERTDB_RemoveFromSubjectList(cert) != 0) rc = -1;
  if (certdb::TempDel(cert->db, certdb::Key(SCERTDB_CERT_RECORD, cert->certKey)) != 0) rc = -1;
  cert->inTempDb = 0;
  return rc;
}

void SCERT_FreeArray(SecCertificate** certs, int count) {
  if (!certs) return;
  for (int i = 0; i < count; i++) SCERT_Release(certs[i]);
  SMEM_Free(certs);
}

SecCertificate* SCERT_FromBase64(const char* text) {
  SecDatum der = {};
  if (!text || SDATUM_FromBase64(&der, text) != 0) return nullptr;
  SecCertificate* c = SCERT_DecodeDer(&der, 1, nullptr);
  SDATUM_Release(&der, 0);
  return c;
}

// ---- packages ----
namespace {

const uint8_t kSignedDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02};
const uint8_t kCertSequenceOid[] = {0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x42, 0x02, 0x05};

// The outer SEQUENCE test of a package: its content start and end.
bool OuterSequence(const uint8_t* b, uint32_t n, const uint8_t** content, const uint8_t** end) {
  if (n < 2 || (b[0] & 0x1f) != 0x10) return false;
  if (b[1] == 0x80) {
    *content = b + 2;
    *end = b + n;
    return true;
  }
  uint64_t len = 0, hdr = 2;
  if (b[1] < 0x80) {
    len = b[1];
  } else {
    unsigned k = b[1] & 0x7f;
    if (k < 1 || k > 4 || n < 2 + k) return false;
    for (unsigned i = 0; i < k; i++) len = (len << 8) | b[2 + i];
    hdr += k;
  }
  if (hdr + len != n) return false;
  *content = b + hdr;
  *end = b + n;
  return true;
}

enum class Inner { kWrapped, kCert, kSignedData, kSequence, kOtherKnown, kUnknown, kBad };

Inner Classify(const uint8_t* c, const uint8_t* e, Tlv* first) {
  const uint8_t* p = c;
  // An inner element that does not parse is no identifier: a certificate.
  if (!sslder::Next(p, e, first)) {
    *first = {};
    first->start = c;
    return Inner::kCert;
  }
  if (first->tag == 0x04 && first->len == 11 && std::memcmp(first->content, "certificate", 11) == 0)
    return Inner::kWrapped;
  if (first->tag != 0x06) return Inner::kCert;
  SecDatum oid = first->Content();
  if (oid.len == sizeof kSignedDataOid && std::memcmp(oid.data, kSignedDataOid, oid.len) == 0)
    return Inner::kSignedData;
  if (oid.len == sizeof kCertSequenceOid && std::memcmp(oid.data, kCertSequenceOid, oid.len) == 0)
    return Inner::kSequence;
  return SOID_FindByItem(&oid) ? Inner::kOtherKnown : Inner::kUnknown;
}

// The certificates of a content info's [0] content: a SignedData's
// [0] IMPLICIT certificate set, or a SEQUENCE OF certificate.
bool ContentCerts(const uint8_t* p, const uint8_t* e, bool signedData, std::vector<SecDatum>* out) {
  Tlv wrap, body, t;
  if (!sslder::Expect(p, e, 0xA0, &wrap)) return false;
  const uint8_t* q = wrap.content;
  if (!sslder::Expect(q, wrap.content + wrap.len, 0x30, &body)) return false;
  const uint8_t* r = body.content;
  const uint8_t* re = body.content + body.len;
  if (signedData) {
    if (!sslder::Expect(r, re, 0x02, &t) || !sslder::Expect(r, re, 0x31, &t) || !sslder::Expect(r, re, 0x30, &t))
      return false;
    if (sslder::PeekTag(r, re) != 0xA0) return true;
    sslder::Next(r, re, &t);
    r = t.content;
    re = t.content + t.len;
  }
  while (r < re) {
    if (!sslder::Next(r, re, &t)) return false;
    out->push_back(t.Whole());
  }
  return true;
}

int WalkDer(const uint8_t* b, uint32_t n, SecPackageCallback fn, void* arg, bool* handled) {
  const uint8_t *c, *e;
  *handled = false;
  if (!OuterSequence(b, n, &c, &e)) return 0;
  Tlv first;
  switch (Classify(c, e, &first)) {
    case Inner::kWrapped: {
      *handled = true;
      const uint8_t* p = first.start + 13;
      if (p > e) return SERR_Set(SECERR_BAD_DER), -1;
      SecDatum d = {0, const_cast<uint8_t*>(p), uint32_t(e - p)};
      return fn(arg, &d, 1);
    }
    case Inner::kCert: {
      *handled = true;
      SecDatum d = {0, const_cast<uint8_t*>(b), n};
      return fn(arg, &d, 1);
    }
    case Inner::kSignedData:
    case Inner::kSequence: {
      *handled = true;
      std::vector<SecDatum> certs;
      bool sd = Classify(c, e, &first) == Inner::kSignedData;
      if (!ContentCerts(first.start + first.total, e, sd, &certs)) return -1;
      if (certs.empty()) return sd ? 0 : fn(arg, nullptr, 0);
      return fn(arg, certs.data(), int(certs.size()));
    }
    case Inner::kOtherKnown: return 0;
    case Inner::kUnknown:
    case Inner::kBad: *handled = true; return -1;
  }
  return -1;
}

bool StartsNoCase(const uint8_t* p, const char* marker) {
  for (size_t i = 0; marker[i]; i++)
    if (std::tolower(p[i]) != std::tolower(static_cast<unsigned char>(marker[i]))) return false;
  return true;
}

// Skips to after the next line feed and any further ones.
void NextLine(const uint8_t*& p, uint64_t& left) {
  while (left && *p != '\n') p++, left--;
  while (left && *p == '\n') p++, left--;
}

int Walk(const uint8_t* b, uint32_t n, SecPackageCallback fn, void* arg, bool pemAllowed) {
  bool handled;
  int rc = WalkDer(b, n, fn, arg, &handled);
  if (handled) return rc;
  // Decoded PEM is walked once more as DER only: PEM inside PEM fails.
  if (!pemAllowed) return SERR_Set(SECERR_BAD_DER), -1;
  const char* kBegin = "-----BEGIN CERTIFICATE-----";
  const char* kEnd = "-----END CERTIFICATE-----";
  const uint8_t* p = b;
  uint64_t left = n;
  const uint8_t* body = nullptr;
  while (left > 28) {
    if (StartsNoCase(p, kBegin)) {
      body = p + 28;
      p += 28;
      left -= 28;
      break;
    }
    NextLine(p, left);
  }
  if (!body) return -1;
  const uint8_t* endMark = nullptr;
  // The marker line end may be CR LF: start at the body's first line.
  while (left > 26) {
    if (StartsNoCase(p, kEnd)) {
      endMark = p;
      break;
    }
    NextLine(p, left);
  }
  if (!endMark) return -1;
  std::string text(reinterpret_cast<const char*>(body), size_t(endMark - body));
  uint32_t len = 0;
  uint8_t* der = SB64_Decode(text.c_str(), &len);
  if (!der) return -1;
  rc = Walk(der, len, fn, arg, false);
  SMEM_Free(der);
  return rc;
}

struct FirstCopy {
  ArenaPool* pool;
  SecDatum der;
};
int CopyFirst(void* arg, SecDatum* certs, int count) {
  auto* f = static_cast<FirstCopy*>(arg);
  if (count < 1) return -1;
  return SDATUM_CopyInto(f->pool, &f->der, &certs[0]);
}

}  // namespace

int SCERT_WalkPackage(const uint8_t* bytes, uint32_t length, SecPackageCallback fn, void* arg) {
  if (!bytes || !fn) return SERR_Set(SECERR_INVALID_ARGS), -1;
  return Walk(bytes, length, fn, arg, true);
}

int SCERT_PackageKind(const SecDatum* item, SecDatum* out) {
  const uint8_t *c, *e;
  if (!item || !item->data || !OuterSequence(item->data, item->len, &c, &e)) return SCERT_PACKAGE_UNKNOWN;
  Tlv first;
  switch (Classify(c, e, &first)) {
    case Inner::kWrapped:
      if (first.start + 13 > e) return SCERT_PACKAGE_UNKNOWN;
      if (out) *out = {0, const_cast<uint8_t*>(first.start + 13), uint32_t(e - (first.start + 13))};
      return SCERT_PACKAGE_WRAPPED;
    case Inner::kCert:
      if (out) *out = *item;
      return SCERT_PACKAGE_CERT;
    case Inner::kSignedData:
      if (out) *out = *item;
      return SCERT_PACKAGE_PKCS7;
    case Inner::kSequence:
      if (out) *out = *item;
      return SCERT_PACKAGE_SEQUENCE;
    default: return SCERT_PACKAGE_UNKNOWN;
  }
}

SecCertificate* SCERT_FromPackage(const uint8_t* bytes, uint32_t length) {
  FirstCopy f = {SPOOL_New(SPOOL_CHUNK), {}};
  if (!f.pool) return nullptr;
  SecCertificate* c = nullptr;
  if (SCERT_WalkPackage(bytes, length, CopyFirst, &f) == 0 && f.der.data) c = SCERT_DecodeDer(&f.der, 1, nullptr);
  SPOOL_Free(f.pool);
  return c;
}
