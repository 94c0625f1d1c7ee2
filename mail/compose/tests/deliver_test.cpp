// Delivery and folder copies: mail and news to real servers, the sent copy,
// drafts, templates and the outbox appended as mailbox files that python3's
// mailbox reads, the questions asked, and appends cut by a kill.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"
#include "tests/support/inn_fixture.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <random>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgsend.h"
#include "mail/protocols/smtp.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"

namespace composetest {
namespace {

// Prints, per message of the mbox: its status word, its subject and
// whether python found defects.
const char kMbox[] = R"PY(
import mailbox, sys, email.policy
for m in mailbox.mbox(sys.argv[1], create=False):
    e = email.message_from_bytes(m.as_bytes(), policy=email.policy.compat32)
    bad = any(p.defects for p in e.walk())
    print("%s|%s|%s|%s|%s" % (m.get('X-Vellumo-Status'), m.get('Subject'), m.get('BCC'), m.get('X-Vellumo-News-Host'),
                              'defects' if bad else 'clean'))
)PY";
// Runs kMbox over one folder file and returns a line per message in the order status, subject,
// BCC, news host, verdict. A header the message lacks prints as None, while one present without a
// value prints as nothing, so the expected strings tell the two apart.
std::string Mbox(SendTest* t, const std::string& path) { return t->RunPython(kMbox, {path}); }

// Folders are redirected into the test's own directory before a message is saved, so saved drafts
// and templates land where Mbox and ReadFile can inspect them.
struct DeliverTest : SendTest {
  void SetUp() override {
    SendTest::SetUp();
    PREF_WriteString("mail.default_drafts", (dir / "Drafts").c_str());
    PREF_WriteString("mail.default_templates", (dir / "Templates").c_str());
  }
  // Turns the asynchronous send into a blocking call. MSG_SendComposition gets the address of the
  // local result and RecordExit reports through it, so RunUntil must finish before the function
  // returns. A null subject keeps the one already in fields. The caller still owns fields and may
  // send them again, as the draft and outbox tests do.
  SendResult Send(MSG_CompositionFields* fields, MSG_SendMode mode, const char* subject = nullptr) {
    if (subject) fields->SetSubjectText(subject);
    // The body length is passed by hand: "Body\n" is 5 bytes and "From here\n" is 10, so 15.
    // Change both together. The second line starts with "From " on purpose, since mailbox files
    // use that text to separate messages.
    SendResult result;
    MSG_SendComposition(pane, &result, fields, false, false, mode, "text/plain", "Body\nFrom here\n", 15, nullptr,
                        nullptr, RecordExit);
    RunUntil(result);
    return result;
  }
};

TEST_F(DeliverTest, MailGoesOutAndSentGetsOneCopy) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText((dir / "Sent").c_str());
  fields->SetBccText("hidden@x.test");
  SendResult result = Send(fields, MSG_DeliverNow);
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.status, 0) << result.text;
  EXPECT_EQ(sink.Messages().size(), 1u);
  // The copy keeps the BCC line for the user; "From " in the body is quoted.
  EXPECT_EQ(Mbox(this, dir / "Sent"), "0001|Hello|hidden@x.test|None|clean");
  // The newline before the ">" pins the quoted text to the start of a line, the one place where
  // "From " could be taken for the start of another message.
  EXPECT_NE(cvtest::ReadFile(dir / "Sent").find("\n>From here\n"), std::string::npos);
  // A finished send has to remove the temporary files it built the message in.
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// Lists too long for one header line are folded when written; the folds
// must not reach the delivery address, which the network library refuses.
TEST_F(DeliverTest, RecipientListsLongerThanALineAllArrive) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // To, Cc and Bcc each hold two long entries, so each list can be checked for a lost or damaged
  // second address.
  MSG_CompositionFields* fields = Fields("Carl Weber <carl.weber@example.com>,Zoltan Kiss <zoltan@example.com>");
  fields->SetCcText("Carla Diaz <carla@example.com>,Someone With A Long Name <someone.long@example.com>");
  fields->SetBccText("Hidden Reader Number One <hidden.one@example.com>,Hidden Two <hidden.two@example.com>");
  SendResult result = Send(fields, MSG_DeliverNow);
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.status, 0) << result.text << " " << (alerts.empty() ? "" : alerts[0]);
  ASSERT_EQ(sink.Messages().size(), 1u);
  // Prints the recipients the SMTP side was given, which the sink records in X-RcptTo, then the
  // addresses in the visible To and Cc headers. Spaces are dropped from the first line so that the
  // separator's exact form does not matter.
  const char kRecipients[] = R"PY(
