// Certificates: the decoded record and its packages, extensions, the
// certificate database (permanent file and in-memory side), its record
// operations, lookups, lists and import, revocation lists, and the checks of
// validity, usage and signature that these build on.
//
// Failures set the security library's last error and return -1 or null.
// Every certificate a function returns carries a reference the caller drops
// with SCERT_Release.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/rtmonitor.h"
#include "security/ssl/secname.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"
#include "security/token/tokendb.h"

struct SecSlot;
struct __db;

struct SecExtension {
  SecDatum id;        // OBJECT IDENTIFIER contents
  SecDatum critical;  // BOOLEAN contents; critical when the first byte is 0xFF
  SecDatum value;     // OCTET STRING contents
};

struct SecTrustWords {
  uint32_t ssl;
  uint32_t email;
  uint32_t objectSigning;
};

enum : uint32_t {
  STRUST_VALID_PEER = 0x001,
  STRUST_TRUSTED_PEER = 0x002,
  STRUST_WARN = 0x004,
  STRUST_VALID_CA = 0x008,
  STRUST_TRUSTED_CA = 0x010,
  STRUST_BUILTIN = 0x020,
  STRUST_USER = 0x040,
  STRUST_TRUSTED_CLIENT_CA = 0x080,
  STRUST_HIDDEN_CA = 0x100,
  STRUST_STEP_UP_CA = 0x200,
};

// Certificate-type bits.
enum : uint32_t {
  SCERT_TYPE_SSL_CLIENT = 0x80,
  SCERT_TYPE_SSL_SERVER = 0x40,
  SCERT_TYPE_SMIME = 0x20,
  SCERT_TYPE_OBJECT_SIGNING = 0x10,
  SCERT_TYPE_SSL_CA = 0x04,
  SCERT_TYPE_SMIME_CA = 0x02,
  SCERT_TYPE_OBJECT_SIGNING_CA = 0x01,
};

// Key-usage bits (first content byte) and the program's two.
enum : uint32_t {
  SKU_DIGITAL_SIGNATURE = 0x80,
  SKU_NON_REPUDIATION = 0x40,
  SKU_KEY_ENCIPHERMENT = 0x20,
  SKU_DATA_ENCIPHERMENT = 0x10,
  SKU_KEY_AGREEMENT = 0x08,
  SKU_CERT_SIGN = 0x04,
  SKU_CRL_SIGN = 0x02,
  SKU_EXPORT_APPROVED = 0x8000,
  SKU_KEY_AGREEMENT_OR_ENCIPHERMENT = 0x4000,
};

struct SecValidity {
  ArenaPool* pool;
  SecDatum notBefore;
  SecDatum notAfter;
};

struct SecSpkiRecord {
  ArenaPool* pool;
  SecAlgorithmIdentifier algorithm;
  SecDatum subjectPublicKey;  // bit string: len counts bits
};

// Database record types (the first byte of every key).
enum : int {
  SCERTDB_VERSION_RECORD = 0,
  SCERTDB_CERT_RECORD = 1,
  SCERTDB_NICKNAME_RECORD = 2,
  SCERTDB_SUBJECT_RECORD = 3,
  SCERTDB_CRL_RECORD = 4,
  SCERTDB_KRL_RECORD = 5,
  SCERTDB_SMIME_RECORD = 6,
  SCERTDB_CONTENT_VERSION_RECORD = 7,
};
constexpr int SCERTDB_FILE_VERSION = 7;
constexpr int SCERTDB_CONTENT_VERSION = 22;

struct SecCertDB {
  __db* permanent = nullptr;
  __db* temp = nullptr;
  // Held around every call on either handle (re-entrant); made with the
  // in-memory side, which stays for the run.
  RtMonitor* monitor = nullptr;
  // Set while a new file is still to be made: `permanent` is then an
  // in-memory hash holding every record the file will start with.
  char* pendingPath = nullptr;
};

