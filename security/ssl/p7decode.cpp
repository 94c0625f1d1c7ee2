// PKCS #7 content info, the streaming decoder and the checks that read a
// decoded message.
//
// The DER decoder walks the content-info template; its notifications mark
// where the content of the message's type starts and ends, and there the
// content filter is put in: it digests and decrypts the content bytes as
// they arrive and hands them to the caller's output. With an output
// callback the content is not kept in the message.
#include <cstring>
#include <new>
#include <vector>

#include "security/ssl/p7int.h"
#include "security/ssl/seckey.h"
#include "security/ssl/secname.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secsign.h"

namespace p7 {
namespace {
// Describes PKCS #7 messages as DER templates, decodes them from a stream and verifies their
// signatures. SPKCS7_DecoderStart ties a message record to a DER stream; as updates arrive, Notify
// puts Filter in at the content and takes it out at its end, and Filter sends the bytes, decrypted
// if a cipher is set, through Content. The first error stays in the decoder, and
// SPKCS7_DecoderFinish must follow every successful start, because it frees the decoder. Verify
// later reads the digests that decoding left in the record, and Parts gives shared access to the
// differing content types.
constexpr SecStreamTemplate kEnd = {0, 0, nullptr, 0};
// The value keeps its tag and length, which is why NormalizeAttributes can parse a header from it
// and PutRaw can write it out unchanged.
const SecStreamTemplate kAny[] = {{SDER_ANY, 0, nullptr, sizeof(SecDatum)}, kEnd};
const SecStreamTemplate kOctet[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, kEnd};
const SecStreamTemplate kAlg[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecAlgorithmIdentifier)},
    {SDER_OBJECT_ID, offsetof(SecAlgorithmIdentifier, algorithm), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(SecAlgorithmIdentifier, parameters), nullptr, 0},
    kEnd,
};
// The issuer stays in encoded form while the serial number loses its header. PutIssuerSerial
// mirrors this: it copies the first and puts an INTEGER tag on the second.
const SecStreamTemplate kIssuerSerial[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecIssuerAndSerial)},
    {SDER_ANY, offsetof(SecIssuerAndSerial, derIssuer), nullptr, 0},
    {SDER_INTEGER, offsetof(SecIssuerAndSerial, serialNumber), nullptr, 0},
    kEnd,
};
const SecStreamTemplate kAttribute[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7Attribute)},
    {SDER_OBJECT_ID, offsetof(SecPkcs7Attribute, type), nullptr, 0},
    {SDER_SET | SDER_OF, offsetof(SecPkcs7Attribute, values), kAny, 0},
    kEnd,
};
// The two attribute lists are optional and differ by their context tags, 0 and 1. Whether
// authAttributes is null decides in Verify what the signature covers.
const SecStreamTemplate kSignerInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7SignerInfo)},
    {SDER_INTEGER, offsetof(SecPkcs7SignerInfo, version), nullptr, 0},
    {SDER_POINTER, offsetof(SecPkcs7SignerInfo, issuerAndSerial), kIssuerSerial, 0},
    {SDER_INLINE, offsetof(SecPkcs7SignerInfo, digestAlgorithm), kAlg, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0 | SDER_OF, offsetof(SecPkcs7SignerInfo, authAttributes),
     kAttribute, 0},
    {SDER_INLINE, offsetof(SecPkcs7SignerInfo, digestEncryptionAlgorithm), kAlg, 0},
    {SDER_OCTET_STRING, offsetof(SecPkcs7SignerInfo, encryptedDigest), nullptr, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 1 | SDER_OF, offsetof(SecPkcs7SignerInfo, unauthAttributes),
     kAttribute, 0},
    kEnd,
};
const SecStreamTemplate kRecipientInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7RecipientInfo)},
    {SDER_INTEGER, offsetof(SecPkcs7RecipientInfo, version), nullptr, 0},
    {SDER_POINTER, offsetof(SecPkcs7RecipientInfo, issuerAndSerial), kIssuerSerial, 0},
    {SDER_INLINE, offsetof(SecPkcs7RecipientInfo, keyEncryptionAlgorithm), kAlg, 0},
    {SDER_OCTET_STRING, offsetof(SecPkcs7RecipientInfo, encryptedKey), nullptr, 0},
    kEnd,
};
const SecStreamTemplate kEncryptedContent[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7EncryptedContent)},
    {SDER_OBJECT_ID, offsetof(SecPkcs7EncryptedContent, contentType), nullptr, 0},
    {SDER_INLINE, offsetof(SecPkcs7EncryptedContent, contentEncryptionAlgorithm), kAlg, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | 0, offsetof(SecPkcs7EncryptedContent, encryptedContent), nullptr, 0},
    kEnd,
};

// The rows that signed and signed-and-enveloped data share. T must have these four member names,
// and offsetof takes their places from T's own layout. The last row has no trailing comma, so the
// user of the macro writes it.
#define CERT_ROWS(T)                                                                                 \
  {SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0 | SDER_OF, offsetof(T, rawCerts), kAny, 0},   \
      {SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 1 | SDER_OF, offsetof(T, crls), kAny, 0}, { \
    SDER_SET | SDER_OF, offsetof(T, signerInfos), kSignerInfo, 0                                     \
  }

// The digest algorithms come before the content, so Notify can start the digests when the content
// begins. The inner content info uses kContentInfo again, which lets messages nest.
const SecStreamTemplate kSignedData[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7SignedData)},
    {SDER_INTEGER, offsetof(SecPkcs7SignedData, version), nullptr, 0},
    {SDER_SET | SDER_OF, offsetof(SecPkcs7SignedData, digestAlgorithms), kAlg, 0},
    {SDER_INLINE, offsetof(SecPkcs7SignedData, contentInfo), kContentInfo, 0},
    CERT_ROWS(SecPkcs7SignedData),
    kEnd,
};
// The recipients come before the encrypted content, so the content key can be unwrapped before the
// first ciphertext byte arrives.
const SecStreamTemplate kEnvelopedData[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7EnvelopedData)},
    {SDER_INTEGER, offsetof(SecPkcs7EnvelopedData, version), nullptr, 0},
    {SDER_SET | SDER_OF, offsetof(SecPkcs7EnvelopedData, recipientInfos), kRecipientInfo, 0},
    {SDER_INLINE, offsetof(SecPkcs7EnvelopedData, encryptedContent), kEncryptedContent, 0},
    kEnd,
};
const SecStreamTemplate kSignedEnvelopedData[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7SignedEnvelopedData)},
    {SDER_INTEGER, offsetof(SecPkcs7SignedEnvelopedData, version), nullptr, 0},
    {SDER_SET | SDER_OF, offsetof(SecPkcs7SignedEnvelopedData, recipientInfos), kRecipientInfo, 0},
    {SDER_SET | SDER_OF, offsetof(SecPkcs7SignedEnvelopedData, digestAlgorithms), kAlg, 0},
    {SDER_INLINE, offsetof(SecPkcs7SignedEnvelopedData, encryptedContent), kEncryptedContent, 0},
    CERT_ROWS(SecPkcs7SignedEnvelopedData),
    kEnd,
};
const SecStreamTemplate kDigestedData[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7DigestedData)},
    {SDER_INTEGER, offsetof(SecPkcs7DigestedData, version), nullptr, 0},
    {SDER_INLINE, offsetof(SecPkcs7DigestedData, digestAlgorithm), kAlg, 0},
    {SDER_INLINE, offsetof(SecPkcs7DigestedData, contentInfo), kContentInfo, 0},
    {SDER_OCTET_STRING, offsetof(SecPkcs7DigestedData, digest), nullptr, 0},
    kEnd,
};
const SecStreamTemplate kEncryptedData[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7EncryptedData)},
    {SDER_INTEGER, offsetof(SecPkcs7EncryptedData, version), nullptr, 0},
    {SDER_INLINE, offsetof(SecPkcs7EncryptedData, encryptedContent), kEncryptedContent, 0},
    kEnd,
};

