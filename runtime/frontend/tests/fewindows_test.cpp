// The window table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fewindows.h"

namespace {

// Checks the fallbacks of the window table and then follows one slot through install, a second
// empty install and reset. The helper runs the lambdas and compares answer, stderr line and
// default-slot listing; arguments written as {} are value-initialised, so pointers among them are
// null. The second test tells a double from a default by two signs: the counter goes up for the
// first, a message appears for the second.
TEST(WindowTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetWindowOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fewindows.cpp",
      {
          {"FE_OpenURLInContext", [] { return FE_OpenURLInContext({}, {}) == -1; }},
          {"FE_NewWindowContext", [] { return FE_NewWindowContext({}, {}, {}, {}) == nullptr; }},
          {"FE_ReadWindowChrome", [] { return FE_ReadWindowChrome({}, {}), true; }},
          {"FE_CloseContextWindow", [] { return FE_CloseContextWindow({}), true; }},
          {"FE_ApplyChrome", [] { return FE_ApplyChrome({}, {}), true; }},
          {"FE_ScreenDimensions", [] { return FE_ScreenDimensions({}, {}, {}), true; }},
          {"FE_EnableBack", [] { return FE_EnableBack({}) == -1; }},
          {"FE_DisableBack", [] { return FE_DisableBack({}) == -1; }},
          {"FE_EnableForward", [] { return FE_EnableForward({}) == -1; }},
          {"FE_DisableForward", [] { return FE_DisableForward({}) == -1; }},
          {"FE_ScheduleRefresh", [] { return FE_ScheduleRefresh({}, {}), true; }},
          {"FE_TopContext", [] { return FE_TopContext({}) == nullptr; }},
          {"FE_BackgroundContext", [] { return FE_BackgroundContext() == nullptr; }},
          {"fe_DatabasesLockedOut", [] { return fe_DatabasesLockedOut() == false; }},
          {"FE_StartRemoteTerminal", [] { return FE_StartRemoteTerminal({}, {}, {}, {}, {}), true; }},
          {"FE_BrowseForFile", [] { return FE_BrowseForFile({}, {}, {}, {}, {}, {}, {}) == -1; }},
          {"fe_Back", [] { return fe_Back({}), true; }},
          {"fe_Forward", [] { return fe_Forward({}), true; }},
          {"fe_Home", [] { return fe_Home({}), true; }},
          {"fe_OpenFindDialog", [] { return fe_OpenFindDialog({}, {}) == -1; }},
          {"fe_PrintSetupDialog", [] { return fe_PrintSetupDialog({}), true; }},
          {"FE_CopyProgramDir", [] { return FE_CopyProgramDir({}, {}), true; }},
          {"fe_RaiseContextShell", [] { return fe_RaiseContextShell({}), true; }},
          {"fe_FocusContext", [] { return fe_FocusContext({}, {}), true; }},
      });
}

// Raised by Double alone, so it tells how many calls reached the installed slot.
int g_calls = 0;
int Double(ViewContext*, URLRecord*) {
  ++g_calls;
  return {};
}

TEST(WindowTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetWindowOps();
  // Slots not assigned stay null, which the install takes as "leave as it is".
  FE_WindowOps ops = {};
  ops.openURLInContext = Double;
  FE_InstallWindowOps(ops);
  // Set back here because the counter is a global and the checks below expect exact totals.
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_OpenURLInContext({}, {});
  FE_NewWindowContext({}, {}, {}, {});
  // Comparing the whole text proves two things: the slot left out still reports itself, and the
  // installed one printed nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_NewWindowContext is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallWindowOps(FE_WindowOps{});  // null slots keep what is there
  FE_OpenURLInContext({}, {});
  // The count moves from 1 to 2, so the empty install did not put the default back over Double.
  EXPECT_EQ(g_calls, 2);
  FE_ResetWindowOps();
  testing::internal::CaptureStderr();
  FE_OpenURLInContext({}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_OpenURLInContext is not installed\n");
  // Still 2: after the reset the call went to the default and no longer to Double.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
