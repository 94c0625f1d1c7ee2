// What the token layer knows about each mechanism: its key type, key
// generation, block size and IV length; mechanism parameters built from IVs
// and algorithm identifiers and written back; the padding variants and the
// ciphers under the password-based mechanisms.
//
// Parameters are the standard PKCS #11 structures with native-width fields,
// held in heap items.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"
#include "security/token/secpbe.h"

namespace {

bool In(CK_MECHANISM_TYPE m, CK_MECHANISM_TYPE lo, CK_MECHANISM_TYPE hi) { return m >= lo && m <= hi; }

// Mechanisms that take no IV. P11W_IVLength, P11W_ParamFromIV, P11W_IVFromParam and the algorithm
// identifier converters consult this list, so adding a value here changes them together. 0x101 is
// absent because it still carries an RC2 parameter structure; those functions test for it by name.
bool NoIv(CK_MECHANISM_TYPE m) {
  switch (m) {
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x111:
    case 0x121:
    case 0x132:
    case 0x141:
    case 0x301:
    case 0x311:
    case 0x321:
    case 0x331:
    case 0x341: return true;
    default: return false;
  }
}

bool IsPbe(CK_MECHANISM_TYPE m) { return P11W_PBETagOfMechanism(m) != 0; }

// Builds a heap item that owns its own data block. With data null the block is zero-filled, which
// lets a caller lay out a structure in it afterwards. With len 0 there is no data block but the
// item still exists, so callers can tell "no parameter needed" from the null that means allocation
// failed.
SecDatum* NewItem(const void* data, size_t len) {
  auto* item = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!item) return nullptr;
  if (len) {
    if (!SDATUM_Alloc(nullptr, item, uint32_t(len))) {
      // Nothing else refers to the item yet, so it has to be released here when its block can't be
      // had.
      SMEM_Free(item);
      return nullptr;
    }
    if (data) std::memcpy(item->data, data, len);
    else std::memset(item->data, 0, len);
  }
  item->len = uint32_t(len);
  return item;
}

// The IV field starts out as zeros and takes at most 8 bytes. A null IV therefore gives an
// all-zero one, a 5-byte IV keeps three trailing zeros, and a 16-byte IV is cut to its first 8.
SecDatum* Rc2Param(CK_ULONG bits, const uint8_t* iv, size_t ivLen) {
  CK_RC2_CBC_PARAMS p = {bits, {}};
  if (iv) std::memcpy(p.iv, iv, std::min<size_t>(ivLen, 8));
  return NewItem(&p, sizeof p);
}

// RC5 CBC: the header with the IV right behind it in the same block.
SecDatum* Rc5CbcParam(CK_ULONG wordSize, CK_ULONG rounds, const uint8_t* iv, size_t ivLen) {
  SecDatum* item = NewItem(nullptr, sizeof(CK_RC5_CBC_PARAMS) + ivLen);
  if (!item) return nullptr;
  auto* p = reinterpret_cast<CK_RC5_CBC_PARAMS*>(item->data);
  p->ulWordsize = wordSize;
  p->ulRounds = rounds;
  // pIv is an address inside this same block, so one release frees header and IV together. Copying
  // the bytes to another item would leave pIv pointing at the old block. Where CK_ULONG and
  // pointers take 8 bytes, the header is 32 bytes, and an 8-byte IV sits at offset 32 of a 40-byte
  // block.
  p->pIv = ivLen ? item->data + sizeof(CK_RC5_CBC_PARAMS) : nullptr;
  p->ulIvLen = ivLen;
  if (ivLen) std::memcpy(p->pIv, iv, ivLen);
  return item;
}

