// The server state reading scripted answers: completions, untagged data,
// response codes and FETCH items.
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imapdouble.h"

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "runtime/rtinit.h"

namespace {

using Lines = std::vector<std::string>;

// Each test gets a new engine, so command tags start again at 1 and the tagged lines in a script
// are numbered by hand in the order of the commands. A failed command uses up its tag too.
class ImapServerStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    // The host table outlives a single test, so capabilities or namespaces left by an earlier one
    // would show up here.
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd("scripted.host");
  }
  void TearDown() override { IMAP_HostInfoDestroyAll(); }
  // One command answered by these lines.
  void Answer(const std::string& command, Lines reply) {
    e.pending.clear();  // what a failed parse left unread
    // The lambda ignores the command text, so a script with the wrong tag is not corrected; it
    // reads as a foreign completion, like the 99 further down.
    e.responder = [reply](const std::string&) { return reply; };
    e.Command(command);
    e.responder = nullptr;
  }
  TImapServerState& S() { return e.ServerState(); }
  ScriptedEngine e;
};

TEST_F(ImapServerStateTest, SelectAnswerFillsTheMailboxState) {
  // On the wire the quoted name is IN\\BOX, an escaped backslash, and it is kept as IN\BOX. No
  // reply line repeats the name, so it has to come from the command. READ-ONLY sits in the tagged
  // completion, which shows that response codes are read there as well as on untagged OK lines.
  Answer("select \"IN\\\\BOX\"", {"* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n",
                                  "* OK [PERMANENTFLAGS (\\Seen \\Deleted $MDNSent \\*)] Flags permitted.\r\n",
                                  "* 3 EXISTS\r\n", "* 1 RECENT\r\n", "* OK [UIDVALIDITY 1234] UIDs valid\r\n",
                                  "* OK [UNSEEN 2] first unseen\r\n", "1 OK [READ-ONLY] Select completed.\r\n"});
  EXPECT_TRUE(S().CanContinue());
  EXPECT_EQ(S().ImapState(), 2);
  EXPECT_EQ(S().MessageCount(), 3u);
  EXPECT_EQ(S().Recent(), 1u);
  EXPECT_EQ(S().UidValidity(), 1234u);
  EXPECT_EQ(S().Unseen(), 2u);
  EXPECT_TRUE(S().ReadOnly());
  EXPECT_STREQ(S().SelectedMailbox(), "IN\\BOX");
  // $MDNSent and \* are not system flags and must add no bits here; $MDNSent turns up in the user
  // flag mask instead.
  EXPECT_EQ(S().PermanentSystemFlags(), kImapSeen | kImapDeleted);
  EXPECT_EQ(S().SupportedUserFlags(), 0xE000 | kImapSupportsMdnSent);
  // 0xA000 is bits 15 and 13, both inside 0xE000, so the flag table has to agree with the mask the
  // server state holds.
  EXPECT_TRUE(IMAP_SupportsUserFlag(&e.table, 0xA000));
}

