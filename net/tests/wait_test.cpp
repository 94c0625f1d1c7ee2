// A load over a slow connection: between arrivals the loop sleeps on the
// descriptors the engine asked it to watch, so the engine is polled about
// once per arrival, never in a busy loop; and each arrival reaches the
// stream when it comes, not once more has gathered.
#include <gtest/gtest.h>
#include "tests/support/ftp_fixture.h"
#include "tests/support/netwait.h"
#include "tests/support/nginx_fixture.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httptest.h"
#include "net/protocols/ftp.h"
#include "net/protocols/http.h"

using namespace nettest;

namespace {

// A listening socket on a free loopback port, or -1.
int ListenOnLoopback(int backlog, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Answers one request with a body sent in pieces; a piece may wait until
// the load has taken the ones before, and then for a pause, so that every
// piece is an arrival of its own. Over HTTP, or as an FTP server whose data
// connection (PASV) carries the pieces of its one file and is closed right
// after the last.
class SlowServer {
 public:
  struct Piece {
    size_t size;
    bool afterTaken;  // wait until the load has every byte before it
    int pauseMs;      // then sleep this long before sending it
  };
  SlowServer(int pieces, size_t pieceSize, bool ftp = false)
      : pieces_(static_cast<size_t>(pieces), Piece{pieceSize, true, 10}), ftp_(ftp) {}
  SlowServer(std::vector<Piece> pieces, bool ftp) : pieces_(std::move(pieces)), ftp_(ftp) {}
  ~SlowServer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken_ = size_t{1} << 40;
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
  // Each piece a letter of its own; within a piece the bytes vary with the
  // position, so that a block delivered twice or out of order shows.
  std::string body() const {
    std::string b;
    for (size_t i = 0; i < pieces_.size(); ++i)
      for (size_t k = 0; k < pieces_[i].size; ++k) b += static_cast<char>('a' + (i + k / 4093) % 26);
    return b;
  }

 private:
  static int Listen(int* port) { return ListenOnLoopback(1, port); }
  // Without SIGPIPE: a client that gave up must fail the test, not end it.
  static void Say(int c, const std::string& line) { (void)!send(c, line.data(), line.size(), MSG_NOSIGNAL); }

  void SendPieces(int c) {
    const std::string b = body();
    size_t at = 0;
    for (const Piece& piece : pieces_) {
      if (piece.afterTaken) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return taken_ >= at; });
      }
      if (piece.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(piece.pauseMs));
      for (size_t sent = 0; sent < piece.size;) {
        ssize_t n = send(c, b.data() + at + sent, piece.size - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
      }
      at += piece.size;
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

  std::vector<Piece> pieces_;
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
  // Loads the address until the exit routine runs (a minute at most),
  // telling a scripted server what the stream took; the loop's counts.
  cvtest::NetWait::Count LoadWhole(URLRecord* r, SlowServer* server) {
    g_server = server;
    CaptureAfterPut() = [](Captured& c) {
      if (g_server) g_server->Took(c.bytes.size());
    };
    cvtest::NetWait::Counters() = {};
    NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
    g_server = nullptr;
    CaptureAfterPut() = nullptr;
    return cvtest::NetWait::Counters();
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

// A file that begins slowly, then comes in one burst longer than a turn
// reads, the data connection closed right after its last byte: the reader
// switches to bulk reads in mid-file, and still hears the end at the close,
// not after the loop's sleep runs out. A burst followed by a short tail
// after a pause, and a burst of exactly one turn's reading: the bytes below
// the bulk wake-up mark come with the close. Last a burst, then small pieces
// each sent only once the one before was taken: the reader must hear a
// server that slowed down without a whole wake-up mark gathering first.
TEST_F(WaitingLoads, AnFtpFileThatChangesPaceArrivesWholeAtItsClose) {
  using Piece = SlowServer::Piece;
  const std::vector<std::vector<Piece>> scripts = {
      {{16 * 1024, true, 5}, {16 * 1024, true, 5}, {16 * 1024, true, 5}, {3 * 1024 * 1024 + 777, true, 5}},
      {{2 * 1024 * 1024 + 5, false, 0}, {1000, false, 300}, {1, false, 300}},
      {{300 * 1024, false, 0}, {4 * 1024 * 1024 - 300 * 1024, false, 0}},
      {{2 * 1024 * 1024, false, 0}, {1000, true, 0}, {1000, true, 0}, {1000, true, 0}, {1000, true, 0}},
  };
  for (size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(i);
    Captures().clear();
    Exits().clear();
    SlowServer server(scripts[i], true);
    ASSERT_TRUE(server.Start());
    const cvtest::NetWait::Count c = LoadWhole(Make(server.url()), &server);
    ASSERT_FALSE(Exits().empty()) << "the load stalled";
    EXPECT_GE(Exits().back().status, 0);
    ASSERT_EQ(Captures().size(), 1u);
    EXPECT_EQ(Captures()[0].bytes.size(), server.body().size());
    EXPECT_TRUE(Captures()[0].bytes == server.body());
    EXPECT_EQ(Captures()[0].completed, 1);
    EXPECT_EQ(c.timeouts, 0) << c.turns << " turns, " << c.wakeUps << " woken";
    NET_CleanupFTP();
  }
}

// Files on both sides of the sizes where the reader changes its ways (the
// read that switches to bulk reads, a turn's reading, the wake-up mark),
// none at all and a byte, one after another on the kept connection: each
// arrives whole and ends on a descriptor, never on the loop's timeout.
TEST_F(WaitingLoads, FtpFilesOfEverySizeArriveWhole) {
  constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
  const size_t sizes[] = {0,
                          1,
                          64 * kKiB - 1,
                          256 * kKiB - 1,
                          256 * kKiB,
                          256 * kKiB + 1,
                          1 * kMiB,
                          1 * kMiB + 1,
                          4 * kMiB,
                          4 * kMiB + 1,
                          9 * kMiB + 12345};
  cvtest::Vsftpd server;
  std::vector<std::string> files;
  uint32_t x = 7;
  for (size_t size : sizes) {
    std::string file(size, '\0');
    for (char& ch : file) {
      x = x * 1103515245u + 12345u;
      ch = static_cast<char>(x >> 23);
    }
    ASSERT_TRUE(cvtest::WriteFile(server.pub() + "/f" + std::to_string(size) + ".bin", file));
    files.push_back(std::move(file));
  }
  ASSERT_TRUE(server.Start()) << server.error();
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    Captures().clear();
    Exits().clear();
    const cvtest::NetWait::Count c = LoadWhole(Make(server.url("/f" + std::to_string(sizes[i]) + ".bin")), nullptr);
    ASSERT_FALSE(Exits().empty()) << "the load stalled";
    EXPECT_GE(Exits().back().status, 0);
    ASSERT_EQ(Captures().size(), 1u);
    EXPECT_EQ(Captures()[0].bytes.size(), files[i].size());
    EXPECT_TRUE(Captures()[0].bytes == files[i]);
    EXPECT_EQ(Captures()[0].completed, 1);
    EXPECT_EQ(c.timeouts, 0) << c.turns << " turns, " << c.wakeUps << " woken";
  }
}

// One kept connection answering requests in turn, each reply sent in the
// pieces its script gives, a pause before each piece; the requests it read
// are kept. A second connection is counted, not served.
class PacedServer {
 public:
  struct Reply {
    std::string bytes;
    std::vector<size_t> cuts;  // piece ends, in bytes; the rest follows last
    int pauseMs;
  };
  explicit PacedServer(std::vector<Reply> replies) : replies_(std::move(replies)) {}
  ~PacedServer() {
    stop_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  bool Start() {
    listener_ = ListenOnLoopback(4, &port_);
    if (listener_ < 0) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  int connections() const { return connections_; }

 private:
  void Serve() {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    ++connections_;
    int on = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string pending;
    char buffer[4096];
    for (const Reply& reply : replies_) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = read(c, buffer, sizeof buffer);
        if (n <= 0 || stop_) {
          close(c);
          return;
        }
        pending.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(pending.substr(0, end + 4));
      }
      pending.erase(0, end + 4);
      size_t at = 0;
      std::vector<size_t> cuts = reply.cuts;
      cuts.push_back(reply.bytes.size());
      for (size_t cut : cuts) {
        if (reply.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
        if (cut > at && send(c, reply.bytes.data() + at, cut - at, MSG_NOSIGNAL) != static_cast<ssize_t>(cut - at))
          break;
        at = std::max(at, cut);
      }
    }
    // Anyone else who connects is counted and refused.
    for (;;) {
      int other = accept(listener_, nullptr, nullptr);
      if (other < 0) break;
      ++connections_;
      close(other);
    }
    close(c);
  }

  std::vector<Reply> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> requests_;
};

std::string KeptReply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: Keep-Alive\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Varied(size_t size, int seed) {
  std::string b(size, '\0');
  for (size_t k = 0; k < size; ++k) b[k] = static_cast<char>('a' + (k / 7 + seed) % 26);
  return b;
}

// Loads one after another on one kept connection, each reply paced its own
// way: a head split at every byte; a body of exactly the body reader's piece
// after its head; one that comes only after a pause, with a body of three
// bytes; a body fast at first, then slow; a head that ends at the status
// reader's block, its body in the same write; two pieces and a byte in one
// write. Every body arrives whole, every request is the same text, one
// connection serves them all, and every wait of the loop ends on a
// descriptor it watched.
TEST_F(SlowTransfer, PacedRepliesOnAKeptConnection) {
  std::vector<std::string> bodies = {Varied(10, 1),     Varied(256 * 1024, 2), "abc",
                                     Varied(200000, 3), Varied(5000, 4),       Varied(512 * 1024 + 1, 5)};
  std::vector<PacedServer::Reply> replies;
  {
    std::string r = KeptReply(bodies[0]);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < r.size() - bodies[0].size(); ++i) cuts.push_back(i);
    replies.push_back({r, cuts, 1});
  }
  {
    std::string r = KeptReply(bodies[1]);
    replies.push_back({r, {r.size() - bodies[1].size()}, 2});
  }
  replies.push_back({KeptReply(bodies[2]), {}, 80});
  {
    std::string r = KeptReply(bodies[3]);
    size_t head = r.size() - bodies[3].size();
    replies.push_back({r, {head + 150000, head + 160000, head + 170000, head + 180000, head + 190000}, 15});
  }
  {
    // The head padded so that it ends at the 260th byte.
    std::string plain = KeptReply(bodies[4]);
    size_t head = plain.size() - bodies[4].size();
    std::string pad = "X-Pad: " + std::string(260 - head - 9, 'p') + "\r\n";
    std::string r = plain.substr(0, head - 2) + pad + "\r\n" + bodies[4];
    ASSERT_EQ(r.size() - bodies[4].size(), 260u);
    replies.push_back({r, {}, 0});
  }
  replies.push_back({KeptReply(bodies[5]), {}, 0});
  PacedServer server(replies);
  ASSERT_TRUE(server.Start());
  int64_t timeouts = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    Exits().clear();
    URLRecord* r = Make(server.url("/kept"));
    cvtest::NetWait::Counters() = {};
    NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
    ASSERT_FALSE(Exits().empty()) << "load " << i << " stalled";
    EXPECT_GE(Exits().back().status, 0) << "load " << i;
    ASSERT_EQ(Captures().size(), i + 1);
    EXPECT_EQ(Captures()[i].bytes.size(), bodies[i].size()) << "load " << i;
    EXPECT_TRUE(Captures()[i].bytes == bodies[i]) << "load " << i;
    timeouts += cvtest::NetWait::Counters().timeouts;
  }
  EXPECT_EQ(timeouts, 0);
  EXPECT_EQ(server.connections(), 1);
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), bodies.size());
  for (const std::string& request : requests) EXPECT_EQ(request, requests[0]);
  EXPECT_EQ(requests[0].rfind("GET /kept HTTP/1.0\r\n", 0), 0u) << requests[0];
}

