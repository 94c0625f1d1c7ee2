// Internal to security/token: the records of the built-in software token
// (slots 1 and 2 of its normal function list, slot 3 of its FIPS list), shared by its session, object,
// operation and key-generation sources.
//
// One process-wide monitor guards the token: every entry of the function list
// holds it for the whole call, so the records below need none of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "security/token/pkcs11.h"
#include "security/token/secitem.h"
#include "security/token/tokendb.h"
#include "security/token/tokenlock.h"

struct SecLowPrivateKey;
struct SecLowPublicKey;

namespace softoken {

constexpr CK_ATTRIBUTE_TYPE CKA_VND_DB_KEY = 0xD5A0DB00;
constexpr CK_ATTRIBUTE_TYPE CKA_VND_TRUST_USAGE = 0x80000001;

constexpr CK_ULONG kSlot2Bit = 0x80000000, kSlot3Bit = 0x40000000;
constexpr CK_OBJECT_HANDLE kDbCert = 0x80000000, kDbPrivate = 0x90000000, kDbPublic = 0xA0000000;

// An attribute owns its bytes and wipes them when it goes.
struct Attr {
  CK_ATTRIBUTE_TYPE type = 0;
  std::vector<uint8_t> value;
  Attr() = default;
  Attr(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n);
  Attr(const Attr&) = default;
  Attr& operator=(const Attr&) = default;
  ~Attr();
};

struct Slot;
struct Session;

struct Object {
  CK_OBJECT_HANDLE handle = 0;
  int refs = 1;
  CK_OBJECT_CLASS cls = 0;
  bool classSet = false;
  Slot* slot = nullptr;
  Session* session = nullptr;  // creator of a session object
  void* backing = nullptr;     // low key record of a key object
  void (*freeBacking)(void*) = nullptr;
  // A certificate backing goes back through the table it came from: the
  // token outlives the tables its users install and take away again.
  const SecTokenDatabase* backingTable = nullptr;
  bool inDb = false;
  std::vector<Attr> chains[32];  // newest last

  ~Object();
  const Attr* Find(CK_ATTRIBUTE_TYPE t) const;
  void Add(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n);
  void AddIfAbsent(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n);
  void Replace(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n);
  void Remove(CK_ATTRIBUTE_TYPE t);
  void AddBool(CK_ATTRIBUTE_TYPE t, bool v) {
    CK_BBOOL b = v;
    Add(t, &b, 1);
  }
  void AddBoolIfAbsent(CK_ATTRIBUTE_TYPE t, bool v) {
    CK_BBOOL b = v;
    AddIfAbsent(t, &b, 1);
  }
  void ReplaceBool(CK_ATTRIBUTE_TYPE t, bool v) {
    CK_BBOOL b = v;
    Replace(t, &b, 1);
  }
  void ReplaceUlong(CK_ATTRIBUTE_TYPE t, CK_ULONG v) { Replace(t, &v, sizeof v); }
  bool Bool(CK_ATTRIBUTE_TYPE t) const;
  bool Ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG* out) const;
};

// One running operation of a session.
enum OpKind : int { OP_ENCRYPT = 0, OP_DECRYPT = 1, OP_DIGEST = 2, OP_SIGN = 3, OP_VERIFY = 5, OP_VERIFY_RECOVER = 6 };

struct OpContext {
  int kind = 0;
  bool multi = false;
  bool pad = false;
  uint32_t blockSize = 0;
  uint32_t waiting = 0;
  uint8_t block[16] = {};
  uint8_t last[16] = {};  // last cipher block of a block-cipher MAC
  uint32_t sawBlock = 0;
  uint32_t macLen = 0;
  // Cipher, sign, verify or MAC state.
  void* cipher = nullptr;
  void (*freeCipher)(void*) = nullptr;
  int (*cipherStep)(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                    uint32_t len) = nullptr;
  // Hash state (digests, hash-and-sign, HMAC, SSL 3.0 MAC).
  void* hash = nullptr;
  void (*hashUpdate)(void* cx, const uint8_t* in, uint32_t len) = nullptr;
  void (*hashEnd)(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut) = nullptr;
  void (*hashFree)(void* cx) = nullptr;
  // Final step of a sign/verify operation over the collected digest or data.
  CK_RV (*sign)(OpContext* op, const uint8_t* in, uint32_t len, uint8_t* out, CK_ULONG* outLen) = nullptr;
  CK_RV (*verify)(OpContext* op, const uint8_t* in, uint32_t len, const uint8_t* sig, uint32_t sigLen) = nullptr;
  int hashType = 0;  // SHASH_ type of a plain digest, for the saved state
  uint32_t flatSize = 0;
  CK_MECHANISM_TYPE mech = 0;
  void* key = nullptr;  // low key record used by sign and verify
  void (*freeKey)(void*) = nullptr;
  int hashTag = 0;  // DigestInfo tag of hash-and-sign
  ~OpContext();
};

struct Session {
  CK_SESSION_HANDLE handle = 0;
  int refs = 1;
  CK_SLOT_ID slotId = 0;
  CK_STATE state = 0;
  CK_FLAGS flags = 0;
  CK_NOTIFY notify = nullptr;
  void* application = nullptr;
  Slot* slot = nullptr;
  std::vector<CK_OBJECT_HANDLE> found;
  size_t foundPos = 0;
  bool finding = false;
  OpContext* enc = nullptr;   // encrypt or decrypt
  OpContext* hash = nullptr;  // digest, sign, verify, verify-recover
  // The last plain digest, wiped, kept for the session's next digest of the
  // same mechanism: a digest per record otherwise makes three allocations.
  OpContext* spareDigest = nullptr;
  std::vector<Object*> objects;
  ~Session();
};

