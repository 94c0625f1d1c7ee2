// Whole IMAP loads through the module's load and service routines, as the
// network library drives them: against dovecot (a fetch streams the
// message, a second load waits for the busy mailbox and reuses the cached
// connection) and against scripted servers (greetings, sign-in failures,
// re-selection, the switch after a deletion, a failed move, logout of an
// unusable connection).
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploadharness.h"
#include "mail/protocols/tests/imapmaildouble.h"
#include "mail/protocols/tests/lineserver.h"
#include "tests/support/dovecot_fixture.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapparse.h"
#include "net/netstream.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"

// Alerts of this test binary are recorded as well as printed.
static void SlotShowAlert(ViewContext*, const char* text) {
  imaptest::Alerts().push_back(text ? text : "");
  fprintf(stderr, "alert: %s\n", text ? text : "");
}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  ops.showAlertAndWait = SlotShowAlert;  // a modal alert is recorded the same way
  FE_InstallAlertOps(ops);
});

namespace {

using namespace imaptest;
using ImapLoads = ImapLoadTest;

std::string WithoutCarriageReturns(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

std::string Message(const std::string& subject, int lines) {
  std::string m = "From: a@example.com\r\nSubject: " + subject + "\r\n\r\n";
  for (int i = 0; i < lines; ++i) m += "body line " + std::to_string(i) + " of " + subject + "\r\n";
  return m;
}

TEST_F(ImapLoads, FetchStreamsTheMessageAndTheNextLoadReusesTheCachedConnection) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  std::string first = Message("first", 400), second = Message("second", 3);
  ASSERT_TRUE(server.Save("INBOX", first)) << server.error();
  ASSERT_TRUE(server.Save("INBOX", second)) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());

  Load a("IMAP://" + host + "?fetch>UID>.INBOX>1");
  ASSERT_TRUE(RunAll({&a})) << server.Log();
  EXPECT_EQ(a.result, -1);
  EXPECT_EQ(a.e()->status, 0) << server.Log();
  EXPECT_EQ(Sink().bytes, WithoutCarriageReturns(first));
  EXPECT_EQ(Sink().completed, 1);
  EXPECT_EQ(mail.storedPassword, cvtest::DovecotImap::kPassword);
  ASSERT_EQ(mail.cache.size(), 1u);
  EXPECT_TRUE(mail.Logged("cached INBOX"));

  Sink() = Collected{};
  Load b("IMAP://" + host + "?fetch>UID>.INBOX>2");
  ASSERT_TRUE(RunAll({&b})) << server.Log();
  EXPECT_EQ(b.e()->status, 0);
  EXPECT_TRUE(mail.Logged("take INBOX"));
  EXPECT_EQ(Sink().bytes, WithoutCarriageReturns(second));
  // One sign-in served both loads.
  std::string log = server.Log();
  size_t logins = 0;
  for (size_t at = log.find("Login: user=<test>"); at != std::string::npos; at = log.find("Login: user=<test>", at + 1))
    ++logins;
  EXPECT_LE(logins, 1u) << log;
}

