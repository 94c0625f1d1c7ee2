// PKCS #12 export and the PKCS #12 cipher policy. A file is written in one
// piece: the safes' bags are encoded, the encrypted safes encrypted under
// their password, and the authenticated safe MACed with a key derived from
// the integrity password and a fresh salt.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "security/ssl/p7int.h"
#include "security/ssl/pkcs12.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"
#include "security/token/secsign.h"

// ======================= cipher policy =======================

namespace {
// One row of the cipher policy: a cipher family with a key size, the id that names the pair to
// callers, and two flags. Lookups go by id or by cipher and key size. The flags are independent,
// so a row can be preferred while it is disabled.
struct CipherRow {
  int cipher;
  int keyBits;
  int32_t id;
  // In kInitialRows nothing is enabled and only the 40-bit RC2 row is preferred, so every
  // algorithm is refused until SPKCS12_EnableCipher or SPKCS12_ApplyPolicy turns a row on.
  int enabled, preferred;
};
// clang-format off
const CipherRow kInitialRows[6] = {
    {SOID_RC4, 40, 0x20009, 0, 0},
    {SOID_RC4, 128, 0x2000A, 0, 0},
    {SOID_RC2_CBC, 40, 0x20001, 0, 1},
    {SOID_RC2_CBC, 128, 0x20002, 0, 0},
    {SOID_DES_CBC, 64, 0x20011, 0, 0},
    {SOID_DES_EDE3_CBC, 192, 0x20012, 0, 0},
};
// clang-format on
CipherRow gRows[6] = {kInitialRows[0], kInitialRows[1], kInitialRows[2],
                      kInitialRows[3], kInitialRows[4], kInitialRows[5]};
// The same six ids as the table, in another order. SPKCS12_ApplyPolicy reaches a row through this
// list, so a new row needs its id here as well.
const int32_t kPolicyIds[6] = {0x20012, 0x20002, 0x2000A, 0x20011, 0x20001, 0x20009};
// Two leading bytes and then one for each entry of kPolicyIds, so the two arrays have to grow
// together.
const uint8_t kPolicyRecord[2 + 6] = {6, 0, 1, 1, 1, 1, 1, 1};

// Turns a row into the tag of a password-based algorithm, or 0 when the pair has none. RC2 gives
// 132 for 40 bits and 131 for 128. Triple DES gives 129 for 168 as well as 192 bits, and DES
// ignores the size.
int PbeTagOf(int cipher, int bits) {
  switch (cipher) {
    case SOID_RC2_CBC: return bits == 40 ? 132 : bits == 128 ? 131 : 0;
    case SOID_RC4: return bits == 40 ? 128 : bits == 128 ? 127 : 0;
    case SOID_DES_EDE3_CBC: return bits == 168 || bits == 192 ? 129 : bits == 92 || bits == 128 ? 130 : 0;
    case SOID_DES_CBC: return 23;
    default: return 0;
  }
}

// The way back from PbeTagOf, though it knows more tags than that function returns, such as 21 and
// 110. The key size is lost here, so SPKCS12_CipherAllowed takes it from the algorithm identifier.
int CipherOfPbe(int tag) {
  if (tag >= 21 && tag <= 23) return SOID_DES_CBC;
  if (tag == 110 || tag == 111 || tag == 127 || tag == 128) return SOID_RC4;
  if (tag == 112 || tag == 129 || tag == 130) return SOID_DES_EDE3_CBC;
  if (tag == 113 || tag == 114 || tag == 131 || tag == 132) return SOID_RC2_CBC;
  return 0;
}
}  // namespace

// A row must match in both cipher and key size and be enabled; an algorithm without a row is
// refused. A 24-byte triple DES key gives 24 * 8 = 192 and finds its row, while a 16-byte one
// gives 128 and finds none. The importer asks this before it decrypts a safe.
int SPKCS12_CipherAllowed(const SecAlgorithmIdentifier* algid) {
  if (!algid || !SPBE_IsPbeAlgorithm(algid)) return 0;
  int cipher = CipherOfPbe(SOID_AlgorithmTag(algid));
  int bits = SPBE_KeyLengthOf(algid) * 8;
  for (const CipherRow& r : gRows)
    if (r.cipher == cipher && r.keyBits == bits) return r.enabled;
  return 0;
}

int SPKCS12_AnyCipherEnabled() {
  for (const CipherRow& r : gRows)
    if (r.enabled) return 1;
  return 0;
}

// A preference counts only while its row is enabled. With the initial table the result is 0; once
// id 0x20001 is enabled it is 132, the tag for 40-bit RC2.
int SPKCS12_PreferredAlgorithm() {
  for (const CipherRow& r : gRows)
    if (r.preferred && r.enabled) return PbeTagOf(r.cipher, r.keyBits);
  return 0;
}

