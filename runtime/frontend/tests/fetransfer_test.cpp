// The transfer dialogs' table: without the editor's windows every slot does
// nothing but name itself; installed doubles get the calls.
#include "runtime/frontend/tests/fetest.h"

#include <vector>

#include "runtime/frontend/fetransfer.h"

namespace {

// Records, as text, the calls that reach the installed doubles, so one comparison checks their
// arguments and their order. The fallback test does not use it: its three functions have no
// result, so the message and the listing carry the check. Both tests reset the table before use.
std::vector<std::string> g_calls;

TEST(TransferDialogTable, SlotsNobodyInstalledNameThemselves) {
  FE_ResetTransferDialogOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fetransfer.cpp",
      {
          {"FE_OpenTransferDialog", [] { return FE_OpenTransferDialog(nullptr, 2, 1), true; }},
          {"FE_TransferDialogFile", [] { return FE_TransferDialogFile(nullptr, "a"), true; }},
          {"FE_CloseTransferDialog", [] { return FE_CloseTransferDialog(nullptr, 13, nullptr), true; }},
      });
}

TEST(TransferDialogTable, InstalledDoublesGetTheCalls) {
  FE_ResetTransferDialogOps();
  FE_TransferDialogOps mine{};
  // Folds both numbers into one: 3 files of kind 2 give 3 * 10 + 2 = 32, while swapped arguments
  // would give 23.
  mine.open = [](ViewContext*, int32_t files, int kind) {
    g_calls.push_back("open " + std::to_string(files * 10 + kind));
  };
  mine.close = [](ViewContext*, int status, const char*) { g_calls.push_back("close " + std::to_string(status)); };
  FE_InstallTransferDialogOps(mine);
  testing::internal::CaptureStderr();
  FE_OpenTransferDialog(nullptr, 3, 2);
  FE_CloseTransferDialog(nullptr, 0, "done");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open 32", "close 0"}));
  testing::internal::CaptureStderr();
  FE_TransferDialogFile(nullptr, "b.html");
  // No double was given for this slot, so it still reports itself after the install.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FE_TransferDialogFile"), std::string::npos);
  FE_ResetTransferDialogOps();
}

}  // namespace
