// crypto.importPKCS12Blob's own steps: with two tokens the user picks one
// in the choose-token dialog, the data's password is asked, the blob is
// decoded and handed to the security front end's import with that token;
// every other answer ends the script. The import and its prompt are
// recording doubles here (the real ones run in the program's tests); the
// tokens are real: the built-in one and a softhsm2 card.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"
#include "tests/support/smimetest.h"

#include <map>
#include <string>
#include <vector>

#include "runtime/frontend/fesecurity.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {

// Stands behind the HtmlDialogTemplate pointer. The hooks in SetUp cast between the two types, so
// a template must be made, filled, shown and freed through these hooks alone.
struct FakeTemplate {
  XPMessageId id;
  std::map<int, std::string> args;
};
// One dialog as it was shown. The arguments are copied, so they can be checked after the template
// is freed.
struct Shown {
  XPMessageId title = 0, body = 0;
  std::map<int, std::string> args;
  const HtmlDialogDescriptor* descriptor = nullptr;
  HtmlDialogState* state = nullptr;
};
std::vector<Shown> g_shown;
// The button and token name that Import answers each dialog with.
int32_t g_button = kHtmlDialogOK;
std::string g_tokenName = "Card";

// What the import was given, and how it answers.
struct Imported {
  std::string token, data, password;
};
std::vector<Imported> g_imports;
int32_t g_importError = 0;  // 0: the import succeeds
bool g_passwordCancelled = false;
int g_errorsShown = 0;

// Records the dialog instead of showing it. The returned state is just an address to tell dialogs
// apart: the first gets states[0], the ninth would get states[0] again. The array is static so
// that the addresses stay valid after the call.
HtmlDialogState* Show(ViewContext*, const HtmlDialogDescriptor* descriptor, XPMessageId title, HtmlDialogTemplate* t,
                      void*) {
  static int states[8];
  auto* f = reinterpret_cast<FakeTemplate*>(t);
  g_shown.push_back(
      {title, f->id, f->args, descriptor, reinterpret_cast<HtmlDialogState*>(&states[g_shown.size() % 8])});
  return g_shown.back().state;
}

class ImportBlobTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // A fatal assertion inside Start leaves Start alone, so this wrapper is needed to end SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(people.Start());
    FE_SecurityOps ops{};
    ops.newTemplate = [](XPMessageId id) { return reinterpret_cast<HtmlDialogTemplate*>(new FakeTemplate{id, {}}); };
    ops.setTemplateArg = [](HtmlDialogTemplate* t, int n, const char* text) {
      reinterpret_cast<FakeTemplate*>(t)->args[n] = text ? text : "";
    };
    ops.freeTemplate = [](HtmlDialogTemplate* t) { delete reinterpret_cast<FakeTemplate*>(t); };
    ops.show = Show;
    ops.askImportPassword = [](XPMessageId prompt, ViewContext*, int confirm) -> SecDatum* {
      EXPECT_EQ(prompt, 15275);
      EXPECT_EQ(confirm, 0);
      // The comma sets the error code first and then returns null, so the code is in place when
      // the caller sees that there is no password.
      if (g_passwordCancelled) return SERR_Set(SECERR_USER_CANCELLED), nullptr;
      SecDatum* item = SDATUM_Alloc(nullptr, nullptr, 2);
      memcpy(item->data, "pw", 2);
      // Two bytes with no terminator: the length is what bounds the password, and the import
      // double below reads it that way.
      item->len = 2;
      return item;
    };
    ops.importPkcs12Data = [](ViewContext*, SecSlot* slot, const uint8_t* data, uint32_t length,
                              const SecDatum* password) {
      g_imports.push_back({P11W_TokenName(slot) ? P11W_TokenName(slot) : "",
                           std::string(reinterpret_cast<const char*>(data), length),
                           std::string(reinterpret_cast<const char*>(password->data), password->len)});
      // The middle part of the conditional is a comma expression: it sets the error and yields -1.
      // Without an error the result is 0.
      return g_importError ? SERR_Set(g_importError), -1 : 0;
    };
    ops.showImportError = [](ViewContext*) { ++g_errorsShown; };
    FE_InstallSecurityOps(ops);
    // These globals outlive the fixture, so each test must start from the defaults.
    g_shown.clear();
    g_imports.clear();
    g_importError = 0;
    g_passwordCancelled = false;
    g_errorsShown = 0;
    g_button = kHtmlDialogOK;
    g_tokenName = "Card";
    scripttest::console.clear();
    scripttest::alerts.clear();
  }
  void TearDown() override {
    FE_ResetSecurityOps();
    ScriptTest::TearDown();
    // The tokens stay until the script side's own teardown has finished.
    people.Stop();
  }
  // The script's evaluation; the dialog is answered once it shows.
  lktest::Evaluated Import(const std::string& script) {
    lktest::Evaluated e;
    LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://shop.example/")};
    request.wantsResult = true;
    EXPECT_TRUE(lk_PostScriptEvaluation(&window, script.c_str(), &request, &e, lktest::EvalDone));
    size_t answered = 0;
    EXPECT_TRUE(scripttest::ServeUntil([&] {
      // The count of answered dialogs separates new ones from old, so each gets one reply even
      // though the condition runs many times.
      while (g_shown.size() > answered) {
        std::string name = "tokenName", value = g_tokenName;
        // The reply is a flat list of names and values, so one field makes a count of 2. The local
        // strings supply the writable characters that the array's type asks for.
        char* reply[] = {name.data(), value.data()};
        const Shown& s = g_shown[answered++];
        EXPECT_EQ(s.descriptor->reply(s.state, reply, 2, g_button), 0);
      }
      return e.done;
    })) << script;
    return e;
  }
  // Looks for the text as a part of any console page, since a page holds more than the message
  // itself.
  bool Reported(const char* text) const {
    for (const std::string& page : scripttest::console)
      if (page.find(text) != std::string::npos) return true;
    return false;
  }
  smimetest::People people;
};

