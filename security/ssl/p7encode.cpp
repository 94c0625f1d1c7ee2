// PKCS #7 creation, signer attributes, signing and encoding.
//
// One-call encoding writes the whole record in DER. The streaming encoder
// writes BER with indefinite lengths: everything before the content at the
// start, the content as a run of octet-string pieces as it comes (hashed,
// and encrypted through the bulk cipher), and the signer infos at the end,
// once the digest is known.
#include <algorithm>
#include <cstring>
#include <new>

#include "security/ssl/p7int.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secsign.h"

using namespace p7;

namespace {
uint8_t kDerNull[2] = {0x05, 0x00};
// Goes out as the parameters of the algorithm identifiers that SOID_SetAlgorithmID builds here:
// tag 05, length 00, so the datum's length is 2 although the NULL it encodes has no content.
const SecDatum kNullParam = {0, kDerNull, 2};

bool SetVersion(ArenaPool* pool, SecDatum* v, uint32_t value) {
  return SDER_IntegerToItem(pool, v, value, 0) != nullptr;
}

// Sets the OID bytes and the table row together. Writers emit contentType while typeEntry names
// the same row, so changing one alone would leave the record disagreeing with itself. An unknown
// tag fails before either field is touched.
bool SetType(ArenaPool* pool, SecPkcs7Info* ci, int tag) {
  const SecOidRow* row = SOID_RowByTag(tag);
  if (!row) return SERR_Set(SECERR_INVALID_ALGORITHM), false;
  if (SDATUM_CopyInto(pool, &ci->contentType, &row->oid) != 0) return false;
  ci->typeEntry = row;
  return true;
}

// The memory comes back zeroed, and the callers rely on that: lists that nobody fills stay null,
// and null is how the writers below recognise an absent optional field. The pool owns the block,
// so error paths simply return without freeing it.
void* Alloc(ArenaPool* pool, size_t n) {
  void* p = SPOOL_ZAlloc(pool, n);
  if (!p) SERR_Set(SECERR_NO_MEMORY);
  return p;
}
}  // namespace

// ======================= creation =======================

SecPkcs7Info* SPKCS7_NewContentInfo(int type, int noContent, SecPasswordFn pwfn, void* pwArg) {
  // Everything the record is built from is allocated in this info's own pool. That is why each
  // later failure needs just one SPKCS7_Release, with no clean-up of the separate parts.
  SecPkcs7Info* info = p7::NewInfoInPool(pwfn, pwArg, 1);
  if (!info) return nullptr;
  ArenaPool* pool = info->pool;
  bool ok = SetType(pool, info, type);
  if (ok && !noContent) {
    switch (type) {
      case SPKCS7_SIGNED: {
        auto* sd = static_cast<SecPkcs7SignedData*>(Alloc(pool, sizeof(SecPkcs7SignedData)));
        ok = sd && SetVersion(pool, &sd->version, 1);
        // Zeroed pool memory is not yet a constructed object, so the embedded info is constructed
        // in place to get its default member values. SPKCS7_DIGESTED needs the same step. The
        // inner type is still unset here; SPKCS7_NewSigned and SPKCS7_NewCertsOnly set it to data
        // afterwards.
        if (ok) new (&sd->contentInfo) SecPkcs7Info{};
        info->content = sd;
        break;
      }
      case SPKCS7_ENVELOPED: {
        auto* ed = static_cast<SecPkcs7EnvelopedData*>(Alloc(pool, sizeof(SecPkcs7EnvelopedData)));
        ok = ed && SetVersion(pool, &ed->version, 0);
        info->content = ed;
        break;
      }
      case SPKCS7_SIGNED_ENVELOPED: {
        auto* se = static_cast<SecPkcs7SignedEnvelopedData*>(Alloc(pool, sizeof(SecPkcs7SignedEnvelopedData)));
        ok = se && SetVersion(pool, &se->version, 1);
        info->content = se;
        break;
      }
      case SPKCS7_DIGESTED: {
        auto* dd = static_cast<SecPkcs7DigestedData*>(Alloc(pool, sizeof(SecPkcs7DigestedData)));
        ok = dd && SetVersion(pool, &dd->version, 0);
        if (ok) new (&dd->contentInfo) SecPkcs7Info{};
        info->content = dd;
        break;
      }
      case SPKCS7_ENCRYPTED: {
        auto* ed = static_cast<SecPkcs7EncryptedData*>(Alloc(pool, sizeof(SecPkcs7EncryptedData)));
        ok = ed && SetVersion(pool, &ed->version, 0);
        info->content = ed;
        break;
      }
      // SPKCS7_DATA lands here as well, along with types that have no structure of their own.
      // Their content is a plain SecDatum, which PutTyped later writes either as an octet string
      // (data) or as ready-made DER (the rest).
      default:
        info->content = Alloc(pool, sizeof(SecDatum));
        ok = info->content != nullptr;
        break;
    }
  }
  if (!ok) {
    SPKCS7_Release(info);
    return nullptr;
  }
  return info;
}

SecPkcs7Info* SPKCS7_NewData() { return SPKCS7_NewContentInfo(SPKCS7_DATA, 0, nullptr, nullptr); }

// Adds the one signer a record may get through this call. The certificate must verify for the
// given usage before anything is built. A caller that already knows the content's digest passes it
// in, and MakeEncoder then skips hashing; with a null digest the encoder computes it from the
// content.
int SPKCS7_AddSigner(SecPkcs7Info* info, SecCertificate* cert, int usage, SecCertDB* db, int digestTag,
                     const SecDatum* digest) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p) || !cert)
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  // A second signer is refused, as is one on a record that already carries digest algorithms or
  // digests. Sign pairs digests with digestAlgorithms by index, so both lists have to start empty
  // for the new entries to land at the same position, 0.
  if (*p.signerInfos || *p.digestAlgorithms || *p.digests) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!db) db = SCERTDB_GetDefault();
  if (SCERT_Verify(db, cert, 1, usage, SCERT_Now(), info->passwordArg, nullptr) != 0) return -1;
  ArenaPool* pool = info->pool;
  auto* si = static_cast<SecPkcs7SignerInfo*>(Alloc(pool, sizeof(SecPkcs7SignerInfo)));
  if (!si || !SetVersion(pool, &si->version, 1)) return -1;
  si->issuerAndSerial = SCERT_IssuerAndSerial(pool, cert);
  if (!si->issuerAndSerial || SOID_SetAlgorithmID(pool, &si->digestAlgorithm, digestTag, &kNullParam) != 0) return -1;
  // The record's algorithm list gets its own copy rather than a pointer into the signer info, so
  // the two identifiers can be changed independently.
  auto* alg = static_cast<SecAlgorithmIdentifier*>(Alloc(pool, sizeof(SecAlgorithmIdentifier)));
  if (!alg || SOID_CopyAlgorithmID(pool, alg, &si->digestAlgorithm) != 0) return -1;
  SecDatum* copy = nullptr;
  if (digest) {
    copy = static_cast<SecDatum*>(Alloc(pool, sizeof(SecDatum)));
    if (!copy || SDATUM_CopyInto(pool, copy, digest) != 0) return -1;
  }
  if (!Append(pool, reinterpret_cast<void***>(p.signerInfos), si) ||
      !Append(pool, reinterpret_cast<void***>(p.digestAlgorithms), alg))
    return -1;
  if (copy && !Append(pool, reinterpret_cast<void***>(p.digests), copy)) return -1;
  // The reference is taken last, once every step that can fail has passed, so the error returns
  // above have no certificate to give back. Sign needs this pointer to find the private key.
  si->cert = SCERT_AddRef(cert);
  return 0;
}

