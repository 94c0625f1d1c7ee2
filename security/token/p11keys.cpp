// Moving, wrapping and unwrapping symmetric keys between tokens; key length
// and strength; the per-slot cached wrapping key; public keys read from
// token objects; key-pair generation with its consistency check; raw RSA;
// and the smaller lookups of slot lists and modules.
#include <algorithm>
#include <cstring>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"
#include "security/token/secpbe.h"
#include "security/token/secrsa.h"
#include "security/token/tokenlock.h"

namespace {

// Gives the PKCS #11 entry points of the slot's module. The pointer isn't checked, so a slot must
// have its function list before it is handed to the code below.
CK_FUNCTION_LIST_PTR F(SecSlot* s) { return s->functionList; }

// Two-pass read of one attribute into a byte vector.
bool ReadBytes(SecSlot* slot, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type, std::vector<uint8_t>* out) {
  // With a null pValue, C_GetAttributeValue only reports the length. The second call then fills a
  // buffer of that size. A length of CK_ULONG(-1) is PKCS #11's mark for an attribute that is
  // absent or can't be revealed, so it must be caught before it is used as a size.
  CK_ATTRIBUTE a = {type, nullptr, 0};
  CK_RV rv = F(slot)->C_GetAttributeValue(slot->defaultSession, obj, &a, 1);
  if (rv != CKR_OK || a.ulValueLen == CK_ULONG(-1))
    return P11W_SetMappedError(rv ? rv : CKR_ATTRIBUTE_TYPE_INVALID), false;
  out->assign(a.ulValueLen, 0);
  a.pValue = out->data();
  rv = F(slot)->C_GetAttributeValue(slot->defaultSession, obj, &a, 1);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), false;
  // The second call may report a shorter length than the first, so the vector is cut to what was
  // really written.
  out->resize(a.ulValueLen);
  return true;
}

// Copies v into pool memory as an item. With positive set, a value whose top bit is set gets a
// zero byte in front, so that it still reads as a positive integer: 128 bytes starting with 0x80
// become 129 bytes. The one spare byte in the allocation pays for this, and it also keeps the
// request above zero when v is empty.
bool CopyTo(ArenaPool* pool, SecDatum* item, const std::vector<uint8_t>& v, bool positive) {
  bool lead = positive && !v.empty() && (v[0] & 0x80);
  if (!SDATUM_Alloc(pool, item, uint32_t(v.size() + 1))) return false;
  item->len = 0;
  if (lead) item->data[item->len++] = 0;
  if (!v.empty()) std::memcpy(item->data + item->len, v.data(), v.size());
  item->len += uint32_t(v.size());
  return true;
}

// Both texts are exactly 20 characters. P11W_CheckKeyPair passes and compares the literal length
// 20, so a change of wording must keep that length or change those numbers too.
const char kEncryptText[] = "token pair check: E.";
const char kSignText[] = "token pair check: S.";

}  // namespace

SecSymKey* P11W_AddRefSymKey(SecSymKey* key) {
  key->refCount++;
  return key;
}

// Puts a key structure around an object handle that already exists on the slot. owner says whether
// the handle belongs to this structure: it is 0 for token objects and the slot's cached wrapping
// key, and 1 for a key just unwrapped. The callers here pass origin 1 for the cached key, 2 for a
// key found on the token and 3 for an unwrapped one.
SecSymKey* P11W_WrapHandleAsSymKey(SecSlot* slot, int origin, CK_MECHANISM_TYPE m, CK_OBJECT_HANDLE obj, int owner,
                                   void* wincx) {
  if (!obj) return nullptr;
  SecSymKey* k = P11W_NewSymKey(slot, m, wincx);
  if (!k) return nullptr;
  k->objectID = obj;
  k->owner = owner;
  k->origin = origin;
  return k;
}

// The slot comes back with a reference of its own, which the caller must give up with
// P11W_ReleaseSlot.
SecSlot* P11W_SymKeySlot(SecSymKey* key) { return P11W_AddRefSlot(key->slot); }

// A handle counts as usable only while the token is present, is logged in if it needs that, and
// the slot still has the series number recorded in the key. A differing series means the handle
// belongs to an earlier state of the slot.
int P11W_SymKeyValid(SecSymKey* key) {
  SecSlot* s = key->slot;
  if (!P11W_TokenPresent(s)) return 0;
  if (s->needsLogin && !P11W_IsLoggedIn(s)) return 0;
  return s->series == key->series;
}

// Works out the length in bytes from the cheapest source to the most indirect: the cached length,
// the key's value, the token's CKA_VALUE_LEN, and last the fixed size that goes with the key type.
// A nonzero answer is stored in key->length, so the token is asked once. 0 means the length is
// unknown, and callers such as P11W_MoveSymKey pass that on as it is.
uint32_t P11W_SymKeyLength(SecSymKey* key) {
  if (key->length) return key->length;
  if (key->value.data || P11W_ExtractSymKeyValue(key) == 0) return key->length = key->value.len;
  CK_ULONG len = 0;
  CK_ATTRIBUTE a = {CKA_VALUE_LEN, &len, sizeof len};
  if (F(key->slot)->C_GetAttributeValue(key->slot->defaultSession, key->objectID, &a, 1) == CKR_OK && len)
    return key->length = uint32_t(len);
  // Fixed-length key types such as DES need not carry CKA_VALUE_LEN, so their length comes from
  // the type. A type of variable length ends in the default case with 0.
  CK_KEY_TYPE kt = 0;
  CK_ATTRIBUTE t = {CKA_KEY_TYPE, &kt, sizeof kt};
  if (F(key->slot)->C_GetAttributeValue(key->slot->defaultSession, key->objectID, &t, 1) != CKR_OK) return 0;
  switch (kt) {
    case CKK_DES: return key->length = 8;
    case CKK_DES2: return key->length = 16;
    case CKK_DES3: return key->length = 24;
    case CKK_SKIPJACK: return key->length = 10;
    case CKK_BATON:
    case CKK_JUNIPER: return key->length = 20;
    default: return 0;
  }
}

// Strength in bits, which can be lower than the stored size. DES keys carry a parity bit in each
// byte, so 8 bytes count as 56 bits, 16 bytes of triple DES as 112 and 24 bytes as 168. Other
// types count 8 bits a byte, apart from CDMF and from RC2 with an effective size in its
// parameters.
int P11W_SymKeyStrength(SecSymKey* key, const SecAlgorithmIdentifier* algid) {
  uint32_t len = P11W_SymKeyLength(key);
  switch (P11W_KeyTypeOfMechanism(key->mechanism, len)) {
    case CKK_RC2:
      if (algid) {
        int tag = SOID_AlgorithmTag(algid);
        CK_MECHANISM_TYPE m = P11W_MechanismOfTag(tag);
        if (m == CKM_RC2_ECB || m == CKM_RC2_CBC) {
          SecDatum* p = P11W_ParamFromAlgId(algid);
          // The RC2 parameter structures begin with the effective key size in bits, which is why
          // one CK_ULONG is copied from the front. memcpy avoids relying on the alignment of
          // p->data.
          if (p && p->len >= sizeof(CK_ULONG)) {
            CK_ULONG bits;
            std::memcpy(&bits, p->data, sizeof bits);
            P11W_FreeParam(p);
            // The smaller number wins: a 16-byte key with 40 effective bits counts as 40, while
            // 1024 effective bits on the same key count as 128.
            return int(std::min<CK_ULONG>(bits, 8 * len));
          }
          P11W_FreeParam(p);
        }
      }
      return int(8 * len);
    case CKK_DES: return 56;
    case CKK_DES2:
    case CKK_DES3: return len == 16 ? 112 : 168;
    case CKK_CDMF: return 40;
    default: return int(8 * len);
  }
}

// Finds a secret key stored on the token, by identifier if one is given. With a null id the search
// uses only the first two template entries, so CKA_ID must stay last. One handle is requested, so
// among several matches the token decides which is returned. Null stands for a failed search as
// well as for no match.
SecSymKey* P11W_FindTokenSymKey(SecSlot* slot, CK_MECHANISM_TYPE m, const SecDatum* id, void* wincx) {
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE tmpl[] = {
      {CKA_CLASS, &cls, sizeof cls}, {CKA_TOKEN, &t, 1}, {CKA_ID, id ? id->data : nullptr, id ? id->len : 0}};
  CK_OBJECT_HANDLE obj = 0;
  CK_ULONG n = 0;
  {
    // A session can have only one search active, so the guard covers the whole init, find and
    // final sequence. C_FindObjectsFinal must run even when nothing was found, or the next search
    // on the default session would be refused.
    SecDefaultSessionGuard busy(slot);
    CK_SESSION_HANDLE h = slot->defaultSession;
    if (F(slot)->C_FindObjectsInit(h, tmpl, id ? 3 : 2) != CKR_OK) return nullptr;
    F(slot)->C_FindObjects(h, &obj, 1, &n);
    F(slot)->C_FindObjectsFinal(h);
  }
  return n ? P11W_WrapHandleAsSymKey(slot, 2, m, obj, 0, wincx) : nullptr;
}

// Hands out a new key structure around the handle cached by P11W_CacheWrapKey. The caller's series
// must equal the slot's current one, so a key remembered from an earlier state of the slot isn't
// used. The structure doesn't own the handle, and the slot's cache stays intact when it is freed.
SecSymKey* P11W_GetCachedWrapKey(SecSlot* slot, int, uint32_t series, void* wincx) {
  if (series != slot->series || !slot->wrapKey) return nullptr;
  if (slot->needsLogin && !P11W_IsLoggedIn(slot)) return nullptr;
  return P11W_WrapHandleAsSymKey(slot, 1, slot->wrapMechanism, slot->wrapKey, 0, wincx);
}

