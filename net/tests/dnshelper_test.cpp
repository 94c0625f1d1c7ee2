// The program side of the host-lookup protocol against the real helper
// (this binary re-executed, see main_test.cpp). The helper's name server is
// a small UDP responder here: names beginning "no-such" get "no such name",
// others no answer at all, so their lookups stay pending until killed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/dnshelper/dnshelper.h"

// Runs lookups through DNS_Lookup, DNS_PollReplies and DNS_Kill and checks what reaches the
// callback. Each test gets its own NameServer, whose thread counts queries and answers or drops
// them, while the lookup's reply comes back on the shared descriptor gNetTestDnsFd. Record copies
// a reply into the Outcome passed as closure, and PollUntil pumps the descriptor until the
// outcomes are filled. The descriptor and the pending requests outlive a test, so each one has to
// finish or kill what it started.
extern int gNetTestDnsFd;
extern char gNetTestNameServer[32];

namespace {

class NameServer {
 public:
  bool Start() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    inet_pton(AF_INET, gNetTestNameServer, &a.sin_addr);
    // The thread starts only once the bind has succeeded; after a failure there is nothing to join
    // and the destructor just closes the socket.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  ~NameServer() {
    // The order matters: Serve sees the flag within one 50 ms poll, and the socket may close only
    // after the join, as the thread still uses it until then.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int queries() const { return queries_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      unsigned char q[512];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &len);
      // 12 header bytes plus the label's length byte, so q[12] below was really received.
      if (n < 13) continue;
      ++queries_;
      // The first label of the question, after the 12-byte header.
      std::string label(reinterpret_cast<char*>(q + 13), std::min<size_t>(q[12], static_cast<size_t>(n - 13)));
      if (label.rfind("no-such", 0) != 0) continue;
      q[2] = 0x81;  // response, recursion desired
      q[3] = 0x83;  // recursion available, name error
      // The query goes back with only its flag bytes changed, so its id and question still match
      // what the resolver asked.
      sendto(fd_, q, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
};

struct Outcome {
  int calls = 0;
  uint32_t id = 0;
  // 99 is a status no test here expects, so an outcome without a call can't pass for an answered
  // one.
  int status = 99;
  std::string text;
  unsigned char address[4] = {0, 0, 0, 0};
};

int Record(uint32_t id, void* closure, int status, const void* data) {
  auto* o = static_cast<Outcome*>(closure);
  ++o->calls;
  o->id = id;
  o->status = status;
  // With status 1 data is four raw address bytes, not text, and must not be read as a string.
  if (status == 1) memcpy(o->address, data, 4);
  else if (data) o->text = static_cast<const char*>(data);
  return status;
}

std::string Dotted(const Outcome& o) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, o.address, text, sizeof text);
  return text;
}

// Only looks: the reply stays unread, so a test can hold an answer back until its next DNS call.
bool ReplyWaiting(int ms) {
  pollfd p{gNetTestDnsFd, POLLIN, 0};
  return poll(&p, 1, ms) == 1;
}

// Serves replies until every outcome has its call.
bool PollUntil(std::vector<Outcome*> outcomes, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    bool all = true;
    for (Outcome* o : outcomes) all = all && o->calls > 0;
    if (all) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    if (ReplyWaiting(20)) {
      EXPECT_GE(DNS_PollReplies(gNetTestDnsFd), 0);
    }
  }
}

class DnsHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(gNetTestDnsFd, 0) << "the helper did not start";
    ASSERT_TRUE(server_.Start()) << "cannot bind a name server on " << gNetTestNameServer << ":53";
  }
  // A lookup left pending would keep a pointer to an Outcome on the finished test's stack.
  void TearDown() override { EXPECT_EQ(DNS_PendingRequests(), 0); }
  NameServer server_;
};

