/*
 * Drives MSG_UrlQueue against a scripted loader: a started load stays open until a test calls
 * FinishNext with the status it should end with, so queue order can be checked step by step
 * without a network. Appending through a pane starts the first URL at once, and each FinishNext
 * runs an exit routine and lets the queue move on. The exit and interrupt routines are plain
 * functions, so they report through globals that the fixture clears before each test. Queues end
 * themselves when they run out, so tests ask the static lookups whether one still exists.
 */
#include <gtest/gtest.h>
#include "tests/support/scripted_loader.h"

#include <string>
#include <vector>

#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "runtime/viewcontext.h"

namespace {

std::vector<std::string> exits;  // "address:status" per exit routine run
int interrupts = 0;
// Exit routines receive no pane, so ChainExit takes it from here; a test must set this before the
// load ends.
MSG_Pane* chainPane = nullptr;

void RecordExit(URLRecord* record, int32_t status, ViewContext*) {
  exits.push_back(std::string(record->address) + ":" + std::to_string(status));
}

// Queues one more URL from the exit routine of the last one.
void ChainExit(URLRecord* record, int32_t status, ViewContext* context) {
  // Recording comes first so that exits keeps the order of the loads. The chained URL gets
  // RecordExit, not ChainExit, so the chain stops after one link.
  RecordExit(record, status, context);
  MSG_UrlQueue::AppendTextForPane("mailbox:/chained", RecordExit, chainPane);
}

void CountInterrupt(MSG_UrlQueue*, URLRecord*, int32_t, ViewContext*) { interrupts++; }

class UrlQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_loader::Reset();
    exits.clear();
    interrupts = 0;
  }
  void TearDown() override {
    // Finishing one load can start the next queued URL, hence the loop until nothing is left to
    // finish. The panes local to a test body are already destroyed here, while the context, a
    // fixture member, still exists.
    while (scripted_loader::FinishNext(0)) {
    }
  }
  ViewContext context{};
};

TEST_F(UrlQueueTest, RunsOneAtATimeAndEnds) {
  MSG_Pane pane(&context, nullptr);
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane("mailbox:/a", RecordExit, &pane);
  ASSERT_NE(queue, nullptr);
  // The second append joins the running queue and must not start its own load: only a is in the
  // started list until it finishes.
  EXPECT_EQ(MSG_UrlQueue::AppendTextForPane("mailbox:/b", RecordExit, &pane), queue);
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:/a"}));
  EXPECT_EQ(context.mailPane, &pane);
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(scripted_loader::Started().back(), "mailbox:/b");
  ASSERT_TRUE(scripted_loader::FinishNext(-5));
  EXPECT_EQ(exits, (std::vector<std::string>{"mailbox:/a:0", "mailbox:/b:-5"}));
  // The queue has ended by now, so its old pointer is only handed to a lookup and not dereferenced
  // by the test.
  EXPECT_FALSE(MSG_UrlQueue::QueueExists(queue));
  EXPECT_EQ(MSG_UrlQueue::FindQueueForPane(&pane), nullptr);
}

TEST_F(UrlQueueTest, UrlAddedInLastExitStillRuns) {
  MSG_Pane pane(&context, nullptr);
  chainPane = &pane;
  MSG_UrlQueue::AppendTextForPane("mailbox:/last", ChainExit, &pane);
  // ChainExit appends while the queue has no other URL left. The queue must look for new elements
  // after the exit routine returns, or the chained URL would be lost.
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:/last", "mailbox:/chained"}));
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(exits, (std::vector<std::string>{"mailbox:/last:0", "mailbox:/chained:0"}));
  EXPECT_EQ(MSG_UrlQueue::FindQueueForPane(&pane), nullptr);
}

TEST_F(UrlQueueTest, InterruptEndsQueueAndCallsRoutinesOnce) {
  MSG_Pane pane(&context, nullptr);
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane("mailbox:/1", RecordExit, &pane);
  queue->AddInterruptRoutine(CountInterrupt);
  MSG_UrlQueue::AppendTextForPane("mailbox:/2", RecordExit, &pane);
  MSG_UrlQueue::AppendTextForPane("mailbox:/3", RecordExit, &pane);
  // Status -201 ends the whole queue: 2 and 3 are dropped without a load or an exit call, and the
  // interrupt routine runs once for the queue, not once per URL.
  ASSERT_TRUE(scripted_loader::FinishNext(-201));
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(exits, (std::vector<std::string>{"mailbox:/1:-201"}));
  EXPECT_EQ(scripted_loader::Started().size(), 1u);
  EXPECT_FALSE(MSG_UrlQueue::QueueExists(queue));
}