TEST_F(ImportBlobTest, TheChosenTokenGetsTheDecodedBlob) {
  // Sixteen base64 characters with two of padding carry ten bytes, "hello blob", which the import
  // must receive already decoded.
  lktest::Evaluated e = Import("crypto.importPKCS12Blob('aGVsbG8gYmxvYg==')");
  ASSERT_EQ(g_shown.size(), 1u) << "two tokens take keys: the user picks one";
  EXPECT_EQ(g_shown[0].title, 17098);
  EXPECT_EQ(g_shown[0].body, 17099);
  EXPECT_EQ(g_shown[0].descriptor->buttons, 5);
  EXPECT_EQ(g_shown[0].descriptor->width, 500);
  EXPECT_EQ(g_shown[0].descriptor->height, 300);
  // The token list reaches the dialog as ready markup in argument 0.
  EXPECT_NE(g_shown[0].args[0].find("<OPTION>Card"), std::string::npos) << g_shown[0].args[0];
  ASSERT_EQ(g_imports.size(), 1u);
  EXPECT_EQ(g_imports[0].token, "Card");
  EXPECT_EQ(g_imports[0].data, "hello blob");
  EXPECT_EQ(g_imports[0].password, "pw");
  EXPECT_TRUE(e.success);
  EXPECT_EQ(e.text, "success");
  ASSERT_EQ(scripttest::alerts.size(), 1u);
  EXPECT_EQ(scripttest::alerts[0].text, "Your certificates have been successfully imported.");
}

// The import count shows how far each case gets: 0 when the dialog or the password stops it, 1
// when the import itself was reached. The import error is shown for a real failure but not for a
// cancel, which the error code alone tells apart. A null report means the console is not looked
// at.
TEST_F(ImportBlobTest, EveryOtherAnswerEndsTheScript) {
  struct Case {
    const char* name;
    int32_t button;
    const char* token;
    bool passwordCancelled;
    int32_t importError;
    size_t imports;
    int errorsShown;
    const char* report;  // the script error, or none
  } cases[] = {
      {"the dialog cancelled", kHtmlDialogCancel, "Card", false, 0, 0, 0, "error processing dialog"},
      {"a token nobody has", kHtmlDialogOK, "Nowhere", false, 0, 0, 0, "error processing dialog"},
      {"the password cancelled", kHtmlDialogOK, "Card", true, 0, 0, 0, nullptr},
      {"a cancel inside the import", kHtmlDialogOK, "Card", false, SECERR_USER_CANCELLED, 1, 0, nullptr},
      {"an import that fails", kHtmlDialogOK, "Card", false, SECERR_PKCS12_DECODING_PFX, 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_shown.clear();
    g_imports.clear();
    g_errorsShown = 0;
    scripttest::alerts.clear();
    scripttest::console.clear();
    lktest::Notes().clear();
    // The hooks read these while the script is being served, so they must be set before Import is
    // called.
    g_button = c.button;
    g_tokenName = c.token;
    g_passwordCancelled = c.passwordCancelled;
    g_importError = c.importError;
    // The note after the call is a probe: it would be recorded if the script ran on past the
    // import instead of ending there.
    lktest::Evaluated e = Import("crypto.importPKCS12Blob('aGVsbG8gYmxvYg=='); note('went on')");
    EXPECT_FALSE(e.success);
    EXPECT_EQ(g_imports.size(), c.imports);
    EXPECT_EQ(g_errorsShown, c.errorsShown);
    EXPECT_TRUE(scripttest::alerts.empty());
    EXPECT_TRUE(lktest::Notes().empty());
    if (c.report) {
      EXPECT_TRUE(Reported(c.report));
    }
  }
  // Arguments are checked before anything is asked.
  g_shown.clear();
  scripttest::console.clear();
  EXPECT_FALSE(Import("crypto.importPKCS12Blob()").success);
  EXPECT_TRUE(Reported("incorrect number of arguments"));
  // The console is not cleared between the two calls, as each looks for a message of its own.
  EXPECT_FALSE(Import("crypto.importPKCS12Blob(7)").success);
  EXPECT_TRUE(Reported("value not a string"));
  EXPECT_TRUE(g_shown.empty());
}

}  // namespace
