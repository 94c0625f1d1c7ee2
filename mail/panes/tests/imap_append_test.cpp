// Copies and moves out of a local folder into IMAP folders, as a window's
// list does them, against Debian's dovecot: python's imaplib reads back
// what the server holds (subjects, flags and bodies), after the copy or
// move, its undo and its redo, and after appends the server refuses; the
// local folder keeps its messages unless the server took every one. The
// offline copy goes into the destination's offline store.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/imap_mainthread.h"
#include "tests/support/scripted_loader.h"

#include <sys/stat.h>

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
#include "mail/panes/msgiface.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/offlineop.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "objdb/neoblob.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Every load the panes started, oldest first, with its exit routines; the
// addresses and statuses in order.
std::vector<std::pair<std::string, int32_t>> RunStartedLoads() {
  std::vector<std::pair<std::string, int32_t>> ended;
  for (int guard = 0; !scripted_loader::Pending().empty() && guard < 50; ++guard) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = panes_test::RunImapLoad(load.record, load.context, 65);
    ended.emplace_back(load.address, status);
    scripted_loader::FinishNext(status);
  }
  EXPECT_TRUE(scripted_loader::Pending().empty());
  return ended;
}

// A local message: its status word gives its flags (1 read, 2 replied, 4
// flagged, 1000 forwarded); the body has a line that starts with a space
// and one that is empty, which must come through as they are.
std::string LocalMessage(const std::string& subject, const char* status) {
  return "From - Mon Jan  2 10:00:00 2006\nFrom: Amy <amy@example.org>\nTo: test@example.org\nSubject: " + subject +
         "\nDate: Mon, 2 Jan 2006 10:00:00 +0000\nMessage-ID: <" + subject +
         "@example.org>\nX-Vellumo-Status: " + status + "\n\n" + subject + " body\n indented\n\nlast\n\n";
}

class ImapAppend : public ::testing::Test {
 protected:
  // The server's messages beyond quota are refused; 0 for none.
  void Open(int quota) {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    server.messageQuota = quota;
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Archive"})) << server.error();
    host = "127.0.0.1:" + std::to_string(server.port());
    const std::string key = "mail.imap.server." + host + ".";
    const std::string mail = home / "Mail";
    std::filesystem::create_directories(mail);
    localPath = mail + "/Local";
    cvtest::WriteFile(localPath,
                      LocalMessage("alpha", "0001") + LocalMessage("beta", "0006") + LocalMessage("gamma", "0000"));
    PREF_WriteString("mail.directory", mail.c_str());
    PREF_WriteString("mail.imap.root_dir", (home / "imap").c_str());
    XP_SetFilePrefReader(PREF_ReadStringCopy);
    panes_test::WriteDovecotServerPrefs(host);
    PREF_WriteInt((key + "delete_model").c_str(), 1);
    PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
    PREF_WriteBool("network.online", true);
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
    archive = container->FindOrCreateFolder("INBOX/Archive", false);
    ASSERT_NE(archive, nullptr);
    local = master->LocalMailRoot()->FindFolderWithPath(localPath.c_str());
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(threads->LoadFolderUrl(local, nullptr), eSUCCESS);
    RunStartedLoads();
    ASSERT_EQ(threads->LineCount(), 3);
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
    PREF_WriteInt("mail.server_type", 0);
    PREF_ClearUserPref("network.hosts.imap_servers");
    PREF_WriteBool("network.online", true);
    IMAP_HostInfoDestroyAll();
  }

