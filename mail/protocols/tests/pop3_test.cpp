#include <gtest/gtest.h>
#include "mail/protocols/tests/msgdoubles.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

// The mail library's new-mail calls, recorded.
struct Stored {
  std::string uidl;
  uint32_t flags;
  std::string text;
  bool ended = false;
  bool aborted = false;
};
static std::vector<Stored> g_stored;
static int g_endResult = 0;
static int g_deliveryBegun = 0;
// When set, messages also go to this file as a durable store would write
// them: appended, synced before End answers, cut back on Abort.
static std::string g_inboxFile;
static int g_inboxFd = -1;
static off_t g_inboxStart = 0;

static int Pop3BeginMailDelivery(MSG_Pane*) { return ++g_deliveryBegun; }
static void Pop3EndMailDelivery(MSG_Pane*) {}
static void Pop3FinishMailDelivery(MSG_Pane*) {}
static void* Pop3BeginIncomingMessage(MSG_Pane*, int32_t, const char* uidl, URLRecord*, uint32_t flags) {
  g_stored.push_back({uidl ? uidl : "", flags, ""});
  if (!g_inboxFile.empty()) {
    g_inboxFd = open(g_inboxFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    g_inboxStart = lseek(g_inboxFd, 0, SEEK_END);
    if (write(g_inboxFd, "From -\r\n", 8) != 8) return nullptr;
  }
  return reinterpret_cast<void*>(g_stored.size());
}
static int Pop3IncomingMessageData(MSG_Pane*, void* h, const char* line, int32_t length) {
  g_stored[reinterpret_cast<size_t>(h) - 1].text.append(line, length);
  if (g_inboxFd >= 0 && write(g_inboxFd, line, length) != length) return -1;
  return 0;
}
static int Pop3EndIncomingMessage(MSG_Pane*, void* h) {
  g_stored[reinterpret_cast<size_t>(h) - 1].ended = true;
  if (g_inboxFd >= 0) {
    bool synced = fsync(g_inboxFd) == 0;
    close(g_inboxFd);
    g_inboxFd = -1;
    if (!synced) return -1;
  }
  return g_endResult;
}
static void Pop3AbortIncomingMessage(MSG_Pane*, void* h, int32_t) {
  g_stored[reinterpret_cast<size_t>(h) - 1].aborted = true;
  if (g_inboxFd >= 0) {
    if (ftruncate(g_inboxFd, g_inboxStart) == 0) fsync(g_inboxFd);
    close(g_inboxFd);
    g_inboxFd = -1;
  }
}
// The Inbox's delivery calls go to these recording doubles.
static const FE_AtStart kPop3Doubles([] {
  MSG_ServiceOps ops = {};
  ops.beginMailDelivery = Pop3BeginMailDelivery;
  ops.endMailDelivery = Pop3EndMailDelivery;
  ops.finishMailDelivery = Pop3FinishMailDelivery;
  ops.beginIncomingMessage = Pop3BeginIncomingMessage;
  ops.incomingMessageData = Pop3IncomingMessageData;
  ops.endIncomingMessage = Pop3EndIncomingMessage;
  ops.abortIncomingMessage = Pop3AbortIncomingMessage;
  MSG_InstallServiceOps(ops);
});

namespace {

std::vector<std::string> g_progress;
void ShowProgress(ViewContext*, const char* text) { g_progress.push_back(text); }
std::vector<std::string> g_prompts;
char* AnswerPrompt(ViewContext*, const char* prompt) {
  g_prompts.push_back(prompt);
  return strdup("second-try");
}

// A one-connection POP3 server: a mailbox of (uidl, body) and a reply rule
// per command word; every command line received is recorded.
class ScriptedPop3 {
 public:
  std::vector<std::pair<std::string, std::string>> box;
  std::map<std::string, std::string> refuse;  // command word -> "-ERR ..." reply
  std::map<std::string, std::string> answer;  // whole command line -> reply lines
  std::vector<std::string> received;
  int connections = 1;  // refusals apply to the first only when more
  std::string greeting = "+OK ready\r\n";
  std::string hangUpAfter;  // command word whose answer ends the connection; "+OK" the greeting

  int Start(int port = 0) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 1);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    thread_ = std::thread([this] { Serve(); });
    return ntohs(a.sin_port);
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
    close(listen_);
  }

 private:
  void Put(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += n;
    }
  }
  void Serve() {
    for (int i = 0; i < connections; ++i) {
      ServeOne();
      if (connections > 1) refuse.clear();
    }
  }
  void ServeOne() {
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    Put(fd, greeting);
    if (hangUpAfter == "+OK") {
      close(fd);
      return;
    }
    std::string buf;
    char chunk[4096];
    for (;;) {
      size_t nl;
      while ((nl = buf.find("\r\n")) == std::string::npos) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
          close(fd);
          return;
        }
        buf.append(chunk, n);
      }
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 2);
      received.push_back(line);
      std::string word = line.substr(0, line.find(' '));
      if (answer.count(line)) {
        Put(fd, answer[line]);
        if (word == hangUpAfter) {
          close(fd);
          return;
        }
        continue;
      }
      if (refuse.count(word)) {
        Put(fd, refuse[word] + "\r\n");
        continue;
      }
      if (word == "USER" || word == "PASS") {
        Put(fd, "+OK\r\n");
      } else if (word == "STAT") {
        size_t total = 0;
        for (auto& m : box) total += m.second.size();
        Put(fd, "+OK " + std::to_string(box.size()) + " " + std::to_string(total) + "\r\n");
      } else if (word == "LIST" || word == "UIDL") {
        std::string out = "+OK\r\n";
        for (size_t i = 0; i < box.size(); ++i)
          out += std::to_string(i + 1) + " " + (word == "LIST" ? std::to_string(box[i].second.size()) : box[i].first) +
                 "\r\n";
        Put(fd, out + ".\r\n");
      } else if (word == "RETR" || word == "TOP") {
        size_t n = std::stoul(line.substr(word.size() + 1)) - 1;
        std::string body = box[n].second;
        if (word == "TOP") body = body.substr(0, body.find("\r\n\r\n") + 4) + "first\r\n";
        Put(fd, "+OK " + std::to_string(body.size()) + " octets\r\n" + body + ".\r\n");
      } else if (word == "DELE") {
        Put(fd, "+OK\r\n");
      } else if (word == "QUIT") {
        Put(fd, "+OK bye\r\n");
        close(fd);
        return;
      } else {
        Put(fd, "-ERR unknown\r\n");
      }
    }
  }
  int listen_ = -1;
  std::thread thread_;
};