SecPkcs7Info* SPKCS7_NewSigned(SecCertificate* cert, int usage, SecCertDB* db, int digestTag, const SecDatum* digest,
                               SecPasswordFn pwfn, void* pwArg) {
  SecPkcs7Info* info = SPKCS7_NewContentInfo(SPKCS7_SIGNED, 0, pwfn, pwArg);
  if (!info) return nullptr;
  auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
  // The inner type has to be in place before any authenticated attribute is added, because
  // SPKCS7_AddAuthAttribute copies it into the content-type attribute.
  if (!SetType(info->pool, &sd->contentInfo, SPKCS7_DATA) ||
      SPKCS7_AddSigner(info, cert, usage, db, digestTag, digest) != 0) {
    SPKCS7_Release(info);
    return nullptr;
  }
  return info;
}

SecPkcs7Info* SPKCS7_NewCertsOnly(SecCertificate* cert, int chain, int noDb) {
  SecPkcs7Info* info = SPKCS7_NewContentInfo(SPKCS7_SIGNED, 0, nullptr, nullptr);
  if (!info) return nullptr;
  auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
  int rc = SetType(info->pool, &sd->contentInfo, SPKCS7_DATA) ? 0 : -1;
  if (rc == 0) rc = chain ? SPKCS7_AddCertChain(info, cert, noDb) : SPKCS7_AddCertificate(info, cert);
  if (rc != 0) {
    SPKCS7_Release(info);
    return nullptr;
  }
  return info;
}

// Unlike signers, recipients may be added repeatedly, and each must verify for the usage. Only the
// issuer, serial number and certificate are recorded now. The encrypted key and its algorithm stay
// empty until SetUpBulk wraps the bulk key for every recipient, so recipients must be added before
// encoding starts.
int SPKCS7_AddRecipient(SecPkcs7Info* info, SecCertificate* cert, int usage, SecCertDB* db) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_ENVELOPED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p) || !cert)
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!db) db = SCERTDB_GetDefault();
  if (SCERT_Verify(db, cert, 1, usage, SCERT_Now(), info->passwordArg, nullptr) != 0) return -1;
  ArenaPool* pool = info->pool;
  auto* ri = static_cast<SecPkcs7RecipientInfo*>(Alloc(pool, sizeof(SecPkcs7RecipientInfo)));
  if (!ri || !SetVersion(pool, &ri->version, 0)) return -1;
  ri->issuerAndSerial = SCERT_IssuerAndSerial(pool, cert);
  if (!ri->issuerAndSerial || !Append(pool, reinterpret_cast<void***>(p.recipientInfos), ri)) return -1;
  ri->cert = SCERT_AddRef(cert);
  return 0;
}

namespace {
bool SetOid(ArenaPool* pool, SecDatum* out, int tag) {
  const SecOidRow* row = SOID_RowByTag(tag);
  if (!row) return SERR_Set(SECERR_INVALID_ALGORITHM), false;
  return SDATUM_CopyInto(pool, out, &row->oid) == 0;
}

// Only notes which cipher and key size are wanted; no key is made here. SetUpBulk reads
// bulkAlgorithm and keyBits when an encoder is created. The content inside is declared to be plain
// data.
bool SetUpEncryptedContent(ArenaPool* pool, SecPkcs7EncryptedContent* ec, int tag, int keyBits) {
  if (!SetOid(pool, &ec->contentType, SPKCS7_DATA)) return false;
  ec->contentTypeEntry = SOID_RowByTag(SPKCS7_DATA);
  ec->bulkAlgorithm = tag;
  ec->keyBits = keyBits;
  return true;
}
}  // namespace

SecPkcs7Info* SPKCS7_NewEnveloped(SecCertificate* cert, int usage, SecCertDB* db, int bulkTag, int keyBits,
                                  SecPasswordFn pwfn, void* pwArg) {
  SecPkcs7Info* info = SPKCS7_NewContentInfo(SPKCS7_ENVELOPED, 0, pwfn, pwArg);
  if (!info) return nullptr;
  auto* ed = static_cast<SecPkcs7EnvelopedData*>(info->content);
  if (!SetUpEncryptedContent(info->pool, &ed->encryptedContent, bulkTag, keyBits) ||
      SPKCS7_AddRecipient(info, cert, usage, db) != 0) {
    SPKCS7_Release(info);
    return nullptr;
  }
  return info;
}

SecPkcs7Info* SPKCS7_NewEncrypted(int tag, int keyBits, SecPasswordFn pwfn, void* pwArg) {
  SecPkcs7Info* info = SPKCS7_NewContentInfo(SPKCS7_ENCRYPTED, 0, pwfn, pwArg);
  if (!info) return nullptr;
  auto* ed = static_cast<SecPkcs7EncryptedData*>(info->content);
  SecPkcs7EncryptedContent* ec = &ed->encryptedContent;
  bool ok = SetUpEncryptedContent(info->pool, ec, tag, keyBits);
  // These three ciphers get an ordinary identifier with NULL parameters. Every other tag is taken
  // as a password-based algorithm, whose identifier is made by SPBE_NewAlgorithmId. PasswordCipher
  // later derives its key from that identifier.
  if (ok && (tag == SOID_RC2_CBC || tag == SOID_DES_EDE3_CBC || tag == SOID_DES_CBC)) {
    ok = SOID_SetAlgorithmID(info->pool, &ec->contentEncryptionAlgorithm, tag, &kNullParam) == 0;
  } else if (ok) {
    SecAlgorithmIdentifier* pbe = SPBE_NewAlgorithmId(tag, nullptr, 1);
    ok = pbe && SOID_CopyAlgorithmID(info->pool, &ec->contentEncryptionAlgorithm, pbe) == 0;
    // The identifier was a temporary outside the info's pool. The record keeps its own pooled
    // copy, so the original is freed whether or not the copy succeeded.
    if (pbe) SOID_FreeAlgorithmID(pbe, 1);
  }
  if (!ok) {
    SPKCS7_Release(info);
    return nullptr;
  }
  return info;
}

