// The built-in token's objects: the rules every new object passes (with the
// defaults they add), attribute reads and writes, copy, destroy and search,
// and the key- and certificate-database records that become token objects
// of slot 2.
#include <cstring>
#include <string>

#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secrsa.h"
#include "security/token/softoken.h"

namespace softoken {

namespace {

// The range test relies on the six RSA private components having consecutive type numbers, from
// the private exponent to the coefficient. CKA_VALUE counts as secret by class, because a DSA
// private key keeps its private value there while a DSA public key keeps its public value under
// the same type.
bool IsSecretAttr(const Object* o, CK_ATTRIBUTE_TYPE t) {
  if (t >= CKA_PRIVATE_EXPONENT && t <= CKA_COEFFICIENT) return true;
  return t == CKA_VALUE && (o->cls == CKO_PRIVATE_KEY || o->cls == CKO_SECRET_KEY);
}

// How far an attribute may change after creation. FREE can be set at will, CREATION_ONLY can be
// given in a create or copy template but not set later, and FIXED is refused by both copy and set.
// ONE_WAY moves only towards the stricter value when set: sensitive to true, extractable to false.
enum Change { FREE, CREATION_ONLY, FIXED, ONE_WAY };

Change ChangeClass(const Object* o, CK_ATTRIBUTE_TYPE t) {
  switch (t) {
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE: return CREATION_ONLY;
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_KEY_TYPE:
    case CKA_PRIME:
    case CKA_SUBPRIME:
    case CKA_BASE:
    case CKA_VALUE_LEN:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_VND_DB_KEY: return FIXED;
    // Only a data object's value is plain content. For keys and certificates the value belongs
    // with the backing or the database record, which a later write here would not update.
    case CKA_VALUE: return o->cls == CKO_DATA ? FREE : FIXED;
    case CKA_SUBJECT: return o->cls == CKO_CERTIFICATE ? FIXED : FREE;
    case CKA_SENSITIVE:
    case CKA_EXTRACTABLE: return ONE_WAY;
    default:
      // Catches the RSA numbers by range, since they run consecutively from the modulus to the
      // coefficient. A type that no case names ends up FREE, so a new attribute that must not
      // change needs its own case.
      if (t >= CKA_MODULUS && t <= CKA_COEFFICIENT) return FIXED;
      return FREE;
  }
}

// Copies an attribute into pool memory, so the copy lives as long as the pool. A missing attribute
// gives false, which lets callers chain calls with && and stop at the first gap. An empty value
// still allocates one byte but gets length 0.
bool CopyAttr(ArenaPool* pool, SecDatum* item, const Attr* a) {
  if (!a) return false;
  if (!SDATUM_Alloc(pool, item, uint32_t(a->value.size() ? a->value.size() : 1))) return false;
  if (!a->value.empty()) std::memcpy(item->data, a->value.data(), a->value.size());
  item->len = uint32_t(a->value.size());
  return true;
}

// Has the void* signature that freeBacking needs, so an object can hold a key without knowing its
// type.
void DestroyLowPublic(void* k) { SKEY_DestroyLowPublicKey(static_cast<SecLowPublicKey*>(k)); }

// Turns a private-key object's attributes into the key structure the database and the RSA and DSA
// code use. The values must still be present, so ValidatePrivate calls this before it blanks them.
// A successful result belongs to the caller, who ends it with SKEY_DestroyLowPrivateKey.
SecLowPrivateKey* BuildLowPrivate(const Object* o) {
  CK_ULONG kt;
  if (!o->Ulong(CKA_KEY_TYPE, &kt)) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* k = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPrivateKey)));
  bool ok = k != nullptr;
  if (ok && kt == CKK_RSA) {
    k->keyType = SLOWKEY_RSA;
    static const uint8_t zero = 0;
    // No attribute carries the version field of an RSA private key, so it is supplied here as the
    // single byte 0, the PKCS#1 version of a two-prime key.
    Attr version(0, &zero, 1);
    auto& r = k->u.rsa;
    ok = CopyAttr(pool, &r.modulus, o->Find(CKA_MODULUS)) && CopyAttr(pool, &r.version, &version) &&
         CopyAttr(pool, &r.publicExponent, o->Find(CKA_PUBLIC_EXPONENT)) &&
         CopyAttr(pool, &r.privateExponent, o->Find(CKA_PRIVATE_EXPONENT)) &&
         CopyAttr(pool, &r.prime1, o->Find(CKA_PRIME_1)) && CopyAttr(pool, &r.prime2, o->Find(CKA_PRIME_2)) &&
         CopyAttr(pool, &r.exponent1, o->Find(CKA_EXPONENT_1)) &&
         CopyAttr(pool, &r.exponent2, o->Find(CKA_EXPONENT_2)) &&
         CopyAttr(pool, &r.coefficient, o->Find(CKA_COEFFICIENT));
  } else if (ok && kt == CKK_DSA) {
    k->keyType = SLOWKEY_DSA;
    auto& d = k->u.dsa;
    // The public value comes from CKA_VND_DB_KEY because CKA_VALUE of a DSA private key is the
    // private value. That is why ValidatePrivate demands both attributes.
    ok = CopyAttr(pool, &d.prime, o->Find(CKA_PRIME)) && CopyAttr(pool, &d.subPrime, o->Find(CKA_SUBPRIME)) &&
         CopyAttr(pool, &d.base, o->Find(CKA_BASE)) && CopyAttr(pool, &d.publicValue, o->Find(CKA_VND_DB_KEY)) &&
         CopyAttr(pool, &d.privateValue, o->Find(CKA_VALUE));
  } else {
    ok = false;
  }
  if (!ok) {
    if (k && k->keyType) {
      SKEY_DestroyLowPrivateKey(k);
    } else {
      SPOOL_Free(pool);
    }
    return nullptr;
  }
  k->pool = pool;
  return k;
}

// Declared early because AddCertObject links objects before the definition appears.
void LinkObject(Session* s, Object* o);

// ---- certificates, kept in the certificate database ----

std::vector<uint8_t> Unsigned(const SecDatum& d) {
  // Stops one byte before the end, so a value of zeros keeps its last byte: 00 00 becomes 00, and
  // 00 C1 05 becomes C1 05. Empty input gives an empty result.
  uint32_t z = 0;
  while (z + 1 < d.len && d.data[z] == 0) z++;
  return std::vector<uint8_t>(d.data + z, d.data + d.len);
}

// The RSA modulus or DSA public value that files a key, as the record
// holds it; keys and certificates are paired by its value alone.
std::vector<uint8_t> PublicValue(const SecLowPublicKey* k) {
  // Leading zeros are kept here, since the key id is a hash of these exact bytes. Comparisons
  // between a key and a certificate go through Unsigned instead. A key type other than RSA is read
  // as DSA.
  const SecDatum& v = k->keyType == SLOWKEY_RSA ? k->u.rsa.modulus : k->u.dsa.publicValue;
  return std::vector<uint8_t>(v.data, v.data + v.len);
}

void ReleaseCert(void* cert) {
  const SecTokenDatabase* db = Db();
  if (db && db->releaseCert) db->releaseCert(cert);
}

