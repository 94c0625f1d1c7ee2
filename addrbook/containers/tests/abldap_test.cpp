// Directory containers: the virtual-list window and its requests, entry ids
// that carry the index, the server-side sort spec, and the database chosen
// by the online state.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirserver.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

// Takes ownership of a malloc'd string: the text is copied before the free. A null turns into
// "(null)", so a missing value shows up as a failed comparison instead of a std::string built from
// a null pointer.
std::string Take(char* s) {
  std::string r = s ? s : "(null)";
  std::free(s);
  return r;
}

// Records the notice codes in order of arrival and ignores the other arguments. Tests keep it on
// the stack, so it has to be removed from the container before the test body ends; the container
// itself is released later, in TearDown.
class Replaced : public AB_IndexBasedContainerListener {
 public:
  void EntriesChangedByIndex(AB_ContainerInfo*, int32_t code, uint32_t, int32_t, MSG_Pane*) override {
    codes.push_back(code);
  }
  std::vector<int32_t> codes;
};

class Directories : public ::testing::Test {
 protected:
  // Notification is switched on because the tests expect a write to network.online to reach an
  // open container at once. Each test starts online.
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
    PREF_WriteBool("network.online", true);
    XP_SetProfileDirectory(tmp.path().c_str());
    server = LDIR_NewServer(LDIR_DIRECTORY);
    // The record's strings are replaced by freeing the old ones and storing strdup copies, so they
    // stay malloc'd.
    std::free(server->fileName);
    std::free(server->serverName);
    std::free(server->description);
    server->fileName = strdup("dir.qa2");
    server->serverName = strdup("ldap.example.test");
    server->description = strdup("Directory");
  }
  // The container goes first, so the count of open containers can prove that no test leaked a
  // reference. Either pointer may still be null here: dir if nothing was opened, server if the
  // test already gave up its record.
  void TearDown() override {
    if (dir) dir->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    LDIR_ReleaseServer(server);
  }
  // Returns a borrowed pointer. The reference from AB_GetContainerForServer is kept in dir until
  // TearDown, while the second one from GetLDAPContainer is dropped at once, so callers must not
  // release the result.
  AB_LDAPContainerInfo* Open() {
    AB_ContainerInfo* c = nullptr;
    EXPECT_EQ(AB_GetContainerForServer(nullptr, server, &c), AB_SUCCESS);
    dir = c;
    EXPECT_EQ(c->GetType(), AB_LDAPContainer);
    AB_LDAPContainerInfo* l = c->GetLDAPContainer();
    l->Release();
    return l;
  }

  cvtest::TempDir tmp{"abldap"};
  // The fixture's own reference to the record; a test that releases it early must null it.
  LDIR_ServerRec* server = nullptr;
  AB_ContainerInfo* dir = nullptr;
};

// A request covers before + 1 + after positions. With page 20 and target 100 that is 20 + 1 + 39 =
// 60, held as 80 to 139. Target 5 has only 5 entries in front of it, so the unused 15 move behind
// it: 5 + 1 + 54 is still 60. With page 40 the window is 120, yet the request covers just 33 + 1 +
// 65 = 99.
TEST_F(Directories, TheWindowHoldsThreePagesAndRequestsAroundTheTarget) {
  AB_LDAPContainerInfo* l = Open();
  struct Case {
    uint32_t page;
    int32_t target;
    uint32_t window, half, before, after;
    int32_t first, last;
  } cases[] = {
      {20, -1, 60, 20, 20, 39, -1, 58},
      {20, 5, 60, 20, 5, 54, 0, 59},
      {20, 100, 60, 20, 20, 39, 80, 139},
      {40, -1, 120, 33, 33, 65, -1, 97},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page * 1000 + c.target);
    l->SetPageSize(c.page);
    EXPECT_EQ(l->WindowSize(), c.window);
    AB_VLVRequest r;
    ASSERT_EQ(l->MakeVLVRequest(nullptr, c.target, &r), AB_SUCCESS);
    EXPECT_EQ(l->Half(), c.half);
    EXPECT_EQ(r.beforeCount, c.before);
    EXPECT_EQ(r.afterCount, c.after);
    EXPECT_EQ(r.contentCount, 2u);
    // The offset sent is one-based, so target 5 becomes 6, and a negative target becomes 0.
    EXPECT_EQ(r.targetOffset, c.target < 0 ? 0u : static_cast<uint32_t>(c.target) + 1);
    EXPECT_EQ(l->FirstCached(), c.first);
    EXPECT_EQ(l->LastCached(), c.last);
    AB_ClearVLVRequest(&r);
  }
  // Without the virtual list the window does not grow.
  LDIR_SetServerFlag(server, LDIR_FLAG_ROOT_READ);
  l->SetPageSize(100);
  // 120 is what the last row left behind; three pages of 100 would have made it 300.
  EXPECT_EQ(l->WindowSize(), 120u);
}

