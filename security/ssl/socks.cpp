// The SOCKS 4 client: the rules that decide which destinations are reached
// through the server (read once per process from the configuration file,
// else built in), and the SOCKS slots of the SOCKS and SSL-over-SOCKS method
// tables. SOCKS 4 speaks IPv4 only. A CONNECT sends its request at once and
// leaves the 8-byte reply to the handshake runner, so the caller's first
// read or write (or the SSL handshake) collects it.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/rtsystem.h"
#include "runtime/xp_file.h"
#include "security/ssl/sslint.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

// Sends a socket's traffic straight to its destination or through a SOCKS 4 server, as the first
// matching rule says. Connect and bind ask SSOCK_SocksMatch and store the answer in the socket's
// SecSocksInfo; listen, accept and getsockname read it later, so they depend on that earlier call.
// On the server route SendRequest writes the request and ReplyStep gathers the reply, called by
// the handshake runner after a connect, or by WaitForReply's blocking loop for bind and accept.
// Receive and send finish a pending step before they move data.
struct SecSocksInfo {
  // The rule's answer from the last connect or bind: 1 past the server, 0 through it.
  int32_t direct;
  int32_t bound;
  uint32_t serverAddress;  // network order
  uint16_t serverPort;     // host order; 0: the default
  // What SSOCK_SocksGetSockName reports for a socket bound through the server.
  sockaddr_in boundAddress;
  uint32_t replyAddress;  // network order
  uint16_t replyPort;     // network order
  uint8_t reply[8];
  // Bytes of reply received so far, which lets ReplyStep resume after a partial read.
  uint32_t replyHave;
  // Keeps a repeated connect call from sending the request twice.
  bool requestSent;
};
static_assert(sizeof(sockaddr_in) == 16);

namespace {
// OpOf returns a position in its word table plus one, so the first six values must keep that
// table's order. 0 is left for an unknown word, and kAny has no spelling in the file.
enum : int { kLt = 1, kEq, kLe, kGt, kNeq, kGe, kAny };
struct Rule {
  bool direct;
  uint32_t address, mask;  // network order
  int op;
  uint16_t port;
};

struct Rules {
  bool read = false;
  bool failed = false;
  std::vector<Rule> list;
  std::string path = "/etc/socks.conf";
  // -1 until the service database has been asked; then the port is kept for the life of the
  // process.
  int servicePort = -1;
};
Rules& R() {
  static Rules r;
  return r;
}

// Puts the code in both the library's error and errno, since callers may look at either. The code
// comes in by value, so passing errno itself works.
int Fail(int code) {
  SERR_Set(code);
  errno = code;
  return -1;
}

// Dotted decimal; a missing part repeats the text left (so "10" is
// 10.10.10.10).
uint32_t ParseAddress(const char* text) {
  uint8_t b[4];
  const char* p = text;
  for (int i = 0; i < 4; i++) {
    b[i] = uint8_t(strtoul(p, nullptr, 10));
    // Without another dot p stays put and the same number is read again: "192.168" becomes
    // 192.168.168.168. The bytes are stored in text order, which is network order.
    if (const char* dot = std::strchr(p, '.')) p = dot + 1;
  }
  uint32_t a;
  std::memcpy(&a, b, 4);
  return a;
}

int OpOf(const char* s) {
  static const char* const kOps[] = {"lt", "eq", "le", "gt", "neq", "ge"};
  for (int i = 0; i < 6; i++)
    if (std::strcmp(s, kOps[i]) == 0) return i + 1;
  return 0;
}

// The order matters because the first match wins: loopback and the host's own network go direct,
// then a zero mask sends the rest to the server.
void AddBuiltins(uint32_t host) {
  std::vector<Rule>& l = R().list;
  l.push_back({true, htonl(0x7f000001), 0xffffffffu, kAny, 0});
  uint32_t net = host;
  reinterpret_cast<uint8_t*>(&net)[3] = 255;
  l.push_back({true, net, htonl(0xffffff00), kAny, 0});
  l.push_back({false, 0xffffffffu, 0, kAny, 0});
}

bool HostAddress(uint32_t* out) {
  char name[100] = {};
  // One byte less than the buffer keeps the final zero in place even if the name is cut.
  if (gethostname(name, sizeof name - 1) != 0) return false;
  hostent he = {}, *hp;
  char buf[2048];
  int err = 0;
  hp = PR_HostByName(name, &he, buf, sizeof buf, &err);
  if (!hp || hp->h_addrtype != AF_INET || !hp->h_addr_list[0]) return false;
  // The address lies in the local buffer, so it is copied out before returning; the AF_INET test
  // above guarantees its four bytes.
  std::memcpy(out, hp->h_addr_list[0], 4);
  return true;
}

bool Holds(const Rule& r, uint16_t port) {
  switch (r.op) {
    case kLt: return port < r.port;
    case kEq: return port == r.port;
    case kLe: return port <= r.port;
    case kGt: return port > r.port;
    case kNeq: return port != r.port;
    case kGe: return port >= r.port;
    default: return true;
  }
}

// The socket's own port comes first, then the "socks" service entry, then 1080.
uint16_t ServerPort(const SecSocksInfo* si) {
  if (si->serverPort) return si->serverPort;
  Rules& r = R();
  if (r.servicePort < 0) {
    servent* s = getservbyname("socks", "tcp");
    r.servicePort = s ? ntohs(uint16_t(s->s_port)) : 1080;
  }
  return uint16_t(r.servicePort);
}

sockaddr_in ServerAddress(const SecSocksInfo* si) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = si->serverAddress;
  a.sin_port = htons(ServerPort(si));
  return a;
}

