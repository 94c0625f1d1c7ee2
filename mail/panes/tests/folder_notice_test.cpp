// Folder-tree changes reaching the mail root's panes, and a summary finding
// its folder node through the mail root.
#include <gtest/gtest.h>
#include "mail/folders/tests/mailbox_fixture.h"
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// XP_FileTypePath hands back a malloc'd string, or null, so it is copied and freed here. A null
// path becomes "", and std::remove on that just fails, which the callers ignore.
std::string CachePath() {
  char* p = XP_FileTypePath("", XPFile_FolderCache2);
  std::string s = p ? p : "";
  std::free(p);
  return s;
}

// Records every notice the master passes on, in order.
class LogPane : public MSG_Pane {
 public:
  // The kind is passed in so that one class can stand for a folder pane or a thread pane. Tests
  // then compare what reaches each kind.
  LogPane(ViewContext* context, MSG_Master* master, int32_t kind) : MSG_Pane(context, master), kind_(kind) {}
  int32_t PaneKind() override { return kind_; }
  void FolderUpdated(MSG_FolderInfo* f) override { log.push_back({'u', f}); }
  void FolderInserted(MSG_FolderInfo* f, MSG_Pane*) override { log.push_back({'i', f}); }
  // Unlike the other overrides here, this one hands the call on to MSG_Pane. It logs first, so the
  // entry is there whatever the base does.
  void FolderRemoved(MSG_FolderInfo* f) override {
    log.push_back({'r', f});
    MSG_Pane::FolderRemoved(f);
  }
  // Adds one flagBits entry for each 'f' entry in the log. ClearLogs empties only the log, so a
  // test that compares the whole vector counts from the pane's construction.
  void FolderFlagsSet(MSG_FolderInfo* f, uint32_t bits) override {
    log.push_back({'f', f});
    flagBits.push_back(bits);
  }
  bool Saw(char kind, MSG_FolderInfo* f) const {
    for (const auto& [k, folder] : log)
      if (k == kind && folder == f) return true;
    return false;
  }
  // The folder pointers may outlive their nodes, as after a delete. Compare them by address and do
  // not follow them.
  std::vector<std::pair<char, MSG_FolderInfo*>> log;
  std::vector<uint32_t> flagBits;

 private:
  int32_t kind_;
};

