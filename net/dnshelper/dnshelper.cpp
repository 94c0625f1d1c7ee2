// The host-lookup helper and the program's side of its line protocol.
//
// Requests: "lookup: <name>", "kill: <id>". Replies: "201: <id>" (accepted),
// "102: <id>: a.b.c.d", "502: <id>: host <name> not found", "503: <id>: ...",
// "103: <id>: cancelled", "504: <id>: unable to cancel", "602: <id>: ...".
// Lines are at most 162 characters and end in one LF; each is written with
// one write, so a reader that polls the pipe never finds half a line for
// long. Pipes are read a byte at a time: nothing may sit in a user-space
// buffer while the caller polls the descriptor.
#include "net/dnshelper/dnshelper.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/rtinit.h"

namespace {

// Counts text without the LF. The snprintf buffers below are kLineMax + 1 bytes, so a formatted
// line is cut at 162 characters plus its NUL, and ReadLine cuts at the same length.
constexpr size_t kLineMax = 162;
// With the 8 characters of "lookup: " in front, the longest request is 72 characters, well under
// kLineMax, so ReadLine never cuts a host name short.
constexpr size_t kNameMax = 64;
// The host the script-to-Java glue gives to script code of unknown origin.
constexpr const char kScriptPseudoHost[] = "javascript-of-unknown-origin";
// argv[0] is how the re-executed image learns that it is the helper: DNS_StartHelper passes this
// string to execv and compares against it on entry.
constexpr const char kHelperName[] = "(dns helper)";

// ---- Line I/O, retrying after signals -------------------------------------------

bool WriteLine(int fd, const std::string& line) {
  // The LF joins the text before the first write, so one call normally carries the whole line. The
  // loop only continues after a short write or a signal.
  std::string l = line + "\n";
  const char* p = l.data();
  size_t left = l.size();
  while (left) {
    ssize_t w = write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

// One line without its LF; false at end of file or on error before any
// byte. A longer line is cut at the limit and the rest dropped.
bool ReadLine(int fd, std::string* line) {
  line->clear();
  for (;;) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    // Bytes read before the end of file still count as a line; the next call then finds nothing
    // and returns false.
    if (r <= 0) return !line->empty();
    if (c == '\n') return true;
    // Past the limit, characters are read and dropped up to the LF, so the next call starts at the
    // beginning of a line.
    if (line->size() < kLineMax) line->push_back(c);
  }
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const char* s) {
  while (Blank(*s)) ++s;
  std::string t = s;
  while (!t.empty() && Blank(t.back())) t.pop_back();
  return t;
}

// The text after the line's n-th ":", trimmed; "???" when there is none.
std::string TextAfter(const std::string& line, int colons) {
  // Each round moves p just past one more colon. For "502: 7: host x not found" and colons = 2, p
  // goes 0, 4, 7 and the result is "host x not found".
  size_t p = 0;
  for (int i = 0; i < colons; ++i) {
    size_t c = line.find(':', p);
    if (c == std::string::npos) return "???";
    p = c + 1;
  }
  std::string t = Trim(line.c_str() + p);
  return t.empty() ? "???" : t;
}

// An unreadable line or a code of 100 or less becomes 602, so callers can negate the result and
// get a status below -100.
int CodeOf(const std::string& line) {
  int code = 0;
  if (sscanf(line.c_str(), "%d:", &code) != 1 || code <= 100) return 602;
  return code;
}

// ---- Program side -----------------------------------------------------------------

struct Request {
  // 0 from the moment DNS_Lookup links the request until the helper's 201 reply brings the real
  // number.
  uint32_t id;
  DnsReplyCallback callback;
  void* closure;
  Request* next;
  Request* prev;
};

// Head of the list, newest first. The head is the request whose prev is null, which Unlink relies
// on.
Request* g_requests = nullptr;
int g_requestFd = -1;
int g_replyFd = -1;
// Set before the pipes are made, so a failed start is not tried again in this process.
bool g_startCalled = false;

// Takes the request off the list and frees it as well; the caller must have copied what it still
// needs.
void Unlink(Request* r) {
  if (r->prev) r->prev->next = r->next;
  else g_requests = r->next;
  if (r->next) r->next->prev = r->prev;
  // A stale pointer to a freed request shows itself at once.
  *reinterpret_cast<volatile uint32_t*>(&r->id) = 0xffffffffu;
  delete r;
}

Request* Find(uint32_t id) {
  for (Request* r = g_requests; r; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

// Ends a request and reports its outcome. The fields are copied and the request freed before the
// callback runs, so a callback that starts or kills another lookup finds a consistent list without
// this request. Data belongs to the caller and lasts only for the call, so the callback must copy
// what it keeps.
int Finish(Request* r, int status, const void* data) {
  DnsReplyCallback cb = r->callback;
  void* closure = r->closure;
  uint32_t id = r->id;
  Unlink(r);
  if (status == -102) status = 1;
  else if (status == -504) status = 0;
  return cb ? cb(id, closure, status, data) : status;
}

int HandleReply(const std::string& line) {
  int code = 0, a = 0, b = 0, c = 0, d = 0;
  unsigned long id = 0;
  int n = sscanf(line.c_str(), "%d: %lu: %d.%d.%d.%d", &code, &id, &a, &b, &c, &d);
  if (n < 2) return -1;
  Request* r = Find(static_cast<uint32_t>(id));
  // A reply for a request that has already finished matches nothing and is dropped.
  if (!r) return -1;
  if (code == 102 && n == 6) {
    unsigned char address[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    return Finish(r, 1, address);
  }
  int status = code <= 100 ? -602 : -code;
  std::string text = TextAfter(line, 2);
  return Finish(r, status, text.c_str());
}

// ---- Helper side -----------------------------------------------------------------

}  // namespace

// One running lookup as the helper sees it: a child process and the read end of the pipe on which
// it writes its single result line. StartLookupProcess creates it and SendReply destroys it, so
// each lookup gets one final reply.
struct DnsLookup {
  uint32_t id;
  std::string name;
  // -1 until the fork has succeeded; HelperLoop polls only descriptors that are 0 or more.
  int resultFd;
  pid_t pid;
  DnsLookup* next;
  DnsLookup* prev;
};

namespace {

DnsLookup* g_lookups = nullptr;
// Incremented before use, so the first lookup gets 1. Zero stays free to mean "not accepted yet"
// in the program and is ignored in a kill request.
uint32_t g_lastId = 0;
bool g_nameServerOverride = false;

bool ApplyNameServerOverride() {
  const char* ns = getenv("SOCKS_NS");
  in_addr a;
  if (!ns || !*ns || inet_aton(ns, &a) == 0) return false;
  // Must come before the assignments: res_init fills _res from the system's configuration and
  // would overwrite them. Setting nscount to 1 then leaves the given server as the only one asked.
  res_init();
  _res.nsaddr_list[0].sin_family = AF_INET;
  _res.nsaddr_list[0].sin_port = htons(NAMESERVER_PORT);
  _res.nsaddr_list[0].sin_addr = a;
  _res.nscount = 1;
  return true;
}

// A forked lookup process inherits the signals that HelperInit ignores, so they go back to their
// defaults here. SIGKILL and SIGSTOP are skipped because their handling cannot be changed.
void ResetSignalsForChild() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
}

void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Sends the final reply and then closes, unlinks and frees the lookup, so l is invalid on return.
// A status of -103 for id 7 gives "103: 7: cancelled"; a status not below -100 without an address
// is sent as 602.
void SendReply(DnsLookup* l, int replyFd, int status, const char* text, const unsigned char* address) {
  char line[kLineMax + 1];
  if (status >= 0 && address)
    snprintf(line, sizeof line, "102: %lu: %d.%d.%d.%d", static_cast<unsigned long>(l->id), address[0], address[1],
             address[2], address[3]);
  else
    snprintf(line, sizeof line, "%d: %lu: %s", status < -100 ? -status : 602, static_cast<unsigned long>(l->id),
             text && *text ? text : "???");
  WriteLine(replyFd, line);
  if (l->resultFd >= 0) close(l->resultFd);
  if (l->prev) l->prev->next = l->next;
  else g_lookups = l->next;
  if (l->next) l->next->prev = l->prev;
  *reinterpret_cast<volatile uint32_t*>(&l->id) = 0xffffffffu;
  delete l;
}

// Starts one child for the name. A null return means the refusal has already been sent as a 503
// line; on success the caller still has to send the 201.
DnsLookup* StartLookupProcess(const std::string& name, int replyFd) {
  auto* l = new (std::nothrow) DnsLookup{++g_lastId, name, -1, -1, g_lookups, nullptr};
  if (!l) {
    char line[64];
    snprintf(line, sizeof line, "503: %lu: out of memory", static_cast<unsigned long>(g_lastId));
    WriteLine(replyFd, line);
    return nullptr;
  }
  if (g_lookups) g_lookups->prev = l;
  g_lookups = l;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SendReply(l, replyFd, -503, "can't make pipe", nullptr);
    return nullptr;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    SendReply(l, replyFd, -503, "can't fork", nullptr);
    return nullptr;
  }
  if (pid == 0) {
    ResetSignalsForChild();
    close(fds[0]);
    if (g_nameServerOverride) ApplyNameServerOverride();
    // This call may block for a long time, but it holds up only this child; the helper goes on
    // polling and can kill the child to cancel.
    struct hostent* h = gethostbyname(name.c_str());
    char line[kLineMax + 1];
    if (h && h->h_addrtype == AF_INET && h->h_addr_list[0]) {
      auto* a = reinterpret_cast<unsigned char*>(h->h_addr_list[0]);
      // Codes 101 and 501 are used only between this child and the helper, and carry no id.
      // RelayResult adds the id and turns them into 102 and 502.
      snprintf(line, sizeof line, "101: %d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    } else {
      snprintf(line, sizeof line, "501: host %s not found", name.c_str());
    }
    WriteLine(fds[1], line);
    close(fds[1]);
    // _exit skips the exit handlers and stdio buffers copied from the helper, which must not run
    // or be flushed a second time.
    _exit(0);
  }
  // Closed before another fork can inherit it, so the child holds the only write end. If the child
  // dies without writing, the helper then reads end of file instead of waiting forever.
  close(fds[1]);
  l->resultFd = fds[0];
  l->pid = pid;
  return l;
}

void RelayResult(DnsLookup* l, const std::string& line, int replyFd) {
  int code = 0;
  int a, b, c, d;
  if (sscanf(line.c_str(), "%d: %d.%d.%d.%d", &code, &a, &b, &c, &d) == 5 && code == 101) {
    unsigned char address[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    SendReply(l, replyFd, 0, nullptr, address);
    return;
  }
  if (sscanf(line.c_str(), "%d:", &code) != 1 || code <= 100) code = 602;
  if (code == 501) code = 502;
  std::string text = TextAfter(line, 1);
  SendReply(l, replyFd, -code, text.c_str(), nullptr);
}

void CancelLookup(uint32_t id, int replyFd) {
  for (DnsLookup* l = g_lookups; l; l = l->next) {
    if (l->id != id) continue;
    if (l->pid > 0) {
      kill(l->pid, SIGKILL);
      // The killed child is collected here, because once SendReply has freed the lookup nothing
      // remembers its pid.
      Reap(l->pid);
      l->pid = -1;
    }
    SendReply(l, replyFd, -103, "cancelled", nullptr);
    return;
  }
  char line[64];
  // Reached when the lookup is no longer listed, for instance because its result went out just
  // before the kill arrived.
  snprintf(line, sizeof line, "504: %lu: unable to cancel", static_cast<unsigned long>(id));
  WriteLine(replyFd, line);
}

void HelperInit(int requestFd, int replyFd) {
  // DNS_StartHelper's child passes 0 and 1 as the pipe ends, and then neither is closed.
  if (requestFd != 0 && replyFd != 0) close(0);
  if (requestFd != 1 && replyFd != 1) close(1);
  if (const char* ns = getenv("SOCKS_NS"); ns && *ns) {
    gethostbyname("localhost");
    g_nameServerOverride = ApplyNameServerOverride();
  }
  // Keyboard signals reach the whole foreground process group; ignoring them keeps the helper
  // running when the program handles one and carries on.
  for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2})
    if (signal(s, SIG_IGN) == SIG_ERR) exit(1);
  // Ignored signals stay ignored across exec, so the defaults are set explicitly. With SIGCHLD
  // ignored, children would vanish before waitpid could collect them; with SIGPIPE at its default,
  // writing to a program that has gone ends the helper.
  for (int s : {SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGPIPE, SIGTERM, SIGXCPU, SIGCHLD})
    if (signal(s, SIG_DFL) == SIG_ERR) exit(1);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The helper never time-slices: its only waits are poll and waitpid.
  setenv("ZQPR_NOCLOCK", "1", 1);
  PR_Init("dns_helper", 24, 0, 0);
}

// Serves requests and results from one poll until the request pipe ends, which is how the helper
// learns that the program has gone. The two vectors are rebuilt each round and run in parallel:
// fds[i] belongs to owners[i], and slot 0 is the request pipe.
void HelperLoop(int requestFd, int replyFd) {
  std::vector<pollfd> fds;
  std::vector<DnsLookup*> owners;
  for (;;) {
    fds.assign(1, pollfd{requestFd, POLLIN, 0});
    owners.assign(1, nullptr);
    for (DnsLookup* l = g_lookups; l; l = l->next)
      if (l->resultFd >= 0) {
        fds.push_back(pollfd{l->resultFd, POLLIN, 0});
        owners.push_back(l);
      }
    int n = poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) {
      std::string line;
      if (!ReadLine(requestFd, &line)) return;
      line = Trim(line.c_str());
      if (line.rfind("kill: ", 0) == 0) {
        long id = 0;
        if (sscanf(line.c_str() + 6, "%ld", &id) == 1 && id != 0) CancelLookup(static_cast<uint32_t>(id), replyFd);
      } else if (line.rfind("lookup: ", 0) == 0) {
        if (DnsLookup* l = StartLookupProcess(line.substr(8), replyFd)) {
          char reply[64];
          // Sent before any result of this lookup is read from its pipe, so the program learns the
          // id before a 102 or 502 that uses it.
          snprintf(reply, sizeof reply, "201: %lu", static_cast<unsigned long>(l->id));
          WriteLine(replyFd, reply);
        }
      }
    }
    // A kill above may have removed a lookup polled here: only those still
    // listed are read.
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      DnsLookup* l = nullptr;
      // owners[i] may already be freed, so it is only compared as a pointer and never followed;
      // the fields are read through the list.
      for (DnsLookup* p = g_lookups; p; p = p->next)
        if (p == owners[i] && p->resultFd == fds[i].fd) l = p;
      if (!l) continue;
      std::string line;
      ReadLine(l->resultFd, &line);
      // Copied first because RelayResult frees the lookup. Reaping comes after the reply, so the
      // program need not wait for the child to exit.
      pid_t pid = l->pid;
      RelayResult(l, line, replyFd);
      if (pid > 0) Reap(pid);
    }
  }
}

}  // namespace

