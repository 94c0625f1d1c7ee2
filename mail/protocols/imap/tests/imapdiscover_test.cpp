// Mailbox discovery and folder operations as whole loads: deletion of a
// hierarchy deepest first, renames on servers that cannot rename a
// hierarchy at once, moves under a new parent, the Trash folder, and the
// same against dovecot's namespaces.
#include "mail/protocols/imap/tests/imaploadharness.h"
#include "tests/support/dovecot_fixture.h"

#include "mail/protocols/imap/imapnamespace.h"

namespace {

using namespace imaptest;
using ImapDiscovery = ImapLoadTest;

// Keeps the commands that have the prefix at position 0, in the order they were sent and with
// repeats kept. Comparing the result with a list therefore checks order and count as well as the
// text.
std::vector<std::string> Matching(const std::vector<std::string>& commands, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& c : commands)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// A host whose one personal namespace is the root, "/" delimited.
void RootNamespace(const std::string& host) {
  // The namespace prefix is empty, so a mailbox goes to the server under its bare name: /a in an
  // address becomes "a" in the command.
  IMAP_HostInfoAdd(host.c_str());
  IMAP_HostInfoAddNamespace(host.c_str(), new ImapNamespaceEntry(kImapNamespacePersonal, "", '/', true));
}

// The listing names parents before children, so sending the deletes in listing order would fail
// here. The expected order is the reverse, a/b/c then a/b, with the mailbox named in the address
// last.
TEST_F(ImapDiscovery, DeletingAMailboxDeletesItsChildrenDeepestFirst) {
  Scripted s;
  mail.savedPassword = "pw";
  s.answers["list \"\" \"a/*\""] = "* LIST () \"/\" a/b\r\n* LIST () \"/\" a/b/c\r\n";
  std::string host = s.Host();
  RootNamespace(host);
  // The character right after > is the hierarchy delimiter and not part of the name.
  Load l("IMAP://" + host + "?delete>/a");
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, 0);
  EXPECT_EQ(Matching(s.Commands(), "delete"),
            (std::vector<std::string>{"delete \"a/b/c\"", "delete \"a/b\"", "delete \"a\""}));
  // Child and parent are each reported, not just the mailbox the address asked for.
  EXPECT_TRUE(mail.Logged("deleted a/b/c"));
  EXPECT_TRUE(mail.Logged("deleted a"));
}

