// Host information and namespaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"

namespace {

// Takes over a text the caller must own and frees it with free(). A null becomes "<null>", so a
// missing value and an empty one compare differently.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// The host table is global to the process, so it is emptied on both sides of each test; hosts left
// by one would otherwise make the next test's adds and counts come out wrong.
class ImapHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    IMAP_HostInfoDestroyAll();
  }
  void TearDown() override { IMAP_HostInfoDestroyAll(); }
};

TEST_F(ImapHosts, NamesMatchWithoutCaseAndEverythingStartsAgainAfterClearing) {
  EXPECT_TRUE(IMAP_HostInfoAdd("Mail.Example.COM"));
  // A name that differs only in case finds the existing record, so the second add reports false
  // and changes nothing.
  EXPECT_FALSE(IMAP_HostInfoAdd("mail.example.com"));
  IMAP_HostInfoSetPassword("MAIL.example.com", "pw");
  IMAP_HostInfoSetCapabilities("mail.EXAMPLE.com", 0x101);
  EXPECT_EQ(Take(IMAP_HostInfoPassword("mail.example.com")), "pw");
  EXPECT_TRUE(IMAP_HostInfoSupportsAcl("mail.example.com"));
  EXPECT_TRUE(IMAP_HostInfoUsingSubscription("mail.example.com"));
  IMAP_HostInfoAddDelimiter("mail.example.com", '.');
  IMAP_HostInfoAddDelimiter("mail.example.com", '/');
  // Adding '.' a second time has no effect: the delimiters stay in the order they were first
  // added, "./".
  IMAP_HostInfoAddDelimiter("mail.example.com", '.');
  EXPECT_STREQ(IMAP_HostInfoDelimiters("mail.example.com"), "./");
  EXPECT_EQ(Take(IMAP_HostInfoPassword("other")), "<null>");
  IMAP_HostInfoDestroyAll();
  // Clearing drops the record itself, so adding the name again starts with no password, no
  // capabilities and no namespaces.
  IMAP_HostInfoAdd("mail.example.com");
  EXPECT_EQ(Take(IMAP_HostInfoPassword("mail.example.com")), "<null>");
  EXPECT_EQ(IMAP_HostInfoCapabilities("mail.example.com"), 0u);
  EXPECT_EQ(IMAP_HostInfoNamespaceCount("mail.example.com"), 0);
}

TEST_F(ImapHosts, TheListMonitorOfAStoppedModuleIsNotUsedAgain) {
  // Each round frees the monitor at the stop; the host calls after it must
  // lock a live one (a freed one is reused memory).
  for (int round = 0; round < 3; ++round) {
    IMAP_ModuleStart();
    ASSERT_TRUE(IMAP_HostInfoAdd("mail.example.com"));
    IMAP_HostInfoSetCapabilities("mail.example.com", 0x101);
    EXPECT_EQ(IMAP_HostInfoCapabilities("mail.example.com"), 0x101u);
    IMAP_ModuleStop();
    // This must be checked before the next host call, because that call creates the monitor again
    // under the same name.
    EXPECT_EQ(PR_MonitorFind("accessing-hostlist-monitor"), nullptr);
    EXPECT_EQ(IMAP_HostInfoCapabilities("mail.example.com"), 0u);  // the stop cleared the hosts
    EXPECT_NE(PR_MonitorFind("accessing-hostlist-monitor"), nullptr) << "the call locked no live monitor";
  }
}

TEST_F(ImapHosts, NamespacePreferences) {
  // One bare prefix gives one namespace and the quoted list gives two, an empty prefix and
  // "#shared/", hence the count of 3.
  IMAP_HostInfoRegister("h", true, false, "INBOX.", nullptr, "\"\",\"#shared/\"", false, nullptr);
  ASSERT_EQ(IMAP_HostInfoNamespaceCount("h"), 3);
  ImapNamespaceEntry* personal = IMAP_HostInfoDefaultNamespace("h", kImapNamespacePersonal);
  ASSERT_NE(personal, nullptr);
  EXPECT_STREQ(personal->Prefix(), "INBOX.");
  EXPECT_EQ(personal->Delimiter(), '.');
  // Positions start at 1 here: 1 is "INBOX.", and 2 is the empty prefix, which has no last
  // character to serve as delimiter and gets '/'.
  ImapNamespaceEntry* first = IMAP_HostInfoNthNamespace("h", 2);
  EXPECT_STREQ(first->Prefix(), "");
  EXPECT_EQ(first->Delimiter(), '/');
  EXPECT_STREQ(IMAP_HostInfoNthNamespace("h", 3)->Prefix(), "#shared/");
  // The default personal prefix goes in front of the mailbox name: "INBOX." and "INBOX" give
  // "INBOX.INBOX".
  EXPECT_EQ(Take(IMAP_HostInfoInboxPath("h")), "INBOX.INBOX");
  // With no array and no room, the parser still returns how many prefixes the text holds, so a
  // caller can size its array first.
  EXPECT_EQ(IMAP_ParseNamespacePref("\"a\",\"b\",\"c\"", nullptr, 0), 3);
  char* two[2] = {const_cast<char*>("a."), const_cast<char*>("b.")};
  EXPECT_EQ(Take(IMAP_JoinNamespacePref(two, 2)), "\"a.\",\"b.\"");
  // A single prefix is written without quotes; quotes and commas appear from two on, and none at
  // all gives null.
  EXPECT_EQ(Take(IMAP_JoinNamespacePref(two, 1)), "a.");
  EXPECT_EQ(Take(IMAP_JoinNamespacePref(two, 0)), "<null>");
}