int DNS_HelperMain(int, char**, int requestFd, int replyFd) {
  HelperInit(requestFd, replyFd);
  HelperLoop(requestFd, replyFd);
  return 0;
}

int DNS_PendingLookups() {
  int n = 0;
  for (DnsLookup* l = g_lookups; l; l = l->next) ++n;
  return n;
}

int DNS_StartHelper(int argc, char** argv) {
  // In the re-executed image this branch runs the helper loop and exits, so nothing below it
  // happens there.
  if (argv && argv[0] && strcmp(argv[0], kHelperName) == 0) {
    DNS_HelperMain(argc, argv, 0, 1);
    exit(0);
  }
  if (g_startCalled) return -1;
  g_startCalled = true;
  int requests[2], replies[2];
  // Close-on-exec matters for more than tidiness: if the helper kept a copy of the request pipe's
  // write end, it would never see end of file when the program exits.
  if (pipe2(requests, O_CLOEXEC) != 0) return -1;
  if (pipe2(replies, O_CLOEXEC) != 0) {
    close(requests[0]);
    close(requests[1]);
    return -1;
  }
  static const char* const helperArgv[] = {kHelperName, nullptr};
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {requests[0], requests[1], replies[0], replies[1]}) close(fd);
    return -1;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec; dup2 clears close-on-exec of
    // the two pipe ends that become standard input and output. The image is
    // our own, never a PATH search for argv[0].
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(requests[0], 0);
    dup2(replies[1], 1);
    execv("/proc/self/exe", const_cast<char* const*>(helperArgv));
    static const char kFailed[] =
        "\nVellumo: execvp(\"/proc/self/exe\") failed!\n\tThis means that we were unable to fork() the dns-helper "
        "process,\n\tand so host-name lookups will happen in the foreground instead\n\tof in the background (and "
        "therefore won't be interruptible.)\n\n";
    ssize_t ignored = write(2, kFailed, sizeof kFailed - 1);
    (void)ignored;
    _exit(0);
  }
  // The program gives up the helper's two ends. With its own copy of replies[1] closed, the
  // helper's death shows as end of file on the reply pipe instead of a read that never returns.
  close(requests[0]);
  close(replies[1]);
  g_requestFd = requests[1];
  g_replyFd = replies[0];
  return g_replyFd;
}