TEST_F(UrlQueueTest, EmptyAddressesExitWithoutLoad) {
  MSG_Pane pane(&context, nullptr);
  // Many in a row run in a loop, not one nested call each.
  bool created = false;
  MSG_UrlQueue* queue = MSG_UrlQueue::GetQueueForPane(&pane, &created);
  EXPECT_TRUE(created);
  for (int i = 0; i < 20000; i++) MSG_UrlQueue::AddUrl(queue, "", RecordExit);
  MSG_UrlQueue::AddUrl(queue, "mailbox:/after", RecordExit);
  // GetQueueForPane and AddUrl start nothing, so this single call works through all 20000 empty
  // addresses and stops at the first real load. That load is still open, which is why exits holds
  // 20000 entries and not 20001.
  EXPECT_EQ(queue->RunNextUrl(), 0);
  EXPECT_EQ(exits.size(), 20000u);
  EXPECT_EQ(exits.front(), ":0");
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:/after"}));
  scripted_loader::FinishNext(0);

  exits.clear();
  // The queue has run dry and ended before the append returns, so there is no queue to hand back,
  // although the exit routine did run.
  EXPECT_EQ(MSG_UrlQueue::AppendTextForPane("", RecordExit, &pane), nullptr);
  EXPECT_EQ(exits, (std::vector<std::string>{":0"}));
  EXPECT_EQ(scripted_loader::Started().size(), 1u);
  EXPECT_EQ(MSG_UrlQueue::FindQueueForPane(&pane), nullptr);
}

TEST_F(UrlQueueTest, PanesOfOneContextShareAQueue) {
  MSG_Pane first(&context, nullptr);
  MSG_Pane second(&context, nullptr);
  ViewContext other{};
  MSG_Pane elsewhere(&other, nullptr);
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane("mailbox:/first", RecordExit, &first);
  EXPECT_EQ(MSG_UrlQueue::AppendTextForPane("mailbox:/second", RecordExit, &second), queue);
  MSG_UrlQueue* otherQueue = MSG_UrlQueue::AppendTextForPane("mailbox:/other", RecordExit, &elsewhere);
  EXPECT_NE(otherQueue, queue);
  // Queues of different contexts load side by side, whereas second waits behind first in their
  // shared queue.
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:/first", "mailbox:/other"}));
  EXPECT_EQ(MSG_UrlQueue::FindQueueForUrl("mailbox:/second", &context), queue);
  EXPECT_EQ(MSG_UrlQueue::FindQueueForUrl("mailbox:/second", &other), nullptr);
  scripted_loader::FinishNext(0);
  EXPECT_EQ(scripted_loader::Started().back(), "mailbox:/second");
}

TEST_F(UrlQueueTest, RemoveLaterDuplicatesKeepsRunningElement) {
  MSG_Pane pane(&context, nullptr);
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane("mailbox:?null", RecordExit, &pane);
  MSG_UrlQueue::AddUrl(queue, "mailbox:?null", RecordExit);
  MSG_UrlQueue::AddUrl(queue, "mailbox:?null", nullptr);
  MSG_UrlQueue::AddUrl(queue, "mailbox:/x", RecordExit);
  MSG_UrlQueue::AddUrl(queue, "mailbox:?null", RecordExit);
  // Both address and exit routine must match. Of five elements, those at 1 and 4 go; the one with
  // a null routine moves from 2 to 1 and x from 3 to 2. The result is the count left, 3.
  EXPECT_EQ(queue->RemoveLaterDuplicates("mailbox:?null", RecordExit), 3);
  EXPECT_STREQ(queue->ElementAt(0)->GetUrlString(), "mailbox:?null");
  EXPECT_EQ(queue->ElementAt(1)->m_exitFunction, nullptr);
  EXPECT_STREQ(queue->ElementAt(2)->GetUrlString(), "mailbox:/x");
}

TEST_F(UrlQueueTest, ClosedPanesElementsDroppedBeforeRunningOne) {
  MSG_Pane keeper(&context, nullptr);
  auto* closing = new MSG_Pane(&context, nullptr);
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane("mailbox:/c1", RecordExit, closing);
  MSG_UrlQueue::AppendTextForPane("mailbox:/k1", RecordExit, &keeper);
  MSG_UrlQueue::AppendTextForPane("mailbox:/k2", RecordExit, &keeper);
  MSG_UrlQueue::AppendTextForPane("mailbox:/c2", RecordExit, closing);
  scripted_loader::FinishNext(0);  // c1 done, k1 runs
  delete closing;
  // The lookup drops c1 and c2; k1's exit must still run and k2 follow.
  scripted_loader::FinishNext(0);
  // The order was c1, k1, k2, c2. Dropping c1 shifts k1 from 1 to 0 and k2 from 2 to 1, so the
  // index must shift too, or k2 would be skipped.
  EXPECT_EQ(queue->GetIndexOfNextUrl(), 1);
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:/c1", "mailbox:/k1", "mailbox:/k2"}));
  scripted_loader::FinishNext(0);
  EXPECT_EQ(exits, (std::vector<std::string>{"mailbox:/c1:0", "mailbox:/k1:0", "mailbox:/k2:0"}));
  EXPECT_FALSE(MSG_UrlQueue::QueueExists(queue));
}

