/*
 * These tests run the SMTP sender against a scripted peer on a local socket and check the exact
 * command lines and message lines that arrive. SmtpSend resets preferences, the shared message
 * double and the front-end callbacks before a test, then Send builds a mailto load and steps it to
 * its end. SmtpPeer answers line by line from its own defaults, which a test can override per
 * command word or by wrapping the server's rule. A test stops the peer before it reads what was
 * recorded, because the rule runs on the server's thread. Callbacks report through two global
 * lists, so a test can count alerts and prompts.
 */
#include <gtest/gtest.h>
#include "mail/protocols/tests/lineserver.h"
#include "mail/protocols/tests/msgdoubles.h"
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mail/protocols/smtp.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

// The sender takes MAIL FROM from this address, and the EHLO and HELO lines expected below carry
// its domain, example.com.
static const char* TestIdentityEmail() { return "ann@example.com"; }
static const char* TestUserLoginName() { return "ann"; }

namespace {

// Filled by the callbacks below and emptied in SmtpSend::SetUp; a test outside that fixture sees
// whatever the previous test left.
std::vector<std::string> g_alerts;
std::vector<std::string> g_prompts;
void Alert(ViewContext*, const char* text) { g_alerts.push_back(text); }
// Hands out a heap copy because a password prompt's result is passed on as a char* the receiver
// may free; a literal could not be.
char* AskPassword(ViewContext*, const char* prompt) {
  g_prompts.push_back(prompt);
  return strdup("s3cret");
}

// An SMTP peer: EHLO answered with the given extension lines, then the
// usual replies; rules can override any command word. DATA lines are kept.
struct SmtpPeer {
  LineServer server;
  // The first entry is the host name and the others are extension lines; tests replace the whole
  // list, so they repeat the name.
  std::vector<std::string> ehlo = {"mail.test"};
  std::map<std::string, std::string> reply;  // command word -> reply line(s)
  std::vector<std::string> data;
  // True between an accepted DATA and the lone dot. While it is set, lines are message text and
  // are not looked up as commands.
  bool inData = false;

  int Start() {
    server.greeting = "220 mail.test ESMTP\r\n";
    // The lambda captures this, so the peer must stay at its address and outlive the server's
    // thread. Start assigns the rule, which is why tests that wrap it do so after Start, not
    // before.
    server.rule = [this](int, const std::string& line) -> std::string {
      if (inData) {
        if (line == ".") {
          inData = false;
          return "250 queued\r\n";
        }
        data.push_back(line);
        // SMTP has no reply to a single message line, so the rule answers with nothing until the
        // closing dot.
        return "";
      }
      std::string word = line.substr(0, line.find_first_of(" :"));
      if (reply.count(word)) {
        std::string r = reply[word];
        // An overridden DATA reply opens the message only if it is still a 354. After a refusal
        // the next line is a command again.
        if (word == "DATA" && r.rfind("354", 0) == 0) inData = true;
        return r;
      }
      if (word == "EHLO") {
        std::string r;
        // Every line but the last gets "250-", the last "250 ", which is how SMTP marks the end of
        // a multi-line reply. {"mail.test", "DSN"} becomes "250-mail.test" and "250 DSN".
        for (size_t i = 0; i < ehlo.size(); ++i)
          r += "250" + std::string(i + 1 < ehlo.size() ? "-" : " ") + ehlo[i] + "\r\n";
        return r;
      }
      if (word == "DATA") {
        inData = true;
        return "354 go\r\n";
      }
      if (word == "QUIT") return "221 bye\r\n";
      return "250 ok\r\n";
    };
    return server.Start();
  }
  // Replays the recorded lines and leaves out message text and its closing dot, so that a body
  // line that looks like a command cannot upset a comparison. Call it after the server has stopped
  // to get the full list.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    bool body = false;
    for (auto& l : server.Lines()) {
      if (body) {
        if (l == ".") body = false;
        continue;
      }
      out.push_back(l);
      // Uses the same condition as the rule for entering the message, so both agree on which lines
      // are text. The count test comes first because operator[] would insert an empty reply for
      // DATA.
      if (l == "DATA" && (!reply.count("DATA") || reply["DATA"].rfind("354", 0) == 0)) body = true;
    }
    return out;
  }
};

