// The built-in token's objects: the rules every new object passes (with the
// defaults they add), attribute reads and writes, copy, destroy and search,
// and the key-database records that become token objects of slot 2.
#include <cstring>
#include <string>

#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secrsa.h"
#include "security/token/softoken.h"

namespace softoken {

namespace {

bool IsSecretAttr(const Object* o, CK_ATTRIBUTE_TYPE t) {
  if (t >= CKA_PRIVATE_EXPONENT && t <= CKA_COEFFICIENT) return true;
  return t == CKA_VALUE && (o->cls == CKO_PRIVATE_KEY || o->cls == CKO_SECRET_KEY);
}

enum Change { FREE, CREATION_ONLY, FIXED, ONE_WAY };

Change ChangeClass(const Object* o, CK_ATTRIBUTE_TYPE t) {
  switch (t) {
    case CKA_TOKEN:
    case CKA_PRIVATE:
    case CKA_MODIFIABLE:
      return CREATION_ONLY;
    case CKA_CLASS:
    case CKA_CERTIFICATE_TYPE:
    case CKA_KEY_TYPE:
    case CKA_PRIME:
    case CKA_SUBPRIME:
    case CKA_BASE:
    case CKA_VALUE_LEN:
    case CKA_NEVER_EXTRACTABLE:
    case CKA_ALWAYS_SENSITIVE:
    case CKA_VND_DB_KEY:
      return FIXED;
    case CKA_VALUE:
      return o->cls == CKO_DATA ? FREE : FIXED;
    case CKA_SUBJECT:
      return o->cls == CKO_CERTIFICATE ? FIXED : FREE;
    case CKA_SENSITIVE:
    case CKA_EXTRACTABLE:
      return ONE_WAY;
    default:
      if (t >= CKA_MODULUS && t <= CKA_COEFFICIENT) return FIXED;
      return FREE;
  }
}

bool CopyAttr(ArenaPool* pool, SecDatum* item, const Attr* a) {
  if (!a) return false;
  if (!SDATUM_Alloc(pool, item, uint32_t(a->value.size() ? a->value.size() : 1))) return false;
  if (!a->value.empty()) std::memcpy(item->data, a->value.data(), a->value.size());
  item->len = uint32_t(a->value.size());
  return true;
}

void DestroyLowPublic(void* k) { SKEY_DestroyLowPublicKey(static_cast<SecLowPublicKey*>(k)); }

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
  o->backing = LowPublicOf(o);
  o->freeBacking = DestroyLowPublic;
  if (o->Bool(CKA_TOKEN)) o->handle |= kDbPublic;
  return CKR_OK;
}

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
    std::vector<uint8_t> mod = m->value;
    o->Replace(CKA_VND_DB_KEY, mod.data(), mod.size());
    for (auto t : {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP})
      o->AddBoolIfAbsent(t, true);
  } else if (kt == CKK_DSA) {
    for (CK_ATTRIBUTE_TYPE t : std::initializer_list<CK_ATTRIBUTE_TYPE>{CKA_PRIME, CKA_SUBPRIME, CKA_BASE, CKA_VALUE,
                                                                         CKA_VND_DB_KEY})
      if (!o->Find(t)) return CKR_TEMPLATE_INCOMPLETE;
    for (auto t : {CKA_SENSITIVE, CKA_EXTRACTABLE, CKA_SIGN}) o->AddBoolIfAbsent(t, true);
    for (auto t : {CKA_DECRYPT, CKA_SIGN_RECOVER, CKA_UNWRAP}) o->AddBoolIfAbsent(t, false);
  } else {
    return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  o->AddIfAbsent(CKA_SUBJECT, nullptr, 0);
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
    int rc = db && db->storeKey ? db->storeKey(low, &dk, nick.c_str(), s->slot->password) : -1;
    SKEY_DestroyLowPrivateKey(low);
    if (rc != 0) return CKR_DEVICE_ERROR;
    o->handle |= kDbPrivate;
    o->inDb = true;
  } else {
    o->backing = low;
    o->freeBacking = DestroyLowPrivate;
  }
  if (o->Bool(CKA_SENSITIVE))
    for (CK_ATTRIBUTE_TYPE t = CKA_PRIVATE_EXPONENT; t <= CKA_COEFFICIENT; t++)
      if (o->Find(t)) o->Replace(t, nullptr, 0);
  return CKR_OK;
}

