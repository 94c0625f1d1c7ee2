// Scripted IMAP servers on loopback: the download's FETCH commands and
// batching, the read-status header, server extensions, foreign tags.
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploads.h"
#include "mail/protocols/tests/lineserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <regex>
#include <string>

#include "mail/protocols/imap/imaphost.h"
#include "net/netsecsock.h"
#include "runtime/rtinit.h"

namespace {

// Runs single methods of a connection against a scripted server on loopback and checks the
// commands sent, the bytes the stream collected and the state the parser ended in. A test sets the
// greeting and the rule first; Run then connects, hands the test's body to the connection thread
// and pumps main-thread events until the load is served and the queue is empty. The body therefore
// runs on another thread while the test waits, and results are compared after Run returns. The
// answering rules use TagOf to repeat the client's tag, without which a completion is not
// accepted.
std::string TagOf(const std::string& line) { return line.substr(0, line.find(' ')); }

class ImapScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd("127.0.0.1");
    Sink() = Collected{};
  }
  void TearDown() override {
    // The connection is not deleted here: it goes away after its thread is told to die, and its
    // destructor sets destroyed. Waiting for that keeps the entry and the socket in place until
    // nothing uses them.
    if (conn && !destroyed) {
      conn->SignalEventQueueEmpty();
      conn->TellThreadToDie(true);
      Pump([&] { return destroyed; });
    }
    delete test;
    if (fd >= 0) close(fd);
    server.Stop();
    IMAP_HostInfoDestroyAll();
  }
  template <typename Done>
  bool Pump(Done done) {
    // Once destroyed is set the pump gets null in place of a pointer to a freed connection.
    return cvtest::PumpImap([this]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; }, done);
  }
  // Connects a scripted connection to the server and runs body as its load.
  void Run(std::function<void(ScriptedLoad&)> body) {
    int port = server.Start();
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Switched only after the blocking connect has returned, so the connection is already
    // established when the load begins.
    SetNonBlocking(fd);
    ASSERT_NE(SSOCK_AttachState(fd), nullptr);
    conn = new ScriptedLoad("127.0.0.1");
    conn->destroyed = &destroyed;
    conn->SetSocket(fd);
    conn->SetFetchPreferences(true, 2, 4, 2048, 6144, 8192, true, 81920);
    test = new ImapTestEntry("IMAP://127.0.0.1?fetch>UID>.INBOX>3", fd);
    conn->body = [body](ScriptedLoad& c) {
      // The greeting arrives unasked. Left unread, it would be the first line the body's first
      // command finds in place of its own answer.
      free(c.ReadLine());
      body(c);
    };
    // The socket, the preferences and the body are all set before this call, because the new
    // thread uses them.
    ASSERT_TRUE(IMAP_StartConnectionThread(conn));
    conn->AssignActiveEntry(&test->entry, false);
    ASSERT_TRUE(Pump([&] { return conn->served; }));
    // served only says that the body returned. Events it posted may still wait for the main
    // thread, and the sink is complete only when they have run.
    Pump([&] { return conn->EventQueue()->EventCount() == 0; });
  }
  LineServer server;
  ScriptedLoad* conn = nullptr;
  ImapTestEntry* test = nullptr;
  bool destroyed = false;
  int fd = -1;
};

TEST_F(ImapScenario, HeaderFetchesGoOutTwoHundredUidsAtATime) {
  server.greeting = "* OK scripted\r\n";
  int fetches = 0;
  server.rule = [&](int, const std::string& line) -> std::string {
    std::string tag = TagOf(line);
    if (line.find("UID fetch") != std::string::npos) ++fetches;
    return tag + " OK done\r\n";
  };
  std::vector<uint32_t> uids;
  // The gap at 300 leaves 450 UIDs, so the batches are 200, 200 and 50. The second holds 201 to
  // 299 (99 UIDs) and 301 to 401 (101 UIDs), which shows that UIDs are counted and not the width
  // of the range.
  for (uint32_t u = 1; u <= 451; ++u)
    if (u != 300) uids.push_back(u);
  Run([&](ScriptedLoad& c) { c.FetchKeyList(uids.data(), static_cast<int32_t>(uids.size()), kFetchFlags); });
  EXPECT_EQ(fetches, 3);
  std::vector<std::string> sets;
  for (const auto& w : conn->written)
    if (w.find("UID fetch") != std::string::npos) sets.push_back(w.substr(w.find("fetch ") + 6));
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0], "1:200 (FLAGS)\r\n");
  EXPECT_EQ(sets[1], "201:299,301:401 (FLAGS)\r\n");
  EXPECT_EQ(sets[2], "402:451 (FLAGS)\r\n");
}