// Strength is judged by key size alone, with RC4 left out, and the strict comparison keeps the
// earlier row on a tie. With RC2-128 and DES enabled, 128 beats 64 and the result is 131. With
// just RC4 rows enabled it is 0.
int SPKCS12_StrongestAlgorithm() {
  const CipherRow* best = nullptr;
  for (const CipherRow& r : gRows)
    if (r.enabled && r.cipher != SOID_RC4 && (!best || r.keyBits > best->keyBits)) best = &r;
  return best ? PbeTagOf(best->cipher, best->keyBits) : 0;
}

int SPKCS12_EnableCipher(int32_t id, int on) {
  for (CipherRow& r : gRows)
    if (r.id == id) {
      // Reduced to 0 or 1 because SPKCS12_CipherAllowed returns the flag itself.
      r.enabled = on ? 1 : 0;
      return 0;
    }
  return -1;
}

int SPKCS12_SetPreferred(int32_t id) {
  bool any = false, known = false;
  // The old preference is cleared before the new one is set, so at most one row is preferred
  // afterwards. An id without a row leaves none preferred.
  for (CipherRow& r : gRows) {
    any |= r.preferred != 0;
    r.preferred = 0;
  }
  for (CipherRow& r : gRows)
    if (r.id == id) {
      r.preferred = 1;
      known = true;
    }
  return known && any ? 0 : -1;
}

int SPKCS12_ApplyPolicy() {
  // The 0 asks for disallowed ids too, so that their rows are switched off and not just passed
  // over.
  SecPolicyIterator* it = SPOL_NewIterator(0, kPolicyRecord, kPolicyIds);
  if (!it) return 1;
  // The iterator reports its end as -1, so that value cannot serve as a cipher id.
  for (int32_t id = SPOL_Next(it); id != -1; id = SPOL_Next(it))
    SPKCS12_EnableCipher(id, SPOL_PolicyOf(id, kPolicyRecord, kPolicyIds));
  SPOL_FreeIterator(it);
  return 1;
}

// The iterator belongs to the caller, who ends it with SPOL_FreeIterator as SPKCS12_ApplyPolicy
// does.
SecPolicyIterator* SPKCS12_NewPolicyIterator(int onlyAllowed) {
  return SPOL_NewIterator(onlyAllowed, kPolicyRecord, kPolicyIds);
}

int SPKCS12_PolicyOf(int32_t id) { return SPOL_PolicyOf(id, kPolicyRecord, kPolicyIds); }

void SPKCS12_ResetPolicyForTest() {
  // Whole rows are copied back, which undoes changes to both the enabled and the preferred flags.
  for (int i = 0; i < 6; i++) gRows[i] = kInitialRows[i];
}

// ======================= UCS-2 =======================

int SPKCS12_ConvertUcs2(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int swap) {
  // The result is collected here first, so that the output can be allocated at its exact size.
  // With swap set, the 16-bit units have their high byte first, as in a BMPString. A null input
  // counts as empty text.
  std::vector<uint8_t> bytes;
  const uint8_t* p = in ? in->data : nullptr;
  uint32_t n = in ? in->len : 0;
  if (toBmp) {
    for (uint32_t i = 0; i < n;) {
      // The lead byte tells how many bytes follow: none below 0x80, one for 0xC0 to 0xDF, two for
      // 0xE0 to 0xEF. The value 3 marks a byte that cannot start a character of one 16-bit unit,
      // such as a stray continuation byte or the lead of a four-byte form.
      uint32_t c = p[i], extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
      // Rejects a character cut off by the end of the input: a lone 0xC3 has i + extra = 1, which
      // reaches n = 1. For a single-byte character the limit is one higher, so the test does not
      // fire.
      if (extra == 3 || i + extra >= n + (extra ? 0 : 1)) return SERR_Set(SECERR_INVALID_ARGS), -1;
      // Removes the length marker from the lead byte; the mask is 0x1f for two bytes and 0x0f for
      // three. For C3 A9 the lead becomes 3, and (3 << 6) | 0x29 gives 0xE9.
      if (extra) c &= 0x3f >> extra;
      for (uint32_t k = 1; k <= extra; k++) c = (c << 6) | (p[i + k] & 0x3f);
      i += extra + 1;
      uint8_t hi = uint8_t(c >> 8), lo = uint8_t(c);
      bytes.push_back(swap ? hi : lo);
      bytes.push_back(swap ? lo : hi);
    }
    // The terminator counts in the output length, so empty text becomes 00 00. A converter given
    // to the export has to add it too, since PutBagAttributes cuts two bytes off a name.
    bytes.push_back(0);
    bytes.push_back(0);
  } else {
    // Each unit takes two bytes, so an odd length cannot be UCS-2.
    if (n & 1) return SERR_Set(SECERR_INVALID_ARGS), -1;
    for (uint32_t i = 0; i + 1 < n; i += 2) {
      uint32_t c = swap ? (uint32_t(p[i]) << 8) | p[i + 1] : (uint32_t(p[i + 1]) << 8) | p[i];
      // Text ends at the first zero unit. The terminator is therefore not carried over, and the
      // UTF-8 result has none of its own.
      if (c == 0) break;
      if (c < 0x80) {
        bytes.push_back(uint8_t(c));
      } else if (c < 0x800) {
        bytes.push_back(uint8_t(0xc0 | (c >> 6)));
        bytes.push_back(uint8_t(0x80 | (c & 0x3f)));
      } else {
        // Units from 0x800 up take three bytes: 0x20AC becomes E2 82 AC.
        bytes.push_back(uint8_t(0xe0 | (c >> 12)));
        bytes.push_back(uint8_t(0x80 | ((c >> 6) & 0x3f)));
        bytes.push_back(uint8_t(0x80 | (c & 0x3f)));
      }
    }
  }
  if (!SDATUM_Alloc(pool, out, uint32_t(bytes.size()))) return -1;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(out->data, bytes.data(), bytes.size());
  out->len = uint32_t(bytes.size());
  // The text may be a password, so the working copy is cleared before its memory is freed.
  SMEM_Wipe(bytes.data(), bytes.size());
  return 0;
}

