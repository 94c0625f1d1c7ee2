// Certificate policy and status buttons and the internal addresses they
// post to, over hand-made certificates in an in-memory database.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "net/neturl.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/cert.h"
#include "security/token/secb64.h"
#include "security/ui/suicapages.h"

namespace {

using certtest::Bytes;
using certtest::Cat;
using certtest::Tlv;

// A Netscape IA5 extension (2.16.840.1.113730.1.n).
std::vector<uint8_t> NsExtension(uint8_t n, const std::string& text) {
  // The prefix encodes as 2*40+16 = 0x60, then 840 as 86 48, 1, and 113730 as 86 F8 42, then 1.
  // The last arc n goes in as a single byte, which holds only for n below 128.
  std::vector<uint8_t> oid = {0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x01, n};
  // No critical flag is written, so the extension counts as not critical. The text is an IA5String
  // (0x16) wrapped in the OCTET STRING (0x04) that each X.509 extension value needs.
  return Tlv(0x30, Cat({Tlv(0x06, oid), Tlv(0x04, Tlv(0x16, Bytes(text)))}));
}

// Builds a DER certificate by hand, with the same name as issuer and subject. The serial goes in
// as raw INTEGER content, so a caller chooses its leading zero bytes, and the signature is four
// fixed bytes, so the result suits only code that does not verify it.
std::vector<uint8_t> Cert(const std::vector<uint8_t>& serial, const std::string& cn,
                          const std::vector<uint8_t>& extensions) {
  auto name = certtest::NameDer({{certtest::kCN, 0x0C, cn}});
  auto alg = Tlv(0x30, Cat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 1, 1, 5}), Tlv(0x05, {})}));
  auto rsaAlg = Tlv(0x30, Cat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 1, 1, 1}), Tlv(0x05, {})}));
  // The first byte of the BIT STRING says that no bits are unused. The modulus starts with 0x00
  // because 0xC1 has its top bit set and would otherwise read as a negative INTEGER; the exponent
  // 01 00 01 is 65537.
  auto spki =
      Tlv(0x30,
          Cat({rsaAlg,
               Tlv(0x03, Cat({{0}, Tlv(0x30, Cat({Tlv(0x02, {0x00, 0xC1, 0x01}), Tlv(0x02, {0x01, 0x00, 0x01})}))}))}));
  // Version value 2 means v3, the version that allows extensions. The end date is the last day a
  // two-digit UTCTime year can give, since 50 would already mean 1950. With no extensions the [3]
  // wrapper is left out altogether, not written empty.
  auto tbs = Cat({Tlv(0xA0, Tlv(0x02, {2})), Tlv(0x02, serial), alg, name,
                  Tlv(0x30, Cat({certtest::UtcTime("200101000000Z"), certtest::UtcTime("491231235959Z")})), name, spki,
                  extensions.empty() ? std::vector<uint8_t>() : Tlv(0xA3, Tlv(0x30, extensions))});
  return Tlv(0x30, Cat({Tlv(0x30, tbs), alg, Tlv(0x03, {0, 1, 2, 3})}));
}

// One call of the openURLInContext hook. The strings are copies, so they can be checked after the
// URL record is gone, and a null address or target is stored as an empty string.
struct Opened {
  ViewContext* window;
  std::string address;
  std::string target;
};
// The hooks below are lambdas without captures and cannot reach the fixture, so what they record
// has to live in globals.
std::vector<Opened> g_opened;
std::vector<std::pair<FE_TimerCallback, void*>> g_timers;

