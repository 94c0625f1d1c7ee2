// The mailbox handler reaches the mail library's jobs: a pane's background
// job runs step by step as its "mailbox:?background" load, and the
// attachment icon's address makes the window's message pane toggle its
// attachment list.
#include <gtest/gtest.h>
#include "mail/folders/tests/mailbox_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgregistry.h"
#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Finishes on its third step: steps becomes 1 and then 2, both under 3, so the job asks to go on,
// and at 3 it reports done. A load that runs the job to its end, and no further, leaves steps at
// exactly 3.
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
  // The count starts at 1 because NET_MailboxLoad was itself the first call. The cap of 20 turns a
  // job that never ends into a failed check below rather than a hang.
  int polls = 1;
  while (r >= 0 && polls < 20) {
    r = NET_ProcessMailbox(&e);
    ++polls;
  }
  EXPECT_EQ(job.steps, 3);
  EXPECT_LT(polls, 20);
  // The job lives on this test's stack, so the pane lets go of it before either is torn down.
  pane->SetCurrentJob(nullptr);
  NET_ReleaseURLRecord(record);
  delete pane;

  const MailboxJobs* jobs = MSG_MailboxJobs();
  ASSERT_NE(jobs, nullptr);
  // Comparing addresses shows that the table hands out MSG_BeginCopyMessages itself; for the
  // compress entry being set is enough.
  EXPECT_EQ(jobs->beginCopyMessages, MSG_BeginCopyMessages);
  EXPECT_NE(jobs->beginCompressFolder, nullptr);
}

// Panes passed to Toggle, in call order. The vector's own address also serves as the hooks'
// closure, so Toggle can check that the pointer given at registration comes back unchanged.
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
  // Before hooks are set the lookup gives null, and a caller that does not want the closure may
  // pass null for it.
  EXPECT_EQ(MSG_MessageViewHooks(message, nullptr), nullptr);
  MSG_SetMessageViewHooks(message, &hooks, &toggled);
  MSG_SetMessageViewHooks(other, &hooks, &toggled);  // not a message pane: ignored
  void* data = nullptr;
  EXPECT_EQ(MSG_MessageViewHooks(message, &data), &hooks);
  EXPECT_EQ(data, &toggled);
  EXPECT_EQ(MSG_MessageViewHooks(other, &data), nullptr);
  toggled.clear();

  // No pane is put on this record, unlike the background load above: the context is what leads the
  // handler to the message pane.
  URLRecord* record = NET_AllocURLRecord("mailbox:displayattachments", 0);
  ConnectionEntry e{};
  e.record = record;
  e.context = &context;
  EXPECT_EQ(NET_MailboxLoad(&e), -1);  // no document to load
  // The toggle has already happened inside the load call, and the other pane on the same context
  // was passed over.
  EXPECT_EQ(toggled, (std::vector<MSG_Pane*>{message}));
  // Called directly, the same hooks fire again, which makes the second entry.
  MIME_ToggleAttachmentPane(&context);
  EXPECT_EQ(toggled.size(), 2u);
  NET_ReleaseURLRecord(record);
  MSG_DisposePane(other);
  MSG_DisposePane(message);
}

// What the display stream received. It is global because the sink functions ignore their closure,
// so each case has to clear it first.
std::string shownBytes;
int SinkPut(void*, const char* bytes, int32_t length) {
  shownBytes.append(bytes, static_cast<size_t>(length));
  return 0;
}
void SinkDone(void*) {}
void SinkAbort(void*, int) {}
// Reports room for 7 bytes, so a message has to arrive in many pieces and the envelope line cannot
// be dropped as one whole write.
unsigned SinkReady(void*) { return 7; }  // small pieces
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("sink", SinkPut, SinkDone, SinkAbort, SinkReady, nullptr, context);
}

// A local folder's message is shown through its "mailbox:" address: the
// bytes after the envelope line, with display hooks on the record.
TEST(MailboxJobs, LocalMessagesAreShownFromTheirFolder) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  const std::string path = std::string(::testing::TempDir()) + "mbox_show_" + std::to_string(getpid());
  MakeMailbox(path, 3);
  // The sink is registered for output format 1, the format each connection entry below asks for.
  NET_AddContentConverter("message/rfc822", 1, nullptr, Sink);
  ViewContext context{};
  MSG_Pane* message = MSG_NewMessagePane(&context, nullptr);
  // A null expected marks a case that must fail. There status is compared exactly, while a case
  // that succeeds just needs a status that is not negative.
  struct Case {
    std::string query;
    int32_t status;
    const char* expected;
    const char* body;
    const char* next;
  };
  const std::string leaf = path.substr(path.rfind('/') + 1);
  // The first message starts the file: its record's key is not its offset.
  const Case cases[] = {
      {"?id=m0@" + leaf, 0, "Subject: m0\n", "body 0\n", "body 1"},
      {"?id=m1@" + leaf, 0, "Subject: m1\n", "body 1\n", "body 2"},
      {"?id=nobody@x", -419, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    shownBytes.clear();
    URLRecord* record = NET_AllocURLRecord(("mailbox:" + path + c.query).c_str(), 0);
    record->mailData = message;
    ConnectionEntry e{};
    e.record = record;
    e.context = &context;
    e.format = 1;
    int r = NET_MailboxLoad(&e);
    for (int polls = 0; r >= 0 && polls < 1000; ++polls) r = NET_ProcessMailbox(&e);
    // Success and failure both end the load with -1; the entry's status tells them apart.
    EXPECT_EQ(r, -1);
    if (c.expected) {
      EXPECT_EQ(e.status >= 0, true) << e.status;
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test: the first byte shown belongs to the headers.
      EXPECT_EQ(shownBytes.rfind(c.expected, 0), 0u) << shownBytes;
      EXPECT_NE(shownBytes.find(c.body), std::string::npos);
      EXPECT_EQ(shownBytes.find("From - "), std::string::npos);
      // Stricter than the check before it: even a fragment of the envelope line, cut off at a
      // piece boundary, would be found.
      EXPECT_EQ(shownBytes.find("Fr"), std::string::npos) << shownBytes;
      EXPECT_EQ(shownBytes.find(c.next), std::string::npos);
      auto* o = static_cast<MimeViewOptions*>(record->displayOptions);
      ASSERT_NE(o, nullptr);
      // The options belong to the record, so they are used before it is released. The link comes
      // back as a heap string for the caller to free, with the angle brackets gone from the id.
      char* link = o->message_id_link("<m2@x>", o->link_closure, nullptr);
      EXPECT_STREQ(link, ("mailbox:" + path + "?id=m2@x").c_str());
      std::free(link);
    } else {
      EXPECT_EQ(e.status, c.status);
      EXPECT_TRUE(shownBytes.empty());
    }
    NET_ReleaseURLRecord(record);
  }
  MSG_DisposePane(message);
  std::remove(path.c_str());
  // The summary sits beside the mailbox under a dotted name: /tmp/box has /tmp/.box.summary.
  std::remove((path.substr(0, path.rfind('/') + 1) + "." + leaf + ".summary").c_str());
}

}  // namespace