class FolderNoticeTest : public ::testing::Test {
 protected:
  // The order matters. The mail directory preference is set before the prefs and the master are
  // made, and both mailboxes are on disk before LocalMailRoot is asked for the tree. The two panes
  // come last, so building the tree leaves nothing in their logs.
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    mailDir = std::string(::testing::TempDir()) + "panes_notice_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // mkdir fails on a directory that exists, so whatever an earlier run with the same pid and
    // test name left behind goes first.
    ASSERT_EQ(std::system(("rm -rf '" + mailDir + "'").c_str()), 0);
    ASSERT_EQ(mkdir(mailDir.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", mailDir.c_str());
    PREF_WriteInt("mail.server_type", 0);
    // A folder cache from an earlier test must not describe the tree; it has to come from this
    // directory.
    std::remove(CachePath().c_str());
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    MakeMailbox(mailDir + "/Work", 3);
    MakeMailbox(mailDir + "/Play", 0);
    root = master->LocalMailRoot();
    ASSERT_NE(root, nullptr);
    work = root->FindFolderWithPath((mailDir + "/Work").c_str());
    play = root->FindFolderWithPath((mailDir + "/Play").c_str());
    ASSERT_NE(work, nullptr);
    ASSERT_NE(play, nullptr);
    folderPane = new LogPane(&context, master, MSG_FOLDERPANE);
    threadPane = new LogPane(&context, master, MSG_THREADPANE);
  }
  // Runs in reverse of SetUp: the panes go while their master still lives, and the master goes
  // before the prefs it was opened with. QueuedCopyRunsAsTheContextsLoad also calls it in
  // mid-test, followed by SetUp, which fills every pointer again.
  void TearDown() override {
    delete threadPane;
    delete folderPane;
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    std::remove(CachePath().c_str());
    std::error_code ignored;
    std::filesystem::remove_all(mailDir, ignored);
  }
  void ClearLogs() {
    folderPane->log.clear();
    threadPane->log.clear();
  }

  std::string mailDir;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  // These three nodes belong to the master's tree. The fixture never deletes them, and they are
  // invalid once the master is disposed of.
  MSG_FolderInfoMail* root = nullptr;
  MSG_FolderInfoMail* work = nullptr;
  MSG_FolderInfoMail* play = nullptr;
  LogPane* folderPane = nullptr;
  LogPane* threadPane = nullptr;
  ViewContext context{};
};

TEST_F(FolderNoticeTest, TreeFoldersBelongToTheMasterThatBuiltIt) {
  EXPECT_EQ(master->FolderTreeRoot()->Master(), master);
  EXPECT_EQ(work->Master(), master);
  ASSERT_EQ(master->CreateFolder(nullptr, work, "Sub", false), 0);
  MSG_FolderInfo* sub = work->ChildByName("Sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Master(), master);
}

// Only bits that move a folder among its siblings are announced; bits
// already in the wanted state change nothing and say nothing.
TEST_F(FolderNoticeTest, FlagChangesThatReorderAreAnnounced) {
  struct Case {
    const char* what;
    uint32_t (*change)(MSG_FolderInfo*);
    bool announced;
  };
  // The rows run in order on the same folder, and each starts from the state the last one left.
  // "set Trash again" is silent only because the row before it set the bit, so rows can't be
  // reordered or dropped freely.
  const Case cases[] = {
      {"set Trash", [](MSG_FolderInfo* f) { return f->AddFlagBits(folderflag::kTrash); }, true},
      {"set Trash again", [](MSG_FolderInfo* f) { return f->AddFlagBits(folderflag::kTrash); }, false},
      {"set got-new", [](MSG_FolderInfo* f) { return f->AddFlagBits(folderflag::kGotNew); }, false},
      {"clear Trash", [](MSG_FolderInfo* f) { return f->ClearFlagBits(folderflag::kTrash); }, true},
      {"clear Trash again", [](MSG_FolderInfo* f) { return f->ClearFlagBits(folderflag::kTrash); }, false},
      {"toggle Templates", [](MSG_FolderInfo* f) { return f->ToggleFlagBits(folderflag::kTemplates); }, true},
  };
  for (const Case& c : cases) {
    ClearLogs();
    c.change(play);
    EXPECT_EQ(folderPane->Saw('u', play), c.announced) << c.what;
    EXPECT_EQ(threadPane->Saw('u', play), c.announced) << c.what;
  }
  // Templates sorts before plain folders.
  auto at = [&](MSG_FolderInfo* f) { return root->SubfolderArray()->FindFrom(0, f); };
  EXPECT_LT(at(play), at(work));
}

TEST_F(FolderNoticeTest, FlagBitsInPanesGoToFolderPanesOnly) {
  ClearLogs();
  play->SetFlagBitsInPanes(0x40000);
  // The call changes the folder's own flag word as well as telling the panes.
  EXPECT_EQ(play->FlagWord() & 0x40000, 0x40000u);
  ASSERT_TRUE(folderPane->Saw('f', play));
  EXPECT_EQ(folderPane->flagBits, std::vector<uint32_t>{0x40000});
  EXPECT_FALSE(threadPane->Saw('f', play));
}

TEST_F(FolderNoticeTest, RenameCreateAndDeleteAreAnnounced) {
  ClearLogs();
  ASSERT_EQ(work->RenameFolder("Jobs"), 0);
  EXPECT_TRUE(folderPane->Saw('u', work));

  ClearLogs();
  ASSERT_EQ(master->CreateFolder(nullptr, work, "Sub", false), 0);
  MSG_FolderInfo* sub = work->ChildByName("Sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(folderPane->Saw('u', sub));  // counted and announced
  EXPECT_TRUE(folderPane->Saw('i', sub));  // inserted once, by the mail root
  // Counts insert notices for any folder, so a second one for sub, or one for its parent, would
  // fail too.
  int inserted = 0;
  for (const auto& entry : folderPane->log) inserted += entry.first == 'i';
  EXPECT_EQ(inserted, 1);

  // A subtree goes child first; the parent left without children says so.
  ClearLogs();
  ASSERT_EQ(root->DeleteFolderFromSubtree(work, true), 0);
  ASSERT_GE(folderPane->log.size(), 2u);
  // Gives the index of the first removal notice for the folder, or -1. Hence the separate check on
  // sub: with sub missing (-1) and work at 0, the order check alone would still pass.
  auto removedAt = [&](MSG_FolderInfo* f) {
    for (size_t i = 0; i < folderPane->log.size(); ++i)
      if (folderPane->log[i] == std::make_pair('r', f)) return static_cast<int>(i);
    return -1;
  };
  EXPECT_GE(removedAt(sub), 0);
  EXPECT_GT(removedAt(work), removedAt(sub));
  EXPECT_TRUE(threadPane->Saw('r', work));
}

TEST_F(FolderNoticeTest, ScannedDirectoryIsAnnouncedAsAdded) {
  // The directory is made after SetUp built the tree, so the scan below is what brings it in.
  ASSERT_EQ(mkdir((mailDir + "/Archive").c_str(), 0700), 0);
  ClearLogs();
  MSG_FolderInfoMail* made = MSG_FolderInfoMail::ScanFolderTree((mailDir + "/Archive").c_str(), 2, root);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Master(), master);
  EXPECT_TRUE(folderPane->Saw('i', made));
}

TEST_F(FolderNoticeTest, CopyAndMoveAnnounceBothFolders) {
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(work->Path(), false, &db, false), 0);
  XPUint32Array keys;
  ASSERT_EQ(db->ListAllKeys(&keys), 0);
  db->Close(false);
  ASSERT_EQ(keys.Count(), 3u);
  ClearLogs();
  // With true the messages are moved: work goes from 3 to 0 and play from 0 to 3. Both folders
  // change, so both must be announced.
  ASSERT_EQ(MSG_CopyMessagesNow(work, play, keys, true, &context), 0);
  EXPECT_TRUE(threadPane->Saw('u', play));
  EXPECT_TRUE(threadPane->Saw('u', work));
  EXPECT_EQ(play->MessageTotal(), 3);
  EXPECT_EQ(work->MessageTotal(), 0);
}

TEST_F(FolderNoticeTest, SummaryFindsItsFolderThroughTheMailRoot) {
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(work->Path(), false, &db, false), 0);
  EXPECT_EQ(db->GetFolder(), work);  // any live master with a built tree
  db->SetMaster(master);
  EXPECT_EQ(db->GetFolder(), work);
  // The node goes while the summary stays open: it must forget it.
  ASSERT_EQ(root->DeleteFolderFromSubtree(work, false), 0);
  EXPECT_EQ(db->GetFolder(), nullptr);
  db->Close(false);
}

