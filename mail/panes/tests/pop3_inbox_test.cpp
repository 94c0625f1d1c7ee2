// New mail from a real POP3 server (Debian's dovecot) filed into the Inbox:
// the stored messages carry the program's status lines and X-UIDL once
// each, body lines that read as envelopes are quoted, the summary lists each
// message, and python's mailbox module reads the bodies back unchanged.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/panes/msgiface.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/xpuint32array.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Pop3Inbox, DovecotMailLandsInTheInboxAndItsSummary) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir home{"pop3inbox"};
  PREF_WriteString("mail.directory", home.path().c_str());
  PREF_WriteBool("mail.leave_on_server", false);
  PREF_WriteBool("mail.limit_message_size", false);

  cvtest::DovecotPop3 server;
  std::string mbox;
  const std::vector<std::string> bodies = {"first body\n", "From the start\nsecond\n", ".dotted\nthird\n"};
  for (size_t i = 0; i < bodies.size(); ++i)
    mbox += "From a@example.org Thu Jan  1 00:00:00 2026\nSubject: m" + std::to_string(i + 1) +
            "\nX-Vellumo-Status: 0001\nX-UIDL: stale\n\n" + (i == 1 ? ">" : "") + bodies[i] + "\n";
  ASSERT_TRUE(server.Start(mbox)) << server.error() << " (install dovecot-pop3d: scripts/setup)";
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);

  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  URLRecord record{};
  std::string address = "pop3://127.0.0.1:" + std::to_string(server.port()) + "/";
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  int rc = NET_Pop3Load(&entry);
  for (int rounds = 0; rc >= 0 && rounds < 10000; ++rounds) {
    pollfd p{entry.connectSocket >= 0 ? entry.connectSocket : entry.socket,
             static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
    poll(&p, 1, 2000);
    rc = NET_ProcessPop3(&entry);
  }
  EXPECT_GE(entry.status, 0) << (record.errorText ? record.errorText : "");
  free(record.address);
  free(record.errorText);

  const std::string inboxPath = home / "Inbox";
  const std::string inbox = cvtest::ReadFile(inboxPath);
  EXPECT_EQ(Count(inbox, "\nX-Vellumo-Status: "), 3u) << inbox;
  EXPECT_EQ(Count(inbox, "\nX-Vellumo-Status2: "), 3u);
  EXPECT_EQ(Count(inbox, "\nX-UIDL: "), 3u);
  EXPECT_EQ(inbox.find("X-UIDL: stale"), std::string::npos);
  // Every message: the three lines close its header.
  for (size_t at = inbox.find("X-Vellumo-Status: "); at != std::string::npos;
       at = inbox.find("X-Vellumo-Status: ", at + 1)) {
    size_t blank = inbox.find("\n\n", at);
    std::string tail = inbox.substr(at, blank - at);
    EXPECT_EQ(Count(tail, "\n"), 2u) << tail;
  }

  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(inboxPath.c_str(), false, &db, false), 0u);
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  keys.Sort();
  std::vector<std::string> subjects;
  uint32_t total = 0;
  for (uint32_t k = 0; k < keys.Count(); ++k) {
    MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(k));
    if (!h) continue;
    char subject[100];
    h->SubjectText(subject, sizeof subject, false, db->Database());
    subjects.push_back(subject);
    total += h->ByteLength();
    h->release();
  }
  db->Close(false);
  EXPECT_EQ(subjects, (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(total, inbox.size());

  std::string script =
      "import mailbox,sys\n"
      "for m in mailbox.mbox(sys.argv[1]): sys.stdout.write(m.get_payload() + '|')\n";
  std::string command = "python3 -c \"" + script + "\" " + inboxPath + " > " + (home / "bodies");
  ASSERT_EQ(system(command.c_str()), 0) << "python3 is needed: scripts/setup";
  EXPECT_EQ(cvtest::ReadFile(home / "bodies"), "first body\n|>From the start\nsecond\n|.dotted\nthird\n|");
  server.Stop();
  EXPECT_EQ(server.Inbox().find("Subject: m"), std::string::npos);
  // The client's record of the server, in the profile the test binary made.
  char* state = XP_FileTypePath("", XPFile_PopState);
  if (state) unlink(state);
  free(state);
}

// The prompts a fetch asked, each answered with the server's password.
std::vector<std::string>& Prompts() {
  static std::vector<std::string> prompts;
  return prompts;
}
char* AnswerPassword(ViewContext*, const char* prompt) {
  Prompts().push_back(prompt ? prompt : "");
  return strdup(cvtest::DovecotPop3::kPassword);
}

// One Get Msg against the server; the load's status.
int Fetch(int port) {
  ViewContextOps ops{};
  ops.askPassword = AnswerPassword;
  ViewContext context{};
  context.ops = &ops;
  URLRecord record{};
  std::string address = "pop3://127.0.0.1:" + std::to_string(port) + "/";
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  int rc = NET_Pop3Load(&entry);
  for (int rounds = 0; rc >= 0 && rounds < 10000; ++rounds) {
    pollfd p{entry.connectSocket >= 0 ? entry.connectSocket : entry.socket,
             static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
    poll(&p, 1, 2000);
    rc = NET_ProcessPop3(&entry);
  }
  free(record.address);
  free(record.errorText);
  return entry.status;
}

// The password the user asked to remember reaches the POP3 module when the
// mail preferences start (a new program run): Get Msg asks nothing. A
// remembered one the server refuses is dropped and asked for again.
TEST(Pop3Inbox, TheRememberedPasswordIsUsedFromTheStartAndARefusedOneIsAskedFor) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir home{"pop3remember"};
  PREF_WriteString("mail.directory", home.path().c_str());
  PREF_WriteBool("mail.leave_on_server", true);
  PREF_WriteBool("mail.limit_message_size", false);
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("mail.pop_name", cvtest::DovecotPop3::kUser);
  cvtest::DovecotPop3 server;
  ASSERT_TRUE(server.Start("From a@example.org Thu Jan  1 00:00:00 2026\nSubject: kept\n\nbody\n\n"))
      << server.error() << " (install dovecot-pop3d: scripts/setup)";

  struct Case {
    const char* remembered;
    bool remember;
    size_t prompts;
    const char* firstPrompt;
  } cases[] = {
      {cvtest::DovecotPop3::kPassword, true, 0, ""},
      {"not the password", true, 1, "Could not log in to the mail server."},
      // Kept by an earlier run with remembering on, but it is off now.
      {cvtest::DovecotPop3::kPassword, false, 1, "Password for mail user test@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered);
    PREF_WriteBool("mail.remember_password", c.remember);
    char* obscured = SUI_ObscureString(c.remembered);
    PREF_WriteString("mail.pop_password", obscured);
    free(obscured);
    // A new run: the module holds nothing until the preferences start.
    NET_SetPop3PasswordObscured(nullptr);
    NET_SetPop3UserName(nullptr);
    MSG_Prefs* prefs = MSG_NewPrefs();
    Prompts().clear();
    EXPECT_GE(Fetch(server.port()), 0);
    ASSERT_EQ(Prompts().size(), c.prompts);
    if (c.prompts) {
      EXPECT_EQ(Prompts()[0].rfind(c.firstPrompt, 0), 0u) << Prompts()[0];
    }
    // The module now holds the password the server took.
    char* held = NET_GetPop3Password();
    EXPECT_STREQ(held, cvtest::DovecotPop3::kPassword);
    NET_WipeAndFree(held);
    MSG_DisposePrefs(prefs);
  }
  EXPECT_NE(cvtest::ReadFile(home / "Inbox").find("Subject: kept"), std::string::npos);
  NET_SetPop3PasswordObscured(nullptr);
  char* state = XP_FileTypePath("", XPFile_PopState);
  if (state) unlink(state);
  free(state);
}

}  // namespace