TEST_F(ImapLoads, SecondLoadOfTheBusyMailboxWaitsThenTakesTheCachedConnection) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  std::string big = Message("big", 3000), small = Message("small", 2);
  ASSERT_TRUE(server.Save("INBOX", big)) << server.error();
  ASSERT_TRUE(server.Save("INBOX", small)) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  PREF_SetValue("mail.imap.allow_multiple_folder_connections", PREF_BoolValue(false), PREF_BOOL, PREF_SETUSER);

  Load a("IMAP://" + host + "?fetch>UID>.INBOX>1");
  Load b("IMAP://" + host + "?fetch>UID>.INBOX>2");
  a.result = NET_IMAP4Load(a.e());
  ASSERT_GE(a.result, 0);
  // Let the first connection take up its URL.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (a.result >= 0 && a.Connection() && !a.Connection()->CurrentUrl() && std::chrono::steady_clock::now() < until)
    a.result = Serve(a);
  ASSERT_NE(a.Connection(), nullptr);
  ASSERT_NE(a.Connection()->CurrentUrl(), nullptr);
  b.result = NET_IMAP4Load(b.e());
  EXPECT_EQ(b.result, 100);
  EXPECT_EQ(b.Connection(), nullptr);
  EXPECT_NE(std::find(Progress().begin(), Progress().end(), "Waiting for connection to folder INBOX"),
            Progress().end());
  // A new-mail check never waits for a busy mailbox.
  Load biff("IMAP://" + host + "?select>.INBOX");
  biff.context.type = VC_Biff;
  EXPECT_EQ(NET_IMAP4Load(biff.e()), -1);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((a.result >= 0 || b.result >= 0) && std::chrono::steady_clock::now() < until) {
    if (a.result >= 0) a.result = Serve(a);
    if (b.result >= 0) b.result = b.Connection() ? Serve(b) : NET_ProcessIMAP4(b.e());
  }
  EXPECT_EQ(a.e()->status, 0) << server.Log();
  EXPECT_EQ(b.e()->status, 0) << server.Log();
  EXPECT_TRUE(mail.Logged("take INBOX"));
  EXPECT_EQ(Sink().bytes, WithoutCarriageReturns(big) + WithoutCarriageReturns(small));
}

TEST_F(ImapLoads, GreetingsAndCapabilitiesDecideWhetherTheLoadGoesOn) {
  struct Case {
    const char* greeting;
    const char* capability;
    int32_t status;
    const char* alert;
  } cases[] = {
      {"* BYE not today\r\n", "", -205, nullptr},
      {"* OK ready\r\n", "* CAPABILITY POP3\r\n", -1, "This mail server is not an IMAP4 mail server."},
      {"* PREAUTH welcome\r\n", "* CAPABILITY IMAP4rev1\r\n", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.greeting);
    Alerts().clear();
    IMAP_HostInfoDestroyAll();
    Scripted s(c.greeting);
    s.capability = c.capability;
    Load l("IMAP://" + s.Host() + "?fetch>UID>/INBOX>1");
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.result < 0 ? l.e()->status : 1, c.status);
    if (c.alert) {
      EXPECT_NE(std::find(Alerts().begin(), Alerts().end(), c.alert), Alerts().end());
    }
    if (std::string(c.greeting).rfind("* PREAUTH", 0) == 0) {
      EXPECT_TRUE(IMAP_GreetedWithPreauth());
      EXPECT_EQ(s.Count("login"), 0);
    }
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

// A server line that never ends (here the greeting, then silence) is held
// only as long as the largest literal the parser takes: past it the load
// ends with a network error instead of waiting and growing for ever.
TEST_F(ImapLoads, AGreetingThatNeverEndsEndsTheLoad) {
  const uint32_t most = TIMAPGenericParser::MaxLiteralSize();
  TIMAPGenericParser::SetMaxLiteralSize(16 * 1024);
  Scripted s("* OK " + std::string(1024 * 1024, 'x'));
  Load l("IMAP://" + s.Host() + "?fetch>UID>/INBOX>1");
  const bool ended = RunAll({&l}, 30);
  TIMAPGenericParser::SetMaxLiteralSize(most);
  EXPECT_TRUE(ended);
  EXPECT_LT(l.e()->status, 0);
  ASSERT_NE(l.e()->record->errorText, nullptr);
  EXPECT_NE(strstr(l.e()->record->errorText, "(Network Error: Connection aborted)"), nullptr)
      << l.e()->record->errorText;
  EXPECT_EQ(s.Count("login"), 0);
  mail.CloseCache();
  EndAllConnections();
  s.server.Stop();
}

TEST_F(ImapLoads, EachFailedLoginSaysSoAndForgetsThePasswordFourTriesAtMost) {
  Scripted s;
  mail.savedPassword = "wrong";
  std::string host = s.Host();
  Load l("IMAP://" + host + "?fetch>UID>/INBOX>1");
  // Every prompt answers another wrong password.
  l.ops.askPassword = [](ViewContext*, const char*) -> char* { return strdup("still-wrong"); };
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, -1);
  EXPECT_EQ(s.Count("login"), 4);
  EXPECT_EQ(std::count(Alerts().begin(), Alerts().end(), "Login failed."), 4);
  EXPECT_EQ(IMAP_HostInfoPassword(host.c_str()), nullptr);
  EXPECT_EQ(mail.newMailStates.back(), 2);
}