// Picks the template from the content type already decoded into the record. A type not listed here
// falls back to kAny, so its content is kept as raw DER and does not fail the decoding.
const SecStreamTemplate* ChooseContent(void* record, int) {
  auto* info = static_cast<SecPkcs7Info*>(record);
  switch (SOID_TagOf(&info->contentType)) {
    case SPKCS7_DATA: return kOctet;
    case SPKCS7_SIGNED: return kSignedData;
    case SPKCS7_ENVELOPED: return kEnvelopedData;
    case SPKCS7_SIGNED_ENVELOPED: return kSignedEnvelopedData;
    case SPKCS7_DIGESTED: return kDigestedData;
    case SPKCS7_ENCRYPTED: return kEncryptedData;
    default: return kAny;
  }
}
const SecStreamChooser kContentChooser = {ChooseContent};
}  // namespace

// The type row must stay ahead of the content row, because ChooseContent reads contentType to
// select the content's template. The content is an optional pointer, so readers of info->content
// have to allow for null.
const SecStreamTemplate kContentInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecPkcs7Info)},
    {SDER_OBJECT_ID, offsetof(SecPkcs7Info, contentType), nullptr, 0},
    {SDER_OPTIONAL | SDER_EXPLICIT | SDER_CONTEXT | SDER_CONSTRUCTED | 0 | SDER_POINTER | SSTR_CHOOSER,
     offsetof(SecPkcs7Info, content), &kContentChooser, 0},
    kEnd,
};

const SecStreamTemplate* TemplateOfContent(SecPkcs7Info* info) { return info ? ChooseContent(info, 0) : nullptr; }

// Gives the record's fields as pointers, so a caller can handle several content types with one
// piece of code. Fields that a type lacks stay null and must be tested. False means there is no
// content, or that it is plain data or an unknown type.
bool Parts(SecPkcs7Info* info, SignedParts* p) {
  *p = {};
  if (!info || !info->content) return false;
  switch (SPKCS7_ContentType(info)) {
    case SPKCS7_SIGNED: {
      // The list below is filled by position, in the member order of SignedParts: signed data has
      // no recipients and no encrypted content, so those two are null and the inner content info
      // comes last.
      auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
      *p = {&sd->digestAlgorithms, &sd->rawCerts, &sd->crls, &sd->signerInfos, &sd->digests, &sd->certs,
            &sd->certLists,        nullptr,       nullptr,   &sd->contentInfo};
      return true;
    }
    case SPKCS7_SIGNED_ENVELOPED: {
      auto* se = static_cast<SecPkcs7SignedEnvelopedData*>(info->content);
      *p = {&se->digestAlgorithms, &se->rawCerts, &se->crls,      &se->signerInfos,
            &se->digests,          &se->certs,    &se->certLists, &se->recipientInfos,
            &se->encryptedContent, nullptr};
      return true;
    }
    case SPKCS7_ENVELOPED: {
      auto* ed = static_cast<SecPkcs7EnvelopedData*>(info->content);
      p->recipientInfos = &ed->recipientInfos;
      p->encrypted = &ed->encryptedContent;
      return true;
    }
    case SPKCS7_ENCRYPTED:
      p->encrypted = &static_cast<SecPkcs7EncryptedData*>(info->content)->encryptedContent;
      return true;
    case SPKCS7_DIGESTED: p->inner = &static_cast<SecPkcs7DigestedData*>(info->content)->contentInfo; return true;
    default: return false;
  }
}

// An unsupported algorithm gives SHASH_NONE. StartDigests and Verify both skip such entries
// through this function, and that keeps digest positions and algorithm positions in step.
int HashTypeOfTag(int tag) {
  switch (tag) {
    case SOID_MD2: return SHASH_MD2;
    case SOID_MD5: return SHASH_MD5;
    case SOID_SHA1: return SHASH_SHA1;
    default: return SHASH_NONE;
  }
}

// Lists are arrays that end in null, so adding an element means a new array. For three elements it
// takes five slots, with the new one at index 3 and null at index 4. On failure the old list stays
// in place.
bool Append(ArenaPool* pool, void*** list, void* element) {
  int n = Count(*list);
  auto** grown = static_cast<void**>(SPOOL_Alloc(pool, (n + 2) * sizeof(void*)));
  if (!grown) return SERR_Set(SECERR_NO_MEMORY), false;
  if (n) std::memcpy(grown, *list, n * sizeof(void*));
  grown[n] = element;
  grown[n + 1] = nullptr;
  *list = grown;
  return true;
}

// Zero means the value's type is not known here. NormalizeAttributes then leaves the value
// encoded, and PutAttribute writes it back without adding a tag.
int ValueTagOf(int typeTag) {
  switch (typeTag) {
    case SPKCS9_EMAIL_ADDRESS:
    case SPKCS9_UNSTRUCTURED_NAME: return SDER_IA5_STRING;
    case SPKCS9_CONTENT_TYPE: return SDER_OBJECT_ID;
    case SPKCS9_MESSAGE_DIGEST: return SDER_OCTET_STRING;
    case SPKCS9_SIGNING_TIME: return SDER_UTC_TIME;
    default: return 0;
  }
}

namespace {
// The directory mail attribute (0.9.2342.19200300.100.1.3) is not in the
// table; it is an IA5String too.
const uint8_t kRfc822Mailbox[] = {0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x03};

int ValueTagOfAttribute(const SecPkcs7Attribute* a) {
  if (a->type.len == sizeof kRfc822Mailbox && std::memcmp(a->type.data, kRfc822Mailbox, a->type.len) == 0)
    return SDER_IA5_STRING;
  return ValueTagOf(SOID_TagOf(&a->type));
}
}  // namespace

// Reduces attribute values to their contents when the expected tag is known. Run it once on a
// decoded attribute: on values already stripped, it would take content bytes for a header.
void NormalizeAttributes(SecPkcs7Attribute** attrs) {
  for (int i = 0; attrs && attrs[i]; i++) {
    SecPkcs7Attribute* a = attrs[i];
    a->typeEntry = SOID_FindByItem(&a->type);
    int want = ValueTagOfAttribute(a);
    bool all = want != 0;
    // The first pass only checks. A single value with another tag, a bad header or bytes left over
    // keeps the whole attribute encoded, so one attribute does not mix the two forms.
    for (int v = 0; all && a->values && a->values[v]; v++) {
      uint32_t hs, cl;
      SecDatum* d = a->values[v];
      all = d->len && d->data[0] == want && SDER_ParseHeader(d->data, d->data + d->len, &hs, &cl) == 0 &&
            hs + cl == d->len;
    }
    if (!all) {
      a->encoded = 1;
      continue;
    }
    for (int v = 0; a->values && a->values[v]; v++) {
      uint32_t hs, cl;
      SecDatum* d = a->values[v];
      SDER_ParseHeader(d->data, d->data + d->len, &hs, &cl);
      // A SHA-1 message digest arrives as 22 bytes with hs 2 and cl 20; the pointer moves on by 2
      // and the length becomes 20.
      d->data += hs;
      d->len = cl;
    }
    a->encoded = 0;
  }
}