import email, email.utils, sys
m = email.message_from_string(sys.argv[1])
print(m.get('X-RcptTo', '').replace(' ', ''))
print(' '.join(a for _, a in email.utils.getaddresses(m.get_all('To', []) + m.get_all('Cc', []))))
)PY";
  // Six addresses on the first line, two each from To, Cc and Bcc; the second line has the four
  // from To and Cc. The hidden pair must therefore be delivered to without being among the visible
  // recipients.
  EXPECT_EQ(RunPython(kRecipients, {sink.Messages()[0]}),
            "carl.weber@example.com,zoltan@example.com,carla@example.com,someone.long@example.com,"
            "hidden.one@example.com,hidden.two@example.com\n"
            "carl.weber@example.com zoltan@example.com carla@example.com someone.long@example.com");
  delete fields;
}

// Display names may hold "?", "#" and "%" (and a group its members): the
// delivery address carries them as text, never as the URL's query,
// fragment or escapes.
TEST_F(DeliverTest, NamesWithUrlCharactersReachEveryRecipient) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // Unescaped in a URL, the "?" would begin a query and cut off everything after "Who", and the
  // "#" would begin a fragment.
  MSG_CompositionFields* fields = Fields("\"Who? Me\" <who@example.com>, \"Room #5\" <room@example.com>");
  // "%41" is a valid escape for "A", so one unescape too many would turn the name into "100A
  // Sure". The group "Team" has to be expanded to its two members for delivery.
  fields->SetCcText("\"100%41 Sure\" <sure@example.com>, Team: ann@example.com, ben@example.com;");
  SendResult result = Send(fields, MSG_DeliverNow);
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.status, 0) << result.text << " " << (alerts.empty() ? "" : alerts[0]);
  ASSERT_EQ(sink.Messages().size(), 1u);
  const std::string sent = sink.Messages()[0];
  // The recipients are bare addresses in To, Cc order: display names are gone, and so are the
  // group's name and its closing semicolon. The trailing newline in the searched text proves that
  // nothing follows ben.
  EXPECT_NE(sent.find("X-RcptTo: who@example.com, room@example.com, sure@example.com, ann@example.com, "
                      "ben@example.com\n"),
            std::string::npos)
      << sent;
  // The header keeps the name exactly as typed, with "%41" neither decoded nor escaped again.
  EXPECT_NE(sent.find("\"100%41 Sure\" <sure@example.com>"), std::string::npos) << sent;
  delete fields;
}

TEST_F(DeliverTest, NewsAndMailThenOneSentCopy) {
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test"})) << inn.error();
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // The server's port differs from run to run, so the posting URL is put together here and names
  // the host without a group; the group comes from the Newsgroups field.
  std::string base = "news://127.0.0.1:" + std::to_string(inn.port()) + "/";
  MSG_CompositionFields* fields = Fields();
  fields->SetNewsPostUrlText(base.c_str());
  fields->SetNewsgroupsText("local.test");
  fields->SetFccText((dir / "Sent").c_str());
  // A known Message-ID lets the script below ask the news server for exactly this article.
  fields->SetMessageIdText("<both.1@example.com>");
  SendResult result = Send(fields, MSG_DeliverNow, "To both");
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.status, 0) << result.text << " " << (alerts.empty() ? "" : alerts[0]);
  EXPECT_EQ(sink.Messages().size(), 1u);
  // One line means one copy, although the message went out by two routes.
  EXPECT_EQ(Mbox(this, dir / "Sent"), "0001|To both|None|None|clean");
  // Counts the subject line within the header block, which is the text before the first empty
  // line. The expected answer 1 shows both that the article arrived and that its header was not
  // written twice.
  const char kArticle[] = R"PY(
