// SecurityConfig in the preference library's configuration context, over
// hand-made certificates in an in-memory database.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <cstring>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "script/jsapi.h"
#include "security/ssl/cert.h"
#include "security/token/secb64.h"
#include "security/ui/suiconfig.h"

namespace {

using certtest::HandCert;

// Each test starts with a freshly initialized preference library and an in-memory database set as
// the default, and only then is the SecurityConfig object defined. Scripts reach that object
// through Run, which evaluates in the same global object throughout a test, so a variable set by
// one Run call is still there for the next. Certificates enter as temporary ones through Import
// and reach a script as base64 text.
class SecurityConfigScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dropping a library that is already running makes the init below build a new configuration
    // context, without objects left by another test.
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    ASSERT_EQ(SCERTDB_OpenMemoryOnly(&db_), 0);
    SCERTDB_SetDefault(&db_);
    ASSERT_EQ(SUI_DefineSecurityConfig(), 1);
  }
  void TearDown() override {
    // The references go before the database that holds the certificates is closed, and the default
    // is unset first so that it does not point at a closed database.
    for (SecCertificate* c : certs_) SCERT_Release(c);
    SCERTDB_SetDefault(nullptr);
    SCERTDB_Close(&db_);
    PREF_Cleanup();
  }
  // Runs source in the configuration context; the result as text.
  std::string Run(const std::string& source) {
    ScriptContext* cx = nullptr;
    ScriptObject* global = nullptr;
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a string cannot do.
    EXPECT_TRUE(PREF_ConfigContext(&cx) && PREF_ConfigGlobal(&global));
    ScriptValue v = SCRIPT_VOID;
    // Failure comes back as text, so a test compares one string for either outcome. A script that
    // yields undefined gives "undefined", which differs from both "(failed)" and "(none)".
    if (!js_EvalSourceBytes(cx, global, source.data(), source.size(), "test", 1, &v)) return "(failed)";
    ScriptString* s = js_ValueAsString(cx, v);
    return s ? js_StringBytesOrEmpty(s) : "(none)";
  }
  // Builds a certificate that names itself as issuer and subject, so two calls with the same cn
  // and different serials give two certificates of one subject. The result is null when the import
  // fails.
  SecCertificate* Import(uint8_t serial, const std::string& cn, const char* nickname) {
    // Temporary certificates take no nickname of their own.
    auto name = certtest::NameDer({{certtest::kCN, 0x13, cn}});
    auto rsaAlg = certtest::Tlv(0x30, certtest::Cat({certtest::Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 1, 1, 1}),
                                                     certtest::Tlv(0x05, {})}));
    auto spki = certtest::Tlv(
        0x30, certtest::Cat(
                  {rsaAlg, certtest::Tlv(0x03, certtest::Cat({{0},
                                                              certtest::Tlv(0x30, certtest::Cat({
                                                                                      certtest::Tlv(0x02, {0x00, 0xC1}),
                                                                                      certtest::Tlv(0x02, {0x03}),
                                                                                  }))}))}));
    std::vector<uint8_t> der = HandCert(serial, name, name, spki);
    SecDatum item = certtest::Item(der);
    SecCertificate* c = SCERTDB_ImportTempCert(&db_, &item, nickname, 0, 1);
    // The reference belongs to the fixture from here on, and TearDown releases it, so a test must
    // not release it too.
    if (c) certs_.push_back(c);
    return c;
  }
  // The text is placed in a single-quoted script string, which cannot span lines, so the line
  // breaks go. The base64 alphabet has no quote or backslash, so nothing needs escaping.
  std::string Base64(SecCertificate* c) {
    char* text = SB64_Encode(c->derCert.data, c->derCert.len);
    std::string out;
    for (const char* p = text; *p; p++)
      if (*p != '\n') out += *p;
    free(text);
    return out;
  }
  SecCertDB db_{};
  std::vector<SecCertificate*> certs_;
};

TEST_F(SecurityConfigScript, InitHookRunsOnlyWhenItIsAFunction) {
  EXPECT_EQ(Run("typeof SecurityConfig.certDB.addCert"), "function");
  EXPECT_EQ(SUI_RunInitSecurityConfig(), 0);  // "undefined" is a text too
  // The counter is a script global, so it outlives this Run call and shows below whether the hook
  // really ran.
  Run("var calls = 0; SecurityConfig.initSecurityConfig = function() { calls++; };");
  EXPECT_EQ(SUI_RunInitSecurityConfig(), 1);
  EXPECT_EQ(Run("String(calls)"), "1");
  // The property now exists but holds a text. The runner must report 0, and the counter must stay
  // at 1.
  Run("SecurityConfig.initSecurityConfig = 'not a function';");
  EXPECT_EQ(SUI_RunInitSecurityConfig(), 0);
  EXPECT_EQ(Run("String(calls)"), "1");

  // The "%s" in the text shows that it is not used as a format string: it must reach standard
  // output unchanged, and the call also evaluates to it.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run("SecurityConfig.printString('100%s done')"), "100%s done");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%s done");
}

