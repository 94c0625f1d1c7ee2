// Compaction of local folders and emptying the local Trash, on real mailbox
// files: the jobs run as their "mailbox:...?compress-folder" loads through
// the mailbox handler, as a window runs them.
#include <gtest/gtest.h>
#include "mail/folders/tests/mailbox_fixture.h"
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgcompact.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

std::string Message(const std::string& tag, int i, const char* status = "0000") {
  return "From - Mon Jan  2 10:00:0" + std::to_string(i % 10) + " 2006\nSubject: " + tag + std::to_string(i) +
         "\nMessage-ID: <" + tag + std::to_string(i) + "@x>\nX-Vellumo-Status: " + status +
         "\nX-Vellumo-Status2: 00000000\n\nbody " + std::to_string(i) + "\n" + std::string(17 * i + 3, 'x') + "\n\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// A folder of messages with their summary; the offsets of the messages.
std::vector<uint32_t> MakeFolder(const std::string& path, const std::string& tag, int n) {
  std::string text;
  std::vector<uint32_t> offsets;
  for (int i = 0; i < n; ++i) {
    offsets.push_back(static_cast<uint32_t>(text.size()));
    text += Message(tag, i);
  }
  WriteFile(path, text);
  BuildMailboxSummary(path);
  return offsets;
}

// What the summary lists: each header's bytes as the mailbox holds them.
struct Listed {
  std::vector<std::string> messages;
  std::vector<bool> read;
  int32_t count = -1;
  uint32_t expunged = 0;
};

Listed ListSummary(const std::string& path) {
  Listed out;
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(path.c_str(), false, &db, false) != 0 || !db) return out;
  const std::string file = ReadFile(path);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    NeoMessageHdr* h = db->HeaderForKey(keys.Item(i));
    if (!h) continue;
    spans.emplace_back(h->MessageOffset(), h->ByteLength());
    bool read = false;
    db->IsRead(keys.Item(i), &read);
    out.read.push_back(read);
    h->release();
  }
  std::sort(spans.begin(), spans.end());
  for (auto [offset, length] : spans) out.messages.push_back(file.substr(offset, length));
  out.count = db->GetFolderInfoRecord()->MessageCount();
  out.expunged = db->GetFolderInfoRecord()->ExpungedBytes();
  db->Close(false);
  return out;
}

MessageKey KeyAt(MailDB* db, uint32_t offset) {
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    NeoMessageHdr* h = db->HeaderForKey(keys.Item(i));
    uint32_t at = h ? h->MessageOffset() : 0xffffffffu;
    if (h) h->release();
    if (at == offset) return keys.Item(i);
  }
  return kMsgKeyNone;
}

// Deletes the messages at those offsets from the summary (the mailbox keeps
// their bytes, marked deleted) and marks the ones at read as read.
void DeleteAndMark(const std::string& path, const std::vector<uint32_t>& deleted, const std::vector<uint32_t>& read) {
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &db, false), 0u);
  for (uint32_t offset : read) ASSERT_EQ(db->MarkRead(KeyAt(db, offset), true, nullptr), 0u);
  XPUint32Array keys;
  for (uint32_t offset : deleted) keys.Append(KeyAt(db, offset));
  ASSERT_EQ(db->DeleteMessages(keys, nullptr), 0u);
  db->Close(true);
}

class CompactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    char* cache = XP_FileTypePath("", XPFile_FolderCache2);
    if (cache) std::remove(cache);
    std::free(cache);
    dir = std::string(::testing::TempDir()) + "panes_compact_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", dir.c_str());
    PREF_WriteInt("mail.server_type", 0);
    panes_test::Alerts().clear();
    scripted_loader::Reset();
  }
  // The tree is built from the files made before.
  void OpenMaster() {
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    ASSERT_NE(master->LocalMailRoot(), nullptr);
    pane = new MSG_Pane(&context, master);
  }
  void TearDown() override {
    while (scripted_loader::FinishNext(0)) {
    }
    delete pane;
    if (master) MSG_DisposeMaster(master);
    if (prefs) MSG_DisposePrefs(prefs);
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  MSG_FolderInfoMail* Folder(const std::string& name) {
    return master->LocalMailRoot()->FindFolderWithPath((dir + "/" + name).c_str());
  }
  // Runs the address as the mailbox handler's load to its end; midway runs
  // between its steps until it answers true.
  int32_t RunLoad(const std::string& address, MSG_Pane* on = nullptr, std::function<bool()> midway = {}) {
    URLRecord* record = NET_AllocURLRecord(address.c_str(), 2);
    record->internalLoad = 1;
    record->mailData = on ? on : pane;
    ConnectionEntry e{};
    e.record = record;
    e.context = &context;
    int r = NET_MailboxLoad(&e);
    for (int polls = 0; r >= 0 && polls < 100000; ++polls) {
      r = NET_ProcessMailbox(&e);
      if (r >= 0 && midway && midway()) midway = nullptr;
    }
    EXPECT_LT(r, 0) << "the load did not end";
    EXPECT_FALSE(midway) << "the load ended before its midway step";
    int32_t status = e.status;
    NET_ReleaseURLRecord(record);
    return status;
  }
  int32_t Compact(const std::string& name) { return RunLoad("mailbox:" + dir + "/" + name + "?compress-folder"); }

  std::string dir;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  MSG_Pane* pane = nullptr;
  ViewContext context{};
};

