// The mail library's service table: a slot nobody installed fails, names
// itself and is listed as a live default; an install replaces only the
// slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include <string>

#include "mail/protocols/mpservices.h"

namespace {

// The binary's own doubles come back after each test.
class ServiceTable : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = MSG_Services();
    MSG_ResetServiceOps();
  }
  void TearDown() override { MSG_InstallServiceOps(saved_); }
  MSG_ServiceOps saved_{};
};

TEST_F(ServiceTable, EachKindOfSlotAnswersItsErrorAndNamesItself) {
  fetest::ExpectEveryCaseMissing("mail/protocols/mpservices.cpp",
                                 {
                                     {"MSG_LocatePane", [] { return MSG_LocatePane({}, 0) == nullptr; }},
                                     {"MSG_PaneWantsDsn", [] { return !MSG_PaneWantsDsn({}); }},
                                     {"MSG_PaneTypeCode", [] { return MSG_PaneTypeCode({}) < 0; }},
                                     {"MSG_SubscribedGroupCount", [] { return MSG_SubscribedGroupCount({}) == 0; }},
                                     {"MSG_BeginMailDelivery", [] { return MSG_BeginMailDelivery({}) < 0; }},
                                     {"MSG_EndIncomingMessage", [] { return MSG_EndIncomingMessage({}, {}) < 0; }},
                                     {"MSG_ReadOfflineArticle", [] { return MSG_ReadOfflineArticle({}, {}, 0) < 0; }},
                                     {"MSG_BiffSetState", [] { return MSG_BiffSetState(1), true; }},
                                     {"MSG_BuildCompositionFields",
                                      [] {
                                        return MSG_Services().buildCompositionFields({}, {}, {}, {}, {}, {}, {}, {}, {},
                                                                                     {}, {}, {}, {}, {}, {}, false,
                                                                                     false) == nullptr;
                                      }},
                                 });
}

// Nothing may report a built file that was never built.
TEST_F(ServiceTable, UnbuiltMessageFileNeverCallsDone) {
  static int done = 0;
  testing::internal::CaptureStderr();
  MSG_Services().buildMessageFile(
      {}, {}, {}, "text/plain", "", 0, [](ViewContext*, void*, int, const char*, const char*) { ++done; }, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot MSG_BuildMessageFile is not installed\n");
  EXPECT_EQ(done, 0);
}

int g_dsn = 0;
bool CountingDsn(MSG_Pane*) { return ++g_dsn > 0; }

TEST_F(ServiceTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  MSG_ServiceOps ops = {};
  ops.paneWantsDsn = CountingDsn;
  MSG_InstallServiceOps(ops);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(MSG_PaneWantsDsn({}));
  EXPECT_FALSE(MSG_PaneSendsReceipt({}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot MSG_PaneSendsReceipt is not installed\n");
  MSG_InstallServiceOps(MSG_ServiceOps{});  // null slots keep what is there
  EXPECT_TRUE(MSG_PaneWantsDsn({}));
  EXPECT_EQ(g_dsn, 2);
  MSG_ResetServiceOps();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MSG_PaneWantsDsn({}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot MSG_PaneWantsDsn is not installed\n");
  EXPECT_EQ(g_dsn, 2);
}

}  // namespace
