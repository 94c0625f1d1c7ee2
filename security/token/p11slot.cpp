// Token slots: creation from a module's slot and token information, token
// presence, the start-up test of outside tokens, default and operation
// sessions, the error mapping, and login with the password prompt hook.
#include <cstring>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/tokenlock.h"

namespace {

// One lock serves the reference counts, default sessions and token data of every slot. It has to
// be re-entrant: P11W_CheckTokenPresent holds it while P11W_InitToken takes it again, and the
// start-up test reaches P11W_GetOpSession under it.
SecLock& SessionLock() {
  static SecLock lock("security-slots");
  return lock;
}

SecPasswordHook gHook = nullptr;
int64_t (*gClock)() = nullptr;

int64_t Now() { return gClock ? gClock() : SUTIL_NowSeconds(); }

CK_RV NotifyNothing(CK_SESSION_HANDLE, CK_NOTIFICATION, CK_VOID_PTR) { return CKR_OK; }

// dst needs width + 1 bytes, which is why the slot's name fields are 65 and 33 long for texts of
// 64 and 32. With width 4, "ab  " brings n from 4 down to 2 and gives "ab"; a field of spaces
// gives an empty string.
void CopyTrimmed(char* dst, const CK_CHAR* src, size_t width) {
  size_t n = width;
  while (n > 0 && src[n - 1] == ' ') n--;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The default session is read-only, except on a single-session token, where the same session must
// also serve writing operations. A failed open leaves the handle 0, which the rest of the code
// reads as "no default session".
CK_RV OpenDefault(SecSlot* slot) {
  CK_FLAGS flags = CKF_SERIAL_SESSION | (slot->singleSession ? CKF_RW_SESSION : 0);
  CK_SESSION_HANDLE h = 0;
  CK_RV rv = slot->functionList->C_OpenSession(slot->slotID, flags, slot, NotifyNothing, &h);
  slot->defaultSession = rv == CKR_OK ? h : 0;
  return rv;
}

void FreeCertList(SecSlot* slot) { P11W_FreeSlotCerts(slot); }

CK_SESSION_HANDLE Default(SecSlot* slot) { return slot->defaultSession; }

void WipeFreeText(char* p) {
  if (p) SMEM_WipeFree(p, std::strlen(p));
}

// Encrypts the block with an RC2, RC4 or DES key made on the built-in crypto
// slot and with the same key moved into the tested slot; both must agree.
int StartupTest(SecSlot* slot) {
  // The flag is cleared only after a full pass, so a slot that failed is tested again if it is
  // enabled later.
  if (!slot->needsStartupTest) return 0;
  // This is a counted reference; every path from here on goes through the release after the loop.
  SecSlot* crypto = P11W_InternalCryptoSlot();
  if (!crypto) return -1;
  uint8_t block[8], iv[8];
  CK_SESSION_HANDLE cs = Default(crypto);
  bool ok = crypto->functionList->C_GenerateRandom(cs, block, 8) == CKR_OK &&
            crypto->functionList->C_GenerateRandom(cs, iv, 8) == CKR_OK;
  // P11W_InitToken frees and replaces slot->mechanisms, so the loop walks a copy of its own.
  std::vector<CK_MECHANISM_TYPE> mechs(slot->mechanisms, slot->mechanisms + slot->mechanismCount);
  for (CK_MECHANISM_TYPE m : mechs) {
    if (!ok) break;
    if (m != CKM_RC2_ECB && m != CKM_RC2_CBC && m != CKM_RC4 && m != CKM_DES_ECB && m != CKM_DES_CBC) continue;
    uint8_t key[16];
    // Single DES takes 8 key bytes. RC2 and RC4 get 16, which agrees with the 128 effective bits
    // given in the RC2 parameters.
    CK_ULONG keyLen = (m == CKM_DES_ECB || m == CKM_DES_CBC) ? 8 : 16;
    crypto->functionList->C_GenerateRandom(cs, key, keyLen);
    CK_RC2_CBC_PARAMS rc2 = {128, {}};
    std::memcpy(rc2.iv, iv, 8);
    CK_RC2_PARAMS rc2ecb = 128;
    CK_MECHANISM mech = {m, nullptr, 0};
    if (m == CKM_RC2_CBC) mech = {m, &rc2, sizeof rc2};
    if (m == CKM_RC2_ECB) mech = {m, &rc2ecb, sizeof rc2ecb};
    if (m == CKM_DES_CBC) mech = {m, iv, 8};
    CK_KEY_TYPE kt = m == CKM_RC4 ? CKK_RC4 : (m == CKM_RC2_ECB || m == CKM_RC2_CBC) ? CKK_RC2 : CKK_DES;
    CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
    CK_BBOOL t = CK_TRUE;
    CK_ATTRIBUTE tmpl[] = {
        {CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {CKA_ENCRYPT, &t, 1}, {CKA_VALUE, key, keyLen}};
    uint8_t out[2][16];
    CK_ULONG outLen[2] = {16, 16};
    // A cipher the token lists but refuses (softhsm2 over OpenSSL 3 and
    // single DES) gives no wrong answer: only a wrong answer fails it.
    bool refused = false;
    // Side 0 is the built-in slot, which gives the reference output; side 1 is the slot under
    // test. Both get the same key, block and parameters, so their ciphertexts must be equal.
    for (int side = 0; side < 2 && ok; side++) {
      SecSlot* s = side == 0 ? crypto : slot;
      CK_SESSION_HANDLE h = P11W_GetOpSession(s);
      CK_OBJECT_HANDLE obj = 0;
      ok = h && s->functionList->C_CreateObject(h, tmpl, 4, &obj) == CKR_OK;
      CK_RV init = ok ? s->functionList->C_EncryptInit(h, &mech, obj) : CKR_OK;
      // Only the tested slot may decline a mechanism this way. If creating the key failed, init
      // stays CKR_OK, so the failure is not taken for a refusal.
      refused = side == 1 && init == CKR_MECHANISM_INVALID;
      ok = ok &&
           (refused || (init == CKR_OK && s->functionList->C_Encrypt(h, block, 8, out[side], &outLen[side]) == CKR_OK));
      // The key must be destroyed explicitly: on a single-session slot the release below closes
      // nothing, and the object would stay in the default session.
      if (obj) s->functionList->C_DestroyObject(h, obj);
      if (h) P11W_ReleaseOpSession(s, h);
    }
    SMEM_Wipe(key, sizeof key);
    if (refused) continue;
    // The lengths are compared first, so memcmp reads only bytes that both sides wrote. An 8-byte
    // block should give 8 bytes from each of these ciphers.
    ok = ok && outLen[0] == outLen[1] && outLen[0] <= 8 && std::memcmp(out[0], out[1], outLen[0]) == 0;
  }
  P11W_ReleaseSlot(crypto);
  // A failed call counts like a wrong answer. The slot loses its session and its default roles and
  // is disabled, so that P11W_CheckTokenPresent reports it as absent.
  if (!ok) {
    if (slot->defaultSession) slot->functionList->C_CloseSession(slot->defaultSession);
    slot->defaultSession = 0;
    P11W_ClearDefaults(slot);
    slot->disabled = 1;
    slot->disableReason = SSLOT_REASON_STARTUP;
    SERR_Set(SECERR_IO);
    return -1;
  }
  slot->needsStartupTest = 0;
  return 0;
}

}  // namespace

void P11W_SetClockForTest(int64_t (*now)()) { gClock = now; }

// Codes that map to 0 count as no error, and P11W_SetMappedError then leaves the current error as
// it was. A code without a case of its own becomes SECERR_IO.
int P11W_MapError(CK_RV rv) {
  switch (rv) {
    case 0x0:
    case 0x100: return 0;
    case 0x2:
    case 0x31:
    case 0xB1:
    case 0xB2: return SECERR_NO_MEMORY;
    case 0x3:
    case 0x4:
    case 0x12:
    case 0x13:
    case 0x20:
    case 0x21:
    case 0x40:
    case 0x41:
    case 0x70:
    case 0x71:
    case 0x81:
    case 0x82:
    case 0xB3:
    case 0xD0:
    case 0xD1: return SECERR_BAD_DATA;
    case 0x10:
    case 0xE2: return SECERR_READ_ONLY;
    case 0x32:
    case 0xE0:
    case 0x102: return SECERR_NO_TOKEN;
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x80:
    case 0x90:
    case 0x91:
    case 0xB0:
    case 0xB4:
    case 0xB5:
    case 0x101:
    case 0x103:
    case 0x80000000: return SECERR_LIBRARY_FAILURE;
    case 0x60:
    case 0x62:
    case 0x63:
    case 0xF0:
    case 0xF1:
    case 0xF2:
    case 0x110:
    case 0x112:
    case 0x113:
    case 0x114:
    case 0x115: return SECERR_INVALID_KEY;
    case 0xA0:
    case 0xA1:
    case 0xA2: return SECERR_BAD_PASSWORD;
    case 0xC0:
    case 0xC1: return SECERR_BAD_SIGNATURE;
    default: return SECERR_IO;
  }
}

int P11W_SetMappedError(CK_RV rv) {
  int code = P11W_MapError(rv);
  if (code) SERR_Set(code);
  return code;
}

void P11W_EnterDefaultSession(SecSlot* slot) {
  if (!slot) return;
  // P11W_NewSlot normally makes the monitor; this path serves a slot record that has none.
  if (!slot->defaultSessionLock) {
    SecLockGuard g(SessionLock());
    // The second look, under the lock, keeps a caller that waited here from replacing a monitor
    // another thread has just made and may already hold.
    if (!slot->defaultSessionLock) slot->defaultSessionLock = PR_MonitorNewNamed("token-default-session");
  }
  PR_MonitorEnter(slot->defaultSessionLock);
}

void P11W_ExitDefaultSession(SecSlot* slot) {
  if (slot && slot->defaultSessionLock) PR_MonitorExit(slot->defaultSessionLock);
}

// The caller owns the first reference. Until the token has been read, the slot counts as read-only
// and untested.
SecSlot* P11W_NewSlot() {
  auto* s = static_cast<SecSlot*>(SMEM_ZAlloc(sizeof(SecSlot)));
  if (!s) return nullptr;
  s->defaultSessionLock = PR_MonitorNewNamed("token-default-session");
  s->needsStartupTest = 1;
  s->readOnly = 1;
  s->refCount = 1;
  s->askPassword = 0;
  // Zero is itself a mechanism number (CKM_RSA_PKCS_KEY_PAIR_GEN), so the zeroed field would name
  // a real mechanism.
  s->wrapMechanism = CK_MECHANISM_TYPE(-1);
  std::memset(s->serial, ' ', sizeof s->serial);
  return s;
}

SecSlot* P11W_AddRefSlot(SecSlot* slot) {
  SecLockGuard g(SessionLock());
  slot->refCount++;
  return slot;
}

void P11W_ModuleSlotGone(SecModule* module);

// The count drops under the lock, but the teardown runs after the guard's scope ends, so the calls
// into the token and the module are not made under this function's hold on the lock.
void P11W_ReleaseSlot(SecSlot* slot) {
  if (!slot) return;
  {
    SecLockGuard g(SessionLock());
    if (--slot->refCount > 0) return;
  }
  if (slot->functionList) slot->functionList->C_CloseAllSessions(slot->slotID);
  FreeCertList(slot);
  SMEM_Free(slot->mechanisms);
  if (slot->defaultSessionLock) PR_MonitorFree(slot->defaultSessionLock);
  // The module pointer is read before the slot is freed, and the module is told last, when the
  // slot no longer needs its function list.
  SecModule* module = slot->module;
  SMEM_Free(slot);
  if (module) P11W_ModuleSlotGone(module);
}

// Sets the slot up from the module's data and, when a token is present, goes on to P11W_InitToken.
// There is no return value: failures show in disabled and disableReason.
void P11W_InitSlot(SecModule* module, CK_SLOT_ID id, SecSlot* slot) {
  slot->functionList = module->functionList;
  slot->internal = module->internal;
  slot->slotID = id;
  CK_SLOT_INFO info;
  CK_RV rv = slot->functionList->C_GetSlotInfo(id, &info);
  if (rv != CKR_OK) {
    slot->disabled = 1;
    slot->disableReason = SSLOT_REASON_INIT;
    return;
  }
  // Slots of the built-in module skip the test. They are its reference, so testing them would
  // compare the built-in crypto with itself.
  slot->needsStartupTest = !slot->internal;
  slot->module = module;
  CopyTrimmed(slot->slotName, info.slotDescription, 64);
  slot->hardware = (info.flags & CKF_HW_SLOT) != 0;
  if (info.flags & CKF_REMOVABLE_DEVICE) {
    // An empty removable slot stays enabled, and P11W_CheckTokenPresent sets it up once a token is
    // inserted. A fixed slot without a token is disabled below instead.
    if (!(info.flags & CKF_TOKEN_PRESENT)) return;
  } else {
    slot->permanent = 1;
    if (!(info.flags & CKF_TOKEN_PRESENT)) {
      slot->disabled = 1;
      slot->disableReason = SSLOT_REASON_NOT_PRESENT;
      return;
    }
  }
  // A removable slot may fail here and be tried again at the next presence check. The test of
  // disabled preserves the reason StartupTest has already stored.
  if (P11W_InitToken(slot, 1) != 0 && slot->permanent && !slot->disabled) {
    slot->disabled = 1;
    slot->disableReason = SSLOT_REASON_INIT;
  }
}

// Reads the token afresh and brings the slot record in line with it; it runs for a new token and
// again after password changes. Returns 0, or -1 on failure, which may leave the record partly
// updated.
int P11W_InitToken(SecSlot* slot, int loadCerts) {
  SecLockGuard g(SessionLock());
  CK_TOKEN_INFO info;
  CK_RV rv = slot->functionList->C_GetTokenInfo(slot->slotID, &info);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  // The number changes with each set-up, so a value remembered from before shows that the token
  // has been initialized again since.
  slot->series++;
  slot->tokenFlags = info.flags;
  slot->needsLogin = (info.flags & CKF_LOGIN_REQUIRED) != 0;
  slot->readOnly = (info.flags & CKF_WRITE_PROTECTED) != 0;
  slot->hasRandom = (info.flags & CKF_RNG) != 0;
  CopyTrimmed(slot->tokenName, info.label, 32);
  slot->minPassword = info.ulMinPinLen;
  slot->maxPassword = info.ulMaxPinLen;
  std::memcpy(slot->serial, info.serialNumber, 16);
  // Must be known before OpenDefault runs below, since it decides whether the default session is
  // opened read-write.
  slot->singleSession = !slot->readOnly && info.ulMaxSessionCount == 1;
  // The old list is dropped and the fields cleared before the token is asked, so an early return
  // leaves an empty list and no dangling pointer.
  SMEM_Free(slot->mechanisms);
  slot->mechanisms = nullptr;
  slot->mechanismCount = 0;
  CK_ULONG count = 0;
  rv = slot->functionList->C_GetMechanismList(slot->slotID, nullptr, &count);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  // The first call only fetched the count. Room for at least one entry is requested, so a null
  // result means lack of memory even when the token lists no mechanisms.
  auto* list = static_cast<CK_MECHANISM_TYPE*>(SMEM_Alloc((count ? count : 1) * sizeof(CK_MECHANISM_TYPE)));
  if (!list) return -1;
  rv = slot->functionList->C_GetMechanismList(slot->slotID, list, &count);
  if (rv != CKR_OK) {
    SMEM_Free(list);
    P11W_SetMappedError(rv);
  } else {
    slot->mechanisms = list;
    slot->mechanismCount = count;
  }
  // A default session that still works is kept. After a device error it is closed and treated like
  // one the token had already dropped, so that a new one is opened below.
  if (slot->defaultSession) {
    CK_SESSION_INFO si;
    rv = slot->functionList->C_GetSessionInfo(slot->defaultSession, &si);
    if (rv == CKR_DEVICE_ERROR) {
      slot->functionList->C_CloseSession(slot->defaultSession);
      rv = CKR_SESSION_CLOSED;
    }
    if (rv == CKR_SESSION_CLOSED || rv == CKR_SESSION_HANDLE_INVALID) slot->defaultSession = 0;
  }
  if (!slot->defaultSession) {
    rv = OpenDefault(slot);
    if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  }
  // The list may belong to an earlier token, so it is emptied even when nothing is loaded in its
  // place.
  FreeCertList(slot);
  // An outside token is read here only if it needs no login. The flag 0x10000000, which
  // P11W_IsFriendly also tests, causes loading even when loadCerts is 0.
  if ((loadCerts && !slot->internal && !slot->needsLogin) || (slot->defaultFlags & 0x10000000))
    P11W_LoadCertsOfSlot(slot);
  // The start-up test has to wait for the login here; P11W_Authenticate runs it afterwards.
  if (slot->needsLogin) return 0;
  return StartupTest(slot);
}

// Returns 1 only for a usable token, so a token that is inserted but fails its set-up gives 0. A
// fixed slot with a default session is answered without asking the module.
int P11W_CheckTokenPresent(SecSlot* slot, int loadCerts) {
  SecLockGuard g(SessionLock());
  if (slot->disabled) return 0;
  if (slot->permanent && slot->defaultSession) return 1;
  if (!slot->functionList) return 0;
  CK_SLOT_INFO info;
  if (slot->functionList->C_GetSlotInfo(slot->slotID, &info) != CKR_OK) return 0;
  // The session and certificates went with the token. Clearing the handle makes the next insertion
  // pass through P11W_InitToken.
  if (!(info.flags & CKF_TOKEN_PRESENT)) {
    if (slot->defaultSession) slot->functionList->C_CloseSession(slot->defaultSession);
    slot->defaultSession = 0;
    FreeCertList(slot);
    return 0;
  }
  if (slot->defaultSession) {
    CK_SESSION_INFO si;
    // A token pulled out and put back between two checks looks present, but its old session is
    // dead. Falling through to P11W_InitToken reads the token as a new one.
    if (slot->functionList->C_GetSessionInfo(slot->defaultSession, &si) != CKR_OK) {
      slot->functionList->C_CloseSession(slot->defaultSession);
      slot->defaultSession = 0;
      FreeCertList(slot);
    } else {
      return 1;
    }
  }
  return P11W_InitToken(slot, loadCerts) == 0 ? 1 : 0;
}

int P11W_TokenPresent(SecSlot* slot) { return P11W_CheckTokenPresent(slot, 1); }
int P11W_IsDisabled(SecSlot* slot) { return slot->disabled; }
int P11W_DisableReason(SecSlot* slot) { return slot->disableReason; }
// The flag 0x40000000 records the choice in the slot's default flags, beside the working state in
// disabled. Nothing is written to the database here; that takes P11W_SaveSlotSettings.
void P11W_DisableSlot(SecSlot* slot) {
  slot->defaultFlags |= 0x40000000;
  slot->disabled = 1;
  slot->disableReason = SSLOT_REASON_USER;
}
// Clears the disabled state whatever its reason. After a failed start-up test the default session
// is 0 and needsStartupTest still set, so the next presence check initializes and tests the token
// again, or leaves the test to the login.
void P11W_EnableSlot(SecSlot* slot) {
  slot->defaultFlags &= ~0x40000000u;
  slot->disabled = 0;
  slot->disableReason = 0;
}
int P11W_IsReadOnly(SecSlot* slot) { return slot->readOnly; }
int P11W_IsInternal(SecSlot* slot) { return slot->internal; }
int P11W_NeedsLogin(SecSlot* slot) { return slot->needsLogin; }
int P11W_IsFriendly(SecSlot* slot) { return slot->internal || (slot->defaultFlags & 0x10000000) != 0; }
int P11W_NeedsUserInit(SecSlot* slot) { return (slot->tokenFlags & CKF_USER_PIN_INITIALIZED) == 0; }
const char* P11W_TokenName(SecSlot* slot) { return slot->tokenName; }
const char* P11W_SlotName(SecSlot* slot) { return slot->slotName; }
uint32_t P11W_ModuleID(SecSlot* slot) { return slot->module ? slot->module->moduleID : 0; }

int P11W_GetTokenInfo(SecSlot* slot, CK_TOKEN_INFO* info) {
  CK_RV rv = slot->functionList->C_GetTokenInfo(slot->slotID, info);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// The key slot is the module's second one, but a FIPS module, or one with a single slot, uses its
// first for both roles. The caller must release the returned reference.
SecSlot* P11W_InternalKeySlot() {
  SecModule* m = P11W_InternalModule();
  if (!m || !m->slots || m->slotCount == 0) return nullptr;
  SecSlot* s = m->fips || m->slotCount < 2 ? m->slots[0] : m->slots[1];
  return P11W_AddRefSlot(s);
}

SecSlot* P11W_InternalCryptoSlot() {
  SecModule* m = P11W_InternalModule();
  if (!m || !m->slots || m->slotCount == 0) return nullptr;
  return P11W_AddRefSlot(m->slots[0]);
}

int P11W_KeySlotHasNoPassword() {
  SecSlot* s = P11W_InternalKeySlot();
  if (!s) return 0;
  bool init = !P11W_NeedsUserInit(s);
  // Yields 1 in two cases: login is required but no user password is set, or a password is set but
  // login is not required. Login required with a password set gives 0, as does neither.
  int r = (s->needsLogin && !init) || (!s->needsLogin && init);
  P11W_ReleaseSlot(s);
  return r;
}

// ---- sessions ----
CK_SESSION_HANDLE P11W_GetOpSession(SecSlot* slot) {
  // Hands out a session for one operation, to be returned through P11W_ReleaseOpSession. On 0 the
  // caller holds nothing and must not release.
  SecLockGuard g(SessionLock());
  if (slot->singleSession) {
    // The one session is the default one; it stays taken until released.
    P11W_EnterDefaultSession(slot);
    if (!slot->defaultSession) P11W_ExitDefaultSession(slot);
    return slot->defaultSession;
  }
  CK_SESSION_HANDLE h = 0;
  CK_RV rv =
      slot->functionList->C_OpenSession(slot->slotID, CKF_SERIAL_SESSION | CKF_RW_SESSION, slot, NotifyNothing, &h);
  // The token has no session left, so the default one gives up its place once its current user is
  // done. With a limit of 2, the default and one operation session fill the token; a second
  // operation closes the default, and the retry succeeds.
  if (rv == CKR_SESSION_COUNT) {
    SecDefaultSessionGuard busy(slot);
    if (slot->defaultSession) slot->functionList->C_CloseSession(slot->defaultSession);
    slot->defaultSession = 0;
    rv = slot->functionList->C_OpenSession(slot->slotID, CKF_SERIAL_SESSION | CKF_RW_SESSION, slot, NotifyNothing, &h);
  }
  if (rv != CKR_OK) {
    P11W_SetMappedError(rv);
    // The default session may have been sacrificed for the retry, so it is restored when that
    // failed too.
    if (!slot->defaultSession) OpenDefault(slot);
    return 0;
  }
  return h;
}

void P11W_ReleaseOpSession(SecSlot* slot, CK_SESSION_HANDLE session) {
  SecLockGuard g(SessionLock());
  if (slot->singleSession) {
    if (session) P11W_ExitDefaultSession(slot);
    return;
  }
  slot->functionList->C_CloseSession(session);
  // Closing the operation session has made room again for a default session that P11W_GetOpSession
  // had to close.
  if (!slot->defaultSession) OpenDefault(slot);
}

// *own tells the caller whether the session is its own to close. With 0 it shares the default
// session, must hold that session's lock around its calls, and may even have received handle 0.
CK_SESSION_HANDLE P11W_OpenContextSession(SecSlot* slot, int* own) {
  CK_SESSION_HANDLE h = 0;
  if (!slot->singleSession &&
      slot->functionList->C_OpenSession(slot->slotID, CKF_SERIAL_SESSION, slot, NotifyNothing, &h) == CKR_OK) {
    *own = 1;
    return h;
  }
  *own = 0;
  return slot->defaultSession;
}

// ---- login ----
void P11W_SetPasswordHook(SecPasswordHook hook) { gHook = hook; }

char* P11W_GetPassword(SecSlot* slot, int retry, void* wincx) { return gHook ? gHook(slot, retry, wincx) : nullptr; }

// Returns 0 for success, -2 for a wrong password and -1 for other failures. The -2 matters to
// P11W_Authenticate, which prompts again only on that value.
static int LoginResult(SecSlot* slot, CK_RV rv, bool alreadyOk) {
  if (rv == CKR_OK || (alreadyOk && rv == CKR_USER_ALREADY_LOGGED_IN)) {
    slot->lastPasswordTime = Now();
    return 0;
  }
  if (rv == CKR_PIN_INCORRECT) return SERR_Set(SECERR_BAD_PASSWORD), -2;
  P11W_SetMappedError(rv);
  return -1;
}

int P11W_Login(SecSlot* slot, const char* password) {
  CK_RV rv = slot->functionList->C_Login(
      Default(slot), CKU_USER, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(password)), std::strlen(password));
  return LoginResult(slot, rv, true);
}

// PKCS #11 keeps the login state per token for the whole application, so logging out on the
// default session affects the other sessions too.
int P11W_Logout(SecSlot* slot) {
  CK_RV rv = slot->functionList->C_Logout(Default(slot));
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

void P11W_LogoutAll() {
  SecLockGuard g(*P11W_ModuleListLock());
  for (SecModuleListElement* e = P11W_ModuleList(); e; e = e->next)
    for (int i = 0; i < e->module->slotCount; i++)
      if (e->module->slots[i]->functionList) P11W_Logout(e->module->slots[i]);
}

// Prompts until the password is right, the hook returns null or another error occurs; there is no
// limit on attempts here. Cancelling the first prompt gives -1, while cancelling after a wrong
// password gives -2 from the last attempt.
int P11W_Authenticate(SecSlot* slot, int loadCerts, void* wincx) {
  if (P11W_NeedsUserInit(slot)) return SERR_Set(SECERR_IO), -1;
  int rc = -1;
  bool gotOne = false;
  for (int retry = 0;; retry = 1) {
    char* pw = P11W_GetPassword(slot, retry, wincx);
    if (!pw) break;
    gotOne = true;
    rc = P11W_Login(slot, pw);
    // The hook's buffer is wiped and freed in each round, before the result is looked at, so no
    // exit from the loop leaves the password behind.
    WipeFreeText(pw);
    if (rc != -2) break;
  }
  if (rc != 0) {
    if (!gotOne) SERR_Set(SECERR_BAD_PASSWORD);
    return rc;
  }
  if (loadCerts && !slot->internal && slot->certificateCount == 0) P11W_LoadCertsOfSlot(slot);
  // This is the test P11W_InitToken put off. If it fails, the result is -1 even though the login
  // itself succeeded.
  return StartupTest(slot);
}

// The flag 0x20000000, set by P11W_SetAskPassword, marks a slot with settings of its own. Other
// slots follow the built-in key slot, or their own fields if there is no such slot.
void P11W_GetAskPassword(SecSlot* slot, int* ask, int* timeout) {
  if (slot->defaultFlags & 0x20000000) {
    *ask = slot->askPassword;
    *timeout = slot->timeout;
    return;
  }
  SecSlot* key = P11W_InternalKeySlot();
  if (!key) {
    *ask = slot->askPassword;
    *timeout = slot->timeout;
    return;
  }
  *ask = key->askPassword;
  *timeout = key->timeout;
  P11W_ReleaseSlot(key);
}

int P11W_IsLoggedIn(SecSlot* slot) {
  int ask, timeout;
  P11W_GetAskPassword(slot, &ask, &timeout);
  if (ask == 1) {
    // The timeout is in minutes and counts from the last use. With timeout 10 and a last time of
    // 1000, the limit is 1600: a check at 1600 passes and restarts the period, one at 1601 logs
    // out. The state read below then reports the logout.
    if (slot->lastPasswordTime + int64_t(timeout) * 60 < Now()) slot->functionList->C_Logout(Default(slot));
    else slot->lastPasswordTime = Now();
  }
  CK_SESSION_INFO si;
  if (slot->functionList->C_GetSessionInfo(Default(slot), &si) != CKR_OK) {
    // Forgetting the dead handle makes later presence checks open a new session.
    slot->defaultSession = 0;
    return 0;
  }
  return si.state == CKS_RO_USER_FUNCTIONS || si.state == CKS_RW_USER_FUNCTIONS || si.state == CKS_RW_SO_FUNCTIONS;
}

int P11W_EnsureLogin(SecSlot* slot, int loadCerts, void* wincx) {
  if (!slot->needsLogin || P11W_IsLoggedIn(slot)) return 0;
  return P11W_Authenticate(slot, loadCerts, wincx);
}

// With ask at -1 a login that already exists is not enough: the user is logged out and prompted
// again. A slot that was not logged in has just been prompted, so it returns before that.
void P11W_CheckPasswordPolicy(SecSlot* slot, void* wincx) {
  if (!slot->needsLogin) return;
  if (!P11W_IsLoggedIn(slot)) {
    P11W_Authenticate(slot, 1, wincx);
    return;
  }
  int ask, timeout;
  P11W_GetAskPassword(slot, &ask, &timeout);
  if (ask == -1) {
    slot->functionList->C_Logout(Default(slot));
    P11W_Authenticate(slot, 1, wincx);
  }
}

int P11W_SetAskPassword(SecSlot* slot, int ask, int timeout) {
  // Start-up sets the preferences' values every run: the record already
  // holds them unless they changed.
  if (slot->askPassword == ask && slot->timeout == timeout && (slot->defaultFlags & 0x20000000)) return 0;
  slot->askPassword = ask;
  slot->timeout = timeout;
  slot->defaultFlags |= 0x20000000;
  return P11W_SaveSlotSettings(slot);
}

int P11W_SaveSlotSettings(SecSlot* slot) { return slot->module ? P11W_WriteModuleRecord(slot->module) : -1; }

// Lengths are in bytes, and both limits are allowed. With limits 4 and 8, three bytes fail and
// four pass; null counts as length 0.
int P11W_CheckPasswordLength(SecSlot* slot, const char* password) {
  size_t n = password ? std::strlen(password) : 0;
  if (n < slot->minPassword || n > slot->maxPassword) return SERR_Set(SECERR_BAD_DATA), -1;
  return 0;
}

namespace {
// A security officer may log in only while every session of the program on
// the token is read-write, and the default session is read-only: it is
// closed for the while.
void CloseDefaultForOfficer(SecSlot* slot) {
  SecLockGuard g(SessionLock());
  // On a single-session slot the default session is already read-write and is the one
  // P11W_GetOpSession hands out, so it must stay open.
  if (slot->singleSession || !slot->defaultSession) return;
  slot->functionList->C_CloseSession(slot->defaultSession);
  slot->defaultSession = 0;
}

void ReopenDefault(SecSlot* slot) {
  SecLockGuard g(SessionLock());
  if (!slot->defaultSession) OpenDefault(slot);
}
}  // namespace

// Logs in as security officer, sets the user password, then logs in as the user. The default
// session is reopened on the failure paths as well.
int P11W_InitUserPassword(SecSlot* slot, const char* so, const char* user) {
  if (!user) user = "";
  if (!so) so = "";
  CloseDefaultForOfficer(slot);
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  if (!h) {
    ReopenDefault(slot);
    return -1;
  }
  CK_RV rv =
      slot->functionList->C_Login(h, CKU_SO, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(so)), std::strlen(so));
  if (rv == CKR_OK)
    rv = slot->functionList->C_InitPIN(h, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(user)), std::strlen(user));
  // The officer must be logged out before ReopenDefault, because PKCS #11 refuses a read-only
  // session while the officer is logged in.
  slot->functionList->C_Logout(h);
  P11W_ReleaseOpSession(slot, h);
  ReopenDefault(slot);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  // Refreshes tokenFlags, so that P11W_NeedsUserInit sees the password just set.
  P11W_InitToken(slot, 1);
  return P11W_Login(slot, user) == 0 ? 0 : -1;
}

int P11W_ChangePassword(SecSlot* slot, const char* oldPw, const char* newPw) {
  if (!oldPw) oldPw = "";
  if (!newPw) newPw = "";
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  if (!h) return -1;
  CK_RV rv =
      slot->functionList->C_SetPIN(h, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(oldPw)), std::strlen(oldPw),
                                   reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(newPw)), std::strlen(newPw));
  P11W_ReleaseOpSession(slot, h);
  P11W_InitToken(slot, 1);
  // The result is examined after the refresh, so the error left for the caller is that of the
  // password change and not one from P11W_InitToken.
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// Logging out first makes the token really check the password, and for the same reason "already
// logged in" is not accepted as success. A wrong password therefore leaves the user logged out.
int P11W_Relogin(SecSlot* slot, const char* password) {
  slot->functionList->C_Logout(Default(slot));
  CK_RV rv = slot->functionList->C_Login(
      Default(slot), CKU_USER, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(password)), std::strlen(password));
  return LoginResult(slot, rv, false);
}

int P11W_CheckSecurityOfficerPassword(SecSlot* slot, const char* password) {
  CloseDefaultForOfficer(slot);
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  if (!h) {
    ReopenDefault(slot);
    return -1;
  }
  CK_RV rv = slot->functionList->C_Login(h, CKU_SO, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>(password)),
                                         std::strlen(password));
  // The login served only to check the password. It is ended before the default session is
  // reopened, which would be refused under an officer login.
  if (rv == CKR_OK) slot->functionList->C_Logout(h);
  P11W_ReleaseOpSession(slot, h);
  ReopenDefault(slot);
  if (rv == CKR_OK) return 0;
  if (rv == CKR_PIN_INCORRECT) return SERR_Set(SECERR_BAD_PASSWORD), -2;
  P11W_SetMappedError(rv);
  return -1;
}

void P11W_ConfigureInternalTexts(const char* manufacturer, const char* library, const char* token, const char* keyToken,
                                 const char* slot, const char* keySlot, const char* fipsSlot, const char* fipsText) {
  P11W_ConfigureTokenTexts(manufacturer, library, token, keyToken, slot, keySlot);
  SFIPS_SetTexts(fipsSlot, fipsText);
}
