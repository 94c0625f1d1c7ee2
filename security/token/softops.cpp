// The built-in token's mechanism table and its cryptographic operations:
// encryption and decryption, digests, signatures, MACs, recovery, the dual
// entries and the saved state of digests.
//
// A session holds two operation slots: one for encrypt or decrypt, one for
// digest, sign, verify and verify-recover.
#include <algorithm>
#include <cstring>

#include "security/token/secciph.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secrsa.h"
#include "security/token/secsign.h"
#include "security/token/softoken.h"

namespace softoken {
namespace {

// Serves the token's cryptographic entries over two operation contexts hung on a session: `enc`
// for ciphers and `hash` for digests, signatures and MACs. An init call checks the key, builds an
// OpContext whose function pointers fix the algorithm and direction, and stores it in the session
// only once complete. Update calls find that context by kind and push data through the pointers;
// final and single-part calls produce the result and end the context. Init must therefore come
// first, and a second init on the same context is refused while one runs. The mechanism table only
// answers queries; the init functions choose algorithms by their own switches.
struct MechRow {
  uint32_t mech;
  CK_ULONG minKey, maxKey;
  CK_FLAGS flags;
  bool slot2;
};

// Flags shared by the table's cipher rows, so one row serves both data encryption and key wrapping
// with the same mechanism.
constexpr CK_FLAGS ED = CKF_ENCRYPT | CKF_DECRYPT | CKF_WRAP | CKF_UNWRAP;
constexpr CK_FLAGS SV = CKF_SIGN | CKF_VERIFY;
constexpr CK_FLAGS RSA_ALL =
    CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_SIGN_RECOVER | CKF_VERIFY | CKF_VERIFY_RECOVER | CKF_WRAP | CKF_UNWRAP;

// Slot 1 reports all 80 rows, slot 2 only those marked true: the 9 RSA and DSA rows and the last
// 15, so 24. The size is written out, so a row removed without lowering 80 leaves a zeroed row at
// the end, which would be listed as mechanism 0. The unit of the key sizes differs by row: RSA
// generation says 128 to 2048 bits, RSA use 16 to 256 bytes, and 2048 / 8 = 256.
const MechRow kMechanisms[80] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, 128, 2048, CKF_GENERATE_KEY_PAIR, true},
    {CKM_RSA_PKCS, 16, 256, RSA_ALL, true},
    {CKM_RSA_X_509, 16, 256, RSA_ALL, true},
    {CKM_MD2_RSA_PKCS, 16, 256, SV, true},
    {CKM_MD5_RSA_PKCS, 16, 256, SV, true},
    {CKM_SHA1_RSA_PKCS, 16, 256, SV, true},
    {CKM_DSA_KEY_PAIR_GEN, 64, 128, CKF_GENERATE_KEY_PAIR, true},
    {CKM_DSA, 64, 128, SV, true},
    {CKM_DSA_SHA1, 64, 128, SV, true},
    {CKM_RC2_KEY_GEN, 1, 128, CKF_GENERATE, false},
    {CKM_RC2_ECB, 1, 128, ED, false},
    {CKM_RC2_CBC, 1, 128, ED, false},
    {CKM_RC2_MAC, 1, 128, SV, false},
    {CKM_RC2_MAC_GENERAL, 1, 128, SV, false},
    {CKM_RC2_CBC_PAD, 1, 128, ED, false},
    {CKM_RC4_KEY_GEN, 1, 256, CKF_GENERATE, false},
    {CKM_RC4, 1, 256, ED, false},
    {CKM_DES_KEY_GEN, 8, 8, CKF_GENERATE, false},
    {CKM_DES_ECB, 8, 8, ED, false},
    {CKM_DES_CBC, 8, 8, ED, false},
    {CKM_DES_MAC, 8, 8, SV, false},
    {CKM_DES_MAC_GENERAL, 8, 8, SV, false},
    {CKM_DES_CBC_PAD, 8, 8, ED, false},
    {CKM_DES2_KEY_GEN, 24, 24, CKF_GENERATE, false},
    {CKM_DES3_KEY_GEN, 24, 24, CKF_GENERATE, false},
    {CKM_DES3_ECB, 24, 24, ED, false},
    {CKM_DES3_CBC, 24, 24, ED, false},
    {CKM_DES3_MAC, 24, 24, SV, false},
    {CKM_DES3_MAC_GENERAL, 24, 24, SV, false},
    {CKM_DES3_CBC_PAD, 24, 24, ED, false},
    {CKM_CDMF_KEY_GEN, 8, 8, CKF_GENERATE, false},
    {CKM_CDMF_ECB, 8, 8, ED, false},
    {CKM_CDMF_CBC, 8, 8, ED, false},
    {CKM_CDMF_MAC, 8, 8, SV, false},
    {CKM_CDMF_MAC_GENERAL, 8, 8, SV, false},
    {CKM_CDMF_CBC_PAD, 8, 8, ED, false},
    {CKM_MD2, 0, 0, CKF_DIGEST, false},
    {CKM_MD2_HMAC, 1, 128, SV, false},
    {CKM_MD2_HMAC_GENERAL, 1, 128, SV, false},
    {CKM_MD5, 0, 0, CKF_DIGEST, false},
    {CKM_MD5_HMAC, 1, 128, SV, false},
    {CKM_MD5_HMAC_GENERAL, 1, 128, SV, false},
    {CKM_SHA_1, 0, 0, CKF_DIGEST, false},
    {CKM_SHA_1_HMAC, 1, 128, SV, false},
    {CKM_SHA_1_HMAC_GENERAL, 1, 128, SV, false},
    {CKM_RC5_KEY_GEN, 1, 255, CKF_GENERATE, false},
    {CKM_RC5_ECB, 1, 255, ED, false},
    {CKM_RC5_CBC, 1, 255, ED, false},
    {CKM_RC5_MAC, 1, 255, SV, false},
    {CKM_RC5_MAC_GENERAL, 1, 255, SV, false},
    {CKM_RC5_CBC_PAD, 1, 255, ED, false},
    {CKM_GENERIC_SECRET_KEY_GEN, 1, 256, CKF_GENERATE, false},
    {CKM_CONCATENATE_BASE_AND_KEY, 1, 256, CKF_GENERATE, false},
    {CKM_CONCATENATE_BASE_AND_DATA, 1, 256, CKF_GENERATE, false},
    {CKM_CONCATENATE_DATA_AND_BASE, 1, 256, CKF_GENERATE, false},
    {CKM_XOR_BASE_AND_DATA, 1, 256, CKF_GENERATE, false},
    {CKM_EXTRACT_KEY_FROM_KEY, 1, 256, CKF_DERIVE, false},
    {CKM_SSL3_PRE_MASTER_KEY_GEN, 48, 48, CKF_GENERATE, false},
    {CKM_SSL3_MASTER_KEY_DERIVE, 48, 48, CKF_DERIVE, false},
    {CKM_SSL3_KEY_AND_MAC_DERIVE, 48, 48, CKF_DERIVE, false},
    {CKM_SSL3_MD5_MAC, 0, 16, CKF_DERIVE, false},
    {CKM_SSL3_SHA1_MAC, 0, 20, CKF_DERIVE, false},
    {CKM_MD5_KEY_DERIVATION, 0, 16, CKF_DERIVE, false},
    {CKM_MD2_KEY_DERIVATION, 0, 16, CKF_DERIVE, false},
    {CKM_SHA1_KEY_DERIVATION, 0, 20, CKF_DERIVE, false},
    {CKM_PBE_MD2_DES_CBC, 64, 64, CKF_DERIVE, true},
    {CKM_PBE_MD5_DES_CBC, 64, 64, CKF_DERIVE, true},
    {0x80000002, 64, 64, CKF_GENERATE, true},
    {0x80000003, 192, 192, CKF_GENERATE, true},
    {0x80000008, 192, 192, CKF_GENERATE, true},
    {0x80000004, 40, 40, CKF_GENERATE, true},
    {0x80000005, 128, 128, CKF_GENERATE, true},
    {0x80000006, 40, 40, CKF_GENERATE, true},
    {0x80000007, 128, 128, CKF_GENERATE, true},
    {CKM_PBE_SHA1_DES3_EDE_CBC, 192, 192, CKF_GENERATE, true},
    {CKM_PBE_SHA1_DES2_EDE_CBC, 192, 192, CKF_GENERATE, true},
    {CKM_PBE_SHA1_RC2_40_CBC, 40, 40, CKF_GENERATE, true},
    {CKM_PBE_SHA1_RC2_128_CBC, 128, 128, CKF_GENERATE, true},
    {CKM_PBE_SHA1_RC4_40, 40, 40, CKF_GENERATE, true},
    {CKM_PBE_SHA1_RC4_128, 128, 128, CKF_GENERATE, true},
};

// Holds a counted session reference for one scope, so each early return gives it back. `s` is null
// for an unknown handle and must be tested first. Don't copy it: both copies would drop the same
// reference.
struct SessionRef {
  Session* s;
  explicit SessionRef(CK_SESSION_HANDLE h) : s(GetSession(h)) {}
  ~SessionRef() { PutSession(s); }
};
// Looks an object up only when the session was found. Declare it after the SessionRef, as the
// callers do: destruction runs in reverse, so the object is released while the session reference
// is still held.
struct ObjectRef {
  Object* o;
  ObjectRef(Session* s, CK_OBJECT_HANDLE h) : o(s ? GetObject(s, h) : nullptr) {}
  ~ObjectRef() { PutObject(o); }
};

