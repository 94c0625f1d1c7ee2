// Return receipts end to end: the decision by the preferences, the report
// python's email package reads, and its delivery to a real SMTP server with
// an empty reverse path. The send tests' fixture gives the server and pane.
#include "mail/compose/tests/send_fixture.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mail/panes/msgmdn.h"
#include "mail/panes/msgspane.h"
#include "mail/protocols/smtp.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgfilter.h"
#include "mime/mimehdrs.h"
#include "prefs/prefapi.h"

namespace composetest {
namespace {

// Cuts the text after each newline and hands the pieces, newline included, to the header set the
// caller must free. The text must be empty or end in a newline: npos + 1 wraps to 0, so an
// unfinished last line would send the loop back to the start.
MimeHeaderSet* Headers(const std::string& text) {
  MimeHeaderSet* h = MimeHeaderSet_New();
  size_t at = 0;
  while (at < text.size()) {
    // For "To: a\nCc: b\n" the newline is at 5, so e is 6 and the first line is 6 bytes; the next
    // runs from 6 to 12, the size, and the loop ends.
    size_t e = text.find('\n', at) + 1;
    MimeHeaderSet_AddLine(text.data() + at, static_cast<int32_t>(e - at), h);
    at = e;
  }
  // The blank line that closes a header block is added here, so callers pass header lines alone
  // and can append more of them.
  MimeHeaderSet_AddLine("\n", 1, h);
  return h;
}

// Reads the stored receipt: its envelope sender, the report's layout and
// the lines a test asks about, one per output line.
const char kReport[] = R"PY(
import email, sys, email.policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.compat32)
parts = m.get_payload()
print('from=' + m.get('X-MailFrom', '?'))
print(m.get_content_type() + ';' + m.get_param('report-type') + ';' + str(len(parts)))
print('subject=' + m.get('Subject'))
print('references=' + str(m.get('References')))
note = parts[1].as_string()
for line in note.splitlines():
    if line.startswith('Disposition:') or line.startswith('Original-Message-ID:'):
        print(line)
print('status-lines=' + str(parts[2].get_payload().count('X-Vellumo-Status')))
)PY";

// Counts the entries whose name has no leading dot, which also skips "." and "..". A directory
// that cannot be opened counts as 0, the same as an empty one.
int FilesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// Gives each test its own SMTP sink and preferences under which a plain request is answered
// without a question. A test calls Receipt() to decide and deliver, then Report() to read what the
// sink got.
struct ReceiptTest : SendTest {
  SmtpSink sink;
  void SetUp() override {
    SendTest::SetUp();
    std::string why;
    ASSERT_TRUE(sink.Start(&why)) << why;
    // The port is known once the sink runs, so the address is built after Start().
    NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
    PREF_WriteBool("mail.mdn.report.enabled", true);
    PREF_WriteString("mail.identity.defaultdomain", "example.com");
    PREF_WriteString("mail.identity.reply_to", "");
    // With 1 the receipt goes out by itself; the tests below use 0 for never, 2 for asking and 3
    // for a denial.
    for (const char* name : {"mail.mdn.report.outside_domain", "mail.mdn.report.not_in_to_cc", "mail.mdn.report.other"})
      PREF_WriteInt(name, 1);
  }
  // Runs the receipt for the header text; true when one was queued, and
  // then only after its delivery ended.
  bool Receipt(const std::string& headerText) {
    // The header set is freed after the state that was handed it is deleted.
    MimeHeaderSet* h = Headers(headerText);
    auto* state =
        new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDisplayed, pane, nullptr, kMsgKeyNone, h, false);
    // The decision is made while the state is constructed, so Sent() already has the answer here.
    bool sent = state->Sent();
    delete state;
    MimeHeaderSet_Free(h);
    // Delivery goes on after the state is deleted and is tracked by the pane, so the wait polls
    // the pane. Without a queued receipt there is nothing to wait for.
    if (sent) RunUntil([](void* p) { return !static_cast<MSG_Pane*>(p)->ReceiptRunning(); }, pane);
    return sent;
  }
  std::string Report() {
    std::vector<std::string> got = sink.Messages();
    // Any count but one comes back as text such as "messages=0", so a failed comparison shows how
    // many arrived.
    if (got.size() != 1) return "messages=" + std::to_string(got.size());
    cvtest::WriteFile(dir / "receipt.eml", got[0]);
    return RunPython(kReport, {dir / "receipt.eml"});
  }
};

