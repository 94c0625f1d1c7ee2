// SSL handshakes and bulk transfer between this client and this server on
// loopback, against openssl s_time timing openssl s_server on the same
// certificate and RSA-1024 key. Both servers serve one connection at a time
// from their own process; both clients do the same steps: connect, handshake
// (and for bulk, send one GET and read a 64 MiB file to the end), close.
//
// Both sides use the one suite they share, RSA key exchange with NULL-MD5
// (ours SSL 3.0, suite 0x0001; Debian's OpenSSL has no SSL 3.0 and no RC4 or
// 3DES suite, so it runs TLS 1.0): the same RSA-1024 decryption per
// handshake and, for bulk, the same records, MD5 MACs (SSL 3.0's and
// HMAC's cost alike) and socket work without a cipher. Our RC4-MD5 and
// 3DES-SHA bulk are compared with that NULL-MD5 run plus the cipher's (and
// for 3DES-SHA, SHA-1's less MD5's) own time on the same bytes by
// "openssl speed -evp" in 16 KiB blocks, RC4 from its legacy provider,
// measured in the same round. Full handshakes: a new session every time
// (ours with the client's session cache off, s_time -new); resumed: s_time
// -reuse, ours with the cache on. s_time's own connection rate is per CPU
// second of the client; we time its whole run by the wall clock instead, as
// we time ours.
//
// Before timing, our client's bytes are checked against the file (SHA-1)
// and s_time's byte count against the file's size. Printed: the median over
// interleaved rounds (ours, peer, ours, ...) of the time per connection, or
// per MB, and their ratio ours / peer (below 1: ours is faster).
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/sechash.h"
#include "security/token/secrand.h"
#include "security/token/tokendb.h"

namespace {

constexpr size_t kFile = 64u << 20;
constexpr int kRounds = 5;
constexpr double kSeconds = 1.0;  // each side's handshake run per round
const char kHeader[] = "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\n";
const char kPeerCipher[] = "NULL-MD5:@SECLEVEL=0";

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int AcceptAll(void*, int, int, int) { return 0; }

int Secure(int fd, bool server, bool cache) {
  if (!SSOCK_AttachState(fd) || SSOCK_SetOption(fd, SSOCK_OPT_SECURITY, 1) < 0 ||
      SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL2, 0) < 0 || SSOCK_RestartHandshake(fd, server ? 1 : 0) < 0 ||
      SSOCK_SetAuthCertificateHook(fd, AcceptAll, nullptr) < 0)
    return -1;
  if (!server && (SSOCK_SetPeerHostName(fd, "localhost") < 0 ||
                  SSOCK_SetOption(fd, SSOCK_OPT_NO_SESSION_CACHE, cache ? 0 : 1) < 0))
    return -1;
  return 0;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    int w = SSOCK_Write(fd, p, int(std::min(n, size_t(1) << 20)));
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Our server, in a child process: handshake, then answer a GET with the
// file, and close.
[[noreturn]] void Serve(int listener, const std::string& file) {
  std::string reply = kHeader + file;
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (Secure(fd, true, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
      std::string request;
      char buf[512];
      int n;
      while (request.find("\r\n\r\n") == std::string::npos && (n = SSOCK_Read(fd, buf, sizeof buf)) > 0)
        request.append(buf, size_t(n));
      if (request.rfind("GET ", 0) == 0) WriteAll(fd, reply.data(), reply.size());
    }
    SSOCK_Close(fd);
  }
}

struct Fetched {
  bool ok = false;
  uint64_t bytes = 0;
  std::string sha1;
};

// One connection of our client; with get, the file is fetched.
Fetched OneConnection(int port, bool cache, bool get, bool digest) {
  Fetched f;
  int fd = ConnectTo(port);
  if (fd < 0) return f;
  if (Secure(fd, false, cache) != 0 || SSOCK_ForceHandshake(fd) != 0) {
    SSOCK_Close(fd);
    return f;
  }
  if (get) {
    const char req[] = "GET /file.bin HTTP/1.0\r\n\r\n";
    if (!WriteAll(fd, req, sizeof req - 1)) {
      SSOCK_Close(fd);
      return f;
    }
    std::vector<char> buf(1 << 16);
    SSha1Context* cx = digest ? SCRY_Sha1NewContext() : nullptr;
    if (cx) SCRY_Sha1Begin(cx);
    size_t header = sizeof kHeader - 1, skip = header;
    int n;
    while ((n = SSOCK_Read(fd, buf.data(), int(buf.size()))) > 0) {
      f.bytes += uint64_t(n);
      size_t s = std::min(skip, size_t(n));
      skip -= s;
      if (cx) SCRY_Sha1Update(cx, reinterpret_cast<uint8_t*>(buf.data()) + s, uint32_t(size_t(n) - s));
    }
    if (cx) {
      uint8_t d[20];
      uint32_t dl = 0;
      SCRY_Sha1End(cx, d, &dl, 20);
      SCRY_Sha1DestroyContext(cx, 1);
      f.sha1.assign(reinterpret_cast<char*>(d), dl);
    }
    f.bytes -= std::min<uint64_t>(f.bytes, header);
  }
  SSOCK_Close(fd);
  f.ok = true;
  return f;
}

// Seconds per connection (handshakes) or per MB (bulk) of our client.
double OursHandshakes(int port, bool reuse) {
  if (reuse && !OneConnection(port, true, false, false).ok) return -1;
  int count = 0;
  auto t = Clock::now();
  while (Since(t) < kSeconds) {
    if (!OneConnection(port, reuse, false, false).ok) return -1;
    count++;
  }
  return Since(t) / count;
}

double OursBulk(int port) {
  auto t = Clock::now();
  Fetched f = OneConnection(port, true, true, false);
  if (!f.ok || f.bytes != kFile) return -1;
  return Since(t) / (double(f.bytes) / 1e6);
}

// s_time's run: connections made and bytes read, by the wall clock.
struct PeerRun {
  int connections = 0;
  uint64_t bytes = 0;
  double seconds = 0;
};
PeerRun STime(int port, const std::string& mode, bool www, int seconds) {
  PeerRun r;
  std::string cmd = "openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -tls1 -cipher '" + kPeerCipher +
                    "' " + mode + " -time " + std::to_string(seconds) + (www ? " -www /file.bin" : "") + " 2>/dev/null";
  auto t = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    int c = 0;
    double s = 0, rate = 0;
    unsigned long long b = 0;
    // "N connections in Ts; R connections/user sec, bytes read B"
    if (std::sscanf(line, "%d connections in %lfs; %lf connections/user sec, bytes read %llu", &c, &s, &rate, &b) ==
        4) {
      r.connections = c;
      r.bytes = b;
    }
  }
  int status = pclose(p);
  r.seconds = Since(t);
  if (status != 0) r.connections = 0;
  return r;
}

