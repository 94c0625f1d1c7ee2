// Hash-object tables, the generic digest context and HMAC.
#include <cstring>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

namespace {
// Type 0 passes the range check in SDIGEST_New, but this null return makes SDIGEST_New give back
// nullptr, just as a failed allocation does.
void* NullCreate() { return nullptr; }
void* NullClone(void*) { return nullptr; }
void NullDestroy(void*, int) {}
void NullBegin(void*) {}
int NullUpdate(void*, const uint8_t*, uint32_t) { return 0; }
int NullEnd(void*, uint8_t*, uint32_t* outLen, uint32_t) {
  *outLen = 0;
  return 0;
}

// A table row's create takes no argument, so the tag is baked in at compile time and each tag gets
// a function of its own.
template <int Tag>
void* TokCreate() {
  return P11W_NewDigestContext(Tag);
}
void* TokClone(void* c) { return P11W_CloneContext(static_cast<SecCryptoContext*>(c)); }
void TokDestroy(void* c, int f) { P11W_FreeContext(static_cast<SecCryptoContext*>(c), f); }
void TokBegin(void* c) { P11W_BeginContext(static_cast<SecCryptoContext*>(c)); }
int TokUpdate(void* c, const uint8_t* d, uint32_t n) { return P11W_DigestOp(static_cast<SecCryptoContext*>(c), d, n); }
int TokEnd(void* c, uint8_t* o, uint32_t* l, uint32_t m) {
  return P11W_FinishContext(static_cast<SecCryptoContext*>(c), o, l, m);
}

// Adapters from the typed software digests to table rows.
template <typename Cx, Cx* (*New)(), Cx* (*Clone)(const Cx*), void (*Destroy)(Cx*, int), void (*Begin)(Cx*),
          void (*Update)(Cx*, const uint8_t*, uint32_t), void (*End)(Cx*, uint8_t*, uint32_t*, uint32_t)>
struct Raw {
  // The typed functions are template arguments, so each Raw type has static functions with exactly
  // the void* signatures a row needs. Casting the context inside them avoids calling a function
  // through a pointer of the wrong type.
  static void* create() { return New(); }
  static void* clone(void* c) { return Clone(static_cast<const Cx*>(c)); }
  static void destroy(void* c, int f) { Destroy(static_cast<Cx*>(c), f); }
  static void begin(void* c) { Begin(static_cast<Cx*>(c)); }
  // The typed Update returns nothing, so 0 here says only that it ran.
  static int update(void* c, const uint8_t* d, uint32_t n) {
    Update(static_cast<Cx*>(c), d, n);
    return 0;
  }
  static int end(void* c, uint8_t* o, uint32_t* l, uint32_t m) {
    End(static_cast<Cx*>(c), o, l, m);
    return 0;
  }
  // The length is given by hand and must equal what End stores in its length output, because
  // SHMAC_Finish compares the two.
  static constexpr SecHashObject Row(uint32_t len) { return {len, create, clone, destroy, begin, update, end}; }
};
using RawMd2 = Raw<SMd2Context, SCRY_Md2NewContext, SCRY_Md2CloneContext, SCRY_Md2DestroyContext, SCRY_Md2Begin,
                   SCRY_Md2Update, SCRY_Md2End>;
using RawMd5 = Raw<SMd5Context, SCRY_Md5NewContext, SCRY_Md5CloneContext, SCRY_Md5DestroyContext, SCRY_Md5Begin,
                   SCRY_Md5Update, SCRY_Md5End>;
using RawSha1 = Raw<SSha1Context, SCRY_Sha1NewContext, SCRY_Sha1CloneContext, SCRY_Sha1DestroyContext, SCRY_Sha1Begin,
                    SCRY_Sha1Update, SCRY_Sha1End>;

constexpr SecHashObject kNullRow = {0, NullCreate, NullClone, NullDestroy, NullBegin, NullUpdate, NullEnd};
}  // namespace