// Copies the caller's bytes into the record, replacing earlier content. Null or zero-length data
// leaves an empty datum and counts as success. Only data and encrypted records are accepted; for
// the latter the bytes go to plainContent and are encrypted later, by an encoder with a bulk key
// or by SPKCS7_EncryptWithPassword.
int SPKCS7_SetContent(SecPkcs7Info* info, const SecDatum* data) {
  switch (SPKCS7_ContentType(info)) {
    case SPKCS7_DATA: {
      auto* d = static_cast<SecDatum*>(info->content);
      // Content is null when the info was created with noContent set, so the datum is made on
      // demand.
      if (!d) d = static_cast<SecDatum*>(info->content = Alloc(info->pool, sizeof(SecDatum)));
      if (!d) return -1;
      *d = {};
      return data && data->len ? SDATUM_CopyInto(info->pool, d, data) : 0;
    }
    case SPKCS7_ENCRYPTED: {
      auto* ec = &static_cast<SecPkcs7EncryptedData*>(info->content)->encryptedContent;
      if (!SetOid(info->pool, &ec->contentType, SPKCS7_DATA)) return -1;
      ec->plainContent = {};
      return data && data->len ? SDATUM_CopyInto(info->pool, &ec->plainContent, data) : 0;
    }
    default: return SERR_Set(SECERR_INVALID_ARGS), -1;
  }
}

int SPKCS7_AddCertificate(SecPkcs7Info* info, SecCertificate* cert) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p) || !cert)
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!Append(info->pool, reinterpret_cast<void***>(p.certs), cert)) return -1;
  // Counted only after the append succeeded, so a failed call leaves the caller's reference count
  // as it was.
  SCERT_AddRef(cert);
  return 0;
}

// Stores a built chain in the record's certLists, from which Sign later copies each certificate's
// DER. The record takes over the chain once it is appended; if the append fails, the chain is
// still ours and is freed here.
int SPKCS7_AddCertChain(SecPkcs7Info* info, SecCertificate* cert, int noDb) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p) || !cert)
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!noDb && !SCERTDB_GetDefault()) return SERR_Set(SECERR_BAD_DATABASE), -1;
  SecCertChain* chain = SCERT_BuildChain(cert, SCERT_USAGE_EMAIL_SIGNER, 0);
  if (!chain) return -1;
  if (!Append(info->pool, reinterpret_cast<void***>(p.certLists), chain)) {
    SCERT_FreeChain(chain);
    return -1;
  }
  return 0;
}

// Gives every signer that has a certificate its own chain, which Sign then puts ahead of the other
// certificates. Calling it again replaces the earlier chains. It stops at the first chain that
// cannot be built, leaving that signer with a null chain and later signers as they were.
int SPKCS7_IncludeCertChain(SecPkcs7Info* info, int noDb) {
  if (SPKCS7_ContentType(info) != SPKCS7_SIGNED || !info->content) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!noDb && !SCERTDB_GetDefault()) return SERR_Set(SECERR_BAD_DATABASE), -1;
  auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
  for (int i = 0; sd->signerInfos && sd->signerInfos[i]; i++) {
    SecPkcs7SignerInfo* si = sd->signerInfos[i];
    if (!si->cert) continue;
    if (si->certChain) SCERT_FreeChain(si->certChain);
    si->certChain = SCERT_BuildChain(si->cert, SCERT_USAGE_EMAIL_SIGNER, 0);
    if (!si->certChain) return -1;
  }
  return 0;
}

// ======================= attributes =======================

SecPkcs7Attribute* SPKCS7_NewAttribute(ArenaPool* pool, int tag, const SecDatum* value, int encoded) {
  const SecOidRow* row = SOID_RowByTag(tag);
  if (!row) return SERR_Set(SECERR_INVALID_ALGORITHM), nullptr;
  auto* a = static_cast<SecPkcs7Attribute*>(Alloc(pool, sizeof(SecPkcs7Attribute)));
  if (!a || SDATUM_CopyInto(pool, &a->type, &row->oid) != 0) return nullptr;
  a->typeEntry = row;
  a->encoded = encoded;
  // Two slots: one value and the null that ends the list. When no value is given the list is empty
  // but the space is still there, and Sign depends on it when it writes the digest into slot 0 and
  // the terminator into slot 1.
  a->values = static_cast<SecDatum**>(Alloc(pool, 2 * sizeof(SecDatum*)));
  if (!a->values) return nullptr;
  if (value) {
    a->values[0] = static_cast<SecDatum*>(Alloc(pool, sizeof(SecDatum)));
    if (!a->values[0] || SDATUM_CopyInto(pool, a->values[0], value) != 0) return nullptr;
  }
  return a;
}

namespace {
// Yields the signer list for plain signed data and null for other types, so the attribute calls
// built on it reject signed-and-enveloped records as invalid arguments.
SecPkcs7SignerInfo** Signers(SecPkcs7Info* info) {
  if (SPKCS7_ContentType(info) != SPKCS7_SIGNED || !info->content) return nullptr;
  return static_cast<SecPkcs7SignedData*>(info->content)->signerInfos;
}
}  // namespace

// The first attribute put on an empty list brings two others with it, since PKCS #7 requires
// content type and message digest whenever authenticated attributes are present. Adding a signing
// time to a fresh signer thus gives three entries: content type, digest, time. A second call adds
// just its own attribute.
int SPKCS7_AddAuthAttribute(SecPkcs7Info* info, SecPkcs7Attribute*** list, SecPkcs7Attribute* attr) {
  if (SPKCS7_ContentType(info) != SPKCS7_SIGNED || !info->content || !list || !attr)
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  ArenaPool* pool = info->pool;
  if (!*list) {
    auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
    SecPkcs7Attribute* ct = SPKCS7_NewAttribute(pool, SPKCS9_CONTENT_TYPE, &sd->contentInfo.contentType, 0);
    // Created without a value because the digest is usually unknown at this point; Sign fills it
    // in. Each signer's list gets its own digest attribute, so one signer's digest cannot
    // overwrite another's.
    SecPkcs7Attribute* md = SPKCS7_NewAttribute(pool, SPKCS9_MESSAGE_DIGEST, nullptr, 0);
    if (!ct || !md || !Append(pool, reinterpret_cast<void***>(list), ct) ||
        !Append(pool, reinterpret_cast<void***>(list), md))
      return -1;
  }
  return Append(pool, reinterpret_cast<void***>(list), attr) ? 0 : -1;
}

// Stamps every signer with the same time, taken once before the loop. Signers that already have a
// signing time keep it, so a repeated call changes nothing for them.
int SPKCS7_AddSigningTime(SecPkcs7Info* info) {
  SecPkcs7SignerInfo** signers = Signers(info);
  if (!signers || !signers[0]) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SecDatum now = {};
  if (SDER_EncodeUTCTime(&now, SCERT_Now()) != 0) return -1;
  SecPkcs7Attribute* a = SPKCS7_NewAttribute(info->pool, SPKCS9_SIGNING_TIME, &now, 0);
  // The attribute holds its own copy in the pool, so the temporary encoding is released before the
  // result is even checked.
  SDATUM_Release(&now, 0);
  if (!a) return -1;
  for (int i = 0; signers[i]; i++) {
    if (SPKCS7_FindAttribute(signers[i]->authAttributes, SPKCS9_SIGNING_TIME, 0)) continue;
    if (SPKCS7_AddAuthAttribute(info, &signers[i]->authAttributes, a) != 0) return -1;
  }
  return 0;
}

