// Symmetric keys and crypto contexts on tokens, and the private- and
// public-key calls that signing and verification make.
//
// A context runs on its own session when the token gives one; otherwise on
// the slot's shared default session, where each step restores its saved
// operation state first and saves it again afterwards.
#include <cstring>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

struct SecCryptoContext {
  CK_ATTRIBUTE_TYPE operation;
  SecSymKey* key;
  SecSlot* slot;
  CK_SESSION_HANDLE session;
  // Zero means that session is the slot's shared default session. The context must then hold a
  // StepLock around its token calls and must never close the session.
  int ownSession;
  void* windowContext;
  // Used only on the shared session: the token's operation state after the last step, with its
  // length. Restore puts it back before the next one.
  uint8_t* savedState;
  uint32_t savedLength;
  SecDatum param;
  // Set while the operation is started but has had no input, so that P11W_BeginContext can return
  // at once instead of starting it again.
  int fresh;
  CK_MECHANISM_TYPE mechanism;
  // The first Skipjack block of a stream whose IV the token generated (or
  // that arrives with one) is a throw-away block.
  int skipjackFirstBlock;
  // An operation may be active on the own session: one was started and no
  // final call has ended it.
  int pending;
};

namespace {

CK_FUNCTION_LIST_PTR F(SecSlot* s) { return s->functionList; }

// A context on the shared default session holds it for a whole step, from
// restoring its state to saving it again.
struct StepLock {
  SecSlot* slot;
  // The slot stays null for a context on its own session, which makes both the constructor and the
  // destructor do nothing. The steps can so take the lock without asking which kind they have.
  explicit StepLock(const SecCryptoContext* cx) : slot(cx->ownSession ? nullptr : cx->slot) {
    if (slot) P11W_EnterDefaultSession(slot);
  }
  ~StepLock() {
    if (slot) P11W_ExitDefaultSession(slot);
  }
  // A copy would leave the default session a second time in its destructor.
  StepLock(const StepLock&) = delete;
  StepLock& operator=(const StepLock&) = delete;
};

CK_RV InitOp(SecCryptoContext* cx) {
  CK_MECHANISM m = {cx->mechanism, cx->param.len ? cx->param.data : nullptr, cx->param.len};
  CK_OBJECT_HANDLE key = cx->key ? cx->key->objectID : 0;
  switch (cx->operation) {
    case CKA_ENCRYPT: return F(cx->slot)->C_EncryptInit(cx->session, &m, key);
    case CKA_DECRYPT:
      if (cx->skipjackFirstBlock) {
        // The token takes the IV through an encryption that ends at once.
        CK_RV rv = F(cx->slot)->C_EncryptInit(cx->session, &m, key);
        CK_ULONG n = 0;
        if (rv == CKR_OK) rv = F(cx->slot)->C_EncryptFinal(cx->session, nullptr, &n);
        if (rv != CKR_OK) return rv;
      }
      return F(cx->slot)->C_DecryptInit(cx->session, &m, key);
    case CKA_SIGN:
    // Verification also computes the signature: P11W_FinishContext hands out the computed value,
    // and comparing it with the expected one is left to the caller.
    case CKA_VERIFY: return F(cx->slot)->C_SignInit(cx->session, &m, key);
    case P11W_DIGEST_OPERATION: return F(cx->slot)->C_DigestInit(cx->session, &m);
    default: return CKR_OPERATION_NOT_INITIALIZED;
  }
}

// On the shared session another context's operation may still be active;
// its owner saved it after its last step, so it can end here.
void EndShared(SecCryptoContext* cx) {
  // The kind of operation still active is not known, so both final calls of the family are tried
  // and their results ignored. Each call overwrites n, so it is reset in between. The output may
  // hold another context's data and is wiped.
  uint8_t scratch[512];
  CK_ULONG n = sizeof scratch;
  if (cx->operation == CKA_ENCRYPT || cx->operation == CKA_DECRYPT) {
    F(cx->slot)->C_EncryptFinal(cx->session, scratch, &n);
    n = sizeof scratch;
    F(cx->slot)->C_DecryptFinal(cx->session, scratch, &n);
  } else {
    F(cx->slot)->C_DigestFinal(cx->session, scratch, &n);
    n = sizeof scratch;
    F(cx->slot)->C_SignFinal(cx->session, scratch, &n);
  }
  SMEM_Wipe(scratch, sizeof scratch);
}

CK_RV StartOp(SecCryptoContext* cx) {
  CK_RV rv = InitOp(cx);
  // Only on the shared session can the active operation belong to someone else. There it is ended
  // and the start tried once more; on an own session the code goes back to the caller.
  if (rv != CKR_OPERATION_ACTIVE || cx->ownSession) return rv;
  EndShared(cx);
  return InitOp(cx);
}

int Save(SecCryptoContext* cx) {
  if (cx->ownSession) return 0;
  CK_ULONG n = 0;
  CK_RV rv = F(cx->slot)->C_GetOperationState(cx->session, nullptr, &n);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  // The buffer is replaced only when the new state is longer than the last. From 100 bytes, a
  // state of 120 gets a new buffer, while one of 90 reuses the old one and lowers savedLength to
  // 90.
  if (n > cx->savedLength) {
    SMEM_Free(cx->savedState);
    cx->savedState = static_cast<uint8_t*>(SMEM_Alloc(n));
    // The length is cleared together with the lost buffer, so the next save allocates again
    // instead of writing through a null pointer.
    if (!cx->savedState) return cx->savedLength = 0, -1;
  }
  rv = F(cx->slot)->C_GetOperationState(cx->session, cx->savedState, &n);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  cx->savedLength = uint32_t(n);
  return 0;
}

int Restore(SecCryptoContext* cx) {
  // With no state saved yet there is nothing to put back, which is no error.
  if (cx->ownSession || !cx->savedState) return 0;
  CK_RV rv = F(cx->slot)->C_SetOperationState(cx->session, cx->savedState, cx->savedLength,
                                              cx->key ? cx->key->objectID : 0, 0);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// Ends a pending operation with its final call and no output.
void EndPending(SecCryptoContext* cx) {
  uint8_t scratch[64];
  CK_ULONG n = sizeof scratch;
  switch (cx->operation) {
    case CKA_ENCRYPT: F(cx->slot)->C_EncryptFinal(cx->session, scratch, &n); break;
    case CKA_DECRYPT: F(cx->slot)->C_DecryptFinal(cx->session, scratch, &n); break;
    case CKA_SIGN:
    case CKA_VERIFY: F(cx->slot)->C_SignFinal(cx->session, scratch, &n); break;
    default: F(cx->slot)->C_DigestFinal(cx->session, nullptr, &n); break;
  }
  // A final call can put out a last plaintext block or a MAC, so the stack copy is cleared.
  SMEM_Wipe(scratch, sizeof scratch);
}

CK_MECHANISM_TYPE MechanismOfTag(int tag) {
  switch (tag) {
    case 1: return CKM_MD2;
    case 3: return CKM_MD5;
    case 4: return CKM_SHA_1;
    default: return CK_MECHANISM_TYPE(-1);
  }
}

}  // namespace

CK_KEY_TYPE P11W_KeyTypeOfMechanism(CK_MECHANISM_TYPE m, uint32_t len) {
  if (m <= 0x6 || m == 0x401) return CKK_RSA;
  if (m == 0x11 || m == 0x12) return CKK_DSA;
  if (m == 0x21) return CKK_DH;
  if (m >= 0x101 && m <= 0x105) return CKK_RC2;
  if (m == 0x111) return CKK_RC4;
  if ((m >= 0x121 && m <= 0x125) || m == 0x400) return CKK_DES;
  // The length matters for this range alone: mechanism 0x133 with 16 bytes gives CKK_DES2, and
  // with 24 bytes, or an unknown length of 0, CKK_DES3.
  if (m >= 0x132 && m <= 0x136) return len == 16 ? CKK_DES2 : CKK_DES3;
  if (m >= 0x301 && m <= 0x305) return CKK_CAST;
  if (m >= 0x311 && m <= 0x315) return CKK_CAST3;
  if (m >= 0x321 && m <= 0x325) return CKK_CAST5;
  if (m >= 0x331 && m <= 0x335) return CKK_RC5;
  if (m >= 0x341 && m <= 0x345) return CKK_IDEA;
  if (m >= 0x141 && m <= 0x145) return CKK_CDMF;
  if (m == 0x1041) return CKK_ECDSA;
  if (m == 0x1051) return CKK_MAYFLY;
  if (m == 0x1011) return CKK_KEA;
  if (m >= 0x1001 && m <= 0x1008) return CKK_SKIPJACK;
  if (m >= 0x1031 && m <= 0x1036) return CKK_BATON;
  if (m >= 0x1061 && m <= 0x1065) return CKK_JUNIPER;
  // Whatever fits no range, such as the HMAC mechanisms, works with a generic secret.
  return CKK_GENERIC_SECRET;
}

// ---- keys ----
SecSymKey* P11W_NewSymKey(SecSlot* slot, CK_MECHANISM_TYPE m, void* wincx) {
  // The key starts with one reference, its own hold on the slot and no token object. Callers fill
  // objectID; if that fails they call P11W_FreeSymKey, which then has no object to destroy.
  auto* k = static_cast<SecSymKey*>(SMEM_ZAlloc(sizeof(SecSymKey)));
  if (!k) return nullptr;
  k->mechanism = m;
  k->slot = P11W_AddRefSlot(slot);
  k->windowContext = wincx;
  k->owner = 1;
  k->refCount = 1;
  k->series = slot->series;
  return k;
}

void P11W_FreeSymKey(SecSymKey* k) {
  if (!k || --k->refCount > 0) return;
  // The token object is destroyed only by a key that owns it, and only while the slot still has
  // its function list. The slot is used for this, so its reference is released afterwards.
  if (k->owner && k->objectID && k->slot->functionList)
    F(k->slot)->C_DestroyObject(k->slot->defaultSession, k->objectID);
  if (k->value.data) SDATUM_WipeRelease(&k->value, 0);
  P11W_ReleaseSlot(k->slot);
  SMEM_Free(k);
}

SecSymKey* P11W_ImportSymKey(SecSlot* slot, CK_MECHANISM_TYPE m, int origin, CK_ATTRIBUTE_TYPE op,
                             const SecDatum* value, void* wincx) {
  SecSymKey* k = P11W_NewSymKey(slot, m, wincx);
  if (!k) return nullptr;
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE kt = P11W_KeyTypeOfMechanism(m, value->len);
  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE tmpl[] = {
      {CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {op, &t, 1}, {CKA_VALUE, value->data, value->len}};
  CK_RV rv = F(slot)->C_CreateObject(slot->defaultSession, tmpl, 4, &k->objectID);
  // The value is also kept in the key, so that P11W_ExtractSymKeyValue need not ask the token and
  // P11W_DigestKey can fall back on it. If the copy fails, the free below also destroys the object
  // just created.
  if (rv != CKR_OK || SDATUM_CopyInto(nullptr, &k->value, value) != 0) {
    if (rv != CKR_OK) P11W_SetMappedError(rv);
    P11W_FreeSymKey(k);
    return nullptr;
  }
  k->length = value->len;
  k->origin = origin;
  return k;
}

SecSymKey* P11W_GenerateSymKey(SecSlot* slot, CK_MECHANISM_TYPE m, const SecDatum* param, int size, void* wincx) {
  // The caller's slot is used if it can do the mechanism, otherwise the best one. Either way use
  // holds a reference, released once the key has taken its own.
  SecSlot* use = slot && P11W_DoesMechanism(slot, m) ? P11W_AddRefSlot(slot) : P11W_BestSlotForMechanism(m, wincx);
  if (!use) return SERR_Set(SECERR_NO_MODULE), nullptr;
  CK_MECHANISM_TYPE gen;
  switch (P11W_KeyTypeOfMechanism(m, uint32_t(size))) {
    case CKK_RC2: gen = CKM_RC2_KEY_GEN; break;
    case CKK_RC4: gen = CKM_RC4_KEY_GEN; break;
    case CKK_DES: gen = CKM_DES_KEY_GEN; break;
    case CKK_DES2:
    case CKK_DES3: gen = CKM_DES3_KEY_GEN; break;
    case CKK_RC5: gen = CKM_RC5_KEY_GEN; break;
    case CKK_CDMF: gen = CKM_CDMF_KEY_GEN; break;
    default: gen = (m >= 0x370 && m <= 0x381) ? CKM_SSL3_PRE_MASTER_KEY_GEN : CKM_GENERIC_SECRET_KEY_GEN;
  }
  // These mechanisms generate their keys themselves, so this test comes after the switch and
  // overrides its choice.
  if ((m >= 0x3A0 && m <= 0x3AB) || (m >= 0x80000002 && m <= 0x80000008)) gen = m;
  SecSymKey* k = P11W_NewSymKey(use, m, wincx);
  P11W_ReleaseSlot(use);
  if (!k) return nullptr;
  CK_BBOOL t = CK_TRUE;
  CK_ULONG len = CK_ULONG(size);
  CK_ATTRIBUTE tmpl[] = {{CKA_ENCRYPT, &t, 1}, {CKA_VALUE_LEN, &len, sizeof len}};
  CK_MECHANISM mech = {gen, param ? param->data : nullptr, param ? param->len : 0};
  // The length attribute stands last in the template, so a count of 1 leaves it out when size is 0
  // and the mechanism fixes the length.
  CK_RV rv = F(k->slot)->C_GenerateKey(k->slot->defaultSession, &mech, tmpl, size ? 2 : 1, &k->objectID);
  if (rv != CKR_OK) {
    P11W_SetMappedError(rv);
    P11W_FreeSymKey(k);
    return nullptr;
  }
  // P11W_NewContext reads this mark: a Skipjack context that decrypts with a key of origin 2
  // treats the first block as a throw-away one.
  k->origin = 2;
  k->length = uint32_t(size);
  return k;
}

SecSymKey* P11W_DeriveSymKey(SecSymKey* base, CK_MECHANISM_TYPE derive, const SecDatum* param, CK_MECHANISM_TYPE target,
                             CK_ATTRIBUTE_TYPE op, int size) {
  // The new key lives on the slot of its base, because a derivation can only use a key object of
  // the same token.
  SecSymKey* k = P11W_NewSymKey(base->slot, target, base->windowContext);
  if (!k) return nullptr;
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE kt = P11W_KeyTypeOfMechanism(target, uint32_t(size));
  CK_BBOOL t = CK_TRUE;
  CK_ULONG len = CK_ULONG(size);
  CK_ATTRIBUTE tmpl[] = {
      {CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {op, &t, 1}, {CKA_VALUE_LEN, &len, sizeof len}};
  CK_MECHANISM mech = {derive, param ? param->data : nullptr, param ? param->len : 0};
  // As in generation, the length is the last attribute and is dropped for size 0, here by passing
  // 3 instead of 4.
  CK_RV rv = F(k->slot)->C_DeriveKey(k->slot->defaultSession, &mech, base->objectID, tmpl, size ? 4 : 3, &k->objectID);
  if (rv != CKR_OK) {
    // A failed derivation reports why, like every other token failure.
    P11W_SetMappedError(rv);
    P11W_FreeSymKey(k);
    return nullptr;
  }
  k->origin = 1;
  k->length = uint32_t(size);
  return k;
}

int P11W_ExtractSymKeyValue(SecSymKey* k) {
  // A value already held is not read again, so it must be either complete or absent.
  if (k->value.data) return 0;
  CK_ATTRIBUTE a = {CKA_VALUE, nullptr, 0};
  CK_RV rv = F(k->slot)->C_GetAttributeValue(k->slot->defaultSession, k->objectID, &a, 1);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  // The first call gave only the length. At least one byte is allocated, so that an empty value
  // still has a pointer and counts as read; the true length is stored at the end.
  if (!SDATUM_Alloc(nullptr, &k->value, uint32_t(a.ulValueLen ? a.ulValueLen : 1))) return -1;
  a.pValue = k->value.data;
  rv = F(k->slot)->C_GetAttributeValue(k->slot->defaultSession, k->objectID, &a, 1);
  if (rv != CKR_OK) {
    SDATUM_WipeRelease(&k->value, 0);
    // Without this reset the test at the top would take the failed read for a value already
    // fetched.
    k->value = {};
    return P11W_SetMappedError(rv), -1;
  }
  k->value.len = uint32_t(a.ulValueLen);
  return 0;
}

// ---- contexts ----
SecCryptoContext* P11W_NewContext(CK_MECHANISM_TYPE m, SecSlot* slot, CK_ATTRIBUTE_TYPE op, SecSymKey* key,
                                  const SecDatum* param) {
  // The structure starts zeroed, so P11W_FreeContext can undo it from any point below. On success
  // the operation is already started, and the context holds its own references to slot and key and
  // its own copy of the parameter.
  auto* cx = static_cast<SecCryptoContext*>(SMEM_ZAlloc(sizeof(SecCryptoContext)));
  if (!cx) return nullptr;
  cx->operation = op;
  cx->mechanism = m;
  cx->skipjackFirstBlock = m == CKM_SKIPJACK_CBC64 && key &&
                           ((op == CKA_ENCRYPT && key->origin == 3) || (op == CKA_DECRYPT && key->origin == 2));
  cx->slot = P11W_AddRefSlot(slot);
  if (key) {
    key->refCount++;
    cx->key = key;
    cx->windowContext = key->windowContext;
  }
  if (param && param->len && SDATUM_CopyInto(nullptr, &cx->param, param) != 0) {
    P11W_FreeContext(cx, 1);
    return nullptr;
  }
  cx->session = P11W_OpenContextSession(slot, &cx->ownSession);
  CK_RV rv;
  // It stays -1 when the start fails. Saving belongs inside the lock: once the default session is
  // let go, another context may end this operation.
  int saved = -1;
  {
    StepLock lock(cx);
    rv = StartOp(cx);
    if (rv == CKR_OK) {
      cx->pending = 1;
      saved = Save(cx);
    }
  }
  // Failures are handled after the block that holds the lock, because P11W_FreeContext releases
  // the slot that the lock's destructor still needs.
  if (rv != CKR_OK) {
    P11W_SetMappedError(rv);
    P11W_FreeContext(cx, 1);
    return nullptr;
  }
  if (saved != 0) {
    P11W_FreeContext(cx, 1);
    return nullptr;
  }
  cx->fresh = 1;
  return cx;
}

SecCryptoContext* P11W_NewContextForKey(CK_MECHANISM_TYPE m, CK_ATTRIBUTE_TYPE op, SecSymKey* key,
                                        const SecDatum* param) {
  // The key is not moved to another slot: if its own cannot do the mechanism, the call fails.
  if (!P11W_DoesMechanism(key->slot, m)) return SERR_Set(SECERR_NO_MODULE), nullptr;
  return P11W_NewContext(m, key->slot, op, key, param);
}

SecCryptoContext* P11W_NewDigestContext(int tag) {
  CK_MECHANISM_TYPE m = MechanismOfTag(tag);
  if (m == CK_MECHANISM_TYPE(-1)) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  SecSlot* slot = P11W_BestSlotForMechanism(m, nullptr);
  if (!slot) return SERR_Set(SECERR_NO_MODULE), nullptr;
  SecCryptoContext* cx = P11W_NewContext(m, slot, P11W_DIGEST_OPERATION, nullptr, nullptr);
  // The context took its own reference, and a failed one needs none, so the slot is released in
  // both cases.
  P11W_ReleaseSlot(slot);
  return cx;
}

void P11W_FreeContext(SecCryptoContext* cx, int freeIt) {
  if (!cx) return;
  if (cx->slot) {
    // Closing the session also ends whatever operation is active on it. The shared default session
    // belongs to the slot and stays open.
    if (cx->ownSession && cx->session) F(cx->slot)->C_CloseSession(cx->session);
    cx->session = 0;
  }
  if (cx->savedState) SMEM_WipeFree(cx->savedState, cx->savedLength);
  cx->savedState = nullptr;
  if (cx->key) P11W_FreeSymKey(cx->key);
  cx->key = nullptr;
  if (cx->param.data) SDATUM_WipeRelease(&cx->param, 0);
  cx->param = {};
  if (cx->slot) P11W_ReleaseSlot(cx->slot);
  cx->slot = nullptr;
  // With freeIt 0 the structure itself stays with the caller; its slot, key and buffers are gone
  // and their fields cleared.
  if (freeIt) SMEM_Free(cx);
}

SecCryptoContext* P11W_CloneContext(SecCryptoContext* cx) {
  // The copy first starts an operation of its own, and the state of cx then replaces it. Starting
  // first also gives a copy on the shared session the buffer that P11W_RestoreContext writes into.
  SecCryptoContext* n = P11W_NewContext(cx->mechanism, cx->slot, cx->operation, cx->key, &cx->param);
  if (!n) return nullptr;
  uint8_t* state = nullptr;
  uint32_t len = 0;
  if (cx->ownSession) {
    CK_ULONG l = 0;
    if (F(cx->slot)->C_GetOperationState(cx->session, nullptr, &l) != CKR_OK) {
      P11W_FreeContext(n, 1);
      return nullptr;
    }
    state = static_cast<uint8_t*>(SMEM_Alloc(l ? l : 1));
    if (!state || F(cx->slot)->C_GetOperationState(cx->session, state, &l) != CKR_OK) {
      SMEM_Free(state);
      P11W_FreeContext(n, 1);
      return nullptr;
    }
    len = uint32_t(l);
  } else {
    // On the shared session the last step already saved the state, so it is borrowed from cx and
    // not freed below.
    state = cx->savedState;
    len = cx->savedLength;
  }
  int rc = P11W_RestoreContext(n, state, len);
  if (cx->ownSession) SMEM_WipeFree(state, len);
  if (rc != 0) {
    P11W_FreeContext(n, 1);
    return nullptr;
  }
  // Restoring a state does not touch these two marks, so they are carried over; otherwise a copy
  // of a half-used context would pass for a newly started one.
  n->fresh = cx->fresh;
  n->skipjackFirstBlock = cx->skipjackFirstBlock;
  return n;
}

int P11W_BeginContext(SecCryptoContext* cx) {
  if (cx->fresh) return 0;
  StepLock lock(cx);
  // Ending an operation that a final call already ended is a wasted call.
  if (cx->ownSession && cx->pending) EndPending(cx);
  CK_RV rv = StartOp(cx);
  // Set even if the start failed, since CKR_OPERATION_ACTIVE means that an operation is still
  // running. The next call then ends it before starting again.
  cx->pending = 1;
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  if (Save(cx) != 0) return -1;
  cx->fresh = 1;
  return 0;
}

namespace {
// A step on the shared default session, or one that adds or drops the
// first block. Out of line, so that the common step saves no registers for it.
[[gnu::noinline]] int CipherStepSlow(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity,
                                     const uint8_t* in, uint32_t len) {
  uint8_t block[8];
  // The random block comes first: the generator may use a default session too.
  if (cx->skipjackFirstBlock && cx->operation == CKA_ENCRYPT && P11W_GenerateRandom(block, sizeof block) != 0)
    return -1;
  StepLock lock(cx);
  if (Restore(cx) != 0) return -1;
  cx->fresh = 0;
  // Counts the output of the added first block. It stays 0 when decrypting, where that block is
  // read into the local buffer and thrown away.
  CK_ULONG prefix = 0;
  if (cx->skipjackFirstBlock) {
    CK_RV rv;
    if (cx->operation == CKA_ENCRYPT) {
      prefix = capacity;
      rv = F(cx->slot)->C_EncryptUpdate(cx->session, block, sizeof block, out, &prefix);
    } else {
      // The throw-away block must arrive whole in the first step; an input of 5 bytes is refused,
      // not kept for later.
      if (len < sizeof block) return P11W_SetMappedError(CKR_ENCRYPTED_DATA_LEN_RANGE), -1;
      CK_ULONG n = sizeof block;
      rv = F(cx->slot)->C_DecryptUpdate(cx->session, const_cast<uint8_t*>(in), sizeof block, block, &n);
      in += sizeof block;
      len -= uint32_t(sizeof block);
    }
    SMEM_Wipe(block, sizeof block);
    if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
    // Cleared only once the token has taken the block, so it is handled once in a stream and a
    // failed step does not lose it.
    cx->skipjackFirstBlock = 0;
  }
  // The data follows the first block in the same buffer. With a capacity of 24 and a prefix of 8,
  // 16 bytes remain; 16 bytes of input then make *outLen 24, so an encrypting caller must allow 8
  // bytes more than its data.
  CK_ULONG n = capacity - prefix;
  CK_RV rv = cx->operation == CKA_ENCRYPT
                 ? F(cx->slot)->C_EncryptUpdate(cx->session, const_cast<uint8_t*>(in), len, out + prefix, &n)
                 : F(cx->slot)->C_DecryptUpdate(cx->session, const_cast<uint8_t*>(in), len, out, &n);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  *outLen = uint32_t(prefix + n);
  return Save(cx);
}
}  // namespace

int P11W_CipherOp(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity, const uint8_t* in,
                  uint32_t len) {
  // On its own session, with no first block to add or drop, a step is the
  // token's one update call: no state to restore or save.
  if (cx->ownSession && !cx->skipjackFirstBlock) {
    // Cleared before the call, so that after a failed update P11W_BeginContext starts anew instead
    // of returning early.
    cx->fresh = 0;
    CK_ULONG n = capacity;
    CK_RV rv = cx->operation == CKA_ENCRYPT
                   ? F(cx->slot)->C_EncryptUpdate(cx->session, const_cast<uint8_t*>(in), len, out, &n)
                   : F(cx->slot)->C_DecryptUpdate(cx->session, const_cast<uint8_t*>(in), len, out, &n);
    if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
    *outLen = uint32_t(n);
    return 0;
  }
  return CipherStepSlow(cx, out, outLen, capacity, in, len);
}

int P11W_DigestOp(SecCryptoContext* cx, const uint8_t* data, uint32_t len) {
  StepLock lock(cx);
  // On the shared session the order is restore, update, save, all under one lock. If the save were
  // left out, the next step would go on from the old state and this data would be missing from the
  // result.
  if (Restore(cx) != 0) return -1;
  cx->fresh = 0;
  CK_RV rv;
  auto* d = const_cast<uint8_t*>(data);
  switch (cx->operation) {
    case CKA_SIGN:
    case CKA_VERIFY: rv = F(cx->slot)->C_SignUpdate(cx->session, d, len); break;
    case P11W_DIGEST_OPERATION: rv = F(cx->slot)->C_DigestUpdate(cx->session, d, len); break;
    // Encrypting and decrypting contexts have no digest step and are refused without a token call.
    default: rv = CKR_OPERATION_NOT_INITIALIZED;
  }
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  return Save(cx);
}

int P11W_FinishContext(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity) {
  StepLock lock(cx);
  if (Restore(cx) != 0) return -1;
  cx->fresh = 0;
  CK_ULONG n = capacity;
  CK_RV rv;
  switch (cx->operation) {
    case CKA_ENCRYPT: rv = F(cx->slot)->C_EncryptFinal(cx->session, out, &n); break;
    case CKA_DECRYPT: rv = F(cx->slot)->C_DecryptFinal(cx->session, out, &n); break;
    case CKA_SIGN:
    case CKA_VERIFY: rv = F(cx->slot)->C_SignFinal(cx->session, out, &n); break;
    default: rv = F(cx->slot)->C_DigestFinal(cx->session, out, &n); break;
  }
  // A final call that succeeds ends the operation, so no state is saved afterwards and
  // P11W_BeginContext must run before new input. After a failure the mark stays, and the next
  // start on an own session ends what may be left.
  if (rv == CKR_OK) cx->pending = 0;
  if (rv != CKR_OK) {
    // This has its own error because the caller can try again with more room: the token keeps the
    // operation active, and on the shared session the saved state is still there.
    if (rv == CKR_BUFFER_TOO_SMALL) return SERR_Set(SECERR_OUTPUT_LEN), -1;
    return P11W_SetMappedError(rv), -1;
  }
  *outLen = uint32_t(n);
  return 0;
}

int P11W_DigestKey(SecCryptoContext* cx, SecSymKey* key) {
  SecSymKey* use = nullptr;
  // A token can digest only its own key objects, so a key from another slot is first moved to this
  // one. That happens before the lock is taken, so the move does not run inside this context's
  // step.
  if (key->slot == cx->slot) use = P11W_AddRefSymKey(key);
  else use = P11W_MoveSymKey(cx->slot, CKM_SSL3_SHA1_MAC, CKA_SIGN, key);
  int rc = -1;
  {
    StepLock lock(cx);
    if (Restore(cx) == 0) {
      cx->fresh = 0;
      CK_RV rv;
      if (use) {
        rv = F(cx->slot)->C_DigestKey(cx->session, use->objectID);
      } else if (key->value.data) {
        rv = F(cx->slot)->C_DigestUpdate(cx->session, key->value.data, key->value.len);
      } else {
        rv = CKR_KEY_TYPE_INCONSISTENT;
      }
      rc = rv == CKR_OK ? Save(cx) : (P11W_SetMappedError(rv), -1);
    }
  }
  P11W_FreeSymKey(use);
  return rc;
}

int P11W_SaveContext(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity) {
  if (cx->ownSession) {
    CK_ULONG n = capacity;
    CK_RV rv = F(cx->slot)->C_GetOperationState(cx->session, out, &n);
    if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
    *outLen = uint32_t(n);
    return 0;
  }
  // On the shared session the state was saved by the last step, so it is copied from memory
  // without a token call.
  if (capacity < cx->savedLength) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  std::memcpy(out, cx->savedState, cx->savedLength);
  *outLen = cx->savedLength;
  return 0;
}

int P11W_RestoreContext(SecCryptoContext* cx, const uint8_t* state, uint32_t len) {
  if (cx->ownSession) {
    // An own session already runs the operation from its start, which is ended before the state is
    // loaded. The loaded state is active again, hence the mark.
    EndPending(cx);
    cx->pending = 1;
    CK_RV rv = F(cx->slot)->C_SetOperationState(cx->session, const_cast<uint8_t*>(state), len,
                                                cx->key ? cx->key->objectID : 0, 0);
    return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
  }
  // The buffer is not enlarged: a context holding 96 bytes refuses a state of 120. A shorter one
  // is accepted and lowers savedLength. The token sees the state only at the next step.
  if (cx->savedLength < len) return SERR_Set(SECERR_LIBRARY_FAILURE), -1;
  std::memcpy(cx->savedState, state, len);
  cx->savedLength = len;
  return 0;
}

int P11W_HashBuffer(int tag, uint8_t* out, const uint8_t* in, uint32_t len) {
  SecCryptoContext* cx = P11W_NewDigestContext(tag);
  if (!cx) return -1;
  uint32_t n = 0;
  // The context is new, so beginning it returns at once. The caller gives no capacity, so out must
  // have room for 20 bytes with tag 4 and 16 with the others.
  int rc = P11W_BeginContext(cx) == 0 && P11W_DigestOp(cx, in, len) == 0 &&
                   P11W_FinishContext(cx, out, &n, tag == 4 ? 20 : 16) == 0
               ? 0
               : -1;
  P11W_FreeContext(cx, 1);
  return rc;
}

// ---- private and public keys ----
SecPrivateKey* P11W_NewPrivateKey(SecSlot* slot, int keyType, int owner, CK_OBJECT_HANDLE object, void* wincx) {
  // Type 0 asks the token for the key's type, as P11W_FindPrivateKeyOfCert does. A type outside
  // the four below is refused.
  if (keyType == 0) {
    CK_KEY_TYPE kt;
    CK_ATTRIBUTE a = {CKA_KEY_TYPE, &kt, sizeof kt};
    if (F(slot)->C_GetAttributeValue(slot->defaultSession, object, &a, 1) != CKR_OK) return nullptr;
    keyType = kt == CKK_RSA   ? SKEY_RSA_KEY
              : kt == CKK_DSA ? SKEY_DSA_KEY
              : kt == CKK_DH  ? SKEY_DH_KEY
              : kt == CKK_KEA ? SKEY_KEA_KEY
                              : 0;
    if (!keyType) return SERR_Set(SECERR_BAD_KEY), nullptr;
  }
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* k = static_cast<SecPrivateKey*>(SPOOL_ZAlloc(pool, sizeof(SecPrivateKey)));
  if (!k) {
    SPOOL_Free(pool);
    return nullptr;
  }
  k->pool = pool;
  k->keyType = keyType;
  k->slot = P11W_AddRefSlot(slot);
  k->objectID = object;
  // Decides whether freeing this structure also destroys the token object. A key that was merely
  // found on a token passes 0, so that it stays there.
  k->owner = owner;
  k->windowContext = wincx;
  return k;
}

void P11W_FreePrivateKey(SecPrivateKey* k) {
  if (!k) return;
  // The object goes first, while the slot is still held. The structure lies in its own pool, so
  // the pool is freed last and k is gone with it.
  if (k->owner && k->objectID) F(k->slot)->C_DestroyObject(k->slot->defaultSession, k->objectID);
  P11W_ReleaseSlot(k->slot);
  SPOOL_Free(k->pool);
}

CK_OBJECT_HANDLE P11W_ImportPublicKey(SecSlot* slot, SecPublicKey* key, int permanent) {
  // An object already on this slot is reused, except for a permanent import, which needs a token
  // object of its own.
  if (key->slot == slot && key->objectID && !permanent) return key->objectID;
  // The key records one token copy at a time, so the old one is destroyed first. If the import
  // fails below, the key is left with none.
  if (key->slot && key->objectID) {
    F(key->slot)->C_DestroyObject(key->slot->defaultSession, key->objectID);
    P11W_ReleaseSlot(key->slot);
    key->slot = nullptr;
    key->objectID = 0;
  }
  CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
  CK_BBOOL t = CK_TRUE, tok = permanent ? CK_TRUE : CK_FALSE;
  CK_KEY_TYPE kt;
  // The template keeps the address of kt, so the branches below may set its value later, as long
  // as that happens before C_CreateObject.
  std::vector<CK_ATTRIBUTE> tmpl = {
      {CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {CKA_TOKEN, &tok, 1}};
  if (key->keyType == SKEY_RSA_KEY) {
    kt = CKK_RSA;
    tmpl.push_back({CKA_WRAP, &t, 1});
    tmpl.push_back({CKA_ENCRYPT, &t, 1});
    tmpl.push_back({CKA_VERIFY, &t, 1});
    tmpl.push_back({CKA_MODULUS, key->u.rsa.modulus.data, key->u.rsa.modulus.len});
    tmpl.push_back({CKA_PUBLIC_EXPONENT, key->u.rsa.publicExponent.data, key->u.rsa.publicExponent.len});
  } else if (key->keyType == SKEY_DSA_KEY) {
    kt = CKK_DSA;
    tmpl.push_back({CKA_VERIFY, &t, 1});
    tmpl.push_back({CKA_PRIME, key->u.dsa.params.prime.data, key->u.dsa.params.prime.len});
    tmpl.push_back({CKA_SUBPRIME, key->u.dsa.params.subPrime.data, key->u.dsa.params.subPrime.len});
    tmpl.push_back({CKA_BASE, key->u.dsa.params.base.data, key->u.dsa.params.base.len});
    tmpl.push_back({CKA_VALUE, key->u.dsa.publicValue.data, key->u.dsa.publicValue.len});
  } else {
    SERR_Set(SECERR_BAD_KEY);
    return 0;
  }
  CK_OBJECT_HANDLE h = 0;
  CK_RV rv = F(slot)->C_CreateObject(slot->defaultSession, tmpl.data(), tmpl.size(), &h);
  if (rv != CKR_OK) {
    P11W_SetMappedError(rv);
    return 0;
  }
  // The key now holds the slot and the handle, so a later import or verification finds this copy.
  // The handle returned is not a separate one for the caller to destroy.
  key->slot = P11W_AddRefSlot(slot);
  key->objectID = h;
  return h;
}

int P11W_SignatureLength(SecPrivateKey* key) {
  // A DSA signature is two values of 20 bytes each.
  if (key->keyType == SKEY_DSA_KEY || key->keyType == SKEY_KEA_KEY) return 40;
  if (key->keyType != SKEY_RSA_KEY) return SERR_Set(SECERR_INVALID_KEY), 0;
  if (!key->slot) return SERR_Set(SECERR_NO_MODULE), 0;
  CK_ATTRIBUTE a = {CKA_MODULUS, nullptr, 0};
  if (F(key->slot)->C_GetAttributeValue(key->slot->defaultSession, key->objectID, &a, 1) != CKR_OK) return 0;
  // At least one byte is allocated, so m.data() is not null even for an empty modulus.
  std::vector<uint8_t> m(a.ulValueLen ? a.ulValueLen : 1);
  a.pValue = m.data();
  if (F(key->slot)->C_GetAttributeValue(key->slot->defaultSession, key->objectID, &a, 1) != CKR_OK) return 0;
  CK_ULONG n = a.ulValueLen;
  // A leading zero byte does not count toward the signature: a modulus of 129 bytes starting with
  // 00 gives 128. An empty modulus gives 0.
  return int(n > 0 && m[0] == 0 ? n - 1 : n);
}

int P11W_Sign(SecPrivateKey* key, SecDatum* sig, const SecDatum* digest) {
  SecSlot* slot = key->slot;
  if (!slot) return SERR_Set(SECERR_NO_MODULE), -1;
  P11W_CheckPasswordPolicy(slot, key->windowContext);
  // CKM_RSA_PKCS pads its input but does not hash it or name the hash, so for RSA the digest must
  // already be in the form that is to be signed.
  CK_MECHANISM m = {key->keyType == SKEY_RSA_KEY ? CK_MECHANISM_TYPE(CKM_RSA_PKCS) : CK_MECHANISM_TYPE(CKM_DSA),
                    nullptr, 0};
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  if (!h) return -1;
  CK_RV rv = F(slot)->C_SignInit(h, &m, key->objectID);
  // sig->len is the room in the buffer on entry and the signature's size on success; on failure it
  // is unchanged.
  CK_ULONG n = sig->len;
  if (rv == CKR_OK) rv = F(slot)->C_Sign(h, digest->data, digest->len, sig->data, &n);
  // The session is handed back before the result is looked at, so the failing paths return it too.
  P11W_ReleaseOpSession(slot, h);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  sig->len = uint32_t(n);
  return 0;
}

namespace {
// The slot and object that verify with a public key: its own token copy, or
// a temporary copy on the best slot for its signing mechanism.
SecSlot* VerifySlot(SecPublicKey* key, void* wincx, CK_OBJECT_HANDLE* obj) {
  // Both ways out give the caller a slot reference to release. The handle stays with the key, so
  // it must not be destroyed after use.
  if (key->slot && key->objectID) {
    *obj = key->objectID;
    return P11W_AddRefSlot(key->slot);
  }
  CK_MECHANISM_TYPE m = key->keyType == SKEY_RSA_KEY ? CKM_RSA_PKCS : CKM_DSA;
  // DSA keys go to the internal slot, others to the best slot for the mechanism. The import
  // records its copy in the key, so the next verification takes the branch above.
  SecSlot* slot = key->keyType == SKEY_DSA_KEY ? P11W_InternalCryptoSlot() : P11W_BestSlotForMechanism(m, wincx);
  if (!slot) return SERR_Set(SECERR_NO_MODULE), nullptr;
  *obj = P11W_ImportPublicKey(slot, key, 0);
  if (!*obj) {
    P11W_ReleaseSlot(slot);
    return nullptr;
  }
  return slot;
}
}  // namespace

int P11W_Verify(SecPublicKey* key, const SecDatum* sig, const SecDatum* digest, void* wincx) {
  CK_OBJECT_HANDLE obj = 0;
  SecSlot* slot = VerifySlot(key, wincx, &obj);
  if (!slot) return -1;
  CK_MECHANISM m = {key->keyType == SKEY_RSA_KEY ? CK_MECHANISM_TYPE(CKM_RSA_PKCS) : CK_MECHANISM_TYPE(CKM_DSA),
                    nullptr, 0};
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  // A missing session becomes an error code, so that the calls below are skipped and the slot is
  // still released on the one common path.
  CK_RV rv = h ? F(slot)->C_VerifyInit(h, &m, obj) : CKR_SESSION_COUNT;
  if (rv == CKR_OK) rv = F(slot)->C_Verify(h, digest->data, digest->len, sig->data, sig->len);
  if (h) P11W_ReleaseOpSession(slot, h);
  P11W_ReleaseSlot(slot);
  if (rv != CKR_OK) return P11W_SetMappedError(rv == CKR_SIGNATURE_INVALID ? rv : rv), -1;
  return 0;
}

int P11W_VerifyRecover(SecPublicKey* key, const SecDatum* sig, SecDatum* dsig, void* wincx) {
  if (key->keyType != SKEY_RSA_KEY) return SERR_Set(SECERR_BAD_KEY), -1;
  CK_OBJECT_HANDLE obj = 0;
  SecSlot* slot = VerifySlot(key, wincx, &obj);
  if (!slot) return -1;
  CK_MECHANISM m = {CKM_RSA_PKCS, nullptr, 0};
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  CK_RV rv = h ? F(slot)->C_VerifyRecoverInit(h, &m, obj) : CKR_SESSION_COUNT;
  // dsig->len is the room on entry and the recovered length on success. The call gives back the
  // signed data; comparing it with the expected digest is up to the caller.
  CK_ULONG n = dsig->len;
  if (rv == CKR_OK) rv = F(slot)->C_VerifyRecover(h, sig->data, sig->len, dsig->data, &n);
  if (h) P11W_ReleaseOpSession(slot, h);
  P11W_ReleaseSlot(slot);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  dsig->len = uint32_t(n);
  return 0;
}

int P11W_DigestSupported(int tag) {
  // Support is found out by really starting a digest, so a token that lists the mechanism but
  // cannot start it counts as unsupported. A failure leaves its error code set.
  SecCryptoContext* cx = P11W_NewDigestContext(tag);
  if (!cx) return 0;
  P11W_FreeContext(cx, 1);
  return 1;
}

SecCryptoContext* P11W_NewContextForRawKey(SecSlot* slot, CK_MECHANISM_TYPE m, int origin, CK_ATTRIBUTE_TYPE op,
                                           const SecDatum* raw, const SecDatum* param, void* wincx) {
  SecSlot* use = slot && P11W_DoesMechanism(slot, m) ? P11W_AddRefSlot(slot) : P11W_BestSlotForMechanism(m, wincx);
  if (!use) return SERR_Set(SECERR_NO_MODULE), nullptr;
  SecSymKey* key = P11W_ImportSymKey(use, m, origin, op, raw, wincx);
  P11W_ReleaseSlot(use);
  if (!key) return nullptr;
  SecCryptoContext* cx = P11W_NewContext(m, key->slot, op, key, param);
  // The context holds its own reference, so the key lives as long as the context does. If the
  // context failed, this was the last reference and the imported object is destroyed.
  P11W_FreeSymKey(key);
  return cx;
}
