// The bulk-cipher object: content encryption and decryption of PKCS #7
// messages in runs of any length. Block ciphers are padded here (never by
// the token), and decryption always holds back the last unit until the
// final step so that the padding can be checked and removed. The pending
// buffer never holds more than one unit.
#include <algorithm>
#include <cstring>

#include "security/ssl/pkcs7.h"
#include "security/token/secerr.h"
#include "security/token/secpbe.h"

namespace {
// Turns PKCS #7 content into ciphertext or back through one token context, however the caller
// splits the bytes. The two SBULK_New functions resolve an algorithm identifier to a mechanism and
// parameters and build the object through Make. The caller then asks the matching length function
// for room, passes the pieces in order and ends with one call that sets final. Between calls the
// state lives in the context, buffer and pending, so one object serves one message in one
// direction.
constexpr uint32_t kBuffer = 4096;

// The cipher mechanism without token padding (a padding mechanism would
// pad a second time).
CK_MECHANISM_TYPE Unpadded(CK_MECHANISM_TYPE m) {
  switch (m) {
    case CKM_DES_CBC_PAD: return CKM_DES_CBC;
    case CKM_DES3_CBC_PAD: return CKM_DES3_CBC;
    case CKM_RC2_CBC_PAD: return CKM_RC2_CBC;
    default: return m;
  }
}

SecBulkCipher* Make(SecSymKey* key, CK_MECHANISM_TYPE mech, const SecDatum* param, int encrypting) {
  // Zeroed memory leaves context and moved null and pending 0, so SBULK_Destroy can take the
  // object when creating the context fails.
  auto* b = static_cast<SecBulkCipher*>(SMEM_ZAlloc(sizeof(SecBulkCipher)));
  if (!b) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  b->buffer = static_cast<uint8_t*>(SMEM_Alloc(kBuffer + 64));
  if (!b->buffer) {
    SMEM_Free(b);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  int block = P11W_BlockSize(mech, param);
  b->padSize = block > 0 ? uint32_t(block) : 0;
  // A unit of 0 means a software stream cipher, which runs without buffering. With an 8-byte block
  // the unit is 8 in software and 4096 on a hardware slot.
  b->unit = P11W_IsHardware(key->slot) ? kBuffer : b->padSize;
  b->encrypting = encrypting;
  CK_ATTRIBUTE_TYPE op = encrypting ? CKA_ENCRYPT : CKA_DECRYPT;
  // A password key made on the key slot may need to move for the cipher.
  if (!P11W_DoesMechanism(key->slot, mech)) {
    b->moved = P11W_SymKeyForMechanism(key, mech, op);
    if (b->moved) key = b->moved;
  }
  b->context = P11W_NewContextForKey(mech, op, key, param);
  if (!b->context) {
    SBULK_Destroy(b);
    return nullptr;
  }
  return b;
}

// The key and mechanism of a password-based algorithm.
SecBulkCipher* MakePbe(SecPbeKeyRef* ref, const SecAlgorithmIdentifier* algid, int encrypting) {
  if (!ref || !ref->key) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  CK_MECHANISM_TYPE pbe = P11W_MechanismOfTag(SOID_AlgorithmTag(algid));
  SecDatum* pbeParam = P11W_PBEParamFromAlgId(algid);
  if (!pbeParam) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  CK_MECHANISM_TYPE cipher = 0;
  SecDatum* cipherParam = nullptr;
  CK_RV rv = P11W_PBECipherParams(pbe, pbeParam, &cipher, &cipherParam, ref->password, 0);
  SecBulkCipher* b = nullptr;
  if (rv != CKR_OK) P11W_SetMappedError(rv);
  else b = Make(ref->key, Unpadded(cipher), cipherParam, encrypting);
  P11W_FreeParam(cipherParam);
  // The cipher parameters hold their own copy of the derived IV.
  if (pbeParam->len >= sizeof(CK_PBE_PARAMS)) SMEM_Free(reinterpret_cast<CK_PBE_PARAMS*>(pbeParam->data)->pInitVector);
  P11W_FreeParam(pbeParam);
  return b;
}

int Run(SecBulkCipher* b, uint8_t* out, uint32_t room, const uint8_t* in, uint32_t len) {
  if (!len) return 0;
  uint32_t n = 0;
  if (P11W_CipherOp(b->context, out, &n, room, in, len) != 0) return -1;
  // With token padding off, output is as long as input; the callers' offsets and the length
  // functions rest on this.
  if (n != len) return SERR_Set(SECERR_BAD_DATA), -1;
  return int(n);
}
}  // namespace

// The identifier decides what key must point to: a SecPbeKeyRef for a password-based algorithm, a
// SecSymKey otherwise.
SecBulkCipher* SBULK_NewDecrypt(void* key, const SecAlgorithmIdentifier* algid) {
  if (!key || !algid) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  if (SPBE_IsPbeAlgorithm(algid)) return MakePbe(static_cast<SecPbeKeyRef*>(key), algid, 0);
  CK_MECHANISM_TYPE mech = P11W_MechanismOfTag(SOID_AlgorithmTag(algid));
  if (mech == CK_MECHANISM_TYPE(-1)) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  SecDatum* param = P11W_ParamFromAlgId(algid);
  if (!param) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  SecBulkCipher* b = Make(static_cast<SecSymKey*>(key), Unpadded(mech), param, 0);
  P11W_FreeParam(param);
  return b;
}

SecBulkCipher* SBULK_NewEncrypt(ArenaPool* pool, void* key, int tag, SecAlgorithmIdentifier* algid) {
  if (!key || !algid) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  if (SPBE_IsPbeAlgorithm(algid)) return MakePbe(static_cast<SecPbeKeyRef*>(key), algid, 1);
  auto* sym = static_cast<SecSymKey*>(key);
  CK_MECHANISM_TYPE mech = P11W_MechanismOfTag(tag);
  if (mech == CK_MECHANISM_TYPE(-1)) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  // The cipher runs without token padding, but tag still goes into algid below, so the message
  // names the algorithm the caller chose.
  mech = Unpadded(mech);
  SecDatum* param = P11W_NewParamForKey(mech, sym);
  if (!param) return nullptr;
  SecBulkCipher* b = Make(sym, mech, param, 1);
  if (b && P11W_AlgIdFromParam(tag, param, pool, algid) != 0) {
    SBULK_Destroy(b);
    b = nullptr;
  }
  P11W_FreeParam(param);
  return b;
}

void SBULK_Destroy(SecBulkCipher* b) {
  if (!b) return;
  if (b->context) P11W_FreeContext(b->context, 1);
  P11W_FreeSymKey(b->moved);
  if (b->buffer) {
    // While encrypting, the buffer holds plaintext, so it is wiped first. The size must match the
    // allocation in Make.
    SMEM_Wipe(b->buffer, kBuffer + 64);
    SMEM_Free(b->buffer);
  }
  SMEM_Free(b);
}

uint32_t SBULK_DecryptLength(const SecBulkCipher* b, uint32_t n, int final) {
  uint32_t u = b->unit, p = b->pending;
  if (!u) return n;
  if (final) return n + p;
  // At least one byte stays behind: with a unit of 8, 16 bytes release 8 and 17 release 16. Zero
  // is handled apart because 0 - 1 would wrap.
  return n + p == 0 ? 0 : u * ((n + p - 1) / u);
}

uint32_t SBULK_EncryptLength(const SecBulkCipher* b, uint32_t n, int final) {
  uint32_t u = b->unit, p = b->pending;
  if (!u) return n;
  if (!final) return u * ((n + p) / u);
  // Padding adds 1 to padSize bytes: with 8-byte blocks, 13 bytes become 16 and 16 become 24.
  if (b->padSize) return b->padSize * ((n + p) / b->padSize + 1);
  return n + p;
}

int SBULK_Decrypt(SecBulkCipher* b, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len,
                  int final) {
  *outLen = 0;
  if (room < SBULK_DecryptLength(b, len, final)) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  if (!b->unit) {
    int n = Run(b, out, room, in, len);
    if (n < 0) return -1;
    *outLen = uint32_t(n);
    return 0;
  }
  uint32_t u = b->unit, total = 0;
  if (b->pending) {
    uint32_t take = std::min(u - b->pending, len);
    if (take) std::memcpy(b->buffer + b->pending, in, take);
    b->pending += take;
    in += take;
    len -= take;
    // The input ran out, so even a full unit may be the message's last and has to wait.
    if (!len && !final) return 0;
    if (b->padSize && b->pending % b->padSize) return SERR_Set(SECERR_BAD_DATA), -1;
    int n = Run(b, out, room, b->buffer, b->pending);
    if (n < 0) return -1;
    total = uint32_t(n);
    b->pending = 0;
  }
  uint32_t now;
  if (final) {
    if (b->padSize && len % b->padSize) return SERR_Set(SECERR_BAD_DATA), -1;
    now = len;
  } else {
    now = len ? ((len - 1) / u) * u : 0;
  }
  int n = Run(b, out + total, room - total, in, now);
  if (n < 0) return -1;
  total += uint32_t(n);
  if (!final) {
    if (len > now) std::memcpy(b->buffer, in + now, len - now);
    b->pending = len - now;
  }
  if (final && b->padSize) {
    // The unit held back is decrypted in this call, so this is the message's last byte. With 16
    // bytes out and a last byte of 3, 13 remain. No output at all gives 0 and is refused.
    uint32_t pad = total ? out[total - 1] : 0;
    if (pad < 1 || pad > b->padSize || pad > total) return SERR_Set(SECERR_BAD_DATA), -1;
    total -= pad;
  }
  *outLen = total;
  return 0;
}

int SBULK_Encrypt(SecBulkCipher* b, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len,
                  int final) {
  *outLen = 0;
  if (room < SBULK_EncryptLength(b, len, final)) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  if (!b->unit) {
    int n = Run(b, out, room, in, len);
    if (n < 0) return -1;
    *outLen = uint32_t(n);
    return 0;
  }
  uint32_t u = b->unit, total = 0;
  if (b->pending) {
    uint32_t take = std::min(u - b->pending, len);
    if (take) std::memcpy(b->buffer + b->pending, in, take);
    b->pending += take;
    in += take;
    len -= take;
    // If the unit is still not full, len is now 0 and the steps below add nothing more to the
    // buffer.
    if (b->pending == u) {
      int n = Run(b, out, room, b->buffer, u);
      if (n < 0) return -1;
      total = uint32_t(n);
      b->pending = 0;
    }
  }
  uint32_t whole = (len / u) * u;
  int n = Run(b, out + total, room - total, in, whole);
  if (n < 0) return -1;
  total += uint32_t(n);
  if (len > whole) std::memcpy(b->buffer + b->pending, in + whole, len - whole);
  b->pending += len - whole;
  if (final) {
    uint32_t p = b->pending;
    if (b->padSize) {
      // A full block of padding when the length is already a multiple.
      uint32_t pad = b->padSize - p % b->padSize;
      // The padding bytes hold their own count: 13 pending bytes with 8-byte blocks get three
      // bytes of value 3.
      std::memset(b->buffer + p, int(pad), pad);
      p += pad;
    }
    n = Run(b, out + total, room - total, b->buffer, p);
    if (n < 0) return -1;
    total += uint32_t(n);
    b->pending = 0;
  }
  *outLen = total;
  return 0;
}