import nntplib, sys, warnings
warnings.simplefilter('ignore')
s = nntplib.NNTP('127.0.0.1', int(sys.argv[1]), readermode=True)
resp, info = s.article(sys.argv[2])
print(b'\n'.join(info.lines).decode('ascii', 'replace').split('\n\n')[0].count('Subject: To both'))
)PY";
  EXPECT_EQ(RunPython(kArticle, {std::to_string(inn.port()), "<both.1@example.com>"}), "1");
  delete fields;
}

// A load that never ends leaves calls at 0. That is the field to wait on and to check first, since
// the initial status is not negative and would pass for success.
struct LoadEnd {
  int calls = 0, status = 1;
};
// Global because CancelDone is given no pointer to the test's own data. It is reset before the
// load starts.
LoadEnd gCancelEnd;
// Gives up the test's hold on the record once the load ends, so the test must not use its record
// pointer after calls becomes nonzero.
void CancelDone(URLRecord* record, int32_t status, ViewContext*) {
  gCancelEnd.calls++;
  gCancelEnd.status = status;
  NET_ReleaseURLRecord(record);
}

// Two news articles forwarded as attachments are fetched one after the
// other and go out as message/rfc822 parts without their private headers.
TEST_F(DeliverTest, ForwardedArticlesAreFetchedAndAttached) {
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test"})) << inn.error();
  // Each post must be answered with 240, the NNTP reply for an accepted article; otherwise the
  // later fetch would fail for an unrelated reason.
  for (int i = 1; i <= 2; i++)
    ASSERT_EQ(inn.Post("From: Bob <bob@x.test>\nNewsgroups: local.test\nSubject: article " + std::to_string(i) +
                       "\nMessage-ID: <fw" + std::to_string(i) + "@x.test>\n\nbody " + std::to_string(i) + "\n")
                  .substr(0, 3),
              "240");
  std::string base = "news://127.0.0.1:" + std::to_string(inn.port()) + "/";
  // The URLs live in named strings because the specs hold bare pointers into them, which have to
  // stay valid until RunUntil returns.
  std::string urls[2] = {base + "fw1@x.test", base + "fw2@x.test"};
  // Three entries for two articles: no count is passed to the send, so the zeroed third entry,
  // with its null url, ends the list.
  MSG_AttachmentSpec specs[3] = {};
  specs[0].url = urls[0].c_str();
  specs[1].url = urls[1].c_str();
  MSG_CompositionFields* fields = Fields();
  SendResult result;
  // The 12 is the length of "two articles". Here the finished message is left in a file and
  // result.text holds its path, which is what the script opens.
  MSG_SendWithAttachmentSpecs(pane, &result, fields, false, true, "text/plain", "two articles", 12, specs, nullptr,
                              RecordExit);
  RunUntil(result);
  ASSERT_EQ(result.calls, 1);
  ASSERT_EQ(result.status, 0) << result.text;
  // Skips the first part, which is the typed text, and looks inside each remaining one: the
  // payload of a message/rfc822 part is a list whose first element is the forwarded article.
  const char kParts[] = R"PY(
import email, email.policy, sys
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.compat32)
out = []
for p in m.get_payload()[1:]:
    inner = p.get_payload()[0]
    out.append("%s %s %s" % (p.get_content_type(), inner['Subject'], 'defects' if p.defects or inner.defects else 'clean'))