// The least a database table must offer before certificates are handled. The helpers here call
// certFields and certPublicKey without testing them, so a path that reaches those helpers has to
// pass this test first. Other entries, such as makePermanent, are tested where they are used.
bool CertOk(const SecTokenDatabase* db) {
  return db && db->importTempCert && db->releaseCert && db->certFields && db->certPublicKey;
}

// The certificate's public value without leading zeros, or empty.
std::vector<uint8_t> CertPublicValue(void* cert) {
  // Relies on the caller having passed CertOk. The bytes are copied out before the key is
  // destroyed, and an unreadable key gives an empty value.
  SecLowPublicKey* k = Db()->certPublicKey(cert);
  if (!k) return {};
  std::vector<uint8_t> raw = PublicValue(k);
  SecDatum d = {0, raw.data(), uint32_t(raw.size())};
  std::vector<uint8_t> v = raw.empty() ? raw : Unsigned(d);
  SKEY_DestroyLowPublicKey(k);
  return v;
}

// A database certificate as a token object (handle top byte 0x80); takes
// over the certificate.
Object* CertObject(Slot* slot, void* cert, const uint8_t* id, size_t idLen) {
  SecTokenCertFields f = {};
  // The certificate is released on failure too, so the caller has given it up whatever the result.
  if (Db()->certFields(cert, &f) != 0) {
    ReleaseCert(cert);
    return nullptr;
  }
  static const CK_BBOOL t = 1, no = 0;
  auto* o = new Object;
  o->slot = slot;
  o->cls = CKO_CERTIFICATE;
  o->classSet = true;
  o->inDb = true;
  CK_ULONG cls = CKO_CERTIFICATE, type = CKC_X_509;
  o->Add(CKA_CLASS, &cls, sizeof cls);
  o->Add(CKA_CERTIFICATE_TYPE, &type, sizeof type);
  o->Add(CKA_TOKEN, &t, 1);
  o->Add(CKA_PRIVATE, &no, 1);
  o->Add(CKA_MODIFIABLE, &t, 1);
  // A certificate without a nickname still gets an empty label, so the attribute can be found and
  // matched.
  o->Add(CKA_LABEL, f.nickname, f.nickname ? std::strlen(f.nickname) : 0);
  o->Add(CKA_ID, id, idLen);
  o->Add(CKA_SUBJECT, f.subject.data, f.subject.len);
  o->Add(CKA_ISSUER, f.issuer.data, f.issuer.len);
  o->Add(CKA_SERIAL_NUMBER, f.serial.data, f.serial.len);
  o->Add(CKA_VALUE, f.der.data, f.der.len);
  o->backing = cert;
  o->backingTable = Db();
  // The counter fills the low 28 bits and the kind goes above them. Counter 0x25 becomes
  // 0x80000025, which LinkObject files in chain 5 (0x25 & 31) and does not tie to a session.
  o->handle = (slot->nextObject++ & 0x0fffffff) | kDbCert;
  return o;
}

// Compares the whole DER encoding, so two certificates for the same key or subject count as
// different. This is what lets repeated searches and the later full load meet the same certificate
// without listing it twice.
bool HaveCertObject(Slot* slot, const SecDatum& der) {
  for (auto& chain : slot->objects)
    for (Object* o : chain)
      if (o->cls == CKO_CERTIFICATE) {
        const Attr* v = o->Find(CKA_VALUE);
        if (v && v->value.size() == der.len && std::memcmp(v->value.data(), der.data, der.len) == 0) return true;
      }
  return false;
}

// Links a certificate object for a database certificate unless the slot
// has one; takes over the certificate. Its id is the key's.
void AddCertObject(Session* s, void* cert, const std::vector<uint8_t>& publicValue) {
  SecTokenCertFields f = {};
  if (Db()->certFields(cert, &f) != 0 || HaveCertObject(s->slot, f.der)) {
    ReleaseCert(cert);
    return;
  }
  uint8_t id[20];
  // The id is the SHA-1 of the value as filed, leading zeros included. LoadOne and LoadNamedOne
  // hash the same bytes for the key objects, so one CKA_ID finds the certificate together with its
  // keys.
  SCRY_Sha1Buffer(id, publicValue.data(), uint32_t(publicValue.size()));
  if (Object* o = CertObject(s->slot, cert, id, sizeof id)) LinkObject(s, o);
}

// Pairs a public value, stripped by Unsigned, with a certificate. A non-null cert is one still
// held by this entry; whoever takes it over sets the field to null or passes it on for good.
struct CertMatch {
  std::vector<uint8_t> value;
  void* cert = nullptr;
};

int MatchUserCert(void* cert, void* argp) {
  auto* m = static_cast<CertMatch*>(argp);
  // Each certificate handed to this callback is either kept or released here. Testing m->cert
  // first keeps the first match and releases later ones, even if the walk goes on after a match.
  if (m->cert || CertPublicValue(cert) != m->value) {
    ReleaseCert(cert);
    return 0;
  }
  m->cert = cert;
  return 1;
}

// Checks a certificate object and has the database parse it. A session certificate ends with a
// temporary import; a token certificate must also have its private key on file and is then made
// permanent. The cheap template checks come first so that a bad template never reaches the
// database.
CK_RV ValidateCert(Object* o) {
  if (!o->Find(CKA_CERTIFICATE_TYPE)) return CKR_TEMPLATE_INCOMPLETE;
  if (o->Bool(CKA_PRIVATE)) return CKR_ATTRIBUTE_VALUE_INVALID;
  CK_ULONG type;
  if (!o->Ulong(CKA_CERTIFICATE_TYPE, &type) || type != CKC_X_509) return CKR_ATTRIBUTE_VALUE_INVALID;
  const Attr* value = o->Find(CKA_VALUE);
  if (!value || !o->Find(CKA_SUBJECT)) return CKR_TEMPLATE_INCOMPLETE;
  const SecTokenDatabase* db = Db();
  if (!CertOk(db)) return CKR_ATTRIBUTE_VALUE_INVALID;
  const Attr* label = o->Find(CKA_LABEL);
  std::string nick = label ? std::string(label->value.begin(), label->value.end()) : std::string();
  SecDatum der = {0, const_cast<uint8_t*>(value->value.data()), uint32_t(value->value.size())};
  void* cert = db->importTempCert(&der, nick.empty() ? nullptr : nick.c_str());
  if (!cert) return CKR_ATTRIBUTE_VALUE_INVALID;
  // From here the object holds the certificate, so the error returns below do not release it
  // themselves.
  o->backing = cert;
  o->backingTable = db;
  SecTokenCertFields f = {};
  if (db->certFields(cert, &f) != 0) return CKR_ATTRIBUTE_VALUE_INVALID;
  // Issuer and serial number come from the parsed certificate only where the template left them
  // out; values given in the template stay.
  o->AddIfAbsent(CKA_ID, nullptr, 0);
  o->AddIfAbsent(CKA_ISSUER, f.issuer.data, f.issuer.len);
  o->AddIfAbsent(CKA_SERIAL_NUMBER, f.serial.data, f.serial.len);
  if (!o->Bool(CKA_TOKEN)) return CKR_OK;
  // A token certificate is accepted only when its private key is already in the key database, so
  // the key has to be stored first. A table without this entry refuses the certificate as well.
  if (!db->keyExistsForCert || db->keyExistsForCert(cert) != 1) return CKR_ATTRIBUTE_VALUE_INVALID;
  static const uint32_t kUser[3] = {0x40, 0x40, 0x40};
  if (!db->makePermanent || db->makePermanent(cert, nick.empty() ? nullptr : nick.c_str(), kUser) != 0)
    return CKR_HOST_MEMORY;
  if (const Attr* usage = o->Find(CKA_VND_TRUST_USAGE)) {
    uint32_t u = 0;
    // Takes at most four bytes in the machine's own byte order. A shorter value leaves the
    // remaining bytes zero, and a longer one is cut off.
    std::memcpy(&u, usage->value.data(), usage->value.size() < sizeof u ? usage->value.size() : sizeof u);
    if (!db->addUserTrust || db->addUserTrust(cert, u) != 0) return CKR_HOST_MEMORY;
  }
  // The kind is added only once the database has accepted the certificate, and it must be there
  // before LinkObject, which reads it to decide whether a session owns the object.
  o->handle |= kDbCert;
  o->inDb = true;
  return CKR_OK;
}