// An id is the index plus one, with the kind in the top two bits: none set for the window,
// 0x80000000 for a list, 0xC0000000 for other. The added one keeps 0 free to mean no entry, and it
// pairs with the index 0xFFFFFFFF in both directions.
TEST_F(Directories, VirtualListIdsCarryTheIndex) {
  AB_LDAPContainerInfo* l = Open();
  l->SetVirtualListMode(true);
  l->SetTotal(500);
  EXPECT_EQ(l->GetNumEntries(), 500u);
  EXPECT_EQ(l->EntryIDForIndex(0, AB_EntryKindWindow), 1u);
  EXPECT_EQ(l->EntryIDForIndex(0, AB_EntryKindList), 0x80000001u);
  EXPECT_EQ(l->EntryIDForIndex(0, AB_EntryKindOther), 0xC0000001u);
  EXPECT_EQ(l->EntryIDForIndex(0xFFFFFFFFu, AB_EntryKindList), 0u);
  for (uint32_t id : {1u, 0x80000001u, 0xC0000001u}) EXPECT_EQ(l->GetIndexForEntryID(id), 0u) << std::hex << id;
  EXPECT_EQ(l->GetIndexForEntryID(0), 0xFFFFFFFFu);
  // The low part is 42, so the index is 41 once the kind bit is removed.
  EXPECT_EQ(l->GetIndexForEntryID(0x80000000u + 42), 41u);
  EXPECT_EQ(l->GetEntryIDKind(0x80000001u), AB_EntryKindList);
  EXPECT_EQ(l->GetEntryIDKind(0xC0000001u), AB_EntryKindOther);
  EXPECT_EQ(l->GetEntryIDKind(7), AB_EntryKindWindow);
  EXPECT_FALSE(l->CanAddEntries());
  uint32_t id = 1;
  EXPECT_EQ(l->DeleteEntries(&id, 1), AB_INVALID_CONTAINER);
}

TEST_F(Directories, SortSpecComesFromTheRecordElseIsMadeFromTheName) {
  AB_LDAPContainerInfo* l = Open();
  ASSERT_EQ(l->SortBy(AB_attribFamilyName, false), AB_SUCCESS);
  // With no searches in the record, the spec is built from the attribute name, and a minus before
  // the sort key means descending.
  EXPECT_EQ(Take(l->GetVLVSearchSpec()), "(sn=*):-sn");
  ASSERT_EQ(l->SortBy(AB_attribFamilyName, true), AB_SUCCESS);
  EXPECT_EQ(Take(l->GetVLVSearchSpec()), "(sn=*):sn");
  // Now the record lists searches, and the one whose key and direction both fit is used: ascending
  // sn passes over cn and -sn and takes the third.
  server->vlvSearches = strdup("(objectclass=person):cn;(objectclass=person):-sn;(objectclass=person):sn");
  EXPECT_EQ(Take(l->GetVLVSearchSpec()), "(objectclass=person):sn");
  ASSERT_EQ(l->SortBy(AB_attribFamilyName, false), AB_SUCCESS);
  EXPECT_EQ(Take(l->GetVLVSearchSpec()), "(objectclass=person):-sn");
  // A server that answered its root entry without the control: only names.
  std::free(server->vlvSearches);
  // Nulled after the free so that the record holds no dangling pointer when it is next read or
  // released.
  server->vlvSearches = nullptr;
  LDIR_SetServerFlag(server, LDIR_FLAG_ROOT_READ);
  EXPECT_EQ(l->GetVLVSearchSpec(), nullptr);
  EXPECT_EQ(l->GetSortAttributeName(AB_attribNickName), nullptr);
  EXPECT_STREQ(l->GetSortAttributeName(AB_attribEmailAddress), "mail");

  // In virtual list mode a column sorts only with both directions listed.
  l->SetVirtualListMode(true);
  // Display name is the exception: it sorts although the record lists no searches at this point.
  EXPECT_TRUE(l->IsSortable(AB_attribDisplayName));
  EXPECT_FALSE(l->IsSortable(AB_attribFamilyName));
  server->vlvSearches = strdup("(objectclass=person):-sn;(objectclass=person):sn");
  EXPECT_TRUE(l->IsSortable(AB_attribFamilyName));
  EXPECT_EQ(l->SortBy(AB_attribCompanyName, true), AB_FAILURE);
}

