// The built-in movemail against real lock holders: Debian's dotlockfile
// (the delivery agents' lock program) holding the spool lock and appending
// under it while mail is moved, and the refusals that keep mail in place.
#include <gtest/gtest.h>
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "shell/fe_entry.h"
#include "shell/shellint.h"

namespace {

// Runs fe_BuiltinMovemail on spool files in a temporary directory and checks the destination, the
// spool and the lock files afterwards. Alerts and progress texts land in two global vectors,
// because the callbacks are plain functions without a closure; the fixture empties both before
// each test. Two tests compete for the spool's ".lock" with dotlockfile, once against a releasing
// thread and once against a shell process. The last test works in a forked child, whose vectors
// the parent cannot see, so its verdict travels in the exit status.
std::vector<std::string> gAlerts, gStatus;
void RecordAlert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }
void RecordStatus(ViewContext*, const char* text) { gStatus.push_back(text ? text : ""); }

class Movemail : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the alert doubles are this suite's
  void SetUp() override {
    gAlerts.clear();
    gStatus.clear();
    FE_AlertOps alerts = {};
    alerts.showAlert = RecordAlert;
    FE_InstallAlertOps(alerts);
    ops.showProgressText = RecordStatus;
    cx.ops = &ops;
    spool = dir / "mbox";
    dest = dir / ".corvanis.mail-recovery";
  }
  bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
  ViewContext cx{};
  ViewContextOps ops{};
  cvtest::TempDir dir{"movemail"};
  std::string spool, dest;
};