int SPKCS7_AddEncodedAttribute(SecPkcs7Info* info, int tag, const SecDatum* value) {
  SecPkcs7SignerInfo** signers = Signers(info);
  // Exactly one signer is required, because the call has no parameter to say which signer the
  // attribute is meant for.
  if (!signers || Count(signers) != 1) return SERR_Set(SECERR_INVALID_ARGS), -1;
  SecPkcs7Attribute* a = SPKCS7_NewAttribute(info->pool, tag, value, 1);
  if (!a) return -1;
  return SPKCS7_AddAuthAttribute(info, &signers[0]->authAttributes, a);
}

// Encodes the list under the SET tag 0x31, the form that gets signed. In the record the same
// attributes appear under 0xA0 instead, as PKCS #7 prescribes, so these bytes and those of
// PutSignerInfo differ in their tag. The order comes from the array; this call does not sort.
int SPKCS7_EncodeAttributes(ArenaPool* pool, SecDatum* dest, SecPkcs7Attribute** attrs) {
  Bytes der;
  PutAttributes(&der, 0x31, attrs);
  if (!SDATUM_Alloc(pool, dest, uint32_t(der.size()))) return -1;
  std::memcpy(dest->data, der.data(), der.size());
  dest->len = uint32_t(der.size());
  return 0;
}

// Puts the attributes into the order DER wants for a SET OF, by encoding each one and sorting on
// the encodings. Encodings of 35, 24 and 30 bytes end up as 24, 30, 35. The caller's array is
// reordered in place, so what is signed and what PutSignerInfo writes later follow the same order.
int SPKCS7_SortAttributes(SecPkcs7Attribute** attrs) {
  int n = Count(attrs);
  if (n < 2) return 0;
  std::vector<std::pair<Bytes, SecPkcs7Attribute*>> enc;
  for (int i = 0; i < n; i++) {
    Bytes b;
    PutAttribute(&b, attrs[i]);
    enc.emplace_back(std::move(b), attrs[i]);
  }
  // Shorter first; equal lengths byte by byte.
  std::stable_sort(enc.begin(), enc.end(), [](const auto& a, const auto& b) {
    if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
    return a.first < b.first;
  });
  for (int i = 0; i < n; i++) attrs[i] = enc[size_t(i)].second;
  return 0;
}

// ======================= signing =======================

namespace {
// Combines key type and digest into the signature algorithm for signing attributes. RSA with SHA-1
// gives SOID_PKCS1_SHA1_WITH_RSA, and RSA with a digest outside the three listed gives 0. DSA keys
// pair only with SHA-1. Any other key tag is returned unchanged.
int SignatureTagOf(int keyTag, int digestTag) {
  if (keyTag == SOID_PKCS1_RSA_ENCRYPTION) {
    switch (digestTag) {
      case SOID_MD2: return SOID_PKCS1_MD2_WITH_RSA;
      case SOID_MD5: return SOID_PKCS1_MD5_WITH_RSA;
      case SOID_SHA1: return SOID_PKCS1_SHA1_WITH_RSA;
      default: return 0;
    }
  }
  if (keyTag == 54 || keyTag == 55 || keyTag == SOID_ANSIX9_DSA_SIGNATURE)
    return digestTag == SOID_SHA1 ? SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1 : 0;
  return keyTag;
}

bool AppendRaw(ArenaPool* pool, SecDatum*** list, const SecDatum& der) {
  auto* item = static_cast<SecDatum*>(Alloc(pool, sizeof(SecDatum)));
  return item && SDATUM_CopyInto(pool, item, &der) == 0 && Append(pool, reinterpret_cast<void***>(list), item);
}

// Signs for each signer, then collects the certificates to be written. It must run after the
// digest is known and before the signer infos are encoded. Types without signers return 0, so the
// encoders can call it for every record. Signing again overwrites the earlier signature and
// rebuilds the certificate list.
int Sign(SecPkcs7Info* info, void* pwArg) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p)) return 0;
  ArenaPool* pool = info->pool;
  for (int i = 0; *p.signerInfos && (*p.signerInfos)[i]; i++) {
    SecPkcs7SignerInfo* si = (*p.signerInfos)[i];
    int digestTag = SOID_AlgorithmTag(&si->digestAlgorithm);
    int at = -1;
    for (int k = 0; *p.digestAlgorithms && (*p.digestAlgorithms)[k]; k++)
      if (SOID_AlgorithmTag((*p.digestAlgorithms)[k]) == digestTag) {
        at = k;
        break;
      }
    // The digest is the one at the same index as the signer's algorithm in digestAlgorithms. With
    // algorithms {SHA-1} and one digest, a SHA-1 signer gets index 0; an MD5 signer finds no index
    // and fails, as does a signer without a certificate.
    if (at < 0 || at >= Count(*p.digests) || !si->cert) return SERR_Set(SECERR_INVALID_ARGS), -1;
    SecDatum* digest = (*p.digests)[at];
    SecPrivateKey* key = P11W_FindPrivateKeyOfCert(si->cert, pwArg);
    if (!key) return -1;
    int keyTag = P11W_NormalizeDsaTag(SOID_AlgorithmTag(&si->cert->spki.algorithm));
    SecDatum sig = {};
    int rc;
    // With authenticated attributes the signature covers their DER encoding, which contains the
    // content digest, and so protects the content indirectly. Without them the content digest is
    // signed directly.
    if (si->authAttributes) {
      SecPkcs7Attribute* md = SPKCS7_FindAttribute(si->authAttributes, SPKCS9_MESSAGE_DIGEST, 1);
      rc = -1;
      if (md) {
        // This must precede sorting and encoding, since both work on the attribute's encoded bytes
        // and the digest is part of them.
        md->values[0] = digest;
        md->values[1] = nullptr;
        SecDatum encoded = {};
        if (SPKCS7_SortAttributes(si->authAttributes) == 0 &&
            SPKCS7_EncodeAttributes(pool, &encoded, si->authAttributes) == 0)
          rc = SSIG_SignData(&sig, encoded.data, encoded.len, key, SignatureTagOf(keyTag, digestTag));
      } else {
        SERR_Set(SECERR_INVALID_ARGS);
      }
    } else {
      rc = SSIG_SignDigest(key, digestTag, &sig, digest);
    }
    P11W_FreePrivateKey(key);
    if (rc != 0) return -1;
    // The signature buffer is temporary, so the record takes a pooled copy and the original is
    // released before the copy's result is examined.
    rc = SDATUM_CopyInto(pool, &si->encryptedDigest, &sig);
    SDATUM_Release(&sig, 0);
    if (rc != 0 || SOID_SetAlgorithmID(pool, &si->digestEncryptionAlgorithm, keyTag, &kNullParam) != 0) return -1;
  }
  // The list is built from scratch in a fixed order: signer chains, single certificates, then
  // added chains. A certificate present in more than one source is written once for each. Starting
  // from null keeps repeated signing from piling up entries.
  SecDatum** certs = nullptr;
  for (int i = 0; *p.signerInfos && (*p.signerInfos)[i]; i++)
    if (SecCertChain* c = (*p.signerInfos)[i]->certChain)
      for (int k = 0; k < c->count; k++)
        if (!AppendRaw(pool, &certs, c->certs[k])) return -1;
  for (int i = 0; *p.certs && (*p.certs)[i]; i++)
    if (!AppendRaw(pool, &certs, (*p.certs)[i]->derCert)) return -1;
  for (int i = 0; *p.certLists && (*p.certLists)[i]; i++)
    for (int k = 0; k < (*p.certLists)[i]->count; k++)
      if (!AppendRaw(pool, &certs, (*p.certLists)[i]->certs[k])) return -1;
  // Replaced only when something was collected. A record whose certificates exist solely as raw
  // DER therefore keeps them.
  if (certs) *p.rawCerts = certs;
  return 0;
}

