// The built-in token's function list, its two slots, sessions and login.
//
// Slot 1 offers general cryptography and never logs in; slot 2 holds the
// user's keys and logs in with the key-database password; slot 3, the FIPS
// list's only slot, is both and always needs a login. Session handles carry
// their slot in their top bits (0x80000000 for slot 2, 0x40000000 for slot 3),
// so every call finds the slot first and then the session in its chains.
#include "security/token/softoken.h"

#include <cstring>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"

namespace softoken {

Slot gSlots[3];

namespace {
// Null until P11W_SetTokenDatabase is called. The functions here test both this pointer and the
// callback they need before calling through it.
const SecTokenDatabase* gDb = nullptr;
// SOFT_Finalize leaves this set, so a later SOFT_Initialize keeps slots 1 and 2 with their
// sessions and login as they stand.
bool gInitialized = false;

// Field texts; security start-up may replace each with one of the same width.
char gManufacturer[33] = "Corvanis Communications Corp    ";
char gLibraryDesc[33] = "Orchestrelle Internal Crypto Svc";
char gTokenLabel[33] = "Orchestrelle Generic Crypto Svcs";
char gKeyTokenLabel[33] = "Orchestrelle Certificate DB     ";
char gSlotDesc[65] = "Orchestrelle Internal Cryptographic Services Version 4.0        ";
char gKeySlotDesc[65] = "Orchestrelle User Private Key and Certificate Services          ";

// Copies exactly width bytes and adds neither blanks nor a terminator, as Cryptoki text fields are
// fixed in width. The text must therefore already be blank-filled to at least that width.
void Pad(CK_CHAR* field, const char* text, size_t width) { std::memcpy(field, text, width); }
}  // namespace

const SecTokenDatabase* Db() { return gDb; }

Slot* SlotById(CK_SLOT_ID id) {
  if (id == 1) return &gSlots[0];
  if (id == 2) return &gSlots[1];
  if (id == 3) return &gSlots[2];
  return nullptr;
}

// The vector starts out zeroed, so a null p with a nonzero n yields an attribute of n zero bytes.
Attr::Attr(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n) : type(t), value(n) {
  if (n && p) std::memcpy(value.data(), p, n);
}
// Values can hold key material, so the bytes are wiped before the vector gives its memory back.
Attr::~Attr() {
  if (!value.empty()) SMEM_Wipe(value.data(), value.size());
}

// A certificate goes back through the table recorded in the object, not through gDb, which may
// point to another database by then. Other backing data uses its own free callback.
Object::~Object() {
  if (backing && backingTable) backingTable->releaseCert(backing);
  else if (backing && freeBacking) freeBacking(backing);
}
// The low five bits of the type pick the chain, so 0x103 and 0x003 both land in chain 3 and the
// full type must still be compared. The search runs from the back, so the newest of several equal
// types wins. The returned pointer lasts only until that chain is changed.
const Attr* Object::Find(CK_ATTRIBUTE_TYPE t) const {
  const auto& c = chains[t & 31];
  for (auto it = c.rbegin(); it != c.rend(); ++it)
    if (it->type == t) return &*it;
  return nullptr;
}
void Object::Add(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n) { chains[t & 31].emplace_back(t, p, n); }
void Object::AddIfAbsent(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n) {
  if (!Find(t)) Add(t, p, n);
}
// Takes out only the newest match; an older attribute of the same type would then become the one
// that Find returns.
void Object::Remove(CK_ATTRIBUTE_TYPE t) {
  auto& c = chains[t & 31];
  for (auto it = c.rbegin(); it != c.rend(); ++it)
    if (it->type == t) {
      // A reverse iterator's base() points one element past the one it refers to, so it is
      // advanced first to make erase hit the match itself.
      c.erase(std::next(it).base());
      return;
    }
}
// The old value is destroyed before the new one is copied, so p must not point into the attribute
// being replaced.
void Object::Replace(CK_ATTRIBUTE_TYPE t, const void* p, CK_ULONG n) {
  Remove(t);
  Add(t, p, n);
}
// A missing or empty attribute reads as false, and only the first byte of the value counts.
bool Object::Bool(CK_ATTRIBUTE_TYPE t) const {
  const Attr* a = Find(t);
  return a && !a->value.empty() && a->value[0] != 0;
}
// Any length other than sizeof(CK_ULONG) is refused, and *out is then left untouched.
bool Object::Ulong(CK_ATTRIBUTE_TYPE t, CK_ULONG* out) const {
  const Attr* a = Find(t);
  if (!a || a->value.size() != sizeof(CK_ULONG)) return false;
  std::memcpy(out, a->value.data(), sizeof(CK_ULONG));
  return true;
}

// Each resource is released only if its pointer and its free callback are both set, so a context
// that was only partly set up can be destroyed too. The buffers may still hold message data and
// are wiped.
OpContext::~OpContext() {
  if (cipher && freeCipher) freeCipher(cipher);
  if (hash && hashFree) hashFree(hash);
  if (key && freeKey) freeKey(key);
  SMEM_Wipe(block, sizeof block);
  SMEM_Wipe(last, sizeof last);
}

// Each chain is swapped into a local vector first, so code reached from a destructor finds an
// empty chain instead of one being walked. Sessions go while the object chains are still filled,
// because ~Session calls FreeSessionObjects.
Slot::~Slot() {
  for (auto& chain : sessions) {
    std::vector<Session*> all;
    all.swap(chain);
    for (Session* s : all) delete s;
  }
  for (auto& chain : objects) {
    std::vector<Object*> all;
    all.swap(chain);
    for (Object* o : all) delete o;
  }
}

Session::~Session() {
  delete enc;
  delete hash;
  delete spareDigest;
  FreeSessionObjects(this);
}

bool SessionReadWrite(const Session* s) { return (s->flags & CKF_RW_SESSION) != 0; }
bool NeedLogin(const Slot* slot) { return !slot->loggedIn && slot->loginRequired; }

// A request for zero bytes succeeds without calling the generator.
bool Random(void* out, uint32_t n) { return n == 0 || SRAND_GetBytesLocked(out, n) == 0; }

// Bit 0 of each byte is rewritten so that the byte has an odd number of one bits, as DES keys
// expect. For example 0x00 becomes 0x01, while 0x03 is cut to 0x02, which already has one bit set,
// and stays 0x02.
void SetOddParity(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    uint8_t b = p[i] & 0xfe;
    p[i] = b | uint8_t((__builtin_popcount(b) & 1) ? 0 : 1);
  }
}

