// Certificate records of token objects: each certificate object of an
// outside token becomes a certificate record named "token:label", bound to
// its slot, trusted as an authority or user certificate as the token shows,
// and listed in the slot's certificate list.
//
// The records belong to the certificate database above this layer; the
// token reaches them only through the token database table.
#include <cstring>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secrsa.h"
#include "security/token/softoken.h"
#include "security/token/tokendb.h"

namespace {

// The table as installed; the record calls need all of these.
const SecTokenDatabase* Table() {
  const SecTokenDatabase* t = softoken::Db();
  // Only the calls that the code below uses without a further check are tested here. The others,
  // such as certPublicKey, makePermanent, inheritParams and addRefCert, are optional, and each
  // place that uses one checks it first.
  if (!t || !t->importTempCert || !t->releaseCert || !t->certFields || !t->certBinding || !t->setTokenNickname ||
      !t->addTrust || !t->certAuthority)
    return nullptr;
  return t;
}

void* V(SecCertificate* c) { return c; }
SecCertificate* C(void* p) { return static_cast<SecCertificate*>(p); }

bool SameItem(const SecDatum& a, const SecDatum& b) {
  // Two empty items are equal whatever their pointers, so memcmp is not reached with a length of
  // zero, where data may be null.
  return a.len == b.len && (a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0);
}

// The modulus or DSA public value of a certificate's key, without leading
// zero bytes.
std::vector<uint8_t> KeyValue(const SecTokenDatabase* t, SecCertificate* cert, bool* rsa) {
  std::vector<uint8_t> out;
  if (!t->certPublicKey) return out;
  SecLowPublicKey* k = t->certPublicKey(V(cert));
  if (!k) return out;
  *rsa = k->keyType == SLOWKEY_RSA;
  // A key that is not RSA is read through the DSA arm of the union; the caller learns from *rsa
  // which attribute to compare. v refers into k, so the bytes must be copied out before the key is
  // destroyed.
  const SecDatum& v = *rsa ? k->u.rsa.modulus : k->u.dsa.publicValue;
  // The scan stops before the last byte, so a value is never stripped to nothing: 00 00 05 becomes
  // 05, and a lone 00 stays. Only a value of length zero gives an empty result.
  uint32_t z = 0;
  while (z + 1 < v.len && v.data[z] == 0) z++;
  out.assign(v.data + z, v.data + v.len);
  SKEY_DestroyLowPublicKey(k);
  return out;
}

}  // namespace

// Returns a new certificate record, or null with the error set by the step that failed. On success
// *nickname, if asked for, is a string the caller must release with SMEM_Free; on failure it is
// null.
SecCertificate* P11W_CertFromObject(SecSlot* slot, CK_OBJECT_HANDLE object, const SecDatum* otherLabel,
                                    char** nickname) {
  if (nickname) *nickname = nullptr;
  const SecTokenDatabase* t = Table();
  if (!t) return SERR_Set(SECERR_BAD_DATABASE), nullptr;
  CK_ATTRIBUTE attrs[] = {{CKA_ID, nullptr, 0}, {CKA_VALUE, nullptr, 0}};
  CK_RV rv = P11W_ReadAttributes(nullptr, slot, object, attrs, 2);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), nullptr;
  CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
  // The label is read by itself because it may be absent. Read together with the ID and value, its
  // absence could fail the whole import; here the nickname is then built from otherLabel or the
  // ID.
  bool haveLabel = P11W_ReadAttributes(nullptr, slot, object, &label, 1) == CKR_OK;
  SecDatum id = {0, static_cast<uint8_t*>(attrs[0].pValue), uint32_t(attrs[0].ulValueLen)};
  SecDatum der = {0, static_cast<uint8_t*>(attrs[1].pValue), uint32_t(attrs[1].ulValueLen)};
  SecDatum labelItem = {0, static_cast<uint8_t*>(label.pValue), uint32_t(label.ulValueLen)};
  char* nick = P11W_TokenNickname(slot, haveLabel ? &labelItem : nullptr, otherLabel, &id);
  SecCertificate* cert = C(t->importTempCert(&der, nick));
  SMEM_Free(attrs[0].pValue);
  SMEM_Free(attrs[1].pValue);
  if (haveLabel) SMEM_Free(label.pValue);
  // The nickname passes to the caller only together with a record. If the import failed, or the
  // caller gave no place for the name, it is released here.
  if (cert && nickname) *nickname = nick;
  else SMEM_Free(nick);
  return cert;
}

