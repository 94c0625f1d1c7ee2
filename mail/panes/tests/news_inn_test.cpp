// News against INN: a thread pane opening a subscribed group asks the
// server for its overview, whose headers land in the group's summary and
// counts; reading an article (and its crossposted copy) is in the newsrc
// after the mail root closes; the server's group list is stored in
// hostinfo.dat; an article stored offline is served from the summary.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/inn_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgnewsdownload.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntp.h"
#include "mail/store/articleset.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Binary mode keeps the bytes as they are for the exact comparisons below. A file that can't be
// opened gives an empty string, so a missing file shows up as a failed comparison in the caller.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Filled by ShowText, which the context's ops call with each progress text. It is global because
// the callback gets just the context and the text. SetUp clears it, and a test that cares about
// one load clears it again before that load.
std::vector<std::string> g_status;
void ShowText(ViewContext*, const char* text) { g_status.push_back(text ? text : ""); }

// Fixture with a live INN server and a private profile for each test. The newsrc, the preferences
// and the callbacks are in place before a test opens its master, because the master takes its
// hosts and groups from them. Header loads that a pane asks for wait in the scripted loader until
// RunPending carries them to the server; article bodies are fetched by the network library itself
// and need NET_PollConnections.
class NewsInn : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the server and after the profile object that was
  // made from its path.
  cvtest::TempDir tmp{"newsinn"};
  cvtest::InnServer inn;
  std::optional<panes_test::ProfileDirectory> profile;
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // The summary application and its classes belong to the process, not to the fixture, so a
    // later test finds them and must not register them again.
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    // The category groups serve the category download.
    ASSERT_TRUE(inn.Start({"local.test", "local.other", "local.cat", "local.cat.a", "local.cat.b", "local.zz"}))
        << inn.error();
    // The Mail and News directories must exist before the settings below point at them.
    mkdir((tmp / "Mail").c_str(), 0700);
    mkdir((tmp / "News").c_str(), 0700);
    // One options line, which is no group, and two subscribed groups with nothing read. The
    // temporary stream closes at the end of the statement, so the text is on disk before a master
    // reads it. Tests that need other read marks overwrite the file before they open their master.
    std::ofstream(tmp / "News/.newsrc") << "options -x\nlocal.test:\nlocal.other:\n";
    XP_SetNewsDirectorySetting((tmp / "News").c_str());
    profile.emplace(tmp.path());
    // Each name is accepted, so the tests don't depend on name lookup.
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteString("mail.directory", (tmp / "Mail").c_str());
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteBool("news.enabled", true);
    PREF_WriteBool("news.notify.on", false);
    // These two preferences make the default news host: the local address with whatever port the
    // INN fixture was given. They have to be written before MSG_OpenMaster.
    PREF_WriteString("network.hosts.nntp_server", "127.0.0.1");
    PREF_WriteInt("news.server_port", inn.port());
    ops.showProgressText = ShowText;
    context.ops = &ops;
    context.type = 1;
    g_status.clear();
    // The loader's list is shared by the process; a load left by an earlier test would otherwise
    // be the first one RunPending picks.
    scripted_loader::Reset();
    NET_CleanupNews();
    NET_RegisterNewsModule();
  }
  // Undoes what outlives the fixture: the news module's state, the news directory setting and the
  // server preferences. The module is cleaned up while the server still runs, since the members
  // are destroyed after TearDown.
  void TearDown() override {
    NET_CleanupNews();
    XP_SetNewsDirectorySetting(nullptr);
    PREF_ClearUserPref("news.server_port");
    PREF_ClearUserPref("network.hosts.nntp_server");
  }
  void Post(int n, const std::string& groups) {
    std::string reply = inn.Post("From: Ann <ann@example.com>\nNewsgroups: " + groups + "\nSubject: article " +
                                 std::to_string(n) + "\nMessage-ID: <a" + std::to_string(n) +
                                 "@example.com>\n\nFrom the start of a line\nbody " + std::to_string(n) + "\n");
    // 240 is the NNTP reply for an accepted article. A failed assertion leaves just this helper,
    // not the test that called it.
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
  }
  // Runs the record through the news module against INN, as the network
  // library would, then ends it as the window's load does.
  int32_t RunNews(URLRecord* record) {
    // The module gets an entry with no sockets yet; -1 marks both as unset, which the loop below
    // relies on to tell what there is to wait for.
    ConnectionEntry entry{};
    entry.record = record;
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &context;
    entry.format = FO_PRESENT;
    int rc = NET_NewsLoad(&entry, nullptr);
    // The load goes on while the module reports no error and still holds its protocol data. The
    // count keeps a stuck connection from hanging the test.
    for (int i = 0; rc >= 0 && entry.protocolData && i < 20000; ++i) {
      // While a connect is in progress its socket is waited on for writing, since that is how a
      // non-blocking connect reports its end; afterwards the open socket is waited on for reading.
      // With neither, the module is called again at once.
      int fd = entry.connectSocket >= 0 ? entry.connectSocket : entry.socket;
      if (fd >= 0) {
        pollfd p{fd, static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
        // The result isn't looked at: after two seconds without an event the module is still
        // called, so it can act on its own.
        poll(&p, 1, 2000);
      }
      rc = NET_ProcessNews(&entry);
    }
    // The loop's rc just steers the loop; the outcome of the load is the status the module left in
    // the entry.
    return entry.status;
  }
  // Takes the first load a pane queued, runs it against the server and hands the status to the
  // loader, which ends the load as the window would. gtest's fatal assertions can't be used in a
  // function that returns a value, so an empty queue is reported with EXPECT and -1, which fails
  // the caller's ASSERT_GE(..., 0).
  int32_t RunPending() {
    EXPECT_FALSE(scripted_loader::Pending().empty());
    if (scripted_loader::Pending().empty()) return -1;
    URLRecord* record = scripted_loader::Pending().front().record;
    int32_t status = RunNews(record);
    scripted_loader::FinishNext(status);
    return status;
  }

  // The context points at ops, so a test may still set further callbacks after SetUp and have them
  // used.
  ViewContextOps ops{};
  ViewContext context{};
};