namespace {
// Login belongs to the slot and read-write access to the session; the cached state combines the
// two. When a user logs in, a read-only session goes from CKS_RO_PUBLIC_SESSION to
// CKS_RO_USER_FUNCTIONS.
void ComputeState(Session* s) {
  Slot* slot = s->slot;
  if (slot->loggedIn && slot->so) s->state = CKS_RW_SO_FUNCTIONS;
  else if (slot->loggedIn) s->state = SessionReadWrite(s) ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
  else s->state = SessionReadWrite(s) ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

// Clearing the pointer makes a second call harmless and leaves the slot ready to take over a new
// key.
void FreePassword(Slot* slot) {
  if (slot->password) SDATUM_WipeRelease(slot->password, 1);
  slot->password = nullptr;
}

// The login flags must be cleared before RecomputeStates, which derives each session's state from
// them. loginRequired is not touched, so on a slot that needs a login NeedLogin becomes true
// again.
void LogoutSlot(Slot* slot) {
  slot->loggedIn = false;
  slot->so = false;
  FreePassword(slot);
  RecomputeStates(slot);
  if (slot->id == 3) FipsSlotLoggedOut();
}

// If the key database accepts a zero-length password, slot 2 needs no login and takes ownership of
// the matching key here, since no login has to supply it. A database with no password set yet
// still leaves loginRequired true.
void InitSlot(Slot* slot, CK_SLOT_ID id) {
  slot->id = id;
  if (id == 2) {
    SecDatum* key = nullptr;
    slot->loginRequired = !P11W_KeyDbHasEmptyPassword(&key);
    if (!slot->loginRequired) slot->password = key;
  } else {
    slot->loginRequired = id == 3;
  }
}

// Only a result of exactly 1 counts as a password being set; a missing database or callback reads
// as none.
bool DbHasPassword() { return gDb && gDb->hasPassword && gDb->hasPassword() == 1; }

// The caller must keep len at 255 or less: the buffer has 256 bytes and the last one is needed for
// the terminator. The caller owns the returned key and has to release it with SDATUM_WipeRelease.
// Null means that there is no database, no hash callback or no key from it.
SecDatum* HashPin(const CK_CHAR* pin, CK_ULONG len) {
  if (!gDb || !gDb->hashPassword) return nullptr;
  uint8_t buf[256];
  std::memcpy(buf, pin, len);
  buf[len] = 0;
  SecDatum* key = gDb->hashPassword(buf, uint32_t(len));
  SMEM_Wipe(buf, sizeof buf);
  return key;
}

// Holds a session reference for the length of a call, so every early return gives it back. The
// handle may be unknown, so s must be tested for null before use.
struct SessionRef {
  Session* s;
  explicit SessionRef(CK_SESSION_HANDLE h) : s(GetSession(h)) {}
  ~SessionRef() { PutSession(s); }
};
}  // namespace

// Has to follow every change to loggedIn or so, because sessions store their state instead of
// working it out when asked.
void RecomputeStates(Slot* slot) {
  for (auto& chain : slot->sessions)
    for (Session* s : chain) ComputeState(s);
}

}  // namespace softoken

