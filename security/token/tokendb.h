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
struct SecLowPublicKey;
struct SecSlot;

// What the token reads of a certificate; the items point into it.
struct SecTokenCertFields {
  SecDatum der;
  SecDatum issuer;   // DER name
  SecDatum serial;   // as the certificate record keeps it
  SecDatum subject;  // DER name
  const char* nickname;
  // Trust words (SSL, e-mail, object signing), when the certificate has any.
  int hasTrust = 0;
  uint32_t trust[3] = {0, 0, 0};
  int permanent = 0;
  int keyAlgorithmTag = 0;  // of its public key
};

// The token object a certificate record was found as. ownsSlotRef: the
// record holds a counted reference on the slot (a certificate in that
// slot's own list gives it up, so that the two do not keep each other).
struct SecTokenBinding {
  SecSlot* slot;
  uint64_t object;
  int32_t ownsSlotRef;
};

// Certificates the token may look up without a login.
enum SecTokenCertQuery : int {
  STOKEN_CERT_BY_DER = 0,
  STOKEN_CERT_BY_NICKNAME = 1,
  STOKEN_CERT_BY_SUBJECT = 2,
  STOKEN_CERT_BY_ISSUER_SERIAL = 3
};

// A certificate handed to the token (an opaque record of the database) is
// the token's to release with releaseCert.
using SecTokenCertFn = int (*)(void* cert, void* arg);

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

  // Certificate database. The certificate the DER decodes to, entered in
  // the temporary database under the nickname (may be null); null when it
  // does not decode.
  void* (*importTempCert)(const SecDatum* der, const char* nickname) = nullptr;
  void (*releaseCert)(void* cert) = nullptr;
  int (*certFields)(void* cert, SecTokenCertFields* out) = nullptr;
  // The certificate's public key; destroyed by the caller.
  SecLowPublicKey* (*certPublicKey)(void* cert) = nullptr;
  // 1 when the key database holds the certificate's private key.
  int (*keyExistsForCert)(void* cert) = nullptr;
  // Trust words in order SSL, e-mail, object signing.
  int (*makePermanent)(void* cert, const char* nickname, const uint32_t trust[3]) = nullptr;
  int (*addUserTrust)(void* cert, uint32_t usage) = nullptr;
  int (*deletePermanent)(void* cert) = nullptr;
  int (*ensureNickname)(void* cert, const char* nickname) = nullptr;
  // Every user certificate (user trust and a nickname); stops at non-zero.
  int (*forEachUserCert)(SecTokenCertFn fn, void* arg) = nullptr;
  // The user certificates that a query names; b is the serial number of an
  // issuer-and-serial query.
  int (*findUserCerts)(int query, const SecDatum* a, const SecDatum* b, SecTokenCertFn fn, void* arg) = nullptr;

  // Certificate records of outside tokens.
  SecTokenBinding* (*certBinding)(void* cert) = nullptr;
  // The certificate takes the nickname; a different earlier one becomes its
  // temporary nickname.
  int (*setTokenNickname)(void* cert, const char* nickname) = nullptr;
  // OR-s the words into the certificate's trust (zero words when it had none).
  int (*addTrust)(void* cert, const uint32_t trust[3]) = nullptr;
  // 1 for an authority; kinds gets 0x04 SSL, 0x02 e-mail, 0x01 object signing.
  int (*certAuthority)(void* cert, uint32_t* kinds) = nullptr;
  // Heap text (SMEM_Free) or null.
  char* (*defaultNickname)(void* cert) = nullptr;
  // Missing DSA or KEA parameters from the issuer chain; 0 or -1.
  int (*inheritParams)(void* cert) = nullptr;
  void* (*addRefCert)(void* cert) = nullptr;
  // 0 when the two certificates' KEA domain parameters are the same.
  int (*compareKeaParams)(void* a, void* b) = nullptr;
};

// Installs the table (null: no databases). Returns the previous one.
const SecTokenDatabase* P11W_SetTokenDatabase(const SecTokenDatabase* db);
