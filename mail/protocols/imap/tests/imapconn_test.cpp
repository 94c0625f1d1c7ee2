// The connection thread against a socket the test holds the other end of:
// parking on a read that would block, read errors, death, writes after
// death, and the log that must not show a password.
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploads.h"
#include "tests/support/testsupport.h"

#include <poll.h>

#include <cstdlib>
#include <string>

#include "mail/protocols/imap/imaphost.h"
#include "net/netsecsock.h"
#include "runtime/rtinit.h"
#include "runtime/rtlog.h"
#include "runtime/viewcontext.h"

namespace {

std::string Drain(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

class ImapConnectionThread : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    SetNonBlocking(fds[0]);
    ASSERT_NE(SSOCK_AttachState(fds[0]), nullptr);
    conn = new ScriptedLoad("pair.host");
    conn->destroyed = &destroyed;
    conn->SetSocket(fds[0]);
    test = new ImapTestEntry("IMAP://pair.host?select>/INBOX", fds[0]);
  }
  void TearDown() override {
    if (!started) {
      delete conn;
    } else if (!destroyed) {
      // The queue first: once told to die, the thread may end and delete the
      // connection before a later call returns.
      conn->SignalEventQueueEmpty();
      conn->TellThreadToDie(true);
      Pump([&] { return destroyed; });
    }
    delete test;
    close(fds[1]);
  }
  template <typename Done>
  bool Pump(Done done) {
    return cvtest::PumpImap([this]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; }, done);
  }
  void Start() {
    ASSERT_TRUE(IMAP_StartConnectionThread(conn));
    started = true;
    conn->AssignActiveEntry(&test->entry, false);
  }
  bool started = false;
  int fds[2] = {-1, -1};
  ScriptedLoad* conn = nullptr;
  ImapTestEntry* test = nullptr;
  bool destroyed = false;
};

TEST_F(ImapConnectionThread, ReadThatWouldBlockWaitsForTheMainThreadOtherErrorsEndTheLoad) {
  std::string first = "<none>";
  int32_t firstStatus = 0, secondStatus = 0;
  bool secondNull = false, secondDone = false;
  conn->body = [&](ScriptedLoad& c) {
    char* line = c.ReadLine();
    first = line ? line : "<null>";
    free(line);
    firstStatus = c.ReadConnectionStatus();
    char* again = c.ReadLine();
    secondNull = again == nullptr;
    free(again);
    secondStatus = c.ReadConnectionStatus();
    secondDone = true;
  };
  Start();
  // Nothing to read: the thread parks until the main thread says so.
  for (int i = 0; i < 50 && !conn->IsIoBlocked(); ++i) PR_ThreadYield();
  ASSERT_TRUE(conn->IsIoBlocked());
  EXPECT_EQ(first, "<none>");
  conn->SignalIoReady();
  for (int i = 0; i < 50 && !conn->IsIoBlocked(); ++i) PR_ThreadYield();
  EXPECT_TRUE(conn->IsIoBlocked());
  EXPECT_EQ(first, "<none>");
  ASSERT_EQ(write(fds[1], "* OK ready\r\n", 12), 12);
  ASSERT_TRUE(Pump([&] { return first != "<none>"; }));
  EXPECT_EQ(first, "* OK ready\r\n");
  EXPECT_GT(firstStatus, 0);
  // The peer goes away: the read ends with -252 and its text.
  shutdown(fds[1], SHUT_WR);
  ASSERT_TRUE(Pump([&] { return secondDone; }));
  EXPECT_TRUE(secondNull);
  EXPECT_EQ(secondStatus, -252);
  ASSERT_NE(test->entry.record->errorText, nullptr);
  EXPECT_NE(std::string(test->entry.record->errorText).find("receiving data"), std::string::npos);
  EXPECT_FALSE(conn->ServerState().IsConnected());
}

