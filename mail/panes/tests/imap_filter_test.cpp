// New mail in an IMAP Inbox through the filters, against Debian's dovecot:
// the headers of unread messages pass the server's rules file as they are
// downloaded, and the actions reach the server once the download ends (a
// move, a delete into the Trash or marked \Deleted as the server's delete
// model says, a mark read); python's imaplib reads back what each mailbox
// holds.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/smtp.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

std::string Message(const std::string& subject) {
  return "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + subject +
         " body\r\n";
}

// alpha moves to the Archive, beta is deleted, gamma is marked read; delta
// is left alone, and epsilon, read already, passes no filter.
const char* const kRules =
    "version=\"6\"\n"
    "logging=\"no\"\n"
    "name=\"archive\"\n"
    "enabled=\"yes\"\n"
    "type=\"1\"\n"
    "action=\"Move to folder\"\n"
    "actionValue=\"//imap:INBOX/Archive\"\n"
    "condition=\" AND (subject,contains,alpha) OR (subject,contains,epsilon)\"\n"
    "name=\"junk\"\n"
    "enabled=\"yes\"\n"
    "type=\"1\"\n"
    "action=\"Delete\"\n"
    "condition=\" AND (subject,contains,beta)\"\n"
    "name=\"seen\"\n"
    "enabled=\"yes\"\n"
    "type=\"1\"\n"
    "action=\"Mark read\"\n"
    "condition=\" AND (subject,contains,gamma)\"\n";

class ImapFilters : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    for (const char* subject : {"alpha", "beta", "gamma", "delta", "epsilon"})
      ASSERT_TRUE(server.Save("INBOX", Message(subject)));
    ASSERT_TRUE(server.Doveadm({"flags", "add", "-u", "test", "\\Seen", "mailbox", "INBOX", "uid", "5"}))
        << server.error();
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Archive"})) << server.error();
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Trash"})) << server.error();
    host = "127.0.0.1:" + std::to_string(server.port());
    // A local folder for the filter moves out of the server.
    std::filesystem::create_directories(home / "Mail");
    ASSERT_TRUE(cvtest::WriteFile((home / "Mail") + "/Local", ""));
    panes_test::WriteImapAccountPrefs(home, host);
    PREF_WriteInt(("mail.imap.server." + host + ".delete_model").c_str(), GetParam());
    PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
    panes_test::StartImapModule();
    panes_test::Alerts().clear();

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
    archive = container->FindOrCreateFolder("INBOX/Archive", false);
    ASSERT_TRUE(inbox && archive);
    char* rules = XP_FileTypePath(inbox->Host()->HostName(), XPFile_MailRules);
    ASSERT_NE(rules, nullptr);
    const std::string path = rules;
    rulesPath = path;
    free(rules);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(cvtest::WriteFile(path, kRules)) << path;
  }

  void TearDown() override {
    if (threads) MSG_DisposePane(threads);
    if (master) {
      master->CloseCachedImapConnections(nullptr);
      panes_test::EndConnections();
      MSG_DisposeMaster(master);
    }
    if (prefs) MSG_DisposePrefs(prefs);
    panes_test::ForgetImapAccount();
  }

  // Every load the panes started, with the loads their ends start.
  std::vector<std::string> RunStartedLoads() {
    std::vector<std::string> ran;
    for (int guard = 0; !scripted_loader::Pending().empty() && guard < 50; ++guard) {
      scripted_loader::Load load = scripted_loader::Pending().front();
      int32_t status = panes_test::RunImapLoad(load.record, load.context, 65);
      EXPECT_GE(status, 0) << load.address;
      ran.push_back(load.address);
      scripted_loader::FinishNext(status);
    }
    return ran;
  }

  // "INBOX:a,b+ INBOX.Archive:c ..." as the server holds them, not flagged
  // \Deleted, '+' after a message flagged \Seen.
  std::string OnServer() {
    std::string text = server.Oracle(
        "out = []\n"
        "for box in ['INBOX', 'INBOX.Archive', 'INBOX.Trash']:\n"
        "    m.select(box, readonly=True)\n"
        "    typ, data = m.search(None, 'UNDELETED')\n"
        "    subjects = []\n"
        "    for n in data[0].split():\n"
        "        typ, d = m.fetch(n, '(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
        "        seen = b'\\\\Seen' in d[0][0]\n"
        "        subjects.append(email.message_from_bytes(d[0][1])['Subject'] + ('+' if seen else ''))\n"
        "    out.append(box + ':' + ','.join(sorted(subjects)))\n"
        "print(' '.join(out))\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The Inbox summary's subjects, sorted, '-' after one marked deleted.
  std::string InSummary() {
    ImapMailDB* db = inbox->OpenImapSummary(false);
    if (!db) return "<no summary>";
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    std::vector<std::string> subjects;
    for (uint32_t i = 0; i < keys.Count(); ++i) {
      MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(i));
      if (!h) continue;
      char subject[64] = "";
      h->SubjectText(subject, sizeof subject, false, db->Database());
      subjects.push_back(std::string(subject) + ((h->FlagBits() & msgflag::kImapDeleted) ? "-" : ""));
      h->release();
    }
    db->Close(false);
    std::sort(subjects.begin(), subjects.end());
    std::string text;
    for (const std::string& s : subjects) text += (text.empty() ? "" : ",") + s;
    return text;
  }

  cvtest::DovecotImap server;
  cvtest::TempDir home{"imapfilter"};
  std::string host;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoContainer* container = nullptr;
  MSG_IMAPFolderInfoMail* inbox = nullptr;
  MSG_IMAPFolderInfoMail* archive = nullptr;
  std::string rulesPath;
};