// ======================= DER of the record =======================

void PutSignerInfo(Bytes* out, const SecPkcs7SignerInfo* si) {
  Bytes body;
  PutItem(&body, SDER_INTEGER, si->version);
  PutIssuerSerial(&body, si->issuerAndSerial);
  PutAlgorithm(&body, si->digestAlgorithm);
  if (si->authAttributes) PutAttributes(&body, 0xA0, si->authAttributes);
  PutAlgorithm(&body, si->digestEncryptionAlgorithm);
  PutItem(&body, SDER_OCTET_STRING, si->encryptedDigest);
  if (si->unauthAttributes) PutAttributes(&body, 0xA1, si->unauthAttributes);
  Put(out, 0x30, body);
}

// Expects SetUpBulk to have filled in the wrapped keys for newly made recipients. A null list
// still writes a set, an empty one, since the field is not optional.
void PutRecipientInfos(Bytes* out, SecPkcs7RecipientInfo** ris) {
  Bytes set;
  for (int i = 0; ris && ris[i]; i++) {
    Bytes body;
    PutItem(&body, SDER_INTEGER, ris[i]->version);
    PutIssuerSerial(&body, ris[i]->issuerAndSerial);
    PutAlgorithm(&body, ris[i]->keyEncryptionAlgorithm);
    PutItem(&body, SDER_OCTET_STRING, ris[i]->encryptedKey);
    Put(&set, 0x30, body);
  }
  Put(out, 0x31, set);
}

void PutAlgorithms(Bytes* out, SecAlgorithmIdentifier** algs) {
  Bytes set;
  for (int i = 0; algs && algs[i]; i++) PutAlgorithm(&set, *algs[i]);
  Put(out, 0x31, set);
}

// Certificates, lists and signer infos: what follows the content.
void PutSignerTail(Bytes* out, const SignedParts& p) {
  if (*p.rawCerts) {
    Bytes set;
    for (int i = 0; (*p.rawCerts)[i]; i++) PutRaw(&set, *(*p.rawCerts)[i]);
    Put(out, 0xA0, set);
  }
  if (*p.crls) {
    Bytes set;
    for (int i = 0; (*p.crls)[i]; i++) PutRaw(&set, *(*p.crls)[i]);
    Put(out, 0xA1, set);
  }
  Bytes set;
  for (int i = 0; *p.signerInfos && (*p.signerInfos)[i]; i++) PutSignerInfo(&set, (*p.signerInfos)[i]);
  Put(out, 0x31, set);
}

// Declared ahead because the two functions call each other: a content info writes its typed
// content, and signed or digested content holds another content info.
void PutContentInfo(Bytes* out, SecPkcs7Info* ci);

void PutEncryptedContent(Bytes* out, const SecPkcs7EncryptedContent& ec) {
  Bytes body;
  PutItem(&body, SDER_OBJECT_ID, ec.contentType);
  PutAlgorithm(&body, ec.contentEncryptionAlgorithm);
  // The ciphertext is optional in the format. An empty datum with neither bytes nor length leaves
  // the field out; otherwise it goes under 0x80, the primitive form of the implicit [0] tag.
  if (ec.encryptedContent.data || ec.encryptedContent.len) PutItem(&body, 0x80, ec.encryptedContent);
  Put(out, 0x30, body);
}

// Writes what sits inside the [0] wrapper of a content info. The content must not be null, which
// PutContentInfo checks before calling. Data and unknown types return early because they need no
// surrounding sequence.
void PutTyped(Bytes* out, SecPkcs7Info* ci) {
  int t = SPKCS7_ContentType(ci);
  SignedParts p;
  Parts(ci, &p);
  Bytes body;
  switch (t) {
    case SPKCS7_DATA: return PutItem(out, SDER_OCTET_STRING, *static_cast<SecDatum*>(ci->content));
    case SPKCS7_SIGNED: {
      auto* sd = static_cast<SecPkcs7SignedData*>(ci->content);
      PutItem(&body, SDER_INTEGER, sd->version);
      PutAlgorithms(&body, sd->digestAlgorithms);
      PutContentInfo(&body, &sd->contentInfo);
      PutSignerTail(&body, p);
      break;
    }
    case SPKCS7_ENVELOPED: {
      auto* ed = static_cast<SecPkcs7EnvelopedData*>(ci->content);
      PutItem(&body, SDER_INTEGER, ed->version);
      PutRecipientInfos(&body, ed->recipientInfos);
      PutEncryptedContent(&body, ed->encryptedContent);
      break;
    }
    case SPKCS7_SIGNED_ENVELOPED: {
      auto* se = static_cast<SecPkcs7SignedEnvelopedData*>(ci->content);
      PutItem(&body, SDER_INTEGER, se->version);
      PutRecipientInfos(&body, se->recipientInfos);
      PutAlgorithms(&body, se->digestAlgorithms);
      PutEncryptedContent(&body, se->encryptedContent);
      PutSignerTail(&body, p);
      break;
    }
    case SPKCS7_DIGESTED: {
      auto* dd = static_cast<SecPkcs7DigestedData*>(ci->content);
      PutItem(&body, SDER_INTEGER, dd->version);
      PutAlgorithm(&body, dd->digestAlgorithm);
      PutContentInfo(&body, &dd->contentInfo);
      PutItem(&body, SDER_OCTET_STRING, dd->digest);
      break;
    }
    case SPKCS7_ENCRYPTED: {
      auto* ed = static_cast<SecPkcs7EncryptedData*>(ci->content);
      PutItem(&body, SDER_INTEGER, ed->version);
      PutEncryptedContent(&body, ed->encryptedContent);
      break;
    }
    default: return PutRaw(out, *static_cast<SecDatum*>(ci->content));
  }
  Put(out, 0x30, body);
}

void PutContentInfo(Bytes* out, SecPkcs7Info* ci) {
  Bytes body;
  PutItem(&body, SDER_OBJECT_ID, ci->contentType);
  // A content info without content is just its type OID in a sequence, which is how detached
  // content is represented.
  if (ci->content) {
    Bytes typed;
    PutTyped(&typed, ci);
    Put(&body, 0xA0, typed);
  }
  Put(out, 0x30, body);
}
}  // namespace