// Sender and notification address are the same mailbox, the case that needs no question. The
// Message-ID has no angle brackets, though the report must show them, and the two status lines are
// there to prove that they are left out of the returned headers. Subject is absent so that a test
// can add its own.
const char kFromBob[] =
    "Return-Path: <bob@example.com>\nFrom: Bob <bob@example.com>\nTo: ann@example.com\n"
    "Disposition-Notification-To: Bob <bob@example.com>\nMessage-ID: abc@example.com\n"
    "X-Accept-Language: en\nX-Vellumo-Status: 0001\nX-Vellumo-Status2: 00000000\n";

TEST_F(ReceiptTest, AutomaticReceiptIsAReportSentWithAnEmptyReversePath) {
  ASSERT_TRUE(Receipt(std::string(kFromBob) + "Subject: Hi there\n"));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(Report(),
            "from=<>\n"
            "multipart/report;disposition-notification;3\n"
            "subject=Return Receipt (displayed) - Hi there\n"
            "references=<abc@example.com>\n"
            "Original-Message-ID: <abc@example.com>\n"
            "Disposition: manual-action/MDN-sent-automatically; displayed\n"
            "status-lines=0");
  EXPECT_EQ(FilesIn(dir / "tmp"), 0) << "the receipt's file is removed after delivery";
  EXPECT_TRUE(alerts.empty());
}

// The newline right after "- " in the expected text proves that nothing stands in for the missing
// subject.
TEST_F(ReceiptTest, NoSubjectGivesTheLeadingTextAlone) {
  ASSERT_TRUE(Receipt(kFromBob));
  std::string report = Report();
  EXPECT_NE(report.find("subject=Return Receipt (displayed) - \n"), std::string::npos) << report;
}

// A denial is still a report that goes out, so Receipt() returns true and the disposition alone
// differs.
TEST_F(ReceiptTest, OtherSetToThreeSendsADenial) {
  PREF_WriteInt("mail.mdn.report.other", 3);
  ASSERT_TRUE(Receipt(kFromBob));
  EXPECT_NE(Report().find("Disposition: manual-action/MDN-sent-automatically; denied"), std::string::npos);
}

// A server that refuses: the alert names it, and the report's file goes.
TEST_F(ReceiptTest, ARefusedDeliveryAlertsAndLeavesNoFile) {
  // A bound socket that never listens makes connections to its port fail, and holding it open
  // keeps other programs off that port during the test.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);  // bound, never listening
  // The bind asked for port 0, so the system chose one, and this reads it back.
  ASSERT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &n), 0);
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str());
  // True means queued, not delivered: the failure shows up later as the alert.
  ASSERT_TRUE(Receipt(kFromBob));
  close(s);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("refused by the server \n127.0.0.1"), std::string::npos) << alerts[0];
  EXPECT_EQ(FilesIn(dir / "tmp"), 0);
  EXPECT_FALSE(pane->ReceiptRunning());
}

