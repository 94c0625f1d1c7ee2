// crypto.signText through the signing dialog: what the dialog shows, the
// answers for each button and choice, and a signature openssl accepts
// over the text. The user's key is on a softhsm2 token.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"
#include "tests/support/smimetest.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/frontend/fesecurity.h"
#include "security/token/secb64.h"

namespace {

struct FakeTemplate {
  XPMessageId id;
  std::map<int, std::string> args;
};

// The dialog the script's window opened, and the reply the browser thread
// gives it once it is up.
struct Shown {
  XPMessageId title = 0;
  XPMessageId body = 0;
  std::map<int, std::string> args;
  const HtmlDialogDescriptor* descriptor = nullptr;
  HtmlDialogState* state = nullptr;
};
std::vector<Shown> g_shown;
bool g_refuseShow = false;
std::function<void(const Shown&)> g_answer;

HtmlDialogTemplate* NewTemplate(XPMessageId id) {
  return reinterpret_cast<HtmlDialogTemplate*>(new FakeTemplate{id, {}});
}
void SetArg(HtmlDialogTemplate* t, int n, const char* text) {
  reinterpret_cast<FakeTemplate*>(t)->args[n] = text ? text : "";
}
void FreeTemplate(HtmlDialogTemplate* t) { delete reinterpret_cast<FakeTemplate*>(t); }
HtmlDialogState* Show(ViewContext*, const HtmlDialogDescriptor* descriptor, XPMessageId title, HtmlDialogTemplate* t,
                      void*) {
  if (g_refuseShow) return nullptr;
  auto* f = reinterpret_cast<FakeTemplate*>(t);
  static int states[8];
  Shown s{title, f->id, f->args, descriptor, reinterpret_cast<HtmlDialogState*>(&states[g_shown.size() % 8])};
  g_shown.push_back(s);
  return s.state;
}

// The user pressing button with the fields.
void Reply(const Shown& s, int32_t button, std::vector<std::string> fields = {}) {
  std::vector<char*> reply;
  for (std::string& f : fields) reply.push_back(f.data());
  EXPECT_EQ(s.descriptor->reply(s.state, reply.data(), static_cast<int32_t>(reply.size()), button), 0);
}

class SignTextTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(people.Start());
    FE_SecurityOps ops{};
    ops.newTemplate = NewTemplate;
    ops.setTemplateArg = SetArg;
    ops.show = Show;
    ops.freeTemplate = FreeTemplate;
    FE_InstallSecurityOps(ops);
    g_shown.clear();
    g_refuseShow = false;
    lktest::OnScriptThread(&window, [](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      free(d->originText);
      d->originText = strdup("http://shop.example:8080/pay.html");
      lk::PutDecoder(d);
    });
  }
  void TearDown() override {
    FE_ResetSecurityOps();
    g_answer = nullptr;
    ScriptTest::TearDown();
    people.Stop();
  }
  // The script's answer; the dialog is answered from the browser queue
  // once it shows, as the user would.
  std::string Sign(const std::string& script) {
    lktest::Evaluated e;
    LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://shop.example:8080/")};
    EXPECT_TRUE(lk_PostScriptEvaluation(&window, script.c_str(), &request, &e, lktest::EvalDone));
    size_t answered = 0;
    EXPECT_TRUE(scripttest::ServeUntil([&] {
      if (g_shown.size() > answered && g_answer) g_answer(g_shown[answered++]);
      return e.done;
    })) << script;
    return e.success ? e.text : "<failed>";
  }
  // openssl's check of a signature over the text with the test root.
  bool Verifies(const std::string& base64, const std::string& text) {
    uint32_t length = 0;
    uint8_t* der = SB64_Decode(base64.c_str(), &length);
    if (!der) return false;
    cvtest::WriteFile(people.pki.Path("sig.der"), std::string(reinterpret_cast<char*>(der), length));
    free(der);
    cvtest::WriteFile(people.pki.Path("signed.txt"), text);
    std::string out;
    bool ok = people.pki.Run(
        {"cms", "-verify", "-binary", "-inform", "DER", "-in", people.pki.Path("sig.der"), "-content",
         people.pki.Path("signed.txt"), "-CAfile", people.pki.Path("ca.pem"), "-out", people.pki.Path("verified.txt")},
        &out);
    EXPECT_TRUE(ok) << out;
    return ok;
  }
  smimetest::People people;
};

