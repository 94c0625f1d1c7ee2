// Certificates as downloads, fed to their stream in random pieces: an
// authority through the New Certificate Authority assistant, one already
// stored, user certificates with and without a key on a token, an e-mail
// certificate; and the page of stored revocation lists. openssl makes the
// certificates and the list.
#include <gtest/gtest.h>
#include "security/ui/tests/dialogfixture.h"

#include <random>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "security/ssl/cert.h"
#include "security/token/secerr.h"
#include "security/ui/suidownload.h"
#include "security/ui/suikeygen.h"
#include "security/ui/suistartup.h"

namespace {

// Adds the two stream kinds to the dialog fixture. Feed plays a whole download, after which the
// tests answer the dialogs it raised and look at the database and the recorded alerts.
struct CertDownloads : suitest::DialogFixture {
  // Kind 0 selects the revocation list stream, any other value a certificate stream that gets the
  // number as its closure. The tests use 1 for an authority, 3 for a user's own certificate and 4
  // for an e-mail certificate.
  void Feed(int kind, const std::vector<uint8_t>& bytes, unsigned seed) {
    URLRecord* url = NET_AllocURLRecord("http://ca.example/cert", 0);
    NetStream* s = kind ? SUI_NewCertStream(FO_PRESENT, reinterpret_cast<void*>(intptr_t(kind)), url, &window)
                        : SUI_NewCrlStream(FO_PRESENT, reinterpret_cast<void*>(intptr_t(SCRL_CRL)), url, &window);
    ASSERT_NE(s, nullptr);
    std::mt19937 rng(seed);
    for (size_t at = 0; at < bytes.size();) {
      // Pieces are 1 to 97 bytes long, cut to what is left, so DER headers get split at odd
      // places. The fixed seed makes each split repeat from run to run.
      size_t n = std::min(bytes.size() - at, size_t(rng() % 97 + 1));
      ASSERT_EQ(s->putBlock(s->data, reinterpret_cast<const char*>(bytes.data()) + at, int32_t(n)), 0);
      at += n;
    }
    // This is the largest int32_t, the type of putBlock's length, so the stream never asks the
    // sender to hold back.
    EXPECT_EQ(s->isWriteReady(s->data), 2147483647u);
    // Completing the stream does not free the NetStream itself; that is left to the caller, as the
    // next line does.
    s->complete(s->data);
    free(s);
    NET_ReleaseURLRecord(url);
  }
  // Returns all zeros when nothing has the nickname, so a zero word means either that no such
  // certificate is stored or that it carries no trust of that kind.
  SecTrustWords TrustOf(const char* nickname) {
    SecTrustWords t = {};
    if (SecCertificate* c = SCERTDB_LookupByNickname(&db->db, nickname)) {
      SCERT_GetTrust(c, &t);
      SCERT_Release(c);
    }
    return t;
  }
};

TEST_F(CertDownloads, AnAuthorityIsTrustedAsTheAssistantSaysAndOnlyOnce) {
  // The nsCertType names SSL and e-mail only, and this decides which accept boxes the assistant
  // offers further down.
  ASSERT_TRUE(pki.Root("newca", "/O=New Authority/CN=New CA",
                       "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\nnsCertType=sslCA,emailCA"));
  std::vector<uint8_t> der = pki.Der("newca");
  Feed(1, der, 1);
  ASSERT_FALSE(rec.windows.empty());
  // The assistant turns its pages inside one window, so the same context takes all the answers.
  ViewContext* panel = rec.windows.back();
  EXPECT_NE(LastPage().find("New Certificate Authority"), std::string::npos);
  // %3E is the form encoding of ">", so the button pressed is "Next>".
  AnswerPanel(panel, "button=Next%3E");
  AnswerPanel(panel, "button=Next%3E");
  EXPECT_NE(LastPage().find("New Authority"), std::string::npos);  // the subject's organization
  AnswerPanel(panel, "button=Next%3E");
  // Only the kinds the authority has: no object-signing box.
  EXPECT_NE(LastPage().find("name=acceptssl"), std::string::npos);
  EXPECT_NE(LastPage().find("name=acceptsmime"), std::string::npos);
  EXPECT_EQ(LastPage().find("name=acceptobjectsigning"), std::string::npos);
  // Only the SSL box is ticked, which is why the e-mail trust is still 0 at the end although that
  // box was offered.
  AnswerPanel(panel, "acceptssl=yes&button=Next%3E");
  // Asking for the warning adds STRUST_WARN to the SSL trust checked below.
  AnswerPanel(panel, "postwarn=yes&button=Next%3E");
  // Finish without a nickname stays; with one it stores.
  AnswerPanel(panel, "nickname=&button=Finish");
  EXPECT_NE(LastPage().find("name=nickname"), std::string::npos);
  // Nothing may be stored while the assistant still waits for a nickname.
  EXPECT_EQ(TrustOf("My CA").ssl, 0u);
  AnswerPanel(panel, "nickname=My+CA&button=Finish");
  SecTrustWords t = TrustOf("My CA");
  EXPECT_EQ(t.ssl, uint32_t(STRUST_VALID_CA | STRUST_TRUSTED_CA | STRUST_WARN));
  EXPECT_EQ(t.email, 0u);
  EXPECT_TRUE(rec.alerts.empty());
  // Downloaded again: it exists, nothing changes.
  size_t windows = rec.windows.size();
  Feed(1, der, 2);
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], FE_MessageText(-8170));
  EXPECT_EQ(rec.windows.size(), windows);
}