double PeerHandshakes(int port, bool reuse) {
  PeerRun r = STime(port, reuse ? "-reuse" : "-new", false, int(kSeconds));
  return r.connections > 0 ? r.seconds / r.connections : -1;
}

double PeerBulk(int port) {
  PeerRun r = STime(port, "-reuse", true, 1);
  uint64_t each = kFile + sizeof kHeader - 1;
  if (r.connections <= 0 || r.bytes != each * uint64_t(r.connections)) return -1;
  // -reuse fetches once more, untimed and uncounted, before the timed
  // connections; the wall clock covers that one too.
  return r.seconds / (double(r.connections + 1) * double(kFile) / 1e6);
}

// Seconds a MB of "openssl speed -evp" for the algorithm in 16 KiB blocks,
// or -1.
double SpeedSecondsPerMB(const std::string& algorithm, bool legacy) {
  std::string cmd = "openssl speed " + std::string(legacy ? "-provider legacy -provider default " : "") + "-evp " +
                    algorithm + " -bytes 16384 -seconds 1 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  double kbPerSecond = -1;
  while (fgets(line, sizeof line, p)) {
    char name[64];
    double k = 0;
    // The last line: "NAME  RATEk" (thousands of bytes a second).
    if (std::sscanf(line, "%63s %lfk", name, &k) == 2 && k > 0) kbPerSecond = k;
  }
  pclose(p);
  return kbPerSecond > 0 ? 1e3 / kbPerSecond : -1;
}

struct Setup {
  cvtest::TempDir dir{"cvsslbench"};
  std::string error, file;
  SecCertDB db{};
  SecCertificate* cert = nullptr;
  SecPrivateKey* key = nullptr;

  Setup() { error = Make(); }
  std::string Path(const std::string& n) const { return dir / n; }