TEST_F(ImapServerStateTest, FailuresAndLostConnections) {
  // PERMANENTFLAGS is valid as a bracketed response code but not as untagged data of its own. The
  // tagged OK behind it does not turn the syntax error back into a success.
  Answer("noop", {"* PERMANENTFLAGS (\\Seen)\r\n", "1 OK done\r\n"});
  EXPECT_TRUE(S().SyntaxErrorFound());
  EXPECT_FALSE(S().CanContinue());

  // This command has tag 2, so a completion tagged 99 belongs to no command here. The state treats
  // that as a lost connection and falls back to 0.
  Answer("noop", {"99 OK not yours\r\n"});
  EXPECT_FALSE(S().IsConnected());
  EXPECT_EQ(S().ImapState(), 0);

  // Tag 3, because the two failed commands before it were counted. A NO fails the command, and the
  // note carries the server's whole line, with tag and line end.
  Answer("login \"u\" \"p\"", {"3 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"});
  EXPECT_TRUE(S().CommandFailed());
  EXPECT_FALSE(S().CanContinue());
  ASSERT_FALSE(e.notes.empty());
  EXPECT_EQ(e.notes.back(), "failed:3 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");

  // A BYE ends the reading without a tagged completion.
  Answer("noop", {"* BYE going away\r\n"});
  EXPECT_FALSE(S().IsConnected());

  // No lines at all stands for a connection that yields nothing to read; unlike the BYE, this is
  // checked to reach the user as an alert.
  Answer("noop", {});
  EXPECT_FALSE(S().IsConnected());
  EXPECT_EQ(e.notes.back(), "alert-id:-220");

  // A "+" line ends the reading as a success although no completion for tag 6 has come: the caller
  // still has to send the three literal bytes.
  Answer("append \"x\" () {3}", {"+ go ahead\r\n"});
  EXPECT_TRUE(S().WaitingForContinuation());
  EXPECT_TRUE(S().CanContinue());
}

TEST_F(ImapServerStateTest, AlertsAreShownOnceEach) {
  // The repeated text is dropped, while a different alert still gets through, even from the tagged
  // completion. Comparing the whole list also proves that nothing else was noted.
  Answer("noop",
         {"* OK [ALERT] Disk nearly full\r\n", "* OK [ALERT] Disk nearly full\r\n", "1 OK [ALERT] Quota exceeded\r\n"});
  EXPECT_EQ(e.notes, (Lines{"alert:Disk nearly full", "alert:Quota exceeded"}));
}

TEST_F(ImapServerStateTest, CapabilitiesGoToTheHost) {
  Answer("capability", {"* CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN AUTH=LOGIN XSENDER X-CORVANIS ACL NAMESPACE "
                        "UIDPLUS XSERVERINFO IMAP4foo\r\n",
                        "1 OK done\r\n"});
  // IMAP4foo is no known version and falls into the Other bit. The Seen bit matches no word of the
  // answer; it records that an answer came, so a server with no known capabilities differs from
  // one not yet asked.
  uint32_t expect = kImapCapabilitySeen | kImapIMAP4rev1 | kImapLiteralPlus | kImapAuthPlain | kImapAuthLogin |
                    kImapXSender | kImapXCorvanis | kImapAcl | kImapNamespace | kImapUidPlus | kImapXServerInfo |
                    kImapIMAP4Other;
  EXPECT_EQ(S().Capabilities(), expect);
  EXPECT_EQ(IMAP_HostInfoCapabilities("scripted.host"), expect);
  Answer("XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL",
         {"* XSERVERINFO MANAGEACCOUNTURL \"http://a/\" MANAGELISTSURL NIL MANAGEFILTERSURL {8}\r\n", "http://f\r\n",
          "2 OK done\r\n"});
  EXPECT_TRUE(S().CanContinue());
  EXPECT_EQ(S().ManageAccountUrl(), "http://a/");
  EXPECT_EQ(S().ManageListsUrl(), "");
  EXPECT_EQ(S().ManageFiltersUrl(), "http://f");
}