// ---- cipher adapters ----
template <typename Cx, int (*Fn)(Cx*, uint8_t*, uint32_t*, uint32_t, const uint8_t*, uint32_t)>
int Step(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t len) {
  // Fn is a template argument, so each cipher gets its own adapter with the common void*
  // signature. The context must really be a Cx; SetCipher pairs the two and is the place that
  // keeps this true.
  return Fn(static_cast<Cx*>(cx), out, outLen, maxOut, in, len);
}
template <typename Cx, void (*Fn)(Cx*, int)>
void Free(void* cx) {
  Fn(static_cast<Cx*>(cx), 1);
}
using CipherFn = int (*)(void*, uint8_t*, uint32_t*, uint32_t, const uint8_t*, uint32_t);
template <typename Cx, void (*Destroy)(Cx*, int),
          int (*Enc)(Cx*, uint8_t*, uint32_t*, uint32_t, const uint8_t*, uint32_t),
          int (*Dec)(Cx*, uint8_t*, uint32_t*, uint32_t, const uint8_t*, uint32_t)>
void SetCipher(OpContext* op, Cx* c, bool encrypt) {
  // Hands the context to the operation together with the function that frees it. The direction is
  // settled here once: later steps call cipherStep without asking whether they encrypt or decrypt.
  op->cipher = c;
  op->freeCipher = Free<Cx, Destroy>;
  op->cipherStep = encrypt ? CipherFn(Step<Cx, Enc>) : CipherFn(Step<Cx, Dec>);
}

constexpr uint8_t kCdmfKey1[8] = {0xC4, 0x08, 0xB0, 0x54, 0x0B, 0xA1, 0xE0, 0xAE};
constexpr uint8_t kCdmfKey2[8] = {0xEF, 0x2C, 0x04, 0x1C, 0xE6, 0x38, 0x2F, 0xE6};

// Turns an 8-byte CDMF key into the DES key that is really used: one DES encryption under the
// first fixed key, a mask, a second encryption under the other fixed key, then odd parity. False
// means a DES context could not be made, and `out` must then not be used.
bool CdmfTransform(const uint8_t* key, uint8_t* out) {
  uint8_t k[8], c[8];
  uint32_t n;
  // Clears the low bit of each byte, the DES parity bit, so two keys that differ only in parity
  // give the same result.
  for (int i = 0; i < 8; i++) k[i] = key[i] & 0xfe;
  SDesContext* d = SDES_CreateContext(kCdmfKey1, nullptr, SDES_ECB, 1);
  if (!d) return false;
  SDES_Encrypt(d, c, &n, 8, k, 8);
  SDES_DestroyContext(d, 1);
  // Even bytes keep 3 bits and odd bytes keep 7, so 4 * 3 + 4 * 7 = 40 bits survive. This is what
  // limits the effective strength of a CDMF key.
  for (int i = 0; i < 8; i++) c[i] &= (i % 2 == 0) ? 0x0E : 0xFE;
  d = SDES_CreateContext(kCdmfKey2, nullptr, SDES_ECB, 1);
  if (!d) return false;
  SDES_Encrypt(d, out, &n, 8, c, 8);
  SDES_DestroyContext(d, 1);
  // The second encryption leaves arbitrary low bits, so parity is set again to make the output a
  // well-formed DES key.
  SetOddParity(out, 8);
  SMEM_Wipe(k, 8);
  SMEM_Wipe(c, 8);
  return true;
}