class Pop3Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pop3fetch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    XP_SetProfileDirectory(dir_.c_str());
    static bool prefsReady = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(prefsReady);
    NET_SetPop3UserName("ann");
    NET_SetPop3Password("pw");
    PREF_WriteBool("mail.leave_on_server", false);
    PREF_WriteBool("mail.limit_message_size", false);
    g_stored.clear();
    g_progress.clear();
    g_endResult = 0;
    ops_ = {};
    ops_.showProgressText = ShowProgress;
    context_ = {};
    context_.ops = &ops_;
  }
  void TearDown() override {
    unlink((dir_ + "/popstate").c_str());
    rmdir(dir_.c_str());
  }

  struct Loaded {
    int32_t status;
    std::string error;
  };
  // Runs one mail load of the address to its end.
  Loaded LoadToEnd(const std::string& address) {
    URLRecord record{};
    record.address = strdup(address.c_str());
    record.mailFlag = 1;
    ConnectionEntry entry{};
    entry.record = &record;
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &context_;
    int rc = NET_Pop3Load(&entry);
    for (int rounds = 0; rc >= 0 && rounds < 10000; ++rounds) {
      pollfd p{entry.connectSocket >= 0 ? entry.connectSocket : entry.socket,
               static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 2000);
      rc = NET_ProcessPop3(&entry);
    }
    Loaded out{entry.status, record.errorText ? record.errorText : ""};
    free(record.address);
    free(record.errorText);
    return out;
  }

  // Runs one fetch from the scripted server to its end; the final status.
  int32_t Fetch(ScriptedPop3& server, const std::string& suffix = "", int fixedPort = 0) {
    int port = server.Start(fixedPort);
    lastPort_ = port;
    // Userinfo in the address must not reach the state file.
    int32_t status = LoadToEnd("pop3://ann:pw@127.0.0.1:" + std::to_string(port) + "/" + suffix).status;
    server.Join();
    return status;
  }

  std::string PopState() {
    std::ifstream in(dir_ + "/popstate");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  int lastPort_ = 0;
  ViewContextOps ops_;
  ViewContext context_;
};

