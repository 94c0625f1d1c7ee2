// Certificate and key objects on tokens as the token layer finds them:
// nicknames made from token labels, one-object and counted searches,
// related objects by CKA_ID and the search of every slot. Turning the
// objects into certificate records waits for the certificate layer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

CK_FUNCTION_LIST_PTR F(SecSlot* s) { return s->functionList; }

bool Present(const SecDatum* d) { return d && d->data && d->len; }

// Up to `room` handles of the current search, ten per call.
CK_RV Collect(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count, std::vector<CK_OBJECT_HANDLE>* out, CK_ULONG room) {
  // A PKCS#11 session runs one search at a time, so the guard is held from starting the search
  // until it has been closed.
  SecDefaultSessionGuard busy(slot);
  CK_SESSION_HANDLE h = slot->defaultSession;
  CK_RV rv = F(slot)->C_FindObjectsInit(h, tmpl, count);
  if (rv != CKR_OK) return rv;
  while (out->size() < room) {
    CK_OBJECT_HANDLE batch[10];
    // The batch shrinks to the room left, so a room of 1 asks for one handle. With no real limit,
    // 25 matches arrive as 10, 10 and 5, and the short batch ends the loop.
    CK_ULONG want = room - out->size() < 10 ? room - out->size() : 10, got = 0;
    rv = F(slot)->C_FindObjects(h, batch, want, &got);
    // Leaves the loop instead of returning, so that the search is still closed below; otherwise
    // the session would keep it active.
    if (rv != CKR_OK) break;
    out->insert(out->end(), batch, batch + got);
    if (got < want) break;
  }
  F(slot)->C_FindObjectsFinal(h);
  return rv;
}

}  // namespace

// Builds "token:label", or "token:Cert ID " and hex digits when neither label has text. The caller
// owns the returned string. Null for an internal slot sets no error, while having nothing to name
// it by sets SECERR_BAD_DATA.
char* P11W_TokenNickname(SecSlot* slot, const SecDatum* label, const SecDatum* otherLabel, const SecDatum* id) {
  if (slot->internal) return nullptr;
  std::string nick = std::string(slot->tokenName) + ":";
  const SecDatum* text = Present(label) ? label : Present(otherLabel) ? otherLabel : nullptr;
  if (text) {
    nick.append(reinterpret_cast<const char*>(text->data), text->len);
  } else if (Present(id)) {
    nick += "Cert ID ";
    // Only the last four bytes of a longer ID are shown: 01 02 03 04 05 06 becomes 03040506.
    uint32_t from = id->len > 4 ? id->len - 4 : 0;
    char hex[3];
    for (uint32_t i = from; i < id->len; i++) {
      std::snprintf(hex, sizeof hex, "%02x", id->data[i]);
      nick += hex;
    }
  } else {
    SERR_Set(SECERR_BAD_DATA);
    return nullptr;
  }
  // A label stored with its terminating NUL ends the text there.
  nick.resize(std::strlen(nick.c_str()));
  auto* out = static_cast<char*>(SMEM_Alloc(nick.size() + 1));
  if (out) std::memcpy(out, nick.c_str(), nick.size() + 1);
  return out;
}

// Returns 0 both when the search fails and when nothing matches; the error code tells them apart.
// With several matches the first one reported wins, and the others go unnoticed.
CK_OBJECT_HANDLE P11W_FindOneObject(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_RV rv = Collect(slot, tmpl, count, &found, 1);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), 0;
  if (found.empty()) return SERR_Set(SSLERR_NO_CERTIFICATE), 0;
  return found[0];
}