TEST_F(ImapLoads, AnInvalidUrlEndsAtOnce) {
  Load l("IMAP://127.0.0.1?nonsense>/INBOX");
  l.t.entry.record->internalLoad = 0;
  EXPECT_EQ(NET_IMAP4Load(l.e()), -1);
  EXPECT_NE(std::find(Alerts().begin(), Alerts().end(), "Invalid IMAP4 url"), Alerts().end());
  EXPECT_TRUE(IMAP_LiveConnections().empty());
}

TEST_F(ImapLoads, ReselectingSendsNoopAndEveryFifthTimeCheck) {
  SetIntPref("mail.imap.noop_check_count", 5);
  Scripted s;
  mail.savedPassword = "pw";
  std::string host = s.Host();
  for (int i = 0; i < 11; ++i) {
    Load l("IMAP://" + host + "?select>/INBOX");
    ASSERT_TRUE(RunAll({&l}));
    ASSERT_EQ(l.e()->status, 0) << i;
  }
  std::vector<std::string> checks;
  for (auto& c : s.Commands())
    if (c == "noop" || c == "check") checks.push_back(c);
  EXPECT_EQ(s.Count("select"), 1);
  EXPECT_EQ(checks, (std::vector<std::string>{"noop", "noop", "noop", "noop", "check", "noop", "noop", "noop", "noop",
                                              "check"}));
  SetIntPref("mail.imap.noop_check_count", 0);
}

TEST_F(ImapLoads, SwitchingMailboxesAfterADeletionClosesFirst) {
  Scripted s;
  mail.savedPassword = "pw";
  mail.takeAny = true;
  std::string host = s.Host();
  IMAP_HostInfoAdd(host.c_str());
  IMAP_HostInfoSetDeleteIsMoveToTrash(host.c_str(), true);
  Load del("IMAP://" + host + "?deletemsg>UID>/INBOX>4");
  ASSERT_TRUE(RunAll({&del}));
  Load other("IMAP://" + host + "?select>/Other");
  ASSERT_TRUE(RunAll({&other}));
  std::vector<std::string> c = s.Commands();
  auto store = std::find(c.begin(), c.end(), "uid store 4 +flags (\\deleted)");
  ASSERT_NE(store, c.end());
  ASSERT_LT(store + 2, c.end() + 0);
  EXPECT_EQ(*(store + 1), "close");
  EXPECT_EQ(*(store + 2), "select \"other\"");
}

TEST_F(ImapLoads, AMoveWhoseCopyFailsReportsTwoAndMarksNothing) {
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    Scripted s;
    s.copyFails = fails;
    mail.savedPassword = "pw";
    mail.copyResults.clear();
    Load l("IMAP://" + s.Host() + "?onlinemove>UID>/INBOX>5>/Archive");
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_NE(std::find(Progress().begin(), Progress().end(), "Moving message to Archive..."), Progress().end());
    if (fails) {
      EXPECT_EQ(mail.copyResults, (std::vector<int32_t>{2}));
      EXPECT_EQ(s.Count("uid store"), 0);
    } else {
      EXPECT_EQ(mail.copyResults, (std::vector<int32_t>{1, 3}));
      EXPECT_EQ(s.Count("uid store 5 +flags (\\deleted)"), 1);
    }
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
    IMAP_HostInfoDestroyAll();
  }
}

TEST_F(ImapLoads, WithoutAMailRootTheConnectionLogsOutInsteadOfBeingCached) {
  Scripted s;
  mail.hasRoot = false;
  IMAP_HostInfoAdd("");
  std::string host = s.Host();
  IMAP_HostInfoAdd(host.c_str());
  IMAP_HostInfoSetPassword(host.c_str(), "pw");
  // Without a mail root there is no user name either: the host table
  // answers nothing, so the sign-in fails and the connection is dropped.
  Load l("IMAP://" + host + "?fetch>UID>/INBOX>1&allparts");
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_STREQ(l.e()->record->address, ("IMAP://" + host + "?fetch>UID>/INBOX>1").c_str());
  EXPECT_TRUE(mail.cache.empty());
  // The load ends when the logout is sent; the server's thread may read it a
  // moment later.
  auto loggedOut = [&] {
    auto lines = s.server.Lines();
    return std::find(lines.begin(), lines.end(), "xxxx logout") != lines.end();
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!loggedOut() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 5);
  EXPECT_TRUE(loggedOut()) << s.server.AllText();
}

