// What the thread pane meets of the IMAP account when it opens a folder,
// against Debian's dovecot: the one-time switch of the server to folder
// subscriptions (the question's answers, the settings that skip it, the
// automatic upgrade's load with its progress window, subscribing the
// server's folders before the folder is selected), and the server password
// that guards the local copies while offline.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/slotsnapshot.h"

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

struct Asked {
  int answer = 2;
  std::vector<std::string> hosts;
  std::vector<std::string> progress;
  int windows = 0;
};
Asked& Seen() {
  static Asked a;
  return a;
}

int Prompt(ViewContext*, const char* host) {
  Seen().hosts.push_back(host ? host : "");
  return Seen().answer;
}

// One progress window, recorded; any non-null pointer stands for it.
FE_ProgressWindow* NewWindow(ViewContext*, int) {
  ++Seen().windows;
  return reinterpret_cast<FE_ProgressWindow*>(&Seen());
}
void Line(FE_ProgressWindow*, const char* text) { Seen().progress.push_back(text ? text : ""); }
void Nothing(FE_ProgressWindow*) {}

int32_t ProfileAge() {
  int32_t age = 0;
  PREF_ReadInt("mailnews.profile_age", &age);
  return age;
}

bool RunNetLoads() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (NET_ProcessingCount() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    NET_PollConnections(-1, 2);
    poll(nullptr, 0, 5);
  }
  return true;
}

