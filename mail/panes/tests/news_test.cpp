// News hosts and groups of the mail root: the host list from the newsrc
// names, lookups by server text, hosts and groups from clicked URLs.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/articleset.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The counts a server report gives: total articles, the first ones read.
void SetCounts(MSG_FolderInfoNews* group, int32_t unread, int32_t total) {
  // The first total - unread numbers become read: SetCounts(group, 3, 10) adds 1-7 and leaves 8-10
  // unread. It adds to the read set and takes nothing out, so a later call with more unread
  // articles doesn't undo earlier marks.
  if (total > unread) group->ArticleSetOf()->AddRange(1, total - unread);
  // The articles are numbered from 1 to total without gaps, so the highest number and the count
  // are the same.
  group->SetServerCounts(1, total, total);
}

// The answer Confirm gives next: 0 refuses, 1 agrees. SetUp sets it back to 0, so a test has to
// ask for consent explicitly.
int confirmAnswer = 0;
std::vector<std::string> questions;

// Stands in for the question box. Each text is kept, which lets the tests check the wording and
// also that nobody was asked.
int Confirm(ViewContext*, const char* text) {
  questions.push_back(text ? text : "");
  return confirmAnswer;
}

// Fixture without a server: hosts come from the names of three empty newsrc files and groups are
// made by the tests. It doesn't open the master itself, so a test can change preferences first and
// then call Open. TearDown closes whatever master and prefs are current.
class NewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
    // The process id and the test name keep runs in parallel, and the tests among themselves, out
    // of each other's directories.
    base = std::string(::testing::TempDir()) + "panes_news_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A directory left by an earlier process with the same id would bring old newsrcs and mail
    // into the test. The quotes allow for spaces in the temporary path.
    ASSERT_EQ(std::system(("rm -rf '" + base + "'").c_str()), 0);
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/Mail").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/News").c_str(), 0700), 0);
    // The file names alone tell the hosts: ".newsrc" is the configured server, a name after
    // ".newsrc-" is a plain server with its port if it isn't the usual one, and ".snewsrc-" marks
    // a secure server. The contents are empty, so no host starts with a group.
    for (const char* name : {".newsrc", ".newsrc-news.example.org:8119", ".snewsrc-secure.example"})
      std::ofstream(base + "/News/" + name) << "";
    XP_SetNewsDirectorySetting((base + "/News").c_str());
    // The summaries go to this test's own folder, not to one an earlier
    // suite set and removed.
    profile.emplace(base);
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteString("mail.directory", (base + "/Mail").c_str());
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteBool("news.enabled", true);
    // The server that ".newsrc" belongs to and that addresses without a host mean.
    PREF_WriteString("network.hosts.nntp_server", "default.example");
    ops.askConfirm = Confirm;
    context.ops = &ops;
    confirmAnswer = 0;
    questions.clear();
    panes_test::Alerts().clear();
  }
  void TearDown() override {
    // Closing the master writes the newsrcs, so it comes before the directory setting is dropped
    // and the files are removed.
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(prefs);
    XP_SetNewsDirectorySetting(nullptr);
    // With the error code a failed removal is ignored instead of thrown out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
  }
  // Called again after the first master and prefs are disposed, this plays the next run of the
  // program on the same files.
  void Open() {
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
  }
  // Gives the text on disk at this moment, while the master may still be open; a missing file
  // gives an empty string.
  std::string Newsrc(const char* name) {
    std::ifstream in(base + "/News/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string base;
  std::optional<panes_test::ProfileDirectory> profile;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
};

// Checks the three hosts taken from the file names and the rules by which a server text, a secure
// flag and a port find one of them.
TEST_F(NewsTest, HostsFromNewsrcNamesAndLookups) {
  Open();
  ASSERT_NE(master->NewsHostList(), nullptr);
  // With no array the call just returns the number of hosts.
  EXPECT_EQ(master->GetHosts(nullptr, 0), 3);
  MSG_NewsHost* def = master->DefaultNewsHost();
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->HostName(), "default.example");
  // A port of -1 means that the caller names none. Then the port in the text counts, or else the
  // usual one for the kind, 119 plain or 563 secure. So "news.example.org" alone asks for 119 and
  // misses the host on 8119. A user name before "@" plays no part, and an empty or null text gives
  // the default host whatever the flag says.
  struct Case {
    const char* text;
    bool secure;
    int32_t port;
    const char* name;  // null: no host
    int32_t foundPort;
  } cases[] = {
      {"news.example.org:8119", false, -1, "news.example.org", 8119},
      {"news.example.org", false, -1, nullptr, 0},  // that host is on 8119 only
      {"news.example.org", false, 8119, "news.example.org", 8119},
      {"secure.example", true, -1, "secure.example", 563},
      {"secure.example", false, -1, nullptr, 0},
      {"me@default.example", false, -1, "default.example", 119},
      {"default.example:119", false, -1, "default.example", 119},
      {"", false, -1, "default.example", 119},
      {nullptr, true, -1, "default.example", 119},
  };
  for (const auto& c : cases) {
    MSG_NewsHost* h = master->LookupNewsHost(c.text, c.secure, c.port);
    if (!c.name) {
      EXPECT_EQ(h, nullptr) << (c.text ? c.text : "null");
      continue;
    }
    ASSERT_NE(h, nullptr) << (c.text ? c.text : "null");
    EXPECT_STREQ(h->HostName(), c.name);
    EXPECT_EQ(h->Port(), c.foundPort);
  }
  // Each host has its container under the tree's root, closed, marked as a news host.
  master->FolderTreeRoot();
  // The containers are looked at after the folder tree has been asked for, since they are compared
  // with its root.
  for (int32_t i = 0; i < 3; i++) {
    MSG_NewsHost* h = master->NewsHostList()->At(i);
    ASSERT_NE(h->Container(), nullptr);
    EXPECT_EQ(h->Container()->Parent(), master->FolderTreeRoot());
    // Both bits have to be set, so the masked value is compared with the mask itself.
    EXPECT_EQ(h->Container()->FlagWord() & 0x12u, 0x12u);
  }
}

// Hosts are told apart by name and port together, and names that can't be a server's are refused
// without leaving a host behind.
TEST_F(NewsTest, AddedHostsLabelsAndRefusedNames) {
  Open();
  // Port 0 means the usual one, which is 119 here and is left out of the label.
  MSG_NewsHost* plain = master->AddNewsHost("other.example", false, 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->Label(), "other.example");
  EXPECT_EQ(plain->Port(), 119);
  MSG_NewsHost* ported = master->AddNewsHost("other.example", false, 8119);
  ASSERT_NE(ported, nullptr);
  EXPECT_NE(ported, plain);
  EXPECT_STREQ(ported->Label(), "other.example:8119");
  // Naming the usual port explicitly asks for the same host, so the existing object comes back and
  // no double is made.
  EXPECT_EQ(master->AddNewsHost("other.example", false, 119), plain);
  ASSERT_NE(ported->Container(), nullptr);
  EXPECT_STREQ(ported->Container()->FolderName(), "other.example:8119");
  // Empty, with a space, with an empty part between dots, with a leading dot or dash, with a slash
  // or a percent sign, and with a line break, which would split a line sent to a server or written
  // to a file.
  for (const char* bad : {"", "bad host", "a..b", ".lead", "evil/x", "x\r\nQUIT", "h%20", "-dash"})
    EXPECT_EQ(master->AddNewsHost(bad, false, 0), nullptr) << bad;
  // Past 65535, the highest port there is; the name itself is fine.
  EXPECT_EQ(master->AddNewsHost("ok.example", false, 70000), nullptr);
  // The three from the newsrc names and the two added above. The refused ones left nothing in the
  // list.
  EXPECT_EQ(master->GetHosts(nullptr, 0), 5);
}

// Asks for a folder for each address with permission to create it. A made folder shows that the
// group and host names were accepted, a null one that either was refused.
TEST_F(NewsTest, GroupsFromUrlsAreChecked) {
  Open();
  // The refused group names include those with ',' and ':', which separate fields in a newsrc
  // line. An address with an '@' names an article and so no group. The query in the last one isn't
  // part of the name: the folder made is alt.bare on the default host.
  struct Case {
    const char* url;
    bool made;
  } cases[] = {
      {"news://news.example.org:8119/comp.lang.c", true},
      {"news://fresh.example/alt.test", true},  // a clicked URL may name a new server
      {"news://news.example.org:8119/a..b", false},
      {"news://news.example.org:8119/a,b", false},
      {"news://news.example.org:8119/a:b", false},
      {"news://news.example.org:8119/a!b", false},
      {"news://news.example.org:8119/.lead", false},
      {"news://news.example.org:8119/", false},
      {"news://bad_host!/comp.x", false},
      {"news:abc@host.example", false},  // an article names no group
      {"news:alt.bare?x=1", true},
  };
  for (const auto& c : cases) {
    MSG_FolderInfo* f = master->FolderForUrl(c.url, true, &context);
    EXPECT_EQ(f != nullptr, c.made) << c.url;
    if (f) {
      // Kind 2 is a plain newsgroup. The mark tells folders that came from an address from those
      // the user subscribed to.
      EXPECT_EQ(f->FolderKind(), 2);
      EXPECT_TRUE(static_cast<MSG_FolderInfoNews*>(f)->MadeFromUrl());
    }
  }
  // One child on this host, though six of the addresses name it: the refused ones left no folder
  // there.
  MSG_NewsHost* host = master->LookupNewsHost("news.example.org:8119", false, -1);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->GroupFolderNamed("comp.lang.c"), nullptr);
  EXPECT_EQ(host->Container()->ChildCount(), 1);
  // The same group again is the same folder.
  EXPECT_EQ(master->FolderForUrl("news://news.example.org:8119/comp.lang.c", true, &context),
            host->GroupFolderNamed("comp.lang.c"));
  EXPECT_NE(master->LookupNewsHost("fresh.example", false, -1), nullptr);
  EXPECT_NE(master->DefaultNewsHost()->GroupFolderNamed("alt.bare"), nullptr);
  // None of the addresses carries a user name, so there was nothing to ask consent for.
  EXPECT_TRUE(questions.empty());
}

