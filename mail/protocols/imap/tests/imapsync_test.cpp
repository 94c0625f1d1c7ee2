// Synchronisation of a selected mailbox and flag changes as whole loads:
// EXPUNGE once enough deleted messages piled up, the undo of a deletion,
// flags stored only where the server keeps them, and a \Seen that dovecot
// stores.
#include "mail/protocols/imap/tests/imaploadharness.h"
#include "tests/support/dovecot_fixture.h"

namespace {

using namespace imaptest;
using ImapSync = ImapLoadTest;

// Builds untagged FETCH lines in which UID equals message number. The first messages up to the
// deleted count carry \Deleted and the rest \Seen: with 30 and 19, UIDs 1 to 19 are deleted.
std::string FlagsAnswer(int messages, int deleted) {
  std::string out;
  for (int i = 1; i <= messages; ++i)
    out += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " FLAGS (" +
           (i <= deleted ? "\\Deleted" : "\\Seen") + "))\r\n";
  return out;
}

TEST_F(ImapSync, EnoughDeletedMessagesOnAMoveToTrashHostBringExpunge) {
  struct Case {
    int deleted;
    bool expunge;
  } cases[] = {{25, true}, {20, true}, {19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted);
    Scripted s;
    mail.savedPassword = "pw";
    // Scripted commands are matched in lower case and without their tag, hence "inbox" for the
    // INBOX of the URL.
    s.answers["select \"inbox\""] = "* 30 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n";
    s.answers["uid fetch 1:* (flags)"] = FlagsAnswer(30, c.deleted);
    std::string host = s.Host();
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd(host.c_str());
    // This has to be set before the load starts, on a fresh host entry.
    IMAP_HostInfoSetDeleteIsMoveToTrash(host.c_str(), true);
    // The character in front of INBOX is the hierarchy delimiter and not part of the name.
    Load l("IMAP://" + host + "?select>/INBOX");
    ASSERT_TRUE(RunAll({&l}));
    std::vector<std::string> c2 = s.Commands();
    auto fetch = std::find(c2.begin(), c2.end(), "uid fetch 1:* (flags)");
    ASSERT_NE(fetch, c2.end());
    // The EXPUNGE must come directly after the flags, since they tell how many messages are
    // deleted. The end is tested first because the fetch may be the last command.
    bool expunged = fetch + 1 != c2.end() && *(fetch + 1) == "expunge";
    EXPECT_EQ(expunged, c.expunge);
    EXPECT_TRUE(mail.Logged("mailbox INBOX 30"));
    // The connections are closed while their server still runs, so the next case starts with none
    // left over.
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

TEST_F(ImapSync, AnUndoneDeletionIsStoredBeforeTheFlagsAreFetched) {
  Scripted s;
  mail.savedPassword = "pw";
  s.answers["select \"inbox\""] = "* 3 EXISTS\r\n";
  // The minus in front of the UID list asks for the deletion to be undone, which becomes -flags
  // for both UIDs.
  Load l("IMAP://" + s.Host() + "?select>/INBOX>-12,14");
  ASSERT_TRUE(RunAll({&l}));
  std::vector<std::string> c = s.Commands();
  auto undo = std::find(c.begin(), c.end(), "uid store 12,14 -flags (\\deleted)");
  ASSERT_NE(undo, c.end());
  // Fetched the other way round, the flags would still show both messages as deleted.
  EXPECT_EQ(*(undo + 1), "uid fetch 1:* (flags)");
}

TEST_F(ImapSync, AChangedUidValidityReloadsTheFolderInsteadOfTouchingMessages) {
  // The server says 7. A recorded 7 matches, 8 means that UID 2 may now name another message, and
  // -1 does not count as a change, so the delete goes ahead.
  for (int64_t recorded : {int64_t{7}, int64_t{8}, int64_t{-1}}) {
    SCOPED_TRACE(recorded);
    Scripted s;
    mail.savedPassword = "pw";
    mail.uidValidity = recorded;
    s.answers["select \"inbox\""] = "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n";
    Load l("IMAP://" + s.Host() + "?deletemsg>UID>/INBOX>2");
    ASSERT_TRUE(RunAll({&l}));
    bool stored = s.Count("uid store 2 +flags (\\deleted)") == 1;
    EXPECT_EQ(stored, recorded != 8);
    // A delete that was not done is no success.
    EXPECT_EQ(l.e()->status < 0, recorded == 8) << l.e()->status;
    if (recorded == 8) {
      // In place of the store, the folder is read anew.
      EXPECT_EQ(s.Count("uid fetch 1:* (flags)"), 1);
    }
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
    IMAP_HostInfoDestroyAll();
  }
}

TEST_F(ImapSync, AKeywordIsStoredOnlyWhenTheServerKeepsIt) {
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    Scripted s;
    mail.savedPassword = "pw";
    s.answers["select \"inbox\""] =
        std::string("* 3 EXISTS\r\n* OK [PERMANENTFLAGS (\\Seen \\Deleted") + (listed ? " $MDNSent" : "") + ")] ok\r\n";
    // The 5 is the UID and 128 the flag bit that is sent as $MDNSent.
    Load l("IMAP://" + s.Host() + "?addmsgflags>UID>/INBOX>5>128");
    ASSERT_TRUE(RunAll({&l}));
    std::vector<std::string> stores;
    // All stores are collected, so the unlisted case proves that none was sent, not even one with
    // other flags.
    for (auto& c : s.Commands())
      if (c.rfind("uid store", 0) == 0) stores.push_back(c);
    EXPECT_EQ(stores, listed ? std::vector<std::string>{"uid store 5 +flags ($mdnsent)"} : std::vector<std::string>{});
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
    IMAP_HostInfoDestroyAll();
  }
}

TEST_F(ImapSync, DovecotKeepsAStoredSeenFlagAndTheFlagsReachTheFolder) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  ASSERT_TRUE(server.Save("INBOX", "Subject: one\r\n\r\nbody\r\n")) << server.error();
  ASSERT_TRUE(server.Save("INBOX", "Subject: two\r\n\r\nbody\r\n")) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  // UID 2 is the second message saved, and flag bit 1 is \Seen.
  Load mark("IMAP://" + host + "?addmsgflags>UID>.INBOX>2>1");
  ASSERT_TRUE(RunAll({&mark})) << server.Log();
  EXPECT_EQ(mark.e()->status, 0);
  std::string out;
  // Asking the server's own tool shows what was stored, independent of what the client believes.
  ASSERT_TRUE(server.Doveadm({"fetch", "-u", "test", "uid flags", "mailbox", "INBOX"}, &out)) << server.error();
  size_t two = out.find("uid: 2");
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_NE(out.find("\\Seen", two), std::string::npos) << out;
  // The text before "uid: 2" covers the first message, which must have stayed unseen.
  EXPECT_EQ(out.substr(0, two).find("\\Seen"), std::string::npos) << out;

  // A selection hands every message's flags to the folder.
  Load select("IMAP://" + host + "?select>.INBOX");
  ASSERT_TRUE(RunAll({&select})) << server.Log();
  bool seenTwo = false;
  for (auto& [uid, flags] : mail.flags)
    if (uid == 2 && (flags & kImapSeen)) seenTwo = true;
  // Gathers the flags and the log just for the failure message.
  std::string seen;
  for (auto& [uid, flags] : mail.flags) seen += std::to_string(uid) + ":" + std::to_string(flags) + " ";
  for (auto& line : mail.log) seen += line + "; ";
  EXPECT_TRUE(seenTwo) << seen;
  EXPECT_TRUE(mail.Logged("mailbox INBOX 2"));
}

}  // namespace
