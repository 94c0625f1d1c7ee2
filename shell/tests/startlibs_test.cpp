// What start-up brings up once the preferences are in, and the mail master
// it makes after the first windows: the real mail, related-links and
// history calls, looked at through the libraries' own state.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include "history/rlinit.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/store/msghdr.h"
#include "objdb/neoapp.h"
#include "objdb/neometaclass.h"
#include "prefs/prefapi.h"
#include "shell/fe_entry.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"

namespace {

class StartLibraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // The mail master opens its folders here, not in the user's own mail.
    static cvtest::TempDir mail("startlibs");
    PREF_WriteString("mail.directory", mail.path().c_str());
  }
};

TEST_F(StartLibraries, MailSummariesAndRelatedLinksAreReady) {
  ASSERT_EQ(NeoApplication(), nullptr);
  fe_StartLibraries();
  // Without the application object and the classes no summary opens.
  EXPECT_NE(NeoApplication(), nullptr);
  EXPECT_NE(CNeoMetaClass::forClassID(NeoMessageHdr::kClassID), nullptr);
  ASSERT_NE(RL_FixedEntries(), nullptr);
  EXPECT_NE(RL_FixedEntries()->retrieving, nullptr);
}

TEST_F(StartLibraries, TheMailMasterComesOnceOverTheStartedLibrary) {
  fe_StartLibraries();
  CNeoMetaClass* registered = CNeoMetaClass::forClassID(NeoMessageHdr::kClassID);
  ASSERT_NE(registered, nullptr);
  MSG_Master* master = FE_MailMaster();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(FE_MailMaster(), master);
  EXPECT_EQ(master->GetPrefs(), fe_EnsureMailPrefs());
  // The master's first opening does not register the classes a second time.
  EXPECT_EQ(CNeoMetaClass::forClassID(NeoMessageHdr::kClassID), registered);
}

TEST_F(StartLibraries, LinksExpireAfterThePreferencesDays) {
  EXPECT_EQ(fe_LinkExpirationSeconds(), 9 * 86400);
  PREF_WriteInt("browser.link_expiration", 30);
  EXPECT_EQ(fe_LinkExpirationSeconds(), 30 * 86400);
  PREF_ClearUserPref("browser.link_expiration");
}

}  // namespace
