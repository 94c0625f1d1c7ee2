// The identity table: every slot nobody installed fails and names itself;
// an install replaces only the slots it gives.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/feidentity.h"

namespace {

// Covers the identity table in two tests: one calls the slots at their defaults, the other
// installs a single double and follows it through a second install and a reset. In the defaults
// test a null pointer is the expected error of all five functions. The second test relies on a
// call counter, because the double also returns null and its answer alone could not be told from a
// default's.
TEST(IdentityTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetIdentityOps();
  fetest::ExpectEveryCaseMissing("runtime/frontend/feidentity.cpp",
                                 {
                                     {"FE_IdentityEmail", [] { return FE_IdentityEmail() == nullptr; }},
                                     {"FE_IdentityFullName", [] { return FE_IdentityFullName() == nullptr; }},
                                     {"FE_IdentityOrganization", [] { return FE_IdentityOrganization() == nullptr; }},
                                     {"FE_SignatureText", [] { return FE_SignatureText() == nullptr; }},
                                     {"FE_UserLoginName", [] { return FE_UserLoginName() == nullptr; }},
                                 });
}

int g_calls = 0;
const char* Double() {
  ++g_calls;
  // Value-initialises the pointer, so this is null.
  return {};
}

TEST(IdentityTable, InstallReplacesOnlyTheSlotsGivenAndResetRestores) {
  FE_ResetIdentityOps();
  FE_IdentityOps ops = {};
  ops.identityEmail = Double;
  FE_InstallIdentityOps(ops);
  g_calls = 0;
  testing::internal::CaptureStderr();
  FE_IdentityEmail();
  FE_IdentityFullName();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_IdentityFullName is not installed\n");
  // The captured text held only the full-name line, and the count of one shows that the e-mail
  // call went to the double.
  EXPECT_EQ(g_calls, 1);
  FE_InstallIdentityOps(FE_IdentityOps{});  // null slots keep what is there
  FE_IdentityEmail();
  EXPECT_EQ(g_calls, 2);
  FE_ResetIdentityOps();
  testing::internal::CaptureStderr();
  FE_IdentityEmail();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot FE_IdentityEmail is not installed\n");
  // The count stays at 2, so after the reset the call no longer reaches the double.
  EXPECT_EQ(g_calls, 2);
}

}  // namespace
