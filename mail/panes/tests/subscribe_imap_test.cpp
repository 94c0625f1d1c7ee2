// The subscribe pane over an IMAP host on dovecot: folders as the module
// lists them become lines (a parent counting its subfolders), the server's
// subscriptions show as marks, and commit subscribes and unsubscribes on
// the server only where the marks differ from what it said.
#include <gtest/gtest.h>
#include "mail/panes/tests/imap_loads.h"

#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgsubpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"
#include "runtime/rtinit.h"
#include "runtime/xp_file.h"

namespace {

// Runs the loads the pane queued, one after the other as its URL queue
// starts them; their addresses and statuses.
std::vector<std::string> RunQueued(ViewContext* context) {
  std::vector<std::string> done;
  while (!scripted_loader::Pending().empty()) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = panes_test::RunImapLoad(load.record, context, 65);
    done.push_back(load.address + " " + std::to_string(status) + " " +
                   (load.record->errorText ? load.record->errorText : "") + panes_test::AlertText());
    scripted_loader::FinishNext(status);
  }
  return done;
}

std::vector<std::string> Names(MSG_Pane* pane) {
  std::vector<std::string> out;
  int32_t n = MSG_LineCount(pane);
  std::vector<MSG_SubscribeLineRecord> records(static_cast<size_t>(n));
  if (n) {
    EXPECT_TRUE(MSG_SubscribeLineInfo(pane, 0, n, records.data()));
  }
  for (auto& r : records) out.push_back(std::string(r.depth, ' ') + ((r.flags & 0x40) ? "*" : "") + r.name);
  return out;
}

TEST(SubscribeImap, TheServersSubscriptionsShowAndCommitChangesOnlyWhatDiffers) {
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  for (const char* box : {"INBOX.Work", "INBOX.Work.A", "INBOX.Play"})
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
  ASSERT_TRUE(server.Doveadm({"mailbox", "subscribe", "-u", "test", "INBOX.Work.A"})) << server.error();

  cvtest::TempDir home{"subscribeimap"};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  panes_test::WriteImapAccountPrefs(home, host);
  PREF_WriteBool("news.enabled", false);
  PREF_WriteBool(("mail.imap.server." + host + ".using_subscription").c_str(), true);
  // Another test may have shown the server's other namespaces.
  PREF_WriteBool("mail.imap.hide_unused_namespaces", true);
  panes_test::StartImapModule();
  panes_test::Alerts().clear();

  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  master->FolderTreeRoot();
  MSG_IMAPHost* imap = master->ImapHostTable()->FindHost(host.c_str());
  ASSERT_NE(imap, nullptr);
  MSG_Host* hosts[4] = {};
  ASSERT_EQ(MSG_ListSubscribableHosts(master, hosts, 4), 1);
  EXPECT_EQ(hosts[0], imap);
  auto* pane = MSG_AsSubscribePane(MSG_NewSubscribePane(&context, master, imap));
  ASSERT_NE(pane, nullptr);
  EXPECT_FALSE(MSG_HostIsNews(MSG_SubscribePaneHost(pane)));

  // The listing as the IMAP module reports it.
  pane->AddImapFolder("INBOX", '.', false, 0, true, true);
  pane->AddImapFolder("INBOX/Work", '.', false, 0, false, false);
  pane->AddImapFolder("INBOX/Work/A", '.', false, 0, true, false);
  pane->AddImapFolder("INBOX/Play", '.', false, 0, false, false);
  pane->ImapListingDone();
  EXPECT_EQ(Names(pane), (std::vector<std::string>{"*INBOX (2 subfolders)"}));
  int32_t delta = 0;
  MSG_ToggleLineOpen(pane, 0, &delta);
  EXPECT_EQ(delta, 2);
  RunQueued(&context);  // the children listing the opened level asks for
  EXPECT_EQ(Names(pane), (std::vector<std::string>{"*INBOX (2 subfolders)", " Play", " Work (1 subfolder)"}));
  MSG_ToggleLineOpen(pane, 2, &delta);
  RunQueued(&context);
  ASSERT_EQ(Names(pane), (std::vector<std::string>{"*INBOX (2 subfolders)", " Play", " Work (1 subfolder)", "  *A"}));

  int32_t play = 1, a = 3, work = 2;
  // A folder with subfolders is still a folder to subscribe to.
  bool enabled = false;
  MSG_QueryCommandState(pane, subcmd::kSubscribe, &work, 1, &enabled, nullptr, nullptr, nullptr);
  EXPECT_TRUE(enabled);
  ASSERT_EQ(MSG_RunPaneCommand(pane, subcmd::kSubscribe, &play, 1), 0);
  ASSERT_EQ(MSG_RunPaneCommand(pane, subcmd::kUnsubscribe, &a, 1), 0);
  // Marked and marked back: nothing to tell the server.
  MSG_RunPaneCommand(pane, subcmd::kToggle, &work, 1);
  MSG_RunPaneCommand(pane, subcmd::kToggle, &work, 1);
  EXPECT_EQ(Names(pane), (std::vector<std::string>{"*INBOX (2 subfolders)", " *Play", " Work (1 subfolder)", "  A"}));
  ASSERT_EQ(MSG_SubscribeCommit(pane), 0);
  std::vector<std::string> ran = RunQueued(&context);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_NE(ran[0].find("?subscribe>"), std::string::npos) << ran[0];
  EXPECT_NE(ran[0].find(" 0 "), std::string::npos) << ran[0];
  EXPECT_NE(ran[0].find("Play"), std::string::npos) << ran[0];
  EXPECT_NE(ran[1].find("?unsubscribe>"), std::string::npos) << ran[1];
  EXPECT_NE(ran[1].find("Work/A"), std::string::npos) << ran[1];
  std::string lsub = server.Oracle("typ, data = m.lsub()\nfor d in data:\n    print(d.decode())\n");
  EXPECT_NE(lsub.find("INBOX.Play"), std::string::npos) << lsub;
  EXPECT_EQ(lsub.find("INBOX.Work.A"), std::string::npos) << lsub;
  EXPECT_EQ(lsub.find("\"INBOX.Work\""), std::string::npos) << lsub;

  MSG_DisposePane(pane);
  panes_test::EndConnections();
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  PREF_ClearUserPref("network.hosts.imap_servers");
  PREF_WriteInt("mail.server_type", 0);
}

