// The network table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fenet.h"

namespace {

// Covers the network table at its defaults and with a double for host lookup. The two lookup
// functions are expected to fail with -1, the ones that return pointers with null, and the
// push-channel question with false. The install test tells double from default by a counter and by
// the exact stderr text, and resets the table before it ends.
TEST(NetTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetNetOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fenet.cpp",
      {
          {"FE_LookupHost", [] { return FE_LookupHost({}, {}, {}, {}) == -1; }},
          {"FE_AbortHostLookup", [] { return FE_AbortHostLookup({}, {}) == -1; }},
          {"fe_EncodingFilterSuffixes", [] { return fe_EncodingFilterSuffixes() == nullptr; }},
          {"fe_AboutPage", [] { return fe_AboutPage({}, {}, {}, {}) == nullptr; }},
          {"fe_FreeAboutPage", [] { return fe_FreeAboutPage({}), true; }},
          {"fe_MakeSaveToDiskStream", [] { return fe_MakeSaveToDiskStream({}, {}, {}, {}) == nullptr; }},
          {"fe_LocalHelpDirectory", [] { return fe_LocalHelpDirectory() == nullptr; }},
          {"fe_RunMinibuffer", [] { return fe_RunMinibuffer({}), true; }},
          {"fe_DefaultContext", [] { return fe_DefaultContext() == nullptr; }},
          {"FE_PushChannelsEnabled", [] { return !FE_PushChannelsEnabled(); }},
      });
}

int g_calls = 0;
int Double(ViewContext*, const char*, hostent**, int32_t) {
  ++g_calls;
  // Gives 0, unlike the default's -1, but the test ignores the result and looks at the counter.
  return {};
}

TEST(NetTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetNetOps();
  FE_NetOps ops = {};
  ops.lookupHost = Double;
  FE_InstallNetOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_LookupHost({}, {}, {}, {});
  // Left out of the install, so this call supplies the one line expected on stderr.
  FE_AbortHostLookup({}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_AbortHostLookup is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallNetOps(FE_NetOps{});  // null slots keep what is there
  FE_LookupHost({}, {}, {}, {});
  // Had the all-null table overwritten the slot, the count would have stayed at 1.
  EXPECT_EQ(g_calls, 2);
  FE_ResetNetOps();
  testing::internal::CaptureStderr();
  FE_LookupHost({}, {}, {}, {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_LookupHost is not installed\n");
  // Still 2, because this last lookup was answered by the restored default.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