struct SecCertDBEntry {
  int type;
  int version;
  int flags;
  ArenaPool* pool;
  // certificate
  SecTrustWords trust;
  SecDatum derCert;
  char* nickname;
  // nickname, subject, S/MIME profile
  SecDatum derSubject;
  // subject
  uint32_t count;
  char* email;
  SecDatum* certKeys;
  SecDatum* keyIds;
  // S/MIME profile
  SecDatum options;
  SecDatum optionsTime;
  // revocation lists
  SecDatum derCrl;
  char* url;
  // content version
  int contentVersion;
};

struct SecSubjectNode {
  SecSubjectNode* next;
  SecSubjectNode* prev;
  SecDatum certKey;
  SecDatum keyId;
};

struct SecSubjectIndex {
  ArenaPool* pool;
  std::atomic<int32_t> count;
  SecSubjectNode* first;
  SecSubjectNode* last;
  SecCertDBEntry* entry;  // the stored subject record, null when none
};

struct SecCertificate {
  ArenaPool* pool;
  char* subjectText;
  char* issuerText;
  int32_t permanent;
  int32_t inTempDb;
  int32_t keep;
  int32_t hostNameOverride;
  int32_t validityOverride;
  SecCertDBEntry* dbEntry;
  SecDatum signedDer;
  SecAlgorithmIdentifier signatureAlgorithm;
  SecDatum signature;  // bits
  SecDatum derCert;
  SecDatum derIssuer;
  SecDatum derSubject;
  SecDatum derPublicKey;
  SecDatum certKey;
  SecDatum version;
  SecDatum serialNumber;
  SecAlgorithmIdentifier tbsSignatureAlgorithm;
  SecName issuer;
  SecValidity validity;
  SecName subject;
  SecSpkiRecord spki;
  SecDatum issuerUniqueId;
  SecDatum subjectUniqueId;
  SecExtension** extensions;
  char* nickname;
  char* tempNickname;
  char* emailAddress;
  SecTrustWords* trust;
  std::atomic<int32_t> refCount;
  SecCertDB* db;
  SecDatum subjectKeyId;
  uint32_t keyUsage;
  uint32_t rawKeyUsage;
  int32_t keyUsagePresent;
  uint32_t certType;
  SecSubjectIndex* subjectList;
  void* waitingSockets;
  int32_t waitingCount;
  void* waitingSockets2;
  int32_t waitingCount2;
  SecTokenBinding token;
};

// ---- records and decoding ----
SecCertificate* SCERT_DecodeDer(const SecDatum* der, int copy, const char* nickname);
int SCERT_ComputeKey(ArenaPool* pool, const SecDatum* derCert, SecDatum* out);
int SCERT_ExtractSubject(const SecDatum* derCert, SecDatum* out);  // heap copy (SMEM_Free out->data)
char* SCERT_GetEmailAddress(SecCertificate* cert);
SecCertificate* SCERT_AddRef(SecCertificate* cert);
void SCERT_Release(SecCertificate* cert);
void SCERTDB_SetDefault(SecCertDB* db);
SecCertDB* SCERTDB_GetDefault();
SecCertificate* SCERTDB_ImportTempCert(SecCertDB* db, const SecDatum* der, const char* nickname, int permanent,
                                       int copy);
SecCertificate* SCERTDB_NewFromEntry(SecCertDB* db, SecCertDBEntry* entry);
int SCERTDB_RemoveTemp(SecCertificate* cert);
void SCERT_FreeArray(SecCertificate** certs, int count);
SecCertificate* SCERT_FromBase64(const char* text);
enum : int {
  SCERT_PACKAGE_UNKNOWN = 0,
  SCERT_PACKAGE_CERT = 1,
  SCERT_PACKAGE_PKCS7 = 2,
  SCERT_PACKAGE_SEQUENCE = 3,
  SCERT_PACKAGE_WRAPPED = 4,
};
int SCERT_PackageKind(const SecDatum* item, SecDatum* out);
using SecPackageCallback = int (*)(void* arg, SecDatum* certs, int count);
int SCERT_WalkPackage(const uint8_t* bytes, uint32_t length, SecPackageCallback fn, void* arg);
SecCertificate* SCERT_FromPackage(const uint8_t* bytes, uint32_t length);
// The MISSI authority test of the key bits.
bool SCERT_MissiIsAuthority(const SecCertificate* cert);

