// Moving and copying messages between folders of one IMAP server, as a
// window's list does it, against Debian's dovecot: python's imaplib reads
// back what each mailbox holds (its messages not flagged \Deleted), after
// the move, its undo and its redo, a copy and its undo, a delete into the
// server's Trash and its undo, and after copies the server refuses; python's
// mailbox reads a local folder that took copies.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/imap_mainthread.h"
#include "tests/support/scripted_loader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/femail.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// One IMAP load to its end, serviced as the network library's poll does.
int32_t RunImapLoad(URLRecord* record, ViewContext* context) { return panes_test::RunImapLoad(record, context, 65); }

// Every load the panes started, oldest first, each with its exit routines
// (which may start the next). Unless failures are expected every load must
// succeed; the loads' addresses and statuses are answered in order.
std::vector<std::pair<std::string, int32_t>> RunStartedLoads(bool failuresExpected = false) {
  std::vector<std::pair<std::string, int32_t>> ended;
  for (int guard = 0; !scripted_loader::Pending().empty() && guard < 50; ++guard) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = RunImapLoad(load.record, load.context);
    if (!failuresExpected) {
      EXPECT_GE(status, 0) << load.address;
    }
    ended.emplace_back(load.address, status);
    scripted_loader::FinishNext(status);
  }
  EXPECT_TRUE(scripted_loader::Pending().empty());
  return ended;
}

// The status of the last load whose address holds the command.
int32_t StatusOf(const std::vector<std::pair<std::string, int32_t>>& ended, const std::string& command) {
  for (auto it = ended.rbegin(); it != ended.rend(); ++it)
    if (it->first.find(command) != std::string::npos) return it->second;
  ADD_FAILURE() << "no load ran " << command;
  return 0;
}

std::string Message(const std::string& subject) {
  return "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + subject +
         " body\r\n";
}

class ImapCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    for (const char* subject : {"alpha", "beta", "gamma"}) ASSERT_TRUE(server.Save("INBOX", Message(subject)));
    // The discovery makes the Trash the delete model asks for.
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Archive"})) << server.error();
    host = "127.0.0.1:" + std::to_string(server.port());
    const std::string key = "mail.imap.server." + host + ".";
    panes_test::WriteImapAccountPrefs(home, host);
    // Deleting moves to the Trash; messages flagged \Deleted leave the lists.
    PREF_WriteInt((key + "delete_model").c_str(), 1);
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
    char* url = MSG_ImapDiscoverAllBoxesUrl(host.c_str());
    URLRecord* record = NET_AllocURLRecord(url, 0);
    free(url);
    record->internalLoad = 1;
    ASSERT_GE(RunImapLoad(record, &context), 0)
        << server.Log() << (record->errorText ? record->errorText : "") << panes_test::AlertText();
    NET_ReleaseURLRecord(record);
    inbox = container->FindOrCreateFolder("INBOX", false);
    archive = container->FindOrCreateFolder("INBOX/Archive", false);
    trash = container->FindOrCreateFolder("INBOX/Trash", false);
    ASSERT_TRUE(inbox && archive && trash);
    ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
    RunStartedLoads();
    ASSERT_EQ(threads->LineCount(), 3) << server.Log();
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

  // "INBOX:a,b INBOX.Archive:c INBOX.Trash:" as the server holds them.
  std::string OnServer() {
    std::string text = server.Oracle(
        "out = []\n"
        "for box in ['INBOX', 'INBOX.Archive', 'INBOX.Trash']:\n"
        "    typ, _ = m.select(box, readonly=True)\n"
        "    if typ != 'OK':\n"
        "        out.append(box + ':-')\n"
        "        continue\n"
        "    typ, data = m.search(None, 'UNDELETED')\n"
        "    subjects = []\n"
        "    for n in data[0].split():\n"
        "        typ, d = m.fetch(n, '(BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
        "        subjects.append(email.message_from_bytes(d[0][1])['Subject'])\n"
        "    out.append(box + ':' + ','.join(sorted(subjects)))\n"
        "print(' '.join(out))\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The subjects the thread pane lists, sorted.
  std::string Listed() {
    std::vector<MSG_MessageRow> rows(static_cast<size_t>(threads->LineCount()));
    if (!rows.empty() && !MSG_GetThreadRows(threads, 0, threads->LineCount(), rows.data())) return "<no rows>";
    std::vector<std::string> subjects;
    for (const MSG_MessageRow& r : rows) subjects.push_back(r.subject);
    std::sort(subjects.begin(), subjects.end());
    std::string text;
    for (const std::string& s : subjects) text += (text.empty() ? "" : ",") + s;
    return text;
  }

  int32_t LineOf(const char* subject) {
    std::vector<MSG_MessageRow> rows(static_cast<size_t>(threads->LineCount()));
    if (rows.empty() || !MSG_GetThreadRows(threads, 0, threads->LineCount(), rows.data())) return -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (std::string(rows[i].subject) == subject) return static_cast<int32_t>(i);
    return -1;
  }

  // Undo (or redo) as one step that ends with its loads.
  void Step(bool redo) {
    UndoManager* undo = threads->UndoHistory();
    ASSERT_NE(undo, nullptr);
    ASSERT_EQ(redo ? undo->Redo() : undo->Undo(), kUndoInProgress);
    RunStartedLoads();
    EXPECT_EQ(undo->State(), 0);
  }

  cvtest::DovecotImap server;
  cvtest::TempDir home{"imapcopy"};
  std::string host;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoContainer* container = nullptr;
  MSG_IMAPFolderInfoMail* inbox = nullptr;
  MSG_IMAPFolderInfoMail* archive = nullptr;
  MSG_IMAPFolderInfoMail* trash = nullptr;
};

TEST_F(ImapCopy, AMoveShowsOnTheServerAndItsUndoAndRedoMoveTheMessagesBackAndAgain) {
  EXPECT_EQ(MSG_DragEffect(threads, nullptr, 1, archive, 3), 2);
  EXPECT_EQ(MSG_DragEffect(threads, nullptr, 1, archive, 1), 1);
  int32_t line = LineOf("alpha");
  ASSERT_GE(line, 0);
  ASSERT_EQ(MSG_MoveLinesTo(threads, &line, 1, archive), eSUCCESS);
  RunStartedLoads();
  EXPECT_EQ(OnServer(), "INBOX:beta,gamma INBOX.Archive:alpha INBOX.Trash:") << server.Log();
  EXPECT_EQ(Listed(), "beta,gamma");
  ASSERT_EQ(threads->UndoHistory()->UndoCount(), 1);

  Step(false);
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive: INBOX.Trash:") << server.Log();
  EXPECT_EQ(Listed(), "alpha,beta,gamma");
  Step(true);
  EXPECT_EQ(OnServer(), "INBOX:beta,gamma INBOX.Archive:alpha INBOX.Trash:");
  EXPECT_EQ(Listed(), "beta,gamma");
  EXPECT_EQ(threads->UndoHistory()->UndoCount(), 1);
  EXPECT_EQ(threads->UndoHistory()->RedoCount(), 0);
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::Alerts().front();
}

TEST_F(ImapCopy, UndoingACopyDeletesOnlyTheCopy) {
  int32_t line = LineOf("beta");
  ASSERT_GE(line, 0);
  ASSERT_EQ(MSG_CopyLinesTo(threads, &line, 1, archive), eSUCCESS);
  RunStartedLoads();
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive:beta INBOX.Trash:") << server.Log();
  EXPECT_EQ(Listed(), "alpha,beta,gamma");
  Step(false);
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive: INBOX.Trash:") << server.Log();
  EXPECT_EQ(Listed(), "alpha,beta,gamma");
  Step(true);
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive:beta INBOX.Trash:");
}

TEST_F(ImapCopy, DeletingMovesIntoTheServersTrashAndUndoBringsTheMessageBack) {
  EXPECT_TRUE(trash->FlagWord() & folderflag::kTrash);
  int32_t line = LineOf("gamma");
  ASSERT_GE(line, 0);
  ASSERT_EQ(threads->RunCommand(MSG_CMD_DeleteMessage, &line, 1), eSUCCESS);
  RunStartedLoads();
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta INBOX.Archive: INBOX.Trash:gamma") << server.Log();
  EXPECT_EQ(Listed(), "alpha,beta");
  Step(false);
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive: INBOX.Trash:") << server.Log();
  EXPECT_EQ(Listed(), "alpha,beta,gamma");
}

// A message window's delete moves its message into the server's Trash;
// once the server has done so the window shows the message after it.
TEST_F(ImapCopy, AMessageWindowsDeleteMovesToTheServersTrashThenShowsTheNextMessage) {
  const int32_t beta = LineOf("beta"), gamma = LineOf("gamma");
  ASSERT_TRUE(beta >= 0 && gamma == beta + 1);
  auto* view = static_cast<MessageDBView*>(threads->MessageView());
  const MessageKey betaKey = view->KeyAt(beta), gammaKey = view->KeyAt(gamma);
  ViewContext window{};
  window.ops = &ops;
  window.type = VC_Mail;
  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&window, master));
  ASSERT_NE(message, nullptr);
  // The message's fetch has no display to go to here: only its start counts.
  ASSERT_EQ(message->ShowMessage(inbox, betaKey, nullptr), eSUCCESS);
  RunStartedLoads(true);
  ASSERT_EQ(message->ShownKey(), betaKey);
  ASSERT_EQ(message->RunCommand(MSG_CMD_DeleteMessage, nullptr, 0), eSUCCESS);
  const std::vector<std::pair<std::string, int32_t>> ended = RunStartedLoads(true);
  EXPECT_GE(StatusOf(ended, "?onlinemove>"), 0);
  EXPECT_EQ(OnServer(), "INBOX:alpha,gamma INBOX.Archive: INBOX.Trash:beta") << server.Log();
  EXPECT_EQ(message->ShownKey(), gammaKey);
  // The move came first, then the next message's fetch.
  std::string order;
  for (const auto& [address, status] : ended) {
    if (address.find("?onlinemove>") != std::string::npos) order += "move ";
    if (address.find("fetch>UID>") != std::string::npos &&
        address.find(">" + std::to_string(gammaKey)) != std::string::npos)
      order += "fetch ";
  }
  EXPECT_EQ(order, "move fetch ");
  MSG_DisposePane(message);
}