TEST_F(SignTextTest, TheUserSeesWhatIsSignedAndOKSignsIt) {
  g_answer = [](const Shown& s) { Reply(s, kHtmlDialogOK); };
  const std::string text = "Pay <b>10</b> & 'more'";
  std::string signature = Sign("crypto.signText(\"Pay <b>10</b> & 'more'\", 'auto')");
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].title, 17160);
  EXPECT_EQ(g_shown[0].body, 17161);
  EXPECT_EQ(g_shown[0].descriptor->buttons, 5);
  EXPECT_EQ(g_shown[0].descriptor->width, 550);
  EXPECT_EQ(g_shown[0].descriptor->height, 350);
  // The site without its port; nothing of the text is markup.
  EXPECT_EQ(g_shown[0].args[0], "shop.example");
  EXPECT_EQ(g_shown[0].args[1].find("<b>"), std::string::npos) << g_shown[0].args[1];
  EXPECT_NE(g_shown[0].args[1].find("&lt;b&gt;10&lt;/b&gt; &amp;"), std::string::npos) << g_shown[0].args[1];
  ASSERT_EQ(signature.rfind("error:", 0), std::string::npos) << signature;
  EXPECT_EQ(signature.find('\n'), std::string::npos);
  EXPECT_TRUE(Verifies(signature, text));
  // The same signature does not hold for another text.
  cvtest::WriteFile(people.pki.Path("other.txt"), text + ".");
  EXPECT_NE(cvtest::RunCommand({cvtest::FindProgram("openssl"), "cms", "-verify", "-binary", "-inform", "DER", "-in",
                                people.pki.Path("sig.der"), "-content", people.pki.Path("other.txt"), "-CAfile",
                                people.pki.Path("ca.pem"), "-out", people.pki.Path("verified.txt")},
                               nullptr),
            0);
}

TEST_F(SignTextTest, AskingListsTheCertificatesAndEachAnswerHasItsResult) {
  struct Case {
    const char* name;
    int32_t button;
    std::vector<std::string> fields;
    const char* result;  // nullptr: a signature
  } cases[] = {
      {"the user's certificate chosen", kHtmlDialogOK, {"certname", "Card:Alice"}, nullptr},
      {"a name no certificate has", kHtmlDialogOK, {"certname", "Mallory"}, "error:internalError"},
      {"cancelled", kHtmlDialogCancel, {"certname", "Card:Alice"}, "error:userCancel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_shown.clear();
    g_answer = [&](const Shown& s) { Reply(s, c.button, c.fields); };
    std::string answer = Sign("crypto.signText('Ship it', 'ASK')");
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].body, 17200);
    // The key is on the token: its certificate is named with the token's.
    EXPECT_EQ(g_shown[0].args[2], "<OPTION>Card:Alice");
    if (c.result) {
      EXPECT_EQ(answer, c.result);
    } else {
      EXPECT_TRUE(Verifies(answer, "Ship it")) << answer;
    }
  }
  // Only certificates of a named issuer count: none here, and no dialog.
  g_shown.clear();
  EXPECT_EQ(Sign("crypto.signText('Ship it', 'ask', 'CN=Someone Else')"), "error:noMatchingCert");
  EXPECT_TRUE(g_shown.empty());
  // A dialog that cannot open.
  g_refuseShow = true;
  EXPECT_EQ(Sign("crypto.signText('Ship it', 'auto')"), "error:internalError");
}

}  // namespace
