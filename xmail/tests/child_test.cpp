// Child programs of the mail windows: arguments reach the program as they
// are (no shell reads them), and every way a child can end is told apart.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/viewcontext.h"
#include "xmail/xmchild.h"

namespace {

// Runs small shell scripts from a temporary directory through fe_RunChildProgram and judges each
// run by its return value, the file the script leaves and the alerts raised. The alert hook is a
// plain function pointer whose lambda can capture nothing, so the texts collect in this global,
// which SetUp empties for each test.
std::vector<std::string> gAlerts;

struct ChildTest : ::testing::Test {
  ViewContextOps ops{};
  ViewContext context{};
  cvtest::TempDir dir{"child"};
  void SetUp() override {
    gAlerts.clear();
    ops.showAlert = [](ViewContext*, const char* text) { gAlerts.push_back(text); };
    context.ops = &ops;
  }
};

TEST_F(ChildTest, ArgumentsArePassedAsTheyAre) {
  const std::string script = dir / "args", out = dir / "out", marker = dir / "marker";
  // printf reuses its format for each argument, so the output is the argument count and then each
  // argument, all followed by '|'.
  cvtest::WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + out + "'\n");
  chmod(script.c_str(), 0755);
  // A shell reading this text would split it at the blanks and run touch, and the marker file
  // would give that away.
  const std::string tricky = "a b; touch '" + marker + "' $(touch '" + marker + "')";
  const char* argv[] = {script.c_str(), tricky.c_str(), nullptr};
  EXPECT_TRUE(fe_RunChildProgram(&context, argv, "test"));
  EXPECT_EQ(cvtest::ReadFile(out), "1|" + tricky + "|");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
  EXPECT_TRUE(gAlerts.empty());
}

TEST_F(ChildTest, FailuresAreToldApart) {
  const std::string status = dir / "status", killed = dir / "killed";
  cvtest::WriteFile(status, "#!/bin/sh\nexit 3\n");
  // The script kills its own shell, so it ends by a signal and has no exit status to report.
  cvtest::WriteFile(killed, "#!/bin/sh\nkill -9 $$\n");
  chmod(status.c_str(), 0755);
  chmod(killed.c_str(), 0755);
  const char* exits[] = {status.c_str(), nullptr};
  EXPECT_FALSE(fe_RunChildProgram(&context, exits, "test"));
  const char* dies[] = {killed.c_str(), nullptr};
  EXPECT_FALSE(fe_RunChildProgram(&context, dies, "test"));
  const std::string missing = dir / "missing";
  const char* none[] = {missing.c_str(), nullptr};
  EXPECT_FALSE(fe_RunChildProgram(&context, none, "external message delivery"));
  ASSERT_EQ(gAlerts.size(), 3u);
  EXPECT_EQ(gAlerts[0], "\"" + status + "\" exited with status 3");
  // rfind with position 0 is a prefix test; the rest of the message is left open.
  EXPECT_EQ(gAlerts[1].rfind(killed + " terminated abnormally", 0), 0u) << gAlerts[1];
  EXPECT_EQ(gAlerts[2].rfind("couldn't fork() for external message delivery", 0), 0u) << gAlerts[2];
}

}  // namespace

namespace {

TEST_F(ChildTest, ChildGetsOnlyTheStandardStreams) {
  // A descriptor of ours (a mailbox, a socket) does not reach the program.
  const std::string kept = dir / "ours", out = dir / "fds";
  int opened = open(kept.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(opened, 3);
  // Far from the few the shell opens itself.
  int fd = fcntl(opened, F_DUPFD, 57);
  close(opened);
  ASSERT_GE(fd, 57);
  const std::string script = dir / "fds.sh";
  cvtest::WriteFile(script, "#!/bin/sh\nls /proc/$$/fd > '" + out + "'\n");
  chmod(script.c_str(), 0755);
  const char* argv[] = {script.c_str(), nullptr};
  EXPECT_TRUE(fe_RunChildProgram(&context, argv, "test"));
  // Closed only after the run, as the descriptor must be open while the child starts.
  close(fd);
  std::string fds = cvtest::ReadFile(out);
  EXPECT_EQ(fds.find(std::to_string(fd) + "\n"), std::string::npos) << fds;
  // Shows that the listing worked; an empty file would pass the check above.
  EXPECT_NE(fds.find("0\n"), std::string::npos) << fds;
}

}  // namespace