// A name and password in an address are stored with the group after the user agrees. Refusal
// doesn't stop the folder from being made; it just comes without them.
TEST_F(NewsTest, UrlCredentialsKeptOnlyWithConsent) {
  Open();
  MSG_FolderInfoNews* refused =
      master->FindOrCreateNewsFolder("me:pw@news.example.org:8119", "comp.a", false, true, &context);
  ASSERT_NE(refused, nullptr);
  // One question covers the name and the password together.
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(refused->GroupUserName(), nullptr);
  EXPECT_EQ(refused->GroupPassword(), nullptr);
  // Without a window to ask there is no consent either.
  MSG_FolderInfoNews* unasked = master->FindOrCreateNewsFolder("me:pw@news.example.org:8119", "comp.b", false, true);
  ASSERT_NE(unasked, nullptr);
  EXPECT_EQ(unasked->GroupUserName(), nullptr);

  // From here on the user agrees. Each case uses another group, so what an earlier one stored, or
  // didn't, can't show up in it.
  confirmAnswer = 1;
  MSG_FolderInfoNews* kept =
      master->FindOrCreateNewsFolder("me:pw@news.example.org:8119", "comp.c", false, true, &context);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->GroupUserName(), nullptr);
  EXPECT_STRNE(kept->GroupUserName(), "me");  // stored obscured
  // The stored text can be turned back into what was typed. The revealed copies belong to the
  // caller and are freed below.
  char* user = SUI_RevealString(kept->GroupUserName());
  char* password = SUI_RevealString(kept->GroupPassword());
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  EXPECT_STREQ(user, "me");
  EXPECT_STREQ(password, "pw");
  std::free(user);
  std::free(password);
  // A user part without a password keeps the name only.
  MSG_FolderInfoNews* nameOnly =
      master->FindOrCreateNewsFolder("you:@news.example.org:8119", "comp.d", false, true, &context);
  ASSERT_NE(nameOnly, nullptr);
  // "you:" has a colon but nothing after it. The empty password isn't stored as an obscured empty
  // text but left out.
  EXPECT_NE(nameOnly->GroupUserName(), nullptr);
  EXPECT_EQ(nameOnly->GroupPassword(), nullptr);
}

// The newsrcs are read while the master is still open, so each subscription must be on disk when
// the call returns.
TEST_F(NewsTest, SubscribingAppendsToTheNewsrc) {
  Open();
  MSG_FolderInfoNews* f = master->SubscribeToNewsUrl("news://news.example.org:8119/comp.lang.c");
  ASSERT_NE(f, nullptr);
  // The line goes to the file of the host the address names, here the one with the port in its
  // name.
  EXPECT_EQ(Newsrc(".newsrc-news.example.org:8119"), "comp.lang.c: \n");
  MSG_FolderInfoNews* g = master->SubscribeToGroup(master->DefaultNewsHost(), "alt.test");
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->Subscribed());
  EXPECT_TRUE(g->FlagWord() & 0x8000);
  EXPECT_EQ(Newsrc(".newsrc"), "alt.test: \n");
  // Without a host the configured server is meant.
  MSG_FolderInfoNews* bare = master->SubscribeToNewsUrl("news:rec.food");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Host(), master->DefaultNewsHost());
  EXPECT_STREQ(bare->FolderName(), "rec.food");
  // The earlier line stays and the new one follows it, in the order of subscribing.
  EXPECT_EQ(Newsrc(".newsrc"), "alt.test: \nrec.food: \n");
  // Unknown servers are not subscribed to from a URL; bad groups never.
  EXPECT_EQ(master->SubscribeToNewsUrl("news://unknown.example/comp.x"), nullptr);
  EXPECT_EQ(master->SubscribeToNewsUrl("news://news.example.org:8119/x..y"), nullptr);
}

// A folder list whose loads are written down instead of run.
class ComposingFolderPane : public MSG_FolderPane {
 public:
  using MSG_FolderPane::MSG_FolderPane;
  // Notes the address and starts nothing. The commands in the test below still return eSUCCESS, so
  // they don't take their status from this result.
  int RunUrl(URLRecord* record, bool) override {
    urls.push_back(record->address ? record->address : "");
    return -1;
  }
  std::vector<std::string> urls;
};

// New Msg over newsgroups addresses them, on their one server; New
// Newsgroup Message over one group posts to it.
TEST_F(NewsTest, ComposingOverSelectedNewsgroupsAddressesThem) {
  Open();
  // A mail folder, to mix with the groups in a selection and to use alone.
  MSG_FolderInfo* local = master->ResolveFolderUrl("Inbox", true);
  ASSERT_NE(local, nullptr);
  MSG_FolderInfoNews* a = master->SubscribeToGroup(master->DefaultNewsHost(), "alt.test");
  MSG_FolderInfoNews* b = master->SubscribeToGroup(master->DefaultNewsHost(), "alt.two");
  MSG_FolderInfoNews* other = master->SubscribeToNewsUrl("news://news.example.org:8119/comp.lang.c");
  MSG_FolderInfoNews* secure = master->SubscribeToNewsUrl("snews://secure.example/sec.group");
  ASSERT_TRUE(a && b && other && secure);
  other->SetSubscribed(true);
  secure->SetSubscribed(true);
  ComposingFolderPane pane(&context, master);
  // The lines are built after all the folders exist, because the cases below select by line. The
  // lookup gives a negative line for a folder that isn't shown, which the loop checks before it
  // runs a command.
  pane.BuildLines();
  auto line = [&](MSG_FolderInfo* f) { return pane.LineOfFolder(f, true); };

  // Groups are joined with a comma, written %2C. The host carries its port when it isn't the usual
  // one (%3A8119), and a secure one ends in "/secure" (%2Fsecure). Mail folders among the groups
  // are skipped. One message can go to one server only, so groups on two servers give -469 and
  // nothing is composed. Command 48 wants a group and has no meaning over a mail folder.
  struct Case {
    std::vector<MSG_FolderInfo*> selected;
    int32_t command;
    MsgStatus status;
    const char* url;  // none when nothing is composed
  } cases[] = {
      {{a}, 51, eSUCCESS, "mailto:?newsgroups=alt.test&newshost=default.example"},
      {{local, a, b}, 51, eSUCCESS, "mailto:?newsgroups=alt.test%2Calt.two&newshost=default.example"},
      {{other}, 51, eSUCCESS, "mailto:?newsgroups=comp.lang.c&newshost=news.example.org%3A8119"},
      {{secure}, 51, eSUCCESS, "mailto:?newsgroups=sec.group&newshost=secure.example%2Fsecure"},
      {{a, other}, 51, -469, nullptr},
      // Only mail folders: a message with empty newsgroups.
      {{local}, 51, eSUCCESS, "mailto:?newsgroups="},
      {{b}, 48, eSUCCESS, "mailto:?newsgroups=alt.two&newshost=default.example"},
      {{local}, 48, eUNKNOWN, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> lines;
    for (MSG_FolderInfo* f : c.selected) lines.push_back(line(f));
    // Names the command and the size of the selection in each failure from this round.
    SCOPED_TRACE(std::to_string(c.command) + " over " + std::to_string(lines.size()) + " lines");
    for (int32_t l : lines) ASSERT_GE(l, 0);
    pane.urls.clear();
    EXPECT_EQ(pane.RunCommand(c.command, lines.data(), static_cast<int32_t>(lines.size())), c.status);
    if (c.url) EXPECT_EQ(pane.urls, std::vector<std::string>{c.url});
    else EXPECT_TRUE(pane.urls.empty());
  }
  // The command state has to agree with the cases above: on over a group, off over a mail folder.
  // The second query finds the variable true from the first, so it has to write its answer.
  bool enabled = false;
  int32_t one = line(a), mail = line(local);
  ASSERT_EQ(pane.QueryCommandState(48, &one, 1, &enabled, nullptr, nullptr, nullptr), eSUCCESS);
  EXPECT_TRUE(enabled);
  ASSERT_EQ(pane.QueryCommandState(48, &mail, 1, &enabled, nullptr, nullptr, nullptr), eSUCCESS);
  EXPECT_FALSE(enabled);
}

// With news switched off there is no host list and nothing to report. With news on but no
// directory to read there is also no list, and the user is told once.
TEST_F(NewsTest, NewsOffHasNoHostsAndUnreadableDirectoryAlertsOnce) {
  // Written before Open, since the list is made when the master opens.
  PREF_WriteBool("news.enabled", false);
  Open();
  EXPECT_EQ(master->NewsHostList(), nullptr);
  EXPECT_EQ(master->LookupNewsHost("default.example", false, -1), nullptr);
  EXPECT_EQ(master->FolderForUrl("news://news.example.org:8119/comp.lang.c", true, &context), nullptr);
  // A pane gives the master a window to show an alert in, so this is where a message would appear
  // if there were one.
  auto* quiet = new MSG_Pane(&context, master);
  EXPECT_TRUE(panes_test::Alerts().empty());
  delete quiet;
  MSG_DisposeMaster(master);
  // Set to null after disposing so that no test step or TearDown uses the old master.
  master = nullptr;

  PREF_WriteBool("news.enabled", true);
  XP_SetNewsDirectorySetting((base + "/missing").c_str());
  // The same prefs serve the second master. The missing directory is noted at opening and reported
  // when a pane comes up.
  master = MSG_OpenMaster(prefs);
  EXPECT_EQ(master->NewsHostList(), nullptr);
  auto* first = new MSG_Pane(&context, master);
  // The second pane on the same master must not bring the message again.
  auto* second = new MSG_Pane(&context, master);
  ASSERT_EQ(panes_test::Alerts().size(), 1u);
  EXPECT_EQ(panes_test::Alerts()[0].rfind("Failed to initialize news servers.", 0), 0u);
  delete second;
  delete first;
}

}  // namespace

