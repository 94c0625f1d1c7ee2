// Message upload as whole loads: the literal with and without LITERAL+, a
// file larger than one chunk, the UID of a saved draft with and without
// UIDPLUS, and a draft saved to dovecot.
#include "mail/protocols/imap/tests/imaploadharness.h"
#include "tests/support/dovecot_fixture.h"

#include <fstream>

namespace {

using namespace imaptest;
using ImapUpload = ImapLoadTest;

// 10000 bytes: 100 lines of 98 characters and CR LF.
std::string TenThousandBytes() {
  std::string m;
  for (int i = 0; i < 100; ++i) {
    std::string line = "Line-" + std::to_string(i) + " ";
    line.append(98 - line.size(), 'q');
    m += line + "\r\n";
  }
  return m;
}

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/imapuploadXXXXXX";
    int fd = mkstemp(name);
    path = name;
    ssize_t n = write(fd, bytes.data(), bytes.size());
    (void)n;
    close(fd);
  }
  ~TempFile() { unlink(path.c_str()); }
};

void PostFile(Load& l, const TempFile& f) {
  l.t.entry.record->postData = strdup(f.path.c_str());
  l.t.entry.record->postDataLength = static_cast<int32_t>(f.path.size());
}

TEST_F(ImapUpload, TheLiteralGoesWholeWithOrWithoutWaitingForTheServer) {
  for (bool literalPlus : {true, false}) {
    SCOPED_TRACE(literalPlus);
    Scripted s;
    s.capability = literalPlus ? "* CAPABILITY IMAP4rev1 LITERAL+\r\n" : "* CAPABILITY IMAP4rev1\r\n";
    mail.savedPassword = "pw";
    std::string body = TenThousandBytes();
    TempFile file(body);
    Load l("IMAP://" + s.Host() + "?appendmsgfromfile>/Sent");
    PostFile(l, file);
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.e()->status, 0);
    std::string expected = body + "\n";  // the lines as recorded, then the closing CR LF
    for (size_t at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at))
      expected.erase(at, 1);
    EXPECT_EQ(s.literal, expected);
    EXPECT_EQ(s.Count("append"), 1);
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
    IMAP_HostInfoDestroyAll();
  }
}

TEST_F(ImapUpload, ASavedDraftLearnsItsUidWithoutUidplusBySearchingItsMessageId) {
  Scripted s;
  mail.savedPassword = "pw";
  mail.draftMessageId = "<d1@example.com>";
  s.answers["uid search seen header message-id <d1@example.com>"] = "* SEARCH 77\r\n";
  TempFile file("Subject: draft\r\nMessage-ID: <d1@example.com>\r\n\r\ntext\r\n");
  Load l("IMAP://" + s.Host() + "?appendmsgfromfile>/Drafts");
  PostFile(l, file);
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(mail.uploadedUids, (std::vector<uint32_t>{77}));
  auto c = s.Commands();
  EXPECT_NE(std::find(c.begin(), c.end(), "select \"drafts\""), c.end());
}

// A UIDPLUS server that leaves the code out of one answer gives no UID: the
// UID of the selection's UIDNEXT (or of any earlier fetch) is not taken for
// the new message, which a later save would delete.
TEST_F(ImapUpload, AnAppendWithoutItsUidCodeGivesNoUid) {
  Scripted s;
  mail.savedPassword = "pw";
  mail.draftMessageId = "<d2@example.com>";
  s.capability = "* CAPABILITY IMAP4rev1 UIDPLUS\r\n";
  s.appendUidCode = false;
  s.answers["select \"drafts\""] = "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 9] next\r\n";
  TempFile file("Subject: draft\r\nMessage-ID: <d2@example.com>\r\n\r\ntext\r\n");
  Load l("IMAP://" + s.Host() + "?appendmsgfromfile>/Drafts");
  PostFile(l, file);
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, 0);
  EXPECT_EQ(s.Count("append"), 1);
  EXPECT_TRUE(mail.uploadedUids.empty()) << mail.uploadedUids[0];
}

TEST_F(ImapUpload, ADraftSavedToDovecotComesBackWithItsUid) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Drafts"})) << server.error();
  ASSERT_TRUE(server.Save("INBOX.Drafts", "Subject: older\r\n\r\nx\r\n")) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  mail.draftMessageId = "<draft2@example.com>";
  TempFile file("Subject: new draft\r\nMessage-ID: <draft2@example.com>\r\n\r\nhello\r\n");
  Load l("IMAP://" + host + "?appendmsgfromfile>.INBOX.Drafts");
  PostFile(l, file);
  ASSERT_TRUE(RunAll({&l})) << server.Log();
  EXPECT_EQ(l.e()->status, 0) << server.Log();
  EXPECT_EQ(mail.uploadedUids, (std::vector<uint32_t>{2}));
  std::string out;
  ASSERT_TRUE(server.Doveadm({"fetch", "-u", "test", "uid hdr.subject", "mailbox", "INBOX.Drafts", "uid", "2"}, &out));
  EXPECT_NE(out.find("new draft"), std::string::npos) << out;
}

