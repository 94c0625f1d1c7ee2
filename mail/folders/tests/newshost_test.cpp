// News hosts on disk: the newsrc file read and written byte for byte (kept
// lines first, a failed write keeping the old file), hostinfo.dat in name
// order written in place or merged through "tempinfo", names and labels of
// hosts, the host table from newsrc names, and a group's counts from its
// server's report.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/store/articleset.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Header(const std::string& newsrcName, uint32_t uniqueId) {
  char buf[512];
  snprintf(buf, sizeof buf,
           "# Corvanis newshost information file.\n# This is a generated file!  Do not edit.\n\nversion=1\n"
           "newsrcname=%s\nlastgroupdate=00000000\nfirstnewdate=00000000\nuniqueid=%08x\npushauth=0\n\n"
           "begingroups\n",
           newsrcName.c_str(), uniqueId);
  return buf;
}

class NewsHostTest : public ::testing::Test {
 protected:
  cvtest::TempDir tmp{"newshost"};
  std::string news = tmp / "News";
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    mkdir(news.c_str(), 0700);
    XP_SetNewsDirectorySetting(news.c_str());
    XP_SetProfileDirectory(tmp.path().c_str());
    XP_SetNewsHostResolver([](const char*) { return true; });
  }
  void TearDown() override {
    XP_SetNewsDirectorySetting(nullptr);
    PREF_ClearUserPref("network.hosts.nntp_server");
  }
  std::string Info(const char* dir) { return tmp.path() + "/xover-cache/" + dir + "/hostinfo.dat"; }
  // A host with its container, the newsrc read. The host goes first: it
  // writes its newsrc from the folders the container holds.
  struct Loaded {
    std::unique_ptr<MSG_NewsFolderInfoContainer> container;
    std::unique_ptr<MSG_NewsHost> host;
  };
  Loaded Load(const char* name, const char* newsrcName) {
    Loaded l;
    l.host = std::make_unique<MSG_NewsHost>(nullptr, name, false, 0);
    EXPECT_EQ(l.host->AssignNewsrcName(newsrcName), 0);
    l.container = std::make_unique<MSG_NewsFolderInfoContainer>(l.host.get(), 1, nullptr);
    EXPECT_EQ(l.host->LoadNewsrcFile(l.container.get()), 0);
    return l;
  }
};