TEST_F(CompactTest, DeletedMessagesGoAndKeptOnesStayAsTheyWereInOrder) {
  const std::string path = dir + "/Work";
  std::vector<uint32_t> at = MakeFolder(path, "w", 6);
  DeleteAndMark(path, {at[1], at[3], at[4]}, {at[2]});
  OpenMaster();
  const std::string before = ReadFile(path);
  std::vector<std::string> kept;
  for (int i : {0, 2, 5}) kept.push_back(before.substr(at[i], (i + 1 < 6 ? at[i + 1] : before.size()) - at[i]));
  const std::set<std::string> names = Names(dir);

  EXPECT_GE(Compact("Work"), 0);

  const std::string after = ReadFile(path);
  EXPECT_EQ(after, kept[0] + kept[1] + kept[2]);
  Listed listed = ListSummary(path);  // opens only while it matches the new file
  EXPECT_EQ(listed.messages, kept);
  EXPECT_EQ(listed.read, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(listed.count, 3);
  EXPECT_EQ(listed.expunged, 0u);
  EXPECT_EQ(Names(dir), names);  // no temporary file left, none missing
  EXPECT_TRUE(panes_test::Alerts().empty());
  EXPECT_TRUE(Folder("Work")->HoldsCopyLock(nullptr));

  // Compacted again, there is nothing to do: the file is not rewritten.
  struct stat st1, st2;
  ASSERT_EQ(stat(path.c_str(), &st1), 0);
  EXPECT_GE(Compact("Work"), 0);
  ASSERT_EQ(stat(path.c_str(), &st2), 0);
  EXPECT_EQ(st1.st_ino, st2.st_ino);
  EXPECT_EQ(ReadFile(path), after);
}

// A window showing the folder while it is compacted lists the kept
// messages afterwards, read from the new files.
TEST_F(CompactTest, ShownFolderIsReloadedFromTheNewFiles) {
  const std::string path = dir + "/Work";
  std::vector<uint32_t> at = MakeFolder(path, "w", 4);
  OpenMaster();
  auto* threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(threads->LoadFolder(Folder("Work"), 0), eSUCCESS);
  ASSERT_EQ(threads->LineCount(), 4);
  DeleteAndMark(path, {at[0], at[2]}, {});
  EXPECT_GE(RunLoad("mailbox:" + path + "?compress-folder", threads), 0);
  std::vector<MSG_MessageRow> rows(static_cast<size_t>(threads->LineCount()));
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(MSG_GetThreadRows(threads, 0, 2, rows.data()));
  std::set<std::string> subjects;
  for (const MSG_MessageRow& r : rows) subjects.insert(r.subject);
  EXPECT_EQ(subjects, (std::set<std::string>{"w1", "w3"}));
  EXPECT_EQ(ListSummary(path).count, 2);
  MSG_DisposePane(threads);
}

// Where the summary's offsets or sizes do not match the file, nothing is
// rewritten: the mailbox stays byte for byte, no temporary file remains,
// one alert tells of it, and the summary is left out of date so that it is
// built again from the file.
TEST_F(CompactTest, SummaryThatDisagreesWithTheFileLeavesTheMailbox) {
  struct Case {
    const char* name;
    int broken;  // the message whose envelope line is spoilt in the file
  };
  const Case cases[] = {
      {"a kept message does not start where the summary says", 2},
      {"a kept message's size runs past the next message's start", 1},
  };
  std::vector<std::vector<uint32_t>> offsets;
  for (const Case& c : cases) {
    const std::string path = dir + "/" + std::to_string(c.broken);
    offsets.push_back(MakeFolder(path, "d", 4));
    DeleteAndMark(path, {offsets.back()[1]}, {});
    // Spoilt in place, size and date kept, so that the summary still opens.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    std::string text = ReadFile(path);
    text[offsets.back()[c.broken]] = 'X';
    WriteFile(path, text);
    struct timeval times[2] = {{st.st_atime, 0}, {st.st_mtime, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }
  OpenMaster();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panes_test::Alerts().clear();
    const std::string path = dir + "/" + std::to_string(c.broken);
    MailDB* db = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(path.c_str(), false, &db, false), 0u);
    db->Close(false);
    const std::string before = ReadFile(path);
    const std::set<std::string> names = Names(dir);
    Compact(std::to_string(c.broken));
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(Names(dir), names);
    EXPECT_EQ(panes_test::Alerts(), (std::vector<std::string>{"Compaction failed."}));
    EXPECT_EQ(MailDB::OpenSummary(path.c_str(), false, &db, false), MsgErrSummaryOutOfDate);
    EXPECT_TRUE(Folder(std::to_string(c.broken))->HoldsCopyLock(nullptr));
  }
}

// While a copy writes into the folder, compaction would lose what it adds:
// the folder is left alone and the load ends with the in-use error.
TEST_F(CompactTest, FolderHeldByACopyIsNotRewritten) {
  const std::string path = dir + "/Work";
  std::vector<uint32_t> at = MakeFolder(path, "w", 3);
  DeleteAndMark(path, {at[1]}, {});
  OpenMaster();
  int holder = 0;
  ASSERT_EQ(Folder("Work")->AcquireCopyLock(&holder), 0);
  const std::string before = ReadFile(path);
  const std::set<std::string> names = Names(dir);
  EXPECT_EQ(Compact("Work"), kMsgErrFolderInUse);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Names(dir), names);
  EXPECT_TRUE(Folder("Work")->HoldsCopyLock(&holder));
  Folder("Work")->ReleaseCopyLock(&holder);
  EXPECT_GE(Compact("Work"), 0);
  EXPECT_EQ(ListSummary(path).count, 2);
}