class ImapUpgrade : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the progress window is this suite's
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    for (const char* box : {"INBOX.Archive", "INBOX.Work"})
      ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
    ASSERT_TRUE(server.Save("INBOX", "Subject: one\r\n\r\nbody\r\n"));
    host = "127.0.0.1:" + std::to_string(server.port());
    panes_test::WriteImapAccountPrefs(home, host);
    PREF_WriteString("network.hosts.pop_server", host.c_str());
    PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
    PREF_WriteBool("network.online", true);
    // The move of the single-server settings (bit 0x100) is done; the
    // subscription upgrade (4) and its tip (16) are not.
    PREF_WriteInt("mailnews.profile_age", 0x100);
    PREF_WriteBool("mail.imap.upgrade.leave_subscriptions_alone", false);
    PREF_WriteBool("mail.imap.upgrade.auto_subscribe_to_all", false);
    PREF_WriteBool("mail.password_protect_local_cache", true);
    panes_test::StartImapModule();
    NET_RegisterImapModule();
    panes_test::Alerts().clear();
    Seen() = Asked{};
    FE_MailOps mail = {};
    mail.promptSubscribeUpgrade = Prompt;
    FE_InstallMailOps(mail);
    FE_ProgressOps progress = {};
    progress.progressWindowNew = NewWindow;
    progress.progressWindowTitle = Line;
    progress.progressWindowLine1 = Line;
    progress.progressWindowShow = Nothing;
    progress.progressWindowHide = Nothing;
    progress.progressWindowFree = Nothing;
    progress.progressWindowOnCancel = [](FE_ProgressWindow*, void (*)(void*), void*) {};
    progress.progressWindowLine2 = [](FE_ProgressWindow*, const char*) {};
    progress.progressWindowRange = [](FE_ProgressWindow*, int32_t, int32_t) {};
    progress.progressWindowAttach = [](ViewContext*, FE_ProgressWindow*) {};
    progress.progressWindowText = [](FE_ProgressWindow*, const char*) {};
    progress.progressWindowValue = [](FE_ProgressWindow*, int32_t) {};
    FE_InstallProgressOps(progress);

    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    context.ops = &ops;
    context.type = VC_Mail;
    threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
    ASSERT_NE(threads, nullptr);
    container = static_cast<MSG_IMAPFolderInfoContainer*>(master->ImapMailRoot());
    ASSERT_NE(container, nullptr);
    ASSERT_GE(panes_test::DiscoverImapBoxes(host, &context, 65), 0) << server.Log() << panes_test::AlertText();
    inbox = container->FindOrCreateFolder("INBOX", false);
    ASSERT_NE(inbox, nullptr);
  }

  void TearDown() override {
    if (threads) MSG_DisposePane(threads);
    if (master) {
      master->CloseCachedImapConnections(nullptr);
      panes_test::EndConnections();
      MSG_DisposeMaster(master);
    }
    if (prefs) MSG_DisposePrefs(prefs);
    scripted_loader::Reset();
    XP_SetFilePrefReader(nullptr);
    slots.Restore();
    // The defaults back, not values of their own: a later test of the
    // process starts from the profile it would have alone.
    for (const char* name :
         {"network.hosts.pop_server", "mail.server_type", "network.hosts.imap_servers", "mailnews.profile_age",
          "mail.password_protect_local_cache", "network.online", "mail.imap.hide_unused_namespaces",
          "mail.imap.upgrade.leave_subscriptions_alone", "mail.imap.upgrade.auto_subscribe_to_all"})
      PREF_ClearUserPref(name);
    IMAP_HostInfoDestroyAll();
  }

  // The selections the pane started (run to their ends).
  int Selections() {
    int n = 0;
    for (const std::string& a : scripted_loader::Started()) n += a.find("?select>") != std::string::npos;
    panes_test::RunStartedLoads(static_cast<OutputFormat>(65));
    return n;
  }

  std::string Subscribed() {
    std::string text = server.Oracle(
        "typ, data = m.lsub()\n"
        "print(' '.join(sorted(d.decode().split(' ')[-1].strip('\"') for d in data if d)))\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  cvtest::DovecotImap server;
  cvtest::TempDir home{"imapupgrade"};
  std::string host;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoContainer* container = nullptr;
  MSG_IMAPFolderInfoMail* inbox = nullptr;
};

// What opening a folder does while the upgrade is not done: asks (or not),
// selects the folder (or puts it off), and which profile-age bits it sets.
TEST_F(ImapUpgrade, TheQuestionAndTheSettingsThatSkipIt) {
  struct Case {
    const char* name;
    bool leaveAlone;
    const char* popServer;  // null: the IMAP server
    int answer;
    int asked;
    int selections;
    int32_t bits;
  } cases[] = {
      {"leave alone", true, nullptr, 0, 0, 1, 4 | 16},
      {"no such mail server", false, "elsewhere.example", 0, 0, 1, 4 | 16},
      {"cancelled", false, nullptr, 2, 1, 0, 0},
      {"nothing could ask", false, nullptr, -1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PREF_WriteInt("mailnews.profile_age", 0x100);
    PREF_WriteBool("mail.imap.upgrade.leave_subscriptions_alone", c.leaveAlone);
    PREF_WriteString("network.hosts.pop_server", c.popServer ? c.popServer : host.c_str());
    Seen().hosts.clear();
    Seen().answer = c.answer;
    scripted_loader::Reset();
    ASSERT_EQ(threads->LoadFolderUrl(nullptr, nullptr), eSUCCESS);
    ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
    EXPECT_EQ(static_cast<int>(Seen().hosts.size()), c.asked);
    if (c.asked) {
      EXPECT_EQ(Seen().hosts.front(), host);
    }
    EXPECT_EQ(Selections(), c.selections);
    EXPECT_EQ(ProfileAge() & (4 | 16), c.bits);
    EXPECT_FALSE(master->ImapUpgradeRunning());
  }
  // Once done, the question never comes again.
  Seen().hosts.clear();
  PREF_WriteInt("mailnews.profile_age", 0x100 | 4 | 16);
  scripted_loader::Reset();
  ASSERT_EQ(threads->LoadFolderUrl(nullptr, nullptr), eSUCCESS);
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  EXPECT_TRUE(Seen().hosts.empty());
  EXPECT_EQ(Selections(), 1);
}

// Automatic: the upgrade load runs in a progress window of its own while
// the pane waits; dovecot then has every folder subscribed, the server is
// marked as using subscriptions, and the put-off selection runs.
TEST_F(ImapUpgrade, TheAutomaticUpgradeSubscribesEveryFolderThenSelects) {
  EXPECT_EQ(Subscribed(), "");
  Seen().answer = 0;
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  EXPECT_EQ(Seen().hosts.size(), 1u);
  EXPECT_TRUE(master->ImapUpgradeRunning());
  EXPECT_EQ(Seen().windows, 1);
  EXPECT_EQ(Seen().progress, (std::vector<std::string>{"IMAP Folder Upgrade", "Upgrading to IMAP Subscription..."}));
  EXPECT_TRUE(scripted_loader::Started().empty());
  ASSERT_TRUE(RunNetLoads()) << server.Log();
  EXPECT_FALSE(master->ImapUpgradeRunning());
  EXPECT_EQ(Subscribed(), "INBOX.Archive INBOX.Work") << server.Log() << panes_test::AlertText();
  EXPECT_EQ(ProfileAge() & (4 | 16), 4 | 16);
  MSG_IMAPHost* h = master->ImapHostTable()->FindHost(host.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->UsingSubscription());
  EXPECT_EQ(Selections(), 1);
  EXPECT_EQ(threads->LineCount(), 1);
}

std::vector<std::string>& Typed() {
  static std::vector<std::string> v;
  return v;
}
char* Answer(ViewContext*, const char*) {
  if (Typed().empty()) return nullptr;
  std::string next = Typed().front();
  Typed().erase(Typed().begin());
  return strdup(next.c_str());
}

// The password the server took is kept (obscured) in the Inbox's summary;
// offline, the account's folders open only once it is typed again: three
// wrong answers refuse the folder, the right one opens it and is not asked
// for again in the session.
TEST_F(ImapUpgrade, OfflineTheServerPasswordGuardsTheLocalCopies) {
  char* stored = inbox->StoredPassword();
  ASSERT_NE(stored, nullptr);
  char* plain = SUI_RevealString(stored);
  EXPECT_STREQ(plain ? plain : "", cvtest::DovecotImap::kPassword);
  EXPECT_STRNE(stored, cvtest::DovecotImap::kPassword);
  free(plain);
  free(stored);
  MSG_IMAPFolderInfoMail* archive = container->FindOrCreateFolder("INBOX/Archive", false);
  ASSERT_NE(archive, nullptr);
  char* fromInbox = archive->StoredPassword();
  char* own = inbox->StoredPassword();
  EXPECT_STREQ(fromInbox, own);
  free(fromInbox);
  free(own);

  EXPECT_FALSE(master->HasStoredImapPassword(inbox));  // online
  master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  PREF_WriteBool("network.online", false);
  ops.askPassword = Answer;
  EXPECT_TRUE(master->HasStoredImapPassword(inbox));
  Typed() = {"wrong", "worse", "worst"};
  panes_test::Alerts().clear();
  EXPECT_NE(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  EXPECT_TRUE(Typed().empty());
  EXPECT_FALSE(panes_test::Alerts().empty());
  EXPECT_EQ(threads->LineCount(), 0);
  threads->LoadFolderUrl(nullptr, nullptr);
  Typed() = {"wrong", cvtest::DovecotImap::kPassword};
  EXPECT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  EXPECT_TRUE(Typed().empty());
  EXPECT_FALSE(master->HasStoredImapPassword(archive));
  Typed() = {"never asked"};
  threads->LoadFolderUrl(nullptr, nullptr);
  EXPECT_EQ(threads->LoadFolderUrl(archive, nullptr), eSUCCESS);
  EXPECT_EQ(Typed().size(), 1u);
}

}  // namespace
