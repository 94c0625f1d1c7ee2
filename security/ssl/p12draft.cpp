// PKCS #12 files of the earlier draft form, read whole from one buffer.
//
// PFX, in one of two layouts (context tags read explicit or implicit):
//   A: SEQUENCE { [0] MacData SEQUENCE { DigestInfo, macSalt BIT STRING },
//                 [1] authSafe ContentInfo }
//   B: SEQUENCE { [0] DigestInfo, macSalt BIT STRING OPTIONAL,
//                 [1] authSafe ContentInfo }
// The authenticated safe (the authSafe's data):
//   A: SEQUENCE { version INTEGER OPTIONAL, transportMode OID OPTIONAL,
//                 privacySalt BIT STRING OPTIONAL, baggage SET OF OPTIONAL,
//                 safe ContentInfo }
//   B: SEQUENCE { version INTEGER OPTIONAL, transportMode INTEGER OPTIONAL,
//                 privacySalt BIT STRING, [0] baggage OPTIONAL,
//                 [1] safe ContentInfo }
// Baggage items: SEQUENCE { SET OF key, SET OF SafeBag OPTIONAL }, a key
// being SEQUENCE { type OID, SEQUENCE { SET OF thumbprint DigestInfo,
// nickname }, [0] PrivateKeyInfo, or EncryptedPrivateKeyInfo for key
// shrouding }. The safe's plaintext is SET OF SafeBag { type OID, [0]
// content, name BMPString OPTIONAL }: key bags SEQUENCE { the same
// supporting data, PrivateKeyInfo }, certificate bags SEQUENCE { type OID,
// [0] signed data carrying the certificates }.
#include <cstring>
#include <string>
#include <vector>

#include "security/ssl/p12int.h"
#include "security/ssl/pkcs12.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both fields are views into the buffer being read, with nothing copied, so that buffer must
// outlive the element. body leaves out the tag and length bytes; whole includes them, for callers
// that pass a complete DER item on.
struct Element {
  uint8_t tag = 0;
  SecDatum body{};
  SecDatum whole{};
};

// Definite-length DER elements one after the other.
struct Reader {
  // The unread range is [p, end). A Reader is cheap to copy, and most helpers take one by value,
  // so their reading does not move the caller's position.
  const uint8_t* p;
  const uint8_t* end;
  Reader(const uint8_t* data, uint32_t len) : p(data), end(data + len) {}
  explicit Reader(const SecDatum& d) : Reader(d.data, d.len) {}
  bool AtEnd() const { return p >= end; }
  // Returns 0 at the end, which matches none of the tags asked for here, so Next(tag, ...) fails
  // at the end and NextIf treats the element as absent.
  uint8_t PeekTag() const { return AtEnd() ? 0 : *p; }
  bool Next(Element* e) {
    // Needs at least a tag and a length byte, and refuses multi-byte tags. On every failure p
    // stays where it was and *e is untouched.
    if (end - p < 2 || (p[0] & 0x1f) == 0x1f) return false;
    size_t hs = 2, len = p[1];
    // Long form: the low seven bits count the length bytes that follow. 30 82 01 0a gives n = 2,
    // len = 0x010a = 266 and hs = 4, so whole is 270 bytes. A count of 0 (indefinite length) or
    // above 4 is refused.
    if (len & 0x80) {
      size_t n = len & 0x7f;
      if (n == 0 || n > 4 || size_t(end - p) < 2 + n) return false;
      len = 0;
      for (size_t i = 0; i < n; i++) len = (len << 8) | p[2 + i];
      hs += n;
    }
    // hs is already known to fit, so the subtraction cannot wrap. Comparing this way round also
    // avoids an overflow that hs + len could have.
    if (len > size_t(end - p) - hs) return false;
    e->tag = p[0];
    e->body = {0, const_cast<uint8_t*>(p + hs), uint32_t(len)};
    e->whole = {0, const_cast<uint8_t*>(p), uint32_t(hs + len)};
    p += hs + len;
    return true;
  }
  bool Next(uint8_t tag, Element* e) { return PeekTag() == tag && Next(e); }
  // For optional elements: an absent one is a success that leaves *e as it was, so a fresh Element
  // then shows body.len 0. Only a present but malformed element fails.
  bool NextIf(uint8_t tag, Element* e) { return PeekTag() == tag ? Next(e) : true; }
};