// ---- checks (validity, usage, signature, issuer) ----
enum : int { SCERT_VALID = 0, SCERT_EXPIRED = 1, SCERT_NOT_YET_VALID = 2 };
int SCERT_CheckValidity(const SecCertificate* cert, int64_t time, int allowOverride);
int SCERT_CheckValidityNow(const SecCertificate* cert);
int SCERT_GetValidity(const SecCertificate* cert, int64_t* notBefore, int64_t* notAfter);
int SCERT_VerifySignedData(const SecDatum* signedDer, const SecAlgorithmIdentifier* algorithm,
                           const SecDatum* signatureBits, SecCertificate* signer, int64_t time, void* wincx);
SecCertificate* SCERT_FindIssuer(SecCertificate* cert, int64_t time, int usage);
int SCERT_UsageRequirements(int usage, int authority, uint32_t* keyUsage, uint32_t* certType);
int SCERT_UsageTrust(int usage, uint32_t* trustBits, int* trustWord);
int SCERT_CheckKeyUsage(SecCertificate* cert, uint32_t required);
bool SCERT_IsAuthority(SecCertificate* cert, uint32_t* authorityTypes);
int SCERT_CheckCriticalKeyUsage(SecCertificate* cert, uint32_t bits);
bool SCERT_SelfIssued(const SecCertificate* cert);
// Trust word index for SCERT_UsageTrust.
enum : int { STRUST_WORD_SSL = 0, STRUST_WORD_EMAIL = 1, STRUST_WORD_OBJECT_SIGNING = 2 };
uint32_t SCERT_TrustWord(const SecTrustWords* trust, int word);
int64_t SCERT_Now();

// ---- verification ----
enum : int {
  SCERT_USAGE_SSL_CLIENT = 0,
  SCERT_USAGE_SSL_SERVER = 1,
  SCERT_USAGE_SSL_STEP_UP = 2,
  SCERT_USAGE_SSL_CA = 3,
  SCERT_USAGE_EMAIL_SIGNER = 4,
  SCERT_USAGE_EMAIL_RECIPIENT = 5,
  SCERT_USAGE_OBJECT_SIGNER = 6,
  SCERT_USAGE_USER_IMPORT = 7,
  SCERT_USAGE_ANY_CA = 8,
};
// Every problem of a check with a log, in ascending depth (a node goes after
// the nodes of its depth). Nodes and the list are on the heap.
struct SecVerifyNode {
  SecVerifyNode* next;
  SecCertificate* cert;  // a reference
  int32_t error;
  int32_t depth;
  int64_t extra;
};
struct SecVerifyReport {
  int32_t count;
  SecVerifyNode* first;
  SecVerifyNode* last;
};
SecVerifyReport* SCERT_NewReport();
void SCERT_FreeReport(SecVerifyReport* report);
int SCERT_Verify(SecCertDB* db, SecCertificate* cert, int checkSignatures, int usage, int64_t time, void* wincx,
                 SecVerifyReport* log);
int SCERT_VerifyNow(SecCertDB* db, SecCertificate* cert, int checkSignatures, int usage, void* wincx);
int SCERT_VerifyChain(SecCertDB* db, SecCertificate* cert, int checkSignatures, int usage, int64_t time, void* wincx,
                      SecVerifyReport* log);
SecCertificate* SCERT_FindExpiredIssuer(SecCertDB* db, SecCertificate* cert);
// The certificate's name (its SSL-server-name extension, else the subject's
// common name) against a host without port: 0, or -1 with -12276 (-8173
// when the certificate names no host). A host without a dot matches only an
// equal name.
int SCERT_VerifyHostName(SecCertificate* cert, const char* host);
// The host of a URL or "host:port" text, lower case is not forced: heap text
// (free), or null when out of memory.
char* SCERT_HostPart(const char* text);
bool SCERT_IsBlockedKey(const SecCertificate* cert);