// A refused APPEND fails the load, on a new connection and on one the
// cache hands over; an accepted one stores the message once, read.
TEST_F(ImapUpload, DovecotRefusingAnAppendFailsTheLoad) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Sent"})) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* mailbox;
    const char* messageId;
    int32_t status;
  } cases[] = {
      {"INBOX.Nowhere", "<first@example.com>", -1},
      {"INBOX.Sent", "<second@example.com>", 0},
      {"INBOX.Nowhere", "<third@example.com>", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mailbox) + " " + c.messageId);
    TempFile file(std::string("Subject: filed\r\nMessage-ID: ") + c.messageId + "\r\n\r\nbody\r\n");
    Load l("IMAP://" + host + "?appendmsgfromfile>." + c.mailbox);
    PostFile(l, file);
    ASSERT_TRUE(RunAll({&l})) << server.Log();
    EXPECT_EQ(l.e()->status, c.status) << server.Log();
    std::string out;
    ASSERT_TRUE(server.Doveadm({"search", "-u", "test", "header", "Message-ID", c.messageId}, &out));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.status == 0 ? 1 : 0) << out;
    if (c.status != 0) continue;
    // A filed copy of a sent message is one the user has read.
    ASSERT_TRUE(server.Doveadm(
        {"fetch", "-u", "test", "flags", "mailbox", c.mailbox, "header", "Message-ID", c.messageId}, &out));
    EXPECT_NE(out.find("\\Seen"), std::string::npos) << out;
  }
}

// Loads that file nothing fail, on a fresh connection and on a cached one:
// an APPEND the server refuses before its literal (no literal follows), and
// a post-data file that is gone (no APPEND at all).
TEST_F(ImapUpload, AnAppendThatFilesNothingFailsTheLoad) {
  struct Case {
    bool refused;
    bool fileExists;
    int appends;
  } cases[] = {
      {true, true, 1},
      {false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused ? "refused" : "no file");
    Scripted s;
    mail.savedPassword = "pw";
    if (c.refused) s.refused.insert("append");
    std::string host = s.Host();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "new connection" : "cached connection");
      TempFile file("Subject: x\r\n\r\ny\r\n");
      Load l("IMAP://" + host + "?appendmsgfromfile>/Sent");
      PostFile(l, file);
      if (!c.fileExists) unlink(file.path.c_str());
      ASSERT_TRUE(RunAll({&l}));
      EXPECT_EQ(l.e()->status, -1);
    }
    EXPECT_EQ(s.Count("append"), 2 * c.appends);
    EXPECT_EQ(s.Count("subject"), 0);
    // The second load went over the first one's connection.
    EXPECT_EQ(s.Count("login"), 1);
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

}  // namespace

namespace {

TEST_F(ImapUpload, OfflineMessagesAreAppendedOneByOneWithTheCopyMachineryWritingEachLiteral) {
  Scripted s;
  mail.savedPassword = "pw";
  mail.uploadBytes = "Subject: up\r\n\r\nhello\r\n\r\n";  // the message and the literal's end
  Load l("IMAP://" + s.Host() + "?offlinetoonlinecopy>/Drafts");
  l.result = NET_IMAP4Load(l.e());
  bool fed = false, ended = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (l.result >= 0 && std::chrono::steady_clock::now() < deadline) {
    TSkeinwalkImapConnection* c = l.Connection();
    // The main thread hands one message of 22 bytes, then the end.
    if (c && !fed) {
      c->SetCopyResult(22, kImapSeen);
      fed = true;
    } else if (c && fed && !ended && !s.literal.empty()) {
      c->SetCopyResult(0, 0);
      ended = true;
    }
    l.result = Serve(l);
  }
  EXPECT_EQ(l.e()->status, 0);
  EXPECT_EQ(s.Count("append \"drafts\" (\\seen) {22}"), 1);
  // The literal and the line end that closes the command.
  EXPECT_EQ(s.literal, "Subject: up\n\nhello\n\n");
}

}  // namespace

namespace {

// A draft goes to its mailbox by the selected-state road (select, then
// APPEND): the message is filed whatever the folder's stored UID validity
// says, since an append names no messages of the old generation. A load
// that cannot file it (no such mailbox, no mailbox named) fails.
TEST_F(ImapUpload, ADraftLoadFilesTheMessageOnDovecotOrFails) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Drafts"})) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* address;
    int64_t storedValidity;
    int32_t status;
    const char* messageId;
  } cases[] = {
      {"?appenddraftfromfile>.INBOX.Drafts", 12345, 0, "<stale@example.com>"},
      {"?appenddraftfromfile>.INBOX.Drafts", -1, 0, "<fresh@example.com>"},
      {"?appenddraftfromfile>.INBOX.Nowhere", -1, -1, "<nowhere@example.com>"},
      {"?appenddraftfromfile>.", -1, -1, "<noname1@example.com>"},
      {"?appendmsgfromfile>.", -1, -1, "<noname2@example.com>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.storedValidity));
    mail.uidValidity = c.storedValidity;
    mail.draftMessageId = c.messageId;
    TempFile file(std::string("Subject: draft\r\nMessage-ID: ") + c.messageId + "\r\n\r\nbody\r\n");
    Load l("IMAP://" + host + c.address);
    PostFile(l, file);
    ASSERT_TRUE(RunAll({&l})) << server.Log();
    EXPECT_EQ(l.e()->status, c.status) << server.Log();
    std::string out;
    ASSERT_TRUE(server.Doveadm({"search", "-u", "test", "header", "Message-ID", c.messageId}, &out));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.status == 0 ? 1 : 0) << out;
  }
}

}  // namespace