TEST_F(ImapCopy, FailuresAreReportedAndLoseNoMessage) {
  const std::string copyFailed = FE_MessageText(-448);
  // The destination went from the server after the folder list was made:
  // the server refuses the copy and the source keeps its message.
  ASSERT_TRUE(server.Doveadm({"mailbox", "delete", "-u", "test", "INBOX.Archive"})) << server.error();
  for (bool move : {true, false}) {
    SCOPED_TRACE(move);
    panes_test::Alerts().clear();
    int32_t line = LineOf("alpha");
    ASSERT_GE(line, 0);
    ASSERT_EQ(move ? MSG_MoveLinesTo(threads, &line, 1, archive) : MSG_CopyLinesTo(threads, &line, 1, archive),
              eSUCCESS);
    // The refused COPY fails its load, on a reused connection as well.
    EXPECT_EQ(StatusOf(RunStartedLoads(true), move ? "?onlinemove>" : "?onlinecopy>"), -1);
    EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive:- INBOX.Trash:");
    EXPECT_EQ(Listed(), "alpha,beta,gamma");
    // The server's own answer may be shown as well.
    EXPECT_NE(std::find(panes_test::Alerts().begin(), panes_test::Alerts().end(), copyFailed),
              panes_test::Alerts().end())
        << panes_test::AlertText();
    EXPECT_EQ(threads->UndoHistory()->UndoCount(), 0);
  }

  // An undo whose copies were deleted on the server meanwhile says so and
  // leaves the source as it is.
  panes_test::Alerts().clear();
  int32_t line = LineOf("beta");
  ASSERT_GE(line, 0);
  ASSERT_EQ(MSG_MoveLinesTo(threads, &line, 1, trash), eSUCCESS);
  RunStartedLoads();
  ASSERT_EQ(OnServer(), "INBOX:alpha,gamma INBOX.Archive:- INBOX.Trash:beta");
  ASSERT_TRUE(server.Doveadm({"expunge", "-u", "test", "mailbox", "INBOX.Trash", "all"})) << server.error();
  UndoManager* undo = threads->UndoHistory();
  ASSERT_EQ(undo->Undo(), kUndoInProgress);
  RunStartedLoads();
  EXPECT_EQ(undo->State(), 0);
  EXPECT_EQ(OnServer(), "INBOX:alpha,gamma INBOX.Archive:- INBOX.Trash:");
  EXPECT_EQ(Listed(), "alpha,gamma");
  EXPECT_FALSE(panes_test::Alerts().empty());
}

