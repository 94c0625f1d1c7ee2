#include "security/ui/suistartup.h"

#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "security/token/p11wrap.h"
#include "security/token/tokendb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

class SecurityStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/suistartupXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    XP_SetProfileDirectory(dir_.c_str());
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    P11W_ShutdownModuleListForTest();
  }
  void TearDown() override {
    P11W_ShutdownModuleListForTest();
    P11W_SetTokenDatabase(nullptr);
    PREF_Cleanup();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

// Start-up gives the token layer its module database in the profile, the
// key database's table and the user's password mode.
TEST_F(SecurityStartup, ModuleListComesFromTheProfileAndAskModeFromPrefs) {
  ASSERT_GE(PREF_WriteInt("security.ask_for_password", 2), 0);
  ASSERT_GE(PREF_WriteInt("security.password_lifetime", 12), 0);
  SUI_Startup();
  std::string db = dir_ + "/secmodule.db";
  struct stat st;
  ASSERT_EQ(stat(db.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(P11W_SetTokenDatabase(nullptr), nullptr);
  SecSlot* key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  int ask = 0, timeout = 0;
  P11W_GetAskPassword(key, &ask, &timeout);
  EXPECT_EQ(ask, 1);
  EXPECT_EQ(timeout, 12);
  P11W_ReleaseSlot(key);

  // The next run reads the saved mode back from the file.
  P11W_ShutdownModuleListForTest();
  std::string path = db;
  P11W_InitModuleList(path.c_str());
  key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  P11W_GetAskPassword(key, &ask, &timeout);
  EXPECT_EQ(ask, 1);
  EXPECT_EQ(timeout, 12);
  P11W_ReleaseSlot(key);
}

TEST(SecurityStartupNames, AskModesAndKeyDatabaseNames) {
  for (auto [pref, mode] : {std::pair{0, 0}, {1, -1}, {2, 1}, {7, 0}}) EXPECT_EQ(SUI_AskModeFromPref(pref), mode);
  XP_SetProfileDirectory("/tmp/p");
  for (auto [version, name] : {std::pair{3, "/tmp/p/key3.db"}, {2, "/tmp/p/key.db"}}) {
    char* path = SUI_KeyDBFileName(nullptr, version);
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, name);
    free(path);
  }
}

}  // namespace