TEST_F(ImapScenario, SenderVouchedForGetsTheStatusLineBeforeItsFromLine) {
  server.greeting = "* OK scripted\r\n";
  const std::string message =
      "Received: x\r\nFrom: Fred <fred@example.com>\r\nSubject: s\r\nFrom: not this one "
      "fred@example.com\r\n\r\nbody\r\n";
  server.rule = [&](int, const std::string& line) -> std::string {
    std::string tag = TagOf(line);
    if (line.find("capability") != std::string::npos)
      return "* CAPABILITY IMAP4rev1 XSENDER X-CORVANIS XSERVERINFO LITERAL+\r\n" + tag + " OK done\r\n";
    if (line.find("XSERVERINFO") != std::string::npos)
      return "* XSERVERINFO MANAGEACCOUNTURL \"http://acct/\" MANAGELISTSURL NIL MANAGEFILTERSURL \"http://f/\"\r\n" +
             tag + " OK [CORVANIS] done\r\n";
    // XSENDER stands before the body, so the sender is known when the From line passes. FLAGS
    // stands after it, so the flags check below also proves that parsing went on behind the
    // literal.
    if (line.find("fetch") != std::string::npos)
      return "* 1 FETCH (XSENDER fred@example.com UID 3 RFC822.SIZE " + std::to_string(message.size()) + " BODY[] {" +
             std::to_string(message.size()) + "}\r\n" + message + " FLAGS (\\Seen))\r\n" + tag + " OK done\r\n";
    return tag + " OK done\r\n";
  };
  uint32_t caps = 0;
  Run([&](ScriptedLoad& c) {
    // Capability comes first because the fetch asks for XSENDER only from a server that offers it.
    c.Capability();
    caps = c.ServerState().Capabilities();
    c.XServerInfo();
    c.FetchInChunksIfWanted("3", kFetchWholeMessage, true, nullptr, static_cast<uint32_t>(message.size()), true);
  });
  EXPECT_EQ(caps & (kImapXSender | kImapXCorvanis | kImapXServerInfo | kImapLiteralPlus),
            kImapXSender | kImapXCorvanis | kImapXServerInfo | kImapLiteralPlus);
  EXPECT_EQ(conn->ServerState().ManageAccountUrl(), "http://acct/");
  EXPECT_EQ(conn->ServerState().ManageFiltersUrl(), "http://f/");
  bool xsender = false;
  for (const auto& w : conn->written)
    if (w.find("(XSENDER UID RFC822.SIZE BODY[])") != std::string::npos) xsender = true;
  EXPECT_TRUE(xsender);
  // The status line appears once, before the first From line. The second From line holds the same
  // address and gets none.
  EXPECT_EQ(Sink().bytes,
            "Received: x\nX-Vellumo-Status: 0201\nFrom: Fred <fred@example.com>\nSubject: s\n"
            "From: not this one fred@example.com\n\nbody\n");
  EXPECT_EQ(Sink().completed, 1);
  EXPECT_EQ(conn->FlagState()->FlagsAt(0), kImapSeen);
}

TEST_F(ImapScenario, LongLinesAndSlowStreamsKeepEveryByte) {
  server.greeting = "* OK scripted\r\n";
  std::string longLine(5000, 'q');
  std::string message = "Subject: long\r\n\r\n" + longLine + "\r\n";
  for (int i = 0; i < 200; ++i) message += "short line " + std::to_string(i) + "\r\n";
  server.rule = [&](int, const std::string& line) -> std::string {
    std::string tag = TagOf(line);
    if (line.find("fetch") != std::string::npos)
      return "* 1 FETCH (UID 3 RFC822.SIZE " + std::to_string(message.size()) + " BODY[] {" +
             std::to_string(message.size()) + "}\r\n" + message + ")\r\n" + tag + " OK done\r\n";
    return tag + " OK done\r\n";
  };
  // The stream then reports room for 700 bytes at a time, so the 5000-byte line has to reach it in
  // several pieces.
  Sink().readyLimit = 700;  // a stream that takes a little at a time
  Run([&](ScriptedLoad& c) { c.FetchByKind("3", kFetchWholeMessage, true, 0, 0, nullptr); });
  std::string expect = message;
  // Lines reach the stream ending in LF alone, so the expected text drops its CRs.
  expect.erase(std::remove(expect.begin(), expect.end(), '\r'), expect.end());
  EXPECT_EQ(Sink().bytes, expect);
  EXPECT_EQ(Sink().completed, 1);
}

TEST_F(ImapScenario, ACompletionWithAForeignTagEndsTheConnection) {
  server.greeting = "* OK scripted\r\n";
  // The client's first tag is 1, so 77 cannot belong to its command.
  server.rule = [&](int, const std::string&) -> std::string { return "77 OK not yours\r\n"; };
  // Both start with values the checks reject, so the test cannot pass unless the body ran.
  bool connected = true;
  int32_t state = -1;
  Run([&](ScriptedLoad& c) {
    c.Noop();
    connected = c.ServerState().IsConnected();
    state = c.ServerState().ImapState();
  });
  EXPECT_FALSE(connected);
  EXPECT_EQ(state, 0);
}