namespace {

// A pane that claims to be a thread pane showing the given group, without a view behind it. That
// is enough for navigation and command states, which ask for the kind and the folder.
class GroupPane : public MSG_Pane {
 public:
  GroupPane(ViewContext* context, MSG_Master* master, MSG_FolderInfo* shown)
      : MSG_Pane(context, master), shown_(shown) {}
  int32_t PaneKind() override { return MSG_THREADPANE; }
  MSG_FolderInfo* ShownFolder() override { return shown_; }
  // Notes the code of each bracket that is opened and passes the call on, so the base class keeps
  // its own count of open brackets right.
  void NoticeBegin(int32_t code, int32_t first, int32_t count) override {
    brackets.push_back(code);
    MSG_Pane::NoticeBegin(code, first, count);
  }
  std::vector<int32_t> brackets;

 private:
  MSG_FolderInfo* shown_;
};

// The default host with three groups: two share the first part of their names, comp, and the third
// lies outside. The shown one has ten articles, all read, so whatever is unread was put into
// another group by the test itself.
class NewsNavigationTest : public NewsTest {
 protected:
  void SetUp() override {
    NewsTest::SetUp();
    Open();
    MSG_NewsHost* host = master->DefaultNewsHost();
    current = master->NewsGroupFolder(host, "comp.lang.c", true);
    sameCategory = master->NewsGroupFolder(host, "comp.std.c", true);
    other = master->NewsGroupFolder(host, "rec.food", true);
    ASSERT_TRUE(current && sameCategory && other);
    SetCounts(current, 0, 10);
    pane = new GroupPane(&context, master, current);
  }
  void TearDown() override {
    // The pane belongs to the master, which the base TearDown disposes, so the pane goes first.
    delete pane;
    NewsTest::TearDown();
  }
  bool Enabled(int32_t motion) {
    bool on = false;
    EXPECT_EQ(MSG_QueryNavigation(pane, motion, 0, &on, nullptr), 0);
    return on;
  }
  // Runs the motion and returns the group it leads to, or null when it leads to none, for example
  // because the user refused. The variable starts with a real folder so that null is known to come
  // from the call.
  MSG_FolderInfo* NavigateTo(int32_t motion) {
    MSG_FolderInfo* folder = current;  // cleared by the entry
    int32_t line = -1;
    EXPECT_EQ(MSG_NavigateLines(pane, motion, 0, nullptr, &line, nullptr, &folder), 0);
    return folder;
  }
  MSG_FolderInfoNews *current = nullptr, *sameCategory = nullptr, *other = nullptr;
  GroupPane* pane = nullptr;
};

// Preference 2 keeps motions 1, 5 and 14 in the shown group, where nothing is unread, and leaves
// just motion 11 free to go on. With 0, motions 5 and 8 find the unread group too, and no question
// is put.
TEST_F(NewsNavigationTest, CrossFolderRuleFollowsThePreference) {
  EXPECT_FALSE(Enabled(5));  // nothing unread anywhere
  // Three unread articles outside the category are now the one place to go.
  SetCounts(other, 3, 3);
  PREF_WriteInt("mailnews.nav_crosses_folders", 2);
  EXPECT_FALSE(Enabled(5));
  EXPECT_TRUE(Enabled(11));  // the next unread group always may
  EXPECT_FALSE(Enabled(14));
  EXPECT_FALSE(Enabled(1));  // stays inside the folder
  PREF_WriteInt("mailnews.nav_crosses_folders", 0);
  EXPECT_TRUE(Enabled(5));
  EXPECT_TRUE(Enabled(8));
  EXPECT_EQ(NavigateTo(5), other);
  EXPECT_TRUE(questions.empty());
}

// Preference 1 puts a question before a motion leaves the category. Refusing gives no folder,
// agreeing gives the next unread group.
TEST_F(NewsNavigationTest, AskingBeforeLeavingTheCategory) {
  PREF_WriteInt("mailnews.nav_crosses_folders", 1);
  SetCounts(other, 2, 2);
  confirmAnswer = 0;
  EXPECT_EQ(NavigateTo(5), nullptr);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Advance to next unread message in rec.food?");
  confirmAnswer = 1;
  EXPECT_EQ(NavigateTo(8), other);
  // Within the category nobody is asked; motion 11 never asks.
  SetCounts(sameCategory, 1, 1);
  questions.clear();
  // comp.std.c comes before rec.food, which also has unread articles, and it shares the category
  // with the shown group, so nobody is asked although the answer is still set to agree.
  EXPECT_EQ(NavigateTo(5), sameCategory);
  SetCounts(other, 2, 2);
  // Marks the one article of the sibling as read, so the search goes past it to rec.food again.
  SetCounts(sameCategory, 0, 1);
  // Set to refuse, so a question put by motion 11 would show in the result as well as in the list.
  confirmAnswer = 0;
  EXPECT_EQ(NavigateTo(11), other);
  EXPECT_TRUE(questions.empty());
  // Trash folders are never the next unread one.
  other->AddFlagBits(folderflag::kTrash);
  // The other two groups have nothing unread and the third is now a trash folder, so the search
  // ends without a folder.
  EXPECT_EQ(master->NextUnreadFolder(current), nullptr);
}

// The states of commands over a pane that shows a group. The two commands that depend on pages
// named by the server are off until the server has named them.
TEST_F(NewsNavigationTest, NewsCommandStates) {
  struct Case {
    int32_t command;
    bool enabled;
    const char* label;
  };
  auto check = [&](const Case& c) {
    // Starts as the opposite of what is expected, and the label as a text no command has, so a
    // query that writes nothing fails.
    bool on = !c.enabled;
    const char* label = "unset";
    EXPECT_EQ(MSG_QueryCommandState(pane, c.command, nullptr, 0, &on, nullptr, &label, nullptr), 0);
    EXPECT_EQ(on, c.enabled) << c.command;
    if (c.label) {
      EXPECT_STREQ(label, c.label) << c.command;
    }
  };
  for (const Case& c :
       {Case{0, true, "Get New News Articles"}, Case{1, true, nullptr}, Case{14, false, "New Newsgroup"},
        Case{15, false, nullptr}, Case{12, false, nullptr}, Case{38, false, nullptr}})
    check(c);
  // NGURL switches command 14 on and MODURL command 15. Both are noted on the host of the shown
  // group, where the pane looks.
  current->Host()->NoteServerProperty("NGURL", "http://news.example/new");
  current->Host()->NoteServerProperty("MODURL", "http://news.example/mod");
  check({14, true, "New Newsgroup"});
  check({15, true, nullptr});
}

// A command that marks articles opens one notice bracket and closes it again, so listeners see one
// change and not one for each line.
TEST_F(NewsNavigationTest, MarkingCommandsAreBracketed) {
  // Out of order on purpose: a selection needn't come sorted.
  const int32_t lines[] = {3, 1, 2};
  for (int32_t command : {40, 43, 58, 59, 60, 61, 62, 70}) {
    pane->brackets.clear();
    EXPECT_EQ(MSG_RunPaneCommand(pane, command, lines, 3), 0) << command;
    EXPECT_EQ(pane->brackets, std::vector<int32_t>{0}) << command;
    // Back at 0 means that the bracket was closed, which the list of codes alone can't show.
    EXPECT_EQ(pane->NoticeDepth(), 0);
  }
  pane->brackets.clear();
  EXPECT_EQ(MSG_RunPaneCommand(pane, 71, lines, 3), 0);
  EXPECT_TRUE(pane->brackets.empty());  // without a view there is nothing to mark
}

TEST(PaneNavigation, WithoutAFolder) {
  // Neither window nor master: the entry must notice that no folder is shown before it uses
  // either.
  MSG_Pane pane(nullptr, nullptr);
  // Not a folder at all, just an address that isn't null. It is compared and not followed, and
  // shows that the entry clears the result even when it fails.
  MSG_FolderInfo* folder = reinterpret_cast<MSG_FolderInfo*>(&pane);
  int32_t line = -1;
  EXPECT_EQ(MSG_NavigateLines(&pane, 5, 0, nullptr, &line, nullptr, &folder), static_cast<int>(0xff00ffe1u));
  EXPECT_EQ(folder, nullptr);
}

}  // namespace