using namespace softoken;

const SecTokenDatabase* P11W_SetTokenDatabase(const SecTokenDatabase* db) {
  SecLockGuard g(Lock());
  const SecTokenDatabase* old = gDb;
  gDb = db;
  // Objects read from the old database describe it, not the new one.
  if (db != old) ForgetDatabaseObjects(&gSlots[1]);
  return old;
}

// Hashes a zero-length password and lets the database check it. On 1 the caller owns the key in
// *keyOut; on 0 that pointer is null and nothing needs releasing.
int P11W_KeyDbHasEmptyPassword(SecDatum** keyOut) {
  *keyOut = nullptr;
  if (!DbHasPassword() || !gDb->checkPassword) return 0;
  SecDatum* key = HashPin(reinterpret_cast<const CK_CHAR*>(""), 0);
  if (!key) return 0;
  if (gDb->checkPassword(key) == 0) {
    *keyOut = key;
    return 1;
  }
  SDATUM_WipeRelease(key, 1);
  return 0;
}

void P11W_ConfigureTokenTexts(const char* manufacturer, const char* library, const char* token, const char* keyToken,
                              const char* slot, const char* keySlot) {
  // A null text or one of the wrong length leaves the current text in place: 31 characters for a
  // 32-character field are ignored. Only width bytes are copied, so the terminator behind them
  // survives.
  auto set = [](char* field, const char* text, size_t width) {
    if (text && std::strlen(text) == width) std::memcpy(field, text, width);
  };
  set(gManufacturer, manufacturer, 32);
  set(gLibraryDesc, library, 32);
  set(gTokenLabel, token, 32);
  set(gKeyTokenLabel, keyToken, 32);
  set(gSlotDesc, slot, 64);
  set(gKeySlotDesc, keySlot, 64);
}

CK_RV softoken::InitCommon() {
  SecLockGuard g(Lock());
  if (SRAND_EnsureGlobal() != 0) return CKR_DEVICE_ERROR;
  if (gDb && gDb->setDefaultAlgorithm) gDb->setDefaultAlgorithm(112);
  return CKR_OK;
}

// Slot 3 is set up here and not in SOFT_Initialize, so gInitialized does not cover it.
void softoken::InitFipsSlot() {
  SecLockGuard g(Lock());
  InitSlot(&gSlots[2], 3);
}