TEST_F(CertDownloads, AnAuthorityAcceptedForNothingIsNotKept) {
  ASSERT_TRUE(pki.Root("newca", "/O=Unwanted/CN=Unwanted CA", "basicConstraints=critical,CA:TRUE"));
  Feed(1, pki.Der("newca"), 3);
  ViewContext* panel = rec.windows.back();
  // Three presses lead through the opening pages to the accept boxes; the fourth leaves that page
  // with nothing ticked.
  for (int i = 0; i < 3; i++) AnswerPanel(panel, "button=Next%3E");
  AnswerPanel(panel, "button=Next%3E");  // no box: the closing page
  EXPECT_NE(LastPage().find("not accepted"), std::string::npos);
  AnswerPanel(panel, "button=Finish");
  SecCertificate* c = SCERTDB_LookupByNickname(&db->db, "Unwanted CA");
  // The lookup may still find a temporary certificate, so what counts is that none was made
  // permanent.
  EXPECT_TRUE(!c || !c->permanent);
  if (c) SCERT_Release(c);
}

TEST_F(CertDownloads, AUserCertificateGoesToTheTokenWithItsKey) {
  // Alice's key is openssl's, on no token: only the alert.
  Feed(3, pki.Der("alice"), 4);
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], FE_MessageText(-8166));
  // Bob's key was made on the built-in token for a key-generation form;
  // openssl's authority signs the request.
  char* request = nullptr;
  // The private key stays on the token and only the signed request comes out, so the certificate
  // issued for it can later be matched to that key. The caller frees the request.
  ASSERT_EQ(SUI_GenerateKeyRequest(512, "", 1, nullptr, &window, &request, slot), 0);
  // openssl reads the SPKAC line and takes the subject from the lines after it. The two blanks in
  // "Example  Corp" are deliberate: the nickname expected below has only one.
  cvtest::WriteFile(pki.Path("bob.spkac"),
                    std::string("SPKAC=") + request + "\nO=Example  Corp\nCN=Bob\nemailAddress=bob@example.com\n");
  free(request);
  // openssl ca keeps its records in files: an empty index means nothing has been issued yet, and
  // the serial file holds the next number in hex.
  cvtest::WriteFile(pki.Path("index.txt"), "");
  cvtest::WriteFile(pki.Path("serial"), "0B01\n");
  // openssl drops subject fields that the policy does not list, so the organization and address
  // are named as optional to keep them in Bob's certificate.
  cvtest::WriteFile(pki.Path("spkac.cnf"),
                    "[ca]\ndefault_ca=d\n[d]\ndatabase=" + pki.Path("index.txt") + "\nnew_certs_dir=" + pki.dir() +
                        "\nserial=" + pki.Path("serial") +
                        "\ndefault_md=sha1\ndefault_days=30\npolicy=p\n[p]\ncommonName=supplied\n"
                        "organizationName=optional\nemailAddress=optional\n[ext]\n" +
                        suitest::kUserExt + "\n");
  // For an SPKAC request openssl writes the certificate as DER, so the file is fed below without
  // conversion.
  ASSERT_TRUE(pki.Run({"ca", "-batch", "-config", pki.Path("spkac.cnf"), "-cert", pki.Path("ca.pem"), "-keyfile",
                       pki.Path("ca.key"), "-spkac", pki.Path("bob.spkac"), "-out", pki.Path("bob.der"), "-extensions",
                       "ext"}));
  // A mail certificate named that is not the user's gives way to the
  // first one with an address that arrives.
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  ASSERT_GE(PREF_WriteString("security.default_mail_cert", "Nobody"), 0);
  Feed(3, pki.File("bob.der"), 5);
  // Still the one alert from Alice's certificate; Bob's download must add none.
  EXPECT_EQ(rec.alerts.size(), 1u) << rec.alerts.back();
  EXPECT_TRUE(Has("Bob's Example Corp ID"));
  char* mail = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("security.default_mail_cert", &mail), 0);
  // "Nobody" has been replaced, so the check below finds a usable default and returns 0.
  EXPECT_STREQ(mail, "Bob's Example Corp ID");
  free(mail);
  EXPECT_EQ(SUI_CheckDefaultMailCert(), 0);
  PREF_Cleanup();
}

