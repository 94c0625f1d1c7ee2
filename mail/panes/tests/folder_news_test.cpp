// The folder pane's news lines against INN: "Update Message Counts" asks
// the server for the selected groups only (a server line: all of them),
// the count walk reads one folder per tick until every line has counts,
// unsubscribing and removing a server ask first and reach the newsrc and
// the server's files.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/inn_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/slotsnapshot.h"
#include "tests/support/testsupport.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/nntp.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Timers are only recorded: the test fires them, one tick at a time.
std::map<uint32_t, std::pair<FE_TimerCallback, void*>>& Timers() {
  static std::map<uint32_t, std::pair<FE_TimerCallback, void*>> timers;
  return timers;
}
uint32_t gNextTimer = 1;

const char* gTyped = nullptr;  // the name typed into the prompt; null cancels

std::vector<std::string>& Questions() {
  static std::vector<std::string> questions;
  return questions;
}
bool gAnswer = true;

class FolderNews : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the timers are this suite's
  cvtest::TempDir tmp{"foldernews"};
  cvtest::InnServer inn;
  std::optional<panes_test::ProfileDirectory> profile;
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    ASSERT_TRUE(inn.Start({"local.test", "local.other", "local.third"})) << inn.error();
    mkdir((tmp / "Mail").c_str(), 0700);
    mkdir((tmp / "News").c_str(), 0700);
    std::ofstream(tmp / "News/.newsrc") << "options -x\nlocal.test: 1\nlocal.other:\nlocal.third:\n";
    XP_SetNewsDirectorySetting((tmp / "News").c_str());
    profile.emplace(tmp.path());
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteString("mail.directory", (tmp / "Mail").c_str());
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteBool("news.enabled", true);
    PREF_WriteBool("news.notify.on", false);
    PREF_WriteString("network.hosts.nntp_server", "127.0.0.1");
    PREF_WriteInt("news.server_port", inn.port());
    FE_EventOps events{};
    events.timerAdd = [](FE_TimerCallback callback, void* closure, uint32_t) {
      Timers()[gNextTimer] = {callback, closure};
      return gNextTimer++;
    };
    events.timerRemove = [](uint32_t id) { return Timers().erase(id) > 0; };
    FE_InstallEventOps(events);
    Timers().clear();
    ops.askConfirm = [](ViewContext*, const char* text) {
      Questions().push_back(text);
      return gAnswer ? 1 : 0;
    };
    ops.askText = [](ViewContext*, const char* prompt, const char*) -> char* {
      Questions().push_back(prompt);
      return gTyped ? strdup(gTyped) : nullptr;
    };
    context.ops = &ops;
    context.type = 1;
    Questions().clear();
    gAnswer = true;
    panes_test::Alerts().clear();
    scripted_loader::Reset();
    NET_CleanupNews();
    NET_RegisterNewsModule();
    for (int n = 1; n <= 3; ++n) Post(n, "local.test");
    Post(4, "local.other");
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    master->FolderTreeRoot();
    pane = new MSG_FolderPane(&context, master);
    pane->BuildLines();
  }
  void TearDown() override {
    // Loads the test left waiting go with it, not with the process.
    scripted_loader::Reset();
    if (pane) MSG_DisposePane(pane);
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    slots.Restore();
    Timers().clear();
    NET_CleanupNews();
    XP_SetNewsDirectorySetting(nullptr);
    PREF_ClearUserPref("news.server_port");
    PREF_ClearUserPref("network.hosts.nntp_server");
  }
  void Post(int n, const std::string& groups) {
    std::string reply =
        inn.Post("From: Ann <ann@example.com>\nNewsgroups: " + groups + "\nSubject: article " + std::to_string(n) +
                 "\nMessage-ID: <fn" + std::to_string(n) + "." + std::to_string(getpid()) + "@example.com>\n\nbody\n");
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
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
  // Every load the pane started, run against INN to its end; their
  // addresses.
  std::vector<std::string> RunPending() {
    std::vector<std::string> ran;
    while (!scripted_loader::Pending().empty()) {
      scripted_loader::Load load = scripted_loader::Pending().front();
      int32_t status = RunNews(load.record);
      scripted_loader::FinishNext(status);
      ran.push_back(load.address + " " + std::to_string(status));
    }
    return ran;
  }
  MSG_NewsHost* Host() { return master->NewsHostList()->Count() ? master->NewsHostList()->At(0) : nullptr; }
  MSG_FolderInfoNews* Group(const char* name) { return Host()->GroupFolderNamed(name); }
  int32_t LineOf(MSG_FolderInfo* folder) { return pane->LineOfFolder(folder, true); }
  bool Enabled(int32_t command, std::vector<int32_t> lines) {
    bool on = false;
    pane->QueryCommandState(command, lines.data(), static_cast<int32_t>(lines.size()), &on, nullptr, nullptr, nullptr);
    return on;
  }
  // Fires the count walk's timers until none is left; how many ticks.
  int RunCountWalk() {
    int ticks = 0;
    while (!Timers().empty() && ticks < 100) {
      EXPECT_EQ(Timers().size(), 1u);
      auto t = Timers().begin()->second;
      Timers().erase(Timers().begin());
      t.first(t.second);
      ++ticks;
    }
    return ticks;
  }

  ViewContextOps ops{};
  ViewContext context{};
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  MSG_FolderPane* pane = nullptr;
};

