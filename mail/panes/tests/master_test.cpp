/*
 * Opens a mail master on a scratch directory made anew for each test and checks the folder tree it
 * builds, how panes are found, how it follows a change of server kind and how it judges typed
 * passwords. Most tests steer the master through preferences: they write one, then look at folder
 * flags and roots. A change of server kind is followed while a pane exists, or else when the first
 * pane opens, so some tests open a pane just for that. Alerts, scripted answers and the count of
 * questions are shared by the whole process, and SetUp empties them.
 */
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/pop3state.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// A reference to the front end doubles' own list, so clearing it here clears what they have
// recorded.
std::vector<std::string>& alerts = panes_test::Alerts();
std::vector<std::string> answers;
int asked = 0;

// Gives out the scripted answers in order as heap copies, and null once they run out. The asked
// count moves on with each answer given, so it also tells how many were used.
char* AnswerPassword(ViewContext*, const char*) {
  if (asked >= static_cast<int>(answers.size())) return nullptr;
  return strdup(answers[asked++].c_str());
}

class MasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
    // Process id and test name together keep parallel runs, and tests within one process, out of
    // each other's directories.
    mailDir = std::string(::testing::TempDir()) + "panes_mail_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string cmd = "rm -rf '" + mailDir + "'";
    // Leftovers must go first, because mkdir fails on a directory that already exists.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(mkdir(mailDir.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", mailDir.c_str());
    // The IMAP roots a server type of 1 builds keep their summaries here.
    PREF_WriteString("mail.imap.root_dir", (mailDir + "/imap").c_str());
    XP_SetFilePrefReader(PREF_ReadStringCopy);
    PREF_WriteBool("mail.use_fcc", true);
    PREF_WriteString("mail.default_fcc", "");
    PREF_WriteString("mail.default_drafts", "");
    PREF_WriteString("mail.default_templates", "");
    PREF_WriteInt("mail.server_type", 0);
    // A fresh profile, whatever an earlier test of the process built: its
    // single server still to become the IMAP host list.
    ForgetProfile();
    alerts.clear();
    answers.clear();
    asked = 0;
  }
  void TearDown() override {
    // The master goes before the prefs it was opened on. Both pointers are still null for a test
    // that never calls Open, such as ImapCreateNames.
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    ForgetProfile();
    XP_SetFilePrefReader(nullptr);
    // With an error code to fill in, remove_all reports a failure there instead of throwing out of
    // the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(mailDir, ignored);
  }
  static void ForgetProfile() {
    PREF_ClearUserPref("mailnews.profile_age");
    PREF_ClearUserPref("network.hosts.imap_servers");
    PREF_ClearUserPref("network.hosts.pop_server");
  }
  // Kept apart from SetUp so that a test can first write preferences or put files in the mail
  // directory. Opening again with the same prefs must give the same master. A failed ASSERT here
  // leaves this helper, not the test that called it.
  void Open() {
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    ASSERT_EQ(MSG_OpenMaster(prefs), master);
  }
  // Asking for the local root is what builds the tree the first time. Names are sorted so that the
  // comparisons do not depend on child order; without a root the list is empty.
  std::vector<std::string> Children() {
    std::vector<std::string> names;
    MSG_FolderInfoMail* root = master->LocalMailRoot();
    for (int i = 0; root && i < root->ChildCount(); i++) names.push_back(root->ChildAt(i)->FolderName());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A missing folder reads as no flags, so a check for a flag fails instead of following a null
  // pointer.
  uint32_t FlagsOf(const char* name) {
    MSG_FolderInfo* f = master->ResolveFolderUrl(name, false);
    return f ? f->FlagWord() : 0;
  }
  void Touch(const char* name) {
    std::string p = mailDir + "/" + name;
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::string mailDir;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
};

TEST_F(MasterTest, FirstTreeBuildMakesSpecialFolders) {
  Open();
  // Opening the master builds no tree yet; the Children call on the next line does.
  EXPECT_FALSE(master->TreeExists());
  EXPECT_EQ(Children(), (std::vector<std::string>{"Drafts", "Inbox", "Sent", "Templates", "Trash", "Unsent Messages"}));
  EXPECT_TRUE(master->TreeExists());
  EXPECT_TRUE(FlagsOf("Drafts") & folderflag::kDrafts);
  EXPECT_TRUE(FlagsOf("Sent") & folderflag::kSent);
  EXPECT_TRUE(FlagsOf("Templates") & folderflag::kTemplates);
  EXPECT_TRUE(FlagsOf("Trash") & folderflag::kTrash);
  EXPECT_TRUE(FlagsOf("Inbox") & folderflag::kInbox);
  EXPECT_TRUE(FlagsOf("Unsent Messages") & folderflag::kQueue);
  struct stat st;
  // The special folder is a real file on disk, not just a node in the tree.
  EXPECT_EQ(stat((mailDir + "/Sent").c_str(), &st), 0);
}

TEST_F(MasterTest, ExistingOutboxBecomesQueueAndImapDraftsMakesNoLocalOne) {
  // The file has to be there before the tree is built. It then takes the queue flag, and no
  // "Unsent Messages" folder is made beside it.
  Touch("Outbox");
  // The scheme is in capitals, so it has to be recognised whatever its case for "Drafts" to stay
  // out of the local list.
  PREF_WriteString("mail.default_drafts", "IMAP://me@imap.example/Drafts");
  Open();
  EXPECT_EQ(Children(), (std::vector<std::string>{"Inbox", "Outbox", "Sent", "Templates", "Trash"}));
  EXPECT_TRUE(FlagsOf("Outbox") & folderflag::kQueue);
}

// Stands in for a window of kind 5 that shows one given folder. The folder is borrowed and may be
// null, which suits tests that just need some pane to exist.
class ShowingPane : public MSG_Pane {
 public:
  ShowingPane(MSG_Master* master, MSG_FolderInfo* folder) : MSG_Pane(nullptr, master), folder_(folder) {}
  int32_t PaneKind() override { return 5; }
  MSG_FolderInfo* ShownFolder() override { return folder_; }

 private:
  MSG_FolderInfo* folder_;
};

TEST_F(MasterTest, PanesFoundByFolderAndUrl) {
  Open();
  MSG_FolderInfo* sent = master->ResolveFolderUrl("Sent", false);
  ASSERT_NE(sent, nullptr);
  auto* pane = new ShowingPane(master, sent);
  EXPECT_EQ(pane->FolderWithFlag(folderflag::kTrash), master->ResolveFolderUrl("Trash", false));
  EXPECT_EQ(MSG_FindPaneOfFolder(master, sent, 5), pane);
  // The folder matches but the kind does not: both must agree for a pane to be found.
  EXPECT_EQ(MSG_FindPaneOfFolder(master, sent, 4), nullptr);
  EXPECT_EQ(MSG_FindPaneForUrl(pane, ("mailbox:" + mailDir + "/Sent").c_str(), 5), pane);
  EXPECT_EQ(MSG_FindPaneForUrl(pane, ("mailbox:" + mailDir + "/Trash").c_str(), 5), nullptr);
  EXPECT_EQ(master->FirstPaneOfKind(5), pane);
  MSG_DisposePane(pane);
  // Disposing of the pane also takes it off the master's list, which is empty again.
  EXPECT_EQ(master->FirstPane(), nullptr);
}

TEST_F(MasterTest, ServerKindSwitchMovesTheInboxFlag) {
  Open();
  MSG_FolderInfo* inbox = master->ResolveFolderUrl("Inbox", false);
  ASSERT_NE(inbox, nullptr);
  ASSERT_TRUE(inbox->FlagWord() & folderflag::kInbox);
  // Without a pane the master does not follow the switch.
  PREF_WriteInt("mail.server_type", 1);
  EXPECT_TRUE(inbox->FlagWord() & folderflag::kInbox);
  // Back to 0 before the pane opens; otherwise the first pane would bring the tree in line by
  // itself and the switch below would change nothing.
  PREF_WriteInt("mail.server_type", 0);

  auto* pane = new ShowingPane(master, nullptr);
  // Emptied after the pane opens, so that what is counted comes from the switches alone.
  panes_test::BiffStates().clear();
  PREF_WriteInt("mail.server_type", 1);
  EXPECT_FALSE(inbox->FlagWord() & folderflag::kInbox);
  EXPECT_EQ(master->FolderForFlag(folderflag::kInbox, false), inbox);  // the folder stays, unflagged
  EXPECT_TRUE(master->ImapRootsBuilt());
  // One switch gives one state, 2; the switch back adds one more, which makes the two entries
  // checked below.
  EXPECT_EQ(panes_test::BiffStates(), std::vector<int32_t>{2});
  PREF_WriteInt("mail.server_type", 0);
  EXPECT_TRUE(inbox->FlagWord() & folderflag::kInbox);
  EXPECT_FALSE(master->ImapRootsBuilt());
  EXPECT_EQ(panes_test::BiffStates().size(), 2u);
  MSG_DisposePane(pane);
}

// A switch made while no window was open (in the preferences, say) is
// followed when the first pane opens.
TEST_F(MasterTest, TheFirstPaneBringsTheTreeInLineWithTheServerKind) {
  Open();
  MSG_FolderInfo* inbox = master->ResolveFolderUrl("Inbox", false);
  ASSERT_NE(inbox, nullptr);
  PREF_WriteInt("mail.server_type", 1);
  EXPECT_TRUE(inbox->FlagWord() & folderflag::kInbox);
  EXPECT_FALSE(master->ImapRootsBuilt());
  // No preference changes here: creating the pane is what makes the master catch up.
  auto* pane = new ShowingPane(master, nullptr);
  EXPECT_FALSE(inbox->FlagWord() & folderflag::kInbox);
  EXPECT_TRUE(master->ImapRootsBuilt());
  // A second pane changes nothing.
  auto* second = new ShowingPane(master, nullptr);
  EXPECT_TRUE(master->ImapRootsBuilt());
  MSG_DisposePane(second);
  MSG_DisposePane(pane);
  PREF_WriteInt("mail.server_type", 0);
}

// Leaving the IMAP server takes every host's folders out of the tree, and
// coming back brings them in again.
TEST_F(MasterTest, ImapFoldersComeBackAfterASwitchToPopAndBack) {
  Open();
  auto* pane = new ShowingPane(master, nullptr);
  // Compares pointers and does not look inside the folder, so it can still be asked about a root
  // that has left the tree.
  auto inTree = [&](MSG_FolderInfo* folder) {
    MSG_FolderInfo* root = master->FolderTreeRoot();
    for (int i = 0; folder && i < root->ChildCount(); ++i)
      if (root->ChildAt(i) == folder) return true;
    return false;
  };
  // The second round shows that IMAP roots can be built again after they were taken out.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PREF_WriteInt("mail.server_type", 1);
    MSG_FolderInfo* imap = master->ImapMailRoot();
    EXPECT_NE(imap, nullptr);
    if (!imap) break;  // the pane still goes below
    EXPECT_TRUE(inTree(imap));
    PREF_WriteInt("mail.server_type", 0);
    EXPECT_EQ(master->ImapMailRoot(), nullptr);
    EXPECT_FALSE(inTree(imap));
  }
  MSG_DisposePane(pane);
}