// ======================= encoder =======================

struct SecPkcs7Encoder {
  // Borrowed from the caller: FreeEncoder leaves it alone, and it must outlive the encoder.
  // Digest, wrapped keys and, in the one-call form, ciphertext are stored in it.
  SecPkcs7Info* info = nullptr;
  SecPkcs7Output out = nullptr;
  void* outArg = nullptr;
  SecBulkCipher* bulk = nullptr;
  const SecHashObject* hash = nullptr;
  void* hashCx = nullptr;
  // True when output goes piece by piece to the sink; false when results are kept in the record
  // for PutContentInfo to write.
  bool streaming = false;
  // Holds the code of the first failed update. Later updates and the finish return it without
  // doing any further work.
  int32_t error = 0;
};

namespace {
void Emit(SecPkcs7Encoder* e, const Bytes& b) {
  // The one-call form has no sink, so this does nothing there. Empty pieces are dropped too, for
  // instance when the cipher has produced no output yet.
  if (e->out && !b.empty()) e->out(e->outArg, b.data(), uint32_t(b.size()));
}

void FreeEncoder(SecPkcs7Encoder* e) {
  SBULK_Destroy(e->bulk);
  // Update clears hashCx after the final digest, so the context is destroyed here only when
  // encoding ended before that point.
  if (e->hashCx) e->hash->destroy(e->hashCx, 1);
  delete e;
}

bool StartHash(SecPkcs7Encoder* e, SecAlgorithmIdentifier* alg) {
  int type = HashTypeOfTag(alg ? SOID_AlgorithmTag(alg) : 0);
  if (!type) return SERR_Set(SECERR_INVALID_ALGORITHM), false;
  e->hash = &SecHashObjectTable[type];
  e->hashCx = e->hash->create();
  if (!e->hashCx) return SERR_Set(SECERR_NO_MEMORY), false;
  e->hash->begin(e->hashCx);
  return true;
}

// The bulk key for the recipients, and the cipher that uses it.
bool SetUpBulk(SecPkcs7Encoder* e, SecPkcs7EncryptedContent* ec, SecPkcs7RecipientInfo** ris, void* given) {
  SecPkcs7Info* info = e->info;
  void* key = given;
  SecSymKey* made = nullptr;
  if (!key) {
    CK_MECHANISM_TYPE mech = P11W_MechanismOfTag(ec->bulkAlgorithm);
    SecSlot* slot = mech == CK_MECHANISM_TYPE(-1) ? nullptr : P11W_BestSlotForMechanism(mech, info->passwordArg);
    if (!slot) return SERR_Set(SECERR_NO_MODULE), false;
    // DES keys have one size; RC2 and RC4 keys are as long as asked.
    int size = (ec->bulkAlgorithm == SOID_RC2_CBC || ec->bulkAlgorithm == SOID_RC4) ? ec->keyBits / 8 : 0;
    made = P11W_GenerateSymKey(slot, mech, nullptr, size, info->passwordArg);
    P11W_ReleaseSlot(slot);
    if (!made) return false;
    key = made;
  }
  bool ok = true;
  for (int i = 0; ok && ris && ris[i]; i++) {
    SecPkcs7RecipientInfo* ri = ris[i];
    int alg = SOID_AlgorithmTag(&ri->cert->spki.algorithm);
    if (alg != SOID_PKCS1_RSA_ENCRYPTION) {
      // KEA needs a Skipjack token, which nothing here provides.
      SERR_Set(SECERR_INVALID_ALGORITHM);
      ok = false;
      break;
    }
    SecPublicKey* pub = SKEY_PublicKeyOfCert(ri->cert);
    int room = pub ? SKEY_KeyStrength(pub) : 0;
    // The buffer is sized from the strength of the recipient's public key plus one byte, and its
    // length is set to that full size before the wrap call receives it. A missing key or zero
    // strength counts as failure.
    ok = pub && room > 0 && SDATUM_Alloc(info->pool, &ri->encryptedKey, uint32_t(room) + 1);
    if (ok) {
      ri->encryptedKey.len = uint32_t(room) + 1;
      ok = P11W_PubWrapSymKey(CKM_RSA_PKCS, pub, static_cast<SecSymKey*>(key), &ri->encryptedKey) == 0 &&
           SOID_SetAlgorithmID(info->pool, &ri->keyEncryptionAlgorithm, SOID_PKCS1_RSA_ENCRYPTION, &kNullParam) == 0;
    }
    if (pub) SKEY_FreePublicKey(pub);
  }
  if (ok) {
    e->bulk = SBULK_NewEncrypt(info->pool, key, ec->bulkAlgorithm, &ec->contentEncryptionAlgorithm);
    ok = e->bulk != nullptr;
  }
  P11W_FreeSymKey(made);
  return ok;
}

// Prepares whatever the record type needs before content arrives: a hash, a cipher or neither.
// Signed-and-enveloped records and unknown types are refused. On failure the encoder is freed
// here, so callers get either a ready encoder or null.
SecPkcs7Encoder* MakeEncoder(SecPkcs7Info* info, SecPkcs7Output out, void* outArg, void* bulkKey, bool streaming) {
  auto* e = new (std::nothrow) SecPkcs7Encoder;
  if (!e) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  e->info = info;
  e->out = out;
  e->outArg = outArg;
  e->streaming = streaming;
  SignedParts p;
  Parts(info, &p);
  bool ok = true;
  int type = SPKCS7_ContentType(info);
  if (type != SPKCS7_DATA && !info->content) {
    // Decoded without its content (signed data with none): the one-call
    // form writes the bare content info again; a stream has nothing to wrap.
    if (streaming) ok = SERR_Set(SECERR_INVALID_ARGS) && false;
    type = -1;
  }
  switch (type) {
    case -1: break;
    case SPKCS7_DATA: break;
    case SPKCS7_SIGNED:
      // Digests that are already present, such as one handed to SPKCS7_AddSigner, make hashing
      // unnecessary. Otherwise the first digest algorithm is used, which matches the single signer
      // that SPKCS7_AddSigner allows.
      if (!*p.digests) ok = StartHash(e, *p.digestAlgorithms ? (*p.digestAlgorithms)[0] : nullptr);
      break;
    case SPKCS7_DIGESTED: ok = StartHash(e, &static_cast<SecPkcs7DigestedData*>(info->content)->digestAlgorithm); break;
    case SPKCS7_ENVELOPED: ok = SetUpBulk(e, p.encrypted, *p.recipientInfos, bulkKey); break;
    case SPKCS7_ENCRYPTED:
      // Without a key the one-call form leaves encryptedContent as it stands, so ciphertext made
      // earlier by SPKCS7_EncryptWithPassword is what gets written.
      if (bulkKey) ok = SetUpBulk(e, p.encrypted, nullptr, bulkKey);
      break;
    default: ok = SERR_Set(SECERR_INVALID_ARGS) && false; break;
  }
  if (!ok) {
    FreeEncoder(e);
    return nullptr;
  }
  return e;
}

// Hashes and encrypts; the output goes to the stream as one octet-string
// piece, or, for the one-call form at its final step, into the record.
int Update(SecPkcs7Encoder* e, const uint8_t* data, uint32_t len, int final) {
  // Hashing comes before encryption so that the digest covers the plain bytes. The closing call of
  // a stream has no data and skips this.
  if (e->hashCx && len) e->hash->update(e->hashCx, data, len);
  SignedParts p;
  Parts(e->info, &p);
  Bytes piece;
  if (e->bulk) {
    uint32_t room = SBULK_EncryptLength(e->bulk, len, final);
    if (room) {
      // A streamed piece is handed to the sink and freed in this call, so it uses the heap. In the
      // one-call form the record keeps pointing at the ciphertext, so it must come from the info's
      // pool.
      uint8_t* buf = e->streaming ? static_cast<uint8_t*>(SMEM_Alloc(room))
                                  : static_cast<uint8_t*>(SPOOL_Alloc(e->info->pool, room));
      if (!buf) return SERR_Set(SECERR_NO_MEMORY);
      uint32_t n = 0;
      int rc = SBULK_Encrypt(e->bulk, buf, &n, room, data, len, final);
      if (rc == 0 && e->streaming && n) Put(&piece, SDER_OCTET_STRING, buf, n);
      if (rc == 0 && !e->streaming) p.encrypted->encryptedContent = {0, buf, n};
      if (e->streaming) {
        SMEM_Free(buf);
      }
      if (rc != 0) return SERR_Get();
    } else if (SBULK_Encrypt(e->bulk, nullptr, &room, 0, data, len, 0) != 0) {
      return SERR_Get();
    }
  } else if (e->streaming && len) {
    Put(&piece, SDER_OCTET_STRING, data, len);
  }
  Emit(e, piece);
  if (!final) return 0;
  // The cipher and the hash context are both cleared once finished, so that FreeEncoder does not
  // destroy them a second time.
  SBULK_Destroy(e->bulk);
  e->bulk = nullptr;
  if (e->hashCx) {
    ArenaPool* pool = e->info->pool;
    auto* d = static_cast<SecDatum*>(Alloc(pool, sizeof(SecDatum)));
    if (!d || !SDATUM_Alloc(pool, d, e->hash->length)) return SERR_Get();
    e->hash->end(e->hashCx, d->data, &d->len, e->hash->length);
    e->hash->destroy(e->hashCx, 1);
    e->hashCx = nullptr;
    if (SPKCS7_ContentType(e->info) == SPKCS7_DIGESTED) {
      static_cast<SecPkcs7DigestedData*>(e->info->content)->digest = *d;
    } else {
      // A null-terminated list of one digest, at index 0 beside digestAlgorithms[0], where Sign
      // looks for it.
      auto** list = static_cast<SecDatum**>(Alloc(pool, 2 * sizeof(SecDatum*)));
      if (!list) return SERR_Get();
      list[0] = d;
      *p.digests = list;
    }
  }
  return 0;
}

// What goes before the content, with indefinite lengths.
void StreamPrefix(SecPkcs7Info* info, Bytes* out) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  Parts(info, &p);
  Open(out, 0x30);
  PutItem(out, SDER_OBJECT_ID, info->contentType);
  Open(out, 0xA0);
  switch (t) {
    // 0x24 is the constructed form of the octet string tag 0x04, so the pieces from Update nest
    // inside it and together make up one string.
    case SPKCS7_DATA: Open(out, 0x24); return;
    case SPKCS7_SIGNED:
    case SPKCS7_DIGESTED: {
      Open(out, 0x30);
      if (t == SPKCS7_SIGNED) {
        auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
        PutItem(out, SDER_INTEGER, sd->version);
        PutAlgorithms(out, sd->digestAlgorithms);
      } else {
        auto* dd = static_cast<SecPkcs7DigestedData*>(info->content);
        PutItem(out, SDER_INTEGER, dd->version);
        PutAlgorithm(out, dd->digestAlgorithm);
      }
      Open(out, 0x30);
      PutItem(out, SDER_OBJECT_ID, p.inner->contentType);
      Open(out, 0xA0);
      Open(out, 0x24);
      return;
    }
    case SPKCS7_ENVELOPED:
    case SPKCS7_ENCRYPTED: {
      Open(out, 0x30);
      if (t == SPKCS7_ENVELOPED) {
        auto* ed = static_cast<SecPkcs7EnvelopedData*>(info->content);
        PutItem(out, SDER_INTEGER, ed->version);
        PutRecipientInfos(out, ed->recipientInfos);
      } else {
        PutItem(out, SDER_INTEGER, static_cast<SecPkcs7EncryptedData*>(info->content)->version);
      }
      Open(out, 0x30);
      PutItem(out, SDER_OBJECT_ID, p.encrypted->contentType);
      PutAlgorithm(out, p.encrypted->contentEncryptionAlgorithm);
      // The implicit [0] tag in constructed form stands in for the octet string itself. The pieces
      // go directly inside it, with no 0x24 level as in signed data.
      Open(out, 0xA0);
      return;
    }
    default: return;
  }
}