// The capability line decides how many commands one rename takes. With X-NO-ATOMIC-RENAME the
// parent goes first and the child follows with its prefix exchanged, a/b to z/b. Without it a
// single rename of "a" is expected, and a second one for the child would fail the comparison.
TEST_F(ImapDiscovery, RenameTakesChildrenAlongOneByOneWhenTheServerCannotRenameAHierarchy) {
  struct Case {
    const char* capability;
    std::vector<std::string> renames;
  } cases[] = {
      {"* CAPABILITY IMAP4rev1 X-NO-ATOMIC-RENAME\r\n", {"rename \"a\" \"z\"", "rename \"a/b\" \"z/b\""}},
      {"* CAPABILITY IMAP4rev1\r\n", {"rename \"a\" \"z\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capability);
    Scripted s;
    s.capability = c.capability;
    mail.savedPassword = "pw";
    // Hosts with subscriptions find the children with LSUB.
    s.answers["list \"\" \"a/*\""] = "* LIST () \"/\" a/b\r\n";
    s.answers["lsub \"\" \"a/*\""] = "* LSUB () \"/\" a/b\r\n";
    std::string host = s.Host();
    // The host table outlives a pass of the loop, so it is emptied before the new host goes in.
    // Otherwise what an earlier pass stored about its host would still be there.
    IMAP_HostInfoDestroyAll();
    RootNamespace(host);
    Load l("IMAP://" + host + "?rename>/a>/z");
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(Matching(s.Commands(), "rename"), c.renames);
    EXPECT_TRUE(mail.Logged("renamed a z"));
    // The connections are ended before their server stops, so none is left over from this pass
    // when the next one starts a server with another capability line.
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

// A name holding a LIST wildcard lists more than its own children with
// NAME/*: deleting or renaming it touches only the mailboxes below it.
TEST_F(ImapDiscovery, AWildcardInANameReachesOnlyItsOwnChildren) {
  struct Case {
    const char* url;
    const char* capability;
    std::vector<std::string> changes;
  } cases[] = {
      {"?delete>/a*", "* CAPABILITY IMAP4rev1\r\n", {"delete \"a*/b\"", "delete \"a*\""}},
      {"?rename>/a*>/z",
       "* CAPABILITY IMAP4rev1 X-NO-ATOMIC-RENAME\r\n",
       {"rename \"a*\" \"z\"", "rename \"a*/b\" \"z/b\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Scripted s;
    s.capability = c.capability;
    mail.savedPassword = "pw";
    for (const char* command : {"list", "lsub"})
      s.answers[std::string(command) + " \"\" \"a*/*\""] = std::string("* ") + command + " () \"/\" a*/b\r\n* " +
                                                           command + " () \"/\" a*x/y\r\n* " + command +
                                                           " () \"/\" abc/d\r\n";
    std::string host = s.Host();
    IMAP_HostInfoDestroyAll();
    RootNamespace(host);
    Load l("IMAP://" + host + c.url);
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.e()->status, 0);
    // Deletes and renames go into one list, so a stray command of the other kind also fails the
    // comparison. Each case expects only one kind, so losing the order between the two kinds costs
    // nothing.
    std::vector<std::string> changes = Matching(s.Commands(), "delete");
    for (const std::string& r : Matching(s.Commands(), "rename")) changes.push_back(r);
    EXPECT_EQ(changes, c.changes);
    for (const std::string& command : s.Commands()) {
      EXPECT_EQ(command.find("a*x"), std::string::npos) << command;
      EXPECT_EQ(command.find("abc"), std::string::npos) << command;
    }
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

// The second name in the address is the new parent, not the new full name as it is with ?rename.
// The target is that parent, the delimiter and the last part of the old name: archive + / + old.
TEST_F(ImapDiscovery, AMoveUnderANewParentKeepsTheLeafName) {
  Scripted s;
  mail.savedPassword = "pw";
  std::string host = s.Host();
  RootNamespace(host);
  Load l("IMAP://" + host + "?movefolderhierarchy>/work/old>/archive");
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(Matching(s.Commands(), "rename"), (std::vector<std::string>{"rename \"work/old\" \"archive/old\""}));
}

// The accepted pass runs one discovery and the refused pass runs two against the same host entry.
// Both expect exactly one CREATE, so in the refused pass the second discovery has to know of the
// refusal from the first.
TEST_F(ImapDiscovery, AMissingTrashIsCreatedOnceAndARefusalIsNotRetried) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused);
    Scripted s;
    mail.savedPassword = "pw";
    if (refused) s.refused.insert("create");
    std::string host = s.Host();
    IMAP_HostInfoDestroyAll();
    RootNamespace(host);
    IMAP_HostInfoSetDeleteIsMoveToTrash(host.c_str(), true);
    // A created Trash would be listed from then on; a refused one is not.
    std::vector<int32_t> statuses;
    for (int i = 0; i < (refused ? 2 : 1); ++i) {
      Load l("IMAP://" + host + "?discoverallboxes");
      ASSERT_TRUE(RunAll({&l}));
      statuses.push_back(l.e()->status);
    }
    EXPECT_EQ(Matching(s.Commands(), "create").size(), 1u);
    // The subscription depends on the CREATE having worked: one when it is accepted, none when it
    // is refused. A refusal must not leave a subscription to a mailbox that does not exist.
    EXPECT_EQ(Matching(s.Commands(), "subscribe \"trash\"").size(), refused ? 0u : 1u);
    // The discovery's own CREATE is not the listing's result.
    EXPECT_EQ(statuses, std::vector<int32_t>(refused ? 2 : 1, 0));
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

// The Trash of a server that keeps every folder under "INBOX." is listed
// as INBOX.Trash: it is found where it is, and no CREATE is sent for it.
TEST_F(ImapDiscovery, AListedTrashUnderTheInboxNamespaceIsFoundAndNotCreated) {
  struct Case {
    bool subscriptions;
    const char* listed;
  } cases[] = {
      {false, "* LIST () \".\" INBOX.Trash\r\n"},
      {false, "* LIST () \".\" inbox.Trash\r\n"},
      // Not subscribed: the listing of the Trash path itself finds it.
      {true, "* LIST () \".\" INBOX.Trash\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listed) + (c.subscriptions ? " with subscriptions" : ""));
    Scripted s;
    mail.savedPassword = "pw";
    // Only one query gets the Trash as its answer. Without subscriptions it is the listing of the
    // level below the prefix, with them it is the query for the exact path. The keys are in lower
    // case although the namespace prefix is INBOX.
    s.answers[c.subscriptions ? "list \"\" \"inbox.trash\"" : "list \"\" \"inbox.%\""] = c.listed;
    std::string host = s.Host();
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd(host.c_str());
    IMAP_HostInfoAddNamespace(host.c_str(), new ImapNamespaceEntry(kImapNamespacePersonal, "INBOX.", '.', true));
    IMAP_HostInfoSetUsingSubscription(host.c_str(), c.subscriptions);
    IMAP_HostInfoSetDeleteIsMoveToTrash(host.c_str(), true);
    // Both vectors collect across passes and are read by the same index, so they are cleared
    // together. A Trash left from the pass before would otherwise satisfy the check below.
    mail.discovered.clear();
    mail.discoveredFlags.clear();
    Load l("IMAP://" + host + "?discoverallboxes");
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.e()->status, 0);
    EXPECT_EQ(Matching(s.Commands(), "create"), std::vector<std::string>{});
    EXPECT_TRUE(IMAP_HostInfoTrashFound(host.c_str()));
    // The flags of every report of the Trash are combined, so it is enough that one report carries
    // the tested bit. The name is compared without regard to case because one listing spells it
    // inbox.Trash, and with a slash because discovered paths use / even where the server delimits
    // with a dot.
    uint32_t trashFlags = 0;
    for (size_t i = 0; i < mail.discovered.size(); ++i)
      if (strcasecmp(mail.discovered[i].c_str(), "INBOX/Trash") == 0) trashFlags |= mail.discoveredFlags[i];
    EXPECT_TRUE(trashFlags & 0x10) << "flags " << trashFlags;
    mail.CloseCache();
    EndAllConnections();
    s.server.Stop();
  }
}

// No namespace is entered by hand here, unlike in the scripted cases, so the INBOX. prefix has to
// come from the server itself.
TEST_F(ImapDiscovery, DovecotsInboxTrashIsTheTrashWithOrWithoutSubscriptions) {
  for (bool subscriptions : {false, true}) {
    SCOPED_TRACE(subscriptions);
    cvtest::DovecotImap server;
    ASSERT_TRUE(server.Start()) << server.error();
    // Creating a mailbox this way does not subscribe it. In the pass with subscriptions the Trash
    // therefore has to be found without being among the subscribed folders.
    ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Trash", "INBOX.work"})) << server.error();
    // The same string, port included, keys the host table and stands in the address, so the
    // settings made below apply to this load.
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd(host.c_str());
    IMAP_HostInfoSetOverrideNamespaces(host.c_str(), true);
    IMAP_HostInfoSetUsingSubscription(host.c_str(), subscriptions);
    IMAP_HostInfoSetDeleteIsMoveToTrash(host.c_str(), true);
    mail.discovered.clear();
    mail.discoveredFlags.clear();
    Load l("IMAP://" + host + "?discoverallboxes");
    ASSERT_TRUE(RunAll({&l})) << server.Log();
    EXPECT_EQ(l.e()->status, 0) << server.Log();
    EXPECT_TRUE(IMAP_HostInfoTrashFound(host.c_str()));
    std::string all;
    uint32_t trashFlags = 0;
    for (size_t i = 0; i < mail.discovered.size(); ++i) {
      all += mail.discovered[i] + ";";
      if (mail.discovered[i] == "INBOX/Trash") trashFlags |= mail.discoveredFlags[i];
    }
    EXPECT_TRUE(trashFlags & 0x10) << all;
    mail.CloseCache();
    EndAllConnections();
  }
}

TEST_F(ImapDiscovery, DovecotFoldersAndNamespacesAreDiscoveredRenamedAndDeleted) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  // INBOX.old gets a child so that the delete further down has a hierarchy to remove and not a
  // single mailbox.
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.work", "INBOX.old", "INBOX.old.deep"}))
      << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  IMAP_HostInfoAdd(host.c_str());
  IMAP_HostInfoSetOverrideNamespaces(host.c_str(), true);
  // The account has no subscriptions: LIST finds every folder.
  IMAP_HostInfoSetUsingSubscription(host.c_str(), false);
  // The preference is false only while the discovery runs. With it true the shared namespace could
  // be left out, and the check for its folder would have nothing to find.
  PREF_SetValue("mail.imap.hide_unused_namespaces", PREF_BoolValue(false), PREF_BOOL, PREF_SETUSER);

  Load discover("IMAP://" + host + "?discoverallboxes");
  ASSERT_TRUE(RunAll({&discover})) << server.Log();
  PREF_SetValue("mail.imap.hide_unused_namespaces", PREF_BoolValue(true), PREF_BOOL, PREF_SETUSER);
  auto& found = mail.discovered;
  std::string all;
  for (auto& f : found) all += f + ";";
  for (const char* name : {"INBOX", "INBOX/work", "INBOX/old", "INBOX/old/deep"})
    EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name << " in " << all;
  // The shared namespace shows as a folder that holds the others.
  bool sharedEntry = false;
  for (size_t i = 0; i < found.size(); ++i)
    if (found[i].rfind("shared", 0) == 0 && (mail.discoveredFlags[i] & kImapBoxOtherUser)) sharedEntry = true;
  EXPECT_TRUE(sharedEntry) << all;
  EXPECT_TRUE(mail.Logged("discovery finished"));

  Load rename("IMAP://" + host + "?rename>.INBOX.work>.INBOX.play");
  Load remove("IMAP://" + host + "?delete>.INBOX.old");
  // The two loads run one after the other, so the rename is complete before the delete begins.
  ASSERT_TRUE(RunAll({&rename})) << server.Log();
  ASSERT_TRUE(RunAll({&remove})) << server.Log();
  std::string list;
  // The outcome is read from the server's own mailbox list and not from what the client reported.
  ASSERT_TRUE(server.Doveadm({"mailbox", "list", "-u", "test"}, &list)) << server.error();
  EXPECT_NE(list.find("INBOX.play"), std::string::npos) << list;
  EXPECT_EQ(list.find("INBOX.work"), std::string::npos) << list;
  // This is a substring search, so a leftover INBOX.old.deep would fail it too.
  EXPECT_EQ(list.find("INBOX.old"), std::string::npos) << list;
}

}  // namespace

namespace {

// The address names INBOX, yet the subscriptions follow the listing, one command for each listed
// name and in the same order.
TEST_F(ImapDiscovery, UpgradeToSubscriptionSubscribesWhatTheListingFinds) {
  struct Case {
    const char* address;
    const char* listing;
    std::vector<std::string> subscribes;
  } cases[] = {
      // A dot-delimited host subscribes everything LIST "*" names.
      {"?upgradetosubscription>.INBOX",
       "* LIST () \".\" a\r\n* LIST () \".\" a.b\r\n",
       {"subscribe \"a\"", "subscribe \"a.b\""}},
      // Otherwise what lies under the personal namespace's prefix.
      {"?upgradetosubscription>/INBOX",
       "* LIST () \"/\" a\r\n* LIST () \"/\" a/b\r\n",
       {"subscribe \"a\"", "subscribe \"a/b\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Scripted s;
    mail.savedPassword = "pw";
    // One key serves both cases. The personal namespace has an empty prefix, so a listing of
    // everything under it is also a plain "*".
    s.answers["list \"\" \"*\""] = c.listing;
    std::string host = s.Host();
    IMAP_HostInfoDestroyAll();
    RootNamespace(host);
    Load l("IMAP://" + host + c.address);
    ASSERT_TRUE(RunAll({&l}));
    EXPECT_EQ(l.e()->status, 0);
    EXPECT_EQ(Matching(s.Commands(), "subscribe"), c.subscribes);
    mail.CloseCache();
    EndAllConnections();
  }
}

TEST_F(ImapDiscovery, RefreshAllAclsAsksTheRightsOfEveryMailbox) {
  Scripted s;
  // GETACL belongs to the ACL extension, so the server has to announce it.
  s.capability = "* CAPABILITY IMAP4rev1 ACL\r\n";
  mail.savedPassword = "pw";
  s.answers["list \"\" \"*\""] = "* LIST () \"/\" a\r\n* LIST () \"/\" b\r\n";
  std::string host = s.Host();
  RootNamespace(host);
  Load l("IMAP://" + host + "?refreshallacls");
  ASSERT_TRUE(RunAll({&l}));
  EXPECT_EQ(l.e()->status, 0);
  // One request is expected for each listed mailbox, in listing order, without the address naming
  // either of them.
  EXPECT_EQ(Matching(s.Commands(), "getacl"), (std::vector<std::string>{"getacl \"a\"", "getacl \"b\""}));
}

}  // namespace