  // What the server's Archive holds, by subject: "subject flags body|..."
  // (flags without \Recent, sorted; the body's line ends shown as "/").
  std::string OnServer() {
    std::string text = server.Oracle(
        "if m.select('INBOX.Archive', readonly=True)[0] != 'OK':\n    print('-')\n    raise SystemExit\n"
        "typ, data = m.search(None, 'UNDELETED')\nout = []\n"
        "for n in data[0].split():\n"
        "    typ, d = m.fetch(n, '(FLAGS BODY.PEEK[])')\n"
        "    flags = sorted(f.decode() for f in imaplib.ParseFlags(d[0][0]) if f != b'\\\\Recent')\n"
        "    msg = email.message_from_bytes(d[0][1])\n"
        "    body = d[0][1].split(b'\\r\\n\\r\\n', 1)[1].decode().replace('\\r\\n', '/')\n"
        "    out.append(msg['Subject'] + ' ' + ','.join(flags) + ' ' + body)\n"
        "print('|'.join(sorted(out)))\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The subjects the local folder's summary lists, sorted.
  std::string LocalSubjects() {
    std::vector<MSG_MessageRow> rows(static_cast<size_t>(threads->LineCount()));
    if (!rows.empty() && !MSG_GetThreadRows(threads, 0, threads->LineCount(), rows.data())) return "<no rows>";
    std::vector<std::string> subjects;
    for (const MSG_MessageRow& r : rows) subjects.push_back(r.subject);
    std::sort(subjects.begin(), subjects.end());
    std::string text;
    for (const std::string& s : subjects) text += (text.empty() ? "" : ",") + s;
    return text;
  }

  // The subjects the local folder's summary holds, sorted.
  std::string SummarySubjects() {
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(localPath.c_str(), false, &db, false) != 0 || !db) return "<no summary>";
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    std::vector<std::string> subjects;
    for (uint32_t i = 0; i < keys.Count(); ++i)
      if (MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(i))) {
        char subject[200] = "";
        h->SubjectText(subject, sizeof subject, false, db->Database());
        subjects.push_back(subject);
        h->release();
      }
    db->Close(false);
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

  std::vector<int32_t> Lines(std::initializer_list<const char*> subjects) {
    std::vector<int32_t> lines;
    for (const char* s : subjects) lines.push_back(LineOf(s));
    return lines;
  }

  void Step(bool redo) {
    UndoManager* undo = threads->UndoHistory();
    ASSERT_NE(undo, nullptr);
    ASSERT_EQ(redo ? undo->Redo() : undo->Undo(), kUndoInProgress);
    RunStartedLoads();
    EXPECT_EQ(undo->State(), 0);
  }

  cvtest::DovecotImap server;
  cvtest::TempDir home{"imapappend"};
  std::string host, localPath;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoContainer* container = nullptr;
  MSG_IMAPFolderInfoMail* archive = nullptr;
  MSG_FolderInfoMail* local = nullptr;
};

const char* const kAll =
    "alpha \\Seen alpha body/ indented//last/|"
    "beta \\Answered,\\Flagged beta body/ indented//last/|"
    "gamma  gamma body/ indented//last/";

TEST_F(ImapAppend, ACopyArrivesWithEachMessagesFlagsAndItsUndoAndRedoTakeItAwayAndBack) {
  Open(0);
  // Drags and the menus offer a copy, or the move when only that is asked.
  EXPECT_EQ(MSG_DragEffect(threads, nullptr, 1, archive, 3), 1);
  EXPECT_EQ(MSG_DragEffect(threads, nullptr, 1, archive, 2), 2);
  // A drop names its target by the folder's file path.
  std::vector<int32_t> lines = Lines({"alpha", "beta", "gamma"});
  ASSERT_EQ(MSG_CopyLinesToPath(threads, lines.data(), 3, MSG_FolderFilePath(archive)), eSUCCESS);
  auto ended = RunStartedLoads();
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_NE(ended[0].first.find("?offlinetoonlinecopy>"), std::string::npos) << ended[0].first;
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  EXPECT_EQ(OnServer(), kAll) << server.Log();
  EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
  ASSERT_EQ(threads->UndoHistory()->UndoCount(), 1);

  Step(false);
  EXPECT_EQ(OnServer(), "") << server.Log();
  EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
  Step(true);
  EXPECT_EQ(OnServer(), kAll) << server.Log();
  EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
}

TEST_F(ImapAppend, AMoveDeletesTheLocalMessagesOnceTheServerHasThemAndUndoBringsThemBack) {
  Open(0);
  std::vector<int32_t> lines = Lines({"alpha", "gamma"});
  ASSERT_EQ(MSG_MoveLinesTo(threads, lines.data(), 2, archive), eSUCCESS);
  RunStartedLoads();
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  EXPECT_EQ(OnServer(), "alpha \\Seen alpha body/ indented//last/|gamma  gamma body/ indented//last/") << server.Log();
  EXPECT_EQ(LocalSubjects(), "beta");
  ASSERT_EQ(threads->UndoHistory()->UndoCount(), 1);

  EXPECT_EQ(SummarySubjects(), "beta");

  // Undoing brings the messages back into the local folder and takes them
  // from the server; redoing moves them to the server again.
  Step(false);
  EXPECT_EQ(OnServer(), "") << server.Log();
  EXPECT_EQ(SummarySubjects(), "alpha,beta,gamma");
  EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
  Step(true);
  EXPECT_EQ(OnServer(), "alpha \\Seen alpha body/ indented//last/|gamma  gamma body/ indented//last/") << server.Log();
  EXPECT_EQ(SummarySubjects(), "beta");
  EXPECT_EQ(LocalSubjects(), "beta");
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
}

// The connection goes while the second message is being handed over: the
// local folder keeps every message and the history gets no entry.
TEST_F(ImapAppend, AConnectionThatDropsMidwayLeavesEveryLocalMessage) {
  Open(0);
  static cvtest::DovecotImap* stopping = nullptr;
  stopping = &server;
  ops.showProgressText = [](ViewContext*, const char* text) {
    if (stopping && text && std::string(text).rfind("Moving 2 of 3", 0) == 0) {
      stopping->Stop();
      stopping = nullptr;
    }
  };
  std::vector<int32_t> lines = Lines({"alpha", "beta", "gamma"});
  ASSERT_EQ(MSG_MoveLinesTo(threads, lines.data(), 3, archive), eSUCCESS);
  auto ended = RunStartedLoads();
  EXPECT_EQ(stopping, nullptr);
  ASSERT_FALSE(ended.empty());
  EXPECT_LT(ended.back().second, 0);
  EXPECT_EQ(SummarySubjects(), "alpha,beta,gamma");
  EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
  EXPECT_FALSE(panes_test::Alerts().empty());
  EXPECT_EQ(threads->UndoHistory()->UndoCount(), 0);
  ops.showProgressText = nullptr;
}

// A refused APPEND (the mailbox went from the server, or its quota is
// full after the first message) fails the copy: the local folder keeps
// every message, even those the server took before it refused, and the
// history gets no entry.
TEST_F(ImapAppend, AnAppendTheServerRefusesLeavesEveryLocalMessage) {
  Open(1);
  const std::string copyFailed = FE_MessageText(-448);
  struct Case {
    bool deleteMailbox;
    const char* left;
  } cases[] = {{false, "alpha \\Seen alpha body/ indented//last/"}, {true, "-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleteMailbox ? "no mailbox" : "over quota");
    panes_test::Alerts().clear();
    if (c.deleteMailbox) {
      ASSERT_TRUE(server.Doveadm({"mailbox", "delete", "-u", "test", "INBOX.Archive"}));
    }
    std::vector<int32_t> lines = Lines({"alpha", "beta", "gamma"});
    ASSERT_EQ(MSG_MoveLinesTo(threads, lines.data(), 3, archive), eSUCCESS);
    auto ended = RunStartedLoads();
    ASSERT_FALSE(ended.empty());
    EXPECT_LT(ended.back().second, 0) << ended.back().first;
    EXPECT_EQ(OnServer(), c.left) << server.Log();
    EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
    EXPECT_NE(std::find(panes_test::Alerts().begin(), panes_test::Alerts().end(), copyFailed),
              panes_test::Alerts().end())
        << panes_test::AlertText();
    EXPECT_EQ(threads->UndoHistory()->UndoCount(), 0);
  }
}

// Offline, the copy is in the destination's summary at once, its body in
// the offline store, with the append recorded on the new message (naming
// the local one) and the copy on the local message.
TEST_F(ImapAppend, OfflineTheCopyGoesIntoTheOfflineStoreWithItsOperationsRecorded) {
  Open(0);
  const uint32_t betaKey = MSG_KeyOfLine(threads, LineOf("beta"));
  PREF_WriteBool("network.online", false);
  ASSERT_TRUE(NET_WorkingOffline());
  for (bool move : {false, true}) {
    SCOPED_TRACE(move);
    int32_t line = LineOf("beta");
    ASSERT_GE(line, 0);
    ASSERT_EQ(move ? MSG_MoveLinesTo(threads, &line, 1, archive) : MSG_CopyLinesTo(threads, &line, 1, archive),
              eSUCCESS);
    EXPECT_TRUE(scripted_loader::Pending().empty());
    EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
    // The local message stays until the operation is played back.
    EXPECT_EQ(LocalSubjects(), "alpha,beta,gamma");
  }
  ImapMailDB* db = archive->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  ASSERT_EQ(keys.Count(), 2u);
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(i));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->FlagBits() & msgflag::kOffline);
    std::string body(h->OfflineBodySize(db->Database()), '\0');
    ASSERT_EQ(h->ReadOfflineBody(body.data(), static_cast<int32_t>(body.size()), 0, db->Database()),
              static_cast<int32_t>(body.size()));
    h->release();
    // Without the envelope line and the file's empty line after it.
    const std::string text = LocalMessage("beta", "0006");
    EXPECT_EQ(body, text.substr(32, text.size() - 33)) << i;
    NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(keys.Item(i), false);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->Kinds(), offlinekind::kMovedHere);
    ENeoBlob source(nullptr);
    uint32_t sourceKey = 0;
    ASSERT_TRUE(op->SourceInfo(&source, &sourceKey));
    EXPECT_STREQ(static_cast<const char*>(source.getBlob()), localPath.c_str());
    EXPECT_EQ(sourceKey, betaKey);
    op->release();
  }
  db->Close(false);
  // The local message records both: the copy and the move to the folder.
  MailDB* localDb = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(localPath.c_str(), false, &localDb, false), 0u);
  NeoMakeDatabaseCurrent(localDb->Database());
  auto* departure = static_cast<NeoOfflineImapOperation*>(
      NeoLookupObject(localDb->Database(), NeoOfflineImapOperation::kClassID, betaKey, false));
  ASSERT_NE(departure, nullptr);
  EXPECT_EQ(departure->Kinds(), offlinekind::kCopy | offlinekind::kMove);
  ENeoBlob name(nullptr);
  ASSERT_TRUE(departure->DestinationText(&name));
  EXPECT_STREQ(static_cast<const char*>(name.getBlob()), archive->OnlineName());
  ASSERT_EQ(departure->CopyCount(), 1);
  departure->release();
  localDb->Close(false);
  EXPECT_TRUE(archive->SummaryFolderFlags() & 0x80);
  EXPECT_TRUE(local->SummaryFolderFlags() & 0x80);
}