constexpr uint8_t kSeq = 0x30, kSet = 0x31, kInt = 0x02, kBits = 0x03, kOctets = 0x04, kOid = 0x06;
constexpr uint8_t kCtx0 = 0xa0, kCtx1 = 0xa1;

// These hold the contents of the OID without tag and length, because IsOid compares them with an
// element's body.
const uint8_t kSha1Oid[] = {0x2b, 0x0e, 0x03, 0x02, 0x1a};
const uint8_t kDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
const uint8_t kEncryptedDataOid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06};

// Compared with the results of SOID_TagOf, so the values must stay in step with the numbering of
// the OID table.
enum : int { kShrouding = 104, kKeyBagId = 105, kCertAndCrlBag = 106, kX509CertCrlBag = 108 };

// The length is compared first, so memcmp does not read past a shorter OID.
bool IsOid(const SecDatum& oid, const uint8_t* want, size_t n) {
  return oid.len == n && memcmp(oid.data, want, n) == 0;
}

struct DigestInfo {
  SecDatum algorithm{};  // the OID
  SecDatum digest{};
};

// r stands inside the DigestInfo SEQUENCE, not in front of it. *out is written only once
// everything has been read; algorithm parameters after the OID are not looked at.
bool ReadDigestInfo(Reader r, DigestInfo* out) {
  Element alg, oid, digest;
  if (!r.Next(kSeq, &alg) || !r.Next(kOctets, &digest) || !r.AtEnd()) return false;
  Reader a(alg.body);
  if (!a.Next(kOid, &oid)) return false;
  out->algorithm = oid.body;
  out->digest = digest.body;
  return true;
}

// A context element's contents: the one element it wraps (explicit) or
// its own contents (implicit), whichever reads.
template <typename Fn>
bool EitherTagging(const Element& e, uint8_t innerTag, Fn read) {
  // Explicit is tried first and counts only if the inner element fills the whole body. An implicit
  // MacData also begins with a SEQUENCE, its DigestInfo, but the salt after it makes AtEnd fail
  // and the second reading is used. read can therefore run twice, and must undo or overwrite what
  // a failed first run left.
  Reader r(e.body);
  Element inner;
  if (r.Next(innerTag, &inner) && r.AtEnd() && read(Reader(inner.body))) return true;
  return read(Reader(e.body));
}

SecDatum SaltBytes(const Element& bits) {
  // The first byte counts unused bits; the salt is whole bytes.
  if (bits.body.len < 1) return {};
  // A body of 9 bytes gives a salt of the last 8. The count byte is dropped without being checked,
  // and the result still points into the source buffer.
  return {0, bits.body.data + 1, bits.body.len - 1};
}

// A content info of type data: its octets.
bool ReadDataContent(Reader& r, SecDatum* out) {
  Element oid, wrapped, octets;
  if (!r.Next(kOid, &oid) || !IsOid(oid.body, kDataOid, sizeof kDataOid) || !r.Next(kCtx0, &wrapped)) return false;
  Reader w(wrapped.body);
  if (!w.Next(kOctets, &octets) || !w.AtEnd()) return false;
  *out = octets.body;
  return true;
}

bool ReadAuthSafe(const Element& e, SecDatum* data) {
  // ReadDataContent takes the reader by reference, so AtEnd here sees the position after the
  // content info and refuses trailing bytes.
  return EitherTagging(e, kSeq, [&](Reader r) { return ReadDataContent(r, data) && r.AtEnd(); });
}