// Follows one group through a whole run: overview load, counts, a crossposted article read, a
// second load that brings nothing, and the newsrc written at the end.
TEST_F(NewsInn, OpeningAGroupStoresItsOverviewAndReadArticlesReachTheNewsrc) {
  // Article 2 goes to both groups. It is number 2 in local.test, but number 1 in local.other,
  // where nothing else was posted; the pair in the MSG_MarkArticleRead call below depends on this.
  for (int n = 1; n <= 3; ++n) Post(n, n == 2 ? "local.test,local.other" : "local.test");
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  // The options line isn't parsed as a group; the host keeps its text, newline included, to write
  // it back first.
  EXPECT_EQ(host->KeptLines(), "options -x\n");
  MSG_FolderInfoNews* group = host->GroupFolderNamed("local.test");
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->Subscribed());
  EXPECT_EQ(group->Parent(), static_cast<MSG_FolderInfo*>(host->Container()));

  auto* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_NE(pane, nullptr);
  // Success here means that the load was queued, not that headers have arrived. RunPending does
  // the actual fetch.
  ASSERT_EQ(pane->LoadFolder(group, 0), eSUCCESS);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_NE(scripted_loader::Pending().front().address.find("/local.test"), std::string::npos);
  ASSERT_GE(RunPending(), 0);

  // The overview's headers are the group's summary and its lines.
  EXPECT_EQ(MSG_LineCount(pane), 3);
  // The newsrc lists nothing as read, so all three articles on the server count as unread.
  EXPECT_EQ(group->UnreadCount(), 3);
  EXPECT_EQ(group->MessageTotal(), 3);
  std::vector<MSG_MessageRow> rows(3);
  ASSERT_TRUE(MSG_GetThreadRows(pane, 0, 3, rows.data()));
  EXPECT_STREQ(rows[0].subject, "article 1");

  // Reading the crossposted article marks its copy in the other group.
  MSG_FolderInfoNews* other = host->GroupFolderNamed("local.other");
  ASSERT_NE(other, nullptr);
  // The text has the form of an Xref header: the server, then group:number pairs. The pane's own
  // article 2 and number 1 in local.other are the same article, so both read sets change.
  MSG_MarkArticleRead(pane, 2, "127.0.0.1 local.test:2 local.other:1");
  EXPECT_TRUE(group->ArticleSetOf()->IsMember(2));
  EXPECT_TRUE(other->ArticleSetOf()->IsMember(1));
  // The marks above went into the article sets; the counts are brought up to date before the
  // check. Three articles less the one read leaves 2.
  group->RefreshCounts();
  EXPECT_EQ(group->UnreadCount(), 2);

  // A second opening finds nothing new.
  g_status.clear();
  // Naming the server by address and port must lead back to the existing host. A second object for
  // the same server would keep its own groups and read marks.
  MSG_NewsHost* same =
      MSG_EnsureNewsHost(master, ("127.0.0.1:" + std::to_string(inn.port())).c_str(), false, inn.port());
  EXPECT_EQ(same, host);
  // The string is the caller's and is freed as soon as the record has been made from it.
  char* groupUrl = group->MakeUrl(nullptr, -1);
  URLRecord* again = NET_AllocURLRecord(groupUrl, 0);
  free(groupUrl);
  // The record is run directly instead of through the pane's queue, so the pane has to be attached
  // by hand for the module to find it.
  again->mailData = pane;
  EXPECT_GE(RunNews(again), 0);
  NET_ReleaseURLRecord(again);
  EXPECT_NE(std::find(g_status.begin(), g_status.end(), "No new messages in newsgroup"), g_status.end());
  EXPECT_EQ(MSG_LineCount(pane), 3);

  // Panes go before the master they belong to, and the master before its preferences.
  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  // Read after the master is gone, because closing the mail root is what writes the marks: the
  // kept options line first, then article 2 in one group and its copy, article 1, in the other.
  EXPECT_EQ(Read(tmp / "News/.newsrc"), "options -x\nlocal.test: 2\nlocal.other: 1\n");
}

