// Directory replication against slapd with a change log of its own schema
// (a second database) named by the root entry: the first run copies the
// whole directory, a run at the last change number only reads the root, a
// later run replays adds, modifies and deletes across a gap, and a gap at
// the first change fails with LDAP error 0x32. The root entry is a file
// slapd reads at start, so the server is restarted for each new range.
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"
#include "tests/support/slapd_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/protocols/ldap/ldapconn.h"
#include "mail/protocols/ldap/ldapli.h"
#include "mail/protocols/ldap/ldaprepl.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

// Filled by Alert and emptied in StartState. It is a global, so entries from an earlier test would
// otherwise count in the next one's checks.
std::vector<std::string> gAlerts;
// Null text is recorded as an empty string, so the number of entries still equals the number of
// alerts shown.
void Alert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }

// Parents stand before their children, as a directory load needs. Only the two people are expected
// in the replica; the organization and the unit give no rows.
const char kTree[] =
    "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
    "dn: ou=People,dc=example,dc=com\nobjectClass: organizationalUnit\nou: People\n\n"
    "dn: cn=Babs Jensen,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Babs Jensen\nsn: Jensen\n"
    "mail: babs@example.com\n\n"
    "dn: cn=Kurt Zorn,ou=People,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Kurt Zorn\nsn: Zorn\n"
    "mail: kurt@example.com\n\n";

// Builds one change log entry as LDIF. The number stands in both the DN and the attribute because
// an entry must hold its naming value. The closing blank line lets calls be joined with +. The
// entry names only the target and the kind of change, with no new values: Change(3, Babs,
// "modify") does not say what her mail became, so a replay cannot learn it from the log.
std::string Change(int n, const char* target, const char* type) {
  return "dn: changeNumber=" + std::to_string(n) +
         ",cn=changelog\nobjectClass: changeLogEntry\nchangeNumber: " + std::to_string(n) + "\ntargetDN: " + target +
         "\nchangeType: " + type + "\n\n";
}

// Preferences, the profile, the directory module and recorded alerts.
void StartState(const std::string& profile) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_SetNotify(true);
  PREF_WriteBool("network.online", true);
  XP_SetProfileDirectory(profile.c_str());
  NET_RegisterLdapModule();
  FE_AlertOps alerts{};
  alerts.showAlert = Alert;
  FE_InstallAlertOps(alerts);
  gAlerts.clear();
}

// One replication of the directory, its loads polled to their end.
void RunReplication(LDIR_ServerRec* dir, ViewContext* cx) {
  // With a null pane, progress goes to the context passed in. A load that does not start ends the
  // helper here, before the polling.
  ASSERT_TRUE(NET_ReplicateDirectory(nullptr, dir, cx));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Connections advance only while they are polled here. The loop sleeps a millisecond only when a
  // poll returns 0, and the deadline turns a hanging load into a failure at the next check.
  while (NET_LiveReplicationJobs() > 0 && std::chrono::steady_clock::now() < deadline)
    if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(NET_LiveReplicationJobs(), 0);
  EXPECT_EQ(net_LdapConnectionData::LiveCount(), 0);
}

