// The connection thread against a real IMAP server: sign in, select INBOX,
// read every UID and flag, and download a message in chunks, everything
// reaching the main thread as events.
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploads.h"
#include "tests/support/dovecot_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "net/netsecsock.h"
#include "runtime/rtinit.h"

namespace {

// Returns a connected, non-blocking descriptor that the caller has to close, or -1 with nothing
// left open.
int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // The switch comes after connect on purpose. On a non-blocking socket connect may return before
  // the connection stands, and the check above would take that for a failure.
  SetNonBlocking(fd);
  // A descriptor the socket layer did not open gets its plain record here.
  if (!SSOCK_AttachState(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A message of exactly `size` bytes in its CR LF form.
std::string MessageOfSize(size_t size, const std::string& subject) {
  // For size 300 and subject "small one" the headers take 48 bytes. Two full lines bring that to
  // 248, a third would pass 300, and the last line fills the gap with 50 y and CR LF.
  std::string m = "From: sender@example.com\r\nSubject: " + subject + "\r\n\r\n";
  int n = 0;
  while (m.size() + 100 <= size) {
    std::string line = "line " + std::to_string(n++) + " ";
    // The text is padded to 98 characters, so with CR LF each line adds exactly the 100 bytes the
    // loop condition counts on.
    line.append(98 - line.size(), 'x');
    m += line + "\r\n";
  }
  if (m.size() < size) {
    m.append(size - m.size() - 2, 'y');
    m += "\r\n";
  }
  return m;
}

// Removes every carriage return, not only those before a line feed. It works on its own copy, so
// the caller's message keeps its CR LF form.
std::string WithoutCarriageReturns(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// The test drives the connection object itself: the body runs the protocol steps on the
// connection's thread while the main thread pumps events. The body, socket and preferences are all
// set before the thread starts.
TEST(ImapDovecot, SignsInSelectsReadsFlagsAndDownloadsInChunks) {
  PR_Init("main", 24, 0, 0);
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  ASSERT_TRUE(server.Save("INBOX", MessageOfSize(300, "small one"))) << server.error();
  ASSERT_TRUE(server.Save("INBOX", MessageOfSize(300, "small two"))) << server.error();
  std::string big = MessageOfSize(9000, "big");
  ASSERT_EQ(big.size(), 9000u);
  ASSERT_TRUE(server.Save("INBOX", big)) << server.error();
  // UID 1 and UID 3 get different flags and UID 2 gets none, so a row read at the wrong index
  // shows up in the comparison.
  ASSERT_TRUE(server.Doveadm({"flags", "add", "-u", "test", "\\Seen \\Deleted", "mailbox", "INBOX", "uid", "1"}))
      << server.error();
  ASSERT_TRUE(server.Doveadm({"flags", "add", "-u", "test", "\\Flagged", "mailbox", "INBOX", "uid", "3"}))
      << server.error();

  IMAP_HostInfoDestroyAll();
  IMAP_HostInfoAdd("127.0.0.1");
  int fd = ConnectTo(server.port());
  ASSERT_GE(fd, 0);
  bool destroyed = false;
  auto* conn = new ScriptedLoad("127.0.0.1");
  conn->destroyed = &destroyed;
  conn->SetSocket(fd);
  ImapTestEntry test("IMAP://127.0.0.1?fetch>UID>.INBOX>3", fd);
  // The sink is shared state. It is reset so that the counts of opened, completed and aborted
  // streams belong to this download alone.
  Sink() = Collected{};
  // Preferences as the load routine passes them: chunks of 6144 above 8192.
  conn->SetFetchPreferences(true, 2, 4, 2048, 6144, 8192, true, 81920);

  int32_t stateAfterLogin = -1, stateAfterSelect = -1;
  uint32_t exists = 0, bigSize = 0;
  bool ok = false, namespaceOk = false, rightsOk = false;
  std::vector<std::pair<uint32_t, uint16_t>> flagsRead;
  // The body writes to locals of the test by reference. They are read only after the pump has seen
  // served, when the body has done its work.
  conn->body = [&](ScriptedLoad& c) {
    // The greeting comes unasked and has to be read off first, or it would stand in front of the
    // answer to the first command. The caller owns the returned line and frees it.
    free(c.ReadLine());  // the greeting
    c.Capability();
    c.Login(cvtest::DovecotImap::kUser, cvtest::DovecotImap::kPassword);
    stateAfterLogin = c.ServerState().ImapState();
    c.Namespace();
    namespaceOk = c.ServerState().CanContinue();
    c.MyRights("INBOX");
    rightsOk = c.ServerState().CanContinue();
    c.SelectMailbox("INBOX");
    stateAfterSelect = c.ServerState().ImapState();
    exists = c.ServerState().MessageCount();
    c.FetchByKind("1:*", kFetchFlags, true, 0, 0, nullptr);
    // The rows are copied out before the download, because the download marks UID 3 as read and
    // changes its row in the table.
    for (int32_t i = 0; i < IMAP_FlagStateCount(c.FlagState()); ++i)
      flagsRead.push_back({IMAP_UidAt(i, c.FlagState()), IMAP_FlagsAt(i, c.FlagState())});
    // The size is asked for first because the chunked fetch takes it as an argument and chooses
    // between one request and several by it.
    c.FetchByKind("3", kFetchSize, true, 0, 0, nullptr);
    bigSize = c.ServerState().MessageSize();
    c.FetchInChunksIfWanted("3", kFetchWholeMessage, true, nullptr, bigSize, true);
    ok = c.ServerState().CanContinue();
    c.Logout();
  };
  ASSERT_TRUE(IMAP_StartConnectionThread(conn));
  conn->AssignActiveEntry(&test.entry, false);
  // Gives the pump a null pointer once the connection is gone, so it is never handed a destroyed
  // object.
  auto current = [&]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; };
  ASSERT_TRUE(cvtest::PumpImap(current, [&] { return conn->served; })) << server.Log();
  // Everything the stream got came through events the main thread ran.
  cvtest::PumpImap(current, [&] { return conn->EventQueue()->EventCount() == 0; });

  EXPECT_TRUE(ok) << server.Log();
  EXPECT_EQ(stateAfterLogin, 1);
  EXPECT_EQ(stateAfterSelect, 2);
  EXPECT_EQ(exists, 3u);
  EXPECT_TRUE(conn->ServerState().HasIMAP4rev1());
  EXPECT_TRUE(conn->ServerState().HasAcl());
  EXPECT_TRUE(namespaceOk);
  EXPECT_TRUE(rightsOk);
  // The server's namespaces went into use for the host on the main thread.
  EXPECT_TRUE(IMAP_HostInfoNamespacesCommitted("127.0.0.1"));
  ImapNamespaceEntry* personal = IMAP_HostInfoDefaultNamespace("127.0.0.1", kImapNamespacePersonal);
  ASSERT_NE(personal, nullptr);
  EXPECT_STREQ(personal->Prefix(), "INBOX.");
  EXPECT_EQ(personal->Delimiter(), '.');
  ImapNamespaceEntry* shared = IMAP_HostInfoDefaultNamespace("127.0.0.1", kImapNamespaceOtherUsers);
  ASSERT_NE(shared, nullptr);
  EXPECT_STREQ(shared->Prefix(), "shared.");
  // \Recent depends on whether another session saw the mailbox first.
  for (auto& f : flagsRead) f.second &= ~kImapRecent;
  EXPECT_EQ(flagsRead,
            (std::vector<std::pair<uint32_t, uint16_t>>{{1, kImapSeen | kImapDeleted}, {2, 0}, {3, kImapFlagged}}));
  // The download marked the message read, and the table followed.
  TImapFlagAndUidState* table = conn->FlagState();
  // Index 2 counts from zero and is the third message, UID 3. The deleted count of 1 comes from
  // UID 1.
  EXPECT_EQ(IMAP_FlagsAt(2, table) & ~kImapRecent, kImapFlagged | kImapSeen);
  EXPECT_EQ(table->DeletedCount(), 1);

  EXPECT_EQ(bigSize, 9000u);
  std::vector<std::string> fetches;
  for (const auto& w : conn->written)
    if (w.find("BODY[]") != std::string::npos) fetches.push_back(w);
  // 9000 is above the limit of 8192, so the message is fetched in pieces. The first asks for 6144
  // bytes from offset 0, the second for the remaining 9000 - 6144 = 2856 from offset 6144.
  ASSERT_EQ(fetches.size(), 2u);
  EXPECT_NE(fetches[0].find("<0.6144>"), std::string::npos) << fetches[0];
  EXPECT_NE(fetches[1].find("<6144.2856>"), std::string::npos) << fetches[1];
  EXPECT_EQ(Sink().opened, 1);
  EXPECT_EQ(Sink().completed, 1);
  EXPECT_EQ(Sink().aborted, 0);
  EXPECT_EQ(Sink().bytes, WithoutCarriageReturns(big));

  // All checks on the connection come before this point, since it is destroyed during the pump
  // below. The descriptor still belongs to the test and is closed only after that.
  conn->SignalEventQueueEmpty();
  conn->TellThreadToDie(true);
  ASSERT_TRUE(cvtest::PumpImap(current, [&] { return destroyed; }));
  close(fd);
  IMAP_HostInfoDestroyAll();
}

}  // namespace