std::string Message(const char* subject, size_t bodyBytes = 10) {
  return std::string("Subject: ") + subject + "\r\n\r\n" + std::string(bodyBytes, 'x') + "\r\n..dotted\r\n";
}

std::vector<std::string> Commands(const ScriptedPop3& s) {
  std::vector<std::string> out;
  for (auto& l : s.received) out.push_back(l.rfind("PASS", 0) == 0 ? "PASS" : l);
  return out;
}

TEST_F(Pop3Fetch, DownloadsThenDeletesEachStoredMessage) {
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}, {"u2", Message("two")}};
  EXPECT_GE(Fetch(s), 0);
  EXPECT_EQ(Commands(s), (std::vector<std::string>{"USER ann", "PASS", "STAT", "LIST", "UIDL", "RETR 1", "DELE 1",
                                                   "RETR 2", "DELE 2", "QUIT"}));
  ASSERT_EQ(g_stored.size(), 2u);
  EXPECT_EQ(g_stored[0].uidl, "u1");
  EXPECT_TRUE(g_stored[1].ended);
  EXPECT_EQ(g_stored[0].text, "Subject: one\r\n\r\nxxxxxxxxxx\r\n.dotted\r\n");
  EXPECT_EQ(PopState(), "# Corvanis POP3 State File\n# This is a generated file!  Do not edit.\n\n");
}

TEST_F(Pop3Fetch, EmptyMailboxSendsNoList) {
  ScriptedPop3 s;
  EXPECT_GE(Fetch(s), 0);
  EXPECT_EQ(Commands(s), (std::vector<std::string>{"USER ann", "PASS", "STAT", "QUIT"}));
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.back(), "There are no new messages on the server.");
}

TEST_F(Pop3Fetch, FailedStoreSendsNoDele) {
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}};
  g_endResult = -1;
  EXPECT_EQ(Fetch(s), -322);
  for (auto& c : s.received) EXPECT_NE(c.rfind("DELE", 0), 0u) << c;
}

TEST_F(Pop3Fetch, LeaveOnServerKeepsThenDeletesKeptWithoutRetr) {
  PREF_WriteBool("mail.leave_on_server", true);
  ScriptedPop3 first;
  first.box = {{"u1", Message("one")}};
  EXPECT_GE(Fetch(first), 0);
  EXPECT_NE(PopState().find("*127.0.0.1:" + std::to_string(lastPort_) + " ann\n"), std::string::npos);
  EXPECT_NE(PopState().find(" ann\nk u1\n"), std::string::npos);

  PREF_WriteBool("mail.leave_on_server", false);
  g_stored.clear();
  ScriptedPop3 second;
  second.box = first.box;
  EXPECT_GE(Fetch(second, "", lastPort_), 0);
  EXPECT_EQ(Commands(second), (std::vector<std::string>{"USER ann", "PASS", "STAT", "LIST", "UIDL", "DELE 1", "QUIT"}));
  EXPECT_TRUE(g_stored.empty());
  EXPECT_EQ(PopState().find("u1"), std::string::npos);
}

TEST_F(Pop3Fetch, OversizedMessageFetchedWithTopAndMarkedBig) {
  PREF_WriteBool("mail.leave_on_server", true);
  PREF_WriteBool("mail.limit_message_size", true);
  PREF_WriteInt("mail.max_size", 50);
  ScriptedPop3 s;
  s.box = {{"big", Message("big", 60 * 1024)}};
  EXPECT_GE(Fetch(s), 0);
  EXPECT_EQ(Commands(s), (std::vector<std::string>{"USER ann", "PASS", "STAT", "LIST", "UIDL", "TOP 1 20", "QUIT"}));
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_EQ(g_stored[0].flags, kPop3MessagePartial);
  EXPECT_NE(PopState().find("b big\n"), std::string::npos);
}