print("; ".join(out))
)PY";
  // The order matters as well: article 1 has to come before article 2, as in specs.
  EXPECT_EQ(RunPython(kParts, {result.text}), "message/rfc822 article 1 clean; message/rfc822 article 2 clean")
      << cvtest::ReadFile(result.text);
  // The finished message belongs to the caller, so it is deleted here before the count of leftover
  // temporary files is taken.
  XP_FileUnlink(result.text.c_str(), XPFile_MailTemp);
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// The window the cancelled article is shown in: a stream that drops it.
NetStream* DropStream(int32_t, void*, URLRecord*, ViewContext* context) {
  // The callbacks keep no state, so the stream needs no data object. The last one reports a very
  // large amount of free room, so that the load is not held back waiting for a reader.
  return NET_MakeStream(
      "drop", [](void*, const char*, int32_t) { return 0; }, [](void*) {}, [](void*, int) {},
      [](void*) { return 0x7FFFFFFFu; }, nullptr, context);
}

// The news module builds its cancel with the send job; the server takes it.
TEST_F(DeliverTest, NewsCancelReachesTheServer) {
  // The converter table outlives this test, so the entry is taken out again as soon as the load is
  // over, ahead of the ASSERT that could leave the function early.
  NET_AddContentConverter("message/rfc822", 1, nullptr, DropStream);
  cvtest::InnServer inn;
  // The fixture's server has control.cancel, where cancels are filed.
  ASSERT_TRUE(inn.Start({"local.test"})) << inn.error();
  ASSERT_EQ(inn.Post("From: Ann Example <ann@example.com>\nNewsgroups: local.test\nSubject: oops\n"
                     "Message-ID: <oops.1@example.com>\n\nsent by mistake\n")
                .substr(0, 3),
            "240");
  answer = 1;  // yes, cancel it
  gCancelEnd = {};
  // The "?cancel" after the Message-ID turns a request to read the article into a request to
  // cancel it.
  std::string url = "news://127.0.0.1:" + std::to_string(inn.port()) + "/oops.1@example.com?cancel";
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  // The news module finds the pane through the record, so both fields are set before the load
  // begins.
  record->mailFlag = 1;
  record->mailData = pane;
  NET_BeginURLLoad(record, 1, &context, CancelDone);
  // Nothing advances unless the connections are polled. The bound of 20000 rounds with a 1 ms
  // sleep, at least 20 seconds, turns a stuck load into a failed check on calls instead of a hang.
  for (int i = 0; i < 20000 && gCancelEnd.calls == 0; i++) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  NET_RemoveContentConverter("message/rfc822", 1);
  ASSERT_EQ(gCancelEnd.calls, 1);
  EXPECT_GE(gCancelEnd.status, 0) << (alerts.empty() ? "" : alerts.back());
  // The server may file the control article a little after accepting it, so the script asks up to
  // 50 times, 0.1 seconds apart, with a new connection each time. The else branch runs when no
  // attempt reached the break.
  const char kControl[] = R"PY(
import nntplib, sys, time, warnings
warnings.simplefilter('ignore')
for attempt in range(50):
    s = nntplib.NNTP('127.0.0.1', int(sys.argv[1]), readermode=True)
    resp, count, first, last, name = s.group('control.cancel')
    if count:
        resp, info = s.article(str(last))
        head = b'\n'.join(info.lines).split(b'\n\n')[0].decode('ascii', 'replace')
        print([l for l in head.split('\n') if l.startswith('Control:')]); break
    s.quit()
    time.sleep(0.1)
else:
    print("no control article")
)PY";
  EXPECT_EQ(RunPython(kControl, {std::to_string(inn.port())}), "['Control: cancel <oops.1@example.com>']");
  EXPECT_EQ(TempFileCount(), 0);
}