// The index is the digest type, not the tag handed to the token layer: type 2 creates with tag 3
// and type 3 with tag 4. Reordering rows changes what each type means.
const SecHashObject SecHashObjectTable[4] = {
    kNullRow,
    {16, TokCreate<1>, TokClone, TokDestroy, TokBegin, TokUpdate, TokEnd},
    {16, TokCreate<3>, TokClone, TokDestroy, TokBegin, TokUpdate, TokEnd},
    {20, TokCreate<4>, TokClone, TokDestroy, TokBegin, TokUpdate, TokEnd},
};

// Rows keep the order and lengths of SecHashObjectTable, so one type index fits both tables.
// SHMAC_Create takes its rows from here.
const SecHashObject SecRawHashObjectTable[4] = {kNullRow, RawMd2::Row(16), RawMd5::Row(16), RawSha1::Row(20)};

uint32_t SDIGEST_LengthOfType(unsigned type) { return type > 3 ? 0 : SecHashObjectTable[type].length; }

// The inner context is made first and the wrapper second, so a failed wrapper allocation has to
// destroy the inner one. The caller releases the result with SDIGEST_Free.
SecDigestContext* SDIGEST_New(unsigned type) {
  if (type > 3) return nullptr;
  const SecHashObject* row = &SecHashObjectTable[type];
  void* inner = row->create();
  if (!inner) return nullptr;
  auto* cx = static_cast<SecDigestContext*>(SMEM_Alloc(sizeof(SecDigestContext)));
  if (!cx) {
    row->destroy(inner, 1);
    return nullptr;
  }
  cx->hashobj = row;
  cx->hashcx = inner;
  return cx;
}

// The copy shares the static row but owns the inner context that the row's clone returned, so each
// wrapper needs its own SDIGEST_Free.
SecDigestContext* SDIGEST_Clone(const SecDigestContext* cx) {
  void* inner = cx->hashobj->clone(cx->hashcx);
  if (!inner) return nullptr;
  auto* n = static_cast<SecDigestContext*>(SMEM_Alloc(sizeof(SecDigestContext)));
  if (!n) {
    cx->hashobj->destroy(inner, 1);
    return nullptr;
  }
  n->hashobj = cx->hashobj;
  n->hashcx = inner;
  return n;
}

void SDIGEST_Free(SecDigestContext* cx) {
  if (!cx) return;
  // The inner context goes first, because both the row and the pointer to it are read from the
  // wrapper freed next.
  cx->hashobj->destroy(cx->hashcx, 1);
  SMEM_Free(cx);
}

void SDIGEST_Start(SecDigestContext* cx) { cx->hashobj->begin(cx->hashcx); }

int SDIGEST_Feed(SecDigestContext* cx, const uint8_t* data, uint32_t len) {
  return cx->hashobj->update(cx->hashcx, data, len);
}

int SDIGEST_Finish(SecDigestContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen) {
  return cx->hashobj->end(cx->hashcx, out, outLen, maxLen);
}

uint32_t SDIGEST_Length(const SecDigestContext* cx) { return cx->hashobj->length; }

// The out buffer must hold the full digest of the type, 20 bytes for type 3, since the row's own
// length is passed as the limit.
int SDIGEST_OneShot(unsigned type, uint8_t* out, const uint8_t* data, uint32_t len) {
  if (type > 3) return -1;
  SecDigestContext* cx = SDIGEST_New(type);
  if (!cx) return -1;
  uint32_t n;
  SDIGEST_Start(cx);
  SDIGEST_Feed(cx, data, len);
  SDIGEST_Finish(cx, out, &n, cx->hashobj->length);
  SDIGEST_Free(cx);
  return 0;
}

