// PKCS #12 passwords: the library's big-endian UCS-2 form and the prompts.
#include <gtest/gtest.h>
#include "security/ui/tests/tokenfixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"
#include "security/token/secrand.h"
#include "security/token/tokendb.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suipassword.h"
#include "security/ui/suipkcs12.h"

namespace {

// Checks the PKCS #12 password form, the password prompts, and import and export run as the user
// would run them. Answer stands in for the user at text and password prompts, taking the next
// entry of g_answers and noting the question in g_prompts; the file dialog answers g_chosen, and
// the pages shown collect in g_pages. These are globals because the hooks are plain functions, so
// a test loads the answers before it starts a command and clears the records it wants to judge
// afresh. The files come from openssl, and an export is handed back to it to read.
std::string Hex(const SecDatum& d) {
  std::string s;
  // Two hex digits, a space and the closing zero fill the four bytes exactly.
  char b[4];
  for (uint32_t i = 0; i < d.len; i++) {
    snprintf(b, sizeof b, "%02x ", d.data[i]);
    s += b;
  }
  return s;
}

TEST(Pkcs12Password, BigEndianUcs2WithAClosingZeroBothWays) {
  ArenaPool* pool = SPOOL_New(256);
  uint8_t ab[] = {'a', 'b'};
  SecDatum in = {0, ab, 2}, out = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &out, &in, 1, 1), 0);
  // Each letter takes two bytes, high byte first: 'a' is 00 61 and 'b' is 00 62. The closing zero
  // adds 00 00, so two bytes become six.
  EXPECT_EQ(Hex(out), "00 61 00 62 00 00 ");
  // The library's flag does not change the byte order.
  SecDatum same = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &same, &in, 1, 0), 0);
  EXPECT_EQ(Hex(same), "00 61 00 62 00 00 ");
  SecDatum back = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &back, &out, 0, 1), 0);
  // The way back drops the closing zero, so the length is 2 and not 3.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data), back.len), "ab");
  SecDatum empty = {0, nullptr, 0}, zero = {};
  ASSERT_EQ(SUI_ConvertPkcs12Password(pool, &zero, &empty, 1, 1), 0);
  // Empty input with a null pointer is valid and still gets its closing zero.
  EXPECT_EQ(Hex(zero), "00 00 ");
  uint8_t odd[] = {0, 'a', 0};
  SecDatum oddItem = {0, odd, 3}, refused = {};
  // Three bytes are not a whole number of two-byte characters, so the conversion is refused.
  EXPECT_EQ(SUI_ConvertPkcs12Password(pool, &refused, &oddItem, 0, 1), -1);
  SPOOL_Free(pool);
}

std::vector<std::string> g_prompts;
// Answers in the order they will be asked for; a null entry or an empty queue acts as Cancel.
std::vector<const char*> g_answers;

char* Answer(ViewContext*, const char* prompt) {
  g_prompts.push_back(prompt);
  if (g_answers.empty()) return nullptr;
  const char* a = g_answers.front();
  g_answers.erase(g_answers.begin());
  // The queue holds string literals, so the caller is given a heap copy.
  return a ? strdup(a) : nullptr;
}

TEST(Pkcs12Password, ConfirmationAsksAgainUntilBothMatch) {
  ViewContextOps ops{};
  ops.askPassword = Answer;
  ViewContext window{};
  window.ops = &ops;
  g_prompts.clear();
  // The first pair differs, which starts the question over, and the second pair agrees: two rounds
  // of two prompts make the four counted below.
  g_answers = {"one", "two", "same", "same"};
  SecDatum* item = SUI_Pkcs12AskPassword(15043, &window, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(item->data), item->len), "same");
  SDATUM_WipeRelease(item, 1);
  ASSERT_EQ(g_prompts.size(), 4u);
  EXPECT_EQ(g_prompts[0], "Enter password to protect data being exported:");
  EXPECT_EQ(g_prompts[1], "Re-enter the password to confirm it:");
  // After a mismatch the first question comes with other words, which also tell the user why it is
  // asked again.
  EXPECT_EQ(g_prompts[2], "The passwords entered did not match.  Enter\nthe password to protect data being exported:");

  // No answer is a cancel, at either prompt.
  for (std::vector<const char*> answers : {std::vector<const char*>{}, std::vector<const char*>{"x"}}) {
    // With the empty list the first prompt is cancelled; with "x" the first is answered and the
    // confirmation finds the queue empty.
    g_answers = answers;
    // Cleared first, so the code read below must come from this call.
    SERR_Set(0);
    EXPECT_EQ(SUI_Pkcs12AskPassword(15043, &window, 1), nullptr);
    EXPECT_EQ(SERR_Get(), -8105);
  }
  g_answers = {"only"};
  // With 0 as the last argument there is no confirmation. A second prompt would find the queue
  // empty and turn the result into a cancel.
  item = SUI_Pkcs12AskPassword(15275, &window, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->len, 4u);
  SDATUM_WipeRelease(item, 1);
}

