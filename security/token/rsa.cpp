// RSA: streaming raw operations over whole blocks, PKCS #1 version 1.5
// blocks, the ten mechanism operations of the built-in token, key-pair
// generation and the PKCS #8 key-info records.
//
// Every block that held padded data, blinding bytes or key material is wiped
// before it is freed. A recovered signature block is checked byte for byte:
// 00 01, at least eight FF bytes, 00, then the data.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "security/token/secerr.h"
#include "security/token/secmpi.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"

namespace {

constexpr uint32_t kMinSignaturePad = 8;

// A null or empty item is an error rather than zero, so a key with a missing number is refused
// while it is being loaded and never reaches the arithmetic.
int ItemToMpi(const SecDatum& item, SecMpi* n) {
  if (!item.data || item.len == 0) return SMPI_BAD_ARG;
  return SMPI_FromBytes(item.data, item.len, n);
}

// Counts the bytes of the modulus without the one leading zero that PutInteger stores when the top
// bit is set. A 1024-bit modulus held in 129 bytes, the first of them 0, gives 128, and that is
// the block size used throughout. A result of 0 means there is no usable modulus.
uint32_t ItemModulusLength(const SecDatum& m) {
  if (!m.data || m.len == 0) return 0;
  return m.data[0] == 0 ? m.len - 1 : m.len;
}

// A heap buffer wiped when released.
struct Secret {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  // Allocates at least one byte, so a null p means that memory ran out and not that len was 0. The
  // destructor applies the same minimum, which keeps the wiped size equal to the allocated one.
  // Callers must test p before use.
  explicit Secret(uint32_t len) : n(len) { p = static_cast<uint8_t*>(SMEM_ZAlloc(std::max<uint32_t>(len, 1))); }
  ~Secret() {
    if (p) SMEM_WipeFree(p, std::max<uint32_t>(n, 1));
  }
  // The destructor frees p, so a copy would release the same buffer twice.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
};

// Streaming contexts: whole blocks are transformed, a partial one is held.
struct RsaStream {
  uint32_t blockSize = 0;
  // Owned by the context and created by LoadPublic or LoadPrivate. It stays null when loading
  // stops early, which the destructor accepts.
  Secret* block = nullptr;
  // Bytes of the current block already gathered. Stream keeps this below blockSize between rounds
  // and sets it back to 0 after each transformed block.
  uint32_t count = 0;
  ~RsaStream() { delete block; }
};

struct RsaPublicContext : RsaStream {
  SecMpiVar modulus, exponent;
};

struct RsaPrivateContext : RsaStream {
  // PrivateBlock tests this when it obtains the pair, when it multiplies the input and when it
  // multiplies the result. It must not change in between, or the factor r would stay in the
  // output.
  int blinding = 1;
  SecMpiVar modulus, publicExponent, privateExponent, p, q, dP, dQ, qInv;
};

bool LoadPublic(const SecLowPublicKey* key, RsaPublicContext& cx) {
  if (!key || key->keyType != SLOWKEY_RSA) return false;
  cx.blockSize = ItemModulusLength(key->u.rsa.modulus);
  if (cx.blockSize == 0) return false;
  if (ItemToMpi(key->u.rsa.modulus, cx.modulus) || ItemToMpi(key->u.rsa.publicExponent, cx.exponent)) return false;
  cx.block = new Secret(cx.blockSize);
  // The new Secret can exist with a null buffer, so the pointer inside it decides success.
  return cx.block->p != nullptr;
}

bool LoadPrivate(const SecLowPrivateKey* key, RsaPrivateContext& cx) {
  if (!key || key->keyType != SLOWKEY_RSA) return false;
  const SecLowRsaPrivate& k = key->u.rsa;
  cx.blockSize = ItemModulusLength(k.modulus);
  if (cx.blockSize == 0) return false;
  // All eight numbers are required. A key that carries only the modulus and the exponents is
  // refused, because PrivateBlock works through the primes and the CRT values, and blinding needs
  // the public exponent too.
  if (ItemToMpi(k.modulus, cx.modulus) || ItemToMpi(k.publicExponent, cx.publicExponent) ||
      ItemToMpi(k.privateExponent, cx.privateExponent) || ItemToMpi(k.prime1, cx.p) || ItemToMpi(k.prime2, cx.q) ||
      ItemToMpi(k.exponent1, cx.dP) || ItemToMpi(k.exponent2, cx.dQ) || ItemToMpi(k.coefficient, cx.qInv))
    return false;
  cx.block = new Secret(cx.blockSize);
  return cx.block->p != nullptr;
}

int PublicBlock(RsaPublicContext& cx, const uint8_t* in, uint8_t* out) {
  SecMpiVar m, r;
  if (SMPI_FromBytes(in, cx.blockSize, m) != SMPI_OK) return -1;
  // The input must be below the modulus. Larger values would be reduced by the exponentiation, so
  // two different blocks would give the same result.
  if (SMPI_Compare(m, cx.modulus) >= 0) return SERR_Set(SECERR_BAD_DATA), -1;
  if (SMPI_ModExp(m, cx.exponent, cx.modulus, r) != SMPI_OK) return -1;
  uint32_t len;
  // The result is written at the full block width with leading zeros, because callers find the
  // parts of a block by their fixed position.
  return SMPI_ToBytesFixed(r, cx.blockSize, cx.blockSize, &len, out) == SMPI_OK ? 0 : -1;
}

// r^-1 mod n from its inverses modulo p and q: two half-size inverses cost
// about half of one over n.
int InverseByCrt(RsaPrivateContext& cx, const SecMpi* r, SecMpi* inv) {
  // Garner's recombination: h = (ip - iq) * qInv mod p, then inv = h * q + iq. With p = 11, q = 7,
  // qInv = 8 and r = 3, ip is 4 and iq is 5, so h = 10 * 8 mod 11 = 3 and inv = 3 * 7 + 5 = 26.
  // Indeed 3 * 26 = 78, which is 1 mod 77. An r divisible by p or q has no inverse and fails here.
  SecMpiVar rp, rq, ip, iq, h;
  if (SMPI_Mod(r, cx.p, rp) || SMPI_ModInverse(rp, cx.p, ip) || SMPI_Mod(r, cx.q, rq) ||
      SMPI_ModInverse(rq, cx.q, iq) || SMPI_Mod(iq, cx.p, h) || SMPI_ModSub(ip, h, cx.p, h) ||
      SMPI_ModMul(h, cx.qInv, cx.p, h) || SMPI_Mul(h, cx.q, h) || SMPI_Add(h, iq, inv))
    return -1;
  return 0;
}

// Blinding pairs (r^e, r^-1 mod n) of the last few keys. Each use takes
// the pair and leaves its square, so no two blocks share a pair; every
// kBlindingUses uses r is drawn afresh. Blocks of one key in two threads
// at once: the one that finds the table busy draws its own pair.
constexpr int kBlindingSlots = 4;
// Counts the fresh use as well: the block that drew r uses the pair itself, and the kept squares
// serve the other 31.
constexpr int kBlindingUses = 32;
struct BlindingSlot {
  SecMpiVar modulus, re, rInv;
  // Uses remaining. At 0 TakeBlinding passes over the slot, whatever numbers it still holds.
  int left = 0;
};
// Shared by all threads. The slots and gBlindingNext may be touched only while gBlindingBusy is
// held.
BlindingSlot gBlinding[kBlindingSlots];
int gBlindingNext = 0;
std::atomic_flag gBlindingBusy = ATOMIC_FLAG_INIT;

// The key's kept pair into re and rInv, its square left for the next use;
// false when there is none to take.
bool TakeBlinding(const RsaPrivateContext& cx, SecMpi* re, SecMpi* rInv) {
  // Does not wait. A busy table counts as having no pair, and PrivateBlock then pays for a fresh
  // one.
  if (gBlindingBusy.test_and_set(std::memory_order_acquire)) return false;
  bool taken = false;
  for (BlindingSlot& s : gBlinding) {
    if (s.left <= 0 || SMPI_Compare(s.modulus, cx.modulus) != 0) continue;
    // The pair is copied out before it is squared in place. Squaring both halves keeps them
    // matched, since (r^e)^2 = (r^2)^e and (r^-1)^2 = (r^2)^-1. Successive blocks therefore use r,
    // r^2, r^4 and so on.
    taken = SMPI_Copy(s.re, re) == SMPI_OK && SMPI_Copy(s.rInv, rInv) == SMPI_OK &&
            SMPI_ModMulPublic(s.re, s.re, cx.modulus, s.re) == SMPI_OK &&
            SMPI_ModMulPublic(s.rInv, s.rInv, cx.modulus, s.rInv) == SMPI_OK;
    // A failure part way may leave one half squared and the other not, so the slot is emptied. The
    // caller then sees false and overwrites whatever was copied.
    s.left = taken ? s.left - 1 : 0;
    break;
  }
  gBlindingBusy.clear(std::memory_order_release);
  return taken;
}

// Keeps the square of a fresh pair for the key's next uses.
void KeepBlinding(const RsaPrivateContext& cx, const SecMpi* re, const SecMpi* rInv) {
  // When the table is busy the fresh pair is simply not kept. It still serves the block that drew
  // it.
  if (gBlindingBusy.test_and_set(std::memory_order_acquire)) return;
  BlindingSlot* slot = nullptr;
  // A slot that already belongs to this modulus is reused even when its uses have run out, so a
  // key does not take up several slots. Otherwise the slots are replaced in turn.
  for (BlindingSlot& s : gBlinding)
    if (SMPI_Compare(s.modulus, cx.modulus) == 0) slot = &s;
  if (!slot) {
    slot = &gBlinding[gBlindingNext];
    gBlindingNext = (gBlindingNext + 1) % kBlindingSlots;
  }
  const bool ok = SMPI_Copy(cx.modulus, slot->modulus) == SMPI_OK &&
                  SMPI_ModMulPublic(re, re, cx.modulus, slot->re) == SMPI_OK &&
                  SMPI_ModMulPublic(rInv, rInv, cx.modulus, slot->rInv) == SMPI_OK;
  // Set last, and to 0 if any step failed, so a half-written slot is never offered by
  // TakeBlinding.
  slot->left = ok ? kBlindingUses - 1 : 0;
  gBlindingBusy.clear(std::memory_order_release);
}

int PrivateBlock(RsaPrivateContext& cx, const uint8_t* in, uint8_t* out) {
  SecMpiVar c, r, re, rInv, m;
  if (SMPI_FromBytes(in, cx.blockSize, c) != SMPI_OK) return -1;
  if (SMPI_Compare(c, cx.modulus) >= 0) return SERR_Set(SECERR_BAD_DATA), -1;
  // TakeBlinding fills re and rInv when it succeeds. Only when it cannot is a new r drawn, which
  // costs an exponentiation and an inversion.
  if (cx.blinding && !TakeBlinding(cx, re, rInv)) {
    // One random byte for each byte of the modulus's words, taken as four bytes a word. The first
    // byte is then cleared and the value reduced, which brings r below the modulus even when its
    // top word is small.
    const uint32_t rndLen = cx.modulus.v.used * 4;
    Secret rnd(rndLen);
    if (!rnd.p) return -1;
    if (SRAND_GetBytesLocked(rnd.p, rndLen) != 0) return -1;
    rnd.p[0] = 0;
    if (SMPI_FromBytes(rnd.p, rndLen, r) || SMPI_Mod(r, cx.modulus, r)) return -1;
    if (SMPI_ModExp(r, cx.publicExponent, cx.modulus, re) || InverseByCrt(cx, r, rInv)) return -1;
    KeepBlinding(cx, re, rInv);
  }
  // Blinding works because (c * r^e)^d = c^d * r mod n. Multiplying by rInv after the
  // exponentiation removes r again, so the two multiplications must use halves of the same pair.
  if (cx.blinding && SMPI_ModMulPublic(c, re, cx.modulus, c)) return -1;
  if (SMPI_CrtExp(c, cx.p, cx.q, cx.dP, cx.dQ, cx.qInv, m) != SMPI_OK) return -1;
  if (cx.blinding && SMPI_ModMulPublic(m, rInv, cx.modulus, m)) return -1;
  uint32_t len;
  return SMPI_ToBytesFixed(m, cx.blockSize, cx.blockSize, &len, out) == SMPI_OK ? 0 : -1;
}

template <typename Cx, typename Fn>
int Stream(Cx& cx, Fn block, uint8_t* out, const uint8_t* in, uint32_t length) {
  // The output room is taken to be equal to the input length, so out must hold length bytes. Each
  // block is first copied into the context, which lets out and in be the same buffer.
  uint32_t room = length, written = 0;
  for (uint32_t i = 0; i < length;) {
    // With 128-byte blocks and a length of 300, two blocks are transformed and the last round
    // takes 44 bytes. The block stays partial, the loop ends, and the call fails with
    // SECERR_INPUT_LEN although 256 bytes have already been written. A length of 0 succeeds and
    // writes nothing.
    uint32_t take = std::min(cx.blockSize - cx.count, length - i);
    std::memcpy(cx.block->p + cx.count, in + i, take);
    cx.count += take;
    i += take;
    if (cx.count < cx.blockSize) break;
    if (room - written < cx.blockSize) return SERR_Set(SECERR_OUTPUT_LEN), -1;
    if (block(cx, cx.block->p, out + written) != 0) return -1;
    written += cx.blockSize;
    cx.count = 0;
  }
  if (cx.count != 0) return SERR_Set(SECERR_INPUT_LEN), -1;
  return 0;
}

int OnePublic(const SecLowPublicKey* key, uint8_t* out, const uint8_t* in) {
  // Passes exactly one block, so in and out must both be as long as the modulus. Without an RSA
  // key the length is 0, but loading the key fails first.
  return SRSA_PublicOp(key, out, in, SRSA_PublicModulusLength(key));
}
int OnePrivate(const SecLowPrivateKey* key, uint8_t* out, const uint8_t* in) {
  return SRSA_PrivateOp(key, out, in, SRSA_PrivateModulusLength(key));
}

// Length of the data after 00 01 FF..FF 00, or -1.
int64_t SignatureDataOffset(const uint8_t* b, uint32_t len) {
  // The result is the index of the first data byte. With the shortest padding the FF bytes fill 2
  // to 9, the zero sits at 10 and the result is 11. It equals len when no data follows the zero,
  // and each caller decides whether that is acceptable.
  if (len < 3 + kMinSignaturePad || b[0] != 0 || b[1] != 1) return -1;
  uint32_t i = 2;
  while (i < len && b[i] == 0xff) i++;
  if (i == len || b[i] != 0 || i - 2 < kMinSignaturePad) return -1;
  return i + 1;
}

// Wraps data into a block and runs the private or public operation.
template <typename Key, typename Op>
int BlockOp(const Key* key, uint32_t length, int type, Op op, uint8_t* out, uint32_t* outLen, uint32_t maxOut,
            const uint8_t* in, uint32_t inLen) {
  // The result is always one whole block, so the room is checked against the modulus length and
  // not against inLen. FormatBlock checks whether the data fits. outLen is written only on
  // success.
  if (length == 0 || maxOut < length) return -1;
  SecDatum data = {0, const_cast<uint8_t*>(in), inLen};
  SecDatum block = {};
  if (!SRSA_FormatBlock(&block, length, type, &data)) return -1;
  int rc = op(key, out, block.data);
  // Wiped before rc is looked at, so the padded data is cleared on failure as well. The 0 keeps
  // the SecDatum itself, which lives on the stack, from being freed.
  SDATUM_WipeRelease(&block, 0);
  if (rc != 0) return -1;
  *outLen = length;
  return 0;
}

}  // namespace

