// The mail root's tree work with panes looking on: folder creation and the
// broadcasts, the folder cache's life, and the histories panes share.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgfcache.h"
#include "mail/panes/msghist.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgplistener.h"
#include "mail/panes/msgprefs.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// XP_FileTypePath hands back a heap string, so it is copied and freed here and callers have
// nothing to release. A null result becomes an empty path.
std::string CachePath() {
  char* p = XP_FileTypePath("", XPFile_FolderCache2);
  std::string s = p ? p : "";
  std::free(p);
  return s;
}

// A failing stat counts as absent whatever the reason, and a directory counts as present just as a
// file does.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file that can't be opened reads as an empty string with no error, so the cache test asserts
// that the file exists before it slurps it.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Records what the master tells it.
class WatchingPane : public MSG_Pane {
 public:
  // The pane keeps the shown folder as a plain pointer and does not own it. The tests make no
  // further call to register the pane: opening it on the master is enough for broadcasts to
  // arrive.
  WatchingPane(ViewContext* context, MSG_Master* master, int32_t kind, MSG_FolderInfo* shown = nullptr)
      : MSG_Pane(context, master), kind_(kind), shown_(shown) {}
  int32_t PaneKind() override { return kind_; }
  MSG_FolderInfo* ShownFolder() override { return shown_; }
  // The master's removal broadcast clears the shown folder through this override, and the tests
  // read the result back with ShownFolder.
  void SetShownFolder(MSG_FolderInfo* f) override { shown_ = f; }
  void FolderUpdated(MSG_FolderInfo* f) override { updated.push_back(f); }
  // Calls are stored in order of arrival together with the pane named as the cause, so a test can
  // compare both at once.
  void FolderInserted(MSG_FolderInfo* f, MSG_Pane* by) override { inserted.push_back({f, by}); }
  void FolderCreated(MSG_FolderInfo* f) override { created.push_back(f); }
  std::vector<MSG_FolderInfo*> updated, created;
  std::vector<std::pair<MSG_FolderInfo*, MSG_Pane*>> inserted;

 private:
  int32_t kind_;
  MSG_FolderInfo* shown_;
};

// Gives each test a mail directory of its own, named after the process id and the test, with a
// master opened over it. Tests delete their panes themselves, before TearDown disposes the master.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    mailDir = std::string(::testing::TempDir()) + "panes_tree_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // mkdir fails on a directory that already exists, so one left behind under the same name has
    // to go first.
    ASSERT_EQ(std::system(("rm -rf '" + mailDir + "'").c_str()), 0);
    ASSERT_EQ(mkdir(mailDir.c_str(), 0700), 0);
    // The preferences are written before MSG_NewPrefs and MSG_OpenMaster run, so that both start
    // from this test's directory.
    PREF_WriteString("mail.directory", mailDir.c_str());
    PREF_WriteInt("mail.server_type", 0);
    // A cache file left over from earlier would be read while the new tree is built and would
    // supply folder counts that this test never set up.
    std::remove(CachePath().c_str());
    // Alerts and notices are collected outside the fixture, so they are emptied here to keep one
    // test's entries out of the next one's counts.
    panes_test::Alerts().clear();
    panes_test::Notices().clear();
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
  }
  // The master goes before the preferences it was opened with. The cache file is removed only
  // afterwards, because disposing the master can write it again.
  void TearDown() override {
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    std::remove(CachePath().c_str());
    // Passing an error code keeps remove_all from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(mailDir, ignored);
  }
  // Names are relative to the local mail root. A nested folder is reached through its parent's
  // .sbd directory, as in "Work.sbd/Sub".
  MSG_FolderInfo* Local(const char* name) { return master->ResolveFolderUrl(name, false); }

  std::string mailDir;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContext context{};
};

