// The token layer: PKCS #11 slots and their sessions and login, security
// modules with the module list and secmodule.db, slot lists and slot choice,
// mechanism tables and parameters, symmetric keys and the crypto contexts
// through which every bulk cipher, MAC and digest above it runs, and public
// and private keys on tokens. Also the built-in token's entry points.
#pragma once

#include <cstdint>

#include "security/token/pkcs11.h"
#include "security/token/secitem.h"

struct SecCryptoContext;

// A digest context on the best slot for the algorithm tag (1 MD2, 3 MD5,
// 4 SHA-1); null when no slot offers it.
SecCryptoContext* P11W_NewDigestContext(int tag);
void P11W_FreeContext(SecCryptoContext* cx, int freeIt);
SecCryptoContext* P11W_CloneContext(SecCryptoContext* cx);
int P11W_BeginContext(SecCryptoContext* cx);
int P11W_DigestOp(SecCryptoContext* cx, const uint8_t* data, uint32_t len);
int P11W_FinishContext(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity);

// ---- keys on tokens ----
struct SecSlot;

// Public keys of certificates use 3 for the combined KEA and DSS key of the
// MISSI form (whose DSS half the token verifies with as DSA) and 5 for a
// KEA-only key.
enum SecKeyType : int {
  SKEY_NULL_KEY = 0,
  SKEY_RSA_KEY = 1,
  SKEY_DSA_KEY = 2,
  SKEY_KEA_KEY = 3,
  SKEY_DH_KEY = 4,
  SKEY_KEA_ONLY_KEY = 5
};

// A private key names an object on its token; the key material stays there.
struct SecPrivateKey {
  ArenaPool* pool;
  int keyType;
  SecSlot* slot;  // counted reference
  CK_OBJECT_HANDLE objectID;
  int owner;  // 1: the object is destroyed with the record
  void* windowContext;
};

struct SecPqgItems {
  SecDatum prime;
  SecDatum subPrime;
  SecDatum base;
};

// A public key as decoded from a certificate; slot and objectID name its
// token copy when one has been made (null and 0 otherwise).
struct SecPublicKey {
  ArenaPool* pool;
  int keyType;
  SecSlot* slot;
  CK_OBJECT_HANDLE objectID;
  union {
    struct {
      SecDatum modulus;
      SecDatum publicExponent;
    } rsa;
    struct {
      SecPqgItems params;
      SecDatum publicValue;
    } dsa;
    struct {
      SecDatum publicValue;
      SecDatum keaParams;  // raw parameter octets (KEA-only keys)
    } kea, dh;
    // The MISSI form: its DSS half overlays dsa, so the token's DSA code
    // verifies with it.
    struct {
      SecPqgItems dssParams;
      SecDatum dssKey;
      uint8_t version;
      uint8_t dssVersion;
      uint32_t keyId[2];
      SecDatum clearance;
      SecDatum keaPrivileges;
      SecDatum dssPrivileges;
      SecDatum keaKey;
      SecPqgItems keaParams;
    } fortezza;
  } u;
};

// RSA: the modulus length; DSA and KEA: 40; other keys: 0 with -8152.
int P11W_SignatureLength(SecPrivateKey* key);
// sig->len is the room on entry and the length on return.
int P11W_Sign(SecPrivateKey* key, SecDatum* sig, const SecDatum* digest);
int P11W_Verify(SecPublicKey* key, const SecDatum* sig, const SecDatum* digest, void* wincx);
// dsig->len is the room on entry and the length on return.
int P11W_VerifyRecover(SecPublicKey* key, const SecDatum* sig, SecDatum* dsig, void* wincx);

// ---- the built-in token ----
// The built-in module's function list (slots 1 and 2).
CK_RV P11W_InternalFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
// The FIPS function list (slot 3), whose entries check and forward to it.
CK_RV P11W_FipsFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
// The FIPS slot's description, taken when exactly 64 characters; the second
// text has no field to go to.
void SFIPS_SetTexts(const char* slotDescription, const char* other);
// 1 with the password key of the empty password (heap item) when the key
// database's password check accepts the empty password; else 0.
int P11W_KeyDbHasEmptyPassword(SecDatum** key);
// Replaces a built-in text when it has exactly its field's width (32 or 64).
void P11W_ConfigureTokenTexts(const char* manufacturer, const char* library, const char* token, const char* keyToken,
                              const char* slot, const char* keySlot);

// ---- slots, modules, slot lists ----
struct SecModule;
struct RtLibrary;
struct RtMonitor;

