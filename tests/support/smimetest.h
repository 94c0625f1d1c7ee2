// S/MIME people for mail tests: a trusted root, Alice (the user: her key on
// a softhsm2 token, her certificate in the database under the nickname
// "Alice", named by "security.default_mail_cert") and Bob (a correspondent:
// certificate in the database, key only in openssl's files). Messages are
// made and checked by the openssl command.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/pkitest.h"
#include "tests/support/softhsm_fixture.h"

#include <memory>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/smime.h"
#include "security/token/p11wrap.h"
#include "security/token/tokendb.h"

namespace smimetest {

// A certificate object on the token beside its key (the key's id).
inline CK_OBJECT_HANDLE PutCert(SecSlot* slot, std::vector<uint8_t> der, const std::string& label,
                                std::vector<uint8_t> id) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL t = CK_TRUE;
  SecDatum d = certtest::Item(der), subject = {};
  EXPECT_EQ(SCERT_ExtractSubject(&d, &subject), 0);
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                         {CKA_TOKEN, &t, 1},
                         {CKA_VALUE, der.data(), der.size()},
                         {CKA_SUBJECT, subject.data, subject.len},
                         {CKA_ID, id.data(), id.size()},
                         {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
  CK_OBJECT_HANDLE h = 0;
  CK_SESSION_HANDLE s = P11W_GetOpSession(slot);
  EXPECT_EQ(slot->functionList->C_CreateObject(s, tmpl, 7, &h), CKR_OK);
  P11W_ReleaseOpSession(slot, s);
  SMEM_Free(subject.data);
  return h;
}

inline const char* kCaExt = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign";
inline const char* kUserExt = "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection";

class People {
 public:
  certtest::Pki pki;

  // Everything or a test failure; call from SetUp with ASSERT_NO_FATAL_FAILURE.
  void Start() {
    REQUIRE_OPENSSL(pki);
    ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", kCaExt));
    for (auto [name, serial] : {std::pair<const char*, int>{"alice", 2}, {"bob", 3}}) {
      std::string cn = name == std::string("alice") ? "Alice" : "Bob";
      ASSERT_TRUE(pki.Issue(name, "/O=Example/CN=" + cn + "/emailAddress=" + name + "@example.com", "ca", serial,
                            kUserExt, {"-days", "365", "-sha1"}));
    }
    // A signer certificate without an e-mail address.
    ASSERT_TRUE(pki.Issue("anon", "/O=Example/CN=Anonymous", "ca", 4, kUserExt, {"-days", "365", "-sha1"}));
    std::string why;
    if (!cvtest::SoftHsmInitToken(pki.Path("hsm"), "Card", "1234", "5678", &why)) GTEST_FAIL() << why;
    ASSERT_TRUE(pki.Run({"pkcs8", "-topk8", "-nocrypt", "-in", pki.Path("alice.key"), "-out", pki.Path("alice.p8")}));
    ASSERT_EQ(cvtest::RunCommand({cvtest::FindProgram("softhsm2-util"), "--import", pki.Path("alice.p8"), "--token",
                                  "Card", "--pin", "1234", "--label", "Alice", "--id", "a1"}),
              0);
    db_ = std::make_unique<certtest::Db>(pki.dir());
    before_ = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(pki.Path("secmodule.db").c_str());
    ASSERT_EQ(P11W_AddModule("softhsm", cvtest::kSoftHsmLibrary, 0, 0), 0);
    SecSlot* slot = P11W_FindSlotByTokenName("Card");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(P11W_Login(slot, "1234"), 0);
    PutCert(slot, pki.Der("alice"), "Alice", {0xA1});
    P11W_ReleaseSlot(slot);
    SecTrustWords root = {0x18, 0x18, 0};
    ASSERT_TRUE(Keep("ca", "root", root));
    SecTrustWords none = {0, 0, 0};
    ASSERT_TRUE(Keep("alice", "Alice", none));
    ASSERT_TRUE(Keep("bob", "Bob", none));
    PREF_WriteString("security.default_mail_cert", "Alice");
    EnableCiphers();
    started_ = true;
  }

  void Stop() {
    if (!started_) return;
    PREF_ClearUserPref("security.default_mail_cert");
    SMIME_ResetForTest();
    P11W_ShutdownModuleListForTest();
    P11W_SetTokenDatabase(before_);
    db_.reset();
    started_ = false;
  }

  ~People() { Stop(); }

  // Every S/MIME cipher allowed and preferred, strongest first.
  static void EnableCiphers() {
    SMIME_ResetForTest();
    SMIME_ApplyPolicy();
    for (int32_t id : {SMIME_FORTEZZA, SMIME_DES_EDE3, SMIME_RC2_128, SMIME_DES, SMIME_RC2_64, SMIME_RC2_40})
      SMIME_SetPreference(id, 1);
    SMIME_SetPreference(SMIME_COMMIT, 1);
  }

  // openssl with the legacy ciphers at hand.
  bool Openssl(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin() + 1, {"-provider", "legacy", "-provider", "default"});
    return pki.Run(args, out);
  }

  // The message text signed by name's key: clear-signed (multipart/signed)
  // or opaque (application/pkcs7-mime), with the headers openssl writes.
  std::string Sign(const std::string& name, const std::string& text, bool clear, const std::string& headers) {
    std::string in = pki.Path("sign-in.txt"), out = pki.Path("sign-out.txt");
    cvtest::WriteFile(in, text);
    std::vector<std::string> a = {
        "smime", "-sign", "-md",  "sha1", "-signer", pki.Path(name + ".pem"), "-inkey", pki.Path(name + ".key"),
        "-in",   in,      "-out", out};
    if (!clear) a.push_back("-nodetach");
    if (!Openssl(a)) return "";
    return headers + cvtest::ReadFile(out);
  }

  // The text enveloped for the recipients' certificates (3DES).
  std::string Encrypt(const std::vector<std::string>& recipients, const std::string& text, const std::string& headers) {
    std::string in = pki.Path("enc-in.txt"), out = pki.Path("enc-out.txt");
    cvtest::WriteFile(in, text);
    std::vector<std::string> a = {"smime", "-encrypt", "-des3", "-in", in, "-out", out};
    for (const std::string& r : recipients) a.push_back(pki.Path(r + ".pem"));
    if (!Openssl(a)) return "";
    return headers + cvtest::ReadFile(out);
  }

 private:
  bool Keep(const std::string& name, const char* nickname, const SecTrustWords& trust) {
    std::vector<uint8_t> der = pki.Der(name);
    SecDatum d = certtest::Item(der);
    SecCertificate* c = SCERTDB_ImportTempCert(&db_->db, &d, nullptr, 0, 1);
    if (!c) return false;
    bool ok = SCERTDB_MakePermanent(c, nickname, &trust) == 0;
    // Correspondents are found by address through their S/MIME records.
    if (ok && c->emailAddress) ok = SCERT_SaveSmimeProfile(c, nullptr, nullptr) == 0;
    SCERT_Release(c);
    return ok;
  }

  std::unique_ptr<certtest::Db> db_;
  const SecTokenDatabase* before_ = nullptr;
  bool started_ = false;
};

}  // namespace smimetest
