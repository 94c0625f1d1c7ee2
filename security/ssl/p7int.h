// Internal to the PKCS #7 code: the decoding templates, a small DER writer
// for encoding, and helpers shared by the decoder and the encoder.
#pragma once

#include <cstdint>
#include <vector>

#include "security/ssl/pkcs7.h"
#include "security/token/secder.h"

namespace p7 {

extern const SecStreamTemplate kContentInfo[];

using Bytes = std::vector<uint8_t>;

// Appends tag, definite length and body.
void Put(Bytes* out, uint8_t tag, const uint8_t* body, size_t len);
inline void Put(Bytes* out, uint8_t tag, const Bytes& body) { Put(out, tag, body.data(), body.size()); }
// A header with the indefinite length.
inline void Open(Bytes* out, uint8_t tag) {
  out->push_back(tag);
  out->push_back(0x80);
}
inline void Close(Bytes* out) {
  out->push_back(0);
  out->push_back(0);
}
void PutItem(Bytes* out, uint8_t tag, const SecDatum& item);
void PutRaw(Bytes* out, const SecDatum& item);
void PutAlgorithm(Bytes* out, const SecAlgorithmIdentifier& alg);
// The attributes as SET OF (tag 0x31, or 0xA0 as [0] IMPLICIT).
void PutAttributes(Bytes* out, uint8_t tag, SecPkcs7Attribute** attrs);
void PutAttribute(Bytes* out, const SecPkcs7Attribute* attr);
void PutIssuerSerial(Bytes* out, const SecIssuerAndSerial* is);

// Raw DER of an attribute value of a known type: its universal tag.
int ValueTagOf(int typeTag);
// Known attribute values arrive as whole DER: turn them into contents.
void NormalizeAttributes(SecPkcs7Attribute** attrs);

// Heap-free views of the signed types' shared fields.
struct SignedParts {
  SecAlgorithmIdentifier*** digestAlgorithms;
  SecDatum*** rawCerts;
  SecDatum*** crls;
  SecPkcs7SignerInfo*** signerInfos;
  SecDatum*** digests;
  SecCertificate*** certs;
  SecCertChain*** certLists;
  SecPkcs7RecipientInfo*** recipientInfos;
  SecPkcs7EncryptedContent* encrypted;
  SecPkcs7Info* inner;  // embedded content info of signed data
};
// False when the message has no such parts (by type).
bool Parts(SecPkcs7Info* info, SignedParts* out);

int HashTypeOfTag(int tag);  // SHASH_ type of an OID tag, 0 when none
template <typename T>
int Count(T** list) {
  int n = 0;
  while (list && list[n]) n++;
  return n;
}
// Appends to a null-terminated array in the pool.
bool Append(ArenaPool* pool, void*** list, void* element);

// The template of the typed content of a content info.
const SecStreamTemplate* TemplateOfContent(SecPkcs7Info* info);

// A message record with count 1 in a new pool.
SecPkcs7Info* NewInfoInPool(SecPasswordFn pwfn, void* pwArg, int created);

}  // namespace p7
