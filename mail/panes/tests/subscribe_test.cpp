// The subscribe pane against INN: the group list fetched into the host's
// records and shown as a tree (one-group levels shown as that group),
// article counts asked once per group line, marks kept until commit and
// then in the newsrc, name search by part and by dotted pattern, the one
// pane at a time; and an IMAP host's folders as the module lists them.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/inn_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgsubpane.h"
#include "mail/protocols/nntp.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Hooks {
  int wanted = 0, changed = 0;
};

class Subscribe : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"subscribe"};
  cvtest::InnServer inn;
  std::optional<panes_test::ProfileDirectory> profile;
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    mkdir((tmp / "Mail").c_str(), 0700);
    mkdir((tmp / "News").c_str(), 0700);
    std::ofstream(tmp / "News/.newsrc") << "options -x\nlocal.test: 1-2\n";
    XP_SetNewsDirectorySetting((tmp / "News").c_str());
    profile.emplace(tmp.path());
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteString("mail.directory", (tmp / "Mail").c_str());
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteBool("news.enabled", true);
    PREF_WriteBool("news.notify.on", false);
    PREF_WriteString("network.hosts.nntp_server", "127.0.0.1");
    context.ops = &ops;
    context.type = 1;
    panes_test::Alerts().clear();
    scripted_loader::Reset();
    NET_CleanupNews();
    NET_RegisterNewsModule();
  }
  void TearDown() override {
    NET_CleanupNews();
    XP_SetNewsDirectorySetting(nullptr);
    PREF_ClearUserPref("news.server_port");
    PREF_ClearUserPref("network.hosts.nntp_server");
  }
  void StartInn() {
    ASSERT_TRUE(
        inn.Start({"local.test", "local.other", "comp.lang.c", "comp.lang.cpp", "comp.os.linux", "alt.single.one"}))
        << inn.error();
    PREF_WriteInt("news.server_port", inn.port());
  }
  void Open() {
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    master->FolderTreeRoot();
    pane = MSG_NewSubscribePane(&context, master, nullptr);
    ASSERT_NE(pane, nullptr);
    static const MSG_SubscribeCallbacks callbacks = {
        [](void* d) { static_cast<Hooks*>(d)->wanted++; },
        [](void* d) { static_cast<Hooks*>(d)->changed++; },
    };
    MSG_SubscribeSetCallbacks(pane, &callbacks, &hooks);
  }
  void Close() {
    MSG_DisposePane(pane);
    pane = nullptr;
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
  }
  int32_t RunNews(URLRecord* record) {
    ConnectionEntry entry{};
    entry.record = record;
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &context;
    entry.format = FO_PRESENT;
    int rc = NET_NewsLoad(&entry, nullptr);
    for (int i = 0; rc >= 0 && entry.protocolData && i < 20000; ++i) {
      int fd = entry.connectSocket >= 0 ? entry.connectSocket : entry.socket;
      if (fd >= 0) {
        pollfd p{fd, static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
        poll(&p, 1, 2000);
      }
      rc = NET_ProcessNews(&entry);
    }
    return entry.status;
  }
  // Runs the oldest pending load against INN and ends it; its address.
  std::string RunPending() {
    if (scripted_loader::Pending().empty()) return "";
    scripted_loader::Load load = scripted_loader::Pending().front();
    int32_t status = RunNews(load.record);
    scripted_loader::FinishNext(status);
    return load.address;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    int32_t n = MSG_LineCount(pane);
    std::vector<MSG_SubscribeLineRecord> records(static_cast<size_t>(n));
    if (n && !MSG_SubscribeLineInfo(pane, 0, n, records.data())) return {"(no records)"};
    for (auto& r : records) out.push_back(std::string(r.depth, ' ') + r.name);
    return out;
  }
  MSG_SubscribeLineRecord Line(int32_t i) {
    MSG_SubscribeLineRecord r{};
    EXPECT_TRUE(MSG_SubscribeLineInfo(pane, i, 1, &r));
    return r;
  }
  int32_t LineNamed(const std::string& name) {
    auto names = Names();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].substr(names[i].find_first_not_of(' ')) == name) return static_cast<int32_t>(i);
    return -1;
  }
  // The group list, then the counts its lines ask.
  void FetchList() {
    ASSERT_EQ(MSG_RunPaneCommand(pane, subcmd::kFetchList, nullptr, 0), 0);
    ASSERT_EQ(scripted_loader::Pending().size(), 1u);
    EXPECT_NE(RunPending().find("/*"), std::string::npos);
    while (!scripted_loader::Pending().empty()) RunPending();
  }

  ViewContextOps ops{};
  ViewContext context{};
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  MSG_Pane* pane = nullptr;
  Hooks hooks;
};