void SKEY_DestroyLowPrivateKey(SecLowPrivateKey* key) {
  if (!key) return;
  // The pool is read before the key is wiped, because the wipe clears the field and the key made
  // by TryGenerate lives in that pool.
  ArenaPool* pool = key->pool;
  // Walks the numbers as an array starting at the first one, so they must stay adjacent SecDatum
  // members with nothing in between. The RSA count of 9 covers the modulus, version, two
  // exponents, two primes and three CRT values. A member added to either record must be added to
  // the count too.
  SecDatum* items = key->keyType == SLOWKEY_RSA ? &key->u.rsa.modulus : &key->u.dsa.prime;
  size_t count = key->keyType == SLOWKEY_RSA ? 9 : 5;
  for (size_t i = 0; i < count; i++)
    if (items[i].data) SMEM_Wipe(items[i].data, items[i].len);
  SMEM_Wipe(key, sizeof *key);
  // Without a pool the key is wiped but its memory is not released here.
  if (pool) SPOOL_Free(pool);
}

void SKEY_DestroyLowPublicKey(SecLowPublicKey* key) {
  if (!key) return;
  ArenaPool* pool = key->pool;
  SMEM_Wipe(key, sizeof *key);
  if (pool) SPOOL_Free(pool);
}

uint32_t SRSA_PublicModulusLength(const SecLowPublicKey* key) {
  return key && key->keyType == SLOWKEY_RSA ? ItemModulusLength(key->u.rsa.modulus) : 0;
}

