// Revocation lists: X.509 CRLs (one per issuer) and the one MISSI
// compromised-key list, their decoding and format checks, storage in the
// certificate database, the in-memory cache, replacement by newer lists and
// the certificate check of verification.
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/certdbint.h"
#include "security/ssl/derutil.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"

using certdb::Guard;
using sslder::Tlv;

namespace {

constexpr int64_t kClockSlack = 86400;

// Parameters are optional, but nothing may follow them. The OID is kept as bare content, while the
// parameters keep their tag and length. p moves past the sequence, so the caller goes on from
// there.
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
    if (!sslder::Next(q, qe, &params) || q != qe) return SERR_Set(SECERR_BAD_DER), false;
    out->parameters = params.Whole();
  }
  return true;
}

// Builds an array of pointers ended by null, so an empty sequence gives an array and not a null
// pointer. The critical field is optional and stays empty when absent, which Critical reads as
// false.
bool Extensions(ArenaPool* pool, const uint8_t* p, const uint8_t* e, SecExtension*** out) {
  std::vector<SecExtension*> list;
  while (p < e) {
    Tlv ext, oid, t;
    if (!sslder::Expect(p, e, 0x30, &ext)) return false;
    const uint8_t* q = ext.content;
    const uint8_t* qe = ext.content + ext.len;
    auto* x = static_cast<SecExtension*>(SPOOL_ZAlloc(pool, sizeof(SecExtension)));
    if (!x || !sslder::Expect(q, qe, 0x06, &oid)) return false;
    x->id = oid.Content();
    if (sslder::PeekTag(q, qe) == 0x01) {
      sslder::Next(q, qe, &t);
      x->critical = t.Content();
    }
    if (!sslder::Expect(q, qe, 0x04, &t) || q != qe) return SERR_Set(SECERR_BAD_DER), false;
    x->value = t.Content();
    list.push_back(x);
  }
  auto** arr = static_cast<SecExtension**>(SPOOL_Alloc(pool, (list.size() + 1) * sizeof(void*)));
  if (!arr) return false;
  for (size_t i = 0; i < list.size(); i++) arr[i] = list[i];
  arr[list.size()] = nullptr;
  *out = arr;
  return true;
}

bool Critical(const SecExtension* x) { return x->critical.len && x->critical.data[0] == 0xFF; }

bool Processed(const SecExtension* x) {
  const SecOidRow* row = SOID_FindByItem(&x->id);
  return row && row->extension == SOID_EXT_SUPPORTED;
}