void P11W_CacheWrapKey(SecSlot* slot, int, SecSymKey* key) {
  slot->wrapKey = key->objectID;
  slot->wrapMechanism = key->mechanism;
  // The slot now keeps the handle, so the key structure gives up ownership. Otherwise the cached
  // handle would depend on the lifetime of the key passed in.
  key->owner = 0;
}

// Brings a key to another slot in one of two ways. If its value can be read, the bytes are
// imported directly. If not, and both slots do RSA, a temporary key pair is made on the target,
// the key is wrapped under the public half on its own slot, and it is unwrapped with the private
// half on the target. The result is a new key which the caller frees; the original is untouched.
SecSymKey* P11W_MoveSymKey(SecSlot* target, CK_MECHANISM_TYPE m, CK_ATTRIBUTE_TYPE op, SecSymKey* key) {
  if (key->value.data || P11W_ExtractSymKeyValue(key) == 0)
    return P11W_ImportSymKey(target, m, key->origin, op, &key->value, key->windowContext);
  if (P11W_DoesMechanism(key->slot, CKM_RSA_PKCS) && P11W_DoesMechanism(target, CKM_RSA_PKCS)) {
    // A fresh transport pair on the target: never below 1024 bits, so the
    // key in transit is no weaker than the tokens holding it.
    int bits = 1024;
    SecPublicKey* pub = nullptr;
    SecPrivateKey* priv =
        P11W_GenerateKeyPair(target, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 0, key->windowContext);
    if (!priv) return nullptr;
    // An RSA block is as long as the modulus, so 1024 bits need 1024 / 8 = 128 bytes.
    std::vector<uint8_t> buf(bits / 8);
    SecDatum wrapped = {0, buf.data(), uint32_t(buf.size())};
    SecSymKey* moved = nullptr;
    if (P11W_PubWrapSymKey(CKM_RSA_PKCS, pub, key, &wrapped) == 0)
      moved = P11W_PrivUnwrapSymKey(priv, &wrapped, m, op, int(P11W_SymKeyLength(key)));
    // The pair served this one transfer, so both halves are freed whether or not the wrap and
    // unwrap worked.
    P11W_FreePublicKey(pub);
    P11W_FreePrivateKey(priv);
    return moved;
  }
  SERR_Set(SECERR_NO_MODULE);
  return nullptr;
}

// Null has two meanings here: the key's own slot already does the mechanism, so the key can be
// used where it is, or the move failed. Only a non-null result is a new key for the caller to
// free.
SecSymKey* P11W_SymKeyForMechanism(SecSymKey* key, CK_MECHANISM_TYPE m, CK_ATTRIBUTE_TYPE op) {
  if (P11W_DoesMechanism(key->slot, m)) return nullptr;
  SecSlot* best = P11W_BestSlotForMechanism(m, key->windowContext);
  if (!best) return SERR_Set(SECERR_NO_MODULE), nullptr;
  SecSymKey* moved = P11W_MoveSymKey(best, m, op, key);
  P11W_ReleaseSlot(best);
  return moved;
}

// Wraps by plain encryption: the key's bytes are padded to the cipher's block size and encrypted
// under the wrapping key. key->value must already be filled, so callers check or extract it first.
// out->len is the capacity on entry and the wrapped length on success; on failure it is left
// unchanged.
static int SoftwareWrap(CK_MECHANISM_TYPE m, const SecDatum* param, SecSymKey* wrapping, SecSymKey* key,
                        SecDatum* out) {
  SecDatum* padded = P11W_PadBuffer(&key->value, uint32_t(std::max(0, P11W_BlockSize(m, param))));
  if (!padded) return -1;
  CK_MECHANISM mech = {m, param ? param->data : nullptr, param ? param->len : 0};
  CK_RV rv;
  CK_ULONG n = out->len;
  {
    // Init and encrypt are two halves of one operation on the shared default session, so no other
    // use of that session may fall between them.
    SecDefaultSessionGuard busy(wrapping->slot);
    CK_SESSION_HANDLE h = wrapping->slot->defaultSession;
    rv = F(wrapping->slot)->C_EncryptInit(h, &mech, wrapping->objectID);
    if (rv == CKR_OK) rv = F(wrapping->slot)->C_Encrypt(h, padded->data, padded->len, out->data, &n);
  }
  P11W_FreeParam(padded);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  out->len = uint32_t(n);
  return 0;
}

// C_WrapKey needs both keys on one token. If they are on different slots, the wrapping key moves
// to the key's slot when that slot does the mechanism; otherwise the key moves to the wrapping
// key's slot. If the move fails, only a key whose value is already in memory can still be wrapped,
// by SoftwareWrap.
int P11W_WrapSymKey(CK_MECHANISM_TYPE m, const SecDatum* param, SecSymKey* wrapping, SecSymKey* key, SecDatum* out) {
  SecSymKey* movedWrapping = nullptr;
  SecSymKey* movedKey = nullptr;
  if (wrapping->slot != key->slot) {
    if (P11W_DoesMechanism(key->slot, m)) movedWrapping = P11W_MoveSymKey(key->slot, m, CKA_WRAP, wrapping);
    else movedKey = P11W_MoveSymKey(wrapping->slot, key->mechanism, CKA_ENCRYPT, key);
    if (!movedWrapping && !movedKey) {
      if (key->value.data) return SoftwareWrap(m, param, wrapping, key, out);
      return SERR_Set(SECERR_NO_MODULE), -1;
    }
  }
  SecSymKey* w = movedWrapping ? movedWrapping : wrapping;
  SecSymKey* k = movedKey ? movedKey : key;
  // Without a parameter from the caller, one is built for the mechanism. own keeps hold of it
  // because only that one may be freed here; a param passed in stays the caller's.
  SecDatum* own = param ? nullptr : P11W_ParamFromIV(m, nullptr);
  const SecDatum* p = param ? param : own;
  CK_MECHANISM mech = {m, p && p->len ? p->data : nullptr, p ? p->len : 0};
  // The length goes into a local, so a failed C_WrapKey can't disturb out->len, which SoftwareWrap
  // still needs as the buffer's capacity.
  CK_ULONG n = out->len;
  CK_RV rv = F(w->slot)->C_WrapKey(w->slot->defaultSession, &mech, w->objectID, k->objectID, out->data, &n);
  int rc = 0;
  if (rv == CKR_OK) {
    // A token that refuses C_WrapKey may still encrypt, so a readable key value gets a second try
    // in software. The token's own error is reported only when the value can't be had.
    out->len = uint32_t(n);
  } else if (k->value.data || P11W_ExtractSymKeyValue(k) == 0) {
    rc = SoftwareWrap(m, p, w, k, out);
  } else {
    P11W_SetMappedError(rv);
    rc = -1;
  }
  P11W_FreeParam(own);
  P11W_FreeSymKey(movedWrapping);
  P11W_FreeSymKey(movedKey);
  return rc;
}

int P11W_PubWrapSymKey(CK_MECHANISM_TYPE m, SecPublicKey* pub, SecSymKey* key, SecDatum* out) {
  // The public key is imported into the slot of the key being wrapped, because C_WrapKey takes
  // both handles from the same token.
  CK_OBJECT_HANDLE obj = P11W_ImportPublicKey(key->slot, pub, 0);
  if (!obj) return -1;
  CK_MECHANISM mech = {m, nullptr, 0};
  CK_ULONG n = out->len;
  CK_RV rv = F(key->slot)->C_WrapKey(key->slot->defaultSession, &mech, obj, key->objectID, out->data, &n);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  out->len = uint32_t(n);
  return 0;
}

