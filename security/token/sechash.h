// The software message digests (MD2, MD5, SHA-1), the hash-object tables that
// pick a digest by number, the generic digest context and HMAC.
//
// A hash type (0 none, 1 MD2, 2 MD5, 3 SHA-1) indexes the hash-object tables;
// HMAC and the token layer take object-identifier tags instead (1 MD2, 3 MD5,
// 4 SHA-1). The two numberings must not be mixed.
#pragma once

#include <cstddef>
#include <cstdint>

// Context blocks keep exactly these fields; flattening copies their bytes.
struct SMd2Context {
  uint8_t state[16];
  uint8_t checksum[16];
  uint32_t count;  // bytes waiting in buf, 0..15
  uint8_t buf[16];
};
struct SMd5Context {
  uint32_t abcd[4];
  uint32_t bits[2];  // low word, high word
  uint8_t buf[64];
};
struct SSha1Context {
  uint32_t h[5];
  uint32_t w[80];           // w[0..15] collect the current block, big-endian
  uint32_t count;           // bytes in the current block, 0..63
  uint32_t sizeHi, sizeLo;  // total bytes
};
static_assert(sizeof(SMd2Context) == 52);
static_assert(sizeof(SMd5Context) == 88);
static_assert(sizeof(SSha1Context) == 352);

constexpr unsigned SCRY_MD2_LENGTH = 16, SCRY_MD5_LENGTH = 16, SCRY_SHA1_LENGTH = 20;
constexpr unsigned SCRY_MAX_DIGEST_LENGTH = 20;

SMd2Context* SCRY_Md2NewContext();
SMd2Context* SCRY_Md2CloneContext(const SMd2Context* cx);
void SCRY_Md2DestroyContext(SMd2Context* cx, int freeIt);
void SCRY_Md2Begin(SMd2Context* cx);
void SCRY_Md2Update(SMd2Context* cx, const uint8_t* data, uint32_t len);
void SCRY_Md2End(SMd2Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen);
int SCRY_Md2String(uint8_t* out, const char* text);
uint32_t SCRY_Md2FlattenSize(const SMd2Context* cx);
int SCRY_Md2Flatten(const SMd2Context* cx, uint8_t* space);
SMd2Context* SCRY_Md2Resurrect(const uint8_t* space);

SMd5Context* SCRY_Md5NewContext();
SMd5Context* SCRY_Md5CloneContext(const SMd5Context* cx);
void SCRY_Md5DestroyContext(SMd5Context* cx, int freeIt);
void SCRY_Md5Begin(SMd5Context* cx);
void SCRY_Md5Update(SMd5Context* cx, const uint8_t* data, uint32_t len);
void SCRY_Md5End(SMd5Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen);
int SCRY_Md5Buffer(uint8_t* out, const uint8_t* data, uint32_t len);
int SCRY_Md5String(uint8_t* out, const char* text);
uint32_t SCRY_Md5FlattenSize(const SMd5Context* cx);
int SCRY_Md5Flatten(const SMd5Context* cx, uint8_t* space);
SMd5Context* SCRY_Md5Resurrect(const uint8_t* space);

SSha1Context* SCRY_Sha1NewContext();
SSha1Context* SCRY_Sha1CloneContext(const SSha1Context* cx);
void SCRY_Sha1DestroyContext(SSha1Context* cx, int freeIt);
void SCRY_Sha1Begin(SSha1Context* cx);
void SCRY_Sha1Update(SSha1Context* cx, const uint8_t* data, uint32_t len);
// Leaves the context begun afresh for the next message.
void SCRY_Sha1End(SSha1Context* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen);
int SCRY_Sha1Buffer(uint8_t* out, const uint8_t* data, uint32_t len);
int SCRY_Sha1String(uint8_t* out, const char* text);
uint32_t SCRY_Sha1FlattenSize(const SSha1Context* cx);
int SCRY_Sha1Flatten(const SSha1Context* cx, uint8_t* space);
SSha1Context* SCRY_Sha1Resurrect(const uint8_t* space);

// One row of a hash-object table; contexts are untyped behind it.
struct SecHashObject {
  uint32_t length;
  void* (*create)();
  void* (*clone)(void* cx);
  void (*destroy)(void* cx, int freeIt);
  void (*begin)(void* cx);
  int (*update)(void* cx, const uint8_t* data, uint32_t len);
  int (*end)(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen);
};

enum SecHashType : int { SHASH_NONE = 0, SHASH_MD2 = 1, SHASH_MD5 = 2, SHASH_SHA1 = 3 };

// Through the token layer's digest contexts.
extern const SecHashObject SecHashObjectTable[4];
// Straight onto the software digests.
extern const SecHashObject SecRawHashObjectTable[4];

struct SecDigestContext {
  const SecHashObject* hashobj;
  void* hashcx;
};

uint32_t SDIGEST_LengthOfType(unsigned type);
SecDigestContext* SDIGEST_New(unsigned type);
SecDigestContext* SDIGEST_Clone(const SecDigestContext* cx);
void SDIGEST_Free(SecDigestContext* cx);
void SDIGEST_Start(SecDigestContext* cx);
int SDIGEST_Feed(SecDigestContext* cx, const uint8_t* data, uint32_t len);
int SDIGEST_Finish(SecDigestContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen);
uint32_t SDIGEST_Length(const SecDigestContext* cx);
int SDIGEST_OneShot(unsigned type, uint8_t* out, const uint8_t* data, uint32_t len);

constexpr unsigned SHMAC_PAD_LENGTH = 64;
struct SecHmacContext {
  void* hash;
  const SecHashObject* hashobj;
  uint8_t ipad[SHMAC_PAD_LENGTH];
  uint8_t opad[SHMAC_PAD_LENGTH];
};

// tag is an object-identifier tag: 1 MD2, 3 MD5, 4 SHA-1.
SecHmacContext* SHMAC_Create(int tag, const uint8_t* key, uint32_t keyLen);
void SHMAC_Begin(SecHmacContext* cx);
void SHMAC_Update(SecHmacContext* cx, const uint8_t* data, uint32_t len);
int SHMAC_Finish(SecHmacContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen);
SecHmacContext* SHMAC_Clone(const SecHmacContext* cx);
void SHMAC_Destroy(SecHmacContext* cx);
