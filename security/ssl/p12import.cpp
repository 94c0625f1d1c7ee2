// PKCS #12 version 1.0 import. The outer PFX streams through the DER
// decoder; the authenticated safe goes through a PKCS #7 decoder whose
// content is written to the front end's temporary store (for the MAC pass)
// and collected until it ends, when its safes are decrypted and their bags
// read. Nothing reaches a token before the whole file validated and its
// integrity checked.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "security/ssl/p12int.h"
#include "security/ssl/p7int.h"
#include "security/ssl/pkcs12.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secrsa.h"
#include "security/token/secsign.h"

namespace {
// Closes each stream template. The first row of a structure's template gives its outer type and
// the size of the record to fill, and the following rows give the fields by offset, in the order
// they have in the DER.
constexpr SecStreamTemplate kEnd = {0, 0, nullptr, 0};
// Keeps one element of whatever type with its header, so that a later step can decode it once its
// meaning is known.
const SecStreamTemplate kAny[] = {{SDER_ANY, 0, nullptr, sizeof(SecDatum)}, kEnd};

// Filled by the stream decoder while the file arrives. It sits inside SecP12Decoder, so its
// address stays fixed during decoding.
struct Pfx {
  SecDatum version;
  // Notify recognises the field by this address.
  SecDatum authSafe;  // streamed to the PKCS #7 decoder, not kept
  // Has length 0 when the file carries no MacData, which sends SPKCS12_VerifyIntegrity to the
  // signature check.
  SecDatum macData;
};
const SecStreamTemplate kPfx[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Pfx)},
    {SDER_INTEGER, offsetof(Pfx, version), nullptr, 0},
    {SDER_ANY, offsetof(Pfx, authSafe), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(Pfx, macData), nullptr, 0},
    kEnd,
};

const SecStreamTemplate kAttribute[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7Attribute)},
    {SDER_OBJECT_ID, offsetof(SecPkcs7Attribute, type), nullptr, 0},
    {SDER_SET | SDER_OF, offsetof(SecPkcs7Attribute, values), kAny, 0},
    kEnd,
};
// A bag as decoded from the file, before its type is looked at. AddBag turns it into a SecP12Bag.
struct RawBag {
  SecDatum type;
  SecDatum value;
  SecPkcs7Attribute** attributes;
};
const SecStreamTemplate kBag[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(RawBag)},
    {SDER_OBJECT_ID, offsetof(RawBag, type), nullptr, 0},
    {SDER_EXPLICIT | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(RawBag, value), kAny, 0},
    {SDER_OPTIONAL | SDER_SET | SDER_OF, offsetof(RawBag, attributes), kAttribute, 0},
    kEnd,
};
// Decodes to an array of pointers to RawBag that ends with a null pointer, hence the element size
// of a pointer.
const SecStreamTemplate kBags[] = {{SDER_SEQUENCE | SDER_OF, 0, kBag, sizeof(void*)}, kEnd};

// For SDER_DecodeItem, which takes direct templates and not stream ones. The optional attributes
// in the [0] field are skipped.
const SecDirectTemplate kPrivateKeyInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPrivateKeyInfo)},
    {SDER_INTEGER, offsetof(SecPrivateKeyInfo, version), nullptr, 0},
    {SDER_INLINE, offsetof(SecPrivateKeyInfo, algorithm), SecAlgorithmIdentifierTemplate, 0},
    {SDER_OCTET_STRING, offsetof(SecPrivateKeyInfo, privateKey), nullptr, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0 | SDER_SKIP, 0, nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecDirectTemplate kEncryptedKeyInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecEncryptedPrivateKeyInfo)},
    {SDER_INLINE, offsetof(SecEncryptedPrivateKeyInfo, algorithm), SecAlgorithmIdentifierTemplate, 0},
    {SDER_OCTET_STRING, offsetof(SecEncryptedPrivateKeyInfo, encryptedData), nullptr, 0},
    {0, 0, nullptr, 0},
};
// The value is kept undecoded at first, because its form depends on the type. AddBag opens it with
// kOctet when the type is X.509, and a certificate of another type is passed over without an
// error.
struct CertBag {
  SecDatum type;
  SecDatum value;  // [0] EXPLICIT OCTET STRING for X.509
};
const SecStreamTemplate kOctet[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, kEnd};
const SecStreamTemplate kCertBag[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(CertBag)},
    {SDER_OBJECT_ID, offsetof(CertBag, type), nullptr, 0},
    {SDER_EXPLICIT | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(CertBag, value), kAny, 0},
    kEnd,
};

// The MAC with its hash identifier, the salt, and an iteration count that may be absent and then
// stands for 1.
struct MacData {
  SecDigestInfo mac;
  SecDatum salt;
  SecDatum iterations;
};
const SecStreamTemplate kAlg[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecAlgorithmIdentifier)},
    {SDER_OBJECT_ID, offsetof(SecAlgorithmIdentifier, algorithm), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(SecAlgorithmIdentifier, parameters), nullptr, 0},
    kEnd,
};
const SecStreamTemplate kDigestInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecDigestInfo)},
    {SDER_INLINE, offsetof(SecDigestInfo, digestAlgorithm), kAlg, 0},
    {SDER_OCTET_STRING, offsetof(SecDigestInfo, digest), nullptr, 0},
    kEnd,
};
const SecStreamTemplate kMacData[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(MacData)},
    {SDER_INLINE, offsetof(MacData, mac), kDigestInfo, 0},
    {SDER_OCTET_STRING, offsetof(MacData, salt), nullptr, 0},
    {SDER_OPTIONAL | SDER_INTEGER, offsetof(MacData, iterations), nullptr, 0},
    kEnd,
};

// These numbers are the same object identifier tags that the export passes to AddBag and PutOid.
enum : int { kKeyBag = 135, kShroudedKeyBag = 136, kCertBagType = 137, kSafeContentsBag = 140 };
enum : int { kFriendlyName = 144, kLocalKeyId = 145, kX509Cert = 141 };
}  // namespace