// Model 1 moves to the Trash: the moved and the deleted messages leave the
// Inbox's list. Model 0 marks \Deleted: both stay listed, marked deleted,
// until the Inbox is expunged; the delete needs no Trash.
TEST_P(ImapFilters, NewInboxMailPassesTheFiltersAndTheirActionsReachTheServer) {
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  const std::vector<std::string> ran = RunStartedLoads();
  EXPECT_TRUE(scripted_loader::Pending().empty());
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  std::string commands;
  for (const std::string& r : ran) commands += r + "\n";
  // One command per destination, after the download.
  EXPECT_NE(commands.find("onlinemove>UID>.INBOX>1>.INBOX/Archive"), std::string::npos) << commands;
  if (GetParam() == 1) {
    EXPECT_EQ(OnServer(), "INBOX:delta,epsilon+,gamma+ INBOX.Archive:alpha INBOX.Trash:beta") << commands;
    EXPECT_EQ(InSummary(), "delta,epsilon,gamma");
  } else {
    EXPECT_EQ(OnServer(), "INBOX:delta,epsilon+,gamma+ INBOX.Archive:alpha INBOX.Trash:") << commands;
    // The moved message is left marked deleted, as a move under this model.
    EXPECT_EQ(InSummary(), "alpha-,beta-,delta,epsilon,gamma");
  }
  EXPECT_TRUE(archive->FlagWord() & folderflag::kGotNew);
}

// A rule that moves into a local folder gone since is turned off with a
// notice, and its message stays in the Inbox, where the user sees it.
TEST_P(ImapFilters, ARuleWhoseLocalFolderIsGoneIsTurnedOffAndTheMessageStays) {
  const char* const rules =
      "version=\"6\"\n"
      "logging=\"no\"\n"
      "name=\"lost\"\n"
      "enabled=\"yes\"\n"
      "type=\"1\"\n"
      "action=\"Move to folder\"\n"
      "actionValue=\"Lost\"\n"
      "condition=\" AND (subject,contains,delta)\"\n";
  ASSERT_TRUE(cvtest::WriteFile(rulesPath, rules));
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  RunStartedLoads();
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,delta,epsilon+,gamma INBOX.Archive: INBOX.Trash:");
  EXPECT_NE(panes_test::AlertText().find("The filter \"lost\" has been turned off"), std::string::npos)
      << panes_test::AlertText();
  const std::string saved = cvtest::ReadFile(rulesPath);
  EXPECT_NE(saved.find("enabled=\"no\""), std::string::npos) << saved;
}

