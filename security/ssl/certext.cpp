// Certificate extensions: finding them, criticality, and the decoders of
// the ones the program acts on (bit strings, basic constraints, authority
// key identifier, general names, extended key usage, policies and user
// notices, CRL distribution points, text and URL extensions).
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/derutil.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"

using sslder::Tlv;

namespace {

// Looks up extensions in a certificate's null-terminated list and decodes the DER inside them into
// plain structs. Callers name an extension by OID or by a tag number that the OID table turns into
// an OID, and the search then hands the raw value to a decoder that walks it with the sslder
// cursor helpers. Decoders that take an ArenaPool leave their result in the caller's pool, while
// those for key usage OIDs, policies and user notices create a pool of their own that the caller
// frees through the result's pool field. Failures come back as null, false or a negative value,
// and just some of these paths record an error code here.
const SecDatum* OidOf(int tag) {
  const SecOidRow* row = SOID_RowByTag(tag);
  return row && row->tag == tag ? &row->oid : nullptr;
}

// DER writes a BOOLEAN true as 0xFF and omits the field when it has its default of false, so an
// empty critical item means not critical.
bool IsCritical(const SecExtension* e) { return e->critical.len && e->critical.data && e->critical.data[0] == 0xFF; }

// Null covers both a tag the OID table doesn't know and an extension that isn't in the list, and
// callers treat the two alike.
SecExtension* FindTag(SecExtension** exts, int tag) {
  const SecDatum* oid = OidOf(tag);
  return oid ? SEXT_Find(exts, oid) : nullptr;
}

// Copies the vector into a null-terminated pool array, so two items take three slots. An empty
// vector still gives a one-slot array holding just the terminator, which leaves null to mean that
// the allocation failed.
template <typename T>
T** PoolArray(ArenaPool* pool, const std::vector<T*>& v) {
  auto** a = static_cast<T**>(SPOOL_Alloc(pool, (v.size() + 1) * sizeof(T*)));
  if (!a) return nullptr;
  for (size_t i = 0; i < v.size(); i++) a[i] = v[i];
  a[v.size()] = nullptr;
  return a;
}

// Keeps a circular doubly linked list whose head is ring and whose tail is ring->prev, so
// appending needs no walk. The head is passed by reference because the first node has to become
// it.
void RingAppend(SecGeneralName*& ring, SecGeneralName* g) {
  if (!ring) {
    ring = g->next = g->prev = g;
    return;
  }
  g->prev = ring->prev;
  g->next = ring;
  // ring->prev is still the old tail here. It must be linked forward to g before the next line
  // makes g the tail, or the old tail would be lost.
  ring->prev->next = g;
  ring->prev = g;
}

// The general names of a SEQUENCE's contents into a ring; false on bad DER.
bool NamesOf(ArenaPool* pool, const uint8_t* p, const uint8_t* e, SecGeneralName** ring) {
  *ring = nullptr;
  // Empty contents skip the loop and succeed with a null ring, so callers must tell failure from
  // emptiness by the return value and not by the ring.
  while (p < e) {
    Tlv t;
    if (!sslder::Next(p, e, &t)) return false;
    SecDatum raw = t.Whole();
    SecGeneralName* g = SGNAME_Decode(pool, &raw);
    if (!g) return false;
    RingAppend(*ring, g);
  }
  return true;
}

}  // namespace

// Returns the first match if an OID occurs twice. It sets no error code, which lets callers use it
// as a plain presence test.
SecExtension* SEXT_Find(SecExtension** exts, const SecDatum* oid) {
  if (!exts || !oid) return nullptr;
  for (SecExtension** e = exts; *e; e++)
    if (SDATUM_Compare(&(*e)->id, oid) == 0) return *e;
  return nullptr;
}

// With a null out this just reports whether the extension exists. Otherwise out receives a copy
// made without a pool, which the caller must release, as SCERT_Comment does with SDATUM_Release.
int SEXT_GetValue(SecExtension** exts, const SecDatum* oid, SecDatum* out) {
  SecExtension* e = SEXT_Find(exts, oid);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), -1;
  if (out && SDATUM_CopyInto(nullptr, out, &e->value) != 0) return -1;
  return 0;
}

