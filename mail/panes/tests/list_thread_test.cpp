// The list-thread job: a view opened without listing fills in steps of 200
// threads as the pane's background load, with its progress on the window,
// and stops touching the view once it has closed.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msglistthread.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgtpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Messages that thread with nothing: one row each, subjects in key order.
void WriteMailbox(const std::string& path, int count) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < count; ++i)
    std::fprintf(f,
                 "From - Mon Jan  2 10:00:00 2006\nFrom: A <a@x>\nTo: B <b@x>\nSubject: m%04d\n"
                 "Date: Mon, 2 Jan 2006 10:%02d:%02d +0000\nMessage-ID: <%d@x>\nX-Vellumo-Status: 0000\n\nbody\n\n",
                 i, (i / 60) % 60, i % 60, i);
  std::fclose(f);
}

struct Progress {
  std::vector<int32_t> percents;
  std::vector<std::string> texts;
};
Progress& Seen() {
  static Progress p;
  return p;
}

// A pane showing a folder over a given view; its loads are kept for the
// test to step and end.
class ListingPane : public MSG_Pane {
 public:
  ListingPane(ViewContext* context, MSG_FolderInfo* folder) : MSG_Pane(context, nullptr), folder_(folder) {}
  ~ListingPane() override { SetMessageView(nullptr); }
  MSG_FolderInfo* ShownFolder() override { return folder_; }
  void* MessageView() override { return view_; }
  void SetMessageView(void* view) override {
    if (view_) view_->Close();
    view_ = static_cast<MessageDBView*>(view);
  }
  int RunUrl(URLRecord* record, bool) override {
    record->mailData = this;
    held.push_back(record);
    return 0;
  }
  void Finish(int32_t status) {
    URLRecord* record = held.back();
    held.pop_back();
    if (record->preExitRoutine) record->preExitRoutine(record, status, WindowContext());
    NET_ReleaseURLRecord(record);
  }
  std::vector<URLRecord*> held;

 private:
  MSG_FolderInfo* folder_;
  MessageDBView* view_ = nullptr;
};

class ListThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    dir_ = std::string(::testing::TempDir()) + "panes_listthread_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", dir_.c_str());
    PREF_WriteInt("mail.server_type", 0);
    WriteMailbox(dir_ + "/Small", 450);
    WriteMailbox(dir_ + "/Large", 1100);
    WriteMailbox(dir_ + "/Other", 3);
    prefs_ = MSG_NewPrefs();
    master_ = MSG_OpenMaster(prefs_);
    ASSERT_NE(master_->LocalMailRoot(), nullptr);
    small_ = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Small").c_str());
    large_ = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Large").c_str());
    other_ = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Other").c_str());
    ASSERT_NE(small_, nullptr);
    ASSERT_NE(large_, nullptr);
    ASSERT_NE(other_, nullptr);
    ops_.setProgressPercent = [](ViewContext*, int32_t percent) { Seen().percents.push_back(percent); };
    ops_.showProgressText = [](ViewContext*, const char* text) { Seen().texts.push_back(text ? text : ""); };
    context_.ops = &ops_;
    Seen() = {};
    panes_test::Notices().clear();
    scripted_loader::Reset();
  }
  void TearDown() override {
    scripted_loader::Reset();
    MSG_DisposeMaster(master_);
    MSG_DisposePrefs(prefs_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // A view of the folder's summary (built first) opened without listing.
  MessageDBView* OpenUnlisted(MSG_FolderInfoMail* folder) {
    MailDB* db = nullptr;
    MsgError opened = MailDB::OpenSummary(folder->Path(), true, &db, false);
    if (opened == MsgErrSummaryOutOfDate) opened = MailDB::RecreateSummary(folder->Path(), &db);
    EXPECT_TRUE(opened == 0 || opened == MsgErrSummaryCreated) << opened;
    if (!db) return nullptr;
    if (db->GetFolderInfoRecord()->MessageCount() == 0) {
      ParseMailboxState parser(folder->Path());
      parser.SetSummary(db);
      if (parser.BeginOpenFolder() == kMsgParseContinue)
        while (parser.ParseMoreFolder() == kMsgParseContinue) {
        }
      parser.CloseFolder();
      db->Commit(false);
    }
    MessageDBView* view = nullptr;
    EXPECT_EQ(MessageDBView::OpenViewForDB(db, 0, &view, false), MsgErrListLater);
    db->Close(true);
    return view;
  }
  std::vector<int32_t> NoticeCodes(MSG_Pane* pane) {
    std::vector<int32_t> out;
    for (const auto& n : panes_test::Notices())
      if (n.pane == pane && n.code != 2) out.push_back(n.code);
    return out;
  }

  std::string dir_;
  MSG_Prefs* prefs_ = nullptr;
  MSG_Master* master_ = nullptr;
  MSG_FolderInfoMail* small_ = nullptr;
  MSG_FolderInfoMail* large_ = nullptr;
  MSG_FolderInfoMail* other_ = nullptr;
  ViewContextOps ops_{};
  ViewContext context_{};
};

TEST_F(ListThreadTest, FourHundredFiftyMessagesListInThreeStepsOfAtMostTwoHundred) {
  MessageDBView* view = OpenUnlisted(small_);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Size(), 0);
  auto* pane = new ListingPane(&context_, small_);
  pane->SetMessageView(view);
  ASSERT_EQ(pane->StartListThreads(), eSUCCESS);
  ASSERT_EQ(pane->held.size(), 1u);
  EXPECT_STREQ(pane->held[0]->address, "mailbox:?background");
  std::vector<int> steps;
  std::vector<int32_t> sizes;
  for (int k = 0; k < 6; ++k) {
    steps.push_back(MSG_StepBackgroundTask(pane->held[0]));
    sizes.push_back(view->Size());
    if (steps.back() != 100) break;
  }
  EXPECT_EQ(steps, (std::vector<int>{100, 100, 101}));
  EXPECT_EQ(sizes, (std::vector<int32_t>{200, 400, 450}));
  EXPECT_EQ(Seen().percents, (std::vector<int32_t>{44, 88, 100}));
  EXPECT_EQ(Seen().texts, (std::vector<std::string>(3, "Loading summary file...")));
  // Rows end in key order, each its own thread.
  for (int32_t row = 1; row < view->Size(); ++row) ASSERT_LT(view->KeyAt(row - 1), view->KeyAt(row)) << row;
  // The load's end tells the window that the folder is loaded.
  pane->Finish(0);
  EXPECT_EQ(pane->CurrentJob(), nullptr);
  EXPECT_EQ(NoticeCodes(pane), (std::vector<int32_t>{3, 4}));
  delete pane;
}

