// The SOCKS 4 client: the rules file, the request bytes and the reply codes
// against a scripted server of our own, and real traffic through danted to
// nginx.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/netsecsock.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "ssltest.h"

using namespace ssltest;

namespace {

// Tests the SOCKS client in three stages: rule matching without a connection, request bytes and
// error mapping against a scripted thread, then plain and SSL traffic through a real danted
// process. The rules path and the loaded rules belong to the whole process, so each test installs
// its own and TearDown resets them. A connecting test turns SOCKS on for a socket, names the
// proxy, and then connects to the final destination as if there were no proxy. A proxy's refusal
// shows up at the first write, not at the connect.
sockaddr_in At(const char* ip, uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

struct Socks : ::testing::Test {
  cvtest::TempDir dir{"cvsocks"};
  void SetUp() override { SSOCK_InitSecurity(); }
  void TearDown() override {
    SSOCK_SetSocksConfigPath(nullptr);
    SSOCK_SocksResetForTest();
  }
  // The reset comes last so that the next match starts from the new text. The table test rewrites
  // the same path for each case and would otherwise be judged by rules loaded earlier.
  void Rules(const std::string& text) {
    cvtest::WriteFile(dir / "socks.conf", text);
    SSOCK_SetSocksConfigPath((dir / "socks.conf").c_str());
    SSOCK_SocksResetForTest();
  }
  // 1 means connect directly, 0 means go through the server.
  int Direct(const char* ip, uint16_t port) {
    sockaddr_in a = At(ip, port);
    return SSOCK_SocksMatch(nullptr, &a);
  }
  // A SOCKS socket whose server is 127.0.0.1:port.
  int Open(int port) {
    int fd = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
    // EXPECT, because ASSERT can't be used in a function that returns a value. The caller closes
    // the descriptor.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_SOCKS, 1), 0);
    // The address is passed in network byte order, the port in host order.
    EXPECT_EQ(SSOCK_SetSocksServer(fd, htonl(INADDR_LOOPBACK), uint16_t(port)), 0);
    return fd;
  }
};

TEST_F(Socks, TheRulesFile) {
  struct Case {
    const char* name;
    const char* file;
    const char* ip;
    uint16_t port;
    int direct;
  } cases[] = {
      {"all through the server", "sockd 0.0.0.0 0.0.0.0\n", "127.0.0.1", 80, 0},
      {"low ports of a network direct", "direct 10.0.0.0 255.0.0.0 lt 1024\n", "10.1.2.3", 80, 1},
      {"high ports of it not", "direct 10.0.0.0 255.0.0.0 lt 1024\n", "10.1.2.3", 8080, 0},
      {"another network not", "direct 10.0.0.0 255.0.0.0 lt 1024\n", "11.1.2.3", 80, 0},
      {"one number is four", "direct 10 255\n", "10.10.10.10", 99, 1},
      {"and a whole mask", "direct 10 255\n", "10.10.10.11", 99, 0},
      {"an operator without port matches all", "direct 10.0.0.0 255.0.0.0 lt\n", "10.9.9.9", 60000, 1},
      {"first rule wins", "sockd 10.0.0.0 255.0.0.0\ndirect 0.0.0.0 0.0.0.0\n", "10.0.0.1", 1, 0},
      {"bad lines are skipped", "direct 1.2.3.4\nbogus 1 1\ndirect 1 1 xx 5\ndirect 9 255 eq 7\n", "9.9.9.9", 7, 1},
      {"neq", "direct 9 255 neq 7\n", "9.9.9.9", 7, 0},
      {"ge", "direct 9 255 ge 7\n", "9.9.9.9", 7, 1},
      {"comments only: built in, loopback direct", "# nothing\n   # here\n\n", "127.0.0.1", 80, 1},
      {"comments only: built in, others through the server", "# nothing\n", "192.0.2.7", 80, 0},
      {"a colon ends the fields", "direct 9 255:eq 7\n", "9.9.9.9", 8, 1},
  };
  for (const Case& c : cases) {
    Rules(c.file);
    EXPECT_EQ(Direct(c.ip, c.port), c.direct) << c.name;
  }
  // No file at all: the built-in rules.
  SSOCK_SetSocksConfigPath((dir / "missing.conf").c_str());
  SSOCK_SocksResetForTest();
  EXPECT_EQ(Direct("127.0.0.1", 1), 1);
  EXPECT_EQ(Direct("192.0.2.7", 1), 0);
}

// Accepts one connection, keeps the request, answers with reply (or closes
// when it is empty), then echoes what follows.
struct Scripted {
  // The thread fills request without a lock, so a test may read it only after joining t.
  int fd = -1, port = 0;
  std::thread t;
  std::vector<uint8_t> request;
  explicit Scripted(std::vector<uint8_t> reply) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the system choose a free port, which getsockname reads back below.
    sockaddr_in a = At("127.0.0.1", 0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 1);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    // reply is captured by value because the parameter is gone once the constructor returns. The
    // socket already listens, so a client can connect before the thread reaches accept.
    t = std::thread([this, reply] {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      // Reading single bytes leaves any application data behind the request in the socket for the
      // echo.
      uint8_t b;
      // Version, command, port, address, then the name up to its zero.
      while (recv(c, &b, 1, 0) == 1) {
        request.push_back(b);
        if (request.size() > 8 && b == 0) break;
      }
      if (!reply.empty()) {
        if (send(c, reply.data(), reply.size(), 0) < 0) ADD_FAILURE() << "send";
        char buf[256];
        // After a refusal the client closes without sending, so this returns 0 and nothing is
        // echoed.
        ssize_t k = recv(c, buf, sizeof buf, 0);
        if (k > 0 && send(c, buf, size_t(k), 0) < 0) ADD_FAILURE() << "echo";
      }
      close(c);
    });
  }
  ~Scripted() {
    if (t.joinable()) t.join();
    close(fd);
  }
};

std::string UserName() {
  passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : "";
}

TEST_F(Socks, RequestAndReplyCodes) {
  Rules("sockd 0.0.0.0 0.0.0.0\n");
  // 0xff is never sent: it stands for a server that closes without replying, which the client must
  // report as EIO.
  struct Case {
    uint8_t code;
    int error;  // 0: the connection works
  } cases[] = {{90, 0}, {94, 0}, {91, ECONNREFUSED}, {92, ECONNREFUSED}, {93, ECONNREFUSED}, {0xff, EIO}};
  for (const Case& c : cases) {
    std::vector<uint8_t> reply;
    if (c.code != 0xff) reply = {0, c.code, 0, 0, 0, 0, 0, 0};
    Scripted server(reply);
    int fd = Open(server.port);
    sockaddr_in dest = At("192.0.2.10", 8080);
    ASSERT_EQ(SSOCK_Connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest), 0) << int(c.code);
    // Cleared after the connect, so the error read below comes from the write.
    SERR_Set(0);
    int wrote = SSOCK_Write(fd, "ping", 4);
    if (c.error == 0) {
      EXPECT_EQ(wrote, 4) << int(c.code);
      char buf[8] = {};
      EXPECT_EQ(SSOCK_Read(fd, buf, sizeof buf), 4);
      EXPECT_STREQ(buf, "ping");
    } else {
      EXPECT_EQ(wrote, -1) << int(c.code);
      EXPECT_EQ(SERR_Get(), c.error) << int(c.code);
    }
    // Closing first ends the server thread's recv after a refusal; joining first would wait
    // forever. The join in turn must precede the look at request.
    SSOCK_Close(fd);
    server.t.join();
    // Version 4, command 1, then the port high byte first: 8080 is 0x1f90. The address follows,
    // then the effective user's name and a zero.
    std::vector<uint8_t> want = {4, 1, 0x1f, 0x90, 192, 0, 2, 10};
    std::string user = UserName();
    want.insert(want.end(), user.begin(), user.end());
    want.push_back(0);
    EXPECT_EQ(server.request, want) << int(c.code);
  }
}