// The window's own listing: what dovecot answers to the full listing and
// to a level's children becomes the pane's lines, marks from its
// subscriptions, and none of the unsubscribed folders enters the folder tree
// of a host that shows only subscribed folders.
TEST(SubscribeImap, TheServersListingBecomesTheLinesAndLeavesTheFolderTreeAlone) {
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  for (const char* box : {"INBOX.Work", "INBOX.Work.A", "INBOX.Work.A.Deep", "INBOX.Play"})
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
  ASSERT_TRUE(server.Doveadm({"mailbox", "subscribe", "-u", "test", "INBOX.Work.A"})) << server.error();

  cvtest::TempDir home{"subscribelisting"};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  panes_test::WriteImapAccountPrefs(home, host);
  PREF_WriteBool("news.enabled", false);
  PREF_WriteBool(("mail.imap.server." + host + ".using_subscription").c_str(), true);
  // Another test may have shown the server's other namespaces.
  PREF_WriteBool("mail.imap.hide_unused_namespaces", true);
  panes_test::StartImapModule();
  panes_test::Alerts().clear();

  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  master->FolderTreeRoot();
  MSG_IMAPHost* imap = master->ImapHostTable()->FindHost(host.c_str());
  ASSERT_NE(imap, nullptr);
  const int treeBefore = imap->RootFolder()->ChildCount();
  auto* pane = MSG_AsSubscribePane(MSG_NewSubscribePane(&context, master, imap));
  ASSERT_NE(pane, nullptr);
  int changed = 0;
  MSG_SubscribeCallbacks callbacks{};
  callbacks.listChanged = [](void* data) { ++*static_cast<int*>(data); };
  MSG_SubscribeSetCallbacks(pane, &callbacks, &changed);

  ASSERT_EQ(MSG_RunPaneCommand(pane, subcmd::kFetchList, nullptr, 0), 0);
  std::vector<std::string> ran = RunQueued(&context);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NE(ran[0].find(" 0 "), std::string::npos) << ran[0];
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Names(pane), (std::vector<std::string>{"INBOX (2 subfolders)"}));
  int32_t delta = 0;
  MSG_ToggleLineOpen(pane, 0, &delta);
  RunQueued(&context);
  EXPECT_EQ(Names(pane), (std::vector<std::string>{"INBOX (2 subfolders)", " Play", " Work (1 subfolder)"}));
  MSG_ToggleLineOpen(pane, 2, &delta);
  RunQueued(&context);
  EXPECT_EQ(Names(pane),
            (std::vector<std::string>{"INBOX (2 subfolders)", " Play", " Work (1 subfolder)", "  *A (1 subfolder)"}));
  // The third level lies below what the full listing asks: opening A lists
  // its children from the server.
  MSG_ToggleLineOpen(pane, 3, &delta);
  RunQueued(&context);
  EXPECT_EQ(Names(pane), (std::vector<std::string>{"INBOX (2 subfolders)", " Play", " Work (1 subfolder)",
                                                   "  *A (1 subfolder)", "   Deep"}));
  EXPECT_EQ(imap->RootFolder()->ChildCount(), treeBefore);

  MSG_DisposePane(pane);
  panes_test::EndConnections();
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  PREF_ClearUserPref("network.hosts.imap_servers");
  PREF_WriteInt("mail.server_type", 0);
}

}  // namespace