TEST_F(ImapHosts, ServerNamespacesReplacePreferenceOnesWhenCommitted) {
  IMAP_HostInfoRegister("h", true, false, "\"\",\"x/\"", nullptr, nullptr, false, nullptr);
  IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePersonal, "INBOX.", '.', false));
  IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePublic, "shared.", '.', false));
  // The server's answers wait apart until the commit. Joined at once, they would make this 4;
  // since the count is 2 before and after, the prefix check below proves the replacement.
  EXPECT_EQ(IMAP_HostInfoNamespaceCount("h"), 2);
  EXPECT_TRUE(IMAP_HostInfoCommitServerNamespaces("h", nullptr));
  EXPECT_TRUE(IMAP_HostInfoNamespacesCommitted("h"));
  ASSERT_EQ(IMAP_HostInfoNamespaceCount("h"), 2);
  EXPECT_STREQ(IMAP_HostInfoNthNamespace("h", 1)->Prefix(), "INBOX.");
  EXPECT_EQ(IMAP_HostInfoNamespaceForMailbox("h", "shared.news")->Kind(), kImapNamespacePublic);
}

// The library table holds plain function pointers, whose lambdas can capture nothing, so what they
// record goes into this static list. Each test clears it before use.
std::vector<std::string>& Written() {
  static std::vector<std::string> v;
  return v;
}

TEST_F(ImapHosts, CommittedNamespacesBecomeTheHostsPreferences) {
  ImapMailLibrary table{};
  table.setHostNamespacePref = [](void* root, const char* host, int32_t kind, const char* text) {
    Written().push_back(std::string(static_cast<const char*>(root)) + " " + host + " " + std::to_string(kind) + " " +
                        (text ? text : "<cleared>"));
  };
  table.storeHostNamespaces = [](void*, const char* host) { Written().push_back(std::string("stored ") + host); };
  IMAP_SetMailLibrary(&table);
  Written().clear();
  IMAP_HostInfoAdd("h");
  IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePersonal, "", '/', false));
  IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePublic, "shared/", '/', false));
  IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePublic, "#public/", '/', false));
  char root[] = "root";
  EXPECT_TRUE(IMAP_HostInfoCommitServerNamespaces("h", root));
  // The table is a local of this test, so it is taken out before the test returns and leaves a
  // dangling pointer.
  IMAP_SetMailLibrary(nullptr);
  // Each kind is written once, in the order 0, 2, 1, and the store follows last. The two public
  // prefixes share one text, a lone empty prefix is still quoted, and the kind without namespaces
  // is cleared.
  EXPECT_EQ(Written(), (std::vector<std::string>{"root h 0 \"\"", "root h 2 \"shared/\",\"#public/\"",
                                                 "root h 1 <cleared>", "stored h"}));
  // The preferences written read back as the same namespaces.
  EXPECT_EQ(IMAP_ParseNamespacePref("\"shared/\",\"#public/\"", nullptr, 0), 2);
}