// Defaults shared by the three key classes. Success means the key type is readable, which is why
// the callers read it again without checking the result.
CK_RV ValidateKeyCommon(Object* o) {
  CK_ULONG kt;
  if (!o->Ulong(CKA_KEY_TYPE, &kt)) return CKR_TEMPLATE_INCOMPLETE;
  o->AddIfAbsent(CKA_ID, nullptr, 0);
  o->AddIfAbsent(CKA_START_DATE, nullptr, 0);
  o->AddIfAbsent(CKA_END_DATE, nullptr, 0);
  o->AddBoolIfAbsent(CKA_DERIVE, true);
  o->AddBoolIfAbsent(CKA_LOCAL, false);
  return CKR_OK;
}

// Requires the components of the key type, then fills in the usage flags the algorithm can
// support: RSA defaults to encrypt, verify, recover and wrap, DSA to verify alone. Template values
// take precedence because only absent flags are added.
CK_RV ValidatePublic(Object* o) {
  CK_RV rv = ValidateKeyCommon(o);
  if (rv) return rv;
  CK_ULONG kt = 0;
  o->Ulong(CKA_KEY_TYPE, &kt);
  if (kt == CKK_RSA) {
    if (!o->Find(CKA_MODULUS) || !o->Find(CKA_PUBLIC_EXPONENT)) return CKR_TEMPLATE_INCOMPLETE;
    for (auto t : {CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP}) o->AddBoolIfAbsent(t, true);
  } else if (kt == CKK_DSA) {
    for (auto t : {CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE})
      if (!o->Find(t)) return CKR_TEMPLATE_INCOMPLETE;
    o->AddBoolIfAbsent(CKA_VERIFY, true);
    for (auto t : {CKA_ENCRYPT, CKA_VERIFY_RECOVER, CKA_WRAP}) o->AddBoolIfAbsent(t, false);
  } else {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  o->AddIfAbsent(CKA_SUBJECT, nullptr, 0);
  // The object has no backing yet, so LowPublicOf builds a new key here, and the object keeps it
  // for later calls.
  o->backing = LowPublicOf(o);
  o->freeBacking = DestroyLowPublic;
  // Nothing is written to the key database for a public key. The handle kind alone detaches it
  // from the session, and ForgetDatabaseObjects later drops it by that same kind.
  if (o->Bool(CKA_TOKEN)) o->handle |= kDbPublic;
  return CKR_OK;
}

// Checks a private key, builds its low-level form and gives that form a home: the database for a
// token key, the object's backing for a session key. The order matters, because the RSA attributes
// are blanked at the end and the key can no longer be built from them afterwards.
CK_RV ValidatePrivate(Session* s, Object* o) {
  CK_RV rv = ValidateKeyCommon(o);
  if (rv) return rv;
  CK_ULONG kt = 0;
  o->Ulong(CKA_KEY_TYPE, &kt);
  if (kt == CKK_RSA) {
    for (auto t : {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
                   CKA_EXPONENT_2, CKA_COEFFICIENT})
      if (!o->Find(t)) return CKR_TEMPLATE_INCOMPLETE;
    const Attr* m = o->Find(CKA_MODULUS);
    // The modulus is copied first because Replace changes the same attribute lists that m points
    // into. The result overrides any CKA_VND_DB_KEY from the template, so an RSA key is filed
    // under its own modulus.
    std::vector<uint8_t> mod = m->value;
    o->Replace(CKA_VND_DB_KEY, mod.data(), mod.size());
    for (auto t : {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP})
      o->AddBoolIfAbsent(t, true);
  } else if (kt == CKK_DSA) {
    // DSA has no public value among the standard private-key attributes, so the caller must pass
    // it in CKA_VND_DB_KEY. The record is filed under it.
    for (CK_ATTRIBUTE_TYPE t :
         std::initializer_list<CK_ATTRIBUTE_TYPE>{CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE, CKA_VND_DB_KEY})
      if (!o->Find(t)) return CKR_TEMPLATE_INCOMPLETE;
    for (auto t : {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_SIGN}) o->AddBoolIfAbsent(t, true);
    for (auto t : {CKA_DECRYPT, CKA_SIGN_RECOVER, CKA_UNWRAP}) o->AddBoolIfAbsent(t, false);
  } else {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  o->AddIfAbsent(CKA_SUBJECT, nullptr, 0);
  // The key values came in through a template, so the token cannot vouch that they were never
  // exposed. Both flags are forced to false whatever the template says.
  o->ReplaceBool(CKA_ALWAYS_SENSITIVE, false);
  o->ReplaceBool(CKA_NEVER_EXTRACTABLE, false);
  SecLowPrivateKey* low = BuildLowPrivate(o);
  if (!low) return CKR_HOST_MEMORY;
  if (o->Bool(CKA_TOKEN)) {
    const SecTokenDatabase* db = Db();
    const Attr* dbKey = o->Find(CKA_VND_DB_KEY);
    SecDatum dk = {0, const_cast<uint8_t*>(dbKey->value.data()), uint32_t(dbKey->value.size())};
    const Attr* label = o->Find(CKA_LABEL);
    std::string nick = label ? std::string(label->value.begin(), label->value.end()) : std::string();
    // A missing table or storeKey entry becomes -1 and is reported as a device error, the same as
    // a failed store.
    int rc = db && db->storeKey ? db->storeKey(low, &dk, nick.c_str(), s->slot->password) : -1;
    // A token key does not keep the low-level key as backing; LowPrivateOf fetches it again from
    // the database by CKA_VND_DB_KEY when it is needed.
    SKEY_DestroyLowPrivateKey(low);
    if (rc != 0) return CKR_DEVICE_ERROR;
    o->handle |= kDbPrivate;
    o->inDb = true;
    // A user certificate waiting for this key becomes an object with it.
    if (CertOk(db) && db->forEachUserCert) {
      CertMatch m;
      // The wanted value is stripped because MatchUserCert compares it with CertPublicValue, which
      // strips too. A filed modulus 00 C1 05 thus matches a certificate holding C1 05.
      m.value = Unsigned(dk);
      db->forEachUserCert(MatchUserCert, &m);
      if (m.cert) {
        SecTokenCertFields f = {};
        // A certificate without a nickname takes the key's label. This has to come before
        // AddCertObject, which copies the nickname into the new object's label.
        if (db->certFields(m.cert, &f) == 0 && !f.nickname && db->ensureNickname)
          db->ensureNickname(m.cert, nick.c_str());
        // Passes the unstripped value, so the certificate's id is the hash of the filed bytes.
        // AddCertObject takes over the certificate, so it is not released here.
        AddCertObject(s, m.cert, std::vector<uint8_t>(dk.data, dk.data + dk.len));
      }
    }
  } else {
    // For a sensitive session RSA key this backing becomes the only holder of the private
    // components once the loop below has blanked the attributes.
    o->backing = low;
    o->freeBacking = DestroyLowPrivate;
  }
  // The attributes are emptied, not removed, so Find still reports them as present. Operations
  // work from the backing or the database record instead.
  if (o->Bool(CKA_SENSITIVE))
    for (CK_ATTRIBUTE_TYPE t = CKA_PRIVATE_EXPONENT; t <= CKA_COEFFICIENT; t++)
      if (o->Find(t)) o->Replace(t, nullptr, 0);
  return CKR_OK;
}

// Secret keys exist only as public session objects here, so a token or private template is refused
// before defaults are added.
CK_RV ValidateSecret(Session* s, Object* o) {
  if (o->Bool(CKA_TOKEN) || o->Bool(CKA_PRIVATE)) return CKR_ATTRIBUTE_VALUE_INVALID;
  CK_RV rv = ValidateKeyCommon(o);
  if (rv) return rv;
  // The default depends on the slot: a key made without CKA_SENSITIVE is sensitive on slot 3 and
  // not on the others.
  o->AddBoolIfAbsent(CKA_SENSITIVE, s->slot->id == 3);
  for (auto t : {CKA_EXTRACTABLE, CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP}) o->AddBoolIfAbsent(t, true);
  for (auto t : {CKA_SIGN, CKA_VERIFY}) o->AddBoolIfAbsent(t, false);
  const Attr* v = o->Find(CKA_VALUE);
  if (!v) return CKR_TEMPLATE_INCOMPLETE;
  o->ReplaceBool(CKA_ALWAYS_SENSITIVE, false);
  o->ReplaceBool(CKA_NEVER_EXTRACTABLE, false);
  CK_ULONG kt = 0;
  o->Ulong(CKA_KEY_TYPE, &kt);
  switch (kt) {
    case CKK_GENERIC_SECRET:
    case CKK_RC2:
    case CKK_RC4:
    case CKK_CAST:
    case CKK_CAST3:
    case CKK_CAST5:
    // The length of these key types varies, so it is taken from the actual value and overrides the
    // template: a 16-byte RC4 key gets CKA_VALUE_LEN 16.
    case CKK_RC5: o->ReplaceUlong(CKA_VALUE_LEN, v->value.size()); break;
    case CKK_DES:
    case CKK_DES2:
    case CKK_DES3:
    case CKK_CDMF: {
      // Parity is set on a copy that then replaces the stored value. The copy holds key bytes, so
      // it is wiped before its memory is given back.
      std::vector<uint8_t> bytes = v->value;
      SetOddParity(bytes.data(), bytes.size());
      o->Replace(CKA_VALUE, bytes.data(), bytes.size());
      SMEM_Wipe(bytes.data(), bytes.size());
      break;
    }
    default: break;
  }
  return CKR_OK;
}

// The chain comes from the low five bits, which the kind in the top bits does not affect. A clear
// top bit marks a session object, which also goes on the session's list so that it ends with the
// session. The handle must therefore be final before this call.
void LinkObject(Session* s, Object* o) {
  o->slot->objects[o->handle & 31].push_back(o);
  if (!(o->handle & 0x80000000)) {
    o->session = s;
    s->objects.push_back(o);
  }
}

}  // namespace

void DestroyLowPrivate(void* k) { SKEY_DestroyLowPrivateKey(static_cast<SecLowPrivateKey*>(k)); }

// Gives the low-level public key of an object. With a backing, the result is the object's own and
// must not be destroyed by the caller. Otherwise a new key is built from the attributes in its own
// pool, and nothing here records it on the object. Null means an unsupported type, a missing
// component or no memory.
SecLowPublicKey* LowPublicOf(Object* o) {
  if (o->backing && o->cls == CKO_PUBLIC_KEY) return static_cast<SecLowPublicKey*>(o->backing);
  CK_ULONG kt;
  if (!o->Ulong(CKA_KEY_TYPE, &kt)) return nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_MEDIUM);
  if (!pool) return nullptr;
  auto* k = static_cast<SecLowPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPublicKey)));
  bool ok = k != nullptr;
  if (ok && kt == CKK_RSA) {
    k->keyType = SLOWKEY_RSA;
    ok = CopyAttr(pool, &k->u.rsa.modulus, o->Find(CKA_MODULUS)) &&
         CopyAttr(pool, &k->u.rsa.publicExponent, o->Find(CKA_PUBLIC_EXPONENT));
  } else if (ok && kt == CKK_DSA) {
    k->keyType = SLOWKEY_DSA;
    ok = CopyAttr(pool, &k->u.dsa.prime, o->Find(CKA_PRIME)) &&
         CopyAttr(pool, &k->u.dsa.subPrime, o->Find(CKA_SUBPRIME)) &&
         CopyAttr(pool, &k->u.dsa.base, o->Find(CKA_BASE)) && CopyAttr(pool, &k->u.dsa.publicValue, o->Find(CKA_VALUE));
  } else {
    ok = false;
  }
  if (!ok) {
    // The key structure was allocated from the same pool, so this frees it along with any
    // components already copied.
    SPOOL_Free(pool);
    return nullptr;
  }
  k->pool = pool;
  return k;
}

