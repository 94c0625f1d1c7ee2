// The table through which the built-in token and the token layer reach the
// key database and the certificate database: the built-in token's slot 2
// shows the database's certificates as objects, and outside tokens'
// certificate objects become certificate records.
#include <string>

#include "security/ssl/cert.h"
#include "security/ssl/certdbint.h"
#include "security/ssl/derutil.h"
#include "security/ssl/keydb.h"
#include "security/ssl/seckey.h"
#include "security/token/sechash.h"
#include "security/token/secrsa.h"
#include "security/token/tokendb.h"

namespace {

// ---- key database ----
int TokHasPassword() { return SKEYDB_HasPassword(SKEYDB_GetDefault()) == 0 ? 1 : 0; }
// The PIN comes with a length and no promised terminator, so it is copied into a string first. The
// copy is wiped after hashing, since the string's destructor frees memory without clearing it.
SecDatum* TokHash(const uint8_t* pin, uint32_t len) {
  std::string text(reinterpret_cast<const char*>(pin), len);
  SecDatum* key = SKEYDB_HashPassword(text.c_str(), SKEYDB_GlobalSalt(SKEYDB_GetDefault()));
  SMEM_Wipe(text.data(), text.size());
  return key;
}
int TokCheck(const SecDatum* key) { return SKEYDB_CheckPassword(SKEYDB_GetDefault(), key); }
int TokSet(const SecDatum* key) { return SKEYDB_SetPassword(SKEYDB_GetDefault(), key); }
int TokChange(const SecDatum* oldKey, const SecDatum* newKey) {
  return SKEYDB_ChangePassword(SKEYDB_GetDefault(), oldKey, newKey);
}
SecLowPrivateKey* TokFind(const SecDatum* dbKey, const SecDatum* password) {
  return SKEYDB_FindKeyWithKey(dbKey, password, SKEYDB_GetDefault());
}
// SKEYDB_StoreKey asks for the password through this callback. It gets a clone, so the hashed
// password handed to TokStore remains the property of TokStore's caller.
SecDatum* CopyPassword(void* arg, SecKeyDB*) { return SDATUM_Clone(static_cast<const SecDatum*>(arg)); }
int TokStore(const SecLowPrivateKey* key, const SecDatum* dbKey, const char* nickname, const SecDatum* password) {
  return SKEYDB_StoreKey(SKEYDB_GetDefault(), key, dbKey, nickname, CopyPassword, const_cast<SecDatum*>(password));
}
int TokDelete(const SecDatum* dbKey) { return SKEYDB_DeleteKey(SKEYDB_GetDefault(), dbKey); }
struct TraverseArg {
  const SecDatum* password;
  int (*fn)(SecLowPrivateKey*, const SecDatum*, void*);
  void* arg;
};
// An entry whose key cannot be opened with the password is passed over by returning 0, so one
// unreadable key does not count as a failure. Otherwise the callback's value is handed on. The key
// is not freed here; that falls to the callback.
int TraverseOne(const SecDatum* key, const SecDatum*, void* argp) {
  auto* t = static_cast<TraverseArg*>(argp);
  SecLowPrivateKey* k = SKEYDB_FindKeyWithKey(key, t->password, SKEYDB_GetDefault());
  return k ? t->fn(k, key, t->arg) : 0;
}
int TokTraverse(const SecDatum* password, int (*fn)(SecLowPrivateKey*, const SecDatum*, void*), void* arg) {
  // The argument block can live on the stack because it is needed just for the length of the
  // traverse call.
  TraverseArg t = {password, fn, arg};
  return SKEYDB_Traverse(SKEYDB_GetDefault(), TraverseOne, &t);
}

// ---- certificate database ----
SecCertificate* C(void* p) { return static_cast<SecCertificate*>(p); }

void* ImportTemp(const SecDatum* der, const char* nickname) {
  return SCERTDB_ImportTempCert(SCERTDB_GetDefault(), der, nickname, 0, 1);
}
void ReleaseCert(void* cert) { SCERT_Release(C(cert)); }
void* AddRefCert(void* cert) { return SCERT_AddRef(C(cert)); }

// Items and nickname are assigned, not cloned, so their bytes still belong to the certificate.
// Whoever reads them must hold a reference for as long as they are used.
int Fields(void* cert, SecTokenCertFields* f) {
  SecCertificate* c = C(cert);
  if (!c) return -1;
  *f = {};
  f->der = c->derCert;
  f->issuer = c->derIssuer;
  f->serial = c->serialNumber;
  f->subject = c->derSubject;
  f->nickname = c->nickname;
  // Without a trust record hasTrust stays 0, which lets a caller tell no record from a record
  // whose words are zero.
  if (c->trust) {
    f->hasTrust = 1;
    f->trust[0] = c->trust->ssl;
    f->trust[1] = c->trust->email;
    f->trust[2] = c->trust->objectSigning;
  }
  f->permanent = c->permanent;
  f->keyAlgorithmTag = SOID_AlgorithmTag(&c->spki.algorithm);
  return 0;
}

// Turns the certificate layer's key into the token layer's form. The numbers are copied into a new
// pool, because the source key is freed before returning. Key types other than RSA and DSA give
// null.
SecLowPublicKey* PublicKey(void* cert) {
  SecPublicKey* k = SKEY_PublicKeyOfCert(C(cert));
  if (!k) return nullptr;
  SecLowPublicKey* low = nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (pool && (k->keyType == SKEY_RSA_KEY || k->keyType == SKEY_DSA_KEY)) {
    low = static_cast<SecLowPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPublicKey)));
    bool ok = low != nullptr;
    if (ok) {
      // The key struct lies in the pool it points to, so freeing that pool frees the struct and
      // its numbers together.
      low->pool = pool;
      if (k->keyType == SKEY_RSA_KEY) {
        low->keyType = SLOWKEY_RSA;
        ok = SDATUM_CopyInto(pool, &low->u.rsa.modulus, &k->u.rsa.modulus) == 0 &&
             SDATUM_CopyInto(pool, &low->u.rsa.publicExponent, &k->u.rsa.publicExponent) == 0;
      } else {
        low->keyType = SLOWKEY_DSA;
        ok = SDATUM_CopyInto(pool, &low->u.dsa.prime, &k->u.dsa.params.prime) == 0 &&
             SDATUM_CopyInto(pool, &low->u.dsa.subPrime, &k->u.dsa.params.subPrime) == 0 &&
             SDATUM_CopyInto(pool, &low->u.dsa.base, &k->u.dsa.params.base) == 0 &&
             SDATUM_CopyInto(pool, &low->u.dsa.publicValue, &k->u.dsa.publicValue) == 0;
      }
    }
    if (!ok) low = nullptr;
  }
  // Covers a failed allocation or copy and also an unsupported key type, for which the pool was
  // made but not used. On success the pool now belongs to the returned key.
  if (!low && pool) SPOOL_Free(pool);
  SKEY_FreePublicKey(k);
  return low;
}