// Fixture for sending through a local peer. The context points at ops_, so a test may add a
// callback to ops_ after SetUp and the sender will see it.
class SmtpSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static makes PREF_Init run once for the process. Preferences therefore outlive a test,
    // and the values below are written anew for each one; one test, for instance, leaves the login
    // name as "bob".
    static bool prefsReady = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(prefsReady);
    PREF_WriteInt("mail.smtp.ssl", 0);
    PREF_WriteBool("mail.auth_login", true);
    PREF_WriteString("mail.smtp_name", "ann");
    PREF_WriteBool("mail.suppress_sender_header", true);
    g_msg.Reset();
    g_alerts.clear();
    g_prompts.clear();
    // A password remembered from an earlier test would suppress the prompt that the login tests
    // count.
    NET_ForgetSmtpPassword();
    ops_ = {};
    ops_.showAlert = Alert;
    ops_.askPassword = AskPassword;
    context_ = {};
    context_.ops = &ops_;
  }

  // Runs one load to its end and returns the entry's status, which is 2 for a delivered message in
  // these tests. The recipient text goes into the mailto address unchanged, so the caller escapes
  // what a URL needs escaped.
  int32_t Send(int port, const std::string& to, const std::string& body, std::string* error = nullptr) {
    NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
    URLRecord record{};
    std::string address = "mailto:" + to;
    record.address = strdup(address.c_str());
    record.method = URL_POST;
    record.mailFlag = 1;
    record.postHeaders = strdup("Subject: test\n");
    record.postData = strdup(body.c_str());
    record.postDataLength = static_cast<int32_t>(body.size());
    ConnectionEntry entry{};
    entry.record = &record;
    // Zero would be a valid descriptor, so "no socket yet" has to be set by hand after the
    // value-initialisation.
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &context_;
    RunLoad(entry, NET_SmtpLoad(&entry), NET_ProcessSmtp);
    if (error) *error = record.errorText ? record.errorText : "";
    // The record lives on the stack and is not released through the URL library, so its strings
    // are freed here, including an error text set during the load. The caller's copy of that text
    // is taken first.
    free(record.address);
    free(record.postHeaders);
    free(record.postData);
    free(record.errorText);
    return entry.status;
  }

  ViewContextOps ops_;
  ViewContext context_;
};

TEST_F(SmtpSend, DeliversToEveryRecipientWithDotsStuffed) {
  SmtpPeer peer;
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a@x.test,%20Bee%20%3Cb@x.test%3E,a@x.test", "hello\n.\n.dot\nend"), 2);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"EHLO example.com", "MAIL FROM:<ann@example.com>",
                                                       "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>", "DATA", "QUIT"}));
  // A line starting with a dot gains one more: "." arrives as ".." and ".dot" as "..dot". Without
  // that the lone dot would end the message early. "end" has no line break and must still arrive
  // as a line.
  EXPECT_EQ(peer.data, (std::vector<std::string>{"Subject: test", "", "hello", "..", "..dot", "end"}));
}

// A group is sent to its members, a source route as one recipient.
TEST_F(SmtpSend, GroupMembersAndSourceRoutesAreTheRecipients) {
  SmtpPeer peer;
  int port = peer.Start();
  EXPECT_EQ(Send(port, "Team:%20a@b.test,%20c@d.test;,%20%3C@relay.test,@hop.test:user@dest.test%3E", "hi"), 2);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(),
            (std::vector<std::string>{"EHLO example.com", "MAIL FROM:<ann@example.com>", "RCPT TO:<a@b.test>",
                                      "RCPT TO:<c@d.test>", "RCPT TO:<@relay.test,@hop.test:user@dest.test>", "DATA",
                                      "QUIT"}));
}

TEST_F(SmtpSend, DeliveryStatusNoticeFormsWhenServerOffersDsn) {
  g_msg.wantsDsn = true;
  SmtpPeer peer;
  peer.ehlo = {"mail.test", "DSN", "SIZE 1000"};
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a+b=c@x.test", "hi"), 2);
  peer.server.Stop();
  auto c = peer.Commands();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[1], "MAIL FROM:<ann@example.com> RET=FULL ENVID=ZQ40112696JT");
  // Only the ORCPT value is in xtext, where "+" becomes "+2B" and "=" becomes "+3D". The address
  // in RCPT TO keeps its plain form.
  EXPECT_EQ(c[2], "RCPT TO:<a+b=c@x.test> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;a+2Bb+3Dc@x.test");
  EXPECT_TRUE(g_alerts.empty());
}