// Reads the fields in their fixed order from signedDer, which SCRL_Decode must have set. A CKL
// differs from a CRL: it has no version, must have a nextUpdate, names its entries by octet string
// (0x04) instead of integer (0x02) and takes no extensions. Both dates must be UTCTime (0x17);
// another time type is refused.
bool Body(SecRevocationList* l, int type) {
  SecCrlBody& b = l->crl;
  const uint8_t* p = l->signedDer.data;
  Tlv tbs, t;
  if (!sslder::Expect(p, l->signedDer.data + l->signedDer.len, 0x30, &tbs)) return false;
  const uint8_t* q = tbs.content;
  const uint8_t* qe = tbs.content + tbs.len;
  if (type == SCRL_CRL && sslder::PeekTag(q, qe) == 0x02) {
    sslder::Next(q, qe, &t);
    b.version = t.Content();
  }
  if (!AlgId(q, qe, &b.signatureAlgorithm) || !sslder::Expect(q, qe, 0x30, &t)) return false;
  b.derIssuer = t.Whole();
  if (SNAME_Decode(l->pool, &b.issuer, &b.derIssuer) != 0) return false;
  if (!sslder::Expect(q, qe, 0x17, &t)) return false;
  b.thisUpdate = t.Content();
  if (sslder::PeekTag(q, qe) == 0x17) {
    sslder::Next(q, qe, &t);
    b.nextUpdate = t.Content();
  } else if (type == SCRL_CKL) {
    return SERR_Set(SECERR_BAD_DER), false;
  }
  std::vector<SecCrlEntry*> entries;
  // The list of entries may be missing, as in a CRL that revokes nothing; entries then becomes an
  // array holding just its null end.
  if (sslder::PeekTag(q, qe) == 0x30) {
    Tlv list;
    sslder::Next(q, qe, &list);
    for (const uint8_t* r = list.content; r < list.content + list.len;) {
      Tlv entry, id, date;
      if (!sslder::Expect(r, list.content + list.len, 0x30, &entry)) return false;
      const uint8_t* s = entry.content;
      const uint8_t* se = entry.content + entry.len;
      auto* ce = static_cast<SecCrlEntry*>(SPOOL_ZAlloc(l->pool, sizeof(SecCrlEntry)));
      if (!ce || !sslder::Expect(s, se, type == SCRL_CRL ? 0x02 : 0x04, &id) || !sslder::Expect(s, se, 0x17, &date))
        return false;
      ce->serialNumber = id.Content();
      ce->revocationDate = date.Content();
      if (type == SCRL_CRL && s < se) {
        Tlv exts;
        if (!sslder::Expect(s, se, 0x30, &exts) ||
            !Extensions(l->pool, exts.content, exts.content + exts.len, &ce->extensions))
          return false;
      }
      if (s != se) return SERR_Set(SECERR_BAD_DER), false;
      entries.push_back(ce);
    }
  }
  if (type == SCRL_CRL && sslder::PeekTag(q, qe) == 0xA0) {
    Tlv wrap, seq;
    sslder::Next(q, qe, &wrap);
    const uint8_t* w = wrap.content;
    if (!sslder::Expect(w, wrap.content + wrap.len, 0x30, &seq) ||
        !Extensions(l->pool, seq.content, seq.content + seq.len, &b.extensions))
      return false;
  }
  if (q != qe) return SERR_Set(SECERR_BAD_DER), false;
  b.entries = static_cast<SecCrlEntry**>(SPOOL_Alloc(l->pool, (entries.size() + 1) * sizeof(void*)));
  if (!b.entries) return false;
  for (size_t i = 0; i < entries.size(); i++) b.entries[i] = entries[i];
  b.entries[entries.size()] = nullptr;
  return true;
}

// An absent version counts as 0. A critical extension, on the list or on an entry, needs version 1
// and must be one that Processed knows, because a list with an unknown critical extension must not
// be used. Version 1 without any critical extension is refused as well. Some failures set no
// error; SCRL_Decode puts in SECERR_BAD_DER when none is set.
bool FormatCheck(const SecRevocationList* l) {
  const SecCrlBody& b = l->crl;
  uint32_t v = b.version.len ? SDER_GetUnsignedInt(&b.version) : 0;
  if (v > 1 || b.version.len > 4) return SERR_Set(SECERR_BAD_DER), false;
  bool seen = false;
  for (SecExtension** x = b.extensions; x && *x; x++) {
    if (!Critical(*x)) continue;
    if (v == 0) return false;
    if (!Processed(*x)) return SERR_Set(SECERR_UNKNOWN_CRITICAL_EXTENSION), false;
    seen = true;
  }
  for (SecCrlEntry** e = b.entries; e && *e; e++)
    for (SecExtension** x = (*e)->extensions; x && *x; x++) {
      if (!Critical(*x)) continue;
      if (!seen) {
        seen = true;
        if (v == 0) return false;
      }
      if (!Processed(*x)) return SERR_Set(SECERR_UNKNOWN_CRITICAL_EXTENSION), false;
    }
  if (v == 1 && !seen) return SERR_Set(SECERR_BAD_DER), false;
  return true;
}

// CRLs are kept by issuer, but the CKL has one fixed key, so the cache holds at most one of them
// and its issuer has to be compared separately, as SCRL_StoreIfNewer does.
std::string CacheKey(int type, const SecDatum& issuer) {
  return type == SCRL_CRL ? certdb::Key(SCERTDB_CRL_RECORD, issuer) : std::string(1, char(SCERTDB_KRL_RECORD));
}

SecDatum RecordKey(int type, const SecDatum& issuer) { return type == SCRL_CRL ? issuer : SecDatum{}; }

