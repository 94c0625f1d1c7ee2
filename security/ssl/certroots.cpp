// Built-in root certificates: a new database receives every row, an
// existing one only the rows newer than its stored content version, so
// trust the user changed on older rows stays as it is.
//
// Rows whose certificate does not ship are skipped; the content version is
// then left unwritten, so that a later release that carries the bytes
// still reaches databases made before it.
#include "security/ssl/certroots.h"

#include <cstdlib>
#include <cstring>

#include "security/ssl/cert.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"

namespace {

// A null entry marks a certificate that does not ship. The table keeps the pointer it is given and
// makes no copy, so a text passed to SCERTDB_SetBuiltinRootText must outlive its use here.
const char* gTexts[SCERTDB_ROOT_CERTS] = {};

bool TableComplete() {
  for (const char* t : gTexts)
    if (!t) return false;
  return true;
}

// Owns the decoded bytes and frees them on scope exit. Item() only borrows them, so it is good
// while the Der lives, and copying a Der would free the bytes twice.
struct Der {
  uint8_t* bytes = nullptr;
  uint32_t len = 0;
  ~Der() { SMEM_Free(bytes); }
  SecDatum Item() const { return {0, bytes, len}; }
};

bool Decode(const char* base64, Der* out) {
  if (!base64) return SERR_Set(SECERR_BAD_DER), false;
  out->bytes = SB64_Decode(base64, &out->len);
  return out->bytes != nullptr;
}

// Changes trust only on a root that is stored permanently, so a trust row does not bring back a
// root that was removed. Each word meets its mask: 0x30 with mask 0x10 becomes 0x20 under
// SROOT_AND_NOT, 0x30 under SROOT_OR and 0x10 under SROOT_SET.
void ApplyTrust(SecCertDB* db, const SecRootRow& row) {
  SecCertificate* c = SCERTDB_RootCert(db, gTexts[row.cert]);
  if (!c) return;
  if (c->permanent && c->trust) {
    uint32_t now[3] = {c->trust->ssl, c->trust->email, c->trust->objectSigning};
    for (int i = 0; i < 3; i++) {
      if (row.action == SROOT_OR) now[i] |= row.masks[i];
      else if (row.action == SROOT_AND_NOT) now[i] &= ~row.masks[i];
      else now[i] = row.masks[i];
    }
    SecTrustWords t = {now[0], now[1], now[2]};
    SCERTDB_ChangeTrust(db, c, &t);
  }
  SCERT_Release(c);
}

}  // namespace

const char* SCERTDB_BuiltinRootText(int cert) {
  return cert >= 0 && cert < SCERTDB_ROOT_CERTS ? gTexts[cert] : nullptr;
}

void SCERTDB_SetBuiltinRootText(int cert, const char* base64) {
  if (cert >= 0 && cert < SCERTDB_ROOT_CERTS) gTexts[cert] = base64;
}

int SCERTDB_AddRoot(SecCertDB* db, const char* base64, const char* nickname, const uint32_t trust[3]) {
  Der der;
  if (!Decode(base64, &der)) return -1;
  SecDatum item = der.Item();
  SecDatum key{};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return SERR_Set(SECERR_NO_MEMORY), -1;
  if (SCERT_ComputeKey(pool, &item, &key) != 0) {
    SPOOL_Free(pool);
    return -1;
  }
  // The key lives in the pool, so the pool is freed only after the lookup. A certificate already
  // in the database counts as success and keeps its trust.
  SecCertificate* present = SCERTDB_LookupByKey(db, &key);
  SPOOL_Free(pool);
  if (present) {
    SCERT_Release(present);
    return 0;
  }
  SecDatum subject{};
  if (SCERT_ExtractSubject(&item, &subject) != 0) return -1;
  SecCertificate* named = SCERTDB_LookupByNickname(db, nickname);
  // Certificates of one subject may share a nickname. When a permanent certificate of another
  // subject holds it, the root is left out and 0 is returned.
  bool other =
      named && named->permanent &&
      !(named->derSubject.len == subject.len && memcmp(named->derSubject.data, subject.data, subject.len) == 0);
  SCERT_Release(named);
  SMEM_Free(subject.data);
  if (other) return 0;
  SecCertificate* c = SCERTDB_ImportTempCert(db, &item, nullptr, 0, 1);
  if (!c) return -1;
  SecTrustWords t = {trust[0], trust[1], trust[2]};
  int rc = SCERTDB_MakePermanent(c, nickname, &t);
  SCERT_Release(c);
  return rc;
}

SecCertificate* SCERTDB_RootCert(SecCertDB* db, const char* base64) {
  Der der;
  if (!Decode(base64, &der)) return nullptr;
  SecDatum item = der.Item();
  return SCERTDB_ImportTempCert(db, &item, nullptr, 0, 1);
}

int SCERTDB_InstallRoots(SecCertDB* db) {
  int rc = 0;
  for (const SecRootRow& row : kBuiltinRoots) {
    // A new database holds nothing to delete, so those rows are passed over; rows of the other
    // actions add the root with the row's full trust, not its masks.
    if (row.action == SROOT_DELETE || !gTexts[row.cert]) continue;
    rc = SCERTDB_AddRoot(db, gTexts[row.cert], row.nickname, row.trust);
  }
  if (TableComplete()) SCERTDB_SetContentVersion(db);
  return rc;
}

int SCERTDB_UpdateRoots(SecCertDB* db) {
  int32_t keep = SERR_Get();
  int stored = SCERTDB_GetContentVersion(db);
  if (stored > 21) return 0;
  for (const SecRootRow& row : kBuiltinRoots) {
    // With a stored version of 15, a row of version 15 is skipped and one of 16 is applied.
    // SROOT_INSTALL_ONLY sorts below SROOT_ADD, so such rows reach new databases only.
    if (row.contentVersion <= stored || row.action < SROOT_ADD || !gTexts[row.cert]) continue;
    if (row.action == SROOT_ADD) {
      SCERTDB_AddRoot(db, gTexts[row.cert], row.nickname, row.trust);
    } else if (row.action == SROOT_DELETE) {
      SecCertificate* c = SCERTDB_RootCert(db, gTexts[row.cert]);
      if (c && c->permanent) SCERTDB_DeletePermanent(c);
      SCERT_Release(c);
    } else {
      ApplyTrust(db, row);
    }
  }
  if (TableComplete()) SCERTDB_SetContentVersion(db);
  // A step that fails does not fail the open.
  SERR_Set(keep);
  return 0;
}