namespace {

// A group accepts HTML through its own mark or through a mark on a category above it. The two
// differ when the mark is taken away, since a category's mark serves other groups as well.
TEST_F(NewsTest, HtmlMarksOfGroupsAndCategories) {
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  MSG_FolderInfoNews* group = master->NewsGroupFolder(host, "comp.lang.c", true);
  MSG_FolderInfoNews* sibling = master->NewsGroupFolder(host, "comp.lang.java", true);
  ASSERT_TRUE(group && sibling);
  // The answer is 1 or 0 for a group and -1 for a folder that is no newsgroup.
  EXPECT_EQ(master->GroupAcceptsHtml(master->LocalMailRoot()), -1);
  EXPECT_EQ(master->GroupAcceptsHtml(group), 0);
  EXPECT_EQ(master->SetGroupAcceptsHtml(group, &context, true), 0);
  EXPECT_EQ(master->GroupAcceptsHtml(group), 1);
  // The mark on one group doesn't reach its sibling.
  EXPECT_EQ(master->GroupAcceptsHtml(sibling), 0);
  EXPECT_EQ(master->SetGroupAcceptsHtml(group, &context, false), 0);  // its own mark: no question
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(master->GroupAcceptsHtml(group), 0);

  // A category's mark covers its groups; clearing one group asks first.
  msg_GroupRecord* lang = host->FindGroupRecord("comp.lang.c")->Parent();
  // comp.lang and comp above it are both marked, so clearing just the nearer one would leave the
  // groups covered by the other.
  lang->SetFlag(grouprec::kHtmlOkTree, true);
  lang->Parent()->SetFlag(grouprec::kHtmlOkTree, true);
  EXPECT_EQ(master->GroupAcceptsHtml(sibling), 1);
  confirmAnswer = 0;
  // After a refusal the call returns -1 and both marks stay, as the check below shows.
  EXPECT_EQ(master->SetGroupAcceptsHtml(group, &context, false), -1);
  ASSERT_EQ(questions.size(), 1u);
  // The question names the nearest marked category, comp.lang, and not comp above it. The start of
  // the text is compared, not what follows.
  EXPECT_EQ(questions[0].rfind("The newsgroup comp.lang.c was marked to accept HTML mail because all\n"
                               "newsgroups beginning with comp.lang were marked",
                               0),
            0u)
      << questions[0];
  EXPECT_EQ(master->GroupAcceptsHtml(group), 1);
  confirmAnswer = 1;
  EXPECT_EQ(master->SetGroupAcceptsHtml(group, &context, false), 0);
  EXPECT_EQ(master->GroupAcceptsHtml(group), 0);
  EXPECT_EQ(master->GroupAcceptsHtml(sibling), 0);  // the categories' marks went with it
  EXPECT_FALSE(lang->Flags() & grouprec::kHtmlOkTree);
  EXPECT_FALSE(lang->Parent()->Flags() & grouprec::kHtmlOkTree);
}

// The same answers through the plain functions, including the null arguments that the methods
// can't be given.
TEST_F(NewsTest, TheFunctionEntriesForGroupsHtmlAndCategories) {
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  MSG_FolderInfoNews* group = master->NewsGroupFolder(host, "comp.lang.c", true);
  MSG_FolderInfoNews* lang = master->NewsGroupFolder(host, "comp.lang", true);
  ASSERT_TRUE(group && lang);
  EXPECT_EQ(MSG_GroupAcceptsHtml(master, master->LocalMailRoot()), -1);
  // A missing master gives the same -1 as a folder that is no group.
  EXPECT_EQ(MSG_GroupAcceptsHtml(nullptr, group), -1);
  EXPECT_EQ(MSG_SetGroupAcceptsHtml(master, group, &context, true), 0);
  EXPECT_EQ(MSG_GroupAcceptsHtml(master, group), 1);

  EXPECT_EQ(MSG_GetCategoryContainerOfGroup(nullptr), nullptr);
  EXPECT_EQ(MSG_GetCategoryContainerOfGroup(master->LocalMailRoot()), nullptr);
  // A group outside all categories counts as its own container, so the caller gets a usable folder
  // for each newsgroup.
  EXPECT_EQ(MSG_GetCategoryContainerOfGroup(group), group);
  // Marks comp.lang as a category, after which the group below it gives another answer.
  ASSERT_GE(host->ChangeCategoryContainer("comp.lang", true), 0);
  MSG_FolderInfo* container = MSG_GetCategoryContainerOfGroup(host->GroupFolderNamed("comp.lang.c"));
  ASSERT_NE(container, nullptr);
  // Compared by name and not with the pointer taken earlier: changing the mark can put a new
  // folder in the old one's place.
  EXPECT_STREQ(container->FolderName(), "comp.lang");
}

// A host whose comp.lang is a category: subscribing comp.lang.c subscribes
// the category, whose folder (kind 4) stands one level above the group and
// is the group's category container.
TEST_F(NewsTest, ASubscribedGroupOfACategoryShowsBelowItsContainer) {
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  // The newsrc is empty, so the group is known through this record; it stands below comp.lang
  // before that is marked as a category.
  ASSERT_NE(host->FindGroupRecord("comp.lang.c"), nullptr);
  ASSERT_GE(host->ChangeCategoryContainer("comp.lang", true), 0);
  // The call returns the category's folder, not the group that was named. The group is looked up
  // separately below.
  MSG_FolderInfoNews* container = host->SubscribeGroup("comp.lang.c");
  ASSERT_NE(container, nullptr);
  EXPECT_STREQ(container->FolderName(), "comp.lang");
  EXPECT_EQ(container->FolderKind(), 4);
  MSG_FolderInfoNews* group = host->GroupFolderNamed("comp.lang.c");
  ASSERT_NE(group, nullptr);
  // Both became subscribed by the one call.
  EXPECT_TRUE(group->Subscribed());
  EXPECT_EQ(group->Parent(), container);
  EXPECT_EQ(group->TreeDepth(), container->TreeDepth() + 1);
  // The bit a group carries while it stands below a category; the next test shows it going away
  // with the mark.
  EXPECT_TRUE(group->FlagWord() & 0x10000);
  EXPECT_EQ(MSG_GetCategoryContainerOfGroup(group), container);
  // A category is its own container as well.
  EXPECT_EQ(MSG_GetCategoryContainerOfGroup(container), container);
}

// A subscribed group that the listing marks as a category becomes a kind-4
// folder in its place, keeping its read articles in the newsrc and taking
// the category's groups below it; unmarked, it is a plain group again and
// its groups go back below the host.
TEST_F(NewsTest, ChangingACategoryMarkSwapsTheGroupsFolderKind) {
  Open();
  master->FolderTreeRoot();
  MSG_NewsHost* host = master->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  // comp.lang gets a neighbour on either side, so a folder put at the front or the end instead of
  // in its place would be noticed.
  MSG_FolderInfoNews* first = host->SubscribeGroup("alt.first");
  MSG_FolderInfoNews* lang = host->SubscribeGroup("comp.lang");
  MSG_FolderInfoNews* last = host->SubscribeGroup("misc.last");
  MSG_FolderInfoNews* c = host->SubscribeGroup("comp.lang.c");
  ASSERT_TRUE(first && lang && last && c);
  MSG_FolderInfo* hostFolder = lang->Parent();
  ASSERT_NE(hostFolder, nullptr);
  // While comp.lang is a plain group, comp.lang.c stands beside it and not below it.
  ASSERT_EQ(c->Parent(), hostFolder);
  // Articles 1-7 are read. The counts on the next line, 3 unread of 10, describe the same seven,
  // so the set stays 1-7.
  lang->ArticleSetOf()->AddRange(1, 7);
  SetCounts(lang, 3, 10);
  // The position to compare with after each of the two swaps.
  const int at = hostFolder->SubfolderArray()->FindFrom(0, lang);

  // 1 says that something changed; the last call of the test, which asks for what already holds,
  // gives 0.
  ASSERT_EQ(host->ChangeCategoryContainer("comp.lang", true), 1);
  // Looked up again because the folder object is replaced. The pointer taken before the change
  // isn't used any more, while comp.lang.c is moved and its pointer stays good.
  MSG_FolderInfoNews* container = host->GroupFolderNamed("comp.lang");
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->FolderKind(), 4);
  EXPECT_TRUE(container->Subscribed());
  EXPECT_EQ(container->Parent(), hostFolder);
  EXPECT_EQ(hostFolder->SubfolderArray()->FindFrom(0, container), at);
  EXPECT_TRUE(container->FlagWord() & 0x4000);
  // The server's numbers move to the new folder, so the counts need no new question to the server.
  EXPECT_EQ(container->ServerHigh(), 10);
  EXPECT_EQ(c->Parent(), container);
  EXPECT_TRUE(c->FlagWord() & 0x10000);
  EXPECT_EQ(c->TreeDepth(), container->TreeDepth() + 1);
  // The host's list must hold the new folder once, neither missing nor doubled, since the newsrc
  // is written from the host's groups.
  EXPECT_EQ(std::count(host->GroupFolders().begin(), host->GroupFolders().end(), container), 1);
  // Written out to show that the read set survived the swap; the same line is expected after the
  // way back.
  ASSERT_EQ(host->StoreNewsrcFile(), 0);
  EXPECT_NE(Newsrc(".newsrc").find("comp.lang: 1-7\n"), std::string::npos) << Newsrc(".newsrc");

  ASSERT_EQ(host->ChangeCategoryContainer("comp.lang", false), 1);
  MSG_FolderInfoNews* plain = host->GroupFolderNamed("comp.lang");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->FolderKind(), 2);
  EXPECT_EQ(plain->Parent(), hostFolder);
  EXPECT_EQ(hostFolder->SubfolderArray()->FindFrom(0, plain), at);
  EXPECT_FALSE(plain->FlagWord() & (0x4000 | 0x10000));
  // The category's groups were handed back to the host before the folder became a plain one.
  EXPECT_EQ(plain->ChildCount(), 0);
  EXPECT_EQ(c->Parent(), hostFolder);
  EXPECT_FALSE(c->FlagWord() & 0x10000);
  ASSERT_EQ(host->StoreNewsrcFile(), 0);
  EXPECT_NE(Newsrc(".newsrc").find("comp.lang: 1-7\n"), std::string::npos) << Newsrc(".newsrc");
  // Marking it again changes nothing that is already so.
  EXPECT_EQ(host->ChangeCategoryContainer("comp.lang", false), 0);
  EXPECT_EQ(host->GroupFolderNamed("comp.lang"), plain);
}