// Bodies on both sides of the sizes where the body reader changes its ways
// (a whole piece in one read, a turn's reading, the wake-up mark, a mark and
// less than another), one after another on one kept connection to a server
// that sends as fast as it can, with small ones between them: each arrives
// whole and ends on a descriptor, never on the loop's time-out nor on a
// timer while nothing was ready: a socket left gathering more than is due
// would wait for one, and a kept socket left gathering a mark would not
// hear the next small reply at all.
TEST_F(SlowTransfer, HttpBodiesOfEverySizeArriveWholeOnAKeptConnection) {
  constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
  const size_t sizes[] = {1,
                          4 * kKiB,
                          256 * kKiB - 1,
                          256 * kKiB,
                          256 * kKiB + 1,
                          10,
                          1 * kMiB,
                          1 * kMiB + 1,
                          10,
                          3 * kMiB / 2,
                          4 * kMiB + 1,
                          9 * kMiB + 12345,
                          10};
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"sendfile on; tcp_nopush on;"})) << nginx.error();
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    files.push_back(Varied(sizes[i], static_cast<int>(i)));
    ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/f" + std::to_string(i) + ".bin", files.back()));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    Captures().clear();
    Exits().clear();
    const cvtest::NetWait::Count c = LoadWhole(Make(nginx.url() + "/f" + std::to_string(i) + ".bin"), nullptr);
    ASSERT_FALSE(Exits().empty()) << "the load stalled";
    EXPECT_GE(Exits().back().status, 0);
    ASSERT_EQ(Captures().size(), 1u);
    EXPECT_EQ(Captures()[0].bytes.size(), files[i].size());
    EXPECT_TRUE(Captures()[0].bytes == files[i]);
    EXPECT_EQ(c.timeouts, 0) << c.turns << " turns, " << c.wakeUps << " woken";
    EXPECT_EQ(c.timerWakes, 0) << c.turns << " turns, " << c.wakeUps << " woken";
    // A mebibyte a wake-up or better, once the body comes fast; the first
    // arrivals, before the pace is known, wake the loop one by one, and how
    // many segments they come in depends on the scheduler.
    EXPECT_LE(c.wakeUps, static_cast<int64_t>(sizes[i] / (640 * kKiB)) + 7) << c.turns << " turns";
  }
  EXPECT_EQ(NET_HTTPKeptSocketCount(), 1);
}