// Decoded form of the RC2 parameters. The template below writes into it by offset, so the two must
// change together.
struct Rc2Record {
  SecDatum version;
  SecDatum iv;
};
const SecDirectTemplate kRc2Template[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Rc2Record)},
    {SDER_INTEGER, offsetof(Rc2Record, version), nullptr, 0},
    {SDER_OCTET_STRING, offsetof(Rc2Record, iv), nullptr, 0},
    {0, 0, nullptr, 0},
};
struct Rc5Record {
  SecDatum version, rounds, blockBits, iv;
};
// The IV is optional in the encoding. Decoding starts from a zeroed record, so an absent IV shows
// up as length 0.
const SecDirectTemplate kRc5Template[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Rc5Record)},
    {SDER_INTEGER, offsetof(Rc5Record, version), nullptr, 0},
    {SDER_INTEGER, offsetof(Rc5Record, rounds), nullptr, 0},
    {SDER_INTEGER, offsetof(Rc5Record, blockBits), nullptr, 0},
    {SDER_OCTET_STRING | SDER_OPTIONAL, offsetof(Rc5Record, iv), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecDirectTemplate kOctetTemplate[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};

}  // namespace

// Maps a mechanism to the one that generates keys for it, mostly by range: 0x125 lies in 0x121 to
// 0x125 and gives 0x120. A plain mechanism and its P11W_PadMechanism variant land on the same
// generator.
CK_MECHANISM_TYPE P11W_KeyGenMechanism(CK_MECHANISM_TYPE m) {
  if (m <= 0x6 || m == 0x401) return 0x0;
  if (m == 0x11 || m == 0x12) return 0x10;
  if (m == 0x21) return 0x20;
  if (In(m, 0x101, 0x105) || In(m, 0x331, 0x335)) return 0x100;
  if (m == 0x111) return 0x110;
  if (In(m, 0x121, 0x125) || m == 0x400) return 0x120;
  if (In(m, 0x132, 0x136)) return 0x131;
  if (In(m, 0x141, 0x145)) return 0x140;
  if (m == 0x201 || m == 0x202 || m == 0x211 || m == 0x212 || m == 0x221 || m == 0x222) return 0x350;
  if (In(m, 0x301, 0x305)) return 0x300;
  if (In(m, 0x311, 0x315)) return 0x310;
  if (In(m, 0x321, 0x325)) return 0x320;
  if (In(m, 0x341, 0x345)) return 0x340;
  if (In(m, 0x370, 0x372) || m == 0x380 || m == 0x381) return 0x370;
  // Password-based mechanisms make the key themselves, so they are their own generator.
  if (m == 0x3A0 || m == 0x3A1 || In(m, 0x3A6, 0x3AB) || In(m, 0x80000002, 0x80000008)) return m;
  if (In(m, 0x1001, 0x1008)) return 0x1000;
  if (m == 0x1011) return 0x1010;
  if (In(m, 0x1031, 0x1036)) return 0x1030;
  if (m == 0x1041) return 0x1040;
  if (m == 0x1051) return 0x1050;
  if (In(m, 0x1061, 0x1065)) return 0x1060;
  // Unlisted mechanisms end here too, so the result doesn't tell a caller that a mechanism is
  // unknown.
  return 0x350;
}

// The result has three kinds: -1 for mechanisms up to 0x3, 0 where there is no block to fill, and
// otherwise a size in bytes. P11W_PadBuffer accepts 0 but takes an unsigned size, so -1 must be
// filtered out before it gets there.
int P11W_BlockSize(CK_MECHANISM_TYPE m, const SecDatum* param) {
  if (m <= 0x3) return -1;
  if (m == 0x111 || m == 0x3A6 || m == 0x3A7 || m == 0x80000006 || m == 0x80000007) return 0;
  if (m == 0x331 || m == 0x332 || m == 0x335) {
    if (param && param->len >= sizeof(CK_ULONG)) {
      CK_ULONG w;
      std::memcpy(&w, param->data, sizeof w);
      return int(w);
    }
    return 8;
  }
  if (In(m, 0x1005, 0x1007)) return 4;
  if (m == 0x1031 || In(m, 0x1033, 0x1035) || In(m, 0x1061, 0x1064)) return 16;
  if (m == 0x1032) return 12;
  return 8;
}

