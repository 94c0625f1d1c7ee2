// Setting up and changing the built-in token's password through the
// dialogs, and key generation on a token that has no password yet.
#include <gtest/gtest.h>
#include "security/ui/tests/dialogfixture.h"

#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fedocview.h"
#include "security/token/secerr.h"
#include "security/ui/suikeygen.h"
#include "security/ui/suipassword.h"
#include "security/ui/suiprogress.h"

namespace {

// Plays the user in the token's password dialogs by answering the last recorded page with form
// text, then checks which page, alert or callback follows. A test hands Work and Done to the
// set-up together with a Calls, which logs each callback and its cancelled flag, so the order of
// the two can be compared as one list. The pages and alerts pile up in rec for the length of a
// test, so counts and indexes into it depend on the steps before.
struct Calls {
  std::vector<std::string> steps;  // "work 0", "done 1", ...
  // What Work answers; with 1 here Done is told 1 although the user cancelled nothing.
  int workResult = 0;
};

int Work(void* arg, int cancelled) {
  auto* c = static_cast<Calls*>(arg);
  c->steps.push_back("work " + std::to_string(cancelled));
  return c->workResult;
}

void Done(void* arg, int cancelled) { static_cast<Calls*>(arg)->steps.push_back("done " + std::to_string(cancelled)); }

struct PasswordSetup : suitest::DialogFixture {
  // Set in the constructor because gtest runs SetUp after it, so the choice stands before the
  // token is made ready.
  PasswordSetup() { withPassword = false; }
};

TEST_F(PasswordSetup, MismatchAsksAgainAndEmptyPasswordsGiveTheNotice) {
  ASSERT_TRUE(SUI_TokenNeedsPasswordSetup(slot));
  Calls calls;
  ASSERT_EQ(SUI_SetupPassword(&window, Work, Done, slot, &calls), 0);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(LastTitle(), 16552);
  EXPECT_NE(LastPage().find("name=\"password1\""), std::string::npos);
  // Two different texts: the dialog again, empty, with the error over it.
  Answer(Last(), "password1=one&password2=two&button=OK");
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_EQ(LastTitle(), 16552);
  // The page is searched for the text typed before, which must not be sent back in the new dialog.
  EXPECT_EQ(LastPage().find("one"), std::string::npos);
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], FE_MessageText(-8176));
  // A mismatch reaches neither callback; the set-up is still open.
  EXPECT_TRUE(calls.steps.empty());
  // More Info explains and keeps the dialog.
  Answer(Last(), "button=More+Info...");
  EXPECT_EQ(LastTitle(), 16394);
  // Index 0 is the first dialog and 1 the repeated one. More Info has added its own page since, so
  // Last() would no longer mean the set-up.
  HtmlDialogState* setup = rec.shown[1].state;
  // Both empty: no password, the notice, and done once it is closed.
  Answer(setup, "password1=&password2=&button=OK");
  // The work runs before the notice is shown, while Done waits until the notice is closed.
  EXPECT_EQ(calls.steps, std::vector<std::string>({"work 0"}));
  EXPECT_EQ(LastTitle(), 16552);
  // The search starts 60 characters into the message, which must therefore be at least that long.
  EXPECT_NE(LastPage().find(FE_MessageText(16128) + 60), std::string::npos);
  Answer(Last(), "button=OK");
  EXPECT_EQ(calls.steps, std::vector<std::string>({"work 0", "done 0"}));
  EXPECT_FALSE(SUI_TokenNeedsPasswordSetup(slot));
  EXPECT_EQ(P11W_Login(slot, ""), 0);
}

TEST_F(PasswordSetup, ChosenPasswordThenChangedAndCancelsReachTheCaller) {
  Calls cancelled;
  ASSERT_EQ(SUI_SetupPassword(&window, Work, Done, slot, &cancelled), 0);
  Answer(Last(), "button=Cancel");
  // A cancel still runs both callbacks, in the usual order and each with 1.
  EXPECT_EQ(cancelled.steps, std::vector<std::string>({"work 1", "done 1"}));
  EXPECT_TRUE(SUI_TokenNeedsPasswordSetup(slot));

  Calls calls;
  ASSERT_EQ(SUI_SetupPassword(&window, Work, Done, slot, &calls), 0);
  // In form text a plus sign stands for a space, so the password chosen is "first pw".
  Answer(Last(), "password1=first+pw&password2=first+pw&button=OK");
  EXPECT_EQ(calls.steps, std::vector<std::string>({"work 0", "done 0"}));
  P11W_Logout(slot);
  EXPECT_EQ(P11W_Login(slot, "first pw"), 0);

  // Change: a wrong old password, then different new ones, each ask again
  // with the error; then the change.
  size_t before = rec.shown.size();
  ASSERT_EQ(SUI_ChangePassword(&window, slot), 0);
  EXPECT_EQ(LastTitle(), 16553);
  Answer(Last(), "password=wrong&password1=x&password2=x&button=OK");
  ASSERT_EQ(rec.alerts.size(), 1u);
  EXPECT_EQ(rec.alerts[0], FE_MessageText(-8090));
  Answer(Last(), "password=first+pw&password1=x&password2=y&button=OK");
  ASSERT_EQ(rec.alerts.size(), 2u);
  EXPECT_EQ(rec.alerts[1], FE_MessageText(-8176));
  // Three more pages: the change dialog and its two repeats. The successful change below adds
  // none.
  EXPECT_EQ(rec.shown.size(), before + 3);
  Answer(Last(), "password=first+pw&password1=second&password2=second&button=OK");
  EXPECT_EQ(rec.shown.size(), before + 3);  // just closes
  P11W_Logout(slot);
  EXPECT_NE(P11W_Login(slot, "first pw"), 0);
  EXPECT_EQ(P11W_Login(slot, "second"), 0);
  // To no password: the notice.
  ASSERT_EQ(SUI_ChangePassword(&window, slot), 0);
  Answer(Last(), "password=second&password1=&password2=&button=OK");
  EXPECT_EQ(LastTitle(), 16553);
  EXPECT_NE(LastPage().find(FE_MessageText(16128) + 60), std::string::npos);
  P11W_Logout(slot);
  EXPECT_EQ(P11W_Login(slot, ""), 0);
}