uint32_t SRSA_PrivateModulusLength(const SecLowPrivateKey* key) {
  return key && key->keyType == SLOWKEY_RSA ? ItemModulusLength(key->u.rsa.modulus) : 0;
}

// Fills out, or a newly allocated SecDatum when out is null, with a block of exactly length bytes.
// Raw blocks are the data moved to the right end behind zeros, so the number they stand for does
// not change. The other types need three bytes besides the data, and length is tested first so
// that length - 3 cannot wrap.
SecDatum* SRSA_FormatBlock(SecDatum* out, uint32_t length, int blockType, const SecDatum* data) {
  if (!data || (data->len && !data->data)) return nullptr;
  if (blockType == SRSA_BLOCK_RAW) {
    if (data->len > length) return nullptr;
  } else if (blockType < 0 || blockType > 2 || length < 3 || data->len > length - 3) {
    return nullptr;
  }
  SecDatum* it = SDATUM_Alloc(nullptr, out, length);
  if (!it) return nullptr;
  it->len = length;
  uint8_t* b = it->data;
  std::memset(b, 0, length);
  if (blockType == SRSA_BLOCK_RAW) {
    if (data->len) std::memcpy(b + length - data->len, data->data, data->len);
    return it;
  }
  // For 20 bytes of data in a 128-byte block, pad is 105: the padding fills 2 to 106, the
  // separating zero is at 107 and the data runs from 108 to 127. A type handled by neither branch
  // below keeps the zeros of the memset as its padding.
  const uint32_t pad = length - data->len - 3;
  b[0] = 0;
  b[1] = uint8_t(blockType);
  if (blockType == SRSA_BLOCK_PRIVATE) {
    std::memset(b + 2, 0xff, pad);
  } else if (blockType == SRSA_BLOCK_PUBLIC) {
    // Non-zero bytes one at a time from a generator of our own, seeded from
    // the process-wide one.
    uint8_t seed[20];
    SecRandomGenerator* g = SRAND_NewGenerator();
    bool ok = g && SRAND_GetBytesLocked(seed, sizeof seed) == 0 && SRAND_SeedGenerator(g, seed, sizeof seed) == 0;
    SMEM_Wipe(seed, sizeof seed);
    for (uint32_t i = 0; ok && i < pad; i++) {
      // A zero byte is drawn again, because SRSA_Decrypt takes the first zero after the type byte
      // as the end of the padding. One inside the padding would make part of it look like data.
      do {
        ok = SRAND_GenerateBytes(g, b + 2 + i, 1) == 0;
      } while (ok && b[2 + i] == 0);
    }
    SRAND_FreeGenerator(g, 1);
    if (!ok) {
      // The SecDatum is freed only if it was allocated here. A caller's own one is reset instead,
      // so it does not keep a pointer to released memory.
      SDATUM_WipeRelease(it, out == nullptr);
      if (out) *out = SecDatum{};
      return nullptr;
    }
  }
  b[2 + pad] = 0;
  if (data->len) std::memcpy(b + 3 + pad, data->data, data->len);
  return it;
}

