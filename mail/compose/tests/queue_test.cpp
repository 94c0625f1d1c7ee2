// Queued delivery: messages sent later wait whole in the outbox, go out one
// by one to a real SMTP server, and are flagged deleted in place; a failure
// leaves its message and the outbox as they were.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgqueue.h"
#include "mail/compose/msgsend.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/smtp.h"
#include "mail/store/maildb.h"
#include "net/netload.h"
#include "runtime/xp_file.h"

namespace composetest {
namespace {

const char kOutboxLines[] = R"PY(
import mailbox, sys
for m in mailbox.mbox(sys.argv[1], create=False):
    print("%s|%s|%s|%s" % (m.get('X-Vellumo-Status'), m.get('X-Vellumo-Status2'), m.get('Subject'), m.get('BCC')))
)PY";

struct QueueTest : SendTest {
  SmtpSink sink;
  std::string outbox;
  void SetUp() override {
    SendTest::SetUp();
    std::string why;
    ASSERT_TRUE(sink.Start(&why)) << why;
    NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
    outbox = dir / "Unsent Messages";
  }
  void Queue(const char* subject, const char* to, const char* cc = "", const char* bcc = "",
             const char* newsgroups = "", const char* postUrl = "") {
    MSG_CompositionFields* f = Fields(to);
    f->SetSubjectText(subject);
    f->SetCcText(cc);
    f->SetBccText(bcc);
    f->SetNewsgroupsText(newsgroups);
    f->SetNewsPostUrlText(postUrl);
    SendResult result;
    MSG_SendComposition(pane, &result, f, false, false, MSG_QueueForLater, "text/plain", "queued body\n", 12, nullptr,
                        nullptr, RecordExit);
    ASSERT_EQ(result.calls, 1);
    ASSERT_EQ(result.status, 0) << result.text;
    delete f;
  }
  int Run() {
    MSG_DeliverQueuedMailState state(outbox.c_str(), pane);
    int rv = 100;
    // Until the queue's run ends, however long a loaded machine takes: a
    // count of polls ran out first there. The bound only guards against a
    // hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (rv == 100 && std::chrono::steady_clock::now() < end) {
      rv = state.Step();
      NET_PollConnections(-1, 2);
    }
    return rv;
  }
  std::string Outbox() { return RunPython(kOutboxLines, {outbox}); }
};

TEST_F(QueueTest, AllRecipientsInOneLoadAndTheOutboxEmptied) {
  Queue("one", "bob@x.test", "cc@x.test", "hidden@x.test");
  // Sitting whole in the outbox, with its delivery lines.
  EXPECT_EQ(Outbox(), "0801|00000000|one|hidden@x.test");
  ASSERT_EQ(Run(), 101);
  std::vector<std::string> sent = sink.Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("X-RcptTo: bob@x.test, cc@x.test, hidden@x.test"), std::string::npos) << sent[0];
  // The hidden address is only in the envelope the server recorded.
  EXPECT_EQ(sent[0].find("hidden@x.test"), sent[0].rfind("hidden@x.test")) << sent[0];
  for (const char* gone : {"BCC:", "Bcc:", "X-Vellumo-Status", "FCC:"})
    EXPECT_EQ(sent[0].find(gone), std::string::npos) << gone << "\n" << sent[0];
  EXPECT_EQ(cvtest::ReadFile(outbox), "");
  EXPECT_TRUE(alerts.empty());
  EXPECT_EQ(TempFileCount(), 0);
}

