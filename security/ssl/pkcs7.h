// PKCS #7 (version 1.5) messages: the in-memory records, the streaming
// decoder that digests and decrypts content as it arrives, signature checks,
// creation of messages, attributes, the streaming encoder and the bulk-cipher
// object used for all content encryption.
//
// Every record of one message lives in the message's arena pool; the message
// is freed only by SPKCS7_Release when its count drops to 0. Nothing here
// takes locks: a message belongs to the thread that made it. Failures set the
// security library's last-error code.
#pragma once

#include <atomic>
#include <cstdint>

#include "security/ssl/cert.h"
#include "security/token/p11wrap.h"
#include "security/token/secoid.h"

struct SecHashObject;

// Content types (OID tags).
enum : int {
  SPKCS7_DATA = 25,
  SPKCS7_SIGNED = 26,
  SPKCS7_ENVELOPED = 27,
  SPKCS7_SIGNED_ENVELOPED = 28,
  SPKCS7_DIGESTED = 29,
  SPKCS7_ENCRYPTED = 30,
};

// Attribute type tags.
enum : int {
  SPKCS9_EMAIL_ADDRESS = 31,
  SPKCS9_UNSTRUCTURED_NAME = 32,
  SPKCS9_CONTENT_TYPE = 33,
  SPKCS9_MESSAGE_DIGEST = 34,
  SPKCS9_SIGNING_TIME = 35,
  SPKCS9_SMIME_CAPABILITIES = 40,
  SPKCS7_SMIME_KEA = 125,
};

using SecPasswordFn = SecPasswordHook;

struct SecPkcs7Info;

struct SecPkcs7Attribute {
  SecDatum type;
  SecDatum** values;
  const SecOidRow* typeEntry;
  int encoded;  // values are whole DER elements
};

struct SecPkcs7SignerInfo {
  SecDatum version;
  SecIssuerAndSerial* issuerAndSerial;
  SecAlgorithmIdentifier digestAlgorithm;
  SecPkcs7Attribute** authAttributes;
  SecAlgorithmIdentifier digestEncryptionAlgorithm;
  SecDatum encryptedDigest;
  SecPkcs7Attribute** unauthAttributes;
  SecCertificate* cert;
  SecCertChain* certChain;
};

struct SecPkcs7RecipientInfo {
  SecDatum version;
  SecIssuerAndSerial* issuerAndSerial;
  SecAlgorithmIdentifier keyEncryptionAlgorithm;
  SecDatum encryptedKey;
  SecCertificate* cert;
};

struct SecPkcs7EncryptedContent {
  const SecOidRow* contentTypeEntry;
  SecDatum contentType;
  SecAlgorithmIdentifier contentEncryptionAlgorithm;
  SecDatum encryptedContent;
  SecDatum plainContent;
  int32_t keyBits;
  int32_t bulkAlgorithm;
};

// The embedded content info of signed and digested data uses typeEntry,
// contentType and content only.
struct SecPkcs7Info {
  ArenaPool* pool;
  int32_t created;
  std::atomic<int32_t> refCount;
  const SecOidRow* typeEntry;
  SecPasswordFn passwordFn;
  void* passwordArg;
  SecDatum contentType;
  void* content;
};

struct SecPkcs7SignedData {
  SecDatum version;
  SecAlgorithmIdentifier** digestAlgorithms;
  SecPkcs7Info contentInfo;
  SecDatum** rawCerts;
  SecDatum** crls;  // raw DER of each list
  SecPkcs7SignerInfo** signerInfos;
  SecDatum** digests;
  SecCertificate** certs;
  SecCertChain** certLists;
};

struct SecPkcs7EnvelopedData {
  SecDatum version;
  SecPkcs7RecipientInfo** recipientInfos;
  SecPkcs7EncryptedContent encryptedContent;
};

struct SecPkcs7SignedEnvelopedData {
  SecDatum version;
  SecPkcs7RecipientInfo** recipientInfos;
  SecAlgorithmIdentifier** digestAlgorithms;
  SecPkcs7EncryptedContent encryptedContent;
  SecDatum** rawCerts;
  SecDatum** crls;
  SecPkcs7SignerInfo** signerInfos;
  SecDatum** digests;
  SecCertificate** certs;
  SecCertChain** certLists;
  SecSymKey* bulkKey;
};