// Finds the private key behind an object, from its backing or else from the database. When
// temporary comes back true the key was fetched for this call and the caller must destroy it, as
// SOFT_CopyObject does; otherwise the key still belongs to the object.
SecLowPrivateKey* LowPrivateOf(Object* o, bool* temporary) {
  *temporary = false;
  if (o->backing && o->cls == CKO_PRIVATE_KEY) return static_cast<SecLowPrivateKey*>(o->backing);
  if (!o->inDb) return nullptr;
  const SecTokenDatabase* db = Db();
  const Attr* dbKey = o->Find(CKA_VND_DB_KEY);
  if (!db || !db->findKey || !dbKey) return nullptr;
  SecDatum dk = {0, const_cast<uint8_t*>(dbKey->value.data()), uint32_t(dbKey->value.size())};
  SecLowPrivateKey* k = db->findKey(&dk, o->slot->password);
  *temporary = k != nullptr;
  return k;
}

// Shared last step of create and copy. It takes over the object: on success the slot holds it, on
// failure it is deleted here, so callers must not touch it afterwards. The sequence is defaults,
// access checks, handle, class rules, link.
CK_RV ValidateAndLink(Session* s, Object* o, CK_OBJECT_HANDLE* out) {
  Slot* slot = s->slot;
  o->slot = slot;
  static const CK_BBOOL f = 0, t = 1;
  // These defaults come first because the access checks below read CKA_PRIVATE and CKA_TOKEN.
  o->AddIfAbsent(CKA_TOKEN, &f, 1);
  o->AddIfAbsent(CKA_PRIVATE, &f, 1);
  o->AddIfAbsent(CKA_LABEL, nullptr, 0);
  o->AddIfAbsent(CKA_MODIFIABLE, &t, 1);
  CK_RV rv = CKR_OK;
  // Both checks run before the class rules, since ValidateCert and ValidatePrivate write to the
  // databases.
  if (o->Bool(CKA_PRIVATE) && NeedLogin(slot)) rv = CKR_USER_NOT_LOGGED_IN;
  else if (o->Bool(CKA_TOKEN) && !SessionReadWrite(s)) rv = CKR_SESSION_READ_ONLY;
  if (rv == CKR_OK) {
    // The handle starts as a bare 28-bit number; the class rules add a kind in the top bits for
    // token objects.
    o->handle = slot->nextObject++ & 0x0fffffff;
    CK_ULONG cls;
    if (!o->Ulong(CKA_CLASS, &cls)) {
      rv = CKR_TEMPLATE_INCOMPLETE;
    } else {
      o->cls = cls;
      o->classSet = true;
      switch (cls) {
        case CKO_DATA:
          // Data objects have no database to live in, so only public session ones are accepted.
          if (o->Bool(CKA_PRIVATE) || o->Bool(CKA_TOKEN)) {
            rv = CKR_ATTRIBUTE_VALUE_INVALID;
          } else {
            o->AddIfAbsent(CKA_APPLICATION, nullptr, 0);
            o->AddIfAbsent(CKA_VALUE, nullptr, 0);
          }
          break;
        case CKO_CERTIFICATE: rv = ValidateCert(o); break;
        case CKO_PUBLIC_KEY: rv = ValidatePublic(o); break;
        case CKO_PRIVATE_KEY: rv = ValidatePrivate(s, o); break;
        case CKO_SECRET_KEY: rv = ValidateSecret(s, o); break;
        default: rv = CKR_OBJECT_CLASS_INVALID;
      }
    }
  }
  if (rv != CKR_OK) {
    delete o;
    return rv;
  }
  LinkObject(s, o);
  *out = o->handle;
  return CKR_OK;
}

