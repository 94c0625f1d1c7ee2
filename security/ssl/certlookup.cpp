// Certificate lookups (by key, DER, issuer and serial, subject, key id,
// nickname, e-mail address), certificate lists in validity order, usage
// filters, nickname lists and default nicknames, chains to send, identity
// comparisons and import.
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/certdbint.h"
#include "security/ssl/derutil.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

using certdb::Guard;

SecCertificate* SCERTDB_LookupByKey(SecCertDB* db, const SecDatum* key) {
  if (!db || !key) return nullptr;
  Guard g(db);
  void* p = nullptr;
  int rc = certdb::TempGet(db, certdb::Key(SCERTDB_CERT_RECORD, *key), &p);
  if (rc < 0) return nullptr;
  if (rc == 1) return SCERT_AddRef(static_cast<SecCertificate*>(p));
  int32_t keep = SERR_Get();
  SecCertDBEntry* e = certdb::ReadCertEntry(db, *key);
  if (!e) {
    SERR_Set(keep);
    return nullptr;
  }
  SecCertificate* c = SCERTDB_NewFromEntry(db, e);
  if (!c) SCERTDB_FreeEntry(e);
  return c;
}

SecCertificate* SCERTDB_LookupByDer(SecCertDB* db, const SecDatum* der) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_MEDIUM);
  if (!pool) return nullptr;
  SecDatum key = {};
  SecCertificate* c = SCERT_ComputeKey(pool, der, &key) == 0 ? SCERTDB_LookupByKey(db, &key) : nullptr;
  SPOOL_Free(pool);
  return c;
}

SecCertificate* SCERTDB_LookupByIssuerSerial(SecCertDB* db, const SecIssuerAndSerial* is) {
  if (!is) return nullptr;
  std::string k = sslder::Str(is->serialNumber) + sslder::Str(is->derIssuer);
  SecDatum key = {0, reinterpret_cast<uint8_t*>(k.data()), uint32_t(k.size())};
  return SCERTDB_LookupByKey(db, &key);
}

SecCertificate* SCERTDB_LookupBySubject(SecCertDB* db, const SecDatum* subject) {
  if (!db || !subject) return nullptr;
  Guard g(db);
  SecSubjectIndex* list = SCERTDB_GetSubjectList(db, subject, 0);
  for (SecSubjectNode* n = list ? list->first : nullptr; n; n = n->next)
    if (SecCertificate* c = SCERTDB_LookupByKey(db, &n->certKey)) return c;
  return nullptr;
}

SecCertificate* SCERTDB_LookupByName(SecCertDB* db, const char* text) {
  SecName* name = SNAME_ParseText(text);
  if (!name) return nullptr;
  SecDatum der = {};
  SecCertificate* c = nullptr;
  if (SNAME_Encode(name->pool, &der, name) == 0) c = SCERTDB_LookupBySubject(db, &der);
  SNAME_Free(name);
  return c;
}

SecCertificate* SCERTDB_LookupBySubjectKeyId(SecCertDB* db, const SecDatum* subject, const SecDatum* keyId) {
  Guard g(db);
  SecSubjectIndex* list = SCERTDB_GetSubjectList(db, subject, 0);
  for (SecSubjectNode* n = list ? list->first : nullptr; n; n = n->next)
    if (sslder::Same(n->keyId, *keyId)) return SCERTDB_LookupByKey(db, &n->certKey);
  return nullptr;
}

SecCertificate* SCERTDB_LookupByNickname(SecCertDB* db, const char* nickname) {
  if (!db || !nickname) return nullptr;
  std::string bound;
  if (certdb::TempGetBytes(db, certdb::Key(SCERTDB_NICKNAME_RECORD, std::string(nickname) + '\0'), &bound) == 1) {
    SecDatum s = {0, reinterpret_cast<uint8_t*>(bound.data()), uint32_t(bound.size())};
    if (SecCertificate* c = SCERTDB_LookupBySubject(db, &s)) return c;
  }
  int32_t keep = SERR_Get();
  SecCertDBEntry* ne = certdb::ReadNickname(db, nickname);
  SecCertDBEntry* se = ne ? certdb::ReadSubject(db, ne->derSubject) : nullptr;
  SERR_Set(keep);
  SecCertificate* c = se && se->count ? SCERTDB_LookupByKey(db, &se->certKeys[0]) : nullptr;
  SCERTDB_FreeEntry(se);
  SCERTDB_FreeEntry(ne);
  return c;
}

