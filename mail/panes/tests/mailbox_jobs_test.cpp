// The mailbox handler reaches the mail library's jobs: a pane's background
// job runs step by step as its "mailbox:?background" load, and the
// attachment icon's address makes the window's message pane toggle its
// attachment list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprotocol.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mime/mimedisp.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

struct CountingJob : msg_Background {
  int steps = 0;
  int DoSomeWork() override { return ++steps < 3 ? kBackgroundContinue : kBackgroundDone; }
};

TEST(MailboxJobs, BackgroundJobsStepAsTheirLoad) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  ViewContext context{};
  auto* pane = new MSG_Pane(&context, nullptr);
  CountingJob job;
  pane->SetCurrentJob(&job);
  URLRecord* record = NET_AllocURLRecord("mailbox:?background", 2);
  record->internalLoad = 1;
  record->mailData = pane;
  ConnectionEntry e{};
  e.record = record;
  e.context = &context;
  int r = NET_MailboxLoad(&e);
  int polls = 1;
  while (r >= 0 && polls < 20) {
    r = NET_ProcessMailbox(&e);
    ++polls;
  }
  EXPECT_EQ(job.steps, 3);
  EXPECT_LT(polls, 20);
  pane->SetCurrentJob(nullptr);
  NET_ReleaseURLRecord(record);
  delete pane;

  const MailboxJobs* jobs = MSG_MailboxJobs();
  ASSERT_NE(jobs, nullptr);
  EXPECT_EQ(jobs->beginCopyMessages, MSG_BeginCopyMessages);
  EXPECT_EQ(jobs->beginOpenFolder, nullptr);  // not offered: such loads end with an error
}

std::vector<MSG_Pane*> toggled;
void Toggle(MSG_Pane* pane, void* data) {
  EXPECT_EQ(data, &toggled);
  toggled.push_back(pane);
}

TEST(MailboxJobs, AttachmentIconTogglesTheMessagePanesList) {
  ViewContext context{};
  MSG_Pane* message = MSG_NewMessagePane(&context, nullptr);
  MSG_Pane* other = new MSG_Pane(&context, nullptr);
  const MSG_MessagePaneCallbacks hooks{nullptr, Toggle};
  EXPECT_EQ(MSG_MessageViewHooks(message, nullptr), nullptr);
  MSG_SetMessageViewHooks(message, &hooks, &toggled);
  MSG_SetMessageViewHooks(other, &hooks, &toggled);  // not a message pane: ignored
  void* data = nullptr;
  EXPECT_EQ(MSG_MessageViewHooks(message, &data), &hooks);
  EXPECT_EQ(data, &toggled);
  EXPECT_EQ(MSG_MessageViewHooks(other, &data), nullptr);
  toggled.clear();

  URLRecord* record = NET_AllocURLRecord("mailbox:displayattachments", 0);
  ConnectionEntry e{};
  e.record = record;
  e.context = &context;
  EXPECT_EQ(NET_MailboxLoad(&e), -1);  // no document to load
  EXPECT_EQ(toggled, (std::vector<MSG_Pane*>{message}));
  MIME_ToggleAttachmentPane(&context);
  EXPECT_EQ(toggled.size(), 2u);
  NET_ReleaseURLRecord(record);
  MSG_DisposePane(other);
  MSG_DisposePane(message);
}

}  // namespace