// A folder being compacted, or one beneath it, is not renamed until the
// compaction ends: its new file would take the old name beside the renamed
// folder. The rename is refused with the in-use error and works afterwards.
TEST_F(CompactTest, FolderBeingCompactedIsNotRenamed) {
  const std::string path = dir + "/Work", subPath = dir + "/Work.sbd/Sub";
  std::vector<uint32_t> at = MakeFolder(path, "w", 4);
  DeleteAndMark(path, {at[1]}, {});
  ASSERT_EQ(mkdir((path + ".sbd").c_str(), 0700), 0);
  at = MakeFolder(subPath, "s", 3);
  DeleteAndMark(subPath, {at[0]}, {});
  OpenMaster();
  MSG_FolderInfoMail* work = Folder("Work");
  MSG_FolderInfoMail* sub = master->LocalMailRoot()->FindFolderWithPath(subPath.c_str());
  ASSERT_TRUE(work && sub);
  std::set<std::string> names = Names(dir);
  for (MSG_FolderInfoMail* compacted : {work, sub}) {
    SCOPED_TRACE(compacted->Path());
    EXPECT_GE(RunLoad("mailbox:" + std::string(compacted->Path()) + "?compress-folder", pane,
                      [&] {
                        if (compacted->HoldsCopyLock(nullptr)) return false;  // not held yet
                        EXPECT_EQ(work->RenameFolder("Job"), kMsgErrFolderInUse);
                        EXPECT_STREQ(work->FolderName(), "Work");
                        EXPECT_EQ(std::string(work->Path()), path);
                        return true;
                      }),
              0);
  }
  EXPECT_EQ(ListSummary(path).count, 3);
  EXPECT_EQ(ListSummary(subPath).count, 2);
  ASSERT_EQ(work->RenameFolder("Job"), 0);
  EXPECT_EQ(ListSummary(dir + "/Job").count, 3);
  EXPECT_EQ(ListSummary(dir + "/Job.sbd/Sub").count, 2);
  // No second folder under the old name, no temporary file left.
  for (const char* gone : {"Work", ".Work.summary", "Work.sbd"}) names.erase(gone);
  names.insert({"Job", ".Job.summary", "Job.sbd"});
  EXPECT_EQ(Names(dir), names);
}