TEST_F(TreeTest, CreateFolderTellsPanesAndRefusesDuplicates) {
  MSG_FolderInfo* root = master->LocalMailRoot();
  ASSERT_NE(root, nullptr);
  auto* folderPane = new WatchingPane(&context, master, MSG_FOLDERPANE);
  auto* threadPane = new WatchingPane(&context, master, MSG_THREADPANE);

  EXPECT_EQ(master->CreateFolder(threadPane, root, "Work", false), 0);
  MSG_FolderInfo* work = Local("Work");
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(Exists(mailDir + "/Work"));
  ASSERT_EQ(folderPane->inserted.size(), 1u);
  // The folder pane learns of the new folder along with the pane that asked for it, while the
  // asking pane gets FolderCreated instead.
  EXPECT_EQ(folderPane->inserted[0], (std::pair<MSG_FolderInfo*, MSG_Pane*>{work, threadPane}));
  EXPECT_EQ(threadPane->created, std::vector<MSG_FolderInfo*>{work});

  // A refused creation shows up in three places: the returned status, one alert, and one notice to
  // the folder pane.
  MsgStatus again = master->CreateFolder(threadPane, root, "Work", false);
  EXPECT_EQ(again, -405);
  EXPECT_EQ(panes_test::Alerts(), std::vector<std::string>{"A folder with that name already exists."});
  ASSERT_EQ(panes_test::Notices().size(), 1u);
  EXPECT_EQ(panes_test::Notices()[0].pane, folderPane);
  EXPECT_EQ(panes_test::Notices()[0].code, 11);
  // The status travels in the notice's value field, so it is cast back to MsgStatus before being
  // compared with the negative number.
  EXPECT_EQ(static_cast<MsgStatus>(panes_test::Notices()[0].value), -405);
  // The count stays at the one from the first creation, so the refused attempt did not call
  // FolderCreated.
  EXPECT_EQ(threadPane->created.size(), 1u);
  delete threadPane;
  delete folderPane;
}

TEST_F(TreeTest, BroadcastsReachTheRightPanes) {
  MSG_FolderInfo* root = master->LocalMailRoot();
  ASSERT_EQ(master->CreateFolder(nullptr, root, "Work", false), 0);
  MSG_FolderInfo* work = Local("Work");
  ASSERT_EQ(master->CreateFolder(nullptr, work, "Sub", false), 0);
  MSG_FolderInfo* sub = Local("Work.sbd/Sub");
  ASSERT_NE(sub, nullptr);

  // The panes are opened after both folders exist, so their update lists hold nothing but what the
  // broadcast below adds.
  auto* folderPane = new WatchingPane(&context, master, MSG_FOLDERPANE);
  auto* threadPane = new WatchingPane(&context, master, MSG_THREADPANE, sub);
  auto* messagePane = new WatchingPane(&context, master, MSG_MESSAGEPANE, sub);
  master->BroadcastFolderUpdated(sub);
  // Ancestors up to the local mail root; the tree's container is left out.
  EXPECT_EQ(folderPane->updated, (std::vector<MSG_FolderInfo*>{sub, work, root}));
  // The thread pane hears only about the folder it shows, not the ancestors. The message pane
  // hears nothing, although it shows the same folder.
  EXPECT_EQ(threadPane->updated, std::vector<MSG_FolderInfo*>{sub});
  EXPECT_TRUE(messagePane->updated.empty());

  master->BroadcastFolderRemoved(sub);
  EXPECT_EQ(threadPane->ShownFolder(), nullptr);
  EXPECT_EQ(messagePane->ShownFolder(), nullptr);
  int removedNotices = 0;
  // The removed folder's pointer is carried in the notice as an integer. The count of three is one
  // notice for each open pane, including the folder pane, which shows no folder.
  for (const auto& n : panes_test::Notices())
    if (n.code == 6 && n.value == reinterpret_cast<uintptr_t>(sub)) removedNotices++;
  EXPECT_EQ(removedNotices, 3);
  delete messagePane;
  delete threadPane;
  delete folderPane;
}

