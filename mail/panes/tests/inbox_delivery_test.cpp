// POP3 delivery into the Inbox: the message's own status and X-UIDL lines
// give way to the writer's, which close the header, once each.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgincorp.h"
#include "mail/panes/msgpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgchange.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/xpuint32array.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

class InboxDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {  // as the mail module's start makes them
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    PREF_WriteString("mail.directory", dir.path().c_str());
  }
  // Delivers the lines (as the server sends them), clearing the sender mark
  // before line `clearAt` when it is in range.
  int Deliver(const char* uidl, uint32_t flags, const std::vector<std::string>& lines, size_t clearAt = SIZE_MAX) {
    void* h = MSG_BeginIncomingMessage(nullptr, 0, uidl, nullptr, flags);
    if (!h) return -100;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i == clearAt) MSG_ClearSenderAuthenticated(nullptr, h);
      if (MSG_IncomingMessageData(nullptr, h, lines[i].data(), static_cast<int32_t>(lines[i].size())) < 0) {
        MSG_AbortIncomingMessage(nullptr, h, -1);
        return -101;
      }
    }
    return MSG_EndIncomingMessage(nullptr, h);
  }
  // The Inbox without its envelope lines' dates.
  std::string Inbox() {
    std::string text = cvtest::ReadFile(dir / "Inbox"), out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      end = end == std::string::npos ? text.size() : end + 1;
      const std::string line = text.substr(at, end - at);
      out += line.rfind("From - ", 0) == 0 ? "From -\n" : line;
      at = end;
    }
    return out;
  }
  cvtest::TempDir dir{"inbox"};
};

TEST_F(InboxDelivery, OwnStatusLinesReplaceTheMessagesAndCloseTheHeader) {
  ASSERT_EQ(Deliver("uid-7", 0,
                    {"Subject: s\r\n", "X-Vellumo-Status: 0001\r\n", "X-Vellumo-Status2: 10000000\r\n",
                     "X-UIDL: stale\r\n", "From: a@b.test\r\n", "\r\n", ".dotted\r\n", "From here\r\n"}),
            0);
  // A header that never ends still gets them; a partial message keeps its mark.
  ASSERT_EQ(Deliver("uid-8", kPop3MessagePartial, {"Subject: t\r\n"}), 0);
  ASSERT_EQ(Deliver(nullptr, 0, {"Subject: u\r\n", "X-UIDL: kept\r\n", "\r\n", "b\r\n"}), 0);
  EXPECT_EQ(Inbox(),
            "From -\nSubject: s\nFrom: a@b.test\n"
            "X-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\nX-UIDL: uid-7\n\n.dotted\n>From here\n\n"
            "From -\nSubject: t\nX-Vellumo-Status: 0400\nX-Vellumo-Status2: 00000000\nX-UIDL: uid-8\n\n"
            "From -\nSubject: u\nX-UIDL: kept\nX-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\n\nb\n\n");
}

TEST_F(InboxDelivery, SenderMarkClearedBeforeOrAfterTheHeaderEnds) {
  ASSERT_EQ(Deliver("a", kPop3SenderAuthenticated, {"From: x@y.test\r\n", "\r\n", "body\r\n"}, 0), 0);
  ASSERT_EQ(Deliver("b", kPop3SenderAuthenticated, {"Subject: v\r\n", "\r\n", "From: x@y.test\r\n"}, 2), 0);
  ASSERT_EQ(Deliver("c", kPop3SenderAuthenticated, {"Subject: w\r\n", "\r\n"}), 0);
  EXPECT_EQ(Inbox(),
            "From -\nFrom: x@y.test\nX-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\nX-UIDL: a\n\nbody\n\n"
            "From -\nSubject: v\nX-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\nX-UIDL: b\n\nFrom: x@y.test\n\n"
            "From -\nSubject: w\nX-Vellumo-Status: 0200\nX-Vellumo-Status2: 00000000\nX-UIDL: c\n\n");
}

TEST_F(InboxDelivery, AbortLeavesTheInboxAsItWas) {
  ASSERT_EQ(Deliver("a", 0, {"Subject: kept\r\n", "\r\n", "x\r\n"}), 0);
  const std::string before = cvtest::ReadFile(dir / "Inbox");
  void* h = MSG_BeginIncomingMessage(nullptr, 0, "b", nullptr, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MSG_IncomingMessageData(nullptr, h, "Subject: gone\r\n", 15), 0);
  MSG_AbortIncomingMessage(nullptr, h, -1);
  EXPECT_EQ(cvtest::ReadFile(dir / "Inbox"), before);
  EXPECT_EQ(MSG_BeginIncomingMessage(nullptr, 0, "bad\r\nid", nullptr, 0), nullptr);
}