// Fills op's cipher for a secret-key mechanism. mac: CBC with a zero IV.
CK_RV MakeCipher(OpContext* op, CK_MECHANISM_PTR m, CK_ULONG keyType, const std::vector<uint8_t>& key, bool encrypt,
                 bool mac) {
  // The IV stays zero unless a CBC mechanism supplies its own. MACs keep it zero, and ECB contexts
  // are handed it without a parameter being required.
  static const uint8_t zero[16] = {};
  const uint8_t* iv = zero;
  const uint8_t* p = static_cast<const uint8_t*>(m->pParameter);
  CK_ULONG plen = m->ulParameterLen;
  CK_MECHANISM_TYPE mech = m->mechanism;
  // Eight bytes suits DES, triple DES, CDMF and RC2. RC4 resets it to 0 and RC5 computes its own
  // below.
  op->blockSize = 8;
  // For the DES family the whole mechanism parameter is the IV. A MAC passes without one, because
  // its parameter, if present, is a MAC length and must not be read as an IV.
  auto needIv = [&]() -> bool {
    if (mac) return true;
    if (!p || plen < 8) return false;
    iv = p;
    return true;
  };
  switch (mech) {
    case CKM_DES_ECB:
    case CKM_DES_CBC:
    case CKM_DES_CBC_PAD:
    case CKM_DES_MAC:
    case CKM_DES_MAC_GENERAL:
    case CKM_CDMF_ECB:
    case CKM_CDMF_CBC:
    case CKM_CDMF_CBC_PAD:
    case CKM_CDMF_MAC:
    case CKM_CDMF_MAC_GENERAL: {
      // Works because the PKCS #11 numbers of the CDMF mechanisms all lie above those of the DES
      // ones in this case list. A mechanism added to the list must respect that order.
      bool cdmf = mech >= CKM_CDMF_ECB;
      if (keyType != (cdmf ? CKK_CDMF : CKK_DES)) return CKR_KEY_TYPE_INCONSISTENT;
      if (key.size() < 8) return CKR_KEY_SIZE_RANGE;
      bool ecb = mech == CKM_DES_ECB || mech == CKM_CDMF_ECB;
      if (!ecb && !needIv()) return CKR_MECHANISM_PARAM_INVALID;
      uint8_t k[8];
      std::memcpy(k, key.data(), 8);
      // A CDMF key is replaced by its transformed form; from here on both families are plain DES
      // and share the same context code.
      if (cdmf && !CdmfTransform(key.data(), k)) return CKR_HOST_MEMORY;
      SDesContext* d = SDES_CreateContext(k, iv, ecb ? SDES_ECB : SDES_CBC, encrypt);
      SMEM_Wipe(k, 8);
      if (!d) return CKR_HOST_MEMORY;
      SetCipher<SDesContext, SDES_DestroyContext, SDES_Encrypt, SDES_Decrypt>(op, d, encrypt);
      // Only the _PAD mechanisms set this. It makes CryptUpdate buffer partial blocks and
      // CryptFinal add or strip padding; without it data goes straight to the cipher.
      op->pad = mech == CKM_DES_CBC_PAD || mech == CKM_CDMF_CBC_PAD;
      return CKR_OK;
    }
    case CKM_DES3_ECB:
    case CKM_DES3_CBC:
    case CKM_DES3_CBC_PAD:
    case CKM_DES3_MAC:
    case CKM_DES3_MAC_GENERAL: {
      if (keyType != CKK_DES2 && keyType != CKK_DES3) return CKR_KEY_TYPE_INCONSISTENT;
      uint8_t k[24];
      if (key.size() >= 24) {
        // Three-key and two-key material both end as 24 bytes. A 16-byte key K1 K2 is extended to
        // K1 K2 K1, the usual two-key form of triple DES. A longer value is cut to its first 24
        // bytes, and one under 16 bytes is refused.
        std::memcpy(k, key.data(), 24);
      } else if (key.size() >= 16) {
        std::memcpy(k, key.data(), 16);
        std::memcpy(k + 16, key.data(), 8);
      } else {
        return CKR_KEY_SIZE_RANGE;
      }
      bool ecb = mech == CKM_DES3_ECB;
      if (!ecb && !needIv()) return CKR_MECHANISM_PARAM_INVALID;
      SDesContext* d = SDES_CreateContext(k, iv, ecb ? SDES_EDE3_ECB : SDES_EDE3_CBC, encrypt);
      SMEM_Wipe(k, 24);
      if (!d) return CKR_HOST_MEMORY;
      SetCipher<SDesContext, SDES_DestroyContext, SDES_Encrypt, SDES_Decrypt>(op, d, encrypt);
      op->pad = mech == CKM_DES3_CBC_PAD;
      return CKR_OK;
    }
    case CKM_RC2_ECB:
    case CKM_RC2_CBC:
    case CKM_RC2_CBC_PAD:
    case CKM_RC2_MAC:
    case CKM_RC2_MAC_GENERAL: {
      if (keyType != CKK_RC2) return CKR_KEY_TYPE_INCONSISTENT;
      // Each RC2 parameter form begins with the effective key bits as a CK_ULONG, so this read
      // serves ECB, CBC and both MACs. Even RC2_ECB therefore needs a parameter.
      CK_ULONG bits;
      if (!p || plen < sizeof(CK_ULONG)) return CKR_MECHANISM_PARAM_INVALID;
      std::memcpy(&bits, p, sizeof bits);
      bool ecb = mech == CKM_RC2_ECB;
      // Only CBC encryption and decryption carry an IV, placed after the bit count. The longer
      // structure is checked before it is read, since the first check covered the count alone.
      if (!ecb && !mac) {
        if (plen < sizeof(CK_RC2_CBC_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
        iv = static_cast<const CK_RC2_CBC_PARAMS*>(m->pParameter)->iv;
      }
      // The effective size is passed in bytes, rounded up: 40 bits become (40 + 7) / 8 = 5 bytes
      // and 128 bits become 16.
      SRc2Context* c =
          SRC2_CreateContext(key.data(), uint32_t(key.size()), iv, ecb ? SRC2_ECB : SRC2_CBC, uint32_t((bits + 7) / 8));
      if (!c) return CKR_HOST_MEMORY;
      SetCipher<SRc2Context, SRC2_DestroyContext, SRC2_Encrypt, SRC2_Decrypt>(op, c, encrypt);
      op->pad = mech == CKM_RC2_CBC_PAD;
      return CKR_OK;
    }
    case CKM_RC4: {
      if (keyType != CKK_RC4) return CKR_KEY_TYPE_INCONSISTENT;
      SRc4Context* c = SRC4_CreateContext(key.data(), uint32_t(key.size()));
      if (!c) return CKR_HOST_MEMORY;
      SetCipher<SRc4Context, SRC4_DestroyContext, SRC4_Encrypt, SRC4_Decrypt>(op, c, encrypt);
      // Zero marks a stream cipher: there is no block to fill or pad, so any length can be passed
      // to the step.
      op->blockSize = 0;
      return CKR_OK;
    }
    case CKM_RC5_ECB:
    case CKM_RC5_CBC:
    case CKM_RC5_CBC_PAD:
    case CKM_RC5_MAC:
    case CKM_RC5_MAC_GENERAL: {
      if (keyType != CKK_RC5) return CKR_KEY_TYPE_INCONSISTENT;
      if (!p || plen < sizeof(CK_RC5_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
      // The RC5 parameter forms share their first two fields, word size and rounds, so the short
      // structure can be read from any of them. The CBC form is looked at again below for its IV.
      auto* rp = static_cast<const CK_RC5_PARAMS*>(m->pParameter);
      bool ecb = mech == CKM_RC5_ECB;
      if (!ecb && !mac) {
        if (plen < sizeof(CK_RC5_CBC_PARAMS)) return CKR_MECHANISM_PARAM_INVALID;
        auto* cp = static_cast<const CK_RC5_CBC_PARAMS*>(m->pParameter);
        // An RC5 block is two words, so the IV must cover that many bytes: a word size of 4 needs
        // at least 8.
        if (!cp->pIv || cp->ulIvLen < 2 * cp->ulWordsize) return CKR_MECHANISM_PARAM_INVALID;
        iv = cp->pIv;
      }
      // A borrowed view of the key bytes, not a copy: SecDatum wants a non-const pointer, and the
      // vector still owns the data.
      SecDatum k = {0, const_cast<uint8_t*>(key.data()), uint32_t(key.size())};
      SRc5Context* c =
          SRC5_CreateContext(&k, uint32_t(rp->ulRounds), uint32_t(rp->ulWordsize), iv, ecb ? SRC5_ECB : SRC5_CBC);
      // Word size and rounds come from the caller, so a null context is reported as a bad
      // parameter here, not as lack of memory as for the other ciphers.
      if (!c) return CKR_MECHANISM_PARAM_INVALID;
      SetCipher<SRc5Context, SRC5_DestroyContext, SRC5_Encrypt, SRC5_Decrypt>(op, c, encrypt);
      op->blockSize = uint32_t(2 * rp->ulWordsize);
      op->pad = mech == CKM_RC5_CBC_PAD;
      return CKR_OK;
    }
    default: return CKR_MECHANISM_INVALID;
  }
}

// ---- keys of an operation ----
CK_RV CheckKey(Object* k, CK_OBJECT_CLASS needed, CK_ATTRIBUTE_TYPE usage) {
  // `needed` names the half of a key pair the operation wants; a secret key passes in either
  // direction. Whether the key suits the mechanism is checked later by key type, so a secret key
  // offered to an RSA mechanism still fails there.
  if (k->cls != CKO_SECRET_KEY && k->cls != needed) return CKR_KEY_TYPE_INCONSISTENT;
  if (!k->Bool(usage)) return CKR_KEY_TYPE_INCONSISTENT;
  return CKR_OK;
}

CK_ULONG KeyType(const Object* k) {
  // Starts from all ones, which equals none of the key types compared here, so an object that
  // yields no key type is turned away by the mechanism's own check.
  CK_ULONG kt = CK_ULONG(-1);
  k->Ulong(CKA_KEY_TYPE, &kt);
  return kt;
}

// ---- hash adapters over the software digests ----
const SecHashObject* RawHash(CK_MECHANISM_TYPE m, int* type, int* tag) {
  // Gives the two numbers a digest goes by: `type` indexes the hash table and chooses the
  // saved-state code, while `tag` identifies the algorithm to the DigestInfo and HMAC functions.
  // They are separate numberings and must not be swapped. Both stay unset when null is returned,
  // so test the result first.
  switch (m) {
    case CKM_MD2: *type = SHASH_MD2, *tag = 1; return &SecRawHashObjectTable[SHASH_MD2];
    case CKM_MD5: *type = SHASH_MD5, *tag = 3; return &SecRawHashObjectTable[SHASH_MD5];
    case CKM_SHA_1: *type = SHASH_SHA1, *tag = 4; return &SecRawHashObjectTable[SHASH_SHA1];
    default: return nullptr;
  }
}

void HashUpdate(void* cx, const uint8_t* in, uint32_t len);
// Pairs a digest context with its function table. The state object lives as long as the operation,
// but `cx` may be exchanged underneath it: SOFT_SetOperationState puts a restored context there.
struct RawHashState {
  const SecHashObject* obj;
  void* cx;
};
void HashUpdate(void* cx, const uint8_t* in, uint32_t len) {
  auto* h = static_cast<RawHashState*>(cx);
  h->obj->update(h->cx, in, len);
}
void HashEnd(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut) {
  auto* h = static_cast<RawHashState*>(cx);
  h->obj->end(h->cx, out, outLen, maxOut);
}
void HashFree(void* cx) {
  auto* h = static_cast<RawHashState*>(cx);
  h->obj->destroy(h->cx, 1);
  delete h;
}
// Creates and begins a digest and hooks it into the operation. Nothing is stored in `op` before
// the context exists, so after a false return the operation can be deleted as it stands.
bool StartHash(OpContext* op, CK_MECHANISM_TYPE m) {
  int type, tag;
  const SecHashObject* obj = RawHash(m, &type, &tag);
  if (!obj) return false;
  void* cx = obj->create();
  if (!cx) return false;
  obj->begin(cx);
  op->hash = new RawHashState{obj, cx};
  op->hashUpdate = HashUpdate;
  op->hashEnd = HashEnd;
  op->hashFree = HashFree;
  op->hashType = type;
  op->hashTag = tag;
  return true;
}

// The three HMAC adapters store the HMAC context itself in op->hash, with no RawHashState around
// it. Code that casts op->hash to RawHashState must first know it has a plain digest.
void HmacUpdate(void* cx, const uint8_t* in, uint32_t len) { SHMAC_Update(static_cast<SecHmacContext*>(cx), in, len); }
void HmacEnd(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut) {
  SHMAC_Finish(static_cast<SecHmacContext*>(cx), out, outLen, maxOut);
}
void HmacFree(void* cx) { SHMAC_Destroy(static_cast<SecHmacContext*>(cx)); }

// SSL 3.0 MAC: secret and pad are kept for the outer hash.
struct Ssl3Mac {
  RawHashState inner;
  const SecHashObject* obj;
  std::vector<uint8_t> secret;
  uint32_t padLen;
};
void Ssl3Update(void* cx, const uint8_t* in, uint32_t len) {
  auto* s = static_cast<Ssl3Mac*>(cx);
  s->obj->update(s->inner.cx, in, len);
}
void Ssl3End(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut) {
  auto* s = static_cast<Ssl3Mac*>(cx);
  // Twenty bytes hold the longer of the two possible digests, SHA-1; `n` carries the true length,
  // 16 for MD5. The pad buffer has the 48 bytes MD5 needs, and SHA-1 uses the first 40.
  uint8_t inner[20], pad[48];
  uint32_t n;
  s->obj->end(s->inner.cx, inner, &n, sizeof inner);
  std::memset(pad, 0x5c, sizeof pad);
  // The inner digest has been copied out, so the context can be begun again for the outer hash.
  // The order secret, pad, inner digest is fixed by the SSL 3.0 definition.
  s->obj->begin(s->inner.cx);
  s->obj->update(s->inner.cx, s->secret.data(), uint32_t(s->secret.size()));
  s->obj->update(s->inner.cx, pad, s->padLen);
  s->obj->update(s->inner.cx, inner, n);
  s->obj->end(s->inner.cx, out, outLen, maxOut);
}
void Ssl3Free(void* cx) {
  auto* s = static_cast<Ssl3Mac*>(cx);
  s->obj->destroy(s->inner.cx, 1);
  // The secret is a private copy of the key value, so it is wiped before the vector returns its
  // memory.
  if (!s->secret.empty()) SMEM_Wipe(s->secret.data(), s->secret.size());
  delete s;
}

// ---- sign and verify finals ----
CK_RV MacSign(OpContext* op, const uint8_t* in, uint32_t len, uint8_t* out, CK_ULONG* outLen) {
  // `len` is the length of the full MAC, and the result is its leading macLen bytes. With
  // CKM_DES_MAC the full value is 8 bytes and macLen is 4, so the first 4 are returned.
  if (op->macLen > len) return CKR_DEVICE_ERROR;
  std::memcpy(out, in, op->macLen);
  *outLen = op->macLen;
  return CKR_OK;
}
CK_RV MacVerify(OpContext* op, const uint8_t* in, uint32_t len, const uint8_t* sig, uint32_t sigLen) {
  if (sigLen < op->macLen || op->macLen > len) return CKR_SIGNATURE_INVALID;
  return std::memcmp(in, sig, op->macLen) == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// The key is stored untyped. Which cast is right depends on the direction given to LoadLowKey:
// signing and decrypting load the private record, verifying and encrypting the public one.
const SecLowPrivateKey* Priv(OpContext* op) { return static_cast<const SecLowPrivateKey*>(op->key); }
const SecLowPublicKey* Pub(OpContext* op) { return static_cast<const SecLowPublicKey*>(op->key); }

// The low key record of an RSA or DSA key object, freed with the operation
// when it was made for it.
CK_RV LoadLowKey(OpContext* op, Object* key, bool privateKey) {
  // Either half may be a record the key object already holds or one built for this call. Only a
  // built one gets a freeKey, since freeing the object's own record would leave the object with a
  // dangling pointer. The private side learns this from `temp`, the public side by comparing with
  // the object's backing.
  if (privateKey) {
    bool temp = false;
    op->key = LowPrivateOf(key, &temp);
    if (temp) op->freeKey = DestroyLowPrivate;
  } else {
    op->key = LowPublicOf(key);
    if (op->key && key->backing != op->key)
      op->freeKey = [](void* k) { SKEY_DestroyLowPublicKey(static_cast<SecLowPublicKey*>(k)); };
  }
  return op->key ? CKR_OK : CKR_KEY_HANDLE_INVALID;
}

CK_RV RsaSign(OpContext* op, const uint8_t* in, uint32_t len, uint8_t* out, CK_ULONG* outLen) {
  uint32_t n = 0;
  // On entry *outLen is the room in `out`, on success the signature length. It is read before the
  // call and written only after success, so a failed signature leaves the caller's value alone.
  uint32_t room = uint32_t(*outLen);
  // CKM_RSA_X_509 uses the raw function, where the caller supplies the whole block; CKM_RSA_PKCS
  // uses the one that applies the PKCS #1 padding.
  int rc = op->mech == CKM_RSA_X_509 ? SRSA_SignRaw(Priv(op), out, &n, room, in, len)
                                     : SRSA_Sign(Priv(op), out, &n, room, in, len);
  if (rc != 0) return CKR_DEVICE_ERROR;
  *outLen = n;
  return CKR_OK;
}
CK_RV RsaVerify(OpContext* op, const uint8_t* in, uint32_t len, const uint8_t* sig, uint32_t sigLen) {
  int rc = op->mech == CKM_RSA_X_509 ? SRSA_VerifyRaw(Pub(op), sig, sigLen, in, len)
                                     : SRSA_Verify(Pub(op), sig, sigLen, in, len);
  return rc == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// The DER DigestInfo of a digest (heap item).
bool EncodeDigestInfo(int tag, const uint8_t* digest, uint32_t len, SecDatum* der) {
  // On success the caller owns der->data and releases it, as both hash-and-RSA finals do. The
  // intermediate DigestInfo is freed whether or not encoding worked.
  SecDigestInfo* info = SDIG_NewDigestInfo(tag, digest, len);
  if (!info) return false;
  int rc = SDIG_EncodeDigestInfo(nullptr, der, info);
  SDIG_FreeDigestInfo(info);
  return rc == 0;
}
CK_RV HashRsaSign(OpContext* op, const uint8_t* in, uint32_t len, uint8_t* out, CK_ULONG* outLen) {
  // `in` is the finished digest, not the message. It is wrapped with its algorithm identifier
  // before signing, so a signature over an MD5 digest can't pass for one over another hash.
  SecDatum der = {};
  if (!EncodeDigestInfo(op->hashTag, in, len, &der)) return CKR_DEVICE_ERROR;
  uint32_t n = 0;
  int rc = SRSA_Sign(Priv(op), out, &n, uint32_t(*outLen), der.data, der.len);
  SDATUM_Release(&der, 0);
  if (rc != 0) return CKR_DEVICE_ERROR;
  *outLen = n;
  return CKR_OK;
}
// The recovered block must be exactly 00 01 FF.. 00 and our own DER of the
// DigestInfo: nothing else may hide in it.
CK_RV HashRsaVerify(OpContext* op, const uint8_t* in, uint32_t len, const uint8_t* sig, uint32_t sigLen) {
  // Builds the expected encoding and has the RSA layer compare against it, so no DER taken from
  // the signature is ever parsed here. A failure to encode also counts as an invalid signature.
  SecDatum der = {};
  if (!EncodeDigestInfo(op->hashTag, in, len, &der)) return CKR_SIGNATURE_INVALID;
  int rc = SRSA_Verify(Pub(op), sig, sigLen, der.data, der.len);
  SDATUM_Release(&der, 0);
  return rc == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
}

CK_RV DsaSign(OpContext* op, const uint8_t* in, uint32_t len, uint8_t* out, CK_ULONG* outLen) {
  // The input must be exactly a 20-byte digest. CKM_DSA_SHA1 gets it from the hash; with CKM_DSA
  // the caller passes it directly. The room for the signature is checked before any key work
  // starts.
  if (*outLen < SDSA_SIGNATURE_LENGTH || len != 20) return CKR_DEVICE_ERROR;
  const SecLowPrivateKey* key = Priv(op);
  SDsaSignContext* cx = SDSA_SignContextNew(key);
  if (!cx) return CKR_DEVICE_ERROR;
  // The per-signature value is drawn again until it lies in 1..q-1: reducing
  // an out-of-range draw would bias it.
  const SecDatum& q = key->u.dsa.subPrime;
  // Leading zero bytes are skipped so that q can be compared with a 20-byte draw. A q stored as 21
  // bytes with a leading 00 becomes the 20 bytes that follow.
  const uint8_t* qb = q.data;
  uint32_t ql = q.len;
  while (ql > 20 && *qb == 0) qb++, ql--;
  CK_RV rv = CKR_DEVICE_ERROR;
  // The bound keeps a bad key from looping forever. A 160-bit q has its top bit set, so at least
  // half of all draws are accepted, and 64 misses in a row have a chance of at most 2^-64.
  for (int tries = 0; tries < 64 && rv != CKR_OK; tries++) {
    uint8_t k[20];
    if (!Random(k, 20)) break;
    bool zero = true;
    for (uint8_t b : k) zero = zero && b == 0;
    // If q still has more than 20 bytes, any 20-byte value is below it. If it has fewer, nothing
    // is accepted and signing ends with CKR_DEVICE_ERROR.
    bool below = ql > 20 || (ql == 20 && std::memcmp(k, qb, 20) < 0);
    if (zero || !below) continue;
    uint32_t n = 0;
    // Presign takes the drawn value and must come before the signature. If either step fails, rv
    // stays an error and the loop tries again with a new draw; a value is never carried over to a
    // second attempt.
    if (SDSA_Presign(cx, k) == 0 && SDSA_Sign(cx, out, &n, uint32_t(*outLen), in, len) == 0) {
      *outLen = n;
      rv = CKR_OK;
    }
    // Anyone who learns this value together with the signature can compute the private key, so it
    // does not stay on the stack.
    SMEM_Wipe(k, 20);
  }
  SDSA_SignContextFree(cx, 1);
  return rv;
}
CK_RV DsaVerify(OpContext* op, const uint8_t* in, uint32_t len, const uint8_t* sig, uint32_t sigLen) {
  SDsaVerifyContext* cx = SDSA_VerifyContextNew(Pub(op));
  // Each way of failing, a missing context included, comes out as an invalid signature; nothing
  // here can turn an internal error into acceptance.
  if (!cx) return CKR_SIGNATURE_INVALID;
  int rc = SDSA_Verify(cx, sig, sigLen, in, len);
  SDSA_VerifyContextFree(cx, 1);
  return rc == 0 ? CKR_OK : CKR_SIGNATURE_INVALID;
}

// ---- starting operations ----
CK_RV SecretValue(Object* k, std::vector<uint8_t>* v) {
  // Copies the raw key bytes out of the object. Callers receive them in a Wiped so that the copy
  // disappears with its scope.
  const Attr* a = k->Find(CKA_VALUE);
  if (!a) return CKR_KEY_HANDLE_INVALID;
  *v = a->value;
  return CKR_OK;
}

// Wipes its vector on every way out of the scope. Fill it once only: a vector that grows moves its
// bytes and frees the old storage without a wipe.
struct Wiped {
  std::vector<uint8_t> v;
  ~Wiped() {
    if (!v.empty()) SMEM_Wipe(v.data(), v.size());
  }
};

// The one start for encryption and decryption, public-key or secret-key. `usage` is separate from
// the direction so that key wrapping can ask for its own permission attribute. The operation
// reaches the session only at the end, so any failure leaves the session ready for another init.
CK_RV CryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE kh, bool encrypt, CK_ATTRIBUTE_TYPE usage) {
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  // Encryption and decryption share this slot, so a running decryption also blocks a new
  // encryption.
  if (r.s->enc) return CKR_OPERATION_ACTIVE;
  ObjectRef key(r.s, kh);
  if (!key.o) return CKR_KEY_HANDLE_INVALID;
  CK_RV rv = CheckKey(key.o, encrypt ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY, usage);
  if (rv) return rv;
  auto* op = new (std::nothrow) OpContext;
  if (!op) return CKR_HOST_MEMORY;
  op->kind = encrypt ? OP_ENCRYPT : OP_DECRYPT;
  op->mech = m->mechanism;
  CK_ULONG kt = KeyType(key.o);
  // RSA handles one block per call. With `multi` false the update and final entries refuse it, and
  // only the single-call entries work. Encrypting loads the public half, decrypting the private
  // one.
  if (m->mechanism == CKM_RSA_PKCS || m->mechanism == CKM_RSA_X_509) {
    if (kt != CKK_RSA) rv = CKR_KEY_TYPE_INCONSISTENT;
    if (!rv) rv = LoadLowKey(op, key.o, !encrypt);
    op->multi = false;
    op->blockSize = 0;
  } else {
    // The scope ends before the operation is stored, so the key copy is already wiped when init
    // returns.
    Wiped v;
    rv = SecretValue(key.o, &v.v);
    if (!rv) rv = MakeCipher(op, m, kt, v.v, encrypt, false);
    op->multi = true;
  }
  if (rv) {
    delete op;
    return rv;
  }
  r.s->enc = op;
  return CKR_OK;
}

// The kind is compared too, since both directions sit in the same slot: an encrypt update on a
// decrypting session finds nothing instead of running the wrong way.
OpContext* ActiveEnc(Session* s, int kind) { return s->enc && s->enc->kind == kind ? s->enc : nullptr; }
OpContext* ActiveHash(Session* s, int kind) { return s->hash && s->hash->kind == kind ? s->hash : nullptr; }
void EndEnc(Session* s) {
  delete s->enc;
  s->enc = nullptr;
}
void EndHash(Session* s) {
  // Ends the operation, but keeps a plain digest for the next SOFT_DigestInit. Comparing hashFree
  // proves that op->hash is a RawHashState before the cast. Only one spare is held: with an MD5
  // spare in place, a finished SHA-1 digest is deleted as usual.
  OpContext* op = s->hash;
  s->hash = nullptr;
  if (op && op->kind == OP_DIGEST && op->hashFree == HashFree && !s->spareDigest) {
    // The context has taken in caller data, so it is wiped before being parked. flatSize is the
    // size of the context structure, which SOFT_DigestInit sets for each digest it creates.
    SMEM_Wipe(static_cast<RawHashState*>(op->hash)->cx, op->flatSize);
    s->spareDigest = op;
    return;
  }
  delete op;
}

// A session and its active operation of one kind, or the error that says
// why there is none; a multi-part call needs a multi-part operation.
struct OpRef {
  SessionRef r;
  OpContext* op = nullptr;
  CK_RV rv = CKR_OK;
  OpRef(CK_SESSION_HANDLE h, OpContext* (*active)(Session*, int), int kind, bool multiPart) : r(h) {
    if (!r.s) {
      rv = CKR_SESSION_HANDLE_INVALID;
      return;
    }
    op = active(r.s, kind);
    if (!op || (multiPart && !op->multi)) {
      op = nullptr;
      rv = CKR_OPERATION_NOT_INITIALIZED;
    }
  }
};

// Padded update: returns CKR_OK with *outLen set.
CK_RV CryptUpdate(OpContext* op, const uint8_t* in, CK_ULONG len, uint8_t* out, CK_ULONG* outLen) {
  uint32_t room = uint32_t(*outLen), n = 0;
  if (!op->pad) {
    if (op->cipherStep(op->cipher, out, &n, room, in, uint32_t(len)) != 0) return CKR_DEVICE_ERROR;
    *outLen = n;
    return CKR_OK;
  }
  // With padding, the cipher only ever sees whole blocks and the remainder waits in op->block.
  // Encrypting with 8-byte blocks, 3 bytes waiting and 10 new ones: 5 complete the block, 8 bytes
  // go out, and the last 5 wait.
  const uint32_t bs = op->blockSize;
  CK_ULONG total = 0;
  if (op->kind == OP_ENCRYPT) {
    // Too little for a block: the bytes are stored and the call succeeds with no output, which
    // callers must expect.
    if (op->waiting + len < bs) {
      std::memcpy(op->block + op->waiting, in, len);
      op->waiting += uint32_t(len);
      *outLen = 0;
      return CKR_OK;
    }
    // The waiting bytes come earlier in the stream, so their block is completed and encrypted
    // before the new input is touched. CBC chaining depends on that order.
    if (op->waiting) {
      uint32_t take = bs - op->waiting;
      std::memcpy(op->block + op->waiting, in, take);
      if (op->cipherStep(op->cipher, out, &n, room, op->block, bs) != 0) return CKR_DEVICE_ERROR;
      in += take, len -= take, out += n, room -= n, total += n;
      op->waiting = 0;
    }
    // The rest goes through in one step without being copied. After it fewer than a block's bytes
    // remain, so between calls `waiting` is always below the block size when encrypting.
    CK_ULONG whole = len - len % bs;
    if (whole) {
      if (op->cipherStep(op->cipher, out, &n, room, in, uint32_t(whole)) != 0) return CKR_DEVICE_ERROR;
      total += n;
    }
    std::memcpy(op->block, in + whole, len - whole);
    op->waiting = uint32_t(len - whole);
    *outLen = total;
    return CKR_OK;
  }
  // Decrypting: the last whole block is held back for the final call.
  if (len % bs) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  if (len == 0) {
    *outLen = 0;
    return CKR_OK;
  }
  // More input has arrived, so the held block was not the last one and its plaintext can now be
  // released.
  if (op->waiting) {
    if (op->cipherStep(op->cipher, out, &n, room, op->block, bs) != 0) return CKR_DEVICE_ERROR;
    out += n, room -= n, total += n;
    op->waiting = 0;
  }
  // Keeps back the newest block, because it may hold the padding. Starting empty with 8-byte
  // blocks, 24 bytes in give 16 out and 8 held; another 8 then release the held block and take its
  // place.
  CK_ULONG rest = len - bs;
  if (rest) {
    if (op->cipherStep(op->cipher, out, &n, room, in, uint32_t(rest)) != 0) return CKR_DEVICE_ERROR;
    total += n;
  }
  std::memcpy(op->block, in + rest, bs);
  op->waiting = bs;
  *outLen = total;
  return CKR_OK;
}

CK_RV CryptFinal(OpContext* op, uint8_t* out, CK_ULONG* outLen) {
  // Without padding nothing was ever buffered, so there is nothing left to write.
  if (!op->pad) {
    *outLen = 0;
    return CKR_OK;
  }
  const uint32_t bs = op->blockSize;
  uint32_t n = 0;
  if (op->kind == OP_ENCRYPT) {
    // Each padding byte holds the padding length, 1 to a full block. With 8-byte blocks and 5
    // waiting, three bytes of 03 are added; with none waiting, a whole block of 08, so that
    // decryption always finds padding to remove.
    uint8_t padv = uint8_t(bs - op->waiting);
    std::memset(op->block + op->waiting, padv, padv);
    if (*outLen < bs) return CKR_BUFFER_TOO_SMALL;
    if (op->cipherStep(op->cipher, out, &n, bs, op->block, bs) != 0) return CKR_DEVICE_ERROR;
    *outLen = n;
    return CKR_OK;
  }
  // Decryption must end with one held block. None is there when no ciphertext was supplied, and
  // that is a length error, not an empty message.
  if (op->waiting != bs) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  // Decrypts into a local buffer, so that padding bytes never reach the caller and `out` needs
  // room for the real data only.
  uint8_t plain[16];
  if (op->cipherStep(op->cipher, plain, &n, sizeof plain, op->block, bs) != 0) return CKR_DEVICE_ERROR;
  uint8_t padv = plain[bs - 1];
  // Never claim more bytes than were decrypted.
  if (padv == 0 || padv > bs) {
    SMEM_Wipe(plain, sizeof plain);
    return CKR_ENCRYPTED_DATA_INVALID;
  }
  if (*outLen < bs - padv) return CKR_BUFFER_TOO_SMALL;
  // With 8-byte blocks and a final byte of 03, the caller receives 8 - 3 = 5 bytes. A full block
  // of padding gives 0 bytes and still succeeds.
  std::memcpy(out, plain, bs - padv);
  *outLen = bs - padv;
  SMEM_Wipe(plain, sizeof plain);
  return CKR_OK;
}

// Block-cipher MAC: data goes through the CBC cipher block by block.
CK_RV MacFeed(OpContext* op, const uint8_t* in, CK_ULONG len) {
  // Each full block overwrites op->last, since a CBC MAC is the last cipher block and the earlier
  // ones matter only through chaining. Twenty bytes with 8-byte blocks run two blocks and leave 4
  // waiting, however the caller splits them.
  const uint32_t bs = op->blockSize;
  uint32_t n;
  while (len) {
    uint32_t take = std::min<uint32_t>(uint32_t(len), bs - op->waiting);
    std::memcpy(op->block + op->waiting, in, take);
    op->waiting += take, in += take, len -= take;
    if (op->waiting == bs) {
      if (op->cipherStep(op->cipher, op->last, &n, bs, op->block, bs) != 0) return CKR_DEVICE_ERROR;
      op->waiting = 0;
      op->sawBlock = 1;
    }
  }
  return CKR_OK;
}
CK_RV MacFinish(OpContext* op, uint8_t* out, uint32_t* len) {
  const uint32_t bs = op->blockSize;
  uint32_t n;
  // An incomplete block is filled with zeros. A message that ends on a block boundary gets no
  // extra block, while an empty one gets a single zero block; sawBlock tells those two apart.
  if (op->waiting || !op->sawBlock) {
    std::memset(op->block + op->waiting, 0, bs - op->waiting);
    if (op->cipherStep(op->cipher, op->last, &n, bs, op->block, bs) != 0) return CKR_DEVICE_ERROR;
    op->waiting = 0;
  }
  std::memcpy(out, op->last, bs);
  *len = bs;
  return CKR_OK;
}

// Guards the default branch of SignVerifyInit. MakeCipher also accepts plain cipher mechanisms, so
// without this test CKM_DES_CBC, say, would start as a signature.
bool IsBlockMac(CK_MECHANISM_TYPE m) {
  switch (m) {
    case CKM_RC2_MAC:
    case CKM_RC2_MAC_GENERAL:
    case CKM_DES_MAC:
    case CKM_DES_MAC_GENERAL:
    case CKM_DES3_MAC:
    case CKM_DES3_MAC_GENERAL:
    case CKM_CDMF_MAC:
    case CKM_CDMF_MAC_GENERAL:
    case CKM_RC5_MAC:
    case CKM_RC5_MAC_GENERAL: return true;
    default: return false;
  }
}

CK_ULONG GeneralLength(CK_MECHANISM_PTR m) {
  if (!m->pParameter) return 0;
  // Where the requested length sits depends on the mechanism: RC2 and RC5 put it after their
  // cipher settings in a structure, the others pass a bare CK_ULONG. The value is the caller's
  // wish, and users of it cap it at the full MAC length.
  switch (m->mechanism) {
    case CKM_RC2_MAC_GENERAL:
      return m->ulParameterLen >= sizeof(CK_RC2_MAC_GENERAL_PARAMS)
                 ? static_cast<CK_RC2_MAC_GENERAL_PARAMS*>(m->pParameter)->ulMacLength
                 : 0;
    case CKM_RC5_MAC_GENERAL:
      return m->ulParameterLen >= sizeof(CK_RC5_MAC_GENERAL_PARAMS)
                 ? static_cast<CK_RC5_MAC_GENERAL_PARAMS*>(m->pParameter)->ulMacLength
                 : 0;
    default: return m->ulParameterLen >= sizeof(CK_ULONG) ? *static_cast<CK_ULONG*>(m->pParameter) : 0;
  }
}

// Starts signing, verifying and verify-recover. Each case chooses how data is collected (a hash, a
// block cipher or not at all) and which final functions work on the result. The final functions
// may be set even after an error, because the operation is then deleted before the session sees
// it.
CK_RV SignVerifyInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE kh, bool sign, int kind) {
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  // Digests share this slot, so a session can't sign while it is digesting.
  if (r.s->hash) return CKR_OPERATION_ACTIVE;
  ObjectRef key(r.s, kh);
  if (!key.o) return CKR_KEY_HANDLE_INVALID;
  CK_ATTRIBUTE_TYPE usage = kind == OP_VERIFY_RECOVER ? CKA_VERIFY_RECOVER : sign ? CKA_SIGN : CKA_VERIFY;
  CK_RV rv = CheckKey(key.o, sign ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY, usage);
  if (rv) return rv;
  auto* op = new (std::nothrow) OpContext;
  if (!op) return CKR_HOST_MEMORY;
  op->kind = kind;
  op->mech = m->mechanism;
  CK_ULONG kt = KeyType(key.o);
  CK_MECHANISM_TYPE mech = m->mechanism;
  // Signing needs the private half; verifying and recovering need the public one.
  auto loadAsym = [&] { return LoadLowKey(op, key.o, sign); };
  // MACs compare what the final step computes with the signature.
  auto asMac = [&](uint32_t macLen) {
    op->macLen = macLen;
    op->multi = true;
    op->sign = MacSign;
    op->verify = MacVerify;
  };
  switch (mech) {
    // These two leave `multi` false and have no hash, so the caller's data goes to RSA directly in
    // a single call.
    case CKM_RSA_PKCS:
    case CKM_RSA_X_509:
      if (kt != CKK_RSA) rv = CKR_KEY_TYPE_INCONSISTENT;
      if (!rv) rv = loadAsym();
      op->sign = RsaSign;
      op->verify = RsaVerify;
      break;
    case CKM_MD2_RSA_PKCS:
    case CKM_MD5_RSA_PKCS:
    case CKM_SHA1_RSA_PKCS:
      if (kt != CKK_RSA) rv = CKR_KEY_TYPE_INCONSISTENT;
      if (!rv) rv = loadAsym();
      // The digest starts at init so that updates have somewhere to go. The mechanism is mapped to
      // its bare hash, which also sets the hashTag the DigestInfo needs.
      if (!rv && !StartHash(op, mech == CKM_MD2_RSA_PKCS ? CKM_MD2 : mech == CKM_MD5_RSA_PKCS ? CKM_MD5 : CKM_SHA_1))
        rv = CKR_HOST_MEMORY;
      op->multi = true;
      op->sign = HashRsaSign;
      op->verify = HashRsaVerify;
      break;
    case CKM_DSA:
    case CKM_DSA_SHA1:
      if (kt != CKK_DSA) rv = CKR_KEY_TYPE_INCONSISTENT;
      if (!rv) rv = loadAsym();
      if (!rv && mech == CKM_DSA_SHA1 && !StartHash(op, CKM_SHA_1)) rv = CKR_HOST_MEMORY;
      // Only the SHA-1 form can take data in parts. CKM_DSA signs a ready digest, so it keeps to
      // the single call.
      op->multi = mech == CKM_DSA_SHA1;
      op->sign = DsaSign;
      op->verify = DsaVerify;
      break;
    case CKM_MD2_HMAC:
    case CKM_MD5_HMAC:
    case CKM_SHA_1_HMAC:
    case CKM_MD2_HMAC_GENERAL:
    case CKM_MD5_HMAC_GENERAL:
    case CKM_SHA_1_HMAC_GENERAL: {
      const Attr* v = key.o->Find(CKA_VALUE);
      if (!v) {
        rv = CKR_KEY_SIZE_RANGE;
        break;
      }
      // The same tag numbers as in RawHash. The tag also gives the full MAC length below: 20 bytes
      // for SHA-1, 16 for MD2 and MD5.
      int tag = (mech == CKM_MD2_HMAC || mech == CKM_MD2_HMAC_GENERAL)   ? 1
                : (mech == CKM_MD5_HMAC || mech == CKM_MD5_HMAC_GENERAL) ? 3
                                                                         : 4;
      SecHmacContext* hm = SHMAC_Create(tag, v->value.data(), uint32_t(v->value.size()));
      if (!hm) {
        rv = CKR_HOST_MEMORY;
        break;
      }
      SHMAC_Begin(hm);
      op->hash = hm;
      op->hashUpdate = HmacUpdate;
      op->hashEnd = HmacEnd;
      op->hashFree = HmacFree;
      uint32_t full = tag == 4 ? 20 : 16;
      bool general = mech == CKM_MD2_HMAC_GENERAL || mech == CKM_MD5_HMAC_GENERAL || mech == CKM_SHA_1_HMAC_GENERAL;
      // A general HMAC returns the requested number of leading bytes, never more than the hash
      // gives: with SHA-1, a request for 10 yields 10 and one for 64 yields 20.
      asMac(general ? uint32_t(std::min<CK_ULONG>(GeneralLength(m), full)) : full);
      break;
    }
    case CKM_SSL3_MD5_MAC:
    case CKM_SSL3_SHA1_MAC: {
      const Attr* v = key.o->Find(CKA_VALUE);
      if (!v) {
        rv = CKR_KEY_SIZE_RANGE;
        break;
      }
      int type, tag;
      const SecHashObject* obj = RawHash(mech == CKM_SSL3_MD5_MAC ? CKM_MD5 : CKM_SHA_1, &type, &tag);
      auto* s3 = new Ssl3Mac;
      s3->obj = obj;
      s3->inner = {obj, obj->create()};
      s3->secret = v->value;
      // Pad lengths of the SSL 3.0 MAC, 48 bytes for MD5 and 40 for SHA-1. Ssl3End uses the stored
      // value again, so the inner and outer pads agree.
      s3->padLen = mech == CKM_SSL3_MD5_MAC ? 48 : 40;
      if (!s3->inner.cx) {
        delete s3;
        rv = CKR_HOST_MEMORY;
        break;
      }
      uint8_t pad[48];
      std::memset(pad, 0x36, sizeof pad);
      // The inner hash takes the secret and the 0x36 pad now, so that updates only append message
      // data.
      obj->begin(s3->inner.cx);
      obj->update(s3->inner.cx, s3->secret.data(), uint32_t(s3->secret.size()));
      obj->update(s3->inner.cx, pad, s3->padLen);
      op->hash = s3;
      op->hashUpdate = Ssl3Update;
      op->hashEnd = Ssl3End;
      op->hashFree = Ssl3Free;
      asMac(uint32_t(std::min<CK_ULONG>(GeneralLength(m), tag == 4 ? 20 : 16)));
      break;
    }
    default:
      if (!IsBlockMac(mech)) {
        rv = CKR_MECHANISM_INVALID;
        break;
      }
      {
        Wiped v;
        // The key copy lives in this block alone. A block MAC always encrypts, even when
        // verifying: it is computed afresh and compared.
        rv = SecretValue(key.o, &v.v);
        if (!rv) rv = MakeCipher(op, m, kt, v.v, true, true);
      }
      if (!rv) {
        bool general = (mech & 0xf) == 4;
        CK_ULONG full = op->blockSize;
        op->pad = false;
        asMac(uint32_t(general ? std::min<CK_ULONG>(GeneralLength(m), full) : full / 2));
      }
  }
  if (rv) {
    delete op;
    return rv;
  }
  r.s->hash = op;
  return CKR_OK;
}

CK_RV HashFeed(OpContext* op, const uint8_t* in, CK_ULONG len) {
  // The hash goes first; an operation with a cipher and no hash is a block-cipher MAC. One with
  // neither, such as raw RSA, has nowhere to collect data.
  if (op->hash) {
    op->hashUpdate(op->hash, in, uint32_t(len));
    return CKR_OK;
  }
  if (op->cipher) return MacFeed(op, in, len);
  return CKR_OPERATION_NOT_INITIALIZED;
}

// The value a sign or verify final step works on: the digest or the MAC.
CK_RV HashResult(OpContext* op, uint8_t* out, uint32_t* len) {
  if (op->hash) {
    // The 20 is the size of the buffer SignVerifyFinal passes in and the length of the longest
    // digest here. A longer hash would need both changed.
    op->hashEnd(op->hash, out, len, 20);
    return CKR_OK;
  }
  return MacFinish(op, out, len);
}

}  // namespace

// These two forms for key wrapping take no lock themselves, so they must be called with the
// token's lock already held. The SOFT_ entries take it and then call CryptInit in the same way.
CK_RV EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key, CK_ATTRIBUTE_TYPE usage) {
  return CryptInit(h, m, key, true, usage);
}
CK_RV DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key, CK_ATTRIBUTE_TYPE usage) {
  return CryptInit(h, m, key, false, usage);
}

}  // namespace softoken