TEST_F(Movemail, MovesTheSpoolAndEmptiesIt) {
  const std::string mail = "From a@b Mon Jan  1 00:00:00 2024\nSubject: x\n\nbody\n";
  cvtest::WriteFile(spool, mail);
  cvtest::WriteFile(spool + ".zqlock", "");  // left over from an earlier run
  ASSERT_TRUE(fe_BuiltinMovemail(&cx, spool.c_str(), dest.c_str())) << (gAlerts.empty() ? "" : gAlerts[0]);
  EXPECT_EQ(cvtest::ReadFile(dest), mail);
  EXPECT_EQ(cvtest::ReadFile(spool), "");
  struct stat st;
  ASSERT_EQ(stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(Exists(spool + ".lock"));
  EXPECT_FALSE(Exists(spool + ".zqlock"));
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(Movemail, AnEmptySpoolTakesNoLock) {
  cvtest::WriteFile(spool, "");
  // False here means nothing was moved, not an error: the reason arrives as progress text and no
  // alert is raised.
  EXPECT_FALSE(fe_BuiltinMovemail(&cx, spool.c_str(), dest.c_str()));
  EXPECT_EQ(gStatus, std::vector<std::string>{"No new messages."});
  EXPECT_FALSE(Exists(spool + ".lock"));
  EXPECT_FALSE(Exists(dest));
  // A missing spool reads the same; paths without a directory say nothing.
  EXPECT_FALSE(fe_BuiltinMovemail(&cx, (dir / "none").c_str(), dest.c_str()));
  // The vector is not cleared between calls: one text from the empty spool, one from the missing
  // one.
  EXPECT_EQ(gStatus.size(), 2u);
  EXPECT_FALSE(fe_BuiltinMovemail(&cx, "mbox", dest.c_str()));
  EXPECT_FALSE(fe_BuiltinMovemail(&cx, nullptr, dest.c_str()));
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(Movemail, AnExistingDestinationOrLinkKeepsTheMailInTheSpool) {
  cvtest::WriteFile(spool, "mail\n");
  cvtest::WriteFile(dest, "older");
  EXPECT_FALSE(fe_BuiltinMovemail(&cx, spool.c_str(), dest.c_str()));
  ASSERT_EQ(gAlerts.size(), 1u);
  // With start position 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(gAlerts[0].rfind("Can't move mail; unable to open " + dest + "\n", 0), 0u) << gAlerts[0];
  EXPECT_NE(gAlerts[0].find("mode 01777"), std::string::npos);
  EXPECT_EQ(cvtest::ReadFile(dest), "older");
  EXPECT_EQ(cvtest::ReadFile(spool), "mail\n");
  EXPECT_FALSE(Exists(spool + ".lock"));
  // A planted link is not followed.
  unlink(dest.c_str());
  std::string target = dir / "elsewhere";
  // The link's target does not exist, so an open that followed the link would create it; its
  // absence below is the proof.
  ASSERT_EQ(symlink(target.c_str(), dest.c_str()), 0);
  EXPECT_FALSE(fe_BuiltinMovemail(&cx, spool.c_str(), dest.c_str()));
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(cvtest::ReadFile(spool), "mail\n");
}

TEST_F(Movemail, WaitsForTheDeliveryAgentsLock) {
  std::string dotlock = cvtest::FindProgram("dotlockfile");
  ASSERT_FALSE(dotlock.empty()) << "install liblockfile-bin";
  cvtest::WriteFile(spool, "first\n");
  ASSERT_EQ(cvtest::RunCommand({dotlock, "-l", spool + ".lock"}), 0);
  ASSERT_TRUE(Exists(spool + ".lock"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The spool grows before the lock is released, so a move that read it before holding the lock
    // would miss "second".
    cvtest::WriteFile(spool, "first\nsecond\n");  // delivered under the lock
    cvtest::RunCommand({dotlock, "-u", spool + ".lock"});
  });
  auto start = std::chrono::steady_clock::now();
  bool moved = fe_BuiltinMovemail(&cx, spool.c_str(), dest.c_str());
  auto waited = std::chrono::steady_clock::now() - start;
  // Join before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // joinable thread ends the process.
  release.join();
  ASSERT_TRUE(moved);
  // The lock is held for about 1500 ms; the lower bound of one second leaves room for the thread
  // starting before the clock is read.
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_EQ(cvtest::ReadFile(dest), "first\nsecond\n");
  EXPECT_EQ(cvtest::ReadFile(spool), "");
}

TEST_F(Movemail, AWriterAppendingUnderTheLockLosesNothing) {
  std::string dotlock = cvtest::FindProgram("dotlockfile");
  ASSERT_FALSE(dotlock.empty()) << "install liblockfile-bin";
  cvtest::WriteFile(spool, "");
  const int kLines = 40;
  std::string script = "for i in $(seq 1 " + std::to_string(kLines) + "); do '" + dotlock + "' -l '" + spool +
                       ".lock' || exit 1; echo \"line $i\" >> '" + spool + "'; '" + dotlock + "' -u '" + spool +
                       ".lock'; done; touch '" + dir / "done" + "'";
  cvtest::Process writer;
  ASSERT_TRUE(writer.Start({"/bin/sh", "-c", script}));
  std::string collected;
  int moves = 0;
  for (bool last = false; !last;) {
    // Read before the spool is checked: once "done" exists all lines are written, so this pass
    // collects the rest. Checked afterwards, lines appended in between could be left behind.
    last = Exists(dir / "done");
    struct stat st;
    if (stat(spool.c_str(), &st) == 0 && st.st_size > 0) {
      // Each move needs a new name, since an existing destination is refused.
      std::string to = dir / ("recovery." + std::to_string(moves++));
      ASSERT_TRUE(fe_BuiltinMovemail(&cx, spool.c_str(), to.c_str()));
      collected += cvtest::ReadFile(to);
    } else if (!last) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::set<std::string> seen;
  std::istringstream lines(collected);
  // A line moved twice fails the insert; a lost one leaves 39 entries instead of 40.
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(seen.insert(line).second) << line;
  EXPECT_EQ(seen.size(), static_cast<size_t>(kLines));
  EXPECT_TRUE(gAlerts.empty());
}

// Rights are checked as a user without root: a child drops to "nobody".
TEST_F(Movemail, ASpoolDirectoryWithoutWriteRightsSaysWhy) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because setgid is refused once root is given up. Root itself would
    // ignore the directory's mode.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    char folder[] = "/tmp/cv-movemail-XXXXXX";
    if (!mkdtemp(folder)) _exit(3);
    std::string box = std::string(folder) + "/mbox";
    cvtest::WriteFile(box, "mail\n");
    // Read and search remain, but no lock file can be created beside the spool.
    chmod(folder, 0500);
    // The destination lies outside the locked folder, so only the spool's directory can cause the
    // refusal.
    std::string to = std::string(folder) + "/../cv-movemail-dest-" + std::to_string(getpid());
    bool moved = fe_BuiltinMovemail(&cx, box.c_str(), to.c_str());
    bool said = gAlerts.size() == 1 && gAlerts[0].rfind("Can't move mail; unable to write to " + box, 0) == 0 &&
                gAlerts[0].find("01777") != std::string::npos;
    bool kept = cvtest::ReadFile(box) == "mail\n";
    // Without write permission back, the unlink would fail.
    chmod(folder, 0700);
    unlink(box.c_str());
    rmdir(folder);
    _exit(!moved && said && kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