// A server that sends a body fast, then slows down: the reader hears the
// pieces that come after its pause, each in its turn, and the next reply
// on the kept connection at once.
TEST_F(SlowTransfer, AFastBodyThatSlowsDownArrivesWhole) {
  const std::string bodies[] = {Varied(3 * 1024 * 1024 + 3000, 7), "small"};
  std::string first = KeptReply(bodies[0]);
  const size_t head = first.size() - bodies[0].size();
  PacedServer server(
      {{first, {head + 3 * 1024 * 1024, head + 3 * 1024 * 1024 + 1000, head + 3 * 1024 * 1024 + 2000}, 150},
       {KeptReply(bodies[1]), {}, 0}});
  ASSERT_TRUE(server.Start());
  for (size_t i = 0; i < std::size(bodies); ++i) {
    Exits().clear();
    URLRecord* r = Make(server.url("/paced"));
    cvtest::NetWait::Counters() = {};
    NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
    ASSERT_FALSE(Exits().empty()) << "load " << i << " stalled";
    EXPECT_GE(Exits().back().status, 0) << "load " << i;
    ASSERT_EQ(Captures().size(), i + 1);
    EXPECT_TRUE(Captures()[i].bytes == bodies[i]) << "load " << i << ": " << Captures()[i].bytes.size();
    EXPECT_EQ(cvtest::NetWait::Counters().timeouts, 0) << "load " << i;
  }
  EXPECT_EQ(server.connections(), 1);
}