CK_RV ValidateSecret(Session* s, Object* o) {
  if (o->Bool(CKA_TOKEN) || o->Bool(CKA_PRIVATE)) return CKR_ATTRIBUTE_VALUE_INVALID;
  CK_RV rv = ValidateKeyCommon(o);
  if (rv) return rv;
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
    case CKK_RC5:
      o->ReplaceUlong(CKA_VALUE_LEN, v->value.size());
      break;
    case CKK_DES:
    case CKK_DES2:
    case CKK_DES3:
    case CKK_CDMF: {
      std::vector<uint8_t> bytes = v->value;
      SetOddParity(bytes.data(), bytes.size());
      o->Replace(CKA_VALUE, bytes.data(), bytes.size());
      SMEM_Wipe(bytes.data(), bytes.size());
      break;
    }
    default:
      break;
  }
  return CKR_OK;
}

void LinkObject(Session* s, Object* o) {
  o->slot->objects[o->handle & 31].push_back(o);
  if (!(o->handle & 0x80000000)) {
    o->session = s;
    s->objects.push_back(o);
  }
}

}  // namespace

void DestroyLowPrivate(void* k) { SKEY_DestroyLowPrivateKey(static_cast<SecLowPrivateKey*>(k)); }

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
         CopyAttr(pool, &k->u.dsa.base, o->Find(CKA_BASE)) &&
         CopyAttr(pool, &k->u.dsa.publicValue, o->Find(CKA_VALUE));
  } else {
    ok = false;
  }
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  k->pool = pool;
  return k;
}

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