CK_OBJECT_HANDLE P11W_FindRelatedObject(SecSlot* slot, CK_OBJECT_HANDLE object, CK_OBJECT_CLASS cls) {
  CK_ATTRIBUTE id = {CKA_ID, nullptr, 0};
  CK_RV rv = P11W_ReadAttributes(nullptr, slot, object, &id, 1);
  if (rv != CKR_OK) return P11W_SetMappedError(rv), 0;
  // The template points into the ID value just read, so that buffer may be freed only after the
  // search.
  CK_ATTRIBUTE tmpl[] = {{CKA_ID, id.pValue, id.ulValueLen}, {CKA_CLASS, &cls, sizeof cls}};
  CK_OBJECT_HANDLE found = P11W_FindOneObject(slot, tmpl, 2);
  SMEM_Free(id.pValue);
  return found;
}

// A failed search also gives 0, so a caller that must tell it from an empty result has to look at
// the error code.
int P11W_CountObjects(SecSlot* slot, CK_ATTRIBUTE* tmpl, CK_ULONG count) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_RV rv = Collect(slot, tmpl, count, &found, CK_ULONG(-1));
  if (rv != CKR_OK) return P11W_SetMappedError(rv), 0;
  return int(found.size());
}

int P11W_TraverseObjects(SecSlot* slot, const SecObjectTraversal* t) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_RV rv = Collect(slot, t->tmpl, t->count, &found, CK_ULONG(-1));
  if (rv != CKR_OK) return P11W_SetMappedError(rv), -1;
  // The callbacks run after Collect has closed its search and dropped the guard, so the session is
  // no longer tied up by this traversal.
  for (CK_OBJECT_HANDLE h : found) t->fn(slot, h, t->arg);
  return 0;
}

int P11W_ObjectHasZeroId(SecSlot* slot, CK_OBJECT_HANDLE object) {
  CK_ATTRIBUTE id = {CKA_ID, nullptr, 0};
  if (P11W_ReadAttributes(nullptr, slot, object, &id, 1) != CKR_OK) return 0;
  const auto* b = static_cast<const uint8_t*>(id.pValue);
  // An empty ID does not count as zero, and neither does one that cannot be read. The loop stops
  // at the first nonzero byte, so 00 00 gives 1 and 00 01 gives 0.
  int zero = id.ulValueLen > 0;
  for (CK_ULONG i = 0; zero && i < id.ulValueLen; i++) zero = b[i] == 0;
  SMEM_Free(id.pValue);
  return zero;
}

CK_OBJECT_HANDLE P11W_FindPrivateKeyById(SecSlot* slot, const SecDatum* id) {
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE tmpl[] = {{CKA_ID, id->data, id->len}, {CKA_CLASS, &cls, sizeof cls}};
  return P11W_FindOneObject(slot, tmpl, 2);
}

// Does not log in. Tokens hide private objects until login, so the caller sees to that first, as
// P11W_FindRecipientCertAndKey does.
SecPrivateKey* P11W_PrivateKeyById(SecSlot* slot, const SecDatum* id, void* wincx) {
  CK_OBJECT_HANDLE object = P11W_FindPrivateKeyById(slot, id);
  return object ? P11W_NewPrivateKey(slot, 0, 0, object, wincx) : nullptr;
}

CK_OBJECT_HANDLE P11W_FindObjectInAnySlot(SecSlot** out, CK_ATTRIBUTE* tmpl, CK_ULONG count, void* wincx) {
  *out = nullptr;
  SecSlotList* list = P11W_SlotsForMechanism(CK_MECHANISM_TYPE(-1), 0, 0);
  if (!list) return 0;
  CK_OBJECT_HANDLE found = 0;
  // A token whose login failed or was cancelled may hold the object: its
  // login's error is the answer, not that there is none.
  int32_t loginError = 0;
  for (SecSlotListElement* e = list->head; e && !found; e = e->next) {
    SecSlot* s = e->slot;
    if (!P11W_IsFriendly(s) && P11W_EnsureLogin(s, 0, wincx) != 0) {
      if (!loginError) loginError = SERR_Get();
      continue;
    }
    found = P11W_FindOneObject(s, tmpl, count);
    // The caller gets a reference of its own, which it must release, because the list is freed
    // before returning.
    if (found) *out = P11W_AddRefSlot(s);
  }
  P11W_FreeSlotList(list);
  // Set after the loop because a search in a later slot may have overwritten the error code. The
  // first login error takes precedence.
  if (!found) SERR_Set(loginError < 0 ? loginError : SSLERR_NO_CERTIFICATE);
  return found;
}