int Code(int type, int crl, int ckl) { return SERR_Set(type == SCRL_CRL ? crl : ckl); }

}  // namespace

// With a null pool the list gets a pool of its own, which is freed on failure; a pool passed in is
// left alone then. On success the list lives in that pool and SCRL_Release frees it with the list,
// so a passed pool is handed over too.
SecRevocationList* SCRL_Decode(ArenaPool* pool, const SecDatum* der, int type) {
  if (!der || !der->data || (type != SCRL_CRL && type != SCRL_CKL)) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  bool own = !pool;
  if (own && !(pool = SPOOL_New(SPOOL_CHUNK))) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  void* mem = SPOOL_ZAlloc(pool, sizeof(SecRevocationList));
  auto* l = mem ? new (mem) SecRevocationList() : nullptr;
  bool ok = l != nullptr;
  if (ok) {
    l->pool = pool;
    l->crl.pool = pool;
    l->type = type;
    l->refCount.store(1);
    const uint8_t* p = der->data;
    Tlv outer, tbs, sig;
    ok = sslder::Expect(p, der->data + der->len, 0x30, &outer) && p == der->data + der->len;
    const uint8_t* q = outer.content;
    const uint8_t* qe = outer.content + outer.len;
    ok = ok && sslder::Expect(q, qe, 0x30, &tbs) && AlgId(q, qe, &l->signatureAlgorithm) &&
         sslder::Expect(q, qe, 0x03, &sig) && q == qe && sig.len >= 1 && sig.content[0] <= 7;
    if (ok) {
      // The signature covers the inner sequence with its tag and length, hence Whole. The first
      // content byte of a bit string counts the unused bits at its end, so 129 content bytes
      // starting with 0 give a signature of 128 * 8 = 1024 bits.
      l->signedDer = tbs.Whole();
      l->signature = {0, sig.len > 1 ? const_cast<uint8_t*>(sig.content + 1) : nullptr,
                      (sig.len - 1) * 8 - sig.content[0]};
      ok = Body(l, type) && (type != SCRL_CRL || FormatCheck(l));
    }
  }
  if (!ok) {
    if (SERR_Get() == 0) SERR_Set(SECERR_BAD_DER);
    if (own) SPOOL_Free(pool);
    return nullptr;
  }
  return l;
}

// 0 means usable, 1 expired or undecodable, 2 not yet valid. A list without nextUpdate does not
// expire, and a time equal to nextUpdate is still in range.
int SCRL_CheckDates(const SecRevocationList* l, int64_t time) {
  int64_t thisUpdate, nextUpdate;
  if (SDER_DecodeUTCTime(&thisUpdate, &l->crl.thisUpdate) != 0) return 1;
  if (time < thisUpdate - kClockSlack) return 2;
  if (!l->crl.nextUpdate.len) return 0;
  if (SDER_DecodeUTCTime(&nextUpdate, &l->crl.nextUpdate) != 0) return 1;
  return time > nextUpdate ? 1 : 0;
}

// Equal dates are not newer, so importing the same list twice is refused as old. If the date of l
// cannot be read, l is not newer; if just the other date cannot be read, it is.
bool SCRL_IsNewer(const SecRevocationList* l, const SecRevocationList* other) {
  int64_t a, b;
  if (SDER_DecodeUTCTime(&a, &l->crl.thisUpdate) != 0) return false;
  return SDER_DecodeUTCTime(&b, &other->crl.thisUpdate) != 0 || b < a;
}

int SCRL_ExtractIssuer(ArenaPool* pool, const SecDatum* der, SecDatum* out) {
  const uint8_t* p = der ? der->data : nullptr;
  Tlv outer, tbs, t;
  if (!p || !sslder::Expect(p, der->data + der->len, 0x30, &outer)) return -1;
  const uint8_t* q = outer.content;
  if (!sslder::Expect(q, outer.content + outer.len, 0x30, &tbs)) return -1;
  const uint8_t* r = tbs.content;
  const uint8_t* re = tbs.content + tbs.len;
  if (sslder::PeekTag(r, re) == 0x02 && !sslder::Next(r, re, &t)) return -1;
  if (!sslder::Expect(r, re, 0x30, &t) || !sslder::Expect(r, re, 0x30, &t)) return -1;
  SecDatum issuer = t.Whole();
  return SDATUM_CopyInto(pool, out, &issuer);
}