TEST_F(NewsHostTest, NewsrcReadsSubscriptionsAndReadSetsAndWritesThemBackExactly) {
  Write(news + "/.newsrc-h.example",
        "# a comment\n\ncomp.a: 1-10,12\ncomp.b! 1\r\noptions -n x\r\na%40b: 3\nno separator here\ncomp.c:");
  {
    Loaded l = Load("h.example", "h.example");
    MSG_NewsHost* host = l.host.get();
    MSG_FolderInfoNews* a = host->GroupFolderNamed("comp.a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->Subscribed());
    for (int32_t n : {1, 10, 12}) EXPECT_TRUE(a->ArticleSetOf()->IsMember(n)) << n;
    EXPECT_FALSE(a->ArticleSetOf()->IsMember(11));
    ASSERT_NE(host->GroupFolderNamed("comp.b"), nullptr);
    EXPECT_FALSE(host->GroupFolderNamed("comp.b")->Subscribed());
    ASSERT_NE(host->GroupFolderNamed("a%40b"), nullptr);
    EXPECT_FALSE(host->GroupFolderNamed("a%40b")->Subscribed());  // a user's name in it: never subscribed
    EXPECT_TRUE(host->GroupFolderNamed("comp.c")->Subscribed());  // a last line without its end counts
    EXPECT_EQ(l.container->ChildCount(), 4);
    EXPECT_EQ(l.container->VisibleChildCount(), 2);
    a->ArticleSetOf()->Add(11);
    EXPECT_TRUE(host->NewsrcDirty());
    ASSERT_EQ(host->StoreNewsrcFile(), 0);
    EXPECT_FALSE(host->NewsrcDirty());
  }
  EXPECT_EQ(Read(news + "/.newsrc-h.example"),
            "options -n x\nno separator here\ncomp.a: 1-12\ncomp.b! 1\na%40b! 3\ncomp.c: \n");
  struct stat st;
  ASSERT_EQ(stat((news + "/.newsrc-h.example").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
}

TEST_F(NewsHostTest, AFailedNewsrcWriteKeepsTheOldFileAndStaysDirty) {
  Write(news + "/.newsrc-h.example", "comp.a: 1-3\n");
  Loaded l = Load("h.example", "h.example");
  // The temporary file's place is taken by a folder: it cannot be made.
  char* temp = XP_FileTypePath("h.example", XPFile_NewsrcTemp);
  ASSERT_NE(temp, nullptr);
  ASSERT_EQ(mkdir(temp, 0700), 0);
  l.host->GroupFolderNamed("comp.a")->ArticleSetOf()->Add(4);
  EXPECT_EQ(l.host->StoreNewsrcFile(), -222);
  EXPECT_TRUE(l.host->NewsrcDirty());
  EXPECT_EQ(Read(news + "/.newsrc-h.example"), "comp.a: 1-3\n");
  rmdir(temp);
  free(temp);
  EXPECT_EQ(l.host->StoreNewsrcIfChanged(), 0);
  EXPECT_EQ(Read(news + "/.newsrc-h.example"), "comp.a: 1-4\n");
}

TEST_F(NewsHostTest, NamesLabelsAndTheHash) {
  EXPECT_EQ(MSG_NewsHost::StringHash(""), 1u);
  struct Case {
    const char* name;
    bool secure;
    int32_t port;
    const char* label;
    const char* prefix;
  } cases[] = {
      {"a.example", false, 0, "a.example", "news://a.example"},
      {"a.example", true, 563, "a.example (secure)", "snews://a.example"},
      {"a.example", true, 8563, "a.example:8563 (secure)", "snews://a.example:8563"},
      {"a.example", false, 8119, "a.example:8119", "news://a.example:8119"},
  };
  for (const Case& c : cases) {
    MSG_NewsHost host(nullptr, c.name, c.secure, c.port);
    EXPECT_STREQ(host.Label(), c.label);
    EXPECT_STREQ(host.ServerUrlPrefix(), c.prefix);
  }
  std::string sixty(60, 'n');
  MSG_NewsHost longName(nullptr, "n.example", false, 0);
  longName.AssignNewsrcName(sixty.c_str());
  char hash[16];
  snprintf(hash, sizeof hash, "%08x", MSG_NewsHost::StringHash(sixty.c_str()));
  EXPECT_EQ(std::string(longName.HostDirectoryName()), "host-" + sixty.substr(0, 47) + hash);
  MSG_NewsHost ported(nullptr, "p.example", true, 8563);
  ported.AssignNewsrcName("p.example:8563");
  EXPECT_STREQ(ported.HostDirectoryName(), "shost-p.example.8563");
}

TEST_F(NewsHostTest, HostinfoKeepsNameOrderAndWritesInPlaceOrThroughTempinfo) {
  const std::string path = Info("host-h.example");
  {
    MSG_NewsHost host(nullptr, "h.example", false, 0);
    ASSERT_EQ(host.AssignNewsrcName("h.example"), 0);
    msg_GroupRecord* c = host.FindGroupRecord("comp.lang.c");
    ASSERT_NE(c, nullptr);
    // Three records made; only the last is a group.
    EXPECT_TRUE(c->IsGroup());
    EXPECT_FALSE(c->Parent()->IsGroup());
    EXPECT_FALSE(c->Parent()->Parent()->IsGroup());
    EXPECT_EQ(c->UniqueId(), 2u);
    for (const char* g : {"comp-x", "comp.langx", "comp"}) ASSERT_NE(host.FindGroupRecord(g), nullptr);
    EXPECT_EQ(host.FindGroupRecord(".lead"), nullptr);
    EXPECT_EQ(host.FindGroupRecord("a..b"), nullptr);
    EXPECT_EQ(host.FindGroupRecord(std::string(256, 'x').c_str()), nullptr);
    ASSERT_EQ(host.WriteHostInfo(), 0);
  }
  std::string file = Read(path);
  ASSERT_EQ(file.rfind(Header("h.example", 5), 0), 0u) << file;
  std::istringstream lines(file.substr(Header("h.example", 5).size()));
  std::string line, names;
  while (std::getline(lines, line)) names += line.substr(0, line.find(',')) + " ";
  EXPECT_EQ(names, "comp comp.lang comp.lang.c comp.langx comp-x ");

  const ino_t before = Inode(path);
  {
    // A fresh host finds a record in the file without reading it whole.
    MSG_NewsHost host(nullptr, "h.example", false, 0);
    ASSERT_EQ(host.AssignNewsrcName("h.example"), 0);
    msg_GroupRecord* c = host.FindGroupRecord("comp.lang.c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->UniqueId(), 2u);
    EXPECT_GT(c->FileOffset(), 0);
    EXPECT_EQ(host.FindGroupRecord("comp-x")->UniqueId(), 3u);
    // A flag that keeps the line's length: written where it stands.
    c->SetFlag(grouprec::kVirtual, true);
    ASSERT_EQ(host.WriteHostInfo(), 0);
    EXPECT_EQ(Inode(path), before);
    EXPECT_NE(Read(path).find("\ncomp.lang.c,,9,"), std::string::npos);
    // A longer line: the file is merged anew.
    host.FindGroupRecord("comp.lang.c")->SetPrettyName("The C language");
    host.RaiseDirtyLevel(1);
    ASSERT_EQ(host.WriteHostInfo(), 0);
  }
  file = Read(path);
  EXPECT_NE(Inode(path), before);
  EXPECT_NE(file.find("\ncomp.lang.c,The%20C%20language,9,"), std::string::npos) << file;
  EXPECT_NE(file.find("\ncomp-x,,1,"), std::string::npos) << file;  // records not loaded are kept
  {
    MSG_NewsHost host(nullptr, "h.example", false, 0);
    ASSERT_EQ(host.AssignNewsrcName("h.example"), 0);
    ASSERT_EQ(host.LoadAllGroups(false), 0);
    char* pretty = host.GroupPrettyName("comp.lang.c");
    ASSERT_NE(pretty, nullptr);
    EXPECT_STREQ(pretty, "The C language");
    free(pretty);
    EXPECT_EQ(host.RootRecord()->GroupsBelow(), 4);
  }
}

TEST_F(NewsHostTest, AnyVersionButOneEmptiesTheFile) {
  for (const char* version : {"version=2\n", "version=0\n", ""}) {
    mkdir((tmp.path() + "/xover-cache").c_str(), 0700);
    mkdir((tmp.path() + "/xover-cache/host-v.example").c_str(), 0700);
    Write(Info("host-v.example"), std::string("# x\n") + version + "begingroups\ncomp,,1,0,0\n");
    {
      MSG_NewsHost host(nullptr, "v.example", false, 0);
      ASSERT_EQ(host.AssignNewsrcName("v.example"), 0);
      EXPECT_EQ(host.DirtyLevel(), 2);
      EXPECT_EQ(host.RootRecord()->FirstChild(), nullptr);
    }
    EXPECT_EQ(Read(Info("host-v.example")), Header("v.example", 0)) << version;
  }
}

TEST_F(NewsHostTest, TheTableComesFromNewsrcNames) {
  for (const char* name : {".newsrc-a.example:8119", ".snewsrc-a.example", ".newsrc-b.example:0",
                           ".newsrc-c.example:x1", ".newsrc~", ".newsrcX"})
    Write(news + "/" + name, "");
  Write(news + "/.newsrc-a.example:8119", "comp.a: 1\n");
  PREF_WriteString("network.hosts.nntp_server", "d.example");
  PREF_WriteBool("news.server_is_secure", true);
  Write(news + "/.newsrc", "");  // the plain file does not belong to a secure default server
  auto owned = std::make_unique<msg_NewsHostArray>(nullptr);
  msg_NewsHostArray& table = *owned;
  ASSERT_EQ(table.Count(), 3);
  MSG_NewsHost* plain = table.Find("a.example", false, 8119);
  MSG_NewsHost* secure = table.Find("a.example", true, 0);
  ASSERT_TRUE(plain && secure);
  EXPECT_EQ(secure->Port(), 563);
  MSG_NewsHost* def = table.DefaultHost(false);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->NewsrcName(), "d.example");
  EXPECT_TRUE(def->NewsrcDirty());
  MSG_NewsHost* hosts[2];
  EXPECT_EQ(table.CopyHosts(hosts, 2), 3);
  EXPECT_EQ(hosts[0], plain);
  auto* container = new MSG_NewsFolderInfoContainer(plain, 1, nullptr);
  plain->LoadNewsrcFile(container);
  EXPECT_EQ(table.HostForGroups("x.y, comp.a\tz"), plain);
  EXPECT_EQ(table.HostForGroups("x.y"), nullptr);
  EXPECT_EQ(table.HostOfContainer(container), plain);
  PREF_WriteString("network.hosts.nntp_server", "e.example");
  EXPECT_EQ(table.DefaultHost(false), nullptr);
  EXPECT_NE(table.DefaultHost(true), nullptr);
  PREF_WriteBool("news.server_is_secure", false);
  // The table's hosts write their newsrc files from the folders, then the
  // tree that holds them goes.
  owned.reset();
  delete container;
}

TEST_F(NewsHostTest, ServerCountsOnAnEmptySetAndLongGroupNames) {
  Loaded l = Load("h.example", "h.example");
  MSG_FolderInfoNews* group = l.host->SubscribeGroup("comp.counts");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->SetServerCounts(100, 150, 40), 0);
  EXPECT_EQ(group->UnreadCount(), 40);
  EXPECT_EQ(group->ArticleSetOf()->CountMissingInRange(1, 99), 0);
  EXPECT_FALSE(group->ArticleSetOf()->IsMember(100));
  EXPECT_EQ(l.container->VisibleChildCount(), 1);
  std::string name = "alt." + std::string(200, 'g');
  MSG_FolderInfoNews* longGroup = l.host->SubscribeGroup(name.c_str());
  ASSERT_NE(longGroup, nullptr);
  std::string summary = longGroup->SummaryPath();
  EXPECT_EQ(summary.rfind("host-h.example/08", 0), 0u) << summary;
  EXPECT_EQ(summary.substr(summary.size() - 4), ".snm");
  // Names from outside never leave the host's folder.
  MSG_FolderInfoNews* odd = l.host->SubscribeGroup("..");
  ASSERT_NE(odd, nullptr);
  EXPECT_STREQ(odd->SummaryPath(), "host-h.example/__.snm");
}

// A server says a group is empty with a low mark one past its high one
// (what is left once every article expired or was cancelled): nothing is
// unread and the numbers below the low mark count as read.
TEST_F(NewsHostTest, ServerCountsOfAnEmptiedGroup) {
  Loaded l = Load("h.example", "h.example");
  MSG_FolderInfoNews* group = l.host->SubscribeGroup("comp.emptied");
  ASSERT_NE(group, nullptr);
  struct Case {
    int32_t first, last, count, unread;
  } cases[] = {{1, 3, 3, 3}, {4, 3, 0, 0}, {1, 0, 0, 0}, {6, 7, 2, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.first) + "-" + std::to_string(k.last));
    ASSERT_EQ(group->SetServerCounts(k.first, k.last, k.count), 0);
    EXPECT_EQ(group->UnreadCount(), k.unread);
    EXPECT_EQ(group->ServerCount(), k.count);
    if (k.first > 1) {
      EXPECT_EQ(group->ArticleSetOf()->CountMissingInRange(1, k.first - 1), 0);
    }
  }
}

// Categories: "comp.lang" is a category container in hostinfo.dat
// (flags 1|4), "misc.test" a virtual group (1|8). The category's folder is
// kind 4 one level below the host's container and shows its subscribed
// groups one level below it; subscribing a group of a category subscribes
// the category.
TEST_F(NewsHostTest, CategoriesShowTheirGroupsOneLevelBelow) {
  const std::string records =
      "comp,,0,0,1\ncomp.lang,,5,0,2\ncomp.lang.c,,1,0,3\ncomp.lang.java,,1,0,4\nmisc,,0,0,5\nmisc.test,,9,0,6\n";
  struct Case {
    const char* newsrc;
    const char* subscribe;  // subscribed after loading, or null
    const char* written;    // the newsrc written back
  } cases[] = {
      {"comp.lang: 1-3\ncomp.lang.c: 1\nmisc.test: \n", nullptr,
       "comp.lang: 1-3\ncomp.lang.c: 1\ncomp.lang.java: \nmisc.test: \n"},
      // The group without its category's line: the category comes with it.
      {"comp.lang.c: 1\nmisc.test: \n", nullptr, "comp.lang.c: 1\nmisc.test: \ncomp.lang: \ncomp.lang.java: \n"},
      {"misc.test: \n", "comp.lang.c", "misc.test: \ncomp.lang: \ncomp.lang.c: \ncomp.lang.java: \n"},
  };
  for (const Case& c : cases) {
    mkdir((tmp.path() + "/xover-cache").c_str(), 0700);
    mkdir((tmp.path() + "/xover-cache/host-cat.example").c_str(), 0700);
    Write(Info("host-cat.example"), Header("cat.example", 7) + records);
    Write(news + "/.newsrc-cat.example", c.newsrc);
    {
      Loaded l = Load("cat.example", "cat.example");
      MSG_NewsHost* host = l.host.get();
      if (c.subscribe) {
        MSG_FolderInfoNews* got = host->SubscribeGroup(c.subscribe);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got->FolderName(), "comp.lang") << "the category is subscribed in its place";
      }
      MSG_FolderInfoNews* lang = host->GroupFolderNamed("comp.lang");
      MSG_FolderInfoNews* cgroup = host->GroupFolderNamed("comp.lang.c");
      MSG_FolderInfoNews* java = host->GroupFolderNamed("comp.lang.java");
      MSG_FolderInfoNews* misc = host->GroupFolderNamed("misc.test");
      ASSERT_TRUE(lang && cgroup && java && misc) << c.newsrc;
      EXPECT_EQ(lang->FolderKind(), 4) << c.newsrc;
      EXPECT_EQ(lang->Parent(), l.container.get());
      EXPECT_EQ(lang->TreeDepth(), l.container->TreeDepth() + 1);
      EXPECT_EQ(lang->FlagWord() & 0x14018u, 0x14018u) << std::hex << lang->FlagWord();
      for (MSG_FolderInfoNews* g : {cgroup, java}) {
        EXPECT_EQ(g->FolderKind(), 2);
        EXPECT_EQ(g->Parent(), lang) << g->FolderName();
        EXPECT_EQ(g->TreeDepth(), lang->TreeDepth() + 1);
        EXPECT_EQ(g->FlagWord() & 0x1C000u, 0x10000u) << g->FolderName();
        EXPECT_TRUE(g->Subscribed());
      }
      EXPECT_EQ(misc->Parent(), l.container.get());
      EXPECT_EQ(misc->FlagWord() & 0x1C000u, 0x8000u);
      // The host's container holds the category and the group outside it.
      EXPECT_EQ(l.container->ChildCount(), 2) << c.newsrc;
      EXPECT_EQ(lang->ChildCount(), 2);
      ASSERT_EQ(host->StoreNewsrcFile(), 0);
    }
    EXPECT_EQ(Read(news + "/.newsrc-cat.example"), c.written) << c.newsrc;
  }
  // A group's own line after its category's keeps what it says.
  Write(news + "/.newsrc-cat.example", "comp.lang: \ncomp.lang.java! 2-4\n");
  Loaded l = Load("cat.example", "cat.example");
  MSG_FolderInfoNews* java = l.host->GroupFolderNamed("comp.lang.java");
  ASSERT_NE(java, nullptr);
  EXPECT_FALSE(java->Subscribed());
  EXPECT_TRUE(java->ArticleSetOf()->IsMember(3));
  EXPECT_EQ(java->Parent(), nullptr);
  EXPECT_FALSE(l.host->NewsrcDirty());
  EXPECT_EQ(l.host->GroupFolderNamed("comp.lang")->ChildCount(), 1);
}

