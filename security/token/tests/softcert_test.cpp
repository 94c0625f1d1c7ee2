// Certificate objects of the built-in token over a certificate database
// held in memory: the rules a new certificate passes, permanent
// certificates, and the database certificates that appear as objects with
// and without a login.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secrsa.h"
#include "security/token/tokendb.h"
#include "testhex.h"

namespace {
using sectest::ToHex;

// Drives the certificate objects of the built-in token against gDb, a certificate database in
// memory, and one RSA key. MakeDb gathers the callbacks into a table, P11W_SetTokenDatabase
// installs it, and the tests then act through the function list that is fetched and initialized
// once here. Callbacks that hand out a record count a reference and Release takes one back, so
// gDb.Refs() shows what the token still holds. A test installs its table before it opens a session
// or searches, and removes it before the local table goes out of scope.
CK_FUNCTION_LIST_PTR L() {
  static CK_FUNCTION_LIST_PTR list = [] {
    CK_FUNCTION_LIST_PTR l = nullptr;
    P11W_InternalFunctionList(&l);
    l->C_Initialize(nullptr);
    return l;
  }();
  return list;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::vector<uint8_t> Bytes(const SecDatum& d) { return std::vector<uint8_t>(d.data, d.data + d.len); }
// Borrows the vector's storage without copying, so the vector must outlive the item and must not
// be resized meanwhile.
SecDatum Item(std::vector<uint8_t>& v) { return {0, v.data(), uint32_t(v.size())}; }

// A certificate record of the database.
struct Cert {
  std::vector<uint8_t> der, issuer, serial, subject, modulus;
  std::string nickname;
  bool user = false;      // user trust
  bool keyFiled = false;  // its private key is in the key database
  bool permanent = false;
  uint32_t trust[3] = {};
  uint32_t userTrust = 0;
  // References handed to the token and not yet released.
  int refs = 0;
};

struct CertDb {
  // Records are held by pointer, so the Cert* that Add returns stays valid when the vector grows.
  // The test keeps alice and dave in hand while adding erin.
  std::vector<std::unique_ptr<Cert>> certs;
  std::vector<std::string> imported;  // nicknames importTempCert saw
  // While true, DeletePermanent reports failure and leaves the record as it was.
  bool failDelete = false;
  Cert* Add(const std::string& name, std::vector<uint8_t> modulus) {
    auto c = std::make_unique<Cert>();
    // Not a real certificate: the database compares these bytes as a whole and never parses them.
    c->der = Bytes("0\x82" + name);
    c->issuer = Bytes("issuer of " + name);
    // The second byte is the index at the time of adding, which gives the records of one filling
    // different serial numbers: alice 0, bob 1, carol 2.
    c->serial = {0x01, uint8_t(certs.size())};
    c->subject = Bytes("subject " + name);
    c->modulus = std::move(modulus);
    certs.push_back(std::move(c));
    return certs.back().get();
  }
  int Refs() const {
    int n = 0;
    for (auto& c : certs) n += c->refs;
    return n;
  }
} gDb;

Cert* C(void* cert) { return static_cast<Cert*>(cert); }

// Stands for decoding: bytes equal to a filed record yield that record with one more reference,
// and other bytes yield null. The nickname is noted before the lookup, so failed imports are
// logged too.
void* ImportTemp(const SecDatum* der, const char* nickname) {
  gDb.imported.push_back(nickname ? nickname : "(none)");
  for (auto& c : gDb.certs)
    if (Bytes(*der) == c->der) {
      c->refs++;
      return c.get();
    }
  return nullptr;  // does not decode
}
void Release(void* cert) { C(cert)->refs--; }
// The fields point into the record and take no reference. They hold as long as the record is
// neither changed nor dropped, and an unnamed record gives a null nickname.
int Fields(void* cert, SecTokenCertFields* f) {
  Cert* c = C(cert);
  *f = {Item(c->der), Item(c->issuer), Item(c->serial), Item(c->subject),
        c->nickname.empty() ? nullptr : c->nickname.c_str()};
  return 0;
}
// Builds a new key in a pool of its own and records the pool in the key, so freeing the pool frees
// the key. Modulus and exponent are copied and owe nothing to the record.
SecLowPublicKey* PublicKey(void* cert) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* k = static_cast<SecLowPublicKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPublicKey)));
  k->pool = pool;
  k->keyType = SLOWKEY_RSA;
  SecDatum m = Item(C(cert)->modulus);
  static uint8_t e[] = {1, 0, 1};
  SecDatum ex = {0, e, 3};
  SDATUM_CopyInto(pool, &k->u.rsa.modulus, &m);
  SDATUM_CopyInto(pool, &k->u.rsa.publicExponent, &ex);
  return k;
}
int KeyExists(void* cert) { return C(cert)->keyFiled ? 1 : 0; }
int MakePermanent(void* cert, const char* nickname, const uint32_t trust[3]) {
  Cert* c = C(cert);
  c->permanent = true;
  if (nickname) c->nickname = nickname;
  // The size comes from the member, 3 words or 12 bytes. The parameter trust is a pointer despite
  // its array notation, and sizeof would give the pointer's size.
  std::memcpy(c->trust, trust, sizeof c->trust);
  return 0;
}
int AddUserTrust(void* cert, uint32_t usage) {
  C(cert)->userTrust = usage;
  return 0;
}
// Clears the mark but keeps the record in certs, so the test can still look at it afterwards.
int DeletePermanent(void* cert) {
  if (gDb.failDelete) return -1;
  C(cert)->permanent = false;
  return 0;
}
// Fills in a missing nickname and leaves an existing one alone.
int EnsureNickname(void* cert, const char* nickname) {
  if (C(cert)->nickname.empty()) C(cert)->nickname = nickname;
  return 0;
}
// Records without a nickname are passed over. The reference is counted before the callback, which
// therefore receives one it must give back, and a nonzero answer ends the walk with 1.
int ForEachUser(SecTokenCertFn fn, void* arg) {
  for (auto& c : gDb.certs)
    if (c->user && !c->nickname.empty()) {
      c->refs++;
      if (fn(c.get(), arg)) return 1;
    }
  return 0;
}
int FindUser(int query, const SecDatum* a, const SecDatum* b, SecTokenCertFn fn, void* arg) {
  for (auto& c : gDb.certs) {
    if (!c->user) continue;
    // Issuer and serial number is the one query that reads b. The others compare a alone, each
    // with a different field.
    bool hit = (query == STOKEN_CERT_BY_DER && Bytes(*a) == c->der) ||
               (query == STOKEN_CERT_BY_NICKNAME && Bytes(*a) == Bytes(c->nickname)) ||
               (query == STOKEN_CERT_BY_SUBJECT && Bytes(*a) == c->subject) ||
               (query == STOKEN_CERT_BY_ISSUER_SERIAL && Bytes(*a) == c->issuer && Bytes(*b) == c->serial);
    if (hit) {
      c->refs++;
      // The callback's answer is not looked at, so one query can deliver several records.
      fn(c.get(), arg);
    }
  }
  return 0;
}