TEST_F(Pop3Fetch, InterruptMidDownloadQuitsAndKeepsStoredMessages) {
  PREF_WriteBool("mail.leave_on_server", true);
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}, {"u2", Message("two", 200000)}};
  int port = s.Start();
  std::string address = "pop3://127.0.0.1:" + std::to_string(port) + "/";
  URLRecord record{};
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context_;
  int rc = NET_Pop3Load(&entry);
  // Run until the second message has begun arriving, then stop the load.
  while (rc >= 0 && !(g_stored.size() == 2 && !g_stored[1].text.empty())) {
    pollfd p{entry.socket, POLLIN, 0};
    poll(&p, 1, 2000);
    rc = NET_ProcessPop3(&entry);
  }
  ASSERT_GE(rc, 0);
  EXPECT_EQ(NET_InterruptPop3(&entry), -1);
  EXPECT_EQ(entry.status, -201);
  s.Join();
  free(record.address);
  free(record.errorText);
  EXPECT_EQ(s.received.back(), "QUIT");
  ASSERT_EQ(g_stored.size(), 2u);
  EXPECT_TRUE(g_stored[0].ended);
  EXPECT_TRUE(g_stored[1].aborted);
  // The stored message keeps its letter; the interrupted one is fetched again.
  EXPECT_NE(PopState().find("k u1\n"), std::string::npos);
  EXPECT_EQ(PopState().find("u2"), std::string::npos);
}

TEST_F(Pop3Fetch, RejectedPasswordPromptsWithReplyAndLogsInAgain) {
  ops_.askPassword = AnswerPrompt;
  g_prompts.clear();
  ScriptedPop3 s;
  s.connections = 2;
  s.refuse["PASS"] = "-ERR [AUTH] bad password";
  EXPECT_GE(Fetch(s), 0);
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_NE(g_prompts[0].find("Could not log in to the mail server.\nThe server responded:\n\n  [AUTH] bad password"),
            std::string::npos);
  EXPECT_EQ(s.received,
            (std::vector<std::string>{"USER ann", "PASS pw", "USER ann", "PASS second-try", "STAT", "QUIT"}));
  char* now = NET_GetPop3Password();
  EXPECT_STREQ(now, "second-try");
  NET_WipeAndFree(now);
}

TEST_F(Pop3Fetch, WithoutUniqueIdsAMessageWithoutIdIsProbedThenFetched) {
  struct Case {
    bool leave;
    std::vector<std::string> commands;
  } cases[] = {
      {true, {"USER ann", "PASS", "STAT", "LIST", "UIDL", "XTND XLST Message-Id", "TOP 1 1", "RETR 1", "QUIT"}},
      {false, {"LIST", "TOP 1 1", "RETR 1", "DELE 1", "QUIT"}},  // refusals are remembered for the run
  };
  for (const auto& c : cases) {
    PREF_WriteBool("mail.leave_on_server", c.leave);
    g_stored.clear();
    ScriptedPop3 s;
    s.box = {{"", Message("one")}};
    s.refuse["UIDL"] = "-ERR no";
    s.refuse["XTND"] = "-ERR no";
    EXPECT_GE(Fetch(s), 0) << c.leave;
    auto got = Commands(s);
    if (c.leave) {
      EXPECT_EQ(got, c.commands);
    } else {
      EXPECT_EQ(std::vector<std::string>(got.begin() + 3, got.end()), c.commands);
    }
    EXPECT_EQ(g_stored.size(), 1u);
  }
  NET_SetPop3UserName("ann");  // forgets the refusals
  EXPECT_FALSE(NET_Pop3Quirks().uidlUnsupported);
}

TEST_F(Pop3Fetch, UserNameWithLineBreakIsRefusedNotSent) {
  NET_SetPop3UserName("ann\r\nDELE 1");
  ScriptedPop3 s;
  EXPECT_EQ(Fetch(s), -209);
  for (auto& c : s.received) EXPECT_EQ(c.rfind("USER", 0), std::string::npos) << c;
}

TEST_F(Pop3Fetch, CheckNeverPromptsNorWritesState) {
  NET_SetPop3PasswordObscured(nullptr);
  ScriptedPop3 s;
  int port = s.Start();
  (void)port;
  URLRecord record{};
  std::string address = "pop3://127.0.0.1:1/?check";
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.context = &context_;
  EXPECT_LT(NET_Pop3Load(&entry), 0);
  EXPECT_EQ(entry.status, -313);
  EXPECT_NE(access((dir_ + "/popstate").c_str(), F_OK), 0);
  free(record.address);
  // Release the waiting server.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  close(fd);
  s.Join();
}

}  // namespace