TEST_F(ImapConnectionThread, DeathWaitsForLeaveToEndAndWritesAfterItSendNothing) {
  int written = -1;
  conn->body = [&](ScriptedLoad& c) {
    while (!c.DeathRequested()) c.WaitForIoReady();
    written = c.WriteCommand("1 noop\r\n");
  };
  Start();
  for (int i = 0; i < 50 && !conn->IsIoBlocked(); ++i) PR_ThreadYield();
  conn->TellThreadToDie(false);
  // The load ends; the thread then waits for the event queue to be empty.
  ASSERT_TRUE(Pump([&] { return conn->served; }));
  EXPECT_EQ(written, 0);
  EXPECT_EQ(Drain(fds[1]), "xxxx logout\r\n");
  conn->SignalEventQueueEmpty();
  for (int i = 0; i < 200; ++i) PR_ThreadYield();
  EXPECT_FALSE(destroyed);  // still waiting to be let go
  conn->SignalThreadMayDie();
  ASSERT_TRUE(Pump([&] { return destroyed; }));
}

TEST_F(ImapConnectionThread, TheLogHidesPasswordsAndAuthenticationLines) {
  cvtest::TempDir dir("imaplog");
  std::string log = dir.path() + "/imap.log";
  setenv("PRLOG", ("IMAP:4,file:" + log).c_str(), 1);
  bool done = false;
  conn->body = [&](ScriptedLoad& c) {
    c.Login("fred", "s3cret-pw");
    c.Authenticate("fred", "s3cret-pw", kImapAuthPlain);
    done = true;
  };
  Start();
  // A server that answers each line with a refusal; the plain request gets
  // its continuation.
  std::string got;
  ASSERT_TRUE(Pump([&] {
    got += Drain(fds[1]);
    size_t nl;
    while ((nl = got.find("\r\n")) != std::string::npos) {
      std::string line = got.substr(0, nl);
      got.erase(0, nl + 2);
      std::string tag = line.substr(0, line.find(' '));
      std::string reply = line.find("authenticate plain") != std::string::npos ? "+ \r\n" : tag + " NO no\r\n";
      if (line.find(' ') == std::string::npos) reply = "2 NO no\r\n";
      EXPECT_GT(write(fds[1], reply.data(), reply.size()), 0);
    }
    return done;
  }));
  PR_LogBufferWrite();
  std::string text = cvtest::ReadFile(log);
  EXPECT_NE(text.find("login \"fred\" \"********\""), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
  EXPECT_EQ(text.find("ZnJlZA"), std::string::npos) << text;  // base64 of the user
  unsetenv("PRLOG");
}

}  // namespace

namespace {

TEST_F(ImapConnectionThread, MailboxNamesAreConvertedOnTheMainThread) {
  std::string out = "<none>", back = "<none>";
  conn->body = [&](ScriptedLoad& c) {
    char* server = c.ConvertMailboxName("Entw\xfcrfe", true);
    out = server ? server : "<null>";
    char* client = c.ConvertMailboxName(server, false);
    back = client ? client : "<null>";
    free(server);
    free(client);
  };
  Start();
  ASSERT_TRUE(Pump([&] { return conn->served; }));
  EXPECT_EQ(out, "Entw&APw-rfe");
  EXPECT_EQ(back, "Entw\xfcrfe");
}

TEST_F(ImapConnectionThread, ChunkSizeFollowsTheTimeAChunkTook) {
  struct Case {
    int32_t elapsed;
    int32_t size;
    int32_t expectSize;
  } cases[] = {{0, 6144, 8192}, {2, 6144, 8192}, {3, 6144, 6144},  {5, 20000, 10240},
               {5, 6144, 4096}, {5, 4096, 4096}, {1, 80000, 81920}};
  for (const Case& k : cases) {
    conn->SetFetchPreferences(true, 2, 4, 2048, k.size, 0, true, 81920);
    conn->TestRetune(k.elapsed);
    EXPECT_EQ(conn->ChunkSize(), k.expectSize) << k.elapsed << " " << k.size;
    if (k.elapsed != 3) {
      int32_t before = k.elapsed <= 2 ? k.size + 2048 : conn->ChunkSize();
      EXPECT_EQ(conn->ChunkThreshold(), before + before / 2) << k.elapsed << " " << k.size;
    }
  }
}

}  // namespace

