// The new-mail check: its schedule on a timer double, its records' own
// preferences, and timed checks against a real POP3 server (dovecot)
// turning the state to new mail or none, never prompting.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/slotsnapshot.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mail/panes/msgbiff.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

struct PendingTimer {
  FE_TimerCallback callback;
  void* closure;
  uint32_t milliseconds;
};
std::map<uint32_t, PendingTimer>& Timers() {
  static std::map<uint32_t, PendingTimer> timers;
  return timers;
}
uint32_t gNextTimer = 1;

// Timers only recorded: the test fires them.
uint32_t RecordTimer(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  Timers()[gNextTimer] = {callback, closure, milliseconds};
  return gNextTimer++;
}
bool DropTimer(uint32_t id) { return Timers().erase(id) > 0; }

// The one timer the checker keeps, in milliseconds (0 when none or more).
uint32_t PendingDelay() { return Timers().size() == 1 ? Timers().begin()->second.milliseconds : 0; }
void FirePending() {
  ASSERT_EQ(Timers().size(), 1u);
  PendingTimer t = Timers().begin()->second;
  Timers().clear();
  t.callback(t.closure);
}

class BiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // As after the user file is read: watchers hear every write.
    PREF_SetNotify(true);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    PREF_WriteString("mail.directory", home.path().c_str());
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteBool("mail.check_new_mail", true);
    PREF_WriteInt("mail.check_time", 10);
    PREF_WriteBool("mail.remember_password", true);
    PREF_WriteBool("network.online", true);
    FE_EventOps timers{};
    timers.timerAdd = RecordTimer;
    timers.timerRemove = DropTimer;
    FE_InstallEventOps(timers);
    Timers().clear();
    panes_test::BiffStates().clear();
    context.ops = &ops;
    prefs = MSG_NewPrefs();
  }
  void TearDown() override {
    MSG_BiffStop(nullptr);
    MSG_BiffSetSpoolPath(nullptr);
    // The checks open a mail root on these settings: it goes with them, or
    // a later test of the process finds it among the live roots.
    if (MSG_Master* master = prefs->Master()) MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    Timers().clear();
    // A later test of the process would make its mail folder in this one's
    // home after it is gone, and leave it behind.
    for (const char* name : {"mail.directory", "mail.server_type", "mail.check_new_mail", "mail.check_time",
                             "mail.remember_password", "network.online"})
      PREF_ClearUserPref(name);
  }
  cvtest::TempDir home{"biff"};
  cvtest::SlotSnapshot slots;  // the timers are this suite's
  ViewContextOps ops{};
  ViewContext context{};
  MSG_Prefs* prefs = nullptr;
};

TEST_F(BiffTest, TheScheduleFollowsTheRecordsAndStopReportsNone) {
  MSG_BiffStart(&context, prefs);
  EXPECT_EQ(panes_test::BiffStates().front(), 2);
  EXPECT_EQ(MSG_BiffContext(), &context);
  // The first check comes 5 s after start; then the record's interval.
  EXPECT_EQ(PendingDelay(), 5000u);
  MSG_BiffMaster* biff = MSG_TheBiffMaster();
  ASSERT_NE(biff, nullptr);
  ASSERT_NE(biff->servers, nullptr);
  EXPECT_EQ(biff->servers->interval, 600);
  // An overdue record is checked 10 s later.
  biff->servers->nextCheck = 1;
  biff->Reschedule();
  EXPECT_EQ(PendingDelay(), 10000u);
  biff->servers->nextCheck = time(nullptr) + 300;
  biff->Reschedule();
  EXPECT_GE(PendingDelay(), 298000u);
  EXPECT_LE(PendingDelay(), 300000u);

  // Check time 0: never due, and still a tick every minute.
  PREF_WriteInt("mail.check_time", 0);
  EXPECT_EQ(biff->servers->interval, 0);
  EXPECT_EQ(PendingDelay(), 60000u);
  // A huge minute count must not wrap into a negative interval.
  PREF_WriteInt("mail.check_time", INT32_MAX);
  EXPECT_EQ(biff->servers->interval, INT32_MAX);

  panes_test::BiffStates().clear();
  MSG_BiffStop(nullptr);
  EXPECT_EQ(panes_test::BiffStates(), std::vector<int32_t>{1});
  EXPECT_TRUE(Timers().empty());
  EXPECT_EQ(MSG_BiffContext(), nullptr);
  EXPECT_FALSE(MSG_BiffIsChecking());
  // Without a checker the state goes nowhere.
  MSG_BiffSetState(0);
  EXPECT_EQ(panes_test::BiffStates(), std::vector<int32_t>{1});
}

TEST_F(BiffTest, WithoutARememberedPasswordNoTimedPop3CheckRuns) {
  PREF_WriteBool("mail.remember_password", false);
  MSG_BiffStart(&context, prefs);
  EXPECT_EQ(PendingDelay(), 60000u);
  FirePending();
  EXPECT_EQ(PendingDelay(), 60000u);
}