// Going online again plays back what was moved and copied offline out of
// the local folder: the server gets the messages, a moved one leaves the
// local folder, and no operation is left on either side.
TEST_F(ImapAppend, OfflineMovesAndCopiesOutOfALocalFolderArePlayedBackOnline) {
  Open(0);
  PREF_WriteBool("network.online", false);
  int32_t line = LineOf("alpha");
  ASSERT_EQ(MSG_CopyLinesTo(threads, &line, 1, archive), eSUCCESS);
  line = LineOf("beta");
  ASSERT_EQ(MSG_MoveLinesTo(threads, &line, 1, archive), eSUCCESS);
  ASSERT_EQ(LocalSubjects(), "alpha,beta,gamma");

  PREF_WriteBool("network.online", true);
  ASSERT_TRUE(MSG_PlaybackOfflineImap(threads));
  RunStartedLoads();
  EXPECT_FALSE(MSG_PlaybackRunning(threads));
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  EXPECT_EQ(OnServer(), "alpha \\Seen alpha body/ indented//last/|beta \\Answered,\\Flagged beta body/ indented//last/")
      << server.Log();
  EXPECT_EQ(LocalSubjects(), "alpha,gamma");
  EXPECT_FALSE(local->SummaryFolderFlags() & 0x80);
  EXPECT_FALSE(archive->SummaryFolderFlags() & 0x80);
  // The copies made offline gave way to the server's messages.
  ImapMailDB* db = archive->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->Close(false);
  EXPECT_EQ(keys.Count(), 2u);
}

}  // namespace