// The largest answer is 24, and P11W_NewParamForKey relies on that for its fixed stack buffer.
// Raise both together. Mechanisms not listed get 8.
int P11W_IVLength(CK_MECHANISM_TYPE m) {
  if (m <= 0x3 || NoIv(m) || m == 0x101 || m == 0x3A6 || m == 0x3A7 || m == 0x1008 || m == 0x1036 || m == 0x80000006 ||
      m == 0x80000007)
    return 0;
  if (In(m, 0x1001, 0x1007) || In(m, 0x1031, 0x1035) || In(m, 0x1061, 0x1064)) return 24;
  return 8;
}

// Mechanisms without a padded variant, and those already padded, come back unchanged, so applying
// this twice is harmless: 0x102 gives 0x105, and 0x105 stays 0x105.
CK_MECHANISM_TYPE P11W_PadMechanism(CK_MECHANISM_TYPE m) {
  switch (m) {
    case 0x102: return 0x105;
    case 0x122: return 0x125;
    case 0x133: return 0x136;
    case 0x142: return 0x145;
    case 0x302: return 0x305;
    case 0x312: return 0x315;
    case 0x322: return 0x325;
    case 0x332: return 0x335;
    case 0x342: return 0x345;
    default: return m;
  }
}

// The version number in the encoded parameters is a code for the effective key bits, not the count
// itself: 160 stands for 40 bits. Unrecognised codes are treated as 128 bits.
int P11W_RC2BitsFromVersion(int version) {
  switch (version) {
    case 160: return 40;
    case 120: return 64;
    case 58: return 128;
    default: return 128;
  }
}

// Mirrors P11W_RC2BitsFromVersion, so 40, 64 and 128 bits survive a round trip.
int P11W_RC2VersionFromBits(int bits) {
  switch (bits) {
    case 40: return 160;
    case 64: return 120;
    default: return 58;
  }
}

// A nonzero result is also what marks a mechanism as password-based for IsPbe. A tag added here
// needs a case in the switch of P11W_PBECipherParams, which otherwise answers
// CKR_MECHANISM_INVALID.
int P11W_PBETagOfMechanism(CK_MECHANISM_TYPE m) {
  switch (m) {
    case 0x3A0: return 21;
    case 0x3A1: return 22;  // MD5, not MD2
    case 0x80000002: return 23;
    case 0x3A6: return 127;
    case 0x3A7: return 128;
    case 0x80000007: return 110;
    case 0x80000006: return 111;
    case 0x3A8: return 129;
    case 0x3A9: return 130;
    case 0x80000003:
    case 0x80000008: return 112;
    case 0x3AA: return 131;
    case 0x3AB: return 132;
    case 0x80000004: return 114;
    case 0x80000005: return 113;
    default: return 0;
  }
}

CK_MECHANISM_TYPE P11W_MechanismOfTag(int tag) {
  const SecOidRow* row = SOID_RowByTag(tag);
  // Failure is the all-ones value rather than 0, because 0x0 is itself a mechanism.
  if (!row || row->mechanism == SOID_NO_MECHANISM) return CK_MECHANISM_TYPE(-1);
  return row->mechanism;
}

SecDatum* P11W_ParamFromIV(CK_MECHANISM_TYPE m, const SecDatum* iv) {
  if (NoIv(m)) return NewItem(nullptr, 0);
  if (m == 0x101 || m == 0x102 || m == 0x105) return Rc2Param(128, iv ? iv->data : nullptr, iv ? iv->len : 0);
  if (m == 0x332 || m == 0x335) return Rc5CbcParam(iv ? iv->len : 8, 16, iv ? iv->data : nullptr, iv ? iv->len : 0);
  return NewItem(iv ? iv->data : nullptr, iv ? iv->len : 0);
}