TEST_F(TreeTest, PanesOnFoldersAndTheOneRunningSearch) {
  MSG_FolderInfo* inbox = Local("Inbox");
  ASSERT_EQ(master->CreateFolder(nullptr, master->LocalMailRoot(), "Work", false), 0);
  MSG_FolderInfo* sent = Local("Work");
  ASSERT_TRUE(inbox && sent);
  // The order of opening matters: lookups and collection below go from the newest pane to the
  // oldest. The message pane sits between the two thread panes to show that it is counted but not
  // returned as a thread pane.
  auto* older = new WatchingPane(&context, master, MSG_THREADPANE, inbox);
  auto* message = new WatchingPane(&context, master, MSG_MESSAGEPANE, inbox);
  auto* newer = new WatchingPane(&context, master, MSG_THREADPANE, inbox);
  auto* other = new WatchingPane(&context, master, MSG_THREADPANE, sent);
  EXPECT_EQ(master->ThreadPaneForMailPath((mailDir + "/Inbox").c_str()), newer);
  EXPECT_EQ(master->ThreadPaneForMailPath((mailDir + "/Work").c_str()), other);
  EXPECT_EQ(master->ThreadPaneForMailPath((mailDir + "/Trash").c_str()), nullptr);
  // Both thread panes and the message pane on the Inbox count; the pane on Work does not.
  EXPECT_EQ(master->CountPanesOnFolder(inbox), 3);
  XPPtrArray panes;
  master->CollectPanesOnFolder(inbox, &panes);
  ASSERT_EQ(panes.Count(), 3);
  EXPECT_EQ(panes.Item(0), newer);
  EXPECT_EQ(panes.Item(2), older);

  // The addresses of a and b serve purely as identities. The slot takes one holder, refuses a
  // second, and can be cleared only by the one that holds it.
  int a = 0, b = 0;
  EXPECT_TRUE(master->SetRunningSearch(&a));
  EXPECT_FALSE(master->SetRunningSearch(&b));
  EXPECT_FALSE(master->ClearRunningSearch(&b));
  EXPECT_TRUE(master->ClearRunningSearch(&a));
  EXPECT_TRUE(master->SetRunningSearch(&b));
  EXPECT_TRUE(master->SetRunningRuleTracker(&a));  // a separate slot
  delete other;
  delete newer;
  delete message;
  delete older;
}

TEST_F(TreeTest, NextFolderToShowSkipsContainers) {
  MSG_FolderInfo* root = master->LocalMailRoot();
  ASSERT_NE(root, nullptr);
  // The local mail root is itself a folder to show; the tree's container is not.
  EXPECT_EQ(master->NextFolderToShow(master->FolderTreeRoot()), root);
  // This needs at least one folder below the root, which the freshly built tree supplies. The last
  // child has no successor, so the walk ends there with null.
  MSG_FolderInfo* last = root->ChildAt(root->ChildCount() - 1);
  EXPECT_EQ(master->NextFolderToShow(root), root->ChildAt(0));
  EXPECT_EQ(master->NextFolderToShow(last), nullptr);
  EXPECT_EQ(master->NextUnreadFolder(root), nullptr);  // no summary counted anything unread
}

// Follows the cache file through its whole life: the last pane to close writes it, the first pane
// over a built tree removes it, disposing the master writes it again, and a new master reads and
// removes it.
TEST_F(TreeTest, FolderCacheWrittenByLastPaneReadOnceAndDroppedByFirst) {
  auto* a = new WatchingPane(&context, master, MSG_THREADPANE);
  auto* b = new WatchingPane(&context, master, MSG_THREADPANE);
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, false);
  ASSERT_NE(inbox, nullptr);
  // The tab and newline in the name would break a format of one line per folder if written raw.
  // The loop over the lines below would then meet a line that does not start with the mail
  // directory.
  master->CreateFolder(nullptr, master->LocalMailRoot(), "Two\nLines\tand tab", false);
  // The counter is sampled before any pane closes, so the checks measure the change and not an
  // absolute value.
  int32_t closings = master->CachedImapClosings();
  delete a;
  EXPECT_FALSE(Exists(CachePath()));  // a pane is still open
  EXPECT_EQ(master->CachedImapClosings(), closings);
  delete b;
  ASSERT_TRUE(Exists(CachePath()));
  EXPECT_EQ(master->CachedImapClosings(), closings + 1);  // the last pane closes them all
  std::string text = Slurp(CachePath());
  // Two tabs follow the name because one ends the name and the folder's own line begins with
  // another.
  EXPECT_NE(text.find(mailDir + "/Inbox\t\t1\t"), std::string::npos) << text;
  EXPECT_NE(text.find(mailDir + "/Trash\t"), std::string::npos);
  // Every line reads back as a name, a tab and the folder's line.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(line.rfind(mailDir, 0), 0u) << line;
    EXPECT_NE(line.find("\t\t1\t"), std::string::npos) << line;
  }

  // The first pane over a built tree removes the now stale file.
  auto* c = new WatchingPane(&context, master, MSG_THREADPANE);
  EXPECT_FALSE(Exists(CachePath()));
  delete c;
  ASSERT_TRUE(Exists(CachePath()));

  // A new mail root reads it while building and removes it.
  MSG_DisposeMaster(master);
  // Cleared so that TearDown does not dispose the same master twice if an assertion ends the test
  // before the new one is opened.
  master = nullptr;
  ASSERT_TRUE(Exists(CachePath()));  // the root wrote it again on its way out
  // The counts of the Inbox's line stand in for its summary while the tree is built.
  text = Slurp(CachePath());
  const std::string key = mailDir + "/Inbox\t";
  size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos) << text;
  size_t end = text.find('\n', at);
  {
    // The inner block closes the stream, so the edited text is on disk before the new master reads
    // it.
    std::ofstream out(CachePath(), std::ios::trunc);
    // Only the Inbox's line is replaced. The key already ends in a tab and the new line starts
    // with its own, and the remainder starts at the old newline. The 77 and 5 come back below as
    // the total and unread counts.
    out << text.substr(0, at) << key << "\t1\tInbox\t0\t2\t00000000\t00000000\t77\t0\t5\t0\t0" << text.substr(end);
  }
  master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  EXPECT_FALSE(Exists(CachePath()));
  MSG_FolderInfo* cachedInbox = master->FolderForFlag(folderflag::kInbox, false);
  ASSERT_NE(cachedInbox, nullptr);
  EXPECT_EQ(cachedInbox->MessageTotal(), 77);
  EXPECT_EQ(cachedInbox->UnreadCount(), 5);
}

