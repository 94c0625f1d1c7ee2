#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace cvtest {

namespace {
int RemoveOne(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

// The test's end of the socket to its warden; every child inherits it until
// it executes a program (close-on-exec), so a forked copy of the test keeps
// the warden waiting while it lives.
int g_warden = -1;
std::once_flag g_wardenOnce;

void StartWarden() {
#ifdef CV_WARDEN
  if (::access(CV_WARDEN, X_OK) != 0) {
    std::fprintf(stderr, "cvtest: no warden at %s: what a killed test started would outlive it\n", CV_WARDEN);
    return;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  pid_t middle = ::fork();
  if (middle < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (middle == 0) {
    // Nothing but system calls until the exec: other threads may hold locks.
    // The middle process goes at once, so the warden is no child of the test
    // (nothing the test waits for) and in a session of its own.
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    ::dup2(ends[1], 0);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::close_range(3, ~0U, 0);
    char name[] = "cv_warden";
    char* args[] = {name, nullptr};
    ::execv(CV_WARDEN, args);
    ::_exit(127);
  }
  ::close(ends[1]);
  int st;
  while (::waitpid(middle, &st, 0) < 0 && errno == EINTR) {
  }
  g_warden = ends[0];
#endif
}

int Warden() {
  std::call_once(g_wardenOnce, StartWarden);
  return g_warden;
}

// One message; safe in a child between fork and exec (no allocation).
void Tell(int warden, char kind, long number) {
  if (warden < 0) return;
  char text[32];
  char digits[24];
  size_t n = 0, d = 0;
  text[n++] = kind;
  text[n++] = ' ';
  unsigned long v = number > 0 ? static_cast<unsigned long>(number) : 0;
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (d) text[n++] = digits[--d];
  ::send(warden, text, n, MSG_NOSIGNAL);
}

void MakeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}
}  // namespace

void WardenStart() { Warden(); }

void WardenStopsGroupAtExit(pid_t group, bool stop) { Tell(Warden(), stop ? 'g' : 'G', group); }

void WardenStopsProcessAtExit(pid_t pid, bool stop) { Tell(Warden(), stop ? 'p' : 'P', pid); }

void WardenRemovesAtExit(const std::string& dir, bool remove) {
  int warden = Warden();
  if (warden < 0 || dir.empty() || dir.size() > 8000) return;
  std::string message = std::string(remove ? "d " : "D ") + dir;
  ::send(warden, message.data(), message.size(), MSG_NOSIGNAL);
}

TempDir::TempDir(const std::string& tag) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
  if (!path_.empty() && !std::getenv("CV_KEEP_TMP")) WardenRemovesAtExit(path_);
}

TempDir::~TempDir() {
  if (path_.empty() || std::getenv("CV_KEEP_TMP")) return;
  ::nftw(path_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  WardenRemovesAtExit(path_, false);
}

// Ports come from below the kernel's ephemeral range, so no client socket
// of a busy machine takes one between this choice and the server's bind, and
// each is held by a lock file for the life of the process, so parallel test
// processes never hand out the same one.
int FreePort() {
  constexpr int kFirst = 20000, kCount = 12000;
  static unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u ^
                         static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  const char* base = std::getenv("TMPDIR");
  std::string dir = std::string(base && *base ? base : "/tmp") + "/cvtest-ports";
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 01777);
  for (int attempt = 0; attempt < kCount; ++attempt) {
    seed = seed * 1103515245u + 12345u;
    int port = kFirst + static_cast<int>((seed >> 8) % kCount);
    std::string lock = dir + "/" + std::to_string(port);
    int lockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lockFd < 0) continue;
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      ::close(lockFd);
      continue;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ::close(lockFd);
      return -1;
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;  // lockFd stays open: the port is ours until exit
    ::close(lockFd);
  }
  return -1;
}

std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin:/usr/lib/news/bin";
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

std::string MissingProgram(const std::string& name, const std::string& package) {
  return "'" + name + "' not found: install the Debian package " + package + " (scripts/setup does)";
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool WriteFile(const std::string& path, const std::string& text) {
  MakeParents(path);
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f << text;
  return static_cast<bool>(f);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Process& Process::operator=(Process&& o) noexcept {
  if (this != &o) {
    Stop();
    pid_ = o.pid_;
    o.pid_ = -1;
  }
  return *this;
}

bool Process::Start(const std::vector<std::string>& argv, const std::string& log_path,
                    const std::vector<std::string>& extra_env, bool dieWithParent) {
  Stop();
  if (argv.empty()) return false;
  const pid_t parent = ::getpid();
  const int warden = Warden();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)) ::_exit(127);
    ::setpgid(0, 0);
    // Before the program runs: a test killed right after the fork still
    // takes the group with it.
    Tell(warden, 'g', ::getpid());
    int out = log_path.empty() ? ::open("/dev/null", O_WRONLY)
                               : ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    for (const auto& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  pid_ = pid;
  return true;
}

bool Process::Running() const {
  if (pid_ <= 0) return false;
  int st;
  return ::waitpid(pid_, &st, WNOHANG) == 0;
}

void Process::Stop() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
      WardenStopsGroupAtExit(pid_, false);
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int st;
  ::waitpid(pid_, &st, 0);
  WardenStopsGroupAtExit(pid_, false);
  pid_ = -1;
}

bool WaitForPort(int port, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int RunCommand(const std::vector<std::string>& argv, std::string* out, const std::string& stdin_text) {
  int inpipe[2], outpipe[2];
  if (::pipe(inpipe) < 0 || ::pipe(outpipe) < 0) return -1;
  // Spawned, not forked: a fork of a large process costs the child a copy of
  // its page tables and the parent a fault on each page it writes next, which
  // benchmarks would count against whichever side runs then.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inpipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outpipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, inpipe[1]);
  posix_spawn_file_actions_addclose(&actions, outpipe[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = args[0] ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) : ENOENT;
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    for (int fd : {inpipe[0], inpipe[1], outpipe[0], outpipe[1]}) ::close(fd);
    // As a child whose exec failed would have ended.
    return spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC ? 127 : -1;
  }
  ::close(inpipe[0]);
  ::close(outpipe[1]);
  size_t off = 0;
  while (off < stdin_text.size()) {
    ssize_t n = ::write(inpipe[1], stdin_text.data() + off, stdin_text.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  ::close(inpipe[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(outpipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0 && out) out->append(buf, static_cast<size_t>(n));
  ::close(outpipe[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool Xvfb::Start(const std::string& geometry) {
  std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) return false;
  // Xvfb takes a free display itself and names it on a pipe once it
  // listens: parallel test processes never share one (two picking the same
  // number raced for it), and the wait is for that event, not a time.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) < 0) return false;
  const int writer = ::fcntl(fds[1], F_DUPFD, 3);  // without close-on-exec: Xvfb writes to it
  ::close(fds[1]);
  if (writer < 0) {
    ::close(fds[0]);
    return false;
  }
  // Some fixtures keep their display for the whole test program and never
  // stop it: the server goes when the program does.
  const bool started = proc_.Start(
      {xvfb, "-displayfd", std::to_string(writer), "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"}, "", {},
      true);
  ::close(writer);
  std::string number;
  char c;
  for (;;) {
    const ssize_t n = started ? ::read(fds[0], &c, 1) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;  // the end, or Xvfb gone without a display
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    proc_.Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

}  // namespace cvtest