struct SecSlot {
  CK_FUNCTION_LIST_PTR functionList;
  SecModule* module;  // owner; no reference taken
  int needsStartupTest;
  int permanent;
  int hardware;
  int internal;
  int disabled;
  int disableReason;
  int readOnly;
  int needsLogin;
  int hasRandom;
  int singleSession;
  CK_FLAGS tokenFlags;
  CK_SESSION_HANDLE defaultSession;
  // Held across every sequence of calls on the default session (an
  // operation's init and its steps, a search, a context's restore, step and
  // save), since one session serves one caller at a time.
  RtMonitor* defaultSessionLock;
  CK_SLOT_ID slotID;
  uint32_t defaultFlags;
  int refCount;
  int askPassword;
  int timeout;
  int64_t lastPasswordTime;
  CK_ULONG minPassword, maxPassword;
  uint32_t series;
  int wrapKeyIndex;
  CK_MECHANISM_TYPE wrapMechanism;
  CK_OBJECT_HANDLE wrapKey;
  CK_MECHANISM_TYPE* mechanisms;
  CK_ULONG mechanismCount;
  void** certificates;
  int certificateCount;
  char serial[16];
  char slotName[65];
  char tokenName[33];
};

// Re-entrant. Nothing that takes the slot-list lock runs while it is held.
void P11W_EnterDefaultSession(SecSlot* slot);
void P11W_ExitDefaultSession(SecSlot* slot);
struct SecDefaultSessionGuard {
  SecSlot* slot;
  explicit SecDefaultSessionGuard(SecSlot* s) : slot(s) { P11W_EnterDefaultSession(slot); }
  ~SecDefaultSessionGuard() { P11W_ExitDefaultSession(slot); }
  SecDefaultSessionGuard(const SecDefaultSessionGuard&) = delete;
  SecDefaultSessionGuard& operator=(const SecDefaultSessionGuard&) = delete;
};

struct SecSlotDefaultRow {
  CK_SLOT_ID slotID;
  uint32_t defaultFlags;
  int askPassword;
  int timeout;
};

struct SecModule {
  ArenaPool* pool;
  int internal;
  int loaded;
  int fips;
  char* libraryPath;
  char* commonName;
  RtLibrary* library;
  CK_FUNCTION_LIST_PTR functionList;
  int refCount;
  SecSlot** slots;
  int slotCount;
  SecSlotDefaultRow* defaults;
  int defaultCount;
  uint32_t moduleID;
  uint32_t cipherFlags;
  uint32_t reservedFlags;
  // How the function list is fetched: the built-in getter, the library's
  // "C_GetFunctionList", or one a test installs before loading.
  CK_RV (*getFunctionList)(CK_FUNCTION_LIST_PTR_PTR);
};

struct SecModuleListElement {
  SecModuleListElement* next;
  SecModule* module;
};

enum : int {
  SSLOT_REASON_INIT = 16766,
  SSLOT_REASON_USER = 16767,
  SSLOT_REASON_STARTUP = 16768,
  SSLOT_REASON_NOT_PRESENT = 16769,
};
constexpr CK_MECHANISM_TYPE P11W_RANDOM_MECHANISM = 0x80000EFE;

int P11W_MapError(CK_RV rv);
// Sets the mapped error and returns it.
int P11W_SetMappedError(CK_RV rv);

SecSlot* P11W_NewSlot();
SecSlot* P11W_AddRefSlot(SecSlot* slot);
void P11W_ReleaseSlot(SecSlot* slot);
void P11W_InitSlot(SecModule* module, CK_SLOT_ID id, SecSlot* slot);
int P11W_InitToken(SecSlot* slot, int loadCerts);
int P11W_CheckTokenPresent(SecSlot* slot, int loadCerts);
int P11W_TokenPresent(SecSlot* slot);
int P11W_IsDisabled(SecSlot* slot);
int P11W_DisableReason(SecSlot* slot);
void P11W_DisableSlot(SecSlot* slot);
void P11W_EnableSlot(SecSlot* slot);
int P11W_IsReadOnly(SecSlot* slot);
int P11W_IsInternal(SecSlot* slot);
int P11W_NeedsLogin(SecSlot* slot);
int P11W_IsFriendly(SecSlot* slot);
int P11W_NeedsUserInit(SecSlot* slot);
const char* P11W_TokenName(SecSlot* slot);
const char* P11W_SlotName(SecSlot* slot);
uint32_t P11W_ModuleID(SecSlot* slot);
SecSlot* P11W_InternalKeySlot();
SecSlot* P11W_InternalCryptoSlot();
int P11W_KeySlotHasNoPassword();
int P11W_GetTokenInfo(SecSlot* slot, CK_TOKEN_INFO* info);

