// The security table: a slot nobody installed answers its error and names
// itself on stderr; installed slots replace only themselves until a reset.
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fesecurity.h"

namespace {

// Covers the security table, whose defaults must refuse and also leave their out-parameters in a
// known state. A refusal is false, null, -1 or some number other than 0, except in key generation
// for a form, where 0 is the failure. The second test installs one function and checks it through
// its answer, through stderr and through the list of slots still at their defaults. A counter then
// confirms that the reset really took the function out.
TEST(SecurityTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetSecurityOps();
  // Shared by two cases through capture by reference; it stands in for all three out-parameters of
  // the proxy challenge.
  char* out = nullptr;
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fesecurity.cpp",
      {
          {"SUI_SecurityTransitionAlert", [] { return !SUI_SecurityTransitionAlert(nullptr, SUI_ENTERING_SECURE); }},
          {"SUI_AttachSocketToContext", [] { return SUI_AttachSocketToContext(3, "example.org", nullptr) == -1; }},
          {"SUI_AttachPreencryptedSocket", [] { return SUI_AttachPreencryptedSocket(nullptr, 3), true; }},
          {"SUI_FlagSecurePost", [] { return SUI_FlagSecurePost(3), true; }},
          {"SUI_FlagSecureHead", [] { return SUI_FlagSecureHead(3), true; }},
          {"SUI_MakeStatusBlob",
           [] {
             // Starts at 7 so that the 0 tested below can only have been written by the default.
             int level = 7;
             return SUI_MakeStatusBlob(3, &level) == nullptr && level == 0;
           }},
          {"SUI_SignProxyChallenge",
           [&] { return SUI_SignProxyChallenge(nullptr, "c", &out, &out, &out) != 0 && out == nullptr; }},
          {"SEC_StartCertDirectoryRequest", [] { return SEC_StartCertDirectoryRequest(nullptr, nullptr) == nullptr; }},
          {"SEC_PollCertDirectoryRequest", [] { return SEC_PollCertDirectoryRequest(nullptr) == -1; }},
          {"SEC_AbortCertDirectoryRequest", [] { return SEC_AbortCertDirectoryRequest(nullptr) == -1; }},
          {"HDLG_NewTemplate", [] { return HDLG_NewTemplate(16294) == nullptr; }},
          {"HDLG_SetTemplateArg", [] { return HDLG_SetTemplateArg(nullptr, 0, "x"), true; }},
          {"HDLG_Show", [] { return HDLG_Show(nullptr, nullptr, 15134, nullptr, nullptr) == nullptr; }},
          {"HDLG_FreeTemplate", [] { return HDLG_FreeTemplate(nullptr), true; }},
          {"SUI_KeyGenChoices", [] { return SUI_KeyGenChoices(nullptr, nullptr) == nullptr; }},
          {"SUI_KeyGenForForm",
           [&] {
             // Cleared again so that this case does not rest on what an earlier one left in the
             // shared pointer.
             out = nullptr;
             return SUI_KeyGenForForm(nullptr, nullptr, "1024 (High Grade)", "", nullptr, nullptr, &out) == 0 &&
                    out == nullptr;
           }},
          {"SUI_RequestPrivilegeFromUser",
           [] { return !SUI_RequestPrivilegeFromUser(nullptr, "p", "", "UniversalFileRead", 0); }},
          {"SUI_PrivilegeRequestWindow", [] { return SUI_PrivilegeRequestWindow() == nullptr; }},
          {"SUI_PrincipalCertAttribute",
           [] {
             // Starts false, so a true afterwards shows that the default reported failure, not
             // just a missing attribute.
             bool failed = false;
             const uint8_t key[] = {1};
             return SUI_PrincipalCertAttribute(0, 1, key, 1, &failed) == nullptr && failed;
           }},
          {"SUI_SavePrincipalCert", [] { return !SUI_SavePrincipalCert(0, nullptr, 0); }},
      });
}

// Counts calls to the double. Nothing sets it back to zero, so the final check for 1 relies on
// this test being its only user and running once in the process.
int g_attached = 0;

TEST(SecurityTable, InstalledSlotsReplaceOnlyThemselvesUntilReset) {
  FE_ResetSecurityOps();
  FE_SecurityOps mine{};
  // The comma expression counts the call and then returns the socket, so 7 in gives 7 out, where
  // the default would give -1.
  mine.attachSocketToContext = [](int socket, const char*, ViewContext*) { return ++g_attached, socket; };
  FE_InstallSecurityOps(mine);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SUI_AttachSocketToContext(7, "example.org", nullptr), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // An installed slot must also drop out of the list of defaults, which is separate from falling
  // silent on stderr.
  EXPECT_EQ(fetest::DefaultSlotList().find("SUI_AttachSocketToContext"), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_EQ(SEC_PollCertDirectoryRequest(nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SEC_PollCertDirectoryRequest"), std::string::npos);

  FE_ResetSecurityOps();
  testing::internal::CaptureStderr();
  EXPECT_EQ(SUI_AttachSocketToContext(7, "example.org", nullptr), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SUI_AttachSocketToContext"), std::string::npos);
  // The call after the reset got -1 and did not raise the count, so it never reached the double.
  EXPECT_EQ(g_attached, 1);
}

}  // namespace