// ---- extensions ----
SecExtension* SEXT_Find(SecExtension** exts, const SecDatum* oid);
int SEXT_GetValue(SecExtension** exts, const SecDatum* oid, SecDatum* out);  // heap copy
int SEXT_GetValueByTag(SecExtension** exts, int tag, SecDatum* out);
int SEXT_IsCritical(SecExtension** exts, int tag, int* critical);
int SEXT_AnyCritical(SecExtension** exts);
int SEXT_AnyUnprocessedCritical(SecExtension** exts);
int SCERT_GetExtension(SecCertificate* cert, const SecDatum* oid, SecDatum* out);
int SCERT_GetExtensionByTag(SecCertificate* cert, int tag, SecDatum* out);
int SCERT_GetIssuerExtension(SecCertificate* cert, int tag, SecDatum* out);
// bytes->len is the bit length; bytes->data is a heap copy.
int SEXT_DecodeBits(SecExtension** exts, int tag, SecDatum* bytes);
int SCERT_GetKeyUsageBits(SecCertificate* cert, SecDatum* bytes);
int SCERT_GetCertTypeBits(SecCertificate* cert, SecDatum* bytes);
int SCERT_GetSubjectKeyId(SecCertificate* cert, SecDatum* out);  // heap copy

struct SecBasicConstraints {
  uint8_t isAuthority;
  int32_t pathLength;  // -2: no limit
};
int SEXT_DecodeBasicConstraints(const SecDatum* value, SecBasicConstraints* out);
int SCERT_GetBasicConstraints(SecCertificate* cert, SecBasicConstraints* out);

enum : int {
  SGNAME_OTHER = 1,
  SGNAME_RFC822 = 2,
  SGNAME_DNS = 3,
  SGNAME_X400 = 4,
  SGNAME_DIRECTORY = 5,
  SGNAME_EDI = 6,
  SGNAME_URI = 7,
  SGNAME_IP = 8,
  SGNAME_REGISTERED_ID = 9,
};
struct SecGeneralName {
  int kind;
  SecDatum value;     // contents (for a directory name, the DER Name)
  SecName directory;  // decoded, for a directory name
  SecDatum derName;   // the raw general name
  SecGeneralName* next;
  SecGeneralName* prev;
};
SecGeneralName* SGNAME_Decode(ArenaPool* pool, const SecDatum* raw);
SecGeneralName* SGNAME_DecodeAll(ArenaPool* pool, SecDatum** raws);
SecGeneralName* SEXT_DecodeGeneralNames(ArenaPool* pool, const SecDatum* value);
const void* SGNAME_Find(SecGeneralName* ring, int kind, int derFlag);

struct SecAuthorityKeyId {
  SecDatum keyId;
  SecGeneralName* issuerNames;
  SecDatum serialNumber;
};
SecAuthorityKeyId* SEXT_DecodeAuthorityKeyId(ArenaPool* pool, const SecDatum* value);
SecAuthorityKeyId* SCERT_GetAuthorityKeyId(SecCertificate* cert);

// Null-terminated array of OID items in pool->
struct SecOidList {
  ArenaPool* pool;
  SecDatum** oids;
};
SecOidList* SEXT_DecodeExtKeyUsage(const SecDatum* value);
bool SCERT_HasExportApproval(SecCertificate* cert);

struct SecPolicyQualifier {
  int tag;
  SecDatum id;
  SecDatum der;
};
struct SecPolicyInfo {
  int tag;
  SecDatum id;
  SecPolicyQualifier** qualifiers;
};
struct SecPolicies {
  ArenaPool* pool;
  SecPolicyInfo** policies;
};
SecPolicies* SEXT_DecodePolicies(const SecDatum* value);
struct SecUserNotice {
  ArenaPool* pool;
  SecDatum organization;
  SecDatum** noticeNumbers;
  SecDatum explicitText;  // raw DER
};
SecUserNotice* SEXT_DecodeUserNotice(const SecDatum* qualifierDer);