// Appends one DER element. Lengths below 128 take a single byte; longer ones take a count byte
// followed by the length, high byte first, so 300 is written as 0x82 0x01 0x2c.
void Put(Bytes* out, uint8_t tag, const uint8_t* body, size_t len) {
  out->push_back(tag);
  if (len < 0x80) {
    out->push_back(uint8_t(len));
  } else {
    uint8_t l[8];
    int n = 0;
    // Bytes are gathered from the low end, so the loop that writes them runs backwards. Eight
    // slots are enough for a 64-bit size.
    for (size_t v = len; v; v >>= 8) l[n++] = uint8_t(v);
    out->push_back(uint8_t(0x80 | n));
    while (n) out->push_back(l[--n]);
  }
  if (len) out->insert(out->end(), body, body + len);
}
void PutItem(Bytes* out, uint8_t tag, const SecDatum& item) { Put(out, tag, item.data, item.len); }
// For items that still carry their own header; an empty item adds nothing.
void PutRaw(Bytes* out, const SecDatum& item) {
  if (item.len) out->insert(out->end(), item.data, item.data + item.len);
}
// The parameters are copied in encoded form. When there are none, nothing stands in their place,
// not even a NULL element.
void PutAlgorithm(Bytes* out, const SecAlgorithmIdentifier& alg) {
  Bytes body;
  PutItem(&body, SDER_OBJECT_ID, alg.algorithm);
  PutRaw(&body, alg.parameters);
  Put(out, 0x30, body);
}
// Undoes NormalizeAttributes: values that were stripped get their tag back and encoded ones are
// copied. Verify needs this to rebuild the bytes the signer signed, so the two functions must
// agree on the tags.
void PutAttribute(Bytes* out, const SecPkcs7Attribute* a) {
  Bytes body, values;
  PutItem(&body, SDER_OBJECT_ID, a->type);
  int tag = a->encoded ? 0 : ValueTagOfAttribute(a);
  for (int v = 0; a->values && a->values[v]; v++) {
    if (tag) PutItem(&values, uint8_t(tag), *a->values[v]);
    else PutRaw(&values, *a->values[v]);
  }
  Put(&body, 0x31, values);
  Put(out, 0x30, body);
}
// The caller chooses the outer tag because the message and the signature use different ones:
// context tag 0 in the message, a SET (0x31) for signing. The attributes keep their list order.
void PutAttributes(Bytes* out, uint8_t tag, SecPkcs7Attribute** attrs) {
  Bytes body;
  for (int i = 0; attrs && attrs[i]; i++) PutAttribute(&body, attrs[i]);
  Put(out, tag, body);
}
void PutIssuerSerial(Bytes* out, const SecIssuerAndSerial* is) {
  Bytes body;
  PutRaw(&body, is->derIssuer);
  PutItem(&body, SDER_INTEGER, is->serialNumber);
  Put(out, 0x30, body);
}

}  // namespace p7

using namespace p7;

// ======================= content info =======================

int SPKCS7_ContentType(SecPkcs7Info* info) {
  if (!info) return 0;
  // The table entry is looked up once and then kept, so code that changes contentType must also
  // clear typeEntry, as ForgetDecoded does. An unknown type gives 0.
  if (!info->typeEntry) info->typeEntry = SOID_FindByItem(&info->contentType);
  return info->typeEntry ? info->typeEntry->tag : 0;
}

SecPkcs7Info* SPKCS7_AddRef(SecPkcs7Info* info) {
  if (info) info->refCount.fetch_add(1);
  return info;
}

void SPKCS7_Release(SecPkcs7Info* info) {
  if (!info || info->refCount.load() < 1) return;
  // fetch_sub returns the count from before, so 1 means this was the last reference. Earlier
  // releases stop here.
  if (info->refCount.fetch_sub(1) != 1) return;
  SignedParts p;
  // Certificates, chains and keys are counted outside the pool, so freeing the pool would not
  // release them. They have to go first, while the record that points to them still exists.
  if (Parts(info, &p)) {
    if (p.signerInfos)
      for (int i = 0; (*p.signerInfos) && (*p.signerInfos)[i]; i++) {
        SecPkcs7SignerInfo* si = (*p.signerInfos)[i];
        if (si->cert) SCERT_Release(si->cert);
        if (si->certChain) SCERT_FreeChain(si->certChain);
      }
    if (p.certs)
      for (int i = 0; (*p.certs) && (*p.certs)[i]; i++) SCERT_Release((*p.certs)[i]);
    if (p.certLists)
      for (int i = 0; (*p.certLists) && (*p.certLists)[i]; i++) SCERT_FreeChain((*p.certLists)[i]);
    if (p.recipientInfos)
      for (int i = 0; (*p.recipientInfos) && (*p.recipientInfos)[i]; i++)
        if ((*p.recipientInfos)[i]->cert) SCERT_Release((*p.recipientInfos)[i]->cert);
    // The decrypted content lies in pool memory, so it is wiped before the pool is given back.
    if (p.encrypted && p.encrypted->plainContent.len)
      SMEM_Wipe(p.encrypted->plainContent.data, p.encrypted->plainContent.len);
    if (SPKCS7_ContentType(info) == SPKCS7_SIGNED_ENVELOPED)
      P11W_FreeSymKey(static_cast<SecPkcs7SignedEnvelopedData*>(info->content)->bulkKey);
  }
  // The record was built with placement new inside its own pool, so the atomic is ended by hand.
  // Freeing the pool also frees info, and nothing may read it afterwards.
  info->refCount.~atomic();
  SPOOL_Free(info->pool);
}

// Steps through signed and digested wrappers to the content inside. More than 16 levels give null,
// which bounds the work on deeply nested messages.
SecDatum* SPKCS7_GetContent(SecPkcs7Info* info) {
  for (int depth = 0; info && depth < 16; depth++) {
    switch (SPKCS7_ContentType(info)) {
      case SPKCS7_DATA: return static_cast<SecDatum*>(info->content);
      case SPKCS7_SIGNED:
      case SPKCS7_DIGESTED: {
        SignedParts p;
        if (!Parts(info, &p)) return nullptr;
        info = p.inner;
        continue;
      }
      case SPKCS7_ENVELOPED:
      case SPKCS7_SIGNED_ENVELOPED:
      case SPKCS7_ENCRYPTED: {
        SignedParts p;
        // Stays empty when the content was not decrypted, or when an output callback received the
        // plaintext.
        return Parts(info, &p) ? &p.encrypted->plainContent : nullptr;
      }
      default: return nullptr;
    }
  }
  return nullptr;
}

SecAlgorithmIdentifier* SPKCS7_GetBulkAlgorithm(SecPkcs7Info* info) {
  SignedParts p;
  if (!SPKCS7_IsEncrypted(info) || !Parts(info, &p)) return nullptr;
  return &p.encrypted->contentEncryptionAlgorithm;
}

SecDatum** SPKCS7_GetRawCertificates(SecPkcs7Info* info) {
  if (SPKCS7_ContentType(info) != SPKCS7_SIGNED || !info->content) return nullptr;
  return static_cast<SecPkcs7SignedData*>(info->content)->rawCerts;
}

int SPKCS7_GetKeyLength(SecPkcs7Info* info) {
  if (SPKCS7_ContentType(info) != SPKCS7_ENVELOPED || !info->content) return 0;
  return static_cast<SecPkcs7EnvelopedData*>(info->content)->encryptedContent.keyBits;
}

int SPKCS7_ContainsCertsOrCrls(SecPkcs7Info* info) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p)) return 0;
  return (Count(*p.rawCerts) > 0 || Count(*p.crls) > 0) ? 1 : 0;
}

// Content of up to and including minLen bytes counts as empty, so 0 asks for no bytes at all. For
// encrypted data the ciphertext is measured, padding included. Other known types count as not
// empty.
int SPKCS7_IsContentEmpty(SecPkcs7Info* info, uint32_t minLen) {
  if (!info) return 1;
  switch (SPKCS7_ContentType(info)) {
    case SPKCS7_DATA: {
      auto* d = static_cast<SecDatum*>(info->content);
      return !d || d->len <= minLen;
    }
    case SPKCS7_ENCRYPTED: {
      auto* ed = static_cast<SecPkcs7EncryptedData*>(info->content);
      return !ed || ed->encryptedContent.encryptedContent.len <= minLen;
    }
    default: return 0;
  }
}