// Two connections that log in at once both ask for the namespaces and
// parse their answers before either commits: the first commit takes both
// answers, the second finds nothing left and keeps the namespaces and the
// preferences as they are.
TEST_F(ImapHosts, ASecondCommitOfAnswersParsedAtOnceKeepsTheNamespaces) {
  ImapMailLibrary table{};
  table.setHostNamespacePref = [](void*, const char* host, int32_t kind, const char* text) {
    Written().push_back(std::string(host) + " " + std::to_string(kind) + " " + (text ? text : "<cleared>"));
  };
  IMAP_SetMailLibrary(&table);
  Written().clear();
  IMAP_HostInfoAdd("h");
  for (int connection = 0; connection < 2; ++connection) {
    IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePersonal, "INBOX.", '.', false));
    IMAP_HostInfoAddServerNamespace("h", new ImapNamespaceEntry(kImapNamespacePublic, "shared.", '.', false));
  }
  char root[] = "root";
  IMAP_HostInfoCommitServerNamespaces("h", root);
  // A copy, not a reference: the second commit would append to the same static list, and the
  // comparison below would then compare it with itself.
  const std::vector<std::string> written = Written();
  IMAP_HostInfoCommitServerNamespaces("h", root);
  IMAP_SetMailLibrary(nullptr);
  EXPECT_EQ(Written(), written);
  ASSERT_NE(IMAP_HostInfoDefaultNamespace("h", kImapNamespacePersonal), nullptr);
  EXPECT_STREQ(IMAP_HostInfoDefaultNamespace("h", kImapNamespacePersonal)->Prefix(), "INBOX.");
  EXPECT_EQ(IMAP_HostInfoNamespaceForMailbox("h", "shared.news")->Kind(), kImapNamespacePublic);
}

TEST(ImapNamespaces, ListChoosesTheLongestAndTheLastAdded) {
  ImapNamespaceList* list = ImapNamespaceList::Create();
  list->Add(new ImapNamespaceEntry(kImapNamespacePersonal, "", '/', true));
  list->Add(new ImapNamespaceEntry(kImapNamespaceOtherUsers, "users/", '/', true));
  EXPECT_EQ(list->ForMailbox("users/fred/box")->Kind(), kImapNamespaceOtherUsers);
  // "usersbox" begins with "users" but lacks the delimiter, so only the empty prefix matches it.
  // The bare "users" on the next line does match "users/".
  EXPECT_EQ(list->ForMailbox("usersbox")->Kind(), kImapNamespacePersonal);
  EXPECT_EQ(list->ForMailbox("users")->Kind(), kImapNamespaceOtherUsers);
  auto* later = new ImapNamespaceEntry(kImapNamespacePublic, "users/", '/', true);
  list->Add(later);
  // Both "users/" entries match equally long, and the later one wins the tie.
  EXPECT_EQ(list->ForMailbox("users/x"), later);
  list->Add(new ImapNamespaceEntry(kImapNamespacePersonal, "INBOX.", '.', true));
  EXPECT_STREQ(list->ForMailbox("inbox")->Prefix(), "");
  // Counting the personal entries in the order added, 1 means the second, "INBOX.", so this index
  // starts at 0, unlike the host table's.
  EXPECT_EQ(list->NthOfKind(1, kImapNamespacePersonal)->Delimiter(), '.');
  // The last argument marks an entry as coming from the preferences. The first one added without
  // it drops all those that have it, which leaves a count of 1.
  list->Add(new ImapNamespaceEntry(kImapNamespacePersonal, "", '.', false));
  EXPECT_EQ(list->Count(), 1);
  delete list;
}

TEST(ImapNamespaces, PathConversions) {
  EXPECT_EQ(Take(IMAP_FromServerDelimiter("a.b", '.')), "a/b");
  // A slash behind a backslash loses the backslash and stays a slash.
  EXPECT_EQ(Take(IMAP_FromServerDelimiter("a\\/b", '.')), "a/b");
  EXPECT_EQ(Take(IMAP_ToServerDelimiter("a/b/c", '.')), "a.b.c");
  EXPECT_EQ(Take(IMAP_ToServerDelimiter("a/b", 0)), "a/b");
  // The prefix is in the server's form, "user.", while the paths below use slashes, so it is
  // matched as "user/".
  ImapNamespaceEntry other(kImapNamespaceOtherUsers, "user.", '.', false);
  EXPECT_EQ(Take(IMAP_FirstLevelBelowNamespace(&other, "user/fred/Sent")), "fred");
  EXPECT_EQ(Take(IMAP_NameWithinNamespace(&other, "user/fred/Sent")), "fred/Sent");
  // A path outside the namespace comes back whole.
  EXPECT_EQ(Take(IMAP_NameWithinNamespace(&other, "Inbox")), "Inbox");
  EXPECT_TRUE(IMAP_IsNamespaceRoot("h", "user", '.', &other));
  EXPECT_FALSE(IMAP_IsNamespaceRoot("h", "user/fred", '.', &other));
}

}  // namespace