TEST_F(BiffTest, EachImapServerFollowsOnlyItsOwnCheckTime) {
  PREF_WriteInt("mail.server_type", 1);
  PREF_WriteInt("mail.imap.server.alpha.check_time", 5);
  PREF_WriteBool("mail.imap.server.alpha.check_new_mail", true);
  PREF_WriteInt("mail.imap.server.beta.check_time", 7);
  PREF_WriteBool("mail.imap.server.beta.check_new_mail", true);
  MSG_BiffStart(&context, prefs);
  MSG_BiffMaster* biff = MSG_TheBiffMaster();
  ASSERT_NE(biff, nullptr);
  EXPECT_EQ(biff->servers, nullptr);  // no POP3 record for an IMAP user
  MSG_BiffAddServer("alpha/INBOX", true, 5, false, "alpha");
  MSG_BiffAddServer("beta/INBOX", true, 7, true, "beta");
  ASSERT_NE(biff->servers, nullptr);
  MSG_NewMailCheck* beta = biff->servers;
  MSG_NewMailCheck* alpha = beta->next;
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(biff->nextRecord, beta);  // alpha is not ready yet
  MSG_BiffSetServerReady("alpha/INBOX", true);
  EXPECT_EQ(biff->nextRecord, alpha);

  PREF_WriteInt("mail.imap.server.alpha.check_time", 9);
  EXPECT_EQ(alpha->interval, 540);
  EXPECT_EQ(beta->interval, 420);
  PREF_WriteBool("mail.imap.server.beta.check_new_mail", false);
  EXPECT_FALSE(beta->enabled);
  EXPECT_TRUE(alpha->enabled);

  MSG_BiffRemoveServer("alpha/INBOX");
  EXPECT_EQ(biff->nextRecord, nullptr);
  EXPECT_EQ(biff->servers, beta);
  EXPECT_EQ(beta->next, nullptr);
}

TEST_F(BiffTest, MovemailLooksAtTheSpoolSize) {
  PREF_WriteInt("mail.server_type", 2);
  PREF_WriteBool("mail.remember_password", false);  // not needed for a local spool
  const std::string spool = home / "spool";
  cvtest::WriteFile(spool, "");
  MSG_BiffStart(&context, prefs);
  MSG_BiffSetSpoolPath(spool.c_str());
  EXPECT_EQ(PendingDelay(), 5000u);
  panes_test::BiffStates().clear();
  FirePending();
  EXPECT_EQ(panes_test::BiffStates(), std::vector<int32_t>{1});
  cvtest::WriteFile(spool, "From a@example.org Thu Jan  1 00:00:00 2026\n\nhi\n");
  MSG_TheBiffMaster()->servers->nextCheck = 1;
  MSG_TheBiffMaster()->Reschedule();
  FirePending();
  EXPECT_EQ(panes_test::BiffStates().back(), 0);
  unlink(spool.c_str());
  MSG_TheBiffMaster()->servers->nextCheck = 1;
  MSG_TheBiffMaster()->Reschedule();
  FirePending();
  EXPECT_EQ(panes_test::BiffStates().back(), 1);
}

std::vector<std::string>& Prompts() {
  static std::vector<std::string> prompts;
  return prompts;
}
char* RecordPrompt(ViewContext*, const char* prompt) {
  Prompts().push_back(prompt ? prompt : "");
  return strdup(cvtest::DovecotPop3::kPassword);
}

// Runs the network library until the started loads end; false when they
// outlive the bound.
bool RunLoads() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (NET_ProcessingCount() > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    NET_PollConnections(-1, 2);
    poll(nullptr, 0, 5);
  }
  return true;
}

// A timed check on dovecot: mail waiting gives state 0, none gives 1; with
// no password held the check ends before logging in, asking nobody and
// leaving the state as it was.
TEST_F(BiffTest, TimedPop3ChecksOnDovecotSetTheStateAndNeverPrompt) {
  NET_RegisterPop3Module();
  ops.askPassword = RecordPrompt;
  PREF_WriteBool("mail.leave_on_server", true);
  PREF_WriteBool("mail.limit_message_size", false);
  PREF_WriteString("mail.pop_name", cvtest::DovecotPop3::kUser);
  struct Case {
    const char* mbox;
    bool passwordHeld;
    int32_t state;
  } cases[] = {
      {"From a@example.org Thu Jan  1 00:00:00 2026\nSubject: waiting\n\nbody\n\n", true, 0},
      {"", true, 1},
      {"From a@example.org Thu Jan  1 00:00:00 2026\nSubject: waiting\n\nbody\n\n", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mbox).substr(0, 20) + (c.passwordHeld ? " held" : " not held"));
    cvtest::DovecotPop3 server;
    ASSERT_TRUE(server.Start(c.mbox)) << server.error() << " (install dovecot-pop3d: scripts/setup)";
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    PREF_WriteString("network.hosts.pop_server", host.c_str());
    NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
    if (c.passwordHeld) NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
    else NET_SetPop3PasswordObscured(nullptr);
    Prompts().clear();
    MSG_BiffStart(&context, prefs);
    panes_test::BiffStates().clear();
    FirePending();
    EXPECT_FALSE(MSG_BiffIsChecking());
    ASSERT_TRUE(RunLoads());
    EXPECT_TRUE(Prompts().empty());
    if (c.state < 0) {
      EXPECT_TRUE(panes_test::BiffStates().empty());
    } else {
      ASSERT_FALSE(panes_test::BiffStates().empty());
      EXPECT_EQ(panes_test::BiffStates().back(), c.state);
    }
    MSG_BiffStop(nullptr);
    server.Stop();
    char* state = XP_FileTypePath("", XPFile_PopState);
    if (state) unlink(state);
    free(state);
  }
  NET_SetPop3PasswordObscured(nullptr);
}

}  // namespace