TEST_F(SmtpSend, DsnAskedOfServerWithoutItAlertsOnceAndSendsPlainForms) {
  g_msg.wantsDsn = true;
  SmtpPeer peer;
  // "XDSN" merely contains the keyword, so a substring search would wrongly take the server as
  // supporting DSN.
  peer.ehlo = {"mail.test", "XDSN"};
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a@x.test", "hi"), 2);
  peer.server.Stop();
  auto c = peer.Commands();
  EXPECT_EQ(c[1], "MAIL FROM:<ann@example.com>");
  EXPECT_EQ(c[2], "RCPT TO:<a@x.test>");
  EXPECT_EQ(g_alerts.size(), 1u);
}

TEST_F(SmtpSend, AuthLoginFromMultiLineEhloThenPasswordKeptObscured) {
  SmtpPeer peer;
  peer.ehlo = {"mail.test", "AUTH=LOGIN", "8BITMIME"};
  // A 334 asks for the next step of the login, so the sender goes on with the password as a line
  // of its own.
  peer.reply["AUTH"] = "334 UGFzc3dvcmQ6\r\n";
  int port = peer.Start();
  // The reply to the password line is the one for an unknown word: 235 here.
  peer.server.rule = [inner = peer.server.rule](int c, const std::string& line) {
    // Without this case the password line would fall to the default 250, which is not the reply
    // that marks a successful login.
    if (line == "czNjcmV0") return std::string("235 ok\r\n");
    return inner(c, line);
  };
  EXPECT_EQ(Send(port, "a@x.test", "hi"), 2);
  peer.server.Stop();
  auto c = peer.Commands();
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[1], "AUTH LOGIN YW5u");
  EXPECT_EQ(c[2], "czNjcmV0");
  EXPECT_EQ(c[3], "MAIL FROM:<ann@example.com>");
  ASSERT_EQ(g_prompts.size(), 1u);
  // The stored form must reveal to the password and must not contain it in clear text, so both
  // directions are checked.
  char* revealed = SUI_RevealString(g_msg.storedPassword.c_str());
  ASSERT_NE(revealed, nullptr);
  EXPECT_STREQ(revealed, "s3cret");
  free(revealed);
  EXPECT_EQ(g_msg.storedPassword.find("s3cret"), std::string::npos);
}

// Stands in for a user who corrects both fields. The name comes in already filled, so the old
// string is freed before it is replaced; the return value 1 means the dialog was accepted.
int AskUserAndPassword(ViewContext*, const char* prompt, char** user, char** password) {
  g_prompts.push_back(prompt);
  free(*user);
  *user = strdup("bob");
  *password = strdup("pw2");
  return 1;
}

TEST_F(SmtpSend, RefusedPlainLoginAsksForNameAndPasswordAndTriesAgain) {
  // Set here because SetUp clears the table; the context already points to ops_.
  ops_.askUserAndPassword = AskUserAndPassword;
  SmtpPeer peer;
  peer.ehlo = {"mail.test", "AUTH PLAIN LOGIN"};
  int port = peer.Start();
  auto inner = peer.server.rule;
  peer.server.rule = [inner](int c, const std::string& line) {
    // The first pair of credentials gets a 535 and the second a 235, so the test passes only if
    // the new answers are really used for the second attempt.
    if (line == "AUTH PLAIN AGFubgBzM2NyZXQ=") return std::string("535 bad credentials\r\n");
    if (line == "AUTH PLAIN AGJvYgBwdzI=") return std::string("235 ok\r\n");
    return inner(c, line);
  };
  EXPECT_EQ(Send(port, "a@x.test", "hi"), 2);
  peer.server.Stop();
  auto c = peer.Commands();
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[1], "AUTH PLAIN AGFubgBzM2NyZXQ=");  // NUL ann NUL s3cret
  EXPECT_EQ(c[2], "AUTH PLAIN AGJvYgBwdzI=");      // NUL bob NUL pw2
  EXPECT_EQ(c[3], "MAIL FROM:<ann@example.com>");
  // The name that worked is written back to the preferences, so the next login would start from
  // "bob".
  char* name = nullptr;
  PREF_ReadStringCopy("mail.smtp_name", &name);
  EXPECT_STREQ(name, "bob");
  free(name);
}

