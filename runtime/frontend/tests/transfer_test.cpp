// The transfer dialogs' table: without the editor's windows every slot does
// nothing but name itself once; installed doubles get the calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/frontend/transfer.h"

namespace {

// Holds the calls that reach the installed doubles, as text in call order. The fallback test
// leaves it alone and instead counts names in the captured stderr. The table and its once-only
// messages last beyond one test, so each test resets first.
std::vector<std::string> g_calls;

TEST(TransferDialogServices, SlotsNobodyInstalledNameThemselvesOnce) {
  FE_ResetTransferDialogServices();
  testing::internal::CaptureStderr();
  // Two rounds under one capture: a slot that printed on both would have its name found twice
  // below.
  for (int round = 0; round < 2; ++round) {
    FE_OpenTransferDialog(nullptr, 2, 1);
    FE_TransferDialogFile(nullptr, "a.html");
    FE_CloseTransferDialog(nullptr, 13, nullptr);
  }
  std::string logged = testing::internal::GetCapturedStderr();
  for (const char* slot : {"FE_OpenTransferDialog", "FE_TransferDialogFile", "FE_CloseTransferDialog"}) {
    size_t at = logged.find(slot);
    // Must stop the test on failure: npos + 1 wraps to 0, so the next search would start from the
    // beginning.
    ASSERT_NE(at, std::string::npos) << slot << " logged: " << logged;
    EXPECT_EQ(logged.find(slot, at + 1), std::string::npos) << slot;
  }
}

TEST(TransferDialogServices, InstalledDoublesGetTheCalls) {
  FE_ResetTransferDialogServices();
  TransferDialogServices mine{};
  // 3 files of kind 2 are recorded as 3 * 10 + 2 = 32, so swapped arguments would show as 23.
  mine.open = [](ViewContext*, int32_t files, int kind) { g_calls.push_back("open " + std::to_string(files * 10 + kind)); };
  mine.close = [](ViewContext*, int status, const char*) { g_calls.push_back("close " + std::to_string(status)); };
  FE_InstallTransferDialogServices(mine);
  testing::internal::CaptureStderr();
  FE_OpenTransferDialog(nullptr, 3, 2);
  FE_CloseTransferDialog(nullptr, 0, "done");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"open 32", "close 0"}));
  testing::internal::CaptureStderr();
  FE_TransferDialogFile(nullptr, "b.html");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FE_TransferDialogFile"), std::string::npos);
  FE_ResetTransferDialogServices();
}

}  // namespace
