// The mail-notices table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/femail.h"

namespace {

// Covers the mail table, first with its slots at their defaults and then with one double for the
// pane-change notice. The defaults' errors differ by slot: -1 where a number is expected, null for
// pointers, and 0 for opening the subscribe window. Void functions are paired with true, as they
// have no answer to compare. The second test counts calls to the double across an install, an
// empty install and a reset.
TEST(MailTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetMailOps();
  // The empty braces give each parameter its zero value, a null pointer or 0, so the cases need no
  // real panes or contexts.
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/femail.cpp",
      {
          {"FE_NotifyPaneChange", [] { return FE_NotifyPaneChange({}, {}, {}, {}), true; }},
          {"FE_ListChangeStarting", [] { return FE_ListChangeStarting({}, {}, {}, {}, {}), true; }},
          {"FE_ListChangeFinished", [] { return FE_ListChangeFinished({}, {}, {}, {}, {}), true; }},
          {"FE_BiffStateChanged", [] { return FE_BiffStateChanged({}), true; }},
          {"FE_RunDeliveryHook", [] { return FE_RunDeliveryHook({}, {}) == -1; }},
          {"FE_BytesFreeOnDisk", [] { return FE_BytesFreeOnDisk({}, {}) == -1; }},
          {"FE_RememberMailPassword", [] { return FE_RememberMailPassword({}, {}), true; }},
          {"FE_MakeTempMailFileName", [] { return FE_MakeTempMailFileName({}, {}, {}, {}) == nullptr; }},
          {"FE_OpenComposeWindow", [] { return FE_OpenComposeWindow({}, {}, {}, {}) == nullptr; }},
          {"FE_ComposeFieldsChanged", [] { return FE_ComposeFieldsChanged({}), true; }},
          {"FE_ComposePaneDestroyed", [] { return FE_ComposePaneDestroyed({}), true; }},
          {"FE_PromptSubscribeUpgrade", [] { return FE_PromptSubscribeUpgrade({}, {}) == -1; }},
          {"FE_OpenSubscribeOnHost", [] { return FE_OpenSubscribeOnHost({}, {}, {}) == 0; }},
      });
}

// The slot under test returns nothing, so this counter is the sole sign that the double ran.
int g_calls = 0;
void Double(MSG_Pane*, bool, int32_t, uintptr_t) { ++g_calls; }

TEST(MailTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetMailOps();
  FE_MailOps ops = {};
  ops.notifyPaneChange = Double;
  FE_InstallMailOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_NotifyPaneChange({}, {}, {}, {});
  FE_ListChangeStarting({}, {}, {}, {}, {});
  // The comparison is exact: a message from the pane-change slot as well would fail it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvanis: front-end slot FE_ListChangeStarting is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallMailOps(FE_MailOps{});  // null slots keep what is there
  FE_NotifyPaneChange({}, {}, {}, {});
  // The second call came after an install whose slots were all null, so a rise from 1 to 2 shows
  // the double was kept.
  EXPECT_EQ(g_calls, 2);
  FE_ResetMailOps();
  testing::internal::CaptureStderr();
  FE_NotifyPaneChange({}, {}, {}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_NotifyPaneChange is not installed\n");
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
