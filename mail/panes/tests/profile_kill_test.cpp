// The binary's own profile folder goes with a killed test process too: the
// warden removes it, as it removes the fixtures' temporary folders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "runtime/xp_file.h"

namespace {

// Run alone in a process of its own by the test below: names the profile
// and waits to be killed.
TEST(ProfileChild, DISABLED_NamesItsProfileAndWaits) {
  char buffer[XP_MAX_PATH + 1];
  std::printf("\nprofile-child %s\n", XP_ProfileDirectory(buffer));
  std::fflush(stdout);
  for (;;) pause();
}

TEST(ProfileFolder, AKilledTestProcessLeavesNone) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl("/proc/self/exe", "profile_child", "--gtest_also_run_disabled_tests",
          "--gtest_filter=ProfileChild.DISABLED_NamesItsProfileAndWaits", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[512];
  for (ssize_t n; text.find('\n', text.find("profile-child ")) == std::string::npos &&
                  (n = read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  size_t at = text.find("profile-child ");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string dir = text.substr(at + 14, text.find('\n', at) - at - 14);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;

  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stat(dir.c_str(), &st) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " outlived its killed test";
}

}  // namespace