// One bag of the file, with nested ones flattened into the same list. Which of key, shroudedKey
// and certDer is filled depends on the type. Validation settles the flags, partner and nickname,
// and the import acts on them.
struct SecP12Bag {
  int type;
  SecDatum value;  // the bag value's DER
  SecPkcs7Attribute** attributes;
  SecPrivateKeyInfo* key;
  SecEncryptedPrivateKeyInfo* shroudedKey;
  SecDatum certDer;
  // Holds a reference that SPKCS12_DecoderDestroy releases.
  SecCertificate* cert;  // temporary record, from validation
  // skip means there is nothing to store for this bag, and hasError that it failed. visited keeps
  // validation from handling a bag twice, and imported keeps the import from storing it twice.
  bool hasError, skip, visited, hasKey, presentWithoutNickname, imported;
  int32_t errorCode;
  std::string nickname;  // settled, as text
  SecDatum localKeyId;
  // Several certificates may point to the same key bag.
  SecP12Bag* partner;  // of a certificate bag: its key bag
};

// The state of one import. Calls go in the order update, verify, validate, import, and each checks
// the flags left by the ones before. The first failure is final: later calls only report it again.
struct SecP12Decoder {
  ArenaPool* pool = nullptr;
  SecSlot* slot = nullptr;
  void* wincx = nullptr;
  bool failed = false;
  int32_t error = 0;
  SecDatum password{};
  SecStreamDecoder* der = nullptr;
  Pfx pfx{};
  std::vector<SecP12Bag*> bags;
  // Present while the authenticated safe is streaming; EndAuthSafe turns it into authSafe.
  SecPkcs7Decoder* authSafeDecoder = nullptr;
  SecPkcs7Info* authSafe = nullptr;
  // Holds clear bytes of the list, so it is wiped as it is consumed and again at the end.
  std::vector<uint8_t> safeList;  // authenticated-safe bytes not yet read
  int listState = 0;              // 0 before the list's header, 1 in it, 2 after it
  bool listIndefinite = false;
  uint64_t listLeft = 0;        // bytes of a definite list still to come
  std::vector<SecDatum> clear;  // decrypted safes in the pool, wiped at the end
  SecP12Open open = nullptr;
  SecP12Close close = nullptr;
  SecP12Read read = nullptr;
  SecP12Write write = nullptr;
  void* fileArg = nullptr;
  SecP12NameConversion convert = nullptr;
  bool storeOpen = false;
  // Required by SPKCS12_ImportBags together with validated, so neither step can be left out.
  bool integrityChecked = false;
  bool validated = false;
};