// old is set for layout B and later selects the MAC construction, the password material and the
// layout of the authenticated safe. The datums point into the caller's file buffer.
struct Pfx {
  bool old = false;
  DigestInfo mac;
  SecDatum salt{};
  SecDatum authData{};
};

// A layout B file fails here: its salt stands between [0] and [1], or, with no salt, the MacData
// reading finds no BIT STRING. *pfx may be partly filled by then, so the caller resets it before
// trying layout B.
bool ReadLayoutA(const SecDatum& file, Pfx* pfx) {
  Reader top(file);
  Element seq, mac, auth;
  if (!top.Next(kSeq, &seq) || !top.AtEnd()) return false;
  Reader r(seq.body);
  if (!r.Next(kCtx0, &mac) || !r.Next(kCtx1, &auth) || !r.AtEnd()) return false;
  bool macRead = EitherTagging(mac, kSeq, [&](Reader m) {
    Element di, bits;
    return m.Next(kSeq, &di) && ReadDigestInfo(Reader(di.body), &pfx->mac) && m.Next(kBits, &bits) && m.AtEnd() &&
           (pfx->salt = SaltBytes(bits), true);
  });
  return macRead && ReadAuthSafe(auth, &pfx->authData);
}

bool ReadLayoutB(const SecDatum& file, Pfx* pfx) {
  Reader top(file);
  Element seq, mac, bits, auth;
  if (!top.Next(kSeq, &seq) || !top.AtEnd()) return false;
  Reader r(seq.body);
  if (!r.Next(kCtx0, &mac)) return false;
  // The salt is optional in this layout. When it is absent pfx->salt stays empty and adds nothing
  // to the MAC key material.
  if (r.PeekTag() == kBits) {
    if (!r.Next(&bits)) return false;
    pfx->salt = SaltBytes(bits);
  }
  if (!r.Next(kCtx1, &auth) || !r.AtEnd()) return false;
  pfx->old = true;
  return EitherTagging(mac, kSeq, [&](Reader m) { return ReadDigestInfo(m, &pfx->mac); }) &&
         ReadAuthSafe(auth, &pfx->authData);
}

// Empty parts are skipped, so a datum with a null pointer and length 0 is allowed. The result
// usually holds password bytes, and the caller must Wipe it.
Bytes Cat(std::initializer_list<SecDatum> parts) {
  Bytes out;
  for (const SecDatum& d : parts)
    if (d.len) out.insert(out.end(), d.data, d.data + d.len);
  return out;
}

// A view, not a copy: it is valid only until the vector is resized, reassigned or destroyed.
SecDatum Item(Bytes& b) { return {0, b.data(), uint32_t(b.size())}; }

// The bytes are overwritten before clear(), which only sets the size to 0 and would leave them in
// memory.
void Wipe(Bytes* b) {
  if (!b->empty()) SMEM_Wipe(b->data(), b->size());
  b->clear();
}

// The MAC key: the last 16 bytes of SHA-1 over the given material.
void MacKey(const Bytes& material, uint8_t key[16]) {
  // SHA-1 gives 20 bytes; skipping the first 4 leaves bytes 4 to 19 as the key.
  uint8_t digest[20];
  SCRY_Sha1Buffer(digest, material.data(), uint32_t(material.size()));
  memcpy(key, digest + 4, 16);
  SMEM_Wipe(digest, sizeof digest);
}