CK_SESSION_HANDLE P11W_GetOpSession(SecSlot* slot);
void P11W_ReleaseOpSession(SecSlot* slot, CK_SESSION_HANDLE session);
CK_SESSION_HANDLE P11W_OpenContextSession(SecSlot* slot, int* ownSession);

// The prompt returns a heap password (zeroed and freed by the caller) or
// null when the user cancelled.
using SecPasswordHook = char* (*)(SecSlot* slot, int retry, void* wincx);
void P11W_SetPasswordHook(SecPasswordHook hook);
char* P11W_GetPassword(SecSlot* slot, int retry, void* wincx);
int P11W_IsLoggedIn(SecSlot* slot);
int P11W_EnsureLogin(SecSlot* slot, int loadCerts, void* wincx);
int P11W_Authenticate(SecSlot* slot, int loadCerts, void* wincx);
void P11W_CheckPasswordPolicy(SecSlot* slot, void* wincx);
int P11W_Login(SecSlot* slot, const char* password);
int P11W_Logout(SecSlot* slot);
void P11W_LogoutAll();
int P11W_SetAskPassword(SecSlot* slot, int ask, int timeout);
void P11W_GetAskPassword(SecSlot* slot, int* ask, int* timeout);
int P11W_SaveSlotSettings(SecSlot* slot);
int P11W_CheckPasswordLength(SecSlot* slot, const char* password);
int P11W_InitUserPassword(SecSlot* slot, const char* soPassword, const char* userPassword);
int P11W_ChangePassword(SecSlot* slot, const char* oldPassword, const char* newPassword);
// Test access: the clock of the password timeout (seconds); null restores.
void P11W_SetClockForTest(int64_t (*now)());

SecModule* P11W_NewModule();
SecModule* P11W_NewInternalModule();
SecModule* P11W_NewFipsModule();
SecModule* P11W_AddRefModule(SecModule* module);
void P11W_ReleaseModule(SecModule* module);
int P11W_LoadModule(SecModule* module);
int P11W_UnloadModule(SecModule* module);
void P11W_InitModuleList(const char* dbPath);
SecModule* P11W_InternalModule();
SecModuleListElement* P11W_ModuleList();
// Held (re-entrant) while walking the module list and its slots.
struct SecLock;
SecLock* P11W_ModuleListLock();
SecModule* P11W_FindModuleByName(const char* name);
int P11W_AddModule(const char* name, const char* path, uint32_t mechanismFlags, uint32_t cipherFlags);
int P11W_DeleteModule(const char* name, int* kind);
int P11W_SwitchInternalModule(const char* name);
int P11W_IsFipsMode();
uint32_t P11W_PublicToInternalFlags(uint32_t flags);
// Module records of the security-module database.
int P11W_EncodeModuleRecord(const SecModule* module, SecDatum* out);
SecModule* P11W_DecodeModuleRecord(const uint8_t* data, uint32_t len);
SecModuleListElement* P11W_ReadModuleDatabase();
int P11W_WriteModuleRecord(SecModule* module);
int P11W_DeleteModuleRecord(SecModule* module);
// While held, a module record for a database file not made yet is kept
// back (start-up's derived settings); the next other write or delete, or
// P11W_WriteHeldModuleRecord, writes and syncs it.
void P11W_HoldNewModuleFile(bool hold);
int P11W_WriteHeldModuleRecord();
// Test access: forget the module list and the default lists.
void P11W_ShutdownModuleListForTest();