int SEXT_GetValueByTag(SecExtension** exts, int tag, SecDatum* out) {
  const SecDatum* oid = OidOf(tag);
  if (!oid) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), -1;
  return SEXT_GetValue(exts, oid, out);
}

// The flag is written only on success, so a caller must check the return value before reading it.
int SEXT_IsCritical(SecExtension** exts, int tag, int* critical) {
  SecExtension* e = FindTag(exts, tag);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), -1;
  if (critical) *critical = IsCritical(e) ? 1 : 0;
  return 0;
}

int SEXT_AnyCritical(SecExtension** exts) {
  if (!exts) return 0;
  for (SecExtension** e = exts; *e; e++)
    if (IsCritical(*e)) return 1;
  return 0;
}

// Answers whether some critical extension is beyond what the program handles: its OID is missing
// from the table, or its row isn't marked SOID_EXT_SUPPORTED. Extensions that aren't critical are
// passed over even if unknown.
int SEXT_AnyUnprocessedCritical(SecExtension** exts) {
  if (!exts) return 0;
  for (SecExtension** e = exts; *e; e++) {
    if (!IsCritical(*e)) continue;
    const SecOidRow* row = SOID_FindByItem(&(*e)->id);
    if (!row || row->extension != SOID_EXT_SUPPORTED) return 1;
  }
  return 0;
}

// A null certificate is turned into a null list, which SEXT_Find accepts, so the caller gets the
// ordinary not-found error.
int SCERT_GetExtension(SecCertificate* cert, const SecDatum* oid, SecDatum* out) {
  return SEXT_GetValue(cert ? cert->extensions : nullptr, oid, out);
}
int SCERT_GetExtensionByTag(SecCertificate* cert, int tag, SecDatum* out) {
  return SEXT_GetValueByTag(cert ? cert->extensions : nullptr, tag, out);
}
int SCERT_GetIssuerExtension(SecCertificate* cert, int tag, SecDatum* out) {
  if (!cert) return -1;
  SecCertificate* issuer = SCERTDB_LookupBySubject(cert->db, &cert->derIssuer);
  if (!issuer) return -1;
  // The value is copied into out before the issuer's reference is dropped, so the result doesn't
  // depend on the issuer staying loaded.
  int rc = SCERT_GetExtensionByTag(issuer, tag, out);
  SCERT_Release(issuer);
  return rc;
}

// Unwraps a BIT STRING into a fresh heap buffer that the caller frees. On success out->len counts
// bits, not bytes, so the buffer holds (len + 7) / 8 bytes.
int SEXT_DecodeBits(SecExtension** exts, int tag, SecDatum* out) {
  SecExtension* e = FindTag(exts, tag);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), -1;
  const uint8_t* p = e->value.data;
  Tlv t;
  // The first content byte says how many low bits of the last byte are unused, so it must be
  // present and can't exceed 7.
  if (!p || !sslder::Expect(p, e->value.data + e->value.len, 0x03, &t) || t.len < 1 || t.content[0] > 7)
    return SERR_Set(SECERR_BAD_DER), -1;
  uint32_t n = t.len - 1;
  out->data = nullptr;
  out->len = 0;
  if (n) {
    out->data = static_cast<uint8_t*>(SMEM_Alloc(n));
    if (!out->data) return -1;
    std::memcpy(out->data, t.content + 1, n);
  } else if (t.content[0]) {
    // With no data bytes there is nothing to leave unused. A count of 3 here would make the length
    // below 0 * 8 - 3, which wraps around in unsigned arithmetic.
    return SERR_Set(SECERR_BAD_DER), -1;
  }
  // For the encoding 03 02 01 06, t.len is 2 and n is 1, so the length is 1 * 8 - 1 = 7 bits.
  out->len = n * 8 - t.content[0];
  return 0;
}

