// The tables through which front-end folders reach windows built above
// them: the composition and address-book windows, the mail windows and the
// frames. Every slot nobody installed fails and names itself; an installed
// double is what the thin function reaches, the others keep their defaults.
#include "runtime/frontend/tests/fetest.h"

#include <string>
#include <vector>

#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femailwin.h"

namespace {

// Collects the calls that reach doubles from three separate tables, so their order can be checked
// in one comparison. The first three tests each reset one table and let the shared helper check
// every listed slot's answer, message and listing entry. The last test installs one double per
// table, calls it, and then calls a slot without a double in each of the same tables. The tables
// and this vector outlast a single test, so they are reset or cleared before use.
std::vector<std::string> g_calls;

TEST(ComposeWindowTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetComposeWindowOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fecomposewin.cpp",
      {
          {"fe_OpenComposeWindow",
           [] { return fe_OpenComposeWindow(nullptr, nullptr, nullptr, nullptr, nullptr, 0, false) == nullptr; }},
          {"fe_RaiseAddressBookWindow", [] { return fe_RaiseAddressBookWindow(nullptr, nullptr, nullptr) == nullptr; }},
          {"fe_StartConference", [] { return fe_StartConference(nullptr, "a@b.test", 0, nullptr), true; }},
      });
}

// Four of the cases compare or discard a result in the lambda itself; where the function returns
// nothing, the trailing true leaves the verdict to the helper's stderr and listing checks.
TEST(MailWindowTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetMailWindowOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/femailwin.cpp",
      {
          {"fe_MakeBiffFrame", [] { return fe_MakeBiffFrame(nullptr) == nullptr; }},
          {"fe_OpenFoldersWindow", [] { return fe_OpenFoldersWindow(nullptr, nullptr, nullptr), true; }},
          {"fe_OpenNewsgroupsWindow", [] { return fe_OpenNewsgroupsWindow(nullptr, nullptr, nullptr), true; }},
          {"fe_OpenInboxWindow", [] { return fe_OpenInboxWindow(nullptr, nullptr, nullptr, true, true) == nullptr; }},
          {"fe_MakeMailFrame", [] { return fe_MakeMailFrame(nullptr, "mailbox:/a", 1) == nullptr; }},
      });
}

// Nearly all of these functions give no answer to compare, so what is tested is mainly that the
// right slot name is printed and listed. The stop button is the exception: it must answer -1.
TEST(FrameTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetFrameOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feframe.cpp",
      {
          {"FE_RefreshStopState", [] { return FE_RefreshStopState(nullptr), true; }},
          {"fe_MoveFocusToChrome", [] { return fe_MoveFocusToChrome(nullptr), true; }},
          {"fe_AnnounceURLLoading", [] { return fe_AnnounceURLLoading(nullptr, nullptr), true; }},
          {"fe_ShowFrameStatus", [] { return fe_ShowFrameStatus(nullptr, "Done"), true; }},
          {"fe_SetProgressPercentSlot", [] { return fe_SetProgressPercentSlot(nullptr, 50), true; }},
          {"fe_BeginTransferSlot", [] { return fe_BeginTransferSlot(nullptr, nullptr, 10), true; }},
          {"fe_EndTransferSlot", [] { return fe_EndTransferSlot(nullptr, nullptr, 0, 10), true; }},
          {"fe_UpdateTransferSlot", [] { return fe_UpdateTransferSlot(nullptr, nullptr, 5, 5, 10), true; }},
          // Not the operation table's 0: nobody was told.
          {"fe_UpdateStopButtonSlot", [] { return fe_UpdateStopButtonSlot(nullptr) == -1; }},
          {"fe_AllTransfersCompleteSlot", [] { return fe_AllTransfersCompleteSlot(nullptr), true; }},
          {"fe_SaveURLWithPrompt", [] { return fe_SaveURLWithPrompt(nullptr, nullptr), true; }},
      });
}

TEST(WindowTables, InstalledDoublesGetTheCallsAndTheOthersKeepTheirDefaults) {
  FE_ResetComposeWindowOps();
  FE_ResetMailWindowOps();
  FE_ResetFrameOps();
  // The comparison below is against the whole vector, so entries from before would make it fail.
  g_calls.clear();
  // One slot is filled per table; the null ones must leave the defaults in place, which the second
  // half of the test relies on.
  FE_ComposeWindowOps compose{};
  compose.startConference = [](_WidgetRec*, const char* address, int, const char*) {
    g_calls.push_back(std::string("conference ") + address);
  };
  FE_InstallComposeWindowOps(compose);
  FE_MailWindowOps mail{};
  // The return type is spelled out because a bare return nullptr would be deduced as
  // std::nullptr_t instead of ViewContext*.
  mail.makeMailFrame = [](_WidgetRec*, const char* url, int kind) -> ViewContext* {
    g_calls.push_back(std::string("mail ") + url + " " + std::to_string(kind));
    return nullptr;
  };
  FE_InstallMailWindowOps(mail);
  FE_FrameOps frame{};
  frame.showFrameStatus = [](ViewContext*, const char* text) { g_calls.push_back(std::string("status ") + text); };
  FE_InstallFrameOps(frame);
  testing::internal::CaptureStderr();
  fe_StartConference(nullptr, "a@b.test", 0, nullptr);
  fe_MakeMailFrame(nullptr, "news:c", 2);
  fe_ShowFrameStatus(nullptr, "Done");
  // None of the three calls may fall back, since a default would have printed its slot's name.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The entries come from three tables but stand in call order, each with the arguments that were
  // passed, so a call that went to the wrong double would show.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"conference a@b.test", "mail news:c 2", "status Done"}));
  testing::internal::CaptureStderr();
  // One slot without a double from each table, so every one of the three installs is shown to have
  // left its neighbours alone.
  fe_RaiseAddressBookWindow(nullptr, nullptr, nullptr);
  fe_MakeBiffFrame(nullptr);
  fe_MoveFocusToChrome(nullptr);
  std::string missing = testing::internal::GetCapturedStderr();
  // The three messages share one capture, so each name is searched for in it instead of comparing
  // the whole text.
  for (const char* slot : {"fe_RaiseAddressBookWindow", "fe_MakeBiffFrame", "fe_MoveFocusToChrome"})
    EXPECT_NE(missing.find(slot), std::string::npos) << slot;
  // All three tables go back to their defaults, or the doubles would go on adding to the vector in
  // later tests.
  FE_ResetComposeWindowOps();
  FE_ResetMailWindowOps();
  FE_ResetFrameOps();
}

}  // namespace