struct SecSlotList;
struct SecSlotListElement {
  SecSlotListElement* next;
  SecSlotListElement* prev;
  SecSlot* slot;
  int refCount;
};
struct SecSlotList {
  SecSlotListElement* head;
  SecSlotListElement* tail;
};
SecSlotList* P11W_NewSlotList();
int P11W_SlotListAdd(SecSlotList* list, SecSlot* slot);
void P11W_SlotListRemove(SecSlotList* list, SecSlotListElement* element);
SecSlotListElement* P11W_SlotListFind(SecSlotList* list, SecSlot* slot);
void P11W_FreeSlotList(SecSlotList* list);
SecSlotList* P11W_DefaultList(CK_MECHANISM_TYPE mechanism);
void P11W_ApplySlotDefaults(SecSlot* slot, const SecSlotDefaultRow* rows, int count);
int P11W_SetDefaultFlag(SecSlot* slot, int row, int on);
// Row (0-12) of the default-function table: its name, flag and the
// mechanism a slot must do for it ((CK_MECHANISM_TYPE)-1: every slot);
// null past the end.
const char* P11W_DefaultFunction(int row, uint32_t* flag, CK_MECHANISM_TYPE* mechanism);
void P11W_ClearDefaults(SecSlot* slot);
int P11W_DoesMechanism(SecSlot* slot, CK_MECHANISM_TYPE mechanism);
SecSlotList* P11W_SlotsForMechanism(CK_MECHANISM_TYPE mechanism, int readWrite, int loadCerts);
// The present tokens that can take imported keys: writable, doing RSA, not
// the built-in token's session-only crypto slot. Null without memory.
SecSlotList* P11W_ImportSlotList();
SecSlot* P11W_BestSlotForMechanism(CK_MECHANISM_TYPE mechanism, void* wincx);
SecSlot* P11W_BestSlotForMechanisms(const CK_MECHANISM_TYPE* mechanisms, int count, void* wincx);
SecSlot* P11W_FindSlotByTokenName(const char* name);
int P11W_GenerateRandom(uint8_t* out, uint32_t len);
// Reads the token's certificates into the slot's list; empties it.
int P11W_LoadCertsOfSlot(SecSlot* slot);
void P11W_FreeSlotCerts(SecSlot* slot);

// ---- certificate and key objects on tokens ----
// "token:label", else the other label, else "token:Cert ID " and the last
// four id bytes in hex; null on a built-in slot. Heap text (SMEM_Free).
char* P11W_TokenNickname(SecSlot* slot, const SecDatum* label, const SecDatum* otherLabel, const SecDatum* id);
// On the default session; nothing found: 0 with -12285.
CK_OBJECT_HANDLE P11W_FindOneObject(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count);
// The object of the class with the same CKA_ID.
CK_OBJECT_HANDLE P11W_FindRelatedObject(SecSlot* slot, CK_OBJECT_HANDLE object, CK_OBJECT_CLASS cls);
int P11W_CountObjects(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count);
using SecObjectVisitor = int (*)(SecSlot* slot, CK_OBJECT_HANDLE object, void* arg);
struct SecObjectTraversal {
  SecObjectVisitor fn;
  void* arg;
  CK_ATTRIBUTE* tmpl;
  CK_ULONG count;
};
// Collects every match first, then visits them.
int P11W_TraverseObjects(SecSlot* slot, const SecObjectTraversal* traversal);
// A non-empty CKA_ID of zero bytes only.
int P11W_ObjectHasZeroId(SecSlot* slot, CK_OBJECT_HANDLE object);
CK_OBJECT_HANDLE P11W_FindPrivateKeyById(SecSlot* slot, const SecDatum* id);
SecPrivateKey* P11W_PrivateKeyById(SecSlot* slot, const SecDatum* id, void* wincx);
// The first slot, friendly or after login, where the template matches;
// *slot gets a new reference.
CK_OBJECT_HANDLE P11W_FindObjectInAnySlot(SecSlot** slot, CK_ATTRIBUTE* tmpl, CK_ULONG count, void* wincx);
// "token:label" or a label on the built-in key slot; on success slot holds
// a new reference.
struct SecCertNicknameQuery {
  const char* nickname;
  SecSlot* slot;
  void* wincx;
};
CK_OBJECT_HANDLE P11W_FindCertObjectByNickname(SecCertNicknameQuery* query);
// The MISSI DSS and KEA tags (52-55) and 121 are DSA (119).
int P11W_NormalizeDsaTag(int tag);

// ---- symmetric keys and contexts ----
struct SecSymKey {
  CK_MECHANISM_TYPE mechanism;
  CK_OBJECT_HANDLE objectID;
  SecSlot* slot;
  void* windowContext;
  int owner;
  SecDatum value;
  int refCount;
  uint32_t length;
  int origin;
  uint32_t series;
};

SecSymKey* P11W_NewSymKey(SecSlot* slot, CK_MECHANISM_TYPE mechanism, void* wincx);
void P11W_FreeSymKey(SecSymKey* key);
SecSymKey* P11W_ImportSymKey(SecSlot* slot, CK_MECHANISM_TYPE mechanism, int origin, CK_ATTRIBUTE_TYPE operation,
                             const SecDatum* value, void* wincx);