int SCERT_GetKeyUsageBits(SecCertificate* c, SecDatum* out) { return SEXT_DecodeBits(c->extensions, 77, out); }
int SCERT_GetCertTypeBits(SecCertificate* c, SecDatum* out) { return SEXT_DecodeBits(c->extensions, 61, out); }

// The extension value is itself an OCTET STRING holding the identifier, so the inner header is
// stripped and only the identifier bytes are copied out.
int SCERT_GetSubjectKeyId(SecCertificate* cert, SecDatum* out) {
  SecExtension* e = FindTag(cert->extensions, 76);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), -1;
  const uint8_t* p = e->value.data;
  Tlv t;
  if (!p || !sslder::Expect(p, e->value.data + e->value.len, 0x04, &t)) return -1;
  SecDatum v = t.Content();
  return SDATUM_CopyInto(nullptr, out, &v);
}

int SEXT_DecodeBasicConstraints(const SecDatum* value, SecBasicConstraints* out) {
  out->isAuthority = 0;
  // -2 stays in place when the extension names no path length, which keeps that case distinct from
  // a stated limit of 0. An empty SEQUENCE is valid and gives isAuthority 0 with -2.
  out->pathLength = -2;
  const uint8_t* p = value ? value->data : nullptr;
  Tlv seq, t;
  if (!p || !sslder::Expect(p, value->data + value->len, 0x30, &seq)) return -1;
  const uint8_t* q = seq.content;
  const uint8_t* qe = seq.content + seq.len;
  if (sslder::PeekTag(q, qe) == 0x01) {
    sslder::Next(q, qe, &t);
    // Any non-zero byte counts as true here, whereas IsCritical accepts just 0xFF.
    out->isAuthority = t.len && t.content[0] ? 1 : 0;
  }
  bool havePath = false;
  if (sslder::PeekTag(q, qe) == 0x02) {
    sslder::Next(q, qe, &t);
    SecDatum v = t.Content();
    // At most four bytes with the top bit clear keeps the number between 0 and 0x7FFFFFFF, so the
    // cast to int32_t can't turn it negative and it can't collide with -2.
    if (v.len == 0 || v.len > 4 || (v.data[0] & 0x80)) return SERR_Set(SECERR_BAD_DER), -1;
    out->pathLength = int32_t(SDER_GetUnsignedInt(&v));
    havePath = true;
  }
  // Both fields are optional but must come in this order. Anything left over, such as a BOOLEAN
  // after the INTEGER, fails the whole value.
  if (q != qe) return SERR_Set(SECERR_BAD_DER), -1;
  // A path length has meaning only for an authority, so one given without the flag is refused.
  if (havePath && !out->isAuthority) return SERR_Set(SECERR_BAD_DER), -1;
  return 0;
}

int SCERT_GetBasicConstraints(SecCertificate* cert, SecBasicConstraints* out) {
  SecExtension* e = FindTag(cert->extensions, 81);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), -1;
  return SEXT_DecodeBasicConstraints(&e->value, out);
}

// Decodes one name into a node from the caller's pool. The node's next and prev stay null until
// RingAppend links it, and a node abandoned on failure remains in the pool until that is freed.
SecGeneralName* SGNAME_Decode(ArenaPool* pool, const SecDatum* raw) {
  const uint8_t* p = raw ? raw->data : nullptr;
  Tlv t;
  if (!p || !sslder::Next(p, raw->data + raw->len, &t)) return nullptr;
  auto* g = static_cast<SecGeneralName*>(SPOOL_ZAlloc(pool, sizeof(SecGeneralName)));
  if (!g) return nullptr;
  g->derName = t.Whole();
  unsigned num = t.tag & 0x1f;
  // Such a node keeps kind 0 and has only derName filled in, so the name isn't lost and the rest
  // of the list can still be read.
  if ((t.tag & 0xc0) != 0x80 || num > 8) return g;  // another kind: no value
  // Kinds are the context tag number plus one, which reserves 0 for names without a value. Tag
  // 0x82 has number 2 and becomes kind 3.
  g->kind = int(num) + 1;
  g->value = t.Content();
  if (g->kind == SGNAME_DIRECTORY) {
    const uint8_t* q = t.content;
    Tlv name;
    // A directory name is a CHOICE, so its context tag wraps a complete SEQUENCE instead of
    // replacing that tag. The value is therefore reset to the whole inner SEQUENCE, the form
    // passed to SNAME_Decode.
    if (!sslder::Expect(q, t.content + t.len, 0x30, &name)) return nullptr;
    g->value = name.Whole();
    if (SNAME_Decode(pool, &g->directory, &g->value) != 0) return nullptr;
  }
  return g;
}