int SPKCS7_IsEncrypted(SecPkcs7Info* info) {
  int t = SPKCS7_ContentType(info);
  return t == SPKCS7_ENVELOPED || t == SPKCS7_SIGNED_ENVELOPED || t == SPKCS7_ENCRYPTED;
}

// The type alone is not enough: signed data that only carries certificates has no signer and gives
// 0.
int SPKCS7_IsSigned(SecPkcs7Info* info) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p)) return 0;
  return Count(*p.signerInfos) > 0;
}

// Compares object identifiers byte by byte, so typeEntry need not be set. With onlyOne a second
// match gives null, which makes Verify refuse a signer with two message digests instead of picking
// one.
SecPkcs7Attribute* SPKCS7_FindAttribute(SecPkcs7Attribute** attrs, int tag, int onlyOne) {
  const SecOidRow* row = SOID_RowByTag(tag);
  if (!row || !attrs) return nullptr;
  SecPkcs7Attribute* found = nullptr;
  for (int i = 0; attrs[i]; i++) {
    const SecDatum& t = attrs[i]->type;
    if (t.len != row->oid.len || std::memcmp(t.data, row->oid.data, t.len) != 0) continue;
    if (!found) {
      found = attrs[i];
      if (!onlyOne) return found;
    } else {
      return nullptr;
    }
  }
  return found;
}

// Gives a value only when there is exactly one and it is not empty. Null is accepted, so the
// result of SPKCS7_FindAttribute can be passed straight in.
SecDatum* SPKCS7_AttributeValue(SecPkcs7Attribute* attr) {
  if (!attr || !attr->values || !attr->values[0] || attr->values[1] || !attr->values[0]->len) return nullptr;
  return attr->values[0];
}

// ======================= decoder =======================

struct SecPkcs7Decoder {
  // Becomes null once the stream has been finished or discarded; later calls test this before
  // using it.
  SecStreamDecoder* der = nullptr;
  SecPkcs7Info* info = nullptr;
  SecPkcs7Output out = nullptr;
  void* outArg = nullptr;
  SecPasswordFn pwfn = nullptr;
  void* pwArg = nullptr;
  // The number of live entries at the front of digestCx and digestObj. Destroying the contexts
  // sets it back to 0, so cleanup may run again.
  int digestCount = 0;
  void* digestCx[8] = {};
  const SecHashObject* digestObj[8] = {};
  // Set from the start of encrypted content to its end. While it is set, Filter treats the bytes
  // as ciphertext.
  SecBulkCipher* bulk = nullptr;
  SecPkcs7EncryptedContent* decrypting = nullptr;
  // Set when content bytes arrive. A message with a detached signature leaves it false, and then
  // no digests are stored.
  bool contentSeen = false;
  ArenaPool* scratch = nullptr;
  int32_t error = 0;
  SecPkcs7KeyFn keyFn = nullptr;
  void* keyArg = nullptr;
  SecPkcs7AllowedFn allowed = nullptr;

  // Stays -1 until the type is known; an unknown type becomes 0 and ends the notifications.
  int type = -1;       // of the message, once its content type ended
  int innerType = -1;  // of the embedded content of signed data
  bool notifying = true;
  // References the notifications stored in the decoded record: a failing
  // DER decoder rewinds the message's pool, and with it those fields.
  SecCertificate* recipientCert = nullptr;
  SecSymKey* keptBulkKey = nullptr;
};