TEST_F(ImapCopy, ACopyIntoALocalFolderWritesTheServersMessagesIntoItsMailbox) {
  MSG_FolderInfo* kept = nullptr;
  int position = 0;
  ASSERT_EQ(master->LocalMailRoot()->MakeChildFolder("Kept", &kept, &position), 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(MSG_DragEffect(threads, nullptr, 1, kept, 1), 1);
  EXPECT_EQ(MSG_DragEffect(threads, nullptr, 1, kept, 2), 2);
  std::vector<int32_t> lines = {LineOf("alpha"), LineOf("gamma")};
  ASSERT_EQ(MSG_CopyLinesTo(threads, lines.data(), 2, kept), eSUCCESS);
  RunStartedLoads();
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive: INBOX.Trash:");
  // python's mailbox reads what the folder's file holds.
  const std::string script =
      "import mailbox\nfor m in mailbox.mbox('" + std::string(kept->AsMailFolder()->Path()) +
      "'):\n    print(m['Subject'], m['Message-ID'], m['X-Vellumo-Status'], repr(m.get_payload()))\n";
  const std::string file = home / "mbox.py", out = home / "mbox.out";
  cvtest::WriteFile(file, script);
  ASSERT_EQ(std::system(("python3 '" + file + "' > '" + out + "'").c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(out),
            "alpha <alpha@example.org> 0000 'alpha body\\n'\ngamma <gamma@example.org> 0000 'gamma body\\n'\n");
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(kept->AsMailFolder()->Path(), false, &db, false), 0u);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->Close(false);
  EXPECT_EQ(keys.Count(), 2u);
  EXPECT_EQ(kept->MessageTotal(), 2);
}

// The subjects and X-Vellumo-Status values python's mailbox reads from a
// local folder's file.
std::string LocalMessages(MSG_FolderInfo* folder, const std::string& file, const std::string& out) {
  const std::string script = "import mailbox\nfor m in mailbox.mbox('" + std::string(folder->AsMailFolder()->Path()) +
                             "'):\n    print(m['Subject'], m['X-Vellumo-Status'], repr(m.get_payload()))\n";
  cvtest::WriteFile(file, script);
  if (std::system(("python3 '" + file + "' > '" + out + "'").c_str()) != 0) return "<python3 failed>";
  return cvtest::ReadFile(out);
}

TEST_F(ImapCopy, AMoveIntoALocalFolderDeletesOnTheServerOnlyWhatTheLocalFileTook) {
  MSG_FolderInfo* kept = nullptr;
  int position = 0;
  ASSERT_EQ(master->LocalMailRoot()->MakeChildFolder("Kept", &kept, &position), 0);
  ASSERT_NE(kept, nullptr);
  // A read message stays read in the local folder.
  ASSERT_TRUE(server.Doveadm({"flags", "add", "-u", "test", "\\Seen", "mailbox", "INBOX", "subject", "gamma"}))
      << server.error();
  {
    char* url = static_cast<MSG_IMAPFolderInfoMail*>(inbox)->SelectUrl();
    URLRecord* record = NET_AllocURLRecord(url, 0);
    free(url);
    record->internalLoad = 1;
    record->mailData = threads;
    ASSERT_GE(RunImapLoad(record, &context), 0);
    NET_ReleaseURLRecord(record);
  }

  std::vector<int32_t> lines = {LineOf("alpha"), LineOf("gamma")};
  ASSERT_EQ(MSG_MoveLinesTo(threads, lines.data(), 2, kept), eSUCCESS);
  std::vector<std::pair<std::string, int32_t>> ended = RunStartedLoads();
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  // The copy ran before the delete.
  ASSERT_GE(ended.size(), 2u);
  EXPECT_NE(ended[0].first.find("?onlinetoofflinecopy>"), std::string::npos) << ended[0].first;
  EXPECT_NE(ended[1].first.find("?deletemsg>"), std::string::npos) << ended[1].first;
  EXPECT_EQ(OnServer(), "INBOX:beta INBOX.Archive: INBOX.Trash:");
  EXPECT_EQ(LocalMessages(kept, home / "local.py", home / "local.out"),
            "alpha 0000 'alpha body\\n'\ngamma 0001 'gamma body\\n'\n");
  EXPECT_EQ(kept->MessageTotal(), 2);
  EXPECT_EQ(Listed(), "beta");
}

TEST_F(ImapCopy, AMoveWhoseLocalWriteFailsLeavesTheServersMessages) {
  MSG_FolderInfo* kept = nullptr;
  int position = 0;
  ASSERT_EQ(master->LocalMailRoot()->MakeChildFolder("Kept", &kept, &position), 0);
  ASSERT_NE(kept, nullptr);
  // The folder's file cannot be written: a directory stands in its place.
  const std::string path = kept->AsMailFolder()->Path();
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  int32_t line = LineOf("alpha");
  ASSERT_GE(line, 0);
  ASSERT_EQ(MSG_MoveLinesTo(threads, &line, 1, kept), eSUCCESS);
  for (const auto& [address, status] : RunStartedLoads(true))
    EXPECT_EQ(address.find("?deletemsg>"), std::string::npos) << address << " " << status;
  EXPECT_FALSE(panes_test::Alerts().empty());
  EXPECT_EQ(OnServer(), "INBOX:alpha,beta,gamma INBOX.Archive: INBOX.Trash:");
  EXPECT_EQ(Listed(), "alpha,beta,gamma");
}

}  // namespace