namespace {
// Records only the first error, so a later and less exact one does not hide the cause. A code of 0
// becomes the corrupt-structure error. The result is -1, which lets callers return it directly.
int Fail(SecP12Decoder* d, int32_t code) {
  if (!d->failed) {
    d->failed = true;
    d->error = code ? code : SECERR_PKCS12_CORRUPT_PFX_STRUCTURE;
  }
  SERR_Set(d->error);
  return -1;
}

// The contents of a primitive element of any tag (BMPString included,
// which the strict header reader refuses).
SecDatum Contents(const SecDatum& der) {
  // Refuses tags of more than one byte, as the length is expected in the second byte.
  if (der.len < 2 || (der.data[0] & 0x1f) == 0x1f) return {};
  uint32_t hs = 2, cl = der.data[1];
  if (cl & 0x80) {
    uint32_t n = cl & 0x7f;
    // Refuses the indefinite form (n = 0) and more than three length bytes. Three bytes reach at
    // most 0xFFFFFF, so hs + cl below cannot overflow. For 81 80, n is 1, cl is 128 and hs is 3.
    if (n == 0 || n > 3 || der.len < 2 + n) return {};
    cl = 0;
    for (uint32_t i = 0; i < n; i++) cl = (cl << 8) | der.data[2 + i];
    hs += n;
  }
  // The element must fill the input exactly: 1E 04 00 41 00 6C gives 2 + 4 = 6, and the four
  // content bytes are returned. The result points into the input and is not a copy.
  if (hs + cl != der.len) return {};
  return {0, der.data + hs, cl};
}

// A missing attribute, or one whose value has no readable header, gives an empty result and not an
// error.
SecDatum AttributeValue(SecPkcs7Attribute** attrs, int tag) {
  SecPkcs7Attribute* a = SPKCS7_FindAttribute(attrs, tag, 0);
  SecDatum* v = a ? SPKCS7_AttributeValue(a) : nullptr;
  return v ? Contents(*v) : SecDatum{};
}

// A name that cannot be converted comes back empty, and the import goes on without it. Zero
// characters at the end are removed as well.
std::string FromBmp(SecP12Decoder* d, const SecDatum& bmp) {
  if (!bmp.len) return {};
  SecDatum text = {};
  if (!d->convert || d->convert(nullptr, &text, &bmp, 0, 1) != 0) return {};
  std::string s(reinterpret_cast<char*>(text.data), text.len);
  SDATUM_Release(&text, 0);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

// Declared ahead because AddBag and ReadBags call each other for nested safe contents.
int ReadBags(SecP12Decoder* d, const uint8_t* data, uint32_t len, int depth);

int AddBag(SecP12Decoder* d, RawBag* raw, int depth) {
  auto* bag = new (std::nothrow) SecP12Bag{};
  if (!bag) return Fail(d, SECERR_NO_MEMORY);
  // Listed before it is decoded, so that SPKCS12_DecoderDestroy frees it if a step below fails.
  d->bags.push_back(bag);
  bag->type = SOID_TagOf(&raw->type);
  bag->value = raw->value;
  bag->attributes = raw->attributes;
  bag->localKeyId = AttributeValue(raw->attributes, kLocalKeyId);
  bag->nickname = FromBmp(d, AttributeValue(raw->attributes, kFriendlyName));
  switch (bag->type) {
    case kKeyBag:
      bag->key = static_cast<SecPrivateKeyInfo*>(SPOOL_ZAlloc(d->pool, sizeof(SecPrivateKeyInfo)));
      if (!bag->key || SDER_DecodeItem(d->pool, bag->key, kPrivateKeyInfo, &raw->value) != 0)
        return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      bag->key->pool = d->pool;
      break;
    case kShroudedKeyBag:
      bag->shroudedKey =
          static_cast<SecEncryptedPrivateKeyInfo*>(SPOOL_ZAlloc(d->pool, sizeof(SecEncryptedPrivateKeyInfo)));
      if (!bag->shroudedKey || SDER_DecodeItem(d->pool, bag->shroudedKey, kEncryptedKeyInfo, &raw->value) != 0)
        return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      bag->shroudedKey->pool = d->pool;
      break;
    case kCertBagType: {
      CertBag cb = {};
      if (SDER_DecodeBuffer(d->pool, &cb, kCertBag, raw->value.data, raw->value.len) != 0)
        return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      // The OCTET STRING is opened only for X.509, and its content is the certificate's DER.
      if (SOID_TagOf(&cb.type) == kX509Cert) {
        SecDatum octets = {};
        if (SDER_DecodeBuffer(d->pool, &octets, kOctet, cb.value.data, cb.value.len) != 0)
          return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
        bag->certDer = octets;
      } else {
        bag->skip = true;
      }
      break;
    }
    // The container itself has nothing to import. Its bags are added to the same flat list, so a
    // key and its certificate can be paired across levels.
    case kSafeContentsBag: bag->skip = true; return ReadBags(d, raw->value.data, raw->value.len, depth + 1);
    // A bag of unknown type is passed over and does not fail the file.
    default: bag->skip = true; break;
  }
  return 0;
}

int ReadBags(SecP12Decoder* d, const uint8_t* data, uint32_t len, int depth) {
  // The top level is depth 0, so eight nested levels are accepted. The limit keeps a file from
  // driving the recursion arbitrarily deep.
  if (depth > 8) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  RawBag** bags = nullptr;
  if (SDER_DecodeBuffer(d->pool, &bags, kBags, data, len) != 0) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  // An empty list may leave the pointer null, which counts as no bags.
  for (int i = 0; bags && bags[i]; i++)
    if (AddBag(d, bags[i], depth) != 0) return -1;
  return 0;
}

int SafeAllowed(const SecAlgorithmIdentifier* algid, SecSymKey*) { return SPKCS12_CipherAllowed(algid); }

// One safe of the authenticated safe: data, or encrypted data under the
// password.
int ReadSafe(SecP12Decoder* d, const SecDatum* der) {
  // The element is a complete content info, since ReadList passes one on only when all its bytes
  // are there.
  SecPkcs7Info* info = SPKCS7_DecodeItem(der, nullptr, nullptr, nullptr, d->wincx, nullptr, nullptr, nullptr);
  if (!info) return Fail(d, SERR_Get());
  int rc = 0;
  switch (SPKCS7_ContentType(info)) {
    case SPKCS7_DATA: {
      SecDatum* c = SPKCS7_GetContent(info);
      if (c && c->len) rc = ReadBags(d, c->data, c->len, 0);
      break;
    }
    case SPKCS7_ENCRYPTED: {
      SecAlgorithmIdentifier* alg = SPKCS7_GetBulkAlgorithm(info);
      // The order matters: first that the algorithm is password based, then that the policy allows
      // it, and only then the decryption. A disallowed cipher is thus not run, and each case has
      // its own error.
      if (!SPBE_IsPbeAlgorithm(alg)) {
        rc = Fail(d, SECERR_PKCS12_UNSUPPORTED_PBE_ALGORITHM);
      } else if (!SafeAllowed(alg, nullptr)) {
        rc = Fail(d, SECERR_DECRYPTION_DISALLOWED);
      } else if (SPKCS7_DecryptWithPassword(nullptr, info, &d->password, d->wincx) != 0) {
        rc = Fail(d, SECERR_PKCS12_PRIVACY_PASSWORD_INCORRECT);
      } else {
        SecDatum* c = SPKCS7_GetContent(info);
        if (c && c->len) {
          // The bags outlive the message: copy the plaintext into our pool.
          SecDatum copy = {};
          if (SDATUM_CopyInto(d->pool, &copy, c) != 0) {
            rc = Fail(d, SECERR_NO_MEMORY);
          } else {
            // Noted before the bags are read, so that the plaintext is wiped at the end even if
            // they do not decode.
            d->clear.push_back(copy);
            // Bags that do not decode mean a wrong password, as bad padding does.
            if (ReadBags(d, copy.data, copy.len, 0) != 0) {
              // ReadBags has already recorded its own error and Fail keeps the first, so the code
              // is replaced directly.
              d->error = SECERR_PKCS12_PRIVACY_PASSWORD_INCORRECT;
              rc = Fail(d, d->error);
            }
          }
        }
      }
      break;
    }
    // The cipher policy allows password-based ciphers only: a safe
    // enveloped for certificates is not opened.
    case SPKCS7_ENVELOPED: rc = Fail(d, SECERR_DECRYPTION_DISALLOWED); break;
    default: rc = Fail(d, SECERR_PKCS12_UNSUPPORTED_TRANSPORT_MODE); break;
  }
  SPKCS7_Release(info);
  return rc;
}

// Removes the first n bytes, which must all be there. They are wiped first, because erase only
// moves the rest down over them.
void Drop(std::vector<uint8_t>* b, size_t n) {
  SMEM_Wipe(b->data(), n);
  b->erase(b->begin(), b->begin() + long(n));
}

// Reads the safes of the list as each one is complete, so that only one
// safe is held at a time; 0, or -1 after failing the decoder.
int ReadList(SecP12Decoder* d, bool final) {
  // Works as a small state machine over what has arrived: the list's header, its elements, its
  // end. Each turn consumes something, changes state, or stops to wait for more bytes.
  std::vector<uint8_t>& b = d->safeList;
  for (;;) {
    if (d->failed) return -1;
    if (d->listState == 0) {
      if (b.size() < 2) break;
      if (b[0] != 0x30) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      // A header of 30 82 01 2C has n = 2, so hs becomes 4 and the length 0x012C = 300. The byte
      // 0x80 alone marks the indefinite form.
      uint32_t hs = 2, len = b[1];
      if (len == 0x80) {
        d->listIndefinite = true;
      } else if (len & 0x80) {
        uint32_t n = len & 0x7f;
        if (n > 4) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
        // A header may be split between two updates, so nothing is consumed until it is complete.
        if (b.size() < 2 + n) break;
        len = 0;
        for (uint32_t i = 0; i < n; i++) len = (len << 8) | b[2 + i];
        hs += n;
      }
      d->listLeft = d->listIndefinite ? 0 : len;
      Drop(&b, hs);
      d->listState = 1;
      continue;
    }
    if (d->listState == 2) {
      // Bytes after the end of the list are an error and are not ignored.
      if (!b.empty()) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      break;
    }
    // In the indefinite form two zero bytes end the list. A definite list ends when listLeft
    // reaches 0.
    if (d->listIndefinite && b.size() >= 2 && b[0] == 0 && b[1] == 0) {
      Drop(&b, 2);
      d->listState = 2;
      continue;
    }
    if (!d->listIndefinite && d->listLeft == 0) {
      d->listState = 2;
      continue;
    }
    uint32_t hs = 0, cl = 0;
    // The sum is made in 64 bits, so a huge length cannot wrap around and look as if it fitted the
    // buffer.
    if (b.empty() || SDER_ParseHeader(b.data(), b.data() + b.size(), &hs, &cl) != 0 || hs + uint64_t(cl) > b.size()) {
      // Not all there yet (or not an element, which the end shows).
      if (final) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      break;
    }
    uint32_t n = hs + cl;
    // An element must not reach past the end that the list's header gave; this also keeps listLeft
    // from wrapping below zero.
    if (!d->listIndefinite && n > d->listLeft) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
    // Points into the buffer, so the bytes are dropped only after ReadSafe is done with them.
    SecDatum safe = {0, b.data(), n};
    if (ReadSafe(d, &safe) != 0) return -1;
    if (!d->listIndefinite) d->listLeft -= n;
    Drop(&b, n);
  }
  // Catches input that stops early, such as a list of which not even the header arrived.
  if (final && d->listState != 2) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  return 0;
}

// Receives the content of the authenticated safe from the PKCS #7 decoder, in pieces of whatever
// size. The bytes go to the store first, so that the MAC can later run over exactly what was
// parsed.
void AuthSafeBytes(void* arg, const uint8_t* data, uint32_t len) {
  auto* d = static_cast<SecP12Decoder*>(arg);
  if (d->failed) return;
  // A short write counts as a failure, because the MAC pass would read back less than was parsed.
  if (d->write && d->write(d->fileArg, data, int(len)) != int(len)) {
    Fail(d, SERR_Get() ? SERR_Get() : SECERR_PKCS12_UNABLE_TO_WRITE);
    return;
  }
  d->safeList.insert(d->safeList.end(), data, data + len);
  // The result can be ignored here, as a failure stays in d->failed and stops the next calls.
  ReadList(d, false);
}

// Installed by Notify as the outer decoder's filter; it passes the bytes of the authSafe field on
// to the PKCS #7 decoder. After a failure the rest is discarded.
void ForwardAuthSafe(void* arg, const uint8_t* data, uint32_t len, int, int) {
  auto* d = static_cast<SecP12Decoder*>(arg);
  if (d->failed || !d->authSafeDecoder) return;
  if (SPKCS7_DecoderUpdate(d->authSafeDecoder, data, len) != 0) Fail(d, SERR_Get());
}

void EndAuthSafe(SecP12Decoder* d) {
  SDER_StreamClearFilter(d->der);
  SecPkcs7Decoder* p7 = d->authSafeDecoder;
  // Cleared before the decoder is finished, so that SPKCS12_DecoderDestroy does not finish it
  // again.
  d->authSafeDecoder = nullptr;
  d->authSafe = p7 ? SPKCS7_DecoderFinish(p7) : nullptr;
  // Ends the writing; SPKCS12_VerifyIntegrity opens the store anew to read it.
  if (d->storeOpen && d->close) d->close(d->fileArg, 0);
  d->storeOpen = false;
  if (!d->authSafe) {
    Fail(d, SERR_Get());
    return;
  }
  if (d->failed) return;
  // The content has ended, so an incomplete list is now an error and no longer a reason to wait.
  ReadList(d, true);
}

void Notify(void* arg, int before, void* field, int) {
  auto* d = static_cast<SecP12Decoder*>(arg);
  // Called around the fields of the PFX, of which only the authenticated safe matters here.
  if (d->failed || field != &d->pfx.authSafe) return;
  if (!before) return EndAuthSafe(d);
  // Usable here because the version comes before authSafe in the template and has been decoded by
  // now. Versions 0 to 3 pass, and a missing one is refused.
  int version = SDER_GetInt(&d->pfx.version);
  if (!d->pfx.version.len || version < 0 || version > 3) {
    Fail(d, SECERR_PKCS12_UNSUPPORTED_VERSION);
    return;
  }
  d->authSafeDecoder = SPKCS7_DecoderStart(AuthSafeBytes, d, nullptr, d->wincx, nullptr, nullptr, nullptr);
  if (!d->authSafeDecoder) {
    Fail(d, SERR_Get());
    return;
  }
  if (d->open && d->open(d->fileArg, 0) != 0) {
    Fail(d, SERR_Get() ? SERR_Get() : SECERR_PKCS12_UNABLE_TO_WRITE);
    return;
  }
  // Set only after a successful open, so that a later close has an open to match.
  d->storeOpen = true;
  // Comes last, so that bytes flow only when both the PKCS #7 decoder and the store are ready.
  SDER_StreamSetFilter(d->der, ForwardAuthSafe, d, 1);
}
}  // namespace

// A quick guess from the first two bytes and the file's size, without decoding. It compares the
// number of length bytes, not the length: for 3000 bytes the rest is 2998, which needs two bytes,
// so the second byte must be 0x82.
int SPKCS12_LooksLikePfx(const uint8_t* first, int count, uint64_t fileSize) {
  if (!first || count < 2 || fileSize < 2 || first[0] != 0x30) return 0;
  uint64_t rest = fileSize - 2;
  int k = 0;
  if (rest >= 128)
    for (uint64_t v = rest; v; v >>= 8) k++;
  int second = fileSize >= 129 ? (first[1] & 0x7f) : first[1];
  return second == k;
}

// The password must already be BMP, as it goes into the key derivations as it is. The store
// functions receive the authenticated safe during the updates and give it back to
// SPKCS12_VerifyIntegrity.
SecP12Decoder* SPKCS12_DecoderStart(const SecDatum* bmpPassword, SecSlot* slot, void* wincx, SecP12Open open,
                                    SecP12Close close, SecP12Read read, SecP12Write write, void* fileArg,
                                    SecP12NameConversion convert) {
  SecP12Decoder* d = sp12_NewBagDecoder(bmpPassword, slot, wincx, convert);
  if (!d) return nullptr;
  // sp12_NewBagDecoder sets this to true; a streamed file has to earn it through
  // SPKCS12_VerifyIntegrity.
  d->integrityChecked = false;
  d->open = open;
  d->close = close;
  d->read = read;
  d->write = write;
  d->fileArg = fileArg;
  if (!(d->der = SDER_StreamStart(d->pool, &d->pfx, kPfx))) {
    SPKCS12_DecoderDestroy(d);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  SDER_StreamSetNotify(d->der, Notify, d);
  return d;
}

int SPKCS12_DecoderUpdate(SecP12Decoder* d, const uint8_t* data, uint32_t len) {
  if (!d) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (d->failed) return Fail(d, d->error);
  // The PFX is already complete, so further bytes are ignored.
  if (!d->der) return 0;
  if (SDER_StreamUpdate(d->der, data, len) != 0) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  // The notify and filter functions cannot return an error through the stream decoder, so the flag
  // they set is checked after each update.
  if (d->failed) return Fail(d, d->error);
  if (SDER_StreamStatus(d->der) == SSTR_DONE) {
    SDER_StreamFinish(d->der);
    // A null der is the sign that the whole PFX was read, and SPKCS12_VerifyIntegrity insists on
    // it.
    d->der = nullptr;
  }
  return 0;
}

int SPKCS12_VerifyIntegrity(SecP12Decoder* d) {
  if (!d) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (d->failed) return Fail(d, d->error);
  if (d->der || !d->authSafe) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  // Without MacData the file has to prove itself by a valid signature on the authenticated safe;
  // plain data without a MAC is refused.
  if (!d->pfx.macData.len) {
    if (SPKCS7_ContentType(d->authSafe) != SPKCS7_SIGNED ||
        !SPKCS7_VerifySignature(d->authSafe, SCERT_USAGE_EMAIL_SIGNER, 0))
      return Fail(d, SECERR_PKCS12_INVALID_MAC);
    d->integrityChecked = true;
    return 0;
  }
  MacData mac = {};
  if (SDER_DecodeBuffer(d->pool, &mac, kMacData, d->pfx.macData.data, d->pfx.macData.len) != 0)
    return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  int hashTag = SOID_AlgorithmTag(&mac.mac.digestAlgorithm);
  // A missing count means 1, which is what the export relies on.
  uint32_t iterations = mac.iterations.len ? SDER_GetUnsignedInt(&mac.iterations) : 1;
  // The count comes from the file, so it is bounded before the derivation, whose running time
  // grows with it.
  if (iterations > SPBE_MAX_ITERATIONS) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  if (hashTag != SOID_SHA1 && hashTag != SOID_MD5 && hashTag != SOID_MD2)
    return Fail(d, SECERR_PKCS12_UNSUPPORTED_MAC_ALGORITHM);
  // The arguments 3 and 160 have to equal those in SPKCS12_Encode, or the keys would differ.
  SPbePkcs12Derivation* der = SPBE_Pkcs12NewDerivation(hashTag, 3, &d->password, &mac.salt, 160, iterations);
  SecDatum* key = der ? SPBE_Pkcs12Derive(der) : nullptr;
  if (der) SPBE_Pkcs12FreeDerivation(der);
  if (!key) return Fail(d, SECERR_NO_MEMORY);
  SecHmacContext* hmac = SHMAC_Create(hashTag, key->data, key->len);
  SPBE_FreeItem(key);
  if (!hmac) return Fail(d, SECERR_NO_MEMORY);
  SHMAC_Begin(hmac);
  int rc = 0;
  // The second argument opens the store for reading; 0 was used for writing.
  if (!d->open || !d->read || d->open(d->fileArg, 1) != 0) {
    rc = Fail(d, SECERR_PKCS12_UNABLE_TO_READ);
  } else {
    uint8_t block[80];
    for (;;) {
      int n = d->read(d->fileArg, block, sizeof block);
      if (n < 0) {
        rc = Fail(d, SECERR_PKCS12_UNABLE_TO_READ);
        break;
      }
      SHMAC_Update(hmac, block, uint32_t(n));
      // A read shorter than the block ends the data, so the read function must fill the block
      // until the end is near. For 200 bytes the reads give 80, 80 and 40; for 160 they give 80,
      // 80 and 0.
      if (n < int(sizeof block)) break;
    }
  }
  if (d->close) d->close(d->fileArg, 1);
  uint8_t out[64];
  uint32_t outLen = 0;
  // The lengths are compared first, so memcmp stays inside both buffers, and a shortened digest in
  // the file does not match.
  if (rc == 0 && (SHMAC_Finish(hmac, out, &outLen, sizeof out) != 0 || outLen != mac.mac.digest.len ||
                  std::memcmp(out, mac.mac.digest.data, outLen) != 0))
    rc = Fail(d, SECERR_PKCS12_INVALID_MAC);
  SHMAC_Destroy(hmac);
  if (rc == 0) d->integrityChecked = true;
  return rc;
}

// ======================= validation =======================

namespace {
SecCertDB* Db() { return SCERTDB_GetDefault(); }

// Marks a bag without failing the decoder. SPKCS12_ValidateBags looks at all the bags first and
// then fails on what it finds.
void BagError(SecP12Bag* b, int32_t code) {
  b->hasError = true;
  b->errorCode = code;
}

// Cuts at the first colon only: "token:a:b" becomes "a:b", and a name without a colon is
// unchanged.
std::string StripToken(const std::string& s) {
  size_t colon = s.find(':');
  return colon == std::string::npos ? s : s.substr(colon + 1);
}

// A nickname that another certificate (of another subject) uses.
bool NicknameTaken(const std::string& nick, SecCertificate* cert) {
  // An empty name counts as taken, which makes the loop in ValidateCert ask for one.
  if (nick.empty()) return true;
  SecCertificate* other = Db() ? SCERTDB_LookupByNickname(Db(), nick.c_str()) : nullptr;
  bool taken = other && SDATUM_Compare(&other->derSubject, &cert->derSubject) != 0;
  if (other) SCERT_Release(other);
  return taken;
}

// Certificates of the same subject share a nickname, so one already in the database wins over the
// file's.
std::string ExistingNickname(SecCertificate* cert) {
  SecCertificate* same = Db() ? SCERTDB_LookupBySubject(Db(), &cert->derSubject) : nullptr;
  std::string nick;
  if (same && same->nickname) nick = same->nickname;
  if (same) SCERT_Release(same);
  return nick;
}

// Decides whether a certificate needs importing and, if it has a key, under which nickname. Errors
// go to the bag; a cancel by the user is also reported through cancelled, because it outranks
// other errors.
void ValidateCert(SecP12Decoder* d, SecP12Bag* c, SecP12NicknameCollision collision, int* cancelled) {
  c->visited = true;
  if (!c->certDer.len) return BagError(c, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  if (!Db()) return BagError(c, SECERR_BAD_DATABASE);
  if (SecCertificate* have = SCERTDB_LookupByDer(Db(), &c->certDer)) {
    bool present = have->permanent != 0;
    bool named = have->nickname != nullptr;
    SCERT_Release(have);
    // A stored certificate with a name needs nothing more. A stored one without a name is marked,
    // so that ImportCert replaces it.
    if (present && named) {
      c->skip = true;
      return;
    }
    c->presentWithoutNickname = present;
  }
  c->cert = SCERTDB_ImportTempCert(Db(), &c->certDer, nullptr, 0, 1);
  if (!c->cert) return BagError(c, SECERR_NO_MEMORY);
  // Without a key the nickname from the file is kept and no collision is checked.
  if (!c->hasKey) return;
  std::string nick = StripToken(c->nickname);
  // The certificate's own name comes first, then the one on its key bag.
  if (nick.empty() && c->partner) nick = StripToken(c->partner->nickname);
  std::string existing = ExistingNickname(c->cert);
  if (!existing.empty()) {
    nick = existing;
  } else {
    // Asks again until a free name is given, the user cancels, or no name comes back.
    while (NicknameTaken(nick, c->cert)) {
      if (!collision) return BagError(c, SECERR_NO_MEMORY);
      std::string proposedText = nick;
      SecDatum proposed = {0, reinterpret_cast<uint8_t*>(proposedText.data()), uint32_t(proposedText.size())};
      int cancel = 0;
      // A null name tells the callback that there is nothing to propose. What it returns is
      // released here on each path, including a cancel.
      SecDatum* next = collision(nick.empty() ? nullptr : &proposed, &cancel, d->wincx);
      if (cancel) {
        if (next) SDATUM_Release(next, 1);
        *cancelled = 1;
        return BagError(c, SECERR_USER_CANCELLED);
      }
      if (!next) return BagError(c, SECERR_NO_MEMORY);
      nick.assign(reinterpret_cast<char*>(next->data), next->len);
      SDATUM_Release(next, 1);
    }
  }
  c->nickname = nick;
  // The key takes the same name, so both are filed alike in the token.
  if (c->partner) c->partner->nickname = nick;
}
}  // namespace

int SPKCS12_ValidateBags(SecP12Decoder* d, SecP12NicknameCollision collision) {
  if (!d) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (d->failed) return Fail(d, d->error);
  int cancelled = 0;
  for (SecP12Bag* k : d->bags) {
    if (k->type != kKeyBag && k->type != kShroudedKeyBag) continue;
    k->visited = true;
    std::vector<SecP12Bag*> certs;
    // A key without an identifier matches no certificate, and an identifier shared by several
    // certificates gives the key all of them.
    for (SecP12Bag* c : d->bags)
      if (c->type == kCertBagType && k->localKeyId.len && SDATUM_Compare(&c->localKeyId, &k->localKeyId) == 0)
        certs.push_back(c);
    if (certs.empty()) {
      k->skip = true;
      // A key without a certificate cannot be stored, because SPKCS12_ImportBags takes its public
      // value from the certificate. This error fails the whole validation below.
      BagError(k, SECERR_PKCS12_UNABLE_TO_IMPORT_KEY);
      continue;
    }
    // The key is already here: nothing to do for it.
    if (SecCertificate* first = Db() ? SCERTDB_ImportTempCert(Db(), &certs[0]->certDer, nullptr, 0, 1) : nullptr) {
      // Finding no key is normal here, so the error code that the search may set is undone
      // afterwards.
      int32_t keep = SERR_Get();
      if (SecPrivateKey* have = P11W_FindPrivateKeyOfCert(first, d->wincx)) {
        P11W_FreePrivateKey(have);
        // Only the key is skipped; its certificates are still validated and may be stored.
        k->skip = true;
      }
      SERR_Set(keep);
      SCERT_Release(first);
    }
    for (SecP12Bag* c : certs) {
      c->hasKey = true;
      c->partner = k;
      // Once one certificate has failed, the key carries the error and the remaining certificates
      // of that key inherit it.
      if (k->hasError) {
        BagError(c, k->errorCode);
        continue;
      }
      ValidateCert(d, c, collision, &cancelled);
      if (c->hasError) BagError(k, c->errorCode);
    }
  }
  // What is left are certificates without a key, which are validated on their own, and other bags,
  // which are skipped.
  for (SecP12Bag* b : d->bags) {
    if (b->visited) continue;
    if (b->type == kCertBagType && !b->skip) ValidateCert(d, b, collision, &cancelled);
    else b->skip = true;
  }
  int32_t last = 0;
  bool allSkip = true;
  for (SecP12Bag* b : d->bags) {
    // One bad bag is enough to fail the file, and with several the last error is reported.
    if (b->hasError) last = b->errorCode;
    if (!b->skip) allSkip = false;
  }
  if (cancelled) return Fail(d, SECERR_USER_CANCELLED);
  if (last) return Fail(d, last);
  // Reached without errors when no bag is left to store, for example because the key and
  // certificates are present already.
  if (allSkip) return Fail(d, SECERR_PKCS12_DUPLICATE_DATA);
  d->validated = true;
  return 0;
}

// ======================= import =======================

namespace {
// The user's certificate as a token object beside its key, related to it by
// the identifier the token gives the key (SHA-1 of the public value).
int StoreUserCert(SecP12Decoder* d, SecP12Bag* c) {
  SecPublicKey* pub = SKEY_PublicKeyOfCert(c->cert);
  if (!pub) return -1;
  // The else branch reads the DSA public value, so the key is expected to be RSA or DSA. The
  // reference points into pub, which is why pub is freed only after the hash.
  const SecDatum& v = pub->keyType == SKEY_RSA_KEY ? pub->u.rsa.modulus : pub->u.dsa.publicValue;
  uint32_t skip = 0;
  while (skip + 1 < v.len && v.data[skip] == 0) skip++;
  uint8_t id[20];
  // Leading zeros are left out, so a modulus stored as 00 C1 ... is hashed from C1 on. Otherwise
  // the identifier would differ from the key's and the two would not be paired.
  SCRY_Sha1Buffer(id, v.data + skip, v.len - skip);
  SKEY_FreePublicKey(pub);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL t = CK_TRUE;
  // A copy, because the template needs a pointer to writable bytes.
  std::string nick = c->nickname;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                         {CKA_TOKEN, &t, 1},
                         {CKA_VALUE, c->certDer.data, c->certDer.len},
                         {CKA_SUBJECT, c->cert->derSubject.data, c->cert->derSubject.len},
                         {CKA_ID, id, sizeof id},
                         {CKA_LABEL, nick.data(), nick.size()}};
  CK_OBJECT_HANDLE h = 0;
  // The label is the last entry, so a count of 6 leaves it out when there is no nickname.
  return P11W_CreateObject(d->slot, tmpl, nick.empty() ? 6 : 7, &h);
}

int ImportCert(SecP12Decoder* d, SecP12Bag* c) {
  // Nothing to do counts as success. The imported flag matters because SPKCS12_ImportBags passes a
  // key's certificates here twice.
  if (c->hasError || c->skip || c->imported) return 0;
  if (c->presentWithoutNickname) {
    SecCertificate* have = SCERTDB_LookupByDer(Db(), &c->certDer);
    // The nameless copy has to go first, so that the certificate can be stored again with its
    // name.
    int rc = have ? SCERTDB_DeletePermanent(have) : -1;
    if (have) SCERT_Release(have);
    if (rc != 0) {
      BagError(c, SECERR_NO_MEMORY);
      return Fail(d, SECERR_NO_MEMORY);
    }
  }
  int rc;
  // A certificate with a key goes to the token beside the key, and one without goes to the
  // certificate database.
  if (c->hasKey) {
    rc = StoreUserCert(d, c);
  } else {
    SecDatum* ders[1] = {&c->certDer};
    SecCertificate** out = nullptr;
    const char* nick = c->nickname.empty() ? nullptr : c->nickname.c_str();
    rc = SCERTDB_ImportCerts(Db(), SCERT_USAGE_USER_IMPORT, 1, ders, &out, 1, 0, nick);
    // The import may leave the certificate temporary; it is then made permanent with the trust it
    // already has.
    if (rc == 0 && out && out[0] && !out[0]->permanent) {
      SecTrustWords t = {};
      SCERT_GetTrust(out[0], &t);
      rc = SCERTDB_MakePermanent(out[0], nick, &t);
    }
    if (out) SCERT_FreeArray(out, 1);
  }
  if (rc != 0) {
    BagError(c, SERR_Get() ? SERR_Get() : SECERR_IMPORTING_CERTIFICATES);
    return Fail(d, c->errorCode);
  }
  c->imported = true;
  return 0;
}
}  // namespace

int SPKCS12_ImportBags(SecP12Decoder* d) {
  if (!d) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (d->failed) return Fail(d, d->error);
  // Nothing unchecked reaches the token.
  if (!d->integrityChecked) return Fail(d, SECERR_PKCS12_INVALID_MAC);
  if (!d->validated) return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  // Each key is stored before its certificates, and certificates without a key follow in the last
  // loop.
  for (SecP12Bag* k : d->bags) {
    if ((k->type != kKeyBag && k->type != kShroudedKeyBag) || k->hasError) continue;
    std::vector<SecP12Bag*> certs;
    for (SecP12Bag* c : d->bags)
      if (c->partner == k) certs.push_back(c);
    // The certificate gives the public value that goes with the key, so without its record there
    // is nothing to file the key under.
    if (certs.empty() || !certs[0]->cert) continue;
    // A skipped key is in the token already, but its certificates below still get their turn.
    if (!k->skip) {
      SecPublicKey* pub = SKEY_PublicKeyOfCert(certs[0]->cert);
      // Without leading zeros, as the token files keys and pairs them with
      // their certificates.
      SecDatum value = {};
      if (pub) value = pub->keyType == SKEY_RSA_KEY ? pub->u.rsa.modulus : pub->u.dsa.publicValue;
      while (value.len > 1 && value.data[0] == 0) value.data++, value.len--;
      const SecDatum* publicValue = pub ? &value : nullptr;
      const char* nick = k->nickname.empty() ? nullptr : k->nickname.c_str();
      // Stays -1 when there is no public key or neither form of private key, so these cases count
      // as failures too.
      int rc = -1;
      if (pub && k->key) rc = P11W_ImportPrivateKey(d->slot, k->key, nick, publicValue);
      else if (pub && k->shroudedKey)
        rc = P11W_ImportEncryptedPrivateKey(d->slot, k->shroudedKey, &d->password, nick, publicValue, d->wincx);
      if (pub) SKEY_FreePublicKey(pub);
      if (rc != 0) {
        BagError(k, SECERR_PKCS12_UNABLE_TO_IMPORT_KEY);
        return Fail(d, SECERR_PKCS12_UNABLE_TO_IMPORT_KEY);
      }
    }
    for (SecP12Bag* c : certs)
      if (ImportCert(d, c) != 0) return -1;
  }
  for (SecP12Bag* c : d->bags)
    if (c->type == kCertBagType && ImportCert(d, c) != 0) return -1;
  return 0;
}

// ======================= the draft form's bags =======================

SecP12Decoder* sp12_NewBagDecoder(const SecDatum* bmpPassword, SecSlot* slot, void* wincx,
                                  SecP12NameConversion convert) {
  // Makes the decoder for both ways in: bags added one by one, and the streamed file, for which
  // SPKCS12_DecoderStart adds the stream and the store.
  auto* d = new (std::nothrow) SecP12Decoder;
  if (!d) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  d->pool = SPOOL_New(SPOOL_CHUNK);
  d->slot = slot ? P11W_AddRefSlot(slot) : P11W_InternalKeySlot();
  d->wincx = wincx;
  d->convert = convert;
  // Bags added directly come without a PFX, so SPKCS12_VerifyIntegrity has nothing to check for
  // them. Integrity is then up to the code that adds them.
  d->integrityChecked = true;
  // A null password is allowed and leaves the decoder's password empty.
  if (!d->pool || (bmpPassword && SDATUM_CopyInto(d->pool, &d->password, bmpPassword) != 0)) {
    SPKCS12_DecoderDestroy(d);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  return d;
}

namespace {
SecP12Bag* NewBag(SecP12Decoder* d, int type, const std::string& nickname, const SecDatum* localKeyId) {
  auto* bag = new (std::nothrow) SecP12Bag{};
  if (!bag) return nullptr;
  // Listed at once, so that the decoder frees the bag even if the copy below fails. A null result
  // therefore means lack of memory, not a bag for the caller to free.
  d->bags.push_back(bag);
  bag->type = type;
  bag->nickname = nickname;
  if (localKeyId && localKeyId->len && SDATUM_CopyInto(d->pool, &bag->localKeyId, localKeyId) != 0) return nullptr;
  return bag;
}
}  // namespace

// Adds a key as ReadBags would have, so the bag can go through the same validation and import. The
// identifier must equal that of its certificate.
int sp12_AddKeyBag(SecP12Decoder* d, bool shrouded, const SecDatum* der, const std::string& nickname,
                   const SecDatum* localKeyId) {
  if (!d || !der) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SecP12Bag* bag = NewBag(d, shrouded ? kShroudedKeyBag : kKeyBag, nickname, localKeyId);
  if (!bag) return Fail(d, SECERR_NO_MEMORY);
  SecDatum copy = {};
  // The DER is copied into the pool because the bag outlives this call, and the copy is listed for
  // wiping at the end.
  if (SDATUM_CopyInto(d->pool, &copy, der) != 0) return Fail(d, SECERR_NO_MEMORY);
  d->clear.push_back(copy);
  bag->value = copy;
  if (shrouded) {
    bag->shroudedKey =
        static_cast<SecEncryptedPrivateKeyInfo*>(SPOOL_ZAlloc(d->pool, sizeof(SecEncryptedPrivateKeyInfo)));
    if (!bag->shroudedKey || SDER_DecodeItem(d->pool, bag->shroudedKey, kEncryptedKeyInfo, &copy) != 0)
      return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
    bag->shroudedKey->pool = d->pool;
  } else {
    bag->key = static_cast<SecPrivateKeyInfo*>(SPOOL_ZAlloc(d->pool, sizeof(SecPrivateKeyInfo)));
    if (!bag->key || SDER_DecodeItem(d->pool, bag->key, kPrivateKeyInfo, &copy) != 0)
      return Fail(d, SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
    bag->key->pool = d->pool;
  }
  return 0;
}

int sp12_AddCertBag(SecP12Decoder* d, const SecDatum* certDer, const std::string& nickname,
                    const SecDatum* localKeyId) {
  if (!d || !certDer) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SecP12Bag* bag = NewBag(d, kCertBagType, nickname, localKeyId);
  // The certificate is copied too, so the caller may free its buffer afterwards.
  if (!bag || SDATUM_CopyInto(d->pool, &bag->certDer, certDer) != 0) return Fail(d, SECERR_NO_MEMORY);
  return 0;
}

// Also takes a half-built decoder from a failed start, so members that may still be null are
// tested first. Wiping has to come before the pool is freed, since the passwords, keys and
// decrypted safes lie in it.
void SPKCS12_DecoderDestroy(SecP12Decoder* d) {
  if (!d) return;
  if (d->der) SDER_StreamFinish(d->der);
  // A file that broke off inside the authenticated safe leaves this decoder open; finishing it
  // yields a message that is released at once.
  if (d->authSafeDecoder) SPKCS7_Release(SPKCS7_DecoderFinish(d->authSafeDecoder));
  if (d->storeOpen && d->close) d->close(d->fileArg, 0);
  SPKCS7_Release(d->authSafe);
  for (SecP12Bag* b : d->bags) {
    if (b->cert) SCERT_Release(b->cert);
    // The decoded key may be a separate copy from the plaintext in clear, so it is wiped on its
    // own.
    if (b->key && b->key->privateKey.len) SMEM_Wipe(b->key->privateKey.data, b->key->privateKey.len);
    delete b;
  }
  for (SecDatum& c : d->clear) SMEM_Wipe(c.data, c.len);
  if (d->password.len) SMEM_Wipe(d->password.data, d->password.len);
  if (!d->safeList.empty()) SMEM_Wipe(d->safeList.data(), d->safeList.size());
  if (d->slot) P11W_ReleaseSlot(d->slot);
  if (d->pool) SPOOL_Free(d->pool);
  delete d;
}