namespace {
void Fail(SecPkcs7Decoder* d, int32_t code) {
  // The first error wins, so failures that follow from it do not hide the cause. A code of 0 is
  // stored as -1, because error also serves as the flag that decoding failed.
  if (!d->error) d->error = code ? code : -1;
}

void StopNotify(SecPkcs7Decoder* d) {
  SDER_StreamClearNotify(d->der);
  d->notifying = false;
}

// Plaintext content: digests, then the caller.
void Content(SecPkcs7Decoder* d, const uint8_t* data, uint32_t len) {
  if (!len) return;
  // Every digest sees the plaintext before it is handed out, so one pass over the content serves
  // several algorithms.
  for (int i = 0; i < d->digestCount; i++) d->digestObj[i]->update(d->digestCx[i], data, len);
  if (d->out) {
    d->out(d->outArg, data, len);
  } else if (d->decrypting) {
    // Kept here only for decrypted content. Plaintext that was not encrypted is left to the DER
    // decoder, which InstallFilter tells whether a callback takes the bytes.
    SecDatum& pc = d->decrypting->plainContent;
    auto* grown = static_cast<uint8_t*>(SPOOL_Grow(d->info->pool, pc.data, pc.len, pc.len + len));
    if (!grown) return Fail(d, SECERR_NO_MEMORY);
    std::memcpy(grown + pc.len, data, len);
    pc.data = grown;
    pc.len += len;
  }
}

void Decrypt(SecPkcs7Decoder* d, const uint8_t* data, uint32_t len, int final) {
  uint32_t room = SBULK_DecryptLength(d->bulk, len, final);
  // No plaintext comes out of this piece, for example with the first 8 bytes of an 8-byte block
  // cipher. The call is still needed, because it stores the bytes for the next one.
  if (room == 0 && !final) {
    uint32_t n = 0;
    if (SBULK_Decrypt(d->bulk, nullptr, &n, 0, data, len, 0) != 0) Fail(d, SERR_Get());
    return;
  }
  // Asks for at least one byte, so that a null result means the allocation failed.
  auto* buf = static_cast<uint8_t*>(SMEM_Alloc(room ? room : 1));
  if (!buf) return Fail(d, SECERR_NO_MEMORY);
  uint32_t n = 0;
  if (SBULK_Decrypt(d->bulk, buf, &n, room, data, len, final) != 0) Fail(d, SERR_Get());
  else Content(d, buf, n);
  SMEM_Wipe(buf, room);
  SMEM_Free(buf);
}

void Filter(void* arg, const uint8_t* data, uint32_t len, int, int part) {
  auto* d = static_cast<SecPkcs7Decoder*>(arg);
  // After an error the remaining content is dropped, so it reaches neither the digests nor the
  // caller.
  if (part != 2 || d->error) return;
  d->contentSeen = true;
  if (d->bulk) Decrypt(d, data, len, 0);
  else Content(d, data, len);
}

void InstallFilter(SecPkcs7Decoder* d) { SDER_StreamSetFilter(d->der, Filter, d, d->out ? 1 : 0); }

void StartDigests(SecPkcs7Decoder* d, SecAlgorithmIdentifier** algs) {
  d->digestCount = 0;
  for (int i = 0; algs && algs[i] && d->digestCount < 8; i++) {
    int type = HashTypeOfTag(SOID_AlgorithmTag(algs[i]));
    // Skipped entries take no slot. For a list of an unknown algorithm, MD5 and SHA-1, slot 0 is
    // MD5 and slot 1 is SHA-1; Verify counts in the same way.
    if (!type) continue;
    const SecHashObject* obj = &SecHashObjectTable[type];
    void* cx = obj->create();
    if (!cx) return Fail(d, SECERR_NO_MEMORY);
    obj->begin(cx);
    d->digestObj[d->digestCount] = obj;
    d->digestCx[d->digestCount++] = cx;
  }
}

void FinishDigests(SecPkcs7Decoder* d, SecDatum*** store) {
  SecDatum** list = nullptr;
  // Without content, or after an error, the record's digest list is left as it was. The contexts
  // are still destroyed below.
  if (d->contentSeen && d->digestCount && !d->error) {
    list = static_cast<SecDatum**>(SPOOL_ZAlloc(d->info->pool, (d->digestCount + 1) * sizeof(SecDatum*)));
    for (int i = 0; list && i < d->digestCount; i++) {
      const SecHashObject* obj = d->digestObj[i];
      list[i] = static_cast<SecDatum*>(SPOOL_ZAlloc(d->info->pool, sizeof(SecDatum)));
      if (!list[i] || !SDATUM_Alloc(d->info->pool, list[i], obj->length)) {
        // One failed allocation drops the whole list, since a list with gaps would no longer match
        // the algorithms.
        list = nullptr;
        break;
      }
      obj->end(d->digestCx[i], list[i]->data, &list[i]->len, obj->length);
    }
    if (!list) Fail(d, SECERR_NO_MEMORY);
  }
  for (int i = 0; i < d->digestCount; i++) d->digestObj[i]->destroy(d->digestCx[i], 1);
  d->digestCount = 0;
  if (list) *store = list;
}

// Takes over the caller's reference to cert and stores it in the recipient. The decoder's
// recipientCert is a second pointer to the same reference, not a counted one. The private key is
// handed on for the caller to free.
SecPrivateKey* TakeRecipient(SecPkcs7Decoder* d, SecPkcs7RecipientInfo* ri, SecCertificate* cert, SecPrivateKey* key,
                             SecPkcs7RecipientInfo** which) {
  if (ri->cert) SCERT_Release(ri->cert);
  if (d->recipientCert == ri->cert) d->recipientCert = nullptr;
  ri->cert = cert;
  if (!d->recipientCert) d->recipientCert = cert;
  *which = ri;
  return key;
}

// The recipient whose certificate and private key are here: in the
// certificate database, else on a token.
SecPrivateKey* FindRecipient(SecPkcs7Decoder* d, SecPkcs7RecipientInfo** ris, SecPkcs7RecipientInfo** which) {
  SecCertDB* db = SCERTDB_GetDefault();
  // A certificate without its private key is of no use here, so it is released and the next
  // recipient is tried. With no default database the loop is skipped and the tokens are searched.
  for (int i = 0; db && ris && ris[i]; i++) {
    if (!ris[i]->issuerAndSerial) continue;
    SecCertificate* cert = SCERTDB_LookupByIssuerSerial(db, ris[i]->issuerAndSerial);
    if (!cert) continue;
    SecPrivateKey* key = P11W_FindPrivateKeyOfCert(cert, d->pwArg);
    if (!key) {
      SCERT_Release(cert);
      continue;
    }
    return TakeRecipient(d, ris[i], cert, key, which);
  }
  // A certificate kept only on a token, beside its key.
  std::vector<SecIssuerSerialItems> items;
  // Runs in step with items. Recipients without an issuer are left out of both, so a match index
  // belongs to this list: if ris[0] was skipped, index 0 stands for ris[1].
  std::vector<SecPkcs7RecipientInfo*> named;
  for (int i = 0; ris && ris[i]; i++) {
    if (!ris[i]->issuerAndSerial) continue;
    items.push_back({ris[i]->issuerAndSerial->derIssuer, ris[i]->issuerAndSerial->serialNumber});
    named.push_back(ris[i]);
  }
  std::vector<const SecIssuerSerialItems*> list;
  // The pointers are taken in a second pass, after items has its full size. Taken earlier, they
  // would dangle when the vector grew and moved its elements.
  for (const SecIssuerSerialItems& item : items) list.push_back(&item);
  list.push_back(nullptr);
  int matched = -1;
  SecPrivateKey* key = nullptr;
  SecCertificate* cert =
      items.empty() ? nullptr : P11W_FindRecipientCertAndKey(nullptr, list.data(), &matched, &key, d->pwArg);
  if (!cert) return nullptr;
  return TakeRecipient(d, named[size_t(matched)], cert, key, which);
}

void SetUpRecipientDecryption(SecPkcs7Decoder* d, SecPkcs7RecipientInfo** ris, SecPkcs7EncryptedContent* ec,
                              SecSymKey** keep) {
  SecPkcs7RecipientInfo* ri = nullptr;
  SecPrivateKey* priv = FindRecipient(d, ris, &ri);
  // Not finding a recipient is an error here, unlike a missing key in SetUpKeyDecryption.
  if (!priv) return Fail(d, SERR_Set(SECERR_NOT_A_RECIPIENT));
  int certAlg = SOID_AlgorithmTag(&ri->cert->spki.algorithm);
  int keyAlg = SOID_AlgorithmTag(&ri->keyEncryptionAlgorithm);
  SecSymKey* bulk = nullptr;
  // The key algorithm named for the recipient must be that of its certificate. KEA is let past
  // this test so that it ends in the unsupported-algorithm error below.
  if (certAlg != keyAlg && keyAlg != SPKCS7_SMIME_KEA) {
    Fail(d, SERR_Set(SECERR_PKCS7_KEYALG_MISMATCH));
  } else if (keyAlg == SOID_PKCS1_RSA_ENCRYPTION) {
    CK_MECHANISM_TYPE mech = P11W_MechanismOfTag(SOID_AlgorithmTag(&ec->contentEncryptionAlgorithm));
    bulk = P11W_PrivUnwrapSymKey(priv, &ri->encryptedKey, mech, CKA_DECRYPT, 0);
    if (!bulk) Fail(d, SERR_Get() ? SERR_Get() : SERR_Set(SECERR_BAD_DATA));
  } else {
    // KEA needs a Skipjack token, which nothing here provides.
    Fail(d, SERR_Set(SECERR_UNSUPPORTED_KEYALG));
  }
  P11W_FreePrivateKey(priv);
  if (!bulk) return;
  // Recorded before the policy check, so the strength is set in the record even when decryption is
  // then refused.
  ec->keyBits = P11W_SymKeyStrength(bulk, &ec->contentEncryptionAlgorithm);
  // Having no policy callback counts as a refusal, so a caller that wants decryption has to supply
  // one.
  if (!d->allowed || !d->allowed(&ec->contentEncryptionAlgorithm, bulk)) {
    Fail(d, SERR_Set(SECERR_DECRYPTION_DISALLOWED));
  } else {
    // Adds one reference, which the record owns and SPKCS7_Release drops. keptBulkKey points to
    // that same reference and is used to drop it if the record is rewound.
    if (keep) *keep = d->keptBulkKey = P11W_AddRefSymKey(bulk);
    d->bulk = SBULK_NewDecrypt(bulk, &ec->contentEncryptionAlgorithm);
    if (!d->bulk) Fail(d, SERR_Get());
  }
  P11W_FreeSymKey(bulk);
  // The filter goes in only when a cipher exists; otherwise Filter would pass the ciphertext on as
  // plaintext.
  if (d->bulk) {
    d->decrypting = ec;
    InstallFilter(d);
  }
}

void SetUpKeyDecryption(SecPkcs7Decoder* d, SecPkcs7EncryptedContent* ec) {
  // With no key function, or no key from it, decoding goes on and the content simply stays
  // encrypted. This is not an error.
  if (!d->keyFn) return;
  void* key = d->keyFn(d->keyArg, &ec->contentEncryptionAlgorithm);
  if (!key) return;
  bool pbe = SPBE_IsPbeAlgorithm(&ec->contentEncryptionAlgorithm);
  // The policy callback gets the symmetric key in both cases. The reference to a plain key is
  // released below, while a password key reference stays with whoever supplied it.
  SecSymKey* sym = pbe ? static_cast<SecPbeKeyRef*>(key)->key : static_cast<SecSymKey*>(key);
  ec->keyBits = 0;
  if (!d->allowed || !d->allowed(&ec->contentEncryptionAlgorithm, sym)) {
    Fail(d, SERR_Set(SECERR_DECRYPTION_DISALLOWED));
  } else {
    d->bulk = SBULK_NewDecrypt(key, &ec->contentEncryptionAlgorithm);
    if (!d->bulk) Fail(d, SERR_Get());
  }
  if (!pbe) P11W_FreeSymKey(sym);
  if (d->bulk) {
    d->decrypting = ec;
    InstallFilter(d);
  }
}

void FinishDecryption(SecPkcs7Decoder* d) {
  // SPKCS7_DecoderFinish calls this again after the stream is gone, so der may be null here.
  if (d->der) SDER_StreamClearFilter(d->der);
  if (!d->bulk) return;
  // The final step releases the unit that was held back and checks its padding. It is skipped
  // after an error.
  if (!d->error) Decrypt(d, nullptr, 0, 1);
  SBULK_Destroy(d->bulk);
  d->bulk = nullptr;
}

void Notify(void* arg, int before, void* field, int) {
  auto* d = static_cast<SecPkcs7Decoder*>(arg);
  SecPkcs7Info* info = d->info;
  // An error from the filter or an earlier notification surfaces here and ends the notifications.
  if (d->error) return StopNotify(d);
  if (d->type < 0) {
    // Fields are recognised by their address in the record. Nothing else can be handled until the
    // outer type has been read in full.
    if (!before && field == &info->contentType) d->type = SPKCS7_ContentType(info);
    return;
  }
  switch (d->type) {
    case SPKCS7_DATA:
      if (field != &info->content) return;
      if (before) return InstallFilter(d);
      SDER_StreamClearFilter(d->der);
      return StopNotify(d);
    case SPKCS7_SIGNED: {
      auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
      // The content record is allocated during decoding, so the pointer is null until then.
      if (!sd) return;
      if (!before && field == &sd->contentInfo.contentType) {
        d->innerType = SPKCS7_ContentType(&sd->contentInfo);
        // Only plain data inside signed data is filtered and digested. For another inner type the
        // notifications stop and no digests are stored.
        if (d->innerType != SPKCS7_DATA) StopNotify(d);
      } else if (field == &sd->contentInfo.content) {
        if (before) {
          StartDigests(d, sd->digestAlgorithms);
          InstallFilter(d);
        } else {
          SDER_StreamClearFilter(d->der);
          FinishDigests(d, &sd->digests);
          StopNotify(d);
        }
      }
      return;
    }
    case SPKCS7_ENVELOPED: {
      auto* ed = static_cast<SecPkcs7EnvelopedData*>(info->content);
      if (!ed) return;
      SecPkcs7EncryptedContent* ec = &ed->encryptedContent;
      if (!before && field == &ec->contentType) ec->contentTypeEntry = SOID_FindByItem(&ec->contentType);
      if (field != &ec->encryptedContent) return;
      if (before) return SetUpRecipientDecryption(d, ed->recipientInfos, ec, nullptr);
      FinishDecryption(d);
      return StopNotify(d);
    }
    case SPKCS7_SIGNED_ENVELOPED: {
      auto* se = static_cast<SecPkcs7SignedEnvelopedData*>(info->content);
      if (!se) return;
      SecPkcs7EncryptedContent* ec = &se->encryptedContent;
      if (!before && field == &ec->contentType) ec->contentTypeEntry = SOID_FindByItem(&ec->contentType);
      if (field != &ec->encryptedContent) return;
      if (before) {
        SetUpRecipientDecryption(d, se->recipientInfos, ec, &se->bulkKey);
        // Started only when decryption was set up. Filter decrypts first, so the digests cover the
        // plaintext.
        if (!d->error) StartDigests(d, se->digestAlgorithms);
        return;
      }
      // This must come before the digests are finished: the final cipher step yields the last
      // plaintext bytes, and they still have to be digested.
      FinishDecryption(d);
      FinishDigests(d, &se->digests);
      return StopNotify(d);
    }
    case SPKCS7_DIGESTED: {
      auto* dd = static_cast<SecPkcs7DigestedData*>(info->content);
      if (!dd || field != &dd->contentInfo.content) return;
      if (before) return InstallFilter(d);
      SDER_StreamClearFilter(d->der);
      return StopNotify(d);
    }
    case SPKCS7_ENCRYPTED: {
      auto* ed = static_cast<SecPkcs7EncryptedData*>(info->content);
      if (!ed || field != &ed->encryptedContent.encryptedContent) return;
      if (before) return SetUpKeyDecryption(d, &ed->encryptedContent);
      FinishDecryption(d);
      return StopNotify(d);
    }
    default: return StopNotify(d);
  }
}

// Known attribute values as contents, for every signer.
void NormalizeSigners(SecPkcs7Info* info) {
  SignedParts p;
  // Types without signers stop here: either Parts fails or signerInfos is null.
  if (!Parts(info, &p) || !p.signerInfos) return;
  for (int i = 0; (*p.signerInfos) && (*p.signerInfos)[i]; i++) {
    NormalizeAttributes((*p.signerInfos)[i]->authAttributes);
    NormalizeAttributes((*p.signerInfos)[i]->unauthAttributes);
  }
}

// The DER decoder failed or ended short, and so rewound the message's pool
// to where the record began: what it decoded is gone, and of it only the
// references the notifications took are left to drop.
void ForgetDecoded(SecPkcs7Decoder* d) {
  if (d->recipientCert) SCERT_Release(d->recipientCert);
  if (d->keptBulkKey) P11W_FreeSymKey(d->keptBulkKey);
  d->recipientCert = nullptr;
  d->keptBulkKey = nullptr;
  // It points into the part of the pool that was rewound.
  d->decrypting = nullptr;
  if (!d->info) return;
  d->info->typeEntry = nullptr;
  d->info->contentType = {};
  // With no content, Parts fails for this record, so a later SPKCS7_Release frees just the pool
  // and follows no stale pointers.
  d->info->content = nullptr;
}

void Discard(SecPkcs7Decoder* d) {
  SBULK_Destroy(d->bulk);
  d->bulk = nullptr;
  if (d->der) {
    // The state has to be read before the stream is finished. A complete message is still valid,
    // and SPKCS7_Release drops its references; an incomplete one is rewound and must be forgotten
    // first.
    bool whole = SDER_StreamStatus(d->der) == SSTR_DONE;
    SDER_StreamFinish(d->der);
    if (!whole) ForgetDecoded(d);
  }
  d->der = nullptr;
  for (int i = 0; i < d->digestCount; i++) d->digestObj[i]->destroy(d->digestCx[i], 1);
  d->digestCount = 0;
  SPKCS7_Release(d->info);
  d->info = nullptr;
}
}  // namespace

