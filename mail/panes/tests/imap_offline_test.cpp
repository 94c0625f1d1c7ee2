// Working offline with IMAP folders, against Debian's dovecot: changes made
// while offline (flags, deletes, copies, moves, an emptied Trash) are kept
// as queued operations and reach the server, in their order, when the
// program goes online again; python's imaplib reads back what the server
// holds. Also the offline store's reader, the server Trash emptied
// online with its subfolders, and the folder pane renaming, deleting,
// moving and counting server folders.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/inn_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/slotsnapshot.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimaprights.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntp.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "mail/store/offlineop.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

using Ended = std::vector<std::pair<std::string, int32_t>>;

// Drains the scripted loader's queue: each load runs against the real server, and finishing it
// with its own status lets the program queue the next step, so one call follows a whole chain. The
// result keeps address and status in running order.
Ended RunStartedLoads() {
  Ended ended;
  // The guard stops a chain that keeps queueing new loads after 80 of them; the check after the
  // loop then reports what is still pending.
  for (int guard = 0; !scripted_loader::Pending().empty() && guard < 80; ++guard) {
    // A copy, because FinishNext may take the entry off the queue; the address is also recorded
    // before that call.
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = panes_test::RunImapLoad(load.record, load.context, 65);
    ended.emplace_back(load.address, status);
    scripted_loader::FinishNext(status);
  }
  EXPECT_TRUE(scripted_loader::Pending().empty());
  return ended;
}

// The IMAP commands of the loads, in order, as "keyword ids" (ids only for
// message commands), one a line.
std::string Commands(const Ended& ended) {
  std::string out;
  for (const auto& [address, status] : ended) {
    const size_t q = address.find('?');
    // An address without a question mark names no IMAP command and adds no line.
    if (q == std::string::npos) continue;
    std::string rest = address.substr(q + 1);
    std::vector<std::string> fields;
    // Splits at each '>' and keeps the last piece, which has no '>' after it:
    // "discoverchildren>.INBOX/Archive" gives "discoverchildren" and ".INBOX/Archive".
    for (size_t at = 0;;) {
      const size_t gt = rest.find('>', at);
      fields.push_back(rest.substr(at, gt == std::string::npos ? std::string::npos : gt - at));
      if (gt == std::string::npos) break;
      at = gt + 1;
    }
    // Folder fields carry their delimiter first.
    auto folder = [](std::string f) { return f.empty() ? f : f.substr(1); };
    // The keyword alone is the default line; the cases below add fields only when enough of them
    // exist, so a short address is still listed and no index runs past the end.
    std::string line = fields[0];
    if (getenv("OFFLINE_TEST_TRACE")) fprintf(stderr, "load %s -> %d\n", address.c_str(), status);
    // Field 3 holds the message ids and field 4 the flags as a number, so flagging 3 and 10 to 12
    // reads "setmsgflags 3,10:12 4".
    if (line == "setmsgflags" && fields.size() >= 5) line += " " + fields[3] + " " + fields[4];
    if ((line == "onlinecopy" || line == "onlinemove") && fields.size() >= 5)
      line += " " + fields[3] + " " + folder(fields[4]);
    // The new folder is the last field, whatever stands between it and the keyword.
    if (line == "create" && fields.size() >= 2) line += " " + folder(fields.back());
    out += line + "\n";
  }
  return out;
}

// Counts the envelope lines of a local mailbox by adding the 0 or 1 of each comparison. A file
// that can't be opened counts 0, so the function can serve as a wait condition.
int MessagesIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line.rfind("From - ", 0) == 0;
  return n;
}

// Builds message n with the number in its subject, id and body ("m3", "m3 body"). The server
// queries identify messages by that subject and sort on the digits after the "m", so the form must
// stay a letter followed by a number.
std::string Message(int n) {
  const std::string subject = "m" + std::to_string(n);
  return "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + subject +
         " body\r\n";
}

