// The security services' table: every slot nobody installed fails and
// names itself on the error output; installed slots replace only
// themselves, and a reset brings the defaults back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/frontend/security.h"

namespace {

// Pairs a slot's name with a call that reports whether its failure answer came back. The first
// test runs all cases against a freshly reset table and looks for the name in the captured stderr.
// The second takes one slot through install and reset, using a counter to see whether the double
// was called, and checks another slot that was never installed.
struct Case {
  const char* slot;
  std::function<bool()> callFails;  // true when the call answered its failure
};

TEST(SecurityServices, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetSecurityServices();
  // Passed for all three outputs of the proxy challenge case, which requires it to be null still
  // after the failed call.
  char* out = nullptr;
  const Case cases[] = {
      {"SUI_SecurityTransitionAlert", [] { return !SUI_SecurityTransitionAlert(nullptr, SUI_ENTERING_SECURE); }},
      {"SUI_AttachSocketToContext", [] { return SUI_AttachSocketToContext(3, "example.org", nullptr) == -1; }},
      {"SUI_AttachPreencryptedSocket", [] { return SUI_AttachPreencryptedSocket(nullptr, 3), true; }},
      {"SUI_SignProxyChallenge",
       [&] { return SUI_SignProxyChallenge(nullptr, "c", &out, &out, &out) != 0 && out == nullptr; }},
      {"SEC_StartCertDirectoryRequest", [] { return SEC_StartCertDirectoryRequest(nullptr, nullptr) == nullptr; }},
      {"SEC_PollCertDirectoryRequest", [] { return SEC_PollCertDirectoryRequest(nullptr) == -1; }},
      {"SEC_AbortCertDirectoryRequest", [] { return SEC_AbortCertDirectoryRequest(nullptr) == -1; }},
      {"HDLG_NewTemplate", [] { return HDLG_NewTemplate(16294) == nullptr; }},
      {"HDLG_SetTemplateArg", [] { return HDLG_SetTemplateArg(nullptr, 0, "x"), true; }},
      {"HDLG_Show", [] { return HDLG_Show(nullptr, nullptr, 15134, nullptr, nullptr), true; }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    // The result is kept and checked after the capture has ended, so a failed expectation is not
    // written into the captured text.
    bool failed = c.callFails();
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed) << c.slot;
    EXPECT_NE(logged.find(c.slot), std::string::npos) << c.slot << " logged: " << logged;
  }
}

int g_attached = 0;

TEST(SecurityServices, InstalledSlotsReplaceOnlyThemselvesUntilReset) {
  FE_ResetSecurityServices();
  SecurityServices mine{};
  // The comma counts the call and then returns the socket it was given: 7 comes back as 7, where
  // the default would answer -1.
  mine.attachSocketToContext = [](int socket, const char*, ViewContext*) { return ++g_attached, socket; };
  FE_InstallSecurityServices(mine);
  EXPECT_EQ(SUI_AttachSocketToContext(7, "example.org", nullptr), 7);
  EXPECT_EQ(g_attached, 1);

  testing::internal::CaptureStderr();
  // Its slot was null in the installed table, so the default must still answer.
  EXPECT_EQ(SEC_PollCertDirectoryRequest(nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SEC_PollCertDirectoryRequest"), std::string::npos);

  FE_ResetSecurityServices();
  testing::internal::CaptureStderr();
  EXPECT_EQ(SUI_AttachSocketToContext(7, "example.org", nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SUI_AttachSocketToContext"), std::string::npos);
  // Still 1, so the call after the reset did not reach the double.
  EXPECT_EQ(g_attached, 1);
}

}  // namespace