// On success the new list takes over entry and frees it at its end; on failure the entry still
// belongs to the caller. The cached flag keeps the list in memory after its last reference is
// released, until SCRL_Uncache clears it. The caller holds the first reference.
SecRevocationList* SCRL_Cache(SecCertDB* db, SecCertDBEntry* entry) {
  int type = entry->type == SCERTDB_CRL_RECORD ? SCRL_CRL : SCRL_CKL;
  SecRevocationList* l = SCRL_Decode(nullptr, &entry->derCrl, type);
  if (!l) return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  l->dbEntry = entry;
  l->db = db;
  if (entry->url && !(l->url = SPOOL_StrDup(l->pool, entry->url))) {
    SPOOL_Free(l->pool);
    return nullptr;
  }
  if (certdb::TempPutPointer(db, CacheKey(type, l->crl.derIssuer), l) != 0) {
    l->dbEntry = nullptr;
    SPOOL_Free(l->pool);
    return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  }
  l->inTempDb = 1;
  l->cached = 1;
  return l;
}

// Looks in the memory cache, then in the permanent database, and caches what it reads there. The
// guard is held throughout, so that lookup and caching act as one step. A list that is not stored
// is no error: the previous error code is put back. The caller releases the result.
SecRevocationList* SCRL_Find(SecCertDB* db, const SecDatum* issuer, int type) {
  if (!db) return nullptr;
  type = type == SCRL_CRL ? SCRL_CRL : SCRL_CKL;
  Guard g(db);
  void* p = nullptr;
  int rc = certdb::TempGet(db, CacheKey(type, issuer ? *issuer : SecDatum{}), &p);
  if (rc < 0) return nullptr;
  if (rc == 1) {
    auto* l = static_cast<SecRevocationList*>(p);
    l->refCount.fetch_add(1);
    return l;
  }
  SecCertDBEntry* e = SCERTDB_NewEntry(type == SCRL_CRL ? SCERTDB_CRL_RECORD : SCERTDB_KRL_RECORD);
  if (!e) return nullptr;
  SecDatum key = RecordKey(type, issuer ? *issuer : SecDatum{});
  std::string v;
  int32_t keep = SERR_Get();
  if (certdb::PermGet(db, certdb::Key(e->type, key), &v) != 1 || SCERTDB_ReadEntry(db, e, &key) != 0) {
    SERR_Set(keep);
    SCERTDB_FreeEntry(e);
    return nullptr;
  }
  SecRevocationList* l = SCRL_Cache(db, e);
  if (!l) SCERTDB_FreeEntry(e);
  return l;
}

SecRevocationList* SCRL_FindForDer(SecCertDB* db, const SecDatum* der, int type) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_SMALL);
  if (!pool) return nullptr;
  SecDatum issuer = {};
  SecRevocationList* l = SCRL_ExtractIssuer(pool, der, &issuer) == 0 ? SCRL_Find(db, &issuer, type) : nullptr;
  SPOOL_Free(pool);
  return l;
}

// fetch_sub gives the count before the subtraction, so a count of 2 leaves one holder and returns.
// A cached list is kept even at 0 and can be found again.
void SCRL_Release(SecRevocationList* l) {
  if (!l) return;
  Guard g(l->db);
  if (l->refCount.fetch_sub(1) - 1 > 0 || l->cached) return;
  if (l->inTempDb) SCRL_Uncache(l);
  if (l->dbEntry) SCERTDB_FreeEntry(l->dbEntry);
  // The list object lies in its own pool, so the pointer is saved first and the destructor runs
  // before the memory goes.
  ArenaPool* pool = l->pool;
  l->~SecRevocationList();
  SPOOL_Free(pool);
}

