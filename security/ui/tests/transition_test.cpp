// The security transition alert: which kinds ask, and the warning turned
// off from the dialog's toggle stays off.
#include <gtest/gtest.h>

#include <vector>

#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fesecurity.h"
#include "security/ui/suistartup.h"

namespace {

struct Asked {
  int kind;
  bool withFlag;
};
std::vector<Asked> g_asked;
int g_answer = 1;
bool g_untick = false;

int RecordingDialog(ViewContext*, int kind, unsigned char* showAgain) {
  g_asked.push_back({kind, showAgain != nullptr});
  if (showAgain && g_untick) *showAgain = 0;
  return g_answer;
}

class Transition : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    FE_AlertOps ops = {};
    ops.securityTransitionDialog = RecordingDialog;
    FE_InstallAlertOps(ops);
    g_asked.clear();
    g_answer = 1;
    g_untick = false;
  }
  void TearDown() override {
    FE_ResetAlertOps();
    PREF_Cleanup();
  }
};

TEST_F(Transition, KindsWithAPreferenceAskWithTheToggleAndOthersWithout) {
  for (int kind = 1; kind <= 7; ++kind) EXPECT_TRUE(SUI_SecurityTransitionAlert_(nullptr, kind)) << kind;
  ASSERT_EQ(g_asked.size(), 7u);
  for (const Asked& a : g_asked) EXPECT_EQ(a.withFlag, a.kind >= 2 && a.kind <= 5) << a.kind;
  g_answer = 0;
  EXPECT_FALSE(SUI_SecurityTransitionAlert_(nullptr, SUI_LEAVING_SECURE));
  EXPECT_FALSE(SUI_SecurityTransitionAlert_(nullptr, SUI_REDIRECT_FROM_SECURE));
}

TEST_F(Transition, AWarningTurnedOffInTheDialogIsNotShownAgain) {
  g_untick = true;
  EXPECT_TRUE(SUI_SecurityTransitionAlert_(nullptr, SUI_ENTERING_SECURE));
  bool warn = true;
  ASSERT_EQ(PREF_ReadBool("security.warn_entering_secure", &warn), 0);
  EXPECT_FALSE(warn);
  g_asked.clear();
  EXPECT_TRUE(SUI_SecurityTransitionAlert_(nullptr, SUI_ENTERING_SECURE));
  EXPECT_TRUE(g_asked.empty());
  // The other warnings keep theirs.
  EXPECT_TRUE(SUI_SecurityTransitionAlert_(nullptr, SUI_VIEWING_MIXED));
  EXPECT_EQ(g_asked.size(), 1u);
}

}  // namespace