TEST_F(FolderNews, UpdateCountsAsksTheServerForTheSelectedGroupsOrAllOfAServer) {
  ASSERT_NE(Host(), nullptr);
  MSG_FolderInfoNews* test = Group("local.test");
  MSG_FolderInfoNews* other = Group("local.other");
  ASSERT_TRUE(test && other);
  int32_t line = LineOf(test);
  ASSERT_GE(line, 0);
  const int32_t hostLine = LineOf(Host()->Container());
  ASSERT_GE(hostLine, 0);
  EXPECT_TRUE(Enabled(MSG_CMD_UpdateMessageCount, {line}));
  EXPECT_TRUE(Enabled(MSG_CMD_UpdateMessageCount, {hostLine}));
  EXPECT_FALSE(Enabled(MSG_CMD_UpdateMessageCount, {hostLine, line}));

  ASSERT_EQ(pane->RunCommand(MSG_CMD_UpdateMessageCount, &line, 1), 0);
  std::vector<std::string> ran = RunPending();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].rfind("news://127.0.0.1:" + std::to_string(inn.port()), 0), 0u) << ran[0];
  // Three articles, the first read in the newsrc.
  EXPECT_EQ(test->ServerCount(), 3);
  EXPECT_EQ(test->UnreadCount(), 2);
  EXPECT_NE(other->ServerCount(), 1) << "a group nobody selected was asked";

  ASSERT_EQ(pane->RunCommand(MSG_CMD_UpdateMessageCount, &hostLine, 1), 0);
  ran = RunPending();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(other->ServerCount(), 1);
  EXPECT_EQ(other->UnreadCount(), 1);
  EXPECT_EQ(Group("local.third")->ServerCount(), 0);
}

TEST_F(FolderNews, TheCountWalkCountsOneFolderPerTickUntilEveryLineHasCounts) {
  // The walk started when the lines were built; with the server's line
  // open every group shows and waits for its counts.
  int32_t hostLine = LineOf(Host()->Container());
  if (pane->LineFlags(hostLine) & MSG_FolderPane::kClosedLine) {
    int32_t delta = 0;
    pane->ToggleLine(hostLine, &delta);
    EXPECT_EQ(delta, 3);
  }
  std::vector<MSG_FolderInfo*> groups = {Group("local.test"), Group("local.other"), Group("local.third")};
  int uncounted = 0;
  for (MSG_FolderInfo* g : groups) uncounted += g->UnreadCount() == -1;
  ASSERT_EQ(uncounted, 3);
  ASSERT_EQ(Timers().size(), 1u);
  // One tick, one folder.
  auto t = Timers().begin()->second;
  Timers().clear();
  t.first(t.second);
  int counted = 0;
  for (MSG_FolderInfo* g : groups) counted += g->UnreadCount() != -1;
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(Timers().size(), 1u);
  EXPECT_EQ(RunCountWalk(), 2);
  for (MSG_FolderInfo* g : groups) EXPECT_NE(g->UnreadCount(), -1) << g->FolderName();
  EXPECT_TRUE(Timers().empty());
  // Nothing left to count: no timer.
  pane->StartCountTimer();
  EXPECT_TRUE(Timers().empty());
}