// Returns a view into the parameter, not a copy, so it lasts no longer than param does. Null with
// a length of 0 means there is no IV or the item is too short for its structure.
const uint8_t* P11W_IVFromParam(CK_MECHANISM_TYPE m, const SecDatum* param, uint32_t* len) {
  *len = 0;
  if (!param || NoIv(m) || m == 0x101) return nullptr;
  if (m == 0x102 || m == 0x105) {
    if (param->len < sizeof(CK_RC2_CBC_PARAMS)) return nullptr;
    *len = 8;
    return param->data + offsetof(CK_RC2_CBC_PARAMS, iv);
  }
  if (m == 0x332 || m == 0x335) {
    if (param->len < sizeof(CK_RC5_CBC_PARAMS)) return nullptr;
    auto* p = reinterpret_cast<const CK_RC5_CBC_PARAMS*>(param->data);
    *len = uint32_t(p->ulIvLen);
    return p->pIv;
  }
  if (param->len == 0) return nullptr;
  *len = param->len;
  return param->data;
}

// The block starts zeroed, so pInitVector stays null, which is how P11W_PBECipherParams knows the
// IV has yet to be derived.
SecDatum* P11W_PBEParamFromAlgId(const SecAlgorithmIdentifier* algid) {
  SecPbeParams* pp = SPBE_DecodeParams(algid);
  if (!pp) return nullptr;
  // The salt lives behind the structure in the same block.
  SecDatum* item = NewItem(nullptr, sizeof(CK_PBE_PARAMS) + pp->salt.len);
  if (item) {
    auto* p = reinterpret_cast<CK_PBE_PARAMS*>(item->data);
    p->pSalt = item->data + sizeof(CK_PBE_PARAMS);
    // An empty salt decodes to no data at all.
    if (pp->salt.len) std::memcpy(p->pSalt, pp->salt.data, pp->salt.len);
    p->usSaltLen = pp->salt.len;
    p->usIteration = pp->iterationCount;
  }
  SPBE_FreeParams(pp);
  return item;
}

// The caller owns the result and releases it with P11W_FreeParam. Null covers an unknown
// algorithm, parameters that don't decode and lack of memory alike.
SecDatum* P11W_ParamFromAlgId(const SecAlgorithmIdentifier* algid) {
  int tag = SOID_AlgorithmTag(algid);
  CK_MECHANISM_TYPE m = P11W_MechanismOfTag(tag);
  if (m == CK_MECHANISM_TYPE(-1)) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_SMALL);
  if (!pool) return nullptr;
  SecDatum* result = nullptr;
  if (m == 0x101 || m == 0x102 || m == 0x105) {
    Rc2Record r = {};
    if (SDER_DecodeItem(pool, &r, kRc2Template, &algid->parameters) == 0)
      result = Rc2Param(CK_ULONG(P11W_RC2BitsFromVersion(SDER_GetInt(&r.version))), r.iv.data, r.iv.len);
  } else if (m == 0x331) {
    // This branch must stay ahead of the NoIv test, which also lists 0x331 and would produce an
    // empty item.
    Rc5Record r = {};
    if (SDER_DecodeItem(pool, &r, kRc5Template, &algid->parameters) == 0) {
      CK_RC5_PARAMS p = {SDER_GetUnsignedInt(&r.blockBits) / 8, SDER_GetUnsignedInt(&r.rounds)};
      result = NewItem(&p, sizeof p);
    }
  } else if (IsPbe(m)) {
    result = P11W_PBEParamFromAlgId(algid);
  } else if (NoIv(m)) {
    result = NewItem(nullptr, 0);
  } else {
    SecDatum iv = {};
    // Here the parameters must be an octet string holding the IV; if they are missing, the result
    // stays null.
    if (algid->parameters.len && SDER_DecodeItem(pool, &iv, kOctetTemplate, &algid->parameters) == 0)
      result = NewItem(iv.data, iv.len);
  }
  // Decoded fields live in the pool, so it can go only now that the result holds its own heap
  // copy.
  SPOOL_Free(pool);
  return result;
}

