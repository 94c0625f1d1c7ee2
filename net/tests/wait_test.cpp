// A load over a slow connection: between arrivals the loop sleeps on the
// descriptors the engine asked it to watch, so the engine is polled about
// once per arrival, never in a busy loop.
#include <gtest/gtest.h>
#include "tests/support/netwait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "httptest.h"

using namespace nettest;

namespace {

// Answers one request with a body sent in pieces; each piece goes only once
// the load has taken the one before, after a pause, so that every piece is
// an arrival of its own.
class SlowServer {
 public:
  SlowServer(int pieces, size_t pieceSize) : pieces_(pieces), pieceSize_(pieceSize) {}
  ~SlowServer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken_ = 1 << 30;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  bool Start() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return false;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/slow"; }
  // The load's stream took bytes: the next piece may go once it has them all.
  void Took(size_t total) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken_ = total;
    }
    changed_.notify_all();
  }
  std::string body() const {
    std::string b;
    for (int i = 0; i < pieces_; ++i) b += std::string(pieceSize_, static_cast<char>('a' + i % 26));
    return b;
  }

 private:
  void Serve() {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string b = body();
    std::string head =
        "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(b.size()) +
        "\r\n\r\n";
    (void)!write(c, head.data(), head.size());
    for (int i = 0; i < pieces_; ++i) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return taken_ >= pieceSize_ * i; });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)!write(c, b.data() + pieceSize_ * i, pieceSize_);
    }
    close(c);
  }

  int pieces_;
  size_t pieceSize_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t taken_ = 0;
};

SlowServer* g_server = nullptr;

class SlowTransfer : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    cvtest::NetWait::Install();
    cvtest::NetWait::InstallNoDocumentEvents();
  }
  void TearDown() override {
    cvtest::NetWait::Uninstall();
    HTTPTest::TearDown();
  }
};

TEST_F(SlowTransfer, TheEngineIsPolledAboutOncePerArrival) {
  constexpr int kPieces = 30;
  SlowServer server(kPieces, 1000);
  ASSERT_TRUE(server.Start());
  g_server = &server;
  CaptureAfterPut() = [](Captured& c) { g_server->Took(c.bytes.size()); };
  URLRecord* r = Make(server.url());
  cvtest::NetWait::Counters() = {};
  NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
  cvtest::NetWait::Until([] { return !Exits().empty(); }, 5000);
  g_server = nullptr;
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_TRUE(Captures()[0].bytes == server.body());
  EXPECT_GE(Exits().back().status, 0);
  const cvtest::NetWait::Count& c = cvtest::NetWait::Counters();
  // The connect, the request and the reply's head take a few turns; each
  // piece one (or a second for its end). A busy loop turns thousands of
  // times across the pauses.
  EXPECT_LE(c.turns, 2 * kPieces + 10) << c.turns << " turns, " << c.steps << " stepped, " << c.wakeUps << " woken";
  // Every wait ended on a descriptor the engine watched.
  EXPECT_EQ(c.timeouts, 0);
}

}  // namespace