// The shared core of both unwrap calls. The token is first asked to unwrap, which keeps the key's
// bytes inside it. If it refuses, the data is decrypted into memory and imported as a key, on
// another slot if this one doesn't do the target mechanism. A size of 0 means that the caller
// doesn't know the key's length.
static SecSymKey* Unwrap(SecSlot* slot, CK_OBJECT_HANDLE wrappingObj, void* wincx, CK_MECHANISM_TYPE m,
                         const SecDatum* param, const SecDatum* wrapped, CK_MECHANISM_TYPE target, CK_ATTRIBUTE_TYPE op,
                         int size) {
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE kt = P11W_KeyTypeOfMechanism(target, uint32_t(size));
  CK_BBOOL t = CK_TRUE;
  CK_ULONG len = CK_ULONG(size);
  // CKA_VALUE_LEN must stay the last entry: with size 0 the call passes a count of 3, which leaves
  // it out. op is the one use the new key is allowed, such as CKA_WRAP.
  CK_ATTRIBUTE tmpl[] = {
      {CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {op, &t, 1}, {CKA_VALUE_LEN, &len, sizeof len}};
  // mech points into this parameter and is used again by the decrypting fallback, so own is freed
  // only at the very end.
  SecDatum* own = param ? nullptr : P11W_ParamFromIV(m, nullptr);
  const SecDatum* p = param ? param : own;
  CK_MECHANISM mech = {m, p && p->len ? p->data : nullptr, p ? p->len : 0};
  CK_OBJECT_HANDLE obj = 0;
  CK_RV rv = F(slot)->C_UnwrapKey(slot->defaultSession, &mech, wrappingObj, wrapped->data, wrapped->len, tmpl,
                                  size ? 4 : 3, &obj);
  SecSymKey* k = nullptr;
  if (rv == CKR_OK) {
    k = P11W_WrapHandleAsSymKey(slot, 3, target, obj, 1, wincx);
    // With size 0 the length stays unset, and P11W_SymKeyLength works it out when first asked.
    if (k) k->length = uint32_t(size);
  } else {
    // Software unwrap: decrypt, then import the bytes.
    std::vector<uint8_t> plain(wrapped->len + 16);
    CK_ULONG n = plain.size();
    {
      SecDefaultSessionGuard busy(slot);
      rv = F(slot)->C_DecryptInit(slot->defaultSession, &mech, wrappingObj);
      if (rv == CKR_OK) rv = F(slot)->C_Decrypt(slot->defaultSession, wrapped->data, wrapped->len, plain.data(), &n);
    }
    if (rv == CKR_OK) {
      // The caller's size wins over the decrypted length, since the plaintext may still carry
      // padding.
      uint32_t keyLen = size ? uint32_t(size) : uint32_t(n);
      // A 5-byte RC2 key padded to a full 8-byte block ends in 03 03 03. With no size given, that
      // pattern in bytes 5 to 7 is taken as padding and the key is cut to 5 bytes.
      if (!size && (target == CKM_RC2_ECB || target == CKM_RC2_CBC) && n >= 8 && plain[5] == 3 && plain[6] == 3 &&
          plain[7] == 3)
        keyLen = 5;
      // Only n bytes were really decrypted. If size is 24 but n is 16, the key gets 16 bytes and
      // not unwritten buffer.
      keyLen = std::min<uint32_t>(keyLen, uint32_t(n));
      SecDatum v = {0, plain.data(), keyLen};
      // Both branches yield a counted reference, so the release after the import is right
      // whichever slot was chosen.
      SecSlot* dest =
          P11W_DoesMechanism(slot, target) ? P11W_AddRefSlot(slot) : P11W_BestSlotForMechanism(target, wincx);
      if (dest) {
        k = P11W_ImportSymKey(dest, target, 3, op, &v, wincx);
        P11W_ReleaseSlot(dest);
      }
    } else {
      P11W_SetMappedError(rv);
    }
    // The buffer held the key in clear. The wipe has to follow the import, because v points into
    // this buffer, and it runs on failure too.
    SMEM_Wipe(plain.data(), plain.size());
  }
  P11W_FreeParam(own);
  return k;
}

SecSymKey* P11W_UnwrapSymKey(SecSymKey* wrapping, CK_MECHANISM_TYPE m, const SecDatum* param, const SecDatum* wrapped,
                             CK_MECHANISM_TYPE target, CK_ATTRIBUTE_TYPE op, int size) {
  return Unwrap(wrapping->slot, wrapping->objectID, wrapping->windowContext, m, param, wrapped, target, op, size);
}

SecSymKey* P11W_PrivUnwrapSymKey(SecPrivateKey* priv, const SecDatum* wrapped, CK_MECHANISM_TYPE target,
                                 CK_ATTRIBUTE_TYPE op, int size) {
  // The private key's password policy is applied before the key is used, so this call must stay
  // ahead of Unwrap.
  P11W_CheckPasswordPolicy(priv->slot, priv->windowContext);
  return Unwrap(priv->slot, priv->objectID, priv->windowContext, CKM_RSA_PKCS, nullptr, wrapped, target, op, size);
}

// ---- public and private keys ----
SecPublicKey* P11W_PublicKeyFromObject(SecSlot* slot, int keyType, CK_OBJECT_HANDLE obj) {
  if (keyType == 0) {
    std::vector<uint8_t> kt;
    if (!ReadBytes(slot, obj, CKA_KEY_TYPE, &kt) || kt.size() != sizeof(CK_KEY_TYPE)) return nullptr;
    CK_KEY_TYPE t;
    std::memcpy(&t, kt.data(), sizeof t);
    keyType = t == CKK_RSA ? SKEY_RSA_KEY : t == CKK_DSA ? SKEY_DSA_KEY : 0;
    if (!keyType) return SERR_Set(SECERR_BAD_KEY), nullptr;
  }
  CK_OBJECT_CLASS cls = 0;
  // CKK_RSA is 0, so a zero start value would let a type that was never read pass for RSA. The
  // value -1 matches neither type.
  CK_KEY_TYPE kt = CK_KEY_TYPE(-1);
  CK_ATTRIBUTE tmpl[6] = {{CKA_CLASS, nullptr, 0}, {CKA_KEY_TYPE, nullptr, 0}};
  CK_ULONG n;
  if (keyType == SKEY_RSA_KEY) {
    tmpl[2].type = CKA_MODULUS, tmpl[3].type = CKA_PUBLIC_EXPONENT, n = 4;
  } else {
    tmpl[2].type = CKA_PRIME, tmpl[3].type = CKA_SUBPRIME, tmpl[4].type = CKA_BASE, tmpl[5].type = CKA_VALUE, n = 6;
  }
  // With a null pool each value is a block of its own that belongs to this function. They are
  // freed in one loop after the values have been copied.
  CK_RV rv = P11W_ReadAttributes(nullptr, slot, obj, tmpl, n);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), nullptr;
  if (tmpl[0].ulValueLen == sizeof cls) std::memcpy(&cls, tmpl[0].pValue, sizeof cls);
  if (tmpl[1].ulValueLen == sizeof kt) std::memcpy(&kt, tmpl[1].pValue, sizeof kt);
  rv =
      cls == CKO_PUBLIC_KEY && kt == (keyType == SKEY_RSA_KEY ? CKK_RSA : CKK_DSA) ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
  ArenaPool* pool = rv == CKR_OK ? SPOOL_New(SPOOL_CHUNK) : nullptr;
  auto* k = pool ? static_cast<SecPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecPublicKey))) : nullptr;
  // The destinations follow the template from index 2 on, so entry i goes to dest[i - 2]. The
  // order here must match the order of the attribute types above.
  SecDatum* dest[4];
  if (keyType == SKEY_RSA_KEY && k) {
    dest[0] = &k->u.rsa.modulus, dest[1] = &k->u.rsa.publicExponent;
  } else if (k) {
    dest[0] = &k->u.dsa.params.prime, dest[1] = &k->u.dsa.params.subPrime, dest[2] = &k->u.dsa.params.base;
    dest[3] = &k->u.dsa.publicValue;
  }
  bool ok = k != nullptr;
  for (CK_ULONG i = 2; i < n; i++) {
    auto* b = static_cast<uint8_t*>(tmpl[i].pValue);
    // Tokens give big integers as unsigned bytes, so CopyTo is asked to add the leading zero where
    // the top bit is set.
    if (ok) ok = CopyTo(pool, dest[i - 2], std::vector<uint8_t>(b, b + tmpl[i].ulValueLen), true);
  }
  for (CK_ULONG i = 0; i < n; i++) SMEM_Free(tmpl[i].pValue);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), nullptr;
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  k->pool = pool;
  k->keyType = keyType;
  // The slot reference is taken only once nothing can fail any more, so the error path above needs
  // to free no more than the pool.
  k->slot = P11W_AddRefSlot(slot);
  k->objectID = obj;
  return k;
}

// The structure itself lies in its pool, so the slot must be released before the pool goes. The
// object on the token isn't deleted.
void P11W_FreePublicKey(SecPublicKey* key) {
  if (!key) return;
  if (key->slot) P11W_ReleaseSlot(key->slot);
  SPOOL_Free(key->pool);
}

// Returns the first RSA public key the token reports, without looking at its identifier or label.
// 0 stands for no such key and for a failed search.
CK_OBJECT_HANDLE P11W_FindRsaPublicKey(SecSlot* slot) {
  CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
  CK_KEY_TYPE kt = CKK_RSA;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}};
  SecDefaultSessionGuard busy(slot);
  if (F(slot)->C_FindObjectsInit(slot->defaultSession, tmpl, 2) != CKR_OK) return 0;
  CK_OBJECT_HANDLE obj = 0;
  CK_ULONG n = 0;
  F(slot)->C_FindObjects(slot->defaultSession, &obj, 1, &n);
  F(slot)->C_FindObjectsFinal(slot->defaultSession);
  return n ? obj : 0;
}

// Length of the modulus in bytes, without a leading sign byte: 129 stored bytes starting with 0
// give 128. Returns -1 if the attribute can't be read.
int P11W_ModulusLength(SecPrivateKey* key) {
  std::vector<uint8_t> m;
  if (!ReadBytes(key->slot, key->objectID, CKA_MODULUS, &m)) return -1;
  return int(!m.empty() && m[0] == 0 ? m.size() - 1 : m.size());
}

CK_MECHANISM_TYPE P11W_SignMechanismOfKeyType(int kt) {
  if (kt == SKEY_RSA_KEY) return CKM_RSA_PKCS;
  if (kt == SKEY_DSA_KEY || kt == SKEY_KEA_KEY) return CKM_DSA;
  return CK_MECHANISM_TYPE(-1);
}
CK_MECHANISM_TYPE P11W_EncryptMechanismOfKeyType(int kt) {
  return kt == SKEY_RSA_KEY ? CK_MECHANISM_TYPE(CKM_RSA_PKCS) : CK_MECHANISM_TYPE(-1);
}