TEST_F(Socks, NoServerAddressIsRefused) {
  Rules("sockd 0.0.0.0 0.0.0.0\n");
  int fd = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_SOCKS, 1), 0);
  // A zero address is accepted here; the connect is what fails, with EINVAL.
  ASSERT_EQ(SSOCK_SetSocksServer(fd, 0, 1080), 0);
  sockaddr_in dest = At("192.0.2.10", 80);
  SERR_Set(0);
  EXPECT_EQ(SSOCK_Connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest), -1);
  EXPECT_EQ(SERR_Get(), EINVAL);
  SSOCK_Close(fd);
}

// n bytes, reading again while the handshake moves on (a read that runs a
// handshake step answers EAGAIN).
std::string ReadN(int fd, size_t n) {
  std::string out;
  // 200 tries with waits of up to 100 ms bound this to about 20 seconds. The result can be shorter
  // than n on end, error or timeout, and longer if the last read brings more.
  for (int tries = 0; out.size() < n && tries < 200; tries++) {
    char b[64];
    int r = SSOCK_Read(fd, b, sizeof b);
    if (r > 0) out.append(b, size_t(r));
    if (r == 0 || (r < 0 && SERR_Get() != EAGAIN)) break;
    if (r < 0) {
      pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, 100);
    }
  }
  return out;
}