bool MacMatches(const Pfx& pfx, const uint8_t key[16]) {
  uint8_t out[20];
  uint32_t outLen = 0;
  // Layout A uses standard HMAC-SHA1 with the 16-byte key over the authenticated safe's octets.
  if (!pfx.old) {
    SecHmacContext* hmac = SHMAC_Create(SOID_SHA1, key, 16);
    if (!hmac) return false;
    SHMAC_Begin(hmac);
    SHMAC_Update(hmac, pfx.authData.data, pfx.authData.len);
    int rc = SHMAC_Finish(hmac, out, &outLen, sizeof out);
    SHMAC_Destroy(hmac);
    if (rc != 0) return false;
  } else {
    // The old construction: HMAC's shape with 16-byte pads.
    Bytes inner(16), outer(16);
    // Computes SHA1(key^5c | SHA1(key^36 | data)). Standard HMAC first pads the key to SHA-1's
    // 64-byte block, so SHMAC would give a different result for the same key.
    for (int i = 0; i < 16; i++) inner[i] = key[i] ^ 0x36, outer[i] = key[i] ^ 0x5c;
    inner.insert(inner.end(), pfx.authData.data, pfx.authData.data + pfx.authData.len);
    uint8_t innerDigest[20];
    SCRY_Sha1Buffer(innerDigest, inner.data(), uint32_t(inner.size()));
    outer.insert(outer.end(), innerDigest, innerDigest + 20);
    SCRY_Sha1Buffer(out, outer.data(), uint32_t(outer.size()));
    outLen = 20;
    Wipe(&inner);
    Wipe(&outer);
  }
  // The length check comes first: a stored digest that is not as long as the computed one is a
  // mismatch, and memcmp stays within both buffers.
  return outLen == pfx.mac.digest.len && memcmp(out, pfx.mac.digest.data, outLen) == 0;
}

// Turns 00 41 into 41 00 and back again, so a second call restores the input. An odd last byte
// stays in place.
void SwapPairs(Bytes* b) {
  for (size_t i = 0; i + 1 < b->size(); i += 2) std::swap((*b)[i], (*b)[i + 1]);
}

// der is the complete key structure, encrypted when shrouded is set. It points into the file for
// baggage keys and into Draft::clear for keys from the safe. The thumbprint is what ties the key
// to its certificate.
struct Key {
  bool shrouded = false;
  SecDatum der{};
  SecDatum nickname{};
  DigestInfo thumbprint;
};
// der points into a message held in Draft::messages. sha1 is taken over all of der and is matched
// against the keys' thumbprints.
struct Cert {
  SecDatum der{};
  uint8_t sha1[20];
};

// Gathers everything read before anything goes to the token. keys and certs hold views, so clear
// must not change and messages must not be released until ImportBags is done. There is no
// destructor: SPKCS12_ImportDraft releases the messages and wipes the buffers.
struct Draft {
  const SecDatum* password;  // as the user gave it
  SecP12NameConversion convert;
  void* wincx;
  Bytes bmp;  // the password in the byte order the MAC matched
  std::vector<Key> keys;
  std::vector<Cert> certs;
  std::vector<SecPkcs7Info*> messages;  // own the certificates' bytes
  Bytes clear;                          // the safe's plaintext
};

// SEQUENCE { SET OF DigestInfo, nickname }: the first thumbprint and the
// nickname's bytes.
bool ReadSupportingData(Reader r, Key* key) {
  Element certs, nick;
  if (!r.Next(kSet, &certs)) return false;
  Reader c(certs.body);
  Element di;
  // At least one thumbprint is required, so an empty set fails; further ones are not read.
  if (!c.Next(kSeq, &di) || !ReadDigestInfo(Reader(di.body), &key->thumbprint)) return false;
  // The nickname may be missing, and its tag is not checked, since NicknameText works out the
  // encoding from the bytes.
  if (!r.AtEnd() && r.Next(&nick)) key->nickname = nick.body;
  return true;
}

bool ReadBaggageKey(const Element& e, Draft* d) {
  Reader r(e.body);
  Element type, data, cipher, inner;
  Key key;
  if (!r.Next(kOid, &type) || !r.Next(kSeq, &data) || !ReadSupportingData(Reader(data.body), &key) ||
      !r.Next(kCtx0, &cipher))
    return false;
  Reader c(cipher.body);
  // The [0] must wrap exactly one SEQUENCE. It is kept whole, because the bag decoder is given the
  // complete DER item.
  if (!c.Next(kSeq, &inner) || !c.AtEnd()) return false;
  key.shrouded = SOID_TagOf(&type.body) == kShrouding;
  key.der = inner.whole;
  d->keys.push_back(key);
  return true;
}