// The key database answers 0 for found, while the table's entry answers 1 for yes, so the result
// is turned round here.
int KeyExists(void* cert) { return SKEYDB_KeyExistsForCert(SKEYDB_GetDefault(), C(cert)) == 0 ? 1 : 0; }

int MakePermanent(void* cert, const char* nickname, const uint32_t trust[3]) {
  SecTrustWords t = {trust[0], trust[1], trust[2]};
  return SCERTDB_MakePermanent(C(cert), nickname, &t);
}
// The change goes to the database the certificate came from, which need not be the default one.
int AddUserTrust(void* cert, uint32_t usage) { return SCERTDB_AddUserTrust(C(cert)->db, C(cert), int(usage)); }
int DeletePermanent(void* cert) { return SCERTDB_DeletePermanent(C(cert)); }
int EnsureNickname(void* cert, const char* nickname) { return SCERTDB_EnsureNickname(C(cert), nickname); }

// A user bit in one of the three words is enough, hence the OR before the test. The nickname is
// required too, and PassUser counts on it being non-null when it compares names.
bool IsUserCert(const SecCertificate* c) {
  return c->nickname && c->trust && ((c->trust->ssl | c->trust->email | c->trust->objectSigning) & STRUST_USER) != 0;
}

// State for one walk over the database. A query of -1 takes every user certificate; otherwise a
// holds the value sought and b the serial number when searching by issuer and serial.
struct UserWalk {
  SecTokenCertFn fn;
  void* arg;
  int result;
  int query;
  const SecDatum* a;
  const SecDatum* b;
};
int PassUser(SecCertificate* c, void* argp) {
  auto* w = static_cast<UserWalk*>(argp);
  if (!IsUserCert(c)) return 0;
  bool match = true;
  switch (w->query) {
    case -1: break;
    case STOKEN_CERT_BY_DER: match = sslder::Same(c->derCert, *w->a); break;
    case STOKEN_CERT_BY_NICKNAME:
      // The item may or may not count a closing zero byte: for the nickname ab, both the two bytes
      // ab and the same with a zero after them match.
      match = sslder::Str(*w->a) == c->nickname || sslder::Str(*w->a) == std::string(c->nickname) + '\0';
      break;
    case STOKEN_CERT_BY_SUBJECT: match = sslder::Same(c->derSubject, *w->a); break;
    case STOKEN_CERT_BY_ISSUER_SERIAL:
      // Issuer and serial must both agree. A missing b is no match, and testing it before the last
      // comparison keeps a null from being read.
      match = sslder::Same(c->derIssuer, *w->a) && w->b && sslder::Same(c->serialNumber, *w->b);
      break;
    default: match = false;
  }
  if (!match) return 0;
  // The callback receives a reference of its own, separate from the walk's, and has to give it
  // back through releaseCert. Its value is also kept in the walk, so that ForEachUser and FindUser
  // can return it.
  w->result = w->fn(SCERT_AddRef(c), w->arg);
  return w->result;
}
int ForEachUser(SecTokenCertFn fn, void* arg) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db) return -1;
  UserWalk w = {fn, arg, 0, -1, nullptr, nullptr};
  int rc = SCERTDB_ForEachCert(db, PassUser, &w);
  // A negative rc counts as a failure of the walk itself just when no callback left a value. If a
  // callback returned -2, the caller sees -2 and not a general -1.
  return rc < 0 && w.result == 0 ? -1 : w.result;
}
int FindUser(int query, const SecDatum* a, const SecDatum* b, SecTokenCertFn fn, void* arg) {
  SecCertDB* db = SCERTDB_GetDefault();
  if (!db || !a) return -1;
  UserWalk w = {fn, arg, 0, query, a, b};
  int rc = SCERTDB_ForEachCert(db, PassUser, &w);
  return rc < 0 && w.result == 0 ? -1 : w.result;
}