// A message pane showing one message of a folder.
class MessageShowingPane : public MSG_Pane {
 public:
  MessageShowingPane(MSG_Master* master, const char* url) : MSG_Pane(nullptr, master), url_(url) {}
  int32_t PaneKind() override { return MSG_MESSAGEPANE; }
  // Answers only when asked with MSG_MESSAGEKEYNONE, and gives null for a real key. Each call
  // allocates a new record that the pane does not keep.
  URLRecord* MessageUrlRecord(MessageKey key) override {
    return key == MSG_MESSAGEKEYNONE ? NET_AllocURLRecord(url_.c_str(), 0) : nullptr;
  }

 private:
  std::string url_;
};

TEST_F(TreeTest, MessagePaneFoundByItsMessageUrl) {
  auto* older = new MessageShowingPane(master, "mailbox:/m/Inbox?id=7");
  auto* newer = new MessageShowingPane(master, "mailbox:/m/Inbox?id=5");
  auto* list = new WatchingPane(&context, master, MSG_THREADPANE);
  // The two addresses agree over the shorter one's length.
  EXPECT_EQ(MSG_FindPaneForUrl(list, "mailbox:/m/Inbox?id=5&part=1.2", 6), newer);
  // The pane addresses are 21 characters long and differ only in the last one, so the id alone
  // decides which pane matches. In the lookup above, the longer address is compared up to its id
  // and the part suffix is ignored.
  EXPECT_EQ(MSG_FindPaneForUrl(list, "mailbox:/m/Inbox?id=7", 6), older);
  EXPECT_EQ(MSG_FindPaneForUrl(list, "mailbox:/m/Inbox?id=9", 6), nullptr);
  delete list;
  delete newer;
  delete older;
}

// Kept at namespace scope so that the lambda below can count without capturing anything.
int transfersOver = 0;

TEST_F(TreeTest, OfflineDownloadEndsAtOnce) {
  ViewContextOps ops{};
  ops.allTransfersComplete = [](ViewContext*) { transfersOver++; };
  context.ops = &ops;
  auto* pane = new WatchingPane(&context, master, MSG_FOLDERPANE);
  // Both calls fail with -1, with or without a folder, yet each still reports its transfers as
  // complete, which makes two.
  EXPECT_EQ(master->DownloadForOffline(pane, Local("Inbox")), -1);
  EXPECT_EQ(master->DownloadForOffline(pane, nullptr), -1);
  EXPECT_EQ(transfersOver, 2);
  delete pane;
  // ops is a local of this test while context belongs to the fixture, so the pointer is cleared
  // before TearDown could meet it dangling.
  context.ops = nullptr;
}

// A list pane with a view that announces row and flag changes.
class ViewingPane : public WatchingPane {
 public:
  ViewingPane(ViewContext* context, MSG_Master* master, MSG_FolderInfo* shown)
      : WatchingPane(context, master, MSG_THREADPANE, shown) {}
  void* MessageView() override { return view_; }
  // The cast from void* is unchecked, so callers must pass a pointer to a ChangeAnnouncer.
  void SetMessageView(void* view) override { view_ = static_cast<ChangeAnnouncer*>(view); }
  // Logs a begin as 1 and an end as 0, each followed by code, first row and count, then forwards
  // to the base class so that its nesting depth stays right.
  void NoticeBegin(int32_t code, int32_t first, int32_t count) override {
    notices.push_back({1, code, first, count});
    MSG_Pane::NoticeBegin(code, first, count);
  }
  void NoticeEnd(int32_t code, int32_t first, int32_t count) override {
    notices.push_back({0, code, first, count});
    MSG_Pane::NoticeEnd(code, first, count);
  }
  std::vector<std::vector<int32_t>> notices;