namespace {

// The double stays installed for the rest of the process: outside the test
// it answers as the slot does when the room cannot be asked (1 GiB), so a
// later download is not refused for want of room.
constexpr int64_t kCannotBeAsked = int64_t(1) << 30;
int64_t g_freeBytes = kCannotBeAsked;
int64_t FreeBytes(ViewContext*, const char*) { return g_freeBytes; }

// The destination's free disk space is noted at a message's first write:
// a message larger than the room left is refused before any of it is
// written (-434) and a move then deletes nothing on the server; a disk
// whose room cannot be found out limits nothing.
TEST_F(ImapCopy, AMoveIntoALocalFolderStopsWhenTheDiskHasNoRoom) {
  FE_MailOps mailOps = {};
  mailOps.bytesFreeOnDisk = FreeBytes;
  FE_InstallMailOps(mailOps);
  struct Case {
    int64_t free;
    const char* server;
    int32_t local;
  } cases[] = {
      {40, "INBOX:alpha,beta,gamma INBOX.Archive: INBOX.Trash:", 0},
      {-1, "INBOX:beta,gamma INBOX.Archive: INBOX.Trash:", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    g_freeBytes = c.free;
    panes_test::Alerts().clear();
    MSG_FolderInfo* kept = nullptr;
    int position = 0;
    ASSERT_EQ(master->LocalMailRoot()->MakeChildFolder(("Kept" + std::to_string(n++)).c_str(), &kept, &position), 0);
    int32_t line = LineOf("alpha");
    ASSERT_GE(line, 0);
    ASSERT_EQ(MSG_MoveLinesTo(threads, &line, 1, kept), eSUCCESS);
    RunStartedLoads(c.free >= 0);
    EXPECT_EQ(panes_test::Alerts().empty(), c.free < 0) << panes_test::AlertText();
    EXPECT_EQ(OnServer(), c.server);
    EXPECT_EQ(kept->MessageTotal(), c.local);
  }
  g_freeBytes = kCannotBeAsked;
}

}  // namespace
