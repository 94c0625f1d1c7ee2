// IMAP folders against Debian's dovecot: the mail root builds the server's
// node, a discovery lists INBOX and a subfolder under it, the thread pane
// over INBOX lists what python's imaplib says is there, and the message
// pane's load brings the message's text. The loads the panes start are run
// as the network library runs them.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr OutputFormat kShownFormat = 102;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string& Shown() {
  static std::string text;
  return text;
}

NetStream* ShowingConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "shown",
      [](void*, const char* bytes, int32_t length) {
        Shown().append(bytes, static_cast<size_t>(length));
        return 0;
      },
      [](void*) {}, [](void*, int) {}, [](void*) -> unsigned { return 1u << 20; }, nullptr, context);
}

using panes_test::EndConnections;
using panes_test::RunImapLoad;

void RunStartedLoads() { panes_test::RunStartedLoads(kShownFormat); }

// The body of an imaplib script (see DovecotImap::Oracle) that reads the
// server's INBOX (read-only).
std::string InboxScript(const std::string& body) { return "m.select('INBOX', readonly=True)\n" + body; }

std::string Message(const std::string& from, const std::string& subject, const std::string& body) {
  return "From: " + from + "\r\nTo: test@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + body;
}

TEST(ImapFolders, DovecotFoldersAreDiscoveredListedAndShown) {
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  ASSERT_TRUE(server.Save("INBOX", Message("Amy <amy@example.org>", "alpha", "first body\r\n")));
  ASSERT_TRUE(server.Save("INBOX", Message("Bob <bob@example.org>", "beta", "second body\r\nline two\r\n")));
  ASSERT_TRUE(server.Save("INBOX", Message("Cy <cy@example.org>", "gamma", "third body\r\n")));
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.sub"})) << server.error();
  ASSERT_TRUE(server.Save("INBOX.sub", Message("Di <di@example.org>", "delta", "filed body\r\n")));
  ASSERT_TRUE(server.Doveadm({"flags", "add", "-u", "test", "\\Seen", "mailbox", "INBOX", "uid", "2"}));

  cvtest::TempDir home{"imapfolders"};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string key = "mail.imap.server." + host + ".";
  panes_test::WriteImapAccountPrefs(home, host);
  PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
  panes_test::StartImapModule();
  NET_AddContentConverter("message/rfc822", kShownFormat, nullptr, ShowingConverter);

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
  EXPECT_EQ(container->FolderKind(), 5);
  EXPECT_STREQ(container->FolderName(), host.c_str());

  MSG_IMAPHost* imapHost = master->ImapHostTable()->FindHost(host.c_str());
  ASSERT_NE(imapHost, nullptr);
  EXPECT_STREQ(imapHost->UserName(), "test");
  ASSERT_NE(imapHost->Password(), nullptr);
  {
    char* plain = MSG_ImapMailLibrary()->hostSavedPassword(master, host.c_str());
    EXPECT_STREQ(plain, cvtest::DovecotImap::kPassword);
    free(plain);
    char* user = MSG_ImapMailLibrary()->hostUserName(MSG_ImapMailLibrary()->mailRoot(&context), host.c_str());
    EXPECT_STREQ(user, cvtest::DovecotImap::kUser);
    free(user);
  }
  EXPECT_EQ(MSG_LocatePane(&context, 0), threads);
  auto discover = [&] {
    char* url = MSG_ImapDiscoverAllBoxesUrl(host.c_str());
    URLRecord* record = NET_AllocURLRecord(url, 0);
    free(url);
    record->internalLoad = 1;
    EXPECT_GE(RunImapLoad(record, &context, kShownFormat), 0)
        << server.Log() << (record->errorText ? record->errorText : "") << panes_test::AlertText();
    NET_ReleaseURLRecord(record);
  };
  discover();
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);
  EXPECT_TRUE(inbox->FlagWord() & folderflag::kInbox);
  EXPECT_STREQ(inbox->FolderName(), "Inbox");
  MSG_IMAPFolderInfoMail* sub = container->FindOrCreateFolder("INBOX/sub", false);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Parent(), inbox);
  EXPECT_STREQ(sub->FolderName(), "sub");
  EXPECT_EQ(sub->DelimiterChar(), '.');
  EXPECT_FALSE(sub->IsNotShown());
  EXPECT_EQ(master->FolderForUrl(("IMAP://" + host + "/INBOX%2Fsub").c_str(), false), sub);
  EXPECT_EQ(master->FolderForUrl(("IMAP://" + host + "/nowhere").c_str(), false), nullptr);

  // What the server holds, by python's imaplib.
  const std::string oracleScript = InboxScript(
      "typ, data = m.uid('search', None, 'ALL')\n"
      "for uid in data[0].split():\n"
      "    typ, d = m.uid('fetch', uid, '(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
      "    subject = email.message_from_bytes(d[0][1])['Subject']\n"
      "    seen = b'\\\\Seen' in d[0][0]\n"
      "    print(uid.decode(), subject, int(seen))\n");
  std::string oracle = server.Oracle(oracleScript);
  ASSERT_NE(oracle.find(" alpha "), std::string::npos) << oracle;

  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  ASSERT_FALSE(scripted_loader::Pending().empty());
  EXPECT_EQ(scripted_loader::Pending().front().address.rfind("IMAP://" + host + "?select>", 0), 0u);
  // The folder counts as loaded only once the selection's load has ended,
  // not when its headers are in: the window then shows a message in the
  // same context, and that load stops the context's loads still running.
  {
    // Notices of earlier tests may name a pane and folder that lay where
    // these lie now.
    panes_test::Notices().clear();
    auto loaded = [&] {
      const auto& notices = panes_test::Notices();
      return std::count_if(notices.begin(), notices.end(), [&](const panes_test::PaneNotice& n) {
        return n.pane == threads && n.code == 4 && n.value == reinterpret_cast<uintptr_t>(inbox);
      });
    };
    scripted_loader::Load selection = scripted_loader::Pending().front();
    int32_t status = RunImapLoad(selection.record, selection.context, kShownFormat);
    EXPECT_GE(status, 0);
    EXPECT_EQ(inbox->MessageTotal(), 3);
    EXPECT_EQ(loaded(), 0);
    scripted_loader::FinishNext(status);
    EXPECT_EQ(loaded(), 1);
  }
  RunStartedLoads();
  std::string listed;
  std::vector<MSG_MessageRow> rows(static_cast<size_t>(threads->LineCount()));
  ASSERT_TRUE(!rows.empty() && MSG_GetThreadRows(threads, 0, threads->LineCount(), rows.data())) << server.Log();
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.key < b.key; });
  for (const MSG_MessageRow& r : rows)
    listed += std::to_string(r.key) + " " + r.subject + " " + std::to_string((r.flags & 0x1) ? 1 : 0) + "\n";
  EXPECT_EQ(listed, oracle);
  EXPECT_EQ(inbox->MessageTotal(), 3);

  // Read and flagged marks reach the server.
  int32_t alpha = threads->FindLineOfKey(1, true), gamma = threads->FindLineOfKey(3, true);
  ASSERT_GE(alpha, 0);
  ASSERT_GE(gamma, 0);
  ASSERT_EQ(threads->RunCommand(MSG_CMD_MarkMessagesRead, &alpha, 1), eSUCCESS);
  ASSERT_EQ(threads->RunCommand(MSG_CMD_MarkMessages, &gamma, 1), eSUCCESS);
  RunStartedLoads();
  std::string flags =
      server.Oracle(InboxScript("typ, data = m.uid('fetch', '1:3', '(FLAGS)')\n"
                                "for d in data: print(b'\\\\Seen' in d, b'\\\\Flagged' in d)\n"));
  EXPECT_EQ(flags, "True False\nTrue False\nFalse True\n");

  // Deleting a message flags it \Deleted on the server (the host's delete
  // model 0) and the summary shows it deleted.
  ASSERT_EQ(threads->RunCommand(MSG_CMD_DeleteMessage, &gamma, 1), eSUCCESS);
  RunStartedLoads();
  std::string deleted =
      server.Oracle(InboxScript("typ, data = m.uid('search', None, 'DELETED')\n"
                                "print(data[0].decode())\n"));
  EXPECT_EQ(deleted, "3\n");
  MSG_MessageRow gone{};
  ASSERT_TRUE(MSG_GetThreadRows(threads, threads->FindLineOfKey(3, true), 1, &gone));
  EXPECT_TRUE(gone.flags & msgflag::kImapDeleted) << gone.flags;

  // Undo puts the server back, newest change first, and each step ends
  // only when the server has answered; redo replays the oldest first.
  auto serverFlags = [&] {
    return server.Oracle(InboxScript(
        "typ, data = m.uid('fetch', '1:3', '(FLAGS)')\n"
        "for d in data: print(int(b'\\\\Seen' in d), int(b'\\\\Flagged' in d), int(b'\\\\Deleted' in d))\n"));
  };
  auto summaryFlags = [&](MessageKey key) {
    MSG_MessageRow r{};
    EXPECT_TRUE(MSG_GetThreadRows(threads, threads->FindLineOfKey(key, true), 1, &r)) << key;
    return r.flags & (msgflag::kRead | msgflag::kMarked | msgflag::kImapDeleted);
  };
  UndoManager* undo = threads->UndoHistory();
  ASSERT_NE(undo, nullptr);
  ASSERT_EQ(undo->UndoCount(), 3);
  struct Step {
    bool redo;
    const char* server;  // uid 1..3: seen flagged deleted
    uint32_t alpha, gamma;
  };
  const Step steps[] = {
      {false, "1 0 0\n1 0 0\n0 1 0\n", msgflag::kRead, msgflag::kMarked},
      {false, "1 0 0\n1 0 0\n0 0 0\n", msgflag::kRead, 0},
      {false, "0 0 0\n1 0 0\n0 0 0\n", 0, 0},
      {true, "1 0 0\n1 0 0\n0 0 0\n", msgflag::kRead, 0},
      {true, "1 0 0\n1 0 0\n0 1 0\n", msgflag::kRead, msgflag::kMarked},
      {true, "1 0 0\n1 0 0\n0 1 1\n", msgflag::kRead, msgflag::kMarked | msgflag::kImapDeleted},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.server);
    ASSERT_EQ(step.redo ? undo->Redo() : undo->Undo(), kUndoInProgress);
    ASSERT_FALSE(scripted_loader::Pending().empty());
    RunStartedLoads();
    EXPECT_EQ(undo->State(), 0);
    EXPECT_EQ(serverFlags(), step.server);
    EXPECT_EQ(summaryFlags(1), step.alpha);
    EXPECT_EQ(summaryFlags(3), step.gamma);
  }
  EXPECT_EQ(undo->UndoCount(), 3);
  EXPECT_EQ(undo->RedoCount(), 0);
  // Undoing the delete once more leaves it undone for what follows.
  ASSERT_EQ(undo->Undo(), kUndoInProgress);
  RunStartedLoads();
  EXPECT_EQ(serverFlags(), "1 0 0\n1 0 0\n0 1 0\n");

  // Getting new mail, asked from another folder of the server, selects the
  // Inbox again: the new message enters its summary and the list, as the
  // server lists it.
  ASSERT_TRUE(server.Save("INBOX", Message("Ed <ed@example.org>", "epsilon", "new body\r\n")));
  MSG_IMAPFolderInfoMail* sub0 = container->FindOrCreateFolder("INBOX/sub", false);
  ASSERT_NE(sub0, nullptr);
  ASSERT_EQ(threads->GetNewMailFor(threads, sub0, true), eSUCCESS);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  {
    char* selectInbox = inbox->SelectUrl();
    EXPECT_EQ(scripted_loader::Pending().front().address, selectInbox);
    free(selectInbox);
  }
  RunStartedLoads();
  EXPECT_EQ(inbox->MessageTotal(), 4);
  std::string afterNewMail;
  rows.assign(static_cast<size_t>(threads->LineCount()), MSG_MessageRow{});
  ASSERT_TRUE(!rows.empty() && MSG_GetThreadRows(threads, 0, threads->LineCount(), rows.data()));
  std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.key < b.key; });
  for (const MSG_MessageRow& r : rows)
    afterNewMail += std::to_string(r.key) + " " + r.subject + " " + std::to_string((r.flags & 0x1) ? 1 : 0) + "\n";
  EXPECT_EQ(afterNewMail, server.Oracle(oracleScript));
  EXPECT_NE(afterNewMail.find(" epsilon 0\n"), std::string::npos) << afterNewMail;

  // Marking all read stores \Seen on the server for the messages it changed,
  // and its undo takes it from those alone.
  auto seenOnServer = [&] {
    return server.Oracle(
        InboxScript("typ, data = m.uid('search', None, 'SEEN')\n"
                    "print(data[0].decode())\n"));
  };
  EXPECT_EQ(seenOnServer(), "1 2\n");
  const int32_t undoneBefore = undo->UndoCount();
  ASSERT_EQ(threads->RunCommand(MSG_CMD_MarkAllRead, nullptr, 0), eSUCCESS);
  RunStartedLoads();
  EXPECT_EQ(seenOnServer(), "1 2 3 4\n");
  ASSERT_EQ(undo->UndoCount(), undoneBefore + 1);
  ASSERT_EQ(undo->Undo(), kUndoInProgress);
  RunStartedLoads();
  EXPECT_EQ(seenOnServer(), "1 2\n");
  EXPECT_EQ(inbox->UnreadCount(), 2);

  // The message pane loads the second message by its UID.
  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
  ASSERT_NE(message, nullptr);
  Shown().clear();
  ASSERT_EQ(message->ShowMessage(inbox, 2, nullptr), eSUCCESS);
  ASSERT_FALSE(scripted_loader::Pending().empty());
  EXPECT_NE(scripted_loader::Pending().front().address.find("fetch>UID>"), std::string::npos);
  RunStartedLoads();
  EXPECT_NE(Shown().find("Subject: beta"), std::string::npos) << Shown();
  EXPECT_NE(Shown().find("second body\nline two\n"), std::string::npos) << Shown();

  // The subfolder lists its own message.
  ASSERT_EQ(threads->LoadFolderUrl(sub, nullptr), eSUCCESS);
  RunStartedLoads();
  ASSERT_EQ(threads->LineCount(), 1);
  MSG_MessageRow row{};
  ASSERT_TRUE(MSG_GetThreadRows(threads, 0, 1, &row));
  EXPECT_STREQ(row.subject, "delta");
  ASSERT_EQ(threads->LoadFolderUrl(nullptr, nullptr), eSUCCESS);

  // A folder made under INBOX is made on the server and enters the tree.
  ASSERT_EQ(master->CreateFolder(threads, inbox, "made", false), 0);
  RunStartedLoads();
  MSG_IMAPFolderInfoMail* made = container->FindOrCreateFolder("INBOX/made", false);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Parent(), inbox);
  std::string boxes;
  ASSERT_TRUE(server.Doveadm({"mailbox", "list", "-u", "test"}, &boxes));
  EXPECT_NE(boxes.find("INBOX.made"), std::string::npos) << boxes;
  EXPECT_NE(master->CreateFolder(threads, inbox, "a.b", false), 0);

  // A mailbox gone from the server leaves the tree, with its summary, at
  // the next discovery; the others stay.
  std::string subSummary = std::string(sub->Path());
  char* summaryPath = XP_FileTypePath(subSummary.c_str(), XPFile_MailSummary);
  ASSERT_NE(summaryPath, nullptr);
  subSummary = summaryPath;
  free(summaryPath);
  EXPECT_TRUE(Exists(subSummary));
  ASSERT_TRUE(server.Doveadm({"mailbox", "delete", "-u", "test", "INBOX.sub"})) << server.error();
  discover();
  EXPECT_EQ(container->FindOrCreateFolder("INBOX/sub", false), nullptr);
  EXPECT_EQ(container->FindOrCreateFolder("INBOX", false), inbox);
  EXPECT_FALSE(Exists(subSummary));

  MSG_DisposePane(message);
  MSG_DisposePane(threads);
  master->CloseCachedImapConnections(nullptr);
  EndConnections();
  EXPECT_TRUE(IMAP_LiveConnections().empty());
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  panes_test::ForgetImapAccount();
}

}  // namespace