// The key database: one RSA key, a password that any PIN passes.
SecLowPrivateKey* gKey = nullptr;
// Copies gKey by encoding and decoding it, so the receiver can destroy its key while gKey stays
// with the test. The encoding holds the private key, which is why it is wiped on release.
SecLowPrivateKey* CopyKey() {
  SecDatum der = {};
  if (SKEY_EncodeLowPrivateKeyInfo(gKey, &der) != 0) return nullptr;
  SecLowPrivateKey* k = SKEY_DecodeLowPrivateKeyInfo(&der);
  SDATUM_WipeRelease(&der, 0);
  return k;
}
// Reports success but keeps nothing. FindKey and Traverse go on serving copies of gKey whatever
// was stored.
int Store(const SecLowPrivateKey*, const SecDatum*, const char*, const SecDatum*) { return 0; }
int HasPassword() { return 1; }
// Returns a new heap item with the 20-byte SHA-1 of the PIN.
SecDatum* Hash(const uint8_t* pin, uint32_t len) {
  auto* item = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  SDATUM_Alloc(nullptr, item, 20);
  SCRY_Sha1Buffer(item->data, pin, len);
  item->len = 20;
  return item;
}
int Accept(const SecDatum*) { return 0; }
SecLowPrivateKey* FindKey(const SecDatum*, const SecDatum*) { return CopyKey(); }
int Traverse(const SecDatum*, int (*fn)(SecLowPrivateKey*, const SecDatum*, void*), void* arg) {
  // m borrows the modulus of gKey, so the value under which the key is filed is good for the
  // length of the callback, while the key itself is a fresh copy.
  SecDatum m = gKey->u.rsa.modulus;
  return fn(CopyKey(), &m, arg);
}