  std::string Make() {
    if (cvtest::FindProgram("openssl").empty()) return cvtest::MissingProgram("openssl", "openssl");
    file.resize(kFile);
    uint32_t x = 2463534242u;
    for (char& c : file) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = char(x);
    }
    cvtest::WriteFile(Path("file.bin"), file);
    std::string cd = "cd " + dir.path() + " && ", q = " >/dev/null 2>&1";
    if (Sh(cd +
           "openssl req -x509 -newkey rsa:1024 -nodes -sha256 -keyout ca.key -subj /CN=Root -days 30 "
           "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign -out ca.pem" +
           q) ||
        Sh(cd + "openssl req -new -newkey rsa:1024 -nodes -keyout srv.key -subj /CN=localhost -out srv.csr" + q) ||
        Sh(cd +
           "printf '[e]\\nbasicConstraints=CA:FALSE\\nsubjectAltName=DNS:localhost\\n' > e.cnf && "
           "openssl x509 -req -sha256 -in srv.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30 "
           "-extfile e.cnf -extensions e -out srv.pem" +
           q) ||
        Sh(cd + "openssl pkcs12 -export -legacy -in srv.pem -inkey srv.key -name Server -passout pass:pw -out srv.p12" +
           q) ||
        Sh(cd + "openssl x509 -in srv.pem -outform DER -out srv.der" + q))
      return "openssl could not make the key and certificate";
    SRAND_EnsureGlobal();
    if (SCERTDB_OpenFixed(&db, Path("cert7.db").c_str(), 0) != 0) return "no certificate database";
    SCERTDB_SetDefault(&db);
    SecKeyDB* keys = SKEYDB_OpenFixed(0, Path("key3.db").c_str());
    if (!keys) return "no key database";
    SKEYDB_SetDefault(keys);
    P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
    P11W_InitModuleList(nullptr);
    SecSlot* slot = P11W_InternalKeySlot();
    if (!slot || P11W_InitUserPassword(slot, "", "token pw") != 0 || P11W_Login(slot, "token pw") != 0)
      return "the built-in token does not log in";
    P11W_ReleaseSlot(slot);
    if (!Import()) return "the server's PKCS #12 file does not import";
    cert = SCERTDB_LookupByNickname(&db, "Server");
    key = cert ? P11W_FindPrivateKeyOfCert(cert, nullptr) : nullptr;
    if (!key) return "the server's key is not on the token";
    SSOCK_InitSecurity();
    SSOCK_ApplyBuiltinPolicy();
    std::string der = cvtest::ReadFile(Path("srv.der"));
    SecDatum d = {0, reinterpret_cast<uint8_t*>(der.data()), uint32_t(der.size())};
    if (SSOCK_ConfigureServer(&d, key, nullptr, 0, nullptr, 0) != 0) return "the server identity is refused";
    return "";
  }

  bool Import() {
    for (int32_t id : {0x20001, 0x20012}) SPKCS12_EnableCipher(id, 1);
    struct Store {
      std::string bytes;
      size_t at = 0;
      static int Open(void* a, int phase) {
        auto* s = static_cast<Store*>(a);
        if (phase == 0) s->bytes.clear();
        s->at = 0;
        return 0;
      }
      static void Close(void*, int) {}
      static int Read(void* a, uint8_t* buf, int len) {
        auto* s = static_cast<Store*>(a);
        size_t n = std::min(size_t(len), s->bytes.size() - s->at);
        std::memcpy(buf, s->bytes.data() + s->at, n);
        s->at += n;
        return int(n);
      }
      static int Write(void* a, const uint8_t* d, int len) {
        static_cast<Store*>(a)->bytes.append(reinterpret_cast<const char*>(d), size_t(len));
        return len;
      }
    } store;
    std::string p12 = cvtest::ReadFile(Path("srv.p12"));
    SecDatum text = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("pw")), 2}, bmp = {};
    SPKCS12_ConvertUcs2(nullptr, &bmp, &text, 1, 1);
    SecP12Decoder* d = SPKCS12_DecoderStart(&bmp, nullptr, nullptr, Store::Open, Store::Close, Store::Read,
                                            Store::Write, &store, SPKCS12_ConvertUcs2);
    SDATUM_WipeRelease(&bmp, 0);
    bool ok = d && SPKCS12_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(p12.data()), uint32_t(p12.size())) == 0 &&
              SPKCS12_VerifyIntegrity(d) == 0 && SPKCS12_ValidateBags(d, nullptr) == 0 && SPKCS12_ImportBags(d) == 0;
    SPKCS12_DecoderDestroy(d);
    return ok;
  }
};