using namespace softoken;

extern "C" {

CK_RV SOFT_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  // Slot 3 is not answered here. No lock is taken either: the function reads only the constant
  // table.
  if (id != 1 && id != 2) return CKR_SLOT_ID_INVALID;
  CK_ULONG n = 0;
  for (const MechRow& r : kMechanisms)
    if (id == 1 || r.slot2) n++;
  // The usual PKCS #11 two-step: a null list asks for the count, 80 for slot 1 or 24 for slot 2,
  // and a second call fetches the entries. A list that is too small receives nothing but the
  // needed count.
  if (!list) {
    *count = n;
    return CKR_OK;
  }
  if (*count < n) {
    *count = n;
    return CKR_BUFFER_TOO_SMALL;
  }
  CK_ULONG i = 0;
  for (const MechRow& r : kMechanisms)
    if (id == 1 || r.slot2) list[i++] = r.mech;
  *count = n;
  return CKR_OK;
}

CK_RV SOFT_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  if (id != 1 && id != 2) return CKR_SLOT_ID_INVALID;
  for (const MechRow& r : kMechanisms)
    if (r.mech == type && (id == 1 || r.slot2)) {
      info->ulMinKeySize = r.minKey;
      info->ulMaxKeySize = r.maxKey;
      info->flags = r.flags;
      return CKR_OK;
    }
  return CKR_MECHANISM_INVALID;
}