// A reply that gives a length of 0 on a kept connection ends as the server's
// close would end it (a document without data), at once, not when the
// server closes the connection.
TEST_F(SlowTransfer, AnEmptyBodyOnAKeptConnectionEndsAtOnce) {
  PacedServer server({{KeptReply(""), {}, 0}});
  ASSERT_TRUE(server.Start());
  Exits().clear();
  URLRecord* r = Make(server.url("/empty"));
  cvtest::NetWait::Counters() = {};
  NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
  ASSERT_FALSE(Exits().empty()) << "the load waited for the server's close";
  EXPECT_EQ(Exits().back().status, -251);
  EXPECT_EQ(cvtest::NetWait::Counters().timeouts, 0);
}

// The read calls this thread has made so far, as the system counts them.
int64_t ReadCallsOfThisThread() {
  FILE* f = fopen("/proc/thread-self/io", "r");
  if (!f) return -1;
  char line[128];
  int64_t count = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "syscr:", 6) == 0) count = strtoll(line + 6, nullptr, 10);
  fclose(f);
  return count;
}

// A small reply on a kept connection, head and body in one segment, costs
// the loop one sleep that ends on its socket and one read: a reply read in
// steps, a second look at a drained socket, or a wait that needs a timer
// would each cost a further trip into the system for every small file.
TEST_F(SlowTransfer, EachSmallReplyOnAKeptConnectionCostsOneWakeUpAndOneRead) {
  constexpr size_t kLoads = 12;
  std::vector<std::string> bodies;
  std::vector<PacedServer::Reply> replies;
  for (size_t i = 0; i < kLoads; ++i) {
    // Around the sizes a reply's first read takes whole.
    bodies.push_back(Varied(i % 3 == 0 ? 1 : i % 3 == 1 ? 4096 : 16 * 1024 - 200, static_cast<int>(i)));
    replies.push_back({KeptReply(bodies.back()), {}, 0});
  }
  PacedServer server(replies);
  ASSERT_TRUE(server.Start());
  // What taking the count itself adds. A system without per-thread I/O
  // accounting gives no count: the reads go unchecked there, the rest not.
  const int64_t before = ReadCallsOfThisThread();
  const bool counted = before >= 0;
  if (!counted) std::fprintf(stderr, "no read count for this thread: reads not checked\n");
  const int64_t ownReads = counted ? ReadCallsOfThisThread() - before : 0;
  for (size_t i = 0; i < kLoads; ++i) {
    Exits().clear();
    URLRecord* r = Make(server.url("/small"));
    cvtest::NetWait::Counters() = {};
    const int64_t start = ReadCallsOfThisThread();
    NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
    const int64_t reads = ReadCallsOfThisThread() - start - ownReads;
    ASSERT_FALSE(Exits().empty()) << "load " << i << " stalled";
    EXPECT_GE(Exits().back().status, 0) << "load " << i;
    ASSERT_EQ(Captures().size(), i + 1);
    EXPECT_TRUE(Captures()[i].bytes == bodies[i]) << "load " << i << ": " << Captures()[i].bytes.size();
    if (i == 0) continue;  // the first one connects
    const cvtest::NetWait::Count& c = cvtest::NetWait::Counters();
    EXPECT_EQ(c.turns, 1) << "load " << i << ": " << c.wakeUps << " woken, " << c.steps << " stepped";
    EXPECT_EQ(c.wakeUps, 1) << "load " << i;
    EXPECT_EQ(c.timeouts + c.timerWakes, 0) << "load " << i;
    if (counted) {
      EXPECT_LE(reads, 1) << "load " << i;
    }
  }
  EXPECT_EQ(server.connections(), 1);
}