// An Inbox cut inside its last line (a write that ended early, a file
// another program left so): the new message comes after a line end, so
// that it is a message of its own when the mailbox is read again; a
// delivery that fails leaves the Inbox as it was.
TEST_F(InboxDelivery, AMessageDeliveredToACutInboxBeginsALineOfItsOwn) {
  const std::string cut = "From - Mon Jan  2 10:00:00 2006\nSubject: cut\n\nthe line is cu";
  ASSERT_TRUE(cvtest::WriteFile(dir / "Inbox", cut));
  void* h = MSG_BeginIncomingMessage(nullptr, 0, "u0", nullptr, 0);
  ASSERT_NE(h, nullptr);
  MSG_AbortIncomingMessage(nullptr, h, -1);
  EXPECT_EQ(cvtest::ReadFile(dir / "Inbox"), cut);
  // The mark cleared once the status lines are written is rewritten in place.
  ASSERT_EQ(Deliver("u1", kPop3SenderAuthenticated, {"Subject: new\r\n", "\r\n", "body\r\n"}, 2), 0);
  EXPECT_EQ(Inbox(),
            "From -\nSubject: cut\n\nthe line is cu\n"
            "From -\nSubject: new\nX-Vellumo-Status: 0000\nX-Vellumo-Status2: 00000000\nX-UIDL: u1\n\nbody\n\n");
  std::string script =
      "import mailbox,sys\n"
      "for m in mailbox.mbox(sys.argv[1]): sys.stdout.write(m['subject'] + '|')\n";
  std::string command = "python3 -c \"" + script + "\" " + (dir / "Inbox") + " > " + (dir / "subjects");
  ASSERT_EQ(system(command.c_str()), 0) << "python3 is needed: scripts/setup";
  EXPECT_EQ(cvtest::ReadFile(dir / "subjects"), "cut|new|");
}

// The filter hook of every message the download files.
int filterRuns = 0;
class CountingParser : public ParseNewMailState {
 public:
  using ParseNewMailState::ParseNewMailState;
  int ApplyFilters(bool* moved) override {
    ++filterRuns;
    return ParseNewMailState::ApplyFilters(moved);
  }
};
ParseNewMailState* MakeCounting(const char* path) { return new CountingParser(path); }

// "subject size" of every message in the Inbox summary, in mailbox order
// (the kit gives the record at offset 0 a key of its own).
std::vector<std::string> Summary(const std::string& inbox) {
  std::vector<std::string> rows;
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(inbox.c_str(), false, &db, false) != 0 || !db) return {"(no summary)"};
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  keys.Sort();
  for (uint32_t k = 0; k < keys.Count(); ++k) {
    MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(k));
    if (!h) continue;
    char subject[200];
    h->SubjectText(subject, sizeof subject, false, db->Database());
    rows.push_back(std::string(subject) + " " + std::to_string(h->ByteLength()));
    h->release();
  }
  db->Close(false);
  return rows;
}

TEST_F(InboxDelivery, ADownloadFilesEachMessageIntoTheSummary) {
  filterRuns = 0;
  MSG_SetNewMailParserMaker(MakeCounting);
  ASSERT_EQ(MSG_BeginMailDelivery(nullptr), 1);
  ASSERT_EQ(Deliver("u1", 0, {"Message-ID: <m1@x>\r\n", "Subject: first\r\n", "\r\n", "one\r\n"}), 0);
  ASSERT_EQ(Deliver("u2", 0, {"Subject: second\r\n", "\r\n", "two\r\n", ".dot\r\n"}), 0);
  const std::string afterTwo = cvtest::ReadFile(dir / "Inbox");
  const std::vector<std::string> summaryAfterTwo = Summary(dir / "Inbox");
  // The third fails as the disk fills: mailbox and summary stay as they were.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tight = saved;
  tight.rlim_cur = afterTwo.size() + 40;
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  EXPECT_LT(Deliver("u3", 0, {"Subject: third\r\n", "\r\n", std::string(4000, 'x') + "\r\n"}), 0);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(cvtest::ReadFile(dir / "Inbox"), afterTwo);
  EXPECT_EQ(Summary(dir / "Inbox"), summaryAfterTwo);
  ASSERT_EQ(Deliver("u4", 0, {"Subject: fourth\r\n", "\r\n", "four\r\n"}), 0);
  MSG_EndMailDelivery(nullptr);
  MSG_SetNewMailParserMaker(nullptr);
  EXPECT_EQ(filterRuns, 3);

  // Each stored message with its subject and its size in the mailbox.
  const std::string inbox = cvtest::ReadFile(dir / "Inbox");
  std::vector<std::string> want;
  size_t at = 0;
  for (const char* subject : {"first", "second", "fourth"}) {
    size_t next = inbox.find("\nFrom - ", at);
    size_t end = next == std::string::npos ? inbox.size() : next + 1;
    want.push_back(std::string(subject) + " " + std::to_string(end - at));
    at = end;
  }
  EXPECT_EQ(Summary(dir / "Inbox"), want);

  // python's mailbox module reads the same bodies back.
  std::string script =
      "import mailbox,sys\n"
      "for m in mailbox.mbox(sys.argv[1]): sys.stdout.write(m.get_payload() + '|')\n";
  std::string command = "python3 -c \"" + script + "\" " + (dir / "Inbox") + " > " + (dir / "bodies");
  ASSERT_EQ(system(command.c_str()), 0) << "python3 is needed: scripts/setup";
  EXPECT_EQ(cvtest::ReadFile(dir / "bodies"), "one\n|two\n.dot\n|four\n|");
}

