// Every test process gets a home folder of its own, made before any test
// runs and removed when the process ends: code that falls back on $HOME
// (the IMAP summaries' root, the profile, the news folder) then never
// shares files with another test running in parallel, nor leaves any in
// the user's home. A test that wants another home sets HOME itself. The
// warden removes the folder when the process is killed.
#include "tests/support/testsupport.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateHome {
  std::string dir;
  pid_t owner = 0;
  PrivateHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvhomeXXXXXX";
    if (!mkdtemp(pattern.data())) return;
    dir = pattern;
    owner = getpid();
    setenv("HOME", dir.c_str(), 1);
    cvtest::WardenRemovesAtExit(dir);
  }
  ~PrivateHome() {
    // Forked children that exit normally must not take the parent's home.
    if (dir.empty() || getpid() != owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    cvtest::WardenRemovesAtExit(dir, false);
  }
};

__attribute__((init_priority(101))) PrivateHome home;

}  // namespace
