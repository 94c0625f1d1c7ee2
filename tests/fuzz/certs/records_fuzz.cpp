// Fuzz target for the other certificate inputs from outside; the first byte
// picks one: 0 distinguished-name text (read, written, read again), 1 an
// extension value through every extension decoder, 2 a revocation list
// (CRL and CKL), 3 certificate database record bodies of every type in
// the file versions 5 to 7 (what decodes must encode back the same in
// version 7), 4 a subject-public-key info, 5 raw key bits in the MISSI
// layout. Nothing may crash or read outside the input.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void NameText(const std::vector<uint8_t>& in) {
  SecName* n = SNAME_ParseTextN(reinterpret_cast<const char*>(in.data()), uint32_t(in.size()));
  if (!n) return;
  char* text = SNAME_ToText(n);
  if (text) {
    SecName* again = SNAME_ParseText(text);
    SNAME_Free(again);
  }
  SMEM_Free(text);
  SecDatum der = {};
  if (SNAME_Encode(n->pool, &der, n) == 0) SMEM_Free(SNAME_DerToText(&der));
  SNAME_Free(n);
}

void Extension(std::vector<uint8_t>& in) {
  SecDatum v = {0, in.data(), uint32_t(in.size())};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SEXT_DecodeGeneralNames(pool, &v);
  SEXT_DecodeAuthorityKeyId(pool, &v);
  SEXT_DecodeCrlDistPoints(pool, &v);
  SGNAME_Decode(pool, &v);
  SPOOL_Free(pool);
  SecBasicConstraints bc;
  SEXT_DecodeBasicConstraints(&v, &bc);
  if (SecOidList* l = SEXT_DecodeExtKeyUsage(&v)) SPOOL_Free(l->pool);
  if (SecPolicies* p = SEXT_DecodePolicies(&v)) SPOOL_Free(p->pool);
  if (SecUserNotice* n = SEXT_DecodeUserNotice(&v)) SPOOL_Free(n->pool);
  SecExtension e = {{}, {}, v};
  uint8_t ku[] = {0x55, 0x1d, 0x0f};
  e.id = {0, ku, 3};
  SecExtension* exts[] = {&e, nullptr};
  SecDatum bits = {};
  if (SEXT_DecodeBits(exts, 77, &bits) == 0) SMEM_Free(bits.data);
}

void Crl(std::vector<uint8_t>& in) {
  SecDatum d = {0, in.data(), uint32_t(in.size())};
  for (int type : {SCRL_CRL, SCRL_CKL}) {
    SecRevocationList* l = SCRL_Decode(nullptr, &d, type);
    if (l) SCRL_CheckDates(l, 0);
    SCRL_Release(l);
  }
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecDatum issuer = {};
  SCRL_ExtractIssuer(pool, &d, &issuer);
  SPOOL_Free(pool);
}

void Bodies(std::vector<uint8_t>& in) {
  for (int type = 0; type <= 7; type++)
    for (int version = 5; version <= 7; version++) {
      SecCertDBEntry* e = SCERTDB_NewEntry(type);
      if (SCERTDB_DecodeBody(e, in.data(), uint32_t(in.size()), version) == 0 && version == 7) {
        uint8_t* out = nullptr;
        uint32_t len = 0;
        if (SCERTDB_EncodeBody(e, &out, &len) == 0) {
          // Nickname and URL fields of length 1 read as absent and are
          // written back as a single NUL or none: compare decoded forms.
          SecCertDBEntry* again = SCERTDB_NewEntry(type);
          Check(SCERTDB_DecodeBody(again, out, len, 7) == 0);
          Check(SDATUM_Compare(&again->derCert, &e->derCert) == 0 && again->count == e->count);
          SCERTDB_FreeEntry(again);
          SMEM_Free(out);
        }
      }
      SCERTDB_FreeEntry(e);
    }
}

void Spki(std::vector<uint8_t>& in) {
  SecDatum d = {0, in.data(), uint32_t(in.size())};
  SecSpkiRecord* s = SKEY_DecodeSpkiDer(&d);
  if (!s) return;
  SKEY_KeyTypeOfSpki(s);
  SecPublicKey* k = SKEY_DecodeSpki(s);
  if (k) {
    SecPublicKey* copy = SKEY_CopyPublicKey(k);
    Check(copy != nullptr);
    if (SecSpkiRecord* again = SKEY_EncodeSpki(k)) SKEY_FreeSpki(again);
    SKEY_FreePublicKey(copy);
  }
  SKEY_FreePublicKey(k);
  SKEY_FreeSpki(s);
}

void Missi(std::vector<uint8_t>& in) {
  const SecOidRow* row = SOID_RowByTag(52);
  SecSpkiRecord s = {};
  s.algorithm.algorithm = row->oid;
  s.subjectPublicKey = {0, in.empty() ? nullptr : in.data(), uint32_t(in.size()) * 8};
  SKEY_FreePublicKey(SKEY_DecodeSpki(&s));
  SecCertificate c;
  c.spki = s;
  SCERT_MissiIsAuthority(&c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::vector<uint8_t> in(data + 1, data + size);
  switch (data[0] % 6) {
    case 0: NameText(in); break;
    case 1: Extension(in); break;
    case 2: Crl(in); break;
    case 3: Bodies(in); break;
    case 4: Spki(in); break;
    case 5: Missi(in); break;
  }
  return 0;
}