// The handle's low five bits choose the chain, as in LinkObject. The object comes back with an
// extra reference, which the caller returns through PutObject; ObjectRef does this automatically.
Object* GetObject(Session* s, CK_OBJECT_HANDLE h) {
  for (Object* o : s->slot->objects[h & 31])
    if (o->handle == h) {
      o->refs++;
      return o;
    }
  return nullptr;
}

// Deletes the object when the last reference goes, so an object already unlinked lives on while a
// call still holds it. Null is accepted, which ObjectRef relies on for a failed lookup.
void PutObject(Object* o) {
  if (o && --o->refs == 0) delete o;
}

// Takes the object off its chain and its session's list but leaves the reference count alone. The
// caller must drop the chain's reference itself.
void UnlinkObject(Object* o) {
  auto& chain = o->slot->objects[o->handle & 31];
  for (auto it = chain.begin(); it != chain.end(); ++it)
    if (*it == o) {
      chain.erase(it);
      break;
    }
  if (o->session) {
    auto& list = o->session->objects;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == o) {
        list.erase(it);
        break;
      }
    o->session = nullptr;
  }
}

void FreeSessionObjects(Session* s) {
  std::vector<Object*> all;
  // The list is emptied first and each object's session pointer cleared, so UnlinkObject does not
  // search or change the session's list while this loop runs.
  all.swap(s->objects);
  for (Object* o : all) {
    o->session = nullptr;
    UnlinkObject(o);
    PutObject(o);
  }
}