struct SecCrlDistPoint {
  int nameKind;  // 1 full name, 2 relative name, 0 none
  SecGeneralName* fullName;
  SecDatum relativeName;
  SecDatum reasons;  // bytes; reasonBits is the bit length
  uint32_t reasonBits;
  SecGeneralName* crlIssuer;
};
struct SecCrlDistPoints {
  ArenaPool* pool;
  SecCrlDistPoint** points;
};
SecCrlDistPoints* SEXT_DecodeCrlDistPoints(ArenaPool* pool, const SecDatum* value);
SecCrlDistPoints* SCERT_GetCrlDistPoints(SecCertificate* cert);
char* SCERT_GetExtensionText(SecCertificate* cert, int tag);
char* SCERT_GetExtensionUrl(SecCertificate* cert, int tag, int issuerFallbackTag);

// ---- database file ----
using SecCertDBFileName = char* (*)(void* arg, int version);
int SCERTDB_Open(SecCertDB* db, int readOnly, SecCertDBFileName name, void* arg);
int SCERTDB_OpenFixed(SecCertDB* db, const char* path, int readOnly);
int SCERTDB_OpenMemoryOnly(SecCertDB* db);
// As SCERTDB_Open (writable), but a file that is not there yet and has no
// older version to convert is not made now: the records a new file starts
// with (version, built-in roots) are kept in memory, and the file is made
// from them by SCERTDB_MakePendingFile, before the first change, or at the
// close, whichever comes first.
int SCERTDB_OpenDeferringNewFile(SecCertDB* db, SecCertDBFileName name, void* arg);
// 0 when the database has its file (made now or before), -1 when it cannot
// be made (the records stay in memory).
int SCERTDB_MakePendingFile(SecCertDB* db);
void SCERTDB_Close(SecCertDB* db);
int SCERTDB_GetContentVersion(SecCertDB* db);
int SCERTDB_SetContentVersion(SecCertDB* db);
// Makes an entry of the type in its own pool.
SecCertDBEntry* SCERTDB_NewEntry(int type);
void SCERTDB_FreeEntry(SecCertDBEntry* entry);
// Reads the record of entry->type under key (the key without its type
// byte) into entry; body gets the record's body.
int SCERTDB_ReadEntry(SecCertDB* db, SecCertDBEntry* entry, const SecDatum* key);
int SCERTDB_WriteEntry(SecCertDB* db, SecCertDBEntry* entry, const SecDatum* key);
int SCERTDB_DeleteEntry(SecCertDB* db, int type, const SecDatum* key);
using SecRecordFn = int (*)(const SecDatum* key, const SecDatum* value, void* arg);
int SCERTDB_ForEachRecord(SecCertDB* db, int type, SecRecordFn fn, void* arg);
using SecCertFn = int (*)(SecCertificate* cert, void* arg);
int SCERTDB_ForEachCert(SecCertDB* db, SecCertFn fn, void* arg);
int SCERTDB_DecodeTrustText(const char* text, SecTrustWords* out);
char* SCERTDB_EncodeTrustText(const SecTrustWords* trust);
// Body codecs of the version 7 file, for the tests and the fuzz driver.
int SCERTDB_DecodeBody(SecCertDBEntry* entry, const uint8_t* body, uint32_t len, int fileVersion);
int SCERTDB_EncodeBody(const SecCertDBEntry* entry, uint8_t** out, uint32_t* len);  // heap (SMEM_Free)

// ---- built-in roots (an empty table for now) ----
int SCERTDB_InstallRoots(SecCertDB* db);
int SCERTDB_UpdateRoots(SecCertDB* db);

// ---- database operations ----
SecCertDBEntry* SCERTDB_StoreCert(SecCertDB* db, SecCertificate* cert, const char* nickname,
                                  const SecTrustWords* trust);