SecTokenDatabase MakeDb() {
  // db has no initializer, so the entries that the tests leave unused are set to null by hand.
  SecTokenDatabase db;
  db.hasPassword = HasPassword;
  db.hashPassword = Hash;
  db.checkPassword = Accept;
  db.setPassword = nullptr;
  db.changePassword = nullptr;
  db.setDefaultAlgorithm = nullptr;
  db.findKey = FindKey;
  db.storeKey = Store;
  db.deleteKey = nullptr;
  db.traverse = Traverse;
  db.importTempCert = ImportTemp;
  db.releaseCert = Release;
  db.certFields = Fields;
  db.certPublicKey = PublicKey;
  db.keyExistsForCert = KeyExists;
  db.makePermanent = MakePermanent;
  db.addUserTrust = AddUserTrust;
  db.deletePermanent = DeletePermanent;
  db.ensureNickname = EnsureNickname;
  db.forEachUserCert = ForEachUser;
  db.findUserCerts = FindUser;
  return db;
}

// Asks twice, as PKCS #11 has it: a null pointer first to learn the length, then the value. The
// single byte EE marks a failed query and keeps it apart from an attribute that exists but is
// empty, which the check of CKA_ID relies on.
std::vector<uint8_t> Attribute(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t) {
  CK_ATTRIBUTE a = {t, nullptr, 0};
  if (L()->C_GetAttributeValue(h, o, &a, 1) != CKR_OK) return {0xEE};
  std::vector<uint8_t> v(a.ulValueLen);
  a.pValue = v.data();
  L()->C_GetAttributeValue(h, o, &a, 1);
  return v;
}

// Collects handles in batches of 16 until a batch comes back empty, so 20 matches would take three
// calls: 16, 4 and 0. The final call ends the search, and a new one can start on the session.
std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE h, std::vector<CK_ATTRIBUTE> tmpl) {
  std::vector<CK_OBJECT_HANDLE> out;
  EXPECT_EQ(L()->C_FindObjectsInit(h, tmpl.data(), tmpl.size()), CKR_OK);
  CK_OBJECT_HANDLE batch[16];
  CK_ULONG n = 0;
  do {
    EXPECT_EQ(L()->C_FindObjects(h, batch, 16, &n), CKR_OK);
    out.insert(out.end(), batch, batch + n);
  } while (n);
  L()->C_FindObjectsFinal(h);
  return out;
}

// attrs holds pointers to cls, type, yes and to the certificate's vectors. A copied Template would
// still point into the original, so it is built in place and used there.
struct Template {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL yes = 1;
  uint32_t usage = 7;
  std::vector<CK_ATTRIBUTE> attrs;
  Template(Cert* c, const char* label, bool token) {
    // The order counts: the rules below replace the type at index 1 and the value at index 2.
    attrs = {{CKA_CLASS, &cls, sizeof cls},
             {CKA_CERTIFICATE_TYPE, &type, sizeof type},
             {CKA_VALUE, c->der.data(), c->der.size()},
             {CKA_SUBJECT, c->subject.data(), c->subject.size()}};
    if (label) attrs.push_back({CKA_LABEL, const_cast<char*>(label), std::strlen(label)});
    if (token) attrs.push_back({CKA_TOKEN, &yes, 1});
  }
  CK_RV Create(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE* out) {
    return L()->C_CreateObject(h, attrs.data(), attrs.size(), out);
  }
  void Drop(CK_ATTRIBUTE_TYPE t) {
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
      if (it->type == t) {
        attrs.erase(it);
        return;
      }
  }
};