namespace {

// Holds a reference for the length of a call and returns it on each way out. Callers declare it
// after SessionRef, so the object is let go before the session.
struct ObjectRef {
  Object* o;
  ObjectRef(Session* s, CK_OBJECT_HANDLE h) : o(s ? GetObject(s, h) : nullptr) {}
  ~ObjectRef() { PutObject(o); }
};

struct SessionRef {
  Session* s;
  explicit SessionRef(CK_SESSION_HANDLE h) : s(GetSession(h)) {}
  ~SessionRef() { PutSession(s); }
};

// Loads the key-database records of slot 2 as private- and public-key
// objects, once, when the slot is logged in or needs no login.
struct LoadArg {
  Slot* slot;
  Session* s;
  std::vector<CertMatch>* certs;  // user certificates not yet paired
};

// The public half of a database key (handle top byte 0xA0), unless the slot
// has a public key with the id.
void AddPublicKeyObject(Session* s, const SecLowPublicKey* key, const uint8_t id[20], const SecDatum* subject) {
  Slot* slot = s->slot;
  // The 20-byte id decides whether the key is already there. This matters because a search before
  // login may have listed the public key that the full load meets again.
  for (auto& chain : slot->objects)
    for (Object* o : chain)
      if (o->cls == CKO_PUBLIC_KEY) {
        const Attr* oid = o->Find(CKA_ID);
        if (oid && oid->value.size() == 20 && std::memcmp(oid->value.data(), id, 20) == 0) return;
      }
  static const CK_BBOOL t = 1, f = 0;
  auto* pub = new Object;
  pub->slot = slot;
  pub->cls = CKO_PUBLIC_KEY;
  pub->classSet = true;
  CK_ULONG cls = CKO_PUBLIC_KEY;
  pub->Add(CKA_CLASS, &cls, sizeof cls);
  pub->Add(CKA_ID, id, 20);
  for (auto a : {CKA_TOKEN, CKA_MODIFIABLE, CKA_LOCAL, CKA_EXTRACTABLE}) pub->Add(a, &t, 1);
  for (auto a : {CKA_PRIVATE, CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE, CKA_DERIVE})
    pub->Add(a, &f, 1);
  for (auto a : {CKA_LABEL, CKA_START_DATE, CKA_END_DATE}) pub->Add(a, nullptr, 0);
  // Without a certificate there is no known subject, and the attribute is added empty.
  pub->Add(CKA_SUBJECT, subject ? subject->data : nullptr, subject ? subject->len : 0);
  CK_ULONG kt;
  if (key->keyType == SLOWKEY_RSA) {
    kt = CKK_RSA;
    pub->Add(CKA_KEY_TYPE, &kt, sizeof kt);
    pub->Add(CKA_MODULUS, key->u.rsa.modulus.data, key->u.rsa.modulus.len);
    pub->Add(CKA_PUBLIC_EXPONENT, key->u.rsa.publicExponent.data, key->u.rsa.publicExponent.len);
    for (auto a : {CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_ENCRYPT, CKA_WRAP}) pub->Add(a, &t, 1);
  } else {
    kt = CKK_DSA;
    const SecLowDsaPublic& d = key->u.dsa;
    pub->Add(CKA_KEY_TYPE, &kt, sizeof kt);
    pub->Add(CKA_PRIME, d.prime.data, d.prime.len);
    pub->Add(CKA_SUBPRIME, d.subPrime.data, d.subPrime.len);
    pub->Add(CKA_BASE, d.base.data, d.base.len);
    pub->Add(CKA_VALUE, d.publicValue.data, d.publicValue.len);
    pub->Add(CKA_VERIFY, &t, 1);
  }
  pub->handle = (slot->nextObject++ & 0x0fffffff) | kDbPublic;
  pub->inDb = true;
  LinkObject(s, pub);
}

// Called for each key record, and takes over the key. One record becomes a private key, its public
// half unless already listed, and the paired certificate if there is one, all with the same id.
int LoadOne(SecLowPrivateKey* key, const SecDatum* dbKey, void* argp) {
  auto* arg = static_cast<LoadArg*>(argp);
  Slot* slot = arg->slot;
  uint8_t id[20];
  SCRY_Sha1Buffer(id, dbKey->data, dbKey->len);
  // The user certificate of this key, if the database has one.
  std::vector<uint8_t> value = Unsigned(*dbKey);
  void* cert = nullptr;
  for (CertMatch& c : *arg->certs)
    if (c.cert && c.value == value) {
      cert = c.cert;
      // Claiming the certificate clears the entry, so LoadDatabaseObjects does not release it
      // again with the leftovers and no second key can take it.
      c.cert = nullptr;
      break;
    }
  SecTokenCertFields fields = {};
  // If the fields cannot be read they are reset, so the key simply gets an empty subject.
  if (cert && Db()->certFields(cert, &fields) != 0) fields = {};
  static const CK_BBOOL t = 1, f = 0;
  auto* priv = new Object;
  priv->slot = slot;
  priv->cls = CKO_PRIVATE_KEY;
  priv->classSet = true;
  priv->inDb = true;
  CK_ULONG cls = CKO_PRIVATE_KEY;
  priv->Add(CKA_CLASS, &cls, sizeof cls);
  priv->Add(CKA_VND_DB_KEY, dbKey->data, dbKey->len);
  priv->Add(CKA_ID, id, 20);
  for (auto a :
       {CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE, CKA_LOCAL, CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_ALWAYS_SENSITIVE})
    priv->Add(a, &t, 1);
  priv->Add(CKA_NEVER_EXTRACTABLE, &f, 1);
  priv->Add(CKA_DERIVE, &f, 1);
  for (auto a : {CKA_LABEL, CKA_START_DATE, CKA_END_DATE}) priv->Add(a, nullptr, 0);
  priv->Add(CKA_SUBJECT, fields.subject.data, fields.subject.len);
  // A borrowed view: its components point into key's memory and it has no pool of its own. It must
  // be used before key is destroyed and must not be destroyed itself.
  SecLowPublicKey pub = {nullptr, key->keyType, {}};
  CK_ULONG kt;
  if (key->keyType == SLOWKEY_RSA) {
    kt = CKK_RSA;
    auto& r = key->u.rsa;
    priv->Add(CKA_KEY_TYPE, &kt, sizeof kt);
    priv->Add(CKA_MODULUS, r.modulus.data, r.modulus.len);
    priv->Add(CKA_PUBLIC_EXPONENT, r.publicExponent.data, r.publicExponent.len);
    // The private components are listed but left empty. LowPrivateOf reads the real ones from the
    // database when an operation needs them.
    for (CK_ATTRIBUTE_TYPE a = CKA_PRIVATE_EXPONENT; a <= CKA_COEFFICIENT; a++) priv->Add(a, nullptr, 0);
    for (auto a : {CKA_SIGN, CKA_SIGN_RECOVER, CKA_DECRYPT, CKA_UNWRAP}) priv->Add(a, &t, 1);
    pub.u.rsa = {r.modulus, r.publicExponent};
  } else {
    kt = CKK_DSA;
    auto& d = key->u.dsa;
    priv->Add(CKA_KEY_TYPE, &kt, sizeof kt);
    priv->Add(CKA_PRIME, d.prime.data, d.prime.len);
    priv->Add(CKA_SUBPRIME, d.subPrime.data, d.subPrime.len);
    priv->Add(CKA_BASE, d.base.data, d.base.len);
    priv->Add(CKA_VALUE, nullptr, 0);
    priv->Add(CKA_SIGN, &t, 1);
    for (auto a : {CKA_SIGN_RECOVER, CKA_DECRYPT, CKA_UNWRAP}) priv->Add(a, &f, 1);
    pub.u.dsa = {d.prime, d.subPrime, d.base, d.publicValue};
  }
  priv->handle = (slot->nextObject++ & 0x0fffffff) | kDbPrivate;
  LinkObject(arg->s, priv);
  // Must come before AddCertObject: fields.subject belongs to the certificate, which that call may
  // release at once as a duplicate.
  AddPublicKeyObject(arg->s, &pub, id, cert ? &fields.subject : nullptr);
  if (cert) AddCertObject(arg->s, cert, std::vector<uint8_t>(dbKey->data, dbKey->data + dbKey->len));
  SKEY_DestroyLowPrivateKey(key);
  return 0;
}

// Keeps each certificate, even one whose value came out empty. LoadOne claims those that match a
// key, and the rest are released after the traversal.
int CollectCert(void* cert, void* argp) {
  CertMatch m;
  m.value = CertPublicValue(cert);
  m.cert = cert;
  static_cast<std::vector<CertMatch>*>(argp)->push_back(std::move(m));
  return 0;
}

// Without a login a search sees only the certificates it names, with the
// public keys of those whose private key is filed.
int LoadNamedOne(void* cert, void* argp) {
  auto* s = static_cast<Session*>(argp);
  const SecTokenDatabase* db = Db();
  // A certificate is shown only if its private key is on file. If the table cannot answer that,
  // key stays null and the certificate is released below.
  SecLowPublicKey* key = db->keyExistsForCert && db->keyExistsForCert(cert) == 1 ? db->certPublicKey(cert) : nullptr;
  SecTokenCertFields f = {};
  if (!key || db->certFields(cert, &f) != 0) {
    if (key) SKEY_DestroyLowPublicKey(key);
    ReleaseCert(cert);
    return 0;
  }
  std::vector<uint8_t> value = PublicValue(key);
  uint8_t id[20];
  SCRY_Sha1Buffer(id, value.data(), uint32_t(value.size()));
  // The public key is added first because f.subject points into the certificate, and AddCertObject
  // takes that over.
  AddPublicKeyObject(s, key, id, &f.subject);
  SKEY_DestroyLowPublicKey(key);
  AddCertObject(s, cert, value);
  return 0;
}

// Reads the search template to see whether it could match a database certificate and by what name
// to look it up. It returns without loading when the class, token or private value rules one out.
// A template that gives only the class names no certificate, so nothing is loaded for it.
void LoadNamedCerts(Session* s, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  const SecTokenDatabase* db = Db();
  if (!CertOk(db) || !db->findUserCerts) return;
  const CK_ATTRIBUTE *der = nullptr, *label = nullptr, *subject = nullptr, *issuer = nullptr, *serial = nullptr;
  for (CK_ULONG i = 0; i < n; i++) {
    const CK_ATTRIBUTE& a = tmpl[i];
    auto b = static_cast<const uint8_t*>(a.pValue);
    CK_ULONG u = 0;
    if (a.ulValueLen == sizeof u) std::memcpy(&u, a.pValue, sizeof u);
    switch (a.type) {
      case CKA_CLASS:
        if (a.ulValueLen != sizeof u || u != CKO_CERTIFICATE) return;
        break;
      case CKA_TOKEN:
        if (a.ulValueLen != 1 || !b[0]) return;
        break;
      case CKA_PRIVATE:
        if (a.ulValueLen != 1 || b[0]) return;
        break;
      case CKA_VALUE: der = &a; break;
      case CKA_LABEL: label = &a; break;
      case CKA_SUBJECT: subject = &a; break;
      case CKA_ISSUER: issuer = &a; break;
      case CKA_SERIAL_NUMBER: serial = &a; break;
      case CKA_CERTIFICATE_TYPE:
      // These cannot drive a lookup, but certificates do carry them, so they are left for Matches
      // to compare.
      case CKA_ID:
      case CKA_MODIFIABLE: break;
      // CertObject adds no attribute beyond the cases above, so a template with another type could
      // not match a database certificate anyway.
      default: return;
    }
  }
  auto item = [](const CK_ATTRIBUTE* a) {
    return SecDatum{0, static_cast<uint8_t*>(a->pValue), uint32_t(a->ulValueLen)};
  };
  SecDatum x, y;
  // Only one lookup is made, by the first name present in this order: encoding, label, subject,
  // then issuer with serial number. Loading too many is harmless to the result, because Matches
  // still applies the whole template.
  if (der) {
    x = item(der);
    db->findUserCerts(STOKEN_CERT_BY_DER, &x, nullptr, LoadNamedOne, s);
  } else if (label) {
    std::string nick(static_cast<const char*>(label->pValue), label->ulValueLen);
    x = {0, reinterpret_cast<uint8_t*>(nick.data()), uint32_t(nick.size())};
    db->findUserCerts(STOKEN_CERT_BY_NICKNAME, &x, nullptr, LoadNamedOne, s);
  } else if (subject) {
    x = item(subject);
    db->findUserCerts(STOKEN_CERT_BY_SUBJECT, &x, nullptr, LoadNamedOne, s);
  } else if (issuer && serial) {
    x = item(issuer);
    y = item(serial);
    db->findUserCerts(STOKEN_CERT_BY_ISSUER_SERIAL, &x, &y, LoadNamedOne, s);
  }
}

void LoadDatabaseObjects(Session* s, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  Slot* slot = s->slot;
  // Slot 1 takes no database objects, and a slot already loaded is not read again until
  // ForgetDatabaseObjects clears the flag.
  if (slot->id == 1 || slot->objectsLoaded) return;
  // This path leaves objectsLoaded unset, so the first search after login still does the full
  // load.
  if (NeedLogin(slot)) return LoadNamedCerts(s, tmpl, n);
  const SecTokenDatabase* db = Db();
  std::vector<CertMatch> certs;
  // Certificates are gathered before the keys are traversed, so that LoadOne can pair each key
  // with its certificate as it arrives.
  if (CertOk(db) && db->forEachUserCert) db->forEachUserCert(CollectCert, &certs);
  if (db && db->traverse) {
    LoadArg arg = {slot, s, &certs};
    db->traverse(slot->password, LoadOne, &arg);
  }
  for (CertMatch& c : certs)
    if (c.cert) ReleaseCert(c.cert);
  // Set even when the database offers no traversal, so later searches do not try again.
  slot->objectsLoaded = true;
}

// An object matches when each template entry is present with the same length and bytes. An empty
// template matches any object, and a zero-length entry matches only an empty attribute, without
// touching pValue.
bool Matches(const Object* o, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  for (CK_ULONG i = 0; i < n; i++) {
    const Attr* a = o->Find(tmpl[i].type);
    if (!a || a->value.size() != tmpl[i].ulValueLen) return false;
    if (tmpl[i].ulValueLen && std::memcmp(a->value.data(), tmpl[i].pValue, tmpl[i].ulValueLen) != 0) return false;
  }
  return true;
}

}  // namespace