#include "tests/support/dovecot_fixture.h"

namespace {

TEST_F(Pop3Fetch, RealServerFetchDeletesWhatWasStored) {
  cvtest::DovecotPop3 server;
  std::string mbox;
  for (int i = 1; i <= 3; ++i)
    mbox += "From a@example.org Thu Jan  1 00:00:00 2026\nSubject: m" + std::to_string(i) + "\n\nbody " +
            std::to_string(i) + "\n.leading dot\n\n";
  if (!server.Start(mbox)) GTEST_SKIP() << server.error();
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  Loaded done = LoadToEnd("pop3://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_GE(done.status, 0) << done.error;
  ASSERT_EQ(g_stored.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(g_stored[i].ended);
    EXPECT_FALSE(g_stored[i].uidl.empty());
    EXPECT_NE(g_stored[i].text.find("Subject: m" + std::to_string(i + 1) + "\r\n"), std::string::npos);
    // Dot-stuffed on the wire; the client takes the stuffing off.
    EXPECT_NE(g_stored[i].text.find("\r\n.leading dot\r\n"), std::string::npos);
  }
  server.Stop();
  EXPECT_EQ(server.Inbox().find("Subject: m"), std::string::npos) << server.Inbox();
}

// Dot-stuffed lines and the end line cut at their dot by read boundaries:
// the client joins each line before it looks at the dot, hands the mail
// library the lines without their stuffing and ends at the "." line only.
TEST_F(Pop3Fetch, StuffingSplitAtReadBoundariesComesOffWholeLines) {
  ScriptedPop3 s;
  s.box = {{"u1", "Subject: s\r\n\r\n..x\r\n..\r\n...y\r\nend\r\n"}};
  const int serverPort = s.Start();
  cvtest::DotSplitRelay relay;
  ASSERT_TRUE(relay.Start(serverPort));
  Loaded done = LoadToEnd("pop3://127.0.0.1:" + std::to_string(relay.port()) + "/");
  s.Join();
  EXPECT_GE(done.status, 0) << done.error;
  EXPECT_GE(relay.cuts(), 4);  // three stuffed lines and the end line
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_TRUE(g_stored[0].ended);
  EXPECT_EQ(g_stored[0].text, "Subject: s\r\n\r\n.x\r\n.\r\n..y\r\nend\r\n");
}

TEST_F(Pop3Fetch, RealServerStuffingSplitAtReadBoundariesComesOff) {
  cvtest::DovecotPop3 server;
  if (!server.Start("From a@example.org Thu Jan  1 00:00:00 2026\nSubject: dots\n\n.x\n.\n..x\nend\n\n"))
    GTEST_SKIP() << server.error();
  cvtest::DotSplitRelay relay;
  ASSERT_TRUE(relay.Start(server.port()));
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  Loaded done = LoadToEnd("pop3://127.0.0.1:" + std::to_string(relay.port()) + "/");
  EXPECT_GE(done.status, 0) << done.error;
  EXPECT_GE(relay.cuts(), 4);
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_TRUE(g_stored[0].ended);
  EXPECT_NE(g_stored[0].text.find("\r\n\r\n.x\r\n.\r\n..x\r\nend\r\n"), std::string::npos) << g_stored[0].text;
}

}  // namespace

// Capabilities learnt from the server (AUTH, XSENDER) last for the run, so
// these tests look at the commands that follow whichever probe ran.
bool InOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  size_t i = 0;
  for (auto& c : all)
    if (i < wanted.size() && c == wanted[i]) ++i;
  return i == wanted.size();
}

