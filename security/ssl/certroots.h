// The built-in root table and its merge into a certificate database
// (internal to security/ssl, and its tests).
#pragma once

#include <cstdint>

struct SecCertDB;
struct SecCertificate;

constexpr int SCERTDB_ROOT_ROWS = 77;
constexpr int SCERTDB_ROOT_CERTS = 58;

enum : int {
  SROOT_INSTALL_ONLY = 0,
  SROOT_ADD = 1,
  SROOT_DELETE = 2,
  SROOT_OR = 3,
  SROOT_AND_NOT = 4,
  SROOT_SET = 5,
};

struct SecRootRow {
  int cert;  // index of the row's certificate text
  const char* nickname;
  uint32_t trust[3];  // SSL, e-mail, object signing
  int contentVersion;
  int action;
  uint32_t masks[3];
};
extern const SecRootRow kBuiltinRoots[SCERTDB_ROOT_ROWS];

// The base64 text of certificate index (0 to 57), or null when it does not
// ship. Tests give their own.
const char* SCERTDB_BuiltinRootText(int cert);
void SCERTDB_SetBuiltinRootText(int cert, const char* base64);

int SCERTDB_AddRoot(SecCertDB* db, const char* base64, const char* nickname, const uint32_t trust[3]);
SecCertificate* SCERTDB_RootCert(SecCertDB* db, const char* base64);