// A load whose connection is the test's: its thread posts what the test
// scripts, the service and interrupt routines run the queue.
struct ScriptedService {
  ScriptedLoad* conn = new ScriptedLoad("pair.host");
  bool destroyed = false;
  ImapTestEntry t{"IMAP://pair.host?select>/INBOX", -1};
  ImapConnectionData data{};
  ScriptedService() {
    conn->destroyed = &destroyed;
    data.connection = conn;
    t.entry.protocolData = &data;
  }
  void Start(std::function<void(ScriptedLoad&)> body) {
    conn->body = std::move(body);
    ASSERT_TRUE(IMAP_StartConnectionThread(conn));
    conn->AssignActiveEntry(&t.entry, false);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!conn->served && std::chrono::steady_clock::now() < until) PR_ThreadSleep(1000);
  }
  void End() {
    if (!destroyed) {
      // The queue first: once told to die, the thread may end and delete the
      // connection before a later call returns.
      conn->SignalEventQueueEmpty();
      conn->TellThreadToDie(true);
      cvtest::PumpImap([this]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; },
                       [this] { return destroyed; });
    }
  }
};

TEST_F(ImapLoads, AServiceCallRunsAtMostTwoEvents) {
  ScriptedService s;
  s.Start([](ScriptedLoad& c) {
    for (int i = 0; i < 5; ++i) c.NotifyPaneRefresh();
    // The load stays open while the test looks at the queue.
    c.StoreConnectionStatus(0);
  });
  ASSERT_TRUE(s.conn->served);
  ASSERT_EQ(s.conn->EventQueue()->EventCount(), 5);
  EXPECT_GE(NET_ProcessIMAP4(&s.t.entry), 0);
  EXPECT_EQ(s.conn->EventQueue()->EventCount(), 3);
  s.t.entry.protocolData = nullptr;
  s.End();
}

TEST_F(ImapLoads, AnInterruptTurnsAQueuedNormalEndIntoAnAbort) {
  ScriptedService s;
  Sink() = Collected{};
  s.conn->SetDownloadStream(CollectingConverter(kCollectFormat, nullptr, s.t.entry.record, nullptr));
  s.Start([](ScriptedLoad& c) { c.PostEvent(IMAP_NormalEndDownloadEvent, nullptr, true, false); });
  ASSERT_EQ(s.conn->EventQueue()->EventCount(), 1);
  // The record is the test's; the interrupt frees the protocol data it finds.
  s.t.entry.protocolData = calloc(1, sizeof(ImapConnectionData));
  static_cast<ImapConnectionData*>(s.t.entry.protocolData)->connection = s.conn;
  EXPECT_EQ(NET_InterruptIMAP4(&s.t.entry), -201);
  EXPECT_EQ(Sink().aborted, 1);
  EXPECT_EQ(Sink().completed, 0);
  s.End();
}

// An event may stop its own connection's load (a message shown in the
// window that runs the selection stops that window's loads): the stop ends
// the connection's thread, which frees the connection before the event
// returns. The main loop's run of pending events then leaves it alone.
TEST_F(ImapLoads, PendingEventsLeaveAConnectionThatOneOfThemStopped) {
  static ScriptedService* service;
  ScriptedService s;
  service = &s;
  static int ran;
  ran = 0;
  auto stop = [](void*, void*) {
    ++ran;
    // The stop frees the protocol data it finds.
    service->t.entry.protocolData = calloc(1, sizeof(ImapConnectionData));
    static_cast<ImapConnectionData*>(service->t.entry.protocolData)->connection = service->conn;
    NET_InterruptIMAP4(&service->t.entry);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!service->destroyed && std::chrono::steady_clock::now() < until) PR_ThreadSleep(1000);
  };
  auto later = [](void*, void*) { ++ran; };
  s.Start([&](ScriptedLoad& c) {
    c.PostEvent(stop, nullptr, false, false);
    c.PostEvent(later, nullptr, false, false);
    c.StoreConnectionStatus(0);
  });
  ASSERT_TRUE(s.conn->served);
  IMAP_RunPendingEvents();
  EXPECT_TRUE(s.destroyed);
  EXPECT_EQ(ran, 1);
  s.End();
}

}  // namespace