TEST_F(Pop3Fetch, AuthLoginSendsBase64CredentialsAndXsenderMarksTheSender) {
  PREF_WriteBool("mail.auth_login", true);
  g_msg.Reset();
  ScriptedPop3 s;
  s.box = {{"u1", "From: Ann <ann@example.com>\r\nSubject: one\r\n\r\nx\r\n"},
           {"u2", "From: Mallory <m@evil.test>\r\nSubject: two\r\n\r\nx\r\n"}};
  s.answer["AUTH"] = "+OK\r\nLOGIN\r\nPLAIN\r\n.\r\n";
  s.answer["AUTH LOGIN"] = "+ VXNlcm5hbWU6\r\n";
  s.answer["YW5u"] = "+ UGFzc3dvcmQ6\r\n";
  s.answer["cHc="] = "+OK welcome\r\n";
  s.answer["XSENDER 1"] = "+OK ann@example.com\r\n";
  s.answer["XSENDER 2"] = "+OK ann@example.com\r\n";
  EXPECT_GE(Fetch(s), 0);
  PREF_WriteBool("mail.auth_login", false);
  auto c = Commands(s);
  EXPECT_TRUE(InOrder(c, {"AUTH LOGIN", "YW5u", "cHc=", "STAT", "LIST", "UIDL", "XSENDER 1", "RETR 1", "DELE 1",
                          "XSENDER 2", "RETR 2", "DELE 2", "QUIT"}));
  for (auto& line : c) EXPECT_NE(line.rfind("USER", 0), 0u) << "plain USER under AUTH LOGIN";
  ASSERT_EQ(g_stored.size(), 2u);
  EXPECT_EQ(g_stored[0].flags, kPop3SenderAuthenticated);
  EXPECT_EQ(std::count(g_msg.calls.begin(), g_msg.calls.end(), "ClearSender"), 1);
}

TEST_F(Pop3Fetch, AccountUrlRequestAsksGurlAndNothingElse) {
  g_msg.Reset();
  ScriptedPop3 s;
  s.answer["GURL"] = "+OK http://account.example/\r\n";
  EXPECT_GE(Fetch(s, "?gurl"), 0);
  auto c = Commands(s);
  EXPECT_TRUE(InOrder(c, {"PASS", "GURL", "QUIT"}));
  for (auto& line : c) EXPECT_NE(line, "STAT");
  EXPECT_TRUE(g_msg.Called("AccountUrl http://account.example/"));
}

TEST_F(Pop3Fetch, WithoutUniqueIdsTheNewestMessagesAreProbedForTheirIds) {
  PREF_WriteBool("mail.leave_on_server", true);
  ScriptedPop3 first;
  first.box = {{"", "Message-ID: <m1@x>\r\nSubject: one\r\n\r\nx\r\n"}};
  first.refuse["UIDL"] = "-ERR no";
  first.refuse["XTND"] = "-ERR no";
  EXPECT_GE(Fetch(first), 0);
  EXPECT_TRUE(InOrder(Commands(first), {"TOP 1 1", "RETR 1", "QUIT"}));
  EXPECT_NE(PopState().find("k <m1@x>"), std::string::npos) << PopState();

  g_stored.clear();
  ScriptedPop3 second;
  second.box = {first.box[0], {"", "Message-ID: <m2@x>\r\nSubject: two\r\n\r\nx\r\n"}};
  second.refuse = first.refuse;
  EXPECT_GE(Fetch(second, "", lastPort_), 0);
  auto c = Commands(second);
  EXPECT_TRUE(InOrder(c, {"TOP 2 1", "TOP 1 1", "RETR 2", "QUIT"}));
  for (auto& line : c) EXPECT_NE(line, "RETR 1");
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_EQ(g_stored[0].uidl, "<m2@x>");
}

