// The progress-window table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feprogress.h"

namespace {

// Covers the progress-window table with its slots at their defaults and then with a double for
// creating a window. Creation is the one slot here with an answer to check, and it must be null.
// The others return nothing, so their cases yield true through the comma operator. The second test
// passes through install, empty install and reset, and reads the counter after each stage.
TEST(ProgressTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetProgressOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feprogress.cpp",
      {
          {"FE_ProgressWindowNew", [] { return FE_ProgressWindowNew({}, {}) == nullptr; }},
          {"FE_ProgressWindowOnCancel", [] { return FE_ProgressWindowOnCancel({}, {}, {}), true; }},
          {"FE_ProgressWindowShow", [] { return FE_ProgressWindowShow({}), true; }},
          {"FE_ProgressWindowHide", [] { return FE_ProgressWindowHide({}), true; }},
          {"FE_ProgressWindowFree", [] { return FE_ProgressWindowFree({}), true; }},
          {"FE_ProgressWindowTitle", [] { return FE_ProgressWindowTitle({}, {}), true; }},
          {"FE_ProgressWindowLine1", [] { return FE_ProgressWindowLine1({}, {}), true; }},
          {"FE_ProgressWindowLine2", [] { return FE_ProgressWindowLine2({}, {}), true; }},
          {"FE_ProgressWindowText", [] { return FE_ProgressWindowText({}, {}), true; }},
          {"FE_ProgressWindowRange", [] { return FE_ProgressWindowRange({}, {}, {}), true; }},
          {"FE_ProgressWindowValue", [] { return FE_ProgressWindowValue({}, {}), true; }},
          {"FE_ProgressWindowAttach", [] { return FE_ProgressWindowAttach({}, {}), true; }},
      });
}

int g_calls = 0;
// Creates no window: it returns null just as the default does, so the tests must tell the two
// apart by the counter and by stderr.
FE_ProgressWindow* Double(ViewContext*, int) {
  ++g_calls;
  return {};
}

TEST(ProgressTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetProgressOps();
  FE_ProgressOps ops = {};
  ops.progressWindowNew = Double;
  FE_InstallProgressOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_ProgressWindowNew({}, {});
  // The handle is null, since the test needs no window to find out which function the slot holds.
  FE_ProgressWindowOnCancel({}, {}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "corvanis: front-end slot FE_ProgressWindowOnCancel is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallProgressOps(FE_ProgressOps{});  // null slots keep what is there
  FE_ProgressWindowNew({}, {});
  // A null slot in the newer table means no change, so the double heard this call too.
  EXPECT_EQ(g_calls, 2);
  FE_ResetProgressOps();
  testing::internal::CaptureStderr();
  FE_ProgressWindowNew({}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_ProgressWindowNew is not installed\n");
  // The creation call after the reset printed the default's message and left the count at 2.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