// What the protocol modules store and find again (always obscured): the
// POP server's with the local Inbox's summary, else the remembered one;
// another host's for the run; the POP one never for another SMTP user.
TEST_F(NewsTest, MailPasswordsComeBackFromWhereTheyWereStored) {
  // Goes through the places a mail password can come from: the run's memory for other hosts, the
  // remembered preference, and the Inbox's summary. What is stored is returned as it is; these
  // functions don't obscure or reveal it.
  Open();
  PREF_WriteString("network.hosts.pop_server", "pop.example");
  PREF_WriteString("mail.pop_name", "ann");
  EXPECT_EQ(MSG_GetMailPasswordForHost(master, "smtp.example"), nullptr);
  MSG_StoreMailPassword(master, "smtp.example", "obscured-smtp");
  // Host names are compared without regard to case.
  char* got = MSG_GetMailPasswordForHost(master, "SMTP.Example");
  EXPECT_STREQ(got, "obscured-smtp");
  free(got);

  // The Inbox has no summary yet, so the preference is the one source for the POP server.
  PREF_WriteString("mail.pop_password", "remembered-pop");
  got = MSG_GetMailPasswordForHost(master, "pop.example");
  EXPECT_STREQ(got, "remembered-pop");
  free(got);
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, true);
  ASSERT_NE(inbox, nullptr);
  ASSERT_NE(inbox->AsMailFolder(), nullptr);
  MailDB* db = nullptr;
  // Makes the summary, because the next store puts the password into it. It is closed before that,
  // so the store can open it for itself.
  ASSERT_EQ(MailDB::OpenSummary(inbox->AsMailFolder()->Path(), true, &db, false), 0);
  db->Close(true);
  MSG_StoreMailPassword(master, "pop.example", "confirmed-pop");
  got = MSG_GetMailPasswordForHost(master, "pop.example");
  // The value in the summary wins over the preference, which still holds "remembered-pop".
  EXPECT_STREQ(got, "confirmed-pop");
  free(got);
  // The SMTP user is now bob while the POP user is ann, so the password on file would be the wrong
  // one, and none is given.
  PREF_WriteString("mail.smtp_name", "bob");
  EXPECT_EQ(MSG_GetMailPasswordForHost(master, "pop.example"), nullptr);
  // Preferences belong to the process; left in place they would change the hosts and passwords of
  // later tests.
  PREF_ClearUserPref("mail.smtp_name");
  PREF_ClearUserPref("mail.pop_password");
  PREF_ClearUserPref("mail.pop_name");
  PREF_ClearUserPref("network.hosts.pop_server");
}

// The POP password goes only to the user the SMTP name names.
TEST_F(NewsTest, ThePasswordForAHostIsThePopOneOnlyForItsOwnUser) {
  Open();
  PREF_WriteString("network.hosts.pop_server", "pop.example");
  // Here the password is the one the POP module holds in memory, in the clear, and not one from
  // the summary.
  NET_SetPop3UserName("ann");
  NET_SetPop3Password("secret");
  // The host matches in either case, the user name just as it is spelled: "Ann" isn't "ann". An
  // empty SMTP name means the same user as for POP.
  struct {
    const char* host;
    const char* smtpName;
    const char* password;  // null: none
  } cases[] = {{"pop.example", "", "secret"},   {"POP.Example", "", "secret"},   {"pop.example", "ann", "secret"},
               {"pop.example", "bob", nullptr}, {"pop.example", "Ann", nullptr}, {"other.example", "", nullptr}};
  for (const auto& c : cases) {
    PREF_WriteString("mail.smtp_name", c.smtpName);
    char* got = MSG_GetPasswordForHost(master, c.host);
    if (c.password) EXPECT_STREQ(got, c.password) << c.host << " " << c.smtpName;
    else EXPECT_EQ(got, nullptr) << c.host << " " << c.smtpName;
    // The copy is the caller's and holds a readable password, so it is wiped as it is freed.
    if (got) NET_WipeAndFree(got);
  }
  NET_SetPop3Password(nullptr);
  PREF_WriteString("mail.smtp_name", "");
  // Host and user match again, so the null comes from the module holding no password.
  EXPECT_EQ(MSG_GetPasswordForHost(master, "pop.example"), nullptr);
  NET_SetPop3UserName(nullptr);
  PREF_ClearUserPref("network.hosts.pop_server");
  PREF_ClearUserPref("mail.smtp_name");
}

}  // namespace

namespace {

// A pane of a chosen kind showing a chosen folder, for the rules that depend on what is on screen.
// The tests make it as a local variable, so it is gone before TearDown disposes the master.
class ShownPane : public MSG_Pane {
 public:
  ShownPane(ViewContext* context, MSG_Master* master, int32_t kind, MSG_FolderInfo* shown)
      : MSG_Pane(context, master), kind_(kind), shown_(shown) {}
  int32_t PaneKind() override { return kind_; }
  MSG_FolderInfo* ShownFolder() override { return shown_; }

 private:
  int32_t kind_;
  MSG_FolderInfo* shown_;
};

// An address can be followed in the window when it names the group on show or an article; another
// group needs another window.
TEST_F(NewsTest, NewsUrlsInAWindowShowingAGroup) {
  Open();
  MSG_FolderInfoNews* group = master->NewsGroupFolder(master->DefaultNewsHost(), "comp.lang.c", true);
  ASSERT_NE(group, nullptr);
  context.type = 1;
  // A thread pane and a message pane in the same window, both on the group, as when articles are
  // being read.
  ShownPane thread(&context, master, MSG_THREADPANE, group);
  ShownPane message(&context, master, MSG_MESSAGEPANE, group);
  EXPECT_FALSE(MSG_UrlNeedsOtherWindow(&context, "news://default.example/comp.lang.c", false));
  EXPECT_TRUE(MSG_UrlNeedsOtherWindow(&context, "news://default.example/rec.food", false));
  EXPECT_FALSE(MSG_UrlNeedsOtherWindow(&context, "news:abc@host.example", false));
  // The group the URL named was made on the way; a bad name makes none.
  EXPECT_NE(master->DefaultNewsHost()->GroupFolderNamed("rec.food"), nullptr);
  // The name is refused, so there is no folder that could equal the shown one, and the answer is
  // the same as for a different group.
  EXPECT_TRUE(MSG_UrlNeedsOtherWindow(&context, "news://default.example/re..c", false));
}

}  // namespace

// A newsgroup's offline and retention settings live in its summary; a
// record that says "use defaults" answers with the preferences.
TEST_F(NewsTest, OfflineAndRetentionSettingsOfAGroup) {
  // Writes each of the three kinds of settings twice or once and reads them back: with the group's
  // own values, and for the download and header settings also with "use defaults".
  Open();
  MSG_FolderInfoNews* group = master->NewsGroupFolder(master->DefaultNewsHost(), "comp.lang.c", true);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(MSG_WriteOfflineDownloadSettings(group, false, true, true, false, 9), 0);
  // Each variable starts with the opposite of what was written, so a field that the read leaves
  // out is noticed.
  bool useDefaults = true, select = false, unread = false, byDate = true;
  int32_t days = 0;
  MSG_ReadOfflineDownloadSettings(group, &useDefaults, &select, &unread, &byDate, &days);
  EXPECT_FALSE(useDefaults);
  EXPECT_TRUE(select);
  EXPECT_TRUE(unread);
  EXPECT_FALSE(byDate);
  EXPECT_EQ(days, 9);

  // Without use_days, the number in "increments" stands for a span: 4 gives 183 days and 0 gives
  // 1. The values 6 and -1 give 0. With use_days the plain number of days counts, so 12 comes back
  // although "increments" is 4.
  struct Case {
    bool useDays;
    int32_t increments, days, expected;
  } cases[] = {{false, 4, 0, 183}, {false, 6, 0, 0}, {false, -1, 0, 0}, {false, 0, 0, 1}, {true, 4, 12, 12}};
  for (const Case& c : cases) {
    PREF_WriteBool("offline.news.download.use_days", c.useDays);
    PREF_WriteInt("offline.news.download.increments", c.increments);
    PREF_WriteInt("offline.news.download.days", c.days);
    PREF_WriteBool("offline.news.download.unread_only", true);
    // Its own fields say otherwise; the defaults win.
    EXPECT_EQ(MSG_WriteOfflineDownloadSettings(group, true, false, false, true, 99), 0);
    // Set to false again in each round, since the round before left them true.
    useDefaults = false;
    unread = false;
    MSG_ReadOfflineDownloadSettings(group, &useDefaults, &select, &unread, &byDate, &days);
    EXPECT_TRUE(useDefaults);
    EXPECT_TRUE(unread);
    // Neither the record's own 99 nor the days of the round before may come back.
    EXPECT_EQ(days, c.expected) << c.increments;
  }

  EXPECT_EQ(MSG_WriteHeaderRetention(group, false, 2, true, 5, 300), 0);
  bool onlyUnread = false;
  int32_t method = 0, count = 0;
  MSG_ReadHeaderRetention(group, &useDefaults, &method, &onlyUnread, &days, &count);
  EXPECT_FALSE(useDefaults);
  EXPECT_EQ(method, 2);
  EXPECT_TRUE(onlyUnread);
  EXPECT_EQ(days, 5);
  EXPECT_EQ(count, 300);
  // The record below still holds method 2 and 5 days; these two preferences are what must come
  // back once it says "use defaults".
  PREF_WriteInt("news.keep.method", 1);
  PREF_WriteInt("news.keep.days", 30);
  EXPECT_EQ(MSG_WriteHeaderRetention(group, true, 2, true, 5, 300), 0);
  MSG_ReadHeaderRetention(group, &useDefaults, &method, &onlyUnread, &days, &count);
  EXPECT_TRUE(useDefaults);
  EXPECT_EQ(method, 1);
  EXPECT_EQ(days, 30);

  // For bodies there are just two values besides the flag: whether they go by age, and after how
  // many days.
  EXPECT_EQ(MSG_WriteBodyRetention(group, false, 1, 14), 0);
  int32_t byAge = 0;
  MSG_ReadBodyRetention(group, &useDefaults, &byAge, &days);
  EXPECT_FALSE(useDefaults);
  EXPECT_EQ(byAge, 1);
  EXPECT_EQ(days, 14);
}