SecSymKey* P11W_GenerateSymKey(SecSlot* slot, CK_MECHANISM_TYPE mechanism, const SecDatum* param, int size,
                               void* wincx);
SecSymKey* P11W_DeriveSymKey(SecSymKey* base, CK_MECHANISM_TYPE derive, const SecDatum* param, CK_MECHANISM_TYPE target,
                             CK_ATTRIBUTE_TYPE operation, int size);
int P11W_ExtractSymKeyValue(SecSymKey* key);
CK_KEY_TYPE P11W_KeyTypeOfMechanism(CK_MECHANISM_TYPE mechanism, uint32_t keyLength);

constexpr CK_ATTRIBUTE_TYPE P11W_DIGEST_OPERATION = 0x81000000;
SecCryptoContext* P11W_NewContext(CK_MECHANISM_TYPE mechanism, SecSlot* slot, CK_ATTRIBUTE_TYPE operation,
                                  SecSymKey* key, const SecDatum* param);
SecCryptoContext* P11W_NewContextForKey(CK_MECHANISM_TYPE mechanism, CK_ATTRIBUTE_TYPE operation, SecSymKey* key,
                                        const SecDatum* param);
int P11W_CipherOp(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity, const uint8_t* in,
                  uint32_t len);
int P11W_SaveContext(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity);
int P11W_RestoreContext(SecCryptoContext* cx, const uint8_t* state, uint32_t len);
int P11W_HashBuffer(int tag, uint8_t* out, const uint8_t* in, uint32_t len);

// ---- public keys on tokens ----
SecPrivateKey* P11W_NewPrivateKey(SecSlot* slot, int keyType, int owner, CK_OBJECT_HANDLE object, void* wincx);
void P11W_FreePrivateKey(SecPrivateKey* key);
CK_OBJECT_HANDLE P11W_ImportPublicKey(SecSlot* slot, SecPublicKey* key, int permanent);

// ---- mechanism tables and parameters (parameters are heap items, freed
// with P11W_FreeParam) ----
CK_MECHANISM_TYPE P11W_KeyGenMechanism(CK_MECHANISM_TYPE mechanism);
int P11W_BlockSize(CK_MECHANISM_TYPE mechanism, const SecDatum* param);
int P11W_IVLength(CK_MECHANISM_TYPE mechanism);
CK_MECHANISM_TYPE P11W_PadMechanism(CK_MECHANISM_TYPE mechanism);
int P11W_RC2BitsFromVersion(int version);
int P11W_RC2VersionFromBits(int bits);
int P11W_PBETagOfMechanism(CK_MECHANISM_TYPE mechanism);
CK_MECHANISM_TYPE P11W_MechanismOfTag(int tag);
SecDatum* P11W_ParamFromIV(CK_MECHANISM_TYPE mechanism, const SecDatum* iv);
const uint8_t* P11W_IVFromParam(CK_MECHANISM_TYPE mechanism, const SecDatum* param, uint32_t* len);
struct SecAlgorithmIdentifier;
SecDatum* P11W_ParamFromAlgId(const SecAlgorithmIdentifier* algid);
SecDatum* P11W_PBEParamFromAlgId(const SecAlgorithmIdentifier* algid);
int P11W_AlgIdFromParam(int tag, const SecDatum* param, ArenaPool* pool, SecAlgorithmIdentifier* out);
void P11W_FreeParam(SecDatum* param);
SecDatum* P11W_PadBuffer(const SecDatum* in, uint32_t blockSize);
int P11W_GenerateIVParam(CK_MECHANISM_TYPE mechanism, SecDatum* out);
SecDatum* P11W_NewParamForKey(CK_MECHANISM_TYPE mechanism, SecSymKey* key);
CK_RV P11W_PBECipherParams(CK_MECHANISM_TYPE mechanism, SecDatum* pbeParam, CK_MECHANISM_TYPE* cipher,
                           SecDatum** cipherParam, const SecDatum* password, int faulty3Des);

// ---- more of keys, slots and modules ----
SecSymKey* P11W_AddRefSymKey(SecSymKey* key);
SecSymKey* P11W_WrapHandleAsSymKey(SecSlot* slot, int origin, CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE object,
                                   int owner, void* wincx);
