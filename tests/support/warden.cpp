// The warden of one test process. tests/support starts it beside the test,
// outside the test's process group and session, so neither a Ctrl+C nor a
// kill of the test reaches it. Over a socket it learns the process groups,
// processes and folders the test makes ("g"/"p"/"d" and a word; capitals
// forget one again), and when the socket's last holder goes (the test ended,
// was killed or crashed) it stops what is left and removes the folders: no
// server and no temporary folder outlives its test. A test that tidied up
// leaves it nothing to do.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The whole of a /proc file; false when its process ended first (reading
// then fails, and the stream library would throw).
bool ReadProcFile(const std::string& path, std::string* out) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  out->clear();
  char chunk[512];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) out->append(chunk, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

// Processes of the group (or the one process) that have not ended yet;
// zombies count as ended, since no one may be left to reap them.
bool AnyAlive(const std::set<pid_t>& groups, const std::set<pid_t>& pids) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool alive = false;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::string stat;
    if (!ReadProcFile(std::string("/proc/") + e->d_name + "/stat", &stat)) continue;
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 1));
    char state = 0;
    long ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (state == 'Z' || state == 'X') continue;
    if (groups.count(static_cast<pid_t>(pgrp)) || pids.count(static_cast<pid_t>(pid))) {
      alive = true;
      break;
    }
  }
  closedir(proc);
  return alive;
}

void Signal(const std::set<pid_t>& groups, const std::set<pid_t>& pids, int signal) {
  for (pid_t g : groups) kill(-g, signal);
  for (pid_t p : pids) kill(p, signal);
}

}  // namespace

int main() {
  for (int s : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(s, SIG_IGN);
  if (chdir("/") != 0) return 1;
  std::set<pid_t> groups, pids;
  std::set<std::string> dirs;
  static char message[8192];
  for (;;) {
    ssize_t n = recv(0, message, sizeof message, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (n < 3 || message[1] != ' ') continue;
    std::string word(message + 2, static_cast<size_t>(n) - 2);
    pid_t pid = static_cast<pid_t>(atol(word.c_str()));
    switch (message[0]) {
      case 'g':
        if (pid > 1) groups.insert(pid);
        break;
      case 'G': groups.erase(pid); break;
      case 'p':
        if (pid > 1) pids.insert(pid);
        break;
      case 'P': pids.erase(pid); break;
      case 'd':
        if (word.size() > 1 && word[0] == '/') dirs.insert(word);
        break;
      case 'D': dirs.erase(word); break;
      default: break;
    }
  }
  if (!groups.empty() || !pids.empty()) {
    // TERM first, so that a server can stop its own children; KILL what is
    // left after a while.
    Signal(groups, pids, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (AnyAlive(groups, pids) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Signal(groups, pids, SIGKILL);
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (AnyAlive(groups, pids) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const std::string& dir : dirs) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  return 0;
}