void ForgetDatabaseObjects(Slot* slot) {
  for (auto& chain : slot->objects) {
    // The objects are collected first because UnlinkObject erases from the very chain being
    // walked. The kind in the top four bits picks out token objects; session objects stay.
    std::vector<Object*> gone;
    for (Object* o : chain) {
      CK_OBJECT_HANDLE kind = o->handle & 0xF0000000;
      if (kind == kDbCert || kind == kDbPrivate || kind == kDbPublic) gone.push_back(o);
    }
    for (Object* o : gone) {
      UnlinkObject(o);
      PutObject(o);  // the slot chain's reference
    }
  }
  slot->objectsLoaded = false;
}

}  // namespace softoken

using namespace softoken;

extern "C" {

CK_RV SOFT_CreateObject(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n, CK_OBJECT_HANDLE_PTR out) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  auto* o = new (std::nothrow) Object;
  if (!o) return CKR_HOST_MEMORY;
  for (CK_ULONG i = 0; i < n; i++) o->Add(tmpl[i].type, tmpl[i].pValue, tmpl[i].ulValueLen);
  return ValidateAndLink(r.s, o, out);
}

CK_RV SOFT_CopyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE src, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n,
                      CK_OBJECT_HANDLE_PTR out) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  ObjectRef from(r.s, src);
  if (!from.o) return CKR_OBJECT_HANDLE_INVALID;
  for (CK_ULONG i = 0; i < n; i++) {
    // Only FIXED is refused, so a copy may change CREATION_ONLY attributes, for example turning a
    // session object into a token object.
    if (ChangeClass(from.o, tmpl[i].type) == FIXED) return CKR_ATTRIBUTE_READ_ONLY;
    // A copy may not ask for less protection, whatever the source's own setting is.
    if (tmpl[i].type == CKA_SENSITIVE && tmpl[i].ulValueLen && !static_cast<CK_BBOOL*>(tmpl[i].pValue)[0])
      return CKR_ATTRIBUTE_READ_ONLY;
  }
  auto* o = new (std::nothrow) Object;
  if (!o) return CKR_HOST_MEMORY;
  // The order of the three sources sets their priority, since the later ones add only what is
  // still absent: the template, then the key record, then the source's attributes. Filling from
  // the record before the source keeps its blanked RSA components from landing in the copy.
  for (CK_ULONG i = 0; i < n; i++) o->Add(tmpl[i].type, tmpl[i].pValue, tmpl[i].ulValueLen);
  // A sensitive key's attributes hold no private values (only its key record
  // does), so the copy takes them from that record to be a key of its own.
  if (from.o->cls == CKO_PRIVATE_KEY) {
    bool temporary = false;
    if (SecLowPrivateKey* low = LowPrivateOf(from.o, &temporary)) {
      auto put = [o](CK_ATTRIBUTE_TYPE t, const SecDatum& d) {
        if (!o->Find(t)) o->Add(t, d.data, d.len);
      };
      if (low->keyType == SLOWKEY_RSA) {
        const auto& r = low->u.rsa;
        put(CKA_PRIVATE_EXPONENT, r.privateExponent);
        put(CKA_PRIME_1, r.prime1);
        put(CKA_PRIME_2, r.prime2);
        put(CKA_EXPONENT_1, r.exponent1);
        put(CKA_EXPONENT_2, r.exponent2);
        put(CKA_COEFFICIENT, r.coefficient);
      } else if (low->keyType == SLOWKEY_DSA) {
        put(CKA_VALUE, low->u.dsa.privateValue);
      }
      if (temporary) SKEY_DestroyLowPrivateKey(low);
    }
  }
  for (auto& chain : from.o->chains)
    for (const Attr& a : chain)
      if (!o->Find(a.type)) o->Add(a.type, a.value.data(), a.value.size());
  CK_ULONG cls = from.o->cls;
  // The class is always the source's, and ValidateAndLink then applies the same rules, defaults
  // and storage as for a new object.
  o->Replace(CKA_CLASS, &cls, sizeof cls);
  return ValidateAndLink(r.s, o, out);
}