// Objects read from one database while logged in stay behind after a
// logout; a database installed after it must be searched all the same.
TEST(BuiltinTokenCerts, ANewDatabaseIsNotHiddenByObjectsOfTheOldOne) {
  L();
  SecTokenDatabase before = MakeDb();
  before.forEachUserCert = [](SecTokenCertFn, void*) { return 0; };
  // Traverse reads gKey, which is still null when the tests run in file order, so a walk over no
  // keys takes its place.
  before.traverse = [](const SecDatum*, int (*)(SecLowPrivateKey*, const SecDatum*, void*), void*) { return 0; };
  P11W_SetTokenDatabase(&before);
  CK_OBJECT_CLASS certCls = CKO_CERTIFICATE;
  CK_ATTRIBUTE isCert = {CKA_CLASS, &certCls, sizeof certCls};
  CK_SESSION_HANDLE h = 0;
  ASSERT_EQ(L()->C_OpenSession(2, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h), CKR_OK);
  ASSERT_EQ(L()->C_Login(h, CKU_USER, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("pw")), 2), CKR_OK);
  EXPECT_TRUE(Find(h, {isCert}).empty());
  // The session stays open over the logout and the change of database, so whatever the token
  // remembers from the first search is still there to mislead the second.
  L()->C_Logout(h);

  Cert* frank = gDb.Add("frank", {0x42});
  frank->user = true;
  frank->nickname = "frank";
  frank->keyFiled = true;
  SecTokenDatabase after = MakeDb();
  P11W_SetTokenDatabase(&after);
  // frank is a user certificate with a filed key, which makes him visible without a login. The
  // label is compared by length, 5 characters and no terminator.
  EXPECT_EQ(Find(h, {isCert, {CKA_LABEL, const_cast<char*>("frank"), 5}}).size(), 1u);
  L()->C_CloseSession(h);
  P11W_SetTokenDatabase(nullptr);
  EXPECT_EQ(gDb.Refs(), 0);
  // Empties the store for the next test, whose serial numbers count from zero again.
  gDb.certs.clear();
}