SecCertificate* SCERTDB_LookupByEmail(SecCertDB* db, const char* address) {
  if (!address) return nullptr;
  std::string lower = address;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  int32_t keep = SERR_Get();
  SecCertDBEntry* e = certdb::ReadSmime(db, lower.c_str());
  SERR_Set(keep);
  SecCertificate* c = e ? SCERTDB_LookupBySubject(db, &e->derSubject) : nullptr;
  SCERTDB_FreeEntry(e);
  return c;
}

SecCertificate* SCERTDB_LookupByNicknameOrEmail(SecCertDB* db, const char* text) {
  SecCertificate* c = SCERTDB_LookupByNickname(db, text);
  return c ? c : SCERTDB_LookupByEmail(db, text);
}

namespace {
SecCertificate* Neighbour(SecCertificate* cert, bool next) {
  if (!cert || !cert->subjectList) return nullptr;
  Guard g(cert->db);
  for (SecSubjectNode* n = cert->subjectList->first; n; n = n->next) {
    if (!sslder::Same(n->certKey, cert->certKey)) continue;
    SecSubjectNode* o = next ? n->next : n->prev;
    return o ? SCERTDB_LookupByKey(cert->db, &o->certKey) : nullptr;
  }
  return nullptr;
}
}  // namespace

SecCertificate* SCERT_NextOfSubject(SecCertificate* c) { return Neighbour(c, true); }
SecCertificate* SCERT_PreviousOfSubject(SecCertificate* c) { return Neighbour(c, false); }

// ---- lists ----

