// The go-offline sequence replicates every directory server marked for it
// (slapd with a change log of its own schema) and goes offline only after
// the replication job's last load.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/slapd_fixture.h"
#include "tests/support/slotsnapshot.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/ldap/ldapli.h"
#include "mail/protocols/ldap/ldaprepl.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The timers the test's loop runs as the main loop would.
std::vector<std::pair<FE_TimerCallback, void*>>& Timers() {
  // Held behind a function because the timerAdd hook below is a plain function pointer: its lambda
  // can capture nothing, so the list must be reachable without a local reference.
  static std::vector<std::pair<FE_TimerCallback, void*>> timers;
  return timers;
}

const char kTree[] =
    "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
    "dn: cn=Babs Jensen,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Babs Jensen\nsn: Jensen\n"
    "mail: babs@example.com\n\n";

TEST(GoOfflineChain, ReplicatesTheMarkedDirectoriesBeforeGoingOffline) {
  cvtest::TempDir tmp{"chainrepl"};
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_SetNotify(true);
  PREF_WriteBool("network.online", true);
  panes_test::ProfileDirectory profile{tmp.path()};
  NET_RegisterLdapModule();
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  cfg.schema = ldtest::IncludeLine(std::string(CV_SOURCE_DIR) + "/mail/protocols/ldap/tests/changelog.schema");
  cfg.ldif = kTree;
  cfg.second_suffix = "cn=changelog";
  // The change number here has to agree with firstChangeNumber and lastChangeNumber in the root
  // entry written below; all are 1, and 1 is what the replication record must hold at the end.
  cfg.second_ldif =
      "dn: cn=changelog\nobjectClass: changeLogHolder\ncn: changelog\n\n"
      "dn: changeNumber=1,cn=changelog\nobjectClass: changeLogEntry\nchangeNumber: 1\n"
      "targetDN: cn=Babs Jensen,dc=example,dc=com\nchangeType: add\n\n";
  const std::string root = tmp.path() + "/root.ldif";
  // The empty dn makes this the server's root entry, which slapd reads through the rootDSE
  // directive. The file has to exist before Start, since the configuration names it.
  cvtest::WriteFile(root, "dn:\nchangelog: cn=changelog\nfirstChangeNumber: 1\nlastChangeNumber: 1\ndataVersion: 1\n");
  cfg.global = "rootDSE " + root + "\n";
  ASSERT_TRUE(slapd.Start(cfg)) << slapd.error();

  LDIR_ServerRec* dir = LDIR_NewServer(LDIR_DIRECTORY);
  dir->serverName = strdup("127.0.0.1");
  dir->searchBase = strdup("dc=example,dc=com");
  dir->description = strdup("Example Directory");
  dir->port = slapd.port();
  // The mark has to be set before the chain starts, as it is what selects this directory; clearing
  // it later gives the second case.
  LDIR_SetServerFlag(dir, LDIR_FLAG_REPLICATE);
  LDIR_AddServer(LDIR_ServerList(), dir);

  cvtest::SlotSnapshot slots;
  Timers().clear();
  FE_EventOps events{};
  // Records the callback and drops the delay, so nothing fires until the test runs the list. The
  // id is the list's new size, so the first timer gets 1 and none gets 0.
  events.timerAdd = [](FE_TimerCallback callback, void* closure, uint32_t) -> uint32_t {
    Timers().emplace_back(callback, closure);
    return static_cast<uint32_t>(Timers().size());
  };
  FE_InstallEventOps(events);

  ViewContext context{};
  ViewContextOps ops{};
  context.ops = &ops;
  MSG_Prefs prefs;
  MSG_Master master(&prefs);
  MSG_Pane pane(&context, &master);
  EXPECT_EQ(MSG_StartUrlChain(&master, &pane, false, false, false, true, true), 0);
  // Still online while the job runs.
  EXPECT_FALSE(NET_WorkingOffline());
  // The pane's chain pointer is the sign that the sequence is still going, and the loop below
  // waits for it to become null.
  EXPECT_NE(pane.UrlChain(), nullptr);
  // The bound turns a stuck job into a failed expectation after 60 seconds instead of a hang. The
  // loop sleeps only when a poll returns 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pane.UrlChain() && std::chrono::steady_clock::now() < deadline)
    if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Tells a finished chain from a loop that merely ran out of time.
  EXPECT_EQ(pane.UrlChain(), nullptr);
  EXPECT_TRUE(NET_WorkingOffline());
  // The finished job goes on the main loop's next turn.
  for (auto& [callback, closure] : std::exchange(Timers(), {})) callback(closure);
  ASSERT_NE(dir->replication, nullptr);
  EXPECT_EQ(dir->replication->lastChangeNumber, 1);
  // The job let go of the directory's container when it ended.
  EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
  // The replica answers offline.
  AB_ContainerInfo* c = AB_BeginReplication(nullptr, dir);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->IsUsingReplica());
  // Asserted rather than expected, because the next call takes the entry at index 0.
  ASSERT_EQ(c->GetNumEntries(), 1u);
  const AB_AttribID want[] = {AB_attribEmailAddress};
  AB_EntryValue* v = nullptr;
  // Goes in as the length of want, and is passed on with the values when they are released.
  uint16_t n = 1;
  ASSERT_EQ(AB_GetEntryAttributes(c, c->GetEntryIDForIndex(0), want, &v, &n), AB_SUCCESS);
  EXPECT_STREQ(v[0].u.string, "babs@example.com");
  AB_ReleaseEntryValues(v, n);
  AB_EndReplication(c);

  // Nothing marked: the chain goes offline at once.
  LDIR_ClearServerFlag(dir, LDIR_FLAG_REPLICATE);
  // Without going online again, the offline check below would pass on the state left by the first
  // run.
  PREF_WriteBool("network.online", true);
  EXPECT_EQ(MSG_StartUrlChain(&master, &pane, false, false, false, true, true), 0);
  // No connection is polled between the call and these checks, so the chain must have ended within
  // the call itself.
  EXPECT_TRUE(NET_WorkingOffline());
  EXPECT_EQ(pane.UrlChain(), nullptr);
  PREF_WriteBool("network.online", true);
  // The server list outlives this test, so the entry is taken out of it once nothing more is read
  // from dir.
  LDIR_RemoveServer(LDIR_ServerList(), dir);
}

}  // namespace
