// Certificates on an outside token (softhsm2): the slot's certificate list
// holds certificate records named after the token, trusted as user
// certificates when the token has their key, and the key is found again
// from the record.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"
#include "tests/support/softhsm_fixture.h"

#include <cstring>

#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/tokendb.h"

using namespace certtest;

namespace {

CK_OBJECT_HANDLE PutCert(SecSlot* slot, std::vector<uint8_t> der, const std::string& label, std::vector<uint8_t> id) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL t = CK_TRUE;
  SecDatum d = Item(der), subject = {};
  EXPECT_EQ(SCERT_ExtractSubject(&d, &subject), 0);
  std::vector<CK_ATTRIBUTE> tmpl = {
      {CKA_CLASS, &cls, sizeof cls},       {CKA_CERTIFICATE_TYPE, &type, sizeof type}, {CKA_TOKEN, &t, 1},
      {CKA_VALUE, der.data(), der.size()}, {CKA_SUBJECT, subject.data, subject.len},   {CKA_ID, id.data(), id.size()}};
  if (!label.empty()) tmpl.push_back({CKA_LABEL, const_cast<char*>(label.data()), label.size()});
  CK_OBJECT_HANDLE h = 0;
  CK_SESSION_HANDLE s = P11W_GetOpSession(slot);
  EXPECT_EQ(slot->functionList->C_CreateObject(s, tmpl.data(), tmpl.size(), &h), CKR_OK);
  P11W_ReleaseOpSession(slot, s);
  SMEM_Free(subject.data);
  return h;
}

TEST(TokenCertificates, SlotListNamesTrustsAndFindsTheKey) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice", "ca", 2));
  ASSERT_TRUE(pki.Issue("bob", "/O=Example/CN=Bob", "ca", 3));
  ASSERT_TRUE(pki.Issue("alice2", "/O=Example/CN=Alice", "ca", 4));
  std::string why;
  if (!cvtest::SoftHsmInitToken(pki.Path("hsm"), "Card", "1234", "5678", &why)) GTEST_FAIL() << why;
  ASSERT_TRUE(pki.Run({"pkcs8", "-topk8", "-nocrypt", "-in", pki.Path("alice.key"), "-out", pki.Path("alice.p8")}));
  ASSERT_EQ(cvtest::RunCommand({cvtest::FindProgram("softhsm2-util"), "--import", pki.Path("alice.p8"), "--token",
                                "Card", "--pin", "1234", "--label", "Alice", "--id", "a1"}),
            0);

  Db db(pki.dir());
  const SecTokenDatabase* before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(pki.Path("secmodule.db").c_str());
  ASSERT_EQ(P11W_AddModule("softhsm", cvtest::kSoftHsmLibrary, 0, 0), 0);
  SecSlot* slot = P11W_FindSlotByTokenName("Card");
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(P11W_Login(slot, "1234"), 0);
  PutCert(slot, pki.Der("alice"), "Alice", {0xA1});
  PutCert(slot, pki.Der("bob"), "", {1, 2, 0x0A, 0x0B, 0x0C});

  ASSERT_EQ(P11W_LoadCertsOfSlot(slot), 0);
  ASSERT_EQ(slot->certificateCount, 2);
  SecCertificate* alice = nullptr;
  SecCertificate* bob = nullptr;
  for (int i = 0; i < slot->certificateCount; i++) {
    auto* c = static_cast<SecCertificate*>(slot->certificates[i]);
    ASSERT_NE(c->nickname, nullptr);
    if (std::strcmp(c->nickname, "Card:Alice") == 0) alice = c;
    if (std::strcmp(c->nickname, "Card:Cert ID 020a0b0c") == 0) bob = c;
  }
  ASSERT_NE(alice, nullptr);
  ASSERT_NE(bob, nullptr);
  // Alice's key is on the token: a user certificate.
  ASSERT_NE(alice->trust, nullptr);
  EXPECT_EQ(alice->trust->ssl, 0x40u);
  EXPECT_EQ(alice->trust->email, 0x40u);
  ASSERT_NE(bob->trust, nullptr);
  EXPECT_EQ(bob->trust->ssl, 0u);
  // Listed in the slot that it is bound to, without a reference of its own.
  EXPECT_EQ(alice->token.slot, slot);
  EXPECT_EQ(alice->token.ownsSlotRef, 0);
  EXPECT_NE(alice->token.object, 0u);

  SecPrivateKey* key = P11W_FindPrivateKeyOfCert(alice, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->keyType, SKEY_RSA_KEY);
  SecDatum id = {};
  ASSERT_EQ(P11W_ReadAttribute(key->slot, key->objectID, CKA_ID, nullptr, &id), 0);
  EXPECT_EQ(Hex(id), "a1");
  SDATUM_Release(&id, 0);
  P11W_FreePrivateKey(key);
  SERR_Set(0);
  EXPECT_EQ(P11W_FindPrivateKeyOfCert(bob, nullptr), nullptr);

  // By nickname: the token's own record; an unknown label finds none.
  SecCertificate* byName = P11W_FindCertByNickname("Card:Alice", nullptr);
  EXPECT_EQ(byName, alice);
  if (byName) SCERT_Release(byName);
  EXPECT_EQ(P11W_FindCertByNickname("Card:Nobody", nullptr), nullptr);

  // By subject: a second object of Alice's subject under another label is
  // counted and visited too; her label finds only her object, and the
  // internal slot holds none. RSA user certificates make no KEA pair.
  const CK_OBJECT_HANDLE alice2 = PutCert(slot, pki.Der("alice2"), "Alice before", {0xA2});
  EXPECT_EQ(P11W_CountCertsWithSubject(alice), 2);
  EXPECT_EQ(P11W_CountCertsWithSubject(bob), 1);
  std::vector<CK_OBJECT_HANDLE> seen;
  SecObjectVisitor collect = [](SecSlot*, CK_OBJECT_HANDLE object, void* arg) {
    static_cast<std::vector<CK_OBJECT_HANDLE>*>(arg)->push_back(object);
    return 0;
  };
  EXPECT_EQ(P11W_TraverseCertsWithSubject(alice, collect, &seen), 0);
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  char name[] = "Alice";
  SecDatum label = {0, reinterpret_cast<uint8_t*>(name), 5};
  EXPECT_EQ(P11W_TraverseCertsWithNickname(&label, slot, collect, &seen), 0);
  EXPECT_EQ(seen, std::vector<CK_OBJECT_HANDLE>{alice->token.object});
  seen.clear();
  SecSlot* internal = P11W_InternalKeySlot();
  EXPECT_EQ(P11W_TraverseCertsWithNickname(&label, internal, collect, &seen), 0);
  EXPECT_EQ(P11W_TraverseCertsWithSubject(alice, collect, &seen, internal), 0);
  EXPECT_TRUE(seen.empty());
  if (internal) P11W_ReleaseSlot(internal);
  EXPECT_FALSE(P11W_IsKeaUserCert(alice));
  SecCertificate* first = nullptr;
  SecCertificate* second = nullptr;
  EXPECT_EQ(P11W_FindKeaCertPair(slot, slot, &first, &second), -1);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(P11W_FindKeaCert(alice, nullptr), nullptr);
  // The second object goes again: of two certificates of one subject the
  // listing below offers the newer, and which is newer depends on the second
  // each was issued in.
  {
    CK_SESSION_HANDLE s = P11W_GetOpSession(slot);
    EXPECT_EQ(slot->functionList->C_DestroyObject(s, alice2), CKR_OK);
    P11W_ReleaseOpSession(slot, s);
  }

  // With a window, user certificates are looked for on the tokens: only
  // Alice's key is there.
  int window = 0;
  SecCertRing* users = SCERTDB_ListUserCerts(&db.db, SCERT_USAGE_SSL_CLIENT, 1, 0, &window);
  ASSERT_NE(users, nullptr);
  std::vector<std::string> names;
  for (SecCertRingNode* n = users->next; n != reinterpret_cast<SecCertRingNode*>(users); n = n->next)
    names.push_back(n->cert->nickname ? n->cert->nickname : "");
  EXPECT_EQ(names, std::vector<std::string>{"Card:Alice"});
  SCERT_FreeList(users);

  // Freeing the list lets the records go.
  std::vector<uint8_t> aliceDer = pki.Der("alice");
  SecDatum d = Item(aliceDer);
  P11W_FreeSlotCerts(slot);
  EXPECT_EQ(slot->certificateCount, 0);
  EXPECT_EQ(SCERTDB_LookupByDer(&db.db, &d), nullptr);

  P11W_ReleaseSlot(slot);
  P11W_ShutdownModuleListForTest();
  P11W_SetTokenDatabase(before);
}

