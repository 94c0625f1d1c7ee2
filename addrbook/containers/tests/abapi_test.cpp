// The container functions of the plain interface: handles that are not
// open containers are refused without effect, entries and properties go
// through, and a directory replicates from slapd into its offline copy.
#include <gtest/gtest.h>
#include "tests/support/slapd_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

// Each test gets one personal book opened over a store in a temporary profile directory. The
// fixture keeps one reference to the book and one to its server record, and TearDown gives both
// back. A test must release every other container reference it takes, or the count of open
// containers checked in TearDown stays above zero.
class ContainerApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
    PREF_WriteBool("network.online", true);
    XP_SetProfileDirectory(tmp.path().c_str());
    server = LDIR_NewServer(LDIR_PERSONAL_AB);
    // The record owns its texts as malloc'd strings, so each default is freed before a strdup'd
    // one takes its place. Plain assignment would leak the default, and a literal could not be
    // freed later.
    std::free(server->fileName);
    std::free(server->description);
    server->fileName = strdup("api.qa2");
    server->description = strdup("Api Book");
    ASSERT_EQ(AB_GetContainerForServer(nullptr, server, &book), AB_SUCCESS);
  }
  void TearDown() override {
    // The book goes first and the record last, with the count between them: dropping the fixture's
    // reference must be enough to close the container.
    book->Release();
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    LDIR_ReleaseServer(server);
  }
  cvtest::TempDir tmp{"abapi"};
  LDIR_ServerRec* server = nullptr;
  AB_ContainerInfo* book = nullptr;
};

// Tries a null pointer and the address of a plain int as handles. An int is much smaller than a
// container, so a call that used the handle's fields before recognising it would read or write out
// of bounds. The int's value and the real book's count are compared at the end to show that
// nothing was touched.
TEST_F(ContainerApi, AHandleThatIsNoOpenContainerIsRefusedWithoutEffect) {
  int stranger = 7;
  for (AB_ContainerInfo* bad :
       {static_cast<AB_ContainerInfo*>(nullptr), reinterpret_cast<AB_ContainerInfo*>(&stranger)}) {
    AB_ContainerPropertyValue* p = nullptr;
    EXPECT_EQ(AB_ReadContainerProperty(bad, AB_propDescription, &p), AB_INVALID_CONTAINER);
    EXPECT_EQ(p, nullptr);
    AB_EntryValue* v = nullptr;
    EXPECT_EQ(AB_GetEntryAttribute(bad, 8, AB_attribEmailAddress, &v), AB_INVALID_CONTAINER);
    uint32_t id = 0;
    EXPECT_EQ(AB_AddEntry(bad, nullptr, 0, &id), AB_INVALID_CONTAINER);
    // The refusal code depends on the call: acquiring and releasing answer AB_INVALID_ARGUMENT,
    // ending a replication AB_FAILURE, and the reading and adding calls AB_INVALID_CONTAINER.
    EXPECT_EQ(AB_AcquireContainer(bad), AB_INVALID_ARGUMENT);
    EXPECT_EQ(AB_ReleaseContainer(bad), AB_INVALID_ARGUMENT);
    EXPECT_EQ(AB_GetOwningContainer(bad), nullptr);
    EXPECT_EQ(AB_GetContainerServer(bad), nullptr);
    EXPECT_FALSE(AB_IsLocalContainer(bad));
    EXPECT_EQ(AB_EndReplication(bad), AB_FAILURE);
    AB_AttribID ids[7];
    // Goes in as the room in ids and must come back as 0, so a caller that ignores the status
    // still loops over nothing.
    int32_t n = 7;
    EXPECT_EQ(AB_GetContainerColumnIds(bad, ids, &n), AB_INVALID_CONTAINER);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(AB_GetContainerColumnCount(bad), 0);
    EXPECT_EQ(AB_GetContainerColumnInfo(bad, 0), nullptr);
  }
  EXPECT_EQ(stranger, 7);
  EXPECT_EQ(book->RefCount(), 1);
}

