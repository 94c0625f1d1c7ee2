// The wire form of the commands, byte for byte.
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imapdouble.h"

#include "mail/protocols/imap/imaphost.h"
#include "runtime/rtinit.h"

namespace {

using Lines = std::vector<std::string>;

std::string Tag(const std::string& command) { return command.substr(0, command.find(' ')); }

class ImapCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd("scripted.host");
    e.responder = [this](const std::string& command) -> Lines {
      if (command.find("authenticate plain") != std::string::npos) lastTag = Tag(command);
      if (command.find("authenticate plain") != std::string::npos)
        return {refusePlain ? Tag(command) + " NO not here\r\n" : "+ \r\n"};
      if (command.find(' ') == std::string::npos) return {lastTag + " OK done\r\n"};
      lastTag = Tag(command);
      if (command.find(" append ") != std::string::npos) return {"+ Ready\r\n"};
      return {lastTag + " OK done\r\n"};
    };
  }
  void TearDown() override { IMAP_HostInfoDestroyAll(); }
  std::string lastTag;
  bool refusePlain = false;
  ScriptedEngine e;
};

TEST_F(ImapCommandTest, TagsCountFromOneAndNamesAreQuoted) {
  e.Capability();
  e.SelectMailbox("a\"b\\c");
  e.RenameMailbox("old", "new");
  e.List("*", false);
  e.Copy("1:3", "Trash", true);
  e.Store("4", "+FLAGS (\\Seen)", false);
  e.Search("SEARCH UNSEEN", true, true);
  e.QueryMailboxStatus("INBOX");
  e.XMailboxInfo("INBOX");
  e.Close();
  e.Logout();
  EXPECT_EQ(e.sent, (Lines{"1 capability\r\n", "2 select \"a\\\"b\\\\c\"\r\n", "3 rename \"old\" \"new\"\r\n",
                           "4 list \"\" \"*\"\r\n", "5 uid copy 1:3 \"Trash\"\r\n", "6 store 4 +FLAGS (\\Seen)\r\n",
                           "7 uid SEARCH UNSEEN\r\n", "8 STATUS \"INBOX\" (UIDNEXT MESSAGES UNSEEN)\r\n",
                           "9 XMAILBOXINFO \"INBOX\" MANAGEURL POSTURL\r\n", "10 close\r\n", "11 logout\r\n"}));
}

TEST_F(ImapCommandTest, AppendFlagLists) {
  e.AppendMessage("Drafts", "120", 0);
  e.AppendMessage("Drafts", "5", kImapSeen | kImapDraft | kImapForwarded);
  // The first append's upload has no main thread here; its answer is lost.
  ASSERT_EQ(e.sent.size(), 2u);
  EXPECT_EQ(e.sent[0], "1 append \"Drafts\" () {120}\r\n");
  EXPECT_EQ(e.sent[1], "2 append \"Drafts\" (\\Seen \\Draft) {5}\r\n");
  char buffer[96];
  IMAP_FlagsText(buffer, 0xFF, true);
  EXPECT_STREQ(buffer, "\\Seen \\Answered \\Flagged \\Deleted \\Draft \\Recent $Forwarded $MDNSent");
}

TEST_F(ImapCommandTest, AuthenticatePlainSendsOneLineAndFallsBackToLogin) {
  e.Authenticate("user", "pass", kImapAuthPlain);
  ASSERT_EQ(e.sent.size(), 2u);
  EXPECT_EQ(e.sent[0], "1 authenticate plain\r\n");
  // base64 of "\0user\0pass"
  EXPECT_EQ(e.sent[1], "AHVzZXIAcGFzcw==\r\n");
  EXPECT_EQ(e.ServerState().ImapState(), 1);

  refusePlain = true;
  e.sent.clear();
  e.Authenticate("user", "pa\"ss", kImapAuthPlain);
  EXPECT_EQ(e.sent, (Lines{"2 authenticate plain\r\n", "3 login \"user\" \"pa\\\"ss\"\r\n"}));
}

TEST_F(ImapCommandTest, LongCommandsAreNeverCut) {
  std::string ids;
  for (int i = 1; i < 2000; i += 2) ids += std::to_string(i) + ",";
  ids.pop_back();
  e.Store(ids.c_str(), "+Flags (\\Deleted)", true);
  std::string name(3000, 'm');
  e.SelectMailbox(name.c_str());
  ASSERT_EQ(e.sent.size(), 2u);
  EXPECT_EQ(e.sent[0], "1 uid store " + ids + " +Flags (\\Deleted)\r\n");
  EXPECT_EQ(e.sent[1], "2 select \"" + name + "\"\r\n");
}

}  // namespace
