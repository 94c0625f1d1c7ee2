// The IMAP side of the new-mail check and of return receipts, on dovecot:
// a timed check of the Inbox sees a message another client delivered (and
// with get-headers on brings it into the pane on the Inbox), and
// a message asking for a receipt gets $MDNSent on the server.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgbiff.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmdn.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/store/maildb.h"
#include "mail/store/msgregistry.h"
#include "mime/mimehdrs.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

std::string Message(int n) {
  return "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: note " + std::to_string(n) +
         "\r\nMessage-ID: <n" + std::to_string(n) +
         "@example.org>\r\nDisposition-Notification-To: amy@example.org"
         "\r\n\r\nbody\r\n";
}

// The checker's timer is fired by the test, not by time.
uint32_t KeepTimer(FE_TimerCallback, void*, uint32_t) { return 1; }
bool DropTimer(uint32_t) { return true; }

struct ImapBiff : ::testing::Test {
  cvtest::SlotSnapshot slots;  // the timers are this suite's
  cvtest::DovecotImap server;
  cvtest::TempDir home{"imapbiff"};
  std::string host;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoMail* inbox = nullptr;

  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    for (int n = 1; n <= 2; n++) ASSERT_TRUE(server.Save("INBOX", Message(n)));
    host = "127.0.0.1:" + std::to_string(server.port());
    panes_test::WriteImapAccountPrefs(home, host);
    PREF_WriteBool("network.online", true);
    panes_test::StartImapModule();
    panes_test::BiffStates().clear();
    FE_EventOps timers{};
    timers.timerAdd = KeepTimer;
    timers.timerRemove = DropTimer;
    FE_InstallEventOps(timers);

    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    context.ops = &ops;
    context.type = VC_Mail;
    threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
    ASSERT_NE(threads, nullptr);
    auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(master->ImapMailRoot());
    ASSERT_NE(container, nullptr);
    EXPECT_GE(panes_test::DiscoverImapBoxes(host, &context, FO_PRESENT), 0) << server.Log();
    inbox = container->FindOrCreateFolder("INBOX", false);
    ASSERT_NE(inbox, nullptr);
    ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
    panes_test::RunStartedLoads(FO_PRESENT);
    ASSERT_EQ(threads->LineCount(), 2) << server.Log();
  }

  void TearDown() override {
    MSG_BiffStop(nullptr);
    if (threads) MSG_DisposePane(threads);
    if (master) master->CloseCachedImapConnections(nullptr);
    panes_test::EndConnections();
    if (master) MSG_DisposeMaster(master);
    if (prefs) MSG_DisposePrefs(prefs);
    scripted_loader::Reset();
    XP_SetFilePrefReader(nullptr);
    slots.Restore();
    for (const char* name : {"mail.mdn.report.enabled", "mail.imap.new_mail_get_headers"}) PREF_ClearUserPref(name);
    PREF_WriteInt("mail.server_type", 0);
    PREF_ClearUserPref("network.hosts.imap_servers");
    IMAP_HostInfoDestroyAll();
  }
};

TEST_F(ImapBiff, ATimedCheckOfTheInboxSeesNewMail) {
  const std::string key = "mail.imap.server." + host + ".";
  PREF_WriteBool((key + "check_new_mail").c_str(), true);
  PREF_WriteInt((key + "check_time").c_str(), 10);
  PREF_WriteBool("mail.imap.new_mail_get_headers", false);  // only look
  MSG_BiffStart(&context, prefs);
  MSG_BiffMaster* biff = MSG_TheBiffMaster();
  ASSERT_NE(biff, nullptr);
  ASSERT_NE(biff->servers, nullptr) << "the server's Inbox has a record";
  EXPECT_STREQ(biff->servers->host, host.c_str());
  EXPECT_EQ(biff->servers->interval, 600);

  ASSERT_TRUE(server.Save("INBOX", Message(3)));
  panes_test::BiffStates().clear();
  biff->servers->Check();
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_NE(scripted_loader::Pending().front().address.find("biff"), std::string::npos);
  panes_test::RunStartedLoads(FO_PRESENT);
  ASSERT_FALSE(panes_test::BiffStates().empty()) << server.Log();
  EXPECT_EQ(panes_test::BiffStates().back(), 0);
}