int DNS_Lookup(const char* name, DnsReplyCallback callback, void* closure, uint32_t* id) {
  // A CR or LF in the name is refused because it would break the one-line request, and an LF would
  // start a second one.
  if (!callback || !id || !name || !*name || strpbrk(name, "\r\n") || strlen(name) > kNameMax ||
      strcasecmp(name, kScriptPseudoHost) == 0 || g_requestFd < 0)
    return -1;
  *id = 0;
  auto* r = new (std::nothrow) Request{0, callback, closure, g_requests, nullptr};
  if (!r) return -1;
  if (g_requests) g_requests->prev = r;
  g_requests = r;
  if (!WriteLine(g_requestFd, std::string("lookup: ") + name)) return Finish(r, -602, "???");
  // Waits for the helper's answer to this request. Results of earlier lookups may be ahead of it
  // in the pipe; they are delivered on the way, so other callbacks can run inside this call.
  for (;;) {
    std::string line;
    int code = ReadLine(g_replyFd, &line) ? CodeOf(line) : 602;
    if (code == 102 || code == 502) {
      HandleReply(line);
      continue;
    }
    if (code == 201) {
      unsigned long got = 0;
      sscanf(line.c_str(), "%*d: %lu", &got);
      r->id = static_cast<uint32_t>(got);
      *id = r->id;
      return 0;
    }
    // A refusal, or a helper that has gone (602), ends the request here: the callback runs with id
    // 0 before the function returns, and *id stays 0.
    return Finish(r, -code, TextAfter(line, 1).c_str());
  }
}