TEST_F(PasswordSetup, AFailingWorkStepIsShownAndTheCallerToldCancelled) {
  Calls calls;
  calls.workResult = 1;
  ASSERT_EQ(SUI_SetupPassword(&window, Work, Done, slot, &calls), 0);
  // The error code is set before the answer, because the answer runs Work, and Work itself sets
  // none.
  SERR_Set(-8092);
  Answer(Last(), "password1=pw&password2=pw&button=OK");
  // Work is told 0, as the user pressed OK; its result of 1 turns into the 1 that Done gets.
  EXPECT_EQ(calls.steps, std::vector<std::string>({"work 0", "done 1"}));
  ASSERT_EQ(rec.alerts.size(), 1u);
}

std::vector<std::pair<ViewContext*, LO_Item*>> g_submitted;

TEST_F(PasswordSetup, KeyGenerationOnATokenWithoutPasswordSetsOneUpFirst) {
  FE_DocViewOps d{};
  // A lambda used as a plain function pointer can capture nothing, hence the global list.
  d.submitFormOf = [](ViewContext* c, LO_Item* element) { g_submitted.emplace_back(c, element); };
  FE_InstallDocViewOps(d);
  g_submitted.clear();
  window.documentId = 3;
  char* value = nullptr;
  // Cancelling the set-up sends nothing and says nothing.
  ASSERT_EQ(SUI_KeyGenForForm_(&window, nullptr, " 512 (Low Grade)", "chal", nullptr, nullptr, &value), 1);
  Answer(Last(), "button=OK");
  ASSERT_EQ(LastTitle(), 16552);
  Answer(Last(), "button=Cancel");
  EXPECT_TRUE(g_submitted.empty());
  EXPECT_TRUE(rec.alerts.empty());
  // The cancelled request must not stay pending, or it would mix with the second one below.
  EXPECT_EQ(SUI_KeyGenPendingCount(), 0);
  ASSERT_EQ(SUI_KeyGenForForm_(&window, nullptr, " 512 (Low Grade)", "chal", nullptr, nullptr, &value), 1);
  EXPECT_EQ(LastTitle(), 16543);
  Answer(Last(), "button=OK");
  // Not a plain login: the set-up dialog, whose work makes the key.
  ASSERT_EQ(LastTitle(), 16552);
  // The key's text is not there yet; it appears only after the set-up is answered.
  EXPECT_EQ(value, nullptr);
  Answer(Last(), "password1=kg+pw&password2=kg+pw&button=OK");
  ASSERT_EQ(g_submitted.size(), 1u);
  ASSERT_NE(value, nullptr);
  EXPECT_GT(strlen(value), 100u);
  free(value);
  EXPECT_EQ(SUI_KeyGenPendingCount(), 0);
  FE_ResetDocViewOps();
}

TEST_F(PasswordSetup, SearchProgressShowsItsTextAndCallsBackOnceClosed) {
  int closed = 0;
  HtmlDialogState* state = SUI_ShowSearchProgress(
      "Looking <up> Bob", &window, [](void* n) { ++*static_cast<int*>(n); }, &closed);
  ASSERT_NE(state, nullptr);
  std::string page;
  // The text may be on any of the recorded pages, so they are joined before the search.
  for (const std::string& p : rec.pages) page += p;
  EXPECT_NE(page.find("Looking &lt;up&gt; Bob"), std::string::npos) << page << rec.pages.size();
  EXPECT_NE(page.find(std::string("value=\"") + HDLG_HandleText(state) + "\""), std::string::npos);
  EXPECT_NE(page.find("function closeit()"), std::string::npos);
  EXPECT_EQ(closed, 0);
  Answer(state, "button=Cancel");
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(SUI_CloseScriptedDialog(nullptr));
}

}  // namespace
