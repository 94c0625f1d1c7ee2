// The certificate and key databases as the built-in token sees them.
//
// Those databases belong to the SSL layer above; the token reaches them only
// through this table, which security start-up installs. With no table (or a
// null entry) the token behaves as when no database could be opened: no
// password-check entry, nothing stored, nothing found, and every write fails.
#pragma once

#include <cstdint>

#include "security/token/secitem.h"

struct SecLowPrivateKey;

struct SecTokenDatabase {
  // Key database: 1 when it has a password-check entry, 0 when not.
  int (*hasPassword)();
  // The 20-byte password key of a PIN under the database's global salt; heap
  // item, wiped and freed by the caller.
  SecDatum* (*hashPassword)(const uint8_t* pin, uint32_t len);
  // 0 when the key passes the password check.
  int (*checkPassword)(const SecDatum* key);
  int (*setPassword)(const SecDatum* key);
  int (*changePassword)(const SecDatum* oldKey, const SecDatum* newKey);
  void (*setDefaultAlgorithm)(int tag);
  // The private key stored under dbKey (the public value), decrypted.
  SecLowPrivateKey* (*findKey)(const SecDatum* dbKey, const SecDatum* password);
  int (*storeKey)(const SecLowPrivateKey* key, const SecDatum* dbKey, const char* nickname, const SecDatum* password);
  int (*deleteKey)(const SecDatum* dbKey);
  // Calls fn for every key that decrypts with the password; stops at non-zero.
  int (*traverse)(const SecDatum* password, int (*fn)(SecLowPrivateKey* key, const SecDatum* dbKey, void* arg),
                  void* arg);
};

// Installs the table (null: no databases). Returns the previous one.
const SecTokenDatabase* P11W_SetTokenDatabase(const SecTokenDatabase* db);