void OnlySuite(uint16_t suite) {
  for (int i = 0; i < SSOCK_PreferenceCount(); i++) SSOCK_EnableCipher(SSOCK_PreferenceSuite(i), 0);
  SSOCK_EnableCipher(suite, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument keeps only the cases whose name contains it (for profiling).
  const char* only = argc > 1 ? argv[1] : nullptr;
  signal(SIGPIPE, SIG_IGN);
  Setup setup;
  if (!setup.error.empty()) {
    std::fprintf(stderr, "ssl_bench: %s\n", setup.error.c_str());
    return 1;
  }
  // Our server: every suite enabled, so the client's one choice decides.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t al = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &al) != 0) {
    std::fprintf(stderr, "ssl_bench: no loopback listener\n");
    return 1;
  }
  int ourPort = ntohs(a.sin_port);
  // NULL-MD5 is off by default; the server takes it as any other.
  SSOCK_EnableCipher(0x0001, 1);
  pid_t server = fork();
  if (server == 0) Serve(listener, setup.file);
  close(listener);

  // s_server -WWW serves paths under the folder it runs in.
  int peerPort = cvtest::FreePort();
  cvtest::Process peer;
  if (chdir(setup.dir.path().c_str()) != 0 ||
      !peer.Start({cvtest::FindProgram("openssl"), "s_server", "-accept", std::to_string(peerPort), "-tls1", "-cipher",
                   kPeerCipher, "-cert", "srv.pem", "-key", "srv.key", "-WWW", "-quiet"}) ||
      !cvtest::WaitForPort(peerPort, 20000)) {
    std::fprintf(stderr, "ssl_bench: openssl s_server did not start\n");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 1;
  }

  int failures = 0;
  // Same bytes: our client's SHA-1 of the file, s_time's count.
  for (uint16_t suite : {uint16_t(0x0001), uint16_t(0x0004), uint16_t(0x000A)}) {
    OnlySuite(suite);
    Fetched f = OneConnection(ourPort, false, true, true);
    uint8_t d[20];
    SCRY_Sha1Buffer(d, reinterpret_cast<const uint8_t*>(setup.file.data()), uint32_t(setup.file.size()));
    if (!f.ok || f.bytes != kFile || f.sha1 != std::string(reinterpret_cast<char*>(d), 20)) {
      std::fprintf(stderr, "ssl_bench: suite %04X: our client did not read the file intact\n", suite);
      failures++;
    }
  }
  if (PeerBulk(peerPort) < 0) {
    std::fprintf(stderr, "ssl_bench: s_time did not read whole copies of the file\n");
    failures++;
  }
  if (failures) {
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 1;
  }

  // The peer's record work beyond NULL-MD5's for our other suites.
  struct Extra {
    const char* algorithm;
    bool legacy;
    double sign;
  };
  const std::vector<Extra> kNone, kRc4 = {{"rc4", true, 1}},
                                  kTripleDes = {{"des-ede3-cbc", false, 1}, {"sha1", false, 1}, {"md5", false, -1}};
  struct Case {
    const char* name;
    uint16_t suite;
    int kind;  // 0 full handshake, 1 resumed, 2 bulk
    const std::vector<Extra>* extra;
    std::vector<double> ours, peer;
  } cases[] = {
      {"full NULL-MD5", 0x0001, 0, &kNone, {}, {}},      {"resumed NULL-MD5", 0x0001, 1, &kNone, {}, {}},
      {"bulk NULL-MD5", 0x0001, 2, &kNone, {}, {}},      {"bulk RC4-MD5", 0x0004, 2, &kRc4, {}, {}},
      {"bulk 3DES-SHA", 0x000A, 2, &kTripleDes, {}, {}},
  };
  for (int round = 0; round < kRounds; round++)
    for (Case& c : cases) {
      if (only && !std::strstr(c.name, only)) continue;
      OnlySuite(c.suite);
      SSOCK_FlushSessionCache();
      double o = c.kind == 2 ? OursBulk(ourPort) : OursHandshakes(ourPort, c.kind == 1);
      double p = c.kind == 2 ? PeerBulk(peerPort) : PeerHandshakes(peerPort, c.kind == 1);
      for (const Extra& e : *c.extra) {
        const double each = p < 0 ? -1 : SpeedSecondsPerMB(e.algorithm, e.legacy);
        p = each < 0 ? -1 : p + e.sign * each;
      }
      if (o < 0 || p < 0) {
        std::fprintf(stderr, "ssl_bench: %s: a run failed (ours %s, peer %s)\n", c.name, o < 0 ? "failed" : "ok",
                     p < 0 ? "failed" : "ok");
        failures++;
        continue;
      }
      c.ours.push_back(o);
      c.peer.push_back(p);
    }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);

  std::printf("%-18s %14s %14s %8s   (peer: TLS 1.0 NULL-MD5, plus openssl speed's cipher time for RC4 and 3DES)\n",
              "SSL, RSA-1024", "ours", "openssl", "ratio");
  for (const Case& c : cases) {
    if (c.ours.empty()) continue;
    double o = Median(c.ours), p = Median(c.peer);
    if (c.kind == 2) std::printf("%-18s %9.1f MB/s %9.1f MB/s %8.2f\n", c.name, 1 / o, 1 / p, o / p);
    else std::printf("%-18s %11.0f /s %11.0f /s %8.2f\n", c.name, 1 / o, 1 / p, o / p);
  }
  std::printf("medians of %d interleaved rounds; ratio = our time / openssl's time per connection or per MB\n",
              kRounds);
  return failures ? 1 : 0;
}