// Folded header lines of long lists read back as one recipient list.
TEST_F(QueueTest, RecipientListsLongerThanALineAllArrive) {
  Queue("long", "Carl Weber <carl.weber@example.com>,Zoltan Kiss <zoltan@example.com>",
        "Carla Diaz <carla@example.com>,Someone With A Long Name <someone.long@example.com>",
        "Hidden Reader Number One <hidden.one@example.com>,Hidden Two <hidden.two@example.com>");
  ASSERT_EQ(Run(), 101);
  std::vector<std::string> sent = sink.Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("X-RcptTo: carl.weber@example.com, zoltan@example.com, carla@example.com, "
                         "someone.long@example.com, hidden.one@example.com, hidden.two@example.com\n"),
            std::string::npos)
      << sent[0];
  EXPECT_TRUE(alerts.empty()) << alerts[0];
}

// The outbox keeps 8-bit names as encoded words, whose "?" must not end
// the delivery's recipient list; "#" and "%" in names neither.
TEST_F(QueueTest, EncodedAndOddNamesReachEveryRecipient) {
  Queue("names", "J\xC3\xB6rg M\xC3\xBCller <joerg@example.com>, \"Room #5\" <room@example.com>",
        "\"100%41 Sure\" <sure@example.com>", "\"Who? Me\" <who@example.com>");
  ASSERT_EQ(Run(), 101);
  std::vector<std::string> sent = sink.Messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("X-RcptTo: joerg@example.com, room@example.com, sure@example.com, who@example.com\n"),
            std::string::npos)
      << sent[0];
  EXPECT_EQ(cvtest::ReadFile(outbox), "");
  EXPECT_TRUE(alerts.empty()) << alerts[0];
}

// A message the server took is sent, whether or not its sent copy could
// be written: the user is told, and a later run does not send it again.
TEST_F(QueueTest, AMessageWhoseSentCopyFailsIsToldAndNotSentAgain) {
  MSG_CompositionFields* f = Fields("bob@x.test");
  f->SetSubjectText("copied");
  f->SetFccText((dir / "no such folder/Sent").c_str());
  SendResult result;
  MSG_SendComposition(pane, &result, f, false, false, MSG_QueueForLater, "text/plain", "queued body\n", 12, nullptr,
                      nullptr, RecordExit);
  ASSERT_EQ(result.status, 0) << result.text;
  delete f;
  answer = 1;
  Run();
  ASSERT_EQ(sink.Messages().size(), 1u);
  std::string told;
  for (const std::vector<std::string>* list : {&alerts, &questions})
    for (const std::string& t : *list) told += t + "\n";
  EXPECT_NE(told.find("Sent"), std::string::npos) << told;
  Run();
  EXPECT_EQ(sink.Messages().size(), 1u);
}

TEST_F(QueueTest, SecondFailingLeavesItQueuedAndTheOutboxKept) {
  Queue("first", "bob@x.test");
  // Posted to a news server nobody runs: the post fails.
  std::string dead = "news://127.0.0.1:" + std::to_string(cvtest::FreePort()) + "/";
  Queue("second", "bob@x.test", "", "", "local.test", dead.c_str());
  const std::string before = cvtest::ReadFile(outbox);
  answer = 1;  // go on after the failure
  EXPECT_EQ(Run(), 101);
  EXPECT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(Outbox(), "0009|00000000|first|None\n0801|00000000|second|None");
  // Only the first status word changed, in place.
  const std::string after = cvtest::ReadFile(outbox);
  ASSERT_EQ(after.size(), before.size());
  size_t at = before.find("X-Vellumo-Status: 0801");
  EXPECT_EQ(after.substr(0, at) + after.substr(at + 22), before.substr(0, at) + before.substr(at + 22));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].rfind("An error occurred delivering unsent messages.\n\n", 0), 0u);
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().rfind("Delivery failed for 1 message.", 0), 0u) << alerts.back();
  // A second run sends only what is left (and fails it again).
  alerts.clear();
  EXPECT_EQ(Run(), 101);
  EXPECT_EQ(sink.Messages().size(), 1u);
}

