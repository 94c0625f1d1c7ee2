// The object-identifier table, algorithm identifiers and UTCTime conversion.
//
// Callers never compare OID bytes: they turn an OID into its tag and switch
// on it, or turn a tag into the bytes to write.
#pragma once

#include <cstdint>

#include "security/token/secder.h"
#include "security/token/secitem.h"

enum SecOidTag : int {
  SOID_UNKNOWN = 0,
  SOID_MD2 = 1,
  SOID_MD4 = 2,
  SOID_MD5 = 3,
  SOID_SHA1 = 4,
  SOID_RC2_CBC = 5,
  SOID_RC4 = 6,
  SOID_DES_EDE3_CBC = 7,
  SOID_RC5_CBC_PAD = 8,
  SOID_DES_ECB = 9,
  SOID_DES_CBC = 10,
  SOID_DES_OFB = 11,
  SOID_DES_CFB = 12,
  SOID_DES_MAC = 13,
  SOID_DES_EDE = 14,
  SOID_PKCS1_RSA_ENCRYPTION = 16,
  SOID_PKCS1_MD2_WITH_RSA = 17,
  SOID_PKCS1_MD4_WITH_RSA = 18,
  SOID_PKCS1_MD5_WITH_RSA = 19,
  SOID_PKCS1_SHA1_WITH_RSA = 20,
  SOID_PKCS7_DATA = 25,
  SOID_PKCS7_SIGNED_DATA = 26,
  SOID_PKCS9_EMAIL_ADDRESS = 31,
  SOID_X520_COMMON_NAME = 41,
  SOID_X509_BASIC_CONSTRAINTS = 81,
  SOID_ANSIX9_DSA_SIGNATURE = 119,
  SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1 = 120,
  SOID_PKCS12_KEY_USAGE = 146,
  SOID_TOTAL = 147,
};

constexpr uint32_t SOID_NO_MECHANISM = 0xffffffffu;
constexpr uint32_t SOID_LIBRARY_MECHANISM = 0x80000000u;

enum : int { SOID_NOT_EXTENSION = 0, SOID_EXT_UNSUPPORTED = 1, SOID_EXT_SUPPORTED = 2 };

struct SecOidRow {
  SecDatum oid;  // type 9; the DER contents of the identifier
  int tag;
  const char* description;
  uint32_t mechanism;
  int extension;
};

struct SecAlgorithmIdentifier {
  SecDatum algorithm;
  SecDatum parameters;  // whole DER of the parameters; empty when absent
};

extern const SecDirectTemplate SecAlgorithmIdentifierTemplate[];

const SecOidRow* SOID_FindByItem(const SecDatum* oid);
int SOID_TagOf(const SecDatum* oid);
int SOID_AlgorithmTag(const SecAlgorithmIdentifier* id);
const SecOidRow* SOID_RowByTag(int tag);
const char* SOID_DescriptionOf(int tag);
bool SOID_IsSupportedExtension(const SecDatum* oid);

int SOID_SetAlgorithmID(ArenaPool* pool, SecAlgorithmIdentifier* id, int tag, const SecDatum* params);
int SOID_CopyAlgorithmID(ArenaPool* pool, SecAlgorithmIdentifier* dest, const SecAlgorithmIdentifier* src);
void SOID_FreeAlgorithmID(SecAlgorithmIdentifier* id, int freeRecord);
int SOID_CompareAlgorithmID(const SecAlgorithmIdentifier* a, const SecAlgorithmIdentifier* b);

// Times are microseconds since 1970-01-01 UTC.
int SDER_EncodeUTCTime(SecDatum* item, int64_t time);
int SDER_DecodeUTCTime(int64_t* time, const SecDatum* item);
char* SDER_FormatLocalTime(int64_t time, const char* format);
char* SDER_FormatTimeItem(const SecDatum* item, const char* format);
char* SDER_TimeToText(const SecDatum* item);
char* SDER_TimeToDayText(const SecDatum* item);