// A DSA key on an outside token has no public value of its own (its CKA_ID
// is only an identifier): the public key comes from the token's certificate.
TEST(TokenCertificates, PublicKeyOfPrivateKeyReadsTheTokensCertificate) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  pki.keyAlgorithm = "dsa";
  ASSERT_TRUE(pki.Issue("dave", "/O=Example/CN=Dave", "ca", 4));
  std::string why;
  if (!cvtest::SoftHsmInitToken(pki.Path("hsm"), "Card", "1234", "5678", &why)) GTEST_FAIL() << why;
  ASSERT_TRUE(pki.Run({"pkcs8", "-topk8", "-nocrypt", "-in", pki.Path("dave.key"), "-out", pki.Path("dave.p8")}));
  ASSERT_EQ(cvtest::RunCommand({cvtest::FindProgram("softhsm2-util"), "--import", pki.Path("dave.p8"), "--token",
                                "Card", "--pin", "1234", "--label", "Dave", "--id", "d4"}),
            0);

  Db db(pki.dir());
  const SecTokenDatabase* before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(pki.Path("secmodule.db").c_str());
  ASSERT_EQ(P11W_AddModule("softhsm", cvtest::kSoftHsmLibrary, 0, 0), 0);
  SecSlot* slot = P11W_FindSlotByTokenName("Card");
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(P11W_Login(slot, "1234"), 0);
  std::vector<uint8_t> der = pki.Der("dave");
  PutCert(slot, der, "Dave", {0xD4});

  SecDatum d = Item(der);
  SecCertificate* cert = SCERTDB_ImportTempCert(&db.db, &d, nullptr, 0, 1);
  ASSERT_NE(cert, nullptr);
  SecPublicKey* expected = SKEY_PublicKeyOfCert(cert);
  ASSERT_NE(expected, nullptr);
  SecPrivateKey* key = P11W_FindPrivateKeyOfCert(cert, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->keyType, SKEY_DSA_KEY);
  SecPublicKey* pub = SKEY_PublicKeyOfPrivateKey(key);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(pub->keyType, SKEY_DSA_KEY);
  EXPECT_EQ(Hex(pub->u.dsa.publicValue), Hex(expected->u.dsa.publicValue));
  EXPECT_EQ(Hex(pub->u.dsa.params.prime), Hex(expected->u.dsa.params.prime));

  SKEY_FreePublicKey(pub);
  SKEY_FreePublicKey(expected);
  P11W_FreePrivateKey(key);
  SCERT_Release(cert);
  P11W_FreeSlotCerts(slot);
  P11W_ReleaseSlot(slot);
  P11W_ShutdownModuleListForTest();
  P11W_SetTokenDatabase(before);
}

}  // namespace