void StreamSuffix(SecPkcs7Info* info, Bytes* out) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  Parts(info, &p);
  switch (t) {
    case SPKCS7_DATA: Close(out); break;  // the octet string
    case SPKCS7_SIGNED:
    case SPKCS7_DIGESTED:
      Close(out);  // octet string
      Close(out);  // [0]
      Close(out);  // inner content info
      // The tail comes after the inner content info is closed but inside the signed-data sequence,
      // whose own Close follows it.
      if (t == SPKCS7_SIGNED) PutSignerTail(out, p);
      else PutItem(out, SDER_OCTET_STRING, static_cast<SecPkcs7DigestedData*>(info->content)->digest);
      Close(out);
      break;
    case SPKCS7_ENVELOPED:
    case SPKCS7_ENCRYPTED:
      Close(out);  // [0] encrypted content
      Close(out);  // encrypted content info
      Close(out);
      break;
    default: break;
  }
  Close(out);  // [0]
  Close(out);  // content info
}
}  // namespace

// Opens a stream: the prefix has reached the sink by the time this returns, so the record's type,
// recipients and digest algorithms must be settled beforehand. Content then goes through
// SPKCS7_EncoderUpdate, and SPKCS7_EncoderFinish must be called to complete the record and free
// the encoder.
SecPkcs7Encoder* SPKCS7_EncoderStart(SecPkcs7Info* info, SecPkcs7Output out, void* outArg, void* bulkKey) {
  if (!info || !out) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  SecPkcs7Encoder* e = MakeEncoder(info, out, outArg, bulkKey, true);
  if (!e) return nullptr;
  Bytes prefix;
  StreamPrefix(info, &prefix);
  Emit(e, prefix);
  return e;
}