// ======================= export =======================

struct SecP12SafeContents {
  // One SafeBag: its DER, or a safe-contents bag whose bags are encoded
  // when the file is.
  struct Bag {
    // Stays empty when nested is set; PutContents then produces the bytes.
    p7::Bytes der;
    // Held by pointer so that the address returned by SPKCS12_AddNestedSafeContents stays valid
    // when the vector grows and moves its bags.
    std::unique_ptr<SecP12SafeContents> nested;
  };
  std::vector<Bag> bags;
  SecP12Safe* safe = nullptr;  // the safe whose content this is, at any depth
};

// The fields tell three kinds apart: an envelope means encryption for recipients, a nonzero pbeTag
// means encryption under the password, and neither means plain data. Safes are allocated one by
// one and kept by pointer, because contents.safe holds their own address and would go stale if a
// safe moved.
struct SecP12Safe {
  SecDatum password{};  // BMP, for an encrypted safe
  int pbeTag = 0;
  // One reference, which SPKCS12_ExportEnd releases.
  SecPkcs7Info* envelope = nullptr;  // enveloped data, for a public-key privacy safe
  SecP12SafeContents contents;
  SecP12Safe() { contents.safe = this; }
};

// The state of one export. Passwords and names converted to BMP live in the pool until the export
// ends. The safes are owned through the vector, and its order is their order in the file.
struct SecP12ExportContext {
  ArenaPool* pool = nullptr;
  SecSlot* slot = nullptr;
  void* wincx = nullptr;
  // Set once the password has been converted; without it SPKCS12_Encode writes no MacData.
  bool passwordIntegrity = false;
  SecDatum integrityPassword{};  // BMP
  int hashTag = 0;
  SecPasswordFn pwfn = nullptr;
  void* pwArg = nullptr;
  SecP12NameConversion convert = nullptr;
  std::vector<SecP12Safe*> safes;
};

