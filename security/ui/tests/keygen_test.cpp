// Key-size choices of key-generation form elements over PQG texts made by
// hand and by openssl's dsaparam.
#include <gtest/gtest.h>
#include "security/ui/tests/tokenfixture.h"
#include "tests/support/pkitest.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/seckey.h"
#include "security/token/secb64.h"
#include "security/token/secdsa.h"
#include "security/token/secerr.h"
#include "security/ui/suicipher.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suikeygen.h"
#include "security/ui/suistatus.h"

namespace {

using certtest::Cat;
using certtest::Tlv;

std::string Base64(const std::vector<uint8_t>& der) {
  char* text = SB64_Encode(der.data(), uint32_t(der.size()));
  std::string out = text ? text : "";
  free(text);
  return out;
}

// SEQUENCE { p, q, g } with a prime of bits (its top bit set, so DER puts a
// zero byte in front).
std::string Pqg(int bits) {
  std::vector<uint8_t> p = {0x00, 0x80};
  p.resize(size_t(bits / 8) + 1, 0x5a);
  std::vector<uint8_t> q(20, 0x33), g = {0x02};
  return Base64(Tlv(0x30, Cat({Tlv(0x02, p), Tlv(0x02, q), Tlv(0x02, g)})));
}

std::vector<std::string> Choices(const char* type, const char* pqg) {
  std::vector<std::string> out;
  const char** labels = SUI_KeyGenChoices_(type, pqg);
  EXPECT_NE(labels, nullptr);
  for (const char** l = labels; l && *l; l++) out.push_back(*l);
  free(labels);
  return out;
}

TEST(KeyGenChoices, SizesFollowTheKeyTypeAndThePqgList) {
  SUI_ResetCipherTableForTest();
  SUI_LoadExportPolicy();
  const std::vector<std::string> all = {"1024 (High Grade)", " 768 (Medium Grade)", " 512 (Low Grade)"};
  EXPECT_EQ(Choices(nullptr, nullptr), all);
  EXPECT_EQ(Choices("rsa", nullptr), all);
  EXPECT_EQ(Choices("other", nullptr), all);
  EXPECT_TRUE(Choices("DSA", nullptr).empty());
  std::string p768 = Pqg(768), p512 = Pqg(512), p2048 = Pqg(2048);
  EXPECT_EQ(SUI_PqgPrimeBits(p768.c_str()), 768);
  EXPECT_EQ(Choices("DSA", p768.c_str()), std::vector<std::string>({" 768 (Medium Grade)"}));
  // The list's order, a size once per text, at most three, unknown sizes
  // and undecodable texts skipped.
  std::string list = p512 + "," + p2048 + ", !!!," + p768 + "," + p512 + "," + p768;
  EXPECT_EQ(Choices("dsa", list.c_str()),
            std::vector<std::string>({" 512 (Low Grade)", " 768 (Medium Grade)", " 512 (Low Grade)"}));
  // Broken DER: a length past the end, a missing integer, no sequence.
  for (const std::vector<uint8_t>& bad : {std::vector<uint8_t>{0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x02, 0x01, 0x01},
                                          Tlv(0x30, Cat({Tlv(0x02, {0x01}), Tlv(0x02, {0x01})})), Tlv(0x02, {0x01})})
    EXPECT_EQ(SUI_PqgPrimeBits(Base64(bad).c_str()), 0);
  SUI_ResetCipherTableForTest();
}

TEST(KeyGenChoices, OpensslParametersDecode) {
  certtest::Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Run({"dsaparam", "-outform", "DER", "-out", pki.Path("p.der"), "1024"}));
  std::string text = Base64(pki.File("p.der"));
  EXPECT_EQ(SUI_PqgPrimeBits(text.c_str()), 1024);
  SecPqgParams* params = SUI_DecodePqg(("junk," + text).c_str(), 1024);
  ASSERT_NE(params, nullptr);
  EXPECT_GE(params->subPrime.len, 20u);  // q: 160 bits or more
  EXPECT_GE(params->prime.len, 128u);
  SPQG_Free(params);
  EXPECT_EQ(SUI_DecodePqg(text.c_str(), 768), nullptr);
}

TEST(KeyGenChoices, SubmissionStartsNothingItCannotDo) {
  char* result = strdup("old");
  std::string p768 = Pqg(768);
  // A label that is not offered, a key type that is neither, DSA without
  // fitting parameters.
  EXPECT_EQ(SUI_KeyGenForForm_(nullptr, nullptr, "4096 (Huge)", "c", nullptr, nullptr, &result), 0);
  EXPECT_EQ(SUI_KeyGenForForm_(nullptr, nullptr, " 768 (Medium Grade)", "c", "ec", nullptr, &result), 0);
  EXPECT_EQ(SUI_KeyGenForForm_(nullptr, nullptr, "1024 (High Grade)", "c", "dsa", p768.c_str(), &result), 0);
  EXPECT_STREQ(result, "old");
  free(result);
}