// Cases where nothing goes out without the user's word, or at all.
TEST_F(ReceiptTest, AskOrNothing) {
  // A null pref keeps the defaults, a negative value turns a boolean preference off, and zero or
  // more is written as an integer. The answer is what the user replies if asked.
  struct Case {
    const char* what;
    std::string headers;
    const char* pref;
    int value;
    int answer;
    bool asked, sent;
  };
  const std::string other =
      "Return-Path: <bob@example.com>\nTo: ann@example.com\nDisposition-Notification-To: eve@example.com\n";
  const std::string list =
      "Return-Path: <bob@example.com>\nTo: ann@example.com\nDisposition-Notification-To: bob@example.com, "
      "eve@example.com\n";
  // The literals are split after \xe9 because a hex escape takes every hex digit that follows, and
  // the next letter, b, is one.
  const std::string eightBit =
      "Return-Path: <b\xe9"
      "b@example.com>\nTo: ann@example.com\nDisposition-Notification-To: b\xe9"
      "b@example.com\n";
  const std::string outside =
      "Return-Path: <bob@far.org>\nTo: ann@example.com\nDisposition-Notification-To: bob@far.org\n";
  const Case cases[] = {
      {"another mailbox than the sender's is asked about", other, nullptr, 0, 0, true, false},
      {"and sent when the user agrees", other, nullptr, 0, 1, true, true},
      {"a list is asked about and never sent", list, nullptr, 0, 1, true, false},
      {"nor is a mailbox with 8-bit bytes, even the sender's", eightBit, nullptr, 0, 1, true, false},
      {"receipts turned off", std::string(kFromBob), "mail.mdn.report.enabled", -1, 1, false, false},
      {"outside the domain set to never", outside, "mail.mdn.report.outside_domain", 0, 1, false, false},
      {"outside the domain set to ask", outside, "mail.mdn.report.outside_domain", 2, 0, true, false},
      {"no notification address", "Return-Path: <bob@example.com>\nTo: ann@example.com\n", nullptr, 0, 1, false, false},
  };
  // The sink keeps its messages from case to case, so the expected count is a running total.
  int sentBefore = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    questions.clear();
    answer = c.answer;
    // Both preferences are set back first, since an earlier case may have changed them: receipts
    // turned off in one case would otherwise silence the later ones.
    PREF_WriteBool("mail.mdn.report.enabled", true);
    PREF_WriteInt("mail.mdn.report.outside_domain", 1);
    if (c.pref && c.value < 0) PREF_WriteBool(c.pref, false);
    if (c.pref && c.value >= 0) PREF_WriteInt(c.pref, c.value);
    EXPECT_EQ(Receipt(c.headers), c.sent);
    EXPECT_EQ(questions.size(), c.asked ? 1u : 0u);
    // A wrong question count is already reported above; the second test keeps questions[0] from
    // being read when the list is empty.
    if (c.asked && !questions.empty()) {
      EXPECT_EQ(questions[0],
                "The sender of the message requested a receipt to be returned. \nDo you wish to send one?");
    }
    sentBefore += c.sent;
    EXPECT_EQ(sink.Messages().size(), static_cast<size_t>(sentBefore));
    EXPECT_EQ(FilesIn(dir / "tmp"), 0);
  }
}

// Headers cannot be smuggled into the receipt through a received value.
TEST_F(ReceiptTest, ReceivedLineBreaksNeverReachOurHeaders) {
  MimeHeaderSet* h = MimeHeaderSet_New();
  const char* lines[] = {"Return-Path: <bob@example.com>\n", "To: ann@example.com\n",
                         "Disposition-Notification-To: bob@example.com\n", "X-Accept-Language: en\n"};
  for (const char* l : lines) MimeHeaderSet_AddLine(l, static_cast<int32_t>(strlen(l)), h);
  MimeHeaderSet_AddLine("\n", 1, h);
  // This constructor takes the received values as separate strings, so a subject and a message ID
  // can carry line breaks that splitting a header block into lines would have consumed.
  auto* state = new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDisplayed, pane, nullptr, kMsgKeyNone,
                                              "<bob@example.com>", "bob@example.com", "ann@example.com", "",
                                              "Mon, 2 Jan 2006 10:00:00 +0000", "Hi\r\nBcc: eve@example.com", nullptr,
                                              "id@x\r\nBcc: eve@example.com", h->text, h->text_fill, false);
  ASSERT_TRUE(state->Sent());
  delete state;
  MimeHeaderSet_Free(h);
  RunUntil([](void* p) { return !static_cast<MSG_Pane*>(p)->ReceiptRunning(); }, pane);
  std::vector<std::string> got = sink.Messages();
  ASSERT_EQ(got.size(), 1u);
  // The words may survive inside another header's value; what must not appear is a line that
  // begins with Bcc, or eve among the envelope's recipients.
  EXPECT_EQ(got[0].find("\nBcc:"), std::string::npos);
  EXPECT_EQ(got[0].find("X-RcptTo: eve"), std::string::npos);
}