namespace {
void Wipe(SecDatum* d) {
  if (d->data && d->len) SMEM_Wipe(d->data, d->len);
}

void WipeBytes(p7::Bytes* b) {
  if (!b->empty()) SMEM_Wipe(b->data(), b->size());
}

// Follows nested records down, since a clear key can sit at any depth.
void WipeContents(SecP12SafeContents* sc) {
  for (SecP12SafeContents::Bag& b : sc->bags) {
    WipeBytes(&b.der);
    if (b.nested) WipeContents(b.nested.get());
  }
}

// Whether bags put here are encrypted by their safe.
bool KeptPrivate(const SecP12SafeContents* sc) { return sc->safe && (sc->safe->pbeTag || sc->safe->envelope); }

// Asks for BMP with the high byte first, placed in the export's pool. Without a converter this
// fails, and with it the calls that need a password.
bool Bmp(SecP12ExportContext* cx, const SecDatum* text, SecDatum* out) {
  if (!cx->convert) return SERR_Set(SECERR_INVALID_ARGS), false;
  return cx->convert(cx->pool, out, text, 1, 1) == 0;
}

// The tag must have a row, because the lookup is dereferenced at once; the callers pass fixed
// tags.
void PutOid(p7::Bytes* out, int tag) { p7::PutItem(out, SDER_OBJECT_ID, SOID_RowByTag(tag)->oid); }

// Friendly name (without the terminator) and local key identifier.
void PutBagAttributes(SecP12ExportContext* cx, p7::Bytes* out, const char* nickname, const SecDatum* keyId) {
  p7::Bytes set;
  if (nickname && *nickname) {
    SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(nickname)), uint32_t(std::strlen(nickname))};
    SecDatum bmp = {};
    // A name that does not convert is left out and the bag is written without it. The length test
    // protects the subtraction below: "Al" arrives as 00 41 00 6C 00 00, and four of the six bytes
    // are written.
    if (Bmp(cx, &text, &bmp) && bmp.len >= 2) {
      p7::Bytes attr, values;
      PutOid(&attr, 144);
      p7::Put(&values, SDER_BMP_STRING, bmp.data, bmp.len - 2);
      p7::Put(&attr, 0x31, values);
      p7::Put(&set, 0x30, attr);
    }
  }
  // The importer pairs a key with its certificates by comparing this value, so both bags must
  // carry the same bytes.
  if (keyId) {
    p7::Bytes attr, values;
    PutOid(&attr, 145);
    p7::PutItem(&values, SDER_OCTET_STRING, *keyId);
    p7::Put(&attr, 0x31, values);
    p7::Put(&set, 0x30, attr);
  }
  // The attributes of a bag are optional, so an empty set is omitted.
  if (!set.empty()) p7::Put(out, 0x31, set);
}

// Wraps a finished value as a SafeBag: the type, the value under an explicit [0] tag, then the
// attributes. The value has to be complete DER already, as it is put in unchanged.
void AddBag(SecP12ExportContext* cx, SecP12SafeContents* sc, int type, const p7::Bytes& value, const char* nickname,
            const SecDatum* keyId) {
  p7::Bytes body;
  // While headers and attributes fit in the extra 256 bytes, appending does not reallocate. A
  // reallocation would free a copy of the key that the wipe below cannot reach.
  body.reserve(value.size() + 256);
  PutOid(&body, type);
  p7::Put(&body, 0xA0, value);
  PutBagAttributes(cx, &body, nickname, keyId);
  SecP12SafeContents::Bag bag;
  bag.der.reserve(body.size() + 8);
  p7::Put(&bag.der, 0x30, body);
  WipeBytes(&body);
  // A bag holds a unique_ptr and so can only be moved into the vector, not copied.
  sc->bags.push_back(std::move(bag));
}

void AddCertBag(SecP12ExportContext* cx, SecP12SafeContents* sc, SecCertificate* cert, const SecDatum* keyId) {
  // The certificate's DER goes into an OCTET STRING under [0], next to type 141, and that SEQUENCE
  // is the value of a bag of type 137. AddBag in the importer takes the layers off in reverse.
  p7::Bytes value, body;
  PutOid(&body, 141);
  p7::Bytes octets;
  p7::PutItem(&octets, SDER_OCTET_STRING, cert->derCert);
  p7::Put(&body, 0xA0, octets);
  p7::Put(&value, 0x30, body);
  AddBag(cx, sc, 137, value, cert->nickname, keyId);
}

// The SEQUENCE OF SafeBag of a safe-contents record, nested records
// encoded as safe-contents bags in place.
void PutContents(const SecP12SafeContents* sc, p7::Bytes* out) {
  p7::Bytes body;
  for (const SecP12SafeContents::Bag& b : sc->bags) {
    if (!b.nested) {
      // These are whole SafeBags already, so joining them in order gives the body of the SEQUENCE.
      body.insert(body.end(), b.der.begin(), b.der.end());
      continue;
    }
    p7::Bytes list, bagBody, bag;
    // The recursion returns a complete SEQUENCE, which is what a safe-contents bag carries under
    // its [0] tag.
    PutContents(b.nested.get(), &list);
    PutOid(&bagBody, 140);
    p7::Put(&bagBody, 0xA0, list);
    p7::Put(&bag, 0x30, bagBody);
    body.insert(body.end(), bag.begin(), bag.end());
    // Nested bags may include a clear key, and each layer built here holds its own copy of it.
    WipeBytes(&list);
    WipeBytes(&bagBody);
    WipeBytes(&bag);
  }
  p7::Put(out, 0x30, body);
  WipeBytes(&body);
}