int SRSA_PublicOp(const SecLowPublicKey* key, uint8_t* out, const uint8_t* in, uint32_t length) {
  RsaPublicContext cx;
  if (!LoadPublic(key, cx)) return -1;
  return Stream(cx, PublicBlock, out, in, length);
}

int SRSA_PrivateOp(const SecLowPrivateKey* key, uint8_t* out, const uint8_t* in, uint32_t length) {
  RsaPrivateContext cx;
  if (!LoadPrivate(key, cx)) return -1;
  return Stream(cx, PrivateBlock, out, in, length);
}

int SRSA_Encrypt(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                 uint32_t inLen) {
  return BlockOp(key, SRSA_PublicModulusLength(key), SRSA_BLOCK_PUBLIC, OnePublic, out, outLen, maxOut, in, inLen);
}

int SRSA_Sign(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
              uint32_t inLen) {
  return BlockOp(key, SRSA_PrivateModulusLength(key), SRSA_BLOCK_PRIVATE, OnePrivate, out, outLen, maxOut, in, inLen);
}

int SRSA_EncryptRaw(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                    uint32_t inLen) {
  return BlockOp(key, SRSA_PublicModulusLength(key), SRSA_BLOCK_RAW, OnePublic, out, outLen, maxOut, in, inLen);
}

