// Certificate database operations: storing a certificate with its nickname
// and subject records, making records permanent, deleting, trust changes,
// the run's nickname map, subject lists (every certificate of one subject,
// newest first) and S/MIME profiles. Writes of one store are undone in
// reverse order when a later one fails.
#include <climits>
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/certdbint.h"
#include "security/ssl/derutil.h"
#include "security/token/secerr.h"

using certdb::Guard;

namespace {

// A null certificate, or one with no database of its own, resolves to the default database. That
// result can itself be null, which SCERTDB_MakePermanent checks for.
SecCertDB* DbOf(SecCertificate* c) { return c && c->db ? c->db : SCERTDB_GetDefault(); }

// Rewrites the subject record from entry (delete, then write).
int RewriteSubject(SecCertDB* db, SecCertDBEntry* entry, const SecDatum& subject) {
  // A failed delete is tolerated, since a subject stored for the first time has no old record. The
  // saved error code is put back so that this failure doesn't reach the caller; the write alone
  // decides the result.
  int32_t keep = SERR_Get();
  SCERTDB_DeleteEntry(db, SCERTDB_SUBJECT_RECORD, &subject);
  SERR_Set(keep);
  return SCERTDB_WriteEntry(db, entry, &subject);
}

// The cached list of the subject takes entry as its stored record.
void RefreshListEntry(SecCertDB* db, const SecDatum& subject, SecCertDBEntry* entry) {
  // Takes ownership of entry on both paths: it is freed when no list is cached for the subject,
  // otherwise the list keeps it. Callers must not use or free entry afterwards.
  void* p = nullptr;
  if (certdb::TempGet(db, certdb::Key(SCERTDB_SUBJECT_RECORD, subject), &p) != 1 || !p) {
    SCERTDB_FreeEntry(entry);
    return;
  }
  auto* list = static_cast<SecSubjectIndex*>(p);
  // Freeing the old record leaves the nodes intact, because they hold their own copies of the keys
  // and ids.
  if (list->entry) SCERTDB_FreeEntry(list->entry);
  list->entry = entry;
}

// Index where a certificate goes among stored keys, by the subject order.
uint32_t PlaceAmong(SecCertDB* db, SecCertificate* cert, const SecDatum* keys, uint32_t count) {
  // Returns the index of the first stored certificate that cert is newer than. With keys A, B, C
  // and a cert newer than B but not A, the result is 1; if it is newer than none, the result is
  // count, which appends. Keys whose certificate can't be looked up are passed over, and each
  // reference taken here is released before the next step.
  for (uint32_t i = 0; i < count; i++) {
    SecCertificate* other = SCERTDB_LookupByKey(db, &keys[i]);
    if (!other) continue;
    bool before = other != cert && SCERT_IsNewer(cert, other);
    SCERT_Release(other);
    if (before) return i;
  }
  return count;
}

// Needs at <= count, or the new key is not placed. With count 2 and at 1, the new arrays become
// old[0], new, old[1], and count becomes 3.
bool InsertKey(SecCertDBEntry* e, uint32_t at, const SecDatum& key, const SecDatum& id) {
  auto* keys = static_cast<SecDatum*>(SPOOL_ZAlloc(e->pool, (e->count + 2) * sizeof(SecDatum)));
  auto* ids = static_cast<SecDatum*>(SPOOL_ZAlloc(e->pool, (e->count + 2) * sizeof(SecDatum)));
  if (!keys || !ids) return false;
  for (uint32_t i = 0, j = 0; i <= e->count; i++) {
    if (i == at) {
      if (SDATUM_CopyInto(e->pool, &keys[i], &key) != 0 || SDATUM_CopyInto(e->pool, &ids[i], &id) != 0) return false;
      continue;
    }
    // Existing elements are copied as pointer and length, so their bytes stay where the entry
    // already keeps them.
    keys[i] = e->certKeys[j];
    ids[i] = e->keyIds[j];
    j++;
  }
  // The entry is switched over last, so a failed allocation or copy above leaves its arrays and
  // count as they were.
  e->certKeys = keys;
  e->keyIds = ids;
  e->count++;
  return true;
}

int TimesOf(SecCertificate* c, int64_t* nb, int64_t* na) { return SCERT_GetValidity(c, nb, na); }

}  // namespace