// One account on a fresh server with its INBOX open in a thread pane. The tests change things
// through the program's panes and folders, and check the outcome through separate clients that
// look at the server directly.
class ImapOffline : public ::testing::Test {
 protected:
  // The order matters: the server comes first because its port is part of the host name, the
  // preferences are written before the master opens, and the folders can be looked up only after
  // the discovery has listed them.
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // The summary application belongs to the process, so a later test in the same run finds it
    // made and must not register the classes again.
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    // Saved in order into an empty mailbox, so the UIDs run from 1 to 14 and message key n is the
    // message with subject "m" and n. The key numbers in the tests rest on this.
    for (int n = 1; n <= 14; ++n) ASSERT_TRUE(server.Save("INBOX", Message(n)));
    for (const char* box : {"INBOX.Archive", "INBOX.Other", "INBOX.Trash", "INBOX.Trash.Old", "INBOX.Trash.Older"})
      ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
    // The Trash and one of its subfolders hold a message from the start, so emptying them has
    // something to remove. Their numbers lie above 14 to stay distinct from the INBOX's.
    ASSERT_TRUE(server.Save("INBOX.Trash", Message(20)));
    ASSERT_TRUE(server.Save("INBOX.Trash.Old", Message(21)));
    host = "127.0.0.1:" + std::to_string(server.port());
    const std::string key = "mail.imap.server." + host + ".";
    panes_test::WriteImapAccountPrefs(home, host);
    // Under this delete model a delete in the list becomes a move into the Trash, which the first
    // playback test expects. The test that deletes from message windows sets other models on the
    // host.
    PREF_WriteInt((key + "delete_model").c_str(), 1);
    PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
    // The tests switch this preference, so each starts from a known online state.
    PREF_WriteBool("network.online", true);
    panes_test::StartImapModule();
    // Alerts are collected across tests; clearing them lets a test claim that it caused none.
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
    // The server's names use '.' between levels, the program's use '/'. With false the lookup
    // finds but does not create: a name that is not in the tree gives null, which later tests use
    // to show that a folder is gone.
    inbox = container->FindOrCreateFolder("INBOX", false);
    archive = container->FindOrCreateFolder("INBOX/Archive", false);
    other = container->FindOrCreateFolder("INBOX/Other", false);
    trash = container->FindOrCreateFolder("INBOX/Trash", false);
    ASSERT_TRUE(inbox && archive && other && trash);
    // Opening the folder only queues its loads. Running them here fills the summary and the list,
    // and leaves the queue empty, so whatever a test finds pending was started by that test.
    ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
    RunStartedLoads();
    ASSERT_EQ(threads->LineCount(), 14) << server.Log();
  }

  // Runs even when SetUp stopped halfway, hence the null checks. Panes go before the master they
  // were made with, and the connections end before the master is disposed.
  void TearDown() override {
    PREF_WriteBool("network.online", true);
    if (threads) MSG_DisposePane(threads);
    if (master) {
      master->CloseCachedImapConnections(nullptr);
      panes_test::EndConnections();
      MSG_DisposeMaster(master);
    }
    if (prefs) MSG_DisposePrefs(prefs);
    panes_test::ForgetImapAccount();
  }

  // "INBOX:m1,m3 INBOX.Archive:... " as the server holds them (messages
  // flagged \Deleted left out).
  std::string OnServer(const std::vector<std::string>& boxes) {
    // Builds the inside of a Python list, for example 'INBOX','INBOX.Archive'.
    std::string list;
    for (const std::string& b : boxes) list += (list.empty() ? "'" : ",'") + b + "'";
    // A mailbox that cannot be selected is listed as "INBOX.Trash.Old:-" and an empty one as
    // "INBOX.Trash:", so the tests can tell gone from empty. The read-only select and the PEEK
    // fetch leave the flags alone. Subjects sort by number, which puts m9 before m10.
    std::string text = server.Oracle(
        "out = []\n"
        "for box in [" +
        list +
        "]:\n"
        "    typ, _ = m.select(box, readonly=True)\n"
        "    if typ != 'OK':\n"
        "        out.append(box + ':-')\n"
        "        continue\n"
        "    typ, data = m.search(None, 'UNDELETED')\n"
        "    subjects = []\n"
        "    for n in data[0].split():\n"
        "        typ, d = m.fetch(n, '(BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
        "        subjects.append(email.message_from_bytes(d[0][1])['Subject'])\n"
        "    subjects.sort(key=lambda s: int(s[1:]))\n"
        "    out.append(box + ':' + ','.join(subjects))\n"
        "print(' '.join(out))\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // The INBOX message of that subject's flags as another client sees them.
  std::string FlagsOf(int n) {
    // SEARCH SUBJECT matches parts of a subject, and "m1" is also part of m10 to m14; the first
    // number found is the lowest, which is m1 itself. \Recent is dropped because it depends on
    // which session looked first. A message without flags gives an empty string.
    std::string text = server.Oracle(
        "m.select('INBOX', readonly=True)\n"
        "typ, data = m.search(None, 'SUBJECT', sys.argv[1])\n"
        "typ, d = m.fetch(data[0].split()[0], '(FLAGS)')\n"
        "print(' '.join(sorted(f.decode() for f in imaplib.ParseFlags(d[0]) if f != b'\\\\Recent')))\n",
        {"m" + std::to_string(n) + " "});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Counts the messages of the folder that have an operation queued, not the single changes:
  // several changes to one message share an operation. A folder whose summary does not open counts
  // as 0.
  uint32_t OpCount(MSG_IMAPFolderInfoMail* folder) {
    ImapMailDB* db = folder->OpenImapSummary(false);
    if (!db) return 0;
    XPUint32Array keys;
    db->ListOfflineOpKeys(&keys);
    db->Close(false);
    return keys.Count();
  }

  uint32_t KindsOf(MSG_IMAPFolderInfoMail* folder, uint32_t key) {
    ImapMailDB* db = folder->OpenImapSummary(false);
    if (!db) return 0;
    // With false an operation is looked up and not queued, so asking leaves the queue as it was.
    // No operation reads as 0, a value that none of the kinds the tests expect has.
    NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(key, false);
    const uint32_t kinds = op ? op->Kinds() : 0;
    // The bits are read first, then the reference is given back, and only then is the summary
    // closed.
    if (op) op->release();
    db->Close(false);
    return kinds;
  }

  // Copies or moves INBOX messages, named by key, and tells whether the program took the request.
  // Offline an accepted request changes summaries and queued operations; online it starts loads
  // that the test still has to run.
  bool Move(MSG_FolderInfo* to, std::vector<uint32_t> keys, bool move = true) {
    XPUint32Array list;
    for (uint32_t k : keys) list.Append(k);
    return inbox->QueueCopyInto(to, list, move, threads);
  }

  // As the going-offline chain does, the kept connections end.
  void GoOffline() {
    // Only the program goes offline. The server keeps running, so Doveadm and the Python queries
    // still reach it while the program thinks it has no network.
    master->CloseCachedImapConnections(nullptr);
    panes_test::EndConnections();
    PREF_WriteBool("network.online", false);
  }
  // The playback call starts the chain and the finished loads carry it on, so the queue has to be
  // drained before the playback can be expected to be over. The returned addresses show what was
  // sent and in which order.
  Ended GoOnlineAndPlayBack() {
    PREF_WriteBool("network.online", true);
    EXPECT_TRUE(MSG_PlaybackOfflineImap(threads));
    Ended ended = RunStartedLoads();
    EXPECT_FALSE(MSG_PlaybackRunning(threads));
    return ended;
  }

  // Declared first and so destroyed last, after the members that refer to it by port or hold its
  // account's files.
  cvtest::DovecotImap server;
  cvtest::TempDir home{"imapoffline"};
  std::string host;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  // The context points at this member, so a test can set a hook here after SetUp and the panes
  // made earlier see it.
  ViewContextOps ops{};
  ViewContext context{};
  MSG_ThreadPane* threads = nullptr;
  MSG_IMAPFolderInfoContainer* container = nullptr;
  // These four point into the master's folder tree; the fixture does not free them, and they are
  // not to be used once the master is disposed.
  MSG_IMAPFolderInfoMail* inbox = nullptr;
  MSG_IMAPFolderInfoMail* archive = nullptr;
  MSG_IMAPFolderInfoMail* other = nullptr;
  MSG_IMAPFolderInfoMail* trash = nullptr;
};

// Queues a mix of changes and compares the commands that follow in full: changes that agree are
// joined into one command, and the groups go out as flags, then copies, then moves.
TEST_F(ImapOffline, ChangesMadeOfflineArePlayedBackInOrderAndJoined) {
  GoOffline();
  // Flags: 3 and 10 to 12 alike (one command, neighbours or not), 13
  // another, 1 read through the window's command.
  ASSERT_EQ(inbox->RecordFlagChangesOffline({3, 10, 11, 12}, kImapFlagged, true), 0);
  ASSERT_EQ(inbox->RecordFlagChangesOffline({13}, kImapAnswered, true), 0);
  // Pane commands take line numbers, not keys. The line is looked up anew before each command,
  // because a message that leaves the list shifts those below it.
  int32_t line = threads->LineOfKey(1);
  ASSERT_GE(line, 0);
  ASSERT_EQ(threads->RunCommand(MSG_CMD_MarkMessagesRead, &line, 1), eSUCCESS);
  // A delete moves into the Trash; moves of 5 and 9 to one folder, of 7 to
  // another between them; 14 copied to one folder and then moved to another.
  line = threads->LineOfKey(2);
  ASSERT_GE(line, 0);
  ASSERT_EQ(threads->RunCommand(MSG_CMD_DeleteMessage, &line, 1), eSUCCESS);
  // The move of 7 stands between two requests for the Archive, and 14 joins it last. The playback
  // is expected to group by destination, so 7 and 14 travel together although they were queued
  // apart.
  ASSERT_TRUE(Move(archive, {5, 9}));
  ASSERT_TRUE(Move(other, {7}));
  ASSERT_TRUE(Move(archive, {14}, false));
  ASSERT_TRUE(Move(other, {14}));
  EXPECT_TRUE(scripted_loader::Pending().empty()) << "offline nothing loads";
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();

  // Kinds are bits of one operation per message: 14 was copied and then moved, so both bits stand
  // in its single operation.
  EXPECT_EQ(KindsOf(inbox, 1), offlinekind::kFlagChange);
  EXPECT_EQ(KindsOf(inbox, 2), offlinekind::kMove);
  EXPECT_EQ(KindsOf(inbox, 14), offlinekind::kCopy | offlinekind::kMove);
  // The moved messages left the list; their copies wait in the folders
  // under made-up keys, moved here from their sources.
  EXPECT_EQ(threads->LineCount(), 14 - 5);
  ImapMailDB* db = archive->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->Close(false);
  // Three entries: the moved 5 and 9, and the copy of 14.
  ASSERT_EQ(keys.Count(), 3u);
  EXPECT_EQ(keys.Item(0), 1u);  // the destination's highest key (none) + 1
  EXPECT_EQ(KindsOf(archive, 1), offlinekind::kMovedHere);
  // This bit is expected to be set while the folder has operations waiting, and clear after the
  // playback, as the loop at the end checks.
  EXPECT_TRUE(inbox->SummaryFolderFlags() & 0x80);

  const std::string commands = Commands(GoOnlineAndPlayBack());
  // Compares up to the first full select and leaves the loads after it open. Without a select,
  // find returns npos and adding 1 wraps to 0, so the text is empty and the comparison fails. The
  // copy of 14 has to precede its move, since the move takes it out of the INBOX.
  EXPECT_EQ(commands.substr(0, commands.find("\nselect\n") + 1),
            "liteselect\n"
            "setmsgflags 1 1\n"
            "setmsgflags 3,10:12 4\n"
            "setmsgflags 13 2\n"
            "onlinecopy 14 INBOX/Archive\n"
            "onlinemove 2 INBOX/Trash\n"
            "onlinemove 5,9 INBOX/Archive\n"
            "onlinemove 7,14 INBOX/Other\n")
      << commands << server.Log();
  // Message 14 ends up in two folders, once by the copy and once by the move. m20 was in the Trash
  // from the start.
  EXPECT_EQ(OnServer({"INBOX", "INBOX.Archive", "INBOX.Other", "INBOX.Trash"}),
            "INBOX:m1,m3,m4,m6,m8,m10,m11,m12,m13 INBOX.Archive:m5,m9,m14 INBOX.Other:m7,m14 INBOX.Trash:m2,m20")
      << commands;
  EXPECT_EQ(FlagsOf(1), "\\Seen");
  EXPECT_EQ(FlagsOf(3), "\\Flagged");
  EXPECT_EQ(FlagsOf(11), "\\Flagged");
  EXPECT_EQ(FlagsOf(13), "\\Answered");
  // The destinations are checked too: the entries waiting there under made-up keys had operations
  // of their own, which must go with the rest.
  for (MSG_IMAPFolderInfoMail* f : {inbox, archive, other, trash}) {
    EXPECT_EQ(OpCount(f), 0u) << f->OnlineName();
    EXPECT_FALSE(f->SummaryFolderFlags() & 0x80) << f->OnlineName();
  }
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
}

// A mark made offline and undone (then redone and undone again) offline
// loads nothing: the playback brings the server the state the message was
// last left in.
TEST_F(ImapOffline, AMarkUndoneOfflineLoadsNothingAndThePlaybackSendsTheLastState) {
  GoOffline();
  // Confirms that listing the folder did not mark the message read, since the last check of the
  // test expects this same empty state.
  ASSERT_EQ(FlagsOf(1), "");
  int32_t line = threads->LineOfKey(1);
  ASSERT_GE(line, 0);
  ASSERT_EQ(threads->RunCommand(MSG_CMD_MarkMessagesRead, &line, 1), eSUCCESS);
  // The database belongs to the view, so it is not closed here. Reading through it shows what the
  // list itself would show.
  MessageDB* db = static_cast<MessageDBView*>(threads->MessageView())->Database();
  auto readNow = [&] {
    bool read = false;
    db->IsRead(1, &read);
    return read;
  };
  ASSERT_TRUE(readNow());
  UndoManager* undo = threads->UndoHistory();
  ASSERT_NE(undo, nullptr);
  // The value picks the step and is also the expected result: a redo leaves the message read, an
  // undo leaves it unread. The sequence ends on an undo, so unread is the state to be sent.
  for (bool redo : {false, true, false}) {
    SCOPED_TRACE(redo);
    ASSERT_EQ(redo ? undo->Redo() : undo->Undo(), kUndoDone);
    EXPECT_EQ(readNow(), redo);
    EXPECT_EQ(undo->State(), 0);
  }
  EXPECT_TRUE(scripted_loader::Pending().empty()) << "offline nothing loads";
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  // Undoing the mark does not remove the operation. It stays queued and carries the latest state,
  // which is why the playback can still send a flags command for a message that ends as it began.
  EXPECT_EQ(KindsOf(inbox, 1), offlinekind::kFlagChange);
  GoOnlineAndPlayBack();
  EXPECT_EQ(FlagsOf(1), "");
  EXPECT_EQ(OpCount(inbox), 0u);
}

// Moves and copies made offline are undone and redone in the summaries and
// the queued operations alone; the playback sends only what was left, and
// once played back there is nothing to undo offline.
TEST_F(ImapOffline, MovesAndCopiesUndoneOfflineLeaveOnlyTheirLastStateToPlayBack) {
  GoOffline();
  // The folder's message keys as "1,2"; an empty folder and one whose summary does not open both
  // give an empty string.
  auto keysOf = [](MSG_IMAPFolderInfoMail* folder) {
    std::string list;
    ImapMailDB* db = folder->OpenImapSummary(false);
    if (!db) return list;
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    db->Close(false);
    for (uint32_t i = 0; i < keys.Count(); ++i) list += (i ? "," : "") + std::to_string(keys.Item(i));
    return list;
  };
  UndoManager* undo = threads->UndoHistory();
  ASSERT_NE(undo, nullptr);
  // Three steps for the undo history, the last one undone first. In the second folder the copy of
  // 14 takes key 1 and the moved 7 takes key 2.
  ASSERT_TRUE(Move(archive, {5, 9}));
  ASSERT_TRUE(Move(other, {14}, false));
  ASSERT_TRUE(Move(other, {7}));
  // 14 less the moved 5, 9 and 7; the copied 14 stays listed.
  ASSERT_EQ(threads->LineCount(), 11);
  ASSERT_EQ(keysOf(other), "1,2");

  // The move of 7, then the copy of 14: the copies go with their
  // operations, 7 is listed again and its message has no operation left.
  ASSERT_EQ(undo->Undo(), kUndoDone);
  // One message returns, 11 to 12, and its placeholder, key 2, leaves the destination while key 1
  // of the earlier copy stays.
  EXPECT_EQ(threads->LineCount(), 12);
  EXPECT_GE(threads->LineOfKey(7), 0);
  EXPECT_EQ(KindsOf(inbox, 7), 0u);
  EXPECT_EQ(keysOf(other), "1");
  ASSERT_EQ(undo->Undo(), kUndoDone);
  EXPECT_EQ(KindsOf(inbox, 14), 0u);
  EXPECT_EQ(keysOf(other), "");
  EXPECT_EQ(OpCount(other), 0u);

  // The two-message move is one step each way.
  for (bool redo : {false, true, false, true}) {
    // Undo gives 14 lines and an empty Archive, redo gives 12 lines and keys 1 and 2 there. The
    // last round is a redo, so this one move is what remains to be played back.
    SCOPED_TRACE(redo);
    ASSERT_EQ(redo ? undo->Redo() : undo->Undo(), kUndoDone);
    EXPECT_EQ(undo->State(), 0);
    EXPECT_EQ(threads->LineCount(), redo ? 12 : 14);
    EXPECT_EQ(threads->LineOfKey(9) >= 0, !redo);
    EXPECT_EQ(keysOf(archive), redo ? "1,2" : "");
    EXPECT_EQ(KindsOf(inbox, 5), redo ? offlinekind::kMove : 0u);
    EXPECT_EQ(KindsOf(archive, 2), redo ? offlinekind::kMovedHere : 0u);
  }
  EXPECT_TRUE(scripted_loader::Pending().empty()) << "offline nothing loads";
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();

  const std::string commands = Commands(GoOnlineAndPlayBack());
  // The move that was redone goes out as one command for both messages. The copy of 14 and the
  // move of 7 were undone, so neither they nor their folder may appear.
  EXPECT_NE(commands.find("onlinemove 5,9 INBOX/Archive\n"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("onlinecopy"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("INBOX/Other"), std::string::npos) << commands;
  EXPECT_EQ(OnServer({"INBOX.Archive", "INBOX.Other"}), "INBOX.Archive:m5,m9 INBOX.Other:") << commands;
  for (MSG_IMAPFolderInfoMail* f : {inbox, archive, other}) EXPECT_EQ(OpCount(f), 0u) << f->OnlineName();

  // Played back, the move is the server's: undoing it offline changes nothing.
  GoOffline();
  const int32_t lines = threads->LineCount();
  EXPECT_EQ(undo->Undo(), kUndoFailed);
  EXPECT_EQ(threads->LineCount(), lines);
  EXPECT_EQ(OpCount(inbox), 0u);
}

// A new UIDVALIDITY means that the UIDs the program remembers no longer identify the same
// messages. Operations queued under them could hit the wrong mail, so they are dropped without
// being sent, and the entry waiting in the destination folder goes too.
TEST_F(ImapOffline, AChangedUidValidityDropsTheFolderOperationsUnsent) {
  GoOffline();
  ASSERT_EQ(inbox->RecordFlagChangesOffline({3, 4}, kImapFlagged, true), 0);
  ASSERT_TRUE(Move(archive, {6}));
  // Changed after the operations were queued and with the program offline, so it can learn of the
  // new value only when it comes back online.
  ASSERT_TRUE(server.Doveadm({"mailbox", "update", "-u", "test", "--uid-validity", "12345", "INBOX"}))
      << server.error();
  const std::string commands = Commands(GoOnlineAndPlayBack());
  EXPECT_EQ(commands.find("setmsgflags"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("onlinemove"), std::string::npos) << commands;
  EXPECT_EQ(OpCount(inbox), 0u);
  EXPECT_EQ(OpCount(archive), 0u);
  // The server's copy shows that neither the flags nor the move got through.
  EXPECT_EQ(FlagsOf(3), "");
  EXPECT_EQ(OnServer({"INBOX.Archive"}), "INBOX.Archive:");
}

// A folder marked as created offline must exist on the server before other queued work runs, even
// when that work concerns another folder.
TEST_F(ImapOffline, AFolderMadeOfflineIsCreatedFirst) {
  // With true the lookup adds the folder to the tree when it is missing. The server has no such
  // mailbox yet, and the flag set below is what makes the playback create it.
  MSG_IMAPFolderInfoMail* made = container->FindOrCreateFolder("INBOX/Made", true);
  ASSERT_NE(made, nullptr);
  made->SetSummaryFolderFlags(made->SummaryFolderFlags() | imapsummary::kCreatedOffline);
  GoOffline();
  ASSERT_EQ(inbox->RecordFlagChangesOffline({3}, kImapFlagged, true), 0);
  const std::string commands = Commands(GoOnlineAndPlayBack());
  // rfind from position 0 can match only at the start, so this asks that the create come before
  // all other commands.
  EXPECT_EQ(commands.rfind("create INBOX/Made\n", 0), 0u) << commands;
  // Nothing after the colon means that the mailbox exists and is empty; a missing one would read
  // "INBOX.Made:-".
  EXPECT_EQ(OnServer({"INBOX.Made"}), "INBOX.Made:");
  EXPECT_FALSE(made->SummaryFolderFlags() & imapsummary::kCreatedOffline);
  EXPECT_EQ(FlagsOf(3), "\\Flagged");
}

// When the server refuses a queued command, the user is asked about it, and the operation is kept
// so that the change made offline is not lost.
TEST_F(ImapOffline, ARefusedCommandAsksAndItsOperationsStayQueued) {
  GoOffline();
  ASSERT_TRUE(Move(archive, {4}));
  // The folder goes on the server while the program is offline.
  ASSERT_TRUE(server.Doveadm({"mailbox", "delete", "-u", "test", "INBOX.Archive"})) << server.error();
  // Static because the hook is a plain function pointer and its lambda can capture nothing.
  static std::vector<std::string> asked;
  FE_AlertOps ops{};
  // One function stands in for both kinds of question, notes the text and answers yes.
  ops.confirm = ops.askConfirm = [](ViewContext*, const char* text) {
    asked.push_back(text ? text : "");
    return true;
  };
  FE_InstallAlertOps(ops);
  const std::string commands = Commands(GoOnlineAndPlayBack());
  EXPECT_NE(commands.find("onlinemove 4 INBOX/Archive"), std::string::npos) << commands;
  // One failed command asks one question.
  ASSERT_EQ(asked.size(), 1u) << commands;
  EXPECT_EQ(asked[0].rfind("A problem has occurred uploading an offline change.", 0), 0u);
  EXPECT_EQ(KindsOf(inbox, 4), offlinekind::kMove) << "the move waits for the next playback";
  EXPECT_TRUE(inbox->SummaryFolderFlags() & 0x80);
  // m4 is neither first nor last in the list, so the commas on both sides match the whole name and
  // not a part of m14 or another subject.
  EXPECT_EQ(OnServer({"INBOX"}).find(",m4,") != std::string::npos, true);
}

// Headers alone are in the summary after a normal listing. Without a stored body, offline reading
// gives a page that says so, and a move into a local folder is refused as a whole.
TEST_F(ImapOffline, OfflineReadsAndCopiesNeedTheStoredBody) {
  GoOffline();
  // The reader opens even though no body is stored. The size of 0 tells the difference, and the
  // first read hands out the replacement page instead of a message.
  void* reader = MSG_OpenOfflineImapMessage(&context, host.c_str(), "INBOX", 3);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(MSG_OfflineImapMessageSize(reader), 0u);
  char buffer[4096];
  const int32_t n = MSG_ReadOfflineImapMessage(reader, buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  const std::string page(buffer, static_cast<size_t>(n));
  EXPECT_EQ(page.rfind("<TITLE>Go Online to View This Message</TITLE>", 0), 0u) << page;
  EXPECT_NE(page.find("<BR><BR>In the future"), std::string::npos);
  // A read that returns 0 marks the end; the page came whole in the first read.
  EXPECT_EQ(MSG_ReadOfflineImapMessage(reader, buffer, sizeof buffer), 0);
  MSG_CloseOfflineImapMessage(reader);

  // Into a local folder a move needs the body: nothing changes without it.
  MSG_FolderInfo* local = master->FolderForFlag(folderflag::kInbox, true);
  ASSERT_TRUE(local && local->FolderKind() == 0);
  panes_test::Alerts().clear();
  EXPECT_FALSE(Move(local, {3}));
  EXPECT_NE(panes_test::AlertText().find("It has not been downloaded for offline reading."), std::string::npos)
      << panes_test::AlertText();
  // The refused move left no trace: the message is still listed and nothing waits to be played
  // back.
  EXPECT_EQ(threads->LineCount(), 14);
  EXPECT_EQ(OpCount(inbox), 0u);
}

// A message deleted offline from its own window leaves the folder's list as
// a delete in the list would have: marked deleted under the delete model
// that marks, gone under the one that removes. The server hears of both
// when the folder is played back.
TEST_F(ImapOffline, AMessageDeletedOfflineInItsWindowLeavesTheListAsInTheList) {
  // The two windows load their messages while the program is online, since no body is stored for
  // reading them offline.
  MSG_MessagePane* shown[2] = {};
  const uint32_t keys[2] = {4, 6};
  for (int i = 0; i < 2; ++i) {
    shown[i] = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
    ASSERT_NE(shown[i], nullptr);
    ASSERT_EQ(shown[i]->ShowMessage(inbox, keys[i], nullptr), eSUCCESS);
    RunStartedLoads();
  }
  GoOffline();
  // The delete model is switched on the host between the two commands, so each window deletes
  // under a different one.
  inbox->Host()->SetDeleteModelValue(0);
  ASSERT_EQ(MSG_RunPaneCommand(shown[0], MSG_CMD_DeleteMessage, nullptr, 0), 0);
  inbox->Host()->SetDeleteModelValue(2);
  ASSERT_EQ(MSG_RunPaneCommand(shown[1], MSG_CMD_DeleteMessage, nullptr, 0), 0);
  RunStartedLoads();  // the windows show the next messages
  // Under both models the delete is queued as a change of flags, not as a move into the Trash.
  EXPECT_EQ(KindsOf(inbox, 4), offlinekind::kFlagChange);
  EXPECT_EQ(KindsOf(inbox, 6), offlinekind::kFlagChange);

  // Message 4 stays listed and carries the deleted mark; 6 has left the list, which makes 13 lines
  // out of 14.
  EXPECT_GE(threads->LineOfKey(4), 0);
  EXPECT_LT(threads->LineOfKey(6), 0);
  EXPECT_EQ(threads->LineCount(), 13);
  ImapMailDB* db = inbox->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  MailMessageHdr* h = db->GetMailHdrForKey(4);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->FlagBits() & msgflag::kImapDeleted);
  h->release();
  db->Close(false);
  for (MSG_MessagePane* pane : shown) MSG_DisposePane(pane);

  panes_test::Alerts().clear();  // the windows' pages have no display here
  GoOnlineAndPlayBack();
  // The server query leaves out messages flagged \Deleted, so m4 and m6 are missing here whether
  // or not they have been expunged.
  EXPECT_EQ(OnServer({"INBOX"}), "INBOX:m1,m2,m3,m5,m7,m8,m9,m10,m11,m12,m13,m14");
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
}

// A static list behind a function, so that the captureless progress hook can reach it. It outlives
// a test; each run below clears it first.
std::vector<std::string>& ProgressTexts() {
  static std::vector<std::string> texts;
  return texts;
}

// Retrieve flagged (67) and selected (68) messages: only those bodies come
// into the offline store, with the download's progress texts, and read
// back whole with the network offline; a window showing one of them shows
// it again once it is stored.
TEST_F(ImapOffline, RetrievedMessagesReadOfflineAndOnlyThoseAreStored) {
  ops.showProgressText = [](ViewContext*, const char* text) { ProgressTexts().push_back(text ? text : ""); };
  auto* view = static_cast<MessageDBView*>(threads->MessageView());
  ASSERT_NE(view, nullptr);
  auto lineOf = [&](uint32_t uid) { return view->FindIndexForKey(uid, false); };
  ImapMailDB* db = inbox->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  // Marks the two messages in the summary directly, so the command for flagged messages has
  // something to find without a load to the server.
  for (uint32_t uid : {2u, 5u}) ASSERT_EQ(db->MarkMarked(uid, true, nullptr), 0u);
  db->Close(true);
  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
  // Message 9 is shown because it is also among those retrieved by selection below, where the
  // window is expected to load it again.
  ASSERT_EQ(message->ShowMessage(inbox, 9, nullptr), eSUCCESS);
  RunStartedLoads();

  struct Ask {
    int32_t command;
    std::vector<uint32_t> selected;
    bool enabled;
  } asks[] = {{MSG_CMD_RetrieveMarkedMessages, {}, true},
              {MSG_CMD_RetrieveSelectedMessages, {}, false},
              {MSG_CMD_RetrieveSelectedMessages, {7, 9}, true}};
  for (const Ask& a : asks) {
    std::vector<int32_t> lines;
    for (uint32_t uid : a.selected) lines.push_back(lineOf(uid));
    // Starts from the opposite of the expected answer, so a query that leaves the value untouched
    // fails.
    bool enabled = !a.enabled;
    ASSERT_EQ(MSG_QueryCommandState(threads, a.command, lines.data(), static_cast<int32_t>(lines.size()), &enabled,
                                    nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(enabled, a.enabled) << a.command << " with " << lines.size();
  }

  // An empty progress list stands for a run that must start no load at all.
  struct Run {
    int32_t command;
    std::vector<uint32_t> selected;
    std::vector<std::string> progress;
  } runs[] = {
      {MSG_CMD_RetrieveMarkedMessages,
       {},
       {"Retrieving 1 of 2 messages\n  in folder Inbox", "Received 1 of 2 messages",
        "Retrieving 2 of 2 messages\n  in folder Inbox", "Received 2 of 2 messages"}},
      // The flagged ones are stored now: a second ask fetches nothing.
      {MSG_CMD_RetrieveMarkedMessages, {}, {}},
      {MSG_CMD_RetrieveSelectedMessages,
       {7, 9},
       {"Retrieving 1 of 2 messages\n  in folder Inbox", "Received 1 of 2 messages",
        "Retrieving 2 of 2 messages\n  in folder Inbox", "Received 2 of 2 messages"}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.command);
    std::vector<int32_t> lines;
    for (uint32_t uid : r.selected) lines.push_back(lineOf(uid));
    ProgressTexts().clear();
    // The loader's list of started loads keeps growing, so the number before the command is the
    // base for the count after it.
    const size_t started = scripted_loader::Started().size();
    ASSERT_EQ(MSG_RunPaneCommand(threads, r.command, lines.data(), static_cast<int32_t>(lines.size())), 0);
    // One load is expected for the whole batch, not one for each message.
    EXPECT_EQ(scripted_loader::Pending().size(), r.progress.empty() ? 0u : 1u);
    if (!scripted_loader::Pending().empty()) {
      // While it runs, a message the window shows goes to the display, not
      // into the store; the retrieval's own load does.
      URLRecord* display = NET_AllocURLRecord("IMAP://elsewhere", 0);
      // The sink tells loads apart by their record: one the retrieval did not start gets no
      // stream.
      EXPECT_EQ(MSG_OfflineDownloadSink(&context, display), nullptr);
      NET_ReleaseURLRecord(display);
      NetStream* own = MSG_OfflineDownloadSink(&context, scripted_loader::Pending()[0].record);
      ASSERT_NE(own, nullptr);
      // This stream was asked for only to show that the sink gives one. It is ended and freed
      // here, and the real load opens its own when it runs.
      own->abort(own->data, -1);
      free(own);
      // Drops any text the trial stream caused, so that only the real retrieval is compared.
      ProgressTexts().clear();
    }
    const Ended ended = RunStartedLoads();
    // The retrieval's own load (a window's display has no page here).
    if (!ended.empty()) {
      EXPECT_GE(ended[0].second, 0) << ended[0].first;
    }
    // Other progress texts of the loads are passed over; the two prefixes pick out the retrieval's
    // own.
    std::vector<std::string> progress;
    for (const std::string& t : ProgressTexts())
      if (t.rfind("Retrieving", 0) == 0 || t.rfind("Received", 0) == 0) progress.push_back(t);
    EXPECT_EQ(progress, r.progress);
    // The window showing message 9 loaded it again after its retrieval.
    const size_t loads = scripted_loader::Started().size() - started;
    // No load when nothing was left to fetch, one for the flagged messages, and two for the
    // selected ones, because the window showing 9 reloads after them.
    EXPECT_EQ(loads, r.progress.empty() ? 0u : r.selected.empty() ? 1u : 2u);
  }
  MSG_DisposePane(message);

  GoOffline();
  for (uint32_t uid = 1; uid <= 10; ++uid) {
    SCOPED_TRACE(uid);
    // The four retrieved messages. Message 9 had also been displayed, but 1 to 10 include six that
    // were never retrieved and must give the replacement page.
    const bool stored = uid == 2 || uid == 5 || uid == 7 || uid == 9;
    EXPECT_EQ(MSG_OfflineImapFlags(&context, host.c_str(), "INBOX", uid), stored ? 128u : 0u);
    void* reader = MSG_OpenOfflineImapMessage(&context, host.c_str(), "INBOX", uid);
    ASSERT_NE(reader, nullptr);
    std::string text;
    char buffer[4096];
    // Reads in pieces of up to 4096 bytes until a read returns 0; a negative result ends the loop
    // too.
    for (int32_t n; (n = MSG_ReadOfflineImapMessage(reader, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    MSG_CloseOfflineImapMessage(reader);
    if (stored) {
      // The store keeps the lines with the local line end.
      std::string expected = Message(static_cast<int>(uid));
      // Erases just the carriage return of each pair, and stops when no pair is left.
      for (size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
      EXPECT_EQ(text, expected);
    } else {
      EXPECT_EQ(text.rfind("<TITLE>Go Online to View This Message</TITLE>", 0), 0u) << text;
    }
  }
}

// Online, the command goes straight to the server: the subfolders are deleted, while the Trash
// itself stays and is left empty.
TEST_F(ImapOffline, EmptyingTheServerTrashDeletesItsSubfoldersAndMessages) {
  // The subfolder has to be known to the program first; otherwise finding nothing after the
  // command would prove nothing.
  ASSERT_NE(container->FindOrCreateFolder("INBOX/Trash/Old", false), nullptr);
  EXPECT_EQ(threads->RunCommand(MSG_CMD_EmptyTrash, nullptr, 0), eSUCCESS);
  const std::string commands = Commands(RunStartedLoads());
  // "INBOX.Trash:" is present without messages, and the two ending in "-" can no longer be
  // selected.
  EXPECT_EQ(OnServer({"INBOX.Trash", "INBOX.Trash.Old", "INBOX.Trash.Older"}),
            "INBOX.Trash: INBOX.Trash.Old:- INBOX.Trash.Older:-")
      << commands << server.Log();
  EXPECT_EQ(container->FindOrCreateFolder("INBOX/Trash/Old", false), nullptr);
  EXPECT_EQ(trash->ChildCount(), 0);
  // "INBOX:" is six characters long, so m1 right after it shows that the INBOX's first message was
  // left alone.
  EXPECT_EQ(OnServer({"INBOX"}).find("m1,"), 6u);
}

// The order on the server decides the result: if the delete-all went first, the message moved
// afterwards would be left in the Trash.
TEST_F(ImapOffline, AnEmptiedTrashOfflineIsEmptiedOnTheServerLater) {
  GoOffline();
  // A move into the Trash first, then the Trash emptied: the move reaches
  // the server before the delete-all.
  ASSERT_TRUE(Move(trash, {8}));
  EXPECT_EQ(threads->RunCommand(MSG_CMD_EmptyTrash, nullptr, 0), eSUCCESS);
  EXPECT_TRUE(scripted_loader::Pending().empty());
  ImapMailDB* db = trash->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->Close(false);
  // The local list is empty at once, including the entry the move had just placed there, although
  // the server still holds m20 and m8 is still in its INBOX.
  EXPECT_EQ(keys.Count(), 0u);
  const std::string commands = Commands(GoOnlineAndPlayBack());
  EXPECT_NE(commands.find("onlinemove 8 INBOX/Trash\n"), std::string::npos) << commands;
  EXPECT_LT(commands.find("onlinemove 8"), commands.find("deleteallmsgs"));
  // Both m20 and the moved m8 are gone from the server.
  EXPECT_EQ(OnServer({"INBOX.Trash"}), "INBOX.Trash:") << commands;
  EXPECT_EQ(OpCount(trash), 0u);
}

// Being online again is not enough to send the work: here no playback is started, and the queued
// flag goes out when its own folder is opened.
TEST_F(ImapOffline, OpeningAFolderOnlinePlaysItsQueuedWorkBackFirst) {
  GoOffline();
  ASSERT_EQ(inbox->RecordFlagChangesOffline({6}, kImapFlagged, true), 0);
  PREF_WriteBool("network.online", true);
  // Another folder is shown first, so that going back to the INBOX really opens it again.
  ASSERT_EQ(threads->LoadFolderUrl(archive, nullptr), eSUCCESS);
  RunStartedLoads();
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  const std::string commands = Commands(RunStartedLoads());
  // The exact list: the queued flag is sent after a light select and before the full one, so the
  // listing that follows already sees the new flag.
  EXPECT_EQ(commands, "liteselect\nsetmsgflags 6 4\nselect\nonoffsynchcomplete\n");
  EXPECT_EQ(FlagsOf(6), "\\Flagged");
  EXPECT_EQ(OpCount(inbox), 0u);
  EXPECT_EQ(threads->LineCount(), 14);
}

// The going-offline chain's mail step with an IMAP server: the queued work
// goes first, then the bodies of the folders kept for offline use come
// into the offline store; at the end the program is offline and reads
// (and moves) them from there.
TEST_F(ImapOffline, SynchronizingStoresTheBodiesOfOfflineFoldersThenGoesOffline) {
  // Marks the INBOX as a folder kept for offline use, which makes the chain fetch its bodies. The
  // other folders are not marked by the test.
  inbox->SetSummaryFolderFlags(inbox->SummaryFolderFlags() | imapsummary::kOffline);
  GoOffline();
  ASSERT_EQ(inbox->RecordFlagChangesOffline({2}, kImapFlagged, true), 0);
  // Started while offline with work queued. The call itself puts the program online, and the loads
  // still wait in the queue for the test to run them.
  EXPECT_EQ(MSG_StartOfflineSyncEx(master, threads, false, true, false, false, true), 0);
  EXPECT_FALSE(NET_WorkingOffline()) << "online for the chain's loads";
  const std::string commands = Commands(RunStartedLoads());
  EXPECT_NE(commands.find("setmsgflags 2 4\n"), std::string::npos) << commands;
  EXPECT_NE(commands.find("fetch\n"), std::string::npos) << commands;
  // The chain has ended by itself: the test never switches the preference back.
  EXPECT_TRUE(NET_WorkingOffline()) << commands;
  EXPECT_EQ(FlagsOf(2), "\\Flagged");
  // Message 3 was not opened or retrieved by the test, so its body can only have come in with the
  // folder.
  EXPECT_EQ(MSG_OfflineImapFlags(&context, host.c_str(), "INBOX", 3), 128u);
  void* reader = MSG_OpenOfflineImapMessage(&context, host.c_str(), "INBOX", 3);
  ASSERT_NE(reader, nullptr);
  // With a stored body the size is known before reading, so one read of exactly that many bytes
  // takes the whole message.
  std::string text(MSG_OfflineImapMessageSize(reader), '\0');
  ASSERT_GT(text.size(), 0u);
  ASSERT_EQ(MSG_ReadOfflineImapMessage(reader, text.data(), static_cast<int32_t>(text.size())),
            static_cast<int32_t>(text.size()));
  EXPECT_NE(text.find("Subject: m3"), std::string::npos) << text;
  EXPECT_NE(text.find("m3 body"), std::string::npos) << text;
  // Read to its end offline, an unread message gets \Seen queued.
  char rest[16];
  EXPECT_EQ(MSG_ReadOfflineImapMessage(reader, rest, sizeof rest), 0);
  MSG_CloseOfflineImapMessage(reader);
  EXPECT_EQ(KindsOf(inbox, 3), offlinekind::kFlagChange);

  // With its body stored, a move into a local folder works offline.
  MSG_FolderInfo* local = master->FolderForFlag(folderflag::kInbox, true);
  ASSERT_TRUE(local && local->FolderKind() == 0);
  // The same kind of move is refused when the body is not stored, as the test of offline reads
  // shows.
  EXPECT_TRUE(Move(local, {4})) << panes_test::AlertText();
  EXPECT_EQ(threads->LineCount(), 13);
  // A local folder cannot take part in a move on the server, so the source waits as a change of
  // flags. The bit is tested alone, since other kinds may be set with it.
  EXPECT_NE(KindsOf(inbox, 4) & offlinekind::kFlagChange, 0u);
  EXPECT_NE(cvtest::ReadFile(static_cast<MSG_FolderInfoMail*>(local)->Path()).find("m4 body"), std::string::npos);
}

// Two servers: a copy between them goes through a temporary local folder;
// a move deletes its sources only once the other server took every
// message.
class ImapBetweenServers : public ImapOffline {
 protected:
  // Adds a second account to the base fixture. The second server starts first; its account is
  // written after the base SetUp, which sets up the preferences and opens the master.
  void SetUp() override {
    ASSERT_TRUE(second.Start()) << second.error();
    ASSERT_TRUE(second.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Kept"})) << second.error();
    secondHost = "127.0.0.1:" + std::to_string(second.port());
    ImapOffline::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this one has to check
    // before it uses the master.
    if (HasFatalFailure()) return;
    const std::string key = "mail.imap.server." + secondHost + ".";
    PREF_WriteString((key + "userName").c_str(), cvtest::DovecotImap::kUser);
    PREF_WriteBool((key + "remember_password").c_str(), true);
    // The password is kept in its obscured form; the string comes from the heap and is released
    // once it is written.
    char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
    PREF_WriteString((key + "password").c_str(), obscured);
    free(obscured);
    PREF_WriteBool((key + "using_subscription").c_str(), false);
    PREF_WriteString("network.hosts.imap_servers", (host + "," + secondHost).c_str());
    // The master opened when only the first server was known, so the new host is read from the
    // preferences and put into the folder tree by hand. The local name hides the fixture's folder
    // of the same name.
    MSG_IMAPHost* other = MSG_IMAPHost::ReadFromPrefs(secondHost.c_str(), master->ImapHostTable());
    ASSERT_NE(other, nullptr);
    MSG_BuildImapHostTree(master->ImapHostTable(), other, master->FolderTreeRoot());
    char* url = MSG_ImapDiscoverAllBoxesUrl(secondHost.c_str());
    URLRecord* record = NET_AllocURLRecord(url, 0);
    free(url);
    record->internalLoad = 1;
    // Runs the discovery directly and not through the queue, so the record is allocated and
    // released here.
    ASSERT_GE(panes_test::RunImapLoad(record, &context, 65), 0) << second.Log() << panes_test::AlertText();
    NET_ReleaseURLRecord(record);
    // Can be found only now, after the discovery has listed the second server's folders.
    kept = master->FindImapFolder(secondHost.c_str(), "INBOX/Kept");
    ASSERT_NE(kept, nullptr);
  }
  std::string OnSecond(const char* box) {
    std::string text = second.Oracle(
        "m.select(sys.argv[1], readonly=True)\n"
        "typ, data = m.search(None, 'UNDELETED')\n"
        "subjects = []\n"
        "for n in data[0].split():\n"
        "    typ, d = m.fetch(n, '(BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
        "    subjects.append(email.message_from_bytes(d[0][1])['Subject'])\n"
        "print(','.join(sorted(subjects, key=lambda s: int(s[1:]))))\n",
        {box});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  cvtest::DovecotImap second;
  std::string secondHost;
  MSG_IMAPFolderInfoMail* kept = nullptr;
};

// Three requests in a row: a copy, a move, and a move that the other server refuses. Across
// servers a move is an upload followed by a delete at the source, so the delete must wait for the
// upload's success.
TEST_F(ImapBetweenServers, AMoveToAnotherServerDeletesTheSourcesOnlyAfterTheCopy) {
  ASSERT_TRUE(Move(kept, {2, 3}, false));
  // Called to run the copy's loads; the text is not needed.
  Commands(RunStartedLoads());
  EXPECT_EQ(OnSecond("INBOX.Kept"), "m2,m3") << second.Log();
  // "INBOX:m1," is nine characters long, so m2 and m3 still stand right after m1.
  EXPECT_EQ(OnServer({"INBOX"}).find("m2,m3"), 9u) << "a copy leaves the sources";
  ASSERT_TRUE(Move(kept, {5, 6}));
  const std::string commands = Commands(RunStartedLoads());
  EXPECT_EQ(OnSecond("INBOX.Kept"), "m2,m3,m5,m6") << commands;
  EXPECT_EQ(OnServer({"INBOX"}), "INBOX:m1,m2,m3,m4,m7,m8,m9,m10,m11,m12,m13,m14") << commands;
  // The upload comes before the delete, so a failure between the two leaves the messages on the
  // first server.
  EXPECT_LT(commands.find("offlinetoonlinecopy"), commands.find("deletemsg")) << commands;
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();

  // The other server refusing the messages leaves the sources in place.
  ASSERT_TRUE(second.Doveadm({"mailbox", "delete", "-u", "test", "INBOX.Kept"})) << second.error();
  ASSERT_TRUE(Move(kept, {7}));
  const std::string refused = Commands(RunStartedLoads());
  // No delete is sent after the refused upload, m7 stays where it was, and the user is told.
  EXPECT_EQ(refused.find("deletemsg"), std::string::npos) << refused;
  EXPECT_NE(OnServer({"INBOX"}).find(",m7,"), std::string::npos);
  EXPECT_FALSE(panes_test::Alerts().empty());
}

// A folder dragged onto the other server is made again there, depth
// first, each folder's messages copied before its subfolders; the dragged
// folder stays.
TEST_F(ImapBetweenServers, AFolderHierarchyIsRecreatedOnTheOtherServer) {
  // Three levels on one branch and an empty folder on the other, so the order of descent and the
  // case without messages both show.
  for (const char* box : {"INBOX.Tree", "INBOX.Tree.Mid", "INBOX.Tree.Mid.Leaf", "INBOX.Tree.Side"})
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
  ASSERT_TRUE(server.Save("INBOX.Tree", Message(30)));
  ASSERT_TRUE(server.Save("INBOX.Tree.Mid", Message(31)));
  ASSERT_TRUE(server.Save("INBOX.Tree.Mid", Message(32)));
  ASSERT_TRUE(server.Save("INBOX.Tree.Mid.Leaf", Message(33)));
  // The mailboxes were made on the server behind the program's back; listing again brings them
  // into the tree.
  ASSERT_GE(panes_test::DiscoverImapBoxes(host, &context, 65), 0);
  MSG_IMAPFolderInfoMail* tree = container->FindOrCreateFolder("INBOX/Tree", false);
  ASSERT_NE(tree, nullptr);
  // Mid and Side; Leaf is a child of Mid and does not count here.
  ASSERT_EQ(tree->ChildCount(), 2);
  MSG_IMAPFolderInfoMail* to = master->FindImapFolder(secondHost.c_str(), "INBOX");
  ASSERT_NE(to, nullptr);
  auto* folders = static_cast<MSG_FolderPane*>(MSG_NewFolderPane(&context, master));
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->MoveFolders({tree}, to, false), eSUCCESS);
  Ended ended;
  for (int guard = 0; !scripted_loader::Pending().empty() && guard < 80; ++guard) {
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = panes_test::RunImapLoad(load.record, load.context, 65);
    ended.emplace_back(load.address, status);
    scripted_loader::FinishNext(status);
  }
  // Reduces the loads to the two kinds that matter, each with the last part of its folder path: an
  // address ending in "INBOX/Tree/Mid" becomes "Mid".
  std::string order;
  for (const auto& [address, status] : ended) {
    EXPECT_GE(status, 0) << address;
    if (address.find("?create>") != std::string::npos)
      order += "create " + address.substr(address.rfind('/') + 1) + "\n";
    if (address.find("?offlinetoonlinecopy>") != std::string::npos)
      order += "copy into " + address.substr(address.rfind('/') + 1) + "\n";
  }
  // Each folder is made before anything goes into it or below it, and the Mid branch is finished
  // before Side begins. Side has no messages, so it is created and no copy follows.
  EXPECT_EQ(order,
            "create Tree\ncopy into Tree\ncreate Mid\ncopy into Mid\ncreate Leaf\ncopy into Leaf\ncreate Side\n");
  EXPECT_EQ(OnSecond("INBOX.Tree"), "m30") << second.Log();
  EXPECT_EQ(OnSecond("INBOX.Tree.Mid"), "m31,m32");
  EXPECT_EQ(OnSecond("INBOX.Tree.Mid.Leaf"), "m33");
  EXPECT_EQ(OnSecond("INBOX.Tree.Side"), "");
  EXPECT_EQ(OnServer({"INBOX.Tree.Mid"}), "INBOX.Tree.Mid:m31,m32") << "the source stays";
  MSG_DisposePane(folders);
}

// The namespaces the server gave decide which folders are their roots
// ("INBOX" under dovecot's "INBOX." prefix), whatever the folders held.
// Articles of a newsgroup on INN copied into folders: into a local folder
// straight into its mailbox, into an IMAP folder through a temporary
// local folder of our own that goes once the server took them.
class NewsIntoFolders : public ImapOffline {
 protected:
  // The news settings and directories are prepared before the base SetUp opens the master; the
  // group is looked up and listed afterwards.
  void SetUp() override {
    ASSERT_TRUE(inn.Start({"local.test"})) << inn.error();
    for (int n = 1; n <= 2; ++n) {
      // The body's first line begins with "From ", which a mailbox file would take for the start
      // of a message; the tests check that it is stored with a '>' before it.
      const std::string reply = inn.Post("From: Ann <ann@example.com>\nNewsgroups: local.test\nSubject: article " +
                                         std::to_string(n) + "\nMessage-ID: <a" + std::to_string(n) +
                                         "@example.com>\n\nFrom the start of a line\nbody " + std::to_string(n) + "\n");
      // 240 is the NNTP reply to an article that was accepted.
      ASSERT_EQ(reply.substr(0, 3), "240") << reply;
    }
    mkdir((home / "News").c_str(), 0700);
    mkdir((home / "Mail").c_str(), 0700);
    mkdir((home / "tmp").c_str(), 0700);
    // The colon after the group's name marks it as subscribed, and no article numbers after it
    // means that none has been read.
    std::ofstream(home / "News/.newsrc") << "options -x\nlocal.test:\n";
    XP_SetNewsDirectorySetting((home / "News").c_str());
    // Built here and not with the fixture, after the directories under the home exist; it is held
    // until the fixture is destroyed.
    profile.emplace(home.path());
    // A temporary directory of the test's own, so the count of leftover copy files sees no one
    // else's.
    XP_SetTempDirectorySetting((home / "tmp").c_str());
    XP_SetNewsHostResolver([](const char*) { return true; });
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_WriteBool("news.enabled", true);
    PREF_WriteBool("news.notify.on", false);
    PREF_WriteString("network.hosts.nntp_server", "127.0.0.1");
    PREF_WriteInt("news.server_port", inn.port());
    NET_CleanupNews();
    NET_RegisterNewsModule();
    ImapOffline::SetUp();
    if (HasFatalFailure()) return;
    master->FolderTreeRoot();
    group = master->DefaultNewsHost() ? master->DefaultNewsHost()->GroupFolderNamed("local.test") : nullptr;
    ASSERT_NE(group, nullptr);
    news = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
    ASSERT_EQ(news->LoadFolder(group, 0), eSUCCESS);
    ASSERT_FALSE(scripted_loader::Pending().empty());
    // The group's overview is a news load, so it is run by RunNews; RunStartedLoads would treat it
    // as an IMAP one.
    scripted_loader::FinishNext(RunNews(scripted_loader::Pending().front().record));
    ASSERT_EQ(MSG_LineCount(news), 2);
  }
  // The news pane goes before the base class disposes the master. The directory settings and
  // preferences are global, so they are reset before the home directory they point into is
  // removed.
  void TearDown() override {
    if (news) MSG_DisposePane(news);
    ImapOffline::TearDown();
    NET_CleanupNews();
    XP_SetNewsDirectorySetting(nullptr);
    XP_SetTempDirectorySetting(nullptr);
    PREF_ClearUserPref("news.server_port");
    PREF_ClearUserPref("network.hosts.nntp_server");
  }
  // The group's overview load, run against INN as the network library would.
  int32_t RunNews(URLRecord* record) {
    ConnectionEntry entry{};
    entry.record = record;
    // -1 stands for no descriptor, both for the connected socket and for one still connecting.
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &context;
    entry.format = FO_PRESENT;
    int rc = NET_NewsLoad(&entry, nullptr);
    // Steps the protocol until it fails, drops its protocol data or reaches 20000 steps, which
    // keeps a stuck connection from hanging the test.
    for (int i = 0; rc >= 0 && entry.protocolData && i < 20000; ++i) {
      const int fd = entry.connectSocket >= 0 ? entry.connectSocket : entry.socket;
      if (fd >= 0) {
        // A socket still connecting becomes writable when it is done, so that one is waited on for
        // output and a connected one for input. Each wait lasts two seconds at most.
        pollfd p{fd, static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
        poll(&p, 1, 2000);
      }
      rc = NET_ProcessNews(&entry);
    }
    return entry.status;
  }
  // The article loads run on the network library's own connections; the
  // copy's later steps are the pane's queued loads.
  std::string CopyArticles(MSG_FolderInfo* to, std::vector<uint32_t> keys, size_t alertsBefore = 0) {
    XPUint32Array list;
    for (uint32_t k : keys) list.Append(k);
    if (!group->QueueCopyInto(to, list, false, news)) return "not started";
    // Waits until a load is queued, the temporary folder is gone or a new alert has come, each of
    // which ends the fetching. A copy into a local folder makes no temporary folder and leaves the
    // loop at once, so its test does its own waiting. alertsBefore is the number of alerts already
    // there.
    for (int i = 0; i < 20000 && scripted_loader::Pending().empty() && TempsLeft() > 0 &&
                    panes_test::Alerts().size() == alertsBefore;
         ++i) {
      NET_PollConnections(-1, 2);
      usleep(1000);
    }
    return Commands(RunStartedLoads());
  }
  // Counts directory entries by the prefix of the copy's temporary folders, including any file
  // beside them with the same prefix.
  int TempsLeft() {
    int n = 0;
    if (DIR* d = opendir((home / "tmp").c_str())) {
      while (dirent* e = readdir(d)) n += strncmp(e->d_name, "zqcopy", 6) == 0;
      closedir(d);
    }
    return n;
  }
  // Subject and first body line of each message of the box.
  std::string Archive() {
    // Gives "article 1:first line|article 2:first line", sorted so that the order of arrival does
    // not matter. The mailbox is opened read-only, so fetching whole messages does not mark them
    // read.
    std::string text = server.Oracle(
        "m.select('INBOX.Archive', readonly=True)\n"
        "typ, data = m.search(None, 'ALL')\n"
        "out = []\n"
        "for n in data[0].split():\n"
        "    typ, d = m.fetch(n, '(RFC822)')\n"
        "    msg = email.message_from_bytes(d[0][1])\n"
        "    out.append(msg['Subject'] + ':' + msg.get_payload().splitlines()[0])\n"
        "print('|'.join(sorted(out)))\n");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  cvtest::InnServer inn;
  std::optional<panes_test::ProfileDirectory> profile;
  MSG_FolderInfoNews* group = nullptr;
  MSG_ThreadPane* news = nullptr;
};

// Follows one copy that succeeds and one that lacks an article; the temporary folder must be gone
// after both.
TEST_F(NewsIntoFolders, ArticlesReachAnImapFolderThroughATemporaryFolderThatGoes) {
  const std::string commands = CopyArticles(archive, {1, 2});
  EXPECT_NE(commands.find("offlinetoonlinecopy"), std::string::npos) << commands;
  // The '>' put before "From " for the mailbox file is part of what reaches the server.
  EXPECT_EQ(Archive(), "article 1:>From the start of a line|article 2:>From the start of a line")
      << commands << panes_test::AlertText();
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  EXPECT_EQ(TempsLeft(), 0);
  // The group keeps its articles.
  EXPECT_EQ(MSG_LineCount(news), 2);

  // An article the server no longer has: nothing goes up, the user is
  // told, and the temporary folder goes all the same.
  const std::string partial = CopyArticles(archive, {1, 7});
  EXPECT_EQ(partial.find("offlinetoonlinecopy"), std::string::npos) << partial;
  ASSERT_FALSE(panes_test::Alerts().empty());
  EXPECT_NE(panes_test::AlertText().find("The IMAP message copy failed."), std::string::npos)
      << panes_test::AlertText();
  EXPECT_EQ(Archive().find("article 1", Archive().find("article 2")), std::string::npos);
  EXPECT_EQ(TempsLeft(), 0);
}

// Here the articles are appended to the mailbox file itself, so the checks read that file and its
// summary and not the server.
TEST_F(NewsIntoFolders, ArticlesCopiedIntoALocalFolderAreMessagesOfItsMailbox) {
  const std::string path = home / "Mail/Saved";
  // Creates the empty mailbox file before a folder is made for its path.
  std::ofstream(path).close();
  // The test makes this folder itself and deletes it at the end, after the copy into it has
  // finished.
  MSG_FolderInfoMail* saved = MSG_FolderInfoMail::CreateFromPath(path.c_str(), 2, 0);
  ASSERT_NE(saved, nullptr);
  // Asked for in reverse, to show that the mailbox keeps the order of the request and not that of
  // the article numbers.
  CopyArticles(saved, {2, 1});
  for (int i = 0; i < 20000 && MessagesIn(path) < 2; ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string mailbox = text.str();
  EXPECT_EQ(mailbox.rfind("From - ", 0), 0u) << mailbox;
  EXPECT_LT(mailbox.find("Subject: article 2"), mailbox.find("Subject: article 1")) << mailbox;
  // The quoted line is matched with its line ends, so it stands as a line of its own and does not
  // begin a message.
  EXPECT_NE(mailbox.find("\n>From the start of a line\n"), std::string::npos) << mailbox;
  EXPECT_EQ(mailbox.find('\r'), std::string::npos);
  MailDB* db = nullptr;
  // Opens the summary anew from the path: the copy has to have entered both messages there as well
  // as in the mailbox.
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &db, false), 0);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  EXPECT_EQ(keys.Count(), 2u);
  db->Close(false);
  EXPECT_TRUE(panes_test::Alerts().empty()) << panes_test::AlertText();
  delete saved;
}

TEST_F(ImapOffline, NamespaceRootsAreRecomputedAndDelimitersAdopted) {
  std::vector<std::pair<MSG_IMAPFolderInfoMail*, bool>> roots;
  MSG_FolderWalker walk(container);
  for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step())
    if (f->FolderKind() == 1) {
      auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(f);
      roots.emplace_back(imap, imap->IsNamespaceRoot());
      // Every recorded answer is turned into its opposite, so a folder that the refresh passes
      // over keeps the wrong value and fails the comparison below.
      imap->SetIsNamespaceRoot(!imap->IsNamespaceRoot());
    }
  ASSERT_GE(roots.size(), 4u);
  container->RefreshFolderNamespaces();
  for (const auto& [folder, root] : roots) EXPECT_EQ(folder->IsNamespaceRoot(), root) << folder->OnlineName();
  EXPECT_TRUE(inbox->IsNamespaceRoot());
  EXPECT_FALSE(archive->IsNamespaceRoot());
  // Gives the folder a wrong delimiter; adopting must bring back the '.' of the server's "INBOX."
  // namespace.
  archive->SetDelimiter('/');
  archive->AdoptNamespaceDelimiter();
  EXPECT_EQ(archive->DelimiterChar(), '.');
}

// The server's pages open only as web pages; a folder's own page is asked
// of the server first when unknown. Listing a server again is queued on the
// folder pane.
TEST_F(ImapOffline, ServerPagesAndRediscovery) {
  MSG_IMAPHost* h = inbox->Host();
  ASSERT_NE(h, nullptr);
  // With no address set yet, the command is refused and nothing is opened.
  EXPECT_FALSE(h->RunServerCommand(threads, inbox, 0)) << "no account page known";
  h->SetAdminURL("http://example.org/account");
  h->SetManageListsURL(nullptr);  // the server's answer came, naming no lists page
  ASSERT_TRUE(h->HasServerCommand(2));
  EXPECT_FALSE(h->HasServerCommand(3));
  EXPECT_TRUE(h->RunServerCommand(threads, nullptr, 0));
  ASSERT_FALSE(scripted_loader::Pending().empty());
  EXPECT_EQ(scripted_loader::Pending().back().address, "http://example.org/account");
  // A web address is not run against the mail server; the load is just finished.
  scripted_loader::FinishNext(0);
  // The command reports success although no page opens yet: what it starts is the request to the
  // server for the folder's addresses.
  EXPECT_TRUE(h->RunServerCommand(threads, archive, 2));
  ASSERT_FALSE(scripted_loader::Pending().empty());
  EXPECT_NE(scripted_loader::Pending().front().address.find("?refreshfolderurls>"), std::string::npos);
  RunStartedLoads();
  // Sets a known address that is not a web page. The command must refuse it and not ask the server
  // or load it.
  archive->SetPageURL("javascript:alert(1)");
  EXPECT_FALSE(h->RunServerCommand(threads, archive, 2)) << "never a script";
  archive->SetPageURL("https://example.org/archive");
  EXPECT_TRUE(h->RunServerCommand(threads, archive, 2));
  ASSERT_FALSE(scripted_loader::Pending().empty());
  EXPECT_EQ(scripted_loader::Pending().back().address, "https://example.org/archive");
  scripted_loader::FinishNext(0);

  MSG_Pane* folders = MSG_NewFolderPane(&context, master);
  ASSERT_NE(folders, nullptr);
  // With a folder pane open, the listing is handed to that pane, so asking the container again has
  // nothing left to start and one discovery runs.
  h->RediscoverFolders();
  EXPECT_FALSE(container->Rediscover()) << "the folder pane took it";
  const std::string commands = Commands(RunStartedLoads());
  EXPECT_EQ(commands, "discoverallboxes\n");
  // The same object comes back after the relisting, so pointers to a folder held elsewhere stay
  // good.
  EXPECT_EQ(container->FindOrCreateFolder("INBOX/Archive", false), archive);
  MSG_DisposePane(folders);
}

// The management entries open a folder's pages through a pane of the
// window, and only for IMAP folders whose server names them.
TEST_F(ImapOffline, TheManageEntriesOpenTheServersPagesForAFolder) {
  MSG_IMAPHost* h = inbox->Host();
  ASSERT_NE(h, nullptr);
  MSG_FolderInfo* local = master->FolderForFlag(folderflag::kTrash, true);
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(MSG_CanManageFolder(archive, 2)) << "no account page known";
  h->SetAdminURL("http://example.org/account");
  h->SetManageListsURL("http://example.org/lists");
  archive->SetPageURL("https://example.org/archive");
  // Each row gives what the query must answer and the page that opens, null where the request is
  // refused. The local folder and the null one are refused although the IMAP host's pages are
  // known.
  struct {
    MSG_FolderInfo* folder;
    int32_t kind;
    bool can;
    const char* opens;
  } cases[] = {{archive, 2, true, "https://example.org/archive"},
               {archive, 3, true, "http://example.org/lists"},
               {archive, 1, false, nullptr},
               {local, 0, false, nullptr},
               {nullptr, 2, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(MSG_CanManageFolder(c.folder, c.kind), c.can);
    // Compares started loads and not pending ones, so a load that had already finished would be
    // noticed too.
    const size_t before = scripted_loader::Started().size();
    EXPECT_EQ(MSG_ManageFolder(&context, c.folder, c.kind), c.opens != nullptr);
    if (!c.opens) {
      EXPECT_EQ(scripted_loader::Started().size(), before);
      continue;
    }
    ASSERT_FALSE(scripted_loader::Pending().empty());
    EXPECT_EQ(scripted_loader::Pending().back().address, c.opens);
    scripted_loader::FinishNext(0);
  }
  // Shares the hooks of the real window but has no pane made for it.
  ViewContext paneless{};
  paneless.ops = &ops;
  EXPECT_FALSE(MSG_ManageFolder(&paneless, archive, 2)) << "a window without a pane loads nothing";
}

namespace {

// What the hooks have seen. It is kept in a static because the hooks are plain functions without
// captures; windows counts those open now, and timers holds callbacks until the test runs them.
struct AclWindow {
  int windows = 0;
  std::vector<std::string> texts;
  std::vector<std::pair<FE_TimerCallback, void*>> timers;
};
AclWindow& Acl() {
  static AclWindow seen;
  return seen;
}

}  // namespace

// Refreshing a folder's rights reads its ACL from dovecot under a progress
// window: another user's rights make it shared, and a second refresh after
// the server dropped them forgets them.
TEST_F(ImapOffline, RefreshingAFoldersAclReadsItsRightsFromTheServer) {
  // These loads run on the network library's own connections and not through the scripted queue,
  // so they are driven by polling.
  NET_RegisterImapModule();
  Acl() = AclWindow{};
  cvtest::SlotSnapshot slots;  // the progress window and timers are this test's
  FE_ProgressOps progress = {};
  progress.progressWindowNew = [](ViewContext*, int) {
    ++Acl().windows;
    // Only a value that is not null; the hooks here ignore the window they are handed, so it is
    // not used as a real one.
    return reinterpret_cast<FE_ProgressWindow*>(&Acl());
  };
  // One function serves the title and both lines, so the texts are gathered in the order in which
  // they were set.
  auto text = [](FE_ProgressWindow*, const char* t) { Acl().texts.push_back(t ? t : ""); };
  progress.progressWindowTitle = text;
  progress.progressWindowLine1 = text;
  progress.progressWindowLine2 = text;
  progress.progressWindowShow = [](FE_ProgressWindow*) { Acl().texts.push_back("<shown>"); };
  progress.progressWindowHide = [](FE_ProgressWindow*) {};
  progress.progressWindowFree = [](FE_ProgressWindow*) { --Acl().windows; };
  progress.progressWindowRange = [](FE_ProgressWindow*, int32_t, int32_t) {};
  FE_InstallProgressOps(progress);
  FE_EventOps events = {};
  events.timerAdd = [](FE_TimerCallback callback, void* closure, uint32_t) -> uint32_t {
    Acl().timers.emplace_back(callback, closure);
    // The new length serves as the timer's id, so the first is 1 and none is 0.
    return static_cast<uint32_t>(Acl().timers.size());
  };
  FE_InstallEventOps(events);
  auto refresh = [&](const std::string& url) {
    MSG_RefreshFolderAcl(url.c_str());
    // Polls until no load is being processed, for 60 seconds at most. Timers asked for meanwhile
    // are run afterwards, without waiting for their delay.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (NET_ProcessingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
      NET_PollConnections(-1, 2);
      poll(nullptr, 0, 5);
    }
    // The list is taken out before its callbacks run, so one that sets another timer adds to the
    // emptied list and does not disturb the loop.
    auto timers = std::move(Acl().timers);
    Acl().timers.clear();
    for (auto& [callback, closure] : timers) callback(closure);
  };
  // %2F is the escaped '/' of the folder's name, which the next check resolves back to the
  // Archive.
  const std::string url = "IMAP://" + host + "/INBOX%2FArchive";
  ASSERT_EQ(master->FolderForUrl(url.c_str(), false), archive);
  ASSERT_TRUE(archive->Host()->SupportsACL());
  std::string set = server.Oracle("print(m.setacl('INBOX.Archive', 'bob', 'lr')[0])\n");
  ASSERT_EQ(set, "OK\n") << server.Log();

  // Another client gave bob his rights, so the program does not know of them until it asks.
  EXPECT_EQ(archive->Rights()->RightsOf("bob"), nullptr);
  refresh(url);
  EXPECT_STREQ(archive->Rights()->RightsOf("bob"), "lr") << server.Log() << panes_test::AlertText();
  EXPECT_TRUE(archive->Rights()->IsShared());
  EXPECT_TRUE(archive->FlagWord() & folderflag::kImapShared);
  EXPECT_EQ(Acl().texts, (std::vector<std::string>{"Refreshing ACL", "Refreshing ACL...", "", "<shown>"}));
  // The count rises with each window made and falls with each one freed, so 0 means that none was
  // left open.
  EXPECT_EQ(Acl().windows, 0) << "the window went with the load";

  ASSERT_EQ(server.Oracle("print(m.deleteacl('INBOX.Archive', 'bob')[0])\n"), "OK\n");
  refresh(url);
  EXPECT_EQ(archive->Rights()->RightsOf("bob"), nullptr);
  EXPECT_FALSE(archive->FlagWord() & folderflag::kImapShared);

  // Nothing loads for a folder that is not on an IMAP server.
  Acl().texts.clear();
  // A local address and an IMAP folder that does not exist: for neither may a progress window
  // appear.
  refresh("mailbox:/nowhere");
  refresh("IMAP://" + host + "/INBOX%2Fnowhere");
  EXPECT_TRUE(Acl().texts.empty());
}

// The folder pane's commands on server folders, answered yes to every
// question and with names from a prompt.
class ImapFolderCommands : public ImapOffline {
 protected:
  // The question hooks can be set after the base SetUp because the context points at the same set
  // of operations.
  void SetUp() override {
    ImapOffline::SetUp();
    ops.askConfirm = [](ViewContext*, const char*) { return 1; };
    ops.askTextTitled = [](ViewContext*, const char*, const char*, const char*) -> char* {
      // A heap copy, since the prompt hands back a plain char pointer that the shared text must
      // not be given away through.
      return strdup(Typed().c_str());
    };
    folders = static_cast<MSG_FolderPane*>(MSG_NewFolderPane(&context, master));
    ASSERT_NE(folders, nullptr);
  }
  void TearDown() override {
    if (folders) MSG_DisposePane(folders);
    ImapOffline::TearDown();
  }
  static std::string& Typed() {
    static std::string text;
    return text;
  }
  // The server's mailboxes, sorted, one a line.
  std::string Boxes() {
    // Keeps the part of each LIST line after the "." delimiter, without quotes. Each name ends in
    // a newline, so a search for "INBOX.Other\n" does not match a folder below it.
    return server.Oracle(
        "typ, data = m.list()\n"
        "print('\\n'.join(sorted(d.decode().split(' \".\" ')[-1].strip('\"') for d in data)))\n");
  }
  int32_t Line(MSG_FolderInfo* folder) { return folders->LineOfFolder(folder, true); }
  MSG_FolderPane* folders = nullptr;
};

// A refused name first, then a rename with its undo and redo, each of them carried out by the
// server and checked there.
TEST_F(ImapFolderCommands, ARenameIsDoneByTheServerAndUndoneThere) {
  // The delimiter is refused, with the message that names it; nothing is sent.
  Typed() = "Ar.chive";
  int32_t line = Line(archive);
  ASSERT_GE(line, 0);
  bool enabled = false;
  folders->QueryCommandState(MSG_CMD_RenameFolder, &line, 1, &enabled, nullptr, nullptr, nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(folders->RunCommand(MSG_CMD_RenameFolder, &line, 1), eNO_SUCH_FOLDER);
  EXPECT_NE(panes_test::AlertText().find("The . character is reserved on imap server. Please choose another name."),
            std::string::npos)
      << panes_test::AlertText();
  EXPECT_TRUE(scripted_loader::Pending().empty());

  Typed() = "Kept";
  // The line found earlier is still right, because the refused rename changed nothing.
  ASSERT_EQ(folders->RunCommand(MSG_CMD_RenameFolder, &line, 1), eSUCCESS);
  RunStartedLoads();
  const std::string renamed = Boxes();
  EXPECT_NE(renamed.find("INBOX.Kept\n"), std::string::npos) << renamed;
  EXPECT_EQ(renamed.find("INBOX.Archive"), std::string::npos) << renamed;
  // The folder object is kept and answers to its new name; the rename does not make a second one.
  EXPECT_EQ(container->FindOrCreateFolder("INBOX/Kept", false), archive);
  EXPECT_STREQ(archive->FolderName(), "Kept");

  ASSERT_EQ(folders->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  RunStartedLoads();
  EXPECT_NE(Boxes().find("INBOX.Archive\n"), std::string::npos);
  EXPECT_STREQ(archive->OnlineName(), "INBOX/Archive");
  ASSERT_EQ(folders->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  RunStartedLoads();
  EXPECT_NE(Boxes().find("INBOX.Kept\n"), std::string::npos);
  // After a rename, an undo and a redo, the history holds the one step it had after the rename.
  EXPECT_EQ(folders->UndoHistory()->UndoCount(), 1) << "undoing recorded no rename of its own";
}

// The same command does two things depending on where the folder is: outside the Trash it moves
// the folder there, inside it deletes the folder for good.
TEST_F(ImapFolderCommands, DeletesGoToTheServerTrashThenForGood) {
  // A folder and one of its own are chosen: only the outer one goes, with
  // its subfolder, into the server's Trash.
  for (const char* box : {"INBOX.Other.Inner"})
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
  ASSERT_GE(panes_test::DiscoverImapBoxes(host, &context, 65), 0);
  MSG_IMAPFolderInfoMail* inner = container->FindOrCreateFolder("INBOX/Other/Inner", false);
  ASSERT_NE(inner, nullptr);
  // The inner folder lies within the outer one, so handling both would move it twice; it must
  // arrive still under its parent.
  int32_t chosen[] = {Line(other), Line(inner)};
  ASSERT_GE(chosen[0], 0);
  ASSERT_GE(chosen[1], 0);
  ASSERT_EQ(folders->RunCommand(MSG_CMD_DeleteFolder, chosen, 2), eSUCCESS) << panes_test::AlertText();
  RunStartedLoads();
  std::string boxes = Boxes();
  EXPECT_NE(boxes.find("INBOX.Trash.Other\n"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("INBOX.Trash.Other.Inner\n"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("INBOX.Other\n"), std::string::npos) << boxes;
  MSG_IMAPFolderInfoMail* inTrash = container->FindOrCreateFolder("INBOX/Trash/Other", false);
  ASSERT_NE(inTrash, nullptr);
  EXPECT_EQ(inTrash->Parent(), trash);

  // In the Trash, a delete is for good, on the server and in the tree.
  int32_t line = Line(inTrash);
  ASSERT_GE(line, 0);
  ASSERT_EQ(folders->RunCommand(MSG_CMD_DeleteFolder, &line, 1), eSUCCESS) << panes_test::AlertText();
  RunStartedLoads();
  boxes = Boxes();
  // Searched without the newline, so a subfolder left behind would be found as well.
  EXPECT_EQ(boxes.find("INBOX.Trash.Other"), std::string::npos) << boxes;
  EXPECT_EQ(container->FindOrCreateFolder("INBOX/Trash/Other", false), nullptr);
}

// Opening a folder whose children the server has not listed asks for them
// once; closing it again asks nothing.
TEST_F(ImapFolderCommands, OpeningAnUnlistedFolderListsItsChildren) {
  // Set by hand, because the full discovery of SetUp has already listed everything.
  archive->SetNeedsListing(true);
  int32_t line = Line(archive);
  ASSERT_GE(line, 0);
  int32_t delta = 0;
  // Opening is the step that asks, so the line is closed first if it is open; the check after it
  // shows that closing starts nothing.
  if (!(folders->LineFlags(line) & MSG_FolderPane::kClosedLine)) folders->ToggleLine(line, &delta);
  ASSERT_TRUE(scripted_loader::Pending().empty());
  folders->ToggleLine(line, &delta);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  // The address carries the delimiter in front of the folder's name, here the '.'.
  EXPECT_NE(scripted_loader::Pending().front().address.find("?discoverchildren>.INBOX/Archive"), std::string::npos)
      << scripted_loader::Pending().front().address;
  RunStartedLoads();
  folders->ToggleLine(line, &delta);
  EXPECT_TRUE(scripted_loader::Pending().empty());
}

// Covers where folders may move, what is refused offline, and how the counts of an unopened folder
// are fetched.
TEST_F(ImapFolderCommands, AMoveStaysOnItsServerAndCountsComeFromIt) {
  // 0 means that the move is allowed.
  EXPECT_EQ(folders->CheckMove(archive, inbox, other), 0);
  EXPECT_EQ(folders->CheckMove(other, inbox, archive), 0);
  EXPECT_EQ(folders->CheckMove(archive, inbox, master->LocalMailRoot()), 0) << "copied out to local mail";
  ASSERT_EQ(folders->MoveFolders({archive}, other, true), eSUCCESS) << panes_test::AlertText();
  RunStartedLoads();
  const std::string boxes = Boxes();
  EXPECT_NE(boxes.find("INBOX.Other.Archive\n"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("INBOX.Archive\n"), std::string::npos) << boxes;
  MSG_IMAPFolderInfoMail* moved = container->FindOrCreateFolder("INBOX/Other/Archive", false);
  ASSERT_NE(moved, nullptr);
  // The folder is found under its new parent in the tree as well as on the server.
  EXPECT_EQ(moved->Parent(), other);
  PREF_WriteBool("network.online", false);
  EXPECT_EQ(folders->CheckMove(moved, other, inbox), 15039) << "offline nothing moves on the server";
  MSG_FolderInfo* local = master->LocalMailRoot();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(folders->MoveFolders({moved}, local, false), eUNKNOWN) << "nor is a hierarchy copied out";
  EXPECT_TRUE(scripted_loader::Pending().empty());
  // Back online, because the counts below have to be asked of the server.
  PREF_WriteBool("network.online", true);

  // Counts of a folder never opened come from the server's status.
  ASSERT_TRUE(server.Save("INBOX.Other", Message(40)));
  ASSERT_TRUE(server.Save("INBOX.Other", Message(41)));
  int32_t line = Line(other);
  bool enabled = false;
  folders->QueryCommandState(MSG_CMD_UpdateMessageCount, &line, 1, &enabled, nullptr, nullptr, nullptr);
  EXPECT_TRUE(enabled);
  ASSERT_EQ(folders->RunCommand(MSG_CMD_UpdateMessageCount, &line, 1), eSUCCESS);
  RunStartedLoads();
  EXPECT_EQ(other->PendingTotal(), 2);
  EXPECT_EQ(other->PendingUnread(), 2);
}

}  // namespace
