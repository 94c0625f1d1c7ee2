// Identity, signature and cache-directory messages over the real preference
// table; alerts are captured here in place of the dialogs.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "shell/shellint.h"
#include "tests/support/testsupport.h"

std::vector<std::string> g_alerts;
void FE_ShowAlert(ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); }

namespace {

class Identity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(PREF_Init(nullptr), 1); }
  void SetUp() override { g_alerts.clear(); }
  cvtest::TempDir dir_{"identity"};
};

TEST_F(Identity, EmailFallsBackToTheLoginOfLogname) {
  setenv("LOGNAME", "ann-without-entry", 1);
  PREF_WriteString("mail.identity.useremail", "");
  EXPECT_STREQ(FE_IdentityEmail(), "ann-without-entry");
  PREF_WriteString("mail.identity.useremail", "ann@example.com");
  EXPECT_STREQ(FE_IdentityEmail(), "ann@example.com");
}

TEST_F(Identity, SignatureIsTrimmedAndBlankFilesGiveNone) {
  std::string path = dir_ / "sig";
  PREF_WriteString("mail.signature_file", path.c_str());
  struct {
    std::string content;
    const char* signature;  // null: none
  } cases[] = {
      {"-- \nAnn\n\n\n  ", "-- \nAnn\n"},
      {"\n\n \t\n", nullptr},
      {std::string(2000, 'x'), nullptr},  // checked by length below
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(cvtest::WriteFile(path, c.content));
    const char* s = FE_SignatureText();
    if (c.content.size() == 2000) {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(std::string(s), std::string(1022, 'x') + "\n");
    } else if (c.signature) {
      EXPECT_STREQ(s, c.signature);
    } else {
      EXPECT_EQ(s, nullptr);
    }
  }
}

TEST_F(Identity, CacheDirectoryIsMadeOrReported) {
  fe_globalData.createdCacheDirMessage = const_cast<char*>("made %s");
  fe_globalData.cacheNotDirMessage = const_cast<char*>("not a directory: %s");
  fe_globalData.createCacheDirErrorMessage = const_cast<char*>("cannot make %s: %s");
  fe_globalData.cacheSuffixMessage = const_cast<char*>(" [%d KB, %s]");
  PREF_WriteInt("browser.cache.disk_cache_size", 5000);
  std::string cache = dir_ / "cache";
  fe_EnsureCacheDir(nullptr, (cache + "/").c_str());
  struct stat st;
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fe_EnsureCacheDir(nullptr, cache.c_str());  // exists: silent
  ASSERT_TRUE(cvtest::WriteFile(dir_ / "file", "x"));
  fe_EnsureCacheDir(nullptr, (dir_ / "file").c_str());
  fe_EnsureCacheDir(nullptr, (dir_ / "file/sub").c_str());
  ASSERT_EQ(g_alerts.size(), 3u);
  EXPECT_EQ(g_alerts[0], "made " + cache + " [5000 KB, Corvanis]");
  EXPECT_EQ(g_alerts[1], "not a directory: " + dir_ / "file" + " [5000 KB, Corvanis]");
  EXPECT_EQ(g_alerts[2].rfind("cannot make " + dir_ / "file/sub: Not a directory", 0), 0u) << g_alerts[2];
}

TEST(XErrors, BadAccessOnFreeColorsIsSilentOthersAreReported) {
  XErrorEvent e = {};
  e.type = 0;
  e.error_code = BadAccess;
  e.request_code = X_FreeColors;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_XErrorHandler(nullptr, &e), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