TEST_F(Subscribe, TheListComesFromTheServerAsATreeWithCountsAndMarksReachTheNewsrcOnCommit) {
  StartInn();
  for (int n = 1; n <= 2; ++n) {
    std::string reply = inn.Post("From: a@example.com\nNewsgroups: alt.single.one\nSubject: s" + std::to_string(n) +
                                 "\nMessage-ID: <s" + std::to_string(n) + "@example.com>\n\nbody\n");
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
  }
  Open();
  // No list yet: the window is asked to fetch it.
  EXPECT_EQ(hooks.wanted, 1);
  EXPECT_EQ(MSG_LineCount(pane), 0);
  EXPECT_EQ(MSG_NewSubscribePane(&context, master, nullptr), nullptr);

  FetchList();
  EXPECT_EQ(hooks.changed, 1);
  // "alt" holds one group, shown in its place; the other levels are
  // closed (INN's own groups come along).
  auto names = Names();
  EXPECT_EQ(names.front(), "alt.single.one");
  int32_t comp = LineNamed("comp.* (3 groups)"), local = LineNamed("local.* (2 groups)");
  ASSERT_GE(comp, 0);
  ASSERT_GE(local, 0);
  EXPECT_EQ(comp, 1);
  EXPECT_EQ(Line(0).count, 2);
  EXPECT_EQ(Line(comp).flags & (0x40000 | 0x10), 0x40000u | 0x10u);
  EXPECT_EQ(Line(comp).count, -1);  // levels never ask
  EXPECT_EQ(LineNamed("comp.lang.c"), -1);

  int32_t delta = 0;
  EXPECT_EQ(MSG_LineOpenDelta(pane, local), 2);
  MSG_ToggleLineOpen(pane, local, &delta);
  EXPECT_EQ(delta, 2);
  EXPECT_EQ(Line(local).flags & 0x10, 0u);
  // The new lines' counts: one request for both, none for lines asked.
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  RunPending();
  EXPECT_TRUE(scripted_loader::Pending().empty());
  int32_t test = LineNamed("local.test"), other = LineNamed("local.other");
  ASSERT_GE(test, 0);
  ASSERT_GE(other, 0);
  EXPECT_EQ(Line(test).count, 0);
  EXPECT_TRUE(Line(test).flags & 0x40);  // subscribed in the newsrc
  EXPECT_FALSE(Line(other).flags & 0x40);

  // Subscribe is refused for a subscribed line, unsubscribe for the other.
  bool enabled = true;
  MSG_QueryCommandState(pane, subcmd::kSubscribe, &test, 1, &enabled, nullptr, nullptr, nullptr);
  EXPECT_FALSE(enabled);
  MSG_QueryCommandState(pane, subcmd::kUnsubscribe, &other, 1, &enabled, nullptr, nullptr, nullptr);
  EXPECT_FALSE(enabled);

  EXPECT_EQ(MSG_RunPaneCommand(pane, subcmd::kUnsubscribe, &test, 1), 0);
  EXPECT_EQ(MSG_RunPaneCommand(pane, subcmd::kSubscribe, &other, 1), 0);
  // Toggled twice: back where it started, and committed so.
  int32_t single = LineNamed("alt.single.one");
  MSG_RunPaneCommand(pane, subcmd::kToggle, &single, 1);
  MSG_RunPaneCommand(pane, subcmd::kToggle, &single, 1);
  EXPECT_FALSE(Line(single).flags & 0x40);
  EXPECT_FALSE(Line(test).flags & 0x40);
  EXPECT_TRUE(Line(other).flags & 0x40);
  // Nothing reaches the newsrc before commit.
  EXPECT_EQ(Read(tmp / "News/.newsrc"), "options -x\nlocal.test: 1-2\n");
  EXPECT_EQ(MSG_SubscribeCommit(pane), 0);
  Close();
  std::string newsrc = Read(tmp / "News/.newsrc");
  EXPECT_NE(newsrc.find("local.test! 1-2\n"), std::string::npos) << newsrc;
  EXPECT_NE(newsrc.find("local.other: \n"), std::string::npos) << newsrc;
  EXPECT_EQ(newsrc.find("alt.single.one:"), std::string::npos) << newsrc;

  // The next pane finds the list in hostinfo.dat without asking.
  Open();
  EXPECT_EQ(hooks.wanted, 1);
  EXPECT_EQ(Names().size(), names.size());
  while (!scripted_loader::Pending().empty()) RunPending();
  Close();
}

