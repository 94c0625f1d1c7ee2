// Host lookups, environment and system information. The resolver of the C
// library is not re-entrant and must not be interrupted by a thread switch:
// every lookup runs under "dns-lock" with SIGALRM (the time-slice clock)
// blocked.
#include "runtime/rtsystem.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"

namespace {

// The runtime's "dns-lock", made by start-up; before that there is one thread.
RtMonitor* DnsLock() {
  if (!PR_InitDone()) return nullptr;
  // The static is set once, by the first call that gets past the check above. Looking the monitor
  // up before start-up has finished would keep that early result for good.
  static RtMonitor* lock = PR_MonitorFind("dns-lock");
  return lock;
}

class LookupGuard {
 public:
  // SIGALRM is blocked before the monitor is entered, and the destructor undoes the two in
  // reverse, so no time-slice tick is delivered to this thread while it holds the lock.
  LookupGuard() {
    sigset_t alrm;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alrm, &old_);
    lock_ = DnsLock();
    if (lock_) PR_MonitorEnter(lock_);
  }
  ~LookupGuard() {
    if (lock_) PR_MonitorExit(lock_);
    // Restores the saved mask rather than unblocking SIGALRM, so a caller that already had it
    // blocked keeps it blocked.
    sigprocmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
  RtMonitor* lock_ = nullptr;
};

// Cuts pieces from the caller's buffer in order.
class Carver {
 public:
  Carver(char* buf, size_t len) : p_(buf), end_(buf + len) {}
  void* Take(size_t n, bool aligned) {
    if (aligned) {
      uintptr_t a = reinterpret_cast<uintptr_t>(p_);
      // With 8-byte pointers, an address ending in 3 gives a pad of 5; the outer remainder turns a
      // pad of 8 into 0 when the address is already aligned.
      uintptr_t pad = (alignof(char*) - a % alignof(char*)) % alignof(char*);
      if (pad > static_cast<size_t>(end_ - p_)) return nullptr;
      p_ += pad;
    }
    // Compares with the bytes left instead of computing p_ + n, which could point past the buffer.
    if (n > static_cast<size_t>(end_ - p_)) return nullptr;
    void* r = p_;
    p_ += n;
    return r;
  }

 private:
  char* p_;
  char* end_;
};

// Deep-copies the entry so that nothing in the result points into the resolver's storage. The
// header fields are set last: a false return leaves *to untouched, though buf may be partly
// written.
bool CopyHostent(const struct hostent* from, struct hostent* to, char* buf, size_t len) {
  Carver c(buf, len);
  size_t nlen = strlen(from->h_name) + 1;
  char* name = static_cast<char*>(c.Take(nlen, false));
  if (!name) return false;
  memcpy(name, from->h_name, nlen);

  int naliases = 0;
  while (from->h_aliases && from->h_aliases[naliases]) ++naliases;
  // The strings before it can end at any address, so the pointer array asks for alignment. The
  // extra slot holds the closing null, and a null source list becomes an array of just that.
  auto** aliases = static_cast<char**>(c.Take((naliases + 1) * sizeof(char*), true));
  if (!aliases) return false;
  for (int i = 0; i < naliases; ++i) {
    size_t l = strlen(from->h_aliases[i]) + 1;
    aliases[i] = static_cast<char*>(c.Take(l, false));
    if (!aliases[i]) return false;
    memcpy(aliases[i], from->h_aliases[i], l);
  }
  aliases[naliases] = nullptr;

  int naddrs = 0;
  while (from->h_addr_list && from->h_addr_list[naddrs]) ++naddrs;
  auto** addrs = static_cast<char**>(c.Take((naddrs + 1) * sizeof(char*), true));
  if (!addrs) return false;
  for (int i = 0; i < naddrs; ++i) {
    addrs[i] = static_cast<char*>(c.Take(static_cast<size_t>(from->h_length), false));
    if (!addrs[i]) return false;
    memcpy(addrs[i], from->h_addr_list[i], static_cast<size_t>(from->h_length));
  }
  addrs[naddrs] = nullptr;

  to->h_name = name;
  to->h_aliases = aliases;
  to->h_addrtype = from->h_addrtype;
  to->h_length = from->h_length;
  to->h_addr_list = addrs;
  return true;
}

struct hostent* Finish(const struct hostent* h, struct hostent* out, char* buf, size_t len, int* err) {
  if (!h || !out) return nullptr;
  if (!CopyHostent(h, out, buf, len)) {
    // -1 marks a buffer too small for the entry; a failed lookup returns null without writing
    // *err.
    if (err) *err = -1;
    return nullptr;
  }
  return out;
}

}  // namespace

struct hostent* PR_HostByName(const char* name, struct hostent* out, char* buf, size_t bufLen, int* err) {
  // The guard outlives the copy made in the return expression, which matters because gethostbyname
  // returns static storage that the next lookup overwrites.
  LookupGuard guard;
  return Finish(gethostbyname(name), out, buf, bufLen, err);
}

struct hostent* PR_HostByAddr(const void* addr, int addrLen, int type, struct hostent* out, char* buf, size_t bufLen,
                              int* err) {
  LookupGuard guard;
  return Finish(gethostbyaddr(addr, static_cast<socklen_t>(addrLen), type), out, buf, bufLen, err);
}

const char* PR_EnvGet(const char* name) { return getenv(name); }

// putenv keeps the pointer itself, so the string must outlive its place in the environment, and
// later edits to it change the variable.
int PR_EnvPut(char* nameValue) { return putenv(nameValue); }

size_t PR_SystemInfo(int kind, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  if (kind == RT_SI_HOSTNAME) {
    if (gethostname(buf, size) != 0) return 0;
    // A truncated host name may come back without a terminator, and strchr below needs one.
    buf[size - 1] = 0;
    char* dot = strchr(buf, '.');
    if (dot) *dot = 0;
    return strlen(buf);
  }
  if (kind < RT_SI_SYSNAME || kind > RT_SI_ARCHITECTURE) return 0;
  struct utsname u;
  if (uname(&u) != 0) return 0;
  const char* field = kind == RT_SI_SYSNAME ? u.sysname : kind == RT_SI_RELEASE ? u.release : u.machine;
  // Truncates to fit: "x86_64" with size 4 stores "x86" and returns 3, the stored length rather
  // than the full one.
  size_t n = strnlen(field, size - 1);
  memcpy(buf, field, n);
  buf[n] = 0;
  return n;
}
