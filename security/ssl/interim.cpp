// ---- Interim key database ----
// The real subsystem opens the key database file (key3.db), stores and
// finds encrypted private keys, and checks and changes the password. Until
// it exists no key database opens: every open fails with -8174, the default
// key database stays null, nothing is found, stored or deleted, and every
// call fails as it does on a database that could not be opened. Only the
// password hash, which needs no file, is computed.
#include <cstring>
#include <string>

#include "security/ssl/keydb.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

namespace {
SecKeyDB* gDefaultKeyDb = nullptr;
int gDefaultAlgorithm = 112;

int NoDatabase() {
  SERR_Set(SECERR_BAD_DATABASE);
  return -1;
}
}  // namespace

__attribute__((weak)) SecKeyDB* SKEYDB_Open(int, SecKeyDBFileName, void*) {
  NoDatabase();
  return nullptr;
}
__attribute__((weak)) void SKEYDB_SetDefault(SecKeyDB* db) { gDefaultKeyDb = db; }
__attribute__((weak)) SecKeyDB* SKEYDB_GetDefault() { return gDefaultKeyDb; }
__attribute__((weak)) void SKEYDB_SetDefaultAlgorithm(int tag) { gDefaultAlgorithm = tag; }
__attribute__((weak)) int SKEYDB_DefaultAlgorithm() { return gDefaultAlgorithm; }

__attribute__((weak)) SecDatum* SKEYDB_HashPassword(const char* password, const SecDatum* salt) {
  auto* out = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!out || !SDATUM_Alloc(nullptr, out, SCRY_SHA1_LENGTH)) {
    SMEM_Free(out);
    return nullptr;
  }
  SSha1Context* cx = SCRY_Sha1NewContext();
  if (!cx) {
    SDATUM_Release(out, 1);
    return nullptr;
  }
  SCRY_Sha1Begin(cx);
  if (salt && salt->len) SCRY_Sha1Update(cx, salt->data, salt->len);
  SCRY_Sha1Update(cx, reinterpret_cast<const uint8_t*>(password), uint32_t(std::strlen(password)));
  uint32_t n;
  SCRY_Sha1End(cx, out->data, &n, SCRY_SHA1_LENGTH);
  SCRY_Sha1DestroyContext(cx, 1);
  out->len = n;
  return out;
}

__attribute__((weak)) int SKEYDB_HasPassword(SecKeyDB*) { return -1; }
__attribute__((weak)) int SKEYDB_SetPassword(SecKeyDB*, const SecDatum*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_CheckPassword(SecKeyDB*, const SecDatum*) { return -1; }
__attribute__((weak)) int SKEYDB_ChangePassword(SecKeyDB*, const SecDatum*, const SecDatum*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_StoreKey(SecKeyDB*, const SecLowPrivateKey*, const SecDatum*, const char*,
                                          SecKeyDBPasswordFn, void*) {
  return NoDatabase();
}
__attribute__((weak)) SecLowPrivateKey* SKEYDB_FindKeyWithKey(const SecDatum*, const SecDatum*, SecKeyDB*) {
  NoDatabase();
  return nullptr;
}
__attribute__((weak)) int SKEYDB_KeyExistsForCert(SecKeyDB*, SecCertificate*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_DeleteKey(SecKeyDB*, const SecDatum*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_Traverse(SecKeyDB*, SecKeyDBTraverseFn, void*) { return NoDatabase(); }

// ---- Interim SSL protocols ----
// The real protocols run the SSL 2.0 and 3.0 handshakes (with the session
// cache), form records with the negotiated ciphers and read them back. Until
// they exist no handshake can start: both starts fail with -12268 (SSL
// disabled), so a secure connection ends with an error before any byte is
// sent, and nothing is ever sent or gathered on a secure socket.
#include "security/ssl/sslproto.h"

__attribute__((weak)) int SV2_ClientStart(SecureSocket*) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
__attribute__((weak)) int SV2_ServerStart(SecureSocket*) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
__attribute__((weak)) int SV2_SendClear(SecureSocket*, const uint8_t*, int, int) {
  return SERR_Set(SSLERR_SSL_DISABLED), -1;
}
__attribute__((weak)) int SSL_GatherRecord(SecureSocket*, int) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
__attribute__((weak)) int SSL3_SendCloseNotify(SecureSocket*) { return SERR_Set(SSLERR_SSL_DISABLED), -1; }
