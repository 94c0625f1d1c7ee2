// Fuzz target for the DER decoders: the direct codec over a certificate-
// shaped template (and re-encoding what it accepts), the streaming decoder
// fed in pieces, and the header parser. Nothing may crash, hang or read
// outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secoid.h"

namespace {

// Decodes one input three ways: as a bare item header, as a certificate through the direct
// templates, and as a looser shape through the streaming decoder. The structs hold the results,
// and the template arrays map DER elements to their fields by offset, with kCert pulling in kTbs,
// which in turn pulls in kValidity, kSpki and kExtension. A certificate that decodes is encoded
// again from the same template, so struct and template must change together. All decoding and
// encoding shares one arena pool, released at the end.
struct Validity {
  SecDatum notBefore, notAfter;
};
struct Extension {
  SecDatum id, critical, value;
};
struct Spki {
  SecAlgorithmIdentifier alg;
  SecDatum key;
};
struct Tbs {
  // Filled by the SDER_WHOLE entry in kCert; kTbs has no entry for it.
  SecDatum whole;
  SecDatum version, serial;
  SecAlgorithmIdentifier sigAlg;
  SecDatum issuer;
  Validity validity;
  SecDatum subject;
  Spki spki;
  SecDatum issuerId, subjectId;
  Extension** extensions;
};
struct Cert {
  Tbs tbs;
  SecAlgorithmIdentifier alg;
  SecDatum signature;
};

// The first entry gives the container type and struct size, the following ones a field offset
// each, and a zero entry ends the list. Entries follow the order of the elements in the SEQUENCE.
const SecDirectTemplate kValidity[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Validity)},
    {SDER_UTC_TIME, offsetof(Validity, notBefore), nullptr, 0},
    {SDER_UTC_TIME, offsetof(Validity, notAfter), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecDirectTemplate kExtension[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Extension)},
    {SDER_OBJECT_ID, offsetof(Extension, id), nullptr, 0},
    {SDER_OPTIONAL | SDER_BOOLEAN, offsetof(Extension, critical), nullptr, 0},
    {SDER_OCTET_STRING, offsetof(Extension, value), nullptr, 0},
    {0, 0, nullptr, 0},
};
// SDER_INLINE stores the nested struct in place at the given offset, using the template named in
// the third column.
const SecDirectTemplate kSpki[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Spki)},
    {SDER_INLINE, offsetof(Spki, alg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_BIT_STRING, offsetof(Spki, key), nullptr, 0},
    {0, 0, nullptr, 0},
};
// For tagged fields the last column holds the underlying type, not a size. Tags 1 and 2 replace
// the BIT STRING's own tag, while the explicit tags 0 and 3 wrap a complete INTEGER and a SEQUENCE
// OF kExtension.
const SecDirectTemplate kTbs[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Tbs)},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(Tbs, version), nullptr,
     SDER_INTEGER},
    {SDER_INTEGER, offsetof(Tbs, serial), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, sigAlg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_ANY, offsetof(Tbs, issuer), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, validity), kValidity, 0},
    {SDER_ANY, offsetof(Tbs, subject), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, spki), kSpki, 0},
    {SDER_OPTIONAL | SDER_CONTEXT | 1, offsetof(Tbs, issuerId), nullptr, SDER_BIT_STRING},
    {SDER_OPTIONAL | SDER_CONTEXT | 2, offsetof(Tbs, subjectId), nullptr, SDER_BIT_STRING},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 3, offsetof(Tbs, extensions), kExtension,
     SDER_SEQUENCE | SDER_OF},
    {0, 0, nullptr, 0},
};
// The offset of whole is a sum because entries here count from the start of Cert, not of Tbs. That
// entry precedes the one that decodes tbs.
const SecDirectTemplate kCert[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Cert)},
    {SDER_NOTE | SDER_WHOLE, offsetof(Cert, tbs) + offsetof(Tbs, whole), nullptr, 0},
    {SDER_INLINE, offsetof(Cert, tbs), kTbs, 0},
    {SDER_INLINE, offsetof(Cert, alg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_BIT_STRING, offsetof(Cert, signature), nullptr, 0},
    {0, 0, nullptr, 0},
};

// A streaming shape with the options the decoder has: explicit, pointer,
// of, any with its contents only, skip and constructed strings.
struct Loose {
  SecDatum first;
  SecDatum* pointed;
  SecDatum** list;
  SecDatum inner;
  SecDatum text;
};
// Offset 0 with the size of a SecDatum makes the target itself the datum, as needed for elements
// reached through pointed and list.
const SecStreamTemplate kSOctet[] = {{SDER_OCTET_STRING, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
const SecStreamTemplate kSAny[] = {{SDER_ANY, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
// Every element inside the SEQUENCE is optional, so inputs may leave out different ones.
const SecStreamTemplate kLoose[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Loose)},
    {SDER_OPTIONAL | SDER_INTEGER, offsetof(Loose, first), nullptr, 0},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_POINTER | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(Loose, pointed),
     kSOctet, 0},
    {SDER_OPTIONAL | SDER_SET | SDER_OF, offsetof(Loose, list), kSAny, 0},
    {SDER_OPTIONAL | SDER_ANY | SSTR_INNER, offsetof(Loose, inner), nullptr, 0},
    {SDER_OPTIONAL | SDER_IA5_STRING, offsetof(Loose, text), nullptr, 0},
    {SDER_OPTIONAL | SSTR_SKIP, 0, nullptr, 0},
    {0, 0, nullptr, 0},
};

void Ignore(void*, const uint8_t*, uint32_t, int, int) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Caps the input at 1 MiB, which also keeps the casts of size to uint32_t exact.
  if (size > (1u << 20)) return 0;
  // The cast only satisfies the field's type: the bytes belong to the fuzzer and must not be
  // modified.
  SecDatum in = {0, const_cast<uint8_t*>(data), uint32_t(size)};
  uint32_t h, l;
  SDER_ItemHeader(&in, &h, &l);

  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  Cert cert = {};
  // Zero means success; encoding and the two field readers run only on a fully decoded cert.
  if (SDER_DecodeItem(pool, &cert, kCert, &in) == 0) {
    SecDatum out = {};
    SDER_EncodeDirect(pool, &out, kCert, &cert);
    int64_t t;
    SDER_DecodeUTCTime(&t, &cert.tbs.validity.notBefore);
    SOID_AlgorithmTag(&cert.alg);
  }

  // Streaming: all at once, then in pieces whose sizes come from the input.
  Loose loose = {};
  SDER_DecodeBuffer(pool, &loose, kLoose, data, uint32_t(size));
  SecStreamDecoder* d = SDER_StreamStart(pool, &loose, kLoose);
  if (d) {
    SDER_StreamSetFilter(d, Ignore, nullptr, size & 1);
    // Pieces are 1 to 7 bytes long: a first byte of 9 gives 9 % 7 + 1 = 3, so 8 bytes arrive as 3,
    // 3 and 2. The test on size keeps an empty input from reading data[0].
    size_t step = size ? (data[0] % 7) + 1 : 1;
    for (size_t off = 0; off < size; off += step)
      if (SDER_StreamUpdate(d, data + off, uint32_t(size - off < step ? size - off : step)) != 0) break;
    // Also reached after a failed update, so finishing has to cope with a decoder stopped midway.
    SDER_StreamFinish(d);
  }
  // Must come last, since the decoder, the decoded fields and the encoded output were all given
  // this pool.
  SPOOL_Free(pool);
  return 0;
}