 private:
  ChangeAnnouncer* view_ = nullptr;
};

TEST_F(TreeTest, PaneListenerTurnsViewNoticesIntoBatchesAndBroadcasts) {
  MSG_FolderInfo* inbox = Local("Inbox");
  ASSERT_NE(inbox, nullptr);
  ChangeAnnouncer view;
  auto* folderPane = new WatchingPane(&context, master, MSG_FOLDERPANE);
  auto* pane = new ViewingPane(&context, master, inbox);
  pane->SetMessageView(&view);
  PaneListener listener(pane);
  view.Subscribe(&listener);

  view.NotifyRowsChanging(3, 2, 1, nullptr);
  view.NotifyRowsChangeDone(3, 2, 1, nullptr);
  view.NotifyRowsChanged(0, 5, 2, nullptr);
  // A change announced in two halves becomes a begin and a matching end, while one announced as
  // already done produces both at once. For example, rows (3, 2) with code 1 are logged as {1, 1,
  // 3, 2} and then {0, 1, 3, 2}.
  EXPECT_EQ(pane->notices, (std::vector<std::vector<int32_t>>{{1, 1, 3, 2}, {0, 1, 3, 2}, {1, 2, 0, 5}, {0, 2, 0, 5}}));
  EXPECT_EQ(pane->NoticeDepth(), 0);

  // Only the pane's own flag changes go to the other panes, and not while held.
  view.NotifyKeyChanged(7, 1, nullptr);
  EXPECT_TRUE(folderPane->updated.empty());
  // The last argument names who made the change. Passing the listener itself marks it as the
  // pane's own, which lets the broadcast through.
  view.NotifyKeyChanged(7, 1, &listener);
  EXPECT_FALSE(folderPane->updated.empty());
  EXPECT_EQ(folderPane->updated.front(), inbox);
  folderPane->updated.clear();
  // While held, a change is remembered as pending and not broadcast; the release then sends it.
  listener.HoldNotices();
  view.NotifyKeyChanged(8, 1, &listener);
  EXPECT_TRUE(folderPane->updated.empty());
  EXPECT_TRUE(listener.NoticePending());
  listener.ReleaseNotices();
  EXPECT_EQ(folderPane->updated.front(), inbox);
  folderPane->updated.clear();
  listener.ReleaseNotices();  // nothing pending any more
  EXPECT_TRUE(folderPane->updated.empty());

  ChangeAnnouncer stranger;
  // The close of an announcer that is not the pane's view is ignored. When the real view closes,
  // the pane drops its pointer and the listener leaves the view's list.
  listener.AnnouncerClosing(&stranger);
  EXPECT_EQ(pane->MessageView(), &view);
  view.NotifyAnnouncerClosing(&view);
  EXPECT_EQ(pane->MessageView(), nullptr);
  EXPECT_EQ(view.Count(), 0);
  delete pane;
  delete folderPane;
}

TEST(FolderCache, LoadSortsLinesAndReadsOnce) {
  std::string path = CachePath();
  ASSERT_FALSE(path.empty());
  {
    std::ofstream out(path);
    // The names are out of order, one line has no tab and the last ends in a carriage return. Two
    // entries must survive, both be found by name, and the carriage return be stripped.
    out << "/m/Zeta\t\t1\t4\t0\t2\nno tab here\n/m/Alpha\t\t1\t4\t1\t3\r\n";
  }
  MSG_FolderCache cache;
  ASSERT_EQ(cache.Load(), 0);
  EXPECT_EQ(cache.Count(), 2);
  ASSERT_NE(cache.LineFor("/m/Alpha"), nullptr);
  // The stored line is everything after the first tab, so it still begins with the second one.
  EXPECT_STREQ(cache.LineFor("/m/Alpha"), "\t1\t4\t1\t3");
  EXPECT_STREQ(cache.LineFor("/m/Zeta"), "\t1\t4\t0\t2");
  EXPECT_EQ(cache.LineFor("/m/Beta"), nullptr);
  EXPECT_FALSE(Exists(path));
  MSG_FolderCache again;
  // The first load removed the file, so a second cache finds nothing and reports -223.
  EXPECT_EQ(again.Load(), -223);
}