// A move into a local folder: the pane copies the message out of the
// server once the headers are in, then deletes it there; the message is
// never lost on the way (the Inbox lists it until the copy took it). Each
// hit, the server-side move's too, has its lines in the filter log.
TEST_P(ImapFilters, AMoveIntoALocalFolderCopiesTheMessageOutAndEveryMoveIsLogged) {
  const char* const rules =
      "version=\"6\"\n"
      "logging=\"yes\"\n"
      "name=\"keep\"\n"
      "enabled=\"yes\"\n"
      "type=\"1\"\n"
      "action=\"Move to folder\"\n"
      "actionValue=\"Local\"\n"
      "condition=\" AND (subject,contains,delta)\"\n"
      "name=\"archive\"\n"
      "enabled=\"yes\"\n"
      "type=\"1\"\n"
      "action=\"Move to folder\"\n"
      "actionValue=\"//imap:INBOX/Archive\"\n"
      "condition=\" AND (subject,contains,alpha)\"\n";
  ASSERT_TRUE(cvtest::WriteFile(rulesPath, rules));
  char* logFile = XP_FileTypePath("", XPFile_MailFilterLog);
  ASSERT_NE(logFile, nullptr);
  const std::string logPath = logFile;
  free(logFile);
  std::filesystem::remove(logPath);
  MSG_FolderInfoMail* local = master->LocalMailRoot()->FindFolderWithPath(((home / "Mail") + "/Local").c_str());
  ASSERT_NE(local, nullptr);

  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  const std::vector<std::string> ran = RunStartedLoads();
  EXPECT_TRUE(scripted_loader::Pending().empty());
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  std::string commands;
  for (const std::string& r : ran) commands += r + "\n";
  EXPECT_NE(commands.find("onlinemove>UID>.INBOX>1>.INBOX/Archive"), std::string::npos) << commands;

  const std::string copied = cvtest::ReadFile((home / "Mail") + "/Local");
  EXPECT_NE(copied.find("Subject: delta"), std::string::npos) << copied;
  EXPECT_NE(copied.find("delta body"), std::string::npos) << copied;
  EXPECT_EQ(copied.find("Subject: alpha"), std::string::npos) << copied;
  EXPECT_EQ(OnServer().substr(0, OnServer().find(' ')), "INBOX:beta,epsilon+,gamma") << commands;
  EXPECT_EQ(InSummary().find("delta,"), std::string::npos) << InSummary();
  EXPECT_TRUE(local->FlagWord() & folderflag::kGotNew);

  const std::string log = cvtest::ReadFile(logPath);
  EXPECT_NE(log.find("Applied filter \"keep\" to message from Amy <amy@example.org> - delta"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Applied filter \"archive\" to message from Amy <amy@example.org> - alpha"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Action = Move to folder " + (home / "Mail") + "/Local"), std::string::npos) << log;
}

// An unread message that asks for a receipt and that a delete filter moves
// to the server's Trash gets the "deleted" receipt, sent from the pane that
// shows the Inbox to aiosmtpd. Marked \\Deleted in place (delete model 0)
// it is not moved, and no receipt goes.
TEST_P(ImapFilters, ADeleteFilterSendsTheDeletedReceiptFromThePaneShowingTheInbox) {
  cvtest::TempDir smtp{"imapfilter_smtp"};
  const int port = cvtest::FreePort();
  cvtest::Process sink;
  if (cvtest::RunCommand({"/usr/bin/python3", "-c", "import aiosmtpd"}) != 0)
    GTEST_SKIP() << cvtest::MissingProgram("aiosmtpd", "python3-aiosmtpd");
  ASSERT_TRUE(sink.Start({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                          "aiosmtpd.handlers.Mailbox", smtp / "Maildir"},
                         smtp / "log") &&
              cvtest::WaitForPort(port))
      << cvtest::ReadFile(smtp / "log");
  NET_RegisterSmtpModule();
  const std::string smtpHost = "127.0.0.1:" + std::to_string(port);
  PREF_WriteString("network.hosts.smtp_server", smtpHost.c_str());
  NET_SetSmtpServer(smtpHost.c_str());
  PREF_WriteBool("mail.mdn.report.enabled", true);
  for (const char* name : {"mail.mdn.report.outside_domain", "mail.mdn.report.not_in_to_cc", "mail.mdn.report.other"})
    PREF_WriteInt(name, 1);
  ASSERT_TRUE(
      server.Save("INBOX",
                  "Return-Path: <bob@example.com>\r\nFrom: Bob <bob@example.com>\r\n"
                  "To: test@example.org\r\nSubject: beta asks\r\nDisposition-Notification-To: bob@example.com\r\n"
                  "Date: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <asks@example.com>\r\n\r\nbody\r\n"));
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  RunStartedLoads();
  for (int i = 0; i < 20000 && threads->ReceiptRunning(); ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  PREF_WriteBool("mail.mdn.report.enabled", false);
  PREF_WriteString("network.hosts.smtp_server", "");
  EXPECT_FALSE(threads->ReceiptRunning());
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  std::vector<std::string> receipts;
  if (DIR* d = opendir((smtp / "Maildir/new").c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') receipts.push_back(cvtest::ReadFile(smtp / ("Maildir/new/" + std::string(e->d_name))));
    closedir(d);
  }
  if (GetParam() != 1) {
    EXPECT_TRUE(receipts.empty());
    return;
  }
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_NE(receipts[0].find("X-RcptTo: bob@example.com"), std::string::npos) << receipts[0];
  EXPECT_NE(receipts[0].find("Disposition: automatic-action/MDN-sent-automatically; deleted"), std::string::npos)
      << receipts[0];
  EXPECT_NE(receipts[0].find("Original-Message-ID: <asks@example.com>"), std::string::npos) << receipts[0];
}

// The server renames an IMAP folder: the rule that moves mail into it
// follows once the server has done so (not when the rename is queued), and
// a no to the question leaves the folder and the rule as they were.
std::vector<std::string> gQuestions;
bool gYes = false;

TEST_P(ImapFilters, TheRuleFollowsTheFolderTheServerRenames) {
  gQuestions.clear();
  ops.askConfirm = [](ViewContext*, const char* text) -> int {
    gQuestions.push_back(text ? text : "");
    return gYes;
  };
  auto* folders = static_cast<MSG_FolderPane*>(MSG_NewFolderPane(&context, master));
  ASSERT_NE(folders, nullptr);
  const std::string original = cvtest::ReadFile(rulesPath);

  gYes = false;
  EXPECT_EQ(folders->RenameFolder(archive, "Old"), eUNKNOWN);
  EXPECT_EQ(gQuestions, std::vector<std::string>{"Change rule to reflect new folder location?"});
  EXPECT_TRUE(RunStartedLoads().empty());
  EXPECT_EQ(cvtest::ReadFile(rulesPath), original);

  gYes = true;
  ASSERT_EQ(folders->RenameFolder(archive, "Old"), eSUCCESS);
  // Queued, not yet done on the server: the rule still names the folder.
  EXPECT_EQ(cvtest::ReadFile(rulesPath), original);
  RunStartedLoads();
  ASSERT_NE(container->FindOrCreateFolder("INBOX/Old", false), nullptr) << server.Log();
  const std::string rules = cvtest::ReadFile(rulesPath);
  EXPECT_NE(rules.find("actionValue=\"//imap:INBOX/Old\""), std::string::npos) << rules;
  EXPECT_EQ(rules.find("INBOX/Archive"), std::string::npos) << rules;
  EXPECT_NE(server.Oracle("print(m.select('INBOX.Old')[0])\n").find("OK"), std::string::npos);

  // A rename the server refuses leaves the rule alone, and the next
  // rename may ask again.
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Taken"})) << server.error();
  MSG_IMAPFolderInfoMail* old = container->FindOrCreateFolder("INBOX/Old", false);
  ASSERT_EQ(folders->RenameFolder(old, "Taken"), eSUCCESS);
  int32_t refused = 0;
  for (int guard = 0; !scripted_loader::Pending().empty() && guard < 10; ++guard) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    refused = panes_test::RunImapLoad(load.record, load.context, 65);
    scripted_loader::FinishNext(refused);
  }
  EXPECT_LT(refused, 0);
  EXPECT_EQ(cvtest::ReadFile(rulesPath), rules);
  gQuestions.clear();
  EXPECT_EQ(folders->RenameFolder(old, "Newer"), eSUCCESS);
  EXPECT_EQ(gQuestions.size(), 1u);
  RunStartedLoads();
  EXPECT_NE(cvtest::ReadFile(rulesPath).find("actionValue=\"//imap:INBOX/Newer\""), std::string::npos);
  MSG_DisposePane(folders);
}

INSTANTIATE_TEST_SUITE_P(DeleteModels, ImapFilters, ::testing::Values(1, 0));

}  // namespace