namespace {

std::string gPrompt;
std::vector<std::string> gProgress;

TEST_F(ImapConnectionThread, PasswordPromptAndProgressReachTheWindow) {
  IMAP_HostInfoDestroyAll();
  IMAP_HostInfoAdd("pair.host");
  ViewContextOps ops{};
  ops.askPassword = [](ViewContext*, const char* prompt) -> char* {
    gPrompt = prompt;
    return strdup("typed-pw");
  };
  ops.showProgressText = [](ViewContext*, const char* text) { gProgress.push_back(text ? text : ""); };
  ViewContext context{};
  context.ops = &ops;
  test->entry.context = &context;
  conn->body = [&](ScriptedLoad& c) {
    c.PostEvent(IMAP_PasswordPromptEvent, const_cast<char*>("fred"), true, true);
    c.ProgressById(15298);
    c.ProgressById(15298);  // the same text twice is posted once
    c.ProgressByIdWithName(15299, "Old");
  };
  Start();
  ASSERT_TRUE(Pump([&] { return conn->served; }));
  EXPECT_EQ(gPrompt, "Password for IMAP user fred on pair.host:");
  char* pw = IMAP_HostInfoPassword("pair.host");
  ASSERT_NE(pw, nullptr);
  EXPECT_STREQ(pw, "typed-pw");
  free(pw);
  EXPECT_EQ(gProgress, (std::vector<std::string>{"Opening folder...", "Deleting folder Old..."}));
  IMAP_HostInfoDestroyAll();
}

}  // namespace

namespace {

class SecureScriptedLoad : public TSkeinwalkImapSSLConnection {
 public:
  explicit SecureScriptedLoad(const char* host) : TSkeinwalkImapSSLConnection(host) {
    ServerState().SetFlagState(FlagState());
  }
  ~SecureScriptedLoad() override { *destroyed = true; }
  std::function<void(SecureScriptedLoad&)> body;
  bool served = false;
  bool* destroyed = nullptr;
  void ServeCurrentLoad() override {
    body(*this);
    served = true;
  }
};

TEST(ImapSecureConnection, SocketCallsRunOnTheMainThread) {
  PR_Init("main", 24, 0, 0);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SetNonBlocking(fds[0]);
  ASSERT_NE(SSOCK_AttachState(fds[0]), nullptr);
  bool destroyed = false;
  auto* conn = new SecureScriptedLoad("secure.host");
  conn->destroyed = &destroyed;
  conn->SetSocket(fds[0]);
  EXPECT_TRUE(conn->IsSecure());
  ImapTestEntry test("IMAP://secure.host?select>/INBOX", fds[0]);
  std::string greeting;
  bool ok = false;
  int32_t lostStatus = 0;
  conn->body = [&](SecureScriptedLoad& c) {
    char* line = c.ReadLine();
    greeting = line ? line : "";
    free(line);
    c.Noop();
    ok = c.ServerState().CanContinue();
    free(c.ReadLine());
    lostStatus = c.ReadConnectionStatus();
  };
  ASSERT_TRUE(IMAP_StartConnectionThread(conn));
  conn->AssignActiveEntry(&test.entry, false);
  auto current = [&]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; };
  ASSERT_EQ(write(fds[1], "* OK secure\r\n", 13), 13);
  std::string got;
  ASSERT_TRUE(cvtest::PumpImap(current, [&] {
    got += Drain(fds[1]);
    if (got == "1 noop\r\n") {
      EXPECT_EQ(write(fds[1], "1 OK done\r\n", 11), 11);
      got.clear();
      shutdown(fds[1], SHUT_WR);
    }
    return conn->served;
  }));
  EXPECT_EQ(greeting, "* OK secure\r\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(lostStatus, -252);
  conn->SignalEventQueueEmpty();
  conn->TellThreadToDie(true);
  ASSERT_TRUE(cvtest::PumpImap(current, [&] { return destroyed; }));
  close(fds[1]);
}

}  // namespace