// Points into the certificate itself, so writes through it change the certificate, and it is valid
// only while the certificate lives.
SecTokenBinding* Binding(void* cert) { return cert ? &C(cert)->token : nullptr; }

int SetTokenNickname(void* cert, const char* nickname) {
  SecCertificate* c = C(cert);
  if (!nickname) return 0;
  // An equal name ends here, since going on would spend pool memory and overwrite tempNickname
  // with the current name.
  if (c->nickname && std::strcmp(c->nickname, nickname) == 0) return 0;
  // The old name is kept before it is replaced. Both strings stay valid because they are not freed
  // here.
  if (c->nickname) c->tempNickname = c->nickname;
  c->nickname = SPOOL_StrDup(c->pool, nickname);
  return c->nickname ? 0 : -1;
}

// Bits are added and none is cleared: an ssl word of 0x10 with 0x08 added becomes 0x18. The change
// is made in the certificate's record in memory, with no database call.
int AddTrust(void* cert, const uint32_t add[3]) {
  SecCertificate* c = C(cert);
  if (!c->trust) {
    // Zeroed memory matters, because the words are ORed into below. The record comes from the
    // certificate's pool and lasts as long as that pool.
    c->trust = static_cast<SecTrustWords*>(SPOOL_ZAlloc(c->pool, sizeof(SecTrustWords)));
    if (!c->trust) return -1;
  }
  c->trust->ssl |= add[0];
  c->trust->email |= add[1];
  c->trust->objectSigning |= add[2];
  return 0;
}

int Authority(void* cert, uint32_t* kinds) { return SCERT_IsAuthority(C(cert), kinds) ? 1 : 0; }
char* DefaultNickname(void* cert) { return SCERT_DefaultNickname(C(cert)); }
int InheritParams(void* cert) { return SKEY_InheritParams(C(cert)); }

SecTokenDatabase MakeTable() {
  // These ten entries are matched by position, so they must follow the order of the struct's
  // fields. The entries below are set by name and may be reordered freely.
  SecTokenDatabase t = {TokHasPassword, TokHash,  TokCheck,  TokSet,     TokChange, SKEYDB_SetDefaultAlgorithm,
                        TokFind,        TokStore, TokDelete, TokTraverse};
  t.importTempCert = ImportTemp;
  t.releaseCert = ReleaseCert;
  t.certFields = Fields;
  t.certPublicKey = PublicKey;
  t.keyExistsForCert = KeyExists;
  t.makePermanent = MakePermanent;
  t.addUserTrust = AddUserTrust;
  t.deletePermanent = DeletePermanent;
  t.ensureNickname = EnsureNickname;
  t.forEachUserCert = ForEachUser;
  t.findUserCerts = FindUser;
  t.certBinding = Binding;
  // A lambda without captures converts to a plain function pointer, which is what the table can
  // hold.
  t.compareKeaParams = [](void* a, void* b) {
    return SKEY_CompareKeaParams(static_cast<SecCertificate*>(a), static_cast<SecCertificate*>(b));
  };
  t.setTokenNickname = SetTokenNickname;
  t.addTrust = AddTrust;
  t.certAuthority = Authority;
  t.defaultNickname = DefaultNickname;
  t.inheritParams = InheritParams;
  t.addRefCert = AddRefCert;
  return t;
}

// Filled by a call during static initialization, so code that runs in another file's static
// initializers must not count on its entries being set.
const SecTokenDatabase kTable = MakeTable();

}  // namespace

const SecTokenDatabase* SKEYDB_TokenDatabase() { return &kTable; }