// Holds one slapd with two databases, the tree and its change log, and one server record pointing
// at it. Editing the tree does not write the log, so a test calls Modify and AddChanges to keep
// them in step, then Restart to publish the new range, and only then Replicate.
class Replication : public ::testing::Test {
 protected:
  void SetUp() override {
    StartState(tmp.path());
    cx.ops = &ops;
    cfg.schema = ldtest::IncludeLine(std::string(CV_SOURCE_DIR) + "/mail/protocols/ldap/tests/changelog.schema");
    cfg.ldif = kTree;
    cfg.second_suffix = "cn=changelog";
    cfg.second_ldif = "dn: cn=changelog\nobjectClass: changeLogHolder\ncn: changelog\n\n" +
                      Change(1, "cn=Babs Jensen,ou=People,dc=example,dc=com", "add") +
                      Change(2, "cn=Kurt Zorn,ou=People,dc=example,dc=com", "add");
    // The record does not exist yet, so Restart leaves the port alone this once; it is copied into
    // the record a few lines below.
    ASSERT_TRUE(Restart(1, 2)) << slapd.error();
    dir = LDIR_NewServer(LDIR_DIRECTORY);
    dir->serverName = strdup("127.0.0.1");
    dir->searchBase = strdup("dc=example,dc=com");
    dir->description = strdup("Example Directory");
    dir->port = slapd.port();
    LDIR_SetServerFlag(dir, LDIR_FLAG_REPLICATE);
    LDIR_AddServer(LDIR_ServerList(), dir);
  }
  void TearDown() override {
    // Teardown also runs after a setup that failed, for instance when slapd did not start; the
    // record is then still null.
    if (dir) LDIR_RemoveServer(LDIR_ServerList(), dir);
    FE_ResetAlertOps();
  }
  // The root entry names the change log and its range; a restart reads it.
  bool Restart(int first, int last) {
    const std::string root = tmp.path() + "/root.ldif";
    // The empty DN makes this the root entry. The data version is the same at every restart, so
    // the change number range is all that differs between runs.
    cvtest::WriteFile(root, "dn:\nchangelog: cn=changelog\nfirstChangeNumber: " + std::to_string(first) +
                                "\nlastChangeNumber: " + std::to_string(last) + "\ndataVersion: 20261230\n");
    cfg.global = "rootDSE " + root + "\n";
    // The new root file must be in place before the server starts, since that is the only time it
    // is read.
    slapd.Stop();
    if (!slapd.Start(cfg)) return false;
    // The entries are in the databases now.
    cfg.ldif.clear();
    // Left set, both texts would be handed to the next start again, although the databases already
    // hold those entries and the edits made since.
    cfg.second_ldif.clear();
    // The record follows the restarted server, whose port need not be the one it had before.
    if (dir) dir->port = slapd.port();
    return true;
  }
  void Modify(const std::string& ldif) {
    const std::string ldapmodify = cvtest::FindProgram("ldapmodify");
    ASSERT_FALSE(ldapmodify.empty()) << cvtest::MissingProgram("ldapmodify", "ldap-utils");
    ASSERT_TRUE(cvtest::WriteFile(tmp.path() + "/change.ldif", ldif));
    std::string out;
    // With -c the tool goes on past a failing record but still exits non-zero, so one run reports
    // every bad record and the check fails all the same.
    ASSERT_EQ(cvtest::RunCommand({ldapmodify, "-x", "-c", "-H", slapd.url(), "-D", "cn=Manager,dc=example,dc=com", "-w",
                                  ldtest::Slapd::kRootPw, "-f", tmp.path() + "/change.ldif"},
                                 &out),
              0)
        << out;
  }
  void AddChanges(const std::string& ldif) {
    const std::string ldapadd = cvtest::FindProgram("ldapadd");
    ASSERT_FALSE(ldapadd.empty()) << cvtest::MissingProgram("ldapadd", "ldap-utils");
    ASSERT_TRUE(cvtest::WriteFile(tmp.path() + "/log.ldif", ldif));
    std::string out;
    // The change log is a database of its own, so this binds as that database's manager and not as
    // the tree's.
    ASSERT_EQ(cvtest::RunCommand({ldapadd, "-x", "-H", slapd.url(), "-D", "cn=Manager,cn=changelog", "-w",
                                  ldtest::Slapd::kRootPw, "-f", tmp.path() + "/log.ldif"},
                                 &out),
              0)
        << out;
  }
  void Replicate() { RunReplication(dir, &cx); }
  // The replica's names and mail addresses, read offline.
  std::vector<std::string> Replica() {
    std::vector<std::string> rows;
    // Opened as the replicator opens it, then read as an offline window does.
    AB_ContainerInfo* c = AB_BeginReplication(nullptr, dir);
    // No container gives an empty list, which fails the callers' comparisons.
    if (!c) return rows;
    // Going offline only after the container is open makes the reads below come from the local
    // copy; the next check confirms it.
    PREF_WriteBool("network.online", false);
    EXPECT_TRUE(c->IsUsingReplica());
    const AB_AttribID want[] = {AB_attribDisplayName, AB_attribEmailAddress};
    for (uint32_t i = 0; i < c->GetNumEntries(); ++i) {
      AB_EntryValue* v = nullptr;
      // Goes in as the number of attributes wanted and comes back as the number of values to read
      // and release.
      uint16_t n = 2;
      if (AB_GetEntryAttributes(c, c->GetEntryIDForIndex(i), want, &v, &n) != AB_SUCCESS) continue;
      std::string row;
      for (uint16_t k = 0; k < n; ++k) row += std::string(k ? " " : "") + (v[k].u.string ? v[k].u.string : "");
      rows.push_back(row);
      // The row has its own copy of the text by now, so the values can go.
      AB_ReleaseEntryValues(v, n);
    }
    AB_EndReplication(c);
    // Back online, or the next replication in the same test would start in the offline state.
    PREF_WriteBool("network.online", true);
    // Sorted so that the expected lists do not depend on the order of entries in the replica.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Declared before the server, so it is destroyed after it: the directory holding the root file
  // outlives the slapd that was given its path.
  cvtest::TempDir tmp{"ldaprepl"};
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  LDIR_ServerRec* dir = nullptr;
  ViewContext cx{};
  ViewContextOps ops{};
};

// The steps build on one another: each run starts from the change number the previous one left in
// the server record, so they cannot be reordered or split into separate tests.
TEST_F(Replication, ACopyThenTheChangeLogFromTheLastNumberAndAGapAtTheFirstFails) {
  Replicate();
  // The streamed gAlerts[0] is evaluated only when the check fails, that is, when there is at
  // least one alert.
  EXPECT_TRUE(gAlerts.empty()) << gAlerts[0];
  ASSERT_NE(dir->replication, nullptr);
  EXPECT_EQ(dir->replication->lastChangeNumber, 2);
  EXPECT_EQ(Replica(), (std::vector<std::string>{"Babs Jensen babs@example.com", "Kurt Zorn kurt@example.com"}));

  // Up to date: nothing changes.
  Replicate();
  EXPECT_TRUE(gAlerts.empty());
  EXPECT_EQ(dir->replication->lastChangeNumber, 2);

  // Babs's mail changes, Kurt goes, Carl comes; number 5 is missing.
  Modify(
      "dn: cn=Babs Jensen,ou=People,dc=example,dc=com\nchangetype: modify\nreplace: mail\nmail: b@example.com\n\n"
      "dn: cn=Kurt Zorn,ou=People,dc=example,dc=com\nchangetype: delete\n\n"
      "dn: cn=Carl Berg,ou=People,dc=example,dc=com\nchangetype: add\nobjectClass: inetOrgPerson\ncn: Carl Berg\n"
      "sn: Berg\nmail: carl@example.com\n\n");
  // These match the three edits above, in order. With 2 already replicated, the run starts at 3,
  // passes the missing 5 and must end at 6.
  AddChanges(Change(3, "cn=Babs Jensen,ou=People,dc=example,dc=com", "modify") +
             Change(4, "cn=Kurt Zorn,ou=People,dc=example,dc=com", "delete") +
             Change(6, "cn=Carl Berg,ou=People,dc=example,dc=com", "add"));
  ASSERT_TRUE(Restart(1, 6)) << slapd.error();
  Replicate();
  EXPECT_TRUE(gAlerts.empty()) << gAlerts[0];
  EXPECT_EQ(dir->replication->lastChangeNumber, 6);
  EXPECT_EQ(Replica(), (std::vector<std::string>{"Babs Jensen b@example.com", "Carl Berg carl@example.com"}));

  // The next number has no entry at all.
  ASSERT_TRUE(Restart(1, 8)) << slapd.error();
  Replicate();
  // The earlier runs left the list empty, so this single alert belongs to the run that wanted 7, a
  // number the log does not hold.
  ASSERT_EQ(gAlerts.size(), 1u);
  EXPECT_NE(gAlerts[0].find("Failed to search 'Example Directory' due to LDAP error '"), std::string::npos)
      << gAlerts[0];
  EXPECT_NE(gAlerts[0].find("(0x32)"), std::string::npos) << gAlerts[0];
  // A failed run moves nothing: the number stays at 6, from where a later run can continue, and
  // both rows remain.
  EXPECT_EQ(dir->replication->lastChangeNumber, 6);
  EXPECT_EQ(Replica().size(), 2u);
}

// The directory's root entry may name a sync server to replicate from: the
// saved password is for the directory itself, and goes to no other host or
// port (the user is asked instead; here the question is cancelled).
TEST(ReplicationSyncServer, GetsNoSavedPassword) {
  cvtest::TempDir tmp{"ldapsync"};
  StartState(tmp.path());
  // Static because the callback below captures nothing and so could not reach an ordinary local.
  // It is cleared for the case of the test running twice in one process.
  static std::vector<std::string> asked;
  asked.clear();
  ViewContextOps ops{};
  ops.askPassword = [](ViewContext*, const char* prompt) -> char* {
    asked.push_back(prompt);
    return nullptr;
  };
  ViewContext cx{};
  cx.ops = &ops;
  // The servers' handlers write the bind lists and the test reads them; both sides take this lock.
  std::mutex mu;
  std::vector<std::string> bindsAtDirectory, bindsAtSync;
  auto root = [](int id, const std::string& sync) {
    using namespace ldtest;
    std::string attrs = Attr("changelog", {"cn=changelog"}) + Attr("firstChangeNumber", {"1"}) +
                        Attr("lastChangeNumber", {"1"}) + Attr("dataVersion", {"7"});
    // Only the directory's root entry names a sync server; the sync server's own has none, so the
    // trail ends there.
    if (!sync.empty()) attrs += Attr("zqAddressBookSyncURL", {sync});
    return Entry(id, "", attrs);
  };
  auto serve = [&](std::vector<std::string>* binds, const std::string& sync) {
    // The list pointer and the address are captured by value because they are parameters, gone
    // once serve returns. The lock and the root builder live in the test body and can be captured
    // by reference.
    return [&, binds, sync](ldtest::PeerConn& c, int) {
      using namespace ldtest;
      for (std::string request; !(request = c.ReadElement()).empty();) {
        const int id = RequestId(request);
        if (RequestOp(request) == 0x60) {
          std::lock_guard<std::mutex> g(mu);
          // The whole request is kept so that the test can search its bytes for the password. The
          // bind is accepted whatever it carries.
          binds->push_back(request);
          c.Send(Result(id, 0x61, 0));
        } else if (RequestOp(request) == 0x63) {
          // A search with an empty base gets the root entry; any other gets a bare success with no
          // entries, so there is nothing to copy.
          c.Send((SearchBase(request).empty() ? root(id, sync) : std::string()) + Result(id, 0x65, 0));
        }
      }
    };
  };
  // Started first, because the directory's root entry must contain its address.
  ldtest::ScriptedServer sync(serve(&bindsAtSync, ""));
  ldtest::ScriptedServer directory(serve(&bindsAtDirectory, "ldap://" + sync.url_host() + "/"));
  LDIR_ServerRec* dir = LDIR_NewServer(LDIR_DIRECTORY);
  dir->serverName = strdup("127.0.0.1");
  dir->searchBase = strdup("dc=example,dc=com");
  dir->description = strdup("Example Directory");
  dir->port = directory.port();
  dir->enableAuth = 1;
  dir->savePassword = 1;
  dir->bindDN = strdup("cn=me,dc=example,dc=com");
  // The record holds the obscured form, while the checks below look for the plain word as it
  // travels in a bind.
  dir->password = SUI_ObscureString("s3cret-word");
  LDIR_SetServerFlag(dir, LDIR_FLAG_REPLICATE);
  LDIR_AddServer(LDIR_ServerList(), dir);

  RunReplication(dir, &cx);
  {
    std::lock_guard<std::mutex> g(mu);
    ASSERT_EQ(bindsAtDirectory.size(), 1u);
    EXPECT_NE(bindsAtDirectory[0].find("s3cret-word"), std::string::npos);  // its own server has it
    // This also passes when no bind arrived at all; the single question checked below shows that a
    // password was needed beyond the saved one.
    for (const std::string& bind : bindsAtSync) EXPECT_EQ(bind.find("s3cret-word"), std::string::npos);
  }
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("127.0.0.1"), std::string::npos) << asked[0];
  LDIR_RemoveServer(LDIR_ServerList(), dir);
  FE_ResetAlertOps();
}