// One kept connection: a short reply, then a body sent a small piece at a
// time, each piece only when the test asks for it; the bytes the server
// sent that its peer has not acknowledged can be asked for between pieces.
class AckCountingServer {
 public:
  AckCountingServer(int pieces, size_t pieceSize) : pieces_(pieces), pieceSize_(pieceSize) {}
  ~AckCountingServer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      allowed_ = 1 << 30;
    }
    changed_.notify_all();
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  bool Start() {
    listener_ = ListenOnLoopback(1, &port_);
    if (listener_ < 0) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string body() const { return Varied(static_cast<size_t>(pieces_) * pieceSize_, 9); }
  // Lets one more piece go.
  void Next() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++allowed_;
    }
    changed_.notify_all();
  }
  // Bytes sent and not yet acknowledged (-1: no connection).
  int Unacknowledged() const {
    int fd = connection_;
    int queued = -1;
    if (fd < 0 || ioctl(fd, SIOCOUTQ, &queued) != 0) return -1;
    return queued;
  }

 private:
  static bool ReadRequest(int c, std::string* pending) {
    char buffer[4096];
    size_t end;
    while ((end = pending->find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = read(c, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending->append(buffer, static_cast<size_t>(n));
    }
    pending->erase(0, end + 4);
    return true;
  }
  static bool Send(int c, const std::string& bytes) {
    return send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  void Serve() {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    int on = 1;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connection_ = c;
    std::string pending;
    const std::string b = body();
    if (ReadRequest(c, &pending) && Send(c, KeptReply("short")) && ReadRequest(c, &pending)) {
      std::string head = KeptReply(b).substr(0, KeptReply(b).size() - b.size());
      bool ok = Send(c, head + b.substr(0, pieceSize_));
      for (int i = 1; ok && i < pieces_; ++i) {
        {
          std::unique_lock<std::mutex> hold(lock_);
          changed_.wait(hold, [&] { return allowed_ >= i; });
        }
        ok = Send(c, b.substr(static_cast<size_t>(i) * pieceSize_, pieceSize_));
      }
      // Held until the client is done with it.
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return allowed_ >= (1 << 30); });
    }
    connection_ = -1;
    close(c);
  }

  int pieces_;
  size_t pieceSize_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connection_{-1};
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  int allowed_ = 0;
};