// Null means either that a name failed to decode or that there were none, and the result doesn't
// tell which.
SecGeneralName* SGNAME_DecodeAll(ArenaPool* pool, SecDatum** raws) {
  SecGeneralName* ring = nullptr;
  for (SecDatum** r = raws; r && *r; r++) {
    SecGeneralName* g = SGNAME_Decode(pool, *r);
    if (!g) return nullptr;
    RingAppend(ring, g);
  }
  return ring;
}

// An empty SEQUENCE also returns null, because NamesOf succeeds with a null ring.
SecGeneralName* SEXT_DecodeGeneralNames(ArenaPool* pool, const SecDatum* value) {
  const uint8_t* p = value ? value->data : nullptr;
  Tlv seq;
  if (!p || !sslder::Expect(p, value->data + value->len, 0x30, &seq)) return nullptr;
  SecGeneralName* ring;
  if (!NamesOf(pool, seq.content, seq.content + seq.len, &ring)) return nullptr;
  return ring;
}

// Returns a pointer into the first node of the wanted kind, so it lives no longer than the ring's
// pool. The caller must cast by kind: it is the value item, except that a directory name with
// derFlag 0 gives the decoded directory.
const void* SGNAME_Find(SecGeneralName* ring, int kind, int derFlag) {
  for (SecGeneralName* g = ring; g;) {
    if (g->kind == kind) {
      if (kind == SGNAME_DIRECTORY) return derFlag ? static_cast<const void*>(&g->value) : &g->directory;
      return &g->value;
    }
    g = g->next;
    // The list has no null end, so arriving back at the head is what stops the walk.
    if (g == ring) break;
  }
  return nullptr;
}

SecAuthorityKeyId* SEXT_DecodeAuthorityKeyId(ArenaPool* pool, const SecDatum* value) {
  const uint8_t* p = value ? value->data : nullptr;
  Tlv seq, t;
  if (!p || !sslder::Expect(p, value->data + value->len, 0x30, &seq)) return nullptr;
  auto* a = static_cast<SecAuthorityKeyId*>(SPOOL_ZAlloc(pool, sizeof(SecAuthorityKeyId)));
  if (!a) return nullptr;
  const uint8_t* q = seq.content;
  const uint8_t* qe = seq.content + seq.len;
  // The three fields are optional but ordered, so each is peeked at and consumed only if it is
  // next. One that is missing leaves its zeroed member as it was.
  if (sslder::PeekTag(q, qe) == 0x80) {
    sslder::Next(q, qe, &t);
    a->keyId = t.Content();
  }
  bool names = false;
  if (sslder::PeekTag(q, qe) == 0xA1) {
    sslder::Next(q, qe, &t);
    if (!NamesOf(pool, t.content, t.content + t.len, &a->issuerNames)) return nullptr;
    names = true;
  }
  if (sslder::PeekTag(q, qe) == 0x82) {
    sslder::Next(q, qe, &t);
    a->serialNumber = t.Content();
  }
  // Catches fields that are unknown, repeated or out of order, since none of the peeks above would
  // have consumed them.
  if (q != qe) return SERR_Set(SECERR_BAD_DER), nullptr;
  // Issuer names and serial number belong together as a pair. A mismatch records an error code but
  // the struct is still returned, so a non-null result doesn't prove that both are there.
  if (names != (a->serialNumber.len != 0)) SERR_Set(SECERR_EXTENSION_VALUE_INVALID);
  return a;
}