namespace {

// Fetches (delete after storing) are killed at random points, during the
// transfer, the stores and the state-file write; a last fetch runs to its
// end. Every message must then be whole in the Inbox, and the state file
// must read as a state file after every kill.
TEST_F(Pop3Fetch, RealServerFetchKilledAtRandomPointsLosesNothing) {
  std::string mbox;
  std::vector<std::string> bodies;
  for (int i = 1; i <= 6; ++i) {
    std::string body = "begin-" + std::to_string(i) + "\n";
    for (int l = 0; l < 4000; ++l) body += std::string(76, static_cast<char>('a' + i)) + "\n";
    body += "end-" + std::to_string(i) + "\n";
    mbox += "From a@example.org Thu Jan  1 00:00:00 2026\nSubject: m" + std::to_string(i) + "\n\n" + body + "\n";
    std::string crlf;
    for (char c : body) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    bodies.push_back(crlf);
  }
  auto server = std::make_unique<cvtest::DovecotPop3>();
  if (!server->Start(mbox)) GTEST_SKIP() << server->error();
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  g_inboxFile = dir_ + "/Inbox";
  auto fetch = [&]() { return LoadToEnd("pop3://127.0.0.1:" + std::to_string(server->port()) + "/").status; };
  auto allStored = [&]() {
    std::string inbox = cvtest::ReadFile(dir_ + "/Inbox");
    for (auto& b : bodies)
      if (inbox.find(b) == std::string::npos) return false;
    return true;
  };
  unsigned seed = 20261227;
  int emptied = 0;
  for (int round = 0; round < 16; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(fetch() >= 0 ? 0 : 1);
    usleep(rand_r(&seed) % 100000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string state = PopState();
    if (!state.empty()) {
      EXPECT_EQ(state.rfind("# Corvanis POP3 State File\n", 0), 0u) << state;
    }
    if (server->Inbox().find("begin-") == std::string::npos) {
      // The server let the messages go: each must be in the Inbox, whole.
      ++emptied;
      EXPECT_TRUE(allStored()) << "round " << round;
      unlink((dir_ + "/Inbox").c_str());
      server = std::make_unique<cvtest::DovecotPop3>();
      ASSERT_TRUE(server->Start(mbox)) << server->error();
    }
  }
  // The server may hold the mailbox a moment for a killed session.
  int32_t status = -1;
  for (int attempt = 0; attempt < 20 && status < 0; ++attempt) {
    status = fetch();
    if (status < 0) usleep(250000);
  }
  g_inboxFile.clear();
  EXPECT_GE(status, 0);
  EXPECT_TRUE(allStored());
  EXPECT_EQ(server->Inbox().find("begin-"), std::string::npos);
  unlink((dir_ + "/Inbox").c_str());
  RecordProperty("rounds_that_emptied_the_server", emptied);
}

}  // namespace

namespace {

TEST_F(Pop3Fetch, NewMailCheckReportsWithoutDownloading) {
  g_msg.Reset();
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}};
  EXPECT_GE(Fetch(s, "?check"), 0);
  EXPECT_TRUE(g_msg.Called("Biff 0"));
  EXPECT_TRUE(g_stored.empty());
  for (auto& c : Commands(s)) EXPECT_NE(c.rfind("RETR", 0), 0u);
}

TEST_F(Pop3Fetch, TooLittleFreeSpaceStopsBeforeAnyDownload) {
  g_msg.Reset();
  g_msg.freeBytes = 1000;
  PREF_WriteString("mail.directory", dir_.c_str());
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}};
  EXPECT_EQ(Fetch(s), -321);
  EXPECT_TRUE(g_stored.empty());
  for (auto& c : Commands(s)) EXPECT_NE(c.rfind("RETR", 0), 0u);
  // Sizes whose sum passes what an int holds, or out of its range, still
  // count as too much.
  for (const char* list : {"+OK\r\n1 2000000000\r\n2 2000000000\r\n.\r\n", "+OK\r\n1 99999999999\r\n2 -5\r\n.\r\n"}) {
    ScriptedPop3 big;
    big.box = {{"u1", Message("one")}, {"u2", Message("two")}};
    big.answer["LIST"] = list;
    EXPECT_EQ(Fetch(big), -321) << list;
    EXPECT_TRUE(g_stored.empty()) << list;
  }
  g_msg.freeBytes = INT64_MAX;
}

// A server line that never ends, wherever it comes, is a receive error once
// it passes a megabyte, not memory for as long as the server sends.
TEST_F(Pop3Fetch, ServerLineWithoutEndFailsAsAReceiveError) {
  const std::string endless(2 << 20, '7');
  struct Case {
    const char* command;  // "+OK": the greeting
    std::string reply;
  };
  const Case cases[] = {{"+OK", "+OK " + endless},
                        {"LIST", "+OK\r\n1 " + endless},
                        {"UIDL", "+OK\r\n1 " + endless},
                        {"RETR 1", "+OK 40 octets\r\nSubject: one\r\n\r\n" + endless}};
  for (const Case& c : cases) {
    g_stored.clear();
    ScriptedPop3 s;
    s.box = {{"u1", Message("one")}};
    if (std::string(c.command) == "+OK") s.greeting = c.reply;
    else s.answer[c.command] = c.reply;
    s.hangUpAfter = std::string(c.command).substr(0, std::string(c.command).find(' '));
    EXPECT_EQ(Fetch(s), -252) << c.command;
    for (auto& m : g_stored) EXPECT_TRUE(m.aborted && !m.ended) << c.command;
    for (auto& command : Commands(s)) EXPECT_NE(command.rfind("DELE", 0), 0u) << c.command;
  }
}