// The server refuses the article (no such group): one failure, nothing
// mailed and nothing copied.
TEST_F(DeliverTest, RefusedPostEndsOnceWithoutMailOrCopy) {
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test"})) << inn.error();
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  std::string base = "news://127.0.0.1:" + std::to_string(inn.port()) + "/";
  MSG_CompositionFields* fields = Fields();
  fields->SetNewsPostUrlText(base.c_str());
  // A group the server was not started with, so the post is refused while the mail server stands
  // ready to accept.
  fields->SetNewsgroupsText("no.such.group");
  fields->SetFccText((dir / "Sent").c_str());
  SendResult result = Send(fields, MSG_DeliverNow);
  EXPECT_EQ(result.calls, 1);
  EXPECT_LT(result.status, 0);
  EXPECT_FALSE(result.text.empty());
  // The message has a mail recipient too, so an empty sink shows that mail waits for the post to
  // succeed.
  EXPECT_TRUE(sink.Messages().empty());
  // A nonzero result from access means the file does not exist: the folder must not even be
  // created.
  EXPECT_NE(access((dir / "Sent").c_str(), F_OK), 0);
  // The fields keep their newsgroup after the failure, so the user can correct it and send again.
  EXPECT_STREQ(fields->NewsgroupsText(), "no.such.group");
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

TEST_F(DeliverTest, FccThatIsNoMailboxIsAskedAbout) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  const std::string notes = dir / "notes";
  cvtest::WriteFile(notes, "  my notes, not mail\n");
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText(notes.c_str());
  // Not into that file; then back to the composition.
  static int answers[2];
  // Set on each run, not by initializers, because statics keep their values if the test is
  // repeated in one process. They are static so that the lambda can use them without a capture.
  answers[0] = 0, answers[1] = 1;
  static int asked;
  asked = 0;
  // Replaces the fixture's single fixed answer with a sequence: the first question gets 0 (no),
  // the second 1 (yes).
  ops.askConfirm = [](ViewContext*, const char* text) {
    questions.push_back(text);
    return answers[asked++ % 2];
  };
  SendResult result = Send(fields, MSG_DeliverNow);
  ASSERT_EQ(result.calls, 1);
  // The send reports an error although the message has already gone out, as the one message in the
  // sink shows; what failed is the copy.
  EXPECT_EQ(result.status, -201);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], notes + " does not appear to be a mail file.\nAttempt to write it anyway?");
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test.
  EXPECT_EQ(questions[1].rfind("Your Send operation was successful", 0), 0u);
  EXPECT_EQ(cvtest::ReadFile(notes), "  my notes, not mail\n");
  EXPECT_EQ(sink.Messages().size(), 1u);
  delete fields;
}

TEST_F(DeliverTest, DraftSavedTwiceLeavesOnlyTheNewest) {
  MSG_CompositionFields* fields = Fields("");
  ASSERT_EQ(Send(fields, MSG_SaveAsDraft, "first").status, 0);
  // The same fields object is saved again, which makes this a newer version of the first draft and
  // not a separate one.
  ASSERT_EQ(Send(fields, MSG_SaveAsDraft, "second").status, 0);
  // The earlier copy is flagged deleted (0x8) in place; python sees both.
  std::string drafts = Mbox(this, dir / "Drafts");
  size_t nl = drafts.find('\n');
  ASSERT_NE(nl, std::string::npos) << drafts;
  std::string first = drafts.substr(0, nl), second = drafts.substr(nl + 1);
  // The status is four hex digits. Only bit 0x8 is tested, because other flags may be set beside
  // it: 0009, for example, gives 0009 & 8 = 8 and passes.
  EXPECT_TRUE(std::stoul(first.substr(0, 4), nullptr, 16) & 0x8) << drafts;
  EXPECT_EQ(first.substr(4), "|first|None|None|clean");
  EXPECT_EQ(second, "0001|second|None|None|clean");
  delete fields;
}