#define TOKEN_GUARD SOFT_GUARD

extern "C" {

static CK_RV SOFT_Initialize(CK_VOID_PTR) {
  // InitCommon takes the lock itself and releases it on return, so it runs ahead of the guard
  // below.
  if (CK_RV rv = InitCommon(); rv != CKR_OK) return rv;
  TOKEN_GUARD;
  if (!gInitialized) {
    InitSlot(&gSlots[0], 1);
    InitSlot(&gSlots[1], 2);
    gInitialized = true;
  }
  return CKR_OK;
}

static CK_RV SOFT_Finalize(CK_VOID_PTR) { return CKR_OK; }

static CK_RV SOFT_GetInfo(CK_INFO_PTR info) {
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = {2, 0};
  Pad(info->manufacturerID, gManufacturer, 32);
  info->flags = 0;
  Pad(info->libraryDescription, gLibraryDesc, 32);
  info->libraryVersion = {4, 0};
  return CKR_OK;
}

// Declared early because gList needs its address, while its body in turn needs gList.
static CK_RV SOFT_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

// A null list asks only for the count. If the array is too short, nothing is written to it and the
// needed count comes back with the error. Slot 3 is never listed here.
static CK_RV SOFT_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  if (list) {
    if (*count < 2) {
      *count = 2;
      return CKR_BUFFER_TOO_SMALL;
    }
    list[0] = 1;
    list[1] = 2;
  }
  *count = 2;
  return CKR_OK;
}

static CK_RV SOFT_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  if (id != 1 && id != 2) return CKR_SLOT_ID_INVALID;
  std::memset(info, 0, sizeof *info);
  Pad(info->slotDescription, id == 1 ? gSlotDesc : gKeySlotDesc, 64);
  Pad(info->manufacturerID, gManufacturer, 32);
  info->flags = CKF_TOKEN_PRESENT;
  info->hardwareVersion = id == 1 ? CK_VERSION{4, 1} : CK_VERSION{3, 0};
  info->firmwareVersion = {0, 0};
  return CKR_OK;
}

static CK_RV SOFT_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  TOKEN_GUARD;
  if (id != 1 && id != 2) return CKR_SLOT_ID_INVALID;
  Slot* slot = SlotById(id);
  Pad(info->manufacturerID, gManufacturer, 32);
  Pad(info->model, "Quelta 4.0      ", 16);
  Pad(info->serialNumber, "0000000000000000", 16);
  info->ulMaxSessionCount = 0;
  info->ulSessionCount = slot->sessionCount;
  info->ulMaxRwSessionCount = 0;
  info->ulRwSessionCount = slot->rwCount;
  info->firmwareVersion = {0, 0};
  if (id == 1) {
    Pad(info->label, gTokenLabel, 32);
    info->flags = 0x8003;
    info->ulMaxPinLen = info->ulMinPinLen = 0;
    info->ulTotalPublicMemory = info->ulFreePublicMemory = 0;
    info->ulTotalPrivateMemory = info->ulFreePrivateMemory = 0;
    info->hardwareVersion = {4, 0};
  } else {
    Pad(info->label, gKeyTokenLabel, 32);
    // Three cases: no password set yet, a password that needs a login, and a zero-length password,
    // for which loginRequired is false.
    if (!DbHasPassword()) info->flags = 0x8004;
    else info->flags = slot->loginRequired ? 0x800C : 0x8008;
    info->ulMaxPinLen = 255;
    info->ulMinPinLen = 0;
    info->ulTotalPublicMemory = info->ulFreePublicMemory = 1;
    info->ulTotalPrivateMemory = info->ulFreePrivateMemory = 1;
    info->hardwareVersion = {7, 0};
  }
  return CKR_OK;
}

static CK_RV SOFT_InitToken(CK_SLOT_ID, CK_CHAR_PTR, CK_ULONG, CK_CHAR_PTR) { return CKR_HOST_MEMORY; }

