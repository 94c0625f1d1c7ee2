// The built-in token's FIPS function list: one slot (3) that joins general
// cryptography with the user's keys, a login before almost everything, no
// plaintext private or secret keys imported, new keys always sensitive, and
// known-answer self-tests at initialisation. A failed self-test or random
// step is sticky: nearly every entry then answers CKR_DEVICE_ERROR until an
// initialisation whose tests pass. The entries only check and forward to the
// normal list, which does the work under the token's lock.
#include <atomic>
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/softoken.h"

namespace {
// The process's one FIPS state. The flags are atomic because the normal
// entries clear the login flag from under the token's lock.
char gFipsSlotDesc[65] = "Corvanis Internal FIPS-140-1 Cryptographic Services             ";
// FIPS_Login sets this; FIPS_Logout and FipsSlotLoggedOut clear it. It has to follow the login
// state kept by the normal list, or FullCheck would admit or refuse the wrong calls.
std::atomic<bool> gLoggedIn{false};
// Raised by a failed InitCommon, self-test or random call. FIPS_Initialize is the one place that
// lowers it; logging out does not.
std::atomic<bool> gError{false};
// Lets InitFipsSlot run once per process. FIPS_Finalize leaves it set, so a later initialisation
// repeats just InitCommon and the self-tests.
bool gSlotReady = false;

CK_FUNCTION_LIST* Normal() {
  CK_FUNCTION_LIST* list = nullptr;
  P11W_InternalFunctionList(&list);
  return list;
}

// The login is tested before the error state, so a caller who is not logged in sees
// CKR_USER_NOT_LOGGED_IN even when the module has failed.
CK_RV FullCheck() {
  if (!gLoggedIn) return CKR_USER_NOT_LOGGED_IN;
  return gError ? CKR_DEVICE_ERROR : CKR_OK;
}
// Leaves the login out, for entries that must work before one. FIPS_Login is among them: behind
// the full check it could not be reached for a first login.
CK_RV ErrorCheck() { return gError ? CKR_DEVICE_ERROR : CKR_OK; }

// The return leaves the entry that uses the macro, so it belongs at the top, before the normal
// list or the caller's pointers are touched.
#define FIPS_FULL \
  if (CK_RV c = FullCheck(); c != CKR_OK) return c
#define FIPS_ERROR \
  if (CK_RV c = ErrorCheck(); c != CKR_OK) return c

// Runs the self-tests; a failure enters the error state.
CK_RV SelfTest() {
  CK_RV rv = softoken::FipsSelfTests();
  // A passing run leaves gError as it was; lowering it is left to FIPS_Initialize.
  if (rv != CKR_OK) gError = true;
  return rv;
}

// The template's CKA_SENSITIVE, when present, must be true.
bool SensitiveOrAbsent(CK_ATTRIBUTE_PTR t, CK_ULONG n) {
  // The first CKA_SENSITIVE entry decides. A null value or a wrong length counts as a refusal
  // before the pointer is read, and an empty template passes.
  for (CK_ULONG i = 0; i < n; i++)
    if (t[i].type == CKA_SENSITIVE)
      return t[i].pValue && t[i].ulValueLen == sizeof(CK_BBOOL) && *static_cast<CK_BBOOL*>(t[i].pValue);
  return true;
}
}  // namespace

// Just an atomic store and no lock, so it can be called with the token's lock already held.
void softoken::FipsSlotLoggedOut() { gLoggedIn = false; }

void SFIPS_SetTexts(const char* slotDescription, const char*) {
  // Only a text of exactly 64 characters is taken; any other length, or null, keeps the current
  // description. PKCS #11 wants this field blank-padded to 64 characters with no terminator, and
  // FIPS_GetSlotInfo copies it unchanged.
  if (slotDescription && std::strlen(slotDescription) == 64) std::memcpy(gFipsSlotDesc, slotDescription, 64);
}