TEST_F(FolderNews, UnsubscribingAndRemovingTheServerAskFirst) {
  MSG_FolderInfoNews* other = Group("local.other");
  int32_t line = LineOf(other);
  ASSERT_GE(line, 0);
  EXPECT_TRUE(Enabled(MSG_CMD_Unsubscribe, {line}));
  EXPECT_TRUE(Enabled(MSG_CMD_DeleteFolder, {line}));

  gAnswer = false;
  ASSERT_EQ(pane->RunCommand(MSG_CMD_Unsubscribe, &line, 1), 0);
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0], "Are you sure you want to unsubscribe from local.other?");
  EXPECT_EQ(LineOf(other), line);
  EXPECT_TRUE(other->Subscribed());

  gAnswer = true;
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &line, 1), 0);
  EXPECT_FALSE(other->Subscribed());
  EXPECT_LT(pane->LineOfFolder(other, false), 0);
  ASSERT_EQ(Host()->StoreNewsrcFile(), 0);
  std::string newsrc = Read(tmp / "News/.newsrc");
  EXPECT_NE(newsrc.find("local.other!"), std::string::npos) << newsrc;
  EXPECT_NE(newsrc.find("local.test:"), std::string::npos) << newsrc;

  // A server line may go only alone; "no" keeps it.
  const int32_t hostLine = LineOf(Host()->Container());
  int32_t two[2] = {hostLine, LineOf(Group("local.test"))};
  EXPECT_FALSE(Enabled(MSG_CMD_DeleteFolder, {two[0], two[1]}));
  EXPECT_TRUE(Enabled(MSG_CMD_DeleteFolder, {hostLine}));
  Questions().clear();
  gAnswer = false;
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &hostLine, 1), 0);
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0], "Are you sure you want to remove the news server " + std::string(Host()->Label()) +
                                "\nand all of the newsgroups in it?");
  EXPECT_EQ(master->NewsHostList()->Count(), 1);

  gAnswer = true;
  const int32_t before = pane->LineCount();
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &hostLine, 1), 0);
  EXPECT_EQ(master->NewsHostList()->Count(), 0);
  EXPECT_EQ(pane->LineCount(), before - 3);  // the server and its two groups
  for (int32_t i = 0; i < pane->LineCount(); ++i) EXPECT_FALSE(pane->FolderAtLine(i)->FlagWord() & 0x2);
  struct stat st {};
  EXPECT_NE(stat((tmp / "News/.newsrc").c_str(), &st), 0) << "the server comes back from its newsrc at the next start";
}

// What is removed stays removed at the next start: the default server is
// named by the preferences as well as by its newsrc, and another server's
// removal leaves the default alone.
TEST_F(FolderNews, ARemovedServerIsStillGoneAfterARestart) {
  auto defaultServer = [] {
    char name[64] = "";
    int size = sizeof name;
    PREF_ReadStringInto("network.hosts.nntp_server", name, &size);
    return std::string(name);
  };
  auto restart = [this] {
    MSG_DisposePane(pane);
    pane = nullptr;
    MSG_DisposeMaster(master);
    master = MSG_OpenMaster(prefs);
    master->FolderTreeRoot();
  };
  MSG_NewsHost* other = master->AddNewsHost("other.example", false, 119);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->StoreNewsrcFile(), 0);
  ASSERT_EQ(master->RemoveNewsHost(other), 0);
  EXPECT_EQ(defaultServer(), "127.0.0.1");
  restart();
  ASSERT_EQ(master->NewsHostList()->Count(), 1);
  EXPECT_STREQ(Host()->HostName(), "127.0.0.1");

  pane = new MSG_FolderPane(&context, master);
  pane->BuildLines();
  const int32_t hostLine = LineOf(Host()->Container());
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &hostLine, 1), 0);
  ASSERT_EQ(master->NewsHostList()->Count(), 0);
  EXPECT_EQ(defaultServer(), "");
  restart();
  EXPECT_EQ(master->NewsHostList()->Count(), 0);
}

