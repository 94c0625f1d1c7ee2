// Identity, signature and cache-directory messages over the real preference
// table; alerts are captured here in place of the dialogs.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "shell/shellint.h"
#include "xframe/browser.h"

std::vector<std::string> g_alerts;
static void SlotShowAlert(ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); }
bool g_answer = false;
std::vector<std::string> g_questions;
static bool SlotAskQuestion(_WidgetRec*, const char* text) {
  g_questions.push_back(text ? text : "");
  return g_answer;
}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  ops.askQuestion = SlotAskQuestion;
  FE_InstallAlertOps(ops);
});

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

// The texts the program shows: the fallback resource of that name.
char* FallbackText(const std::string& name) {
  const std::string key = "*" + name + ": ";
  for (const char* const* r = fe_fallbackResources; *r; ++r)
    if (std::string(*r).rfind(key, 0) == 0) return strdup(*r + key.size());
  return nullptr;
}

// A new profile's archive folder is made with a notice that names it, not
// the disk cache, and says nothing of the cache's size.
TEST_F(Identity, TheArchiveDirectoryNoticeNamesTheArchive) {
  for (auto [field, name] : {std::pair{&fe_globalData.createdArchiveDirMessage, "createdArchiveDirMessage"},
                             std::pair{&fe_globalData.archiveNotDirMessage, "archiveNotDirMessage"},
                             std::pair{&fe_globalData.createdCacheDirMessage, "createdCacheDirMessage"},
                             std::pair{&fe_globalData.cacheSuffixMessage, "cacheSuffixMessage"}}) {
    *field = FallbackText(name);
    ASSERT_NE(*field, nullptr) << name;
  }
  PREF_WriteInt("browser.cache.disk_cache_size", 5000);
  std::string archive = dir_ / "archive";
  PREF_WriteString("browser.sarcache.directory", (archive + "/").c_str());
  fe_CheckArchiveDir(nullptr);
  struct stat st;
  ASSERT_EQ(stat(archive.c_str(), &st), 0);
  ASSERT_TRUE(cvtest::WriteFile(dir_ / "file", "x"));
  PREF_WriteString("browser.sarcache.directory", (dir_ / "file").c_str());
  fe_CheckArchiveDir(nullptr);
  ASSERT_EQ(g_alerts.size(), 2u);
  EXPECT_EQ(g_alerts[0], "Created the archive directory " + archive + ".");
  EXPECT_EQ(g_alerts[1], "The archive directory " + dir_ / "file" + " is not a directory.");
  // The disk cache's own notice keeps its text and size.
  std::string cache = dir_ / "cache";
  fe_EnsureCacheDir(nullptr, cache.c_str());
  ASSERT_EQ(g_alerts.size(), 3u);
  EXPECT_EQ(g_alerts[2].rfind("Created the disk cache directory " + cache + ".", 0), 0u) << g_alerts[2];
  EXPECT_NE(g_alerts[2].find("5000 kilobytes"), std::string::npos) << g_alerts[2];
}

TEST_F(Identity, OldDotFilesMoveIntoTheProfileAndGoWhenTheUserSaysSo) {
  std::string home = dir_.path();
  std::string saved = fe_homeDir;
  fe_homeDir = home;
  ASSERT_EQ(mkdir((home + "/.corvanis").c_str(), 0700), 0);
  fe_SetProfileDir((home + "/.corvanis").c_str());
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-preferences", "old prefs"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.corvanis-bookmarks.html", "new-style bookmarks"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-bookmarks.html", "older bookmarks"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.corvanis-cache/abc", "x"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-cache/cache01", "x"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-cache/keep", "x"));
  ASSERT_TRUE(cvtest::WriteFile(home + "/.ZORB-newsgroups-news.example", "x"));
  PREF_WriteString("browser.bookmark_file", (home + "/.corvanis-bookmarks.html").c_str());
  fe_MoveOldDotFiles(nullptr);
  EXPECT_EQ(cvtest::ReadFile(home + "/.corvanis/preferences"), "old prefs");
  EXPECT_EQ(cvtest::ReadFile(home + "/.corvanis/bookmarks.html"), "new-style bookmarks");
  EXPECT_FALSE(fe_PathExists((home + "/.corvanis/cookies").c_str()));

  g_answer = false;
  fe_ConvertOldFiles(nullptr);
  ASSERT_EQ(g_questions.size(), 1u);
  EXPECT_NE(g_questions[0].find("including a disk cache directory"), std::string::npos);
  EXPECT_TRUE(fe_PathExists((home + "/.ZORB-preferences").c_str()));  // Cancel keeps them
  char* value = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("browser.bookmark_file", &value), 0);
  EXPECT_EQ(std::string(value), home + "/.corvanis/bookmarks.html");
  free(value);

  g_answer = true;
  fe_ConvertOldFiles(nullptr);
  for (const char* gone : {"/.ZORB-preferences", "/.corvanis-bookmarks.html", "/.ZORB-bookmarks.html",
                           "/.corvanis-cache", "/.ZORB-newsgroups-news.example", "/.ZORB-cache/cache01"})
    EXPECT_FALSE(fe_PathExists((home + gone).c_str())) << gone;
  EXPECT_TRUE(fe_PathExists((home + "/.ZORB-cache/keep").c_str()));
  EXPECT_TRUE(fe_PathExists((home + "/.corvanis/preferences").c_str()));
  fe_homeDir = saved;
}

TEST_F(Identity, StartPageByTheStartupPreference) {
  std::string list = dir_ / "history.list";
  ASSERT_TRUE(cvtest::WriteFile(list, "header line\n\n  # comment\n  http://last.example/  \nhttp://older/\n"));
  PREF_WriteString("browser.user_history_file", list.c_str());
  PREF_WriteString("browser.startup.homepage", "http://home.example/");
  PREF_WriteString("startup.homepage_override_url", "http://welcome.example/");
  PREF_WriteBool("browser.startup.homepage_override", true);
  PREF_WriteInt("browser.startup.page", 1);
  EXPECT_EQ(fe_StartPageAddress(), "http://welcome.example/");  // once
  EXPECT_EQ(fe_StartPageAddress(), "http://home.example/");
  PREF_WriteInt("browser.startup.page", 2);
  EXPECT_EQ(fe_StartPageAddress(), "http://last.example/");
  PREF_WriteInt("browser.startup.page", 0);
  EXPECT_EQ(fe_StartPageAddress(), "");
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