TEST(ImapMessageSets, FormatAndCount) {
  const uint32_t a[] = {1, 2, 3, 7, 9, 10};
  char* set = TSkeinwalkImapConnection::FormatMessageSet(a, 6);
  // Neighbours join into ranges, even a pair such as 9 and 10, while a lone 7 stays single. The
  // caller frees the result, also the empty string made for no keys.
  EXPECT_STREQ(set, "1:3,7,9:10");
  free(set);
  const uint32_t b[] = {5, 6, 7};
  set = TSkeinwalkImapConnection::FormatMessageSet(b, 3);
  EXPECT_STREQ(set, "5:7");
  free(set);
  set = TSkeinwalkImapConnection::FormatMessageSet(b, 0);
  EXPECT_STREQ(set, "");
  free(set);
  // A range counts its members: 1:3 gives three and 7 gives one.
  EXPECT_EQ(TSkeinwalkImapConnection::CountMessageSet("1:3,7"), 4);
  EXPECT_EQ(TSkeinwalkImapConnection::CountMessageSet("5"), 1);
  EXPECT_EQ(TSkeinwalkImapConnection::CountMessageSet(""), 0);
}

}  // namespace

namespace {

TEST_F(ImapScenario, LargeLiteralsTunnelThroughTheMainThread) {
  server.greeting = "* OK scripted\r\n";
  std::string message = "From: Fred <fred@example.com>\r\nSubject: tunnel\r\n\r\n";
  for (int i = 0; i < 120; ++i) message += "tunnelled line number " + std::to_string(i) + "\r\n";
  server.rule = [&](int, const std::string& line) -> std::string {
    std::string tag = TagOf(line);
    if (line.find("fetch") != std::string::npos)
      return "* 1 FETCH (XSENDER fred@example.com UID 3 RFC822.SIZE " + std::to_string(message.size()) + " BODY[] {" +
             std::to_string(message.size()) + "}\r\n" + message + " FLAGS (\\Answered))\r\n" + tag + " OK done\r\n";
    return tag + " OK done\r\n";
  };
  // The message is 3180 bytes, well over the 500 given here.
  IMAP_SetTunnelling(true, 500);
  Run([&](ScriptedLoad& c) { c.FetchByKind("3", kFetchWholeMessage, true, 0, 0, nullptr); });
  // The setting is not tied to this connection, so it is switched off before later tests run.
  IMAP_SetTunnelling(false, 2000);
  std::string expect = message;
  expect.erase(std::remove(expect.begin(), expect.end(), '\r'), expect.end());
  size_t from = expect.find("From: ");
  size_t end = expect.find('\n', from) + 1;
  // A tunnelled body gets the status line after its From line, where the fetch that is not
  // tunnelled puts it before. The sender is taken from the answer although this body never asked
  // for the capabilities.
  expect.insert(end, "X-Vellumo-Status: 0201\n");
  EXPECT_EQ(Sink().bytes, expect);
  EXPECT_EQ(Sink().completed, 1);
  EXPECT_TRUE(conn->ServerState().CanContinue());
  EXPECT_EQ(conn->FlagState()->FlagsAt(0), kImapAnswered);
}

}  // namespace

namespace {

TEST_F(ImapScenario, ANewConnectionConnectsThroughTheMainThreadSteps) {
  server.greeting = "* OK scripted\r\n";
  server.rule = [&](int, const std::string& line) -> std::string { return TagOf(line) + " OK done\r\n"; };
  int port = server.Start();
  // Run is not used here because it opens the socket itself; this connection starts with none.
  conn = new ScriptedLoad("127.0.0.1");
  conn->destroyed = &destroyed;
  std::string address = "IMAP://127.0.0.1:" + std::to_string(port) + "?select>/INBOX";
  test = new ImapTestEntry(address.c_str(), -1);
  std::string greeting;
  bool greetingNeeded = false;
  bool ok = false;
  conn->body = [&](ScriptedLoad& c) {
    // What URL processing does with a connect still in progress.
    while (c.ReadConnectionStatus() == 100 && !c.DeathRequested())
      c.PostEvent(IMAP_ContinueConnectEvent, nullptr, true, true);
    greetingNeeded = c.NeedGreeting();
    char* line = c.ReadLine();
    greeting = line ? line : "";
    free(line);
    c.Noop();
    ok = c.ServerState().CanContinue();
  };
  ASSERT_TRUE(IMAP_StartConnectionThread(conn));
  // Run passes false with a connected socket; here it is true, and the entry's socket is still -1.
  conn->AssignActiveEntry(&test->entry, true);
  EXPECT_GE(test->entry.status, 0) << (test->entry.record->errorText ? test->entry.record->errorText : "");
  ASSERT_TRUE(Pump([&] { return conn->served; }));
  EXPECT_TRUE(greetingNeeded);
  EXPECT_EQ(greeting, "* OK scripted\r\n");
  EXPECT_TRUE(ok);
  EXPECT_EQ(test->entry.socket, conn->Socket());
  EXPECT_EQ(test->entry.connectSocket, -1);
  // Handed to the fixture so that TearDown closes the socket opened during the load.
  fd = conn->Socket();
  EXPECT_EQ(server.Lines(), (std::vector<std::string>{"1 noop"}));
}

}  // namespace