TEST_F(ImapServerStateTest, ListAnswers) {
  IMAP_HostInfoRegister("scripted.host", true, false, "\"\"", nullptr, nullptr, false, nullptr);
  // The names come as an atom, a quoted string and a literal. The literal a/b\/c is 6 bytes long,
  // and its backslash is dropped to give a/b/c.
  Answer("list \"\" \"*\"", {"* LIST (\\Noselect \\Marked) NIL INBOX\r\n", "* LIST () \".\" \"Sent Items\"\r\n",
                             "* LSUB (\\Noinferiors) \"/\" {6}\r\n", "a/b\\/c\r\n", "1 OK done\r\n"});
  ASSERT_TRUE(S().CanContinue());
  ASSERT_EQ(e.mailboxes.size(), 3u);
  // A NIL delimiter is reported as a bar.
  EXPECT_EQ(e.mailboxes[0].hierarchyDelimiter, '|');
  // No flag in the answer spells the Personal bit; it comes from the namespace registered above.
  EXPECT_EQ(e.mailboxes[0].boxFlags, kImapBoxNoSelect | kImapBoxMarked | kImapBoxPersonal);
  EXPECT_EQ(e.mailboxPaths[0], "INBOX");
  // INBOX gave the personal namespace "/" rather than the bar.
  EXPECT_EQ(IMAP_HostInfoDefaultNamespace("scripted.host", kImapNamespacePersonal)->Delimiter(), '/');
  EXPECT_EQ(e.mailboxes[1].hierarchyDelimiter, '.');
  EXPECT_EQ(e.mailboxPaths[1], "Sent Items");
  EXPECT_TRUE(e.mailboxes[2].fromLsub);
  EXPECT_EQ(e.mailboxes[2].boxFlags & kImapBoxNoInferiors, kImapBoxNoInferiors);
  EXPECT_EQ(e.mailboxPaths[2], "a/b/c");
}

TEST_F(ImapServerStateTest, StatusNamespaceSearchAndExpunge) {
  // The items arrive in another order than requested, so they are matched by name. UIDNEXT lands
  // in the current UID.
  Answer("STATUS \"INBOX\" (UIDNEXT MESSAGES UNSEEN)",
         {"* STATUS INBOX (MESSAGES 231 UIDNEXT 44292 UNSEEN 3)\r\n", "1 OK done\r\n"});
  EXPECT_TRUE(S().CanContinue());
  EXPECT_EQ(S().MessageCount(), 231u);
  EXPECT_EQ(S().CurrentUid(), 44292u);
  EXPECT_EQ(S().Unseen(), 3u);
  // RECENT is not among the items accepted in a STATUS answer. The error lasts for this command
  // alone, since the next one can continue.
  Answer("STATUS \"INBOX\" (RECENT)", {"* STATUS INBOX (RECENT 1)\r\n", "2 OK done\r\n"});
  EXPECT_TRUE(S().SyntaxErrorFound());

  Answer("namespace", {"* NAMESPACE ((\"INBOX.\" \".\")) ((\"user.\" \".\")) ((\"shared.\" \".\")(\"pub/\" \"/\"))\r\n",
                       "3 OK done\r\n"});
  EXPECT_TRUE(S().CanContinue());
  // A bare engine commits nothing: the namespaces it collected are dropped.
  EXPECT_EQ(IMAP_HostInfoNamespaceCount("scripted.host"), 0);

  // Hits from several SEARCH lines add up in order. The iterator signals its end with 0, which is
  // no valid message number, and the caller has to delete it.
  Answer("search unseen", {"* SEARCH 2 5\r\n", "* SEARCH 9\r\n", "4 OK done\r\n"});
  TSearchResultIterator* it = S().NewSearchIterator();
  std::vector<uint32_t> hits;
  for (uint32_t n; (n = it->NextMessageNumber()) != 0;) hits.push_back(n);
  delete it;
  EXPECT_EQ(hits, (std::vector<uint32_t>{2, 5, 9}));

  for (uint32_t uid : {10u, 20u, 30u, 40u}) e.table.AddUidFlags(uid, 0);
  // EXPUNGE counts from 1 while the table counts from 0: number 3 removes UID 30 at index 2, and
  // UID 40 moves down into its place.
  Answer("expunge", {"* 3 EXPUNGE\r\n", "5 OK done\r\n"});
  ASSERT_EQ(e.table.MessageCount(), 3);
  EXPECT_EQ(e.table.UidAt(2), 40u);
}