// A certificate whose validity can't be read is not newer than another, so a is tested first: if
// both are unreadable the answer is 0. Two certificates with equal dates give 0 in both
// directions, which makes a newcomer go behind its equal in a subject list.
int SCERT_IsNewer(SecCertificate* a, SecCertificate* b) {
  int64_t anb, ana, bnb, bna;
  if (TimesOf(a, &anb, &ana) != 0) return 0;
  if (TimesOf(b, &bnb, &bna) != 0) return 1;
  int64_t now = SCERT_Now();
  // Certificates that start together go by their end dates.
  bool laterStart = anb > bnb, laterEnd = ana > bna;
  if (anb >= bnb && laterEnd) return 1;
  // Here a lies inside b's period, or ends with it, and wins only while it has not expired. With a
  // running 10 to 20 and b 5 to 30, a is newer at time 15 but not at 25.
  if (laterStart && !laterEnd && ana >= now) return 1;
  // The reverse case: a starts earlier but outlasts b, and wins only once b has expired. With a
  // running 5 to 30 and b 10 to 20, a is newer at 25 but not at 15.
  if (!laterStart && laterEnd && bna < now) return 1;
  return 0;
}

// ---- subject lists ----

SecSubjectIndex* SCERTDB_GetSubjectList(SecCertDB* db, const SecDatum* subject, int create) {
  // Returns the one list per subject that is cached as a pointer in the in-memory hash, building
  // it from the stored subject record on first use. Without create, a subject that is neither
  // cached nor stored gives null; with create it gets an empty list.
  if (!db || !subject) return nullptr;
  Guard g(db);
  std::string key = certdb::Key(SCERTDB_SUBJECT_RECORD, *subject);
  void* p = nullptr;
  int rc = certdb::TempGet(db, key, &p);
  if (rc < 0) return nullptr;
  if (rc == 1) return static_cast<SecSubjectIndex*>(p);
  SecCertDBEntry* entry = certdb::ReadSubject(db, *subject);
  if (!entry && !create) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  void* mem = pool ? SPOOL_ZAlloc(pool, sizeof(SecSubjectIndex)) : nullptr;
  if (!mem) {
    if (pool) SPOOL_Free(pool);
    SCERTDB_FreeEntry(entry);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  // The list object lives inside its own pool, so it is built in place, and
  // SCERTDB_RemoveFromSubjectList must run its destructor by hand before freeing that pool.
  auto* list = new (mem) SecSubjectIndex();
  list->pool = pool;
  list->entry = entry;
  for (uint32_t i = 0; entry && i < entry->count; i++) {
    auto* n = static_cast<SecSubjectNode*>(SPOOL_ZAlloc(pool, sizeof(SecSubjectNode)));
    if (!n) break;
    // The list's own copies: the entry may be freed while nodes remain.
    if (SDATUM_CopyInto(pool, &n->certKey, &entry->certKeys[i]) != 0 ||
        SDATUM_CopyInto(pool, &n->keyId, &entry->keyIds[i]) != 0)
      break;
    // Nodes are appended at the tail, so the list keeps the order of the stored record.
    n->prev = list->last;
    if (list->last) list->last->next = n;
    else list->first = n;
    list->last = n;
    list->count++;
  }
  // Until the hash holds the pointer nothing else can reach the list, so a failure frees both
  // parts here. The entry is freed separately because it is not part of the list's pool.
  if (certdb::TempPutPointer(db, key, list) != 0) {
    SCERTDB_FreeEntry(entry);
    SPOOL_Free(pool);
    return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  }
  return list;
}

int SCERTDB_AddToSubjectList(SecCertificate* cert) {
  SecCertDB* db = DbOf(cert);
  // SCERTDB_GetSubjectList takes the same monitor again below, so this relies on a monitor that
  // one thread can enter more than once.
  Guard g(db);
  SecSubjectIndex* list = SCERTDB_GetSubjectList(db, &cert->derSubject, 1);
  if (!list) return -1;
  // Set before the search for a duplicate, so a certificate already listed through its stored
  // record still gets its link to the list.
  cert->subjectList = list;
  for (SecSubjectNode* n = list->first; n; n = n->next)
    if (sslder::Same(n->certKey, cert->certKey)) return 0;
  auto* node = static_cast<SecSubjectNode*>(SPOOL_ZAlloc(list->pool, sizeof(SecSubjectNode)));
  if (!node || SDATUM_CopyInto(list->pool, &node->certKey, &cert->certKey) != 0 ||
      SDATUM_CopyInto(list->pool, &node->keyId, &cert->subjectKeyId) != 0)
    return SERR_Set(SECERR_NO_MEMORY), -1;
  SecSubjectNode* before = nullptr;
  // Finds the first node the certificate is newer than, which keeps the list newest first. Nodes
  // whose certificate can't be looked up are skipped and keep their place.
  for (SecSubjectNode* n = list->first; n && !before; n = n->next) {
    SecCertificate* other = SCERTDB_LookupByKey(db, &n->certKey);
    if (!other) continue;
    if (SCERT_IsNewer(cert, other)) before = n;
    SCERT_Release(other);
  }
  // A null before means append: the node then follows list->last. Otherwise it goes directly in
  // front of before, and list->first moves when before was the head.
  node->next = before;
  node->prev = before ? before->prev : list->last;
  if (node->prev) node->prev->next = node;
  else list->first = node;
  if (before) before->prev = node;
  else list->last = node;
  list->count++;
  return 0;
}

int SCERTDB_RemoveFromSubjectList(SecCertificate* cert) {
  SecSubjectIndex* list = cert->subjectList;
  // Permanent certificates stay listed, which is why SCERTDB_DeletePermanent clears the permanent
  // flag before it calls this.
  if (!list || cert->permanent) return 0;
  SecCertDB* db = DbOf(cert);
  Guard g(db);
  for (SecSubjectNode* n = list->first; n; n = n->next) {
    if (!sslder::Same(n->certKey, cert->certKey)) continue;
    if (n->prev) n->prev->next = n->next;
    else list->first = n->next;
    if (n->next) n->next->prev = n->prev;
    else list->last = n->prev;
    list->count--;
    break;
  }
  cert->subjectList = nullptr;
  // The list outlives its last node while it still holds a stored subject record. It is torn down
  // only when both are gone.
  if (list->count > 0 || list->entry) return 0;
  // The hash entry goes first, so that no later lookup can return a pointer to the freed list. The
  // subject's nickname binding goes with it.
  int rc = certdb::TempDel(db, certdb::Key(SCERTDB_SUBJECT_RECORD, cert->derSubject));
  SCERTDB_UnbindTempNickname(db, cert->tempNickname ? cert->tempNickname : cert->nickname);
  // The pool pointer is read out before the destructor runs, because the list that holds it lies
  // in that pool.
  ArenaPool* pool = list->pool;
  list->~SecSubjectIndex();
  SPOOL_Free(pool);
  return rc;
}

int SCERTDB_ForEachListCert(SecCertDB* db, SecSubjectIndex* list, SecCertFn fn, void* arg) {
  int rc = 0;
  // The keys are copied under the monitor and the callbacks run after this function has let go of
  // it, so a callback may add or remove list nodes without upsetting the walk. Certificates that
  // have gone by then are skipped.
  std::vector<std::string> keys;
  {
    Guard g(db);
    for (SecSubjectNode* n = list ? list->first : nullptr; n; n = n->next) keys.push_back(sslder::Str(n->certKey));
  }
  for (auto& k : keys) {
    // Borrows the string's bytes without copying; they stay valid because keys is not changed
    // during the loop.
    SecDatum key = {0, reinterpret_cast<uint8_t*>(k.data()), uint32_t(k.size())};
    SecCertificate* c = SCERTDB_LookupByKey(db, &key);
    if (!c) continue;
    rc = fn(c, arg);
    SCERT_Release(c);
    // Only -1 stops the walk. Any other value is overwritten by the next callback, so the caller
    // sees the last one, or 0 when no callback ran.
    if (rc == -1) break;
  }
  return rc;
}

int SCERTDB_ForEachSubjectCert(SecCertDB* db, const SecDatum* subject, SecCertFn fn, void* arg) {
  // Walks the subject record it has just read rather than the cached list. A result of -1 can mean
  // that no record was found or that the callback stopped the walk.
  SecCertDBEntry* e = certdb::ReadSubject(db, *subject);
  if (!e) return -1;
  int rc = 0;
  for (uint32_t i = 0; i < e->count; i++) {
    SecCertificate* c = SCERTDB_LookupByKey(db, &e->certKeys[i]);
    if (!c) continue;
    rc = fn(c, arg);
    SCERT_Release(c);
    if (rc == -1) break;
  }
  SCERTDB_FreeEntry(e);
  return rc;
}

int SCERTDB_CountSubjectCerts(SecCertDB* db, const SecDatum* subject) {
  SecCertDBEntry* e = certdb::ReadSubject(db, *subject);
  if (!e) return -1;
  // Counts the keys in the record without looking the certificates up.
  int n = int(e->count);
  SCERTDB_FreeEntry(e);
  return n;
}

int SCERTDB_ForEachNicknameCert(SecCertDB* db, const char* text, SecCertFn fn, void* arg) {
  // The text is tried as a nickname first and as an e-mail address second. Either record leads to
  // a subject, and the walk covers all certificates stored under that subject.
  SecCertDBEntry* e = certdb::ReadNickname(db, text);
  if (!e) e = certdb::ReadSmime(db, text);
  if (!e) return -1;
  int rc = SCERTDB_ForEachSubjectCert(db, &e->derSubject, fn, arg);
  SCERTDB_FreeEntry(e);
  return rc;
}

int SCERTDB_CountNicknameCerts(SecCertDB* db, const char* nickname) {
  SecCertDBEntry* e = certdb::ReadNickname(db, nickname);
  if (!e) return -1;
  int n = SCERTDB_CountSubjectCerts(db, &e->derSubject);
  SCERTDB_FreeEntry(e);
  return n;
}

// Counts the nodes in memory, temporary certificates included, while SCERT_SubjectRecordCount
// counts the keys of the stored record. Both give 0 for a certificate not linked to a list.
int SCERT_SubjectListCount(SecCertificate* c) { return c && c->subjectList ? c->subjectList->count.load() : 0; }
int SCERT_SubjectRecordCount(SecCertificate* c) {
  return c && c->subjectList && c->subjectList->entry ? int(c->subjectList->entry->count) : 0;
}

// ---- nicknames ----

int SCERTDB_NicknameTaken(const char* nickname, const SecDatum* subject, SecCertDB* db) {
  if (!nickname) return 0;
  // A nickname with no record is an ordinary answer here, so the error code from the read is put
  // back.
  int32_t keep = SERR_Get();
  SecCertDBEntry* e = certdb::ReadNickname(db, nickname);
  SERR_Set(keep);
  // One nickname may serve several certificates of the same subject; it is taken only when its
  // record names a different subject.
  int taken = e && !sslder::Same(e->derSubject, *subject);
  SCERTDB_FreeEntry(e);
  return taken;
}

int SCERTDB_BindTempNickname(SecCertDB* db, const char* nickname, const SecDatum* subject) {
  if (!nickname) return 0;
  Guard g(db);
  // The key includes the terminating NUL, the same form certdb::NickKey uses. Binding and
  // unbinding must build it alike or they would miss each other.
  std::string key = certdb::Key(SCERTDB_NICKNAME_RECORD, std::string(nickname) + '\0');
  int rc = certdb::TempPut(db, key, subject->data, subject->len);
  if (rc == 0) return 0;
  std::string bound;
  // TempPut does not overwrite, so an existing binding gives 1. That still counts as success when
  // it already names this subject; a different subject gives -1.
  return rc == 1 && certdb::TempGetBytes(db, key, &bound) == 1 && bound == sslder::Str(*subject) ? 0 : -1;
}

void SCERTDB_UnbindTempNickname(SecCertDB* db, const char* nickname) {
  if (!nickname) return;
  certdb::TempDel(db, certdb::Key(SCERTDB_NICKNAME_RECORD, std::string(nickname) + '\0'));
}

// ---- storing ----

SecCertDBEntry* SCERTDB_StoreCert(SecCertDB* db, SecCertificate* cert, const char* nickname,
                                  const SecTrustWords* trust) {
  // Writes the certificate record, then the nickname record, then the subject record. The entry
  // returned belongs to the caller, which must free it or hand it on as SCERTDB_MakePermanent
  // does.
  if (!db || !db->permanent || !cert) return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  Guard g(db);
  int32_t keep = SERR_Get();
  SecCertDBEntry* subject = certdb::ReadSubject(db, cert->derSubject);
  SERR_Set(keep);
  bool writeNickname = nickname != nullptr;
  // A subject that already has certificates decides the nickname. If it is stored under "A" and
  // the caller passes "B", the new record gets "A" and no nickname record is written.
  if (subject && subject->count >= 1) {
    nickname = subject->nickname;
    writeNickname = false;
  }
  SecCertDBEntry* entry = SCERTDB_NewEntry(SCERTDB_CERT_RECORD);
  if (!entry) {
    SCERTDB_FreeEntry(subject);
    return nullptr;
  }
  entry->trust = trust ? *trust : SecTrustWords{};
  bool ok = SDATUM_CopyInto(entry->pool, &entry->derCert, &cert->derCert) == 0 &&
            (!nickname || (entry->nickname = SPOOL_StrDup(entry->pool, nickname)) != nullptr);
  // The key's bytes come from the entry's pool, so each undo step below deletes by key before it
  // frees entry.
  SecDatum key = {};
  ok = ok && SCERT_ComputeKey(entry->pool, &cert->derCert, &key) == 0;
  if (!ok || SCERTDB_WriteEntry(db, entry, &key) != 0) {
    SCERTDB_FreeEntry(entry);
    SCERTDB_FreeEntry(subject);
    return nullptr;
  }
  SecDatum nickKey = nickname ? certdb::NickKey(nickname) : SecDatum{};
  if (writeNickname) {
    SecCertDBEntry* ne = SCERTDB_NewEntry(SCERTDB_NICKNAME_RECORD);
    bool wrote = ne && SDATUM_CopyInto(ne->pool, &ne->derSubject, &cert->derSubject) == 0 &&
                 SCERTDB_WriteEntry(db, ne, &nickKey) == 0;
    SCERTDB_FreeEntry(ne);
    if (!wrote) {
      SCERTDB_DeleteEntry(db, SCERTDB_CERT_RECORD, &key);
      SCERTDB_FreeEntry(entry);
      SCERTDB_FreeEntry(subject);
      return nullptr;
    }
  }
  bool fresh = subject == nullptr;
  if (fresh) subject = SCERTDB_NewEntry(SCERTDB_SUBJECT_RECORD);
  ok = subject != nullptr;
  if (ok && fresh && nickname) ok = (subject->nickname = SPOOL_StrDup(subject->pool, nickname)) != nullptr;
  // Reached only for a stored subject record with no certificates and no nickname: with one or
  // more certificates, nickname was replaced by the record's own above.
  if (ok && !fresh && !subject->nickname && nickname)
    ok = (subject->nickname = SPOOL_StrDup(subject->pool, nickname)) != nullptr;
  bool listed = false;
  // Storing the same certificate again must not list its key twice; the subject record is then
  // rewritten with its keys unchanged.
  for (uint32_t i = 0; ok && i < subject->count; i++) listed = listed || sslder::Same(subject->certKeys[i], key);
  if (ok && !listed) {
    uint32_t at = PlaceAmong(db, cert, subject->certKeys, subject->count);
    ok = InsertKey(subject, at, key, cert->subjectKeyId);
  }
  if (ok) ok = RewriteSubject(db, subject, cert->derSubject) == 0;
  if (!ok) {
    SCERTDB_DeleteEntry(db, SCERTDB_CERT_RECORD, &key);
    if (writeNickname) SCERTDB_DeleteEntry(db, SCERTDB_NICKNAME_RECORD, &nickKey);
    SCERTDB_FreeEntry(entry);
    SCERTDB_FreeEntry(subject);
    return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  }
  // Hands subject over to the cached list, or has it freed, so it is not freed here as on the
  // failure paths.
  RefreshListEntry(db, cert->derSubject, subject);
  return entry;
}

int SCERTDB_MakePermanent(SecCertificate* cert, const char* nickname, const SecTrustWords* trust) {
  SecCertDB* db = DbOf(cert);
  if (!db) return SERR_Set(SECERR_BAD_DATABASE), -1;
  Guard g(db);
  // Checked before anything is written, so a nickname that belongs to another subject leaves the
  // database and the certificate unchanged.
  if (SCERTDB_NicknameTaken(nickname, &cert->derSubject, db)) return -1;
  SecCertDBEntry* entry = SCERTDB_StoreCert(db, cert, nickname, trust);
  if (!entry) return -1;
  char* old = cert->nickname;
  cert->nickname = entry->nickname ? SPOOL_StrDup(cert->pool, entry->nickname) : nullptr;
  // Trust points into the new entry, so that entry must live as long as the certificate uses it;
  // dbEntry keeps it. The pointer is moved before the old entry is freed, as it may have pointed
  // into that one.
  cert->trust = &entry->trust;
  cert->permanent = 1;
  if (cert->dbEntry) SCERTDB_FreeEntry(cert->dbEntry);
  cert->dbEntry = entry;
  // The old in-memory binding is dropped only when the caller gave a different nickname; the one
  // actually stored is bound next.
  if (nickname && old && std::strcmp(old, nickname) != 0) SCERTDB_UnbindTempNickname(db, old);
  if (cert->nickname && SCERTDB_BindTempNickname(db, cert->nickname, &cert->derSubject) != 0) return -1;
  return 0;
}

int SCERTDB_DeletePermanent(SecCertificate* cert) {
  if (!cert || !cert->permanent) return 0;
  SecCertDB* db = DbOf(cert);
  Guard g(db);
  int rc = 0;
  if (SCERTDB_DeleteEntry(db, SCERTDB_CERT_RECORD, &cert->certKey) != 0) rc = -1;
  int32_t keep = SERR_Get();
  SecCertDBEntry* subject = certdb::ReadSubject(db, cert->derSubject);
  SERR_Set(keep);
  // The nickname record is shared by the subject's certificates, so it goes only with the last of
  // them.
  if (cert->nickname && subject && subject->count == 1) {
    SecDatum nk = certdb::NickKey(cert->nickname);
    SCERTDB_DeleteEntry(db, SCERTDB_NICKNAME_RECORD, &nk);
  }
  if (subject && subject->count < 2) {
    if (subject->email) {
      SecDatum mk = certdb::NickKey(subject->email);
      SCERTDB_DeleteEntry(db, SCERTDB_SMIME_RECORD, &mk);
    }
    SCERTDB_DeleteEntry(db, SCERTDB_SUBJECT_RECORD, &cert->derSubject);
    SCERTDB_FreeEntry(subject);
    subject = nullptr;
    // Clearing the list's stored record lets SCERTDB_RemoveFromSubjectList free the list once its
    // last node is gone.
    if (cert->subjectList && cert->subjectList->entry) {
      SCERTDB_FreeEntry(cert->subjectList->entry);
      cert->subjectList->entry = nullptr;
    }
  } else if (subject) {
    // Closes the gap in place, keeping keys and ids in step and in order: removing B from A, B, C
    // leaves A, C and a count of 2.
    uint32_t j = 0;
    for (uint32_t i = 0; i < subject->count; i++) {
      if (sslder::Same(subject->certKeys[i], cert->certKey)) continue;
      subject->certKeys[j] = subject->certKeys[i];
      subject->keyIds[j] = subject->keyIds[i];
      j++;
    }
    subject->count = j;
    RewriteSubject(db, subject, cert->derSubject);
    RefreshListEntry(db, cert->derSubject, subject);
  }
  cert->permanent = 0;
  SCERTDB_RemoveFromSubjectList(cert);
  // The call above clears the link and may have freed the list, so it is fetched again, and
  // created if need be.
  cert->subjectList = SCERTDB_GetSubjectList(db, &cert->derSubject, 1);
  if (cert->subjectList) {
    // Listed again so that leaving the in-memory database unlinks it.
    SecSubjectIndex* list = cert->subjectList;
    bool listed = false;
    for (SecSubjectNode* n = list->first; n; n = n->next) listed = listed || sslder::Same(n->certKey, cert->certKey);
    if (!listed) SCERTDB_AddToSubjectList(cert);
  }
  if (cert->dbEntry) SCERTDB_FreeEntry(cert->dbEntry);
  // Trust may point into the entry just freed, so both pointers are cleared together.
  cert->dbEntry = nullptr;
  cert->trust = nullptr;
  // A token's binding holds no reference: the token's object and the
  // caller release their own.
  if (!cert->token.slot) SCERTDB_RemoveTemp(cert);
  // Reports only whether the certificate record itself was deleted; failures on the nickname,
  // e-mail and subject records don't change it.
  return rc;
}

int SCERT_GetTrust(SecCertificate* cert, SecTrustWords* out) {
  if (!cert || !cert->trust) return -1;
  *out = *cert->trust;
  return 0;
}

int SCERTDB_ChangeTrust(SecCertDB* db, SecCertificate* cert, const SecTrustWords* trust) {
  if (!cert || !cert->trust || !trust) return -1;
  Guard g(db);
  *cert->trust = *trust;
  // Without a stored entry the change lasts only in memory. Otherwise the entry gets the same
  // words and is written back whole under the certificate's key.
  if (!cert->dbEntry) return 0;
  cert->dbEntry->trust = *trust;
  return SCERTDB_WriteEntry(db ? db : DbOf(cert), cert->dbEntry, &cert->certKey);
}

int SCERTDB_SetTrustForUsage(SecCertificate* cert, int usage, int authoritiesOnly, const char* nickname) {
  uint32_t kinds = 0;
  bool authority = SCERT_IsAuthority(cert, &kinds);
  if (authoritiesOnly && !authority) return 0;
  char* defaultNick = nullptr;
  if (authority) {
    defaultNick = SCERT_DefaultNickname(cert);
    // An authority is stored under its default nickname, and the caller's is ignored. The string
    // must stay allocated until SCERTDB_MakePermanent has used it, hence the free at the end.
    nickname = defaultNick;
    // Bits are filled in only when the whole group is clear: a type of 0x00 becomes 0x07, while
    // 0x02 stays 0x02. Certificates that are not authorities get the same treatment with 0xF0.
    if (!(cert->certType & 0x07)) cert->certType |= 0x07;
  } else if (!(cert->certType & 0xF0)) {
    cert->certType |= 0xF0;
  }
  SecTrustWords add = {};
  if (usage == 4 || usage == 5) {
    if (authority) {
      if (cert->certType & SCERT_TYPE_SMIME_CA) add.email = STRUST_VALID_CA;
    } else if (cert->emailAddress && (cert->certType & SCERT_TYPE_SMIME) &&
               (cert->rawKeyUsage & SKU_KEY_ENCIPHERMENT)) {
      add.email = STRUST_VALID_PEER;
    }
  } else if (usage == 7) {
    if (authority) {
      if (cert->certType & SCERT_TYPE_SSL_CA) add.ssl = STRUST_VALID_CA;
      if (cert->certType & SCERT_TYPE_SMIME_CA) add.email = STRUST_VALID_CA;
      if (cert->certType & SCERT_TYPE_OBJECT_SIGNING_CA) add.objectSigning = STRUST_VALID_CA;
    } else {
      if (cert->certType & SCERT_TYPE_SSL_CLIENT) add.ssl = STRUST_VALID_PEER;
      if (cert->certType & SCERT_TYPE_SMIME) add.email = STRUST_VALID_PEER;
      if (cert->certType & SCERT_TYPE_OBJECT_SIGNING) add.objectSigning = STRUST_VALID_PEER;
    }
  }
  int rc = 0;
  // Usages other than 4, 5 and 7, or a type that matches none of the tests, add nothing; the call
  // then returns 0 without touching the database.
  if (add.ssl || add.email || add.objectSigning) {
    if (cert->permanent && cert->trust) {
      // New bits are merged into the present words, so trust granted earlier is kept.
      SecTrustWords t = {cert->trust->ssl | add.ssl, cert->trust->email | add.email,
                         cert->trust->objectSigning | add.objectSigning};
      rc = SCERTDB_ChangeTrust(DbOf(cert), cert, &t);
    } else {
      rc = SCERTDB_MakePermanent(cert, nickname, &add);
    }
  }
  SMEM_Free(defaultNick);
  return rc;
}

int SCERTDB_AddUserTrust(SecCertDB* db, SecCertificate* cert, int usage) {
  if (!cert || !cert->permanent || !cert->trust) return -1;
  // The default applies to this local copy only; unlike SCERTDB_SetTrustForUsage, the
  // certificate's own type stays as it is.
  uint32_t type = cert->certType & 0xF0 ? cert->certType : 0xF0;
  SecTrustWords t = *cert->trust;
  if (usage == 4 || usage == 5) {
    if ((type & SCERT_TYPE_SMIME) && (cert->rawKeyUsage & SKU_KEY_ENCIPHERMENT)) t.email |= STRUST_VALID_PEER;
  } else if (usage == 7) {
    if (type & SCERT_TYPE_SMIME) t.email |= STRUST_VALID_PEER;
    if (type & SCERT_TYPE_SSL_CLIENT) t.ssl |= STRUST_USER;
    if (type & SCERT_TYPE_SMIME) t.email |= STRUST_USER;
    if (type & SCERT_TYPE_OBJECT_SIGNING) t.objectSigning |= STRUST_USER;
  }
  return SCERTDB_ChangeTrust(db ? db : DbOf(cert), cert, &t);
}

int SCERTDB_RenameCert(SecCertificate* cert, const char* nickname) {
  if (!cert || !cert->permanent || !cert->dbEntry || !nickname) return -1;
  SecCertDBEntry* e = cert->dbEntry;
  // The entry and the certificate each get a copy from their own pool, since the entry can be
  // replaced while the certificate lives on.
  e->nickname = SPOOL_StrDup(e->pool, nickname);
  if (!e->nickname || SCERTDB_WriteEntry(DbOf(cert), e, &cert->certKey) != 0) return -1;
  cert->nickname = SPOOL_StrDup(cert->pool, nickname);
  return cert->nickname ? 0 : -1;
}

int SCERTDB_EnsureNickname(SecCertificate* cert, const char* nickname) {
  if (!cert || cert->nickname) return 0;
  SecCertDB* db = DbOf(cert);
  Guard g(db);
  int32_t keep = SERR_Get();
  SecCertDBEntry* subject = certdb::ReadSubject(db, cert->derSubject);
  SERR_Set(keep);
  int rc = 0;
  // A nickname already stored for the subject wins over the one passed in, so certificates of one
  // subject keep a common name.
  if (subject && subject->nickname) {
    cert->nickname = SPOOL_StrDup(cert->pool, subject->nickname);
  } else if (nickname) {
    if (subject && (subject->nickname = SPOOL_StrDup(subject->pool, nickname)))
      rc = RewriteSubject(db, subject, cert->derSubject);
    if (rc == 0 && cert->dbEntry) {
      cert->dbEntry->nickname = SPOOL_StrDup(cert->dbEntry->pool, nickname);
      rc = SCERTDB_WriteEntry(db, cert->dbEntry, &cert->certKey);
    }
    cert->nickname = SPOOL_StrDup(cert->pool, nickname);
    if (rc == 0) rc = SCERTDB_BindTempNickname(db, nickname, &cert->derSubject);
  }
  SCERTDB_FreeEntry(subject);
  return rc;
}

// ---- S/MIME profiles ----

SecDatum* SCERT_GetSmimeOptions(SecCertificate* cert) {
  if (!cert || !cert->emailAddress) return nullptr;
  SecCertDBEntry* e = certdb::ReadSmime(DbOf(cert), cert->emailAddress);
  // Cloned because the record is freed on the next line; the caller owns the result. Null covers
  // both a missing record and one without options.
  SecDatum* out = e && e->options.len ? SDATUM_Clone(&e->options) : nullptr;
  SCERTDB_FreeEntry(e);
  return out;
}

int SCERT_SaveSmimeProfile(SecCertificate* cert, const SecDatum* options, const SecDatum* optionsTime) {
  if (!cert || !cert->emailAddress) return -1;
  SecCertDB* db = DbOf(cert);
  Guard g(db);
  // The extra reference lets the end of the function release self in the same way whether it is
  // cert or the substitute found below.
  SecCertificate* self = SCERT_AddRef(cert);
  if (!(cert->keyUsage & (SKU_KEY_ENCIPHERMENT | SKU_KEY_AGREEMENT))) {
    SCERT_Release(self);
    // A certificate that can neither encipher nor agree keys is replaced by another of its
    // subject. If there is none, nothing is saved and the result is still 0.
    self = SCERTDB_FindBestCert(db, &cert->derSubject, 0, 5, 0, SCERT_Now(), 0);
    if (!self) return 0;
  }
  // Options count only together with their time; if either is missing or empty, both are dropped.
  if (!options || !optionsTime || !options->len || !optionsTime->len) options = optionsTime = nullptr;
  const char* address = self->emailAddress ? self->emailAddress : cert->emailAddress;
  SecCertificate* best = SCERTDB_FindEmailCert(db, address);
  int32_t keep = SERR_Get();
  SecCertDBEntry* stored = certdb::ReadSmime(db, address);
  SERR_Set(keep);
  int rc = 0;
  bool save = false;
  if (!stored) {
    save = true;
  } else if (options) {
    // The lowest possible start value lets new options replace a record that carries no time. With
    // both times present the new one must be strictly later, so saving the same profile twice
    // writes once.
    int64_t storedTime = INT64_MIN, newTime = 0;
    if (stored->optionsTime.len) SDER_DecodeUTCTime(&storedTime, &stored->optionsTime);
    save = SDER_DecodeUTCTime(&newTime, optionsTime) == 0 && storedTime < newTime;
  } else if (!stored->optionsTime.len) {
    // With no times on either side, the certificates decide: self must be newer than the address's
    // current one. A stored profile that has a time is not replaced by one without.
    if (!best) rc = -1;
    else save = best != self && SCERT_IsNewer(self, best);
  }
  if (save) {
    // The address's previous certificate stops being its e-mail
    // certificate; it stays in the database.
    if (best && best != self && best->trust && (best->trust->email & STRUST_VALID_PEER)) {
      SecTrustWords t = *best->trust;
      t.email &= ~STRUST_VALID_PEER;
      SCERTDB_ChangeTrust(db, best, &t);
    }
    SecCertDBEntry* p = SCERTDB_NewEntry(SCERTDB_SMIME_RECORD);
    SecDatum key = certdb::NickKey(address);
    bool ok = p && SDATUM_CopyInto(p->pool, &p->derSubject, &self->derSubject) == 0 &&
              (!options || (SDATUM_CopyInto(p->pool, &p->options, options) == 0 &&
                            SDATUM_CopyInto(p->pool, &p->optionsTime, optionsTime) == 0));
    if (ok) {
      // The old profile is removed before the write. Its absence is normal for a new address, so
      // the error code is restored in between.
      SCERTDB_DeleteEntry(db, SCERTDB_SMIME_RECORD, &key);
      SERR_Set(keep);
      ok = SCERTDB_WriteEntry(db, p, &key) == 0;
    }
    SCERTDB_FreeEntry(p);
    SecCertDBEntry* subject = ok ? certdb::ReadSubject(db, self->derSubject) : nullptr;
    if (subject) {
      // A subject record names one address. When it changes, the profile under the former address
      // is deleted so that it doesn't keep pointing to this subject.
      if (subject->email && std::strcmp(subject->email, address) != 0) {
        SecDatum oldKey = certdb::NickKey(subject->email);
        SCERTDB_DeleteEntry(db, SCERTDB_SMIME_RECORD, &oldKey);
      }
      subject->email = SPOOL_StrDup(subject->pool, address);
      ok = subject->email && RewriteSubject(db, subject, self->derSubject) == 0;
      // Passes ownership of subject on even if the rewrite failed, so it must not be freed here.
      RefreshListEntry(db, self->derSubject, subject);
    }
    rc = ok ? 0 : -1;
  }
  SCERTDB_FreeEntry(stored);
  SCERT_Release(best);
  SCERT_Release(self);
  return rc;
}