// Cancelling an article loads its "?cancel" address once one line is
// selected and the network is on; when the load went well the user is told
// and the article leaves the group's summary (a failed one leaves it).
TEST_F(NewsInn, ACancelledArticleLeavesTheSummaryOnceTheServerTookIt) {
  // Posted for the header load only: below, the cancel loads are ended by hand and don't reach the
  // server.
  for (int n = 1; n <= 2; ++n) Post(n, "local.test");
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_NewsHost* host = master->DefaultNewsHost();
  MSG_FolderInfoNews* group = host ? host->GroupFolderNamed("local.test") : nullptr;
  ASSERT_NE(group, nullptr);
  auto* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(pane->LoadFolder(group, 0), eSUCCESS);
  ASSERT_GE(RunPending(), 0);
  ASSERT_EQ(MSG_LineCount(pane), 2);
  const int32_t first = 0;
  bool on = false;
  MSG_QueryCommandState(pane, MSG_CMD_CancelMessage, &first, 1, &on, nullptr, nullptr, nullptr);
  EXPECT_TRUE(on);
  const int32_t both[] = {0, 1};
  // The same variable was set to true just above, so the query has to write false and can't pass
  // by leaving it alone.
  MSG_QueryCommandState(pane, MSG_CMD_CancelMessage, both, 2, &on, nullptr, nullptr, nullptr);
  EXPECT_FALSE(on) << "one article at a time";

  // Cleared so that the alert list compared below holds nothing but what the cancel commands add.
  panes_test::Alerts().clear();
  MSG_MessageRow row{};
  ASSERT_TRUE(MSG_GetThreadRows(pane, 0, 1, &row));
  // The command queues a load and returns. The pane acts when that load ends, so the status given
  // to FinishNext decides the outcome: -1 first for a refused cancel, then 0 for an accepted one.
  ASSERT_EQ(pane->RunCommand(MSG_CMD_CancelMessage, &first, 1), eSUCCESS);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  const std::string address = scripted_loader::Pending().front().address;
  // rfind with position 0 asks whether the text starts with the prefix. The other end is compared
  // by its last 7 characters, the length of "?cancel".
  EXPECT_EQ(address.rfind("news://", 0), 0u) << address;
  EXPECT_EQ(address.substr(address.size() - 7), "?cancel") << address;
  scripted_loader::FinishNext(-1);
  EXPECT_EQ(MSG_LineCount(pane), 2) << "a failed cancel leaves the article";
  EXPECT_TRUE(panes_test::Alerts().empty());
  ASSERT_EQ(pane->RunCommand(MSG_CMD_CancelMessage, &first, 1), eSUCCESS);
  scripted_loader::FinishNext(0);
  EXPECT_EQ(panes_test::Alerts(), (std::vector<std::string>{"Message cancelled."}));
  EXPECT_EQ(MSG_LineCount(pane), 1);
  MSG_MessageRow left{};
  ASSERT_TRUE(MSG_GetThreadRows(pane, 0, 1, &left));
  EXPECT_NE(left.key, row.key);

  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Loads the server's group list once, checks what was written to disk, then opens a second master
// on the same profile to show that the file alone is enough.
TEST_F(NewsInn, TheGroupListIsStoredInHostinfo) {
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  auto* pane = MSG_NewThreadPane(&context, master);
  std::string url = std::string(host->ServerUrlPrefix()) + "/*";
  URLRecord* list = NET_AllocURLRecord(url.c_str(), 0);
  list->mailData = pane;
  EXPECT_GE(RunNews(list), 0);
  NET_ReleaseURLRecord(list);
  // A date of 0 would mean that no list had been taken from the server yet.
  EXPECT_NE(host->LastGroupDate(), 0u);
  const std::string info = Read(tmp.path() + "/xover-cache/" + host->HostDirectoryName() + "/hostinfo.dat");
  // The search text starts with a newline and ends the name with a comma, so "local" can't match
  // inside "local.other". The name "local" is just a level above the groups and has 0 in the field
  // where real groups have 1.
  EXPECT_NE(info.find("\nlocal,,0,"), std::string::npos) << info;
  EXPECT_NE(info.find("\nlocal.other,,1,"), std::string::npos) << info;
  EXPECT_NE(info.find("\nlocal.test,,1,"), std::string::npos) << info;
  // The records are written in name order, so "other" comes before "test".
  EXPECT_LT(info.find("\nlocal.other,"), info.find("\nlocal.test,"));
  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);

  // The next run finds the groups without asking the server.
  prefs = MSG_NewPrefs();
  master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  EXPECT_NE(host->LastGroupDate(), 0u);
  ASSERT_EQ(host->LoadAllGroups(false), 0);
  // A lower bound is enough: the fixture serves more groups than the two checked above.
  EXPECT_GE(host->RootRecord()->GroupsBelow(), 2);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Fetches two bodies into the group's summary, then finds each article by its Message-ID and reads
// it back from there.
TEST_F(NewsInn, DownloadedArticlesAreReadOffline) {
  Post(1, "local.test");
  Post(2, "local.test");
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_FolderInfoNews* group = master->DefaultNewsHost()->GroupFolderNamed("local.test");
  ASSERT_NE(group, nullptr);
  auto* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(pane->LoadFolder(group, 0), eSUCCESS);
  ASSERT_GE(RunPending(), 0);
  ASSERT_EQ(MSG_LineCount(pane), 2);

  // The completion callback is a plain function without captures, so its results travel through
  // this struct, which must live until the download ends. The status starts at 1, which would pass
  // the later check by itself; it is the call count that proves the callback ran, and ran once.
  struct Done {
    int calls = 0;
    int32_t status = 1;
  } done;
  // The keys are article numbers in this group, which match the posting order here.
  XPUint32Array keys;
  keys.Append(1);
  keys.Append(2);
  ASSERT_EQ(MSG_DownloadArticlesToNewsDB(
                pane, group, &keys,
                [](void* closure, int32_t status) {
                  auto* d = static_cast<Done*>(closure);
                  d->calls++;
                  d->status = status;
                },
                &done),
            0);
  // The bodies come over the network library's own connections, so the scripted loader has no part
  // in this and the test has to poll. With a millisecond of sleep a round, it gives up after 20
  // seconds at the earliest.
  for (int i = 0; i < 20000 && done.calls == 0; ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  // All progress texts joined, to show in a failure how far the download got.
  std::string said;
  for (const std::string& t : g_status) said += t + "|";
  ASSERT_EQ(done.calls, 1) << said;
  EXPECT_GE(done.status, 0);
  EXPECT_NE(std::find(g_status.begin(), g_status.end(), "Received 2 of 2 messages"), g_status.end());

  for (const char* id : {"a1@example.com", "a2@example.com"}) {
    // Addressed by Message-ID alone; the group and the article number come back through folder and
    // key.
    URLRecord* record = NET_AllocURLRecord((std::string("news://127.0.0.1/") + id).c_str(), 0);
    void* folder = nullptr;
    uint32_t key = 0;
    ASSERT_TRUE(MSG_ArticleIsOffline(pane, record, &folder, &key)) << id;
    NET_ReleaseURLRecord(record);
    void* reader = nullptr;
    ASSERT_EQ(MSG_OpenOfflineArticle(pane, folder, key, &reader), 0);
    std::string article;
    char buf[64];
    // The buffer is smaller than an article, so the text has to come whole out of several reads.
    // Reading on until 0 also ends the reader; there is no separate call to close it.
    for (int32_t n; (n = MSG_ReadOfflineArticle(reader, buf, sizeof buf)) > 0;) article.append(buf, n);
    EXPECT_NE(article.find("Subject: article " + std::to_string(key)), std::string::npos) << article;
    EXPECT_NE(article.find("body " + std::to_string(key)), std::string::npos) << article;
  }
  // Nothing marked: nothing to fetch.
  EXPECT_EQ(MSG_DownloadArticlesToNewsDB(pane, group, nullptr), 101);
  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Retrieve flagged messages fetches the flagged articles only; Retrieve
// selected messages the selected ones; both read offline afterwards.
TEST_F(NewsInn, RetrievingFlaggedAndSelectedArticlesForOfflineReading) {
  // Three articles so that in each step at least one that wasn't asked for can be checked for its
  // absence.
  for (int n = 1; n <= 3; ++n) Post(n, "local.test");
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_FolderInfoNews* group = master->DefaultNewsHost()->GroupFolderNamed("local.test");
  ASSERT_NE(group, nullptr);
  auto* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(pane->LoadFolder(group, 0), eSUCCESS);
  ASSERT_GE(RunPending(), 0);
  ASSERT_EQ(MSG_LineCount(pane), 3);
  // Tells whether the article's body is stored, by the same lookup a reader would use. The record
  // is made for the question and released at once.
  auto offline = [&](const char* id) {
    URLRecord* record = NET_AllocURLRecord((std::string("news://127.0.0.1/") + id).c_str(), 0);
    void* folder = nullptr;
    uint32_t key = 0;
    const bool stored = MSG_ArticleIsOffline(pane, record, &folder, &key);
    NET_ReleaseURLRecord(record);
    return stored;
  };
  // These commands give the test no completion callback, so it polls until the article is stored.
  // The last check gives the true answer even when the rounds run out.
  auto waitFor = [&](const char* id) {
    for (int i = 0; i < 20000 && !offline(id); ++i) {
      NET_PollConnections(-1, 2);
      usleep(1000);
    }
    return offline(id);
  };
  bool on = false;
  ASSERT_EQ(MSG_QueryCommandState(pane, MSG_CMD_RetrieveSelectedMessages, nullptr, 0, &on, nullptr, nullptr, nullptr),
            0);
  EXPECT_FALSE(on);  // nothing selected
  // Commands take line numbers, not article numbers, so the key is turned into its line first.
  const int32_t second[] = {static_cast<int32_t>(MSG_FindLineOfKey(pane, 2, true))};
  // The flag set here is the only thing that tells the retrieve command below which article is
  // meant; that command gets no lines.
  ASSERT_EQ(MSG_RunPaneCommand(pane, MSG_CMD_MarkMessages, second, 1), 0);
  ASSERT_EQ(MSG_QueryCommandState(pane, MSG_CMD_RetrieveMarkedMessages, nullptr, 0, &on, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(on);
  ASSERT_EQ(MSG_RunPaneCommand(pane, MSG_CMD_RetrieveMarkedMessages, nullptr, 0), 0);
  ASSERT_TRUE(waitFor("a2@example.com"));
  // Checked after article 2 has arrived: an unselective download would have asked for article 1
  // before it.
  EXPECT_FALSE(offline("a1@example.com"));
  EXPECT_FALSE(offline("a3@example.com"));

  const int32_t third[] = {static_cast<int32_t>(MSG_FindLineOfKey(pane, 3, true))};
  // Here the lines passed in are the selection. The flag on article 2 plays no part.
  ASSERT_EQ(MSG_QueryCommandState(pane, MSG_CMD_RetrieveSelectedMessages, third, 1, &on, nullptr, nullptr, nullptr), 0);
  ASSERT_TRUE(on);
  ASSERT_EQ(MSG_RunPaneCommand(pane, MSG_CMD_RetrieveSelectedMessages, third, 1), 0);
  ASSERT_TRUE(waitFor("a3@example.com"));
  EXPECT_FALSE(offline("a1@example.com"));
  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Stores a body by hand instead of downloading it, so the text read back can be compared byte for
// byte, and then asks for one article without a body and one that doesn't exist.
TEST_F(NewsInn, AStoredArticleIsServedOfflineAndAMissingOneSaysSo) {
  Post(1, "local.test");
  Post(2, "local.test");
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_FolderInfoNews* group = master->DefaultNewsHost()->GroupFolderNamed("local.test");
  ASSERT_NE(group, nullptr);
  auto* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(pane->LoadFolder(group, 0), eSUCCESS);
  ASSERT_GE(RunPending(), 0);
  ASSERT_EQ(MSG_LineCount(pane), 2);

  // Article 1's body goes into the summary.
  uint32_t error = 0;
  NewsGroupDB* db = group->OpenNewsSummary(false, &error);
  ASSERT_NE(db, nullptr);
  NewsMessageHdr* h = db->GetNewsHdrForKey(1);
  ASSERT_NE(h, nullptr);
  const std::string body = "Subject: article 1\r\n\r\nstored body\r\n";
  NeoMakeDatabaseCurrent(db->Database());
  ASSERT_GE(h->AppendOfflineBody(body.data(), static_cast<int32_t>(body.size()), db->Database()), 0);
  // The header is a counted reference and is given back before its database is closed.
  h->release();
  // Storing the text and marking the article as offline are two steps, and the lookup below is
  // expected to find the article after both.
  db->MarkOffline(1, true, nullptr);
  // true because the summary was changed; the places that merely read a summary close it with
  // false.
  db->Close(true);

  URLRecord* record = NET_AllocURLRecord("news://127.0.0.1/a1@example.com", 0);
  void* folder = nullptr;
  uint32_t key = 0;
  ASSERT_TRUE(MSG_ArticleIsOffline(pane, record, &folder, &key));
  EXPECT_EQ(key, 1u);
  void* reader = nullptr;
  ASSERT_EQ(MSG_OpenOfflineArticle(pane, folder, key, &reader), 0);
  // Larger than the 35 bytes stored, so one read must give the whole body and the next one the
  // end.
  char buf[256];
  int32_t n = MSG_ReadOfflineArticle(reader, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), body);
  EXPECT_EQ(MSG_ReadOfflineArticle(reader, buf, sizeof buf), 0);  // the reader is gone after its end
  NET_ReleaseURLRecord(record);

  // Article 2 was never downloaded: one page that says so, then the end.
  record = NET_AllocURLRecord("news://127.0.0.1/a2@example.com", 0);
  EXPECT_FALSE(MSG_ArticleIsOffline(pane, record, &folder, &key));
  NET_ReleaseURLRecord(record);
  // The lookup found nothing, so the group itself is passed as the folder. The article is known by
  // its header, and opening it succeeds even without a body.
  ASSERT_EQ(MSG_OpenOfflineArticle(pane, group, 2, &reader), 0);
  n = MSG_ReadOfflineArticle(reader, buf, sizeof buf);
  EXPECT_GT(n, 0);
  EXPECT_EQ(MSG_ReadOfflineArticle(reader, buf, sizeof buf), 0);
  // Number 99 has no header in the summary. That is an error, unlike a known article whose body
  // was not fetched.
  EXPECT_EQ(MSG_OpenOfflineArticle(pane, group, 99, &reader), -221);

  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Downloading for offline reading: only the subscribed groups marked for
// it, their new headers from the server, then the articles the group's
// settings select (here the unread ones) found by a search of the summary.
TEST_F(NewsInn, AnOfflineDownloadFetchesTheUnreadArticlesOfTheMarkedGroupsOnly) {
  // Article 4 is there to be missed: it is unread too, but its group isn't marked for the
  // download.
  for (int n = 1; n <= 3; ++n) Post(n, "local.test");
  Post(4, "local.other");
  // Replaces the fixture's newsrc before the master reads it. With article 1 read, two of the
  // three articles in local.test remain to be fetched.
  std::ofstream(tmp / "News/.newsrc") << "options -x\nlocal.test: 1\nlocal.other:\n";
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  MSG_FolderInfoNews* group = host->GroupFolderNamed("local.test");
  MSG_FolderInfoNews* other = host->GroupFolderNamed("local.other");
  ASSERT_TRUE(group && other);
  ASSERT_EQ(group->SetMarkedForOffline(true), 0);
  EXPECT_TRUE(group->MarkedForOffline());
  EXPECT_FALSE(other->MarkedForOffline());
  // The group's own settings instead of the defaults: download on, unread articles only, no limit
  // by date.
  ASSERT_EQ(MSG_WriteOfflineDownloadSettings(group, false, true, true, false, 0), 0);

  // Static so that the callback, which has no captures, can count in it; set to 0 here because it
  // would keep its value if the test ran again in the same process.
  static int transfersDone;
  transfersDone = 0;
  ops.allTransfersComplete = [](ViewContext*) { ++transfersDone; };
  NET_RegisterMailboxModule();  // the summary search is a local load
  auto* pane = MSG_NewThreadPane(&context, master);
  // As before going offline: the news step of the chain, which ends when
  // the download's last article is stored.
  ASSERT_EQ(MSG_StartOfflineSyncEx(master, pane, true, false, false, false, false), 0);
  // The chain object exists while the steps are running, so the loop below takes its disappearance
  // as the end of the whole download.
  ASSERT_NE(pane->UrlChain(), nullptr);
  // The marked group's headers first, through the pane's queue.
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_NE(scripted_loader::Pending().front().address.find("/local.test"), std::string::npos);
  ASSERT_GE(RunPending(), 0);
  // With the headers in, the search and the bodies need no further queued load; polling alone
  // carries the chain to its end.
  for (int i = 0; i < 20000 && pane->UrlChain(); ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  std::string said;
  for (const std::string& t : g_status) said += t + "|";
  ASSERT_EQ(pane->UrlChain(), nullptr) << said;
  EXPECT_TRUE(scripted_loader::Pending().empty());
  EXPECT_NE(std::find(g_status.begin(), g_status.end(), "Found 2 articles to retrieve"), g_status.end()) << said;
  uint32_t error = 0;
  NewsGroupDB* db = group->OpenNewsSummary(false, &error);
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(db->HasOfflineBody(1));  // read in the newsrc
  EXPECT_TRUE(db->HasOfflineBody(2));
  EXPECT_TRUE(db->HasOfflineBody(3));
  db->Close(false);
  // Nothing asked of the unmarked group.
  EXPECT_EQ(other->ServerCount(), -1);

  // With nothing marked there is nothing to wait for.
  ASSERT_EQ(group->SetMarkedForOffline(false), 0);
  // The earlier download may have counted already, so the check is for exactly one more notice.
  // The caller is told that the transfers are complete even though nothing was started.
  const int told = transfersDone;
  EXPECT_EQ(MSG_FetchNewsForOffline(master, pane), -1);
  EXPECT_EQ(transfersDone, told + 1);
  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// A group of a category brings the category's groups after it, and only
// those, whatever their offline marks.
TEST_F(NewsInn, AGroupOfACategoryDownloadsTheCategorysGroupsThatFollowIt) {
  // Each group receives a single article, which therefore has number 1 in its group; the check for
  // stored bodies looks for that number.
  Post(11, "local.cat.a");
  Post(12, "local.cat.b");
  Post(13, "local.zz");
  // The group outside the category stands between the two inside it. The run has to step over
  // local.zz and still go on to local.cat.b.
  std::ofstream(tmp / "News/.newsrc") << "options -x\nlocal.cat.a:\nlocal.zz:\nlocal.cat.b:\n";
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->FindGroupRecord("local.cat"), nullptr);
  // Done before the folders are looked up, because changing the mark can replace or move folders.
  ASSERT_GE(host->ChangeCategoryContainer("local.cat", true), 0);
  ASSERT_TRUE(host->IsCategory("local.cat.a"));
  MSG_FolderInfoNews* a = host->GroupFolderNamed("local.cat.a");
  MSG_FolderInfoNews* b = host->GroupFolderNamed("local.cat.b");
  MSG_FolderInfoNews* zz = host->GroupFolderNamed("local.zz");
  ASSERT_TRUE(a && b && zz);

  NET_RegisterMailboxModule();
  auto* pane = MSG_NewThreadPane(&context, master);
  ASSERT_EQ(MSG_FetchGroupForOffline(master, pane, a), 0);
  // A summary that can't be opened counts as not stored, and one that was opened is closed again,
  // as the question is asked many times while the download goes on.
  auto stored = [](MSG_FolderInfoNews* g) {
    uint32_t error = 0;
    NewsGroupDB* db = g->OpenNewsSummary(false, &error);
    bool has = db && db->HasOfflineBody(1);
    if (db) db->Close(false);
    return has;
  };
  // Each group's headers come through the pane's queue, its bodies by the
  // network library; until the last group of the category is stored.
  std::vector<std::string> groups;
  // One turn of the run: a waiting header load is noted and carried out, otherwise the network
  // library gets a chance to fetch bodies. The name noted is what follows the last slash of the
  // address, so ".../local.cat.a" gives "local.cat.a".
  auto step = [&] {
    if (scripted_loader::Pending().empty()) {
      NET_PollConnections(-1, 2);
      usleep(1000);
      return;
    }
    const std::string address = scripted_loader::Pending().front().address;
    groups.push_back(address.substr(address.rfind('/') + 1));
    EXPECT_GE(RunPending(), 0) << address;
  };
  // Opening the summary each round would be slow, so it is looked at in every hundredth round, the
  // first included.
  for (int i = 0; i < 40000 && !(i % 100 == 0 && stored(b)); ++i) step();
  ASSERT_TRUE(stored(b));
  for (int i = 0; i < 500; ++i) step();  // whatever the run would start next
  EXPECT_EQ(groups, (std::vector<std::string>{"local.cat.a", "local.cat.b"}));
  EXPECT_TRUE(stored(a));
  EXPECT_EQ(zz->ServerCount(), -1);  // nothing asked of the group outside
  MSG_DisposePane(pane);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Bodies older than the body limit go, newer ones stay; a kept count then
// leaves only the newest headers.
TEST_F(NewsInn, PurgingByTheRetentionSettingsRemovesOldBodiesAndHeaders) {
  // Five days ago, in UTC, in the form of a Date header. That lies past the two-day body limit set
  // further down.
  char date[64];
  const time_t old = time(nullptr) - 5 * 86400;
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", gmtime(&old));
  for (int n = 1; n <= 3; ++n) {
    // Only article 1 carries the old date. The other two are posted without one and count as new.
    std::string reply = inn.Post("From: Ann <ann@example.com>\nNewsgroups: local.zz\nSubject: purge " +
                                 std::to_string(n) + "\nMessage-ID: <purge" + std::to_string(n) + "@example.com>\n" +
                                 (n == 1 ? std::string("Date: ") + date + "\n" : std::string()) + "\nbody\n");
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
  }
  std::ofstream(tmp / "News/.newsrc") << "options -x\nlocal.zz:\n";
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_FolderInfoNews* group = master->DefaultNewsHost()->GroupFolderNamed("local.zz");
  ASSERT_NE(group, nullptr);
  auto* pane = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(pane->LoadFolder(group, 0), eSUCCESS);
  ASSERT_GE(RunPending(), 0);
  ASSERT_EQ(MSG_LineCount(pane), 3);
  bool done = false;
  XPUint32Array keys;
  for (uint32_t k = 1; k <= 3; ++k) keys.Append(k);
  ASSERT_EQ(MSG_DownloadArticlesToNewsDB(
                pane, group, &keys, [](void* closure, int32_t) { *static_cast<bool*>(closure) = true; }, &done),
            0);
  for (int i = 0; i < 20000 && !done; ++i) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  ASSERT_TRUE(done);
  // The pane that loaded the group is closed before the purge, so the group isn't on show while
  // its headers go.
  MSG_DisposePane(pane);
  pane = nullptr;
  // One letter per article: '-' without a header, 'h' with a header but no body, 'B' with both.
  // "hBB" means that article 1 lost its body and kept its header. A summary that doesn't open
  // gives an empty text, which matches none of the expected ones.
  auto stored = [&] {
    std::string out;
    uint32_t error = 0;
    NewsGroupDB* db = group->OpenNewsSummary(false, &error);
    for (uint32_t k = 1; db && k <= 3; ++k) {
      NewsMessageHdr* h = db->GetNewsHdrForKey(k);
      out += !h ? '-' : db->HasOfflineBody(k) ? 'B' : 'h';
      if (h) h->release();
    }
    if (db) db->Close(false);
    return out;
  };
  ASSERT_EQ(stored(), "BBB");
  // Drives the purge state by hand. Step returns 100 while there is more to do, and the limit of
  // 100 steps stops one that doesn't finish; End must then report 101.
  auto purge = [&] {
    MSG_PurgeNewsgroupState state(nullptr, group);
    ASSERT_EQ(state.Begin(), 0);
    int steps = 0;
    while (state.Step() == 100 && steps < 100) ++steps;
    EXPECT_EQ(state.End(), 101);
  };

  // Keeping everything asks for nothing.
  EXPECT_TRUE(MSG_FoldersNeedingCleanup(master).empty());
  MSG_Pane* cleaner = MSG_NewThreadPane(&context, master);
  // No retention limit is set yet, so the clean-up finds no work, returns a negative value and
  // queues nothing.
  EXPECT_LT(MSG_CleanUpNews(cleaner), 0);
  EXPECT_TRUE(scripted_loader::Pending().empty());
  // The group's own setting: by age, two days. Article 1 is five days old and loses its body; the
  // others are fresh.
  ASSERT_EQ(MSG_WriteBodyRetention(group, false, 1, 2), 0);
  EXPECT_EQ(MSG_FoldersNeedingCleanup(master), std::vector<MSG_FolderInfo*>{group});
  // The news clean-up purges it as a background job of the pane.
  ASSERT_EQ(MSG_CleanUpNews(cleaner), 0);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_EQ(scripted_loader::Pending().front().address, "mailbox:?background");
  // The background job runs in the mailbox module and works on local files, so the entry gets no
  // sockets and the loop just calls the module until it returns a negative value.
  ConnectionEntry entry{};
  entry.record = scripted_loader::Pending().front().record;
  entry.context = &context;
  int r = NET_MailboxLoad(&entry);
  for (int polls = 0; r >= 0 && polls < 100000; ++polls) r = NET_ProcessMailbox(&entry);
  scripted_loader::FinishNext(entry.status);
  EXPECT_EQ(stored(), "hBB");
  // The purge leaves nothing over the limit, so the group is no longer listed.
  EXPECT_TRUE(MSG_FoldersNeedingCleanup(master).empty());
  MSG_DisposePane(cleaner);

  // Keep by count, one header. Articles 1 and 2 lose their headers, and article 3, the newest,
  // stays with its body.
  ASSERT_EQ(MSG_WriteHeaderRetention(group, false, 2, false, 0, 1), 0);
  purge();
  EXPECT_EQ(stored(), "--B");
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// The download window's pane fetches a newsgroup's headers for the window
// showing it: the next batch takes the newest ones without a question.
TEST_F(NewsInn, TheProgressPaneFetchesTheNextBatchAndThenTheNewArticlesOfTheShownGroup) {
  // Stands for the window that shows the group. It answers for the pane kind and the shown folder,
  // which is how the progress pane learns which group to fetch.
  class Owner : public MSG_Pane {
   public:
    Owner(ViewContext* context, MSG_Master* master, MSG_FolderInfo* shown) : MSG_Pane(context, master), shown_(shown) {}
    int32_t PaneKind() override { return MSG_THREADPANE; }
    MSG_FolderInfo* ShownFolder() override { return shown_; }

   private:
    MSG_FolderInfo* shown_;
  };
  for (int n = 1; n <= 3; ++n) Post(n, "local.other");
  // A limit below the three posted articles, so the batch has to leave one out. The newest two, 2
  // and 3, are expected.
  NET_SetNewsMaxArticles(2);
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  master->FolderTreeRoot();
  MSG_FolderInfoNews* group = master->DefaultNewsHost()->GroupFolderNamed("local.other");
  ASSERT_NE(group, nullptr);
  auto* owner = new Owner(&context, master, group);
  MSG_Pane* progress = MSG_NewProgressPane(&context, master, owner);
  // Writes the number of each article that has a header and '-' for the others, so "-23-" means
  // that 2 and 3 are there and 1 and 4 are not.
  auto keys = [&] {
    std::string out;
    uint32_t error = 0;
    NewsGroupDB* db = group->OpenNewsSummary(false, &error);
    for (uint32_t k = 1; db && k <= 4; ++k) {
      NewsMessageHdr* h = db->GetNewsHdrForKey(k);
      out += h ? std::to_string(k) : "-";
      if (h) h->release();
    }
    if (db) db->Close(false);
    return out;
  };
  ASSERT_EQ(progress->RunCommand(MSG_CMD_GetNextChunkMessages, nullptr, 0), 0);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_NE(scripted_loader::Pending().front().address.find("/local.other"), std::string::npos);
  ASSERT_GE(RunPending(), 0);
  EXPECT_EQ(keys(), "-23-");

  Post(4, "local.other");
  // New mail for a group means the articles above those already listed. Article 4 is added, and
  // article 1, left out by the first batch, isn't fetched now.
  ASSERT_EQ(progress->RunCommand(MSG_CMD_GetNewMail, nullptr, 0), 0);
  ASSERT_GE(RunPending(), 0);
  EXPECT_EQ(keys(), "-234");
  EXPECT_EQ(group->ListingJob(), nullptr);
  // The limit holds for the whole process, so it is raised again for the tests that follow.
  NET_SetNewsMaxArticles(500);
  // The progress pane was made over the owner and goes first.
  MSG_DisposePane(progress);
  MSG_DisposePane(owner);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

}  // namespace
