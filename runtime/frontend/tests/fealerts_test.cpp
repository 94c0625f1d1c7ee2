// The alert table: every slot nobody installed names itself on stderr and
// answers as a refusal would; an installed double is what callers reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"

namespace {

// Checks the alert table through its public functions, first with nothing installed and then with
// doubles in two slots. Each MissingCase pairs a slot's name with a call that tells whether the
// failure answer came back. The same list is held against the output of FE_PrintDefaultSlots, so
// the two must agree in number and names. The table is shared state, so both tests use
// FE_ResetAlertOps to get the defaults back.
struct MissingCase {
  const char* slot;
  std::function<bool()> callFails;
};

TEST(AlertTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetAlertOps();
  char* user = nullptr;
  char* password = nullptr;
  // Functions without a result use the comma operator to yield true, so for them only the text on
  // stderr is really tested.
  const MissingCase cases[] = {
      {"fe_AskStreamingQuery", [] { return fe_AskStreamingQuery(nullptr) == -1; }},
      {"FE_ShowAlert", [] { return FE_ShowAlert(nullptr, "a"), true; }},
      {"FE_ShowAlertAndWait", [] { return FE_ShowAlertAndWait(nullptr, "a"), true; }},
      {"FE_Confirm", [] { return !FE_Confirm(nullptr, "q"); }},
      {"FE_AskConfirm", [] { return !FE_AskConfirm(nullptr, "q"); }},
      {"FE_ConfirmForProgress", [] { return !FE_ConfirmForProgress(nullptr, "q"); }},
      {"FE_ShowMessage", [] { return FE_ShowMessage(nullptr, "m"), true; }},
      {"fe_AskPassword", [] { return fe_AskPassword(nullptr, "p") == nullptr; }},
      {"fe_AskUserAndPassword",
       [&] { return !fe_AskUserAndPassword(nullptr, "p", &user, &password) && !user && !password; }},
      {"fe_AskText", [] { return fe_AskText(nullptr, "n", "m", "d") == nullptr; }},
      {"fe_BrowseFileIntoField", [] { return fe_BrowseFileIntoField(nullptr, nullptr, false), true; }},
      {"fe_AskQuestion", [] { return !fe_AskQuestion(nullptr, "q"); }},
      {"FE_SecurityTransitionDialog", [] { return FE_SecurityTransitionDialog(nullptr, 3, nullptr) == 0; }},
  };
  char* text = nullptr;
  size_t size = 0;
  // The buffer and its size are dependable only once the stream is flushed or closed, so `listed`
  // is built after fclose; the buffer is then ours to free.
  FILE* out = open_memstream(&text, &size);
  FE_PrintDefaultSlots(out);
  fclose(out);
  std::string listed(text, size);
  free(text);
  size_t count = 0;
  for (size_t at = listed.find("fealerts.cpp "); at != std::string::npos; at = listed.find("fealerts.cpp ", at + 1))
    ++count;
  // A default slot listed for fealerts.cpp without a case above makes the count differ from the 13
  // cases.
  EXPECT_EQ(count, std::size(cases));
  for (const MissingCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(c.callFails()) << c.slot;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("corvanis: front-end slot ") + c.slot + " is not installed\n");
    // The newline ends the match at the full name; without it FE_ShowAlert would also be found
    // inside FE_ShowAlertAndWait.
    EXPECT_NE(listed.find(std::string("runtime/frontend/fealerts.cpp ") + c.slot + "\n"), std::string::npos) << c.slot;
  }
}

std::string g_shown;
// Appends rather than assigns, so a second call would show up as doubled text.
void RecordAlert(ViewContext*, const char* text) { g_shown += text; }
bool Agree(ViewContext*, const char*) { return true; }

TEST(AlertTable, InstalledDoublesAnswer) {
  FE_AlertOps ops = {};
  ops.showAlert = RecordAlert;
  ops.confirm = Agree;
  FE_InstallAlertOps(ops);
  FE_ShowAlert(nullptr, "disk full");
  EXPECT_EQ(g_shown, "disk full");
  EXPECT_TRUE(FE_Confirm(nullptr, "go on?"));
  FE_ResetAlertOps();
  testing::internal::CaptureStderr();
  // The same question got true from Agree, so false shows that the double is gone.
  EXPECT_FALSE(FE_Confirm(nullptr, "go on?"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FE_Confirm"), std::string::npos);
}

}  // namespace