TEST_F(SecurityConfigScript, AddCertMakesATemporaryCertificatePermanent) {
  SecCertificate* ca = Import(1, "Config CA", nullptr);
  ASSERT_NE(ca, nullptr);
  ASSERT_FALSE(ca->permanent);
  // This prefix builds the script object anew from the same bytes in each script that uses it, so
  // isPerm and trust show the state of the database at that moment, not that of an earlier object.
  std::string make = "var c = new Certificate('" + Base64(ca) + "');";
  // Joining with a comma turns the missing nickname into the text "undefined".
  EXPECT_EQ(Run(make + "c.isPerm + ',' + c.nickname + ',' + c.dn"), "false,undefined,CN=Config CA");
  // An unknown trust letter, a missing trust text, a non-object, and no
  // nickname for a subject that has none, fail.
  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.addCert(c, 'X,,', 'Config CA'))"), "false");
  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.addCert(c))"), "false");
  EXPECT_EQ(Run("String(SecurityConfig.certDB.addCert('text', 'C,C,C'))"), "false");
  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.addCert(c, 'C,C,C'))"), "false");
  // None of the four refused calls may have changed the certificate on the way to failing.
  EXPECT_FALSE(ca->permanent);

  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.addCert(c, 'C,C,C', 'Config CA'))"), "true");
  // The pointer from Import sees the change the script made, so both work on the same certificate.
  EXPECT_TRUE(ca->permanent);
  EXPECT_STREQ(ca->nickname, "Config CA");
  EXPECT_EQ(Run(make + "c.isPerm + ' ' + c.trust"), "true C,C,C");
  // Already permanent: true, unchanged.
  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.addCert(c, 'p,p,p'))"), "true");
  EXPECT_EQ(Run(make + "c.trust"), "C,C,C");
  // A second temporary certificate of the subject takes its nickname.
  SecCertificate* renewed = Import(4, "Config CA", nullptr);
  ASSERT_NE(renewed, nullptr);
  // No nickname is passed here, just as in the call that failed above. The difference is that the
  // subject now has a permanent certificate whose nickname can be taken over.
  EXPECT_EQ(Run("var r = new Certificate('" + Base64(renewed) + "'); String(SecurityConfig.certDB.addCert(r, 'C,,'))"),
            "true");
  EXPECT_TRUE(renewed->permanent);
  EXPECT_STREQ(renewed->nickname, "Config CA");
  // The indexes find it by nickname and by subject name.
  EXPECT_EQ(Run("SecurityConfig.certDB.nickname['Config CA'].dn"), "CN=Config CA");
  EXPECT_EQ(Run("SecurityConfig.certDB.dn['CN=Config CA'].nickname"), "Config CA");
  EXPECT_EQ(Run("typeof SecurityConfig.certDB.nickname['Nobody']"), "undefined");
  // Two permanent certificates carry this nickname by now, but the enumeration lists it once. A
  // repeat would show as "Config CA|Config CA".
  EXPECT_EQ(Run("var n = []; for (var k in SecurityConfig.certDB.nickname) n.push(k); n.join('|')"), "Config CA");
  EXPECT_EQ(Run(make + "c.serialNumber"), "01");
  EXPECT_EQ(Run(make + "String(c.notAfter.getFullYear())"), "2049");
}

TEST_F(SecurityConfigScript, DeleteCertWithAllRemovesTheWholeSubject) {
  SecCertificate* a = Import(2, "Twice", nullptr);
  SecCertificate* b = Import(3, "Twice", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  SecTrustWords trust{};
  ASSERT_EQ(SCERTDB_DecodeTrustText("P,,", &trust), 0);
  ASSERT_EQ(SCERTDB_MakePermanent(a, "Twice", &trust), 0);
  ASSERT_EQ(SCERTDB_MakePermanent(b, "Twice", &trust), 0);
  // Both must be stored under the one subject first, or the deletion below would prove nothing
  // about the second certificate.
  ASSERT_EQ(SCERTDB_CountSubjectCerts(&db_, &a->derSubject), 2);
  std::string make = "var c = new Certificate('" + Base64(a) + "');";
  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.deleteCert(c, 'yes'))"), "false");  // not a boolean
  // The script names just the first certificate, and the true makes the deletion cover the second
  // as well. Both pointers can still be read afterwards because the fixture holds references.
  EXPECT_EQ(Run(make + "String(SecurityConfig.certDB.deleteCert(c, true))"), "true");
  EXPECT_FALSE(a->permanent);
  EXPECT_FALSE(b->permanent);
  EXPECT_EQ(Run("typeof SecurityConfig.certDB.nickname['Twice']"), "undefined");
  // Text that is no certificate makes the construction fail.
  EXPECT_EQ(Run("new Certificate('bm90IGEgY2VydA==')"), "(failed)");
}

}  // namespace
