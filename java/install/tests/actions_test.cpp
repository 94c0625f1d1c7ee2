// Install actions' file work inside a private home's install folders:
// putting files in place, deleting, replacing, running the package's own
// program without a shell, and releasing registered components.
#include "java/install/tests/swtest.h"

#include <sys/stat.h>

#include "java/install/swiactions.h"
#include "prefs/prefapi.h"
#include "prefs/registry/verreg.h"
#include "runtime/frontend/fewindows.h"

namespace {

// Runs the install actions against real files in a private home and checks both the returned
// status and what is left on disk. SetUp restarts the preferences and registers the program
// folders, then makes the plugins folder that the tests write in. The members depend on
// declaration order: homeEnv and plugins are both built from home, so home has to come before
// them.
class Actions : public ::testing::Test {
 protected:
  cvtest::SlotSnapshot slots;  // the program's folders are this suite's
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no action is tried without a
    // private home.
    ASSERT_FALSE(home.path().empty());
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    swtest::InstallProgramFolders();
    std::filesystem::create_directories(plugins);
  }
  void TearDown() override { PREF_Cleanup(); }
  static bool Exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
  static unsigned Mode(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  swtest::OutsideTmp home;
  swtest::Env homeEnv{"HOME", home.path().c_str()};
  std::string plugins = home / ".corvanis/plugins";
};

TEST_F(Actions, AFileGoesInPlaceMakingItsDirectoryOrReplacingWhatIsThere) {
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/t1", "one"));
  chmod((plugins + "/t1").c_str(), 0750);
  // Neither deep nor deep/er exists yet, so the call has to make both. The source being gone
  // afterwards shows a move, not a copy.
  EXPECT_EQ(SWI_CompleteFile((plugins + "/t1").c_str(), (plugins + "/deep/er/lib.so").c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(plugins + "/deep/er/lib.so"), "one");
  EXPECT_FALSE(Exists(plugins + "/t1"));

  // A read-only file already there is replaced (the directory allows it).
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/t2", "two"));
  chmod((plugins + "/deep/er/lib.so").c_str(), 0444);
  EXPECT_EQ(SWI_CompleteFile((plugins + "/t2").c_str(), (plugins + "/deep/er/lib.so").c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(plugins + "/deep/er/lib.so"), "two");

  // No file named same was ever made, so 0 here means that equal paths count as done without the
  // file being needed.
  EXPECT_EQ(SWI_CompleteFile((plugins + "/same").c_str(), (plugins + "/same").c_str()), 0);
}

TEST_F(Actions, WritesOutsideTheInstallFoldersAreRefusedWithNothingTouched) {
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/t", "payload"));
  ASSERT_TRUE(cvtest::WriteFile(home / ".profile", "PATH=/bin"));
  // The link lies inside plugins but leads to the home, so a check on the spelling alone would
  // accept plugins/up/.profile.
  ASSERT_EQ(symlink(home.path().c_str(), (plugins + "/up").c_str()), 0);
  // The first three targets all name the home's .profile: directly, by climbing two levels from
  // plugins, and through the link. The fourth does not exist, which shows that nothing new is
  // created outside either.
  for (std::string target :
       {home / ".profile", plugins + "/../../.profile", plugins + "/up/.profile", home / ".bashrc"}) {
    EXPECT_EQ(SWI_CompleteFile((plugins + "/t").c_str(), target.c_str()), -1) << target;
    EXPECT_EQ(SWI_ReplaceFile(target.c_str(), (plugins + "/t").c_str()), -1) << target;
    // A missing target gives the caller's own "missing" result, -214, even outside the folders; an
    // existing one is refused with -1.
    EXPECT_EQ(SWI_DeleteInstalledFile(target.c_str(), -214, -215, -216), Exists(target) ? -1 : -214) << target;
  }
  EXPECT_EQ(cvtest::ReadFile(home / ".profile"), "PATH=/bin");
  EXPECT_FALSE(Exists(home / ".bashrc"));
  // A refused call must not use up its source file.
  EXPECT_EQ(cvtest::ReadFile(plugins + "/t"), "payload");
}

TEST_F(Actions, FileStatusesForTheExistenceCheckAndTheDeleteAction) {
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/rw", "x"));
  ASSERT_TRUE(cvtest::WriteFile(plugins + "/ro", "x"));
  chmod((plugins + "/ro").c_str(), 0444);
  std::filesystem::create_directories(plugins + "/dir");
  struct Case {
    std::string path;
    // exists is the answer of SWI_DoesFileExist, status that of SWI_DeleteStatus. The three
    // numbers passed in come back as given, for a missing file, a read-only one and a directory in
    // that order; 0 means it can be deleted.
    int exists, status;
  } cases[] = {
      {plugins + "/none", 0, -214},
      {plugins + "/rw", 1, 0},
      {plugins + "/ro", kFileReadOnly, -215},
      {plugins + "/dir", kFileIsDirectory, -216},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SWI_DoesFileExist(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(SWI_DeleteStatus(c.path.c_str(), -214, -215, -216), c.status) << c.path;
  }
  // This returns 0 and not -214, so the status calls above left the file in place.
  EXPECT_EQ(SWI_DeleteInstalledFile((plugins + "/rw").c_str(), -214, -215, -216), 0);
  EXPECT_FALSE(Exists(plugins + "/rw"));
  EXPECT_EQ(SWI_DeleteInstalledFile((plugins + "/ro").c_str(), -214, -215, -216), -215);
  EXPECT_TRUE(Exists(plugins + "/ro"));
}

TEST_F(Actions, TheProgramRunsWithoutAShellAndItsStatusComesBack) {
  std::string program = plugins + "/setup.sh";
  std::string out = plugins + "/args";
  // The script writes each argument on its own bracketed line, so the file shows exactly how the
  // command line was split.
  ASSERT_TRUE(cvtest::WriteFile(
      program, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out + "\nexit ${STATUS:-0}\n"));
  // Double quotes group words and a backslash keeps its space, but single quotes are ordinary
  // characters. So '$(touch path)' splits at its space into two arguments, and the semicolon,
  // substitution and backquotes arrive as plain text.
  std::string line = program + " one \"two words\" ';' '$(touch " + plugins + "/pwned)' `id` a\\ b";
  EXPECT_EQ(SWI_Execute(program.c_str(), line.c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(out), "[one]\n[two words]\n[';']\n['$(touch]\n[" + plugins + "/pwned)']\n[`id`]\n[a b]\n");
  EXPECT_FALSE(Exists(plugins + "/pwned"));

  ASSERT_TRUE(cvtest::WriteFile(program, "#!/bin/sh\nexit 3\n"));
  EXPECT_EQ(SWI_Execute(program.c_str(), program.c_str()), 3);
  // Only the action's own file runs.
  EXPECT_EQ(SWI_Execute(program.c_str(), "/bin/sh -c true"), -1);
  // The script would exit with 3 if it ran, so -1 shows that it was not started for an empty line
  // or an unclosed quote.
  EXPECT_EQ(SWI_Execute(program.c_str(), ""), -1);
  EXPECT_EQ(SWI_Execute(program.c_str(), (program + " \"unclosed").c_str()), -1);
}

TEST_F(Actions, ReleasingCountsDownThenRemovesEntryAndFile) {
  QR_SetProgramDirectory(home.path().c_str());
  REG_Startup();
  std::string a = plugins + "/a.so", b = plugins + "/b.so";
  ASSERT_TRUE(cvtest::WriteFile(a, "a"));
  ASSERT_TRUE(cvtest::WriteFile(b, "b"));
  ASSERT_EQ(QR_Install("pkg/a", a.c_str(), "1.0", false), REGERR_OK);
  ASSERT_EQ(QR_SetRefCount("pkg/a", 3), REGERR_OK);
  ASSERT_EQ(QR_Install("pkg/b", b.c_str(), "1.0", false), REGERR_OK);
  ASSERT_EQ(QR_SetRefCount("pkg/b", 1), REGERR_OK);
  // The count goes from 3 to 2, so the entry and its file both stay.
  EXPECT_EQ(SWI_ReleaseComponent("pkg/a"), REGERR_OK);
  int count = 0;
  EXPECT_EQ(QR_GetRefCount("pkg/a", &count), REGERR_OK);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(Exists(a));
  // This was the last reference, so the entry and the file go together.
  EXPECT_EQ(SWI_ReleaseComponent("pkg/b"), REGERR_OK);
  EXPECT_NE(QR_InRegistry("pkg/b"), REGERR_OK);
  EXPECT_FALSE(Exists(b));

  // A whole package: its components and shared files go, its node too.
  ASSERT_EQ(QR_UninstallCreateNode("pkg", "The Package"), REGERR_OK);
  // The count still stands at 2 from the release above; at 1, the uninstall's release is the last
  // and removes a.so.
  ASSERT_EQ(QR_SetRefCount("pkg/a", 1), REGERR_OK);
  EXPECT_EQ(SWI_UninstallPackage("pkg"), REGERR_OK);
  EXPECT_FALSE(Exists(a));
  EXPECT_NE(QR_InRegistry("pkg/a"), REGERR_OK);
  char user[512];
  EXPECT_NE(QR_GetUninstallUserName("pkg", user, sizeof user), REGERR_OK);
  EXPECT_EQ(SWI_UninstallPackage(""), -1);
  REG_Shutdown();
}

}  // namespace