// The login name of the effective user.
bool UserName(std::string* out) {
  passwd pw, *found = nullptr;
  std::vector<char> buf(4096);
  // The strings in pw point into buf, so the name has to be copied before the function ends.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return false;
  *out = found->pw_name;
  return !out->empty();
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that could
    // end the process.
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Waits without limit even on a non-blocking socket, because a request cut in half could not
      // be resumed later.
      pollfd w = {fd, POLLOUT, 0};
      poll(&w, 1, -1);
      continue;
    }
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

int SendRequest(SecureSocket* ss, uint8_t command, uint32_t address, uint16_t portNet) {
  std::string user;
  if (!UserName(&user)) return Fail(EINVAL);
  // Version 4, the command (1 connect, 2 bind), port, address, then the user name and a zero byte.
  // Port and address arrive in network order and are copied unchanged. A three-letter user name
  // makes 12 bytes.
  std::vector<uint8_t> req = {4, command, 0, 0, 0, 0, 0, 0};
  std::memcpy(&req[2], &portNet, 2);
  std::memcpy(&req[4], &address, 4);
  req.insert(req.end(), user.begin(), user.end());
  req.push_back(0);
  // A send that returns 0 may leave errno at 0, hence the EIO.
  if (!SendAll(ss->fd, req.data(), req.size())) return Fail(errno ? errno : EIO);
  // The next reply has to be collected from its first byte.
  ss->socks->replyHave = 0;
  return 0;
}

// The 8-byte reply: -2 while it has not all come.
int ReplyStep(SecureSocket* ss) {
  SecSocksInfo* si = ss->socks;
  while (si->replyHave < 8) {
    // Asks only for the bytes still missing, so data that follows the reply stays in the socket
    // for the caller.
    ssize_t n = recv(ss->fd, si->reply + si->replyHave, 8 - si->replyHave, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Fail(EIO);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        SERR_Set(EAGAIN);
        // Not a failure: replyHave keeps what has come, and the next call continues from there.
        return -2;
      }
      return Fail(errno);
    }
    si->replyHave += uint32_t(n);
  }
  std::memcpy(&si->replyPort, si->reply + 2, 2);
  std::memcpy(&si->replyAddress, si->reply + 4, 4);
  // Done before the reply code is examined, so a refusal ends the step too. The test matters
  // because bind and accept call this without having installed it.
  if (ss->currentStep == ReplyStep) ss->currentStep = nullptr;
  // 91 to 93 are the SOCKS 4 rejection codes.
  if (si->reply[1] >= 91 && si->reply[1] <= 93) return Fail(ECONNREFUSED);
  return 0;
}