CK_RV SOFT_DestroyObject(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE oh) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  ObjectRef obj(r.s, oh);
  if (!obj.o) return CKR_OBJECT_HANDLE_INVALID;
  if (obj.o->Bool(CKA_PRIVATE) && NeedLogin(r.s->slot)) return CKR_USER_NOT_LOGGED_IN;
  if (obj.o->Bool(CKA_TOKEN) && !SessionReadWrite(r.s)) return CKR_SESSION_READ_ONLY;
  // The database record goes first and the object second, so a failed deletion leaves the object
  // in place and still usable.
  if ((oh & 0xF0000000) == kDbCert) {
    const SecTokenDatabase* db = Db();
    if (!db || !db->deletePermanent || !obj.o->backing || db->deletePermanent(obj.o->backing) != 0)
      return CKR_DEVICE_ERROR;
  }
  if ((oh & 0xF0000000) == kDbPrivate) {
    const SecTokenDatabase* db = Db();
    const Attr* dbKey = obj.o->Find(CKA_VND_DB_KEY);
    if (!db || !db->deleteKey || !dbKey) return CKR_DEVICE_ERROR;
    SecDatum dk = {0, const_cast<uint8_t*>(dbKey->value.data()), uint32_t(dbKey->value.size())};
    if (db->deleteKey(&dk) != 0) return CKR_DEVICE_ERROR;
  }
  UnlinkObject(obj.o);
  // The count cannot reach zero here because obj still holds a reference. Its destructor drops
  // that one and deletes the object, unless another call is still using it.
  obj.o->refs--;  // the slot chain's reference; ours goes with obj
  return CKR_OK;
}

CK_RV SOFT_GetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE oh, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  ObjectRef obj(r.s, oh);
  if (!obj.o) return CKR_OBJECT_HANDLE_INVALID;
  if (obj.o->Bool(CKA_PRIVATE) && NeedLogin(r.s->slot)) return CKR_USER_NOT_LOGGED_IN;
  bool sensitive = obj.o->Bool(CKA_SENSITIVE);
  for (CK_ULONG i = 0; i < n; i++) {
    // The secret test comes before the lookup, so a blanked component is reported as sensitive
    // instead of being returned as an empty value.
    if (sensitive && IsSecretAttr(obj.o, tmpl[i].type)) return CKR_ATTRIBUTE_SENSITIVE;
    const Attr* a = obj.o->Find(tmpl[i].type);
    if (!a) return CKR_ATTRIBUTE_TYPE_INVALID;
    // A null pValue is a size query: only the length is filled in. A caller asks once for the
    // length, then again with a buffer of that size.
    if (tmpl[i].pValue) {
      if (tmpl[i].ulValueLen < a->value.size()) {
        // Marks the entry that did not fit: a 128-byte modulus with a 64-byte buffer gives length
        // -1, and nothing is copied for it.
        tmpl[i].ulValueLen = CK_ULONG(-1);
        return CKR_BUFFER_TOO_SMALL;
      }
      if (!a->value.empty()) std::memcpy(tmpl[i].pValue, a->value.data(), a->value.size());
    }
    tmpl[i].ulValueLen = a->value.size();
  }
  return CKR_OK;
}

CK_RV SOFT_SetAttributeValue(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE oh, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  ObjectRef obj(r.s, oh);
  if (!obj.o) return CKR_OBJECT_HANDLE_INVALID;
  if (obj.o->Bool(CKA_PRIVATE) && NeedLogin(r.s->slot)) return CKR_USER_NOT_LOGGED_IN;
  if (obj.o->Bool(CKA_TOKEN) && !SessionReadWrite(r.s)) return CKR_SESSION_READ_ONLY;
  if (!obj.o->Bool(CKA_MODIFIABLE)) return CKR_ATTRIBUTE_READ_ONLY;
  for (CK_ULONG i = 0; i < n; i++) {
    CK_ATTRIBUTE_TYPE t = tmpl[i].type;
    Change c = ChangeClass(obj.o, t);
    // A refused attribute is reported, never passed over as a success.
    if (c == FIXED || c == CREATION_ONLY) return CKR_ATTRIBUTE_READ_ONLY;
    // Setting can change an attribute the object already has, but not add a new one.
    if (!obj.o->Find(t)) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (c == ONE_WAY) {
      // An empty value counts as false. Making a key sensitive or non-extractable therefore works
      // at any time, while the opposite step is refused once taken; repeating the current value is
      // allowed.
      bool v = tmpl[i].ulValueLen && static_cast<CK_BBOOL*>(tmpl[i].pValue)[0];
      if (t == CKA_SENSITIVE && !v && obj.o->Bool(t)) return CKR_ATTRIBUTE_READ_ONLY;
      if (t == CKA_EXTRACTABLE && v && !obj.o->Bool(t)) return CKR_ATTRIBUTE_READ_ONLY;
    }
    obj.o->Replace(t, tmpl[i].pValue, tmpl[i].ulValueLen);
  }
  return CKR_OK;
}

CK_RV SOFT_FindObjectsInit(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  Slot* slot = r.s->slot;
  // Database objects must be in the chains before the scan, because the search looks only there.
  LoadDatabaseObjects(r.s, tmpl, n);
  std::vector<CK_OBJECT_HANDLE> scan;
  bool seePrivate = !NeedLogin(slot);
  for (auto& chain : slot->objects)
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Object* o = *it;
      if (!seePrivate && o->Bool(CKA_PRIVATE)) continue;
      if (Matches(o, tmpl, n)) scan.push_back(o->handle);
    }
  // The chains are scanned newest first and the list is then turned round, so results run from the
  // highest chain to the lowest, oldest first within each. Handles 1, 33 and 2 scan as 33, 1, 2
  // and are returned as 2, 1, 33. Only handles are kept, without references, so an object
  // destroyed meanwhile fails at its next lookup.
  r.s->found.assign(scan.rbegin(), scan.rend());
  r.s->foundPos = 0;
  r.s->finding = true;
  return CKR_OK;
}

CK_RV SOFT_FindObjects(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE_PTR out, CK_ULONG max, CK_ULONG_PTR count) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  *count = 0;
  // With no search active the answer is zero handles and success, which is also how a finished
  // search reads.
  if (!r.s->finding) return CKR_OK;
  while (*count < max && r.s->foundPos < r.s->found.size()) out[(*count)++] = r.s->found[r.s->foundPos++];
  // The search ends itself once the last handle is given out. Five matches with max 2 come back as
  // 2, 2 and 1, and the next call returns 0.
  if (r.s->foundPos >= r.s->found.size()) {
    r.s->found.clear();
    r.s->finding = false;
  }
  return CKR_OK;
}

CK_RV SOFT_FindObjectsFinal(CK_SESSION_HANDLE h) {
  SOFT_GUARD;
  SessionRef r(h);
  if (!r.s) return CKR_SESSION_HANDLE_INVALID;
  // Ends a search early, or does nothing if it has already finished, so calling it after the last
  // handle is no error.
  r.s->found.clear();
  r.s->finding = false;
  return CKR_OK;
}

}  // extern "C"