// danted on a free loopback port, passing every TCP connection of loopback
// clients.
struct Danted {
  // Members are destroyed in reverse order, so the process object goes before the directory
  // holding its files.
  cvtest::TempDir dir{"danted"};
  cvtest::Process proc;
  int port = 0;
  std::string error;
  bool Start() {
    std::string danted = cvtest::FindProgram("danted");
    if (danted.empty()) {
      error = cvtest::MissingProgram("danted", "dante-server");
      return false;
    }
    port = cvtest::FreePort();
    // The external side is loopback too, since the target servers listen there. The unprivileged
    // user is named only when running as root, as other users can't switch identity.
    std::string conf = "logoutput: " + (dir / "danted.log") + "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                       "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n" +
                       (getuid() == 0 ? "user.unprivileged: nobody\n" : "") +
                       "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                       "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 protocol: tcp }\n";
    if (!cvtest::WriteFile(dir / "danted.conf", conf)) return false;
    if (!proc.Start({danted, "-f", dir / "danted.conf", "-N", "1", "-p", dir / "danted.pid"}, dir / "danted.out"))
      return false;
    // Returning before the port answers would let a test connect too early. On failure the
    // daemon's output becomes the error text.
    if (!cvtest::WaitForPort(port)) {
      error = cvtest::ReadFile(dir / "danted.out");
      return false;
    }
    return true;
  }
};

TEST_F(Socks, ThroughDantedToNginx) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location = /hello { return 200 'through socks\\n'; }"})) << nginx.error();
  Danted socks;
  ASSERT_TRUE(socks.Start()) << socks.error;
  // Needed because the built-in rules reach loopback directly: the request would bypass danted and
  // the test would still pass.
  Rules("sockd 0.0.0.0 0.0.0.0\n");
  int fd = Open(socks.port);
  sockaddr_in dest = At("127.0.0.1", uint16_t(nginx.port()));
  ASSERT_EQ(SSOCK_Connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest), 0);
  // With HTTP/1.0 and no keep-alive nginx closes after the response, which ends the read loop
  // below.
  std::string request = "GET /hello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(SSOCK_Write(fd, request.data(), int(request.size())), int(request.size()));
  std::string response;
  char buf[512];
  for (int n; (n = SSOCK_Read(fd, buf, sizeof buf)) > 0;) response.append(buf, size_t(n));
  SSOCK_Close(fd);
  EXPECT_NE(response.find("200 OK"), std::string::npos) << response;
  EXPECT_NE(response.find("through socks"), std::string::npos) << response;
}

// The references held on the built-in slots; a connection that ends and
// leaves the session cache empty gives back all it took.
int SlotRefs() {
  int refs = 0;
  for (SecSlot* slot : {P11W_InternalCryptoSlot(), P11W_InternalKeySlot()}) {
    if (!slot) continue;
    // Subtracts the reference the accessor has just taken: a slot held 3 times shows 4 here and
    // adds 3.
    refs += slot->refCount - 1;
    P11W_ReleaseSlot(slot);
  }
  return refs;
}