TEST_F(CertDownloads, AnEmailCertificateIsKeptOnOk) {
  Feed(4, pki.Der("alice"), 6);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(LastTitle(), 16874);
  EXPECT_NE(LastPage().find("alice@example.com"), std::string::npos);
  // Cancel must leave nothing behind, so the same certificate can be fed again and accepted.
  Answer(Last(), "button=Cancel");
  EXPECT_EQ(SCERTDB_FindEmailCert(&db->db, "alice@example.com"), nullptr);
  Feed(4, pki.Der("alice"), 7);
  Answer(Last(), "button=OK");
  SecCertificate* c = SCERTDB_FindEmailCert(&db->db, "alice@example.com");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->permanent);
  SCERT_Release(c);
  EXPECT_TRUE(rec.alerts.empty()) << rec.alerts[0];
}

TEST_F(CertDownloads, TheListPageShowsEditsReloadsAndDeletes) {
  // With no list stored the answer is -1; it becomes 0 after the download and -1 again after the
  // deletion.
  EXPECT_EQ(SUI_HaveCrls(), -1);
  ASSERT_TRUE(
      pki.Root("crlca", "/O=Test/CN=CRL Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign"));
  std::vector<uint8_t> ca = pki.Der("crlca");
  SecDatum d = {0, ca.data(), uint32_t(ca.size())};
  // This authority issues the list, so it is put in the database before the list arrives. The
  // reference is held until the end of the test.
  SecCertificate* known = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  ASSERT_NE(known, nullptr);
  // A list revoking serial 0x1234.
  cvtest::WriteFile(pki.Path("index.txt"), "R\t300101000000Z\t250101000000Z\t1234\tunknown\t/CN=Gone\n");
  cvtest::WriteFile(pki.Path("crl.cnf"),
                    "[ca]\ndefault_ca=d\n[d]\ndatabase=" + pki.Path("index.txt") + "\ndefault_md=sha1\n");
  ASSERT_TRUE(pki.Run({"ca", "-gencrl", "-config", pki.Path("crl.cnf"), "-keyfile", pki.Path("crlca.key"), "-cert",
                       pki.Path("crlca.pem"), "-crldays", "30", "-out", pki.Path("l.pem")}));
  // openssl ca writes the list as PEM, while the stream is fed DER.
  ASSERT_TRUE(pki.Run({"crl", "-in", pki.Path("l.pem"), "-outform", "DER", "-out", pki.Path("l.der")}));
  Feed(0, pki.File("l.der"), 8);
  ASSERT_TRUE(rec.alerts.empty()) << rec.alerts[0];
  EXPECT_EQ(SUI_HaveCrls(), 0);

  ASSERT_EQ(SUI_ShowCrlList(&window), -2);
  // Kept because Last() moves on to each newer dialog, while the later answers belong to the list
  // page.
  HtmlDialogState* page = Last();
  EXPECT_EQ(LastTitle(), 18587);
  EXPECT_NE(LastPage().find("<option>000 CRL Root\\n"), std::string::npos);  // inside a script string
  // Nothing selected.
  Answer(page, "button=Reload");
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], FE_MessageText(18591));
  // The selection is sent as the option's whole text, number and name, with "+" for each blank.
  Answer(page, "crl=000+CRL+Root&button=More+Info...");
  EXPECT_EQ(LastTitle(), 18596);
  // The serial 0x1234 is shown byte by byte, with a colon between.
  EXPECT_NE(LastPage().find("<option>12: 34 "), std::string::npos) << LastPage();
  Answer(page, "crl=000+CRL+Root&button=New%2FEdit+...");
  EXPECT_EQ(LastTitle(), 18595);
  // The edit page starts with the address Feed downloaded from; its slashes are escaped because
  // the page sits in a script string.
  EXPECT_NE(LastPage().find("http:\\/\\/ca.example\\/cert"), std::string::npos);
  // This answers the edit dialog, the newest one, not the list page.
  Answer(Last(), "url=http%3A%2F%2Fcrl.example%2Fnew.crl&button=OK");
  Answer(page, "crl=000+CRL+Root&button=Reload");
  ASSERT_EQ(rec.opened.size(), 1u);
  // Reload uses the address just entered, not the one the list came from.
  EXPECT_EQ(rec.opened[0], " http://crl.example/new.crl");
  // A selection that matches no stored list gets the same alert as no selection.
  Answer(page, "crl=007+Nobody&button=Reload");
  EXPECT_EQ(rec.alerts.back(), FE_MessageText(18591));
  Answer(page, "crl=000+CRL+Root&button=Delete");
  EXPECT_EQ(SUI_HaveCrls(), -1);
  SCERT_Release(known);
}

}  // namespace