extern "C" {

// Declared ahead because of a cycle: gFipsList holds this entry's address, and the entry's body
// returns the address of gFipsList.
static CK_RV FIPS_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

static CK_RV FIPS_Initialize(CK_VOID_PTR) {
  CK_RV rv = softoken::InitCommon();
  if (rv != CKR_OK) {
    gError = true;
    return rv;
  }
  if (!gSlotReady) {
    softoken::InitFipsSlot();
    gSlotReady = true;
  }
  // Clearing must come before the tests. SelfTest can raise the flag but not lower it, so clearing
  // afterwards would hide a failure.
  gError = false;
  return SelfTest();
}

// This entry and FIPS_GetInfo skip both checks, so a caller can still shut the module down in the
// error state.
static CK_RV FIPS_Finalize(CK_VOID_PTR p) { return Normal()->C_Finalize(p); }
static CK_RV FIPS_GetInfo(CK_INFO_PTR info) { return Normal()->C_GetInfo(info); }

// Answers from constants. A null list just reports the count, 1. A list with *count of 0 gets
// CKR_BUFFER_TOO_SMALL, with *count set to 1 and no slot written. The token-present argument is
// ignored.
static CK_RV FIPS_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (list) {
    if (*count < 1) {
      *count = 1;
      return CKR_BUFFER_TOO_SMALL;
    }
    list[0] = 3;
  }
  *count = 1;
  return CKR_OK;
}

static CK_RV FIPS_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  if (id != 3) return CKR_SLOT_ID_INVALID;
  // Slot 1's details stand in for slot 3, then the FIPS description overwrites the one reported,
  // filling its 64 bytes exactly.
  CK_RV rv = Normal()->C_GetSlotInfo(1, info);
  if (rv == CKR_OK) std::memcpy(info->slotDescription, gFipsSlotDesc, 64);
  return rv;
}

static CK_RV FIPS_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  if (id != 3) return CKR_SLOT_ID_INVALID;
  // Token details come from slot 2 while mechanisms come from slot 1, which is how one FIPS slot
  // covers both. The added flags tell callers to log in first and that random bytes are on offer.
  CK_RV rv = Normal()->C_GetTokenInfo(2, info);
  if (rv == CKR_OK) info->flags |= CKF_RNG | CKF_LOGIN_REQUIRED;
  return rv;
}

static CK_RV FIPS_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  FIPS_ERROR;
  if (id != 3) return CKR_SLOT_ID_INVALID;
  // FIPS_GetMechanismInfo must ask the same slot, or a type listed here might not be found there.
  return Normal()->C_GetMechanismList(1, list, count);
}

static CK_RV FIPS_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  FIPS_ERROR;
  if (id != 3) return CKR_SLOT_ID_INVALID;
  return Normal()->C_GetMechanismInfo(1, type, info);
}

// Refuses without looking at its arguments, so the token cannot be reset through this list.
static CK_RV FIPS_InitToken(CK_SLOT_ID, CK_CHAR_PTR, CK_ULONG, CK_CHAR_PTR) { return CKR_HOST_MEMORY; }

static CK_RV FIPS_InitPIN(CK_SESSION_HANDLE h, CK_CHAR_PTR pin, CK_ULONG len) {
  // Runs without either check, so a PIN can be set while no user is logged in.
  return Normal()->C_InitPIN(h, pin, len);
}

static CK_RV FIPS_SetPIN(CK_SESSION_HANDLE h, CK_CHAR_PTR o, CK_ULONG ol, CK_CHAR_PTR n, CK_ULONG nl) {
  FIPS_FULL;
  return Normal()->C_SetPIN(h, o, ol, n, nl);
}

static CK_RV FIPS_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                              CK_SESSION_HANDLE_PTR out) {
  FIPS_ERROR;
  if (id != 3) return CKR_SLOT_ID_INVALID;
  // Slot 3 itself is passed on here, not 1 or 2, so the normal list has to know that slot too.
  return Normal()->C_OpenSession(id, flags, app, notify, out);
}

// Unchecked, so sessions can be closed after a logout and in the error state.
static CK_RV FIPS_CloseSession(CK_SESSION_HANDLE h) { return Normal()->C_CloseSession(h); }

static CK_RV FIPS_CloseAllSessions(CK_SLOT_ID id) {
  if (id != 3) return CKR_SLOT_ID_INVALID;
  return Normal()->C_CloseAllSessions(id);
}