struct Slot {
  CK_SLOT_ID id = 0;
  bool loggedIn = false;
  bool so = false;
  SecDatum* password = nullptr;  // key-database key of the PIN
  bool loginRequired = true;
  bool objectsLoaded = false;
  CK_ULONG nextSession = 1;
  CK_ULONG sessionCount = 0, rwCount = 0;
  CK_ULONG nextObject = 1;
  std::vector<Session*> sessions[64];
  std::vector<Object*> objects[32];
  ~Slot();  // closes what is still open: the token lives until exit
};

// Inline, since every entry of the function list takes it.
inline SecLock& Lock() {
  static SecLock lock("security-token");
  return lock;
}
Slot* SlotById(CK_SLOT_ID id);
// Slots 1, 2 and 3.
extern Slot gSlots[3];
// A counted reference; Put drops it. Inline, since every call with a
// session handle makes both.
inline Session* GetSession(CK_SESSION_HANDLE h) {
  Slot* slot = (h & kSlot2Bit) ? &gSlots[1] : (h & kSlot3Bit) ? &gSlots[2] : &gSlots[0];
  for (Session* s : slot->sessions[h & 63])
    if (s->handle == h) {
      s->refs++;
      return s;
    }
  return nullptr;
}
inline void PutSession(Session* s) {
  if (s && --s->refs == 0) delete s;
}
Object* GetObject(Session* s, CK_OBJECT_HANDLE h);
void PutObject(Object* o);
void RecomputeStates(Slot* slot);
bool SessionReadWrite(const Session* s);
bool NeedLogin(const Slot* slot);  // logged out with login required
const SecTokenDatabase* Db();

// Object rules of the token: validation of a new object, its handle and its
// place in the slot and session. On failure the object is freed.
CK_RV ValidateAndLink(Session* s, Object* o, CK_OBJECT_HANDLE* out);
void UnlinkObject(Object* o);
// Drops the objects read from the token database (certificates, keys and
// their public halves), so that the next search reads the database now in
// force; called when the database table changes.
void ForgetDatabaseObjects(Slot* slot);
void FreeSessionObjects(Session* s);
// Backing records built from key attributes (null when incomplete).
SecLowPublicKey* LowPublicOf(Object* o);
SecLowPrivateKey* LowPrivateOf(Object* o, bool* temporary);
void DestroyLowPrivate(void* k);

// Random bytes of the process-wide generator; false on failure.
bool Random(void* out, uint32_t n);
void SetOddParity(uint8_t* p, size_t n);

// The part of C_Initialize both lists share: the random generator and the
// key database's algorithm. CKR_DEVICE_ERROR without a generator.
CK_RV InitCommon();
// Slot 3 with the key database, once, for the FIPS list's first start.
void InitFipsSlot();
// Slot 3 was logged out, by whatever path: the FIPS list's own login ends.
void FipsSlotLoggedOut();
// The power-up known-answer tests; CKR_DEVICE_ERROR at the first wrong answer.
CK_RV FipsSelfTests();
namespace fipsvec {
// One of the self-tests' known answers, writable so a test can spoil it.
extern uint8_t kSha1Out[20];
}  // namespace fipsvec

// Operation entries shared with key wrapping.
CK_RV EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key, CK_ATTRIBUTE_TYPE usage);
CK_RV DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key, CK_ATTRIBUTE_TYPE usage);

}  // namespace softoken

// The function-list entries (extern "C" PKCS #11 signatures), grouped by file.
extern "C" {
CK_RV SOFT_GetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR, CK_ULONG_PTR);
CK_RV SOFT_GetMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO_PTR);
CK_RV SOFT_GetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_SetOperationState(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE);
CK_RV SOFT_CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR);
CK_RV SOFT_CopyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR);
CK_RV SOFT_DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE);
CK_RV SOFT_GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG);
CK_RV SOFT_SetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG);
CK_RV SOFT_FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG);
CK_RV SOFT_FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG, CK_ULONG_PTR);
CK_RV SOFT_FindObjectsFinal(CK_SESSION_HANDLE);
CK_RV SOFT_EncryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV SOFT_Encrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_EncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_EncryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DecryptInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV SOFT_Decrypt(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DecryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DecryptFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DigestInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR);
CK_RV SOFT_Digest(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV SOFT_DigestKey(CK_SESSION_HANDLE, CK_OBJECT_HANDLE);
CK_RV SOFT_DigestFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_SignInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV SOFT_Sign(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_SignUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV SOFT_SignFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_SignRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV SOFT_SignRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_VerifyInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV SOFT_Verify(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG);
CK_RV SOFT_VerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV SOFT_VerifyFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV SOFT_VerifyRecoverInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV SOFT_VerifyRecover(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DigestEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DecryptDigestUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_SignEncryptUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_DecryptVerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_GenerateKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR);
CK_RV SOFT_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG,
                           CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR);
CK_RV SOFT_WrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV SOFT_UnwrapKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR,
                     CK_ULONG, CK_OBJECT_HANDLE_PTR);
CK_RV SOFT_DeriveKey(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                     CK_OBJECT_HANDLE_PTR);
}

#define SOFT_GUARD SecLockGuard softGuard(softoken::Lock())