// A virtual group is filled by a profile on the server: deleting it says so
// and drops the profile before the subscription goes.
TEST_F(FolderNews, DeletingAVirtualGroupWarnsAndDropsItsProfileOnTheServer) {
  MSG_FolderInfoNews* third = Group("local.third");
  ASSERT_NE(third, nullptr);
  third->AddFlagBits(0x8000);
  int32_t line = LineOf(third);
  ASSERT_GE(line, 0);
  gAnswer = false;
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &line, 1), 0);
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0],
            "local.third is a virtual newsgroup. If you\ndelete it, the server will stop putting messages in the\n"
            "newsgroup unless you save your search criteria again.\n\n"
            "Are you sure you want to unsubscribe from local.third?");
  EXPECT_TRUE(scripted_loader::Started().empty());
  EXPECT_TRUE(third->Subscribed());

  gAnswer = true;
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &line, 1), 0);
  ASSERT_EQ(scripted_loader::Started().size(), 1u);
  EXPECT_EQ(scripted_loader::Started()[0],
            std::string(Host()->ServerUrlPrefix()) + "/dummy?profile/PROFILE DEL local.third");
  RunPending();  // INN knows no profiles; the subscription goes all the same
  EXPECT_FALSE(third->Subscribed());
  ASSERT_EQ(Host()->StoreNewsrcFile(), 0);
  EXPECT_NE(Read(tmp / "News/.newsrc").find("local.third!"), std::string::npos);

  // An ordinary group asks the plain question and loads nothing.
  Questions().clear();
  MSG_FolderInfoNews* other = Group("local.other");
  line = LineOf(other);
  ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteFolder, &line, 1), 0);
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0], "Are you sure you want to unsubscribe from local.other?");
  EXPECT_EQ(scripted_loader::Started().size(), 1u);
}

// Opening a server line refreshes its counts and then asks the server for
// its groups, the whole list the first time; once per window.
TEST_F(FolderNews, OpeningAServerLineAsksForNewGroupsOnce) {
  const int32_t hostLine = LineOf(Host()->Container());
  ASSERT_GE(hostLine, 0);
  int32_t delta = 0;
  if (pane->ToggleDelta(hostLine) < 0) pane->ToggleLine(hostLine, &delta);  // closed first
  scripted_loader::Reset();
  ASSERT_EQ(Host()->LastGroupDate(), 0u);
  const std::string prefix = Host()->ServerUrlPrefix();

  pane->ToggleLine(hostLine, &delta);
  EXPECT_EQ(delta, 3);
  std::vector<std::string> ran = RunPending();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].substr(0, ran[0].rfind(' ')), prefix);
  EXPECT_EQ(ran[1].substr(0, ran[1].rfind(' ')), prefix + "/*");
  EXPECT_NE(Host()->LastGroupDate(), 0u);
  EXPECT_GE(Group("local.third")->ServerCount(), 0);  // counts came first

  // The next opening only refreshes the counts.
  pane->ToggleLine(hostLine, &delta);
  pane->ToggleLine(hostLine, &delta);
  ran = RunPending();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].substr(0, ran[0].rfind(' ')), prefix);

  // Another window asks again, now only for what is new.
  MSG_FolderPane* second = new MSG_FolderPane(&context, master);
  second->BuildLines();
  const int32_t line = second->LineOfFolder(Host()->Container(), true);
  if (second->ToggleDelta(line) < 0) second->ToggleLine(line, &delta);
  second->ToggleLine(line, &delta);
  ran = RunPending();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1].substr(0, ran[1].rfind(' ')), prefix + "/?newgroups");
  MSG_DisposePane(second);
}

TEST_F(FolderNews, AddNewsgroupSubscribesToTheTypedName) {
  EXPECT_TRUE(Enabled(MSG_CMD_AddNewsgroup, {}));
  struct Case {
    const char* typed;
    MsgStatus status;
    bool subscribed;
  };
  const Case cases[] = {{"local.fourth", eSUCCESS, true}, {"a..b", eUNKNOWN, false}, {nullptr, eSUCCESS, false}};
  for (const Case& c : cases) {
    Questions().clear();
    gTyped = c.typed;
    EXPECT_EQ(pane->RunCommand(MSG_CMD_AddNewsgroup, nullptr, 0), c.status) << (c.typed ? c.typed : "(cancel)");
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_EQ(Questions()[0], "Type in a newsgroup to add to the list:");
    if (!c.typed) continue;
    MSG_FolderInfoNews* group = Host()->GroupFolderNamed(c.typed);
    EXPECT_EQ(group && group->Subscribed(), c.subscribed) << c.typed;
  }
  gTyped = nullptr;
  // The new group has its line under the server, and the newsrc has it.
  EXPECT_GE(LineOf(Group("local.fourth")), 0);
  EXPECT_NE(Read(tmp / "News/.newsrc").find("local.fourth:"), std::string::npos);
}

}  // namespace