// These settings live in newsgroup summaries. For a mail folder the write reports success but
// keeps nothing, and the read answers "use defaults" and leaves the other fields as they were.
TEST_F(NewsTest, SettingsOfAMailFolderAreNeitherStoredNorRead) {
  Open();
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, true);
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(MSG_WriteOfflineDownloadSettings(inbox, false, true, true, true, 3), 0);
  bool useDefaults = true, select = false, unread = false, byDate = false;
  // A value no setting would give, so finding it again shows that the read didn't touch it.
  int32_t days = -7;
  MSG_ReadOfflineDownloadSettings(inbox, &useDefaults, &select, &unread, &byDate, &days);
  EXPECT_TRUE(useDefaults);
  EXPECT_FALSE(select);
  EXPECT_EQ(days, -7);
  int32_t byAge = -1;
  MSG_ReadBodyRetention(inbox, &useDefaults, &byAge, &days);
  EXPECT_EQ(byAge, -1);
  // The download entry, unlike the settings, reports an error for a folder that is no newsgroup.
  EXPECT_EQ(MSG_FetchGroupForOffline(master, nullptr, inbox), -1);
}

namespace {

// The host entries over the news host and two IMAP hosts (no server: only
// the table and what the hosts keep).
TEST_F(NewsTest, TheHostEntriesAnswerByViewByNameAndByTable) {
  Open();
  MSG_NewsHost* news = master->DefaultNewsHost();
  ASSERT_NE(news, nullptr);
  // The two IMAP hosts differ in what the checks below look at: the first is secure, uses
  // subscriptions and remembers its password, the second does none of these.
  MSG_IMAPHost* imap = MSG_AddImapHost(master, "imap.example", true, "ann", false, 10, true, true, false, "", "", "");
  MSG_IMAPHost* plain =
      MSG_AddImapHost(master, "imap2.example", false, "ann", false, 10, false, false, false, "", "", "");
  ASSERT_TRUE(imap && plain);

  // Asking a host for its view as a particular kind gives null when it is of the other kind, so
  // callers can use the result as a test.
  EXPECT_EQ(MSG_GetNewsHost(news), news);
  EXPECT_EQ(MSG_GetImapHost(news), nullptr);
  EXPECT_EQ(MSG_GetNewsHost(imap), nullptr);
  EXPECT_EQ(MSG_GetImapHost(imap), imap);
  EXPECT_EQ(MSG_NewsHostFromHost(news), news);
  EXPECT_EQ(MSG_HostFromSubclass(imap), static_cast<MSG_Host*>(imap));
  EXPECT_STREQ(MSG_GetNewsHostName(news), news->HostName());
  // Each question has two entries, and they must agree for a news host as well as for an IMAP
  // host.
  for (MSG_Host* host : {static_cast<MSG_Host*>(news), static_cast<MSG_Host*>(imap)}) {
    EXPECT_EQ(MSG_GetHostPortOf(host), MSG_GetHostPort(host));
    EXPECT_EQ(MSG_GetHostSecure(host), MSG_HostUsesSSL(host));
  }
  EXPECT_EQ(MSG_GetHostPortOf(imap), 143);
  EXPECT_EQ(MSG_GetHostContainer(news), news->Container());

  // Hosts another test of this process configured may be listed too.
  const int32_t newsCount = master->GetHosts(nullptr, 0);
  const int32_t imapCount = MSG_CopyImapHostTable(master, nullptr, 0);
  ASSERT_GE(imapCount, 2);
  EXPECT_EQ(MSG_GetAllHosts(nullptr, nullptr, 0), -1);
  const int32_t total = newsCount + imapCount;
  ASSERT_EQ(MSG_GetAllHosts(master, nullptr, 0), total);
  // One slot more than there are hosts, set to null, so that a write past the given size can be
  // seen.
  std::vector<MSG_Host*> all(total + 1, nullptr);
  // The call returns the full number even when the array is too small, so a caller can tell that
  // it has to ask again with more room.
  EXPECT_EQ(MSG_GetAllHosts(master, all.data(), total - 1), total);
  EXPECT_EQ(all[total - 1], nullptr);  // never past the size
  EXPECT_EQ(MSG_GetAllHosts(master, all.data(), total), total);
  // News hosts come first and IMAP hosts after them, so the first IMAP host stands at index
  // newsCount.
  EXPECT_FALSE(all[0]->IsImapHost());
  EXPECT_TRUE(all[newsCount]->IsImapHost());
  EXPECT_NE(std::find(all.begin(), all.end(), static_cast<MSG_Host*>(imap)), all.end());
  std::vector<MSG_IMAPHost*> subscribing(imapCount, nullptr);
  const int32_t subscribers = MSG_GetSubscribingImapHosts(master, subscribing.data(), imapCount);
  // Cut to the number returned before the search; a negative result is taken as none.
  subscribing.resize(subscribers > 0 ? subscribers : 0);
  EXPECT_NE(std::find(subscribing.begin(), subscribing.end(), imap), subscribing.end());
  EXPECT_EQ(std::find(subscribing.begin(), subscribing.end(), plain), subscribing.end());

  struct {
    const char* name;
    int uses;  // -1: not in the table
    bool secure;
  } cases[] = {{"imap.example", 1, true}, {"imap2.example", 0, false}, {"nowhere.example", -1, false}};
  for (const auto& c : cases) {
    // 7 is neither of the two answers, so a call that reports success without writing the value
    // fails.
    uint8_t uses = 7;
    EXPECT_EQ(MSG_GetImapHostUsesSubscription(master, c.name, &uses), c.uses < 0 ? -1 : 0) << c.name;
    if (c.uses >= 0) {
      EXPECT_EQ(uses, c.uses) << c.name;
    }
    // A host that isn't in the table answers false here, where the call above returns an error.
    EXPECT_EQ(MSG_ImapHostIsSecure(master, c.name), c.secure) << c.name;
    EXPECT_FALSE(MSG_ImapHostDeletesByMoving(master, c.name)) << c.name;
  }
  // The delete model is read from the preference at the time of the question, so the host needs no
  // change of its own.
  PREF_WriteInt("mail.imap.server.imap2.example.delete_model", 1);
  EXPECT_TRUE(MSG_ImapHostDeletesByMoving(master, "imap2.example"));

  MSG_SetImapHostAdminUrl(master, "imap.example", "http://admin.example/");
  MSG_SetImapHostListsUrl(master, "imap.example", "http://lists.example/");
  MSG_SetImapHostFiltersUrl(master, "imap.example", "http://filters.example/");
  // An unknown host is passed over. The checks below show that the known one kept its addresses.
  MSG_SetImapHostListsUrl(master, "nowhere.example", "http://lists.example/");
  EXPECT_STREQ(imap->ManageAccountURL(), "http://admin.example/");
  EXPECT_STREQ(imap->ManageListsURL(), "http://lists.example/");
  EXPECT_STREQ(imap->ManageFiltersURL(), "http://filters.example/");
  // Being told the addresses counts as having heard from the server.
  EXPECT_TRUE(imap->ServerInfoReceived());

  // An IMAP host keeps the password obscured, and in its pref only when it
  // remembers passwords.
  MSG_SetPasswordForHost(master, "imap.example", "s3cret");
  MSG_SetPasswordForHost(master, "imap2.example", "other");
  ASSERT_NE(imap->Password(), nullptr);
  // What the host keeps isn't the text that was given, while the entry for reading it turns it
  // back.
  EXPECT_STRNE(imap->Password(), "s3cret");
  char* back = MSG_GetPasswordForHost(master, "imap.example");
  EXPECT_STREQ(back, "s3cret");
  if (back) NET_WipeAndFree(back);
  char* pref = nullptr;
  EXPECT_EQ(PREF_ReadStringCopy("mail.imap.server.imap.example.password", &pref), 0);
  // The preference holds the obscured text, the same one the host keeps.
  EXPECT_STREQ(pref, imap->Password());
  free(pref);
  pref = nullptr;
  PREF_ReadStringCopy("mail.imap.server.imap2.example.password", &pref);
  EXPECT_TRUE(!pref || !*pref);
  free(pref);

  // The POP server's goes to the POP module only when it holds one.
  PREF_WriteString("network.hosts.pop_server", "pop.example");
  MSG_SetPasswordForHost(master, "pop.example", "first");
  // The module held no password, so setting one for its server has no effect there.
  EXPECT_EQ(NET_GetPop3Password(), nullptr);
  NET_SetPop3Password("old");
  // Now there is an old one to replace. The host name matches in any case here too.
  MSG_SetPasswordForHost(master, "POP.example", "new");
  char* pop = NET_GetPop3Password();
  EXPECT_STREQ(pop, "new");
  if (pop) NET_WipeAndFree(pop);
  NET_SetPop3Password(nullptr);
  PREF_ClearUserPref("network.hosts.pop_server");

  // Removing by name gives -1 when there is no such host, and so also the second time for one
  // already removed.
  EXPECT_EQ(MSG_RemoveImapHostNamed(master, "nowhere.example"), -1);
  EXPECT_EQ(MSG_RemoveImapHostNamed(master, "imap2.example"), 0);
  EXPECT_EQ(MSG_GetImapHostNamed(master, "imap2.example"), nullptr);
  EXPECT_EQ(MSG_RemoveImapHostNamed(master, "imap2.example"), -1);
}

// The folder entries over local folders, a group and its container.
TEST_F(NewsTest, TheFolderEntriesAnswerForEachKindOfFolder) {
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  MSG_FolderInfoNews* group = master->NewsGroupFolder(host, "comp.lang.c", true);
  MSG_FolderInfo* root = MSG_GetLocalMailRoot(master);
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, true);
  MSG_FolderInfo* trash = master->FolderForFlag(folderflag::kTrash, true);
  ASSERT_TRUE(group && root && inbox && trash && host->Container());
  // A subfolder of the Trash serves three checks further down: the depth, the suggested parent and
  // whether it may be deleted.
  ASSERT_EQ(MSG_CreateFolder(master, trash, "Old"), 0);
  MSG_FolderInfo* old = trash->ChildByName("Old");
  ASSERT_NE(old, nullptr);

