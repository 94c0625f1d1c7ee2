// The built-in socket, wait and host-lookup behaviour used when a handle has
// no hook in the matching slot. Sockets are non-blocking so that reading a
// response never blocks once the socket runs dry; select is the process's
// own (the runtime exports its select under the C library's name, and it
// blocks only the calling thread).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ldap/ldapint.h"

ssize_t ldc_sys_read(int fd, void* buf, size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Waits for room instead of failing on a full send buffer: requests are small
// and the caller asked for them to be sent.
ssize_t ldc_sys_write(int fd, const void* buf, size_t n) {
  for (;;) {
    ssize_t w = ::send(fd, buf, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, buf, n);
    if (w >= 0) return w;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return w;
    if (fd >= FD_SETSIZE) return -1;
    fd_set ws;
    FD_ZERO(&ws);
    FD_SET(fd, &ws);
    if (::select(fd + 1, nullptr, &ws, nullptr, nullptr) < 0 && errno != EINTR) return -1;
  }
}

int ldc_sys_select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* tv) {
  return ::select(nfds, r, w, e, tv);
}

int ldc_sys_socket(int domain, int type, int protocol) {
  int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return fd;
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Seconds a connect may take before the address is given up.
static const int kConnectTimeoutSeconds = 30;

int ldc_sys_connect(int fd, const struct sockaddr* addr, socklen_t len) {
  if (::connect(fd, addr, len) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return -1;
  if (fd >= FD_SETSIZE) return -1;
  struct timeval tv = {kConnectTimeoutSeconds, 0};
  fd_set ws;
  for (;;) {
    FD_ZERO(&ws);
    FD_SET(fd, &ws);
    int n = ::select(fd + 1, nullptr, &ws, nullptr, &tv);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      errno = n == 0 ? ETIMEDOUT : errno;
      return -1;
    }
    break;
  }
  int err = 0;
  socklen_t el = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) < 0) return -1;
  if (err) {
    errno = err;
    return -1;
  }
  return 0;
}

int ldc_sys_close(int fd) { return ::close(fd); }

// Fills result from the system resolver; the addresses live in buf, and a
// buffer too small for them keeps the ones that fit.
LdcHostEnt* ldc_sys_gethostbyname(const char* name, LdcHostEnt* result, char* buf, int buflen, int* err) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) {
    if (err) *err = HOST_NOT_FOUND;
    return nullptr;
  }
  size_t count = 0;
  for (struct addrinfo* a = res; a; a = a->ai_next) ++count;
  size_t room = buflen > 0 ? static_cast<size_t>(buflen) : 0;
  // Each address takes a pointer slot and 4 bytes; one more slot ends the list.
  size_t fit = room >= sizeof(char*) ? (room - sizeof(char*)) / (sizeof(char*) + 4) : 0;
  if (count > fit) count = fit;
  if (count == 0) {
    freeaddrinfo(res);
    if (err) *err = NO_RECOVERY;
    return nullptr;
  }
  char** slots = reinterpret_cast<char**>(buf);
  char* addrs = buf + (count + 1) * sizeof(char*);
  size_t i = 0;
  for (struct addrinfo* a = res; a && i < count; a = a->ai_next, ++i) {
    const struct sockaddr_in* sin = reinterpret_cast<const struct sockaddr_in*>(a->ai_addr);
    memcpy(addrs + 4 * i, &sin->sin_addr, 4);
    slots[i] = addrs + 4 * i;
  }
  slots[count] = nullptr;
  freeaddrinfo(res);
  result->h_name = const_cast<char*>(name);
  result->h_addr_list = slots;
  return result;
}

int ldc_sys_dtablesize(void) {
  static int size = 0;
  if (!size) {
    struct rlimit rl;
    int n = getrlimit(RLIMIT_NOFILE, &rl) == 0 ? static_cast<int>(rl.rlim_cur) : FD_SETSIZE;
    if (n <= 0 || n >= FD_SETSIZE) n = FD_SETSIZE - 1;
    size = n;
  }
  return size;
}