// Sets the first password of a database that has none. It needs the security officer state, which
// SOFT_Login grants only while no password exists. A zero-length PIN is accepted and turns the
// login requirement off.
static CK_RV SOFT_InitPIN(CK_SESSION_HANDLE h, CK_CHAR_PTR pin, CK_ULONG len) {
  TOKEN_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  Slot* slot = r.s->slot;
  if (slot->id == 1) return CKR_PIN_LEN_RANGE;
  if (r.s->state != CKS_RW_SO_FUNCTIONS) return CKR_USER_NOT_LOGGED_IN;
  if (len > 255) return CKR_PIN_LEN_RANGE;
  if (!gDb || !gDb->setPassword || !gDb->hashPassword) return CKR_TOKEN_WRITE_PROTECTED;
  if (DbHasPassword()) return CKR_DEVICE_ERROR;
  SecDatum* key = HashPin(pin, len);
  if (!key || gDb->setPassword(key) != 0) {
    if (key) SDATUM_WipeRelease(key, 1);
    return CKR_PIN_INCORRECT;
  }
  // From here the slot owns the new key, so the old one is wiped first and key is not released.
  FreePassword(slot);
  slot->password = key;
  slot->loginRequired = len != 0;
  return CKR_OK;
}

static CK_RV SOFT_SetPIN(CK_SESSION_HANDLE h, CK_CHAR_PTR oldPin, CK_ULONG oldLen, CK_CHAR_PTR newPin,
                         CK_ULONG newLen) {
  TOKEN_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  Slot* slot = r.s->slot;
  if (slot->id == 1) return CKR_PIN_LEN_RANGE;
  // With a zero-length password there is no login to ask for, so a public session may change it.
  if (slot->loginRequired && r.s->state != CKS_RW_USER_FUNCTIONS) return CKR_USER_NOT_LOGGED_IN;
  if (oldLen > 255 || newLen > 255) return CKR_PIN_LEN_RANGE;
  if (!gDb || !gDb->changePassword || !gDb->hashPassword) return CKR_TOKEN_WRITE_PROTECTED;
  SecDatum* oldKey = HashPin(oldPin, oldLen);
  SecDatum* newKey = HashPin(newPin, newLen);
  CK_RV rv = CKR_PIN_INCORRECT;
  if (oldKey && newKey && gDb->changePassword(oldKey, newKey) == 0) {
    FreePassword(slot);
    slot->password = newKey;
    // Ownership has moved to the slot; clearing the pointer keeps the cleanup below from releasing
    // the key that the slot now holds.
    newKey = nullptr;
    slot->loginRequired = newLen != 0;
    rv = CKR_OK;
  }
  if (oldKey) SDATUM_WipeRelease(oldKey, 1);
  if (newKey) SDATUM_WipeRelease(newKey, 1);
  return rv;
}

static CK_RV SOFT_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                              CK_SESSION_HANDLE_PTR out) {
  TOKEN_GUARD;
  Slot* slot = SlotById(id);
  if (!slot) return CKR_SLOT_ID_INVALID;
  auto* s = new (std::nothrow) Session;
  if (!s) return CKR_HOST_MEMORY;
  s->flags = flags | CKF_SERIAL_SESSION;
  // Slot 1 sessions are read-only whatever the caller asked for, so that slot's rwCount stays at
  // zero.
  if (id == 1) s->flags &= ~CK_FLAGS(CKF_RW_SESSION);
  s->slotId = id;
  s->slot = slot;
  s->notify = notify;
  s->application = app;
  // The mask keeps the counter out of the two slot bits. Counter value 5 gives 0x80000005 on slot
  // 2 and 0x40000005 on slot 3, and both go into chain 5 of their own slot.
  s->handle = (slot->nextSession++ & 0x3fffffff) | (id == 2 ? kSlot2Bit : id == 3 ? kSlot3Bit : 0);
  // Needs slot and flags to be set already. A session opened on a logged-in slot starts in the
  // logged-in state.
  ComputeState(s);
  slot->sessions[s->handle & 63].push_back(s);
  slot->sessionCount++;
  if (SessionReadWrite(s)) slot->rwCount++;
  *out = s->handle;
  return CKR_OK;
}