// The key-generation dialog over the built-in token, through the real HTML
// dialog engine with the windows, timers and display stream as doubles.
std::vector<std::string> g_pages;
std::vector<std::string> g_alerts;
std::vector<XPMessageId> g_titles;
std::vector<HtmlDialogDescriptor> g_descriptors;
std::vector<HtmlDialogState*> g_states;
std::vector<std::pair<ViewContext*, LO_Item*>> g_submitted;
decltype(FE_SecurityOps::show) g_realShow = nullptr;

struct KeyGenDialog : suitest::TokenFixture {
  ViewContext window{};
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    g_pages.clear();
    g_alerts.clear();
    g_titles.clear();
    g_descriptors.clear();
    g_states.clear();
    g_submitted.clear();
    FE_WindowOps w{};
    w.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome*) {
      auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
      Made().push_back(c);
      return c;
    };
    w.closeContextWindow = [](ViewContext*) {};
    w.screenDimensions = [](ViewContext*, int32_t* width, int32_t* height) { *width = 1024, *height = 768; };
    w.readWindowChrome = [](ViewContext*, WindowChrome* chrome) { *chrome = WindowChrome{}; };
    FE_InstallWindowOps(w);
    FE_EventOps e{};
    e.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) -> uint32_t {
      fn(closure);
      return 1;
    };
    FE_InstallEventOps(e);
    FE_AlertOps a{};
    a.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
    FE_InstallAlertOps(a);
    FE_DocViewOps d{};
    d.submitFormOf = [](ViewContext* c, LO_Item* element) { g_submitted.emplace_back(c, element); };
    FE_InstallDocViewOps(d);
    sui::SetStreamFactoryForTest([](ViewContext* win, URLRecord*) {
      g_pages.emplace_back();
      return NET_MakeStream(
          "page",
          [](void*, const char* b, int32_t n) {
            g_pages.back().append(b, size_t(n));
            return 0;
          },
          [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, win);
    });
    FE_SecurityOps ops{};
    HDLG_InstallServices(&ops);
    g_realShow = sui::OpenDialogUnwatched;
    sui::SetShowForTest(
        [](ViewContext* c, const HtmlDialogDescriptor* desc, XPMessageId title, HtmlDialogTemplate* t, void* data) {
          HtmlDialogState* s = g_realShow(c, desc, title, t, data);
          g_states.push_back(s);
          g_descriptors.push_back(*desc);
          g_titles.push_back(title);
          return s;
        });
    FE_InstallSecurityOps(ops);
    window.documentId = 7;
    XP_ContextListAdd(&window);
  }
  // The dialogs' windows; a window's close would free its own.
  static std::vector<ViewContext*>& Made() {
    static std::vector<ViewContext*> made;
    return made;
  }
  void TearDown() override {
    for (ViewContext* c : Made()) free(c);
    Made().clear();
    XP_ContextListRemove(&window);
    sui::SetStreamFactoryForTest(nullptr);
    sui::SetShowForTest(nullptr);
    FE_ResetWindowOps();
    FE_ResetEventOps();
    FE_ResetAlertOps();
    FE_ResetDocViewOps();
    suitest::TokenFixture::TearDown();
  }
  // The answer as the dialog's own page posts it.
  void Answer(HtmlDialogState* state, const std::string& fields) {
    std::string data = std::string("handle=") + HDLG_HandleText(state) + "&" + fields;
    URLRecord* r = NET_AllocURLRecord("internal-dialog-handler", 0);
    r->postData = strdup(data.c_str());
    r->postDataLength = int32_t(data.size());
    HDLG_HandleDialogReply(r, HDLG_DialogWindow(state));
    NET_ReleaseURLRecord(r);
  }
  // openssl's reading of the request; empty when its signature fails.
  std::string Spkac(const std::string& value) {
    std::string file = pki.Path("request.spkac");
    cvtest::WriteFile(file, "SPKAC=" + value + "\n");
    std::string out;
    return pki.Run({"spkac", "-in", file, "-verify"}, &out) ? out : "";
  }
};

