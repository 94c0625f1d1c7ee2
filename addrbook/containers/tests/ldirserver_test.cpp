/*
 * Checks the directory server list against a preference store: loading records, storing them back,
 * sorting, adding, removing and the notices sent to watchers. Tests write preference keys under
 * ldap_2.servers and look at the records, or change records and look at the keys. The fixture
 * turns preference notices on and drops the shared list around each test, so the first
 * LDIR_ServerList call in a test builds it anew. Values needed in that first load therefore have
 * to be written before the call; later writes reach the list through notices.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/xp_list.h"

namespace {

// Takes over a malloc'd string and frees it, so a returned C string can be compared within one
// expression. Null becomes the text (null), which makes a failed call show up as a plain mismatch.
std::string Take(char* s) {
  std::string r = s ? s : "(null)";
  std::free(s);
  return r;
}

// List positions count from 1, hence the loop bounds. The vector copies the pointers and takes no
// references, so callers may remove records from the list while walking the copy.
std::vector<LDIR_ServerRec*> Records(XPObjectList* list) {
  std::vector<LDIR_ServerRec*> v;
  for (int i = 1; i <= XP_ListLength(list); ++i) v.push_back(static_cast<LDIR_ServerRec*>(XP_ListNth(list, i)));
  return v;
}

// Every leaf under the branch that has a readable value.
std::vector<std::string> ValuedKeys(const std::string& branch) {
  std::vector<std::string> out, stack{branch};
  while (!stack.empty()) {
    const std::string k = stack.back();
    stack.pop_back();
    char* kids = nullptr;
    PREF_ListChildren(k.c_str(), &kids);
    int offset = 0;
    bool any = false;
    for (char* c; (c = PREF_NextChildName(kids, &offset));) {
      stack.push_back(c);
      any = true;
    }
    std::free(kids);
    if (any || k == branch) continue;
    char* s = nullptr;
    int32_t i;
    bool b;
    // The type of a key is not known in advance, so the three readers are tried in turn and the
    // first that succeeds lists the key; a result below zero means failure.
    if (PREF_CopyStringValue(k.c_str(), &s) >= 0 || PREF_ReadInt(k.c_str(), &i) >= 0 ||
        PREF_ReadBool(k.c_str(), &b) >= 0)
      out.push_back(k);
    std::free(s);
  }
  return out;
}

class ServerList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);  // as after the user's file is read
    LDIR_FreeServerList();
  }
  void TearDown() override { LDIR_FreeServerList(); }
};

// The shipped list with its host names filled in as a configuration would:
// the personal book first, three directories, four deleted ones. Positions
// are the shipped ones; a configuration sets only names and hosts.
TEST_F(ServerList, DefaultConfigurationGivesBookThenThreeDirectories) {
  struct Dir {
    const char *branch, *description, *host;
  } dirs[] = {
      {"hubvale", "Member Directory", "members.example.test"},
      {"infospace", "Public Directory A", "a.example.test"},
      {"verisign", "Public Directory B", "b.example.test"},
      {"bigfoot", "Gone 1", "g1.example.test"},
      {"four11", "Gone 2", "g2.example.test"},
      {"switchboard", "Gone 3", "g3.example.test"},
      {"whowhere", "Gone 4", "g4.example.test"},
  };
  for (const auto& d : dirs) {
    const std::string b = std::string("ldap_2.servers.") + d.branch;
    PREF_WriteDefaultString((b + ".description").c_str(), d.description);
    PREF_WriteDefaultString((b + ".serverName").c_str(), d.host);
  }
  // Eight branches are involved, the personal book and the seven above, but the four deleted ones
  // must not be in the list.
  std::vector<LDIR_ServerRec*> v = Records(LDIR_ServerList());
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]->dirType, LDIR_PERSONAL_AB);
  EXPECT_STREQ(v[0]->description, "Personal Address Book");
  EXPECT_STREQ(v[0]->branch, "ldap_2.servers.pab");
  EXPECT_FALSE(v[0]->isOffline);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i]->position, i + 1);
  EXPECT_STREQ(v[1]->serverName, "members.example.test");
  EXPECT_STREQ(v[2]->serverName, "a.example.test");
  EXPECT_STREQ(v[3]->serverName, "b.example.test");
  EXPECT_TRUE(LDIR_TestServerFlag(v[1], LDIR_FLAG_VLV_DISABLED | LDIR_FLAG_ROOT_READ));
  EXPECT_TRUE(LDIR_TestServerFlag(v[1], LDIR_FLAG_NEVER_REPLICATE));
  EXPECT_TRUE(LDIR_TestServerFlag(v[2], LDIR_FLAG_NEVER_COMPLETE));
  for (auto* s : v) EXPECT_FALSE(LDIR_IsDeleted(s));
  // The counts 1, 3 and 1 add up to five for four records, so the masks overlap: some record
  // matches more than one of them.
  EXPECT_EQ(LDIR_CountServersOfKinds(LDIR_ServerList(), 0x10), 1);
  EXPECT_EQ(LDIR_CountServersOfKinds(LDIR_ServerList(), 2), 3);
  EXPECT_EQ(LDIR_CountServersOfKinds(LDIR_ServerList(), 4), 1);
  int32_t version = 0;
  PREF_ReadInt("ldap_2.version", &version);
  EXPECT_EQ(version, 2);
}

TEST_F(ServerList, PortsAndSearchAddresses) {
  // A port equal to the default for the scheme, 389 plain or 636 secure, is left out of the
  // address; another is written after the host. So the secure case with 389 shows its port, while
  // the plain case with 0 falls back to 389 and shows none.
  struct Case {
    bool secure;
    int storedPort;  // -1: no "port" key
    int wantPort;
    const char* wantURL;
  } cases[] = {
      {true, -1, 636,
       "ldap"
       "s://h.test/cn=A%20B,o=x"},
      {true, 389, 389, "ldaps://h.test:389/cn=A%20B,o=x"},
      {false, 0, 389, "ldap://h.test/cn=A%20B,o=x"},
      {false, 1389, 1389, "ldap://h.test:1389/cn=A%20B,o=x"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string b = "ldap_2.servers.port" + std::to_string(n++);
    PREF_WriteBool((b + ".isSecure").c_str(), c.secure);
    if (c.storedPort >= 0) PREF_WriteInt((b + ".port").c_str(), c.storedPort);
    PREF_WriteString((b + ".serverName").c_str(), "h.test");
    LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
    s->branch = strdup(b.c_str());
    ASSERT_EQ(LDIR_ReadServerPrefs(s, false, false), 0);
    EXPECT_EQ(s->port, c.wantPort) << b;
    EXPECT_EQ(Take(LDIR_MakeSearchURL(s, "cn=A B,o=x", false)), c.wantURL);
    LDIR_ReleaseServer(s);
  }
}

TEST_F(ServerList, NullTextReadsAsMissingAndDefaultsLeaveNoUserValues) {
  // The literal text (null) counts as no value: the search base then reads as empty and the word
  // separators fall back to space, comma and full stop.
  PREF_WriteString("ldap_2.servers.nul.searchBase", "(null)");
  PREF_WriteString("ldap_2.servers.nul.wordSeparators", "(null)");
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->branch = strdup("ldap_2.servers.nul");
  LDIR_ReadServerPrefs(s, false, false);
  EXPECT_STREQ(s->searchBase, "");
  EXPECT_STREQ(LDIR_WordSeparators(s), " ,.");
  LDIR_ReleaseServer(s);

  // A record that holds nothing but its defaults, an empty file name included, must leave no
  // readable key behind.
  LDIR_ServerRec* d = LDIR_NewServer(LDIR_DIRECTORY);
  d->branch = strdup("ldap_2.servers.blank");
  d->fileName = strdup("");
  ASSERT_EQ(LDIR_StoreServerPrefs(d), 0);
  EXPECT_EQ(ValuedKeys("ldap_2.servers.blank"), std::vector<std::string>{});
  EXPECT_FALSE(LDIR_TestServerFlag(d, LDIR_FLAG_WRITING));
  LDIR_ReleaseServer(d);
}

TEST_F(ServerList, RoundTripKeepsPasswordObscured) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->branch = strdup("ldap_2.servers.rt");
  s->description = strdup("Round Trip");
  s->serverName = strdup("h.test");
  s->isSecure = 1;
  s->port = 636;
  s->enableAuth = 1;
  s->savePassword = 1;
  s->flags |= LDIR_FLAG_AUTOCOMPLETE | LDIR_FLAG_NEVER_REPLICATE;
  s->attributeMaps.push_back({2, "Surname", {"sn", "surname"}});
  LDIR_SetBindDN(s, "cn=admin,dc=test");
  LDIR_SetPassword(s, "s3cret");
  ASSERT_NE(s->password, nullptr);
  EXPECT_STRNE(s->password, "s3cret");
  LDIR_StoreServerPrefs(s);

  char* stored = nullptr;
  ASSERT_GE(PREF_CopyStringValue("ldap_2.servers.rt.auth.password", &stored), 0);
  EXPECT_STRNE(stored, "s3cret");
  EXPECT_EQ(Take(SUI_RevealString(stored)), "s3cret");
  std::free(stored);
  // A wrong host in memory proves that the read replaces fields already set with the stored ones.
  std::free(s->serverName);
  s->serverName = strdup("stale");

  ASSERT_EQ(LDIR_ReadServerPrefs(s, true, false), 0);
  EXPECT_STREQ(s->serverName, "h.test");
  EXPECT_EQ(s->port, 636);
  EXPECT_STREQ(s->bindDN, "cn=admin,dc=test");
  EXPECT_EQ(Take(LDIR_GetServerText(s, 41, 290)), "s3cret");
  EXPECT_TRUE(LDIR_TestServerFlag(s, LDIR_FLAG_AUTOCOMPLETE));
  EXPECT_TRUE(LDIR_TestServerFlag(s, LDIR_FLAG_NEVER_REPLICATE));
  EXPECT_STREQ(LDIR_AttributeLabel(s, 2), "Surname");
  const char** names = LDIR_AttributeNames(s, 2);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "sn");
  EXPECT_STREQ(names[1], "surname");
  EXPECT_EQ(names[2], nullptr);
  // The default filter was stored as a default, so none is read back.
  EXPECT_EQ(LDIR_FirstFilter(s), nullptr);
  EXPECT_TRUE(LDIR_FilterRepeats(s, nullptr));

  // Setting the DN before the password keeps the DN.
  LDIR_ServerRec* t = LDIR_NewServer(LDIR_DIRECTORY);
  t->branch = strdup("ldap_2.servers.rt2");
  t->savePassword = 1;
  LDIR_SetBindDN(t, "cn=u");
  LDIR_SetPassword(t, "p");
  EXPECT_STREQ(t->bindDN, "cn=u");
  EXPECT_NE(t->password, nullptr);
  LDIR_ReleaseServer(t);

  // Without "save password" neither is kept.
  s->savePassword = 0;
  // Storing also clears the record in memory, so both fields are null right after the call.
  LDIR_StoreServerPrefs(s);
  EXPECT_EQ(s->password, nullptr);
  EXPECT_EQ(s->bindDN, nullptr);
  LDIR_ReleaseServer(s);
}

TEST_F(ServerList, NamesClashWithoutCaseAndSameServerRules) {
  XPObjectList* list = XP_ListMake();
  LDIR_ServerRec* a = LDIR_NewServer(LDIR_DIRECTORY);
  a->description = strdup("Work");
  a->serverName = strdup("Dir.Test");
  a->searchBase = strdup("o=X");
  XP_ListPushBack(list, a);
  LDIR_ServerRec* b = LDIR_NewServer(LDIR_DIRECTORY);
  b->description = strdup("work");
  b->serverName = strdup("dir.test");
  // b is not in the list, yet its name meets a's in another case. a itself does not clash, as a
  // record is not compared with itself.
  EXPECT_TRUE(LDIR_NameInUse(list, b));
  EXPECT_FALSE(LDIR_NameInUse(list, a));
  // Host case is ignored and the ports are still equal. Only the search base, set on a alone,
  // tells the two apart, so the comparison that includes it must fail.
  EXPECT_TRUE(LDIR_SameServer(a, b, false));
  EXPECT_FALSE(LDIR_SameServerAndBase(a, b));
  b->port = 636;
  EXPECT_FALSE(LDIR_SameServer(a, b, false));
  LDIR_ReleaseServer(b);
  XP_ListFree(list);
  LDIR_ReleaseServer(a);
}

int gSorts = 0;
void CountSorts(LDIR_ServerRec*, int32_t code, int32_t, void*) { gSorts += code == LDIR_NOTIFY_SORT; }

TEST_F(ServerList, SortRenumbersOnlyWhenNeededAndKeepsLockedPlaces) {
  XPObjectList* list = LDIR_ServerList();
  for (LDIR_ServerRec* s : Records(list)) LDIR_UpdateServerList(list, s, LDIR_POS_REMOVE);
  LDIR_WatchServerList(CountSorts, LDIR_NOTIFY_SORT, nullptr);
  std::vector<LDIR_ServerRec*> made;
  for (int i = 0; i < 3; ++i) {
    LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
    s->position = i + 1;
    made.push_back(s);
    XP_ListPushBack(list, s);
  }
  gSorts = 0;
  // Positions are already 1, 2, 3, so the sort reports no change and sends no notice.
  EXPECT_FALSE(LDIR_SortServerList(list));
  EXPECT_EQ(gSorts, 0);
  made[0]->position = 7;  // out of order
  made[1]->flags |= LDIR_FLAG_POSITION_LOCKED;
  made[1]->position = 1;
  // Positions are now 7, 1 and 3 with the second record locked. Sorting gives 1, 3, 7, and
  // renumbering closes the gaps to 1, 2, 3; the locked record keeps its 1.
  EXPECT_TRUE(LDIR_SortServerList(list));
  EXPECT_EQ(gSorts, 1);
  std::vector<LDIR_ServerRec*> v = Records(list);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], made[1]);
  EXPECT_EQ(v[0]->position, 1);
  EXPECT_EQ(v[1], made[2]);
  EXPECT_EQ(v[1]->position, 2);
  EXPECT_EQ(v[2], made[0]);
  EXPECT_EQ(v[2]->position, 3);
  LDIR_UnwatchServerList(CountSorts, nullptr);
}

TEST_F(ServerList, PositionZeroFromAnotherWriterRemovesRecord) {
  PREF_WriteString("ldap_2.servers.other.description", "Other Directory");
  PREF_WriteString("ldap_2.servers.other.serverName", "other.example.test");
  PREF_WriteInt("ldap_2.servers.other.position", 2);
  XPObjectList* list = LDIR_ServerList();
  const int before = XP_ListLength(list);
  ASSERT_GE(before, 1);
  // No list function that changes records runs between this write and the check, so the record has
  // to leave the list through the preference notice alone.
  PREF_WriteInt("ldap_2.servers.other.position", 0);
  EXPECT_EQ(XP_ListLength(list), before - 1);
  for (LDIR_ServerRec* s : Records(list)) EXPECT_STRNE(s->branch, "ldap_2.servers.other");
}

}  // namespace

namespace {

struct Heard {
  int code;
  int key;
  std::string branch;
};
std::vector<Heard> gHeardList;
// Copies the branch name, because the record may be gone when the test looks at the entry. A null
// record or branch is noted as an empty string.
void Record(LDIR_ServerRec* s, int32_t code, int32_t key, void*) {
  gHeardList.push_back({code, key, s && s->branch ? s->branch : ""});
}

TEST_F(ServerList, OtherWritersAddAndChangeRecordsAndWatchersHearOnce) {
  XPObjectList* list = LDIR_ServerList();
  const int before = XP_ListLength(list);
  EXPECT_TRUE(LDIR_WatchServerList(Record, LDIR_NOTIFY_ADD, nullptr));
  // Registering again only changes the mask.
  EXPECT_TRUE(LDIR_WatchServerList(Record, LDIR_NOTIFY_ADD | LDIR_NOTIFY_CHANGE, nullptr));
  gHeardList.clear();
  PREF_WriteInt("ldap_2.servers.late.dirType", 0);
  PREF_WriteString("ldap_2.servers.late.description", "Late Directory");
  PREF_WriteString("ldap_2.servers.late.serverName", "late.example.test");
  EXPECT_EQ(XP_ListLength(list), before);  // no position yet
  // The position completes the record: it joins the list and one add notice arrives, with no
  // change notice for the keys written before.
  PREF_WriteInt("ldap_2.servers.late.position", 5);
  ASSERT_EQ(XP_ListLength(list), before + 1);
  ASSERT_EQ(gHeardList.size(), 1u);
  EXPECT_EQ(gHeardList[0].code, LDIR_NOTIFY_ADD);
  EXPECT_EQ(gHeardList[0].branch, "ldap_2.servers.late");

  gHeardList.clear();
  PREF_WriteInt("ldap_2.servers.late.maxHits", 7);
  ASSERT_EQ(gHeardList.size(), 1u);
  EXPECT_EQ(gHeardList[0].code, LDIR_NOTIFY_CHANGE);
  EXPECT_EQ(gHeardList[0].key, 9);
  // The host matches without regard to case. No port was written for this record, so it is found
  // under 389.
  LDIR_ServerRec* late = LDIR_FindServer("LATE.example.test", 389, "");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->maxHits, 7);
  EXPECT_TRUE(LDIR_UnwatchServerList(Record, nullptr));
  EXPECT_FALSE(LDIR_UnwatchServerList(Record, reinterpret_cast<void*>(1)));
}

}  // namespace

namespace {

TEST_F(ServerList, AddAppendsAfterTheLastAndRemoveSkipsLockedRecords) {
  XPObjectList* list = XP_ListMake();
  LDIR_ServerRec* a = LDIR_NewServer(LDIR_DIRECTORY);
  a->branch = strdup("ldap_2.servers.adda");
  a->position = 9;
  LDIR_ServerRec* b = LDIR_NewServer(LDIR_DIRECTORY);
  b->branch = strdup("ldap_2.servers.addb");
  // The 9 set above is overwritten: a new record goes after the last one, which in an empty list
  // means position 1.
  LDIR_AddServer(list, a);
  EXPECT_EQ(a->position, 1);
  LDIR_AddServer(list, b);
  EXPECT_EQ(b->position, 2);
  EXPECT_FALSE(LDIR_AddServer(list, b));
  EXPECT_EQ(XP_ListLength(list), 2);
  b->flags |= LDIR_FLAG_UNDELETABLE;
  EXPECT_FALSE(LDIR_RemoveServer(list, b));
  EXPECT_EQ(XP_ListLength(list), 2);
  LDIR_AcquireServer(a);  // the list's reference goes with the removal
  LDIR_RemoveServer(list, a);
  EXPECT_EQ(XP_ListLength(list), 1);
  EXPECT_TRUE(LDIR_IsDeleted(a));
  // Starts at -1 so that 0 must have come from the removal, which marks the stored record as
  // deleted.
  int32_t pos = -1;
  PREF_ReadInt("ldap_2.servers.adda.position", &pos);
  EXPECT_EQ(pos, 0);
  LDIR_ReleaseServer(a);
  XP_ListFree(list);
  LDIR_ReleaseServer(b);
}

}  // namespace