// The result is allocated in the certificate's own pool, so it must not be freed separately, and
// each call adds another copy there.
SecAuthorityKeyId* SCERT_GetAuthorityKeyId(SecCertificate* cert) {
  SecExtension* e = FindTag(cert->extensions, 87);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), nullptr;
  return SEXT_DecodeAuthorityKeyId(cert->pool, &e->value);
}

// The list lives inside the pool it points to, so SPOOL_Free(list->pool) releases the list, its
// items and its array in one step.
SecOidList* SEXT_DecodeExtKeyUsage(const SecDatum* value) {
  const uint8_t* p = value ? value->data : nullptr;
  Tlv seq;
  if (!p || !sslder::Expect(p, value->data + value->len, 0x30, &seq)) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* list = static_cast<SecOidList*>(SPOOL_ZAlloc(pool, sizeof(SecOidList)));
  std::vector<SecDatum*> oids;
  bool ok = list != nullptr;
  // ok is part of the loop condition, so the first bad element ends the walk and all failures
  // reach the single cleanup below.
  for (const uint8_t* q = seq.content; ok && q < seq.content + seq.len;) {
    Tlv t;
    auto* d = static_cast<SecDatum*>(SPOOL_ZAlloc(pool, sizeof(SecDatum)));
    ok = d && sslder::Expect(q, seq.content + seq.len, 0x06, &t);
    if (ok) {
      *d = t.Content();
      oids.push_back(d);
    }
  }
  if (ok) ok = (list->oids = PoolArray(pool, oids)) != nullptr;
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  list->pool = pool;
  return list;
}

// A missing extension, a malformed one and an unknown tag all answer false.
bool SCERT_HasExportApproval(SecCertificate* cert) {
  SecExtension* e = FindTag(cert->extensions, 88);
  const SecDatum* want = OidOf(74);
  if (!e || !want) return false;
  SecOidList* list = SEXT_DecodeExtKeyUsage(&e->value);
  if (!list) return false;
  bool found = false;
  for (SecDatum** o = list->oids; *o && !found; o++) found = SDATUM_Compare(*o, want) == 0;
  SPOOL_Free(list->pool);
  return found;
}

// Walks three levels: the policies, the qualifiers of each, and the OID that opens each qualifier.
// The caller frees the result through its pool and must keep the bytes of value alive meanwhile,
// because each qualifier's der points into them.
SecPolicies* SEXT_DecodePolicies(const SecDatum* value) {
  const uint8_t* p = value ? value->data : nullptr;
  Tlv seq;
  if (!p || !sslder::Expect(p, value->data + value->len, 0x30, &seq)) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* out = static_cast<SecPolicies*>(SPOOL_ZAlloc(pool, sizeof(SecPolicies)));
  bool ok = out != nullptr;
  std::vector<SecPolicyInfo*> policies;
  for (const uint8_t* q = seq.content; ok && q < seq.content + seq.len;) {
    Tlv info, oid;
    ok = sslder::Expect(q, seq.content + seq.len, 0x30, &info);
    const uint8_t* r = info.content;
    const uint8_t* re = info.content + info.len;
    auto* pi = ok ? static_cast<SecPolicyInfo*>(SPOOL_ZAlloc(pool, sizeof(SecPolicyInfo))) : nullptr;
    ok = pi && sslder::Expect(r, re, 0x06, &oid);
    if (!ok) break;
    pi->id = oid.Content();
    pi->tag = SOID_TagOf(&pi->id);
    std::vector<SecPolicyQualifier*> quals;
    // Qualifiers are optional. Without them quals stays empty and the policy still gets an array
    // holding only the terminator.
    if (r < re) {
      Tlv qs;
      ok = sslder::Expect(r, re, 0x30, &qs);
      for (const uint8_t* s = qs.content; ok && s < qs.content + qs.len;) {
        Tlv qi, qid;
        ok = sslder::Expect(s, qs.content + qs.len, 0x30, &qi);
        const uint8_t* u = qi.content;
        auto* pq = ok ? static_cast<SecPolicyQualifier*>(SPOOL_ZAlloc(pool, sizeof(SecPolicyQualifier))) : nullptr;
        ok = pq && sslder::Expect(u, qi.content + qi.len, 0x06, &qid);
        // Leaves only the inner loop, but ok is now false, so the outer loop stops too and the
        // pool is freed.
        if (!ok) break;
        pq->id = qid.Content();
        pq->tag = SOID_TagOf(&pq->id);
        // Expect has moved u past the OID, so this is everything after it, still encoded. With 30
        // content bytes and a 10-byte OID element, der covers the last 20, which
        // SEXT_DecodeUserNotice can take as they are.
        pq->der = {0, const_cast<uint8_t*>(u), uint32_t(qi.content + qi.len - u)};
        quals.push_back(pq);
      }
    }
    if (ok) ok = (pi->qualifiers = PoolArray(pool, quals)) != nullptr;
    policies.push_back(pi);
  }
  if (ok) ok = (out->policies = PoolArray(pool, policies)) != nullptr;
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  out->pool = pool;
  return out;
}