// A queued copy runs as the pane's "mailbox:copymessages" load, stepped
// for the window's context the way the mailbox module steps it; the load's
// end frees the copy whether it ran or failed.
TEST_F(FolderNoticeTest, QueuedCopyRunsAsTheContextsLoad) {
  // The status is what the load is finished with; stepped says whether the copy runs at all. Work
  // starts with 3 messages and play with none: a move ends at 0 and 3, a copy at 3 and 3, and the
  // failed move leaves 3 and 0.
  struct Case {
    bool move;
    bool stepped;
    int32_t status;
    int32_t workAfter, playAfter;
  } cases[] = {{true, true, 0, 0, 3}, {false, true, 0, 3, 3}, {true, false, -201, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.move) + std::to_string(c.stepped));
    // Each case needs fresh mailboxes, since the one before may have moved the messages. The first
    // round also replaces what the fixture has just set up.
    TearDown();
    SetUp();
    scripted_loader::Reset();
    MailDB* db = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(work->Path(), false, &db, false), 0);
    XPUint32Array keys;
    ASSERT_EQ(db->ListAllKeys(&keys), 0);
    db->Close(false);
    // depth is begins minus ends, so it is 1 inside a batch and 0 when they balance. The pane
    // lives on the stack and is gone before the next round's TearDown disposes of its master.
    struct BatchPane : MSG_Pane {
      using MSG_Pane::MSG_Pane;
      void NoticeBegin(int32_t code, int32_t first, int32_t count) override {
        depth++;
        MSG_Pane::NoticeBegin(code, first, count);
      }
      void NoticeEnd(int32_t code, int32_t first, int32_t count) override {
        depth--;
        MSG_Pane::NoticeEnd(code, first, count);
      }
      int depth = 0;
    } pane(&context, master);
    // Emptied after the pane is built, so the single notice expected below comes from the copy.
    panes_test::Notices().clear();
    ASSERT_TRUE(work->QueueCopyInto(play, keys, c.move, &pane));
    EXPECT_EQ(pane.depth, 1);  // one change batch while the copy runs
    EXPECT_EQ(scripted_loader::Started(), std::vector<std::string>{"mailbox:copymessages"});
    ASSERT_NE(MSG_ContextCopyState(&context), nullptr);
    if (c.stepped) {
      // 0 and 100 mean call again, and 101 means done. Any other result ends the loop and fails
      // the check after it.
      int step = MSG_BeginCopyMessages(&context);
      while (step == 0 || step == 100) step = MSG_RunCopyStep(&context);
      EXPECT_EQ(step, 101);
    }
    ASSERT_TRUE(scripted_loader::FinishNext(c.status));
    EXPECT_EQ(MSG_ContextCopyState(&context), nullptr);
    EXPECT_EQ(pane.depth, 0);
    ASSERT_EQ(panes_test::Notices().size(), 1u);
    EXPECT_EQ(panes_test::Notices()[0].pane, &pane);
    EXPECT_EQ(panes_test::Notices()[0].code, 14);
    // Taking the lock succeeds only if the copy no longer holds it. The test serves as the owner
    // and must release it under the same pointer.
    EXPECT_EQ(play->AcquireCopyLock(this), 0);  // the copy let go of it
    play->ReleaseCopyLock(this);
    play->RefreshCounts();
    work->RefreshCounts();
    EXPECT_EQ(work->MessageTotal(), c.workAfter);
    EXPECT_EQ(play->MessageTotal(), c.playAfter);
    EXPECT_EQ(MSG_UrlQueue::FindQueueForPane(&pane), nullptr);
  }
}

// Does without the fixture, whose SetUp asks for the local mail root and so builds the tree that
// must be absent here.
TEST(FolderNoticeNoTree, SummaryOfAMasterWithoutTreeHasNoFolder) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  cvtest::TempDir tmp{"panes_notree"};
  const std::string& dir = tmp.path();
  // With an empty path the mailbox below would be written to "/Inbox".
  ASSERT_FALSE(dir.empty());
  PREF_WriteString("mail.directory", dir.c_str());
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  MakeMailbox(dir + "/Inbox", 1);
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary((dir + "/Inbox").c_str(), false, &db, false), 0);
  // Names the master outright, so the null folder comes from its having no tree and not from the
  // summary having no master.
  db->SetMaster(master);
  EXPECT_EQ(db->GetFolder(), nullptr);
  EXPECT_FALSE(master->TreeExists());  // asking does not build it
  db->Close(false);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  std::remove(CachePath().c_str());
}

}  // namespace