SecHmacContext* SHMAC_Create(int tag, const uint8_t* key, uint32_t keyLen) {
  const SecHashObject* row;
  // Tags are mapped to rows by name because they are not table indexes: tag 4 would lie past the
  // end of the four-row table.
  switch (tag) {
    case 1: row = &SecRawHashObjectTable[SHASH_MD2]; break;
    case 3: row = &SecRawHashObjectTable[SHASH_MD5]; break;
    case 4: row = &SecRawHashObjectTable[SHASH_SHA1]; break;
    default: SERR_Set(SECERR_INVALID_ALGORITHM); return nullptr;
  }
  // A longer key is refused, not hashed down to size. The XOR loop below has no bound of its own
  // and relies on this check.
  if (keyLen > SHMAC_PAD_LENGTH) {
    SERR_Set(SECERR_INVALID_ARGS);
    return nullptr;
  }
  auto* cx = static_cast<SecHmacContext*>(SMEM_ZAlloc(sizeof(SecHmacContext)));
  if (!cx) return nullptr;
  cx->hashobj = row;
  cx->hash = row->create();
  if (!cx->hash) {
    SMEM_Free(cx);
    return nullptr;
  }
  // Filling the pads first makes a short key act as if padded with zeros, since bytes past keyLen
  // keep the fill value. A key byte 0x0b gives 0x3d in ipad and 0x57 in opad.
  std::memset(cx->ipad, 0x36, sizeof cx->ipad);
  std::memset(cx->opad, 0x5c, sizeof cx->opad);
  for (uint32_t i = 0; i < keyLen; ++i) {
    cx->ipad[i] ^= key[i];
    cx->opad[i] ^= key[i];
  }
  return cx;
}

// Must run before the first SHMAC_Update, as SHMAC_Create only prepares the pads. The pads are
// kept, so calling it again starts a new message under the same key.
void SHMAC_Begin(SecHmacContext* cx) {
  cx->hashobj->begin(cx->hash);
  cx->hashobj->update(cx->hash, cx->ipad, sizeof cx->ipad);
}

void SHMAC_Update(SecHmacContext* cx, const uint8_t* data, uint32_t len) { cx->hashobj->update(cx->hash, data, len); }

// The caller's buffer first receives the inner digest, which is then hashed after opad and
// overwritten by the final result. The size check comes first because both passes write there.
int SHMAC_Finish(SecHmacContext* cx, uint8_t* out, uint32_t* outLen, uint32_t maxLen) {
  const SecHashObject* row = cx->hashobj;
  if (maxLen < row->length) return SERR_Set(SECERR_OUTPUT_LEN), -1;
  row->end(cx->hash, out, outLen, maxLen);
  if (*outLen != row->length) return SERR_Set(SECERR_LIBRARY_FAILURE), -1;
  // The same context is reused for the outer pass, so the inner state is gone afterwards and
  // SHMAC_Begin is needed before another message.
  row->begin(cx->hash);
  row->update(cx->hash, cx->opad, sizeof cx->opad);
  row->update(cx->hash, out, *outLen);
  row->end(cx->hash, out, outLen, maxLen);
  return 0;
}

SecHmacContext* SHMAC_Clone(const SecHmacContext* cx) {
  auto* n = static_cast<SecHmacContext*>(SMEM_ZAlloc(sizeof(SecHmacContext)));
  if (!n) return nullptr;
  n->hashobj = cx->hashobj;
  n->hash = cx->hashobj->clone(cx->hash);
  if (!n->hash) {
    SMEM_Free(n);
    return nullptr;
  }
  // The pads go along because the clone's own SHMAC_Finish needs opad for its outer pass.
  std::memcpy(n->ipad, cx->ipad, sizeof n->ipad);
  std::memcpy(n->opad, cx->opad, sizeof n->opad);
  return n;
}

void SHMAC_Destroy(SecHmacContext* cx) {
  if (!cx) return;
  if (cx->hash) cx->hashobj->destroy(cx->hash, 1);
  // The pads reveal the key by a plain XOR with 0x36 or 0x5c, so the structure is wiped as it is
  // freed.
  SMEM_WipeFree(cx, sizeof *cx);
}