SecCertRing* SCERT_NewList() {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  void* mem = pool ? SPOOL_ZAlloc(pool, sizeof(SecCertRing)) : nullptr;
  if (!mem) {
    if (pool) SPOOL_Free(pool);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  auto* list = new (mem) SecCertRing();
  list->pool = pool;
  list->next = list->prev = reinterpret_cast<SecCertRingNode*>(list);
  return list;
}

namespace {
SecCertRingNode* Head(SecCertRing* l) { return reinterpret_cast<SecCertRingNode*>(l); }
}  // namespace

void SCERT_FreeList(SecCertRing* list) {
  if (!list) return;
  for (SecCertRingNode* n = list->next; n != Head(list); n = n->next) SCERT_Release(n->cert);
  ArenaPool* pool = list->pool;
  list->~SecCertRing();
  SPOOL_Free(pool);
}

void SCERT_RemoveFromList(SecCertRing* list, SecCertRingNode* node) {
  SCERT_Release(node->cert);
  node->prev->next = node->next;
  node->next->prev = node->prev;
  list->count--;
}

namespace {
int InsertBefore(SecCertRing* list, SecCertRingNode* at, SecCertificate* cert) {
  auto* n = static_cast<SecCertRingNode*>(SPOOL_ZAlloc(list->pool, sizeof(SecCertRingNode)));
  if (!n) return SERR_Set(SECERR_NO_MEMORY), -1;
  n->cert = cert;
  n->next = at;
  n->prev = at->prev;
  at->prev->next = n;
  at->prev = n;
  list->count++;
  return 0;
}
}  // namespace

int SCERT_AppendToList(SecCertRing* list, SecCertificate* cert) { return InsertBefore(list, Head(list), cert); }

int SCERT_AddToListSorted(SecCertRing* list, SecCertificate* cert, SecCertOrder order, void* arg) {
  SecCertRingNode* at = Head(list);
  for (SecCertRingNode* n = list->next; n != Head(list); n = n->next) {
    if (n->cert == cert) {
      SCERT_Release(cert);
      return 0;
    }
    if (at == Head(list) && order(cert, n->cert, arg)) at = n;
  }
  return InsertBefore(list, at, cert);
}

int SCERT_ValidityOrder(SecCertificate* a, SecCertificate* b, void* timep) {
  int64_t t = *static_cast<int64_t*>(timep);
  int64_t anb, ana, bnb, bna;
  if (SCERT_GetValidity(b, &bnb, &bna) != 0) return 1;
  if (SCERT_GetValidity(a, &anb, &ana) != 0) return 0;
  bool av = SCERT_CheckValidity(a, t, 0) == 0, bv = SCERT_CheckValidity(b, t, 0) == 0;
  if (av != bv) return av ? 1 : 0;
  return anb > bnb ? 1 : 0;
}

namespace {
struct ListArg {
  SecCertRing* list;
  int64_t time;
  int validOnly;
  bool failed;
};
int AddOne(SecCertificate* c, void* argp) {
  auto* a = static_cast<ListArg*>(argp);
  if (a->validOnly && SCERT_CheckValidity(c, a->time, 1) != 0) return 0;
  if (SCERT_AddToListSorted(a->list, SCERT_AddRef(c), SCERT_ValidityOrder, &a->time) != 0) {
    a->failed = true;
    return -1;
  }
  return 0;
}
}  // namespace

SecCertRing* SCERTDB_ListBySubject(SecCertRing* list, SecCertDB* db, const SecDatum* subject, int64_t time,
                                   int validOnly) {
  bool made = !list;
  if (made && !(list = SCERT_NewList())) return nullptr;
  ListArg a = {list, time, validOnly, false};
  SecSubjectIndex* index = SCERTDB_GetSubjectList(db, subject, 0);
  if (index) SCERTDB_ForEachListCert(db, index, AddOne, &a);
  if (a.failed) {
    SCERT_FreeList(list);
    return nullptr;
  }
  return list;
}

SecCertRing* SCERTDB_ListByNickname(SecCertRing* list, SecCertDB* db, const char* nickname, int64_t time,
                                    int validOnly) {
  SecCertificate* c = SCERTDB_LookupByNickname(db, nickname);
  if (!c) return list;
  SecCertRing* r = SCERTDB_ListBySubject(list, db, &c->derSubject, time, validOnly);
  SCERT_Release(c);
  return r;
}

SecCertRing* SCERTDB_ListByEmail(SecCertRing* list, SecCertDB* db, const char* address, int64_t time, int validOnly) {
  SecCertificate* c = SCERTDB_LookupByEmail(db, address);
  if (!c) return list;
  SecCertRing* r = SCERTDB_ListBySubject(list, db, &c->derSubject, time, validOnly);
  SCERT_Release(c);
  return r;
}

int SCERT_FilterListByUsage(SecCertRing* list, int usage, int authorities) {
  uint32_t ku = 0, type = 0;
  if (SCERT_UsageRequirements(usage, authorities, &ku, &type) != 0) return -1;
  for (SecCertRingNode* n = list->next; n != Head(list);) {
    SecCertRingNode* next = n->next;
    uint32_t have = n->cert->certType;
    if (authorities) SCERT_IsAuthority(n->cert, &have);
    if (SCERT_CheckKeyUsage(n->cert, ku) != 0 || !(have & type)) SCERT_RemoveFromList(list, n);
    n = next;
  }
  return 0;
}

SecCertificate* SCERTDB_FindBestCert(SecCertDB* db, const SecDatum* subject, int authority, int usage, int checkTrust,
                                     int64_t time, int validOnly) {
  SecCertRing* list = SCERTDB_ListBySubject(nullptr, db, subject, time, validOnly);
  if (!list) return nullptr;
  SecCertificate* best = nullptr;
  if (SCERT_FilterListByUsage(list, usage, authority) == 0 && list->next != Head(list)) {
    best = list->next->cert;
    if (authority && checkTrust) {
      uint32_t bits = 0;
      int word = 0;
      if (SCERT_UsageTrust(usage, &bits, &word) == 0)
        for (SecCertRingNode* n = list->next; n != Head(list); n = n->next) {
          uint32_t w = SCERT_TrustWord(n->cert->trust, word);
          if ((w & STRUST_VALID_CA) && (w & bits) == bits) {
            best = n->cert;
            break;
          }
        }
    }
    SCERT_AddRef(best);
  }
  SCERT_FreeList(list);
  return best;
}

SecCertificate* SCERTDB_FindEmailCert(SecCertDB* db, const char* address) {
  SecCertificate* c = SCERTDB_LookupByEmail(db, address);
  if (!c) return nullptr;
  SecCertificate* best = SCERTDB_FindBestCert(db, &c->derSubject, 0, 5, 0, SCERT_Now(), 1);
  SCERT_Release(c);
  return best;
}

// ---- nicknames ----

namespace {
struct NickArg {
  int kind;
  std::vector<std::string> names;
};
int CollectNick(SecCertificate* c, void* argp) {
  auto* a = static_cast<NickArg*>(argp);
  if (!c->nickname || !c->trust) return 0;
  const SecTrustWords& t = *c->trust;
  uint32_t any = t.ssl | t.email | t.objectSigning;
  bool take = a->kind == 1   ? (any & (STRUST_VALID_PEER | STRUST_VALID_CA)) != 0
              : a->kind == 2 ? (any & STRUST_USER) != 0
              : a->kind == 3 ? (t.ssl & STRUST_VALID_PEER) != 0
              : a->kind == 4 ? (any & STRUST_VALID_CA) != 0
                             : false;
  if (!take) return 0;
  for (auto& n : a->names)
    if (n == c->nickname) return 0;
  a->names.push_back(c->nickname);
  return 0;
}
}  // namespace

SecNicknameList* SCERTDB_ListNicknames(SecCertDB* db, int kind, void* wincx) {
  NickArg a = {kind, {}};
  if (SCERTDB_ForEachCert(db, CollectNick, &a) < 0) return nullptr;
  // With a window context the outside tokens' certificates count too.
  if (wincx)
    P11W_TraverseTokenCerts([](SecCertificate* c, void*, void* arg) { return CollectNick(c, arg); }, &a, wincx);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* list = pool ? static_cast<SecNicknameList*>(SPOOL_ZAlloc(pool, sizeof(SecNicknameList))) : nullptr;
  if (!list) {
    if (pool) SPOOL_Free(pool);
    return nullptr;
  }
  list->pool = pool;
  list->nicknames = static_cast<char**>(SPOOL_ZAlloc(pool, (a.names.size() + 1) * sizeof(char*)));
  if (!list->nicknames) {
    SPOOL_Free(pool);
    return nullptr;
  }
  for (auto& n : a.names) {
    list->nicknames[list->count++] = SPOOL_StrDup(pool, n.c_str());
    list->totalLength += int(n.size());
  }
  return list;
}

void SCERTDB_FreeNicknames(SecNicknameList* list) {
  if (list) SPOOL_Free(list->pool);
}

char* SCERT_DefaultNickname(SecCertificate* cert) {
  char* base = SNAME_GetCommonName(&cert->subject);
  if (!base) base = SNAME_GetOrgUnit(&cert->subject);
  char* org = SNAME_GetOrg(&cert->issuer);
  if (!org) {
    SMEM_Free(base);
    return nullptr;
  }
  std::string stem = base ? std::string(base) + " - " + org : std::string(org);
  SMEM_Free(base);
  SMEM_Free(org);
  SecCertDB* db = cert->db ? cert->db : SCERTDB_GetDefault();
  std::string candidate = stem;
  for (int n = 2;; n++) {
    SecCertificate* other = db ? SCERTDB_LookupByNickname(db, candidate.c_str()) : nullptr;
    if (!other) break;
    SCERT_Release(other);
    candidate = stem + " #" + std::to_string(n);
  }
  return sslder::HeapText(candidate);
}

namespace {
int CollectAuthority(SecCertificate* c, void* argp) {
  auto* names = static_cast<std::vector<std::string>*>(argp);
  if (c->trust && ((c->trust->ssl | c->trust->email | c->trust->objectSigning) & STRUST_VALID_CA))
    names->push_back(sslder::Str(c->derSubject));
  return 0;
}
}  // namespace

SecNameList* SCERTDB_ListAuthorityNames(SecCertDB* db) {
  std::vector<std::string> names;
  if (SCERTDB_ForEachCert(db, CollectAuthority, &names) < 0) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* list = pool ? static_cast<SecNameList*>(SPOOL_ZAlloc(pool, sizeof(SecNameList))) : nullptr;
  if (!list || !(list->names = static_cast<SecDatum*>(SPOOL_ZAlloc(pool, (names.size() + 1) * sizeof(SecDatum))))) {
    if (pool) SPOOL_Free(pool);
    return nullptr;
  }
  list->pool = pool;
  for (auto& n : names)
    if (sslder::CopyBytes(pool, &list->names[list->count++], reinterpret_cast<const uint8_t*>(n.data()),
                          uint32_t(n.size())) != 0) {
      SPOOL_Free(pool);
      return nullptr;
    }
  return list;
}

void SCERTDB_FreeNameList(SecNameList* list) {
  if (list) SPOOL_Free(list->pool);
}

// ---- chains and identities ----

SecCertChain* SCERT_BuildChain(SecCertificate* cert, int usage, int includeRoot) {
  if (!cert) return nullptr;
  std::vector<SecCertificate*> chain = {SCERT_AddRef(cert)};
  bool endedAtRoot = false;
  int64_t now = SCERT_Now();
  while (chain.size() < 21) {
    SecCertificate* last = chain.back();
    if (SCERT_SelfIssued(last)) {
      endedAtRoot = true;
      break;
    }
    SecCertificate* issuer = SCERT_FindIssuer(last, now, usage);
    if (!issuer) break;
    chain.push_back(issuer);
  }
  if (endedAtRoot && !includeRoot && chain.size() > 1) {
    SCERT_Release(chain.back());
    chain.pop_back();
  }
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* out = pool ? static_cast<SecCertChain*>(SPOOL_ZAlloc(pool, sizeof(SecCertChain))) : nullptr;
  bool ok = out && (out->certs = static_cast<SecDatum*>(SPOOL_ZAlloc(pool, chain.size() * sizeof(SecDatum))));
  for (size_t i = 0; ok && i < chain.size(); i++) ok = SDATUM_CopyInto(pool, &out->certs[i], &chain[i]->derCert) == 0;
  for (SecCertificate* c : chain) SCERT_Release(c);
  if (!ok) {
    if (pool) SPOOL_Free(pool);
    return nullptr;
  }
  out->count = int(chain.size());
  out->pool = pool;
  return out;
}

void SCERT_FreeChain(SecCertChain* chain) {
  if (chain) SPOOL_Free(chain->pool);
}

SecIssuerAndSerial* SCERT_IssuerAndSerial(ArenaPool* pool, SecCertificate* cert) {
  if (!pool) pool = cert->pool;
  auto* is = static_cast<SecIssuerAndSerial*>(SPOOL_ZAlloc(pool, sizeof(SecIssuerAndSerial)));
  if (!is || SDATUM_CopyInto(pool, &is->derIssuer, &cert->derIssuer) != 0 ||
      SDATUM_CopyInto(pool, &is->serialNumber, &cert->serialNumber) != 0 ||
      SNAME_Decode(pool, &is->issuer, &is->derIssuer) != 0)
    return nullptr;
  return is;
}

int SCERT_SameDer(const SecCertificate* a, const SecCertificate* b) {
  return a && b && sslder::Same(a->derCert, b->derCert) ? 1 : 0;
}

int SCERT_SameIdentity(SecCertificate* a, SecCertificate* b) {
  if (SCERT_SameDer(a, b)) return 1;
  if (!a || !b || !sslder::Same(a->derIssuer, b->derIssuer)) return 0;
  for (auto get : {SNAME_GetCommonName, SNAME_GetCountry, SNAME_GetLocality, SNAME_GetState}) {
    char* x = get(&a->subject);
    char* y = get(&b->subject);
    bool same = (!x && !y) || (x && y && std::strcmp(x, y) == 0);
    SMEM_Free(x);
    SMEM_Free(y);
    if (!same) return 0;
  }
  return 1;
}

// ---- import ----

int SCERTDB_ImportCerts(SecCertDB* db, int usage, int count, SecDatum** ders, SecCertificate*** out, int trust,
                        int authoritiesOnly, const char* nickname) {
  SecCertificate** certs = static_cast<SecCertificate**>(SMEM_ZAlloc((count + 1) * sizeof(SecCertificate*)));
  if (!certs) return -1;
  int rc = 0;
  for (int i = 0; i < count; i++) {
    certs[i] = SCERTDB_ImportTempCert(db, ders[i], nullptr, 0, 1);
    if (!certs[i]) {
      rc = -1;
      continue;
    }
    if (trust) {
      SKEY_InheritParams(certs[i]);
      if (SCERTDB_SetTrustForUsage(certs[i], usage, authoritiesOnly, nickname) != 0) rc = -1;
    }
  }
  if (out) *out = certs;
  else SCERT_FreeArray(certs, count);
  return rc;
}

int SCERTDB_ImportAuthorityChain(SecDatum** ders, int count, int usage) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db) return SERR_Set(SECERR_BAD_DATABASE), -1;
  for (int i = 0; i < count; i++) {
    if (SecCertificate* have = SCERTDB_LookupByDer(db, ders[i])) {
      SCERT_Release(have);
      continue;
    }
    SecCertificate* c = SCERT_DecodeDer(ders[i], 0, nullptr);
    if (!c) continue;
    uint32_t kinds = 0;
    bool store =
        SCERT_CheckValidityNow(c) == 0 && SCERT_IsAuthority(c, &kinds) && (usage != 3 || (kinds & SCERT_TYPE_SSL_CA));
    SCERT_Release(c);
    if (!store) continue;
    SecTrustWords t = {};
    if (usage == 3) t.ssl = STRUST_VALID_CA;
    if (usage == 7) {
      if (kinds & SCERT_TYPE_SSL_CA) t.ssl = STRUST_VALID_CA;
      if (kinds & SCERT_TYPE_SMIME_CA) t.email = STRUST_VALID_CA;
      if (kinds & SCERT_TYPE_OBJECT_SIGNING_CA) t.objectSigning = STRUST_VALID_CA;
    }
    SecCertificate* temp = SCERTDB_ImportTempCert(db, ders[i], nullptr, 0, 1);
    if (!temp) return -1;
    char* nick = SCERT_DefaultNickname(temp);
    int rc = SCERTDB_MakePermanent(temp, nick, &t);
    SMEM_Free(nick);
    SCERT_Release(temp);
    if (rc != 0) return -1;
  }
  return 0;
}