int WaitForReply(SecureSocket* ss) {
  for (;;) {
    int rc = ReplyStep(ss);
    if (rc != -2) return rc;
    // FD_SET is undefined for descriptors from FD_SETSIZE up, so those wait with poll instead.
    if (ss->fd >= FD_SETSIZE) {
      pollfd r = {ss->fd, POLLIN, 0};
      if (poll(&r, 1, -1) < 0 && errno != EINTR) return Fail(errno);
      continue;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ss->fd, &readable);
    int n = select(ss->fd + 1, &readable, nullptr, nullptr, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno);
    if (n == 0) return Fail(EIO);
  }
}

bool Ipv4(const sockaddr* a, socklen_t len, sockaddr_in* out) {
  if (!a || len < socklen_t(sizeof(sockaddr_in)) || a->sa_family != AF_INET) return false;
  std::memcpy(out, a, sizeof *out);
  return true;
}

// These are the steps SSOCK_RunHandshake has yet to finish before plain data may flow.
bool StepPending(const SecureSocket* ss) { return ss->currentStep || ss->nextStep || ss->securityStep; }

// Sends what SSOCK_SocksSend accepted while the reply was outstanding. The length is cleared only
// after success, so an error leaves the bytes held.
int SendHeldPlain(SecureSocket* ss) {
  SecGrowBuffer& h = ss->heldWrite;
  if (!h.length) return 0;
  if (SSOCK_FullSend(ss, h.bytes, int(h.length), 0) < 0) return -1;
  h.length = 0;
  return 0;
}
}  // namespace

// ======================= rules =======================

void SSOCK_SetSocksConfigPath(const char* path) { R().path = path ? path : "/etc/socks.conf"; }

// The path and the looked-up service port are kept.
void SSOCK_SocksResetForTest() {
  Rules& r = R();
  r.read = false;
  r.failed = false;
  r.list.clear();
}

int SSOCK_SocksReadConfig() {
  Rules& r = R();
  // Set before anything can fail, so SSOCK_SocksMatch does not try again for each connection.
  r.read = true;
  r.list.clear();
  uint32_t host = 0;
  // The host's address is needed for the built-in rules, so it is looked up before it is known
  // whether the file supplies any.
  if (!HostAddress(&host)) {
    r.failed = true;
    return -1;
  }
  const char* name = r.path.c_str();
  // A file that cannot be opened is no error: the list stays empty and the built-in rules are
  // used.
  if (FILE* f = XP_FileOpenByType(name, XPFile_SocksConfig, "r")) {
    char line[1001];
    int number = 0;
    while (std::fgets(line, sizeof line, f)) {
      number++;
      std::vector<std::string> fields;
      std::string field;
      for (char* p = line;; p++) {
        char c = *p;
        // A colon ends the line just as # does; the rest is ignored.
        bool end = c == 0 || c == '\n' || c == '#' || c == ':';
        if (end || c == ' ' || c == '\t') {
          // Runs of blanks produce no empty fields, and fields after the tenth are dropped.
          if (!field.empty() && fields.size() < 10) fields.push_back(field);
          field.clear();
          if (end) break;
        } else {
          field += c;
        }
      }
      if (fields.empty()) continue;
      if (fields.size() < 3) {
        std::fprintf(stderr, "%s:%d: bad config line\n", name, number);
        continue;
      }
      if (fields[0] != "direct" && fields[0] != "sockd") {
        std::fprintf(stderr, "%s:%d: bad command: \"%s\"\n", name, number, fields[0].c_str());
        continue;
      }
      Rule rule = {fields[0] == "direct", ParseAddress(fields[1].c_str()), ParseAddress(fields[2].c_str()), kAny, 0};
      // The comparison needs its port number, so it is read only from five fields on.
      if (fields.size() >= 5) {
        rule.op = OpOf(fields[3].c_str());
        if (!rule.op) {
          std::fprintf(stderr, "%s:%d: bad comparison op: \"%s\"\n", name, number, fields[3].c_str());
          // Drops the whole rule, which would otherwise apply to more ports than the line meant.
          continue;
        }
        rule.port = uint16_t(strtoul(fields[4].c_str(), nullptr, 10));
      }
      r.list.push_back(rule);
    }
    std::fclose(f);
  }
  if (r.list.empty()) AddBuiltins(host);
  return 0;
}

