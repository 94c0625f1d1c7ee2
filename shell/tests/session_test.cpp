// Telnet, tn3270 and rlogin sessions: the templates expanded into argument
// vectors, and a real launch through a recording command in
// "applications.telnet" (no shell between the program and its arguments).
#include <gtest/gtest.h>
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "shell/shellint.h"

namespace {

// Checks how a session's kind, host, port and user become a command line, first as a plain vector
// through Args, then by what a started program receives. Alerts raised on the way land in gAlerts
// through RecordAlert, which SetUp installs after emptying the list. The expected xterm lines rest
// on the default templates, so preferences are written only after the checks that need those
// defaults.
std::vector<std::string> gAlerts;
void RecordAlert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }

class Session : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the alert doubles are this suite's
  void SetUp() override {
    PREF_Init(nullptr);
    gAlerts.clear();
    FE_AlertOps alerts = {};
    alerts.showAlert = RecordAlert;
    FE_InstallAlertOps(alerts);
  }
  std::vector<std::string> Args(int kind, const char* host, const char* port, const char* user,
                                std::string* notice = nullptr) {
    std::vector<std::string> args;
    std::string ignored;
    fe_SessionArguments(nullptr, kind, host, port, user, &args, notice ? notice : &ignored);
    return args;
  }
};

using Words = std::vector<std::string>;

TEST_F(Session, TemplatesBecomeArguments) {
  // The port is padded to five digits, 23 becoming 00023, while a port of 0 or null adds no
  // argument and an empty host becomes localhost.
  EXPECT_EQ(Args(1, "h", "23", nullptr), (Words{"xterm", "-e", "telnet", "h", "00023"}));
  EXPECT_EQ(Args(1, "h", "0", nullptr), (Words{"xterm", "-e", "telnet", "h"}));
  EXPECT_EQ(Args(1, "", nullptr, nullptr), (Words{"xterm", "-e", "telnet", "localhost"}));
  EXPECT_EQ(Args(2, "big.host", "992", nullptr), (Words{"xterm", "-e", "tn3270", "big.host"}));
  EXPECT_EQ(Args(3, "h", nullptr, nullptr), (Words{"xterm", "-e", "rlogin", "h"}));
  // The user's blank and a host's shell characters are dropped.
  EXPECT_EQ(Args(3, "h;rm -rf", nullptr, "me you"), (Words{"xterm", "-e", "rlogin", "hrm-rf", "-l", "meyou"}));
  std::string notice;
  // The telnet command has no place for the user here, so the name comes back in the notice
  // instead.
  EXPECT_EQ(Args(1, "h", nullptr, "me", &notice), (Words{"xterm", "-e", "telnet", "h"}));
  EXPECT_EQ(notice, "When connected, log in as user `me'");
  // Double blanks yield no empty argument, %% gives a literal % joined to the host, and the
  // unknown %q leaves the vector but raises one alert.
  PREF_WriteString("applications.telnet", "run  %h%%  %q %p");
  EXPECT_EQ(Args(1, "h", "7", nullptr), (Words{"run", "h%", "00007"}));
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_EQ(gAlerts[0], "unknown telnet escape code %q:\n%h = host, %p = port, %u = user");
  PREF_WriteString("applications.rlogin_with_user", "");
  EXPECT_EQ(Args(3, "h", nullptr, "me", &notice), (Words{"xterm", "-e", "rlogin", "h"}));
  EXPECT_EQ(notice, "When connected, log in as user `me'");
}

TEST_F(Session, TheTerminalRunsAsItsOwnProgram) {
  cvtest::TempDir dir{"session"};
  std::string record = dir / "record.sh";
  std::string log = dir / "args";
  // The script writes under a temporary name and then renames, so the polling loops find either no
  // log or a complete one, one argument a line.
  cvtest::WriteFile(record, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + log + ".tmp'\nmv '" + log +
                                ".tmp' '" + log + "'\n");
  chmod(record.c_str(), 0755);
  PREF_WriteString("applications.telnet", (record + " %h %p").c_str());
  FE_StartRemoteTerminal(nullptr, 1, "h", "23", nullptr);
  std::string got;
  // The log may appear after the call returns, so poll for about 20 seconds at most (2000 times 10
  // ms).
  for (int i = 0; i < 2000 && (got = cvtest::ReadFile(log)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(got, "h\n00023\n");
  // A host that reads as an option starts nothing.
  unlink(log.c_str());
  FE_StartRemoteTerminal(nullptr, 1, "-oProxyCommand=x", "23", nullptr);
  // A valid launch follows so that the wait has a log to end on.
  FE_StartRemoteTerminal(nullptr, 1, "h", "23", nullptr);
  for (int i = 0; i < 2000 && (got = cvtest::ReadFile(log)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(got, "h\n00023\n");
}

}  // namespace