// The PrivateKeyInfo of a certificate's key. The token gives keys out
// only wrapped, so the key is wrapped under a one-time random password
// and unwrapped here.
p7::Bytes ClearKeyOf(SecSlot* slot, SecCertificate* cert, void* wincx) {
  // Remains empty on failure, which is how the caller learns of it. On success it holds the clear
  // key, and the caller has to wipe it.
  p7::Bytes out;
  // Only the first 16 bytes become random. The last two stay zero as the terminator of a BMP
  // password, and the length of 18 counts them.
  uint8_t pw[18] = {};
  if (SRAND_GetBytes(pw, 16) != 0) return out;
  SecDatum once = {0, pw, sizeof pw};
  SecEncryptedPrivateKeyInfo* epki = P11W_ExportEncryptedPrivateKey(slot, 129, &once, cert, 1, wincx);
  if (epki) {
    // Decrypts with the algorithm identifier that came back with the wrapped key, so its
    // parameters need not be known here.
    SecDatum* clear = SPBE_Crypt(&epki->algorithm, &once, &epki->encryptedData, 0, nullptr);
    if (clear) {
      out.assign(clear->data, clear->data + clear->len);
      SPBE_FreeItem(clear);
    }
    SKEY_FreeEncryptedKeyInfo(epki, 1);
  }
  SMEM_Wipe(pw, sizeof pw);
  return out;
}
}  // namespace

SecP12ExportContext* SPKCS12_ExportStart(SecP12NameConversion convert, SecPasswordFn pwfn, void* pwArg, SecSlot* slot,
                                         void* wincx) {
  auto* cx = new (std::nothrow) SecP12ExportContext;
  if (!cx || !(cx->pool = SPOOL_New(SPOOL_CHUNK_LARGE))) {
    delete cx;
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  cx->convert = convert;
  cx->pwfn = pwfn;
  cx->pwArg = pwArg;
  // Either branch gives a reference for SPKCS12_ExportEnd to release, so the caller keeps its own.
  cx->slot = slot ? P11W_AddRefSlot(slot) : P11W_InternalCryptoSlot();
  cx->wincx = wincx;
  return cx;
}

// Keeps the password in BMP form for the MAC, so it has to be called before SPKCS12_Encode. The
// hash is stored as given, and its digest has to fit the 20-byte buffer there.
int SPKCS12_SetPasswordIntegrity(SecP12ExportContext* cx, const SecDatum* password, int hashTag) {
  if (!cx || !password) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!Bmp(cx, password, &cx->integrityPassword)) return -1;
  cx->passwordIntegrity = true;
  cx->hashTag = hashTag;
  return 0;
}

SecP12Safe* SPKCS12_NewPasswordPrivacySafe(SecP12ExportContext* cx, const SecDatum* password, int pbeTag) {
  if (!cx || !password) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  auto* safe = new (std::nothrow) SecP12Safe;
  if (!safe) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  safe->pbeTag = pbeTag;
  if (!Bmp(cx, password, &safe->password)) {
    delete safe;
    return nullptr;
  }
  // Reached only after the password converted, so the list holds no half-made safe. From here the
  // export owns it, and the returned pointer dies with SPKCS12_ExportEnd.
  cx->safes.push_back(safe);
  return safe;
}

// Its bags are readable in the finished file, so it is meant for certificates and shrouded keys;
// SPKCS12_AddCertAndKey refuses to put a clear key here.
SecP12Safe* SPKCS12_NewUnencryptedSafe(SecP12ExportContext* cx) {
  if (!cx) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  auto* safe = new (std::nothrow) SecP12Safe;
  if (!safe) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  cx->safes.push_back(safe);
  return safe;
}