static CK_RV FIPS_GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR info) {
  FIPS_ERROR;
  CK_RV rv = Normal()->C_GetSessionInfo(h, info);
  // While gLoggedIn is set, a public state is raised to the matching user state, and read-only or
  // read-write is kept. Other states pass unchanged.
  if (rv == CKR_OK && gLoggedIn) {
    if (info->state == CKS_RO_PUBLIC_SESSION) info->state = CKS_RO_USER_FUNCTIONS;
    else if (info->state == CKS_RW_PUBLIC_SESSION) info->state = CKS_RW_USER_FUNCTIONS;
  }
  return rv;
}

static CK_RV FIPS_GetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR p, CK_ULONG_PTR n) {
  FIPS_ERROR;
  return Normal()->C_GetOperationState(h, p, n);
}

static CK_RV FIPS_SetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR p, CK_ULONG n, CK_OBJECT_HANDLE e,
                                    CK_OBJECT_HANDLE a) {
  FIPS_ERROR;
  return Normal()->C_SetOperationState(h, p, n, e, a);
}

static CK_RV FIPS_Login(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_CHAR_PTR pin, CK_ULONG len) {
  FIPS_ERROR;
  CK_RV rv = Normal()->C_Login(h, user, pin, len);
  if (rv == CKR_OK) {
    gLoggedIn = true;
  } else if (rv == CKR_USER_ALREADY_LOGGED_IN) {
    // An existing login counts as a login here too. Repeating it reruns the self-tests on demand:
    // if they pass, the caller still gets CKR_USER_ALREADY_LOGGED_IN, otherwise the test's own
    // code with gError raised.
    gLoggedIn = true;
    CK_RV t = SelfTest();
    if (t != CKR_OK) return t;
  }
  return rv;
}

static CK_RV FIPS_Logout(CK_SESSION_HANDLE h) {
  FIPS_FULL;
  CK_RV rv = Normal()->C_Logout(h);
  // Cleared whatever C_Logout answered, so even after a failed logout the entries behind the full
  // check stay shut until the next login.
  gLoggedIn = false;
  return rv;
}

static CK_RV FIPS_CreateObject(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR out) {
  FIPS_FULL;
  const CK_OBJECT_CLASS* cls = nullptr;
  // The class decides whether the object may be forwarded. Entries with no value or the wrong
  // length are passed over, and a template without a usable class is refused rather than forwarded
  // undecided.
  for (CK_ULONG i = 0; i < n; i++)
    if (t[i].type == CKA_CLASS && t[i].pValue && t[i].ulValueLen == sizeof(CK_OBJECT_CLASS))
      cls = static_cast<const CK_OBJECT_CLASS*>(t[i].pValue);
  if (!cls) return CKR_TEMPLATE_INCOMPLETE;
  // Keys of these two classes have to come from generation, unwrapping or derivation. Other
  // classes, such as public keys and certificates, go through.
  if (*cls == CKO_PRIVATE_KEY || *cls == CKO_SECRET_KEY) return CKR_ATTRIBUTE_VALUE_INVALID;
  return Normal()->C_CreateObject(h, t, n, out);
}

// Entries that only need the full check.
#define FIPS_FORWARD(name, params, args) \
  static CK_RV FIPS_##name params {      \
    FIPS_FULL;                           \
    return Normal()->C_##name args;      \
  }
// Entries that need only the error check.
#define FIPS_FORWARD_OPEN(name, params, args) \
  static CK_RV FIPS_##name params {           \
    FIPS_ERROR;                               \
    return Normal()->C_##name args;           \
  }

// Calls that touch objects or keys take the full check. Plain digests use no key and take the
// error check, but C_DigestKey reads one and so needs the login.
FIPS_FORWARD(CopyObject,
             (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR out),
             (h, o, t, n, out))
FIPS_FORWARD(DestroyObject, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o), (h, o))
FIPS_FORWARD(GetObjectSize, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ULONG_PTR n), (h, o, n))
FIPS_FORWARD(GetAttributeValue, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n), (h, o, t, n))
FIPS_FORWARD(SetAttributeValue, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_PTR t, CK_ULONG n), (h, o, t, n))
FIPS_FORWARD(FindObjectsInit, (CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n), (h, t, n))
FIPS_FORWARD(FindObjects, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR o, CK_ULONG m, CK_ULONG_PTR n), (h, o, m, n))
FIPS_FORWARD(FindObjectsFinal, (CK_SESSION_HANDLE h), (h))