// Takes the list out of the cache without freeing it. That is left to the SCRL_Release that brings
// its count to 0, so the caller must hold a reference.
int SCRL_Uncache(SecRevocationList* l) {
  if (!l || !l->inTempDb) return 0;
  int rc = certdb::TempDel(l->db, CacheKey(l->type, l->crl.derIssuer));
  l->inTempDb = 0;
  l->cached = 0;
  return rc;
}

int SCRL_Delete(SecRevocationList* l) {
  if (!l || !l->db) return -1;
  SecDatum key = RecordKey(l->type, l->crl.derIssuer);
  int rc = SCERTDB_DeleteEntry(l->db, l->type == SCRL_CRL ? SCERTDB_CRL_RECORD : SCERTDB_KRL_RECORD, &key);
  if (SCRL_Uncache(l) != 0) rc = -1;
  return rc;
}

// l is only read and stays the caller's; the result is a fresh list decoded from the stored copy
// of der. Dates are judged before the stored list is fetched, so an expired list cannot displace a
// current one.
SecRevocationList* SCRL_StoreIfNewer(SecCertDB* db, const char* url, SecRevocationList* l, const SecDatum* der,
                                     int type) {
  int dates = SCRL_CheckDates(l, SCERT_Now());
  if (dates == 1) return Code(type, SECERR_CRL_EXPIRED, SECERR_KRL_EXPIRED), nullptr;
  if (dates == 2) return Code(type, SECERR_CRL_NOT_YET_VALID, SECERR_KRL_NOT_YET_VALID), nullptr;
  Guard g(db);
  SecRevocationList* stored = SCRL_Find(db, &l->crl.derIssuer, type);
  std::string keepUrl = url ? url : "";
  bool haveUrl = url != nullptr;
  if (stored) {
    if (!SCRL_IsNewer(l, stored)) {
      SCRL_Release(stored);
      return Code(type, SECERR_OLD_CRL, SECERR_OLD_KRL), nullptr;
    }
    // CKLs share one record, so a newer one from another issuer would overwrite this one; it is
    // refused instead.
    if (type == SCRL_CKL && !sslder::Same(stored->crl.derIssuer, l->crl.derIssuer)) {
      SCRL_Release(stored);
      return SERR_Set(SECERR_CKL_CONFLICT), nullptr;
    }
    // A stored URL wins over the one given. It is copied into a string because deleting and
    // releasing the stored list can free the original.
    if (stored->url) {
      keepUrl = stored->url;
      haveUrl = true;
    }
    SCRL_Delete(stored);
    SCRL_Release(stored);
  }
  SecCertDBEntry* e = SCERTDB_NewEntry(type == SCRL_CRL ? SCERTDB_CRL_RECORD : SCERTDB_KRL_RECORD);
  if (!e) return nullptr;
  SecDatum key = RecordKey(type, l->crl.derIssuer);
  std::string keyBytes = sslder::Str(key);
  key = {0, reinterpret_cast<uint8_t*>(keyBytes.data()), uint32_t(keyBytes.size())};
  bool ok = SDATUM_CopyInto(e->pool, &e->derCrl, der) == 0 &&
            (!haveUrl || (e->url = SPOOL_StrDup(e->pool, keepUrl.c_str())) != nullptr);
  if (!ok || SCERTDB_WriteEntry(db, e, &key) != 0) {
    SCERTDB_FreeEntry(e);
    return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  }
  SecRevocationList* cached = SCRL_Cache(db, e);
  if (!cached) SCERTDB_FreeEntry(e);
  return cached;
}

SecRevocationList* SCRL_Import(SecCertDB* db, const char* url, const SecDatum* der, int type) {
  SecRevocationList* l = SCRL_Decode(nullptr, der, type);
  if (!l) return Code(type, SECERR_CRL_INVALID, SECERR_KRL_INVALID), nullptr;
  SecRevocationList* stored = SCRL_StoreIfNewer(db, url, l, der, type);
  SCRL_Release(l);
  return stored;
}