// ---- user certificates and nickname texts ----

int SCERT_FilterListByIssuerNames(SecCertRing* list, int count, const char* const* issuers, int usage) {
  int64_t now = SCERT_Now();
  for (SecCertRingNode* n = list->next; n != Head(list);) {
    SecCertRingNode* next = n->next;
    bool keep = false;
    SecCertificate* c = SCERT_AddRef(n->cert);
    for (int depth = 0; c && !keep && depth < 21; depth++) {
      for (int i = 0; i < count && !keep; i++)
        keep = c->issuerText && issuers[i] && !std::strcmp(c->issuerText, issuers[i]);
      if (keep || SCERT_SelfIssued(c)) break;
      SecCertificate* up = SCERT_FindIssuer(c, now, usage);
      SCERT_Release(c);
      c = up;
    }
    SCERT_Release(c);
    if (!keep) SCERT_RemoveFromList(list, n);
    n = next;
  }
  return 0;
}

SecCertRing* SCERTDB_ListUserCerts(SecCertDB* db, int usage, int onePerNickname, int validOnly, void* wincx) {
  SecNicknameList* names = SCERTDB_ListNicknames(db, 2, wincx);
  if (!names) return nullptr;
  SecCertRing* out = SCERT_NewList();
  int64_t now = SCERT_Now();
  for (int i = 0; out && i < names->count; i++) {
    SecCertRing* one = nullptr;
    // A token's certificate is asked of the token first (it may hold its
    // own under that nickname).
    SecCertificate* onToken = wincx ? P11W_FindCertByNickname(names->nicknames[i], wincx) : nullptr;
    if (onToken) {
      one = SCERTDB_ListBySubject(nullptr, db, &onToken->derSubject, now, validOnly);
      SCERT_Release(onToken);
    } else {
      one = SCERTDB_ListByNickname(nullptr, db, names->nicknames[i], now, validOnly);
    }
    if (!one) continue;
    SCERT_FilterListByUsage(one, usage, 0);
    for (SecCertRingNode* n = one->next; n != Head(one); n = n->next) {
      SCERT_AppendToList(out, SCERT_AddRef(n->cert));
      if (onePerNickname) break;
    }
    SCERT_FreeList(one);
  }
  SCERTDB_FreeNicknames(names);
  return out;
}