// ---- Import and export through the dialogs, against openssl's files ----

std::vector<std::string> g_pages;
std::string g_chosen;  // what the file dialog answers; empty: cancelled
// One entry for each file dialog opened, cancelled or not: its prompt, a space and its file
// pattern.
std::vector<std::string> g_titles;

// A message's first line, as the alert page carries it.
std::string FirstLine(int32_t id) {
  std::string text = FE_MessageText(id);
  // Without a line break find gives npos, and substr then keeps the whole text.
  return text.substr(0, text.find('\n'));
}

using suitest::kUserExt;

struct Pkcs12Files : suitest::TokenFixture {
  ViewContextOps ops{};
  ViewContext window{};

  void SetUp() override {
    suitest::TokenFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    g_prompts.clear();
    g_answers.clear();
    g_pages.clear();
    g_titles.clear();
    g_chosen.clear();
    ops.askPassword = Answer;
    // Text questions, such as the one for a new nickname, draw on the same queue as passwords. The
    // entries must therefore follow the order of all prompts together.
    ops.askText = [](ViewContext*, const char* prompt, const char*) -> char* { return Answer(nullptr, prompt); };
    window.ops = &ops;
    FE_WindowOps w{};
    w.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome*) {
      // calloc gives a window with every field zero, so it has no calls of its own.
      return static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
    };
    w.closeContextWindow = [](ViewContext*) {};
    w.screenDimensions = [](ViewContext*, int32_t* width, int32_t* height) { *width = 1024, *height = 768; };
    w.readWindowChrome = [](ViewContext*, WindowChrome* chrome) { *chrome = WindowChrome{}; };
    w.browseForFile = [](ViewContext*, const char* prompt, const char* pattern, bool, bool, FE_FileCallback callback,
                         void* closure) {
      g_titles.push_back(std::string(prompt) + " " + pattern);
      // A cancelled dialog answers -1 and never runs the callback.
      if (g_chosen.empty()) return -1;
      // The callback runs before the dialog call returns, so the command has gone on with the file
      // by the time it gets its 0.
      callback(nullptr, strdup(g_chosen.c_str()), closure);
      return 0;
    };
    FE_InstallWindowOps(w);
    FE_EventOps e{};
    e.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) -> uint32_t {
      // Timers fire at once, inside the call that adds them, so nothing is left waiting for an
      // event loop when a command returns.
      fn(closure);
      return 1;
    };
    FE_InstallEventOps(e);
    sui::SetStreamFactoryForTest([](ViewContext* w, URLRecord*) {
      // Each stream starts a new page and its writes go to the last one, which works as long as
      // one page is finished before the next is opened.
      g_pages.emplace_back();
      return NET_MakeStream(
          "page",
          [](void*, const char* b, int32_t n) {
            g_pages.back().append(b, size_t(n));
            return 0;
          },
          [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, w);
    });
  }
  void TearDown() override {
    // The hooks come out before the token fixture is taken down, in the reverse of SetUp.
    sui::SetStreamFactoryForTest(nullptr);
    FE_ResetWindowOps();
    FE_ResetEventOps();
    suitest::TokenFixture::TearDown();
  }
  // What the dialogs showed, all pages joined.
  std::string Shown() const {
    std::string all;
    for (const std::string& p : g_pages) all += p;
    return all;
  }
  // The advisor's import with one token: the file dialog, the password.
  int advised = 0;
  void ImportCommand() {
    // The fixture passes itself as the argument, since the callback cannot capture it, and advised
    // counts the calls.
    SUI_Pkcs12ImportCommand(&window, this, [](void* arg) { static_cast<Pkcs12Files*>(arg)->advised++; });
  }
};