CK_RV SOFT_EncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  SOFT_GUARD;
  return CryptInit(h, m, key, true, CKA_ENCRYPT);
}
CK_RV SOFT_DecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  SOFT_GUARD;
  return CryptInit(h, m, key, false, CKA_DECRYPT);
}

// Inline, with the unpadded step in place: stream ciphers are called a
// record at a time.
static inline CK_RV CryptUpdateEntry(CK_SESSION_HANDLE h, int kind, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out,
                                     CK_ULONG_PTR outLen) {
  // Asks for a multi-part operation, which keeps RSA contexts out: they have no cipherStep to
  // call.
  OpRef o(h, ActiveEnc, kind, true);
  OpContext* op = o.op;
  if (!op) return o.rv;
  if (op->pad) return CryptUpdate(op, in, len, out, outLen);
  uint32_t n = 0;
  if (op->cipherStep(op->cipher, out, &n, uint32_t(*outLen), in, uint32_t(len)) != 0) return CKR_DEVICE_ERROR;
  *outLen = n;
  return CKR_OK;
}

static CK_RV CryptFinalEntry(CK_SESSION_HANDLE h, int kind, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  OpRef o(h, ActiveEnc, kind, true);
  if (!o.op) return o.rv;
  CK_RV rv = CryptFinal(o.op, out, outLen);
  // The operation ends whatever CryptFinal returned, so a failed final can't be repeated; the
  // caller has to start again with an init.
  EndEnc(o.r.s);
  return rv;
}