// An entry is a filter, a colon and a sort key. It matches only if the filter is present, the key
// equals the name regardless of case, and the minus agrees with the direction. "SN" therefore fits
// "sn", but "surname" does not.
TEST_F(Directories, VirtualListSearchEntriesMatchByNameAndDirection) {
  struct Case {
    const char* entry;
    const char* name;
    bool ascending, match;
  } cases[] = {
      {"(cn=*):cn", "cn", true, true},      {"(cn=*):-cn", "cn", true, false}, {"(cn=*):-cn", "cn", false, true},
      {":cn", "cn", true, false},           {"(cn=*)", "cn", true, false},     {"(sn=*):sn", "cn", true, false},
      {"(x=*):surname", "sn", true, false}, {"(x=*):SN", "sn", true, true},
  };
  // The end is passed as a pointer because in a real list an entry stops at a semicolon, not at a
  // terminating null.
  for (const Case& c : cases)
    EXPECT_EQ(AB_LDAPContainerInfo::MatchesVLVSearch(c.entry, c.entry + std::strlen(c.entry), c.name, c.ascending),
              c.match)
        << c.entry << " " << c.name;
}

TEST_F(Directories, GoingOfflineWithAReplicaSwitchesToItAndSaysSo) {
  server->replication = new LDIR_Replication;
  server->replication->fileName = strdup("replica.qa2");
  AB_LDAPContainerInfo* l = Open();
  Replaced r;
  l->AddListener(&r);
  ASSERT_TRUE(l->EnsureDatabase());
  EXPECT_TRUE(l->UsingResultDatabase());
  EXPECT_FALSE(l->IsUsingReplica());
  EXPECT_TRUE(r.codes.empty());  // the first choice is quiet
  // The switch happens inside the preference write, so the notice can be checked on the next line.
  PREF_WriteBool("network.online", false);
  EXPECT_EQ(r.codes, std::vector<int32_t>{AB_NoticeReplaced});
  EXPECT_TRUE(l->IsUsingReplica());
  AB_ContainerPropertyValue v{};
  ASSERT_EQ(l->GetProperty(AB_propEditable, &v), AB_SUCCESS);
  // The directory reports itself editable while the replica is in use.
  EXPECT_EQ(v.u.boolValue, 1);
  PREF_WriteBool("network.online", true);
  // Coming back online is a second replacement and sends its own notice.
  EXPECT_EQ(r.codes.size(), 2u);
  EXPECT_TRUE(l->UsingResultDatabase());
  l->RemoveListener(&r);
}

TEST_F(Directories, ARecordDroppedByItsListStaysWithTheOpenContainer) {
  // The list (or the preferences page) lets the record go while a window
  // still shows the directory; the next online change reads it.
  server->replication = new LDIR_Replication;
  server->replication->fileName = strdup("replica.qa2");
  AB_LDAPContainerInfo* l = Open();
  ASSERT_TRUE(l->EnsureDatabase());
  // The exchange nulls the fixture's pointer so TearDown does not release the record twice. From
  // here only the container's own reference keeps it alive.
  LDIR_ReleaseServer(std::exchange(server, nullptr));
  PREF_WriteBool("network.online", false);
  EXPECT_TRUE(l->IsUsingReplica());
  EXPECT_EQ(Take(l->GetDescription()), "Directory");
  PREF_WriteBool("network.online", true);
  EXPECT_TRUE(l->UsingResultDatabase());
}