SecCertRing* SCERTDB_ListUserCertsByIssuer(SecCertDB* db, int usage, int count, const char* const* issuers,
                                           void* wincx) {
  SecCertRing* list = SCERTDB_ListUserCerts(db, usage, 1, 1, wincx);
  if (list) SCERT_FilterListByIssuerNames(list, count, issuers, usage);
  return list;
}

SecCertificate* SCERTDB_FindUserCert(SecCertDB* db, const char* nickname, int usage, int validOnly, void*) {
  SecCertRing* list = SCERTDB_ListByNickname(nullptr, db, nickname, SCERT_Now(), validOnly);
  if (!list) return nullptr;
  SecCertificate* c = nullptr;
  if (SCERT_FilterListByUsage(list, usage, 0) == 0 && list->next != Head(list)) c = SCERT_AddRef(list->next->cert);
  SCERT_FreeList(list);
  return c;
}

SecNicknameList* SCERT_ListNicknamesWithStatus(SecCertRing* list, const char* expired, const char* notYet) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* out = pool ? static_cast<SecNicknameList*>(SPOOL_ZAlloc(pool, sizeof(SecNicknameList))) : nullptr;
  int n = list ? list->count.load() : 0;
  if (!out || !(out->nicknames = static_cast<char**>(SPOOL_ZAlloc(pool, (n + 1) * sizeof(char*))))) {
    if (pool) SPOOL_Free(pool);
    return nullptr;
  }
  out->pool = pool;
  int64_t now = SCERT_Now();
  for (SecCertRingNode* node = list ? list->next : nullptr; node && node != Head(list); node = node->next) {
    SecCertificate* c = node->cert;
    if (!c->nickname) continue;
    std::string text = c->nickname;
    int v = SCERT_CheckValidity(c, now, 0);
    if (v == SCERT_EXPIRED) text += expired ? expired : "";
    if (v == SCERT_NOT_YET_VALID) text += notYet ? notYet : "";
    out->nicknames[out->count++] = SPOOL_StrDup(pool, text.c_str());
    out->totalLength += int(text.size());
  }
  return out;
}