int SRSA_SignRaw(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                 uint32_t inLen) {
  return BlockOp(key, SRSA_PrivateModulusLength(key), SRSA_BLOCK_RAW, OnePrivate, out, outLen, maxOut, in, inLen);
}

int SRSA_Decrypt(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                 uint32_t inLen) {
  const uint32_t len = SRSA_PrivateModulusLength(key);
  if (len == 0 || inLen != len) return -1;
  // Decrypted into a private buffer, so out receives data only after the block's form has been
  // accepted.
  Secret block(len);
  if (!block.p || OnePrivate(key, block.p, in) != 0) return -1;
  if (block.p[0] != 0 || block.p[1] != 2) return -1;
  uint32_t i = 2;
  while (i < len && block.p[i] != 0) i++;
  if (i >= len - 1) return -1;  // no separator, or nothing after it
  // i is the index of the separator. In a 128-byte block with the zero at 107, the data is 128 -
  // 107 - 1 = 20 bytes.
  uint32_t dataLen = len - i - 1;
  if (dataLen > maxOut) return -1;
  std::memcpy(out, block.p + i + 1, dataLen);
  *outLen = dataLen;
  return 0;
}

int SRSA_DecryptRaw(const SecLowPrivateKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in,
                    uint32_t inLen) {
  const uint32_t len = SRSA_PrivateModulusLength(key);
  if (len == 0 || inLen != len || maxOut < len) return -1;
  if (OnePrivate(key, out, in) != 0) return -1;
  *outLen = len;
  return 0;
}