TEST_F(ImapServerStateTest, FetchFlagsAndUids) {
  // UID may stand before or after FLAGS, so the flags can be filed under their UID only once both
  // are known.
  Answer("UID fetch 1:* (FLAGS)",
         {"* 1 FETCH (FLAGS (\\Seen \\Deleted) UID 7)\r\n", "* 2 FETCH (UID 9 FLAGS (\\Flagged $Forwarded))\r\n",
          "* 3 FETCH (FLAGS () UID 12)\r\n", "1 OK done\r\n"});
  ASSERT_TRUE(S().CanContinue());
  ASSERT_EQ(e.table.MessageCount(), 3);
  EXPECT_EQ(e.table.FlagsAt(0), 0x9);
  // $Forwarded counts only once the server said it keeps it.
  EXPECT_EQ(e.table.FlagsAt(1), kImapFlagged);
  EXPECT_EQ(e.table.FlagsAt(2), 0);
  EXPECT_EQ(S().HighestUid(), 12u);
  Answer("select \"INBOX\"", {"* OK [PERMANENTFLAGS (\\Seen $Forwarded)] ok\r\n", "2 OK done\r\n"});
  // The same line as before now sets the Forwarded bit, because the select in between listed the
  // keyword.
  Answer("UID fetch 9 (FLAGS)", {"* 2 FETCH (UID 9 FLAGS (\\Flagged $Forwarded))\r\n", "3 OK done\r\n"});
  EXPECT_EQ(e.table.FlagsAt(1), kImapFlagged | kImapForwarded);
  // FLAGS without UID takes the UID from the table.
  Answer("fetch 3 (FLAGS)", {"* 3 FETCH (FLAGS (\\Answered))\r\n", "4 OK done\r\n"});
  // Message 3 is index 2, UID 12, whose earlier empty flags are replaced.
  EXPECT_EQ(e.table.FlagsAt(2), kImapAnswered);
}

TEST_F(ImapServerStateTest, EmptyMessagesAreDeletedAfterTheFetch) {
  // One call leads to several commands, so the completion copies its tag from the command text up
  // to the first space; fixed lines would match just the first.
  e.responder = [](const std::string& command) -> Lines {
    if (command.find(" fetch ") != std::string::npos)
      return {"* 1 FETCH (UID 4 RFC822.SIZE 0)\r\n", "* 2 FETCH (UID 6 RFC822.SIZE 0)\r\n",
              "* 3 FETCH (UID 8 RFC822.SIZE 12)\r\n", command.substr(0, command.find(' ')) + " OK done\r\n"};
    return {command.substr(0, command.find(' ')) + " OK done\r\n"};
  };
  e.Command("UID fetch 1:* (UID RFC822.SIZE)");
  ASSERT_EQ(e.sent.size(), 3u);
  // UIDs 4 and 6 have size 0 and go into one store; UID 8 with 12 bytes is left alone.
  EXPECT_EQ(e.sent[1], "2 uid store 4,6 +Flags (\\Deleted)\r\n");
  EXPECT_EQ(e.sent[2], "3 expunge\r\n");
}

TEST_F(ImapServerStateTest, MessageTextStreamsAndTheItemsAfterItParse) {
  // The literal's 10 bytes end in the middle of a line, so the parser must cut there and go on
  // with FLAGS in the rest.
  Answer("UID fetch 5 (UID BODY[] FLAGS)",
         {"* 1 FETCH (UID 5 BODY[] {10}\r\n", "0123456789 FLAGS (\\Seen))\r\n", "1 OK done\r\n"});
  ASSERT_TRUE(S().CanContinue());
  ASSERT_EQ(e.lines.size(), 1u);
  EXPECT_EQ(e.lines[0].first, "0123456789");
  // No RFC822.SIZE came before the body, so the stream opens with size 0; the next fetch names 14
  // first and opens with that.
  EXPECT_EQ(e.notes, (Lines{"open:0", "close"}));
  EXPECT_EQ(e.table.FlagsAt(0), kImapSeen);
  EXPECT_EQ(e.table.UidAt(0), 5u);

  e.lines.clear();
  e.notes.clear();
  Answer("UID fetch 6 (XSENDER UID RFC822.SIZE BODY[])",
         {"* 2 FETCH (XSENDER \"a@b\" UID 6 RFC822.SIZE 14 BODY[] {14}\r\n", "From: a@b\r\n", "x\r\n", ")\r\n",
          "2 OK done\r\n"});
  ASSERT_TRUE(S().CanContinue());
  EXPECT_STREQ(S().Sender(), "a@b");
  EXPECT_EQ(e.lines, (std::vector<std::pair<std::string, bool>>{{"From: a@b\r\n", false}, {"x\r\n", false}}));
  EXPECT_EQ(e.notes, (Lines{"open:14", "close"}));

  // A quoted body and a NIL one.
  e.lines.clear();
  Answer("UID fetch 7 (BODY[HEADER])", {"* 3 FETCH (UID 7 BODY[HEADER] \"Subject: q\")\r\n", "3 OK done\r\n"});
  ASSERT_TRUE(S().CanContinue());
  ASSERT_EQ(e.lines.size(), 1u);
  EXPECT_EQ(e.lines[0].first, "Subject: q");
}