TEST_F(KeyGenDialog, OkMakesAKeyWhoseSignedRequestOpensslVerifies) {
  auto* submitter = reinterpret_cast<void*>(0x5150);
  char* value = nullptr;
  ASSERT_EQ(SUI_KeyGenForForm_(&window, submitter, " 512 (Low Grade)", nullptr, nullptr, nullptr, &value), 1);
  ASSERT_EQ(g_states.size(), 1u);
  EXPECT_EQ(g_titles[0], 16543);
  EXPECT_EQ(g_descriptors[0].buttons, 133);
  EXPECT_EQ(g_descriptors[0].width, 512);
  EXPECT_EQ(g_descriptors[0].height, 330);
  std::string page;
  for (const std::string& p : g_pages) page += p;
  EXPECT_NE(page.find("Generate A Private Key"), std::string::npos);
  // A second submission while the dialog is up opens no other.
  EXPECT_EQ(SUI_KeyGenForForm_(&window, submitter, " 512 (Low Grade)", nullptr, nullptr, nullptr, &value), 1);
  EXPECT_EQ(g_states.size(), 1u);
  // More Info opens the explanation and keeps the dialog.
  HtmlDialogState* dialog = g_states[0];
  Answer(dialog, "button=More+Info...");
  ASSERT_EQ(g_titles.size(), 2u);
  EXPECT_EQ(g_titles[1], 16394);
  EXPECT_EQ(g_descriptors[1].buttons, 4);
  EXPECT_TRUE(g_submitted.empty());

  Answer(dialog, "button=OK");
  ASSERT_EQ(g_submitted.size(), 1u) << (g_alerts.empty() ? "" : g_alerts[0]) << " " << SERR_Get();
  EXPECT_EQ(g_submitted[0].first, &window);
  EXPECT_EQ(g_submitted[0].second, submitter);
  EXPECT_TRUE(g_alerts.empty());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(strchr(value, '\n'), nullptr);
  EXPECT_EQ(SUI_KeyGenPendingCount(), 0);
  // No challenge: an empty IA5String is signed (openssl shows none).
  std::string verified = Spkac(value);
  EXPECT_NE(verified.find("Public-Key: (512 bit)"), std::string::npos) << verified;
  EXPECT_EQ(verified.find("Challenge String"), std::string::npos) << verified;
  EXPECT_NE(verified.find("md5WithRSAEncryption"), std::string::npos) << verified;
  // Our own reader agrees, and a different challenge is refused.
  SecSpkiRecord* spki = SKEY_VerifyPublicKeyAndChallenge(value, "", nullptr);
  EXPECT_NE(spki, nullptr);
  SKEY_FreeSpki(spki);
  EXPECT_EQ(SKEY_VerifyPublicKeyAndChallenge(value, "other", nullptr), nullptr);
  free(value);
}

// A key pair made for a request that cannot be signed (a modulus too short
// for a signature with its digest) is taken off the token again: the
// token's objects change only in a read-write session.
TEST_F(KeyGenDialog, ARequestThatCannotBeSignedLeavesNoKeysOnTheToken) {
  CK_OBJECT_CLASS classes[] = {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY};
  auto count = [&](CK_OBJECT_CLASS* c) {
    CK_ATTRIBUTE a = {CKA_CLASS, c, sizeof *c};
    return P11W_CountObjects(slot, &a, 1);
  };
  const int privateBefore = count(&classes[0]), publicBefore = count(&classes[1]);
  char* text = nullptr;
  ASSERT_EQ(SUI_GenerateKeyRequest(256, "c-1", 1, nullptr, &window, &text, slot), -1);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(count(&classes[0]), privateBefore);
  EXPECT_EQ(count(&classes[1]), publicBefore);
}

// The status block of a connection describes its certificate as HTML.
using StatusBlobHtml = suitest::TokenFixture;
TEST_F(StatusBlobHtml, DescribesTheBlocksCertificate) {
  std::vector<uint8_t> der = pki.Der("alice");
  uint8_t* b = SUI_BuildStatusBlob(128, 128, "RC4", der.data(), uint32_t(der.size()));
  ASSERT_NE(b, nullptr);
  char* html = SUI_StatusBlobHtml(b);
  ASSERT_NE(html, nullptr);
  EXPECT_NE(std::string(html).find("Alice"), std::string::npos);
  free(html);
  free(b);
  EXPECT_EQ(SUI_StatusBlobHtml(nullptr), nullptr);
  uint8_t empty[] = {5, 0, 0, 0, 0};
  EXPECT_EQ(SUI_StatusBlobHtml(empty), nullptr);
}

TEST_F(KeyGenDialog, ChallengeIsSignedAndCancelOrAnotherDocumentSendsNothing) {
  char* text = nullptr;
  ASSERT_EQ(SUI_GenerateKeyRequest(512, "c-1234", 1, nullptr, &window, &text, slot), 0);
  ASSERT_NE(text, nullptr);
  std::string verified = Spkac(text);
  EXPECT_NE(verified.find("Challenge String: c-1234"), std::string::npos) << verified;
  free(text);

  char* value = nullptr;
  ASSERT_EQ(SUI_KeyGenForForm_(&window, nullptr, " 512 (Low Grade)", "x", "RSA", nullptr, &value), 1);
  Answer(g_states.back(), "button=Cancel");
  EXPECT_EQ(SUI_KeyGenPendingCount(), 0);
  // The window went on to another page while the key was made.
  ASSERT_EQ(SUI_KeyGenForForm_(&window, nullptr, " 512 (Low Grade)", "x", nullptr, nullptr, &value), 1);
  window.documentId = 8;
  Answer(g_states.back(), "button=OK");
  EXPECT_TRUE(g_submitted.empty());
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(SUI_KeyGenPendingCount(), 0);
}

}  // namespace