TEST_F(Pkcs12Files, OpensslFilesImportAndCancelsAreSilent) {
  std::string file = OpensslFile("Alice Key", "file pw");
  // The file dialog cancelled: nothing asked, nothing shown.
  ImportCommand();
  // g_chosen is still empty from SetUp, so the dialog opened once and was cancelled.
  ASSERT_EQ(g_titles.size(), 1u);
  EXPECT_EQ(g_titles[0], "File Name to Import *.p12");
  EXPECT_TRUE(g_prompts.empty());
  EXPECT_TRUE(g_pages.empty());
  // The password prompt cancelled.
  g_chosen = file;
  // The file is chosen now, but no answers are loaded, so the password prompt is the one
  // cancelled.
  ImportCommand();
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0], "Enter password protecting data to be imported:");
  EXPECT_TRUE(g_pages.empty());
  EXPECT_FALSE(Has("Alice Key"));
  // A wrong password: the MAC fails and says so.
  g_answers = {"wrong"};
  ImportCommand();
  EXPECT_NE(Shown().find("Unable to import certificates."), std::string::npos) << Shown();
  EXPECT_FALSE(Has("Alice Key"));
  // Shown joins all pages since the last clear, so the failure text has to go before the next
  // result is judged.
  g_pages.clear();
  g_answers = {"file pw"};
  ImportCommand();
  EXPECT_TRUE(Has("Alice Key"));
  // One call in all: the two cancelled imports and the one with the wrong password made none.
  EXPECT_EQ(advised, 1);
  EXPECT_NE(Shown().find("Your certificates have been successfully imported."), std::string::npos) << Shown();
  // Again: everything is there already, its own alert.
  g_pages.clear();
  g_answers = {"file pw"};
  ImportCommand();
  // Still 1, as an import that adds nothing does not call back.
  EXPECT_EQ(advised, 1);
  EXPECT_NE(Shown().find(FirstLine(-8104)), std::string::npos) << Shown();
}

// A file the current decoder refuses is tried in the older form, unless
// the cipher policy refused it.
TEST_F(Pkcs12Files, OlderFormsAreRetriedButPolicyRefusalsAreNot) {
  std::string python = cvtest::FindProgram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 not found";
  std::string file = OpensslFile("Alice Key", "pw");
  // With the policy reset, a file and password that would otherwise import are refused with a code
  // of their own.
  SPKCS12_ResetPolicyForTest();
  g_chosen = file;
  g_answers = {"pw"};
  ImportCommand();
  EXPECT_NE(Shown().find(FirstLine(-8143)), std::string::npos) << Shown();
  EXPECT_FALSE(Has("Alice Key"));

  // Allows a cipher again, so that the older file below is not stopped by the policy as well.
  SPKCS12_EnableCipher(0x20012, 1);
  // The script writes the older file to this path, and the import then picks the same path.
  g_chosen = pki.Path("draft.p12");
  std::string log;
  ASSERT_EQ(
      cvtest::RunCommand({python, std::string(CV_SOURCE_DIR) + "/security/ssl/tests/p12draft.py", "A",
                          pki.Path("alice.pem"), pki.Path("alice.key"), "draft pw", "be", "Alice Draft", g_chosen},
                         &log),
      0)
      << log;
  g_pages.clear();
  g_answers = {"draft pw"};
  ImportCommand();
  EXPECT_TRUE(Has("Alice Draft"));
  EXPECT_NE(Shown().find("Your certificates have been successfully imported."), std::string::npos) << Shown();
  // Not a DER sequence that spans the file: neither form.
  cvtest::WriteFile(g_chosen, "not a file of certificates");
  g_pages.clear();
  g_answers = {"draft pw"};
  ImportCommand();
  EXPECT_NE(Shown().find(FirstLine(-8114)), std::string::npos) << Shown();
}

TEST_F(Pkcs12Files, ATakenNicknameIsAskedAndTheSameAnswerCancels) {
  // Another subject already holds the nickname the file carries.
  ASSERT_TRUE(pki.Issue("bob", "/O=Example/CN=Bob", "ca", 3, kUserExt, {"-days", "365"}));
  std::string bobFile = pki.Path("bob.p12");
  pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("bob.pem"), "-inkey", pki.Path("bob.key"), "-name", "Shared",
           "-passout", "pass:pw", "-out", bobFile});
  g_chosen = bobFile;
  g_answers = {"pw"};
  ImportCommand();
  // Bob's certificate must hold the nickname first; without it Alice's file below would raise no
  // question.
  ASSERT_TRUE(Has("Shared"));
  g_chosen = OpensslFile("Shared", "pw");
  g_prompts.clear();
  g_pages.clear();
  // The first entry opens the file, the second answers the nickname question with the name already
  // taken.
  g_answers = {"pw", "Shared"};
  ImportCommand();
  ASSERT_EQ(g_prompts.size(), 2u);
  EXPECT_EQ(g_prompts[1], "An object with that nickname exists.  Please enter a new nickname.");
  EXPECT_TRUE(g_pages.empty()) << Shown();
  EXPECT_FALSE(Has("Alice Again"));
  // A different name lets the import go through under that name instead of the one in the file.
  g_answers = {"pw", "Alice Again"};
  ImportCommand();
  EXPECT_TRUE(Has("Alice Again"));
}

