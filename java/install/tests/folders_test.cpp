// The folder table, the folders' paths from the environment, and the rule
// that keeps an install's writes inside them.
#include "java/install/tests/swtest.h"

#include <sys/stat.h>

#include <cstring>

#include "java/install/swifolders.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fewindows.h"

namespace {

// Checks folder lookup by name, each folder's path for given environment variables, and the test
// that decides whether a path may be written. The fixture restarts the preferences and registers
// the program folders, but sets no HOME; a test that depends on it sets its own. Picked
// directories outlive a test, so TearDown forgets them, or they would widen the allowed paths for
// the next one.
class Folders : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the program's folders are this suite's
  void SetUp() override {
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    swtest::InstallProgramFolders();
  }
  void TearDown() override {
    SWI_ForgetPickedDirectories();
    PREF_Cleanup();
  }
};

TEST_F(Folders, NamesAreFoundWithoutRegardToCase) {
  struct Case {
    const char* name;
    int id;
    bool java;
  } cases[] = {
      {"Plugins", 1, true},       {"PLUGINS", 1, true},           {"plugins", 1, true},
      {"Current User", 7, false}, {"java download", 13, true},    {"Corvanis Java Classes", 12, true},
      {"Mac Desktop", 18, false}, {"Mac Preferences", 26, false}, {"unix lib", 28, false},
      {"Windows", 14, false},     {"Nowhere", -1, false},         {"", -1, false},
  };
  // An unknown or empty name gives -1 and does not count as Java. The ids are the ones that
  // SWI_FolderPath takes in the tests below.
  for (const Case& c : cases) {
    EXPECT_EQ(SWI_FolderId(c.name), c.id) << c.name;
    EXPECT_EQ(SWI_FolderIsJava(c.name), c.java) << c.name;
  }
  EXPECT_EQ(SWI_FolderId(nullptr), -1);
  EXPECT_EQ(SWI_FolderCount, 28);
}

// The help folder is the shell's help address as a native path; an address
// that names no local folder gives none.
TEST_F(Folders, TheHelpFolderIsTheLocalPathOfTheHelpAddress) {
  struct Case {
    const char* address;
    const char* path;
  } cases[] = {
      {"file:///opt/h/", "/opt/h/"}, {"file:/opt/h", "/opt/h/"}, {"/opt/h", "/opt/h/"},
      {"http://h/help/", ""},        {"file:help/", ""},         {"", ""},
  };
  for (const Case& c : cases) {
    swtest::HelpAddress() = c.address;
    EXPECT_EQ(SWI_FolderPath(8), c.path) << c.address;
  }
}

TEST_F(Folders, PathsFollowTheEnvironment) {
  // A null member stands for an unset variable. An empty or unset HOME counts as the root, and a
  // HOME of "/" does not double the slash. VELLUMO_HOME replaces /opt/corvanis/bin as the
  // program's folder (id 5); with VELLUMO_SHARED_REGISTRY at "1", plugins move from the home to
  // that folder, giving /opt/v/plugins/.
  struct Case {
    const char* home;
    const char* programHome;
    const char* shared;
    int id;
    const char* path;
  } cases[] = {
      {"/", nullptr, nullptr, 1, "/.corvanis/plugins/"},
      {"", nullptr, nullptr, 1, "/.corvanis/plugins/"},
      {nullptr, nullptr, nullptr, 13, "/.corvanis/java/download/"},
      {"/home/ann", nullptr, nullptr, 1, "/home/ann/.corvanis/plugins/"},
      {"/home/ann", "/opt/v", "1", 1, "/opt/v/plugins/"},
      {"/home/ann", nullptr, "1", 13, "/opt/corvanis/bin/java/download/"},
      {"/home/ann", nullptr, nullptr, 5, "/opt/corvanis/bin/"},
      {"/home/ann", "/opt/v", nullptr, 5, "/opt/v/"},
      {"/home/ann", nullptr, nullptr, 2, "/opt/corvanis/bin/"},
      {"/home/ann", "/opt/v", nullptr, 11, "/opt/v/java/bin/"},
      {"/home/ann", nullptr, nullptr, 12, "/opt/corvanis/bin/java/classes/"},
      {"/home/ann", nullptr, nullptr, 4, "/tmp/"},
      {"/home/ann", nullptr, nullptr, 9, "/"},
      {"/home/ann", nullptr, nullptr, 27, "/usr/local/corvanis/"},
      {"/home/ann", nullptr, nullptr, 28, "/usr/local/lib/corvanis/"},
      {"/home/ann", nullptr, nullptr, 8, "/opt/corvanis/bin/help/"},
      {"/home/ann", nullptr, nullptr, 3, ""},
      {"/home/ann", nullptr, nullptr, 17, ""},
  };
  for (const Case& c : cases) {
    swtest::Env home("HOME", c.home), program("VELLUMO_HOME", c.programHome),
        shared("VELLUMO_SHARED_REGISTRY", c.shared);
    EXPECT_EQ(SWI_FolderPath(c.id), c.path) << c.id << " " << (c.home ? c.home : "(unset)");
  }
  std::string longHome(1000, 'h');
  longHome[0] = '/';
  swtest::Env home("HOME", longHome.c_str());
  // Of the 1000 characters in HOME the first 900 are kept, and the folder's 19 are added whole,
  // giving a path of 919.
  EXPECT_EQ(SWI_FolderPath(1), longHome.substr(0, 900) + "/.corvanis/plugins/");
}