FIPS_FORWARD(EncryptInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
FIPS_FORWARD(Encrypt, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(EncryptUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(EncryptFinal, (CK_SESSION_HANDLE h, CK_BYTE_PTR o, CK_ULONG_PTR ol), (h, o, ol))
FIPS_FORWARD(DecryptInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
FIPS_FORWARD(Decrypt, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(DecryptUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(DecryptFinal, (CK_SESSION_HANDLE h, CK_BYTE_PTR o, CK_ULONG_PTR ol), (h, o, ol))

FIPS_FORWARD_OPEN(DigestInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m), (h, m))
FIPS_FORWARD_OPEN(Digest, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
                  (h, i, il, o, ol))
FIPS_FORWARD_OPEN(DigestUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il), (h, i, il))
FIPS_FORWARD_OPEN(DigestFinal, (CK_SESSION_HANDLE h, CK_BYTE_PTR o, CK_ULONG_PTR ol), (h, o, ol))
FIPS_FORWARD(DigestKey, (CK_SESSION_HANDLE h, CK_OBJECT_HANDLE k), (h, k))

FIPS_FORWARD(SignInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
FIPS_FORWARD(Sign, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol), (h, i, il, o, ol))
FIPS_FORWARD(SignUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il), (h, i, il))
FIPS_FORWARD(SignFinal, (CK_SESSION_HANDLE h, CK_BYTE_PTR o, CK_ULONG_PTR ol), (h, o, ol))
FIPS_FORWARD(SignRecoverInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
FIPS_FORWARD(SignRecover, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(VerifyInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
FIPS_FORWARD(Verify, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR s, CK_ULONG sl), (h, i, il, s, sl))
FIPS_FORWARD(VerifyUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il), (h, i, il))
FIPS_FORWARD(VerifyFinal, (CK_SESSION_HANDLE h, CK_BYTE_PTR s, CK_ULONG sl), (h, s, sl))
FIPS_FORWARD(VerifyRecoverInit, (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k), (h, m, k))
FIPS_FORWARD(VerifyRecover, (CK_SESSION_HANDLE h, CK_BYTE_PTR s, CK_ULONG sl, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, s, sl, o, ol))

FIPS_FORWARD(DigestEncryptUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(DecryptDigestUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(SignEncryptUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))
FIPS_FORWARD(DecryptVerifyUpdate, (CK_SESSION_HANDLE h, CK_BYTE_PTR i, CK_ULONG il, CK_BYTE_PTR o, CK_ULONG_PTR ol),
             (h, i, il, o, ol))

static CK_RV FIPS_GenerateKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR t, CK_ULONG n,
                              CK_OBJECT_HANDLE_PTR out) {
  FIPS_FULL;
  // Tested before forwarding, so a template that asks for a non-sensitive key creates no object.
  // Unwrapping and derivation do the same.
  if (!SensitiveOrAbsent(t, n)) return CKR_ATTRIBUTE_VALUE_INVALID;
  return Normal()->C_GenerateKey(h, m, t, n, out);
}

static CK_RV FIPS_GenerateKeyPair(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_ATTRIBUTE_PTR pt, CK_ULONG pn,
                                  CK_ATTRIBUTE_PTR st, CK_ULONG sn, CK_OBJECT_HANDLE_PTR pub,
                                  CK_OBJECT_HANDLE_PTR priv) {
  FIPS_FULL;
  // Just the private template is tested, as a public key holds no secret.
  if (!SensitiveOrAbsent(st, sn)) return CKR_ATTRIBUTE_VALUE_INVALID;
  return Normal()->C_GenerateKeyPair(h, m, pt, pn, st, sn, pub, priv);
}

FIPS_FORWARD(WrapKey,
             (CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE w, CK_OBJECT_HANDLE k, CK_BYTE_PTR o,
              CK_ULONG_PTR ol),
             (h, m, w, k, o, ol))

static CK_RV FIPS_UnwrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE u, CK_BYTE_PTR w, CK_ULONG wl,
                            CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR out) {
  FIPS_FULL;
  if (!SensitiveOrAbsent(t, n)) return CKR_ATTRIBUTE_VALUE_INVALID;
  return Normal()->C_UnwrapKey(h, m, u, w, wl, t, n, out);
}

static CK_RV FIPS_DeriveKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE b, CK_ATTRIBUTE_PTR t, CK_ULONG n,
                            CK_OBJECT_HANDLE_PTR out) {
  FIPS_FULL;
  if (!SensitiveOrAbsent(t, n)) return CKR_ATTRIBUTE_VALUE_INVALID;
  return Normal()->C_DeriveKey(h, m, b, t, n, out);
}

static CK_RV FIPS_SeedRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR seed, CK_ULONG len) {
  FIPS_ERROR;
  CK_RV rv = Normal()->C_SeedRandom(h, seed, len);
  // Any code but CKR_OK raises the flag, whatever its cause, so a single failed call closes the
  // checked entries until the next good initialisation.
  if (rv != CKR_OK) gError = true;
  return rv;
}

static CK_RV FIPS_GenerateRandom(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG len) {
  FIPS_ERROR;
  CK_RV rv = Normal()->C_GenerateRandom(h, out, len);
  if (rv != CKR_OK) gError = true;
  return rv;
}

// Fills the last two places of the table, C_GetFunctionStatus and C_CancelFunction, which PKCS #11
// keeps as legacy calls with this answer.
static CK_RV FIPS_NotParallel(CK_SESSION_HANDLE) {
  FIPS_FULL;
  return CKR_FUNCTION_NOT_PARALLEL;
}

// The initialiser is positional and must follow the order of CK_FUNCTION_LIST, not that of the
// definitions above: DigestKey, for one, comes before DigestFinal. Many entries share a signature,
// so swapping EncryptUpdate and DecryptUpdate would compile and misroute calls.
static CK_FUNCTION_LIST gFipsList = {
    {1, 10},
    FIPS_Initialize,
    FIPS_Finalize,
    FIPS_GetInfo,
    FIPS_GetFunctionList,
    FIPS_GetSlotList,
    FIPS_GetSlotInfo,
    FIPS_GetTokenInfo,
    FIPS_GetMechanismList,
    FIPS_GetMechanismInfo,
    FIPS_InitToken,
    FIPS_InitPIN,
    FIPS_SetPIN,
    FIPS_OpenSession,
    FIPS_CloseSession,
    FIPS_CloseAllSessions,
    FIPS_GetSessionInfo,
    FIPS_GetOperationState,
    FIPS_SetOperationState,
    FIPS_Login,
    FIPS_Logout,
    FIPS_CreateObject,
    FIPS_CopyObject,
    FIPS_DestroyObject,
    FIPS_GetObjectSize,
    FIPS_GetAttributeValue,
    FIPS_SetAttributeValue,
    FIPS_FindObjectsInit,
    FIPS_FindObjects,
    FIPS_FindObjectsFinal,
    FIPS_EncryptInit,
    FIPS_Encrypt,
    FIPS_EncryptUpdate,
    FIPS_EncryptFinal,
    FIPS_DecryptInit,
    FIPS_Decrypt,
    FIPS_DecryptUpdate,
    FIPS_DecryptFinal,
    FIPS_DigestInit,
    FIPS_Digest,
    FIPS_DigestUpdate,
    FIPS_DigestKey,
    FIPS_DigestFinal,
    FIPS_SignInit,
    FIPS_Sign,
    FIPS_SignUpdate,
    FIPS_SignFinal,
    FIPS_SignRecoverInit,
    FIPS_SignRecover,
    FIPS_VerifyInit,
    FIPS_Verify,
    FIPS_VerifyUpdate,
    FIPS_VerifyFinal,
    FIPS_VerifyRecoverInit,
    FIPS_VerifyRecover,
    FIPS_DigestEncryptUpdate,
    FIPS_DecryptDigestUpdate,
    FIPS_SignEncryptUpdate,
    FIPS_DecryptVerifyUpdate,
    FIPS_GenerateKey,
    FIPS_GenerateKeyPair,
    FIPS_WrapKey,
    FIPS_UnwrapKey,
    FIPS_DeriveKey,
    FIPS_SeedRandom,
    FIPS_GenerateRandom,
    FIPS_NotParallel,
    FIPS_NotParallel,
};

// Hands out the address of a static table, so the caller must not free it.
static CK_RV FIPS_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  *list = &gFipsList;
  return CKR_OK;
}

}  // extern "C"

CK_RV P11W_FipsFunctionList(CK_FUNCTION_LIST_PTR_PTR list) { return FIPS_GetFunctionList(list); }