TEST_F(DeliverTest, QueuedAndTemplateCopiesCarryTheirStatusLines) {
  MSG_CompositionFields* fields = Fields();
  fields->SetBccText("hidden@x.test");
  fields->SetNewsgroupsText("local.test");
  fields->SetNewsPostUrlText("snews://news.example.com/");
  // Two queued messages differ in their news URL alone. The secure one must record its host with a
  // "/secure" suffix, while "news:" names no host and leaves the header present but empty.
  ASSERT_EQ(Send(fields, MSG_QueueForLater, "secure").status, 0);
  fields->SetNewsPostUrlText("news:");
  ASSERT_EQ(Send(fields, MSG_QueueForLater, "plain").status, 0);
  // Unlike a second draft, a second queued message leaves the first one's status alone: both read
  // 0801.
  std::string outbox = Mbox(this, dir / "Unsent Messages");
  EXPECT_EQ(outbox,
            "0801|secure|hidden@x.test|news.example.com/secure|clean\n"
            "0801|plain|hidden@x.test||clean")
      << outbox;
  ASSERT_EQ(Send(fields, MSG_SaveAsTemplate, "tmpl").status, 0);
  std::string text = cvtest::ReadFile(dir / "Templates");
  // The template mark is looked for in the raw text, since Mbox does not print this header.
  EXPECT_NE(text.find("X-Vellumo-Status2: 01000000\n"), std::string::npos) << text;
  delete fields;
}

TEST_F(DeliverTest, FailedAppendLeavesTheFolderAsItWas) {
  // A message file that cannot be read fails after the folder was opened.
  const std::string folder = dir / "Kept";
  cvtest::WriteFile(folder, "From - Mon Jan  1 00:00:00 2001\nSubject: old\n\nold body\n");
  char* text = nullptr;
  // The error text comes back as a string the caller must free.
  EXPECT_LT(msg_AppendToLocalFolder(nullptr, nullptr, (dir / "gone").c_str(), folder.c_str(), MSG_DeliverNow, "", "",
                                    nullptr, &text),
            0);
  EXPECT_NE(std::string(text ? text : "").find("unable to open the file"), std::string::npos);
  free(text);
  // Compared byte for byte, so even a stray separator line or newline left at the end would show.
  EXPECT_EQ(cvtest::ReadFile(folder), "From - Mon Jan  1 00:00:00 2001\nSubject: old\n\nold body\n");
  EXPECT_LT(msg_AppendToLocalFolder(nullptr, nullptr, (dir / "gone").c_str(), (dir / "New").c_str(), MSG_DeliverNow, "",
                                    "", nullptr, &text),
            0);
  free(text);
  // A folder that did not exist before the failed append must not be left behind empty.
  EXPECT_NE(access((dir / "New").c_str(), F_OK), 0);
}

TEST_F(DeliverTest, KilledDraftAppendsLeaveEarlierMessagesUnchanged) {
  const std::string message = dir / "msg";
  std::string body = "Subject: draft\r\n\r\n";
  // Two thousand lines make each append long enough for a kill to have a fair chance of landing in
  // the middle of one.
  for (int i = 0; i < 2000; i++) body += "line " + std::to_string(i) + " of a draft being saved\r\n";
  cvtest::WriteFile(message, body);
  const std::string drafts = dir / "Drafts";
  // A fixed seed gives the same sequence of delays on each run, though where the kill lands still
  // depends on the machine.
  std::mt19937 random(11);
  for (int round = 0; round < 6; round++) {
    // Taken anew each round, so it includes whatever the previous kill left at the end of the
    // file, and that too must survive.
    const std::string before = access(drafts.c_str(), F_OK) == 0 ? cvtest::ReadFile(drafts) : "";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child appends without end and never returns into the test framework; the parent's kill
      // is its one way out.
      for (;;) {
        char* text = nullptr;
        msg_AppendToLocalFolder(nullptr, nullptr, message.c_str(), drafts.c_str(), MSG_SaveAsDraft, "", "", nullptr,
                                &text);
        free(text);
      }
    }
    // Waits from 2000 to 21999 microseconds, so the kills fall at different points of the appends.
    usleep(useconds_t(2000 + random() % 20000));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up the folder.
    kill(child, SIGKILL);
    // Besides reaping the child, this makes sure it has stopped writing before the file is read.
    waitpid(child, nullptr, 0);
    const std::string after = cvtest::ReadFile(drafts);
    ASSERT_GE(after.size(), before.size());
    // Compares just the old length: a cut append may leave a partial message after it, but no
    // earlier byte may change.
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "round " << round;
  }
}