void P11W_FreeParam(SecDatum* param) {
  if (!param) return;
  // An item without parameters has no data block to wipe. An RC5 IV or a PBE salt sits in the same
  // block as its structure and is wiped along with it.
  if (param->data) SDATUM_WipeRelease(param, 0);
  SMEM_Free(param);
}

int P11W_AlgIdFromParam(int tag, const SecDatum* param, ArenaPool* pool, SecAlgorithmIdentifier* out) {
  CK_MECHANISM_TYPE m = P11W_MechanismOfTag(tag);
  SecDatum der = {};
  int rc;
  if ((m == 0x102 || m == 0x105) && param && param->len >= sizeof(CK_RC2_CBC_PARAMS)) {
    auto* p = reinterpret_cast<const CK_RC2_CBC_PARAMS*>(param->data);
    Rc2Record r = {};
    SDER_IntegerToItem(pool, &r.version, uint32_t(P11W_RC2VersionFromBits(int(p->ulEffectiveBits))), 1);
    // Borrows the IV bytes from param for the encoding; the cast is needed just because SecDatum
    // holds a non-const pointer.
    r.iv = {0, const_cast<uint8_t*>(p->iv), 8};
    if (SDER_EncodeDirect(pool, &der, kRc2Template, &r) != 0) return -1;
    rc = SOID_SetAlgorithmID(pool, out, tag, &der);
  } else if ((m == 0x332 || m == 0x335) && param && param->len >= sizeof(CK_RC5_CBC_PARAMS)) {
    auto* p = reinterpret_cast<const CK_RC5_CBC_PARAMS*>(param->data);
    Rc5Record r = {};
    SDER_IntegerToItem(pool, &r.version, 16, 1);
    SDER_IntegerToItem(pool, &r.rounds, uint32_t(p->ulRounds), 1);
    SDER_IntegerToItem(pool, &r.blockBits, uint32_t(8 * p->ulWordsize), 1);
    r.iv = {0, p->pIv, uint32_t(p->ulIvLen)};
    if (SDER_EncodeDirect(pool, &der, kRc5Template, &r) != 0) return -1;
    rc = SOID_SetAlgorithmID(pool, out, tag, &der);
  } else if (NoIv(m) || m == 0x101 || m == 0x331 || !param) {
    rc = SOID_SetAlgorithmID(pool, out, tag, nullptr);
  } else {
    SecDatum iv = *param;
    if (SDER_EncodeDirect(pool, &der, kOctetTemplate, &iv) != 0) return -1;
    rc = SOID_SetAlgorithmID(pool, out, tag, &der);
  }
  return rc;
}

// Each added byte holds the pad count: 13 bytes with a block size of 8 get three bytes of value 3,
// making 16. The outer modulo turns a full block of padding into none, so 16 bytes stay 16.
SecDatum* P11W_PadBuffer(const SecDatum* in, uint32_t blockSize) {
  if (blockSize == 0) return NewItem(in->data, in->len);
  uint32_t pad = (blockSize - in->len % blockSize) % blockSize;
  SecDatum* out = NewItem(nullptr, in->len + pad);
  if (!out) return nullptr;
  if (in->len) std::memcpy(out->data, in->data, in->len);
  std::memset(out->data + in->len, int(pad), pad);
  return out;
}

// The IV goes into heap memory that belongs to the caller, even when the random generator then
// fails. A mechanism without an IV succeeds with an empty item.
int P11W_GenerateIVParam(CK_MECHANISM_TYPE m, SecDatum* out) {
  int n = P11W_IVLength(m);
  *out = {};
  if (n == 0) return 0;
  if (!SDATUM_Alloc(nullptr, out, uint32_t(n))) return -1;
  out->len = uint32_t(n);
  return P11W_GenerateRandom(out->data, uint32_t(n));
}