// Tells whether the slot holds the private key of this certificate. Private objects are not
// visible before login, so until then a matching public key on the token is taken as the sign of
// one.
int P11W_CertHasPrivateKey(SecSlot* slot, SecCertificate* cert, CK_OBJECT_HANDLE object) {
  bool loggedIn = !slot->needsLogin || P11W_IsLoggedIn(slot);
  // A search that finds nothing is an ordinary answer here, so the caller's error code is put back
  // on the paths that return 0 after a search.
  int32_t keep = SERR_Get();
  CK_OBJECT_HANDLE key = P11W_FindRelatedObject(slot, object, loggedIn ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY);
  if (key) return 1;
  SERR_Set(keep);
  if (loggedIn) return 0;
  // Without a login: a public key of the same value.
  const SecTokenDatabase* t = Table();
  bool rsa = false;
  std::vector<uint8_t> value = t ? KeyValue(t, cert, &rsa) : std::vector<uint8_t>();
  if (value.empty()) return 0;
  CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
  // An RSA key is matched by its modulus, a DSA key by its public value. KeyValue has dropped
  // leading zeros, so the token must store the number without them to match.
  CK_ATTRIBUTE tmpl[] = {{CK_ATTRIBUTE_TYPE(rsa ? CKA_MODULUS : CKA_VALUE), value.data(), value.size()},
                         {CKA_CLASS, &cls, sizeof cls}};
  key = P11W_FindOneObject(slot, tmpl, 2);
  SERR_Set(keep);
  return key ? 1 : 0;
}

SecCertificate* P11W_CertOfTokenObject(SecSlot* slot, CK_OBJECT_HANDLE object, const SecDatum* otherLabel) {
  char* tokenNick = nullptr;
  SecCertificate* cert = P11W_CertFromObject(slot, object, otherLabel, &tokenNick);
  if (!cert) return nullptr;
  const SecTokenDatabase* t = Table();
  SecTokenCertFields f = {};
  t->certFields(V(cert), &f);
  // The nickname the record had before is copied with its terminator, because the call below
  // replaces it and makePermanent may still need the old one.
  std::vector<char> earlier;
  if (f.nickname) earlier.assign(f.nickname, f.nickname + std::strlen(f.nickname) + 1);
  if (tokenNick && (!f.nickname || std::strcmp(f.nickname, tokenNick) != 0)) t->setTokenNickname(V(cert), tokenNick);

  SecTokenBinding* b = t->certBinding(V(cert));
  // Only an empty binding is filled, so a record already bound to another slot keeps that slot.
  // The 1 says that the binding owns the slot reference taken here.
  if (b && !b->slot) *b = {P11W_AddRefSlot(slot), object, 1};

  uint32_t add[3] = {0, 0, 0};
  uint32_t kinds = 0;
  bool tokenRoot = false;
  if (t->certAuthority(V(cert), &kinds)) {
    // Each bit of kinds selects one of the three trust words. With kinds 5 and the plain value
    // 0x08, add becomes {0x08, 0, 0x08}; a private key found below then makes it {0x48, 0x40,
    // 0x08}.
    uint32_t value = 0x08;
    // The larger value needs both a zero object ID and a subject equal to the issuer. Only such a
    // certificate can become a tokenRoot, and only if its slot also does KEA derivation.
    if (P11W_ObjectHasZeroId(slot, object) && SameItem(f.subject, f.issuer)) {
      value = 0x18;
      tokenRoot = P11W_DoesMechanism(slot, CKM_KEA_KEY_DERIVE) != 0;
    }
    if (kinds & 0x04) add[0] |= value;
    if (kinds & 0x02) add[1] |= value;
    if (kinds & 0x01) add[2] |= value;
  }
  if (P11W_CertHasPrivateKey(slot, cert, object)) {
    add[0] |= 0x40;
    add[1] |= 0x40;
  }
  t->addTrust(V(cert), add);

  // The fields are read again so that f.trust includes the bits just added. A record that is
  // already permanent is left alone.
  if (tokenRoot && t->certFields(V(cert), &f) == 0 && !f.permanent && t->makePermanent) {
    char* fallback = nullptr;
    // The stored name is, in order of choice, the one the record had before, the token nickname,
    // or a generated default. The token nickname is set again afterwards, so the record in memory
    // still shows it.
    const char* name = !earlier.empty() ? earlier.data() : tokenNick;
    if (!name && t->defaultNickname) name = fallback = t->defaultNickname(V(cert));
    t->makePermanent(V(cert), name, f.trust);
    SMEM_Free(fallback);
    if (tokenNick) t->setTokenNickname(V(cert), tokenNick);
  }
  SMEM_Free(tokenNick);
  return cert;
}