// Makes an RSA or DSA key pair; params points to an int with the modulus bits for RSA and to a
// SecPqgItems for DSA. If the slot can't generate, the pair is made on the built-in slot and
// copied over. Otherwise the token generates it, the private key gets its identifier, and the pair
// must pass P11W_CheckKeyPair. *pubOut is set only on success, and the caller then owns both keys.
SecPrivateKey* P11W_GenerateKeyPair(SecSlot* slot, CK_MECHANISM_TYPE m, void* params, SecPublicKey** pubOut,
                                    int permanent, int sensitive, void* wincx) {
  *pubOut = nullptr;
  if (!P11W_DoesMechanism(slot, m)) {
    // Made on the built-in crypto slot and copied over with its public key.
    SecSlot* crypto = P11W_InternalCryptoSlot();
    if (!crypto) return SERR_Set(SECERR_NO_MODULE), nullptr;
    // If the built-in slot itself lacks the mechanism, the call below would repeat itself without
    // end. This test stops it.
    if (crypto == slot) {
      P11W_ReleaseSlot(crypto);
      return SERR_Set(SECERR_LIBRARY_FAILURE), nullptr;
    }
    SecPublicKey* pub = nullptr;
    // The temporary pair is neither permanent nor sensitive. P11W_CopyPrivateKey reads the private
    // values out of it, which a sensitive key would refuse.
    SecPrivateKey* temp = P11W_GenerateKeyPair(crypto, m, params, &pub, 0, 0, wincx);
    P11W_ReleaseSlot(crypto);
    if (!temp) return nullptr;
    SecPrivateKey* copy = P11W_CopyPrivateKey(slot, temp, pub, permanent, sensitive);
    P11W_FreePrivateKey(temp);
    if (!copy) {
      P11W_FreePublicKey(pub);
      return nullptr;
    }
    *pubOut = pub;
    return copy;
  }
  bool rsa = m == CKM_RSA_PKCS_KEY_PAIR_GEN;
  if (!rsa && m != CKM_DSA_KEY_PAIR_GEN) return SERR_Set(SECERR_BAD_KEY), nullptr;
  CK_MECHANISM_INFO mi = {};
  CK_FLAGS f = 0;
  // The flags are asked of the mechanism that will use the key, not of the generating one, since
  // they decide which operations the templates permit. If the token reports none, a fixed set for
  // the key type is used.
  if (F(slot)->C_GetMechanismInfo(slot->slotID, rsa ? CKM_RSA_PKCS : CKM_DSA, &mi) == CKR_OK) f = mi.flags;
  if (!f) f = rsa ? 0x22B00 : 0x2800;
  CK_BBOOL tok = permanent ? 1 : 0, sens = sensitive ? 1 : 0;
  CK_BBOOL derive = (f & CKF_DERIVE) != 0, wrap = (f & CKF_WRAP) != 0, verify = (f & CKF_VERIFY) != 0,
           encrypt = (f & CKF_ENCRYPT) != 0, unwrap = (f & CKF_UNWRAP) != 0, sign = (f & CKF_SIGN) != 0,
           decrypt = (f & CKF_DECRYPT) != 0;
  // The templates hold pointers to the locals around them, so those variables must stay alive and
  // in place until C_GenerateKeyPair returns.
  std::vector<CK_ATTRIBUTE> pubT, privT;
  CK_ULONG bits = 0;
  // The public exponent as big-endian bytes: 1 * 65536 + 0 * 256 + 1 = 65537.
  uint8_t e[3] = {1, 0, 1};
  if (rsa) {
    bits = CK_ULONG(*static_cast<int*>(params));
    pubT = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3}};
  } else {
    auto* pqg = static_cast<SecPqgItems*>(params);
    pubT = {{CKA_PRIME, pqg->prime.data, pqg->prime.len},
            {CKA_SUBPRIME, pqg->subPrime.data, pqg->subPrime.len},
            {CKA_BASE, pqg->base.data, pqg->base.len}};
  }
  pubT.insert(pubT.end(), {{CKA_TOKEN, &tok, 1},
                           {CKA_DERIVE, &derive, 1},
                           {CKA_WRAP, &wrap, 1},
                           {CKA_VERIFY, &verify, 1},
                           {CKA_ENCRYPT, &encrypt, 1}});
  privT = {{CKA_SENSITIVE, &sens, 1}, {CKA_TOKEN, &tok, 1}, {CKA_PRIVATE, &tok, 1},    {CKA_DERIVE, &derive, 1},
           {CKA_UNWRAP, &unwrap, 1},  {CKA_SIGN, &sign, 1}, {CKA_DECRYPT, &decrypt, 1}};
  // Token objects can be created only in a read-write session, hence the separate one for a
  // permanent pair. Session objects vanish with the session that made them, so a temporary pair
  // goes on the default session.
  CK_SESSION_HANDLE h = permanent ? P11W_GetOpSession(slot) : slot->defaultSession;
  if (!h) return nullptr;
  CK_MECHANISM mech = {m, nullptr, 0};
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  CK_RV rv = F(slot)->C_GenerateKeyPair(h, &mech, pubT.data(), pubT.size(), privT.data(), privT.size(), &pub, &priv);
  if (permanent) P11W_ReleaseOpSession(slot, h);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), nullptr;
  SecPublicKey* pk = P11W_PublicKeyFromObject(slot, rsa ? SKEY_RSA_KEY : SKEY_DSA_KEY, pub);
  if (!pk) {
    // The handles may come back in the wrong order. As P11W_PublicKeyFromObject accepts only a
    // public key, a failure leads to a second try with the two exchanged, and priv is then right
    // for the steps that follow.
    std::swap(pub, priv);
    pk = P11W_PublicKeyFromObject(slot, rsa ? SKEY_RSA_KEY : SKEY_DSA_KEY, pub);
  }
  // A permanent pair is token objects: they go only in a read-write session.
  auto destroyPair = [&] {
    int (*destroy)(SecSlot*, CK_OBJECT_HANDLE) = permanent ? P11W_DestroyObjectOwnSession : P11W_DestroyObject;
    destroy(slot, pub);
    destroy(slot, priv);
  };
  if (!pk) {
    destroyPair();
    return nullptr;
  }
  const SecDatum& idSrc = rsa ? pk->u.rsa.modulus : pk->u.dsa.publicValue;
  // CKA_ID is the 20-byte SHA-1 digest of the modulus or of the DSA public value, so it can be
  // computed again from the public key alone.
  uint8_t id[20];
  SCRY_Sha1Buffer(id, idSrc.data, idSrc.len);
  CK_ATTRIBUTE ida = {CKA_ID, id, 20};
  // A token object changes only in a read-write session; without its
  // identifier the key would never be found for its certificate.
  CK_SESSION_HANDLE idSession = permanent ? P11W_GetOpSession(slot) : slot->defaultSession;
  CK_RV idRv = idSession ? F(slot)->C_SetAttributeValue(idSession, priv, &ida, 1) : CKR_SESSION_HANDLE_INVALID;
  if (permanent && idSession) P11W_ReleaseOpSession(slot, idSession);
  if (idRv != CKR_OK) {
    P11W_FreePublicKey(pk);
    destroyPair();
    return P11W_SetMappedError(idRv), nullptr;
  }
  SecPrivateKey* k = P11W_NewPrivateKey(slot, rsa ? SKEY_RSA_KEY : SKEY_DSA_KEY, !permanent, priv, wincx);
  if (!k || P11W_CheckKeyPair(pk, k, m, wincx) != 0) {
    P11W_FreePublicKey(pk);
    if (k) P11W_FreePrivateKey(k);
    return nullptr;
  }
  *pubOut = pk;
  return k;
}

// Proves that two keys belong together. An RSA key that may decrypt must recover a text encrypted
// with the public key; after that, a signature by the private key must verify with the public one.
// Returns 0 only if each test that applies succeeds.
int P11W_CheckKeyPair(SecPublicKey* pub, SecPrivateKey* priv, CK_MECHANISM_TYPE, void* wincx) {
  SecSlot* slot = priv->slot;
  if (P11W_ReadBoolAttribute(slot, priv->objectID, CKA_DECRYPT) && priv->keyType == SKEY_RSA_KEY) {
    int modLen = P11W_ModulusLength(priv);
    if (modLen <= 0) return -1;
    std::vector<uint8_t> ct(static_cast<size_t>(modLen)), back(static_cast<size_t>(modLen));
    CK_OBJECT_HANDLE obj = P11W_ImportPublicKey(slot, pub, 0);
    if (!obj) return -1;
    CK_MECHANISM mech = {CKM_RSA_PKCS, nullptr, 0};
    CK_ULONG n = ct.size();
    CK_ULONG m = back.size();
    CK_RV rv;
    {
      SecDefaultSessionGuard busy(slot);
      CK_SESSION_HANDLE h = slot->defaultSession;
      rv = F(slot)->C_EncryptInit(h, &mech, obj);
      if (rv == CKR_OK) rv = F(slot)->C_Encrypt(h, (CK_BYTE_PTR)kEncryptText, 20, ct.data(), &n);
    }
    // PKCS #1 padding puts the message at the end of the block. If the last 20 bytes of the output
    // still equal the text, nothing was encrypted. For a 128-byte modulus these are bytes 108 to
    // 127.
    if (rv != CKR_OK || n != ct.size() || std::memcmp(ct.data() + n - 20, kEncryptText, 20) == 0)
      return SERR_Set(SECERR_INVALID_KEY), -1;
    {
      SecDefaultSessionGuard busy(slot);
      CK_SESSION_HANDLE h = slot->defaultSession;
      rv = F(slot)->C_DecryptInit(h, &mech, priv->objectID);
      if (rv == CKR_OK) rv = F(slot)->C_Decrypt(h, ct.data(), n, back.data(), &m);
    }
    // The length is compared as well as the content, because back is as long as the modulus and
    // only the first m bytes were written.
    if (rv != CKR_OK || m != 20 || std::memcmp(back.data(), kEncryptText, 20) != 0) return SERR_Set(SECERR_BAD_KEY), -1;
  }
  int sigLen = P11W_SignatureLength(priv);
  if (sigLen <= 0) return -1;
  std::vector<uint8_t> sig(static_cast<size_t>(sigLen));
  SecDatum s = {0, sig.data(), uint32_t(sigLen)};
  SecDatum d = {0, (uint8_t*)kSignText, 20};
  if (P11W_Sign(priv, &s, &d) != 0) return -1;
  return P11W_Verify(pub, &s, &d, wincx);
}