SecP12Safe* SPKCS12_NewPublicKeyPrivacySafe(SecP12ExportContext* cx, SecCertDB* db, SecCertificate* cert,
                                            SecCertificate** recipients, int bulkTag, int keyBits) {
  // The recipients end with a null pointer, and at least one is required.
  if (!cx || !cert || !recipients || !recipients[0]) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  SecPkcs7Info* envelope =
      SPKCS7_NewEnveloped(cert, SCERT_USAGE_EMAIL_SIGNER, db, bulkTag, keyBits, cx->pwfn, cx->pwArg);
  if (!envelope) return nullptr;
  // One recipient that cannot be added fails the whole call, so a safe does not lack a reader
  // unnoticed.
  for (int i = 0; recipients[i]; i++)
    if (SPKCS7_AddRecipient(envelope, recipients[i], SCERT_USAGE_EMAIL_RECIPIENT, db) != 0) {
      SPKCS7_Release(envelope);
      return nullptr;
    }
  auto* safe = new (std::nothrow) SecP12Safe;
  if (!safe) {
    SPKCS7_Release(envelope);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  safe->envelope = envelope;
  cx->safes.push_back(safe);
  return safe;
}

SecP12SafeContents* SPKCS12_AddNestedSafeContents(SecP12ExportContext* cx, SecP12Safe* safe,
                                                  SecP12SafeContents* contents) {
  if (!cx || (!safe && !contents)) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  // A contents record takes precedence over the safe and may itself be nested. The importer reads
  // at most eight nested levels, so a deeper file cannot be read back.
  SecP12SafeContents* parent = contents ? contents : &safe->contents;
  SecP12SafeContents::Bag bag;
  bag.nested.reset(new (std::nothrow) SecP12SafeContents);
  if (!bag.nested) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  // Passed down at each level so that KeptPrivate gives the right answer however deep a key is
  // placed.
  bag.nested->safe = parent->safe;
  // Taken before the move, after which bag.nested is null.
  SecP12SafeContents* nested = bag.nested.get();
  parent->bags.push_back(std::move(bag));
  return nested;
}

int SPKCS12_AddCertAndKey(SecP12ExportContext* cx, SecP12Safe* certSafe, SecP12SafeContents* certContents,
                          SecCertificate* cert, SecCertDB* db, SecP12Safe* keySafe, SecP12SafeContents* keyContents,
                          int shroud, const SecDatum* password, int pbeTag) {
  if (!cx || !cert || (!certSafe && !certContents) || (!keySafe && !keyContents))
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  (void)db;
  SecP12SafeContents* cs = certContents ? certContents : &certSafe->contents;
  SecP12SafeContents* ks = keyContents ? keyContents : &keySafe->contents;
  // A clear key goes only where its safe encrypts it: a key bag in a clear
  // safe would put the private key in the file as it is.
  if (!shroud && !KeptPrivate(ks)) return SERR_Set(SECERR_PKCS12_UNABLE_TO_EXPORT_KEY), -1;
  // Marks where this call's certificates begin, so that a failed key takes just these out again
  // and leaves the bags of earlier calls.
  size_t certsBefore = cs->bags.size();
  uint8_t id[20];
  // Links the certificate and key bags within the file. StoreUserCert computes a different
  // identifier, from the public value, for the token.
  SCRY_Sha1Buffer(id, cert->derCert.data, cert->derCert.len);
  SecDatum keyId = {0, id, 20};
  // The chain first, nearest issuer to root.
  if (SecCertChain* chain = SCERT_BuildChain(cert, SCERT_USAGE_SSL_CLIENT, 1)) {
    for (int i = 0; i < chain->count; i++) {
      // The certificate itself is added after the loop, where it gets the key identifier.
      if (SDATUM_Compare(&chain->certs[i], &cert->derCert) == 0) continue;
      SecCertificate* member = SCERTDB_ImportTempCert(SCERTDB_GetDefault(), &chain->certs[i], nullptr, 0, 1);
      if (!member) continue;
      // No identifier is given: an issuer that carried it would be taken for one of the key's own
      // certificates on import.
      AddCertBag(cx, cs, member, nullptr);
      SCERT_Release(member);
    }
    SCERT_FreeChain(chain);
  }
  AddCertBag(cx, cs, cert, &keyId);
  p7::Bytes value;
  // For the internal module the key comes from its key slot. Both branches give a reference that
  // is released below.
  SecSlot* slot = P11W_IsInternal(cx->slot) ? P11W_InternalKeySlot() : P11W_AddRefSlot(cx->slot);
  int rc = -1;
  if (shroud) {
    SecDatum bmp = {};
    // Shrouding without a password leaves rc at -1 and so ends in the rollback.
    if (password && Bmp(cx, password, &bmp)) {
      SecEncryptedPrivateKeyInfo* epki = P11W_ExportEncryptedPrivateKey(slot, pbeTag, &bmp, cert, 1, cx->wincx);
      if (epki) {
        p7::Bytes body;
        p7::PutAlgorithm(&body, epki->algorithm);
        p7::PutItem(&body, SDER_OCTET_STRING, epki->encryptedData);
        p7::Put(&value, 0x30, body);
        SKEY_FreeEncryptedKeyInfo(epki, 1);
        rc = 0;
      }
      // Cleared at once, because the pool that holds it lives until the export ends.
      Wipe(&bmp);
    }
  } else if (slot) {
    value = ClearKeyOf(slot, cert, cx->wincx);
    rc = value.empty() ? -1 : 0;
  }
  if (slot) P11W_ReleaseSlot(slot);
  if (rc != 0) {
    // The certificates go again with the key or not at all.
    for (size_t i = certsBefore; i < cs->bags.size(); i++) WipeBytes(&cs->bags[i].der);
    cs->bags.resize(certsBefore);
    return SERR_Set(SECERR_PKCS12_UNABLE_TO_EXPORT_KEY), -1;
  }
  // Added once the key is in hand, with the same identifier as its certificate.
  AddBag(cx, ks, shroud ? 136 : 135, value, cert->nickname, &keyId);
  WipeBytes(&value);
  return 0;
}

namespace {
// A safe's content info: data, encrypted data under its password, or
// enveloped data for its recipients.
bool EncodeSafe(SecP12ExportContext* cx, SecP12Safe* safe, p7::Bytes* out) {
  p7::Bytes list;
  PutContents(&safe->contents, &list);
  // Borrows the list's memory, so the list is wiped only after the message has been encoded.
  SecDatum content = {0, list.data(), uint32_t(list.size())};
  // The envelope gets an extra reference, so that the one release at the end suits all three kinds
  // and the safe keeps its own.
  SecPkcs7Info* info = safe->envelope ? SPKCS7_AddRef(safe->envelope)
                       : safe->pbeTag ? SPKCS7_NewEncrypted(safe->pbeTag, 0, cx->pwfn, cx->pwArg)
                                      : SPKCS7_NewData();
  SecPkcs7EncryptedContent* ec = nullptr;
  bool ok = info != nullptr;
  if (ok && safe->envelope) {
    ec = &static_cast<SecPkcs7EnvelopedData*>(info->content)->encryptedContent;
    ok = SDATUM_CopyInto(info->pool, &ec->plainContent, &content) == 0;
  } else if (ok) {
    ok = SPKCS7_SetContent(info, &content) == 0;
    if (ok && safe->pbeTag) {
      ec = &static_cast<SecPkcs7EncryptedData*>(info->content)->encryptedContent;
      ok = SPKCS7_EncryptWithPassword(nullptr, info, &safe->password, cx->wincx) == 0;
    }
  }
  // Encrypted data is encrypted already: its clear bags must not go out
  // with it. Enveloped data is encrypted by the encoding.
  if (ok && ec && !safe->envelope) {
    Wipe(&ec->plainContent);
    ec->plainContent = {};
  }
  SecDatum* der = ok ? SPKCS7_EncodeToItem(nullptr, nullptr, info, nullptr, cx->pwfn, cx->pwArg) : nullptr;
  ok = der != nullptr;
  if (der) {
    out->insert(out->end(), der->data, der->data + der->len);
    SDATUM_Release(der, 1);
  }
  // The safe still refers to the envelope, whose clear bags would otherwise stay in memory until
  // SPKCS12_ExportEnd.
  if (ec) {
    Wipe(&ec->plainContent);
    ec->plainContent = {};
  }
  WipeBytes(&list);
  SPKCS7_Release(info);
  return ok;
}
}  // namespace

// Works from the inside out: the safes, the list around them, then the PFX with its MAC. Returns 0
// on success and a nonzero error value otherwise.
int SPKCS12_Encode(SecP12ExportContext* cx, SecPkcs7Output out, void* outArg) {
  if (!cx || !out) return SERR_Set(SECERR_INVALID_ARGS);
  p7::Bytes safes;
  int written = 0;
  for (SecP12Safe* s : cx->safes) {
    // Empty safes are left out of the file, and a file with none left is an error.
    if (s->contents.bags.empty()) continue;
    if (!EncodeSafe(cx, s, &safes)) return SERR_Get() ? SERR_Get() : -1;
    written++;
  }
  if (!written) return SERR_Set(SECERR_INVALID_ARGS);
  p7::Bytes authContent;
  // The MAC covers exactly these bytes, without the OCTET STRING header added below, and the
  // importer's MAC runs over the same content.
  p7::Put(&authContent, 0x30, safes);
  p7::Bytes pfxBody;
  uint8_t three = 3;
  p7::Put(&pfxBody, SDER_INTEGER, &three, 1);
  {
    p7::Bytes ci, octets, explicitBody;
    PutOid(&ci, SPKCS7_DATA);
    p7::Put(&octets, SDER_OCTET_STRING, authContent);
    p7::Put(&ci, 0xA0, octets);
    p7::Put(&pfxBody, 0x30, ci);
  }
  if (cx->passwordIntegrity) {
    uint8_t salt[16];
    if (SRAND_GetBytes(salt, sizeof salt) != 0) return SERR_Get();
    SecDatum s = {0, salt, sizeof salt};
    // The importer derives with the same 3 and 160. No iteration count is written to MacData, and
    // the importer reads a missing count as 1, so a different count here would have to be written
    // as well.
    SPbePkcs12Derivation* der = SPBE_Pkcs12NewDerivation(cx->hashTag, 3, &cx->integrityPassword, &s, 160, 1);
    SecDatum* key = der ? SPBE_Pkcs12Derive(der) : nullptr;
    if (der) SPBE_Pkcs12FreeDerivation(der);
    SecHmacContext* hmac = key ? SHMAC_Create(cx->hashTag, key->data, key->len) : nullptr;
    SPBE_FreeItem(key);
    if (!hmac) return SERR_Set(SECERR_NO_MEMORY);
    SHMAC_Begin(hmac);
    SHMAC_Update(hmac, authContent.data(), uint32_t(authContent.size()));
    // Fits SHA-1's 20 bytes, the longest digest among the three hashes the importer accepts.
    uint8_t mac[20];
    uint32_t macLen = 0;
    int rc = SHMAC_Finish(hmac, mac, &macLen, sizeof mac);
    SHMAC_Destroy(hmac);
    // The DigestInfo names the hash beside the MAC, which tells the importer what to compute.
    SecDigestInfo* di = rc == 0 ? SDIG_NewDigestInfo(cx->hashTag, mac, macLen) : nullptr;
    SecDatum diDer = {};
    if (!di || SDIG_EncodeDigestInfo(nullptr, &diDer, di) != 0) {
      if (di) SDIG_FreeDigestInfo(di);
      return SERR_Set(SECERR_NO_MEMORY);
    }
    SDIG_FreeDigestInfo(di);
    p7::Bytes macData;
    p7::PutRaw(&macData, diDer);
    p7::Put(&macData, SDER_OCTET_STRING, salt, sizeof salt);
    SDATUM_Release(&diDer, 0);
    p7::Put(&pfxBody, 0x30, macData);
  }
  p7::Bytes pfx;
  p7::Put(&pfx, 0x30, pfxBody);
  out(outArg, pfx.data(), uint32_t(pfx.size()));
  SMEM_Wipe(authContent.data(), authContent.size());
  return 0;
}

// Wipes passwords and bags before the pool and the safes are freed. Pointers to safes and nested
// records are dead afterwards. A null context is accepted.
void SPKCS12_ExportEnd(SecP12ExportContext* cx) {
  if (!cx) return;
  for (SecP12Safe* s : cx->safes) {
    Wipe(&s->password);
    WipeContents(&s->contents);
    if (s->envelope) SPKCS7_Release(s->envelope);
    delete s;
  }
  Wipe(&cx->integrityPassword);
  if (cx->slot) P11W_ReleaseSlot(cx->slot);
  SPOOL_Free(cx->pool);
  delete cx;
}

namespace {
// Output function for SPKCS12_Encode; arg is the vector that receives the bytes.
void Grow(void* arg, const uint8_t* data, uint32_t len) {
  static_cast<std::vector<uint8_t>*>(arg)->insert(static_cast<std::vector<uint8_t>*>(arg)->end(), data, data + len);
}
}  // namespace

// Exports one certificate with its key in a single call, using one password for the certificate
// safe, the shrouded key and the MAC. The caller owns the returned item.
SecDatum* SPKCS12_ExportToItem(SecP12NameConversion convert, SecPasswordFn pwfn, void* pwArg, SecCertificate* cert,
                               SecSlot* slot, SecCertDB* db, const SecDatum* password, int separateKeySafe, int keyTag,
                               int certPrivacy, int certTag, int hashTag, void* wincx) {
  if (!cert || !password) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  SecP12ExportContext* cx = SPKCS12_ExportStart(convert, pwfn, pwArg, slot, wincx);
  if (!cx) return nullptr;
  std::vector<uint8_t> file;
  SecP12Safe* certSafe =
      certPrivacy ? SPKCS12_NewPasswordPrivacySafe(cx, password, certTag) : SPKCS12_NewUnencryptedSafe(cx);
  // separateKeySafe also decides shrouding. A separate safe is unencrypted and gets a shrouded
  // key; a shared one gets a clear key. With both separateKeySafe and certPrivacy zero the export
  // is refused, as nothing would protect the key.
  SecP12Safe* keySafe = separateKeySafe ? SPKCS12_NewUnencryptedSafe(cx) : certSafe;
  bool ok = certSafe && keySafe && SPKCS12_SetPasswordIntegrity(cx, password, hashTag) == 0 &&
            SPKCS12_AddCertAndKey(cx, certSafe, nullptr, cert, db, keySafe, nullptr, separateKeySafe, password,
                                  keyTag) == 0 &&
            SPKCS12_Encode(cx, Grow, &file) == 0;
  // Runs on success and failure alike; the encoded bytes are in file, which does not depend on the
  // context.
  SPKCS12_ExportEnd(cx);
  SecDatum* item = nullptr;
  if (ok) {
    item = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
    if (!item || !SDATUM_Alloc(nullptr, item, uint32_t(file.size()))) {
      SMEM_Free(item);
      item = nullptr;
      SERR_Set(SECERR_NO_MEMORY);
    } else {
      std::memcpy(item->data, file.data(), file.size());
      item->len = uint32_t(file.size());
    }
  }
  if (!file.empty()) SMEM_Wipe(file.data(), file.size());
  return item;
}