// Cancels a lookup and waits for the helper's answer. If the result of lookup 7 is already in the
// pipe, it is delivered first and frees the request; the "504: 7: ..." that follows then finds
// nothing, and -504 is returned without a second callback.
int DNS_Kill(uint32_t id) {
  if (!Find(id) || g_requestFd < 0) return -1;
  if (!WriteLine(g_requestFd, "kill: " + std::to_string(id))) return -1;
  for (;;) {
    std::string line;
    int code = ReadLine(g_replyFd, &line) ? CodeOf(line) : 602;
    if (code == 102 || code == 502) {
      HandleReply(line);
      continue;
    }
    // Searched again for each answer, since HandleReply above may have freed the request.
    Request* r = Find(id);
    if (code == 103) return r ? Finish(r, -103, "killed") : -103;
    int status = -code;
    if (r) Finish(r, status, TextAfter(line, 2).c_str());
    return status;
  }
}

int DNS_PollReplies(int fd) {
  if (fd != g_replyFd || fd < 0) return -1;
  int status = 0;
  for (;;) {
    // The zero timeout makes poll only a test, so the loop drains what is waiting and returns 0
    // once the pipe is empty.
    struct pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) status = -errno;
    if (n <= 0) return status;
    std::string line;
    if (!ReadLine(fd, &line)) return status < 0 ? status : -1;
    HandleReply(line);
  }
}

int DNS_PendingRequests() {
  int n = 0;
  for (Request* r = g_requests; r; r = r->next) ++n;
  return n;
}