TEST_F(Pop3Fetch, StatCountNoMailboxHoldsFailsBeforeList) {
  ScriptedPop3 s;
  s.answer["STAT"] = "+OK 2147483647 0\r\n";
  EXPECT_EQ(Fetch(s), -315);
  EXPECT_EQ(Commands(s), (std::vector<std::string>{"USER ann", "PASS", "STAT"}));
}

// Numbers outside the mailbox and repeated ones change nothing but the
// message they name; an id of a megabyte is no id.
TEST_F(Pop3Fetch, ListAndUidlLinesOutOfRangeRepeatedOrOverlongAreContained) {
  PREF_WriteBool("mail.leave_on_server", true);
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}, {"u2", Message("two")}};
  std::string list = "+OK\r\n0 5\r\n-1 5\r\n3 5\r\n99999999999999999999 5\r\n";
  for (int i = 0; i < 100000; ++i) list += "2 " + std::to_string(Message("two").size()) + "\r\n";
  s.answer["LIST"] = list + "1 " + std::to_string(Message("one").size()) + "\r\n.\r\n";
  s.answer["UIDL"] = "+OK\r\n1 old\r\n1 u1\r\n2 " + std::string(1 << 19, 'u') + "\r\n3 u3\r\n0 u0\r\n.\r\n";
  EXPECT_GE(Fetch(s), 0);
  ASSERT_EQ(g_stored.size(), 2u);
  EXPECT_EQ(g_stored[0].uidl, "u1");
  EXPECT_EQ(g_stored[1].uidl, "");
  EXPECT_EQ(g_stored[1].text, "Subject: two\r\n\r\nxxxxxxxxxx\r\n.dotted\r\n");
  EXPECT_EQ(PopState().find("uuuu"), std::string::npos);
}

}  // namespace

namespace {

// A server that sends a body's "." line unstuffed: the line comes before the
// size the RETR reply announced, so it is kept as text and the message ends
// at the real end line.
TEST_F(Pop3Fetch, UnstuffedDotLineBeforeTheAnnouncedSizeIsKeptAsText) {
  PREF_WriteBool("mail.dot_fix", true);
  ScriptedPop3 s;
  s.box = {{"u1", "Subject: x\r\n\r\nbefore\r\n.\r\nafter the dot line\r\n"}};
  EXPECT_GE(Fetch(s), 0);
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_TRUE(g_stored[0].ended);
  EXPECT_EQ(g_stored[0].text, "Subject: x\r\n\r\nbefore\r\n.\r\nafter the dot line\r\n");
  EXPECT_TRUE(InOrder(Commands(s), {"RETR 1", "DELE 1", "QUIT"}));
}

}  // namespace

namespace {

int g_graphs = 0, g_graphsBegun = 0;
void BeginGraph(ViewContext*, URLRecord*, int32_t) {
  ++g_graphs;
  ++g_graphsBegun;
}
void EndGraph(ViewContext*, URLRecord*, int32_t, int32_t) { --g_graphs; }

TEST_F(Pop3Fetch, SingleMessageFetchTakesOnlyThatMessageUnderATransferGraph) {
  ScriptedPop3 s;
  s.box = {{"u1", Message("one")}, {"u2", Message("two")}, {"u3", Message("three")}};
  ops_.beginTransferGraph = BeginGraph;
  ops_.endTransferGraph = EndGraph;
  g_graphs = 0;
  EXPECT_GE(Fetch(s, "?uidl=u2"), 0);
  auto c = Commands(s);
  EXPECT_TRUE(InOrder(c, {"UIDL", "RETR 2", "QUIT"}));
  for (auto& line : c) EXPECT_TRUE(line != "RETR 1" && line != "RETR 3") << line;
  ASSERT_EQ(g_stored.size(), 1u);
  EXPECT_EQ(g_stored[0].uidl, "u2");
  EXPECT_EQ(g_graphsBegun, 1);
  EXPECT_EQ(g_graphs, 0);  // and ended
}

}  // namespace