// Takes the session out of its chain and the counts but leaves the chain's reference for the
// caller to drop. The read-write flag must be the same as at opening, or rwCount would drift.
static void Unlink(Session* s) {
  Slot* slot = s->slot;
  auto& chain = slot->sessions[s->handle & 63];
  for (auto it = chain.begin(); it != chain.end(); ++it)
    if (*it == s) {
      chain.erase(it);
      break;
    }
  slot->sessionCount--;
  if (SessionReadWrite(s)) slot->rwCount--;
}

static CK_RV SOFT_CloseSession(CK_SESSION_HANDLE h) {
  TOKEN_GUARD;
  Session* s = GetSession(h);
  if (!s) return CKR_SESSION_HANDLE_INVALID;
  Slot* slot = s->slot;
  Unlink(s);
  // Login lasts only as long as the slot has sessions, so closing the last one logs it out.
  if (slot->sessionCount == 0) LogoutSlot(slot);
  s->refs--;      // the chain's reference
  PutSession(s);  // ours
  return CKR_OK;
}

// Only the chain's reference is dropped for each session, since none was taken through GetSession.
// The chain is emptied before any PutSession, so no session being released can still be found in
// it.
static CK_RV SOFT_CloseAllSessions(CK_SLOT_ID id) {
  TOKEN_GUARD;
  Slot* slot = SlotById(id);
  if (!slot) return CKR_SLOT_ID_INVALID;
  LogoutSlot(slot);
  for (auto& chain : slot->sessions) {
    std::vector<Session*> all;
    all.swap(chain);
    for (Session* s : all) {
      slot->sessionCount--;
      if (SessionReadWrite(s)) slot->rwCount--;
      PutSession(s);
    }
  }
  return CKR_OK;
}

static CK_RV SOFT_GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR info) {
  TOKEN_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  info->slotID = r.s->slotId;
  info->state = r.s->state;
  info->flags = r.s->flags;
  info->ulDeviceError = 0;
  return CKR_OK;
}

// Without a database password, a zero-length PIN lets in the security officer on a read-write
// session, or any user type on slot 3. With one, only CKU_USER is accepted and the PIN is checked.
// Other combinations, such as CKU_USER on slot 2 before a password exists, return
// CKR_USER_TYPE_INVALID.
static CK_RV SOFT_Login(CK_SESSION_HANDLE h, CK_USER_TYPE user, CK_CHAR_PTR pin, CK_ULONG len) {
  TOKEN_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  Slot* slot = r.s->slot;
  if (slot->id == 1) return CKR_USER_TYPE_INVALID;
  if (slot->loggedIn) return CKR_USER_ALREADY_LOGGED_IN;
  slot->so = false;
  if (len > 255) return CKR_PIN_LEN_RANGE;
  if (!DbHasPassword() && ((user == CKU_SO && SessionReadWrite(r.s)) || slot->id == 3)) {
    if (len != 0) return CKR_PIN_INCORRECT;
    slot->loggedIn = true;
    slot->so = user == CKU_SO;
  } else if (DbHasPassword() && user == CKU_USER) {
    SecDatum* key = HashPin(pin, len);
    if (!key) return CKR_HOST_MEMORY;
    if (!gDb->checkPassword || gDb->checkPassword(key) != 0) {
      SDATUM_WipeRelease(key, 1);
      return CKR_PIN_INCORRECT;
    }
    FreePassword(slot);
    // The slot keeps the key after login and owns it until logout or a password change wipes it.
    slot->password = key;
    slot->loggedIn = true;
  } else {
    return CKR_USER_TYPE_INVALID;
  }
  RecomputeStates(slot);
  return CKR_OK;
}

// Ends the login for the whole slot, so its other sessions return to their public states as well.
static CK_RV SOFT_Logout(CK_SESSION_HANDLE h) {
  TOKEN_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  if (!r.s->slot->loggedIn) return CKR_USER_NOT_LOGGED_IN;
  LogoutSlot(r.s->slot);
  return CKR_OK;
}