  // The Inbox is a mail folder that takes messages and has no news host. The group and its
  // server's container have neither a mail name nor messages put into them, but both lead to the
  // host. A null folder answers no to everything.
  struct {
    MSG_FolderInfo* folder;
    bool mailName;
    bool accepts;
    MSG_NewsHost* newsHost;
  } cases[] = {{inbox, true, true, nullptr},
               {group, false, false, host},
               {host->Container(), false, false, host},
               {nullptr, false, false, nullptr}};
  for (const auto& c : cases) {
    // The table has a null folder, so the label for failures is chosen with that in mind.
    const char* label = c.folder ? c.folder->FolderName() : "null";
    EXPECT_EQ(MSG_MailFolderName(c.folder) != nullptr, c.mailName) << label;
    EXPECT_EQ(MSG_FolderAcceptsMessages(c.folder), c.accepts) << label;
    EXPECT_EQ(MSG_GetNewsHostOfFolder(c.folder), c.newsHost) << label;
    EXPECT_EQ(MSG_GetHostContainerOfFolder(c.folder), c.newsHost ? c.newsHost->Container() : nullptr) << label;
  }
  EXPECT_EQ(MSG_FolderTreeDepth(old), MSG_FolderTreeDepth(trash) + 1);

  // The texts are copies for the caller, so each is freed before the variable is used for the next
  // one.
  char* text = MSG_GetFolderRightsText(inbox);
  EXPECT_STREQ(text, "Full Control");
  free(text);
  text = MSG_FolderKindName(inbox);
  EXPECT_STREQ(text, "Personal Folder");
  free(text);
  text = MSG_FolderKindDescription(inbox);
  EXPECT_STREQ(text, "This is a personal mail folder.  It is not shared.");
  free(text);

  MSG_FolderInfo* top = master->FolderTreeRoot();
  // An array with a spare slot. A null parent means the root of the tree, and a null array asks
  // for the number alone.
  std::vector<MSG_FolderInfo*> children(top->ChildCount() + 1, nullptr);
  EXPECT_EQ(MSG_ListFolderChildren(master, nullptr, nullptr), top->ChildCount());
  EXPECT_EQ(MSG_ListFolderChildren(master, nullptr, children.data()), top->ChildCount());
  EXPECT_EQ(children[0], top->ChildAt(0));
  EXPECT_EQ(MSG_ListFolderChildren(master, trash, nullptr), 1);
  // Room for one folder, which is enough as there is one Trash.
  MSG_FolderInfo* found[1] = {nullptr};
  EXPECT_EQ(MSG_ListSubfolders(master, folderflag::kTrash, found, 1), 1);
  EXPECT_EQ(found[0], trash);

  // The old flags are read first and written back with the new bit, because the call replaces the
  // whole word.
  uint32_t flags = MSG_GetSummaryFolderFlags(inbox);
  EXPECT_EQ(MSG_SetSummaryFolderFlags(inbox, flags | 0x40), 0);
  EXPECT_EQ(MSG_GetSummaryFolderFlags(inbox) & 0x40, 0x40u);

  MSG_SetFolderCharset(inbox, 7);
  EXPECT_EQ(MSG_GetFolderCharset(inbox), 7);
  // The view state lands in the summary beside the other flags; clearing
  // the collapsed bit keeps the rest.
  MSG_SetFolderViewState(inbox, MSG_FolderViewState(inbox) | 2 | 0x40000000);
  EXPECT_EQ(MSG_FolderViewState(inbox) & 0x40000042, 0x40000042u);
  {
    NeoFolderInfo* info = nullptr;
    MailDB* summary = nullptr;
    // Opened directly to see what is on disk rather than what the folder answers from memory.
    ASSERT_EQ(inbox->OpenSummaryInfo(&info, &summary), 0u);
    ASSERT_NE(info, nullptr);
    // 0x40000042 is made of the bits 0x40000000, 0x40 and 2 set above. The flags that were there
    // before must still be there, except for 0x80000000, which isn't kept in the summary.
    EXPECT_EQ(info->Flags(), 0x40000042u | (flags & ~0x80000000u));
    summary->Close(true);
  }
  // With bit 2 cleared, 0x40000042 becomes 0x40000040.
  MSG_SetFolderViewState(inbox, (MSG_FolderViewState(inbox) & ~2u) | 0x40000000);
  EXPECT_EQ(MSG_FolderViewState(inbox) & 0x40000042, 0x40000040u);
  // A server's container has no file, so its size is 0.
  EXPECT_EQ(MSG_FolderDiskSize(host->Container()), 0);
  { std::ofstream(static_cast<MSG_FolderInfoMail*>(inbox)->Path(), std::ios::app) << std::string(1000, 'x'); }
  // The 1000 bytes just appended have to count. The file may hold more, so this is a lower bound.
  EXPECT_GE(MSG_FolderDiskSize(inbox), 1000);

  const std::string queue = MSG_QueueFolderName();
  // Static so that the text lasts as long as the setting may refer to it. Null brings the usual
  // name back.
  static const char kOutgoing[] = "Outgoing";
  MSG_SetQueueFolderName(kOutgoing);
  EXPECT_EQ(MSG_QueueFolderName(), kOutgoing);
  MSG_SetQueueFolderName(nullptr);
  EXPECT_EQ(MSG_QueueFolderName(), queue);
  EXPECT_EQ(MSG_SubscribeToNewsUrl(master, "news://default.example/comp.sub"), 0);
  EXPECT_EQ(MSG_SubscribeToNewsUrl(master, "mailbox:/nowhere"), -1);

  // A new folder goes beside a local one, under the local root for news.
  EXPECT_EQ(MSG_SuggestNewFolderParent(nullptr, master), nullptr);
  EXPECT_EQ(MSG_SuggestNewFolderParent(root, master), root);
  EXPECT_EQ(MSG_SuggestNewFolderParent(group, master), root);
  EXPECT_EQ(MSG_SuggestNewFolderParent(old, master), trash);

  // A folder in the Trash goes only while no pane shows it.
  EXPECT_FALSE(MSG_FolderDeletable(nullptr, old));
  {
    // Lives in a block of its own, so that at its end no pane shows the folder and the check after
    // it can expect the opposite answer.
    ShownPane thread(&context, master, MSG_THREADPANE, old);
    EXPECT_TRUE(MSG_FolderDeletable(&thread, inbox));
    EXPECT_TRUE(MSG_FolderDeletable(&thread, group));
    EXPECT_FALSE(MSG_FolderDeletable(&thread, old));
  }
  ShownPane elsewhere(&context, master, MSG_THREADPANE, inbox);
  EXPECT_TRUE(MSG_FolderDeletable(&elsewhere, old));
}

// A value kept with a folder comes back after the mail root is made again
// (counts then come from the folder cache), after its summary is rebuilt,
// and for a newsgroup from the group's summary.
TEST_F(NewsTest, AFolderValueOutlivesTheRunAndASummaryRebuild) {
  // Three folders take the three ways a value can be kept: the Inbox comes back through a new
  // master, the group through its own summary, and Kept also goes through a rebuild of its
  // summary.
  Open();
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, true);
  MSG_FolderInfoNews* group = master->NewsGroupFolder(master->DefaultNewsHost(), "comp.lang.c", true);
  ASSERT_EQ(MSG_CreateFolder(master, MSG_GetLocalMailRoot(master), "Kept"), 0);
  MSG_FolderInfo* kept = MSG_GetLocalMailRoot(master)->ChildByName("Kept");
  ASSERT_TRUE(inbox && group && kept);
  EXPECT_EQ(MSG_GetFolderInfoValue(nullptr), 0);
  // -1 for a folder without a value, but 0 for no folder at all.
  EXPECT_EQ(MSG_GetFolderInfoValue(kept), -1) << "none set yet";
  MSG_SetFolderInfoValue(nullptr, 3);  // ignored
  MSG_SetFolderInfoValue(inbox, 42);
  MSG_SetFolderInfoValue(group, 7);
  MSG_SetFolderInfoValue(kept, -5);
  EXPECT_EQ(MSG_GetFolderInfoValue(inbox), 42);
  const std::string keptPath = static_cast<MSG_FolderInfoMail*>(kept)->Path();
  MailDB* rebuilt = nullptr;
  // Makes the summary anew, which throws the stored headers away; the value has to be carried over
  // from the old one.
  ASSERT_EQ(MailDB::RecreateSummary(keptPath.c_str(), &rebuilt), 0u);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_NE(rebuilt->GetFolderInfoRecord(), nullptr);
  // The cast turns the stored field back into a signed number before the comparison with -5.
  EXPECT_EQ(static_cast<int32_t>(rebuilt->GetFolderInfoRecord()->TrailingValue()), -5);
  // Marked as valid before closing, so that the next run takes this summary as it is.
  rebuilt->SetSummaryValid(true);
  rebuilt->Close(true);

  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  Open();
  // The earlier pointers died with the first master. Asking with false makes sure that the folders
  // are found and not created now.
  inbox = master->FolderForFlag(folderflag::kInbox, false);
  group = master->NewsGroupFolder(master->DefaultNewsHost(), "comp.lang.c", false);
  kept = MSG_GetLocalMailRoot(master)->ChildByName("Kept");
  ASSERT_TRUE(inbox && group && kept);
  EXPECT_EQ(MSG_GetFolderInfoValue(inbox), 42);
  EXPECT_EQ(MSG_GetFolderInfoValue(group), 7);
  EXPECT_EQ(MSG_GetFolderInfoValue(kept), -5);
}