// May be called any number of times, with pieces of any size. After a failure every further call
// returns the same error, because bytes missing from the middle would make the stream and its
// digest useless.
int SPKCS7_EncoderUpdate(SecPkcs7Encoder* e, const uint8_t* data, uint32_t len) {
  if (!e) return SERR_Set(SECERR_INVALID_ARGS);
  if (e->error) return SERR_Set(e->error);
  int rc = Update(e, data, len, 0);
  if (rc) e->error = rc;
  return rc;
}

// The order matters: the final update produces the digest, signing uses it, and the suffix carries
// the signature. The encoder is freed on success and failure alike and must not be used again.
// After an error no suffix is sent, so the sink is left with an incomplete record to discard.
int SPKCS7_EncoderFinish(SecPkcs7Encoder* e, SecPasswordFn pwfn, void* pwArg) {
  if (!e) return SERR_Set(SECERR_INVALID_ARGS);
  (void)pwfn;
  int rc = e->error ? SERR_Set(e->error) : Update(e, nullptr, 0, 1);
  if (rc == 0 && Sign(e->info, pwArg) != 0) rc = SERR_Get() ? SERR_Get() : -1;
  if (rc == 0) {
    Bytes suffix;
    StreamSuffix(e->info, &suffix);
    Emit(e, suffix);
  }
  FreeEncoder(e);
  return rc;
}

namespace {
int EncodeRecord(SecPkcs7Info* info, void* bulkKey, void* pwArg, Bytes* der) {
  // No sink is given, so nothing leaves before the whole record has been built.
  SecPkcs7Encoder* e = MakeEncoder(info, nullptr, nullptr, bulkKey, false);
  if (!e) return SERR_Get() ? SERR_Get() : -1;
  int rc = 0;
  SecDatum* content = SPKCS7_GetContent(info);
  // All content passes in a single call marked final, which hashes, encrypts and closes in one
  // step.
  if (content && content->len) rc = Update(e, content->data, content->len, 1);
  // The encoder can go before signing because its results, the digest and the ciphertext, now
  // belong to the info.
  FreeEncoder(e);
  if (rc == 0 && Sign(info, pwArg) != 0) rc = SERR_Get() ? SERR_Get() : -1;
  if (rc == 0) PutContentInfo(der, info);
  return rc;
}
}  // namespace

int SPKCS7_Encode(SecPkcs7Info* info, SecPkcs7Output out, void* outArg, void* bulkKey, SecPasswordFn pwfn,
                  void* pwArg) {
  if (!info || !out) return SERR_Set(SECERR_INVALID_ARGS);
  (void)pwfn;
  Bytes der;
  int rc = EncodeRecord(info, bulkKey, pwArg, &der);
  // The sink is called once, with the complete DER, and only on success, so unlike a stream a
  // failure leaves it untouched.
  if (rc == 0) out(outArg, der.data(), uint32_t(der.size()));
  return rc;
}

// Returns the DER as an item. A null dest gets a new item from the pool, or from the heap when
// there is no pool, in which case the caller has to free it. A given dest is filled and returned.
SecDatum* SPKCS7_EncodeToItem(ArenaPool* pool, SecDatum* dest, SecPkcs7Info* info, void* bulkKey, SecPasswordFn pwfn,
                              void* pwArg) {
  if (!info) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  (void)pwfn;
  Bytes der;
  if (EncodeRecord(info, bulkKey, pwArg, &der) != 0) return nullptr;
  SecDatum* item = dest;
  if (!item) {
    item = static_cast<SecDatum*>(pool ? SPOOL_ZAlloc(pool, sizeof(SecDatum)) : SMEM_ZAlloc(sizeof(SecDatum)));
    if (!item) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  if (!SDATUM_Alloc(pool, item, uint32_t(der.size()))) return nullptr;
  std::memcpy(item->data, der.data(), der.size());
  item->len = uint32_t(der.size());
  return item;
}

// ======================= encrypted data under a password =======================

namespace {
// Does both directions, since they differ only in the cipher call and in which datum is read and
// which is written. The source datum stays in place: after encryption plainContent is still in
// memory, though PutEncryptedContent writes only the ciphertext. When the caller supplies a pool,
// the result lives there, so that pool must outlast the use of the info.
int PasswordCipher(ArenaPool* pool, SecPkcs7Info* info, const SecDatum* password, void* wincx, bool encrypt) {
  if (SPKCS7_ContentType(info) != SPKCS7_ENCRYPTED || !info->content || !password)
    return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!pool) pool = info->pool;
  SecPkcs7EncryptedContent* ec = &static_cast<SecPkcs7EncryptedData*>(info->content)->encryptedContent;
  const SecAlgorithmIdentifier* algid = &ec->contentEncryptionAlgorithm;
  // The algorithm identifier tells how to derive the key from the password, so it must have been
  // set by SPKCS7_NewEncrypted or come with a decoded record.
  if (!algid->algorithm.len) return SERR_Set(SECERR_INVALID_ALGORITHM), -1;
  void* mark = SPOOL_Checkpoint(pool);
  SecSlot* slot = P11W_InternalKeySlot();
  SecSymKey* key = slot ? P11W_PBEKeyGen(slot, algid, password, 0, wincx) : nullptr;
  P11W_ReleaseSlot(slot);  // the key holds its own
  SecPbeKeyRef ref = {const_cast<SecDatum*>(password), key};
  SecBulkCipher* b = key ? (encrypt ? SBULK_NewEncrypt(pool, &ref, 0, const_cast<SecAlgorithmIdentifier*>(algid))
                                    : SBULK_NewDecrypt(&ref, algid))
                         : nullptr;
  int rc = -1;
  if (b) {
    const SecDatum& in = encrypt ? ec->plainContent : ec->encryptedContent;
    SecDatum& outItem = encrypt ? ec->encryptedContent : ec->plainContent;
    // Ciphertext can be longer than the plain bytes because of block padding, hence the extra
    // space: 100 input bytes get a buffer of 164. The actual length comes back in n.
    uint32_t room = in.len + 64;
    auto* buf = static_cast<uint8_t*>(SPOOL_Alloc(pool, room));
    uint32_t n = 0;
    if (buf && (encrypt ? SBULK_Encrypt(b, buf, &n, room, in.data, in.len, 1)
                        : SBULK_Decrypt(b, buf, &n, room, in.data, in.len, 1)) == 0) {
      // Stored only after the cipher succeeded, so a failure leaves the previous content in place.
      outItem = {0, buf, n};
      rc = 0;
    }
    SBULK_Destroy(b);
  }
  P11W_FreeSymKey(key);
  // Hands back all pool memory taken since the checkpoint, including the output buffer. On success
  // the pool must stay as it is, because the record now points into it.
  if (rc != 0) SPOOL_Rewind(pool, mark);
  return rc;
}
}  // namespace

int SPKCS7_EncryptWithPassword(ArenaPool* pool, SecPkcs7Info* info, const SecDatum* password, void* wincx) {
  return PasswordCipher(pool, info, password, wincx, true);
}

int SPKCS7_DecryptWithPassword(ArenaPool* pool, SecPkcs7Info* info, const SecDatum* password, void* wincx) {
  return PasswordCipher(pool, info, password, wincx, false);
}