namespace {

// Tokens keep CKA_SERIAL_NUMBER as the DER INTEGER; some writers keep only
// its content octets.
std::vector<std::vector<uint8_t>> SerialForms(const SecDatum& serial) {
  std::vector<uint8_t> content(serial.data, serial.data + serial.len);
  std::vector<uint8_t> der = {0x02};
  size_t n = content.size();
  // Lengths below 128 fit in one byte, so 01 23 becomes 02 02 01 23. Longer ones get a count byte
  // followed by the length, high byte first: 300 is written as 82 01 2c.
  if (n < 0x80) {
    der.push_back(uint8_t(n));
  } else {
    std::vector<uint8_t> length;
    for (size_t v = n; v; v >>= 8) length.insert(length.begin(), uint8_t(v & 0xff));
    der.push_back(uint8_t(0x80 | length.size()));
    der.insert(der.end(), length.begin(), length.end());
  }
  der.insert(der.end(), content.begin(), content.end());
  return {der, content};
}

// Tries the DER form of the serial first and then the bare content octets, returning the first
// match. Missing input returns 0 without setting an error, so callers set their own.
CK_OBJECT_HANDLE CertWithIssuerSerial(SecSlot* slot, const SecIssuerSerialItems* is) {
  if (!is || !is->derIssuer.data || !is->serialNumber.data) return 0;
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  for (std::vector<uint8_t>& serial : SerialForms(is->serialNumber)) {
    CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                           {CKA_ISSUER, is->derIssuer.data, is->derIssuer.len},
                           {CKA_SERIAL_NUMBER, serial.data(), serial.size()}};
    if (CK_OBJECT_HANDLE found = P11W_FindOneObject(slot, tmpl, 3)) return found;
  }
  return 0;
}

}  // namespace

SecCertificate* P11W_FindCertByIssuerSerial(SecSlot** out, const SecIssuerSerialItems* is, void* wincx) {
  if (out) *out = nullptr;
  SecSlotList* list = P11W_SlotsForMechanism(CK_MECHANISM_TYPE(-1), 0, 0);
  if (!list) return nullptr;
  SecCertificate* cert = nullptr;
  for (SecSlotListElement* e = list->head; e && !cert; e = e->next) {
    SecSlot* s = e->slot;
    if (!P11W_IsFriendly(s) && P11W_EnsureLogin(s, 0, wincx) != 0) continue;
    CK_OBJECT_HANDLE object = CertWithIssuerSerial(s, is);
    // If no certificate record comes back for the object, cert stays null and the search moves on
    // to the next slot.
    if (object) cert = P11W_CertOfTokenObject(s, object, nullptr);
    if (cert && out) *out = P11W_AddRefSlot(s);
  }
  P11W_FreeSlotList(list);
  if (!cert) SERR_Set(SSLERR_NO_CERTIFICATE);
  return cert;
}