// Replaces the front end's window and timer hooks with recorders. Opening a page takes two steps,
// a security address that queues a timer and the timer that opens the window, and the fixture lets
// a test act between them.
class CAPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SCERTDB_OpenMemoryOnly(&db_), 0);
    SCERTDB_SetDefault(&db_);
    FE_WindowOps w{};
    w.openURLInContext = [](ViewContext* c, URLRecord* r) {
      g_opened.push_back({c, r->address ? r->address : "", r->windowTarget ? r->windowTarget : ""});
      return 0;
    };
    FE_InstallWindowOps(w);
    FE_EventOps e{};
    // Timers are only queued here and run when a test calls RunTimers. The returned id is the new
    // queue length, so it starts at 1 and is not zero.
    e.timerAdd = [](FE_TimerCallback cb, void* closure, uint32_t ms) -> uint32_t {
      EXPECT_EQ(ms, 0u);
      g_timers.push_back({cb, closure});
      return uint32_t(g_timers.size());
    };
    FE_InstallEventOps(e);
    // The globals outlive each test, so leftovers from the previous one are dropped here.
    g_opened.clear();
    g_timers.clear();
    window_.type = 0;
    // The window has to be in the context list when the timer runs; taking it out is how a test
    // plays a closed window.
    XP_ContextListAdd(&window_);
  }
  void TearDown() override {
    XP_ContextListRemove(&window_);
    // The certificates belong to db_, so their references are given back before the database is
    // closed.
    for (SecCertificate* c : certs_) SCERT_Release(c);
    SCERTDB_SetDefault(nullptr);
    SCERTDB_Close(&db_);
    FE_ResetWindowOps();
    FE_ResetEventOps();
  }
  // Each certificate that imports is remembered and released in TearDown, so tests must not
  // release it themselves. Null comes back when the import fails.
  SecCertificate* Import(const std::vector<uint8_t>& der) {
    std::vector<uint8_t> copy = der;
    SecDatum item = certtest::Item(copy);
    SecCertificate* c = SCERTDB_ImportTempCert(&db_, &item, nullptr, 0, 1);
    if (c) certs_.push_back(c);
    return c;
  }
  void RunTimers() {
    // Works on a copy with the queue already emptied, so a callback that adds a timer neither
    // disturbs this loop nor runs in it.
    auto timers = g_timers;
    g_timers.clear();
    for (auto& t : timers) t.first(t.second);
  }
  // Plays a form post from load to timer. The URL record is released before the timers run, so the
  // delayed step cannot lean on it. A test that posts again must clear g_opened first, or the
  // check for an empty list fails.
  void Post(const std::string& address) {
    URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
    ASSERT_NE(r, nullptr);
    SUI_HandleSecurityURL(r, &window_);
    NET_ReleaseURLRecord(r);
    // Nothing opens inside the load itself.
    EXPECT_TRUE(g_opened.empty());
    RunTimers();
  }
  SecCertDB db_{};
  ViewContext window_{};
  std::vector<SecCertificate*> certs_;
};

TEST_F(CAPages, ButtonsFollowTheExtensions) {
  // A comment extension yields no button; the certificates below get theirs from extensions 8 and
  // 3.
  SecCertificate* none = Import(Cert({5}, "Plain", NsExtension(13, "a comment")));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(SUI_CertPolicyButtons(none), nullptr);

  SecCertificate* policy = Import(Cert({6}, "Policy", NsExtension(8, "http://ca.example/policy")));
  ASSERT_NE(policy, nullptr);
  char* html = SUI_CertPolicyButtons(policy);
  ASSERT_NE(html, nullptr);
  std::string text = html;
  free(html);
  char* der = SUI_CertDerBase64(policy);
  ASSERT_NE(der, nullptr);
  // The text becomes part of a form's action attribute, so it has to be one unbroken line.
  EXPECT_EQ(std::string(der).find('\n'), std::string::npos);
  EXPECT_EQ(text, std::string("<table><tr><td><form action=\"internal-security-cert-policy:") + der +
                      "\" method=post><input type=submit value=\"View Certificate Policy\"></form></td></tr></table>");
  free(der);

  SecCertificate* both = Import(
      Cert({7}, "Both", Cat({NsExtension(3, "http://ca.example/check?"), NsExtension(8, "http://ca.example/policy")})));
  html = SUI_CertPolicyButtons(both);
  ASSERT_NE(html, nullptr);
  text = html;
  free(html);
  // A status button that is not found gives npos, the largest size_t, and fails the first
  // EXPECT_LT. For the policy button npos would pass the second one, hence its own check at the
  // end.
  size_t status = text.find("internal-security-cert-revoke:");
  size_t cell = text.find("</td><td>");
  size_t pol = text.find("internal-security-cert-policy:");
  EXPECT_NE(text.find("value=\"Check Certificate Status\""), std::string::npos);
  EXPECT_LT(status, cell);
  EXPECT_LT(cell, pol);
  EXPECT_NE(pol, std::string::npos);
}

