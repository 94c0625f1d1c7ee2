// The token password prompt asks in the window with the token's name and
// never for the security pages' own calls; passwords are wiped; a CA's
// notice text comes from the preference named after the CA's letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "security/token/p11wrap.h"
#include "security/ui/suipassword.h"
#include "security/ui/suistartup.h"

namespace {

std::string g_prompt;
int g_asked = 0;
char* AskPassword(ViewContext*, const char* prompt) {
  g_prompt = prompt;
  g_asked++;
  return strdup("sekrit");
}

TEST(TokenPassword, PromptNamesTheTokenAndRetriesSayIncorrect) {
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  std::string token = P11W_TokenName(slot);
  ViewContextOps ops{};
  ops.askPassword = AskPassword;
  ViewContext window{};
  window.ops = &ops;
  char* p = SUI_TokenPasswordPrompt(slot, 0, &window);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "sekrit");
  SUI_FreePassword(p);
  EXPECT_NE(g_prompt.find(token), std::string::npos) << g_prompt;
  EXPECT_EQ(g_prompt.find("%s"), std::string::npos);
  SUI_FreePassword(SUI_TokenPasswordPrompt(slot, 1, &window));
  EXPECT_NE(g_prompt.find("incorrect"), std::string::npos);
  EXPECT_NE(g_prompt.find(token), std::string::npos);
  // The security pages' own calls and a window that cannot ask get no prompt.
  g_asked = 0;
  EXPECT_EQ(SUI_TokenPasswordPrompt(slot, 0, SUI_NoPromptMarker()), nullptr);
  EXPECT_EQ(SUI_TokenPasswordPrompt(slot, 0, nullptr), nullptr);
  ViewContext mute{};
  EXPECT_EQ(SUI_TokenPasswordPrompt(slot, 0, &mute), nullptr);
  EXPECT_EQ(g_asked, 0);
  P11W_ReleaseSlot(slot);
  P11W_ShutdownModuleListForTest();
}

TEST(TokenPassword, WipedBeforeFreed) {
  char text[] = "hunter2";
  EXPECT_EQ(SUI_WipeText(text), text);
  for (char c : std::string(text, sizeof text - 1)) EXPECT_EQ(c, '\0');
  EXPECT_EQ(SUI_WipeText(nullptr), nullptr);
}

TEST(SecurityStartupNotices, CANoticeTextReadsTheLettersOfTheName) {
  PREF_Init(nullptr);
  PREF_WriteString("security.canotices.BigCAInc.notice1", "Read our policy.");
  char* t = SUI_CANoticeText("Big CA, Inc.", 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "Read our policy.");
  free(t);
  EXPECT_EQ(SUI_CANoticeText("Big CA, Inc.", 2), nullptr);
  EXPECT_EQ(SUI_InitRandom(), 0);
}

}  // namespace