TEST_F(UrlQueueTest, QueueOfAClosedPaneEndsAndIsNotInherited) {
  auto* first = new MSG_Pane(&context, nullptr);
  MSG_UrlQueue* queue = MSG_UrlQueue::AppendTextForPane("mailbox:/a", RecordExit, first);
  MSG_UrlQueue::AppendTextForPane("mailbox:/b", RecordExit, first);
  delete first;
  // The running load's end still finds the queue, which has nothing left.
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(MSG_UrlQueue::QueueExists(queue));

  // A queue outliving its pane (other panes' work in it) is no longer its.
  auto* closing = new MSG_Pane(&context, nullptr);
  MSG_Pane other(&context, nullptr);
  MSG_UrlQueue* shared = MSG_UrlQueue::AppendTextForPane("mailbox:/c", RecordExit, closing);
  MSG_UrlQueue::AppendTextForPane("mailbox:/d", RecordExit, &other);
  delete closing;
  // A new pane could be allocated at the same address, so the old address must no longer lead to
  // the queue.
  EXPECT_EQ(MSG_UrlQueue::FindQueueOfPane(closing), nullptr);
  EXPECT_EQ(MSG_UrlQueue::FindQueueForPane(&other), nullptr);  // found only through its own pane
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"mailbox:/a", "mailbox:/c", "mailbox:/d"}));
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  // The exit of c is missing because its pane was deleted during the load; d belongs to the other
  // pane and still runs.
  EXPECT_EQ(exits, std::vector<std::string>{"mailbox:/d:0"});
  EXPECT_FALSE(MSG_UrlQueue::QueueExists(shared));
}

TEST_F(UrlQueueTest, ImapFolderQueueInsertsAfterRunningUrl) {
  MSG_Pane pane(&context, nullptr);
  auto* queue = new MSG_ImapLoadFolderUrlQueue(&pane);
  MSG_UrlQueue::AddUrl(queue, "IMAP://h/a", RecordExit);
  MSG_UrlQueue::AddUrl(queue, "IMAP://h/b", RecordExit);
  queue->RunNextUrl();
  // Element 0 is the running URL, so x goes in at 1 and pushes b back. The insertion point then
  // advances, which puts y at 2; if it stayed put, y would land before x.
  queue->SetInsertionPoint(0);
  queue->AddUrl("IMAP://h/x", RecordExit);
  queue->AddUrl("IMAP://h/y", RecordExit);
  std::vector<std::string> order;
  for (int i = 0; i < queue->Count(); i++) order.push_back(queue->ElementAt(i)->GetUrlString());
  EXPECT_EQ(order, (std::vector<std::string>{"IMAP://h/a", "IMAP://h/x", "IMAP://h/y", "IMAP://h/b"}));
  EXPECT_TRUE(queue->IsImapLoadFolderQueue());
}

TEST_F(UrlQueueTest, InterruptedImapFolderLoadClosesThePanesBatches) {
  MSG_Pane pane(&context, nullptr);
  auto* queue = new MSG_ImapLoadFolderUrlQueue(&pane);
  queue->AddInterruptRoutine(MSG_ImapFolderLoadInterrupted);
  MSG_UrlQueue::AddUrl(queue, "IMAP://h/a", RecordExit);
  MSG_UrlQueue::AddUrl(queue, "IMAP://h/b", RecordExit);
  // Two batches are opened and not closed here, so an interrupt routine that closed just one would
  // leave the depth above 0.
  pane.NoticeBegin(0, 0, 0);
  pane.NoticeBegin(1, 0, 4);
  queue->RunNextUrl();
  ASSERT_TRUE(scripted_loader::FinishNext(-201));
  EXPECT_EQ(pane.NoticeDepth(), 0);
  EXPECT_FALSE(MSG_UrlQueue::QueueExists(queue));
  EXPECT_EQ(scripted_loader::Started().size(), 1u);
}

TEST_F(UrlQueueTest, RefusedStartAppendGivesNoQueue) {
  MSG_Pane pane(&context, nullptr);
  // Must precede the append, which starts its URL at once. Unlike an empty address, a refused
  // start also returns null but calls no exit routine.
  scripted_loader::SetStartResult(-1);
  EXPECT_EQ(MSG_UrlQueue::AppendTextForPane("mailbox:/refused", RecordExit, &pane), nullptr);
  EXPECT_TRUE(exits.empty());
  EXPECT_EQ(MSG_UrlQueue::FindQueueForPane(&pane), nullptr);
}

}  // namespace