// Raw RSA with the private key: no padding is checked or removed, so the output includes whatever
// padding the block holds. It runs in a session of its own and not on the guarded default session.
// *outLen is written only on success.
int P11W_PrivateDecryptRaw(SecPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t capacity, const uint8_t* in,
                           uint32_t len) {
  P11W_CheckPasswordPolicy(key->slot, key->windowContext);
  CK_MECHANISM mech = {CKM_RSA_X_509, nullptr, 0};
  CK_SESSION_HANDLE h = P11W_GetOpSession(key->slot);
  if (!h) return -1;
  CK_RV rv = F(key->slot)->C_DecryptInit(h, &mech, key->objectID);
  CK_ULONG n = capacity;
  if (rv == CKR_OK) rv = F(key->slot)->C_Decrypt(h, const_cast<uint8_t*>(in), len, out, &n);
  P11W_ReleaseOpSession(key->slot, h);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  *outLen = uint32_t(n);
  return 0;
}

// Raw RSA with the public key on the best slot that does it. len is also given as the room in out,
// and a raw RSA result is as long as the modulus, so in and out should both be of modulus length.
int P11W_PublicEncryptRaw(SecPublicKey* key, uint8_t* out, const uint8_t* in, uint32_t len, void* wincx) {
  SecSlot* slot = P11W_BestSlotForMechanism(CKM_RSA_X_509, wincx);
  if (!slot) return -1;
  CK_OBJECT_HANDLE obj = P11W_ImportPublicKey(slot, key, 0);
  CK_MECHANISM mech = {CKM_RSA_X_509, nullptr, 0};
  // This start value is the error reported when the import gives no handle and the encryption is
  // skipped.
  CK_RV rv = CKR_KEY_HANDLE_INVALID;
  CK_ULONG n = len;
  if (obj) {
    SecDefaultSessionGuard busy(slot);
    rv = F(slot)->C_EncryptInit(slot->defaultSession, &mech, obj);
    if (rv == CKR_OK) rv = F(slot)->C_Encrypt(slot->defaultSession, const_cast<uint8_t*>(in), len, out, &n);
  }
  P11W_ReleaseSlot(slot);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

int P11W_ReadAttribute(SecSlot* slot, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type, ArenaPool* pool, SecDatum* out) {
  std::vector<uint8_t> v;
  if (!ReadBytes(slot, obj, type, &v)) return -1;
  // An empty attribute still gets one byte of memory, so out->data is a real pointer while
  // out->len is 0.
  if (!SDATUM_Alloc(pool, out, uint32_t(v.size() ? v.size() : 1))) return -1;
  if (!v.empty()) std::memcpy(out->data, v.data(), v.size());
  out->len = uint32_t(v.size());
  return 0;
}

// Reads several attributes, first their lengths and then their values. The pValue and ulValueLen
// fields passed in are overwritten, so they must not hold memory that is still needed. With a pool
// the values live there; without one each is a separate block that the caller frees with
// SMEM_Free. After a failure the pValue fields are null.
CK_RV P11W_ReadAttributes(ArenaPool* pool, SecSlot* slot, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE* tmpl, CK_ULONG count) {
  for (CK_ULONG i = 0; i < count; i++) tmpl[i].pValue = nullptr, tmpl[i].ulValueLen = 0;
  CK_RV rv = F(slot)->C_GetAttributeValue(slot->defaultSession, obj, tmpl, count);
  if (rv != CKR_OK) return rv;
  // The mark is taken before the first allocation, so a rewind drops just what this call added to
  // the pool.
  void* mark = pool ? SPOOL_Checkpoint(pool) : nullptr;
  // Nothing of a failed read may stay behind; values may be key material.
  auto undo = [&] {
    for (CK_ULONG i = 0; i < count; i++) {
      if (tmpl[i].pValue && tmpl[i].ulValueLen != CK_ULONG(-1)) SMEM_Wipe(tmpl[i].pValue, tmpl[i].ulValueLen);
      if (!pool) SMEM_Free(tmpl[i].pValue);
      tmpl[i].pValue = nullptr;
    }
    if (pool) SPOOL_Rewind(pool, mark);
  };
  for (CK_ULONG i = 0; i < count; i++) {
    if (tmpl[i].ulValueLen == CK_ULONG(-1)) return undo(), CKR_ATTRIBUTE_TYPE_INVALID;
    // Empty values get one byte, so a null pointer from the allocator means only that memory ran
    // out.
    size_t n = tmpl[i].ulValueLen ? tmpl[i].ulValueLen : 1;
    tmpl[i].pValue = pool ? SPOOL_Alloc(pool, n) : SMEM_Alloc(n);
    if (!tmpl[i].pValue) return undo(), CKR_HOST_MEMORY;
  }
  rv = F(slot)->C_GetAttributeValue(slot->defaultSession, obj, tmpl, count);
  if (rv != CKR_OK) undo();
  return rv;
}

// A missing or unreadable attribute gives 0, the same as one that is false.
int P11W_ReadBoolAttribute(SecSlot* slot, CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type) {
  CK_BBOOL b = 0;
  CK_ATTRIBUTE a = {type, &b, 1};
  return F(slot)->C_GetAttributeValue(slot->defaultSession, obj, &a, 1) == CKR_OK ? b : 0;
}

// Works on the default session and sets no error. For token objects P11W_DestroyObjectOwnSession
// is the counterpart.
int P11W_DestroyObject(SecSlot* slot, CK_OBJECT_HANDLE obj) {
  return F(slot)->C_DestroyObject(slot->defaultSession, obj) == CKR_OK ? 0 : -1;
}

// ---- slot lists, modules ----
SecSlotListElement* P11W_SlotListFirst(SecSlotList* list) {
  if (list->head) list->head->refCount++;
  return list->head;
}

static void DropElement(SecSlotListElement* e) {
  if (--e->refCount == 0) {
    P11W_ReleaseSlot(e->slot);
    SMEM_Free(e);
  }
}

SecSlotListElement* P11W_SlotListNext(SecSlotList* list, SecSlotListElement* e, int restart) {
  // An element unlinked meanwhile has no neighbours in the list any more.
  bool unlinked = e->prev == nullptr && list->head != e;
  SecSlotListElement* next = unlinked ? (restart && list->head != e ? list->head : nullptr) : e->next;
  // The next element gains its reference before the current one is dropped, since dropping the
  // last reference frees the element.
  if (next) next->refCount++;
  DropElement(e);
  return next;
}

int P11W_AnySlotDoesMechanism(CK_MECHANISM_TYPE m) {
  // The lock is held for the whole walk, so the module list can't change under the loop. The guard
  // lets go on either return.
  SecLockGuard g(*P11W_ModuleListLock());
  for (SecModuleListElement* e = P11W_ModuleList(); e; e = e->next)
    for (int i = 0; i < e->module->slotCount; i++)
      if (P11W_TokenPresent(e->module->slots[i]) && P11W_DoesMechanism(e->module->slots[i], m)) return 1;
  return 0;
}

CK_MECHANISM_TYPE P11W_BestCipherOfSlot(SecSlot* slot) {
  // Table order is preference order: the first mechanism the slot supports is returned, so moving
  // an entry changes the choice. The result is -1 if none matches.
  static const CK_MECHANISM_TYPE order[11] = {0x132, 0x321, 0x121, 0x400, 0x341, 0x311,
                                              0x301, 0x331, 0x101, 0x141, 0x1008};
  for (CK_MECHANISM_TYPE m : order)
    if (P11W_DoesMechanism(slot, m)) return m;
  return CK_MECHANISM_TYPE(-1);
}

CK_ULONG P11W_MaxKeySize(SecSlot* slot, CK_MECHANISM_TYPE m) {
  CK_MECHANISM_INFO mi;
  if (F(slot)->C_GetMechanismInfo(slot->slotID, m, &mi) != CKR_OK) return 0;
  // Equal limits mean a fixed key size, reported as 0 just like a failed query. Limits of 16 and
  // 32 give 32, while 8 and 8 give 0.
  return mi.ulMaxKeySize != mi.ulMinKeySize ? mi.ulMaxKeySize : 0;
}

SecSlot* P11W_FindSlotBySerial(const char serial[16]) {
  SecLockGuard g(*P11W_ModuleListLock());
  for (SecModuleListElement* e = P11W_ModuleList(); e; e = e->next)
    for (int i = 0; i < e->module->slotCount; i++) {
      SecSlot* s = e->module->slots[i];
      // PKCS #11 serial numbers are 16 characters padded with blanks and have no terminator, hence
      // memcmp over the full 16. The slot's reference is taken while the module list is still
      // locked.
      if (P11W_TokenPresent(s) && std::memcmp(s->serial, serial, 16) == 0) return P11W_AddRefSlot(s);
    }
  SERR_Set(SECERR_NO_TOKEN);
  return nullptr;
}

// Calls fn for each slot that passes the login rules. Without login, internal slots are left out,
// and a slot that isn't friendly must first pass P11W_EnsureLogin. Slots that fail are skipped
// without an error, so 0 can also mean that fn was not called at all.
int P11W_ForEachSlot(int login, SecSlotVisitor fn, void* arg, void* wincx) {
  SecSlotList* list = P11W_SlotsForMechanism(CK_MECHANISM_TYPE(-1), 0, login);
  if (!list) return -1;
  for (SecSlotListElement* e = list->head; e; e = e->next) {
    SecSlot* s = e->slot;
    if (!login) {
      if (s->internal) continue;
      if (!P11W_IsFriendly(s) && P11W_EnsureLogin(s, login, wincx) != 0) continue;
    } else if (P11W_EnsureLogin(s, login, wincx) != 0) {
      continue;
    }
    fn(s, arg);
  }
  // This gives up the list's hold on its slots, so a visitor that wants to keep one needs a
  // reference of its own.
  P11W_FreeSlotList(list);
  return 0;
}

SecModule* P11W_FindModuleByID(uint32_t id) {
  SecLockGuard g(*P11W_ModuleListLock());
  for (SecModuleListElement* e = P11W_ModuleList(); e; e = e->next)
    if (e->module->moduleID == id) return P11W_AddRefModule(e->module);
  return nullptr;
}

SecSlot* P11W_FindSlotByIDs(uint32_t moduleID, CK_SLOT_ID slotID) {
  SecModule* m = P11W_FindModuleByID(moduleID);
  if (!m) return nullptr;
  SecSlot* found = nullptr;
  for (int i = 0; i < m->slotCount && !found; i++)
    if (m->slots[i]->slotID == slotID) found = P11W_AddRefSlot(m->slots[i]);
  P11W_ReleaseModule(m);
  return found;
}

SecSlot* P11W_FindSlotInModule(SecModule* m, const char* name) {
  for (int i = 0; i < m->slotCount; i++) {
    SecSlot* s = m->slots[i];
    // A slot answers to its token's name while a token is in it, and to its own name only when
    // empty. The same slot can therefore stop matching a name when a token is inserted.
    const char* n = P11W_TokenPresent(s) ? s->tokenName : s->slotName;
    if (std::strcmp(n, name) == 0) return P11W_AddRefSlot(s);
  }
  return nullptr;
}

int P11W_ModuleGetInfo(SecModule* m, CK_INFO* info) {
  if (!m->functionList) return SERR_Set(SECERR_NO_MODULE), -1;
  CK_RV rv = m->functionList->C_GetInfo(info);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

int P11W_AnyModuleHasCipherFlag(uint32_t flags) {
  SecLockGuard g(*P11W_ModuleListLock());
  for (SecModuleListElement* e = P11W_ModuleList(); e; e = e->next)
    if (e->module->cipherFlags & flags) return 1;
  return 0;
}

uint32_t P11W_PublicCipherFlags(uint32_t flags) { return flags; }

// ---- password-based keys, copies, derivation from key pairs ----
SecAlgorithmIdentifier* P11W_NewPBEAlgId(int tag, uint32_t iterations, const SecDatum* salt) {
  return SPBE_NewAlgorithmId(tag, salt, iterations);
}

// Derives a symmetric key from a password. The algorithm's parameter is a CK_PBE_PARAMS structure,
// whose password fields are filled in here before the token generates the key. faulty3Des matters
// for a single mechanism, which it replaces by another.
SecSymKey* P11W_PBEKeyGen(SecSlot* slot, const SecAlgorithmIdentifier* algid, const SecDatum* password, int faulty3Des,
                          void* wincx) {
  SecDatum* param = P11W_ParamFromAlgId(algid);
  if (!param || param->len < sizeof(CK_PBE_PARAMS)) {
    P11W_FreeParam(param);
    return SERR_Set(SECERR_BAD_DATA), nullptr;
  }
  CK_MECHANISM_TYPE m = P11W_MechanismOfTag(SOID_AlgorithmTag(algid));
  if (m == 0x80000003 && faulty3Des) m = 0x80000008;
  auto* pp = reinterpret_cast<CK_PBE_PARAMS*>(param->data);
  // The token reads the password through a pointer in the parameter, so this copy must live until
  // P11W_GenerateSymKey returns. It is wiped straight after.
  std::vector<uint8_t> pw(password->data, password->data + password->len);
  pp->pPassword = pw.data();
  pp->usPasswordLen = pw.size();
  SecSymKey* k = P11W_GenerateSymKey(slot, m, param, 0, wincx);
  // The IV buffer is a separate allocation reached only through the parameter, so it must be freed
  // before P11W_FreeParam.
  if (pp->pInitVector) SMEM_Free(pp->pInitVector);
  pp->pInitVector = nullptr;
  if (!pw.empty()) SMEM_Wipe(pw.data(), pw.size());
  P11W_FreeParam(param);
  return k;
}

CK_OBJECT_HANDLE P11W_ImportPublicKeyTemp(SecSlot* slot, SecPublicKey* key) {
  return P11W_ImportPublicKey(slot, key, 0);
}

// Copies a private key by reading its components and creating a new object on the target. This
// works only if the source token reveals them, so callers here make the source key non-sensitive.
// If pub is given, it is imported into the target as well and loses its tie to the old slot.
SecPrivateKey* P11W_CopyPrivateKey(SecSlot* target, SecPrivateKey* key, SecPublicKey* pub, int permanent,
                                   int sensitive) {
  static const CK_ATTRIBUTE_TYPE kRsa[] = {CKA_MODULUS, CKA_PRIVATE_EXPONENT, CKA_PUBLIC_EXPONENT, CKA_PRIME_1,
                                           CKA_PRIME_2, CKA_EXPONENT_1,       CKA_EXPONENT_2,      CKA_COEFFICIENT};
  static const CK_ATTRIBUTE_TYPE kDsa[] = {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE};
  const CK_ATTRIBUTE_TYPE* types;
  size_t count;
  CK_KEY_TYPE kt;
  if (key->keyType == SKEY_RSA_KEY) types = kRsa, count = 8, kt = CKK_RSA;
  else if (key->keyType == SKEY_DSA_KEY) types = kDsa, count = 4, kt = CKK_DSA;
  else return SERR_Set(SECERR_LIBRARY_FAILURE), nullptr;
  std::vector<std::vector<uint8_t>> values(count);
  std::vector<uint8_t> id;
  for (size_t i = 0; i < count; i++) {
    if (!ReadBytes(key->slot, key->objectID, types[i], &values[i])) return nullptr;
    auto& v = values[i];
    size_t z = 0;
    while (z + 1 < v.size() && v[z] == 0) z++;
    v.erase(v.begin(), v.begin() + long(z));
  }
  // The result isn't checked: a source key without an identifier is still copied, with an empty
  // CKA_ID.
  ReadBytes(key->slot, key->objectID, CKA_ID, &id);
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_BBOOL tok = permanent ? 1 : 0, sens = sensitive ? 1 : 0, t = 1;
  std::vector<CK_ATTRIBUTE> tmpl = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {CKA_TOKEN, &tok, 1},
                                    {CKA_PRIVATE, &tok, 1},        {CKA_SENSITIVE, &sens, 1},      {CKA_SIGN, &t, 1},
                                    {CKA_ID, id.data(), id.size()}};
  if (kt == CKK_RSA) tmpl.push_back({CKA_DECRYPT, &t, 1});
  std::vector<uint8_t> dbKey;
  for (size_t i = 0; i < count; i++) tmpl.push_back({types[i], values[i].data(), values[i].size()});
  if (kt == CKK_DSA && pub) {
    // The built-in token files DSA keys under their public value.
    dbKey.assign(pub->u.dsa.publicValue.data, pub->u.dsa.publicValue.data + pub->u.dsa.publicValue.len);
    tmpl.push_back({0xD5A0DB00, dbKey.data(), dbKey.size()});
  }
  // A session copy must outlive this call, so it goes on the default
  // session; only a token copy may use a session of its own.
  CK_SESSION_HANDLE h = permanent ? P11W_GetOpSession(target) : target->defaultSession;
  if (!h) return nullptr;
  CK_OBJECT_HANDLE obj = 0;
  CK_RV rv = F(target)->C_CreateObject(h, tmpl.data(), tmpl.size(), &obj);
  if (permanent) P11W_ReleaseOpSession(target, h);
  for (auto& v : values)
    if (!v.empty()) SMEM_Wipe(v.data(), v.size());
  if (rv != CKR_OK) return P11W_SetMappedError(rv), nullptr;
  if (pub) {
    // The stored handle is valid only on the old slot, so slot and handle are cleared before pub
    // is imported into the target.
    if (pub->slot) P11W_ReleaseSlot(pub->slot);
    pub->slot = nullptr;
    pub->objectID = 0;
    if (P11W_ImportPublicKey(target, pub, 1)) {
      // After a successful import the new binding is dropped too, so pub goes back to the caller
      // as a plain key tied to no slot.
      P11W_ReleaseSlot(pub->slot);
      pub->slot = nullptr;
      pub->objectID = 0;
    }
  }
  return P11W_NewPrivateKey(target, key->keyType, !permanent, obj, key->windowContext);
}

// An upper bound for the wrapped size, used to size the buffer when exporting. A 256-byte modulus
// gives 2560. An RSA private key holds about four and a half times the modulus length (modulus,
// private exponent and five half-length values), so encoding and padding fit as well.
int P11W_WrappedKeyLength(SecPrivateKey* key) {
  std::vector<uint8_t> v;
  if (!ReadBytes(key->slot, key->objectID, key->keyType == SKEY_RSA_KEY ? CKA_MODULUS : CKA_PRIME, &v)) return -1;
  return int(10 * v.size());
}

SecSymKey* P11W_DeriveFromKeyPair(SecPrivateKey* priv, SecPublicKey* peer, int, const SecDatum*, const SecDatum*,
                                  CK_MECHANISM_TYPE, CK_MECHANISM_TYPE, CK_ATTRIBUTE_TYPE, int, void*) {
  (void)peer;
  // Neither token here does KEA or DH derivation; RSA keys never derive.
  if (priv->keyType == SKEY_RSA_KEY || priv->keyType == 0) return SERR_Set(SECERR_BAD_KEY), nullptr;
  return SERR_Set(SECERR_NO_MODULE), nullptr;
}

// ---- private keys arriving in PKCS #8 form ----
namespace {
// The reverse of the sign byte added by CopyTo: leading zeros go, but at least one byte stays. An
// empty item gives an empty vector.
std::vector<uint8_t> Stripped(const SecDatum& d) {
  size_t z = 0;
  while (z + 1 < d.len && d.data[z] == 0) z++;
  return std::vector<uint8_t>(d.data + z, d.data + d.len);
}
}  // namespace

// Stores a decoded RSA or DSA private key as a permanent token object. For DSA publicValue is
// required, because the identifier is computed from it; for RSA it may be null. No handle is
// returned, so the key is found again by its identifier or label.
int P11W_ImportPrivateKey(SecSlot* slot, const SecPrivateKeyInfo* info, const char* nickname,
                          const SecDatum* publicValue) {
  int tag = SOID_AlgorithmTag(&info->algorithm);
  if (tag != SOID_PKCS1_RSA_ENCRYPTION && !(tag == SOID_ANSIX9_DSA_SIGNATURE && publicValue)) return -1;
  SecLowPrivateKey* low = SKEY_LowFromPrivateKeyInfo(info);
  if (!low) return -1;
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_KEY_TYPE kt = low->keyType == SLOWKEY_RSA ? CKK_RSA : CKK_DSA;
  CK_BBOOL t = CK_TRUE;
  std::vector<std::vector<uint8_t>> values;
  std::vector<CK_ATTRIBUTE> tmpl;
  uint8_t id[20];
  std::vector<uint8_t> dbKey;
  if (low->keyType == SLOWKEY_DSA && slot->internal) {
    dbKey = Stripped(*publicValue);
    // Only the internal slot gets this attribute. dbKey is declared at function level because the
    // template keeps a pointer into it.
    tmpl.push_back({0xD5A0DB00, dbKey.data(), dbKey.size()});
  }
  tmpl.insert(tmpl.end(), {{CKA_CLASS, &cls, sizeof cls},
                           {CKA_KEY_TYPE, &kt, sizeof kt},
                           {CKA_TOKEN, &t, 1},
                           {CKA_PRIVATE, &t, 1},
                           {CKA_SIGN, &t, 1},
                           {CKA_SIGN_RECOVER, &t, 1}});
  std::vector<SecDatum> parts;
  // These lists must match the order of parts below, entry by entry. The RSA order differs from
  // the one in P11W_CopyPrivateKey, where the private exponent comes before the public one, so the
  // tables can't be exchanged.
  static const CK_ATTRIBUTE_TYPE kRsa[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                                           CKA_PRIME_2, CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};
  static const CK_ATTRIBUTE_TYPE kDsa[] = {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE};
  const CK_ATTRIBUTE_TYPE* types;
  size_t count;
  if (low->keyType == SLOWKEY_RSA) {
    tmpl.insert(tmpl.end(), {{CKA_SENSITIVE, &t, 1}, {CKA_UNWRAP, &t, 1}, {CKA_DECRYPT, &t, 1}});
    // Without the INTEGER's leading zero, as certificates' keys are found.
    std::vector<uint8_t> modulus = Stripped(low->u.rsa.modulus);
    SCRY_Sha1Buffer(id, modulus.data(), uint32_t(modulus.size()));
    const SecLowRsaPrivate& r = low->u.rsa;
    parts = {r.modulus, r.publicExponent, r.privateExponent, r.prime1,
             r.prime2,  r.exponent1,      r.exponent2,       r.coefficient};
    types = kRsa, count = 8;
  } else {
    // Generated keys and certificates use the public value for the id.
    SCRY_Sha1Buffer(id, publicValue->data, publicValue->len);
    const SecLowDsaPrivate& d = low->u.dsa;
    parts = {d.prime, d.subPrime, d.base, d.privateValue};
    types = kDsa, count = 4;
  }
  tmpl.push_back({CKA_ID, id, 20});
  tmpl.push_back({CKA_LABEL, const_cast<char*>(nickname ? nickname : ""), nickname ? std::strlen(nickname) : 0});
  for (size_t i = 0; i < count; i++) values.push_back(Stripped(parts[i]));
  for (size_t i = 0; i < count; i++) tmpl.push_back({types[i], values[i].data(), values[i].size()});
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  CK_OBJECT_HANDLE obj = 0;
  CK_RV rv = h ? F(slot)->C_CreateObject(h, tmpl.data(), tmpl.size(), &obj) : CKR_SESSION_COUNT;
  if (h) P11W_ReleaseOpSession(slot, h);
  // The stripped copies include the private components, so they are wiped once the token has taken
  // them, whether or not the object was created.
  for (auto& v : values)
    if (!v.empty()) SMEM_Wipe(v.data(), v.size());
  SMEM_Wipe(id, sizeof id);
  SKEY_DestroyLowPrivateKey(low);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// Unwraps a private key onto the slot, moving the wrapping key there first if needed. If that
// fails, the key is unwrapped on the built-in slot and then copied over. publicValue must not be
// null, since the identifier is always computed from it; param and nickname may be.
SecPrivateKey* P11W_UnwrapPrivateKey(SecSlot* slot, SecSymKey* wrapping, CK_MECHANISM_TYPE m, const SecDatum* param,
                                     const SecDatum* wrapped, const char* nickname, const SecDatum* publicValue,
                                     int permanent, int sensitive, void* wincx) {
  SecSymKey* moved = wrapping->slot == slot ? nullptr : P11W_MoveSymKey(slot, m, CKA_WRAP, wrapping);
  SecSymKey* w = moved ? moved : wrapping;
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_BBOOL tok = permanent ? 1 : 0, sens = sensitive ? 1 : 0;
  uint8_t id[20];
  SCRY_Sha1Buffer(id, publicValue->data, publicValue->len);
  std::vector<CK_ATTRIBUTE> tmpl = {
      {CKA_TOKEN, &tok, 1},
      {CKA_CLASS, &cls, sizeof cls},
      {CKA_PRIVATE, &sens, 1},
      {CKA_SENSITIVE, &sens, 1},
      {CKA_ID, id, 20},
      {CKA_LABEL, const_cast<char*>(nickname ? nickname : ""), nickname ? std::strlen(nickname) : 0}};
  if (slot->internal) tmpl.push_back({0xD5A0DB00, publicValue->data, publicValue->len});
  CK_MECHANISM mech = {m, param && param->len ? param->data : nullptr, param ? param->len : 0};
  CK_OBJECT_HANDLE obj = 0;
  CK_RV rv = CKR_KEY_HANDLE_INVALID;
  // False when the wrapping key is elsewhere and couldn't be moved. Its handle means nothing on
  // this slot, so the unwrap is skipped and the built-in slot gets its turn.
  if (w->slot == slot) {
    CK_SESSION_HANDLE h = permanent ? P11W_GetOpSession(slot) : slot->defaultSession;
    rv = h ? F(slot)->C_UnwrapKey(h, &mech, w->objectID, wrapped->data, wrapped->len, tmpl.data(), tmpl.size(), &obj)
           : CKR_SESSION_COUNT;
    if (permanent && h) P11W_ReleaseOpSession(slot, h);
    P11W_SetMappedError(rv);
  } else {
    SERR_Set(SECERR_NO_MODULE);
  }
  P11W_FreeSymKey(moved);
  if (rv == CKR_OK) return P11W_NewPrivateKey(slot, 0, !permanent, obj, wincx);
  // A token that cannot unwrap gets a copy of the key unwrapped on the
  // built-in token.
  SecSlot* crypto = P11W_InternalCryptoSlot();
  SecPrivateKey* copy = nullptr;
  // The test against slot ends the recursion: the inner call has the built-in slot as its target
  // and can't come this way again.
  if (crypto && crypto != slot) {
    SecPrivateKey* clear =
        P11W_UnwrapPrivateKey(crypto, wrapping, m, param, wrapped, nickname, publicValue, 0, 0, wincx);
    if (clear) {
      copy = P11W_CopyPrivateKey(slot, clear, nullptr, permanent, sensitive);
      P11W_FreePrivateKey(clear);
    }
  }
  if (crypto) P11W_ReleaseSlot(crypto);
  return copy;
}

namespace {

// The CBC-pad cipher and its parameter that a password-based identifier
// stands for; null parameter on failure.
SecDatum* PbeCipher(const SecAlgorithmIdentifier* algid, const SecDatum* password, int faulty3Des,
                    CK_MECHANISM_TYPE* cipher) {
  CK_MECHANISM_TYPE pbe = P11W_MechanismOfTag(SOID_AlgorithmTag(algid));
  SecDatum* pbeParam = P11W_ParamFromAlgId(algid);
  SecDatum* cipherParam = nullptr;
  if (pbeParam && P11W_PBECipherParams(pbe, pbeParam, cipher, &cipherParam, password, faulty3Des) != CKR_OK) {
    P11W_FreeParam(cipherParam);
    cipherParam = nullptr;
  }
  // The size test shows that the data really is a CK_PBE_PARAMS before its IV pointer is used. The
  // IV must go before the structure that points to it.
  if (pbeParam && pbeParam->len >= sizeof(CK_PBE_PARAMS))
    SMEM_Free(reinterpret_cast<CK_PBE_PARAMS*>(pbeParam->data)->pInitVector);
  P11W_FreeParam(pbeParam);
  *cipher = P11W_PadMechanism(*cipher);
  return cipherParam;
}

}  // namespace

int P11W_ImportEncryptedPrivateKey(SecSlot* slot, const SecEncryptedPrivateKeyInfo* epki, const SecDatum* password,
                                   const char* nickname, const SecDatum* publicValue, void* wincx) {
  CK_MECHANISM_TYPE pbe = P11W_MechanismOfTag(SOID_AlgorithmTag(&epki->algorithm));
  // One mechanism gets a second round, with the faulty variant of the key derivation, if the first
  // key doesn't unwrap the data. For the others the break below ends the loop after one try.
  for (int faulty = 0; faulty < 2; faulty++) {
    SecSymKey* key = P11W_PBEKeyGen(slot, &epki->algorithm, password, faulty, wincx);
    if (!key) return -1;
    CK_MECHANISM_TYPE cipher = 0;
    SecDatum* cipherParam = PbeCipher(&epki->algorithm, password, faulty, &cipher);
    int rc = -1;
    if (cipherParam) {
      SecDatum wrapped = epki->encryptedData;
      SecPrivateKey* k =
          P11W_UnwrapPrivateKey(slot, key, cipher, cipherParam, &wrapped, nickname, publicValue, 1, 1, wincx);
      if (k) {
        // The key was made permanent, so only the structure is released here and the object stays
        // on the token.
        P11W_FreePrivateKey(k);
        rc = 0;
      }
    }
    P11W_FreeParam(cipherParam);
    P11W_FreeSymKey(key);
    if (rc == 0) return 0;
    if (pbe != 0x80000003) break;
  }
  return -1;
}

// Encrypts the private key of a certificate under a password-derived key. Each step runs only if
// the one before it gave a result, so all paths reach the same cleanup at the end and epki is null
// unless everything worked. The key must be on the private key's slot for C_WrapKey and is moved
// there if necessary.
SecEncryptedPrivateKeyInfo* P11W_ExportEncryptedPrivateKey(SecSlot* slot, int tag, const SecDatum* password,
                                                           SecCertificate* cert, uint32_t iterations, void* wincx) {
  SecAlgorithmIdentifier* algid = P11W_NewPBEAlgId(tag, iterations, nullptr);
  if (!algid) return nullptr;
  SecEncryptedPrivateKeyInfo* epki = nullptr;
  SecSymKey* key = P11W_PBEKeyGen(slot, algid, password, 0, wincx);
  CK_MECHANISM_TYPE cipher = 0;
  SecDatum* cipherParam = key ? PbeCipher(algid, password, 0, &cipher) : nullptr;
  SecPrivateKey* priv = cipherParam ? P11W_FindPrivateKeyOfCert(cert, wincx) : nullptr;
  SecSymKey* moved = priv && key->slot != priv->slot ? P11W_MoveSymKey(priv->slot, cipher, CKA_WRAP, key) : nullptr;
  SecSymKey* wrapping = moved ? moved : key;
  int room = priv ? P11W_WrappedKeyLength(priv) : -1;
  if (priv && wrapping->slot != priv->slot) SERR_Set(SECERR_NO_MODULE);
  // A failed length (-1) gives an empty buffer, and the wrap below is then skipped.
  std::vector<uint8_t> out(room > 0 ? size_t(room) : 0, 0);
  if (room > 0 && wrapping->slot == priv->slot) {
    CK_MECHANISM mech = {cipher, cipherParam->data, cipherParam->len};
    CK_ULONG n = out.size();
    CK_RV rv =
        F(priv->slot)->C_WrapKey(priv->slot->defaultSession, &mech, wrapping->objectID, priv->objectID, out.data(), &n);
    if (rv != CKR_OK) {
      P11W_SetMappedError(rv);
    } else if (n == 0) {
      SERR_Set(SECERR_LIBRARY_FAILURE);
    } else if (ArenaPool* pool = SPOOL_New(SPOOL_CHUNK)) {
      epki = static_cast<SecEncryptedPrivateKeyInfo*>(SPOOL_ZAlloc(pool, sizeof(SecEncryptedPrivateKeyInfo)));
      SecDatum bytes = {0, out.data(), uint32_t(n)};
      // The structure lies in the pool it names, so freeing that pool releases the whole result.
      // The algorithm and the bytes are copied into it because algid and out don't outlive this
      // call.
      if (epki) epki->pool = pool;
      if (!epki || SOID_CopyAlgorithmID(pool, &epki->algorithm, algid) != 0 ||
          SDATUM_CopyInto(pool, &epki->encryptedData, &bytes) != 0) {
        SPOOL_Free(pool);
        epki = nullptr;
      }
    }
  }
  if (!out.empty()) SMEM_Wipe(out.data(), out.size());
  P11W_FreeSymKey(moved);
  if (priv) P11W_FreePrivateKey(priv);
  P11W_FreeParam(cipherParam);
  P11W_FreeSymKey(key);
  SOID_FreeAlgorithmID(algid, 1);
  return epki;
}

// ---- accessors and object calls ----
uint32_t P11W_TokenSeries(SecSlot* slot) { return slot->series; }
int P11W_WrapKeyIndex(SecSlot* slot) { return slot->wrapKeyIndex; }
CK_SLOT_ID P11W_SlotID(SecSlot* slot) { return slot->slotID; }
// Lends the slot's module without adding a reference, unlike P11W_SymKeySlot, which adds one to
// the slot it returns.
SecModule* P11W_SlotModule(SecSlot* slot) { return slot->module; }
uint32_t P11W_DefaultFlags(SecSlot* slot) { return slot->defaultFlags; }
int P11W_IsHardware(SecSlot* slot) { return slot->hardware; }
int P11W_GetSlotInfo(SecSlot* slot, CK_SLOT_INFO* info) {
  CK_RV rv = F(slot)->C_GetSlotInfo(slot->slotID, info);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}
CK_MECHANISM_TYPE P11W_SymKeyMechanism(SecSymKey* key) { return key->mechanism; }
void* P11W_SymKeyWincx(SecSymKey* key) { return key->windowContext; }

// For token objects, which can be deleted only in a read-write session. When no session can be
// opened it returns -1 and sets no error itself.
int P11W_DestroyObjectOwnSession(SecSlot* slot, CK_OBJECT_HANDLE obj) {
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  if (!h) return -1;
  CK_RV rv = F(slot)->C_DestroyObject(h, obj);
  P11W_ReleaseOpSession(slot, h);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// With an empty template the copy keeps the attributes of the original, including whether it is a
// token or a session object. A result of 0 means failure.
CK_OBJECT_HANDLE P11W_CopyObject(SecSlot* slot, CK_OBJECT_HANDLE obj) {
  CK_OBJECT_HANDLE out = 0;
  CK_RV rv = F(slot)->C_CopyObject(slot->defaultSession, obj, nullptr, 0, &out);
  return rv == CKR_OK ? out : (P11W_SetMappedError(rv), CK_OBJECT_HANDLE(0));
}

int P11W_CreateObject(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count, CK_OBJECT_HANDLE* out) {
  // The session is released before returning, and a session object lasts no longer than its
  // session, so this suits templates that ask for a token object.
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  if (!h) return -1;
  CK_RV rv = F(slot)->C_CreateObject(h, tmpl, count, out);
  P11W_ReleaseOpSession(slot, h);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// Makes a key that isn't on any token: the zeroed allocation leaves slot and handle empty, and
// P11W_FreePublicKey then skips the slot release.
SecPublicKey* P11W_NewKeaPublicKey(const SecDatum* value) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* k = static_cast<SecPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecPublicKey)));
  if (!k || SDATUM_CopyInto(pool, &k->u.kea.publicValue, value) != 0) {
    SPOOL_Free(pool);
    return nullptr;
  }
  k->pool = pool;
  k->keyType = SKEY_KEA_KEY;
  return k;
}

int P11W_LoadSkipjackIV(SecSymKey* key, const uint8_t* iv, uint32_t len) {
  // The IV reaches the token as the mechanism's parameter in C_EncryptInit; no data is passed for
  // encryption. The guard keeps the default session to this operation until the function returns.
  CK_MECHANISM mech = {CKM_SKIPJACK_CBC64, const_cast<uint8_t*>(iv), len};
  SecDefaultSessionGuard busy(key->slot);
  CK_SESSION_HANDLE h = key->slot->defaultSession;
  CK_RV rv = F(key->slot)->C_EncryptInit(h, &mech, key->objectID);
  CK_ULONG n = 0;
  if (rv == CKR_OK) rv = F(key->slot)->C_EncryptFinal(h, nullptr, &n);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}