TEST_F(Directories, OfflineWithoutAReplicaKeepsTheResults) {
  AB_LDAPContainerInfo* l = Open();
  Replaced r;
  l->AddListener(&r);
  ASSERT_TRUE(l->EnsureDatabase());
  // The record has no replication, so there is nothing to switch to and listeners hear nothing.
  PREF_WriteBool("network.online", false);
  EXPECT_TRUE(r.codes.empty());
  EXPECT_FALSE(l->IsUsingReplica());
  PREF_WriteBool("network.online", true);
  l->RemoveListener(&r);
}

// The entry has 32 values however few the server sent. The first two are the entry type and the
// record's charset, attributes without a result hold an empty string, and an unknown id such as 99
// is dropped.
TEST_F(Directories, SearchResultsBecomeEntriesOfThirtyTwoValues) {
  AB_LDAPContainerInfo* l = Open();
  AB_LDAPEntry e;
  l->EntryFromResult({{9, "Ann Lee"}, {10, "ann@example.com"}, {26, "Lee"}, {99, "ignored"}}, &e);
  ASSERT_TRUE(e.valid);
  ASSERT_EQ(e.count, 32u);
  EXPECT_EQ(e.values[0].attrib, AB_attribEntryType);
  EXPECT_EQ(e.values[0].u.number, 1);
  EXPECT_EQ(e.values[1].attrib, AB_attribWinCSID);
  EXPECT_EQ(e.values[1].u.shortValue, server->charset);
  EXPECT_STREQ(AB_FindEntryValue(AB_attribDisplayName, e.values, e.count)->u.string, "Ann Lee");
  EXPECT_STREQ(AB_FindEntryValue(AB_attribEmailAddress, e.values, e.count)->u.string, "ann@example.com");
  EXPECT_STREQ(AB_FindEntryValue(AB_attribFamilyName, e.values, e.count)->u.string, "Lee");
  EXPECT_STREQ(AB_FindEntryValue(AB_attribNickName, e.values, e.count)->u.string, "");
  AB_ClearLDAPEntry(&e);
  EXPECT_FALSE(e.valid);
}

TEST_F(Directories, WindowEntriesReadFromTheWindowAndWaitOtherwise) {
  AB_LDAPContainerInfo* l = Open();
  // Three pages of 2 make a window of 6, which is exactly the range 10 to 15 set below.
  l->SetPageSize(2);
  l->SetVirtualListMode(true);
  l->SetTotal(100);
  const AB_AttribID want[] = {AB_attribDisplayName, AB_attribFullAddress, AB_attribNickName};
  AB_EntryValue* v = nullptr;
  uint16_t n = 3;
  l->SetCachedRange(-1, -1);
  EXPECT_EQ(l->GetEntryAttributesForIndex(0, 10, want, &v, &n, false), AB_NOT_YET_AVAILABLE);
  l->SetCachedRange(10, 15);
  // Filled in place, after the range is set, so that slot and index 10 belong together.
  l->EntryFromResult({{9, "Ann Lee"}, {10, "ann@example.com"}}, l->WindowEntry(10));
  ASSERT_EQ(l->GetEntryAttributesForIndex(0, 10, want, &v, &n, false), AB_SUCCESS);
  ASSERT_EQ(n, 3u);
  EXPECT_STREQ(v[0].u.string, "Ann Lee");
  // The full address is not in the result; it is composed from the name and the mail address.
  EXPECT_STREQ(v[1].u.string, "Ann Lee <ann@example.com>");
  EXPECT_STREQ(v[2].u.string, "");
  AB_ReleaseEntryValues(v, n);
  // The count is both input and output, so it is set again before the next call.
  n = 3;
  EXPECT_EQ(l->GetEntryAttributesForIndex(0, 11, want, &v, &n, false), AB_NOT_YET_AVAILABLE);  // held, empty
  // Outside the window a fetch is sent (6 until it ends, tested against a
  // server); a record without a host cannot send it.
  std::free(server->serverName);
  server->serverName = strdup("");
  EXPECT_EQ(l->GetEntryAttributesForIndex(0, 40, want, &v, &n, false), AB_FAILURE);
  EXPECT_EQ(l->GetEntryAttributesForIndex(0, 100, want, &v, &n, false), AB_FAILURE);
  // Validity here follows the held range, not the total of 100. The failed calls above have left
  // that range at 10 to 15.
  EXPECT_TRUE(l->IsIndexValid(15));
  EXPECT_FALSE(l->IsIndexValid(16));
}