int SCERTDB_MakePermanent(SecCertificate* cert, const char* nickname, const SecTrustWords* trust);
int SCERTDB_DeletePermanent(SecCertificate* cert);
int SCERTDB_ChangeTrust(SecCertDB* db, SecCertificate* cert, const SecTrustWords* trust);
int SCERT_GetTrust(SecCertificate* cert, SecTrustWords* out);
int SCERTDB_SetTrustForUsage(SecCertificate* cert, int usage, int authoritiesOnly, const char* nickname);
int SCERTDB_AddUserTrust(SecCertDB* db, SecCertificate* cert, int usage);
int SCERTDB_NicknameTaken(const char* nickname, const SecDatum* derSubject, SecCertDB* db);
int SCERTDB_BindTempNickname(SecCertDB* db, const char* nickname, const SecDatum* derSubject);
void SCERTDB_UnbindTempNickname(SecCertDB* db, const char* nickname);
int SCERTDB_RenameCert(SecCertificate* cert, const char* nickname);
int SCERTDB_EnsureNickname(SecCertificate* cert, const char* nickname);
SecSubjectIndex* SCERTDB_GetSubjectList(SecCertDB* db, const SecDatum* derSubject, int create);
int SCERTDB_AddToSubjectList(SecCertificate* cert);
int SCERTDB_RemoveFromSubjectList(SecCertificate* cert);
int SCERTDB_ForEachSubjectCert(SecCertDB* db, const SecDatum* derSubject, SecCertFn fn, void* arg);
int SCERTDB_CountSubjectCerts(SecCertDB* db, const SecDatum* derSubject);
int SCERTDB_ForEachNicknameCert(SecCertDB* db, const char* nicknameOrEmail, SecCertFn fn, void* arg);
int SCERTDB_CountNicknameCerts(SecCertDB* db, const char* nickname);
int SCERT_SubjectListCount(SecCertificate* cert);
int SCERT_SubjectRecordCount(SecCertificate* cert);
int SCERTDB_ForEachListCert(SecCertDB* db, SecSubjectIndex* list, SecCertFn fn, void* arg);
int SCERT_IsNewer(SecCertificate* a, SecCertificate* b);
int SCERT_SaveSmimeProfile(SecCertificate* cert, const SecDatum* options, const SecDatum* optionsTime);
SecDatum* SCERT_GetSmimeOptions(SecCertificate* cert);

// ---- lookups, lists, import ----
struct SecCertRingNode {
  SecCertRingNode* next;
  SecCertRingNode* prev;
  SecCertificate* cert;
};
struct SecCertRing {
  SecCertRingNode* next;
  SecCertRingNode* prev;
  ArenaPool* pool;
  std::atomic<int32_t> count;
};
struct SecCertChain {
  SecDatum* certs;
  int count;
  ArenaPool* pool;
};
struct SecNicknameList {
  ArenaPool* pool;
  int count;
  char** nicknames;
  int totalLength;
};
struct SecIssuerAndSerial {
  SecDatum derIssuer;
  SecName issuer;
  SecDatum serialNumber;
};
struct SecNameList {
  ArenaPool* pool;
  int count;
  SecDatum* names;
};

SecCertificate* SCERTDB_LookupByKey(SecCertDB* db, const SecDatum* certKey);
SecCertificate* SCERTDB_LookupByDer(SecCertDB* db, const SecDatum* der);
SecCertificate* SCERTDB_LookupByIssuerSerial(SecCertDB* db, const SecIssuerAndSerial* is);
SecCertificate* SCERTDB_LookupBySubject(SecCertDB* db, const SecDatum* derSubject);
SecCertificate* SCERTDB_LookupByName(SecCertDB* db, const char* nameText);
SecCertificate* SCERTDB_LookupBySubjectKeyId(SecCertDB* db, const SecDatum* derSubject, const SecDatum* keyId);
SecCertificate* SCERTDB_LookupByNickname(SecCertDB* db, const char* nickname);
SecCertificate* SCERTDB_LookupByEmail(SecCertDB* db, const char* address);
SecCertificate* SCERTDB_LookupByNicknameOrEmail(SecCertDB* db, const char* text);
SecCertificate* SCERT_NextOfSubject(SecCertificate* cert);
SecCertificate* SCERT_PreviousOfSubject(SecCertificate* cert);