int SSOCK_SocksMatch(SecureSocket*, const sockaddr_in* destination) {
  Rules& r = R();
  if (!r.read) SSOCK_SocksReadConfig();
  // Without the host's address no rules were built, and destinations are then reached directly.
  if (r.failed) return 1;
  uint16_t port = ntohs(destination->sin_port);
  uint32_t a = destination->sin_addr.s_addr;
  // The first rule that fits decides, so narrower rules must stand before wider ones. If none
  // fits, the server is used.
  for (const Rule& rule : r.list)
    if ((rule.address & rule.mask) == (a & rule.mask) && Holds(rule, port)) return rule.direct ? 1 : 0;
  return 0;
}

// ======================= slots =======================

int SSOCK_SocksEnsure(SecureSocket* ss) {
  if (ss->socks) return 0;
  // Zeroed memory is the valid initial state: no server address, default port, nothing bound or
  // sent.
  ss->socks = static_cast<SecSocksInfo*>(calloc(1, sizeof(SecSocksInfo)));
  return ss->socks ? 0 : Fail(SECERR_NO_MEMORY);
}

void SSOCK_SocksFree(SecureSocket* ss) {
  free(ss->socks);
  ss->socks = nullptr;
}

// The structure holds no pointers, so plain assignment is a full copy. A source without SOCKS
// state leaves the target unchanged.
int SSOCK_SocksCopy(SecureSocket* to, const SecureSocket* from) {
  if (!from->socks) return 0;
  if (SSOCK_SocksEnsure(to) < 0) return -1;
  *to->socks = *from->socks;
  return 0;
}

// The address is in network order but the port in host order; port 0 selects the default.
int SSOCK_SocksSetServer(SecureSocket* ss, uint32_t address, uint16_t port) {
  if (SSOCK_SocksEnsure(ss) < 0) return -1;
  ss->socks->serverAddress = address;
  ss->socks->serverPort = port;
  return 0;
}

int SSOCK_SocksConnect(SecureSocket* ss, const sockaddr* address, socklen_t length) {
  SecSocksInfo* si = ss->socks;
  sockaddr_in dest;
  // A server address is required even when the rules then choose the direct route.
  if (!si || !si->serverAddress || !Ipv4(address, length, &dest)) return Fail(EINVAL);
  si->direct = SSOCK_SocksMatch(ss, &dest);
  sockaddr_in server = ServerAddress(si);
  const sockaddr* to = si->direct ? address : reinterpret_cast<const sockaddr*>(&server);
  socklen_t toLen = si->direct ? length : socklen_t(sizeof server);
  // On a non-blocking socket the first call fails with EINPROGRESS. When the caller repeats it,
  // EISCONN shows the connection is up and the request can go out.
  if (connect(ss->fd, to, toLen) < 0 && errno != EISCONN) return Fail(errno);
  if (si->direct || si->requestSent) return 0;
  if (SendRequest(ss, 1, dest.sin_addr.s_addr, dest.sin_port) < 0) return -1;
  si->requestSent = true;
  ss->socksDestAddr = dest.sin_addr.s_addr;
  ss->socksDestPort = dest.sin_port;
  // Leaves the reply to the next read, write or handshake, so connect itself does not wait for the
  // server's answer.
  ss->currentStep = ReplyStep;
  return 0;
}

int SSOCK_SocksBind(SecureSocket* ss, const sockaddr* address, socklen_t length) {
  SecSocksInfo* si = ss->socks;
  sockaddr_in local;
  if (!si || !si->serverAddress || !Ipv4(address, length, &local)) return Fail(EINVAL);
  si->direct = SSOCK_SocksMatch(ss, &local);
  int rc;
  if (si->direct) {
    rc = bind(ss->fd, address, length) < 0 ? Fail(errno) : 0;
    si->boundAddress = local;
  } else {
    sockaddr_in server = ServerAddress(si);
    if (connect(ss->fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) < 0 && errno != EISCONN)
      return Fail(errno);
    if (SendRequest(ss, 2, local.sin_addr.s_addr, local.sin_port) < 0) return -1;
    // Unlike connect, bind waits here, because the reply carries the address the server listens
    // on.
    rc = WaitForReply(ss);
    if (rc == 0) {
      si->boundAddress = {};
      si->boundAddress.sin_family = AF_INET;
      si->boundAddress.sin_port = si->replyPort;
      // A zero address in the reply stands for the server's own address.
      si->boundAddress.sin_addr.s_addr = si->replyAddress ? si->replyAddress : si->serverAddress;
    }
  }
  si->bound = 1;
  return rc;
}