SecSlot* P11W_SymKeySlot(SecSymKey* key);
int P11W_SymKeyValid(SecSymKey* key);
uint32_t P11W_SymKeyLength(SecSymKey* key);
int P11W_SymKeyStrength(SecSymKey* key, const SecAlgorithmIdentifier* algid);
SecSymKey* P11W_FindTokenSymKey(SecSlot* slot, CK_MECHANISM_TYPE mechanism, const SecDatum* id, void* wincx);
SecSymKey* P11W_GetCachedWrapKey(SecSlot* slot, int index, uint32_t series, void* wincx);
void P11W_CacheWrapKey(SecSlot* slot, int index, SecSymKey* key);
SecSymKey* P11W_MoveSymKey(SecSlot* target, CK_MECHANISM_TYPE mechanism, CK_ATTRIBUTE_TYPE operation, SecSymKey* key);
SecSymKey* P11W_SymKeyForMechanism(SecSymKey* key, CK_MECHANISM_TYPE mechanism, CK_ATTRIBUTE_TYPE operation);
int P11W_WrapSymKey(CK_MECHANISM_TYPE mechanism, const SecDatum* param, SecSymKey* wrapping, SecSymKey* key,
                    SecDatum* out);
int P11W_PubWrapSymKey(CK_MECHANISM_TYPE mechanism, SecPublicKey* pub, SecSymKey* key, SecDatum* out);
SecSymKey* P11W_UnwrapSymKey(SecSymKey* wrapping, CK_MECHANISM_TYPE mechanism, const SecDatum* param,
                             const SecDatum* wrapped, CK_MECHANISM_TYPE target, CK_ATTRIBUTE_TYPE operation, int size);
SecSymKey* P11W_PrivUnwrapSymKey(SecPrivateKey* priv, const SecDatum* wrapped, CK_MECHANISM_TYPE target,
                                 CK_ATTRIBUTE_TYPE operation, int size);
int P11W_DigestKey(SecCryptoContext* cx, SecSymKey* key);

SecPublicKey* P11W_PublicKeyFromObject(SecSlot* slot, int keyType, CK_OBJECT_HANDLE object);
void P11W_FreePublicKey(SecPublicKey* key);
CK_OBJECT_HANDLE P11W_FindRsaPublicKey(SecSlot* slot);
int P11W_ModulusLength(SecPrivateKey* key);
CK_MECHANISM_TYPE P11W_SignMechanismOfKeyType(int keyType);
CK_MECHANISM_TYPE P11W_EncryptMechanismOfKeyType(int keyType);
// RSA: params is the modulus size in bits (int*); DSA: a SecPqgItems*.
SecPrivateKey* P11W_GenerateKeyPair(SecSlot* slot, CK_MECHANISM_TYPE mechanism, void* params, SecPublicKey** pub,
                                    int permanent, int sensitive, void* wincx);
int P11W_CheckKeyPair(SecPublicKey* pub, SecPrivateKey* priv, CK_MECHANISM_TYPE mechanism, void* wincx);
int P11W_PrivateDecryptRaw(SecPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t capacity, const uint8_t* in,
                           uint32_t len);
