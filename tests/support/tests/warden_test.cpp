// A killed test takes with it what its fixtures started: the warden stops
// the servers' process groups and removes the temporary folders once the
// test process is gone, however it went.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Live (not zombie) processes of the group.
int Members(pid_t group) {
  int count = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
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
    if (pgrp == group && state != 'Z' && state != 'X') ++count;
  }
  closedir(proc);
  return count;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

template <class F>
bool WaitFor(F done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Run alone in a test process of its own by the test below: a group of two
// processes, as a server with a child, and a folder; it names them and
// waits to be killed.
TEST(WardenChild, DISABLED_StartsAServerAndAFolderAndWaits) {
  static auto* server = new cvtest::Process;  // never stopped: the test is killed
  static auto* dir = new cvtest::TempDir("warden");
  ASSERT_TRUE(server->Start({"/bin/sh", "-c", "sleep 600 & exec sleep 600"}));
  ASSERT_TRUE(cvtest::WriteFile(*dir / "state/log", "kept"));
  ASSERT_TRUE(WaitFor([] { return Members(server->pid()) == 2; }, 60));
  std::printf("\nwarden-child %d %s\n", static_cast<int>(server->pid()), dir->path().c_str());
  std::fflush(stdout);
  for (;;) pause();
}

// Live processes whose command line is exactly argv.
std::vector<pid_t> Running(const std::vector<std::string>& argv) {
  std::string wanted;
  for (const std::string& a : argv) wanted += a + '\0';
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end) continue;
    std::string line;
    if (ReadProcFile(std::string("/proc/") + e->d_name + "/cmdline", &line) && line == wanted)
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

// Run alone by the test below: starts servers and stops every other one,
// without end, until it is killed, so that the kill comes at any moment of
// a start (forked, registered or not, running).
TEST(WardenChild, DISABLED_StartsServersUntilKilled) {
  const char* seconds = std::getenv("CV_WARDEN_SLEEP");
  ASSERT_NE(seconds, nullptr);
  std::printf("\nwarden-child starting\n");
  std::fflush(stdout);
  static std::vector<cvtest::Process*> kept;  // never stopped: the test is killed
  for (;;) {
    auto* p = new cvtest::Process;
    ASSERT_TRUE(p->Start({"/bin/sleep", seconds}));
    if (kept.size() % 2) delete p;
    else kept.push_back(p);
  }
}

// Killed at many moments while it starts servers, a test leaves none of
// them: each is the warden's from before it runs.
TEST(Warden, ATestKilledWhileItStartsServersLeavesNone) {
  // A sleep no other process runs.
  const std::string seconds = "86400." + std::to_string(getpid());
  setenv("CV_WARDEN_SLEEP", seconds.c_str(), 1);
  for (int delayMs : {0, 1, 3, 7, 15, 30, 60, 120}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/proc/self/exe", "warden_child", "--gtest_also_run_disabled_tests",
            "--gtest_filter=WardenChild.DISABLED_StartsServersUntilKilled", nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n;
         text.find("warden-child starting\n") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    ASSERT_NE(text.find("warden-child starting"), std::string::npos) << text;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(out[0]);
    EXPECT_TRUE(WaitFor(
        [&] {
          return Running({"/bin/sleep", seconds}).empty();
        },
        30))
        << Running({"/bin/sleep", seconds}).size() << " servers outlived a kill after " << delayMs << " ms";
    for (pid_t p : Running({"/bin/sleep", seconds})) kill(p, SIGKILL);
  }
}

TEST(Warden, AKilledTestTakesItsServersAndFoldersWithIt) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl("/proc/self/exe", "warden_child", "--gtest_also_run_disabled_tests",
          "--gtest_filter=WardenChild.DISABLED_StartsAServerAndAFolderAndWaits", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  while (text.find("warden-child ") == std::string::npos ||
         text.find('\n', text.find("warden-child ")) == std::string::npos) {
    n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  size_t at = text.find("warden-child ");
  ASSERT_NE(at, std::string::npos) << text;
  std::istringstream line(text.substr(at + 13, text.find('\n', at) - at - 13));
  int group = 0;
  line >> group;
  std::string dir;
  std::getline(line >> std::ws, dir);
  ASSERT_GT(group, 1) << text;
  EXPECT_EQ(Members(group), 2);
  EXPECT_TRUE(Exists(dir + "/state/log")) << dir;

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(WaitFor([&] { return Members(group) == 0; }, 30)) << Members(group) << " left in group " << group;
  EXPECT_TRUE(WaitFor([&] { return !Exists(dir); }, 30)) << dir;
  if (Members(group) > 0) kill(-group, SIGKILL);
}

}  // namespace
