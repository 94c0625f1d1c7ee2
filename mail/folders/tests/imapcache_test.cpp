// The kept IMAP connections: the limit and who makes room, Inbox
// connections outside the count, expiry, the fall-back to a server-level
// connection, and closing by host.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mail/folders/msgimapcache.h"
#include "mail/protocols/imap/imapconn.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"

namespace {

// Fixture that owns the connections it makes. The list in a test body is gone before TearDown
// runs, so a connection dropped by the list can still be asked for DeathRequested afterwards.
class ImapCache : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    // The static runs PREF_Init once per process; the values set below are written again before
    // each test.
    static bool prefs = PREF_Init(nullptr) == 1;
    (void)prefs;
    // Needed again each time, because the expiry test leaves the timeout at 0.
    SetTimeout(1740);
    PREF_SetValue("mail.imap.max_cached_connections", PREF_IntValue(10), PREF_INT, PREF_SETUSER);
  }
  void TearDown() override {
    for (auto* c : made) delete c;
  }
  TSkeinwalkImapConnection* Make(const char* host = "h") {
    made.push_back(IMAP_NewConnection(host));
    return made.back();
  }
  static void SetTimeout(int32_t seconds) {
    PREF_SetValue("mail.imap.connection_timeout", PREF_IntValue(seconds), PREF_INT, PREF_SETUSER);
  }
  std::vector<TSkeinwalkImapConnection*> made;
};

TEST_F(ImapCache, AFullListDropsTheOldestFolderNoPaneShowsAndNeverAnInbox) {
  std::set<std::string> shown;
  MSG_CachedConnectionList list([&](const std::string& f) { return shown.count(f) != 0; });
  TSkeinwalkImapConnection* inbox = Make();
  ASSERT_TRUE(list.AddConnection(inbox, "INBOX", "h"));
  // Eleven connections are now held but ten counted, which is exactly the limit: the Inbox takes
  // no place.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(list.AddConnection(Make(), "f" + std::to_string(i), "h")) << i;
  EXPECT_EQ(list.CountedConnections(), 10);
  // Every counted folder shown: no room.
  for (int i = 0; i < 10; ++i) shown.insert("f" + std::to_string(i));
  // A refused connection stays in the fixture's vector, so TearDown still deletes it.
  EXPECT_FALSE(list.AddConnection(Make(), "new", "h"));
  // f0 no longer shown: it makes room, its connection is ended.
  shown.erase("f0");
  // Index 0 is the Inbox, made first, so f0 is at index 1.
  TSkeinwalkImapConnection* f0 = made[1];
  EXPECT_TRUE(list.AddConnection(Make(), "newer", "h"));
  EXPECT_TRUE(f0->DeathRequested());
  EXPECT_FALSE(inbox->DeathRequested());
  EXPECT_EQ(list.TakeConnection("INBOX", "h"), inbox);
}

TEST_F(ImapCache, TakingPrefersTheFolderThenTheServerAndSkipsExpiredOnes) {
  MSG_CachedConnectionList list;
  TSkeinwalkImapConnection* server = Make();
  TSkeinwalkImapConnection* work = Make();
  ASSERT_TRUE(list.AddConnection(server, "", "h"));
  ASSERT_TRUE(list.AddConnection(work, "work", "h"));
  EXPECT_EQ(list.TakeConnection("work", "h"), work);
  EXPECT_EQ(list.TakeConnection("other", "h"), server);
  // Taking removes the connection from the list. With both handed out, a third request gets null.
  EXPECT_EQ(list.TakeConnection("other", "h"), nullptr);

  TSkeinwalkImapConnection* old = Make();
  ASSERT_TRUE(list.AddConnection(old, "work", "h"));
  // Lowered after adding, so the limit in force when taking decides. At 0 seconds a connection
  // added just now has expired.
  SetTimeout(0);
  EXPECT_EQ(list.TakeConnection("work", "h"), nullptr);
  EXPECT_TRUE(old->DeathRequested());
  EXPECT_EQ(list.Size(), 0);
}

TEST_F(ImapCache, ClosingAHostEndsOnlyItsConnectionsAndReleasedFoldersGoExceptInbox) {
  MSG_CachedConnectionList list;
  TSkeinwalkImapConnection* a = Make("a");
  TSkeinwalkImapConnection* b = Make("b");
  TSkeinwalkImapConnection* inbox = Make("b");
  ASSERT_TRUE(list.AddConnection(a, "x", "a"));
  // Both hosts have a folder x, so nothing but the host tells the two connections apart.
  ASSERT_TRUE(list.AddConnection(b, "x", "b"));
  ASSERT_TRUE(list.AddConnection(inbox, "INBOX", "b"));
  list.CloseHostConnections("a");
  EXPECT_TRUE(a->DeathRequested());
  EXPECT_FALSE(b->DeathRequested());
  list.FolderReleased("INBOX");
  EXPECT_FALSE(inbox->DeathRequested());
  list.FolderReleased("x");
  EXPECT_TRUE(b->DeathRequested());
  EXPECT_EQ(list.Size(), 1);
}

}  // namespace
