/*
 * Checks how a profile is claimed by one process at a time. The lock is a symbolic link whose
 * target is plain text, "address:pid", so the tests plant links with chosen targets, call
 * fe_LockProfile and read the target back. They cover parsing that text, deciding whether an
 * existing holder still counts, clearing half-made database files once the lock is taken, and the
 * message shown when it is held. This process is the one taking the lock, so its own pid is
 * expected in a link it wins.
 */
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "shell/shellint.h"

namespace {

std::string ReadLink(const std::string& path) {
  // readlink adds no terminating zero, so the string is built from the returned length. A missing
  // link gives an empty string, and a target over 1023 bytes would be cut.
  char buffer[1024];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
}

// The process number follows C notation: 0x10 is 16 and 010 is 8. It must be nonzero and fill the
// rest of the text, so trailing letters, a sign or a leading blank fail, as does an address that
// is not four numbers.
TEST(LockText, Forms) {
  struct {
    const char* text;
    bool ok;
    uint32_t pid;
  } cases[] = {
      {"10.1.2.3:4711", true, 4711},
      {"10.1.2.3:0x10", true, 16},
      {"10.1.2.3:010", true, 8},
      {"10.1.2.3:0", false, 0},
      {"10.1.2.3:12x", false, 0},
      {"10.1.2.3:", false, 0},
      {"10.1.2:5", false, 0},
      {"host:5", false, 0},
      {"10.1.2.3:-5", false, 0},
      {"10.1.2.3: 5", false, 0},
      {"", false, 0},
      {"10.1.2.3", false, 0},
  };
  for (auto c : cases) {
    uint32_t address = 0, pid = 0;
    EXPECT_EQ(fe_ParseLockText(c.text, &address, &pid), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(pid, c.pid) << c.text;
      EXPECT_EQ(address, inet_addr("10.1.2.3")) << c.text;
    }
  }
}

class ProfileLock : public ::testing::Test {
 protected:
  // This host's address as the lock text gives it, read from a lock taken
  // in a scratch directory.
  std::string OwnAddress() {
    uint32_t a, p;
    std::string path = dir_ / "own-lock";
    EXPECT_EQ(fe_LockProfile(path.c_str(), &a, &p), 0);
    std::string text = ReadLink(path);
    unlink(path.c_str());
    return text.substr(0, text.find(':'));
  }
  // Yields the number of a process that has ended. The waitpid matters: an unreaped child keeps
  // its entry in the process table. _exit keeps the child from running the test program's own exit
  // handlers.
  pid_t DeadPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
  }
  cvtest::TempDir dir_{"lock"};
};

TEST_F(ProfileLock, StaleLinksAreReplacedAndLiveOnesRespected) {
  std::string own = OwnAddress();
  std::string mine = own + ":" + std::to_string(getpid());
  struct {
    std::string existing;
    bool taken;
  } cases[] = {
      {own + ":" + std::to_string(DeadPid()), true},  // this host, process gone
      {own + ":0", true},                             // malformed
      {own + ":12junk", true},
      {"not a lock", true},
      {own + ":" + std::to_string(getppid()), false},  // this host, alive
      {"192.0.2.7:1", false},                          // another host, even unreachable
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own path, so a lock taken in one cannot affect the next.
    std::string path = dir_ / ("lock" + std::to_string(n++));
    ASSERT_EQ(symlink(c.existing.c_str(), path.c_str()), 0);
    uint32_t address = 7, pid = 7;
    int r = fe_LockProfile(path.c_str(), &address, &pid);
    EXPECT_EQ(r == 0, c.taken) << c.existing;
    // A taken link must now name this process; a respected one must keep its target unchanged.
    EXPECT_EQ(ReadLink(path), c.taken ? mine : c.existing) << c.existing;
    if (!c.taken) {
      EXPECT_NE(pid, 0u) << c.existing;
      EXPECT_NE(address, 0u) << c.existing;
    } else {
      EXPECT_EQ(fe_lockPath, path);
    }
  }
}

// A run killed while the database library made a file leaves "__db.<name>";
// the library would wait for it forever. The new holder of the lock removes
// such files; a copy that finds the lock held touches nothing.
TEST_F(ProfileLock, TakingTheLockRemovesDatabaseFilesADeadRunLeftHalfMade) {
  std::string own = OwnAddress();
  for (bool held : {true, false}) {
    cvtest::TempDir profile{"profile"};
    std::string lock = profile / "lock";
    // The parent process is alive throughout the test, so its number makes a held lock; a reaped
    // child's makes a stale one.
    std::string dead = own + ":" + std::to_string(held ? getppid() : DeadPid());
    ASSERT_EQ(symlink(dead.c_str(), lock.c_str()), 0);
    for (const char* name : {"__db.secmodule.db", "__db.key3.db.new", "__db.history.dat"})
      cvtest::WriteFile(profile / name, std::string(12288, '\0'));
    cvtest::WriteFile(profile / "cert7.db", "kept");
    // The name only contains "__db." further in, so it must stay: the prefix counts at the start
    // alone.
    cvtest::WriteFile(profile / "x__db.cert7.db", "kept");
    ASSERT_EQ(mkdir((profile / "__db.folder").c_str(), 0700), 0);
    // The link leads to a regular file, so a check that followed links would take it for one. It
    // and the folder must survive despite their prefix.
    ASSERT_EQ(symlink("cert7.db", (profile / "__db.link").c_str()), 0);
    uint32_t address = 0, pid = 0;
    ASSERT_EQ(fe_LockProfile(lock.c_str(), &address, &pid), held ? 1 : 0) << dead;
    struct stat st;
    for (const char* name : {"__db.secmodule.db", "__db.key3.db.new", "__db.history.dat"})
      EXPECT_EQ(lstat((profile / name).c_str(), &st) == 0, held) << name << " held " << held;
    for (const char* name : {"cert7.db", "x__db.cert7.db", "__db.folder", "__db.link"})
      EXPECT_EQ(lstat((profile / name).c_str(), &st), 0) << name << " held " << held;
  }
}

TEST_F(ProfileLock, HeldMessageNamesHostAndProcessOnlyWhenKnown) {
  std::string with = fe_LockHeldMessage("/h/.corvanis/lock", "/h/.corvanis", inet_addr("192.0.2.7"), 99);
  // rfind with position 0 can match only at the start, so this tests how the message begins.
  EXPECT_EQ(with.rfind("Corvanis has detected a /h/.corvanis/lock\nfile.\n", 0), 0u);
  EXPECT_NE(with.find("It appears to be running on host "), std::string::npos);
  EXPECT_NE(with.find("under process-ID 99.\n"), std::string::npos);
  EXPECT_NE(with.find("another Corvanis Skeinwalk,\ndelete the /h/.corvanis/lock file, and\nrestart Corvanis."),
            std::string::npos);
  // Zero for address and process stands for an unknown holder, and the whole sentence about host
  // and process is left out.
  std::string without = fe_LockHeldMessage("/h/.corvanis/lock", "/h/.corvanis", 0, 0);
  EXPECT_EQ(without.find("It appears"), std::string::npos);
}

}  // namespace