TEST_F(Subscribe, SearchByPartBringsSubtreesAndADottedPatternMatchesWholeNames) {
  StartInn();
  Open();
  FetchList();
  ASSERT_EQ(MSG_SubscribeSetMode(pane, 1), 0);
  EXPECT_EQ(MSG_LineCount(pane), 0);
  MSG_SubscribeSearch(pane, "LANG");
  EXPECT_EQ(Names(), (std::vector<std::string>{"comp.lang.c", "comp.lang.cpp"}));
  MSG_SubscribeSearch(pane, "comp");
  EXPECT_EQ(Names(), (std::vector<std::string>{"comp.lang.c", "comp.lang.cpp", "comp.os.linux"}));
  MSG_SubscribeSearch(pane, "lang.cp");
  EXPECT_EQ(Names(), (std::vector<std::string>{"comp.lang.cpp"}));
  MSG_SubscribeSearch(pane, "nothing-like-it");
  EXPECT_EQ(MSG_LineCount(pane), 0);
  ASSERT_FALSE(panes_test::Alerts().empty());
  EXPECT_EQ(panes_test::Alerts().back(), "Not found.");

  // Typed names open the levels above them.
  ASSERT_EQ(MSG_SubscribeSetMode(pane, 0), 0);
  int32_t at = MSG_SubscribeFindLine(pane, "comp.lang.cp");
  ASSERT_GE(at, 0);
  EXPECT_STREQ(Line(at).name, "comp.lang.cpp");
  EXPECT_EQ(MSG_SubscribeFindLine(pane, "zz"), -1);
  while (!scripted_loader::Pending().empty()) RunPending();

  // A fresh list has no new groups; clearing keeps none.
  ASSERT_EQ(MSG_SubscribeSetMode(pane, 2), 0);
  EXPECT_EQ(MSG_LineCount(pane), 0);
  bool enabled = false;
  MSG_QueryCommandState(pane, subcmd::kGetNew, nullptr, 0, &enabled, nullptr, nullptr, nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(MSG_RunPaneCommand(pane, subcmd::kGetNew, nullptr, 0), 0);
  ASSERT_FALSE(scripted_loader::Pending().empty());
  EXPECT_NE(RunPending().find("?newgroups"), std::string::npos);
  EXPECT_EQ(MSG_LineCount(pane), 0);
  while (!scripted_loader::Pending().empty()) RunPending();
  Close();
}

TEST_F(Subscribe, WithoutAnyServerNoPaneIsMade) {
  PREF_ClearUserPref("network.hosts.nntp_server");
  PREF_WriteBool("news.enabled", false);
  prefs = MSG_NewPrefs();
  master = MSG_OpenMaster(prefs);
  EXPECT_EQ(MSG_NewSubscribePane(&context, master, nullptr), nullptr);
  ASSERT_FALSE(panes_test::Alerts().empty());
  EXPECT_EQ(panes_test::Alerts().back().rfind("No NNTP server is configured.", 0), 0u);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

// Names a thousand levels deep, two of them apart only at the end: opening
// every level and marking every line takes time about the square of the
// depth, not its cube (each name was once built up level by level).
TEST_F(Subscribe, DeepNamesOpenLevelByLevelQuickly) {
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  host->StartGroupList();
  std::string stem = "a";
  for (int i = 1; i < 1000; ++i) stem += ".a";
  auto start = std::chrono::steady_clock::now();
  MSG_NewsGroupListed(pane, host, (stem + ".x").c_str(), 0, 0, "", false);
  MSG_NewsGroupListed(pane, host, (stem + ".y").c_str(), 0, 0, "", false);
  host->SetLastGroupDate(1);
  MSG_SubscribeSetMode(pane, 1);
  ASSERT_EQ(MSG_SubscribeSetMode(pane, 0), 0);
  for (int32_t i = 0; i < MSG_LineCount(pane); ++i) {
    int32_t delta = 0;
    if (MSG_LineOpenDelta(pane, i) > 0) MSG_ToggleLineOpen(pane, i, &delta);
  }
  // A thousand level lines and the two groups (with what the newsrc had).
  int32_t count = MSG_LineCount(pane);
  ASSERT_GE(count, 1002);
  std::vector<int32_t> lines(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) lines[static_cast<size_t>(i)] = i;
  MSG_RunPaneCommand(pane, subcmd::kToggle, lines.data(), count);
  auto changes = MSG_AsSubscribePane(pane)->PendingChanges();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[changes.size() - 1].first, stem + ".y");
  EXPECT_EQ(changes[changes.size() - 2].first, stem + ".x");
  EXPECT_EQ(Names().size(), static_cast<size_t>(count));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  while (!scripted_loader::Pending().empty()) scripted_loader::FinishNext(-1);
  Close();
}

// Levels deeper than a line record's depth can tell (255) show at that
// depth; the depth never wraps, so a shallower branch after them keeps its
// own depth and each line is at most one level below the one before.
TEST_F(Subscribe, LinesPastTheDeepestRecordDepthStayAtIt) {
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  host->StartGroupList();
  auto levels = [](int n) {
    std::string s = "a";
    for (int i = 1; i < n; ++i) s += ".a";
    return s;
  };
  for (const std::string& name : {levels(300) + ".x", levels(299) + ".y", levels(200) + ".z"})
    MSG_NewsGroupListed(pane, host, name.c_str(), 0, 0, "", false);
  host->SetLastGroupDate(1);
  MSG_SubscribeSetMode(pane, 1);
  ASSERT_EQ(MSG_SubscribeSetMode(pane, 0), 0);
  for (int32_t i = 0; i < MSG_LineCount(pane); ++i) {
    int32_t delta = 0;
    if (MSG_LineOpenDelta(pane, i) > 0) MSG_ToggleLineOpen(pane, i, &delta);
  }
  int32_t count = MSG_LineCount(pane);
  ASSERT_GT(count, 300);
  std::vector<MSG_SubscribeLineRecord> records(static_cast<size_t>(count));
  ASSERT_TRUE(MSG_SubscribeLineInfo(pane, 0, count, records.data()));
  int previous = -1, deepest = 0, lastDeep = -1;
  for (const MSG_SubscribeLineRecord& r : records) {
    EXPECT_LE(r.depth, previous + 1) << r.name;
    previous = r.depth;
    deepest = std::max(deepest, static_cast<int>(r.depth));
    if (r.depth >= 100) lastDeep = r.depth;
  }
  EXPECT_EQ(deepest, 255);
  // The last deep line is the shallow branch's group, under the 200th level
  // (the newsrc's own group follows at the top).
  EXPECT_EQ(lastDeep, 200);
  while (!scripted_loader::Pending().empty()) scripted_loader::FinishNext(-1);
  Close();
}

}  // namespace