// The hook is read once per process: each case runs this test again in a
// child with the hook set, where it only sends and reports.
void SendAsHookChild(DeliverTest* t, const char* port, const char* report) {
  NET_SetSmtpServer((std::string("127.0.0.1:") + port).c_str());
  MSG_CompositionFields* fields = t->Fields();
  fields->SetFccText((t->dir / "Sent").c_str());
  SendResult result = t->Send(fields, MSG_DeliverNow);
  bool copied = access((t->dir / "Sent").c_str(), F_OK) == 0;
  // One line the parent can compare whole: calls, status, whether Sent exists, number of alerts. A
  // delivery by the hook gives "1 0 not-copied 0".
  cvtest::WriteFile(report, std::to_string(result.calls) + " " + std::to_string(result.status) + " " +
                                (copied ? "copied" : "not-copied") + " " + std::to_string(DeliverTest::alerts.size()));
  delete fields;
}

TEST_F(DeliverTest, DeliveryHookDecidesTheSend) {
  // With the report variable set this process is the child: it sends once and returns before the
  // part that starts children, which would otherwise repeat without end.
  if (const char* report = getenv("CV_HOOK_REPORT")) {
    const char* port = getenv("CV_HOOK_SMTP_PORT");
    ASSERT_TRUE(port);
    SendAsHookChild(this, port, report);
    return;
  }
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  // The space in "hook sh" is deliberate: a path split into words would not find the script.
  const std::string hook = dir / "hook sh", seen = dir / "seen";
  // The file is the only argument, passed as it is (no shell in between).
  cvtest::WriteFile(hook, "#!/bin/sh\n[ $# -eq 1 ] && cp \"$1\" '" + seen + "'\nexit $HOOK_EXIT\n");
  chmod(hook.c_str(), 0755);
  char self[4096] = "";
  // readlink adds no terminating zero, so one byte of the zeroed buffer is kept back for it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  for (const char* code : {"0", "3"}) {
    // Removes the copy made in the previous round, which could otherwise pass for proof that the
    // hook ran in this one.
    unlink(seen.c_str());
    const std::string report = dir / (std::string("report") + code);
    std::string out;
    cvtest::Process child;
    ASSERT_TRUE(child.Start({self, "--gtest_filter=DeliverTest.DeliveryHookDecidesTheSend"}, dir / "child.log",
                            {"ZQ_MSG_DELIVERY_HOOK=" + hook, std::string("HOOK_EXIT=") + code,
                             "CV_HOOK_SMTP_PORT=" + std::to_string(sink.port()), "CV_HOOK_REPORT=" + report}));
    // Waits up to about 30 seconds, 3000 times 10 ms, for the child to finish its report.
    for (int i = 0; i < 3000 && child.Running(); i++) usleep(10000);
    std::string got = cvtest::ReadFile(report);
    // The script copies its file when it has exactly one argument, so finding the subject here
    // proves that the hook ran, was called correctly and was given the message itself.
    EXPECT_NE(cvtest::ReadFile(seen).find("Subject: Hello"), std::string::npos) << cvtest::ReadFile(dir / "child.log");
    // Exit 0: the hook delivered it, nothing else goes out or is copied.
    // Another status: the send fails, with one alert naming it.
    EXPECT_EQ(got, std::string(code) == "0" ? "1 0 not-copied 0" : "1 -1 not-copied 1")
        << cvtest::ReadFile(dir / "child.log");
  }
  // Checked after both rounds: neither success nor failure of the hook may fall back to SMTP.
  EXPECT_TRUE(sink.Messages().empty());
}

}  // namespace
}  // namespace composetest
