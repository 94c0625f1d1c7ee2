// A load over a slow connection: between arrivals the loop sleeps on the
// descriptors the engine asked it to watch, so the engine is polled about
// once per arrival, never in a busy loop; and each arrival reaches the
// stream when it comes, not once more has gathered.
#include <gtest/gtest.h>
#include "tests/support/ftp_fixture.h"
#include "tests/support/netwait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "httptest.h"
#include "net/protocols/ftp.h"

using namespace nettest;

namespace {

// Answers one request with a body sent in pieces; each piece goes only once
// the load has taken the one before, after a pause, so that every piece is
// an arrival of its own. Over HTTP, or as an FTP server whose data
// connection (PASV) carries the pieces of its one file.
class SlowServer {
 public:
  SlowServer(int pieces, size_t pieceSize, bool ftp = false) : pieces_(pieces), pieceSize_(pieceSize), ftp_(ftp) {}
  ~SlowServer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken_ = 1 << 30;
    }
    changed_.notify_all();
    // The client keeps its FTP connection: the server stops reading it.
    if (control_ >= 0) shutdown(control_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    if (dataListener_ >= 0) close(dataListener_);
  }
  bool Start() {
    listener_ = Listen(&port_);
    if (listener_ < 0 || (ftp_ && (dataListener_ = Listen(&dataPort_)) < 0)) return false;
    thread_ = std::thread([this] { ftp_ ? ServeFtp() : Serve(); });
    return true;
  }
  std::string url() const {
    return (ftp_ ? "ftp://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + "/slow";
  }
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
  static int Listen(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
  }
  static void Say(int c, const std::string& line) { (void)!write(c, line.data(), line.size()); }

  void SendPieces(int c) {
    const std::string b = body();
    for (int i = 0; i < pieces_; ++i) {
      {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return taken_ >= pieceSize_ * i; });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)!write(c, b.data() + pieceSize_ * i, pieceSize_);
    }
  }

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
    Say(c, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(body().size()) + "\r\n\r\n");
    SendPieces(c);
    close(c);
  }

  // Answers by verb, the file's size included; the client's choice of
  // commands before RETR is its own.
  void ServeFtp() {
    int c = control_ = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    Say(c, "220 slow\r\n");
    std::string pending;
    char buffer[4096];
    for (;;) {
      size_t end = pending.find("\r\n");
      if (end == std::string::npos) {
        ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        continue;
      }
      std::string verb = pending.substr(0, std::min(end, pending.find(' ')));
      pending.erase(0, end + 2);
      if (verb == "USER") Say(c, "331 password\r\n");
      else if (verb == "PASS") Say(c, "230 in\r\n");
      else if (verb == "REST") Say(c, "350 restart\r\n");
      else if (verb == "SYST") Say(c, "215 UNIX Type: L8\r\n");
      else if (verb == "PWD") Say(c, "257 \"/\"\r\n");
      else if (verb == "SIZE") Say(c, "213 " + std::to_string(body().size()) + "\r\n");
      else if (verb == "MDTM") Say(c, "213 20270101000000\r\n");
      else if (verb == "PASV")
        Say(c, "227 Entering Passive Mode (127,0,0,1," + std::to_string(dataPort_ >> 8) + "," +
                   std::to_string(dataPort_ & 255) + ")\r\n");
      else if (verb == "RETR") {
        int data = accept(dataListener_, nullptr, nullptr);
        if (data < 0) break;
        Say(c, "150 sending\r\n");
        SendPieces(data);
        close(data);
        Say(c, "226 done\r\n");
      } else if (verb == "QUIT") {
        Say(c, "221 bye\r\n");
        break;
      } else Say(c, "200 OK\r\n");
    }
    close(c);
  }

  int pieces_;
  size_t pieceSize_;
  bool ftp_;
  int listener_ = -1;
  int dataListener_ = -1;
  int port_ = 0;
  int dataPort_ = 0;
  std::atomic<int> control_{-1};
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

// With the FTP module too.
class WaitingLoads : public SlowTransfer {
 protected:
  void SetUp() override {
    SlowTransfer::SetUp();
    NET_CleanupFTP();
    NET_RegisterFTPModule();
  }
  void TearDown() override {
    NET_CleanupFTP();
    SlowTransfer::TearDown();
  }
};

class SlowTransferOf : public WaitingLoads, public ::testing::WithParamInterface<bool> {};

// Pieces of FTP file data are as large as a server that outruns the reader
// delivers in one turn: a reader that gathered them before waking would
// never see the next one come (the server waits for it to be taken).
TEST_P(SlowTransferOf, TheEngineIsPolledAboutOncePerArrival) {
  constexpr int kPieces = 30;
  SlowServer server(kPieces, GetParam() ? 64 * 1024 : 1000, GetParam());
  ASSERT_TRUE(server.Start());
  g_server = &server;
  CaptureAfterPut() = [](Captured& c) { g_server->Took(c.bytes.size()); };
  URLRecord* r = Make(server.url());
  cvtest::NetWait::Counters() = {};
  NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
  // A load stalled for good ends the wait (the server then lets go).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
  g_server = nullptr;
  ASSERT_FALSE(Exits().empty()) << "the load stalled";
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_TRUE(Captures()[0].bytes == server.body()) << Captures()[0].bytes.size();
  EXPECT_GE(Exits().back().status, 0);
  const cvtest::NetWait::Count& c = cvtest::NetWait::Counters();
  // The connect, the request and the reply's head (over FTP the login and
  // the data connection) take a few turns; each piece one (or a second for
  // its end). A busy loop turns thousands of times across the pauses.
  EXPECT_LE(c.turns, 2 * kPieces + 30) << c.turns << " turns, " << c.steps << " stepped, " << c.wakeUps << " woken";
  // Every wait ended on a descriptor the engine watched.
  EXPECT_EQ(c.timeouts, 0);
}

// A server that outruns the reader: the loop wakes for large parts of the
// file, and the last part, shorter than those, still comes with the end.
TEST_F(WaitingLoads, AFastFtpFileArrivesWholeInFewTurns) {
  cvtest::Vsftpd server;
  std::string big(8 * 1024 * 1024 + 12345, '\0');
  uint32_t x = 99;
  for (char& ch : big) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 23);
  }
  ASSERT_TRUE(cvtest::WriteFile(server.pub() + "/big.bin", big));
  ASSERT_TRUE(server.Start()) << server.error();
  URLRecord* r = Make(server.url("/big.bin"));
  cvtest::NetWait::Counters() = {};
  NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
  ASSERT_FALSE(Exits().empty()) << "the load stalled";
  EXPECT_GE(Exits().back().status, 0);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes.size(), big.size());
  EXPECT_TRUE(Captures()[0].bytes == big);
  const cvtest::NetWait::Count& c = cvtest::NetWait::Counters();
  EXPECT_LE(c.turns, static_cast<int64_t>(big.size() / (64 * 1024)))
      << c.turns << " turns, " << c.steps << " stepped, " << c.wakeUps << " woken";
  EXPECT_EQ(c.timeouts, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SlowTransferOf, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Ftp" : "Http"; });

}  // namespace
