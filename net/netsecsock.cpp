// The per-socket layer: the descriptor table of SecureSocket records, the
// global option defaults, the plain method table and the routing of every
// socket call through a record's table.
//
// Invariants: a descriptor has at most one record; records of descriptors 0
// to 255 sit in their direct slot, the others at the head of chain (fd & 15).
// One monitor guards the table and the defaults; a record itself belongs to
// the thread that owns its socket, so the calls run unlocked once found.
#include "net/netsecsock.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/rtclock.h"
#include "runtime/rtmonitor.h"
#include "security/token/secerr.h"

namespace {

constexpr int kDirect = 256;
// Must stay a power of two, because the chain is picked with fd & (kChains - 1). Descriptors 300
// and 316 both give 12 and so share chain 12.
constexpr int kChains = 16;

struct Table {
  SecureSocket* direct[kDirect];
  SecureSocket* chains[kChains];
  // Options 1, 2, 3, 5 to 11 by number; 9 and 10 are on.
  uint8_t defaults[12];
  // Borrowed, not owned: the table keeps only the pointer, and it is null until a layer is
  // installed.
  const SecSocketLayer* layer;
};

// Built on first use, so a caller running during static initialisation still finds a filled table.
// The value-initialised Table leaves both record arrays, the layer and the remaining defaults at
// zero.
Table& T() {
  static Table table = [] {
    Table t{};
    t.defaults[SSOCK_OPT_ENABLE_SSL2] = 1;
    t.defaults[SSOCK_OPT_ENABLE_SSL3] = 1;
    return t;
  }();
  return table;
}

RtMonitor& Lock() {
  static RtMonitor monitor{};
  // The comma expression runs PR_MonitorInit inside the initialiser of a static local, so it
  // happens exactly once even when two threads arrive together.
  static const bool ready = (PR_MonitorInit(&monitor, 0, "secure-socket-table"), true);
  (void)ready;
  return monitor;
}

// Holds the table monitor for a scope, so early returns release it too. Copying is deleted because
// a copy would exit the monitor a second time.
struct Held {
  Held() { PR_MonitorEnter(&Lock()); }
  ~Held() { PR_MonitorExit(&Lock()); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Always returns -1, which lets a caller record the code and leave in one return statement.
int Fail(int code) {
  SERR_Set(code);
  return -1;
}
// errno has to be read before another system call can overwrite it, so this belongs directly after
// the call that failed.
int FailErrno() { return Fail(errno); }

// Guards the indexing of defaults, which has 12 entries, and the use of FlagOf. 0, 4 and 12 are
// all refused.
bool KnownOption(int option) { return option >= 1 && option <= 11 && option != 4; }

// Maps an option number to its byte in the record. Callers dereference the result unchecked, so
// the number must have passed KnownOption or come from kCopiedOptions.
uint8_t* FlagOf(SecureSocket* ss, int option) {
  switch (option) {
    case SSOCK_OPT_SECURITY: return &ss->useSecurity;
    case SSOCK_OPT_SOCKS: return &ss->useSocks;
    case SSOCK_OPT_REQUEST_CLIENT_CERT: return &ss->requestClientCert;
    case SSOCK_OPT_NONBLOCKING_WRITES: return &ss->nonBlockingWrites;
    case SSOCK_OPT_DEFER_HANDSHAKE: return &ss->deferHandshake;
    case SSOCK_OPT_HANDSHAKE_AS_CLIENT: return &ss->handshakeAsClient;
    case SSOCK_OPT_HANDSHAKE_AS_SERVER: return &ss->handshakeAsServer;
    case SSOCK_OPT_ENABLE_SSL2: return &ss->enableSSL2;
    case SSOCK_OPT_ENABLE_SSL3: return &ss->enableSSL3;
    case SSOCK_OPT_NO_SESSION_CACHE: return &ss->noSessionCache;
    default: return nullptr;
  }
}

// Each number here needs a case in FlagOf and an entry in defaults, since the loops over this list
// use both without a check.
constexpr int kCopiedOptions[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11};

// Unlinks the record of fd from the table; the caller holds the lock.
void Unlink(SecureSocket* ss) {
  Table& t = T();
  if (ss->fd >= 0 && ss->fd < kDirect) {
    // The slot is cleared only if it still holds this very record; one that has since taken the
    // same descriptor number stays in place.
    if (t.direct[ss->fd] == ss) t.direct[ss->fd] = nullptr;
    return;
  }
  // p points at the link itself, either the chain head or some record's next, so removing the
  // first record needs no special case.
  for (SecureSocket** p = &t.chains[ss->fd & (kChains - 1)]; *p; p = &(*p)->next)
    if (*p == ss) {
      *p = ss->next;
      ss->next = nullptr;
      return;
    }
}

SecureSocket* FindLocked(int fd) {
  Table& t = T();
  // A negative number would otherwise index in front of the direct array.
  if (fd < 0) return nullptr;
  if (fd < kDirect) return t.direct[fd];
  for (SecureSocket* s = t.chains[fd & (kChains - 1)]; s; s = s->next)
    if (s->fd == fd) return s;
  return nullptr;
}

// The monitor covers only the lookup. The returned record is used unlocked, which relies on the
// calling thread owning the socket.
SecureSocket* Find(int fd) {
  SecureSocket* ss;
  {
    Held h;
    ss = FindLocked(fd);
  }
  if (!ss) SERR_Set(EBADF);
  return ss;
}

// Called by the runtime's select with time slicing held off: no monitor may
// be taken there. Records are unlinked before they are freed, so a record
// found here is live for the length of the call.
int PendingHook(int fd) {
  SecureSocket* ss = FindLocked(fd);
  // Without security or a gather record there can be no decrypted bytes held back, so the
  // descriptor's own readiness tells the whole story.
  if (!ss || !ss->useSecurity || !ss->gather) return 0;
  const SecSocketLayer* layer = T().layer;
  return layer && layer->pendingBytes ? layer->pendingBytes(ss) : 0;
}

// ---- the plain table ----

int PlainConnect(SecureSocket* ss, const sockaddr* address, socklen_t length) {
  // Nothing waits here: on a non-blocking descriptor a connect under way returns -1 with
  // EINPROGRESS as the last error.
  return connect(ss->fd, address, length) < 0 ? FailErrno() : 0;
}

int PlainAccept(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  int fd;
  do fd = accept(ss->fd, address, length);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return FailErrno();
  // The caller goes on with the new descriptor through this layer.
  if (!SSOCK_CloneState(ss, fd)) {
    // The caller has not seen this descriptor yet, so it must be closed here or it would leak. The
    // last error is the one the clone left.
    close(fd);
    return -1;
  }
  return fd;
}

int PlainBind(SecureSocket* ss, const sockaddr* address, socklen_t length) {
  return bind(ss->fd, address, length) < 0 ? FailErrno() : 0;
}
int PlainListen(SecureSocket* ss, int backlog) { return listen(ss->fd, backlog) < 0 ? FailErrno() : 0; }
int PlainShutdown(SecureSocket* ss, int how) { return shutdown(ss->fd, how) < 0 ? FailErrno() : 0; }
int PlainIoctl(SecureSocket* ss, unsigned long request, void* argument) {
  return ioctl(ss->fd, request, argument) < 0 ? FailErrno() : 0;
}

int PlainRecv(SecureSocket* ss, void* buffer, int size, int flags) {
  ssize_t n;
  do n = recv(ss->fd, buffer, size_t(size), flags);
  while (n < 0 && errno == EINTR);
  // Descriptors that are not sockets, such as pipes, are served by read instead. That works only
  // with flags at 0, because read has no way to honour them.
  if (n < 0 && errno == ENOTSOCK && flags == 0) {
    do n = read(ss->fd, buffer, size_t(size));
    while (n < 0 && errno == EINTR);
  }
  // A result of 0 is passed on as it is and means the end of the stream.
  return n < 0 ? FailErrno() : int(n);
}
int PlainSend(SecureSocket* ss, const void* bytes, int length, int flags) {
  return SSOCK_FullSend(ss, bytes, length, flags);
}
int PlainRead(SecureSocket* ss, void* buffer, int size) {
  ssize_t n;
  do n = read(ss->fd, buffer, size_t(size));
  while (n < 0 && errno == EINTR);
  return n < 0 ? FailErrno() : int(n);
}
int PlainWrite(SecureSocket* ss, const void* bytes, int length) { return SSOCK_FullSend(ss, bytes, length, 0); }
int PlainGetPeerName(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  return getpeername(ss->fd, address, length) < 0 ? FailErrno() : 0;
}
int PlainGetSockName(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  return getsockname(ss->fd, address, length) < 0 ? FailErrno() : 0;
}
int PlainGetSockOpt(SecureSocket* ss, int level, int name, void* value, socklen_t* length) {
  return getsockopt(ss->fd, level, name, value, length) < 0 ? FailErrno() : 0;
}
int PlainSetSockOpt(SecureSocket* ss, int level, int name, const void* value, socklen_t length) {
  return setsockopt(ss->fd, level, name, value, length) < 0 ? FailErrno() : 0;
}
int PlainImport(SecureSocket* ss, int newFd) {
  SecureSocket* fresh = SSOCK_AttachState(newFd);
  if (!fresh) return -1;
  fresh->methods = ss->methods;
  return newFd;
}
int PlainDup2(SecureSocket* ss, int newFd) {
  // Has to come first: cloning a record onto its own descriptor would make SSOCK_AttachState free
  // ss as the old record and then copy from freed memory.
  if (newFd == ss->fd) return newFd;
  int rc = dup2(ss->fd, newFd);
  if (rc < 0) return FailErrno();
  // dup2 has already closed whatever newFd referred to; the clone likewise replaces any record
  // still filed under that number.
  if (!SSOCK_CloneState(ss, newFd)) {
    close(newFd);
    return -1;
  }
  return rc;
}

// Filled by position, so the order must match the members of SecSocketMethods exactly. Slots with
// the same signature, such as getpeername and getsockname, could be swapped without a compile
// error.
const SecSocketMethods kPlain = {
    PlainConnect,     PlainAccept,     PlainBind,       PlainListen, PlainShutdown, PlainIoctl,
    SSOCK_PlainClose, PlainRecv,       PlainSend,       PlainRead,   PlainWrite,    PlainGetPeerName,
    PlainGetSockName, PlainGetSockOpt, PlainSetSockOpt, PlainImport, PlainDup2,
};

// Picks the table for the record's options, making the parts a table needs.
int SelectMethods(SecureSocket* ss) {
  const SecSocketLayer* layer;
  {
    Held h;
    layer = T().layer;
  }
  if (ss->useSocks) {
    // The table and the function that makes its parts are both checked before anything is made for
    // the record.
    if (!layer || !layer->socks || !layer->ensureSocks) return Fail(EINVAL);
    if (layer->ensureSocks(ss) < 0) return -1;
  }
  if (ss->useSecurity) {
    if (!layer || !layer->ssl || !layer->ensureSecurity) return Fail(SSLERR_SSL_DISABLED);
    // With both options on, a layer that has only the two separate tables is not enough; the
    // combined one must exist.
    if (ss->useSocks && !layer->sslOverSocks) return Fail(EINVAL);
    if (layer->ensureSecurity(ss) < 0) return -1;
  }
  // The table changes only after every check has passed, so a failed call leaves ss->methods as it
  // was.
  if (ss->useSocks && ss->useSecurity) ss->methods = layer->sslOverSocks;
  else if (ss->useSocks) ss->methods = layer->socks;
  else if (ss->useSecurity) ss->methods = layer->ssl;
  else ss->methods = &kPlain;
  return 0;
}

// Option 7 with 8 on (or 8 with 7) is refused; turning either off is not.
bool Conflicts(int option, int on, uint8_t seven, uint8_t eight) {
  // Turning an option off cannot create a conflict. To go from client to server, switch 7 off
  // first and then 8 on; the other order is refused.
  if (!on) return false;
  return (option == SSOCK_OPT_HANDSHAKE_AS_CLIENT && eight) || (option == SSOCK_OPT_HANDSHAKE_AS_SERVER && seven);
}

}  // namespace

// The structure is not copied, so it must outlive its use here. Records already attached keep
// their current table until option 1 or 2 is set on them.
void SSOCK_InstallLayer(const SecSocketLayer* layer) {
  Held h;
  T().layer = layer;
}

const SecSocketLayer* SSOCK_Layer() {
  Held h;
  return T().layer;
}

const SecSocketMethods* SSOCK_PlainMethods() { return &kPlain; }

SecureSocket* SSOCK_AttachState(int fd) {
  if (fd < 0) {
    SERR_Set(EBADF);
    return nullptr;
  }
  // Zeroed memory matters: null part pointers and buffers tell SSOCK_FreeState that there is
  // nothing to release.
  auto* ss = static_cast<SecureSocket*>(calloc(1, sizeof(SecureSocket)));
  if (!ss) {
    SERR_Set(SECERR_NO_MEMORY);
    return nullptr;
  }
  ss->fd = fd;
  ss->methods = &kPlain;
  SecureSocket* old;
  {
    Held h;
    Table& t = T();
    for (int option : kCopiedOptions) *FlagOf(ss, option) = t.defaults[option];
    old = FindLocked(fd);
    // A record can outlast its descriptor if that was closed without going through this layer.
    // When the system hands the number out again, the stale record is replaced, keeping one record
    // per descriptor.
    if (old) Unlink(old);
    if (fd < kDirect) {
      t.direct[fd] = ss;
    } else {
      ss->next = t.chains[fd & (kChains - 1)];
      t.chains[fd & (kChains - 1)] = ss;
    }
  }
  // Freed after the monitor is released, because SSOCK_FreeState enters it itself and may call
  // into the security library.
  if (old) SSOCK_FreeState(old);
  // The table is plain whatever the defaults say until an option is set on
  // the socket itself.
  PR_SetReadReadyHook(fd, PendingHook);
  return ss;
}

SecureSocket* SSOCK_FindState(int fd) { return Find(fd); }

SecureSocket* SSOCK_CloneState(SecureSocket* from, int fd) {
  // Attaching fills in the global defaults first; the loop below then overwrites them with the
  // options of the source record.
  SecureSocket* ss = SSOCK_AttachState(fd);
  if (!ss) return nullptr;
  for (int option : kCopiedOptions) *FlagOf(ss, option) = *FlagOf(from, option);
  ss->reserved = from->reserved;
  ss->methods = from->methods;
  ss->socksDestAddr = from->socksDestAddr;
  ss->socksDestPort = from->socksDestPort;
  const SecSocketLayer* layer = SSOCK_Layer();
  // Each record owns its peerID and frees it, so the text is duplicated rather than shared. A
  // source without one is not a failure.
  bool failed = from->peerID && !(ss->peerID = strdup(from->peerID));
  if (failed) SERR_Set(SECERR_NO_MEMORY);
  if (!failed && ss->useSecurity) failed = !layer || !layer->copySecurity || layer->copySecurity(ss, from) < 0;
  // The SOCKS record is made anew for the clone, while the security record above is copied from
  // the source.
  if (!failed && ss->useSocks) failed = !layer || !layer->ensureSocks || layer->ensureSocks(ss) < 0;
  if (failed) {
    // Leave the descriptor to the caller; only the record goes.
    {
      Held h;
      // Unlinking comes before the free, since PendingHook reads the table without the monitor and
      // counts on finding only live records.
      Unlink(ss);
    }
    PR_SetReadReadyHook(fd, nullptr);
    SSOCK_FreeState(ss);
    return nullptr;
  }
  return ss;
}

void SSOCK_FreeState(SecureSocket* ss) {
  if (!ss) return;
  if (ss->parked) {
    ss->closePending = 1;
    return;
  }
  // The layer is asked only when it has made some part, so a purely plain record can be freed with
  // no layer installed.
  if (ss->socks || ss->security || ss->ssl3 || ss->gather) {
    const SecSocketLayer* layer = SSOCK_Layer();
    if (layer && layer->freeParts) layer->freeParts(ss);
  }
  free(ss->heldWrite.bytes);
  free(ss->unsent.bytes);
  free(ss->peerID);
  free(ss);
}

int SSOCK_PlainClose(SecureSocket* ss) {
  // Saved because the record may be gone by the time the descriptor is closed.
  int fd = ss->fd;
  {
    Held h;
    Unlink(ss);
  }
  PR_SetReadReadyHook(fd, nullptr);
  SSOCK_FreeState(ss);
  // The close comes last: once it returns, another thread may be given the same number and attach
  // its own record and hook, which the steps above would then wipe out.
  return close(fd) < 0 ? FailErrno() : 0;
}

int SSOCK_OpenStream(int family, int type, int protocol) {
  // On Linux the low four bits carry the socket type, with SOCK_NONBLOCK and SOCK_CLOEXEC above
  // them, so SOCK_STREAM | SOCK_CLOEXEC is accepted and SOCK_DGRAM refused.
  if ((type & 0xf) != SOCK_STREAM) return Fail(EINVAL);
  int fd = socket(family, type, protocol);
  if (fd < 0) return FailErrno();
  if (!SSOCK_AttachState(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Expands to a whole function body and expects the descriptor parameter to be named socket. The ##
// drops the comma when a call such as close has no further arguments. Nothing touches ss after the
// call, as the close slot may have freed it.
#define ROUTE(call, ...)           \
  SecureSocket* ss = Find(socket); \
  if (!ss) return -1;              \
  return ss->methods->call(ss, ##__VA_ARGS__)

int SSOCK_Connect(int socket, const sockaddr* address, socklen_t length) { ROUTE(connect, address, length); }
int SSOCK_Accept(int socket, sockaddr* address, socklen_t* length) { ROUTE(accept, address, length); }
int SSOCK_Bind(int socket, const sockaddr* address, socklen_t length) { ROUTE(bind, address, length); }
int SSOCK_Listen(int socket, int backlog) { ROUTE(listen, backlog); }
int SSOCK_Shutdown(int socket, int how) { ROUTE(shutdown, how); }
int SSOCK_Ioctl(int socket, unsigned long request, void* argument) { ROUTE(ioctl, request, argument); }
int SSOCK_Close(int socket) { ROUTE(close); }
int SSOCK_Recv(int socket, void* buffer, int size, int flags) { ROUTE(recv, buffer, size, flags); }
int SSOCK_Send(int socket, const void* bytes, int length, int flags) { ROUTE(send, bytes, length, flags); }
int SSOCK_Read(int socket, void* buffer, int size) { ROUTE(read, buffer, size); }
int SSOCK_Write(int socket, const void* bytes, int length) { ROUTE(write, bytes, length); }
int SSOCK_GetSockName(int socket, sockaddr* address, socklen_t* length) { ROUTE(getsockname, address, length); }
int SSOCK_GetSockOpt(int socket, int level, int name, void* value, socklen_t* length) {
  ROUTE(getsockopt, level, name, value, length);
}
int SSOCK_SetSockOpt(int socket, int level, int name, const void* value, socklen_t length) {
  ROUTE(setsockopt, level, name, value, length);
}
#undef ROUTE

int SSOCK_FullSend(SecureSocket* ss, const void* bytes, int length, int flags) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  int done = 0;
  // Remembered across rounds, so after the first ENOTSOCK the remaining bytes go straight to
  // write.
  bool notSocket = false;
  while (done < length) {
    ssize_t n;
    if (!notSocket) {
      // A peer that went away must show as EPIPE, not end the program.
      n = send(ss->fd, p + done, size_t(length - done), flags | MSG_NOSIGNAL);
      if (n < 0 && errno == ENOTSOCK) notSocket = true;
    }
    // Also runs in the round where send has just failed, replacing its n, so no bytes are skipped.
    if (notSocket) n = write(ss->fd, p + done, size_t(length - done));
    if (n >= 0) {
      done += int(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FailErrno();
    // Of 1000 bytes, if 600 went before the would-block, this returns 600; with none sent it fails
    // with EAGAIN. Without nonBlockingWrites the loop waits below and sends the other 400.
    if (ss->nonBlockingWrites) return done > 0 ? done : Fail(EAGAIN);
    pollfd w{ss->fd, POLLOUT, 0};
    // Waits without a time limit. A hang-up or error also ends the wait, and the next send then
    // reports it.
    while (poll(&w, 1, -1) < 0 && errno == EINTR) {
    }
  }
  return done;
}

int SSOCK_SetOption(int socket, int option, int on) {
  SecureSocket* ss = Find(socket);
  if (!ss) return -1;
  on = on ? 1 : 0;
  if (!KnownOption(option) || Conflicts(option, on, ss->handshakeAsClient, ss->handshakeAsServer))
    return Fail(SECERR_INVALID_ARGS);
  uint8_t* flag = FlagOf(ss, option);
  uint8_t was = *flag;
  *flag = uint8_t(on);
  // Only these two options decide the method table; the others are just stored in the record.
  if (option == SSOCK_OPT_SECURITY || option == SSOCK_OPT_SOCKS) {
    if (SelectMethods(ss) < 0) {
      // Saved because selecting again for the restored options may set a different code. Turning
      // SSL on with no layer thus reports SSLERR_SSL_DISABLED, with the flag back at its old
      // value.
      int32_t code = SERR_Get();
      *flag = was;
      SelectMethods(ss);
      SERR_Set(code);
      return -1;
    }
  }
  return 0;
}

// Affects only records attached later, since each one copies the defaults when it is made.
int SSOCK_SetDefaultOption(int option, int on) {
  on = on ? 1 : 0;
  bool flush = false;
  const SecSocketLayer* layer;
  {
    Held h;
    Table& t = T();
    if (!KnownOption(option) || Conflicts(option, on, t.defaults[7], t.defaults[8])) return Fail(SECERR_INVALID_ARGS);
    // True only for a real change: setting SSL2 to 1 while it is already 1 leaves the session
    // cache alone.
    flush = (option == SSOCK_OPT_ENABLE_SSL2 || option == SSOCK_OPT_ENABLE_SSL3) && t.defaults[option] != on;
    t.defaults[option] = uint8_t(on);
    layer = t.layer;
  }
  // Called with the monitor released, using the layer pointer read while it was held.
  if (flush && layer && layer->flushSessionCache) layer->flushSessionCache();
  return 0;
}

int SSOCK_GetDefaultOption(int option) {
  if (!KnownOption(option)) return Fail(SECERR_INVALID_ARGS);
  Held h;
  return T().defaults[option];
}

int SSOCK_SetPeerID(int socket, const char* text) {
  SecureSocket* ss = Find(socket);
  if (!ss) return -1;
  // Copied before the old text is freed, so running out of memory keeps the old one and passing in
  // the record's own peerID works. A null text clears it.
  char* copy = text ? strdup(text) : nullptr;
  if (text && !copy) return Fail(SECERR_NO_MEMORY);
  free(ss->peerID);
  ss->peerID = copy;
  return 0;
}

int SSOCK_SetSocksServer(int socket, uint32_t address, uint16_t port) {
  SecureSocket* ss = Find(socket);
  if (!ss) return -1;
  const SecSocketLayer* layer = SSOCK_Layer();
  if (!layer || !layer->setSocksServer) return Fail(EINVAL);
  return layer->setSocksServer(ss, address, port);
}

// Applies the same conditions as PendingHook, but with the monitor held for the lookup. A missing
// record gives 0, not -1, so only the last error tells it from an empty socket.
int SSOCK_PendingBytes(int socket) {
  SecureSocket* ss;
  {
    Held h;
    ss = FindLocked(socket);
  }
  if (!ss) {
    SERR_Set(EBADF);
    return 0;
  }
  if (!ss->useSecurity || !ss->gather) return 0;
  const SecSocketLayer* layer = SSOCK_Layer();
  return layer && layer->pendingBytes ? layer->pendingBytes(ss) : 0;
}

int SSOCK_RestartHandshake(int socket, int asServer) {
  SecureSocket* ss = Find(socket);
  if (!ss) return -1;
  // A plain socket counts as success, so callers need not check for security first.
  if (!ss->useSecurity) return 0;
  const SecSocketLayer* layer = SSOCK_Layer();
  if (!layer || !layer->restartHandshake) return Fail(SSLERR_SSL_DISABLED);
  return layer->restartHandshake(ss, asServer);
}