static CK_RV CryptOne(CK_SESSION_HANDLE h, int kind, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out,
                      CK_ULONG_PTR outLen) {
  // Accepts both kinds of operation, unlike the update and final entries, and always ends it, on
  // failure too.
  OpRef o(h, ActiveEnc, kind, false);
  if (!o.op) return o.rv;
  OpContext* op = o.op;
  CK_RV rv = CKR_OK;
  if (op->pad) {
    // `first` goes in as the room and comes back as the bytes written; the final step gets what is
    // left. Encrypting 10 bytes with 8-byte blocks writes 8 and then 8 more, 16 in all, so `out`
    // needs room for the padding.
    CK_ULONG room = *outLen, first = room;
    rv = CryptUpdate(op, in, len, out, &first);
    if (rv) {
      *outLen = 0;
    } else {
      CK_ULONG second = room - first;
      rv = CryptFinal(op, out + first, &second);
      *outLen = rv ? 0 : first + second;
    }
  } else if (!op->multi) {
    uint32_t n = 0;
    int rc;
    if (kind == OP_ENCRYPT)
      rc = op->mech == CKM_RSA_X_509 ? SRSA_EncryptRaw(Pub(op), out, &n, uint32_t(*outLen), in, uint32_t(len))
                                     : SRSA_Encrypt(Pub(op), out, &n, uint32_t(*outLen), in, uint32_t(len));
    else
      rc = op->mech == CKM_RSA_X_509 ? SRSA_DecryptRaw(Priv(op), out, &n, uint32_t(*outLen), in, uint32_t(len))
                                     : SRSA_Decrypt(Priv(op), out, &n, uint32_t(*outLen), in, uint32_t(len));
    if (rc != 0) rv = CKR_DEVICE_ERROR;
    *outLen = n;
  } else {
    uint32_t n = 0;
    if (op->cipherStep(op->cipher, out, &n, uint32_t(*outLen), in, uint32_t(len)) != 0) rv = CKR_DEVICE_ERROR;
    *outLen = n;
  }
  EndEnc(o.r.s);
  return rv;
}