// A folder without a summary has it built from the file first: messages
// the file marks deleted are then left out.
TEST_F(CompactTest, FolderWithoutSummaryIsParsedThenCompacted) {
  const std::string path = dir + "/Old";
  const std::string keep0 = Message("o", 0), gone = Message("o", 1, "0008"), keep2 = Message("o", 2);
  WriteFile(path, keep0 + gone + keep2);
  OpenMaster();
  XP_FileUnlink(path.c_str(), XPFile_MailSummary);
  EXPECT_GE(Compact("Old"), 0);
  EXPECT_EQ(ReadFile(path), keep0 + keep2);
  Listed listed = ListSummary(path);
  EXPECT_EQ(listed.messages, (std::vector<std::string>{keep0, keep2}));
  EXPECT_EQ(listed.count, 2);
}

TEST_F(CompactTest, CompactingAllFoldersVisitsEveryLocalMailbox) {
  std::vector<uint32_t> a = MakeFolder(dir + "/Alpha", "a", 3);
  std::vector<uint32_t> b = MakeFolder(dir + "/Beta", "b", 2);
  MakeFolder(dir + "/Gone", "g", 2);
  DeleteAndMark(dir + "/Alpha", {a[0]}, {});
  DeleteAndMark(dir + "/Beta", {b[1]}, {});
  OpenMaster();
  // A folder whose file went away after the tree was built is passed over.
  ASSERT_NE(Folder("Gone"), nullptr);
  XP_FileUnlink((dir + "/Gone").c_str(), XPFile_MailFolder);
  const std::string alpha = ReadFile(dir + "/Alpha"), beta = ReadFile(dir + "/Beta");

  EXPECT_GE(RunLoad("mailbox:?compress-folder"), 0);

  EXPECT_EQ(ReadFile(dir + "/Alpha"), alpha.substr(a[1]));
  EXPECT_EQ(ReadFile(dir + "/Beta"), beta.substr(0, b[1]));
  EXPECT_EQ(ListSummary(dir + "/Alpha").count, 2);
  EXPECT_EQ(ListSummary(dir + "/Beta").count, 1);
  EXPECT_TRUE(panes_test::Alerts().empty());
}

TEST_F(CompactTest, EmptyTrashClearsTheTrashAndItsSubfoldersThenCompactsAll) {
  MakeFolder(dir + "/Trash", "t", 3);
  OpenMaster();
  MSG_FolderInfoMail* trash = Folder("Trash");
  ASSERT_NE(trash, nullptr);
  ASSERT_EQ(master->CreateFolder(pane, trash, "Kept", false), 0);
  ASSERT_EQ(trash->ChildCount(), 1);
  const std::string sub = trash->ChildAt(0)->AsMailFolder()->Path();
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);

  // While a copy holds the Trash, nothing is emptied.
  int holder = 0;
  ASSERT_EQ(trash->AcquireCopyLock(&holder), 0);
  const std::string full = ReadFile(dir + "/Trash");
  EXPECT_EQ(pane->RunCommand(MSG_CMD_EmptyTrash, nullptr, 0), eSUCCESS);
  ASSERT_EQ(panes_test::Alerts().size(), 1u);
  EXPECT_EQ(panes_test::Alerts()[0].rfind("Can't copy messages because the mail folder is in use.", 0), 0u);
  EXPECT_EQ(ReadFile(dir + "/Trash"), full);
  EXPECT_EQ(trash->ChildCount(), 1);
  trash->ReleaseCopyLock(&holder);
  while (scripted_loader::FinishNext(0)) {
  }
  scripted_loader::Started().clear();

  EXPECT_EQ(pane->RunCommand(MSG_CMD_EmptyTrash, nullptr, 0), eSUCCESS);
  EXPECT_EQ(ReadFile(dir + "/Trash"), "");
  Listed listed = ListSummary(dir + "/Trash");
  EXPECT_EQ(listed.count, 0);
  EXPECT_TRUE(listed.messages.empty());
  EXPECT_EQ(trash->ChildCount(), 0);
  EXPECT_NE(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:?compress-folder"}));
}

