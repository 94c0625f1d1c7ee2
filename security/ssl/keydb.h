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
// The file-name callback gives a heap path for version 3 (key3.db) or 2
// (the old key.db). A read-write open creates key3.db only when it is
// missing; one that exists but is no version 3 key database is renamed
// aside (and reported), never emptied. Null with -8174 on failure.
using SecKeyDBFileName = char* (*)(void* arg, int version);
SecKeyDB* SKEYDB_Open(int readOnly, SecKeyDBFileName name, void* arg);
SecKeyDB* SKEYDB_OpenFixed(int readOnly, const char* path);
// A read-write open that, when key3.db is missing and no key.db is there
// to convert, does not make the file yet: the new file's records (version,
// a new global salt) are kept in memory and written, synced, by
// SKEYDB_MakePendingFile, before the first change, or at the close.
SecKeyDB* SKEYDB_OpenDeferringNewFile(SecKeyDBFileName name, void* arg);
// 0 when the database has its file (made now or before), else -1 (-8174).
int SKEYDB_MakePendingFile(SecKeyDB* db);
void SKEYDB_Close(SecKeyDB* db);
const SecDatum* SKEYDB_GlobalSalt(SecKeyDB* db);
void SKEYDB_SetDefault(SecKeyDB* db);
SecKeyDB* SKEYDB_GetDefault();
void SKEYDB_SetDefaultAlgorithm(int tag);
int SKEYDB_DefaultAlgorithm();
// SHA-1 of the global salt (when given) and the password text: 20 bytes.
SecDatum* SKEYDB_HashPassword(const char* password, const SecDatum* globalSalt);
int SKEYDB_HasPassword(SecKeyDB* db);
// Non-zero while the keys are being written again under a new password
// (or an upgraded check value); a key or its certificate arriving then
// waits.
int SKEYDB_Reencrypting(SecKeyDB* db);
int SKEYDB_SetPassword(SecKeyDB* db, const SecDatum* key);
int SKEYDB_CheckPassword(SecKeyDB* db, const SecDatum* key);
// Decrypts every key first, then writes a new file with all of them and the
// new check value and renames it over the old one: on any failure every key
// stays under the old password.
int SKEYDB_ChangePassword(SecKeyDB* db, const SecDatum* oldKey, const SecDatum* newKey);
using SecKeyDBPasswordFn = SecDatum* (*)(void* arg, SecKeyDB* db);
int SKEYDB_StoreKey(SecKeyDB* db, const SecLowPrivateKey* key, const SecDatum* recordKey, const char* nickname,
                    SecKeyDBPasswordFn password, void* arg);
// A wrong password fails with -8177, a missing or unreadable entry -8174.
SecLowPrivateKey* SKEYDB_FindKeyWithKey(const SecDatum* recordKey, const SecDatum* password, SecKeyDB* db);
// As FindKeyWithKey; *nickname gets a heap copy (free), null for none.
SecLowPrivateKey* SKEYDB_FindKeyAndNickname(const SecDatum* recordKey, const SecDatum* password, SecKeyDB* db,
                                            char** nickname);
SecLowPrivateKey* SKEYDB_FindKey(SecKeyDB* db, const SecDatum* recordKey, SecKeyDBPasswordFn password, void* arg);
SecLowPrivateKey* SKEYDB_FindKeyForCert(SecKeyDB* db, SecCertificate* cert, SecKeyDBPasswordFn password, void* arg);
// 0 when a key is stored under the certificate's public value, else -1.
int SKEYDB_KeyExistsForCert(SecKeyDB* db, SecCertificate* cert);
int SKEYDB_DeleteKey(SecKeyDB* db, const SecDatum* recordKey);
using SecKeyDBTraverseFn = int (*)(const SecDatum* key, const SecDatum* value, void* arg);
int SKEYDB_Traverse(SecKeyDB* db, SecKeyDBTraverseFn fn, void* arg);
// OID tag of the entry's encryption, 0 when it cannot be read.
int SKEYDB_EntryAlgorithm(SecKeyDB* db, const SecDatum* recordKey);

// What an entry value holds (version 3, or 2 in the old file); -8174 for a
// malformed one (lengths past the value, no nickname terminator).
struct SecKeyDBEntry {
  int version;
  uint32_t saltLength;
  int hasNickname;
  uint32_t encryptedLength;
  int encryptedKeyDecodes;  // the encrypted part is an EncryptedPrivateKeyInfo
};
int SKEYDB_DecodeEntry(const uint8_t* value, uint32_t length, int version, SecKeyDBEntry* out);

// The table through which the built-in token reaches the key database and
// the certificate database (security/ssl/cert.h).
const SecTokenDatabase* SKEYDB_TokenDatabase();