int P11W_PublicEncryptRaw(SecPublicKey* key, uint8_t* out, const uint8_t* in, uint32_t len, void* wincx);
int P11W_ReadAttribute(SecSlot* slot, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, ArenaPool* pool, SecDatum* out);
int P11W_ReadBoolAttribute(SecSlot* slot, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
// Two-pass read of several attributes: the values come from the pool, or
// from the heap (SMEM_Free each) when it is null. On failure nothing stays
// allocated and every pValue is null; allocation failure is CKR_HOST_MEMORY.
CK_RV P11W_ReadAttributes(ArenaPool* pool, SecSlot* slot, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* tmpl, CK_ULONG count);
int P11W_DestroyObject(SecSlot* slot, CK_OBJECT_HANDLE object);

SecSlotListElement* P11W_SlotListFirst(SecSlotList* list);
SecSlotListElement* P11W_SlotListNext(SecSlotList* list, SecSlotListElement* element, int restart);
int P11W_AnySlotDoesMechanism(CK_MECHANISM_TYPE mechanism);
CK_MECHANISM_TYPE P11W_BestCipherOfSlot(SecSlot* slot);
CK_ULONG P11W_MaxKeySize(SecSlot* slot, CK_MECHANISM_TYPE mechanism);
SecSlot* P11W_FindSlotBySerial(const char serial[16]);
using SecSlotVisitor = int (*)(SecSlot* slot, void* arg);
int P11W_ForEachSlot(int login, SecSlotVisitor fn, void* arg, void* wincx);
SecModule* P11W_FindModuleByID(uint32_t id);
SecSlot* P11W_FindSlotByIDs(uint32_t moduleID, CK_SLOT_ID slotID);
SecSlot* P11W_FindSlotInModule(SecModule* module, const char* name);
int P11W_ModuleGetInfo(SecModule* module, CK_INFO* info);
int P11W_AnyModuleHasCipherFlag(uint32_t flags);
uint32_t P11W_PublicCipherFlags(uint32_t flags);
int P11W_Relogin(SecSlot* slot, const char* password);
int P11W_CheckSecurityOfficerPassword(SecSlot* slot, const char* password);
SecSlotList* P11W_LoggedInSlotsForMechanism(CK_MECHANISM_TYPE mechanism, int readWrite, void* wincx);
void P11W_SlotListAppend(SecSlotList* list, SecSlotList* other);
// The eight texts of security start-up (any may be null): manufacturer,
// library, token, private-key token (32 wide), slot, private-key slot (64
// wide), and the FIPS module's two texts.
void P11W_ConfigureInternalTexts(const char* manufacturer, const char* library, const char* token, const char* keyToken,
                                 const char* slot, const char* keySlot, const char* fipsSlot, const char* fipsText);
SecSymKey* P11W_PBEKeyGen(SecSlot* slot, const SecAlgorithmIdentifier* algid, const SecDatum* password, int faulty3Des,
                          void* wincx);
SecAlgorithmIdentifier* P11W_NewPBEAlgId(int tag, uint32_t iterations, const SecDatum* salt);
CK_OBJECT_HANDLE P11W_ImportPublicKeyTemp(SecSlot* slot, SecPublicKey* key);
SecPrivateKey* P11W_CopyPrivateKey(SecSlot* target, SecPrivateKey* key, SecPublicKey* pub, int permanent,
                                   int sensitive);
int P11W_WrappedKeyLength(SecPrivateKey* key);
SecSymKey* P11W_DeriveFromKeyPair(SecPrivateKey* priv, SecPublicKey* peer, int sender, const SecDatum* random1,
                                  const SecDatum* random2, CK_MECHANISM_TYPE derive, CK_MECHANISM_TYPE target,
                                  CK_ATTRIBUTE_TYPE operation, int size, void* wincx);
int P11W_DigestSupported(int tag);
SecCryptoContext* P11W_NewContextForRawKey(SecSlot* slot, CK_MECHANISM_TYPE mechanism, int origin,
                                           CK_ATTRIBUTE_TYPE operation, const SecDatum* raw, const SecDatum* param,
                                           void* wincx);
struct SecPrivateKeyInfo;
struct SecEncryptedPrivateKeyInfo;
int P11W_ImportPrivateKey(SecSlot* slot, const SecPrivateKeyInfo* info, const char* nickname,
                          const SecDatum* publicValue);
SecPrivateKey* P11W_UnwrapPrivateKey(SecSlot* slot, SecSymKey* wrapping, CK_MECHANISM_TYPE mechanism,
                                     const SecDatum* param, const SecDatum* wrapped, const char* nickname,
                                     const SecDatum* publicValue, int permanent, int sensitive, void* wincx);
int P11W_ImportEncryptedPrivateKey(SecSlot* slot, const SecEncryptedPrivateKeyInfo* epki, const SecDatum* password,
                                   const char* nickname, const SecDatum* publicValue, void* wincx);
struct SecCertificate;
// The private key of a certificate, from the token that holds the
// certificate's object (logged in as needed).
SecPrivateKey* P11W_FindPrivateKeyOfCert(SecCertificate* cert, void* wincx);
// Certificate records of token objects, made through the certificate
// database the token database table names (P11W_SetTokenDatabase).
// The certificate of an object, entered in the temporary database; *nickname
// gets the token nickname (heap, SMEM_Free) when given.
SecCertificate* P11W_CertFromObject(SecSlot* slot, CK_OBJECT_HANDLE object, const SecDatum* otherLabel,
                                    char** nickname);
// The same, named, bound to the slot and trusted as the token says.
SecCertificate* P11W_CertOfTokenObject(SecSlot* slot, CK_OBJECT_HANDLE object, const SecDatum* otherLabel);
int P11W_CertHasPrivateKey(SecSlot* slot, SecCertificate* cert, CK_OBJECT_HANDLE object);
// The certificate's object on its bound slot or on any present slot; *slot
// gets a new reference.
CK_OBJECT_HANDLE P11W_FindCertObject(SecCertificate* cert, void* wincx, SecSlot** slot);
// The certificate record of "token:label" (or a label on the built-in key
// slot); own reference, or null.
SecCertificate* P11W_FindCertByNickname(const char* nickname, void* wincx);
// An S/MIME recipient as the message names it: the DER issuer name and the
// serial number's content octets.
struct SecIssuerSerialItems {
  SecDatum derIssuer;
  SecDatum serialNumber;
};
// The certificate object on a token (any slot, friendly or after login)
// with that issuer and serial number; *slot gets a new reference.
SecCertificate* P11W_FindCertByIssuerSerial(SecSlot** slot, const SecIssuerSerialItems* is, void* wincx);
// The first recipient (of a null-ended array) whose certificate and private
// key are both on a token, slot by slot: the certificate object, with the
// slot (new reference) and the recipient's index; 0 when none.
CK_OBJECT_HANDLE P11W_FindRecipient(SecSlot** slot, const SecIssuerSerialItems* const* recipients, int* matched,
                                    void* wincx);
// The same as records: the certificate (own reference) and its private key.
SecCertificate* P11W_FindRecipientCertAndKey(SecSlot** slot, const SecIssuerSerialItems* const* recipients,
                                             int* matched, SecPrivateKey** key, void* wincx);
// Certificate objects with the certificate's subject on its bound slot, or
// on the given one (0, and nothing visited, when unbound or internal).
int P11W_CountCertsWithSubject(SecCertificate* cert);
int P11W_TraverseCertsWithSubject(SecCertificate* cert, SecObjectVisitor fn, void* arg, SecSlot* slot = nullptr);
// Certificate objects labelled so on the slot (nothing for no slot or the
// internal one); 0 or -1.
int P11W_TraverseCertsWithNickname(const SecDatum* label, SecSlot* slot, SecObjectVisitor fn, void* arg);
// KEA certificate pairs of MISSI cards (the exchange itself is not done):
// a user certificate (0x40 in the SSL trust) with a MISSI KEA or DSS key.
int P11W_IsKeaUserCert(SecCertificate* cert);
int P11W_SameKeaParams(SecCertificate* a, SecCertificate* b);
// A KEA user certificate of the slot's list with the same KEA parameters
// (new reference), or null; P11W_FindKeaCert asks every slot that does KEA
// derivation, logged in.
SecCertificate* P11W_FindKeaCertInSlot(SecSlot* slot, SecCertificate* cert);
SecCertificate* P11W_FindKeaCert(SecCertificate* cert, void* wincx);
// The first KEA user certificate of the first slot's list with a partner
// in the second's; both come back with new references. 0 or -1.
int P11W_FindKeaCertPair(SecSlot* first, SecSlot* second, SecCertificate** a, SecCertificate** b);
// Reloads the lists of the outside slots and passes every certificate.
int P11W_TraverseTokenCerts(int (*fn)(SecCertificate* cert, void* unused, void* arg), void* arg, void* wincx);
// The certificate's private key wrapped under a password-based key (new
// salt) on the slot; the record lives in its own pool (SKEY_FreeEncryptedKeyInfo).
SecEncryptedPrivateKeyInfo* P11W_ExportEncryptedPrivateKey(SecSlot* slot, int tag, const SecDatum* password,
                                                           SecCertificate* cert, uint32_t iterations, void* wincx);
uint32_t P11W_TokenSeries(SecSlot* slot);
int P11W_WrapKeyIndex(SecSlot* slot);
CK_SLOT_ID P11W_SlotID(SecSlot* slot);
SecModule* P11W_SlotModule(SecSlot* slot);
uint32_t P11W_DefaultFlags(SecSlot* slot);
int P11W_IsHardware(SecSlot* slot);
int P11W_GetSlotInfo(SecSlot* slot, CK_SLOT_INFO* info);
CK_MECHANISM_TYPE P11W_SymKeyMechanism(SecSymKey* key);
void* P11W_SymKeyWincx(SecSymKey* key);
int P11W_DestroyObjectOwnSession(SecSlot* slot, CK_OBJECT_HANDLE object);
CK_OBJECT_HANDLE P11W_CopyObject(SecSlot* slot, CK_OBJECT_HANDLE object);
int P11W_CreateObject(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count, CK_OBJECT_HANDLE* out);
SecPublicKey* P11W_NewKeaPublicKey(const SecDatum* publicValue);
int P11W_LoadSkipjackIV(SecSymKey* key, const uint8_t* iv, uint32_t len);