TEST_F(ContainerApi, EntriesAndPropertiesGoThrough) {
  AB_EntryValue v[2] = {};
  v[0].attrib = AB_attribEmailAddress;
  v[0].u.string = const_cast<char*>("ann@example.com");
  v[1].attrib = AB_attribDisplayName;
  v[1].u.string = const_cast<char*>("Ann");
  uint32_t id = 0;
  ASSERT_EQ(AB_AddEntry(book, v, 2, &id), AB_SUCCESS);
  AB_EntryValue* got = nullptr;
  // The full address was not among the values added. It is put together on reading from the
  // display name and the email address.
  ASSERT_EQ(AB_GetEntryAttribute(book, id, AB_attribFullAddress, &got), AB_SUCCESS);
  EXPECT_STREQ(got->u.string, "Ann <ann@example.com>");
  AB_ReleaseEntryValues(got, 1);
  EXPECT_TRUE(AB_IsLocalContainer(book));
  EXPECT_EQ(AB_GetContainerServer(book), server);

  // 42 is no known property and sits between two good ones. The call reports AB_INVALID_ATTRIBUTE,
  // yet the values on both sides of the gap are filled in at their own places and the array still
  // has to be released.
  const uint32_t ids[] = {AB_propDescription, 42, AB_propContainerType};
  AB_ContainerPropertyValue* props = nullptr;
  uint16_t n = 3;
  EXPECT_EQ(AB_ReadContainerProperties(book, ids, &props, &n), AB_INVALID_ATTRIBUTE);
  EXPECT_STREQ(props[0].u.string, "Api Book");
  EXPECT_EQ(props[2].u.number, AB_PABContainer);
  AB_ReleaseContainerPropertyValues(props, n);

  // A book is its own owner. The call hands out a new reference, hence the count of 2, and the
  // caller has to give it back.
  AB_ContainerInfo* owner = AB_GetOwningContainer(book);
  EXPECT_EQ(owner, book);
  EXPECT_EQ(book->RefCount(), 2);
  EXPECT_EQ(AB_ReleaseContainer(owner), AB_SUCCESS);
}

// The new book's name comes from the file name: the escape %20 becomes a space and ".2019.ldif" is
// cut off, which leaves "Old Friends".
TEST_F(ContainerApi, ImportingIntoANewBookNamesItAfterTheFile) {
  ViewContext context{};
  const std::string file = tmp / "Old%20Friends.2019.ldif";
  ASSERT_TRUE(cvtest::WriteFile(file,
                                "dn: cn=Ann\ncn: Ann\nmail: ann@example.com\nobjectclass: person\n\n"
                                "dn: cn=Bob\ncn: Bob\nmail: bob@example.com\nobjectclass: person\n\n"));
  EXPECT_EQ(AB_ImportIntoNewAddressBook(nullptr, file.c_str(), nullptr, 1), AB_INVALID_ARGUMENT);
  EXPECT_EQ(AB_ImportIntoNewAddressBook(&context, file.c_str(), nullptr, 0), AB_SUCCESS);
  // Measured after the call with a last argument of 0, so the growth by one belongs to the next
  // call alone.
  const int before = XP_ListLength(LDIR_ServerList());
  ASSERT_EQ(AB_ImportIntoNewAddressBook(&context, file.c_str(), nullptr, 1), AB_SUCCESS);
  EXPECT_EQ(XP_ListLength(LDIR_ServerList()), before + 1);
  // XP_ListNth counts from 1, so the list's length names its last element, which is where the new
  // record was appended.
  LDIR_ServerRec* made = static_cast<LDIR_ServerRec*>(XP_ListNth(LDIR_ServerList(), XP_ListLength(LDIR_ServerList())));
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->description, "Old Friends");
  AB_ContainerInfo* c = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, made, &c), AB_SUCCESS);
  EXPECT_EQ(c->GetNumEntries(), 2u);
  c->Release();
  // Leave the preferences as they were for the tests that follow.
  LDIR_RemoveServer(LDIR_ServerList(), made);
  LDIR_FreeServerList();
}