// A delete filter on new mail sends the "deleted" receipt of a message that
// asked for one and was unread; a read one, or one only moved, sends none.
TEST_F(ReceiptTest, DeleteFilterOnNewMailSendsTheDeletedReceipt) {
  MSG_RegisterSearchHooks();
  EXPECT_EQ(MSG_GetFilterHooks().deletedReceipt, &MSG_ReceiptForFilterDeleted);
  // The hooks are shared by the whole process, so the old set is kept and put back after the last
  // delivery.
  const MSG_FilterHooks saved = MSG_GetFilterHooks();
  MSG_FilterHooks hooks;
  hooks.deletedReceipt = MSG_ReceiptForFilterDeleted;
  MSG_SetFilterHooks(hooks);
  // The profile directory is set before the rules path is asked for, so the filters are read from
  // the test's own directory.
  XP_SetProfileDirectory(dir.path().c_str());
  char* rules = XP_FileTypePath("", XPFile_MailRules);
  ASSERT_NE(rules, nullptr);
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "version=\"6\"\nlogging=\"no\"\n"
                                "name=\"junk\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Delete\"\n"
                                "condition=\" AND (subject,contains,junk)\"\n"
                                "name=\"keep\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                "actionValue=\"Kept\"\ncondition=\" AND (subject,contains,keep)\"\n"));
  free(rules);
  auto message = [](const std::string& subject, const std::string& extra) {
    return "From - Mon Jan  2 10:00:00 2006\nReturn-Path: <bob@example.com>\nFrom: Bob <bob@example.com>\n"
           "To: ann@example.com, Cy <cy@example.com>\nCc: dee@example.com\n"
           "Disposition-Notification-To: bob@example.com\nMessage-ID: <" +
           subject.substr(0, 4) + "@example.com>\nX-Accept-Language: en\nSubject: " + subject + "\n" + extra +
           "\nbody\n\n";
  };
  // Each message arrives alone, as a download appends it: moving it out
  // cuts the Inbox back to where it began.
  const std::string inbox = dir / "Inbox";
  for (const std::string& m :
       {message("junk one", ""), message("junk read", "X-Vellumo-Status: 0001\n"), message("keep this", "")}) {
    ASSERT_TRUE(cvtest::WriteFile(inbox, m));
    char* summary = XP_FileTypePath(inbox.c_str(), XPFile_MailSummary);
    // The summary left by the previous message is removed, so opening must build a new one, and
    // MsgErrSummaryCreated is the expected result here.
    unlink(summary);
    free(summary);
    MailDB* db = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(inbox.c_str(), true, &db, false), MsgErrSummaryCreated);
    {
      // The summary and the receipt pane are set before the folder is opened, and the block
      // destroys the parser before the database is closed.
      ParseNewMailState incoming(inbox.c_str());
      incoming.SetSummary(db);
      incoming.SetReceiptPane(pane);
      ASSERT_EQ(incoming.BeginOpenFolder(), kMsgParseContinue);
      // The call in the condition does the work, so the body stays empty.
      while (incoming.ParseMoreFolder() == kMsgParseContinue) {
      }
      incoming.CloseFolder();
    }
    db->Close(true);
  }
  RunUntil([](void* p) { return !static_cast<MSG_Pane*>(p)->ReceiptRunning(); }, pane);
  MSG_SetFilterHooks(saved);
  EXPECT_TRUE(questions.empty());
  // Report() accepts exactly one message, so this also proves that the read and the moved message
  // sent nothing.
  EXPECT_EQ(Report(),
            "from=<>\n"
            "multipart/report;disposition-notification;3\n"
            "subject=Return Receipt (deleted) - junk one\n"
            "references=<junk@example.com>\n"
            "Original-Message-ID: <junk@example.com>\n"
            "Disposition: automatic-action/MDN-sent-automatically; deleted\n"
            "status-lines=0");
  // The two that sent no receipt were still filtered, so their silence does not come from a rule
  // that failed to match.
  EXPECT_NE(cvtest::ReadFile(dir / "Trash").find("Subject: junk read"), std::string::npos);
  EXPECT_NE(cvtest::ReadFile(dir / "Kept").find("Subject: keep this"), std::string::npos);
  EXPECT_EQ(FilesIn(dir / "tmp"), 0);
}

}  // namespace
}  // namespace composetest