char* SCERT_StripNicknameStatus(const char* text, const char* expired, const char* notYet) {
  if (!text) return nullptr;
  std::string s = text;
  for (const char* suffix : {expired, notYet}) {
    size_t n = suffix ? std::strlen(suffix) : 0;
    if (n && s.size() >= n && s.compare(s.size() - n, n, suffix) == 0) {
      s.resize(s.size() - n);
      break;
    }
  }
  return sslder::HeapText(s);
}

SecSubjectSet* SCERTDB_SubjectsForNicknames(SecCertDB* db, const char* const* names, int count) {
  auto* set = static_cast<SecSubjectSet*>(SMEM_ZAlloc(sizeof(SecSubjectSet)));
  if (!set || !(set->subjects = static_cast<SecDatum*>(SMEM_ZAlloc((count + 1) * sizeof(SecDatum))))) {
    SMEM_Free(set);
    return nullptr;
  }
  for (int i = 0; i < count; i++) {
    SecCertificate* c = SCERTDB_LookupByNicknameOrEmail(db, names[i]);
    bool ok = c && SDATUM_CopyInto(nullptr, &set->subjects[i], &c->derSubject) == 0;
    SCERT_Release(c);
    if (!ok) {
      SCERTDB_FreeSubjectSet(set);
      return nullptr;
    }
    set->count++;
  }
  return set;
}

void SCERTDB_FreeSubjectSet(SecSubjectSet* set) {
  if (!set) return;
  for (int i = 0; i < set->count; i++) SMEM_Free(set->subjects[i].data);
  SMEM_Free(set->subjects);
  SMEM_Free(set);
}