namespace {

TEST_F(ImapLoads, ASecureHostNeverSpeaksInTheClear) {
  Scripted s;
  mail.savedPassword = "pw";
  std::string host = s.Host();
  std::string pref = "mail.imap.server." + host + ".isSecure";
  PREF_SetValue(pref.c_str(), PREF_BoolValue(true), PREF_BOOL, PREF_SETUSER);
  Load l("IMAP://" + host + "?select>/INBOX");
  ASSERT_TRUE(RunAll({&l}, 30));
  // The plain server's greeting is no secure handshake: the load fails
  // before any command, so nothing went out in the clear.
  EXPECT_LT(l.e()->status, 0);
  EXPECT_EQ(s.Count("capability"), 0);
  EXPECT_EQ(s.Count("login"), 0);
  // A new-mail check never opens a secure connection of its own.
  EndAllConnections();
  Load check("IMAP://" + host + "?select>/INBOX");
  check.context.type = VC_Biff;
  EXPECT_EQ(NET_IMAP4Load(check.e()), -1);
  EXPECT_TRUE(IMAP_LiveConnections().empty());
  PREF_SetValue(pref.c_str(), PREF_BoolValue(false), PREF_BOOL, PREF_SETUSER);
}

}  // namespace

namespace {

TEST_F(ImapLoads, AMessageStoredOfflinePlaysWithoutTheServer) {
  std::string stored = Message("kept", 1000);
  mail.offline[9] = stored;
  // Shown in a window: playback leaves the format's cache bit out.
  NET_AddContentConverter("message/rfc822", FO_PRESENT, nullptr, CollectingConverter);
  Load l("IMAP://127.0.0.1:1?fetch>UID>/INBOX>9");
  l.t.entry.format = FO_PRESENT;
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, 0);
  ASSERT_EQ(Sink().bytes.size(), stored.size());
  EXPECT_TRUE(Sink().bytes == stored);
  EXPECT_EQ(Sink().completed, 1);
  EXPECT_TRUE(mail.Logged("state INBOX 2"));
  EXPECT_TRUE(mail.Logged("offline closed"));
  EXPECT_TRUE(IMAP_LiveConnections().empty());

  // Working offline: a message without a copy, or a selection, ends with
  // the offline status and the selection names its mailbox to the tree.
  mail.workingOffline = true;
  Load missing("IMAP://127.0.0.1:1?fetch>UID>/INBOX>10");
  EXPECT_EQ(NET_IMAP4Load(missing.e()), -438);
  Load select("IMAP://127.0.0.1:1?select>/Drafts");
  EXPECT_EQ(NET_IMAP4Load(select.e()), -438);
  EXPECT_TRUE(mail.Logged("possible Drafts"));
  EXPECT_TRUE(IMAP_LiveConnections().empty());
}

}  // namespace