// SSL through danted to our own SSL server: the SOCKS reply is collected
// before the handshake starts. The server runs in a child process, as a
// real peer would: the security library's locks order the program's own
// threads, not a second system thread, so a server thread beside the
// client raced on the slots' reference counts.
TEST_F(Socks, SslThroughDanted) {
  certtest::Pki pki;
  REQUIRE_OPENSSL(pki);
  certtest::Db db(pki.dir());
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SSOCK_InitSecurity();
  SSOCK_ApplyBuiltinPolicy();
  for (int i = 0; i < SSOCK_PreferenceCount(); i++) SSOCK_EnableCipher(SSOCK_PreferenceSuite(i), 1);
  ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  Identity id;
  ASSERT_TRUE(id.Make(pki, "srv", "/CN=localhost", 1024));
  SecDatum der = {0, id.der.data(), uint32_t(id.der.size())};
  // Done before the fork, so the child inherits the certificate and key. The listener is also
  // opened beforehand, so the client can connect before the child accepts.
  ASSERT_EQ(SSOCK_ConfigureServer(&der, id.key, nullptr, 0, nullptr, 0), 0);
  Danted socks;
  ASSERT_TRUE(socks.Start()) << socks.error;
  Listener listener;
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    close(report[0]);
    // After the fork the child counts in its own copy of memory, so both sides need their own
    // baseline.
    int refs = SlotRefs();
    int fd = accept(listener.fd, nullptr, nullptr);
    std::string heard;
    if (fd >= 0 && Secure(fd, true) == 0) {
      heard = ReadN(fd, 4);
      WriteAll(fd, "pong");
      SSOCK_Close(fd);
    }
    // Cached sessions hold slot references, so they must go before the count is compared.
    SSOCK_FlushSessionCache();
    int32_t drift = SlotRefs() - refs;
    // The drift goes first because its size is fixed; the text takes whatever remains until the
    // pipe ends.
    if (write(report[1], &drift, sizeof drift) != ssize_t(sizeof drift) ||
        write(report[1], heard.data(), heard.size()) < 0)
      _exit(2);
    // _exit skips the exit handlers and static destructors inherited from the test program.
    _exit(0);
  }
  // While the parent held this write end, its read loop below would never see the end of the pipe.
  close(report[1]);
  // A failed step below must not leave the child waiting on accept.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  } reaper{server};
  Rules("sockd 0.0.0.0 0.0.0.0\n");
  int refs = SlotRefs();
  int fd = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_SECURITY, 1), 0);
  ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_SOCKS, 1), 0);
  ASSERT_EQ(SSOCK_SetSocksServer(fd, htonl(INADDR_LOOPBACK), uint16_t(socks.port)), 0);
  ASSERT_EQ(SSOCK_SetAuthCertificateHook(fd, AcceptAll, nullptr), 0);
  ASSERT_EQ(SSOCK_SetPeerHostName(fd, "localhost"), 0);
  sockaddr_in dest = At("127.0.0.1", listener.port);
  EXPECT_EQ(SSOCK_Connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest), 0) << SERR_Get();
  EXPECT_TRUE(WriteAll(fd, "ping"));
  EXPECT_EQ(ReadN(fd, 4), "pong");
  SSOCK_Close(fd);
  SSOCK_FlushSessionCache();
  EXPECT_EQ(SlotRefs(), refs) << "the client's slot references";
  // Starts nonzero, so a failed read can't pass for a drift of 0.
  int32_t drift = -1;
  EXPECT_EQ(read(report[0], &drift, sizeof drift), ssize_t(sizeof drift));
  EXPECT_EQ(drift, 0) << "the server's slot references";
  std::string got;
  char buf[16];
  for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(report[0]);
  int status = -1;
  EXPECT_EQ(waitpid(server, &status, 0), server);
  // The child has been collected and its number may be reused, so the destructor must not signal
  // it.
  reaper.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, "ping");
  // Configuration and cached sessions go first, since they may refer to slots of the module list
  // shut down last.
  SSOCK_ClearServerConfig();
  SSOCK_FlushSessionCache();
  P11W_ShutdownModuleListForTest();
}

}  // namespace