using SecCertOrder = int (*)(SecCertificate* a, SecCertificate* b, void* arg);  // 1: a goes first
SecCertRing* SCERT_NewList();
void SCERT_FreeList(SecCertRing* list);
void SCERT_RemoveFromList(SecCertRing* list, SecCertRingNode* node);
int SCERT_AppendToList(SecCertRing* list, SecCertificate* cert);
int SCERT_AddToListSorted(SecCertRing* list, SecCertificate* cert, SecCertOrder order, void* arg);
// Validity order at the time *(int64_t*)arg.
int SCERT_ValidityOrder(SecCertificate* a, SecCertificate* b, void* time);
SecCertRing* SCERTDB_ListBySubject(SecCertRing* list, SecCertDB* db, const SecDatum* derSubject, int64_t time,
                                   int validOnly);
SecCertRing* SCERTDB_ListByNickname(SecCertRing* list, SecCertDB* db, const char* nickname, int64_t time,
                                    int validOnly);
SecCertRing* SCERTDB_ListByEmail(SecCertRing* list, SecCertDB* db, const char* address, int64_t time, int validOnly);
int SCERT_FilterListByUsage(SecCertRing* list, int usage, int authorities);
SecCertificate* SCERTDB_FindBestCert(SecCertDB* db, const SecDatum* derSubject, int authority, int usage,
                                     int checkTrust, int64_t time, int validOnly);
SecCertificate* SCERTDB_FindEmailCert(SecCertDB* db, const char* address);
int SCERT_FilterListByIssuerNames(SecCertRing* list, int count, const char* const* issuers, int usage);
SecCertRing* SCERTDB_ListUserCerts(SecCertDB* db, int usage, int onePerNickname, int validOnly, void* wincx);
SecCertRing* SCERTDB_ListUserCertsByIssuer(SecCertDB* db, int usage, int count, const char* const* issuers,
                                           void* wincx);
SecCertificate* SCERTDB_FindUserCert(SecCertDB* db, const char* nickname, int usage, int validOnly, void* wincx);
SecNicknameList* SCERTDB_ListNicknames(SecCertDB* db, int kind, void* wincx);
SecNicknameList* SCERT_ListNicknamesWithStatus(SecCertRing* list, const char* expiredSuffix,
                                               const char* notYetValidSuffix);
char* SCERT_StripNicknameStatus(const char* text, const char* expiredSuffix, const char* notYetValidSuffix);
struct SecSubjectSet {
  int count;
  SecDatum* subjects;  // heap copies
};
SecSubjectSet* SCERTDB_SubjectsForNicknames(SecCertDB* db, const char* const* names, int count);
void SCERTDB_FreeSubjectSet(SecSubjectSet* set);
void SCERTDB_FreeNicknames(SecNicknameList* list);
char* SCERT_DefaultNickname(SecCertificate* cert);
SecNameList* SCERTDB_ListAuthorityNames(SecCertDB* db);
void SCERTDB_FreeNameList(SecNameList* list);
SecCertChain* SCERT_BuildChain(SecCertificate* cert, int usage, int includeRoot);
void SCERT_FreeChain(SecCertChain* chain);
SecIssuerAndSerial* SCERT_IssuerAndSerial(ArenaPool* pool, SecCertificate* cert);
int SCERT_SameIdentity(SecCertificate* a, SecCertificate* b);
int SCERT_SameDer(const SecCertificate* a, const SecCertificate* b);
int SCERTDB_ImportCerts(SecCertDB* db, int usage, int count, SecDatum** ders, SecCertificate*** out, int trust,
                        int authoritiesOnly, const char* nickname);
int SCERTDB_ImportAuthorityChain(SecDatum** ders, int count, int usage);

