// Signed archives: a zip or tar file whose META-INF folder holds a
// manifest, signature files and their PKCS #7 signature blocks. One record
// holds what was read; its items are walked with a cursor. Entries are
// extracted to files and checked against the manifest. One caller at a
// time; the certificate work runs on the browser thread.
#pragma once

#include <cstdint>
#include <vector>

struct SecCertificate;
struct SecDatum;
struct SecPkcs7Info;
struct ViewContext;

enum : int32_t {
  kSarcGeneral = -7891,
  kSarcNotFound = -7890,
  kSarcCorrupt = -7889,
  kSarcNoMemory = -7888,
  kSarcDisk = -7887,
  kSarcInconsistent = -7886,
  kSarcBadSignatureFile = -7885,
  kSarcMetaFailed = -7884,
  kSarcNoManifestEntry = -7883,
  kSarcBadHash = -7882,
  kSarcPkcs7 = -7881,
  kSarcNoPath = -7880,
};

enum : uint32_t {
  kSarcManifestEntry = 2,
  kSarcSignerEntry = 3,
  kSarcInfo = 6,
  kSarcMember = 7,
  kSarcSignerCert = 10,
  kSarcSection = 11,
  kSarcChainCert = 12,
  kSarcSigner = 13,
};

struct SarcDigest {
  int32_t md5Length;
  uint8_t md5[16];
  int32_t sha1Length;  // 20 when set, 1 for an item found invalid, 0 none
  uint8_t sha1[20];
};
struct SarcInfo {
  char* key;
  int32_t valueLength;
  char* value;
};
struct SarcMember {
  uint8_t method;  // 0 stored, 8 deflated, 222 any method above 255
  int32_t dataOffset;
  int32_t length;
  uint16_t mode;  // 0 none, else 0x100 plus the low byte of the Unix mode
};
struct SarcCertItem {
  int32_t length;
  uint8_t* der;
  SecCertificate* cert;
};

struct SarcItem {
  char* name;
  uint32_t kind;
  uint32_t size;
  void* value;
};

// Items in insertion order, and by name in 256 buckets, newest first.
struct SarcList {
  std::vector<SarcItem*> items;
  std::vector<SarcItem*> buckets[256];
};

struct SarcSigner {
  uint32_t processed;
  int32_t status;
  char* name;
  uint32_t sfDigestLength;
  uint8_t* sfDigest;
  SarcList digestList;
  SarcList certList;
};

struct SignedArchive;
using SarcErrorCallback = int (*)(int code, SignedArchive* archive, const char* path, const char* entryName,
                                  const char* text);

struct SignedArchive {
  uint32_t format;  // 2 zip, 3 tar
  char* url;
  char* filename;
  void* file;  // FILE*
  SarcList infoList, sectionList, manifestList, memberList;
  SarcDigest* manifestDigest;
  uint32_t signatureProcessed;
  int32_t status;
  SarcList signerList;
  ViewContext* window;
  SarcErrorCallback errorCallback;
};

struct SignedArchiveCursor;

uint32_t SARC_HashName(const char* name);

SignedArchive* SARC_New();
void SARC_Free(SignedArchive* archive);
int SARC_SetCallback(int kind, SignedArchive* archive, SarcErrorCallback fn);
int SARC_SetWindow(SignedArchive* archive, ViewContext* window);
const char* SARC_GetUrl(SignedArchive* archive);

int SARC_Open(uint32_t format, const char* path, const char* url, SignedArchive* archive);
// data is NUL-terminated and writable: lines are cut in place.
int SARC_ParseMetaFile(char* data, int32_t length, const char* path, const char* url, SignedArchive* archive);
int SARC_VerifyFile(const char* path);

int SARC_Extract(SignedArchive* archive, const char* name, const char* outPath);
int SARC_ExtractVerified(SignedArchive* archive, const char* name, const char* outPath);
SarcDigest* SARC_DigestData(const uint8_t* data, int32_t length);
int SARC_DigestFile(const char* path, SarcDigest* digest);
int SARC_VerifyDigest(SignedArchive* archive, const char* name, const SarcDigest* digest);

int SARC_FindInfo(SignedArchive* archive, const char* section, const char* key, char** value, int32_t* length);
SarcSigner* SARC_FindSigner(SignedArchive* archive, const char* name);
SignedArchiveCursor* SARC_CursorNew(SignedArchive* archive, const char* pattern, uint32_t kind);
int SARC_CursorNext(SignedArchiveCursor* cursor, SarcItem** item);
void SARC_CursorFree(SignedArchiveCursor* cursor);
const char* SARC_ErrorText(int code);
// A streaming digest for the archive's callers: kind 1 MD5, 2 SHA-1 (any
// other kind gives null). Update answers the context; finishing answers the
// digest in base64 (free()) and destroys the context.
struct SarcHash;
SarcHash* SARC_HashBegin(int kind);
SarcHash* SARC_HashUpdate(SarcHash* context, const uint8_t* data, uint32_t length);
char* SARC_HashFinishBase64(SarcHash* context);
// Always null: the caller substitutes its own default text.
char* SARC_EmptyQuery();
// Always the general error: nothing here is supported.
int SARC_CheckUnsupported(void* a, void* b, void* c, void* d);
// Certificates as the archive code reads them. A text (free()) of field
// 0 subject and 1 issuer summary, 2 serial number, 3 expiry day, 4 MD5
// fingerprint, 5 common name, 6 nickname, 7 organization; null for other
// fields or a text the certificate lacks.
char* SUI_CertText(SecCertificate* cert, int field);
const SecDatum* SUI_CertDer(SecCertificate* cert);
int SUI_CertIsPermanent(SecCertificate* cert);
// The first signer's certificate of a decoded signature block, or null.
SecCertificate* SUI_Pkcs7SignerCert(SecPkcs7Info* info);
// The certificate calls of a signature check, run on the browser thread.
SecCertificate* SARC_ForwardFindIssuer(SecCertificate* cert, int64_t time, int usage);
SecCertificate* SARC_ForwardAddRef(SecCertificate* cert);
void SARC_ForwardRelease(SecCertificate* cert);
// For the Java principals. Type 100: the DER of the certificate whose
// nickname is keyData; other types need a checked signature (or no
// archive) and name the certificate by its database key: a text of 1
// subject, 2 issuer, 3 serial number, 4 expiry day, 5 display nickname,
// 6 MD5 fingerprint. *out is new (free()); 0, -7888 or -7891.
int SARC_CertInfo(int type, SignedArchive* archive, uint32_t keyLength, const uint8_t* keyData, char** out,
                  uint32_t* lengthOut);
// Keeps the certificate of that database key under its display nickname
// with no trust: 0 or -7891.
int SARC_SaveCert(int ignored, uint32_t keyLength, const uint8_t* keyData);
// Puts the two calls above into the security table's slots for the Java
// principals.
struct FE_SecurityOps;
void SUI_InstallPrincipalCertServices(FE_SecurityOps* ops);

// Installs the signed-archive table of runtime/frontend/fearchive.h over
// these records (SUI_InstallServices does).
void SUI_InstallArchiveOps();
// Test access: the most a meta file may inflate to.
inline constexpr uint32_t kSarcMetaCap = 64u << 20;