bool ReadBaggage(Reader items, Draft* d) {
  Element item;
  while (!items.AtEnd()) {
    if (!items.Next(kSeq, &item)) return false;
    Reader r(item.body);
    Element keys, key;
    // Only the set of keys is read; a set of SafeBags after it in the same item is passed over.
    if (!r.Next(kSet, &keys)) return false;
    for (Reader k(keys.body); !k.AtEnd();)
      if (!k.Next(kSeq, &key) || !ReadBaggageKey(key, d)) return false;
  }
  return true;
}

// The certificates of a signed-data content info.
bool ReadCertificates(const SecDatum& contentInfo, Draft* d) {
  SecPkcs7Info* info = SPKCS7_DecodeItem(&contentInfo, nullptr, nullptr, nullptr, d->wincx, nullptr, nullptr, nullptr);
  if (!info) return false;
  // Stored before any further check, so the message is released at the end of the import even when
  // this function fails.
  d->messages.push_back(info);
  if (SPKCS7_ContentType(info) != SPKCS7_SIGNED) return false;
  // The list ends with a null pointer and may itself be null, which gives no certificates and
  // still succeeds.
  SecDatum** raw = SPKCS7_GetRawCertificates(info);
  for (int i = 0; raw && raw[i]; i++) {
    Cert c;
    c.der = *raw[i];
    SCRY_Sha1Buffer(c.sha1, c.der.data, c.der.len);
    d->certs.push_back(c);
  }
  return true;
}

// Expects exactly one SET filling the plaintext. Bags of other types are skipped and a bag's own
// name is not read, but a malformed bag fails the whole safe.
bool ReadSafeContents(const SecDatum& clear, Draft* d) {
  Reader top(clear);
  Element set, bag;
  if (!top.Next(kSet, &set) || !top.AtEnd()) return false;
  for (Reader bags(set.body); !bags.AtEnd();) {
    if (!bags.Next(kSeq, &bag)) return false;
    Reader r(bag.body);
    Element type, content, value;
    if (!r.Next(kOid, &type) || !r.Next(kCtx0, &content)) return false;
    Reader c(content.body);
    if (!c.Next(&value) || !c.AtEnd()) return false;
    switch (SOID_TagOf(&type.body)) {
      case kKeyBagId: {
        Reader k(value.body);
        Element data, pki;
        Key key;
        if (value.tag != kSeq || !k.Next(kSeq, &data) || !ReadSupportingData(Reader(data.body), &key) ||
            !k.Next(kSeq, &pki))
          return false;
        // shrouded keeps its default of false here: inside the safe the key is a plain
        // PrivateKeyInfo, protected by the encryption of the safe itself.
        key.der = pki.whole;
        d->keys.push_back(key);
        break;
      }
      case kCertAndCrlBag: {
        Reader b(value.body);
        Element kind, wrapped, info;
        if (value.tag != kSeq || !b.Next(kOid, &kind) || !b.Next(kCtx0, &wrapped)) return false;
        // The break leaves the switch only, so reading goes on with the next bag.
        if (SOID_TagOf(&kind.body) != kX509CertCrlBag) break;  // SDSI: nothing to store
        Reader w(wrapped.body);
        if (!w.Next(kSeq, &info) || !ReadCertificates(info.whole, d)) return false;
        break;
      }
      default: break;
    }
  }
  return true;
}