// Hears which folders the mail root adds and removes.
class TreeWatcher : public MSG_Pane {
 public:
  // Collects names instead of pointers, because a removed folder may be gone by the time the lists
  // are compared.
  TreeWatcher(ViewContext* context, MSG_Master* master) : MSG_Pane(context, master) {}
  void FolderInserted(MSG_FolderInfo* folder, MSG_Pane*) override { added.push_back(folder->FolderName()); }
  // The name is taken before the base class deals with the removal.
  void FolderRemoved(MSG_FolderInfo* folder) override {
    removed.push_back(folder->FolderName());
    MSG_Pane::FolderRemoved(folder);
  }
  std::vector<std::string> added, removed;
};

// Folders written into the mail directory behind the program's back join
// the tree, subfolders too; those whose files went leave it unless a pane
// shows them or the program needs them; files that are no folders stay out.
TEST_F(NewsTest, RescanningTheMailDirectoryFollowsTheFilesOnDisk) {
  // Changes the files under an open master in every way the rescan tells apart: new, new with
  // subfolders, gone, gone but shown, gone but needed, and not a folder at all.
  Open();
  EXPECT_EQ(MSG_RescanLocalMailDirectory(nullptr), nullptr);
  MSG_FolderInfo* root = MSG_GetLocalMailRoot(master);
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, true);
  ASSERT_TRUE(root && inbox);
  for (const char* name : {"Gone", "Shown", "Parent"}) ASSERT_EQ(MSG_CreateFolder(master, root, name), 0);
  MSG_FolderInfo* parent = root->ChildByName("Parent");
  ASSERT_EQ(MSG_CreateFolder(master, parent, "Child"), 0);
  MSG_FolderInfo* shown = root->ChildByName("Shown");
  ASSERT_TRUE(parent && shown && parent->ChildByName("Child"));
  // Holds the folder whose file is about to be deleted, which must keep it in the tree.
  ShownPane thread(&context, master, MSG_THREADPANE, shown);
  // Made after the folders above were created, so it hears just what the rescans do.
  TreeWatcher watcher(&context, master);

  const std::string mail = base + "/Mail";
  // Starts with the "From - " line of a mailbox file, so the files written with it look like mail
  // folders.
  const std::string message = "From - Mon Jan  2 10:00:00 2006\nSubject: hello\n\nbody\n";
  std::ofstream(mail + "/Fresh") << message;
  // The subfolders of a folder lie in a directory with its name and ".sbd" after it.
  ASSERT_EQ(mkdir((mail + "/Fresh.sbd").c_str(), 0700), 0);
  std::ofstream(mail + "/Fresh.sbd/Inner") << message;
  std::ofstream(mail + "/Parent.sbd/Second") << message;
  std::ofstream(mail + "/notes~") << "a backup";
  std::ofstream(mail + "/.hidden") << "a dot file";
  for (const char* gone : {"/Gone", "/Shown", "/Parent.sbd/Child"}) ASSERT_EQ(unlink((mail + gone).c_str()), 0) << gone;
  // The Inbox file goes as well, yet the folder has to stay, because the program can't do without
  // one.
  ASSERT_EQ(unlink(static_cast<MSG_FolderInfoMail*>(inbox)->Path()), 0);

  EXPECT_EQ(MSG_RescanLocalMailDirectory(master), root);
  MSG_FolderInfo* fresh = root->ChildByName("Fresh");
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(fresh->ChildByName("Inner"), nullptr);
  EXPECT_NE(parent->ChildByName("Second"), nullptr);
  EXPECT_EQ(parent->ChildByName("Child"), nullptr);
  EXPECT_EQ(root->ChildByName("Gone"), nullptr);
  EXPECT_EQ(root->ChildByName("Shown"), shown) << "a pane shows it";
  EXPECT_EQ(master->FolderForFlag(folderflag::kInbox, false), inbox) << "the program makes it again";
  EXPECT_EQ(root->ChildByName("notes~"), nullptr);
  EXPECT_EQ(root->ChildByName(".hidden"), nullptr);
  // Sorted because the order in which the directory is read isn't fixed.
  std::sort(watcher.added.begin(), watcher.added.end());
  std::sort(watcher.removed.begin(), watcher.removed.end());
  // Inner isn't reported on its own: it came with Fresh, whose insertion stands for all that is
  // below it. Second is reported because its parent was in the tree already.
  EXPECT_EQ(watcher.added, (std::vector<std::string>{"Fresh", "Second"}));
  EXPECT_EQ(watcher.removed, (std::vector<std::string>{"Child", "Gone"}));

  // Nothing changed on disk: nothing changes in the tree.
  const int children = root->ChildCount();
  watcher.added.clear();
  watcher.removed.clear();
  EXPECT_EQ(MSG_RescanLocalMailDirectory(master), root);
  EXPECT_EQ(root->ChildCount(), children);
  EXPECT_TRUE(watcher.added.empty() && watcher.removed.empty());
}

// The news server's pages: the moderation page of the shown group and the
// page that asks for a new group, with the group or "*" where the address
// holds "[ngc]"; only web pages open, and without the property nothing.
TEST_F(NewsTest, TheServersModerationAndNewGroupPagesOpenForTheShownGroup) {
  // The addresses come from server properties noted on the host. A command is on, and opens
  // something, when the shown group's host has the property it needs.
  Open();
  MSG_NewsHost* host = master->DefaultNewsHost();
  MSG_FolderInfoNews* group = master->NewsGroupFolder(host, "comp.lang.c", true);
  ASSERT_TRUE(host && group && host->Container());
  ShownPane thread(&context, master, MSG_THREADPANE, group);
  MSG_Pane* folders = MSG_NewFolderPane(&context, master);
  ASSERT_NE(folders, nullptr);
  // Starts as true, so the checks for a disabled command need a written answer.
  auto enabled = [&](MSG_Pane* pane, int32_t command, const int32_t* lines, int32_t count) {
    bool on = true;
    MSG_QueryCommandState(pane, command, lines, count, &on, nullptr, nullptr, nullptr);
    return on;
  };
  // Runs something and returns the addresses it started, one per line, or an empty text if it
  // started none. The loads are ended before returning, so that nothing of one check is left for
  // the next.
  auto opened = [&](auto run) {
    scripted_loader::Reset();
    run();
    std::string all;
    for (const std::string& a : scripted_loader::Started()) all += a + "\n";
    while (!scripted_loader::Pending().empty()) scripted_loader::FinishNext(0);
    return all;
  };
  EXPECT_FALSE(enabled(&thread, MSG_CMD_ModerateNewsgroup, nullptr, 0)) << "the server named no page";
  EXPECT_FALSE(enabled(&thread, MSG_CMD_NewNewsgroup, nullptr, 0));
  EXPECT_EQ(opened([&] { thread.RunCommand(MSG_CMD_ModerateNewsgroup, nullptr, 0); }), "");

  // What follows the placeholder is dropped: "ask?group=[ngc]&rest" opens as
  // "ask?group=comp.lang.c".
  host->NoteServerProperty("MODURL", "http://mod.example/ask?group=[ngc]&rest");
  host->NoteServerProperty("NGURL", "https://ng.example/new/[ngc]");
  EXPECT_TRUE(enabled(&thread, MSG_CMD_ModerateNewsgroup, nullptr, 0));
  EXPECT_TRUE(enabled(&thread, MSG_CMD_NewNewsgroup, nullptr, 0));
  EXPECT_EQ(opened([&] { thread.RunCommand(MSG_CMD_ModerateNewsgroup, nullptr, 0); }),
            "http://mod.example/ask?group=comp.lang.c\n");
  // The command asks for a new group in general and so puts "*" in the address; the direct call
  // after it names a group.
  EXPECT_EQ(opened([&] { thread.RunCommand(MSG_CMD_NewNewsgroup, nullptr, 0); }), "https://ng.example/new/*\n");
  EXPECT_EQ(opened([&] { thread.RequestNewNewsgroup(group, true); }), "https://ng.example/new/comp.lang.c\n");

  // The folder pane asks for the first line's folder; a server's line has
  // the new-group page but no moderation page.
  const int32_t serverLine = static_cast<MSG_FolderPane*>(folders)->LineOfFolder(host->Container(), true);
  ASSERT_GE(serverLine, 0);
  EXPECT_TRUE(enabled(folders, MSG_CMD_NewNewsgroup, &serverLine, 1));
  EXPECT_FALSE(enabled(folders, MSG_CMD_ModerateNewsgroup, &serverLine, 1));
  EXPECT_EQ(opened([&] { folders->RunCommand(MSG_CMD_NewNewsgroup, &serverLine, 1); }), "https://ng.example/new/*\n");

  // Other servers: an address without "[ngc]" is used as it is; a script
  // never opens.
  struct {
    const char* server;
    const char* page;
    const char* opens;
  } others[] = {{"plain.example", "http://mod.example/plain", "http://mod.example/plain\n"},
                {"script.example", "javascript:alert([ngc])", ""}};
  for (const auto& o : others) {
    // Each address gets a server of its own, as the property belongs to the host and the one used
    // above has its page already.
    MSG_NewsHost* other = MSG_EnsureNewsHost(master, o.server, false, 119);
    MSG_FolderInfoNews* otherGroup = other ? master->NewsGroupFolder(other, "alt.test", true) : nullptr;
    ASSERT_NE(otherGroup, nullptr) << o.server;
    other->NoteServerProperty("MODURL", o.page);
    ShownPane showing(&context, master, MSG_THREADPANE, otherGroup);
    // The script address holds the placeholder like a web address would, but its scheme keeps it
    // from being opened.
    EXPECT_EQ(opened([&] { showing.RunCommand(MSG_CMD_ModerateNewsgroup, nullptr, 0); }), o.opens) << o.server;
  }
  EXPECT_EQ(thread.CancelArticle(0), -1) << "no view";
  MSG_DisposePane(folders);
}

}  // namespace