int SRSA_Verify(const SecLowPublicKey* key, const uint8_t* sig, uint32_t sigLen, const uint8_t* data,
                uint32_t dataLen) {
  const uint32_t len = SRSA_PublicModulusLength(key);
  // Turns away data that cannot fit before the costly operation is run. The min keeps the
  // subtraction from wrapping when the modulus is shorter than eight bytes.
  if (len == 0 || sigLen != len || dataLen > len - std::min(len, 8u)) return -1;
  Secret block(len);
  if (!block.p || OnePublic(key, block.p, sig) != 0) return -1;
  int64_t off = SignatureDataOffset(block.p, len);
  // The lengths must match exactly, so a signature over longer data does not pass for its
  // beginning. Empty data is accepted here when the block ends with the separator, while
  // SRSA_VerifyRecover refuses it.
  if (off < 0 || len - uint32_t(off) != dataLen) return -1;
  return std::memcmp(block.p + off, data, dataLen) == 0 ? 0 : -1;
}

int SRSA_VerifyRecover(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* sig,
                       uint32_t sigLen) {
  const uint32_t len = SRSA_PublicModulusLength(key);
  if (len == 0 || sigLen != len) return -1;
  Secret block(len);
  if (!block.p || OnePublic(key, block.p, sig) != 0) return -1;
  int64_t off = SignatureDataOffset(block.p, len);
  if (off < 0 || uint32_t(off) == len) return -1;
  uint32_t dataLen = len - uint32_t(off);
  if (dataLen > maxOut) return -1;
  std::memcpy(out, block.p + off, dataLen);
  *outLen = dataLen;
  return 0;
}

int SRSA_VerifyRaw(const SecLowPublicKey* key, const uint8_t* sig, uint32_t sigLen, const uint8_t* data,
                   uint32_t dataLen) {
  const uint32_t len = SRSA_PublicModulusLength(key);
  if (len == 0 || sigLen != len || dataLen > len) return -1;
  Secret block(len);
  if (!block.p || OnePublic(key, block.p, sig) != 0) return -1;
  // Mirrors the raw layout of SRSA_FormatBlock: everything before the right-aligned data must be
  // zero, or a different number would pass.
  for (uint32_t i = 0; i < len - dataLen; i++)
    if (block.p[i] != 0) return -1;
  return std::memcmp(block.p + len - dataLen, data, dataLen) == 0 ? 0 : -1;
}

int SRSA_VerifyRecoverRaw(const SecLowPublicKey* key, uint8_t* out, uint32_t* outLen, uint32_t maxOut,
                          const uint8_t* sig, uint32_t sigLen) {
  const uint32_t len = SRSA_PublicModulusLength(key);
  // The recovered block is handed over whole, leading zeros included, so out needs the full
  // modulus length and the caller must locate the data itself.
  if (len == 0 || sigLen != len || maxOut < len) return -1;
  if (OnePublic(key, out, sig) != 0) return -1;
  *outLen = len;
  return 0;
}

// ---- key generation ----