CK_RV ValidateAndLink(Session* s, Object* o, CK_OBJECT_HANDLE* out) {
  Slot* slot = s->slot;
  o->slot = slot;
  static const CK_BBOOL f = 0, t = 1;
  o->AddIfAbsent(CKA_TOKEN, &f, 1);
  o->AddIfAbsent(CKA_PRIVATE, &f, 1);
  o->AddIfAbsent(CKA_LABEL, nullptr, 0);
  o->AddIfAbsent(CKA_MODIFIABLE, &t, 1);
  CK_RV rv = CKR_OK;
  if (o->Bool(CKA_PRIVATE) && NeedLogin(slot))
    rv = CKR_USER_NOT_LOGGED_IN;
  else if (o->Bool(CKA_TOKEN) && !SessionReadWrite(s))
    rv = CKR_SESSION_READ_ONLY;
  if (rv == CKR_OK) {
    o->handle = slot->nextObject++ & 0x0fffffff;
    CK_ULONG cls;
    if (!o->Ulong(CKA_CLASS, &cls)) {
      rv = CKR_TEMPLATE_INCOMPLETE;
    } else {
      o->cls = cls;
      o->classSet = true;
      switch (cls) {
        case CKO_DATA:
          if (o->Bool(CKA_PRIVATE) || o->Bool(CKA_TOKEN)) {
            rv = CKR_ATTRIBUTE_VALUE_INVALID;
          } else {
            o->AddIfAbsent(CKA_APPLICATION, nullptr, 0);
            o->AddIfAbsent(CKA_VALUE, nullptr, 0);
          }
          break;
        case CKO_CERTIFICATE:
          // Certificates need the certificate database, which the token
          // cannot reach yet: a certificate object cannot be entered.
          if (!o->Find(CKA_CERTIFICATE_TYPE))
            rv = CKR_TEMPLATE_INCOMPLETE;
          else
            rv = CKR_ATTRIBUTE_VALUE_INVALID;
          break;
        case CKO_PUBLIC_KEY:
          rv = ValidatePublic(o);
          break;
        case CKO_PRIVATE_KEY:
          rv = ValidatePrivate(s, o);
          break;
        case CKO_SECRET_KEY:
          rv = ValidateSecret(s, o);
          break;
        default:
          rv = CKR_OBJECT_CLASS_INVALID;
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

Object* GetObject(Session* s, CK_OBJECT_HANDLE h) {
  for (Object* o : s->slot->objects[h & 31])
    if (o->handle == h) {
      o->refs++;
      return o;
    }
  return nullptr;
}

void PutObject(Object* o) {
  if (o && --o->refs == 0) delete o;
}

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
  all.swap(s->objects);
  for (Object* o : all) {
    o->session = nullptr;
    UnlinkObject(o);
    PutObject(o);
  }
}

namespace {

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
};

int LoadOne(SecLowPrivateKey* key, const SecDatum* dbKey, void* argp) {
  auto* arg = static_cast<LoadArg*>(argp);
  Slot* slot = arg->slot;
  uint8_t id[20];
  SCRY_Sha1Buffer(id, dbKey->data, dbKey->len);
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
  for (auto a : {CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE, CKA_LOCAL, CKA_SENSITIVE, CKA_EXTRACTABLE,
                 CKA_ALWAYS_SENSITIVE})
    priv->Add(a, &t, 1);
  priv->Add(CKA_NEVER_EXTRACTABLE, &f, 1);
  priv->Add(CKA_DERIVE, &f, 1);
  for (auto a : {CKA_LABEL, CKA_SUBJECT, CKA_START_DATE, CKA_END_DATE}) priv->Add(a, nullptr, 0);
  auto* pub = new Object;
  pub->slot = slot;
  pub->cls = CKO_PUBLIC_KEY;
  pub->classSet = true;
  cls = CKO_PUBLIC_KEY;
  pub->Add(CKA_CLASS, &cls, sizeof cls);
  pub->Add(CKA_ID, id, 20);
  for (auto a : {CKA_TOKEN, CKA_MODIFIABLE, CKA_LOCAL, CKA_EXTRACTABLE}) pub->Add(a, &t, 1);
  for (auto a : {CKA_PRIVATE, CKA_SENSITIVE, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE, CKA_DERIVE})
    pub->Add(a, &f, 1);
  for (auto a : {CKA_LABEL, CKA_SUBJECT, CKA_START_DATE, CKA_END_DATE}) pub->Add(a, nullptr, 0);
  CK_ULONG kt;
  if (key->keyType == SLOWKEY_RSA) {
    kt = CKK_RSA;
    auto& r = key->u.rsa;
    for (Object* o : {priv, pub}) {
      o->Add(CKA_KEY_TYPE, &kt, sizeof kt);
      o->Add(CKA_MODULUS, r.modulus.data, r.modulus.len);
      o->Add(CKA_PUBLIC_EXPONENT, r.publicExponent.data, r.publicExponent.len);
    }
    for (CK_ATTRIBUTE_TYPE a = CKA_PRIVATE_EXPONENT; a <= CKA_COEFFICIENT; a++) priv->Add(a, nullptr, 0);
    for (auto a : {CKA_SIGN, CKA_SIGN_RECOVER, CKA_DECRYPT, CKA_UNWRAP}) priv->Add(a, &t, 1);
    for (auto a : {CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_ENCRYPT, CKA_WRAP}) pub->Add(a, &t, 1);
  } else {
    kt = CKK_DSA;
    auto& d = key->u.dsa;
    for (Object* o : {priv, pub}) {
      o->Add(CKA_KEY_TYPE, &kt, sizeof kt);
      o->Add(CKA_PRIME, d.prime.data, d.prime.len);
      o->Add(CKA_SUBPRIME, d.subPrime.data, d.subPrime.len);
      o->Add(CKA_BASE, d.base.data, d.base.len);
    }
    priv->Add(CKA_VALUE, nullptr, 0);
    priv->Add(CKA_SIGN, &t, 1);
    for (auto a : {CKA_SIGN_RECOVER, CKA_DECRYPT, CKA_UNWRAP}) priv->Add(a, &f, 1);
    pub->Add(CKA_VALUE, d.publicValue.data, d.publicValue.len);
    pub->Add(CKA_VERIFY, &t, 1);
  }
  priv->handle = (slot->nextObject++ & 0x0fffffff) | kDbPrivate;
  LinkObject(arg->s, priv);
  bool havePub = false;
  for (auto& chain : slot->objects)
    for (Object* o : chain)
      if (o->cls == CKO_PUBLIC_KEY) {
        const Attr* oid = o->Find(CKA_ID);
        if (oid && oid->value.size() == 20 && std::memcmp(oid->value.data(), id, 20) == 0) havePub = true;
      }
  if (havePub) {
    delete pub;
  } else {
    pub->handle = (slot->nextObject++ & 0x0fffffff) | kDbPublic;
    pub->inDb = true;
    LinkObject(arg->s, pub);
  }
  SKEY_DestroyLowPrivateKey(key);
  return 0;
}

void LoadDatabaseObjects(Session* s) {
  Slot* slot = s->slot;
  if (slot->id == 1 || slot->objectsLoaded) return;
  if (NeedLogin(slot)) return;  // only named certificates, and there is no certificate database yet
  const SecTokenDatabase* db = Db();
  if (db && db->traverse) {
    LoadArg arg = {slot, s};
    db->traverse(slot->password, LoadOne, &arg);
  }
  slot->objectsLoaded = true;
}

bool Matches(const Object* o, CK_ATTRIBUTE_PTR tmpl, CK_ULONG n) {
  for (CK_ULONG i = 0; i < n; i++) {
    const Attr* a = o->Find(tmpl[i].type);
    if (!a || a->value.size() != tmpl[i].ulValueLen) return false;
    if (tmpl[i].ulValueLen && std::memcmp(a->value.data(), tmpl[i].pValue, tmpl[i].ulValueLen) != 0) return false;
  }
  return true;
}

}  // namespace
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
    if (ChangeClass(from.o, tmpl[i].type) == FIXED) return CKR_ATTRIBUTE_READ_ONLY;
    if (tmpl[i].type == CKA_SENSITIVE && tmpl[i].ulValueLen && !static_cast<CK_BBOOL*>(tmpl[i].pValue)[0])
      return CKR_ATTRIBUTE_READ_ONLY;
  }
  auto* o = new (std::nothrow) Object;
  if (!o) return CKR_HOST_MEMORY;
  for (CK_ULONG i = 0; i < n; i++) o->Add(tmpl[i].type, tmpl[i].pValue, tmpl[i].ulValueLen);
  for (auto& chain : from.o->chains)
    for (const Attr& a : chain)
      if (!o->Find(a.type)) o->Add(a.type, a.value.data(), a.value.size());
  CK_ULONG cls = from.o->cls;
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
  if ((oh & 0xF0000000) == kDbPrivate) {
    const SecTokenDatabase* db = Db();
    const Attr* dbKey = obj.o->Find(CKA_VND_DB_KEY);
    if (!db || !db->deleteKey || !dbKey) return CKR_DEVICE_ERROR;
    SecDatum dk = {0, const_cast<uint8_t*>(dbKey->value.data()), uint32_t(dbKey->value.size())};
    if (db->deleteKey(&dk) != 0) return CKR_DEVICE_ERROR;
  }
  UnlinkObject(obj.o);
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
    if (sensitive && IsSecretAttr(obj.o, tmpl[i].type)) return CKR_ATTRIBUTE_SENSITIVE;
    const Attr* a = obj.o->Find(tmpl[i].type);
    if (!a) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (tmpl[i].pValue) {
      if (tmpl[i].ulValueLen < a->value.size()) {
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
    if (!obj.o->Find(t)) return CKR_ATTRIBUTE_TYPE_INVALID;
    if (c == ONE_WAY) {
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
  LoadDatabaseObjects(r.s);
  std::vector<CK_OBJECT_HANDLE> scan;
  bool seePrivate = !NeedLogin(slot);
  for (auto& chain : slot->objects)
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      Object* o = *it;
      if (!seePrivate && o->Bool(CKA_PRIVATE)) continue;
      if (Matches(o, tmpl, n)) scan.push_back(o->handle);
    }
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
  if (!r.s->finding) return CKR_OK;
  while (*count < max && r.s->foundPos < r.s->found.size()) out[(*count)++] = r.s->found[r.s->foundPos++];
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
  r.s->found.clear();
  r.s->finding = false;
  return CKR_OK;
}

}  // extern "C"