TEST(BuiltinTokenCerts, CertificateObjectsLiveInTheCertificateDatabase) {
  gKey = SRSA_GenerateKeyPair(nullptr, 512, nullptr);
  ASSERT_NE(gKey, nullptr);
  // alice carries the modulus of gKey. This is what ties the certificate to the private key when
  // the token pairs them after the login.
  std::vector<uint8_t> mod = Bytes(gKey->u.rsa.modulus);
  Cert* alice = gDb.Add("alice", mod);  // the user certificate of the filed key
  alice->user = true;
  alice->nickname = "alice";
  alice->keyFiled = true;
  Cert* bob = gDb.Add("bob", {0x77, 0x01});  // a user certificate without a key
  bob->user = true;
  bob->nickname = "bob";
  Cert* carol = gDb.Add("carol", {0x55});
  // dave has a filed key but is no user certificate yet, while carol has neither. They serve as
  // the accepted and the refused token certificate.
  Cert* dave = gDb.Add("dave", {0x66});
  dave->keyFiled = true;

  L();
  SecTokenDatabase db = MakeDb();
  P11W_SetTokenDatabase(&db);
  CK_SESSION_HANDLE h = 0;
  ASSERT_EQ(L()->C_OpenSession(2, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &h), CKR_OK);
  CK_SESSION_INFO si;
  ASSERT_EQ(L()->C_GetSessionInfo(h, &si), CKR_OK);
  // A login left over from elsewhere would change the expected codes below, such as the one for a
  // private certificate.
  ASSERT_EQ(si.state, CK_STATE(CKS_RW_PUBLIC_SESSION)) << "slot 2 must start logged out";

  // The rules of a new certificate.
  CK_OBJECT_HANDLE o = 0;
  CK_CERTIFICATE_TYPE other = 1;
  CK_BBOOL yes = 1;
  // Equal to no record's bytes, so ImportTemp returns null as if decoding had failed.
  std::vector<uint8_t> junk = {0x30, 0x00};
  // The changes are lambdas without captures, since they must convert to plain function pointers.
  // What they need from the test comes in through arg.
  struct {
    const char* what;
    void (*change)(Template&, void*);
    void* arg;
    CK_RV rv;
  } rules[] = {
      {"no type", [](Template& t, void*) { t.Drop(CKA_CERTIFICATE_TYPE); }, nullptr, CKR_TEMPLATE_INCOMPLETE},
      {"private, logged out",
       [](Template& t, void* y) {
         t.attrs.push_back({CKA_PRIVATE, y, 1});
       },
       &yes, CKR_USER_NOT_LOGGED_IN},
      {"not X.509", [](Template& t, void* x) { t.attrs[1].pValue = x; }, &other, CKR_ATTRIBUTE_VALUE_INVALID},
      {"no value", [](Template& t, void*) { t.Drop(CKA_VALUE); }, nullptr, CKR_TEMPLATE_INCOMPLETE},
      {"no subject", [](Template& t, void*) { t.Drop(CKA_SUBJECT); }, nullptr, CKR_TEMPLATE_INCOMPLETE},
      {"undecodable",
       [](Template& t, void* j) {
         auto* v = static_cast<std::vector<uint8_t>*>(j);
         t.attrs[2] = {CKA_VALUE, v->data(), v->size()};
       },
       &junk, CKR_ATTRIBUTE_VALUE_INVALID},
  };
  for (auto& r : rules) {
    // A new template for each rule, so one change does not carry over to the next.
    Template t(carol, "c", false);
    r.change(t, r.arg);
    EXPECT_EQ(t.Create(h, &o), r.rv) << r.what;
  }
  // The refused templates above must not leave a reference behind.
  EXPECT_EQ(gDb.Refs(), 0);

  // A session certificate takes issuer and serial number from the record.
  Template session(carol, "carol", false);
  ASSERT_EQ(session.Create(h, &o), CKR_OK);
  // The top four bits show where an object lives: 0 for a session object, 8 for a certificate or
  // public key of the token and 9 for its private keys.
  EXPECT_EQ(o & 0xF0000000, 0u);
  EXPECT_EQ(gDb.imported.back(), "carol");
  EXPECT_EQ(Attribute(h, o, CKA_ISSUER), carol->issuer);
  EXPECT_EQ(Attribute(h, o, CKA_SERIAL_NUMBER), carol->serial);
  EXPECT_TRUE(Attribute(h, o, CKA_ID).empty());
  EXPECT_FALSE(carol->permanent);
  ASSERT_EQ(L()->C_DestroyObject(h, o), CKR_OK);
  EXPECT_EQ(gDb.Refs(), 0);

  // A token certificate needs its key filed; it becomes permanent user trust.
  Template noKey(carol, "carol", true);
  EXPECT_EQ(noKey.Create(h, &o), CKR_ATTRIBUTE_VALUE_INVALID);
  Template token(dave, "dave", true);
  // The usage value given under this attribute arrives unchanged in AddUserTrust, checked as 7
  // below.
  token.attrs.push_back({0x80000001, &token.usage, sizeof token.usage});
  ASSERT_EQ(token.Create(h, &o), CKR_OK);
  EXPECT_EQ(o & 0xF0000000, 0x80000000u);
  EXPECT_TRUE(dave->permanent);
  EXPECT_EQ(dave->nickname, "dave");
  for (uint32_t w : dave->trust) EXPECT_EQ(w, 0x40u);
  EXPECT_EQ(dave->userTrust, 7u);
  gDb.failDelete = true;
  // A failed deletion must leave the object in place: the same handle is destroyed successfully
  // once the database accepts it.
  EXPECT_EQ(L()->C_DestroyObject(h, o), CKR_DEVICE_ERROR);
  gDb.failDelete = false;
  ASSERT_EQ(L()->C_DestroyObject(h, o), CKR_OK);
  EXPECT_FALSE(dave->permanent);
  EXPECT_EQ(gDb.Refs(), 0);

  // Logged out, a search loads only the certificates it names, with the
  // public keys of those whose key is filed.
  CK_OBJECT_CLASS certCls = CKO_CERTIFICATE, pubCls = CKO_PUBLIC_KEY, privCls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE isCert = {CKA_CLASS, &certCls, sizeof certCls};
  // bob is a user certificate, but no key of his is filed, so the search must not turn him into an
  // object.
  EXPECT_TRUE(Find(h, {isCert, {CKA_LABEL, const_cast<char*>("bob"), 3}}).empty());
  std::vector<uint8_t> modBytes = mod;
  // The label fits, but the template also names a modulus that no matching certificate has. Every
  // attribute of a template must match, so nothing is found.
  EXPECT_TRUE(Find(h, {isCert, {CKA_LABEL, const_cast<char*>("alice"), 5}, {CKA_MODULUS, modBytes.data(), 1}}).empty());
  auto named = Find(h, {isCert, {CKA_LABEL, const_cast<char*>("alice"), 5}});
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0] & 0xF0000000, 0x80000000u);
  EXPECT_EQ(Attribute(h, named[0], CKA_VALUE), alice->der);
  auto pubs = Find(h, {{CKA_CLASS, &pubCls, sizeof pubCls}});
  ASSERT_EQ(pubs.size(), 1u);
  EXPECT_EQ(Attribute(h, pubs[0], CKA_MODULUS), mod);
  // Certificate and public key share one CKA_ID, by which a caller goes from one to the other.
  EXPECT_EQ(Attribute(h, pubs[0], CKA_ID), Attribute(h, named[0], CKA_ID));
  EXPECT_EQ(Attribute(h, pubs[0], CKA_SUBJECT), alice->subject);
  EXPECT_EQ(Find(h, {isCert, {CKA_SUBJECT, alice->subject.data(), alice->subject.size()}}).size(), 1u);

  // Logged in, every filed key appears, paired with its user certificate.
  ASSERT_EQ(L()->C_Login(h, CKU_USER, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("pw")), 2), CKR_OK);
  auto privs = Find(h, {{CKA_CLASS, &privCls, sizeof privCls}});
  ASSERT_EQ(privs.size(), 1u);
  EXPECT_EQ(privs[0] & 0xF0000000, 0x90000000u);
  EXPECT_EQ(Attribute(h, privs[0], CKA_SUBJECT), alice->subject);
  uint8_t id[20];
  // The shared ID is the SHA-1 of the modulus, 20 bytes, so it can be worked out from the key
  // alone.
  SCRY_Sha1Buffer(id, mod.data(), uint32_t(mod.size()));
  EXPECT_EQ(ToHex(Attribute(h, privs[0], CKA_ID)), ToHex(id, 20));
  auto certs = Find(h, {isCert});
  ASSERT_EQ(certs.size(), 1u);  // alice once; bob has no key
  // The handle from before the login. The token recognizes the certificate and does not load it a
  // second time, and the count of public keys below stays at one as well.
  EXPECT_EQ(certs[0], named[0]);
  EXPECT_EQ(Find(h, {{CKA_CLASS, &pubCls, sizeof pubCls}}).size(), 1u);
  Template priv(carol, "c", false);
  priv.attrs.push_back({CKA_PRIVATE, &yes, 1});
  // Logged out, the same request failed for want of a login. Logged in, the private mark itself is
  // refused.
  EXPECT_EQ(priv.Create(h, &o), CKR_ATTRIBUTE_VALUE_INVALID);

  // A key entered as a token key brings in the user certificate waiting for it.
  SecLowPrivateKey* erinKey = SRSA_GenerateKeyPair(nullptr, 512, nullptr);
  ASSERT_NE(erinKey, nullptr);
  // erin is added after the login has already brought in the filed keys, so it must be the
  // creation of her key that makes the certificate appear.
  Cert* erin = gDb.Add("erin", Bytes(erinKey->u.rsa.modulus));
  erin->user = true;
  erin->nickname = "erin";
  CK_KEY_TYPE rsa = CKK_RSA;
  std::vector<CK_ATTRIBUTE> keyT = {
      {CKA_CLASS, &privCls, sizeof privCls}, {CKA_KEY_TYPE, &rsa, sizeof rsa}, {CKA_TOKEN, &yes, 1}};
  const SecLowRsaPrivate& r = erinKey->u.rsa;
  CK_ATTRIBUTE_TYPE types[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                               CKA_PRIME_2, CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};
  const SecDatum* parts[] = {&r.modulus, &r.publicExponent, &r.privateExponent, &r.prime1,
                             &r.prime2,  &r.exponent1,      &r.exponent2,       &r.coefficient};
  // types and parts run in parallel and must keep the same order. The attributes borrow from
  // erinKey, which is therefore destroyed after the key object has been created.
  for (int i = 0; i < 8; i++) keyT.push_back({types[i], parts[i]->data, parts[i]->len});
  ASSERT_EQ(L()->C_CreateObject(h, keyT.data(), keyT.size(), &o), CKR_OK);
  EXPECT_EQ(o & 0xF0000000, 0x90000000u);
  auto erinCert = Find(h, {isCert, {CKA_VALUE, erin->der.data(), erin->der.size()}});
  ASSERT_EQ(erinCert.size(), 1u);
  EXPECT_EQ(erinCert[0] & 0xF0000000, 0x80000000u);
  SKEY_DestroyLowPrivateKey(erinKey);

  // Certificate records are released with their objects and never leak.
  EXPECT_EQ(gDb.Refs(), 2);
  ASSERT_EQ(L()->C_DestroyObject(h, erinCert[0]), CKR_OK);
  ASSERT_EQ(L()->C_DestroyObject(h, certs[0]), CKR_OK);
  EXPECT_EQ(gDb.Refs(), 0);
  EXPECT_FALSE(alice->permanent);

  L()->C_Logout(h);
  L()->C_CloseSession(h);
  // The database goes before gKey, since its callbacks copy from that key.
  P11W_SetTokenDatabase(nullptr);
  SKEY_DestroyLowPrivateKey(gKey);
}

}  // namespace