int SSOCK_SocksListen(SecureSocket* ss, int backlog) {
  // On the server route the server does the listening, so there is nothing to do locally.
  if (ss->socks && !ss->socks->direct) return 0;
  return listen(ss->fd, backlog) < 0 ? Fail(errno) : 0;
}

int SSOCK_SocksAccept(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  SecSocksInfo* si = ss->socks;
  if (!length || *length < socklen_t(sizeof(sockaddr_in))) return Fail(EINVAL);
  if (!si || si->direct || !si->bound) {
    int fd;
    do fd = accept(ss->fd, address, length);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? Fail(errno) : fd;
  }
  // SOCKS 4 answers a bind twice; the second reply comes when the peer connects. The count must
  // restart, or the first reply would be taken for it.
  si->replyHave = 0;
  if (WaitForReply(ss) < 0) return -1;
  sockaddr_in peer = {};
  peer.sin_family = AF_INET;
  peer.sin_port = si->replyPort;
  peer.sin_addr.s_addr = si->replyAddress;
  if (address) std::memcpy(address, &peer, sizeof peer);
  *length = sizeof peer;
  // The peer's data arrives over the existing connection to the server, so the accepted socket is
  // a duplicate of this descriptor, not a new connection.
  int fd = dup(ss->fd);
  if (fd < 0) return Fail(errno);
  SecureSocket* fresh = SSOCK_CloneState(ss, fd);
  if (!fresh) {
    close(fd);
    return -1;
  }
  if (SSOCK_SocksCopy(fresh, ss) < 0) {
    SSOCK_PlainClose(fresh);
    return -1;
  }
  return fd;
}

int SSOCK_SocksGetSockName(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  SecSocksInfo* si = ss->socks;
  // Through the server, getsockname would give only the local end of the connection to it, so the
  // bound address is used instead.
  if (!si || si->direct || !si->bound) return getsockname(ss->fd, address, length) < 0 ? Fail(errno) : 0;
  if (!length || *length < socklen_t(sizeof(sockaddr_in))) return Fail(EINVAL);
  *length = sizeof(sockaddr_in);
  std::memcpy(address, &si->boundAddress, sizeof(sockaddr_in));
  return 0;
}

int SSOCK_SocksRecv(SecureSocket* ss, void* buffer, int size, int flags) {
  if (StepPending(ss)) {
    int rc = SSOCK_RunHandshake(ss);
    if (rc == -2) return Fail(EAGAIN);
    if (rc < 0) return rc;
    // Held bytes go out before the read, since the peer may be waiting for them before it answers.
    if (SendHeldPlain(ss) < 0) return -1;
  }
  ssize_t n;
  do n = recv(ss->fd, buffer, size_t(size), flags);
  while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : int(n);
}

int SSOCK_SocksRead(SecureSocket* ss, void* buffer, int size) { return SSOCK_SocksRecv(ss, buffer, size, 0); }

int SSOCK_SocksSend(SecureSocket* ss, const void* bytes, int length, int flags) {
  // Returns before the handshake, so an empty write does not start or wait for it.
  if (length == 0) return 0;
  if (StepPending(ss)) {
    int rc = SSOCK_RunHandshake(ss);
    if (rc == -2) {
      // The reply is not in: the bytes wait with the socket.
      if (ss->nonBlockingWrites || ss->heldWrite.length) return Fail(EAGAIN);
      // The write is reported as complete though the bytes are only held. One write can be held
      // this way; the next one before the reply gets EAGAIN.
      if (SSOCK_BufferAppend(&ss->heldWrite, bytes, uint32_t(length)) < 0) return -1;
      return length;
    }
    if (rc < 0) return rc;
    // Earlier held bytes must leave first to keep the stream in order.
    if (SendHeldPlain(ss) < 0) return -1;
  }
  return SSOCK_FullSend(ss, bytes, length, flags);
}

int SSOCK_SocksWrite(SecureSocket* ss, const void* bytes, int length) { return SSOCK_SocksSend(ss, bytes, length, 0); }