// The first flag puts a slash between parent and name, the second one after the name. A parent
// that already ends in a slash gets no second one: "a/" and "b" give "a/b". With both flags off
// the parts are simply joined, as in "ab".
TEST_F(MasterTest, ImapCreateNames) {
  EXPECT_EQ(MSG_Master::ImapCreateName("a", true, "b", false), "a/b");
  EXPECT_EQ(MSG_Master::ImapCreateName("a", true, "b", true), "a/b/");
  EXPECT_EQ(MSG_Master::ImapCreateName("a/", true, "b", false), "a/b");
  EXPECT_EQ(MSG_Master::ImapCreateName("", false, "top", false), "top");
  EXPECT_EQ(MSG_Master::ImapCreateName("a", false, "b", false), "ab");
}

class PasswordTest : public MasterTest {
 protected:
  void SetUp() override {
    // The base comes first because its ForgetProfile clears the POP host, which is then written
    // here.
    MasterTest::SetUp();
    PREF_WriteString("mail.pop_name", "me");
    PREF_WriteString("network.hosts.pop_server", "pop.example");
    char* obscured = SUI_ObscureString("secret");
    ASSERT_NE(obscured, nullptr);
    PREF_WriteString("mail.pop_password", obscured);
    free(obscured);
    ops.askPassword = AnswerPassword;
    context.ops = &ops;
    // Opened last, so that the master starts with the account and the stored password in place.
    Open();
  }
  ViewContextOps ops{};
  ViewContext context{};
};