// The record lives in the pool it owns, so one SPOOL_Free removes both. The caller receives the
// first reference.
SecPkcs7Info* p7::NewInfoInPool(SecPasswordFn pwfn, void* pwArg, int created) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_MEDIUM);
  if (!pool) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  void* mem = SPOOL_ZAlloc(pool, sizeof(SecPkcs7Info));
  if (!mem) {
    SPOOL_Free(pool);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  auto* info = new (mem) SecPkcs7Info{};
  info->pool = pool;
  info->created = created;
  info->refCount.store(1);
  info->passwordFn = pwfn;
  info->passwordArg = pwArg;
  return info;
}

// Returns a decoder that owns a new message record until SPKCS7_DecoderFinish hands it over.
// Without an output callback the content is kept in the message; without allowed, decryption is
// refused.
SecPkcs7Decoder* SPKCS7_DecoderStart(SecPkcs7Output out, void* outArg, SecPasswordFn pwfn, void* pwArg,
                                     SecPkcs7KeyFn keyFn, void* keyArg, SecPkcs7AllowedFn allowed) {
  SecPkcs7Info* info = NewInfoInPool(pwfn, pwArg, 0);
  if (!info) return nullptr;
  auto* d = new (std::nothrow) SecPkcs7Decoder;
  if (!d) {
    SPKCS7_Release(info);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  d->info = info;
  d->out = out;
  d->outArg = outArg;
  d->pwfn = pwfn;
  d->pwArg = pwArg;
  d->keyFn = keyFn;
  d->keyArg = keyArg;
  d->allowed = allowed;
  d->scratch = SPOOL_New(SPOOL_CHUNK_MEDIUM);
  d->der = d->scratch ? SDER_StreamStart(info->pool, info, kContentInfo) : nullptr;
  if (!d->der) {
    if (d->scratch) SPOOL_Free(d->scratch);
    SPKCS7_Release(info);
    delete d;
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  SDER_StreamSetNotify(d->der, Notify, d);
  return d;
}

// The first failure tears the message down but leaves the decoder in place. Further calls do no
// decoding and report the same error, and SPKCS7_DecoderFinish is still needed.
int SPKCS7_DecoderUpdate(SecPkcs7Decoder* d, const uint8_t* data, uint32_t len) {
  if (!d) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (d->der && !d->error) {
    // Clears an older code, so that one from before this call is not taken for the cause of a
    // failure here.
    SERR_Set(0);
    if (SDER_StreamUpdate(d->der, data, len) != 0) {
      Fail(d, SERR_Get());
      ForgetDecoded(d);
    }
  }
  if (d->error) {
    if (d->der) Discard(d);
    SERR_Set(d->error);
    return -1;
  }
  return 0;
}

SecPkcs7Info* SPKCS7_DecoderFinish(SecPkcs7Decoder* d) {
  if (!d) return nullptr;
  SecPkcs7Info* info = nullptr;
  if (d->der && !d->error) {
    int rc = SDER_StreamFinish(d->der);
    d->der = nullptr;
    // Done here because der is already null, and Discard forgets the record only while it still
    // has a stream.
    if (rc != 0) ForgetDecoded(d);
    // The stream can end well while a notification or the final cipher step has failed; the record
    // is then whole and Discard releases it.
    if (rc != 0 || d->error) {
      Fail(d, SERR_Get());
      Discard(d);
    } else {
      info = d->info;
      d->info = nullptr;
      // The record now owns these references, so the decoder's pointers to them are cleared and
      // not released.
      d->recipientCert = nullptr;
      d->keptBulkKey = nullptr;
      NormalizeSigners(info);
    }
  } else {
    Discard(d);
  }
  if (!info) SERR_Set(d->error ? d->error : SECERR_BAD_DER);
  FinishDecryption(d);
  for (int i = 0; i < d->digestCount; i++) d->digestObj[i]->destroy(d->digestCx[i], 1);
  if (d->scratch) SPOOL_Free(d->scratch);
  delete d;
  return info;
}

SecPkcs7Info* SPKCS7_DecodeItem(const SecDatum* der, SecPkcs7Output out, void* outArg, SecPasswordFn pwfn, void* pwArg,
                                SecPkcs7KeyFn keyFn, void* keyArg, SecPkcs7AllowedFn allowed) {
  SecPkcs7Decoder* d = SPKCS7_DecoderStart(out, outArg, pwfn, pwArg, keyFn, keyArg, allowed);
  if (!d) return nullptr;
  // The result can be ignored: the decoder remembers the error, and SPKCS7_DecoderFinish returns
  // null and sets it again.
  SPKCS7_DecoderUpdate(d, der ? der->data : nullptr, der ? der->len : 0);
  return SPKCS7_DecoderFinish(d);
}

// ======================= verification =======================

namespace {
// Puts the saved error code back at the end of the scope, so side work does not change what the
// caller sees.
struct Restore {
  int32_t code;
  ~Restore() { SERR_Set(code); }
};

// The signature algorithm of a signer: the bare key algorithm, or (as
// the JDK's signer and others write it) one that names the signer's
// digest algorithm with it.
bool SignatureAlgorithmFits(int encAlg, int signerHash) {
  switch (encAlg) {
    case SOID_PKCS1_RSA_ENCRYPTION:
    case SOID_ANSIX9_DSA_SIGNATURE: return true;
    case SOID_PKCS1_MD2_WITH_RSA: return signerHash == SOID_MD2;
    case SOID_PKCS1_MD5_WITH_RSA: return signerHash == SOID_MD5;
    case SOID_PKCS1_SHA1_WITH_RSA:
    case SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1: return signerHash == SOID_SHA1;
    default: return false;
  }
}

// Returns 1 only when the certificate, the digest and the signature all pass, and it takes
// messages with exactly one signer. The loop runs once; break leads to the shared cleanup at the
// end. A null detached means the digests made while decoding are used.
int Verify(SecPkcs7Info* info, int usage, const SecDatum* detached, int digestType, int keepCerts) {
  SignedParts p;
  if (!SPKCS7_IsSigned(info) || !Parts(info, &p) || Count(*p.signerInfos) != 1)
    return SERR_Set(SECERR_PKCS7_BAD_SIGNATURE), 0;
  int type = SPKCS7_ContentType(info);
  SecPkcs7SignerInfo* si = (*p.signerInfos)[0];
  SecCertDB local = {};
  SecCertDB* db = SCERTDB_GetDefault();
  bool own = false;
  if (!db) {
    // Without a default database, one in memory holds the message's certificates for this check.
    if (SCERTDB_OpenMemoryOnly(&local) != 0) return 0;
    db = &local;
    own = true;
  }
  int good = 0;
  SecCertificate** certs = nullptr;
  int count = Count(*p.rawCerts);
  SecPublicKey* pub = nullptr;
  SecDatum* signingTime = nullptr;
  SecCertificate* cert = nullptr;
  do {
    // A failed import ends the check only when the message carries no certificates. Otherwise the
    // lookup below decides, as the signer may already be in the database.
    if (SCERTDB_ImportCerts(db, usage, count, *p.rawCerts, &certs, keepCerts, 0, nullptr) != 0 && !count) break;
    cert = si->issuerAndSerial ? SCERTDB_LookupByIssuerSerial(db, si->issuerAndSerial) : nullptr;
    if (!cert) {
      if (!SERR_Get()) SERR_Set(SECERR_UNKNOWN_ISSUER);
      break;
    }
    if (si->cert) SCERT_Release(si->cert);
    // The signer's record takes over the reference from the lookup, which is why cert is not
    // released at the end.
    si->cert = cert;
    int64_t when = SCERT_Now();
    signingTime = type == SPKCS7_SIGNED ? SPKCS7_SigningTime(info) : nullptr;
    int64_t t;
    // The certificate is checked for the signing time if the message gives a readable one, else
    // for now. An expired certificate can thus still match a signature made while it was valid.
    if (signingTime && SDER_DecodeUTCTime(&t, signingTime) == 0) when = t;
    if (SCERT_Verify(db, cert, 1, usage, when, info->passwordArg, nullptr) != 0) break;
    pub = SKEY_PublicKeyOfCert(cert);
    const SecDatum* digest = nullptr;
    int signerHash = SOID_AlgorithmTag(&si->digestAlgorithm);
    if (!pub) break;
    if (detached) {
      // Maps digest types 1, 2 and 3 to MD2, MD5 and SHA-1. The caller's digest has to be of the
      // algorithm the signer names.
      static const int kTagOfType[] = {0, SOID_MD2, SOID_MD5, SOID_SHA1};
      if (digestType < 1 || digestType > 3 || kTagOfType[digestType] != signerHash) {
        SERR_Set(SECERR_PKCS7_BAD_SIGNATURE);
        break;
      }
      digest = detached;
    } else {
      SecDatum** digests = *p.digests;
      SecAlgorithmIdentifier** algs = *p.digestAlgorithms;
      // Digests were made only for the supported algorithms, in list order.
      int at = 0;
      for (int i = 0; algs && algs[i] && digests; i++) {
        int tag = SOID_AlgorithmTag(algs[i]);
        if (!HashTypeOfTag(tag)) continue;
        if (at >= Count(digests)) break;
        if (tag == signerHash) {
          digest = digests[at];
          break;
        }
        // For an unknown algorithm, MD5 and SHA-1 with a SHA-1 signer, the first entry is skipped,
        // MD5 moves at to 1, and digests[1] is taken.
        at++;
      }
      if (!digest) {
        SERR_Set(SECERR_PKCS7_BAD_SIGNATURE);
        break;
      }
    }
    int encAlg = SOID_AlgorithmTag(&si->digestEncryptionAlgorithm);
    if (!SignatureAlgorithmFits(encAlg, signerHash)) {
      SERR_Set(SECERR_PKCS7_BAD_SIGNATURE);
      break;
    }
    int rc;
    // With attributes present, the signature covers them and not the content. The message digest
    // attribute is what binds the content, so it must equal the digest, and the content type
    // attribute must equal the inner type.
    if (si->authAttributes) {
      SecDatum* ct = SPKCS7_AttributeValue(SPKCS7_FindAttribute(si->authAttributes, SPKCS9_CONTENT_TYPE, 1));
      SecDatum* md = SPKCS7_AttributeValue(SPKCS7_FindAttribute(si->authAttributes, SPKCS9_MESSAGE_DIGEST, 1));
      if (type == SPKCS7_SIGNED_ENVELOPED || !ct || !md || !p.inner || SDATUM_Compare(ct, &p.inner->contentType) != 0 ||
          SDATUM_Compare(md, digest) != 0) {
        SERR_Set(SECERR_PKCS7_BAD_SIGNATURE);
        break;
      }
      Bytes encoded;
      // The signature is made over the attributes as a SET, so they are encoded again with tag
      // 0x31 and not with the tag they had in the message.
      PutAttributes(&encoded, 0x31, si->authAttributes);
      rc = SVFY_VerifyData(encoded.data(), uint32_t(encoded.size()), pub, &si->encryptedDigest, encAlg,
                           info->passwordArg);
    } else if (type == SPKCS7_SIGNED_ENVELOPED) {
      auto* se = static_cast<SecPkcs7SignedEnvelopedData*>(info->content);
      rc = -1;
      // For this type the signature is itself encrypted with the content key, so the key kept by
      // decoding is needed. A new cipher object starts again from the algorithm's parameters.
      // Without a key rc stays -1.
      SecBulkCipher* b =
          se->bulkKey ? SBULK_NewDecrypt(se->bulkKey, &p.encrypted->contentEncryptionAlgorithm) : nullptr;
      if (b) {
        // One extra byte keeps the vector from being empty, so data() points to real storage.
        Bytes plain(SBULK_DecryptLength(b, si->encryptedDigest.len, 1) + 1);
        uint32_t n = 0;
        if (SBULK_Decrypt(b, plain.data(), &n, uint32_t(plain.size()), si->encryptedDigest.data,
                          si->encryptedDigest.len, 1) == 0) {
          SecDatum sig = {0, plain.data(), n};
          rc = SVFY_VerifyDigest(digest, pub, &sig, encAlg, info->passwordArg);
        }
        SBULK_Destroy(b);
      }
    } else {
      rc = SVFY_VerifyDigest(digest, pub, &si->encryptedDigest, encAlg, info->passwordArg);
    }
    if (rc != 0) {
      // A plain bad-signature code becomes the PKCS #7 one, and so does a missing code. Other
      // errors keep their own.
      if (SERR_Get() == SECERR_BAD_SIGNATURE || !SERR_Get()) SERR_Set(SECERR_PKCS7_BAD_SIGNATURE);
      break;
    }
    good = 1;
  } while (false);
  // Only a signature that checked out tells what the sender can read.
  if (good && cert && cert->emailAddress &&
      (usage == SCERT_USAGE_EMAIL_SIGNER || usage == SCERT_USAGE_EMAIL_RECIPIENT)) {
    // Saving the profile may set an error of its own; a good result should not leave that behind.
    Restore keep{SERR_Get()};
    SecDatum* caps = SPKCS7_AttributeValue(SPKCS7_FindAttribute(si->authAttributes, SPKCS9_SMIME_CAPABILITIES, 1));
    SCERT_SaveSmimeProfile(cert, caps, signingTime);
  }
  if (certs) SCERT_FreeArray(certs, count);
  if (pub) SKEY_FreePublicKey(pub);
  // The signer's record stays with the message; a database made for this
  // check alone goes now, so the record must no longer point into it.
  if (own && si->cert) {
    SCERTDB_RemoveTemp(si->cert);
    si->cert->db = nullptr;
  }
  if (own) SCERTDB_Close(&local);
  return good;
}
}  // namespace

int SPKCS7_VerifySignature(SecPkcs7Info* info, int usage, int keepCerts) {
  return Verify(info, usage, nullptr, 0, keepCerts);
}

int SPKCS7_VerifyDetachedSignature(SecPkcs7Info* info, int usage, const SecDatum* digest, int digestType,
                                   int keepCerts) {
  // Null is refused here because Verify would take it as a request to use the digests from
  // decoding.
  if (!digest) return SERR_Set(SECERR_PKCS7_BAD_SIGNATURE), 0;
  return Verify(info, usage, digest, digestType, keepCerts);
}

namespace {
SecCertificate* SignerCert(SecPkcs7Info* info) {
  int t = SPKCS7_ContentType(info);
  SignedParts p;
  if ((t != SPKCS7_SIGNED && t != SPKCS7_SIGNED_ENVELOPED) || !Parts(info, &p) || !Count(*p.signerInfos))
    return nullptr;
  SecPkcs7SignerInfo* si = (*p.signerInfos)[0];
  if (!si->cert) {
    Restore keep{SERR_Get()};
    // Run for its side effect of finding the certificate. Verify stores it before the chain and
    // signature checks, so a certificate here does not mean that the signature is good. The error
    // code is restored.
    Verify(info, SCERT_USAGE_EMAIL_SIGNER, nullptr, 0, 0);
  }
  return si->cert;
}
}  // namespace

char* SPKCS7_SignerCommonName(SecPkcs7Info* info) {
  SecCertificate* cert = SignerCert(info);
  return cert ? SNAME_GetCommonName(&cert->subject) : nullptr;
}

char* SPKCS7_SignerEmailAddress(SecPkcs7Info* info) {
  SecCertificate* cert = SignerCert(info);
  if (!cert || !cert->emailAddress) return nullptr;
  // The length counts the terminating zero. The caller owns the copy, while the certificate stays
  // with the message.
  size_t n = std::strlen(cert->emailAddress) + 1;
  char* copy = static_cast<char*>(SMEM_Alloc(n));
  if (copy) std::memcpy(copy, cert->emailAddress, n);
  return copy;
}

SecDatum* SPKCS7_SigningTime(SecPkcs7Info* info) {
  if (SPKCS7_ContentType(info) != SPKCS7_SIGNED || !info->content) return nullptr;
  auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
  if (Count(sd->signerInfos) != 1) return nullptr;
  SecPkcs7Attribute* a = SPKCS7_FindAttribute(sd->signerInfos[0]->authAttributes, SPKCS9_SIGNING_TIME, 1);
  // A value still encoded is not a bare UTCTime, so it is not offered. The result points into the
  // message and lasts as long as the message does.
  if (!a || a->encoded) return nullptr;
  return SPKCS7_AttributeValue(a);
}