TEST_F(SmtpSend, AuthAdvertisedWithoutLoginFormOrPlainIsNotAttempted) {
  SmtpPeer peer;
  // The server offers neither PLAIN nor the "AUTH=LOGIN" spelling used above. Though login is
  // switched on in the preferences, the sender must go straight from EHLO to MAIL.
  peer.ehlo = {"mail.test", "AUTH LOGIN CRAM-MD5"};
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a@x.test", "hi"), 2);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands()[1], "MAIL FROM:<ann@example.com>");
}

TEST_F(SmtpSend, RequiredTlsWithoutStartTlsFailsAfterEhlo) {
  // With 2 SSL is required: a server that does not list STARTTLS gets QUIT and never sees the
  // sender or a recipient.
  PREF_WriteInt("mail.smtp.ssl", 2);
  SmtpPeer peer;
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a@x.test", "hi"), -229);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"EHLO example.com", "QUIT"}));
}

TEST_F(SmtpSend, OptionalTlsRefusedFallsBackToHelo) {
  // With 1 SSL is used if it can be had. The 454 leaves the connection in clear text, and the
  // session starts over with HELO and still delivers.
  PREF_WriteInt("mail.smtp.ssl", 1);
  SmtpPeer peer;
  peer.ehlo = {"mail.test", "STARTTLS"};
  peer.reply["STARTTLS"] = "454 not now\r\n";
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a@x.test", "hi"), 2);
  peer.server.Stop();
  auto c = peer.Commands();
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[1], "STARTTLS");
  EXPECT_EQ(c[2], "HELO example.com");
}

TEST_F(SmtpSend, StartTlsThatCannotBeSwitchedOnSendsNothingMoreInClear) {
  PREF_WriteInt("mail.smtp.ssl", 2);
  SmtpPeer peer;
  peer.ehlo = {"mail.test", "STARTTLS"};
  peer.reply["STARTTLS"] = "220 go ahead\r\n";
  int port = peer.Start();
  // The peer says 220 but goes on talking plain lines, so SSL cannot come up. Any negative status
  // will do here; what matters is that no mail command follows.
  EXPECT_LT(Send(port, "a@x.test", "hi"), 0);
  peer.server.Stop();
  // No QUIT either: the peer is mid-handshake.
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"EHLO example.com", "STARTTLS"}));
}

// One refused command: the word that is answered, the reply line, and the status the load must end
// with. Both replies contain "no such", which the test looks for in the error text.
struct RefusalCase {
  const char* word;
  const char* reply;
  int32_t status;
};

// Deriving from SmtpSend gives each parameter the same fresh preferences and callbacks as the
// single tests.
class SmtpRefusal : public SmtpSend, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SmtpRefusal, EndsWithItsStatusAndTheServerText) {
  SmtpPeer peer;
  peer.reply[GetParam().word] = GetParam().reply;
  int port = peer.Start();
  std::string error;
  EXPECT_EQ(Send(port, "a@x.test", "hi", &error), GetParam().status);
  peer.server.Stop();
  EXPECT_NE(error.find("no such"), std::string::npos) << error;
  for (auto& c : peer.Commands()) EXPECT_NE(c, "DATA") << "after a refusal before DATA";
}

// A refused sender and a refused recipient have separate statuses, -230 and -231.
INSTANTIATE_TEST_SUITE_P(Replies, SmtpRefusal,
                         ::testing::Values(RefusalCase{"MAIL", "550 no such sender\r\n", -230},
                                           RefusalCase{"RCPT", "550 no such user\r\n", -231}));

