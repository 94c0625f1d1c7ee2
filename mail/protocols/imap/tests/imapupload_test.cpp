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