// Walks slots first and recipients second, so slot order decides: if the first slot holds the key
// for recipients[2] and the next one that for recipients[0], the result is 2. The recipients array
// ends with a null pointer.
CK_OBJECT_HANDLE P11W_FindRecipient(SecSlot** out, const SecIssuerSerialItems* const* recipients, int* matched,
                                    void* wincx) {
  *out = nullptr;
  if (matched) *matched = -1;
  SecSlotList* list = recipients ? P11W_SlotsForMechanism(CK_MECHANISM_TYPE(-1), 0, 0) : nullptr;
  if (!list) return 0;
  CK_OBJECT_HANDLE found = 0;
  for (SecSlotListElement* e = list->head; e && !found; e = e->next) {
    SecSlot* s = e->slot;
    if (!P11W_IsFriendly(s) && P11W_EnsureLogin(s, 0, wincx) != 0) continue;
    for (int i = 0; recipients[i] && !found; i++) {
      CK_OBJECT_HANDLE object = CertWithIssuerSerial(s, recipients[i]);
      // Only a certificate whose key is here can open the message.
      if (!object || !P11W_FindRelatedObject(s, object, CKO_PRIVATE_KEY)) continue;
      found = object;
      *out = P11W_AddRefSlot(s);
      if (matched) *matched = i;
    }
  }
  P11W_FreeSlotList(list);
  if (!found) SERR_Set(SSLERR_NO_CERTIFICATE);
  return found;
}

// Returns certificate and key together or neither. The slot reference from P11W_FindRecipient
// passes to the caller through out, or is released here when out is null or a step fails.
SecCertificate* P11W_FindRecipientCertAndKey(SecSlot** out, const SecIssuerSerialItems* const* recipients, int* matched,
                                             SecPrivateKey** key, void* wincx) {
  *key = nullptr;
  SecSlot* slot = nullptr;
  CK_OBJECT_HANDLE object = P11W_FindRecipient(&slot, recipients, matched, wincx);
  if (out) *out = nullptr;
  if (!object) return nullptr;
  SecCertificate* cert = nullptr;
  SecDatum id = {};
  // P11W_FindRecipient does not log in to friendly slots, so login is ensured here before the
  // private key is looked up by the certificate's ID.
  if (P11W_EnsureLogin(slot, 0, wincx) == 0 && P11W_ReadAttribute(slot, object, CKA_ID, nullptr, &id) == 0) {
    *key = P11W_PrivateKeyById(slot, &id, wincx);
    SMEM_Free(id.data);
    if (*key) cert = P11W_CertOfTokenObject(slot, object, nullptr);
  }
  if (!cert) {
    if (*key) P11W_FreePrivateKey(*key);
    *key = nullptr;
    if (matched) *matched = -1;
    P11W_ReleaseSlot(slot);
    return nullptr;
  }
  if (out) *out = slot;
  else P11W_ReleaseSlot(slot);
  return cert;
}

// The first colon splits token from label: "Card:a:b" looks for "a:b" on "Card". Without a colon
// the whole name is a label in the internal key slot. On success q->slot holds a reference the
// caller must release.
CK_OBJECT_HANDLE P11W_FindCertObjectByNickname(SecCertNicknameQuery* q) {
  q->slot = nullptr;
  const char* colon = std::strchr(q->nickname, ':');
  std::string token = colon ? std::string(q->nickname, colon) : std::string();
  const char* label = colon ? colon + 1 : q->nickname;
  SecSlot* slot = colon ? P11W_FindSlotByTokenName(token.c_str()) : P11W_InternalKeySlot();
  if (!slot) return 0;
  CK_OBJECT_HANDLE found = 0;
  if (P11W_IsFriendly(slot) || P11W_EnsureLogin(slot, 0, q->wincx) == 0) {
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    size_t n = std::strlen(label);
    // Some writers store the label with its terminating NUL.
    for (size_t len : {n, n + 1}) {
      // For n + 1 the length takes in the string's own NUL, so the read stays within the nickname.
      CK_ATTRIBUTE tmpl[] = {{CKA_LABEL, const_cast<char*>(label), len}, {CKA_CLASS, &cls, sizeof cls}};
      found = P11W_FindOneObject(slot, tmpl, 2);
      if (found) break;
    }
  }
  if (found) q->slot = slot;
  else P11W_ReleaseSlot(slot);
  return found;
}

// Tags 52 to 55 and 121 collapse into 119, and others pass through unchanged: 53 gives 119, 56
// stays 56.
int P11W_NormalizeDsaTag(int tag) { return (tag >= 52 && tag <= 55) || tag == 121 ? 119 : tag; }