// A reply that never ends, in one line or in lines without the last one,
// is a receive error past a megabyte; short lines by the hundred thousand
// within it are taken in without copying the reply for each.
TEST_F(SmtpSend, ServerReplyWithoutEndFailsAsAReceiveError) {
  std::string manyLines;
  // 400000 lines of 8 bytes make 3,200,000 bytes, about three times the limit, though no single
  // line is long.
  for (int i = 0; i < 400000; ++i) manyLines += "250-ab\r\n";
  const std::string half(600 << 10, 'x');
  // The three shapes pass the limit differently: one line of 2 MB, two lines of 614,400 bytes that
  // exceed 1,048,576 only together, and very many short lines. A limit kept per line would miss
  // the last two.
  const std::string endless[] = {"250-mail.test\r\n250 " + std::string(2 << 20, 'x'),
                                 "250-" + half + "\r\n250-" + half + "\r\n", manyLines};
  for (const std::string& reply : endless) {
    SmtpPeer peer;
    peer.reply["EHLO"] = reply + "<close>";
    int port = peer.Start();
    std::string error;
    // A connection closed before the EHLO reply ends with -234 elsewhere in these tests, so -252
    // shows that the size limit ended the load and not the close.
    EXPECT_EQ(Send(port, "a@x.test", "hi", &error), -252) << reply.substr(0, 20);
    peer.server.Stop();
    for (auto& c : peer.Commands()) EXPECT_NE(c.rfind("MAIL", 0), 0u) << c;
  }
  SmtpPeer peer;
  // The cut at 100000 * 8 falls on a line boundary. The reply is 800,009 bytes, below the limit,
  // and its last line has the space that ends it, so the mail must go through.
  peer.reply["EHLO"] = manyLines.substr(0, 100000 * 8) + "250 DSN\r\n";
  int port = peer.Start();
  EXPECT_GE(Send(port, "a@x.test", "hi"), 0);
  peer.server.Stop();
  ASSERT_FALSE(peer.data.empty());
  EXPECT_EQ(peer.data.back(), "hi");
}

TEST_F(SmtpSend, AcceptedForwardedRecipientLetsTheNextOneGo) {
  SmtpPeer peer;
  int rcpts = 0;
  peer.server.rule = nullptr;
  int port = peer.Start();
  auto inner = peer.server.rule;
  peer.server.rule = [&](int c, const std::string& line) {
    // The first RCPT is answered with 251, the second with 250. Both codes accept the recipient,
    // so both commands must be sent and the message delivered.
    if (line.rfind("RCPT", 0) == 0) return std::string(++rcpts == 1 ? "251 forwarded\r\n" : "250 ok\r\n");
    return inner(c, line);
  };
  EXPECT_EQ(Send(port, "a@x.test, b@x.test", "hi"), 2);
  // The server's thread runs the rule until it stops: before the rule's
  // locals go.
  peer.server.Stop();
  EXPECT_EQ(rcpts, 2);
}

TEST_F(SmtpSend, CommandTextWithLineBreakIsRefusedNotSent) {
  SmtpPeer peer;
  int port = peer.Start();
  // "%0D%0A" unescapes to a line break inside a quoted local part. If it were passed on, RSET
  // would reach the server as a command of its own.
  EXPECT_EQ(Send(port, "%22a%0D%0ARSET%22@x.test", "hi"), -209);
  peer.server.Stop();
  for (auto& c : peer.Commands()) EXPECT_EQ(c.find("RSET"), std::string::npos) << c;
}

TEST_F(SmtpSend, ClosedConnectionAndMissingSetupFail) {
  SmtpPeer peer;
  peer.reply["EHLO"] = "<close>";
  int port = peer.Start();
  EXPECT_EQ(Send(port, "a@x.test", "hi"), -234);
  peer.server.Stop();
  // The peer has already stopped, so -267 rather than a connection error shows that an empty
  // recipient list is caught before the network matters.
  EXPECT_EQ(Send(port, "", "hi"), -267);
  // With no server name set, the load must end with -425. The record is built by hand because Send
  // would set a server.
  NET_SetSmtpServer("");
  URLRecord record{};
  record.address = strdup("mailto:a@x.test");
  record.method = URL_POST;
  record.postData = strdup("x");
  record.postDataLength = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.context = &context_;
  RunLoad(entry, NET_SmtpLoad(&entry), NET_ProcessSmtp);
  EXPECT_EQ(entry.status, -425);
  free(record.address);
  free(record.postData);
  free(record.errorText);
}