// A refused connection is a formatted code (-242, naming the host): stopping
// after it shows that text once and keeps the message queued.
TEST_F(QueueTest, RefusedServerAndStopShowsTheServersText) {
  Queue("refused", "bob@x.test");
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(cvtest::FreePort())).c_str());
  answer = 0;  // stop after the failure
  Run();
  EXPECT_TRUE(sink.Messages().empty());
  ASSERT_EQ(questions.size(), 1u);
  ASSERT_FALSE(alerts.empty());
  const std::string& shown = alerts.front();
  EXPECT_FALSE(shown.empty());
  EXPECT_NE(questions[0].find(shown), std::string::npos) << questions[0] << "\n--\n" << shown;
  EXPECT_EQ(Outbox(), "0801|00000000|refused|None");
}

// The window's "sendMessagesInOutbox" (pane command 3) runs the delivery
// as a mailbox load: the queued message reaches the server and the
// outbox empties. An older "Outbox" file the folder tree takes as the
// queue (no "Unsent Messages" beside it) is the one sent.
TEST_F(QueueTest, PaneCommandSendsTheOutbox) {
  NET_RegisterMailboxModule();
  // The preferences object hands its server to the SMTP module.
  PREF_WriteString("network.hosts.smtp_server", ("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // A window's load: the record is the load's until its end.
  struct Window : MSG_Pane {
    using MSG_Pane::MSG_Pane;
    int RunUrl(URLRecord* r, bool) override {
      r->mailData = this;
      NET_RetainURLRecord(r);  // the load's own; a started load takes the caller's
      int rv = NET_BeginURLLoad(r, 0, WindowContext(),
                                [](URLRecord* done, int32_t, ViewContext*) { NET_ReleaseURLRecord(done); });
      if (rv >= 0) NET_ReleaseURLRecord(r);
      return rv < 0 ? rv : 0;
    }
  };
  size_t expected = 0;
  for (const char* name : {"Unsent Messages", "Outbox"}) {
    SCOPED_TRACE(name);
    const std::string subject = std::string("by command to ") + name;
    Queue(subject.c_str(), "bob@x.test");
    std::string queue = dir / name;
    if (queue != outbox) {
      ASSERT_EQ(rename(outbox.c_str(), queue.c_str()), 0);
      char* summary = XP_FileTypePath(outbox.c_str(), XPFile_MailSummary);
      if (summary) unlink(summary);
      free(summary);
    }
    MSG_Prefs prefs;
    MSG_Master master(&prefs);
    Window window(&context, &master);
    MSG_FolderInfo* queueFolder = window.FolderWithFlag(folderflag::kQueue);
    ASSERT_NE(queueFolder, nullptr);
    bool offered = false;
    window.QueryCommandState(MSG_CMD_DeliverQueuedMessages, nullptr, 0, &offered, nullptr, nullptr, nullptr);
    EXPECT_TRUE(offered);
    EXPECT_EQ(queueFolder->MessageTotal(), 1);
    EXPECT_EQ(window.RunCommand(MSG_CMD_DeliverQueuedMessages, nullptr, 0), eSUCCESS);
    ++expected;
    struct Wait {
      SmtpSink* sink;
      size_t count;
    } wait{&sink, expected};
    RunUntil([](void* w) { return static_cast<Wait*>(w)->sink->Messages().size() == static_cast<Wait*>(w)->count; },
             &wait, 30000);
    ASSERT_EQ(sink.Messages().size(), expected) << testing::PrintToString(alerts) << testing::PrintToString(questions);
    bool found = false;
    for (const std::string& m : sink.Messages()) found = found || m.find("Subject: " + subject) != std::string::npos;
    EXPECT_TRUE(found);
    auto emptied = [](void* path) { return cvtest::ReadFile(*static_cast<std::string*>(path)).empty(); };
    RunUntil(emptied, &queue, 30000);
    EXPECT_EQ(cvtest::ReadFile(queue), "");
    // The folder list counts the emptied outbox, and nothing is left to send.
    RunUntil([](void* f) { return static_cast<MSG_FolderInfo*>(f)->MessageTotal() == 0; }, queueFolder, 30000);
    EXPECT_EQ(queueFolder->MessageTotal(), 0);
    window.QueryCommandState(MSG_CMD_DeliverQueuedMessages, nullptr, 0, &offered, nullptr, nullptr, nullptr);
    EXPECT_FALSE(offered);
    EXPECT_TRUE(alerts.empty()) << alerts.front();
  }
}

// "sendMessagesInOutbox" is offered by what the Outbox file holds, also
// when no summary of it was ever written (or the one there is stale): the
// summary is built from the file, with the Outbox's count.
TEST_F(QueueTest, PaneCommandIsOfferedByTheOutboxFileWithoutItsSummary) {
  const std::string queued =
      "From - Mon Jan  1 00:00:00 2001\nX-Vellumo-Status: 0800\nTo: bob@x.test\nSubject: a\n\nfirst\n\n"
      "From - Mon Jan  1 00:00:01 2001\nX-Vellumo-Status: 0800\nTo: bob@x.test\nSubject: b\n\nsecond\n\n";
  char* summaryPath = XP_FileTypePath(outbox.c_str(), XPFile_MailSummary);
  ASSERT_NE(summaryPath, nullptr);
  const std::string summary = summaryPath;
  free(summaryPath);
  struct Case {
    const char* what;
    std::string file;
    bool staleSummary;  // a summary of an empty Outbox left beside the file
    bool offered;
    int32_t total;
  } cases[] = {
      {"no summary", queued, false, true, 2},
      {"stale summary", queued, true, true, 2},
      {"empty file", "", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(summary.c_str());
    cvtest::WriteFile(outbox, "");
    if (c.staleSummary) {
      MailDB* db = nullptr;
      ASSERT_EQ(MailDB::OpenSummary(outbox.c_str(), true, &db, false), MsgErrSummaryCreated);
      db->Close(true);
      MailDB::StampSummaryValid(outbox.c_str(), 0, 0);
    }
    cvtest::WriteFile(outbox, c.file);
    MSG_Prefs prefs;
    MSG_Master master(&prefs);
    MSG_Pane window(&context, &master);
    MSG_FolderInfo* queue = window.FolderWithFlag(folderflag::kQueue);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->MessageTotal(), 0) << "counted before the question";
    bool enabled = !c.offered;
    ASSERT_EQ(window.QueryCommandState(MSG_CMD_DeliverQueuedMessages, nullptr, 0, &enabled, nullptr, nullptr, nullptr),
              eSUCCESS);
    EXPECT_EQ(enabled, c.offered);
    EXPECT_EQ(queue->MessageTotal(), c.total);
    // What the file holds is untouched.
    EXPECT_EQ(cvtest::ReadFile(outbox), c.file);
  }
}

TEST_F(QueueTest, UnscheduledMessageIsReportedAndKept) {
  cvtest::WriteFile(outbox,
                    "From - Mon Jan  1 00:00:00 2001\nX-Vellumo-Status: 0001\nTo: bob@x.test\nSubject: stray\n\n"
                    "not queued\n\n");
  EXPECT_EQ(Run(), 101);
  EXPECT_TRUE(sink.Messages().empty());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("contains a message which is not\nscheduled for delivery!"), std::string::npos) << alerts[0];
  EXPECT_EQ(Outbox(), "0001|None|stray|None");
}

TEST_F(QueueTest, MessageCutBeforeItsBodyStaysInTheOutbox) {
  const std::string cut = "From - Mon Jan  1 00:00:00 2001\nX-Vellumo-Status: 0801\nTo: bob@x.test\nSubject: cut off";
  cvtest::WriteFile(outbox, cut);
  EXPECT_EQ(Run(), 101);
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_EQ(cvtest::ReadFile(outbox), cut);
  EXPECT_EQ(alerts.size(), 1u);
}

}  // namespace
}  // namespace composetest