SecUserNotice* SEXT_DecodeUserNotice(const SecDatum* der) {
  const uint8_t* p = der ? der->data : nullptr;
  Tlv seq;
  if (!p || !sslder::Expect(p, der->data + der->len, 0x30, &seq)) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* n = static_cast<SecUserNotice*>(SPOOL_ZAlloc(pool, sizeof(SecUserNotice)));
  bool ok = n != nullptr;
  const uint8_t* q = seq.content;
  const uint8_t* qe = seq.content + seq.len;
  std::vector<SecDatum*> numbers;
  // Both parts of a notice are optional. The reference is a SEQUENCE and the explicit text is a
  // string type, so the next tag tells which one comes first.
  if (ok && sslder::PeekTag(q, qe) == 0x30) {
    Tlv ref, org, nums;
    sslder::Next(q, qe, &ref);
    const uint8_t* r = ref.content;
    const uint8_t* re = ref.content + ref.len;
    ok = sslder::Next(r, re, &org) && sslder::Expect(r, re, 0x30, &nums);
    if (ok) n->organization = org.Content();
    for (const uint8_t* s = nums.content; ok && s < nums.content + nums.len;) {
      Tlv i;
      auto* d = static_cast<SecDatum*>(SPOOL_ZAlloc(pool, sizeof(SecDatum)));
      ok = d && sslder::Expect(s, nums.content + nums.len, 0x02, &i);
      if (ok) {
        *d = i.Content();
        numbers.push_back(d);
      }
    }
  }
  if (ok && q < qe) {
    Tlv text;
    ok = sslder::Next(q, qe, &text);
    // The header is kept because SCERT_Comment checks the string type in the first byte before
    // taking the text.
    if (ok) n->explicitText = text.Whole();
  }
  // The array exists even when the notice has no reference, so a reader can loop to the terminator
  // without a separate case.
  if (ok) ok = (n->noticeNumbers = PoolArray(pool, numbers)) != nullptr;
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  n->pool = pool;
  return n;
}