TEST(FolderCache, NewerOldCacheDropsBoth) {
  std::string path = CachePath();
  char* oldPath = XP_FileTypePath("", XPFile_FolderCache);
  ASSERT_NE(oldPath, nullptr);
  { std::ofstream(path) << "/m/A\t\t1\n"; }
  { std::ofstream(oldPath) << "whatever\n"; }
  // Sets the current cache's access and modification times to 1000 seconds after the epoch, so the
  // old-format file just written is clearly the newer one whatever the clock's resolution.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  MSG_FolderCache cache;
  // The result is the same as for a missing file, although both files existed when the load began.
  EXPECT_EQ(cache.Load(), -223);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(oldPath));
  std::free(oldPath);
}

// Adds no overrides, so the tests below exercise MSG_Pane's own behaviour.
class HistoryPane : public MSG_Pane {
 public:
  using MSG_Pane::MSG_Pane;
};

TEST(PaneHistories, UndoSharedByContextBackForwardOwn) {
  ViewContext one{}, other{};
  auto* a = new HistoryPane(&one, nullptr);
  auto* b = new HistoryPane(&one, nullptr);
  auto* c = new HistoryPane(&other, nullptr);
  UndoManager* undo = a->UndoHistory();
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->Limit(), 2000);
  EXPECT_EQ(b->UndoHistory(), undo);
  // Each of the two panes on this context holds one reference. The count of 1 after the first pane
  // is deleted shows that asking again from the same pane adds none.
  EXPECT_EQ(undo->RefCount(), 2);
  EXPECT_NE(c->UndoHistory(), undo);
  // Back histories belong to the pane even when the window is shared, and asking twice gives the
  // same object.
  EXPECT_NE(a->BackHistory(), b->BackHistory());
  EXPECT_EQ(a->BackHistory(), a->BackHistory());
  delete a;
  EXPECT_EQ(b->UndoHistory(), undo);
  EXPECT_EQ(undo->RefCount(), 1);
  // A pane opened later on the window joins the surviving history.
  auto* d = new HistoryPane(&one, nullptr);
  EXPECT_EQ(d->UndoHistory(), undo);
  delete b;
  delete c;
  delete d;
}

// Counts its own destruction in an int owned by the test, which must outlive the pane holding the
// record.
struct Spare : MSG_SpareRecord {
  explicit Spare(int* gone) : gone_(gone) {}
  ~Spare() override { ++*gone_; }
  int* gone_;
};

TEST(PaneRecords, SpareAndPostDeliveryRecordsDieWithThePane) {
  int gone = 0;
  auto* pane = new HistoryPane(nullptr, nullptr);
  pane->SetSpareRecord(new Spare(&gone));
  // The pane owns its spare record, so setting a second one deletes the first; the other goes with
  // the pane, bringing the count to 2.
  pane->SetSpareRecord(new Spare(&gone));
  EXPECT_EQ(gone, 1);
  auto* record = new MSG_AfterDeliveryRecord(nullptr);
  record->keys.Append(7);
  // A non-zero action marks this record, so the 0 read back later proves that the second one took
  // its place.
  record->action = 2;
  pane->SetPostDeliveryInfo(record);
  pane->SetPostDeliveryInfo(new MSG_AfterDeliveryRecord(nullptr));  // the first is deleted (ASan checks)
  EXPECT_EQ(pane->PostDeliveryInfo()->action, 0);
  pane->SetUidl("abc");
  // The stored id is cleared even though the fetch delivers a null message of length zero.
  pane->UidlMessageFetched(nullptr, 0, nullptr);
  EXPECT_EQ(pane->Uidl(), nullptr);
  EXPECT_FALSE(pane->ShowsSentMail());
  MessageKey key = 1;
  // The plain pane cannot look up message ids. The error is written as an unsigned bit pattern and
  // cast, since MsgStatus is signed.
  EXPECT_EQ(pane->KeyOfMessageId("<a@b>", &key), static_cast<MsgStatus>(0xf0000001u));
  EXPECT_EQ(pane->LineOfKey(3), -1);
  delete pane;
  EXPECT_EQ(gone, 2);
}

}  // namespace