// A Trash file that cannot be truncated (here a folder stands at its path)
// is reported, and its summary stays: a fresh empty summary would show the
// Trash emptied while the file kept every message.
TEST_F(CompactTest, ATrashThatCannotBeEmptiedIsReportedAndKeepsItsSummary) {
  MakeFolder(dir + "/Trash", "t", 3);
  OpenMaster();
  ASSERT_NE(Folder("Trash"), nullptr);
  const std::string summary = ReadFile(dir + "/.Trash.summary");
  ASSERT_FALSE(summary.empty());
  ASSERT_EQ(rename((dir + "/Trash").c_str(), (dir + "/Trash.kept").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/Trash").c_str(), 0700), 0);

  EXPECT_NE(pane->RunCommand(MSG_CMD_EmptyTrash, nullptr, 0), eSUCCESS);
  ASSERT_FALSE(panes_test::Alerts().empty());
  EXPECT_NE(panes_test::Alerts()[0].find("unable to open the file"), std::string::npos) << panes_test::Alerts()[0];
  EXPECT_NE(panes_test::Alerts()[0].find(dir + "/Trash"), std::string::npos) << panes_test::Alerts()[0];
  EXPECT_EQ(ReadFile(dir + "/.Trash.summary"), summary);

  ASSERT_EQ(rmdir((dir + "/Trash").c_str()), 0);
  ASSERT_EQ(rename((dir + "/Trash.kept").c_str(), (dir + "/Trash").c_str()), 0);
  EXPECT_EQ(ListSummary(dir + "/Trash").count, 3);
}

TEST_F(CompactTest, FolderPaneOffersAndQueuesCompaction) {
  MakeFolder(dir + "/Work", "w", 1);
  OpenMaster();
  MSG_FolderPane folders(&context, master);
  folders.BuildLines();
  const int32_t work = folders.LineOfFolder(Folder("Work"), true);
  const int32_t top = folders.LineOfFolder(master->LocalMailRoot(), true);
  ASSERT_GE(work, 0);
  auto enabled = [&](int32_t command, const int32_t* lines, int32_t count) {
    bool on = false;
    folders.QueryCommandState(command, lines, count, &on, nullptr, nullptr, nullptr);
    return on;
  };
  EXPECT_TRUE(enabled(MSG_CMD_CompressFolder, &work, 1));
  EXPECT_FALSE(enabled(MSG_CMD_CompressFolder, nullptr, 0));
  if (top >= 0) {
    EXPECT_FALSE(enabled(MSG_CMD_CompressFolder, &top, 1));  // the server line has no mailbox
  }
  EXPECT_TRUE(enabled(MSG_CMD_CompressAllFolders, nullptr, 0));
  EXPECT_TRUE(enabled(MSG_CMD_EmptyTrash, &work, 1));

  EXPECT_EQ(folders.RunCommand(MSG_CMD_CompressFolder, &work, 1), eSUCCESS);
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:" + dir + "/Work?compress-folder"}));
  EXPECT_EQ(folders.RunCommand(MSG_CMD_CompressFolder, nullptr, 0), eUNKNOWN);
}

}  // namespace

namespace {

// The clean-up at the end of a session: the folders whose deleted messages
// pass the purge threshold are compacted by a background job, the others
// are left alone.
TEST_F(CompactTest, CleanupCompactsTheFoldersThatAskForIt) {
  const std::vector<uint32_t> work = MakeFolder(dir + "/Work", "w", 4);
  MakeFolder(dir + "/Kept", "k", 3);
  DeleteAndMark(dir + "/Work", {work[1], work[2]}, {});
  const std::string kept = ReadFile(dir + "/Kept");
  PREF_WriteBool("mail.prompt_purge_threshhold", true);
  PREF_WriteInt("mail.purge_threshhold", 0);
  OpenMaster();
  EXPECT_TRUE(MSG_AnyFolderNeedsCleanup(master));
  MSG_StartCleanup(pane);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  scripted_loader::Load load = scripted_loader::Pending().front();
  EXPECT_EQ(load.address, "mailbox:?background");
  ConnectionEntry e{};
  e.record = load.record;
  e.context = &context;
  int r = NET_MailboxLoad(&e);
  for (int polls = 0; r >= 0 && polls < 100000; ++polls) r = NET_ProcessMailbox(&e);
  scripted_loader::FinishNext(e.status);
  const Listed after = ListSummary(dir + "/Work");
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0], Message("w", 0));
  EXPECT_EQ(after.messages[1], Message("w", 3));
  EXPECT_EQ(after.expunged, 0u);
  EXPECT_EQ(ReadFile(dir + "/Work"), Message("w", 0) + Message("w", 3));
  EXPECT_EQ(ReadFile(dir + "/Kept"), kept);
  EXPECT_FALSE(MSG_AnyFolderNeedsCleanup(master));
}

}  // namespace