TEST_F(DnsHelper, ConsecutiveLookupsGetConsecutiveIdsAndTheirOwnAnswers) {
  Outcome a, b;
  uint32_t idA = 0, idB = 0;
  ASSERT_EQ(DNS_Lookup("localhost", Record, &a, &idA), 0);
  ASSERT_EQ(DNS_Lookup("127.0.0.2", Record, &b, &idB), 0);
  EXPECT_EQ(idB, idA + 1);
  // The first answer may already have come in while the second was asked.
  EXPECT_EQ(DNS_PendingRequests() + a.calls, 2);
  ASSERT_TRUE(PollUntil({&a, &b}));
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.id, idA);
  EXPECT_EQ(Dotted(a), "127.0.0.1");
  EXPECT_EQ(b.id, idB);
  EXPECT_EQ(Dotted(b), "127.0.0.2");
}

TEST_F(DnsHelper, AnAnswerArrivingDuringTheNextRequestIsDeliveredFirst) {
  Outcome a, b;
  uint32_t idA = 0, idB = 0;
  ASSERT_EQ(DNS_Lookup("localhost", Record, &a, &idA), 0);
  ASSERT_TRUE(ReplyWaiting(5000));
  ASSERT_EQ(DNS_Lookup("127.0.0.3", Record, &b, &idB), 0);
  // No PollUntil has run yet, so the second DNS_Lookup itself delivered this answer.
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(Dotted(a), "127.0.0.1");
  ASSERT_TRUE(PollUntil({&b}));
  EXPECT_EQ(Dotted(b), "127.0.0.3");
}

TEST_F(DnsHelper, UnknownHostAndTheOverriddenNameServer) {
  Outcome o;
  uint32_t id = 0;
  ASSERT_EQ(DNS_Lookup("no-such-host.test", Record, &o, &id), 0);
  ASSERT_TRUE(PollUntil({&o}));
  EXPECT_EQ(o.status, -502);
  EXPECT_EQ(o.text, "host no-such-host.test not found");
  // Only the helper's own name server was asked.
  EXPECT_GE(server_.queries(), 1);
}

TEST_F(DnsHelper, KillingAPendingLookupCallsBackOnceWithKilled) {
  Outcome o;
  uint32_t id = 0;
  ASSERT_EQ(DNS_Lookup("unanswered.test", Record, &o, &id), 0);
  EXPECT_EQ(DNS_Kill(id), -103);
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.status, -103);
  EXPECT_EQ(o.text, "killed");
  // The first kill ended the request, so its id is now unknown.
  EXPECT_EQ(DNS_Kill(id), -1);
  EXPECT_FALSE(ReplyWaiting(100));
}

TEST_F(DnsHelper, AKillRacingTheAnswerGivesTheAnswerAndTheHelpersRefusal) {
  Outcome o;
  uint32_t id = 0;
  ASSERT_EQ(DNS_Lookup("localhost", Record, &o, &id), 0);
  ASSERT_TRUE(ReplyWaiting(5000));  // the answer is on its way, unread
  // The answer wins: the callback gets status 1 rather than "killed", and the refusal shows only
  // in the return value.
  EXPECT_EQ(DNS_Kill(id), -504);
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Dotted(o), "127.0.0.1");
}

TEST_F(DnsHelper, NamesRefusedWithoutTraffic) {
  const std::string names[] = {std::string(65, 'a'), "a\nb", "a\rb", "", "JavaScript-Of-Unknown-Origin"};
  for (const std::string& name : names) {
    Outcome o;
    uint32_t id = 7;
    EXPECT_EQ(DNS_Lookup(name.c_str(), Record, &o, &id), -1) << name;
    EXPECT_EQ(o.calls, 0);
  }
  uint32_t id = 0;
  Outcome o;
  EXPECT_EQ(DNS_Lookup("localhost", nullptr, &o, &id), -1);
  EXPECT_EQ(DNS_Lookup("localhost", Record, &o, nullptr), -1);
  EXPECT_EQ(DNS_PendingRequests(), 0);
  EXPECT_FALSE(ReplyWaiting(100));
  // 64 characters are still sent.
  std::string longest = "no-such-" + std::string(56, 'x');
  // 8 + 56 = 64 characters, one fewer than the first refused name.
  ASSERT_EQ(DNS_Lookup(longest.c_str(), Record, &o, &id), 0);
  ASSERT_TRUE(PollUntil({&o}));
  EXPECT_EQ(o.status, -502);
}

}  // namespace