// With get-headers on, the check of an Inbox a pane shows brings the new
// message's header into that pane instead of only looking.
TEST_F(ImapBiff, AGetHeadersCheckFillsThePaneOnTheInbox) {
  const std::string key = "mail.imap.server." + host + ".";
  PREF_WriteBool((key + "check_new_mail").c_str(), true);
  PREF_WriteInt((key + "check_time").c_str(), 10);
  PREF_WriteBool("mail.imap.new_mail_get_headers", true);
  MSG_BiffStart(&context, prefs);
  MSG_BiffMaster* biff = MSG_TheBiffMaster();
  ASSERT_NE(biff, nullptr);
  ASSERT_NE(biff->servers, nullptr);
  EXPECT_TRUE(biff->servers->getHeaders);

  ASSERT_TRUE(server.Save("INBOX", Message(3)));
  biff->servers->Check();
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_EQ(scripted_loader::Pending().front().address.find("biff"), std::string::npos);
  panes_test::RunStartedLoads(FO_PRESENT);
  EXPECT_EQ(threads->LineCount(), 3) << server.Log();
}

// No pane on the Inbox: a check whose kept connection saw new mail at the
// last one first fetches it into the folder pane, then looks again.
TEST_F(ImapBiff, AKeptConnectionThatSawNewMailFetchesItFirst) {
  const std::string key = "mail.imap.server." + host + ".";
  PREF_WriteBool((key + "check_new_mail").c_str(), true);
  PREF_WriteInt((key + "check_time").c_str(), 10);
  PREF_WriteBool("mail.imap.new_mail_get_headers", false);
  MSG_DisposePane(threads);
  threads = nullptr;
  MSG_Pane* folders = MSG_NewFolderPane(&context, master);
  ASSERT_NE(folders, nullptr);
  MSG_BiffStart(&context, prefs);
  MSG_BiffMaster* biff = MSG_TheBiffMaster();
  ASSERT_NE(biff, nullptr);
  ASSERT_NE(biff->servers, nullptr);

  // The connection kept from opening the Inbox ran no check: this one
  // only looks.
  ASSERT_TRUE(server.Save("INBOX", Message(3)));
  panes_test::BiffStates().clear();
  biff->servers->Check();
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_NE(scripted_loader::Pending().front().address.find("biff"), std::string::npos);
  panes_test::RunStartedLoads(FO_PRESENT);
  ASSERT_FALSE(panes_test::BiffStates().empty()) << server.Log();
  EXPECT_EQ(panes_test::BiffStates().back(), 0);

  // The connection kept from that check saw the new message.
  const size_t before = scripted_loader::Started().size();
  biff->servers->Check();
  std::vector<std::string> started(scripted_loader::Started().begin() + static_cast<long>(before),
                                   scripted_loader::Started().end());
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].find("biff"), std::string::npos) << started[0];
  EXPECT_NE(started[1].find("biff"), std::string::npos) << started[1];
  panes_test::RunStartedLoads(FO_PRESENT);
  ImapMailDB* db = inbox->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  EXPECT_EQ(keys.Count(), 3);
  db->Close(false);
  MSG_DisposePane(folders);
}

// A server whose password is not kept is checked only once the user signed
// in (the set-up's loads did): the next schedule takes its record as ready.
TEST_F(ImapBiff, ASignInMakesTheServersCheckReady) {
  const std::string key = "mail.imap.server." + host + ".";
  PREF_WriteBool((key + "check_new_mail").c_str(), true);
  PREF_WriteInt((key + "check_time").c_str(), 10);
  MSG_BiffStart(&context, prefs);
  MSG_BiffMaster* biff = MSG_TheBiffMaster();
  ASSERT_NE(biff, nullptr);
  ASSERT_NE(biff->servers, nullptr);
  biff->servers->ready = false;
  biff->Reschedule();
  EXPECT_TRUE(biff->servers->ready);
  EXPECT_EQ(biff->nextRecord, biff->servers);
}

TEST_F(ImapBiff, AReceiptMarksTheMessageOnTheServer) {
  PREF_WriteBool("mail.mdn.report.enabled", false);  // flagged, though nothing is sent
  MimeHeaderSet* h = MimeHeaderSet_New();
  const std::string text = Message(1);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at) + 1;
    MimeHeaderSet_AddLine(text.data() + at, static_cast<int32_t>(end - at), h);
    at = end;
  }
  delete new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDisplayed, threads, inbox, 1, h, false);
  MimeHeaderSet_Free(h);
  panes_test::RunStartedLoads(FO_PRESENT);
  EXPECT_NE(panes_test::ServerFlags(home, server.port(), 1).find("$MDNSent"), std::string::npos);
  EXPECT_EQ(panes_test::ServerFlags(home, server.port(), 2).find("$MDNSent"), std::string::npos);
}

}  // namespace