TEST(ReplicationAddress, CarriesNoCredentials) {
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->serverName = strdup("dir.example.com");
  s->searchBase = strdup("o=Big Corp");
  // Set only to show that it does not turn up in the address.
  s->bindDN = strdup("cn=me");
  s->port = 1389;
  EXPECT_EQ(NET_ReplicationURL(s), "repl-ldap://dir.example.com:1389/o=Big%20Corp");
  // Security changes the scheme alone; the port stays 1389.
  s->isSecure = 1;
  EXPECT_EQ(NET_ReplicationURL(s), "repl-ldaps://dir.example.com:1389/o=Big%20Corp");
  // This record was never added to the server list, so it is released directly.
  LDIR_ReleaseServer(s);
  // Read back, a user part goes whole: a password holding "@" leaves no
  // piece of itself in the host name.
  struct Case {
    // The user part ends at the last "@" before the slash: "me:p@ss@h:1389" gives host "h". An "@"
    // after the slash belongs to the DN, as in "o=x@y".
    const char* address;
    // Refused are a port of 0 or with trailing letters, an empty DN, an empty host after the user
    // part, and another scheme. A missing port is accepted and reads as 389.
    bool ok;
    const char* host;
    int port;
    const char* dn;
  } cases[] = {
      {"repl-ldap://h/o=x", true, "h", 389, "o=x"},
      {"REPL-LDAPS://h:1636/o=Big%20Corp", true, "h", 1636, "o=Big Corp"},
      {"repl-ldap://me:p@ss@h:1389/o=x", true, "h", 1389, "o=x"},
      {"repl-ldap://me@h/o=x@y", true, "h", 389, "o=x@y"},
      {"repl-ldap://h:0/o=x", false, "", 0, ""},
      {"repl-ldap://h:12x/o=x", false, "", 0, ""},
      {"repl-ldap://h/", false, "", 0, ""},
      {"repl-ldap://u@/o=x", false, "", 0, ""},
      {"ldap://h/o=x", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    // A fresh result for each case, so nothing read from one address can satisfy the checks of the
    // next.
    NET_ReplicationAddress a;
    ASSERT_EQ(NET_ReadReplicationURL(c.address, &a), c.ok) << c.address;
    if (!c.ok) continue;
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
    EXPECT_EQ(a.dn, c.dn) << c.address;
  }
}

}  // namespace