void P11W_FreeSlotCerts(SecSlot* slot) {
  const SecTokenDatabase* t = Table();
  for (int i = 0; t && i < slot->certificateCount; i++) {
    void* cert = slot->certificates[i];
    if (!cert) continue;
    SecTokenBinding* b = t->certBinding(cert);
    // The binding is cleared before the release, while the record is sure to exist. Only bindings
    // without a slot reference of their own are cleared; one that owns its reference is left as it
    // is.
    if (b && b->slot == slot && !b->ownsSlotRef) *b = {};
    t->releaseCert(cert);
  }
  SMEM_Free(slot->certificates);
  slot->certificates = nullptr;
  slot->certificateCount = 0;
}

int P11W_LoadCertsOfSlot(SecSlot* slot) {
  P11W_FreeSlotCerts(slot);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}};
  // A count of zero and a failed count are both treated as an empty slot, with the earlier error
  // code restored.
  int32_t keep = SERR_Get();
  int count = P11W_CountObjects(slot, tmpl, 1);
  if (count <= 0) {
    SERR_Set(keep);
    return 0;
  }
  const SecTokenDatabase* t = Table();
  if (!t) return SERR_Set(SECERR_BAD_DATABASE), -1;
  slot->certificates = static_cast<void**>(SMEM_ZAlloc(size_t(count) * sizeof(void*)));
  if (!slot->certificates) return -1;
  struct Load {
    SecSlot* slot;
    const SecTokenDatabase* t;
    int room;
  } load = {slot, t, count};
  SecObjectTraversal walk = {[](SecSlot* s, CK_OBJECT_HANDLE object, void* arg) -> int {
                               auto* l = static_cast<Load*>(arg);
                               // The objects are counted first and walked afterwards, and the
                               // token may gain some in between. The array has room for the first
                               // count only, so later ones are skipped.
                               if (s->certificateCount >= l->room) return 0;
                               SecCertificate* cert = P11W_CertOfTokenObject(s, object, nullptr);
                               if (!cert) return 0;
                               SecTokenBinding* b = l->t->certBinding(V(cert));
                               // The slot's list owns the record, so a record that also held the
                               // slot would keep both alive for ever. The binding gives up its
                               // reference, and the cleared flag lets P11W_FreeSlotCerts reset the
                               // binding.
                               if (b && b->slot == s && b->ownsSlotRef) {
                                 b->ownsSlotRef = 0;
                                 P11W_ReleaseSlot(s);
                               }
                               s->certificates[s->certificateCount++] = cert;
                               return 0;
                             },
                             &load, tmpl, 1};
  if (P11W_TraverseObjects(slot, &walk) != 0) return -1;
  int rc = 0;
  for (int i = 0; i < slot->certificateCount; i++) {
    SecTokenCertFields f = {};
    if (t->certFields(slot->certificates[i], &f) != 0) continue;
    int tag = f.keyAlgorithmTag;
    bool dsaFamily = (tag >= 52 && tag <= 55) || (tag >= 119 && tag <= 121);
    // For these tags the key parameters may have to come from elsewhere. A failure makes the
    // result -1, but the loop goes on and the list stays filled, so -1 does not mean that nothing
    // was loaded.
    if (dsaFamily && (!t->inheritParams || t->inheritParams(slot->certificates[i]) != 0)) rc = -1;
  }
  return rc;
}