namespace {

// Minimal big-endian form, a leading zero byte when the top bit is set.
bool PutInteger(ArenaPool* pool, SecDatum* item, uint32_t room, const SecMpi* v) {
  // room must count the possible leading zero byte. The allocation may be larger than the number,
  // and the conversion then sets len to the bytes really used.
  if (!SDATUM_Alloc(pool, item, room)) return false;
  return SMPI_ToIntegerBytes(v, room, &item->len, item->data) == SMPI_OK;
}

// kRetry means the random bytes were unlucky and new ones may help. kFail ends the generation at
// once.
enum class Attempt { kDone, kRetry, kFail };

Attempt TryGenerate(const uint8_t* bytes, int bits, const SecMpi* e, SecLowPrivateKey** out) {
  SecMpiVar p, q, n, pm1, qm1, phi, d, dP, dQ, qInv;
  // An odd size gives p the extra bit: 1023 splits into 512 and 511.
  const uint32_t pBits = uint32_t(bits + 1) / 2, qBits = uint32_t(bits) - pBits;
  int rc = SMPI_FindPrime(bytes, pBits, e, p);
  // For 1024 bits p is 64 bytes long and the bytes for q start at 2 * 32 + 2 = 66, clear of them.
  // The caller fills 132 bytes, which leaves 66 for q. This offset and the count in
  // SRSA_GenerateKeyPair must be changed together.
  if (rc == SMPI_OK) rc = SMPI_FindPrime(bytes + 2 * ((bits + 1) / 32) + 2, qBits, e, q);
  if (rc == SMPI_NO_INVERSE) return Attempt::kRetry;
  if (rc != SMPI_OK) return Attempt::kFail;
  // Equal primes would make n a square, and q would have no inverse modulo p.
  if (SMPI_Compare(p, q) == 0) return Attempt::kRetry;
  // Keeps p the larger prime, so q is already below p when its inverse is taken. This must come
  // before dP, dQ and qInv are derived, since each belongs to one particular prime.
  if (SMPI_Compare(p, q) < 0) std::swap(p.v, q.v);
  if (SMPI_Mul(p, q, n) || SMPI_Copy(p, pm1) || SMPI_SubWord(pm1, 1) || SMPI_Copy(q, qm1) || SMPI_SubWord(qm1, 1) ||
      SMPI_Mul(pm1, qm1, phi))
    return Attempt::kFail;
  // For p = 11, q = 7 and e = 7, phi is 60 and d is 43, as 7 * 43 = 301 = 5 * 60 + 1. Then dP = 43
  // mod 10 = 3, dQ = 43 mod 6 = 1 and qInv = 8.
  rc = SMPI_ModInverse(e, phi, d);
  if (rc == SMPI_OK) rc = SMPI_Mod(d, pm1, dP);
  if (rc == SMPI_OK) rc = SMPI_Mod(d, qm1, dQ);
  if (rc == SMPI_OK) rc = SMPI_ModInverse(q, p, qInv);
  if (rc == SMPI_NO_INVERSE) {
    SERR_Set(SECERR_NEED_RANDOM);
    return Attempt::kRetry;
  }
  if (rc != SMPI_OK) return Attempt::kFail;

  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return Attempt::kFail;
  auto* key = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPrivateKey)));
  // One byte more than the modulus needs, for the leading zero. For 1024 bits room is 129 and half
  // is 65, enough for a 64-byte prime with its zero. The public exponent fits because the caller
  // has checked that it is shorter than bits.
  const uint32_t room = uint32_t(bits + 7) / 8 + 1, half = room / 2 + 1;
  bool ok = key != nullptr;
  if (ok) {
    key->pool = pool;
    key->keyType = SLOWKEY_RSA;
    SecLowRsaPrivate& k = key->u.rsa;
    SecMpiVar zero;
    ok = SMPI_SetWord(0, zero) == SMPI_OK && PutInteger(pool, &k.modulus, room, n) &&
         PutInteger(pool, &k.version, 1, zero) && PutInteger(pool, &k.publicExponent, room, e) &&
         PutInteger(pool, &k.privateExponent, room, d) && PutInteger(pool, &k.prime1, half, p) &&
         PutInteger(pool, &k.prime2, half, q) && PutInteger(pool, &k.exponent1, half, dP) &&
         PutInteger(pool, &k.exponent2, half, dQ) && PutInteger(pool, &k.coefficient, half, qInv);
  }
  if (!ok) {
    // Destroying the key also wipes the numbers already stored and frees the pool. This works for
    // a partly filled key because its memory starts zeroed and items without data are skipped.
    // With no key there is only the pool to free.
    if (key) SKEY_DestroyLowPrivateKey(key);
    else SPOOL_Free(pool);
    return Attempt::kFail;
  }
  *out = key;
  return Attempt::kDone;
}

}  // namespace