TEST_F(PasswordTest, ThreeWrongAnswersRefuse) {
  // The right password comes fourth and is not reached: the check gives up after three answers.
  answers = {"a", "b", "c", "secret"};
  EXPECT_EQ(master->CheckLocalCachePassword(&context, nullptr), -1);
  EXPECT_EQ(asked, 3);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "You have not entered a password or have exceeded the number of password attempts allowed.");
  EXPECT_FALSE(master->LocalPasswordChecked());
}

TEST_F(PasswordTest, RightOnSecondTryAndCancel) {
  // The POP3 module starts without a password, so the one read back below must have been put there
  // by the check.
  NET_SetPop3PasswordObscured(nullptr);
  answers = {"wrong", "secret"};
  EXPECT_EQ(master->CheckLocalCachePassword(&context, nullptr), 0);
  EXPECT_EQ(alerts, (std::vector<std::string>{"Password entered doesn't match last password used with server."}));
  EXPECT_TRUE(master->LocalPasswordChecked());
  // The POP3 module now knows it, obscured as stored.
  char* known = NET_GetPop3Password();
  ASSERT_NE(known, nullptr);
  EXPECT_STREQ(known, "secret");
  // The password came back as a readable copy that the caller owns, so it is wiped as it is freed.
  NET_WipeAndFree(known);

  answers = {""};
  // Back to 0 so that the new list is read from its start. The success above does not carry over:
  // this check asks again, and can fail.
  asked = 0;
  alerts.clear();
  EXPECT_EQ(master->CheckLocalCachePassword(&context, nullptr), -1);
  EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(PasswordTest, NoUserOrNoSavedPassword) {
  PREF_WriteString("mail.pop_password", "");
  EXPECT_EQ(master->CheckLocalCachePassword(&context, nullptr), 0);
  // The check passed without putting any question to the user.
  EXPECT_EQ(asked, 0);
  PREF_WriteString("mail.pop_name", "");
  // Still no question is needed to fail here: the user name is looked at before the result of 0
  // seen above can be given.
  EXPECT_EQ(master->CheckLocalCachePassword(&context, nullptr), -312);
}

}  // namespace