TEST_F(ListThreadTest, AViewThatClosesOrAPaneThatGoesEndsTheJobWithoutTouchingTheView) {
  // The view closes between two steps: the next step touches nothing and
  // ends the job; the window hears the folder is loaded.
  {
    auto* pane = new ListingPane(&context_, small_);
    pane->SetMessageView(OpenUnlisted(small_));
    ASSERT_EQ(pane->StartListThreads(), eSUCCESS);
    auto* job = static_cast<MSG_ListThreadState*>(pane->CurrentJob());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(MSG_StepBackgroundTask(pane->held[0]), 100);
    pane->SetMessageView(nullptr);  // the last reference: the view is gone
    EXPECT_EQ(job->View(), nullptr);
    EXPECT_EQ(MSG_StepBackgroundTask(pane->held[0]), 101);
    EXPECT_EQ(Seen().percents.size(), 1u);
    pane->Finish(0);
    EXPECT_EQ(NoticeCodes(pane), (std::vector<int32_t>{3, 4}));
    delete pane;
  }
  // The window closes while listing: the job ends with its pane; the view,
  // which another pane shares, keeps the rows listed so far, in order.
  {
    panes_test::Notices().clear();
    MessageDBView* shared = OpenUnlisted(small_);
    ASSERT_NE(shared, nullptr);
    shared->AddReference();
    auto* pane = new ListingPane(&context_, small_);
    pane->SetMessageView(shared);
    ASSERT_EQ(pane->StartListThreads(), eSUCCESS);
    URLRecord* record = pane->held[0];
    EXPECT_EQ(MSG_StepBackgroundTask(record), 100);
    delete pane;
    EXPECT_EQ(shared->Size(), 200);
    for (int32_t row = 1; row < shared->Size(); ++row) ASSERT_LT(shared->KeyAt(row - 1), shared->KeyAt(row));
    // The window's load then ends interrupted: its queue goes with it (one
    // left behind would take a later load whose record has this address).
    NetExitRoutine exit = record->preExitRoutine;
    record->preExitRoutine = nullptr;
    ASSERT_NE(exit, nullptr);
    exit(record, -201, &context_);
    EXPECT_EQ(MSG_UrlQueue::FindQueueForLoad(record, &context_), nullptr);
    EXPECT_TRUE(panes_test::Notices().empty());
    NET_ReleaseURLRecord(record);
    shared->Close();
  }
  // Without a view or a folder nothing starts.
  ListingPane bare(&context_, nullptr);
  EXPECT_EQ(bare.StartListThreads(), static_cast<MsgStatus>(0xff00ffff));
  ListingPane viewless(&context_, small_);
  EXPECT_EQ(viewless.StartListThreads(), static_cast<MsgStatus>(0xff00ffff));
  EXPECT_TRUE(bare.held.empty());
  EXPECT_TRUE(viewless.held.empty());
}

// The thread pane puts a large folder's listing off to the job; a small
// one lists at once, as before.
TEST_F(ListThreadTest, TheThreadPaneListsALargeFolderThroughTheJob) {
  MSG_ThreadPane* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context_, master_));
  ASSERT_NE(pane, nullptr);
  // The first open builds the summary, listing what it parsed at once.
  ASSERT_EQ(pane->LoadFolder(large_, 0), eSUCCESS);
  EXPECT_EQ(pane->LineCount(), 1100);
  ASSERT_EQ(pane->LoadFolder(other_, 0), eSUCCESS);
  EXPECT_EQ(pane->LineCount(), 3);
  EXPECT_EQ(pane->CurrentJob(), nullptr);
  panes_test::Notices().clear();
  Seen() = {};
  scripted_loader::Reset();
  ASSERT_EQ(pane->LoadFolder(large_, 0), eSUCCESS);
  EXPECT_EQ(pane->LineCount(), 0);
  ASSERT_NE(pane->CurrentJob(), nullptr);
  EXPECT_EQ(NoticeCodes(pane), std::vector<int32_t>{});  // not loaded yet
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  URLRecord* record = scripted_loader::Pending()[0].record;
  EXPECT_EQ(scripted_loader::Pending()[0].address, "mailbox:?background");
  int steps = 0;
  while (MSG_StepBackgroundTask(record) == 100) {
    ++steps;
    EXPECT_EQ(pane->LineCount(), 200 * steps);
    ASSERT_LT(steps, 10);
  }
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(pane->LineCount(), 1100);
  EXPECT_EQ(Seen().percents.back(), 100);
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(NoticeCodes(pane), (std::vector<int32_t>{3, 4}));
  std::vector<MSG_MessageRow> rows(1100);
  ASSERT_TRUE(MSG_GetThreadRows(pane, 0, 1100, rows.data()));
  EXPECT_STREQ(rows[0].subject, "m0000");
  EXPECT_STREQ(rows[1099].subject, "m1099");
  MSG_DisposePane(pane);
}

}  // namespace