CK_RV SOFT_Encrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return CryptOne(h, OP_ENCRYPT, in, len, out, outLen);
}
CK_RV SOFT_EncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return CryptUpdateEntry(h, OP_ENCRYPT, in, len, out, outLen);
}
CK_RV SOFT_EncryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return CryptFinalEntry(h, OP_ENCRYPT, out, outLen);
}
CK_RV SOFT_Decrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return CryptOne(h, OP_DECRYPT, in, len, out, outLen);
}
CK_RV SOFT_DecryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return CryptUpdateEntry(h, OP_DECRYPT, in, len, out, outLen);
}
CK_RV SOFT_DecryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return CryptFinalEntry(h, OP_DECRYPT, out, outLen);
}

CK_RV SOFT_DigestInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  if (r.s->hash) return CKR_OPERATION_ACTIVE;
  // Reuses the digest parked by EndHash if the mechanism matches. Its context was wiped, so it
  // must be begun again before any data; its function pointers and flatSize are still right. A
  // spare of another mechanism stays where it is.
  if (OpContext* spare = r.s->spareDigest; spare && spare->mech == m->mechanism) {
    auto* h = static_cast<RawHashState*>(spare->hash);
    h->obj->begin(h->cx);
    r.s->spareDigest = nullptr;
    r.s->hash = spare;
    return CKR_OK;
  }
  auto* op = new (std::nothrow) OpContext;
  if (!op) return CKR_HOST_MEMORY;
  op->kind = OP_DIGEST;
  op->mech = m->mechanism;
  op->multi = true;
  int type, tag;
  // Asked before StartHash, which returns false both for an unknown mechanism and for lack of
  // memory, so that the two get different error codes.
  if (!RawHash(m->mechanism, &type, &tag)) {
    delete op;
    return CKR_MECHANISM_INVALID;
  }
  if (!StartHash(op, m->mechanism)) {
    delete op;
    return CKR_HOST_MEMORY;
  }
  // The size of the context structure. EndHash wipes that many bytes, and the saved-state entries
  // use it as the length of the flattened context.
  op->flatSize = type == SHASH_MD2   ? sizeof(SMd2Context)
                 : type == SHASH_MD5 ? sizeof(SMd5Context)
                                     : sizeof(SSha1Context);
  r.s->hash = op;
  return CKR_OK;
}

CK_RV SOFT_DigestUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_DIGEST, false);
  if (!o.op) return o.rv;
  o.op->hashUpdate(o.op->hash, in, uint32_t(len));
  return CKR_OK;
}

CK_RV SOFT_DigestKey(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE kh) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_DIGEST, false);
  if (!o.op) return o.rv;
  OpContext* op = o.op;
  ObjectRef key(o.r.s, kh);
  if (!key.o) return CKR_KEY_HANDLE_INVALID;
  // Only secret keys have a value that can be digested as it stands. The bytes go straight into
  // the hash and are not handed to the caller.
  if (key.o->cls != CKO_SECRET_KEY) return CKR_KEY_TYPE_INCONSISTENT;
  const Attr* v = key.o->Find(CKA_VALUE);
  if (!v) return CKR_KEY_HANDLE_INVALID;
  op->hashUpdate(op->hash, v->value.data(), uint32_t(v->value.size()));
  return CKR_OK;
}

CK_RV SOFT_DigestFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_DIGEST, false);
  if (!o.op) return o.rv;
  OpContext* op = o.op;
  CK_RV rv = CKR_OK;
  if (out) {
    // SHA-1 gives 20 bytes, MD2 and MD5 give 16. The length is checked before the hash is
    // finished, so a short buffer is never written to.
    uint32_t want = op->hashType == SHASH_SHA1 ? 20 : 16;
    if (*outLen < want) {
      rv = CKR_BUFFER_TOO_SMALL;
      *outLen = want;
    } else {
      uint32_t n = 0;
      op->hashEnd(op->hash, out, &n, uint32_t(*outLen));
      *outLen = n;
    }
  } else {
    *outLen = 0;
  }
  // Reached on every path above, so the session can start a new digest whatever this call
  // returned.
  EndHash(o.r.s);
  return rv;
}

CK_RV SOFT_Digest(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  // The two calls below take the same lock again, so it has to be one that its owner may enter
  // repeatedly. Holding it here keeps other threads out between update and final.
  SOFT_GUARD;
  CK_RV rv = SOFT_DigestUpdate(h, in, len);
  // The update fails only when there is no session or no active digest, so there is nothing to end
  // on this return.
  if (rv) return rv;
  return SOFT_DigestFinal(h, out, outLen);
}

CK_RV SOFT_SignInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  SOFT_GUARD;
  return SignVerifyInit(h, m, key, true, OP_SIGN);
}
CK_RV SOFT_VerifyInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  SOFT_GUARD;
  return SignVerifyInit(h, m, key, false, OP_VERIFY);
}

CK_RV SOFT_SignUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_SIGN, true);
  return o.op ? HashFeed(o.op, in, len) : o.rv;
}
CK_RV SOFT_VerifyUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_VERIFY, true);
  return o.op ? HashFeed(o.op, in, len) : o.rv;
}

}  // extern "C"

