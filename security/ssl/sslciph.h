// The process-wide tables the SSL handshakes consult: the SSL 3.0 suites and
// their preference rows, the SSL 2.0 cipher-kind bits, the export policy and
// its built-in record, the client session cache, and FORTEZZA pre-encrypted
// file headers. One monitor guards the tables and the cache.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "security/token/secitem.h"

struct SecCertificate;

// A cipher: an SSL 3.0 suite number, or 0xFF00 + an SSL 2.0 kind (1 to 7).
constexpr int SSL2_CIPHER_BASE = 0xFF00;

struct SecBulkCipherDef {
  int index;
  uint32_t mechanism;  // 0xFFFFFFFF: none
  int keyBytes;
  int secretKeyBytes;
  int kind;  // 0 stream, 1 block
  int ivBytes;
  int blockBytes;
  int exportClass;  // 1 domestic, 2 export, 0 other
  const char* name;
};
struct SecSuiteDef {
  uint16_t suite;
  int bulk;
  int mac;
  int keyExchange;
};
// Key-exchange rows: kind (1 RSA, 33 DH, 4113 KEA), signature kind (1 RSA,
// 2 DSA, 0 none), export limit (0 none, else the longest server key in bits)
// and whether the derivations use the FIPS variants.
struct SecKeyExchangeDef {
  int index;
  uint32_t kind;
  int signKind;
  int exportLimited;
  int limitBits;
  int fips;
};
// MAC rows: 0 null, 1 MD5, 2 SHA.
struct SecMacDef {
  int index;
  uint32_t mechanism;
  int padBytes;
  int size;
};
const SecBulkCipherDef* SSOCK_BulkCipher(int index);
const SecKeyExchangeDef* SSOCK_KeyExchange(int index);
const SecMacDef* SSOCK_Mac(int index);
const SecSuiteDef* SSOCK_FindSuite(uint16_t suite);

int SSOCK_SetCipherPolicy(int cipher, int policy);
int SSOCK_EnableCipher(int cipher, int on);
// The suite's row: allowed at level (1 or 2) and usable (enabled, and the
// token layer does its mechanisms). 0 for a suite outside the table.
int SSOCK_SuiteUsable(uint16_t suite, int level);
int SSOCK_CountUsableSuites(int level);
// The preference table's rows in order.
int SSOCK_PreferenceCount();
uint16_t SSOCK_PreferenceSuite(int row);
bool SSOCK_StepUpAllowed();
uint32_t SSOCK_Ssl2Allowed();
uint32_t SSOCK_Ssl2Enabled();

// The built-in policy record (19 identifiers, all allowed).
int SSOCK_ApplyBuiltinPolicy();
int SSOCK_PolicyMaxKeyBits();
struct SslPolicyIterator;
SslPolicyIterator* SSOCK_NewPolicyIterator(int onlyAllowed);
int SSOCK_PolicyNext(SslPolicyIterator* it);  // -1 at the end
int SSOCK_PolicyOf(int cipher);
void SSOCK_FreePolicyIterator(SslPolicyIterator* it);
// Whether SSL 2.0 kind 7 is allowed, and the mask of allowed bulk ciphers;
// both need a policy set first.
bool SSOCK_Allows3DES();
uint32_t SSOCK_AllowedBulkMask();

// ---- session cache ----
struct SecSessionEntry {
  SecSessionEntry* next;
  sockaddr_storage address;  // family, address and port of the peer
  char* peerID;
  char* urlHost;
  SecCertificate* peerCert;
  uint16_t version;  // 2 or 0x0300
  int64_t time;      // seconds since 1970, when cached
  int cacheState;    // 0 never cached, 1 cached, 2 removed
  int references;
  uint8_t sessionID[32];
  uint8_t sessionIDLength;
  // SSL 2.0
  SecDatum masterKey;
  int cipherKind;
  SecDatum keyArg;
  int keyBits;
  int secretKeyBits;
  // SSL 3.0
  uint32_t moduleID;
  uint32_t slotID;
  uint32_t wrapKeyID;
  uint32_t wrapMechanism;
  uint32_t slotSeries;
  uint8_t masterSecret[48];
  uint8_t masterSecretLength;
  uint16_t suite;
  uint8_t compression;
  uint8_t resumable;
  uint8_t policyLevel;
};
// A new entry with one reference, for the peer and its host (the host part
// of the peer host name is kept), resumable at level 1.
SecSessionEntry* SSOCK_NewSession(const sockaddr* peer, socklen_t length, const char* peerID, const char* peerHostName,
                                  uint16_t version);
SecSessionEntry* SSOCK_SessionLookup(const sockaddr* peer, socklen_t length, const char* peerID,
                                     const char* peerHostName);
void SSOCK_SessionCacheAdd(SecSessionEntry* entry);
void SSOCK_SessionUncache(SecSessionEntry* entry);
void SSOCK_SessionRelease(SecSessionEntry* entry);
void SSOCK_FlushSessionCache();
// The server's cache of SSL 3.0 sessions, found by session ID alone (a new
// reference, or null). Flushed with the client cache.
SecSessionEntry* SSOCK_ServerSessionLookup(const uint8_t* id, int length);
void SSOCK_ServerSessionAdd(SecSessionEntry* entry);
void SSOCK_ServerSessionUncache(SecSessionEntry* entry);
// The clock of the cache in seconds (tests move it); null restores the
// system clock.
void SSOCK_SetSessionClock(int64_t (*now)());
// The host part of a URL or host text: heap text (free), null for null or
// an empty host.
char* SSOCK_UrlHost(const char* text);

// ---- pre-encrypted headers ----
constexpr int SSOCK_PREENC_HEADER_LENGTH = 72;
uint8_t* SSOCK_ConvertPreEncHeader(int fd, const uint8_t* header, int* length);
uint8_t* SSOCK_MakePreEncHeader(int fd, uint8_t* header, int* length);