struct SecPkcs7DigestedData {
  SecDatum version;
  SecAlgorithmIdentifier digestAlgorithm;
  SecPkcs7Info contentInfo;
  SecDatum digest;
};

struct SecPkcs7EncryptedData {
  SecDatum version;
  SecPkcs7EncryptedContent encryptedContent;
};

// A password-based key with the password it came from (for PKCS #12 the BMP
// form with its two-byte terminator). Owned by its maker.
struct SecPbeKeyRef {
  SecDatum* password;
  SecSymKey* key;
};

// ---- callbacks ----
using SecPkcs7Output = void (*)(void* arg, const uint8_t* data, uint32_t len);
// A SecSymKey the decoder takes over, or for a password-based algorithm a
// SecPbeKeyRef that stays the caller's, or null.
using SecPkcs7KeyFn = void* (*)(void* arg, const SecAlgorithmIdentifier* algorithm);
using SecPkcs7AllowedFn = int (*)(const SecAlgorithmIdentifier* algorithm, SecSymKey* key);

// ---- content info and queries ----
int SPKCS7_ContentType(SecPkcs7Info* info);
void SPKCS7_Release(SecPkcs7Info* info);
SecPkcs7Info* SPKCS7_AddRef(SecPkcs7Info* info);
SecDatum* SPKCS7_GetContent(SecPkcs7Info* info);
SecAlgorithmIdentifier* SPKCS7_GetBulkAlgorithm(SecPkcs7Info* info);
SecDatum** SPKCS7_GetRawCertificates(SecPkcs7Info* info);
int SPKCS7_GetKeyLength(SecPkcs7Info* info);
int SPKCS7_ContainsCertsOrCrls(SecPkcs7Info* info);
int SPKCS7_IsContentEmpty(SecPkcs7Info* info, uint32_t minLen);
int SPKCS7_IsEncrypted(SecPkcs7Info* info);
int SPKCS7_IsSigned(SecPkcs7Info* info);

// ---- decoding ----
struct SecPkcs7Decoder;
SecPkcs7Decoder* SPKCS7_DecoderStart(SecPkcs7Output out, void* outArg, SecPasswordFn pwfn, void* pwArg,
                                     SecPkcs7KeyFn keyFn, void* keyArg, SecPkcs7AllowedFn allowed);
int SPKCS7_DecoderUpdate(SecPkcs7Decoder* d, const uint8_t* data, uint32_t len);
SecPkcs7Info* SPKCS7_DecoderFinish(SecPkcs7Decoder* d);
SecPkcs7Info* SPKCS7_DecodeItem(const SecDatum* der, SecPkcs7Output out, void* outArg, SecPasswordFn pwfn, void* pwArg,
                                SecPkcs7KeyFn keyFn, void* keyArg, SecPkcs7AllowedFn allowed);

// ---- signatures ----
// Digest types of detached digests.
enum : int { SPKCS7_DIGEST_MD2 = 1, SPKCS7_DIGEST_MD5 = 2, SPKCS7_DIGEST_SHA1 = 3 };
int SPKCS7_VerifySignature(SecPkcs7Info* info, int usage, int keepCerts);
int SPKCS7_VerifyDetachedSignature(SecPkcs7Info* info, int usage, const SecDatum* digest, int digestType,
                                   int keepCerts);
char* SPKCS7_SignerCommonName(SecPkcs7Info* info);
char* SPKCS7_SignerEmailAddress(SecPkcs7Info* info);
SecDatum* SPKCS7_SigningTime(SecPkcs7Info* info);
SecPkcs7Attribute* SPKCS7_FindAttribute(SecPkcs7Attribute** attrs, int tag, int onlyOne);
SecDatum* SPKCS7_AttributeValue(SecPkcs7Attribute* attr);

// ---- creation ----
SecPkcs7Info* SPKCS7_NewContentInfo(int type, int noContent, SecPasswordFn pwfn, void* pwArg);
SecPkcs7Info* SPKCS7_NewData();
SecPkcs7Info* SPKCS7_NewSigned(SecCertificate* cert, int usage, SecCertDB* db, int digestTag, const SecDatum* digest,
                               SecPasswordFn pwfn, void* pwArg);
