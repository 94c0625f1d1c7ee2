// "mailbox:" loads against a recording table of folder jobs: which job a
// URL starts (and that typed URLs cannot start the mail library's jobs),
// the load that completes after one poll, a missing job, interruption.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/protocols/mailbox/mailbox.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/rtinit.h"

namespace {

// Drives mailbox loads by hand, without the network library's poll loop, against job tables made
// of small lambdas. The lambdas write their calls to gCalls, so a test can compare which jobs ran
// and in what order. Each test calls NET_MailboxLoad on an entry and repeats NET_ProcessMailbox
// until the result is negative.
std::vector<std::string> gCalls;
// Its address serves as the pane and as every job state; the code under test only passes these
// pointers on.
int gPane = 0;

// Members are given by position. Opening answers 101 at once, so its step function can be null,
// while compaction answers 0 and therefore needs the step.
const MailboxJobs kJobs = {
    [](ViewContext*, URLRecord*, const char*) -> void* { return &gPane; },
    [](void*, const char* path, const char*, int32_t number, void** state) {
      gCalls.push_back("open " + std::string(path) + " " + std::to_string(number));
      *state = &gPane;
      return 101;
    },
    nullptr,
    [](void*) { gCalls.push_back("close"); },
    [](void*, URLRecord*, const char* path, void** state) {
      gCalls.push_back("compress " + std::string(path));
      *state = &gPane;
      return 0;
    },
    [](void*) {
      gCalls.push_back("compress step");
      return 101;
    },
    [](void*) { gCalls.push_back("compress done"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Holds an entry as a load would receive it and releases the record at the end of the scope.
struct Entry {
  ConnectionEntry e{};
  explicit Entry(const char* address, bool internal) {
    e.record = NET_AllocURLRecord(address, 0);
    e.record->internalLoad = internal;
    e.socket = -1;
  }
  ~Entry() { NET_ReleaseURLRecord(e.record); }
};

class MailboxLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    gCalls.clear();
    MBOX_SetJobs(&kJobs);
  }
  // The table is only borrowed, and one test installs a local one that is gone when its body
  // returns.
  void TearDown() override { MBOX_SetJobs(nullptr); }
};

TEST_F(MailboxLoads, OnlyTheMailLibraryStartsItsJobs) {
  struct Case {
    bool internal;
    std::vector<std::string> calls;
  } cases[] = {
      {false, {"open /tmp/mail/Inbox -1", "close"}},
      {true, {"compress /tmp/mail/Inbox", "compress step", "compress done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internal);
    gCalls.clear();
    // Both cases use the same address; only the internal flag decides between compacting the
    // folder and opening it.
    Entry l("mailbox:/tmp/mail/Inbox?compress-folder", c.internal);
    int r = NET_MailboxLoad(&l.e);
    while (r >= 0) r = NET_ProcessMailbox(&l.e);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(gCalls, c.calls);
  }
}

TEST_F(MailboxLoads, AnInternalNullLoadCompletesAfterOnePollWith101) {
  Entry l("mailbox:?null", true);
  // The first pass already happens inside the load call, so a single further poll ends it.
  EXPECT_EQ(NET_MailboxLoad(&l.e), 100);
  EXPECT_EQ(NET_ProcessMailbox(&l.e), -1);
  EXPECT_EQ(l.e.status, 101);
}

TEST_F(MailboxLoads, AJobTheMailLibraryLacksEndsWithAnErrorAndANumberMustReadAsOne) {
  Entry deliver("mailbox:?deliver-queued", true);
  int r = NET_MailboxLoad(&deliver.e);
  while (r >= 0) r = NET_ProcessMailbox(&deliver.e);
  EXPECT_EQ(r, -1);
  // The null callback gives -1, which must not look like the 101 of a finished job.
  EXPECT_LT(deliver.e.status, 0);
  EXPECT_NE(deliver.e.status, 101);

  // "0" is a real message number, while "abc" must count as no number at all, -1.
  for (auto [address, number] : {std::pair{"mailbox:/f?number=0", 0}, std::pair{"mailbox:/f?number=abc", -1}}) {
    gCalls.clear();
    Entry l(address, false);
    r = NET_MailboxLoad(&l.e);
    while (r >= 0) r = NET_ProcessMailbox(&l.e);
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(gCalls[0], "open /f " + std::to_string(number)) << address;
  }
}

TEST_F(MailboxLoads, AnInterruptedJobEndsWithMinus201) {
  const MailboxJobs slow = {
      [](ViewContext*, URLRecord*, const char*) -> void* { return &gPane; },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      [](URLRecord*) { return 0; },  // never finishes by itself
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  MBOX_SetJobs(&slow);
  Entry l("mailbox:?background", true);
  // The job answers 0 each time, so the load stays in its background state until it is
  // interrupted.
  EXPECT_GE(NET_MailboxLoad(&l.e), 0);
  EXPECT_GE(NET_ProcessMailbox(&l.e), 0);
  NET_InterruptMailbox(&l.e);
  EXPECT_EQ(l.e.status, -201);
  // The interruption has to do the whole cleanup itself, with no further poll.
  EXPECT_EQ(l.e.protocolData, nullptr);
}

}  // namespace