// A list open on the Inbox shares its summary: it hears every stored
// message as it is added, so that it can show the new line at once.
TEST_F(InboxDelivery, AnOpenSummaryHearsEachStoredMessage) {
  ASSERT_TRUE(cvtest::WriteFile(dir / "Inbox", ""));
  MailDB* open = nullptr;
  ASSERT_EQ(MailDB::OpenSummary((dir / "Inbox").c_str(), true, &open, false), MsgErrSummaryCreated);
  ASSERT_NE(open, nullptr);
  struct Heard : ChangeListener {
    void KeyChanged(MessageKey key, uint32_t, ChangeListener*) override { keys.push_back(key); }
    std::vector<MessageKey> keys;
  } heard;
  open->Subscribe(&heard);
  ASSERT_EQ(MSG_BeginMailDelivery(nullptr), 1);
  ASSERT_EQ(Deliver("u1", 0, {"Subject: one\r\n", "\r\n", "1\r\n"}), 0);
  ASSERT_EQ(Deliver("u2", 0, {"Subject: two\r\n", "\r\n", "2\r\n"}), 0);
  MSG_EndMailDelivery(nullptr);
  EXPECT_EQ(heard.keys.size(), 2u);
  open->Unsubscribe(&heard);
  open->Close(false);
  EXPECT_EQ(Summary(dir / "Inbox").size(), 2u);
}

TEST_F(InboxDelivery, ASpoolFileIsStoredMessageByMessage) {
  const std::string spool = dir / "spool";
  cvtest::WriteFile(spool,
                    "From ann@x.org Mon Jan  2 10:00:00 2006\nSubject: one\nX-Vellumo-Status: 0001\n\nfirst\n\n"
                    "From bob@x.org Mon Jan  2 11:00:00 2006\nSubject: two\n\n>From quoted\nsecond\n");
  FILE* f = fopen(spool.c_str(), "r");
  ASSERT_NE(f, nullptr);
  ViewContext context{};
  MSG_Pane pane(&context, nullptr);
  bool done = false, ok = false;
  struct Result {
    bool* done;
    bool* ok;
  } result{&done, &ok};
  MSG_InboxFromSpoolFile(
      &pane, f,
      [](void* closure, bool success) {
        auto* r = static_cast<Result*>(closure);
        *r->done = true;
        *r->ok = success;
      },
      &result);
  fclose(f);
  EXPECT_TRUE(done);
  EXPECT_TRUE(ok);
  EXPECT_EQ(cvtest::ReadFile(dir / "Inbox"),
            "From ann@x.org Mon Jan  2 10:00:00 2006\nSubject: one\nX-Vellumo-Status: 0000\n"
            "X-Vellumo-Status2: 00000000\n\nfirst\n\n"
            "From bob@x.org Mon Jan  2 11:00:00 2006\nSubject: two\nX-Vellumo-Status: 0000\n"
            "X-Vellumo-Status2: 00000000\n\n>From quoted\nsecond\n\n");
  std::vector<std::string> rows = Summary(dir / "Inbox");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rfind("one ", 0), 0u);
  EXPECT_EQ(rows[1].rfind("two ", 0), 0u);
}

}  // namespace