namespace {
struct TraverseArg {
  int (*fn)(SecCertificate*, void*, void*);
  void* arg;
  const SecTokenDatabase* t;
};
int VisitSlot(SecSlot* slot, void* argp) {
  auto* a = static_cast<TraverseArg*>(argp);
  // The list is built afresh for every visit and the result ignored, so certificates that did load
  // are still visited. fn gets a record owned by the slot; the next load releases it.
  P11W_LoadCertsOfSlot(slot);
  for (int i = 0; i < slot->certificateCount; i++)
    if (slot->certificates[i]) a->fn(C(slot->certificates[i]), nullptr, a->arg);
  return 0;
}
}  // namespace

int P11W_TraverseTokenCerts(int (*fn)(SecCertificate*, void*, void*), void* arg, void* wincx) {
  const SecTokenDatabase* t = Table();
  if (!t || !fn) return SERR_Set(SECERR_BAD_DATABASE), -1;
  TraverseArg a = {fn, arg, t};
  return P11W_ForEachSlot(0, VisitSlot, &a, wincx);
}

// When a handle is returned, the caller owns one reference to *slotOut and must release it,
// whether the answer came from the record's binding or from a search.
CK_OBJECT_HANDLE P11W_FindCertObject(SecCertificate* cert, void* wincx, SecSlot** slotOut) {
  *slotOut = nullptr;
  const SecTokenDatabase* t = Table();
  if (!t || !cert) return SERR_Set(SECERR_BAD_DATABASE), 0;
  SecTokenBinding* b = t->certBinding(V(cert));
  if (b && b->slot && b->object) {
    *slotOut = P11W_AddRefSlot(b->slot);
    return b->object;
  }
  SecTokenCertFields f = {};
  if (t->certFields(V(cert), &f) != 0) return 0;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  // The search compares the whole DER encoding, so only the identical certificate matches, not
  // another one with the same subject.
  CK_ATTRIBUTE tmpl[] = {{CKA_VALUE, f.der.data, f.der.len}, {CKA_CLASS, &cls, sizeof cls}};
  CK_OBJECT_HANDLE found = P11W_FindObjectInAnySlot(slotOut, tmpl, 2, wincx);
  // The reference from the search goes to the caller, so the binding is stored with 0, as one that
  // owns none.
  if (found && b && !b->slot) *b = {*slotOut, found, 0};
  return found;
}

SecCertificate* P11W_FindCertByNickname(const char* nickname, void* wincx) {
  if (!nickname) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  SecCertNicknameQuery q = {nickname, nullptr, wincx};
  CK_OBJECT_HANDLE object = P11W_FindCertObjectByNickname(&q);
  if (!object) return nullptr;
  // The record takes its own slot reference if its binding was empty, so the one obtained by the
  // search can be released straight after.
  SecCertificate* cert = P11W_CertOfTokenObject(q.slot, object, nullptr);
  P11W_ReleaseSlot(q.slot);
  return cert;
}

// ---- By subject and label ----

int P11W_CountCertsWithSubject(SecCertificate* cert) {
  const SecTokenDatabase* t = Table();
  SecTokenBinding* b = t && cert ? t->certBinding(V(cert)) : nullptr;
  SecTokenCertFields f = {};
  // Zero also stands for a certificate that is unbound, bound to the internal slot or unreadable,
  // so a caller can't tell these from a token without matches.
  if (!b || !b->slot || P11W_IsInternal(b->slot) || t->certFields(V(cert), &f) != 0) return 0;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_SUBJECT, f.subject.data, f.subject.len}};
  return P11W_CountObjects(b->slot, tmpl, 2);
}

