// The on-demand view of a large IMAP folder against Debian's dovecot: a
// summary that stores view type 7 opens as a cacheless view, the selection
// gives it one unknown row per message on the server without fetching a
// header, and asking for rows fetches exactly their sequence numbers, whose
// headers take those rows.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"

namespace {

// Both the mailbox fill and the size checks use this count. It must be at least 121, because the
// test reads the key of row 120.
constexpr int kMessages = 5000;

// The subject holds i + 1, so Message(100) is "message 101", the subject the test expects in row
// 100.
std::string Message(int i) {
  return "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: message " + std::to_string(i + 1) +
         "\r\nDate: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <m" + std::to_string(i + 1) +
         "@example.org>\r\n\r\nbody\r\n";
}

TEST(ImapOnDemand, FiveThousandRowsBeforeAnyHeaderAndRowsFetchTheirSequenceNumbers) {
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  // The application object outlives a single test, so the summary classes are registered only when
  // none exists yet in this process.
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  ASSERT_TRUE(server.FillInbox(kMessages, Message, [](int) { return std::string(); })) << server.error();
  cvtest::TempDir home{"imapondemand"};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  panes_test::WriteImapAccountPrefs(home, host);
  PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
  panes_test::StartImapModule();
  panes_test::Alerts().clear();
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  // The pane is given a pointer to this context, which points at ops, so both locals must outlive
  // the pane disposed of at the end.
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  auto* threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_NE(threads, nullptr);
  auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(master->ImapMailRoot());
  ASSERT_NE(container, nullptr);
  ASSERT_GE(panes_test::DiscoverImapBoxes(host, &context, 65), 0) << server.Log() << panes_test::AlertText();
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);
  // The folder's summary asks for the on-demand view.
  ImapMailDB* db = inbox->OpenImapSummary(true);
  ASSERT_NE(db, nullptr);
  // The type is stored and the summary closed before LoadFolderUrl, since the pane's view is
  // chosen from what the summary holds when the folder loads.
  db->GetFolderInfoRecord()->SetViewType(7);
  db->Close(true);

  // Runs the pending loads oldest first and answers their addresses in order. Finishing a load may
  // start another, so the queue is read afresh on each pass; the guard ends a chain that never
  // stops after 50 loads.
  auto run = [&] {
    std::vector<std::string> ran;
    for (int guard = 0; !scripted_loader::Pending().empty() && guard < 50; ++guard) {
      scripted_loader::Load load = scripted_loader::Pending().front();
      const int32_t status = panes_test::RunImapLoad(load.record, load.context, 65);
      // An ASSERT would not compile here, because it returns no value and this lambda returns a
      // vector.
      EXPECT_GE(status, 0) << load.address;
      ran.push_back(load.address);
      scripted_loader::FinishNext(status);
    }
    return ran;
  };
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  std::vector<std::string> ran = run();
  ASSERT_NE(threads->View(), nullptr);
  EXPECT_STREQ(threads->View()->ClassName(), "CachelessView");
  EXPECT_EQ(threads->View()->Size(), kMessages);
  for (const std::string& address : ran) EXPECT_EQ(address.find("header>"), std::string::npos) << address;
  db = inbox->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->GetFolderInfoRecord()->MessageCount(), 0);  // no header yet
  db->Close(false);

  std::vector<MSG_MessageRow> rows(20);
  // The answer is ignored because the headers are not here yet; this call is what starts their
  // fetch.
  threads->GetRows(100, 20, rows.data());
  ran = run();
  std::string fetches;
  for (const std::string& address : ran)
    if (address.find("header>") != std::string::npos) fetches += address + "\n";
  EXPECT_NE(fetches.find("header>SEQUENCE>"), std::string::npos) << fetches;
  // Rows count from 0 and sequence numbers from 1, so the 20 rows from 100, rows 100 to 119, are
  // messages 101 to 120.
  EXPECT_NE(fetches.find(">101:120"), std::string::npos) << fetches;
  // Each header load added one newline, so a first newline in last place means a single load. With
  // no load both sides would be npos and agree, but the checks above fail on an empty string.
  EXPECT_EQ(fetches.find('\n'), fetches.size() - 1) << fetches;  // one fetch
  ASSERT_TRUE(threads->GetRows(100, 20, rows.data()));
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(std::string(rows[size_t(i)].subject), "message " + std::to_string(101 + i)) << i;
  // Rows 99 and 120 border the requested range; they stay unknown because the fetch fills no
  // neighbours.
  EXPECT_EQ(threads->View()->KeyAt(99), CachelessView::kUnknownRow);
  EXPECT_EQ(threads->View()->KeyAt(120), CachelessView::kUnknownRow);
  // The headers took over existing unknown rows; had they been added as new ones, the size would
  // be 5020.
  EXPECT_EQ(threads->View()->Size(), kMessages);

  // The pane goes before the master it was made with, and the master before its prefs.
  MSG_DisposePane(threads);
  master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  panes_test::ForgetImapAccount();
}

}  // namespace
