// The certificate actions of the security pages over openssl-made
// certificates in the test database: the chooser for one subject's two
// certificates, trust edits, verification problems, deletion and the
// direct e-mail trust that the issuer's trust makes unneeded.
#include <gtest/gtest.h>
#include "security/ui/tests/dialogfixture.h"
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "security/ssl/cert.h"
#include "security/token/secerr.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suicertmgr.h"
#include "security/ui/suipassword.h"
#include "security/ui/suipkcs12.h"

namespace {

// Runs certificate actions on certificates in a test database and checks the page each shows, the
// trust it stores and what stays on the token. A test stores a certificate, hands an added
// reference to an action, posts the answer to the dialog that opens and reads the result back. A
// return of 0 from an action says that its dialog came up, not that the work behind it was done.
// The chooser's callback leaves its result in globals, which the test has to empty between two
// runs.
struct CertManagement : suitest::DialogFixture {
  // Imports the certificate as a temporary one, then makes it permanent under the nickname and
  // trust. The caller owns the returned reference and must release it, even where the second step
  // failed and was reported. The first word of the trust is for SSL, the second for e-mail.
  SecCertificate* Store(const std::string& name, const char* nickname, SecTrustWords trust) {
    std::vector<uint8_t> der = pki.Der(name);
    SecDatum d = {0, der.data(), uint32_t(der.size())};
    SecCertificate* c = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    EXPECT_NE(c, nullptr);
    if (c) {
      EXPECT_EQ(SCERTDB_MakePermanent(c, nickname, &trust), 0);
    }
    return c;
  }
  SecTrustWords TrustOf(SecCertificate* c) {
    // Starts from zeros because the result of the call is not looked at: if nothing is written,
    // the test reads no trust bits instead of stack garbage.
    SecTrustWords t = {};
    SCERT_GetTrust(c, &t);
    return t;
  }
};

SecCertificate* g_acted = nullptr;
int g_isDb = -1;
// Holds the certificate past the callback so that the test can compare it afterwards. An earlier
// one is released first, so at most one reference is kept, and the last is the test's to release.
int Remember(SecCertificate* cert, ViewContext*, int isDatabaseCert, void*) {
  if (g_acted) SCERT_Release(g_acted);
  g_acted = cert;
  g_isDb = isDatabaseCert;
  return 0;
}

TEST_F(CertManagement, OneSubjectsTwoCertificatesGoThroughTheChooser) {
  // Same subject, different key usage: the usage is what gives the two choices different labels on
  // the page.
  ASSERT_TRUE(pki.Issue("sign", "/O=Example/CN=Carol", "ca", 11, "keyUsage=digitalSignature"));
  ASSERT_TRUE(pki.Issue("enc", "/O=Example/CN=Carol", "ca", 12, "keyUsage=keyEncipherment"));
  SecCertificate* sign = Store("sign", "Carol", {0, STRUST_VALID_PEER, 0});
  SecCertificate* enc = Store("enc", "Carol", {0, STRUST_VALID_PEER, 0});
  ASSERT_EQ(
      SUI_WithCertByNickname(&db->db, "Carol", "Please select a certificate to view:<p>", &window, Remember, nullptr),
      0);
  // The 0 above came from showing the chooser; the callback must not run before an answer arrives.
  EXPECT_EQ(g_acted, nullptr);
  EXPECT_EQ(LastTitle(), 16879);
  const std::string& page = LastPage();
  EXPECT_NE(page.find("<b>Digital Signature Certificate<\\/b>, Valid from"), std::string::npos) << page;
  EXPECT_NE(page.find("<b>Key Encipherment Certificate<\\/b>, Valid from"), std::string::npos);
  EXPECT_NE(page.find("value=cert0 checked>"), std::string::npos);
  EXPECT_NE(page.find("value=cert1 >"), std::string::npos);
  // The test does not fix the order of the choices but takes it from the page: if the signature
  // certificate is listed first, it is cert0 and cert1 is the encryption one.
  bool signFirst = page.find("Digital Signature") < page.find("Key Encipherment");
  // Picks the choice that was not preselected, so a chooser that ignored the posted field would
  // hand over the wrong certificate and fail below.
  Answer(Last(), "cert=cert1&button=Continue");
  ASSERT_NE(g_acted, nullptr);
  EXPECT_EQ(g_isDb, 1);
  EXPECT_TRUE(SCERT_SameDer(g_acted, signFirst ? enc : sign));
  // Cancel runs nothing; an unknown nickname fails at once.
  SCERT_Release(g_acted);
  // Without this the check after Cancel would see the old pointer, and a later callback would
  // release it a second time.
  g_acted = nullptr;
  ASSERT_EQ(
      SUI_WithCertByNickname(&db->db, "Carol", "Please select a certificate to view:<p>", &window, Remember, nullptr),
      0);
  Answer(Last(), "button=Cancel");
  EXPECT_EQ(g_acted, nullptr);
  EXPECT_EQ(SUI_WithCertByNickname(&db->db, "Nobody", "", &window, Remember, nullptr), -1);
  SCERT_Release(sign);
  SCERT_Release(enc);
}

TEST_F(CertManagement, TrustEditsSetAndClearTheirBits) {
  ASSERT_TRUE(pki.Issue("site", "/O=Example/CN=site.example", "ca", 13));
  // The starting bits show up in the form: no trusted bit gives "no" checked, and the warn bit
  // gives postwarn checked.
  SecCertificate* site = Store("site", "Site", {STRUST_VALID_PEER | STRUST_WARN, 0, 0});
  ASSERT_EQ(SUI_EditCertTrust(SCERT_AddRef(site), &window, 1, nullptr), 0);
  EXPECT_EQ(LastTitle(), 16538);
  EXPECT_NE(LastPage().find("value=no checked"), std::string::npos);
  EXPECT_NE(LastPage().find("name=postwarn value=yes checked"), std::string::npos);
  // The answer leaves out postwarn, as a form does for an unchecked box, so the warn bit is
  // cleared while allow=yes adds the trusted bit. The valid-peer bit is not on the form and
  // survives.
  Answer(Last(), "allow=yes&button=OK");
  EXPECT_EQ(TrustOf(site).ssl, uint32_t(STRUST_VALID_PEER | STRUST_TRUSTED_PEER));

  SecCertificate* ca = Store("ca", "Root", {STRUST_VALID_CA, STRUST_VALID_CA | STRUST_TRUSTED_CA, 0});
  ASSERT_EQ(SUI_EditCertTrust(SCERT_AddRef(ca), &window, 1, nullptr), 0);
  EXPECT_EQ(LastTitle(), 16539);
  EXPECT_NE(LastPage().find("name=acceptsmime value=yes checked>"), std::string::npos);
  // Here both words change at once: acceptssl and postwarn add two bits to the SSL word, and the
  // missing acceptsmime takes the trusted bit from the e-mail word. Each keeps its valid-CA bit.
  Answer(Last(), "acceptssl=yes&postwarn=yes&button=OK");
  SecTrustWords t = TrustOf(ca);
  EXPECT_EQ(t.ssl, uint32_t(STRUST_VALID_CA | STRUST_TRUSTED_CA | STRUST_WARN));
  EXPECT_EQ(t.email, uint32_t(STRUST_VALID_CA));
  SCERT_Release(site);
  SCERT_Release(ca);
}

TEST_F(CertManagement, VerificationListsTheProblemsAndDeleteRemoves) {
  // The issuer is not in the database.
  ASSERT_TRUE(pki.Issue("site", "/O=Example/CN=site.example", "ca", 14));
  SecCertificate* site = Store("site", "Site", {STRUST_VALID_PEER, 0, 0});
  // The usage to verify for travels as an integer inside the callback's pointer argument; it is
  // not an address.
  ASSERT_EQ(SUI_VerifyCert(SCERT_AddRef(site), &window, 1, reinterpret_cast<void*>(intptr_t(SCERT_USAGE_SSL_SERVER))),
            0);
  EXPECT_EQ(LastTitle(), 16956);
  // Pages travel inside a script string: "/" is written "\/".
  EXPECT_NE(LastPage().find("<dl><dt><b>Site<\\/b><dd>"), std::string::npos) << LastPage();
  EXPECT_NE(LastPage().find(std::string("<dd>") + FE_MessageText(16966)), std::string::npos);
  bool done = false;
  // The callback's argument points at a local, so the answer has to be posted before this test
  // returns.
  SuiDoneCallback* cb = SUI_NewDoneCallback([](void* arg) { *static_cast<bool*>(arg) = true; }, &done);
  ASSERT_EQ(SUI_DeleteCert(SCERT_AddRef(site), &window, 1, cb), 0);
  EXPECT_EQ(LastTitle(), 16536);
  Answer(Last(), "button=OK");
  EXPECT_TRUE(done);
  SCERT_Release(site);
  SecCertificate* gone = SCERTDB_LookupByNickname(&db->db, "Site");
  // A lookup may still find a copy that lives only in memory; the deletion counts as done once no
  // permanent certificate has the nickname.
  EXPECT_TRUE(!gone || !gone->permanent);
  if (gone) SCERT_Release(gone);
}

// One's own certificate on the built-in token goes with its key: both are
// token objects, which change only in a read-write session. A cancelled
// token password deletes nothing (the key would not be found, and the
// certificate would go without it). The same file imports again afterwards
// as new.
TEST_F(CertManagement, DeletingOnesOwnCertificateTakesItsKey) {
  const std::string file = cvtest::ReadFile(OpensslFile("Alice Key", "pw"));
  SecDatum password = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("pw")), 2};
  // Captures by reference, so both imports use the very same file bytes and password.
  auto import = [&] {
    return SUI_Pkcs12ImportData(&window, slot, reinterpret_cast<const uint8_t*>(file.data()), uint32_t(file.size()),
                                &password);
  };
  CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
  // Matches private keys by class alone, so the counts below cover the whole token and not just
  // this certificate's key.
  CK_ATTRIBUTE keys[] = {{CKA_CLASS, &keyClass, sizeof keyClass}};
  ASSERT_EQ(import(), 0) << SERR_Get();
  ASSERT_TRUE(Has("Alice Key"));
  ASSERT_EQ(P11W_CountObjects(slot, keys, 1), 1);
  SecCertificate* alice = SCERTDB_LookupByNickname(&db->db, "Alice Key");
  ASSERT_NE(alice, nullptr);
  // The logout makes the deletion need the password again, and the hook's null answer then stands
  // for a cancelled prompt.
  P11W_Logout(slot);
  P11W_SetPasswordHook([](SecSlot*, int, void*) -> char* { return nullptr; });
  ASSERT_EQ(SUI_DeletePersonalCert(SCERT_AddRef(alice), &window, 1, nullptr), 0);
  Answer(Last(), "button=OK");
  P11W_SetPasswordHook(SUI_TokenPasswordPrompt);
  // Private keys are visible only in a logged-in session, so without this login the count below
  // could be 0 though the key is still there.
  ASSERT_EQ(P11W_Login(slot, "token pw"), 0);
  EXPECT_TRUE(Has("Alice Key"));
  EXPECT_EQ(P11W_CountObjects(slot, keys, 1), 1);

  ASSERT_EQ(SUI_DeletePersonalCert(SCERT_AddRef(alice), &window, 1, nullptr), 0);
  EXPECT_EQ(LastTitle(), 16535);
  Answer(Last(), "button=OK");
  SCERT_Release(alice);
  // The alerts were not cleared after the first attempt, so this covers the cancelled deletion
  // too. The streamed element is evaluated only when the check fails, when the list is not empty.
  EXPECT_TRUE(rec.alerts.empty()) << rec.alerts[0];
  EXPECT_FALSE(Has("Alice Key"));
  EXPECT_EQ(P11W_CountObjects(slot, keys, 1), 0);
  SecCertificate* gone = SCERTDB_LookupByNickname(&db->db, "Alice Key");
  EXPECT_TRUE(!gone || !gone->permanent);
  if (gone) SCERT_Release(gone);
  EXPECT_EQ(import(), 0) << SERR_Get();
  EXPECT_TRUE(Has("Alice Key"));
}