int P11W_TraverseCertsWithSubject(SecCertificate* cert, SecObjectVisitor fn, void* arg, SecSlot* slot) {
  const SecTokenDatabase* t = Table();
  SecTokenCertFields f = {};
  if (!t || !cert || !fn || t->certFields(V(cert), &f) != 0) return -1;
  // Without a slot the one in the certificate's binding is searched. No slot at all, or the
  // internal one, counts as nothing to visit and gives 0, while missing arguments give -1.
  if (!slot) {
    SecTokenBinding* b = t->certBinding(V(cert));
    slot = b ? b->slot : nullptr;
  }
  if (!slot || P11W_IsInternal(slot)) return 0;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_SUBJECT, f.subject.data, f.subject.len}};
  SecObjectTraversal walk = {fn, arg, tmpl, 2};
  return P11W_TraverseObjects(slot, &walk);
}

int P11W_TraverseCertsWithNickname(const SecDatum* label, SecSlot* slot, SecObjectVisitor fn, void* arg) {
  if (!slot || P11W_IsInternal(slot)) return 0;
  if (!label || !fn) return -1;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_LABEL, label->data, label->len}};
  SecObjectTraversal walk = {fn, arg, tmpl, 2};
  return P11W_TraverseObjects(slot, &walk);
}

// ---- KEA pairs ----

int P11W_IsKeaUserCert(SecCertificate* cert) {
  const SecTokenDatabase* t = Table();
  SecTokenCertFields f = {};
  if (!t || !cert || t->certFields(V(cert), &f) != 0 || !f.hasTrust) return 0;
  // The 0x40 bit is the one P11W_CertOfTokenObject adds when the private key is on the token, so a
  // certificate without its key does not qualify.
  return (f.trust[0] & 0x40) && (f.keyAlgorithmTag == 52 || f.keyAlgorithmTag == 54);
}

int P11W_SameKeaParams(SecCertificate* a, SecCertificate* b) {
  const SecTokenDatabase* t = Table();
  return t && t->compareKeaParams && a && b && t->compareKeaParams(V(a), V(b)) == 0;
}

SecCertificate* P11W_FindKeaCertInSlot(SecSlot* slot, SecCertificate* cert) {
  const SecTokenDatabase* t = Table();
  if (!t || !t->addRefCert || !slot || !cert) return nullptr;
  for (int i = 0; i < slot->certificateCount; i++) {
    SecCertificate* c = C(slot->certificates[i]);
    // Only the list loaded earlier is searched; the token is not asked. The record returned
    // carries a reference of its own, which the caller releases.
    if (P11W_IsKeaUserCert(c) && P11W_SameKeaParams(c, cert)) return C(t->addRefCert(V(c)));
  }
  return nullptr;
}

SecCertificate* P11W_FindKeaCert(SecCertificate* cert, void* wincx) {
  SecSlotList* list = P11W_SlotsForMechanism(CKM_KEA_KEY_DERIVE, 0, 0);
  if (!list) return nullptr;
  SecCertificate* found = nullptr;
  for (SecSlotListElement* e = list->head; e && !found; e = e->next) {
    // Slots without a default session, or where the login fails, are passed over, so one unusable
    // token does not end the search.
    if (!e->slot->defaultSession || P11W_EnsureLogin(e->slot, 1, wincx) != 0) continue;
    found = P11W_FindKeaCertInSlot(e->slot, cert);
  }
  P11W_FreeSlotList(list);
  return found;
}

int P11W_FindKeaCertPair(SecSlot* first, SecSlot* second, SecCertificate** a, SecCertificate** b) {
  *a = *b = nullptr;
  const SecTokenDatabase* t = Table();
  if (!t || !t->addRefCert || !first || !second) return -1;
  // The first certificate of the first slot that has a partner in the second wins. Both results
  // then carry their own references; without a pair both stay null.
  for (int i = 0; i < first->certificateCount; i++) {
    SecCertificate* c = C(first->certificates[i]);
    if (!P11W_IsKeaUserCert(c)) continue;
    if (SecCertificate* partner = P11W_FindKeaCertInSlot(second, c)) {
      *a = C(t->addRefCert(V(c)));
      *b = partner;
      return 0;
    }
  }
  return -1;
}