// A reader that has drained its socket and waits acknowledges what it took
// at once: a server that may not send more before then (a spent window)
// must not stand idle until the system's delayed acknowledgement. On a kept
// connection, where the system delays most, each small piece is looked at
// once the loop is back from reading it; a delayed acknowledgement takes
// tens of milliseconds, far beyond the bound here.
TEST_F(SlowTransfer, WhatTheReaderTookIsAcknowledgedBeforeItWaits) {
  constexpr int kPieces = 40;
  AckCountingServer server(kPieces, 1000);
  ASSERT_TRUE(server.Start());
  URLRecord* first = Make(server.url("/short"));
  NET_BeginURLLoad(first, 1, &window.cx, RecordExit);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  cvtest::NetWait::Until([&] { return !Exits().empty() || std::chrono::steady_clock::now() > deadline; }, 1000);
  ASSERT_FALSE(Exits().empty()) << "the first load stalled";
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "short");
  Exits().clear();
  URLRecord* r = Make(server.url("/paced"));
  NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
  size_t seen = 0;
  int lateAcknowledgements = 0, looked = 0;
  while (Exits().empty() && std::chrono::steady_clock::now() < deadline) {
    cvtest::NetWait::Turn(1000);
    size_t now = Captures().size() == 2 ? Captures()[1].bytes.size() : 0;
    if (now == seen || !Exits().empty()) continue;
    seen = now;
    ++looked;
    // The acknowledgement travels through the system's own loopback
    // handling; a few milliseconds cover a loaded machine.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
    while (server.Unacknowledged() > 0 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (server.Unacknowledged() != 0) ++lateAcknowledgements;
    server.Next();
  }
  ASSERT_FALSE(Exits().empty()) << "the load stalled";
  EXPECT_GE(Exits().back().status, 0);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_TRUE(Captures()[1].bytes == server.body()) << Captures()[1].bytes.size();
  EXPECT_GE(looked, kPieces / 2);
  EXPECT_EQ(lateAcknowledgements, 0) << "of " << looked << " pieces looked at";
}

INSTANTIATE_TEST_SUITE_P(Protocols, SlowTransferOf, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Ftp" : "Http"; });

}  // namespace