SecLowPrivateKey* SRSA_GenerateKeyPair(SecRandomGenerator* rng, int bits, const SecDatum* publicExponent) {
  SecMpiVar e;
  if (bits <= 0) return SERR_Set(SECERR_INPUT_LEN), nullptr;
  if (publicExponent) {
    if (ItemToMpi(*publicExponent, e) != SMPI_OK) return SERR_Set(SECERR_BAD_DATA), nullptr;
  } else if (SMPI_SetWord(65537, e) != SMPI_OK) {
    return nullptr;
  }
  if (SMPI_BitLength(e) >= uint32_t(bits)) return SERR_Set(SECERR_INPUT_LEN), nullptr;
  // phi is even, so an even exponent could never have an inverse and each attempt would be wasted.
  if (!SMPI_TestBit(e, 0)) return SERR_Set(SECERR_BAD_DATA), nullptr;
  const uint32_t count = uint32_t(bits) / 8 + 4;
  Secret bytes(count + 4);
  if (!bytes.p) return nullptr;
  for (int attempt = 0; attempt < 10; attempt++) {
    // Fresh bytes are drawn for each attempt, from the shared generator when no rng is given.
    // Repeating TryGenerate on the same bytes would repeat its outcome.
    int rc = rng ? SRAND_GenerateBytes(rng, bytes.p, count) : SRAND_GetBytesLocked(bytes.p, count);
    if (rc != 0) return nullptr;
    SecLowPrivateKey* key = nullptr;
    switch (TryGenerate(bytes.p, bits, e, &key)) {
      case Attempt::kDone: return key;
      case Attempt::kFail: return nullptr;
      // Leaves only the switch, so the loop goes on to the next attempt. After ten of them the
      // call gives up with SECERR_NEED_RANDOM.
      case Attempt::kRetry: break;
    }
  }
  SERR_Set(SECERR_NEED_RANDOM);
  return nullptr;
}

// ---- PKCS #8 records ----

namespace {
// Memory from an arena cannot be released piece by piece, so such an item is only wiped and goes
// when its pool is freed.
void WipeItem(SecDatum* item, bool heap) {
  if (!item->data) return;
  if (heap) {
    SDATUM_WipeRelease(item, 0);
  } else {
    SMEM_Wipe(item->data, item->len);
  }
}
}  // namespace

void SKEY_FreePrivateKeyInfo(SecPrivateKeyInfo* info, int freeIt) {
  if (!info) return;
  // A null pool marks a record whose parts were allocated on the heap one by one. The field is
  // read first because the wipe below clears it. With freeIt 0 the zeroed record, or the pool it
  // belongs to, stays with the caller.
  ArenaPool* pool = info->pool;
  const bool heap = pool == nullptr;
  WipeItem(&info->privateKey, heap);
  if (heap) {
    SDATUM_Release(&info->version, 0);
    SOID_FreeAlgorithmID(&info->algorithm, 0);
  }
  SMEM_Wipe(info, sizeof *info);
  if (pool) {
    if (freeIt) SPOOL_Free(pool);
  } else if (freeIt) {
    SMEM_Free(info);
  }
}

void SKEY_FreeEncryptedKeyInfo(SecEncryptedPrivateKeyInfo* info, int freeIt) {
  if (!info) return;
  ArenaPool* pool = info->pool;
  const bool heap = pool == nullptr;
  // The encrypted bytes are wiped too, by the same rules as in SKEY_FreePrivateKeyInfo.
  WipeItem(&info->encryptedData, heap);
  if (heap) SOID_FreeAlgorithmID(&info->algorithm, 0);
  SMEM_Wipe(info, sizeof *info);
  if (pool) {
    if (freeIt) SPOOL_Free(pool);
  } else if (freeIt) {
    SMEM_Free(info);
  }
}

int SKEY_CopyPrivateKeyInfo(ArenaPool* pool, SecPrivateKeyInfo* dest, const SecPrivateKeyInfo* src) {
  if (!pool || !dest || !src) return -1;
  // Parts copied before a failure stay in the pool until it is freed. dest->pool is not set here,
  // yet SKEY_FreePrivateKeyInfo uses that field to tell arena from heap, so the caller must see to
  // it.
  if (SDATUM_CopyInto(pool, &dest->version, &src->version) != 0 ||
      SOID_CopyAlgorithmID(pool, &dest->algorithm, &src->algorithm) != 0 ||
      SDATUM_CopyInto(pool, &dest->privateKey, &src->privateKey) != 0)
    return -1;
  return 0;
}

int SKEY_CopyEncryptedKeyInfo(ArenaPool* pool, SecEncryptedPrivateKeyInfo* dest,
                              const SecEncryptedPrivateKeyInfo* src) {
  if (!pool || !dest || !src) return -1;
  if (SOID_CopyAlgorithmID(pool, &dest->algorithm, &src->algorithm) != 0 ||
      SDATUM_CopyInto(pool, &dest->encryptedData, &src->encryptedData) != 0)
    return -1;
  return 0;
}