// The signer is found by the list's issuer name, and a critical key usage extension on it must
// allow CRL signing. Failure of that test or of the signature is reported as a bad signature.
SecRevocationList* SCRL_ImportVerified(SecCertDB* db, const SecDatum* der, const char* url, int type, void* wincx) {
  SecRevocationList* l = SCRL_Decode(nullptr, der, type);
  if (!l) return Code(type, SECERR_CRL_INVALID, SECERR_KRL_INVALID), nullptr;
  SecCertificate* issuer = SCERTDB_LookupBySubject(db, &l->crl.derIssuer);
  SecRevocationList* stored = nullptr;
  if (!issuer) {
    SERR_Set(SECERR_UNKNOWN_ISSUER);
  } else if (SCERT_CheckCriticalKeyUsage(issuer, SKU_CRL_SIGN) != 0 ||
             SCERT_VerifySignedData(&l->signedDer, &l->signatureAlgorithm, &l->signature, issuer, SCERT_Now(), wincx) !=
                 0) {
    Code(type, SECERR_CRL_BAD_SIGNATURE, SECERR_KRL_BAD_SIGNATURE);
  } else {
    stored = SCRL_StoreIfNewer(db, url, l, der, type);
  }
  SCERT_Release(issuer);
  SCRL_Release(l);
  return stored;
}

int SCRL_SetUrl(SecRevocationList* l, const char* url) {
  if (!l || !l->dbEntry || !l->db) return -1;
  SecDatum key = RecordKey(l->type, l->crl.derIssuer);
  int32_t keep = SERR_Get();
  // The result of the delete is ignored and its error undone, so the return value tells only of
  // the write. The URL is kept twice, since the entry and the list have separate pools.
  SCERTDB_DeleteEntry(l->db, l->dbEntry->type, &key);
  SERR_Set(keep);
  l->dbEntry->url = url ? SPOOL_StrDup(l->dbEntry->pool, url) : nullptr;
  l->url = url ? SPOOL_StrDup(l->pool, url) : nullptr;
  return SCERTDB_WriteEntry(l->db, l->dbEntry, &key);
}

namespace {
struct ListArg {
  SecCertDB* db;
  SecCrlListing* out;
  int type;
};
// A record that cannot be read or decoded is left out and does not fail the listing. The node
// keeps the reference from SCRL_Find, and nodes are added at the tail, which keeps the order of
// the records.
int AddListed(const SecDatum* key, const SecDatum*, void* argp) {
  auto* a = static_cast<ListArg*>(argp);
  SecRevocationList* l = SCRL_Find(a->db, key, a->type);
  if (!l) return 0;
  auto* n = static_cast<SecCrlListNode*>(SPOOL_ZAlloc(a->out->pool, sizeof(SecCrlListNode)));
  if (!n) {
    SCRL_Release(l);
    return -1;
  }
  n->type = a->type;
  n->url = l->url ? SPOOL_StrDup(a->out->pool, l->url) : nullptr;
  n->list = l;
  SecCrlListNode** tail = &a->out->first;
  while (*tail) tail = &(*tail)->next;
  *tail = n;
  return 0;
}
}  // namespace

// which is 0 for the CKL, 1 for CRLs and -1 for both, with the CKL first. On failure out is not
// written and the partial listing is freed with its references.
int SCRL_ListAll(SecCertDB* db, SecCrlListing** out, int which) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* listing = pool ? static_cast<SecCrlListing*>(SPOOL_ZAlloc(pool, sizeof(SecCrlListing))) : nullptr;
  if (!listing) {
    if (pool) SPOOL_Free(pool);
    return -1;
  }
  listing->pool = pool;
  int rc = 0;
  if (which == 0 || which == -1) {
    ListArg a = {db, listing, SCRL_CKL};
    if (SCERTDB_ForEachRecord(db, SCERTDB_KRL_RECORD, AddListed, &a) < 0) rc = -1;
  }
  if (which == 1 || which == -1) {
    ListArg a = {db, listing, SCRL_CRL};
    if (SCERTDB_ForEachRecord(db, SCERTDB_CRL_RECORD, AddListed, &a) < 0) rc = -1;
  }
  if (rc != 0) {
    SCRL_FreeListing(listing);
    return -1;
  }
  *out = listing;
  return 0;
}

