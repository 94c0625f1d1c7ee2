// The charset table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fecharset.h"

namespace {

// Tests the charset table twice: once with the defaults alone, and once through install, second
// install and reset. The second test tells who answered by counting the double's calls and
// comparing the captured stderr text.
TEST(CharsetTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetCharsetOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fecharset.cpp",
      {
          {"FE_DocCharsetOf", [] { return FE_DocCharsetOf({}) == 0; }},
          {"FE_LocaleCharsetID", [] { return FE_LocaleCharsetID({}) == 0; }},
          {"FE_LocaleCharsetText", [] { return FE_LocaleCharsetText() == nullptr; }},
          {"FE_ChangeDocumentEncoding", [] { return FE_ChangeDocumentEncoding({}, {}), true; }},
      });
}

int g_calls = 0;
int16_t Double(ViewContext*) {
  ++g_calls;
  // This is 0, the same as the default's answer, so g_calls and not the result shows that the
  // double ran.
  return {};
}

TEST(CharsetTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetCharsetOps();
  FE_CharsetOps ops = {};
  ops.docCharsetOf = Double;
  FE_InstallCharsetOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_DocCharsetOf({});
  FE_LocaleCharsetID({});
  // An exact match: the replaced slot must stay silent while its neighbour still reports.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_LocaleCharsetID is not installed\n");
  EXPECT_EQ(g_calls, 1);
  FE_InstallCharsetOps(FE_CharsetOps{});  // null slots keep what is there
  FE_DocCharsetOf({});
  EXPECT_EQ(g_calls, 2);
  FE_ResetCharsetOps();
  testing::internal::CaptureStderr();
  FE_DocCharsetOf({});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_DocCharsetOf is not installed\n");
  // Still 2, so the call after the reset did not reach the double.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