static CK_RV SOFT_GetObjectSize(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR size) {
  *size = 0;
  return CKR_OK;
}

static CK_RV SOFT_SeedRandom(CK_SESSION_HANDLE, CK_BYTE_PTR seed, CK_ULONG len) {
  return SRAND_AddNoiseLocked(seed, uint32_t(len)) == 0 ? CKR_OK : CKR_DEVICE_ERROR;
}

static CK_RV SOFT_GenerateRandom(CK_SESSION_HANDLE, CK_BYTE_PTR out, CK_ULONG len) {
  return Random(out, uint32_t(len)) ? CKR_OK : CKR_DEVICE_ERROR;
}

// Stands in for the two old parallel-function entries at the end of the list, which Cryptoki keeps
// only for compatibility.
static CK_RV SOFT_NotParallel(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_PARALLEL; }

// The entries are matched by position, so their order must follow CK_FUNCTION_LIST exactly.
// Several neighbours share a signature, such as SOFT_DigestEncryptUpdate and
// SOFT_DecryptDigestUpdate, and swapping them would still compile.
static CK_FUNCTION_LIST gList = {
    {1, 10},
    SOFT_Initialize,
    SOFT_Finalize,
    SOFT_GetInfo,
    SOFT_GetFunctionList,
    SOFT_GetSlotList,
    SOFT_GetSlotInfo,
    SOFT_GetTokenInfo,
    SOFT_GetMechanismList,
    SOFT_GetMechanismInfo,
    SOFT_InitToken,
    SOFT_InitPIN,
    SOFT_SetPIN,
    SOFT_OpenSession,
    SOFT_CloseSession,
    SOFT_CloseAllSessions,
    SOFT_GetSessionInfo,
    SOFT_GetOperationState,
    SOFT_SetOperationState,
    SOFT_Login,
    SOFT_Logout,
    SOFT_CreateObject,
    SOFT_CopyObject,
    SOFT_DestroyObject,
    SOFT_GetObjectSize,
    SOFT_GetAttributeValue,
    SOFT_SetAttributeValue,
    SOFT_FindObjectsInit,
    SOFT_FindObjects,
    SOFT_FindObjectsFinal,
    SOFT_EncryptInit,
    SOFT_Encrypt,
    SOFT_EncryptUpdate,
    SOFT_EncryptFinal,
    SOFT_DecryptInit,
    SOFT_Decrypt,
    SOFT_DecryptUpdate,
    SOFT_DecryptFinal,
    SOFT_DigestInit,
    SOFT_Digest,
    SOFT_DigestUpdate,
    SOFT_DigestKey,
    SOFT_DigestFinal,
    SOFT_SignInit,
    SOFT_Sign,
    SOFT_SignUpdate,
    SOFT_SignFinal,
    SOFT_SignRecoverInit,
    SOFT_SignRecover,
    SOFT_VerifyInit,
    SOFT_Verify,
    SOFT_VerifyUpdate,
    SOFT_VerifyFinal,
    SOFT_VerifyRecoverInit,
    SOFT_VerifyRecover,
    SOFT_DigestEncryptUpdate,
    SOFT_DecryptDigestUpdate,
    SOFT_SignEncryptUpdate,
    SOFT_DecryptVerifyUpdate,
    SOFT_GenerateKey,
    SOFT_GenerateKeyPair,
    SOFT_WrapKey,
    SOFT_UnwrapKey,
    SOFT_DeriveKey,
    SOFT_SeedRandom,
    SOFT_GenerateRandom,
    SOFT_NotParallel,
    SOFT_NotParallel,
};

// Hands out the address of the static list, which the caller must not free.
static CK_RV SOFT_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  *list = &gList;
  return CKR_OK;
}

}  // extern "C"

CK_RV P11W_InternalFunctionList(CK_FUNCTION_LIST_PTR_PTR list) { return SOFT_GetFunctionList(list); }
