// Background jobs: a job runs as the pane's "mailbox:?background" load,
// one step at a time, and ends with that load.
#include <gtest/gtest.h>

#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mpservices.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

// A pane whose loads are kept, not started.
class HoldingPane : public MSG_Pane {
 public:
  explicit HoldingPane(ViewContext* context) : MSG_Pane(context, nullptr) {}
  int RunUrl(URLRecord* record, bool) override {
    record->mailData = this;
    held.push_back(record);
    return 0;
  }
  // The load ends as the network library ends it.
  void Finish(int32_t status) {
    URLRecord* record = held.back();
    held.pop_back();
    if (record->preExitRoutine) record->preExitRoutine(record, status, WindowContext());
    NET_ReleaseURLRecord(record);
  }
  std::vector<URLRecord*> held;
};

TEST(BackgroundJob, CleanupOfAnEmptyListRunsOnceAndEnds) {
  ViewContext context{};
  HoldingPane pane(&context);
  auto* job = new MSG_BackgroundCleanup({});
  ASSERT_EQ(job->Begin(&pane), 0);
  EXPECT_EQ(job->Begin(&pane), -1);  // already running
  ASSERT_EQ(pane.held.size(), 1u);
  EXPECT_STREQ(pane.held[0]->address, "mailbox:?background");
  EXPECT_TRUE(pane.held[0]->internalLoad);
  EXPECT_EQ(pane.CurrentJob(), job);
  EXPECT_EQ(MSG_StepBackgroundTask(pane.held[0]), 100);
  EXPECT_EQ(MSG_StepBackgroundTask(pane.held[0]), 101);
  pane.Finish(0);  // the job deletes itself
  EXPECT_EQ(pane.CurrentJob(), nullptr);
}

TEST(BackgroundJob, FoldersAreTakenOneAfterAnother) {
  ViewContext context{};
  HoldingPane pane(&context);
  // Folders with nothing to clean: each is picked, then done.
  MSG_IMAPFolderInfoContainer a("a", 1, nullptr), b("b", 1, nullptr);
  auto* job = new MSG_BackgroundCleanup({&a, &b});
  ASSERT_EQ(job->Begin(&pane), 0);
  URLRecord* record = pane.held[0];
  std::vector<int> steps;
  for (int k = 0; k < 8; ++k) {
    int step = MSG_StepBackgroundTask(record);
    steps.push_back(step);
    if (step == 101) break;
  }
  EXPECT_EQ(steps, (std::vector<int>{100, 100, 100, 100, 100, 101}));
  EXPECT_EQ(job->CurrentFolder(), &b);
  pane.Finish(0);
  // A step of a pane without a job answers done.
  URLRecord* orphan = NET_AllocURLRecord("mailbox:?background", 2);
  orphan->mailData = &pane;
  EXPECT_EQ(MSG_StepBackgroundTask(orphan), 101);
  NET_ReleaseURLRecord(orphan);
}

TEST(BackgroundJob, APaneGoingAwayEndsItsJob) {
  ViewContext context{};
  auto* pane = new HoldingPane(&context);
  auto* job = new MSG_BackgroundCleanup({});
  ASSERT_EQ(job->Begin(pane), 0);
  URLRecord* record = pane->held[0];
  record->preExitRoutine = nullptr;
  delete pane;  // the job ended and deleted itself; the leak check sees it
  NET_ReleaseURLRecord(record);
}

}  // namespace