// Goes through module registration and the polling engine instead of stepping the load directly,
// so no status comes back here; the peer's record and the absence of alerts tell the outcome.
TEST_F(SmtpSend, SimpleMailGoesThroughTheLoadEngine) {
  SmtpPeer peer;
  int port = peer.Start();
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
  NET_RegisterSmtpModule();
  ASSERT_GE(NET_SendSimpleMail(&context_, "a@x.test", "Reply", "X-Extra: 1", "line\n.\nend\n"), 0);
  // Runs until the peer has seen QUIT, the last command of a session, or 2000 rounds have passed,
  // so a stuck load fails the comparison below instead of hanging.
  for (int i = 0; i < 2000 && !(peer.server.Lines().size() && peer.server.Lines().back() == "QUIT"); ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  // The module table is global; clearing the entry keeps later tests from running mailto loads
  // through it.
  NET_SetProtocolModule(URL_MAILTO, nullptr);
  peer.server.Stop();
  // The headers come in the order To, Subject, extra, followed by one blank line. The body ends
  // with a line break, and no empty line is added after "end".
  EXPECT_EQ(peer.data,
            (std::vector<std::string>{"To: a@x.test", "Subject: Reply", "X-Extra: 1", "", "line", "..", "end"}));
  EXPECT_TRUE(g_alerts.empty());
}

// A queued message is sent from its file, which already ends its last line
// in most cases: the end of data then adds no blank line of its own.
struct FileBody {
  // The whole file, headers included, which is why the record below has no postHeaders.
  const char* file;
  std::vector<std::string> lines;  // as the server takes them, dot-stuffed
};

class SmtpSendFile : public SmtpSend, public ::testing::WithParamInterface<FileBody> {};

TEST_P(SmtpSendFile, DeliversTheFileLinesAndNoMore) {
  cvtest::TempDir dir("smtpfile");
  std::string path = dir / "queued.eml";
  ASSERT_TRUE(cvtest::WriteFile(path, GetParam().file));
  SmtpPeer peer;
  int port = peer.Start();
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
  URLRecord record{};
  record.address = strdup("mailto:a@x.test");
  record.method = URL_POST;
  record.mailFlag = 1;
  record.postData = strdup(path.c_str());
  // Makes postData the path of the file to send instead of the message text itself.
  record.postDataIsFile = true;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context_;
  RunLoad(entry, NET_SmtpLoad(&entry), NET_ProcessSmtp);
  peer.server.Stop();
  EXPECT_EQ(entry.status, 2) << (record.errorText ? record.errorText : "");
  EXPECT_EQ(peer.data, GetParam().lines);
  free(record.address);
  free(record.postData);
  free(record.errorText);
}

// The cases cover an ending in LF, CR LF with a lone dot that must be stuffed, a blank last line
// that belongs to the message and is kept, and a last line without a break, which must still
// arrive whole.
INSTANTIATE_TEST_SUITE_P(
    Endings, SmtpSendFile,
    ::testing::Values(FileBody{"Subject: q\n\nbody\n", {"Subject: q", "", "body"}},
                      FileBody{"Subject: q\r\n\r\nbody\r\n.\r\n", {"Subject: q", "", "body", ".."}},
                      FileBody{"Subject: q\n\nbody\n\n", {"Subject: q", "", "body", ""}},
                      FileBody{"Subject: q\n\nno break at the end", {"Subject: q", "", "no break at the end"}}));

TEST_F(SmtpSend, InterruptedWhileWaitingEndsWithTheInterruptStatus) {
  LineServer silent;  // accepts and never greets
  int port = silent.Start();
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
  URLRecord record{};
  record.address = strdup("mailto:a@x.test");
  record.method = URL_POST;
  record.postData = strdup("x");
  record.postDataLength = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context_;
  // A result of 0 or more means the load is still under way, which is the state the interrupt has
  // to take down.
  EXPECT_GE(NET_SmtpLoad(&entry), 0);
  EXPECT_EQ(NET_InterruptSmtp(&entry), -1);
  EXPECT_EQ(entry.status, -201);
  // The interrupt must release the protocol state and close the socket itself, since no further
  // step will run for this entry.
  EXPECT_EQ(entry.protocolData, nullptr);
  EXPECT_EQ(entry.socket, -1);
  silent.Stop();
  free(record.address);
  free(record.postData);
  free(record.errorText);
}

// A mailto link that is not a POST opens a composition window instead of sending. The -1 says
// there is nothing left to step; status 2 says it went well. Outside the fixture, so the message
// double is reset by hand.
TEST(SmtpLink, QueryFillsCompositionWindowAndSendsNothing) {
  g_msg.Reset();
  URLRecord record{};
  record.address = strdup("mailto:first@x.test?to=second@x.test&subject=Hi%20there&BODY=line&attachment=/etc/x");
  ConnectionEntry entry{};
  entry.record = &record;
  EXPECT_EQ(NET_SmtpLoad(&entry), -1);
  EXPECT_EQ(entry.status, 2);
  EXPECT_EQ(g_msg.composeOpened, 1);
  // The address before the question mark and the "to" field are joined into one list. Field names
  // match without regard to case, as BODY shows.
  EXPECT_EQ(g_msg.compose["to"], "first@x.test, second@x.test");
  EXPECT_EQ(g_msg.compose["subject"], "Hi there");
  EXPECT_EQ(g_msg.compose["body"], "line");
  // Only the mail library's own links may name attachments.
  EXPECT_EQ(g_msg.compose.count("attachment"), 0u);
  free(record.address);
}

TEST(SmtpXtext, EncodesEveryByteOutsideThePlainRange) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"a+b=c", "a+2Bb+3Dc"}, {"", ""}, {"sp ace", "sp+20ace"}, {"\xe9t\x7f", "+E9t+7F"}};
  for (auto& c : cases) {
    char* x = NET_EncodeXtext(c.in);
    EXPECT_STREQ(x, c.out) << c.in;
    free(x);
  }
  // Null is treated as empty text, and the result is still a string the caller frees.
  char* none = NET_EncodeXtext(nullptr);
  EXPECT_STREQ(none, "");
  free(none);
  // Each "+" grows to the three characters "+2B", so 400 of them would need 1200. The result is
  // cut below 500, and a length divisible by 3 shows that no escape was cut in half.
  std::string longText(400, '+');
  char* cut = NET_EncodeXtext(longText.c_str());
  EXPECT_LT(strlen(cut), 500u);
  EXPECT_EQ(strlen(cut) % 3, 0u);
  free(cut);
}