// Everything goes into the caller's pool, so the early returns free nothing and partial results
// stay there until the pool goes.
SecCrlDistPoints* SEXT_DecodeCrlDistPoints(ArenaPool* pool, const SecDatum* value) {
  const uint8_t* p = value ? value->data : nullptr;
  Tlv seq;
  if (!p || !sslder::Expect(p, value->data + value->len, 0x30, &seq)) return nullptr;
  auto* out = static_cast<SecCrlDistPoints*>(SPOOL_ZAlloc(pool, sizeof(SecCrlDistPoints)));
  if (!out) return nullptr;
  out->pool = pool;
  std::vector<SecCrlDistPoint*> points;
  for (const uint8_t* q = seq.content; q < seq.content + seq.len;) {
    Tlv dp, t;
    if (!sslder::Expect(q, seq.content + seq.len, 0x30, &dp)) return nullptr;
    auto* pt = static_cast<SecCrlDistPoint*>(SPOOL_ZAlloc(pool, sizeof(SecCrlDistPoint)));
    if (!pt) return nullptr;
    const uint8_t* r = dp.content;
    const uint8_t* re = dp.content + dp.len;
    if (sslder::PeekTag(r, re) == 0xA0) {
      Tlv name;
      sslder::Next(r, re, &t);
      const uint8_t* s = t.content;
      if (!sslder::Next(s, t.content + t.len, &name)) return nullptr;
      // The name is a CHOICE inside the outer tag, and its kind is the inner tag number plus one.
      // 0xA0 gives 1, a list of general names, and 0xA1 gives 2, a relative name kept as raw DER.
      pt->nameKind = (name.tag & 0x1f) + 1;
      if (pt->nameKind == 1) {
        if (!NamesOf(pool, name.content, name.content + name.len, &pt->fullName)) return nullptr;
      } else {
        pt->relativeName = name.Whole();
      }
    }
    if (sslder::PeekTag(r, re) == 0x81) {
      sslder::Next(r, re, &t);
      if (t.len < 1 || t.content[0] > 7) return SERR_Set(SECERR_BAD_DER), nullptr;
      if (sslder::CopyBytes(pool, &pt->reasons, t.content + 1, t.len - 1) != 0) return nullptr;
      pt->reasonBits = (t.len - 1) * 8 - t.content[0];
    }
    if (sslder::PeekTag(r, re) == 0xA2) {
      sslder::Next(r, re, &t);
      if (!NamesOf(pool, t.content, t.content + t.len, &pt->crlIssuer)) return nullptr;
    }
    // As with the other ordered optional fields, leftover bytes mean an unknown or misplaced
    // field, and one bad point rejects the whole extension.
    if (r != re) return SERR_Set(SECERR_BAD_DER), nullptr;
    points.push_back(pt);
  }
  out->points = PoolArray(pool, points);
  return out->points ? out : nullptr;
}

SecCrlDistPoints* SCERT_GetCrlDistPoints(SecCertificate* cert) {
  SecExtension* e = FindTag(cert->extensions, 83);
  if (!e) return SERR_Set(SECERR_EXTENSION_NOT_FOUND), nullptr;
  return SEXT_DecodeCrlDistPoints(cert->pool, &e->value);
}

namespace {
// Accepts only an IA5String (0x16). On any failure out is untouched, which SCERT_GetExtensionUrl
// relies on when it tries a second certificate with the same string.
bool TextOf(SecCertificate* cert, int tag, std::string* out) {
  SecExtension* e = FindTag(cert->extensions, tag);
  if (!e) return false;
  const uint8_t* p = e->value.data;
  Tlv t;
  if (!p || !sslder::Expect(p, e->value.data + e->value.len, 0x16, &t)) return false;
  *out = sslder::Str(t.Content());
  return true;
}
}  // namespace

char* SCERT_GetExtensionText(SecCertificate* cert, int tag) {
  std::string s;
  return cert && TextOf(cert, tag, &s) ? sslder::HeapText(s) : nullptr;
}

char* SCERT_GetExtensionUrl(SecCertificate* cert, int tag, int fallbackTag) {
  if (!cert) return nullptr;
  std::string text, base;
  SecCertificate* from = cert;
  SecCertificate* issuer = nullptr;
  if (!TextOf(cert, tag, &text)) {
    // A fallbackTag of 0 turns off the search in the issuer.
    if (!fallbackTag) return nullptr;
    issuer = SCERTDB_LookupBySubject(cert->db, &cert->derIssuer);
    if (!issuer || !TextOf(issuer, fallbackTag, &text)) {
      SCERT_Release(issuer);
      return nullptr;
    }
    // The base address must come from the certificate that supplied the text, so a relative
    // address found in the issuer is completed with the issuer's base.
    from = issuer;
  }
  // Text without a colon has no scheme and counts as relative. The base is simply put in front
  // with no separator added: "x:/ca/" and "list" give "x:/ca/list". Without a base the text is
  // returned as it stands.
  if (text.find(':') == std::string::npos && TextOf(from, 62, &base)) text = base + text;
  // Released only now because from may be the issuer, and the base lookup above still reads it.
  SCERT_Release(issuer);
  return sslder::HeapText(text);
}