SecDatum* P11W_NewParamForKey(CK_MECHANISM_TYPE m, SecSymKey* key) {
  uint8_t iv[24];
  int n = P11W_IVLength(m);
  if (m == 0x101 || m == 0x102 || m == 0x105) {
    if (P11W_GenerateRandom(iv, 8) != 0) return nullptr;
    // RC2's effective bits follow the key length in bytes: a 5-byte key gives 40, and no key
    // counts as 16 bytes, or 128 bits.
    return Rc2Param(8 * CK_ULONG(key ? key->length : 16), iv, 8);
  }
  if (NoIv(m)) return NewItem(nullptr, 0);
  if (m == 0x332 || m == 0x335) {
    if (P11W_GenerateRandom(iv, 8) != 0) return nullptr;
    return Rc5CbcParam(4, 16, iv, 8);
  }
  if (n && P11W_GenerateRandom(iv, uint32_t(n)) != 0) return nullptr;
  // When n is 0 the buffer was never filled, but NewItem then copies nothing from it.
  return NewItem(iv, size_t(n));
}

// Turns a password-based mechanism into the cipher beneath it plus that cipher's parameter, which
// the caller owns. A derived IV is stored in pbeParam itself, so a later call with the same item
// reuses it and doesn't need the password.
CK_RV P11W_PBECipherParams(CK_MECHANISM_TYPE m, SecDatum* pbeParam, CK_MECHANISM_TYPE* cipher, SecDatum** cipherParam,
                           const SecDatum* password, int faulty3Des) {
  int tag = P11W_PBETagOfMechanism(m);
  if (!tag || !pbeParam || pbeParam->len < sizeof(CK_PBE_PARAMS)) return CKR_MECHANISM_INVALID;
  auto* pp = reinterpret_cast<CK_PBE_PARAMS*>(pbeParam->data);
  int ivLen = P11W_IVLength(m);
  if (ivLen && !pp->pInitVector) {
    ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_SMALL);
    SecAlgorithmIdentifier algid = {};
    SecDatum* iv = nullptr;
    if (pool && SPBE_AlgorithmIdFromTokenParams(tag, pp, pool, &algid) == 0)
      iv = SPBE_DeriveIv(&algid, password, faulty3Des);
    // The algorithm identifier was built in this pool, so the pool has to outlast the derivation.
    // The IV is a separate item with its own release.
    if (pool) SPOOL_Free(pool);
    if (!iv) return CKR_HOST_MEMORY;
    pp->pInitVector = static_cast<CK_CHAR_PTR>(SMEM_ZAlloc(size_t(ivLen)));
    if (!pp->pInitVector) {
      SPBE_FreeItem(iv);
      return CKR_HOST_MEMORY;
    }
    std::memcpy(pp->pInitVector, iv->data, std::min<uint32_t>(iv->len, uint32_t(ivLen)));
    SPBE_FreeItem(iv);
  }
  switch (tag) {
    case 21:
    case 22:
    case 23:
      *cipher = 0x122;
      *cipherParam = NewItem(pp->pInitVector, 8);
      break;
    // P11W_IVLength is 0 for the mechanisms behind these four tags, so no IV was derived and the
    // parameter is empty.
    case 127:
    case 128:
    case 110:
    case 111:
      *cipher = 0x111;
      *cipherParam = NewItem(nullptr, 0);
      break;
    case 129:
    case 130:
    case 112:
      *cipher = 0x133;
      *cipherParam = NewItem(pp->pInitVector, 8);
      break;
    // The tag alone settles RC2's effective bits: 128 for this pair and 40 for the next, both with
    // cipher 0x102.
    case 131:
    case 113:
      *cipher = 0x102;
      *cipherParam = Rc2Param(128, pp->pInitVector, 8);
      break;
    case 132:
    case 114:
      *cipher = 0x102;
      *cipherParam = Rc2Param(40, pp->pInitVector, 8);
      break;
    default: return CKR_MECHANISM_INVALID;
  }
  return *cipherParam ? CKR_OK : CKR_HOST_MEMORY;
}