TEST_F(Directories, ReplicationFillsTheReplicaAndCutsOnlyTheNamedEntry) {
  server->replication = new LDIR_Replication;
  server->replication->fileName = strdup("replica.qa2");
  // Written in mixed case on purpose: exclusion has to ignore case.
  server->replication->excluded = {"FacsimileTelephoneNumber"};
  AB_LDAPContainerInfo* job = AB_OpenReplication(nullptr, server);
  ASSERT_NE(job, nullptr);
  dir = job;
  // The fixture needs a reference of its own, because EndReplication gives up the job's and the
  // container is still used afterwards and released in TearDown.
  dir->Acquire();
  EXPECT_EQ(AB_OpenReplication(nullptr, server), nullptr);  // one job at a time
  const AB_ReplicationAttribs* a = job->GetReplicationAttribs();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 29u);  // 30 positions, the fax left out
  for (uint16_t i = 0; i < a->count; ++i) EXPECT_STRCASENE(a->names[i], "facsimiletelephonenumber");
  // The name array is null-terminated, so reading one past the count is allowed.
  EXPECT_EQ(a->names[a->count], nullptr);
  EXPECT_TRUE(AB_LDAPContainerInfo::IsReplicationAttribKind(a, 0, 0));
  EXPECT_TRUE(AB_LDAPContainerInfo::IsReplicationAttribKind(a, 3, 3));
  EXPECT_FALSE(AB_LDAPContainerInfo::IsReplicationAttribKind(a, 3, 0));

  std::vector<std::string> names(a->names, a->names + a->count);
  // Builds the values in the same order as the replication names, with null where nothing is
  // given. The pointers borrow the caller's text, so it must outlive the call that stores the
  // entry.
  auto entry = [&](const char* cn, const char* mail) {
    std::vector<char*> values(a->count, nullptr);
    for (uint16_t i = 0; i < a->count; ++i) {
      if (names[i] == "cn") values[i] = const_cast<char*>(cn);
      if (names[i] == "mail") values[i] = const_cast<char*>(mail);
    }
    return values;
  };
  auto ann = entry("Ann", "ann@example.com"), bob = entry("Bob", "bob@example.com");
  EXPECT_TRUE(job->AddReplicaEntry(nullptr, "cn=Ann,o=example", ann.data()));
  EXPECT_TRUE(job->AddReplicaEntry(nullptr, "cn=Bob,o=example", bob.data()));
  auto cy = entry("Cy", "cy@example.com");
  EXPECT_TRUE(job->AddReplicaEntry(nullptr, "cn=Cy,o=example", cy.data()));
  // "cn=C" sorts before "cn=Cy": the entry after it is not the one named.
  EXPECT_FALSE(job->DeleteReplicaEntry("cn=C"));
  EXPECT_FALSE(job->DeleteReplicaEntry("cn=Zed"));
  // The name is matched without regard to case. Ann and Bob remain, which gives Bob index 1 and
  // the count of 2 checked later.
  EXPECT_TRUE(job->DeleteReplicaEntry("CN=Cy,O=example"));

  // Online, the replica is read on request and the results stay current.
  ASSERT_TRUE(job->EnsureDatabase());
  ASSERT_TRUE(job->UsingResultDatabase());
  const AB_AttribID email = AB_attribEmailAddress;
  AB_EntryValue* v = nullptr;
  uint16_t n = 1;
  ASSERT_EQ(job->ReplicaGetEntryAttributesForIndex(0, 1, &email, &v, &n, false), AB_SUCCESS);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(v[0].u.string, "bob@example.com");
  AB_ReleaseEntryValues(v, n);
  EXPECT_TRUE(job->UsingResultDatabase());
  EXPECT_TRUE(AB_LDAPContainerInfo::Online());

  PREF_WriteBool("network.online", false);
  ASSERT_TRUE(job->IsUsingReplica());
  EXPECT_EQ(job->GetNumEntries(), 2u);
  job->EndReplication();
  EXPECT_FALSE(job->Replicating());
  // Once the job has ended, entries are refused, even one that was accepted before.
  EXPECT_FALSE(job->AddReplicaEntry(nullptr, "cn=Ann,o=example", ann.data()));
  PREF_WriteBool("network.online", true);
}

}  // namespace