namespace {

// The final step of a multi-part sign or verify over the digest or MAC;
// any failure is reported as `failure`.
template <typename Finish>
CK_RV SignVerifyFinal(CK_SESSION_HANDLE h, int kind, CK_RV failure, Finish finish) {
  OpRef o(h, ActiveHash, kind, true);
  if (!o.op) return o.rv;
  // Room for a SHA-1 digest, the longest value HashResult delivers from a hash; a block MAC needs
  // one cipher block.
  uint8_t digest[20];
  uint32_t n = 0;
  CK_RV rv = HashResult(o.op, digest, &n);
  if (!rv) rv = finish(o.op, digest, n);
  EndHash(o.r.s);
  // Problems with the session or operation are returned as they are, but anything that goes wrong
  // in the computation becomes the one code given by the caller. For verification that makes every
  // such failure an invalid signature.
  return rv ? failure : CKR_OK;
}

// A single-call sign or verify: multi-part mechanisms take the data and
// go on to their final step, the others work on the data directly.
template <typename Final, typename Direct>
CK_RV SignVerifyOne(CK_SESSION_HANDLE h, int kind, CK_BYTE_PTR in, CK_ULONG len, CK_RV failure, Final final,
                    Direct direct) {
  OpRef o(h, ActiveHash, kind, false);
  if (!o.op) return o.rv;
  if (o.op->multi) {
    if (HashFeed(o.op, in, len)) {
      EndHash(o.r.s);
      return failure;
    }
    // The final entry finds the operation again by handle and ends it, so `o.op` is gone
    // afterwards and must not be ended a second time here. The direct path below has no such call
    // and ends the operation itself.
    return final();
  }
  CK_RV rv = direct(o.op);
  EndHash(o.r.s);
  return rv ? failure : CKR_OK;
}

}  // namespace

extern "C" {

CK_RV SOFT_SignFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return SignVerifyFinal(h, OP_SIGN, CKR_DEVICE_ERROR, [&](OpContext* op, const uint8_t* digest, uint32_t n) {
    return op->sign(op, digest, n, out, outLen);
  });
}

CK_RV SOFT_VerifyFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG sigLen) {
  SOFT_GUARD;
  return SignVerifyFinal(h, OP_VERIFY, CKR_SIGNATURE_INVALID, [&](OpContext* op, const uint8_t* digest, uint32_t n) {
    return op->verify(op, digest, n, sig, uint32_t(sigLen));
  });
}

CK_RV SOFT_Sign(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  return SignVerifyOne(
      h, OP_SIGN, in, len, CKR_DEVICE_ERROR, [&] { return SOFT_SignFinal(h, out, outLen); },
      [&](OpContext* op) { return op->sign(op, in, uint32_t(len), out, outLen); });
}

CK_RV SOFT_Verify(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR sig, CK_ULONG sigLen) {
  SOFT_GUARD;
  return SignVerifyOne(
      h, OP_VERIFY, in, len, CKR_SIGNATURE_INVALID, [&] { return SOFT_VerifyFinal(h, sig, sigLen); },
      [&](OpContext* op) { return op->verify(op, in, uint32_t(len), sig, uint32_t(sigLen)); });
}

CK_RV SOFT_SignRecoverInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  SOFT_GUARD;
  if (m->mechanism != CKM_RSA_PKCS && m->mechanism != CKM_RSA_X_509) return CKR_MECHANISM_INVALID;
  // Recorded as an ordinary signature, which is why SOFT_SignRecover can pass straight on to
  // SOFT_Sign. Only the two RSA mechanisms without a hash qualify, since a signed digest would not
  // give the data back.
  return SignVerifyInit(h, m, key, true, OP_SIGN);
}
CK_RV SOFT_SignRecover(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  return SOFT_Sign(h, in, len, out, outLen);
}

CK_RV SOFT_VerifyRecoverInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE key) {
  SOFT_GUARD;
  if (m->mechanism != CKM_RSA_PKCS && m->mechanism != CKM_RSA_X_509) return CKR_MECHANISM_INVALID;
  // Has its own kind, so SOFT_Verify can't consume the operation and SOFT_VerifyRecover can't use
  // one started for plain verification.
  return SignVerifyInit(h, m, key, false, OP_VERIFY_RECOVER);
}

CK_RV SOFT_VerifyRecover(CK_SESSION_HANDLE h, CK_BYTE_PTR sig, CK_ULONG sigLen, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_VERIFY_RECOVER, false);
  if (!o.op) return o.rv;
  OpContext* op = o.op;
  uint32_t n = 0;
  // Returns the data held in the signature and compares it with nothing; judging the content is
  // left to the caller. *outLen changes only on success.
  int rc = op->mech == CKM_RSA_X_509 ? SRSA_VerifyRecoverRaw(Pub(op), out, &n, uint32_t(*outLen), sig, uint32_t(sigLen))
                                     : SRSA_VerifyRecover(Pub(op), out, &n, uint32_t(*outLen), sig, uint32_t(sigLen));
  EndHash(o.r.s);
  if (rc != 0) return CKR_DEVICE_ERROR;
  *outLen = n;
  return CKR_OK;
}

}  // extern "C"

namespace {

// Dual operations: the cipher step, then the digest, sign or verify step
// over the plaintext (the input when encrypting, the output when
// decrypting).
template <CK_RV (*Crypt)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR),
          CK_RV (*Feed)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG), bool Decrypting>
CK_RV Dual(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  // Holds the lock over both steps, so no other thread can slip a call in between and the cipher
  // and hash streams stay in step. Both steps take it again themselves.
  SOFT_GUARD;
  CK_RV rv = Crypt(h, in, len, out, outLen);
  // If the cipher step fails nothing is fed, so the digest or MAC doesn't run ahead of the cipher.
  if (rv) return rv;
  // When decrypting, *outLen is now the number of plaintext bytes just produced, which with
  // padding can be less than `len`, or 0 while a block is held back.
  return Decrypting ? Feed(h, out, *outLen) : Feed(h, in, len);
}

}  // namespace

extern "C" {

CK_RV SOFT_DigestEncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out,
                               CK_ULONG_PTR outLen) {
  return Dual<SOFT_EncryptUpdate, SOFT_DigestUpdate, false>(h, in, len, out, outLen);
}
CK_RV SOFT_DecryptDigestUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out,
                               CK_ULONG_PTR outLen) {
  return Dual<SOFT_DecryptUpdate, SOFT_DigestUpdate, true>(h, in, len, out, outLen);
}
CK_RV SOFT_SignEncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  return Dual<SOFT_EncryptUpdate, SOFT_SignUpdate, false>(h, in, len, out, outLen);
}
CK_RV SOFT_DecryptVerifyUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG len, CK_BYTE_PTR out,
                               CK_ULONG_PTR outLen) {
  return Dual<SOFT_DecryptUpdate, SOFT_VerifyUpdate, true>(h, in, len, out, outLen);
}

// Saved state: records of {kind (32-bit), mechanism (32-bit), flattened
// context}, integers little-endian.
CK_RV SOFT_GetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  SOFT_GUARD;
  OpRef o(h, ActiveHash, OP_DIGEST, false);
  if (!o.op) return o.rv;
  OpContext* op = o.op;
  if (!op->flatSize) return CKR_OPERATION_NOT_INITIALIZED;
  // Two 32-bit integers and the flattened context. A null `out` only reports this size. Saving
  // doesn't disturb the digest, which can go on afterwards.
  CK_ULONG need = 8 + op->flatSize;
  if (out) {
    if (*outLen < need) {
      *outLen = need;
      return CKR_BUFFER_TOO_SMALL;
    }
    // Written byte by byte so the layout doesn't depend on the machine: the digest kind, 2,
    // becomes 02 00 00 00.
    auto put32 = [](uint8_t* p, uint32_t v) {
      for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
    };
    put32(out, OP_DIGEST);
    put32(out + 4, uint32_t(op->mech));
    void* cx = static_cast<RawHashState*>(op->hash)->cx;
    switch (op->hashType) {
      case SHASH_MD2: SCRY_Md2Flatten(static_cast<SMd2Context*>(cx), out + 8); break;
      case SHASH_MD5: SCRY_Md5Flatten(static_cast<SMd5Context*>(cx), out + 8); break;
      default: SCRY_Sha1Flatten(static_cast<SSha1Context*>(cx), out + 8); break;
    }
  }
  *outLen = need;
  return CKR_OK;
}

CK_RV SOFT_SetOperationState(CK_SESSION_HANDLE h, CK_BYTE_PTR state, CK_ULONG len, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  auto get32 = [](const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  // Works through the records one after the other. Each replaces whatever the slot held, so the
  // last one decides the state; an empty input changes nothing and succeeds.
  while (len > 0) {
    // Both header integers must be present before they are read, and this also keeps `len - 8`
    // below from wrapping around.
    if (len < 8) return CKR_SAVED_STATE_INVALID;
    uint32_t kind = get32(state), mech = get32(state + 4);
    if (kind != OP_DIGEST) return CKR_SAVED_STATE_INVALID;
    // SOFT_DigestInit refuses a session that is busy, so the current operation, of whatever kind,
    // is ended first.
    EndHash(r.s);
    CK_MECHANISM m = {mech, nullptr, 0};
    CK_RV rv = SOFT_DigestInit(h, &m);
    if (rv) return rv;
    OpContext* op = r.s->hash;
    // The size is known only once the mechanism has been started, so the length is checked here,
    // before the context is read. A short record ends the new digest again.
    if (len - 8 < op->flatSize) {
      EndHash(r.s);
      return CKR_SAVED_STATE_INVALID;
    }
    auto* hs = static_cast<RawHashState*>(op->hash);
    void* fresh = nullptr;
    switch (op->hashType) {
      case SHASH_MD2: fresh = SCRY_Md2Resurrect(state + 8); break;
      case SHASH_MD5: fresh = SCRY_Md5Resurrect(state + 8); break;
      default: fresh = SCRY_Sha1Resurrect(state + 8); break;
    }
    if (!fresh) return CKR_HOST_MEMORY;
    // The context made by SOFT_DigestInit gives way to the restored one. The old one is destroyed
    // only after the restore has worked, so the state never points at freed memory. Function table
    // and flatSize still fit, as the mechanism is the same.
    hs->obj->destroy(hs->cx, 1);
    hs->cx = fresh;
    state += 8 + op->flatSize;
    len -= 8 + op->flatSize;
  }
  return CKR_OK;
}

}  // extern "C"