// ---- revocation lists ----
enum : int { SCRL_CKL = 0, SCRL_CRL = 1 };
struct SecCrlEntry {
  SecDatum serialNumber;  // CRL; the key id of a CKL entry
  SecDatum revocationDate;
  SecExtension** extensions;
};
struct SecCrlBody {
  ArenaPool* pool;
  SecDatum version;
  SecAlgorithmIdentifier signatureAlgorithm;
  SecDatum derIssuer;
  SecName issuer;
  SecDatum thisUpdate;
  SecDatum nextUpdate;
  SecCrlEntry** entries;
  SecExtension** extensions;
};
struct SecRevocationList {
  ArenaPool* pool;
  SecCrlBody crl;
  int32_t inTempDb;
  int32_t cached;
  SecCertDBEntry* dbEntry;
  SecCertDB* db;
  std::atomic<int32_t> refCount;
  SecDatum signedDer;
  SecAlgorithmIdentifier signatureAlgorithm;
  SecDatum signature;  // bits
  char* url;
  int type;
};
SecRevocationList* SCRL_Decode(ArenaPool* pool, const SecDatum* der, int type);
SecRevocationList* SCRL_Find(SecCertDB* db, const SecDatum* derIssuer, int type);
int SCRL_ExtractIssuer(ArenaPool* pool, const SecDatum* der, SecDatum* out);
SecRevocationList* SCRL_FindForDer(SecCertDB* db, const SecDatum* der, int type);
SecRevocationList* SCRL_Cache(SecCertDB* db, SecCertDBEntry* entry);
void SCRL_Release(SecRevocationList* list);
int SCRL_Uncache(SecRevocationList* list);
int SCRL_Delete(SecRevocationList* list);
SecRevocationList* SCRL_Import(SecCertDB* db, const char* url, const SecDatum* der, int type);
SecRevocationList* SCRL_ImportVerified(SecCertDB* db, const SecDatum* der, const char* url, int type, void* wincx);
SecRevocationList* SCRL_StoreIfNewer(SecCertDB* db, const char* url, SecRevocationList* list, const SecDatum* der,
                                     int type);
int SCRL_SetUrl(SecRevocationList* list, const char* url);
struct SecCrlListNode {
  SecCrlListNode* next;
  int type;
  char* url;
  SecRevocationList* list;
};
struct SecCrlListing {
  ArenaPool* pool;
  SecCrlListNode* first;
};
int SCRL_ListAll(SecCertDB* db, SecCrlListing** out, int which);
void SCRL_FreeListing(SecCrlListing* listing);
int SCRL_CheckDates(const SecRevocationList* list, int64_t time);
bool SCRL_IsNewer(const SecRevocationList* list, const SecRevocationList* other);
int SCRL_CheckCert(SecCertDB* db, SecCertificate* cert, SecCertificate* issuer, int64_t time, void* wincx);
struct SecPublicKey;
int SCRL_CheckKey(SecCertDB* db, SecPublicKey* key, int64_t time, void* wincx);

// ---- HTML for the security pages (certhtml.cpp); heap texts (SMEM_Free) ----
// Every certificate text in them is HTML-escaped.
char* SCERT_FormatHtml(SecCertificate* cert, int logos, int issuer);
// Upper-case hexadecimal, ':' between bytes with colons set; "00" for an
// empty item.
char* SCERT_HexText(const SecDatum* item, int colons);
char* SCERT_JoinTexts(const char* const* texts);
char* SCERT_ClearanceText(const SecDatum* item);
char* SCERT_KeaPrivilegeText(const SecDatum* item);
char* SCERT_DssPrivilegeText(const SecDatum* item);
// The policy user notice or the comment extension, wrapped at about 55.
char* SCERT_Comment(SecCertificate* cert);
// A policy notice (organization, number) as heap text, or null.
using SecCertNoticeFn = char* (*)(const char* organization, int number, void* arg);
void SCERT_SetNoticeCallback(SecCertNoticeFn fn, void* arg);