TEST_F(CertManagement, DirectMailTrustGoesWhenTheIssuerIsTrusted) {
  SecCertificate* ca = Store("ca", "Root", {0, STRUST_VALID_CA | STRUST_TRUSTED_CA, 0});
  // Starts with direct trust, which the trusted issuer makes redundant.
  SecCertificate* alice = Store("alice", "Alice", {0, STRUST_VALID_PEER | STRUST_TRUSTED_PEER, 0});
  ASSERT_EQ(SUI_ViewEditMailCert(SCERT_AddRef(alice), &window, 0,
                                 reinterpret_cast<void*>(intptr_t(SCERT_USAGE_EMAIL_RECIPIENT))),
            0);
  EXPECT_EQ(LastTitle(), 17202);
  EXPECT_EQ(LastPage().find("dirtrust"), std::string::npos);
  // No answer was posted: showing the page is enough to drop the direct trust bit.
  EXPECT_EQ(TrustOf(alice).email & STRUST_TRUSTED_PEER, 0u);
  // With the issuer untrusted, the question, and "yes" trusts it directly.
  SecTrustWords plain = {0, STRUST_VALID_CA, 0};
  // Replaces the issuer's trust words, which leaves it valid but no longer trusted for e-mail. The
  // next view must judge the same mail certificate anew.
  ASSERT_EQ(SCERTDB_ChangeTrust(&db->db, ca, &plain), 0);
  ASSERT_EQ(SUI_ViewEditMailCert(SCERT_AddRef(alice), &window, 0,
                                 reinterpret_cast<void*>(intptr_t(SCERT_USAGE_EMAIL_RECIPIENT))),
            0);
  EXPECT_NE(LastPage().find("dirtrust"), std::string::npos);
  Answer(Last(), "dirtrust=yes&button=OK");
  // The first view had cleared this bit, so finding it set shows that the answer did it.
  EXPECT_NE(TrustOf(alice).email & STRUST_TRUSTED_PEER, 0u);
  SCERT_Release(alice);
  SCERT_Release(ca);
}