// Runs a whole replication by hand: begin, store every entry a live search returns, delete one,
// then read the copy with the network off. Seven people are stored and one is deleted, so six
// remain.
TEST_F(ContainerApi, ADirectoryReplicatesFromTheServerIntoItsOfflineCopy) {
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  cfg.ldif = ldtest::PeopleLdif(5);
  ASSERT_TRUE(slapd.Start(cfg)) << slapd.error();
  LDIR_ServerRec* dir = LDIR_NewServer(LDIR_DIRECTORY);
  std::free(dir->serverName);
  std::free(dir->fileName);
  dir->serverName = strdup("127.0.0.1");
  dir->port = slapd.port();
  dir->fileName = strdup("dir.qa2");
  dir->replication = new LDIR_Replication;
  dir->replication->fileName = strdup("dir-replica.qa2");
  AB_ContainerInfo* c = AB_BeginReplication(nullptr, dir);
  ASSERT_NE(c, nullptr);
  ASSERT_GT(AB_ReplicationAttributeCount(c), 0);
  EXPECT_STREQ(AB_ReplicationAttributeNames(c)[0], "cn");
  EXPECT_TRUE(AB_ReplicationAttributeIs(c, 0, 0));

  LdcConnection* ld = LDC_NewConnection("127.0.0.1", slapd.port());
  ASSERT_NE(ld, nullptr);
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld, "dc=example,dc=com", LDC_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)",
                           const_cast<char**>(AB_ReplicationAttributeNames(c)), 0, &res),
            0);
  int stored = 0;
  for (LdcMessage* e = LDC_FirstEntry(ld, res); e; e = LDC_NextEntry(ld, e))
    if (AB_ReplicateEntry(c, ld, e) == AB_SUCCESS) ++stored;
  LDC_FreeMessage(res);
  LDC_UnbindSync(ld);
  EXPECT_EQ(stored, 7);
  EXPECT_EQ(AB_ReplicateDeletion(c, "cn=Kurt Zorn,ou=People,dc=example,dc=com"), AB_SUCCESS);
  EXPECT_EQ(AB_ReplicateDeletion(c, "cn=Nobody,ou=People,dc=example,dc=com"), AB_FAILURE);

  // Going offline switches the container from the server to the replica, so the count and the
  // values below come from the offline copy.
  PREF_WriteBool("network.online", false);
  ASSERT_TRUE(c->IsUsingReplica());
  EXPECT_EQ(c->GetNumEntries(), 6u);
  const AB_AttribID want[] = {AB_attribDisplayName, AB_attribEmailAddress};
  bool babs = false;
  for (uint32_t i = 0; i < c->GetNumEntries(); ++i) {
    AB_EntryValue* v = nullptr;
    uint16_t n = 2;
    ASSERT_EQ(AB_GetEntryAttributes(c, c->GetEntryIDForIndex(i), want, &v, &n), AB_SUCCESS);
    // The replica's order is not assumed, so every line is read until the wanted name turns up.
    // The test on n keeps v[1] from being read when fewer than two values came back.
    if (n == 2 && std::string(v[0].u.string) == "Babs Jensen") babs = std::string(v[1].u.string) == "babs@example.com";
    AB_ReleaseEntryValues(v, n);
  }
  EXPECT_TRUE(babs);
  PREF_WriteBool("network.online", true);
  // AB_EndReplication gives back the reference that AB_BeginReplication handed out. The extra one
  // taken here keeps the container alive for the second call, which must fail because no
  // replication is running any more.
  c->Acquire();
  EXPECT_EQ(AB_EndReplication(c), AB_SUCCESS);
  EXPECT_EQ(AB_EndReplication(c), AB_FAILURE);
  c->Release();
  LDIR_ReleaseServer(dir);
}

}  // namespace

// Fields without an attribute, such as 9, and numbers outside the table, such as -1 and 200, give
// attribute 0 with a success status. Starting got at 99 exposes a call that leaves its output
// unwritten.
TEST(AbApiLegacy, FieldNumbersMapToAttributes) {
  const std::pair<int32_t, AB_AttribID> cases[] = {{0, 31}, {3, 13},  {9, 0},  {10, 0}, {11, 45},
                                                   {27, 6}, {30, 24}, {31, 0}, {-1, 0}, {200, 0}};
  for (const auto& [field, attrib] : cases) {
    AB_AttribID got = 99;
    EXPECT_EQ(AB_LegacyFieldToAttribute(field, &got), AB_SUCCESS);
    EXPECT_EQ(got, attrib) << field;
  }
  EXPECT_EQ(AB_LegacyFieldToAttribute(0, nullptr), AB_INVALID_ARGUMENT);
}

TEST_F(ContainerApi, TheUpgradeRunsOnceARunAndRecordsTheVersion) {
  // Once a process: only the first run of this test sees the first call.
  static bool first = true;
  ASSERT_EQ(AB_UpgradeAddressBooks(nullptr), AB_SUCCESS);
  char* version = nullptr;
  // When the tests are repeated in one process the upgrade has already run, so the recorded
  // version can be checked in the first round alone.
  if (first) {
    ASSERT_GE(PREF_ReadStringCopy("mail.addr_book.version", &version), 0);
    EXPECT_STREQ(version, ".qa2");
    std::free(version);
  }
  first = false;
  // A second call in the same run looks at nothing.
  PREF_WriteString("mail.addr_book.version", "older");
  ASSERT_EQ(AB_UpgradeAddressBooks(nullptr), AB_SUCCESS);
  ASSERT_GE(PREF_ReadStringCopy("mail.addr_book.version", &version), 0);
  EXPECT_STREQ(version, "older");
  std::free(version);
}