void SCRL_FreeListing(SecCrlListing* listing) {
  if (!listing) return;
  // The nodes live in the pool, so the lists are released before it is freed.
  for (SecCrlListNode* n = listing->first; n; n = n->next) SCRL_Release(n->list);
  SPOOL_Free(listing->pool);
}

// Returns 0 when nothing speaks against cert, -1 when it is revoked and -2 when the list has a bad
// signature or bad dates. An issuer without a stored list gives 0.
int SCRL_CheckCert(SecCertDB* db, SecCertificate* cert, SecCertificate* issuer, int64_t time, void* wincx) {
  int32_t keep = SERR_Get();
  SecRevocationList* l = SCRL_Find(db, &issuer->derSubject, SCRL_CRL);
  if (!l) {
    SERR_Set(keep);
    return 0;
  }
  int rc = 0;
  bool verified =
      SCERT_VerifySignedData(&l->signedDer, &l->signatureAlgorithm, &l->signature, issuer, time, wincx) == 0;
  if (!verified) {
    SERR_Set(SECERR_CRL_BAD_SIGNATURE);
    rc = -2;
  }
  int dates = SCRL_CheckDates(l, time);
  if (dates) {
    SERR_Set(dates == 1 ? SECERR_CRL_EXPIRED : SECERR_CRL_NOT_YET_VALID);
    rc = -2;
  }
  // Entries of a list whose signature fails are not read, so such a list cannot revoke anything.
  // An out-of-date list is still read, and a match turns -2 into -1.
  if (verified)
    for (SecCrlEntry** e = l->crl.entries; e && *e; e++)
      if (sslder::Same((*e)->serialNumber, cert->serialNumber)) {
        SERR_Set(SECERR_REVOKED_CERTIFICATE);
        rc = -1;
        break;
      }
  SCRL_Release(l);
  return rc;
}

// Unlike in SCRL_CheckCert, a missing list is a failure here, as are bad dates and a bad
// signature: a key passes only against a current, signed CKL.
int SCRL_CheckKey(SecCertDB* db, SecPublicKey* key, int64_t time, void* wincx) {
  if (!key || key->keyType != SKEY_KEA_KEY) return SERR_Set(SECERR_INVALID_KEY), -1;
  int32_t keep = SERR_Get();
  SecRevocationList* l = SCRL_Find(db, nullptr, SCRL_CKL);
  if (!l) {
    SERR_Set(keep);
    return SERR_Set(SECERR_NO_KRL), -1;
  }
  int rc = 0;
  SecCertificate* signer = SCERTDB_LookupBySubject(db, &l->crl.derIssuer);
  if (!signer ||
      SCERT_VerifySignedData(&l->signedDer, &l->signatureAlgorithm, &l->signature, signer, time, wincx) != 0) {
    SERR_Set(SECERR_KRL_BAD_SIGNATURE);
    rc = -1;
  } else if (int dates = SCRL_CheckDates(l, time)) {
    SERR_Set(dates == 1 ? SECERR_KRL_EXPIRED : SECERR_KRL_NOT_YET_VALID);
    rc = -1;
  } else {
    uint8_t id[8];
    // The two 32-bit halves are laid out high byte first, because entries are compared bytewise:
    // 0x01020304 in the first half becomes 01 02 03 04 in id[0] to id[3].
    for (int i = 0; i < 4; i++) {
      id[i] = uint8_t(key->u.fortezza.keyId[0] >> (24 - 8 * i));
      id[4 + i] = uint8_t(key->u.fortezza.keyId[1] >> (24 - 8 * i));
    }
    for (SecCrlEntry** e = l->crl.entries; e && *e; e++)
      if ((*e)->serialNumber.len == 8 && std::memcmp((*e)->serialNumber.data, id, 8) == 0) {
        SERR_Set(SECERR_REVOKED_KEY);
        rc = -1;
        break;
      }
  }
  SCERT_Release(signer);
  SCRL_Release(l);
  return rc;
}