TEST_F(CertManagement, TheAdvisorsCertificateButtonsReachTheActions) {
  ASSERT_TRUE(pki.Issue("site", "/O=Example/CN=site.example", "ca", 15));
  SecCertificate* site = Store("site", "Site", {STRUST_VALID_PEER, 0, 0});
  ASSERT_EQ(SUI_ShowSecurityAdvisor(&window, nullptr), 0);
  ViewContext* advisor = rec.windows.back();
  size_t at = LastPage().find("var sa_handle = '");
  ASSERT_NE(at, std::string::npos);
  // The marker is 17 characters long, so the handle starts right after its opening quote and runs
  // for 32 characters.
  std::string handle = LastPage().substr(at + 17, 32);
  // Posts what the advisor's page would send: its handle, the page the button is on, the nickname
  // selected there and the button itself.
  Post("internal-dialog-handler", "handle=" + handle + "&submit_current_page=sites&certs=Site&button=Edit", advisor,
       false);
  EXPECT_EQ(LastTitle(), 16538);
  // Goes to the trust dialog, which is now the last one shown, and not to the advisor's window.
  Answer(Last(), "allow=yes&button=OK");
  EXPECT_NE(TrustOf(site).ssl & STRUST_TRUSTED_PEER, 0u);
  SCERT_Release(site);
}

}  // namespace