TEST_F(CAPages, StatusCheckOpensTheRevocationAddressWithTheSerial) {
  // The serial 00 01 2a loses its leading zero byte but keeps both digits of 01, giving 012a. The
  // relative "check?" is appended to the base from extension 2, and the serial follows it.
  SecCertificate* c = Import(
      Cert({0x00, 0x01, 0x2a}, "Serial", Cat({NsExtension(2, "http://ca.example/base/"), NsExtension(3, "check?")})));
  ASSERT_NE(c, nullptr);
  char* serial = SUI_CertSerialHex(c);
  EXPECT_STREQ(serial, "012a");
  free(serial);
  char* der = SUI_CertDerBase64(c);
  Post(std::string("internal-security-cert-revoke:") + der);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0].window, &window_);
  EXPECT_EQ(g_opened[0].address, "http://ca.example/base/check?012a");
  // The status check names no target window, while the policy page below goes to "_CA_POLICY".
  EXPECT_EQ(g_opened[0].target, "");
  free(der);
}

TEST_F(CAPages, PolicyAddressesIgnoreCaseAndUnknownCertificatesDoNothing) {
  SecCertificate* c = Import(Cert({9}, "Caps", NsExtension(8, "http://ca.example/policy")));
  ASSERT_NE(c, nullptr);
  char* der = SUI_CertDerBase64(c);
  // Only the prefix is in capitals; the base64 after it is case-sensitive and stays as it was.
  Post(std::string("INTERNAL-SECURITY-CERT-POLICY:") + der);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0].address, "http://ca.example/policy");
  EXPECT_EQ(g_opened[0].target, "_CA_POLICY");
  // Post expects an empty list before it runs the timers.
  g_opened.clear();

  // A certificate not in the database, a broken text, another address.
  char* otherText = SUI_CertDerBase64(nullptr);
  EXPECT_EQ(otherText, nullptr);
  std::vector<uint8_t> unknown = Cert({10}, "Not imported", NsExtension(8, "http://ca.example/policy"));
  SecDatum unknownItem = certtest::Item(unknown);
  otherText = SB64_Encode(unknownItem.data, unknownItem.len);
  std::string other;
  // Line breaks from the encoder are taken out, so that the address fails because the certificate
  // is unknown and not because of its form.
  for (const char* p = otherText; *p; p++)
    if (*p != '\n') other += *p;
  free(otherText);
  for (std::string address :
       {std::string("internal-security-cert-policy:") + other, std::string("internal-security-cert-policy:!!!"),
        std::string("internal-security-cert-x"), std::string("internal-security-other:") + der}) {
    Post(address);
    EXPECT_TRUE(g_opened.empty()) << address;
    EXPECT_TRUE(g_timers.empty());
  }
  free(der);

  // The window closed before the timer ran: nothing opens.
  der = SUI_CertDerBase64(c);
  // The steps of Post are done by hand, because the window must leave the context list after the
  // load but before the timer.
  URLRecord* r = NET_AllocURLRecord((std::string("internal-security-cert-policy:") + der).c_str(), 0);
  SUI_HandleSecurityURL(r, &window_);
  NET_ReleaseURLRecord(r);
  free(der);
  XP_ContextListRemove(&window_);
  RunTimers();
  EXPECT_TRUE(g_opened.empty());
  // Put back because TearDown removes it again.
  XP_ContextListAdd(&window_);
}

TEST_F(CAPages, AuthorityListOpensInTheNamedWindow) {
  // No security address is involved here, so the window opens during the call, without a timer.
  EXPECT_EQ(SUI_OpenCAPage(&window_), 0);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0].address, kSuiCAPageAddress);
  EXPECT_EQ(g_opened[0].target, "_CA_PAGE");
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(std::string(kSuiCAPageAddress).rfind("https://", 0), 0u);
}

}  // namespace