int SPKCS7_AddSigner(SecPkcs7Info* info, SecCertificate* cert, int usage, SecCertDB* db, int digestTag,
                     const SecDatum* digest);
SecPkcs7Info* SPKCS7_NewCertsOnly(SecCertificate* cert, int chain, int noDb);
SecPkcs7Info* SPKCS7_NewEnveloped(SecCertificate* cert, int usage, SecCertDB* db, int bulkTag, int keyBits,
                                  SecPasswordFn pwfn, void* pwArg);
int SPKCS7_AddRecipient(SecPkcs7Info* info, SecCertificate* cert, int usage, SecCertDB* db);
SecPkcs7Info* SPKCS7_NewEncrypted(int tag, int keyBits, SecPasswordFn pwfn, void* pwArg);
int SPKCS7_SetContent(SecPkcs7Info* info, const SecDatum* data);
int SPKCS7_AddCertificate(SecPkcs7Info* info, SecCertificate* cert);
int SPKCS7_AddCertChain(SecPkcs7Info* info, SecCertificate* cert, int noDb);
int SPKCS7_IncludeCertChain(SecPkcs7Info* info, int noDb);

// ---- attributes ----
SecPkcs7Attribute* SPKCS7_NewAttribute(ArenaPool* pool, int tag, const SecDatum* value, int encoded);
int SPKCS7_AddAuthAttribute(SecPkcs7Info* info, SecPkcs7Attribute*** list, SecPkcs7Attribute* attr);
int SPKCS7_AddSigningTime(SecPkcs7Info* info);
int SPKCS7_AddEncodedAttribute(SecPkcs7Info* info, int tag, const SecDatum* value);
int SPKCS7_EncodeAttributes(ArenaPool* pool, SecDatum* dest, SecPkcs7Attribute** attrs);
int SPKCS7_SortAttributes(SecPkcs7Attribute** attrs);

// ---- encoding ----
struct SecPkcs7Encoder;
// bulkKey: a SecSymKey, or a SecPbeKeyRef for a password-based algorithm.
SecPkcs7Encoder* SPKCS7_EncoderStart(SecPkcs7Info* info, SecPkcs7Output out, void* outArg, void* bulkKey);
int SPKCS7_EncoderUpdate(SecPkcs7Encoder* e, const uint8_t* data, uint32_t len);
int SPKCS7_EncoderFinish(SecPkcs7Encoder* e, SecPasswordFn pwfn, void* pwArg);
int SPKCS7_Encode(SecPkcs7Info* info, SecPkcs7Output out, void* outArg, void* bulkKey, SecPasswordFn pwfn, void* pwArg);
SecDatum* SPKCS7_EncodeToItem(ArenaPool* pool, SecDatum* dest, SecPkcs7Info* info, void* bulkKey, SecPasswordFn pwfn,
                              void* pwArg);

// ---- encrypted data under a password ----
int SPKCS7_EncryptWithPassword(ArenaPool* pool, SecPkcs7Info* info, const SecDatum* password, void* wincx);
int SPKCS7_DecryptWithPassword(ArenaPool* pool, SecPkcs7Info* info, const SecDatum* password, void* wincx);

// ---- bulk ciphers ----
struct SecBulkCipher {
  SecCryptoContext* context;
  int encrypting;
  uint32_t unit;
  uint32_t padSize;
  uint32_t pending;
  uint8_t* buffer;   // 4096 bytes on the heap
  SecSymKey* moved;  // the key copied to a slot that does the cipher
};
SecBulkCipher* SBULK_NewDecrypt(void* key, const SecAlgorithmIdentifier* algid);
SecBulkCipher* SBULK_NewEncrypt(ArenaPool* pool, void* key, int tag, SecAlgorithmIdentifier* algid);
int SBULK_Decrypt(SecBulkCipher* b, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len,
                  int final);
int SBULK_Encrypt(SecBulkCipher* b, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len,
                  int final);
uint32_t SBULK_DecryptLength(const SecBulkCipher* b, uint32_t len, int final);
uint32_t SBULK_EncryptLength(const SecBulkCipher* b, uint32_t len, int final);
void SBULK_Destroy(SecBulkCipher* b);
