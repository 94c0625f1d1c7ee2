// The queue that adds directory entries to an address book: each start
// reports "Adding to <book>: n of m" with its percentage, every record
// carries the book's job, and the job ends with the queue.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/panes/msgabqueue.h"
#include "mail/panes/msgpane.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The context's callbacks are plain function pointers and cannot capture, so they record into
// these globals, which the test clears first.
std::vector<std::string> gTexts;
std::vector<int32_t> gPercents;
void ShowText(ViewContext*, const char* t) { gTexts.push_back(t); }
void SetPercent(ViewContext*, int32_t p) { gPercents.push_back(p); }

TEST(AddLdapQueue, ReportsEachEntryAndCarriesTheBooksJob) {
  scripted_loader::Reset();
  gTexts.clear();
  gPercents.clear();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  cvtest::TempDir tmp{"abqueue"};
  panes_test::ProfileDirectory profile{tmp.path()};
  LDIR_ServerRec* server = LDIR_NewServer(LDIR_PERSONAL_AB);
  std::free(server->fileName);
  std::free(server->description);
  server->fileName = strdup("queue.qa2");
  // The percent sign would garble the progress text if the name were used as a printf format; the
  // texts expected below show it whole.
  server->description = strdup("Team 100%");
  AB_ContainerInfo* book = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(nullptr, server, &book), AB_SUCCESS);

  ViewContextOps ops{};
  ops.showProgressText = ShowText;
  ops.setProgressPercent = SetPercent;
  ViewContext context{};
  context.ops = &ops;
  MSG_Pane pane(&context, nullptr);
  AB_JobRecord* made = AB_NewAddEntryJob(book);
  const MSG_AddressBookJob job{made,
                               [](void* j) {
                                 // Looked up rather than cast, so a job that has ended yields no
                                 // name instead of a read through a stale pointer.
                                 AB_JobRecord* live = AB_FindJob(j, AB_JobAddEntry);
                                 return live ? live->container->GetDescription() : nullptr;
                               },
                               [](void* j) { AB_EndJob(static_cast<AB_JobRecord*>(j)); }};
  // Not deleted by the test: the queue deletes itself after its last exit.
  auto* queue = new MSG_AddLdapToAddressBookQueue(&pane, job);
  for (int i = 0; i < 4; ++i)
    ASSERT_NE(queue->AddEntryUrl(("addbook-ldap://h/cn=P" + std::to_string(i)).c_str(), nullptr), nullptr);
  // One reference is the test's own, from AB_GetContainerForServer, and the other is the job's.
  EXPECT_EQ(book->RefCount(), 2);  // held by the queue's job
  ASSERT_GE(queue->RunNextUrl(), 0);
  ASSERT_FALSE(scripted_loader::Pending().empty());
  AB_JobRecord* carried = AB_FindJob(scripted_loader::Pending().back().record->ownerData, AB_JobAddEntry);
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->container, book);
  // Each finished load starts the next from its exit, so the loop drains all four entries though
  // they start one at a time.
  while (scripted_loader::FinishNext(0)) {
  }
  EXPECT_EQ(scripted_loader::Started().size(), 4u);
  EXPECT_EQ(gTexts, (std::vector<std::string>{"Adding to Team 100%: 1 of 4", "Adding to Team 100%: 2 of 4",
                                              "Adding to Team 100%: 3 of 4", "Adding to Team 100%: 4 of 4"}));
  // The first three values are the entries already done out of four: 0/4, 1/4 and 2/4. The last
  // value reported is 0.
  EXPECT_EQ(gPercents, (std::vector<int32_t>{0, 25, 50, 0}));
  // Only the old address is looked up here; the job itself is not read.
  EXPECT_EQ(AB_FindJob(made, AB_JobAddEntry), nullptr);  // the queue ended, and its job
  EXPECT_EQ(book->RefCount(), 1);
  // Gives back the test's own reference, the one still counted above.
  book->Release();
  LDIR_ReleaseServer(server);
}

}  // namespace
