// Once a reply or forward of IMAP messages went out, \Answered or $Forwarded
// is stored on dovecot (unless the preference says not to), through the
// window that shows the folder; python's imaplib reads the flags back.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/store/msgregistry.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Saves three small messages in a fresh dovecot Inbox, shows that folder in a thread pane, then
// marks one message per case as replied to or forwarded through a short-lived second pane. The
// flag call only queues work: scripted_loader holds the loads until RunStartedLoads runs them, so
// the server's flags are read after that. The cases share one server, pane and context.
std::string Message(int n) {
  return "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: question " + std::to_string(n) +
         "\r\nMessage-ID: <q" + std::to_string(n) + "@example.org>\r\n\r\nbody\r\n";
}

TEST(ImapAnswered, DeliveredReplyOrForwardStoresItsFlagOnTheServer) {
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  // The application object outlives a single test, so the summary classes are registered only when
  // no earlier test in the process has done it.
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  // Saved in order into an empty mailbox, the messages get UIDs 1 to 3, which the cases below
  // count on.
  for (int n = 1; n <= 3; n++) ASSERT_TRUE(server.Save("INBOX", Message(n)));

  cvtest::TempDir home{"imapanswered"};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  panes_test::WriteImapAccountPrefs(home, host);
  panes_test::StartImapModule();

  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  auto* threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_NE(threads, nullptr);
  auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(master->ImapMailRoot());
  ASSERT_NE(container, nullptr);
  { EXPECT_GE(panes_test::DiscoverImapBoxes(host, &context, FO_PRESENT), 0) << server.Log(); }
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  // LoadFolderUrl only starts the load; the pane has its three lines once the load has been run
  // here.
  panes_test::RunStartedLoads(FO_PRESENT);
  ASSERT_EQ(threads->LineCount(), 3) << server.Log();

  struct Case {
    int uid;
    int32_t action;
    bool store;         // the preference
    // Null when no flag is expected, which skips the check for its presence.
    const char* flag;   // on the server afterwards
    const char* other;  // not on the server
  };
  // Each case has its own message, so a flag left by one can't satisfy another. Message 3 repeats
  // action 2 with the preference off: the call must return false and \Answered must stay absent.
  const Case cases[] = {
      {1, 2, true, "\\Answered", "$Forwarded"},
      {2, 0x1000, true, "$Forwarded", "\\Answered"},
      {3, 2, false, nullptr, "\\Answered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    PREF_WriteBool("mail.imap.store_answered_forwarded_flag", c.store);
    // The composition that was sent; it closes right after.
    auto* composition = new MSG_Pane(&context, master);
    const std::vector<uint32_t> keys{static_cast<uint32_t>(c.uid)};
    EXPECT_EQ(composition->StoreDeliveryFlagOnServer(inbox, keys, c.action), c.store);
    // Deleted before the queued load runs, so the load can't depend on the pane that asked for it.
    delete composition;
    // An empty queue passes this loop too; the flags read back below show whether a store really
    // ran.
    for (const scripted_loader::Load& load : scripted_loader::Pending())
      EXPECT_EQ(load.record->mailData, threads) << "runs on the window showing the folder";
    panes_test::RunStartedLoads(FO_PRESENT);
    const std::string flags = panes_test::ServerFlags(home, server.port(), c.uid);
    if (c.flag) {
      EXPECT_NE(flags.find(c.flag), std::string::npos) << flags;
    }
    EXPECT_EQ(flags.find(c.other), std::string::npos) << flags;
  }

  // Taken down in reverse order of creation: the pane was made on the master and the master on the
  // prefs. Connections are closed while the master still exists.
  MSG_DisposePane(threads);
  master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  scripted_loader::Reset();
  XP_SetFilePrefReader(nullptr);
  // Preferences are process-wide, and the last case leaves this one false.
  PREF_ClearUserPref("mail.imap.store_answered_forwarded_flag");
  PREF_WriteInt("mail.server_type", 0);
  PREF_ClearUserPref("network.hosts.imap_servers");
  IMAP_HostInfoDestroyAll();
}

}  // namespace