TEST_F(Pkcs12Files, ExportsPassOpensslAndReadBack) {
  g_chosen = OpensslFile("Alice Key", "in pw");
  g_answers = {"in pw"};
  ImportCommand();
  ASSERT_TRUE(Has("Alice Key"));
  SecCertificate* alice = SCERTDB_LookupByNickname(&db->db, "Alice Key");
  ASSERT_NE(alice, nullptr);
  // The token password first (the token is logged out to ask it), then two
  // unequal passwords ask again, then the file.
  static int tokenAsked;
  // The counter is static so that the hook can reach it without a capture, and a static keeps its
  // value between runs, so it is set here.
  tokenAsked = 0;
  P11W_SetPasswordHook([](SecSlot*, int retry, void*) -> char* {
    ++tokenAsked;
    // A retry means the password was refused; the null then ends the asking instead of giving the
    // same answer again.
    return retry ? nullptr : strdup("token pw");
  });
  g_prompts.clear();
  g_pages.clear();
  // Chosen without an extension: the export adds it, and openssl reads out.p12 below.
  g_chosen = pki.Path("out");
  g_answers = {"one", "two", "out pw", "out pw"};
  EXPECT_EQ(SUI_ExportPkcs12(alice, &window), 0) << SERR_Get();
  EXPECT_EQ(tokenAsked, 1);
  ASSERT_EQ(g_prompts.size(), 4u);
  EXPECT_EQ(g_prompts[2], "The passwords entered did not match.  Enter\nthe password to protect data being exported:");
  EXPECT_EQ(g_titles.back(), "File Name to Export *.p12");
  EXPECT_NE(Shown().find("Your certificates have been successfully exported."), std::string::npos);
  std::string info;
  // Reading with "out pw" shows that the confirmed password protects the file and not one of the
  // rejected pair. The other password only encrypts the key that openssl writes to out.pem.
  EXPECT_TRUE(pki.Run({"pkcs12", "-legacy", "-info", "-in", pki.Path("out.p12"), "-passin", "pass:out pw", "-passout",
                       "pass:x", "-out", pki.Path("out.pem")},
                      &info))
      << info;
  std::string pem = cvtest::ReadFile(pki.Path("out.pem"));
  EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
  EXPECT_NE(pem.find("friendlyName: Alice Key"), std::string::npos) << pem;
  // A cancelled file dialog: no file, no alert.
  g_pages.clear();
  g_chosen.clear();
  // Both password prompts are answered, so it is the file dialog that cancels.
  g_answers = {"pw", "pw"};
  EXPECT_EQ(SUI_ExportPkcs12(alice, &window), -1);
  EXPECT_EQ(SERR_Get(), SECERR_USER_CANCELLED);
  EXPECT_TRUE(g_pages.empty()) << Shown();
  // Logged out to begin with, the token's password is still asked once (it
  // was asked twice running: finding the key logged in, then the export
  // logged out to ask again).
  P11W_Logout(slot);
  tokenAsked = 0;
  g_prompts.clear();
  g_chosen = pki.Path("again");
  g_answers = {"again pw", "again pw"};
  EXPECT_EQ(SUI_ExportPkcs12(alice, &window), 0) << SERR_Get();
  EXPECT_EQ(tokenAsked, 1);
  EXPECT_EQ(g_prompts.size(), 2u);
  // Puts the normal prompt back, as the hook is not part of what the fixture's own TearDown here
  // resets.
  P11W_SetPasswordHook(SUI_TokenPasswordPrompt);
  SCERT_Release(alice);
}

TEST(Pkcs12Alerts, CodesWithTheirOwnTextAndTheRest) {
  // A cancel has no text in either direction, which is what keeps cancelled commands silent.
  EXPECT_EQ(SUI_Pkcs12ImportErrorText(-8105), nullptr);
  EXPECT_EQ(SUI_Pkcs12ExportErrorText(-8105), nullptr);
  for (int32_t code : {-8114, -8113, -8112, -8111, -8110, -8109, -8108, -8107, -8106, -8104, -8143, -8094})
    EXPECT_STREQ(SUI_Pkcs12ImportErrorText(code), FE_MessageText(code)) << code;
  // A code without a text of its own falls back to the general import message; the export has its
  // own fallback, the message of -8116.
  EXPECT_STREQ(SUI_Pkcs12ImportErrorText(-8099), "An error occurred attempting to import the certificates.");
  for (int32_t code : {-8096, -8097, -8095}) EXPECT_STREQ(SUI_Pkcs12ExportErrorText(code), FE_MessageText(code));
  EXPECT_STREQ(SUI_Pkcs12ExportErrorText(-8173), FE_MessageText(-8116));
}

}  // namespace