TEST_F(ImapServerStateTest, ChunksEndTheStreamOnlyAtTheEndAndKeepTheirLineEnds) {
  // The total decides when the stream may close: the first chunk ends at 0 + 6 = 6, short of 12,
  // and the second at 6 + 6 = 12.
  S().SetTotalSize(12);
  // "abcde\r\nfgh\r\n" in two chunks of 6, split inside the CR LF.
  Answer("UID fetch 5 (UID BODY[]<0.6>)", {"* 1 FETCH (UID 5 BODY[]<0> {6}\r\n", "abcde\r)\r\n", "1 OK\r\n"});
  ASSERT_TRUE(S().CanContinue());
  EXPECT_FALSE(S().LastChunk());
  EXPECT_EQ(e.notes, (Lines{"open:0"}));
  ASSERT_EQ(e.lines.size(), 1u);
  EXPECT_EQ(e.lines[0], (std::pair<std::string, bool>{"abcde\r", true}));
  EXPECT_TRUE(S().CarriageReturnMemory());
  // The next chunk's LF of the split CR LF arrives as a line of its own,
  // which the reader gave a CR LF: the remembered CR drops that CR.
  Answer("UID fetch 5 (UID BODY[]<6.6>)",
         {"* 1 FETCH (UID 5 BODY[]<6> {6}\r\n", "\r\n", "fgh\r\n", ")\r\n", "2 OK\r\n"});
  ASSERT_TRUE(S().CanContinue());
  EXPECT_TRUE(S().LastChunk());
  EXPECT_EQ(e.notes, (Lines{"open:0", "close"}));
  ASSERT_EQ(e.lines.size(), 3u);
  EXPECT_EQ(e.lines[1].first, "\n");
  EXPECT_EQ(e.lines[2].first, "fgh\r\n");
  // The second chunk counts 1 + 5 = 6 bytes, as the CR added to its first line is not counted
  // twice.
  EXPECT_EQ(e.streamedBytes, 12u);
}

TEST_F(ImapServerStateTest, UnknownItemsAndStructuresEndTheLine) {
  // ENVELOPE and BODYSTRUCTURE are recognised, and their nested lists do not upset the parser. An
  // unknown item is a syntax error that also drops the connection.
  Answer("fetch 1 (ENVELOPE)", {"* 1 FETCH (ENVELOPE (NIL \"s\" NIL))\r\n", "1 OK\r\n"});
  EXPECT_TRUE(S().CanContinue());
  Answer("fetch 1 (BODYSTRUCTURE)",
         {"* 1 FETCH (UID 3 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 3 1))\r\n",
          "2 OK\r\n"});
  EXPECT_TRUE(S().CanContinue());
  Answer("fetch 1 (WHATEVER)", {"* 1 FETCH (WHATEVER 3)\r\n", "3 OK\r\n"});
  EXPECT_TRUE(S().SyntaxErrorFound());
  EXPECT_FALSE(S().IsConnected());
}

}  // namespace