namespace {

TEST_F(ImapLoads, TheMailLibraryHearsOfDeletionsValidityAndTheServersAddresses) {
  struct Case {
    const char* greeting;
    const char* capability;
    const char* address;
    std::vector<std::string> notices;
  } cases[] = {
      {"* OK ready\r\n", "* CAPABILITY IMAP4rev1\r\n", "?deletemsg>UID>/INBOX>3,5", {"messages deleted INBOX 3,5"}},
      {"* OK ready\r\n", "* CAPABILITY IMAP4rev1\r\n", "?deleteallmsgs>/INBOX", {"messages deleted INBOX all"}},
      {"* OK ready\r\n", "* CAPABILITY IMAP4rev1\r\n", "?liteselect>/INBOX", {"uidvalidity 7"}},
      {"* PREAUTH welcome\r\n", "* CAPABILITY IMAP4rev1\r\n", "?select>/INBOX", {"preauthenticated"}},
      {"* OK ready\r\n",
       "* CAPABILITY IMAP4rev1 XSERVERINFO\r\n",
       "?select>/INBOX",
       {"urls http://acct/ http://lists/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Scripted s(c.greeting);
    s.capability = c.capability;
    s.answers["xserverinfo manageaccounturl managelistsurl managefiltersurl"] =
        "* XSERVERINFO MANAGEACCOUNTURL \"http://acct/\" MANAGELISTSURL \"http://lists/\" MANAGEFILTERSURL NIL\r\n";
    mail.savedPassword = "pw";
    mail.log.clear();
    IMAP_HostInfoDestroyAll();
    Load l("IMAP://" + s.Host() + c.address);
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.e()->status, 0);
    for (const auto& n : c.notices) EXPECT_TRUE(mail.Logged(n)) << n;
    mail.CloseCache();
    EndAllConnections();
  }
}

}  // namespace

namespace {

TEST_F(ImapLoads, HeaderFetchesNameOnlyTheUsualFieldsWhenTheFoldersNeedNoMore) {
  PREF_SetValue("mail.imap.optimize_header_dl", PREF_BoolValue(true), PREF_BOOL, PREF_SETUSER);
  struct Case {
    bool fullHeaders;
    std::string extra;
    std::string items;
  } cases[] = {
      {true, "", "(uid rfc822.size body.peek[header] flags)"},
      {false, "",
       "(uid rfc822.size flags body.peek[header.fields (from to cc subject date priority x-priority message-id "
       "references newsgroups)])"},
      {false, "X-Spam List-Id",
       "(uid rfc822.size flags body.peek[header.fields (from to cc subject date priority x-priority message-id "
       "references newsgroups x-spam list-id)])"},
      // A name that would break the command is not added.
      {false, "X)\r\nA1 LOGOUT",
       "(uid rfc822.size flags body.peek[header.fields (from to cc subject date priority x-priority message-id "
       "references newsgroups)])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    IMAP_ForgetPrefs();
    Scripted s;
    mail.savedPassword = "pw";
    mail.fullHeaders = c.fullHeaders;
    mail.extraHeaders = c.extra;
    Load l("IMAP://" + s.Host() + "?header>UID>/INBOX>1:3");
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.e()->status, 0);
    EXPECT_EQ(s.Count("uid fetch 1:3 " + c.items), 1);
    mail.CloseCache();
    EndAllConnections();
  }
  PREF_ClearUserPref("mail.imap.optimize_header_dl");
}

}  // namespace

namespace {

TEST_F(ImapLoads, AFolderSinkTakesTheDownloadWithTheMessagesUid) {
  Scripted s;
  mail.savedPassword = "pw";
  mail.folderSink = true;
  s.answers["uid fetch 3 (uid rfc822.size body[])"] =
      "* 1 FETCH (UID 3 RFC822.SIZE 13 BODY[] {13}\r\nhello world\r\n)\r\n";
  Load l("IMAP://" + s.Host() + "?fetch>UID>/INBOX>3");
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, 0);
  EXPECT_EQ(mail.sunk, "hello world\n");
  ASSERT_FALSE(mail.sunkUids.empty());
  EXPECT_EQ(mail.sunkUids[0], 3u);
  EXPECT_TRUE(mail.Logged("sink complete"));
  // The load's own stream got nothing.
  EXPECT_EQ(Sink().opened, 0);
}

}  // namespace

namespace {

TEST_F(ImapLoads, ThePlainSocketsSecurityStatusReplacesTheRecordsOwn) {
  Scripted s;
  mail.savedPassword = "pw";
  Load l("IMAP://" + s.Host() + "?select>/INBOX");
  l.t.entry.record->securityStatus = 7;  // left from an earlier secure page
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, 0);
  EXPECT_EQ(l.t.entry.record->securityStatus, 0);
}

}  // namespace
