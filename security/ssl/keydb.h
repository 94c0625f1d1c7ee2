// The key and certificate databases, as far as the built-in token needs
// them, and the table that hands them to it
// (install with P11W_SetTokenDatabase(SKEYDB_TokenDatabase()) at security
// start-up).
#pragma once

#include <cstdint>

#include "security/token/secitem.h"
#include "security/token/tokendb.h"

struct SecKeyDB;
struct SecCertificate;
struct SecLowPrivateKey;

// ---- key database ----
using SecKeyDBFileName = char* (*)(void* arg, int version);
SecKeyDB* SKEYDB_Open(int readOnly, SecKeyDBFileName name, void* arg);
void SKEYDB_SetDefault(SecKeyDB* db);
SecKeyDB* SKEYDB_GetDefault();
void SKEYDB_SetDefaultAlgorithm(int tag);
int SKEYDB_DefaultAlgorithm();
// SHA-1 of the global salt (when given) and the password text: 20 bytes.
SecDatum* SKEYDB_HashPassword(const char* password, const SecDatum* globalSalt);
int SKEYDB_HasPassword(SecKeyDB* db);
int SKEYDB_SetPassword(SecKeyDB* db, const SecDatum* key);
int SKEYDB_CheckPassword(SecKeyDB* db, const SecDatum* key);
int SKEYDB_ChangePassword(SecKeyDB* db, const SecDatum* oldKey, const SecDatum* newKey);
using SecKeyDBPasswordFn = SecDatum* (*)(void* arg, SecKeyDB* db);
int SKEYDB_StoreKey(SecKeyDB* db, const SecLowPrivateKey* key, const SecDatum* recordKey, const char* nickname,
                    SecKeyDBPasswordFn password, void* arg);
SecLowPrivateKey* SKEYDB_FindKeyWithKey(const SecDatum* recordKey, const SecDatum* password, SecKeyDB* db);
int SKEYDB_KeyExistsForCert(SecKeyDB* db, SecCertificate* cert);
int SKEYDB_DeleteKey(SecKeyDB* db, const SecDatum* recordKey);
using SecKeyDBTraverseFn = int (*)(const SecDatum* key, const SecDatum* value, void* arg);
int SKEYDB_Traverse(SecKeyDB* db, SecKeyDBTraverseFn fn, void* arg);

// The table through which the built-in token reaches the key database and
// the certificate database (security/ssl/cert.h).
const SecTokenDatabase* SKEYDB_TokenDatabase();