TEST_F(Folders, TheCurrentUserFolderIsTheProfileDirectoryWithASlash) {
  // With no profile set the answer is empty and not "/", which would name the root. This relies on
  // SetUp having restarted the preferences.
  EXPECT_EQ(SWI_CurrentUserFolder(), "");
  PREF_WriteString("profile.directory", "/home/ann/.corvanis");
  EXPECT_EQ(SWI_CurrentUserFolder(), "/home/ann/.corvanis/");
  PREF_WriteString("profile.directory", "/home/ann/p/");
  EXPECT_EQ(SWI_CurrentUserFolder(), "/home/ann/p/");
}

TEST_F(Folders, WritesStayInsideTheInstallFolders) {
  swtest::OutsideTmp home;
  ASSERT_FALSE(home.path().empty());
  swtest::Env h("HOME", home.path().c_str());
  std::string plugins = home / ".corvanis/plugins";
  std::filesystem::create_directories(plugins);
  std::filesystem::create_directories(home / "picked");
  ASSERT_EQ(symlink(home.path().c_str(), (plugins + "/link").c_str()), 0);
  // Directories that do not exist yet still count as inside, since installs create them. From
  // plugins/new, three steps up reach the home, so that path is outside although new is missing.
  // Not each folder in the table opens its contents to writing: id 9 is "/", yet /etc/passwd is
  // refused.
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {plugins + "/libx.so", true},
      {plugins + "/new/dir/libx.so", true},
      {plugins + "/./libx.so", true},
      {plugins + "/../../.profile", false},
      {plugins + "/new/../../../.profile", false},
      {plugins + "/link/.profile", false},
      {plugins, false},  // the folder itself is not a file in it
      {home / ".profile", false},
      {home / "picked/a", false},
      {"/etc/passwd", false},
      {"/", false},
      {"/tmp/zqinst-a", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SWI_PathInInstallFolders(c.path), c.inside) << c.path;
  // The loop above refused this same picked/a, so the answer changes through this call alone.
  SWI_AddPickedDirectory(home / "picked");
  EXPECT_TRUE(SWI_PathInInstallFolders(home / "picked/a"));
  // pickedother begins with the same letters as picked; the match has to end at a whole path
  // component.
  EXPECT_FALSE(SWI_PathInInstallFolders(home / "pickedother/a"));
}

TEST_F(Folders, ResolvingTakesDotsAndLinksOut) {
  swtest::OutsideTmp dir;
  std::filesystem::create_directories(dir / "a/b");
  ASSERT_EQ(symlink((dir / "a/b").c_str(), (dir / "l").c_str()), 0);
  // The expected paths start with dir as it is spelled, so dir's own path must hold no links. The
  // last part, c, does not exist and is kept.
  EXPECT_EQ(SWI_ResolvePath(dir / "a/./b/../b/c"), dir / "a/b/c");
  EXPECT_EQ(SWI_ResolvePath(dir / "l/c/../d"), dir / "a/b/d");
  // The link is followed before the step up, so the result is the parent of a/b. Cancelling l
  // against .. as text would give dir itself.
  EXPECT_EQ(SWI_ResolvePath(dir / "l/.."), dir / "a");
  // Steps above the root stay at the root.
  EXPECT_EQ(SWI_ResolvePath("/../.."), "/");
}

}  // namespace
