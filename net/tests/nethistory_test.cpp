// The history table: without history installed nothing is recorded or
// shown, each call names its slot; an install replaces only its slots.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "net/neterror.h"
#include "net/nethistory.h"

namespace {

// Runs the history calls against an empty table and then against one with a single slot filled.
// The fixture keeps the installed slots and resets the table before each test, then puts them back
// for the tests that follow in the same process. The calls go through the public functions, so
// both the fallback answer and the line on stderr are checked.
class HistoryTable : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = NET_InstalledHistoryOps();
    NET_ResetHistoryOps();
  }
  void TearDown() override { NET_InstallHistoryOps(saved_); }
  NET_HistoryOps saved_{};
};

TEST_F(HistoryTable, EachSlotAnswersNothingAndNamesItself) {
  // A call that returns nothing is followed by a comma and true, so its case has no answer of its
  // own to compare.
  fetest::ExpectEveryCaseMissing(
      "net/nethistory.cpp",
      {
          {"GH_Init", [] { return GH_Init(), true; }},
          {"GH_WatchUrlMatchPref", [] { return GH_WatchUrlMatchPref(), true; }},
          {"GH_RecordVisit", [] { return GH_RecordVisit(nullptr), true; }},
          {"GH_FlushIfDirty", [] { return GH_FlushIfDirty(), true; }},
          {"GH_WriteAboutPage", [] { return GH_WriteAboutPage(nullptr, nullptr, 5) == NET_NO_DATA_CONVERTER; }},
          {"NET_CurrentPageAddress", [] { return NET_CurrentPageAddress(nullptr) == nullptr; }},
          {"NET_CurrentPageTitle", [] { return NET_CurrentPageTitle(nullptr) == nullptr; }},
          {"NET_CurrentPageWasSecure", [] { return !NET_CurrentPageWasSecure(nullptr); }},
      });
}

TEST_F(HistoryTable, InstallReplacesOnlyTheSlotsGiven) {
  NET_HistoryOps ops{};
  ops.currentAddress = [](ViewContext*) { return "http://shown.example/"; };
  NET_InstallHistoryOps(ops);
  EXPECT_STREQ(NET_CurrentPageAddress(nullptr), "http://shown.example/");
  // Capture starts after the address call, so the exact comparison below sees only what the title
  // call prints.
  testing::internal::CaptureStderr();
  EXPECT_EQ(NET_CurrentPageTitle(nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot NET_CurrentPageTitle is not installed\n");
  NET_ResetHistoryOps();
  testing::internal::CaptureStderr();
  EXPECT_EQ(NET_CurrentPageAddress(nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("NET_CurrentPageAddress"), std::string::npos);
}

}  // namespace