TEST_F(NewsHostTest, CategoryContainersMadeClonedAndRebuilt) {
  mkdir((tmp.path() + "/xover-cache").c_str(), 0700);
  mkdir((tmp.path() + "/xover-cache/host-cat.example").c_str(), 0700);
  Write(Info("host-cat.example"),
        Header("cat.example", 7) + "comp,,0,0,1\ncomp.lang,,5,0,2\ncomp.lang.c,,1,0,3\ncomp.lang.c.x,,1,0,4\n");
  Write(news + "/.newsrc-cat.example", "comp.lang: \ncomp.lang.c: 1-5\ncomp.lang.c.x: \n");
  Loaded l = Load("cat.example", "cat.example");
  MSG_NewsHost* host = l.host.get();
  MSG_FolderInfoNews* lang = host->GroupFolderNamed("comp.lang");
  MSG_FolderInfoNews* cgroup = host->GroupFolderNamed("comp.lang.c");
  MSG_FolderInfoNews* x = host->GroupFolderNamed("comp.lang.c.x");
  ASSERT_TRUE(lang && cgroup && x);
  // A group with groups below it holds them, one more level down.
  EXPECT_EQ(x->Parent(), cgroup);
  EXPECT_EQ(x->TreeDepth(), cgroup->TreeDepth() + 1);
  EXPECT_TRUE(cgroup->FlagWord() & folderflag::kDirectory);
  // Rebuilt from a record below it, the category comes out the same.
  lang->BuildCategoryTree(host->KnownGroupRecord("comp.lang.c"));
  ASSERT_EQ(lang->ChildCount(), 1);
  EXPECT_EQ(lang->ChildAt(0), cgroup);
  EXPECT_EQ(x->Parent(), cgroup);

  // Made from a group: the group is the container's first child.
  auto* loose = new MSG_FolderInfoNews("comp.lang.loose", ArticleSet::CreateFromText("1-9", host), true, host, 2);
  std::unique_ptr<MSG_FolderInfoNews> made(MSG_FolderInfoNews::MakeCategoryContainer(loose));
  EXPECT_EQ(made->FolderKind(), 4);
  EXPECT_STREQ(made->FolderName(), "comp.lang.loose");
  ASSERT_EQ(made->ChildCount(), 1);
  EXPECT_EQ(made->ChildAt(0), loose);
  EXPECT_TRUE(loose->FlagWord() & 0x10000);
  EXPECT_TRUE(made->ArticleSetOf()->IsMember(9));
  EXPECT_NE(made->ArticleSetOf(), loose->ArticleSetOf());
  // Cloned, a folder hands its children over.
  std::unique_ptr<MSG_FolderInfoNews> clone(MSG_FolderInfoNews::CloneNewsFolder(made.get()));
  EXPECT_EQ(clone->FolderKind(), 2);
  EXPECT_EQ(made->ChildCount(), 0);
  ASSERT_EQ(clone->ChildCount(), 1);
  EXPECT_EQ(clone->ChildAt(0), loose);
  EXPECT_TRUE(clone->ArticleSetOf()->IsMember(9));
}

}  // namespace