// A nickname of the file as text: 8-bit text, little-endian or big-endian
// UCS-2, told apart by its first two bytes.
std::string NicknameText(const Draft& d, const SecDatum& raw) {
  if (!raw.len) return {};
  // Two non-zero leading bytes mean 8-bit text: 41 6c is taken as it stands, 41 00 is
  // little-endian and is swapped to 00 41, and 00 41 is already big-endian.
  if (raw.len == 1 || (raw.data[0] && raw.data[1])) return std::string(reinterpret_cast<char*>(raw.data), raw.len);
  Bytes bmp(raw.data, raw.data + raw.len);
  if (raw.data[0]) SwapPairs(&bmp);
  SecDatum in = Item(bmp), text = {};
  // A name that cannot be converted becomes an empty one and does not stop the import.
  if (!d.convert || d.convert(nullptr, &text, &in, 0, 1) != 0) return {};
  std::string s(reinterpret_cast<char*>(text.data), text.len);
  SDATUM_Release(&text, 0);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

int Fail(int32_t code) {
  SERR_Set(code);
  return -1;
}

// The authenticated safe, decrypted into keys and certificates.
int ReadContents(const Pfx& pfx, Draft* d) {
  Reader top(pfx.authData);
  Element seq;
  if (!top.Next(kSeq, &seq)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  Reader r(seq.body);
  Element version, mode, bits, baggage, safe;
  bool haveSalt = false;
  SecDatum privacySalt = {};
  // An absent version leaves body.len at 0, which the version check further down accepts.
  if (!r.NextIf(kInt, &version)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  if (!r.NextIf(pfx.old ? kInt : kOid, &mode)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  if (r.PeekTag() == kBits) {
    if (!r.Next(&bits)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
    haveSalt = true;
    privacySalt = SaltBytes(bits);
  }
  bool baggageRead = true;
  if (!pfx.old) {
    if (version.body.len && SDER_GetInt(&version.body) > 1) return Fail(SECERR_PKCS12_UNSUPPORTED_VERSION);
    // Baggage is a SET and the safe a SEQUENCE, so the next tag alone tells whether baggage is
    // present.
    if (r.PeekTag() == kSet) baggageRead = r.Next(&baggage) && ReadBaggage(Reader(baggage.body), d);
    if (!baggageRead || !r.Next(kSeq, &safe) || !r.AtEnd()) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  } else {
    if (r.PeekTag() == kCtx0) {
      baggageRead = r.Next(&baggage) && EitherTagging(baggage, kSet, [&](Reader items) {
                      // EitherTagging may call this twice. Keys added by a failed first reading
                      // are dropped, or the second would add them again.
                      size_t before = d->keys.size();
                      if (ReadBaggage(items, d)) return true;
                      d->keys.resize(before);
                      return false;
                    });
    }
    Element wrapped;
    if (!baggageRead || !r.Next(kCtx1, &wrapped) || !r.AtEnd()) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
    Reader w(wrapped.body);
    if (!w.Next(kSeq, &safe) || !w.AtEnd()) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  }

  // ContentInfo { OID, [0] EncryptedData { version, EncryptedContentInfo {
  // type, algorithm, [0] encryptedContent OPTIONAL } } }
  Reader s(safe.body);
  Element type, wrapped, data, ever, content, ctype, alg, encrypted;
  if (!s.Next(kOid, &type)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  if (!IsOid(type.body, kEncryptedDataOid, sizeof kEncryptedDataOid))
    return Fail(SECERR_PKCS12_UNSUPPORTED_TRANSPORT_MODE);
  // Checked after the content type, so a safe with another kind of protection is reported as an
  // unsupported transport mode and not as a corrupt file.
  if (!haveSalt) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  if (!s.Next(kCtx0, &wrapped)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  Reader w(wrapped.body);
  if (!w.Next(kSeq, &data)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  Reader e(data.body);
  if (!e.Next(kInt, &ever) || !e.Next(kSeq, &content)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  Reader c(content.body);
  if (!c.Next(kOid, &ctype) || !c.Next(kSeq, &alg)) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  // Stays 0 when the optional content is absent. Absent content, or up to 8 bytes of it, ends with
  // success here, leaving only the keys found in the baggage.
  uint32_t encryptedLength = 0;
  if (!c.AtEnd()) {
    if (!c.Next(&encrypted) || (encrypted.tag != 0x80 && encrypted.tag != 0xa0))
      return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
    encryptedLength = encrypted.body.len;
  }
  // Too short to hold a block: no safe contents at all.
  if (encryptedLength <= 8) return 0;

  // Decodes the ContentInfo again from its own header; the walk above served to tell the error
  // cases apart and to measure the content.
  SecPkcs7Info* info = SPKCS7_DecodeItem(&safe.whole, nullptr, nullptr, nullptr, d->wincx, nullptr, nullptr, nullptr);
  if (!info) return Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
  d->messages.push_back(info);
  SecAlgorithmIdentifier* bulk = SPKCS7_GetBulkAlgorithm(info);
  // Both algorithm checks come before the password is used, so an unsupported or disallowed cipher
  // gets its own error and not a wrong-password one.
  if (!SPBE_IsPbeAlgorithm(bulk)) return Fail(SECERR_PKCS12_UNSUPPORTED_PBE_ALGORITHM);
  if (!SPKCS12_CipherAllowed(bulk)) return Fail(SECERR_BAD_EXPORT_ALGORITHM);
  // Layout A puts the privacy salt in front of the two-byte password, in the byte order the MAC
  // matched. Layout B uses the password exactly as the user gave it.
  Bytes material = pfx.old ? Cat({*d->password}) : Cat({privacySalt, Item(d->bmp)});
  // m points into material, so material may be wiped only after the decryption.
  SecDatum m = Item(material);
  int rc = SPKCS7_DecryptWithPassword(nullptr, info, &m, d->wincx);
  Wipe(&material);
  SecDatum* plain = rc == 0 ? SPKCS7_GetContent(info) : nullptr;
  if (!plain || !plain->len) return Fail(SECERR_PKCS12_PRIVACY_PASSWORD_INCORRECT);
  // The keys from the safe will point into this copy, which SPKCS12_ImportDraft wipes at the end.
  d->clear.assign(plain->data, plain->data + plain->len);
  // Decrypting with a wrong password can also yield bytes that are no valid DER, so a plaintext
  // that does not read is reported as a wrong privacy password.
  if (!ReadSafeContents(Item(d->clear), d)) return Fail(SECERR_PKCS12_PRIVACY_PASSWORD_INCORRECT);
  return 0;
}

// Keys go first because their nicknames also name the certificates. Certificates follow, and only
// a complete set of bags is validated and then imported.
int ImportBags(Draft* d, SecP12NicknameCollision collision, SecSlot* slot) {
  SecDatum bmp = Item(d->bmp);
  SecP12Decoder* bags = sp12_NewBagDecoder(&bmp, slot, d->wincx, d->convert);
  if (!bags) return -1;
  // Runs parallel to d->certs. A certificate that no key refers to keeps an empty name.
  std::vector<std::string> certNames(d->certs.size());
  int rc = 0;
  for (const Key& k : d->keys) {
    // The size of the list stands for no match. The search does not stop early, so among identical
    // certificates the last one is taken.
    size_t match = d->certs.size();
    for (size_t i = 0; i < d->certs.size(); i++)
      if (k.thumbprint.digest.len == 20 && memcmp(k.thumbprint.digest.data, d->certs[i].sha1, 20) == 0) match = i;
    if (match == d->certs.size()) {
      // A key without its certificate in the file fails the whole import, before any bag is
      // validated or imported.
      rc = Fail(SECERR_PKCS12_CORRUPT_PFX_STRUCTURE);
      break;
    }
    std::string nickname = NicknameText(*d, k.nickname);
    certNames[match] = nickname;
    // The certificate's SHA-1 serves as the id of both the key bag and the certificate bag, which
    // links the two.
    SecDatum id = {0, d->certs[match].sha1, 20};
    if ((rc = sp12_AddKeyBag(bags, k.shrouded, &k.der, nickname, &id)) != 0) break;
  }
  for (size_t i = 0; rc == 0 && i < d->certs.size(); i++) {
    SecDatum id = {0, d->certs[i].sha1, 20};
    rc = sp12_AddCertBag(bags, &d->certs[i].der, certNames[i], &id);
  }
  if (rc == 0) rc = SPKCS12_ValidateBags(bags, collision) == 0 && SPKCS12_ImportBags(bags) == 0 ? 0 : -1;
  // Saved before the decoder is destroyed, as the clean-up could change the error code.
  int32_t error = SERR_Get();
  SPKCS12_DecoderDestroy(bags);
  SERR_Set(rc == 0 ? 0 : error);
  return rc;
}

}  // namespace

// The MAC is checked before anything is decrypted, then the contents are read and the bags
// imported. Returns 0 with the error code cleared, or -1 with it set. The file and password
// buffers are borrowed and must stay valid for the whole call.
int SPKCS12_ImportDraft(const SecDatum* file, const SecDatum* password, SecP12NicknameCollision collision,
                        SecSlot* slot, SecP12NameConversion convert, void* wincx) {
  if (!file || !file->data || !password || !convert) return Fail(SECERR_INVALID_ARGS);
  Pfx pfx;
  if (!ReadLayoutA(*file, &pfx)) {
    // Clears what the failed layout A reading may have left behind, such as a digest or a salt.
    pfx = Pfx{};
    if (!ReadLayoutB(*file, &pfx)) return Fail(SECERR_PKCS12_DECODING_PFX);
  }
  if (!IsOid(pfx.mac.algorithm, kSha1Oid, sizeof kSha1Oid)) return Fail(SECERR_PKCS12_UNSUPPORTED_MAC_ALGORITHM);

  Draft d;
  d.password = password;
  d.convert = convert;
  d.wincx = wincx;
  SecDatum big = {};
  // Gives the password as two-byte characters, high byte first: "a" becomes 00 61. Swapping the
  // pairs below makes the little-endian form 61 00.
  if (convert(nullptr, &big, password, 1, 1) != 0) return Fail(SECERR_NO_MEMORY);
  d.bmp.assign(big.data, big.data + big.len);
  SDATUM_WipeRelease(&big, 0);

  uint8_t key[16];
  bool matched = false;
  if (pfx.old) {
    // Layout B hashes the salt once, followed by the password as given, so there is no byte order
    // to try.
    Bytes material = Cat({pfx.salt, *password});
    MacKey(material, key);
    Wipe(&material);
    matched = MacMatches(pfx, key);
  } else {
    // Little-endian first, as the first writers of this form did; the
    // order that matches serves the rest of the import.
    Bytes little = d.bmp;
    SwapPairs(&little);
    for (Bytes* order : {&little, &d.bmp}) {
      // In layout A the salt goes in twice, ahead of the two-byte password.
      Bytes material = Cat({pfx.salt, pfx.salt, Item(*order)});
      MacKey(material, key);
      Wipe(&material);
      if (MacMatches(pfx, key)) {
        matched = true;
        // If the big-endian form matched, d.bmp already holds it. Either way ReadContents and
        // ImportBags then use the order that matched.
        if (order == &little) d.bmp = little;
        break;
      }
    }
    Wipe(&little);
  }
  SMEM_Wipe(key, sizeof key);
  // On a mismatch the contents are not read at all, and the clean-up below still runs.
  int rc = matched ? ReadContents(pfx, &d) : Fail(SECERR_PKCS12_INVALID_MAC);
  if (rc == 0) rc = ImportBags(&d, collision, slot);
  // The error is saved first, since the releases could change it. The messages must outlive
  // ImportBags, because the certificates' bytes belong to them.
  int32_t error = SERR_Get();
  for (SecPkcs7Info* info : d.messages) SPKCS7_Release(info);
  Wipe(&d.clear);
  Wipe(&d.bmp);
  SERR_Set(rc == 0 ? 0 : error);
  return rc;
}