TEST(SmtpServer, PreferenceValueAfterItsAtSign) {
  NET_SetSmtpServer("user@smtp.example:2525");
  EXPECT_STREQ(NET_SmtpServer(), "smtp.example:2525");
  NET_SetSmtpServer("smtp.example");
  EXPECT_STREQ(NET_SmtpServer(), "smtp.example");
  // The domain is that of the test identity's address, not of the server just set.
  EXPECT_STREQ(NET_MailDomain(), "example.com");
}

// The real sink: aiosmtpd storing into a Maildir.
TEST_F(SmtpSend, RealServerReceivesOneMessageForTwoRecipients) {
  cvtest::TempDir dir("smtp");
  int port = cvtest::FreePort();
  // Debian's interpreter, which has the packaged module.
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : cvtest::FindProgram("python3");
  ASSERT_FALSE(python.empty()) << cvtest::MissingProgram("python3", "python3");
  // The process object is local to the test and was given a free port, so a sink left by another
  // run does not answer in its place.
  cvtest::Process sink;
  ASSERT_TRUE(sink.Start({python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                          "aiosmtpd.handlers.Mailbox", dir / "Maildir"},
                         dir / "log"));
  ASSERT_TRUE(cvtest::WaitForPort(port)) << "aiosmtpd did not start (install python3-aiosmtpd): "
                                         << cvtest::ReadFile(dir / "log");
  EXPECT_EQ(Send(port, "one@x.test, two@x.test", "Body line\n.\n"), 2);
  std::vector<std::string> files;
  // The file may appear only after the sender is done, so the directory is polled for up to 5
  // seconds (50 times 100 ms). Until the directory can be opened a round simply finds nothing.
  for (int i = 0; i < 50 && files.empty(); ++i) {
    if (DIR* d = opendir((dir / "Maildir/new").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') files.push_back(e->d_name);
      closedir(d);
    }
    if (files.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Two recipients in one session must give one stored message, not a copy for each.
  ASSERT_EQ(files.size(), 1u);
  std::string text = cvtest::ReadFile(dir / ("Maildir/new/" + files[0]));
  EXPECT_NE(text.find("Subject: test"), std::string::npos);
  EXPECT_NE(text.find("Body line"), std::string::npos);
  EXPECT_NE(text.find("X-RcptTo: one@x.test, two@x.test"), std::string::npos) << text;
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    // Only two slots are filled; the zero-initialisation leaves the others null.
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    ops.userLoginName = TestUserLoginName;
    FE_InstallIdentityOps(ops);
  }
});
